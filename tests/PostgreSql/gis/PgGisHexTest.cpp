// The binary form of geometries (hex EWKB): forms written, forms read, errors, and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PostgreSql/gis/PgGisOmni.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

std::string ReadError(const String& text) {
  auto value = MakeOwned<TPgGisGeometry>();
  return RaisedMessage<Exception>([&] { value->SetAsString(text); });
}

TOwned<TPgGisGeometry> Read(const String& text) {
  auto value = MakeOwned<TPgGisGeometry>();
  value->SetAsString(text);
  return value;
}

constexpr const char* kNaN = "000000000000F87F";

TEST(PgGisHex, PointForms) {
  const char* plain = "01010000009A9999999999B93F9A9999999999C93F";
  const char* withSrid = "0101000020E61000009A9999999999B93F9A9999999999C93F";
  EXPECT_EQ(Read("POINT(0.1 0.2)")->GetAsHex(), plain);
  EXPECT_EQ(Read("SRID=4326;POINT(0.1 0.2)")->GetAsHex(), withSrid);
  EXPECT_EQ(Read(plain)->GetAsString(), "POINT(0.1 0.2)");
  auto fromSrid = Read(withSrid);
  EXPECT_EQ(fromSrid->GetAsString(), "SRID=4326;POINT(0.1 0.2)");
  EXPECT_EQ(fromSrid->Geometry().SRID().Value(), 4326);
  // An SRID flag without Z or M gives the base point class.
  EXPECT_EQ(fromSrid->Geometry().ClassType(), TPgGisBasePoint::StaticClass());

  const std::string empty = std::string("0101000000") + kNaN + kNaN;
  EXPECT_EQ(Read("POINT EMPTY")->GetAsHex(), empty);
  EXPECT_TRUE(Read(empty)->GetIsEmpty());

  // Lower-case digits are read in coordinates, SRIDs and counts.
  EXPECT_EQ(Read("0101000020e6100000000000000000f03f0000000000000040")->GetAsString(),
            "SRID=4326;POINT(1 2)");
}

TEST(PgGisHex, CoordinatesReadBackExactly) {
  for (const Double v : {0.9999999999999999, -0.0, 1e-310, 123456.789, -1.7976931348623157e308}) {
    TPgGisCoordinate c;
    c.SetValue(v);
    TPgGisCoordinate back;
    back.SetAsHex(c.GetAsHex());
    EXPECT_EQ(std::signbit(back.GetValue()), std::signbit(v));
    EXPECT_EQ(back.GetValue(), v);
  }
  TPgGisCoordinate c;
  c.SetValue(0.9999999999999999);
  EXPECT_EQ(c.GetAsHex(), "FFFFFFFFFFFFEF3F");
  c.SetAsBigEndianHex("3FF0000000000000");
  EXPECT_EQ(c.GetValue(), 1);
  c.SetAsHex(kNaN);
  EXPECT_TRUE(c.GetIsNull());
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { c.SetAsHex("00"); }), "Invalid value length: 00");
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { c.SetAsHex("000000000000G87F"); }),
            "'$0000G87F' is not a valid integer value");

  TPgGisSRID srid;
  srid.SetAsHex("E6100000");
  EXPECT_EQ(srid.Value(), 4326);
  EXPECT_EQ(srid.GetAsHex(), "E6100000");
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { srid.SetAsHex("E61000000"); }),
            "Invalid value length: E61000000");
}

TEST(PgGisHex, CollectionForms) {
  // A measured line from the binary form keeps its M in the text.
  const char* lineM =
      "01020000400200000000000000000000000000000000000000000000000000F03F000000000000F03F000000000000F03F0000"
      "000000"
      "000040";
  EXPECT_EQ(Read(lineM)->GetAsString(), "LINESTRINGM(0 0 1,1 1 2)");
  EXPECT_EQ(Read("LINESTRING EMPTY")->GetAsHex(), "010200000000000000");
  EXPECT_EQ(Read("TRIANGLE EMPTY")->GetAsHex(), "011100000000000000");
  EXPECT_TRUE(Read("011100000000000000")->GetIsEmpty());
  EXPECT_EQ(Read("GEOMETRYCOLLECTION EMPTY")->GetAsHex(), "010700000000000000");

  // PostGIS's forms of empty members of multi-geometries write their text.
  EXPECT_EQ(Read("010C00000001000000010300000000000000")->GetAsString(), "MULTISURFACE(EMPTY)");
  EXPECT_EQ(Read(std::string("0104000080020000000101000080000000000000F03F00000000000000400000000000000840"
                             "0101000080") +
                 kNaN + kNaN + kNaN)
                ->GetAsString(),
            "MULTIPOINT((1 2 3),EMPTY)");

  // An empty member read from the binary form stays empty.
  auto nested = Read("GEOMETRYCOLLECTION(LINESTRING EMPTY,POINT(1 2))");
  EXPECT_EQ(Read(nested->GetAsHex())->GetAsString(), "GEOMETRYCOLLECTION(LINESTRING EMPTY,POINT(1 2))");
}

TEST(PgGisHex, ReadErrors) {
  const std::string point = "01010000009A9999999999B93F9A9999999999C93F";
  const std::string line = "010200000002000000" + std::string(64, '0');
  const std::string openRing = Read("LINESTRING(0 0,1 1,1 0,0 2)")->GetAsHex().substr(18);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"00000000010000000000000000", "Invalid variable value: 00000001"},  // big-endian
      {"0001000000" + point.substr(10), "Invalid variable value: 0001000000" + point.substr(10)},
      {"01010000a0", "Invalid variable value: 010000a0"},  // lower-case flag digit
      {"01010000", "Invalid value length: 010000"},
      {point + "00", "Invalid variable value: " + point.substr(10) + "00"},
      {line + "00", "Invalid value length: " + line.substr(18) + "00"},
      {"010200000003000000" + std::string(64, '0'), "Invalid value length: 03000000"},
      {"0102000000FFFFFFFF", "Invalid value length: FFFFFFFF"},
      // Member points are read in blocks of fixed length, so they carry no SRID.
      {"010400000001000000"
       "0101000020E6100000" +
           point.substr(10),
       "Invalid variable value: 9A9999999999B93F9A999999"},
      {"0109000000010000000103000000", "Invalid variable value: 0103000000"},
      // A member keeps its own dimension: a Z line in a plain collection is refused.
      {"010500000001000000010200008001000000" + std::string(48, '0'), "Invalid type of variable"},
      {"01030000000100000004000000" + openRing, "The first and last points must be equal"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadError(c.text), c.message) << c.text;
}

// Hostile forms are refused with a clear error before they can allocate or recurse without end.
TEST(PgGisHex, HugeCountsAndDeepNestingAreRefused) {
  EXPECT_EQ(ReadError("0107000000FFFFFF7F"), "Invalid value length: FFFFFF7F");
  EXPECT_EQ(ReadError("010300000001000000FFFF0000"), "Invalid value length: FFFF0000");

  // No place is made before its member is read (places made ahead at each level of nesting cost
  // many times the text): a form that fails leaves the members read so far, and no empty place.
  auto collection = MakeOwned<TPgGisCollection>();
  const std::string point = "0101000000" + std::string(32, '0');
  EXPECT_EQ(RaisedMessage<EPgGisError>(
                [&] { collection->SetAsHex("010700000003000000" + point + "0100000000000000000000000000"); }),
            "Invalid variable value: 00000000");
  ASSERT_EQ(collection->GetCount(), 1);
  EXPECT_NE(collection->GetItem(0), nullptr);

  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "010700000001000000";
  deep += "0101000000" + std::string(32, '0');
  EXPECT_EQ(ReadError(deep), "Geometry members nested deeper than 64 levels");

  std::string text = "POINT(1 2)";
  for (int i = 0; i < 200; ++i) text = "GEOMETRYCOLLECTION(" + text + ")";
  EXPECT_EQ(ReadError(text), "Geometry members nested deeper than 64 levels");

  // Deep but allowed.
  std::string fine = "POINT(1 2)";
  for (int i = 0; i < 60; ++i) fine = "GEOMETRYCOLLECTION(" + fine + ")";
  auto value = Read(fine);
  EXPECT_EQ(value->GetAsString(), fine);
  EXPECT_EQ(Read(value->GetAsHex())->GetAsString(), fine);
}

}  // namespace
}  // namespace halvoy
