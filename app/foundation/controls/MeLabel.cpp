/*
 * Paints a section title in layers (background, bullet, optional shadow text, caption, engraved
 * lines) and keeps the label's size and Alt shortcut in step with its caption. The setters for the
 * look store a value and schedule a repaint; a caption, font or auto-size change also goes through
 * AdjustBounds, and only a caption change rebuilds the shortcut. The shown text and the
 * accelerator both come from StripAccelerator, so they cannot disagree. Paint takes its measures
 * from the label and its TLabConfig, so paintEvent only has to supply the widget's own canvas.
 */
#include "app/foundation/controls/MeLabel.h"

#include <QFontMetrics>
#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <cstdlib>

#include "app/foundation/controls/MePanel.h"
#include "app/foundation/controls/ProgramBitmaps.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The caption without its accelerator marks, and the accelerator's character (0 for none).
String StripAccelerator(const String& caption, char* accelerator) {
  String text;
  if (accelerator != nullptr) *accelerator = 0;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // A "&" at the very end has nothing to mark and stays in the text. The first marked character
    // wins: "A&&B &C&D" gives "A&B CD" and the accelerator C. Reading byte by byte is enough for
    // CP949, whose trail bytes never have the value of "&".
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && accelerator != nullptr && *accelerator == 0) *accelerator = caption[i];
    }
    text += caption[i];
  }
  return text;
}

}  // namespace

TMeLabel::TMeLabel(QWidget* parent) : QWidget(parent), lab_config_(*this) { resize(200, 25); }

TMeLabel::~TMeLabel() = default;

void TMeLabel::SetCaption(const String& value) {
  // An unchanged caption keeps its existing shortcut object instead of deleting and rebuilding it.
  if (caption_ == value) return;
  caption_ = value;
  UpdateShortcut();
  AdjustBounds();
  update();
}

void TMeLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  update();
}

void TMeLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  update();
}

void TMeLabel::SetMargin(Integer value) {
  margin_ = value;
  update();
}

void TMeLabel::SetShadowed(bool value) {
  shadowed_ = value;
  update();
}

void TMeLabel::SetTransparent(bool value) {
  transparent_ = value;
  update();
}

void TMeLabel::SetColor(TColor value) {
  color_ = value;
  update();
}

// Font() hands out a reference, so the label cannot notice a change by itself; without this call
// an auto-sized label keeps its old bounds.
void TMeLabel::FontChanged() {
  AdjustBounds();
  update();
}

void TMeLabel::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustBounds();
}

String TMeLabel::GetLabelText() const { return StripAccelerator(caption_, nullptr); }

void TMeLabel::AdjustBounds() {
  if (!auto_size_) return;
  const QFontMetrics metrics(font_.ToQFont());
  resize(metrics.horizontalAdvance(ToQString(GetLabelText())), metrics.height());
}

void TMeLabel::UpdateShortcut() {
  char accelerator = 0;
  StripAccelerator(caption_, &accelerator);
  // The old shortcut goes first, so its letter stops working even when the new caption has none.
  // The pointer is cleared because the return below would otherwise leave it dangling.
  delete shortcut_;
  shortcut_ = nullptr;
  if (accelerator == 0) return;
  shortcut_ = new QShortcut(QKeySequence(QStringLiteral("Alt+") + QChar::fromLatin1(accelerator)), this);
  shortcut_->setContext(Qt::WindowShortcut);
  // The focus control is looked up when the key is pressed, so it may be set after the caption;
  // the QPointer is null once that control is destroyed.
  QObject::connect(shortcut_, &QShortcut::activated, this, [this] {
    if (focus_control_ && focus_control_->isEnabled()) focus_control_->setFocus(Qt::ShortcutFocusReason);
  });
}

void TMeLabel::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  Paint(canvas);
}

void TMeLabel::Paint(TCanvas& canvas) {
  const TLabConfig& config = lab_config_;
  const Integer width = this->width();
  const Integer height = this->height();
  // The height may be negative, hence the absolute value. With a label 25 high, a font height of
  // -12 and a top margin of 4, the block is 16 and m is (25 - 16) / 2 = 4. Margin() counts only
  // for the top and bottom layouts.
  const Integer textBlock = std::abs(font_.Height()) + config.FontTopMargin();
  Integer m = (height - textBlock) / 2;
  if (layout_ == tlTop) m = margin_;
  if (layout_ == tlBottom) m = height - margin_ - textBlock;

  if (!transparent_) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(color_ == clNone ? ParentColor(*this) : color_);
    canvas.FillRect({0, 0, width, height});
  }

  const Integer boxLeft = config.BoxLeft();
  switch (config.BoxStyle()) {
    case lbsImage: {
      const Integer top = m + (textBlock - 11) / 2;
      canvas.StretchDraw({boxLeft, top, boxLeft + 13, top + 13}, ProgramBitmap("BULLET"));
      break;
    }
    case lbsImg2nd:
    case lbsImg2ndLine: {
      const Integer top = m + (textBlock - 14) / 2;
      canvas.StretchDraw({boxLeft, top, boxLeft + 16, top + 16}, ProgramBitmap("BULLET2ND"));
      break;
    }
    case lbsRect:
    case lbsCircle: {
      const Integer size = config.BoxSize();
      // Centres the box on the text block, one pixel lower: with size 13, block 16 and m 4, top is
      // 4 - (-5 / 2) = 6, as the division truncates towards zero.
      const Integer top = m - (size - textBlock - 2) / 2;
      const bool circle = config.BoxStyle() == lbsCircle;
      // The full shape in the border colour, then the same shape one pixel smaller on each side in
      // the box colour, leaves a rim one pixel wide.
      for (const auto& [inset, color] : {std::pair{0, config.BoxBorder()}, std::pair{1, config.BoxColor()}}) {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(color);
        canvas.Pen().SetStyle(psClear);
        const TRect box{boxLeft + inset, top + inset, boxLeft + size - inset, top + size - inset};
        if (circle) {
          canvas.Ellipse(box);
        } else {
          canvas.FillRect(box);
        }
      }
      canvas.Pen().SetStyle(psSolid);
      break;
    }
  }

  const String text = GetLabelText();
  canvas.Font().Assign(font_);
  canvas.Brush().SetStyle(bsClear);
  if (shadowed_) {
    QPainter& painter = canvas.Painter();
    painter.setFont(font_.ToQFont());
    painter.setPen(ColorToQColor(config.FontShadow()));
    int flags = Qt::TextSingleLine;
    flags |= alignment_ == taRightJustify ? Qt::AlignRight
             : alignment_ == taCenter     ? Qt::AlignHCenter
                                          : Qt::AlignLeft;
    flags |= layout_ == tlTop ? Qt::AlignTop : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    painter.drawText(QRect(0, 0, width, height), flags, ToQString(text));
  }
  canvas.TextOut(config.CapLeft() - 1, m + config.FontTopMargin() - 1, text);

  // The width is measured in the font assigned to the canvas above. With CapLeft 20, text 60 wide
  // and no gap, the lines start at 84; in a label 200 wide they are 112 long. A caption that
  // leaves no room gets no lines.
  const Integer x0 = config.CapLeft() + canvas.TextWidth(text) + 4 + config.LineGap();
  const Integer lineWidth = width - x0 - 4;
  if (lineWidth <= 0) return;
  const Integer y0 = m - (4 - textBlock) / 2;
  const auto line = [&canvas](Integer x, Integer y, Integer length, TColor color) {
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetColor(color);
    canvas.MoveTo(x, y);
    canvas.LineTo(x + length, y);
  };
  switch (config.BoxStyle()) {
    case lbsImage:
    case lbsImg2ndLine:
      // Each dark line lies one pixel below and to the right of a light one, which gives the
      // engraved look.
      for (const Integer dy : {-3, 1, 5}) line(x0, y0 + dy, lineWidth, kLineLight);
      for (const Integer dy : {-2, 2, 6}) line(x0 + 1, y0 + dy, lineWidth, kLineDark);
      break;
    case lbsRect:
    case lbsCircle:
      for (const Integer dy : {0, 3}) line(x0, y0 + dy, lineWidth, config.LineColor());
      for (const Integer dy : {1, 4}) line(x0 + 1, y0 + dy, lineWidth, config.LineShadow());
      break;
    case lbsImg2nd: break;
  }
}

}  // namespace halvoy
