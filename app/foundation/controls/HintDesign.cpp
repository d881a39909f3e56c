/*
 * Shows tool tips as balloons styled by a loaded designer object. Loaded and SetShowHint install a
 * single controller as event filter on the application; from mouse moves it finds the widget with
 * a tip, waits for the shared pause and creates a balloon window. That window measures the text,
 * has itself sized and then placed on the screen, and at each paint hands its geometry and the
 * designer's settings to an exchangeable painter. Sizing and painting must agree on link, shadow
 * and border sizes, because the painter works the body out backwards from the window size.
 */
#include "app/foundation/controls/HintDesign.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "platform/os/Modules.h"
#include "platform/os/Seam.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr Integer kDefaultPause = 500;
// The widest text line of a balloon before it wraps.
constexpr int kMaxTextWidth = 300;

// One pause in milliseconds for the whole program, not one per designer.
Integer g_hint_pause = kDefaultPause;

// Holds guarded pointers, so a destroyed designer leaves a null entry that readers have to skip.
std::vector<QPointer<THintDesign>>& LoadedDesigners() {
  static std::vector<QPointer<THintDesign>> designers;
  return designers;
}

// A widget's own show-hint switch, kept on the widget itself.
constexpr const char* kShowHintProperty = "halvoyShowHint";

// Returns the pointer by reference so that Instance can fill it and FinalizeHintDesign can clear
// it. Reading it here never creates a controller.
THintController*& ControllerInstance() {
  static THintController* controller = nullptr;
  return controller;
}

// Takes link and shadow off the window size again, the reverse of SizeHintWindow. A window of 106
// x 41 with link 15 and shadow 6 has a body of 100 x 20, at y 0 when it stands above the pointer
// and at y 15 when below.
QRect BodyRect(const THintPaintArgs& args) {
  const THintGeometry& g = args.Geometry;
  const int shadow = g.Shadow ? args.ShadowWidth : 0;
  const bool above = g.Position == hiTopRight || g.Position == hiTopLeft;
  return QRect(0, above ? 0 : g.LinkLength, g.Width - shadow, g.Height - g.LinkLength - shadow);
}

// The body's outline in its style.
QPainterPath BodyPath(const THintPaintArgs& args, const QRect& body) {
  QPainterPath path;
  const QRectF r = QRectF(body).adjusted(0.5, 0.5, -0.5, -0.5);
  switch (args.HintStyle) {
    case hiRoundrect: path.addRoundedRect(r, 6, 6); break;
    case hiBubble: path.addEllipse(r); break;
    default: path.addRect(r);
  }
  return path;
}

// The link from the body to the pointer's corner of the window.
QPainterPath LinkPath(const THintPaintArgs& args, const QRect& body) {
  QPainterPath path;
  const THintGeometry& g = args.Geometry;
  // On a body narrower than 30 pixels the link is left out; SizeHintWindow widens linked balloons
  // to 35 for this reason.
  if (g.LinkStyle == liNone || body.width() < 30) return path;
  const bool above = g.Position == hiTopRight || g.Position == hiTopLeft;
  const bool right = g.Position == hiTopRight || g.Position == hiBottomRight;
  // A balloon to the right of the pointer has its tip at the window's left edge, and one to the
  // left has it at the right edge.
  const qreal tipX = right ? 2 : body.right() - 2;
  const qreal tipY = above ? body.bottom() + g.LinkLength : body.top() - g.LinkLength;
  // The link starts a sixth of the body's height inside the body, so the two shapes overlap and
  // can be united into one outline.
  const qreal edgeY = above ? body.bottom() - body.height() / 6.0 : body.top() + body.height() / 6.0;
  const qreal baseX = right ? body.left() + body.width() / 5.0 : body.right() - body.width() / 5.0;
  if (g.LinkStyle == liArrow) {
    path.moveTo(baseX - 6, edgeY);
    path.lineTo(tipX, tipY);
    path.lineTo(baseX + 6, edgeY);
    path.closeSubpath();
    return path;
  }
  // Three bubbles shrinking towards the pointer.
  for (int i = 0; i < 3; ++i) {
    // Gives 0.35, 0.6 and 0.85 of the way to the tip, with radii 4.5, 3 and 1.5.
    const qreal t = (i + 1) / 4.0 + 0.1;
    const qreal radius = 4.5 - i * 1.5;
    path.addEllipse(QPointF(baseX + (tipX - baseX) * t, edgeY + (tipY - edgeY) * t), radius, radius);
  }
  return path;
}

class TBalloonPainter : public IHintPainter {
 public:
  // Draws in layers, so the order matters: shadow, filled shape with border, then picture or text.
  // The hiText style skips the first two and leaves only the text on the transparent window.
  void Paint(TCanvas& canvas, const THintPaintArgs& args) override {
    QPainter& painter = canvas.Painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect body = BodyRect(args);
    const bool textOnly = args.HintStyle == hiText;
    QPainterPath shape;
    // Uniting body and link keeps the border from running across the place where they meet.
    if (!textOnly) shape = BodyPath(args, body).united(LinkPath(args, body));
    if (args.Geometry.Shadow && !textOnly) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, args.ShadowIntensity));
      // The shifted copy stays inside the window because SizeHintWindow added the same shadow
      // width on the right and at the bottom.
      painter.drawPath(shape.translated(args.ShadowWidth, args.ShadowWidth));
    }
    if (!textOnly) {
      painter.setPen(args.Border ? QPen(ColorToQColor(args.BorderColor), 1) : QPen(Qt::NoPen));
      if (args.HintStyle == hiTexture && args.Picture != nullptr) {
        painter.setBrush(QBrush(*args.Picture));
      } else {
        painter.setBrush(ColorToQColor(args.Color));
      }
      painter.drawPath(shape);
    }
    if (args.HintStyle == hiImage && args.Picture != nullptr) {
      // The picture moves in by the border's 1 pixel; SizeHintWindow adds 2 to each dimension for
      // the two sides.
      const int border = args.Border ? 1 : 0;
      painter.drawImage(QPoint(body.left() + border, body.top() + border), *args.Picture);
    } else {
      TFont font;
      font.SetName(args.FontName);
      font.SetSize(args.FontSize);
      painter.setFont(font.ToQFont());
      painter.setPen(ColorToQColor(args.FontColor));
      painter.drawText(body, Qt::AlignCenter | Qt::TextWordWrap, ToQString(args.Hint));
    }
    painter.restore();
    CallModule(canvas, args);
  }

 private:
  // The suite's hint painter, when the program finds it, draws on the same canvas after ours.
  static void CallModule(TCanvas& canvas, const THintPaintArgs& args) {
    // Looked up once, at the first paint, and kept for the rest of the run, also when the module
    // or its entry was not found. The entry is asked for by ordinal 1, passed in place of a name.
    static const THD432Entry1 entry = [] {
      HMODULE module = LoadLibrary("HD432.dll");
      return module == nullptr
                 ? nullptr
                 : reinterpret_cast<THD432Entry1>(GetProcAddress(module, reinterpret_cast<const char*>(1)));
    }();
    if (entry == nullptr) return;
    // The record only points into args' font name, so it is good for the length of the call and no
    // longer.
    const TFontData font{static_cast<std::uint32_t>(args.FontColor), args.FontSize, args.FontStyle,
                         args.FontName.c_str()};
    const THintGeometry& g = args.Geometry;
    entry(&canvas, &font, g.Left, g.Top, g.Width, g.Height, g.TextHeight,
          static_cast<std::uint32_t>(args.Color), args.Hint.c_str(), static_cast<Byte>(g.Position),
          static_cast<Byte>(args.HintStyle), static_cast<Byte>(g.LinkStyle), g.LinkLength,
          args.Shadow ? 1 : 0, static_cast<Byte>(args.ShadowQuality), args.ShadowWidth, args.ShadowIntensity,
          const_cast<QImage*>(args.Picture), args.Border ? 1 : 0,
          static_cast<std::uint32_t>(args.BorderColor));
  }
};

TSeam<IHintPainter, TBalloonPainter>& PainterSeam() {
  static TSeam<IHintPainter, TBalloonPainter> seam;
  return seam;
}

}  // namespace

Integer HintPause() { return g_hint_pause; }

void SetHintPause(Integer milliseconds) { g_hint_pause = std::max<Integer>(0, milliseconds); }

// Sets up the font without touching the shared pause, which lets Defaults build its instance
// without side effects on the program.
THintDesign::THintDesign(TQuiet) {
  font_.SetName("Arial");
  font_.SetSize(10);
  font_.SetColor(clBlack);
}

// Creating a designer this way sets the shared pause back to 500 ms, whatever SetDelay had made it
// before.
THintDesign::THintDesign(QObject* owner) : THintDesign(TQuiet{}) {
  setParent(owner);
  SetHintPause(kDefaultPause);
}

const THintDesign& THintDesign::Defaults() {
  static const THintDesign defaults{TQuiet{}};
  return defaults;
}

THintDesign::~THintDesign() = default;

void THintDesign::SetFont(const TFont& value) {
  font_.Assign(value);
  ApplyHintSettings();
}

// A value outside 0..255, the range of the shadow's alpha, is ignored and not clamped: 300 leaves
// the former intensity in place.
void THintDesign::SetShadowIntensity(Integer value) noexcept {
  if (value >= 0 && value <= 255) shadow_intensity_ = value;
}

void THintDesign::SetShadowWidth(Integer value) noexcept {
  if (value >= 0 && value <= 10) shadow_width_ = value;
}

// The pause is read when a timer starts, so a wait already under way keeps its old length. A
// negative value gives a pause of 0.
void THintDesign::SetDelay(Integer value) {
  delay_ = value;
  SetHintPause(value);
}

// Makes the designer visible to FindHintDesigner; until then its settings style no balloon.
// Repeated calls do no harm: the list is searched first, and Qt keeps a filter installed twice
// only once.
void THintDesign::Loaded() {
  auto& designers = LoadedDesigners();
  if (std::find(designers.begin(), designers.end(), this) == designers.end()) designers.emplace_back(this);
  QCoreApplication* application = QCoreApplication::instance();
  if (application != nullptr) application->installEventFilter(&THintController::Instance());
  ApplyHintSettings();
}

void THintDesign::ApplyHintSettings() {
  // Asks for the existing controller instead of calling Instance, which would create one merely to
  // hide nothing. The next balloon picks up the changed settings.
  if (ControllerInstance() != nullptr) ControllerInstance()->HideHint();
}

// With several designers loaded, the earliest one still alive styles the balloons.
THintDesign* FindHintDesigner() {
  for (const QPointer<THintDesign>& designer : LoadedDesigners()) {
    if (designer) return designer;
  }
  return nullptr;
}

void SetShowHint(QWidget& widget, bool value) {
  widget.setProperty(kShowHintProperty, value);
  // The switch holds for the application's own tips too.
  if (QCoreApplication* application = QCoreApplication::instance())
    application->installEventFilter(&THintController::Instance());
  // Closes whatever balloon is open, even one that belongs to another widget.
  if (!value) THintController::Instance().HideHint();
}

// The nearest widget with a switch decides, starting from the widget itself: a child switched on
// inside a panel switched off still shows its hint. Without a switch up to the top, hints are on.
bool ShowsHints(const QWidget& widget) {
  for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
    const QVariant value = w->property(kShowHintProperty);
    if (value.isValid()) return value.toBool();
  }
  return true;
}

// Computes the window size from the text size in a fixed order: style, link, shadow. Left and Top
// remain the pointer's position until PlaceHintWindow turns them into the window's corner.
THintGeometry SizeHintWindow(const THintDesign& designer, Integer left, Integer top, Integer textWidth,
                             Integer textHeight) {
  THintGeometry g;
  g.Left = left;
  g.Top = top;
  g.Shadow = designer.Shadow();
  g.Position = designer.Position();
  g.LinkStyle = designer.LinkStyle();
  g.Width = textWidth;
  g.Height = textHeight;
  g.TextHeight = textHeight;
  switch (designer.HintStyle()) {
    case hiBubble:
      // An ellipse needs room around its text, and a very flat one is made higher: a text of 206 x
      // 16 becomes 222 x 32, and since 222 / 32 is 6 in whole numbers, the height becomes 222 / 4
      // = 55.
      g.Width = g.Width + g.Height;
      g.Height = g.Height * 2;
      if (g.Height > 0 && g.Width / g.Height > 4) g.Height = g.Width / 4;
      break;
    case hiImage: {
      const Integer border = designer.Border() ? 2 : 0;
      g.Width = designer.Picture().width() + border;
      g.Height = designer.Picture().height() + border;
      g.LinkStyle = liNone;
      break;
    }
    case hiTexture: g.LinkStyle = liNone; break;
    case hiText:
      g.LinkStyle = liNone;
      g.Shadow = false;
      break;
    case hiRectangle:
    case hiRoundrect: break;
  }
  if (g.LinkStyle != liNone) {
    g.LinkLength = designer.LinkStyle() == liBubble ? 20 : 15;
    // Done before the shadow is added, so the body itself is at least 35 wide.
    g.Width = std::max<Integer>(g.Width, 35);
  } else {
    // Without a link these 10 pixels stay as an empty strip between pointer and body.
    g.LinkLength = 10;
  }
  g.Height += g.LinkLength;
  if (g.Shadow) {
    g.Width += designer.ShadowWidth();
    g.Height += designer.ShadowWidth();
  }
  return g;
}

// Works in coordinates that start at 0, with the pointer in Left and Top. On a screen 1920 wide, a
// 120 x 60 window at pointer (1900, 500) set to hiTopRight would reach 2020, so it turns to
// hiTopLeft and ends at (1780, 430).
void PlaceHintWindow(THintGeometry& g, Integer screenWidth, Integer screenHeight) {
  const bool fitsLeft = g.Left - g.Width >= 1;
  const bool fitsRight = g.Left + g.Width < screenWidth;
  const bool fitsAbove = g.Top - g.Height - 10 > 0;
  const bool fitsBelow = g.Top + g.Height + 10 < screenHeight;
  const bool eitherSide = fitsLeft || fitsRight;
  THintPosition at = g.Position;
  // Each step either places the window or turns to a side whose test contradicts the way back,
  // so four steps always end.
  for (int step = 0; step < 4; ++step) {
    const bool rightSide = at == hiTopRight || at == hiBottomRight;
    const bool above = at == hiTopRight || at == hiTopLeft;
    if (rightSide ? (!fitsRight && fitsLeft) : (!fitsLeft && fitsRight)) {
      at = static_cast<THintPosition>(rightSide ? (above ? hiTopLeft : hiBottomLeft)
                                                : (above ? hiTopRight : hiBottomRight));
      continue;
    }
    // Keeps the wanted side also when neither above nor below has room, since turning would gain
    // nothing.
    if (above ? (fitsAbove || !fitsBelow) : (fitsBelow || !fitsAbove)) {
      if (rightSide) {
        // When neither side has room, the window is aligned with a screen edge instead of the
        // pointer.
        if (!eitherSide) g.Left = screenWidth - g.Width;
      } else {
        g.Left = eitherSide ? g.Left - g.Width : 0;
      }
      g.Top = above ? g.Top - g.Height - 10 : g.Top + 10;
      g.Position = at;
      return;
    }
    at = static_cast<THintPosition>(rightSide ? (above ? hiBottomRight : hiTopRight)
                                              : (above ? hiBottomLeft : hiTopLeft));
  }
}

// The tests above count from 0, so the pointer is made relative to its screen and moved back
// afterwards: on a screen starting at x 1920, pointer 2000 is tested as 80.
void PlaceHintWindow(THintGeometry& g, const QRect& screen) {
  g.Left -= screen.left();
  g.Top -= screen.top();
  PlaceHintWindow(g, screen.width(), screen.height());
  g.Left += screen.left();
  g.Top += screen.top();
}

std::shared_ptr<IHintPainter> HintPainter() { return PainterSeam().Get(); }

void SetHintPainter(std::shared_ptr<IHintPainter> painter) { PainterSeam().Set(std::move(painter)); }

TNewDesign::TNewDesign()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  // A balloon must not take the keyboard focus from the window the user is typing in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("TNewDesign"));
}

TNewDesign::~TNewDesign() = default;

void TNewDesign::ActivateHint(const String& hint, const QPoint& mouse) {
  hint_ = hint;
  designer_ = FindHintDesigner();
  const THintDesign& designer = designer_ ? *designer_ : THintDesign::Defaults();
  // The standard hint rectangle: the text in the balloon's font, with the plain hint's margins.
  const QFontMetrics metrics(designer.Font().ToQFont());
  const QRect text =
      metrics.boundingRect(QRect(0, 0, kMaxTextWidth, 0), Qt::AlignLeft | Qt::TextWordWrap, ToQString(hint));
  geometry_ = SizeHintWindow(designer, mouse.x(), mouse.y(), text.width() + 6, text.height() + 2);
  const QScreen* screen = QGuiApplication::screenAt(mouse);
  // screenAt returns null for a point that lies on no screen.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  PlaceHintWindow(geometry_, area);
  setGeometry(geometry_.Left, geometry_.Top, geometry_.Width, geometry_.Height);
  show();
  update();
}

THintPaintArgs TNewDesign::PaintArgs() const {
  THintPaintArgs args;
  const THintDesign& designer = designer_ ? *designer_ : THintDesign::Defaults();
  const TFont& font = designer.Font();
  args.FontName = font.Name();
  args.FontColor = font.Color();
  args.FontSize = font.Size();
  // Packs the style into bits for the painter: bold and underline together give 1 | 4 = 5.
  for (const auto& [style, bit] :
       {std::pair{fsBold, 1}, std::pair{fsItalic, 2}, std::pair{fsUnderline, 4}, std::pair{fsStrikeOut, 8}}) {
    if (font.Style().Contains(style)) args.FontStyle = static_cast<Byte>(args.FontStyle | bit);
  }
  args.Geometry = geometry_;
  args.Color = designer.Color();
  args.Hint = hint_;
  args.HintStyle = designer.HintStyle();
  args.Shadow = designer.Shadow();
  args.ShadowQuality = designer.ShadowQuality();
  args.ShadowWidth = designer.ShadowWidth();
  args.ShadowIntensity = designer.ShadowIntensity();
  // An empty picture is passed as nullptr, which makes the painter fall back to the plain colour
  // or to the text.
  args.Picture = designer_ && !designer_->Picture().isNull() ? &designer_->Picture() : nullptr;
  args.Border = designer.Border();
  args.BorderColor = designer.BorderColor();
  return args;
}

void TNewDesign::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the old pixels including their alpha; painting transparent in the normal
  // mode would leave them standing. The normal mode has to return before the balloon is drawn.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  TCanvas canvas(painter);
  HintPainter()->Paint(canvas, PaintArgs());
}

THintController::THintController() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { ShowPending(); });
}

THintController& THintController::Instance() {
  if (ControllerInstance() == nullptr) ControllerInstance() = new THintController;
  return *ControllerInstance();
}

// Runs at each mouse move. The tip may come from a parent, so the search climbs to the nearest
// widget that has one. While no balloon is open for that widget, a further move restarts the
// timer, so a balloon appears only once the pointer has rested.
void THintController::PointerMoved(const QPoint& global) {
  if (FindHintDesigner() == nullptr) return;
  QWidget* widget = QApplication::widgetAt(global);
  while (widget != nullptr && widget->toolTip().isEmpty()) widget = widget->parentWidget();
  if (widget != nullptr && !ShowsHints(*widget)) widget = nullptr;
  // Moving within the widget whose balloon is open leaves it open.
  if (widget != nullptr && widget == shown_for_) return;
  HideHint();
  pending_ = widget;
  pointer_ = global;
  if (widget == nullptr) return;
  timer_.start(HintPause());
}

void THintController::ShowPending() {
  timer_.stop();
  if (pending_) ShowHint(*pending_, pointer_);
}

// HideHint comes first because it also clears shown_for_, which is set again only once the new
// window is up.
void THintController::ShowHint(QWidget& widget, const QPoint& global) {
  HideHint();
  window_ = std::make_unique<TNewDesign>();
  window_->ActivateHint(FromQString(widget.toolTip()), global);
  shown_for_ = &widget;
}

void THintController::HideHint() {
  timer_.stop();
  window_.reset();
  shown_for_ = nullptr;
}

// Returning true swallows an event. That happens to tool tip events only; the others are watched
// and passed on.
bool THintController::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      // The balloons stand in for the application's own tips while a designer is loaded.
      const auto* widget = qobject_cast<const QWidget*>(watched);
      return FindHintDesigner() != nullptr || (widget != nullptr && !ShowsHints(*widget));
    }
    case QEvent::MouseMove:
      // An application filter sees a move at the native window and again at the widgets it is
      // delivered to; only the window's is used. It also arrives over widgets without mouse
      // tracking.
      if (watched->isWindowType()) PointerMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      break;
    case QEvent::Leave:
      // Past the program's windows no move comes that would close the balloon.
      if (!watched->isWindowType()) break;
      [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      // With the pending widget cleared, the hint stays away until the pointer moves again.
      pending_ = nullptr;
      HideHint();
      break;
    default: break;
  }
  return false;
}

// Call it while the application object still exists, since an open balloon is a widget and is
// destroyed here too. Qt drops a deleted filter by itself. A later Instance call would create a
// new controller, which sees events only after Loaded or SetShowHint installs it.
void FinalizeHintDesign() {
  delete ControllerInstance();
  ControllerInstance() = nullptr;
}

}  // namespace halvoy
