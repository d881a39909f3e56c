#include "PythonOracle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace halvoy::test {

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) {
    ADD_FAILURE() << "failed: " << command.substr(0, 200);
    out.clear();
  }
  return out;
}

}  // namespace

std::string RunPython(const std::string& script) {
  char path[] = "/tmp/halvoy-oracle-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary file";
    return {};
  }
  close(fd);
  std::ofstream(path) << script;
  std::string out = RunCommand(std::string("python3 ") + path);
  std::remove(path);
  return out;
}

std::vector<std::vector<std::string>> PythonRows(const std::string& script) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(RunPython(script));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    std::string word;
    while (words >> word) row.push_back(word);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FromHex(const std::string& hex) {
  std::string r;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    r.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return r;
}

std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string r;
  for (unsigned char c : bytes) r += {digits[c >> 4], digits[c & 15]};
  return r;
}

}  // namespace halvoy::test
