// The function library: the process-wide table of function element classes by name.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TRpEvElementFunction;

// Creates a new element of one function class (the library's class reference).
using TRpEvElementFunctionClass = std::unique_ptr<TRpEvElementFunction> (*)();

template <class T>
std::unique_ptr<TRpEvElementFunction> RpCreateFunction() {
  return std::make_unique<T>();
}

struct TRpLibraryEntry {
  // A syntax line, "|", then a sentence.
  String Description;
  // A category digit, then one letter per argument: "B" logical, "N" numeric, "S" text, "V" any.
  String ArgumentCode;
  TRpEvElementFunctionClass ElementClass = nullptr;
  String Name;
  String Vendor;
};

// Entries keyed by name (compared without regard to case), in the order they were added.
class TRpLibrary {
 public:
  TRpLibrary();
  TRpLibrary(const TRpLibrary&) = delete;
  TRpLibrary& operator=(const TRpLibrary&) = delete;
  virtual ~TRpLibrary();

  void AddEntry(TRpLibraryEntry entry);
  int Count() const noexcept { return static_cast<int>(entries_.size()); }
  virtual const TRpLibraryEntry& EntryAt(int position) const;
  // The entry of that name, or nothing.
  const TRpLibraryEntry* Find(const String& name) const;

 private:
  std::vector<TRpLibraryEntry> entries_;
};

class TRpFunctionLibrary : public TRpLibrary {
 public:
  // A new element of the named function's class, or nothing when the library has no such name.
  std::unique_ptr<TRpEvElementFunction> CreateFunctionElement(const String& name) const;
};

extern TRpFunctionLibrary* FunctionLibrary;
// Separates the arguments of a call.
extern char ArgumentSeparator;

void RegisterFunction(TRpEvElementFunctionClass elementClass, const String& name, const String& description,
                      const String& argumentCode, const String& vendor);

// Creates FunctionLibrary with the built-in functions, and frees it.
void InitializeFunctionLibrary();
void FinalizeFunctionLibrary();

}  // namespace halvoy
