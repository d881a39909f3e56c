// PostGIS geometry and geography values: the geometry objects, their text form (EWKT,
// PgGisText.cpp) and their binary form (little-endian EWKB as hexadecimal text, PgGisHex.cpp).
#pragma once

#include <string_view>
#include <vector>

#include "Common/base/SharedObject.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

// Every geometry failure but a number that does not convert (EConvertError, as everywhere).
HALVOY_EXCEPTION(EPgGisError, Exception)

// Kind codes of the geometry classes (also the data type code of a geometry field).
inline constexpr Word kGisKindBase = 200;
inline constexpr Word kGisKindPoint = 201;
inline constexpr Word kGisKindPointZ = 202;
inline constexpr Word kGisKindPointM = 203;
inline constexpr Word kGisKindPointZM = 204;
inline constexpr Word kGisKindBaseLine = 205;
inline constexpr Word kGisKindLineString = 206;
inline constexpr Word kGisKindCircularString = 207;
inline constexpr Word kGisKindTriangle = 208;
inline constexpr Word kGisKindLinearRing = 209;
inline constexpr Word kGisKindMultiPoint = 210;
inline constexpr Word kGisKindPolygon = 211;
inline constexpr Word kGisKindMultiLine = 212;
inline constexpr Word kGisKindMultiPolygon = 213;
inline constexpr Word kGisKindCollection = 214;
inline constexpr Word kGisKindTIN = 215;
inline constexpr Word kGisKindPolyhedralSurface = 216;
inline constexpr Word kGisKindCompoundCurve = 217;
inline constexpr Word kGisKindMultiCurve = 218;
inline constexpr Word kGisKindCurvePolygon = 219;
inline constexpr Word kGisKindMultiSurface = 220;

// Dimension values; an EWKB reader briefly adds kGisDimSRIDFlag while the SRID is pending.
inline constexpr Word kGisDimXY = 0;
inline constexpr Word kGisDimXYZ = 1;
inline constexpr Word kGisDimXYM = 2;
inline constexpr Word kGisDimXYZM = 3;
inline constexpr Word kGisDimSRIDFlag = 4;

// Levels of members inside members that the readers accept.
inline constexpr Integer kGisMaxNesting = 64;

// One coordinate; null after construction and whenever the value is NaN.
class TPgGisCoordinate : public TObject {
  HALVOY_CLASS(TPgGisCoordinate, TObject)
 public:
  TPgGisCoordinate() = default;

  Double GetValue() const;
  void SetValue(Double value) noexcept;
  bool GetIsNull() const noexcept;
  void SetIsNull(bool value) noexcept { is_null_ = value; }
  void CheckNotNull() const;

  // Shortest text with at most 15 significant digits, "." and "E" whatever the settings.
  String GetAsString() const;
  // Trimmed; blank is null; EConvertError for a text that is not a number.
  void SetAsString(const String& text);
  // The 8 bytes of the double, least significant first, as 16 upper-case digits.
  String GetAsHex() const;
  void SetAsHex(std::string_view text);
  void SetAsBigEndianHex(std::string_view text);

 private:
  void SetBits(UInt64 bits) noexcept;

  Double value_ = 0;
  bool is_null_ = true;
};

// A spatial reference id; 0 means none.
class TPgGisSRID : public TObject {
  HALVOY_CLASS(TPgGisSRID, TObject)
 public:
  TPgGisSRID() = default;

  Integer Value() const noexcept { return value_; }
  void SetValue(Integer value) noexcept { value_ = value; }
  String GetAsString() const;
  void SetAsString(const String& text);
  // 8 digits of the id's bytes, least significant first.
  String GetAsHex() const;
  void SetAsHex(std::string_view text);

 private:
  Integer value_ = 0;
};

class TPgGisBasePoint;

// The root of the geometry classes: an empty geometry of kind 200 without a type name.
class TPgGisBaseGeom : public TObject {
  HALVOY_CLASS(TPgGisBaseGeom, TObject)
 public:
  TPgGisBaseGeom() = default;

  const TPgGisSRID& SRID() const noexcept { return srid_; }
  TPgGisSRID& SRID() noexcept { return srid_; }
  const String& TypeName() const noexcept { return type_name_; }
  void SetTypeName(String value) { type_name_ = std::move(value); }
  Word Kind() const noexcept { return kind_; }
  void SetKind(Word value) noexcept { kind_ = value; }
  Word Dimension() const noexcept { return dimension_; }
  void SetDimension(Word value) noexcept { dimension_ = value; }

  // Text forms: EWKT, or hex EWKB for a text that starts with "0".
  virtual void SetAsString(const String& text);
  virtual String GetAsString() const;
  // Checks the keyword and the brackets and gives the body ("EMPTY" for an empty text).
  virtual String SplitText(const String& text) const;
  virtual void ParseBody(const String& body);
  virtual String GetBody() const;

  // Binary form: hex EWKB.
  virtual void SetAsHex(const String& text);
  virtual String GetAsHex() const;
  // Reads one form from the start of text; returns the number of characters after it. Strict:
  // characters after it are an error. With count: a member count follows the header.
  virtual Integer ReadHex(std::string_view text, bool strict, bool withCount);
  virtual void CheckTypeCode(std::string_view digits) const;
  virtual void ReadTypeFlags(std::string_view digits);
  virtual void ReadCount(std::string_view digits, std::string_view rest);
  virtual Integer ReadHexBody(std::string_view text, bool strict);
  virtual String GetTypeCodeHex() const;
  virtual String GetCountHex() const;
  virtual String GetHexBody() const;

  virtual void SetIsEmpty(bool value);
  virtual bool GetIsEmpty() const;
  // Copies type name, kind, empty flag, dimension and SRID (and the class's own data).
  virtual void Assign(const TPgGisBaseGeom& source);

  // The OGC/PostGIS type number this class writes (0: none of its own).
  virtual Word WkbCode() const noexcept { return 0; }
  // A new empty object of the same class.
  TOwned<TPgGisBaseGeom> NewEmpty() const;

  // Text pieces.
  String ReadSRIDPrefix(const String& text);
  static String StripSRIDPrefix(const String& text);
  void CheckTypeName(const String& text) const;
  void ReadDimensionSuffix(const String& text);

  // Binary pieces.
  void CheckByteOrder(std::string_view text) const;
  void ReadSRIDHex(std::string_view text);
  void AdjustMeasureName();
  static String GetByteOrderHex() { return "01"; }
  String GetTypeFlagsHex() const;
  String GetSRIDHex() const;

  // How deep this object sits inside the members being read (0: the value itself).
  Integer Nesting() const noexcept { return nesting_; }
  void SetNesting(Integer value) noexcept { nesting_ = value; }
  // After a read: points recompute their flag, collections are empty without members.
  virtual void MarkRead() { SetIsEmpty(false); }

 protected:
  void CheckNesting() const;

  TPgGisSRID srid_;
  bool empty_ = true;
  String type_name_;
  Word kind_ = kGisKindBase;
  Word dimension_ = kGisDimXY;
  Integer nesting_ = 0;
};

// A point: X and Y, and from the three-dimensional classes on a third and a fourth coordinate.
class TPgGisBasePoint : public TPgGisBaseGeom {
  HALVOY_CLASS(TPgGisBasePoint, TPgGisBaseGeom)
 public:
  TPgGisBasePoint();

  String GetBody() const override;
  void ParseBody(const String& body) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  void CheckTypeCode(std::string_view digits) const override;
  String GetHexBody() const override;
  void SetIsEmpty(bool value) override;
  bool GetIsEmpty() const override;
  void Assign(const TPgGisBaseGeom& source) override;
  Word WkbCode() const noexcept override { return 1; }

  Double GetX() const { return coords_[0].GetValue(); }
  Double GetY() const { return coords_[1].GetValue(); }
  void SetX(const TPgGisCoordinate& value);
  void SetY(const TPgGisCoordinate& value);
  // Coordinates the class holds: 2, 3 or 4.
  virtual Integer CoordCount() const noexcept { return 2; }
  const TPgGisCoordinate& Coord(Integer index) const { return coords_[index]; }
  TPgGisCoordinate& Coord(Integer index) { return coords_[index]; }

  // Keeps the type name given, sets the first values.size() coordinates, recomputes the flag.
  void InitValues(const String& typeName, std::initializer_list<Double> values);
  void InitCoordinates(const String& typeName, std::initializer_list<const TPgGisCoordinate*> values);
  // Reads the text into a new point of class T with the type name given.
  template <class T>
  static TOwned<T> CreateFromText(const String& text, const String& typeName, Integer nesting = 0) {
    TOwned<T> p = MakeOwned<T>();
    p->InitFromText(text, typeName, nesting);
    return p;
  }
  template <class T>
  static TOwned<T> CreateXY(const String& typeName, Double x, Double y) {
    TOwned<T> p = MakeOwned<T>();
    p->InitValues(typeName, {x, y});
    return p;
  }
  template <class T>
  static TOwned<T> CreateXYZ(const String& typeName, Double x, Double y, Double third) {
    TOwned<T> p = MakeOwned<T>();
    p->InitValues(typeName, {x, y, third});
    return p;
  }
  template <class T>
  static TOwned<T> CreateXYZM(const String& typeName, Double x, Double y, Double z, Double m) {
    TOwned<T> p = MakeOwned<T>();
    p->InitValues(typeName, {x, y, z, m});
    return p;
  }
  // The coordinates given must not be null.
  template <class T>
  static TOwned<T> CreateFromCoordinates(const String& typeName,
                                         std::initializer_list<const TPgGisCoordinate*> values) {
    TOwned<T> p = MakeOwned<T>();
    p->InitCoordinates(typeName, values);
    return p;
  }
  void InitFromText(const String& text, const String& typeName, Integer nesting);
  // The first count coordinates from 16 digits each.
  void ReadCoordsHex(std::string_view text, Integer count);

 protected:
  Integer ReadPointBody(std::string_view text, bool strict, Integer count, const char* leftError);

  TPgGisCoordinate coords_[4];
};

class TPgGisPoint2D : public TPgGisBasePoint {
  HALVOY_CLASS(TPgGisPoint2D, TPgGisBasePoint)
 public:
  TPgGisPoint2D() = default;
};

class TPgGisBasePoint3D : public TPgGisBasePoint {
  HALVOY_CLASS(TPgGisBasePoint3D, TPgGisBasePoint)
 public:
  TPgGisBasePoint3D();
  Integer CoordCount() const noexcept override { return 3; }
  void SetZ(const TPgGisCoordinate& value);
  void ParseBody(const String& body) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  bool GetIsEmpty() const override;
  void Assign(const TPgGisBaseGeom& source) override;
};

class TPgGisPoint3D : public TPgGisBasePoint3D {
  HALVOY_CLASS(TPgGisPoint3D, TPgGisBasePoint3D)
 public:
  TPgGisPoint3D() = default;
  Double GetZ() const { return coords_[2].GetValue(); }
  void ReadTypeFlags(std::string_view digits) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
};

class TPgGisPoint3DZ : public TPgGisPoint3D {
  HALVOY_CLASS(TPgGisPoint3DZ, TPgGisPoint3D)
 public:
  TPgGisPoint3DZ();
  void ReadTypeFlags(std::string_view digits) override;
};

class TPgGisPoint3DM : public TPgGisBasePoint3D {
  HALVOY_CLASS(TPgGisPoint3DM, TPgGisBasePoint3D)
 public:
  TPgGisPoint3DM();
  Double GetM() const { return coords_[2].GetValue(); }
  void ReadTypeFlags(std::string_view digits) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
};

class TPgGisBasePoint4D : public TPgGisBasePoint3D {
  HALVOY_CLASS(TPgGisBasePoint4D, TPgGisBasePoint3D)
 public:
  TPgGisBasePoint4D();
  Integer CoordCount() const noexcept override { return 4; }
  Double GetZ() const { return coords_[2].GetValue(); }
  Double GetM() const { return coords_[3].GetValue(); }
  void ParseBody(const String& body) override;
  void ReadTypeFlags(std::string_view digits) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  bool GetIsEmpty() const override;
  void Assign(const TPgGisBaseGeom& source) override;
};

class TPgGisPoint4D : public TPgGisBasePoint4D {
  HALVOY_CLASS(TPgGisPoint4D, TPgGisBasePoint4D)
 public:
  TPgGisPoint4D() = default;
  Integer ReadHexBody(std::string_view text, bool strict) override;
};

class TPgGisPoint4DZM : public TPgGisPoint4D {
  HALVOY_CLASS(TPgGisPoint4DZM, TPgGisPoint4D)
 public:
  TPgGisPoint4DZM();
  void ReadTypeFlags(std::string_view digits) override;
};

// A geometry with an ordered, owned member list.
class TPgGisBaseCollection : public TPgGisBaseGeom {
  HALVOY_CLASS(TPgGisBaseCollection, TPgGisBaseGeom)
 public:
  TPgGisBaseCollection();
  ~TPgGisBaseCollection() override;

  void SetAsString(const String& text) override;
  void ParseBody(const String& body) override;
  String GetBody() const override;
  Integer ReadHex(std::string_view text, bool strict, bool withCount) override;
  void ReadCount(std::string_view digits, std::string_view rest) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  String GetCountHex() const override;
  String GetHexBody() const override;
  void SetAsHex(const String& text) override;
  void Assign(const TPgGisBaseGeom& source) override;

  // The member's text inside this collection's body.
  virtual String GetMemberText(const TPgGisBaseGeom& member) const;
  // Reads one member from its text and appends it.
  virtual void ParseMember(const String& text, Integer index);
  // Appends a copy.
  virtual void AddMember(const TPgGisBaseGeom& geom);
  // Stores a copy at index; the caller keeps geom.
  virtual void SetItem(Integer index, const TPgGisBaseGeom& geom);
  virtual void Add(const TPgGisBaseGeom& geom);
  virtual void Delete(Integer index);
  virtual void Insert(Integer index, const TPgGisBaseGeom& geom);

  // Reads the text into a new collection of class T (kind, type name and suffix from the text).
  template <class T>
  static TOwned<T> CreateFromText(const String& text, Integer nesting = 0) {
    TOwned<T> c = MakeOwned<T>();
    c->InitFromText(text, nesting);
    return c;
  }
  // Sets kind, type name and dimension, then reads the text.
  template <class T>
  static TOwned<T> CreateTyped(const String& text, Word kind, const String& typeName, Word dimension,
                               Integer nesting = 0) {
    TOwned<T> c = MakeOwned<T>();
    c->InitTyped(text, kind, typeName, dimension, nesting);
    return c;
  }
  virtual void InitFromText(const String& text, Integer nesting);
  virtual void InitTyped(const String& text, Word kind, const String& typeName, Word dimension,
                         Integer nesting);

  Integer GetCount() const noexcept { return static_cast<Integer>(items_.size()); }
  void SetCount(Integer count);
  // The member at index; null for a place that SetCount added.
  TPgGisBaseGeom* GetItem(Integer index) const;
  static bool PointsEqual(const TPgGisBaseGeom& a, const TPgGisBaseGeom& b);

  // The pieces of a body at depth 0; raises "Invalid count of commas" unless each is one member.
  static std::vector<String> SplitMembers(const String& body, bool bracketsLeftOn);
  void MarkRead() override;

 protected:
  // The member object to store for geom (raises for a kind this collection does not take).
  virtual TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const;
  // Common checks of SetItem, then the copy.
  void StoreItem(Integer index, const TPgGisBaseGeom& geom);
  void CheckDimension(const TPgGisBaseGeom& geom) const;
  void CheckIndex(Integer index) const;
  // geom, or a copy of it held in keep when geom is this collection or holds it.
  const TPgGisBaseGeom& Detached(const TPgGisBaseGeom& geom, TOwned<TPgGisBaseGeom>& keep) const;
  // Adopts the first member's dimension, then appends it.
  void AppendParsed(const TPgGisBaseGeom& member, Integer index);
  // Fewest characters one member's form takes (bounds the count read from a form).
  virtual Integer MinMemberHexLength() const { return 10; }
  // The object that reads the next complete member form of text.
  virtual TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const;
  virtual bool BracketsLeftOn() const { return true; }
  TOwned<TPgGisBaseGeom> BracketedLine(const String& text) const;
  // An empty member of a multi-geometry is written EMPTY alone, as PostGIS writes it; such a
  // piece is read as an empty member of the class T at this collection's dimension.
  static String BracketedMember(const TPgGisBaseGeom& member);
  template <class T>
  bool ParseEmptyMember(const String& text, Integer index) {
    if (!IsEmptyMemberText(text)) return false;
    TOwned<T> member = MakeOwned<T>();
    member->SetDimension(dimension_);
    AppendParsed(*member, index);
    return true;
  }
  static bool IsEmptyMemberText(const String& text);
  // A member read from text: index 0 decides the collection's dimension.
  void PrepareChild(TPgGisBaseGeom& child) const { child.SetNesting(nesting_ + 1); }

  std::vector<TOwned<TPgGisBaseGeom>> items_;
  // The member count of the binary form being read; its members are added as they are read.
  Integer read_count_ = 0;
};

// A list of points.
class TPgGisBaseLine : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisBaseLine, TPgGisBaseCollection)
 public:
  TPgGisBaseLine();
  void ParseBody(const String& body) override;
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  String GetHexBody() const override;

  // The first and last points, as points.
  const TPgGisBaseGeom& FirstPoint() const;
  const TPgGisBaseGeom& LastPoint() const;
  bool IsClosed() const;

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  Integer MinMemberHexLength() const override;
  // The class rules checked after a text was read.
  virtual void CheckRead() {}
  // Characters of one point's coordinates at this line's dimension.
  Integer PointBlockLength() const;
  TOwned<TPgGisBasePoint> NewPointOfDimension() const;
  // Raises "The first and last points must be equal" unless closed.
  void CheckClosed() const;
  // geom, or a copy of it held in keep when geom is one of this line's own points.
  const TPgGisBaseGeom& Unshared(const TPgGisBaseGeom& geom, TOwned<TPgGisBaseGeom>& keep) const;
  String PointsHex() const;
};

class TPgGisLineString : public TPgGisBaseLine {
  HALVOY_CLASS(TPgGisLineString, TPgGisBaseLine)
 public:
  TPgGisLineString();
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 2; }
};

class TPgGisCircularString : public TPgGisBaseLine {
  HALVOY_CLASS(TPgGisCircularString, TPgGisBaseLine)
 public:
  TPgGisCircularString();
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 8; }
  void Add(const TPgGisBaseGeom& geom) override;
  void Delete(Integer index) override;
  void Insert(Integer index, const TPgGisBaseGeom& geom) override;

 protected:
  void CheckRead() override;
};

class TPgGisTriangle : public TPgGisBaseLine {
  HALVOY_CLASS(TPgGisTriangle, TPgGisBaseLine)
 public:
  TPgGisTriangle();
  String SplitText(const String& text) const override;
  String GetAsString() const override;
  String GetAsHex() const override;
  void CheckTypeCode(std::string_view digits) const override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  Word WkbCode() const noexcept override { return 17; }
  void SetItem(Integer index, const TPgGisBaseGeom& geom) override;
  void Add(const TPgGisBaseGeom& geom) override;
  void Delete(Integer index) override;
  void Insert(Integer index, const TPgGisBaseGeom& geom) override;

 protected:
  void CheckRead() override;
  Integer MinMemberHexLength() const override { return 8; }
};

class TPgGisLinearRing : public TPgGisBaseLine {
  HALVOY_CLASS(TPgGisLinearRing, TPgGisBaseLine)
 public:
  TPgGisLinearRing();
  void SetAsString(const String& text) override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  void SetItem(Integer index, const TPgGisBaseGeom& geom) override;
  void Add(const TPgGisBaseGeom& geom) override;
  void Delete(Integer index) override;
  void Insert(Integer index, const TPgGisBaseGeom& geom) override;
  void InitFromText(const String& text, Integer nesting) override;
  void InitTyped(const String& text, Word kind, const String& typeName, Word dimension,
                 Integer nesting) override;

 protected:
  void CheckRead() override;
};

class TPgGisMultiPoint : public TPgGisBaseLine {
  HALVOY_CLASS(TPgGisMultiPoint, TPgGisBaseLine)
 public:
  TPgGisMultiPoint();
  void ParseBody(const String& body) override;
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  String GetHexBody() const override;
  Word WkbCode() const noexcept override { return 4; }

 protected:
  Integer MinMemberHexLength() const override { return 10 + PointBlockLength(); }
};

class TPgGisPolygon : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisPolygon, TPgGisBaseCollection)
 public:
  TPgGisPolygon();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Integer ReadHexBody(std::string_view text, bool strict) override;
  String GetHexBody() const override;
  Word WkbCode() const noexcept override { return 3; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  bool BracketsLeftOn() const override { return false; }
  Integer MinMemberHexLength() const override { return 8; }
};

// Collections whose members are written in brackets without keyword, all of one class.
class TPgGisMultiLine : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisMultiLine, TPgGisBaseCollection)
 public:
  TPgGisMultiLine();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 5; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
};

class TPgGisMultiPolygon : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisMultiPolygon, TPgGisBaseCollection)
 public:
  TPgGisMultiPolygon();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 6; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
  bool BracketsLeftOn() const override { return false; }
};

class TPgGisPolyhedralSurface : public TPgGisMultiPolygon {
  HALVOY_CLASS(TPgGisPolyhedralSurface, TPgGisMultiPolygon)
 public:
  TPgGisPolyhedralSurface();
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 15; }
};

class TPgGisTIN : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisTIN, TPgGisBaseCollection)
 public:
  TPgGisTIN();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 16; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
};

class TPgGisCompoundCurve : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisCompoundCurve, TPgGisBaseCollection)
 public:
  TPgGisCompoundCurve();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 9; }
  void SetItem(Integer index, const TPgGisBaseGeom& geom) override;
  void Add(const TPgGisBaseGeom& geom) override;
  void Delete(Integer index) override;
  void Insert(Integer index, const TPgGisBaseGeom& geom) override;
  // Closed when the first member's first point equals the last member's last point.
  bool IsClosed() const;

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
};

class TPgGisMultiCurve : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisMultiCurve, TPgGisBaseCollection)
 public:
  TPgGisMultiCurve();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 11; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
};

class TPgGisCurvePolygon : public TPgGisMultiCurve {
  HALVOY_CLASS(TPgGisCurvePolygon, TPgGisMultiCurve)
 public:
  TPgGisCurvePolygon();
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 10; }
  void SetItem(Integer index, const TPgGisBaseGeom& geom) override;
  void Add(const TPgGisBaseGeom& geom) override;
  void Insert(Integer index, const TPgGisBaseGeom& geom) override;
};

class TPgGisMultiSurface : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisMultiSurface, TPgGisBaseCollection)
 public:
  TPgGisMultiSurface();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  Word WkbCode() const noexcept override { return 12; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
};

class TPgGisCollection : public TPgGisBaseCollection {
  HALVOY_CLASS(TPgGisCollection, TPgGisBaseCollection)
 public:
  TPgGisCollection();
  void ParseMember(const String& text, Integer index) override;
  String GetMemberText(const TPgGisBaseGeom& member) const override;
  void CheckTypeCode(std::string_view digits) const override;
  void Assign(const TPgGisBaseGeom& source) override;
  Word WkbCode() const noexcept override { return 7; }

 protected:
  TOwned<TPgGisBaseGeom> NewMemberFor(const TPgGisBaseGeom& geom) const override;
  TOwned<TPgGisBaseGeom> NewHexMember(std::string_view text) const override;
};

// The kind, type name and dimension value a keyword or an EWKB type word stands for.
struct TPgGisKindInfo {
  Word Kind = kGisKindBase;
  String TypeName;
  Word Dimension = kGisDimXY;
};

// The value of a geometry or geography field: one geometry object, never absent.
class TPgGisGeometry : public TSharedObject {
  HALVOY_CLASS(TPgGisGeometry, TSharedObject)
 public:
  TPgGisGeometry();
  ~TPgGisGeometry() override;

  const TPgGisBaseGeom& Geometry() const noexcept { return *geometry_; }
  TPgGisBaseGeom& Geometry() noexcept { return *geometry_; }

  // Replaces the geometry by one read from EWKT or hex EWKB. The old one stays when the kind
  // cannot be told; an empty base geometry is left when the new one fails to read.
  void SetAsString(const String& text);
  String GetAsString() const { return geometry_->GetAsString(); }
  String GetAsHex() const { return geometry_->GetAsHex(); }
  bool GetIsEmpty() const { return geometry_->GetIsEmpty(); }
  void Assign(const TPgGisGeometry& source);

  static TOwned<TPgGisBaseGeom> CreateGeometry(Word kind, Word dimension);
  static TOwned<TPgGisBaseGeom> CreateGeometryFromText(Word kind, const String& text, Word dimension,
                                                       Integer nesting = 0);
  // From the text after any SRID prefix: the kind and, for points, the dimension.
  static TPgGisKindInfo KindFromKeyword(const String& text);
  // From the 8 digits of an EWKB type word.
  static TPgGisKindInfo KindFromHexType(std::string_view digits);

 private:
  TOwned<TPgGisBaseGeom> geometry_;
};

// Raising helpers shared by the geometry units.
[[noreturn]] void RaiseGis(const char* message);
[[noreturn]] void RaiseGis(const char* format, std::string_view text);

}  // namespace halvoy
