/*
 * Has pdftotext write to stdout (the final "-") and parses what it prints.
 */
#include "tests/support/ui/PdfWords.h"

#include "tests/support/PythonOracle.h"

namespace halvoy::test {

std::vector<TWord> PdfWords(const std::string& pdf) {
  return ParsePdfWords(RunCommand("pdftotext -bbox " + ShellQuote(pdf) + " -"));
}

}  // namespace halvoy::test
