/*
 * Keeps a printable control's pixel bounds in step with its stored measures in tenths of a
 * millimetre, and draws its frame on screen or printer. The measures lead: a bounds change from
 * outside is converted and stored in size_, whose push then comes back through SetBounds with
 * ParentUpdating set and writes bounds_. Joining a report or band takes over its units and zoom
 * first and pushes the place afterwards. On paper, PrintAt needs the printer that BeginPrinting
 * fetches and EndPrinting drops.
 */
#include "reports/bands/RpPrintable.h"

#include "platform/ui/Canvas.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpPrintable, TComponent)
HALVOY_CLASS_IMPL(TRpPrintableEditor, TObject)

TRpPrintable::TRpPrintable(TComponent* owner)
    : TComponent(owner), frame_(Create<TRpFrame>(this)), size_(Create<TRpPrintableSize>(this)) {}

TRpPrintable::~TRpPrintable() = default;

void TRpPrintable::SetAlignToBand(bool value) {
  align_to_band_ = value;
  ApplyBandAlignment();
}

namespace {

// Watches the component behind a parent, when it is one, instead of the one watched before.
void Watch(TComponent& self, TComponent*& watched, TComponent* component) {
  // Returning early for the same component keeps its free notification from being dropped and
  // asked for again. A parent that is no TComponent arrives here as null, so nothing watches it
  // and it must outlive the control's use of it.
  if (watched == component) return;
  if (watched != nullptr) self.RemoveFreeNotification(watched);
  watched = component;
  if (component != nullptr && component != &self) self.FreeNotification(component);
}

}  // namespace

void TRpPrintable::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr) return;
  if (component == band_component_) {
    band_ = nullptr;
    band_component_ = nullptr;
  }
  if (component == report_component_) {
    report_ = nullptr;
    report_component_ = nullptr;
    size_->SetReport(nullptr);
  }
}

// Needs a report that is not null. SetZoom changes only the conversion factor and pushes nothing,
// so both callers follow with SetPlaceAgain to bring the pixel bounds to the new zoom.
void TRpPrintable::TakeReport(IRpReport* report) {
  size_->SetUnits(report->Units());
  report_ = report;
  Watch(*this, report_component_, dynamic_cast<TComponent*>(report));
  size_->SetReport(report);
  size_->SetZoom(report->Zoom());
}

void TRpPrintable::SetPlaceAgain() {
  // The stored place pushed again: read back in pixels it would carry the report's zoom a
  // second time and move the control on every new parent.
  using I = TRpPrintableSize;
  size_->SetStored(I::TopIndex, size_->Stored(I::TopIndex));
  size_->SetStored(I::LeftIndex, size_->Stored(I::LeftIndex));
}

void TRpPrintable::SetParentReport(IRpReport* report) {
  band_ = nullptr;
  Watch(*this, band_component_, nullptr);
  if (report != nullptr) {
    TakeReport(report);
    SetPlaceAgain();
  }
  ParentChanged();
}

void TRpPrintable::SetParentBand(IRpBand* band) {
  // band_ is set before the place is pushed, because that push runs SetBounds, which aligns the
  // control against band_.
  band_ = band;
  Watch(*this, band_component_, dynamic_cast<TComponent*>(band));
  if (band != nullptr) {
    TRpBandSize* bandSize = band->BandSize();
    // The band's units last only when it has no report; otherwise TakeReport overwrites them with
    // the report's.
    size_->SetUnits(bandSize != nullptr ? bandSize->Units() : TRpUnit::Native);
    if (band->BandReport() != nullptr) TakeReport(band->BandReport());
    SetPlaceAgain();
  }
  ParentChanged();
}

bool TRpPrintable::IsPrintable() const { return enabled_ || !visible_; }

TClass TRpPrintable::EditorClass() const { return TRpPrintableEditor::StaticClass(); }

TOwned<TRpPrintableEditor> CreatePrintableEditor(TRpPrintable& control) {
  const auto* meta = dynamic_cast<const TRpPrintableEditorMeta*>(control.EditorClass());
  return TOwned<TRpPrintableEditor>(meta != nullptr ? meta->CreateEditor(&control) : nullptr);
}

void TRpPrintable::ApplyBandAlignment() {
  if (!align_to_band_ || band_ == nullptr) return;
  // A control 100 pixels wide in a band of 300 leaves room 200: left becomes 200 right-justified
  // and 100 centred. For a control wider than the band the room is negative, and centring lets it
  // stick out on both sides.
  const Integer room = band_->BandWidth() - bounds_.Width();
  Integer left = 0;
  if (alignment_ == taRightJustify) left = room;
  if (alignment_ == taCenter) left = room / 2;
  // SetStored comes back through SetBounds, and this flag keeps that call from aligning again. It
  // is cleared on failure too, or later bounds changes would no longer align.
  aligning_ = true;
  try {
    // Through the measures, also while they are setting the bounds: they are what prints.
    if (size_->PixelsOf(size_->Stored(TRpPrintableSize::LeftIndex), true) != left)
      size_->SetStored(TRpPrintableSize::LeftIndex, size_->UnitToStored(TRpUnit::Pixels, true, left));
    else
      bounds_ = {left, bounds_.Top, left + bounds_.Width(), bounds_.Bottom};
  } catch (...) {
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

void TRpPrintable::BeginPrinting() {
  printing_ = true;
  printer_ = report_ != nullptr ? report_->Printer() : nullptr;
}

void TRpPrintable::PrintAt(Extended xOffset, Extended yOffset) {
  if (report_ == nullptr || !report_->DrawingOnCanvas() || !frame_->AnySide()) return;
  if (printer_ == nullptr || printer_->Canvas() == nullptr) return;
  using I = TRpPrintableSize;
  const Extended left = size_->Stored(I::LeftIndex) + xOffset;
  const Extended top = size_->Stored(I::TopIndex) + yOffset;
  // Both edges are converted from tenths rather than adding a converted width, so a control ending
  // at 150 and a neighbour starting there meet on the same device pixel.
  const TRect rect{printer_->XPos(left), printer_->YPos(top),
                   printer_->XPos(left + size_->Stored(I::WidthIndex)),
                   printer_->YPos(top + size_->Stored(I::HeightIndex))};
  frame_->PaintFrame(*printer_->Canvas(), rect, printer_->YFactor(), printer_->XFactor());
}

void TRpPrintable::ParentResized(TObject*, Integer code) {
  if (code == RpNotifyBandResized) ApplyBandAlignment();
}

void TRpPrintable::SetAlignment(TAlignment value) {
  alignment_ = value;
  if (align_to_band_) ApplyBandAlignment();
  Invalidate();
}

void TRpPrintable::EndPrinting() {
  printing_ = false;
  // The printer is the run's and goes with it.
  printer_ = nullptr;
}

void TRpPrintable::ExpandedHeight(Integer&) const {}

Integer TRpPrintable::PanelZoom() const noexcept { return report_ != nullptr ? report_->Zoom() : 100; }

void TRpPrintable::Paint(TCanvas& canvas) {
  if (printing_) return;
  const Integer width = bounds_.Width();
  const Integer height = bounds_.Height();
  if (!transparent_) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect({0, 0, width, height});
  }
  // Two strokes of three pixels at each corner, pointing along the edges.
  canvas.Pen().SetColor(clBlack);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(psSolid);
  const Integer right = width - 1;
  const Integer bottom = height - 1;
  const TPoint corners[4][3] = {{{0, 0}, {3, 0}, {0, 3}},
                                {{right, 0}, {right - 3, 0}, {right, 3}},
                                {{0, bottom}, {3, bottom}, {0, bottom - 3}},
                                {{right, bottom}, {right - 3, bottom}, {right, bottom - 3}}};
  for (const auto& corner : corners) {
    for (int stroke = 1; stroke <= 2; ++stroke) {
      canvas.MoveTo(corner[0].X, corner[0].Y);
      canvas.LineTo(corner[stroke].X, corner[stroke].Y);
    }
  }
  const Extended factor = PanelZoom() * (static_cast<Extended>(RpScreenPixelsPerInch) / 254) / 100;
  frame_->PaintFrame(canvas, {0, 0, width, height}, factor, factor);
}

TRect TRpPrintable::BoundsRect() const { return bounds_; }

void TRpPrintable::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  if (size_->ParentUpdating()) {
    bounds_ = {left, top, left + width, top + height};
    if (report_ != nullptr) report_->PagePictureStale();
  } else if (ComponentState().Contains(csLoading)) {
    // Zeros are not remembered, so Loaded can take 0 to mean that no value came.
    if (left != 0) remembered_left_ = left;
    if (top != 0) remembered_top_ = top;
    if (width != 0) remembered_width_ = width;
    if (height != 0) remembered_height_ = height;
    bounds_ = {left, top, left + width, top + height};
  } else {
    using I = TRpPrintableSize;
    bool changed = false;
    const std::pair<I::Index, Integer> wanted[] = {
        {I::HeightIndex, height}, {I::WidthIndex, width}, {I::TopIndex, top}, {I::LeftIndex, left}};
    for (const auto& [index, value] : wanted) {
      const bool horizontal = index == I::WidthIndex || index == I::LeftIndex;
      // Comparing in whole pixels spares the stored precision: at zoom 100 a measure of 20 is
      // 7.56, rounded to 8 pixels, and storing that 8 again would turn it into about 21.17.
      if (size_->PixelsOf(size_->Stored(index), horizontal) == value) continue;
      size_->SetStored(index, size_->UnitToStored(TRpUnit::Pixels, horizontal, value));
      changed = true;
    }
    // With nothing to store there is no push to set bounds_, which may still differ: it starts 10
    // by 10, while the default measures of 20 come to 8 pixels.
    if (!changed) bounds_ = {left, top, left + width, top + height};
  }
  if (align_to_band_ && !aligning_) ApplyBandAlignment();
}

void TRpPrintable::Loaded() {
  TComponent::Loaded();
  // The stored measures win; a remembered bound fills in only where the pushed one is 0. With a
  // stored width of 0 and a remembered 80, SetBounds is called with 80.
  size_->PushToControl();
  TRect bounds = bounds_;
  Integer width = bounds.Width();
  Integer height = bounds.Height();
  if (bounds.Left == 0 && remembered_left_ != 0) bounds.Left = remembered_left_;
  if (bounds.Top == 0 && remembered_top_ != 0) bounds.Top = remembered_top_;
  if (width == 0 && remembered_width_ != 0) width = remembered_width_;
  if (height == 0 && remembered_height_ != 0) height = remembered_height_;
  if (bounds.Left != bounds_.Left || bounds.Top != bounds_.Top || width != bounds_.Width() ||
      height != bounds_.Height())
    SetBounds(bounds.Left, bounds.Top, width, height);
}

}  // namespace halvoy
