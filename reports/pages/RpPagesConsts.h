// Message texts of the page store, its compression and the page pictures.
#pragma once

namespace halvoy {

inline constexpr const char* SRpPageNotFound = "Page %d not found in the page store";
inline constexpr const char* SRpBadPageOffset = "Damaged page store: offset %d is outside the pages";
inline constexpr const char* SRpBadPageRecord = "Damaged page store: the record of page %d is inconsistent";
inline constexpr const char* SRpBadPageCount = "Damaged page store: page count %d";
inline constexpr const char* SRpPageStoreTooLarge = "The page store cannot grow past 2 GiB";
inline constexpr const char* SRpCompressedDataEnds = "Compressed page data ends before the page does";
inline constexpr const char* SRpCompressedDataDamaged = "Compressed page data is damaged";
inline constexpr const char* SRpTempFileError = "Cannot create a temporary file for the pages: %s";
inline constexpr const char* SRpBadPagePicture = "Damaged page picture";

}  // namespace halvoy
