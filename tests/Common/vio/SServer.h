// `openssl s_server` on a free loopback port, for the TLS and HTTPS tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/LoopbackListener.h"

namespace halvoy::test {

// One `openssl s_server`: by default one that reverses each line it receives, for one
// connection; `mode` replaces that ("-WWW" serves the files of `folder`).
class TSServer {
 public:
  explicit TSServer(const std::string& extra, const std::string& mode = "-rev -naccept 1",
                    const std::string& folder = "") {
    TLoopbackListener probe;  // a free port, given back at once
    port_ = probe.Port();
    probe.Stop();
    log_ = VioTlsLog();
    const std::string command = (folder.empty() ? "" : "cd " + folder + " && ") +
                                "exec openssl s_server -accept 127.0.0.1:" + std::to_string(port_) + " " +
                                mode + " " + extra + " >" + log_ + " 2>&1";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once it says so.
    for (int i = 0; i < 500 && Log().find("ACCEPT") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TSServer() { Stop(); }
  TSServer(const TSServer&) = delete;
  TSServer& operator=(const TSServer&) = delete;

  int Port() const { return port_; }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::remove(log_.c_str());
  }

 private:
  static std::string VioTlsLog() {
    char name[] = "/tmp/halvoy-sserver-XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    return name;
  }
  int port_ = 0;
  pid_t pid_ = -1;
  std::string log_;
};

}  // namespace halvoy::test
