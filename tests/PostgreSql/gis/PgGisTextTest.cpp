// The text form of geometries: what is read into which class, what is written, and the errors.
#include <gtest/gtest.h>

#include <cmath>

#include "PostgreSql/gis/PgGisOmni.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// The message a value's SetAsString raises, of any exception class of the library.
std::string ReadError(const String& text) {
  // A new value for each text, so nothing an earlier failing read left behind can change the
  // message.
  auto value = MakeOwned<TPgGisGeometry>();
  // Caught at the base class because one table mixes number conversion errors, such as "'x' is not
  // a valid floating point value", with the geometry errors. The caller therefore pins the wording
  // only, not the class.
  return RaisedMessage<Exception>([&] { value->SetAsString(text); });
}

// Each text is read through the general TPgGisGeometry, so the keyword in the text alone decides
// the class. The result is then written back and compared with the normal form: "srid= 4326;point
// (1 2)" comes back as "SRID=4326;POINT(1 2)".
TEST(PgGisText, ReadsIntoTheClassAndWritesBack) {
  const struct {
    const char* text;
    // For points the class depends on the number of coordinates and on whether the dimension is
    // spelled out: "POINT(1 2 3)" gives TPgGisPoint3D, "POINT Z (1 2 3)" gives TPgGisPoint3DZ.
    // Line strings have one class for both, so there only the written text shows the difference.
    TClass cls;
    // Keywords are written in upper case with Z or M joined on, and no blank follows a comma. Z
    // appears only if the text named it: "POINT(1 2 3)" stays as it is, while "POINT Z (1 2 3)"
    // becomes "POINTZ(1 2 3)".
    const char* written;
  } cases[] = {
      {"SRID=4326;POINT(1 2)", TPgGisPoint2D::StaticClass(), "SRID=4326;POINT(1 2)"},
      {"srid= 4326;point (1 2)", TPgGisPoint2D::StaticClass(), "SRID=4326;POINT(1 2)"},
      {"POINT(1 2 3)", TPgGisPoint3D::StaticClass(), "POINT(1 2 3)"},
      {"POINT Z (1 2 3)", TPgGisPoint3DZ::StaticClass(), "POINTZ(1 2 3)"},
      {"POINTM(1 2 3)", TPgGisPoint3DM::StaticClass(), "POINTM(1 2 3)"},
      {"POINT(1 2 3 4)", TPgGisPoint4D::StaticClass(), "POINT(1 2 3 4)"},
      {"POINT ZM(1 2 3 4)", TPgGisPoint4DZM::StaticClass(), "POINTZM(1 2 3 4)"},
      {"POINT EMPTY", TPgGisPoint2D::StaticClass(), "POINT EMPTY"},
      {"LINESTRING Z (1 2 3,4 5 6)", TPgGisLineString::StaticClass(), "LINESTRINGZ(1 2 3,4 5 6)"},
      {"LINESTRINGZ EMPTY", TPgGisLineString::StaticClass(), "LINESTRINGZ EMPTY"},
      {"linestring(0 0, 1 1)", TPgGisLineString::StaticClass(), "LINESTRING(0 0,1 1)"},
      {"TRIANGLE((0 0,1 0,0 1,0 0))", TPgGisTriangle::StaticClass(), "TRIANGLE((0 0,1 0,0 1,0 0))"},
      {"TRIANGLE EMPTY", TPgGisTriangle::StaticClass(), "TRIANGLE EMPTY"},
      {"TIN(((0 0,1 0,0 1,0 0)))", TPgGisTIN::StaticClass(), "TIN(((0 0,1 0,0 1,0 0)))"},
      {"MULTIPOINT((1 2),(3 4))", TPgGisMultiPoint::StaticClass(), "MULTIPOINT((1 2),(3 4))"},
      // The standard form without brackets around each point is read too.
      {"MULTIPOINT(1 2,3 4)", TPgGisMultiPoint::StaticClass(), "MULTIPOINT((1 2),(3 4))"},
      {"MULTIPOLYGON EMPTY", TPgGisMultiPolygon::StaticClass(), "MULTIPOLYGON EMPTY"},
      // An empty member is EMPTY alone, as PostGIS writes it.
      {"MULTIPOINT(1 2,EMPTY)", TPgGisMultiPoint::StaticClass(), "MULTIPOINT((1 2),EMPTY)"},
      {"MULTIPOINT(EMPTY)", TPgGisMultiPoint::StaticClass(), "MULTIPOINT(EMPTY)"},
      {"MULTILINESTRING((0 0,1 1),EMPTY)", TPgGisMultiLine::StaticClass(),
       "MULTILINESTRING((0 0,1 1),EMPTY)"},
      {"MULTIPOLYGON(EMPTY,((0 0,1 0,1 1,0 0)))", TPgGisMultiPolygon::StaticClass(),
       "MULTIPOLYGON(EMPTY,((0 0,1 0,1 1,0 0)))"},
      {"MULTICURVE(EMPTY,(0 0,1 1))", TPgGisMultiCurve::StaticClass(), "MULTICURVE(EMPTY,(0 0,1 1))"},
      {"MULTISURFACE(EMPTY)", TPgGisMultiSurface::StaticClass(), "MULTISURFACE(EMPTY)"},
      {"GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(LINESTRING(0 0,1 1)))",
       TPgGisCollection::StaticClass(),
       "GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(LINESTRING(0 0,1 1)))"},
      {"COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,1 0),(1 0,0 1))", TPgGisCompoundCurve::StaticClass(),
       "COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,1 0),(1 0,0 1))"},
      {"MULTISURFACE(CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,0 0)),((1 1,2 1,1 2,1 1)))",
       TPgGisMultiSurface::StaticClass(),
       "MULTISURFACE(CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,0 0)),((1 1,2 1,1 2,1 1)))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = MakeOwned<TPgGisGeometry>();
    value->SetAsString(c.text);
    // The outer value is a TPgGisGeometry whatever was read; the class chosen by the keyword is
    // that of the geometry it holds.
    EXPECT_EQ(value->Geometry().ClassType(), c.cls);
    EXPECT_EQ(value->GetAsString(), c.written);
  }
}

// Pins the exact message for each kind of malformed text, and with it how strict the reader is. A
// blank before the SRID number is accepted in the test above, but one after it fails here, with
// the blank kept in the quoted '4326 '.
TEST(PgGisText, ReadErrors) {
  const struct {
    const char* text;
    // How much of the input is quoted depends on where reading stopped: an unknown outer keyword
    // quotes the whole text, a refused member only itself, as with the TIN inside MULTISURFACE.
    // "LINESTRING()" has nothing between its brackets, so nothing follows the colon.
    const char* message;
  } cases[] = {
      {"SRID=4326 ;POINT(1 2)", "'4326 ' is not a valid integer value"},
      {"SRID=1234567;POINT(1 2)", "Invalid value length: 1234567"},
      {"SRID:4326;POINT(1 2)", "Invalid variable value: SRID:4326;POINT(1 2)"},
      {"", "Invalid value length: "},
      {"LINESTRING(0 0,1 1 1)", "Invalid type of variable"},
      {"LINESTRING Z EMPTY", "Invalid variable value: LINESTRING Z EMPTY"},
      {"POINTEMPTY", "Invalid variable value: POINTEMPTY"},
      {"POLYGON((0 0,1 0,1 1,0 0)", "Invalid count of bracket"},
      {"POLYGON((0 0,1 0,1 1,0 1))", "The first and last points must be equal"},
      {"CIRCULARSTRING(0 0,1 1)", "There must be an odd number of points greater than one"},
      {"TRIANGLE((0 0,1 0,0 0))", "Index out of range"},
      {"POINT(1 x)", "'x' is not a valid floating point value"},
      {"POINT(1 2 3 4 5)", "Invalid command format: POINT"},
      {"LINESTRING(1 2 3 4 5)", "Invalid command format: LINESTRING"},
      // Each number is read before the count is judged.
      {"LINESTRING(0 0,1 2 3 4 x)", "'x' is not a valid floating point value"},
      {"LINESTRING()", "Invalid variable value: "},
      {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)) ((0 0,1 0,1 1,0 0)))", "Invalid count of commas"},
      {"QUAD(1 2)", "Invalid variable value: QUAD(1 2)"},
      {"MULTI", "Invalid value length: MULTI"},
      {"COMPOUNDCURVE((0 0,1 1),(2 2,3 3))",
       "The last point of the previos line must be equal to the first point of the next line"},
      {"COMPOUNDCURVE(LINEARRING(0 0,1 1,0 0))", "'LINEARRING(0' is not a valid floating point value"},
      {"CURVEPOLYGON((0 0,1 1,2 2))", "The first and last points must be equal"},
      {"MULTISURFACE(TIN(((0 0,1 0,0 1,0 0))))", "Invalid variable value: TIN(((0 0,1 0,0 1,0 0)))"},
      {"MULTICURVE(CX(0 0,1 1,2 0))", "Invalid variable value: CX(0 0,1 1,2 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadError(c.text), c.message) << c.text;
}

// A body without a keyword names no kind, so these reads start from a concrete class, which
// supplies the keyword when the value is written.
TEST(PgGisText, BareBodiesAndPointBodies) {
  auto point = MakeOwned<TPgGisPoint2D>();
  point->SetAsString("1 2");
  EXPECT_EQ(point->GetAsString(), "POINT(1 2)");
  // A bare body starts with "(" or a digit 1 to 9; "0" starts the binary form.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { point->SetAsString("-1 2"); }), "Invalid variable value: -1 2");
  // The number itself is not the trouble, since coordinates such as 0.5 are read after a keyword;
  // the first character alone decides here.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { point->SetAsString("0.5 1"); }),
            "Invalid variable value: 0.5 1");

  auto line = MakeOwned<TPgGisLineString>();
  // A line's bare body keeps its outer brackets, whereas the point's above has none.
  line->SetAsString("(1 2,3 4)");
  EXPECT_EQ(line->GetAsString(), "LINESTRING(1 2,3 4)");
}

// Numbers carry at most 15 significant digits, so 1.0 / 3 is written with fifteen threes. 1e14
// still fits in 15 digits and is written plainly, while 1e15 switches to an exponent. On the small
// side the switch lies between 0.0001 and 0.00001. Exponents have no plus sign and no padding
// zeros.
TEST(PgGisText, CoordinateNumbers) {
  const struct {
    Double value;
    const char* text;
  } cases[] = {
      {1e20, "1E20"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-6, "1.5E-6"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {-1e-300, "-1E-300"},
  };
  for (const auto& c : cases) {
    TPgGisCoordinate coord;
    coord.SetValue(c.value);
    EXPECT_EQ(coord.GetAsString(), c.text);
  }
  TPgGisCoordinate coord;
  // Blanks around the number are ignored and a lower-case exponent is read, though writing uses
  // "E".
  coord.SetAsString(" 1.5e3 ");
  EXPECT_EQ(coord.GetValue(), 1500);
  // Blanks alone are no error: they make the coordinate null, replacing the 1500 it held.
  coord.SetAsString("  ");
  EXPECT_TRUE(coord.GetIsNull());
  // A null coordinate has no text form, so writing it raises instead of giving an empty string.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { coord.GetAsString(); }), "Variable not allow the null value");
}

}  // namespace
}  // namespace halvoy
