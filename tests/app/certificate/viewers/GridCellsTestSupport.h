// Test helper: what the dialogs' grids draw in their cells.
#pragma once

#include <QImage>
#include <QTableView>

namespace halvoy::test {

// Whether the grid draws the check box picture in the cell: its frame, black, where the resource
// manager puts the 12 x 12 box in the middle of the cell.
inline bool DrawsCheckBox(QTableView& view, int row, int section) {
  view.viewport()->repaint();
  const QImage shot = view.viewport()->grab().toImage();
  const QRect cell = view.visualRect(view.model()->index(row, section));
  const QPoint frame(cell.left() + (cell.width() - 12) / 2, cell.top() + (cell.height() - 12) / 2);
  return shot.pixelColor(frame) == QColor(Qt::black) &&
         shot.pixelColor(frame + QPoint(11, 11)) == QColor(Qt::black);
}

// The colour of the cell's ground, just inside its top-left corner (texts start 2 pixels in).
inline QColor GroundOf(QTableView& view, int row, int section) {
  view.viewport()->repaint();
  const QImage shot = view.viewport()->grab().toImage();
  return shot.pixelColor(view.visualRect(view.model()->index(row, section)).topLeft() + QPoint(1, 1));
}

}  // namespace halvoy::test
