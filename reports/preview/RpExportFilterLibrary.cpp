/*
 * Holds the engine's one library in a file-local owner and answers from its entries in list order,
 * which the save command counts on when it turns a chosen filter's place back into an entry.
 */
#include "reports/preview/RpExportFilterLibrary.h"

#include "platform/rtl/AnsiStrings.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/preview/RpPreviewConsts.h"

namespace halvoy {

namespace {

std::unique_ptr<TRpExportFilterLibrary> library;

}  // namespace

TRpExportFilterEntry* TRpExportFilterLibrary::FindByExtension(const String& extension) const {
  for (const std::unique_ptr<TRpExportFilterEntry>& entry : Filters) {
    if (AnsiSameText(entry->Extension, extension)) return entry.get();
  }
  return nullptr;
}

String TRpExportFilterLibrary::GetSaveDialogFilter() const {
  String filter = String(SRpSavedReportFiles) + "(*." + "RPF" + ")|*." + "RPF";
  // An entry "Text" with the extension "TXT" adds "|Text (*.TXT)|*.TXT", one description and one
  // pattern.
  for (const std::unique_ptr<TRpExportFilterEntry>& entry : Filters) {
    filter += "|" + entry->Description + " (*." + entry->Extension + ")|*." + entry->Extension;
  }
  return filter;
}

TRpExportFilterLibrary* RpExportFilterLibrary() noexcept { return library.get(); }

void InitializeRpExportFilterLibrary() { library = std::make_unique<TRpExportFilterLibrary>(); }

void FinalizeRpExportFilterLibrary() noexcept { library.reset(); }

}  // namespace halvoy
