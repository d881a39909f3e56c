// Test helper: the words of a PDF with their boxes, as poppler's pdftotext reads them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/PdfText.h"

namespace halvoy::test {

// Every word of every page (pdftotext -bbox); a failing pdftotext fails the calling test.
std::vector<TWord> PdfWords(const std::string& pdf);

}  // namespace halvoy::test
