// The dataset over the record store: the buffer of each state, reading and writing field
// values, conversions, and calculated fields.
#include <cmath>
#include <cstring>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/store/Blob.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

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
  const TDataSetState state = State();
  if ((state == dsBrowse || state == dsBlockRead) && no - 1 < open_descs_.size() && data_ != nullptr &&
      !data_->InCacheProcessing()) {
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
  Word length = 0;
  bool isBlank = true;
  // A text field's buffer holds its size: a persistent field may be narrower than its column.
  if (buffer != nullptr && IsFieldBufferedText(field->DataType()) && IsTextType(desc->DataType())) {
    const auto room = static_cast<std::size_t>(field->DataSize());
    if (data_->TextBytesAtMost(desc, record) > room) {
      data_->GetTextCut(desc, record, buffer, room, isBlank);
      return !isBlank;
    }
  }
  data_->GetField(desc, record, buffer, length, false, isBlank);
  return !isBlank;
}

bool TMemDataSet::ViewFieldText(TField* field, std::string_view& text, bool& isNull) {
  // GetFieldData's reads, the text left where the store keeps it.
  if (data_ == nullptr) return false;
  const auto no = static_cast<std::size_t>(field->FieldNo());
  const TDataSetState state = State();
  TRecordBuffer record = nullptr;
  const TFieldDesc* desc;
  if ((state == dsBrowse || state == dsBlockRead) && no - 1 < open_descs_.size() &&
      !data_->InCacheProcessing()) {
    desc = open_descs_[no - 1];
    if (ActiveRecord() < BufferedRecordCount()) record = ActiveBuffer();
  } else {
    desc = StateFieldPlace(field, record);
  }
  if (desc == nullptr || record == nullptr) {
    isNull = true;
    return true;
  }
  return data_->ViewPlainText(desc, record, text, isNull);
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
    default: TDataSet::SetFieldData(field, buffer, nativeFormat);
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
