// A listening loopback socket for tests of transports, on a free port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace halvoy::test {

// A listening loopback socket (IPv4 or IPv6) on a free port.
class TLoopbackListener {
 public:
  explicit TLoopbackListener(bool ipv6 = false) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t len;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~TLoopbackListener() { Stop(); }
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  bool Listening() const { return fd_ != -1; }
  int Port() const { return port_; }
  // An accepted connection, or -1 after waitMs (or once stopped).
  int Accept(int waitMs) {
    const int fd = fd_.load();
    pollfd p{fd, POLLIN, 0};
    if (fd == -1 || ::poll(&p, 1, waitMs) != 1 || fd_.load() == -1) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Gives the port back; an Accept waiting on another thread wakes with -1.
  void Stop() {
    const int fd = fd_.exchange(-1);
    if (fd == -1) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

 private:
  std::atomic<int> fd_ = -1;
  int port_ = 0;
};

}  // namespace halvoy::test
