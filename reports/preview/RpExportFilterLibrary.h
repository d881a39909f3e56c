// The export filters a preview can save pages through: each entry makes a filter for a file name
// and names its file type for the save dialog. The engine has no filter of its own, so the
// library starts empty.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TRpExportFilter;

struct TRpExportFilterEntry {
  // Makes the filter that writes the given file.
  std::function<std::unique_ptr<TRpExportFilter>(const String& fileName)> FilterClass;
  String Description;
  String Extension;  // without the dot
};

class TRpExportFilterLibrary {
 public:
  std::vector<std::unique_ptr<TRpExportFilterEntry>> Filters;

  // The first entry with that extension, ignoring case; none when no entry has it.
  TRpExportFilterEntry* FindByExtension(const String& extension) const;
  // The file types for a save dialog: the saved-report pages first, then every entry's.
  String GetSaveDialogFilter() const;
};

// The engine's library, between InitializeReports and FinalizeReports; null outside them.
TRpExportFilterLibrary* RpExportFilterLibrary() noexcept;
void InitializeRpExportFilterLibrary();
void FinalizeRpExportFilterLibrary() noexcept;

}  // namespace halvoy
