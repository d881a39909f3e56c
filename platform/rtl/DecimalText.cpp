/*
 * Does decimal arithmetic on digit strings with a separate scale, so values are scanned, rounded,
 * compared and written without binary fractions. The code relies on digits having no leading zeros
 * and on zero being the empty string; routines that build or shorten a value call Trim to restore
 * that. Conversion to currency chains the steps: a size check, rescaling to four decimals, then
 * the range check on the 64-bit integer.
 */
#include "platform/rtl/DecimalText.h"

#include <algorithm>
#include <limits>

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
    // A nine turns to zero and the carry moves left: 199 becomes 200.
    digits[i] = '0';
  }
  // Reached when the carry leaves the top digit, as 99 becoming 100, and for an empty string,
  // which becomes 1. RescaleDecimal needs the latter when 0.7 rounds to 1.
  digits.insert(digits.begin(), '1');
}

}  // namespace

void TDecimal::Trim() {
  std::size_t first = Digits.find_first_not_of('0');
  // Scale counts from the right-hand end, so removing leading zeros does not change the value.
  Digits.erase(0, first == std::string::npos ? Digits.size() : first);
  if (Digits.empty()) Negative = false;
}

void TDecimal::StripTrailingZeros(int minScale) {
  // Dropping a zero and lowering Scale go together to keep the value: digits 1500 at scale 3
  // become 15 at scale 1.
  while (!Digits.empty() && Digits.back() == '0' && Scale > minScale) {
    Digits.pop_back();
    --Scale;
  }
  if (Digits.empty()) Scale = std::max(minScale, 0);
}

bool RescaleDecimal(TDecimal& value, int scale, TDecimalRounding rounding) {
  if (scale >= value.Scale) {
    // Zero gets no padding, since its digits must stay empty.
    if (!value.IsZero()) value.Digits.append(scale - value.Scale, '0');
    value.Scale = scale;
    return true;
  }
  std::size_t drop = static_cast<std::size_t>(value.Scale - scale);
  value.Scale = scale;
  if (value.IsZero()) return true;
  std::string kept, dropped;
  if (drop >= value.Digits.size()) {
    // The padding puts the true first dropped digit in front. For 0.006 at scale 0 the dropped
    // part is 006, so it rounds down; a bare 6 would round up.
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
    if (first > '5' || (first == '5' && restNonZero))
      up = true;
    else if (first == '5') {
      // An empty kept part counts as an even 0: with HalfEven 0.5 gives 0 and 1.5 gives 2, while
      // HalfAwayFromZero turns 0.5 into 1.
      bool lastOdd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
      up = rounding == TDecimalRounding::HalfAwayFromZero || lastOdd;
    }
  }
  if (up) IncrementDigits(kept);
  value.Digits = std::move(kept);
  // When nothing is kept the value is now zero, and Trim clears its sign, so -0.4 does not become
  // a negative zero.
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
    // Without leading zeros the position of the first digit settles the size: 12.3 has 2 integer
    // digits against 1 for 9.99, and 0.5 has 0 against -1 for 0.05.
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
  // Accepts .5 and 5. but not a separator or sign alone.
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
  // Leftover characters refuse the whole text; value is assigned only after this, so a failed
  // parse leaves it unchanged.
  if (i != n) return false;
  TDecimal result;
  result.Negative = negative;
  result.Digits = std::move(digits);
  // 1.25E3 has two fraction digits and exponent 3: digits 125 at scale -1, which is 1250.
  long scale = fraction - exponent;
  result.Scale = static_cast<int>(scale);
  result.Trim();
  // Zero has no digits to carry a negative scale, so 0E5 gets scale 0, while 0.00 keeps its 2.
  if (result.IsZero()) result.Scale = static_cast<int>(std::clamp(scale, 0L, kExponentLimit));
  value = std::move(result);
  return true;
}

TDecimal DecimalFromInt64(Int64 value, int scale) {
  TDecimal d;
  d.Negative = value < 0;
  // Negating as unsigned also covers the lowest Int64, which has no positive counterpart.
  UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  d.Digits = magnitude == 0 ? std::string() : std::to_string(magnitude);
  d.Scale = scale;
  d.Trim();
  return d;
}

bool DecimalDigitsToInt64(const TDecimal& value, bool allowMinimum, Int64& result) {
  // The largest Int64 has 19 digits, and 19 nines still fit the unsigned accumulator.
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
  // Checked before rescaling, so that a value such as 1E100000 is refused without first being
  // padded with that many zeros.
  if (value.IntegerDigits() > 15) return false;
  RescaleDecimal(value, 4, TDecimalRounding::HalfEven);
  Int64 scaled;
  if (!DecimalDigitsToInt64(value, false, scaled)) return false;
  result = Currency::FromScaled(scaled);
  return true;
}

TDecimal DecimalFromFloatRec(const TFloatRec& rec) {
  TDecimal d;
  d.Negative = rec.Negative;
  d.Digits = rec.Digits;
  // Digits 125 with Exponent 1 mean 0.125 × 10, so the scale is 3 - 1 = 2 and the value 1.25.
  d.Scale = static_cast<int>(d.Digits.size()) - rec.Exponent;
  d.Trim();
  return d;
}

String DecimalToPlainText(TDecimal value, char decimalSeparator) {
  value.Trim();
  if (value.Scale < 0) RescaleDecimal(value, 0, TDecimalRounding::Truncate);
  std::size_t places = static_cast<std::size_t>(value.Scale);
  String digits = value.Digits;
  // Ensures one digit before the point: 5 at scale 2 becomes 005 and prints as 0.05, and zero at
  // scale 2 prints as 0.00.
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  String text = value.Negative ? "-" : "";
  text += digits.substr(0, digits.size() - places);
  return places == 0 ? text : text + decimalSeparator + digits.substr(digits.size() - places);
}

}  // namespace halvoy
