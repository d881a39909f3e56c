/*
 * Rules that some certificate fields apply to their own text when the user leaves them. Each
 * DoExit runs its base class's first, then rewrites the text in its standard form. The two date
 * fields share CheckDateText, which on success updates both the field and its TMDate; on a refusal
 * the caller empties the field and takes the focus back.
 */
#include "app/certificate/page/fields/FieldCtrls.h"

#include "app/certificate/CertificateConsts.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

namespace {

// "yyyy-mm-dd" is ten bytes.
constexpr std::size_t kDateTextLength = 10;

void Notify(const char* text) { ShowMessageBox(text, mtInformation, mbOKOnly); }

// A date typed as "yyyy-mm-dd" is rewritten in that form; one that names no day, or is typed
// otherwise, is refused with a message and false.
bool CheckDateText(TDIDOSEdit& field, TMDate& date, const char* invalidMessage) {
  const String text = field.Text();
  // An empty field passes, and the date keeps its last value.
  if (text.empty()) return true;
  const String trimmed = Trim(text);
  // Shorter spellings such as "2024-1-5", eight bytes, are refused before any parsing.
  if (trimmed.size() != kDateTextLength) {
    Notify(MsgDateFormat);
    return false;
  }
  // Read in the date format TMDate set for the process: the day must exist.
  TDateTime value = 0;
  if (!TryStrToDate(trimmed, value)) {
    Notify(invalidMessage);
    return false;
  }
  date.SetValue(value);
  field.SetText(date.GetYmdText());
  return true;
}

}  // namespace

void TDIDOSSex::DoExit() {
  TDIDOSLinkedEdit::DoExit();
  const String text = Text();
  if (text == TextMale || text == "1" || text == "M") {
    SetText(TextMale);
  } else if (text == TextFemale || text == "2" || text == "F") {
    SetText(TextFemale);
  }
}

void TDIDOSBirth::DoExit() {
  TDIDOSLinkedEdit::DoExit();
  if (!CheckDateText(*this, date_, MsgBirthDateInvalid)) {
    // Empty text passes the next check, so the user can leave without entering a date.
    SetText(String());
    TakeFocusBack();
  }
}

TDIDOSDate::TDIDOSDate(QWidget* owner) : TDIDOSEdit(owner) {
  SetMaxLength(10);
  SetDate(date_.Value());
}

void TDIDOSDate::SetDate(TDateTime date) {
  date_.SetFromText(FormatDateTime("yyyy-mm-dd", date));
  SetText(date_.GetYmdText());
}

void TDIDOSDate::DoExit() {
  TDIDOSEdit::DoExit();
  if (DateFieldsChecked && !CheckDateText(*this, date_, MsgDateInvalid)) {
    SetText(String());
    TakeFocusBack();
  }
}

void TDIDOSRegiNum::DoExit() {
  TDIDOSLinkedEdit::DoExit();
  const String text = Text();
  if (text.empty() || (text.size() >= 7 && text[6] == '-')) return;
  String completed = text.substr(0, 6) + "-";
  // "1234567890123" becomes "123456-7890123"; "1234" becomes just "1234-", as substr(6) would
  // throw on text that short.
  if (text.size() > 6) completed += text.substr(6, 7);
  SetText(completed.substr(0, 14));
}

TDIDOSHospital::TDIDOSHospital(QWidget* owner) : TDIDOSPlainEdit(owner, 0) { SetFontColor(0x000080); }

void TDIDOSHNum::SetNumbers(const String& health, const String& accident, const String& car) {
  // The shown text changes only with the next SelectNumber.
  numbers_ = {health, accident, car};
}

void TDIDOSHNum::SelectNumber(Integer index) {
  if (index < 1 || index > 3) return;
  selected_ = index;
  SetText(numbers_[static_cast<std::size_t>(index - 1)]);
}

}  // namespace halvoy
