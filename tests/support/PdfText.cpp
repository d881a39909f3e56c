/*
 * Turns the text output of poppler's command-line tools into words with boxes and page numbers.
 * ReadPdfWords runs pdftotext and passes its markup to ParsePdfWords, which matches it with a
 * regex and unescapes each word; FindWord then searches the result. PdfPageCount is independent
 * and reads pdfinfo instead.
 */
#include "tests/support/PdfText.h"

#include <regex>
#include <utility>

#include "tests/support/TestEnv.h"

namespace halvoy::test {

namespace {

// pdftotext writes a word's &, <, >, ' and " as XML entities.
std::string Unescaped(const std::string& text) {
  static const std::pair<std::string, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : kEntities) {
      if (text.compare(i, entity.size(), entity) == 0) {
        plain += character;
        // Skipping the whole entity keeps decoding to a single pass: "&amp;lt;" becomes "&lt;",
        // not "<".
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[i++];
  }
  return plain;
}

}  // namespace

std::vector<TWord> ParsePdfWords(const std::string& html) {
  std::vector<TWord> words;
  int page = 0;
  const std::regex item(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // Group 1 takes part only in the word alternative, so an unmatched group means a page tag.
    // Counting starts at 0, so words after the first tag get page 1.
    if (!m[1].matched) {
      ++page;
      continue;
    }
    words.push_back(
        {Unescaped(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), page});
  }
  return words;
}

bool ReadPdfWords(const std::string& pdf, std::vector<TWord>& words) {
  std::string bbox;
  // On failure the caller's words stay as they were.
  if (!CommandOutput("pdftotext -bbox " + ShellQuote(pdf) + " -", bbox)) return false;
  words = ParsePdfWords(bbox);
  return true;
}

int PdfPageCount(const std::string& pdf) {
  std::string info;
  std::smatch match;
  if (!CommandOutput("pdfinfo " + ShellQuote(pdf) + " 2>&1", info)) return -1;
  return std::regex_search(info, match, std::regex("Pages: +([0-9]+)")) ? std::stoi(match[1]) : -1;
}

const TWord* FindWord(const std::vector<TWord>& words, const std::string& text) {
  for (const TWord& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

}  // namespace halvoy::test
