// Message texts of the page store, its compression and the page pictures.
#pragma once

namespace halvoy {

// Placeholders are filled in order from the braced list at the throw, so a text and its throws
// must change together.
inline constexpr const char* SRpPageNotFound = "Page %d not found in the page store";
// A stream too short for a closing 4-byte link reports size - 4, so an empty one shows -4.
inline constexpr const char* SRpBadPageOffset = "Damaged page store: offset %d is outside the pages";
inline constexpr const char* SRpBadPageRecord = "Damaged page store: the record of page %d is inconsistent";
inline constexpr const char* SRpBadPageCount = "Damaged page store: page count %d";
inline constexpr const char* SRpShortPageHeader = "Damaged page store: %d bytes, less than a header";
// Record links are int32, so a page ending past offset 2147483647 is refused and AddPage cuts it
// off again.
inline constexpr const char* SRpPageStoreTooLarge = "The page store cannot grow past 2 GiB";
inline constexpr const char* SRpCompressedDataEnds = "Compressed page data ends before the page does";
// Raised when the declared plain length is negative or above 8 per coded byte: a 10-byte body has
// 6, so at most 48.
inline constexpr const char* SRpCompressedDataDamaged = "Compressed page data is damaged";
inline constexpr const char* SRpTempFileError = "Cannot create a temporary file for the pages: %s";
inline constexpr const char* SRpBadPagePicture = "Damaged page picture";
inline constexpr const char* SRpPageUnreadable = "Page %d: %s";
inline constexpr const char* SRpPictureHeader = "Damaged page picture: not a page picture of this version";
inline constexpr const char* SRpPictureChecksum = "Damaged page picture: the checksum does not match";
inline constexpr const char* SRpPictureRecordEnds = "Damaged page picture: record %d runs past its end";
inline constexpr const char* SRpPictureRecordLonger =
    "Damaged page picture: record %d is longer than its content";
inline constexpr const char* SRpPictureUnknownRecord =
    "Damaged page picture: record %d has code %d, which pages never hold";
// Record 0 means the begin record's bounding rectangle; later records count from 1.
inline constexpr const char* SRpPictureOutOfLimits =
    "Damaged page picture: record %d is out of the page's limits";
inline constexpr const char* SRpPictureBadValue = "Damaged page picture: record %d holds an invalid value";
// The count includes the end record, which must finish exactly where the data does.
inline constexpr const char* SRpPictureRecordCount =
    "Damaged page picture: the records do not end as counted";

}  // namespace halvoy
