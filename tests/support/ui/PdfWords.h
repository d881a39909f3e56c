// Test helper: the words of a PDF with their boxes, as poppler's pdftotext reads them.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

struct TWord {
  std::string text;
  double xMin, yMin, xMax, yMax;  // points from the page's top left
  int page;                       // 1-based
};

// Every word of every page (pdftotext -bbox).
std::vector<TWord> PdfWords(const std::string& pdf);

// The first word with this text, or null.
const TWord* FindWord(const std::vector<TWord>& words, const std::string& text);

}  // namespace halvoy::test
