// The proxy handshakes of the TCP transport: SOCKS4, SOCKS5 with user and password, and HTTP
// CONNECT. Each runs on a socket already connected to the proxy and leaves it carrying the
// tunnel to the transport's own host and port.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <initializer_list>

#include "Common/CommonConsts.h"
#include "Common/base/DalBase64.h"
#include "Common/base/Encoding.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcp.h"
#include "Common/vio/DalVioTcpInt.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

constexpr Byte kSocks4Version = 4;
constexpr Byte kSocks5Version = 5;
constexpr Byte kSocksConnect = 1;
constexpr Byte kSocks4Granted = 0x5A;
constexpr Byte kSocksMethodNone = 0;
constexpr Byte kSocksMethodUserPassword = 2;
constexpr Byte kSocksNoAcceptableMethod = 0xFF;
constexpr Byte kSocksAuthVersion = 1;
constexpr Byte kSocksTypeIPv4 = 1;
constexpr Byte kSocksTypeDomain = 3;
constexpr Byte kSocksTypeIPv6 = 4;
// Lengths on the SOCKS5 wire are one byte.
constexpr std::size_t kSocksFieldLimit = 255;
constexpr Integer kSocks4ReplySize = 8;
constexpr Integer kSocks5ShortReplySize = 2;
// Version, code, reserved, address type and the first address byte (a domain's length).
constexpr Integer kSocks5ConnectReplyHead = 5;
// A domain address of 255 bytes.
constexpr Integer kSocks5LongestReply = 255 + 7;
constexpr Integer kHttpReplyBufferSize = 1024;
// The shortest answer there is ("HTTP/1.0 200\r\n\r\n"), so the first read never takes a byte
// of the tunnel.
constexpr Integer kHttpFirstRead = 16;
// States of the scan for CR LF CR LF; kHeaderEnd once it is complete.
constexpr int kHeaderEnd = 4;

void Append(TBytes& buffer, Integer& position, const void* data, std::size_t count) {
  if (count == 0) return;
  if (buffer.size() < position + count) buffer.resize(position + count);
  std::memcpy(buffer.data() + position, data, count);
  position += static_cast<Integer>(count);
}

void Append(TBytes& buffer, Integer& position, std::initializer_list<Byte> bytes) {
  Append(buffer, position, bytes.begin(), bytes.size());
}

void Append(TBytes& buffer, Integer& position, const TBytes& bytes) {
  Append(buffer, position, bytes.data(), bytes.size());
}

void AppendPort(TBytes& buffer, Integer& position, Integer port) {
  Append(buffer, position, {static_cast<Byte>(port >> 8), static_cast<Byte>(port)});
}

bool DottedIPv4(const String& host, in_addr& address) {
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

[[noreturn]] void RaiseUnknownHost(const String& host, int code) {
  throw SocketException(Format(SUnknownHost, {host, code, code}), code);
}

TBytes Utf8(const String& text) { return Encoding::UTF8()->GetBytesOfString(text); }

int NextHeaderState(int state, Byte b) {
  switch (b) {
    case '\r': return state == 0 ? 1 : state == 2 ? 3 : 1;
    case '\n': return state == 1 ? 2 : state == 3 ? kHeaderEnd : 0;
    default: return 0;
  }
}

}  // namespace

void TDalVioTcp::WriteProxyRequest(const TBytes& request, Integer count) {
  if (Write(request.data(), 0, count) != count) RaiseProxyError(dirWrite);
}

void TDalVioTcp::ReadProxyReply(Byte* buffer, Integer offset, Integer count) {
  while (count > 0) {
    const Integer n = ReadNoWait(buffer, offset, count);
    if (n <= 0) RaiseProxyError(dirRead);
    offset += n;
    count -= n;
  }
}

void TDalVioTcp::RaiseProxyError(TDirection direction) const {
  // As it stands: an empty text when the proxy simply closed the connection.
  String text;
  Integer code;
  GetLastErrorState(direction, text, code);
  throw SocketException(text, code);
}

void TDalVioTcp::NegotiateSocks4() {
  in_addr address{};
  if (!DottedIPv4(host_, address)) {
    // The protocol carries an IPv4 address only: always resolved here.
    TAddrInfoList found;
    const int rc = ResolveHost(host_, ivIPv4, found);
    if (rc != 0) RaiseUnknownHost(host_, rc);
    address = reinterpret_cast<const sockaddr_in*>(found.list->ai_addr)->sin_addr;
  }
  TBytes request;
  Integer length = 0;
  Append(request, length, {kSocks4Version, kSocksConnect});
  AppendPort(request, length, port_);
  Append(request, length, &address.s_addr, sizeof address.s_addr);
  Append(request, length, Utf8(proxy_options_->Username()));
  Append(request, length, {0});
  WriteProxyRequest(request, length);

  Byte reply[kSocks4ReplySize];
  ReadProxyReply(reply, 0, kSocks4ReplySize);
  if (reply[1] != kSocks4Granted) throw SocketException(SSocksAccessDenied);
}

void TDalVioTcp::NegotiateSocks5() {
  // Everything that can be refused here is refused before a byte goes out.
  const TBytes user = Utf8(proxy_options_->Username());
  const TBytes password = Utf8(proxy_options_->Password());
  if (user.size() > kSocksFieldLimit) throw SocketException(SSocksUsernameTooLong);
  const bool offerPassword = !user.empty();
  if (offerPassword && password.size() > kSocksFieldLimit) throw SocketException(SSocksPasswordTooLong);
  TBytes request;
  Integer requestLength = 0;
  Append(request, requestLength, {kSocks5Version, kSocksConnect, 0});
  AppendSocksAddress(request, requestLength, port_, host_);

  TBytes greeting;
  Integer length = 0;
  if (offerPassword)
    Append(greeting, length, {kSocks5Version, 2, kSocksMethodNone, kSocksMethodUserPassword});
  else
    Append(greeting, length, {kSocks5Version, 1, kSocksMethodNone});
  WriteProxyRequest(greeting, length);
  TBytes reply(kSocks5LongestReply);
  ReadProxyReply(reply.data(), 0, kSocks5ShortReplySize);
  if (reply[0] != kSocks5Version || reply[1] == kSocksNoAcceptableMethod)
    throw SocketException(SSocksAccessDenied);

  if (reply[1] == kSocksMethodUserPassword) {
    // A proxy may pick it unasked; the lengths are checked again for that case.
    if (user.size() > kSocksFieldLimit) throw SocketException(SSocksUsernameTooLong);
    if (password.size() > kSocksFieldLimit) throw SocketException(SSocksPasswordTooLong);
    TBytes auth;
    length = 0;
    Append(auth, length, {kSocksAuthVersion, static_cast<Byte>(user.size())});
    Append(auth, length, user);
    Append(auth, length, {static_cast<Byte>(password.size())});
    Append(auth, length, password);
    WriteProxyRequest(auth, length);
    ReadProxyReply(reply.data(), 0, kSocks5ShortReplySize);
    if (reply[1] != 0) throw SocketException(SSocksAccessDenied);
  }

  WriteProxyRequest(request, requestLength);
  // The head tells the reply's length; reading no further leaves the first bytes of a
  // destination that speaks first to the tunnel.
  ReadProxyReply(reply.data(), 0, kSocks5ConnectReplyHead);
  if (reply[1] != 0) throw SocketException(Format("%s [%d]", {SSocksAccessDenied, Integer(reply[1])}));
  Integer expected;
  switch (reply[3]) {
    case kSocksTypeIPv4: expected = 10; break;
    case kSocksTypeDomain: expected = reply[4] + 7; break;
    case kSocksTypeIPv6: expected = 22; break;
    default: throw SocketException(Format("%s [%d]", {SSocksUnknownAddressType, Integer(reply[3])}));
  }
  ReadProxyReply(reply.data(), kSocks5ConnectReplyHead, expected - kSocks5ConnectReplyHead);
}

void TDalVioTcp::AppendSocksAddress(TBytes& request, Integer& position, Integer port, const String& host) {
  in_addr v4{};
  if (DottedIPv4(host, v4)) {
    Append(request, position, {kSocksTypeIPv4});
    Append(request, position, &v4.s_addr, sizeof v4.s_addr);
  } else if (proxy_options_->ResolveDNS()) {
    TAddrInfoList found;
    const int rc = ResolveHost(host, ip_version_, found);
    if (rc != 0) RaiseUnknownHost(host, rc);
    if (found.list->ai_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(found.list->ai_addr)->sin6_addr;
      Append(request, position, {kSocksTypeIPv6});
      Append(request, position, &v6, sizeof v6);
    } else {
      const in_addr& resolved = reinterpret_cast<const sockaddr_in*>(found.list->ai_addr)->sin_addr;
      Append(request, position, {kSocksTypeIPv4});
      Append(request, position, &resolved.s_addr, sizeof resolved.s_addr);
    }
  } else {
    // The proxy resolves the name, given as ANSI bytes behind a one-byte length.
    if (host.size() > kSocksFieldLimit) throw SocketException(SSocksHostnameTooLong);
    Append(request, position, {kSocksTypeDomain, static_cast<Byte>(host.size())});
    Append(request, position, host.data(), host.size());
  }
  AppendPort(request, position, port);
}

void TDalVioTcp::NegotiateHttpProxy() {
  const String extra = Trim(agent_name_).empty() ? String() : "\r\nUser-Agent: " + agent_name_;
  // An IPv6 literal goes in brackets: "::1:5432" is no authority a proxy can split.
  const String authority = IsIPv6Literal(host_) ? "[" + host_ + "]" : host_;
  String request;
  if (!proxy_options_->Username().empty()) {
    const TBytes encoded =
        TBase64::Encode(Utf8(proxy_options_->Username() + ":" + proxy_options_->Password()));
    request = Format("CONNECT %s:%d HTTP/1.1%s\r\nProxy-Authorization: Basic %s\r\n\r\n",
                     {authority, port_, extra, String(encoded.begin(), encoded.end())});
  } else {
    request = Format("CONNECT %s:%d HTTP/1.0%s\r\n\r\n", {authority, port_, extra});
  }
  WriteProxyRequest(TBytes(request.begin(), request.end()), static_cast<Integer>(request.size()));
  CheckHttpProxyReply(ReadHttpProxyReply());
}

String TDalVioTcp::ReadHttpProxyReply() {
  TBytes buffer(kHttpReplyBufferSize);
  Integer count = ReadNoWait(buffer.data(), 0, kHttpFirstRead);
  if (count < 1) RaiseProxyError(dirRead);
  int state = 0;
  Integer scanned = 0;
  for (;;) {
    while (scanned < count && state != kHeaderEnd) state = NextHeaderState(state, buffer[scanned++]);
    if (state == kHeaderEnd) break;
    // Ask for no more than can complete the blank line: the tunnel's first bytes stay unread.
    if (count + 4 >= kHttpReplyBufferSize) throw SocketException(SHttpResponseTooLarge);
    const Integer n = ReadNoWait(buffer.data(), count, kHeaderEnd - state);
    if (n < 1) RaiseProxyError(dirRead);
    count += n;
  }
  return String(buffer.begin(), buffer.begin() + (scanned - 4));
}

void TDalVioTcp::CheckHttpProxyReply(const String& header) {
  const String version = header.substr(0, 9);
  if (version != "HTTP/1.1 " && version != "HTTP/1.0 ") throw SocketException(SUnknownHttpVersion + version);
  if (header.compare(9, 3, "200") != 0) throw SocketException(SHttpError + header.substr(9));
}

}  // namespace halvoy
