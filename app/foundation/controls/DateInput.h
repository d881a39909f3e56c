// The date edit of the program's forms: a masked edit that keeps the input method out of the way,
// so digits typed or pasted never go through Korean composition.
#pragma once

#include <QLineEdit>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The forms' edit mask ("9999-99-99;1;_": "9" an optional digit, "0" a required one, "L"/"l" a
// letter, "A"/"a" a letter or digit, "C"/"c" any character, "\" before a literal; after ";" whether
// literals are kept and the blank character) as Qt's input mask.
QString QtInputMask(const String& editMask);

class TDateInput : public QLineEdit {
 public:
  explicit TDateInput(QWidget* parent = nullptr);

  const String& EditMask() const noexcept { return edit_mask_; }
  void SetEditMask(const String& value);

  // Pastes the clipboard's text without its double-byte characters; the clipboard keeps its text.
  void PasteFiltered();
  // Whether the input method was in Korean mode when the edit took the focus.
  bool WasKoreanMode() const noexcept { return korean_mode_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  String edit_mask_;
  bool korean_mode_ = false;
};

// text without its double-byte characters: each byte of 0x80 or above goes with the byte after it.
String DropDoubleByteCharacters(const String& text);

}  // namespace halvoy
