// A loopback stand-in for the outside monitor program: accepts connections on a free port and keeps
// the bytes of each, which tests decode with the monitor messages' own reader.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/components/DalMonitorClient.h"

namespace halvoy::test {

class TMonitorListener {
 public:
  // closeAfter: messages after which the listener closes a connection (0: never); without read,
  // connections are accepted and never read, so a sender's writes stall once the buffers fill.
  explicit TMonitorListener(std::size_t closeAfter = 0, bool read = true)
      : close_after_(closeAfter), read_(read) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { Run(); });
  }
  ~TMonitorListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  int Port() const { return port_; }
  std::size_t Connections() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  std::size_t BytesOf(std::size_t connection) {
    std::lock_guard lock(mutex_);
    return connection < connections_.size() ? connections_[connection].size() : 0;
  }
  // The messages each connection has sent so far, decoded whole (a partial tail is left out),
  // without the connection checks.
  std::vector<std::vector<TOwned<TMonitorMessage>>> Messages() {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<TOwned<TMonitorMessage>>> result;
    for (const auto& bytes : connections_) {
      auto messages = Decode(bytes);
      std::erase_if(messages, [](const auto& message) { return message->MessageType == kMsgCheck; });
      result.push_back(std::move(messages));
    }
    return result;
  }
  // Waits up to timeoutMs for what a predicate over the decoded messages asks.
  bool WaitFor(const std::function<bool(const std::vector<std::vector<TOwned<TMonitorMessage>>>&)>& done,
               int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (done(Messages())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done(Messages());
  }

  static std::vector<TOwned<TMonitorMessage>> Decode(const std::vector<Byte>& bytes) {
    std::vector<TOwned<TMonitorMessage>> result;
    TMessageReader reader(bytes.data(), bytes.size());
    while (!reader.AtEnd()) {
      try {
        result.push_back(ReadMonitorMessage(reader));
      } catch (const EReadError&) {
        break;
      }
    }
    return result;
  }

 private:
  void Run() {
    std::vector<int> peers;
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int peer : peers) fds.push_back({peer, static_cast<short>(read_ ? POLLIN : 0), 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if ((fds[0].revents & POLLIN) != 0) {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) {
          peers.push_back(peer);
          std::lock_guard lock(mutex_);
          connections_.emplace_back();
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || peers[i - 1] < 0) continue;
        Byte buffer[65536];
        const ssize_t n = ::recv(peers[i - 1], buffer, sizeof buffer, 0);
        std::lock_guard lock(mutex_);
        if (n > 0) connections_[i - 1].insert(connections_[i - 1].end(), buffer, buffer + n);
        if (n <= 0 || (close_after_ != 0 && Decode(connections_[i - 1]).size() >= close_after_)) {
          ::close(peers[i - 1]);
          peers[i - 1] = -1;
        }
      }
    }
    for (int peer : peers) {
      if (peer >= 0) ::close(peer);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::size_t close_after_;
  bool read_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<Byte>> connections_;
};

}  // namespace halvoy::test
