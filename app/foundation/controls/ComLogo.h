// The maker's logo: it lights up under the pointer and opens the maker's web page when clicked.
#pragma once

#include <QLabel>
#include <functional>

namespace halvoy {

class TComLogo : public QLabel {
 public:
  // The hint shown over the logo.
  static const char* const kHint;

  explicit TComLogo(QWidget* parent = nullptr);

  // True while the lit picture ("CIOVER") is shown.
  bool Lit() const noexcept { return lit_; }

  // Told of presses and releases, after the logo's own handling.
  std::function<void(QMouseEvent&)> OnMouseDown;
  std::function<void(QMouseEvent&)> OnMouseUp;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ShowPicture(bool lit);

  bool lit_ = false;
  // The pointer left the logo since the button went down.
  bool left_ = false;
};

}  // namespace halvoy
