/*
 * Paints a row of sunken text panels and sets the logo after those before index ci_idx_. The
 * setters store a value and ask for a repaint; Paint draws the panels from left to right and then
 * calls PlaceLogo, so the logo is moved and shown only by painting.
 */
#include "app/foundation/controls/MeStatusBar.h"

#include <QResizeEvent>

#include "app/foundation/controls/ComLogo.h"
#include "platform/ui/Canvas.h"

namespace halvoy {

TMeStatusBar::TMeStatusBar(QWidget* parent) : QStatusBar(parent), logo_(new TComLogo(this)) {
  setSizeGripEnabled(false);
  setMinimumHeight(24);
  panels_ = {TStatusPanel{}, TStatusPanel{}};
  logo_->hide();
}

void TMeStatusBar::SetPanels(std::vector<TStatusPanel> panels) {
  panels_ = std::move(panels);
  update();
}

void TMeStatusBar::SetPanelText(Integer index, const String& text) {
  if (index < 0 || index >= static_cast<Integer>(panels_.size())) return;
  panels_[static_cast<std::size_t>(index)].Text = text;
  update();
}

void TMeStatusBar::SetCIIdx(Integer value) {
  if (value < 0 || value >= static_cast<Integer>(panels_.size())) return;
  ci_idx_ = value;
  update();
}

void TMeStatusBar::PlaceLogo() {
  Integer left = 6;
  // With the defaults the logo stands at 6 + 100 = 106. The second bound matters because SetPanels
  // can leave fewer panels than ci_idx_.
  for (Integer i = 0; i < ci_idx_ && i < static_cast<Integer>(panels_.size()); ++i) {
    left += panels_[static_cast<std::size_t>(i)].Width;
  }
  // This runs during a paint, so a logo already in place is not moved or shown again.
  if (logo_->pos() != QPoint(left, 4)) logo_->move(left, 4);
  if (!logo_->isVisible()) logo_->show();
}

void TMeStatusBar::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  Paint(canvas);
}

void TMeStatusBar::Paint(TCanvas& canvas) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect({0, 0, width(), height()});
  Integer left = 0;
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    // The last panel reaches the bar's right end, as the desktop's status bar draws it.
    const Integer right = i + 1 == panels_.size() ? width() : left + panels_[i].Width;
    const TRect frame{left, 2, right - 2, height()};
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetColor(clBtnShadow);
    // Shadow on the left and top and highlight on the right and bottom make the panel look sunken;
    // each LineTo starts where the last one ended.
    canvas.MoveTo(frame.Left, frame.Bottom - 1);
    canvas.LineTo(frame.Left, frame.Top);
    canvas.LineTo(frame.Right, frame.Top);
    canvas.Pen().SetColor(clBtnHighlight);
    canvas.LineTo(frame.Right, frame.Bottom - 1);
    canvas.LineTo(frame.Left, frame.Bottom - 1);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(frame.Left + 3, frame.Top + 3, panels_[i].Text);
    left += panels_[i].Width;
  }
  PlaceLogo();
}

void TMeStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  if (OnResize) OnResize();
  update();
}

}  // namespace halvoy
