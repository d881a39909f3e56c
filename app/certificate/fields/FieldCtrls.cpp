#include "app/certificate/fields/FieldCtrls.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

bool DateFieldsChecked = false;

namespace {

constexpr char kMale[] = "\xB3\xB2";    // "남"
constexpr char kFemale[] = "\xBF\xA9";  // "여"
// "생년월일 입력이 정확하지 않습니다."
constexpr char kMsgBirthInvalid[] =
    "\xBB\xFD\xB3\xE2\xBF\xF9\xC0\xCF \xC0\xD4\xB7\xC2\xC0\xCC \xC1\xA4\xC8\xAE\xC7\xCF\xC1\xF6 "
    "\xBE\xCA\xBD\xC0\xB4\xCF\xB4\xD9.";
// " 날짜 입력이 정확하지 않습니다! "
constexpr char kMsgDateInvalid[] =
    " \xB3\xAF\xC2\xA5 \xC0\xD4\xB7\xC2\xC0\xCC \xC1\xA4\xC8\xAE\xC7\xCF\xC1\xF6 "
    "\xBE\xCA\xBD\xC0\xB4\xCF\xB4\xD9! ";
// "[yyyy-mm-dd] 형식으로 날짜를 입력하시기 바랍니다."
constexpr char kMsgDateFormat[] =
    "[yyyy-mm-dd] \xC7\xFC\xBD\xC4\xC0\xB8\xB7\xCE \xB3\xAF\xC2\xA5\xB8\xA6 "
    "\xC0\xD4\xB7\xC2\xC7\xCF\xBD\xC3\xB1\xE2 \xB9\xD9\xB6\xF8\xB4\xCF\xB4\xD9.";
// "yyyy-mm-dd" is ten bytes.
constexpr std::size_t kDateTextLength = 10;

void Notify(const char* text) { ShowMessageBox(text, mtInformation, mbOKOnly); }

// A date typed as "yyyy-mm-dd" is rewritten in that form; one that names no day, or is typed
// otherwise, is refused with a message and false.
bool CheckDateText(TDIDOSEdit& field, TMDate& date, const char* invalidMessage) {
  const String text = field.Text();
  if (text.empty()) return true;
  const String trimmed = Trim(text);
  if (trimmed.size() != kDateTextLength) {
    Notify(kMsgDateFormat);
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
  if (text == kMale || text == "1" || text == "M") {
    SetText(kMale);
  } else if (text == kFemale || text == "2" || text == "F") {
    SetText(kFemale);
  }
}

void TDIDOSBirth::DoExit() {
  TDIDOSLinkedEdit::DoExit();
  if (!CheckDateText(*this, date_, kMsgBirthInvalid)) {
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
  if (DateFieldsChecked && !CheckDateText(*this, date_, kMsgDateInvalid)) {
    SetText(String());
    TakeFocusBack();
  }
}

void TDIDOSRegiNum::DoExit() {
  TDIDOSLinkedEdit::DoExit();
  const String text = Text();
  if (text.empty() || (text.size() >= 7 && text[6] == '-')) return;
  String completed = text.substr(0, 6) + "-";
  if (text.size() > 6) completed += text.substr(6, 7);
  SetText(completed.substr(0, 14));
}

TDIDOSHospital::TDIDOSHospital(QWidget* owner) : TDIDOSPlainEdit(owner, 0) { SetFontColor(0x000080); }

void TDIDOSHNum::SetNumbers(const String& health, const String& accident, const String& car) {
  numbers_ = {health, accident, car};
}

void TDIDOSHNum::SelectNumber(Integer index) {
  if (index < 1 || index > 3) return;
  selected_ = index;
  SetText(numbers_[static_cast<std::size_t>(index - 1)]);
}

}  // namespace halvoy
