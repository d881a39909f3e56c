/*
 * While a TModalScript lives, it is the installed modal responder, and message boxes and dialogs
 * are answered from entries queued beforehand. A box is matched by its text first and then, like
 * other dialogs, through RunDialogScript, which shows it and runs the entry's script. Whatever no
 * entry matches fails the test and gets a cancelling answer, so the program carries on. The
 * destructor reports entries with uses left over.
 */
#include "tests/support/ui/ModalScript.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <cstdlib>
#include <memory>

#include "platform/rtl/CodePage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy::test {

namespace {

std::string Demangle(const char* name) {
  int status = 0;
  // The demangled name is allocated with malloc, so it is released with free.
  const std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string Describe(const QDialog& dialog) {
  return ClassNameOf(dialog) + " \"" + dialog.windowTitle().toStdString() + "\"";
}

}  // namespace

std::string ClassNameOf(const QDialog& dialog) { return Demangle(typeid(dialog).name()); }

TModalScript::TModalScript() : previous_(SetModalResponder(this)) {}

TModalScript::~TModalScript() {
  // Puts back the responder found at construction, so scripts can nest if they end in reverse
  // order.
  SetModalResponder(previous_);
  for (const TBoxEntry& entry : boxes_) {
    // A positive count is the number of showings still expected; a negative one has no limit and
    // is not reported.
    if (entry.times > 0) ADD_FAILURE() << "scripted message box never shown: " << AnsiToUtf8(entry.text);
  }
  for (const TDialogEntry& entry : dialogs_) {
    if (entry.times > 0) ADD_FAILURE() << "scripted dialog never shown: " << entry.class_name;
  }
}

void TModalScript::OnBox(const String& text, TModalResult answer, int times) {
  boxes_.push_back({text, answer, times});
}

void TModalScript::AddDialog(const std::type_info& type, TMatch matches, TDialogScript script, int times) {
  dialogs_.push_back({Demangle(type.name()), std::move(matches), std::move(script), times});
}

TModalResult TModalScript::AnswerMessageBox(TMessageForm& box) {
  shown_.push_back("box: " + AnsiToUtf8(box.Text()));
  // The fallback answer is what the cancel button gives, or mrNone when the box has no such
  // button.
  const TModalResult escape =
      box.Button(box.CancelButton()) != nullptr ? ButtonModalResult(box.CancelButton()) : mrNone;
  // A user can only press one of the box's buttons; a script answering otherwise would make the
  // program take a road no user can reach.
  const auto pressable = [&](TModalResult answer) {
    if (box.GivesResult(answer)) return answer;
    ADD_FAILURE() << "the script answers " << answer
                  << ", which no button of the box gives: " << AnsiToUtf8(box.Text());
    return escape;
  };
  for (TBoxEntry& entry : boxes_) {
    // The first entry with uses left wins, so two entries with the same text and one use each
    // answer in the order they were added.
    if (entry.times == 0 || entry.text != box.Text()) continue;
    if (entry.times > 0) --entry.times;
    return pressable(entry.answer);
  }
  TModalResult answer = mrNone;
  // The box is itself a dialog, so an entry from AddDialog can handle it; its answer must also
  // belong to a button.
  if (RunDialogScript(box, answer)) return pressable(answer);
  ADD_FAILURE() << "unscripted message box: " << AnsiToUtf8(box.Text());
  return escape;
}

TModalResult TModalScript::AnswerDialog(QDialog& dialog) {
  shown_.push_back("dialog: " + ClassNameOf(dialog));
  TModalResult answer = mrNone;
  if (RunDialogScript(dialog, answer)) return answer;
  ADD_FAILURE() << "unscripted modal dialog: " << Describe(dialog);
  return mrCancel;
}

bool TModalScript::RunDialogScript(QDialog& dialog, TModalResult& answer) {
  for (TDialogEntry& entry : dialogs_) {
    if (entry.times == 0 || !entry.matches(dialog)) continue;
    // Counted before the script runs, so a matching dialog opened from within the script cannot
    // take the same use again.
    if (entry.times > 0) --entry.times;
    // Shown as the modal loop would show it, so the script finds it laid out and can grab it.
    bool closed = false;
    int code = QDialog::Rejected;
    // Cut also when the script throws, since the slot refers to this frame.
    const std::unique_ptr<QMetaObject::Connection, void (*)(QMetaObject::Connection*)> watch(
        new QMetaObject::Connection(QObject::connect(&dialog, &QDialog::finished,
                                                     [&](int result) {
                                                       closed = true;
                                                       code = result;
                                                     })),
        [](QMetaObject::Connection* c) {
          QObject::disconnect(*c);
          delete c;
        });
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    const TModalResult scripted = entry.script(dialog);
    // The script may close the dialog itself or return a result. In the second case done() emits
    // finished, which sets closed and code before the next test.
    if (!closed && scripted != mrNone) dialog.done(scripted);
    if (!closed) {
      ADD_FAILURE() << "the script left the dialog open without an answer: " << Describe(dialog);
      // With mrNone returned and the dialog still open, it is hidden and answered as cancelled.
      dialog.hide();
      answer = mrCancel;
    } else {
      // Rejected becomes mrCancel; other codes pass unchanged, so a script returning mrOk yields
      // mrOk.
      answer = code == QDialog::Rejected ? mrCancel : static_cast<TModalResult>(code);
    }
    return true;
  }
  // No entry matched: the dialog was not shown and answer is untouched, so the caller reports it.
  return false;
}

}  // namespace halvoy::test
