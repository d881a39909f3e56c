// The type cache: built-in OIDs, type modifiers, the field type a column takes and the OIDs of
// parameters; user types described from the test bed's catalogue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgType.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgOwnDatabase.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/PostgreSql/PgValueSession.h"

namespace halvoy {
namespace {

// The connection is never opened, so each expected code has to come from what the class knows by
// itself. The pairs run over the built-in OIDs and end with three numbers that give dtUnknown;
// 9999 is the highest of them, and the user type tests below rely on their OIDs lying above it.
TEST(PgTypeCache, BuiltInOidsHaveTheirCodesWithoutAsking) {
  auto connection = MakeOwned<TPgSQLConnection>();
  // Every option that asks the catalogue is on: a disconnected connection shows that none is asked.
  connection->SetProp(prCompositeObjects, true);
  connection->SetProp(prDomainBaseTypes, true);
  connection->SetProp(prGeometryObjects, true);
  TPgSQLTypes& types = *connection->GetTypes();
  const std::pair<Cardinal, Word> cases[] = {
      {16, dtBoolean},
      {17, dtBlob},
      {18, dtPgChar},
      {19, dtPgName},
      {20, dtInt64},
      {21, dtInt16},
      {23, dtInt32},
      {25, dtMemo},
      {26, dtOID},
      {600, dtPgPoint},
      {601, dtPgLSeg},
      {602, dtPgPath},
      {603, dtPgBox},
      {604, dtPgPolygon},
      {628, dtPgLine},
      {700, dtPgSingle},
      {701, dtDouble},
      {718, dtPgCircle},
      {790, dtCurrency},
      {1042, dtFixedAnsiText},
      {1043, dtAnsiText},
      {1082, dtPgDate},
      {1083, dtPgTime},
      {1114, dtPgTimeStamp},
      {1184, dtPgTimeStampTZ},
      {1186, dtPgInterval},
      {1266, dtPgTimeTZ},
      {1560, dtPgBit},
      {1562, dtPgVarBit},
      {1700, dtPgNumeric},
      {1790, dtCursor},
      {2278, dtPgVoid},
      {2950, dtGuid},
      {3802, dtPgJsonb},
      {12134, dtAnsiText},
      // Not in the table and below the user range: unknown, with no question to the server.
      {114, dtUnknown},
      {5000, dtUnknown},
      {9999, dtUnknown},
  };
  // The OID is printed on a mismatch, because the loop makes every failure point at this same
  // line.
  for (const auto& [oid, code] : cases) EXPECT_EQ(types.GetTypeCode(oid), code) << oid;
}

// Decoding is a static function of the OID and the raw modifier, so no connection is made. A
// modifier of -1 means none was declared and gives length 0 and scale 0, except for 12134, which
// still has length 3.
TEST(PgTypeCache, TypeModifiersDecode) {
  struct Case {
    Cardinal oid;
    Integer modifier;
    Integer length;
    Integer scale;
  };
  // For varchar, bpchar and numeric the modifier carries an extra 4: 24 gives length 20, and
  // 655366 is 10 * 65536 + 6, so precision 10 and scale 6 - 4 = 2. Bit types carry no extra, so 8
  // stays 8. Time types report the modifier minus 6 as their scale: 3 gives -3, 0 gives -6 and the
  // full 6 gives 0. In the negative case the low 11 bits hold 0x7FE = 2046, and 2046 - 2048 = -2.
  const Case cases[] = {
      {1043, 24, 20, 0},
      {1043, -1, 0, 0},
      {1042, 14, 10, 0},
      {1700, 655366, 10, 2},
      {1700, -1, 0, 0},
      {1700, (18 << 16) + 4, 18, 0},
      // numeric(5,-2) and numeric(3,5): the scale has a sign.
      {1700, (5 << 16) + 0x7FE + 4, 5, -2},
      {1700, (3 << 16) + 5 + 4, 3, 5},
      {1114, 3, 0, -3},
      {1114, -1, 0, 0},
      {1114, 6, 0, 0},
      {1266, 0, 0, -6},
      {1560, 8, 8, 0},
      {1562, -1, 0, 0},
      {12134, -1, 3, 0},
      {23, 10, 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a decoder that left either output untouched would fail. Both must be
    // written even for int4, whose modifier says nothing, and for a modifier of -1.
    Integer length = -7, scale = -7;
    TPgSQLTypes::DecodeTypeModifier(c.oid, c.modifier, length, scale);
    EXPECT_EQ(length, c.length) << c.oid << " " << c.modifier;
    EXPECT_EQ(scale, c.scale) << c.oid << " " << c.modifier;
  }
}

// This is the opposite direction, from a parameter's data type to the OID sent for it, and it is
// static as well. The sub type matters only where one data type serves two server types: dtInt32
// gives 23 but 26 with dtOID, and dtDateTime gives 1114 but 1184 with dtPgTimeStampTZ.
TEST(PgTypeCache, ParameterOidsByDataType) {
  struct Case {
    Word dataType;
    Word subType;
    Cardinal oid;
  };
  // Unsigned integers take a signed server type wide enough for their whole range: 8 bits go to 21
  // (int2), 16 bits to 23 (int4) and 32 bits to 20 (int8). dtSingle is sent as 1043, the OID the
  // string types get, and not as a float.
  const Case cases[] = {
      {dtUnknown, 0, 705},
      {dtInt8, 0, 21},
      {dtInt16, 0, 21},
      {dtUInt8, 0, 21},
      {dtInt32, 0, 23},
      {dtInt32, dtOID, 26},
      {dtUInt16, 0, 23},
      {dtInt64, 0, 20},
      {dtUInt32, 0, 20},
      {dtDouble, 0, 701},
      {dtCurrency, 0, 790},
      {dtBcd, 0, 1700},
      {dtFmtBcd, 0, 1700},
      {dtPgNumeric, 0, 1700},
      {dtPgNumericFloating, 0, 1700},
      {dtDate, 0, 1082},
      {dtPgDate, 0, 1082},
      {dtTime, 0, 1083},
      {dtTime, dtPgTimeTZ, 1266},
      {dtPgTime, 0, 1083},
      {dtPgTimeTZ, 0, 1266},
      {dtDateTime, 0, 1114},
      {dtDateTime, dtPgTimeStampTZ, 1184},
      {dtPgTimeStamp, 0, 1114},
      {dtPgTimeStampTZ, 0, 1184},
      {dtBoolean, 0, 16},
      {dtBlob, 0, 17},
      {dtMemo, 0, 25},
      {dtWideMemo, 0, 25},
      {dtGuid, 0, 2950},
      {dtCursor, 0, 1790},
      {dtPgLargeObject, 0, 26},
      {dtPgInterval, 0, 1186},
      {dtPgPoint, 0, 600},
      {dtPgLSeg, 0, 601},
      {dtPgBox, 0, 603},
      {dtPgPath, 0, 602},
      {dtPgPolygon, 0, 604},
      {dtPgCircle, 0, 718},
      {dtPgLine, 0, 628},
      {dtAnsiText, 0, 1043},
      {dtWideText, 0, 1043},
      {dtSingle, 0, 1043},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TPgSQLTypes::GetTypeOID(c.dataType, c.subType), c.oid) << c.dataType << "/" << c.subType;
  }
}

// The field type of a column under the connection's settings and the dataset's options.
struct MapCase {
  // Printed with each failed expectation, since all cases share the checks in ExpectMapped.
  const char* what;
  Cardinal oid;
  // Length and scale are the decoded values, not the raw modifier: timestamp(3) comes in with
  // scale -3 and an undeclared size with 0.
  Integer length;
  Integer scale;
  TPgMapOptions options;
  // The data type is what the field holds in memory, while the sub type keeps what the column is
  // on the server. An int4 read as text is therefore dtMemo with sub type dtInt32.
  Word dataType;
  Word subType;
  Integer fieldLength;
  Integer fieldScale;
};

// Starts from the default options and changes only what the callback sets, so a case differs from
// the plain one in just the named option. The parameter is a plain function pointer, so the
// lambdas passed here can't capture anything.
TPgMapOptions Options(void (*set)(TPgMapOptions&)) {
  TPgMapOptions options;
  set(options);
  return options;
}

void ExpectMapped(TPgSQLConnection& connection, const MapCase& c) {
  const TDataClass dataClass = AsDataClass(TMemData::StaticClass());
  const TPgFieldType field =
      connection.GetTypes()->MapDataType(c.oid, c.length, c.scale, c.options, dataClass);
  EXPECT_EQ(field.DataType, c.dataType) << c.what;
  EXPECT_EQ(field.SubDataType, c.subType) << c.what;
  EXPECT_EQ(field.Length, c.fieldLength) << c.what;
  EXPECT_EQ(field.Scale, c.fieldScale) << c.what;
  // The size is compared with the data class's own answer for the resulting type and length, so a
  // change of buffer layout there needs no new numbers here. It does tie the two together: the
  // mapping must use the final length, such as 7 for numeric(5,-2), and not the declared one.
  EXPECT_EQ(field.BufferSize, dataClass->GetBufferSize(field.DataType, field.Length)) << c.what;
  // Of the OIDs used here, only 1042 (bpchar) may be marked as fixed length, whichever field type
  // the options lead to.
  EXPECT_EQ(field.Fixed, c.oid == 1042) << c.what;
}

// One connection serves the whole test and its properties stay set from block to block. The big
// table therefore has to run first, while the settings are still at their defaults, and a new case
// belongs in the block whose settings it expects.
TEST(PgTypeCache, ColumnsMapToFieldTypes) {
  auto connection = MakeOwned<TPgSQLConnection>();
  const TPgMapOptions plain;
  const TPgMapOptions flat = Options([](TPgMapOptions& o) { o.FlatBuffers = true; });
  const TPgMapOptions shortStrings = Options([](TPgMapOptions& o) { o.LongStrings = false; });
  const TPgMapOptions unknownAsText = Options([](TPgMapOptions& o) { o.UnknownAsText = true; });
  const TPgMapOptions bcd = Options([](TPgMapOptions& o) { o.EnableBCD = true; });
  const TPgMapOptions fmtBcd = Options([](TPgMapOptions& o) { o.EnableFMTBCD = true; });
  const TPgMapOptions both = Options([](TPgMapOptions& o) { o.EnableBCD = o.EnableFMTBCD = true; });
  const TPgMapOptions allText = Options([](TPgMapOptions& o) { o.AllFieldsAsText = true; });
  const TPgMapOptions oidAsInt = Options([](TPgMapOptions& o) { o.OIDAsInt = true; });
  const TPgMapOptions rule = Options([](TPgMapOptions& o) { o.RuleDataType = dtAnsiText; });
  // Strings go from inline to heap to memo as they grow: varchar(20) is dtAnsiText, varchar(40) is
  // dtAnsiTextRef unless the buffers are flat, and varchar(70000) or an undeclared length is a
  // memo. Numerics are cut to what the field type holds: 40,8 becomes 32,8 for FMT BCD and 20,6
  // becomes 18,4 for BCD. As text, numeric(10,2) needs 12 characters, ten digits plus a sign and a
  // point.
  const MapCase cases[] = {
      {"varchar(20)", 1043, 20, 0, plain, dtAnsiText, dtAnsiText, 20, 0},
      {"varchar(40) to the heap", 1043, 40, 0, plain, dtAnsiTextRef, dtAnsiText, 40, 0},
      {"varchar(40) flat", 1043, 40, 0, flat, dtAnsiText, dtAnsiText, 40, 0},
      {"varchar(300) short strings", 1043, 300, 0, shortStrings, dtMemo, dtAnsiText, 300, 0},
      {"varchar(70000)", 1043, 70000, 0, plain, dtMemo, dtAnsiText, 70000, 0},
      {"varchar", 1043, 0, 0, plain, dtMemo, dtAnsiText, 0, 0},
      {"bpchar(10)", 1042, 10, 0, plain, dtAnsiText, dtFixedAnsiText, 10, 0},
      {"text", 25, 0, 0, plain, dtMemo, dtMemo, 0, 0},
      {"name", 19, 0, 0, plain, dtAnsiText, dtPgName, 63, 0},
      {"char", 18, 0, 0, plain, dtAnsiText, dtPgChar, 1, 0},
      {"void", 2278, 0, 0, plain, dtAnsiText, dtPgVoid, 0, 0},
      {"uuid", 2950, 0, 0, plain, dtGuid, dtGuid, 38, 0},
      {"refcursor", 1790, 0, 0, plain, dtCursor, dtCursor, 63, 0},
      {"refcursor as text", 1790, 0, 0, Options([](TPgMapOptions& o) { o.RefCursorAsText = true; }),
       dtAnsiText, dtCursor, 63, 0},
      {"unknown json", 114, 0, 0, plain, dtMemo, dtUnknown, 0, 0},
      {"unknown json as text", 114, 0, 0, unknownAsText, dtAnsiTextRef, dtUnknown, 8191, 0},
      {"int4 as text", 23, 0, 0, allText, dtMemo, dtInt32, 0, 0},
      {"float4", 700, 0, 0, plain, dtDouble, dtPgSingle, 0, 0},
      {"oid", 26, 0, 0, plain, dtPgLargeObject, dtOID, 0, 0},
      {"oid as int", 26, 0, 0, oidAsInt, dtInt32, dtOID, 0, 0},
      {"date", 1082, 0, 0, plain, dtDate, dtPgDate, 0, 0},
      {"time", 1083, 0, 0, plain, dtTime, dtPgTime, 0, 0},
      {"timestamp(3)", 1114, 0, -3, plain, dtDateTime, dtPgTimeStamp, 0, -3},
      {"timestamptz", 1184, 0, 0, plain, dtDateTime, dtPgTimeStampTZ, 0, 0},
      {"timetz", 1266, 0, 0, plain, dtTime, dtPgTimeTZ, 0, 0},
      {"interval", 1186, 0, 0, plain, dtPgInterval, dtPgInterval, 0, 0},
      {"point as text", 600, 0, 0, plain, dtMemo, dtPgPoint, 0, 0},
      {"jsonb", 3802, 0, 0, plain, dtMemo, dtPgJsonb, 0, 0},
      {"bit(8)", 1560, 8, 0, plain, dtAnsiText, dtPgBit, 8, 0},
      {"numeric(10,2)", 1700, 10, 2, plain, dtDouble, dtPgNumeric, 10, 2},
      {"numeric(10,2) fmt bcd", 1700, 10, 2, fmtBcd, dtFmtBcd, dtPgNumeric, 10, 2},
      {"numeric(10,2) bcd", 1700, 10, 2, bcd, dtBcd, dtPgNumeric, 10, 2},
      {"numeric(40,8) fmt bcd", 1700, 40, 8, fmtBcd, dtFmtBcd, dtPgNumeric, 32, 8},
      {"numeric(20,6) bcd", 1700, 20, 6, bcd, dtBcd, dtPgNumeric, 18, 4},
      {"numeric as text", 1700, 10, 2, allText, dtAnsiText, dtPgNumeric, 12, 2},
      {"numeric", 1700, 0, 0, plain, dtDouble, dtPgNumericFloating, 0, 0},
      {"numeric bcd", 1700, 0, 0, bcd, dtBcd, dtPgNumericFloating, 0, 0},
      {"numeric fmt bcd", 1700, 0, 0, fmtBcd, dtFmtBcd, dtPgNumericFloating, 0, 0},
      {"numeric both, no limits", 1700, 0, 0, both, dtFmtBcd, dtPgNumericFloating, 0, 0},
      // numeric(5,-2) holds whole numbers of up to 7 digits.
      {"numeric(5,-2)", 1700, 5, -2, fmtBcd, dtFmtBcd, dtPgNumeric, 7, 0},
      // numeric(5,-5): up to ten digits and a sign as text, not a numeric of no declared size.
      {"numeric(5,-5) as text", 1700, 5, -5, allText, dtAnsiText, dtPgNumeric, 12, 0},
      {"rule", 23, 0, 0, rule, dtAnsiText, dtInt32, 0, 0},
  };
  // This must come before any SetProp below, as the numeric cases with both BCD options expect no
  // limits to be set.
  for (const MapCase& c : cases) ExpectMapped(*connection, c);

  // Numeric limits with room for the column choose BCD over FMT BCD.
  connection->SetProp(prNumericLimits, String("18,4"));
  ExpectMapped(*connection, {"numeric(10,2) within limits", 1700, 10, 2, both, dtBcd, dtPgNumeric, 10, 2});
  // Neither 16 nor 4 exceeds the setting's 18 and 4, yet this column is expected as FMT BCD, so
  // don't read the limits as a simple maximum for each figure. A numeric with no declared size
  // counts as within them.
  ExpectMapped(*connection, {"numeric(16,4) beyond limits", 1700, 16, 4, both, dtFmtBcd, dtPgNumeric, 16, 4});
  ExpectMapped(*connection, {"numeric within limits", 1700, 0, 0, both, dtBcd, dtPgNumericFloating, 0, 0});

  // Unicode: wide strings, wide memos.
  connection->SetProp(prUseUnicode, true);
  // With long strings off the sub type changes too, to dtWideText. In the next case, with them on,
  // the same column goes to the heap and keeps dtAnsiText as its sub type.
  ExpectMapped(*connection,
               {"unicode varchar(300)", 1043, 300, 0, shortStrings, dtWideMemo, dtWideText, 300, 0});
  ExpectMapped(*connection,
               {"unicode varchar(300) long", 1043, 300, 0, plain, dtWideTextRef, dtAnsiText, 300, 0});
  ExpectMapped(*connection, {"unicode varchar(10)", 1043, 10, 0, plain, dtWideText, dtAnsiText, 10, 0});
  ExpectMapped(*connection, {"unicode text", 25, 0, 0, plain, dtWideMemo, dtMemo, 0, 0});
  ExpectMapped(*connection, {"unicode jsonb", 3802, 0, 0, plain, dtWideMemo, dtPgJsonb, 0, 0});

  // The session's objects settings.
  connection->SetProp(prUseUnicode, false);
  connection->SetProp(prPgDateTimeObjects, true);
  connection->SetProp(prIntervalAsText, true);
  connection->SetProp(prGeometricObjects, true);
  ExpectMapped(*connection, {"date object", 1082, 0, 0, plain, dtPgDate, dtPgDate, 0, 0});
  // The object types have no separate code for a time zone: the field is dtPgTimeStamp, and only
  // the sub type tells that the column was timestamptz. The same holds for timetz.
  ExpectMapped(*connection, {"timestamptz object", 1184, 0, 0, plain, dtPgTimeStamp, dtPgTimeStampTZ, 0, 0});
  ExpectMapped(*connection, {"timetz object", 1266, 0, 0, plain, dtPgTime, dtPgTimeTZ, 0, 0});
  ExpectMapped(*connection, {"interval as text", 1186, 0, 0, plain, dtMemo, dtPgInterval, 0, 0});
  ExpectMapped(*connection, {"point object", 600, 0, 0, plain, dtPgPoint, dtPgPoint, 0, 0});
}

// User types in a database of their own.
class PgUserTypes : public test::PgOwnDatabase {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    OpenOwnDatabase("halvoy_types_");
    // The order counts: the extension brings the geometry and geography types, and the domains and
    // the row type must exist before the table that uses them. The names are unqualified, so the
    // types land in public, which the tests expect in the names they compare.
    connection_->ExecuteSimple(
        "create extension postgis; create domain short_code as varchar(8); create domain amount as "
        "numeric(12,2); create type visit as (day date, room int); create table samples (id serial primary "
        "key, code short_code, total amount, seen visit, place geometry(Point, 4326), area geography)");
  }
};

TEST_F(PgUserTypes, UserTypesAreAskedOnlyUnderTheirSetting) {
  TPgSQLTypes& types = *connection_->GetTypes();
  const Cardinal geometry = Oid("geometry");
  const Cardinal code = Oid("short_code");
  // At or below 9999 the answer would be dtUnknown whatever the settings are, and the two
  // expectations that follow would prove nothing about them.
  ASSERT_GT(geometry, 9999u);
  // Without the settings no question is asked at all.
  EXPECT_EQ(types.GetTypeCode(geometry), dtUnknown);
  EXPECT_EQ(types.GetTypeCode(code), dtUnknown);

  connection_->SetProp(prGeometryObjects, true);
  TPgType* type = nullptr;
  EXPECT_EQ(types.GetTypeCode(geometry, &type), dtPgGisGeometry);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->ClassType(), TPgGisGeometryType::StaticClass());
  EXPECT_EQ(type->Name(), "public.geometry");
  EXPECT_EQ(types.GetTypeCode(Oid("geography"), &type), dtPgGisGeometry);
  EXPECT_EQ(type->ClassType(), TPgGisGeographyType::StaticClass());
  const TPgMapOptions plain;
  EXPECT_EQ(types.MapDataType(geometry, 0, 0, plain, nullptr).DataType, dtPgGisGeometry);
  // A domain is no geometry: it is unknown from then on, without another question.
  EXPECT_EQ(types.GetTypeCode(code), dtUnknown);
  // This call discards the queries recorded so far, so that the check after the two lookups sees
  // only what they sent. Without it the first description of the types would be counted as well.
  SpareQueries();
  EXPECT_EQ(types.GetTypeCode(code), dtUnknown);
  EXPECT_EQ(types.GetTypeCode(geometry), dtPgGisGeometry);
  EXPECT_TRUE(SpareQueries().empty());
  connection_->SetProp(prGeometryObjects, false);
  // The type has already been described, but its setting is looked at again on each mapping, so
  // turning it off makes the column text at once.
  EXPECT_EQ(types.MapDataType(geometry, 0, 0, plain, nullptr).DataType, dtMemo);
}

TEST_F(PgUserTypes, ASettingTurnedOnLaterTypesTheColumnsItNames) {
  // The program's settings first: domains resolved, geometry and rows as text.
  connection_->SetProp(prDomainBaseTypes, true);
  TPgSQLTypes& types = *connection_->GetTypes();
  const Cardinal geometry = Oid("geometry");
  const Cardinal visit = Oid("visit");
  EXPECT_EQ(types.GetTypeCode(geometry), dtUnknown);
  EXPECT_EQ(types.GetTypeCode(visit), dtUnknown);
  // Proves that the two lookups did ask the catalogue although both answered dtUnknown, and
  // empties the record so that the loop at the end sees only later queries.
  ASSERT_FALSE(SpareQueries().empty());
  connection_->SetProp(prGeometryObjects, true);
  connection_->SetProp(prCompositeObjects, true);
  EXPECT_EQ(types.GetTypeCode(geometry), dtPgGisGeometry);
  EXPECT_EQ(types.GetTypeCode(visit), dtObject);
  // Both were described already: only the row type's attributes are asked for now.
  for (const std::string& query : SpareQueries()) {
    EXPECT_EQ(query.find("pg_type"), std::string::npos) << query;
    EXPECT_NE(query.find("pg_attribute"), std::string::npos) << query;
  }
}

TEST_F(PgUserTypes, DomainsResolveToTheirBaseAndCompositesAreRows) {
  connection_->SetProp(prDomainBaseTypes, true);
  connection_->SetProp(prCompositeObjects, true);
  TPgSQLTypes& types = *connection_->GetTypes();
  EXPECT_EQ(types.GetTypeCode(Oid("short_code")), dtAnsiText);
  // A domain takes the code of the type under it: numeric(12,2) gives dtPgNumeric here, as
  // varchar(8) gave dtAnsiText above.
  EXPECT_EQ(types.GetTypeCode(Oid("amount")), dtPgNumeric);
  TPgType* row = nullptr;
  EXPECT_EQ(types.GetTypeCode(Oid("visit"), &row), dtObject);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->ClassType(), TPgRowType::StaticClass());
  EXPECT_EQ(row->Name(), "public.visit");
  // Comparing pointers shows that a lookup by name finds the object already made for the OID, not
  // a second description. The unquoted Visit is folded to lower case, as the server does with
  // names.
  EXPECT_EQ(types.GetTypeByName("Visit", TPgRowType::StaticClass()), row);
  EXPECT_EQ(types.GetTypeByName("public.\"visit\"", TPgRowType::StaticClass()), row);
  EXPECT_EQ(types.GetTypeByName("public.nothing"), nullptr);
  // Type modifiers of the server's columns decode to their declarations.
  Integer length = 0, scale = 0;
  // For varchar(8) the server stores 12, the length plus 4, which must decode to 8.
  TPgSQLTypes::DecodeTypeModifier(
      1043, StrToInt(connection_->SelectValue("select typtypmod from pg_type where typname = 'short_code'")),
      length, scale);
  EXPECT_EQ(length, 8);
}

TEST_F(PgUserTypes, NamesWithoutSchemaAreLookedUpInTheCurrentOne) {
  connection_->ExecuteSimple("create schema \"Clinic\"; create type \"Clinic\".slot as (starts time)");
  TPgSQLTypes& types = *connection_->GetTypes();
  // The server's current schema, as the session's own search path makes it.
  connection_->ExecuteSimple("set search_path to \"Clinic\"");
  TPgType* slot = types.GetTypeByName("slot");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->Name(), "\"Clinic\".slot");
  // Takes the schema out of the server's search path, so that only the Schema setting can lead the
  // bare name to the type below.
  connection_->ExecuteSimple("set search_path to public");
  // The Schema setting: a bare name keeps its case, and the first of a list is the current one.
  for (const char* setting : {"Clinic", "Clinic, public"}) {
    connection_->SetProp(prSchema, String(setting));
    EXPECT_EQ(types.GetTypeByName("slot"), slot) << setting;
  }
  // A quoted part keeps its case and has its doubled quotes made single; a bare one is folded.
  EXPECT_EQ(types.GetTypeByName("\"Clinic\".SLOT"), slot);
  // The doubled quotes are SQL's way to write one quote inside a quoted name, so the schema is
  // called A"b and the type is an upper case T. The lookup also has to ignore the blanks around
  // the parts and the dot, and Name() must double the quote again.
  connection_->ExecuteSimple("create schema \"A\"\"b\"; create type \"A\"\"b\".\"T\" as (x int)");
  TPgType* quoted = types.GetTypeByName(" \"A\"\"b\" . \"T\" ");
  ASSERT_NE(quoted, nullptr);
  EXPECT_EQ(quoted->Name(), "\"A\"\"b\".\"T\"");
  // An unquoted t stays lower case and must not match the type named T; a name that isn't found
  // gives null.
  EXPECT_EQ(types.GetTypeByName("\"A\"\"b\".t"), nullptr);
  // Quotes and backslashes in a name asked for are the name's, also where strings take escapes.
  connection_->ExecuteSimple(
      "set standard_conforming_strings = off; create type \"Clinic\".\"o'k\\\" as (x int)");
  // The bare form is found because the Schema setting still has Clinic first, although the
  // server's search path is public.
  for (const char* name : {"\"o'k\\\"", "\"Clinic\".\"o'k\\\""}) {
    TPgType* odd = types.GetTypeByName(name);
    ASSERT_NE(odd, nullptr) << name;
    EXPECT_EQ(odd->Name(), "\"Clinic\".\"o'k\\\"") << name;
  }
  // The part of the name before its inner quote and k is no type, so a query cut short at that
  // place would show here.
  EXPECT_EQ(types.GetTypeByName("\"o'\""), nullptr);
}

TEST_F(PgUserTypes, TypesOfAnotherDatabaseAreForgotten) {
  connection_->SetProp(prDomainBaseTypes, true);
  TPgSQLTypes& types = *connection_->GetTypes();
  // Read while connected to the test's own database, as the other one has no such type to look up.
  // The types reference is kept across both reconnects, so it is the same cache object that must
  // drop its contents.
  const Cardinal code = Oid("short_code");
  EXPECT_EQ(types.GetTypeCode(code), dtAnsiText);
  const auto reopen = [this](const std::string& database) {
    connection_->Disconnect();
    connection_->SetProp(prDatabase, String(database));
    connection_->Connect(String());
  };
  // OIDs are the cluster's: no type of the test bed's own database has that one.
  reopen(test::TestPgServer()->database);
  EXPECT_EQ(types.GetTypeCode(code), dtUnknown);
  reopen(database_);
  EXPECT_EQ(types.GetTypeCode(code), dtAnsiText);
}

TEST_F(PgUserTypes, NegativeNumericScalesDecode) {
  connection_->ExecuteSimple("create table rounded (n numeric(5,-2))");
  // The server stores 5 * 65536 + 2046 + 4 = 329730 for numeric(5,-2), the same value the
  // hand-made case in TypeModifiersDecode builds.
  const Integer modifier = StrToInt(connection_->SelectValue(
      "select atttypmod from pg_attribute where attrelid = 'rounded'::regclass and attname = 'n'"));
  Integer length = 0, scale = 0;
  TPgSQLTypes::DecodeTypeModifier(1700, modifier, length, scale);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(scale, -2);
  const TPgFieldType field = connection_->GetTypes()->MapDataType(
      1700, length, scale, Options([](TPgMapOptions& o) { o.EnableFMTBCD = true; }),
      AsDataClass(TMemData::StaticClass()));
  EXPECT_EQ(field.DataType, dtFmtBcd);
  // Five significant digits followed by two zeros make up to seven whole digits, and a field has
  // no negative scale, so 5,-2 becomes 7,0.
  EXPECT_EQ(field.Length, 7);
  EXPECT_EQ(field.Scale, 0);
  // The server rounds to hundreds on insert: 1234567 becomes 1234600 and -99949 becomes -99900.
  connection_->ExecuteSimple("insert into rounded values (1234567), (-99949)");
  EXPECT_EQ(connection_->SelectValue("select string_agg(n::text, ' ' order by n) from rounded"),
            "-99900 1234600");

  // Both wire forms of such a value read into the field's types.
  auto protocol = test::ConnectAs(test::TestPgServer()->super, false, "halvoy tests", database_);
  const TPgValueSettings settings = connection_->ValueSettings();
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string bytes =
        test::Row(*protocol, "select n from rounded order by n desc limit 1", {}, {}, binary)[0];
    // The converter has to match the format the row was asked in. The trailing zeros are the point
    // here: the value must come out as 1234600, not as its significant digits 12346.
    const TBcd bcd = binary ? test::ReadAs<TPgBinaryConverter, TBcd>(bytes, dtFmtBcd, dtPgNumeric, settings)
                            : test::ReadAs<TPgTextConverter, TBcd>(bytes, dtFmtBcd, dtPgNumeric, settings);
    EXPECT_EQ(BcdToStr(bcd), "1234600");
    const Double number =
        binary ? test::ReadAs<TPgBinaryConverter, Double>(bytes, dtDouble, dtPgNumeric, settings)
               : test::ReadAs<TPgTextConverter, Double>(bytes, dtDouble, dtPgNumeric, settings);
    // Exact comparison is fine, as a whole number of this size has an exact double.
    EXPECT_EQ(number, 1234600.0);
  }
}

}  // namespace
}  // namespace halvoy
