// Number, currency, date and time text settings.
#pragma once

#include <array>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TFormatSettings {
  String CurrencyString;
  Byte CurrencyFormat = 0;
  Byte CurrencyDecimals = 0;
  AnsiChar DateSeparator = '-';
  AnsiChar TimeSeparator = ':';
  AnsiChar ListSeparator = ',';
  String ShortDateFormat;
  String LongDateFormat;
  String TimeAMString;
  String TimePMString;
  String ShortTimeFormat;
  String LongTimeFormat;
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;  // Sunday first
  std::array<String, 7> LongDayNames;
  AnsiChar ThousandSeparator = ',';
  AnsiChar DecimalSeparator = '.';
  Word TwoDigitYearCenturyWindow = 50;
  Byte NegCurrFormat = 1;
};

// The pinned start-up settings of a Korean desktop (there is no Windows locale to read).
const TFormatSettings& DefaultFormatSettings();

// The process-wide settings that the text routines use when given none; the program
// changes the date and time formats at start-up.
TFormatSettings& FormatSettings();

// Restores FormatSettings() to DefaultFormatSettings().
void ResetFormatSettings();

}  // namespace halvoy
