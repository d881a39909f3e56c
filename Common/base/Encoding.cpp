/*
 * Converts between 8-bit ANSI text, UTF-16 text and the bytes of a chosen encoding. The public
 * operations of the base class check their ranges and then call a few virtual conversions, which
 * by default take ANSI text through UTF-16. The encoding objects are shared: InitializeEncodings
 * builds four fixed ones, and GetEncoding adds one object for each further code page on demand.
 * FinalizeEncodings destroys them together, so a pointer obtained earlier must not be used after
 * it.
 */
#include "Common/base/Encoding.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "Common/CommonConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(Encoding, TObject)
HALVOY_CLASS_IMPL(ANSIEncoding, Encoding)
HALVOY_CLASS_IMPL(UnicodeEncoding, Encoding)
HALVOY_CLASS_IMPL(BigEndianUnicodeEncoding, UnicodeEncoding)
HALVOY_CLASS_IMPL(UTF8Encoding, Encoding)
HALVOY_CLASS_IMPL(CodePageEncoding, Encoding)

namespace {

struct SharedEncodings {
  TOwned<ANSIEncoding> ansi{Create<ANSIEncoding>()};
  TOwned<UnicodeEncoding> unicode{Create<UnicodeEncoding>()};
  TOwned<BigEndianUnicodeEncoding> bigEndian{Create<BigEndianUnicodeEncoding>()};
  TOwned<UTF8Encoding> utf8{Create<UTF8Encoding>()};
  // Any thread may ask for a code page first.
  std::mutex codePageLock;
  // Holds owners rather than the objects themselves, so a pointer already handed out stays valid
  // when the vector grows.
  std::vector<TOwned<CodePageEncoding>> codePages;  // guarded by codePageLock
};

std::unique_ptr<SharedEncodings> shared;

SharedEncodings& Shared() {
  Assert(shared != nullptr, "Encodings are not initialized");
  return *shared;
}

// Compares count with what is left after index instead of adding the two, so no sum can overflow.
// The subtraction cannot wrap, because index <= size is tested first. With size 10, index 8 admits
// a count of up to 2, and index 10 passes only with count 0.
bool InRange(Int64 index, Int64 count, std::size_t size) {
  return index >= 0 && count >= 0 && static_cast<UInt64>(index) <= size &&
         static_cast<UInt64>(count) <= size - static_cast<UInt64>(index);
}

// charCount characters from the 1-based charIndex.
template <class Text>
auto CharRange(const Text& chars, Integer charIndex, Integer charCount) {
  // Widened before the subtraction, so the smallest Integer does not overflow. An index of 0
  // becomes -1 and is refused.
  if (!InRange(Int64{charIndex} - 1, charCount, chars.size())) throw ArgumentException(SArgumentOutOfRange);
  return std::basic_string_view<typename Text::value_type>(chars).substr(
      static_cast<std::size_t>(charIndex - 1), static_cast<std::size_t>(charCount));
}

// count bytes from the 0-based index.
std::string_view ByteRange(const TBytes& bytes, Integer index, Integer count) {
  if (!InRange(index, count, bytes.size())) throw ArgumentException(SArgumentOutOfRange);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + index,
                          static_cast<std::size_t>(count));
}

std::string_view AsText(const TBytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TBytes ToBytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// Stores data into bytes from byteIndex; the array must have room.
Integer PutBytes(TBytes& bytes, Integer byteIndex, std::string_view data) {
  // Checked before the copy, so a refused call leaves the array untouched. The array is not grown
  // to fit.
  if (!InRange(byteIndex, static_cast<Int64>(data.size()), bytes.size())) {
    throw ArgumentException(SInvalidBufferLength);
  }
  // An empty array may have a null data pointer, which memcpy must not be given even for a length
  // of zero.
  if (!data.empty()) std::memcpy(bytes.data() + byteIndex, data.data(), data.size());
  return static_cast<Integer>(data.size());
}

// text in codePage; EConvertError naming the first character it has no form of.
String ExactText(Cardinal codePage, std::u16string_view text) {
  String out;
  std::size_t at = 0;
  // On failure the code below relies on at being the index of the unit that could not be
  // converted.
  if (WideToMultiByteExact(codePage, text, out, at)) return out;
  std::size_t length = 1;
  char32_t code = text[at];
  // A surrogate pair is joined so that the message names one character: D83D DE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate keeps its own value and a length of 1.
  if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
      text[at + 1] <= 0xDFFF) {
    code = 0x10000 + ((code - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    length = 2;
  }
  // The character itself where the 8-bit text has it.
  const String shown = WideToAnsi(text.substr(at, length));
  // A result of "?" is taken to mean that the ANSI code page cannot show the character either; the
  // message then carries only the hexadecimal code and the code page.
  throw EConvertError(SCharacterNotInCodePage,
                      {shown == "?" ? String() : "'" + shown + "' ", IntToHex(static_cast<UInt64>(code), 4),
                       static_cast<Integer>(codePage)});
}

// Falls back to 1 when the system has no information on the code page.
Integer MaxCharSize(Cardinal codePage) {
  TCPInfo info;
  return GetCPInfo(codePage, info) ? static_cast<Integer>(info.MaxCharSize) : 1;
}

}  // namespace

// ---- Encoding

Encoding* Encoding::Default() { return Shared().ansi.get(); }
Encoding* Encoding::Unicode() { return Shared().unicode.get(); }
Encoding* Encoding::UTF8() { return Shared().utf8.get(); }

Encoding* Encoding::GetEncoding(Cardinal codePage) {
  SharedEncodings& s = Shared();
  if (codePage == 1200) return s.unicode.get();
  if (codePage == 1201) return s.bigEndian.get();
  if (codePage == CP_UTF8) return s.utf8.get();
  // Tested before the cache, so the ANSI code page resolves to the shared object whether it is
  // asked for by number or as CP_ACP.
  if (codePage == GetACP() || codePage == CP_ACP) return s.ansi.get();
  // The fixed encodings above need no lock, since GetEncoding does not change them. The lock is
  // held from the search to the insertion, so two threads asking for the same new code page cannot
  // both add it.
  std::lock_guard guard(s.codePageLock);
  for (const TOwned<CodePageEncoding>& e : s.codePages) {
    if (e->CodePage() == codePage) return e.get();
  }
  // Nothing is stored for a refused code page, so the next request asks the system again.
  if (!IsValidCodePage(codePage)) return nullptr;
  s.codePages.push_back(MakeOwned<CodePageEncoding>(codePage));
  return s.codePages.back().get();
}

TBytes Encoding::GetBytesOfString(const String& chars) const { return ToBytes(EncodeAnsi(chars)); }

Integer Encoding::GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex,
                                        TBytes& bytes, Integer charCount) const {
  // Returns before the ranges are looked at, so a count of zero raises nothing even with an index
  // outside the text.
  if (charCount <= 0) return 0;
  // The whole text is converted before the range is cut, because the range counts UTF-16 units: a
  // double-byte character that becomes one unit counts as one.
  return GetBytesOfWideStringRange(AnsiToWide(chars), charIndex, byteIndex, bytes, charCount);
}

TBytes Encoding::GetBytesOfWideString(const WideString& chars) const { return ToBytes(EncodeWide(chars)); }

TBytes Encoding::GetExactBytesOfString(const String& chars) const { return ToBytes(EncodeAnsiExact(chars)); }

TBytes Encoding::GetExactBytesOfWideString(const WideString& chars) const {
  return ToBytes(EncodeWideExact(chars));
}

Integer Encoding::GetBytesOfWideStringRange(const WideString& chars, Integer charIndex, Integer byteIndex,
                                            TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  return PutBytes(bytes, byteIndex, EncodeWide(CharRange(chars, charIndex, charCount)));
}

String Encoding::GetAnsiString(const TBytes& bytes) const { return DecodeAnsi(AsText(bytes)); }

String Encoding::GetAnsiStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return String();
  return DecodeAnsi(ByteRange(bytes, index, count));
}

WideString Encoding::GetWideString(const TBytes& bytes) const { return DecodeWide(AsText(bytes)); }

WideString Encoding::GetWideStringRange(const TBytes& bytes, Integer index, Integer count) const {
  if (count <= 0) return WideString();
  return DecodeWide(ByteRange(bytes, index, count));
}

// The default costs two conversions. ANSIEncoding and UTF8Encoding override it with a direct path.
String Encoding::EncodeAnsi(std::string_view text) const { return EncodeWide(AnsiToWide(text)); }

String Encoding::DecodeAnsi(std::string_view bytes) const { return WideToAnsi(DecodeWide(bytes)); }

// A character without a form in the target is caught in EncodeWideExact, which ANSIEncoding and
// CodePageEncoding override with ExactText.
String Encoding::EncodeAnsiExact(std::string_view text) const { return EncodeWideExact(AnsiToWide(text)); }

// ---- ANSIEncoding

ANSIEncoding::ANSIEncoding() : max_char_size_(MaxCharSize(CP_ACP)) {}

// Cuts the range from the 8-bit text and copies it as it stands, with no detour through UTF-16, so
// a double-byte character counts as two.
Integer ANSIEncoding::GetBytesOfStringRange(const String& chars, Integer charIndex, Integer byteIndex,
                                            TBytes& bytes, Integer charCount) const {
  if (charCount <= 0) return 0;
  return PutBytes(bytes, byteIndex, CharRange(chars, charIndex, charCount));
}

String ANSIEncoding::EncodeWide(std::u16string_view text) const { return WideToAnsi(text); }

WideString ANSIEncoding::DecodeWide(std::string_view bytes) const { return AnsiToWide(bytes); }

// Passes the real code page number instead of CP_ACP, because ExactText puts it in the error
// message.
String ANSIEncoding::EncodeWideExact(std::u16string_view text) const { return ExactText(GetACP(), text); }

// ---- UnicodeEncoding

String UnicodeEncoding::EncodeWide(std::u16string_view text) const {
  const bool bigEndian = BigEndian();
  String result(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The halves are taken by value, not copied from memory, so the result does not depend on the
    // machine's byte order. U+0041 becomes 41 00, or 00 41 when BigEndian() is true.
    const auto lo = static_cast<char>(text[i] & 0xFF);
    const auto hi = static_cast<char>(text[i] >> 8);
    result[2 * i] = bigEndian ? hi : lo;
    result[2 * i + 1] = bigEndian ? lo : hi;
  }
  return result;
}

WideString UnicodeEncoding::DecodeWide(std::string_view bytes) const {
  const bool bigEndian = BigEndian();
  // The division rounds down, so five bytes give two units and the loop never reads past the end.
  WideString result(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    // Without the cast to Byte, a char above 0x7F could be sign-extended and spoil the other half
    // of the unit.
    const auto first = static_cast<Byte>(bytes[2 * i]);
    const auto second = static_cast<Byte>(bytes[2 * i + 1]);
    result[i] = static_cast<WideChar>(bigEndian ? (first << 8 | second) : (second << 8 | first));
  }
  return result;
}

// ---- UTF8Encoding

String UTF8Encoding::EncodeWide(std::u16string_view text) const { return WideToUtf8(text); }
WideString UTF8Encoding::DecodeWide(std::string_view bytes) const { return Utf8ToWide(bytes); }
String UTF8Encoding::EncodeAnsi(std::string_view text) const { return AnsiToUtf8(text); }
String UTF8Encoding::DecodeAnsi(std::string_view bytes) const { return Utf8ToAnsi(bytes); }

// ---- CodePageEncoding

CodePageEncoding::CodePageEncoding(Cardinal codePage)
    : code_page_(codePage), max_char_size_(MaxCharSize(codePage)) {}

String CodePageEncoding::EncodeWide(std::u16string_view text) const {
  return WideToMultiByte(code_page_, text);
}

WideString CodePageEncoding::DecodeWide(std::string_view bytes) const {
  return MultiByteToWide(code_page_, bytes);
}

String CodePageEncoding::EncodeWideExact(std::u16string_view text) const {
  return ExactText(code_page_, text);
}

// Replaces the base version, which builds an encoded string and then copies it; here the system
// converts straight into the caller's array.
Integer CodePageEncoding::GetBytesOfWideStringRange(const WideString& chars, Integer charIndex,
                                                    Integer byteIndex, TBytes& bytes,
                                                    Integer charCount) const {
  if (charCount <= 0) return 0;
  const std::u16string_view source = CharRange(chars, charIndex, charCount);
  // A count of 0 only asks that the start lies within the array. A byteIndex equal to the size
  // passes here and ends in the no-room error below.
  if (!InRange(byteIndex, 0, bytes.size())) throw ArgumentException(SArgumentOutOfRange);
  const auto room = static_cast<int>(bytes.size() - static_cast<std::size_t>(byteIndex));
  // With no room at all the system call would answer the size it needs instead of converting.
  if (room == 0) RaiseLastOSError(ENOBUFS);
  const int written = WideCharToMultiByte(code_page_, source.data(), static_cast<int>(source.size()),
                                          reinterpret_cast<char*>(bytes.data()) + byteIndex, room);
  // The source holds at least one unit here, so zero can only mean failure. The system's last
  // error has to be read before another call replaces it.
  if (written == 0) RaiseLastOSError();
  return written;
}

// ---- shared objects

void InitializeEncodings() { shared = std::make_unique<SharedEncodings>(); }

// After this, Shared() asserts until InitializeEncodings runs again.
void FinalizeEncodings() { shared.reset(); }

}  // namespace halvoy
