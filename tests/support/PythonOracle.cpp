/*
 * Scripts and input lines are written to temporary files, and a shell command naming those files
 * goes through RunCommand, which turns a failing command into a test failure and an empty result.
 * The files are locals of the calling function, so they outlast the command and go on return.
 */
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace halvoy::test {

namespace {

// A file under the temporary folder, removed with its owner.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/halvoy-oracle-XXXXXX";
    const int fd = mkstemp(name);
    // mkstemp has already created the file, so only its name is needed; the stream reopens it.
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << content;
  }
  // A copy would remove the file while the other owner still needs it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string RunCommand(const std::string& command) {
  std::string out;
  if (!CommandOutput(command, out)) {
    ADD_FAILURE() << command << " failed:\n" << out;
    return {};
  }
  return out;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string RunPython(const std::string& script) {
  const TempFile code(script);
  return RunCommand("python3 " + code.Path());
}

std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input) {
  std::string joined;
  for (const std::string& line : input) joined += line + "\n";
  const TempFile code(script), data(joined);
  return Lines(RunCommand("python3 " + code.Path() + " < " + data.Path()));
}

std::vector<std::vector<std::string>> PythonRows(const std::string& script) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(RunPython(script))) {
    std::istringstream words(line);
    std::vector<std::string> row;
    // A blank output line still gives a row, an empty one.
    for (std::string word; words >> word;) row.push_back(word);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FromHex(const std::string& hex) {
  std::string r;
  // An unpaired last digit is dropped: "c7d" gives the single byte C7.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    r.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return r;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string r;
  // Unsigned, so that C7 indexes 12 and 7; a signed char could give a negative index.
  for (const unsigned char c : bytes) r += {kDigits[c >> 4], kDigits[c & 15]};
  return r;
}

}  // namespace halvoy::test
