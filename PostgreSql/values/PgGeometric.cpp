/*
 * Turns geometric values into the server's text and back, copies one value into another and
 * creates the value object for a data type number. Numbers go out through NumberText and come in
 * through NumberOf, so NaN and the infinities are handled alike in all the classes. Each
 * SetAsString reads the text into locals first, then clears the null flag through the base class
 * and stores the result, so an exception while reading leaves the object unchanged. Lists and
 * circles hold references to their points and give them up with Release.
 */
#include "PostgreSql/values/PgGeometric.h"

#include <cmath>
#include <optional>
#include <vector>

#include "PostgreSql/PgConsts.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgGeometric, TSharedObject)
HALVOY_CLASS_IMPL(TPgPoint, TPgGeometric)
HALVOY_CLASS_IMPL(TPgPointsArray, TPgGeometric)
HALVOY_CLASS_IMPL(TPgLSeg, TPgPointsArray)
HALVOY_CLASS_IMPL(TPgBox, TPgPointsArray)
HALVOY_CLASS_IMPL(TPgPath, TPgPointsArray)
HALVOY_CLASS_IMPL(TPgPolygon, TPgPointsArray)
HALVOY_CLASS_IMPL(TPgCircle, TPgGeometric)
HALVOY_CLASS_IMPL(TPgLine, TPgGeometric)

namespace {

bool SameIgnoringCase(const String& a, const char* b) { return SameText(a, String(b)); }

// 15 significant digits, "." whatever the locale; the server's own words for the specials.
String NumberText(Double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  return FloatToStr(v, PgWireFormatSettings());
}

// Reverses NumberText. The words for the special values are matched before StrToFloat sees the
// text, in any letter case; a plus sign before Infinity is accepted here though NumberText writes
// none.
Double NumberOf(const String& text) {
  const String t = Trim(text);
  if (SameIgnoringCase(t, "NaN")) return std::nan("");
  if (SameIgnoringCase(t, "Infinity") || SameIgnoringCase(t, "+Infinity")) return INFINITY;
  if (SameIgnoringCase(t, "-Infinity")) return -INFINITY;
  return static_cast<Double>(StrToFloat(t, PgWireFormatSettings()));
}

}  // namespace

// ---- point ----

String TPgPoint::GetAsString() const { return "(" + NumberText(x_) + "," + NumberText(y_) + ")"; }

// The brackets are optional but must pair up: "(1,2)" and "1,2" give the same point, while "(1,2"
// throws.
void TPgPoint::SetAsString(const String& text) {
  String t = Trim(text);
  if (!t.empty() && t.front() == '(') {
    if (t.size() < 2 || t.back() != ')') throw EConvertError(SPgInvalidPoint);
    t = t.substr(1, t.size() - 2);
  }
  const size_t comma = t.find(',');
  if (comma == String::npos) throw EConvertError(SPgInvalidPoint);
  // The text is split at its first comma, so whatever follows, further commas included, has to
  // convert as the y part.
  const Double x = NumberOf(t.substr(0, comma));
  const Double y = NumberOf(t.substr(comma + 1));
  TPgGeometric::SetAsString(text);
  x_ = x;
  y_ = y;
}

// A source of another class is ignored completely; even the null flag stays as it was.
void TPgPoint::Assign(const TPgGeometric& source) {
  if (!Is<TPgPoint>(&source)) return;
  TPgGeometric::Assign(source);
  const auto& point = static_cast<const TPgPoint&>(source);
  x_ = point.x_;
  y_ = point.y_;
}

// ---- point lists ----

void TPgPointsArray::SetCount(Integer count) {
  const auto n = static_cast<size_t>(count < 0 ? 0 : count);
  // The list holds one reference to each point, so a point is released before its pointer leaves
  // the vector. The destructor empties the list through this loop.
  while (points_.size() > n) {
    points_.back()->Release();
    points_.pop_back();
  }
  // With the room reserved, push_back does not reallocate and so cannot throw while a new point is
  // still held by nobody.
  points_.reserve(n);
  while (points_.size() < n) points_.push_back(Create<TPgPoint>());
}

// The list's own null flag plays no part. After reading "()" the list has no points and is null,
// although SetAsString cleared that flag.
bool TPgPointsArray::IsNull() const {
  for (const TPgPoint* p : points_)
    if (!p->IsNull()) return false;
  return true;
}

String TPgPointsArray::GetAsString() const {
  const bool closed = IsClosed();
  String out = closed ? "(" : "[";
  for (size_t i = 0; i < points_.size(); ++i) {
    if (i > 0) out += ",";
    out += points_[i]->GetAsString();
  }
  out += closed ? ")" : "]";
  return out;
}

void TPgPointsArray::SetAsString(const String& text) {
  String t = Trim(text);
  const bool open = !t.empty() && t.front() == '[';
  if (open) {
    if (t.size() < 2 || t.back() != ']') throw EConvertError(SPgInvalidGeometric);
    t = t.substr(1, t.size() - 2);
  }
  Integer commas = 0;
  for (char c : t)
    if (c == ',') ++commas;
  // A point has two numbers and a comma stands between neighbours. "((1,2),(3,4))" has 3 commas,
  // giving (3 + 1) / 2 = 2 points; "()" has none, and 1 / 2 rounds down to 0.
  const Integer count = (commas + 1) / 2;
  // The coordinates in reading order (x, y, x, ...); the value changes only once all were read.
  std::vector<Double> coordinates;
  size_t start = 0;
  // A token ends at "," or ")" and, for the last number of a text such as "1,2,3,4", at the end.
  const auto take = [&](size_t end) {
    const String token = Trim(t.substr(start, end - start));
    // In "((1,2),(3,4))" start rests on the outer ")" once the 4 is read, and the limit keeps the
    // last call from converting that bracket. An empty token, as between ")" and ",", leaves start
    // alone; the next "(" moves it.
    if (static_cast<Integer>(coordinates.size()) >= 2 * count || token.empty()) return;
    coordinates.push_back(NumberOf(token));
    start = end + 1;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(') {
      start = i + 1;
    } else if (t[i] == ',' || t[i] == ')') {
      take(i);
    }
  }
  if (start < t.size()) take(t.size());
  TPgGeometric::SetAsString(text);
  // TPgPath stores this; the base version does nothing and its IsClosed stays true.
  SetIsClosed(!open);
  // The points must exist before the loop indexes them. Coordinate 3, for example, is the y of
  // point 1.
  SetCount(count);
  for (size_t i = 0; i < coordinates.size(); ++i) {
    TPgPoint* point = points_[i / 2];
    if (i % 2 == 0) {
      point->SetX(coordinates[i]);
    } else {
      point->SetY(coordinates[i]);
    }
  }
}

void TPgPointsArray::Assign(const TPgGeometric& source) {
  // Any list class will do as the source, so a polygon's points can go into a path; the count
  // follows the source.
  if (!Is<TPgPointsArray>(&source)) return;
  TPgGeometric::Assign(source);
  const auto& list = static_cast<const TPgPointsArray&>(source);
  if (&list == this) return;
  SetCount(list.Count());
  for (size_t i = 0; i < points_.size(); ++i) points_[i]->Assign(*list.points_[i]);
}

// ---- circle ----

TPgCircle::TPgCircle() : center_(Create<TPgPoint>()) {}

TPgCircle::~TPgCircle() { center_->Release(); }

String TPgCircle::GetAsString() const {
  return "<" + center_->GetAsString() + "," + NumberText(radius_) + ">";
}

// In "<(1,2),3>" the comma inside the brackets ends x = 1, the first closing bracket ends y = 2
// and the second ends the radius 3.
void TPgCircle::SetAsString(const String& text) {
  // Each part read, or not given; the value changes only once the whole text was read.
  std::optional<Double> x, y, radius;
  constexpr size_t kNone = String::npos;
  size_t start = kNone;
  bool firstClosing = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '<') {
      start = i + 1;
    } else if (c == ',') {
      if (start != kNone) x = NumberOf(text.substr(start, i - start));
      start = i + 1;
    } else if (c == ')' || c == '>') {
      if (start != kNone) {
        const Double v = NumberOf(text.substr(start, i - start));
        if (firstClosing) {
          y = v;
          firstClosing = false;
        } else {
          radius = v;
        }
      }
      // Without this reset the comma after ")" would convert the empty text before it as a new x.
      start = kNone;
    }
  }
  TPgGeometric::SetAsString(text);
  // The setters also clear the center's own null flag, which IsNull checks. A part missing from
  // the text keeps its former value.
  if (x) center_->SetX(*x);
  if (y) center_->SetY(*y);
  if (radius) radius_ = *radius;
}

void TPgCircle::Assign(const TPgGeometric& source) {
  if (!Is<TPgCircle>(&source)) return;
  TPgGeometric::Assign(source);
  const auto& circle = static_cast<const TPgCircle&>(source);
  // The coordinates are copied into this circle's own point, so two circles do not come to share a
  // center.
  center_->Assign(*circle.center_);
  radius_ = circle.radius_;
}

// ---- line ----

String TPgLine::GetAsString() const {
  return "{" + NumberText(a_) + "," + NumberText(b_) + "," + NumberText(c_) + "}";
}

void TPgLine::SetAsString(const String& text) {
  std::optional<Double> fields[3];
  constexpr size_t kNone = String::npos;
  size_t start = kNone;
  Integer field = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      start = i + 1;
    } else if (c == ',' || c == '}') {
      if (start != kNone) {
        const Double v = NumberOf(text.substr(start, i - start));
        // A fourth number must still convert, but its value is dropped.
        if (field >= 1 && field <= 3) fields[field - 1] = v;
      }
      start = i + 1;
      ++field;
    }
  }
  TPgGeometric::SetAsString(text);
  if (fields[0]) a_ = *fields[0];
  if (fields[1]) b_ = *fields[1];
  if (fields[2]) c_ = *fields[2];
}

void TPgLine::Assign(const TPgGeometric& source) {
  if (!Is<TPgLine>(&source)) return;
  TPgGeometric::Assign(source);
  const auto& line = static_cast<const TPgLine&>(source);
  a_ = line.a_;
  b_ = line.b_;
  c_ = line.c_;
}

// The new objects are null in different ways: a segment or box starts with two null points, a path
// or polygon with none, and a circle with a null center.
TPgGeometric* CreatePgGeometric(Word dataType) {
  switch (dataType) {
    case dtPgPoint: return Create<TPgPoint>();
    case dtPgLSeg: return Create<TPgLSeg>();
    case dtPgBox: return Create<TPgBox>();
    case dtPgPath: return Create<TPgPath>();
    case dtPgPolygon: return Create<TPgPolygon>();
    case dtPgCircle: return Create<TPgCircle>();
    case dtPgLine: return Create<TPgLine>();
    default: return nullptr;
  }
}

}  // namespace halvoy
