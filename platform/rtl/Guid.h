// GUIDs: the 16-byte record, its text form and random generation.
#pragma once

#include <array>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TGUID {
  LongWord D1 = 0;
  Word D2 = 0;
  Word D3 = 0;
  std::array<Byte, 8> D4{};
  bool operator==(const TGUID&) const = default;
};
static_assert(sizeof(TGUID) == 16, "TGUID is stored as 16 bytes");

// A random (version 4) GUID from the kernel's generator; returns 0 (S_OK), or raises EOSError
// when no random bytes can be had.
Integer CreateGUID(TGUID& guid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
String GUIDToString(const TGUID& guid);
// Exactly that form, hexadecimal digits in either case; otherwise EConvertError
// "'%s' is not a valid GUID value".
TGUID StringToGUID(const String& s);

bool IsEqualGUID(const TGUID& a, const TGUID& b);

}  // namespace halvoy
