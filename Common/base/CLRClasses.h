// Byte and text classes of the foundation: numbers to and from bytes, raw memory access, block
// copies, growable string builders, a growable in-memory byte stream and a cancellation token.
// The text encodings are in Encoding.h.
#pragma once

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"

namespace halvoy {

// The argument error raised here is the run-time layer's ArgumentException (Exceptions.h).
HALVOY_EXCEPTION(OperationCanceledException, Exception)

// Values read little-endian from a byte array; an index that leaves no room for the value
// raises ERangeError.
class BitConverter {
 public:
  static TBytes SingleToBytes(Single value);
  static Double BitsToDouble(Int64 bits) noexcept;
  static Int64 DoubleToBits(Double value) noexcept;
  static Double ToDouble(const TBytes& value, Integer index);
  static Single ToSingle(const TBytes& value, Integer index);
  static Integer ToInt32(const TBytes& value, Integer index);
  static Int64 ToInt64(const TBytes& value, Integer index);
};

// Raw memory: unaligned reads and writes at an address plus a byte offset. The caller answers
// for the address; the byte-array copies check the array's range.
class Marshal {
 public:
  static Pointer AllocMemory(NativeInt size);
  static Pointer ReallocMemory(Pointer p, NativeInt size);
  static void FreeMemory(Pointer p) noexcept;

  static Byte ReadByte(const void* p, Integer offset = 0) noexcept { return Load<Byte>(p, offset); }
  static Byte ReadByteAt(const void* p, Integer offset) noexcept { return Load<Byte>(p, offset); }
  static void WriteByte(void* p, Byte value) noexcept { Store(p, 0, value); }
  static void WriteByteAt(void* p, Integer offset, Byte value) noexcept { Store(p, offset, value); }

  static SmallInt ReadInt16(const void* p, Integer offset = 0) noexcept { return Load<SmallInt>(p, offset); }
  static Word ReadUInt16(const void* p, Integer offset = 0) noexcept { return Load<Word>(p, offset); }
  static void WriteInt16(void* p, SmallInt value) noexcept { Store(p, 0, value); }
  static void WriteInt16At(void* p, Integer offset, SmallInt value) noexcept { Store(p, offset, value); }
  static void WriteUInt16(void* p, Word value) noexcept { Store(p, 0, value); }

  static Integer ReadInt32(const void* p, Integer offset = 0) noexcept { return Load<Integer>(p, offset); }
  static Integer ReadInt32At(const void* p, Integer offset) noexcept { return Load<Integer>(p, offset); }
  static void WriteInt32(void* p, Integer value) noexcept { Store(p, 0, value); }
  static void WriteInt32At(void* p, Integer offset, Integer value) noexcept { Store(p, offset, value); }
  static void WriteUInt32(void* p, Cardinal value) noexcept { Store(p, 0, value); }

  static Int64 ReadInt64(const void* p, Integer offset = 0) noexcept { return Load<Int64>(p, offset); }
  static void WriteInt64(void* p, Int64 value) noexcept { Store(p, 0, value); }

  static Pointer ReadIntPtr(const void* p, Integer offset = 0) noexcept { return Load<Pointer>(p, offset); }
  static Pointer ReadIntPtrAt(const void* p, Integer offset) noexcept { return Load<Pointer>(p, offset); }
  static void WriteIntPtr(void* p, Pointer value) noexcept { Store(p, 0, value); }
  static void WriteIntPtrAt(void* p, Integer offset, Pointer value) noexcept { Store(p, offset, value); }

  // Zero-terminated texts; a null pointer gives empty text.
  static String PtrToStringAnsi(const void* p);
  static WideString PtrToStringUni(const void* p);
  // Texts of a length in characters.
  static String PtrToStringAnsiLen(const void* p, Integer length);
  static WideString PtrToStringUniLen(const void* p, Integer length);
  // The text's own characters, not a copy; valid while the text is unchanged.
  static const char* StringToPtrAnsi(const String& s) noexcept { return s.c_str(); }
  static const WideChar* StringToPtrUni(const WideString& s) noexcept { return s.c_str(); }
  static void FreeStringPtr(const void* /*p*/) noexcept {}

  // Copy count bytes when count is above zero.
  static void CopyToPtr(const TBytes& source, Integer index, void* dest, Integer count);
  static void CopyFromPtr(const void* source, TBytes& dest, Integer index, Integer count);

 private:
  template <class T>
  static T Load(const void* p, Integer offset) noexcept {
    return LoadUnaligned<T>(static_cast<const Byte*>(p) + offset);
  }
  template <class T>
  static void Store(void* p, Integer offset, T value) noexcept {
    StoreUnaligned(static_cast<Byte*>(p) + offset, value);
  }
};

// Block copies (overlap allowed) between byte arrays and raw memory; array ranges are checked.
class Buffer {
 public:
  static void BlockCopy(const TBytes& src, Int64 srcOffset, TBytes& dst, Int64 dstOffset, Int64 count);
  static void BlockCopy(const TBytes& src, Int64 srcOffset, void* dst, Int64 dstOffset, Int64 count);
  static void BlockCopy(const void* src, Int64 srcOffset, TBytes& dst, Int64 dstOffset, Int64 count);
  static void BlockCopy(const void* src, Int64 srcOffset, void* dst, Int64 dstOffset, Int64 count);
  static void SetByte(TBytes& array, Integer index, Byte value);
};

// Growable 8-bit text. When an append or insert of n characters finds fewer than n free places,
// the capacity becomes used + n + capacity / 2.
class AnsiStringBuilder : public TObject {
  HALVOY_CLASS(AnsiStringBuilder, TObject)
 public:
  explicit AnsiStringBuilder(Integer capacity);

  Integer Length() const noexcept { return used_; }
  Integer Capacity() const noexcept { return static_cast<Integer>(data_.size()); }
  void SetLength(Integer n);

  void Append(std::string_view text);
  void AppendChars(std::string_view chars, Integer offset, Integer count);
  void AppendBytes(const TBytes& bytes, Integer offset, Integer count);
  void AppendChar(char c);
  void AppendBuilder(const AnsiStringBuilder* other);
  // At a 0-based index; the characters from there on move right.
  void Insert(Integer index, std::string_view text);

  String ToString() const { return data_.substr(0, static_cast<std::size_t>(used_)); }

 private:
  String data_;  // its length is the capacity
  Integer used_ = 0;
};

// Growable UTF-16 text, with the same growth rule.
class WideStringBuilder : public TObject {
  HALVOY_CLASS(WideStringBuilder, TObject)
 public:
  explicit WideStringBuilder(Integer capacity);
  // CreateFromString
  WideStringBuilder(std::u16string_view text, Integer capacity);

  Integer Length() const noexcept { return used_; }
  Integer Capacity() const noexcept { return static_cast<Integer>(data_.size()); }

  void Append(std::u16string_view text);
  void Insert(Integer index, std::u16string_view text);
  // First 0-based position at or after start where the whole text stands and that ends at or
  // before last; -1 when none.
  Integer IndexOfFrom(std::u16string_view text, Integer start, Integer last) const;
  // Every occurrence, left to right; the replacement is never searched again.
  void Replace(std::u16string_view oldText, std::u16string_view newText);

  WideString ToString() const { return data_.substr(0, static_cast<std::size_t>(used_)); }

 private:
  WideString data_;  // its length is the capacity
  Integer used_ = 0;
};

// Growable in-memory bytes with 32-bit position and length. Reads stop at the length.
class MemoryStream : public TObject {
  HALVOY_CLASS(MemoryStream, TObject)
 public:
  explicit MemoryStream(Integer capacity);

  Integer Length() const noexcept { return length_; }
  // Grows the array when needed (it never shrinks).
  void SetLength(Integer n);
  Integer Position() const noexcept { return position_; }
  // A position beyond the length extends the length.
  void SetPosition(Integer p);

  void Write(const TBytes& buffer, Integer offset, Integer count);
  void WriteBuffer(const void* buffer, Integer count);
  void WriteByte(Byte b);
  // Returns the bytes copied: up to count, never past the length.
  Integer Read(TBytes& buffer, Integer offset, Integer count);
  // EReadError at or past the length.
  Byte ReadByte();

  // The array itself; its size is the capacity.
  TBytes& GetBuffer() noexcept { return data_; }
  // A copy of the bytes before the position.
  TBytes ToArray() const;

 private:
  void Require(Int64 needed);
  void WriteRaw(const Byte* source, Integer count);

  TBytes data_;
  Integer position_ = 0;
  Integer length_ = 0;
};

using TCancelHandler = TMethod<void()>;

class CancellationToken {
 public:
  CancellationToken() = default;
  CancellationToken(const CancellationToken&) = delete;
  CancellationToken& operator=(const CancellationToken&) = delete;

  bool IsCanceled() const;
  // OperationCanceledException "Operation canceled" once canceled.
  void CheckCanceled() const;
  // A handler already registered (same object and code) is not added twice; on a canceled token
  // the handler runs at once instead.
  void AddCancelHandler(TCancelHandler handler);
  void RemoveCancelHandler(TCancelHandler handler);
  // Sets the flag and runs the registered handlers, outside the lock, in their order.
  void Cancel();

 private:
  mutable std::mutex lock_;
  bool canceled_ = false;
  std::vector<TCancelHandler> handlers_;
};

}  // namespace halvoy
