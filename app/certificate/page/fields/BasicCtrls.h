// The nine controls every field of a certificate page is made of. Each keeps the place, size and
// font size its template gave it at 100 % (page units: the page is 564 wide, the second A4 page
// begins at 830), rescales to a view rate and prints itself at the printer's resolution.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class IFieldCanvas;
class TByteLengthValidator;
struct TPrintPlacement;

// The design geometry and font size of a field.
struct TFieldDesign {
  Integer DesignLeft = 0;
  Integer DesignTop = 0;
  Integer DesignWidth = 0;
  Integer DesignHeight = 0;
  Integer DesignFontSize = 0;
};

// trunc(percent × value / 100 + 0.5): a design value at a view rate.
Integer ZoomValue(Integer percent, Integer value) noexcept;

// The control's font: its name and size in points (a size below 1 shows as 1).
void SetFieldFont(QWidget& control, const String& name, Integer size);
String FieldFontName(const QWidget& control);
Integer FieldFontSize(const QWidget& control);

// A radio button or check box checked or not, as asked: the checked button of an exclusive group
// otherwise ignores being unchecked.
void SetButtonChecked(QAbstractButton& button, bool checked);

// Background of an edit or memo while it has the focus, light yellow.
inline constexpr unsigned FocusBackgroundRgb = 0xFFFFDF;

// A one-line edit. Its maximum length counts the bytes of the text in code page 949 and holds
// only for what the user types or pastes: the program's own texts are never cut.
class TDIDOSEdit : public QLineEdit, public TFieldDesign {
 public:
  explicit TDIDOSEdit(QWidget* owner);

  String Text() const;
  void SetText(const String& text);
  // 0 for none.
  Integer MaxLength() const noexcept { return max_length_; }
  void SetMaxLength(Integer bytes);
  bool Border() const { return hasFrame(); }
  void SetBorder(bool single) { setFrame(single); }
  void SetFontColor(unsigned rgb);

  // Keeps the template's bounds and font size, then shows the working look: 굴림 10 bold navy.
  virtual void StoreDesign();
  void Zoom(Integer percent);
  virtual void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;

  // The page's handlers of entering and leaving the field, after the field's own.
  std::function<void()> OnEnter;
  std::function<void()> OnExit;
  // Leaves the field as losing the focus does, when it is entered. Entering a field leaves the
  // one entered before: a field whose window went to the background stays entered, and the
  // focus may come back to another field.
  void LeaveField();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // What the user types, composes, pastes or drops is held to the maximum length.
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  virtual void DoEnter();
  // Restores the white background; a kind's rule for its text follows.
  virtual void DoExit();
  // After a failed check on leaving: the focus comes back once the move that left is done.
  void TakeFocusBack();

 private:
  Integer max_length_ = 0;
  TByteLengthValidator* limit_ = nullptr;  // owned by the edit as its child
  bool entered_ = false;                   // between entering and leaving
};

// A multi-line memo. Its text lines are what it stores; it shows them wrapped at its width, and
// prints the lines it shows. Maximum length as for the edit.
class TDIDOSMemo : public QPlainTextEdit, public TFieldDesign {
 public:
  explicit TDIDOSMemo(QWidget* owner);

  String Text() const;
  void SetText(const String& text);
  // The text's own lines, between hard line breaks.
  Integer LineCount() const;
  String Line(Integer index) const;
  // The lines the memo shows at 100 %: each text line wrapped at the design width as the memo
  // wraps it; none when the text is empty.
  std::vector<String> ShownLines() const;
  Integer MaxLength() const noexcept { return max_length_; }
  void SetMaxLength(Integer bytes) { max_length_ = bytes; }
  bool Border() const { return frameShape() != QFrame::NoFrame; }
  void SetBorder(bool single);
  void SetFontColor(unsigned rgb);

  virtual void StoreDesign();
  // Then shows the caret's line while the memo is entered or when it showed it, else its first line.
  void Zoom(Integer percent);
  // Prints the lines it shows, one under the other, inside its box.
  virtual void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;
  // The lines that fit: the height over the font's height in pixels, 0 when not one fits.
  Integer VisibleLineCount() const;

  std::function<void()> OnEnter;
  std::function<void()> OnExit;
  // As the edit's.
  void LeaveField();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  virtual void DoEnter();
  virtual void DoExit();

 private:
  // How much of the typed text fits within the maximum length, replacing the selection.
  QString Fitting(const QString& typed) const;
  // The text area as high as the whole lines that fit, so no line shows cut by the box's foot.
  void FitWholeLines();

  Integer max_length_ = 0;
  bool entered_ = false;  // between entering and leaving
};

// Combo box, radio button, check box and text keep the template's font name; they start in
// 굴림 10 bold.
class TDIDOSComboBox : public QComboBox, public TFieldDesign {
 public:
  explicit TDIDOSComboBox(QWidget* owner);
  String Text() const;
  void StoreDesign();
  void Zoom(Integer percent);
  // Its rectangle always and the selected item's text.
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;
};

class TDIDOSRadioButton : public QRadioButton, public TFieldDesign {
 public:
  explicit TDIDOSRadioButton(QWidget* owner);
  String Caption() const;
  void SetCaption(const String& caption);
  void StoreDesign();
  void Zoom(Integer percent);
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;
};

class TDIDOSCheckBox : public QCheckBox, public TFieldDesign {
 public:
  explicit TDIDOSCheckBox(QWidget* owner);
  String Caption() const;
  void SetCaption(const String& caption);
  void StoreDesign();
  void Zoom(Integer percent);
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;
};

// An outline drawn on the page.
class TDIDOSBox : public QWidget, public TFieldDesign {
 public:
  explicit TDIDOSBox(QWidget* owner);
  void StoreDesign();
  void Zoom(Integer percent);
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A line one pixel wide whatever the view rate.
class TDIDOSVLine : public QWidget, public TFieldDesign {
 public:
  explicit TDIDOSVLine(QWidget* owner);
  void StoreDesign();
  void Zoom(Integer percent);
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A line one pixel high whatever the view rate.
class TDIDOSHLine : public QWidget, public TFieldDesign {
 public:
  explicit TDIDOSHLine(QWidget* owner);
  void StoreDesign();
  void Zoom(Integer percent);
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A caption on the page; never narrower than its caption.
class TDIDOSText : public QLabel, public TFieldDesign {
 public:
  explicit TDIDOSText(QWidget* owner);
  String Caption() const;
  void SetCaption(const String& caption);
  void StoreDesign();
  void Zoom(Integer percent);
  void PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const;
};

}  // namespace halvoy
