// Texts of the document viewer and its search dialog.
#pragma once

namespace halvoy {

inline constexpr const char* SRpXViewerCaption = "Report Preview : ";
inline constexpr const char* SRpXPageStatus = "Page: %-d of %-d";
inline constexpr const char* SRpXZoomStatus = "Zoom: %-4.0f %%";
inline constexpr const char* SRpXThumbNails = "ThumbNails";
inline constexpr const char* SRpXSearchResults = "Search Results";
inline constexpr const char* SRpXSearchTextGroup = "Search Text";
inline constexpr const char* SRpXNoMatchingText = "No matching text";
inline constexpr const char* SRpXSelectPage = "Select Page";
inline constexpr const char* SRpXGoToPagePrompt = "Go to page >>";
inline constexpr const char* SRpXLoadFilter = "XML and RpX files|*.xml;*.rpx";
inline constexpr const char* SRpXClose = "&Close";
inline constexpr const char* SRpXCloseHint = "Close Preview";
inline constexpr const char* SRpXCancelHint = "Cancel the report";
inline constexpr const char* SRpXCopyHint = "Copy page to clipboard";
inline constexpr const char* SRpXSearchCaption = "RpX Text Search";
inline constexpr const char* SRpXSearchFor = "Search for :";
inline constexpr const char* SRpXMatchCase = "Match Case";
inline constexpr const char* SRpXCancel = "Cancel";
inline constexpr const char* SRpXSearch = "Search";
// A file chosen to load that is not a document the viewer can read.
inline constexpr const char* SRpXNotADocument = "The file %s could not be read as a report document";
// A page that cannot be drawn (the reason follows).
inline constexpr const char* SRpXPageNotShown = "Page %d cannot be shown: %s";

}  // namespace halvoy
