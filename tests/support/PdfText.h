// The words of a PDF with their boxes, as poppler's pdftotext reads them; without GoogleTest, so
// benchmarks read their files too.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

struct TWord {
  std::string text;
  double xMin, yMin, xMax, yMax;  // points from the page's top left
  int page;                       // 1-based
};

// The words of pdftotext -bbox output, page by page in its order.
std::vector<TWord> ParsePdfWords(const std::string& bbox);

// Every word of every page of the file; false when pdftotext failed on it.
bool ReadPdfWords(const std::string& pdf, std::vector<TWord>& words);

// The number of pages pdfinfo reads in the file; -1 when it cannot read it.
int PdfPageCount(const std::string& pdf);

// The first word with this text, or null.
const TWord* FindWord(const std::vector<TWord>& words, const std::string& text);

}  // namespace halvoy::test
