// The nine basic field controls: design geometry, the working look, zoom at every view rate,
// focus colours, and printing on a recording canvas and on a PDF page.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/page/PdfPrinting.h"
#include "tests/app/certificate/page/RecordingCanvas.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// A control placed as a template places it: bounds, font, then the design kept.
template <class T>
T& Place(QWidget& page, int left, int top, int width, int height, const char* font = "굴림", int size = 10) {
  auto* control = new T(&page);
  control->setGeometry(left, top, width, height);
  SetFieldFont(*control, K(font), size);
  control->StoreDesign();
  return *control;
}

struct TGeometry {
  int left, top, width, height;
  bool operator==(const TGeometry&) const = default;
};

TGeometry GeometryOf(const QWidget& w) { return {w.x(), w.y(), w.width(), w.height()}; }

void PrintTo(const TGeometry& g, std::ostream* os) {
  *os << g.left << "," << g.top << " " << g.width << "x" << g.height;
}

unsigned Rgb(const QWidget& w, QPalette::ColorRole role) { return w.palette().color(role).rgb() & 0xFFFFFF; }

TEST(BasicCtrlsTest, StoreDesignKeepsTheTemplateAndSetsTheLook) {
  QWidget page;
  auto& edit = Place<TDIDOSEdit>(page, 100, 66, 90, 18, "바탕", 12);
  EXPECT_EQ((TGeometry{edit.DesignLeft, edit.DesignTop, edit.DesignWidth, edit.DesignHeight}),
            (TGeometry{100, 66, 90, 18}));
  EXPECT_EQ(edit.DesignFontSize, 12);
  // Edits and memos show 굴림 10 bold navy until they are zoomed.
  EXPECT_EQ(AnsiToUtf8(FieldFontName(edit)), "굴림");
  EXPECT_EQ(FieldFontSize(edit), 10);
  EXPECT_TRUE(edit.font().bold());
  EXPECT_EQ(Rgb(edit, QPalette::Text), 0x000080u);
  auto& memo = Place<TDIDOSMemo>(page, 10, 20, 300, 60, "바탕", 9);
  EXPECT_EQ(memo.DesignFontSize, 9);
  EXPECT_EQ(AnsiToUtf8(FieldFontName(memo)), "굴림");
  EXPECT_EQ(Rgb(memo, QPalette::Text), 0x000080u);

  // The option controls and the text keep the template's font; they start bold 굴림 10.
  TDIDOSComboBox fresh(&page);
  EXPECT_EQ(AnsiToUtf8(FieldFontName(fresh)), "굴림");
  EXPECT_EQ(FieldFontSize(fresh), 10);
  EXPECT_TRUE(fresh.font().bold());
  auto& combo = Place<TDIDOSComboBox>(page, 100, 390, 120, 20, "바탕", 11);
  auto& radio = Place<TDIDOSRadioButton>(page, 240, 420, 80, 20, "돋움", 9);
  auto& check = Place<TDIDOSCheckBox>(page, 100, 420, 120, 20, "궁서", 8);
  auto& text = Place<TDIDOSText>(page, 200, 20, 160, 30, "바탕", 18);
  for (QWidget* w : std::initializer_list<QWidget*>{&combo, &radio, &check, &text})
    EXPECT_NE(AnsiToUtf8(FieldFontName(*w)), "굴림");
  EXPECT_EQ(combo.DesignFontSize, 11);
  EXPECT_EQ(radio.DesignFontSize, 9);
  EXPECT_EQ(check.DesignFontSize, 8);
  EXPECT_EQ(text.DesignFontSize, 18);

  // Lines are one pixel across; the vertical line's design width is 1.
  auto& vline = Place<TDIDOSVLine>(page, 30, 40, 7, 700);
  EXPECT_EQ(vline.DesignWidth, 1);
  EXPECT_EQ(vline.DesignHeight, 700);
  auto& box = Place<TDIDOSBox>(page, 20, 60, 524, 700);
  EXPECT_EQ(box.DesignFontSize, 0);
}

// Every view rate of the main window's list: each design value becomes trunc(rate × v / 100 + 0.5)
// and the texts stay.
TEST(BasicCtrlsTest, ZoomScalesEveryControlAtEveryViewRate) {
  QWidget page;
  auto& edit = Place<TDIDOSEdit>(page, 5, 7, 91, 19, "굴림", 9);
  edit.SetText(K("홍길동"));
  auto& memo = Place<TDIDOSMemo>(page, 15, 33, 401, 61, "굴림", 11);
  memo.SetText(K("첫 줄\n둘째 줄"));
  auto& combo = Place<TDIDOSComboBox>(page, 101, 391, 121, 21, "굴림", 10);
  combo.addItem(ToQString(K("최종진단")));
  auto& radio = Place<TDIDOSRadioButton>(page, 241, 421, 81, 21, "굴림", 9);
  radio.SetCaption(K("통원"));
  auto& check = Place<TDIDOSCheckBox>(page, 99, 419, 119, 19, "굴림", 7);
  auto& box = Place<TDIDOSBox>(page, 21, 61, 523, 701);
  auto& vline = Place<TDIDOSVLine>(page, 31, 41, 1, 699);
  auto& hline = Place<TDIDOSHLine>(page, 23, 141, 521, 1);
  auto& text = Place<TDIDOSText>(page, 201, 21, 161, 31, "굴림", 13);

  const auto z = [](int rate, int v) { return static_cast<int>(std::floor(rate * v / 100.0 + 0.5)); };
  const auto scaled = [&](const TFieldDesign& d, int rate) {
    return TGeometry{z(rate, d.DesignLeft), z(rate, d.DesignTop), z(rate, d.DesignWidth),
                     z(rate, d.DesignHeight)};
  };
  for (const TViewRate& viewRate : ViewRates) {
    const int rate = viewRate.Value;
    if (rate < 0) continue;  // the fit modes compute their rate from the window
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    edit.Zoom(rate);
    memo.Zoom(rate);
    combo.Zoom(rate);
    radio.Zoom(rate);
    check.Zoom(rate);
    box.Zoom(rate);
    vline.Zoom(rate);
    hline.Zoom(rate);
    text.Zoom(rate);
    EXPECT_EQ(GeometryOf(edit), scaled(edit, rate));
    EXPECT_EQ(FieldFontSize(edit), z(rate, 9));
    EXPECT_EQ(GeometryOf(memo), scaled(memo, rate));
    EXPECT_EQ(FieldFontSize(memo), z(rate, 11));
    EXPECT_EQ(GeometryOf(combo), scaled(combo, rate));
    EXPECT_EQ(FieldFontSize(combo), z(rate, 10));
    EXPECT_EQ(GeometryOf(radio), scaled(radio, rate));
    EXPECT_EQ(GeometryOf(check), scaled(check, rate));
    EXPECT_EQ(FieldFontSize(check), z(rate, 7));
    EXPECT_EQ(GeometryOf(box), scaled(box, rate));
    EXPECT_EQ(GeometryOf(vline), (TGeometry{z(rate, 31), z(rate, 41), 1, z(rate, 699)}));
    EXPECT_EQ(GeometryOf(hline), (TGeometry{z(rate, 23), z(rate, 141), z(rate, 521), 1}));
    const int captionWidth = QFontMetrics(text.font()).horizontalAdvance(text.text());
    EXPECT_EQ(GeometryOf(text),
              (TGeometry{z(rate, 201), z(rate, 21), std::max(z(rate, 161), captionWidth), z(rate, 31)}));
    EXPECT_EQ(FieldFontSize(text), z(rate, 13));
    EXPECT_EQ(AnsiToUtf8(edit.Text()), "홍길동");
    EXPECT_EQ(AnsiToUtf8(memo.Text()), "첫 줄\n둘째 줄");
    EXPECT_EQ(AnsiToUtf8(combo.Text()), "최종진단");
    EXPECT_EQ(AnsiToUtf8(radio.Caption()), "통원");
  }
  // Halves round up; 100 % gives the design back exactly.
  edit.Zoom(50);
  EXPECT_EQ(edit.x(), 3);
  edit.Zoom(100);
  EXPECT_EQ(GeometryOf(edit), (TGeometry{5, 7, 91, 19}));
  EXPECT_EQ(FieldFontSize(edit), 9);
  EXPECT_EQ(ZoomValue(66, 5), 3);
  EXPECT_EQ(ZoomValue(50, -5), -2);

  // A text is never narrower than its caption.
  auto& wide = Place<TDIDOSText>(page, 10, 10, 5, 20, "굴림", 12);
  wide.SetCaption(K("진   단   서"));
  wide.Zoom(100);
  EXPECT_EQ(wide.width(), QFontMetrics(wide.font()).horizontalAdvance(wide.text()));
  EXPECT_GT(wide.width(), 5);
}

void Focus(QWidget& w, QEvent::Type type, Qt::FocusReason reason = Qt::TabFocusReason) {
  QFocusEvent event(type, reason);
  QApplication::sendEvent(&w, &event);
}

TEST(BasicCtrlsTest, FocusColoursAndHandlers) {
  QWidget page;
  auto& edit = Place<TDIDOSEdit>(page, 1, 1, 90, 18);
  auto& memo = Place<TDIDOSMemo>(page, 1, 30, 90, 40);
  std::vector<std::string> calls;
  edit.OnEnter = [&] { calls.push_back("enter"); };
  edit.OnExit = [&] { calls.push_back("exit"); };
  Focus(edit, QEvent::FocusIn);
  EXPECT_EQ(Rgb(edit, QPalette::Base), FocusBackgroundRgb);
  Focus(edit, QEvent::FocusOut);
  EXPECT_EQ(Rgb(edit, QPalette::Base), 0xFFFFFFu);
  EXPECT_EQ(calls, (std::vector<std::string>{"enter", "exit"}));

  Focus(memo, QEvent::FocusIn);
  EXPECT_EQ(Rgb(memo, QPalette::Base), FocusBackgroundRgb);
  EXPECT_EQ(Rgb(memo, QPalette::Text), 0x000000u);
  Focus(memo, QEvent::FocusOut);
  EXPECT_EQ(Rgb(memo, QPalette::Base), 0xFFFFFFu);
  EXPECT_EQ(Rgb(memo, QPalette::Text), 0x000080u);

  // A finder or the date picker comes to the front: the field stays entered. The focus comes
  // back to another field (the program moved it meanwhile): the first has left, white again.
  calls.clear();
  Focus(edit, QEvent::FocusIn);
  Focus(edit, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(Rgb(edit, QPalette::Base), FocusBackgroundRgb);
  Focus(memo, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(Rgb(edit, QPalette::Base), 0xFFFFFFu);
  EXPECT_EQ(Rgb(memo, QPalette::Base), FocusBackgroundRgb);
  EXPECT_EQ(calls, (std::vector<std::string>{"enter", "exit"}));
  // And the other way round, from the memo to the edit; coming back to the same field is no new entry.
  Focus(memo, QEvent::FocusOut, Qt::PopupFocusReason);
  Focus(memo, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(calls, (std::vector<std::string>{"enter", "exit"}));
  Focus(memo, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  Focus(edit, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(Rgb(memo, QPalette::Base), 0xFFFFFFu);
  EXPECT_EQ(Rgb(memo, QPalette::Text), 0x000080u);
  EXPECT_EQ(Rgb(edit, QPalette::Base), FocusBackgroundRgb);
  Focus(edit, QEvent::FocusOut);
}

// Text typed past a memo's box keeps the caret's line in sight, and a memo filled with more than
// fits shows whole lines from its top.
TEST(BasicCtrlsTest, AMemoKeepsTheCaretsLineInSight) {
  QWidget page;
  page.resize(400, 200);
  auto& memo = Place<TDIDOSMemo>(page, 10, 10, 300, 40, "굴림", 10);
  memo.Zoom(100);
  page.show();
  memo.setFocus();
  QApplication::processEvents();
  const auto caretInSight = [&] {
    const QRect caret = memo.cursorRect();
    return caret.top() >= 0 && caret.bottom() <= memo.viewport()->height();
  };
  for (int line = 0; line < 5; ++line) {
    if (line > 0) {
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QApplication::sendEvent(&memo, &enter);
    }
    for (const char c : std::string("abc")) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(&memo, &key);
    }
    QApplication::processEvents();
    EXPECT_TRUE(caretInSight()) << "line " << line << " caret " << memo.cursorRect().top() << "-"
                                << memo.cursorRect().bottom() << " of " << memo.viewport()->height();
  }
  EXPECT_EQ(memo.Text(), "abc\nabc\nabc\nabc\nabc");
  // A line typed on past the box's width wraps below its foot, and the caret's line follows.
  for (int word = 0; word < 30; ++word) {
    for (const char c : std::string(" wrap")) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(&memo, &key);
    }
  }
  QApplication::processEvents();
  EXPECT_GT(memo.document()->lastBlock().layout()->lineCount(), 2);
  EXPECT_TRUE(caretInSight()) << "caret " << memo.cursorRect().top() << "-" << memo.cursorRect().bottom()
                              << " of " << memo.viewport()->height();
  // Loaded again: the top line first, and no line cut by the box's foot.
  memo.SetText("abc\nabc\nabc\nabc\nabc");
  QApplication::processEvents();
  const int foot = memo.viewport()->height();
  int shown = 0;
  for (int line = 0; line < memo.document()->blockCount(); ++line) {
    const QRect box = memo.cursorRect(QTextCursor(memo.document()->findBlockByNumber(line)));
    if (line == 0) EXPECT_GE(box.top(), 0) << "the top line first";
    if (box.top() >= foot) break;
    EXPECT_LE(box.bottom(), foot) << "line " << line << " cut by the box's foot";
    ++shown;
  }
  EXPECT_GE(shown, 1);
  SaveScreenshot(page);

  // After a view-rate change the old scroll position does not hide the caret's line of the memo
  // being edited. A memo left with its caret's line in sight keeps what it shows, also through a
  // print's switch to 100 % and back; one scrolled away from its caret shows its first line.
  auto& other = Place<TDIDOSEdit>(page, 10, 150, 100, 20);
  other.show();
  // The memo scrolls by lines: at 0 its first line stands at its top.
  const auto firstInSight = [&] { return memo.verticalScrollBar()->value() == 0; };
  // Being edited (also with a dialog in front), or the focus has moved on.
  enum class Where { Focused, Behind, Left, ScrolledAway };
  QWidget dialog;
  dialog.resize(100, 50);
  for (const Where where : {Where::Focused, Where::Behind, Where::Left, Where::ScrolledAway}) {
    const auto inSight = [&] { return where == Where::ScrolledAway ? firstInSight() : caretInSight(); };
    for (const TViewRate& viewRate : ViewRates) {
      if (viewRate.Value < 0) continue;
      SCOPED_TRACE(testing::Message() << static_cast<int>(where) << " at " << viewRate.Value);
      page.activateWindow();
      memo.Zoom(viewRate.Value);
      memo.SetText("abc\nabc\nabc\nabc\nabc");
      memo.setFocus();
      memo.moveCursor(where == Where::ScrolledAway ? QTextCursor::Start : QTextCursor::End);
      if (where == Where::Left || where == Where::ScrolledAway) other.setFocus();
      if (where == Where::ScrolledAway)
        memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
      if (where == Where::Behind) {
        dialog.show();
        dialog.activateWindow();
      }
      QApplication::processEvents();
      ASSERT_FALSE(firstInSight());
      if (where == Where::Behind) ASSERT_FALSE(memo.hasFocus());
      for (const Integer rate : {100, viewRate.Value}) {
        SCOPED_TRACE(rate);
        memo.Zoom(rate);
        EXPECT_TRUE(inSight());
        QApplication::processEvents();
        EXPECT_TRUE(inSight());
      }
      dialog.hide();
    }
  }
  memo.Zoom(100);
}

TEST(BasicCtrlsTest, VisibleLineCountOfAMemo) {
  QWidget page;
  auto& memo = Place<TDIDOSMemo>(page, 1, 1, 200, 10, "굴림", 10);
  memo.Zoom(100);
  const int line = static_cast<int>(std::lround(10 * memo.logicalDpiY() / 72.0));
  for (const auto& [height, lines] :
       std::vector<std::pair<int, int>>{{line - 1, 0}, {line, 1}, {3 * line - 1, 2}, {3 * line, 3}}) {
    memo.resize(200, height);
    EXPECT_EQ(memo.VisibleLineCount(), lines) << "height " << height;
  }
}

// A placement of 4.5 device units per page unit across, 4.25 down, and margins 30 and 40.
const TPrintPlacement kPlacement{4.5, 4.25, 30, 40};

TEST(BasicCtrlsTest, PrintFieldDrawsEachControlAtThePrintersUnits) {
  QWidget page;
  using Calls = std::vector<std::string>;
  const auto print = [](const auto& control) {
    TRecordingCanvas canvas;
    control.PrintField(canvas, kPlacement);
    return canvas.Calls();
  };

  auto& edit = Place<TDIDOSEdit>(page, 100, 66, 90, 18, "바탕", 10);
  edit.SetText(K("홍길동"));
  EXPECT_EQ(print(edit), (Calls{"font 굴림 11", "rect 480,321 885,397", "text 494,333 홍길동"}));
  edit.SetBorder(false);
  EXPECT_EQ(print(edit), (Calls{"font 굴림 11", "text 494,333 홍길동"}));
  // A field of the second page prints from that page's top; 829 is still the first page.
  edit.SetBorder(true);
  edit.DesignTop = 830;
  EXPECT_EQ(print(edit), (Calls{"font 굴림 11", "rect 480,44 885,121", "text 494,57 홍길동"}));
  edit.DesignTop = 829;
  EXPECT_EQ(print(edit), (Calls{"font 굴림 11", "rect 480,3563 885,3640", "text 494,3576 홍길동"}));

  auto& memo = Place<TDIDOSMemo>(page, 100, 150, 400, 36, "굴림", 9);
  EXPECT_EQ(print(memo), (Calls{"font 굴림 10", "rect 480,678 2280,831"}));
  memo.SetText(K("[K29.7] 상세불명의 위염\n1주간 치료를 요함"));
  EXPECT_EQ(print(memo), (Calls{"font 굴림 10", "rect 480,678 2280,831",
                                "text 494,690 [K29.7] 상세불명의 위염", "text 494,741 1주간 치료를 요함"}));
  memo.SetBorder(false);
  memo.SetText("");
  EXPECT_TRUE(print(memo).size() == 1u);

  // The combo box prints its rectangle even without a border, and the selected item's text.
  auto& combo = Place<TDIDOSComboBox>(page, 100, 390, 120, 20, "바탕", 10);
  EXPECT_EQ(print(combo), (Calls{"font 바탕 11", "rect 480,1698 1020,1783", "text 494,1710 "}));
  combo.addItem(ToQString(K("최종진단")));
  combo.addItem(ToQString(K("임상적추정")));
  combo.setCurrentIndex(1);
  EXPECT_EQ(print(combo), (Calls{"font 바탕 11", "rect 480,1698 1020,1783", "text 494,1710 임상적추정"}));

  auto& radio = Place<TDIDOSRadioButton>(page, 240, 420, 80, 20, "굴림", 10);
  radio.SetCaption(K("통원"));
  EXPECT_EQ(print(radio),
            (Calls{"font 굴림 11", "ellipse 1110,1842 1164,1893", "brush white", "text 1177,1842 통원"}));
  radio.setChecked(true);
  EXPECT_EQ(print(radio), (Calls{"font 굴림 11", "ellipse 1110,1842 1164,1893", "brush black",
                                 "ellipse 1128,1859 1146,1876", "brush white", "text 1177,1842 통원"}));

  auto& check = Place<TDIDOSCheckBox>(page, 240, 420, 80, 20, "굴림", 10);
  check.SetCaption(K("입원필요"));
  EXPECT_EQ(print(check), (Calls{"font 굴림 11", "rect 1110,1842 1164,1893", "text 1177,1842 입원필요"}));
  check.setChecked(true);
  // Sixteen strokes between the left point, the right point and the bottom points raised by one.
  Calls mark = {"font 굴림 11", "rect 1110,1842 1164,1893", "move 1114,1867"};
  for (int k = 0; k < 8; ++k) {
    mark.push_back("line 1133," + std::to_string(1885 - k));
    mark.push_back(k % 2 == 0 ? "line 1160,1846" : "line 1114,1867");
  }
  mark.push_back("text 1177,1842 입원필요");
  EXPECT_EQ(print(check), mark);

  auto& box = Place<TDIDOSBox>(page, 20, 60, 524, 700);
  EXPECT_EQ(print(box),
            (Calls{"move 120,295", "line 2478,295", "line 2478,3270", "line 120,3270", "line 120,295"}));
  auto& vline = Place<TDIDOSVLine>(page, 30, 820, 1, 100);
  EXPECT_EQ(print(vline), (Calls{"move 165,3525", "line 165,3950"}));
  auto& hline = Place<TDIDOSHLine>(page, 20, 140, 524, 1);
  EXPECT_EQ(print(hline), (Calls{"move 120,635", "line 2478,635"}));
  auto& text = Place<TDIDOSText>(page, 200, 20, 160, 30, "바탕", 18);
  text.SetCaption(K("진   단   서"));
  EXPECT_EQ(print(text), (Calls{"font 바탕 19", "text 930,125 진   단   서"}));
}

// Coordinates no page holds do not overflow.
TEST(BasicCtrlsTest, PrintPlacementOfHugeValues) {
  const TPrintPlacement placement{600.0 / 72, 600.0 / 72, 100, 100};
  EXPECT_EQ(placement.X(0), 100);
  EXPECT_EQ(placement.X(2147483647), 2147483647);
  EXPECT_EQ(placement.Y(-2147483647 - 1), -2147483647 - 1);
  EXPECT_EQ(ZoomValue(200, 2147483647), 2147483647);
}

// The fields on an A4 page at 600 dpi, as the printer gets it, read back with poppler: each text
// stands where its field's inset puts it, in its font's size.
TEST(BasicCtrlsTest, PrintFieldOnAPdfPage) {
  QWidget page;
  auto& name = Place<TDIDOSEdit>(page, 100, 66, 90, 18, "굴림", 10);
  name.SetText(K("홍길동"));
  auto& memo = Place<TDIDOSMemo>(page, 100, 150, 400, 60, "굴림", 10);
  memo.SetText(K("상세불명의위염\n치료를요함"));
  auto& combo = Place<TDIDOSComboBox>(page, 100, 390, 120, 20, "굴림", 10);
  combo.addItem(ToQString(K("최종진단")));
  combo.setCurrentIndex(0);
  auto& radio = Place<TDIDOSRadioButton>(page, 240, 420, 80, 20, "굴림", 10);
  radio.SetCaption(K("통원"));
  radio.setChecked(true);
  auto& check = Place<TDIDOSCheckBox>(page, 100, 420, 120, 20, "굴림", 10);
  check.SetCaption(K("입원필요"));
  check.setChecked(true);
  auto& title = Place<TDIDOSText>(page, 200, 20, 160, 30, "굴림", 18);
  title.SetCaption(K("진단서"));
  auto& box = Place<TDIDOSBox>(page, 20, 60, 524, 700);
  auto& hline = Place<TDIDOSHLine>(page, 20, 140, 524, 1);
  auto& vline = Place<TDIDOSVLine>(page, 282, 140, 1, 200);
  auto& second = Place<TDIDOSEdit>(page, 300, 1000, 90, 18, "굴림", 10);
  second.SetText("P2");

  TPdfPrinter out(ArtifactPath("pdf").string());
  const std::string& pdf = out.pdf;
  const TPrintPlacement& placement = out.placement;
  {
    TCanvas canvas(out.printer);
    TFieldCanvas fields(canvas);
    name.PrintField(fields, placement);
    memo.PrintField(fields, placement);
    combo.PrintField(fields, placement);
    radio.PrintField(fields, placement);
    check.PrintField(fields, placement);
    title.PrintField(fields, placement);
    box.PrintField(fields, placement);
    hline.PrintField(fields, placement);
    vline.PrintField(fields, placement);
    second.PrintField(fields, placement);
  }
  RunCommand("pdftoppm -png -r 60 " + ShellQuote(pdf) + " " +
             ShellQuote(ArtifactPath("pdf").replace_extension().string()));

  const std::vector<TWord> words = PdfWords(pdf);
  const auto find = [&](const std::string& text) {
    const TWord* word = FindWord(words, text);
    if (word == nullptr) ADD_FAILURE() << "no word " << text;
    return word;
  };
  // Points of a device coordinate; a word's box starts at its cell's top, give or take the font's
  // own leading.
  const auto points = [](int device) { return device * 72.0 / 600; };
  struct Expected {
    const char* word;
    int left, top;  // design units of the text's corner
    int size;       // printed size in points
  };
  const Expected expected[] = {
      {"홍길동", 103, 69, 11},    {"상세불명의위염", 103, 153, 11},
      {"최종진단", 103, 393, 11}, {"진단서", 200, 20, 19},
      {"P2", 303, 174, 11},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.word);
    const TWord* w = find(e.word);
    if (w == nullptr) continue;
    EXPECT_NEAR(w->xMin, points(placement.X(e.left)), 1.0);
    EXPECT_NEAR(w->yMin, points(placement.Y(e.top)), e.size * 0.35);
    EXPECT_NEAR(w->yMax - w->yMin, e.size, e.size * 0.35);
  }
  // The memo's second line one text height and a device unit lower; the captions beside marks.
  const TWord* first = find("상세불명의위염");
  const TWord* next = find("치료를요함");
  if (first != nullptr && next != nullptr) {
    EXPECT_NEAR(next->yMin - first->yMin, next->yMax - next->yMin, 3.0);
  }
  const TWord* caption = find("통원");
  if (caption != nullptr) {
    EXPECT_NEAR(caption->xMin,
                points(placement.X(240) + TruncToInteger(12 * placement.PrintScaleX) +
                       TruncToInteger(3 * placement.PrintScaleX)),
                1.0);
  }
  EXPECT_NE(find("입원필요"), nullptr);

  // The lines and the box's corners are dark on the page's picture.
  QImage image(QString::fromStdString(ArtifactPath("pdf").replace_extension().string() + "-1.png"));
  ASSERT_FALSE(image.isNull());
  const double scale = 60.0 / 600;
  const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 160; };
  const auto darkNear = [&](int device_x, int device_y) {
    const int x = static_cast<int>(device_x * scale), y = static_cast<int>(device_y * scale);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (dark(x + dx, y + dy)) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(darkNear(placement.X(20), placement.Y(400)));   // the box's left side
  EXPECT_TRUE(darkNear(placement.X(544), placement.Y(400)));  // its right side
  EXPECT_TRUE(darkNear(placement.X(300), placement.Y(140)));  // the horizontal line
  EXPECT_TRUE(darkNear(placement.X(282), placement.Y(250)));  // the vertical line
  EXPECT_FALSE(darkNear(placement.X(400), placement.Y(600)));
}

// The lines a memo shows at 100 %, read from its own layout on the screen.
std::vector<std::string> LinesOnScreen(const TDIDOSMemo& memo) {
  std::vector<std::string> lines;
  QTextDocument& document = *memo.document();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    document.documentLayout()->blockBoundingRect(block);  // lays the block out
    const QTextLayout& layout = *block.layout();
    for (int i = 0; i < layout.lineCount(); ++i) {
      QString part = block.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
      while (i + 1 < layout.lineCount() && !part.isEmpty() && part.back().isSpace()) part.chop(1);
      lines.push_back(AnsiToUtf8(FromQString(part)));
    }
  }
  return lines;
}

// A memo prints the lines it shows: a text line longer than the box is printed wrapped as the
// screen wraps it at 100 %, whatever the view rate, one line under the other, and every word stays
// inside the box; what the memo stores is its text with its own line breaks.
TEST(BasicCtrlsTest, AMemoPrintsTheLinesItShows) {
  const std::string text =
      "[K29.7] 상세불명의 위염으로 2024년 3월 5일부터 외래 치료 중이며 앞으로 약 2주간의 안정과 "
      "통원 치료를 요함\n\n1주간 치료를 요함\nABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  QWidget page;
  page.resize(564, 300);
  auto& memo = Place<TDIDOSMemo>(page, 100, 150, 300, 120, "굴림", 10);
  memo.SetText(K(text.c_str()));
  memo.Zoom(150);
  const std::vector<String> shown = memo.ShownLines();
  EXPECT_EQ(memo.LineCount(), 4);
  EXPECT_EQ(AnsiToUtf8(memo.Line(0)).substr(0, 7), "[K29.7]");
  ASSERT_GT(shown.size(), 5u);
  // The lines of the screen at 100 %.
  memo.Zoom(100);
  page.show();
  QApplication::processEvents();
  std::vector<std::string> shownUtf8;
  for (const String& line : shown) shownUtf8.push_back(AnsiToUtf8(line));
  EXPECT_EQ(shownUtf8, LinesOnScreen(memo));
  EXPECT_EQ(AnsiToUtf8(memo.Text()), text);
  EXPECT_EQ(memo.ShownLines(), shown);
  SaveScreenshot(page);
  memo.SetText("");
  EXPECT_TRUE(memo.ShownLines().empty());
  memo.SetText(K(text.c_str()));

  // Each line one text height and a device unit below the one before.
  TRecordingCanvas recorder;
  memo.PrintField(recorder, kPlacement);
  std::vector<std::string> expected = {"font 굴림 11", "rect 480,678 1830,1188"};
  for (std::size_t i = 0; i < shown.size(); ++i)
    expected.push_back("text 494," + std::to_string(690 + 51 * i) + " " + shownUtf8[i]);
  EXPECT_EQ(recorder.Calls(), expected);

  // On an A4 page: every word inside the box, in the text's order, none lost (a word longer than
  // the box is cut where the screen cuts it).
  TPdfPrinter out(ArtifactPath("pdf").string());
  {
    TCanvas canvas(out.printer);
    TFieldCanvas fields(canvas);
    memo.PrintField(fields, out.placement);
  }
  RunCommand("pdftoppm -png -r 60 " + ShellQuote(out.pdf) + " " +
             ShellQuote(ArtifactPath("pdf").replace_extension().string()));
  const auto points = [](int device) { return device * 72.0 / 600; };
  const double left = points(out.placement.X(100)), right = points(out.placement.X(400));
  const double bottom = points(out.placement.Y(270));
  std::string printed;
  std::set<double> tops;
  for (const TWord& w : PdfWords(out.pdf)) {
    SCOPED_TRACE(w.text);
    EXPECT_GT(w.xMin, left);
    EXPECT_LT(w.xMax, right);
    EXPECT_LT(w.yMax, bottom);
    printed += w.text;
    tops.insert(std::round(w.yMin));
  }
  std::string letters = text;
  std::erase_if(letters, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(printed, letters);
  EXPECT_EQ(tops.size(), shown.size() - 1);  // the empty line prints nothing

  // Every kind of text as the screen lays it out at 100 %, in a narrow box: Hangul without blanks
  // (wrapped inside its words), tabs, blank runs, empty lines, a last line break; a diagnosis
  // names memo beside its codes memo. A box wider than every line shows the text's own lines.
  const struct {
    const char* text;
    Integer width;
  } cases[] = {
      {"상세불명의위염및십이지장염으로외래치료중이며안정을요함", 120},
      {"가\t나다\t\t라마바사아자차카타파하\t끝", 120},
      {"one two    three     four five six seven eight", 120},
      {"\n\n위염\n\n", 120},
      {"위염\n", 120},
      {"상세불명의 위염 및 십이지장염\n본태성(일차성) 고혈압\n급성 기관지염", 150},
      {"K29.7\nI10\nJ20.9", 60},
      {"상세불명의 위염\n\tI10\n끝 \n", 400},
  };
  for (const auto& [text, width] : cases) {
    SCOPED_TRACE(text);
    auto& box = Place<TDIDOSMemo>(page, 10, 10, width, 100, "굴림", 10);
    box.SetText(K(text));
    box.Zoom(66);
    const std::vector<String> lines = box.ShownLines();
    box.Zoom(100);
    box.show();
    QApplication::processEvents();
    std::vector<std::string> utf8;
    for (const String& line : lines) utf8.push_back(AnsiToUtf8(line));
    EXPECT_EQ(utf8, LinesOnScreen(box));
    if (width == 400) {
      std::vector<String> own;
      for (Integer i = 0; i < box.LineCount(); ++i) own.push_back(box.Line(i));
      EXPECT_EQ(lines, own);
    }
  }
}

// The controls as the page shows them, for looking at.
// A text's caption stands at the top left of its place on the screen, where it prints, however
// tall the template made it.
// A printed field's blanks read back from the PDF's text layer as spaces, between its words in
// their order, while the page looks exactly as the canvas draws the text in one piece: the same
// pixels, over a clear and a solid brush, with the pen left at the text's end.
TEST(BasicCtrlsTest, AFieldsBlanksReadBackFromThePdfAsSpaces) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"서울특별시 강남구 역삼동 101", {"서울특별시", "강남구", "역삼동", "101"}},
      {"진   단   서", {"진", "단", "서"}},
      {"  Lee Mi-na  (서명 또는 인)", {"Lee", "Mi-na", "(서명", "또는", "인)"}},
      // A tab (a memo line pasted from a table) is a blank as well, with or without blanks beside it.
      {"성명:\t홍길동 (남)  ", {"성명:", "홍길동", "(남)"}},
      {"101호\t2층", {"101호", "2층"}},
      {"   ", {}},
      {"", {}},
  };
  TPdfPrinter out(ArtifactPath("pdf").string());
  {
    TCanvas canvas(out.printer);
    TFieldCanvas fields(canvas);
    fields.SetFont(K("굴림"), 14);
    for (std::size_t i = 0; i < std::size(cases); ++i)
      fields.TextOut(600, 600 + 400 * static_cast<int>(i), K(cases[i].text));
  }
  const std::vector<TWord> words = PdfWords(out.pdf);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const double top = (600 + 400 * static_cast<double>(i)) * 72 / 600;
    std::vector<std::string> line;
    for (const TWord& w : words) {
      if (std::abs(w.yMin - top) < 10) line.push_back(w.text);
    }
    EXPECT_EQ(line, cases[i].words);
  }

  for (const bool solid : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      QImage plain(900, 120, QImage::Format_RGB32), field(900, 120, QImage::Format_RGB32);
      plain.fill(Qt::green);
      field.fill(Qt::green);
      TPoint plainEnd, fieldEnd;
      const auto draw = [&](QImage& image, bool asField, TPoint& end) {
        TCanvas canvas(image);
        canvas.Font().SetStyle({fsBold});
        canvas.Font().SetColor(TColor(0x800000));
        canvas.Brush().SetColor(clWhite);
        canvas.Brush().SetStyle(solid ? bsSolid : bsClear);
        TFieldCanvas fields(canvas);
        fields.SetFont(K("굴림"), 28);
        if (asField) {
          fields.TextOut(7, 9, K(c.text));
        } else {
          canvas.TextOut(7, 9, K(c.text));
        }
        end = canvas.PenPos();
      };
      draw(plain, false, plainEnd);
      draw(field, true, fieldEnd);
      EXPECT_TRUE(plain == field) << (solid ? "solid" : "clear");
      EXPECT_EQ(plainEnd.X, fieldEnd.X);
      EXPECT_EQ(plainEnd.Y, fieldEnd.Y);
    }
  }
}

TEST(BasicCtrlsTest, ATextStandsAtTheTopOfItsPlace) {
  QWidget page;
  page.resize(300, 120);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  page.setPalette(palette);
  page.setAutoFillBackground(true);
  auto& text = Place<TDIDOSText>(page, 0, 0, 200, 100, "굴림", 10);
  text.SetCaption(K("진단서"));
  text.Zoom(100);
  const QImage image = text.grab().toImage();
  int top = -1, left = -1;
  for (int y = 0; y < image.height() && top < 0; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) {
        top = y;
        break;
      }
    }
  }
  for (int x = 0; x < image.width() && left < 0; ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) {
        left = x;
        break;
      }
    }
  }
  ASSERT_GE(top, 0) << "no caption drawn";
  // Within the first line of a 10-point font.
  EXPECT_LT(top, 14);
  EXPECT_LT(left, 6);
}

TEST(BasicCtrlsTest, Screenshot) {
  QWidget page;
  page.resize(564, 300);
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, Qt::white);
  page.setPalette(palette);
  Place<TDIDOSText>(page, 200, 10, 160, 30, "굴림", 18).SetCaption(K("진   단   서"));
  Place<TDIDOSBox>(page, 10, 50, 544, 240);
  Place<TDIDOSHLine>(page, 10, 90, 544, 1);
  Place<TDIDOSVLine>(page, 282, 90, 1, 200);
  auto& edit = Place<TDIDOSEdit>(page, 20, 60, 120, 22);
  edit.SetText(K("홍길동"));
  auto& bare = Place<TDIDOSEdit>(page, 150, 60, 120, 22);
  bare.SetBorder(false);
  bare.SetText(K("테두리 없음"));
  auto& memo = Place<TDIDOSMemo>(page, 20, 100, 250, 60);
  memo.SetText(K("[K29.7] 상세불명의 위염\n1주간 치료를 요함"));
  auto& combo = Place<TDIDOSComboBox>(page, 300, 100, 140, 24);
  combo.addItem(ToQString(K("최종진단")));
  combo.addItem(ToQString(K("임상적추정")));
  combo.setCurrentIndex(0);
  auto& radio1 = Place<TDIDOSRadioButton>(page, 300, 140, 80, 22);
  radio1.SetCaption(K("통원"));
  radio1.setChecked(true);
  Place<TDIDOSRadioButton>(page, 390, 140, 80, 22).SetCaption(K("입원"));
  auto& check = Place<TDIDOSCheckBox>(page, 300, 170, 120, 22);
  check.SetCaption(K("입원필요"));
  check.setChecked(true);
  for (QWidget* w : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* e = dynamic_cast<TDIDOSEdit*>(w)) e->Zoom(100);
    if (auto* m = dynamic_cast<TDIDOSMemo*>(w)) m->Zoom(100);
  }
  page.show();
  const auto path = SaveScreenshot(page);
  EXPECT_TRUE(std::filesystem::exists(path));
  // The box's outline is black on the white page.
  const QImage image = page.grab().toImage();
  EXPECT_EQ(image.pixelColor(10, 200), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(553, 200), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(100, 90), QColor(Qt::black));
}

}  // namespace
}  // namespace halvoy::test
