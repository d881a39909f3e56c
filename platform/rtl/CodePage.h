// Code pages: the ANSI code page (949), code-page information and conversions between code
// pages, UTF-16 and UTF-8 with the replacement rules of the Windows conversion functions.
//
// Replacement rules (bad input never throws, crashes or vanishes silently):
// - bytes of a code page that are not a valid character become U+003F '?'. In a double-byte
//   code page an invalid pair of a lead byte and a non-ASCII byte of the trail-byte ranges is
//   one '?'; a lead byte followed by anything else (an ASCII byte, a byte outside the trail
//   ranges, nothing at the end of the input) is one '?' alone and the next byte is read again,
//   so quotes, delimiters and letters after a stray lead byte survive;
// - invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence;
// - a UTF-16 character the code page cannot hold, and a lone surrogate, become the default
//   character '?'; a lone surrogate going to UTF-8 becomes U+FFFD (EF BF BD);
// - code page 949 keeps its user-defined area: rows C9 and FE (trail A1..FE) map to U+E000..U+E0BB;
// - code page 1252 maps its five unassigned bytes 81 8D 8F 90 9D to U+0081 .. U+009D and back.
// No best-fit mapping is done: an unmappable character is always the default character.
#pragma once

#include <string_view>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

inline constexpr Cardinal CP_ACP = 0;  // the ANSI code page
inline constexpr Cardinal CP_UTF8 = 65001;
inline constexpr int MAX_LEADBYTES = 12;
inline constexpr int MAX_DEFAULTCHAR = 2;

// The ANSI code page of this system: 949 (Korean, unified Hangul code).
Cardinal GetACP();

struct TCPInfo {
  Cardinal MaxCharSize = 0;
  Byte DefaultChar[MAX_DEFAULTCHAR] = {};
  // Inclusive lead-byte ranges as (first, last) pairs, ended by a zero pair.
  Byte LeadByte[MAX_LEADBYTES] = {};
};

// False (info untouched) for a code page this system cannot convert. CP_ACP means GetACP().
bool GetCPInfo(Cardinal codePage, TCPInfo& info);
bool IsValidCodePage(Cardinal codePage);
// Lead byte of a double-byte character in the ANSI code page: 0x81..0xFE.
// Inline: text scanners ask it for every byte.
inline bool IsDBCSLeadByte(Byte b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsDBCSLeadByte(char c) { return IsDBCSLeadByte(static_cast<Byte>(c)); }
bool IsDBCSLeadByteEx(Cardinal codePage, Byte b);

// Whole-text conversions. They raise EConvertError for a code page IsValidCodePage refuses.
WideString MultiByteToWide(Cardinal codePage, std::string_view bytes);
String WideToMultiByte(Cardinal codePage, std::u16string_view text);
// WideToMultiByte for text that is stored, where a '?' would damage it unseen: false when the code
// page has no form of a character, unmapped then being the index of the first such (a surrogate
// pair counts at its first unit).
bool WideToMultiByteExact(Cardinal codePage, std::u16string_view text, String& out, std::size_t& unmapped);

// Buffer forms with the contract of the Windows functions. A source length of -1 means a
// zero-terminated source, terminator included. A destination size of 0 returns the size the
// result needs and writes nothing. A result that does not fit returns 0 and writes nothing;
// 0 is also returned for a refused code page or bad arguments (a source length of 0 or below
// -1, a negative destination size). On failure errno is ENOBUFS (too small) or EINVAL.
int MultiByteToWideChar(Cardinal codePage, const char* source, int sourceLength, WideChar* dest,
                        int destSize);
int WideCharToMultiByte(Cardinal codePage, const WideChar* source, int sourceLength, char* dest,
                        int destSize);

WideString AnsiToWide(std::string_view s);
String WideToAnsi(std::u16string_view s);
// UTF-8 travels in a String (std::string) of UTF-8 bytes.
WideString Utf8ToWide(std::string_view s);
String WideToUtf8(std::u16string_view s);
String AnsiToUtf8(std::string_view s);
String Utf8ToAnsi(std::string_view s);
// Utf8ToAnsi into out, which has room for s.size() bytes (no character is longer in the ANSI code
// page than in UTF-8), for text of characters the code page's tables hold; false leaves the rest
// to Utf8ToAnsi (out then holds anything).
bool Utf8ToAnsiInPlace(std::string_view s, char* out, std::size_t& written);
// The same for text stored up to a zero byte: false also for text that holds one, found on the
// way instead of in a pass of its own.
bool Utf8TextToAnsiInPlace(std::string_view s, char* out, std::size_t& written);
// AnsiToWide into out, which has room for s.size() units (no character takes more units than
// bytes), for text of characters the code page's tables hold; false leaves the rest to AnsiToWide
// (out then holds anything).
bool AnsiToWideInPlace(std::string_view s, char16_t* out, std::size_t& written);

}  // namespace halvoy
