/*
 * Builds one set of Korean text settings and hands it out in three forms: the fixed defaults, a
 * fixed copy for literals and one changeable copy for the whole process. Each is a function-local
 * static filled on first use, so a caller running during static initialisation still gets complete
 * settings.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/rtl/LiteralFormatSettings.h"

namespace halvoy {

namespace {

// Korean texts are code page 949 bytes.
TFormatSettings MakeKoreanDefaults() {
  TFormatSettings fs;
  fs.CurrencyString = "\\";  // the won sign occupies 0x5C in code page 949 fonts
  fs.CurrencyFormat = 0;
  fs.CurrencyDecimals = 0;
  fs.NegCurrFormat = 1;
  fs.DateSeparator = '-';
  fs.TimeSeparator = ':';
  fs.ListSeparator = ',';
  fs.ShortDateFormat = "yyyy-mm-dd";
  // yyyy'년' m'월' d'일' dddd
  fs.LongDateFormat = "yyyy'\xB3\xE2' m'\xBF\xF9' d'\xC0\xCF' dddd";
  fs.TimeAMString = "\xBF\xC0\xC0\xFC";  // 오전
  fs.TimePMString = "\xBF\xC0\xC8\xC4";  // 오후
  fs.ShortTimeFormat = "AMPM h:nn";
  fs.LongTimeFormat = "AMPM h:nn:ss";
  for (int m = 0; m < 12; ++m) {
    // Months are numbered from 1 while the arrays start at 0, so slot 0 gets the text for "1".
    String name = std::to_string(m + 1) + "\xBF\xF9";  // N월
    fs.ShortMonthNames[m] = name;
    fs.LongMonthNames[m] = name;
  }
  static const char* const kDays[7] = {"\xC0\xCF", "\xBF\xF9", "\xC8\xAD", "\xBC\xF6",
                                       "\xB8\xF1", "\xB1\xDD", "\xC5\xE4"};
  for (int d = 0; d < 7; ++d) {
    fs.ShortDayNames[d] = kDays[d];
    fs.LongDayNames[d] = String(kDays[d]) + "\xBF\xE4\xC0\xCF";  // X요일
  }
  fs.ThousandSeparator = ',';
  fs.DecimalSeparator = '.';
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

}  // namespace

const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings defaults = MakeKoreanDefaults();
  return defaults;
}

const TFormatSettings& LiteralFormatSettings() {
  // Sets the separators again after the copy, so a later change to the defaults cannot reach text
  // that programs read back.
  static const TFormatSettings settings = [] {
    TFormatSettings s = DefaultFormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    s.DateSeparator = '-';
    s.TimeSeparator = ':';
    return s;
  }();
  return settings;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings current = DefaultFormatSettings();
  return current;
}

// Assigns into the existing object, so references obtained earlier from FormatSettings() stay
// valid and see the restored values.
void ResetFormatSettings() { FormatSettings() = DefaultFormatSettings(); }

}  // namespace halvoy
