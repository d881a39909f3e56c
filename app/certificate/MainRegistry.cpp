// The main window's road to the template registry.
#include "app/certificate/Main.h"

namespace halvoy {

bool TfmMain::ChooseTemplate(const String&, const String&) { return false; }

}  // namespace halvoy
