/*
 * Connects a TMemDataSet's record store to the framework's blob streams and timestamp fields. A
 * blob is read whole by ReadBlobValue, or piecewise through a TBlobStream, which looks up the
 * field description and record buffer once at construction and then moves its own position over
 * the store's blob calls. Stream writes go to the store at once, but the field is marked modified
 * and the dataset notified only in BeforeDestruction. The timestamp fields scale between the
 * milliseconds of date-times and the store's seven-digit fractions in both directions. The offset
 * variant also shifts the stored time by its offset when it is read as a plain timestamp, variant
 * or text.
 */
#include "Common/dataset/MemDataSetBlob.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Common/base/DalTypes.h"
#include "Common/dataset/MemDataSet.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"

namespace halvoy {

namespace {

inline constexpr const char* SUnassignedVar = "Unassigned variant value";

// Seven fraction digits in the store, milliseconds in a date-time.
inline constexpr LongWord kFractionsPerMSec = 10000;

// The conversion yields milliseconds, so they are scaled once here: .123 s arrives as 123 and
// leaves as 1230000.
TSQLTimeStamp StoreTimeStamp(TDateTime value) {
  TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
  stamp.Fractions *= kFractionsPerMSec;
  return stamp;
}

// Timestamp variants carry the store's fractions already; other values count milliseconds.
TSQLTimeStamp StoreTimeStamp(const Variant& value) {
  TSQLTimeStamp stamp = VarToSQLTimeStamp(value);
  // The test looks at the variant's own type, since the converted stamp no longer shows where it
  // came from. A timestamp variant holding 1230000 stays as it is; scaling it again would overrun
  // seven digits.
  if (!VarIsSQLTimeStamp(value) && !VarIsSQLTimeStampOffset(value)) stamp.Fractions *= kFractionsPerMSec;
  return stamp;
}

}  // namespace

HALVOY_CLASS_IMPL(TBlobStream, TStream)

// ---- the dataset's blob streams

TStream* TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (!Is<TBlobField>(field)) throw EInvalidCast("Invalid class typecast");
  // A field of this dataset, the case of every read, needs no cast of its dataset.
  if (field->DataSet() == this) return Create<TBlobStream>(static_cast<TBlobField*>(field), mode, this);
  // This constructor finds the dataset by a dynamic cast and raises when the field belongs to no
  // TMemDataSet.
  return Create<TBlobStream>(static_cast<TBlobField*>(field), mode);
}

// True means the value was handled here, even when it is empty: a missing buffer or description
// and a blob of size 0 all give an empty string. Fields of another dataset and non-blob fields go
// to the base method.
bool TMemDataSet::ReadBlobValue(TField* field, String& value) {
  if (field->DataSet() != this || !Is<TBlobField>(field)) return TDataSet::ReadBlobValue(field, value);
  value.clear();
  const TFieldDesc* desc = GetFieldDescByNo(field->FieldNo());
  TRecordBuffer buffer = GetActiveRecBuf();
  if (buffer == nullptr || desc == nullptr) return true;
  const bool unicode = field->DataType() == ftWideMemo;
  const bool oldValue = State() == dsOldValue;
  // Size and read must be asked with the same unicode and old-value flags, or the string would be
  // sized for one form of the value and filled with another.
  const Integer size = data_->GetBlobSize(desc, buffer, unicode, oldValue);
  if (size <= 0) return true;
  value.resize(static_cast<std::size_t>(size));
  const Integer read = data_->ReadBlob(desc, buffer, 0, size, value.data(), unicode, oldValue);
  // A short read cuts the string to the bytes delivered. A negative result becomes 0 first,
  // because as a size_t it would ask for an enormous string.
  value.resize(static_cast<std::size_t>(std::max<Integer>(read, 0)));
  return true;
}

TBlobStream::TBlobStream(TBlobField* field, TBlobStreamMode mode)
    : TBlobStream(field, mode, dynamic_cast<TMemDataSet*>(field->DataSet())) {}

TBlobStream::TBlobStream(TBlobField* field, TBlobStreamMode mode, TMemDataSet* dataSet)
    : field_(field), data_set_(dataSet), mode_(mode) {
  if (data_set_ == nullptr || field->DataSet() != data_set_) throw EInvalidCast("Invalid class typecast");
  field_desc_ = data_set_->GetFieldDescByNo(field->FieldNo());
  buffer_ = data_set_->GetActiveRecBuf();
  // Returning here leaves opened_ false, which Read, Write, Truncate and Size test before they
  // touch the null pointers.
  if (buffer_ == nullptr || field_desc_ == nullptr) return;
  if (mode_ != bmRead && !field_->Modified()) {
    if (field_->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field_->DisplayName()});
    const TDataSetState state = data_set_->State();
    if (state != dsEdit && state != dsInsert && state != dsNewValue) DatabaseError(SNotEditing, data_set_);
  }
  opened_ = true;
  // The position is still 0, so this empties the blob. It must follow the setting of opened_,
  // without which Truncate does nothing. It also sets modified_, so a bmWrite stream that is
  // destroyed without a single Write still reports a change.
  if (mode_ == bmWrite) Truncate();
}

void TBlobStream::BeforeDestruction() {
  // The flag is set before the event goes out, so whoever handles deFieldChange already finds the
  // field modified.
  if (opened_ && modified_) field_->SetModified(true);
  if (modified_) data_set_->DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field_));
  TStream::BeforeDestruction();
}

Integer TBlobStream::BlobSize() {
  return data_set_->Data()->GetBlobSize(field_desc_, buffer_, IsUnicode(), OldValue());
}

Integer TBlobStream::Read(void* buffer, Integer count) {
  if (!opened_ || count <= 0 || position_ < 0) return 0;
  // With a size of 10 and position 8, a request for 5 bytes is cut to 2; at position 12 the
  // difference is -2 and the answer is 0.
  const Integer available = BlobSize() - position_;
  if (available < count) {
    // A read loop stops at 0; a negative count would send it backwards.
    if (available <= 0) return 0;
    count = available;
  }
  const Integer read =
      data_set_->Data()->ReadBlob(field_desc_, buffer_, position_, count, buffer, IsUnicode(), OldValue());
  position_ += read;
  return read;
}

Integer TBlobStream::Write(const void* buffer, Integer count) {
  if (!opened_ || count <= 0) return 0;
  // Position and modified_ change only after the store call, so an exception from it leaves both
  // as they were.
  data_set_->Data()->WriteBlob(field_desc_, buffer_, position_, count, buffer, IsUnicode());
  position_ += count;
  modified_ = true;
  return count;
}

Int64 TBlobStream::Size() { return opened_ ? BlobSize() : 0; }

// The result is not clamped to the blob: an offset of -4 from the end of 10 bytes gives 6, but
// positions below 0 or past the end are kept too, and Read answers 0 for them. On a closed stream
// the end counts as 0.
Int64 TBlobStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = static_cast<Integer>(offset); break;
    case soCurrent: position_ += static_cast<Integer>(offset); break;
    case soEnd: position_ = static_cast<Integer>(offset) + (opened_ ? BlobSize() : 0); break;
  }
  return position_;
}

void TBlobStream::SetSize(Int64 value) {
  if (opened_) data_set_->Data()->SetBlobSize(field_desc_, buffer_, static_cast<Integer>(value), IsUnicode());
}

void TBlobStream::Truncate() {
  if (!opened_) return;
  data_set_->Data()->TruncateBlob(field_desc_, buffer_, position_, IsUnicode());
  modified_ = true;
}

// ---- timestamp fields

HALVOY_FIELD_IMPL(TDASQLTimeStampField, TSQLTimeStampField)
HALVOY_FIELD_IMPL(TDASQLTimeStampOffsetField, TDASQLTimeStampField)

TDateTime TDASQLTimeStampField::GetAsDateTime() const {
  TSQLTimeStamp value;
  if (!GetData(&value)) return 0;
  // The date-time conversion expects milliseconds. The integer division drops finer digits:
  // 1239999 becomes 123.
  value.Fractions /= kFractionsPerMSec;
  return SQLTimeStampToDateTime(value);
}

void TDASQLTimeStampField::SetAsDateTime(TDateTime value) { SetAsSQLTimeStamp(StoreTimeStamp(value)); }

void TDASQLTimeStampField::SetAsString(const String& value) {
  // Empty text means null, not a parse error. Text that cannot be parsed raises before the field
  // is touched.
  if (value.empty()) {
    Clear();
    return;
  }
  TSQLTimeStamp stamp;
  if (!TryStrToTimeStampDigits(value, stamp, StartupFormatSettings(), 7))
    throw EConvertError("Could not parse SQL TimeStamp string");
  SetAsSQLTimeStamp(stamp);
}

void TDASQLTimeStampField::SetVarValue(const Variant& value) { SetAsSQLTimeStamp(StoreTimeStamp(value)); }

String TDASQLTimeStampField::TextFormat(bool displayText) const {
  return displayText && !DisplayFormat().empty() ? DisplayFormat() : String();
}

void TDASQLTimeStampField::GetText(String& text, bool displayText) const {
  TSQLTimeStamp value;
  if (!GetData(&value)) {
    text.clear();
    return;
  }
  FormatDateTimeStr(text, TextFormat(displayText), value, StartupFormatSettings());
}

TDASQLTimeStampOffsetField::TDASQLTimeStampOffsetField(TComponent* owner) : TDASQLTimeStampField(owner) {
  SetDataType(ftSQLTimeStampOffset);
}

bool TDASQLTimeStampOffsetField::GetValue(TSQLTimeStampOffset& value) const {
  if (GetData(&value)) return true;
  value = NullSQLTimeStampOffset;
  return false;
}

void TDASQLTimeStampOffsetField::SetValue(const TSQLTimeStampOffset& value) { SetData(&value); }

TDateTime TDASQLTimeStampOffsetField::GetAsDateTime() const {
  TSQLTimeStampOffset value;
  if (!GetValue(value)) return 0;
  value.Fractions /= kFractionsPerMSec;
  return OffsetTimeStampToDateTime(value);
}

TSQLTimeStamp TDASQLTimeStampOffsetField::GetAsSQLTimeStamp() const {
  TSQLTimeStampOffset value;
  if (!GetValue(value)) return NullSQLTimeStamp;
  TSQLTimeStamp shifted;
  ShiftTimeStampByOffset(value, shifted);
  return shifted;
}

Variant TDASQLTimeStampOffsetField::GetAsVariant() const {
  TSQLTimeStampOffset value;
  if (!GetValue(value)) return Null();
  TSQLTimeStamp shifted;
  // The variant holds the shifted time as a plain timestamp, so the offset itself is not in it.
  ShiftTimeStampByOffset(value, shifted);
  return VarSQLTimeStampCreate(shifted);
}

void TDASQLTimeStampOffsetField::GetText(String& text, bool displayText) const {
  TSQLTimeStampOffset value;
  if (!GetValue(value)) {
    text.clear();
    return;
  }
  TSQLTimeStamp shifted;
  ShiftTimeStampByOffset(value, shifted);
  FormatDateTimeStr(text, TextFormat(displayText), shifted, StartupFormatSettings());
  char offset[16];
  // The sign is written separately below, so both parts are printed without theirs: hour -5 and
  // minute -30 give " -05:30".
  std::snprintf(offset, sizeof offset, "%02d:%02d", std::abs(value.TimeZoneHour),
                std::abs(value.TimeZoneMinute));
  text += value.TimeZoneHour >= 0 ? " +" : " -";
  text += offset;
}

void TDASQLTimeStampOffsetField::SetAsDateTime(TDateTime value) {
  TSQLTimeStampOffset stamp;
  DateTimeToLocalOffsetTimeStamp(stamp, value);
  stamp.Fractions *= kFractionsPerMSec;
  SetValue(stamp);
}

void TDASQLTimeStampOffsetField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TSQLTimeStampOffset stamp;
  StrToOffsetTimeStamp(value, 7, stamp);
  SetValue(stamp);
}

void TDASQLTimeStampOffsetField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  TSQLTimeStampOffset stamp;
  stamp.Year = value.Year;
  stamp.Month = value.Month;
  stamp.Day = value.Day;
  stamp.Hour = value.Hour;
  stamp.Minute = value.Minute;
  stamp.Second = value.Second;
  stamp.Fractions = value.Fractions;
  SetValue(stamp);
}

void TDASQLTimeStampOffsetField::SetVarValue(const Variant& value) {
  // Rejected before the conversion; the parent class has no such check of its own.
  if (VarIsEmpty(value)) DatabaseError(SUnassignedVar);
  SetAsSQLTimeStamp(StoreTimeStamp(value));
}

}  // namespace halvoy
