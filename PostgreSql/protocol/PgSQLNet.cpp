#include "PostgreSql/protocol/PgSQLNet.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "Common/base/Encoding.h"
#include "Common/vio/DalVio.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgError.h"
#include "platform/rtl/CodePage.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLNet, TObject)
HALVOY_CLASS_IMPL(TPgBufferProvider, TObject)
HALVOY_CLASS_IMPL(TPgNetBufferProvider, TPgBufferProvider)

TPgSQLNet::TPgSQLNet() : read_buffer_(new Byte[kReadBufferSize]), scratch_(kScratchStartSize) {
  write_buffer_.reserve(kWriteBufferCapacity);
}

TPgSQLNet::~TPgSQLNet() { SetVio(nullptr); }

void TPgSQLNet::SetVio(TOwned<TDalVio> vio) {
  if (vio_ != nullptr) {
    try {
      vio_->Close();
    } catch (const Exception&) {
      // The old transport goes whatever its close says.
    }
  }
  vio_ = std::move(vio);
}

Encoding* TPgSQLNet::TextEncoding() const {
  if (client_encoding_ != nullptr) return client_encoding_;
  return use_unicode_ ? Encoding::UTF8() : Encoding::Default();
}

// ---- Writing ----------------------------------------------------------------------------------

void TPgSQLNet::WriteByte(Byte value) { write_buffer_.push_back(value); }

void TPgSQLNet::WriteWord(Word value) {
  const Byte bytes[2] = {static_cast<Byte>(value >> 8), static_cast<Byte>(value)};
  write_buffer_.insert(write_buffer_.end(), bytes, bytes + 2);
}

void TPgSQLNet::WriteUInt32(Cardinal value) {
  const Byte bytes[4] = {static_cast<Byte>(value >> 24), static_cast<Byte>(value >> 16),
                         static_cast<Byte>(value >> 8), static_cast<Byte>(value)};
  write_buffer_.insert(write_buffer_.end(), bytes, bytes + 4);
}

void TPgSQLNet::WriteInt64(Int64 value) {
  WriteUInt32(static_cast<Cardinal>(static_cast<UInt64>(value) >> 32));
  WriteUInt32(static_cast<Cardinal>(value));
}

void TPgSQLNet::WriteDouble(Double value) { WriteInt64(std::bit_cast<Int64>(value)); }

void TPgSQLNet::WriteSingle(Single value) { WriteUInt32(std::bit_cast<Cardinal>(value)); }

void TPgSQLNet::WriteBuffer(const void* data, Integer offset, Integer count) {
  if (count <= 0) return;
  const Byte* from = static_cast<const Byte*>(data) + offset;
  write_buffer_.insert(write_buffer_.end(), from, from + count);
}

void TPgSQLNet::WriteCString(std::string_view text) {
  write_buffer_.insert(write_buffer_.end(), text.begin(), text.end());
  WriteByte(0);
}

bool TPgSQLNet::SameBytesEncoded(std::string_view text) const {
  // UTF-8 and the ANSI code page write plain ASCII as it is: no conversion, nothing to refuse.
  const Encoding* encoding = TextEncoding();
  if (encoding != Encoding::UTF8() && encoding != Encoding::Default()) return false;
  // A word at a time first; only a text with a zero byte or past ASCII is looked at byte by byte.
  if (CopyPlainAscii(reinterpret_cast<const Byte*>(text.data()), static_cast<Integer>(text.size()), nullptr))
    return true;
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

String TPgSQLNet::EncodedString(std::string_view text) const {
  const Encoding* encoding = TextEncoding();
  if (encoding != Encoding::UTF8() && encoding != Encoding::Default())
    return encoding->ExactBytesOfText(text);
  // Before the first byte past ASCII each byte is a character of its own in the code page too, and
  // written as it is: only the rest is converted (a statement's value, its text mostly ASCII).
  const auto plain = static_cast<std::size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
      text.begin());
  if (plain == text.size()) return String(text);
  String bytes = encoding->ExactBytesOfText(text.substr(plain));
  bytes.insert(0, text.data(), plain);
  return bytes;
}

TBytes TPgSQLNet::EncodedText(const String& text) const {
  const String bytes = EncodedString(text);
  return TBytes(bytes.begin(), bytes.end());
}

void TPgSQLNet::WriteEncodedCString(const String& text) {
  if (SameBytesEncoded(text)) {
    WriteCString(text);
    return;
  }
  WriteCString(EncodedString(text));
}

void TPgSQLNet::BeginMessageLength() {
  length_stack_.push_back(GetWriteBufferSize());
  WriteInt32(0);
}

void TPgSQLNet::EndMessageLength(bool includeSelf) {
  Assert(!length_stack_.empty(), "No open message length");
  const Integer at = length_stack_.back();
  length_stack_.pop_back();
  const Integer written = GetWriteBufferSize() - at - 4;
  WriteInt32At(includeSelf ? written + 4 : written, at);
}

void TPgSQLNet::WriteInt32At(Integer value, Integer offset) {
  const Cardinal v = static_cast<Cardinal>(value);
  const Byte bytes[4] = {static_cast<Byte>(v >> 24), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 8),
                         static_cast<Byte>(v)};
  std::memcpy(write_buffer_.data() + offset, bytes, 4);
}

void TPgSQLNet::ClearWriteBuffer() {
  write_buffer_.clear();
  length_stack_.clear();
}

void TPgSQLNet::TruncateWriteBuffer(Integer size) {
  if (size < 0 || size >= GetWriteBufferSize()) return;
  write_buffer_.resize(static_cast<std::size_t>(size));
  while (!length_stack_.empty() && length_stack_.back() >= size) length_stack_.pop_back();
}

bool TPgSQLNet::Flush() { return Send(false); }

bool TPgSQLNet::FlushSecret() { return Send(true); }

bool TPgSQLNet::Send(bool wipe) {
  if (write_buffer_.empty()) return false;
  Integer written = 0;
  const Integer count = GetWriteBufferSize();
  if (vio_ != nullptr) {
    try {
      written = vio_->Write(write_buffer_.data(), 0, count);
    } catch (...) {
      if (wipe) {
        explicit_bzero(write_buffer_.data(), write_buffer_.size());
        write_buffer_.clear();
      }
      throw;
    }
  }
  // The storage is kept for the next message; a password must not stay in it.
  if (wipe) explicit_bzero(write_buffer_.data(), write_buffer_.size());
  write_buffer_.clear();
  if (vio_ != nullptr && written < count) RaiseTransportError();
  return true;
}

// ---- Reading ----------------------------------------------------------------------------------

void TPgSQLNet::RaiseTransportError() const {
  String text;
  Integer code = 0;
  if (vio_ != nullptr) {
    text = vio_->LastError();
    code = vio_->LastErrorCode();
  }
  // An orderly end leaves no text: say what happened.
  if (text.empty()) text = SPgConnectionClosed;
  // The stream is out of step with the server (a wait that ran out mid-reply leaves the rest of the
  // reply coming): the session ends here, or the next statement would read that rest as its answer.
  if (vio_ != nullptr) vio_->Close();
  throw EPgError(psFatal, std::move(text), code);
}

void TPgSQLNet::EnsureData() {
  if (read_pos_ < read_fill_) return;
  read_base_ += read_fill_;
  read_pos_ = 0;
  read_fill_ = 0;
  if (vio_ == nullptr) RaiseTransportError();
  const Integer got = vio_->ReadNoWait(read_buffer_.get(), 0, kReadBufferSize);
  if (got <= 0) RaiseTransportError();
  read_fill_ = got;
}

Byte TPgSQLNet::ReadByte() {
  EnsureData();
  return read_buffer_[read_pos_++];
}

Word TPgSQLNet::ReadWord() {
  if (read_fill_ - read_pos_ >= 2) {
    const Byte* p = read_buffer_.get() + read_pos_;
    read_pos_ += 2;
    return static_cast<Word>((p[0] << 8) | p[1]);
  }
  const Word high = ReadByte();
  return static_cast<Word>((high << 8) | ReadByte());
}

Cardinal TPgSQLNet::ReadUInt32() {
  if (read_fill_ - read_pos_ >= 4) {
    const Byte* p = read_buffer_.get() + read_pos_;
    read_pos_ += 4;
    return (Cardinal{p[0]} << 24) | (Cardinal{p[1]} << 16) | (Cardinal{p[2]} << 8) | p[3];
  }
  Cardinal value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | ReadByte();
  return value;
}

Int64 TPgSQLNet::ReadInt64() {
  const UInt64 high = ReadUInt32();
  return static_cast<Int64>((high << 32) | ReadUInt32());
}

Single TPgSQLNet::ReadSingle() { return std::bit_cast<Single>(ReadUInt32()); }

Double TPgSQLNet::ReadDouble() { return std::bit_cast<Double>(ReadInt64()); }

void TPgSQLNet::ReadBytes(void* buffer, Integer offset, Integer count) {
  Byte* to = static_cast<Byte*>(buffer) + offset;
  while (count > 0) {
    EnsureData();
    const Integer n = std::min(count, read_fill_ - read_pos_);
    std::memcpy(to, read_buffer_.get() + read_pos_, n);
    read_pos_ += n;
    to += n;
    count -= n;
  }
}

void TPgSQLNet::Skip(Int64 count) {
  while (count > 0) {
    EnsureData();
    const Integer n = static_cast<Integer>(std::min<Int64>(count, read_fill_ - read_pos_));
    read_pos_ += n;
    count -= n;
  }
}

const Byte* TPgSQLNet::ReadBytesUntilZero(Integer& length) {
  const bool toZero = length < 0;
  // Up to the zero byte, a field may run to the end of its message however long that is; a
  // fixed 64 KB cap would leave the rest of a long notice to be read as the next messages.
  Int64 limit = toZero ? kMaxUnframedField : length;
  if (toZero && read_limit_ != kNoReadLimit) limit = read_limit_ - ReadOffset();
  Int64 count = 0;
  bool foundZero = false;
  while (count < limit) {
    EnsureData();
    const Byte* start = read_buffer_.get() + read_pos_;
    const Integer span = static_cast<Integer>(std::min<Int64>(read_fill_ - read_pos_, limit - count));
    const Byte* zero = static_cast<const Byte*>(std::memchr(start, 0, span));
    const Integer n = zero != nullptr ? static_cast<Integer>(zero - start) : span;
    if (static_cast<Int64>(scratch_.size()) < count + n)
      scratch_.resize(std::max<Int64>(count + n, scratch_.size() * 2));
    std::memcpy(scratch_.data() + count, start, n);
    count += n;
    read_pos_ += n;
    if (zero != nullptr) {
      foundZero = true;
      break;
    }
  }
  if (toZero) {
    if (!foundZero) throw EPgError(psFatal, SPgFieldTooLong);
    ++read_pos_;  // the zero byte
  }
  length = static_cast<Integer>(count);
  return scratch_.data();
}

namespace {

std::string_view BytesView(const Byte* bytes, Integer length) {
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

}  // namespace

// Straight from the row's bytes, whatever the encoding: no copy into a byte array first.
String DecodeText(Encoding* encoding, const Byte* bytes, Integer length) {
  if (length < 1) return String();
  return encoding->AnsiFromBytes(BytesView(bytes, length));
}

WideString DecodeWideText(Encoding* encoding, const Byte* bytes, Integer length) {
  if (length < 1) return WideString();
  return encoding->WideFromBytes(BytesView(bytes, length));
}

// Bytes 1 to 127 only: text that UTF-8 and the ANSI code page both read unchanged.
bool PlainAscii(const Byte* bytes, Integer length) noexcept { return CopyPlainAscii(bytes, length, nullptr); }

Integer DecodeTextToBuffer(Encoding* encoding, const Byte* bytes, Integer length, char* buffer,
                           bool zeroTerminate) {
  // Most values are plain ASCII: copied as they are, with no text made on the way.
  const bool utf8 = encoding == Encoding::UTF8();
  if ((utf8 || encoding == Encoding::Default()) && PlainAscii(bytes, length)) {
    std::memcpy(buffer, bytes, static_cast<std::size_t>(length));
    if (zeroTerminate) buffer[length] = 0;
    return length;
  }
  // UTF-8 text the code page's tables hold goes straight into the buffer, no text made; the
  // buffer has room for the wire bytes, which the code page's form never exceeds.
  std::size_t written = 0;
  if (utf8 && length > 0 && Utf8ToAnsiInPlace(BytesView(bytes, length), buffer, written)) {
    if (zeroTerminate) buffer[written] = 0;
    return static_cast<Integer>(written);
  }
  return CopyTextToBuffer(DecodeText(encoding, bytes, length), buffer, zeroTerminate);
}

Integer CopyTextToBuffer(const String& text, char* buffer, bool zeroTerminate) {
  std::memcpy(buffer, text.data(), text.size());
  if (zeroTerminate) buffer[text.size()] = 0;
  return static_cast<Integer>(text.size());
}

Integer CopyTextToBuffer(const WideString& text, WideChar* buffer, bool zeroTerminate) {
  std::memcpy(buffer, text.data(), text.size() * sizeof(WideChar));
  if (zeroTerminate) buffer[text.size()] = 0;
  return static_cast<Integer>(text.size() * sizeof(WideChar));
}

const Byte* TPgSQLNet::TakeWholeValue(Integer length) {
  if (length < 0 || length > read_fill_ - read_pos_) return nullptr;
  const Byte* at = read_buffer_.get() + read_pos_;
  if (length > 0 && std::memchr(at, 0, static_cast<std::size_t>(length)) != nullptr) return nullptr;
  read_pos_ += length;
  return at;
}

String TPgSQLNet::ReadStringLen(Integer length) {
  if (const Byte* at = TakeWholeValue(length)) return DecodeText(TextEncoding(), at, length);
  if (length < 0) {
    // A zero-terminated field held whole in the buffer in plain ASCII (a column's name, a tag):
    // its text made straight from the buffer, no copy on the way.
    Int64 span = read_fill_ - read_pos_;
    if (read_limit_ != kNoReadLimit) span = std::min(span, read_limit_ - ReadOffset());
    const Byte* at = read_buffer_.get() + read_pos_;
    const auto* zero =
        span > 0 ? static_cast<const Byte*>(std::memchr(at, 0, static_cast<std::size_t>(span))) : nullptr;
    Encoding* encoding = TextEncoding();
    if (zero != nullptr && (encoding == Encoding::UTF8() || encoding == Encoding::Default()) &&
        PlainAscii(at, static_cast<Integer>(zero - at))) {
      read_pos_ += static_cast<Integer>(zero - at) + 1;
      return String(reinterpret_cast<const char*>(at), static_cast<std::size_t>(zero - at));
    }
  }
  const Byte* bytes = ReadBytesUntilZero(length);
  return DecodeText(TextEncoding(), bytes, length);
}

WideString TPgSQLNet::ReadWideStringLen(Integer length) {
  const Byte* bytes = ReadBytesUntilZero(length);
  return DecodeWideText(TextEncoding(), bytes, length);
}

Integer TPgSQLNet::ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) {
  if (const Byte* at = TakeWholeValue(length))
    return DecodeTextToBuffer(TextEncoding(), at, length, buffer, zeroTerminate);
  return CopyTextToBuffer(ReadStringLen(length), buffer, zeroTerminate);
}

Integer TPgSQLNet::ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) {
  return CopyTextToBuffer(ReadWideStringLen(length), buffer, zeroTerminate);
}

}  // namespace halvoy
