/*
 * Translates record store data types to framework field types and back, with one switch for each
 * direction. The two are not exact inverses, since several codes share one counterpart: ftAutoInc
 * becomes dtInt32, which comes back as ftInteger. A caller that wants a narrower number type back
 * passes it as the subtype. An unmapped data type raises an error, while an unmapped field type
 * gives dtUnknown.
 */
#include "Common/dataset/FieldTypeMap.h"

#include "platform/rtl/Exceptions.h"

namespace halvoy {

// Registers the class with a metaclass that forwards to its static functions, so code holding only
// a class reference calls the right map.
HALVOY_FIELD_TYPE_MAP_IMPL(TFieldTypeMap, TObject)

TFieldType TFieldTypeMap::GetFieldType(Word dataType) {
  switch (dataType) {
    case dtUnknown: return ftUnknown;
    case dtAnsiText:
    case dtAnsiTextRef: return ftString;
    case dtWideText:
    case dtWideTextRef: return ftWideString;
    case dtInt8:
    case dtInt16:
    // An unsigned byte reaches 255, which a signed 16-bit field holds.
    case dtUInt8: return ftSmallint;
    case dtInt32: return ftInteger;
    case dtInt64:
    // Values up to 4294967295 exceed a signed 32-bit integer, hence the 64-bit field.
    case dtUInt32:
    case dtUInt64: return ftLargeint;
    case dtUInt16: return ftWord;
    case dtSingle:
    case dtDouble: return ftFloat;
    case dtCurrency: return ftCurrency;
    case dtBcd: return ftBCD;
    case dtFmtBcd: return ftFMTBcd;
    case dtDate: return ftDate;
    case dtTime: return ftTime;
    case dtDateTime: return ftDateTime;
    case dtSqlTimeStamp: return ftTimeStamp;
    case dtSqlTimeStampOffset: return ftSQLTimeStampOffset;
    case dtBoolean: return ftBoolean;
    case dtFixedBytes: return ftBytes;
    case dtVarBytes:
    case dtVarBytesRef: return ftVarBytes;
    case dtBlob: return ftBlob;
    case dtMemo: return ftMemo;
    case dtWideMemo: return ftWideMemo;
    case dtVariant: return ftVariant;
    case dtObject: return ftADT;
    case dtReference: return ftReference;
    case dtArray: return ftArray;
    case dtTable: return ftDataSet;
    case dtGuid: return ftGuid;
    case dtCursor: return ftCursor;
    default: AssertFailed("Unknown data type");
  }
}

Word TFieldTypeMap::GetDataType(TFieldType fieldType, Word subDataType) {
  // Outside the enumeration's named values.
  if (fieldType == ftSQLTimeStampOffset) return dtSqlTimeStampOffset;
  // The field type gives the widest usual type first, which the subtype may then narrow: ftFloat
  // gives dtDouble, but with dtSingle as subtype the answer is dtSingle.
  Word result;
  switch (fieldType) {
    case ftString:
    case ftFixedChar: result = dtAnsiText; break;
    case ftSmallint: result = dtInt16; break;
    case ftInteger:
    case ftAutoInc: result = dtInt32; break;
    case ftWord: result = dtUInt16; break;
    case ftBoolean: result = dtBoolean; break;
    case ftFloat: result = dtDouble; break;
    case ftCurrency: result = dtCurrency; break;
    case ftBCD: result = dtBcd; break;
    case ftDate: result = dtDate; break;
    case ftTime: result = dtTime; break;
    case ftDateTime: result = dtDateTime; break;
    case ftBytes: result = dtFixedBytes; break;
    case ftVarBytes: result = dtVarBytes; break;
    case ftBlob:
    case ftGraphic: result = dtBlob; break;
    case ftMemo:
    case ftFmtMemo: result = dtMemo; break;
    case ftCursor: result = dtCursor; break;
    case ftWideString:
    case ftFixedWideChar: result = dtWideText; break;
    case ftLargeint: result = dtInt64; break;
    case ftADT: result = dtObject; break;
    case ftArray: result = dtArray; break;
    case ftReference: result = dtReference; break;
    case ftDataSet: result = dtTable; break;
    case ftVariant: result = dtVariant; break;
    case ftGuid: result = dtGuid; break;
    case ftTimeStamp: result = dtSqlTimeStamp; break;
    case ftFMTBcd: result = dtFmtBcd; break;
    case ftWideMemo: result = dtWideMemo; break;
    // Returns at once, so the subtype has no say for a field type without a counterpart.
    default: return dtUnknown;
  }
  // A narrower kind of the same family keeps its own code.
  if ((result == dtInt16 || result == dtInt64 || result == dtDouble) &&
      (subDataType == dtInt8 || subDataType == dtUInt8 || subDataType == dtUInt32 || subDataType == dtSingle))
    return subDataType;
  // Other results ignore the subtype: ftInteger with dtInt8 still gives dtInt32.
  return result;
}

}  // namespace halvoy
