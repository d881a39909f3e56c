/*
 * Encrypts single values and decrypts them in place, with a key derived from a password. Both
 * directions start in PrepareCipher, which picks the hash and makes or keys the cipher when
 * needed. With a header, a stored value is a 16-byte tag, an 8-byte vector, then enciphered
 * marker, length, value and padding, then a digest of the plain value in ehTagAndHash mode.
 * Decryption recognises its own values by the tag and leaves others alone; without a header every
 * value is taken as encrypted. The header mode and hash are not recorded in the value, so both
 * sides must use the same settings.
 */
#include "Common/crypto/DalEncryptor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/MemUtils.h"
#include "Common/crypto/DalHash.h"
#include "Common/crypto/DalRandom.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EInvalidEncData, Exception)
HALVOY_CLASS_IMPL(EInvalidHash, Exception)
HALVOY_CLASS_IMPL(TDalEncryptor, TComponent)

namespace {

// memcpy allows p to be at any alignment. The bytes keep the machine's own order, so the stored
// form relies on a little-endian machine.
Cardinal LoadLE32(const Byte* p) noexcept {
  Cardinal v;
  std::memcpy(&v, p, 4);
  return v;
}

void StoreLE32(Byte* p, Cardinal v) noexcept { std::memcpy(p, &v, 4); }

[[noreturn]] void RaiseCantEncrypt(Word dataType) {
  throw Exception(SDataTypeCantBeEncrypted, {IntToStr(static_cast<Integer>(dataType))});
}

[[noreturn]] void RaiseInvalidSize() { throw Exception(SInvalidEncDataSize); }

// Low byte first on any machine: 'A' gives 41 00. Both the key and the stored password are built
// from these bytes, so a change here would make existing values unreadable.
TBytes Utf16LeBytes(const String& text) {
  const WideString wide = AnsiToWide(text);
  TBytes bytes(wide.size() * 2);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = static_cast<Byte>(wide[i]);
    bytes[2 * i + 1] = static_cast<Byte>(wide[i] >> 8);
  }
  return bytes;
}

// A blob's content as one run of bytes over its pieces: reads and writes by position.
class TPieceRun {
 public:
  // Empty pieces are left out, so span offsets strictly increase, as the search in Walk needs.
  // Pieces of 10, 0 and 6 bytes give spans at 0 and 10 and a size of 16. The spans point into the
  // blob's own memory, so a run must not be used once the blob's pieces change.
  explicit TPieceRun(const TBlob& blob) {
    Integer offset = 0;
    for (PPieceHeader p = blob.GetFirstPiece(); p != nullptr; p = p->Next) {
      if (p->Used <= 0) continue;
      spans_.push_back({TDalBlobData::PieceData(p), offset, p->Used});
      offset += p->Used;
    }
    size_ = offset;
  }

  Integer Size() const noexcept { return size_; }

  void Read(Integer position, Byte* dest, Integer count) const { Walk(position, count, dest, nullptr); }
  void Write(Integer position, const Byte* source, Integer count) { Walk(position, count, nullptr, source); }

  // Calls feed(bytes, count) for each piece's share of [0, count).
  template <class F>
  void ForEach(Integer count, F&& feed) const {
    // With pieces of 10 and 6 bytes and a count of 12, feed gets 10 bytes, then 2.
    for (const TSpan& s : spans_) {
      if (s.offset >= count) break;
      feed(s.data, std::min(s.used, count - s.offset));
    }
  }

 private:
  struct TSpan {
    Byte* data;
    Integer offset;
    Integer used;
  };

  // Copies out when dest is set, otherwise in from source. A range that reaches past the last
  // piece is cut there without an error, so callers check sizes first.
  void Walk(Integer position, Integer count, Byte* dest, const Byte* source) const {
    // Finds the first span that starts after position, then steps back to the one before it. With
    // spans at 0 and 10, position 12 lands in the second with a skip of 2; later spans start with
    // a skip of 0.
    auto it = std::upper_bound(spans_.begin(), spans_.end(), position,
                               [](Integer pos, const TSpan& s) { return pos < s.offset; });
    if (it != spans_.begin()) --it;
    for (; count > 0 && it != spans_.end(); ++it) {
      const Integer skip = position - it->offset;
      const Integer take = std::min(count, it->used - skip);
      if (take <= 0) continue;
      if (dest != nullptr) {
        std::memcpy(dest, it->data + skip, static_cast<std::size_t>(take));
        dest += take;
      } else {
        std::memcpy(it->data + skip, source, static_cast<std::size_t>(take));
        source += take;
      }
      position += take;
      count -= take;
    }
  }

  std::vector<TSpan> spans_;
  Integer size_ = 0;
};

// Bytes gathered from a blob and written back per chunk; whole blocks of every cipher.
constexpr Integer kBlobChunk = 4096;

}  // namespace

// hash_ only borrows one of the two owned hashes. It starts on SHA-1 to agree with the default
// hash algorithm, and is set after sha1_ because members are initialised in declaration order.
TDalEncryptor::TDalEncryptor(TComponent* owner)
    : TComponent(owner), sha1_(Create<THash_SHA1>()), md5_(Create<THash_MD5>()), hash_(sha1_.get()) {}

// explicit_bzero is used because a plain memset just before the object goes away may be optimised
// out.
TDalEncryptor::~TDalEncryptor() { explicit_bzero(key_material_, sizeof key_material_); }

void TDalEncryptor::SetEncryptionAlgorithm(TDalEncryptionAlgorithm value) {
  if (value == algorithm_) return;
  algorithm_ = value;
  cipher_.reset();
}

void TDalEncryptor::SetPassword(const String& value) {
  if (value == password_) return;
  password_ = value;
  DeriveKey();
  // PrepareCipher keys only a cipher that is not yet initialised, so the old one must go or it
  // would keep the former key. With an empty password PrepareCipher then raises, after the empty
  // value has been stored.
  cipher_.reset();
  PrepareCipher();
}

// Fills 36 bytes: SHA-1 in 0 to 19, MD5 in 20 to 35. A 16-byte key therefore uses SHA-1 bytes
// alone, a 24-byte key adds 4 bytes of MD5 and a 32-byte key adds 12.
void TDalEncryptor::DeriveKey() {
  if (password_.empty()) return;
  sha1_->Initialize();
  md5_->Initialize();
  const TBytes bytes = Utf16LeBytes(password_);
  const TBytes sha1 = sha1_->ComputeHash(bytes);
  const TBytes md5 = md5_->ComputeHash(bytes);
  std::memcpy(key_material_, sha1.data(), 20);
  std::memcpy(key_material_ + 20, md5.data(), 16);
}

void TDalEncryptor::PrepareCipher() {
  // Chosen again on every call, since SetHashAlgorithm only stores the setting. DigestSize and the
  // digest code read hash_, so they must run after this.
  hash_ = hash_algorithm_ == haSHA1 ? sha1_.get() : md5_.get();
  if (!cipher_) {
    switch (algorithm_) {
      case eaTripleDES: cipher_.reset(Create<TCipher_3DES>()); break;
      case eaBlowfish: cipher_.reset(Create<TCipher_Blowfish>()); break;
      case eaAES128:
      case eaAES192:
      case eaAES256: cipher_.reset(Create<TCipher_Rijndael>()); break;
      case eaCast128: cipher_.reset(Create<TCipher_Cast128>()); break;
      case eaRC4: cipher_.reset(Create<TCipher_RC4>()); break;
      // A value no algorithm has (a damaged stored property) is refused, not run without a cipher.
      default: throw Exception(SInvalidProperty);
    }
    cipher_->SetMode(cmCBC);
  }
  // The stream cipher is keyed again for every value, so its key stream restarts.
  if (!cipher_->Initialized() || algorithm_ == eaRC4) {
    if (password_.empty()) throw Exception(SKeyInvalid);
    // Takes the longest key the cipher allows, but at most 32 bytes, which stays within the 36
    // bytes of key material: a 448-bit maximum gives 56 and is cut to 32. The three AES settings
    // share one cipher class, so their key size comes from the setting instead.
    Integer size = std::min<Integer>(cipher_->LegalKeySizes().MaxSize() / 8, 32);
    if (algorithm_ == eaAES128) size = 16;
    if (algorithm_ == eaAES192) size = 24;
    if (algorithm_ == eaAES256) size = 32;
    cipher_->SetKey(key_material_, size);
  }
}

Integer TDalEncryptor::DigestSize() const { return data_header_ == ehTagAndHash ? hash_->HashSize() : 0; }

// Without a header the result has the same size as the input, and an empty value stays empty. With
// a header even an empty value gets tag, vector, length and padding.
TBytes TDalEncryptor::EncryptBuffer(const Byte* data, Integer count) {
  PrepareCipher();
  if (count < 0) count = 0;
  const Integer h = DigestSize();
  if (data_header_ == ehNone) {
    TBytes out(data, data + count);
    if (count == 0) return out;
    // Chaining state left by the previous value is cleared, so each value can be decrypted on its
    // own and in any order.
    cipher_->ClearVectors();
    cipher_->EncryptBuffer(out.data(), out.data(), count);
    return out;
  }
  const Integer b = cipher_->BufSize();
  // Rounds marker, length, value and digest up to whole blocks, always adding at least one byte.
  // For 5 bytes with SHA-1 and 8-byte blocks: 5 + 20 + 8 = 33, so e is 40 and the stored value is
  // 64 bytes.
  const Integer e = b * ((count + h + 8) / b + 1);
  TBytes out(static_cast<std::size_t>(kEncHeaderSize + e));
  Byte* p = out.data();
  std::memcpy(p, kEncDataTag, sizeof kEncDataTag);
  // A fresh random vector for each value makes equal plain values give different stored ones. It
  // is stored unenciphered because decryption needs it before the first block.
  ScRandom().GetBytes(p + 16, 8);
  cipher_->SetIVRange(p, 16, 8);
  StoreLE32(p + 24, kEncDataMarker);
  StoreLE32(p + 28, static_cast<Cardinal>(count));
  if (count > 0) std::memcpy(p + 32, data, static_cast<std::size_t>(count));
  // Random padding of 1 to b bytes; in the example above, 40 - 5 - 20 - 8 = 7.
  ScRandom().GetBytes(p + 32 + count, e - count - h - 8);
  if (h > 0) {
    const TBytes digest = hash_->ComputeHashRange(data, 0, count);
    std::memcpy(p + kEncHeaderSize + e - h, digest.data(), static_cast<std::size_t>(h));
  }
  // The digest at the end is left out of the enciphering, so the enciphered length e - h need not
  // be a whole number of blocks: 20 bytes in the example.
  cipher_->EncryptBuffer(p + kEncHeaderSize, p + kEncHeaderSize, e - h);
  return out;
}

// The type is checked before anything is encrypted, so a refused one leaves result and length
// untouched. The second switch relies on that check: its default can only be dtWideMemo, so a type
// added to the first list needs a case in the second.
void TDalEncryptor::EncryptValue(const void* data, Word dataType, Variant& result, Integer& length) {
  switch (dataType) {
    case dtAnsiText:
    case dtWideText:
    case dtFixedBytes:
    case dtMemo:
    case dtWideMemo: break;
    default: RaiseCantEncrypt(dataType);
  }
  const TBytes sealed = EncryptBuffer(static_cast<const Byte*>(data), length);
  const Integer n = static_cast<Integer>(sealed.size());
  switch (dataType) {
    case dtAnsiText: {
      String text(static_cast<std::size_t>(2 * n), '\0');
      BinToHexA(sealed.data(), text.data(), n);
      result = Variant(std::move(text));
      length = 2 * n;
      break;
    }
    case dtWideText: {
      WideString text(static_cast<std::size_t>(2 * n), u'\0');
      BinToHexW(sealed.data(), text.data(), n);
      result = Variant(std::move(text));
      length = 2 * n;
      break;
    }
    case dtFixedBytes:
      result = BytesToVarArray(sealed.data(), sealed.size());
      length = n;
      break;
    case dtMemo: {
      std::vector<char> text(static_cast<std::size_t>(2 * n));
      BinToHexA(sealed.data(), text.data(), n);
      result = BytesToVarArray(reinterpret_cast<const Byte*>(text.data()), text.size());
      length = 2 * n;
      break;
    }
    default: {  // dtWideMemo
      std::vector<WideChar> text(static_cast<std::size_t>(2 * n));
      BinToHexW(sealed.data(), text.data(), n);
      result = BytesToVarArray(reinterpret_cast<const Byte*>(text.data()), 2 * text.size());
      // Counted in bytes, two per hexadecimal digit and two per 16-bit character, whereas
      // dtWideText above reports characters. A 64-byte stored value gives 256 here and 128 there.
      length = 4 * n;
      break;
    }
  }
}

bool TDalEncryptor::DigestMatches(const Byte* plain, Integer count, const Byte* stored) {
  const TBytes digest = hash_->ComputeHashRange(plain, 0, count);
  return std::memcmp(digest.data(), stored, digest.size()) == 0;
}

// To be called only after a mismatch, since under ihFail it raises whatever the digest.
// ihIgnoreError gives false, which keeps the decrypted value.
bool TDalEncryptor::SkipOnHashMismatch() {
  if (invalid_hash_action_ == ihFail) throw EInvalidHash(SInvalidHash);
  return invalid_hash_action_ == ihSkipData;
}

void TDalEncryptor::DecryptValue(void* value, Word dataType, Integer& status, Integer& length) {
  PrepareCipher();
  // Set first so that the early returns below, for values that are too short or lack the tag,
  // report them as not encrypted. PrepareCipher has already run, so an empty password raises even
  // for such values.
  status = kNotEncrypted;
  const bool wide = dataType == dtWideText || dataType == dtWideMemo;
  const bool text = wide || dataType == dtAnsiText || dataType == dtMemo;
  // Text is read up to its terminator, never past the length the caller gave.
  if (dataType == dtAnsiText) {
    const char* s = static_cast<const char*>(value);
    // A length of zero or less means the caller gives no bound, and the terminator alone ends the
    // text.
    length = static_cast<Integer>(length > 0 ? strnlen(s, static_cast<std::size_t>(length)) : std::strlen(s));
  } else if (dataType == dtWideText) {
    const WideChar* s = static_cast<const WideChar*>(value);
    Integer n = 0;
    while ((length <= 0 || n < length) && s[n] != 0) ++n;
    length = n;
  }

  // There is no tag to test in this mode, so whatever arrives is decrypted and reported as
  // decrypted.
  if (data_header_ == ehNone) {
    status = kDecrypted;
    cipher_->ClearVectors();
    if (dataType == dtBlob) {
      auto& blob = *static_cast<TBlob*>(value);
      TPieceRun run(blob);
      Byte chunk[kBlobChunk];
      // The chaining state carries over from one chunk to the next, so chunks must be taken in
      // order and the vectors cleared only once, before the loop. 10000 bytes go as 4096, 4096 and
      // 1808.
      for (Integer at = 0; at < run.Size(); at += kBlobChunk) {
        const Integer take = std::min(kBlobChunk, run.Size() - at);
        run.Read(at, chunk, take);
        cipher_->DecryptBuffer(chunk, chunk, take);
        run.Write(at, chunk, take);
      }
      length = run.Size();
      return;
    }
    Byte* bytes = static_cast<Byte*>(value);
    if (text)
      length = wide ? HexToBinW(static_cast<const WideChar*>(value), bytes, length / 2)
                    : HexToBinA(static_cast<const char*>(value), bytes, length / 2);
    cipher_->DecryptBuffer(bytes, bytes, length);
    return;
  }

  Byte tag[16];
  switch (dataType) {
    case dtAnsiText:
    case dtMemo:
    case dtWideText:
    case dtWideMemo: {
      // The 16 tag bytes take 32 hexadecimal digits, so shorter text cannot be an encrypted value.
      if (length < 32) return;
      const Integer got = wide ? HexToBinW(static_cast<const WideChar*>(value), tag, 16)
                               : HexToBinA(static_cast<const char*>(value), tag, 16);
      // The tag is decoded into a local buffer first, so text that is not encrypted stays as it
      // was. Only after a match is the value converted over itself, each byte taking the place of
      // two digits.
      if (got != 16 || std::memcmp(tag, kEncDataTag, 16) != 0) return;
      Byte* bytes = static_cast<Byte*>(value);
      length = wide ? HexToBinW(static_cast<const WideChar*>(value), bytes, length / 2)
                    : HexToBinA(static_cast<const char*>(value), bytes, length / 2);
      DecryptTagged(bytes, dataType, status, length);
      return;
    }
    case dtFixedBytes:
      if (length < 16 || std::memcmp(value, kEncDataTag, 16) != 0) return;
      DecryptTagged(static_cast<Byte*>(value), dataType, status, length);
      return;
    case dtBlob: {
      auto& blob = *static_cast<TBlob*>(value);
      const TPieceRun run(blob);
      length = run.Size();
      if (length < 16) return;
      run.Read(0, tag, 16);
      if (std::memcmp(tag, kEncDataTag, 16) != 0) return;
      DecryptTaggedBlob(blob, status, length);
      return;
    }
    default: RaiseCantEncrypt(dataType);
  }
}

// data holds length bytes that begin with the tag.
void TDalEncryptor::DecryptTagged(Byte* data, Word dataType, Integer& status, Integer& length) {
  const Integer h = DigestSize();
  const Integer b = cipher_->BufSize();
  // 24 bytes of tag and vector plus 8 of marker and length, then the digest: the least a tagged
  // value can have.
  if (length < 32 + h) RaiseInvalidSize();
  Integer l = length - kEncHeaderSize;
  cipher_->SetIVRange(data, 16, 8);
  if (dataType == dtFixedBytes) {
    // The server may pad a fixed-length column with zero bytes.
    while (l > b && data[kEncHeaderSize + l - 1] == 0) --l;
    // Trimming may also have removed zeros that belong to the value, so the length is rounded up
    // to a whole block. With 8-byte blocks, 40 bytes whose last is zero trim to 39 and come back
    // to 40.
    l = (l + b - 1) / b * b;
    // Rounded up past what is there: the value was cut short, and reading on would leave it.
    if (kEncHeaderSize + l > length) RaiseInvalidSize();
  }
  if (l % b != 0) RaiseInvalidSize();
  l -= h;
  // Can happen only after the trimming above; for other types the first size check already leaves
  // at least 8 bytes.
  if (l < 8) RaiseInvalidSize();
  Byte* cipherText = data + kEncHeaderSize;
  const Integer first = std::min(b, l);
  // The first block is decrypted apart, into work_, to learn the plain length before the caller's
  // buffer is touched. With 8-byte blocks it holds just marker and length; with 16-byte blocks
  // also the first 8 bytes of the value.
  cipher_->DecryptBuffer(cipherText, work_, first);
  // Unsigned: a garbled length with its top bit set is refused, not taken as negative.
  const Cardinal m = LoadLE32(work_ + 4);
  if (static_cast<UInt64>(l - 8) < m) throw EInvalidEncData(SEncryptedDataCorrupt);
  const Integer plain = static_cast<Integer>(m);
  std::memcpy(data, work_ + 8, static_cast<std::size_t>(first - 8));
  if (plain > first - 8) {
    // Continues from the chaining state left by the first block, so it must follow that call
    // directly. It is skipped when the first block already held the whole value.
    cipher_->DecryptBuffer(cipherText + first, cipherText + first, l - first);
    // Moves the rest 32 bytes down, over the header, marker and length; source and target can
    // overlap, hence memmove. The plain value ends before cipherText + l, so the stored digest is
    // still intact for the check below.
    std::memmove(data + first - 8, cipherText + first, static_cast<std::size_t>(plain - (first - 8)));
  }
  status = kDecrypted;
  // The digest covers the plain value, so it can be checked only after decryption. The order of
  // the tests matters: SkipOnHashMismatch is reached only when a digest exists and differs.
  if (h > 0 && !DigestMatches(data, plain, cipherText + l) && SkipOnHashMismatch()) {
    length = 0;
    status = kDataSkipped;
    return;
  }
  length = plain;
}

// The same over a blob's pieces: blocks are gathered into a local buffer and written back
// 32 bytes nearer the start, behind what is still to be read.
void TDalEncryptor::DecryptTaggedBlob(TBlob& blob, Integer& status, Integer& length) {
  const Integer h = DigestSize();
  const Integer b = cipher_->BufSize();
  if (length < 32 + h) RaiseInvalidSize();
  TPieceRun run(blob);
  Integer l = length - kEncHeaderSize;
  Byte iv[8];
  run.Read(16, iv, 8);
  cipher_->SetIVRange(iv, 0, 8);
  if (l % b != 0) RaiseInvalidSize();
  l -= h;
  const Integer first = std::min(b, l);
  run.Read(kEncHeaderSize, work_, first);
  cipher_->DecryptBuffer(work_, work_, first);
  const Cardinal m = LoadLE32(work_ + 4);
  if (static_cast<UInt64>(l - 8) < m) throw EInvalidEncData(SEncryptedDataCorrupt);
  const Integer plain = static_cast<Integer>(m);
  run.Write(0, work_ + 8, std::min<Integer>(first - 8, plain));
  Byte chunk[kBlobChunk];
  // Stops once the plain value is complete, leaving remaining padding unread. For 5000 plain bytes
  // with SHA-1 and 8-byte blocks, l is 5012: the first pass writes 4096 bytes at 0, the second
  // reads 908 and writes 904 at 4096.
  for (Integer at = first; at < l && at - 8 < plain; at += kBlobChunk) {
    const Integer take = std::min(kBlobChunk, l - at);
    run.Read(kEncHeaderSize + at, chunk, take);
    cipher_->DecryptBuffer(chunk, chunk, take);
    run.Write(at - 8, chunk, std::min(take, plain - (at - 8)));
  }
  status = kDecrypted;
  bool drop = false;
  if (h > 0) {
    Byte stored[32];
    // Still intact here: the writes above end at plain, which is at most l - 8.
    run.Read(kEncHeaderSize + l, stored, h);
    // Hashes the pieces in place instead of joining them into one buffer, which is why
    // DigestMatches is not used.
    run.ForEach(plain, [this](const Byte* bytes, Integer count) { hash_->HashCore(bytes, 0, count); });
    const TBytes digest = hash_->HashFinal();
    // Resets the running hash so that the next value does not start from this one's state.
    hash_->Initialize();
    drop = std::memcmp(digest.data(), stored, static_cast<std::size_t>(h)) != 0 && SkipOnHashMismatch();
  }
  if (drop) {
    blob.Truncate(0);
    length = 0;
    status = kDataSkipped;
    return;
  }
  // Cuts off what is left of the enciphered bytes and the digest behind the plain value. This
  // comes last because run points into the blob's pieces.
  blob.Truncate(plain);
  length = plain;
}

TBytes TDalEncryptor::ScramblePasswordBytes(const TBytes& bytes) const {
  TBytes out(bytes);
  for (Byte& b : out) b = static_cast<Byte>(~b);
  return out;
}

// Bitwise NOT undoes itself, so scrambling again restores the bytes. The call is virtual: a
// descendant whose scrambling is not its own inverse must override both methods.
TBytes TDalEncryptor::UnscramblePasswordBytes(const TBytes& bytes) const {
  return ScramblePasswordBytes(bytes);
}

String TDalEncryptor::EncryptedPassword() const {
  if (password_.empty()) return {};
  // 'A' becomes 41 00, then BE FF, and is stored as four hexadecimal digits.
  const TBytes scrambled = ScramblePasswordBytes(Utf16LeBytes(password_));
  String text(scrambled.size() * 2, '\0');
  BinToHexA(scrambled.data(), text.data(), static_cast<Integer>(scrambled.size()));
  return text;
}

// Undoes EncryptedPassword in reverse order and ends in SetPassword, so reading a stored password
// also derives the key and prepares the cipher.
void TDalEncryptor::ReadEncryptedPassword(const String& text) {
  TBytes bytes(text.size() / 2);
  // Keeps only the bytes HexToBinA reports as converted, so text that breaks off at a wrong digit
  // does not leave zero bytes in the password. An odd last digit is dropped by the halving above.
  bytes.resize(
      static_cast<std::size_t>(HexToBinA(text.c_str(), bytes.data(), static_cast<Integer>(bytes.size()))));
  const TBytes plain = UnscramblePasswordBytes(bytes);
  WideString wide(plain.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<WideChar>(plain[2 * i] | plain[2 * i + 1] << 8);
  SetPassword(WideToAnsi(wide));
}

// EncryptValue reads the encryptor's settings at each call, so changes made after binding apply to
// later values.
TEncryptProc TDalEncryptorUtils::GetEncryptProc(TDalEncryptor* encryptor) {
  return MakeMethod<&TDalEncryptor::EncryptValue>(encryptor);
}

TDecryptProc TDalEncryptorUtils::GetDecryptProc(TDalEncryptor* encryptor) {
  return MakeMethod<&TDalEncryptor::DecryptValue>(encryptor);
}

}  // namespace halvoy
