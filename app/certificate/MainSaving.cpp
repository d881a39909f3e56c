// The main window's saving: the save command, issue numbers and the storage tables.
#include "app/certificate/Main.h"

namespace halvoy {

void TfmMain::TBtnSaveClick() {}
void TfmMain::TBtnOrderNumClick() {}
bool TfmMain::SaveWithChecks(bool) { return false; }
bool TfmMain::AssignIssueNumber() { return false; }
bool TfmMain::SaveDocument(Integer) { return false; }
void TfmMain::CreateDocumentTable(Integer) {}
bool TfmMain::CheckPrimaryKey(const String&, const String&) { return false; }
void TfmMain::InsertDocument(const String&, Integer) {}
void TfmMain::UpdateDocument(const String&, Integer) {}
void TfmMain::AddLicenseColumn(const String&) {}
void TfmMain::LoadDocument(Integer) {}

}  // namespace halvoy
