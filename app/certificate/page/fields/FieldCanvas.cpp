#include "app/certificate/page/fields/FieldCanvas.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The face the blanks of a text print in when the page's font cannot have them read back: it
// comes with the page's font (fonts-nanum), and its blank is its own glyph.
constexpr char16_t kBlankFamily[] = u"NanumBarunGothic";

// Qt's PDF output names each glyph in the text layer by the lowest code point that the font
// gives that glyph. NanumGothic (which stands in for 굴림) gives U+0000..U+001F its blank's glyph,
// and Qt gives a tab the blank of a font that has no tab glyph: such a blank reads back as a
// control character, which readers drop, and a field's words run together.
bool BlankReadsBack(const QFont& font) {
  static QHash<QString, bool> known;
  const QString key = font.family() + (font.bold() ? QStringLiteral("/b") : QStringLiteral("/r"));
  if (const auto found = known.constFind(key); found != known.cend()) return *found;
  const QRawFont raw = QRawFont::fromFont(font);
  bool readsBack = true;
  if (raw.isValid()) {
    QString probe(QChar(u' '));
    for (char16_t c = 1; c < 0x20; ++c) probe += QChar(c);
    const QList<quint32> glyphs = raw.glyphIndexesForString(probe);
    readsBack = glyphs.size() == probe.size() &&
                std::find(glyphs.cbegin() + 1, glyphs.cend(), glyphs.front()) == glyphs.cend();
  }
  known.insert(key, readsBack);
  return readsBack;
}

// The page's font in the face whose blank reads back, or nothing when that face's does not either.
std::optional<QFont> BlankFont(const QFont& font) {
  QFont blanks(font);
  blanks.setFamilies({QString::fromUtf16(kBlankFamily)});
  if (!BlankReadsBack(blanks)) return std::nullopt;
  return blanks;
}

}  // namespace

void TFieldCanvas::SetFont(const String& name, Integer size) {
  canvas_.Font().SetName(name);
  canvas_.Font().SetSize(size);
}

void TFieldCanvas::SetBrushColor(TColor color) {
  canvas_.Brush().SetColor(color);
  canvas_.Brush().SetStyle(bsSolid);
}

void TFieldCanvas::MoveTo(Integer x, Integer y) { canvas_.MoveTo(x, y); }

void TFieldCanvas::LineTo(Integer x, Integer y) { canvas_.LineTo(x, y); }

void TFieldCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  canvas_.Rectangle(x1, y1, x2, y2);
}

void TFieldCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  canvas_.Ellipse(x1, y1, x2, y2);
}

// A field's text is one run, laid out in the page's font as the canvas lays it out, and its
// letters are drawn where that puts them. Only its blanks, which show nothing, are drawn apart,
// each at its place in a face whose blank reads back from a PDF as U+0020.
void TFieldCanvas::TextOut(Integer x, Integer y, const String& text) {
  if (text.find(' ') == String::npos) return canvas_.TextOut(x, y, text);
  QPainter& painter = canvas_.Painter();
  // Measuring gives the painter the canvas font.
  const TSize extent = canvas_.TextExtent(text);
  const QFont font = painter.font();
  std::optional<QFont> blanks;
  if (!BlankReadsBack(font)) blanks = BlankFont(font);
  if (!blanks) return canvas_.TextOut(x, y, text);

  if (canvas_.Brush().Style() != bsClear) canvas_.FillRect({x, y, x + extent.cx, y + extent.cy});
  canvas_.SetPenPos({x + extent.cx, y});
  painter.setPen(QPen(ColorToQColor(canvas_.Font().Color(), canvas_.SystemColors())));

  const QString qtext = ToQString(text);
  QTextLayout layout(qtext, font, painter.device());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setPosition({0, 0});
  layout.endLayout();
  // The baseline where the canvas puts it: the font's ascent below the cell's top.
  const qreal baseline = y + painter.fontMetrics().ascent();
  const QPointF origin(x, baseline - line.ascent());
  for (QGlyphRun run : line.glyphRuns()) {
    const QList<quint32> blank = run.rawFont().glyphIndexesForString(QStringLiteral(" "));
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QList<quint32> shown;
    QList<QPointF> at;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      if (!blank.isEmpty() && glyphs[i] == blank.front()) continue;
      shown.append(glyphs[i]);
      at.append(positions[i]);
    }
    if (shown.isEmpty()) continue;
    run.setGlyphIndexes(shown);
    run.setPositions(at);
    painter.drawGlyphRun(origin, run);
  }
  painter.setFont(*blanks);
  for (qsizetype i = 0; i < qtext.size(); ++i) {
    if (qtext[i] == u' ')
      painter.drawText(QPointF(x + line.cursorToX(static_cast<int>(i)), baseline), QStringLiteral(" "));
  }
  painter.setFont(font);
}

Integer TFieldCanvas::TextHeight(const String& text) { return canvas_.TextHeight(text); }

Integer TruncToInteger(double value) noexcept {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<Integer>::min();
  constexpr double high = std::numeric_limits<Integer>::max();
  return static_cast<Integer>(std::trunc(std::clamp(value, low, high)));
}

// In double, so a damaged template's coordinate cannot overflow.
Integer TPrintPlacement::X(Integer v) const noexcept {
  return TruncToInteger(std::trunc(v * PrintScaleX + 0.5) + PrintOffsetX);
}

Integer TPrintPlacement::Y(Integer v) const noexcept {
  return TruncToInteger(std::trunc(v * PrintScaleY + 0.5) + PrintOffsetY);
}

}  // namespace halvoy
