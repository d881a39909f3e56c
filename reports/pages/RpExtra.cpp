/*
 * Searches recorded pages for text, gathers datasets from component trees and keeps the class
 * table for stored reports. Searches share one static state, whose busy flag makes a later search
 * pump messages before it starts. InitializeRpExtra and FinalizeRpExtra walk the same table, so
 * what one registers the other takes out.
 */
#include "reports/pages/RpExtra.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/StringList.h"
#include "reports/bands/RpBand.h"
#include "reports/controls/RpExprControl.h"
#include "reports/controls/RpShape.h"
#include "reports/pages/RpMetafile.h"
#include "reports/report/RpReport.h"

namespace halvoy {

namespace {

struct TSearchState {
  String Text;
  bool Found = false;
  bool MatchCase = false;
  bool Busy = false;
};

TSearchState& Search() {
  static TSearchState state;
  return state;
}

// A dataset is listed but not entered, even if it owns components; with containers set, other
// owners are searched to any depth.
void AddOwnedDataSets(TStringList& list, const TComponent& owner, bool containers) {
  for (Integer i = 0; i < owner.ComponentCount(); ++i) {
    TComponent* component = owner.Components(i);
    if (Is<TDataSet>(component)) {
      list.AddObject(component->Name(), component);
    } else if (containers && component->ComponentCount() > 0) {
      AddOwnedDataSets(list, *component, true);
    }
  }
}

}  // namespace

bool FindTextInMetafile(const String& text, const TRpMetafile& metafile, bool matchCase) {
  TSearchState& search = Search();
  while (search.Busy) {
    TDispatcher* dispatcher = CurrentDispatcher();
    if (dispatcher == nullptr) break;
    dispatcher->ProcessMessages();
  }
  search.Busy = true;
  // Clears the flag on each way out, including an exception from EnumText; left set, it would keep
  // later searches waiting.
  struct TNotBusy {
    TSearchState& search;
    ~TNotBusy() { search.Busy = false; }
  } notBusy{search};
  // Without matchCase the text is upper-cased once here and each record before its comparison, so
  // "Total" finds "TOTAL".
  search.Text = matchCase ? text : AnsiUpperCase(text);
  search.Found = false;
  search.MatchCase = matchCase;
  metafile.EnumText([&search](const String& recordText) {
    const String& subject = search.MatchCase ? recordText : AnsiUpperCase(recordText);
    if (AnsiPos(search.Text, subject) > 0) search.Found = true;
    // False stops EnumText, so records after the first hit are not visited.
    return !search.Found;
  });
  return search.Found;
}

TOwned<TStringList> CollectDataSets(TComponent* form, bool includeDataModules) {
  TOwned<TStringList> list = MakeOwned<TStringList>();
  if (form != nullptr) AddOwnedDataSets(*list, *form, true);
  if (includeDataModules) {
    // No descent here: a dataset inside a data module's container is left out.
    for (Integer i = 0; i < DataModuleCount(); ++i) AddOwnedDataSets(*list, *DataModules(i), false);
  }
  return list;
}

// The report component comes with its own code; the table and query classes
// of stored reports have no class of that name here.
const std::array<TRpClassEntry, 9>& ReportClasses() {
  static const std::array<TRpClassEntry, 9> classes = {{
      {"TBandReport", TBandReport::StaticClass()},
      {"TRpBand", TRpBand::StaticClass()},
      {"TRpGroup", TRpGroup::StaticClass()},
      {"TRpSubDetail", TRpSubDetail::StaticClass()},
      {"TRpExpr", TRpExpr::StaticClass()},
      {"TRpShape", TRpShape::StaticClass()},
      {"TTable", nullptr},
      {"TQuery", nullptr},
      {"TRpChildBand", TRpChildBand::StaticClass()},
  }};
  return classes;
}

void InitializeRpExtra() {
  for (const TRpClassEntry& entry : ReportClasses()) {
    if (entry.Class != nullptr) RegisterClass(entry.Class);
  }
}

void FinalizeRpExtra() {
  for (const TRpClassEntry& entry : ReportClasses()) {
    if (entry.Class != nullptr) UnRegisterClass(entry.Class);
  }
  // The static state outlives this call, so its text is dropped by hand.
  Search().Text.clear();
}

}  // namespace halvoy
