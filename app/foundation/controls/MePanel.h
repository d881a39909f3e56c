// Two decorated panels of the program's forms: a shape with a drop shadow, and a panel with a
// two-level bevel inset by margins. Child controls laid out in them keep inside the margins.
#pragma once

#include <QWidget>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

class TCanvas;

class TMePanel : public QWidget {
 public:
  enum TBoxStyle { bsRect, bsCircle, bsRoundRect, bsEmpty };

  // 200 x 200 in 0xE0E0E0.
  explicit TMePanel(QWidget* parent = nullptr);

  TColor ForeColor() const noexcept { return fore_color_; }
  void SetForeColor(TColor value);
  TColor ShadowColor() const noexcept { return shadow_color_; }
  void SetShadowColor(TColor value);
  TBoxStyle BoxStyle() const noexcept { return box_style_; }
  void SetBoxStyle(TBoxStyle value);
  Integer ShadowSize() const noexcept { return shadow_size_; }
  void SetShadowSize(Integer value);
  Integer Rounding() const noexcept { return rounding_; }
  void SetRounding(Integer value);
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value);
  Integer MarginLeft() const noexcept { return margins_[0]; }
  Integer MarginTop() const noexcept { return margins_[1]; }
  Integer MarginRight() const noexcept { return margins_[2]; }
  Integer MarginBottom() const noexcept { return margins_[3]; }
  void SetMargins(Integer left, Integer top, Integer right, Integer bottom);

  void Paint(TCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor fore_color_ = clBlack;
  TColor shadow_color_ = 0x808080;
  TBoxStyle box_style_ = bsRoundRect;
  Integer shadow_size_ = 2;
  Integer rounding_ = 8;
  TColor color_ = 0xE0E0E0;
  Integer margins_[4] = {10, 3, 10, 0};
};

class TMyPanel : public QWidget {
 public:
  enum TBevelCut { bvNone, bvLowered, bvRaised };

  // 400 x 200 in the parent's colour; inner bevel raised, outer lowered, one pixel each.
  explicit TMyPanel(QWidget* parent = nullptr);

  // Left, top, right, bottom.
  struct TMargins {
    Integer Left;
    Integer Top;
    Integer Right;
    Integer Bottom;
  };
  const TMargins& MarginsInner() const noexcept { return inner_; }
  const TMargins& MarginsOuter() const noexcept { return outer_; }
  void SetMarginsInner(const TMargins& value);
  void SetMarginsOuter(const TMargins& value);
  TBevelCut BevelInner() const noexcept { return bevel_inner_; }
  void SetBevelInner(TBevelCut value);
  TBevelCut BevelOuter() const noexcept { return bevel_outer_; }
  void SetBevelOuter(TBevelCut value);
  Integer BevelWidth() const noexcept { return bevel_width_; }
  void SetBevelWidth(Integer value);
  // clNone: the parent's colour.
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value);

  void Paint(TCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateMargins();

  TMargins inner_ = {7, 0, 7, 7};
  TMargins outer_ = {0, 7, 0, 7};
  TBevelCut bevel_inner_ = bvRaised;
  TBevelCut bevel_outer_ = bvLowered;
  Integer bevel_width_ = 1;
  TColor color_ = clNone;
};

// The colour a control shows behind it: its parent's (a panel's own colour, else the parent's
// background); the button face without a parent.
TColor ParentColor(const QWidget& widget);

}  // namespace halvoy
