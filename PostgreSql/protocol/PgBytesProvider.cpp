/*
 * Reads row values from borrowed bytes through one cursor, pos_. Numbers go through Big and text
 * through Bytes, and both get their bytes from Take, which checks the range before it moves the
 * cursor. The pointers Take and Bytes return lead into the borrowed bytes.
 */
#include "PostgreSql/protocol/PgBytesProvider.h"

#include <cstring>

#include "PostgreSql/PgConsts.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgBytesProvider, TPgBufferProvider)

void TPgBytesProvider::PastEnd() const { throw EConvertError(SPgInvalidRowString); }

const Byte* TPgBytesProvider::Take(Integer count) {
  if (count < 0 || static_cast<size_t>(count) > Left()) PastEnd();
  const auto* p = reinterpret_cast<const Byte*>(bytes_.data()) + pos_;
  pos_ += static_cast<size_t>(count);
  return p;
}

// length goes in and out: a negative one is replaced by the count of bytes before the zero byte.
// Over 61 62 00 63 from the start it becomes 2, and the cursor ends at 3.
const Byte* TPgBytesProvider::Bytes(Integer& length) {
  if (length >= 0) return Take(length);
  const size_t zero = bytes_.find('\0', pos_);
  if (zero == std::string_view::npos) PastEnd();
  length = static_cast<Integer>(zero - pos_);
  const Byte* p = Take(length);
  ++pos_;  // the zero byte
  return p;
}

UInt64 TPgBytesProvider::Big(Integer n) {
  const Byte* p = Take(n);
  UInt64 v = 0;
  // The first byte is the most significant: 01 02 gives 258.
  for (Integer i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void TPgBytesProvider::ReadBytes(void* buffer, Integer offset, Integer count) {
  const Byte* p = Take(count);
  if (count > 0) std::memcpy(static_cast<Byte*>(buffer) + offset, p, static_cast<size_t>(count));
}

Single TPgBytesProvider::ReadSingle() {
  const auto bits = static_cast<uint32_t>(Big(4));
  Single f;
  // Copies the bit pattern; a cast would convert the number instead.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

Double TPgBytesProvider::ReadDouble() {
  const UInt64 bits = Big(8);
  Double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

String TPgBytesProvider::ReadStringLen(Integer length) {
  // Bytes may rewrite length, so it must finish before length is passed to the decoder.
  const Byte* p = Bytes(length);
  return DecodeText(encoding_, p, length);
}

WideString TPgBytesProvider::ReadWideStringLen(Integer length) {
  const Byte* p = Bytes(length);
  return DecodeWideText(encoding_, p, length);
}

Integer TPgBytesProvider::ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) {
  return CopyTextToBuffer(ReadStringLen(length), buffer, zeroTerminate);
}

// The result counts bytes, not characters.
Integer TPgBytesProvider::ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) {
  return CopyTextToBuffer(ReadWideStringLen(length), buffer, zeroTerminate);
}

}  // namespace halvoy
