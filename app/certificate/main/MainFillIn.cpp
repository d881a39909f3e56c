// The main window's fill-in: patients, insurers, diagnoses and symptoms from the database and the
// chart, and the fields' own events. The rules live in PatientLoader; these handlers gather what
// the window knows (its query, the current group, the template, the work date) and hand it over.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QToolButton>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FillInConsts.h"
#include "app/certificate/fillin/FindDis.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/certificate/fillin/FindPa.h"
#include "app/certificate/fillin/FindPhe.h"
#include "app/certificate/fillin/FindUnion.h"
#include "app/certificate/fillin/PatientLoader.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/viewers/FillInViewers.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/routines/ProgramClock.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/DateFormat.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// Field kinds as FieldKindOf gives them in its first value. The same numbers pick fields on the
// page, where kind 11 has two memos: number 1 is used for disease names and number 2 for their
// codes.
constexpr Integer kChartNoKind = 1;
constexpr Integer kDateKind = 8;
constexpr Integer kDiagnosisKind = 11;
constexpr Integer kSymptomKind = 12;
// The limit counts bytes, not characters, so it goes through AnsiCutLength and not straight into
// substr.
constexpr std::size_t kChartNoBytes = 20;

// A function's static is built on its first call, so the setter can store a factory at any point
// of start-up. The reference lets the setter replace the value in place.
TVisitHistoryFactory& HistoryFactory() {
  static TVisitHistoryFactory factory;
  return factory;
}
TPrescriptionViewerFactory& ViewerFactory() {
  static TPrescriptionViewerFactory factory;
  return factory;
}
// Owns the one visit history of the program. It is null until a menu click makes one and again
// after a closed one has been dropped.
std::unique_ptr<IVisitHistory>& History() {
  static std::unique_ptr<IVisitHistory> history;
  return history;
}
std::unique_ptr<IPrescriptionViewer>& Viewer() {
  static std::unique_ptr<IPrescriptionViewer> viewer;
  return viewer;
}

void Notice(const String& text) { ShowMessageBox(text, mtInformation, mbOKOnly); }

String CutChartNo(const String& chartNo) { return chartNo.substr(0, AnsiCutLength(chartNo, kChartNoBytes)); }

String Today() { return FormatDateTime("yyyy-mm-dd", ProgramNow()); }

// A fill by chart number on the window's page: its query, the current group, the chosen
// template, the work date and the clinic's settings.
TPatientFill PatientFillOf(const TfmMain& main, const TIniFile& ini) {
  // Built anew for each load, so the group, the template and the work date are those of the moment
  // of the call.
  return TPatientFill{main.Page(),
                      main.Query(),
                      ini,
                      CurrentLinkGroup,
                      CurrentTemplate.Code,
                      FromQString(main.DInputDate()->text()),
                      FillInOptionsOf(HospitalInfo())};
}

}  // namespace

// Only later openings use the new factory; a history that is already open stays as it is.
void SetVisitHistoryFactory(TVisitHistoryFactory factory) { HistoryFactory() = std::move(factory); }
void SetPrescriptionViewerFactory(TPrescriptionViewerFactory factory) {
  ViewerFactory() = std::move(factory);
}

// Drops a history the user has closed before answering, so null means that none is open and the
// caller may make a new one. The pointer is only lent: FreeFillInViewers, or a later call after
// the window was closed, ends its life.
IVisitHistory* OpenVisitHistory() {
  if (History() != nullptr && !History()->IsOpen()) History().reset();
  return History().get();
}

IPrescriptionViewer* OpenPrescriptionViewer() {
  if (Viewer() != nullptr && !Viewer()->IsOpen()) Viewer().reset();
  return Viewer().get();
}

// The static owners would otherwise keep the viewers until after main has returned. The factories
// stay set, so a later click can still make new ones.
void FreeFillInViewers() {
  History().reset();
  Viewer().reset();
}

void TfmMain::TBtnPhenomClick() {
  auto* symptoms = page_->Field<TDIDOSMemo>(kSymptomKind, 1);
  if (symptoms == nullptr || fmFindPhe == nullptr) return;
  // The cursor goes to the top before the search form receives the memo, whatever line the user
  // was on.
  symptoms->moveCursor(QTextCursor::Start);
  fmFindPhe->setFont(font_->ToQFont());
  fmFindPhe->Execute(symptoms);
}

void TfmMain::TBtnDiseaseClick() {
  auto* names = page_->Field<TDIDOSMemo>(kDiagnosisKind, 1);
  if (names == nullptr || fmFindDis == nullptr) return;
  // The setting is turned round here: DiseaseNameKorean false gives EnglishNames true. It is set
  // on every click because the form is shared and keeps its last value.
  fmFindDis->EnglishNames = !HospitalInfo().DiseaseNameKorean;
  fmFindDis->setFont(font_->ToQFont());
  names->moveCursor(QTextCursor::Start);
  // The code memo is optional on a page. With it names and codes are handed over together; without
  // it the search gets the names alone.
  if (auto* codes = page_->Field<TDIDOSMemo>(kDiagnosisKind, 2)) {
    fmFindDis->ExecuteWithCodes(names, codes);
  } else {
    fmFindDis->Execute(names);
  }
}

void TfmMain::TBtnUnionClick() {
  if (fmFindUnion == nullptr) return;
  fmFindUnion->setFont(font_->ToQFont());
  // The form outlives the dialog, so the last choice is cleared before it is shown again.
  fmFindUnion->UnionCode.clear();
  if (ShowModal(*fmFindUnion) == mrOk) LoadUnion(fmFindUnion->UnionCode);
}

void TfmMain::TBtnPatientInfoClick() {
  if (fmFindPa == nullptr) return;
  fmFindPa->setFont(font_->ToQFont());
  fmFindPa->ChartNo.clear();
  if (ShowModal(*fmFindPa) != mrOk || fmFindPa->ChartNo.empty()) return;
  // Cut before it is stored and loaded, so the remembered number and the one looked up are the
  // same, at most 20 bytes long.
  CurrentChartNo = CutChartNo(fmFindPa->ChartNo);
  LoadPatient(CurrentChartNo);
}

void TfmMain::TBtnTreatmentClick() {
  // The handler can run while its button is disabled. It then tells the user, by ID, that the
  // right is missing, before any patient data is read.
  if (!tbtn_treatment_->isEnabled()) {
    Notice(CurrentUserID() + MsgNoPrescriptionRight);
    return;
  }
  const String notice = PatientKeyNotice(*page_);
  if (!notice.empty()) {
    Notice(notice);
    return;
  }
  const String chartNo = FirstChartNo(*page_);
  const String regiNum = FirstRegiNum(*page_);
  // Either key is enough to go on; only when both are empty does the click end without a message.
  if (chartNo.empty() && regiNum.empty()) return;
  // An open viewer is used again and just gets the new patient. Otherwise the factory makes one,
  // if a factory was set, and the next line covers the case where there is still none.
  if (OpenPrescriptionViewer() == nullptr && ViewerFactory()) Viewer() = ViewerFactory()(*this);
  if (Viewer() == nullptr) return;
  Viewer()->Execute(chartNo, regiNum, CountStartYear, CountEndYear, Today(),
                    page_->Field<TDIDOSMemo>(kDiagnosisKind, 1), page_->Field<TDIDOSMemo>(kDiagnosisKind, 2));
}

void TfmMain::MenuDiagDeleteClick() {
  // The menu's field keeps the focus while its menu is open.
  const auto* memo = dynamic_cast<const QPlainTextEdit*>(QApplication::focusWidget());
  // The cast gives null when nothing has the focus or the focused widget is no text memo. The kind
  // test then keeps the deletion away from other memos, such as the symptoms.
  if (memo != nullptr && FieldKindOf(*memo).first == kDiagnosisKind) DeleteDiagnosisLine(*page_, *memo);
}

void TfmMain::MenuDiagDeleteAllClick() { DeleteAllDiagnoses(*page_); }
void TfmMain::MenuDiagSelectAllClick() { SelectAllDiagnoses(*page_); }
void TfmMain::MenuPhenomDeleteClick() { DeleteSymptomLine(*page_); }
void TfmMain::MenuPhenomDeleteAllClick() { DeleteAllSymptoms(*page_); }
void TfmMain::MenuPhenomSelectAllClick() { SelectAllSymptoms(*page_); }

void TfmMain::MenuPopupJsDateClick() {
  const String notice = PatientKeyNotice(*page_);
  if (!notice.empty()) {
    Notice(notice);
    return;
  }
  const String chartNo = FirstChartNo(*page_);
  const String regiNum = FirstRegiNum(*page_);
  if (chartNo.empty() && regiNum.empty()) return;
  // The current year stands in for both ends, so a user with no stored years gets a history of
  // this year alone.
  const Integer year = ProgramCurrentYear();
  const TMOption options("ZEZORA", CurrentUserID());
  const Integer beginYear = options.ReadInteger("DATABASE BEGIN YEAR", year);
  const Integer endYear = options.ReadInteger("DATABASE END YEAR", year);
  if (OpenVisitHistory() == nullptr && HistoryFactory()) History() = HistoryFactory()(*this);
  if (History() == nullptr) return;
  History()->Execute(chartNo, regiNum, beginYear, endYear);
}

// The chart program's patient again, as when the window came up.
void TfmMain::MenuChartLoadClick() { LoadChartPatient(); }

void TfmMain::SBtnDateClick() { PickDateForInput(sbtn_date_, dinput_date_, false); }

// True tells the caller that the key is used up. Both Enter keys, main block and keypad, apply the
// date; other keys go on as usual.
bool TfmMain::DInputDateKeyDown(QKeyEvent& event) {
  if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
  edDayChange();
  return true;
}

void TfmMain::LoadPatient(const String& chartNo) {
  // The ini file is a local of this method so that it lives until the fill that refers to it has
  // finished.
  const TIniFile ini(IniFileName());
  // The halvoy:: prefix is needed: inside the class the plain name finds this method and not the
  // loader's function.
  ReadOrTell([&] { halvoy::LoadPatient(PatientFillOf(*this, ini), chartNo); });
}

void TfmMain::LoadChartPatient() {
  const TIniFile ini(IniFileName());
  String chartNo;
  // After a failed read the method stops here, and CurrentChartNo keeps the patient it had. An
  // empty number from the chart program leaves it alone too.
  if (!ReadOrTell([&] { chartNo = halvoy::LoadChartPatient(PatientFillOf(*this, ini)); })) return;
  if (!chartNo.empty()) CurrentChartNo = CutChartNo(chartNo);
}

void TfmMain::LoadUnion(const String& unionCode) {
  ReadOrTell([&] { halvoy::LoadUnion(*page_, *query_, CurrentLinkGroup, unionCode); });
}

void TfmMain::SelectDoctor(QWidget&) {
  if (!page_->Present(kChartNoKind)) return;
  // The list start-up made for the run, else one for this choice.
  std::unique_ptr<TfrmDoctorList> own;
  TfrmDoctorList* list = frmDoctorList;
  if (list == nullptr) {
    // The unique_ptr sits outside the if block because the list must live until FillDoctor has
    // read the choice from it. The shared list is never owned here.
    own = std::make_unique<TfrmDoctorList>(this);
    list = own.get();
  }
  if (ShowModal(*list) != mrOk) return;
  FillDoctor(*page_, list->DoctorName, list->License, list->SpLicense, list->SpSubjectName);
}

// A lookup the server did not answer is told, and the line stays as typed.
bool TfmMain::ExpandCodes(QWidget* field, Integer line) {
  // Starts as false, so a read that fails makes the method answer that nothing was expanded.
  bool expanded = false;
  ReadOrTell(
      [&] { expanded = ExpandCodesInLine(*query_, *page_, field, line, FillInOptionsOf(HospitalInfo())); });
  return expanded;
}

// Takes the focused field when its kind is not diagnosis; ExpandDiseaseCode takes the diagnosis
// fields. For one and the same focus, then, only one of the two goes on to ExpandCodes.
bool TfmMain::ExpandSymptomCode(Integer line) {
  QWidget* field = QApplication::focusWidget();
  const Integer kind = field != nullptr ? FieldKindOf(*field).first : -1;
  return kind != kDiagnosisKind && ExpandCodes(field, line);
}

// Runs without ReadOrTell, unlike ExpandCodes, so whatever the lookup throws goes on to the
// caller.
String TfmMain::LookupSymptom(const String& code) {
  return halvoy::LookupSymptom(*query_, code, HospitalInfo().BaseDataUserID);
}

bool TfmMain::ExpandDiseaseCode(Integer line) {
  QWidget* field = QApplication::focusWidget();
  const Integer kind = field != nullptr ? FieldKindOf(*field).first : -1;
  return kind == kDiagnosisKind && ExpandCodes(field, line);
}

String TfmMain::LookupDiseaseName(const String& code) {
  return halvoy::LookupDiseaseName(*query_, code, FillInOptionsOf(HospitalInfo()));
}

String TfmMain::LookupDiseaseCode(const String& code) {
  return halvoy::LookupDiseaseCode(*query_, code, HospitalInfo().BaseDataUserID);
}

// The plain focusWidget() is this window's own focused child. QApplication::focusWidget(), used
// for the code expansion, would give the widget that has the keyboard in whichever window is
// active.
void TfmMain::InsertHistoryText(const String& text, bool outpatient, Integer count, bool discharged) {
  raise();
  activateWindow();
  // The history's window still has the keyboard while this one comes to the front: the field is
  // the one this window had focused.
  if (!halvoy::InsertHistoryText(*page_, focusWidget(), text, outpatient, count, discharged))
    Notice(MsgHistoryNoField);
}

void TfmMain::FieldExit(QWidget& field) {
  // A pop-up menu over the field or a dialog coming to the front takes the keyboard but leaves the
  // field the window's focused control: the user has not left it, and its group stays the current
  // one for the patient or insurer that menu or dialog brings.
  if (field.window()->focusWidget() == &field) return;
  const Integer kind = FieldKindOf(field).first;
  if (kind == kChartNoKind) {
    // Leaving the chart number only refreshes a viewer that is already open; it never opens one.
    IPrescriptionViewer* viewer = OpenPrescriptionViewer();
    // The cast to a reference throws if the field is of another class, so a field of the chart
    // number kind has to be a TDIDOSEdit.
    const String chartNo = dynamic_cast<const TDIDOSEdit&>(field).Text();
    // Leaving the field with its number unchanged asks for nothing. A new number is looked up by
    // chart number alone, with the registration number left empty.
    if (viewer != nullptr && viewer->ChartNo() != chartNo) {
      viewer->Execute(chartNo, String(), CountStartYear, CountEndYear, Today(),
                      page_->Field<TDIDOSMemo>(kDiagnosisKind, 1),
                      page_->Field<TDIDOSMemo>(kDiagnosisKind, 2));
    }
  }
  // Reached only when the focus has really moved on, so a later fill no longer aims at the group
  // of the field just left.
  CurrentLinkGroup = 0;
  if (kind == kDiagnosisKind || kind == kSymptomKind) CurrentMemoLine = 0;
}

void TfmMain::FieldDblClick(QWidget& field) {
  const Integer kind = FieldKindOf(field).first;
  if (kind == kChartNoKind) {
    TBtnPatientInfoClick();
    return;
  }
  auto* edit = dynamic_cast<TDIDOSEdit*>(&field);
  if (kind != kDateKind || edit == nullptr) return;
  TMDate preset;
  // The picker opens on the window's work date, not on the date in the clicked field. If that text
  // is no date, preset stays as it was constructed.
  const String workDate = FromQString(dinput_date_->text());
  TDateTime date = 0;
  if (TryStrToDate(workDate, date)) preset.SetValue(date);
  TDatePick picker(this);
  const QRect onScreen(field.mapToGlobal(QPoint(0, 0)), field.size());
  const QScreen* screen = field.screen();
  // The fixed size is only a fallback for a field without a screen.
  const QSize screenSize = screen != nullptr ? screen->geometry().size() : QSize(1024, 768);
  const QPoint at = DatePickerPosition(onScreen, picker.size(), screenSize);
  // The picker shows itself 2 pixels left of the place it is given.
  if (!picker.Execute(String(), preset.GetYear(), preset.GetMonth(), preset.GetDay(), at.x() + 2, at.y()))
    return;
  // Cancelling returns before this point, so the field's text changes only after a date was
  // chosen.
  preset.SetFromText(picker.SelectedDate());
  edit->SetText(preset.GetYmdText());
}

// Expands codes on Enter ahead of the key-press handler, which therefore finds the text already
// expanded.
bool TfmMain::FieldKeyDown(QWidget& field, QKeyEvent& event) {
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
    ReadOrTell([&] { ExpandCodesOnEnter(*query_, *page_, &field, FillInOptionsOf(HospitalInfo())); });
  // The Enter itself goes on to the key-press handler.
  return false;
}

}  // namespace halvoy
