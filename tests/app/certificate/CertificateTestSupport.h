// Helpers of the certificate page's tests: layout texts written record by record, and the demo's
// template files.
#pragma once

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"

namespace halvoy::test {

// Texts of the tests in the program's code page, and back.
inline String K(const char* utf8) { return Utf8ToAnsi(utf8); }
inline std::string Utf8(const String& text) { return AnsiToUtf8(text); }

// Field kinds the tests fill.
inline constexpr Integer kAge = 4;
inline constexpr Integer kSex = 5;

// A field record: "002", the six numbers, the tags given (UTF-8 lines), then "004".
inline std::vector<std::string> Record(int kind, int tab, int left, int top, int width, int height,
                                       std::initializer_list<std::string> tags = {}) {
  std::vector<std::string> lines = {"002",
                                    std::to_string(kind),
                                    std::to_string(tab),
                                    std::to_string(left),
                                    std::to_string(top),
                                    std::to_string(width),
                                    std::to_string(height)};
  lines.insert(lines.end(), tags);
  lines.push_back("004");
  return lines;
}

// A layout text in code page 949 with CR LF line ends: the header, a comment, the title, "001",
// the records and the closing "001".
inline std::string LayoutOf(const std::vector<std::vector<std::string>>& records,
                            const std::string& title = "진단서") {
  std::string text = "RUVOV Ver 1.90 For HLV95\r\ntest\r\n" + title + "\r\n001\r\n";
  for (const auto& record : records) {
    for (const std::string& line : record) text += line + "\r\n";
  }
  text += "001\r\n";
  return Utf8ToAnsi(text);
}

// Lines as they stand (UTF-8), joined with CR LF and in code page 949.
inline std::string LinesOf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return Utf8ToAnsi(text);
}

// A file of a folder of the source tree, in code page 949.
inline std::string LayoutFile(const std::string& folder, const std::string& name) {
  std::ifstream in(std::string(HALVOY_SOURCE_DIR) + "/" + folder + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return Utf8ToAnsi(text.str());
}

// A template of the demo database (demo/templates): the clinic's forms.
inline std::string DemoTemplate(const std::string& name) { return LayoutFile("demo/templates", name); }

// A sample layout whose fields the interpreter's tests count and place (the first demo templates,
// kept here as they were: B1 one page, B2 two pages, the eye and the stay certificates with every
// kind).
inline std::string SampleLayout(const std::string& name) {
  return LayoutFile("tests/app/certificate/samples", name);
}

}  // namespace halvoy::test
