/*
 * Shows one of two pictures in a label, depending on the pointer, and opens the maker's page when
 * a button press is completed on it. A press clears left_ and leaving sets it, so a release counts
 * only if the pointer stayed.
 */
#include "app/foundation/controls/ComLogo.h"

#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include "app/foundation/controls/ProgramBitmaps.h"
#include "app/foundation/routines/InputAndShell.h"

namespace halvoy {

const char* const TComLogo::kHint = "(주)Tamrik 홈페이지로 이동";

TComLogo::TComLogo(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setToolTip(QString::fromUtf8(kHint));
  ShowPicture(false);
  adjustSize();
  move(x(), 2);
}

void TComLogo::ShowPicture(bool lit) {
  lit_ = lit;
  setPixmap(QPixmap::fromImage(ProgramBitmap(lit ? "CIOVER" : "CI")));
}

void TComLogo::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (isEnabled()) ShowPicture(true);
}

void TComLogo::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (!isEnabled()) return;
  left_ = true;
  ShowPicture(false);
}

void TComLogo::mousePressEvent(QMouseEvent* event) {
  left_ = false;
  ShowPicture(true);
  if (OnMouseDown) OnMouseDown(*event);
}

// Qt sends the release to the widget that was pressed even when the pointer is outside it, hence
// the test against rect().
void TComLogo::mouseReleaseEvent(QMouseEvent* event) {
  if (!left_ && rect().contains(event->position().toPoint())) {
    ShowPicture(false);
    OpenMakerHomePage();
  }
  if (OnMouseUp) OnMouseUp(*event);
}

}  // namespace halvoy
