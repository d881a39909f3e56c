// The previews' texts.
#pragma once

namespace halvoy {

// The saved-report file type in a save dialog's list.
inline constexpr const char* SRpSavedReportFiles = "Report pages";

}  // namespace halvoy
