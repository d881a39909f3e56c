// The main window's stored certificates and reference texts.
#include "app/certificate/Main.h"

namespace halvoy {

void TfmMain::TBtnLoadClick() {}
void TfmMain::MenuInfoSearchPatientClick() {}
void TfmMain::TBtnRefOpenClick() {}
void TfmMain::TBtnRefSaveClick() {}
void TfmMain::cmdNormalClick() {}

}  // namespace halvoy
