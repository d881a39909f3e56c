/*
 * Converts floating-point and scaled currency values to text and reads text back. Formatting takes
 * two steps: FloatToDecimal or CurrencyToDecimal rounds the value into a TFloatRec of decimal
 * digits, then AppendRecText or, for picture formats, WritePicture lays those digits out without
 * rounding again. The rounding step therefore has to be told how many decimals the layout will
 * print. Reading copies the text with a plain point as separator and leaves the conversion to
 * std::from_chars. Nothing is kept between calls; separators and currency patterns come from the
 * TFormatSettings in use.
 */
#include "platform/rtl/NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace halvoy {

namespace {

// Infinity and NaN carry empty Digits just as zero does, so these two marks must be tested before
// IsZero is relied on.
constexpr SmallInt kInfExponent = 0x7FFF;
constexpr SmallInt kNanExponent = -0x8000;
constexpr Integer kMaxPrecision = 18;
// The magnitude of an Int64 has at most 19 digits, so this precision drops none of them.
constexpr Integer kCurrencyPrecision = 19;
// DigitsToKeep ignores the decimals limit from this value up.
constexpr Integer kNoDecimalLimit = 9999;

bool IsZero(const TFloatRec& r) { return r.Digits[0] == 0; }

void SetZero(TFloatRec& r) {
  r.Exponent = 0;
  r.Negative = false;
  r.Digits[0] = 0;
}

// Keeps `keep` of the `len` digits in r.Digits, rounding half up on the dropped ones, and strips
// trailing zeros. exp10 is the exponent of 0.d1d2...
void RoundDigits(TFloatRec& r, int len, int keep, int exp10) {
  // The value is below a tenth of the last place kept, so it cannot round up. 0.0004 with 2
  // decimals has exp10 -3, giving keep -1.
  if (keep < 0) {
    SetZero(r);
    return;
  }
  if (keep < len) {
    // A keep of 0 still looks at the first digit: 0.006 with 2 decimals has exp10 -2 and keep 0,
    // the 6 rounds up, and the result is digit 1 with exponent -1, which is 0.01.
    bool up = r.Digits[keep] >= '5';
    len = keep;
    if (up) {
      int i = len - 1;
      while (i >= 0 && r.Digits[i] == '9') --i;
      if (i < 0) {
        // All nines (or nothing kept): the value becomes 1 at the next power of ten.
        r.Digits[0] = '1';
        len = 1;
        ++exp10;
      } else {
        // The nines after position i have turned into zeros, so they are cut off: 1296 kept to 3
        // digits becomes 13 with the exponent unchanged.
        ++r.Digits[i];
        len = i + 1;
      }
    }
  }
  while (len > 0 && r.Digits[len - 1] == '0') --len;
  r.Digits[len] = 0;
  // Going through SetZero also drops the sign, so -0.004 at 2 decimals prints without a minus.
  if (len == 0) {
    SetZero(r);
    return;
  }
  r.Exponent = static_cast<SmallInt>(exp10);
}

// Number of digits kept for a value with exponent exp10: `precision` significant digits, and no
// more than `decimals` after the point.
int DigitsToKeep(int exp10, Integer precision, Integer decimals) {
  // For 1234.5678, exp10 is 4, so 2 decimals allow 6 significant digits. The result may be zero or
  // negative for small values; RoundDigits handles both.
  long keep = precision;
  if (decimals < kNoDecimalLimit) keep = std::min<long>(keep, static_cast<long>(exp10) + decimals);
  return static_cast<int>(keep);
}

// Expects value to be non-negative: callers write the sign first, since the padding zeros go in
// front of whatever to_chars produces. 5 with minDigits 3 gives 005.
void AppendExponentDigits(String& out, int value, Integer minDigits) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  int n = static_cast<int>(res.ptr - buf);
  for (int i = n; i < minDigits; ++i) out += '0';
  out.append(buf, res.ptr);
}

Integer Clamp(Integer v, Integer lo, Integer hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Shortest layout: no trailing zeros, and a separator only when digits follow it. The E form takes
// over when the integer part has more digits than the precision or more than three zeros follow
// the point: 0.0001 (e = -3) stays plain, 0.00001 (e = -4) becomes 1E-5.
void AppendGeneral(String& out, const TFloatRec& r, Integer precision, Integer expDigits, char decSep) {
  if (IsZero(r)) {
    out += '0';
    return;
  }
  if (r.Negative) out += '-';
  const char* d = r.Digits;
  int n = static_cast<int>(std::strlen(d));
  int e = r.Exponent;
  if (e > precision || e < -3) {
    out += d[0];
    if (n > 1) {
      out += decSep;
      out.append(d + 1, n - 1);
    }
    out += 'E';
    // Digits mean 0.d1d2..., while the text shows d1.d2..., so the printed exponent is one lower.
    int x = e - 1;
    if (x < 0) {
      out += '-';
      x = -x;
    }
    AppendExponentDigits(out, x, Clamp(expDigits, 0, 4));
    return;
  }
  // 0.00123 has digits 123 and e = -2, so two zeros go between the separator and the digits.
  if (e <= 0) {
    out += '0';
    out += decSep;
    out.append(static_cast<std::size_t>(-e), '0');
    out.append(d, n);
    return;
  }
  // Trailing zeros were stripped from Digits and are restored here: 1200 is held as 12 with e = 4.
  if (n <= e) {
    out.append(d, n);
    out.append(static_cast<std::size_t>(e - n), '0');
    return;
  }
  out.append(d, e);
  out += decSep;
  out.append(d + e, n - e);
}

// Unlike the general form, this one has a fixed width: the mantissa is padded to precision digits
// and the exponent sign is written even when positive. 1234.5 with precision 6 and expDigits 2
// gives 1.23450E+03.
void AppendExponent(String& out, const TFloatRec& r, Integer precision, Integer expDigits, char decSep) {
  if (r.Negative && !IsZero(r)) out += '-';
  const char* d = r.Digits;
  int n = static_cast<int>(std::strlen(d));
  out += n > 0 ? d[0] : '0';
  if (precision > 1) {
    out += decSep;
    for (int i = 1; i < precision; ++i) out += i < n ? d[i] : '0';
  }
  out += 'E';
  int x = IsZero(r) ? 0 : r.Exponent - 1;
  out += x < 0 ? '-' : '+';
  AppendExponentDigits(out, x < 0 ? -x : x, Clamp(expDigits, 0, 4));
}

// The unsigned fixed-point digits of r with `decimals` places, grouped when thousandSep != 0.
void AppendFixedDigits(String& out, const TFloatRec& r, Integer decimals, char decSep, char thousandSep) {
  const char* d = r.Digits;
  int n = static_cast<int>(std::strlen(d));
  int e = r.Exponent;
  if (e <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < e; ++i) {
      out += i < n ? d[i] : '0';
      // Digits still to come before the point. A separator follows when that is a positive
      // multiple of three, so 1234567 is split after the 1 (left = 6) and the 4 (left = 3).
      int left = e - 1 - i;
      if (thousandSep != 0 && left > 0 && left % 3 == 0) out += thousandSep;
    }
  }
  if (decimals > 0) {
    out += decSep;
    for (int i = 0; i < decimals; ++i) {
      // Negative while the zeros after the point are being written: 0.05 has e = -1, so the first
      // decimal is at pos -1 and prints 0, the second is at pos 0 and prints 5.
      int pos = e + i;
      out += (pos >= 0 && pos < n) ? d[pos] : '0';
    }
  }
}

// The number is built unsigned first, because the negative patterns can put the minus or
// parentheses on either side of the number or the currency string.
void AppendCurrency(String& out, const TFloatRec& r, Integer decimals, const TFormatSettings& fs) {
  String num;
  AppendFixedDigits(num, r, decimals, static_cast<char>(fs.DecimalSeparator),
                    static_cast<char>(fs.ThousandSeparator));
  const String& cur = fs.CurrencyString;
  if (!r.Negative || IsZero(r)) {
    switch (fs.CurrencyFormat) {
      case 0:
        out += cur;
        out += num;
        break;
      case 1:
        out += num;
        out += cur;
        break;
      case 2:
        out += cur;
        out += ' ';
        out += num;
        break;
      // Pattern 3, and the fallback for values outside the known range.
      default:
        out += num;
        out += ' ';
        out += cur;
        break;
    }
    return;
  }
  // With $ as currency and 5.00 as number, patterns 0 to 3 give ($5.00), -$5.00, $-5.00 and
  // $5.00-. Patterns 4 to 7 put the currency after the number, and 8 onwards add a space.
  switch (fs.NegCurrFormat) {
    case 0:
      out += '(';
      out += cur;
      out += num;
      out += ')';
      break;
    case 1:
      out += '-';
      out += cur;
      out += num;
      break;
    case 2:
      out += cur;
      out += '-';
      out += num;
      break;
    case 3:
      out += cur;
      out += num;
      out += '-';
      break;
    case 4:
      out += '(';
      out += num;
      out += cur;
      out += ')';
      break;
    case 5:
      out += '-';
      out += num;
      out += cur;
      break;
    case 6:
      out += num;
      out += '-';
      out += cur;
      break;
    case 7:
      out += num;
      out += cur;
      out += '-';
      break;
    case 8:
      out += '-';
      out += num;
      out += ' ';
      out += cur;
      break;
    case 9:
      out += '-';
      out += cur;
      out += ' ';
      out += num;
      break;
    case 10:
      out += num;
      out += ' ';
      out += cur;
      out += '-';
      break;
    case 11:
      out += cur;
      out += ' ';
      out += num;
      out += '-';
      break;
    case 12:
      out += cur;
      out += ' ';
      out += '-';
      out += num;
      break;
    case 13:
      out += num;
      out += '-';
      out += ' ';
      out += cur;
      break;
    case 14:
      out += '(';
      out += cur;
      out += ' ';
      out += num;
      out += ')';
      break;
    // Pattern 15, and the fallback for values outside the known range.
    default:
      out += '(';
      out += num;
      out += ' ';
      out += cur;
      out += ')';
      break;
  }
}

void AppendRecText(String& out, const TFloatRec& r, TFloatFormat format, Integer precision, Integer digits,
                   const TFormatSettings& fs) {
  // These marks come first because they are not real exponents: 0x7FFF would otherwise be taken
  // for a huge number and -0x8000 for a tiny one.
  if (r.Exponent == kInfExponent) {
    out += r.Negative ? "-INF" : "INF";
    return;
  }
  if (r.Exponent == kNanExponent) {
    out += "NAN";
    return;
  }
  char decSep = static_cast<char>(fs.DecimalSeparator);
  switch (format) {
    case ffGeneral: AppendGeneral(out, r, precision, digits, decSep); return;
    case ffExponent: AppendExponent(out, r, precision, digits, decSep); return;
    case ffFixed:
    case ffNumber:
    case ffCurrency: break;
  }
  // Too many integer digits for the precision: the general form.
  if (r.Exponent > precision) {
    // Here digits counted decimals, not exponent digits, so 0 is passed as the exponent width. As
    // Exponent exceeds precision, the E form results: 1E20 at precision 15 prints 1E20.
    AppendGeneral(out, r, precision, 0, decSep);
    return;
  }
  // The same clamp as in DecimalsFor, so the decimals printed are the decimals that were rounded
  // to.
  digits = Clamp(digits, 0, kMaxPrecision);
  if (format == ffCurrency) {
    AppendCurrency(out, r, digits, fs);
    return;
  }
  if (r.Negative && !IsZero(r)) out += '-';
  AppendFixedDigits(out, r, digits, decSep, format == ffNumber ? static_cast<char>(fs.ThousandSeparator) : 0);
}

// Decimals asked of FloatToDecimal for a format: general and exponent forms are not limited.
Integer DecimalsFor(TFloatFormat format, Integer digits) {
  return (format == ffGeneral || format == ffExponent) ? kNoDecimalLimit : Clamp(digits, 0, kMaxPrecision);
}

[[noreturn]] void RaiseInvalidFloat(const String& s) {
  throw EConvertError("'%s' is not a valid floating point value", {s});
}

}  // namespace

bool FloatToScientificText(Extended value, Integer fractionDigits, char* first, char* last) {
  // Without room for even the terminator nothing is written; in the other failures the buffer
  // receives an empty text.
  if (first == last) return false;
  // A value that is a double goes the fast way.
  std::to_chars_result res;
  const double asDouble = static_cast<double>(value);
  // The round trip through double is exact only if no bits were lost, so both branches give the
  // same digits. One character is held back from to_chars for the terminator.
  if (static_cast<Extended>(asDouble) == value)
    res = std::to_chars(first, last - 1, std::fabs(asDouble), std::chars_format::scientific, fractionDigits);
  else
    res = std::to_chars(first, last - 1, std::fabs(value), std::chars_format::scientific, fractionDigits);
  // Cut off, the text would be a prefix of the digits, or none at all: nothing is left to read.
  if (res.ec != std::errc()) {
    *first = 0;
    return false;
  }
  *res.ptr = 0;
  return true;
}

void FloatToDecimal(TFloatRec& result, Extended value, Integer precision, Integer decimals) {
  result.Negative = std::signbit(value);
  // NaN and infinity must leave before the digit extraction below, which relies on the fixed d.ddd
  // layout of finite values.
  if (std::isnan(value)) {
    result.Exponent = kNanExponent;
    result.Negative = false;
    result.Digits[0] = 0;
    return;
  }
  if (std::isinf(value)) {
    result.Exponent = kInfExponent;
    result.Digits[0] = 0;
    return;
  }
  // Also catches negative zero, whose sign SetZero clears.
  if (value == 0) {
    SetZero(result);
    return;
  }
  precision = Clamp(precision, 1, kMaxPrecision);
  // The 18-digit decimal form, correctly rounded.
  char buf[48];
  if (!FloatToScientificText(value, kMaxPrecision - 1, buf, buf + sizeof buf))
    AssertFailed("Decimal form of a float does not fit its buffer");
  // buf: d.ddddddddddddddddde[+-]x
  result.Digits[0] = buf[0];
  // Skips the point at buf[1]. Digits has no terminator until RoundDigits writes one.
  std::memcpy(result.Digits + 1, buf + 2, kMaxPrecision - 1);
  const char* ex = buf + 2 + (kMaxPrecision - 1) + 1;
  // Adding 1 turns d.ddd into 0.dddd: 1234.5 is written as 1.2345...e+03, so exp10 becomes 4.
  int exp10 = std::atoi(ex) + 1;
  RoundDigits(result, kMaxPrecision, DigitsToKeep(exp10, precision, decimals), exp10);
}

void CurrencyToDecimal(TFloatRec& result, Int64 scaled, Integer decimals) {
  if (scaled == 0) {
    SetZero(result);
    return;
  }
  result.Negative = scaled < 0;
  // Negating in unsigned arithmetic keeps the lowest Int64 correct, whose magnitude does not fit
  // in Int64.
  UInt64 mag = scaled < 0 ? UInt64(0) - static_cast<UInt64>(scaled) : static_cast<UInt64>(scaled);
  // The limit of 20 leaves the last element of Digits free for the terminator.
  auto res = std::to_chars(result.Digits, result.Digits + 20, mag);
  int len = static_cast<int>(res.ptr - result.Digits);
  *res.ptr = 0;
  // The scale of 10000 takes four places: 12345 has five digits and exponent 1, meaning 1.2345,
  // while 5 has exponent -3, meaning 0.0005.
  int exp10 = len - 4;
  RoundDigits(result, len, DigitsToKeep(exp10, kCurrencyPrecision, decimals), exp10);
}

String FloatToStrF(Extended value, TFloatFormat format, Integer precision, Integer digits,
                   const TFormatSettings& settings) {
  // Clamped here as well as in FloatToDecimal, because AppendRecText compares the exponent with
  // the same precision to choose the layout.
  precision = Clamp(precision, 1, kMaxPrecision);
  TFloatRec rec;
  FloatToDecimal(rec, value, precision, DecimalsFor(format, digits));
  String out;
  AppendRecText(out, rec, format, precision, digits, settings);
  return out;
}

String FloatToStrF(Extended value, TFloatFormat format, Integer precision, Integer digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

String CurrencyValueToStrF(Int64 scaled, TFloatFormat format, Integer digits,
                           const TFormatSettings& settings) {
  TFloatRec rec;
  CurrencyToDecimal(rec, scaled, DecimalsFor(format, digits));
  String out;
  // A currency exponent lies between -3 and 15, so at this precision the general form never
  // switches to E notation and the fixed forms never fall back to it.
  AppendRecText(out, rec, format, kCurrencyPrecision, digits, settings);
  return out;
}

String FloatToStr(Extended value, const TFormatSettings& settings) {
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

String FloatToStr(Extended value) { return FloatToStr(value, FormatSettings()); }

// ---- Picture format ----

namespace {

// What one section of a picture asks for, counted by AnalyzeSection before any digit is written,
// since rounding and alignment need the totals. The range is half-open; begin equal to end marks
// an empty section.
struct PictureSection {
  std::size_t begin = 0, end = 0;  // in the format text
  int intPlaceholders = 0;         // "0" and "#" before the decimal point
  int minIntDigits = 0;            // placeholders from the first "0" to the point
  int decPlaceholders = 0;
  int minDecDigits = 0;  // up to the last "0" after the point
  bool thousands = false;
  bool scientific = false;
};

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Index just past the quoted run starting at i (an unterminated quote runs to the end).
std::size_t SkipQuoted(const String& f, std::size_t i, std::size_t end) {
  // Expects f[i] to be the opening quote. Only the same quote character closes the run, so the
  // other kind can appear inside it.
  char q = f[i++];
  while (i < end && f[i] != q) ++i;
  return i < end ? i + 1 : end;
}

bool IsExponentAt(const String& f, std::size_t i, std::size_t end) {
  // An E without a sign after it is ordinary text.
  return (f[i] == 'E' || f[i] == 'e') && i + 1 < end && (f[i + 1] == '+' || f[i + 1] == '-');
}

// For #,##0.0# this finds 4 integer placeholders with the first 0 at index 3, so minIntDigits is
// 1; 2 decimals, of which 1 is required; and thousands set.
void AnalyzeSection(const String& f, PictureSection& s) {
  bool afterPoint = false;
  int firstZero = -1;
  for (std::size_t i = s.begin; i < s.end;) {
    char c = f[i];
    if (IsQuote(c)) {
      i = SkipQuoted(f, i, s.end);
      continue;
    }
    if (IsExponentAt(f, i, s.end)) {
      s.scientific = true;
      // Zeros after the exponent sign give the exponent's width, not mantissa places, so counting
      // must stop here.
      break;
    }
    if (c == '0' || c == '#') {
      if (afterPoint) {
        ++s.decPlaceholders;
        if (c == '0') s.minDecDigits = s.decPlaceholders;
      } else {
        if (c == '0' && firstZero < 0) firstZero = s.intPlaceholders;
        ++s.intPlaceholders;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      s.thousands = true;
    }
    ++i;
  }
  s.minIntDigits = firstZero < 0 ? 0 : s.intPlaceholders - firstZero;
}

// Splits at ";" outside quotes; at most three sections.
int SplitSections(const String& f, PictureSection (&sections)[3]) {
  int count = 0;
  std::size_t start = 0;
  // Running up to and including f.size() closes the last section, even an empty one after a final
  // semicolon. Empty sections are counted so that later ones keep their position.
  for (std::size_t i = 0; i <= f.size();) {
    if (i == f.size() || f[i] == ';') {
      sections[count].begin = start;
      sections[count].end = i;
      ++count;
      // A third section ends at the next semicolon, and the rest of the format is ignored.
      if (count == 3 || i == f.size()) break;
      start = ++i;
      continue;
    }
    if (IsQuote(f[i])) {
      i = SkipQuoted(f, i, f.size());
      continue;
    }
    ++i;
  }
  return count;
}

// Works in two passes: the first prepares the integer and decimal digits, padded and trimmed to
// the section's minimums; the second walks the picture and puts them at the placeholders, copying
// other text through.
void WritePicture(String& out, const String& f, const PictureSection& s, const TFloatRec& r, bool minus,
                  const TFormatSettings& fs) {
  const char* d = r.Digits;
  int n = static_cast<int>(std::strlen(d));
  String intDigits;
  String decDigits;
  int exponent = 0;
  if (s.scientific) {
    // The exponent puts as many digits before the point as there are placeholders there.
    exponent = IsZero(r) ? 0 : r.Exponent - s.intPlaceholders;
    // With 0.00E+00, 1234.5 is rounded to digits 123 with Exponent 4. One integer placeholder
    // gives mantissa 1.23 and exponent 3, printed as 1.23E+03.
    for (int i = 0; i < s.intPlaceholders; ++i) intDigits += i < n ? d[i] : '0';
    for (int i = 0; i < s.decPlaceholders; ++i) {
      int pos = s.intPlaceholders + i;
      decDigits += pos < n ? d[pos] : '0';
    }
    // Leading zeros of the mantissa are shown only where a "0" asks for them.
    std::size_t lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == '0' &&
           static_cast<int>(intDigits.size() - lead) > s.minIntDigits)
      ++lead;
    intDigits.erase(0, lead);
  } else {
    // A value below 1 gets no integer digits here, so #.## prints 0.5 as .5 while 0.## is padded
    // to 0.5 below.
    for (int i = 0; i < r.Exponent; ++i) intDigits += i < n ? d[i] : '0';
    for (int i = 0; i < s.decPlaceholders; ++i) {
      int pos = r.Exponent + i;
      decDigits += (pos >= 0 && pos < n) ? d[pos] : '0';
    }
    if (static_cast<int>(intDigits.size()) < s.minIntDigits)
      intDigits.insert(0, static_cast<std::size_t>(s.minIntDigits) - intDigits.size(), '0');
  }
  while (static_cast<int>(decDigits.size()) > s.minDecDigits && decDigits.back() == '0') decDigits.pop_back();

  if (minus) out += '-';
  const char thousandSep = static_cast<char>(fs.ThousandSeparator);
  const int intLen = static_cast<int>(intDigits.size());
  // fromRight is 0 for the units digit. Grouping depends on this position alone, so a comma works
  // the same wherever it stands among the placeholders.
  auto emitIntDigit = [&](int fromRight) {
    out += intDigits[static_cast<std::size_t>(intLen - 1 - fromRight)];
    if (s.thousands && !s.scientific && fromRight > 0 && fromRight % 3 == 0) out += thousandSep;
  };
  int intSeen = 0;
  int decSeen = 0;
  bool afterPoint = false;
  bool intDone = false;
  // Needed when the point or exponent arrives in a section without integer placeholders. Otherwise
  // the last placeholder has already set intDone, so no digit is written twice.
  auto flushAllInt = [&]() {
    for (int r2 = intLen - 1; r2 >= 0; --r2) emitIntDigit(r2);
    intDone = true;
  };
  for (std::size_t i = s.begin; i < s.end;) {
    char c = f[i];
    if (IsQuote(c)) {
      std::size_t j = SkipQuoted(f, i, s.end);
      // Leaves out the closing quote if there is one. The test j > i + 1 keeps a lone quote at the
      // end from being taken for its own closing quote.
      std::size_t stop = (j > i + 1 && f[j - 1] == c) ? j - 1 : j;
      out.append(f, i + 1, stop - (i + 1));
      i = j;
      continue;
    }
    if (IsExponentAt(f, i, s.end)) {
      if (!intDone) flushAllInt();
      out += c;
      // A negative exponent shows its minus in both forms; a plus appears only when the picture
      // has one.
      char signForm = f[i + 1];
      if (exponent < 0)
        out += '-';
      else if (signForm == '+')
        out += '+';
      i += 2;
      int zeros = 0;
      while (i < s.end && f[i] == '0') {
        ++zeros;
        ++i;
      }
      AppendExponentDigits(out, exponent < 0 ? -exponent : exponent, Clamp(zeros, 0, 4));
      continue;
    }
    if (c == '0' || c == '#') {
      if (!afterPoint) {
        // Placeholders after the exponent's digits were not counted: every digit is out already.
        if (intDone) {
          ++i;
          continue;
        }
        int fromRight = s.intPlaceholders - 1 - intSeen;
        // The first placeholder also takes the digits that have no placeholder of their own: 0.00
        // with 1234.5 writes 1, 2 and 3 here, then 4 below.
        if (intSeen == 0) {
          for (int r2 = intLen - 1; r2 > fromRight; --r2) emitIntDigit(r2);
        }
        // Placeholders to the left of the first digit print nothing. Text between placeholders
        // stays in place, so 00-00 turns 1234 into 12-34.
        if (fromRight < intLen) emitIntDigit(fromRight);
        ++intSeen;
        if (intSeen == s.intPlaceholders) intDone = true;
      } else {
        if (decSeen < static_cast<int>(decDigits.size())) out += decDigits[static_cast<std::size_t>(decSeen)];
        ++decSeen;
      }
    } else if (c == '.' && !afterPoint) {
      if (!intDone) flushAllInt();
      afterPoint = true;
      // The separator is dropped along with the decimals: 0.## prints 5 as 5.
      if (!decDigits.empty()) out += static_cast<char>(fs.DecimalSeparator);
    } else if (c != ',') {
      out += c;
    }
    ++i;
  }
  if (!intDone && s.intPlaceholders == 0 && !afterPoint) flushAllInt();
}

}  // namespace

String FormatFloat(const String& format, Extended value, const TFormatSettings& settings) {
  if (format.empty() || std::isnan(value) || std::isinf(value)) return FloatToStr(value, settings);
  PictureSection sections[3];
  int count = SplitSections(format, sections);
  for (int i = 0; i < count; ++i) AnalyzeSection(format, sections[i]);
  // An empty section counts as absent, so its values go to the first section.
  auto usable = [&](int i) { return i < count && sections[i].end > sections[i].begin; };

  int which = value > 0 ? 0 : (value < 0 ? 1 : 2);
  if (!usable(which)) which = 0;
  auto round = [&](const PictureSection& s, TFloatRec& r) {
    if (s.scientific)
      FloatToDecimal(r, value, Clamp(s.intPlaceholders + s.decPlaceholders, 1, kMaxPrecision),
                     kNoDecimalLimit);
    else
      FloatToDecimal(r, value, 15, s.decPlaceholders);
  };
  TFloatRec rec;
  // Rounding follows the chosen section, because each section may have its own number of decimals.
  round(sections[which], rec);
  // More integer digits than the digit form carries: the general form.
  if (!sections[which].scientific && rec.Exponent > kMaxPrecision) return FloatToStr(value, settings);
  // A small value may become zero only through rounding: 0.001 with 0.00;-0.00;nil prints nil. The
  // digits need no second rounding, being zero already.
  if (IsZero(rec) && which != 2 && usable(2)) which = 2;
  // A negative section supplies its own sign as text, so the minus is added only when the first
  // section stands in for it.
  bool minus = value < 0 && which == 0 && !IsZero(rec);
  String out;
  WritePicture(out, format, sections[which], rec, minus, settings);
  return out;
}

String FormatFloat(const String& format, Extended value) {
  return FormatFloat(format, value, FormatSettings());
}

// ---- Reading ----

bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& settings) {
  // The number is checked character by character and copied to buf, with the separator replaced by
  // the point from_chars expects. The value is assigned only on success.
  const char decSep = static_cast<char>(settings.DecimalSeparator);
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  char buf[128];
  String big;  // for texts longer than buf
  String* sink = nullptr;
  std::size_t len = 0;
  auto put = [&](char c) {
    if (sink != nullptr) {
      *sink += c;
    } else if (len < sizeof buf) {
      buf[len++] = c;
    } else {
      // Happens once, when buf is full: its contents move to big, and from then on put appends
      // there.
      big.assign(buf, len);
      big += c;
      sink = &big;
    }
  };
  bool negative = false;
  // The sign is kept out of the copy because from_chars does not accept a leading plus; it is
  // applied at the end.
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int mantissaDigits = 0;
  long intDigits = 0;  // significant digits before the point
  bool significant = false;
  while (i < n && s[i] >= '0' && s[i] <= '9') {
    if (s[i] != '0') significant = true;
    if (significant) ++intDigits;
    put(s[i++]);
    ++mantissaDigits;
  }
  // Together with intDigits this gives the size of the mantissa as a power of ten: 0.005 counts 2,
  // 12.5 has intDigits 2.
  long leadingFractionZeros = 0;
  if (i < n && s[i] == decSep) {
    ++i;
    put('.');
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      if (!significant && s[i] == '0') ++leadingFractionZeros;
      if (s[i] != '0') significant = true;
      put(s[i++]);
      ++mantissaDigits;
    }
  }
  // One digit on either side of the separator is enough, so both 5. and .5 are read.
  if (mantissaDigits == 0) return false;
  long exp10 = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    put('e');
    bool expNeg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      expNeg = s[i] == '-';
      put(s[i++]);
    }
    int expDigits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      // The cap prevents overflow on long exponents; the value stays below 1000000, still far
      // beyond any representable range.
      if (exp10 < 100000) exp10 = exp10 * 10 + (s[i] - '0');
      put(s[i++]);
      ++expDigits;
    }
    if (expDigits == 0) return false;
    if (expNeg) exp10 = -exp10;
  }
  while (i < n && s[i] == ' ') ++i;
  if (i != n) return false;
  const char* first = sink != nullptr ? sink->data() : buf;
  const char* last = first + (sink != nullptr ? sink->size() : len);
  Extended result = 0;
  auto res = std::from_chars(first, last, result, std::chars_format::general);
  // from_chars reports the same error for too large and too small, so the decimal magnitude
  // decides: 12e5000 gives 2 + 5000 and fails, 0.00005e-5000 gives -4 - 5000 and reads as zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to represent reads as zero; too large is an error.
    long magnitude = (intDigits > 0 ? intDigits : -leadingFractionZeros) + exp10;
    if (!significant || magnitude < 0)
      result = 0;
    else
      return false;
  } else if (res.ec != std::errc() || res.ptr != last) {
    return false;
  }
  value = negative ? -result : result;
  return true;
}

bool TryStrToFloat(const String& s, Extended& value) { return TryStrToFloat(s, value, FormatSettings()); }

bool TryStrToFloat(const String& s, Double& value, const TFormatSettings& settings) {
  Extended e;
  if (!TryStrToFloat(s, e, settings)) return false;
  // Checked before the cast, since converting a value outside the range of Double is undefined.
  if (std::fabs(e) > std::numeric_limits<Double>::max()) return false;
  value = static_cast<Double>(e);
  return true;
}

bool TryStrToFloat(const String& s, Double& value) { return TryStrToFloat(s, value, FormatSettings()); }

Extended StrToFloat(const String& s, const TFormatSettings& settings) {
  Extended v;
  if (!TryStrToFloat(s, v, settings)) RaiseInvalidFloat(s);
  return v;
}

Extended StrToFloat(const String& s) { return StrToFloat(s, FormatSettings()); }

Extended StrToFloatDef(const String& s, Extended def, const TFormatSettings& settings) {
  Extended v;
  // Text that is malformed and text that is too large both give def.
  return TryStrToFloat(s, v, settings) ? v : def;
}

Extended StrToFloatDef(const String& s, Extended def) { return StrToFloatDef(s, def, FormatSettings()); }

}  // namespace halvoy
