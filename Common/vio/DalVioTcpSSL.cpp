/*
 * Adds TLS to the TCP transport through an OpenSSL that is loaded with dlopen at run time. The
 * constructor loads the libraries and fills one process-wide table of function pointers; SetSecure
 * then builds a context and a session on a connected socket and runs the client handshake. From
 * there reads and writes go into the session, which reaches the socket through a custom BIO that
 * calls back into the base class's raw transfers. Socket errors travel back through the
 * transport's last error, and exceptions through pending_, since neither can pass through OpenSSL
 * itself. Connecting again drops the session, so TLS must be started anew.
 */
#include "Common/vio/DalVioTcpSSL.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <mutex>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

constexpr int kSSLAttempts = 10;

// A function neither of its names finds: it raises when it is called, so a missing function
// fails only where it is used. Only our own code calls through these pointers.
template <class F>
struct TNotLinked;
// Takes the slot's pointer type apart, so that Call has exactly the signature of the function it
// stands in for and can be stored in the same slot.
template <class R, class... A>
struct TNotLinked<R (*)(A...)> {
  static R Call(A...) { throw Exception(SSSLFunctionNotLinked); }
};

// Each entry gives the library, the function and an older name to try, or nullptr. The list is
// expanded twice, for the slots of TSSLApi and for their binding, so a function added here gets
// both and the two cannot drift apart.
#define HALVOY_SSL_FUNCTIONS(X)                                 \
  X(ssl, SSL_write, nullptr)                                    \
  X(ssl, SSL_read, nullptr)                                     \
  X(ssl, SSL_pending, nullptr)                                  \
  X(ssl, SSL_has_pending, nullptr)                              \
  X(ssl, SSL_get_error, nullptr)                                \
  X(ssl, SSL_free, nullptr)                                     \
  X(ssl, TLS_client_method, "SSLv23_client_method")             \
  X(ssl, SSL_CTX_new, nullptr)                                  \
  X(ssl, SSL_CTX_set_cipher_list, nullptr)                      \
  X(ssl, SSL_CTX_free, nullptr)                                 \
  X(ssl, SSL_new, nullptr)                                      \
  X(ssl, SSL_clear, nullptr)                                    \
  X(ssl, SSL_set_bio, nullptr)                                  \
  X(ssl, SSL_set_connect_state, nullptr)                        \
  X(ssl, SSL_do_handshake, nullptr)                             \
  X(ssl, SSL_get1_peer_certificate, "SSL_get_peer_certificate") \
  X(ssl, SSL_get_verify_result, nullptr)                        \
  X(ssl, SSL_set1_host, nullptr)                                \
  X(ssl, SSL_ctrl, nullptr)                                     \
  X(ssl, SSL_CTX_set_verify, nullptr)                           \
  X(ssl, SSL_CTX_load_verify_locations, nullptr)                \
  X(ssl, SSL_CTX_set_default_verify_paths, nullptr)             \
  X(ssl, SSL_CTX_use_certificate_file, nullptr)                 \
  X(ssl, SSL_CTX_use_PrivateKey_file, nullptr)                  \
  X(ssl, SSL_CTX_check_private_key, nullptr)                    \
  X(ssl, SSL_CTX_set_options, nullptr)                          \
  X(crypto, X509_free, nullptr)                                 \
  X(crypto, X509_digest, nullptr)                               \
  X(crypto, X509_get_signature_nid, nullptr)                    \
  X(crypto, X509_verify_cert_error_string, nullptr)             \
  X(crypto, OBJ_find_sigid_algs, nullptr)                       \
  X(crypto, OBJ_nid2sn, nullptr)                                \
  X(crypto, EVP_get_digestbyname, nullptr)                      \
  X(crypto, ERR_get_error, nullptr)                             \
  X(crypto, ERR_error_string_n, nullptr)                        \
  X(crypto, ERR_clear_error, nullptr)                           \
  X(crypto, BIO_get_new_index, nullptr)                         \
  X(crypto, BIO_meth_new, nullptr)                              \
  X(crypto, BIO_meth_set_write, nullptr)                        \
  X(crypto, BIO_meth_set_read, nullptr)                         \
  X(crypto, BIO_meth_set_ctrl, nullptr)                         \
  X(crypto, BIO_new, nullptr)                                   \
  X(crypto, BIO_set_data, nullptr)                              \
  X(crypto, BIO_get_data, nullptr)                              \
  X(crypto, BIO_set_init, nullptr)                              \
  X(crypto, BIO_set_flags, nullptr)                             \
  X(crypto, BIO_clear_flags, nullptr)

// SSL_get_peer_certificate is a macro of SSL_get1_peer_certificate in OpenSSL 3; the 1.1
// function has the same form and also hands out a new reference.
struct TSSLApi {
// The type comes from the OpenSSL headers, so calls through a slot are checked by the compiler
// like direct ones. A slot is null until LoadSSLLibraries has bound it.
#define HALVOY_SSL_SLOT(lib, name, fallback) decltype(&::name) name = nullptr;
  HALVOY_SSL_FUNCTIONS(HALVOY_SSL_SLOT)
#undef HALVOY_SSL_SLOT
  BIO_METHOD* bio_method = nullptr;
};

// The process-wide state of the loaded libraries. Loading and the creation of the BIO method
// happen under lock; the handles are set only as a pair.
struct TSSLLoader {
  std::mutex lock;
  void* ssl = nullptr;
  void* crypto = nullptr;
  String error;
  TSSLApi api;
};

// A function-local static is built on first use and by one thread only, so a transport created
// during static initialisation finds it ready.
TSSLLoader& Loader() {
  static TSSLLoader loader;
  return loader;
}

// Takes no lock, which lets OpenSSLReason run while InitSSLLibraries holds it. The table must have
// been filled before: the transport's constructor sees to that for its methods.
const TSSLApi& Api() { return Loader().api; }

template <class F>
void Bind(void* library, F& slot, const char* name, const char* fallback) {
  void* found = ::dlsym(library, name);
  if (found == nullptr && fallback != nullptr) found = ::dlsym(library, fallback);
  // After binding no slot is null. Whether a function was found is therefore told by comparing the
  // slot with its TNotLinked stub, as InitContext does, not by a null test.
  slot = found != nullptr ? reinterpret_cast<F>(found) : &TNotLinked<F>::Call;
}

// Under the loader's lock. The libraries stay loaded to the end of the process: OpenSSL's own
// exit handlers run from them.
bool LoadSSLLibraries(TSSLLoader& loader) {
  if (loader.ssl != nullptr && loader.crypto != nullptr) return true;
  // Tried in order, newest first. The names are paired because libssl works only with the
  // libcrypto of its own release.
  static constexpr const char* kNames[][2] = {{"libcrypto.so.3", "libssl.so.3"},
                                              {"libcrypto.so.1.1", "libssl.so.1.1"}};
  for (const auto& names : kNames) {
    void* crypto = ::dlopen(names[0], RTLD_NOW | RTLD_GLOBAL);
    void* ssl = crypto != nullptr ? ::dlopen(names[1], RTLD_NOW | RTLD_GLOBAL) : nullptr;
    if (ssl != nullptr) {
      loader.crypto = crypto;
      loader.ssl = ssl;
      break;
    }
    // Read before dlclose, which may replace the message. When no pair loads, the text kept is
    // that of the last pair tried.
    const char* text = ::dlerror();
    loader.error = text != nullptr ? text : "";
    // Here libcrypto loaded but its libssl did not; it is let go so that the next pair does not
    // meet symbols of another release.
    if (crypto != nullptr) ::dlclose(crypto);
  }
  if (loader.ssl == nullptr) return false;
  TSSLApi& api = loader.api;
// The first argument becomes a member name, so loader.lib turns into loader.ssl or loader.crypto,
// and #name gives the string for dlsym.
#define HALVOY_SSL_BIND(lib, name, fallback) Bind(loader.lib, api.name, #name, fallback);
  HALVOY_SSL_FUNCTIONS(HALVOY_SSL_BIND)
#undef HALVOY_SSL_BIND
  return true;
}

// The library's reason for the last failure, or the fallback text when it gave none.
String OpenSSLReason(const char* fallback = "unknown reason") {
  const TSSLApi& api = Api();
  String text;
  // Empties the calling thread's error queue, oldest entry first, and joins the entries with "; ".
  // A second call straight after it finds nothing and gives the fallback, so the text must be
  // fetched once and kept.
  for (unsigned long code = api.ERR_get_error(); code != 0; code = api.ERR_get_error()) {
    char buffer[256];
    api.ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? String(fallback) : text;
}

bool IsIPAddress(const String& host) {
  // Sixteen bytes hold an IPv6 address, the longer of the two forms; the parsed value itself is
  // not used.
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

// The socket as OpenSSL sees it: each call goes through the TCP transport's raw read or write,
// so it pins the socket for its duration, sends with MSG_NOSIGNAL and reads a receive time-out
// as the transport's own time-out.
struct TSSLBio {
  static int Write(BIO* bio, const char* data, int length) {
    const TSSLApi& api = Api();
    // Flags left from an earlier call would make OpenSSL report a failure as "want read" or "want
    // write". With them cleared, a failed transfer shows up as SSL_ERROR_SYSCALL, which
    // SessionFailure matches with the transport's own error.
    api.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    auto* vio = static_cast<TDalVioTcpSSL*>(api.BIO_get_data(bio));
    return vio->BioTransfer(true, const_cast<char*>(data), length);
  }
  static int Read(BIO* bio, char* data, int length) {
    const TSSLApi& api = Api();
    api.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    auto* vio = static_cast<TDalVioTcpSSL*>(api.BIO_get_data(bio));
    return vio->BioTransfer(false, data, length);
  }
  // The handshake flushes its BIO and takes an answer of zero or less as a failure, so the flush
  // must give 1. Other commands answer 0, as not supported.
  static long Ctrl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
    // Writes are never held back, so a flush has nothing to do.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
  }
};

// May be called repeatedly: libraries and BIO method are set up once and then reused. With silent,
// a failed load gives false instead of an exception.
bool InitSSLLibraries(bool silent) {
  TSSLLoader& loader = Loader();
  std::lock_guard guard(loader.lock);
  if (!LoadSSLLibraries(loader)) {
    if (silent) return false;
    throw Exception(Format(SSSLLibraryNotLoaded, {loader.error}));
  }
  TSSLApi& api = loader.api;
  // One method table serves the sessions of all transports; what differs is the transport stored
  // in each BIO. It is published only after its callbacks are set.
  if (api.bio_method == nullptr) {
    BIO_METHOD* method = api.BIO_meth_new(api.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "halvoy transport");
    if (method == nullptr) {
      if (silent) return false;
      throw Exception(Format(SSSLLibraryNotLoaded, {OpenSSLReason()}));
    }
    api.BIO_meth_set_write(method, &TSSLBio::Write);
    api.BIO_meth_set_read(method, &TSSLBio::Read);
    api.BIO_meth_set_ctrl(method, &TSSLBio::Ctrl);
    api.bio_method = method;
  }
  return true;
}

bool IsSSLLoaded() {
  TSSLLoader& loader = Loader();
  std::lock_guard guard(loader.lock);
  return loader.ssl != nullptr && loader.crypto != nullptr;
}

HALVOY_CLASS_IMPL(TDalVioTcpSSL, TDalVioTcp)

namespace {

// File names may be written with backslashes.
String ForwardSlashes(String path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

// Backslashes are converted in the three file names, while caPath is kept as given. Loading the
// libraries here means that an object which was constructed can use Api() throughout, its
// destructor included.
TDalVioTcpSSL::TDalVioTcpSSL(String hostname, Integer port, TIPVersion ipVersion, String cipherList,
                             String caPath, String caFile, String certFile, String keyFile,
                             const TProxyOptions* proxyOptions)
    : TDalVioTcp(proxyOptions, String(), std::move(hostname), port, ipVersion),
      key_file_(ForwardSlashes(std::move(keyFile))),
      cert_file_(ForwardSlashes(std::move(certFile))),
      ca_file_(ForwardSlashes(std::move(caFile))),
      ca_path_(std::move(caPath)),
      cipher_list_(std::move(cipherList)) {
  InitSSLLibraries(false);
}

TDalVioTcpSSL::~TDalVioTcpSSL() {
  // The order does not matter to OpenSSL: a session holds its own reference to its context, which
  // goes away with the last of them.
  if (context_ != nullptr) Api().SSL_CTX_free(context_);
  FreeSession();
}

// Only stores the values. They are read by InitContext and SetSecure, so a change takes effect
// with the next SetSecure, not on a session already running.
void TDalVioTcpSSL::SetVerification(TSSLVerifyMode mode, const String& serverName) {
  verify_mode_ = mode;
  server_name_ = serverName;
}

void TDalVioTcpSSL::FreeSession() {
  if (session_ != nullptr) Api().SSL_free(session_);  // frees the BIO with it
  session_ = nullptr;
  secure_ = false;
}

bool TDalVioTcpSSL::TryConnect() {
  // A session belongs to one TCP connection. Dropping it first also clears secure_, so a proxy
  // handshake on the new socket travels in plain form instead of through the old session.
  FreeSession();
  return TDalVioTcp::TryConnect();
}

// Builds the context afresh for each SetSecure, so it reflects the current settings. If a step
// throws, the half-built context stays in context_ and is freed by the next call or the
// destructor.
void TDalVioTcpSSL::InitContext() {
  const TSSLApi& api = Api();
  if (context_ != nullptr) api.SSL_CTX_free(context_);
  context_ = nullptr;
  api.ERR_clear_error();
  context_ = api.SSL_CTX_new(api.TLS_client_method());
  Assert(context_ != nullptr);
  // A peer that closes without a close-notify ends the stream as an orderly close does.
  if (reinterpret_cast<void*>(api.SSL_CTX_set_options) !=
      reinterpret_cast<void*>(&TNotLinked<decltype(api.SSL_CTX_set_options)>::Call))
    api.SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (!Trim(cipher_list_).empty() && api.SSL_CTX_set_cipher_list(context_, cipher_list_.c_str()) != 1)
    throw Exception(Format(SSSLCipherListRefused, {cipher_list_, OpenSSLReason()}));
  // Without a callback OpenSSL's own verdict counts: under SSL_VERIFY_PEER a certificate that does
  // not verify ends the handshake.
  api.SSL_CTX_set_verify(context_, verify_mode_ == svNone ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  // A client certificate or key that cannot be used is an error of its own: the server would
  // otherwise only see a session without a certificate.
  if (!cert_file_.empty() &&
      api.SSL_CTX_use_certificate_file(context_, cert_file_.c_str(), SSL_FILETYPE_PEM) != 1)
    throw Exception(Format(SSSLCertificateFileFailed, {cert_file_, OpenSSLReason()}));
  if (!cert_file_.empty() || !key_file_.empty()) {
    // Without a key file of its own the certificate's PEM file is expected to hold the key too.
    const String& keyFile = key_file_.empty() ? cert_file_ : key_file_;
    if (api.SSL_CTX_use_PrivateKey_file(context_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw Exception(Format(SSSLKeyFileFailed, {keyFile, OpenSSLReason()}));
    // Compares the key with the certificate's public key, so that a mixed-up pair is reported here
    // and not as a puzzling handshake failure.
    if (api.SSL_CTX_check_private_key(context_) != 1)
      throw Exception(Format(SSSLKeyMismatch, {OpenSSLReason()}));
  }
  // Named authorities that load are used alone. The system's are taken when none were named, or
  // when the named ones failed and nothing is verified anyway.
  const bool named = !ca_file_.empty() || !ca_path_.empty();
  if (named && api.SSL_CTX_load_verify_locations(context_, ca_file_.empty() ? nullptr : ca_file_.c_str(),
                                                 ca_path_.empty() ? nullptr : ca_path_.c_str()) == 1)
    return;
  // Authorities that were named and cannot be read must not turn into the system's when the
  // certificate is checked.
  if (named && verify_mode_ != svNone)
    throw Exception(Format(SSSLCAFailed, {ca_file_.empty() ? ca_path_ : ca_file_, OpenSSLReason()}));
  // Drops what a failed load of the named authorities left in the queue, so it cannot appear as
  // the reason of a later error.
  api.ERR_clear_error();
  Assert(api.SSL_CTX_set_default_verify_paths(context_) == 1);
}

void TDalVioTcpSSL::SetSecure(bool on) {
  // TLS can only be switched on; connecting again is what ends it.
  Assert(on);
  Assert(GetConnected());
  const TSSLApi& api = Api();
  InitContext();
  FreeSession();
  session_ = api.SSL_new(context_);
  if (session_ == nullptr) AssertFailed("SSL_new failure");
  try {
    api.SSL_clear(session_);
    BIO* bio = api.BIO_new(api.bio_method);
    Assert(bio != nullptr);
    // The BIO keeps a plain pointer to this transport, so the session must not outlive it; the
    // destructor frees the session.
    api.BIO_set_data(bio, this);
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    api.BIO_set_init(bio, 1);
    // The same BIO serves both directions and now belongs to the session, hence no BIO_free here.
    api.SSL_set_bio(session_, bio, bio);
    // The name is that of the server, not of a proxy: TryConnect leaves host_ alone when it
    // connects to a proxy instead. It is sent as the server name only when it is not an address,
    // since that extension carries host names only.
    const String name = server_name_.empty() ? host_ : server_name_;
    if (!name.empty() && !IsIPAddress(name))
      api.SSL_ctrl(session_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                   const_cast<char*>(name.c_str()));
    // An address is matched against the certificate's addresses, a name against its names.
    if (verify_mode_ == svFull) Assert(api.SSL_set1_host(session_, name.c_str()) == 1);
    // Records are read from the socket in large pieces, not a header and a body at a time.
    api.SSL_ctrl(session_, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    api.SSL_set_connect_state(session_);
    api.ERR_clear_error();
    const int result = api.SSL_do_handshake(session_);
    // An exception caught in the BIO is the real cause, so it goes before OpenSSL's view of the
    // same failure.
    RaisePending();
    if (result != 1) {
      // Must come before OpenSSLReason: SSL_get_error looks at the error queue, which
      // OpenSSLReason empties. The reason is then sought in the certificate check, the queue and
      // the transport's last error, in that order.
      const int error = api.SSL_get_error(session_, result);
      String text = Format(SSSLHandshakeFailed, {result, error, result});
      const long verified = api.SSL_get_verify_result(session_);
      String reason;
      if (verified != X509_V_OK) reason = api.X509_verify_cert_error_string(verified);
      if (reason.empty()) reason = OpenSSLReason("");
      if (reason.empty()) reason = LastError();
      if (!reason.empty()) text += "\r\n" + reason;
      throw Exception(text);
    }
  } catch (...) {
    // Also leaves secure_ false. The TCP connection is not closed here.
    FreeSession();
    throw;
  }
  // Set last, so the read, write and wait methods turn to the session only once the handshake is
  // complete.
  secure_ = true;
}

// Must not throw, because its callers are C frames of OpenSSL that an exception cannot unwind. The
// exception is parked in pending_ until RaisePending runs on our side of the call.
int TDalVioTcpSSL::BioTransfer(bool write, char* data, int length) noexcept {
  try {
    // The qualified names bypass the virtual overrides; a plain ReadNoWait would enter SSL_read
    // again from within SSL_read.
    const Integer n = write ? TDalVioTcp::WriteNoWait(reinterpret_cast<const Byte*>(data), 0, length)
                            : TDalVioTcp::ReadNoWait(reinterpret_cast<Byte*>(data), 0, length);
    if (n > 0) return static_cast<int>(n);
    // The raw read clears the direction's error before it calls recv, so code 0 after a result of
    // 0 means the peer closed. A time-out or a local abort leaves a code and becomes -1.
    if (!write && LastErrorCode(dirRead) == 0) return 0;  // the peer's orderly end
    return -1;
  } catch (...) {
    pending_ = std::current_exception();
    return -1;
  }
}

void TDalVioTcpSSL::RaisePending() {
  // Emptied before the throw, so an exception is raised once and does not surface again in a later
  // call.
  if (pending_ != nullptr) std::rethrow_exception(std::exchange(pending_, nullptr));
}

// Sorts a failed call into an orderly end (0, no error) or a failure (0, error set). Example: a
// receive time-out makes the raw read record ETIMEDOUT, BioTransfer gives -1, OpenSSL reports
// SSL_ERROR_SYSCALL, and the recorded code is left untouched for the caller.
Integer TDalVioTcpSSL::SessionFailure(TDirection direction, int result) {
  const int error = Api().SSL_get_error(session_, result);
  if (error == SSL_ERROR_ZERO_RETURN) {
    ClearLastError(direction);
    return 0;
  }
  // A failure of the socket itself left the transport's text and code (a time-out included).
  if (error == SSL_ERROR_SYSCALL && LastErrorCode(direction) != 0) return 0;
  // No code was recorded, so the stream simply ended without a close-notify; it is treated as an
  // orderly end.
  if (error == SSL_ERROR_SYSCALL && result == 0) {
    ClearLastError(direction);
    return 0;
  }
  // What remains is a fault of the TLS protocol with no errno of its own; EPROTO stands for it, so
  // that callers still see a code other than 0.
  const String reason = OpenSSLReason("TLS session failure");
  SetLastError(
      direction,
      Format(direction == dirRead ? SErrorOnDataReading : SErrorOnDataWriting, {reason, EPROTO, EPROTO}),
      EPROTO);
  return 0;
}

template <class Call>
Integer TDalVioTcpSSL::SessionCall(TDirection direction, Integer count, Call call) {
  // OpenSSL could answer 0 for an empty transfer, which would be taken for a failure below.
  if (count <= 0) return 0;
  const TSSLApi& api = Api();
  const int again = direction == dirRead ? SSL_ERROR_WANT_READ : SSL_ERROR_WANT_WRITE;
  for (int attempt = 0; attempt < kSSLAttempts; ++attempt) {
    // SSL_get_error consults the thread's error queue, so an entry left by an earlier call, even
    // for another session, would be blamed on this one.
    api.ERR_clear_error();
    const int n = call();
    RaisePending();
    if (n > 0) return n;
    // Only a wish to go on in the call's own direction is repeated, up to kSSLAttempts calls in
    // all; then EAGAIN is recorded and 0 returned.
    if (api.SSL_get_error(session_, n) != again) return SessionFailure(direction, n);
  }
  SetLastError(direction,
               Format(direction == dirRead ? SErrorOnDataReading : SErrorOnDataWriting,
                      {SSSLAskedToTryAgain, EAGAIN, EAGAIN}),
               EAGAIN);
  return 0;
}

Integer TDalVioTcpSSL::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (!secure_) return TDalVioTcp::ReadNoWait(buffer, offset, count);
  return SessionCall(dirRead, count, [&] { return Api().SSL_read(session_, buffer + offset, count); });
}

Integer TDalVioTcpSSL::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (!secure_) return TDalVioTcp::WriteNoWait(buffer, offset, count);
  return SessionCall(dirWrite, count, [&] { return Api().SSL_write(session_, buffer + offset, count); });
}

bool TDalVioTcpSSL::WaitForData(Integer timeoutMs) {
  // Bytes OpenSSL has taken already (decrypted or read ahead) are not on the socket any more.
  if (secure_ && Api().SSL_has_pending(session_) == 1) return true;
  return TDalVioTcp::WaitForData(timeoutMs);
}

Integer TDalVioTcpSSL::GetAvailable() {
  if (secure_) {
    // Counts decrypted bytes only. With none, the socket's count is given, which is of encrypted
    // bytes and so is no exact measure of what a read will return.
    const int pending = Api().SSL_pending(session_);
    if (pending > 0) return pending;
  }
  return TDalVioTcp::GetAvailable();
}

// Hands out a new reference, which the caller returns through FreeCertificate. Null when the peer
// presented no certificate.
x509_st* TDalVioTcpSSL::GetPeerCertificate() {
  if (session_ == nullptr) AssertFailed("SSL_get_peer_certificate failure");
  return Api().SSL_get1_peer_certificate(session_);
}

void TDalVioTcpSSL::FreeCertificate(x509_st* certificate) {
  if (certificate != nullptr) Api().X509_free(certificate);
}

namespace {

// Releases the reference on every way out of the scope, the throwing ones included; a null
// certificate is accepted.
struct TCertificateRef {
  X509* certificate;
  ~TCertificateRef() { TDalVioTcpSSL::FreeCertificate(certificate); }
};

}  // namespace

String TDalVioTcpSSL::PeerSignatureDigest() {
  const TCertificateRef ref{GetPeerCertificate()};
  if (ref.certificate == nullptr) throw Exception(SSSLNoPeerCertificate);
  const TSSLApi& api = Api();
  int digest = NID_undef;
  // Splits the signature algorithm into its digest and key parts: sha256WithRSAEncryption yields
  // the digest SHA256. Algorithms without a separate digest, such as Ed25519, give NID_undef and
  // are refused.
  if (api.OBJ_find_sigid_algs(api.X509_get_signature_nid(ref.certificate), &digest, nullptr) != 1 ||
      digest == NID_undef)
    throw Exception(SSSLCannotHashCertificate);
  const char* name = api.OBJ_nid2sn(digest);
  if (name == nullptr) throw Exception(SSSLCannotHashCertificate);
  return name;
}

// Hashes the whole encoded certificate. The name may come from PeerSignatureDigest; with "SHA256"
// the result has 32 bytes.
TBytes TDalVioTcpSSL::PeerCertificateDigest(const String& digestName) {
  const TCertificateRef ref{GetPeerCertificate()};
  if (ref.certificate == nullptr) throw Exception(SSSLNoPeerCertificate);
  const TSSLApi& api = Api();
  const EVP_MD* digest = api.EVP_get_digestbyname(digestName.c_str());
  // Room for the longest digest: a SHA-384 or SHA-512 hash does not fit the 36 bytes of MD5
  // and SHA-1 forms.
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (digest == nullptr || api.X509_digest(ref.certificate, digest, hash, &length) != 1)
    throw Exception(SSSLCannotHashCertificate);
  return TBytes(hash, hash + length);
}

}  // namespace halvoy
