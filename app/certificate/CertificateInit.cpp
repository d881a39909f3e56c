#include "app/certificate/CertificateInit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace halvoy {

void InitializeCertificate() {}

void FinalizeCertificate() {}

std::unique_ptr<QTranslator> InstallQtTranslations() {
  auto translator = std::make_unique<QTranslator>();
  // The program speaks Korean whatever the system's language: the clinic's clerks read it.
  if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

}  // namespace halvoy
