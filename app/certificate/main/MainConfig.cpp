// The main window's configuration road and its About box.
#include <QAction>
#include <QPointer>
#include <memory>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/dialogs/About.h"
#include "app/certificate/dialogs/Config.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/controls/HintDesign.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

constexpr Integer kInstitutionNumberKind = 18;
constexpr Integer kClinicAddressKind = 24;
constexpr Integer kSpecialistLicenseKind = 40;
constexpr Integer kSpecialistSubjectKind = 41;

// The About box while it is open: a second help command (F1 reaches the window's key preview
// from the box too) shows no second one.
QPointer<TfmCtAbout> g_about;

void SetText(const TCertificatePage& page, Integer kind, Integer index, const String& text) {
  if (auto* edit = page.Field<TDIDOSEdit>(kind, index)) edit->SetText(text);
  if (auto* memo = page.Field<TDIDOSMemo>(kind, index)) memo->SetText(text);
}

// The clinic's hidden controls and the placed specialist fields show the clinic record; the
// institution numbers are all taken and the kind's shown.
void ShowClinicRecord(TCertificatePage& page, Integer institutionKind) {
  const THospitalInfo& info = HospitalInfo();
  // The doctor chosen from the list gives way to the record's doctor.
  if (frmDoctorList != nullptr) {
    frmDoctorList->DoctorName.clear();
    frmDoctorList->License.clear();
    frmDoctorList->SpLicense.clear();
    frmDoctorList->SpSubjectName.clear();
  }
  page.ForgetChosenDoctor();
  page.SetClinicTexts(ClinicTextsOf(info));
  for (Integer i = 1; i <= ClinicFieldSetCount; ++i) {
    SetText(page, 17, i, info.HName);
    if (auto* numbers = page.Field<TDIDOSHNum>(kInstitutionNumberKind, i)) {
      numbers->SetNumbers(info.YoyangNum, info.SjNum, info.JbNum);
      numbers->SelectNumber(numbers->SelectedNumber());
      numbers->SelectNumber(institutionKind);
    }
    SetText(page, 19, i, info.DoctorName);
    SetText(page, 21, i, info.RegiNum);
    SetText(page, 20, i, info.License);
    SetText(page, 22, i, info.BusinessType);
    SetText(page, 23, i, info.BusinessItem);
    if (page.Present(kClinicAddressKind)) SetText(page, kClinicAddressKind, i, info.Address);
    SetText(page, 25, i, info.TelNo);
    for (Integer kind = 17; kind <= 25; ++kind) {
      if (i > page.Count(kind)) {
        if (QWidget* control = page.Control(kind, i)) control->setVisible(false);
      }
    }
  }
  for (Integer i = 1; i <= page.Count(kSpecialistLicenseKind); ++i)
    SetText(page, kSpecialistLicenseKind, i, info.SpLicense);
  for (Integer i = 1; i <= page.Count(kSpecialistSubjectKind); ++i)
    SetText(page, kSpecialistSubjectKind, i, info.SpSubjectName);
}

}  // namespace

void TfmMain::TBtnConfigClick() {
  try {
    // The dialog reads the users, the clinics and the clinic record as it is made.
    std::unique_ptr<TfmConfig> made;
    if (!ReadOrTell([&] { made = std::make_unique<TfmConfig>(this); })) return;
    TfmConfig& dialog = *made;
    const auto* numbers = Page().Field<TDIDOSHNum>(kInstitutionNumberKind, 1);
    const Integer kind = numbers != nullptr ? numbers->SelectedNumber() : 0;
    if (!dialog.Execute(*this, MainFont(), HintDesign(), kind)) return;

    SetMainFont(dialog.MainFont());
    MenuViewToolBarClick(tmPicNDesc);
    THintDesign& hint = HintDesign();
    hint.SetFont(dialog.HintFont());
    hint.SetColor(dialog.HintColor());
    hint.SetShadow(dialog.ChkShadow()->isChecked());
    if (dialog.HintStyleIndex() >= 0) hint.SetHintStyle(static_cast<THintStyle>(dialog.HintStyleIndex()));
    SetShowHint(*this, dialog.ChkShowHint()->isChecked());
    hint.ApplyHintSettings();

    const THospitalInfo& info = HospitalInfo();
    PrintPlacement.PrintOffsetX = DigitsToInt(info.MarginX);
    PrintPlacement.PrintOffsetY = DigitsToInt(info.MarginY);
    AutoIssueNumbers = info.AutoIssueNumber;
    DateFieldsChecked = info.OnsetDateAsDate;
    TBtnOrderNum()->setEnabled(AutoIssueNumbers);

    ShowClinicRecord(Page(), dialog.InstitutionKind());

    PopupSep1()->setEnabled(info.LinkedPatient);
    MenuChartLoad()->setEnabled(info.LinkedPatient);
  } catch (const Exception&) {
    HandleException(nullptr);
  }
}

void TfmMain::ShowAboutBox() {
  if (g_about != nullptr) return;
  auto* about = new TfmCtAbout(this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  g_about = about;
  try {
    // Not read: told, and not shown.
    if (!ReadOrTell([about] { about->Execute(LoginUserID); })) delete about;
  } catch (const Exception&) {
    // Not shown: nothing closes it.
    delete about;
    HandleException(nullptr);
  }
  // Closed, and freed once the event loop runs again.
  g_about = nullptr;
}

}  // namespace halvoy
