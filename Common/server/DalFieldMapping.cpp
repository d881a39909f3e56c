// The server record set's field mapping and field encryption: values of a field with a converter
// are read and written through it in the type the mapping rule asks for, and the encrypted fields
// are decrypted as rows arrive.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataInt.h"
#include "Common/store/MemDataTypes.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

// Frees a buffer of the C heap when it goes.
struct TScopeFree {
  void* buf;
  ~TScopeFree() { std::free(buf); }
};

}  // namespace

// ---- Field values: a field without a converter takes the store's own path

const TDalFieldDesc* TDalRecordSet::MappedField(const TFieldDesc* field) const {
  const auto* dal = AsDalFieldDesc(field);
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

Byte* TDalRecordSet::GetFieldValueBuf(const TFieldDesc* field, Byte* buf, Word& len, Word& dataType,
                                      bool isChild, bool isFixed, bool& inPlace) {
  const TDalFieldDesc* mapped = MappedField(field);
  if (mapped == nullptr)
    return TMemData::GetFieldValueBuf(field, buf, len, dataType, isChild, isFixed, inPlace);
  // Zero-filled: a heap type's converter lets go of the reference it finds there.
  const Word mappedType = mapped->GetDataType();
  Byte* value = static_cast<Byte*>(
      std::calloc(1, static_cast<std::size_t>(GetBufferSize(mappedType, mapped->GetLength())) + 4));
  if (value == nullptr) throw std::bad_alloc();
  Word valueLen = len;
  try {
    ReadMapped(mapped, buf, value, valueLen);
  } catch (...) {
    std::free(value);
    throw;
  }
  // The converter writes bytes behind their length word, in place or on the heap; the store keeps
  // the length apart, and so the buffer is given in the store's form.
  dataType = mappedType;
  if (dataType == dtVarBytes) std::memmove(value, value + kValueLenSize, valueLen);
  if (dataType == dtVarBytesRef && ReadHeapRef(value) != nullptr)
    WriteHeapRef(value, static_cast<Byte*>(ReadHeapRef(value)) + kValueLenSize);
  len = valueLen;
  inPlace = false;
  return value;
}

Variant TDalRecordSet::GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline,
                                         bool oldValue) {
  const TDalFieldDesc* mapped = MappedField(field);
  if (mapped == nullptr || field->HasParent())
    return TMemData::GetFieldAsVariant(field, recBuf, heapAsInline, oldValue);
  if (GetNull(field, recBuf)) return Null();
  // The stored value's type and length would misread the converted bytes.
  Word len = field->HasValueLen() ? LoadUnaligned<Word>(recBuf + field->Offset()) : 0;
  Word dataType = field->DataType();
  bool inPlace = true;
  Byte* value =
      GetFieldValueBuf(field, recBuf + field->DataOffset(), len, dataType, false, field->Fixed(), inPlace);
  const TScopeFree release{value};
  return BufToVariant(value, len, false, false, false, field->SubDataType(), dataType);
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
    // A SQL timestamp is shown as the rule would write it.
    const String valueText = storedType == dtSqlTimeStamp
                                 ? SQLTimeStampToStr(info.Format, LoadUnaligned<TSQLTimeStamp>(fieldBuf))
                                 : VarToStr(BufToVariant(fieldBuf, storedLen, false, field->Fixed(), false,
                                                         field->SubDataType(), storedType));
    RaiseMappingError(field, status, valueText);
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

// ---- Mapping rules

namespace {

// The store keeps a byte value's length apart from its bytes: its converters read and write the
// bytes alone, as those of the unprefixed byte types do.
Word ConverterKindOf(Word dataType) noexcept {
  switch (dataType) {
    case dtVarBytes: return dtFixedBytes;
    case dtVarBytesRef: return dtBytesRef;
    default: return dataType;
  }
}

// Whether a rule found for the field leaves it as it is: its own type, and for the types with a
// length (and the scaled ones, a scale) the same one or none.
bool RuleRestatesField(const TDalMapRule& rule, const TFieldDesc& field) {
  if (rule.DataType() != field.DataType()) return false;
  const bool sameLength = rule.FieldLength() == -1 || rule.FieldLength() == field.Length();
  const bool sameScale = rule.FieldScale() == -1 || rule.FieldScale() == field.Scale();
  switch (field.DataType()) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtWideText:
    case dtWideTextRef:
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: return sameLength;
    case dtBcd:
    case dtFmtBcd: return sameLength && sameScale;
    default: return true;
  }
}

}  // namespace

TOnDemandConverter* TDalRecordSet::GetFieldConverter(const TDalFieldDesc* field, TDalMapRule*& rule) {
  return FindMapRuleConverter(field->Name(), field->DataType(), rule, field->DBScale(), field->DBLength(),
                              field->DBType());
}

TOnDemandConverter* TDalRecordSet::FindMapRuleConverter(const String& name, Word dataType, TDalMapRule*& rule,
                                                        Integer dbScale, Integer dbLength, Word dbType) {
  const TDalConnection* connection = GetConnection();
  rule = FindMapRule(data_type_map_.get(), connection != nullptr ? connection->MapRules() : nullptr, name,
                     dbType, dbLength, dbScale);
  if (rule == nullptr) return nullptr;
  // Kinds that differ only in where the characters or bytes are kept count as one type.
  if (InlineDataType(rule->DataType()) == InlineDataType(dataType) &&
      (rule->FieldLength() == -1 || rule->FieldLength() == dbLength) &&
      (rule->FieldScale() == -1 || rule->FieldScale() == dbScale)) {
    rule = nullptr;
    return nullptr;
  }
  return data_type_map_->GetConverterManager()->FindOnDemandConverter(ConverterKindOf(dataType),
                                                                      rule->DataType());
}

namespace {

// The names of an encrypted-fields list, as the SQL info splits and unquotes them.
std::vector<String> EncryptedNames(const String& text, const TSQLInfo& sqlInfo) {
  TOwned<TStringList> list = MakeOwned<TStringList>();
  sqlInfo.NamesToList(text, list.get(), true);
  std::vector<String> names;
  for (Integer i = 0; i < list->Count(); ++i) names.push_back(list->Strings(i));
  return names;
}

// Names the field's database type, or its data type when the type table does not know it.
[[noreturn]] void RaiseCannotEncrypt(const TDalFieldDesc& field) {
  const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(field.DBType());
  throw Exception(
      Format(SDataTypeCannotBeEncrypted, {info != nullptr ? info->Name() : IntToStr(field.DataType())}));
}

bool NameListed(const std::vector<String>& names, const TFieldDesc& field) {
  for (const String& name : names) {
    if (AnsiSameText(name, field.Name()) || AnsiSameText(name, field.ActualName())) return true;
  }
  return false;
}

}  // namespace

TFetchConverter* TDalRecordSet::GetMapOnDemandConverter(const String& name, Word dbType, Integer length,
                                                        Integer scale) {
  if (!encrypted_fields_.empty()) {
    for (const String& listed : EncryptedNames(encrypted_fields_, *command_->GetSQLInfo())) {
      if (AnsiSameText(listed, name)) return nullptr;
    }
  }
  const TDalConnection* connection = GetConnection();
  const TDalMapRule* rule =
      FindMapRule(data_type_map_.get(), connection != nullptr ? connection->MapRules() : nullptr, name,
                  dbType, length, scale);
  if (rule == nullptr) return nullptr;
  return data_type_map_->GetConverterManager()->FindFetchConverter(dbType, length, scale, rule->DataType());
}

// ---- Field set-up

void TDalRecordSet::InternalInitFieldDescs() {
  TMemData::InternalInitFieldDescs();
  InitFieldsMapping();
  InitEncryptedFields();
}

void TDalRecordSet::InitFieldsMapping() {
  const TDalConnection* connection = GetConnection();
  const bool anyRule =
      data_type_map_->Count() > 0 ||
      (connection != nullptr && connection->MapRules() != nullptr && connection->MapRules()->Count() > 0);
  if (!data_type_map_->Enabled() || !anyRule) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = AsDalFieldDesc(Fields().GetItem(i));
    if (field == nullptr) continue;
    field->SetMapRule(nullptr);
    field->SetOnDemandConverter(nullptr);
    TDalMapRule* rule = nullptr;
    TOnDemandConverter* converter = GetFieldConverter(field, rule);
    if (rule == nullptr || RuleRestatesField(*rule, *field)) continue;
    field->SetMapRule(rule);
    if (converter == nullptr) continue;
    field->SetOnDemandConverter(converter);
    field->SetMapHasValueLen(HasValueLen(converter->DestinationType()));
    field->SetMapLength(MappedFieldLength(*converter, *DataClass(), rule->FieldLength(), field->Length()));
    field->SetMapScale(MappedFieldScale(*converter, rule->FieldScale(), field->Scale()));
  }
}

void TDalRecordSet::InitEncryptedFields() {
  // Only this marks a field encrypted, and it counts each it marks: with none counted there is
  // nothing to undo (a field made since starts unmarked).
  if (encrypted_count_ > 0) {
    for (Integer i = 0; i < Fields().Count(); ++i) {
      if (auto* field = AsDalFieldDesc(Fields().GetItem(i))) {
        field->SetEncryptProc(TEncryptProc());
        field->SetDecryptProc(TDecryptProc());
        field->SetEncryptState(-1);
      }
    }
  }
  encrypted_count_ = 0;
  if (encryptor_ == nullptr || encrypted_fields_.empty()) return;
  const std::vector<String> names = EncryptedNames(encrypted_fields_, *command_->GetSQLInfo());
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = AsDalFieldDesc(Fields().GetItem(i));
    if (field == nullptr || !NameListed(names, *field)) continue;
    if (field->FieldDescKind() != fdkData || field->HasParent() || !IsVarLengthDataType(field->DataType())) {
      RaiseCannotEncrypt(*field);
    }
    field->SetEncryptProc(TDalEncryptorUtils::GetEncryptProc(encryptor_));
    field->SetDecryptProc(TDalEncryptorUtils::GetDecryptProc(encryptor_));
    field->SetEncryptState((1 << (encrypted_count_ % 8)) | ((encrypted_count_ / 8) << 8));
    ++encrypted_count_;
  }
}

void TDalRecordSet::SetEncryptor(TDalEncryptor* value) {
  if (value == encryptor_) return;
  encryptor_ = value;
  // The fields' procedures point into the old encryptor: they go with it. The layout stays until
  // the fields are set up again.
  for (Integer i = 0; i < Fields().Count(); ++i) {
    if (auto* field = AsDalFieldDesc(Fields().GetItem(i))) {
      if (field->EncryptState() < 0) continue;
      field->SetEncryptProc(value != nullptr ? TDalEncryptorUtils::GetEncryptProc(value) : TEncryptProc());
      field->SetDecryptProc(value != nullptr ? TDalEncryptorUtils::GetDecryptProc(value) : TDecryptProc());
    }
  }
}

// ---- Encryption state

namespace {

const TDalFieldDesc* EncryptedField(const TFieldDesc* field) {
  const auto* dal = AsDalFieldDesc(field);
  return dal != nullptr && dal->EncryptState() >= 0 ? dal : nullptr;
}

}  // namespace

// Both run for every fetched value: a set without encrypted fields answers before the cast.
bool TDalRecordSet::GetFieldEncryptState(const TFieldDesc* field, const Byte* recBuf) const {
  if (encrypt_offset_ < 0) return false;
  const TDalFieldDesc* encrypted = EncryptedField(field);
  if (encrypted == nullptr) return false;
  const Integer state = encrypted->EncryptState();
  return (recBuf[encrypt_offset_ + (state >> 8)] & (state & 0xFF)) != 0;
}

void TDalRecordSet::SetFieldEncryptState(const TFieldDesc* field, Byte* recBuf, bool value) const {
  if (encrypt_offset_ < 0) return;
  const TDalFieldDesc* encrypted = EncryptedField(field);
  if (encrypted == nullptr) return;
  const Integer state = encrypted->EncryptState();
  Byte& bits = recBuf[encrypt_offset_ + (state >> 8)];
  const auto mask = static_cast<Byte>(state & 0xFF);
  bits = value ? static_cast<Byte>(bits | mask) : static_cast<Byte>(bits & ~mask);
}

void TDalRecordSet::SetNull(const TFieldDesc* field, Byte* recBuf, bool value) {
  TMemData::SetNull(field, recBuf, value);
  if (encrypt_offset_ >= 0) SetFieldEncryptState(field, recBuf, !value);
}

// ---- Decrypting fetched rows

void TDalRecordSet::DecryptBlock(TBlockHeader* block, Integer count) {
  if (encryptor_ == nullptr || encrypted_count_ == 0) return;
  for (Integer i = 0; i < count; ++i) DecryptRecord(ItemRecord(BlockItem(block, i, record_size_)));
}

void TDalRecordSet::DecryptRecord(Byte* recBuf) {
  std::memset(recBuf + encrypt_offset_, 0, static_cast<std::size_t>((encrypted_count_ - 1) / 8 + 1));
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const auto* field = AsDalFieldDesc(Fields().GetItem(i));
    if (field == nullptr || !field->DecryptProc()) continue;
    // The key-only stage holds the key and the prefetched fields alone.
    if (smart_fetch_stage_ == sfKeyOnly && !field->IsKey() && !field->IsPrefetched()) continue;
    if (GetNull(field, recBuf)) continue;
    DecryptField(field, recBuf);
  }
}

void TDalRecordSet::DecryptField(const TDalFieldDesc* field, Byte* recBuf) {
  const Word storedType = field->DataType();
  Byte* const slot = recBuf + field->DataOffset();
  const bool heap = storedType == dtAnsiTextRef || storedType == dtWideTextRef || storedType == dtVarBytesRef;
  const Word storedLen = field->HasValueLen() ? LoadUnaligned<Word>(recBuf + field->Offset()) : 0;
  Integer status = kNotEncrypted;
  Integer length = 0;
  // Decrypted in place: the plain value must fit where the stored one is kept, the field's room
  // for an inline value, the value's own bytes on the heap.
  auto checkFits = [&](Integer plainBytes, Integer room) {
    if (plainBytes < 0 || plainBytes > room) throw EInvalidEncData(SInvalidEncDataSize);
  };
  switch (const Word kind = GetDecryptDataType(storedType)) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      auto* text = static_cast<char*>(heap ? ReadHeapRef(slot) : slot);
      length = storedLen;
      if (text == nullptr || length == 0) return;
      field->DecryptProc()(text, dtAnsiText, status, length);
      if (status == kNotEncrypted) break;
      checkFits(length, heap ? storedLen : field->Length());
      text[length] = 0;
      StoreUnaligned<Word>(recBuf + field->Offset(), static_cast<Word>(length));
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      auto* text = static_cast<WideChar*>(heap ? ReadHeapRef(slot) : slot);
      length = storedLen;
      if (text == nullptr || length == 0) return;
      field->DecryptProc()(text, dtWideText, status, length);
      if (status == kNotEncrypted) break;
      checkFits(length / 2, heap ? storedLen : field->Length());
      text[length / 2] = 0;
      StoreUnaligned<Word>(recBuf + field->Offset(), static_cast<Word>(length / 2));
      break;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      auto* bytes = static_cast<Byte*>(heap ? ReadHeapRef(slot) : slot);
      length = storedLen;
      if (bytes == nullptr || length == 0) return;
      field->DecryptProc()(bytes, dtFixedBytes, status, length);
      if (status == kNotEncrypted) break;
      checkFits(length, heap ? storedLen : field->Length());
      StoreUnaligned<Word>(recBuf + field->Offset(), static_cast<Word>(length));
      break;
    }
    case dtBlob: {
      auto* blob = static_cast<TBlob*>(ReadObjectRef(slot));
      if (blob == nullptr) return;
      length = blob->GetSize();
      if (length == 0) return;
      // The plain value is the value as read: an undo or the old value must not give the stored form.
      TBlobRollbackPause pause(*blob);
      field->DecryptProc()(blob, dtBlob, status, length);
      if (status != kNotEncrypted && length == 0) blob->Clear();
      break;
    }
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectRef(slot));
      if (blob == nullptr) return;
      const Integer size = blob->GetSize();
      if (size == 0) return;
      // Room for a terminator of either width after the bytes read.
      std::vector<Byte> bytes(static_cast<std::size_t>(size) + 2, 0);
      blob->Read(0, size, bytes.data());
      length = kind == dtWideMemo ? size / 2 : size;
      field->DecryptProc()(bytes.data(), kind, status, length);
      if (status == kNotEncrypted) break;
      checkFits(length, size);
      TBlobRollbackPause pause(*blob);
      blob->Clear();
      if (length > 0) blob->Write(0, length, bytes.data());
      break;
    }
    default: RaiseCannotEncrypt(*field);
  }
  if (status == kDataSkipped && length == 0) {
    SetNull(field, recBuf, true);
  } else {
    SetFieldEncryptState(field, recBuf, status == kDecrypted);
  }
}

}  // namespace halvoy
