// The program's message box: every question, warning, error and notice goes through it.
#pragma once

#include <QDialog>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/rtl/ModalResult.h"
#include "platform/rtl/RtlTypes.h"
#include "platform/rtl/SmallSet.h"

class QKeyEvent;
class QPushButton;

namespace halvoy {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In the order the buttons appear.
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
inline constexpr int kMsgDlgBtnCount = mbHelp + 1;

// Bit n is button n, as callers pass it.
using TMsgDlgButtons = TSmallSet<TMsgDlgBtn, kMsgDlgBtnCount>;

inline constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline constexpr TMsgDlgButtons mbOKOnly{mbOK};

// What pressing the button returns; the help button returns nothing (mrNone) and closes nothing.
TModalResult ButtonModalResult(TMsgDlgBtn button) noexcept;

// The box, laid out to fixed pixel metrics: the type's 48 x 48 symbol ("Image"), the word-wrapped
// text ("Message") centred above a sunken line ("Bevel"), and a button per member of the set
// (named "Yes", "No", "OK", ... with the program's captions) aligned to the right under it. It
// stays on top, is centred on the screen, and Ctrl+C copies the whole box as text.
class TMessageForm : public QDialog {
 public:
  // Pixels of the layout.
  static constexpr int kHorzMargin = 25;
  static constexpr int kVertMargin = 20;
  static constexpr int kHorzSpacing = 10;
  static constexpr int kVertSpacing = 10;
  static constexpr int kSymbolSize = 48;
  static constexpr int kButtonHeight = 25;
  static constexpr int kButtonMinWidth = 95;
  static constexpr int kButtonSpacing = 4;
  static constexpr int kBevelFromBottom = 35;
  static constexpr int kButtonsFromBottom = 29;

  TMessageForm(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
               std::optional<TMsgDlgBtn> defaultButton);

  const String& Text() const noexcept { return text_; }
  TMsgDlgType DlgType() const noexcept { return type_; }
  TMsgDlgButtons Buttons() const noexcept { return buttons_; }
  TMsgDlgBtn DefaultButton() const noexcept { return default_; }
  // The button Esc presses: Cancel when in the set, else No when in the set, else OK.
  TMsgDlgBtn CancelButton() const noexcept { return cancel_; }
  // nullptr for a button not in the set.
  QPushButton* Button(TMsgDlgBtn button) const noexcept { return push_[button]; }
  // True when one of the box's buttons closes it with the result.
  bool GivesResult(TModalResult result) const noexcept;
  Integer HelpContext() const noexcept { return help_context_; }
  void SetHelpContext(Integer context) noexcept { help_context_ = context; }

  // The box as text, as Ctrl+C puts it on the clipboard: caption, message and button captions
  // between dividers, each line ended by CR LF.
  QString CopyText() const;

  // Esc and the close button press the cancel button.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  String text_;
  TMsgDlgType type_;
  TMsgDlgButtons buttons_;
  TMsgDlgBtn default_ = mbOK;
  TMsgDlgBtn cancel_ = mbOK;
  Integer help_context_ = 0;
  std::array<QPushButton*, kMsgDlgBtnCount> push_{};
};

// The caption of a box of the type; the application's name for a custom box.
String MsgDlgCaption(TMsgDlgType type);

// Builds the box without showing it. Without a default button: OK when in the set, else Yes
// when in the set, else Retry.
std::unique_ptr<TMessageForm> CreateMessageBox(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                               std::optional<TMsgDlgBtn> defaultButton = std::nullopt);

// Shows the box modally, centred on the screen, and returns the modal result of the button
// pressed. Through the modal seam: a test's responder answers instead. Main thread only.
TModalResult ShowMessageBox(const String& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            Integer helpContext = 0);
// The same at a position: x >= 0 sets the left edge, y >= 0 the top edge; a negative one keeps
// the box centred that way.
TModalResult ShowMessageBoxAt(const String& text, TMsgDlgType type, TMsgDlgButtons buttons, Integer x,
                              Integer y, Integer helpContext = 0);
// A notice with the application's name as caption and one OK button.
TModalResult ShowInfoBox(const String& text);

}  // namespace halvoy
