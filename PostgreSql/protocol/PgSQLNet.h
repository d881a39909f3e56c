// The byte layer under the PostgreSQL protocol: the transport, a fixed 64 KB read buffer, a
// growable write buffer, big-endian readers and writers, text in the client encoding and
// back-patched message lengths; and the readers through which row values are taken.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/Object.h"

namespace halvoy {

class TDalVio;
class Encoding;

class TPgSQLNet : public TObject {
  HALVOY_CLASS(TPgSQLNet, TObject)
 public:
  static constexpr Integer kReadBufferSize = 65536;
  static constexpr Integer kWriteBufferCapacity = 8192;
  // Zero-terminated fields are gathered here; it doubles when a longer one comes.
  static constexpr Integer kScratchStartSize = 1024;
  static constexpr Int64 kNoReadLimit = -1;
  // Outside a framed message a zero-terminated field stops here: as long as the longest message.
  static constexpr Int64 kMaxUnframedField = 0x40000000;

  TPgSQLNet();
  ~TPgSQLNet() override;
  TPgSQLNet(const TPgSQLNet&) = delete;
  TPgSQLNet& operator=(const TPgSQLNet&) = delete;

  // Closes and frees the current transport and adopts the new one (nullptr detaches).
  void SetVio(TOwned<TDalVio> vio);
  TDalVio* Vio() const noexcept { return vio_.get(); }

  bool UseUnicode() const noexcept { return use_unicode_; }
  void SetUseUnicode(bool value) noexcept { use_unicode_ = value; }
  // Not owned; nullptr until the protocol chooses one.
  Encoding* ClientEncoding() const noexcept { return client_encoding_; }
  void SetClientEncoding(Encoding* value) noexcept { client_encoding_ = value; }

  // ---- Writing: everything goes to the write buffer until Flush. ----
  void WriteByte(Byte value);
  void WriteMessageType(char type) { WriteByte(static_cast<Byte>(type)); }
  void WriteInt16(SmallInt value) { WriteWord(static_cast<Word>(value)); }
  void WriteWord(Word value);
  void WriteInt32(Integer value) { WriteUInt32(static_cast<Cardinal>(value)); }
  void WriteUInt32(Cardinal value);
  void WriteInt64(Int64 value);
  void WriteDouble(Double value);
  void WriteSingle(Single value);
  void WriteBytes(const TBytes& bytes) { WriteBuffer(bytes.data(), 0, static_cast<Integer>(bytes.size())); }
  void WriteBuffer(const void* data, Integer offset, Integer count);
  // The bytes unconverted, then a zero byte.
  void WriteCString(std::string_view text);
  // Text in the client encoding; EConvertError naming a character the encoding has no form of,
  // which would be stored damaged as '?'.
  TBytes EncodedText(const String& text) const;
  // The same bytes held in a string, with no copy into an array.
  String EncodedString(std::string_view text) const;
  // Whether the text's bytes are its encoded form (plain ASCII in UTF-8 or the ANSI code page).
  bool SameBytesEncoded(std::string_view text) const;
  // The 8-bit text converted to the client encoding, then a zero byte.
  void WriteEncodedCString(const String& text);
  // Pushes the write position and writes a placeholder; EndMessageLength pops it and writes the
  // count of bytes written since, counting the placeholder itself when includeSelf is set.
  void BeginMessageLength();
  void EndMessageLength(bool includeSelf);
  void WriteInt32At(Integer value, Integer offset);
  void ClearWriteBuffer();
  // Drops what was written after size bytes (a part of a message that must not go out).
  void TruncateWriteBuffer(Integer size);
  Integer GetWriteBufferSize() const noexcept { return static_cast<Integer>(write_buffer_.size()); }
  const TBytes& WriteBufferBytes() const noexcept { return write_buffer_; }
  // Sends the write buffer whole; false when it was empty. A short write raises EPgError FATAL.
  bool Flush();
  // Flush for a message that carries a password: its bytes are zeroed once they are sent.
  bool FlushSecret();

  // ---- Reading: each refills the read buffer from the transport when it is used up. ----
  Byte ReadByte();
  char ReadMessageType() { return static_cast<char>(ReadByte()); }
  SmallInt ReadInt16() { return static_cast<SmallInt>(ReadWord()); }
  Word ReadWord();
  Integer ReadInt32() { return static_cast<Integer>(ReadUInt32()); }
  Cardinal ReadUInt32();
  Int64 ReadInt64();
  Single ReadSingle();
  Double ReadDouble();
  void ReadBytes(void* buffer, Integer offset, Integer count);
  void Skip(Int64 count);
  // Raw bytes up to a zero byte or length bytes (negative: up to the zero byte, which is then
  // consumed). Returns the bytes before the zero; they stay valid until the next read.
  // Without an explicit length the field may be as long as the message holds (see SetReadLimit).
  const Byte* ReadBytesUntilZero(Integer& length);
  String ReadString() { return ReadStringLen(-1); }
  String ReadStringLen(Integer length);
  // The decoded 8-bit characters into buffer (and a zero when asked); the character count.
  Integer ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate);
  WideString ReadWideString() { return ReadWideStringLen(-1); }
  WideString ReadWideStringLen(Integer length);
  // The decoded UTF-16 characters into buffer (and a zero when asked); the byte count.
  Integer ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate);
  String ReadEncodedString(Integer length) { return ReadStringLen(length); }
  // Bytes received and not consumed yet.
  Integer GetReadAvailable() const noexcept { return read_fill_ - read_pos_; }
  // A value of length bytes that lies whole in the read buffer with no zero byte in it is taken
  // and read where it lies (valid until the next read); otherwise nullptr and nothing is taken.
  const Byte* TakeWholeValue(Integer length);
  // The next count bytes where they lie in the read buffer, nothing taken; nullptr when fewer
  // are in. SkipBuffered then takes bytes of them.
  const Byte* PeekBuffered(Integer count) const noexcept {
    return count <= read_fill_ - read_pos_ ? read_buffer_.get() + read_pos_ : nullptr;
  }
  void SkipBuffered(Integer count) noexcept { read_pos_ += count; }
  // The encoding text is read in: the client encoding, else UTF-8 or the ANSI code page.
  Encoding* TextEncoding() const;

  // Bytes consumed since the net was made: the protocol marks where a message ends with it.
  Int64 ReadOffset() const noexcept { return read_base_ + read_pos_; }
  // The offset past which a zero-terminated field may not run (kNoReadLimit: none). A field that
  // would cross it raises EPgError FATAL, so a damaged message never swallows the next one.
  void SetReadLimit(Int64 offset) noexcept { read_limit_ = offset; }
  Int64 ReadLimit() const noexcept { return read_limit_; }

 private:
  bool Send(bool wipe);
  // Refills when nothing is left; raises EPgError FATAL when the transport gives nothing.
  void EnsureData();
  [[noreturn]] void RaiseTransportError() const;

  TOwned<TDalVio> vio_;
  std::unique_ptr<Byte[]> read_buffer_;  // left unfilled: only bytes read are looked at
  TBytes write_buffer_;
  Integer read_fill_ = 0;
  Integer read_pos_ = 0;
  Int64 read_base_ = 0;
  Int64 read_limit_ = kNoReadLimit;
  std::vector<Byte> scratch_;
  std::vector<Integer> length_stack_;
  bool use_unicode_ = false;
  Encoding* client_encoding_ = nullptr;
};

// What the text readers of the net and of the read stream share: bytes decoded with an encoding,
// and decoded text copied to a caller's buffer (a zero after it when asked), returning the
// character count (8-bit) or the byte count (UTF-16).
String DecodeText(Encoding* encoding, const Byte* bytes, Integer length);
WideString DecodeWideText(Encoding* encoding, const Byte* bytes, Integer length);
Integer CopyTextToBuffer(const String& text, char* buffer, bool zeroTerminate);
// DecodeText into buffer; bytes holding no zero byte.
Integer DecodeTextToBuffer(Encoding* encoding, const Byte* bytes, Integer length, char* buffer,
                           bool zeroTerminate);
Integer CopyTextToBuffer(const WideString& text, WideChar* buffer, bool zeroTerminate);
// Whether the bytes are all of 1 to 127: plain ASCII with no zero byte.
bool PlainAscii(const Byte* bytes, Integer length) noexcept;
// The same, the bytes copied to out on the way (out holds anything when false).
inline bool CopyPlainAscii(const Byte* bytes, Integer length, char* out) noexcept {
  // A word at a time: a byte of 128 or more has the high bit, and a zero byte borrows it. The
  // last word overlaps the one before it rather than going byte by byte.
  const auto words = [&]<class W>(W) {
    constexpr W kLow = static_cast<W>(0x0101010101010101ULL), kHigh = static_cast<W>(0x8080808080808080ULL);
    constexpr Integer kSize = sizeof(W);
    W seen = 0;
    const auto take = [&](Integer at) {
      W word;
      std::memcpy(&word, bytes + at, kSize);
      if (out != nullptr) std::memcpy(out + at, &word, kSize);
      seen |= word | static_cast<W>((word - kLow) & ~word);
    };
    Integer i = 0;
    for (; i + kSize <= length; i += kSize) take(i);
    if (i < length) take(length - kSize);
    return (seen & kHigh) == 0;
  };
  if (length >= 8) return words(UInt64{});
  if (length >= 4) return words(Cardinal{});
  Byte seen = 0;
  for (Integer i = 0; i < length; ++i) {
    const Byte b = bytes[i];
    if (out != nullptr) out[i] = static_cast<char>(b);
    seen = static_cast<Byte>(seen | b | static_cast<Byte>(b - 1));
  }
  return (seen & 0x80) == 0;
}

// One reading interface for row values, from the socket or from the fetch-ahead copy.
class TPgBufferProvider : public TObject {
  HALVOY_CLASS(TPgBufferProvider, TObject)
 public:
  virtual void ReadBytes(void* buffer, Integer offset, Integer count) = 0;
  virtual Byte ReadByte() = 0;
  virtual SmallInt ReadInt16() = 0;
  virtual Word ReadWord() = 0;
  virtual Integer ReadInt32() = 0;
  virtual Int64 ReadInt64() = 0;
  virtual Single ReadSingle() = 0;
  virtual Double ReadDouble() = 0;
  virtual char ReadChar() = 0;
  virtual String ReadString() = 0;
  virtual String ReadStringLen(Integer length) = 0;
  virtual Integer ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) = 0;
  virtual WideString ReadWideString() = 0;
  virtual WideString ReadWideStringLen(Integer length) = 0;
  virtual Integer ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) = 0;
  virtual String ReadEncodedString(Integer length) = 0;
  virtual const Byte* ReadBytesUntilZero(Integer& length) = 0;
};

// Reads straight from a net (not owned).
class TPgNetBufferProvider : public TPgBufferProvider {
  HALVOY_CLASS(TPgNetBufferProvider, TPgBufferProvider)
 public:
  explicit TPgNetBufferProvider(TPgSQLNet* net) : net_(net) {}

  void ReadBytes(void* buffer, Integer offset, Integer count) override {
    net_->ReadBytes(buffer, offset, count);
  }
  Byte ReadByte() override { return net_->ReadByte(); }
  SmallInt ReadInt16() override { return net_->ReadInt16(); }
  Word ReadWord() override { return net_->ReadWord(); }
  Integer ReadInt32() override { return net_->ReadInt32(); }
  Int64 ReadInt64() override { return net_->ReadInt64(); }
  Single ReadSingle() override { return net_->ReadSingle(); }
  Double ReadDouble() override { return net_->ReadDouble(); }
  char ReadChar() override { return static_cast<char>(net_->ReadByte()); }
  String ReadString() override { return net_->ReadString(); }
  String ReadStringLen(Integer length) override { return net_->ReadStringLen(length); }
  Integer ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) override {
    return net_->ReadStringToBuffer(buffer, length, zeroTerminate);
  }
  WideString ReadWideString() override { return net_->ReadWideString(); }
  WideString ReadWideStringLen(Integer length) override { return net_->ReadWideStringLen(length); }
  Integer ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) override {
    return net_->ReadWideStringToBuffer(buffer, length, zeroTerminate);
  }
  String ReadEncodedString(Integer length) override { return net_->ReadEncodedString(length); }
  const Byte* ReadBytesUntilZero(Integer& length) override { return net_->ReadBytesUntilZero(length); }

 private:
  TPgSQLNet* net_;
};

}  // namespace halvoy
