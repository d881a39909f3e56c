// A loopback HTTP/1.1 server for the client's tests: one thread per connection, each request
// (head and body, counted or chunked) recorded and answered by the test's handler.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

namespace halvoy::test {

struct THttpSeen {
  std::string head;  // request line and headers, up to the empty line
  std::string method, target;
  std::string body;  // chunks joined
  int connection = 0;
  int fd = -1;  // the connection's socket, for handlers that keep it
  // A header's value (name ignoring case), empty when absent.
  std::string Header(const std::string& name) const {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
          colon == name.size()) {
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
      }
      at = end;
    }
    return std::string();
  }
};

struct THttpReply {
  std::string bytes;   // sent as they are
  bool close = false;  // the connection ends after them
};

inline THttpReply Reply(int status, const std::string& reason, const std::string& body = "",
                        const std::string& headers = "") {
  return {"HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
          false};
}

class THttpTestServer {
 public:
  using THandler = std::function<THttpReply(const THttpSeen&)>;

  explicit THttpTestServer(THandler handler) : handler_(std::move(handler)) {
    accept_thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = listener_.Accept(20);
        if (fd == -1) continue;
        std::lock_guard guard(lock_);
        const int number = ++connections_;
        threads_.emplace_back([this, fd, number] { Serve(fd, number); });
      }
    });
  }
  ~THttpTestServer() {
    stop_ = true;
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(lock_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  THttpTestServer(const THttpTestServer&) = delete;
  THttpTestServer& operator=(const THttpTestServer&) = delete;

  int Port() const { return listener_.Port(); }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
  }
  std::vector<THttpSeen> Requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }
  int Connections() {
    std::lock_guard guard(lock_);
    return connections_;
  }
  bool Stopping() const { return stop_; }

 private:
  // Bytes until `want` are buffered; false when the peer closed or the server stops.
  bool Fill(int fd, std::string& in, std::size_t want) {
    char buffer[16384];
    while (in.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 20) != 1) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // A line ending in CR LF, taken from the front of `in`.
  bool Line(int fd, std::string& in, std::string& line) {
    for (;;) {
      const std::size_t end = in.find("\r\n");
      if (end != std::string::npos) {
        line = in.substr(0, end);
        in.erase(0, end + 2);
        return true;
      }
      if (!Fill(fd, in, in.size() + 1)) return false;
    }
  }
  void Serve(int fd, int number) {
    std::string in;
    while (!stop_) {
      THttpSeen seen;
      seen.connection = number;
      seen.fd = fd;
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill(fd, in, in.size() + 1)) {
          ::close(fd);
          return;
        }
      }
      seen.head = in.substr(0, end);
      in.erase(0, end + 4);
      const std::size_t sp1 = seen.head.find(' ');
      const std::size_t sp2 = seen.head.find(' ', sp1 + 1);
      seen.method = seen.head.substr(0, sp1);
      seen.target = seen.head.substr(sp1 + 1, sp2 - sp1 - 1);
      bool ok = true;
      if (seen.Header("Transfer-Encoding").find("chunked") != std::string::npos) {
        for (;;) {
          std::string line;
          if (!(ok = Line(fd, in, line))) break;
          const std::size_t size = std::stoul(line, nullptr, 16);
          if (size == 0) {
            ok = Line(fd, in, line);
            break;
          }
          if (!(ok = Fill(fd, in, size + 2))) break;
          seen.body += in.substr(0, size);
          in.erase(0, size + 2);
        }
      } else if (!seen.Header("Content-Length").empty()) {
        const std::size_t size = std::stoul(seen.Header("Content-Length"));
        ok = Fill(fd, in, size);
        if (ok) {
          seen.body = in.substr(0, size);
          in.erase(0, size);
        }
      }
      if (!ok) break;
      {
        std::lock_guard guard(lock_);
        requests_.push_back(seen);
      }
      const THttpReply reply = handler_(seen);
      std::size_t sent = 0;
      while (sent < reply.bytes.size()) {
        const ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      if (reply.close) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  THandler handler_;
  TLoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<THttpSeen> requests_;
  int connections_ = 0;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

// A CONNECT proxy: records each CONNECT head, answers with `answer` (200 opens the tunnel) and
// then relays both ways to the loopback port it names.
class TConnectProxy {
 public:
  explicit TConnectProxy(std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n")
      : answer_(std::move(answer)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = listener_.Accept(20);
        if (fd == -1) continue;
        std::lock_guard guard(lock_);
        threads_.emplace_back([this, fd] { Serve(fd); });
      }
    });
  }
  ~TConnectProxy() {
    stop_ = true;
    thread_.join();
    for (auto& t : threads_) t.join();
  }
  int Port() const { return listener_.Port(); }
  std::vector<std::string> Heads() {
    std::lock_guard guard(lock_);
    return heads_;
  }

 private:
  void Serve(int client) {
    std::string in;
    char buffer[16384];
    while (in.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
      ::close(client);
      return;
    }
    const std::string head = in.substr(0, end);
    {
      std::lock_guard guard(lock_);
      heads_.push_back(head);
    }
    ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    const std::size_t colon = head.find(':', 8);
    const int port = std::atoi(head.c_str() + colon + 1);
    if (answer_.find(" 200 ") == std::string::npos || port <= 0) {
      ::close(client);
      return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      bool open = true;
      while (open && !stop_) {
        if (::poll(p, 2, 20) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
          if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
          if (n <= 0 || ::send(p[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
            open = false;
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  std::string answer_;
  TLoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> heads_;
  std::vector<std::thread> threads_;
  std::thread thread_;
};

}  // namespace halvoy::test
