// Date, time and SQL timestamp fields.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

// --- TDateTimeField ---

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }
// The base constructor sets ftDateTime first and this body replaces it. SetAsString and GetText
// branch on the data type, which is how the date and time classes share one implementation.
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

void TDateTimeField::SetDisplayFormat(const String& value) {
  display_format_ = value;
  PropertyChanged(false);
}

bool TDateTimeField::GetValue(TDateTime& value) const { return GetData(&value, false); }

// A null field reads as 0, the same as a stored zero. GetAsVariant keeps the two apart.
TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value = 0;
  return GetValue(value) ? value : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value, false); }
Double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloat(Double value) { SetAsDateTime(value); }
TSQLTimeStamp TDateTimeField::GetAsSQLTimeStamp() const { return DateTimeToSQLTimeStamp(GetAsDateTime()); }
void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetAsDateTime(SQLTimeStampToDateTime(value));
}

// Asks GetText for the non-display form, so a custom display format never affects the string
// value.
String TDateTimeField::GetAsString() const {
  String text;
  GetText(text, false);
  return text;
}

// Empty text clears the field to null. Otherwise the data type picks the parser: a pure date, a
// pure time, or the combined form for everything else.
void TDateTimeField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value));
  }
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime value = 0;
  if (!GetValue(value)) return Null();
  return VarFromDateTime(value);
}

void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(VarToDateTime(value)); }

// A custom display format wins, but only for display text. Failing that, a date uses
// ShortDateFormat, a time uses LongTimeFormat and the rest use "c". An ftDate field with the
// display format "yyyy" shows just the year, while its edit text still follows ShortDateFormat.
void TDateTimeField::GetText(String& text, bool displayText) const {
  static const String kDateTimeFormat = "c";
  const TFormatSettings& settings = FormatSettings();
  // Points at the chosen string without copying it. All candidates outlive the call: the static,
  // the member and the settings.
  const String* format = &kDateTimeFormat;
  if (displayText && !display_format_.empty())
    format = &display_format_;
  else if (DataType() == ftDate)
    format = &settings.ShortDateFormat;
  else if (DataType() == ftTime)
    format = &settings.LongTimeFormat;
  // A date the dataset keeps as a day number is written from it: the date-time GetValue makes of
  // it would be taken apart again for its text.
  Integer day = 0;
  bool isNull = false;
  TDataSet* dataSet = DataSet();
  // The shortcut needs a date field with a dataset that is not validating. When ReadDayNumber
  // returns false, control falls through to the ordinary route by GetValue.
  if (DataType() == ftDate && dataSet != nullptr && !IsValidating() &&
      dataSet->ReadDayNumber(const_cast<TDateTimeField*>(this), day, isNull)) {
    // A true result from ReadDayNumber covers null records too, so isNull must be tested before
    // day is used.
    if (isNull)
      text.clear();
    else
      FormatDayNumber(*format, day, settings, text);
    return;
  }
  TDateTime value = 0;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  text = FormatDateTime(*format, value, settings);
}

// --- TSQLTimeStampField ---

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TField(owner) { SetDataType(ftTimeStamp); }

void TSQLTimeStampField::SetDisplayFormat(const String& value) {
  display_format_ = value;
  PropertyChanged(false);
}

// A null field gives NullSQLTimeStamp, so callers of this getter cannot see that the value was
// missing.
TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
  TSQLTimeStamp value;
  if (!GetData(&value)) return NullSQLTimeStamp;
  return value;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetData(&value); }
TDateTime TSQLTimeStampField::GetAsDateTime() const { return SQLTimeStampToDateTime(GetAsSQLTimeStamp()); }
void TSQLTimeStampField::SetAsDateTime(TDateTime value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value)); }
Double TSQLTimeStampField::GetAsFloat() const { return GetAsDateTime(); }
void TSQLTimeStampField::SetAsFloat(Double value) { SetAsDateTime(value); }

String TSQLTimeStampField::GetAsString() const {
  String text;
  GetText(text, false);
  return text;
}

void TSQLTimeStampField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  SetAsSQLTimeStamp(StrToSQLTimeStamp(value));
}

// Wraps the timestamp itself, without a detour through TDateTime and its rounding.
Variant TSQLTimeStampField::GetAsVariant() const {
  TSQLTimeStamp value;
  if (!GetData(&value)) return Null();
  return VarSQLTimeStampCreate(value);
}

void TSQLTimeStampField::SetVarValue(const Variant& value) { SetAsSQLTimeStamp(VarToSQLTimeStamp(value)); }

// Reads the data directly and not through GetAsSQLTimeStamp, so that null becomes empty text and
// not the text of NullSQLTimeStamp.
void TSQLTimeStampField::GetText(String& text, bool displayText) const {
  TSQLTimeStamp value;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  // Edit text passes an empty format and leaves the layout to SQLTimeStampToStr. Both arms of the
  // conditional must be a String, hence the explicit String().
  text = SQLTimeStampToStr(displayText ? display_format_ : String(), value);
}

}  // namespace halvoy
