// Row values from a byte buffer, for the converters' tests, fuzz target and benchmark: reading
// past the buffer is a fault of the reader, raised as an assertion.
#pragma once

#include <cstring>
#include <string>

#include "Common/base/Encoding.h"
#include "PostgreSql/PgSQLNet.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy::test {

class TPgMemoryProvider : public TPgBufferProvider {
 public:
  explicit TPgMemoryProvider(std::string bytes, Encoding* encoding = nullptr)
      : bytes_(std::move(bytes)), encoding_(encoding != nullptr ? encoding : Encoding::Default()) {}

  // Starts over on other bytes, keeping the encoding.
  void Reset(std::string_view bytes) {
    bytes_.assign(bytes.data(), bytes.size());
    pos_ = 0;
  }
  // Reads the same bytes again from their start.
  void Rewind() noexcept { pos_ = 0; }
  size_t Position() const noexcept { return pos_; }
  size_t Left() const noexcept { return bytes_.size() - pos_; }

  void ReadBytes(void* buffer, Integer offset, Integer count) override {
    std::memcpy(static_cast<Byte*>(buffer) + offset, Take(count), static_cast<size_t>(count));
  }
  Byte ReadByte() override { return *Take(1); }
  SmallInt ReadInt16() override { return static_cast<SmallInt>(ReadWord()); }
  Word ReadWord() override {
    const Byte* p = Take(2);
    return static_cast<Word>((p[0] << 8) | p[1]);
  }
  Integer ReadInt32() override { return static_cast<Integer>(Big(4)); }
  Int64 ReadInt64() override { return static_cast<Int64>(Big(8)); }
  Single ReadSingle() override {
    const auto bits = static_cast<uint32_t>(Big(4));
    Single f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  Double ReadDouble() override {
    const UInt64 bits = Big(8);
    Double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  char ReadChar() override { return static_cast<char>(ReadByte()); }
  String ReadString() override { return ReadStringLen(-1); }
  String ReadStringLen(Integer length) override {
    const Byte* p = Bytes(length);
    return DecodeText(encoding_, p, length);
  }
  Integer ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) override {
    return CopyTextToBuffer(ReadStringLen(length), buffer, zeroTerminate);
  }
  WideString ReadWideString() override { return ReadWideStringLen(-1); }
  WideString ReadWideStringLen(Integer length) override {
    const Byte* p = Bytes(length);
    return DecodeWideText(encoding_, p, length);
  }
  Integer ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) override {
    return CopyTextToBuffer(ReadWideStringLen(length), buffer, zeroTerminate);
  }
  String ReadEncodedString(Integer length) override { return ReadStringLen(length); }
  const Byte* ReadBytesUntilZero(Integer& length) override { return Bytes(length); }

 private:
  const Byte* Take(Integer count) {
    Assert(count >= 0 && static_cast<size_t>(count) <= Left(), "Read past the value");
    const Byte* p = reinterpret_cast<const Byte*>(bytes_.data()) + pos_;
    pos_ += static_cast<size_t>(count);
    return p;
  }
  // length < 0: up to a zero byte, which is consumed.
  const Byte* Bytes(Integer& length) {
    if (length >= 0) return Take(length);
    const size_t zero = bytes_.find('\0', pos_);
    Assert(zero != std::string::npos, "Read past the value");
    length = static_cast<Integer>(zero - pos_);
    const Byte* p = Take(length);
    Take(1);
    return p;
  }
  UInt64 Big(Integer n) {
    const Byte* p = Take(n);
    UInt64 v = 0;
    for (Integer i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }

  std::string bytes_;
  size_t pos_ = 0;
  Encoding* encoding_;
};

}  // namespace halvoy::test
