/*
 * A small dialog that edits one number held as text. SetSequence loads the value, the buttons
 * close the dialog, and Sequence hands back the result. The edit holds the draft while sequence_
 * holds the last accepted text, so refused or cancelled input does not reach the caller.
 */
#include "app/certificate/template/ChangeSequence.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfrmChangeSequence* frmChangeSequence = nullptr;

// Decimal digits only: the text goes to the server as the number, and the server reads no
// hexadecimal spelling ("$10", "0x10").
bool IsIntergr(const String& text) {
  // The parsed number is discarded; only whether parsing succeeds matters.
  Integer value = 0;
  return TryStrToInt(text, value) && text.find_first_of("$xX") == String::npos;
}

TfrmChangeSequence::TfrmChangeSequence(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmChangeSequence"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("서식 순서 변경"));
  QFont font(QStringLiteral("굴림"));
  font.setPointSize(9);
  setFont(font);
  setFixedSize(244, 104);
  auto* label = new QLabel(QStringLiteral("변경할 서식 순서"), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setGeometry(14, 18, 110, 22);
  ed_sequence_ = new QLineEdit(this);
  ed_sequence_->setObjectName(QStringLiteral("edSequence"));
  ed_sequence_->setGeometry(128, 16, 100, 24);
  btn_ok_ = new QPushButton(QStringLiteral("확인"), this);
  btn_ok_->setObjectName(QStringLiteral("btnOK"));
  btn_ok_->setGeometry(44, 60, 86, 30);
  btn_ok_->setDefault(true);
  btn_cancel_ = new QPushButton(QStringLiteral("취소"), this);
  btn_cancel_->setObjectName(QStringLiteral("btnCancel"));
  btn_cancel_->setGeometry(140, 60, 86, 30);
  connect(btn_ok_, &QPushButton::clicked, this, [this] { BtnOKClick(); });
  // Leaves sequence_ untouched, though the abandoned draft stays in the edit until the next
  // SetSequence.
  connect(btn_cancel_, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// Sets both copies, since BtnOKClick falls back on sequence_ when it refuses the draft.
void TfrmChangeSequence::SetSequence(const String& sequence) {
  sequence_ = sequence;
  ed_sequence_->setText(ToQString(sequence));
}

void TfrmChangeSequence::BtnOKClick() {
  const String text = FromQString(ed_sequence_->text());
  // Empty text is accepted on its own, as it means no position. Accepted text is kept as typed, so
  // "007" stays "007".
  if (text.empty() || IsIntergr(text)) {
    sequence_ = text;
  } else {
    ShowMessageBox(Utf8ToAnsi("숫자만 입력해주시기 바랍니다."), mtInformation, mbOKOnly);
    ed_sequence_->setText(ToQString(sequence_));
  }
  // Also reached after a refusal: with "3" loaded and "12a" typed, the caller gets mrOk and reads
  // "3".
  done(mrOk);
}

}  // namespace halvoy
