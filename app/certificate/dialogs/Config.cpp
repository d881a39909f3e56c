/*
 * Edits the clinic's record, the printing options and the fonts and hint look on three tab pages.
 * Execute copies the caller's fonts and hint settings into the dialog, FormShow fills the pages
 * from the shared hospital record, and after OK CopyIntoRecord writes the pages back. Choosing
 * another issuer or institution acts at once instead: the record is replaced and the pages are
 * refilled from it. OK passes only when an institution and a base data user are selected and the
 * typed values fit their limits. Font and hint choices stay in the dialog's own members.
 */
#include "app/certificate/dialogs/Config.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/certificate/ReadFailure.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/HintDesign.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/printers/PrinterSelection.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The messages that keep the dialog open.
String MsgBadInstitution() {
  return Utf8ToAnsi("요양기관 번호가 잘못되어 있습니다.\r\n확인해 주시기 바랍니다.");
}
String MsgBadBaseDataUser() {
  return Utf8ToAnsi("기초자료 사용ID가 잘못되어 있습니다.\r\n확인해 주시기 바랍니다.");
}
// A typed value longer than its field: the field's caption and its limit in bytes, then the
// same in Korean letters.
String MsgValueTooLong(const QString& caption, Integer bytes) {
  // Half the bytes, rounded down, is the count for Korean letters at two bytes each: a limit of 40
  // bytes is announced as 20 letters, one of 13 as 6.
  return Format(Utf8ToAnsi("[%s] 항목은 %d바이트(한글 %d자)까지 입력할 수 있습니다.\r\n"
                           "줄여서 다시 입력해 주시기 바랍니다."),
                {FromQString(caption), bytes, bytes / 2});
}

constexpr int kPatientGroupLeft = 8;

// A label that reports clicks (the background sample opens the colour dialog).
class TClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // May be left unset; a click then does nothing beyond the label's own handling.
  std::function<void()> OnClick;

 protected:
  // Acts on release, as buttons do, and for any mouse button; the base class sees the event first.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (OnClick) OnClick();
  }
};

QLabel* Caption(const QString& text, QWidget* parent, int left, int top, int width = 96) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(left, top, width, 20);
  return label;
}

QLineEdit* Edit(const char* name, QWidget* parent, int left, int top, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(left, top, width, 21);
  return edit;
}

QComboBox* DropDownList(const char* name, QWidget* parent, int left, int top, int width) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setEditable(false);
  combo->setGeometry(left, top, width, 21);
  return combo;
}

QCheckBox* Check(const char* name, const QString& text, QWidget* parent, int left, int top, int width) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setGeometry(left, top, width, 20);
  return check;
}

QRadioButton* Radio(const char* name, const QString& text, QWidget* parent, int left, int top, int width) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QString::fromLatin1(name));
  radio->setGeometry(left, top, width, 20);
  return radio;
}

// Selects the entry with exactly this text; an absent text selects nothing.
void SelectText(QComboBox& combo, const String& text) {
  // findText gives -1 for an absent text, and setting -1 clears the selection. currentText() is
  // then empty, which BtnOKClick refuses for the institution and base data user lists.
  combo.setCurrentIndex(combo.findText(ToQString(text)));
}

String Text(const QLineEdit& edit) { return FromQString(edit.text()); }

// Checks one button of an exclusive group, or none for an index outside it.
void CheckButton(QButtonGroup& group, Integer index) {
  QAbstractButton* chosen = group.button(index);
  if (chosen != nullptr) {
    chosen->setChecked(true);
    return;
  }
  // An exclusive group does not let its checked button be unchecked, so exclusiveness is lifted
  // while all buttons are cleared and then restored. Without that an index outside the group would
  // leave the former choice standing.
  group.setExclusive(false);
  for (QAbstractButton* button : group.buttons()) button->setChecked(false);
  group.setExclusive(true);
}

const char* StyleText(const TFont& font) {
  const bool bold = font.Style().Contains(fsBold);
  const bool italic = font.Style().Contains(fsItalic);
  // The pair is tested first; otherwise a bold italic font would be named by its first style
  // alone.
  if (bold && italic) return "Bold Italic";
  if (bold) return "Bold";
  if (italic) return "Italic";
  return "Normal";
}

const char* EffectText(const TFont& font) {
  const bool strikeOut = font.Style().Contains(fsStrikeOut);
  const bool underline = font.Style().Contains(fsUnderline);
  if (strikeOut && underline) return "StrikeOut & UnderLine";
  if (strikeOut) return "StrikeOut";
  if (underline) return "UnderLine";
  return "None";
}

void SetBackground(QWidget& widget, TColor color) {
  // Works on a copy of the widget's present palette and replaces one role, so a text colour set
  // earlier survives. ListFontClick relies on this.
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ColorToQColor(color));
  widget.setPalette(palette);
  // A child widget normally lets its parent's background show through; without the fill the colour
  // would not be visible.
  widget.setAutoFillBackground(true);
}

// The font dialog's choice in the font's terms: name, size and styles; the colour stays, as the
// dialog has none.
void TakeFont(TFont& font, const QFont& chosen) {
  font.SetName(FromQString(chosen.family()));
  // A QFont is sized in points or in pixels, and the unit not in use reads -1. A 12 point choice
  // becomes size 12, a 16 pixel choice becomes height -16; with neither, the old size stays.
  if (chosen.pointSize() > 0) {
    font.SetSize(chosen.pointSize());
  } else if (chosen.pixelSize() > 0) {
    font.SetHeight(-chosen.pixelSize());
  }
  // Builds the whole style set anew, one bit for each style, so a style that was switched off in
  // the dialog is dropped from the font as well.
  unsigned bits = 0;
  if (chosen.bold()) bits |= 1u << fsBold;
  if (chosen.italic()) bits |= 1u << fsItalic;
  if (chosen.underline()) bits |= 1u << fsUnderline;
  if (chosen.strikeOut()) bits |= 1u << fsStrikeOut;
  font.SetStyle(TFontStyles::FromBits(bits));
}

// A handler that queries, run by the user's choice: Qt lets no exception pass through its event
// handling, so a database error is reported here and the dialog stays open.
void RunReported(TfmConfig& dialog, void (TfmConfig::*handler)()) {
  try {
    (dialog.*handler)();
  } catch (const std::exception&) {
    HandleException(nullptr);
  }
}

// The typed values with a limit: the edit, its caption and its bytes.
struct TLimitedEdit {
  // The page is kept with the edit because ValuesFit must turn to it before the field can be seen
  // and focused.
  QLineEdit* edit;
  QWidget* page;
  const char* caption;
  // Compared with the size of the converted String, so a Korean letter counts for more than one.
  Integer bytes;
};

}  // namespace

// The pages are built first and FormCreate comes last, because it fills the combo boxes that the
// pages create. FormCreate also queries the database, so constructing the dialog needs a working
// connection.
TfmConfig::TfmConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmConfig"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("병원정보 및 환경설정"));
  setFixedSize(432, 456);

  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName(QStringLiteral("PageControl1"));
  pageControl_->setGeometry(6, 6, 420, 408);
  BuildClinicPage();
  BuildDetailsPage();
  BuildDisplayPage();

  btnOK_ = new QPushButton(QStringLiteral("확인"), this);
  btnOK_->setObjectName(QStringLiteral("BtnOK"));
  btnOK_->setGeometry(254, 422, 82, 26);
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter in an edit field
  // would press one. The dialog's own buttons all switch this off.
  btnOK_->setAutoDefault(false);
  connect(btnOK_, &QPushButton::clicked, this, [this] { BtnOKClick(); });
  btnCancel_ = new QPushButton(QStringLiteral("취소"), this);
  btnCancel_->setObjectName(QStringLiteral("BtnCancel"));
  btnCancel_->setGeometry(342, 422, 82, 26);
  btnCancel_->setAutoDefault(false);
  connect(btnCancel_, &QPushButton::clicked, this, [this] { done(mrCancel); });

  // The font and colour dialogs are created once as children and shown again for each change.
  fontDialog_ = new QFontDialog(this);
  fontDialog_->setObjectName(QStringLiteral("FontDialog1"));
  colorDialog_ = new QColorDialog(this);
  colorDialog_->setObjectName(QStringLiteral("ColorDialog1"));

  FormCreate();
}

TfmConfig::~TfmConfig() { FormDestroy(); }

void TfmConfig::BuildClinicPage() {
  tabClinic_ = new QWidget;
  tabClinic_->setObjectName(QStringLiteral("TabSheet1"));
  pageControl_->addTab(tabClinic_, QStringLiteral("병원정보입력"));

  Caption(QStringLiteral("증명서발급자 ID"), tabClinic_, 14, 12, 110);
  cBoxIssuer_ = DropDownList("CBoxIssuer", tabClinic_, 124, 12, 150);
  // The activated signal comes only from a choice made by the user. Filling the list or selecting
  // an entry from code must not reach CBoxIssuerChange, which saves the record and switches the
  // current user.
  connect(cBoxIssuer_, &QComboBox::activated, this,
          [this] { RunReported(*this, &TfmConfig::CBoxIssuerChange); });

  auto* group = new QGroupBox(tabClinic_);
  group->setObjectName(QStringLiteral("GroupBox1"));
  group->setGeometry(8, 40, 398, 330);
  constexpr int kCaption = 10;
  constexpr int kField = 112;
  int top = 16;
  // Places a caption at the current height, moves the height down by 26 for the next row and gives
  // back the height just used, so the field can be set beside its caption: the first row is at 16,
  // the second at 42.
  const auto row = [&](const QString& caption) {
    Caption(caption, group, kCaption, top);
    const int at = top;
    top += 26;
    return at;
  };
  edHName_ = Edit("EdHName", group, kField, row(QStringLiteral("병원이름")), 272);
  int at = row(QStringLiteral("지정번호"));
  edBohum_ = Edit("EdBohum", group, kField, at, 120);
  labBohumDesc_ = new QLabel(group);
  labBohumDesc_->setObjectName(QStringLiteral("LabBohumDesc"));
  labBohumDesc_->setGeometry(kField + 126, at, 80, 20);
  edLicense_ = Edit("EdLicense", group, kField, row(QStringLiteral("면허번호")), 120);
  edDoctor_ = Edit("EdDoctor", group, kField, row(QStringLiteral("의사명")), 120);
  at = row(QStringLiteral("병원주소"));
  edAddress_ = new QPlainTextEdit(group);
  edAddress_->setObjectName(QStringLiteral("EdAddress"));
  edAddress_->setGeometry(kField, at, 272, 42);
  edAddress_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edAddress_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The address box is 42 high, about twice a normal field. It stands at 120, and these 20 on top
  // of the usual 26 put the telephone row at 166, clear of the box's lower edge at 162.
  top += 20;
  edTelNumber_ = Edit("EdTelNumber", group, kField, row(QStringLiteral("전화번호")), 140);
  at = row(QStringLiteral("사업자등록번호"));
  edRegister_ = new TDateInput(group);
  edRegister_->setObjectName(QStringLiteral("EdRegister"));
  // Places for ten digits in groups of three, two and five. CopyIntoRecord has to tell an unfilled
  // mask from a number, since the separators are there without any digit.
  edRegister_->SetEditMask("999-99-99999;1;_");
  edRegister_->setGeometry(kField, at, 120, 21);
  edType1_ = Edit("EdType1", group, kField, row(QStringLiteral("업종")), 120);
  edType2_ = Edit("EdType2", group, kField, row(QStringLiteral("업태")), 120);
  cBoxBCodeID_ = DropDownList("CBoxBCodeID", group, kField, row(QStringLiteral("기초자료참조 ID")), 120);
  // The last row takes the height directly, as nothing follows it and its caption has to be kept
  // in a member to be hidden and shown.
  at = top;
  labYoyang_ = Caption(QStringLiteral("요양기관선택"), group, kCaption, at);
  labYoyang_->setObjectName(QStringLiteral("LabYoyang"));
  cBoxYoyang_ = DropDownList("CBoxYoyang", group, kField, at, 120);
  // Hidden as designed; creation shows it.
  labYoyang_->hide();
  cBoxYoyang_->hide();
  // Again only the user's choice counts: CBoxYoyangClick ends in FormShow, which selects an entry
  // in this same list, and a signal for changes made from code would lead back into the handler.
  connect(cBoxYoyang_, &QComboBox::activated, this,
          [this] { RunReported(*this, &TfmConfig::CBoxYoyangClick); });
}

void TfmConfig::BuildDetailsPage() {
  tabDetails_ = new QWidget;
  tabDetails_->setObjectName(QStringLiteral("TabSheet2"));
  pageControl_->addTab(tabDetails_, QStringLiteral("세부설정"));

  gBoxPatientInfo_ = new QGroupBox(QStringLiteral("환자정보"), tabDetails_);
  gBoxPatientInfo_->setObjectName(QStringLiteral("GBoxPatientInfo"));
  gBoxPatientInfo_->setGeometry(kPatientGroupLeft, 8, 398, 72);
  rBtnJRSPatient_ =
      Radio("RBtnJRSPatient", QStringLiteral("진료실과 연결된 환자정보 사용"), gBoxPatientInfo_, 12, 20, 230);
  checkDisease_ = Check("CheckDisease", QStringLiteral("주상병만"), gBoxPatientInfo_, 250, 20, 120);
  rBtnJDSPatient_ =
      Radio("RBtnJDSPatient", QStringLiteral("진단서 환자정보 사용"), gBoxPatientInfo_, 12, 44, 230);
  // The clicked signal is not sent when code checks a button, so FormShow calls
  // GBoxPatientInfoClick itself after setting the pair.
  connect(rBtnJRSPatient_, &QRadioButton::clicked, this, [this] { GBoxPatientInfoClick(); });
  connect(rBtnJDSPatient_, &QRadioButton::clicked, this, [this] { GBoxPatientInfoClick(); });

  auto* disLang = new QGroupBox(QStringLiteral("병명"), tabDetails_);
  disLang->setObjectName(QStringLiteral("RGroupDisLang"));
  disLang->setGeometry(8, 86, 190, 72);
  rGroupDisLang_ = new QButtonGroup(disLang);
  // The ids carry the meaning: 0 is Korean and 1 is English, as FormShow passes them to
  // CheckButton and CopyIntoRecord reads them back. Changing them changes what is stored.
  rGroupDisLang_->addButton(Radio("RGroupDisLang0", QStringLiteral("한글"), disLang, 12, 20, 160), 0);
  rGroupDisLang_->addButton(Radio("RGroupDisLang1", QStringLiteral("영문"), disLang, 12, 44, 160), 1);

  auto* margin = new QGroupBox(QStringLiteral("진단서 여백설정"), tabDetails_);
  margin->setObjectName(QStringLiteral("GBoxMargin"));
  margin->setGeometry(206, 86, 200, 72);
  Caption(QStringLiteral("왼쪽여백"), margin, 12, 20, 70);
  edLeftMargin_ = Edit("EdLeftMargin", margin, 86, 20, 100);
  Caption(QStringLiteral("위쪽여백"), margin, 12, 44, 70);
  edTopMargin_ = Edit("EdTopMargin", margin, 86, 44, 100);

  auto* disDate = new QGroupBox(QStringLiteral("발병일자설정"), tabDetails_);
  disDate->setObjectName(QStringLiteral("GBoxDisDate"));
  disDate->setGeometry(8, 164, 398, 48);
  // These two need no button group: radio buttons with the same parent exclude each other by
  // default.
  rBtnDate_ = Radio("RBtnDate", QStringLiteral("일자부여"), disDate, 12, 20, 150);
  rBtnChar_ = Radio("RBtnChar", QStringLiteral("문자부여"), disDate, 180, 20, 150);

  auto* print = new QGroupBox(QStringLiteral("출력설정"), tabDetails_);
  print->setObjectName(QStringLiteral("GBoxPrintConfig"));
  print->setGeometry(8, 218, 398, 128);
  Caption(QStringLiteral("프린터 선택"), print, 12, 22, 80);
  cBoxPrinter_ = DropDownList("CBoxPrinter", print, 96, 22, 290);
  chkPrintAutoSave_ = Check("ChkPrintAutoSave", QStringLiteral("진단서 출력시 자동저장"), print, 12, 50, 360);
  chkPrintQuest_ = Check("ChkPrintQuest", QStringLiteral("진단서 출력시 출력여부 질문"), print, 12, 74, 360);
  chkPrintCountQuest_ =
      Check("ChkPrintCountQuest", QStringLiteral("진단서 출력시 출력매수 창 보기"), print, 12, 98, 360);
}

void TfmConfig::BuildDisplayPage() {
  tabDisplay_ = new QWidget;
  tabDisplay_->setObjectName(QStringLiteral("TabSheet3"));
  pageControl_->addTab(tabDisplay_, QStringLiteral("화면설정"));

  auto* font = new QGroupBox(QStringLiteral("글꼴과 색상"), tabDisplay_);
  font->setObjectName(QStringLiteral("GBoxFont"));
  font->setGeometry(8, 8, 398, 186);
  listFont_ = new QListWidget(font);
  listFont_->setObjectName(QStringLiteral("ListFont"));
  listFont_->setGeometry(12, 22, 100, 150);
  // The order matters: HintSelected takes row 1 for the hint's font, and any other row stands for
  // the main window's.
  listFont_->addItems({QStringLiteral("일반"), QStringLiteral("풍선도움말")});
  // A selection made with the keys refreshes the labels as a click does.
  connect(listFont_, &QListWidget::currentRowChanged, this, [this] { ListFontClick(); });

  // Makes a value label in the column right of the captions; the callers vary only the name and
  // the height.
  const auto value = [font](const char* name, int top) {
    auto* label = new QLabel(font);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(196, top, 124, 20);
    return label;
  };
  Caption(QStringLiteral("글꼴 이름 :"), font, 120, 22, 74);
  labFontName_ = value("LabFontName", 22);
  Caption(QStringLiteral("글꼴 스타일 :"), font, 120, 44, 74);
  labFontStyle_ = value("LabFontStyle", 44);
  Caption(QStringLiteral("효과 :"), font, 120, 66, 74);
  labFontEffect_ = value("LabFontEffect", 66);
  Caption(QStringLiteral("크기 :"), font, 120, 88, 74);
  labFontSize_ = value("LabFontSize", 88);
  Caption(QStringLiteral("색 :"), font, 120, 110, 74);
  panFontColor_ = new QFrame(font);
  panFontColor_->setObjectName(QStringLiteral("PanFontColor"));
  panFontColor_->setFrameShape(QFrame::Panel);
  panFontColor_->setFrameShadow(QFrame::Sunken);
  panFontColor_->setGeometry(196, 111, 60, 18);

  btnSetFont_ = new QPushButton(QStringLiteral("변경"), font);
  btnSetFont_->setObjectName(QStringLiteral("BtnSetFont"));
  btnSetFont_->setGeometry(326, 20, 60, 24);
  btnSetFont_->setAutoDefault(false);
  connect(btnSetFont_, &QPushButton::clicked, this, [this] { BtnSetFontClick(); });

  auto* sample = new TClickLabel(QStringLiteral("글자모양"), font);
  sample->setObjectName(QStringLiteral("PanBackColor"));
  sample->setAlignment(Qt::AlignCenter);
  sample->setFrameShape(QFrame::Panel);
  sample->setFrameShadow(QFrame::Sunken);
  sample->setGeometry(120, 136, 266, 38);
  // Connected for both rows of the font list; PanBackColorClick itself ignores the click unless
  // the hint is selected.
  sample->OnClick = [this] { PanBackColorClick(); };
  panBackColor_ = sample;

  auto* style = new QGroupBox(QStringLiteral("풍선 도움말 모양"), tabDisplay_);
  style->setObjectName(QStringLiteral("RGroupHintStyle"));
  style->setGeometry(8, 200, 190, 98);
  rGroupHintStyle_ = new QButtonGroup(style);
  // The ids are the hint style numbers themselves: Execute checks the button for the hint's
  // present style and HintStyleIndex gives the checked id back.
  rGroupHintStyle_->addButton(Radio("RGroupHintStyle0", QStringLiteral("사각형모양"), style, 12, 20, 160), 0);
  rGroupHintStyle_->addButton(Radio("RGroupHintStyle1", QStringLiteral("둥근사각형"), style, 12, 44, 160), 1);
  rGroupHintStyle_->addButton(Radio("RGroupHintStyle2", QStringLiteral("풍선모양"), style, 12, 68, 160), 2);

  auto* hint = new QGroupBox(QStringLiteral("풍선 도움말 설정"), tabDisplay_);
  hint->setObjectName(QStringLiteral("GBoxHint"));
  hint->setGeometry(206, 200, 200, 98);
  chkShowHint_ = Check("ChkShowHint", QStringLiteral("풍선도움말 사용"), hint, 12, 24, 170);
  chkShadow_ = Check("ChkShadow", QStringLiteral("그림자보기"), hint, 12, 50, 170);
}

QRadioButton* TfmConfig::RGroupDisLangItem(Integer index) const {
  // The cast holds because only results of Radio are added to the group. An index without a button
  // gives null.
  return static_cast<QRadioButton*>(rGroupDisLang_->button(index));
}

QRadioButton* TfmConfig::RGroupHintStyleItem(Integer index) const {
  return static_cast<QRadioButton*>(rGroupHintStyle_->button(index));
}

// Gives -1 when no button is checked, which happens if the hint's style was outside 0 to 2 and the
// user chose none.
Integer TfmConfig::HintStyleIndex() const { return rGroupHintStyle_->checkedId(); }

// Fills the lists that do not depend on the record's contents: users, institutions and printers.
// One query serves both reads here and later the handlers, so each user of it closes it and clears
// the statement before setting the next.
void TfmConfig::FormCreate() {
  query_ = MakeOwned<TtsQuery>(nullptr);
  cBoxIssuer_->clear();
  cBoxBCodeID_->clear();
  cBoxYoyang_->clear();
  labYoyang_->show();
  cBoxYoyang_->show();

  query_->SQL()->Add("select * from USERINFO; ");
  query_->Open();
  while (!query_->Eof()) {
    const QString user = ToQString(FieldAsString(query_->FieldByName("USERID")));
    // The same users go into both lists: one names who issues, the other whose base data is used.
    cBoxBCodeID_->addItem(user);
    cBoxIssuer_->addItem(user);
    query_->Next();
  }
  query_->Close();
  query_->SQL()->Clear();
  query_->SQL()->Add("SELECT * FROM HOSINFO; ");
  query_->Open();
  while (!query_->Eof()) {
    cBoxYoyang_->addItem(ToQString(FieldAsString(query_->FieldByName("YOYANGNUM"))));
    query_->Next();
  }
  query_->Close();

  // Both lists start on the current user. FormShow later moves the base data list to the user
  // named in the record, while the issuer list stays here.
  SelectText(*cBoxIssuer_, CurrentUserID());
  SelectText(*cBoxBCodeID_, CurrentUserID());

  TStringList printers;
  ListPrinterNames(printers);
  // Rows are added in the order of the listing, so a row number in this box is what CopyIntoRecord
  // stores as the printer's index.
  for (Integer i = 0; i < printers.Count(); ++i) cBoxPrinter_->addItem(ToQString(printers.Strings(i)));
  cBoxPrinter_->setCurrentIndex(RecordPrinterPosition());
}

// Finds the row of the record's printer, first by name and then by the stored index, and gives -1
// when neither fits, which leaves the box without a selection.
Integer TfmConfig::RecordPrinterPosition() const {
  // Looked up among the list's own rows: another listing may have a queue more or fewer in front.
  const String name = NormalizePrinterName(HospitalInfo().PrinterName);
  if (!Trim(name).empty()) {
    // The names are taken back out of the box so that the found index is a row of this box and can
    // be used without translation.
    std::vector<String> rows;
    for (int row = 0; row < cBoxPrinter_->count(); ++row)
      rows.push_back(FromQString(cBoxPrinter_->itemText(row)));
    const Integer found = FindListedPrinter(rows, name).index;
    if (found >= 0) return found;
  }
  // Reached with a blank name or one not listed. The index counts only if such a row exists: with
  // three printers a stored 2 selects the last one, while a stored 3 gives -1.
  const Integer index = HospitalInfo().PrinterIndex;
  return index >= 0 && index < cBoxPrinter_->count() ? index : -1;
}

// Prepares the dialog, runs it modally and writes the record only after mrOk. The caller's font
// and hint are copied into members and edited there, so neither is changed by this method,
// whatever the answer; after true the caller can take the chosen look from the dialog. The main
// window and hint are kept by address.
bool TfmConfig::Execute(QWidget& mainWindow, const TFont& mainWindowFont, THintDesign& hint,
                        Integer institutionKind) {
  main_window_ = &mainWindow;
  hint_ = &hint;
  institution_kind_ = institutionKind;

  main_font_.Assign(mainWindowFont);
  hint_font_.Assign(hint.Font());
  hint_color_ = hint.Color();
  CheckButton(*rGroupHintStyle_, hint.HintStyle());
  chkShadow_->setChecked(hint.Shadow());
  chkShowHint_->setChecked(ShowsHints(mainWindow));
  setFont(mainWindowFont.ToQFont());
  SetShowHint(*this, ShowsHints(mainWindow));

  // Has to follow the assignments above: FormShow picks the institution number by
  // institution_kind_, and its call of ListFontClick shows main_font_.
  FormShow();
  if (ShowModal(*this) != mrOk) return false;
  CopyIntoRecord();
  return true;
}

void TfmConfig::CopyIntoRecord() const {
  THospitalInfo& info = HospitalInfo();
  info.HName = Text(*edHName_);
  // The single number field stands for one of three record fields, chosen by the kind of
  // institution, as in FormShow. For another kind none of the three is written.
  switch (institution_kind_) {
    case ikHealth: info.YoyangNum = Text(*edBohum_); break;
    case ikAccident: info.SjNum = Text(*edBohum_); break;
    case ikCar: info.JbNum = Text(*edBohum_); break;
    default: break;
  }
  info.DoctorName = Text(*edDoctor_);
  // A mask with no digit typed is no number: its separators alone are not kept.
  const QString registered = edRegister_->text();
  // One digit is enough for the text to be taken whole, separators included; without any digit an
  // empty String is stored.
  const bool anyDigit =
      std::any_of(registered.begin(), registered.end(), [](QChar c) { return c.isDigit(); });
  info.SujNum = anyDigit ? FromQString(registered) : String();
  info.TelNo = Text(*edTelNumber_);
  info.Address = FromQString(edAddress_->toPlainText());
  // Two separate tests instead of one assignment: if neither button is checked, the record keeps
  // its value.
  if (rBtnDate_->isChecked()) info.OnsetDateAsDate = true;
  if (rBtnChar_->isChecked()) info.OnsetDateAsDate = false;
  // Only id 0 means Korean; id 1, or no checked button (-1), stores false.
  info.DiseaseNameKorean = rGroupDisLang_->checkedId() == 0;
  info.MarginX = Text(*edLeftMargin_);
  info.MarginY = Text(*edTopMargin_);
  info.BusinessType = Text(*edType1_);
  info.BusinessItem = Text(*edType2_);
  info.License = Text(*edLicense_);
  info.LinkedPatient = rBtnJRSPatient_->isChecked();
  info.MainDiseaseOnly = checkDisease_->isChecked();
  info.BaseDataUserID = FromQString(cBoxBCodeID_->currentText());
  // No printer chosen (none installed, or the service not answering) keeps the record's printer:
  // there is no item whose name could be taken.
  if (const int printer = cBoxPrinter_->currentIndex(); printer >= 0) {
    // Index and name are stored together because RecordPrinterPosition tries the name first and
    // uses the index when the name is no longer listed.
    info.PrinterIndex = printer;
    info.PrinterName = FromQString(cBoxPrinter_->itemText(printer));
  }
  info.AutoSaveOnPrint = chkPrintAutoSave_->isChecked();
  info.AskBeforePrint = chkPrintQuest_->isChecked();
  info.AskPrintCount = chkPrintCountQuest_->isChecked();
}

// The counterpart of CopyIntoRecord: every value written there is loaded here from the same record
// field, so a new setting has to be added to both. Runs before the dialog opens and again after
// the issuer or institution changes, and each time returns to the clinic page.
void TfmConfig::FormShow() {
  const THospitalInfo& info = HospitalInfo();
  pageControl_->setCurrentWidget(tabClinic_);
  // Setting the text from code also resets the edit's modified flag. ValuesFit depends on that to
  // tell a value loaded here from one typed afterwards.
  edHName_->setText(ToQString(info.HName));
  edDoctor_->setText(ToQString(info.DoctorName));
  edRegister_->setText(ToQString(info.SujNum));
  edTelNumber_->setText(ToQString(info.TelNo));
  edAddress_->setPlainText(ToQString(info.Address));
  rBtnDate_->setChecked(info.OnsetDateAsDate);
  rBtnChar_->setChecked(!info.OnsetDateAsDate);
  CheckButton(*rGroupDisLang_, info.DiseaseNameKorean ? 0 : 1);
  edLeftMargin_->setText(ToQString(info.MarginX));
  edTopMargin_->setText(ToQString(info.MarginY));
  edType1_->setText(ToQString(info.BusinessType));
  edType2_->setText(ToQString(info.BusinessItem));
  edLicense_->setText(ToQString(info.License));
  rBtnJRSPatient_->setChecked(info.LinkedPatient);
  rBtnJDSPatient_->setChecked(!info.LinkedPatient);
  checkDisease_->setChecked(info.MainDiseaseOnly);
  // Checking the buttons from code sends no click, so the state of the main disease box is brought
  // into line by hand.
  GBoxPatientInfoClick();
  cBoxPrinter_->setCurrentIndex(RecordPrinterPosition());
  chkPrintAutoSave_->setChecked(info.AutoSaveOnPrint);
  chkPrintQuest_->setChecked(info.AskBeforePrint);
  chkPrintCountQuest_->setChecked(info.AskPrintCount);

  const char* description = nullptr;
  // Points into the record instead of copying, and stays null for a kind without a number; the
  // label and the field are then left as they are.
  const String* number = nullptr;
  switch (institution_kind_) {
    case ikHealth: description = "(보험)", number = &info.YoyangNum; break;
    case ikAccident: description = "(산재)", number = &info.SjNum; break;
    case ikCar: description = "(자보)", number = &info.JbNum; break;
    default: break;
  }
  if (number != nullptr) {
    labBohumDesc_->setText(QString::fromUtf8(description));
    edBohum_->setText(ToQString(*number));
  }
  SelectText(*cBoxBCodeID_, info.BaseDataUserID);
  // Selected by the health insurance number whatever the kind, because the rows of this list are
  // the YOYANGNUM values. A record whose number is not listed leaves the box empty, and OK is then
  // refused.
  SelectText(*cBoxYoyang_, info.YoyangNum);
  listFont_->setCurrentRow(0);
  // Called directly as well, because setting the row sends a signal only if the row changes. When
  // row 0 was already current, the labels would otherwise keep showing the old font.
  ListFontClick();
}

void TfmConfig::FormClose() {}

void TfmConfig::FormDestroy() {}

void TfmConfig::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

// Closes with mrCancel on Escape and accepts the event only then, so the state of the event tells
// whether the key was used.
void TfmConfig::FormKeyDown(QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape && !event.modifiers().testFlag(Qt::ControlModifier)) {
    event.accept();
    done(mrCancel);
  }
}

void TfmConfig::keyPressEvent(QKeyEvent* event) {
  // Escape is kept from the base class, which would reject the dialog by itself, even with Ctrl
  // held. Other keys keep their usual dialog handling.
  if (event->key() != Qt::Key_Escape) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Ctrl+Esc closes nothing.
  event->ignore();
  FormKeyDown(*event);
}

// Checks the institution, then the base data user, then the lengths, and stops at the first that
// fails with the dialog still open. It writes nothing itself: done(mrOk) ends the modal loop and
// Execute then copies the values.
void TfmConfig::BtnOKClick() {
  const QString institution = cBoxYoyang_->currentText();
  // An institution number of "0" counts as none, the same as an empty selection.
  if (institution.isEmpty() || institution == QStringLiteral("0")) {
    ShowMessageBox(MsgBadInstitution(), mtInformation, mbOKOnly);
    // The page is turned first, since the list is not visible while another page is in front and
    // the test below would then skip the focus.
    pageControl_->setCurrentWidget(tabClinic_);
    if (cBoxYoyang_->isVisible() && cBoxYoyang_->isEnabled()) cBoxYoyang_->setFocus();
    return;
  }
  if (cBoxBCodeID_->currentText().isEmpty()) {
    ShowMessageBox(MsgBadBaseDataUser(), mtInformation, mbOKOnly);
    pageControl_->setCurrentWidget(tabClinic_);
    if (cBoxBCodeID_->isVisible() && cBoxBCodeID_->isEnabled()) cBoxBCodeID_->setFocus();
    return;
  }
  if (!ValuesFit()) return;
  done(mrOk);
}

// Looks for the first typed value that is too long, tells its limit and selects it for retyping;
// true means none was found. Later fields are checked only on the next OK.
bool TfmConfig::ValuesFit() {
  // Limits are in bytes. At two bytes a letter, a hospital name of 20 Korean letters is exactly 40
  // and passes, while 21 letters make 42 and are refused. The order here is the order in which
  // fields are reported.
  const TLimitedEdit limited[] = {
      {edHName_, tabClinic_, "병원이름", 40},      {edBohum_, tabClinic_, "지정번호", 13},
      {edLicense_, tabClinic_, "면허번호", 13},    {edDoctor_, tabClinic_, "의사명", 13},
      {edTelNumber_, tabClinic_, "전화번호", 18},  {edType1_, tabClinic_, "업종", 13},
      {edType2_, tabClinic_, "업태", 13},          {edLeftMargin_, tabDetails_, "왼쪽여백", 11},
      {edTopMargin_, tabDetails_, "위쪽여백", 11},
  };
  for (const TLimitedEdit& field : limited) {
    // A value the record held is copied back whole; only what was typed here must fit.
    if (!field.edit->isModified() || static_cast<Integer>(Text(*field.edit).size()) <= field.bytes) continue;
    ShowMessageBox(MsgValueTooLong(QString::fromUtf8(field.caption), field.bytes), mtInformation, mbOKOnly);
    // The field may be on the details page while the clinic page is in front, so its page is
    // brought forward before it gets the focus.
    pageControl_->setCurrentWidget(field.page);
    field.edit->setFocus();
    field.edit->selectAll();
    return false;
  }
  return true;
}

void TfmConfig::CBoxIssuerChange() {
  // Must come before the switch: the record in memory still belongs to the former user, and
  // CurrentUserID() is the name it is saved under. The other way round it would be stored as the
  // new user's.
  SaveHospitalInfo(kSharedOptionName, CurrentUserID());
  SetCurrentUserID(FromQString(cBoxIssuer_->currentText()));
  // The user's record not read is told, and the page is not filled from it.
  if (!ReadOrTell([this] { LoadHospitalInfo(kSharedOptionName, CurrentUserID(), query_.get()); })) return;
  SelectText(*cBoxBCodeID_, CurrentUserID());
  // Refills the pages from the record just loaded, which replaces text typed for the former user.
  FormShow();
}

void TfmConfig::CBoxYoyangClick() {
  // A clinic not read is told; the record stays as it was.
  const bool read = ReadOrTell([this] {
    query_->Close();
    query_->SQL()->Clear();
    query_->SQL()->Add("SELECT * FROM HOSINFO ");
    // The selected text goes into the statement as a quoted literal made by SqlQuoted, so the
    // number is compared as text.
    query_->SQL()->Add("WHERE YOYANGNUM = " + SqlQuoted(FromQString(cBoxYoyang_->currentText())));
    query_->Open();
    // Without a matching row the record keeps its values and the pages are simply refilled from
    // it.
    if (!query_->Eof()) {
      THospitalInfo& info = HospitalInfo();
      const auto column = [this](const char* name) { return FieldAsString(query_->FieldByName(name)); };
      // The fields go straight into the shared record, not only onto the page, so the change does
      // not wait for OK. Some of them, such as the fax and postal numbers, have no field in this
      // dialog and reach the record from this form only here.
      info.YoyangNum = column("YOYANGNUM");
      info.HName = column("HNAME");
      info.DpName = column("DPNAME");
      info.RegiNum = column("REGINUM");
      info.PostNum = column("POSTNUM");
      info.Address = column("ADDRESS");
      info.TelNo = column("TELNO");
      info.FaxNo = column("FAXNO");
      info.SjNum = column("SJNUM");
      info.JbNum = column("JBNUM");
      info.SujNum = column("SUJNUM");
    }
    query_->Close();
  });
  // Only after a complete read, so that a failure does not overwrite what is typed on the pages.
  if (read) FormShow();
}

// Disabling does not clear the box: its check mark remains and CopyIntoRecord stores it even while
// the other patient source is chosen.
void TfmConfig::GBoxPatientInfoClick() { checkDisease_->setEnabled(rBtnJRSPatient_->isChecked()); }

// No selected row (-1) counts as the main window's font, so SelectedFont always has one to give.
bool TfmConfig::HintSelected() const { return listFont_->currentRow() == 1; }

// Gives a reference to the dialog's own copy, so BtnSetFontClick can change it in place without
// touching the caller's font.
TFont& TfmConfig::SelectedFont() { return HintSelected() ? hint_font_ : main_font_; }

// Shows the selected font in the labels and the sample. It only reads the dialog's copies, so it
// can be called after any change to them.
void TfmConfig::ListFontClick() {
  const bool hint = HintSelected();
  const TFont& font = SelectedFont();
  // The hand appears only for the hint, the one case in which a click on the sample opens the
  // colour dialog.
  panBackColor_->setCursor(hint ? Qt::PointingHandCursor : Qt::ArrowCursor);
  labFontName_->setText(ToQString(font.Name()));
  labFontSize_->setText(QString::number(font.Size()));
  labFontStyle_->setText(QString::fromLatin1(StyleText(font)));
  labFontEffect_->setText(QString::fromLatin1(EffectText(font)));
  SetBackground(*panFontColor_, font.Color());
  panBackColor_->setFont(font.ToQFont());
  // Sets the text colour before SetBackground runs on the same label; that helper starts from the
  // palette stored here and changes only the background.
  QPalette palette = panBackColor_->palette();
  palette.setColor(QPalette::WindowText, ColorToQColor(font.Color()));
  panBackColor_->setPalette(palette);
  // Only the hint has a background colour of its own to edit; the main window's font is shown on
  // the standard window colour.
  SetBackground(*panBackColor_, hint ? hint_color_ : clWindow);
}

void TfmConfig::BtnSetFontClick() {
  TFont& font = SelectedFont();
  fontDialog_->setCurrentFont(font.ToQFont());
  // Any result but mrOk leaves the font copy as it was, and the labels need no refresh.
  if (ShowModal(*fontDialog_) != mrOk) return;
  TakeFont(font, fontDialog_->currentFont());
  // TakeFont changed only the copy, so the labels and the sample have to be drawn from it again.
  ListFontClick();
}

void TfmConfig::PanBackColorClick() {
  if (!HintSelected()) return;
  colorDialog_->setCurrentColor(ColorToQColor(hint_color_));
  if (ShowModal(*colorDialog_) != mrOk) return;
  hint_color_ = QColorToColor(colorDialog_->currentColor());
  // Only the background differs, so the sample alone is repainted and the font labels stay.
  SetBackground(*panBackColor_, hint_color_);
}

}  // namespace halvoy
