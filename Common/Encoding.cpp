/*
 * Converts between text and bytes for the ANSI page, UTF-16 in both byte orders, UTF-8 and other
 * code pages. InitializeEncodings creates the shared objects, the static getters lend out pointers
 * to them, and FinalizeEncodings destroys them. Whole-value methods return a new array or string;
 * range methods that produce bytes write into the caller's array and return the number of bytes.
 * Character positions count from 1 and byte positions from 0. A range with a count of zero or less
 * yields nothing and has its positions left unchecked.
 */
#include "Encoding.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "CodePage.h"

namespace halvoy {

HALVOY_CLASS_IMPL(Encoding, TObject)
HALVOY_CLASS_IMPL(ANSIEncoding, Encoding)
HALVOY_CLASS_IMPL(UnicodeEncoding, Encoding)
HALVOY_CLASS_IMPL(BigEndianUnicodeEncoding, UnicodeEncoding)
HALVOY_CLASS_IMPL(UTF8Encoding, Encoding)
HALVOY_CLASS_IMPL(CodePageEncoding, Encoding)

namespace {

// Owner of every encoding that the getters return. GetEncoding adds to codePages while earlier
// pointers are in use, which relies on the growing vector moving the owners and not the objects.
struct SharedEncodings {
  TOwned<ANSIEncoding> ansi{Create<ANSIEncoding>()};
  TOwned<UnicodeEncoding> unicode{Create<UnicodeEncoding>()};
  TOwned<BigEndianUnicodeEncoding> bigEndian{Create<BigEndianUnicodeEncoding>()};
  TOwned<UTF8Encoding> utf8{Create<UTF8Encoding>()};
  std::vector<TOwned<CodePageEncoding>> codePages;
};

// Null before InitializeEncodings and again after FinalizeEncodings; Shared() asserts on that.
std::unique_ptr<SharedEncodings> shared;

SharedEncodings& Shared() {
  Assert(shared != nullptr, "Encodings are not initialized");
  return *shared;
}

// Compares count with size - index instead of adding, so large values cannot overflow. With size
// 10, index 8 and count 2 pass as 2 <= 2, and count 3 fails. Index 10 passes with count 0 only.
bool InRange(Int64 index, Int64 count, std::size_t size) {
  return index >= 0 && count >= 0 && static_cast<UInt64>(index) <= size &&
         static_cast<UInt64>(count) <= size - static_cast<UInt64>(index);
}

// charCount characters from the 1-based charIndex.
template <class Text>
auto CharRange(const Text& chars, Integer charIndex, Integer charCount) {
  // Widened to 64 bits before the subtraction, so even the smallest Integer cannot overflow. For
  // five characters, charIndex 4 and charCount 2 become index 3 and pass; charIndex 0 becomes -1
  // and throws.
  if (!InRange(Int64{charIndex} - 1, charCount, chars.size())) throw ArgumentException(SArgumentOutOfRange);
  // The view borrows from chars, which has to outlive it.
  return std::basic_string_view<typename Text::value_type>(chars).substr(static_cast<std::size_t>(charIndex - 1),
                                                                         static_cast<std::size_t>(charCount));
}

// count bytes from the 0-based index.
std::string_view ByteRange(const TBytes& bytes, Integer index, Integer count) {
  // The result points into bytes and is valid only while that array lives and keeps its size.
  if (!InRange(index, count, bytes.size())) throw ArgumentException(SArgumentOutOfRange);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + index, static_cast<std::size_t>(count));
}

std::string_view AsText(const TBytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TBytes ToBytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// Stores data into bytes from byteIndex; the array must have room.
Integer PutBytes(TBytes& bytes, Integer byteIndex, std::string_view data) {
  // The array is never grown, and the check comes before the copy, so a refused call leaves it
  // unchanged.
  if (!InRange(byteIndex, static_cast<Int64>(data.size()), bytes.size())) {
    throw ArgumentException(SInvalidBufferLength);
  }
  // memcpy must not be given a null pointer even for zero bytes, and data() of an empty array may
  // be null.
  if (!data.empty()) std::memcpy(bytes.data() + byteIndex, data.data(), data.size());
  return static_cast<Integer>(data.size());
}

// Falls back to 1 when the system has no information on the page, which makes the caller treat it
// as single-byte.
Integer MaxCharSize(Cardinal codePage) {
  TCPInfo info;
  return GetCPInfo(codePage, info) ? static_cast<Integer>(info.MaxCharSize) : 1;
}

}  // namespace

// ---- Encoding

Encoding* Encoding::Default() { return Shared().ansi.get(); }
Encoding* Encoding::Unicode() { return Shared().unicode.get(); }
Encoding* Encoding::UTF8() { return Shared().utf8.get(); }

// Returns a borrowed pointer, or null for a page the system does not know. The order of the tests
// counts: where the ANSI page is itself UTF-8, its number gives the UTF-8 object, while CP_ACP
// still gives the ANSI one.
Encoding* Encoding::GetEncoding(Cardinal codePage) {
  SharedEncodings& s = Shared();
  if (codePage == 1200) return s.unicode.get();
  if (codePage == 1201) return s.bigEndian.get();
  if (codePage == CP_UTF8) return s.utf8.get();
  if (codePage == GetACP() || codePage == CP_ACP) return s.ansi.get();
  // A page asked for before gives the same object again, and skips the validity check below.
  for (const TOwned<CodePageEncoding>& e : s.codePages) {
    if (e->CodePage() == codePage) return e.get();
  }
  if (!IsValidCodePage(codePage)) return nullptr;
  s.codePages.push_back(MakeOwned<CodePageEncoding>(codePage));
  return s.codePages.back().get();
}

// ---- ANSIEncoding

ANSIEncoding::ANSIEncoding() : max_char_size_(MaxCharSize(CP_ACP)) { single_byte_ = max_char_size_ == 1; }

// A String already holds bytes of the ANSI page, so they are copied without conversion.
TBytes ANSIEncoding::GetBytesOfString(const String& chars) const { return ToBytes(chars); }

Integer ANSIEncoding::GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                            Integer charCount) const {
  if (charCount <= 0) return 0;
  return PutBytes(bytes, byteIndex, CharRange(chars, charIndex, charCount));
}

TBytes ANSIEncoding::GetBytesOfWideString(const WideString& chars) const { return ToBytes(WideToAnsi(chars)); }

// Cuts the range out of the UTF-16 text first and converts it afterwards. charCount therefore
// counts UTF-16 units, while the result counts bytes and can be larger.
Integer ANSIEncoding::GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                                TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  return PutBytes(bytes, byteIndex, WideToAnsi(CharRange(chars, charIndex, charCount)));
}

String ANSIEncoding::GetAnsiString(const TBytes& bytes) const { return String(AsText(bytes)); }

String ANSIEncoding::GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return String();
  return String(ByteRange(bytes, index, count));
}

WideString ANSIEncoding::GetWideString(const TBytes& bytes) const { return AnsiToWide(AsText(bytes)); }

WideString ANSIEncoding::GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return WideString();
  return AnsiToWide(ByteRange(bytes, index, count));
}

// The space to reserve if every character took the page's longest form: 10 characters at 2 bytes
// make 20.
Integer ANSIEncoding::GetMaxByteCount(Integer charCount) const { return charCount * max_char_size_; }

// ---- UnicodeEncoding

namespace {

// Works with shifts, so the result does not depend on the machine's byte order. The unit 0x20AC
// becomes AC 20, or 20 AC with bigEndian. Surrogate pairs pass through as two units.
std::string UnitsToBytes(std::u16string_view units, bool bigEndian) {
  std::string result(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto lo = static_cast<char>(units[i] & 0xFF);
    const auto hi = static_cast<char>(units[i] >> 8);
    result[2 * i] = bigEndian ? hi : lo;
    result[2 * i + 1] = bigEndian ? lo : hi;
  }
  return result;
}

// An odd last byte is dropped: 5 bytes give 2 units.
WideString BytesToUnits(std::string_view bytes, bool bigEndian) {
  WideString result(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    // The cast to Byte comes first because char may be signed; a byte such as 0xAC would otherwise
    // turn negative and spoil the combined value.
    const auto first = static_cast<Byte>(bytes[2 * i]);
    const auto second = static_cast<Byte>(bytes[2 * i + 1]);
    result[i] = static_cast<WideChar>(bigEndian ? (first << 8 | second) : (second << 8 | first));
  }
  return result;
}

}  // namespace

TBytes UnicodeEncoding::GetBytesOfString(const String& chars) const {
  return GetBytesOfWideString(AnsiToWide(chars));
}

// The text is widened before the range is cut, so charIndex and charCount refer to UTF-16 units of
// the converted text and not to bytes of chars.
Integer UnicodeEncoding::GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex,
                                               TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  return GetBytesOfWideStringRange(AnsiToWide(chars), charIndex, byteIndex, bytes, charCount);
}

TBytes UnicodeEncoding::GetBytesOfWideString(const WideString& chars) const {
  return ToBytes(UnitsToBytes(chars, BigEndian()));
}

Integer UnicodeEncoding::GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                                   TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  // Needs two bytes of room per unit: 3 units at byteIndex 4 take an array of at least 10 bytes,
  // and the call returns 6.
  return PutBytes(bytes, byteIndex, UnitsToBytes(CharRange(chars, charIndex, charCount), BigEndian()));
}

String UnicodeEncoding::GetAnsiString(const TBytes& bytes) const { return WideToAnsi(GetWideString(bytes)); }

String UnicodeEncoding::GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return String();
  return WideToAnsi(GetWideStringRange(bytes, index, count));
}

WideString UnicodeEncoding::GetWideString(const TBytes& bytes) const {
  return BytesToUnits(AsText(bytes), BigEndian());
}

// index and count are in bytes, so an odd index would pair the bytes of neighbouring units.
WideString UnicodeEncoding::GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return WideString();
  return BytesToUnits(ByteRange(bytes, index, count), BigEndian());
}

// ---- UTF8Encoding

TBytes UTF8Encoding::GetBytesOfString(const String& chars) const { return ToBytes(AnsiToUtf8(chars)); }

Integer UTF8Encoding::GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex, TBytes& bytes,
                                            Integer charCount) const {
  if (charCount <= 0) return 0;
  return GetBytesOfWideStringRange(AnsiToWide(chars), charIndex, byteIndex, bytes, charCount);
}

TBytes UTF8Encoding::GetBytesOfWideString(const WideString& chars) const { return ToBytes(WideToUtf8(chars)); }

// One unit can take up to three bytes: U+20AC with charCount 1 writes three and returns 3.
Integer UTF8Encoding::GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                                TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  return PutBytes(bytes, byteIndex, WideToUtf8(CharRange(chars, charIndex, charCount)));
}

String UTF8Encoding::GetAnsiString(const TBytes& bytes) const { return Utf8ToAnsi(AsText(bytes)); }

// The bytes are cut before decoding, so a border inside a multi-byte sequence hands the converter
// only part of a character.
String UTF8Encoding::GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return String();
  return Utf8ToAnsi(ByteRange(bytes, index, count));
}

WideString UTF8Encoding::GetWideString(const TBytes& bytes) const { return Utf8ToWide(AsText(bytes)); }

WideString UTF8Encoding::GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return WideString();
  return Utf8ToWide(ByteRange(bytes, index, count));
}

// ---- CodePageEncoding

CodePageEncoding::CodePageEncoding(Cardinal codePage)
    : code_page_(codePage), single_byte_(false), max_char_size_(MaxCharSize(codePage)) {
  // Set in the body because initialisers run in the order of declaration; here max_char_size_ is
  // certain to have its value.
  single_byte_ = max_char_size_ == 1;
}

TBytes CodePageEncoding::GetBytesOfString(const String& chars) const {
  return GetBytesOfWideString(AnsiToWide(chars));
}

Integer CodePageEncoding::GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex,
                                                TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  return GetBytesOfWideStringRange(AnsiToWide(chars), charIndex, byteIndex, bytes, charCount);
}

TBytes CodePageEncoding::GetBytesOfWideString(const WideString& chars) const {
  return ToBytes(WideToMultiByte(code_page_, chars));
}

// Converts straight into the caller's array, unlike the other classes, which build the bytes first
// and copy them with PutBytes. Lack of room therefore appears as a system error and not as
// SInvalidBufferLength.
Integer CodePageEncoding::GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                                    TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  const std::u16string_view source = CharRange(chars, charIndex, charCount);
  // A byteIndex equal to the array's size passes this check and is caught by the test for room
  // below.
  if (!InRange(byteIndex, 0, bytes.size())) throw ArgumentException(SArgumentOutOfRange);
  const auto room = static_cast<int>(bytes.size() - static_cast<std::size_t>(byteIndex));
  // No room at all would make the system call answer the size it needs instead of converting.
  if (room == 0) RaiseLastOSError(ENOBUFS);
  const int written = WideCharToMultiByte(code_page_, source.data(), static_cast<int>(source.size()),
                                          reinterpret_cast<char*>(bytes.data()) + byteIndex, room);
  // The source is not empty here, so a result of 0 can only mean that the conversion failed.
  if (written == 0) RaiseLastOSError();
  return written;
}

String CodePageEncoding::GetAnsiString(const TBytes& bytes) const { return WideToAnsi(GetWideString(bytes)); }

String CodePageEncoding::GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return String();
  return WideToAnsi(GetWideStringRange(bytes, index, count));
}

WideString CodePageEncoding::GetWideString(const TBytes& bytes) const {
  return MultiByteToWide(code_page_, AsText(bytes));
}

// index and count are in bytes, and the number of characters returned depends on the page.
WideString CodePageEncoding::GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return WideString();
  return MultiByteToWide(code_page_, ByteRange(bytes, index, count));
}

Integer CodePageEncoding::GetMaxByteCount(Integer charCount) const { return charCount * max_char_size_; }

// ---- shared objects

void InitializeEncodings() { shared = std::make_unique<SharedEncodings>(); }

// Destroys the encodings, so pointers obtained earlier must not be used afterwards. A repeated
// call finds nothing to free and does no harm.
void FinalizeEncodings() { shared.reset(); }

}  // namespace halvoy
