#include "platform/ui/MessageBox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/rtl/CodePage.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

struct TButtonInfo {
  const char* name;
  const char* caption;  // UTF-8
  TModalResult result;
};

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

constexpr std::array<const char*, mtCustom> kCaptions{"주의", "오류", "정보", "질문"};

}  // namespace

TModalResult ButtonModalResult(TMsgDlgBtn button) noexcept { return kButtons[button].result; }

String MsgDlgCaption(TMsgDlgType type) {
  if (type == mtCustom) return FromQString(QGuiApplication::applicationDisplayName());
  return Utf8ToAnsi(kCaptions[type]);
}

TMessageForm::TMessageForm(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           std::optional<TMsgDlgBtn> defaultButton)
    : text_(text), type_(type), buttons_(buttons) {
  setObjectName(QStringLiteral("TMessageForm"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setWindowTitle(ToQString(MsgDlgCaption(type)));

  default_ = defaultButton.value_or(buttons.Contains(mbOK)    ? mbOK
                                    : buttons.Contains(mbYes) ? mbYes
                                                              : mbRetry);
  cancel_ = buttons.Contains(mbCancel) ? mbCancel : buttons.Contains(mbNo) ? mbNo : mbOK;

  auto* message = new QLabel(ToQString(text), this);
  message->setObjectName(QStringLiteral("Message"));
  message->setWordWrap(true);
  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (int b = 0; b < kMsgDlgBtnCount; ++b) {
    const TMsgDlgBtn button = static_cast<TMsgDlgBtn>(b);
    if (!buttons.Contains(button)) continue;
    auto* push = new QPushButton(QString::fromUtf8(kButtons[b].caption), this);
    push->setObjectName(QString::fromLatin1(kButtons[b].name));
    push->setMinimumWidth(95);
    const TModalResult result = kButtons[b].result;
    // The help button would open a help file, which this program does not have.
    if (result != mrNone) connect(push, &QPushButton::clicked, this, [this, result] { done(result); });
    push_[b] = push;
    row->addWidget(push);
  }
  if (QPushButton* push = push_[default_]) {
    push->setDefault(true);
    push->setFocus();
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(bevel);
  layout->addLayout(row);
}

// A set without OK, Cancel or No (Abort, Retry, Ignore) has nothing for Esc to press.
void TMessageForm::reject() {
  if (QPushButton* push = push_[cancel_]) push->click();
}

std::unique_ptr<TMessageForm> CreateMessageBox(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                               std::optional<TMsgDlgBtn> defaultButton) {
  return std::make_unique<TMessageForm>(text, type, buttons, defaultButton);
}

TModalResult ShowMessageBoxAt(const String& text, TMsgDlgType type, TMsgDlgButtons buttons, Integer x,
                              Integer y, Integer /*helpContext*/) {
  const std::unique_ptr<TMessageForm> box = CreateMessageBox(text, type, buttons);
  if (TModalResponder* responder = CurrentModalResponder()) return responder->AnswerMessageBox(*box);
  box->adjustSize();
  QPoint place = box->pos();
  if (x < 0 && y < 0) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      place = QPoint(area.width() / 2 - box->width() / 2, area.height() / 2 - box->height() / 2);
    }
  } else {
    if (x >= 0) place.setX(x);
    if (y >= 0) place.setY(y);
  }
  box->move(place);
  return ShowModal(*box);
}

TModalResult ShowMessageBox(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            Integer helpContext) {
  return ShowMessageBoxAt(text, type, buttons, -1, -1, helpContext);
}

TModalResult ShowInfoBox(const String& text) { return ShowMessageBoxAt(text, mtCustom, mbOKOnly, -1, -1, 0); }

}  // namespace halvoy
