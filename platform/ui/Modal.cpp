/*
 * Sends modal dialogs to one process-wide responder when it is installed, else to Qt's own modal
 * loop. The functions that touch that pointer check the thread first, so it needs no lock.
 */
#include "platform/ui/Modal.h"

#include <QCoreApplication>
#include <QDialog>
#include <QThread>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// Not owned: nothing here deletes it, so a responder must outlive its installation.
TModalResponder* g_responder = nullptr;

}  // namespace

void RequireMainThread(const char* what) {
  const QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() != application->thread()) {
    throw EInvalidOperation(std::string(what) + " runs on the main thread only");
  }
}

TModalResponder* SetModalResponder(TModalResponder* responder) {
  RequireMainThread("Installing a modal responder");
  TModalResponder* const previous = g_responder;
  g_responder = responder;
  return previous;
}

TModalResponder* CurrentModalResponder() {
  RequireMainThread("A modal responder");
  return g_responder;
}

TModalResult ShowModal(QDialog& dialog) {
  RequireMainThread("A modal dialog");
  // Closing would free the dialog inside the loop, under the caller's reference.
  const bool free_on_close = dialog.testAttribute(Qt::WA_DeleteOnClose);
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  // A destructor covers both returns below and an exception thrown while the dialog is answered.
  struct TFreeLater {
    QDialog& dialog;
    bool armed;
    ~TFreeLater() {
      if (armed) dialog.deleteLater();
    }
  } free_later{dialog, free_on_close};
  if (g_responder != nullptr) return g_responder->AnswerDialog(dialog);
  const int code = dialog.exec();
  // QDialog::Rejected is 0, so it is mapped by hand; other codes, such as done(mrOk), pass through
  // unchanged.
  return code == QDialog::Rejected ? mrCancel : static_cast<TModalResult>(code);
}

}  // namespace halvoy
