// The type cache: built-in OIDs, type modifiers, the field type a column takes and the OIDs of
// parameters; user types described from the test bed's catalogue.
#include <gtest/gtest.h>

#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgDataTypes.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgTypeCache.h"
#include "tests/PostgreSql/PgTestConnection.h"

namespace halvoy {
namespace {

// Lookups run on a connection that is never opened, so a code can come only from what the client
// already knows. The table mixes known OIDs with unknown ones, because an unknown OID must also be
// settled locally, as dtUnknown.
TEST(PgTypeCache, BuiltInOidsHaveTheirCodesWithoutAsking) {
  auto connection = MakeOwned<TPgSQLConnection>();
  // Every option that asks the catalogue is on: a disconnected connection shows that none is asked.
  connection->SetProp(prCompositeObjects, true);
  connection->SetProp(prDomainBaseTypes, true);
  connection->SetProp(prGeometryObjects, true);
  // The reference points into what the connection hands out, so the connection has to stay alive
  // until the last lookup.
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
  for (const auto& [oid, code] : cases) EXPECT_EQ(types.GetTypeCode(oid), code) << oid;
}

// Decoding is static and needs no connection. For numeric, 4 is taken off first: 655366 - 4 is (10
// << 16) + 2, giving precision 10 and scale 2. The scale is an 11-bit signed number, so 0x7FE
// reads as 2046 - 2048 = -2. A varchar drops the same 4 (24 gives 20), while a bit length is used
// as it stands. Time types put the digits minus 6 in the scale, so 3 gives -3.
TEST(PgTypeCache, TypeModifiersDecode) {
  struct Case {
    Cardinal oid;
    // PostgreSQL sends -1 when the column was declared without a modifier.
    Integer modifier;
    Integer length;
    Integer scale;
  };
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
    // No row expects -7, so an output the decoder leaves unset fails the comparison instead of
    // passing as 0.
    Integer length = -7, scale = -7;
    TPgSQLTypes::DecodeTypeModifier(c.oid, c.modifier, length, scale);
    EXPECT_EQ(length, c.length) << c.oid << " " << c.modifier;
    EXPECT_EQ(scale, c.scale) << c.oid << " " << c.modifier;
  }
}

// Unsigned types go to a signed server type that holds their whole range: 65535 overflows int2, so
// dtUInt16 takes 23 (int4), and dtUInt32 takes 20 (int8).
TEST(PgTypeCache, ParameterOidsByDataType) {
  struct Case {
    Word dataType;
    // Zero means no refinement; otherwise it can change the OID, as dtOID turns dtInt32 from 23
    // into 26.
    Word subType;
    Cardinal oid;
  };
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
    // Both codes are printed because a data type such as dtTime has several rows.
    EXPECT_EQ(TPgSQLTypes::GetTypeOID(c.dataType, c.subType), c.oid) << c.dataType << "/" << c.subType;
  }
}

}  // namespace
}  // namespace halvoy
