/*
 * Breaks a label's text into lines and puts them on a band, on paper, through an export filter or
 * on screen. Setters, Paint and PrintAt all go through LayOutLines, which rebuilds the lines from
 * the print text and may resize the label, so bounds are read again after it. The print text is
 * the caption unless a subclass or the OnPrint handler puts in another. PrintAt keeps the index of
 * the next line between calls, which lets a stretching label go on where the last call stopped.
 */
#include "reports/controls/RpLabel.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/MathUtils.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/bands/RpFrame.h"
#include "reports/controls/RpShape.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpCustomLabel, TRpPrintable)
HALVOY_CLASS_IMPL(TRpLabel, TRpCustomLabel)

namespace {

bool IsWordBreak(char c) noexcept { return c == '\r' || c == ' ' || c == '-'; }

// Lays out one paragraph (no carriage return left in it).
class TParagraph {
 public:
  // Keeps references to the measure and the list, so both must outlive the paragraph.
  TParagraph(Integer width, bool wordWrap, const std::function<Integer(const String&)>& measure,
             TStrings& lines)
      : width_(width), word_wrap_(wordWrap), measure_(measure), lines_(lines) {}

  // False when the paragraph is cut short: nothing more of it is added.
  bool AddWord(String word) {
    // The word still carries its closing blank or "-", so that character must fit the width as
    // well.
    if (measure_(line_ + word) <= width_) {
      line_ += word;
      return true;
    }
    if (line_.empty()) {
      // The word alone is too wide: what fits of it, whole characters only, the rest dropped.
      std::size_t i = 0;
      // Ends with an empty line when not even the first character fits; the word is cleared either
      // way, so the layout goes on.
      while (i < word.size()) {
        const std::size_t bytes = CharBytes(word, i);
        if (measure_(line_ + word.substr(i, bytes)) >= width_) break;
        line_ += word.substr(i, bytes);
        i += bytes;
      }
      word.clear();
    }
    lines_.Add(line_);
    line_.clear();
    added_ = true;
    // The word goes to a new line but is wider than a whole one: characters come off its end until
    // it fits, and it takes a line of its own.
    if (!word.empty() && measure_(word) > width_) {
      while (!word.empty() && measure_(word) > width_) word.resize(LastCharStart(word));
      lines_.Add(word);
      word.clear();
    }
    // The line already added is the last one; the caller returns on false without calling Finish.
    if (!word_wrap_) return false;
    line_ = word;
    return true;
  }

  // The current line ends the paragraph; an empty one only when it is all the paragraph gave
  // (an empty paragraph), not after a cut word, which would leave a blank line under it.
  void Finish() {
    if (!line_.empty() || !added_) lines_.Add(line_);
  }

 private:
  // Walks from the front, because the second byte of a double-byte character can look like a
  // character of its own when read backwards.
  static std::size_t LastCharStart(const String& s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); i += CharBytes(s, i)) start = i;
    return start;
  }

  Integer width_;
  bool word_wrap_;
  const std::function<Integer(const String&)>& measure_;
  TStrings& lines_;
  String line_;
  bool added_ = false;
};

void LayOutParagraph(const String& text, Integer width, bool autoSize, bool wordWrap,
                     const std::function<Integer(const String&)>& measure, TStrings& lines) {
  // The text stays whole here; LayOutLines widens the label to it afterwards.
  if (autoSize) {
    lines.Add(text);
    return;
  }
  TParagraph paragraph(width, wordWrap, measure, lines);
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t bytes = CharBytes(text, i);
    // Only single bytes are compared, so half of a double-byte character is never taken for a
    // break.
    const bool ends = bytes == 1 && IsWordBreak(text[i]);
    i += bytes;
    // A break at the very end is left to the last word below. "a b-c" gives "a ", "b-" and then
    // "c".
    if (ends && i < text.size()) {
      if (!paragraph.AddWord(text.substr(start, i - start))) return;
      start = i;
    }
  }
  // Start reaches the end only for an empty text, which goes straight to Finish and gives one
  // empty line.
  if (start < text.size() && !paragraph.AddWord(text.substr(start))) return;
  paragraph.Finish();
}

Integer ScaledByZoom(Integer value, Integer zoom) {
  return static_cast<Integer>(Round(static_cast<Extended>(value) * zoom / 100));
}

// Set while the label resizes itself, so that the resize lays nothing out again.
struct TFormatting {
  explicit TFormatting(bool& flag) : flag(flag) { flag = true; }
  // Sets false rather than the earlier value, so two of these must not nest on one flag;
  // LayOutLines makes one only while the flag is clear.
  ~TFormatting() { flag = false; }
  TFormatting(const TFormatting&) = delete;
  TFormatting& operator=(const TFormatting&) = delete;
  bool& flag;
};

// A text on a screen canvas in the font, for a label without a report.
TSize ScreenExtent(const TFont& font, const String& text) {
  // One pixel is enough, as the canvas only measures and nothing is drawn on it.
  QImage image(1, 1, QImage::Format_RGB32);
  TCanvas canvas(image);
  canvas.Font().Assign(font);
  return canvas.TextExtent(text);
}

// Keeps the control's print text and restores it when the print ends.
struct TRestoreText {
  String& target;
  String saved;
  bool active = false;
  // Runs on every way out of PrintAt, an exception included.
  ~TRestoreText() {
    if (active) target = saved;
  }
};

}  // namespace

void RpLayOutText(const String& text, Integer width, bool autoSize, bool wordWrap,
                  const std::function<Integer(const String&)>& measure, TStrings& lines) {
  String plain;
  plain.reserve(text.size());
  for (char c : text)
    if (c != '\n') plain += c;
  // Lines are appended, so the caller clears the list first. "a\r\nb\r" has become "a\rb\r" here
  // and gives "a", "b" and an empty line; a line feed without a carriage return joins its
  // neighbours.
  std::size_t start = 0;
  for (std::size_t i = 0; i < plain.size(); i += CharBytes(plain, i)) {
    if (plain[i] != '\r') continue;
    LayOutParagraph(plain.substr(start, i - start), width, autoSize, wordWrap, measure, lines);
    start = i + 1;
  }
  LayOutParagraph(plain.substr(start), width, autoSize, wordWrap, measure, lines);
}

TRpCustomLabel::TRpCustomLabel(TComponent* owner)
    : TRpPrintable(owner), formatted_lines_(MakeOwned<TStringList>()) {
  SetTransparent(false);
}

TRpCustomLabel::~TRpCustomLabel() = default;

void TRpCustomLabel::SetAutoStretch(bool value) {
  auto_stretch_ = value;
  Invalidate();
}

void TRpCustomLabel::SetWordWrap(bool value) {
  // Only asks for a repaint; the lines change when Paint or PrintAt lays them out again.
  word_wrap_ = value;
  Invalidate();
}

void TRpCustomLabel::SetFont(const TFont& value) {
  font_.Assign(value);
  parent_font_ = false;
  formatted_ = false;
  LayOutLines();
}

bool TRpCustomLabel::TakeParentFont() {
  const TFont* font = Band() != nullptr ? Band()->BandFont() : nullptr;
  // Leaves the font alone when the label has its own, or when there is no band or the band gives
  // no font.
  if (!parent_font_ || font == nullptr) return false;
  font_.Assign(*font);
  formatted_ = false;
  return true;
}

void TRpCustomLabel::SetParentFont(bool value) {
  parent_font_ = value;
  if (TakeParentFont()) {
    LayOutLines();
    Invalidate();
  }
}

// Passes the flag its own value, so a label with a font of its own stays as it is.
void TRpCustomLabel::ParentFontChanged() { SetParentFont(parent_font_); }

void TRpCustomLabel::SetBiDiMode(TBiDiMode value) {
  bidi_mode_ = value;
  parent_bidi_mode_ = false;
  Invalidate();
}

void TRpCustomLabel::SetParentBiDiMode(bool value) {
  parent_bidi_mode_ = value;
  if (value) bidi_mode_ = bdLeftToRight;
  Invalidate();
}

TAlignment TRpCustomLabel::GrowingAlignment() const {
  return bidi_mode_ == bdRightToLeft ? MirroredAlignment(Alignment()) : Alignment();
}

void TRpCustomLabel::SetCaption(const String& value) {
  caption_ = value;
  print_text_ = value;
  formatted_ = false;
  LayOutLines();
  Invalidate();
}

void TRpCustomLabel::SetName(const String& newName) {
  // Asked before the base changes the name, since afterwards the caption could no longer be
  // compared with the old one.
  const bool follows = caption_.empty() || caption_ == Name();
  // Named first: a name refused leaves the caption as it was.
  TRpPrintable::SetName(newName);
  if (follows) SetCaption(newName);
}

void TRpCustomLabel::SetAlignment(TAlignment value) { TRpPrintable::SetAlignment(value); }

void TRpCustomLabel::ParentChanged() {
  // The result does not matter here: a new parent can change the measures even when the font
  // stays.
  TakeParentFont();
  LayOutLines();
}

void TRpCustomLabel::LoadStoredFontSize(Integer value) {
  if (ComponentState().Contains(csLoading) && value > 0) {
    font_.SetSize(value);
    // A stored size makes the font the label's own; otherwise the band's font would replace it at
    // the next change of parent.
    parent_font_ = false;
    formatted_ = false;
    LayOutLines();
  }
}

Integer TRpCustomLabel::StoreFontSize() const { return font_.Size(); }

Integer TRpCustomLabel::MeasuredWidth(const String& text) const {
  if (IRpReport* report = Report(); report != nullptr)
    return ScaledByZoom(report->TextWidthOf(font_, text), Size().Zoom());
  return ScreenExtent(font_, text).cx;
}

Integer TRpCustomLabel::LineHeight() const {
  // One pixel is added after the zoom: 16 at 150 gives 24 + 1 = 25.
  if (IRpReport* report = Report(); report != nullptr)
    return report->TextHeightOf(font_, "W") * Size().Zoom() / 100 + 1;
  return ScreenExtent(font_, "W").cy + 1;
}

void TRpCustomLabel::LayOut(const String& text) {
  RpLayOutText(
      text, BoundsRect().Width(), auto_size_, word_wrap_,
      [this](const String& s) { return MeasuredWidth(s); }, *formatted_lines_);
}

void TRpCustomLabel::LayOutLines() {
  // Without a band or a report the old lines and bounds stay, and only the formatted flag is set.
  if (Band() != nullptr || Report() != nullptr) {
    formatted_lines_->Clear();
    LayOut(print_text_);
    IRpReport* report = Report();
    const TRect bounds = BoundsRect();
    // Makes room for at least one line. A call that SetBounds leads back here rebuilds the lines
    // but, with the flag set, resizes nothing. The guard ends with this block, so the next one can
    // still run.
    if (report != nullptr && !formatting_) {
      const TFormatting formatting(formatting_);
      const Integer lineHeight = LineHeight();
      if (bounds.Height() < lineHeight) SetBounds(bounds.Left, bounds.Top, bounds.Width(), lineHeight);
    }
    if (auto_size_ && !formatting_ && report != nullptr) {
      Integer width = 0;
      for (Integer i = 0; i < formatted_lines_->Count(); ++i)
        width = std::max(width, MeasuredWidth(formatted_lines_->Strings(i)));
      if (Frame().DrawLeft()) width += Frame().Width();
      if (Frame().DrawRight()) width += Frame().Width();
      const TFormatting formatting(formatting_);
      // Read again, because the step above may have raised the height.
      const TRect now = BoundsRect();
      Integer left = now.Left;
      const TAlignment kept = GrowingAlignment();
      // Keeps the right edge or the centre in place. A label at 100, 50 wide, growing to 80 moves
      // to 70 when right aligned (edge still 150) and to 85 when centred (centre still 125).
      if (kept == taRightJustify) left = now.Left + now.Width() - width;
      if (kept == taCenter) left = now.Left + (now.Width() - width) / 2;
      Integer height = now.Height();
      const Integer lineHeight = LineHeight();
      const bool designing = ComponentState().Contains(csDesigning);
      // Only the width follows the text; the height is raised to one line and not to the number of
      // lines.
      if ((designing && formatted_lines_->Count() == 0) || height < lineHeight) height = lineHeight;
      SetBounds(left, now.Top, width, height);
    }
  }
  formatted_ = true;
}

void TRpCustomLabel::BeginPrinting() {
  TRpPrintable::BeginPrinting();
  // Makes the caption the print text again and lays it out now that the base has begun printing.
  SetCaption(caption_);
}

void TRpCustomLabel::PrintAt(Extended xOffset, Extended yOffset) {
  if (!IsPrintable()) return;
  if (Printer() == nullptr) BeginPrinting();
  IRpReport* report = Report();
  IRpPrintSurface* printer = Printer();
  if (report == nullptr || printer == nullptr) return;
  TCanvas* canvas = printer->Canvas();
  const bool drawing = report->DrawingOnCanvas() && canvas != nullptr;
  const bool exporting = report->Exporting() && report->ExportFilter() != nullptr;
  // Gives the line height in tenths of a millimetre, the unit of the stored sizes. Without a
  // canvas the screen height is converted: 24 pixels at 96 an inch are 24 * 254 / 96 = 63.5.
  const auto measureLine = [&]() -> Extended {
    if (canvas == nullptr) return static_cast<Extended>(LineHeight()) * 254 / RpScreenPixelsPerInch;
    canvas->Font().Assign(font_);
    return canvas->TextHeight("W") / printer->YFactor();
  };
  Extended lineHeight = measureLine();
  using I = TRpPrintableSize;
  Extended left = Size().Stored(I::LeftIndex) + xOffset;
  Extended top = Size().Stored(I::TopIndex) + yOffset;
  // Taken before LayOutLines, which may change it; the difference later moves the left edge.
  const Extended widthPassed = Size().Stored(I::WidthIndex);
  const Extended height = Size().Stored(I::HeightIndex);

  TRestoreText restore{print_text_, print_text_};
  if (OnPrint) {
    // The handler works on a copy; only a text that differs replaces the print text, and only
    // until this call ends.
    String value = print_text_;
    OnPrint(this, value);
    // Measured again, as the handler may have changed the font.
    lineHeight = measureLine();
    if (value != print_text_) {
      restore.active = true;
      print_text_ = value;
    }
  }
  LayOutLines();
  const Extended width = Size().Stored(I::WidthIndex);
  // A label that widened kept its alignment by moving: its background and frame go with its text.
  const TAlignment kept = GrowingAlignment();
  // The left edge was read before the label grew. From 300 to 360 wide it goes 60 to the left when
  // right aligned, 30 when centred.
  if (auto_size_ && kept == taRightJustify) left -= width - widthPassed;
  if (auto_size_ && kept == taCenter) left -= (width - widthPassed) / 2;

  if (exporting && !Transparent() && Color() != clWhite) {
    // A solid shape of the label's colour without a pen.
    TRpFrameShape background;
    background.Bounds = {printer->XPos(left), printer->YPos(top), printer->XPos(left + width),
                         printer->YPos(top + height)};
    background.PenColor = Color();
    background.PenWidth = 0;
    RpExportFrameShape(*report->ExportFilter(), background);
  }
  if (drawing && !Transparent()) {
    canvas->Brush().SetStyle(bsSolid);
    canvas->Brush().SetColor(Color());
    canvas->Pen().SetWidth(0);
    canvas->FillRect(
        {printer->XPos(left), printer->YPos(top), printer->XPos(left + width), printer->YPos(top + height)});
  }
  Extended frameWidth = 0;
  if (Frame().AnySide()) {
    // From points to whole tenths of a millimetre: 2 / 72 * 254 = 7.06 becomes 7. The text starts
    // inside the sides that are drawn.
    frameWidth = static_cast<Extended>(Round(Frame().Width() / 72.0L * 254));
    if (Frame().DrawTop()) top += frameWidth;
    if (Frame().DrawLeft()) left += frameWidth;
  }
  const Extended start = left;

  // Zero only after a finished print; otherwise the index goes on from the last call. The lines
  // were rebuilt above, so it points to the right one only while text, font and width give the
  // same lines.
  if (PrintComplete()) next_line_ = 0;
  Extended y = top;
  // One tenth of slack, so that a line as tall as the label is not refused for a rounding
  // difference.
  Extended limit = top + height + 1;
  Extended expanded = 0;
  bool hasExpanded = false;
  IRpBand* band = Band();
  const bool rightToLeft = bidi_mode_ == bdRightToLeft;
  // The filter hears the reading order only through the alignment: mirrored, as read right to left.
  const TAlignment exported = GrowingAlignment();
  while (next_line_ < formatted_lines_->Count()) {
    if (y + lineHeight > limit) {
      // Without stretching, the lines that do not fit are left out. With it, the band is asked for
      // room one line at a time, and a refusal leaves the rest for the next call.
      if (!auto_stretch_ || band == nullptr || !band->CanExpand(lineHeight)) break;
      const Extended oldLimit = limit;
      band->Expand(expanded, hasExpanded, lineHeight);
      limit = top + height + 1 + expanded;
      // Fills only the strip just gained, since a fill of the whole label would cover the lines
      // already drawn.
      if (drawing && !Transparent()) {
        canvas->Brush().SetStyle(bsSolid);
        canvas->Brush().SetColor(Color());
        canvas->FillRect({printer->XPos(left), printer->YPos(oldLimit), printer->XPos(left + width),
                          printer->YPos(limit)});
      }
    }
    const String line = formatted_lines_->Strings(next_line_);
    // An empty line draws nothing but still takes its height and still goes to the filter.
    if (drawing && !line.empty()) {
      canvas->Font().Assign(font_);
      canvas->Brush().SetStyle(bsClear);
      Integer x = printer->XPos(start);
      // Uses the alignment as set, because the canvas is told the reading order itself; the filter
      // below gets the mirrored one.
      if (Alignment() == taRightJustify) x = printer->XPos(start + width) - canvas->TextWidth(line);
      if (Alignment() == taCenter) x = printer->XPos(start + width / 2) - canvas->TextWidth(line) / 2;
      canvas->TextOut(x, printer->YPos(y), line, rightToLeft);
    }
    if (exporting) {
      TRpExportFilter& filter = *report->ExportFilter();
      // A filter that takes records gets positions in tenths of a millimetre, any other gets
      // printer positions.
      if (filter.TakesRecords()) {
        TExportInfoRec record;
        record.X = start;
        record.Y = y;
        record.Font = &font_;
        record.Color = font_.Color();
        record.Alignment = static_cast<Byte>(exported);
        record.Text = line;
        record.XLColumn = XLColumn();
        record.ExportAs = static_cast<Byte>(export_as_);
        record.ComponentName = Name();
        filter.ExportTextRecord(record);
      } else {
        filter.ExportText(font_, font_.Color(), line, exported, printer->XPos(start), printer->YPos(y));
      }
    }
    SetPrintedSome(true);
    y += lineHeight;
    ++next_line_;
  }
  // With 5 lines of which 3 are out, a stretching label stays incomplete and goes on at index 3.
  // Without stretching it counts as complete, and the next print starts at the first line.
  SetPrintComplete(!(next_line_ < formatted_lines_->Count() && auto_stretch_));
  // A clip still set on the painter would cut the frame, which may reach below the label's own
  // height.
  if (canvas != nullptr) canvas->Painter().setClipping(false);
  if ((report->DrawingOnCanvas() || report->Exporting()) && Frame().AnySide() && canvas != nullptr) {
    const TRect rect{printer->XPos(left - frameWidth), printer->YPos(top - frameWidth),
                     printer->XPos(left + width), printer->YPos(top + height + expanded)};
    Frame().PaintFrame(*canvas, rect, printer->YFactor(), printer->XFactor());
  }
}

void TRpCustomLabel::Paint(TCanvas& canvas) {
  canvas.Font().Assign(font_);
  canvas.Font().SetSize(
      static_cast<Integer>(Round(static_cast<Extended>(font_.Size()) * Size().Zoom() / 100)));
  // Taken from the zoomed font on this canvas, so that the lines are spaced as they are drawn
  // here.
  const Integer lineHeight = canvas.TextHeight("W");
  // Must come before the bounds are read, as it may widen or raise the label.
  LayOutLines();
  const Integer width = BoundsRect().Width();
  const Integer height = BoundsRect().Height();
  if (!Transparent()) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect({0, 0, width, height});
  }
  Integer left = 0;
  Integer top = 0;
  // The frame's points in screen pixels at the zoom: 3 points at 200 and 96 pixels an inch give
  // 200 * 3 / 72 * 96 / 100 = 8.
  const auto inset = static_cast<Integer>(
      Round(static_cast<Extended>(Size().Zoom()) * Frame().Width() / 72 * RpScreenPixelsPerInch / 100));
  if (Frame().DrawTop()) top += inset;
  if (Frame().DrawLeft()) left += inset;
  canvas.Brush().SetStyle(bsClear);
  for (Integer i = 0; i < formatted_lines_->Count(); ++i) {
    const String line = formatted_lines_->Strings(i);
    if (line.empty()) continue;
    Integer x = left;
    if (Alignment() == taRightJustify) x = left + width - canvas.TextWidth(line);
    if (Alignment() == taCenter) x = left + width / 2 - canvas.TextWidth(line) / 2;
    canvas.TextOut(x, top + lineHeight * i, line);
  }
  // The corner marks and the frame over the text, without the base's white fill.
  const bool transparent = Transparent();
  SetTransparent(true);
  TRpPrintable::Paint(canvas);
  // Left at true, the next Paint would skip the colour fill above.
  SetTransparent(transparent);
}

}  // namespace halvoy
