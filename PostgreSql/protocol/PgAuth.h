// The client's answers to the server's authentication requests: the MD5 and crypt(3) password
// forms, and SCRAM-SHA-256 with HMAC-SHA-256 and PBKDF2 over the library's SHA-256.
#pragma once

#include <functional>

#include "platform/rtl/Object.h"

namespace halvoy {

// "md5" + md5hex(md5hex(password + user) + salt), lower-case hexadecimal.
String MakeMD5Password(const String& user, const String& password, const Byte salt[4]);

// The traditional DES-based crypt(3): the two salt characters and 11 characters of the result.
class TUnixCrypt {
 public:
  static String Crypt(const String& salt, const String& password);
};

TBytes HashSHA256(const TBytes& data);
TBytes HmacSHA256(const TBytes& key, const TBytes& message);
// PBKDF2 with HMAC-SHA-256 (SCRAM's Hi): n bytes.
TBytes DeriveSaltedPassword(const TBytes& password, const TBytes& salt, Integer n, Integer iterations);

// The digest that hashes the server certificate for tls-server-end-point: the certificate's own
// signature digest, except that MD5 and SHA-1 become SHA-256.
String ChannelBindingDigestName(const String& signatureDigest);

// One SCRAM-SHA-256 exchange on the client side, without the wire: the protocol sends what this
// builds and hands back what the server answered. Failures raise a plain Exception, so that a
// connection that may retry with TLS can tell them from the server's errors.
class TPgScram {
 public:
  using TNonceSource = std::function<String()>;

  // 24 upper-case hexadecimal characters from the system's random source.
  static String NewNonce();

  // user is sent in the bare message (the server takes the start-up user when it is empty).
  TPgScram(String user, String password, const TNonceSource& nonce = NewNonce);
  // With channel binding to the server certificate's hash (any digest size).
  TPgScram(String user, String password, TBytes certificateHash, const TNonceSource& nonce = NewNonce);
  TPgScram(const TPgScram&) = delete;
  TPgScram& operator=(const TPgScram&) = delete;
  // The password and the salted password (enough to log in) are zeroed.
  ~TPgScram();

  String Mechanism() const { return binding_ ? "SCRAM-SHA-256-PLUS" : "SCRAM-SHA-256"; }
  // "n,," without channel binding, "p=tls-server-end-point,," with it.
  String Gs2Header() const { return binding_ ? "p=tls-server-end-point,," : "n,,"; }
  // The c attribute: the header and the certificate hash, base64.
  String ChannelBinding() const;
  const String& ClientFirstBare() const noexcept { return client_first_bare_; }
  // Checks server-first-message and answers with client-final-message.
  String ClientFinal(const String& serverFirst);
  // Raises "Authentication failed" unless the server's signature is the expected one.
  void VerifyServerFinal(const String& serverFinal) const;

 private:
  String password_;
  bool binding_ = false;
  TBytes certificate_hash_;
  String nonce_;
  String client_first_bare_;
  TBytes salted_password_;
  String auth_message_;
};

}  // namespace halvoy
