// The value kinds held in objects of their own: intervals, geometric values, rows, large objects,
// ref cursors and PostGIS geometries. Each hook is the one place its kind is read or written.
#include <cmath>
#include <cstring>

#include "Common/base/Encoding.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "PostgreSql/values/PgInterval.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

namespace {

// The object in a field's value slot, of class T.
template <class T>
T& SlotAs(void* dest) {
  // The slot stores a pointer to the object, so its bytes are copied out without assuming anything
  // about how dest is aligned. The reference returned is borrowed: no reference is counted here.
  TSharedObject* obj;
  std::memcpy(&obj, dest, sizeof obj);
  // An empty slot and an object of another class both raise, which is what makes the static_cast
  // below valid.
  if (obj == nullptr || !Is<T>(obj)) throw EConvertError(SCannotConvertType);
  return *static_cast<T*>(obj);
}

// The view does not own the bytes, so it must not outlive the buffer it was made from.
std::string_view TextOf(const Byte* bytes, Integer size) {
  return {reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)};
}

// Big-endian fields of one binary value; a value cut short or too long raises.
class TValueBytes {
 public:
  // size_ and type_ stay as given and serve the error message; left_ is the count that shrinks as
  // fields are read.
  TValueBytes(const Byte* bytes, Integer size, Word dataType)
      : p_(bytes), size_(size), left_(size), type_(dataType) {}

  // The unsigned bits are reinterpreted as signed: FF FF FF FF is read as 4294967295 and returned
  // as -1.
  Integer Int32() { return static_cast<Integer>(Big(4)); }
  Int64 Int64Value() { return static_cast<Int64>(Big(8)); }
  Double DoubleValue() {
    // The eight bytes are put in host order as an integer first, then copied bit for bit; a cast
    // would convert the number instead. 3F F0 followed by six zero bytes gives 1.0.
    const UInt64 bits = Big(8);
    Double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  Byte ByteValue() { return static_cast<Byte>(Big(1)); }
  Integer Left() const noexcept { return left_; }
  [[noreturn]] void Bad() const { throw EConvertError(SPgBadBinaryValue, {size_, type_}); }
  // Called once the last field is read; leftover bytes mean the value does not have the layout
  // that was assumed.
  void End() const {
    if (left_ != 0) Bad();
  }

 private:
  UInt64 Big(Integer n) {
    // Checked before any byte is touched, so a short value raises without reading past the buffer.
    if (left_ < n) Bad();
    UInt64 v = 0;
    // The first byte ends up most significant whatever the host's byte order: 00 00 01 02 becomes
    // 258.
    for (Integer i = 0; i < n; ++i) v = (v << 8) | p_[i];
    p_ += n;
    left_ -= n;
    return v;
  }

  const Byte* p_;
  Integer size_;
  Integer left_;
  Word type_;
};

// ---- intervals ----

TPgObjectRef<TPgInterval> VarToPgInterval(const Variant& value) {
  // The flag tells the two sources apart: false for an object the variant already holds, true for
  // one created here from text.
  if (auto* held = PgHeldObject<TPgInterval>(value)) return {held, false};
  if (!VarIsStr(value)) throw EConvertError(SCannotConvertType);
  TPgObjectRef<TPgInterval> ref(Create<TPgInterval>(), true);
  ref->SetAsString(VarToStr(value));
  return ref;
}

// ---- geometric values ----

bool IsGeometricType(Word dataType) {
  // The range test relies on the numeric order of the type constants; dtPgLine is tested by
  // itself.
  return (dataType >= dtPgPoint && dataType <= dtPgCircle) || dataType == dtPgLine;
}

// The class a geometric data type is held in.
bool IsOfGeometricType(const TPgGeometric& obj, Word dataType) {
  // The readers and writers static_cast by data type on the strength of this match, so a new
  // geometric type needs a case here as well as in their switches.
  switch (dataType) {
    case dtPgPoint: return Is<TPgPoint>(&obj);
    case dtPgLSeg: return Is<TPgLSeg>(&obj);
    case dtPgBox: return Is<TPgBox>(&obj);
    case dtPgPath: return Is<TPgPath>(&obj);
    case dtPgPolygon: return Is<TPgPolygon>(&obj);
    case dtPgCircle: return Is<TPgCircle>(&obj);
    case dtPgLine: return Is<TPgLine>(&obj);
    default: return false;
  }
}

TPgObjectRef<TPgGeometric> VarToPgGeometric(const Variant& value, Word dataType) {
  if (auto* held = PgHeldObject<TPgGeometric>(value)) {
    // Another class would go out in a form the parameter's type does not read.
    if (!IsOfGeometricType(*held, dataType)) throw EConvertError(SCannotConvertType);
    return {held, false};
  }
  if (!VarIsStr(value)) throw EConvertError(SCannotConvertType);
  // The data type picks the class, so the same string is parsed by the rules of the type being
  // sent.
  TPgObjectRef<TPgGeometric> ref(CreatePgGeometric(dataType), true);
  ref->SetAsString(VarToStr(value));
  return ref;
}

// X comes before Y on the wire, and WritePoint keeps the same order.
void ReadPoint(TValueBytes& in, TPgPoint& point) {
  point.SetX(in.DoubleValue());
  point.SetY(in.DoubleValue());
}

// A point count from the wire: no larger than the rest of the value holds.
Integer PointCount(TValueBytes& in) {
  const Integer count = in.Int32();
  // A point takes 16 bytes, two doubles. With 40 bytes left a count of 2 passes and 3 raises.
  // Dividing what is left, rather than multiplying the count, cannot overflow, and the check comes
  // before the list is sized by the count.
  if (count < 0 || count > in.Left() / 16) in.Bad();
  return count;
}

void ReadPoints(TValueBytes& in, TPgPointsArray& list, Integer count) {
  // The list is sized first so that each Point(i) exists to be filled in place; earlier points are
  // overwritten.
  list.SetCount(count);
  for (Integer i = 0; i < count; ++i) ReadPoint(in, *list.Point(i));
}

void WritePoint(TPgSQLNet& net, const TPgPoint& point) {
  net.WriteDouble(point.X());
  net.WriteDouble(point.Y());
}

// No count is written here: callers whose format has one must write it first.
void WritePoints(TPgSQLNet& net, const TPgPointsArray& list) {
  for (Integer i = 0; i < list.Count(); ++i) WritePoint(net, *list.Point(i));
}

// ---- PostGIS geometries ----

TPgObjectRef<TPgGisGeometry> VarToPgGisGeometry(const Variant& value) {
  if (auto* held = PgHeldObject<TPgGisGeometry>(value)) return {held, false};
  if (!VarIsStr(value)) throw EConvertError(SCannotConvertType);
  TPgObjectRef<TPgGisGeometry> ref(Create<TPgGisGeometry>(), true);
  ref->SetAsString(VarToStr(value));
  return ref;
}

// ---- rows ----

// A row of the given type (any row when none is given), or a new one read from a text.
TPgObjectRef<TPgRow> VarToPgRow(const Variant& value, TObject* rowType) {
  if (auto* held = PgHeldObject<TPgRow>(value)) {
    // Types are compared by identity, so a row built on another type object is refused even if its
    // attributes look alike.
    if (rowType != nullptr && held->RowType() != rowType) throw EConvertError(SCannotConvertType);
    return {held, false};
  }
  if (!VarIsStr(value)) throw EConvertError(SCannotConvertType);
  // A text names neither attributes nor their types, so it can be parsed only against a given row
  // type.
  Assert(Is<TPgRowType>(rowType), "A row parameter needs its row type");
  TPgObjectRef<TPgRow> ref(Create<TPgRow>(static_cast<TPgRowType*>(rowType)), true);
  ref->SetAsString(VarToStr(value));
  return ref;
}

// ---- large objects and cursors ----

Cardinal VarToLargeObjectOid(const Variant& value) {
  if (auto* held = PgHeldObject<TPgSQLLargeObject>(value)) return held->OID();
  // A value that is not a large object must be a number from 0 to 4294967295, the full unsigned
  // range of an OID.
  return static_cast<Cardinal>(TPgBufferConverter::VarToInt64Checked(value, 0, UINT32_MAX, dtPgLargeObject));
}

String VarToCursorName(const Variant& value) {
  if (auto* held = PgHeldObject<TPgRefCursor>(value)) return held->CursorName();
  return VarToStr(value);
}

}  // namespace

void ReadPgIntervalValue(const Byte* bytes, Integer size, bool textForm, const TPgValueSettings& settings,
                         void* dest) {
  TPgInterval& interval = SlotAs<TPgInterval>(dest);
  if (textForm) {
    // Parsing goes to locals, so a text that raises leaves the interval as it was.
    Integer months, days;
    Double seconds;
    TPgInterval::Parse(TextOf(bytes, size), months, days, seconds);
    interval.SetMonths(months);
    interval.SetDays(days);
    interval.SetSeconds(seconds);
    return;
  }
  TValueBytes in(bytes, size, dtPgInterval);
  // With integer date-times the time part is a count of microseconds, so 1500000 reads as 1.5
  // seconds; otherwise it is a double already in seconds. Both take eight bytes, so only the
  // setting can tell them apart.
  const Double seconds =
      settings.IntegerDateTimes ? static_cast<Double>(in.Int64Value()) / 1e6 : in.DoubleValue();
  const Integer days = in.Int32();
  const Integer months = in.Int32();
  // The length is checked before any setter runs, so a malformed value does not leave the interval
  // half changed.
  in.End();
  interval.SetSeconds(seconds);
  interval.SetDays(days);
  interval.SetMonths(months);
}

void ReadPgGeometricValue(const Byte* bytes, Integer size, bool textForm, Word subDataType, void* dest) {
  TPgGeometric& obj = SlotAs<TPgGeometric>(dest);
  // The casts in the switch below depend on this check; it also turns away data types that are not
  // geometric.
  if (!IsOfGeometricType(obj, subDataType)) throw EConvertError(SCannotConvertType);
  if (textForm) {
    obj.SetAsString(String(TextOf(bytes, size)));
    return;
  }
  TValueBytes in(bytes, size, subDataType);
  switch (subDataType) {
    case dtPgPoint: ReadPoint(in, static_cast<TPgPoint&>(obj)); break;
    case dtPgLSeg:
    // Segments and boxes are always two points, so the wire carries no count for them.
    case dtPgBox: ReadPoints(in, static_cast<TPgPointsArray&>(obj), 2); break;
    case dtPgPath: {
      auto& path = static_cast<TPgPath&>(obj);
      // The closed flag is the first byte, ahead of the count, so it has to be read before the
      // points although it is set after them.
      const bool closed = in.ByteValue() != 0;
      ReadPoints(in, path, PointCount(in));
      path.SetIsClosed(closed);
      break;
    }
    case dtPgPolygon: {
      auto& polygon = static_cast<TPgPolygon&>(obj);
      ReadPoints(in, polygon, PointCount(in));
      break;
    }
    case dtPgCircle: {
      auto& circle = static_cast<TPgCircle&>(obj);
      ReadPoint(in, circle.Center());
      circle.SetRadius(in.DoubleValue());
      break;
    }
    case dtPgLine: {
      auto& line = static_cast<TPgLine&>(obj);
      line.SetA(in.DoubleValue());
      line.SetB(in.DoubleValue());
      line.SetC(in.DoubleValue());
      break;
    }
    default: break;
  }
  // Applies to each shape: whatever its case did not consume raises.
  in.End();
}

void ReadPgLargeObjectValue(const Byte* bytes, Integer size, bool textForm, void* dest) {
  TPgSQLLargeObject& object = SlotAs<TPgSQLLargeObject>(dest);
  Cardinal oid;
  if (textForm) {
    const String text(TextOf(bytes, size));
    Int64 value;
    // Parsing in 64 bits lets OIDs above 2147483647 through, such as 3000000000, while negative
    // and larger numbers raise.
    if (!TryStrToInt64(text, value) || value < 0 || value > UINT32_MAX)
      throw EConvertError(SPgBadTextValue, {text, dtPgLargeObject});
    oid = static_cast<Cardinal>(value);
  } else {
    TValueBytes in(bytes, size, dtPgLargeObject);
    // The signed read loses nothing: B2 D0 5E 00 comes back as -1294967296, and the cast restores
    // 3000000000.
    oid = static_cast<Cardinal>(in.Int32());
    in.End();
  }
  // A fetched identifier is not a change.
  object.SetOID(oid);
  object.SavePreviousOID();
}

void ReadPgRowValue(const Byte* bytes, Integer size, bool textForm, const TPgValueSettings& settings,
                    void* dest) {
  TPgRow& row = SlotAs<TPgRow>(dest);
  if (textForm) {
    // The text converter has decoded the text already.
    row.ReadText(String(TextOf(bytes, size)), settings);
  } else {
    // The bytes here are still as the server sent them, so the client encoding goes along for the
    // row to decode its text with.
    row.ReadBinary(TextOf(bytes, size), settings, settings.ClientEncoding);
  }
}

// The form flag is ignored because the name is taken from the bytes the same way in both forms.
void ReadPgCursorValue(const Byte* bytes, Integer size, bool, void* dest) {
  // The record set made the cursor with its connection; the value names the cursor.
  SlotAs<TPgRefCursor>(dest).SetCursorName(String(TextOf(bytes, size)));
}

void ReadPgGisValue(const Byte* bytes, Integer size, bool textForm, void* dest) {
  TPgGisGeometry& geometry = SlotAs<TPgGisGeometry>(dest);
  if (textForm) {
    geometry.SetAsString(String(TextOf(bytes, size)));
    return;
  }
  // The binary form is the EWKB itself; its hexadecimal text is what the geometry reads.
  static const char* digits = "0123456789ABCDEF";
  String hex;
  hex.reserve(static_cast<size_t>(size) * 2);
  for (Integer i = 0; i < size; ++i) {
    // High half first, then low: the byte 1F becomes "1F", so the text is exactly twice the size
    // reserved for.
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  geometry.SetAsString(hex);
}

void WritePgIntervalValue(const Variant& value, TPgSQLNet& net, const TPgValueSettings& settings) {
  const auto interval = VarToPgInterval(value);
  const Double seconds = interval->Seconds();
  if (settings.IntegerDateTimes) {
    // Rounded to the nearest microsecond, since the cast below would simply drop a fraction left
    // by the multiplication.
    const Double micros = std::round(seconds * 1e6);
    // Beyond the 64-bit count the server keeps, or not a number at all.
    if (!(std::fabs(micros) < 9.2e18)) throw EConvertError(SPgInvalidInterval);
    net.WriteInt64(static_cast<Int64>(micros));
  } else {
    net.WriteDouble(seconds);
  }
  // Time, days, months is the order ReadPgIntervalValue reads back.
  net.WriteInt32(interval->Days());
  net.WriteInt32(interval->Months());
}

void WritePgGeometricValue(const Variant& value, TPgSQLNet& net, Word subDataType) {
  if (!IsGeometricType(subDataType)) throw EConvertError(SPgNoBinaryForm, {subDataType});
  const auto obj = VarToPgGeometric(value, subDataType);
  switch (subDataType) {
    case dtPgPoint: WritePoint(net, static_cast<const TPgPoint&>(*obj)); return;
    case dtPgLSeg:
    case dtPgBox: {
      const auto& list = static_cast<const TPgPointsArray&>(*obj);
      // The format has no count, so a list of another length would shift everything sent after it.
      if (list.Count() != 2) throw EConvertError(SPgInvalidGeometric);
      WritePoints(net, list);
      return;
    }
    case dtPgPath: {
      const auto& path = static_cast<const TPgPath&>(*obj);
      net.WriteByte(path.IsClosed() ? 1 : 0);
      net.WriteInt32(path.Count());
      WritePoints(net, path);
      return;
    }
    case dtPgPolygon: {
      const auto& polygon = static_cast<const TPgPolygon&>(*obj);
      // Unlike a path, a polygon has no closed flag: the count comes first.
      net.WriteInt32(polygon.Count());
      WritePoints(net, polygon);
      return;
    }
    case dtPgCircle: {
      const auto& circle = static_cast<const TPgCircle&>(*obj);
      WritePoint(net, circle.Center());
      net.WriteDouble(circle.Radius());
      return;
    }
    // dtPgLine arrives here, having passed the type check at the top; its three coefficients go
    // out in the order A, B, C.
    default: {
      const auto& line = static_cast<const TPgLine&>(*obj);
      net.WriteDouble(line.A());
      net.WriteDouble(line.B());
      net.WriteDouble(line.C());
      return;
    }
  }
}

void WritePgLargeObjectValue(const Variant& value, TPgSQLNet& net) {
  net.WriteUInt32(VarToLargeObjectOid(value));
}

void WritePgRowValue(const Variant& value, TPgSQLNet& net, const TPgValueSettings& settings,
                     TObject* objectType) {
  // The temporary reference lives to the end of the statement, so a row created from text lasts
  // through the write.
  VarToPgRow(value, objectType)->WriteBinary(net, settings);
}

void WritePgGisValue(const Variant& value, TPgSQLNet& net) {
  const auto geometry = VarToPgGisGeometry(value);
  const String hex = geometry->GetAsHex();
  net.WriteBytes(TBytes(hex.begin(), hex.end()));
}

// A string is parsed and formatted again, so bad text raises here and good text leaves in the
// interval's own spelling.
String PgIntervalToText(const Variant& value) { return VarToPgInterval(value)->GetAsString(); }

String PgGeometricToText(const Variant& value, Word subDataType) {
  return VarToPgGeometric(value, subDataType)->GetAsString();
}

String PgLargeObjectToText(const Variant& value) {
  // Widened before formatting so that an OID above 2147483647 prints as a positive number.
  return IntToStr(static_cast<Int64>(VarToLargeObjectOid(value)));
}

String PgRowToText(const Variant& value, const TPgTextOptions& options) {
  // A composite text goes as it is: the server reads it by the type the statement gives it.
  auto* row = PgHeldObject<TPgRow>(value);
  // A held row or a string is accepted; anything else, null included, raises.
  if (row == nullptr && !VarIsStr(value)) throw EConvertError(SCannotConvertType);
  Encoding* encoding = options.ClientEncoding != nullptr ? options.ClientEncoding : Encoding::Default();
  const TBytes text = encoding->GetExactBytesOfString(row != nullptr ? row->GetAsString() : VarToStr(value));
  // The result carries encoded bytes, one per character, and must not be encoded a second time.
  return String(text.begin(), text.end());
}

String PgCursorToText(const Variant& value, bool utf16Source) {
  const String name = VarToCursorName(value);
  if (!utf16Source) return name;
  // For a UTF-16 source the name is turned into UTF-8 bytes held in a String; otherwise it was
  // returned untouched above.
  const TBytes utf8 = Encoding::UTF8()->GetBytesOfString(name);
  return String(utf8.begin(), utf8.end());
}

String PgGisToText(const Variant& value) { return VarToPgGisGeometry(value)->GetAsString(); }

}  // namespace halvoy
