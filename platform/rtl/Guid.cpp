/*
 * Creates, prints and parses 16-byte GUIDs. Printing and parsing share one 38-character layout,
 * with D1 to D3 as whole numbers and D4 byte by byte, so StringToGUID reverses GUIDToString
 * whatever the machine's byte order.
 */
#include "platform/rtl/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits at s[pos..pos+count) as one number; false on a non-hex character.
bool ReadHex(const String& s, std::size_t pos, int count, UInt64& value) {
  // Does no bounds check: the caller must know that the digits lie inside s. "1F" gives 1, then 1
  // * 16 + 15 = 31.
  value = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = HexDigit(s[pos + i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<UInt64>(digit);
  }
  return true;
}

// The length is tested first, which makes the fixed indexes below valid. A false result can leave
// guid partly filled.
bool ParseGUID(const String& s, TGUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (s.size() != 38 || s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' ||
      s[37] != '}')
    return false;
  UInt64 v;
  if (!ReadHex(s, 1, 8, v)) return false;
  guid.D1 = static_cast<LongWord>(v);
  if (!ReadHex(s, 10, 4, v)) return false;
  guid.D2 = static_cast<Word>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  guid.D3 = static_cast<Word>(v);
  // The step from 22 to 25 skips the dash at 24; the last pair takes 35 and 36, just before the
  // brace.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, v)) return false;
    guid.D4[i] = static_cast<Byte>(v);
  }
  return true;
}

}  // namespace

Integer CreateGUID(TGUID& guid) {
  Byte bytes[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues until all 16 are filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    got += static_cast<std::size_t>(n);
  }
  std::memcpy(&guid, bytes, sizeof guid);
  // Replaces only the top four bits: 0xABCD becomes 0x4BCD.
  guid.D3 = static_cast<Word>((guid.D3 & 0x0FFF) | 0x4000);    // version 4
  guid.D4[0] = static_cast<Byte>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return 0;
}

String GUIDToString(const TGUID& guid) {
  // Room for 38 characters and the terminating zero.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.D1), static_cast<unsigned>(guid.D2),
                static_cast<unsigned>(guid.D3), guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4],
                guid.D4[5], guid.D4[6], guid.D4[7]);
  return String(buf, 38);
}

TGUID StringToGUID(const String& s) {
  TGUID guid;
  if (!ParseGUID(s, guid)) throw EConvertError("'%s' is not a valid GUID value", {s});
  return guid;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

}  // namespace halvoy
