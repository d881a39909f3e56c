// The main window's status bar: text panels of fixed widths and the maker's logo after them.
#pragma once

#include <QStatusBar>
#include <functional>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TCanvas;
class TComLogo;

struct TStatusPanel {
  String Text;  // CP949
  Integer Width = 100;
};

class TMeStatusBar : public QStatusBar {
 public:
  // Two text panels of width 100 and the logo, not yet shown.
  explicit TMeStatusBar(QWidget* parent = nullptr);

  // Change the panels through SetPanels or SetPanelText, which repaint.
  const std::vector<TStatusPanel>& Panels() const noexcept { return panels_; }
  void SetPanels(std::vector<TStatusPanel> panels);
  void SetPanelText(Integer index, const String& text);
  // The logo stands after the panels before this one; values from the panel count on are refused.
  Integer CIIdx() const noexcept { return ci_idx_; }
  void SetCIIdx(Integer value);
  TComLogo* Logo() const noexcept { return logo_; }

  // Told after the bar was resized.
  std::function<void()> OnResize;

  // Paints the panels and puts the logo in place, shown.
  void Paint(TCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceLogo();

  std::vector<TStatusPanel> panels_;
  Integer ci_idx_ = 1;
  TComLogo* logo_;
};

}  // namespace halvoy
