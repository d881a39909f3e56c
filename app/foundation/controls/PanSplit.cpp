/*
 * Moves the border between two neighbouring controls with the mouse. A left press records the
 * start along the drag axis, each move clamps the distance with LimitOffset and shifts only a
 * rubber band outline, and the release applies the stored offset to both controls and the bar.
 * Until that release no control changes its size.
 */
#include "app/foundation/controls/PanSplit.h"

#include <QLayout>
#include <QMouseEvent>
#include <QRubberBand>
#include <algorithm>

namespace halvoy {

namespace {

// The parent sizes a control its layout holds, as it sizes a control aligned to its client area.
bool IsLaidOut(const QWidget& widget) {
  const QWidget* parent = widget.parentWidget();
  return parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(&widget) >= 0;
}

}  // namespace

TPanSplit::TPanSplit(QWidget* parent) : QFrame(parent) {
  resize(200, 8);
  SetDragType(jdHorizontal);
}

// The outline is a child of the window, not of the bar, so it is deleted here; the QPointer is
// null if the window went first.
TPanSplit::~TPanSplit() { delete outline_; }

void TPanSplit::SetPrevControl(QWidget* value) {
  if (value == this || (value != nullptr && value == next_)) return;
  prev_ = value;
}

void TPanSplit::SetNextControl(QWidget* value) {
  if (value == this || (value != nullptr && value == prev_)) return;
  next_ = value;
}

void TPanSplit::SetDragType(TMdDragType value) {
  drag_type_ = value;
  setCursor(value == jdHorizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
}

Integer TPanSplit::Along(const QPoint& global) const {
  return drag_type_ == jdHorizontal ? global.y() : global.x();
}

Integer TPanSplit::LimitOffset(Integer offset) const {
  const auto extent = [this](const QWidget& w) {
    return drag_type_ == jdHorizontal ? w.height() : w.width();
  };
  // With prev 100 and next 50 high and both minimums 1, offsets from -99 to 49 pass. If the two
  // limits conflict, the one for next is applied last and wins.
  if (prev_) offset = std::max(offset, prev_min_ - extent(*prev_));
  if (next_) offset = std::min(offset, extent(*next_) - next_min_);
  return offset;
}

const QRubberBand* TPanSplit::DragOutline() const { return dragging_ ? outline_ : nullptr; }

void TPanSplit::ShowOutline(Integer offset) {
  QWidget* window = this->window();
  if (outline_ == nullptr) outline_ = new QRubberBand(QRubberBand::Rectangle, window);
  QRect place(mapTo(window, QPoint(0, 0)), size());
  place.translate(drag_type_ == jdHorizontal ? QPoint(0, offset) : QPoint(offset, 0));
  outline_->setGeometry(place);
  outline_->show();
}

void TPanSplit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  start_ = Along(event->globalPosition().toPoint());
  offset_ = 0;
  ShowOutline(0);
}

void TPanSplit::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  offset_ = LimitOffset(Along(event->globalPosition().toPoint()) - start_);
  ShowOutline(offset_);
}

void TPanSplit::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  outline_->hide();
  const Integer d = offset_;
  if (d == 0) return;
  const bool horizontal = drag_type_ == jdHorizontal;
  const QPoint step = horizontal ? QPoint(0, d) : QPoint(d, 0);
  const QSize grow = horizontal ? QSize(0, d) : QSize(d, 0);
  if (prev_ && !IsLaidOut(*prev_)) prev_->resize(prev_->size() + grow);
  if (!IsLaidOut(*this)) move(pos() + step);
  // Next moves by d and shrinks by d, so its far edge stays put: y 108 and height 50 with d = 10
  // become y 118 and height 40.
  if (next_ && !IsLaidOut(*next_)) next_->setGeometry(QRect(next_->pos() + step, next_->size() - grow));
}

}  // namespace halvoy
