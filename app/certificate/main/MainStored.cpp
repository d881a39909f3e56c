// The main window's stored certificates and reference texts.
#include <QApplication>
#include <QLineEdit>
#include <memory>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/FindSample.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/certificate/storage/SearchPa.h"
#include "app/certificate/storage/StoredDialogs.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/MDate.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr Integer kChartKind = 1;
constexpr Integer kIssueNumberKind = 2;
constexpr Integer kPatientKind = 3;
constexpr Integer kAgeKind = 4;
constexpr Integer kSexKind = 5;
constexpr Integer kRegiNumKind = 16;
constexpr Integer kIssueDateKind = 26;
// The chosen-certificate keys' lengths.
constexpr Integer kKeyBytes = 20;
constexpr Integer kPatientKeyBytes = 30;

// Which of the two tables a statement of the window is about.
constexpr Integer kCertificateTable = 0;
constexpr Integer kReferenceTable = 1;

// The start-up's dialog, or one made for this command when there is none.
template <class T>
T& DialogOf(T* global, std::unique_ptr<T>& own) {
  if (global != nullptr) return *global;
  own = std::make_unique<T>();
  return *own;
}

// Makes sure the table exists, creating it from the page under the hourglass cursor.
void EnsureDocumentTable(TfmMain& main, Integer which) {
  const String table = which == kCertificateTable ? CertificateTableName : ReferenceTableName;
  CheckedTableName(table);
  SetSqlLines(main.Query(), {"SELECT * FROM SYSTABLE", "WHERE TABLE_NAME = " + SqlQuoted(table)});
  main.Query().Open();
  const bool exists = !main.Query().IsEmpty();
  main.Query().Close();
  if (exists) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    main.CreateDocumentTable(which);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace

void TfmMain::TBtnLoadClick() {
  RunEventHandler([this] {
    TMDate date;
    date.SetFromText(FromQString(DInputDate()->text()));
    const String issueDate = date.GetYmdText();
    if (!ReadOrTell([this] { EnsureDocumentTable(*this, kCertificateTable); }, MsgLoadFailed)) return;
    // A load from the list compares every key the page has.
    page_->SetLeftOutOfStorage(kSexKind, false);
    page_->SetLeftOutOfStorage(kAgeKind, false);
    std::unique_ptr<TfmLoadCert> own;
    TfmLoadCert& dialog = DialogOf(fmLoadCert, own);
    TLoadCertKinds kinds;
    kinds.IssueDate = page_->Present(kIssueDateKind);
    kinds.IssueNumber = page_->Present(kIssueNumberKind);
    kinds.ChartNo = page_->Present(kChartKind);
    kinds.Patient = page_->Present(kPatientKind);
    kinds.Sex = page_->Present(kSexKind);
    kinds.Age = page_->Present(kAgeKind);
    kinds.RegiNum = page_->Present(kRegiNumKind);
    dialog.SetKinds(kinds);
    dialog.SetIssueDate(issueDate);
    dialog.SetTableName(CertificateTableName);
    dialog.setFont(MainFont().ToQFont());
    if (dialog.LoadChk() == mrOk) ReadOrTell([this] { LoadDocument(kCertificateTable); }, MsgLoadFailed);
  });
}

void TfmMain::MenuInfoSearchPatientClick() {
  RunEventHandler([this] {
    std::unique_ptr<TfrmSearchPa> own;
    TfrmSearchPa& dialog = DialogOf(frmSearchPa, own);
    dialog.setFont(MainFont().ToQFont());
    if (ShowModal(dialog) != mrOk) return;
    const TSearchChoice choice = dialog.Choice();
    const String before = CurrentTemplate.Code;
    CurrentTemplate.Code = choice.Code;
    // A template removed since the search, or not read, leaves the page as it was: the keys of
    // another template's row are not looked for in this page's table.
    if (!BuildPage() || CertificateTableName != "JDS" + choice.FileName) {
      CurrentTemplate.Code = before;
      return;
    }
    TChosenCertificate chosen;
    chosen.IssueDate = CopyLeftDbcs(choice.IssueDate, kKeyBytes);
    chosen.IssueNumber = CopyLeftDbcs(choice.IssueNumber, kKeyBytes);
    chosen.ChartNo = CopyLeftDbcs(choice.ChartNo, kKeyBytes);
    chosen.Patient = CopyLeftDbcs(choice.PatientName, kPatientKeyBytes);
    ChosenCertificate = chosen;
    // The search carries no sex or age: the load compares the other keys, and until the page is
    // built or cleared again these kinds are neither filled nor saved. Their controls stay the
    // page's, so the next build frees them with the rest.
    page_->SetLeftOutOfStorage(kSexKind, true);
    page_->SetLeftOutOfStorage(kAgeKind, true);
    ReadOrTell([this] { LoadDocument(kCertificateTable); }, MsgLoadFailed);
  });
}

namespace {

// Shows the reference texts in the mode (1 open, 0 save) and loads or saves on OK.
void ShowReferenceTexts(TfmMain& main, Integer mode) {
  if (!ReadOrTell([&main] { EnsureDocumentTable(main, kReferenceTable); })) return;
  std::unique_ptr<TfmSample> own;
  TfmSample& dialog = DialogOf(fmSample, own);
  dialog.SetMode(mode);
  dialog.SetTableName(ReferenceTableName);
  dialog.edName()->clear();
  dialog.setFont(main.MainFont().ToQFont());
  if (ShowModal(dialog) != mrOk) return;
  if (mode == TfmSample::kLoadMode) {
    ReadOrTell([&main] { main.LoadDocument(kReferenceTable); }, MsgLoadFailed);
  } else {
    main.SaveDocument(kReferenceTable);
  }
}

}  // namespace

void TfmMain::TBtnRefOpenClick() {
  RunEventHandler([this] { ShowReferenceTexts(*this, TfmSample::kLoadMode); });
}

void TfmMain::TBtnRefSaveClick() {
  RunEventHandler([this] { ShowReferenceTexts(*this, 0); });
}

void TfmMain::cmdNormalClick() { TBtnRefOpenClick(); }

}  // namespace halvoy
