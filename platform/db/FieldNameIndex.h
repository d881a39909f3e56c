// A dataset's fields looked up by name once for each column at an open.
#pragma once

#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TDataSet;
class TField;

// The same answers as TDataSet::FindField while the dataset's fields stay as they are: the
// top-level names are tested for ASCII once for all the look-ups instead of at each comparison.
class TFieldNameIndex {
 public:
  explicit TFieldNameIndex(const TDataSet& dataSet);
  TField* Find(const String& name) const;
  // The place among the dataset's top-level fields of the one named so, or -1.
  int IndexOfTopLevel(const String& name) const { return names_.IndexOf(name); }
  // Whether any field has nested fields (or a parent).
  bool Nested() const noexcept { return nested_; }

 private:
  const TDataSet& data_set_;
  TNameList names_;
  // Whether any field has nested fields (or a parent): only then can a full name find one.
  bool nested_ = false;
};

}  // namespace halvoy
