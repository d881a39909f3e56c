// The login module's user file, "HLVUsers.txt" in the Windows folder: one user a line,
// "USERID:NAME:iterations:salt-hex:hash-hex", the hash PBKDF2-HMAC-SHA-256 of the password's UTF-8
// bytes (16-byte salt, 32-byte hash); the file is UTF-8 and only its owner may read it.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TLoginCheck {
  bool Accepted = false;
  String UserID;    // CP949, as the file has it
  String UserName;  // CP949
  String Error;     // why the file could not be used; empty for a plain refusal
};

// Checks a CP949 user ID and password against the file. An unknown user, a wrong or empty
// password, or a file that is missing, readable by others or damaged anywhere refuses.
TLoginCheck CheckLogin(const String& userID, const String& password);

}  // namespace halvoy
