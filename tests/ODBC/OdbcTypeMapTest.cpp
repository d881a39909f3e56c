// The ODBC type mapping: database type codes, SQL, C and store types, and the field chosen for a
// described column.
#include <gtest/gtest.h>

#include "Common/store/MemDataTypes.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy::test::odbc_type_map {
namespace {

using namespace odbc;

// Checks the two halves that have to agree: the registry, which describes each database type code,
// and the converter manager, which picks a code for a SQL type. A code that the manager gives but
// the registry lacks would have no name or length rules.
TEST(OdbcTypeMap, DatabaseTypeCodesAreRegisteredAndNamedForSqlTypes) {
  TDBTypeInfo* numeric = DBTypeInfos().FindTypeInfo(odbcNumeric);
  ASSERT_NE(numeric, nullptr);
  EXPECT_EQ(numeric->Name(), "Numeric");
  EXPECT_TRUE(numeric->LengthAllowed());
  EXPECT_TRUE(numeric->ScaleAllowed());
  ASSERT_NE(DBTypeInfos().FindTypeInfo(odbcUBigInt), nullptr);
  EXPECT_EQ(DBTypeInfos().FindTypeInfo(odbcUBigInt)->Name(), "Unsigned BigInt");
  // Of the two binary types only the variable one takes a length; the long one is declared
  // without.
  EXPECT_FALSE(DBTypeInfos().FindTypeInfo(odbcLongVarBinary)->LengthAllowed());
  EXPECT_TRUE(DBTypeInfos().FindTypeInfo(odbcVarBinary)->LengthAllowed());

  const TODBCConverterManager* manager = ODBCConverterManager();
  EXPECT_EQ(manager->GetDBProvider(), 2000);
  struct Case {
    SQLSMALLINT sqlType;
    // Tells apart codes that share one SQL type: SQL_INTEGER gives odbcUInteger with the flag and
    // odbcInteger without it.
    bool isUnsigned;
    Word code;
  } cases[] = {
      {SQL_CHAR, false, odbcChar},
      {SQL_NUMERIC, false, odbcNumeric},
      {SQL_DECIMAL, false, odbcDecimal},
      {SQL_INTEGER, true, odbcUInteger},
      {SQL_INTEGER, false, odbcInteger},
      {SQL_SMALLINT, true, odbcUSmallInt},
      {SQL_FLOAT, false, odbcFloat},
      {SQL_REAL, false, odbcReal},
      {SQL_DOUBLE, false, odbcDouble},
      {SQL_DATE, false, odbcDate},
      {SQL_TYPE_TIME, false, odbcTime},
      {SQL_TYPE_TIMESTAMP, false, odbcTimeStamp},
      {SQL_VARCHAR, false, odbcVarChar},
      {SQL_LONGVARCHAR, false, odbcLongVarChar},
      {SQL_BINARY, false, odbcBinary},
      {SQL_VARBINARY, false, odbcVarBinary},
      {SQL_LONGVARBINARY, false, odbcLongVarBinary},
      {SQL_BIGINT, true, odbcUBigInt},
      {SQL_TINYINT, true, odbcUTinyInt},
      {SQL_BIT, false, odbcBit},
      {SQL_WCHAR, false, odbcWideChar},
      {SQL_WVARCHAR, false, odbcWideVarChar},
      {SQL_WLONGVARCHAR, false, odbcWideLongVarChar},
      {-98, false, odbcBlob},
      {-350, false, odbcClob},
      {-370, false, odbcXml},
      {-150, false, odbcVariant},
      {SQL_GUID, false, 0},
  };
  // SQL_GUID is the case without a code of its own and expects 0. The SQL type is printed on
  // failure because the loop has no other label.
  for (const Case& c : cases) EXPECT_EQ(manager->GetDBType(c.sqlType, c.isUnsigned), c.code) << c.sqlType;
}

// A command on a connection that is never opened: the mapping works from its arguments and the
// properties alone, so these tests need no driver or server. The connection is declared before the
// command and so is destroyed after it.
class OdbcTypeOps : public ::testing::Test {
 protected:
  OdbcTypeOps() {
    connection_ = MakeOwned<TODBCConnection>();
    command_ = MakeOwned<TODBCCommand>();
    command_->SetConnection(connection_.get());
  }
  // Describes a column the way a driver would, with both as-string options off and no mapping
  // rule. The digits move to the front here because most cases set them, while GetFieldDataType
  // takes them last.
  TODBCFieldType Field(SQLSMALLINT sqlType, SQLULEN size, Integer digits = 0, bool flat = false,
                       bool longStrings = false, bool isUnsigned = false) {
    return command_->GetFieldDataType(sqlType, size, false, false, flat, longStrings, isUnsigned, nullptr,
                                      digits);
  }
  TOwned<TODBCConnection> connection_;
  TOwned<TODBCCommand> command_;
};

// The C type says how the value lies in the program's buffer, the SQL type what the driver is told
// it is. They need not look alike: dtBcd travels as characters but is declared SQL_NUMERIC, and
// dtBoolean goes as a 16-bit integer on both sides.
TEST_F(OdbcTypeOps, CAndSqlTypesFollowTheDataType) {
  struct Case {
    Word dataType;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
  } cases[] = {
      {dtUnknown, SQL_C_CHAR, SQL_VARCHAR},
      {dtAnsiText, SQL_C_CHAR, SQL_VARCHAR},
      {dtAnsiTextRef, SQL_C_CHAR, SQL_VARCHAR},
      {dtWideText, SQL_C_WCHAR, SQL_WVARCHAR},
      {dtFixedAnsiText, SQL_C_CHAR, SQL_CHAR},
      {dtFixedWideText, SQL_C_WCHAR, SQL_WCHAR},
      {dtInt8, SQL_C_STINYINT, SQL_TINYINT},
      {dtInt16, SQL_C_SSHORT, SQL_SMALLINT},
      {dtInt32, SQL_C_SLONG, SQL_INTEGER},
      {dtInt64, SQL_C_SBIGINT, SQL_BIGINT},
      {dtUInt8, SQL_C_UTINYINT, SQL_TINYINT},
      {dtUInt16, SQL_C_USHORT, SQL_SMALLINT},
      {dtUInt32, SQL_C_ULONG, SQL_INTEGER},
      {dtUInt64, SQL_C_UBIGINT, SQL_BIGINT},
      {dtSingle, SQL_C_DOUBLE, SQL_DOUBLE},
      {dtDouble, SQL_C_DOUBLE, SQL_DOUBLE},
      {dtCurrency, SQL_C_DOUBLE, SQL_DOUBLE},
      {dtBcd, SQL_C_CHAR, SQL_NUMERIC},
      {dtFmtBcd, SQL_C_CHAR, SQL_NUMERIC},
      {dtDate, SQL_C_TYPE_DATE, SQL_TYPE_DATE},
      {dtTime, SQL_C_TYPE_TIME, SQL_TYPE_TIME},
      {dtDateTime, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      {dtSqlTimeStamp, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      {dtBoolean, SQL_C_SSHORT, SQL_SMALLINT},
      {dtFixedBytes, SQL_C_BINARY, SQL_VARBINARY},
      {dtVarBytes, SQL_C_BINARY, SQL_VARBINARY},
      {dtVarBytesRef, SQL_C_BINARY, SQL_VARBINARY},
      {dtBlob, SQL_C_BINARY, SQL_LONGVARBINARY},
      {dtMemo, SQL_C_CHAR, SQL_LONGVARCHAR},
      {dtWideMemo, SQL_C_WCHAR, SQL_WLONGVARCHAR},
      {dtGuid, SQL_C_CHAR, SQL_GUID},
  };
  // A subtype of 0 leaves the data type alone to decide; the checks after the loop show where the
  // subtype changes the answer.
  for (const Case& c : cases) {
    EXPECT_EQ(command_->GetCDataType(c.dataType, 0, false), c.cType) << c.dataType;
    EXPECT_EQ(command_->GetSQLDataType(c.dataType, 0), c.sqlType) << c.dataType;
  }
  // A double that stands for a numeric column is exchanged as characters when the last argument is
  // true, and as a binary double when it is false.
  EXPECT_EQ(command_->GetCDataType(dtDouble, dtODBCNumeric, true), SQL_C_CHAR);
  EXPECT_EQ(command_->GetCDataType(dtDouble, dtODBCNumeric, false), SQL_C_DOUBLE);
  // A fixed subtype wins over the variable data type, so the text is declared as SQL_CHAR and not
  // SQL_VARCHAR.
  EXPECT_EQ(command_->GetSQLDataType(dtAnsiText, dtFixedAnsiText), SQL_CHAR);
  EXPECT_EQ(command_->GetSQLDataType(dtWideTextRef, dtFixedWideText), SQL_WCHAR);
  // dtVariant has no C type, and the assertion names it by its number, 34.
  EXPECT_EQ(
      AssertionText(RaisedMessage<EAssertionFailed>([&] { command_->GetCDataType(dtVariant, 0, false); })),
      "Unexpected data type 34");
  // The largest 32-bit length counts as no length and becomes 0; one less is an ordinary length
  // and passes unchanged.
  EXPECT_EQ(command_->GetLongLength(2147483647), 0);
  EXPECT_EQ(command_->GetLongLength(2147483646), 2147483646);
  EXPECT_EQ(RaisedMessage<Exception>([&] { command_->GetSQLTypeByName("int4"); }),
            "Data type is not supported");
}

// The cases sit on the edges where the storage changes. A varchar of 31 lies in the record, one of
// 40 is a reference into the heap, and one of 255 is a memo unless long strings are on. With them
// on, 255 is a reference again, but 4096 is still a memo. A size of 0 gives a memo either way, as
// no buffer could be sized for it.
TEST_F(OdbcTypeOps, ColumnsBecomeFieldsByTypeSizeAndPlacement) {
  struct Case {
    const char* what;
    SQLSMALLINT sqlType;
    SQLULEN size;
    Integer digits;
    // Flat keeps the text in the record itself: varchar 254 is dtAnsiText with it and
    // dtAnsiTextRef without it.
    bool flat, longStrings, isUnsigned;
    // The data type is how the value is stored, the subtype what the column was. Varchar 300 in
    // wide characters is stored as dtWideMemo but keeps dtWideText as its subtype, and an unsigned
    // bigint is stored as dtInt64 with dtUInt64 beside it.
    Word dataType, subType;
    // The length is not simply the driver's size: a uuid reported as 37 gets 38, text of 8190 gets
    // 0 because a memo has no limit, and type -360 of size 20 gets 129 as text.
    Integer length, scale;
    // True for the character types of fixed width alone; SQL_BINARY expects false, as its data
    // type dtFixedBytes already says so.
    bool fixed;
  } cases[] = {
      {"varchar 254 flat", SQL_VARCHAR, 254, 0, true, false, false, dtAnsiText, dtAnsiText, 254, 0, false},
      {"varchar 254 heap", SQL_VARCHAR, 254, 0, false, false, false, dtAnsiTextRef, dtAnsiText, 254, 0,
       false},
      {"varchar 255", SQL_VARCHAR, 255, 0, false, false, false, dtMemo, dtAnsiText, 255, 0, false},
      {"varchar 255 long", SQL_VARCHAR, 255, 0, false, true, false, dtAnsiTextRef, dtAnsiText, 255, 0, false},
      {"varchar 255 long flat", SQL_VARCHAR, 255, 0, true, true, false, dtAnsiText, dtAnsiText, 255, 0,
       false},
      {"varchar 4096 long", SQL_VARCHAR, 4096, 0, false, true, false, dtMemo, dtAnsiText, 4096, 0, false},
      {"varchar 0", SQL_VARCHAR, 0, 0, false, false, false, dtMemo, dtAnsiText, 0, 0, false},
      {"varchar 0 long", SQL_VARCHAR, 0, 0, false, true, false, dtMemo, dtAnsiText, 0, 0, false},
      {"varchar 40", SQL_VARCHAR, 40, 0, false, false, false, dtAnsiTextRef, dtAnsiText, 40, 0, false},
      {"varchar 31", SQL_VARCHAR, 31, 0, false, false, false, dtAnsiText, dtAnsiText, 31, 0, false},
      {"char 40", SQL_CHAR, 40, 0, false, false, false, dtAnsiText, dtFixedAnsiText, 40, 0, true},
      {"decimal 18,4", SQL_DECIMAL, 18, 4, false, false, false, dtDouble, dtODBCNumeric, 18, 4, false},
      {"bigint unsigned", SQL_BIGINT, 20, 0, false, false, true, dtInt64, dtUInt64, 20, 0, false},
      {"integer unsigned", SQL_INTEGER, 10, 0, false, false, true, dtUInt32, dtUInt32, 10, 0, false},
      {"tinyint", SQL_TINYINT, 3, 0, false, false, false, dtInt8, dtInt8, 3, 0, false},
      {"bit", SQL_BIT, 1, 0, false, false, false, dtBoolean, dtBoolean, 1, 0, false},
      {"real", SQL_REAL, 7, 0, false, false, false, dtDouble, dtSingle, 7, 0, false},
      {"float8", SQL_FLOAT, 17, 0, false, false, false, dtDouble, dtDouble, 17, 0, false},
      {"date", SQL_TYPE_DATE, 10, 0, false, false, false, dtDate, dtDate, 0, 0, false},
      {"timestamp", SQL_TYPE_TIMESTAMP, 26, 6, false, false, false, dtDateTime, dtDateTime, 0, 0, false},
      {"text", SQL_LONGVARCHAR, 8190, 0, false, false, false, dtMemo, dtMemo, 0, 0, false},
      {"uuid", SQL_GUID, 37, 0, false, false, false, dtGuid, dtGuid, 38, 0, false},
      {"bytea", SQL_LONGVARBINARY, 0, 0, false, false, false, dtBlob, dtBlob, 0, 0, false},
      {"longvarbinary max", SQL_LONGVARBINARY, 2147483647, 0, false, false, false, dtBlob, dtBlob, 0, 0,
       false},
      {"varbinary 100", SQL_VARBINARY, 100, 0, false, false, false, dtVarBytesRef, dtVarBytes, 100, 0, false},
      {"varbinary 20", SQL_VARBINARY, 20, 0, false, false, false, dtVarBytes, dtVarBytes, 20, 0, false},
      {"varbinary 5000", SQL_VARBINARY, 5000, 0, false, false, false, dtBlob, dtVarBytes, 5000, 0, false},
      {"binary 255", SQL_BINARY, 255, 0, false, false, false, dtFixedBytes, dtFixedBytes, 255, 0, false},
      {"wchar 10", SQL_WCHAR, 10, 0, false, false, false, dtWideText, dtFixedWideText, 10, 0, true},
      {"wvarchar 100", SQL_WVARCHAR, 100, 0, false, false, false, dtWideTextRef, dtWideText, 100, 0, false},
      {"wvarchar 300", SQL_WVARCHAR, 300, 0, false, false, false, dtWideMemo, dtWideText, 300, 0, false},
      {"wlongvarchar", SQL_WLONGVARCHAR, 0, 0, false, false, false, dtWideMemo, dtWideMemo, 0, 0, false},
      {"-360", -360, 20, 0, false, false, false, dtAnsiTextRef, dtFmtBcd, 129, 0, false},
      {"-98", -98, 0, 0, false, false, false, dtBlob, dtODBCLargeBinary, 0, 0, false},
      {"-350", -350, 0, 0, false, false, false, dtWideMemo, dtODBCWideClob, 0, 0, false},
  };
  for (const Case& c : cases) {
    const TODBCFieldType f = Field(c.sqlType, c.size, c.digits, c.flat, c.longStrings, c.isUnsigned);
    EXPECT_EQ(f.DataType, c.dataType) << c.what;
    EXPECT_EQ(f.SubType, c.subType) << c.what;
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.Scale, c.scale) << c.what;
    EXPECT_EQ(f.Fixed, c.fixed) << c.what;
  }
  // A type the provider does not know is read as text.
  EXPECT_EQ(Field(SQL_UNKNOWN_TYPE, 0).DataType, dtMemo);
  // The subtype stays dtUnknown, so a column read as text for want of a mapping can still be told
  // from a real memo.
  EXPECT_EQ(Field(-151, 0).SubType, dtUnknown);
}

// With neither setting a decimal becomes a double and keeps the column's precision and scale. BCD
// keeps 18,4 but turns 30,2 into 16,2 and 20,8 into 16,4, so its scale stops at 4. FMTBCD stops
// both at 32, as 40,40 shows, and takes 32 where the driver reports a precision of 0.
TEST_F(OdbcTypeOps, NumericsFollowTheBcdSettings) {
  struct Case {
    bool bcd, fmtBcd;
    SQLULEN size;
    Integer digits;
    Word dataType;
    Integer length, scale;
  } cases[] = {
      {false, false, 18, 4, dtDouble, 18, 4},  {true, false, 18, 4, dtBcd, 18, 4},
      {true, false, 30, 2, dtBcd, 16, 2},      {true, false, 20, 8, dtBcd, 16, 4},
      {false, true, 18, 4, dtFmtBcd, 18, 4},   {false, true, 0, 4, dtFmtBcd, 32, 4},
      {false, true, 40, 40, dtFmtBcd, 32, 32},
  };
  for (const Case& c : cases) {
    // Either the command's or the connection's setting counts.
    connection_->SetProp(prEnableBCD, c.bcd);
    // Both properties are written for each case, so a setting from the case before cannot leak
    // into the next.
    command_->SetProp(prEnableFMTBCD, c.fmtBcd);
    const TODBCFieldType f = Field(SQL_DECIMAL, c.size, c.digits);
    EXPECT_EQ(f.DataType, c.dataType) << c.size << "," << c.digits;
    EXPECT_EQ(f.Length, c.length) << c.size << "," << c.digits;
    EXPECT_EQ(f.Scale, c.scale) << c.size << "," << c.digits;
  }
  connection_->SetProp(prEnableBCD, false);
  command_->SetProp(prEnableFMTBCD, true);
  // Type -360 has rules of its own under FMTBCD: size 34 gives a precision of 32 and size 16 gives
  // 24.
  EXPECT_EQ(Field(-360, 34).Length, 32);
  EXPECT_EQ(Field(-360, 34).Scale, 8);
  EXPECT_EQ(Field(-360, 16).Length, 24);
  EXPECT_EQ(Field(-360, 20, 4).Scale, 4);
  // Digits of 0 mean that the driver named no scale, and 8 is used; the 4 digits of the check
  // before are taken as given.
  EXPECT_EQ(Field(-360, 20, 0).Scale, 8);
}

// Goes through what can override the plain mapping: the connection's Unicode property, the two
// as-string options and a mapping rule. The property is read anew at each call, so the one command
// follows it as it changes.
TEST_F(OdbcTypeOps, UnicodeStringOptionsAndRulesChangeTheField) {
  connection_->SetProp(prUseUnicode, true);
  TODBCFieldType f = Field(SQL_VARCHAR, 20);
  EXPECT_EQ(f.DataType, dtWideText);
  EXPECT_EQ(f.SubType, dtWideText);
  f = Field(SQL_LONGVARCHAR, 0);
  EXPECT_EQ(f.DataType, dtWideMemo);
  EXPECT_EQ(f.SubType, dtWideMemo);
  f = Field(SQL_CHAR, 10);
  EXPECT_EQ(f.DataType, dtWideText);
  // The width changes but the fixed nature of the column does not: the subtype becomes
  // dtFixedWideText and Fixed stays true.
  EXPECT_EQ(f.SubType, dtFixedWideText);
  EXPECT_TRUE(f.Fixed);
  // Switched off again because the checks below expect the narrow types.
  connection_->SetProp(prUseUnicode, false);

  // FieldsAsString: every non-character column is a 255-byte string; UnknownAsString only the
  // types without a mapping.
  f = command_->GetFieldDataType(SQL_INTEGER, 10, false, true, true, true, false, nullptr, 0);
  EXPECT_EQ(f.DataType, dtAnsiText);
  EXPECT_EQ(f.Length, 255);
  // Same call with long strings off: the 255 characters are now over the limit for a plain string,
  // so the integer column ends as a memo, just as a varchar of 255 does.
  f = command_->GetFieldDataType(SQL_INTEGER, 10, false, true, true, false, false, nullptr, 0);
  EXPECT_EQ(f.DataType, dtMemo);
  // A long text column is already character data, so FieldsAsString leaves it a memo and does not
  // cut it to 255.
  f = command_->GetFieldDataType(SQL_LONGVARCHAR, 10, false, true, true, true, false, nullptr, 0);
  EXPECT_EQ(f.DataType, dtMemo);
  // The first flag is UnknownAsString. It turns the unmapped type -151 into a string, where the
  // same call without it, further down, gives a memo.
  f = command_->GetFieldDataType(-151, 10, true, false, true, true, false, nullptr, 0);
  EXPECT_EQ(f.DataType, dtAnsiText);
  EXPECT_EQ(f.Length, 255);
  f = command_->GetFieldDataType(-151, 10, false, false, true, true, false, nullptr, 0);
  EXPECT_EQ(f.DataType, dtMemo);

  TODBCMapRules rules;
  // Each -1 leaves that part of the rule open. The rule is handed to the call directly, so this
  // checks what a rule does to a field and not how one is found for a column.
  TDalMapRule* rule = rules.AddRule("", odbcInteger, -1, -1, -1, -1, dtWideText, 10, -1, false, "");
  ASSERT_NE(rule, nullptr);
  f = command_->GetFieldDataType(SQL_INTEGER, 10, false, false, true, false, false, rule, 0);
  EXPECT_EQ(f.DataType, dtWideText);
  // The rule replaces the type the user gets, while the subtype still names the integer the driver
  // delivers.
  EXPECT_EQ(f.SubType, dtInt32);
}

// A rule to a type with a length that gives none: the column's size, or 255 where the column has
// none to give (the driver reports 0) or is not text and the field is. Over a column without a
// size the value is read whole (flat buffers here: the heap's larger room is the record set's
// test).
TEST_F(OdbcTypeOps, RulesWithoutALengthGetAUsableOne) {
  struct {
    SQLSMALLINT sqlType;
    SQLULEN size;
    Word dataType;
    // -1 stands for a rule without a length; 16 is the one case that gives its own, and it is used
    // as it is.
    Integer ruleLength;
    Integer length;
    // Expected where the column has no size and the rule names none, yet the target type needs a
    // length: 255 is then only a stand-by figure and the value may be longer.
    bool readWhole;
  } const cases[] = {
      {SQL_LONGVARBINARY, 0, dtVarBytes, -1, 255, true}, {SQL_LONGVARBINARY, 0, dtFixedBytes, -1, 255, true},
      {SQL_LONGVARBINARY, 0, dtAnsiText, -1, 255, true}, {SQL_LONGVARCHAR, 0, dtWideText, -1, 255, true},
      {SQL_LONGVARBINARY, 0, dtVarBytes, 16, 16, false}, {SQL_VARBINARY, 40, dtVarBytes, -1, 40, false},
      {SQL_VARCHAR, 40, dtAnsiText, -1, 40, false},      {SQL_INTEGER, 10, dtAnsiText, -1, 255, false},
      {SQL_LONGVARBINARY, 0, dtBlob, -1, 0, false},      {SQL_INTEGER, 10, dtInt64, -1, 10, false},
  };
  // A fresh rule set for each case, so it holds a single rule.
  for (const auto& c : cases) {
    TODBCMapRules rules;
    TDalMapRule* rule = rules.AddRule("x", 0, -1, -1, -1, -1, c.dataType, c.ruleLength, -1, false, "");
    const TODBCFieldType f =
        command_->GetFieldDataType(c.sqlType, c.size, false, false, true, false, false, rule, 0);
    EXPECT_EQ(f.DataType, c.dataType) << c.sqlType << " " << c.dataType;
    // An integer of size 10 mapped to text gets 255, because its size counts digits and not
    // characters; mapped to dtInt64 it keeps the 10. A varbinary of 40 keeps its 40, and dtBlob
    // stays at 0 because it needs no length.
    EXPECT_EQ(f.Length, c.length) << c.sqlType << " " << c.dataType;
    // The same sizeless column is read whole without a rule length but not with 16, where the rule
    // has set the limit. dtBlob expects false too, since no length was made up for it.
    EXPECT_EQ(f.ReadWhole, c.readWhole) << c.sqlType << " " << c.dataType;
  }
}

}  // namespace
}  // namespace halvoy::test::odbc_type_map
