// The small modal box that asks for one line of text.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace halvoy {

// The box: the prompt over an edit of at most 255 characters and the buttons OK (default) and
// Cancel (Esc), in "굴림" 9 and laid out in units of the font's average character width and
// height, centred on the screen and on top of other windows.
class TQueryTextForm : public QDialog {
 public:
  TQueryTextForm(const String& caption, const String& prompt, const String& text);

  // The font's average width of a letter and its height, the units of the layout.
  QSize Units() const noexcept { return units_; }

  QLabel* Prompt;
  QLineEdit* Edit;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  QSize units_;
};

// Asks for a line of text: true and text := what was typed when the user pressed OK; false and
// text unchanged otherwise. Through the modal seam.
bool QueryText(const String& caption, const String& prompt, String& text);

}  // namespace halvoy
