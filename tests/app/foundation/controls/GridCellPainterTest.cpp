// The dialog grids' cells: pictures through the resource manager, texts 2 pixels in (right-aligned
// ones 6 from the right), the chosen row white on the selection colour.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include "app/foundation/controls/GridCellPainter.h"
#include "app/foundation/controls/ResMan.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Graphics.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

// A TColor holds blue, green and red from the top byte down, so this is red 0x33, green 0x66, blue
// 0xCC. It differs from the black and white of the palette, which lets a pixel check tell a chosen
// row from a plain one.
constexpr TColor kSelected = 0xCC6633;

// The mask keeps the 24 colour bits, so the result compares directly with kSelected, clWhite and
// clBlack.
TColor At(const QImage& image, int x, int y) { return QColorToColor(image.pixelColor(x, y)) & 0xFFFFFF; }

// The first and last column of the cell that hold a pixel other than its ground; -1 when none.
std::pair<int, int> Ink(const QImage& image, const QRect& cell, TColor ground) {
  // Both results are offsets from the cell's left edge, not image columns. An empty cell leaves
  // them at -1, so an upper bound alone would pass on it; the checks below pair it with a lower
  // bound.
  int first = -1;
  int last = -1;
  for (int x = cell.left(); x <= cell.right(); ++x) {
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      if (At(image, x, y) == ground) continue;
      if (first < 0) first = x - cell.left();
      // Columns are walked left to right, so the last one to write here is the rightmost with ink.
      last = x - cell.left();
    }
  }
  return {first, last};
}

// The resource manager is shared by the whole process. The fixture makes sure there is one for the
// pictures and frees it afterwards unless it was there before the test.
class GridCellPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before CreateResManager; afterwards a manager would exist either way and
    // TearDown would leave it behind.
    had_manager_ = ResManager() != nullptr;
    CreateResManager();
  }
  void TearDown() override {
    if (!had_manager_) FreeResManager();
  }
  bool had_manager_ = false;
};

TEST_F(GridCellPainterTest, PicturesAndTextsAsTheProgramDrawsThem) {
  QStandardItemModel model(2, 3);
  for (int row = 0; row < 2; ++row) {
    model.setData(model.index(row, 0), row == 0 ? 13 : 14, TDataGridModel::kImageRole);
    model.setData(model.index(row, 1), QStringLiteral("WWW"));
    model.setData(model.index(row, 1), static_cast<int>(Qt::AlignHCenter), Qt::TextAlignmentRole);
    model.setData(model.index(row, 2), QStringLiteral("12"));
    model.setData(model.index(row, 2), static_cast<int>(Qt::AlignRight | Qt::AlignVCenter),
                  Qt::TextAlignmentRole);
  }
  // Replaces the centring the loop gave this cell. Column 1 therefore tests two alignments:
  // centred in the chosen row 0, left-aligned in row 1.
  model.setData(model.index(1, 1), static_cast<int>(Qt::AlignLeft), Qt::TextAlignmentRole);
  QTableView view;
  view.setModel(&model);
  QPalette palette = view.palette();
  // Fixed colours make the exact pixel comparisons independent of the desktop's theme.
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Highlight, ColorToQColor(kSelected));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  view.setPalette(palette);
  // With grid lines on, visualRect leaves out the line's pixel; without them a cell is the full 60
  // x 18 that the arithmetic below counts on.
  view.setShowGrid(false);
  view.verticalHeader()->hide();
  view.verticalHeader()->setDefaultSectionSize(18);
  for (int column = 0; column < 3; ++column) view.setColumnWidth(column, 60);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  PaintGridCells(view);
  view.resize(200, 80);
  view.show();
  view.selectRow(0);
  // The viewport is grabbed, not the view, because visualRect answers in viewport coordinates and
  // can then index the image directly.
  const QImage shot = view.viewport()->grab().toImage();
  test::SaveImage(shot);
  const auto cell = [&](int row, int column) { return view.visualRect(model.index(row, column)); };

  // The pictures: exactly what the resource manager draws over the row's colour.
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const QRect rect = cell(row, 0);
    QImage expected(rect.size(), QImage::Format_RGB32);
    expected.fill(ColorToQColor(row == 0 ? kSelected : clWhite));
    {
      // The canvas lives in its own scope so that it is destroyed, and its drawing finished,
      // before the pixels of expected are read.
      TCanvas canvas(expected);
      ResManager()->DrawImage(canvas, {0, 0, rect.width(), rect.height()}, row == 0 ? 13 : 14, clNone);
    }
    // Differences are counted first, so a wrong picture gives one failure with a number instead of
    // up to 60 x 18 = 1080 of them.
    int differing = 0;
    for (int y = 0; y < rect.height(); ++y) {
      for (int x = 0; x < rect.width(); ++x)
        differing += At(shot, rect.left() + x, rect.top() + y) != At(expected, x, y);
    }
    EXPECT_EQ(differing, 0);
    // The box of the window colour in the middle of the cell, behind the picture.
    EXPECT_EQ(At(shot, rect.left() + 24, rect.top() + 3), clBlack) << "the box's frame";
  }
  // Counts the places where the two rows' pictures differ. The plain ground differs everywhere
  // too, so pixels of the selection colour in row 0 are left out. Using x unshifted for row 1
  // works because column 0 starts at the viewport's left edge.
  int marks = 0;
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 60; ++x)
      marks += At(shot, cell(0, 0).left() + x, cell(0, 0).top() + y) != At(shot, x, cell(1, 0).top() + y) &&
               At(shot, cell(0, 0).left() + x, cell(0, 0).top() + y) != kSelected;
  }
  EXPECT_GT(marks, 4) << "the chosen row's picture has its mark";

  // The chosen row white on the selection colour, the other black on white.
  EXPECT_EQ(At(shot, cell(0, 2).left() + 1, cell(0, 2).top() + 1), kSelected);
  EXPECT_EQ(At(shot, cell(1, 2).left() + 1, cell(1, 2).top() + 1), clWhite);
  // The upper limit of 3 leaves one pixel for the blank a font may put before its first letter.
  const auto [leftFirst, leftLast] = Ink(shot, cell(1, 1), clWhite);
  EXPECT_GE(leftFirst, 2);
  EXPECT_LE(leftFirst, 3) << "written 2 pixels from the left";
  const auto [rightFirst, rightLast] = Ink(shot, cell(0, 2), kSelected);
  // The cell's columns run from 0 to 59 and the last six, 54 to 59, stay clear, so ink may end at
  // 53 at the latest. The next check lets it end at 51 at the earliest.
  EXPECT_LE(rightLast, 60 - 6 - 1);
  EXPECT_GE(rightLast, 60 - 6 - 3) << "written 6 pixels from the right";
  const auto [centreFirst, centreLast] = Ink(shot, cell(0, 1), kSelected);
  // Compares the blank columns on both sides: ink from 14 to 45 leaves 14 on the left and 59 - 45
  // = 14 on the right.
  EXPECT_LE(std::abs(centreFirst - (60 - 1 - centreLast)), 2) << "centred";
  // One pure white pixel is enough, since the ground of this cell is the selection colour and
  // smoothed letter edges are mixtures.
  bool white = false;
  for (int x = cell(0, 2).left(); x <= cell(0, 2).right(); ++x) {
    for (int y = cell(0, 2).top(); y <= cell(0, 2).bottom(); ++y) white = white || At(shot, x, y) == clWhite;
  }
  EXPECT_TRUE(white) << "the chosen row's text is white";
  // The text starts 2 pixels from the top: nothing in the top two rows.
  for (int x = cell(1, 1).left(); x <= cell(1, 1).right(); ++x) {
    EXPECT_EQ(At(shot, x, cell(1, 1).top()), clWhite);
    EXPECT_EQ(At(shot, x, cell(1, 1).top() + 1), clWhite);
  }
}

TEST_F(GridCellPainterTest, TheCurrentRowShowsAsSelectedOutsideTheSelection) {
  QStandardItemModel model(3, 2);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 2; ++column) model.setData(model.index(row, column), QStringLiteral("x"));
  }
  QTableView view;
  view.setModel(&model);
  QPalette palette = view.palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, ColorToQColor(kSelected));
  view.setPalette(palette);
  view.verticalHeader()->hide();
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  PaintGridCells(view);
  view.resize(200, 100);
  view.show();
  // Row 0 chosen, then the user takes row 1, the current one, out of the selection.
  view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // NoUpdate moves the current index without touching the selection, so row 0 is selected and row
  // 1 is merely current.
  view.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
  const QImage shot = view.viewport()->grab().toImage();
  // One pixel in from the corner lies before the text, which starts 2 pixels in, so this samples
  // the ground and not a letter.
  const auto ground = [&](int row, int column) {
    return At(shot, view.visualRect(model.index(row, column)).left() + 1,
              view.visualRect(model.index(row, column)).top() + 1);
  };
  // The current index is the cell in column 0 alone; checking column 1 as well proves that the
  // colour spreads over the row.
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(ground(0, column), kSelected) << "selected";
    EXPECT_EQ(ground(1, column), kSelected) << "current, the whole row";
    EXPECT_EQ(ground(2, column), clWhite);
  }
}

}  // namespace
}  // namespace halvoy
