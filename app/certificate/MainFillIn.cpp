// The main window's fill-in: patients, insurers, diagnoses and symptoms from the database and the
// chart, and the fields' own events.
#include "app/certificate/Main.h"

namespace halvoy {

void TfmMain::TBtnPhenomClick() {}
void TfmMain::TBtnDiseaseClick() {}
void TfmMain::TBtnUnionClick() {}
void TfmMain::TBtnPatientInfoClick() {}
void TfmMain::TBtnTreatmentClick() {}
void TfmMain::MenuDiagDeleteClick() {}
void TfmMain::MenuDiagDeleteAllClick() {}
void TfmMain::MenuDiagSelectAllClick() {}
void TfmMain::MenuPhenomDeleteClick() {}
void TfmMain::MenuPhenomDeleteAllClick() {}
void TfmMain::MenuPhenomSelectAllClick() {}
void TfmMain::MenuPopupJsDateClick() {}
void TfmMain::MenuChartLoadClick() {}
void TfmMain::SBtnDateClick() {}
// Answers false for any key and neither reads nor accepts the event, so a caller that passes on
// untaken keys still finds this one as it came.
bool TfmMain::DInputDateKeyDown(QKeyEvent&) { return false; }
void TfmMain::LoadPatient(const String&) {}
void TfmMain::LoadChartPatient() {}
void TfmMain::LoadUnion(const String&) {}
void TfmMain::SelectDoctor(QWidget&) {}
bool TfmMain::ExpandSymptomCode(Integer) { return false; }
// The result is an empty String whatever the argument, so callers must read an empty answer as no
// text found.
String TfmMain::LookupSymptom(const String&) { return {}; }
bool TfmMain::ExpandDiseaseCode(Integer) { return false; }
String TfmMain::LookupDiseaseName(const String&) { return {}; }
String TfmMain::LookupDiseaseCode(const String&) { return {}; }
void TfmMain::InsertHistoryText(const String&, bool, Integer, bool) {}
void TfmMain::FieldExit(QWidget&) {}
void TfmMain::FieldDblClick(QWidget&) {}
// The same answer as DInputDateKeyDown gives: the key counts as not taken for every field, and
// neither the widget nor the event is touched.
bool TfmMain::FieldKeyDown(QWidget&, QKeyEvent&) { return false; }

}  // namespace halvoy
