// The geometry objects: emptiness, member editing and its class rules, copying, and the value.
#include <gtest/gtest.h>

#include <cmath>

#include "PostgreSql/gis/PgGisOmni.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

// Callers pass the result as *P(x, y), a temporary destroyed at the end of the statement, so
// anything that keeps the point has to store its own copy.
TOwned<TPgGisPoint2D> P(Double x, Double y) {
  return TPgGisBasePoint::CreateXY<TPgGisPoint2D>("POINT", x, y);
}

// A line string of 2D points.
TOwned<TPgGisLineString> Line(std::initializer_list<std::pair<Double, Double>> points) {
  // Points go in through Add, so each one passes the same member checks as in the tests. An empty
  // list would give an empty line string.
  auto line = MakeOwned<TPgGisLineString>();
  for (const auto& [x, y] : points) line->Add(*P(x, y));
  return line;
}

std::string Text(const TPgGisBaseGeom& g) { return g.GetAsString(); }

TOwned<TPgGisGeometry> Read(const String& text) {
  // SetAsString takes the text form and the hex form alike, so this helper can also read back what
  // GetAsHex wrote.
  auto value = MakeOwned<TPgGisGeometry>();
  value->SetAsString(text);
  return value;
}

TEST(PgGisModel, NewValueIsAnEmptyBaseGeometry) {
  auto value = MakeOwned<TPgGisGeometry>();
  EXPECT_TRUE(value->GetIsEmpty());
  EXPECT_EQ(value->Geometry().Kind(), kGisKindBase);
  // An empty geometry writes its type name and then " EMPTY". A new value has no name yet, so the
  // text begins with the space.
  EXPECT_EQ(value->GetAsString(), " EMPTY");
}

TEST(PgGisModel, PointEmptinessFollowsItsCoordinates) {
  auto p = MakeOwned<TPgGisPoint2D>();
  EXPECT_TRUE(p->GetIsEmpty());
  p->InitValues("POINT", {NAN, NAN});
  EXPECT_TRUE(p->GetIsEmpty());
  // InitValues accepts a point with only one coordinate missing. The error comes later, when
  // GetIsEmpty finds neither an empty point nor a full one, or when GetX reads the missing number.
  p->InitValues("POINT", {NAN, 2});
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { p->GetIsEmpty(); }), "Variable not allow the null value");
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { p->GetX(); }), "Variable not allow the null value");

  TPgGisCoordinate one, two, null;
  one.SetValue(1);
  two.SetValue(2);
  EXPECT_EQ(Text(*TPgGisBasePoint::CreateFromCoordinates<TPgGisPoint2D>("POINT", {&one, &two})),
            "POINT(1 2)");
  // Unlike InitValues above, this way of making a point refuses a null coordinate at once, so no
  // half-filled point comes out of it.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] {
              TPgGisBasePoint::CreateFromCoordinates<TPgGisPoint2D>("POINT", {&one, &null});
            }),
            "Variable not allow the null value");

  auto z = TPgGisBasePoint::CreateXYZ<TPgGisPoint3DZ>("POINTZ", 1, 2, 3);
  EXPECT_FALSE(z->GetIsEmpty());
  EXPECT_EQ(z->GetZ(), 3);
  EXPECT_EQ(z->Kind(), kGisKindPointZ);
  // A set empty flag disagreeing with the last coordinate is refused.
  z->SetIsEmpty(true);
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { z->GetIsEmpty(); }), "Variable not allow the null value");

  TPgGisCoordinate c;
  EXPECT_TRUE(c.GetIsNull());
  c.SetValue(NAN);
  EXPECT_TRUE(c.GetIsNull());
  // Clearing the null flag does not bring back a number: the stored value is still NaN, so the
  // coordinate goes on counting as null, and SetX below refuses it.
  c.SetIsNull(false);
  EXPECT_TRUE(c.GetIsNull());
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { p->SetX(c); }), "Variable not allow the null value");
}

TEST(PgGisModel, PointsEqualComparesEverything) {
  auto a = P(1, 2);
  auto b = P(1, 2);
  EXPECT_TRUE(TPgGisBaseCollection::PointsEqual(*a, *b));
  // The coordinates still match here. The SRID alone makes the points differ.
  b->SRID().SetValue(4326);
  EXPECT_FALSE(TPgGisBaseCollection::PointsEqual(*a, *b));
  auto z1 = TPgGisBasePoint::CreateXYZ<TPgGisPoint3DZ>("POINTZ", 1, 2, 3);
  auto z2 = TPgGisBasePoint::CreateXYZ<TPgGisPoint3DZ>("POINTZ", 1, 2, 4);
  EXPECT_FALSE(TPgGisBaseCollection::PointsEqual(*z1, *z2));
  // X and Y agree (1 and 2), but one point has a Z and the other has none, which is enough to make
  // them unequal.
  EXPECT_FALSE(TPgGisBaseCollection::PointsEqual(*a, *z1));
  auto empty = MakeOwned<TPgGisPoint2D>();
  auto empty2 = MakeOwned<TPgGisPoint2D>();
  // Two empty points are neither equal nor unequal: the comparison raises. Code that may meet
  // empty points has to test for them before calling PointsEqual.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { TPgGisBaseCollection::PointsEqual(*empty, *empty2); }),
            "Variable not allow the null value");
}

TEST(PgGisModel, MemberEditing) {
  auto line = Line({{0, 0}, {1, 1}});
  // The line has two points, so 2 is the position just past the end. Insert does not append there;
  // only positions 0 and 1 are accepted, and Add is the way to append.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { line->Insert(2, *P(5, 5)); }), "Index out of range");
  line->Insert(0, *P(9, 9));
  EXPECT_EQ(Text(*line), "LINESTRING(9 9,0 0,1 1)");
  line->Delete(1);
  EXPECT_EQ(Text(*line), "LINESTRING(9 9,1 1)");
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { line->GetItem(2); }), "Index out of range");

  // Copies are stored: the caller keeps its object, and a member may be stored over itself.
  line->SetItem(0, *line->GetItem(0));
  line->SetItem(1, *line->GetItem(0));
  EXPECT_EQ(Text(*line), "LINESTRING(9 9,9 9)");

  // Dimension and kind of a member must fit.
  auto z = TPgGisBasePoint::CreateXYZ<TPgGisPoint3DZ>("POINTZ", 1, 2, 3);
  // The line was built from 2D points, so a point with a Z does not fit, although its class is a
  // point class too.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { line->Add(*z); }), "Invalid type of variable");
  auto multi = MakeOwned<TPgGisMultiLine>();
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { multi->Add(*P(1, 1)); }), "Invalid type of variable");
  // A refused member leaves no empty place behind.
  EXPECT_EQ(multi->GetCount(), 0);

  auto one = Line({{0, 0}});
  one->Delete(0);
  EXPECT_TRUE(one->GetIsEmpty());
  EXPECT_EQ(Text(*one), "LINESTRING EMPTY");

  // Growing the count makes places without objects: GetItem returns nullptr for them, and writing
  // the geometry raises until they are filled.
  one->SetCount(2);
  EXPECT_EQ(one->GetItem(1), nullptr);
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { one->GetAsHex(); }), "Variable not allow the null value");
}

TEST(PgGisModel, RingKeepsItsEndsTogether) {
  auto value = MakeOwned<TPgGisGeometry>();
  value->SetAsString("POLYGON((0 0,1 0,1 1,0 0))");
  // The ring still belongs to the value, so edits made through this reference show up in
  // value->GetAsString(). The reference is good only while the value keeps this polygon.
  auto& ring = *static_cast<TPgGisLinearRing*>(static_cast<TPgGisPolygon&>(value->Geometry()).GetItem(0));
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { ring.Add(*P(5, 5)); }), "Operation not supported");
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { ring.Delete(0); }),
            "You cannot work with last and first element");
  // The ring has four points, so index 3 is the closing one. Insert refuses it just as Delete
  // refuses index 0; only the points between the ends can be added or removed.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { ring.Insert(3, *P(5, 5)); }),
            "You cannot work with last and first element");
  // Writing one end writes the other as well: points 0 and 3 both become 7 7, and the ring stays
  // closed.
  ring.SetItem(0, *P(7, 7));
  EXPECT_EQ(value->GetAsString(), "POLYGON((7 7,1 0,1 1,7 7))");
  ring.Insert(1, *P(2, 2));
  EXPECT_EQ(value->GetAsString(), "POLYGON((7 7,2 2,1 0,1 1,7 7))");
  // A point of the ring itself, written at both ends (the first write replaces it).
  ring.SetItem(4, *ring.GetItem(0));
  ring.SetItem(0, *ring.GetItem(0));
  EXPECT_EQ(value->GetAsString(), "POLYGON((7 7,2 2,1 0,1 1,7 7))");
}

TEST(PgGisModel, CircularStringAndTriangleRefuseEditing) {
  auto value = MakeOwned<TPgGisGeometry>();
  value->SetAsString("CIRCULARSTRING(0 0,1 1,2 0)");
  auto& arc = static_cast<TPgGisBaseCollection&>(value->Geometry());
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { arc.Add(*P(3, 3)); }), "Operation not supported");
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { arc.Delete(0); }), "Operation not supported");
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { arc.Insert(0, *P(3, 3)); }), "Operation not supported");

  value->SetAsString("TRIANGLE((0 0,1 0,0 1,0 0))");
  // The value now holds a geometry of another class, so the reference is taken anew; arc must not
  // be used from here on.
  auto& triangle = static_cast<TPgGisBaseCollection&>(value->Geometry());
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { triangle.Add(*P(3, 3)); }), "Operation not supported");
  // Index 3 is the closing point of four, and writing it moves point 0 too, so the tie between the
  // ends works in both directions.
  triangle.SetItem(3, *P(5, 5));
  EXPECT_EQ(value->GetAsString(), "TRIANGLE((5 5,1 0,0 1,5 5))");
  triangle.SetItem(3, *triangle.GetItem(0));
  triangle.SetItem(0, *triangle.GetItem(3));
  EXPECT_EQ(value->GetAsString(), "TRIANGLE((5 5,1 0,0 1,5 5))");
  // With three points there is no closing point to move along.
  triangle.SetCount(3);
  triangle.SetItem(0, *P(6, 6));
  EXPECT_EQ(value->GetAsString(), "TRIANGLE((6 6,1 0,0 1))");
}

TEST(PgGisModel, CompoundCurveMembersJoin) {
  auto curve = MakeOwned<TPgGisCompoundCurve>();
  curve->Add(*Line({{0, 0}, {1, 1}}));
  curve->Add(*Line({{1, 1}, {2, 0}}));
  curve->Add(*Line({{2, 0}, {3, 3}}));
  const char* notJoined =
      "The last point of the previos line must be equal to the first point of the next line";
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { curve->Add(*Line({{3, 0}, {4, 4}})); }), notJoined);
  // The point 3 3 is exactly where the curve ends, yet the error is about the type: the class of a
  // member is checked before the join.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { curve->Add(*P(3, 3)); }), "Invalid type of variable");
  // Without the middle line, the first would end at 1 1 and the next would start at 2 0.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { curve->Delete(1); }), notJoined);
  // The new line starts correctly at 1 1 but ends at 5 5, while the next one starts at 2 0. Both
  // neighbours are checked, not only the one before.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { curve->SetItem(1, *Line({{1, 1}, {5, 5}})); }), notJoined);
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { curve->Insert(1, *Line({{1, 1}, {5, 5}})); }), notJoined);
  // A line from 1 1 to 1 1 fits between its neighbours because both meet at that point. Deleting
  // the last member afterwards is allowed, as nothing follows it. The final text also shows that
  // the refused edits above changed nothing.
  curve->Insert(1, *Line({{1, 1}, {1, 1}}));
  curve->Delete(3);
  EXPECT_EQ(Text(*curve), "COMPOUNDCURVE((0 0,1 1),(1 1,1 1),(1 1,2 0))");
}

TEST(PgGisModel, CurvePolygonMembersAreClosed) {
  auto polygon = MakeOwned<TPgGisCurvePolygon>();
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] {
              polygon->Add(*Line({{0, 0}, {1, 1}}));
            }),
            "The first and last points must be equal");
  polygon->Add(*Line({{0, 0}, {1, 1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(Text(*polygon), "CURVEPOLYGON((0 0,1 1,1 0,0 0))");
  // Closure is checked first: any other member counts as open.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { polygon->Add(*P(0, 0)); }),
            "The first and last points must be equal");
}

TEST(PgGisModel, AssignCopiesAcrossTheValue) {
  auto source = MakeOwned<TPgGisGeometry>();
  source->SetAsString("POINT(1 2 3)");
  EXPECT_EQ(source->Geometry().ClassType(), TPgGisPoint3D::StaticClass());
  auto target = MakeOwned<TPgGisGeometry>();
  target->Assign(*source);
  // The copy does not keep the exact class: reading the text gave TPgGisPoint3D, while Assign
  // gives TPgGisPoint3DZ. The type name stays POINT, so the text is the same, but code that
  // compares classes will see a difference.
  EXPECT_EQ(target->Geometry().ClassType(), TPgGisPoint3DZ::StaticClass());
  EXPECT_EQ(target->Geometry().TypeName(), "POINT");
  EXPECT_EQ(target->GetAsString(), "POINT(1 2 3)");

  // A point takes no other branch; a collection takes any collection but not a point.
  auto point = P(0, 0);
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { point->Assign(*Line({{0, 0}})); }), "Invalid type of variable");
  auto collection = MakeOwned<TPgGisCollection>();
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] {
              collection->Assign(*Line({{0, 0}}));
            }),
            "Invalid type of variable");

  auto nested = MakeOwned<TPgGisGeometry>();
  nested->SetAsString("SRID=4326;GEOMETRYCOLLECTION(POINT(1 2),MULTILINESTRING((0 0,1 1)))");
  auto copy = MakeOwned<TPgGisGeometry>();
  copy->Assign(*nested);
  EXPECT_EQ(copy->GetAsString(), nested->GetAsString());
  EXPECT_EQ(copy->GetAsHex(), nested->GetAsHex());

  // A collection copies itself, or one of its own members, without losing it.
  auto outer = MakeOwned<TPgGisGeometry>();
  outer->SetAsString("GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2),POINT(3 4)))");
  auto& gc = static_cast<TPgGisCollection&>(outer->Geometry());
  gc.Assign(gc);
  EXPECT_EQ(outer->GetAsString(), "GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2),POINT(3 4)))");
  // The source is owned by the very collection being overwritten. Its contents have to be secured
  // before the old members go, or the copy would read a destroyed object. The result is one level
  // shallower, since the member's points take the member's place.
  gc.Assign(*gc.GetItem(0));
  EXPECT_EQ(outer->GetAsString(), "GEOMETRYCOLLECTION(POINT(1 2),POINT(3 4))");

  // An empty source leaves no old member behind.
  auto line = Line({{0, 0}, {1, 1}});
  line->Assign(*MakeOwned<TPgGisLineString>());
  EXPECT_EQ(line->GetCount(), 0);
  EXPECT_EQ(Text(*line), "LINESTRING EMPTY");
}

// A collection given itself, or one that holds it, stores what it was given, not the place being
// made for it.
TEST(PgGisModel, CollectionStoresAndCopiesWhatHoldsIt) {
  const String one = "GEOMETRYCOLLECTION(POINT(1 2))";
  auto gc = [](const String& text) { return TPgGisBaseCollection::CreateFromText<TPgGisCollection>(text); };

  auto added = gc(one);
  // The argument and the target are one object. The nested copy holds just the single point that
  // was there before the call, while the count goes from one to two.
  added->Add(*added);
  EXPECT_EQ(Text(*added), "GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(POINT(1 2)))");

  auto inserted = gc(one);
  inserted->Insert(0, *inserted);
  EXPECT_EQ(Text(*inserted), "GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2)),POINT(1 2))");

  // A member given the collection that holds it.
  auto outer = gc("GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2)),POINT(3 4))");
  auto& inner = static_cast<TPgGisCollection&>(*outer->GetItem(0));
  // The copy of outer is taken as it stood before this call, with inner holding one point, so the
  // nesting ends there instead of repeating itself.
  inner.Add(*outer);
  EXPECT_EQ(
      Text(*outer),
      "GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2)),"
      "POINT(3 4))),POINT(3 4))");

  // A fresh collection is needed because the Add above changed the old one. The inner reference
  // pointed into that one and must not be used any more.
  outer = gc("GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2)),POINT(3 4))");
  // Assign replaces the member's contents rather than adding to them: its point 1 2 survives only
  // inside the copy of outer, one level further down.
  outer->GetItem(0)->Assign(*outer);
  EXPECT_EQ(Text(*outer),
            "GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2)),POINT(3 4)),POINT(3 4))");
  // Writing hex raises on a place without an object, so this round trip also shows that no
  // unfilled place was left in the tree.
  EXPECT_EQ(Read(outer->GetAsHex())->GetAsString(), Text(*outer));
}

TEST(PgGisModel, CreateGeometryByKindAndDimension) {
  // For kind 201 the dimension picks the class, and the unlisted dimension 4 falls back to the
  // base point. Kind 203 gives its own class even with dimension 5. The unknown kind 221 gives a
  // plain base geometry, not an error.
  const struct {
    Word kind, dimension;
    TClass cls;
  } cases[] = {
      {201, 0, TPgGisPoint2D::StaticClass()},      {201, 1, TPgGisPoint3D::StaticClass()},
      {201, 2, TPgGisPoint3DM::StaticClass()},     {201, 3, TPgGisPoint4D::StaticClass()},
      {201, 4, TPgGisBasePoint::StaticClass()},    {202, 0, TPgGisPoint3DZ::StaticClass()},
      {203, 5, TPgGisPoint3DM::StaticClass()},     {204, 0, TPgGisPoint4DZM::StaticClass()},
      {205, 0, TPgGisBaseLine::StaticClass()},     {209, 0, TPgGisLinearRing::StaticClass()},
      {214, 0, TPgGisCollection::StaticClass()},   {216, 0, TPgGisPolyhedralSurface::StaticClass()},
      {220, 0, TPgGisMultiSurface::StaticClass()}, {221, 0, TPgGisBaseGeom::StaticClass()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPgGisGeometry::CreateGeometry(c.kind, c.dimension)->ClassType(), c.cls)
        << c.kind << "/" << c.dimension;
}

TEST(PgGisModel, FailedReadsOfTheValue) {
  auto value = MakeOwned<TPgGisGeometry>();
  value->SetAsString("POINT(1 2)");
  // The kind cannot be told: the old geometry stays.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { value->SetAsString("XPOINT(1 2)"); }),
            "Invalid variable value: XPOINT(1 2)");
  EXPECT_EQ(value->GetAsString(), "POINT(1 2)");
  // The new geometry fails to read: an empty one is left.
  EXPECT_EQ(RaisedMessage<EPgGisError>([&] { value->SetAsString("POLYGON((0 0,1 0,1 1,0 1))"); }),
            "The first and last points must be equal");
  // The earlier POINT(1 2) is gone at this stage, unlike after the first failure. A caller that
  // catches the error and wants the old geometry has to keep a copy beforehand.
  EXPECT_EQ(value->Geometry().Kind(), kGisKindBase);
  EXPECT_TRUE(value->GetIsEmpty());
}

}  // namespace
}  // namespace halvoy
