// The geometry objects: coordinates, emptiness, member lists and their class rules, copying,
// and the value object.
#include "PostgreSql/gis/PgGisOmni.h"

#include <cmath>

#include "PostgreSql/gis/PgGisConsts.h"

namespace halvoy {

// Builds, checks and copies geometry trees in which points hold coordinates and collections own
// their members. Members are stored as deep copies: one that is added, inserted or replaced goes
// through the virtual SetItem to StoreItem, which gets an object of a suitable class from
// NewMemberFor, fills it with Assign and puts it in the list. The collection classes differ in the
// kinds NewMemberFor takes and in the rules laid over SetItem, such as equal ring ends or joined
// curves. TPgGisGeometry wraps one tree, and its CreateGeometry turns a kind and a dimension into
// an object. A broken rule is reported by throwing EPgGisError.
HALVOY_CLASS_IMPL(EPgGisError, Exception)
HALVOY_CLASS_IMPL(TPgGisCoordinate, TObject)
HALVOY_CLASS_IMPL(TPgGisSRID, TObject)
HALVOY_CLASS_IMPL(TPgGisBaseGeom, TObject)
HALVOY_CLASS_IMPL(TPgGisBasePoint, TPgGisBaseGeom)
HALVOY_CLASS_IMPL(TPgGisPoint2D, TPgGisBasePoint)
HALVOY_CLASS_IMPL(TPgGisBasePoint3D, TPgGisBasePoint)
HALVOY_CLASS_IMPL(TPgGisPoint3D, TPgGisBasePoint3D)
HALVOY_CLASS_IMPL(TPgGisPoint3DZ, TPgGisPoint3D)
HALVOY_CLASS_IMPL(TPgGisPoint3DM, TPgGisBasePoint3D)
HALVOY_CLASS_IMPL(TPgGisBasePoint4D, TPgGisBasePoint3D)
HALVOY_CLASS_IMPL(TPgGisPoint4D, TPgGisBasePoint4D)
HALVOY_CLASS_IMPL(TPgGisPoint4DZM, TPgGisPoint4D)
HALVOY_CLASS_IMPL(TPgGisBaseCollection, TPgGisBaseGeom)
HALVOY_CLASS_IMPL(TPgGisBaseLine, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisLineString, TPgGisBaseLine)
HALVOY_CLASS_IMPL(TPgGisCircularString, TPgGisBaseLine)
HALVOY_CLASS_IMPL(TPgGisTriangle, TPgGisBaseLine)
HALVOY_CLASS_IMPL(TPgGisLinearRing, TPgGisBaseLine)
HALVOY_CLASS_IMPL(TPgGisMultiPoint, TPgGisBaseLine)
HALVOY_CLASS_IMPL(TPgGisPolygon, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisMultiLine, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisMultiPolygon, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisPolyhedralSurface, TPgGisMultiPolygon)
HALVOY_CLASS_IMPL(TPgGisTIN, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisCompoundCurve, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisMultiCurve, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisCurvePolygon, TPgGisMultiCurve)
HALVOY_CLASS_IMPL(TPgGisMultiSurface, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisCollection, TPgGisBaseCollection)
HALVOY_CLASS_IMPL(TPgGisGeometry, TSharedObject)

void RaiseGis(const char* message) { throw EPgGisError(message); }

// The text is passed as a format argument, so it fills a placeholder in the message. Both
// overloads always throw, which is why functions here can end in a RaiseGis call without returning
// a value.
void RaiseGis(const char* format, std::string_view text) { throw EPgGisError(format, {String(text)}); }

// ---- Coordinates -------------------------------------------------------------------------------

Double TPgGisCoordinate::GetValue() const {
  CheckNotNull();
  return value_;
}

// Storing NaN clears the null flag, yet the coordinate still reads as null, because GetIsNull
// tests the value as well.
void TPgGisCoordinate::SetValue(Double value) noexcept {
  value_ = value;
  is_null_ = false;
}

bool TPgGisCoordinate::GetIsNull() const noexcept { return is_null_ || std::isnan(value_); }

void TPgGisCoordinate::CheckNotNull() const {
  if (GetIsNull()) RaiseGis(SGisNullValue);
}

// ---- The base geometry -------------------------------------------------------------------------

TOwned<TPgGisBaseGeom> TPgGisBaseGeom::NewEmpty() const {
  // The instance comes from the run-time class record, so it has the exact class of this object
  // even when called through a base reference. Nothing is copied into it; Detached and Unshared
  // follow up with Assign.
  return TOwned<TPgGisBaseGeom>(static_cast<TPgGisBaseGeom*>(ClassType()->NewInstance()));
}

void TPgGisBaseGeom::SetIsEmpty(bool value) { empty_ = value; }

bool TPgGisBaseGeom::GetIsEmpty() const { return empty_; }

// Copies the fields every geometry has. A target whose type name starts with POINT must already
// have the source's dimension, since its coordinate count is tied to its class. Other targets take
// over the source's dimension, and collections count on that before they copy members.
void TPgGisBaseGeom::Assign(const TPgGisBaseGeom& source) {
  if (source.dimension_ != dimension_ && type_name_.starts_with("POINT")) RaiseGis(SGisInvalidType);
  type_name_ = source.type_name_;
  kind_ = source.kind_;
  empty_ = source.empty_;
  dimension_ = source.dimension_;
  srid_.SetValue(source.srid_.Value());
}

void TPgGisBaseGeom::CheckNesting() const {
  // A depth equal to kGisMaxNesting still passes; one level more raises.
  if (nesting_ > kGisMaxNesting) throw EPgGisError(SGisTooDeep, {kGisMaxNesting});
}

// ---- Points ------------------------------------------------------------------------------------

TPgGisBasePoint::TPgGisBasePoint() {
  // Base constructors run first, so each class below overwrites only what differs. A three- or
  // four-coordinate class that sets no name of its own stays POINT, and its kind and dimension
  // tell it apart.
  kind_ = kGisKindPoint;
  type_name_ = "POINT";
}

TPgGisBasePoint3D::TPgGisBasePoint3D() {
  kind_ = kGisKindPointZ;
  dimension_ = kGisDimXYZ;
}

TPgGisPoint3DZ::TPgGisPoint3DZ() { type_name_ = "POINTZ"; }

// Derives from the same base as the Z points, so the measure sits in the third coordinate, index
// 2. Kind and dimension are what separate the two.
TPgGisPoint3DM::TPgGisPoint3DM() {
  kind_ = kGisKindPointM;
  type_name_ = "POINTM";
  dimension_ = kGisDimXYM;
}

TPgGisBasePoint4D::TPgGisBasePoint4D() {
  kind_ = kGisKindPointZM;
  dimension_ = kGisDimXYZM;
}

TPgGisPoint4DZM::TPgGisPoint4DZM() { type_name_ = "POINTZM"; }

void TPgGisBasePoint::SetX(const TPgGisCoordinate& value) {
  // GetValue raises on a null coordinate before anything is written, so a setter cannot be used to
  // make a coordinate null.
  coords_[0].SetValue(value.GetValue());
  // This asks for a recount and does not force the flag: with X set and Y still null the point
  // stays marked empty, and GetIsEmpty raises until SetY has run too.
  SetIsEmpty(false);
}

void TPgGisBasePoint::SetY(const TPgGisCoordinate& value) {
  coords_[1].SetValue(value.GetValue());
  SetIsEmpty(false);
}

void TPgGisBasePoint3D::SetZ(const TPgGisCoordinate& value) {
  coords_[2].SetValue(value.GetValue());
  SetIsEmpty(false);
}

// Values beyond the coordinate count are ignored, and coordinates with no value given keep what
// they had. A point with two coordinates given 1, 2, 3 keeps 1 and 2. The type name is taken as it
// is, without a check against the class.
void TPgGisBasePoint::InitValues(const String& typeName, std::initializer_list<Double> values) {
  type_name_ = typeName;
  Integer i = 0;
  for (Double v : values)
    if (i < CoordCount()) coords_[i++].SetValue(v);
  SetIsEmpty(false);
}

// Works as InitValues does, but reads through pointers, so none of those used may be a null
// pointer. A coordinate that is itself null raises from GetValue.
void TPgGisBasePoint::InitCoordinates(const String& typeName,
                                      std::initializer_list<const TPgGisCoordinate*> values) {
  type_name_ = typeName;
  Integer i = 0;
  for (const TPgGisCoordinate* v : values)
    if (i < CoordCount()) coords_[i++].SetValue(v->GetValue());
  SetIsEmpty(false);
}

// A point counts as filled only when it has no null coordinate, so passing false cannot hide a
// missing one. Passing true marks the point empty and leaves the coordinates alone.
void TPgGisBasePoint::SetIsEmpty(bool value) {
  bool anyNull = false;
  for (Integer i = 0; i < CoordCount(); ++i) anyNull = anyNull || coords_[i].GetIsNull();
  empty_ = value || anyNull;
}

bool TPgGisBasePoint::GetIsEmpty() const {
  // X and Y must be both null or both set; a half-filled point raises here and is reported neither
  // as empty nor as filled.
  if (coords_[0].GetIsNull() != coords_[1].GetIsNull()) RaiseGis(SGisNullValue);
  return empty_;
}

// Adds the third coordinate to the X and Y test: it must be null exactly when the point is empty.
// The four-coordinate class repeats the step for index 3, so each level checks just its own
// coordinate.
bool TPgGisBasePoint3D::GetIsEmpty() const {
  const bool base = TPgGisBasePoint::GetIsEmpty();
  if (base != coords_[2].GetIsNull()) RaiseGis(SGisNullValue);
  return empty_;
}

bool TPgGisBasePoint4D::GetIsEmpty() const {
  const bool base = TPgGisBasePoint3D::GetIsEmpty();
  if (base != coords_[3].GetIsNull()) RaiseGis(SGisNullValue);
  return empty_;
}

// The class test lets any point through, and the base Assign then refuses one of another
// dimension, so a three-coordinate source cannot go into a two-coordinate target. Only after both
// tests is the static_cast below made.
void TPgGisBasePoint::Assign(const TPgGisBaseGeom& source) {
  if (!source.ClassType()->InheritsFrom(TPgGisBasePoint::StaticClass())) RaiseGis(SGisInvalidType);
  TPgGisBaseGeom::Assign(source);
  // An empty source passes on its shared fields alone; the coordinates here are not touched.
  if (empty_) return;
  const auto& p = static_cast<const TPgGisBasePoint&>(source);
  for (Integer i = 0; i < CoordCount() && i < p.CoordCount(); ++i) coords_[i] = p.coords_[i];
}

// Z and M points share this base class and both pass the test. An M source for a Z target is
// stopped later, by the dimension test in the base Assign.
void TPgGisBasePoint3D::Assign(const TPgGisBaseGeom& source) {
  if (!source.ClassType()->InheritsFrom(TPgGisBasePoint3D::StaticClass())) RaiseGis(SGisInvalidType);
  TPgGisBasePoint::Assign(source);
}

void TPgGisBasePoint4D::Assign(const TPgGisBaseGeom& source) {
  if (!source.ClassType()->InheritsFrom(TPgGisBasePoint4D::StaticClass())) RaiseGis(SGisInvalidType);
  TPgGisBasePoint3D::Assign(source);
}

// ---- Collections -------------------------------------------------------------------------------

TPgGisBaseCollection::TPgGisBaseCollection() {
  kind_ = kGisKindCollection;
  type_name_ = "GEOMETRYCOLLECTION";
}

TPgGisBaseCollection::~TPgGisBaseCollection() = default;

// The collection constructor has already set its own kind and name, so the name is cleared here. A
// linear ring keeps it that way, while the other line classes set one.
TPgGisBaseLine::TPgGisBaseLine() {
  kind_ = kGisKindBaseLine;
  type_name_.clear();
}

TPgGisLineString::TPgGisLineString() {
  kind_ = kGisKindLineString;
  type_name_ = "LINESTRING";
}

TPgGisCircularString::TPgGisCircularString() {
  kind_ = kGisKindCircularString;
  type_name_ = "CIRCULARSTRING";
}

TPgGisTriangle::TPgGisTriangle() {
  kind_ = kGisKindTriangle;
  type_name_ = "TRIANGLE";
}

TPgGisLinearRing::TPgGisLinearRing() { kind_ = kGisKindLinearRing; }

TPgGisMultiPoint::TPgGisMultiPoint() {
  kind_ = kGisKindMultiPoint;
  type_name_ = "MULTIPOINT";
}

TPgGisPolygon::TPgGisPolygon() {
  kind_ = kGisKindPolygon;
  type_name_ = "POLYGON";
}

TPgGisMultiLine::TPgGisMultiLine() {
  kind_ = kGisKindMultiLine;
  type_name_ = "MULTILINESTRING";
}

TPgGisMultiPolygon::TPgGisMultiPolygon() {
  kind_ = kGisKindMultiPolygon;
  type_name_ = "MULTIPOLYGON";
}

// Differs from a multipolygon only in kind and name; its members are polygons through the
// inherited NewMemberFor.
TPgGisPolyhedralSurface::TPgGisPolyhedralSurface() {
  kind_ = kGisKindPolyhedralSurface;
  type_name_ = "POLYHEDRALSURFACE";
}

TPgGisTIN::TPgGisTIN() {
  kind_ = kGisKindTIN;
  type_name_ = "TIN";
}

TPgGisCompoundCurve::TPgGisCompoundCurve() {
  kind_ = kGisKindCompoundCurve;
  type_name_ = "COMPOUNDCURVE";
}

TPgGisMultiCurve::TPgGisMultiCurve() {
  kind_ = kGisKindMultiCurve;
  type_name_ = "MULTICURVE";
}

TPgGisCurvePolygon::TPgGisCurvePolygon() {
  kind_ = kGisKindCurvePolygon;
  type_name_ = "CURVEPOLYGON";
}

TPgGisMultiSurface::TPgGisMultiSurface() {
  kind_ = kGisKindMultiSurface;
  type_name_ = "MULTISURFACE";
}

TPgGisCollection::TPgGisCollection() = default;

// Growing adds places without a member, for which GetItem returns null until they are filled;
// shrinking destroys the members cut off. The empty flag is set on reaching zero but not cleared
// on growth: MarkRead, Add or Insert does that.
void TPgGisBaseCollection::SetCount(Integer count) {
  if (count < 0) RaiseGis(SGisIndexOutOfRange);
  if (count == GetCount()) return;
  items_.resize(static_cast<std::size_t>(count));
  if (count == 0) empty_ = true;
}

// The collection keeps ownership. The pointer dies when the member is replaced or deleted, and it
// is null for a place not yet filled.
TPgGisBaseGeom* TPgGisBaseCollection::GetItem(Integer index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].get();
}

void TPgGisBaseCollection::CheckIndex(Integer index) const {
  // The count itself is out of range, so Insert cannot append: with three members it takes 0 to 2,
  // and Add is the way to the end.
  if (index < 0 || index >= GetCount()) RaiseGis(SGisIndexOutOfRange);
}

void TPgGisBaseCollection::CheckDimension(const TPgGisBaseGeom& geom) const {
  if (geom.Dimension() != dimension_) RaiseGis(SGisInvalidType);
}

// The default refuses every kind, so a collection class takes members only once it overrides this.
TOwned<TPgGisBaseGeom> TPgGisBaseCollection::NewMemberFor(const TPgGisBaseGeom&) const {
  RaiseGis(SGisInvalidType);
}

// Replaces one member with a copy. Checks, creation and copying come before the list is touched,
// so a throw leaves the old member in place. The copy's class follows the kind, not the source's
// class: a TPgGisPoint3D put in a line becomes a TPgGisPoint3DZ, and Assign then gives it the
// source's type name.
void TPgGisBaseCollection::StoreItem(Integer index, const TPgGisBaseGeom& geom) {
  CheckDimension(geom);
  CheckIndex(index);
  // The copy is made before the old member goes: geom may be that member.
  TOwned<TPgGisBaseGeom> member = NewMemberFor(geom);
  member->Assign(geom);
  items_[static_cast<std::size_t>(index)] = std::move(member);
}

void TPgGisBaseCollection::SetItem(Integer index, const TPgGisBaseGeom& geom) { StoreItem(index, geom); }

namespace {

// Whether geom is target or holds it among its members at any depth. Lines hold only points.
bool Holds(const TPgGisBaseGeom& geom, const TPgGisBaseGeom& target) {
  if (&geom == &target) return true;
  const auto* c = dynamic_cast<const TPgGisBaseCollection*>(&geom);
  // Stopping at lines saves a walk over their points, none of which can be a collection.
  if (c == nullptr || dynamic_cast<const TPgGisBaseLine*>(c) != nullptr) return false;
  for (Integer i = 0; i < c->GetCount(); ++i)
    if (const TPgGisBaseGeom* m = c->GetItem(i); m != nullptr && Holds(*m, target)) return true;
  return false;
}

}  // namespace

const TPgGisBaseGeom& TPgGisBaseCollection::Detached(const TPgGisBaseGeom& geom,
                                                     TOwned<TPgGisBaseGeom>& keep) const {
  // True also when geom is this collection itself, as in adding a collection to itself. The copy
  // is owned by keep, so the returned reference is good only while the caller's keep lives.
  if (!Holds(geom, *this)) return geom;
  // Storing geom would copy the place made for it as well: copy it first.
  keep = geom.NewEmpty();
  keep->Assign(geom);
  return *keep;
}

// Adds a place and fills it through the virtual SetItem, so the class rules apply to the new
// member. It leaves the empty flag alone and stays usable for Assign in classes whose Add is
// refused, such as triangles, rings and circular strings. Detached must run before the new place
// is made.
void TPgGisBaseCollection::AddMember(const TPgGisBaseGeom& source) {
  TOwned<TPgGisBaseGeom> keep;
  const TPgGisBaseGeom& geom = Detached(source, keep);
  CheckDimension(geom);
  items_.emplace_back();
  try {
    SetItem(GetCount() - 1, geom);
  } catch (...) {
    // A member that was refused leaves no empty place behind.
    items_.pop_back();
    throw;
  }
}

void TPgGisBaseCollection::Add(const TPgGisBaseGeom& geom) {
  AddMember(geom);
  empty_ = false;
}

// The member now at index and those after it move up by one, and the new one takes the index. The
// empty place must exist before SetItem runs, as the class rules look at the neighbours in their
// new positions.
void TPgGisBaseCollection::Insert(Integer index, const TPgGisBaseGeom& source) {
  TOwned<TPgGisBaseGeom> keep;
  const TPgGisBaseGeom& geom = Detached(source, keep);
  CheckDimension(geom);
  CheckIndex(index);
  // Moving the owned members up is what copying each into the place after it would give.
  items_.insert(items_.begin() + index, nullptr);
  try {
    SetItem(index, geom);
  } catch (...) {
    items_.erase(items_.begin() + index);
    throw;
  }
  empty_ = false;
}

void TPgGisBaseCollection::Delete(Integer index) {
  CheckIndex(index);
  // The member is held until the function returns, so it is destroyed only after the list is whole
  // again.
  TOwned<TPgGisBaseGeom> gone = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  if (items_.empty()) empty_ = true;
}

// Takes any collection class as source; whether its members fit is decided one by one in
// NewMemberFor and SetItem.
void TPgGisBaseCollection::Assign(const TPgGisBaseGeom& from) {
  if (!from.ClassType()->InheritsFrom(TPgGisBaseCollection::StaticClass())) RaiseGis(SGisInvalidType);
  if (&from == this) return;
  // A collection that holds this one is copied before this one changes.
  TOwned<TPgGisBaseGeom> keep;
  const TPgGisBaseGeom& source = Detached(from, keep);
  // Comes before the members because AddMember compares each one's dimension with this
  // collection's, which has to be the source's by then.
  TPgGisBaseGeom::Assign(source);
  // The old members live until the copy is done, since the source may be one of them; an empty
  // source leaves no member behind either.
  const std::vector<TOwned<TPgGisBaseGeom>> old = std::move(items_);
  items_.clear();
  if (empty_) return;
  const auto& c = static_cast<const TPgGisBaseCollection&>(source);
  // Places without a member are copied as such, which keeps count and indexes equal to the
  // source's.
  for (const auto& m : c.items_) {
    if (m)
      AddMember(*m);
    else
      items_.emplace_back();
  }
  empty_ = c.empty_;
}

// Narrower than the base rule: only a source of this class or one derived from it is taken, so a
// multipolygon is refused.
void TPgGisCollection::Assign(const TPgGisBaseGeom& source) {
  if (!source.ClassType()->InheritsFrom(TPgGisCollection::StaticClass())) RaiseGis(SGisInvalidType);
  TPgGisBaseCollection::Assign(source);
}

// Sets the flag from the list, for members that were put in by SetCount and SetItem, neither of
// which marks the collection as filled.
void TPgGisBaseCollection::MarkRead() { empty_ = items_.empty(); }

// Equality here means same dimension, kind, SRID and emptiness, then exactly equal doubles with no
// tolerance: 0.1 + 0.2 does not match 0.3. Ring closing and curve joining both rest on this test.
bool TPgGisBaseCollection::PointsEqual(const TPgGisBaseGeom& a, const TPgGisBaseGeom& b) {
  const auto* pa = dynamic_cast<const TPgGisBasePoint*>(&a);
  const auto* pb = dynamic_cast<const TPgGisBasePoint*>(&b);
  if (pa == nullptr || pb == nullptr) RaiseGis(SGisInvalidType);
  if (a.Dimension() != b.Dimension() || a.Kind() != b.Kind() || a.SRID().Value() != b.SRID().Value() ||
      a.GetIsEmpty() != b.GetIsEmpty())
    return false;
  auto coord = [](const TPgGisBasePoint* p, Integer i) {
    if (i >= p->CoordCount()) RaiseGis(SGisNullValue);
    // GetValue raises on null, so comparing two points whose coordinates are null ends in an
    // exception and not in true.
    return p->Coord(i).GetValue();
  };
  if (coord(pa, 0) != coord(pb, 0) || coord(pa, 1) != coord(pb, 1)) return false;
  switch (a.Dimension()) {
    case kGisDimXYZ:
    case kGisDimXYM: return coord(pa, 2) == coord(pb, 2);
    case kGisDimXYZM: return coord(pa, 2) == coord(pb, 2) && coord(pa, 3) == coord(pb, 3);
    default: return true;
  }
}

// ---- Lines -------------------------------------------------------------------------------------

TOwned<TPgGisBaseGeom> TPgGisBaseLine::NewMemberFor(const TPgGisBaseGeom& geom) const {
  switch (geom.Kind()) {
    case kGisKindPoint: return MakeOwned<TPgGisPoint2D>();
    case kGisKindPointZ: return MakeOwned<TPgGisPoint3DZ>();
    case kGisKindPointM: return MakeOwned<TPgGisPoint3DM>();
    case kGisKindPointZM: return MakeOwned<TPgGisPoint4DZM>();
    default: RaiseGis(SGisInvalidType);
  }
}

// Chooses by the line's own dimension, where NewMemberFor goes by the kind of a given point. An
// XYM line gets a TPgGisPoint3DM, and a dimension not listed gets a 2D point.
TOwned<TPgGisBasePoint> TPgGisBaseLine::NewPointOfDimension() const {
  switch (dimension_) {
    case kGisDimXYZ: return MakeOwned<TPgGisPoint3DZ>();
    case kGisDimXYM: return MakeOwned<TPgGisPoint3DM>();
    case kGisDimXYZM: return MakeOwned<TPgGisPoint4DZM>();
    default: return MakeOwned<TPgGisPoint2D>();
  }
}

const TPgGisBaseGeom& TPgGisBaseLine::FirstPoint() const {
  const TPgGisBaseGeom* p = GetItem(0);
  if (p == nullptr) RaiseGis(SGisNullValue);
  return *p;
}

const TPgGisBaseGeom& TPgGisBaseLine::LastPoint() const {
  // On a line without points the index is -1, which GetItem refuses, so the closing tests raise
  // there instead of answering. A line of one point compares that point with itself.
  const TPgGisBaseGeom* p = GetItem(GetCount() - 1);
  if (p == nullptr) RaiseGis(SGisNullValue);
  return *p;
}

bool TPgGisBaseLine::IsClosed() const { return PointsEqual(FirstPoint(), LastPoint()); }

void TPgGisBaseLine::CheckClosed() const {
  if (!IsClosed()) RaiseGis(SGisNotClosed);
}

void TPgGisCircularString::CheckRead() {
  // Arcs share their end points, so one arc takes 3 points, two take 5 and three take 7. Counts of
  // 0, 1, 2 and 4 are all refused.
  if (GetCount() < 2 || GetCount() % 2 == 0) RaiseGis(SGisOddPoints);
}

// One point more or less would turn the odd count even, so points can only be replaced in place.
void TPgGisCircularString::Add(const TPgGisBaseGeom&) { RaiseGis(SGisNotSupported); }
void TPgGisCircularString::Delete(Integer) { RaiseGis(SGisNotSupported); }
void TPgGisCircularString::Insert(Integer, const TPgGisBaseGeom&) { RaiseGis(SGisNotSupported); }

// A triangle is stored as four points, A, B, C, A, the last repeating the first. The count is
// tested first, so the closing test has both ends to compare.
void TPgGisTriangle::CheckRead() {
  if (GetCount() != 4) RaiseGis(SGisIndexOutOfRange);
  CheckClosed();
}

// Looks for geom by address among the direct members and copies it if found, so that it outlives
// the replacement of that member. Any other geometry is returned as it is, without the cost of a
// copy.
const TPgGisBaseGeom& TPgGisBaseLine::Unshared(const TPgGisBaseGeom& geom,
                                               TOwned<TPgGisBaseGeom>& keep) const {
  for (const auto& m : items_) {
    if (m.get() != &geom) continue;
    keep = geom.NewEmpty();
    keep->Assign(geom);
    return *keep;
  }
  return geom;
}

void TPgGisTriangle::SetItem(Integer index, const TPgGisBaseGeom& given) {
  // While the triangle is marked empty each point is stored alone, so the ends can differ during
  // filling and CheckRead can then test them. Once it is filled, a change to point 0 or 3 is
  // written to both.
  if (empty_ || (index != 0 && index != 3)) {
    StoreItem(index, given);
    return;
  }
  // Written at both ends: the first store may free given, one of this triangle's own points.
  TOwned<TPgGisBaseGeom> keep;
  const TPgGisBaseGeom& geom = Unshared(given, keep);
  StoreItem(0, geom);
  // The closing point goes with the first one once it exists.
  if (GetCount() > 3) StoreItem(3, geom);
}

void TPgGisTriangle::Add(const TPgGisBaseGeom&) { RaiseGis(SGisNotSupported); }
void TPgGisTriangle::Delete(Integer) { RaiseGis(SGisNotSupported); }
void TPgGisTriangle::Insert(Integer, const TPgGisBaseGeom&) { RaiseGis(SGisNotSupported); }

void TPgGisLinearRing::CheckRead() { CheckClosed(); }

// Keeps a filled ring closed by writing both ends together. Copying A, B, C, A through AddMember
// makes each new point the last in turn: A, then B B, then C B C, then A B C A. The final write
// puts the right first point back, which relies on the source being closed.
void TPgGisLinearRing::SetItem(Integer index, const TPgGisBaseGeom& given) {
  const Integer last = GetCount() - 1;
  if (empty_ || (index != 0 && index != last)) {
    StoreItem(index, given);
    return;
  }
  // Without points last is -1, so index -1 gets past the test above and is refused here.
  CheckIndex(index);
  // Written at both ends: the first store may free given, one of this ring's own points.
  TOwned<TPgGisBaseGeom> keep;
  const TPgGisBaseGeom& geom = Unshared(given, keep);
  StoreItem(0, geom);
  // In a ring of one point both ends are the same place, already written.
  if (last != 0) StoreItem(last, geom);
}

void TPgGisLinearRing::Add(const TPgGisBaseGeom&) { RaiseGis(SGisNotSupported); }

// Removing an end would open the ring. In A, B, C, A only 1 and 2 may go; an index outside the
// list is caught by the base method.
void TPgGisLinearRing::Delete(Integer index) {
  if (index == 0 || index == GetCount() - 1) RaiseGis(SGisRingEnds);
  TPgGisBaseLine::Delete(index);
}

void TPgGisLinearRing::Insert(Integer index, const TPgGisBaseGeom& geom) {
  // Takes indexes from 1 up to two below the count, so neither end is moved or replaced and the
  // ring stays closed.
  if (index == 0 || index == GetCount() - 1) RaiseGis(SGisRingEnds);
  TPgGisBaseLine::Insert(index, geom);
}

// ---- Collections of collections ----------------------------------------------------------------

TOwned<TPgGisBaseGeom> TPgGisPolygon::NewMemberFor(const TPgGisBaseGeom& geom) const {
  if (geom.Kind() != kGisKindLinearRing) RaiseGis(SGisInvalidType);
  return MakeOwned<TPgGisLinearRing>();
}

TOwned<TPgGisBaseGeom> TPgGisMultiLine::NewMemberFor(const TPgGisBaseGeom& geom) const {
  if (geom.Kind() != kGisKindLineString) RaiseGis(SGisInvalidType);
  return MakeOwned<TPgGisLineString>();
}

TOwned<TPgGisBaseGeom> TPgGisMultiPolygon::NewMemberFor(const TPgGisBaseGeom& geom) const {
  if (geom.Kind() != kGisKindPolygon) RaiseGis(SGisInvalidType);
  return MakeOwned<TPgGisPolygon>();
}

TOwned<TPgGisBaseGeom> TPgGisTIN::NewMemberFor(const TPgGisBaseGeom& geom) const {
  if (geom.Kind() != kGisKindTriangle) RaiseGis(SGisInvalidType);
  return MakeOwned<TPgGisTriangle>();
}

TOwned<TPgGisBaseGeom> TPgGisCompoundCurve::NewMemberFor(const TPgGisBaseGeom& geom) const {
  switch (geom.Kind()) {
    case kGisKindLineString: return MakeOwned<TPgGisLineString>();
    case kGisKindCircularString: return MakeOwned<TPgGisCircularString>();
    case kGisKindLinearRing: return MakeOwned<TPgGisLinearRing>();
    default: RaiseGis(SGisInvalidType);
  }
}

// Curve polygons inherit this list, which has no linear ring; their rings are line strings,
// circular strings or compound curves.
TOwned<TPgGisBaseGeom> TPgGisMultiCurve::NewMemberFor(const TPgGisBaseGeom& geom) const {
  switch (geom.Kind()) {
    case kGisKindLineString: return MakeOwned<TPgGisLineString>();
    case kGisKindCircularString: return MakeOwned<TPgGisCircularString>();
    case kGisKindCompoundCurve: return MakeOwned<TPgGisCompoundCurve>();
    default: RaiseGis(SGisInvalidType);
  }
}

TOwned<TPgGisBaseGeom> TPgGisMultiSurface::NewMemberFor(const TPgGisBaseGeom& geom) const {
  switch (geom.Kind()) {
    case kGisKindPolygon: return MakeOwned<TPgGisPolygon>();
    case kGisKindCurvePolygon: return MakeOwned<TPgGisCurvePolygon>();
    default: RaiseGis(SGisInvalidType);
  }
}

TOwned<TPgGisBaseGeom> TPgGisCollection::NewMemberFor(const TPgGisBaseGeom& geom) const {
  // Takes any kind the factory knows, other collections included, so trees can nest.
  return TPgGisGeometry::CreateGeometry(geom.Kind(), geom.Dimension());
}

// Compound curves: each member starts where the one before it ends.
namespace {

const TPgGisBaseLine& AsLine(const TPgGisBaseGeom& geom) {
  const auto* line = dynamic_cast<const TPgGisBaseLine*>(&geom);
  if (line == nullptr) RaiseGis(SGisInvalidType);
  return *line;
}

// Compares the end of one line with the start of the next. Both need at least one point, since
// FirstPoint and LastPoint raise on an empty line.
void CheckJoin(const TPgGisBaseGeom& before, const TPgGisBaseGeom& after) {
  if (!TPgGisBaseCollection::PointsEqual(AsLine(before).LastPoint(), AsLine(after).FirstPoint()))
    RaiseGis(SGisNotJoined);
}

}  // namespace

// Checks the joins with both neighbours before storing, so a refused curve changes nothing.
// Between a curve ending at 1 1 and one starting at 2 2, the new member must run from 1 1 to 2 2.
// Neighbours not yet filled are skipped, which allows filling from the front after SetCount.
void TPgGisCompoundCurve::SetItem(Integer index, const TPgGisBaseGeom& geom) {
  AsLine(geom);
  CheckIndex(index);
  const Integer count = GetCount();
  auto other = [&](Integer i) -> const TPgGisBaseGeom* {
    const TPgGisBaseGeom* m = items_[static_cast<std::size_t>(i)].get();
    // A neighbour that is geom itself counts as absent and is not compared.
    return m != &geom ? m : nullptr;
  };
  if (index == 0) {
    if (count >= 2) {
      const TPgGisBaseGeom* next = other(1);
      // An empty next curve has no first point to compare, so it is passed over.
      if (next != nullptr && !next->GetIsEmpty()) CheckJoin(geom, *next);
    }
  } else if (index == count - 1) {
    if (const TPgGisBaseGeom* prev = other(index - 1)) CheckJoin(*prev, geom);
  } else {
    const TPgGisBaseGeom* next = other(index + 1);
    if (next != nullptr && !next->GetIsEmpty()) CheckJoin(geom, *next);
    if (const TPgGisBaseGeom* prev = other(index - 1)) CheckJoin(*prev, geom);
  }
  StoreItem(index, geom);
}

void TPgGisCompoundCurve::Add(const TPgGisBaseGeom& geom) {
  AsLine(geom);
  // SetItem skips a neighbour that is geom itself, so this is the test that applies when the
  // curve's own last member is added again: it must end where it starts.
  if (GetCount() > 0 && items_.back()) CheckJoin(*items_.back(), geom);
  TPgGisBaseCollection::Add(geom);
}

void TPgGisCompoundCurve::Delete(Integer index) {
  CheckIndex(index);
  // Taking off the first or last member leaves the other joins as they were. Taking one from the
  // middle brings its neighbours together: if they meet at 1 1 and 2 2, the removal is refused.
  if (index > 0 && index < GetCount() - 1) {
    const TPgGisBaseGeom* prev = items_[static_cast<std::size_t>(index - 1)].get();
    const TPgGisBaseGeom* next = items_[static_cast<std::size_t>(index + 1)].get();
    if (prev != nullptr && next != nullptr) CheckJoin(*prev, *next);
  }
  TPgGisBaseCollection::Delete(index);
}

// The new curve must end where the member at index starts and start where the one before it ends.
// In a joined curve those are the same point, so away from the front only a closed member fits.
void TPgGisCompoundCurve::Insert(Integer index, const TPgGisBaseGeom& geom) {
  AsLine(geom);
  CheckIndex(index);
  if (const TPgGisBaseGeom* at = items_[static_cast<std::size_t>(index)].get()) CheckJoin(geom, *at);
  if (index > 0)
    if (const TPgGisBaseGeom* prev = items_[static_cast<std::size_t>(index - 1)].get())
      CheckJoin(*prev, geom);
  TPgGisBaseCollection::Insert(index, geom);
}

// Compares only the outer ends; the joins between are not tested again. No members, or an unfilled
// place at either end, gives false where a plain line would raise.
bool TPgGisCompoundCurve::IsClosed() const {
  if (GetCount() == 0 || !items_.front() || !items_.back()) return false;
  return PointsEqual(AsLine(*items_.front()).FirstPoint(), AsLine(*items_.back()).LastPoint());
}

// Curve polygons: every member is closed.
namespace {

// Goes by kind, and the cast for compound curves relies on kind and class agreeing. Any kind not
// listed counts as not closed and is therefore refused by the curve polygon.
bool IsClosedCurve(const TPgGisBaseGeom& geom) {
  switch (geom.Kind()) {
    case kGisKindLineString:
    case kGisKindCircularString: return AsLine(geom).IsClosed();
    case kGisKindCompoundCurve: return static_cast<const TPgGisCompoundCurve&>(geom).IsClosed();
    default: return false;
  }
}

void CheckClosedCurve(const TPgGisBaseGeom& geom) {
  if (!IsClosedCurve(geom)) RaiseGis(SGisNotClosed);
}

}  // namespace

// AddMember reaches this override too, so members copied by Assign are held to the same rule.
void TPgGisCurvePolygon::SetItem(Integer index, const TPgGisBaseGeom& geom) {
  CheckClosedCurve(geom);
  TPgGisMultiCurve::SetItem(index, geom);
}

void TPgGisCurvePolygon::Add(const TPgGisBaseGeom& geom) {
  // Refuses an open curve before a place is made for it or a copy taken.
  CheckClosedCurve(geom);
  TPgGisMultiCurve::Add(geom);
}

void TPgGisCurvePolygon::Insert(Integer index, const TPgGisBaseGeom& geom) {
  CheckClosedCurve(geom);
  TPgGisMultiCurve::Insert(index, geom);
}

// ---- The value object --------------------------------------------------------------------------

TPgGisGeometry::TPgGisGeometry() : geometry_(MakeOwned<TPgGisBaseGeom>()) {}

TPgGisGeometry::~TPgGisGeometry() = default;

// A holder of the base kind takes on the source's kind by making a new object first. Otherwise the
// object is kept and its own Assign decides: a holder with a point raises when given a line
// string, or a point of another dimension.
void TPgGisGeometry::Assign(const TPgGisGeometry& source) {
  if (&source == this) return;
  if (geometry_->Kind() == kGisKindBase)
    geometry_ = CreateGeometry(source.geometry_->Kind(), source.geometry_->Dimension());
  geometry_->Assign(*source.geometry_);
}

// Only the plain point kind looks at the dimension; for the other kinds it is ignored, and a
// collection gets it later through Assign. An unknown kind gives a bare TPgGisBaseGeom and an
// unknown point dimension a TPgGisBasePoint, with no exception in either case.
TOwned<TPgGisBaseGeom> TPgGisGeometry::CreateGeometry(Word kind, Word dimension) {
  switch (kind) {
    case kGisKindPoint:
      switch (dimension) {
        case kGisDimXY: return MakeOwned<TPgGisPoint2D>();
        case kGisDimXYZ: return MakeOwned<TPgGisPoint3D>();
        case kGisDimXYM: return MakeOwned<TPgGisPoint3DM>();
        case kGisDimXYZM: return MakeOwned<TPgGisPoint4D>();
        default: return MakeOwned<TPgGisBasePoint>();
      }
    case kGisKindPointZ: return MakeOwned<TPgGisPoint3DZ>();
    case kGisKindPointM: return MakeOwned<TPgGisPoint3DM>();
    case kGisKindPointZM: return MakeOwned<TPgGisPoint4DZM>();
    case kGisKindBaseLine: return MakeOwned<TPgGisBaseLine>();
    case kGisKindLineString: return MakeOwned<TPgGisLineString>();
    case kGisKindCircularString: return MakeOwned<TPgGisCircularString>();
    case kGisKindTriangle: return MakeOwned<TPgGisTriangle>();
    case kGisKindLinearRing: return MakeOwned<TPgGisLinearRing>();
    case kGisKindMultiPoint: return MakeOwned<TPgGisMultiPoint>();
    case kGisKindPolygon: return MakeOwned<TPgGisPolygon>();
    case kGisKindMultiLine: return MakeOwned<TPgGisMultiLine>();
    case kGisKindMultiPolygon: return MakeOwned<TPgGisMultiPolygon>();
    case kGisKindCollection: return MakeOwned<TPgGisCollection>();
    case kGisKindTIN: return MakeOwned<TPgGisTIN>();
    case kGisKindPolyhedralSurface: return MakeOwned<TPgGisPolyhedralSurface>();
    case kGisKindCompoundCurve: return MakeOwned<TPgGisCompoundCurve>();
    case kGisKindMultiCurve: return MakeOwned<TPgGisMultiCurve>();
    case kGisKindCurvePolygon: return MakeOwned<TPgGisCurvePolygon>();
    case kGisKindMultiSurface: return MakeOwned<TPgGisMultiSurface>();
    default: return MakeOwned<TPgGisBaseGeom>();
  }
}

}  // namespace halvoy
