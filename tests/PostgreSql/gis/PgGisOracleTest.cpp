// PostGIS as the oracle of the geometry forms: the server's EWKB (its text output of a geometry)
// must equal ours byte for byte, and each side must read the other's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PostgreSql/gis/PgGisOmni.h"
#include "tests/support/DateOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// Every kind, with and without SRID, Z, M and ZM, empty, and nested.
const std::vector<std::string> kGeometries = {
    "POINT(0.1 0.2)",
    "SRID=4326;POINT(1 2)",
    "POINT(1 2 3)",
    "POINT Z (1 2 3)",
    "POINTM(1 2 3)",
    "POINT ZM (1 2 3 4)",
    "SRID=3857;POINT(-1.5E-7 123456789012345)",
    "POINT(1e20 0.00001)",
    "POINT EMPTY",
    "LINESTRING(0 0,1 1,2 0.5)",
    "SRID=4326;LINESTRING(0 0 1,1 1 2)",
    "LINESTRINGM(0 0 1,1 1 2)",
    "LINESTRING ZM (0 0 1 2,1 1 2 3)",
    "LINESTRING EMPTY",
    "CIRCULARSTRING(0 0,1 1,2 0)",
    "CIRCULARSTRING Z (0 0 1,1 1 1,2 0 1,3 -1 1,4 0 1)",
    "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))",
    "SRID=2000;POLYGON((0 0 1,4 0 1,4 4 1,0 0 1))",
    "POLYGONM((0 0 5,4 0 5,4 4 5,0 0 5))",
    "POLYGON EMPTY",
    "TRIANGLE((0 0,1 0,0 1,0 0))",
    "SRID=4326;TRIANGLE((0 0 1,1 0 1,0 1 1,0 0 1))",
    "MULTIPOINT((1 2),(3 4))",
    "MULTIPOINT(1 2 3,4 5 6)",
    "MULTIPOINTM((1 2 3))",
    "MULTIPOINT EMPTY",
    "MULTILINESTRING((0 0,1 1),(2 2,3 3,4 4))",
    "SRID=4326;MULTILINESTRING((0 0 0,1 1 1))",
    "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.2 5.1,5.5 5.1,5.5 5.4,5.2 5.1)))",
    "MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)))",
    "GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1),POLYGON((0 0,1 0,1 1,0 0)))",
    "SRID=4326;GEOMETRYCOLLECTION(POINT(1 2 3),GEOMETRYCOLLECTION(LINESTRING(0 0 0,1 1 1),"
    "GEOMETRYCOLLECTION(POINT(5 6 7))))",
    "GEOMETRYCOLLECTIONM(POINTM(1 2 3),LINESTRINGM(0 0 1,1 1 2))",
    "GEOMETRYCOLLECTION(MULTIPOINT((1 2)),TRIANGLE((0 0,1 0,0 1,0 0)),CIRCULARSTRING(0 0,1 1,2 0))",
    "GEOMETRYCOLLECTION EMPTY",
    "GEOMETRYCOLLECTION(LINESTRING EMPTY,POINT(1 2),POLYGON EMPTY)",
    "TIN(((0 0 0,0 0 1,0 1 0,0 0 0)),((0 0 0,0 1 0,1 1 0,0 0 0)))",
    "POLYHEDRALSURFACE(((0 0 0,0 1 0,1 1 0,0 0 0)),((0 0 0,0 0 1,0 1 1,0 0 0)))",
    "COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,1 0),(1 0,0 1))",
    "SRID=4326;COMPOUNDCURVE((0 0 1,1 1 1),CIRCULARSTRING(1 1 1,2 0 1,3 1 1))",
    "COMPOUNDCURVEM((0 0 1,1 1 2),CIRCULARSTRINGM(1 1 2,2 0 3,3 1 4))",
    "MULTICURVE((0 0,5 5),CIRCULARSTRING(4 0,4 4,8 4),COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,1 0),(1 0,0 1)))",
    "CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0),(1 1,3 3,3 1,1 1))",
    "CURVEPOLYGON(COMPOUNDCURVE(CIRCULARSTRING(0 0,2 0,2 1),(2 1,0 0)))",
    "MULTISURFACE(CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0)),((10 10,14 12,11 10,10 10)))",
    "SRID=4326;MULTISURFACE Z (((0 0 1,1 0 1,1 1 1,0 0 1)))",
    "POINTM EMPTY",
    "LINESTRINGM EMPTY",
    "SRID=4326;MULTIPOINTM EMPTY",
    // Empty members of multi-geometries.
    "MULTIPOINT(1 2,EMPTY)",
    "MULTILINESTRING((0 0,1 1),EMPTY)",
    "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),EMPTY)",
    "MULTICURVE(EMPTY,(0 0,1 1))",
    "MULTISURFACE(EMPTY)",
};

// Empty geometries and empty members with Z: a text without the Z keyword (PostGIS's own, POINT
// EMPTY, and ours of a value read from the binary form) cannot tell it, so only the binary forms
// are compared.
const std::vector<std::string> kZWithoutCoordinates = {
    "POINTZ EMPTY",
    "POINTZM EMPTY",
    "LINESTRINGZ EMPTY",
    "POLYGONZM EMPTY",
    "GEOMETRYCOLLECTIONZ EMPTY",
    "TRIANGLEZ EMPTY",
    "TINZ EMPTY",
    "MULTIPOINT Z (1 2 3,EMPTY)",
};

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// One row per text: PostGIS's EWKB of the text as hex (its geometry output) and its EWKT. The
// extension lives for the query's transaction only, so no test sees it afterwards; one that
// already exists is used in its own schema.
std::vector<test::PsqlRow> ServerForms(const std::vector<std::string>& texts) {
  std::string values;
  for (std::size_t i = 0; i < texts.size(); ++i)
    values += (i ? "," : "") + ("(" + std::to_string(i) + "," + Quote(texts[i]) + ")");
  return test::PsqlRows(
      "BEGIN; CREATE EXTENSION IF NOT EXISTS postgis; "
      "DO $gis$BEGIN PERFORM set_config('search_path', 'public,' || (SELECT extnamespace::regnamespace::text "
      "FROM pg_extension WHERE extname = 'postgis'), true); END$gis$; "
      "SELECT g::text, ST_AsEWKT(g) FROM (SELECT n, ST_GeomFromEWKT(t) g FROM (VALUES " +
      values + ") v(n, t)) s ORDER BY n; ROLLBACK;");
}

void CheckAgainstPostGis(const std::vector<std::string>& geometries, bool textTellsDimension) {
  const std::vector<test::PsqlRow> server = ServerForms(geometries);
  ASSERT_EQ(server.size(), geometries.size());

  std::vector<std::string> ours;
  for (std::size_t i = 0; i < geometries.size(); ++i) {
    SCOPED_TRACE(geometries[i]);
    ASSERT_EQ(server[i].size(), 2u);
    const std::string& hex = server[i][0];
    const std::string& ewkt = server[i][1];

    // Our reading of the text writes the server's binary form.
    TOwned<TPgGisGeometry> fromText = MakeOwned<TPgGisGeometry>();
    fromText->SetAsString(geometries[i]);
    EXPECT_EQ(fromText->GetAsHex(), hex);

    // The server's binary form reads and writes back unchanged.
    TOwned<TPgGisGeometry> fromHex = MakeOwned<TPgGisGeometry>();
    fromHex->SetAsString(hex);
    EXPECT_EQ(fromHex->GetAsHex(), hex);

    // The server's own text reads to the same value.
    if (textTellsDimension) {
      TOwned<TPgGisGeometry> fromServerText = MakeOwned<TPgGisGeometry>();
      fromServerText->SetAsString(ewkt);
      EXPECT_EQ(fromServerText->GetAsHex(), hex) << ewkt;
    }

    ours.push_back(fromHex->GetAsString());
  }

  // Our text of each value reads on the server to the same value.
  if (!textTellsDimension) return;
  const std::vector<test::PsqlRow> back = ServerForms(ours);
  ASSERT_EQ(back.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(back[i][0], server[i][0]) << ours[i];
}

TEST(PgGisOracle, EveryKindMatchesPostGisBothWays) {
  HALVOY_REQUIRE_PG();
  CheckAgainstPostGis(kGeometries, true);
  CheckAgainstPostGis(kZWithoutCoordinates, false);
}

}  // namespace
}  // namespace halvoy
