#include "app/foundation/controls/InputBox.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr int kButtonWidth = 95;
constexpr int kButtonHeight = 25;
constexpr int kMaxLength = 255;

// The average width of the 52 letters A-Z and a-z, and the text height.
QSize AverageCharSize(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return QSize(letters / 52, metrics.height());
}

}  // namespace

TQueryTextForm::TQueryTextForm(const String& caption, const String& prompt, const String& text) {
  setObjectName(QStringLiteral("TQueryTextForm"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(QFont(ToQString(Utf8ToAnsi("굴림")), 9));
  setWindowTitle(ToQString(caption));
  units_ = AverageCharSize(font());
  const int w = units_.width();
  const int h = units_.height();
  const int client_width = MulDiv(180, w, 4);

  Prompt = new QLabel(ToQString(prompt), this);
  Prompt->setObjectName(QStringLiteral("Prompt"));
  Prompt->setTextFormat(Qt::PlainText);
  Prompt->setWordWrap(true);
  const QRect prompt_rect = QFontMetrics(font()).boundingRect(
      QRect(0, 0, MulDiv(164, w, 4), 0), Qt::AlignLeft | Qt::TextWordWrap, Prompt->text());
  Prompt->setGeometry(MulDiv(8, w, 4), MulDiv(8, h, 8), prompt_rect.width(), prompt_rect.height());

  Edit = new QLineEdit(this);
  Edit->setObjectName(QStringLiteral("Edit"));
  // Qt cuts a longer text to the limit; a text given longer is kept whole (it can only shrink),
  // so OK without an edit hands back what came in.
  const QString given = ToQString(text);
  Edit->setMaxLength(std::max<int>(kMaxLength, static_cast<int>(given.size())));
  Edit->setText(given);
  Edit->selectAll();
  Edit->setGeometry(Prompt->x(), Prompt->geometry().bottom() + 1 + 5, MulDiv(164, w, 4),
                    Edit->sizeHint().height());

  btnOK = new QPushButton(QStringLiteral("확인(&O)"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // A prompt of more than one line pushes the edit down to where OK would stand; OK then goes to
  // Cancel's row instead of covering the edit.
  const int buttons_top = Edit->geometry().bottom() + 1 + 15;
  btnOK->setGeometry(MulDiv(36, w, 4), std::max(MulDiv(41, h, 8), buttons_top), kButtonWidth, kButtonHeight);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
  btnCancel = new QPushButton(QStringLiteral("취소(&C)"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(MulDiv(92, w, 4), buttons_top, kButtonWidth, kButtonHeight);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

  const int client_height = btnCancel->geometry().bottom() + 1 + 13;
  setFixedSize(client_width, client_height);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.width() / 2 - client_width / 2, area.height() / 2 - client_height / 2);
  }
  Edit->setFocus();
}

bool QueryText(const String& caption, const String& prompt, String& text) {
  RequireMainThread("The text input box");
  TQueryTextForm form(caption, prompt, text);
  if (ShowModal(form) != mrOk) return false;
  text = FromQString(form.Edit->text());
  return true;
}

}  // namespace halvoy
