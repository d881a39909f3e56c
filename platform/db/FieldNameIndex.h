// A dataset's fields looked up by name once for each column at an open.
#pragma once

#include <vector>

#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TDataSet;
class TField;
class TFieldDef;
class TFieldDefs;

// The same answers as TDataSet::FindField while the dataset's fields stay as they are: the
// top-level names are tested for ASCII once for all the look-ups instead of at each comparison.
class TFieldNameIndex {
 public:
  explicit TFieldNameIndex(const TDataSet& dataSet);
  TField* Find(const String& name) const;
  // From now on each Find keeps the name asked and the place found, in the order asked, for
  // PlaceDefinitions: an open asks for its columns' names once to mark them and again for the
  // definitions made of them. The names asked must stay as they are while the index is used.
  void KeepFinds(std::size_t expected);
  // For each definition of defs in turn, the place among the dataset's top-level fields of the one
  // of its name (-1: none), as Find finds it. False where fields or definitions nest: names are
  // then full names, which Find tells.
  bool PlaceDefinitions(const TFieldDefs& defs, std::vector<int>& places) const;
  // The first definition of each top-level field, by the field's place, from PlaceDefinitions'
  // places of defs: what binding a field by its name finds.
  static std::vector<TFieldDef*> FirstDefinitions(const TFieldDefs& defs, const std::vector<int>& places,
                                                  std::size_t fieldCount);

 private:
  const TDataSet& data_set_;
  TNameList names_;
  // Whether any field has nested fields (or a parent): only then can a full name find one.
  bool nested_ = false;
  struct TFound {
    const String* name;
    int place;
  };
  bool keep_finds_ = false;
  mutable std::vector<TFound> found_;
};

}  // namespace halvoy
