// Text routines with the run-time library's semantics; positions count from 1.
#pragma once

#include <concepts>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;

// ASCII-only case mapping and comparison: bytes above 127 are left alone.
String UpperCase(const String& s);
String LowerCase(const String& s);
int CompareText(const String& a, const String& b);
bool SameText(const String& a, const String& b);
// Byte-wise: the difference of the first differing bytes, else of the lengths.
int CompareStr(const String& a, const String& b);
bool SameStr(const String& a, const String& b);

// Remove every character up to and including the blank (codes 0..32).
String Trim(const String& s);
// The same for UTF-16 text: every code unit up to and including the blank.
WideString Trim(const WideString& s);
// The part of s that Trim copies.
std::string_view TrimmedView(std::string_view s) noexcept;
String TrimLeft(const String& s);
String TrimRight(const String& s);

// 'text' with embedded quotes doubled.
String QuotedStr(const String& s);
// The same with any quote character; double-byte characters are never split.
String AnsiQuotedStr(const String& s, char quote);
// Reads a quoted text at src: when *src is the quote, returns the text up to the closing quote
// (doubled quotes read as one) and leaves src past it; otherwise returns "" and leaves src alone.
// src points into a NUL-terminated text.
String AnsiExtractQuotedStr(const char*& src, char quote);
// The dequoted text of s; s itself when it is not a quoted text.
String AnsiDequotedStr(const String& s, char quote);

enum class TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
inline constexpr TReplaceFlag rfReplaceAll = TReplaceFlag::rfReplaceAll;
inline constexpr TReplaceFlag rfIgnoreCase = TReplaceFlag::rfIgnoreCase;

// A set of TReplaceFlag.
class TReplaceFlags {
 public:
  constexpr TReplaceFlags() noexcept = default;
  constexpr TReplaceFlags(TReplaceFlag f) noexcept : bits_(static_cast<unsigned>(f)) {}
  constexpr bool Contains(TReplaceFlag f) const noexcept { return (bits_ & static_cast<unsigned>(f)) != 0; }
  constexpr TReplaceFlags operator|(TReplaceFlags o) const noexcept { return FromBits(bits_ | o.bits_); }
  constexpr TReplaceFlags operator+(TReplaceFlags o) const noexcept { return *this | o; }
  constexpr bool operator==(const TReplaceFlags&) const noexcept = default;

 private:
  static constexpr TReplaceFlags FromBits(unsigned b) noexcept {
    TReplaceFlags r;
    r.bits_ = b;
    return r;
  }
  unsigned bits_ = 0;
};
constexpr TReplaceFlags operator|(TReplaceFlag a, TReplaceFlag b) noexcept {
  return TReplaceFlags(a) | TReplaceFlags(b);
}

// Case-insensitive search folds with AnsiUpperCase; matches never start on a trail byte.
String StringReplace(const String& s, const String& oldPattern, const String& newPattern,
                     TReplaceFlags flags);

// 1-based position of sub in s, 0 when absent or sub is empty.
Integer Pos(const String& sub, const String& s);
// The same from position offset on; 0 when offset is outside 1..Length(s).
Integer PosEx(const String& sub, const String& s, Integer offset = 1);
// count characters from index; index < 1 counts as 1, past the end gives "".
String Copy(const String& s, Integer index, Integer count);
// Removes count characters from index; nothing when index is outside 1..Length(s).
void Delete(String& s, Integer index, Integer count);
// Inserts source before index, clamped into 1..Length(s)+1.
void Insert(const String& source, String& s, Integer index);
String StringOfChar(char ch, Integer count);

String IntToStr(Int64 value);
String IntToStr(UInt64 value);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, Int64> &&
         !std::same_as<T, UInt64>) String IntToStr(T value) {
  if constexpr (std::signed_integral<T>)
    return IntToStr(static_cast<Int64>(value));
  else
    return IntToStr(static_cast<UInt64>(value));
}

// Upper-case hex with at least `digits` digits; negative values of types up to 32 bits show
// their 32-bit two's complement, wider ones their 64-bit one.
String IntToHex(UInt64 bits, Integer digits);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, UInt64>) String IntToHex(T value, Integer digits) {
  if constexpr (sizeof(T) <= 4)
    return IntToHex(static_cast<UInt64>(static_cast<Cardinal>(value)), digits);
  else
    return IntToHex(static_cast<UInt64>(value), digits);
}

// Reads [spaces][sign](digits | $hex | 0xhex | 0Xhex); hex may fill the type's bits (so
// "$FFFFFFFF" is -1), decimal must fit. EConvertError "'%s' is not a valid integer value".
Integer StrToInt(const String& s);
Int64 StrToInt64(const String& s);
Integer StrToIntDef(const String& s, Integer def);
Int64 StrToInt64Def(const String& s, Int64 def);
bool TryStrToInt(const String& s, Integer& value);
bool TryStrToInt64(const String& s, Int64& value);

// "-1"/"0", or "True"/"False" when useBoolStrs.
String BoolToStr(bool value, bool useBoolStrs = false);
// A number (non-zero is true) or "True"/"False" in any case; "'%s' is not a valid boolean value".
bool StrToBool(const String& s);
bool StrToBoolDef(const String& s, bool def);
bool TryStrToBool(const String& s, bool& value);

}  // namespace halvoy
