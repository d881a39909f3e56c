/*
 * Checks how the controls draw and how they react to input. Drawing tests let a control paint
 * itself into an image and compare single pixels, or runs of equal pixels, with positions worked
 * out from its margins and caption width. Input tests send Qt events straight to a control with
 * Send, so the result is there when the call returns. TSplitBed builds the two neighbours that a
 * splitter moves and plays a whole drag on it. The URL opener and the clipboard belong to the
 * whole process, so tests that use them set them first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QShortcut>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/controls/ComLogo.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/MeLabel.h"
#include "app/foundation/controls/MePanel.h"
#include "app/foundation/controls/MeStatusBar.h"
#include "app/foundation/controls/PanSplit.h"
#include "app/foundation/controls/ResMan.h"
#include "app/foundation/routines/InputAndShell.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/RecordingOpener.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Cp949;

// A TColor holds red in its low byte, so this is red 0x99, green 0x66, blue 0x33. It differs from
// the whites, greys, navy and black that the tests search for, so a match cannot be background.
constexpr TColor kBack = 0x336699;

// The widget painted by its own drawing onto an image filled with fill first.
template <class W>
QImage Painted(W& widget, QColor fill = Qt::magenta) {
  // Painting goes through the control's own Paint, without a window or a paint event. The image
  // has exactly the control's size, and any pixel Paint leaves alone still shows the fill colour.
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(fill);
  TCanvas canvas(image);
  widget.Paint(canvas);
  return image;
}

// Pixels come back as plain RGB. An expected system colour such as clBtnFace therefore has to go
// through ColorToQColor and QColorToColor first, or it would not compare equal.
TColor At(const QImage& image, int x, int y) { return QColorToColor(image.pixelColor(x, y)); }

// The columns of row y from x = from on that have the colour, as "first..last" runs.
std::string Runs(const QImage& image, int y, TColor color, int from = 0) {
  // Both ends of a run are inclusive, and several runs are separated by a space. Pixels 3, 4 and 9
  // give "3..4 9..9"; a row without the colour gives an empty string.
  std::string runs;
  int start = -1;
  // Goes one step past the last column, where in is false, so that a run touching the right edge
  // is closed and reported. The width test comes first and keeps At from reading outside the
  // image.
  for (int x = from; x <= image.width(); ++x) {
    const bool in = x < image.width() && At(image, x, y) == color;
    if (in && start < 0) start = x;
    if (!in && start >= 0) {
      runs += (runs.empty() ? "" : " ") + std::to_string(start) + ".." + std::to_string(x - 1);
      start = -1;
    }
  }
  return runs;
}

// Measures the text the label shows, after its accelerator marks are resolved, in the label's own
// font. Expected positions then follow whatever font the machine has. Nothing is drawn, so one
// pixel is canvas enough.
Integer CaptionWidth(const TMeLabel& label) {
  QImage scratch(1, 1, QImage::Format_RGB32);
  TCanvas canvas(scratch);
  canvas.Font().Assign(const_cast<TMeLabel&>(label).Font());
  return canvas.TextWidth(label.GetLabelText());
}

// Each light line has a dark one a row lower and a pixel further right, which gives the engraved
// look. The three image layouts expect three pairs, the rectangle and circle styles two, and
// lbsImg2nd none.
TEST(MeLabelTest, EngravedLinesRunFromTheCaptionToTheRightEnd) {
  struct Case {
    TBoxStyle style;
    TTextLayout layout;
    // Rows (relative to y0) of the light and the dark lines; light starts at x0, dark at x0 + 1.
    std::vector<int> light;
    std::vector<int> dark;
  };
  const Case cases[] = {
      {lbsImage, tlCenter, {-3, 1, 5}, {-2, 2, 6}},
      {lbsImg2ndLine, tlCenter, {-3, 1, 5}, {-2, 2, 6}},
      {lbsImg2ndLine, tlTop, {-3, 1, 5}, {-2, 2, 6}},
      {lbsImg2ndLine, tlBottom, {-3, 1, 5}, {-2, 2, 6}},
      {lbsRect, tlCenter, {0, 3}, {1, 4}},
      {lbsCircle, tlCenter, {0, 3}, {1, 4}},
      {lbsImg2nd, tlCenter, {}, {}},
  };
  for (const Case& c : cases) {
    TMeLabel label;
    label.resize(260, 25);
    label.SetCaption(Cp949("환자 정보"));
    label.SetColor(kBack);
    label.SetLayout(c.layout);
    label.LabConfig().SetBoxStyle(c.style);
    label.LabConfig().SetLineGap(3);
    const QImage image = Painted(label);
    // Text block 12 + 4 high: its top is 4 centred, 0 at the top, 9 at the bottom; y0 six below.
    const int m = c.layout == tlTop ? 0 : c.layout == tlBottom ? 9 : 4;
    const int y0 = m + 6;
    // The caption starts at 20; after its width come 4 fixed pixels and the line gap of 3 set
    // above. A caption 60 wide would put the first light pixel at 87 and the first dark one at 88.
    const int x0 = 20 + CaptionWidth(label) + 4 + 3;
    const TColor light = c.style == lbsRect || c.style == lbsCircle ? 0xC0C0C0 : clWhite;
    const TColor dark = c.style == lbsRect || c.style == lbsCircle ? 0x808080 : 0x7B7B7B;
    const std::string what = "style " + std::to_string(c.style) + " layout " + std::to_string(c.layout);
    // Searching starts behind the caption, so pixels of the bullet or the text that happen to have
    // a line's colour are not counted.
    const int after = 20 + CaptionWidth(label);
    for (const int dy : c.light) {
      // Comparing the whole string also proves there is just one unbroken run. In a label 260
      // wide, light ends at column 255 and dark at 256.
      EXPECT_EQ(Runs(image, y0 + dy, light, after), std::to_string(x0) + ".." + std::to_string(260 - 5))
          << what << " light line at y0" << dy;
    }
    for (const int dy : c.dark) {
      EXPECT_EQ(Runs(image, y0 + dy, dark, after), std::to_string(x0 + 1) + ".." + std::to_string(260 - 4))
          << what << " dark line at y0" << dy;
    }
    // With no lines expected, every row right of the caption is searched for both line colours,
    // not only the rows where lines would have been.
    if (c.light.empty()) {
      for (int y = 0; y < 25; ++y) {
        EXPECT_EQ(Runs(image, y, clWhite, after) + Runs(image, y, 0x7B7B7B, after), "")
            << what << " row " << y;
      }
    }
    EXPECT_EQ(At(image, 259, 0), kBack) << what;
  }
}

// Pins the exact width at which lines begin. The first light pixel is at 20 + caption + 4 + gap
// and the last at width - 5, so the label needs one pixel more than the limit to show anything.
TEST(MeLabelTest, ALabelNoWiderThanCaptionAndGapsDrawsNoLines) {
  TMeLabel label;
  label.SetCaption("Patient");
  label.LabConfig().SetBoxStyle(lbsImage);
  label.LabConfig().SetLineGap(2);
  label.SetColor(kBack);
  // With the gap of 2 the line would start at limit - 4. At width limit it would have to end at
  // limit - 5, before its start, so nothing may be drawn.
  const int limit = 20 + CaptionWidth(label) + 8 + 2;
  label.resize(limit, 25);
  const QImage narrow = Painted(label);
  for (int y = 0; y < 25; ++y) {
    EXPECT_EQ(Runs(narrow, y, TMeLabel::kLineDark) + Runs(narrow, y, clWhite, limit - 8), "") << y;
  }
  label.resize(limit + 1, 25);
  const QImage wider = Painted(label);
  // One pixel wider, the line's end is limit + 1 - 5 = limit - 4, equal to its start: a run of a
  // single pixel. Row 7 is the first light row, y0 - 3 with y0 at 10.
  EXPECT_EQ(Runs(wider, 7, clWhite, limit - 8), std::to_string(limit - 4) + ".." + std::to_string(limit - 4));
}

TEST(MeLabelTest, BulletsCaptionAndBackground) {
  TMeLabel label;
  label.resize(200, 25);
  label.SetCaption("Title");
  label.SetColor(kBack);
  label.LabConfig().SetBoxStyle(lbsRect);
  label.LabConfig().SetBoxLeft(2);
  QImage image = Painted(label);
  // A 13-pixel box with its top 4 - (13 - 16 - 2) div 2 = 6: white border, navy inside.
  EXPECT_EQ(At(image, 2, 6), clWhite);
  // Thirteen pixels from column 2 and row 6 end at column 14 and row 18, both inclusive. The
  // border is one pixel thick, so navy covers 3..13 by 7..17, and the pixels just outside must
  // still be background.
  EXPECT_EQ(At(image, 14, 18), clWhite);
  EXPECT_EQ(At(image, 3, 7), 0x800000);
  EXPECT_EQ(At(image, 13, 17), 0x800000);
  EXPECT_EQ(At(image, 1, 6), kBack);
  EXPECT_EQ(At(image, 15, 6), kBack);
  EXPECT_EQ(At(image, 2, 19), kBack);
  // The caption's text cell starts at CapLeft - 1, FontTopMargin - 1 below the block's top.
  bool ink = false;
  // Glyph shapes depend on the font, so it is enough that some pixel in the caption's cell differs
  // from the background. Both loops stop at the first one found.
  for (int y = 7; y < 7 + 16 && !ink; ++y) {
    for (int x = 19; x < 19 + CaptionWidth(label) && !ink; ++x) ink = At(image, x, y) != kBack;
  }
  EXPECT_TRUE(ink);
  for (int y = 0; y < 25; ++y) EXPECT_EQ(At(image, 18, y), kBack) << "nothing between bullet and caption";

  QWidget form;
  form.setPalette(QPalette(QColor(0x12, 0x34, 0x56)));
  // Declared after its parent, so it is destroyed first and takes itself off the parent's child
  // list. In the reverse order the parent would delete an object that lives on the stack.
  TMeLabel plain(&form);
  EXPECT_EQ(plain.Color(), clNone);
  // The palette's red 0x12, green 0x34 and blue 0x56 read as 0x563412 in a TColor, where blue is
  // the high byte.
  EXPECT_EQ(At(Painted(plain), 199, 0), 0x563412) << "the parent's colour by default";

  label.SetTransparent(true);
  image = Painted(label, QColor(Qt::magenta));
  EXPECT_EQ(image.pixelColor(199, 0), QColor(Qt::magenta)) << "a transparent label leaves its ground";
  label.LabConfig().SetBoxStyle(lbsCircle);
  // The image is painted afresh, because a transparent label would not clear the box drawn before.
  // The circle fills the same 13-pixel square, so its middle is navy at column 2 + 6 and row 6 +
  // 6.
  image = Painted(label, QColor(Qt::magenta));
  EXPECT_EQ(image.pixelColor(2, 6), QColor(Qt::magenta)) << "a circle leaves the box's corners";
  EXPECT_EQ(At(image, 8, 12), 0x800000);
}

TEST(MeLabelTest, TheAcceleratorFocusesTheFocusControl) {
  QWidget form;
  auto* label = new TMeLabel(&form);
  auto* edit = new QLineEdit(&form);
  auto* other = new QLineEdit(&form);
  label->SetCaption("&Name && Title");
  // A single ampersand marks the accelerator and is not shown; a doubled one stands for a real
  // ampersand.
  EXPECT_EQ(label->GetLabelText(), "Name & Title");
  label->SetFocusControl(edit);
  form.show();
  other->setFocus();
  auto* shortcut = label->findChild<QShortcut*>();
  ASSERT_NE(shortcut, nullptr);
  EXPECT_EQ(shortcut->key(), QKeySequence(QStringLiteral("Alt+N")));
  // Emitting the signal directly runs the label's handler without a key press, which would need an
  // active window. For the same reason focusWidget() of the form is asked, as it remembers the
  // focus child even in an inactive window.
  emit shortcut->activated();
  EXPECT_EQ(form.focusWidget(), edit);
  delete edit;
  EXPECT_EQ(label->FocusControl(), nullptr) << "a freed control is forgotten";
  // Fires again after the edit is gone: the handler has to cope with having no focus control.
  emit shortcut->activated();

  label->SetCaption("Plain");
  // The shortcut must have left the label's children by the time SetCaption returns, since no
  // event loop runs here to carry out a deferred deletion.
  EXPECT_EQ(label->findChild<QShortcut*>(), nullptr);
  label->SetAutoSize(true);
  // Auto size takes the bare text width here, without the 20 pixels in front of the caption that
  // the bullet tests count on.
  EXPECT_EQ(label->width(), CaptionWidth(*label));
}

// In a panel of 100 x 100 the body's right column is 97 and the shadow shows in column 98 and at
// the corner (99, 99). The top right corner keeps the parent's colour, because the shadow starts
// lower than the body. Rounded and circle bodies also leave the other tested corners to the
// parent, and bsEmpty has the button face for its shadow and no black edge.
TEST(MePanelTest, TheBodyStandsOnItsShadow) {
  struct Case {
    TMePanel::TBoxStyle style;
    TColor topLeft;   // (0, 0)
    TColor middle;    // (50, 50)
    TColor shadow;    // (99, 99)
    TColor topRight;  // (99, 0)
    TColor bodyEdge;  // (97, 50): the body's right column
  };
  // Turns the system colour into the plain RGB value that a painted pixel reads back as.
  const TColor face = QColorToColor(ColorToQColor(clBtnFace));
  const Case cases[] = {
      {TMePanel::bsRect, clBlack, 0xE0E0E0, 0x808080, kBack, clBlack},
      {TMePanel::bsRoundRect, kBack, 0xE0E0E0, kBack, kBack, clBlack},
      {TMePanel::bsCircle, kBack, 0xE0E0E0, kBack, kBack, clBlack},
      {TMePanel::bsEmpty, 0xE0E0E0, 0xE0E0E0, face, kBack, 0xE0E0E0},
  };
  QWidget parent;
  parent.setPalette(QPalette(ColorToQColor(kBack)));
  for (const Case& c : cases) {
    TMePanel panel(&parent);
    panel.resize(100, 100);
    panel.SetBoxStyle(c.style);
    const QImage image = Painted(panel);
    EXPECT_EQ(At(image, 0, 0), c.topLeft) << c.style;
    EXPECT_EQ(At(image, 50, 50), c.middle) << c.style;
    EXPECT_EQ(At(image, 99, 99), c.shadow) << c.style;
    EXPECT_EQ(At(image, 99, 0), c.topRight) << c.style;
    EXPECT_EQ(At(image, 97, 50), c.bodyEdge) << c.style;
    EXPECT_EQ(At(image, 98, 50), c.style == TMePanel::bsEmpty ? face : 0x808080) << c.style;
  }
}

// Where a child that the panel's layout fills ends up.
QRect LaidOutChild(QWidget& panel) {
  // The layout has no margins of its own, so the child's geometry shows only what the panel keeps
  // free. activate() lays out at once rather than at the next turn of the event loop.
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* child = new QWidget;
  layout->addWidget(child);
  panel.show();
  layout->activate();
  return child->geometry();
}

TEST(MePanelTest, ChildrenKeepInsideTheMargins) {
  TMePanel panel;
  EXPECT_EQ(panel.size(), QSize(200, 200));
  // 200 - 10 - 10 leaves 180 columns, and 200 - 3 leaves 197 rows down to the bottom edge. For the
  // other panel 400 - 7 - 7 is 386, and 179 rows from row 7 leave 14 free below.
  EXPECT_EQ(LaidOutChild(panel), QRect(10, 3, 180, 197));
  TMyPanel myPanel;
  EXPECT_EQ(myPanel.size(), QSize(400, 200));
  EXPECT_EQ(LaidOutChild(myPanel), QRect(7, 7, 386, 179));
  TMyPanel changed;
  changed.SetMarginsOuter({1, 2, 3, 4});
  changed.SetMarginsInner({10, 20, 30, 40});
  // Outer and inner margins add up side by side, in the order left, top, right, bottom. Left is 1
  // + 10 = 11 and top 2 + 20 = 22; the width loses 1 + 3 + 10 + 30 = 44 and the height 2 + 4 + 20
  // + 40 = 66.
  EXPECT_EQ(LaidOutChild(changed), QRect(11, 22, 400 - 44, 200 - 66));
}

TEST(MyPanelTest, TwoBevelsInsetByTheirMargins) {
  QWidget parent;
  parent.setPalette(QPalette(ColorToQColor(kBack)));
  TMyPanel panel(&parent);
  panel.resize(100, 60);
  const QImage image = Painted(panel);
  const TColor shadow = QColorToColor(ColorToQColor(clBtnShadow));
  const TColor light = QColorToColor(ColorToQColor(clBtnHighlight));
  // If a palette gave both colours the same value, the checks below could not tell raised from
  // lowered.
  ASSERT_NE(shadow, light);
  // Outer bevel (lowered) over rows 7..52, all columns; inner (raised) over 8..92 x 8..45.
  EXPECT_EQ(At(image, 50, 6), kBack);
  // A lowered bevel is dark at the top and left and light at the bottom and right; the raised
  // inner one is the reverse. The bevels are thin frames, so the space between them and the middle
  // keep the parent's colour.
  EXPECT_EQ(At(image, 50, 7), shadow);
  EXPECT_EQ(At(image, 0, 30), shadow);
  EXPECT_EQ(At(image, 50, 52), light);
  EXPECT_EQ(At(image, 99, 30), light);
  EXPECT_EQ(At(image, 50, 53), kBack);
  EXPECT_EQ(At(image, 50, 8), light);
  EXPECT_EQ(At(image, 8, 30), light);
  EXPECT_EQ(At(image, 91, 30), shadow);
  EXPECT_EQ(At(image, 50, 44), shadow);
  EXPECT_EQ(At(image, 7, 30), kBack);
  EXPECT_EQ(At(image, 50, 30), kBack);
  EXPECT_EQ(At(image, 92, 30), kBack);
}

// Delivers one event synchronously, past the window system. Enter needs its own event class with
// positions, Leave is a plain QEvent, and the other types are built as mouse events. sendEvent
// does not take ownership, so events can live on the stack.
void Send(QWidget& widget, QEvent::Type type, QPoint at = QPoint(5, 5),
          Qt::MouseButton button = Qt::LeftButton) {
  if (type == QEvent::Enter) {
    QEnterEvent event(at, widget.mapToGlobal(at), widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    return;
  }
  if (type == QEvent::Leave) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
    return;
  }
  // Qt reports the buttons still down after the event, so a release of the only button carries
  // none.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

TEST(ComLogoTest, LightsUnderThePointerAndOpensThePageOnAClick) {
  auto opener = std::make_shared<test::TRecordingOpener>();
  // The opener replaces the real one for the whole process, so clicks are recorded and no browser
  // starts. The last line of the test puts the default back.
  SetUrlOpener(opener);
  struct Step {
    QEvent::Type type;
    QPoint at;
    bool lit;
    std::size_t opened;
  };
  const QPoint in(5, 5);
  const QPoint out(500, 5);
  // A click counts only if press and release both fall on the logo with no Leave between them.
  // Coming back after a Leave lights the logo again, but the release then opens nothing. A release
  // at (500, 5) opens nothing either, and the logo stays lit since no Leave was sent.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"hover", {{QEvent::Enter, in, true, 0}, {QEvent::Leave, in, false, 0}}},
      {"click", {{QEvent::MouseButtonPress, in, true, 0}, {QEvent::MouseButtonRelease, in, false, 1}}},
      {"dragged off",
       {{QEvent::MouseButtonPress, in, true, 0},
        {QEvent::Leave, in, false, 0},
        {QEvent::Enter, in, true, 0},
        {QEvent::MouseButtonRelease, in, true, 0}}},
      {"released outside",
       {{QEvent::MouseButtonPress, in, true, 0}, {QEvent::MouseButtonRelease, out, true, 0}}},
  };
  for (const auto& [name, steps] : cases) {
    TComLogo logo;
    // The recorder is shared by the cases, so it is emptied for each; the expected counts are
    // totals since the start of the case.
    opener->opened.clear();
    for (const Step& step : steps) {
      Send(logo, step.type, step.at);
      EXPECT_EQ(logo.Lit(), step.lit) << name;
      EXPECT_EQ(opener->opened.size(), step.opened) << name;
    }
  }
  TComLogo logo;
  EXPECT_EQ(logo.y(), 2);
  EXPECT_EQ(logo.toolTip(), QStringLiteral("(주)Tamrik 홈페이지로 이동"));
  int downs = 0;
  logo.OnMouseDown = [&downs](QMouseEvent&) { ++downs; };
  logo.setEnabled(false);
  opener->opened.clear();
  // QWidget drops mouse presses and releases for a disabled widget but still delivers Enter, so
  // staying unlit is up to the logo.
  Send(logo, QEvent::Enter);
  EXPECT_FALSE(logo.Lit()) << "a disabled logo does not light up";
  Send(logo, QEvent::MouseButtonPress);
  Send(logo, QEvent::MouseButtonRelease);
  EXPECT_FALSE(logo.Lit());
  EXPECT_EQ(downs, 0);
  EXPECT_TRUE(opener->opened.empty()) << "a disabled logo does not react";
  logo.setEnabled(true);
  Send(logo, QEvent::MouseButtonPress);
  Send(logo, QEvent::MouseButtonRelease);
  EXPECT_EQ(downs, 1);
  ASSERT_EQ(opener->opened.size(), 1U);
  EXPECT_EQ(opener->opened.front(), MakerHomePageAddress());
  SetUrlOpener(nullptr);
}

TEST(MeStatusBarTest, TheLogoStandsAfterThePanelsBeforeCIIdx) {
  TMeStatusBar bar;
  ASSERT_EQ(bar.Panels().size(), 2U);
  EXPECT_EQ(bar.Panels()[0].Width, 100);
  EXPECT_EQ(bar.CIIdx(), 1);
  // isVisibleTo answers for the logo itself even though the bar is not shown yet; a plain
  // isVisible would be false in any case.
  EXPECT_FALSE(bar.Logo()->isVisibleTo(&bar));
  bar.resize(500, 24);
  bar.show();
  int resized = 0;
  // Set after the first resize and show, so only the second resize is counted.
  bar.OnResize = [&resized] { ++resized; };
  bar.resize(600, 24);
  EXPECT_EQ(resized, 1);
  bar.SetPanelText(0, Cp949("작업일 2024-03-05"));
  // grab() renders the bar at once, without waiting for the event loop. The logo is then 6 pixels
  // after the panels before CIIdx: 100 + 6 = 106 for index 1.
  bar.grab();
  EXPECT_EQ(bar.Logo()->pos(), QPoint(106, 4));
  EXPECT_TRUE(bar.Logo()->isVisibleTo(&bar));

  bar.SetPanels({{Cp949("사용자"), 150}, {"", 80}, {"", 100}});
  bar.SetCIIdx(2);
  // Three panels give the indexes 0 to 2, so 3 is refused and 2 stays. The logo then stands at 150
  // + 80 + 6 = 236, and at 6 for index 0, where no panel comes before it.
  bar.SetCIIdx(3);
  EXPECT_EQ(bar.CIIdx(), 2) << "only panels that exist";
  bar.grab();
  EXPECT_EQ(bar.Logo()->pos(), QPoint(236, 4));
  bar.SetCIIdx(0);
  bar.grab();
  EXPECT_EQ(bar.Logo()->pos(), QPoint(6, 4));
}

// The digit marks swap: 9 is an optional digit in the forms' masks but a required one in Qt's, and
// 0 the other way round. The middle part, 0 or 1, has no effect on the result. The last part is
// the blank character, an underscore if absent. An escaped character is copied with its backslash,
// so \9 stays a literal 9.
TEST(DateInputTest, MasksOfTheFormsBecomeQtMasks) {
  const std::pair<const char*, const char*> cases[] = {
      {"9999-99-99;1;_", "0000-00-00;_"},
      {"9999-99-99", "0000-00-00;_"},
      {"999-99-99999;1; ", "000-00-00000; "},
      {"0000/00;0;*", "9999/99;*"},
      {"LL-aa\\9", "AA-nn\\9;_"},
      {"", ""},
  };
  for (const auto& [mask, qt] : cases) EXPECT_EQ(QtInputMask(mask), QString::fromLatin1(qt)) << mask;
}

TEST(DateInputTest, PastingDropsDoubleByteCharactersAndKeepsTheClipboard) {
  EXPECT_EQ(DropDoubleByteCharacters(Cp949("2024년03월")), "202403");
  // The literal is split because a hex escape takes every hex digit that follows: "\x803" would be
  // read as one character. The next check has the lead byte at the very end, where there is no
  // second byte to take.
  EXPECT_EQ(DropDoubleByteCharacters(std::string("12\x80") + "3"), "12")
      << "a lead byte takes the byte after it";
  EXPECT_EQ(DropDoubleByteCharacters(std::string("12\xB0")), "12");

  QClipboard* clipboard = QApplication::clipboard();
  const struct {
    const char* mask;
    const char* pasted;
    const char* text;
  } cases[] = {
      {"", "2024년03월", "202403"},
      {"9999-99-99;1;_", "2024년03월", "2024-03-"},
      {"9999-99-99;1;_", "2024-03-05", "2024-03-05"},
      {"", "가나다", ""},
  };
  for (const auto& c : cases) {
    TDateInput input;
    input.SetEditMask(c.mask);
    clipboard->setText(QString::fromUtf8(c.pasted));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(&input, &paste);
    EXPECT_EQ(input.text(), QString::fromUtf8(c.text)) << c.mask << " " << c.pasted;
    EXPECT_EQ(clipboard->text(), QString::fromUtf8(c.pasted)) << "the clipboard gets its text back";
  }
}

TEST(DateInputTest, TheInputMethodIsOffWhileFocusedAndKoreanAgainAfter) {
  TDateInput input;
  EXPECT_TRUE(input.testAttribute(Qt::WA_InputMethodEnabled));
  // The mode is set to false before focus arrives, yet WasKoreanMode() must be true, and
  // IsHangulMode() true once focus has left. The earlier mode is not what comes back.
  SetImeMode(&input, false);
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(&input, &in);
  EXPECT_FALSE(input.testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_TRUE(input.WasKoreanMode());
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&input, &out);
  EXPECT_TRUE(input.testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_TRUE(IsHangulMode(&input));
}

// Two neighbours with the bar between them, lying edge to edge along the drag axis: 60 for the
// previous control, 8 for the bar, 100 for the next. All three are children of window, which frees
// them; a test that deletes one itself must not use its pointer again.
struct TSplitBed {
  explicit TSplitBed(TMdDragType type) {
    window.resize(300, 300);
    prev = new QWidget(&window);
    split = new TPanSplit(&window);
    next = new QWidget(&window);
    split->SetDragType(type);
    if (type == jdHorizontal) {
      prev->setGeometry(0, 0, 300, 60);
      split->setGeometry(0, 60, 300, 8);
      next->setGeometry(0, 68, 300, 100);
    } else {
      prev->setGeometry(0, 0, 60, 300);
      split->setGeometry(60, 0, 8, 300);
      next->setGeometry(68, 0, 100, 300);
    }
    split->SetPrevControl(prev);
    split->SetNextControl(next);
    window.show();
  }
  // A drag from the bar's middle by the offset along its axis; the outline shown midway.
  QRect Drag(int offset) {
    const bool horizontal = split->DragType() == jdHorizontal;
    const QPoint start(4, 4);
    const QPoint end = start + (horizontal ? QPoint(0, offset) : QPoint(offset, 0));
    Send(*split, QEvent::MouseButtonPress, start);
    Send(*split, QEvent::MouseMove, end);
    // Read before the release, which takes the outline away. Without an outline the result is a
    // null rectangle, which fails the comparison in the test instead of crashing.
    const QRect outline = split->DragOutline() ? split->DragOutline()->geometry() : QRect();
    Send(*split, QEvent::MouseButtonRelease, end);
    EXPECT_EQ(split->DragOutline(), nullptr);
    return outline;
  }
  QWidget window;
  QWidget* prev;
  TPanSplit* split;
  QWidget* next;
};

TEST(PanSplitTest, DraggingMovesTheBorderWithinTheMinimums) {
  struct Case {
    TMdDragType type;
    int offset;
    Integer prevMin;
    Integer nextMin;
    int moved;
  };
  // The move is the offset limited by what each side can give up. Upwards that is 60 - prevMin, so
  // -100 becomes -59, or -45 with a minimum of 15. Downwards it is 100 - nextMin, so 500 becomes
  // 90 with a minimum of 10, and 150 becomes 99.
  const Case cases[] = {
      {jdHorizontal, -100, 1, 1, -59}, {jdHorizontal, -30, 1, 1, -30}, {jdHorizontal, 500, 1, 10, 90},
      {jdHorizontal, 20, 1, 1, 20},    {jdVertical, -100, 15, 1, -45}, {jdVertical, 70, 1, 1, 70},
      {jdVertical, 150, 1, 1, 99},     {jdHorizontal, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    TSplitBed bed(c.type);
    bed.split->SetPrevMin(c.prevMin);
    bed.split->SetNextMin(c.nextMin);
    const QRect outline = bed.Drag(c.offset);
    const std::string what = std::to_string(c.type) + " by " + std::to_string(c.offset);
    if (c.type == jdHorizontal) {
      EXPECT_EQ(bed.prev->geometry(), QRect(0, 0, 300, 60 + c.moved)) << what;
      EXPECT_EQ(bed.split->geometry(), QRect(0, 60 + c.moved, 300, 8)) << what;
      // The next control gives up at its near side what the bar moves, so its far edge stays at
      // 168: moved by 90, it starts at 158 and is 10 high.
      EXPECT_EQ(bed.next->geometry(), QRect(0, 68 + c.moved, 300, 100 - c.moved)) << what;
      EXPECT_EQ(outline, QRect(0, 60 + c.moved, 300, 8)) << what;
    } else {
      EXPECT_EQ(bed.prev->geometry(), QRect(0, 0, 60 + c.moved, 300)) << what;
      EXPECT_EQ(bed.split->geometry(), QRect(60 + c.moved, 0, 8, 300)) << what;
      EXPECT_EQ(bed.next->geometry(), QRect(68 + c.moved, 0, 100 - c.moved, 300)) << what;
      EXPECT_EQ(outline, QRect(60 + c.moved, 0, 8, 300)) << what;
    }
  }
}

TEST(PanSplitTest, ControlsAreCheckedAndForgottenWhenTheyGo) {
  TSplitBed bed(jdHorizontal);
  EXPECT_EQ(bed.split->cursor().shape(), Qt::SplitVCursor);
  bed.split->SetDragType(jdVertical);
  EXPECT_EQ(bed.split->cursor().shape(), Qt::SplitHCursor);
  bed.split->SetDragType(jdHorizontal);
  // Neither call may change anything: the bar cannot be its own neighbour, and the previous
  // control cannot be the next one as well.
  bed.split->SetPrevControl(bed.split);
  bed.split->SetNextControl(bed.prev);
  EXPECT_EQ(bed.split->PrevControl(), bed.prev);
  EXPECT_EQ(bed.split->NextControl(), bed.next);
  delete bed.next;
  bed.next = nullptr;
  EXPECT_EQ(bed.split->NextControl(), nullptr);
  // Starting from 60, a drag by 40 gives 100 although there is no next control to shrink.
  bed.Drag(40);
  EXPECT_EQ(bed.prev->height(), 100) << "no control after the bar limits it";

  // A control that its parent's layout sizes is left to the layout.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* managed = new QWidget;
  layout->addWidget(managed);
  // The bar is a child of the window but not in its layout. Being declared later, it is also
  // destroyed before the window that would otherwise delete it.
  TPanSplit split(&window);
  split.SetPrevControl(managed);
  window.resize(200, 200);
  window.show();
  layout->activate();
  // Taken after activate(), so it is the place the layout gave, not the widget's initial size.
  const QRect before = managed->geometry();
  Send(split, QEvent::MouseButtonPress, QPoint(4, 4));
  Send(split, QEvent::MouseMove, QPoint(4, 24));
  Send(split, QEvent::MouseButtonRelease, QPoint(4, 24));
  EXPECT_EQ(managed->geometry(), before);
}

TEST(ResManagerTest, CellBitmapsAreDrawnByTheirIndexOverTheCellColour) {
  static_assert(kGridCellBitmapCount == 111);
  EXPECT_STREQ(GridCellBitmapNames[0], "TRFFF");
  EXPECT_STREQ(GridCellBitmapNames[13], "CHECKON");
  EXPECT_STREQ(GridCellBitmapNames[53], "MOBILECANCEL");
  EXPECT_STREQ(GridCellBitmapNames[110], "DROPDOWN");
  const TResManager manager;
  EXPECT_EQ(manager.Bitmap(111), nullptr);
  EXPECT_EQ(manager.Bitmap(-1), nullptr);
  for (Integer i = 0; i < 111; ++i) ASSERT_NE(manager.Bitmap(i), nullptr) << i;

  const TColor window = QColorToColor(ColorToQColor(clWindow));
  // Paints one cell of 40 x 20 over green. Any green left shows where neither the cell colour nor
  // the picture was painted. DrawImage must also hand the painter back in its normal composition
  // mode, or later drawing on the same canvas would blend wrongly.
  const auto draw = [&](Integer index, TColor color) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(ColorToQColor(0x00FF00));
    TCanvas canvas(image);
    manager.DrawImage(canvas, {0, 0, 40, 20}, index, color);
    EXPECT_EQ(canvas.Painter().compositionMode(), QPainter::CompositionMode_SourceOver) << index;
    return image;
  };
  // Left-most column that is not the cell's colour over the bitmap's rows.
  const auto firstInk = [](const QImage& image, TColor cell) {
    // Columns are the outer loop, so the first hit is the left-most one in any row; -1 means the
    // cell has a single colour.
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (At(image, x, y) != cell) return x;
      }
    }
    return -1;
  };

  QImage image = draw(200, clRed);
  EXPECT_EQ(firstInk(image, clRed), -1) << "an index past the table only fills the cell";
  image = draw(111, clNone);
  EXPECT_EQ(firstInk(image, 0x00FF00), -1);

  // The check box: a 12 x 12 box of the window colour at 14,4 with its black frame.
  image = draw(14, clRed);
  // Centred: (40 - 12) / 2 = 14 and (20 - 12) / 2 = 4, so the box covers 14..25 by 4..15. For a
  // width of 22 the left edge is (40 - 22) / 2 = 9.
  EXPECT_EQ(At(image, 14, 4), clBlack);
  EXPECT_EQ(At(image, 25, 15), clBlack);
  EXPECT_EQ(At(image, 18, 8), window & 0xFFFFFF);
  EXPECT_EQ(At(image, 13, 4), clRed);
  EXPECT_EQ(At(image, 26, 15), clRed);
  // TRFFF's box is 22 wide: 9..30.
  image = draw(0, clRed);
  EXPECT_EQ(At(image, 9, 4), clBlack);
  EXPECT_EQ(At(image, 30, 15), clBlack);
  EXPECT_EQ(At(image, 8, 4), clRed);

  // Badges: a disc from the bitmap's column 1; white around it shows the cell.
  EXPECT_EQ(firstInk(draw(51, clRed), clRed), 3 + 1);
  EXPECT_EQ(firstInk(draw(53, clRed), clRed), 5 + 1);
  EXPECT_EQ(firstInk(draw(86, clRed), clRed), 3 + 1);
  EXPECT_EQ(firstInk(draw(1, clRed), clRed), 12 + 1) << "others centred";
  EXPECT_EQ(firstInk(draw(56, clRed), clRed), 12 + 1);
  image = draw(1, clNone);
  EXPECT_EQ(At(image, 12, 2), 0x00FF00) << "no colour: the cell keeps its ground under the white";

  // Every picture, for a look.
  QImage sheet(16 * 24, 5 * 24, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  {
    // The inner block ends the canvas before the sheet is saved.
    TCanvas canvas(sheet);
    for (Integer i = 0; i < 111; ++i) {
      manager.DrawImage(canvas, {(i % 16) * 24, (i / 16) * 24, (i % 16) * 24 + 24, (i / 16) * 24 + 24}, i,
                        i % 2 ? 0xF0E0E0 : 0xE0F0E0);
    }
  }
  test::SaveImage(sheet);
}

TEST(OwnControlsTest, AFormOfTheControls) {
  QWidget form;
  form.resize(420, 330);
  form.setPalette(QPalette(ColorToQColor(0xF0F0F0)));
  form.setAutoFillBackground(true);
  int y = 6;
  // One label for each style, 27 pixels apart: 25 for the label and 2 between.
  for (const TBoxStyle style : {lbsImage, lbsImg2nd, lbsImg2ndLine, lbsRect, lbsCircle}) {
    auto* label = new TMeLabel(&form);
    label->setGeometry(6, y, 260, 25);
    label->SetColor(0xF0F0F0);
    label->SetCaption(Cp949("환자 정보 ") + std::to_string(style));
    label->LabConfig().SetBoxStyle(style);
    label->SetShadowed(style == lbsRect);
    y += 27;
  }
  auto* mePanel = new TMePanel(&form);
  mePanel->setGeometry(280, 6, 130, 80);
  auto* myPanel = new TMyPanel(&form);
  myPanel->setGeometry(280, 96, 130, 60);
  auto* date = new TDateInput(&form);
  date->SetEditMask("9999-99-99;1;_");
  date->setText(QStringLiteral("2024-03-05"));
  date->setGeometry(6, 150, 120, 22);
  auto* top = new QWidget(&form);
  top->setGeometry(6, 180, 260, 40);
  top->setAutoFillBackground(true);
  top->setPalette(QPalette(Qt::white));
  auto* split = new TPanSplit(&form);
  split->setGeometry(6, 220, 260, 8);
  split->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* bottom = new QWidget(&form);
  bottom->setGeometry(6, 228, 260, 40);
  bottom->setAutoFillBackground(true);
  bottom->setPalette(QPalette(Qt::white));
  split->SetPrevControl(top);
  split->SetNextControl(bottom);
  auto* bar = new TMeStatusBar(&form);
  bar->setGeometry(0, 300, 420, 30);
  bar->SetPanels({{Cp949("사용자: 홍길동"), 140}, {Cp949("작업일 2024-03-05"), 140}, {"", 100}});
  bar->SetCIIdx(2);
  form.show();
  // The button is still down when the screenshot is taken, so the picture shows the drag under
  // way. The move from 4 to -10 is 14 pixels up, and the release then shrinks the upper widget
  // from 40 to 26.
  Send(*split, QEvent::MouseButtonPress, QPoint(4, 4));
  Send(*split, QEvent::MouseMove, QPoint(4, -10));
  const auto path = test::SaveScreenshot(form);
  Send(*split, QEvent::MouseButtonRelease, QPoint(4, -10));
  EXPECT_EQ(top->height(), 26);
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace halvoy
