/*
 * Keeps the table that turns a function name into a new element object. Registration appends
 * entries to one global library and lookup walks them in order, so InitializeFunctionLibrary has
 * to run before a function is registered or created by name.
 */
#include "reports/expressions/RpLibrary.h"

#include "platform/rtl/AnsiStrings.h"
#include "reports/expressions/RpExpr.h"
#include "reports/expressions/RpFunctions.h"

namespace halvoy {

TRpFunctionLibrary* FunctionLibrary = nullptr;
char ArgumentSeparator = ',';

TRpLibrary::TRpLibrary() = default;
TRpLibrary::~TRpLibrary() = default;

void TRpLibrary::AddEntry(TRpLibraryEntry entry) { entries_.push_back(std::move(entry)); }

const TRpLibraryEntry& TRpLibrary::EntryAt(int position) const {
  return entries_.at(static_cast<std::size_t>(position));
}

const TRpLibraryEntry* TRpLibrary::Find(const String& name) const {
  // The first match wins: a later entry whose name differs only in case is stored but not found
  // here.
  for (const TRpLibraryEntry& entry : entries_) {
    if (AnsiSameText(entry.Name, name)) return &entry;
  }
  return nullptr;
}

std::unique_ptr<TRpEvElementFunction> TRpFunctionLibrary::CreateFunctionElement(const String& name) const {
  const TRpLibraryEntry* entry = Find(name);
  if (entry == nullptr || entry->ElementClass == nullptr) return nullptr;
  return entry->ElementClass();
}

void RegisterFunction(TRpEvElementFunctionClass elementClass, const String& name, const String& description,
                      const String& argumentCode, const String& vendor) {
  // The braces follow the member order of TRpLibraryEntry, not the parameter order.
  FunctionLibrary->AddEntry({description, argumentCode, elementClass, name, vendor});
}

void InitializeFunctionLibrary() {
  ArgumentSeparator = ',';
  FunctionLibrary = new TRpFunctionLibrary;
  RegisterBuiltInFunctions();
}

void FinalizeFunctionLibrary() {
  delete FunctionLibrary;
  FunctionLibrary = nullptr;
}

}  // namespace halvoy
