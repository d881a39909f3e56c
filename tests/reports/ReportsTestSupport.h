// What the report engine's tests share: Korean text in the program's code page, and forms that
// freed themselves really gone.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QString>

#include "platform/ui/QtText.h"

namespace halvoy::test {

inline String Ansi(const char* utf8) { return FromQString(QString::fromUtf8(utf8)); }

// Runs what is pending, then the deletions forms asked for as they closed.
inline void FlushDeletes() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace halvoy::test
