/*
 * Implements the text helpers on 8-bit strings, taking 1-based positions from callers and using
 * 0-based offsets inside. Quoting and StringReplace step over double-byte characters as units,
 * while comparing, trimming, Pos, Copy, Delete and Insert work on single bytes. Integer reading
 * runs through ParseInteger: the Try functions report its result, the StrTo functions raise
 * EConvertError on failure and the Def functions fall back to the caller's value. Boolean reading
 * has the same three layers over TryStrToBool.
 */
#include "platform/rtl/StrUtils.h"

#include <charconv>
#include <cstring>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumText.h"

namespace halvoy {

namespace {
inline unsigned char UpAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline unsigned char LowAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// First index >= from where needle starts on a character boundary of hay, or npos.
std::size_t FindOnBoundary(const String& hay, const String& needle, std::size_t from) {
  const std::size_t n = hay.size();
  const std::size_t m = needle.size();
  // The empty needle must be refused here because the loop reads needle[0].
  if (m == 0 || m > n) return String::npos;
  for (std::size_t i = from; i + m <= n;) {
    if (hay[i] == needle[0] && std::memcmp(hay.data() + i, needle.data(), m) == 0) return i;
    // Stepping over both bytes keeps a trail byte from starting a match: in the pair 81 41 (hex),
    // the second byte equals 'A' but is not that letter. A lead byte at the very end counts as one
    // byte.
    i += (IsDBCSLeadByte(hay[i]) && i + 1 < n) ? 2 : 1;
  }
  return String::npos;
}

constexpr bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

String UpperCase(const String& s) {
  String r = s;
  for (auto& c : r) c = static_cast<char>(UpAscii(static_cast<unsigned char>(c)));
  return r;
}

String LowerCase(const String& s) {
  String r = s;
  for (auto& c : r) c = static_cast<char>(LowAscii(static_cast<unsigned char>(c)));
  return r;
}

int CompareText(const String& a, const String& b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Folding to upper case also fixes the order against punctuation: 'a' against '_' gives 65 -
    // 95 = -30, so the letter sorts first.
    int d = UpAscii(static_cast<unsigned char>(a[i])) - UpAscii(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Texts compared are mostly the same bytes: memcmp tells that before the letters are folded.
bool SameText(const String& a, const String& b) {
  // Unequal sizes can be refused at once because ASCII folding never changes the length.
  return a.size() == b.size() && (a == b || CompareText(a, b) == 0);
}

int CompareStr(const String& a, const String& b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameStr(const String& a, const String& b) { return a == b; }

String Trim(const String& s) { return String(TrimmedView(s)); }

// The view points into the caller's bytes and must not outlive them. Scanning backwards by single
// bytes cannot cut a character, since trail bytes in code page 949 lie above the blank. Text made
// only of blanks gives an empty view.
std::string_view TrimmedView(std::string_view s) noexcept {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

WideString Trim(const WideString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

String TrimLeft(const String& s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlankOrControl(s[b])) ++b;
  return s.substr(b);
}

String TrimRight(const String& s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(0, e);
}

String AnsiQuotedStr(const String& s, char quote) {
  String r;
  r.reserve(s.size() + 2);
  r += quote;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The pair is copied whole so that a trail byte equal to the quote is not doubled.
    if (IsDBCSLeadByte(s[i]) && i + 1 < s.size()) {
      r += s[i];
      r += s[++i];
      continue;
    }
    if (s[i] == quote) r += quote;
    r += s[i];
  }
  r += quote;
  return r;
}

String QuotedStr(const String& s) { return AnsiQuotedStr(s, '\''); }

String AnsiExtractQuotedStr(const char*& src, char quote) {
  // A NUL quote is refused because it would match the terminator, and reading would then start
  // beyond the text.
  if (src == nullptr || *src != quote || quote == 0) return String();
  const char* p = src + 1;
  String r;
  while (*p != 0) {
    // The test of p[1] keeps a lone lead byte at the end from carrying p past the terminator.
    if (IsDBCSLeadByte(*p) && p[1] != 0) {
      r += p[0];
      r += p[1];
      p += 2;
      continue;
    }
    // In 'it''s' the first inner quote is skipped and the second is appended, giving it's. A quote
    // followed by anything else ends the text.
    if (*p == quote) {
      ++p;
      if (*p != quote) break;  // closing quote
    }
    r += *p++;
  }
  // Without a closing quote, src ends on the terminator and the result holds everything read.
  src = p;
  return r;
}

String AnsiDequotedStr(const String& s, char quote) {
  const char* p = s.c_str();
  // Reaching the terminator does not tell a closed text from an unclosed one, so the first and
  // last bytes decide. 'ab' gives ab, 'ab comes back unchanged, and 'ab'cd gives ab because p
  // stops before the c.
  String r = AnsiExtractQuotedStr(p, quote);
  // Not a quoted text, or one without its closing quote: the text itself.
  if ((r.empty() || *p == 0) && !s.empty() && (s.front() != quote || s.back() != quote)) return s;
  return r;
}

String StringReplace(const String& s, const String& oldPattern, const String& newPattern,
                     TReplaceFlags flags) {
  if (oldPattern.empty() || s.empty()) return s;
  const bool ignoreCase = flags.Contains(rfIgnoreCase);
  // Matches are found in the folded copy but cut out of s at the same offsets, so this relies on
  // AnsiUpperCase keeping every byte position.
  const String searchIn = ignoreCase ? AnsiUpperCase(s) : String();
  const String pattern = ignoreCase ? AnsiUpperCase(oldPattern) : String();
  const String& hay = ignoreCase ? searchIn : s;
  const String& needle = ignoreCase ? pattern : oldPattern;
  String r;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = FindOnBoundary(hay, needle, from);
    if (at == String::npos) break;
    r.append(s, from, at - from);
    r += newPattern;
    // The search resumes behind the match in the source, so inserted text is never searched:
    // replacing aa by a in aaaa gives aa.
    from = at + needle.size();
    if (!flags.Contains(rfReplaceAll)) break;
  }
  r.append(s, from, String::npos);
  return r;
}

Integer Pos(const String& sub, const String& s) { return PosEx(sub, s, 1); }

Integer PosEx(const String& sub, const String& s, Integer offset) {
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  // This is a plain byte search that, unlike StringReplace, ignores character boundaries.
  std::size_t at = s.find(sub, static_cast<std::size_t>(offset - 1));
  return at == String::npos ? 0 : static_cast<Integer>(at + 1);
}

String Copy(const String& s, Integer index, Integer count) {
  // Raising the index does not shorten count: Copy("abcdef", -1, 3) gives "abc". A count beyond
  // the end is cut by substr.
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return String();
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void Delete(String& s, Integer index, Integer count) {
  // An index below 1 deletes nothing here, whereas Copy and Insert raise it to 1.
  if (index < 1 || count <= 0 || static_cast<std::size_t>(index) > s.size()) return;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void Insert(const String& source, String& s, Integer index) {
  if (index < 1) index = 1;
  std::size_t at = static_cast<std::size_t>(index - 1);
  if (at > s.size()) at = s.size();
  s.insert(at, source);
}

String StringOfChar(char ch, Integer count) {
  return count > 0 ? String(static_cast<std::size_t>(count), ch) : String();
}

String IntToStr(Int64 value) {
  // The longest result, the smallest Int64 with its sign, takes 20 characters, so to_chars cannot
  // run out of room. It writes no terminator, hence the end pointer.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return String(buf, r.ptr);
}

String IntToStr(UInt64 value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return String(buf, r.ptr);
}

String IntToHex(UInt64 bits, Integer digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // Digits fill the buffer from its end, and the loop runs once even for 0, which gives "0". For
  // 1F (hex) with digits = 4, n becomes 2 and two zeros go in front: "001F". A smaller digits
  // value never cuts the number.
  do {
    buf[15 - n++] = kHex[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  String r;
  if (digits > n) r.assign(static_cast<std::size_t>(digits - n), '0');
  r.append(buf + 16 - n, static_cast<std::size_t>(n));
  return r;
}

namespace {

// The run-time library's integer reading for a signed type of `bits` bits.
bool ParseInteger(const String& s, int bits, Int64& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < n && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or hex prefix with no digit after it is not a number. On every failure out stays
  // untouched.
  if (i >= n) return false;
  const UInt64 signBit = UInt64(1) << (bits - 1);
  const UInt64 allBits = bits == 64 ? ~UInt64(0) : (UInt64(1) << bits) - 1;
  UInt64 v = 0;
  for (; i < n; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    if (hex) {
      // Tested before the shift, so no bit is lost: with 32 bits v may be at most 0FFFFFFF (hex)
      // when another digit arrives. Leading zeros are therefore free.
      if (v > (allBits >> 4)) return false;
      v = (v << 4) | d;
    } else {
      // The negative range reaches one further. For 32 bits and v = 214748364, the digit 8 gives
      // (2147483647 - 8) / 10 = 214748363, which refuses it; after a minus the limit is 2147483648
      // and the same digit fits.
      UInt64 limit = negative ? signBit : signBit - 1;
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  if (hex && bits < 64 && (v & signBit) != 0) v |= ~allBits;  // sign-extend the type's bits
  // Negating in unsigned arithmetic avoids signed overflow for the smallest Int64, whose magnitude
  // has no positive counterpart.
  if (negative) v = UInt64(0) - v;
  out = static_cast<Int64>(v);
  // Needed for input such as -$80000000: sign extension and negation leave +2147483648, which this
  // narrowing brings back to -2147483648. It assumes that any width below 64 is 32, as the callers
  // pass.
  if (bits < 64) out = static_cast<Int64>(static_cast<Integer>(out));
  return true;
}

[[noreturn]] void RaiseInvalidInteger(const String& s) {
  throw EConvertError("'%s' is not a valid integer value", {s});
}

}  // namespace

bool TryStrToInt(const String& s, Integer& value) {
  Int64 v;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<Integer>(v);
  return true;
}

bool TryStrToInt64(const String& s, Int64& value) { return ParseInteger(s, 64, value); }

Integer StrToInt(const String& s) {
  Integer v;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}

Int64 StrToInt64(const String& s) {
  Int64 v;
  if (!TryStrToInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

Integer StrToIntDef(const String& s, Integer def) {
  Integer v;
  // v has no value after a failed read, so it is used only on success.
  return TryStrToInt(s, v) ? v : def;
}

Int64 StrToInt64Def(const String& s, Int64 def) {
  Int64 v;
  return TryStrToInt64(s, v) ? v : def;
}

namespace {
constexpr const char* kTrueStr = "True";
constexpr const char* kFalseStr = "False";
}  // namespace

String BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? kTrueStr : kFalseStr;
  return value ? "-1" : "0";
}

bool TryStrToBool(const String& s, bool& value) {
  Extended number;
  // Numbers are tried first, so the "-1" and "0" written by BoolToStr read back as true and false.
  if (TryStrToFloat(s, number)) {
    value = number != 0;
    return true;
  }
  if (AnsiSameText(s, kTrueStr)) {
    value = true;
    return true;
  }
  if (AnsiSameText(s, kFalseStr)) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(const String& s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError("'%s' is not a valid boolean value", {s});
  return v;
}

bool StrToBoolDef(const String& s, bool def) {
  bool v;
  return TryStrToBool(s, v) ? v : def;
}

}  // namespace halvoy
