#include "Common/store/MemData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Common/base/CLRClasses.h"
#include "Common/base/DalTypes.h"
#include "Common/base/MemUtils.h"
#include "Common/base/SharedObject.h"
#include "Common/store/Blob.h"
#include "Common/store/DalCompare.h"
#include "Common/store/DalFilter.h"
#include "Common/store/ObjectTypes.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

HALVOY_DATA_IMPL(TData, TObject)
HALVOY_DATA_IMPL(TMemData, TData)
HALVOY_CLASS_IMPL(TBlockManager, TObject)

// The visible items by record number.
class TRecordNoCache : public TObject {
  HALVOY_CLASS(TRecordNoCache, TObject)
 public:
  std::vector<TItemHeader*> items;
};

HALVOY_CLASS_IMPL(TRecordNoCache, TObject)

namespace {

Integer g_refresh_iteration = 1;
TWaitHook g_begin_wait = nullptr;
TWaitHook g_end_wait = nullptr;
THostAppNameHook g_host_app_name = nullptr;

[[noreturn]] void CannotConvert() { throw EConvertError("Cannot convert type"); }

// Copies a fixed-size value; the usual sizes are copied inline rather than through a library call.
void CopyFixedValue(void* to, const void* from, std::size_t size) noexcept {
  switch (size) {
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, size); break;
  }
}

bool IsHeapType(Word dataType) noexcept {
  return dataType == dtAnsiTextRef || dataType == dtWideTextRef || dataType == dtVarBytesRef;
}

template <class C>
Integer ExpandLineBreaks(const C* source, Integer sourceLen, C* dest, Integer limit) {
  Integer i = 0;
  Integer j = 0;
  while (i < sourceLen && j < limit) {
    C c = source[i];
    if (c == 0) break;
    if (c == C('\r') && i + 1 < sourceLen && source[i + 1] == C('\n')) {
      dest[j++] = C('\r');
      dest[j++] = C('\n');
      i += 2;
    } else if (c == C('\n')) {
      dest[j++] = C('\r');
      dest[j++] = C('\n');
      ++i;
    } else {
      dest[j++] = c;
      ++i;
    }
  }
  if (j > limit) j = limit;
  dest[j] = 0;
  return j;
}

template <class C>
Integer CollapseLineBreaks(const C* source, Integer sourceLen, C* dest, Integer limit) {
  Integer i = 0;
  Integer j = 0;
  while (i < sourceLen && j < limit) {
    if (source[i] == C('\r') && i + 1 < sourceLen && source[i + 1] == C('\n')) ++i;
    dest[j++] = source[i++];
  }
  dest[j] = 0;
  return j;
}

// The numeric variant kinds: integers of every width and the floats; not booleans.
bool IsNumericKind(TVarType type) noexcept { return type != varBoolean && VarTypeIsNumeric(type); }

bool IsIntegerKind(TVarType type) noexcept { return type != varBoolean && VarTypeIsOrdinal(type); }

bool IsStringKind(TVarType type) noexcept { return type == varString || type == varOleStr; }

Variant ByteArray(const void* bytes, Integer len) {
  Variant v = VarArrayCreate({0, len - 1}, varByte);
  if (len > 0) {
    std::memcpy(VarArrayLock(v), bytes, static_cast<std::size_t>(len));
    VarArrayUnlock(v);
  }
  return v;
}

Double Pow10(Integer scale) noexcept {
  Double p = 1;
  for (Integer i = 0; i < scale; ++i) p *= 10;
  return p;
}

Integer DateKind(Word dataType) noexcept {
  return dataType == dtDate ? dtkDate : dataType == dtTime ? dtkTime : dtkMSecs;
}

// Frees a value buffer that was not in place (GetFieldValueBuf, GetAttributeValue).
struct TValueBufferGuard {
  void* buf;
  bool owned;
  ~TValueBufferGuard() {
    if (owned) Marshal::FreeMemory(buf);
  }
};

// Switches a blob to its rollback data for one read when asked, and back afterwards.
class TOldValueView {
 public:
  TOldValueView(TBlob* blob, bool oldValue) : blob_(blob), on_(oldValue && !blob->GetViewRollback()) {
    if (on_) blob_->SetViewRollback(true);
  }
  ~TOldValueView() {
    if (on_) blob_->SetViewRollback(false);
  }
  TOldValueView(const TOldValueView&) = delete;
  TOldValueView& operator=(const TOldValueView&) = delete;

 private:
  TBlob* blob_;
  bool on_;
};

}  // namespace

// ---- line breaks

Integer ExpandLineBreaksA(const char* source, Integer sourceLen, char* dest, Integer limit) {
  return ExpandLineBreaks(source, sourceLen, dest, limit);
}

Integer CollapseLineBreaksA(const char* source, Integer sourceLen, char* dest, Integer limit) {
  return CollapseLineBreaks(source, sourceLen, dest, limit);
}

Integer ExpandLineBreaksW(const WideChar* source, Integer sourceLen, WideChar* dest, Integer limit) {
  return ExpandLineBreaks(source, sourceLen, dest, limit);
}

Integer CollapseLineBreaksW(const WideChar* source, Integer sourceLen, WideChar* dest, Integer limit) {
  return CollapseLineBreaks(source, sourceLen, dest, limit);
}

// ---- global hooks

void SetWaitHooks(TWaitHook beginWait, TWaitHook endWait) noexcept {
  g_begin_wait = beginWait;
  g_end_wait = endWait;
}

void CallBeginWaitHook() {
  if (g_begin_wait != nullptr) g_begin_wait();
}

void CallEndWaitHook() {
  if (g_end_wait != nullptr) g_end_wait();
}

void SetHostAppNameHook(THostAppNameHook hook) noexcept { g_host_app_name = hook; }

String GetHostAppName() { return g_host_app_name != nullptr ? g_host_app_name() : String(); }

void InitializeMemData() {
  g_refresh_iteration = 1;
  SetWaitHooks(nullptr, nullptr);
  g_host_app_name = nullptr;
}

void FinalizeMemData() {
  SetWaitHooks(nullptr, nullptr);
  g_host_app_name = nullptr;
}

// ---- TData: construction

TData::TData() {
  filter_item_types_ = ItemTypeBit(usUnmodified) | ItemTypeBit(usModified) | ItemTypeBit(usInserted);
}

TData::~TData() {
  FreeAndNil(clones_);
  FreeAndNil(clones_lock_);
}

void TData::AfterConstruction() {
  TObject::AfterConstruction();
  CreateStructures();
}

void TData::BeforeDestruction() {
  if (fields_ != nullptr) {
    Close();
    ClearFields();
  }
  FreeStructures();
  TObject::BeforeDestruction();
}

void TData::CreateStructures() {
  fields_ = Create<TFieldDescs>();
  string_heap_ = Create<TStringHeap>();
  constraints_ = Create<TDalObjectList>();
  field_constraints_ = Create<TDalObjectList>();
}

void TData::FreeStructures() {
  if (source_ != nullptr) return;
  FreeAndNil(field_constraints_);
  FreeAndNil(constraints_);
  FreeAndNil(string_heap_);
  FreeAndNil(fields_);
  FreeAndNil(filter_);
}

// ---- TData: lifecycle

void TData::Open() {
  if (active_) return;
  InitData();
  try {
    InternalOpen(false);
    if (filter_ != nullptr) filter_->CreateExpression();
  } catch (...) {
    FreeData();
    throw;
  }
  active_ = true;
}

void TData::Close() {
  try {
    if (active_) {
      try {
        CloseClones();
        if (source_ != nullptr) {
          DetachFromSource();
        } else {
          InternalClose();
        }
      } catch (...) {
        active_ = false;
        throw;
      }
      active_ = false;
    }
  } catch (...) {
    FreeData();
    if (auto_init_fields_ && !prepared_) ClearFields();
    throw;
  }
  FreeData();
  if (auto_init_fields_ && !prepared_) ClearFields();
}

void TData::Prepare() {
  InternalPrepare();
  prepared_ = true;
}

void TData::UnPrepare() {
  if (!prepared_) return;
  prepared_ = false;
  if (auto_init_fields_) ClearFields();
  InternalUnPrepare();
}

bool TData::IsFullReopen() { return true; }

void TData::Reopen() {
  Close();
  Open();
}

void TData::InternalPrepare() {}
void TData::InternalUnPrepare() {}
void TData::InternalOpen(bool) {}
void TData::InternalClose() {}

void TData::InitData() {
  bof_ = true;
  eof_ = true;
  record_count_ = 0;
  rec_no_offset_ = 0;
}

void TData::FreeData() { TData::InitData(); }

void TData::CheckFetched(Byte*, const TFieldDesc*) {}
void TData::AddRefRecord(Byte*) {}
void TData::ReleaseRecord(Byte*, bool) {}

// ---- TData: field list

TFieldDescClass TData::GetFieldDescClass() { return AsFieldDescClass(TFieldDesc::StaticClass()); }

TFieldDesc* TData::CreateFieldDesc() { return GetFieldDescClass()->Create(DataClass()); }

TFieldDesc* TData::FindField(const String& name) const { return fields_->FindField(name); }

TFieldDesc* TData::FieldByName(const String& name) const { return fields_->FieldByName(name); }

bool TData::SameFieldType(const TFieldDesc* a, const TFieldDesc* b) const {
  return a->DataType() == b->DataType() && (a->DataType() != dtFixedBytes || a->Length() == b->Length()) &&
         !a->IsBlob();
}

bool TData::IsFieldListVolatile() { return false; }

void TData::CreateFieldDescs() {}

void TData::InitFields() {
  InternalInitFieldDescs();
  indicator_item_size_ = GetIndicatorItemSize();
  InitRecordSize();
  InitCalcDataSize();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::ExplicitInitFields() { InitFields(); }

void TData::ClearFields() {
  fields_->Clear();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::InternalInitFieldDescs() {
  if (auto_init_fields_) {
    TDataChangeProc saved = OnFieldsChanged;
    OnFieldsChanged = nullptr;
    try {
      ClearFields();
    } catch (...) {
      OnFieldsChanged = saved;
      throw;
    }
    OnFieldsChanged = saved;
    CreateFieldDescs();
    if (AfterInitFieldDescs) AfterInitFieldDescs();
    MakeUniqueFieldNames();
  }
  has_blob_fields_ = false;
  has_complex_fields_ = false;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    has_blob_fields_ = has_blob_fields_ || fields_->GetItem(i)->IsBlob();
    has_complex_fields_ = has_complex_fields_ || fields_->GetItem(i)->IsComplex();
  }
}

void TData::MakeUniqueFieldNames() {
  std::vector<TFieldDesc*> sorted;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (!field->HasParent()) {
      field->SetDuplicateNameMark(false);
      sorted.push_back(field);
    }
  }
  std::sort(sorted.begin(), sorted.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
    int c = AnsiCompareText(a->Name(), b->Name());
    return c != 0 ? c < 0 : a->FieldNo() < b->FieldNo();
  });
  // Equal names end up adjacent: every pair of them is marked.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (AnsiCompareText(sorted[i - 1]->Name(), sorted[i]->Name()) == 0) {
      sorted[i - 1]->SetDuplicateNameMark(true);
      sorted[i]->SetDuplicateNameMark(true);
    }
  }
  Integer n = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    TFieldDesc* field = sorted[i];
    if (!field->DuplicateNameMark() && !field->Name().empty()) {
      n = 0;
      continue;
    }
    if (n > 1) {
      const String& prev = sorted[i - 1]->Name();
      String suffix = kUniqueFieldNameSeparator;
      suffix += IntToStr(n - 1);
      String stem = prev.size() > suffix.size() ? prev.substr(0, prev.size() - suffix.size()) : String();
      if (!AnsiSameText(stem, field->Name())) n = 0;
    }
    if (n != 0 || field->Name().empty()) {
      String candidate = field->Name() + kUniqueFieldNameSeparator + IntToStr(n);
      while (FindField(candidate) != nullptr) {
        ++n;
        candidate = field->Name() + kUniqueFieldNameSeparator + IntToStr(n);
      }
      field->SetName(candidate);
    }
    ++n;
  }
}

Integer TData::GetIndicatorItemSize() { return 1; }

Integer TData::GetIndicatorSize() { return GetIndicatorItemSize() * fields_->Count(); }

void TData::InitRecordSize() {
  data_size_ = 0;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (field->FieldDescKind() == fdkCalculated || field->HasParent()) continue;
    if (field->DataType() == dtWideText && data_size_ % 2 != 0) ++data_size_;
    field->SetOffset(data_size_);
    field->SetDataOffset(data_size_ + (field->HasValueLen() ? kValueLenSize : 0));
    data_size_ += field->Size();
  }
  record_size_ = data_size_ + GetIndicatorSize();
  if (record_size_ % 2 != 0) ++record_size_;
}

void TData::InitCalcDataSize() {
  calc_data_size_ = 0;
  Integer count = 0;
  only_data_fields_ = true;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (field->HasParent()) only_data_fields_ = false;
    if (field->FieldDescKind() != fdkCalculated) continue;
    only_data_fields_ = false;
    if (field->DataType() == dtWideText && (record_size_ + calc_data_size_) % 2 != 0) ++calc_data_size_;
    Integer offset = record_size_ + calc_data_size_;
    field->SetOffset(offset);
    field->SetDataOffset(offset + (field->HasValueLen() ? kValueLenSize : 0));
    calc_data_size_ += field->Size();
    field->SetCalcIndex(++count);
  }
  calc_record_size_ = count * indicator_item_size_ + calc_data_size_;
  if (calc_record_size_ % 2 != 0) ++calc_record_size_;
}

void TData::CreateObjectFields(TObjectType* objectType, TFieldDesc* parent) {
  const bool byName = objectType->DataType() == dtObject || objectType->DataType() == dtTable;
  const Integer count = byName || sparse_arrays_ ? 1 : std::min(objectType->Size(), MaxArrayItem());
  for (Integer a = 0; a < objectType->GetAttributeCount(); ++a) {
    TAttribute* attribute = objectType->GetAttribute(a);
    for (Integer index = 0; index < count; ++index) {
      TFieldDesc* field = CreateFieldDesc();
      try {
        field->SetParentField(parent);
        const String name = byName ? attribute->GetName() : GetArrayFieldName(objectType, index);
        field->SetName(name);
        if (parent == nullptr) {
          field->SetActualName(name);
        } else {
          field->SetActualName(byName ? parent->ActualName() + "." + name : parent->ActualName() + name);
        }
        field->SetDataType(attribute->DataType());
        field->SetSize(attribute->Size());
        field->SetFixed(attribute->Fixed());
        field->SetLength(attribute->Length());
        field->SetFieldNo(static_cast<Word>(fields_->Count() + 1));
        field->SetObjectType(attribute->ObjectType());
        field->SetReadOnly(parent != nullptr && parent->ReadOnly());
      } catch (...) {
        field->Free();
        throw;
      }
      fields_->Add(field);
      if ((field->DataType() == dtObject || field->DataType() == dtArray) && field->ObjectType() != nullptr) {
        CreateObjectFields(field->ObjectType(), field);
      }
    }
  }
}

String TData::GetArrayFieldName(TObjectType*, Integer itemIndex) {
  String name(1, '[');
  name += IntToStr(itemIndex);
  name += ']';
  return name;
}

String TData::GetChildFieldPath(const TFieldDesc* field, TFieldDesc*& rootField) const {
  String path = field->Name();
  TFieldDesc* ancestor = field->ParentField();
  while (ancestor != nullptr && ancestor->HasParent()) {
    path = ancestor->DataType() == dtArray ? ancestor->Name() + path : ancestor->Name() + "." + path;
    ancestor = ancestor->ParentField();
  }
  rootField = ancestor;
  return path;
}

// ---- TData: record buffers

Byte* TData::AllocRecBuf(bool withCalcArea) const {
  std::size_t size = static_cast<std::size_t>(record_size_) + (withCalcArea ? calc_record_size_ : 0);
  auto* recBuf = static_cast<Byte*>(std::calloc(std::max<std::size_t>(size, 1), 1));
  if (recBuf == nullptr) throw EOutOfMemory("Out of memory");
  return recBuf;
}

void TData::FreeRecBuf(Byte* recBuf) noexcept { std::free(recBuf); }

void TData::InitRecord(Byte* recBuf) {
  if (has_complex_fields_) std::memset(recBuf, 0, static_cast<std::size_t>(record_size_));
  if (only_data_fields_ && indicator_item_size_ == 1) {
    std::memset(recBuf + data_size_, 1, static_cast<std::size_t>(fields_->Count()));
    return;
  }
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (field->FieldDescKind() != fdkCalculated && !field->HasParent()) *NullByte(field, recBuf) = 1;
  }
}

Byte* TData::NullByte(const TFieldDesc* field, Byte* recBuf) {
  if (field->FieldDescKind() == fdkCalculated) {
    return recBuf + record_size_ + calc_data_size_ + (field->CalcIndex() - 1) * indicator_item_size_;
  }
  return recBuf + data_size_ + (field->FieldNo() - 1) * indicator_item_size_;
}

// ---- TData: null and changed flags

bool TData::GetNull(const TFieldDesc* field, Byte* recBuf) {
  if (field->HasParent()) return GetChildFieldIsNull(field, recBuf);
  bool isNull = *NullByte(field, recBuf) == 1;
  if (isNull && field->IsBlob() && ReadObjectRef(recBuf + field->DataOffset()) != nullptr) {
    isNull = !CheckBlobNull(field, recBuf);
  }
  return isNull;
}

void TData::SetNull(const TFieldDesc* field, Byte* recBuf, bool value) {
  if (field->HasParent()) {
    if (value) PutChildField(field, recBuf, nullptr, 0);
    return;
  }
  *NullByte(field, recBuf) = value ? 1 : 0;
  if (value && field->IsBlob() && ReadObjectRef(recBuf + field->DataOffset()) != nullptr) {
    GetBlob(field, recBuf)->Clear();
  }
}

bool TData::GetChanged(const TFieldDesc*, Byte*) { return false; }

void TData::SetChanged(const TFieldDesc*, Byte*, bool) {}

bool TData::CheckBlobNull(const TFieldDesc* field, Byte* recBuf) {
  if (GetBlob(field, recBuf)->GetSize() == 0) return false;
  *NullByte(field, recBuf) = 0;
  return true;
}

// ---- TData: reading values

void TData::GetField(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen, bool needConvert,
                     bool& isBlank) {
  isBlank = GetNull(field, recBuf);
  destLen = 0;
  if (dest == nullptr) return;
  Word dataType = field->DataType();
  if (isBlank && !(field->IsComplex() && !IsHeapType(dataType) && dataType != dtVariant)) return;
  if (field->HasParent()) {
    GetChildField(field, recBuf, dest, destLen, needConvert, isBlank);
    return;
  }
  if (field->HasValueLen()) destLen = LoadUnaligned<Word>(recBuf + field->Offset());
  ReadFieldBuf(field, recBuf + field->DataOffset(), needConvert, dest, destLen);
  if (isBlank || destLen == 0) return;
  bool trim = field->Fixed() ? trim_fixed_char_ : trim_var_char_;
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
      if (trim) destLen = static_cast<Word>(RightTrimBuffer(static_cast<char*>(dest), destLen));
      break;
    case dtWideText:
    case dtWideTextRef:
      if (trim) destLen = static_cast<Word>(RightTrimWideBuffer(static_cast<WideChar*>(dest), destLen));
      break;
    case dtFixedBytes:
      if (destLen < field->Length()) {
        std::memset(static_cast<Byte*>(dest) + destLen, 0,
                    static_cast<std::size_t>(field->Length() - destLen));
        destLen = field->Length();
      }
      break;
    default: break;
  }
}

void TData::ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool, void* dest, Word& destLen) {
  switch (field->DataType()) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const char* source = field->DataType() == dtAnsiText ? reinterpret_cast<const char*>(fieldBuf)
                                                           : static_cast<const char*>(ReadHeapRef(fieldBuf));
      auto* out = static_cast<char*>(dest);
      if (source == nullptr) destLen = 0;
      if (GetConvertEOL()) {
        destLen = static_cast<Word>(ExpandLineBreaksA(source, destLen, out, field->Length()));
      } else {
        if (destLen > 0) std::memcpy(out, source, destLen);
        out[destLen] = 0;
      }
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      const void* source = field->DataType() == dtWideText ? fieldBuf : ReadHeapRef(fieldBuf);
      auto* out = static_cast<WideChar*>(dest);
      if (source == nullptr) destLen = 0;
      if (GetConvertEOL()) {
        destLen = static_cast<Word>(
            ExpandLineBreaksW(static_cast<const WideChar*>(source), destLen, out, field->Length()));
      } else {
        if (destLen > 0) std::memcpy(out, source, destLen * sizeof(WideChar));
        out[destLen] = 0;
      }
      break;
    }
    case dtUInt32: StoreUnaligned<UInt64>(dest, LoadUnaligned<Cardinal>(fieldBuf)); break;
    case dtSingle: StoreUnaligned<Double>(dest, LoadUnaligned<Single>(fieldBuf)); break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      DateTimeToInternal(DateKind(field->DataType()), fieldBuf, dest, field->HasParent());
      break;
    case dtFixedBytes: std::memcpy(dest, fieldBuf, destLen); break;
    case dtVarBytes:
    case dtVarBytesRef: {
      const void* source = field->DataType() == dtVarBytes ? fieldBuf : ReadHeapRef(fieldBuf);
      if (source == nullptr) destLen = 0;
      StoreUnaligned<Word>(dest, destLen);
      if (destLen > 0) std::memcpy(static_cast<Byte*>(dest) + kValueLenSize, source, destLen);
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(fieldBuf));
      *static_cast<Variant*>(dest) = obj != nullptr ? obj->Value() : Variant();
      break;
    }
    case dtGuid:
      std::memcpy(dest, fieldBuf, destLen);
      static_cast<char*>(dest)[destLen] = 0;
      break;
    default:
      CopyFixedValue(dest, fieldBuf, field->IsBlob() ? kRefSize : static_cast<std::size_t>(field->Size()));
      break;
  }
}

Byte* TData::GetFieldValueBufEx(Byte* recBuf, const TFieldDesc* field, Word& len, Word& dataType,
                                bool& isChild, bool& isFixed, bool& isNull, bool& inPlace) {
  dataType = field->DataType();
  isChild = field->HasParent();
  isFixed = field->Fixed();
  len = 0;
  if (isChild) {
    void* value = nullptr;
    GetChildFieldValue(field, recBuf, value, len, isNull, inPlace);
    return static_cast<Byte*>(value);
  }
  inPlace = true;
  isNull = GetNull(field, recBuf);
  if (isNull && (!field->IsComplex() || IsHeapType(dataType))) return nullptr;
  if (field->HasValueLen()) len = LoadUnaligned<Word>(recBuf + field->Offset());
  return GetFieldValueBuf(field, recBuf + field->DataOffset(), len, dataType, isChild, isFixed, inPlace);
}

Byte* TData::GetFieldValueBuf(const TFieldDesc*, Byte* buf, Word, Word, bool, bool, bool&) { return buf; }

namespace {

// The value object of a child field's top-level field, and the child's path inside it.
TDBObject* ChildObject(const TData& data, const TFieldDesc* field, Byte* recBuf, String& path) {
  TFieldDesc* root = nullptr;
  path = data.GetChildFieldPath(field, root);
  if (root == nullptr) return nullptr;
  return dynamic_cast<TDBObject*>(TData::ReadObjectRef(recBuf + root->DataOffset()));
}

}  // namespace

void TData::GetChildFieldValue(const TFieldDesc* field, Byte* recBuf, void*& value, Word& len, bool& isNull,
                               bool& inPlace) {
  String path;
  TDBObject* obj = ChildObject(*this, field, recBuf, path);
  value = nullptr;
  isNull = true;
  inPlace = true;
  if (obj == nullptr) {
    len = 0;
    return;
  }
  obj->GetAttributeValue(path, value, len, isNull, inPlace);
}

void TData::GetChildField(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen, bool needConvert,
                          bool& isBlank) {
  void* value = nullptr;
  Word len = 0;
  bool inPlace = true;
  GetChildFieldValue(field, recBuf, value, len, isBlank, inPlace);
  const TValueBufferGuard guard{value, !inPlace};
  destLen = 0;
  if (isBlank || value == nullptr || dest == nullptr) return;
  switch (field->DataType()) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText:
    case dtGuid:
      std::memcpy(dest, value, len);
      static_cast<char*>(dest)[len] = 0;
      destLen = len;
      break;
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText:
      std::memcpy(dest, value, len * sizeof(WideChar));
      static_cast<WideChar*>(dest)[len] = 0;
      destLen = len;
      break;
    case dtFixedBytes:
      std::memcpy(dest, value, len);
      destLen = len;
      break;
    case dtVarBytes:
    case dtVarBytesRef:
      StoreUnaligned<Word>(dest, len);
      std::memcpy(static_cast<Byte*>(dest) + kValueLenSize, value, len);
      destLen = len;
      break;
    default:
      destLen = len;
      ReadFieldBuf(field, static_cast<Byte*>(value), needConvert, dest, destLen);
      break;
  }
}

bool TData::GetChildFieldIsNull(const TFieldDesc* field, Byte* recBuf) {
  String path;
  TDBObject* obj = ChildObject(*this, field, recBuf, path);
  return obj == nullptr || obj->GetAttrIsNull(path);
}

void TData::PutChildField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len) {
  String path;
  if (TDBObject* obj = ChildObject(*this, field, recBuf, path); obj != nullptr) {
    obj->SetAttributeValue(path, value, len);
  }
}

bool TData::GetConvertEOL() { return false; }

// ---- TData: writing values

void TData::PutField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len, bool needConvert,
                     bool raw) {
  if (field->FieldConstraint() != nullptr)
    CheckFieldConstraint(field, recBuf, field->FieldConstraint(), len, value);
  if (value == nullptr) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    PutChildField(field, recBuf, value, len);
  } else {
    Word valueLen = 0;
    WriteFieldBuf(field, recBuf + field->DataOffset(), value, len, needConvert, raw,
                  field->HasValueLen() ? &valueLen : nullptr);
    if (field->HasValueLen()) StoreUnaligned<Word>(recBuf + field->Offset(), valueLen);
    Word dataType = field->DataType();
    bool emptyText = dataType >= dtAnsiText && dataType <= dtWideTextRef && valueLen == 0;
    SetNull(field, recBuf, emptyText && (empty_str_to_null_ || require_empty_str_to_null_));
  }
  SetChanged(field, recBuf, true);
}

void TData::StoreText(Word dataType, void* stored, const void* chars, Integer len, Integer limit) {
  std::size_t unit = dataType == dtWideText || dataType == dtWideTextRef ? sizeof(WideChar) : 1;
  const std::size_t bytes = static_cast<std::size_t>(len) * unit;
  if (dataType == dtAnsiTextRef || dataType == dtWideTextRef) {
    if (!string_heap_->Empty()) string_heap_->DisposeBuf(ReadHeapRef(stored));
    auto* buf = static_cast<Byte*>(string_heap_->NewBuf(static_cast<Integer>(bytes + unit)));
    if (bytes > 0) std::memcpy(buf, chars, bytes);
    std::memset(buf + bytes, 0, unit);
    WriteHeapRef(stored, buf);
    return;
  }
  if (len > limit) AssertFailed("Invalid data size");
  auto* out = static_cast<Byte*>(stored);
  if (bytes > 0) std::memcpy(out, chars, bytes);
  std::memset(out + bytes, 0, unit);
}

void TData::StoreBytes(Word dataType, void* stored, const void* bytes, Integer len, Integer limit) {
  if (dataType == dtVarBytesRef) {
    if (!string_heap_->Empty()) string_heap_->DisposeBuf(ReadHeapRef(stored));
    void* buf = string_heap_->NewBuf(len);
    if (len > 0) std::memcpy(buf, bytes, static_cast<std::size_t>(len));
    WriteHeapRef(stored, buf);
    return;
  }
  if (len > limit) AssertFailed("Invalid data size");
  if (len > 0) std::memcpy(stored, bytes, static_cast<std::size_t>(len));
}

void TData::WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len, bool,
                          bool raw, Word* valueLen) {
  Word dataType = field->DataType();
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtWideText:
    case dtWideTextRef:
      StoreText(dataType, fieldBuf, value, len, field->Length());
      *valueLen = len;
      break;
    case dtGuid:
      StoreText(dataType, fieldBuf, value, len, kGuidTextLength);
      *valueLen = len;
      break;
    case dtSingle: StoreUnaligned<Single>(fieldBuf, static_cast<Single>(LoadUnaligned<Double>(value))); break;
    case dtDouble:
      StoreUnaligned<Double>(fieldBuf, raw ? LoadUnaligned<Double>(value)
                                           : RoundToScale(field->Scale(), LoadUnaligned<Double>(value)));
      break;
    case dtDate:
    case dtTime:
    case dtDateTime: InternalToDateTime(DateKind(dataType), value, fieldBuf, field->HasParent()); break;
    case dtFixedBytes:
      StoreBytes(dataType, fieldBuf, value, len, field->Length());
      *valueLen = len;
      break;
    case dtVarBytes:
    case dtVarBytesRef: {
      Word l = LoadUnaligned<Word>(value);
      StoreBytes(dataType, fieldBuf, static_cast<const Byte*>(value) + kValueLenSize, l, field->Length());
      *valueLen = l;
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(fieldBuf));
      Assert(obj != nullptr);
      obj->SetValue(*static_cast<const Variant*>(value));
      break;
    }
    default:
      CopyFixedValue(fieldBuf, value, field->IsBlob() ? kRefSize : static_cast<std::size_t>(field->Size()));
      break;
  }
}

Double TData::RoundToScale(Integer scale, Double value) {
  if (scale <= 0 || !std::isnormal(value) || std::fabs(value) >= 0x1p50) return value;
  const Double p = Pow10(scale);
  Double product = value * p;
  if (product == std::trunc(product)) return value;
  product += value < 0 ? -0.5 : 0.5;
  return std::trunc(product) / p;
}

// ---- TData: date forms

namespace {

// Whole days, the usual content of date fields, need no rounding to milliseconds.
TTimeStamp StoredToTimeStamp(TDateTime value) {
  if (value == std::trunc(value) && std::fabs(value) < 1e7)
    return TTimeStamp{0, DateDelta + static_cast<Integer>(value)};
  return DateTimeToTimeStamp(value);
}

}  // namespace

void TData::DateTimeToInternal(Integer kind, const void* stored, void* dest, bool) {
  const TDateTime value = LoadUnaligned<Double>(stored);
  switch (kind) {
    case dtkMSecs: {
      TTimeStamp ts = StoredToTimeStamp(value);
      StoreUnaligned<Double>(dest, static_cast<Double>(ts.Date) * MSecsPerDay + ts.Time);
      break;
    }
    case dtkDateTime: StoreUnaligned<Double>(dest, value); break;
    case dtkTime: StoreUnaligned<Integer>(dest, StoredToTimeStamp(value).Time); break;
    case dtkDate: StoreUnaligned<Integer>(dest, StoredToTimeStamp(value).Date); break;
    default: break;
  }
}

void TData::InternalToDateTime(Integer kind, const void* source, void* stored, bool) {
  TDateTime value = 0;
  switch (kind) {
    case dtkMSecs:
      value = TimeStampToDateTime(MSecsToTimeStamp(std::nearbyint(LoadUnaligned<Double>(source))));
      break;
    case dtkDateTime: value = LoadUnaligned<Double>(source); break;
    case dtkTime: value = TimeStampToDateTime(TTimeStamp{LoadUnaligned<Integer>(source), DateDelta}); break;
    case dtkDate: {
      // A valid day at midnight is the day count moved to the epoch; the conversion raises for the rest.
      const Integer day = LoadUnaligned<Integer>(source);
      value = day > 0 ? static_cast<TDateTime>(day) - DateDelta : TimeStampToDateTime(TTimeStamp{0, day});
      break;
    }
    default: break;
  }
  StoreUnaligned<Double>(stored, value);
}

// ---- TData: variants

Variant TData::GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline, bool oldValue) {
  Word len = 0;
  Word dataType = 0;
  bool isChild = false;
  bool isFixed = false;
  bool isNull = false;
  bool inPlace = true;
  Byte* buf = GetFieldValueBufEx(recBuf, field, len, dataType, isChild, isFixed, isNull, inPlace);
  if (isNull) {
    if (!inPlace) Marshal::FreeMemory(buf);
    return Null();
  }
  const TValueBufferGuard guard{buf, !inPlace};
  return GetValueBufAsVariant(field, buf, len, heapAsInline, oldValue);
}

Variant TData::GetStoredFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline,
                                       bool oldValue) {
  if (GetNull(field, recBuf)) return Null();
  Word len = field->HasValueLen() ? LoadUnaligned<Word>(recBuf + field->Offset()) : 0;
  return GetValueBufAsVariant(field, recBuf + field->DataOffset(), len, heapAsInline, oldValue);
}

Variant TData::GetValueBufAsVariant(const TFieldDesc* field, Byte* valueBuf, Word len, bool heapAsInline,
                                    bool oldValue) {
  Word dataType = field->DataType();
  if (heapAsInline || field->HasParent()) {
    if (dataType == dtAnsiTextRef) dataType = dtAnsiText;
    if (dataType == dtWideTextRef) dataType = dtWideText;
    if (dataType == dtVarBytesRef) dataType = dtVarBytes;
  }
  return BufToVariant(valueBuf, len, oldValue, field->Fixed(), field->HasParent(), field->SubDataType(),
                      dataType);
}

Variant TData::BufToVariant(const void* value, Word len, bool oldValue, bool isFixed, bool, Word,
                            Word dataType) {
  bool trim = isFixed ? trim_fixed_char_ : trim_var_char_;
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const char* text = dataType == dtAnsiText ? static_cast<const char*>(value)
                                                : static_cast<const char*>(ReadHeapRef(value));
      if (text == nullptr) return Variant(String());
      return Variant(trim ? RightTrimToString(text, len) : String(text, len));
    }
    case dtWideText:
    case dtWideTextRef: {
      const void* text = dataType == dtWideText ? value : ReadHeapRef(value);
      if (text == nullptr) return Variant(WideString());
      WideString s(len, u'\0');
      if (len > 0) std::memcpy(s.data(), text, len * sizeof(WideChar));
      return Variant(trim ? RightTrimToWideString(s.data(), len) : std::move(s));
    }
    case dtInt8: return Variant(static_cast<signed char>(LoadUnaligned<ShortInt>(value)));
    case dtInt16: return Variant(LoadUnaligned<SmallInt>(value));
    case dtInt32: return Variant(LoadUnaligned<Integer>(value));
    case dtInt64:
    case dtUInt64: return Variant(static_cast<long long>(LoadUnaligned<Int64>(value)));
    case dtUInt8: return Variant(static_cast<unsigned char>(LoadUnaligned<Byte>(value)));
    case dtUInt16: return Variant(LoadUnaligned<Word>(value));
    case dtUInt32: return Variant(static_cast<unsigned int>(LoadUnaligned<Cardinal>(value)));
    case dtSingle: return Variant(static_cast<Double>(LoadUnaligned<Single>(value)));
    case dtDouble:
    case dtCurrency: return Variant(LoadUnaligned<Double>(value));
    case dtExtended: {
      Extended e = 0;
      std::memcpy(&e, value, kExtendedSize);
      return Variant(static_cast<Double>(e));
    }
    case dtBcd: return Variant(Currency::FromScaled(LoadUnaligned<Int64>(value)));
    case dtFmtBcd: return VarFMTBcdCreate(LoadUnaligned<TBcd>(value));
    case dtDate: {
      Integer day = 0;
      DateTimeToInternal(dtkDate, value, &day, false);
      return VarFromDateTime(static_cast<TDateTime>(day - DateDelta));
    }
    case dtTime: {
      Integer ms = 0;
      DateTimeToInternal(dtkTime, value, &ms, false);
      return VarFromDateTime(static_cast<TDateTime>(ms) / MSecsPerDay);
    }
    case dtDateTime: {
      Double ms = 0;
      DateTimeToInternal(dtkMSecs, value, &ms, false);
      return VarFromDateTime(TimeStampToDateTime(MSecsToTimeStamp(std::nearbyint(ms))));
    }
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: return VarSQLTimeStampCreate(LoadUnaligned<TSQLTimeStamp>(value));
    case dtBoolean: return Variant(LoadUnaligned<Word>(value) != 0);
    case dtFixedBytes: return ByteArray(value, len);
    case dtVarBytes: return ByteArray(value, len);
    case dtVarBytesRef: return ByteArray(ReadHeapRef(value), ReadHeapRef(value) != nullptr ? len : 0);
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectRef(value));
      if (blob == nullptr || blob->IsNull()) return Null();
      TOldValueView view(blob, oldValue);
      if (dataType == dtMemo) return Variant(blob->GetAsAnsiString());
      if (dataType == dtWideMemo) return Variant(blob->GetAsWideString());
      const TBytes bytes = blob->GetAsBytes();
      return ByteArray(bytes.data(), static_cast<Integer>(bytes.size()));
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(value));
      return obj != nullptr ? obj->Value() : Variant();
    }
    case dtGuid:
      if (len == 0) return Variant("{00000000-0000-0000-0000-000000000000}");
      return Variant(String(static_cast<const char*>(value), len));
    default: throw EConvertError("Cannot convert type " + IntToStr(dataType));
  }
}

void TData::SetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, const Variant& value, bool raw) {
  if (VarIsNull(value) || VarIsEmpty(value)) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    SetChildFieldAsVariant(field, recBuf, value, raw);
    SetChanged(field, recBuf, true);
    return;
  }
  Word valueLen = 0;
  VariantToBuf(value, recBuf + field->DataOffset(), field->HasValueLen() ? &valueLen : nullptr,
               field->DataType(), field->HasValueLen() ? field->Length() : field->Size(), field->Scale(),
               raw);
  if (field->HasValueLen()) StoreUnaligned<Word>(recBuf + field->Offset(), valueLen);
  SetNull(field, recBuf, false);
  SetChanged(field, recBuf, true);
}

// A child field takes its value in the caller's form, as PutField gives it.
void TData::SetChildFieldAsVariant(const TFieldDesc* field, Byte* recBuf, const Variant& value, bool raw) {
  Word dataType = field->DataType();
  if (dataType == dtVariant) {
    PutChildField(field, recBuf, &value, 0);
    return;
  }
  if (dataType == dtAnsiTextRef) dataType = dtAnsiText;
  if (dataType == dtWideTextRef) dataType = dtWideText;
  if (dataType == dtVarBytesRef) dataType = dtVarBytes;
  const bool prefixed = field->HasValueLen();
  const std::size_t room =
      static_cast<std::size_t>(std::max<Integer>(field->Size(), 2 * (field->Length() + 1))) + 16;
  std::vector<Byte> stored(room);
  std::vector<Byte> caller(room + kValueLenSize);
  Word len = 0;
  VariantToBuf(value, stored.data(), prefixed ? &len : nullptr, dataType,
               prefixed ? field->Length() : field->Size(), field->Scale(), raw);
  switch (dataType) {
    case dtDate:
    case dtTime:
    case dtDateTime:
      DateTimeToInternal(DateKind(dataType), stored.data(), caller.data(), true);
      PutChildField(field, recBuf, caller.data(), 0);
      break;
    case dtSingle:
      StoreUnaligned<Double>(caller.data(), LoadUnaligned<Single>(stored.data()));
      PutChildField(field, recBuf, caller.data(), 0);
      break;
    case dtVarBytes:
      StoreUnaligned<Word>(caller.data(), len);
      std::memcpy(caller.data() + kValueLenSize, stored.data(), len);
      PutChildField(field, recBuf, caller.data(), len);
      break;
    default: PutChildField(field, recBuf, stored.data(), len); break;
  }
}

void TData::VariantToBuf(const Variant& value, void* stored, Word* valueLen, Word dataType, Integer limit,
                         Word scale, bool raw) {
  const TVarType vt = VarType(value);
  auto setLen = [valueLen](Integer len) {
    if (valueLen != nullptr) *valueLen = static_cast<Word>(len);
  };
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtGuid: {
      String s = VarToStr(value);
      Integer len = std::min<Integer>(static_cast<Integer>(s.size()), limit);
      StoreText(dataType, stored, s.data(), len, limit);
      setLen(len);
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      WideString s = VarToWideStr(value);
      Integer len = std::min<Integer>(static_cast<Integer>(s.size()), limit);
      StoreText(dataType, stored, s.data(), len, limit);
      setLen(len);
      break;
    }
    case dtInt8:
    case dtUInt8: {
      Integer v = VarToInteger(value);
      if (limit == 1) {
        StoreUnaligned<Byte>(stored, static_cast<Byte>(v));
      } else if (limit == 2) {
        StoreUnaligned<SmallInt>(stored, static_cast<SmallInt>(v));
      } else {
        AssertFailed("Assertion failure");
      }
      break;
    }
    case dtInt16:
    case dtUInt16:
    case dtInt32: {
      Integer v;
      if (IsNumericKind(vt)) {
        v = VarToInteger(value);
      } else if (IsStringKind(vt)) {
        v = StrToInt(VarToStr(value));
      } else {
        CannotConvert();
      }
      if (dataType == dtInt32) {
        StoreUnaligned<Integer>(stored, v);
      } else {
        StoreUnaligned<SmallInt>(stored, static_cast<SmallInt>(v));
      }
      break;
    }
    case dtInt64:
    case dtUInt64:
      if (IsNumericKind(vt)) {
        StoreUnaligned<Int64>(stored, VarToInt64(value));
      } else if (IsStringKind(vt)) {
        StoreUnaligned<Int64>(stored, StrToInt(VarToStr(value)));
      } else {
        CannotConvert();
      }
      break;
    case dtUInt32:
      if (vt == varSmallint || vt == varInteger || vt == varShortInt || vt == varByte || vt == varWord) {
        StoreUnaligned<Cardinal>(stored, static_cast<Cardinal>(VarToInteger(value)));
      } else if (IsNumericKind(vt)) {
        StoreUnaligned<Cardinal>(stored, static_cast<Cardinal>(VarToInt64(value)));
      } else if (IsStringKind(vt)) {
        StoreUnaligned<Cardinal>(stored, static_cast<Cardinal>(StrToInt(VarToStr(value))));
      } else {
        CannotConvert();
      }
      break;
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended: {
      Extended v;
      if (IsIntegerKind(vt)) {
        v = VarToExtended(value);
      } else if (IsNumericKind(vt) || IsStringKind(vt)) {
        v = IsStringKind(vt) ? StrToFloat(VarToStr(value)) : VarToExtended(value);
        if (!raw) v = RoundToScale(scale, static_cast<Double>(v));
      } else {
        CannotConvert();
      }
      if (dataType == dtSingle) {
        StoreUnaligned<Single>(stored, static_cast<Single>(v));
      } else if (dataType == dtExtended) {
        std::memcpy(stored, &v, kExtendedSize);
      } else {
        StoreUnaligned<Double>(stored, static_cast<Double>(v));
      }
      break;
    }
    case dtBcd: StoreUnaligned<Int64>(stored, VarToCurrency(value).Scaled()); break;
    case dtFmtBcd: StoreUnaligned<TBcd>(stored, StrToBcd(VarToStr(value))); break;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      TDateTime dt = VarToDateTime(value);
      InternalToDateTime(dtkDateTime, &dt, stored, false);
      break;
    }
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: StoreUnaligned<TSQLTimeStamp>(stored, VarToSQLTimeStamp(value)); break;
    case dtBoolean: {
      Word v;
      if (vt == varBoolean) {
        v = VarToBoolean(value) ? 1 : 0;
      } else if (IsNumericKind(vt)) {
        v = static_cast<Word>(VarToInteger(value));
      } else if (IsStringKind(vt)) {
        v = StrToBool(VarToStr(value)) ? 1 : 0;
      } else {
        CannotConvert();
      }
      StoreUnaligned<Word>(stored, v);
      break;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      if (vt != (varArray | varByte)) AssertFailed("Invalid VType");
      Variant copy = value;
      Integer len = VarArrayHighBound(copy, 1) - VarArrayLowBound(copy, 1) + 1;
      if (dataType != dtVarBytesRef && len > limit) AssertFailed("Invalid data size");
      StoreBytes(dataType, stored, VarArrayLock(copy), len, limit);
      VarArrayUnlock(copy);
      setLen(len);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectRef(stored));
      Assert(blob != nullptr);
      if (vt == (varArray | varByte)) {
        Variant copy = value;
        const Integer len = VarArrayHighBound(copy, 1) - VarArrayLowBound(copy, 1) + 1;
        const auto* bytes = static_cast<const Byte*>(VarArrayLock(copy));
        TBytes data(bytes, bytes + len);
        VarArrayUnlock(copy);
        blob->SetAsBytes(data);
      } else if (dataType == dtWideMemo) {
        blob->SetAsWideString(VarToWideStr(value));
      } else {
        blob->SetAsAnsiString(VarToStr(value));
      }
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(stored));
      Assert(obj != nullptr);
      obj->SetValue(value);
      break;
    }
    default: CannotConvert();
  }
}

// ---- TData: complex values

TSharedObject* TData::ReadObjectRef(const void* at) noexcept { return LoadUnaligned<TSharedObject*>(at); }

void TData::WriteObjectRef(void* at, TSharedObject* obj) noexcept { StoreUnaligned<TSharedObject*>(at, obj); }

void* TData::ReadHeapRef(const void* at) noexcept { return LoadUnaligned<void*>(at); }

void TData::WriteHeapRef(void* at, void* buf) noexcept { StoreUnaligned<void*>(at, buf); }

void TData::CreateComplexFields(Byte* recBuf, bool withBlob) {
  if (!has_complex_fields_ || source_ != nullptr) return;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        (withBlob || !field->IsBlob())) {
      CreateComplexField(recBuf, field);
    }
  }
}

void TData::CreateComplexField(Byte* recBuf, const TFieldDesc* field) {
  Byte* at = recBuf + field->DataOffset();
  switch (field->DataType()) {
    case dtAnsiTextRef:
    case dtWideTextRef:
    case dtVarBytesRef: WriteHeapRef(at, nullptr); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = Create<TCompressedBlob>(field->DataType() == dtWideMemo);
      blob->EnableRollback();
      SetBlob(field, recBuf, blob);
      break;
    }
    case dtVariant: WriteObjectRef(at, Create<TVariantObject>()); break;
    default: break;
  }
}

void TData::AddRefComplexFields(Byte* recBuf, bool createMissing) {
  if (!has_complex_fields_ || source_ != nullptr) return;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (!field->IsComplex() || field->HasParent() || field->FieldDescKind() == fdkCalculated) continue;
    Byte* at = recBuf + field->DataOffset();
    if (IsHeapType(field->DataType())) {
      string_heap_->AddRefStr(ReadHeapRef(at));
    } else if (TSharedObject* obj = ReadObjectRef(at); obj != nullptr) {
      obj->AddRef();
    } else if (createMissing) {
      CreateComplexField(recBuf, field);
    }
  }
}

void TData::FreeComplexFields(Byte* recBuf, bool withBlob) {
  if (!has_complex_fields_ || source_ != nullptr) return;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        (withBlob || !field->IsBlob())) {
      FreeComplexField(recBuf, field);
    }
  }
}

void TData::FreeComplexField(Byte* recBuf, const TFieldDesc* field) {
  Byte* at = recBuf + field->DataOffset();
  if (IsHeapType(field->DataType())) {
    if (string_heap_->Empty()) return;
    void* buf = ReadHeapRef(at);
    if (buf == nullptr) return;
    bool last = TStringHeap::RefWord(buf) == kHeapRefBase + 1;
    string_heap_->DisposeBuf(buf);
    if (last) WriteHeapRef(at, nullptr);
    return;
  }
  TSharedObject* obj = ReadObjectRef(at);
  if (obj == nullptr) return;
  bool last = obj->RefCount() == 1;
  obj->Free();
  if (last) WriteObjectRef(at, nullptr);
}

void TData::CopyComplexFields(Byte* source, Byte* dest, bool withBlob) {
  if (!has_complex_fields_) return;
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TFieldDesc* field = fields_->GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        (withBlob || !field->IsBlob())) {
      CopyComplexField(source, dest, field);
    }
  }
}

void TData::CopyComplexField(Byte* source, Byte* dest, const TFieldDesc* field) {
  Byte* from = source + field->DataOffset();
  Byte* to = dest + field->DataOffset();
  Word dataType = field->DataType();
  if (IsHeapType(dataType)) {
    void* buf = ReadHeapRef(from);
    Word len = LoadUnaligned<Word>(source + field->Offset());
    Integer bytes = dataType == dtAnsiTextRef ? len + 1 : dataType == dtWideTextRef ? 2 * (len + 1) : len;
    void* copy = buf != nullptr ? string_heap_->NewBuf(bytes) : nullptr;
    if (copy != nullptr) std::memcpy(copy, buf, static_cast<std::size_t>(bytes));
    WriteHeapRef(to, copy);
    StoreUnaligned<Word>(dest + field->Offset(), copy != nullptr ? len : Word(0));
  } else if (dataType == dtVariant) {
    auto* target = static_cast<TVariantObject*>(ReadObjectRef(to));
    auto* origin = static_cast<TVariantObject*>(ReadObjectRef(from));
    Assert(target != nullptr && origin != nullptr);
    target->SetValue(origin->Value());
  }
}

TBlob* TData::GetBlob(const TFieldDesc* field, Byte* recBuf) {
  if (!field->IsBlob()) throw Exception("Field is not BLOB");
  TSharedObject* obj = ReadObjectRef(recBuf + field->DataOffset());
  if (obj == nullptr) {
    AssertFailed("Object for field " + field->Name() + " (" + IntToStr(field->FieldNo() - 1) + ") = nil");
  }
  return static_cast<TBlob*>(obj);
}

void TData::SetBlob(const TFieldDesc* field, Byte* recBuf, TBlob* blob) {
  if (!field->IsBlob()) throw Exception("Field is not BLOB");
  WriteObjectRef(recBuf + field->DataOffset(), blob != nullptr ? blob->GetHandle() : nullptr);
}

TSharedObject* TData::GetFieldObject(const TFieldDesc* field, Byte* recBuf) {
  return ReadObjectRef(recBuf + field->DataOffset());
}

namespace {

// A caller's position in the blob's width; a position at or past the end is the end.
Integer BlobPosition(TBlob* blob, Integer position, bool callerUnicode) {
  if (callerUnicode) {
    if (position >= blob->GetSizeUni()) return blob->GetSize();
    return blob->UniPosToAnsiPos(position);
  }
  if (position >= blob->GetSizeAnsi()) return blob->GetSize();
  return blob->AnsiPosToUniPos(position);
}

}  // namespace

Integer TData::ReadBlob(TBlob* blob, Integer position, Integer count, void* dest, bool isUnicode,
                        bool oldValue) {
  TOldValueView view(blob, oldValue);
  if (isUnicode == blob->IsUnicode()) return blob->Read(position, count, dest);
  const Integer total = isUnicode ? blob->GetSizeUni() : blob->GetSizeAnsi();
  if (position < 0 || position >= total) return 0;
  const Integer end = count <= 0 || count > total - position ? total : position + count;
  const Integer from = BlobPosition(blob, position, isUnicode);
  const Integer to = BlobPosition(blob, end, isUnicode);
  std::vector<Byte> buffer(static_cast<std::size_t>(to - from));
  const Integer n = buffer.empty() ? 0 : blob->Read(from, to - from, buffer.data());
  if (isUnicode) {
    const WideString text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
    const Integer bytes = std::min<Integer>(static_cast<Integer>(text.size() * 2), end - position);
    if (bytes > 0) std::memcpy(dest, text.data(), static_cast<std::size_t>(bytes));
    return bytes;
  }
  const String text = WideToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(n / 2)));
  const Integer bytes = std::min<Integer>(static_cast<Integer>(text.size()), end - position);
  if (bytes > 0) std::memcpy(dest, text.data(), static_cast<std::size_t>(bytes));
  return bytes;
}

void TData::WriteBlob(TBlob* blob, Integer position, Integer count, const void* source, bool isUnicode) {
  blob->EnableRollback();
  if (isUnicode == blob->IsUnicode()) {
    blob->Write(position, count, source);
    return;
  }
  const Integer at = BlobPosition(blob, std::max(position, 0), isUnicode);
  if (isUnicode) {
    const String text = WideToAnsi(
        std::u16string_view(static_cast<const char16_t*>(source), static_cast<std::size_t>(count / 2)));
    blob->Write(at, static_cast<Integer>(text.size()), text.data());
  } else {
    const WideString text = AnsiToWide(std::string_view(static_cast<const char*>(source), count));
    blob->Write(at, static_cast<Integer>(text.size() * 2), text.data());
  }
}

void TData::TruncateBlob(TBlob* blob, Integer size, bool isUnicode) {
  blob->EnableRollback();
  blob->Truncate(isUnicode == blob->IsUnicode() || size <= 0 ? size : BlobPosition(blob, size, isUnicode));
}

Integer TData::GetBlobSize(TBlob* blob, bool isUnicode, bool oldValue) {
  TOldValueView view(blob, oldValue);
  if (isUnicode == blob->IsUnicode()) return blob->GetSize();
  return isUnicode ? blob->GetSizeUni() : blob->GetSizeAnsi();
}

void TData::SetBlobSize(TBlob* blob, Integer size, bool isUnicode) {
  if (isUnicode == blob->IsUnicode()) {
    blob->SetSize(size);
    return;
  }
  const Integer current = GetBlobSize(blob, isUnicode);
  if (size > current) {
    const Integer grow = isUnicode ? (size - current) / 2 : (size - current) * 2;
    blob->SetSize(blob->GetSize() + grow);
  } else {
    blob->SetSize(size <= 0 ? 0 : BlobPosition(blob, size, isUnicode));
  }
}

Integer TData::ReadBlob(const TFieldDesc* field, Byte* recBuf, Integer position, Integer count, void* dest,
                        bool isUnicode, bool oldValue) {
  return ReadBlob(GetBlob(field, recBuf), position, count, dest, isUnicode, oldValue);
}

void TData::WriteBlob(const TFieldDesc* field, Byte* recBuf, Integer position, Integer count,
                      const void* source, bool isUnicode) {
  WriteBlob(GetBlob(field, recBuf), position, count, source, isUnicode);
  *NullByte(field, recBuf) = 0;
}

void TData::TruncateBlob(const TFieldDesc* field, Byte* recBuf, Integer size, bool isUnicode) {
  TBlob* blob = GetBlob(field, recBuf);
  TruncateBlob(blob, size, isUnicode);
  if (blob->GetSize() == 0) *NullByte(field, recBuf) = 1;
}

Integer TData::GetBlobSize(const TFieldDesc* field, Byte* recBuf, bool isUnicode, bool oldValue) {
  if (GetNull(field, recBuf)) return 0;
  return GetBlobSize(GetBlob(field, recBuf), isUnicode, oldValue);
}

void TData::SetBlobSize(const TFieldDesc* field, Byte* recBuf, Integer size, bool isUnicode, bool oldValue) {
  *NullByte(field, recBuf) = 0;
  TBlob* blob = GetBlob(field, recBuf);
  TOldValueView view(blob, oldValue);
  SetBlobSize(blob, size, isUnicode);
}

namespace {

// Calls fn with the offset of every blob a record holds in its own buffer.
template <class Fn>
void ForEachBlobField(const TFieldDescs& fields, Fn&& fn) {
  for (Integer i = 0; i < fields.Count(); ++i) {
    const TFieldDesc* field = fields.GetItem(i);
    if (!field->IsBlob() || field->HasParent() || field->FieldDescKind() == fdkCalculated) continue;
    fn(field->DataOffset());
  }
}

// Applies a blob operation to every blob of a record.
void ForEachBlob(const TFieldDescs& fields, Byte* recBuf, void (TBlob::*op)()) {
  ForEachBlobField(fields, [&](Integer offset) {
    if (auto* blob = static_cast<TBlob*>(TData::ReadObjectRef(recBuf + offset)); blob != nullptr)
      (blob->*op)();
  });
}

}  // namespace

void TData::CommitBlobs(Byte* recBuf) {
  if (has_blob_fields_) ForEachBlob(*fields_, recBuf, &TBlob::Commit);
}

void TData::CancelBlobs(Byte* recBuf) {
  if (has_blob_fields_) ForEachBlob(*fields_, recBuf, &TBlob::Cancel);
}

void TData::SplitRollbackBlobs(Byte* recBuf, Byte* rollbackBuf) {
  // Without counted references (a clone) the rollback could not own a blob of its own.
  if (!has_blob_fields_ || source_ != nullptr) return;
  ForEachBlobField(*fields_, [&](Integer offset) {
    auto* blob = static_cast<TBlob*>(ReadObjectRef(recBuf + offset));
    if (blob == nullptr || ReadObjectRef(rollbackBuf + offset) != blob || !blob->CanRollback()) return;
    TBlob* old = blob->Clone(true);
    WriteObjectRef(rollbackBuf + offset, old->GetHandle());
    blob->Free();  // the rollback's reference
    blob->Commit();
  });
}

void TData::RestoreRollbackBlobs(Byte* recBuf, Byte* rollbackBuf) {
  if (!has_blob_fields_) return;
  ForEachBlobField(*fields_, [&](Integer offset) {
    auto* blob = static_cast<TBlob*>(ReadObjectRef(recBuf + offset));
    auto* old = static_cast<TBlob*>(ReadObjectRef(rollbackBuf + offset));
    if (blob == nullptr || old == nullptr || blob == old) return;
    // The record's blob object stays (buffers elsewhere may hold it) and takes the old content.
    blob->Commit();
    blob->SetData(old->Data());
    if (source_ == nullptr) blob->AddRef();
    WriteObjectRef(rollbackBuf + offset, blob->GetHandle());
    old->Free();
  });
}

// ---- TData: navigation and record operations

bool TData::GetEOF() { return eof_; }
bool TData::GetBOF() { return bof_; }
Integer TData::GetRecordCount() { return record_count_; }
Integer TData::GetRecordNo() { return -1; }
void TData::SetRecordNo(Integer) {}

void TData::SetToBegin() {
  bof_ = true;
  eof_ = false;
}

void TData::SetToEnd() {
  eof_ = true;
  bof_ = false;
}

void TData::GetBookmark(TRecBookmark& bookmark) {
  bookmark = TRecBookmark{};
  bookmark.Order = GetRecordNo();
}

void TData::SetToBookmark(const TRecBookmark& bookmark) {
  if (bookmark.Order != -1) SetRecordNo(bookmark.Order);
}

bool TData::BookmarkValid(const TRecBookmark* bookmark) {
  return bookmark != nullptr && bookmark->Order != -1;
}

Integer TData::CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return a->Order < b->Order ? -1 : a->Order > b->Order ? 1 : 0;
}

bool TData::RereadAfterPositioning() { return false; }

void TData::EditRecord(Byte* recBuf) {
  CheckFetched(recBuf, nullptr);
  Byte* temp = AllocRecBuf();
  try {
    GetRecord(temp);
    CreateComplexFields(temp, false);
    CopyComplexFields(recBuf, temp, false);
    PutRecord(temp);
  } catch (...) {
    FreeRecBuf(temp);
    throw;
  }
  FreeRecBuf(temp);
}

void TData::PostRecord(Byte* recBuf) {
  bool saved = filter_use_rollback_;
  filter_use_rollback_ = true;
  Byte* temp = AllocRecBuf();
  try {
    GetRecord(temp);
    UpdateRecord(recBuf);
    CommitBlobs(recBuf);
    FreeComplexFields(temp, false);
  } catch (...) {
    FreeRecBuf(temp);
    filter_use_rollback_ = saved;
    throw;
  }
  FreeRecBuf(temp);
  filter_use_rollback_ = saved;
}

void TData::CancelRecord(Byte* recBuf) {
  CancelBlobs(recBuf);
  FreeComplexFields(recBuf, false);
}

void TData::DoInsertRecord(Byte*) {
  if (OnInsertRecord) OnInsertRecord();
}

void TData::DoDeleteRecord(Byte*) {
  if (OnDeleteRecord) OnDeleteRecord();
}

void TData::DoUpdateRecord(Byte*) {
  if (OnUpdateRecord) OnUpdateRecord();
}

void TData::DoAfterRevertRecord() {
  if (OnAfterRevertRecord) OnAfterRevertRecord();
}

void TData::DoAfterApplyUpdates() {
  if (OnAfterApplyUpdates) OnAfterApplyUpdates();
}

void TData::DoBeforeCancelUpdates() {
  if (OnBeforeCancelUpdates) OnBeforeCancelUpdates();
}

void TData::DoFlushBatch() {
  if (OnFlushBatch) OnFlushBatch();
}

void TData::DoApplyRecord(Byte updateKind, Byte& action, bool lastItem) {
  if (OnApplyRecord) OnApplyRecord(updateKind, action, lastItem);
}

// ---- TData: sorting, filtering, constraints

Integer TData::CompareValues(const void* value1, Integer len1, Integer options, bool isFixed2, bool,
                             Word dataType2, Integer len2, const void* value2, Word dataType1) {
  return CompareStoredValues(*this, value1, len1, options, isFixed2, dataType2, len2, value2, dataType1);
}

Integer TData::CompareFieldValue(const void* value, Integer len, Integer options, Byte* recBuf,
                                 const TFieldDesc* field, Word valueType) {
  Word len2 = 0, dataType2 = 0;
  bool isChild = false, isFixed = false, isNull = false, inPlace = false;
  const Byte* value2 = GetFieldValueBufEx(recBuf, field, len2, dataType2, isChild, isFixed, isNull, inPlace);
  return CompareValues(value, len, options, isFixed, isChild, dataType2, len2, value2, valueType);
}

Integer TData::GetSortOptions(TSortColumn* sortColumn) {
  switch (sortColumn->SortType) {
    case stCaseInsensitive: return coCaseInsensitive;
    case stBinary: return coBinary;
    default: return 0;
  }
}

void TData::SetFilterText(const String& text) {
  if (source_ != nullptr) return;
  if (filter_ == nullptr) filter_ = Create<TFilter>(this, text);
  filter_->SetText(text);
  if (active_) filter_->CreateExpression();
}

void TData::FilterUpdated() {}

bool TData::IsFiltered() {
  return cached_updates_ || static_cast<bool>(FilterFunc) || static_cast<bool>(FilterMDFunc) ||
         (filter_ != nullptr && filter_->Expression() != nullptr);
}

void TData::CheckConstraints(Byte* recBuf, TDalObjectList* constraints) {
  filter_rec_buf_ = recBuf;
  for (Integer i = 0; i < constraints->Count(); ++i) {
    auto* constraint = static_cast<TConstraint*>(constraints->Items(i));
    if (!Eval(constraint->Expression()).Data().VBoolean) throw Exception(constraint->ErrorMessage());
  }
}

void TData::CheckFieldConstraint(const TFieldDesc* field, Byte* recBuf, TFieldConstraint* constraint,
                                 Word len, const void* value) {
  filter_rec_buf_ = recBuf;
  if (!Eval(constraint->Expression(), field, value, len).Data().VBoolean)
    throw Exception(constraint->ErrorMessage());
}

Variant TData::Eval(TExpressionNode* node, const TFieldDesc* field, const void* value, Word len) {
  if (field == nullptr) return Variant(EvalExpression(*this, node, TEvalContext{filter_rec_buf_}));
  // The guarded field reads the value about to be stored, given in the callers' form.
  const Variant newValue = value == nullptr ? Null()
                                            : BufToVariant(value, len, false, field->Fixed(), false,
                                                           field->SubDataType(), field->DataType());
  return Variant(EvalExpression(*this, node, TEvalContext{filter_rec_buf_, field, &newValue}));
}

// ---- TData: cached updates and clones

void TData::SetCachedUpdates(bool value) {
  if (value == cached_updates_) return;
  if (!value) CancelUpdates();
  cached_updates_ = value;
  SetFilterItemTypes(ItemTypeBit(usUnmodified) | ItemTypeBit(usModified) | ItemTypeBit(usInserted));
}

bool TData::GetUpdatesPending() { return false; }
void TData::SetFilterItemTypes(TItemTypes value) { filter_item_types_ = value; }
Byte TData::GetUpdateStatus() { return usUnmodified; }
Byte TData::GetUpdateResult() { return urNone; }
bool TData::HasPendingChanges() { return false; }
void TData::SetCacheRecBuf(Byte*, Byte*) {}
void TData::ApplyUpdates(Byte) {}
void TData::CommitUpdates() {}
void TData::CancelUpdates() {}
void TData::RestoreUpdates() {}
void TData::RevertRecord() {}
void TData::GetOldRecord(Byte*) {}
void TData::AttachToSource(TData* source) {
  Close();
  if (source == nullptr) return;
  FreeStructures();
  fields_ = source->fields_;
  string_heap_ = source->string_heap_;
  constraints_ = source->constraints_;
  field_constraints_ = source->field_constraints_;
  filter_ = source->filter_;
  prepared_ = source->prepared_;
  has_blob_fields_ = source->has_blob_fields_;
  has_complex_fields_ = source->has_complex_fields_;
  data_size_ = source->data_size_;
  record_size_ = source->record_size_;
  indicator_item_size_ = source->indicator_item_size_;
  only_data_fields_ = source->only_data_fields_;
  calc_data_size_ = source->calc_data_size_;
  calc_record_size_ = source->calc_record_size_;
  rec_no_offset_ = source->rec_no_offset_;
  record_count_ = source->record_count_;
  bof_ = source->bof_;
  eof_ = source->eof_;
  source_ = source;
  try {
    if (source->clones_ == nullptr) source->clones_ = Create<TList>();
    source->clones_->Add(this);
  } catch (...) {
    DetachFromSource();
    throw;
  }
}

void TData::DetachFromSource() {
  if (source_ == nullptr) return;
  if (source_->clones_ != nullptr) source_->clones_->Remove(this);
  source_ = nullptr;
  fields_ = nullptr;
  string_heap_ = nullptr;
  constraints_ = nullptr;
  field_constraints_ = nullptr;
  filter_ = nullptr;
  CreateStructures();
}

void TData::SyncWithSource() {
  bof_ = source_->bof_;
  eof_ = source_->eof_;
  record_count_ = source_->record_count_;
  rec_no_offset_ = source_->rec_no_offset_;
  SyncClones();
}

void TData::SourceChanged() { SyncWithSource(); }

void TData::CloseClones() {
  if (clones_ == nullptr || clones_->Count() == 0) return;
  if (clones_lock_ == nullptr) clones_lock_ = Create<TCriticalSection>();
  clones_lock_->Enter();
  try {
    for (Integer i = clones_->Count() - 1; i >= 0; --i) {
      if (i >= clones_->Count()) continue;
      auto* clone = static_cast<TData*>(clones_->Items(i));
      if (clone->OnClose)
        clone->OnClose();
      else
        clone->Close();
    }
  } catch (...) {
    clones_lock_->Leave();
    throw;
  }
  clones_lock_->Leave();
}

void TData::SyncClones() {
  if (clones_ == nullptr) return;
  for (Integer i = 0; i < clones_->Count(); ++i) static_cast<TData*>(clones_->Items(i))->SyncWithSource();
}

void TData::NotifyClonesChanged() {
  if (clones_ == nullptr) return;
  for (Integer i = 0; i < clones_->Count(); ++i) static_cast<TData*>(clones_->Items(i))->SourceChanged();
}

void TData::SetTrimFixedChar(bool value) { trim_fixed_char_ = value; }

void TData::SetTrimVarChar(bool value) { trim_var_char_ = value; }

// ---- TBlockManager

// The blocks a manager has handed out, by address: a bookmark's item is looked up here before
// anything of it is read.
class TLiveBlocks {
 public:
  std::map<std::uintptr_t, TBlockHeader*> blocks;
};

TBlockManager::TBlockManager() : live_blocks_(std::make_unique<TLiveBlocks>()) {}

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

TBlockHeader* TBlockManager::NewBlock(Word itemCount) {
  auto* block = static_cast<TBlockHeader*>(std::malloc(BlockBytes(itemCount, record_size_)));
  if (block == nullptr) throw EOutOfMemory("Out of memory");
  try {
    // Fresh blocks mostly come at rising addresses: the end is the likely place.
    live_blocks_->blocks.emplace_hint(live_blocks_->blocks.end(), reinterpret_cast<std::uintptr_t>(block),
                                      block);
  } catch (...) {
    std::free(block);
    throw;
  }
  block->ItemCount = itemCount;
  block->UsedItems = 0;
  block->Prev = nullptr;
  block->Next = nullptr;
  return block;
}

void TBlockManager::DisposeBlock(TBlockHeader* block) noexcept {
  live_blocks_->blocks.erase(reinterpret_cast<std::uintptr_t>(block));
  std::free(block);
}

TBlockHeader* TBlockManager::AllocBlock(Word itemCount, bool standalone) {
  TBlockHeader* block = NewBlock(itemCount);
  if (!standalone) {
    block->Next = first_block_;
    if (first_block_ != nullptr) first_block_->Prev = block;
    first_block_ = block;
  }
  return block;
}

void TBlockManager::ResizeBlock(TBlockHeader*& block, Word itemCount) {
  TBlockHeader* fresh = NewBlock(itemCount);
  fresh->Prev = block->Prev;
  fresh->Next = block->Next;
  if (fresh->Prev != nullptr) fresh->Prev->Next = fresh;
  if (fresh->Next != nullptr) fresh->Next->Prev = fresh;
  if (first_block_ == block) first_block_ = fresh;
  DisposeBlock(block);
  block = fresh;
}

void TBlockManager::FreeBlock(TBlockHeader* block, bool standalone) {
  if (!standalone) {
    if (block->Prev != nullptr) block->Prev->Next = block->Next;
    if (block->Next != nullptr) block->Next->Prev = block->Prev;
    if (first_block_ == block) first_block_ = block->Next;
  }
  DisposeBlock(block);
}

void TBlockManager::FreeAllBlocks() {
  // Oldest first: the allocator then gives memory back to the system once, at the end, rather
  // than after every block taken off the top of the heap.
  TBlockHeader* block = first_block_;
  while (block != nullptr && block->Next != nullptr) block = block->Next;
  while (block != nullptr) {
    TBlockHeader* prev = block->Prev;
    DisposeBlock(block);
    block = prev;
  }
  first_block_ = nullptr;
  first_free_ = nullptr;
}

bool TBlockManager::IsItemInUse(const TItemHeader* item) const noexcept {
  if (item == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(item);
  const auto& blocks = live_blocks_->blocks;
  auto it = blocks.upper_bound(address);
  if (it == blocks.begin()) return false;
  --it;
  const TBlockHeader* block = it->second;
  const std::uintptr_t first = it->first + kBlockHeaderSize;
  if (address < first) return false;
  const std::uintptr_t offset = address - first;
  const std::size_t stride = ItemStride(record_size_);
  if (offset % stride != 0 || offset / stride >= block->ItemCount) return false;
  return item->Flag == kItemUsed;
}

bool TBlockManager::IsItemInUse(const TItemHeader* item, Cardinal serial) const noexcept {
  return IsItemInUse(item) && item->Serial == serial;
}

Integer TBlockManager::BlockCount() const noexcept {
  Integer n = 0;
  for (TBlockHeader* b = first_block_; b != nullptr; b = b->Next) ++n;
  return n;
}

TItemHeader* TBlockManager::AllocItem() {
  if (first_free_ == nullptr) {
    TBlockHeader* block = AllocBlock(default_item_count_);
    for (Integer i = 0; i < block->ItemCount; ++i) {
      TItemHeader* item = BlockItem(block, i, record_size_);
      item->Block = block;
      item->Flag = kItemFree;
      item->Prev = nullptr;
      item->Next = first_free_;
      if (first_free_ != nullptr) first_free_->Prev = item;
      first_free_ = item;
    }
  }
  TItemHeader* item = first_free_;
  if (item->Flag != kItemFree) AssertFailed("Assertion failure");
  first_free_ = item->Next;
  if (first_free_ != nullptr) first_free_->Prev = nullptr;
  item->Flag = kItemUsed;
  item->Serial = NextSerial();
  ++item->Block->UsedItems;
  return item;
}

void TBlockManager::FreeItem(TItemHeader* item) {
  if (item->Flag != kItemUsed) AssertFailed("Assertion failure");
  item->Flag = kItemFree;
  TBlockHeader* block = item->Block;
  if (block->UsedItems > 1) {
    item->Prev = nullptr;
    item->Next = first_free_;
    if (first_free_ != nullptr) first_free_->Prev = item;
    first_free_ = item;
    --block->UsedItems;
    return;
  }
  for (Integer i = 0; i < block->ItemCount; ++i) {
    TItemHeader* other = BlockItem(block, i, record_size_);
    if (other == item) continue;
    if (other->Flag != kItemFree) AssertFailed("Assertion failure");
    if (other->Prev != nullptr) other->Prev->Next = other->Next;
    if (other->Next != nullptr) other->Next->Prev = other->Prev;
    if (first_free_ == other) first_free_ = other->Next;
  }
  FreeBlock(block);
}

void TBlockManager::PutRecord(TItemHeader* item, const Byte* recBuf) const {
  std::memcpy(ItemRecord(item), recBuf, static_cast<std::size_t>(record_size_));
}

void TBlockManager::GetRecord(TItemHeader* item, Byte* recBuf) const {
  std::memcpy(recBuf, ItemRecord(item), static_cast<std::size_t>(record_size_));
}

void TBlockManager::CopyRecord(TItemHeader* from, TItemHeader* to) const {
  std::memcpy(ItemRecord(to), ItemRecord(from), static_cast<std::size_t>(record_size_));
}

// ---- TMemData

// One cached change: the changed item, a copy of its rollback taken while applying, the next.
class TCacheItem : public TObject {
  HALVOY_CLASS(TCacheItem, TObject)
 public:
  TCacheItem() = default;
  TItemHeader* Item = nullptr;
  TItemHeader* RestoreItem = nullptr;
  TCacheItem* Next = nullptr;
};

HALVOY_CLASS_IMPL(TCacheItem, TObject)

TMemData::TMemData() = default;

TMemData::~TMemData() = default;

void TMemData::CreateStructures() {
  TData::CreateStructures();
  index_fields_ = Create<TDalObjectList>();
  block_man_ = Create<TBlockManager>();
}

void TMemData::FreeStructures() {
  if (source_ == nullptr) {
    FreeAndNil(record_no_cache_);
    FreeAndNil(block_man_);
    FreeAndNil(index_fields_);
  }
  TData::FreeStructures();
}

void TMemData::InitData() {
  TData::InitData();
  first_item_ = nullptr;
  last_item_ = nullptr;
  current_item_ = nullptr;
  first_cache_item_ = nullptr;
  last_cache_item_ = nullptr;
  rows_fetched_ = 0;
  order_saved_ = false;
  if (source_ == nullptr) {
    block_man_->ForgetFreeItems();
    refresh_iteration_ = ++g_refresh_iteration;
    ClearRecordNoCache();
  }
}

void TMemData::FreeData() {
  if (source_ == nullptr) {
    FreeCache();
    bool walk;
    if (!string_heap_->HasLargeBuffers()) {
      string_heap_->Clear();
      walk = false;
      for (Integer i = 0; i < fields_->Count() && !walk; ++i) {
        const TFieldDesc* field = fields_->GetItem(i);
        walk = field->IsComplex() && !IsHeapType(field->DataType());
      }
    } else {
      walk = has_complex_fields_;
    }
    if (walk) {
      for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) {
        FreeComplexFields(ItemRecord(item), true);
      }
    }
    string_heap_->Clear();
    block_man_->FreeAllBlocks();
  }
  InitData();
}

void TMemData::InitFields() {
  TData::InitFields();
  block_man_->SetRecordSize(record_size_);
  if (!index_field_names_.empty()) ParseIndexFieldNames();
}

void TMemData::ClearFields() {
  FreeRecBuf(calc_rec_buf_);
  calc_rec_buf_ = nullptr;
  FreeRecBuf(calc_rec_buf2_);
  calc_rec_buf2_ = nullptr;
  if (index_fields_ != nullptr) index_fields_->Clear();
  TData::ClearFields();
}

void TMemData::Reopen() {
  TData::Reopen();
  ClearRecordNoCache();
  if (filter_ != nullptr) FilterUpdated();
  if (index_fields_->Count() > 0) SortItems();
}

void TMemData::ClearRecordNoCache() {
  if (record_no_cache_ != nullptr) record_no_cache_->items.clear();
}

Integer TMemData::BuildRecordNoCache() {
  if (record_no_cache_ == nullptr) record_no_cache_ = Create<TRecordNoCache>();
  std::vector<TItemHeader*>& items = record_no_cache_->items;
  if (items.empty()) {
    for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) {
      if (item->FilterResult == fsNotOmitted) items.push_back(item);
    }
  }
  return static_cast<Integer>(items.size());
}

void TMemData::InitItem(TItemHeader* item) {
  item->Rollback = nullptr;
  item->Status = usUnmodified;
  item->UpdateResult = urNone;
  item->FilterResult = fsNotChecked;
  item->Order = 0;
  item->SavedOrder = 0;
}

TItemHeader* TMemData::AddItem() {
  TItemHeader* item = block_man_->AllocItem();
  InitItem(item);
  item->Prev = last_item_;
  item->Next = nullptr;
  item->Order = last_item_ != nullptr ? last_item_->Order + 1 : 1;
  if (last_item_ != nullptr) {
    last_item_->Next = item;
  } else {
    first_item_ = item;
  }
  last_item_ = item;
  return item;
}

TItemHeader* TMemData::InsertItem() {
  if (eof_ && current_item_ == nullptr) return AddItem();
  if (bof_ && current_item_ == nullptr) current_item_ = first_item_;
  if (current_item_ == nullptr) return AddItem();
  TItemHeader* item = block_man_->AllocItem();
  InitItem(item);
  item->Next = current_item_;
  item->Prev = current_item_->Prev;
  if (item->Prev != nullptr) {
    item->Prev->Next = item;
  } else {
    first_item_ = item;
  }
  current_item_->Prev = item;
  return item;
}

void TMemData::DeleteItem(TItemHeader* item) {
  if (item->Prev != nullptr) {
    item->Prev->Next = item->Next;
  } else {
    first_item_ = item->Next;
  }
  if (item->Next != nullptr) {
    item->Next->Prev = item->Prev;
  } else {
    last_item_ = item->Prev;
  }
  if (current_item_ == item) current_item_ = item->Next != nullptr ? item->Next : item->Prev;
  if (first_item_ == nullptr) {
    bof_ = true;
    eof_ = true;
  }
  ClearRecordNoCache();
  FreeComplexFields(ItemRecord(item), true);
  block_man_->FreeItem(item);
}

bool TMemData::OmitRecord(TItemHeader* item) {
  if (item == nullptr) return true;
  if (item->FilterResult != fsNotChecked && !record_search_) return item->FilterResult == fsOmitted;
  TExpressionNode* expression = filter_ != nullptr ? filter_->Expression() : nullptr;
  bool visible = true;
  if (cached_updates_ && (filter_item_types_ & ItemTypeBit(item->Status)) == 0) {
    visible = false;
  } else if (FilterFunc || FilterMDFunc || expression != nullptr || FilterRangeFunc) {
    filter_rec_buf_ = ItemRecord(item);
    if (calc_record_size_ > 0 &&
        (FilterFunc || FilterMDFunc || (expression != nullptr && expression->UseCalculatedFields))) {
      if (calc_rec_buf_ == nullptr) calc_rec_buf_ = AllocRecBuf(true);
      FillCalcBuffer(ItemRecord(item), calc_rec_buf_);
      filter_rec_buf_ = calc_rec_buf_;
    }
    visible = !FilterFunc || FilterFunc(filter_rec_buf_);
    if (visible && FilterMDFunc) visible = FilterMDFunc(filter_rec_buf_);
    if (visible && expression != nullptr) visible = Eval(expression).Data().VBoolean;
    if (visible && FilterRangeFunc) visible = FilterRangeFunc(filter_rec_buf_);
  }
  if (!record_search_) item->FilterResult = visible ? fsNotOmitted : fsOmitted;
  return !visible;
}

void TMemData::FillCalcBuffer(Byte* recBuf, Byte* calcBuf) {
  if (OnCalcRecord) {
    OnCalcRecord(recBuf, calcBuf);
  } else {
    std::memcpy(calcBuf, recBuf, static_cast<std::size_t>(record_size_));
  }
}

void TMemData::ResetFilterFlags() {
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) item->FilterResult = fsNotChecked;
}

void TMemData::FilterUpdated() {
  ResetFilterFlags();
  ReorderItems(nullptr, roFull);
  if (record_count_ == 0) {
    current_item_ = nullptr;
    eof_ = true;
  }
}

void TMemData::ReorderItems(TItemHeader* item, Integer mode) {
  ClearRecordNoCache();
  bool forward;
  TItemHeader* from = item;
  if (mode == roFull) {
    from = first_item_;
    forward = true;
    if (!order_saved_) {
      for (TItemHeader* p = first_item_; p != nullptr; p = p->Next) p->SavedOrder = p->Order;
      order_saved_ = true;
    }
  } else {
    if (item == nullptr) return;
    if (item->Prev == nullptr && item->Next == nullptr) {
      item->Order = OmitRecord(item) ? 0 : 1;
      rec_no_offset_ = 0;
      SyncClones();
      return;
    }
    Integer position = item->Next != nullptr ? item->Next->Order : item->Prev->Order;
    forward = position > (record_count_ + rec_no_offset_) / 2;
  }
  if (forward) {
    TItemHeader* p = from != nullptr ? from->Prev : nullptr;
    while (p != nullptr && OmitRecord(p)) p = p->Prev;
    Integer number = 1;
    if (p != nullptr) {
      number = p->Order + 1;
    } else {
      rec_no_offset_ = 0;
    }
    Integer visible = 0;
    for (TItemHeader* q = from; q != nullptr; q = q->Next) {
      if (OmitRecord(q)) {
        q->Order = 0;
      } else {
        q->Order = number++;
        ++visible;
      }
    }
    if (mode == roFull) record_count_ = visible;
  } else {
    TItemHeader* n = from->Next;
    while (n != nullptr && OmitRecord(n)) n = n->Next;
    Integer number;
    if (n != nullptr) {
      number = n->Order - 1;
      if (mode == roDelete) --rec_no_offset_;
      if (mode == roInsert && !OmitRecord(item)) ++rec_no_offset_;
    } else {
      number = record_count_;
      rec_no_offset_ = 0;
    }
    for (TItemHeader* q = from; q != nullptr; q = q->Prev) {
      q->Order = OmitRecord(q) ? 0 : number--;
    }
  }
  SyncClones();
}

void TMemData::RenumberItems(TItemHeader* item, bool countRecords, bool backward) {
  if (item == nullptr) return;
  ClearRecordNoCache();
  if (backward) {
    Integer number = item->Order;
    for (TItemHeader* q = item; q != nullptr; q = q->Prev) {
      if (OmitRecord(q)) continue;
      q->Order = number--;
      if (countRecords) ++record_count_;
    }
    return;
  }
  TItemHeader* p = item->Prev;
  while (p != nullptr && OmitRecord(p)) p = p->Prev;
  Integer number = p != nullptr ? p->Order + 1 : 1;
  for (TItemHeader* q = item; q != nullptr; q = q->Next) {
    if (OmitRecord(q)) continue;
    q->Order = number++;
    if (countRecords) ++record_count_;
  }
}

void TMemData::SetToBegin() {
  current_item_ = nullptr;
  bof_ = true;
  if (first_item_ != nullptr) eof_ = false;
}

void TMemData::SetToEnd() {
  current_item_ = nullptr;
  eof_ = true;
  if (first_item_ != nullptr) bof_ = false;
}

bool TMemData::GetEOF() { return current_item_ == nullptr && eof_; }

bool TMemData::GetBOF() { return current_item_ == nullptr && bof_; }

Integer TMemData::GetRecordNo() {
  return current_item_ != nullptr ? current_item_->Order + rec_no_offset_ : 0;
}

void TMemData::SetRecordNo(Integer value) {
  if (first_item_ == nullptr || value < 1) return;
  if (record_no_cache_ != nullptr && !record_no_cache_->items.empty()) {
    const std::vector<TItemHeader*>& items = record_no_cache_->items;
    current_item_ =
        value <= static_cast<Integer>(items.size()) ? items[static_cast<std::size_t>(value - 1)] : nullptr;
    if (current_item_ != nullptr) {
      bof_ = false;
      eof_ = false;
    }
    return;
  }
  TItemHeader* last = last_item_;
  while (last != nullptr && OmitRecord(last)) last = last->Prev;
  if (last == nullptr) return;
  const Integer lastNo = last->Order + rec_no_offset_;
  TItemHeader* current = current_item_ != nullptr ? current_item_ : first_item_;
  const Integer currentNo = current->Order + rec_no_offset_;
  TItemHeader* item;
  bool forward;
  if (value < std::abs(lastNo - value) && value < std::abs(currentNo - value)) {
    item = first_item_;
    forward = true;
  } else {
    const bool fromCurrent = std::abs(currentNo - value) <= std::abs(lastNo - value);
    item = fromCurrent ? current : last;
    forward = (fromCurrent ? currentNo : lastNo) < value;
  }
  while (item != nullptr) {
    if (item->Order + rec_no_offset_ == value && !OmitRecord(item)) {
      current_item_ = item;
      bof_ = false;
      eof_ = false;
      return;
    }
    if (forward) {
      if (item->Next == nullptr) Fetch(false);  // links further rows after it, if any
      item = item->Next;
    } else {
      item = item->Prev;
    }
  }
}

bool TMemData::SetToItem(TItemHeader* item) {
  if (!block_man_->IsItemInUse(item)) return false;
  current_item_ = item;
  bof_ = false;
  eof_ = false;
  return true;
}

void TMemData::GetNextRecord(Byte* recBuf) {
  if (GetEOF()) return;
  TItemHeader* item;
  if (GetBOF()) {
    bof_ = false;
    item = first_item_;
  } else {
    item = current_item_ != nullptr ? current_item_->Next : first_item_;
  }
  while (item != nullptr && !KnownVisible(item) && OmitRecord(item)) item = item->Next;
  current_item_ = item;
  if (item == nullptr) {
    eof_ = true;
  } else if (recBuf != nullptr) {
    block_man_->GetRecord(item, recBuf);
  }
}

void TMemData::GetPriorRecord(Byte* recBuf) {
  if (GetBOF()) return;
  TItemHeader* item;
  if (GetEOF()) {
    eof_ = false;
    item = last_item_;
  } else {
    item = current_item_ != nullptr ? current_item_->Prev : last_item_;
  }
  while (item != nullptr && !KnownVisible(item) && OmitRecord(item)) item = item->Prev;
  current_item_ = item;
  if (item == nullptr) {
    bof_ = true;
  } else if (recBuf != nullptr) {
    block_man_->GetRecord(item, recBuf);
  }
}

void TMemData::GetRecord(Byte* recBuf) {
  if (GetBOF() || GetEOF()) return;
  if (current_item_ == nullptr || OmitRecord(current_item_)) {
    GetNextRecord(recBuf);
  } else {
    block_man_->GetRecord(current_item_, recBuf);
  }
}

void TMemData::PutRecord(Byte* recBuf) {
  Assert(current_item_ != nullptr);
  ClearRecordNoCache();
  current_item_->FilterResult = fsNotChecked;
  block_man_->PutRecord(current_item_, recBuf);
}

void TMemData::InsertRecord(Byte* recBuf) {
  if (!cached_updates_) DoInsertRecord(recBuf);
  TItemHeader* item = InsertItem();
  current_item_ = item;
  bof_ = false;
  eof_ = false;
  block_man_->PutRecord(item, recBuf);
  CommitBlobs(recBuf);
  if (index_fields_->Count() > 0) {
    // Toward the item it went in before; toward the front when appended.
    const Integer direction = item->Next != nullptr ? CompareRecords(ItemRecord(item), item->Next) : -1;
    MoveToSortedPosition(direction);
  }
  if (cached_updates_ && !local_update_) {
    item->Status = usInserted;
    item->UpdateResult = urNone;
    AddCacheEntry(item);
  }
  if (!OmitRecord(item)) ++record_count_;
  ReorderItems(item, roInsert);
}

void TMemData::AppendRecord(Byte* recBuf) {
  SetToEnd();
  InsertRecord(recBuf);
}

void TMemData::UpdateRecord(Byte* recBuf) {
  Assert(current_item_ != nullptr);
  if (!cached_updates_) DoUpdateRecord(recBuf);
  TItemHeader* item = current_item_;
  if (cached_updates_ && !local_update_) {
    if (item->Status == usUnmodified) AddCacheEntry(item);
    if (item->Status != usInserted || item->UpdateResult == urApplied) {
      item->Status = usModified;
      if (item->Rollback == nullptr) item->Rollback = CopyOfRecord(item);
      // The rollback must keep the value before editing of a blob it shares with the record.
      SplitRollbackBlobs(ItemRecord(item), ItemRecord(item->Rollback));
    }
    item->UpdateResult = urNone;
  }
  filter_use_rollback_ = false;
  ClearRecordNoCache();
  const Integer direction = index_fields_->Count() > 0 ? CompareRecords(recBuf, item) : 0;
  block_man_->PutRecord(item, recBuf);
  item->FilterResult = fsNotChecked;
  if (direction != 0) {
    MoveToSortedPosition(direction);
    ReorderItems(nullptr, roFull);
  } else if (OmitRecord(item)) {
    --record_count_;
  }
}

void TMemData::DeleteRecord() {
  Assert(current_item_ != nullptr);
  if (current_item_ == last_item_) Fetch(false);
  if (cached_updates_ && !local_update_) {
    DeleteCachedRecord();
    return;
  }
  CheckFetched(ItemRecord(current_item_), nullptr);
  DoDeleteRecord(ItemRecord(current_item_));
  RemoveRecord();
}

void TMemData::RemoveRecord() {
  Assert(current_item_ != nullptr);
  if (cached_updates_) {
    const bool inserted = current_item_->Status == usInserted;
    RevertRecord();
    if (inserted) {
      ReorderItems(nullptr, roFull);
      return;
    }
  }
  DeleteItem(current_item_);
  --record_count_;
  if (current_item_ != nullptr) ReorderItems(current_item_, roDelete);
}

void TMemData::ReplaceRecord(Byte* recBuf) {
  Assert(current_item_ != nullptr);
  RemoveCacheItem(current_item_);
  FreeRollback(current_item_);
  current_item_->Status = usUnmodified;
  current_item_->UpdateResult = urNone;
  PutRecord(recBuf);
}

void TMemData::PostRecord(Byte* recBuf) {
  TFilterFunc saved = FilterFunc;
  FilterFunc = nullptr;
  try {
    TData::PostRecord(recBuf);
  } catch (...) {
    FilterFunc = saved;
    throw;
  }
  FilterFunc = saved;
  if (FilterFunc && current_item_ != nullptr) {
    current_item_->FilterResult = fsNotChecked;
    if (OmitRecord(current_item_)) --record_count_;
  }
}

void TMemData::GetBookmark(TRecBookmark& bookmark) {
  bookmark.RefreshIteration = refresh_iteration_;
  bookmark.Item = current_item_;
  bookmark.Serial = current_item_ != nullptr ? current_item_->Serial : 0;
  bookmark.Order = current_item_ != nullptr ? GetRecordNo() : -1;
}

bool TMemData::BookmarkItemAlive(const TRecBookmark& bookmark) const noexcept {
  return bookmark.RefreshIteration == refresh_iteration_ && bookmark.Item != nullptr &&
         block_man_->IsItemInUse(bookmark.Item, bookmark.Serial);
}

void TMemData::SetToBookmark(const TRecBookmark& bookmark) {
  if (BookmarkItemAlive(bookmark)) {
    current_item_ = bookmark.Item;
    bof_ = false;
    eof_ = false;
    return;
  }
  TData::SetToBookmark(bookmark);
}

bool TMemData::BookmarkValid(const TRecBookmark* bookmark) {
  if (bookmark == nullptr) return false;
  const bool alive = BookmarkItemAlive(*bookmark);
  bool valid = (bookmark->Order != -1 && bookmark->Order <= record_count_) ||
               (alive && bookmark->Item->Order != -1 && bookmark->Item->Order <= record_count_);
  if (valid && bookmark->RefreshIteration == refresh_iteration_ && IsFiltered()) {
    valid = alive && !OmitRecord(bookmark->Item);
  }
  return valid;
}

Integer TMemData::CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) {
  if (a == nullptr || b == nullptr) return TData::CompareBookmarks(a, b);
  if (a->RefreshIteration == b->RefreshIteration && a->Item != nullptr && a->Item == b->Item &&
      a->Serial == b->Serial) {
    return 0;
  }
  if (BookmarkItemAlive(*a) && BookmarkItemAlive(*b)) {
    const Integer x = a->Item->Order;
    const Integer y = b->Item->Order;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return TData::CompareBookmarks(a, b);
}

bool TMemData::Fetch(bool) { return false; }

void TMemData::CalcRecords(TItemHeader* firstItem, TItemHeader* lastItem) {
  if (!OnCalcRecord || calc_record_size_ != 0) return;
  TItemHeader* item = firstItem != nullptr ? firstItem : first_item_;
  TItemHeader* last = lastItem != nullptr ? lastItem : last_item_;
  for (; item != nullptr; item = item->Next) {
    OnCalcRecord(ItemRecord(item), nullptr);
    if (item == last) break;
  }
}

bool TMemData::GetMappedFieldType(Word, Word& dataType, String& typeName, Integer& length, Integer& scale) {
  dataType = dtUnknown;
  typeName.clear();
  length = -1;
  scale = -1;
  return false;
}

bool TMemData::HandlesDataType(Word) { return false; }

void TMemData::SetIndexFieldNames(const String& value) {
  if (value == index_field_names_) return;
  const String previous = index_field_names_;
  index_field_names_ = value;
  if (!active_ && !prepared_) return;
  try {
    ParseIndexFieldNames();
  } catch (...) {
    index_field_names_ = previous;
    throw;
  }
  if (active_) SortItems();
}

void TMemData::CheckIndexFields() {}

void TMemData::ParseIndexFieldNames() {
  // Parsed aside, so that a text that fails leaves the columns (and the order) as they were.
  TDalObjectList parsed;
  if (!Trim(index_field_names_).empty()) {
    CheckIndexFields();
    halvoy::ParseIndexFieldNames(*this, index_field_names_, parsed);
  }
  FreeRecBuf(calc_rec_buf_);
  calc_rec_buf_ = nullptr;
  FreeRecBuf(calc_rec_buf2_);
  calc_rec_buf2_ = nullptr;
  index_fields_->Clear();
  while (parsed.Count() > 0) index_fields_->Add(parsed.Extract(parsed.Items(0)));
}

Integer TMemData::CompareRecords(Byte* recBuf, TItemHeader* item, Integer firstColumn) {
  Byte* first = recBuf;
  Byte* second = ItemRecord(item);
  if (calc_record_size_ > 0) {
    bool calculated = false;
    for (Integer i = 0; i < index_fields_->Count() && !calculated; ++i)
      calculated =
          static_cast<TSortColumn*>(index_fields_->Items(i))->FieldDesc->FieldDescKind() == fdkCalculated;
    if (calculated) {
      if (calc_rec_buf_ == nullptr) calc_rec_buf_ = AllocRecBuf(true);
      if (calc_rec_buf2_ == nullptr) calc_rec_buf2_ = AllocRecBuf(true);
      FillCalcBuffer(first, calc_rec_buf_);
      FillCalcBuffer(second, calc_rec_buf2_);
      first = calc_rec_buf_;
      second = calc_rec_buf2_;
    }
  }
  return CompareRecordsByColumns(*this, *index_fields_, first, second, firstColumn);
}

void TMemData::SwapItems(TItemHeader* a, TItemHeader* b) {
  if (a == b) return;
  if (a->Next == b) {
    TItemHeader* before = a->Prev;
    TItemHeader* after = b->Next;
    (before != nullptr ? before->Next : first_item_) = b;
    (after != nullptr ? after->Prev : last_item_) = a;
    b->Prev = before;
    b->Next = a;
    a->Prev = b;
    a->Next = after;
  } else if (b->Next == a) {
    SwapItems(b, a);
  } else {
    TItemHeader* aPrev = a->Prev;
    TItemHeader* aNext = a->Next;
    TItemHeader* bPrev = b->Prev;
    TItemHeader* bNext = b->Next;
    (aPrev != nullptr ? aPrev->Next : first_item_) = b;
    (aNext != nullptr ? aNext->Prev : last_item_) = b;
    (bPrev != nullptr ? bPrev->Next : first_item_) = a;
    (bNext != nullptr ? bNext->Prev : last_item_) = a;
    a->Prev = bPrev;
    a->Next = bNext;
    b->Prev = aPrev;
    b->Next = aNext;
  }
}

void TMemData::MoveToSortedPosition(Integer direction) {
  TItemHeader* item = current_item_;
  if (direction == 0 || item == nullptr) return;
  Byte* rec = ItemRecord(item);
  if (direction < 0) {
    while (item->Prev != nullptr && CompareRecords(rec, item->Prev) < 0) SwapItems(item->Prev, item);
  } else {
    while (item->Next != nullptr && CompareRecords(rec, item->Next) > 0) SwapItems(item, item->Next);
  }
}

Integer TMemData::SortedDirection(TItemHeader* item) {
  if (index_fields_->Count() == 0) return 0;
  Byte* rec = ItemRecord(item);
  if (item->Prev != nullptr && CompareRecords(rec, item->Prev) < 0) return -1;
  if (item->Next != nullptr && CompareRecords(rec, item->Next) > 0) return 1;
  return 0;
}

namespace {

// A bottom-up merge sort: bounded by the list whatever the comparison answers, and sparing
// with comparisons, which dominate here.
template <class T, class Less>
void MergeSortItems(std::vector<T>& items, Less less) {
  const std::size_t n = items.size();
  std::vector<T> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t left = 0; left < n; left += 2 * width) {
      const std::size_t mid = std::min(left + width, n);
      const std::size_t right = std::min(left + 2 * width, n);
      std::size_t i = left, j = mid, k = left;
      if (mid == right || !less(items[mid], items[mid - 1])) {
        std::copy(items.begin() + static_cast<std::ptrdiff_t>(left),
                  items.begin() + static_cast<std::ptrdiff_t>(right),
                  buffer.begin() + static_cast<std::ptrdiff_t>(left));
        continue;
      }
      while (i < mid && j < right) buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) buffer[k++] = items[i++];
      while (j < right) buffer[k++] = items[j++];
    }
    items.swap(buffer);
  }
}

}  // namespace

namespace {

// An item with the integer value of its first sort column, so that most comparisons are
// answered without reading the records.
struct TSortEntry {
  Int64 Key;
  TItemHeader* Item;
  bool Null;
};

bool IsIntegerKeyType(Word dataType) {
  return dataType == dtInt8 || dataType == dtInt16 || dataType == dtInt32 || dataType == dtInt64 ||
         dataType == dtUInt8 || dataType == dtUInt16 || dataType == dtUInt32;
}

Int64 IntegerKey(Word dataType, const Byte* value) {
  switch (dataType) {
    case dtInt8: return LoadUnaligned<ShortInt>(value);
    case dtUInt8: return LoadUnaligned<Byte>(value);
    case dtInt16: return LoadUnaligned<SmallInt>(value);
    case dtUInt16: return LoadUnaligned<Word>(value);
    case dtInt32: return LoadUnaligned<Integer>(value);
    case dtUInt32: return LoadUnaligned<Cardinal>(value);
    default: return LoadUnaligned<Int64>(value);
  }
}

}  // namespace

void TMemData::SortByColumns(std::vector<TItemHeader*>& items) {
  auto* first = static_cast<TSortColumn*>(index_fields_->Items(0));
  const TFieldDesc* field = first->FieldDesc;
  if (!IsIntegerKeyType(field->DataType()) || field->FieldDescKind() == fdkCalculated || field->HasParent()) {
    MergeSortItems(items,
                   [this](TItemHeader* a, TItemHeader* b) { return CompareRecords(ItemRecord(a), b) < 0; });
    return;
  }
  std::vector<TSortEntry> entries;
  entries.reserve(items.size());
  for (TItemHeader* item : items) {
    Word len = 0, dataType = 0;
    bool isChild = false, isFixed = false, isNull = false, inPlace = true;
    const Byte* value =
        GetFieldValueBufEx(ItemRecord(item), field, len, dataType, isChild, isFixed, isNull, inPlace);
    if (!inPlace) {
      Marshal::FreeMemory(const_cast<Byte*>(value));
      MergeSortItems(items,
                     [this](TItemHeader* a, TItemHeader* b) { return CompareRecords(ItemRecord(a), b) < 0; });
      return;
    }
    entries.push_back({isNull ? 0 : IntegerKey(dataType, value), item, isNull});
  }
  const Integer sign = first->DescendingOrder ? -1 : 1;
  const Integer nullFirst = (GetSortOptions(first) & coNullsLast) ? -1 : 1;
  // By the key first; then each run of equal keys by the other columns, which keeps the
  // records such a run reads few enough to stay in the cache.
  MergeSortItems(entries, [&](const TSortEntry& a, const TSortEntry& b) {
    Integer result = 0;
    if (a.Null != b.Null)
      result = a.Null ? -nullFirst : nullFirst;
    else if (!a.Null && a.Key != b.Key)
      result = a.Key < b.Key ? -1 : 1;
    return result * sign < 0;
  });
  const bool moreColumns = index_fields_->Count() > 1;
  std::vector<TItemHeader*> run;
  for (std::size_t begin = 0; begin < entries.size();) {
    std::size_t end = begin + 1;
    while (end < entries.size() && entries[end].Null == entries[begin].Null &&
           (entries[begin].Null || entries[end].Key == entries[begin].Key))
      ++end;
    if (moreColumns && end - begin > 1) {
      run.clear();
      for (std::size_t i = begin; i < end; ++i) run.push_back(entries[i].Item);
      MergeSortItems(
          run, [this](TItemHeader* a, TItemHeader* b) { return CompareRecords(ItemRecord(a), b, 1) < 0; });
      for (std::size_t i = begin; i < end; ++i) items[i] = run[i - begin];
    } else {
      for (std::size_t i = begin; i < end; ++i) items[i] = entries[i].Item;
    }
    begin = end;
  }
}

void TMemData::SortItems() {
  if (index_fields_->Count() == 0 && !order_saved_) return;
  if (first_item_ == nullptr) return;
  std::vector<TItemHeader*> items;
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) items.push_back(item);
  if (index_fields_->Count() == 0) {
    // Back to the fetch order; records inserted after the first sort have none and go last.
    MergeSortItems(items, [](const TItemHeader* a, const TItemHeader* b) {
      if (a->SavedOrder == 0 || b->SavedOrder == 0) return a->SavedOrder != 0 && b->SavedOrder == 0;
      return a->SavedOrder < b->SavedOrder;
    });
  } else {
    if (!order_saved_) {
      Integer position = 0;
      for (TItemHeader* item : items) item->SavedOrder = ++position;
      order_saved_ = true;
    }
    SortByColumns(items);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->Prev = i > 0 ? items[i - 1] : nullptr;
    items[i]->Next = i + 1 < items.size() ? items[i + 1] : nullptr;
  }
  first_item_ = items.front();
  last_item_ = items.back();
  ReorderItems(nullptr, roFull);
  if (index_fields_->Count() == 0) order_saved_ = false;
}

bool TMemData::GetUpdatesPending() {
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next)
    if (entry->Item->UpdateResult != urApplied) return true;
  return false;
}

void TMemData::SetFilterItemTypes(TItemTypes value) {
  if (value == filter_item_types_) return;
  TData::SetFilterItemTypes(value);
  if (first_item_ != nullptr) FilterUpdated();
}

Byte TMemData::GetUpdateStatus() { return current_item_ != nullptr ? current_item_->Status : usUnmodified; }

Byte TMemData::GetUpdateResult() { return current_item_ != nullptr ? current_item_->UpdateResult : urNone; }

bool TMemData::HasPendingChanges() {
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next) {
    const TItemHeader* item = entry->Item;
    if ((item->Status == usModified || item->Status == usDeleted) && item->UpdateResult != urApplied)
      return true;
  }
  return false;
}

void TMemData::SetCacheRecBuf(Byte* newBuf, Byte* oldBuf) {
  new_cache_rec_buf_ = newBuf;
  old_cache_rec_buf_ = oldBuf;
}

void TMemData::ApplyUpdates(Byte updateMask) {
  if (!cached_updates_ || first_cache_item_ == nullptr) return;
  TItemHeader* const remembered = current_item_;
  const Integer generation = refresh_iteration_;
  bool moved = false;
  Byte action = urFail;
  in_cache_processing_ = true;
  apply_entry_ = first_cache_item_;
  apply_group_ = nullptr;
  auto finish = [this] {
    in_cache_processing_ = false;
    apply_entry_ = nullptr;
    apply_group_ = nullptr;
  };
  try {
    while (apply_entry_ != nullptr) {
      TCacheItem* entry = apply_entry_;
      TItemHeader* item = entry->Item;
      const Byte status = item->Status;
      if (item->UpdateResult == urApplied || status < usModified || status > usDeleted ||
          (updateMask & (1u << (status - 1))) == 0) {
        if (status < usModified || status > usDeleted) AssertFailed("Assertion failure");
        apply_entry_ = entry->Next;
        continue;
      }
      const Byte kind = status == usModified ? 0 : (status == usInserted ? 1 : 2);
      current_item_ = item;
      if (new_cache_rec_buf_ != nullptr) block_man_->GetRecord(item, new_cache_rec_buf_);
      if (old_cache_rec_buf_ != nullptr)
        block_man_->GetRecord(kind == 0 && item->Rollback != nullptr ? item->Rollback : item,
                              old_cache_rec_buf_);
      bool last = true;
      for (TCacheItem* later = entry->Next; later != nullptr && last; later = later->Next)
        last = later->Item->Status != status;
      action = urFail;
      apply_entry_removed_ = false;
      DoApplyRecord(kind, action, last);
      // The handler may have emptied the store or dropped this entry: then nothing of it is
      // touched again.
      if (refresh_iteration_ != generation) break;
      if (apply_entry_removed_) continue;
      if (kind == 1 || (kind == 0 && action != urSkip)) {
        const Integer direction = index_fields_->Count() > 0 && new_cache_rec_buf_ != nullptr
                                      ? CompareRecords(new_cache_rec_buf_, item)
                                      : 0;
        if (new_cache_rec_buf_ != nullptr) block_man_->PutRecord(item, new_cache_rec_buf_);
        item->FilterResult = fsNotChecked;
        if (direction != 0) {
          MoveToSortedPosition(direction);
          moved = true;
        }
      }
      if (kind == 0 && action != urSkip && item->Rollback != nullptr) {
        if (entry->RestoreItem == nullptr) entry->RestoreItem = CopyOfRecord(item->Rollback);
        FreeComplexFields(ItemRecord(item->Rollback), true);
        block_man_->CopyRecord(item, item->Rollback);
        AddRefComplexFields(ItemRecord(item->Rollback));
      }
      if (action == urSuspended) {
        item->UpdateResult = urSuspended;
        if (apply_group_ == nullptr) apply_group_ = entry;
        apply_entry_ = entry->Next;
        continue;
      }
      for (TCacheItem* member = apply_group_; member != nullptr && member != entry; member = member->Next)
        if (member->Item->UpdateResult == urSuspended) member->Item->UpdateResult = action;
      item->UpdateResult = action;
      if (action == urRetry) {
        apply_entry_ = apply_group_ != nullptr ? apply_group_ : entry;
      } else {
        apply_entry_ = entry->Next;
      }
      apply_group_ = nullptr;
    }
    if (refresh_iteration_ == generation) DoFlushBatch();
  } catch (...) {
    // The failing entry's item stays current with the action the handler left.
    if (refresh_iteration_ == generation && apply_entry_ != nullptr && !apply_entry_removed_)
      apply_entry_->Item->UpdateResult = action;
    finish();
    if (refresh_iteration_ == generation && first_cache_item_ == nullptr)
      current_item_ = ItemInList(remembered);
    throw;
  }
  finish();
  if (refresh_iteration_ != generation) return;
  current_item_ = ItemInList(remembered);
  if (moved) ReorderItems(nullptr, roFull);
  DoAfterApplyUpdates();
}

TItemHeader* TMemData::ItemInList(TItemHeader* item) const {
  for (TItemHeader* p = first_item_; p != nullptr && item != nullptr; p = p->Next)
    if (p == item) return item;
  return nullptr;
}

void TMemData::CommitUpdates() {
  if (GetUpdatesPending()) ApplyUpdates(7);
  TCacheItem* entry = first_cache_item_;
  while (entry != nullptr) {
    TCacheItem* next = entry->Next;
    TItemHeader* item = entry->Item;
    if (item->UpdateResult == urApplied) {
      RemoveCacheItem(item);
      FreeRollback(item);
      if (item->Status == usDeleted) {
        DeleteItem(item);
      } else {
        item->Status = usUnmodified;
        item->UpdateResult = urNone;
      }
    }
    entry = next;
  }
}

void TMemData::CancelUpdates() {
  if (first_cache_item_ == nullptr) return;
  DoBeforeCancelUpdates();
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next) RevertItem(entry->Item);
  while (first_cache_item_ != nullptr) {
    TCacheItem* entry = first_cache_item_;
    first_cache_item_ = entry->Next;
    if (first_cache_item_ == nullptr) last_cache_item_ = nullptr;
    FreeCacheItem(entry);
  }
  ReorderItems(nullptr, roFull);
}

void TMemData::RestoreUpdates() {
  if (!cached_updates_) return;
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next) {
    TItemHeader* item = entry->Item;
    if (entry->RestoreItem != nullptr && item->Rollback != nullptr) {
      FreeComplexFields(ItemRecord(item->Rollback), true);
      block_man_->CopyRecord(entry->RestoreItem, item->Rollback);
      block_man_->FreeItem(entry->RestoreItem);
      entry->RestoreItem = nullptr;
    }
    item->UpdateResult = urNone;
  }
}

void TMemData::RevertRecord() {
  TItemHeader* item = current_item_;
  if (item == nullptr) return;
  TCacheItem* entry = UnlinkCacheItem(item);
  if (entry == nullptr) return;
  RevertItem(item);
  FreeCacheItem(entry);
}

void TMemData::RevertItem(TItemHeader* item) {
  switch (item->Status) {
    case usModified: RestoreRollback(item); [[fallthrough]];
    case usUnmodified:
      item->Status = usUnmodified;
      item->UpdateResult = urNone;
      item->FilterResult = fsNotChecked;
      break;
    case usInserted:
      DeleteItem(item);
      --record_count_;
      break;
    case usDeleted:
      item->Status = usUnmodified;
      item->UpdateResult = urNone;
      item->FilterResult = fsNotChecked;
      ++record_count_;
      break;
    default: break;
  }
  DoAfterRevertRecord();
}

void TMemData::RestoreRollback(TItemHeader* item) {
  TItemHeader* rollback = item->Rollback;
  if (rollback == nullptr) return;
  RestoreRollbackBlobs(ItemRecord(item), ItemRecord(rollback));
  const Integer direction = index_fields_->Count() > 0 ? CompareRecords(ItemRecord(rollback), item) : 0;
  FreeComplexFields(ItemRecord(item), true);
  block_man_->CopyRecord(rollback, item);
  block_man_->FreeItem(rollback);
  item->Rollback = nullptr;
  item->FilterResult = fsNotChecked;
  if (direction != 0) {
    TItemHeader* current = current_item_;
    current_item_ = item;
    MoveToSortedPosition(direction);
    current_item_ = current;
  }
}

void TMemData::GetOldRecord(Byte* recBuf) {
  if (GetBOF() || GetEOF() || current_item_ == nullptr) return;
  if (OmitRecord(current_item_)) {
    GetNextRecord(nullptr);
    if (current_item_ == nullptr) return;
  }
  block_man_->GetRecord(current_item_->Rollback != nullptr ? current_item_->Rollback : current_item_, recBuf);
}

void TMemData::DeleteCachedRecord() {
  TItemHeader* item = current_item_;
  switch (item->Status) {
    case usDeleted: return;
    case usUnmodified: AddCacheEntry(item); break;
    case usModified: RestoreRollback(item); break;
    case usInserted:
      if (item->UpdateResult != urApplied) {
        RemoveCacheItem(item);
        DeleteItem(item);
        --record_count_;
        ReorderItems(nullptr, roFull);
        return;
      }
      break;
    default: break;
  }
  item->Status = usDeleted;
  item->UpdateResult = urNone;
  item->Order = 0;
  item->FilterResult = fsNotChecked;
  --record_count_;
  ReorderItems(nullptr, roFull);
}

TItemHeader* TMemData::CopyOfRecord(TItemHeader* item) {
  TItemHeader* copy = block_man_->AllocItem();
  InitItem(copy);
  block_man_->CopyRecord(item, copy);
  AddRefComplexFields(ItemRecord(copy));
  return copy;
}

void TMemData::FreeRollback(TItemHeader* item) {
  if (item->Rollback == nullptr) return;
  FreeComplexFields(ItemRecord(item->Rollback), true);
  block_man_->FreeItem(item->Rollback);
  item->Rollback = nullptr;
}

void TMemData::AddCacheEntry(TItemHeader* item) {
  TCacheItem* entry = Create<TCacheItem>();
  entry->Item = item;
  InsertCacheItem(entry);
}

void TMemData::InsertCacheItem(TCacheItem* entry) {
  entry->Next = nullptr;
  if (last_cache_item_ != nullptr)
    last_cache_item_->Next = entry;
  else
    first_cache_item_ = entry;
  last_cache_item_ = entry;
}

TCacheItem* TMemData::UnlinkCacheItem(TItemHeader* item) {
  TCacheItem* previous = nullptr;
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; previous = entry, entry = entry->Next) {
    if (entry->Item != item) continue;
    (previous != nullptr ? previous->Next : first_cache_item_) = entry->Next;
    if (last_cache_item_ == entry) last_cache_item_ = previous;
    return entry;
  }
  return nullptr;
}

void TMemData::RemoveCacheItem(TItemHeader* item) {
  if (TCacheItem* entry = UnlinkCacheItem(item)) FreeCacheItem(entry);
}

void TMemData::FreeCacheItem(TCacheItem* entry) {
  // An entry the apply walk stands on or starts its group at: the walk goes on after it.
  if (entry == apply_entry_) {
    apply_entry_ = entry->Next;
    apply_entry_removed_ = true;
  }
  if (entry == apply_group_) apply_group_ = entry->Next;
  if (entry->RestoreItem != nullptr) {
    FreeComplexFields(ItemRecord(entry->RestoreItem), true);
    block_man_->FreeItem(entry->RestoreItem);
  }
  entry->Free();
}

void TMemData::FreeCache() {
  while (first_cache_item_ != nullptr) {
    TCacheItem* entry = first_cache_item_;
    first_cache_item_ = entry->Next;
    if (entry->Item->Rollback != nullptr) FreeComplexFields(ItemRecord(entry->Item->Rollback), true);
    FreeCacheItem(entry);
  }
  last_cache_item_ = nullptr;
}

void TMemData::AttachToSource(TData* source) {
  auto* memSource = dynamic_cast<TMemData*>(source);
  Assert(source == nullptr || memSource != nullptr);
  TData::AttachToSource(source);
  if (memSource == nullptr) return;
  block_man_ = memSource->block_man_;
  TakeSourceItems();
  record_no_cache_ = memSource->record_no_cache_;
  index_fields_ = memSource->index_fields_;
  index_field_names_ = memSource->index_field_names_;
  refresh_iteration_ = memSource->refresh_iteration_;
  current_item_ = nullptr;
  active_ = true;
}

void TMemData::DetachFromSource() {
  if (source_ == nullptr) return;
  active_ = false;
  // A record-number cache the clone made for itself is its own.
  if (record_no_cache_ != static_cast<TMemData*>(source_)->record_no_cache_) FreeAndNil(record_no_cache_);
  block_man_ = nullptr;
  first_item_ = nullptr;
  last_item_ = nullptr;
  current_item_ = nullptr;
  first_cache_item_ = nullptr;
  last_cache_item_ = nullptr;
  record_no_cache_ = nullptr;
  index_fields_ = nullptr;
  TData::DetachFromSource();
}

void TMemData::SyncWithSource() {
  TakeSourceItems();
  TData::SyncWithSource();
}

void TMemData::TakeSourceItems() {
  const auto* memSource = static_cast<const TMemData*>(source_);
  first_item_ = memSource->first_item_;
  last_item_ = memSource->last_item_;
  first_cache_item_ = memSource->first_cache_item_;
  last_cache_item_ = memSource->last_cache_item_;
  order_saved_ = memSource->order_saved_;
}

}  // namespace halvoy
