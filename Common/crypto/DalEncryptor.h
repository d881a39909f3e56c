// The field-value encryptor: encrypts chosen field values before they are written and decrypts
// them as rows arrive, in the stored form that databases already hold (tag, vector, enciphered
// length, value and padding, optional digest).
#pragma once

#include "Common/crypto/DalCipher.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"

namespace halvoy {

class Variant;
class THashAlgorithm;
class TBlob;

enum TDalEncDataHeader : Byte { ehTagAndHash = 0, ehTag = 1, ehNone = 2 };
enum TDalEncryptionAlgorithm : Byte {
  eaTripleDES = 0,
  eaBlowfish = 1,
  eaAES128 = 2,
  eaAES192 = 3,
  eaAES256 = 4,
  eaCast128 = 5,
  eaRC4 = 6
};
enum TDalHashAlgorithm : Byte { haSHA1 = 0, haMD5 = 1 };
enum TDalInvalidHashAction : Byte { ihFail = 0, ihSkipData = 1, ihIgnoreError = 2 };

// A recognised value that cannot be decrypted, and a digest that does not match.
HALVOY_EXCEPTION(EInvalidEncData, Exception)
HALVOY_EXCEPTION(EInvalidHash, Exception)

// DecryptValue's status.
inline constexpr Integer kDecrypted = 0;
inline constexpr Integer kNotEncrypted = 1;
inline constexpr Integer kDataSkipped = 2;

// The 16 bytes every stored value with a header begins with.
inline constexpr Byte kEncDataTag[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                                         0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
inline constexpr Cardinal kEncDataMarker = 0xBAADF00Du;
// Tag and vector before the enciphered part.
inline constexpr Integer kEncHeaderSize = 24;

// Build with Create<TDalEncryptor>(owner). One thread at a time: the cipher keeps its state
// between values.
class TDalEncryptor : public TComponent {
  HALVOY_CLASS(TDalEncryptor, TComponent)
 public:
  explicit TDalEncryptor(TComponent* owner);
  ~TDalEncryptor() override;

  TDalEncDataHeader DataHeader() const noexcept { return data_header_; }
  void SetDataHeader(TDalEncDataHeader value) noexcept { data_header_ = value; }
  TDalEncryptionAlgorithm EncryptionAlgorithm() const noexcept { return algorithm_; }
  // A change drops the cipher; the next use makes and keys a new one.
  void SetEncryptionAlgorithm(TDalEncryptionAlgorithm value);
  TDalHashAlgorithm HashAlgorithm() const noexcept { return hash_algorithm_; }
  void SetHashAlgorithm(TDalHashAlgorithm value) noexcept { hash_algorithm_ = value; }
  TDalInvalidHashAction InvalidHashAction() const noexcept { return invalid_hash_action_; }
  void SetInvalidHashAction(TDalInvalidHashAction value) noexcept { invalid_hash_action_ = value; }
  const String& Password() const noexcept { return password_; }
  // Derives the key; an empty password is stored and then refused.
  void SetPassword(const String& value);

  // The stored value of count bytes at data.
  TBytes EncryptBuffer(const Byte* data, Integer count);
  // Encrypts length bytes at data into result as the data type wants it (hexadecimal text for
  // the text types); length becomes the result's length.
  void EncryptValue(const void* data, Word dataType, Variant& result, Integer& length);
  // Decrypts in place; value is a TBlob* for dtBlob. length counts bytes for the byte types and
  // characters for the text types (8- and 16-bit text is read up to its terminating zero) and
  // becomes the plain value's byte count. status: kDecrypted, kNotEncrypted (left unchanged) or
  // kDataSkipped (digest mismatch under ihSkipData; length 0).
  void DecryptValue(void* value, Word dataType, Integer& status, Integer& length);

  // The stored password: hexadecimal text of the password's scrambled UTF-16 bytes; empty
  // when no password is set (then nothing is stored).
  String EncryptedPassword() const;
  // Reads the stored form back, and an older form's plain "Password" value.
  void ReadEncryptedPassword(const String& text);
  void ReadPlainPassword(const String& value) { SetPassword(value); }

 protected:
  // Bitwise NOT of every byte; a descendant may store the password another way.
  virtual TBytes ScramblePasswordBytes(const TBytes& bytes) const;
  virtual TBytes UnscramblePasswordBytes(const TBytes& bytes) const;

 private:
  void DeriveKey();
  void PrepareCipher();
  Integer DigestSize() const;
  void DecryptTagged(Byte* data, Word dataType, Integer& status, Integer& length);
  void DecryptTaggedBlob(TBlob& blob, Integer& status, Integer& length);
  bool DigestMatches(const Byte* plain, Integer count, const Byte* stored);
  // ihSkipData gives true (drop the value); ihFail raises.
  bool SkipOnHashMismatch();

  TDalEncDataHeader data_header_ = ehTagAndHash;
  TDalEncryptionAlgorithm algorithm_ = eaBlowfish;
  TDalHashAlgorithm hash_algorithm_ = haSHA1;
  TDalInvalidHashAction invalid_hash_action_ = ihFail;
  String password_;
  TOwned<TSymmetricAlgorithm> cipher_;
  TOwned<THashAlgorithm> sha1_;
  TOwned<THashAlgorithm> md5_;
  THashAlgorithm* hash_ = nullptr;  // one of the two, by HashAlgorithm
  Byte key_material_[36] = {};      // SHA-1 then MD5 of the password's UTF-16 bytes
  Byte work_[32] = {};
};

using TEncryptProc = TMethod<void(const void*, Word, Variant&, Integer&)>;
using TDecryptProc = TMethod<void(void*, Word, Integer&, Integer&)>;

// The encryptor's operations as the method references a record set binds to its fields.
struct TDalEncryptorUtils {
  static TEncryptProc GetEncryptProc(TDalEncryptor* encryptor);
  static TDecryptProc GetDecryptProc(TDalEncryptor* encryptor);
};

}  // namespace halvoy
