// Row values read from bytes in memory: a composite's attribute, or a value a test or fuzz target
// hands over. Strings decode through the given encoding.
#pragma once

#include <string_view>

#include "PostgreSql/protocol/PgSQLNet.h"

namespace halvoy {

class Encoding;

class TPgBytesProvider : public TPgBufferProvider {
  HALVOY_CLASS(TPgBytesProvider, TPgBufferProvider)
 public:
  // The bytes are borrowed: they must outlive the reads.
  TPgBytesProvider(std::string_view bytes, Encoding* encoding) : bytes_(bytes), encoding_(encoding) {}

  // Starts over on other (borrowed) bytes.
  void Reset(std::string_view bytes) noexcept {
    bytes_ = bytes;
    pos_ = 0;
  }
  size_t Position() const noexcept { return pos_; }
  size_t Left() const noexcept { return bytes_.size() - pos_; }

  void ReadBytes(void* buffer, Integer offset, Integer count) override;
  Byte ReadByte() override { return *Take(1); }
  SmallInt ReadInt16() override { return static_cast<SmallInt>(Big(2)); }
  Word ReadWord() override { return static_cast<Word>(Big(2)); }
  Integer ReadInt32() override { return static_cast<Integer>(Big(4)); }
  Int64 ReadInt64() override { return static_cast<Int64>(Big(8)); }
  Single ReadSingle() override;
  Double ReadDouble() override;
  char ReadChar() override { return static_cast<char>(ReadByte()); }
  String ReadString() override { return ReadStringLen(-1); }
  // length < 0: up to a zero byte, which is consumed.
  String ReadStringLen(Integer length) override;
  Integer ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) override;
  WideString ReadWideString() override { return ReadWideStringLen(-1); }
  WideString ReadWideStringLen(Integer length) override;
  Integer ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) override;
  String ReadEncodedString(Integer length) override { return ReadStringLen(length); }
  const Byte* ReadBytesUntilZero(Integer& length) override { return Bytes(length); }

 protected:
  // A read past the bytes: the value is damaged (EConvertError). A test kit may call it a fault of
  // the reader instead.
  [[noreturn]] virtual void PastEnd() const;

 private:
  const Byte* Take(Integer count);
  const Byte* Bytes(Integer& length);
  UInt64 Big(Integer n);

  std::string_view bytes_;
  size_t pos_ = 0;
  Encoding* encoding_;
};

}  // namespace halvoy
