#include "platform/ui/UiInit.h"

#include <QCoreApplication>
#include <QFont>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/QtDispatcher.h"

namespace halvoy {

namespace {

std::unique_ptr<TQtDispatcher> g_dispatcher;

}  // namespace

void InitializeUi() {
  if (QCoreApplication::instance() == nullptr) {
    throw EInvalidOperation("The user interface starts after the application object");
  }
  // The program's forms and templates name the Windows font; this machine has its Korean twin.
  QFont::insertSubstitution(QStringLiteral("굴림"), QStringLiteral("NanumGothic"));
  if (g_dispatcher) return;
  g_dispatcher = std::make_unique<TQtDispatcher>();
  SetDispatcher(g_dispatcher.get());
  // The dispatcher runs on the application's loop, so it goes when the application goes at the
  // latest, even if the program never reaches FinalizeUi; a later post is then refused.
  qAddPostRoutine(&FinalizeUi);
}

void FinalizeUi() {
  if (!g_dispatcher) return;
  qRemovePostRoutine(&FinalizeUi);
  g_dispatcher.reset();
}

}  // namespace halvoy
