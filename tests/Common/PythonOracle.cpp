/*
 * Runs a python3 script through the shell by way of two temporary files, and turns bytes into
 * hexadecimal text and back.
 */
#include "PythonOracle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace halvoy::test {

namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/halvoy-oracle-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // python3 opens the file.
    std::ofstream(path, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace

std::string RunPython(const std::string& script, const std::string& input) {
  const TempFile code(script), in(input);
  // Standard error is joined in, so the failure message below can show the script's traceback.
  const std::string command = "python3 " + code.path + " < " + in.path + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run python3";
    return "";
  }
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "python3 failed: " << out;
    return "";
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Only whole pairs are converted: "abc" gives the single byte 0xAB and the odd last digit is
  // dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace halvoy::test
