/*
 * Keeps the socket handle, its options and the waiting for data of a socket transport. Setters
 * store a value and pass it to the socket when one is connected; ApplySocketOptions passes the
 * stored values on to a new one. The handle is shared between threads: socket_lock_ guards its
 * exchange, the count of users and the list of handles still to be closed. A blocking call is
 * bracketed by AcquireSocket and ReleaseSocket, so that AbortSocket can wake it without the handle
 * being closed under it.
 */
#include "Common/vio/DalVioSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "Common/CommonConsts.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalVioSocket, TDalVio)

String SocketErrorText(const char* format, Integer code) {
  return Format(format, {SysErrorMessage(code), code, code});
}

TDalVioSocket::TDalVioSocket() = default;

TDalVioSocket::TDalVioSocket(String hostname, Integer port, TIPVersion ipVersion)
    : host_(std::move(hostname)), port_(port), ip_version_(ipVersion) {}

TDalVioSocket::~TDalVioSocket() {
  // Freed without Close (or its close failed): nothing may stay open.
  const int fd = socket_.exchange(-1);
  if (fd != -1) ::close(fd);
  // Handles left by an abort whose users did not all release. No lock is taken here, so no other
  // thread may still be using the object.
  for (int deferred : deferred_close_) ::close(deferred);
}

void TDalVioSocket::AfterConstruction() {
  TDalVio::AfterConstruction();
  InitSocket();
}

// Writes the fields directly, not through the setters, so no socket is touched. Host, port and IP
// version keep what the constructor gave them.
void TDalVioSocket::InitSocket() {
  bind_address_.clear();
  connection_timeout_ = 0;
  send_timeout_ = 0;
  receive_timeout_ = kDefaultReceiveTimeout;
  send_buffer_ = kDefaultBufferSize;
  receive_buffer_ = kDefaultBufferSize;
  aborted_ = false;
}

// Has to run before the field is changed, so that a refused change leaves the old value. The
// message is kept as the last error as well as thrown.
void TDalVioSocket::RaiseIfConnected(const char* message) {
  if (!GetConnected()) return;
  SetLastError(message, 0);
  throw SocketException(message, 0);
}

void TDalVioSocket::SetHost(const String& value) {
  RaiseIfConnected(SCannotChangeHost);
  host_ = value;
}

void TDalVioSocket::SetPort(Integer value) {
  RaiseIfConnected(SCannotChangePort);
  port_ = value;
}

void TDalVioSocket::SetBindAddress(const String& value) {
  RaiseIfConnected(SCannotChangeHost);
  bind_address_ = value;
}

void TDalVioSocket::ApplyOption(int level, int option, const void* value, unsigned size) {
  // The lock is held across setsockopt so that AbortSocket cannot close the handle between the
  // load and the call. With no socket the call counts as a success and the value waits in its
  // field.
  socket_lock_.Enter();
  const int fd = socket_.load();
  const int rc = fd == -1 ? 0 : ::setsockopt(fd, level, option, value, size);
  // Saved before the lock is left, since leaving it may change errno.
  const int error = errno;
  socket_lock_.Leave();
  if (rc != 0) RaiseLastOSError(error);
}

// Seconds; negative is taken as no limit, like 0.
static timeval SecondsToTimeval(Integer seconds) {
  timeval tv{};
  tv.tv_sec = seconds > 0 ? seconds : 0;
  return tv;
}

void TDalVioSocket::SetSendTimeout(Integer value) {
  if (value == send_timeout_) return;
  send_timeout_ = value;
  if (!GetConnected() || value <= 0) return;
  const timeval tv = SecondsToTimeval(value);
  ApplyOption(SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TDalVioSocket::SetReceiveTimeout(Integer value) {
  if (value == receive_timeout_) return;
  receive_timeout_ = value;
  if (!GetConnected()) return;
  // Unlike the send timeout, 0 is passed on too: a zero timeval lifts the limit on a live socket.
  const timeval tv = SecondsToTimeval(value);
  ApplyOption(SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TDalVioSocket::SetSendBuffer(Integer value) {
  if (value == send_buffer_) return;
  send_buffer_ = value;
  if (!GetConnected() || value <= 0) return;
  const int size = value;
  ApplyOption(SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

void TDalVioSocket::SetReceiveBuffer(Integer value) {
  if (value == receive_buffer_) return;
  receive_buffer_ = value;
  if (!GetConnected()) return;
  const int size = value;
  ApplyOption(SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

void TDalVioSocket::ApplySocketOptions() {
  // Each setter must see a change.
  if (send_timeout_ != 0) {
    // The setter returns early on an unchanged value, so the field is first set to -1. With 30
    // stored, the setter sees 30 against -1, stores 30 again and sets the option. It stores before
    // it touches the socket, so a failure does not leave -1 behind.
    const Integer v = send_timeout_;
    send_timeout_ = -1;
    SetSendTimeout(v);
  }
  {
    const Integer v = receive_timeout_;
    receive_timeout_ = -1;
    SetReceiveTimeout(v);
  }
  if (send_buffer_ != kDefaultBufferSize) {
    const Integer v = send_buffer_;
    send_buffer_ = -1;
    SetSendBuffer(v);
  }
  if (receive_buffer_ != kDefaultBufferSize) {
    const Integer v = receive_buffer_;
    receive_buffer_ = -1;
    SetReceiveBuffer(v);
  }
}

int TDalVioSocket::AcquireSocket() {
  socket_lock_.Enter();
  const int fd = socket_.load();
  // Counted only when there is a handle, so a caller that got -1 must not call ReleaseSocket.
  if (fd != -1) ++users_;
  socket_lock_.Leave();
  return fd;
}

void TDalVioSocket::ReleaseSocket() {
  socket_lock_.Enter();
  // The last user closes what an abort put off. With two users at the time of the abort, the first
  // release leaves the count at 1 and the second closes the handle.
  if (--users_ == 0) {
    for (int fd : deferred_close_) ::close(fd);
    deferred_close_.clear();
  }
  socket_lock_.Leave();
}

void TDalVioSocket::StoreSocket(int handle) {
  socket_lock_.Enter();
  const int old = socket_.exchange(handle);
  socket_lock_.Leave();
  // Storing the same handle again must not close it.
  if (old != -1 && old != handle) ::close(old);
}

// Hands the handle over to the caller, who then has to close it; a second call gets -1.
int TDalVioSocket::TakeSocket() {
  socket_lock_.Enter();
  const int fd = socket_.exchange(-1);
  socket_lock_.Leave();
  return fd;
}

void TDalVioSocket::AbortSocket() {
  socket_lock_.Enter();
  aborted_ = true;
  const int fd = socket_.exchange(-1);
  if (fd != -1) {
    // Wakes a call blocked on it in another thread; close alone would not.
    ::shutdown(fd, SHUT_RDWR);
    // Closing now would free the number while another thread still uses it, and a newly opened
    // file or socket could get the same one.
    if (users_ > 0)
      deferred_close_.push_back(fd);
    else
      ::close(fd);
  }
  socket_lock_.Leave();
}

void TDalVioSocket::Shutdown() {
  socket_lock_.Enter();
  const int fd = socket_.load();
  // Ends only the sending side: the peer sees the end of the stream, while data can still be
  // received and the handle stays in place.
  if (fd != -1) ::shutdown(fd, SHUT_WR);
  socket_lock_.Leave();
}

bool TDalVioSocket::WaitForData(Integer timeoutMs) {
  const int fd = AcquireSocket();
  if (fd == -1) throw SocketException(SSocketNotConnected);
  ClearLastError(dirRead);
  pollfd pfd{fd, POLLIN, 0};
  int rc;
  int error = 0;
  if (timeoutMs < 0) {
    do rc = ::poll(&pfd, 1, -1);
    while (rc < 0 && errno == EINTR);
  } else {
    // A fixed deadline keeps repeated signals from stretching the wait. With 1000 ms asked and a
    // signal after 300, the next poll gets 700; past the deadline it gets 0 and only looks once.
    const UInt64 deadline = GetTickCount64() + static_cast<UInt64>(timeoutMs);
    for (;;) {
      rc = ::poll(&pfd, 1, timeoutMs);
      if (rc >= 0 || errno != EINTR) break;
      const UInt64 now = GetTickCount64();
      timeoutMs = now >= deadline ? 0 : static_cast<Integer>(deadline - now);
    }
  }
  // Taken before ReleaseSocket, which may close handles and overwrite errno.
  if (rc < 0) error = errno;
  ReleaseSocket();
  if (rc < 0) {
    // A failure after the transport was closed meanwhile is an ordinary end of the wait, not an
    // error to raise.
    if (!GetConnected()) return false;
    const String text = SocketErrorText(SErrorOnDataWaiting, error);
    SetLastError(dirRead, text, error);
    throw SocketException(text, error);
  }
  // Readable as select sees it: data, the end of the stream, or an error to collect.
  return rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0;
}

}  // namespace halvoy
