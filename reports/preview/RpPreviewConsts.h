// The previews' texts.
#pragma once

namespace halvoy {

// The saved-report file type in a save dialog's list.
inline constexpr const char* SRpSavedReportFiles = "Report pages";

// The standard preview form.
inline constexpr const char* SRpPreviewCaption = "Report Preview : ";
inline constexpr const char* SRpThumbNails = "ThumbNails";
inline constexpr const char* SRpSearchResults = "Search Results";
inline constexpr const char* SRpSearchText = "Search Text";
inline constexpr const char* SRpPage = "Page";
inline constexpr const char* SRpOf = "of";
inline constexpr const char* SRpNoMatchingText = "No matching text";
inline constexpr const char* SRpSelectPageFrom = "Select a page from 1 to %d";
inline constexpr const char* SRpEnterPageNumber = "Enter page number";
inline constexpr const char* SRpSaveReport = "Save report";
inline constexpr const char* SRpLoadReport = "Load report";
inline constexpr const char* SRpFileDoesNotExist = "File does not exist";
inline constexpr const char* SRpClose = "&Close";
// A save whose extension no export filter claims.
inline constexpr const char* SRpNoFilterForExtension =
    "No file type with the extension .%s can be saved; nothing was written to %s";
// A save or export that failed (the reason follows).
inline constexpr const char* SRpSaveFailed = "The report could not be saved to %s: %s";
inline constexpr const char* SRpLoadFailed = "The report could not be loaded from %s: %s";
// A printer without its report cannot run the report again into an export filter.
inline constexpr const char* SRpExportNeedsReport = "Only a report's own pages can be exported";

// Tool button hints.
inline constexpr const char* SRpHintZoomFit = "Zoom to fit";
inline constexpr const char* SRpHintZoomWidth = "Zoom to width";
inline constexpr const char* SRpHintZoom100 = "100% Size";
inline constexpr const char* SRpHintFirstPage = "First page";
inline constexpr const char* SRpHintNextPage = "Next page";
inline constexpr const char* SRpHintPreviousPage = "Previous page";
inline constexpr const char* SRpHintLastPage = "Last page";
inline constexpr const char* SRpHintGotoPage = "Select a Page";
inline constexpr const char* SRpHintFind = "Search for Text";
inline constexpr const char* SRpHintPrintSetup = "Printer setup";
inline constexpr const char* SRpHintPrint = "Print";
inline constexpr const char* SRpHintSave = "Save report";
inline constexpr const char* SRpHintLoad = "Load report";
inline constexpr const char* SRpHintClose = "Close Preview";
inline constexpr const char* SRpHintCancel = "Cancel the report";
inline constexpr const char* SRpHintCopy = "Copy page to clipboard";
inline constexpr const char* SRpHintZoomMenu = "Set Display Zoom";

// The search dialog.
inline constexpr const char* SRpMatchCase = "Match case";
inline constexpr const char* SRpSearch = "Search";
inline constexpr const char* SRpCancel = "Cancel";

// The progress form.
inline constexpr const char* SRpPrintingProgress = "Printing progress";
inline constexpr const char* SRpCompleted = " Completed";

}  // namespace halvoy
