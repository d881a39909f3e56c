// The one road of every modal dialog: the real modal loop in the program, a responder in tests.
#pragma once

#include "platform/rtl/ModalResult.h"
#include "platform/rtl/RtlTypes.h"

class QDialog;

namespace halvoy {

class TMessageForm;

// Answers modal dialogs and message boxes instead of a user. Tests install one; the program
// never does.
class TModalResponder {
 public:
  TModalResponder() = default;
  TModalResponder(const TModalResponder&) = delete;
  TModalResponder& operator=(const TModalResponder&) = delete;
  virtual ~TModalResponder() = default;

  // A message box about to be shown; the form is built and not shown.
  virtual TModalResult AnswerMessageBox(TMessageForm& box) = 0;
  // A dialog about to run modally; the responder may act on it before it answers.
  virtual TModalResult AnswerDialog(QDialog& dialog) = 0;
};

// Installs a responder (nullptr for the real modal loop) and returns the previous one. Main
// thread only, as is asking for the current one.
TModalResponder* SetModalResponder(TModalResponder* responder);
TModalResponder* CurrentModalResponder();

// Runs the dialog modally and returns how it closed: the code it was closed with (done(mrOk),
// accept() as mrOk), or mrCancel when it was rejected (Esc, the close button). With a responder
// installed the responder answers and no modal loop runs. A dialog that frees itself on close
// (WA_DeleteOnClose) is freed later, once the event loop runs again, so the caller can still read
// what the user chose. Main thread only.
TModalResult ShowModal(QDialog& dialog);

// Raises EInvalidOperation, naming what, when called on another thread than the application's:
// widgets and the modal seams live on that thread alone.
void RequireMainThread(const char* what);

}  // namespace halvoy
