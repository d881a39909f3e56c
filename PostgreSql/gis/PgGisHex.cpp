// The binary form of the geometry objects: little-endian EWKB as upper-case hexadecimal text,
// with the Z, M and SRID flags in the type word and the SRID after it.
#include <cstring>

#include "PostgreSql/gis/PgGisConsts.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// Stands in for a null coordinate when a point is written, so that each coordinate still takes 16
// digits and the ones after it stay in place.
constexpr const char* kNullCoordinateHex = "000000000000F87F";

// Up to len characters from pos; nothing past the end.
std::string_view Mid(std::string_view text, std::size_t pos, std::size_t len = std::string_view::npos) {
  // substr throws when pos is past the end, so that case answers an empty view instead. A group
  // cut short by the end comes back short, which is why the readers check its size before they use
  // its digits.
  return pos >= text.size() ? std::string_view() : text.substr(pos, len);
}

// Takes both letter cases; -1 marks a character that is no hexadecimal digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Up to 8 digits as a number, most significant first; a bad digit names the whole group.
Cardinal ReadDigits(std::string_view digits) {
  // An empty group gives 0, and a ninth digit would push the first one out of the 32 bits, so
  // callers cut the text into groups of at most 8.
  Cardinal v = 0;
  for (const char c : digits) {
    const int d = HexValue(c);
    if (d < 0) throw EConvertError(SGisInvalidInteger, {"$" + String(digits)});
    v = (v << 4) | static_cast<Cardinal>(d);
  }
  return v;
}

// 8 digits of a 32-bit value, least significant byte first (counts, SRIDs).
Integer ReadLE32(std::string_view digits) {
  // The digits are read as one big number and its bytes then reversed: "E6100000" becomes
  // 0xE6100000 and then 0x000010E6, which is 4326. A value with the top bit set comes out
  // negative, a case ReadCount refuses.
  return static_cast<Integer>(__builtin_bswap32(ReadDigits(digits)));
}

// The reverse of ReadLE32, padded to 8 digits: 5 is swapped to 0x05000000 and written "05000000".
String LE32Hex(Cardinal value) { return IntToHex(static_cast<UInt64>(__builtin_bswap32(value)), 8); }

// An empty text counts as blank too. The cast keeps bytes above 127 from comparing as negative and
// passing for blanks.
bool IsBlank(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Compares the first two digits as text, so a code with a letter must be in upper case.
// invalidType picks the message: the plain type error, or the one that quotes the digits.
void CheckCode(std::string_view digits, const char* code, bool invalidType) {
  if (digits.substr(0, 2) != code) {
    if (invalidType) RaiseGis(SGisInvalidType);
    RaiseGis(SGisInvalidValue, digits);
  }
}

// The dimension value of a flag digit (Z 8, M 4, SRID 2); the SRID adds kGisDimSRIDFlag.
Word DimensionOfFlag(char flag, std::string_view digits) {
  // Only these eight digits are taken. An odd digit or a lower-case letter raises an error that
  // quotes the whole group.
  switch (flag) {
    case '0': return kGisDimXY;
    case '2': return kGisDimXY + kGisDimSRIDFlag;
    case '4': return kGisDimXYM;
    case '6': return kGisDimXYM + kGisDimSRIDFlag;
    case '8': return kGisDimXYZ;
    case 'A': return kGisDimXYZ + kGisDimSRIDFlag;
    case 'C': return kGisDimXYZM;
    case 'E': return kGisDimXYZM + kGisDimSRIDFlag;
    default: RaiseGis(SGisInvalidValue, digits);
  }
}

}  // namespace

// ---- Numbers -----------------------------------------------------------------------------------

void TPgGisCoordinate::SetBits(UInt64 bits) noexcept {
  // Copies the bytes rather than converting the number: the bits are already the stored form of
  // the double. Going through SetValue leaves the setting of a value to one place.
  Double v;
  std::memcpy(&v, &bits, sizeof v);
  SetValue(v);
}

// The bytes are reversed so that the lowest comes first: 1.0 has the bits 3FF0000000000000 and is
// written "000000000000F03F".
String TPgGisCoordinate::GetAsHex() const {
  const Double v = GetValue();
  UInt64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  return IntToHex(__builtin_bswap64(bits), 16);
}

namespace {

// The 16 digits as a number, most significant first; false for a blank text.
bool ReadDigits64(std::string_view text, UInt64& bits) {
  // A blank text is no error but means null; bits is left untouched then, and the callers set the
  // null mark themselves. Any other text must have exactly 16 digits.
  if (IsBlank(text)) return false;
  if (text.size() != 16) RaiseGis(SGisInvalidLength, text);
  // ReadDigits holds 32 bits, so the digits are read in two halves; the first 8 become the upper
  // half.
  bits = (static_cast<UInt64>(ReadDigits(text.substr(0, 8))) << 32) | ReadDigits(text.substr(8, 8));
  return true;
}

}  // namespace

// Undoes GetAsHex: "000000000000F03F" is read as a number, its bytes are swapped to
// 3FF0000000000000, and the value is 1.0.
void TPgGisCoordinate::SetAsHex(std::string_view text) {
  UInt64 bits = 0;
  if (ReadDigits64(text, bits))
    SetBits(__builtin_bswap64(bits));
  else
    is_null_ = true;
}

// For digits written with the highest byte first, so the bits are used without a swap:
// "3FF0000000000000" is 1.0.
void TPgGisCoordinate::SetAsBigEndianHex(std::string_view text) {
  UInt64 bits = 0;
  if (ReadDigits64(text, bits))
    SetBits(bits);
  else
    is_null_ = true;
}

String TPgGisSRID::GetAsHex() const { return LE32Hex(static_cast<Cardinal>(value_)); }

void TPgGisSRID::SetAsHex(std::string_view text) {
  if (text.size() > 8) RaiseGis(SGisInvalidLength, text);
  // Blank means 0, the value GetTypeFlagsHex and GetSRIDHex treat as no SRID.
  value_ = IsBlank(text) ? 0 : ReadLE32(text);
}

// ---- Writing -----------------------------------------------------------------------------------

String TPgGisBaseGeom::GetAsHex() const {
  // The parts stand in the order ReadHex takes them. Subclasses change a single part, such as the
  // count or the body, and keep this frame; a part that does not apply is an empty string.
  return GetByteOrderHex() + GetTypeCodeHex() + GetTypeFlagsHex() + GetSRIDHex() + GetCountHex() +
         GetHexBody();
}

// A triangle is written like a polygon with one ring: the ring count, then the point count and the
// bare points. An empty one has the ring count 0 and nothing after it. ReadHexBody relies on these
// two counts.
String TPgGisTriangle::GetAsHex() const {
  String out = GetByteOrderHex() + GetTypeCodeHex() + GetTypeFlagsHex() + GetSRIDHex();
  if (GetIsEmpty()) return out + LE32Hex(0);
  return out + LE32Hex(1) + GetCountHex() + PointsHex();
}

// The type word goes out lowest byte first, so the code leads and a zero byte follows: code 17
// gives "1100".
String TPgGisBaseGeom::GetTypeCodeHex() const { return IntToHex(WkbCode() & 0xFF, 2) + "00"; }

// Writes the upper half of the type word, with the flags in the third digit, where DimensionOfFlag
// looks for them. XYZ with an SRID adds 8 and 2 to 10 and gives "00A0".
String TPgGisBaseGeom::GetTypeFlagsHex() const {
  int flags = 0;
  const Word dim = dimension_ & 3;
  if (dim == kGisDimXYZ || dim == kGisDimXYZM) flags += 8;
  if (dim == kGisDimXYM || dim == kGisDimXYZM) flags += 4;
  if (srid_.Value() != 0) flags += 2;
  return "00" + IntToHex(flags, 1) + "0";
}

// Must go by the same test as the flag 2 in GetTypeFlagsHex: a reader takes 8 digits for the SRID
// exactly when that flag is set.
String TPgGisBaseGeom::GetSRIDHex() const { return srid_.Value() != 0 ? srid_.GetAsHex() : String(); }

String TPgGisBaseGeom::GetCountHex() const { return String(); }

String TPgGisBaseGeom::GetHexBody() const { return String(); }

String TPgGisBasePoint::GetHexBody() const {
  String out;
  // Writes as many coordinates as the point has, 16 digits each and without separators; the reader
  // knows their number from the dimension alone.
  for (Integer i = 0; i < CoordCount(); ++i)
    out += coords_[i].GetIsNull() ? String(kNullCoordinateHex) : coords_[i].GetAsHex();
  return out;
}

String TPgGisBaseCollection::GetCountHex() const { return LE32Hex(static_cast<Cardinal>(GetCount())); }

String TPgGisBaseCollection::GetHexBody() const {
  String out;
  // Each member is written in full, with its own byte order, type and flags, because members may
  // differ in type. An empty place in the list raises an error, since skipping it would make the
  // count written before the body wrong.
  for (const auto& m : items_) {
    if (!m) RaiseGis(SGisNullValue);
    out += m->GetAsHex();
  }
  return out;
}

// The points of a line share the line's header, so only their coordinates are written.
String TPgGisBaseLine::PointsHex() const {
  String out;
  for (const auto& m : items_) {
    if (!m) RaiseGis(SGisNullValue);
    out += m->GetHexBody();
  }
  return out;
}

String TPgGisBaseLine::GetHexBody() const { return PointsHex(); }

// Points of a multipoint carry their own headers, unlike those of a line, so the collection's form
// is used and not PointsHex.
String TPgGisMultiPoint::GetHexBody() const { return TPgGisBaseCollection::GetHexBody(); }

String TPgGisPolygon::GetHexBody() const {
  String out;
  for (const auto& m : items_) {
    if (!m) RaiseGis(SGisNullValue);
    // Rings have no header of their own: each is its point count followed by its bare points.
    out += m->GetCountHex() + m->GetHexBody();
  }
  return out;
}

// ---- Reading -----------------------------------------------------------------------------------

void TPgGisBaseGeom::SetAsHex(const String& text) {
  // Strict reading: characters left over after the value are an error. MarkRead is reached only
  // when the whole text was read without one.
  ReadHex(text, true, false);
  MarkRead();
}

void TPgGisBaseCollection::SetAsHex(const String& text) {
  ReadHex(text, true, true);
  MarkRead();
}

// Only the little-endian mark "01" is accepted, since the other readers reverse bytes without
// asking for the order.
void TPgGisBaseGeom::CheckByteOrder(std::string_view text) const {
  if (text.size() < 2 || text.substr(0, 2) != "01") RaiseGis(SGisInvalidValue, text);
}

// Checks just the length; the overrides call this first and then compare the code of their own
// class.
void TPgGisBaseGeom::CheckTypeCode(std::string_view digits) const {
  if (digits.size() < 4) RaiseGis(SGisInvalidLength, digits);
}

void TPgGisBaseGeom::ReadTypeFlags(std::string_view digits) {
  if (digits.size() < 4) RaiseGis(SGisInvalidLength, digits);
  // The result may still include kGisDimSRIDFlag. ReadHex needs it to find the SRID and takes it
  // off afterwards.
  dimension_ = DimensionOfFlag(digits[2], digits);
}

void TPgGisBaseGeom::ReadSRIDHex(std::string_view text) {
  // The SRID's own setter accepts shorter texts, so a text that ends inside the SRID has to be
  // refused here.
  if (text.size() < 8) RaiseGis(SGisInvalidLength, text);
  srid_.SetAsHex(text);
}

void TPgGisBaseGeom::AdjustMeasureName() {
  // Kinds after the point kinds show a measure in their name. The ends_with test keeps a second
  // read of the same object from adding another "M".
  if (kind_ > kGisKindPointZM && dimension_ == kGisDimXYM && !type_name_.ends_with("M")) type_name_ += "M";
}

void TPgGisBaseGeom::ReadCount(std::string_view digits, std::string_view) {
  if (digits.size() < 8) RaiseGis(SGisInvalidLength, digits);
}

// Answers how many characters at the end of text were not read, which lets a collection find its
// next member. The offsets are 2 digits of byte order, 4 of type code, 4 of flags, then 8 of SRID
// if flagged and 8 of count if asked for. A point starting "0101000020E6100000" therefore has its
// coordinates from position 18.
Integer TPgGisBaseGeom::ReadHex(std::string_view text, bool strict, bool withCount) {
  CheckNesting();
  CheckByteOrder(text);
  CheckTypeCode(Mid(text, 2, 4));
  ReadTypeFlags(Mid(text, 6, 4));
  std::size_t pos = 10;
  if (dimension_ >= kGisDimSRIDFlag) {
    ReadSRIDHex(Mid(text, 10, 8));
    // The flag has to go before the steps below: the measure name, the size of a point block and
    // the points' own checks all compare dimension_ with the plain dimensions.
    dimension_ -= kGisDimSRIDFlag;
    pos = 18;
  }
  AdjustMeasureName();
  if (withCount) {
    ReadCount(Mid(text, pos, 8), Mid(text, pos + 8));
    pos += 8;
  }
  return ReadHexBody(Mid(text, pos), strict);
}

Integer TPgGisBaseGeom::ReadHexBody(std::string_view text, bool strict) {
  // With no body of its own, the whole text counts as unread.
  if (strict && !text.empty()) RaiseGis(SGisInvalidLength, text);
  return static_cast<Integer>(text.size());
}

// Points.

void TPgGisBasePoint::CheckTypeCode(std::string_view digits) const {
  TPgGisBaseGeom::CheckTypeCode(digits);
  CheckCode(digits, "01", false);
}

void TPgGisPoint3D::ReadTypeFlags(std::string_view digits) {
  TPgGisBasePoint3D::ReadTypeFlags(digits);
  // Refuses the measure-only flags. Flags for two or four dimensions pass here and are stopped by
  // the dimension test in ReadHexBody.
  if (digits[2] == '4' || digits[2] == '6') RaiseGis(SGisInvalidValue, digits);
}

void TPgGisPoint3DZ::ReadTypeFlags(std::string_view digits) {
  TPgGisPoint3D::ReadTypeFlags(digits);
  if (digits[2] != '8' && digits[2] != 'A') RaiseGis(SGisInvalidValue, digits);
}

void TPgGisPoint3DM::ReadTypeFlags(std::string_view digits) {
  // Calls the check of TPgGisBasePoint3D and not that of TPgGisPoint3D, which refuses the very
  // digits '4' and '6' required here.
  TPgGisBasePoint3D::ReadTypeFlags(digits);
  if (digits[2] != '4' && digits[2] != '6') RaiseGis(SGisInvalidValue, digits);
}

void TPgGisBasePoint4D::ReadTypeFlags(std::string_view digits) {
  TPgGisBasePoint3D::ReadTypeFlags(digits);
  const char d = digits[2];
  // Refuses the flags of exactly one extra coordinate, Z or M, each with or without an SRID.
  if (d == '4' || d == '6' || d == '8' || d == 'A') RaiseGis(SGisInvalidValue, digits);
}

void TPgGisPoint4DZM::ReadTypeFlags(std::string_view digits) {
  TPgGisPoint4D::ReadTypeFlags(digits);
  if (digits[2] != 'C' && digits[2] != 'E') RaiseGis(SGisInvalidType);
}

void TPgGisBasePoint::ReadCoordsHex(std::string_view text, Integer count) {
  // The caller must have made sure of count times 16 characters. A blank group of 16 makes its
  // coordinate null.
  for (Integer i = 0; i < count; ++i) coords_[i].SetAsHex(text.substr(static_cast<std::size_t>(i) * 16, 16));
}

// The coordinates of a point's body; what is left is an error when strict.
Integer TPgGisBasePoint::ReadPointBody(std::string_view text, bool strict, Integer count,
                                       const char* leftError) {
  const auto length = static_cast<std::size_t>(count) * 16;
  // The length is tested before any coordinate is set, so a text that is too short leaves the
  // point's coordinates as they were. For two coordinates it needs 32 characters; a text of 40
  // leaves 8, an error only when strict.
  if (text.size() < length) RaiseGis(SGisInvalidValue, text);
  ReadCoordsHex(text, count);
  const auto left = static_cast<Integer>(text.size() - length);
  if (strict && left > 0) RaiseGis(leftError, text);
  return left;
}

Integer TPgGisBasePoint::ReadHexBody(std::string_view text, bool strict) {
  if (dimension_ != kGisDimXY) RaiseGis(SGisInvalidValue, text);
  return ReadPointBody(text, strict, 2, SGisInvalidValue);
}

Integer TPgGisBasePoint3D::ReadHexBody(std::string_view text, bool strict) {
  // The dimension is not tested here, because three coordinates may be XYZ or XYM; the subclasses
  // test for theirs first.
  return ReadPointBody(text, strict, 3, SGisInvalidLength);
}

Integer TPgGisBasePoint4D::ReadHexBody(std::string_view text, bool strict) {
  return ReadPointBody(text, strict, 4, SGisInvalidLength);
}

Integer TPgGisPoint3D::ReadHexBody(std::string_view text, bool strict) {
  if (dimension_ != kGisDimXYZ) RaiseGis(SGisInvalidType);
  return TPgGisBasePoint3D::ReadHexBody(text, strict);
}

Integer TPgGisPoint3DM::ReadHexBody(std::string_view text, bool strict) {
  if (dimension_ != kGisDimXYM) RaiseGis(SGisInvalidType);
  return TPgGisBasePoint3D::ReadHexBody(text, strict);
}

Integer TPgGisPoint4D::ReadHexBody(std::string_view text, bool strict) {
  if (dimension_ != kGisDimXYZM) RaiseGis(SGisInvalidType);
  return TPgGisBasePoint4D::ReadHexBody(text, strict);
}

// Type codes of the collections.

void TPgGisLineString::CheckTypeCode(std::string_view digits) const {
  TPgGisBaseGeom::CheckTypeCode(digits);
  CheckCode(digits, "02", true);
}

void TPgGisCircularString::CheckTypeCode(std::string_view digits) const {
  TPgGisBaseGeom::CheckTypeCode(digits);
  CheckCode(digits, "08", true);
}

void TPgGisTriangle::CheckTypeCode(std::string_view digits) const {
  TPgGisBaseGeom::CheckTypeCode(digits);
  CheckCode(digits, "11", false);
}

// For the classes whose wrong code is reported with the digits quoted; line strings and circular
// strings report the plain type error and are written out above.
#define HALVOY_GIS_TYPE_CODE(Cls, code)                    \
  void Cls::CheckTypeCode(std::string_view digits) const { \
    TPgGisBaseGeom::CheckTypeCode(digits);                 \
    CheckCode(digits, code, false);                        \
  }
// The codes are the low byte of the type word in hexadecimal, so "0A" is 10 and "10" is 16.
HALVOY_GIS_TYPE_CODE(TPgGisMultiPoint, "04")
HALVOY_GIS_TYPE_CODE(TPgGisPolygon, "03")
HALVOY_GIS_TYPE_CODE(TPgGisMultiLine, "05")
HALVOY_GIS_TYPE_CODE(TPgGisMultiPolygon, "06")
HALVOY_GIS_TYPE_CODE(TPgGisCollection, "07")
HALVOY_GIS_TYPE_CODE(TPgGisCompoundCurve, "09")
HALVOY_GIS_TYPE_CODE(TPgGisCurvePolygon, "0A")
HALVOY_GIS_TYPE_CODE(TPgGisMultiCurve, "0B")
HALVOY_GIS_TYPE_CODE(TPgGisMultiSurface, "0C")
HALVOY_GIS_TYPE_CODE(TPgGisPolyhedralSurface, "0F")
HALVOY_GIS_TYPE_CODE(TPgGisTIN, "10")
#undef HALVOY_GIS_TYPE_CODE

// Collections.

Integer TPgGisBaseCollection::ReadHex(std::string_view text, bool strict, bool) {
  // Members of an earlier read are dropped first, so reading replaces and does not append. The
  // last argument is ignored: a collection's form has a count even when ReadHexBody, reading it as
  // a member, passes false.
  SetCount(0);
  read_count_ = 0;
  return TPgGisBaseGeom::ReadHex(text, strict, true);
}

void TPgGisBaseCollection::ReadCount(std::string_view digits, std::string_view rest) {
  TPgGisBaseGeom::ReadCount(digits, rest);
  // With two-dimensional points of 32 digits, 64 remaining digits can hold 2, so a count of 3 is
  // refused. Dividing the rest avoids a product that could overflow, and it requires
  // MinMemberHexLength to be above zero.
  const Integer count = ReadLE32(digits);
  // A count the rest of the text cannot hold is refused. No place is made before its member is
  // read: places made ahead at every level of nested members would cost many times the text.
  if (count < 0 ||
      static_cast<std::size_t>(count) > rest.size() / static_cast<std::size_t>(MinMemberHexLength()))
    RaiseGis(SGisInvalidLength, digits);
  read_count_ = count;
}

TOwned<TPgGisBaseGeom> TPgGisBaseCollection::NewHexMember(std::string_view) const {
  // Reached by a collection class that does not say which members it takes; such a class must
  // override this or read its body itself.
  RaiseGis(SGisInvalidType);
}

Integer TPgGisBaseCollection::ReadHexBody(std::string_view text, bool strict) {
  std::size_t pos = 0;
  for (Integer i = 0; i < read_count_; ++i) {
    const std::string_view rest = Mid(text, pos);
    TOwned<TPgGisBaseGeom> member = NewHexMember(rest);
    PrepareChild(*member);
    // Not strict, because further members may follow in the same text.
    const Integer left = member->ReadHex(rest, false, false);
    member->MarkRead();
    AddMember(*member);
    // rest ends where text ends, so the unread count gives the next position directly: with 100
    // characters and 42 left, the next member starts at 58.
    pos = text.size() - static_cast<std::size_t>(left);
  }
  if (strict && pos < text.size()) RaiseGis(SGisInvalidLength, text);
  return static_cast<Integer>(text.size() - pos);
}

// Digits of one bare point: 16 for each of its 2, 3 or 4 coordinates. dimension_ must be free of
// the SRID flag, or a point with Z would fall to the default of 32.
Integer TPgGisBaseLine::PointBlockLength() const {
  switch (dimension_) {
    case kGisDimXYZ:
    case kGisDimXYM: return 48;
    case kGisDimXYZM: return 64;
    default: return 32;
  }
}

Integer TPgGisBaseLine::MinMemberHexLength() const { return PointBlockLength(); }

Integer TPgGisBaseLine::ReadHexBody(std::string_view text, bool strict) {
  const auto block = static_cast<std::size_t>(PointBlockLength());
  const std::size_t need = static_cast<std::size_t>(read_count_) * block;
  if (text.size() < need) RaiseGis(SGisInvalidLength, text);
  // Space is reserved only after the length test, so its size is bounded by the text at hand.
  items_.reserve(static_cast<std::size_t>(read_count_));
  for (Integer i = 0; i < read_count_; ++i) {
    TOwned<TPgGisBasePoint> point = NewPointOfDimension();
    point->ReadCoordsHex(text.substr(static_cast<std::size_t>(i) * block, block), point->CoordCount());
    // Bare points do not pass through ReadHex and MarkRead, so their empty mark is cleared by
    // hand.
    point->SetIsEmpty(false);
    AddMember(*point);
  }
  if (strict && text.size() > need) RaiseGis(SGisInvalidLength, text);
  return static_cast<Integer>(text.size() - need);
}

Integer TPgGisLinearRing::ReadHexBody(std::string_view text, bool strict) {
  const Integer left = TPgGisBaseLine::ReadHexBody(text, strict);
  // The check needs the first and last points, so it waits until all of them are in.
  CheckClosed();
  return left;
}

Integer TPgGisTriangle::ReadHexBody(std::string_view text, bool strict) {
  std::size_t pos = 0;
  // ReadHex has read the ring count into read_count_. When it is not 0, the point count follows
  // and replaces it: "01000000" then "04000000" leaves 4 for the loop over the points. With no
  // ring, read_count_ stays 0 and no points are read.
  if (read_count_ != 0) {
    TPgGisBaseLine::ReadCount(Mid(text, 0, 8), Mid(text, 8));
    pos = 8;
  }
  const Integer left = TPgGisBaseLine::ReadHexBody(Mid(text, pos), strict);
  // An empty triangle has no end points to compare.
  if (GetCount() > 0) CheckClosed();
  return left;
}

Integer TPgGisMultiPoint::ReadHexBody(std::string_view text, bool strict) {
  // Each point has a 10-digit header before its coordinates: 42 digits for XY, 58 with one more
  // coordinate, 74 for XYZM. There is no room for an SRID, so a point that flags its own runs out
  // of digits and is refused.
  const std::size_t block = 10 + static_cast<std::size_t>(PointBlockLength());
  std::size_t pos = 0;
  for (Integer i = 0; i < read_count_; ++i) {
    TOwned<TPgGisBasePoint> point = NewPointOfDimension();
    // pos never passes the end, since each step forward follows this test, so the subtraction
    // cannot wrap around.
    if (text.size() - pos < block) RaiseGis(SGisInvalidLength, text);
    point->ReadHex(text.substr(pos, block), false, false);
    point->SetIsEmpty(false);
    AddMember(*point);
    pos += block;
  }
  if (strict && pos < text.size()) RaiseGis(SGisInvalidLength, text);
  return static_cast<Integer>(text.size() - pos);
}

Integer TPgGisPolygon::ReadHexBody(std::string_view text, bool strict) {
  std::size_t pos = 0;
  for (Integer i = 0; i < read_count_; ++i) {
    const std::string_view rest = Mid(text, pos);
    auto ring = MakeOwned<TPgGisLinearRing>();
    // A ring has no type flags to read, so it takes the polygon's dimension. This must come before
    // ReadCount, which uses it to work out how many points the text can hold.
    ring->SetDimension(dimension_);
    ring->ReadCount(Mid(rest, 0, 8), Mid(rest, 8));
    // Not strict, as more rings may follow; what is left is counted from the end of the whole
    // text, as in the collection's loop.
    const Integer left = ring->ReadHexBody(Mid(rest, 8), false);
    ring->SetIsEmpty(false);
    AddMember(*ring);
    pos = text.size() - static_cast<std::size_t>(left);
  }
  if (strict && pos < text.size()) RaiseGis(SGisInvalidLength, text);
  return static_cast<Integer>(text.size() - pos);
}

// The class is fixed, so the text is not looked at; a member of another type fails in the line
// string's own CheckTypeCode.
TOwned<TPgGisBaseGeom> TPgGisMultiLine::NewHexMember(std::string_view) const {
  return MakeOwned<TPgGisLineString>();
}

TOwned<TPgGisBaseGeom> TPgGisMultiPolygon::NewHexMember(std::string_view) const {
  return MakeOwned<TPgGisPolygon>();
}

TOwned<TPgGisBaseGeom> TPgGisTIN::NewHexMember(std::string_view) const { return MakeOwned<TPgGisTriangle>(); }

namespace {

// The second digit of a member form's type code, which tells its class.
char MemberTypeDigit(std::string_view text) {
  if (text.size() < 4) RaiseGis(SGisInvalidLength, text);
  // Positions 2 and 3 hold the type code, after the byte order: "0102..." gives '2'. The first
  // digit is not looked at here; the chosen member compares both when it reads itself.
  return text[3];
}

}  // namespace

namespace {

// A curve member by its type digit: a line string, a circular string, and where taken a compound
// curve.
TOwned<TPgGisBaseGeom> NewCurveMember(std::string_view text, bool compoundTaken) {
  switch (MemberTypeDigit(text)) {
    case '2': return MakeOwned<TPgGisLineString>();
    case '8': return MakeOwned<TPgGisCircularString>();
    case '9':
      // A compound curve may not be a member of another one, so there '9' falls through to the
      // error.
      if (compoundTaken) return MakeOwned<TPgGisCompoundCurve>();
      [[fallthrough]];
    default: RaiseGis(SGisInvalidValue, text);
  }
}

}  // namespace

TOwned<TPgGisBaseGeom> TPgGisCompoundCurve::NewHexMember(std::string_view text) const {
  return NewCurveMember(text, false);
}

TOwned<TPgGisBaseGeom> TPgGisMultiCurve::NewHexMember(std::string_view text) const {
  return NewCurveMember(text, true);
}

TOwned<TPgGisBaseGeom> TPgGisMultiSurface::NewHexMember(std::string_view text) const {
  switch (MemberTypeDigit(text)) {
    case '3': return MakeOwned<TPgGisPolygon>();
    case 'A': return MakeOwned<TPgGisCurvePolygon>();
    default: RaiseGis(SGisInvalidValue, text);
  }
}

TOwned<TPgGisBaseGeom> TPgGisCollection::NewHexMember(std::string_view text) const {
  // Type code and flags are taken together, since both the kind and the dimension decide which
  // object is made. A nested collection is a valid member, so reading can go several levels deep.
  const TPgGisKindInfo info = TPgGisGeometry::KindFromHexType(Mid(text, 2, 8));
  return TPgGisGeometry::CreateGeometry(info.Kind, info.Dimension);
}

// Takes the 8 digits of the type word, with the code in the first two and the flag in the seventh.
// "010000A0" gives the point kind, the name "POINTZ" and the dimension XYZ with the SRID flag
// added.
TPgGisKindInfo TPgGisGeometry::KindFromHexType(std::string_view digits) {
  if (digits.size() < 8) RaiseGis(SGisInvalidLength, digits);
  auto info = [](Word kind, const char* name) { return TPgGisKindInfo{kind, name, kGisDimXY}; };
  TPgGisKindInfo result;
  const char flag = digits[6];
  if (digits[0] == '0') {
    switch (digits[1]) {
      case '1':
        // Z and ZM points stay plain points of their dimension: the binary form cannot tell
        // "POINT Z" from "POINT", and PostGIS writes the plain name for a value it sends.
        result = info(kGisKindPoint, "POINT");
        // Points with only a measure have a kind of their own; the "M" of the name is added below,
        // as for other kinds.
        if (flag == '4' || flag == '6') result.Kind = kGisKindPointM;
        break;
      case '2': result = info(kGisKindLineString, "LINESTRING"); break;
      case '3': result = info(kGisKindPolygon, "POLYGON"); break;
      case '4': result = info(kGisKindMultiPoint, "MULTIPOINT"); break;
      case '5': result = info(kGisKindMultiLine, "MULTILINESTRING"); break;
      case '6': result = info(kGisKindMultiPolygon, "MULTIPOLYGON"); break;
      case '7': result = info(kGisKindCollection, "GEOMETRYCOLLECTION"); break;
      case '8': result = info(kGisKindCircularString, "CIRCULARSTRING"); break;
      case '9': result = info(kGisKindCompoundCurve, "COMPOUNDCURVE"); break;
      case 'A': result = info(kGisKindCurvePolygon, "CURVEPOLYGON"); break;
      case 'B': result = info(kGisKindMultiCurve, "MULTICURVE"); break;
      case 'C': result = info(kGisKindMultiSurface, "MULTISURFACE"); break;
      case 'F': result = info(kGisKindPolyhedralSurface, "POLYHEDRALSURFACE"); break;
      default: RaiseGis(SGisInvalidValue, digits);
    }
  } else if (digits[0] == '1') {
    switch (digits[1]) {
      case '0': result = info(kGisKindTIN, "TIN"); break;
      case '1': result = info(kGisKindTriangle, "TRIANGLE"); break;
      default: RaiseGis(SGisInvalidValue, digits);
    }
  } else {
    RaiseGis(SGisInvalidValue, digits);
  }
  result.Dimension = DimensionOfFlag(flag, digits);
  // The mask drops the SRID flag, so the name gets its suffix with or without an SRID, while
  // result.Dimension keeps the flag for the caller.
  switch (result.Dimension & 3) {
    case kGisDimXYM: result.TypeName += "M"; break;
    case kGisDimXYZ: result.TypeName += "Z"; break;
    case kGisDimXYZM: result.TypeName += "ZM"; break;
    default: break;
  }
  return result;
}

}  // namespace halvoy
