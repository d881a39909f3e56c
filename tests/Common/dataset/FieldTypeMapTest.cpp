/*
 * Checks the mapping between the store's data types and the dataset's field types, one test for
 * each direction. Both tests walk a table and ask twice, on TFieldTypeMap directly and through
 * what FieldTypeMapClassOf returns, and the two answers must agree. The directions are not
 * inverses, since several data types share one field type; a sub type can bring back the narrower
 * one. They also treat the unknown differently: a data type without a mapping raises an assertion,
 * while a field type without one gives dtUnknown.
 */
#include <gtest/gtest.h>

#include "Common/dataset/FieldTypeMap.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;

TEST(FieldTypeMap, DataTypesToFieldTypes) {
  struct Case {
    Word dataType;
    TFieldType fieldType;
  };
  // Types without a field type of their own take one that holds all their values: dtUInt32 reaches
  // 4294967295, too much for a signed 32-bit integer, and so becomes ftLargeint.
  const Case cases[] = {
      {dtUnknown, ftUnknown},
      {dtAnsiText, ftString},
      {dtAnsiTextRef, ftString},
      {dtWideText, ftWideString},
      {dtWideTextRef, ftWideString},
      {dtInt8, ftSmallint},
      {dtInt16, ftSmallint},
      {dtUInt8, ftSmallint},
      {dtInt32, ftInteger},
      {dtInt64, ftLargeint},
      {dtUInt32, ftLargeint},
      {dtUInt64, ftLargeint},
      {dtUInt16, ftWord},
      {dtSingle, ftFloat},
      {dtDouble, ftFloat},
      {dtCurrency, ftCurrency},
      {dtBcd, ftBCD},
      {dtFmtBcd, ftFMTBcd},
      {dtDate, ftDate},
      {dtTime, ftTime},
      {dtDateTime, ftDateTime},
      {dtSqlTimeStamp, ftTimeStamp},
      {dtSqlTimeStampOffset, ftSQLTimeStampOffset},
      {dtBoolean, ftBoolean},
      {dtFixedBytes, ftBytes},
      {dtVarBytes, ftVarBytes},
      {dtVarBytesRef, ftVarBytes},
      {dtBlob, ftBlob},
      {dtMemo, ftMemo},
      {dtWideMemo, ftWideMemo},
      {dtVariant, ftVariant},
      {dtObject, ftADT},
      {dtReference, ftReference},
      {dtArray, ftArray},
      {dtTable, ftDataSet},
      {dtGuid, ftGuid},
      {dtCursor, ftCursor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TFieldTypeMap::GetFieldType(c.dataType), c.fieldType) << c.dataType;
    EXPECT_EQ(FieldTypeMapClassOf<TFieldTypeMap>()->GetFieldType(c.dataType), c.fieldType) << c.dataType;
  }
  // Having a named constant is not enough to be mapped. These values raise, unlike dtUnknown,
  // which has its own entry above.
  for (Word unknown : {dtFixedAnsiText, dtFixedWideText, dtExtended, dtBytesRef, Word{41}, Word{101}}) {
    EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { TFieldTypeMap::GetFieldType(unknown); })),
              "Unknown data type")
        << unknown;
  }
}

TEST(FieldTypeMap, FieldTypesToDataTypes) {
  struct Case {
    TFieldType fieldType;
    Word subType;
    Word dataType;
  };
  // A sub type of 0 gives the field type's default. Another one counts only if it belongs to that
  // field type: dtInt8 narrows ftSmallint but is ignored for ftInteger, which stays dtInt32, and
  // dtSingle narrows ftFloat but not ftCurrency.
  const Case cases[] = {
      {ftString, 0, dtAnsiText},
      {ftFixedChar, 0, dtAnsiText},
      {ftSmallint, 0, dtInt16},
      {ftSmallint, dtInt8, dtInt8},
      {ftSmallint, dtUInt8, dtUInt8},
      {ftInteger, 0, dtInt32},
      {ftInteger, dtInt8, dtInt32},
      {ftAutoInc, 0, dtInt32},
      {ftWord, 0, dtUInt16},
      {ftBoolean, 0, dtBoolean},
      {ftFloat, 0, dtDouble},
      {ftFloat, dtSingle, dtSingle},
      {ftCurrency, 0, dtCurrency},
      {ftCurrency, dtSingle, dtCurrency},
      {ftBCD, 0, dtBcd},
      {ftDate, 0, dtDate},
      {ftTime, 0, dtTime},
      {ftDateTime, 0, dtDateTime},
      {ftBytes, 0, dtFixedBytes},
      {ftVarBytes, 0, dtVarBytes},
      {ftBlob, 0, dtBlob},
      {ftGraphic, 0, dtBlob},
      {ftMemo, 0, dtMemo},
      {ftFmtMemo, 0, dtMemo},
      {ftCursor, 0, dtCursor},
      {ftWideString, 0, dtWideText},
      {ftFixedWideChar, 0, dtWideText},
      {ftLargeint, 0, dtInt64},
      {ftLargeint, dtUInt32, dtUInt32},
      {ftLargeint, dtInt16, dtInt64},
      {ftADT, 0, dtObject},
      {ftArray, 0, dtArray},
      {ftReference, 0, dtReference},
      {ftDataSet, 0, dtTable},
      {ftVariant, 0, dtVariant},
      {ftGuid, 0, dtGuid},
      {ftTimeStamp, 0, dtSqlTimeStamp},
      {ftFMTBcd, 0, dtFmtBcd},
      {ftWideMemo, 0, dtWideMemo},
      {ftSQLTimeStampOffset, 0, dtSqlTimeStampOffset},
      {ftUnknown, 0, dtUnknown},
      {ftParadoxOle, 0, dtUnknown},
      {ftOraBlob, 0, dtUnknown},
      {ftOraInterval, 0, dtUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TFieldTypeMap::GetDataType(c.fieldType, c.subType), c.dataType)
        << c.fieldType << "/" << c.subType;
    EXPECT_EQ(FieldTypeMapClassOf<TFieldTypeMap>()->GetDataType(c.fieldType, c.subType), c.dataType);
  }
}

}  // namespace
}  // namespace halvoy
