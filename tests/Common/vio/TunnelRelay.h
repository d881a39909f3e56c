// The tunnel script's part, played on loopback for the tests: a web server that opens a TCP
// connection to the destination on the start request and relays the session's bytes by the
// actions of the tunnel protocol (probe, write, read, status, keep-alive, close).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/Common/vio/HttpTestServer.h"

namespace halvoy::test {

class TTunnelRelay {
 public:
  // Lets a test answer a request in place of the relay (fault injection); nullopt: the relay's.
  using THook = std::function<std::optional<THttpReply>(const THttpSeen&, char action)>;

  explicit TTunnelRelay(int idleSeconds = 60)
      : idle_(idleSeconds), server_([this](const THttpSeen& s) { return Answer(s); }) {}
  ~TTunnelRelay() {
    std::lock_guard guard(lock_);
    for (auto& [port, fd] : sessions_) ::close(fd);
  }

  // The script's URL, ending as configured ("/tunnel.php" or "/tunnel/").
  std::string Url(const std::string& path = "/tunnel.php") const { return server_.Url(path); }
  THttpTestServer& Server() { return server_; }
  void SetHook(THook hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
  }
  void SetIdle(int seconds) { idle_ = seconds; }
  int OpenSessions() {
    std::lock_guard guard(lock_);
    return static_cast<int>(sessions_.size());
  }
  // The requests of one action, in order.
  std::vector<THttpSeen> Requests(char action) {
    std::vector<THttpSeen> found;
    for (const THttpSeen& s : server_.Requests())
      if (Param(s.target, "a") == std::string(1, action)) found.push_back(s);
    return found;
  }

  static std::string Param(const std::string& target, const std::string& name) {
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return std::string();
    std::size_t at = q + 1;
    while (at < target.size()) {
      std::size_t end = target.find('&', at);
      if (end == std::string::npos) end = target.size();
      const std::string pair = target.substr(at, end - at);
      const std::size_t eq = pair.find('=');
      if (pair.substr(0, eq) == name) return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
      at = end + 1;
    }
    return std::string();
  }

 private:
  static THttpReply Ok(const std::string& data = "") { return Reply(200, "OK", "OK:" + data); }
  static THttpReply Err(const std::string& text) { return Reply(200, "OK", "ER:" + text); }

  THttpReply Answer(const THttpSeen& seen) {
    const std::string a = Param(seen.target, "a");
    const char action = a.empty() ? '?' : a[0];
    {
      THook hook;
      {
        std::lock_guard guard(lock_);
        hook = hook_;
      }
      if (hook) {
        if (auto reply = hook(seen, action)) return *reply;
      }
    }
    switch (action) {
      case 'c': return Start(seen);
      case 't': return Probe(seen);
      case 'w': return Write(seen);
      case 'r': return Read(seen, 10000);
      case 's': return Status(seen);
      case 'l': return Ok();
      case 'x': {
        std::lock_guard guard(lock_);
        auto it = sessions_.find(std::atoi(Param(seen.target, "port").c_str()));
        if (it != sessions_.end()) {
          ::close(it->second);
          sessions_.erase(it);
        }
        return Ok();
      }
      default: return Err("unknown action");
    }
  }
  THttpReply Start(const THttpSeen& seen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(Param(seen.target, "p").c_str())));
    if (::inet_pton(AF_INET, Param(seen.target, "s").c_str(), &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return Err("cannot reach the server");
    }
    std::lock_guard guard(lock_);
    const int port = ++next_port_;
    sessions_[port] = fd;
    ids_[Param(seen.target, "id")] = port;
    started_.notify_all();
    return Ok();
  }
  THttpReply Probe(const THttpSeen& seen) {
    std::unique_lock guard(lock_);
    const std::string id = Param(seen.target, "id");
    // The start request may still be on its way.
    if (!started_.wait_for(guard, std::chrono::seconds(5), [&] { return ids_.count(id) != 0; }))
      return Err("no such session");
    return Ok(std::to_string(ids_[id]) + "\n" + std::to_string(idle_) + "\n");
  }
  int Session(const THttpSeen& seen) {
    std::lock_guard guard(lock_);
    auto it = sessions_.find(std::atoi(Param(seen.target, "port").c_str()));
    return it == sessions_.end() ? -1 : it->second;
  }
  THttpReply Write(const THttpSeen& seen) {
    const int fd = Session(seen);
    if (fd == -1) return Err("no such session");
    std::size_t sent = 0;
    while (sent < seen.body.size()) {
      const ssize_t n = ::send(fd, seen.body.data() + sent, seen.body.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return Err("the server is gone");
      sent += static_cast<std::size_t>(n);
    }
    return Ok();
  }
  THttpReply Read(const THttpSeen& seen, int waitMs) {
    const int fd = Session(seen);
    if (fd == -1) return Err("no such session");
    std::string data;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) == 1) {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return Ok(data);
  }
  THttpReply Status(const THttpSeen& seen) {
    const int fd = Session(seen);
    if (fd == -1) return Err("no such session");
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 200) == 1 ? Ok() : Reply(200, "OK", "NO:");
  }

  std::atomic<int> idle_;
  std::mutex lock_;
  std::condition_variable started_;
  std::map<int, int> sessions_;  // port id -> socket to the server
  std::map<std::string, int> ids_;
  int next_port_ = 0;
  THook hook_;
  THttpTestServer server_;
};

}  // namespace halvoy::test
