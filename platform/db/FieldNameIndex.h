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

// One dataset's look-ups from its last open, for the next: a statement opened again mostly asks
// the same names of the same fields. Kept by the caller across opens; only TFieldNameIndex reads it.
struct TFieldFindMemo {
  // The top-level fields' names when the places were found: any difference drops them.
  std::vector<String> FieldNames;
  // The n-th name asked and its place (-1: none); kNotKept where the name was not an ASCII word.
  // One entry for both: a failed allocation cannot leave a name without its place.
  struct TAsked {
    String Name;
    int Place;
  };
  std::vector<TAsked> Asked;
  static constexpr int kNotKept = -2;
};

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
  // KeepFinds, with the last open's look-ups: a name asked as the same n-th name as then, to the
  // byte, has the place found then, while the fields have the same names in the same order.
  void KeepFinds(std::size_t expected, TFieldFindMemo& memo);
  // For each definition of defs in turn, the place among the dataset's top-level fields of the one
  // of its name (-1: none), as Find finds it. False where fields or definitions nest: names are
  // then full names, which Find tells.
  bool PlaceDefinitions(const TFieldDefs& defs, std::vector<int>& places) const;
  // The first definition of each top-level field, by the field's place, from PlaceDefinitions'
  // places of defs: what binding a field by its name finds.
  static std::vector<TFieldDef*> FirstDefinitions(const TFieldDefs& defs, const std::vector<int>& places,
                                                  std::size_t fieldCount);

 private:
  // The names' list, made at the first look-up that needs it.
  const TNameList& Names() const;

  const TDataSet& data_set_;
  mutable TNameList names_;
  mutable bool named_ = false;
  // Every top-level field's name is an ASCII word.
  bool ascii_ = true;
  // Whether any field has nested fields (or a parent): only then can a full name find one.
  bool nested_ = false;
  struct TFound {
    const String* name;
    int place;
  };
  bool keep_finds_ = false;
  mutable std::vector<TFound> found_;
  TFieldFindMemo* memo_ = nullptr;
};

}  // namespace halvoy
