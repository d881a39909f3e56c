/*
 * Checks how many bytes each data type code takes in a record and which of the classes prefixed,
 * blob, object, shared and complex it falls in. The rules are virtual answers of a record set's
 * class, so the table tests ask the class reference and create no store. The last test asks a few
 * of the same questions through an instance, which must give the answers of its class.
 */
#include <gtest/gtest.h>

#include "Common/store/MemData.h"

namespace halvoy {
namespace {

constexpr Integer R = static_cast<Integer>(kRefSize);

// The expected sizes fit a two-byte length, the characters and one closing character: 2 + 10 + 1 =
// 13 for dtAnsiText, 2 + 20 + 2 = 24 for dtWideText. Byte types have no closing character: 2 + 10
// = 12.
struct TypeRule {
  Word code;
  Integer size;  // for a declared length of 10
  bool prefix;
  bool blob;
  bool complex;
};

// The size and class rules of the record store's own class, for every code and two
// provider codes (which take the default rules).
const TypeRule kRules[] = {
    {dtUnknown, R, false, false, false},
    {dtAnsiText, 13, true, false, false},
    {dtAnsiTextRef, 2 + R, true, false, true},
    {dtWideText, 24, true, false, false},
    {dtWideTextRef, 2 + R, true, false, true},
    {dtFixedAnsiText, R, true, false, false},
    {dtFixedWideText, R, true, false, false},
    {dtInt8, 2, false, false, false},
    {dtInt16, 2, false, false, false},
    {dtInt32, 4, false, false, false},
    {dtInt64, 8, false, false, false},
    {dtUInt8, 2, false, false, false},
    {dtUInt16, 2, false, false, false},
    {dtUInt32, 4, false, false, false},
    {dtUInt64, 8, false, false, false},
    {dtSingle, 4, false, false, false},
    {dtDouble, 8, false, false, false},
    {dtExtended, 10, false, false, false},
    {dtCurrency, 8, false, false, false},
    {dtBcd, 8, false, false, false},
    {dtFmtBcd, 34, false, false, false},
    {dtDate, 8, false, false, false},
    {dtTime, 8, false, false, false},
    {dtDateTime, 8, false, false, false},
    {dtSqlTimeStamp, 16, false, false, false},
    {dtSqlTimeStampOffset, 20, false, false, false},
    {dtBoolean, 2, false, false, false},
    {dtFixedBytes, 12, true, false, false},
    {dtVarBytes, 12, true, false, false},
    {dtBytesRef, R, false, false, false},
    {dtVarBytesRef, 2 + R, true, false, true},
    {dtBlob, R, false, true, true},
    {dtMemo, R, false, true, true},
    {dtWideMemo, R, false, true, true},
    {dtVariant, R, false, false, true},
    {dtObject, R, false, false, false},
    {dtReference, R, false, false, false},
    {dtArray, R, false, false, false},
    {dtTable, R, false, false, false},
    {dtGuid, 41, true, false, false},
    {dtCursor, R, false, false, false},
    {108, R, false, false, false},
    {200, R, false, false, false},
};

TEST(DataTypesTest, SizeAndClassRulesOfTheRecordStore) {
  TDataClass cls = AsDataClass(TMemData::StaticClass());
  for (const auto& rule : kRules) {
    SCOPED_TRACE(rule.code);
    EXPECT_EQ(cls->GetBufferSize(rule.code, 10), rule.size);
    EXPECT_EQ(cls->HasValueLen(rule.code), rule.prefix);
    EXPECT_EQ(cls->IsBlobDataType(rule.code), rule.blob);
    EXPECT_FALSE(cls->IsObjectDataType(rule.code));
    // This class treats no code as an object, not even dtObject, which leaves blobs as the only
    // shared values; the blob column therefore serves for both checks.
    EXPECT_EQ(cls->IsSharedObjectDataType(rule.code), rule.blob);
    EXPECT_EQ(cls->IsComplexDataType(rule.code), rule.complex);
  }
}

struct LengthCase {
  Word code;
  Integer length;
  Integer size;
};

TEST(DataTypesTest, LengthDependentSizes) {
  // Length 0 leaves the fixed part alone: 3, 4 and 2 bytes. A reference, a GUID and an integer
  // ignore the length.
  const LengthCase cases[] = {
      {dtWideText, 10, 24}, {dtAnsiText, 10, 13},   {dtAnsiText, 0, 3},
      {dtWideText, 0, 4},   {dtFixedBytes, 16, 18}, {dtVarBytes, 0, 2},
      {dtBytesRef, 500, R}, {dtGuid, 0, 41},        {dtInt32, 100, 4},
  };
  // TData is asked here, not TMemData, so these sizes are shown to come with the base class.
  TDataClass cls = AsDataClass(TData::StaticClass());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cls->GetBufferSize(c.code, c.length), c.size);
  }
}

TEST(DataTypesTest, TheClassRulesAreReachableFromAnInstance) {
  auto data = MakeOwned<TMemData>();
  EXPECT_EQ(data->DataClass(), TMemData::StaticClass());
  EXPECT_EQ(data->GetBufferSize(dtWideText, 10), 24);
  EXPECT_TRUE(data->IsBlobDataType(dtMemo));
  EXPECT_TRUE(data->IsComplexDataType(dtVariant));
  EXPECT_TRUE(data->HasValueLen(dtGuid));
}

}  // namespace
}  // namespace halvoy
