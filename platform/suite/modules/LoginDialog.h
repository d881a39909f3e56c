// The login module's dialog: user ID and password, OK and Cancel.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Object names a caller (or a test driving the dialog) finds the parts by.
inline constexpr const char* kLoginDialogName = "HLVLoginDialog";
inline constexpr const char* kLoginUserEditName = "EditUserID";
inline constexpr const char* kLoginPasswordEditName = "EditPassword";

// Shows the dialog modally over the running application, the user ID filled in; the texts are
// CP949. False when the user cancels, or when there is no application to show it in.
bool RunLoginDialog(const String& title, String& userID, String& password);

}  // namespace halvoy
