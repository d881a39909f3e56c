// Test helper: answers the program's message boxes and modal dialogs from a script.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Modal.h"

class QDialog;

namespace halvoy::test {

// Installed while it lives (scripts nest: the inner one answers). A box is answered by the first
// unused entry for its exact text, else like a dialog of its class (TMessageForm); a dialog by the
// first unused entry for its class. A modal nothing answers fails the running test with the box's
// text or the dialog's class and title, and is closed as Esc would close it; nothing ever waits
// for a user. An entry not used by the end of the script fails the test too, unless it was
// given a count of kAnyTimes.
class TModalScript : public TModalResponder {
 public:
  static constexpr int kAnyTimes = -1;

  TModalScript();
  ~TModalScript() override;

  // The box with this text (CP949, as the program shows it) answers with the result. A result
  // that no button of the box gives fails the test, and the box answers as Esc would.
  void OnBox(const String& text, TModalResult answer, int times = 1);
  // A dialog of class T (or derived) runs the script while shown; the script may fill edits and
  // press buttons. The answer is the code the dialog closed with when the script closed it,
  // else what the script returns (the dialog is then closed with it).
  template <class T>
  void OnDialog(std::function<TModalResult(T&)> script, int times = 1) {
    AddDialog(
        typeid(T), [](const QDialog& d) { return dynamic_cast<const T*>(&d) != nullptr; },
        [script = std::move(script)](QDialog& d) { return script(dynamic_cast<T&>(d)); }, times);
  }
  // A dialog of class T closes with the answer.
  template <class T>
  void OnDialog(TModalResult answer, int times = 1) {
    OnDialog<T>([answer](T&) { return answer; }, times);
  }

  // What came up, in order: "box: <text in UTF-8>" or "dialog: <class>".
  const std::vector<std::string>& Shown() const noexcept { return shown_; }

  TModalResult AnswerMessageBox(TMessageForm& box) override;
  TModalResult AnswerDialog(QDialog& dialog) override;

 private:
  using TMatch = std::function<bool(const QDialog&)>;
  using TDialogScript = std::function<TModalResult(QDialog&)>;
  struct TBoxEntry {
    String text;
    TModalResult answer;
    int times;
  };
  struct TDialogEntry {
    std::string class_name;
    TMatch matches;
    TDialogScript script;
    int times;
  };
  void AddDialog(const std::type_info& type, TMatch matches, TDialogScript script, int times);
  // Runs the first usable dialog entry; false when none fits.
  bool RunDialogScript(QDialog& dialog, TModalResult& answer);

  TModalResponder* previous_;
  std::deque<TBoxEntry> boxes_;
  std::deque<TDialogEntry> dialogs_;
  std::vector<std::string> shown_;
};

// "Namespace::Class" of the object's dynamic type.
std::string ClassNameOf(const QDialog& dialog);

}  // namespace halvoy::test
