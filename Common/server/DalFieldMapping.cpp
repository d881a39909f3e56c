// The server record set's field mapping: values of a field with a converter are read and written
// through it in the type the mapping rule asks for.
#include <cstdlib>
#include <new>

#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/types/DalDataTypeMap.h"

namespace halvoy {

// ---- Field values: a field without a converter takes the store's own path

const TDalFieldDesc* TDalRecordSet::MappedField(const TFieldDesc* field) const {
  const auto* dal = dynamic_cast<const TDalFieldDesc*>(field);
  return dal != nullptr && dal->OnDemandConverter() != nullptr ? dal : nullptr;
}

void TDalRecordSet::ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool needConvert, void* dest,
                                 Word& destLen) {
  const TDalFieldDesc* mapped = needConvert ? MappedField(field) : nullptr;
  if (mapped == nullptr) {
    TMemData::ReadFieldBuf(field, fieldBuf, needConvert, dest, destLen);
    return;
  }
  ReadMapped(mapped, fieldBuf, dest, destLen);
}

Byte* TDalRecordSet::GetFieldValueBuf(const TFieldDesc* field, Byte* buf, Word len, Word dataType,
                                      bool isChild, bool isFixed, bool& inPlace) {
  const TDalFieldDesc* mapped = MappedField(field);
  if (mapped == nullptr)
    return TMemData::GetFieldValueBuf(field, buf, len, dataType, isChild, isFixed, inPlace);
  Byte* value = static_cast<Byte*>(std::calloc(
      1, static_cast<std::size_t>(GetBufferSize(mapped->GetDataType(), mapped->GetLength())) + 2));
  if (value == nullptr) throw std::bad_alloc();
  try {
    Word valueLen = len;
    ReadMapped(mapped, buf, value, valueLen);
  } catch (...) {
    std::free(value);
    throw;
  }
  inPlace = false;
  return value;
}

namespace {

// The internal form a mapped date or time value passes through: day number, milliseconds since
// midnight, or milliseconds since 0001-01-01; other types convert in place (size 0).
Integer MappedDateKind(Word dataType, std::size_t& size) {
  switch (dataType) {
    case dtDate: size = 4; return dtkDate;
    case dtTime: size = 4; return dtkTime;
    case dtDateTime: size = 8; return dtkMSecs;
    default: size = 0; return 0;
  }
}

}  // namespace

void TDalRecordSet::PrepareConvertInfo(const TDalFieldDesc* field, TConvertInfo& info) {
  info.Heap = &StringHeap();
  if (const TDalMapRule* rule = field->MapRule()) {
    info.IgnoreErrors = rule->IgnoreErrors();
    info.Format = rule->Format();
  }
}

void TDalRecordSet::RaiseMappingError(const TDalFieldDesc* field, TConvertStatus status,
                                      const String& valueText) {
  throw EDataMappingError("Field: " + field->Name() + "\r\n" +
                          Format(ConvertStatusMessages()[static_cast<std::size_t>(status)], {valueText}));
}

void TDalRecordSet::ReadMapped(const TDalFieldDesc* field, Byte* fieldBuf, void* dest, Word& destLen) {
  const Word storedType = field->DataType();
  Byte temp[8] = {};
  std::size_t tempSize = 0;
  const Integer kind = MappedDateKind(storedType, tempSize);
  const void* source = fieldBuf;
  if (tempSize != 0) {
    DateTimeToInternal(kind, fieldBuf, temp, false);
    source = temp;
  }
  const Word storedLen = destLen;
  TConvertInfo info;
  PrepareConvertInfo(field, info);
  info.Src = source;
  info.SrcLength = field->HasValueLen() ? storedLen : field->Length();
  info.SrcScale = field->Scale();
  info.Dst = dest;
  info.DstLength = field->MapLength();
  info.DstScale = field->MapScale();
  const TConvertStatus status = (*field->OnDemandConverter()->ReadConverter())(info);
  if (status != cvOk && !info.IgnoreErrors) {
    destLen = 0;
    RaiseMappingError(field, status,
                      VarToStr(BufToVariant(fieldBuf, storedLen, false, field->Fixed(), false,
                                            field->SubDataType(), storedType)));
  }
  destLen = field->MapHasValueLen() ? static_cast<Word>(info.DstLength) : 0;
}

void TDalRecordSet::WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len,
                                  bool needConvert, bool raw, Word* valueLen) {
  const TDalFieldDesc* mapped = needConvert ? MappedField(field) : nullptr;
  if (mapped == nullptr || mapped->OnDemandConverter()->WriteConverter() == nullptr) {
    TMemData::WriteFieldBuf(field, fieldBuf, value, len, needConvert, raw, valueLen);
    return;
  }
  const Word storedType = mapped->DataType();
  Byte temp[8] = {};
  std::size_t tempSize = 0;
  const Integer kind = MappedDateKind(storedType, tempSize);
  TConvertInfo info;
  PrepareConvertInfo(mapped, info);
  info.Src = value;
  info.SrcLength = mapped->MapHasValueLen() ? len : mapped->MapLength();
  info.SrcScale = mapped->MapScale();
  info.Dst = tempSize != 0 ? static_cast<void*>(temp) : fieldBuf;
  info.DstLength = mapped->Length();
  info.DstScale = mapped->Scale();
  const TConvertStatus status = (*mapped->OnDemandConverter()->WriteConverter())(info);
  if (status != cvOk && !info.IgnoreErrors) {
    RaiseMappingError(mapped, status,
                      VarToStr(BufToVariant(value, len, false, false, false, 0, mapped->GetDataType())));
  }
  if (mapped->HasValueLen() && valueLen != nullptr) *valueLen = static_cast<Word>(info.DstLength);
  if (tempSize != 0) InternalToDateTime(kind, temp, fieldBuf, false);
}

}  // namespace halvoy
