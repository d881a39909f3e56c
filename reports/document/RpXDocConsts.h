// Message texts of the tagged-line document, its decoders and its page drawing.
#pragma once

namespace halvoy {

inline constexpr const char* SRpXPageWidthMissing = "page width missing";
inline constexpr const char* SRpXPageHeightMissing = "page height missing";
inline constexpr const char* SRpXLzwEndOfStream = "LZWDecode: End of stream";
inline constexpr const char* SRpXLzwBadCode = "LZWDecode: code>=idxCodeTable";
inline constexpr const char* SRpXLzwTableFull = "LZWDecode: code table full without a clear code";
inline constexpr const char* SRpXLzwTooLarge = "LZWDecode: output too large";
inline constexpr const char* SRpXImageNotAvailable = "Image not available";
inline constexpr const char* SRpXPageTooLarge = "Page %d is too large to draw at this zoom";

}  // namespace halvoy
