// The base of every printable control: its measures, its frame, and the printing bracket the
// report run puts it in.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/ui/Alignment.h"
#include "reports/bands/RpFrame.h"
#include "reports/bands/RpUnits.h"

namespace halvoy {

class TFont;
class TRpPrintable;

// What a printable needs of the band it sits on.
class IRpBand {
 public:
  // The band's width in screen pixels.
  virtual Integer BandWidth() const = 0;
  // None for a band without measures.
  virtual TRpBandSize* BandSize() const = 0;
  virtual IRpReport* BandReport() const = 0;
  // Whether the band can grow by amount (tenths of a millimetre) on the page.
  virtual bool CanExpand(Extended amount) const = 0;
  // Grows the band for a control: false, nothing changed, when it cannot. A control that has not
  // expanded yet in this pass and asks for less than the band's expansion gets that expansion and
  // true; otherwise the amount is added, reported, and the answer is false.
  virtual bool Expand(Extended& expanded, bool& hasExpanded, Extended amount) = 0;
  // The font its controls take when they take their parent's; none for a band without one.
  virtual const TFont* BandFont() const { return nullptr; }

 protected:
  ~IRpBand() = default;
};

// Codes of ParentResized.
inline constexpr Integer RpNotifyRecord = 0;
inline constexpr Integer RpNotifyBandResized = 2;

class TRpPrintable : public TComponent, public IRpSizedControl, public IRpFrameOwner {
  HALVOY_CLASS(TRpPrintable, TComponent)
 public:
  explicit TRpPrintable(TComponent* owner);
  ~TRpPrintable() override;

  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value) noexcept { enabled_ = value; }
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool value) noexcept { visible_ = value; }
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value) noexcept { color_ = value; }
  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool value) noexcept { transparent_ = value; }
  TRpFrame& Frame() noexcept { return *frame_; }
  const TRpFrame& Frame() const noexcept { return *frame_; }
  TRpPrintableSize& Size() noexcept { return *size_; }
  const TRpPrintableSize& Size() const noexcept { return *size_; }
  Integer XLColumn() const noexcept { return xl_column_; }
  void SetXLColumn(Integer value) noexcept { xl_column_ = value; }
  TAlignment Alignment() const noexcept { return alignment_; }
  bool AlignToBand() const noexcept { return align_to_band_; }
  void SetAlignToBand(bool value);

  bool Printing() const noexcept { return printing_; }
  // False while the control still has content for the next page.
  bool PrintComplete() const noexcept { return print_complete_; }
  void SetPrintComplete(bool value) noexcept { print_complete_ = value; }
  // Whether the last PrintAt got some content out. The band clears it before each PrintAt; a
  // control that continues on the next page without stretching the band (lines inside its own
  // height) sets it when it printed a line, so the band does not take that page as no progress.
  bool PrintedSome() const noexcept { return printed_some_; }
  void SetPrintedSome(bool value) noexcept { printed_some_ = value; }
  IRpReport* Report() const noexcept { return report_; }
  IRpBand* Band() const noexcept { return band_; }
  // The report's printer between BeginPrinting and EndPrinting.
  IRpPrintSurface* Printer() const noexcept { return printer_; }

  // The parent the control sits on: a report or a band.
  void SetParentReport(IRpReport* report);
  void SetParentBand(IRpBand* band);

  // False only for a visible disabled control.
  virtual bool IsPrintable() const;
  virtual TClass EditorClass() const;
  // Moves the control inside its band as its alignment says, when it aligns to the band.
  virtual void ApplyBandAlignment();
  virtual void BeginPrinting();
  // Offsets in tenths of a millimetre; the base draws the frame on the printer's canvas.
  virtual void PrintAt(Extended xOffset, Extended yOffset);
  virtual void ParentResized(TObject* sender, Integer code);
  virtual void SetAlignment(TAlignment value);
  virtual void EndPrinting();
  // The height in screen pixels the content needs; the base leaves it.
  virtual void ExpandedHeight(Integer& height) const;
  // A further hook after ExpandedHeight, for controls that need one: empty, and nothing in the
  // engine overrides or calls it.
  virtual void FurtherHook() {}
  // After its band printed over the rectangle (device pixels) on a page; bandWidth is the band's
  // width in screen pixels. A control that runs the band's whole height draws itself here.
  virtual void PrintOverBand(const TRect& /*rect*/, Integer /*bandWidth*/) {}
  // After the font of the band it sits on changed.
  virtual void ParentFontChanged() {}

  // The design-time look on a canvas over the control's client area.
  virtual void Paint(TCanvas& canvas);

  TRect BoundsRect() const override;
  // The control's bounds in screen pixels. Set by its size object they are taken as they come;
  // set otherwise they go into the size object, which sets them in turn.
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  void Loaded() override;

  void FrameChanged() override { Invalidate(); }
  IRpReport* FrameReport() const override { return report_; }

 protected:
  // Asks for a repaint; the control on screen does it.
  virtual void Invalidate() {}
  // After the control was put on a report or band (or taken off one).
  virtual void ParentChanged() {}
  // Forgets a band or report that is freed before the control.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void TakeReport(IRpReport* report);
  void SetPlaceAgain();
  Integer PanelZoom() const noexcept;

  bool aligning_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool align_to_band_ = false;
  TOwned<TRpFrame> frame_;
  bool printing_ = false;
  IRpReport* report_ = nullptr;
  bool print_complete_ = true;
  bool printed_some_ = false;
  IRpPrintSurface* printer_ = nullptr;
  TOwned<TRpPrintableSize> size_;
  // Bounds remembered while loading.
  Integer remembered_top_ = 0;
  Integer remembered_width_ = 0;
  Integer remembered_height_ = 0;
  Integer remembered_left_ = 0;
  Integer xl_column_ = 0;

  IRpBand* band_ = nullptr;
  // The band and report as components, when they are: watched so that they are not used freed.
  TComponent* band_component_ = nullptr;
  TComponent* report_component_ = nullptr;
  TRect bounds_{0, 0, 10, 10};
  TColor color_ = clWhite;
  bool enabled_ = true;
  bool visible_ = true;
  bool transparent_ = false;
};

// The design editor of a printable; the editors of the controls derive from it and supply
// what the base leaves abstract.
class TRpPrintableEditor : public TObject {
  HALVOY_CLASS(TRpPrintableEditor, TObject)
 public:
  explicit TRpPrintableEditor(TRpPrintable* control) : control_(control) {}

  TRpPrintable* Control() const noexcept { return control_; }

  virtual TColor ControlColor() const { return 0; }
  virtual TFont* ControlFont() const { return nullptr; }
  virtual TClass ControlClass() const { return TRpPrintable::StaticClass(); }
  virtual String Text() const { return {}; }
  virtual String Identifier() const { return {}; }
  virtual String Description() const { return {}; }
  virtual TAlignment ControlAlignment() const { return taLeftJustify; }
  virtual void SetControlAlignment(TAlignment) {}
  virtual void SetControlColor(TColor value) = 0;
  virtual void SetControlFont(const TFont& value) = 0;
  virtual void SetText(const String& value) = 0;
  // Runs the editor; true when confirmed.
  virtual bool Edit() = 0;

 private:
  TRpPrintable* control_;
};

// The class reference of an editor class: it makes an editor of its class for a control.
class TRpPrintableEditorMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TRpPrintableEditor* CreateEditor(TRpPrintable* control) const = 0;
};

// The metaclass of a concrete editor class T (used with HALVOY_CLASS_IMPL_META).
template <class T>
class TRpPrintableEditorMetaOf : public TRpPrintableEditorMeta {
 public:
  using TRpPrintableEditorMeta::TRpPrintableEditorMeta;
  TRpPrintableEditor* CreateEditor(TRpPrintable* control) const override { return Create<T>(control); }
};

// An editor of the control's EditorClass for the control; none when that class makes none (the
// base editor class is abstract).
TOwned<TRpPrintableEditor> CreatePrintableEditor(TRpPrintable& control);

}  // namespace halvoy
