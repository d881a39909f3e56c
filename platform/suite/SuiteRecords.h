// The records and entry points that the program and the suite's modules exchange. The layouts are
// byte exact (packed, little-endian): a module built elsewhere reads the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/RtlTypes.h"
#include "platform/rtl/ShortString.h"

namespace halvoy {

// The program's descrambler key; the constants module scrambles with the same one.
inline constexpr std::uint32_t kDescramblerKey = 417029583;

// Size of the output buffer of the crypto module's two functions, terminator included.
inline constexpr std::size_t kCryptoOutputSize = 2049;

#pragma pack(push, 1)

// A length byte and at most 255 bytes of CP949 text.
using TShortString255 = ShortString<255>;

// One credential slot: the scrambled user and password.
struct TDbCredentialSlot {
  TShortString255 User;
  TShortString255 Password;
};
static_assert(sizeof(TDbCredentialSlot) == 512);

// The record the login module fills; the program reads the user ID, the name and the viewer right.
struct TLoginRecord {
  TShortString255 UserID;
  TShortString255 UserName;
  Byte Reserved[34];
  Byte ViewerRight;  // non-zero: the user may open the prescription viewer
  Byte Reserved2[10];
};
static_assert(sizeof(TLoginRecord) == 557);
static_assert(offsetof(TLoginRecord, UserName) == 256);
static_assert(offsetof(TLoginRecord, ViewerRight) == 546);

// The login parameter block, passed in and handed back by the login module.
struct TLoginParamBlock {
  Byte ModalResult;
  Byte Reserved;
  Byte LogIn;
  TShortString255 IPAddr;
  TShortString255 PCID;
  TShortString255 UserID;
  TShortString255 Password;
  Byte Filler;
  std::uint32_t WindowHandle;  // a 32-bit identifier, never a pointer
  TShortString255 Title;
};
static_assert(sizeof(TLoginParamBlock) == 1288);
static_assert(offsetof(TLoginParamBlock, LogIn) == 2);
static_assert(offsetof(TLoginParamBlock, IPAddr) == 3);
static_assert(offsetof(TLoginParamBlock, PCID) == 259);
static_assert(offsetof(TLoginParamBlock, UserID) == 515);
static_assert(offsetof(TLoginParamBlock, Password) == 771);
static_assert(offsetof(TLoginParamBlock, Filler) == 1027);
static_assert(offsetof(TLoginParamBlock, WindowHandle) == 1028);
static_assert(offsetof(TLoginParamBlock, Title) == 1032);

#pragma pack(pop)

// The font of a hint balloon as the hint window hands it to the hint painter.
struct TFontData {
  std::uint32_t Color;  // 0xBBGGRR
  std::int32_t Size;    // points
  Byte Style;           // bold 1, italic 2, underline 4, strike-out 8
  const char* Name;     // CP949
};

// The entry points, by the names the program looks up. A boolean result is one byte.
using TGetALLDBConstData = void (*)(TDbCredentialSlot* slots, std::int32_t highIndex);
using THLVIDPassCheck = Byte (*)(TLoginRecord* record, TLoginParamBlock* block, std::int32_t showDialog);
using TLOGINCheck = Byte (*)(const TShortString255* userID, const TShortString255* text, std::int32_t flag);
using THLVAES256 = Byte (*)(const char* key, const char* iv, const char* input, char* output);
// The hint painter's entry 1, exported as "HD432Entry1": the device context (the caller's canvas),
// font, window left, top, width, height, text height, colour, hint text, link position, hint style,
// link style, link length, shadow, shadow quality, shadow width, shadow intensity, picture, border,
// border colour.
using THD432Entry1 = void (*)(void* dc, const TFontData* font, std::int32_t left, std::int32_t top,
                              std::int32_t width, std::int32_t height, std::int32_t textHeight,
                              std::uint32_t color, const char* hint, Byte linkPosition, Byte hintStyle,
                              Byte linkStyle, std::int32_t linkLength, Byte shadow, Byte shadowQuality,
                              std::int32_t shadowWidth, std::int32_t shadowIntensity, void* bitmap,
                              Byte border, std::uint32_t borderColor);

}  // namespace halvoy
