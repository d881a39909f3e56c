// The base of the report and its bands as the designer shows them: a framed panel with a zoom
// its printables follow and a ruler in the report's units.
#pragma once

#include <vector>

#include "platform/rtl/Component.h"
#include "reports/bands/RpFrame.h"
#include "reports/bands/RpUnits.h"

namespace halvoy {

class TRpPrintable;

class TRpBasePanel : public TComponent, public IRpSizedControl, public IRpFrameOwner {
  HALVOY_CLASS(TRpBasePanel, TComponent)
 public:
  explicit TRpBasePanel(TComponent* owner);
  ~TRpBasePanel() override;

  TRpFrame& Frame() noexcept { return *frame_; }
  const TRpFrame& Frame() const noexcept { return *frame_; }
  // The font size of the character ruler, in points; values below 1 are ignored.
  Integer FontSize() const noexcept { return font_size_; }
  void SetFontSize(Integer value) noexcept;
  Integer Zoom() const noexcept { return zoom_; }
  // Percent; values below 1 are ignored. The printables on the panel and the panels inside it
  // take the zoom.
  virtual void SetZoom(Integer value);
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value) noexcept { color_ = value; }
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value) noexcept { enabled_ = value; }

  // What sits on the panel; the panel forgets a child that is freed.
  void InsertPrintable(TRpPrintable* printable);
  virtual void InsertPanel(TRpBasePanel* panel);
  void RemoveChild(TComponent* child);
  const std::vector<TRpPrintable*>& Printables() const noexcept { return printables_; }

  TRect BoundsRect() const override { return bounds_; }
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

  // Fills the client area with the panel's colour, silver when disabled.
  virtual void Paint(TCanvas& canvas);
  // Design time: the ruler lines of the units over the client area; the report panel labels
  // them. Pixels and stored units have no ruler.
  virtual void PaintRuler(TCanvas& canvas, TRpUnit units);

  void FrameChanged() override { Invalidate(); }
  IRpReport* FrameReport() const override { return PanelReport(); }

 protected:
  // The report the panel belongs to (the report panel itself, or a band's report).
  virtual IRpReport* PanelReport() const { return nullptr; }
  // Only the report panel writes numbers on its ruler.
  virtual bool LabelsRuler() const { return false; }
  virtual void Invalidate() {}
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TOwned<TRpFrame> frame_;
  Integer font_size_ = 12;
  Integer zoom_ = 100;
  TColor color_ = clWhite;
  bool enabled_ = true;
  TRect bounds_;
  std::vector<TRpPrintable*> printables_;
  std::vector<TRpBasePanel*> panels_;
};

}  // namespace halvoy
