// The login component: start-up runs the suite's login module through it, which shows the suite's
// login dialog (or checks the user ID and password the program was given) and fills the login
// record; the suite's check module is then told of the login.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/RtlTypes.h"
#include "platform/suite/SuiteRecords.h"

namespace halvoy {

class TDlgID : public TComponent {
  HALVOY_CLASS(TDlgID, TComponent)
 public:
  explicit TDlgID(TComponent* owner);

  // True on a successful login: the login module's answers are copied back into the fields below
  // and the check module is told of the user. Otherwise only ModalResult and LogIn take the
  // module's answer (set and false: the login was refused; a missing module leaves them), and
  // the other fields keep their values. A missing login module or entry point shows its error
  // message first.
  bool Execute(TLoginRecord& loginRecord, bool showDialog);

  // The parameter block as Execute hands it to the login module: the fields below, each text cut
  // to 255 bytes, no window handle, and the application's title.
  TLoginParamBlock MakeParamBlock() const;

  // Called before Execute shows a message (the box runs the event loop): a caller with work
  // running on another thread ends it there. nullptr: nothing.
  void (*BeforeMessage)() = nullptr;

  // Passed in and handed back by the login module.
  Byte ModalResult = 0;
  bool LogIn = false;
  String IPAddr;
  String PCID;  // the workstation, as the login module names it
  String UserID;
  String Password;

 private:
  Byte reserved_ = 0;  // the block's reserved byte, kept for the next call
};

// The login module's check ("HLVResource.dll", "HLVIDPassCheck"): its answer, or false with an
// error message when the module or its entry point is missing (beforeMessage, when given, called
// first).
bool CallIDPassCheck(TLoginRecord& loginRecord, TLoginParamBlock& block, bool showDialog,
                     void (*beforeMessage)() = nullptr);
// Tells the check module ("HLVCheckImpl.dll", "LOGINCheck") of a login; false when the module is
// missing (silently) or lacks its entry point (with the error message; beforeMessage, when
// given, called first).
bool CallLoginCheck(const String& userID, const String& text, Integer flag,
                    void (*beforeMessage)() = nullptr);

}  // namespace halvoy
