/*
 * Collects low-level helpers: variant comparison, buffer copying and trimming, wide text
 * comparison, hexadecimal conversion, range-checked date encoding and in-memory zlib compression.
 * Functions for char and WideChar text share templates. Compression goes through two replaceable
 * function pointers, which InitializeMemUtils sets to the zlib versions and FinalizeMemUtils
 * clears. CheckCompressorsLinked should come before CallCompressor and CallUncompressor, since
 * these call the pointers without testing them.
 */
#include "Common/base/MemUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Common/CommonConsts.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/VarUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EZlibError, Exception)
HALVOY_CLASS_IMPL(ECompressionError, EZlibError)
HALVOY_CLASS_IMPL(EDecompressionError, EZlibError)

TCompressProc CompressProc = nullptr;
TCompressProc UncompressProc = nullptr;

namespace {

bool IsByteArray(const Variant& v) { return VarIsArray(v) && VarArrayElementType(v) == varByte; }

// Only the two string types can count as empty here; a Null or unassigned variant does not.
bool IsEmptyString(const Variant& v) {
  switch (v.VType()) {
    case varString: return v.Data().VString->empty();
    case varOleStr: return v.Data().VOleStr->empty();
    default: return false;
  }
}

// The bytes of a byte array of any dimension count.
TBytes ByteArrayContent(const Variant& v) {
  // The dimensions multiply: bounds 0..2 and 1..4 give 3 * 4 = 12 bytes. The sum is done in Int64
  // so that far-apart bounds do not overflow.
  Int64 count = 1;
  for (Integer dim = 1; dim <= VarArrayDimCount(v); ++dim)
    count *= static_cast<Int64>(VarArrayHighBound(v, dim)) - VarArrayLowBound(v, dim) + 1;
  if (count <= 0) return {};
  // Locking reads the buffer without changing the value.
  Variant& array = const_cast<Variant&>(v);
  const Byte* data = static_cast<const Byte*>(VarArrayLock(array));
  // Copied before the unlock, because the pointer may be used only while the array is locked.
  TBytes bytes(data, data + count);
  VarArrayUnlock(array);
  return bytes;
}

}  // namespace

bool VarEqual(const Variant& left, const Variant& right) {
  // The references below may refer to these holders, so they must live as long as a and b.
  Variant leftHolder, rightHolder;
  const Variant& a = VarResolveByRef(left, leftHolder);
  const Variant& b = VarResolveByRef(right, rightHolder);
  const TVarType ta = a.VType(), tb = b.VType();
  // If one side is varOleStr and the other is a string of either kind, both are compared as wide
  // text. This comes first, so two empty strings of different types are equal as well.
  const bool wide = (ta == varOleStr && VarIsStr(b)) || (tb == varOleStr && VarIsStr(a));
  if (wide) return VarToWideStr(a) == VarToWideStr(b);
  // Null equals only Null; the operator at the end never sees it.
  if (ta == varNull || tb == varNull) return ta == tb;
  // An empty string equals only another empty string, so it is never passed to the general
  // comparison against, say, a number.
  if (IsEmptyString(a) || IsEmptyString(b)) return IsEmptyString(a) && IsEmptyString(b);
  const bool byteA = IsByteArray(a), byteB = IsByteArray(b);
  // Only the contents count, not the bounds: arrays over 0..3 and 1..4 with the same four bytes
  // are equal.
  if (byteA || byteB) return byteA && byteB && ByteArrayContent(a) == ByteArrayContent(b);
  return a == b;
}

TDateTime TimeStampToDateTimeChecked(const TTimeStamp& timeStamp) { return TimeStampToDateTime(timeStamp); }

// Source and destination may overlap, as memmove allows. A count of zero or less touches neither
// pointer.
void CopyBuffer(const void* source, void* dest, NativeInt count) {
  if (count > 0) std::memmove(dest, source, static_cast<std::size_t>(count));
}

void FillBuffer(void* dest, NativeInt count, Byte value) {
  if (count > 0) std::memset(dest, value, static_cast<std::size_t>(count));
}

TBytes BufferToBytes(const void* source, Integer length) {
  if (source == nullptr || length <= 0) return {};
  const Byte* p = static_cast<const Byte*>(source);
  return TBytes(p, p + length);
}

Integer WideStrLength(const WideChar* text) noexcept {
  return text == nullptr ? 0 : static_cast<Integer>(std::char_traits<char16_t>::length(text));
}

namespace {

// Counts back over blanks and zero units in any mixture: 'A', 'B', 0, ' ', 0 with length 5 gives
// 2. A zero inside the text does not end it, so 'A', 0, 'B' keeps its length of 3.
template <class Char>
Integer TrimmedLength(const Char* buffer, Integer length) {
  while (length > 0 && (buffer[length - 1] == Char(' ') || buffer[length - 1] == Char(0))) --length;
  return length;
}

template <class Char>
Integer TrimInPlace(Char* buffer, Integer length) {
  if (buffer == nullptr || length <= 0) return 0;
  const Integer trimmed = TrimmedLength(buffer, length);
  // Written only when something was cut, so a buffer filled to its full length is not written past
  // its end.
  if (trimmed < length) buffer[trimmed] = Char(0);
  return trimmed;
}

template <class Char>
std::basic_string<Char> TrimToString(const Char* buffer, Integer length) {
  if (buffer == nullptr) return {};
  // A length of -1 asks for zero-terminated text; other negative lengths give an empty string.
  if (length == -1) length = static_cast<Integer>(std::char_traits<Char>::length(buffer));
  if (length <= 0) return {};
  return std::basic_string<Char>(buffer, static_cast<std::size_t>(TrimmedLength(buffer, length)));
}

// At most n units, ending at a zero unit.
std::u16string_view Prefix(const WideChar* text, Integer n) {
  if (text == nullptr || n <= 0) return {};
  // The bound is tested before the unit is read, so a text of n units needs no terminator.
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(n) && text[length] != 0) ++length;
  return {text, length};
}

std::u16string_view Whole(const WideChar* text) { return text == nullptr ? std::u16string_view() : text; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of a character in "0".."f" (48..102); 0 for the ones that are no digit.
constexpr Byte HexValue(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Wider than a test for hexadecimal digits: characters between the digits and the letters pass too
// and count as 0 in HexValue. So "1G" reads as 0x10, while "1z" stops the conversion.
constexpr bool InHexRange(Byte c) { return c >= '0' && c <= 'f'; }

// Writes 2 * count characters and no terminator, so the caller provides the room and ends the
// text. The byte 0x3F becomes "3F".
template <class Char>
void BinToHex(const void* bytes, Char* text, Integer count) {
  const Byte* p = static_cast<const Byte*>(bytes);
  for (Integer i = 0; i < count; ++i) {
    text[2 * i] = static_cast<Char>(kHexDigits[p[i] >> 4]);
    text[2 * i + 1] = static_cast<Char>(kHexDigits[p[i] & 0x0F]);
  }
}

// Takes count as the number of bytes to produce and returns how many were written. The text "4A6"
// with count 2 stores 0x4A, meets the terminator in the second pair and returns 1.
template <class Char>
Integer HexToBin(const Char* text, void* bytes, Integer count) {
  Byte* out = static_cast<Byte*>(bytes);
  Integer i = 0;
  for (; i < count; ++i) {
    // The second character is read only after the first passed, so a terminator ends it.
    const Byte high = static_cast<Byte>(text[2 * i] & 0xFF);
    if (!InHexRange(high)) break;
    const Byte low = static_cast<Byte>(text[2 * i + 1] & 0xFF);
    if (!InHexRange(low)) break;
    out[i] = static_cast<Byte>(HexValue(high) << 4 | HexValue(low));
  }
  return i;
}

// Ends the zlib stream on every way out; on the success path the caller ends it and checks.
template <int (*End)(z_streamp)>
class TStreamGuard {
 public:
  explicit TStreamGuard(z_stream& stream) : stream_(stream) {}
  TStreamGuard(const TStreamGuard&) = delete;
  TStreamGuard& operator=(const TStreamGuard&) = delete;
  ~TStreamGuard() {
    if (active_) End(&stream_);
  }
  int Finish() {
    // Cleared first, so the destructor does not end the stream a second time.
    active_ = false;
    return End(&stream_);
  }

 private:
  z_stream& stream_;
  bool active_ = true;
};

z_stream StreamOver(void* dest, Cardinal destLength, const void* source, Cardinal sourceLength) {
  // Zeroed allocator fields make zlib use its own allocation, and they must be set before
  // deflateInit or inflateInit. The stream is returned by value only because it is not yet
  // initialized; afterwards zlib's state refers back to its address.
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
  stream.avail_in = sourceLength;
  stream.next_out = static_cast<Bytef*>(dest);
  stream.avail_out = destLength;
  return stream;
}

}  // namespace

Integer RightTrimBuffer(char* buffer, Integer length) { return TrimInPlace(buffer, length); }

Integer RightTrimmedLength(const char* buffer, Integer length) noexcept {
  return buffer == nullptr || length <= 0 ? 0 : TrimmedLength(buffer, length);
}

String RightTrimToString(const char* buffer, Integer length) { return TrimToString(buffer, length); }

Integer RightTrimWideBuffer(WideChar* buffer, Integer length) { return TrimInPlace(buffer, length); }

WideString RightTrimToWideString(const WideChar* buffer, Integer length) {
  return TrimToString(buffer, length);
}

// Each side ends at n units or at its first zero, whichever comes first. Null or an n of zero or
// less compares as empty text.
Integer WideCompareStrLen(const WideChar* a, const WideChar* b, Integer n) {
  return CompareStringW(SORT_STRINGSORT, Prefix(a, n), Prefix(b, n));
}

Integer WideCompareTextLen(const WideChar* a, const WideChar* b, Integer n) {
  return CompareStringW(SORT_STRINGSORT | NORM_IGNORECASE, Prefix(a, n), Prefix(b, n));
}

Integer WideCompareStrings(const WideChar* a, const WideChar* b) {
  return CompareStringW(SORT_STRINGSORT, Whole(a), Whole(b));
}

Integer WideCompareTexts(const WideChar* a, const WideChar* b) {
  return CompareStringW(SORT_STRINGSORT | NORM_IGNORECASE, Whole(a), Whole(b));
}

void BinToHexA(const void* bytes, char* text, Integer count) { BinToHex(bytes, text, count); }

void BinToHexW(const void* bytes, WideChar* text, Integer count) { BinToHex(bytes, text, count); }

Integer HexToBinA(const char* text, void* bytes, Integer count) { return HexToBin(text, bytes, count); }

Integer HexToBinW(const WideChar* text, void* bytes, Integer count) { return HexToBin(text, bytes, count); }

bool TryEncodeDateParts(Integer year, Integer month, Integer day, TDateTime& date) {
  // Checked as Integer before the narrowing to Word, where a year of 65537 would turn into 1 and
  // pass. Days past the end of a month, such as 31 April, are left to TryEncodeDate.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
}

bool TryEncodeTimeParts(Integer hour, Integer minute, Integer second, Integer millisecond, TDateTime& time) {
  if (hour < 0 || minute < 0 || second < 0 || millisecond < 0) return false;
  if (hour >= HoursPerDay || minute >= MinsPerHour || second >= SecsPerMin || millisecond >= MSecsPerSec)
    return false;
  return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(minute), static_cast<Word>(second),
                       static_cast<Word>(millisecond), time);
}

bool TryEncodeDateTimeParts(Integer year, Integer month, Integer day, Integer hour, Integer minute,
                            Integer second, Integer millisecond, TDateTime& value) {
  TDateTime date, time;
  // Both parts go into locals, so value is assigned only when date and time are valid.
  if (!TryEncodeDateParts(year, month, day, date) ||
      !TryEncodeTimeParts(hour, minute, second, millisecond, time))
    return false;
  // Before day zero the time fraction counts away from zero: 1899-12-29 06:00 has date -1 and time
  // 0.25 and is stored as -1.25, not -0.75.
  value = date >= 0 ? date + time : date - time;
  return true;
}

void CheckCompressorsLinked() {
  if (CompressProc == nullptr) throw Exception(SCompressorNotLinked);
  if (UncompressProc == nullptr) throw Exception(SUncompressorNotLinked);
}

Integer CallCompressor(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength) {
  return CompressProc(dest, destLength, source, sourceLength);
}

Integer CallUncompressor(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength) {
  return UncompressProc(dest, destLength, source, sourceLength);
}

// Only negative zlib codes are errors. Z_OK and other positive codes pass, so the caller still has
// to test for Z_STREAM_END.
Integer CheckCompressResult(Integer code) {
  if (code < 0) throw ECompressionError(SZlibResultError);
  return code;
}

Integer CheckDecompressResult(Integer code) {
  if (code < 0) throw EDecompressionError(SZlibResultError);
  return code;
}

// The end of a stream that stopped early reports an error of its own; the caller hears of the
// buffer instead, so only the end of a finished stream is checked.
Integer ZCompressBuffer(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength) {
  z_stream stream = StreamOver(dest, destLength, source, sourceLength);
  CheckCompressResult(deflateInit(&stream, Z_DEFAULT_COMPRESSION));
  // Created only after deflateInit succeeded, so a stream that never started is not ended.
  TStreamGuard<deflateEnd> guard(stream);
  const Integer result = CheckCompressResult(deflate(&stream, Z_FINISH));
  // With Z_FINISH, a result of Z_OK means the output filled up before the data was finished.
  if (result != Z_STREAM_END) throw EZlibError(SZlibTargetTooSmall);
  CheckCompressResult(guard.Finish());
  // On entry destLength is the room in dest; only full success replaces it with the compressed
  // size.
  destLength = static_cast<Cardinal>(stream.total_out);
  return result;
}

Integer ZDecompressBuffer(void* dest, Cardinal& destLength, const void* source, Cardinal sourceLength) {
  z_stream stream = StreamOver(dest, destLength, source, sourceLength);
  // Expects the zlib format, header and checksum included, which is what deflateInit in
  // ZCompressBuffer produces.
  CheckDecompressResult(inflateInit(&stream));
  TStreamGuard<inflateEnd> guard(stream);
  const Integer result = CheckDecompressResult(inflate(&stream, Z_FINISH));
  if (result != Z_STREAM_END) throw EZlibError(SZlibTargetTooSmall);
  CheckDecompressResult(guard.Finish());
  return result;
}

void InitializeMemUtils() {
  CompressProc = ZCompressBuffer;
  UncompressProc = ZDecompressBuffer;
}

// From here on CheckCompressorsLinked raises again. The pointers are plain variables, so no other
// thread may be compressing while they change.
void FinalizeMemUtils() {
  CompressProc = nullptr;
  UncompressProc = nullptr;
}

}  // namespace halvoy
