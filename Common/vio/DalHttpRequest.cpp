// The HTTP request: properties, checks, the request head and body, and the attempt loop with
// proxy tunnels, redirects and retries.
#include <algorithm>
#include <cstring>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/DalBase64.h"
#include "Common/base/DalFunctions.h"
#include "Common/base/Encoding.h"
#include "Common/vio/DalHttpClient.h"
#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysTime.h"

namespace halvoy {

HALVOY_CLASS_IMPL(HttpException, Exception)
HALVOY_CLASS_IMPL(TScRequestCachePolicy, TPersistent)
HALVOY_CLASS_IMPL(TScWebHeaderCollection, TStrValueStringList)
HALVOY_CLASS_IMPL(TScWebRequestHeaderCollection, TScWebHeaderCollection)
HALVOY_CLASS_IMPL(TScWebResponseHeaderCollection, TScWebHeaderCollection)
HALVOY_CLASS_IMPL(TDalHttpWebRequest, TPersistent)

// ---- Tables -----------------------------------------------------------------------------------

namespace {

// Indexed directly by TScRequestMethod in RequestMethodName, so the order here must follow the
// order of the enum.
constexpr const char* kMethodNames[] = {"GET",    "HEAD",  "OPTIONS", "POST", "PUT",
                                        "DELETE", "TRACE", "CONNECT", "PATCH"};

// StatusCodeIndex returns positions in this table, so reordering it changes the results. 302, 303
// and 307 occur twice and the first place wins: 302 gives 11, not 42. The closing 0 sits at index
// 64, the result for an unknown code.
constexpr Integer kStatusCodes[] = {202, 208, 502, 400, 409, 100, 201, 103, 417, 424, 403, 302, 504,
                                    410, 505, 226, 507, 500, 411, 423, 508, 405, 421, 301, 300, 207,
                                    511, 204, 203, 406, 510, 404, 501, 304, 200, 206, 402, 308, 412,
                                    428, 102, 407, 302, 307, 303, 416, 413, 431, 408, 414, 205, 303,
                                    503, 101, 307, 429, 401, 451, 422, 415, 306, 426, 305, 506, 0};
static_assert(std::size(kStatusCodes) == 65);

struct TSchemePort {
  const char* scheme;
  Integer port;
};
// The keys keep the colon because ParseURL leaves it on the scheme; "http" without it would match
// nothing and get the fallback port.
constexpr TSchemePort kSchemePorts[] = {
    {"http:", 80},  {"https:", 443}, {"ws:", 80},      {"wss:", 443},   {"ftp:", 21},    {"telnet:", 23},
    {"smtp:", 25},  {"whois:", 43},  {"whois++:", 63}, {"gopher:", 70}, {"pop3:", 110},  {"nntp:", 119},
    {"news:", 119}, {"imap2:", 143}, {"irc:", 194},    {"wais:", 210},  {"imap3:", 220}, {"ldap:", 389}};

// Headers that TScWebRequestHeaderCollection::CheckItem refuses. HeaderBlock writes many of them
// from the request's own properties, and a second copy from the free list would repeat or
// contradict them.
constexpr const char* kPropertyHeaders[] = {
    "Accept",    "Cache-Control",    "Connection", "Content-Length", "Content-Type",      "Cookie",
    "Date",      "Expect",           "From",       "Host",           "If-Modified-Since", "Port",
    "Pragma",    "Proxy-Connection", "Range",      "Referer",        "Transfer-Encoding", "Upgrade",
    "User-Agent"};

// Decides whether HeaderBlock writes Content-Type and Content-Length and whether SendRequest goes
// on to SendBody. Both must use the same answer, or the head would announce a body that is not
// sent.
bool HasBody(TScRequestMethod method) {
  return method == rmOPTIONS || method == rmPOST || method == rmPUT || method == rmDELETE ||
         method == rmTRACE || method == rmPATCH;
}

bool IsSecureScheme(const String& scheme) { return SameText(scheme, "https:") || SameText(scheme, "wss:"); }

String BasicAuthorization(const String& user, const String& password) {
  const String pair = user + ":" + password;
  const TBytes encoded = TBase64::Encode(TBytes(pair.begin(), pair.end()));
  return "Basic " + String(encoded.begin(), encoded.end());
}

// The host of a URL without the brackets of an IPv6 literal.
String BareHost(const String& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Bytes a request line cannot carry as they are (blanks, controls) are percent-encoded.
String EncodeTarget(const String& target) {
  String out;
  out.reserve(target.size());
  for (const char c : target) {
    const auto b = static_cast<unsigned char>(c);
    // "/a b" becomes "/a%20b". A "%" passes unchanged, so a target that is already encoded is not
    // encoded twice, and bytes from 0x80 up also pass as they are.
    if (b <= 0x20 || b == 0x7F) {
      out += "%" + IntToHex(static_cast<UInt64>(b), 2);
    } else {
      out += c;
    }
  }
  return out;
}

// The list with `gone` taken out and `wanted` in it once.
String SwapListItem(const String& list, const String& gone, const String& wanted) {
  if (TScHttpParser::ListContains(wanted, list))
    return TScHttpParser::ListContains(gone, list) ? TScHttpParser::ReplaceInList(list, gone, String())
                                                   : list;
  return TScHttpParser::ReplaceInList(list, gone, wanted);
}

// A line break inside a name or value would end the header line early and turn the remainder into
// another header, so the text is refused rather than altered.
void CheckLine(const String& text) {
  if (text.find_first_of("\r\n") != String::npos) throw HttpException(Format(SHttpLineBreakInHead, {text}));
}

void AddHeader(String& head, const String& name, const String& value) {
  CheckLine(name);
  CheckLine(value);
  head += name;
  head += ": ";
  head += value;
  head += "\r\n";
}

}  // namespace

const char* RequestMethodName(TScRequestMethod method) { return kMethodNames[method]; }

Integer DefaultPortOfScheme(const String& scheme) {
  for (const TSchemePort& entry : kSchemePorts) {
    if (SameText(scheme, entry.scheme)) return entry.port;
  }
  return 80;
}

Integer StatusCodeIndex(Integer statusCode) {
  // The loop stops before the closing 0, so a status code of 0 also gets 64, by way of the final
  // return.
  for (Integer i = 0; i < 64; ++i) {
    if (kStatusCodes[i] == statusCode) return i;
  }
  return 64;
}

// ---- Values and headers -----------------------------------------------------------------------

void TScRequestCachePolicy::AssignTo(TPersistent* dest) const {
  // A destination of another type is left to the base class; only a cache policy can take the
  // level.
  auto* policy = dynamic_cast<TScRequestCachePolicy*>(dest);
  if (policy == nullptr) return TPersistent::AssignTo(dest);
  policy->level_ = level_;
}

String TScWebHeaderCollection::Text() const {
  String text;
  for (Integer i = 0; i < GetCount(); ++i) text += GetName(i) + ": " + GetValueAt(i) + "\r\n";
  return text;
}

// Takes "name=value" lines, not the "name: value" form that Text produces. A line without "=" is
// added as a name with an empty value, and only the first "=" splits, so a value may contain more
// of them.
void TScWebHeaderCollection::SetText(const String& text) {
  Clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == String::npos) end = text.size();
    const String line = text.substr(at, end - at);
    at = end;
    // A CR, an LF or a CR LF pair each end one line. Any further break leaves an empty line, which
    // is skipped.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == String::npos) {
      Add(line, String());
    } else {
      Add(line.substr(0, eq), line.substr(eq + 1));
    }
  }
}

void TScWebHeaderCollection::CheckItem(const String& name, const String& value) {
  if (on_check_item_) on_check_item_(name, value);
}

void TScWebRequestHeaderCollection::CheckItem(const String& name, const String& value) {
  // An assigned handler replaces the reserved name check altogether; it does not run in addition
  // to it.
  if (OnCheckItem()) return TScWebHeaderCollection::CheckItem(name, value);
  for (const char* reserved : kPropertyHeaders) {
    if (SameText(name, reserved)) throw Exception(Format(SHttpHeaderByProperty, {name}));
  }
}

// ---- Request: properties ----------------------------------------------------------------------

TDalHttpWebRequest::TDalHttpWebRequest(const String& url)
    : cache_policy_(MakeOwned<TScRequestCachePolicy>(clDefault)),
      credentials_(MakeOwned<TScNetworkCredential>()),
      headers_(MakeOwned<TScWebRequestHeaderCollection>(this)),
      protocol_version_(MakeOwned<TScVersion>(1, 1)),
      proxy_(MakeOwned<TScWebProxy>()),
      ssl_options_(MakeOwned<TSSLOptions>()) {
  // request_uri_ keeps what the caller asked for, while current_url_ is what Attempt works with
  // and moves on with each redirect.
  request_uri_ = Trim(url);
  current_url_ = request_uri_;
}

TDalHttpWebRequest::~TDalHttpWebRequest() { ReleaseConnection(false); }

// A request counts as executed while it holds a connection, or once GetResponse has handed a
// pooled one over and set executed_. Disconnect clears both marks, after which the properties can
// be changed again.
void TDalHttpWebRequest::CheckNotExecuted() const {
  if (HeldConnection() != nullptr || executed_) throw HttpException(SHttpRequestExecuted);
}

// The lock covers only the reading of the pointer, and no reference is added. A caller that may
// race with ReleaseConnection must take its own reference under the lock, as Abort does.
TScSecureConnection* TDalHttpWebRequest::HeldConnection() const {
  std::lock_guard guard(connection_lock_);
  return connection_;
}

// Each generated setter refuses the change once the request has been executed, so the head, the
// body and the connection of one run are built from the same values.
#define HALVOY_HTTP_SETTER(Name, Type, field)  \
  void TDalHttpWebRequest::Set##Name(Type v) { \
    CheckNotExecuted();                        \
    field = v;                                 \
  }

HALVOY_HTTP_SETTER(Accept, const String&, accept_)
HALVOY_HTTP_SETTER(Connection, const String&, connection_header_)
HALVOY_HTTP_SETTER(ConnectionGroupName, const String&, connection_group_name_)
HALVOY_HTTP_SETTER(ContentLength, Int64, content_length_)
HALVOY_HTTP_SETTER(ContentType, const String&, content_type_)
HALVOY_HTTP_SETTER(Cookies, const std::vector<String>&, cookies_)
HALVOY_HTTP_SETTER(Date, TDateTime, date_)
HALVOY_HTTP_SETTER(Expect, const String&, expect_)
HALVOY_HTTP_SETTER(From, const String&, from_)
HALVOY_HTTP_SETTER(Host, const String&, host_)
HALVOY_HTTP_SETTER(IfModifiedSince, TDateTime, if_modified_since_)
HALVOY_HTTP_SETTER(Method, TScRequestMethod, method_)
HALVOY_HTTP_SETTER(Range, const String&, range_)
HALVOY_HTTP_SETTER(Referer, const String&, referer_)
HALVOY_HTTP_SETTER(Upgrade, const String&, upgrade_)
HALVOY_HTTP_SETTER(UserAgent, const String&, user_agent_)
HALVOY_HTTP_SETTER(IPVersion, TIPVersion, ip_version_)
HALVOY_HTTP_SETTER(MaximumAutomaticRedirections, Integer, max_redirections_)
HALVOY_HTTP_SETTER(MaximumAutomaticReconnections, Integer, max_reconnections_)
HALVOY_HTTP_SETTER(SendBlockSize, Integer, send_block_size_)
HALVOY_HTTP_SETTER(IOHandler, TDalIOHandler*, io_handler_)
HALVOY_HTTP_SETTER(RequestStream, TStream*, request_stream_)
HALVOY_HTTP_SETTER(OnConnected, TNotifyEvent, on_connected_)
HALVOY_HTTP_SETTER(OnAuthenticationNeeded, TNotifyEvent, on_authentication_needed_)
HALVOY_HTTP_SETTER(BeforeSendRequest, TNotifyEvent, before_send_request_)
HALVOY_HTTP_SETTER(AfterSendRequest, TNotifyEvent, after_send_request_)
HALVOY_HTTP_SETTER(AfterRetrieveHeaders, TNotifyEvent, after_retrieve_headers_)
HALVOY_HTTP_SETTER(BeforeSendData, TScBeforeSendDataEvent, before_send_data_)
HALVOY_HTTP_SETTER(OnGetNextChunk, TScGetNextChunkEvent, on_get_next_chunk_)

#undef HALVOY_HTTP_SETTER

void TDalHttpWebRequest::SetCachePolicy(const TScRequestCachePolicy* v) {
  CheckNotExecuted();
  // Assigned into the owned object rather than replacing it, so the request keeps its own policy
  // and the caller keeps theirs.
  cache_policy_->Assign(v);
}

void TDalHttpWebRequest::SetCredentials(const TScNetworkCredential* v) {
  CheckNotExecuted();
  credentials_->Assign(v);
}

void TDalHttpWebRequest::SetProxy(const TScWebProxy* v) {
  CheckNotExecuted();
  proxy_->Assign(v);
}

void TDalHttpWebRequest::SetKeepAlive(bool v) {
  CheckNotExecuted();
  if (v == keep_alive_) return;
  keep_alive_ = v;
  // The header text follows the flag, and other items in it survive: "close, Upgrade" becomes
  // "keep-alive, Upgrade" when keep-alive is switched on.
  connection_header_ = v ? SwapListItem(connection_header_, "close", "keep-alive")
                         : SwapListItem(connection_header_, "keep-alive", "close");
}

void TDalHttpWebRequest::SetReadWriteTimeout(Integer v) {
  CheckNotExecuted();
  if (v == read_write_timeout_) return;
  read_write_timeout_ = v;
  if (TScSecureConnection* connection = HeldConnection()) connection->SetTimeout(v);
}

void TDalHttpWebRequest::SetRequestUri(const String& v) {
  CheckNotExecuted();
  // Setting a new address also drops any URL an earlier redirect had left in current_url_.
  request_uri_ = Trim(v);
  current_url_ = request_uri_;
}

void TDalHttpWebRequest::SetTransferEncoding(const String& v) {
  CheckNotExecuted();
  // SetSendChunked guards the same pair from the other side: it turns a "binary" already set into
  // "chunked" instead of throwing.
  if (send_chunked_ && SameText(Trim(v), "binary")) throw ArgumentException(SHttpBinaryWithChunked);
  transfer_encoding_ = v;
}

void TDalHttpWebRequest::SetSendChunked(bool v) {
  CheckNotExecuted();
  send_chunked_ = v;
  if (v && SameText(Trim(transfer_encoding_), "binary")) transfer_encoding_ = "chunked";
}

// Collects the body in memory. It stays there until Disconnect, so SendBody can send the same
// bytes again after a retry or a redirect. A count of zero or less adds nothing.
void TDalHttpWebRequest::WriteBuffer(const Byte* data, Integer offset, Integer count) {
  if (send_chunked_) throw HttpException(SHttpWriteWithChunked);
  if (count > 0) body_.insert(body_.end(), data + offset, data + offset + count);
}

void TDalHttpWebRequest::RetryPause(Cardinal milliseconds) { Sleep(milliseconds); }

// ---- Request: connections ---------------------------------------------------------------------

void TDalHttpWebRequest::ReleaseConnection(bool close) {
  TScSecureConnection* connection;
  {
    std::lock_guard guard(connection_lock_);
    // Taking the pointer out under the lock means that only one caller gets the reference to give
    // back; a second call finds null and does nothing.
    connection = std::exchange(connection_, nullptr);
  }
  if (connection == nullptr) return;
  // A pooled connection goes back to its pool with this reference (closed there); any other
  // is closed here, and freed once no response holds it either.
  if (close && connection->Pool() != nullptr && connection->GetConnected()) {
    connection->Close();
    return;
  }
  if (close) {
    // A failure to close must not keep the reference from being released below, nor hide the error
    // that led here.
    try {
      connection->Close();
    } catch (...) {
    }
  }
  connection->Release();
}

void TDalHttpWebRequest::Abort() {
  TScSecureConnection* connection;
  {
    std::lock_guard guard(connection_lock_);
    connection = connection_;
    // The added reference keeps the object alive after the lock is left, even if another thread
    // releases the request's own reference before Disconnect is called on it.
    if (connection != nullptr) connection->AddRef();
  }
  if (connection == nullptr) return;
  try {
    // connection_ is left in place: the request still holds its reference, and ReleaseConnection
    // gives it back later.
    connection->Disconnect();
  } catch (...) {
  }
  connection->Release();
}

// Makes the request usable for another run: the connection is closed, the executed mark goes and
// the buffered body is dropped, so a new body has to be written.
void TDalHttpWebRequest::Disconnect() {
  ReleaseConnection(true);
  executed_ = false;
  body_.clear();
}

void TDalHttpWebRequest::TakeConnection(bool secure, const String& host, Integer port) {
  // The previous attempt must have released its connection, since overwriting the pointer would
  // lose a reference. GetResponse does so before it tries again.
  Assert(HeldConnection() == nullptr);
  // Pooling needs both a group name and keep-alive; a connection that closes after the answer is
  // of no use to a pool.
  pooled_ = !connection_group_name_.empty() && keep_alive_;
  auto parameters = MakeOwned<TScSecureConnectionParameters>();
  parameters->ConnectionGroupName = connection_group_name_;
  // Through a proxy the pool key names the proxy: the target keeps tunnels to different hosts
  // apart.
  if (tunnel_)
    parameters->ConnectionGroupName += "\n" + url_.Scheme + "//" + url_.Host + ":" + IntToStr(port_);
  parameters->Hostname = BareHost(host);
  parameters->Port = port;
  parameters->IPVersion = ip_version_;
  parameters->Timeout = read_write_timeout_;
  parameters->IsSecure = secure;
  parameters->SSLOptions()->Assign(ssl_options_.get());
  parameters->IOHandler = io_handler_;
  TScSecureConnection* connection;
  if (pooled_) {
    connection = TScConnectionPoolManager::GetConnection(*parameters);
    // Set again on the connection itself, so that this request's timeout applies whichever request
    // first opened it.
    connection->SetTimeout(read_write_timeout_);
  } else {
    connection = Create<TScSecureConnection>();
    try {
      connection->Open(*parameters);
    } catch (...) {
      // connection_ is not set yet, so the new object is released here; no later cleanup would
      // find it.
      connection->Release();
      throw;
    }
  }
  std::lock_guard guard(connection_lock_);
  connection_ = connection;
}

// ---- Request: the head and the body -----------------------------------------------------------

void TDalHttpWebRequest::CheckRequest() const {
  // Run before anything is sent. GET and HEAD may not declare a body, and POST and PUT must give a
  // length or use chunks; the other methods may do either. A content length of 0 counts as
  // declared, since only negative values mean unset.
  if ((method_ == rmGET || method_ == rmHEAD) && (content_length_ >= 0 || send_chunked_))
    throw HttpException(Format(SHttpBodyWithVerb, {RequestMethodName(method_)}));
  if ((method_ == rmPOST || method_ == rmPUT) && content_length_ < 0 && !send_chunked_)
    throw HttpException(SHttpContentLengthNeeded);
  if (send_chunked_) {
    if (request_stream_ == nullptr && !on_get_next_chunk_) throw HttpException(SHttpStreamNeeded);
    if (!body_.empty()) throw HttpException(SHttpBufferedWithChunked);
  } else {
    if (request_stream_ != nullptr) throw HttpException(SHttpStreamWithoutChunked);
    // The buffer may hold more than the content length, because SendBody stops at that length;
    // holding less would leave the server waiting for bytes.
    if (content_length_ > 0 && static_cast<Int64>(body_.size()) < content_length_)
      throw HttpException(SHttpBodyShort);
    if (SameText(Trim(transfer_encoding_), "chunked")) throw HttpException(SHttpChunkedNeeded);
  }
}

// CONNECT names the target as "host:port". Other methods send only the path and what follows it,
// also with a proxy, because they travel through a tunnel straight to the server.
String TDalHttpWebRequest::RequestTarget() const {
  if (method_ == rmCONNECT) return url_.Host + ":" + IntToStr(port_);
  // A fragment belongs to the client, never to the request line.
  return EncodeTarget(url_.Path + url_.Resource + url_.Parameters + url_.Query);
}

String TDalHttpWebRequest::HeaderBlock() const {
  String head;
  // url_.Port keeps its colon, so host and port simply join to "example.com:8080"; without a port
  // in the URL only the host is sent.
  AddHeader(head, "Host", !host_.empty() ? host_ : url_.Host + url_.Port);
  // The proxy's own headers go to the proxy only: never through the tunnel to the server.
  const bool toProxy = !proxy_->Address.empty() && method_ == rmCONNECT;
  if (toProxy) {
    if (keep_alive_) AddHeader(head, "Proxy-Connection", "keep-alive");
    AddHeader(head, "Port", IntToStr(port_));
    const TScNetworkCredential& proxyCredentials = *proxy_->Credentials();
    if (!proxyCredentials.UserName.empty() && !proxyCredentials.Password.empty())
      AddHeader(head, "Proxy-Authorization",
                BasicAuthorization(proxyCredentials.UserName, proxyCredentials.Password));
  }
  // While OpenTunnel runs, tunnel_ is set and method_ is CONNECT, so the proxy gets none of the
  // headers meant for the server, such as Authorization and Cookie. For a CONNECT the caller asked
  // for, tunnel_ is false and this part is written too.
  if (!(tunnel_ && method_ == rmCONNECT)) {
    if (cache_policy_->Level() == clNoCacheNoStore) {
      AddHeader(head, "Cache-Control", "no-store,no-cache");
      AddHeader(head, "Pragma", "no-cache");
    } else if (cache_policy_->Level() == clReload) {
      AddHeader(head, "Cache-Control", "no-cache");
      AddHeader(head, "Pragma", "no-cache");
    }
    if (send_credentials_ && !credentials_->UserName.empty() && !credentials_->Password.empty())
      AddHeader(head, "Authorization", BasicAuthorization(credentials_->UserName, credentials_->Password));
    if (!upgrade_.empty()) AddHeader(head, "Upgrade", upgrade_);
    // Worked out again here from the flag, so "close" and "keep-alive" never go out together, even
    // if SetConnection set a header text that disagrees with keep_alive_.
    const String connection = keep_alive_ ? SwapListItem(connection_header_, "close", "keep-alive")
                                          : SwapListItem(connection_header_, "keep-alive", "close");
    if (!connection.empty()) AddHeader(head, "Connection", connection);
    if (date_ != 0) AddHeader(head, "Date", DateTimeToGmtString(date_));
    if (!transfer_encoding_.empty()) AddHeader(head, "Transfer-Encoding", transfer_encoding_);
    if (!accept_.empty()) AddHeader(head, "Accept", accept_);
    if (!expect_.empty()) AddHeader(head, "Expect", expect_);
    if (!from_.empty()) AddHeader(head, "From", from_);
    if (if_modified_since_ != 0)
      AddHeader(head, "If-Modified-Since", DateTimeToGmtString(if_modified_since_));
    if (!range_.empty()) AddHeader(head, "Range", range_);
    if (!referer_.empty()) AddHeader(head, "Referer", referer_);
    if (!cookies_.empty()) {
      String joined;
      // The cookies "a=1" and "b=2" become "a=1;b=2" in a single header.
      for (const String& cookie : cookies_) joined += (joined.empty() ? "" : ";") + cookie;
      AddHeader(head, "Cookie", joined);
    }
    if (HasBody(method_)) {
      if (!content_type_.empty()) AddHeader(head, "Content-Type", content_type_);
      // Left out with chunks even when a length is known: the chunk sizes mark the end of the
      // body, and HTTP does not allow both headers in one message.
      if (content_length_ >= 0 && !send_chunked_)
        AddHeader(head, "Content-Length", IntToStr(content_length_));
    }
    for (Integer i = 0; i < headers_->GetCount(); ++i)
      AddHeader(head, headers_->GetName(i), headers_->GetValueAt(i));
  }
  if (!user_agent_.empty()) AddHeader(head, "User-Agent", user_agent_);
  return head;
}

void TDalHttpWebRequest::SendRequest(const CancellationToken* token) {
  // Must come before the head is built, since HeaderBlock writes Transfer-Encoding from this field
  // and the server could not tell chunks from plain bytes without it.
  if (send_chunked_ && transfer_encoding_.empty()) transfer_encoding_ = "chunked";
  const String head = String(RequestMethodName(method_)) + " " + RequestTarget() + " HTTP/" +
                      protocol_version_->ToString() + "\r\n" + HeaderBlock() + "\r\n";
  TScSecureConnection* connection = HeldConnection();
  Assert(connection != nullptr);
  connection->Write(reinterpret_cast<const Byte*>(head.data()), 0, static_cast<Integer>(head.size()));
  // The head is written in one call, and cancellation is checked before the body starts. A
  // cancelled request leaves a half-sent message, so the connection cannot be used for another
  // one.
  if (token != nullptr) token->CheckCanceled();
  if (method_ != rmCONNECT && HasBody(method_)) SendBody(token);
}

void TDalHttpWebRequest::SendPiece(const Byte* data, Integer count, const CancellationToken* token) {
  if (before_send_data_) {
    bool cancel = false;
    // The handler sees the bytes sent before this piece and can stop the transfer; content_length_
    // is negative when the total is not known.
    before_send_data_(this, sent_, content_length_, cancel);
    if (cancel) throw OperationCanceledException(SHttpDataSendingCanceled);
  }
  HeldConnection()->Write(data, 0, count);
  sent_ += count;
  if (token != nullptr) token->CheckCanceled();
}

void TDalHttpWebRequest::SendBody(const CancellationToken* token) {
  sent_ = 0;
  if (!send_chunked_) {
    const Int64 total =
        std::min<Int64>(std::max<Int64>(content_length_, 0), static_cast<Int64>(body_.size()));
    while (sent_ < total) {
      Int64 piece = total - sent_;
      // With a block size of 4 and 10 bytes to send, the pieces are 4, 4 and 2. A block size of 0
      // or less sends everything at once.
      if (send_block_size_ > 0 && send_block_size_ < piece) piece = send_block_size_;
      SendPiece(body_.data() + sent_, static_cast<Integer>(piece), token);
    }
    return;
  }
  Integer bufferSize = 16384;
  if (send_block_size_ > 0) {
    bufferSize = send_block_size_;
  } else if (content_length_ > 0) {
    // With a known length and no block size, one read may take the whole body, up to 1073741824
    // bytes at a time.
    bufferSize = static_cast<Integer>(std::min<Int64>(content_length_, 1 << 30));
  }
  TBytes chunk;
  // With an unset length, the loop runs until the source yields nothing. With a length of 0 it
  // does not run at all, and only the closing chunk is sent.
  while (content_length_ < 0 || sent_ < content_length_) {
    if (request_stream_ == nullptr) {
      chunk.clear();
      on_get_next_chunk_(this, chunk);
    } else {
      Int64 want = bufferSize;
      if (content_length_ >= 0) want = std::min<Int64>(want, content_length_ - sent_);
      chunk.resize(static_cast<std::size_t>(want));
      const Integer n = request_stream_->Read(chunk.data(), static_cast<Integer>(want));
      chunk.resize(static_cast<std::size_t>(std::max(n, 0)));
    }
    // An empty chunk must not be framed, because a size of 0 is what ends a chunked body.
    if (chunk.empty()) break;
    // The size is in hexadecimal without padding: 300 bytes are announced as "12C".
    String frame = IntToHex(static_cast<UInt64>(chunk.size()), 1) + "\r\n";
    frame.append(chunk.begin(), chunk.end());
    frame += "\r\n";
    const Int64 before = sent_;
    SendPiece(reinterpret_cast<const Byte*>(frame.data()), static_cast<Integer>(frame.size()), token);
    // The count is of body bytes, not of the chunk frames.
    sent_ = before + static_cast<Int64>(chunk.size());
  }
  static constexpr char kLast[] = "0\r\n\r\n";
  // The closing chunk bypasses SendPiece, so it raises no event and is not counted in sent_.
  HeldConnection()->Write(reinterpret_cast<const Byte*>(kLast), 0, 5);
}

// ---- Request: attempts ------------------------------------------------------------------------

void TDalHttpWebRequest::ParseCurrentUrl() {
  url_ = TScHttpParser::ParseURL(current_url_);
  if (url_.Scheme.empty()) url_.Scheme = "http:";
  // Credentials in the URL replace those set before and are sent even after a redirect had
  // switched sending off, because they were given for this very address.
  if (!url_.User.empty() || !url_.Password.empty()) {
    credentials_->UserName = url_.User;
    credentials_->Password = url_.Password;
    send_credentials_ = true;
  }
  port_ = DefaultPortOfScheme(url_.Scheme);
  // The port text starts with its colon, so a size of 1 means a bare ":" and the scheme's default
  // port stays.
  if (url_.Port.size() > 1) {
    // A port that cannot be used is an error, never a quiet fall back to another service's port.
    Integer port = 0;
    if (!TryStrToInt(url_.Port.substr(1), port) || port <= 0 || port > 65535)
      throw HttpException(Format(SHttpInvalidUrlPort, {url_.Port.substr(1, 40)}));
    port_ = port;
  }
}

void TDalHttpWebRequest::OpenTunnel(TDalHttpWebResponse& response, const CancellationToken* token) {
  const TScRequestMethod saved = method_;
  // SendRequest, RequestTarget and HeaderBlock all look at method_, so switching it makes them
  // build the CONNECT message. It must be restored on failure too, or a later run would send
  // CONNECT in place of the caller's method.
  method_ = rmCONNECT;
  try {
    SendRequest(token);
    response.method_ = rmCONNECT;
    response.ReadHead(token);
  } catch (...) {
    method_ = saved;
    throw;
  }
  method_ = saved;
}

TDalHttpWebRequest::TAttemptEnd TDalHttpWebRequest::Attempt(TDalHttpWebResponse& response,
                                                            const CancellationToken* token,
                                                            bool& lostConnection) {
  // Its destructor calls the handler however the attempt ends, in addition to the call after
  // sending. Exceptions are swallowed because one leaving a destructor would end the program.
  struct TConnectedAtEnd {
    TDalHttpWebRequest* request;
    ~TConnectedAtEnd() {
      if (request->on_connected_) {
        try {
          request->on_connected_(request);
        } catch (...) {
        }
      }
    }
  } connectedAtEnd{this};
  // Called while no connection is held, so the handler can still change properties; the later
  // events find the setters closed by CheckNotExecuted.
  if (before_send_request_) before_send_request_(this);
  // The URL must be parsed first: the tunnel's pool key, the secure flag, the expected server name
  // and the port below all come from it. That server name must in turn be set before
  // TakeConnection copies the SSL options.
  ParseCurrentUrl();
  tunnel_ = !proxy_->Address.empty() && method_ != rmCONNECT;
  const bool secure = IsSecureScheme(url_.Scheme);
  // The certificate must name the server, also when a proxy carries the connection.
  ssl_options_->SetExpectedServerName(BareHost(url_.Host));
  if (!proxy_->Address.empty()) {
    TakeConnection(secure, proxy_->Address, proxy_->Port);
  } else {
    TakeConnection(secure, url_.Host, port_);
  }
  TScSecureConnection* connection = HeldConnection();
  response.SetConnection(connection);
  response.status_code_ = 0;
  if (token != nullptr) token->CheckCanceled();
  bool fresh = false;
  // A valid connection from the pool skips both connecting and the tunnel, which its pool key
  // guarantees leads to the same target.
  if (!connection->IsValid()) {
    connection->Connect(token);
    fresh = true;
    // The CONNECT exchange must be finished before SetSecure runs below, because the handshake is
    // with the server at the far end of the tunnel, not with the proxy.
    if (tunnel_) OpenTunnel(response, token);
  }
  // 0 means no answer has been read and 200 means the proxy opened the tunnel. Other tunnel
  // answers skip the real request and are judged below, so a 407 ends in an HttpException and a
  // 502 is tried again.
  if (response.status_code_ == 0 || response.status_code_ == 200) {
    response.status_code_ = 0;
    try {
      // A connection from the pool has had its handshake.
      if (secure && fresh) connection->SetSecure(true);
      response.method_ = method_;
      SendRequest(token);
      if (after_send_request_) after_send_request_(this);
      if (on_connected_) on_connected_(this);
      response.ReadHead(token);
      if (after_retrieve_headers_) after_retrieve_headers_(this);
    } catch (const SocketException& e) {
      // Without a pool the socket error goes straight to the caller; with one, the 504 set below
      // leads into the retry branch.
      if (!pooled_) throw;
      // A kept connection the server may have dropped meanwhile: tried again as a gateway error.
      response.status_code_ = 504;
      lostConnection = true;
      lost_message_ = e.Message();
      lost_code_ = e.ErrorCode();
    }
  }
  status_code_ = response.status_code_;
  status_description_ = response.status_description_;
  const Integer status = response.status_code_;
  if (status == 502 || status == 503 || status == 504) {
    // With max_reconnections_ at 2, the first two gateway errors wait 1000 and 2000 ms and the
    // third throws. A lost connection then reports its saved socket error rather than the 504 that
    // stands in for it.
    if (++reconnections_ > max_reconnections_) {
      if (lostConnection) throw SocketException(lost_message_, lost_code_);
      throw HttpException(status, response.status_description_);
    }
    if (status == 503) {
      // A 503 is retried only when the server gave a waiting time that is positive and not above
      // read_write_timeout_; that time then replaces the growing pause.
      if (response.retry_after_ <= 0 || response.retry_after_ > read_write_timeout_)
        throw HttpException(status, response.status_description_);
      RetryPause(static_cast<Cardinal>(response.retry_after_) * 1000);
    } else {
      RetryPause(static_cast<Cardinal>(reconnections_) * 1000);
    }
    return TAttemptEnd::Again;
  }
  if (status >= 300 && status <= 308) {
    // A missing location, or one equal to the current URL, could only repeat the same answer, so
    // it fails at once instead of using up the allowed redirects.
    if (++redirections_ > max_redirections_ || response.location_.empty() ||
        response.location_ == current_url_)
      throw HttpException(status, response.status_description_);
    String location = response.location_;
    if (location.find("//") == String::npos && !location.empty() && location[0] == '/')
      location = url_.Scheme + "//" + url_.Host + url_.Port + location;
    if (status == 305) {
      // The proxy is named by a URL: its host and port are the proxy's address.
      const TScUrlParts via = TScHttpParser::ParseURL(location);
      if (via.Host.empty()) throw HttpException(status, response.status_description_);
      Integer viaPort = DefaultPortOfScheme(via.Scheme.empty() ? String("http:") : via.Scheme);
      if (via.Port.size() > 1 && !TryStrToInt(via.Port.substr(1), viaPort))
        throw HttpException(status, response.status_description_);
      // current_url_ stays unchanged here, so the next attempt asks for the same URL through the
      // new proxy.
      proxy_->Address = BareHost(via.Host);
      proxy_->Port = viaPort;
    } else {
      const TScUrlParts next = TScHttpParser::ParseURL(location);
      const String nextScheme = next.Scheme.empty() ? String("http:") : next.Scheme;
      Integer nextPort = DefaultPortOfScheme(nextScheme);
      if (next.Port.size() > 1) TryStrToInt(next.Port.substr(1), nextPort);
      // Basic credentials are not handed to another origin.
      if (!SameText(nextScheme, url_.Scheme) || !SameText(next.Host, url_.Host) || nextPort != port_)
        send_credentials_ = false;
      current_url_ = location;
    }
    // Cookies from the redirecting answer replace the request's own list for the next attempt;
    // without any, the list stays.
    if (!response.cookies_.empty()) cookies_ = response.cookies_;
    // A redirected CONNECT goes on as GET, and since method_ itself changes, tunnel_ is then set
    // if a proxy is in use.
    if (method_ == rmCONNECT) method_ = rmGET;
    return TAttemptEnd::Again;
  }
  // With a handler assigned, the 401 is returned to the caller as a normal response; nothing is
  // sent again here. Without one it becomes an exception like other errors.
  if (status == 401 && on_authentication_needed_) {
    on_authentication_needed_(this);
    return TAttemptEnd::Answered;
  }
  if (status >= 400) {
    String text;
    if (response.content_length_ > 0 || response.chunked_) {
      // The error text is a bonus, limited in size: if reading it fails, the status is still
      // reported, with an empty text.
      try {
        text = response.ReadText(TDalHttpWebResponse::kMaxErrorBodyBytes);
      } catch (const Exception&) {
      }
    }
    throw HttpException(status, text, response.status_description_);
  }
  return TAttemptEnd::Answered;
}

// Repeats Attempt until it gives an answer or throws. Each round uses a new response and a new
// connection, while the counters, current_url_, the proxy and the cookies carry over from round to
// round.
TOwned<TDalHttpWebResponse> TDalHttpWebRequest::GetResponse(const CancellationToken* token) {
  CheckNotExecuted();
  CheckRequest();
  status_code_ = 0;
  status_description_.clear();
  reconnections_ = 0;
  redirections_ = 0;
  // Switched on once per run and not per attempt, so that a redirect to another origin keeps it
  // off for the hops that follow.
  send_credentials_ = true;
  for (;;) {
    auto response = MakeOwned<TDalHttpWebResponse>();
    bool lost = false;
    TAttemptEnd end;
    try {
      end = Attempt(*response, token, lost);
    } catch (const Exception& e) {
      // Copied before the response is destroyed, so that the caller can still read the status
      // after the exception.
      status_code_ = response->status_code_;
      status_description_ =
          response->status_description_.empty() ? e.Message() : response->status_description_;
      ReleaseConnection(true);
      response.reset();
      // An error of another kind that follows a real status such as 404 is turned into an
      // HttpException carrying it. A lost connection is exempt because its 504 did not come from a
      // server, and 0 or 200 says nothing about the failure.
      if (dynamic_cast<const HttpException*>(&e) == nullptr && !lost && status_code_ != 0 &&
          status_code_ != 200)
        throw HttpException(status_code_, String(), status_description_);
      throw;
    } catch (...) {
      ReleaseConnection(true);
      throw;
    }
    if (end == TAttemptEnd::Again) {
      response->failed_ = true;  // nothing more is read: the connection closes with it
      // Closed even when pooled, because unread bytes of the old answer could otherwise be taken
      // for the start of the next one.
      ReleaseConnection(true);
      response.reset();
      continue;
    }
    response->response_uri_ = current_url_;
    // Without a pool the request keeps its connection, and that alone blocks further changes and a
    // second run until Disconnect. With a pool the connection is let go, so executed_ has to take
    // over that role.
    if (pooled_) {
      // The response gives the connection back to its pool; this request no longer holds it.
      ReleaseConnection(false);
      executed_ = true;
    }
    return response;
  }
}

}  // namespace halvoy
