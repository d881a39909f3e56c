/*
 * Carries a login through two separately loaded modules. Execute packs the component's fields into
 * a parameter block, lets the login module fill the block and the login record, and copies the
 * answers back; only after a successful login does it call the check module. Both call helpers
 * load their module, look up one entry point by name and show an error box when that entry is
 * missing.
 */
#include "app/foundation/settings/DlgID.h"

#include <QGuiApplication>

#include "app/foundation/db/SuiteModule.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr const char* kLoginModule = "HLVResource.dll";
constexpr const char* kCheckModule = "HLVCheckImpl.dll";

// The callback runs before the box opens, so the caller's other work has ended by the time the box
// handles events.
void ShowModuleMissing(const String& dllName, void (*beforeMessage)()) {
  if (beforeMessage != nullptr) beforeMessage();
  ShowMessageBox(Utf8ToAnsi("실행모듈(") + dllName +
                     Utf8ToAnsi(")을 찾을 수 없습니다.\r\nHalvoy2012 실행파일 폴더를 확인해 주시기 바랍니다"),
                 mtError, mbOKOnly);
}

void ShowModuleDamaged(const String& dllName, void (*beforeMessage)()) {
  if (beforeMessage != nullptr) beforeMessage();
  ShowMessageBox(Utf8ToAnsi("실행모듈(") + dllName +
                     Utf8ToAnsi(")이 잘못되었습니다.\r\n최신 모듈인지 확인해 주시기 바랍니다"),
                 mtError, mbOKOnly);
}

}  // namespace

HALVOY_CLASS_IMPL(TDlgID, TComponent)

TDlgID::TDlgID(TComponent* owner) : TComponent(owner) {}

// Sends back the reserved byte that the last successful login returned, 0 before the first.
TLoginParamBlock TDlgID::MakeParamBlock() const {
  TLoginParamBlock block{};
  block.ModalResult = ModalResult;
  block.Reserved = reserved_;
  block.LogIn = LogIn ? 1 : 0;
  block.IPAddr.Assign(IPAddr);
  block.PCID.Assign(PCID);
  block.UserID.Assign(UserID);
  block.Password.Assign(Password);
  // A 32-bit slot that a module could not use on this system anyway: the program passes none.
  block.WindowHandle = 0;
  block.Title.Assign(FromQString(QGuiApplication::applicationDisplayName()));
  return block;
}

bool TDlgID::Execute(TLoginRecord& loginRecord, bool showDialog) {
  TLoginParamBlock block = MakeParamBlock();
  if (!CallIDPassCheck(loginRecord, block, showDialog, BeforeMessage)) {
    // The module's answer tells a refusal (a check ran) from a cancel; the caller needs it to
    // show the refusal's message. Nothing else comes back.
    ModalResult = block.ModalResult;
    LogIn = block.LogIn != 0;
    return false;
  }
  ModalResult = block.ModalResult;
  reserved_ = block.Reserved;
  LogIn = block.LogIn != 0;
  IPAddr = block.IPAddr.Str();
  PCID = block.PCID.Str();
  UserID = block.UserID.Str();
  Password = block.Password.Str();
  // Runs after the copy so that it passes the user ID the login module returned. Its result is
  // ignored: the login stands even if the check module is missing or answers 0.
  CallLoginCheck(UserID, String(), 1, BeforeMessage);
  return true;
}

bool CallIDPassCheck(TLoginRecord& loginRecord, TLoginParamBlock& block, bool showDialog,
                     void (*beforeMessage)()) {
  const TSuiteModule module(kLoginModule);
  if (!module.Loaded()) {
    ShowModuleMissing(kLoginModule, beforeMessage);
    return false;
  }
  const auto check = module.Entry<THLVIDPassCheck>("HLVIDPassCheck");
  if (check == nullptr) {
    ShowModuleDamaged(kLoginModule, beforeMessage);
    return false;
  }
  // block and loginRecord are passed by address, so the module writes its answers straight into
  // the caller's objects.
  return check(&loginRecord, &block, showDialog ? 1 : 0) != 0;
}

bool CallLoginCheck(const String& userID, const String& text, Integer flag, void (*beforeMessage)()) {
  const TSuiteModule module(kCheckModule);
  // Unlike the login module, a missing check module shows no message.
  if (!module.Loaded()) return false;
  const auto check = module.Entry<TLOGINCheck>("LOGINCheck");
  if (check == nullptr) {
    ShowModuleDamaged(kCheckModule, beforeMessage);
    return false;
  }
  // The entry point takes pointers to short strings, so both copies are locals that last through
  // the call.
  const TShortString255 user = TShortString255::Of(userID);
  const TShortString255 second = TShortString255::Of(text);
  return check(&user, &second, flag) != 0;
}

}  // namespace halvoy
