// Floating-point text both ways, with the run-time library's formats and rounding.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings;

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A value as decimal digits: 0.d1d2d3... x 10^Exponent. Digits holds at most 20 digits without
// trailing zeros and is NUL-terminated; zero has no digits and Exponent 0. Infinity has
// Exponent 0x7FFF, NaN Exponent -0x8000.
struct TFloatRec {
  SmallInt Exponent = 0;
  bool Negative = false;
  char Digits[21] = {};
};

// |value| as "d.<fractionDigits digits>e<sign><exponent>", correctly rounded, NUL-terminated in
// [first, last); false, with an empty text, when it does not fit.
bool FloatToScientificText(Extended value, Integer fractionDigits, char* first, char* last);
// Rounds to at most Precision significant digits (1..18) and at most Decimals digits after
// the decimal point, half away from zero on the 18-digit decimal form of the value.
void FloatToDecimal(TFloatRec& result, Extended value, Integer precision, Integer decimals);
// The same for a currency value (an integer scaled by 10000), exact in all 19 digits.
void CurrencyToDecimal(TFloatRec& result, Int64 scaled, Integer decimals);

// General format, 15 significant digits.
String FloatToStr(Extended value);
String FloatToStr(Extended value, const TFormatSettings& settings);

// Precision: significant digits (1..18); Digits: decimals for ffFixed/ffNumber/ffCurrency,
// minimum exponent digits for ffGeneral/ffExponent.
String FloatToStrF(Extended value, TFloatFormat format, Integer precision, Integer digits);
String FloatToStrF(Extended value, TFloatFormat format, Integer precision, Integer digits,
                   const TFormatSettings& settings);
// A currency value (scaled by 10000) in one of the formats, with the currency's 19 digits.
String CurrencyValueToStrF(Int64 scaled, TFloatFormat format, Integer digits,
                           const TFormatSettings& settings);

// Picture format: "0" "#" "." "," "E+" "E-" "e+" "e-", quoted text, up to three sections
// (positive;negative;zero). An empty format gives the general format.
String FormatFloat(const String& format, Extended value);
String FormatFloat(const String& format, Extended value, const TFormatSettings& settings);

// Reads [blanks][sign]digits[sep digits][E[sign]digits][blanks] with the settings' decimal
// separator; raises EConvertError "'%s' is not a valid floating point value".
Extended StrToFloat(const String& s);
Extended StrToFloat(const String& s, const TFormatSettings& settings);
Extended StrToFloatDef(const String& s, Extended def);
Extended StrToFloatDef(const String& s, Extended def, const TFormatSettings& settings);
bool TryStrToFloat(const String& s, Extended& value);
bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& settings);
bool TryStrToFloat(const String& s, Double& value);
bool TryStrToFloat(const String& s, Double& value, const TFormatSettings& settings);

}  // namespace halvoy
