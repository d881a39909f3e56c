// The main window's tool-tips as shaped balloons: the component that carries their look, the
// balloon window, its sizing and placement, and the painter that draws it.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

class TCanvas;

// The side of the mouse pointer where the balloon opens.
enum THintPosition { hiTopRight, hiTopLeft, hiBottomRight, hiBottomLeft };
enum THintStyle { hiRectangle, hiRoundrect, hiBubble, hiImage, hiTexture, hiText };
// The pointer from the balloon to the mouse position.
enum TLinkStyle { liNone, liArrow, liBubble };
// Shadow quality.
enum TQuality { quHi, quLow };

// The application's hint pause: how long the pointer rests before a balloon opens.
Integer HintPause();
void SetHintPause(Integer milliseconds);

// The look of the balloons. Owned by the main window; Loaded() makes the application show its
// tool-tips as this component's balloons from then on.
class THintDesign : public QObject {
 public:
  // Also sets the application's hint pause to 500 ms.
  explicit THintDesign(QObject* owner = nullptr);
  ~THintDesign() override;

  const QImage& Picture() const noexcept { return picture_; }
  void SetPicture(const QImage& value) { picture_ = value; }
  bool Border() const noexcept { return border_; }
  void SetBorder(bool value) noexcept { border_ = value; }
  TColor BorderColor() const noexcept { return border_color_; }
  void SetBorderColor(TColor value) noexcept { border_color_ = value; }
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value) noexcept { color_ = value; }
  const TFont& Font() const noexcept { return font_; }
  // Copies the font and applies it to the balloons.
  void SetFont(const TFont& value);
  THintPosition Position() const noexcept { return position_; }
  void SetPosition(THintPosition value) noexcept { position_ = value; }
  bool Shadow() const noexcept { return shadow_; }
  void SetShadow(bool value) noexcept { shadow_ = value; }
  TQuality ShadowQuality() const noexcept { return shadow_quality_; }
  void SetShadowQuality(TQuality value) noexcept { shadow_quality_ = value; }
  // 0..255; other values are ignored.
  Integer ShadowIntensity() const noexcept { return shadow_intensity_; }
  void SetShadowIntensity(Integer value) noexcept;
  // 0..10; other values are ignored.
  Integer ShadowWidth() const noexcept { return shadow_width_; }
  void SetShadowWidth(Integer value) noexcept;
  // Milliseconds; also the application's hint pause.
  Integer Delay() const noexcept { return delay_; }
  void SetDelay(Integer value);
  THintStyle HintStyle() const noexcept { return hint_style_; }
  void SetHintStyle(THintStyle value) noexcept { hint_style_ = value; }
  TLinkStyle LinkStyle() const noexcept { return link_style_; }
  void SetLinkStyle(TLinkStyle value) noexcept { link_style_ = value; }

  // After the component's properties are set: the application's tool-tips become balloons (for
  // the rest of the run), then ApplyHintSettings.
  void Loaded();
  // A balloon open now is closed, so the next one is made with the current settings.
  void ApplyHintSettings();

  // A new component's look, for balloons shown while no designer exists.
  static const THintDesign& Defaults();

 private:
  struct TQuiet {};
  // A designer that leaves the application's hint pause alone.
  explicit THintDesign(TQuiet);

  QImage picture_;
  bool border_ = true;
  TColor border_color_ = clBlack;
  TColor color_ = clWhite;
  TFont font_;
  THintPosition position_ = hiTopRight;
  bool shadow_ = true;
  TQuality shadow_quality_ = quLow;
  Integer shadow_intensity_ = 70;
  Integer shadow_width_ = 4;
  Integer delay_ = 500;
  THintStyle hint_style_ = hiBubble;
  TLinkStyle link_style_ = liArrow;
};

// The first designer loaded that still exists; nullptr when there is none (the application's own
// tool-tips show then).
THintDesign* FindHintDesigner();

// The show-hint switch of a window or control: whether hints show over it. A widget without a
// switch of its own follows its parent's; hints show where no switch is set. Turning it off
// closes a balloon open now.
void SetShowHint(QWidget& widget, bool value);
bool ShowsHints(const QWidget& widget);

// A balloon's window: its place on the screen and what shapes it.
struct THintGeometry {
  Integer Left = 0;
  Integer Top = 0;
  Integer Width = 0;
  Integer Height = 0;
  Integer TextHeight = 0;
  Integer LinkLength = 0;
  TLinkStyle LinkStyle = liNone;  // in effect
  THintPosition Position = hiTopRight;
  bool Shadow = false;  // in effect
};

// The window's size for a text rectangle of textWidth x textHeight, the mouse at left, top.
THintGeometry SizeHintWindow(const THintDesign& designer, Integer left, Integer top, Integer textWidth,
                             Integer textHeight);
// Places a sized window by its position on a screen of that size: it opens on the designer's
// side of the pointer where it fits, else on the other side.
void PlaceHintWindow(THintGeometry& geometry, Integer screenWidth, Integer screenHeight);
// The same on the screen of that geometry, which need not start at the desktop's origin.
void PlaceHintWindow(THintGeometry& geometry, const QRect& screen);

// What a balloon painter receives, in the hint painter module's order.
struct THintPaintArgs {
  String FontName;
  TColor FontColor = clBlack;
  Integer FontSize = 0;  // points
  Byte FontStyle = 0;    // bold 1, italic 2, underline 4, strike-out 8
  THintGeometry Geometry;
  TColor Color = clWhite;
  String Hint;  // CP949
  THintStyle HintStyle = hiBubble;
  bool Shadow = false;  // the designer's
  TQuality ShadowQuality = quLow;
  Integer ShadowWidth = 0;
  Integer ShadowIntensity = 0;
  const QImage* Picture = nullptr;  // none when the designer has no picture
  bool Border = false;
  TColor BorderColor = clBlack;
};

// Draws one balloon on the window's canvas (window coordinates).
class IHintPainter {
 public:
  virtual ~IHintPainter() = default;
  virtual void Paint(TCanvas& canvas, const THintPaintArgs& args) = 0;
};
// The program's own painter (shape, shadow, link and text), after which the suite's hint painter
// module, when there is one, gets its turn on the same canvas. Tests may install another.
std::shared_ptr<IHintPainter> HintPainter();
void SetHintPainter(std::shared_ptr<IHintPainter> painter);

// The balloon window: frameless, translucent, above the others, never activated.
class TNewDesign : public QWidget {
 public:
  TNewDesign();
  ~TNewDesign() override;

  // Sizes, places and shows the balloon for the hint with the pointer at mouse (screen pixels).
  void ActivateHint(const String& hint, const QPoint& mouse);
  const THintGeometry& Geometry() const noexcept { return geometry_; }
  const String& Hint() const noexcept { return hint_; }
  THintDesign* Designer() const { return designer_; }
  THintPaintArgs PaintArgs() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  THintGeometry geometry_;
  QPointer<THintDesign> designer_;
  String hint_;
};

// The application's balloons: the pointer resting over a widget with a tool-tip for the hint
// pause opens one; a click, a key, the pointer moving to another widget or leaving the program's
// windows closes it.
class THintController : public QObject {
 public:
  static THintController& Instance();

  // The pointer is now at global; starts the pause for the widget there.
  void PointerMoved(const QPoint& global);
  // The widget waiting for its balloon, and the pause it waits.
  QWidget* Pending() const { return pending_; }
  int PauseInterval() const { return timer_.interval(); }
  // Opens the balloon of the pending widget now (what the pause's end does).
  void ShowPending();
  void ShowHint(QWidget& widget, const QPoint& global);
  void HideHint();
  // The balloon open now, nullptr when none is.
  TNewDesign* Window() const { return window_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  THintController();

  QTimer timer_;
  QPointer<QWidget> pending_;
  QPointer<QWidget> shown_for_;
  QPoint pointer_;
  std::unique_ptr<TNewDesign> window_;
};

// Closes the balloons for good; the layer's shut-down calls it before the application object goes.
void FinalizeHintDesign();

}  // namespace halvoy
