// The HTTP/1.x client: one request at a time over the secure connections (TCP or TLS, pooled per
// connection group), with counted and chunked bodies, proxy tunnels, redirects and retries on
// gateway errors.
#pragma once

#include <mutex>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/vio/DalHttpParser.h"
#include "Common/vio/DalVioSocket.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"

namespace halvoy {

class CancellationToken;
class TDalHttpWebRequest;
class TDalHttpWebResponse;
class TDalIOHandler;
class TSSLOptions;
class TScNetworkCredential;
class TScSecureConnection;
class TScWebProxy;
class TStream;

// An HTTP failure: the status (0 when the failure is not an HTTP status) and the body text the
// server sent with it.
class HttpException : public Exception {
  HALVOY_CLASS(HttpException, Exception)
 public:
  explicit HttpException(String message) : Exception(std::move(message)) {}
  HttpException(Integer statusCode, String message) : Exception(std::move(message)), status_(statusCode) {}
  HttpException(Integer statusCode, String serverMessage, String message)
      : Exception(std::move(message)), status_(statusCode), server_message_(std::move(serverMessage)) {}
  Integer StatusCode() const noexcept { return status_; }
  const String& ServerMessage() const noexcept { return server_message_; }

 private:
  Integer status_ = 0;
  String server_message_;
};

enum TScRequestMethod { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };
enum TScRequestCacheLevel { clDefault, clNoCacheNoStore, clReload };

// "GET", "HEAD", ...
const char* RequestMethodName(TScRequestMethod method);
// The default port of a scheme with its colon ("https:" 443), 80 for any other.
Integer DefaultPortOfScheme(const String& scheme);
// The place of a status code in the status table; 64 for an unknown code.
Integer StatusCodeIndex(Integer statusCode);

class TScRequestCachePolicy : public TPersistent {
  HALVOY_CLASS(TScRequestCachePolicy, TPersistent)
 public:
  explicit TScRequestCachePolicy(TScRequestCacheLevel level = clDefault) : level_(level) {}
  TScRequestCacheLevel Level() const noexcept { return level_; }
  void SetLevel(TScRequestCacheLevel value) noexcept { level_ = value; }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TScRequestCacheLevel level_;
};

// Raises to refuse a header.
using TScHeaderCheckEvent = TMethod<void(const String& name, const String& value)>;

// Ordered headers, names found ignoring case.
class TScWebHeaderCollection : public TStrValueStringList {
  HALVOY_CLASS(TScWebHeaderCollection, TStrValueStringList)
 public:
  // "name: value" lines, each ended by CR LF.
  String Text() const;
  // Clears, then adds one header per line, split at "=" (no "=": an empty value).
  void SetText(const String& text);

  TScHeaderCheckEvent OnCheckItem() const noexcept { return on_check_item_; }
  void SetOnCheckItem(TScHeaderCheckEvent value) noexcept { on_check_item_ = value; }

 protected:
  void CheckItem(const String& name, const String& value) override;

 private:
  TScHeaderCheckEvent on_check_item_;
};

// Refuses the headers the request sets from its own properties.
class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
  HALVOY_CLASS(TScWebRequestHeaderCollection, TScWebHeaderCollection)
 public:
  explicit TScWebRequestHeaderCollection(TDalHttpWebRequest* request = nullptr) : request_(request) {}
  TDalHttpWebRequest* Request() const noexcept { return request_; }

 protected:
  void CheckItem(const String& name, const String& value) override;

 private:
  TDalHttpWebRequest* request_;
};

class TScWebResponseHeaderCollection : public TScWebHeaderCollection {
  HALVOY_CLASS(TScWebResponseHeaderCollection, TScWebHeaderCollection)
 public:
  explicit TScWebResponseHeaderCollection(TDalHttpWebResponse* response = nullptr) : response_(response) {}
  TDalHttpWebResponse* Response() const noexcept { return response_; }

 private:
  TDalHttpWebResponse* response_;
};

// Fired before each piece of a body goes out: the bytes sent so far and ContentLength.
using TScBeforeSendDataEvent = TMethod<void(TObject* sender, Int64 offset, Int64 count, bool& cancel)>;
// Supplies the next chunk of a chunked body when the request has no stream; an empty one ends.
using TScGetNextChunkEvent = TMethod<void(TObject* sender, TBytes& chunk)>;
// Fired after each body read: the bytes read so far and the content length.
using TScProgressEvent = TMethod<void(TObject* sender, bool& cancel, Int64 bytesRead, Int64 contentLength)>;

class TDalHttpWebRequest : public TPersistent {
  HALVOY_CLASS(TDalHttpWebRequest, TPersistent)
 public:
  static constexpr Integer kDefaultSendBlockSize = 16384;
  // A reply head with more header lines or bytes than these is refused.
  static constexpr Integer kMaxHeaderLines = 1000;
  static constexpr Integer kMaxHeaderBytes = 1048576;

  explicit TDalHttpWebRequest(const String& url);
  ~TDalHttpWebRequest() override;

  // The caller owns the response.
  TOwned<TDalHttpWebResponse> GetResponse(const CancellationToken* token = nullptr);
  // Closes the held connection's transport (another thread may call it during GetResponse).
  void Abort();
  // Closes and releases the held connection and empties the body buffer.
  void Disconnect();
  // Appends to the body.
  void WriteBuffer(const Byte* data, Integer offset, Integer count);
  Integer GetStatusCodeIndex() const { return StatusCodeIndex(status_code_); }
  // The last attempt's status and its description.
  Integer StatusCode() const noexcept { return status_code_; }
  const String& StatusDescription() const noexcept { return status_description_; }

  const String& Accept() const noexcept { return accept_; }
  void SetAccept(const String& v);
  TScRequestCachePolicy* CachePolicy() const noexcept { return cache_policy_.get(); }
  void SetCachePolicy(const TScRequestCachePolicy* v);
  const String& Connection() const noexcept { return connection_header_; }
  void SetConnection(const String& v);
  const String& ConnectionGroupName() const noexcept { return connection_group_name_; }
  void SetConnectionGroupName(const String& v);
  Int64 ContentLength() const noexcept { return content_length_; }
  void SetContentLength(Int64 v);
  const String& ContentType() const noexcept { return content_type_; }
  void SetContentType(const String& v);
  const std::vector<String>& Cookies() const noexcept { return cookies_; }
  void SetCookies(const std::vector<String>& v);
  TScNetworkCredential* Credentials() const noexcept { return credentials_.get(); }
  void SetCredentials(const TScNetworkCredential* v);
  TDateTime Date() const noexcept { return date_; }
  void SetDate(TDateTime v);
  const String& Expect() const noexcept { return expect_; }
  void SetExpect(const String& v);
  const String& From() const noexcept { return from_; }
  void SetFrom(const String& v);
  TScWebRequestHeaderCollection* Headers() const noexcept { return headers_.get(); }
  const String& Host() const noexcept { return host_; }
  void SetHost(const String& v);
  TDateTime IfModifiedSince() const noexcept { return if_modified_since_; }
  void SetIfModifiedSince(TDateTime v);
  bool KeepAlive() const noexcept { return keep_alive_; }
  void SetKeepAlive(bool v);
  TScRequestMethod Method() const noexcept { return method_; }
  void SetMethod(TScRequestMethod v);
  TScVersion* ProtocolVersion() const noexcept { return protocol_version_.get(); }
  TScWebProxy* Proxy() const noexcept { return proxy_.get(); }
  void SetProxy(const TScWebProxy* v);
  const String& Range() const noexcept { return range_; }
  void SetRange(const String& v);
  // Seconds.
  Integer ReadWriteTimeout() const noexcept { return read_write_timeout_; }
  void SetReadWriteTimeout(Integer v);
  const String& Referer() const noexcept { return referer_; }
  void SetReferer(const String& v);
  const String& RequestUri() const noexcept { return request_uri_; }
  void SetRequestUri(const String& v);
  const String& TransferEncoding() const noexcept { return transfer_encoding_; }
  void SetTransferEncoding(const String& v);
  const String& Upgrade() const noexcept { return upgrade_; }
  void SetUpgrade(const String& v);
  const String& UserAgent() const noexcept { return user_agent_; }
  void SetUserAgent(const String& v);
  TIPVersion IPVersion() const noexcept { return ip_version_; }
  void SetIPVersion(TIPVersion v);
  Integer MaximumAutomaticRedirections() const noexcept { return max_redirections_; }
  void SetMaximumAutomaticRedirections(Integer v);
  Integer MaximumAutomaticReconnections() const noexcept { return max_reconnections_; }
  void SetMaximumAutomaticReconnections(Integer v);
  bool SendChunked() const noexcept { return send_chunked_; }
  void SetSendChunked(bool v);
  Integer SendBlockSize() const noexcept { return send_block_size_; }
  void SetSendBlockSize(Integer v);
  TSSLOptions* SSLOptions() const noexcept { return ssl_options_.get(); }
  TDalIOHandler* IOHandler() const noexcept { return io_handler_; }
  void SetIOHandler(TDalIOHandler* v);
  // Not owned; supplies a chunked body.
  TStream* RequestStream() const noexcept { return request_stream_; }
  void SetRequestStream(TStream* v);

  TNotifyEvent OnConnected() const noexcept { return on_connected_; }
  void SetOnConnected(TNotifyEvent v);
  TNotifyEvent OnAuthenticationNeeded() const noexcept { return on_authentication_needed_; }
  void SetOnAuthenticationNeeded(TNotifyEvent v);
  TNotifyEvent BeforeSendRequest() const noexcept { return before_send_request_; }
  void SetBeforeSendRequest(TNotifyEvent v);
  TNotifyEvent AfterSendRequest() const noexcept { return after_send_request_; }
  void SetAfterSendRequest(TNotifyEvent v);
  TNotifyEvent AfterRetrieveHeaders() const noexcept { return after_retrieve_headers_; }
  void SetAfterRetrieveHeaders(TNotifyEvent v);
  TScBeforeSendDataEvent BeforeSendData() const noexcept { return before_send_data_; }
  void SetBeforeSendData(TScBeforeSendDataEvent v);
  TScGetNextChunkEvent OnGetNextChunk() const noexcept { return on_get_next_chunk_; }
  void SetOnGetNextChunk(TScGetNextChunkEvent v);

 protected:
  // The pause before a retry after a gateway error; tests shorten it.
  virtual void RetryPause(Cardinal milliseconds);

 private:
  friend class TDalHttpWebResponse;
  enum class TAttemptEnd { Answered, Again };

  void CheckNotExecuted() const;
  void CheckRequest() const;
  TAttemptEnd Attempt(TDalHttpWebResponse& response, const CancellationToken* token, bool& lostConnection);
  void ParseCurrentUrl();
  // The connection for this attempt, taken from a pool or opened.
  void TakeConnection(bool secure, const String& host, Integer port);
  void OpenTunnel(TDalHttpWebResponse& response, const CancellationToken* token);
  void SendRequest(const CancellationToken* token);
  String RequestTarget() const;
  String HeaderBlock() const;
  void SendBody(const CancellationToken* token);
  void SendPiece(const Byte* data, Integer count, const CancellationToken* token);
  void ReleaseConnection(bool close);
  TScSecureConnection* HeldConnection() const;

  String accept_;
  TOwned<TScRequestCachePolicy> cache_policy_;
  String connection_header_;
  String connection_group_name_;
  Int64 content_length_ = -1;
  String content_type_;
  std::vector<String> cookies_;
  TOwned<TScNetworkCredential> credentials_;
  TDateTime date_ = 0;
  String expect_;
  String from_;
  TOwned<TScWebRequestHeaderCollection> headers_;
  String host_;
  TDateTime if_modified_since_ = 0;
  bool keep_alive_ = true;
  TScRequestMethod method_ = rmGET;
  TOwned<TScVersion> protocol_version_;
  TOwned<TScWebProxy> proxy_;
  String range_;
  Integer read_write_timeout_ = 15;
  String referer_;
  String request_uri_;
  String transfer_encoding_;
  String upgrade_;
  String user_agent_;
  TIPVersion ip_version_ = ivIPv4;
  Integer max_redirections_ = 50;
  Integer max_reconnections_ = 10;
  bool send_chunked_ = false;
  Integer send_block_size_ = kDefaultSendBlockSize;
  TOwned<TSSLOptions> ssl_options_;
  TDalIOHandler* io_handler_ = nullptr;
  TStream* request_stream_ = nullptr;
  TNotifyEvent on_connected_, on_authentication_needed_, before_send_request_, after_send_request_,
      after_retrieve_headers_;
  TScBeforeSendDataEvent before_send_data_;
  TScGetNextChunkEvent on_get_next_chunk_;

  TBytes body_;
  Int64 sent_ = 0;
  // Guards the connection pointer against Abort from another thread.
  mutable std::mutex connection_lock_;
  TScSecureConnection* connection_ = nullptr;
  bool pooled_ = false;
  // Set while a response of a pooled connection may still be reading; cleared by Disconnect.
  bool executed_ = false;
  String current_url_;
  TScUrlParts url_;
  Integer port_ = 0;
  // Basic credentials go only to the origin they were given for.
  bool send_credentials_ = true;
  bool tunnel_ = false;
  Integer reconnections_ = 0;
  Integer redirections_ = 0;
  // What a kept connection's failure said, raised when the retries are spent.
  String lost_message_;
  Integer lost_code_ = 0;
  Integer status_code_ = 0;
  String status_description_;
};

class TDalHttpWebResponse : public TPersistent {
  HALVOY_CLASS(TDalHttpWebResponse, TPersistent)
 public:
  // An error reply's body is read as its message up to this size.
  static constexpr Integer kMaxErrorBodyBytes = 65536;
  // What a response drains at its end so its connection may serve again; more than this and
  // the connection is closed instead.
  static constexpr Int64 kMaxDrainBytes = 1048576;

  TDalHttpWebResponse();
  ~TDalHttpWebResponse() override;
  // Drains the body and gives the connection back.
  void BeforeDestruction() override;

  // Reads the head of the answer to a request already sent on the connection, as GetResponse
  // does after sending; takes a reference to the connection.
  void Receive(TScSecureConnection* connection, TScRequestMethod method,
               const CancellationToken* token = nullptr);
  // Up to count body bytes; 0 at the end of the body.
  Integer Read(Byte* buffer, Integer offset, Integer count);
  // The rest of the body, decoded from UTF-8.
  String ReadAsString();
  // Milliseconds; whether body bytes can be read (see the body kinds).
  bool WaitForData(Integer timeoutMs);

  const std::vector<String>& Cookies() const noexcept { return cookies_; }
  TScWebResponseHeaderCollection* Headers() const noexcept { return headers_.get(); }
  TScRequestMethod Method() const noexcept { return method_; }
  TScVersion* ProtocolVersion() const noexcept { return protocol_version_.get(); }
  const String& Location() const noexcept { return location_; }
  Integer StatusCode() const noexcept { return status_code_; }
  const String& StatusDescription() const noexcept { return status_description_; }
  const String& ResponseUri() const noexcept { return response_uri_; }
  Integer RetryAfter() const noexcept { return retry_after_; }
  Int64 ContentLength() const noexcept { return content_length_; }
  Int64 BytesRead() const noexcept { return bytes_read_; }
  bool IsChunked() const noexcept { return chunked_; }
  TScProgressEvent OnProgress() const noexcept { return on_progress_; }
  void SetOnProgress(TScProgressEvent v) noexcept { on_progress_ = v; }

 private:
  friend class TDalHttpWebRequest;
  // Takes one reference; a pooled one goes back to its pool at the end.
  void SetConnection(TScSecureConnection* connection);
  void ReadHead(const CancellationToken* token);
  void ReadHeaderLines(TScWebHeaderCollection& into, const CancellationToken* token);
  Integer ReadCounted(Byte* buffer, Integer offset, Integer count);
  Integer ReadChunked(Byte* buffer, Integer offset, Integer count);
  // The next chunk's size line; false at the last chunk (trailers read).
  bool NextChunk();
  // At most limit bytes of the body as text.
  String ReadText(Int64 limit);
  bool BodyEnded() const;
  // Reads what is left (within the drain limit); whether the body's end was reached.
  bool Drain();
  void Progress();
  // Drains and gives the connection back (once).
  void Finish() noexcept;

  std::vector<String> cookies_;
  TOwned<TScWebResponseHeaderCollection> headers_;
  TScRequestMethod method_ = rmGET;
  TOwned<TScVersion> protocol_version_;
  String location_;
  Integer status_code_ = 0;
  String status_description_;
  String response_uri_;
  Integer retry_after_ = 0;
  Int64 content_length_ = -1;
  Int64 bytes_read_ = 0;
  bool chunked_ = false;
  Int64 chunk_left_ = 0;
  bool in_chunk_ = false;
  bool chunks_done_ = false;
  // The body ended by the peer closing (unknown length), or a read failed.
  bool stream_ended_ = false;
  bool failed_ = false;
  bool close_after_ = false;
  TScProgressEvent on_progress_;
  TScSecureConnection* connection_ = nullptr;
};

}  // namespace halvoy
