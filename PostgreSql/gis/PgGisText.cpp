// The text form of the geometry objects: EWKT with an SRID prefix, dimension suffixes, curves,
// surfaces and EMPTY.
#include <cmath>

#include "PostgreSql/gis/PgGisConsts.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// Folds ASCII letters alone, whatever the locale. The index is not checked, so a caller makes sure
// that text is longer than i.
char UpperAt(const String& text, std::size_t i) {
  const char c = text[i];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Pieces between any of the separators, empty pieces dropped.
std::vector<String> SplitAt(const String& text, std::string_view separators) {
  std::vector<String> out;
  // A run of separators makes pieces of length zero, which the end > start test drops: "1  2"
  // split at blanks gives "1" and "2". When no separator is left, end becomes the text size and
  // start one more, which ends the loop.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == String::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// ---- Numbers -----------------------------------------------------------------------------------

String TPgGisCoordinate::GetAsString() const {
  const Double v = GetValue();
  // Infinities have no decimal digits, so they are written as words before the conversion.
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  TFloatRec rec;
  FloatToDecimal(rec, v, 15, 100000);
  const String digits = rec.Digits;
  // A record without digits is written as a bare 0 before the sign is looked at, so no "-0" comes
  // out of this branch.
  if (digits.empty()) return "0";
  const int n = static_cast<int>(digits.size());
  const int e = rec.Exponent;  // value = 0.digits x 10^e
  String out = rec.Negative ? "-" : "";
  // Plain notation covers exponents -3 to 15. 0.00012 is 0.12 x 10^-3 and gives "0." + "000" +
  // "12"; 1500 has digits "15" and e = 4, so two zeros are appended; 12.5 has digits "125" and e =
  // 2, so the point goes after "12".
  if (e >= -3 && e <= 15) {
    if (e <= 0)
      out += "0." + String(static_cast<std::size_t>(-e), '0') + digits;
    else if (e >= n)
      out += digits + String(static_cast<std::size_t>(e - n), '0');
    else
      out += digits.substr(0, static_cast<std::size_t>(e)) + "." + digits.substr(static_cast<std::size_t>(e));
  } else {
    // Scientific form puts one digit before the point, while the record's value starts at
    // 0.digits, hence e - 1: 0.000012 has digits "12" and e = -4 and is written "1.2E-5".
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "E" + IntToStr(e - 1);
  }
  return out;
}

// A blank text sets the null flag and leaves the stored number as it was. The fixed literal
// settings keep the user's decimal separator out of the conversion, and a failed conversion throws
// before SetValue, so the old value survives.
void TPgGisCoordinate::SetAsString(const String& text) {
  const String t = Trim(text);
  if (t.empty()) {
    is_null_ = true;
    return;
  }
  Double v;
  if (!TryStrToFloat(t, v, LiteralFormatSettings())) throw EConvertError(SGisInvalidFloat, {t});
  SetValue(v);
}

String TPgGisSRID::GetAsString() const { return IntToStr(value_); }

void TPgGisSRID::SetAsString(const String& text) {
  const String t = Trim(text);
  // The limit of six characters applies to the trimmed text, so the largest id that can be read is
  // 999999. A blank text means no id.
  if (t.size() > 6) RaiseGis(SGisInvalidLength, text);
  value_ = t.empty() ? 0 : StrToInt(text);
}

// ---- Reading -----------------------------------------------------------------------------------

void TPgGisBaseGeom::SetAsString(const String& text) {
  // Members are read through this method again, one level deeper each time, so the depth is
  // checked before any work is done. This bounds the recursion that a deeply nested text can
  // cause.
  CheckNesting();
  // One text at a time is kept (trimmed, then without its prefix, then the body): each level of
  // members keeps its own while the members are read.
  String t = Trim(text);
  if (t.empty()) RaiseGis(SGisInvalidLength, text);
  // The byte order mark makes a binary form start with 0. A bare coordinate list starting with 0
  // would therefore be taken for hex as well, so a class that reads such lists has to bypass this
  // method, as the linear ring does.
  if (t[0] == '0') {
    ReadHex(text, true, false);
    MarkRead();
    return;
  }
  // A text starting with a bracket or with 1 to 9 is a bare body without keyword, as members of
  // multi-geometries are written. It goes straight to ParseBody and leaves the SRID and the type
  // name alone.
  if (t[0] != '(' && (t[0] < '1' || t[0] > '9')) {
    t = ReadSRIDPrefix(t);
    // Looked up before SplitText, which takes the brackets off and would make "X(EMPTY)" and "X
    // EMPTY" look the same.
    const bool bracketed = t.find('(') != String::npos;
    t = SplitText(t);
    // EMPTY in brackets is an empty member (MULTISURFACE(EMPTY)), not an empty geometry.
    if (t == "EMPTY" && !bracketed) return;
  }
  ParseBody(t);
  // Cleared after the body was read, so a body that raises does not reach this line.
  SetIsEmpty(false);
}

void TPgGisBaseCollection::SetAsString(const String& text) {
  // Parsing appends members, so those of an earlier read have to go first.
  SetCount(0);
  TPgGisBaseGeom::SetAsString(text);
}

// A ring's text is a list of points without keyword or SRID prefix. Going directly to ParseBody
// keeps a ring such as "0 0,4 0,4 4,0 0" from being read as a binary form because of its leading
// 0.
void TPgGisLinearRing::SetAsString(const String& text) {
  CheckNesting();
  SetCount(0);
  ParseBody(Trim(text));
  SetIsEmpty(false);
}

namespace {

// Strips blanks and control characters from both ends without copying. The cast to unsigned keeps
// bytes from 128 up, which may be negative as char, from counting as blanks.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The trimmed text after an SRID prefix, and the id's text (empty without a prefix); the views
// point into text, which a long geometry would otherwise be copied for.
std::string_view SplitSRIDPrefix(const String& text, std::string_view* id) {
  const std::string_view t = TrimView(text);
  // The word SRID is matched in any case, and blanks may stand before the equals sign. Once the
  // word is there, a missing "=" or ";" is an error, not a text without prefix.
  if (t.size() < 4 || !SameText(String(t.substr(0, 4)), "SRID")) return t;
  const std::string_view after = TrimView(t.substr(4));
  const std::size_t semi = after.find(';');
  if (after.empty() || after[0] != '=' || semi == std::string_view::npos) RaiseGis(SGisInvalidValue, text);
  // For "=4326;POINT(1 2)" the semicolon is at 5, so four characters from index 1 give "4326". An
  // empty id such as "SRID=;" still yields a view with a data pointer, which ReadSRIDPrefix relies
  // on.
  if (id != nullptr) *id = after.substr(1, semi - 1);
  return TrimView(after.substr(semi + 1));
}

}  // namespace

// Stores the id and returns the text after the prefix. The result is a fresh string because the
// caller assigns it to the very string that the views point into.
String TPgGisBaseGeom::ReadSRIDPrefix(const String& text) {
  std::string_view id;
  const std::string_view rest = SplitSRIDPrefix(text, &id);
  // A null data pointer, not an empty view, tells that there was no prefix. The id is then reset,
  // so an object that is read again does not keep the SRID of its former text.
  if (id.data() == nullptr)
    srid_.SetValue(0);
  else
    srid_.SetAsString(String(id));
  return String(rest);
}

// Drops the id but still raises for a malformed prefix. It needs no object, so the kind of a text
// can be told before a geometry exists.
String TPgGisBaseGeom::StripSRIDPrefix(const String& text) { return String(SplitSRIDPrefix(text, nullptr)); }

void TPgGisBaseGeom::CheckTypeName(const String& text) const {
  // Compares just the start of the text, ignoring case: "LINESTRINGZ(...)" passes for LINESTRING,
  // and what follows the name is left to ReadDimensionSuffix.
  const std::string_view rest = SplitSRIDPrefix(text, nullptr);
  if (rest.size() < type_name_.size() || !SameText(String(rest.substr(0, type_name_.size())), type_name_))
    RaiseGis(SGisCommandFormat, text);
}

// Sets the dimension and appends the suffix to the type name, so that SplitText finds the same
// keyword later. Another first character, such as "(" or the E of EMPTY, changes nothing. Calling
// it twice for one text would append the suffix twice.
void TPgGisBaseGeom::ReadDimensionSuffix(const String& text) {
  const String t = Trim(text);
  if (t.empty()) return;
  const char first = UpperAt(t, 0);
  if (first == 'M') {
    dimension_ = kGisDimXYM;
    type_name_ += "M";
  } else if (first == 'Z') {
    if (t.size() > 1 && UpperAt(t, 1) == 'M') {
      dimension_ = kGisDimXYZM;
      type_name_ += "ZM";
    } else {
      dimension_ = kGisDimXYZ;
      type_name_ += "Z";
    }
  }
}

String TPgGisBaseGeom::SplitText(const String& text) const {
  const std::size_t open = text.find('(');
  if (open != String::npos) {
    String keyword;
    // Blanks are left out of the keyword, so "LINESTRING Z (1 2 3)" gives "LINESTRINGZ", the form
    // the type name has after its suffix was added.
    for (std::size_t i = 0; i < open; ++i)
      if (static_cast<unsigned char>(text[i]) > ' ') keyword += text[i];
    const String rest = Trim(text.substr(open));
    if (!SameText(keyword, type_name_)) RaiseGis(SGisCommandFormat, text);
    // The count starts at 1 for the opening bracket at rest[0]. It has to end at 0 with a closing
    // bracket as the last character, so text after the geometry is refused; then the outer pair is
    // cut off: "(1 2)" becomes "1 2".
    Integer depth = 1;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '(') ++depth;
      if (rest[i] == ')') --depth;
    }
    if (depth != 0 || rest.back() != ')') RaiseGis(SGisBracketCount);
    return rest.substr(1, rest.size() - 2);
  }
  const std::size_t n = type_name_.size();
  // Without brackets the text must contain EMPTY, and a blank must stand right after the type
  // name, as in "LINESTRINGZ EMPTY". The length test comes before text[n] is read.
  if (UpperCase(text).find("EMPTY") == String::npos || text.size() <= n || text[n] != ' ')
    RaiseGis(SGisInvalidValue, text);
  // When more than the word EMPTY follows the name, the result is an empty body, which points and
  // collections then refuse in ParseBody.
  return SameText(Trim(text.substr(n)), "EMPTY") ? String("EMPTY") : String();
}

// A triangle is written with two pairs of brackets, like a polygon with one ring. The base class
// takes off the outer pair and this method the inner one: "TRIANGLE((0 0,1 0,0 1,0 0))" ends as "0
// 0,1 0,0 1,0 0".
String TPgGisTriangle::SplitText(const String& text) const {
  const String body = Trim(TPgGisBaseLine::SplitText(text));
  // TRIANGLE EMPTY has no inner brackets.
  if (body == "EMPTY") return body;
  if (body.empty()) RaiseGis(SGisInvalidValue, text);
  if (body.front() != '(' || body.back() != ')') RaiseGis(SGisBracketCount);
  return body.substr(1, body.size() - 2);
}

// The root class has neither coordinates nor members to fill, so a body is accepted and dropped.
void TPgGisBaseGeom::ParseBody(const String&) {}

void TPgGisBasePoint::ParseBody(const String& body) {
  const std::vector<String> pieces = SplitAt(Trim(body), " ,");
  // The larger point classes cut off their own last number before they get here, so exactly X and
  // Y must be left. A number too many in the text shows up as a third piece and raises.
  if (pieces.size() != 2) RaiseGis(SGisCommandFormat, type_name_);
  coords_[0].SetAsString(pieces[0]);
  coords_[1].SetAsString(pieces[1]);
}

// Takes the number after the last blank as the third coordinate and hands the rest to the base
// class: "1 2 3" stores 3 and passes "1 2" on. With a single number the base class gets an empty
// text and raises. The third coordinate is stored before the others are checked, so a failed read
// may leave it changed.
void TPgGisBasePoint3D::ParseBody(const String& body) {
  const String t = Trim(body);
  const std::size_t blank = t.rfind(' ');
  coords_[2].SetAsString(blank == String::npos ? t : t.substr(blank + 1));
  TPgGisBasePoint::ParseBody(blank == String::npos ? String() : t.substr(0, blank));
}

// Peels off one more number in the same way: "1 2 3 4" stores 4 as M, and "1 2 3" goes on to the
// three-dimensional class.
void TPgGisBasePoint4D::ParseBody(const String& body) {
  const String t = Trim(body);
  const std::size_t blank = t.rfind(' ');
  coords_[3].SetAsString(blank == String::npos ? t : t.substr(blank + 1));
  TPgGisBasePoint3D::ParseBody(blank == String::npos ? String() : t.substr(0, blank));
}

void TPgGisBasePoint::InitFromText(const String& text, const String& typeName, Integer nesting) {
  // The name has to be set before the text is read, since SplitText compares the keyword with it,
  // and the nesting before the depth check.
  type_name_ = typeName;
  nesting_ = nesting;
  SetAsString(text);
  SetIsEmpty(false);
}

void TPgGisBaseCollection::InitFromText(const String& text, Integer nesting) {
  nesting_ = nesting;
  // A binary form carries its type and dimension in its header, so the keyword steps apply to EWKT
  // alone.
  if (text.size() > 1 && text[0] != '0') {
    // This check also guarantees that the text after the prefix is at least as long as the type
    // name, without which the substr below could throw.
    CheckTypeName(text);
    // The suffix is told by the first two characters after the type name and any blanks.
    const std::string_view suffix = TrimView(SplitSRIDPrefix(text, nullptr).substr(type_name_.size()));
    // Must come before SetAsString, which expects the type name with its suffix. From "LINESTRING
    // ZM (1 2 3 4)" the two characters are "ZM"; from "LINESTRINGZ(1 2 3)" they are "Z(", which
    // counts as Z.
    ReadDimensionSuffix(String(suffix.substr(0, 2)));
  }
  SetAsString(text);
  // Reading clears the empty flag, so it is set again when no member came out.
  if (GetCount() == 0) empty_ = true;
}

// Serves members whose text has no keyword of its own: kind, name and dimension come from the
// enclosing collection. The dimension must be known before the read because it decides whether a
// third number is Z or M.
void TPgGisBaseCollection::InitTyped(const String& text, Word kind, const String& typeName, Word dimension,
                                     Integer nesting) {
  nesting_ = nesting;
  dimension_ = dimension;
  kind_ = kind;
  type_name_ = typeName;
  SetAsString(text);
  if (GetCount() == 0) empty_ = true;
}

void TPgGisLinearRing::InitFromText(const String& text, Integer nesting) {
  nesting_ = nesting;
  // A blank text gives a ring without points, whereas ParseBody would raise for it.
  if (!Trim(text).empty()) SetAsString(text);
}

void TPgGisLinearRing::InitTyped(const String& text, Word kind, const String& typeName, Word dimension,
                                 Integer nesting) {
  nesting_ = nesting;
  dimension_ = dimension;
  kind_ = kind;
  type_name_ = typeName;
  if (!Trim(text).empty()) SetAsString(text);
}

// Walks the body once and cuts it at depth 0. With bracketsLeftOn "(1 2),(3 4)" gives "(1 2)" and
// "(3 4)", without it "1 2" and "3 4". The result has at least one piece, as an empty body fails
// the comma check.
std::vector<String> TPgGisBaseCollection::SplitMembers(const String& body, bool bracketsLeftOn) {
  std::vector<String> out;
  String piece;
  Integer depth = 0;
  std::size_t commas = 0;
  for (const char c : body) {
    // Between members, blanks are skipped and commas counted, which lets the final check notice
    // doubled or missing commas.
    if (piece.empty() && (c == ',' || c == ' ')) {
      if (c == ',') ++commas;
      continue;
    }
    // A member without brackets (LINESTRING EMPTY) ends at the next comma outside brackets.
    if (c == ',' && depth == 0) {
      out.push_back(Trim(piece));
      piece.clear();
      ++commas;
      continue;
    }
    if (c == '(') {
      // The depth is tested before it grows here and after it shrinks at the closing bracket, so
      // both brackets of the outermost pair are kept or dropped together.
      if (depth > 0 || bracketsLeftOn) piece += c;
      ++depth;
    } else if (c == ')') {
      --depth;
      if (depth > 0 || bracketsLeftOn) piece += c;
      // Back at depth 0 the member is complete, and the comma that follows is counted with an
      // empty piece.
      if (depth == 0 && !piece.empty()) {
        out.push_back(Trim(piece));
        piece.clear();
      }
    } else {
      piece += c;
    }
  }
  // Takes a last member without brackets. A piece with an open bracket is not added, so the count
  // below fails for it.
  if (!Trim(piece).empty() && depth == 0) out.push_back(Trim(piece));
  // n members need n - 1 commas: "(1 2),,(3 4)" has two pieces and two commas, "(1 2)(3 4)" two
  // pieces and none, and both raise.
  if (out.size() != commas + 1) RaiseGis(SGisCommaCount);
  return out;
}

void TPgGisBaseCollection::ParseBody(const String& body) {
  const std::vector<String> pieces = SplitMembers(body, BracketsLeftOn());
  if (pieces.empty()) RaiseGis(SGisInvalidValue, body);
  // Members are read in order because the one at index 0 may set the dimension that the later ones
  // are read with.
  for (std::size_t i = 0; i < pieces.size(); ++i) ParseMember(pieces[i], static_cast<Integer>(i));
}

// Without a member class of its own the base collection cannot tell what to build, so derived
// classes have to override this.
void TPgGisBaseCollection::ParseMember(const String&, Integer) { RaiseGis(SGisInvalidType); }

void TPgGisBaseCollection::AppendParsed(const TPgGisBaseGeom& member, Integer index) {
  // Lets a text without suffix tell its dimension by its numbers: in "LINESTRING(1 2 3,4 5 6)" the
  // first point is XYZ and turns the line from XY to XYZ. A dimension set by a suffix or by the
  // enclosing collection stays, and later members do not change it.
  if (index == 0 && dimension_ == kGisDimXY && member.Dimension() != dimension_)
    dimension_ = member.Dimension();
  AddMember(member);
}

void TPgGisBaseLine::ParseBody(const String& body) {
  String t = Trim(body);
  // A member list may arrive with its brackets on. The last character is dropped unseen along with
  // the first, so the caller has to pass the pair whole.
  if (!t.empty() && t[0] == '(') t = t.substr(1, t.size() - 2);
  // Blanks separate numbers inside a point and are no separators here, while tabs and line breaks
  // end a point just as a comma does.
  const std::vector<String> pieces = SplitAt(t, ",\t\n\r");
  if (pieces.empty()) RaiseGis(SGisInvalidValue, body);
  try {
    for (std::size_t i = 0; i < pieces.size(); ++i) ParseMember(pieces[i], static_cast<Integer>(i));
  } catch (...) {
    // Points read before the failure stay in the line, so the flag is brought in step with them
    // before the exception goes on.
    if (GetCount() > 0) empty_ = false;
    throw;
  }
  if (GetCount() > 0) empty_ = false;
  // Class rules such as a closed ring concern the whole list and can be judged only after the last
  // point. When they raise, the points remain.
  CheckRead();
}

void TPgGisBaseLine::ParseMember(const String& text, Integer index) {
  const std::vector<String> pieces = SplitAt(text, " ,");
  // Every piece is read as a number before the count is judged.
  TPgGisCoordinate c[4];
  TPgGisCoordinate extra;
  // Numbers past the fourth all go into extra, so a text that is no number raises EConvertError
  // even there, ahead of the error for the wrong count.
  for (std::size_t i = 0; i < pieces.size(); ++i) (i < 4 ? c[i] : extra).SetAsString(pieces[i]);
  if (pieces.size() < 2 || pieces.size() > 4) RaiseGis(SGisCommandFormat, type_name_);
  TOwned<TPgGisBasePoint> point;
  switch (pieces.size()) {
    case 2:
      point = MakeOwned<TPgGisPoint2D>();
      point->InitCoordinates("POINT", {&c[0], &c[1]});
      break;
    case 3:
      // Three numbers alone do not tell Z from M. They are read as M when the line is already XYM,
      // through its suffix or its parent, and as Z otherwise.
      if (dimension_ == kGisDimXYM) {
        point = MakeOwned<TPgGisPoint3DM>();
        point->InitCoordinates("POINTM", {&c[0], &c[1], &c[2]});
      } else {
        point = MakeOwned<TPgGisPoint3DZ>();
        point->InitCoordinates("POINTZ", {&c[0], &c[1], &c[2]});
      }
      break;
    default:
      point = MakeOwned<TPgGisPoint4DZM>();
      point->InitCoordinates("POINTZM", {&c[0], &c[1], &c[2], &c[3]});
      break;
  }
  AppendParsed(*point, index);
}

void TPgGisMultiPoint::ParseBody(const String& body) {
  // The standard form without brackets around each point reads as a list of points.
  if (body.find('(') == String::npos) {
    TPgGisBaseLine::ParseBody(body);
    return;
  }
  // Handles the bracketed form: "(1 2),EMPTY,(3 4)" gives "1 2", "EMPTY" and "3 4", all without
  // brackets. A body of EMPTY alone has no bracket and takes the branch above, which calls this
  // class's ParseMember as well.
  const std::vector<String> pieces = SplitMembers(body, false);
  if (pieces.empty()) RaiseGis(SGisInvalidValue, body);
  for (std::size_t i = 0; i < pieces.size(); ++i) ParseMember(pieces[i], static_cast<Integer>(i));
}

void TPgGisMultiPoint::ParseMember(const String& text, Integer index) {
  if (IsEmptyMemberText(text)) {
    // The new point has null coordinates, which is what makes it empty, and matches the dimension
    // known so far.
    AppendParsed(*NewPointOfDimension(), index);
    return;
  }
  TPgGisBaseLine::ParseMember(text, index);
}

bool TPgGisBaseCollection::IsEmptyMemberText(const String& text) { return SameText(Trim(text), "EMPTY"); }

void TPgGisPolygon::ParseMember(const String& text, Integer index) {
  // SplitMembers has taken the ring's brackets off, so the text is a plain point list. The ring
  // gets no type name, as it has no keyword inside a polygon.
  auto ring = CreateTyped<TPgGisLinearRing>(text, kGisKindLinearRing, "", dimension_, nesting_ + 1);
  AppendParsed(*ring, index);
}

void TPgGisMultiLine::ParseMember(const String& text, Integer index) {
  // Has to come first: the line's own reader would look for the keyword LINESTRING before EMPTY
  // and raise.
  if (ParseEmptyMember<TPgGisLineString>(text, index)) return;
  auto line = CreateTyped<TPgGisLineString>(text, kGisKindLineString, "LINESTRING", dimension_, nesting_ + 1);
  AppendParsed(*line, index);
}

void TPgGisMultiPolygon::ParseMember(const String& text, Integer index) {
  // The outer brackets of each polygon are already off: "((0 0,4 0,4 4,0 0))" arrives as "(0 0,4
  // 0,4 4,0 0)", a list of rings for the polygon to split.
  if (ParseEmptyMember<TPgGisPolygon>(text, index)) return;
  auto polygon = CreateTyped<TPgGisPolygon>(text, kGisKindPolygon, "POLYGON", dimension_, nesting_ + 1);
  AppendParsed(*polygon, index);
}

void TPgGisTIN::ParseMember(const String& text, Integer index) {
  // The piece still has both pairs of brackets. One is cut here and the other by the line's
  // ParseBody, so the triangle's SplitText is not involved. A piece too short for a pair becomes
  // an empty text, which raises when it is read.
  const String inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : String();
  auto triangle = CreateTyped<TPgGisTriangle>(inner, kGisKindTriangle, "TRIANGLE", dimension_, nesting_ + 1);
  AppendParsed(*triangle, index);
}

// A curve member written as a bare point list in brackets.
TOwned<TPgGisBaseGeom> TPgGisBaseCollection::BracketedLine(const String& text) const {
  // The text starts with a bracket, so the type name is not compared with it; it serves when the
  // line is written by itself later.
  return CreateTyped<TPgGisLineString>(text, kGisKindLineString,
                                       dimension_ == kGisDimXYM ? "LINESTRINGM" : "LINESTRING", dimension_,
                                       nesting_ + 1);
}

void TPgGisCompoundCurve::ParseMember(const String& text, Integer index) {
  if (text.empty()) RaiseGis(SGisInvalidLength, text);
  TOwned<TPgGisBaseGeom> member;
  // A bracketed list takes this curve's dimension, while a member with a keyword finds its own
  // from its suffix or its numbers.
  switch (UpperAt(text, 0)) {
    case '(': member = BracketedLine(text); break;
    case 'C': member = CreateFromText<TPgGisCircularString>(text, nesting_ + 1); break;
    case 'L':
      // LINEARRING and LINESTRING first differ at index 4, so the text must reach that far before
      // the letter is looked at.
      if (text.size() <= 4) RaiseGis(SGisInvalidLength, text);
      if (UpperAt(text, 4) == 'A')
        member = CreateFromText<TPgGisLinearRing>(text, nesting_ + 1);
      else if (UpperAt(text, 4) == 'S')
        member = CreateFromText<TPgGisLineString>(text, nesting_ + 1);
      else
        RaiseGis(SGisInvalidValue, text);
      break;
    default: RaiseGis(SGisInvalidValue, text);
  }
  AppendParsed(*member, index);
}

void TPgGisMultiCurve::ParseMember(const String& text, Integer index) {
  if (text.empty()) RaiseGis(SGisInvalidLength, text);
  // A bare EMPTY names no class, so it is stored as an empty line string, the same kind that
  // GetMemberText writes back as EMPTY.
  if (ParseEmptyMember<TPgGisLineString>(text, index)) return;
  TOwned<TPgGisBaseGeom> member;
  switch (UpperAt(text, 0)) {
    case '(': member = BracketedLine(text); break;
    case 'C':
      if (text.size() == 1) RaiseGis(SGisInvalidLength, text);
      // CIRCULARSTRING and COMPOUNDCURVE part at the second letter. The full keyword is compared
      // later, in InitFromText.
      if (UpperAt(text, 1) == 'I')
        member = CreateFromText<TPgGisCircularString>(text, nesting_ + 1);
      else if (UpperAt(text, 1) == 'O')
        member = CreateFromText<TPgGisCompoundCurve>(text, nesting_ + 1);
      else
        RaiseGis(SGisInvalidValue, text);
      break;
    case 'L': member = CreateFromText<TPgGisLineString>(text, nesting_ + 1); break;
    default: RaiseGis(SGisInvalidValue, text);
  }
  AppendParsed(*member, index);
}

void TPgGisMultiSurface::ParseMember(const String& text, Integer index) {
  if (text.empty()) RaiseGis(SGisInvalidLength, text);
  if (ParseEmptyMember<TPgGisPolygon>(text, index)) return;
  TOwned<TPgGisBaseGeom> member;
  // One letter is enough to choose the class, because InitFromText compares the whole type name: a
  // CIRCULARSTRING is tried as a curve polygon and raises there.
  switch (UpperAt(text, 0)) {
    case '(':
      member = CreateTyped<TPgGisPolygon>(
          text, kGisKindPolygon, dimension_ == kGisDimXYM ? "POLYGONM" : "POLYGON", dimension_, nesting_ + 1);
      break;
    case 'C': member = CreateFromText<TPgGisCurvePolygon>(text, nesting_ + 1); break;
    case 'P': member = CreateFromText<TPgGisPolygon>(text, nesting_ + 1); break;
    default: RaiseGis(SGisInvalidValue, text);
  }
  AppendParsed(*member, index);
}

void TPgGisCollection::ParseMember(const String& text, Integer index) {
  // Members carry their full keyword, and a member may be a collection again; the nesting passed
  // on is what limits that recursion. An SRID prefix on a member is refused, since no keyword
  // starts with S.
  const TPgGisKindInfo info = TPgGisGeometry::KindFromKeyword(text);
  TOwned<TPgGisBaseGeom> member =
      TPgGisGeometry::CreateGeometryFromText(info.Kind, text, info.Dimension, nesting_ + 1);
  AppendParsed(*member, index);
}

// ---- Writing -----------------------------------------------------------------------------------

String TPgGisBaseGeom::GetAsString() const {
  String out;
  if (srid_.Value() != 0) out = "SRID=" + srid_.GetAsString() + ";";
  if (GetIsEmpty()) return out + type_name_ + " EMPTY";
  return out + type_name_ + "(" + GetBody() + ")";
}

// Writes the second pair of brackets that SplitText takes off again; an empty triangle uses the
// common form without brackets.
String TPgGisTriangle::GetAsString() const {
  if (GetIsEmpty()) return TPgGisBaseLine::GetAsString();
  String out;
  if (srid_.Value() != 0) out = "SRID=" + srid_.GetAsString() + ";";
  return out + type_name_ + "((" + GetBody() + "))";
}

String TPgGisBaseGeom::GetBody() const { return String(); }

String TPgGisBasePoint::GetBody() const {
  String out;
  // CoordCount is virtual, so this one loop writes two, three or four numbers for all point
  // classes.
  for (Integer i = 0; i < CoordCount(); ++i) {
    if (i > 0) out += ' ';
    out += coords_[i].GetAsString();
  }
  return out;
}

String TPgGisBaseCollection::GetBody() const {
  String out;
  // The flag outranks the list: while it is set, no member is written, whatever the list holds.
  if (empty_) return out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // SetCount can leave places without an object, and a body with such a gap cannot be written.
    if (!items_[i]) RaiseGis(SGisNullValue);
    if (i > 0) out += ',';
    out += GetMemberText(*items_[i]);
  }
  return out;
}

String TPgGisBaseCollection::GetMemberText(const TPgGisBaseGeom& member) const {
  return member.GetAsString();
}

// Points inside a line are bare numbers, so the commas of GetBody are all that separates them.
String TPgGisBaseLine::GetMemberText(const TPgGisBaseGeom& member) const { return member.GetBody(); }

String TPgGisBaseCollection::BracketedMember(const TPgGisBaseGeom& member) {
  return member.GetIsEmpty() ? String("EMPTY") : "(" + member.GetBody() + ")";
}

String TPgGisMultiPoint::GetMemberText(const TPgGisBaseGeom& member) const { return BracketedMember(member); }

String TPgGisPolygon::GetMemberText(const TPgGisBaseGeom& member) const {
  return "(" + member.GetBody() + ")";
}

String TPgGisMultiLine::GetMemberText(const TPgGisBaseGeom& member) const { return BracketedMember(member); }

String TPgGisMultiPolygon::GetMemberText(const TPgGisBaseGeom& member) const {
  return BracketedMember(member);
}

// Both pairs of brackets are written here because the triangle's GetBody gives the bare point
// list; ParseMember expects exactly this form.
String TPgGisTIN::GetMemberText(const TPgGisBaseGeom& member) const { return "((" + member.GetBody() + "))"; }

// Line strings go without keyword, the form ParseMember sends to BracketedLine. A circular string
// needs its keyword, since in brackets alone it would come back as a line string.
String TPgGisCompoundCurve::GetMemberText(const TPgGisBaseGeom& member) const {
  switch (member.Kind()) {
    case kGisKindLineString: return "(" + member.GetBody() + ")";
    case kGisKindCircularString:
    case kGisKindLinearRing: return member.GetAsString();
    default: RaiseGis(SGisInvalidType);
  }
}

// An empty line string is written as EMPTY alone, while the other curves keep their keyword even
// when empty, so their class is not lost on reading.
String TPgGisMultiCurve::GetMemberText(const TPgGisBaseGeom& member) const {
  switch (member.Kind()) {
    case kGisKindLineString: return BracketedMember(member);
    case kGisKindCircularString:
    case kGisKindCompoundCurve: return member.GetAsString();
    default: RaiseGis(SGisInvalidType);
  }
}

String TPgGisMultiSurface::GetMemberText(const TPgGisBaseGeom& member) const {
  switch (member.Kind()) {
    case kGisKindPolygon: return BracketedMember(member);
    case kGisKindCurvePolygon: return member.GetAsString();
    default: RaiseGis(SGisInvalidType);
  }
}

String TPgGisCollection::GetMemberText(const TPgGisBaseGeom& member) const { return member.GetAsString(); }

// ---- The value object --------------------------------------------------------------------------

TOwned<TPgGisBaseGeom> TPgGisGeometry::CreateGeometryFromText(Word kind, const String& text, Word dimension,
                                                              Integer nesting) {
  using P = TPgGisBasePoint;
  // For the plain point kind the dimension picks the class while the name stays POINT, except for
  // XYM. "POINT(1 2 3)" thus becomes a three-dimensional point that is written back without a
  // suffix. The kinds with a suffix fix both class and name.
  switch (kind) {
    case kGisKindPoint:
      switch (dimension) {
        case kGisDimXY: return P::CreateFromText<TPgGisPoint2D>(text, "POINT", nesting);
        case kGisDimXYZ: return P::CreateFromText<TPgGisPoint3D>(text, "POINT", nesting);
        case kGisDimXYM: return P::CreateFromText<TPgGisPoint3DM>(text, "POINTM", nesting);
        case kGisDimXYZM: return P::CreateFromText<TPgGisPoint4D>(text, "POINT", nesting);
        default: return P::CreateFromText<TPgGisBasePoint>(text, "POINT", nesting);
      }
    case kGisKindPointZ: return P::CreateFromText<TPgGisPoint3DZ>(text, "POINTZ", nesting);
    case kGisKindPointM: return P::CreateFromText<TPgGisPoint3DM>(text, "POINTM", nesting);
    case kGisKindPointZM: return P::CreateFromText<TPgGisPoint4DZM>(text, "POINTZM", nesting);
    default: break;
  }
  TOwned<TPgGisBaseGeom> geom = CreateGeometry(kind, dimension);
  // Other kinds are created empty and then read their text themselves. An object that is not a
  // collection is returned as created, with its text unread.
  if (auto* c = dynamic_cast<TPgGisBaseCollection*>(geom.get())) c->InitFromText(text, nesting);
  return geom;
}

void TPgGisGeometry::SetAsString(const String& text) {
  // In a binary form the first two digits are the byte order and the next eight the type word:
  // "0101000000..." gives "01000000". For EWKT the prefix is removed just to find the keyword; the
  // geometry gets the full text and reads the SRID itself.
  const TPgGisKindInfo info = (text.size() > 1 && text[0] == '0')
                                  ? KindFromHexType(std::string_view(text).substr(2, 8))
                                  : KindFromKeyword(TPgGisBaseGeom::StripSRIDPrefix(text));
  // Also releases the old geometry before the new one is built, so the two are not held at the
  // same time.
  geometry_ = MakeOwned<TPgGisBaseGeom>();
  geometry_ = CreateGeometryFromText(info.Kind, text, info.Dimension);
}

// Tells the kind by the letters at which the keywords differ, without comparing the rest of the
// word. The text has to start with the keyword, as leading blanks are not skipped.
TPgGisKindInfo TPgGisGeometry::KindFromKeyword(const String& text) {
  if (text.empty()) RaiseGis(SGisInvalidLength, text);
  // Raises for a text that ends before the letter asked for, so the cases below need no length
  // checks.
  auto letter = [&](std::size_t i) {
    if (text.size() <= i) RaiseGis(SGisInvalidLength, text);
    return UpperAt(text, i);
  };
  // The dimension starts as XY. For kinds other than points, a suffix is read later by
  // InitFromText.
  auto info = [](Word kind, const char* name) { return TPgGisKindInfo{kind, name, kGisDimXY}; };
  switch (letter(0)) {
    case 'C':
      switch (letter(1)) {
        case 'I': return info(kGisKindCircularString, "CIRCULARSTRING");
        case 'O': return info(kGisKindCompoundCurve, "COMPOUNDCURVE");
        case 'U': return info(kGisKindCurvePolygon, "CURVEPOLYGON");
        default: break;
      }
      break;
    case 'G': return info(kGisKindCollection, "GEOMETRYCOLLECTION");
    case 'L':
      switch (letter(4)) {
        case 'A': return info(kGisKindLinearRing, "LINEARRING");
        case 'S': return info(kGisKindLineString, "LINESTRING");
        default: break;
      }
      break;
    case 'M':
      // The five MULTI keywords are all different at index 8: MULTILINE, MULTISURF, MULTIPOIN,
      // MULTICURV and MULTIPOLY.
      switch (letter(8)) {
        case 'E': return info(kGisKindMultiLine, "MULTILINESTRING");
        case 'F': return info(kGisKindMultiSurface, "MULTISURFACE");
        case 'N': return info(kGisKindMultiPoint, "MULTIPOINT");
        case 'V': return info(kGisKindMultiCurve, "MULTICURVE");
        case 'Y': return info(kGisKindMultiPolygon, "MULTIPOLYGON");
        default: break;
      }
      break;
    case 'P':
      switch (letter(4)) {
        case 'G': return info(kGisKindPolygon, "POLYGON");
        case 'H': return info(kGisKindPolyhedralSurface, "POLYHEDRALSURFACE");
        case 'T': {
          // Blanks between POINT and its suffix are allowed, so "POINT ZM (1 2 3 4)" and
          // "POINTZM(1 2 3 4)" give the same kind.
          const String rest = Trim(text.substr(5));
          const char first = rest.empty() ? '\0' : UpperAt(rest, 0);
          if (first == 'Z')
            return rest.size() > 1 && UpperAt(rest, 1) == 'M' ? info(kGisKindPointZM, "POINTZM")
                                                              : info(kGisKindPointZ, "POINTZ");
          if (first == 'M') return info(kGisKindPointM, "POINTM");
          TPgGisKindInfo point = info(kGisKindPoint, "POINT");
          // Without a suffix the numbers are counted, brackets and all: "(1 2 3)" splits into
          // "(1", "2" and "3)", three pieces, hence XYZ. EMPTY is one piece and stays XY.
          switch (SplitAt(rest, " ,").size()) {
            case 3: point.Dimension = kGisDimXYZ; break;
            case 4: point.Dimension = kGisDimXYZM; break;
            default: break;
          }
          return point;
        }
        default: break;
      }
      break;
    case 'T':
      switch (letter(1)) {
        case 'I': return info(kGisKindTIN, "TIN");
        case 'R': return info(kGisKindTriangle, "TRIANGLE");
        default: break;
      }
      break;
    default: break;
  }
  // Every letter that fits no keyword breaks out of its switch and ends here; RaiseGis does not
  // return, so no result is needed.
  RaiseGis(SGisInvalidValue, text);
}

}  // namespace halvoy
