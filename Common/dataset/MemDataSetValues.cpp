// The dataset over the record store: the buffer of each state, reading and writing field
// values, conversions, and calculated fields.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/store/Blob.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace halvoy {

// ---- the buffer of the current state

TRecordBuffer TMemDataSet::GetActiveRecBuf() {
  const bool applying = data_ != nullptr && data_->InCacheProcessing();
  switch (State()) {
    case dsBrowse:
      // The browse state exists only while the cursor is open.
      if (applying) return new_cache_rec_buf_;
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsSetKey: return key_buffer_;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filter_buffer_;
    case dsNewValue: return applying ? new_cache_rec_buf_ : ActiveBuffer();
    case dsOldValue:
      if (applying) return old_cache_rec_buf_;
      if (data_ == nullptr || old_values_buf_ == nullptr) return nullptr;
      data_->GetOldRecord(old_values_buf_);
      return old_values_buf_;
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    default: return nullptr;
  }
}

// ---- reading

namespace {

// A field read into a buffer of its DataSize, over a text the store copies out.
bool IsFieldBufferedText(TFieldType type) noexcept {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar;
}
bool IsTextType(Word dataType) noexcept {
  return dataType == dtAnsiText || dataType == dtAnsiTextRef || dataType == dtWideText ||
         dataType == dtWideTextRef;
}

}  // namespace

TFieldDesc* TMemDataSet::DataFieldDesc(Integer fieldNo) const {
  return static_cast<std::size_t>(fieldNo) <= open_descs_.size()
             ? open_descs_[static_cast<std::size_t>(fieldNo - 1)]
             : GetFieldDescByNo(fieldNo);
}

bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
  // A walk's read: a data field of the browse state (or a grid's block reading, which reads the
  // active buffer alike), its description in the list kept while open.
  const auto no = static_cast<std::size_t>(field->FieldNo());
  if (no - 1 < open_descs_.size() && ReadsWalkRecord()) {
    TFieldDesc* desc = open_descs_[no - 1];
    if (ActiveRecord() >= BufferedRecordCount() || desc == nullptr) return false;
    return ReadField(field, desc, ActiveBuffer(), buffer);
  }
  return ReadStateField(field, buffer);
}

bool TMemDataSet::ReadStateField(TField* field, void* buffer) {
  TRecordBuffer record = nullptr;
  const TFieldDesc* desc = StateFieldPlace(field, record);
  return desc != nullptr && ReadField(field, desc, record, buffer);
}

TFieldDesc* TMemDataSet::StateFieldPlace(TField* field, TRecordBuffer& record) {
  if (State() == dsBrowse && data_ != nullptr && !data_->InCacheProcessing())
    record = ActiveRecord() < BufferedRecordCount() ? ActiveBuffer() : nullptr;
  else
    record = GetActiveRecBuf();
  if (record == nullptr) return nullptr;
  if (const Integer fieldNo = field->FieldNo(); fieldNo >= 1) return DataFieldDesc(fieldNo);
  switch (State()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsFilter:
    case dsBlockRead: return CalcFieldDesc(field);
    default: return nullptr;
  }
}

bool TMemDataSet::ReadField(const TField* field, const TFieldDesc* desc, TRecordBuffer record, void* buffer) {
  bool isBlank = true;
  // A text field's buffer holds its size: a persistent field may be narrower than its column.
  if (buffer != nullptr && IsFieldBufferedText(field->DataType()) && IsTextType(desc->DataType())) {
    data_->GetTextWithin(desc, record, buffer, static_cast<std::size_t>(field->DataSize()), isBlank);
    return !isBlank;
  }
  Word length = 0;
  data_->GetField(desc, record, buffer, length, false, isBlank);
  return !isBlank;
}

const TFieldDesc* TMemDataSet::ReadPlace(TField* field, TRecordBuffer& record) {
  record = nullptr;
  const auto no = static_cast<std::size_t>(field->FieldNo());
  if (no - 1 < open_descs_.size() && ReadsWalkRecord()) {
    if (ActiveRecord() < BufferedRecordCount()) record = ActiveBuffer();
    return open_descs_[no - 1];
  }
  return StateFieldPlace(field, record);
}

bool TMemDataSet::ViewFieldText(TField* field, std::string_view& text, bool& isNull) {
  // GetFieldData's reads, the text left where the store keeps it.
  if (data_ == nullptr) return false;
  TRecordBuffer record = nullptr;
  const TFieldDesc* desc = ReadPlace(field, record);
  if (desc == nullptr || record == nullptr) {
    isNull = true;
    return true;
  }
  return data_->ViewPlainText(desc, record, text, isNull);
}

bool TMemDataSet::ReadDayNumber(TField* field, Integer& day, bool& isNull) {
  // GetFieldData's read of a date stored as a day number, without DataConvert's date-time: the
  // day number is what that conversion starts from.
  if (data_ == nullptr || field->DataType() != ftDate) return false;
  TRecordBuffer record = nullptr;
  const TFieldDesc* desc = ReadPlace(field, record);
  if (desc == nullptr || record == nullptr) {
    isNull = true;
    return true;
  }
  if (desc->DataType() != dtDate || desc->HasParent()) return false;
  alignas(8) Byte stored[16] = {};
  Word length = 0;
  bool isBlank = true;
  data_->GetField(desc, record, stored, length, false, isBlank);
  isNull = isBlank;
  if (!isBlank) std::memcpy(&day, stored, sizeof day);
  return true;
}

// ---- display texts for a walk

namespace {

// text becomes a copy of from, the store's text or a buffer of the read's own, never text itself:
// an append to the emptied string skips assign's checks for an overlap, a good part of a cell's
// copy.
void AssignText(String& text, std::string_view from) {
  text.clear();
  text.append(from);
}

// The short date formatter of the last walk planned on this thread: compiling it cost a plan more
// than a row's cells. It is taken while it is prepared for the format and separators of now (the
// check every date cell makes anyway), else a new one is compiled and kept for the next; a plan
// holds its own reference, so one made meanwhile never frees another plan's.
std::shared_ptr<const TDateTimeFormatter> ShortDateFormatter(const TFormatSettings& settings) {
  thread_local std::shared_ptr<const TDateTimeFormatter> last;
  if (last == nullptr || !last->PreparedFor(settings.ShortDateFormat, settings))
    last = std::make_shared<const TDateTimeFormatter>(settings.ShortDateFormat, settings);
  return last;
}

}  // namespace

// Each column's description and display rule worked out once: a cell is then one read of the
// store and its text, where ReadDisplayText goes through the field's text, value and conversion
// calls. Every read checks what GetFieldData's walk read checks; anything else takes the usual road.
class TMemDataSet::TDisplayReader final : public TDisplayTextReader {
 public:
  struct TColumn {
    TField* Field = nullptr;
    const TFieldDesc* Desc = nullptr;
    TPlainDisplay Kind = TPlainDisplay::None;
    std::size_t Size = 0;
  };

  TDisplayReader(const TMemDataSet& dataSet, std::vector<TColumn> columns, const TFormatSettings& settings)
      : data_set_(dataSet),
        data_(dataSet.data_.get()),
        generation_(dataSet.open_descs_generation_),
        columns_(std::move(columns)),
        settings_(settings),
        dates_(ShortDateFormatter(settings)) {}

  bool Read(std::size_t index, String& text) override {
    const TColumn& column = columns_[index];
    if (column.Kind == TPlainDisplay::None) return false;
    const TMemDataSet& ds = data_set_;
    // The descriptions (and the fields they were found for) of another open: nothing of the plan holds.
    if (ds.open_descs_generation_ != generation_ || ds.data_.get() != data_ || !ds.ReadsWalkRecord() ||
        column.Field->IsValidating() || ds.ActiveRecord() >= ds.BufferedRecordCount())
      return false;
    TRecordBuffer record = ds.ActiveBuffer();
    switch (column.Kind) {
      case TPlainDisplay::Text: {
        std::string_view stored;
        bool isNull = false;
        if (data_->ViewPlainText(column.Desc, record, stored, isNull)) {
          if (isNull) {
            text.clear();
            return true;
          }
          AssignText(text, StringFieldText(stored, static_cast<Integer>(column.Size)));
          return true;
        }
        return CopyText(column, record, text);
      }
      case TPlainDisplay::Integer: {
        Integer value = 0;
        if (!ReadValue(column, record, value)) {
          text.clear();
          return true;
        }
        char digits[16];
        AssignText(text, {digits, std::to_chars(digits, digits + sizeof digits, value).ptr});
        return true;
      }
      case TPlainDisplay::Date: {
        // Settings changed since the plan (a draw hook's, a calculation's): the field's own road.
        if (!dates_->PreparedFor(settings_.ShortDateFormat, settings_)) return false;
        Integer day = 0;
        if (!ReadValue(column, record, day)) {
          text.clear();
          return true;
        }
        // DataConvert's day number to date, then the short date format.
        dates_->WriteDay(day, text);
        return true;
      }
      case TPlainDisplay::None: break;
    }
    return false;
  }

  bool NeedsDates() const {
    return std::any_of(columns_.begin(), columns_.end(),
                       [](const TColumn& column) { return column.Kind == TPlainDisplay::Date; });
  }
  bool DatesPrepared() const noexcept { return dates_->Prepared(); }

 private:
  // A text the store does not read in place now (no plain form, line breaks converted, a row
  // read by key): copied as TStringField's read copies it, up to a zero byte within the field's
  // size and its terminator.
  bool CopyText(const TColumn& column, TRecordBuffer record, String& text) {
    char copy[256];
    const std::size_t size = column.Size + 1;
    if (size > sizeof copy) return false;
    copy[0] = '\0';
    copy[size - 1] = '\0';
    bool isBlank = true;
    // Bounded as ReadField bounds a field's buffer: the store may keep more than the field's size.
    data_->GetTextWithin(column.Desc, record, copy, size, isBlank);
    if (isBlank) {
      text.clear();
      return true;
    }
    std::size_t end = 0;
    while (end < size && copy[end] != '\0') ++end;
    AssignText(text, {copy, end});
    return true;
  }

  // The four bytes of an integer or a day number as the store hands them.
  bool ReadValue(const TColumn& column, TRecordBuffer record, Integer& value) {
    alignas(8) Byte stored[16] = {};
    Word length = 0;
    bool isBlank = true;
    data_->GetField(column.Desc, record, stored, length, false, isBlank);
    if (isBlank) return false;
    std::memcpy(&value, stored, sizeof value);
    return true;
  }

  const TMemDataSet& data_set_;
  TData* data_;
  std::uint64_t generation_;
  std::vector<TColumn> columns_;
  // The program's settings, which a date field's text follows at every read.
  const TFormatSettings& settings_;
  std::shared_ptr<const TDateTimeFormatter> dates_;
};

std::unique_ptr<TDisplayTextReader> TMemDataSet::PlanDisplayText(const std::vector<TField*>& fields) {
  if (data_ == nullptr || !Active()) return nullptr;
  std::vector<TDisplayReader::TColumn> columns(fields.size());
  bool any = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TField* field = fields[i];
    if (field == nullptr || field->DataSet() != this) continue;
    const TPlainDisplay kind = PlainDisplayOf(*field);
    if (kind == TPlainDisplay::None) continue;
    // Where GetFieldData and ViewFieldText find the value in the browse state.
    const auto no = static_cast<std::size_t>(field->FieldNo());
    const TFieldDesc* desc = no - 1 < open_descs_.size()          ? open_descs_[no - 1]
                             : field->FieldKind() == fkCalculated ? CalcFieldDesc(field)
                                                                  : nullptr;
    if (desc == nullptr) continue;
    // Stored forms read without a conversion but DataConvert's of a day number.
    const Word stored = desc->DataType();
    const bool fits = kind == TPlainDisplay::Text      ? stored == dtAnsiText || stored == dtAnsiTextRef
                      : kind == TPlainDisplay::Integer ? stored == dtInt32
                                                       : stored == dtDate;
    if (!fits || desc->HasParent()) continue;
    columns[i] = {field, desc, kind, static_cast<std::size_t>(std::max<Integer>(field->Size(), 0))};
    any = true;
  }
  if (!any) return nullptr;
  auto reader = std::make_unique<TDisplayReader>(*this, std::move(columns), FormatSettings());
  // A short date format of names or quotes: the dates take the usual road, and so does the rest.
  if (reader->NeedsDates() && !reader->DatesPrepared()) return nullptr;
  return reader;
}

bool TMemDataSet::GetFieldData(Integer fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  if (field == nullptr) return false;
  const bool result = GetFieldData(field, buffer);
  if (result && buffer != nullptr &&
      (field->DataType() == ftSmallint || field->DataType() == ftWord || field->DataType() == ftBCD))
    ConvertFieldValue(field, buffer, buffer, true);
  return result;
}

bool TMemDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  const TFieldType type = field->DataType();
  if (nativeFormat || buffer == nullptr || type == ftWideString || type == ftVariant)
    return GetFieldData(field, buffer);
  return GetConvertedFieldData(field, buffer);
}

// Apart from the native read, so that the read most fields take stays a short call.
bool TMemDataSet::GetConvertedFieldData(TField* field, void* buffer) {
  // Room for the store's form too: a date field over a date-time description reads 8 bytes.
  alignas(8) Byte local[64];
  std::vector<Byte> heap;
  Byte* temp = local;
  if (field->DataSize() > static_cast<Integer>(sizeof local)) {
    heap.assign(static_cast<std::size_t>(field->DataSize()), 0);
    temp = heap.data();
  }
  const bool result = GetFieldData(field, temp);
  if (result) DataConvert(field, temp, buffer, false);
  return result;
}

// ---- writing

void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
  Word length = 0;
  const void* value = buffer;
  TBytes bytes;
  switch (field->DataType()) {
    case ftString:
    case ftGuid:
      if (buffer != nullptr) length = static_cast<Word>(std::strlen(static_cast<const char*>(buffer)));
      break;
    case ftWideString:
      if (buffer != nullptr) {
        const auto* text = static_cast<const WideChar*>(buffer);
        while (text[length] != 0) ++length;
      }
      break;
    case ftVarBytes:
      if (buffer != nullptr) std::memcpy(&length, buffer, sizeof length);
      break;
    case ftBytes:
      // The value comes as a variant byte array: every element counts, whatever its lower bound.
      if (buffer != nullptr) {
        bytes = VarArrayToBytes(*static_cast<const Variant*>(buffer));
        length = static_cast<Word>(bytes.size());
        value = bytes.data();
      }
      break;
    default: break;
  }
  WriteFieldData(field, value, length);
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  switch (field->DataType()) {
    case ftBCD:
    case ftBytes:
    case ftFMTBcd: SetFieldData(field, buffer); return;
    case ftWideString: TDataSet::SetFieldData(field, buffer, true); return;
    default:
      // A native value goes where TDataSet's road sends it, without the call on the way: the write
      // of every calculated field of every record takes it.
      if (nativeFormat) {
        SetFieldData(field, buffer);
        return;
      }
      TDataSet::SetFieldData(field, buffer, nativeFormat);
  }
}

void TMemDataSet::WriteFieldData(TField* field, const void* value, Word length) {
  const TDataSetState state = State();
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(SNotEditing, this);
  }
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) DatabaseError(SNotEditing, this);
  if (field->FieldNo() >= 1) {
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter && !setting_default_values_)
      DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()});
    field->Validate(value);
    if (field->FieldKind() != fkInternalCalc)
      data_->PutField(GetFieldDescByNo(field->FieldNo()), record, value, length, false);
  } else {
    TFieldDesc* desc = CalcFieldDesc(field);
    if (desc != nullptr) data_->PutField(desc, record, value, length, false);
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
}

// ---- conversions

void TMemDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  if (!ConvertFieldValue(field, source, dest, toNative)) TDataSet::DataConvert(field, source, dest, toNative);
}

bool TMemDataSet::ConvertFieldValue(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
    case ftSmallint:
    case ftWord: {
      if (!toNative) return false;
      if (source != dest) std::memcpy(dest, source, 2);
      const TFieldDesc* desc = data_ != nullptr ? GetFieldDesc(field) : nullptr;
      // A one-byte integer in a two-byte slot.
      if (desc != nullptr && desc->Size() == 1) static_cast<Byte*>(dest)[1] = 0;
      return true;
    }
    case ftBCD:
      if (toNative) {
        Int64 scaled;
        std::memcpy(&scaled, source, sizeof scaled);
        TBcd bcd = NullBcd;
        CurrToBcd(Currency::FromScaled(scaled), bcd, 32, field->Size());
        std::memcpy(dest, &bcd, sizeof bcd);
      } else {
        std::memcpy(dest, source, sizeof(Int64));
      }
      return true;
    case ftDate:
    case ftTime: {
      if (toNative) return false;
      const TFieldDesc* desc = data_ == nullptr        ? nullptr
                               : field->FieldNo() >= 1 ? DataFieldDesc(field->FieldNo())
                                                       : GetFieldDesc(field);
      if (desc != nullptr && desc->DataType() == dtDateTime) {
        // The store hands milliseconds as a double; the framework reads a day or a time of day.
        Double msecs;
        std::memcpy(&msecs, source, sizeof msecs);
        const TTimeStamp stamp = MSecsToTimeStamp(std::round(msecs));
        const Integer part = field->DataType() == ftDate ? stamp.Date : stamp.Time;
        std::memcpy(const_cast<void*>(source), &part, sizeof part);
      }
      return false;
    }
    default: return false;
  }
}

Variant TMemDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if ((state == dsOldValue && State() == dsInsert) || state == dsInsert) return Null();
  return TDataSet::GetStateFieldValue(state, field);
}

// ---- blobs

TBlob* TMemDataSet::GetBlob(const TFieldDesc* fieldDesc) {
  if (!fieldDesc->IsBlob()) DatabaseError(SFieldNotBlob);
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return nullptr;
  // The record's own blob: a row not read yet holds none of its value.
  data_->ReadyValues(fieldDesc, record);
  return data_->GetBlob(fieldDesc, record);
}

TBlob* TMemDataSet::GetBlob(TField* field) {
  if (!Active()) return nullptr;
  const TFieldDesc* desc = GetFieldDesc(field);
  return desc != nullptr ? GetBlob(desc) : nullptr;
}

TBlob* TMemDataSet::GetBlob(const String& fieldName) { return GetBlob(FieldByName(fieldName)); }

// ---- calculated fields

void TMemDataSet::DoCalcRecord(Byte* recBuf, Byte* calcBuf) {
  if (CalcFieldsSize() == 0 || data_ == nullptr) return;
  const auto recordSize = static_cast<std::size_t>(data_->RecordSize());
  const auto calcSize = static_cast<std::size_t>(data_->CalcRecordSize());
  // A whole dataset buffer, so that the calculation may read any part of it.
  std::vector<Byte> temp(
      recordSize + calcSize + static_cast<std::size_t>(kBookmarkSize) + sizeof(TMemRecInfo), 0);
  std::memcpy(temp.data(), recBuf, recordSize);
  CalculateFields(temp.data());
  std::memcpy(calcBuf != nullptr ? calcBuf : recBuf, temp.data(), recordSize + calcSize);
}

}  // namespace halvoy
