// The main window's configuration road and its About box.
#include "app/certificate/Main.h"

namespace halvoy {

void TfmMain::TBtnConfigClick() {}
void TfmMain::ShowAboutBox() {}

}  // namespace halvoy
