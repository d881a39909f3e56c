// Value comparison of the record store: the tolerance settings, sort columns, the parse of
// index field names, and the text, byte and variant comparisons behind TData::CompareValues.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TData;
class TDalObjectList;
class TFieldDesc;
class TMemData;

// Process-wide tolerances of value comparisons; the store only reads them. SingleTolerance
// switches the platform's tolerant single comparison on when positive; the other two are the
// tolerances themselves (0: exact). DateTimeTolerance defaults to about one millisecond.
struct TCompareTolerances {
  double SingleTolerance = 0;
  double DoubleTolerance = 0;
  double DateTimeTolerance = 1.15e-08;
};
TCompareTolerances& CompareTolerances() noexcept;

enum TSortType : Byte { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };

// One index field: ascending and case-sensitive unless told otherwise.
class TSortColumn : public TObject {
  HALVOY_CLASS(TSortColumn, TObject)
 public:
  TSortColumn() = default;
  TFieldDesc* FieldDesc = nullptr;
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
};

// Appends to columns the sort columns of an index field names text («NAME DESC CIS; [FIRST
// NAME], ID BIN»), each made by the store's InitSortColumn. Raises "Invalid IndexFieldNames
// format!" or "Field %s not found"; columns then holds those parsed so far.
void ParseIndexFieldNames(TMemData& data, const String& text, TDalObjectList& columns);

// The comparison of TData::CompareValues, by the first value's type (stored forms).
Integer CompareStoredValues(TData& data, const void* value1, Integer len1, Integer options, bool isFixed2,
                            Word dataType2, Integer len2, const void* value2, Word dataType1);

// Two record buffers by the sort columns from firstColumn on: nulls first (last with the
// nulls-last option), descending columns reversed.
Integer CompareRecordsByColumns(TData& data, const TDalObjectList& columns, Byte* rec1, Byte* rec2,
                                Integer firstColumn = 0);

}  // namespace halvoy
