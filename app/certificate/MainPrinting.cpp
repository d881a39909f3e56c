// The main window's printing.
#include "app/certificate/Main.h"

namespace halvoy {

void TfmMain::TBtnPrintClick() {}
void TfmMain::PrintPage(Integer) {}

}  // namespace halvoy
