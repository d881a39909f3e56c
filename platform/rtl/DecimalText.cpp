#include "DecimalText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "FormatSettings.h"

namespace halvoy {

namespace {

// Exponents beyond this only make absurdly long digit strings; every caller refuses or
// underflows such values anyway.
constexpr long kExponentLimit = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one unit in the last place of a digit string.
void IncrementDigits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// value = 0.Digits × 10^exponent: the position of the decimal point from the first digit.
int PointPosition(const TDecimal& value) { return value.IntegerDigits(); }

void RoundToSignificant(TDecimal& value, int significant) {
  int excess = static_cast<int>(value.Digits.size()) - significant;
  if (excess > 0) RescaleDecimal(value, value.Scale - excess, TDecimalRounding::HalfAwayFromZero);
}

String ExponentText(int exponent, bool forceSign, int minDigits) {
  String digits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  if (exponent < 0) return "-" + digits;
  return forceSign ? "+" + digits : digits;
}

// "1234567" -> "1,234,567"
String GroupThousands(const String& integer, AnsiChar separator) {
  if (separator == 0) return integer;
  String out;
  std::size_t n = integer.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += static_cast<char>(separator);
    out += integer[i];
  }
  return out;
}

// Patterns of CurrencyFormat (0..3) and NegCurrFormat (0..15): '$' the currency string,
// '1' the amount.
constexpr const char* kPositiveCurrency[] = {"$1", "1$", "$ 1", "1 $"};
constexpr const char* kNegativeCurrency[] = {"($1)", "-$1", "$-1",  "$1-",  "(1$)",  "-1$",  "1-$",  "1$-",
                                             "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

String PlaceCurrency(const String& amount, bool negative, const TFormatSettings& settings) {
  const char* pattern = negative ? kNegativeCurrency[settings.NegCurrFormat % 16]
                                 : kPositiveCurrency[settings.CurrencyFormat % 4];
  String out;
  for (const char* p = pattern; *p != 0; ++p) {
    if (*p == '$') out += settings.CurrencyString;
    else if (*p == '1') out += amount;
    else out += *p;
  }
  return out;
}

// The integer digits (at least "0") and the Scale decimals of a value with Scale >= 0.
void SplitDecimal(const TDecimal& value, String& integer, String& fraction) {
  std::size_t places = static_cast<std::size_t>(value.Scale);
  String all = value.Digits;
  if (all.size() <= places) all.insert(0, places + 1 - all.size(), '0');
  integer = all.substr(0, all.size() - places);
  fraction = all.substr(all.size() - places);
}

String FormatGeneral(TDecimal value, int precision, int digits, char separator) {
  RoundToSignificant(value, precision);
  value.StripTrailingZeros();
  if (value.IsZero()) return "0";
  String out = value.Negative ? "-" : "";
  const String& d = value.Digits;
  int point = PointPosition(value);
  if (point > precision || point < -3) {
    out += d[0];
    if (d.size() > 1) out += separator + d.substr(1);
    return out + "E" + ExponentText(point - 1, false, digits);
  }
  if (point <= 0) return out + "0" + separator + String(-point, '0') + d;
  if (point >= static_cast<int>(d.size())) return out + d + String(point - d.size(), '0');
  return out + d.substr(0, point) + separator + d.substr(point);
}

String FormatExponent(TDecimal value, int precision, int digits, char separator) {
  RoundToSignificant(value, precision);
  int exponent = value.IsZero() ? 0 : PointPosition(value) - 1;
  String d = value.Digits.substr(0, precision);
  d.resize(precision, '0');
  String out = value.IsZero() || !value.Negative ? "" : "-";
  out += d[0];
  if (precision > 1) out += separator + d.substr(1);
  return out + "E" + ExponentText(exponent, true, digits);
}

}  // namespace

void TDecimal::Trim() {
  std::size_t first = Digits.find_first_not_of('0');
  Digits.erase(0, first == std::string::npos ? Digits.size() : first);
  if (Digits.empty()) Negative = false;
}

void TDecimal::StripTrailingZeros(int minScale) {
  while (!Digits.empty() && Digits.back() == '0' && Scale > minScale) {
    Digits.pop_back();
    --Scale;
  }
  if (Digits.empty()) Scale = std::max(minScale, 0);
}

bool RescaleDecimal(TDecimal& value, int scale, TDecimalRounding rounding) {
  if (scale >= value.Scale) {
    if (!value.IsZero()) value.Digits.append(scale - value.Scale, '0');
    value.Scale = scale;
    return true;
  }
  std::size_t drop = static_cast<std::size_t>(value.Scale - scale);
  value.Scale = scale;
  if (value.IsZero()) return true;
  std::string kept, dropped;
  if (drop >= value.Digits.size()) {
    dropped = String(drop - value.Digits.size(), '0') + value.Digits;
  } else {
    kept = value.Digits.substr(0, value.Digits.size() - drop);
    dropped = value.Digits.substr(value.Digits.size() - drop);
  }
  bool lost = dropped.find_first_not_of('0') != std::string::npos;
  bool up = false;
  if (lost && rounding != TDecimalRounding::Truncate) {
    char first = dropped[0];
    bool restNonZero = dropped.find_first_not_of('0', 1) != std::string::npos;
    if (first > '5' || (first == '5' && restNonZero)) up = true;
    else if (first == '5') {
      bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
      up = rounding == TDecimalRounding::HalfAwayFromZero || lastOdd;
    }
  }
  if (up) IncrementDigits(kept);
  value.Digits = std::move(kept);
  value.Trim();
  return !lost;
}

int CompareDecimal(const TDecimal& a, const TDecimal& b) {
  bool aNeg = a.Negative && !a.IsZero();
  bool bNeg = b.Negative && !b.IsZero();
  if (a.IsZero() && b.IsZero()) return 0;
  if (aNeg != bNeg) return aNeg ? -1 : 1;
  int magnitude;
  if (a.IsZero() || b.IsZero()) {
    magnitude = a.IsZero() ? -1 : 1;
  } else if (a.IntegerDigits() != b.IntegerDigits()) {
    magnitude = a.IntegerDigits() < b.IntegerDigits() ? -1 : 1;
  } else {
    // Same point position: compare digit by digit, missing trailing digits being zeros.
    std::size_t n = std::max(a.Digits.size(), b.Digits.size());
    magnitude = 0;
    for (std::size_t i = 0; i < n && magnitude == 0; ++i) {
      char x = i < a.Digits.size() ? a.Digits[i] : '0';
      char y = i < b.Digits.size() ? b.Digits[i] : '0';
      if (x != y) magnitude = x < y ? -1 : 1;
    }
  }
  return aNeg ? -magnitude : magnitude;
}

bool ParseDecimal(std::string_view text, char decimalSeparator, bool allowExponent, TDecimal& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long fraction = 0;
  while (i < n && IsDigit(text[i])) digits += text[i++];
  if (i < n && text[i] == decimalSeparator) {
    ++i;
    while (i < n && IsDigit(text[i])) {
      digits += text[i++];
      ++fraction;
    }
  }
  if (digits.empty()) return false;
  long exponent = 0;
  if (allowExponent && i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i >= n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) exponent = std::min(exponent * 10 + (text[i++] - '0'), kExponentLimit);
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return false;
  TDecimal result;
  result.Negative = negative;
  result.Digits = std::move(digits);
  long scale = fraction - exponent;
  result.Scale = static_cast<int>(scale);
  result.Trim();
  if (result.IsZero()) result.Scale = static_cast<int>(std::clamp(scale, 0L, kExponentLimit));
  value = std::move(result);
  return true;
}

TDecimal DecimalFromInt64(Int64 value, int scale) {
  TDecimal d;
  d.Negative = value < 0;
  UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  d.Digits = magnitude == 0 ? std::string() : std::to_string(magnitude);
  d.Scale = scale;
  d.Trim();
  return d;
}

bool DecimalDigitsToInt64(const TDecimal& value, bool allowMinimum, Int64& result) {
  if (value.Digits.size() > 19) return false;
  UInt64 magnitude = 0;
  for (char c : value.Digits) {
    UInt64 next = magnitude * 10 + static_cast<UInt64>(c - '0');
    if (next / 10 != magnitude) return false;
    magnitude = next;
  }
  constexpr UInt64 kMax = static_cast<UInt64>(std::numeric_limits<Int64>::max());
  if (magnitude > kMax + (value.Negative && allowMinimum ? 1 : 0)) return false;
  result = value.Negative ? static_cast<Int64>(0 - magnitude) : static_cast<Int64>(magnitude);
  return true;
}

bool DecimalToCurr(TDecimal value, Currency& result) {
  if (value.IntegerDigits() > 15) return false;
  RescaleDecimal(value, 4, TDecimalRounding::HalfEven);
  Int64 scaled;
  if (!DecimalDigitsToInt64(value, false, scaled)) return false;
  result = Currency::FromScaled(scaled);
  return true;
}

TDecimal DecimalFromFloat(Extended value, int significantDigits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", significantDigits - 1, value);
  TDecimal d;
  ParseDecimal(buf, '.', true, d);
  return d;
}

String FormatDecimal(TDecimal value, TFloatFormat format, int precision, int digits,
                     const TFormatSettings& settings) {
  value.Trim();
  char separator = static_cast<char>(settings.DecimalSeparator);
  switch (format) {
    case ffGeneral:
      return FormatGeneral(std::move(value), precision, std::clamp(digits, 0, 4), separator);
    case ffExponent:
      return FormatExponent(std::move(value), precision, std::clamp(digits, 0, 4), separator);
    case ffFixed:
    case ffNumber:
    case ffCurrency:
      break;
  }
  digits = std::clamp(digits, 0, 18);
  RescaleDecimal(value, digits, TDecimalRounding::HalfAwayFromZero);
  String integer, fraction;
  SplitDecimal(value, integer, fraction);
  if (format != ffFixed) integer = GroupThousands(integer, settings.ThousandSeparator);
  String amount = fraction.empty() ? integer : integer + separator + fraction;
  if (format == ffCurrency) return PlaceCurrency(amount, value.Negative, settings);
  return value.Negative ? "-" + amount : amount;
}

String DecimalToPlainText(TDecimal value, char decimalSeparator) {
  value.Trim();
  if (value.Scale < 0) RescaleDecimal(value, 0, TDecimalRounding::Truncate);
  String integer, fraction;
  SplitDecimal(value, integer, fraction);
  String text = value.Negative ? "-" + integer : integer;
  return fraction.empty() ? text : text + decimalSeparator + fraction;
}

String FloatToGeneralText(Extended value, const TFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return FormatDecimal(DecimalFromFloat(value, 15), ffGeneral, 15, 0, settings);
}

}  // namespace halvoy
