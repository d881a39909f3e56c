#include "app/foundation/routines/InputAndShell.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVariant>

#include "platform/os/Seam.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// Korean typing, kept on the window itself: there while the window types Korean, gone while it
// types Latin letters. A search asks for the mode every time, and a property read by name looks
// through every property of the window's classes first; a dynamic property's presence does not.
constexpr const char* kHangulModeProperty = "halvoyHangulMode";

class TDesktopUrlOpener : public IUrlOpener {
 public:
  bool Open(const String& address) override { return QDesktopServices::openUrl(QUrl(ToQString(address))); }
};

TSeam<IUrlOpener, TDesktopUrlOpener>& UrlOpenerSeam() {
  static TSeam<IUrlOpener, TDesktopUrlOpener> seam;
  return seam;
}

bool HasInputMethod(const QWidget* window) {
  return window != nullptr && window->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

void SetImeMode(QWidget* window, bool english) {
  if (!HasInputMethod(window)) return;
  // An invalid value takes the property away.
  window->setProperty(kHangulModeProperty, english ? QVariant() : QVariant(true));
  Qt::InputMethodHints hints = window->inputMethodHints();
  hints.setFlag(Qt::ImhPreferLatin, english);
  window->setInputMethodHints(hints);
  if (window->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImHints);
}

bool IsHangulMode(const QWidget* window) {
  if (!HasInputMethod(window)) return true;
  return window->dynamicPropertyNames().contains(kHangulModeProperty);
}

void DeleteMemoLine(QPlainTextEdit* memo, Integer line) {
  if (memo == nullptr || line < 0) return;
  const QTextBlock block = memo->document()->findBlockByNumber(line);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  // The last line has no break of its own: the one before it stays, as the desktop's memo does.
  if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  memo->setTextCursor(cursor);
}

void AddMemoLine(QPlainTextEdit& memo, const String& line) {
  const QString text = memo.toPlainText();
  QTextCursor cursor(memo.document());
  cursor.movePosition(QTextCursor::End);
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) cursor.insertText(QStringLiteral("\n"));
  cursor.insertText(ToQString(line));
}

std::shared_ptr<IUrlOpener> UrlOpener() { return UrlOpenerSeam().Get(); }

void SetUrlOpener(std::shared_ptr<IUrlOpener> opener) { UrlOpenerSeam().Set(std::move(opener)); }

String MakerHomePageAddress() { return HALVOY_MAKER_HOME_PAGE; }

String HealthInfoSiteAddress() { return HALVOY_HEALTH_INFO_SITE; }

bool OpenMakerHomePage() { return UrlOpener()->Open(MakerHomePageAddress()); }

bool OpenHealthInfoSite() { return UrlOpener()->Open(HealthInfoSiteAddress()); }

}  // namespace halvoy
