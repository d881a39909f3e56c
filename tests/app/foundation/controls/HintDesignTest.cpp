/*
 * Checks the balloon hints from their settings to the pixels on the screen. A THintDesign holds
 * the look, SizeHintWindow turns it and a text size into a THintGeometry, and PlaceHintWindow
 * moves that geometry to fit a screen; the first tests feed these steps with tables. The later
 * ones open real balloons through the THintController, either directly or by pointer, key and
 * leave events. The controller, the painter and the hint pause are shared by the whole process, so
 * THintBed closes the balloon and resets the painter after each test that uses it. Those tests
 * call Loaded on the designer before they open a balloon.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>
#include <QWindow>
#include <memory>
#include <string>

#include "app/foundation/controls/HintDesign.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Cp949;

TEST(HintDesignTest, ANewComponentAndItsSetters) {
  // Set to something other than 500 first, so the next check proves that the constructor changes
  // the pause.
  SetHintPause(100);
  THintDesign design;
  EXPECT_EQ(HintPause(), 500) << "a new component sets the application's hint pause";
  EXPECT_TRUE(design.Border());
  EXPECT_EQ(design.BorderColor(), clBlack);
  EXPECT_EQ(design.Color(), clWhite);
  EXPECT_EQ(design.Font().Name(), "Arial");
  EXPECT_EQ(design.Font().Size(), 10);
  EXPECT_EQ(design.Position(), hiTopRight);
  EXPECT_TRUE(design.Shadow());
  EXPECT_EQ(design.ShadowQuality(), quLow);
  EXPECT_EQ(design.ShadowIntensity(), 70);
  EXPECT_EQ(design.ShadowWidth(), 4);
  EXPECT_EQ(design.Delay(), 500);
  EXPECT_EQ(design.HintStyle(), hiBubble);
  EXPECT_EQ(design.LinkStyle(), liArrow);
  EXPECT_TRUE(design.Picture().isNull());

  // One design runs through the rows in order, so a refused value shows as the previous one still
  // standing. 11 is refused as a width, which stays 4, but taken as an intensity; 256 and -1 are
  // refused by both; 255 is taken as an intensity while the width keeps the 0 of the row before.
  // Reordering the rows changes the expected numbers.
  const struct {
    Integer value;
    Integer width;
    Integer intensity;
  } cases[] = {{11, 4, 11}, {256, 4, 11}, {-1, 4, 11}, {10, 10, 10}, {0, 0, 0}, {255, 0, 255}};
  for (const auto& c : cases) {
    design.SetShadowWidth(c.value);
    design.SetShadowIntensity(c.value);
    EXPECT_EQ(design.ShadowWidth(), c.width) << c.value;
    EXPECT_EQ(design.ShadowIntensity(), c.intensity) << c.value;
  }
  // The delay is not private to the component: setting it also changes the application's hint
  // pause.
  design.SetDelay(250);
  EXPECT_EQ(HintPause(), 250);
  EXPECT_EQ(design.Delay(), 250);
}

TEST(HintDesignTest, TheWindowIsSizedByStyleLinkAndShadow) {
  // The last two fields are the link and shadow the geometry reports, which may differ from those
  // asked for because some styles drop them.
  struct Case {
    THintStyle style;
    TLinkStyle link;
    bool shadow;
    Integer textWidth;
    Integer textHeight;
    Integer width;
    Integer height;
    Integer linkLength;
    TLinkStyle linkInEffect;
    bool shadowInEffect;
  };
  // The height is body plus link plus shadow: the second row is 55 + 15 + 4 = 74. The link takes
  // 15 for an arrow, 20 for a bubble and 10 for none. A bubble's body height depends on the width
  // as well, as the same 20 high text gives 40 or 55. hiTexture gives up its link, hiText its link
  // and its shadow.
  const Case cases[] = {
      // Bubbles: 120 x 40 and 220 x 55 before link and shadow.
      {hiBubble, liArrow, false, 100, 20, 120, 40 + 15, 15, liArrow, false},
      {hiBubble, liArrow, true, 200, 20, 220 + 4, 55 + 15 + 4, 15, liArrow, true},
      {hiBubble, liBubble, true, 100, 20, 124, 40 + 20 + 4, 20, liBubble, true},
      {hiBubble, liNone, false, 100, 20, 120, 40 + 10, 10, liNone, false},
      {hiRectangle, liArrow, true, 20, 10, 35 + 4, 10 + 15 + 4, 15, liArrow, true},
      {hiRoundrect, liBubble, false, 80, 18, 80, 18 + 20, 20, liBubble, false},
      {hiTexture, liArrow, true, 80, 18, 84, 18 + 10 + 4, 10, liNone, true},
      {hiText, liArrow, true, 80, 18, 80, 18 + 10, 10, liNone, false},
  };
  for (const Case& c : cases) {
    // A fresh component for each row, so no setting carries over from the row before.
    THintDesign design;
    design.SetHintStyle(c.style);
    design.SetLinkStyle(c.link);
    design.SetShadow(c.shadow);
    const THintGeometry g = SizeHintWindow(design, 10, 20, c.textWidth, c.textHeight);
    const std::string what = "style " + std::to_string(c.style) + " link " + std::to_string(c.link);
    EXPECT_EQ(g.Width, c.width) << what;
    EXPECT_EQ(g.Height, c.height) << what;
    EXPECT_EQ(g.LinkLength, c.linkLength) << what;
    EXPECT_EQ(g.LinkStyle, c.linkInEffect) << what;
    EXPECT_EQ(g.Shadow, c.shadowInEffect) << what;
    EXPECT_EQ(g.TextHeight, c.textHeight) << what;
    // Sizing passes the position through unchanged; moving the window is left to PlaceHintWindow.
    EXPECT_EQ(g.Left, 10);
    EXPECT_EQ(g.Top, 20);
  }

  // An image hint takes the picture's size (and a pixel of border each side), without a link.
  THintDesign design;
  design.SetHintStyle(hiImage);
  design.SetShadow(false);
  QImage picture(50, 30, QImage::Format_RGB32);
  design.SetPicture(picture);
  // The text size of 300 x 100 is passed in but plays no part in the result, which comes from the
  // picture.
  THintGeometry g = SizeHintWindow(design, 0, 0, 300, 100);
  EXPECT_EQ(g.Width, 52);
  // Picture 30, a pixel of border above and below, and the 10 kept where a link would be: 42 in
  // all.
  EXPECT_EQ(g.Height, 32 + 10);
  EXPECT_EQ(g.LinkStyle, liNone);
  design.SetBorder(false);
  g = SizeHintWindow(design, 0, 0, 300, 100);
  EXPECT_EQ(g.Width, 50);
  EXPECT_EQ(g.Height, 40);
}

TEST(HintDesignTest, TheBalloonOpensWhereItFits) {
  // mouseX and mouseY go in and left and top come out through the same two geometry fields. start
  // is the side asked for, placed the one actually used.
  struct Case {
    THintPosition start;
    Integer mouseX;
    Integer mouseY;
    Integer width;
    Integer left;
    Integer top;
    THintPosition placed;
  };
  // A 800 x 600 screen, a window 55 high.
  const Case cases[] = {
      {hiTopRight, 100, 300, 120, 100, 235, hiTopRight},
      {hiTopRight, 750, 300, 120, 630, 235, hiTopLeft},    // near the right edge: to the left
      {hiTopRight, 100, 30, 120, 100, 40, hiBottomRight},  // near the top: below
      {hiTopRight, 750, 30, 120, 630, 40, hiBottomLeft},   // both
      {hiTopRight, 400, 300, 900, -100, 235, hiTopRight},  // wider than the screen
      {hiBottomRight, 100, 300, 120, 100, 310, hiBottomRight},
      {hiBottomRight, 100, 560, 120, 100, 495, hiTopRight},  // near the bottom: above
      {hiBottomRight, 750, 560, 120, 630, 495, hiTopLeft},
      {hiBottomRight, 400, 300, 900, -100, 310, hiBottomRight},
      {hiTopLeft, 300, 300, 120, 180, 235, hiTopLeft},
      {hiTopLeft, 50, 300, 120, 50, 235, hiTopRight},  // near the left edge: to the right
      {hiTopLeft, 400, 300, 900, 0, 235, hiTopLeft},
      {hiBottomLeft, 300, 300, 120, 180, 310, hiBottomLeft},
      {hiBottomLeft, 50, 560, 120, 50, 495, hiTopRight},
      {hiBottomLeft, 300, 560, 120, 180, 495, hiTopLeft},
      {hiTopLeft, 300, 30, 120, 180, 40, hiBottomLeft},
  };
  for (const Case& c : cases) {
    THintGeometry g;
    g.Position = c.start;
    // Before the call Left and Top hold the pointer's position; the call replaces them with the
    // window's corner.
    g.Left = c.mouseX;
    g.Top = c.mouseY;
    g.Width = c.width;
    g.Height = 55;
    PlaceHintWindow(g, 800, 600);
    const std::string what = "from " + std::to_string(c.start) + " at " + std::to_string(c.mouseX) + "," +
                             std::to_string(c.mouseY);
    EXPECT_EQ(g.Left, c.left) << what;
    EXPECT_EQ(g.Top, c.top) << what;
    EXPECT_EQ(g.Position, c.placed) << what;
  }
}

// A screen beside or above the primary one: the edges are that screen's, not the desktop's origin.
TEST(HintDesignTest, TheBalloonFitsTheEdgesOfTheScreenItOpensOn) {
  struct Case {
    QRect screen;
    THintPosition start;
    Integer mouseX;
    Integer mouseY;
    Integer left;
    Integer top;
    THintPosition placed;
  };
  const QRect right(1024, 0, 1280, 1024);
  // This screen covers y from -768 to -1, so its bottom edge is at 0 and valid tops are negative.
  const QRect above(0, -768, 1024, 768);
  // A window 120 x 55.
  const Case cases[] = {
      {right, hiTopLeft, 1030, 300, 1030, 235, hiTopRight},  // its left edge: to the right
      {right, hiTopRight, 2290, 300, 2170, 235, hiTopLeft},  // its right edge: to the left
      {right, hiTopRight, 1100, 30, 1100, 40, hiBottomRight},
      {above, hiBottomRight, 100, -20, 100, -85, hiTopRight},  // its bottom edge: above
      {above, hiTopRight, 100, -740, 100, -730, hiBottomRight},
      {QRect(0, 0, 800, 600), hiTopRight, 100, 300, 100, 235, hiTopRight},
  };
  for (const Case& c : cases) {
    THintGeometry g;
    g.Position = c.start;
    g.Left = c.mouseX;
    g.Top = c.mouseY;
    g.Width = 120;
    g.Height = 55;
    PlaceHintWindow(g, c.screen);
    const std::string what = "at " + std::to_string(c.mouseX) + "," + std::to_string(c.mouseY);
    EXPECT_EQ(g.Left, c.left) << what;
    EXPECT_EQ(g.Top, c.top) << what;
    EXPECT_EQ(g.Position, c.placed) << what;
  }
}

// Stands in for the real painter: it draws nothing and keeps the arguments of the latest call, so
// a test can compare what the balloon window handed over.
class TRecordingPainter : public IHintPainter {
 public:
  void Paint(TCanvas&, const THintPaintArgs& args) override {
    ++calls;
    last = args;
  }
  int calls = 0;
  THintPaintArgs last;
};

// A designer loaded by a main window, a button with a tip in it; the balloons are closed after.
struct THintBed {
  // The button is a child of window, which deletes it; the pointer kept here must not outlive the
  // bed.
  THintBed() {
    window.setGeometry(100, 100, 300, 200);
    button = new QWidget(&window);
    button->setGeometry(20, 20, 80, 30);
    button->setToolTip(QStringLiteral("환자를 찾습니다."));
    design = new THintDesign(&window);
    window.show();
  }
  ~THintBed() {
    // Runs before the members are destroyed, so the balloon is closed while the window and button
    // it belongs to still exist.
    THintController::Instance().HideHint();
    // Drops a painter a test has set. The drawing test below sets none and reads real pixels, so a
    // recording painter left over would make it fail.
    SetHintPainter(nullptr);
  }
  // Worked out at each call, so it stays right wherever the window system has really put the
  // window.
  QPoint Over() const { return button->mapToGlobal(QPoint(10, 10)); }
  QWidget window;
  QWidget* button;
  THintDesign* design;
};

TEST(HintDesignTest, TheBalloonWindowGetsTheDesignersLookAndItsPlace) {
  THintBed bed;
  bed.design->SetLinkStyle(liBubble);
  bed.design->SetColor(0xE0FFFF);
  bed.design->SetShadowQuality(quHi);
  bed.design->Loaded();
  ASSERT_EQ(FindHintDesigner(), bed.design);
  // The test keeps its own reference beside the one it gives away, so the recorded arguments can
  // be read later.
  auto painter = std::make_shared<TRecordingPainter>();
  SetHintPainter(painter);

  THintController::Instance().ShowHint(*bed.button, bed.Over());
  TNewDesign* hint = THintController::Instance().Window();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(hint->windowFlags().testFlag(Qt::ToolTip));
  EXPECT_EQ(hint->Hint(), Cp949("환자를 찾습니다."));

  // Repeats the measuring by hand: the text wraps at 300 pixels, and 6 are added to its width and
  // 2 to its height before the balloon is sized. A change to those margins has to be made here
  // too.
  const QFontMetrics metrics(bed.design->Font().ToQFont());
  const QRect text = metrics.boundingRect(QRect(0, 0, 300, 0), Qt::AlignLeft | Qt::TextWordWrap,
                                          QStringLiteral("환자를 찾습니다."));
  THintGeometry expected =
      SizeHintWindow(*bed.design, bed.Over().x(), bed.Over().y(), text.width() + 6, text.height() + 2);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  PlaceHintWindow(expected, screen);
  EXPECT_EQ(hint->geometry(), QRect(expected.Left, expected.Top, expected.Width, expected.Height));
  EXPECT_EQ(expected.Position, hiTopRight);

  // Grabbing makes the window paint at once, without the event loop. It may have painted already
  // when shown, hence at least one call and not exactly one.
  hint->grab();
  ASSERT_GE(painter->calls, 1);
  const THintPaintArgs& a = painter->last;
  EXPECT_EQ(a.FontName, "Arial");
  EXPECT_EQ(a.FontSize, 10);
  EXPECT_EQ(a.FontColor, clBlack);
  EXPECT_EQ(a.FontStyle, 0);
  EXPECT_EQ(a.Geometry.Left, expected.Left);
  EXPECT_EQ(a.Geometry.Top, expected.Top);
  EXPECT_EQ(a.Geometry.Width, expected.Width);
  EXPECT_EQ(a.Geometry.Height, expected.Height);
  EXPECT_EQ(a.Geometry.TextHeight, text.height() + 2);
  EXPECT_EQ(a.Geometry.Position, hiTopRight);
  EXPECT_EQ(a.Geometry.LinkStyle, liBubble);
  EXPECT_EQ(a.Geometry.LinkLength, 20);
  EXPECT_EQ(a.Color, 0xE0FFFF);
  EXPECT_EQ(a.Hint, Cp949("환자를 찾습니다."));
  EXPECT_EQ(a.HintStyle, hiBubble);
  EXPECT_TRUE(a.Shadow);
  EXPECT_EQ(a.ShadowQuality, quHi);
  EXPECT_EQ(a.ShadowWidth, 4);
  EXPECT_EQ(a.ShadowIntensity, 70);
  EXPECT_EQ(a.Picture, nullptr);
  EXPECT_TRUE(a.Border);
  EXPECT_EQ(a.BorderColor, clBlack);

  TFont bold;
  bold.SetName("Arial");
  bold.SetStyle(TFontStyles{fsBold, fsUnderline});
  // Closes the open balloon, so the hint pointer from above must not be used after this; the
  // window is fetched anew below.
  bed.design->SetFont(bold);
  EXPECT_EQ(THintController::Instance().Window(), nullptr) << "a new font closes the balloon open now";
  THintController::Instance().ShowHint(*bed.button, bed.Over());
  THintController::Instance().Window()->grab();
  // The styles arrive as bits: bold is 1 and underline 4, together 5.
  EXPECT_EQ(painter->last.FontStyle, 1 | 4);
}

TEST(HintDesignTest, TheBalloonIsDrawnOnATranslucentWindow) {
  THintBed bed;
  bed.design->SetHintStyle(hiRectangle);
  bed.design->SetColor(0xCCFFFF);
  bed.design->Loaded();
  THintController::Instance().ShowHint(*bed.button, bed.Over());
  TNewDesign* hint = THintController::Instance().Window();
  ASSERT_NE(hint, nullptr);
  // Converted to plain ARGB so that alpha and colour can be read as separate values.
  const QImage image = hint->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const THintGeometry& g = hint->Geometry();
  const int bodyBottom = g.Height - g.LinkLength - 4;  // above the link and the shadow
  test::SaveImage(image, "rectangle");
  EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::black)) << "the border";
  // The colour was set as 0xCCFFFF with blue in the top byte, which becomes red 0xFF, green 0xFF,
  // blue 0xCC here.
  EXPECT_EQ(image.pixelColor(2, 2), QColor(0xFF, 0xFF, 0xCC)) << "the body's colour";
  EXPECT_EQ(image.pixelColor(g.Width - 1, 0).alpha(), 0) << "beside the body, above its shadow";
  // The shadow is 4 wide, so the second column from the right lies inside it. Its alpha equals the
  // default shadow intensity of 70.
  EXPECT_EQ(image.pixelColor(g.Width - 2, bodyBottom / 2), QColor(0, 0, 0, 70)) << "the shadow";
  EXPECT_EQ(image.pixelColor(g.Width - 10, g.Height - 1).alpha(), 0) << "under the body, away from the link";

  bed.design->SetHintStyle(hiBubble);
  bed.design->SetLinkStyle(liArrow);
  // Opening again picks up the new style without another call of Loaded.
  THintController::Instance().ShowHint(*bed.button, bed.Over());
  const QImage bubble = THintController::Instance().Window()->grab().toImage();
  test::SaveImage(bubble, "bubble");
  EXPECT_EQ(bubble.pixelColor(0, 0).alpha(), 0) << "a bubble leaves its corners clear";
}

TEST(HintDesignTest, ThePointerRestingForTheHintPauseOpensTheBalloon) {
  THintBed bed;
  bed.design->SetDelay(300);
  bed.design->Loaded();
  THintController& controller = THintController::Instance();

  // The move is sent to the native window, not to the button, so the controller has to find the
  // widget under the pointer itself. The handle exists because the bed has shown the window.
  QWindow* handle = bed.window.windowHandle();
  ASSERT_NE(handle, nullptr);
  // The event's position is relative to the window: the button's corner at 20,20 plus 10,10 gives
  // 30,30.
  const QPoint local = bed.button->mapTo(&bed.window, QPoint(10, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(bed.Over()), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  EXPECT_EQ(controller.Pending(), bed.button) << "a move over the window starts the pause";
  EXPECT_EQ(controller.PauseInterval(), 300);
  EXPECT_EQ(controller.Window(), nullptr);
  // Opens what is pending at once instead of waiting out the 300 milliseconds.
  controller.ShowPending();
  ASSERT_NE(controller.Window(), nullptr);
  controller.PointerMoved(bed.Over() + QPoint(3, 0));
  EXPECT_NE(controller.Window(), nullptr) << "moving over the same widget keeps it";
  // 250,150 lies within the 300 x 200 window but outside the button, over nothing that has a tip.
  controller.PointerMoved(bed.window.mapToGlobal(QPoint(250, 150)));
  EXPECT_EQ(controller.Window(), nullptr);
  EXPECT_EQ(controller.Pending(), nullptr) << "nothing there has a tip";

  controller.ShowHint(*bed.button, bed.Over());
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(&bed.window, &key);
  EXPECT_EQ(controller.Window(), nullptr) << "a key closes the balloon";

  QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), bed.Over());
  QApplication::sendEvent(bed.button, &help);
  EXPECT_FALSE(QToolTip::isVisible()) << "the plain tip is not shown beside the balloon";

  // The designer goes before the bed does; this is fine because the bed's destructor does not
  // touch it.
  delete bed.design;
  EXPECT_EQ(FindHintDesigner(), nullptr);
  controller.PointerMoved(bed.Over());
  EXPECT_EQ(controller.Pending(), nullptr) << "without a designer the application's own tips show";
}

// The main window's switch turns hints off over it; a control's own switch overrides its window's.
TEST(HintDesignTest, TheShowHintSwitchHoldsForTheWindowAndItsControls) {
  {
    // Without a designer the application's own tips obey it too.
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    auto* edit = new QWidget(&window);
    edit->setGeometry(10, 10, 80, 30);
    edit->setToolTip(QStringLiteral("tip"));
    window.show();
    SetShowHint(window, false);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &help);
    EXPECT_FALSE(QToolTip::isVisible()) << "no plain tip over a window with hints off";
    // Clears any plain tip, so it cannot disturb the checks that follow.
    QToolTip::hideText();
  }
  THintBed bed;
  bed.design->Loaded();
  THintController& controller = THintController::Instance();
  EXPECT_TRUE(ShowsHints(*bed.button));
  controller.ShowHint(*bed.button, bed.Over());
  SetShowHint(bed.window, false);
  EXPECT_EQ(controller.Window(), nullptr) << "turning hints off closes the balloon";
  EXPECT_FALSE(ShowsHints(*bed.button)) << "the window's switch holds for its controls";
  controller.PointerMoved(bed.Over());
  EXPECT_EQ(controller.Pending(), nullptr);

  // Now the two switches disagree, and the control's own one decides for the button while the
  // window stays off.
  SetShowHint(*bed.button, true);
  EXPECT_TRUE(ShowsHints(*bed.button));
  EXPECT_FALSE(ShowsHints(bed.window));
  controller.PointerMoved(bed.Over());
  EXPECT_EQ(controller.Pending(), bed.button);

  SetShowHint(*bed.button, false);
  SetShowHint(bed.window, true);
  // Takes the pointer off the button first. The button was still pending from the check above, so
  // this makes the next move a fresh arrival that must be judged by the new switches.
  controller.PointerMoved(bed.window.mapToGlobal(QPoint(250, 150)));
  controller.PointerMoved(bed.Over());
  EXPECT_EQ(controller.Pending(), nullptr) << "the control's own switch is off";
}

// The pointer leaving the program's windows: a balloon open is closed, one waiting is not opened.
TEST(HintDesignTest, ThePointerLeavingTheWindowClosesOrCancelsTheBalloon) {
  THintBed bed;
  bed.design->Loaded();
  THintController& controller = THintController::Instance();
  QWindow* handle = bed.window.windowHandle();
  ASSERT_NE(handle, nullptr);
  // Sends the leave event to the native window, the same route as the pointer's moves.
  const auto leave = [handle] {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(handle, &event);
  };

  controller.ShowHint(*bed.button, bed.Over());
  ASSERT_NE(controller.Window(), nullptr);
  leave();
  EXPECT_EQ(controller.Window(), nullptr) << "no balloon stays behind over the desktop";

  controller.PointerMoved(bed.Over());
  ASSERT_EQ(controller.Pending(), bed.button);
  leave();
  EXPECT_EQ(controller.Pending(), nullptr) << "the pointer crossed the button and went";
  // Plays the end of the pause after the pointer has gone: with nothing pending, no balloon may
  // open.
  controller.ShowPending();
  EXPECT_EQ(controller.Window(), nullptr);
}

}  // namespace
}  // namespace halvoy
