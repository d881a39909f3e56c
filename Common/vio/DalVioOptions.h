// Option objects a connection hands to its transport: proxy, HTTP tunnel, TLS and SSH.
#pragma once

#include "platform/rtl/Persistent.h"

namespace halvoy {

// A forward declaration is enough because ReadLegacyProperty takes its value by reference; code
// that calls it with a Variant needs the full header.
class Variant;

// These are choices, not wire values: the SOCKS handshakes send version bytes 4 and 5 from
// constants of their own, so 1 and 2 here must not be written to a request.
enum TDalSocksVersion { svNoSocks = 0, svSocks4 = 1, svSocks5 = 2 };

// The settings the proxy handshakes of the TCP transport read. An empty Username means no
// credentials: SOCKS5 then offers only the method without authentication, and HTTP CONNECT sends
// no Proxy-Authorization line. SOCKS4 sends the user name but has no place for the password. The
// setters check nothing; SOCKS5 refuses a user name of more than 255 UTF-8 bytes during the
// handshake.
class TProxyOptions : public TPersistent {
  HALVOY_CLASS(TProxyOptions, TPersistent)
 public:
  const String& Hostname() const noexcept { return hostname_; }
  void SetHostname(const String& v) { hostname_ = v; }
  Integer Port() const noexcept { return port_; }
  void SetPort(Integer v) noexcept { port_ = v; }
  const String& Username() const noexcept { return username_; }
  void SetUsername(const String& v) { username_ = v; }
  const String& Password() const noexcept { return password_; }
  void SetPassword(const String& v) { password_ = v; }
  TDalSocksVersion SocksVersion() const noexcept { return socks_version_; }
  void SetSocksVersion(TDalSocksVersion v) noexcept { socks_version_ = v; }
  bool ResolveDNS() const noexcept { return resolve_dns_; }
  void SetResolveDNS(bool v) noexcept { resolve_dns_ = v; }

  // ResolveDNS is not compared.
  bool Equals(const TProxyOptions* other) const;

 protected:
  // Copies from this object into dest, ResolveDNS included although Equals passes over it. Accepts
  // only a dest whose class name is exactly TProxyOptions.
  void AssignTo(TPersistent* dest) const override;

 private:
  String hostname_;
  Integer port_ = 0;
  String username_;
  String password_;
  TDalSocksVersion socks_version_ = svNoSocks;
  // Matters to SOCKS5 with a host that is not a dotted IPv4 address: true resolves the name on
  // this side and sends an address, false sends the name for the proxy to resolve. SOCKS4 resolves
  // here whatever this says, and HTTP CONNECT passes the host on as text.
  bool resolve_dns_ = true;
};

// The tunnel's address and credentials, with a link to proxy options that live elsewhere. Copying
// an object copies the proxy's settings only when both sides have a proxy attached; it does not
// attach one.
class THttpOptions : public TPersistent {
  HALVOY_CLASS(THttpOptions, TPersistent)
 public:
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool v) noexcept { enabled_ = v; }
  const String& Url() const noexcept { return url_; }
  void SetUrl(const String& v) { url_ = v; }
  const String& Username() const noexcept { return username_; }
  void SetUsername(const String& v) { username_ = v; }
  const String& Password() const noexcept { return password_; }
  void SetPassword(const String& v) { password_ = v; }
  bool TrustServerCertificate() const noexcept { return trust_server_certificate_; }
  void SetTrustServerCertificate(bool v) noexcept { trust_server_certificate_ = v; }

  // Attached, not owned.
  TProxyOptions* ProxyOptions() const noexcept { return proxy_options_; }
  // Replaces the link without freeing the former object. Null detaches it, after which legacy
  // proxy values are recognised but dropped.
  void SetProxyOptions(TProxyOptions* v) noexcept { proxy_options_ = v; }

  // Compares Url, Username, Password and TrustServerCertificate.
  bool Equals(const THttpOptions* other) const;

  // Older stored forms kept the proxy inside the HTTP options: a value read under
  // "HttpOptions.ProxyOptions.Hostname", ".Port", ".Username" or ".Password" goes into the
  // attached proxy options (dropped when none is attached). False for any other name.
  bool ReadLegacyProperty(const String& name, const Variant& value);

 protected:
  // Accepts a dest of this class or of a descendant, and fills only the fields declared here.
  void AssignTo(TPersistent* dest) const override;

 private:
  // Copied by AssignTo but not compared by Equals.
  bool enabled_ = false;
  String url_;
  String username_;
  String password_;
  bool trust_server_certificate_ = false;
  // Must be detached or replaced before the proxy object is freed, because AssignTo and
  // ReadLegacyProperty follow the pointer whenever it is not null.
  TProxyOptions* proxy_options_ = nullptr;
};

// TLS settings, including some that the TLS code sets for itself. Those take part in copying and
// comparing like the rest, so two objects with the same user settings can still be unequal.
class TSSLOptions : public TPersistent {
  HALVOY_CLASS(TSSLOptions, TPersistent)
 public:
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool v) noexcept { enabled_ = v; }
  const String& CA() const noexcept { return ca_; }
  void SetCA(const String& v) { ca_ = v; }
  const String& Cert() const noexcept { return cert_; }
  void SetCert(const String& v) { cert_ = v; }
  const String& Key() const noexcept { return key_; }
  void SetKey(const String& v) { key_ = v; }
  const String& Cipher() const noexcept { return cipher_; }
  void SetCipher(const String& v) { cipher_ = v; }
  bool IgnoreServerCertificateValidity() const noexcept { return ignore_validity_; }
  void SetIgnoreServerCertificateValidity(bool v) noexcept { ignore_validity_ = v; }
  bool IgnoreServerCertificateConstraints() const noexcept { return ignore_constraints_; }
  void SetIgnoreServerCertificateConstraints(bool v) noexcept { ignore_constraints_ = v; }
  bool IgnoreServerCertificateInsecurity() const noexcept { return ignore_insecurity_; }
  void SetIgnoreServerCertificateInsecurity(bool v) noexcept { ignore_insecurity_ = v; }
  bool TrustServerCertificate() const noexcept { return trust_server_certificate_; }
  void SetTrustServerCertificate(bool v) noexcept { trust_server_certificate_ = v; }

  // Not published; set by the TLS code.
  bool ExtraFlag() const noexcept { return extra_flag_; }
  void SetExtraFlag(bool v) noexcept { extra_flag_ = v; }
  // The server certificate must be verified whatever TrustServerCertificate says.
  bool ForceVerification() const noexcept { return force_verification_; }
  void SetForceVerification(bool v) noexcept { force_verification_ = v; }
  const String& ExtraText() const noexcept { return extra_text_; }
  void SetExtraText(const String& v) { extra_text_ = v; }
  // The host name the server certificate must name.
  const String& ExpectedServerName() const noexcept { return expected_server_name_; }
  void SetExpectedServerName(const String& v) { expected_server_name_ = v; }

  // All thirteen fields.
  bool Equals(const TSSLOptions* other) const;

 protected:
  // Assigns the whole object at once, so a new field is copied without a change there, while
  // Equals lists its fields by hand and has to be extended. The dest must be exactly a TSSLOptions
  // by class name.
  void AssignTo(TPersistent* dest) const override;

 private:
  bool enabled_ = false;
  String ca_;
  String cert_;
  String key_;
  String cipher_;
  // The three ignore flags and TrustServerCertificate start as false, so any relaxing of the
  // certificate checks has to be asked for.
  bool ignore_validity_ = false;
  bool ignore_constraints_ = false;
  bool ignore_insecurity_ = false;
  bool trust_server_certificate_ = false;
  bool extra_flag_ = false;
  // Kept apart from trust_server_certificate_ instead of clearing it, so the user's own choice
  // survives and is still copied and compared.
  bool force_verification_ = false;
  String extra_text_;
  String expected_server_name_;
};

// SSH tunnel settings: the server's address, the login and the keys. There is no Equals here, so
// code that must notice a change has to compare the fields itself.
class TSSHOptions : public TPersistent {
  HALVOY_CLASS(TSSHOptions, TPersistent)
 public:
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool v) noexcept { enabled_ = v; }
  const String& Hostname() const noexcept { return hostname_; }
  void SetHostname(const String& v) { hostname_ = v; }
  Integer Port() const noexcept { return port_; }
  void SetPort(Integer v) noexcept { port_ = v; }
  const String& Username() const noexcept { return username_; }
  void SetUsername(const String& v) { username_ = v; }
  const String& Password() const noexcept { return password_; }
  void SetPassword(const String& v) { password_ = v; }
  const String& ClientKey() const noexcept { return client_key_; }
  void SetClientKey(const String& v) { client_key_ = v; }
  const String& ClientKeyPassword() const noexcept { return client_key_password_; }
  void SetClientKeyPassword(const String& v) { client_key_password_ = v; }
  const String& ServerKey() const noexcept { return server_key_; }
  void SetServerKey(const String& v) { server_key_ = v; }
  const String& Path() const noexcept { return path_; }
  void SetPath(const String& v) { path_ = v; }

 protected:
  // Copies the whole object, both passwords included, into a dest whose class name is exactly
  // TSSHOptions.
  void AssignTo(TPersistent* dest) const override;

 private:
  bool enabled_ = false;
  String hostname_;
  // Stays 0 until set; the setter neither checks the range nor puts in a default.
  Integer port_ = 0;
  String username_;
  String password_;
  String client_key_;
  String client_key_password_;
  String server_key_;
  String path_;
};

}  // namespace halvoy
