/*
 * Builds a message box sized to its text, runs it modally and returns the result of the button
 * pressed. The Show functions meet in ShowMessageBoxAt, which has the form built, places it, and
 * hands it to a modal responder if one is current, else to ShowModal. The form's constructor
 * measures text and captions first, fixes the window size from them, and then places the child
 * widgets. The kButtons table and the push_ array share the TMsgDlgBtn index, which ties a
 * button's caption, widget and result together.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The name becomes the button's object name and the caption its visible text, where & marks the
// shortcut letter. The result is what the box closes with.
struct TButtonInfo {
  const char* name;
  const char* caption;  // UTF-8
  TModalResult result;
};

// Indexed by TMsgDlgBtn, so a row must stand at its enumerator's place; the same order lays the
// buttons out from left to right.
constexpr std::array<TButtonInfo, kMsgDlgBtnCount> kButtons{{
    {"Yes", "예(&Y)", mrYes},
    {"No", "아니오(&N)", mrNo},
    {"OK", "확인(&O)", mrOk},
    {"Cancel", "취소(&C)", mrCancel},
    {"Abort", "중단(&A)", mrAbort},
    {"Retry", "재시도(&R)", mrRetry},
    {"Ignore", "무시(&I)", mrIgnore},
    {"All", "전부(&A)", mrAll},
    {"NoToAll", "전부안함(&o)", mrNoToAll},
    {"YesToAll", "전부함(&e)", mrYesToAll},
    {"Help", "도움말(&H)", mrNone},
}};

// Indexed by TMsgDlgType and ends before mtCustom, so a custom box must be handled before this is
// read.
constexpr std::array<const char*, mtCustom> kCaptions{"주의", "오류", "정보", "질문"};

// Used both to measure the message and to paint it; with different flags the lines could break
// elsewhere and no longer fit the label.
constexpr int kMessageFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;

// Lines end with LF on screen; the text keeps its CR LF.
QString ShownText(const String& text) {
  return ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The size limits the width of the text and centres the box; the fixed rectangle keeps the layout
// working when there is no primary screen.
QRect ScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The message drawn as it was measured, so it wraps where the box was sized for it.
class TMessageLabel : public QLabel {
 public:
  TMessageLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setTextFormat(Qt::PlainText); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), kMessageFlags, text());
  }
};

// The program's own symbols, drawn once per box: a yellow triangle with "!", a red disc with a
// cross, a blue disc with "i" and a blue disc with "?".
QPixmap MsgDlgSymbol(TMsgDlgType type) {
  // The null pixmap tells the constructor to leave out the symbol and the room for it.
  if (type == mtCustom) return QPixmap();
  const int size = TMessageForm::kSymbolSize;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(60, 60, 60), 1.5));
  QFont mark(QStringLiteral("DejaVu Sans"));
  mark.setPixelSize(30);
  mark.setBold(true);
  painter.setFont(mark);
  // Inset by 3 pixels so that the outline stays inside the image: the disc is 42 wide in a 48
  // pixel square.
  const QRectF disc(3, 3, size - 6, size - 6);
  switch (type) {
    case mtWarning: {
      const QPointF corners[] = {{size / 2.0, 3}, {size - 2.0, size - 5.0}, {2, size - 5.0}};
      painter.setBrush(QColor(255, 204, 0));
      painter.drawPolygon(corners, 3);
      painter.setPen(Qt::black);
      // The rectangle runs from 10 to 44, so the mark is centred at 27 rather than 24, in the
      // broader part of the triangle.
      painter.drawText(QRectF(0, 10, size, size - 14), Qt::AlignCenter, QStringLiteral("!"));
      break;
    }
    case mtError:
      painter.setBrush(QColor(210, 30, 30));
      painter.drawEllipse(disc);
      painter.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(16, 16), QPointF(size - 16, size - 16));
      painter.drawLine(QPointF(size - 16, 16), QPointF(16, size - 16));
      break;
    case mtInformation:
    case mtConfirmation:
      painter.setBrush(QColor(30, 100, 210));
      painter.drawEllipse(disc);
      painter.setPen(Qt::white);
      painter.drawText(disc, Qt::AlignCenter,
                       type == mtInformation ? QStringLiteral("i") : QStringLiteral("?"));
      break;
    case mtCustom: break;
  }
  painter.end();
  return QPixmap::fromImage(image);
}

}  // namespace

TModalResult ButtonModalResult(TMsgDlgBtn button) noexcept { return kButtons[button].result; }

// The table's UTF-8 is converted to the program's code page; the form converts the caption back
// for Qt.
String MsgDlgCaption(TMsgDlgType type) {
  if (type == mtCustom) return FromQString(QGuiApplication::applicationDisplayName());
  return Utf8ToAnsi(kCaptions[type]);
}

TMessageForm::TMessageForm(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           std::optional<TMsgDlgBtn> defaultButton)
    : text_(text), type_(type), buttons_(buttons) {
  setObjectName(QStringLiteral("TMessageForm"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  // Set before the metrics are taken, so that captions and message are measured in the font that
  // draws them.
  setFont(QApplication::font("QMessageBox"));
  const QString caption = ToQString(MsgDlgCaption(type));
  setWindowTitle(caption);

  // A default passed by the caller is taken as it is, even when its button is not in the set.
  // Without one, Yes and No give Yes, and Abort, Retry and Ignore give Retry.
  default_ = defaultButton.value_or(buttons.Contains(mbOK)    ? mbOK
                                    : buttons.Contains(mbYes) ? mbYes
                                                              : mbRetry);
  // OK is the last choice even when it is not in the set; reject() then finds no button to press.
  cancel_ = buttons.Contains(mbCancel) ? mbCancel : buttons.Contains(mbNo) ? mbNo : mbOK;

  const QFontMetrics metrics(font());
  int button_count = 0;
  int button_width = kButtonMinWidth;
  for (int b = 0; b < kMsgDlgBtnCount; ++b) {
    if (!buttons.Contains(static_cast<TMsgDlgBtn>(b))) continue;
    ++button_count;
    // The & is not shown, so it is not measured. The widest caption plus 8 pixels sets one width
    // for all the buttons, at least kButtonMinWidth.
    const QString shown = QString::fromUtf8(kButtons[b].caption).remove(QLatin1Char('&'));
    button_width = std::max(button_width, metrics.horizontalAdvance(shown) + 8);
  }
  const QRect screen = ScreenArea();
  const QString message_text = ShownText(text);
  // The text wraps at half the screen's width; the height of 0 is just a start, and the measured
  // rectangle grows down with the lines.
  const QRect text_rect =
      metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0), kMessageFlags, message_text);
  const QPixmap symbol = MsgDlgSymbol(type);
  const bool has_symbol = !symbol.isNull();
  int block_width = text_rect.width();
  int block_height = text_rect.height();
  if (has_symbol) {
    block_width += kHorzSpacing + kSymbolSize;
    block_height = std::max(block_height, kSymbolSize);
  }
  // One spacing is counted per button, the last included, which leaves a gap at the right edge.
  // Two buttons of 95 make a row of 198; in a box 248 wide they start at 50 and 149, and the
  // second ends at 244.
  const int row_width = button_count * button_width + button_count * kButtonSpacing;
  const int client_width = std::max(block_width, row_width) + 2 * kHorzMargin;
  // A single line beside a symbol gives 48 + 25 + 10 + 40 = 123, which puts the line at 88 and the
  // buttons from 94 to 119.
  const int client_height = block_height + kButtonHeight + kVertSpacing + 2 * kVertMargin;
  setFixedSize(client_width, client_height);
  move(screen.width() / 2 - client_width / 2, screen.height() / 2 - client_height / 2);

  if (has_symbol) {
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(symbol);
    image->setScaledContents(true);
    image->setAttribute(Qt::WA_TranslucentBackground);
    image->setGeometry(kHorzMargin, kVertMargin, kSymbolSize, kSymbolSize);
  }
  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(0, client_height - kBevelFromBottom, client_width, 2);

  auto* message = new TMessageLabel(message_text, this);
  message->setObjectName(QStringLiteral("Message"));
  int message_left = has_symbol ? kHorzMargin + kSymbolSize + kHorzSpacing : kHorzMargin;
  if (QGuiApplication::isRightToLeft()) message_left = client_width - message_left - text_rect.width();
  // Centres the text in the space above the line: 16 pixels of text in a box 123 high start at
  // (123 - 51) / 2 = 36.
  const int message_top = (client_height - (text_rect.height() + kBevelFromBottom)) / 2;
  message->setGeometry(message_left, message_top, text_rect.width(), text_rect.height());

  int x = client_width - row_width;
  for (int b = 0; b < kMsgDlgBtnCount; ++b) {
    const TMsgDlgBtn button = static_cast<TMsgDlgBtn>(b);
    if (!buttons.Contains(button)) continue;
    // The form is the parent and deletes the button; push_ holds plain pointers, null for buttons
    // outside the set.
    auto* push = new QPushButton(QString::fromUtf8(kButtons[b].caption), this);
    push->setObjectName(QString::fromLatin1(kButtons[b].name));
    push->setGeometry(x, client_height - kButtonsFromBottom, button_width, kButtonHeight);
    x += button_width + kButtonSpacing;
    const TModalResult result = kButtons[b].result;
    // The help button would open a help file, which this program does not have.
    if (result != mrNone) connect(push, &QPushButton::clicked, this, [this, result] { done(result); });
    push_[b] = push;
  }
  // Null when the default is not in the set; no button is marked or focused here then.
  if (QPushButton* push = push_[default_]) {
    push->setDefault(true);
    push->setFocus();
  }
}

// Asking for mrNone gives false even with a help button present, because that button does not
// close the box.
bool TMessageForm::GivesResult(TModalResult result) const noexcept {
  for (int b = 0; b < kMsgDlgBtnCount; ++b) {
    if (push_[b] != nullptr && kButtons[b].result == result && result != mrNone) return true;
  }
  return false;
}

// Uses the text as it was passed, with its own line ends, not the converted text on screen.
// Captions lose their & and are followed by three spaces, so OK is copied as "확인(O)   ".
QString TMessageForm::CopyText() const {
  const QString divider = QString(27, QLatin1Char('-'));
  const QString eol = QStringLiteral("\r\n");
  QString captions;
  for (const QPushButton* push : push_) {
    if (push != nullptr) captions += QString(push->text()).remove(QLatin1Char('&')) + QStringLiteral("   ");
  }
  return divider + eol + windowTitle() + eol + divider + eol + ToQString(text_) + eol + divider + eol +
         captions + eol + divider + eol;
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is ignored, but another modifier such as Shift makes the comparison fail and
  // the key goes on to QDialog.
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_C && held == Qt::ControlModifier) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) throw EInvalidOperation("Cannot open clipboard");
    QApplication::beep();
    clipboard->setText(CopyText());
    event->accept();
    return;
  }
  // QDialog turns Esc into a call of reject(), which presses the cancel button.
  QDialog::keyPressEvent(event);
}

// A set without OK, Cancel or No (Abort, Retry, Ignore) has nothing for Esc to press.
void TMessageForm::reject() {
  // Clicking, rather than rejecting the dialog, closes it with the button's own result: Esc gives
  // mrNo for Yes and No, and mrOk for a lone OK.
  if (QPushButton* push = push_[cancel_]) push->click();
}

std::unique_ptr<TMessageForm> CreateMessageBox(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                               std::optional<TMsgDlgBtn> defaultButton) {
  // Checked before any widget is made: Qt ends the process for a widget made on another thread.
  RequireMainThread("A message box");
  return std::make_unique<TMessageForm>(text, type, buttons, defaultButton);
}

TModalResult ShowMessageBoxAt(const String& text, TMsgDlgType type, TMsgDlgButtons buttons, Integer x,
                              Integer y, Integer helpContext) {
  RequireMainThread("A message box");
  const std::unique_ptr<TMessageForm> box = CreateMessageBox(text, type, buttons);
  box->SetHelpContext(helpContext);
  // Built centred; a given edge moves only that edge.
  QPoint place = box->pos();
  // Zero counts as a given edge: x = 0 and y = -1 put the box at the left, still centred
  // vertically.
  if (x >= 0) place.setX(x);
  if (y >= 0) place.setY(y);
  box->move(place);
  // The responder gets the box built and placed but not shown. The box is destroyed when this
  // function returns, so a reference to it must not be kept.
  if (TModalResponder* responder = CurrentModalResponder()) return responder->AnswerMessageBox(*box);
  return ShowModal(*box);
}

TModalResult ShowMessageBox(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            Integer helpContext) {
  return ShowMessageBoxAt(text, type, buttons, -1, -1, helpContext);
}

// The custom type brings the application's name as caption and no symbol.
TModalResult ShowInfoBox(const String& text) { return ShowMessageBoxAt(text, mtCustom, mbOKOnly, -1, -1, 0); }

}  // namespace halvoy
