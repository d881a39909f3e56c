// Routines that act on the program's windows: the input method's Korean or English typing, a
// memo's line, and the web pages the program opens in the desktop's browser.
#pragma once

#include <memory>

#include "platform/rtl/RtlTypes.h"

class QPlainTextEdit;
class QWidget;

namespace halvoy {

// A window that takes typed text through an input method types Korean (english false) or Latin
// letters (english true) from now on. Qt gives no portable read of the input method's own state,
// so the window keeps the mode it was last given; a window without an input method is left alone.
void SetImeMode(QWidget* window, bool english);
// True for a window without an input method (there is nothing to switch), and for one last set
// to Korean; a window never set types Latin letters.
bool IsHangulMode(const QWidget* window);

// Deletes line number line (from 0) of the memo with its line break, as one edit the user can
// undo; the caret stays where the line was. A line outside the memo deletes nothing.
void DeleteMemoLine(QPlainTextEdit* memo, Integer line);
// A memo's lines as the lines of a list: a line added after the last, a last empty line (the one
// an Enter leaves) taken, so that memos filled side by side stay line by line together.
void AddMemoLine(QPlainTextEdit& memo, const String& line);

// Opens web addresses; tests put one of their own in place of the desktop's browser.
class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  // False when no browser took the address.
  virtual bool Open(const String& address) = 0;
};
// The desktop's browser unless a test installed another (nullptr: back).
std::shared_ptr<IUrlOpener> UrlOpener();
void SetUrlOpener(std::shared_ptr<IUrlOpener> opener);

// The maker's web page and its health-information service; the addresses are set when the program
// is built (HALVOY_MAKER_HOME_PAGE, HALVOY_HEALTH_INFO_SITE).
bool OpenMakerHomePage();
bool OpenHealthInfoSite();
String MakerHomePageAddress();
String HealthInfoSiteAddress();

}  // namespace halvoy
