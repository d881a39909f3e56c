/*
 * Turns the forms' edit masks into Qt's and filters what reaches the date edit. Paste by key and
 * paste by menu both end in PasteFiltered, which strips double-byte characters first. The focus
 * handlers switch the input method off while the edit is active and restore it afterwards, with
 * korean_mode_ carrying the state from one to the other.
 */
#include "app/foundation/controls/DateInput.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include "app/foundation/routines/InputAndShell.h"
#include "platform/ui/QtText.h"

namespace halvoy {

// "9999-99-99;1;_" becomes "0000-00-00;_", since Qt writes an optional digit as "0" and a required
// one as "9". The middle field is not used, and a missing blank character defaults to "_".
QString QtInputMask(const String& editMask) {
  const auto semicolon = editMask.find(';');
  const String mask = editMask.substr(0, semicolon);
  char blank = '_';
  if (semicolon != String::npos) {
    const auto second = editMask.find(';', semicolon + 1);
    if (second != String::npos && second + 1 < editMask.size()) blank = editMask[second + 1];
  }
  QString result;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    switch (c) {
      case '9': result += '0'; break;
      case '0': result += '9'; break;
      case 'L': result += 'A'; break;
      case 'l': result += 'a'; break;
      case 'A': result += 'N'; break;
      case 'a': result += 'n'; break;
      case 'C': result += 'X'; break;
      case 'c': result += 'x'; break;
      case '#': result += '#'; break;
      case '\\':
        // The escaped character is consumed here so that the loop does not translate it as a mask
        // code; a backslash at the very end is dropped.
        if (i + 1 < mask.size()) {
          result += '\\';
          result += QChar::fromLatin1(mask[++i]);
        }
        break;
      default:
        // Qt gives these a meaning of its own; here they are literals.
        if (QStringLiteral("AaNnXxHhBbDd<>!|[]{}").contains(QChar::fromLatin1(c))) result += '\\';
        result += ToQString(String(1, c));
    }
  }
  // An empty mask must stay empty, without the blank suffix, for Qt to remove the masking.
  if (result.isEmpty()) return result;
  return result + ';' + QChar::fromLatin1(blank);
}

// The byte after a lead byte is skipped unseen because in code page 949 it can be an ASCII letter,
// which a test of single bytes would keep.
String DropDoubleByteCharacters(const String& text) {
  String kept;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      ++i;
      continue;
    }
    kept += text[i];
  }
  return kept;
}

TDateInput::TDateInput(QWidget* parent) : QLineEdit(parent) {}

void TDateInput::SetEditMask(const String& value) {
  edit_mask_ = value;
  setInputMask(QtInputMask(value));
}

void TDateInput::PasteFiltered() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString previous = clipboard->text();
  clipboard->setText(ToQString(DropDoubleByteCharacters(FromQString(previous))));
  paste();
  clipboard->setText(previous);
}

void TDateInput::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    if (!isReadOnly()) PasteFiltered();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TDateInput::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The menu's paste goes through the same filter as the keys'.
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QStringLiteral("edit-paste")) {
      // The standard connection is cut first, otherwise the unfiltered paste would run as well.
      QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
      QObject::connect(action, &QAction::triggered, this, [this] { PasteFiltered(); });
    }
  }
  // popup() returns at once, so the menu must outlive this function and delete itself when closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TDateInput::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Without an input method the edit counts as in Korean mode, so leaving it returns to Korean.
  korean_mode_ = IsHangulMode(this);
  if (korean_mode_) SetImeMode(this, true);
}

void TDateInput::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  if (korean_mode_) SetImeMode(this, false);
}

void TDateInput::inputMethodEvent(QInputMethodEvent* event) {
  QLineEdit::inputMethodEvent(event);
  SetImeMode(this, true);
}

}  // namespace halvoy
