// The section title label of the program's forms: a bullet, the caption and engraved lines that
// run to the label's right end.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Alignment.h"
#include "platform/ui/Graphics.h"

class QShortcut;

namespace halvoy {

class TCanvas;
class TMeLabel;

enum TBoxStyle { lbsRect, lbsCircle, lbsImage, lbsImg2nd, lbsImg2ndLine };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// How a TMeLabel looks; every change repaints the label that owns it.
class TLabConfig {
 public:
  explicit TLabConfig(TMeLabel& owner) : owner_(owner) {}
  TLabConfig(const TLabConfig&) = delete;
  TLabConfig& operator=(const TLabConfig&) = delete;

  // x of the caption.
  Integer CapLeft() const noexcept { return cap_left_; }
  void SetCapLeft(Integer value) { Set(cap_left_, value); }
  TBoxStyle BoxStyle() const noexcept { return box_style_; }
  void SetBoxStyle(TBoxStyle value) { Set(box_style_, value); }
  // x of the bullet.
  Integer BoxLeft() const noexcept { return box_left_; }
  void SetBoxLeft(Integer value) { Set(box_left_, value); }
  Integer BoxSize() const noexcept { return box_size_; }
  void SetBoxSize(Integer value) { Set(box_size_, value); }
  TColor BoxColor() const noexcept { return box_color_; }
  void SetBoxColor(TColor value) { Set(box_color_, value); }
  TColor BoxBorder() const noexcept { return box_border_; }
  void SetBoxBorder(TColor value) { Set(box_border_, value); }
  TColor FontShadow() const noexcept { return font_shadow_; }
  void SetFontShadow(TColor value) { Set(font_shadow_, value); }
  Integer FontTopMargin() const noexcept { return font_top_margin_; }
  void SetFontTopMargin(Integer value) { Set(font_top_margin_, value); }
  TColor LineColor() const noexcept { return line_color_; }
  void SetLineColor(TColor value) { Set(line_color_, value); }
  TColor LineShadow() const noexcept { return line_shadow_; }
  void SetLineShadow(TColor value) { Set(line_shadow_, value); }
  Integer LineGap() const noexcept { return line_gap_; }
  void SetLineGap(Integer value) { Set(line_gap_, value); }

 private:
  template <class T>
  void Set(T& field, T value);

  TMeLabel& owner_;
  Integer cap_left_ = 20;
  TBoxStyle box_style_ = lbsImg2nd;
  Integer box_left_ = 0;
  Integer box_size_ = 13;
  TColor box_color_ = 0x800000;
  TColor box_border_ = 0xFFFFFF;
  TColor font_shadow_ = 0x808080;
  Integer font_top_margin_ = 4;
  TColor line_color_ = 0xC0C0C0;
  TColor line_shadow_ = 0x808080;
  Integer line_gap_ = 0;
};

class TMeLabel : public QWidget {
 public:
  // The engraved lines of the image styles.
  static constexpr TColor kLineLight = clWhite;
  static constexpr TColor kLineDark = 0x7B7B7B;

  // 200 x 25, opaque.
  explicit TMeLabel(QWidget* parent = nullptr);
  ~TMeLabel() override;

  // CP949; "&x" makes x the accelerator (Alt+x focuses FocusControl), "&&" is one "&".
  const String& Caption() const noexcept { return caption_; }
  void SetCaption(const String& value);
  TLabConfig& LabConfig() noexcept { return lab_config_; }
  const TLabConfig& LabConfig() const noexcept { return lab_config_; }
  TTextLayout Layout() const noexcept { return layout_; }
  void SetLayout(TTextLayout value);
  TAlignment Alignment() const noexcept { return alignment_; }
  void SetAlignment(TAlignment value);
  Integer Margin() const noexcept { return margin_; }
  void SetMargin(Integer value);
  bool Shadowed() const noexcept { return shadowed_; }
  void SetShadowed(bool value);
  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool value);
  // clNone (the default): the parent's colour, as a label takes it.
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor value);
  // The caption's font; call FontChanged after changing it.
  TFont& Font() noexcept { return font_; }
  void FontChanged();
  bool AutoSize() const noexcept { return auto_size_; }
  void SetAutoSize(bool value);
  QWidget* FocusControl() const { return focus_control_; }
  void SetFocusControl(QWidget* value) { focus_control_ = value; }

  // The caption as shown: without the accelerator marks.
  String GetLabelText() const;
  // Paints the label onto any canvas as it paints itself.
  void Paint(TCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void AdjustBounds();
  void UpdateShortcut();

  TLabConfig lab_config_;
  String caption_;
  TTextLayout layout_ = tlCenter;
  TAlignment alignment_ = taLeftJustify;
  Integer margin_ = 0;
  bool shadowed_ = false;
  bool transparent_ = false;
  bool auto_size_ = false;
  TColor color_ = clNone;
  TFont font_;
  QPointer<QWidget> focus_control_;
  QShortcut* shortcut_ = nullptr;
};

template <class T>
void TLabConfig::Set(T& field, T value) {
  if (field == value) return;
  field = value;
  owner_.update();
}

}  // namespace halvoy
