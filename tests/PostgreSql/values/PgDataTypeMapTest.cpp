// The PostgreSQL type vocabulary: codes by OID (checked against the server's catalogue), the
// registered names and the fetch conversions behind mapping rules.
#include <gtest/gtest.h>

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/values/PgDataTypeMap.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "tests/PostgreSql/PgServerSession.h"

namespace halvoy {
namespace {

// Checks the PostgreSQL type tables from two sides. The kOids rows feed two tests: one looks up
// the type code of each OID in memory, the other asks a server for the name of the same OID. The
// remaining tests need no connection and probe the process-wide converter manager and type
// registry, where a null pointer is a meaningful answer as well as an object.
struct OidCase {
  Integer oid;
  const char* typname;
  Word code;
};

// Names are the catalogue's internal ones, such as int8 and bpchar, because they are compared with
// pg_type.typname. Codes may repeat: 23 and 26 both give pgInteger, so a code does not lead back
// to one OID.
constexpr OidCase kOids[] = {
    {20, "int8", pgBigInt},
    {16, "bool", pgBoolean},
    {17, "bytea", pgBytea},
    {1042, "bpchar", pgCharacter},
    {19, "name", pgCharacterVarying},
    {1043, "varchar", pgCharacterVarying},
    {1082, "date", pgDate},
    {701, "float8", pgDoublePrecision},
    {23, "int4", pgInteger},
    {26, "oid", pgInteger},
    {790, "money", pgMoney},
    {1700, "numeric", pgNumeric},
    {700, "float4", pgReal},
    {21, "int2", pgSmallint},
    {25, "text", pgText},
    {1083, "time", pgTime},
    {1266, "timetz", pgTimeWithTimeZone},
    {1114, "timestamp", pgTimeStamp},
    {1184, "timestamptz", pgTimeStampWithTimeZone},
    {2950, "uuid", pgUUID},
    {1560, "bit", pgBit},
    {1562, "varbit", pgVarBit},
    {603, "box", pgBox},
    {650, "cidr", pgCidr},
    {718, "circle", pgCircle},
    {1186, "interval", pgInterval},
    {628, "line", pgLine},
    {601, "lseg", pgLSeg},
    {602, "path", pgPath},
    {600, "point", pgPoint},
    {604, "polygon", pgPolygon},
    {3802, "jsonb", pgJsonb},
};

TEST(PgDataTypeMap, DatabaseTypeOfEveryOid) {
  for (const OidCase& c : kOids) EXPECT_EQ(TPgConverterManager::GetDBType(c.oid), c.code) << c.typname;
  EXPECT_EQ(TPgConverterManager::GetDBType(114), 0);  // json is not in the table
  // Zero doubles as the "no such type" answer, so no row of kOids may expect it.
  EXPECT_EQ(TPgConverterManager::GetDBType(0), 0);
  EXPECT_EQ(PgConverterManager()->GetDBProvider(), 500);
  TPgMapRules rules;
  EXPECT_EQ(rules.GetConverterManager(), PgConverterManager());
}

TEST(PgDataTypeMap, FetchConversions) {
  const TPgConverterManager& m = *PgConverterManager();
  // The wanted type is a request, and the column decides what is fetched. For whole numerics the
  // length picks the width: 4 digits (up to 9999) fit dtInt16, 5 to 9 need dtInt32, 10 or more
  // give dtInt64. A scale of 2 leaves an integer request without a converter, while dtDouble still
  // finds one.
  struct {
    Word dbType;
    Integer length, scale;
    Word wanted, fetched;  // 0: none
  } cases[] = {
      {pgNumeric, 4, 0, dtInt8, dtInt16},
      {pgNumeric, 5, 0, dtInt8, dtInt32},
      {pgNumeric, 7, 0, dtInt8, dtInt32},
      {pgNumeric, 9, 0, dtUInt32, dtInt32},
      {pgNumeric, 10, 0, dtInt64, dtInt64},
      {pgNumeric, 38, 0, dtInt16, dtInt64},
      {pgNumeric, 7, 2, dtInt8, 0},
      {pgNumeric, 7, 2, dtDouble, dtDouble},
      {pgNumeric, 20, 4, dtFmtBcd, dtFmtBcd},
      {pgCharacterVarying, 0, -1, dtAnsiText, dtMemo},
      {pgCharacterVarying, 0, -1, dtWideText, dtWideMemo},
      {pgCharacterVarying, 20, -1, dtAnsiText, dtAnsiText},
      {pgCharacter, 10, -1, dtFixedAnsiText, dtAnsiText},
      {pgText, -1, -1, dtWideText, dtWideMemo},
      {pgBytea, -1, -1, dtAnsiText, dtMemo},
      {pgReal, -1, -1, dtSingle, dtSingle},
      {pgDate, -1, -1, dtDateTime, dtDate},
      {pgTime, -1, -1, dtPgTimeTZ, dtPgTime},
      {pgTimeWithTimeZone, -1, -1, dtPgTime, dtPgTimeTZ},
      {pgTimeStamp, -1, -1, dtTime, dtDateTime},
      {pgTimeStampWithTimeZone, -1, -1, dtPgTimeStamp, dtPgTimeStampTZ},
      {pgInteger, -1, -1, dtInt8, 0},
  };
  for (const auto& c : cases) {
    const TFetchConverter* found = m.FindFetchConverter(c.dbType, c.length, c.scale, c.wanted);
    // Null becomes 0 here, so a missing converter is compared like any other result and never
    // dereferenced.
    EXPECT_EQ(found == nullptr ? 0 : found->FetchDataType(), c.fetched)
        << c.dbType << " " << c.length << "," << c.scale << " -> " << c.wanted;
  }
}

TEST(PgDataTypeMap, RegisteredNamesAndTheirPermissions) {
  const TDBTypeInfo* numeric = DBTypeInfos().FindTypeInfo(pgNumeric);
  // Must stop the test, since the next line dereferences the pointer.
  ASSERT_NE(numeric, nullptr);
  EXPECT_EQ(numeric->Name(), "Numeric");
  EXPECT_EQ(DBTypeInfos().FindTypeInfo(pgBoolean), nullptr);
  // Null means the mapping is accepted; the three calls below expect an object instead, pgBoolean
  // among them, which has no registered name.
  EXPECT_EQ(DBTypeInfos().CheckMapping(pgNumeric, 1, 7, 0, 0, true), nullptr);
  EXPECT_NE(DBTypeInfos().CheckMapping(pgInteger, 1, 7, -1, -1, true), nullptr);
  EXPECT_NE(DBTypeInfos().CheckMapping(pgCharacter, 1, 7, 0, 2, true), nullptr);
  EXPECT_NE(DBTypeInfos().CheckMapping(pgBoolean, -1, -1, -1, -1, true), nullptr);
}

// The OIDs of the table are the server's.
TEST(PgServerTypes, TheTablesOidsAreTheServers) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  for (const OidCase& c : kOids) {
    // Catches a wrong OID that the in-memory test would miss if kOids and the converter table
    // shared the mistake: 20 has to come back as int8.
    EXPECT_EQ(test::Scalar(*protocol, "select typname from pg_type where oid = " + std::to_string(c.oid)),
              c.typname);
  }
}

}  // namespace
}  // namespace halvoy
