/*
 * Runs a Python script over lines of input and hands back the lines it printed. RunPython puts the
 * script and the joined input into two temporary files, and RunCommand runs the shell command on
 * them and splits what it wrote. A command that cannot start or does not exit with 0 is recorded
 * as a test failure, not thrown.
 */
#include "DecimalOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace halvoy::test {

namespace {

// A file under the temporary folder, removed with its owner.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/halvoy-oracle-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << content;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Standard error is merged into the output, so a Python traceback appears in the failure text and
// among the returned lines.
std::vector<std::string> RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::array<char, 65536> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << command << " failed:\n" << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input) {
  std::string joined;
  for (const std::string& line : input) joined += line + "\n";
  // Both files must outlive the command; RunCommand returns only after pclose has waited for it.
  TempFile code(script), data(joined);
  return RunCommand("python3 " + code.Path() + " < " + data.Path());
}

}  // namespace halvoy::test
