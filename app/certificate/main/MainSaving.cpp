// The main window's saving: the save command, issue numbers and the storage tables.
#include <QObject>
#include <memory>
#include <unordered_map>

#include "app/certificate/main/Main.h"
#include "app/certificate/storage/CertSaving.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/foundation/controls/DateInput.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// What the window's saving keeps between commands: the store (with the overwrite flag and what
// it learnt of the tables) and the numbering.
struct TWindowSaving {
  explicit TWindowSaving(TfmMain& window)
      : Store(window.Page(), window.Query(), window.Query2(), window.SettledKeys()),
        Ini(IniFileName()),
        Saving(window.Page(), Store, window.Query(), Ini) {
    Saving.DateBoxText = [&window] { return FromQString(window.DInputDate()->text()); };
    Saving.SetSearchDates = [](const String& date) {
      if (fmLoadCert != nullptr) fmLoadCert->SetSearchValues(date);
    };
  }
  TCertificateStore Store;
  TIniFile Ini;
  TCertificateSaving Saving;
};

// One per window, freed with it.
TWindowSaving& SavingOf(TfmMain& window) {
  static std::unordered_map<const TfmMain*, std::unique_ptr<TWindowSaving>> savings;
  auto& saving = savings[&window];
  if (saving == nullptr) {
    saving = std::make_unique<TWindowSaving>(window);
    QObject::connect(&window, &QObject::destroyed, [key = &window] { savings.erase(key); });
  }
  saving->Saving.WindowFont = &window.font();
  return *saving;
}

}  // namespace

// A database error of the numbering (the save catches its own) ends the command and is shown as
// the application shows an error no handler caught; it never leaves the event loop's call.
void TfmMain::TBtnSaveClick() {
  try {
    SaveWithChecks(true);
  } catch (const Exception&) {
    HandleException(nullptr);
  }
}

void TfmMain::TBtnOrderNumClick() {
  try {
    AssignIssueNumber();
  } catch (const Exception&) {
    HandleException(nullptr);
  }
}

bool TfmMain::SaveWithChecks(bool showNotice) { return SavingOf(*this).Saving.SaveWithChecks(showNotice); }

bool TfmMain::AssignIssueNumber() { return SavingOf(*this).Saving.AssignIssueNumber(); }

bool TfmMain::SaveDocument(Integer which) {
  return SavingOf(*this).Store.SaveDocument(static_cast<TDocumentTable>(which));
}

void TfmMain::CreateDocumentTable(Integer which) {
  SavingOf(*this).Store.CreateDocumentTable(static_cast<TDocumentTable>(which));
}

bool TfmMain::CheckPrimaryKey(const String& table, const String& column) {
  return SavingOf(*this).Store.CheckPrimaryKey(table, column);
}

void TfmMain::InsertDocument(const String& table, Integer which) {
  SavingOf(*this).Store.InsertDocument(table, static_cast<TDocumentTable>(which));
}

void TfmMain::UpdateDocument(const String& table, Integer which) {
  SavingOf(*this).Store.UpdateDocument(table, static_cast<TDocumentTable>(which));
}

void TfmMain::AddLicenseColumn(const String& table) { SavingOf(*this).Store.AddLicenseColumn(table); }

void TfmMain::LoadDocument(Integer which) {
  // After a load the toolbar's date box is checked as the "적용" button checks it.
  if (SavingOf(*this).Store.LoadDocument(static_cast<TDocumentTable>(which))) edDayChange();
}

}  // namespace halvoy
