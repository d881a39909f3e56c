// Services of the engine's pages and components: text search inside a page, the datasets a form
// and the data modules own, and the classes stored reports name.
#pragma once

#include <array>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TComponent;
class TRpMetafile;
class TStringList;

// True when a text record of the page contains text. Without matchCase both sides are upper-cased
// (double-byte characters, trail bytes included, stay as they are) and a match never starts inside
// a double-byte character. One search at a time: a search started while one runs waits, letting
// pending messages run.
bool FindTextInMetafile(const String& text, const TRpMetafile& metafile, bool matchCase);

// The datasets the form owns, also those inside its owned containers (components that are not
// datasets and own components), then, when asked, those each data module owns directly; names
// with their dataset objects, a name that occurs twice listed twice. form may be nullptr.
TOwned<TStringList> CollectDataSets(TComponent* form, bool includeDataModules);

// The classes stored reports name, in registration order; Class is nullptr for a class this
// engine does not have (yet), which stays unregistered.
struct TRpClassEntry {
  const char* Name;
  TClass Class;
};
const std::array<TRpClassEntry, 9>& ReportClasses();

// Registers the classes above; the finalisation unregisters them and forgets the search text.
void InitializeRpExtra();
void FinalizeRpExtra();

}  // namespace halvoy
