#include "platform/ui/Modal.h"

#include <QDialog>

namespace halvoy {

namespace {

TModalResponder* g_responder = nullptr;

}  // namespace

TModalResponder* SetModalResponder(TModalResponder* responder) noexcept {
  TModalResponder* const previous = g_responder;
  g_responder = responder;
  return previous;
}

TModalResponder* CurrentModalResponder() noexcept { return g_responder; }

TModalResult ShowModal(QDialog& dialog) {
  if (g_responder != nullptr) return g_responder->AnswerDialog(dialog);
  const int code = dialog.exec();
  return code == QDialog::Rejected ? mrCancel : static_cast<TModalResult>(code);
}

}  // namespace halvoy
