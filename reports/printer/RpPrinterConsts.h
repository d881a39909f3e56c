// Message texts of the report printer.
#pragma once

namespace halvoy {

// Plain message texts as inline constants shared by all that include them; SRpNoPaperSize is a
// printf-style format and needs two integers.
inline constexpr const char* SRpPrinterNotReady = "RpPrinter not ready";
inline constexpr const char* SRpIllegalNewPage = "Illegal call to NewPage";
inline constexpr const char* SRpNoPrintJob = "The printer cannot print report pages";
inline constexpr const char* SRpNoPaperSize =
    "The paper (%d x %d tenths of a millimetre) has no size to lay pages out on";

}  // namespace halvoy
