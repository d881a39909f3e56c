// A splitter bar between two controls: dragging it moves the border between them, each keeping
// at least its minimum. A control its parent's layout manages keeps the size the layout gives it.
#pragma once

#include <QFrame>
#include <QPointer>

#include "platform/rtl/RtlTypes.h"

class QRubberBand;

namespace halvoy {

enum TMdDragType { jdVertical, jdHorizontal };

class TPanSplit : public QFrame {
 public:
  // 200 x 8, dragged up and down.
  explicit TPanSplit(QWidget* parent = nullptr);
  ~TPanSplit() override;

  // The controls before (above, or left of) and after the bar. Neither can be the bar itself or
  // the other one; a control that goes is forgotten.
  QWidget* PrevControl() const { return prev_; }
  void SetPrevControl(QWidget* value);
  QWidget* NextControl() const { return next_; }
  void SetNextControl(QWidget* value);
  Integer PrevMin() const noexcept { return prev_min_; }
  void SetPrevMin(Integer value) noexcept { prev_min_ = value; }
  Integer NextMin() const noexcept { return next_min_; }
  void SetNextMin(Integer value) noexcept { next_min_ = value; }
  // jdHorizontal: a horizontal bar dragged along y; jdVertical: a vertical bar dragged along x.
  TMdDragType DragType() const noexcept { return drag_type_; }
  void SetDragType(TMdDragType value);

  // The drag's offset limited by the two controls' minimums.
  Integer LimitOffset(Integer offset) const;
  // The outline shown while dragging, nullptr when no drag runs.
  const QRubberBand* DragOutline() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Integer Along(const QPoint& global) const;
  void ShowOutline(Integer offset);

  QPointer<QWidget> prev_;
  QPointer<QWidget> next_;
  Integer prev_min_ = 1;
  Integer next_min_ = 1;
  TMdDragType drag_type_ = jdHorizontal;
  bool dragging_ = false;
  Integer start_ = 0;
  Integer offset_ = 0;
  QPointer<QRubberBand> outline_;
};

}  // namespace halvoy
