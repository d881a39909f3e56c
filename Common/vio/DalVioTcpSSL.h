// The TLS transport: a TCP transport that, once the peer has agreed to TLS, runs an OpenSSL client
// handshake on its socket and from then on reads and writes through the TLS session. OpenSSL is
// loaded at run time (libssl.so.3 and libcrypto.so.3, else the 1.1 libraries) and kept to the end
// of the process.
#pragma once

#include <exception>

#include "Common/vio/DalVioTcp.h"

struct ssl_ctx_st;
struct ssl_st;
struct x509_st;

namespace halvoy {

// How the server's certificate is checked: not at all, against the certificate authorities, or
// against them and the host name.
enum TSSLVerifyMode { svNone, svCA, svFull };

class TDalVioTcpSSL : public TDalVioTcp {
  HALVOY_CLASS(TDalVioTcpSSL, TDalVioTcp)
 public:
  // Loads OpenSSL when it is not loaded yet (raises when it cannot be). An empty proxy leaves
  // the connection direct.
  TDalVioTcpSSL(String hostname, Integer port, TIPVersion ipVersion, String cipherList, String caPath,
                String caFile, String certFile, String keyFile, const TProxyOptions* proxyOptions = nullptr);
  ~TDalVioTcpSSL() override;

  // The check the handshake makes; the name the certificate must carry (empty: the host).
  void SetVerification(TSSLVerifyMode mode, const String& serverName = String());
  TSSLVerifyMode Verification() const noexcept { return verify_mode_; }

  // A new connection starts plain: the session of an earlier one is dropped.
  bool TryConnect() override;
  // The TLS handshake on the open socket; only true is supported. A failed handshake frees the
  // session and raises with OpenSSL's codes.
  void SetSecure(bool on);
  bool Secure() const noexcept { return secure_; }

  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  bool WaitForData(Integer timeoutMs) override;
  Integer GetAvailable() override;

  // The server's certificate, a new reference the caller releases with FreeCertificate.
  x509_st* GetPeerCertificate();
  static void FreeCertificate(x509_st* certificate);
  // The short name of the digest of the server certificate's signature ("SHA256", "SHA384").
  String PeerSignatureDigest();
  // The server certificate's hash under the named digest (any digest size).
  TBytes PeerCertificateDigest(const String& digestName);

 private:
  friend struct TSSLBio;
  void InitContext();
  void FreeSession();
  // One raw call of the TCP transport for the TLS session: bytes, 0 for the peer's orderly end,
  // -1 for a failure (its text stays as the transport's last error). Never lets an exception
  // into OpenSSL: it is kept and raised once OpenSSL returns.
  int BioTransfer(bool write, char* data, int length) noexcept;
  void RaisePending();
  // SSL_read or SSL_write, tried again while OpenSSL asks for it (at most ten times).
  template <class Call>
  Integer SessionCall(TDirection direction, Integer count, Call call);
  // After a failed SSL_read or SSL_write: 0, with the direction's last error set.
  Integer SessionFailure(TDirection direction, int result);

  bool secure_ = false;
  String key_file_;
  String cert_file_;
  String ca_file_;
  String ca_path_;
  String cipher_list_;
  TSSLVerifyMode verify_mode_ = svNone;
  String server_name_;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* session_ = nullptr;
  std::exception_ptr pending_;
};

// Loads OpenSSL unless it is loaded; raises with the loader's text when silent is false.
bool InitSSLLibraries(bool silent);
bool IsSSLLoaded();

}  // namespace halvoy
