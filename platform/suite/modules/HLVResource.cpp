// The login module: checks a user ID and password against the module's user file, with the login
// dialog or, when the program got them on its command line, without it; fills the login record and
// hands the parameter block back.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/suite/SuiteFiles.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/suite/modules/LoginDialog.h"
#include "platform/suite/modules/ModuleExport.h"
#include "platform/suite/modules/UserFile.h"

namespace halvoy {
namespace {

constexpr std::string_view kModule = "HLVResource";
// The modal result tells the program whether a check ran: OK when it did (and refused or let in),
// none when the user cancelled the dialog, which the program takes silently.
constexpr Byte kModalNone = 0;
constexpr Byte kModalOk = 1;

String HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return String();
  return name;
}

}  // namespace
}  // namespace halvoy

// True when the user is let in. The block's modal result tells a refusal (OK: the check ran) from a
// cancelled dialog (none); its login flag is set only with success.
HALVOY_MODULE_EXPORT halvoy::Byte HLVIDPassCheck(halvoy::TLoginRecord* record,
                                                 halvoy::TLoginParamBlock* block, std::int32_t showDialog) {
  using namespace halvoy;
  return GuardedEntry(kModule, [&]() -> Byte {
    if (record == nullptr || block == nullptr) return 0;
    String userID = block->UserID.Str();
    String password = block->Password.Str();
    block->LogIn = 0;
    if (showDialog != 0) {
      if (!RunLoginDialog(block->Title.Str(), userID, password)) {
        block->ModalResult = kModalNone;
        return 0;
      }
      block->UserID.Assign(userID);
      block->Password.Assign(password);
    }
    block->ModalResult = kModalOk;
    const TLoginCheck check = CheckLogin(userID, password);
    if (!check.Error.empty()) SuiteLog(kModule, "nobody can log in: " + check.Error);
    if (!check.Accepted) return 0;
    std::memset(record, 0, sizeof(*record));
    record->UserID.Assign(check.UserID);
    record->UserName.Assign(check.UserName);
    // The user file knows no rights; every user may open the viewer.
    record->ViewerRight = 1;
    block->PCID.Assign(HostName());
    block->LogIn = 1;
    return 1;
  });
}

static_assert(std::is_same_v<decltype(&HLVIDPassCheck), halvoy::THLVIDPassCheck>);
