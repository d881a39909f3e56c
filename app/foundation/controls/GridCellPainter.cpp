/*
 * Paints the cells of a table view through an item delegate. For each cell it settles whether the
 * cell counts as selected, picks background and text colour, fills the rectangle, and then draws
 * either a picture or one line of text. The delegate keeps no state of its own: everything comes
 * from the option, the view and the model's roles at each call.
 */
#include "app/foundation/controls/GridCellPainter.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include "app/foundation/controls/ResMan.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

namespace {

constexpr int kTextLeft = 2;
constexpr int kTextTop = 2;
constexpr int kTextRight = 6;

class TGridCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The current row counts as selected too, as a row-selecting grid shows where it stands even
    // when the user took the row out of the selection.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Without a view or a valid current index there is no current row; a view that does not select
    // whole rows goes by the selection state alone.
    const bool current = view != nullptr && view->selectionBehavior() == QAbstractItemView::SelectRows &&
                         view->currentIndex().isValid() && view->currentIndex().row() == index.row();
    const bool selected = (option.state & QStyle::State_Selected) || current;
    const QPalette& palette = option.palette;
    QColor back = palette.color(QPalette::Base);
    QColor fore = palette.color(QPalette::Text);
    if (selected) {
      back = palette.color(QPalette::Highlight);
      fore = palette.color(QPalette::HighlightedText);
    } else {
      // Looked up for unselected cells only, so a model colour cannot hide the selection.
      if (const QVariant own = index.data(Qt::BackgroundRole); own.canConvert<QColor>())
        back = own.value<QColor>();
      if (const QVariant own = index.data(Qt::ForegroundRole); own.canConvert<QColor>())
        fore = own.value<QColor>();
    }
    const QRect cell = option.rect;
    painter->save();
    painter->fillRect(cell, back);
    const QVariant image = index.data(TDataGridModel::kImageRole);
    if (image.isValid()) {
      if (const TResManager* manager = ResManager()) {
        TCanvas canvas(*painter);
        // QRect::right() is left + width - 1, hence the added 1: a cell at 10 and 20 wide has
        // right() 29 and passes 30.
        manager->DrawImage(canvas, {cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1},
                           image.toInt(), clNone);
      }
    } else {
      // A cell without this role yields 0 and is drawn left-aligned.
      const Qt::Alignment alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
      QRect text = cell.adjusted(kTextLeft, kTextTop, 0, 0);
      Qt::Alignment flags = Qt::AlignLeft;
      if (alignment & Qt::AlignRight) {
        text = cell.adjusted(0, kTextTop, -kTextRight, 0);
        flags = Qt::AlignRight;
      } else if (alignment & Qt::AlignHCenter) {
        text = cell.adjusted(0, kTextTop, 0, 0);
        flags = Qt::AlignHCenter;
      }
      painter->setFont(option.font);
      painter->setPen(fore);
      painter->drawText(text, static_cast<int>(flags | Qt::AlignTop | Qt::TextSingleLine),
                        index.data(Qt::DisplayRole).toString());
    }
    painter->restore();
  }
};

}  // namespace

// A view does not own its delegate, so the delegate gets the view as parent and is freed with it.
void PaintGridCells(QTableView& view) { view.setItemDelegate(new TGridCellDelegate(&view)); }

}  // namespace halvoy
