// The record set's value handling beyond the store's: value objects copied, compared and mapped,
// and fractional seconds kept to the column's precision.
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "Common/server/DalFieldDesc.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgObjectFactory.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "PostgreSql/values/PgInterval.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

namespace {

// The zoned time's code is not listed: MapDataType in the type cache turns it into dtPgTime or
// dtTime unless a mapping rule sets the type.
bool IsPgDateTimeCode(Word dataType) noexcept {
  return dataType == dtPgDate || dataType == dtPgTime || dataType == dtPgTimeStamp ||
         dataType == dtPgTimeStampTZ;
}

// dtPgLine is tested by itself because its code does not lie in the run from point to circle.
bool IsGeometricCode(Word dataType) noexcept {
  return (dataType >= dtPgPoint && dataType <= dtPgCircle) || dataType == dtPgLine;
}

// A value object's text, for the kinds compared by text.
String ObjectText(TSharedObject* object) {
  if (auto* geometric = dynamic_cast<TPgGeometric*>(object)) return geometric->GetAsString();
  if (auto* geometry = dynamic_cast<TPgGisGeometry*>(object)) return geometry->GetAsString();
  // A null pointer fails both casts as well, so an empty slot ends here and not in a dereference.
  AssertFailed("Unexpected value object");
}

// The searched value as text: stored text, wide text or a variant the caller built.
String ValueText(const void* value, Integer len, Word dataType) {
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText:
    case dtGuid: return String(static_cast<const char*>(value), static_cast<std::size_t>(len));
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText:
      return VarToStr(
          Variant(WideString(static_cast<const WideChar*>(value), static_cast<std::size_t>(len))));
    // Only text can stand for a value of another kind. A number or a date in binary form fails
    // here, so callers must take those out first.
    default: AssertFailed("Unexpected value type " + IntToStr(Int64{dataType}));
  }
}

// The slot holds a reference to the object, not the object's own bytes, so its address must not be
// cast to an object directly.
TSharedObject* SlotObject(const void* slot) { return TData::ReadObjectRef(slot); }

// Comparisons may return any positive or negative number. The record set's callers get exactly -1,
// 0 or 1, so a string comparison that yields 7 becomes 1.
int Sign(int value) noexcept { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// The text of a date, time, interval, geometric or PostGIS object.
String ValueObjectText(TSharedObject* object) {
  if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(object)) return stamp->GetAsString();
  if (auto* interval = dynamic_cast<TPgInterval*>(object)) return interval->GetAsString();
  return ObjectText(object);
}

// The date, time or interval that the searched value stands for, in an object of the field's kind.
TOwned<TSharedObject> SearchedObject(const void* value, Integer len, Word valueType, Word fieldType) {
  // The object is built from the field's type, not the value's, so that CompareObjects later finds
  // two objects of one kind. The caller owns it and it is freed when the comparison is over.
  TOwned<TSharedObject> object(CreatePgFieldObject(fieldType, fieldType, nullptr, nullptr));
  if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(object.get())) {
    // These three types hold a Double of days, which may lie at any address in a buffer, hence the
    // unaligned load. Every other type is read as text and parsed.
    if (valueType == dtDateTime || valueType == dtDate || valueType == dtTime)
      stamp->SetAsDateTime(LoadUnaligned<Double>(value));
    else
      stamp->SetAsString(ValueText(value, len, valueType));
  } else {
    // The unchecked cast relies on the caller: CompareValues comes here only for date and time
    // codes or dtPgInterval, and the former were taken by the branch above.
    static_cast<TPgInterval*>(object.get())->SetAsString(ValueText(value, len, valueType));
  }
  return object;
}

// The kind of the first object decides, and the second must be of the same kind. A null or a mixed
// pair fails the assertion instead of giving an order.
int CompareObjects(TSharedObject* a, TSharedObject* b) {
  if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(a)) {
    const auto* other = dynamic_cast<TCustomPgTimeStamp*>(b);
    Assert(other != nullptr);
    return stamp->Compare(*other);
  }
  auto* interval = dynamic_cast<TPgInterval*>(a);
  const auto* other = dynamic_cast<TPgInterval*>(b);
  Assert(interval != nullptr && other != nullptr);
  return interval->Compare(*other);
}

}  // namespace

// Value objects are copied by content into the object the target record already has. Copying the
// slot's bytes instead would leave two records sharing one object, and a change to one would show
// in the other.
void TPgSQLRecordSet::CopyComplexField(Byte* source, Byte* dest, const TFieldDesc* field) {
  const Word dataType = field->DataType();
  if (!IsPgValueObjectType(dataType)) {
    TDalRecordSet::CopyComplexField(source, dest, field);
    return;
  }
  TSharedObject* from = SlotObject(source + field->DataOffset());
  TSharedObject* to = SlotObject(dest + field->DataOffset());
  // No object is created here: with either slot empty the target stays as it was. The same object
  // on both sides needs no copy.
  if (from == nullptr || to == nullptr || from == to) return;
  if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(to)) {
    // Only the target's kind is tested. The source is cast unchecked because both slots belong to
    // the same field, and this holds for each branch below.
    stamp->Assign(static_cast<const TCustomPgTimeStamp&>(*from));
  } else if (auto* interval = dynamic_cast<TPgInterval*>(to)) {
    interval->Assign(static_cast<const TPgInterval&>(*from));
  } else if (auto* geometric = dynamic_cast<TPgGeometric*>(to)) {
    geometric->Assign(static_cast<const TPgGeometric&>(*from));
  } else if (auto* geometry = dynamic_cast<TPgGisGeometry*>(to)) {
    geometry->Assign(static_cast<const TPgGisGeometry&>(*from));
  } else if (auto* row = dynamic_cast<TPgRow*>(to)) {
    row->AssignRow(static_cast<TPgRow&>(*from));
  }
}

// The exact class is compared, so a derived class answers false even if it overrides nothing.
bool TPgSQLRecordSet::KeepsReadHooks() const noexcept { return typeid(*this) == typeid(TPgSQLRecordSet); }

// The base writes the value first, then the Double it left in the buffer is read back, rounded and
// stored again. Changing the order would let the base overwrite the rounded value.
void TPgSQLRecordSet::WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len,
                                    bool needConvert, bool raw, Word* valueLen) {
  TDalRecordSet::WriteFieldBuf(field, fieldBuf, value, len, needConvert, raw, valueLen);
  const Word subType = field->SubDataType();
  const bool timed =
      subType == dtPgTime || subType == dtPgTimeTZ || subType == dtPgTimeStamp || subType == dtPgTimeStampTZ;
  const Word dataType = field->DataType();
  // The scale of such a column is its fractional digits less six.
  const auto scale = static_cast<SmallInt>(field->Scale());
  // A scale of 0 means all six digits, so there is nothing to round. A column of three digits has
  // scale -3 and one of none has -6. Value objects are left alone, since only dtTime and
  // dtDateTime hold a Double here.
  if (!timed || (dataType != dtTime && dataType != dtDateTime) || scale >= 0 || scale < -6) return;
  // The day fraction alone, so the rounding keeps its precision whatever the date.
  const Double stored = LoadUnaligned<Double>(fieldBuf);
  // Truncation goes towards zero, so both parts keep the sign: -1.25, which is 06:00 on
  // 1899-12-29, splits into -1 and -0.25.
  const Double days = std::trunc(stored);
  // The number of smallest steps in a day: with scale -3 it is 86400 * 10^3 = 86,400,000
  // milliseconds. A time of 23:59:59.9996 then rounds up to all of them, a fraction of 1.0, which
  // the last line turns into the next day.
  const Double units = 86400.0 * std::pow(10.0, 6 + scale);
  const Double fraction = std::round((stored - days) * units) / units;
  // Before 1899-12-30 the fraction is negative, yet the time still runs forward: a full day is
  // the next day either way.
  StoreUnaligned<Double>(fieldBuf, std::fabs(fraction) >= 1.0 ? days + 1.0 : days + fraction);
}

// The first value is the one searched for and the second the one stored in the field. A negative
// result means that the searched value sorts before the stored one.
Integer TPgSQLRecordSet::CompareValues(const void* value1, Integer len1, Integer options, bool isFixed2,
                                       bool isChild2, Word dataType2, Integer len2, const void* value2,
                                       Word dataType1) {
  if (dataType2 == dtGuid && dataType1 != dtGuid && (dataType1 == dtAnsiText || dataType1 == dtWideText)) {
    // The column holds what the server writes, braces only as the connection shows them.
    String searched = ValueText(value1, len1, dataType1);
    // Without a command or a connection the braces setting cannot be known, and the searched text
    // is compared as given.
    const TPgSQLConnection* connection = Command() != nullptr ? Command()->Connection() : nullptr;
    if (connection != nullptr && connection->UuidWithBraces() && !searched.empty() && searched[0] != '{')
      searched = "{" + searched + "}";
    const String stored(static_cast<const char*>(value2), static_cast<std::size_t>(len2));
    // Both sides are raised to upper case, so the hexadecimal digits a to f match however the
    // caller typed them.
    return Sign(UpperCase(searched).compare(UpperCase(stored)));
  }
  if (IsPgDateTimeCode(dataType2) || dataType2 == dtPgInterval) {
    TSharedObject* field = SlotObject(value2);
    // With equal codes both slots hold objects and no temporary one is needed. Otherwise the
    // searched value is first parsed into an object, so that times are compared as times and not
    // as text.
    if (dataType1 == dataType2) return Sign(CompareObjects(SlotObject(value1), field));
    const TOwned<TSharedObject> searched = SearchedObject(value1, len1, dataType1, dataType2);
    return Sign(CompareObjects(searched.get(), field));
  }
  // Shapes are compared by their text. Equality therefore means the same spelling, and the order
  // is that of strings: a text with 10 sorts before one with 9 in the same place.
  if (IsGeometricCode(dataType2) || dataType2 == dtPgGisGeometry) {
    const String stored = ObjectText(SlotObject(value2));
    const String searched =
        dataType1 == dataType2 ? ObjectText(SlotObject(value1)) : ValueText(value1, len1, dataType1);
    return Sign(searched.compare(stored));
  }
  return TDalRecordSet::CompareValues(value1, len1, options, isFixed2, isChild2, dataType2, len2, value2,
                                      dataType1);
}

Variant TPgSQLRecordSet::GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline,
                                           bool oldValue) {
  const Word dataType = field->DataType();
  const bool textual = IsPgDateTimeCode(dataType) || dataType == dtPgInterval || IsGeometricCode(dataType) ||
                       dataType == dtPgGisGeometry;
  // A field inside a parent field goes to the base, as do types that are not value objects.
  if (!textual || field->HasParent())
    return TDalRecordSet::GetFieldAsVariant(field, recBuf, heapAsInline, oldValue);
  if (GetNull(field, recBuf)) return Null();
  TSharedObject* object = SlotObject(recBuf + field->DataOffset());
  // A field that is not null but has no object in its slot also reads as Null.
  return object != nullptr ? Variant(ValueObjectText(object)) : Null();
}

Integer TPgSQLRecordSet::GetSortOptions(TSortColumn* sortColumn) {
  // PostgreSQL puts nulls last in an ascending sort by default, and the local sort has to agree
  // with it.
  return TDalRecordSet::GetSortOptions(sortColumn) | coNullsLast;
}

bool TPgSQLRecordSet::HandlesDataType(Word dataType) {
  // A type code outside these ranges is refused, so a new one must fall within them or be added
  // here.
  return (dataType >= 1 && dataType <= 33) || (dataType >= dtPgDate && dataType <= dtPgLine) ||
         dataType == dtPgGisGeometry;
}

bool TPgSQLRecordSet::GetMappedFieldType(Word serverType, Word& dataType, String& typeName, Integer& length,
                                         Integer& scale) {
  // Value objects are described to others as plain text, since only this driver knows their
  // classes. 255 characters is the declared room and -1 says that there is no scale.
  if (serverType >= dtPgDate && serverType <= dtPgTimeStampTZ) {
    dataType = dtAnsiText;
    typeName = "VARCHAR";
    length = 255;
    scale = -1;
    return true;
  }
  if (IsGeometricCode(serverType) || serverType == dtPgGisGeometry) {
    // The text of a path, polygon or geometry has no fixed bound, so it becomes a memo with length
    // -1.
    dataType = dtMemo;
    typeName = "MEMO";
    length = -1;
    scale = -1;
    return true;
  }
  return TDalRecordSet::GetMappedFieldType(serverType, dataType, typeName, length, scale);
}

}  // namespace halvoy
