#include "app/certificate/page/fields/BasicCtrls.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/certificate/page/fields/FieldCanvas.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr char kGulim[] = "\xB1\xBC\xB8\xB2";  // "굴림"
constexpr unsigned kNavyRgb = 0x000080;
constexpr unsigned kBlackRgb = 0x000000;
constexpr unsigned kWhiteRgb = 0xFFFFFF;
// Marks of radio buttons and check boxes are this many page units across.
constexpr Integer kMarkSize = 12;
// Text stands this far inside its field's frame, in page units.
constexpr Integer kTextInset = 3;

void SetRole(QWidget& control, QPalette::ColorRole role, unsigned rgb) {
  QPalette palette = control.palette();
  palette.setColor(role, QColor::fromRgb(rgb));
  control.setPalette(palette);
}

Integer ByteLength(const QString& text) { return static_cast<Integer>(FromQString(text).size()); }

// The field's design values from where the control stands now.
void KeepGeometry(TFieldDesign& design, const QWidget& control) {
  design.DesignLeft = control.x();
  design.DesignTop = control.y();
  design.DesignWidth = control.width();
  design.DesignHeight = control.height();
}

void KeepGeometryAndFont(TFieldDesign& design, const QWidget& control) {
  KeepGeometry(design, control);
  design.DesignFontSize = FieldFontSize(control);
}

void ZoomGeometry(QWidget& control, const TFieldDesign& design, Integer percent) {
  control.setGeometry(ZoomValue(percent, design.DesignLeft), ZoomValue(percent, design.DesignTop),
                      ZoomValue(percent, design.DesignWidth), ZoomValue(percent, design.DesignHeight));
}

void ZoomGeometryAndFont(QWidget& control, const TFieldDesign& design, Integer percent) {
  ZoomGeometry(control, design, percent);
  SetFieldFont(control, FieldFontName(control), ZoomValue(percent, design.DesignFontSize));
}

// Bold 굴림 10 without the sunken look, as the page's own controls start.
void StartLook(QWidget& control) {
  // One font change: each costs the control a relayout.
  QFont font = control.font();
  font.setFamily(ToQString(kGulim));
  font.setPointSize(10);
  font.setBold(true);
  control.setFont(font);
}

// The working look of edits and memos.
void WorkingLook(QWidget& control) {
  StartLook(control);
  SetRole(control, QPalette::Text, kNavyRgb);
}

// The design top on its own page: the second page's fields print from its top.
Integer PageTop(const TFieldDesign& design) {
  return design.DesignTop > 829 ? design.DesignTop - 829 : design.DesignTop;
}

void PrintFont(IFieldCanvas& canvas, const QWidget& control, const TFieldDesign& design) {
  canvas.SetFont(FieldFontName(control), design.DesignFontSize + 1);
}

void PrintFrame(IFieldCanvas& canvas, const TPrintPlacement& placement, const TFieldDesign& design) {
  const Integer top = PageTop(design);
  canvas.Rectangle(placement.X(design.DesignLeft), placement.Y(top),
                   placement.X(design.DesignLeft + design.DesignWidth),
                   placement.Y(top + design.DesignHeight));
}

// Where the mark of a radio button or check box stands, and its size, in device units.
struct TMarkPlace {
  Integer Left, Top, Width, Height;
};

TMarkPlace MarkPlace(const TPrintPlacement& placement, const TFieldDesign& design) {
  const Integer cw = TruncToInteger(kMarkSize * placement.PrintScaleX);
  const Integer ch = TruncToInteger(kMarkSize * placement.PrintScaleY);
  const Integer top = placement.Y(PageTop(design)) +
                      TruncToInteger((design.DesignHeight / 2) * placement.PrintScaleY) - ch / 2;
  return {placement.X(design.DesignLeft), top, cw, ch};
}

void PrintMarkCaption(IFieldCanvas& canvas, const TPrintPlacement& placement, const TMarkPlace& mark,
                      const QString& caption) {
  canvas.TextOut(mark.Left + mark.Width + TruncToInteger(3 * placement.PrintScaleX), mark.Top,
                 FromQString(caption));
}

// A check mark drawn sixteen times, each stroke one device unit higher at the bottom, so it
// prints thick at any resolution.
void PrintCheckMark(IFieldCanvas& canvas, const TPrintPlacement& placement, const TMarkPlace& mark) {
  const Integer sx = TruncToInteger(placement.PrintScaleX);
  const Integer sy = TruncToInteger(placement.PrintScaleY);
  const Integer px = mark.Left + sx, py = mark.Top + mark.Height / 2;
  const Integer rx = mark.Left + mark.Width - sx, ry = mark.Top + sy;
  const Integer bx = mark.Left + mark.Width / 2 - sx, by = mark.Top + mark.Height - 2 * sy;
  canvas.MoveTo(px, py);
  for (Integer k = 0; k < 8; ++k) {
    canvas.LineTo(bx, by - k);
    if (k % 2 == 0) {
      canvas.LineTo(rx, ry);
    } else {
      canvas.LineTo(px, py);
    }
  }
}

// The desktop tells a field of entering and leaving only when the window's focused control
// changes; a pop-up menu opening over the field (its own, or the page's patient menu) or another
// window coming to the front leaves the field where it is, its text unchecked, and its coming back
// is no new entry. The field the window focuses as it first comes to the front is entered.
bool LeavesTheField(const QFocusEvent& event) {
  return event.reason() != Qt::PopupFocusReason && event.reason() != Qt::ActiveWindowFocusReason;
}

// The field between entering and leaving, in any window: one at a time.
QPointer<QWidget>& EnteredField() {
  static QPointer<QWidget> field;
  return field;
}

// next is entered: the field entered before it leaves, if it has not.
void EnterField(QWidget& next) {
  const QPointer<QWidget> previous = EnteredField();
  EnteredField() = &next;
  if (previous == nullptr || previous == &next) return;
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(previous.data())) edit->LeaveField();
  if (auto* memo = dynamic_cast<TDIDOSMemo*>(previous.data())) memo->LeaveField();
}

void ForgetEnteredField(const QWidget& field) {
  if (EnteredField() == &field) EnteredField() = nullptr;
}

}  // namespace

// Holds what the user types or pastes to a number of code page 949 bytes: of the characters put
// in, those that fit go in, whole. A longer text the program set stays acceptable (so the edit
// still reports Enter and the end of editing) and may shrink, but not grow; a text the program
// sets is never cut.
class TByteLengthValidator final : public QValidator {
 public:
  TByteLengthValidator(Integer bytes, QLineEdit& edit)
      : QValidator(&edit), bytes_(bytes), before_(edit.text()) {
    connect(&edit, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
  }
  State validate(QString& input, int& pos) const override {
    const Integer limit = std::max(bytes_, ByteLength(before_));
    if (ByteLength(input) <= limit) return Acceptable;
    if (!by_user_) return Invalid;
    // What was put in lies between what the text kept of its start and of its end.
    qsizetype head = 0;
    while (head < input.size() && head < before_.size() && input[head] == before_[head]) ++head;
    qsizetype tail = 0;
    while (tail < input.size() - head && tail < before_.size() - head &&
           input[input.size() - 1 - tail] == before_[before_.size() - 1 - tail])
      ++tail;
    const QString start = input.left(head), end = input.right(tail);
    QString added = input.mid(head, input.size() - head - tail);
    while (!added.isEmpty() && ByteLength(start + added + end) > limit) added.chop(1);
    if (added.isEmpty()) return Invalid;
    input = start + added + end;
    pos = static_cast<int>(head + added.size());
    return Acceptable;
  }
  // The program sets this text: the edit checks it before it tells of the change.
  void Expect(const QString& text) { before_ = text; }
  // While the edit handles the user's keys, input method, menu or drop.
  void SetByUser(bool byUser) { by_user_ = byUser; }

 private:
  Integer bytes_;
  QString before_;
  bool by_user_ = false;
};

namespace {

// The user's input is being handled for the time of the scope.
class TUserInputScope {
 public:
  explicit TUserInputScope(TByteLengthValidator* limit) : limit_(limit) {
    if (limit_ != nullptr) limit_->SetByUser(true);
  }
  ~TUserInputScope() {
    if (limit_ != nullptr) limit_->SetByUser(false);
  }
  TUserInputScope(const TUserInputScope&) = delete;
  TUserInputScope& operator=(const TUserInputScope&) = delete;

 private:
  QPointer<TByteLengthValidator> limit_;
};

}  // namespace

Integer ZoomValue(Integer percent, Integer value) noexcept {
  return TruncToInteger(static_cast<double>(percent) * value / 100 + 0.5);
}

void SetFieldFont(QWidget& control, const String& name, Integer size) {
  QFont font = control.font();
  font.setFamily(ToQString(name));
  font.setPointSize(std::max<Integer>(size, 1));
  control.setFont(font);
}

String FieldFontName(const QWidget& control) { return FromQString(control.font().family()); }

Integer FieldFontSize(const QWidget& control) { return control.font().pointSize(); }

// ---------------------------------------------------------------------------------------------
// Edit

TDIDOSEdit::TDIDOSEdit(QWidget* owner) : QLineEdit(owner) {
  // The length limit is the validator's, on typing only.
  QLineEdit::setMaxLength(std::numeric_limits<int>::max());
}

String TDIDOSEdit::Text() const { return FromQString(text()); }

void TDIDOSEdit::SetText(const String& text) {
  const QString qtext = ToQString(text);
  if (limit_ != nullptr) limit_->Expect(qtext);
  setText(qtext);
}

void TDIDOSEdit::SetMaxLength(Integer bytes) {
  max_length_ = std::max<Integer>(bytes, 0);
  delete limit_;
  limit_ = max_length_ > 0 ? new TByteLengthValidator(max_length_, *this) : nullptr;
  setValidator(limit_);
}

void TDIDOSEdit::SetFontColor(unsigned rgb) { SetRole(*this, QPalette::Text, rgb); }

void TDIDOSEdit::StoreDesign() {
  KeepGeometryAndFont(*this, *this);
  WorkingLook(*this);
}

void TDIDOSEdit::Zoom(Integer percent) { ZoomGeometryAndFont(*this, *this, percent); }

void TDIDOSEdit::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  PrintFont(canvas, *this, *this);
  if (Border()) PrintFrame(canvas, placement, *this);
  canvas.TextOut(placement.X(DesignLeft + kTextInset), placement.Y(PageTop(*this) + kTextInset), Text());
}

void TDIDOSEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (entered_) return;
  entered_ = true;
  EnterField(*this);
  DoEnter();
}

void TDIDOSEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (!LeavesTheField(*event)) return;
  entered_ = false;
  ForgetEnteredField(*this);
  DoExit();
}

void TDIDOSEdit::LeaveField() {
  if (!entered_) return;
  entered_ = false;
  ForgetEnteredField(*this);
  DoExit();
}

void TDIDOSEdit::DoEnter() {
  SetRole(*this, QPalette::Base, FocusBackgroundRgb);
  if (OnEnter) OnEnter();
}

void TDIDOSEdit::DoExit() {
  SetRole(*this, QPalette::Base, kWhiteRgb);
  if (OnExit) OnExit();
}

void TDIDOSEdit::keyPressEvent(QKeyEvent* event) {
  const TUserInputScope scope(limit_);
  QLineEdit::keyPressEvent(event);
}

void TDIDOSEdit::inputMethodEvent(QInputMethodEvent* event) {
  const TUserInputScope scope(limit_);
  QLineEdit::inputMethodEvent(event);
}

// The edit's own menu, as Qt makes it; a paste from it is the user's for as long as it is open.
void TDIDOSEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (limit_ != nullptr) {
    limit_->SetByUser(true);
    connect(menu, &QObject::destroyed, limit_, [limit = limit_] { limit->SetByUser(false); });
  }
  menu->popup(event->globalPos());
}

void TDIDOSEdit::dropEvent(QDropEvent* event) {
  const TUserInputScope scope(limit_);
  QLineEdit::dropEvent(event);
}

void TDIDOSEdit::TakeFocusBack() {
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// ---------------------------------------------------------------------------------------------
// Memo

TDIDOSMemo::TDIDOSMemo(QWidget* owner) : QPlainTextEdit(owner) {
  // Tab moves on to the next field, as in every field of the page.
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The edits' narrow margin: with the default one a memo one line high cut its text's foot off.
  document()->setDocumentMargin(2);
  // Below the whole lines, outside the text area, the box shows its text area's colour.
  setAutoFillBackground(true);
  SetRole(*this, QPalette::Window, palette().color(QPalette::Base).rgb() & 0xFFFFFFu);
}

String TDIDOSMemo::Text() const { return FromQString(toPlainText()); }

void TDIDOSMemo::SetText(const String& text) { setPlainText(ToQString(text)); }

Integer TDIDOSMemo::LineCount() const { return toPlainText().isEmpty() ? 0 : document()->blockCount(); }

String TDIDOSMemo::Line(Integer index) const {
  return FromQString(document()->findBlockByNumber(index).text());
}

void TDIDOSMemo::SetBorder(bool single) { setFrameShape(single ? QFrame::StyledPanel : QFrame::NoFrame); }

void TDIDOSMemo::SetFontColor(unsigned rgb) { SetRole(*this, QPalette::Text, rgb); }

void TDIDOSMemo::StoreDesign() {
  KeepGeometryAndFont(*this, *this);
  WorkingLook(*this);
}

void TDIDOSMemo::Zoom(Integer percent) {
  const auto caretInSight = [this] {
    const QRect caret = cursorRect();
    return caret.top() >= 0 && caret.bottom() <= viewport()->height();
  };
  // The field being edited, also while another window is in front, keeps its caret's line in sight;
  // so does another memo that showed it, so a print's switch to 100 % and back leaves it as the
  // clerk left it. The scroll position stays from the old size, where the lines wrapped and fitted
  // otherwise: any other memo shows its first line.
  const bool keepCaret = entered_ || caretInSight();
  ZoomGeometryAndFont(*this, *this, percent);
  if (keepCaret)
    ensureCursorVisible();
  else
    verticalScrollBar()->setValue(0);
}

// Font sizes round at each view rate while the width scales, so the wrapping may differ a little
// between rates; printing shows the page at 100 %, and these are the lines shown there.
std::vector<String> TDIDOSMemo::ShownLines() const {
  std::vector<String> lines;
  if (toPlainText().isEmpty()) return lines;
  QFont shown = font();
  shown.setPointSize(std::max<Integer>(DesignFontSize, 1));
  const QTextOption option = document()->defaultTextOption();
  // As the text area lays the text out: its width less the document's margins, no limit when it
  // has no width.
  const double area = static_cast<double>(DesignWidth) - 2 * frameWidth();
  const double margin = document()->documentMargin();
  const double width = (area > 0 ? area : std::numeric_limits<int>::max()) - 2 * margin;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    QTextLayout layout(text, shown);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
      line.setLineWidth(width);
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      QString part = text.mid(line.textStart(), line.textLength());
      // The blanks where a line wraps show nothing and would reach past the box.
      if (i + 1 < layout.lineCount()) {
        while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
      }
      lines.push_back(FromQString(part));
    }
  }
  return lines;
}

void TDIDOSMemo::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  PrintFont(canvas, *this, *this);
  if (Border()) PrintFrame(canvas, placement, *this);
  const Integer lineHeight = canvas.TextHeight("S");
  const Integer x = placement.X(DesignLeft + kTextInset);
  const Integer y = placement.Y(PageTop(*this) + kTextInset);
  const std::vector<String> lines = ShownLines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    canvas.TextOut(x, y + static_cast<Integer>(i) * (lineHeight + 1), lines[i]);
}

Integer TDIDOSMemo::VisibleLineCount() const {
  const Integer fontHeight = std::abs(MulDiv(FieldFontSize(*this), logicalDpiY(), 72));
  return fontHeight == 0 ? 0 : height() / fontHeight;
}

void TDIDOSMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  if (entered_) return;
  entered_ = true;
  EnterField(*this);
  DoEnter();
}

void TDIDOSMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (!LeavesTheField(*event)) return;
  entered_ = false;
  ForgetEnteredField(*this);
  DoExit();
}

void TDIDOSMemo::LeaveField() {
  if (!entered_) return;
  entered_ = false;
  ForgetEnteredField(*this);
  DoExit();
}

void TDIDOSMemo::resizeEvent(QResizeEvent* event) {
  FitWholeLines();
  QPlainTextEdit::resizeEvent(event);
}

void TDIDOSMemo::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitWholeLines();
}

void TDIDOSMemo::FitWholeLines() {
  const double line = QFontMetricsF(font()).height();
  const double margin = document()->documentMargin();
  const double inside = contentsRect().height() - 2 * margin;
  // Below the last whole line the text area ends, its bottom margin with it; a box lower than
  // one line keeps all it has.
  const int rest = line > 0 && inside >= line ? static_cast<int>(std::fmod(inside, line) + margin) : 0;
  setViewportMargins(0, 0, 0, rest);
}

void TDIDOSMemo::DoEnter() {
  SetRole(*this, QPalette::Base, FocusBackgroundRgb);
  SetRole(*this, QPalette::Window, FocusBackgroundRgb);
  SetRole(*this, QPalette::Text, kBlackRgb);
  if (OnEnter) OnEnter();
}

void TDIDOSMemo::DoExit() {
  SetRole(*this, QPalette::Base, kWhiteRgb);
  SetRole(*this, QPalette::Window, kWhiteRgb);
  SetRole(*this, QPalette::Text, kNavyRgb);
  if (OnExit) OnExit();
}

QString TDIDOSMemo::Fitting(const QString& typed) const {
  if (max_length_ <= 0) return typed;
  const Integer room = max_length_ - ByteLength(toPlainText()) + ByteLength(textCursor().selectedText());
  QString fitting;
  Integer used = 0;
  for (const QChar c : typed) {
    used += ByteLength(QString(c));
    if (used > room) break;
    fitting += c;
  }
  return fitting;
}

void TDIDOSMemo::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool printable =
      !typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier);
  if (printable && Fitting(typed) != typed) return;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Fitting("\n").isEmpty()) return;
  QPlainTextEdit::keyPressEvent(event);
}

void TDIDOSMemo::inputMethodEvent(QInputMethodEvent* event) {
  const QString fitting = Fitting(event->commitString());
  if (fitting != event->commitString()) {
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(fitting, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void TDIDOSMemo::insertFromMimeData(const QMimeData* source) {
  if (max_length_ <= 0 || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  textCursor().insertText(Fitting(source->text()));
}

// ---------------------------------------------------------------------------------------------
// Combo box, radio button, check box

TDIDOSComboBox::TDIDOSComboBox(QWidget* owner) : QComboBox(owner) { StartLook(*this); }

String TDIDOSComboBox::Text() const { return FromQString(currentText()); }

void TDIDOSComboBox::StoreDesign() { KeepGeometryAndFont(*this, *this); }

void TDIDOSComboBox::Zoom(Integer percent) { ZoomGeometryAndFont(*this, *this, percent); }

void TDIDOSComboBox::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  PrintFont(canvas, *this, *this);
  PrintFrame(canvas, placement, *this);
  const String text = currentIndex() >= 0 ? FromQString(itemText(currentIndex())) : String();
  canvas.TextOut(placement.X(DesignLeft + kTextInset), placement.Y(PageTop(*this) + kTextInset), text);
}

void SetButtonChecked(QAbstractButton& button, bool checked) {
  const bool exclusive = button.autoExclusive();
  button.setAutoExclusive(false);
  button.setChecked(checked);
  button.setAutoExclusive(exclusive);
}

TDIDOSRadioButton::TDIDOSRadioButton(QWidget* owner) : QRadioButton(owner) { StartLook(*this); }

String TDIDOSRadioButton::Caption() const { return FromQString(text()); }

void TDIDOSRadioButton::SetCaption(const String& caption) { setText(ToQString(caption)); }

void TDIDOSRadioButton::StoreDesign() { KeepGeometryAndFont(*this, *this); }

void TDIDOSRadioButton::Zoom(Integer percent) { ZoomGeometryAndFont(*this, *this, percent); }

void TDIDOSRadioButton::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  PrintFont(canvas, *this, *this);
  const TMarkPlace mark = MarkPlace(placement, *this);
  canvas.Ellipse(mark.Left, mark.Top, mark.Left + mark.Width, mark.Top + mark.Height);
  if (isChecked()) {
    canvas.SetBrushColor(clBlack);
    canvas.Ellipse(mark.Left + mark.Width / 3, mark.Top + mark.Height / 3,
                   mark.Left + mark.Width - mark.Width / 3, mark.Top + mark.Height - mark.Height / 3);
  }
  canvas.SetBrushColor(clWhite);
  PrintMarkCaption(canvas, placement, mark, text());
}

TDIDOSCheckBox::TDIDOSCheckBox(QWidget* owner) : QCheckBox(owner) { StartLook(*this); }

String TDIDOSCheckBox::Caption() const { return FromQString(text()); }

void TDIDOSCheckBox::SetCaption(const String& caption) { setText(ToQString(caption)); }

void TDIDOSCheckBox::StoreDesign() { KeepGeometryAndFont(*this, *this); }

void TDIDOSCheckBox::Zoom(Integer percent) { ZoomGeometryAndFont(*this, *this, percent); }

void TDIDOSCheckBox::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  PrintFont(canvas, *this, *this);
  const TMarkPlace mark = MarkPlace(placement, *this);
  canvas.Rectangle(mark.Left, mark.Top, mark.Left + mark.Width, mark.Top + mark.Height);
  if (isChecked()) PrintCheckMark(canvas, placement, mark);
  PrintMarkCaption(canvas, placement, mark, text());
}

// ---------------------------------------------------------------------------------------------
// Box and lines

TDIDOSBox::TDIDOSBox(QWidget* owner) : QWidget(owner) {}

void TDIDOSBox::StoreDesign() { KeepGeometry(*this, *this); }

void TDIDOSBox::Zoom(Integer percent) { ZoomGeometry(*this, *this, percent); }

void TDIDOSBox::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  const Integer top = PageTop(*this);
  const Integer left = placement.X(DesignLeft), right = placement.X(DesignLeft + DesignWidth);
  const Integer upper = placement.Y(top), lower = placement.Y(top + DesignHeight);
  canvas.MoveTo(left, upper);
  canvas.LineTo(right, upper);
  canvas.LineTo(right, lower);
  canvas.LineTo(left, lower);
  canvas.LineTo(left, upper);
}

void TDIDOSBox::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  canvas.Pen().SetColor(clBlack);
  canvas.MoveTo(0, 0);
  canvas.LineTo(width() - 1, 0);
  canvas.LineTo(width() - 1, height() - 1);
  canvas.LineTo(0, height() - 1);
  canvas.LineTo(0, 0);
}

TDIDOSVLine::TDIDOSVLine(QWidget* owner) : QWidget(owner) { resize(1, height()); }

void TDIDOSVLine::StoreDesign() {
  KeepGeometry(*this, *this);
  DesignWidth = 1;
}

void TDIDOSVLine::Zoom(Integer percent) {
  setGeometry(ZoomValue(percent, DesignLeft), ZoomValue(percent, DesignTop), 1,
              ZoomValue(percent, DesignHeight));
}

void TDIDOSVLine::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  const Integer top = PageTop(*this);
  canvas.MoveTo(placement.X(DesignLeft), placement.Y(top));
  canvas.LineTo(placement.X(DesignLeft), placement.Y(top + DesignHeight));
}

void TDIDOSVLine::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  canvas.MoveTo(0, 0);
  canvas.LineTo(0, height());
}

TDIDOSHLine::TDIDOSHLine(QWidget* owner) : QWidget(owner) { resize(width(), 1); }

void TDIDOSHLine::StoreDesign() { KeepGeometry(*this, *this); }

void TDIDOSHLine::Zoom(Integer percent) {
  setGeometry(ZoomValue(percent, DesignLeft), ZoomValue(percent, DesignTop), ZoomValue(percent, DesignWidth),
              1);
}

void TDIDOSHLine::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  const Integer top = PageTop(*this);
  canvas.MoveTo(placement.X(DesignLeft), placement.Y(top));
  canvas.LineTo(placement.X(DesignLeft + DesignWidth), placement.Y(top));
}

void TDIDOSHLine::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  canvas.MoveTo(0, 0);
  canvas.LineTo(width(), 0);
}

// ---------------------------------------------------------------------------------------------
// Text

TDIDOSText::TDIDOSText(QWidget* owner) : QLabel(owner) {
  StartLook(*this);
  // At the top left of its place, where it prints.
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

String TDIDOSText::Caption() const { return FromQString(text()); }

void TDIDOSText::SetCaption(const String& caption) { setText(ToQString(caption)); }

void TDIDOSText::StoreDesign() { KeepGeometryAndFont(*this, *this); }

void TDIDOSText::Zoom(Integer percent) {
  ZoomGeometryAndFont(*this, *this, percent);
  const int captionWidth = QFontMetrics(font()).horizontalAdvance(text());
  resize(std::max(width(), captionWidth), height());
}

void TDIDOSText::PrintField(IFieldCanvas& canvas, const TPrintPlacement& placement) const {
  PrintFont(canvas, *this, *this);
  canvas.TextOut(placement.X(DesignLeft), placement.Y(PageTop(*this)), Caption());
}

}  // namespace halvoy
