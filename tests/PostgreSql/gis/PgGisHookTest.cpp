// Geometry values through the converters: PostGIS's binary and text output read into geometry
// objects, and geometries sent as parameters and inlined, each checked by PostGIS.
#include <gtest/gtest.h>

#include "PostgreSql/gis/PgGisOmni.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgValueSession.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

template <class Converter>
void ReadInto(const std::string& bytes, TPgGisGeometry* geometry) {
  test::TPgMemoryProvider provider(bytes);
  Integer size = static_cast<Integer>(bytes.size());
  Converter::ReadValue(provider, size, {}, false, 0, dtPgGisGeometry, &geometry);
  EXPECT_EQ(provider.Left(), 0u);
}

TEST(PgGisValues, ConvertersReadAndWriteGeometries) {
  const std::string hex = "0101000020E6100000000000000000F03F0000000000000040";  // SRID=4326;POINT(1 2)
  auto geometry = MakeOwned<TPgGisGeometry>();
  ReadInto<TPgTextConverter>(hex, geometry.get());
  EXPECT_EQ(geometry->GetAsString(), "SRID=4326;POINT(1 2)");
  std::string raw;
  for (size_t i = 0; i < hex.size(); i += 2)
    raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  auto fromBinary = MakeOwned<TPgGisGeometry>();
  ReadInto<TPgBinaryConverter>(raw, fromBinary.get());
  EXPECT_EQ(fromBinary->GetAsHex(), hex);

  // A parameter is the hexadecimal form, from an object or a text.
  for (const Variant& value : {TSharedObject::ToVariant(geometry.get()), Variant("SRID=4326;POINT(1 2)")}) {
    TPgSQLNet net;
    TPgBinaryConverter::WriteValue(value, net, false, {}, nullptr, 0, dtPgGisGeometry);
    const TBytes& b = net.WriteBufferBytes();
    EXPECT_EQ(std::string(b.begin() + 4, b.end()), hex);
  }
  TPgTextOptions inlined;
  inlined.Quote = true;
  EXPECT_EQ(TPgTextConverter::ValueToText(TSharedObject::ToVariant(geometry.get()), dtPgGisGeometry, inlined),
            "'SRID=4326;POINT(1 2)'");
  EXPECT_EQ(RaisedMessage<EConvertError>(
                [&] { TPgTextConverter::ValueToText(Variant(7), dtPgGisGeometry, inlined); }),
            "Cannot convert type");
  EXPECT_NE(RaisedMessage<EPgGisError>([] {
              auto g = MakeOwned<TPgGisGeometry>();
              ReadInto<TPgBinaryConverter>(std::string("\x01\x01\x00\x00", 4), g.get());
            }),
            "<none>");
}

// For each kind: PostGIS's binary and text output read by the client give PostGIS's own hex
// EWKB; the client's parameter (hex text) and inlined EWKT read by PostGIS give the same value.
TEST(PgServerGis, GeometryColumnsAndParametersBothWays) {
  HALVOY_REQUIRE_PG();
  auto protocol = test::ConnectSuper();
  // The extension lives for this session's transaction only.
  test::Scalar(*protocol, "begin");
  test::Scalar(*protocol, "create extension if not exists postgis");
  test::Scalar(*protocol,
               "select set_config('search_path', 'public,' || (select extnamespace::regnamespace::text "
               "from pg_extension where extname = 'postgis'), true)");
  const Integer geometryOid = std::stoi(test::Scalar(*protocol, "select 'geometry'::regtype::oid"));
  const char* geometries[] = {
      "SRID=4326;POINT(1 2)",
      "POINT ZM (1 2 3 4)",
      "POINT EMPTY",
      "SRID=3857;LINESTRING(0 0,1 1,2 0.5)",
      "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))",
      "MULTIPOINT((1 2),(3 4))",
      "SRID=4326;GEOMETRYCOLLECTION(POINT(1 2 3),GEOMETRYCOLLECTION(LINESTRING(0 0 0,1 1 1)))",
      "CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0),(1 1,3 3,3 1,1 1))",
      "TIN(((0 0 0,0 0 1,0 1 0,0 0 0)),((0 0 0,0 1 0,1 1 0,0 0 0)))",
      "GEOMETRYCOLLECTION EMPTY"};
  for (const char* text : geometries) {
    SCOPED_TRACE(text);
    const String literal = String("ST_GeomFromEWKT('") + text + "')";
    const String hex = test::Scalar(*protocol, "select " + literal + "::text");
    auto fromBinary = MakeOwned<TPgGisGeometry>();
    ReadInto<TPgBinaryConverter>(test::Row(*protocol, "select " + literal, {}, {}, true)[0],
                                 fromBinary.get());
    EXPECT_EQ(fromBinary->GetAsHex(), hex);
    auto fromText = MakeOwned<TPgGisGeometry>();
    ReadInto<TPgTextConverter>(test::Row(*protocol, "select " + literal, {}, {}, false)[0], fromText.get());
    EXPECT_EQ(fromText->GetAsHex(), hex);

    // A parameter goes in the text format, as the command sends geometries.
    const auto sent =
        test::Row(*protocol, "select $1::text", {geometryOid},
                  {{TSharedObject::ToVariant(fromText.get()), dtPgGisGeometry, 0, true}}, false);
    EXPECT_EQ(sent[0], hex);
    TPgTextOptions inlined;
    inlined.Quote = true;
    const String ewkt =
        TPgTextConverter::ValueToText(TSharedObject::ToVariant(fromText.get()), dtPgGisGeometry, inlined);
    EXPECT_EQ(test::Scalar(*protocol, "select " + ewkt + "::geometry::text"), hex) << ewkt;
  }
  test::Scalar(*protocol, "rollback");
}

}  // namespace
}  // namespace halvoy
