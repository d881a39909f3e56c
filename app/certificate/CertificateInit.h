// Start-up and shut-down of this layer, in dependency order.
#pragma once

#include <memory>

class QTranslator;

namespace halvoy {

void InitializeCertificate();
void FinalizeCertificate();

// Qt's own texts (the edit fields' menu, the standard buttons, the print dialog) in Korean: the
// translator, installed in the application for as long as it lives; none when the system has no
// Korean translation of Qt.
std::unique_ptr<QTranslator> InstallQtTranslations();

}  // namespace halvoy
