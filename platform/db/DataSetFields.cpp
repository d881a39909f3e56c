#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/FieldNameIndex.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SameBytes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"

namespace halvoy {

namespace {

// The type a field of each type is compatible with.
TFieldType BaseFieldType(TFieldType type) {
  switch (type) {
    case ftFixedChar:
    case ftGuid: return ftString;
    case ftFixedWideChar: return ftWideString;
    case ftAutoInc: return ftInteger;
    case ftCurrency: return ftFloat;
    default: return IsBlobFieldType(type) ? ftBlob : type;
  }
}

void AddFieldDefs(TFieldDefs* defs, const String& prefix, std::vector<TFieldDef*>& list,
                  std::vector<String>& names) {
  for (Integer i = 0; i < defs->Count(); ++i) {
    TFieldDef* def = defs->Items(i);
    const String name = prefix.empty() ? def->Name() : prefix + "." + def->Name();
    list.push_back(def);
    names.push_back(name);
    if (def->HasChildDefs()) AddFieldDefs(def->ChildDefs(), name, list, names);
  }
}

void AddFields(const TFields* fields, std::vector<TField*>& list) {
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    list.push_back(field);
    // A dynamic_cast per field was a third of the cost of binding a query's fields, the class
    // tree's walk a fifth of making this list.
    if (field->IsObjectField()) AddFields(static_cast<TObjectField*>(field)->Fields(), list);
  }
}

// The first field, in the order of FieldList, whose full name is wanted. A top-level field
// without a parent has its name for its full name, which the caller compared already.
TField* FindByFullName(const TFields* fields, const TNameMatch& wanted, bool nested) {
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    if ((nested || field->ParentField() != nullptr) && wanted.Matches(field->FullName())) return field;
    if (!field->IsObjectField()) continue;
    if (TField* found = FindByFullName(static_cast<TObjectField*>(field)->Fields(), wanted, true))
      return found;
  }
  return nullptr;
}

}  // namespace

// --- Fields ---

const std::vector<TFieldDef*>& TDataSet::FieldDefList() {
  field_def_list_.clear();
  field_def_names_.clear();
  AddFieldDefs(field_defs_.get(), {}, field_def_list_, field_def_names_);
  return field_def_list_;
}

std::vector<String> TDataSet::FieldDefNames() {
  FieldDefList();
  return field_def_names_;
}

std::vector<TField*> TDataSet::FieldList() const {
  std::vector<TField*> list;
  list.reserve(static_cast<std::size_t>(fields_->Count()));
  AddFields(fields_.get(), list);
  return list;
}

TField* TDataSet::FindField(const String& fieldName) const {
  if (TField* field = fields_->FindField(fieldName)) return field;
  return FindByFullName(fields_.get(), TNameMatch(fieldName), false);
}

TFieldNameIndex::TFieldNameIndex(const TDataSet& dataSet) : data_set_(dataSet) {
  const TFields* fields = dataSet.Fields();
  for (Integer i = 0; i < fields->Count(); ++i) {
    const TField* field = fields->Fields(i);
    ascii_ = ascii_ && field->FieldNameIsAsciiWord();
    nested_ = nested_ || field->ParentField() != nullptr || field->IsObjectField();
  }
}

const TNameList& TFieldNameIndex::Names() const {
  if (named_) return names_;
  named_ = true;
  // Made of the fields as they are now: they stay so while the index is used.
  const TFields* fields = data_set_.Fields();
  // A field list refuses a name it has already (TFields::CheckFieldName).
  names_.DeclareDistinct();
  names_.Reserve(static_cast<std::size_t>(fields->Count()));
  for (Integer i = 0; i < fields->Count(); ++i) {
    const TField* field = fields->Fields(i);
    names_.Add(field->FieldName(), field->FieldNameIsAsciiWord());
  }
  return names_;
}

bool TFieldNameIndex::PlaceDefinitions(const TFieldDefs& defs, std::vector<int>& places) const {
  if (nested_) return false;
  const Integer count = data_set_.Fields()->Count();
  places.assign(static_cast<std::size_t>(defs.Count()), -1);
  // Definitions made of the names asked come in the order asked: the name asked next, when it
  // is the definition's to the byte, has its place found already.
  std::size_t next = 0;
  for (Integer i = 0; i < defs.Count(); ++i) {
    const TFieldDef* def = defs.Items(i);
    if (def->HasChildDefs()) return false;
    int at;
    if (next < found_.size() && SameBytes(*found_[next].name, def->Name()))
      at = found_[next++].place;
    else
      at = Names().IndexOf(def->Name());
    // An index of other fields than the dataset's answers nothing.
    if (at >= count) return false;
    places[static_cast<std::size_t>(i)] = at;
  }
  return true;
}

std::vector<TFieldDef*> TFieldNameIndex::FirstDefinitions(const TFieldDefs& defs,
                                                          const std::vector<int>& places,
                                                          std::size_t fieldCount) {
  // As no two fields share a name (TFields::CheckFieldName), a definition finds the one field it
  // can be the definition of: the first such is the field's.
  std::vector<TFieldDef*> first(fieldCount, nullptr);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const int at = places[i];
    if (at < 0 || static_cast<std::size_t>(at) >= fieldCount) continue;
    TFieldDef*& def = first[static_cast<std::size_t>(at)];
    if (def == nullptr) def = defs.Items(static_cast<Integer>(i));
  }
  return first;
}

void TFieldNameIndex::KeepFinds(std::size_t expected) {
  keep_finds_ = true;
  found_.reserve(expected);
}

void TFieldNameIndex::KeepFinds(std::size_t expected, TFieldFindMemo& memo) {
  KeepFinds(expected);
  // A full name may find a nested field, and names outside ASCII words compare by the locale's
  // collation, which may change between opens: the long look-up answers those.
  if (nested_ || !ascii_) return;
  const TFields* fields = data_set_.Fields();
  const auto count = static_cast<std::size_t>(fields->Count());
  // A place found depends on the fields' names in their order alone (Find answers with the field
  // now at that place; no two names are equal ignoring case, TFields::CheckFieldName, so the list's
  // shortcuts find the one match): it holds while they are the same (a field renamed, moved, added,
  // removed or made again under another name drops it).
  bool same = memo.FieldNames.size() == count;
  for (std::size_t i = 0; same && i < count; ++i)
    same = SameBytes(memo.FieldNames[i], fields->Fields(static_cast<Integer>(i))->FieldName());
  if (!same) {
    memo.FieldNames.clear();
    memo.Asked.clear();
    for (std::size_t i = 0; i < count; ++i)
      memo.FieldNames.push_back(fields->Fields(static_cast<Integer>(i))->FieldName());
  }
  memo_ = &memo;
}

TField* TFieldNameIndex::Find(const String& name) const {
  // With a memo, the finds are counted by found_: the n-th asked is compared with the n-th then.
  const std::size_t n = found_.size();
  int index;
  if (memo_ != nullptr && n < memo_->Asked.size() && memo_->Asked[n].Place != TFieldFindMemo::kNotKept &&
      SameBytes(memo_->Asked[n].Name, name)) {
    index = memo_->Asked[n].Place;
  } else {
    index = Names().IndexOf(name);
    if (memo_ != nullptr) {
      // Two ASCII words are equal to the collation exactly when equal ignoring ASCII case: the
      // answer depends on the names alone.
      const int kept = IsAsciiWord(name) ? index : TFieldFindMemo::kNotKept;
      if (n < memo_->Asked.size()) {
        memo_->Asked[n].Name = name;
        memo_->Asked[n].Place = kept;
      } else {
        memo_->Asked.push_back({name, kept});
      }
    }
  }
  if (keep_finds_) found_.push_back({&name, index});
  if (index >= 0) return data_set_.Fields()->Fields(index);
  // A name no top-level field has may still be a nested field's full name.
  return nested_ ? data_set_.FindField(name) : nullptr;
}

TField* TDataSet::FieldByName(const String& fieldName) const {
  TField* field = FindField(fieldName);
  if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {fieldName}, this);
  return field;
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const String& fieldNames) const {
  for (const String& name : SplitNameList(fieldNames)) list.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(std::vector<String>& list) const {
  list.clear();
  for (Integer i = 0; i < fields_->Count(); ++i) list.push_back(fields_->Fields(i)->FieldName());
}

Variant TDataSet::FieldValues(const String& fieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  if (list.size() == 1) return list[0]->AsVariant();
  Variant result = VarArrayCreate({0, static_cast<Integer>(list.size()) - 1}, varVariant);
  for (std::size_t i = 0; i < list.size(); ++i)
    VarArrayPut(result, list[i]->AsVariant(), {static_cast<Integer>(i)});
  return result;
}

void TDataSet::SetFieldValues(const String& fieldNames, const Variant& value) {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  if (list.size() == 1) {
    list[0]->SetAsVariant(value);
    return;
  }
  const Integer low = VarArrayLowBound(value, 1);
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i]->SetAsVariant(VarArrayGet(value, {low + static_cast<Integer>(i)}));
}

void TDataSet::SetDataSetField(TDataSetField* value) {
  if (value == data_set_field_) return;
  CheckInactive();
  if (value != nullptr && value->DataSet() == this) DatabaseError(SCircularDataLink, this);
  DetachDataSetField();
  if (value == nullptr) return;
  if (value->NestedDataSet() != nullptr) value->NestedDataSet()->DetachDataSetField();
  data_set_field_ = value;
  value->SetNestedDataSet(this);
  if (TDataSet* parent = value->DataSet()) parent->nested_data_sets_.push_back(this);
}

void TDataSet::DetachDataSetField() noexcept {
  if (data_set_field_ == nullptr) return;
  if (TDataSet* parent = data_set_field_->DataSet()) {
    auto& nested = parent->nested_data_sets_;
    nested.erase(std::remove(nested.begin(), nested.end(), this), nested.end());
  }
  data_set_field_->SetNestedDataSet(nullptr);
  data_set_field_ = nullptr;
}

void TDataSet::SetObjectView(bool value) {
  CheckInactive();
  object_view_ = value;
}

void TDataSet::SetSparseArrays(bool value) {
  CheckInactive();
  sparse_arrays_ = value;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

TFieldClass TDataSet::GetFieldClass(TFieldType fieldType) const { return DefaultFieldClass(fieldType); }

void TDataSet::CreateFields() {
  const std::vector<TFieldDef*>& defs = FieldDefList();
  const std::vector<String> names = field_def_names_;
  const bool hidden = field_defs_->HiddenFields();
  if (object_view_) {
    for (Integer i = 0; i < field_defs_->Count(); ++i) {
      TFieldDef* def = field_defs_->Items(i);
      if (def->DataType() != ftUnknown && (hidden || !def->Attributes().Contains(faHiddenCol)))
        def->CreateField(this);
    }
  } else {
    for (std::size_t i = 0; i < defs.size(); ++i) {
      TFieldDef* def = defs[i];
      if (def->DataType() != ftUnknown && !IsObjectFieldType(def->DataType()) &&
          (hidden || !def->Attributes().Contains(faHiddenCol)))
        def->CreateField(this, nullptr, names[i]);
    }
  }
}

void TDataSet::DestroyFields() { fields_->Clear(); }

void TDataSet::CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) {
  if (BaseFieldType(field->DataType()) != BaseFieldType(fieldDef->DataType()))
    DatabaseErrorFmt(
        SFieldTypeMismatch,
        {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(fieldDef->DataType())}, this);
}

bool TDataSet::FieldsMadeOfDefinitions(std::vector<TFieldDef*>& defs) const {
  const Integer count = fields_->Count();
  if (count != field_defs_->Count()) return false;
  defs.resize(static_cast<std::size_t>(count));
  // No two fields share a name (TFields::CheckFieldName): each definition is the first of its
  // field's name, which binding by name finds.
  for (Integer i = 0; i < count; ++i) {
    const TField* field = fields_->Fields(i);
    TFieldDef* def = field_defs_->Items(i);
    if (field->IsObjectField() || field->ParentField() != nullptr || def->HasChildDefs() ||
        field->FieldName() != def->Name())
      return false;
    defs[static_cast<std::size_t>(i)] = def;
  }
  return true;
}

void TDataSet::BindFields(bool binding, const std::vector<TFieldDef*>* fieldDefs) {
  calc_fields_size_ = 0;
  blob_field_count_ = 0;
  internal_calc_fields_ = false;
  lookup_fields_ = false;
  // Every close unbinds: each field in the order of FieldList, with no list made for it.
  if (!binding) {
    const auto unbind = [](const auto& self, const TFields* list) -> void {
      for (Integer i = 0; i < list->Count(); ++i) {
        TField* field = list->Fields(i);
        field->Bind(false);
        field->field_no_ = 0;
        if (field->IsObjectField()) self(self, static_cast<TObjectField*>(field)->Fields());
      }
    };
    unbind(unbind, fields_.get());
    return;
  }
  // Where no field has fields of its own, FieldList is the top-level list: no copy of it made.
  bool flat = true;
  for (Integer i = 0; flat && i < fields_->Count(); ++i) flat = !fields_->Fields(i)->IsObjectField();
  std::vector<TField*> nestedList;
  if (!flat) nestedList = FieldList();
  const std::size_t count = flat ? static_cast<std::size_t>(fields_->Count()) : nestedList.size();
  // Each field's definition by the field's place where nothing nests; by the definitions' full
  // names otherwise. A field's events may not touch the definitions while it is bound: the lists
  // stay as made.
  std::vector<TFieldDef*> firstDefs;
  const std::vector<TFieldDef*>* defOf = nullptr;
  TNameList defNames;
  if (fieldDefs != nullptr && flat && fieldDefs->size() == count) {
    defOf = fieldDefs;
  } else if (fieldDefs == nullptr) {
    const TFieldNameIndex index(*this);
    std::vector<int> places;
    if (index.PlaceDefinitions(*field_defs_, places)) {
      firstDefs = TFieldNameIndex::FirstDefinitions(*field_defs_, places, count);
      defOf = &firstDefs;
    }
  }
  if (defOf == nullptr) {
    FieldDefList();
    defNames.Reserve(field_def_names_.size());
    for (const String& name : field_def_names_) defNames.Add(name);
  }
  const std::vector<TFieldDef*>& defs = field_def_list_;
  for (std::size_t i = 0; i < count; ++i) {
    TField* field = flat ? fields_->Fields(static_cast<Integer>(i)) : nestedList[i];
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      lookup_fields_ = lookup_fields_ || field->FieldKind() == fkLookup;
      field->field_no_ = -1;
      field->offset_ = calc_fields_size_;
      calc_fields_size_ += field->DataSize() + 1;
    } else {
      TFieldDef* def = nullptr;
      // A top-level field's full name is its name: no copy made for it.
      String nestedName;
      if (field->ParentField() != nullptr) nestedName = field->FullName();
      const String& fullName = field->ParentField() != nullptr ? nestedName : field->FieldName();
      if (defOf != nullptr) {
        def = (*defOf)[i];
      } else {
        const int index = defNames.IndexOf(fullName);
        def = index >= 0 ? defs[static_cast<std::size_t>(index)] : nullptr;
      }
      if (def == nullptr) DatabaseErrorFmt(SFieldNotFound, {fullName}, this);
      field->field_no_ = def->FieldNo();
      CheckFieldCompatibility(field, def);
      if (field->FieldKind() == fkInternalCalc) internal_calc_fields_ = true;
      if (field->IsBlob()) {
        field->size_ = def->Size();
        field->offset_ = blob_field_count_++;
      }
    }
    field->Bind(true);
  }
}

// --- Field data ---

bool TDataSet::GetFieldData(TField*, void*) { return false; }

bool TDataSet::ViewFieldText(TField*, std::string_view&, bool&) { return false; }

bool TDataSet::ReadDayNumber(TField*, Integer&, bool&) { return false; }

std::unique_ptr<TDisplayTextReader> TDataSet::PlanDisplayText(const std::vector<TField*>&) { return nullptr; }

bool TDataSet::GetFieldData(Integer fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  return field != nullptr && GetFieldData(field, buffer);
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  if (nativeFormat || field->DataType() == ftVariant) return GetFieldData(field, buffer);
  if (buffer == nullptr) return GetFieldData(field, nullptr);
  std::vector<Byte> temp(static_cast<std::size_t>(std::max(field->DataSize(), 1)), 0);
  const bool result = GetFieldData(field, temp.data());
  if (result) DataConvert(field, temp.data(), buffer, false);
  return result;
}

void TDataSet::SetFieldData(TField*, const void*) {}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  if (nativeFormat || field->DataType() == ftVariant || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<Byte> temp(static_cast<std::size_t>(std::max(field->DataSize(), 1)), 0);
  DataConvert(field, buffer, temp.data(), true);
  SetFieldData(field, temp.data());
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  const auto size = static_cast<std::size_t>(field->DataSize());
  // Reading a date or a time, the conversion of every such read, needs no more than the day or
  // the time of day, and never more bytes than the field holds.
  if (!toNative && (field->DataType() == ftDate || field->DataType() == ftTime)) {
    Integer part = 0;
    if (size >= sizeof part)
      part = LoadUnaligned<Integer>(source);
    else
      std::memcpy(&part, source, size);
    const TDateTime value =
        TimeStampToDateTime(field->DataType() == ftDate ? TTimeStamp{0, part} : TTimeStamp{part, DateDelta});
    std::memcpy(dest, &value, sizeof value);
    return;
  }
  switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TDateTimeRec rec{};
      if (toNative) {
        TDateTime value;
        std::memcpy(&value, source, sizeof value);
        const TTimeStamp stamp = DateTimeToTimeStamp(value);
        if (field->DataType() == ftDate)
          rec.Date = stamp.Date;
        else if (field->DataType() == ftTime)
          rec.Time = stamp.Time;
        else
          rec.DateTime = TimeStampToMSecs(stamp);
        std::memcpy(dest, &rec, size);
      } else {
        std::memcpy(&rec, source, size);
        const TDateTime value = TimeStampToDateTime(MSecsToTimeStamp(rec.DateTime));
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    case ftBCD:
      if (toNative) {
        Int64 scaled;
        std::memcpy(&scaled, source, sizeof scaled);
        TBcd bcd = NullBcd;
        CurrToBcd(Currency::FromScaled(scaled), bcd, 32, field->Size());
        std::memcpy(dest, &bcd, sizeof bcd);
      } else {
        TBcd bcd;
        std::memcpy(&bcd, source, sizeof bcd);
        Currency value;
        if (!BcdToCurr(bcd, value)) DatabaseErrorFmt(SFieldOutOfRange, {field->DisplayName()});
        const Int64 scaled = value.Scaled();
        std::memcpy(dest, &scaled, sizeof scaled);
      }
      break;
    case ftBytes:
    case ftVarBytes: {
      const bool varBytes = field->DataType() == ftVarBytes;
      const auto capacity = static_cast<std::size_t>(field->Size());
      if (toNative) {
        const Variant& value = *static_cast<const Variant*>(source);
        const TBytes bytes = VarIsByteArray(value) ? VarArrayToBytes(value) : TBytes();
        const std::size_t n = std::min(bytes.size(), capacity);
        std::memset(dest, 0, size);
        auto* out = static_cast<Byte*>(dest);
        if (varBytes) {
          const auto length = static_cast<Word>(n);
          std::memcpy(out, &length, sizeof length);
          out += sizeof length;
        }
        if (n > 0) std::memcpy(out, bytes.data(), n);
      } else {
        const auto* in = static_cast<const Byte*>(source);
        std::size_t n = capacity;
        if (varBytes) {
          Word length;
          std::memcpy(&length, in, sizeof length);
          n = std::min<std::size_t>(length, capacity);
          in += sizeof length;
        }
        *static_cast<Variant*>(dest) = BytesToVarArray(in, n);
      }
      break;
    }
    case ftVariant: *static_cast<Variant*>(dest) = *static_cast<const Variant*>(source); break;
    default:
      if (size > 0) std::memcpy(dest, source, size);
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Null();
  const TDataSetState saved = state_;
  state_ = state;
  Variant value;
  try {
    value = field->AsVariant();
  } catch (...) {
    state_ = saved;
    throw;
  }
  state_ = saved;
  return value;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (field->FieldKind() != fkData) return;
  const TDataSetState saved = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

bool TDataSet::ReadBlobValue(TField* field, String& value) {
  TOwned<TStream> stream(CreateBlobStream(field, bmRead));
  if (!stream) return false;
  value.assign(static_cast<std::size_t>(stream->Size()), '\0');
  stream->Seek(0, soBeginning);
  const Integer read = value.empty() ? 0 : stream->Read(value.data(), static_cast<Integer>(value.size()));
  value.resize(static_cast<std::size_t>(read));
  return true;
}

// --- Calculated fields ---

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ > 0 || internal_calc_fields_) CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  if (state_ == dsInternalCalc || !IsCursorOpen()) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    ClearCalcFields(calc_buffer_);
    // The kinds were bound at the open: a look at every field per record cost more than a
    // finder's whole calculation.
    if (lookup_fields_)
      for (TField* field : fields_->List())
        if (field->FieldKind() == fkLookup) field->CalcLookupValue();
    DoOnCalcFields();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::UpdateCalcFields() {
  if ((state_ == dsEdit || state_ == dsInsert) && auto_calc_fields_ && calc_fields_size_ > 0)
    CalculateFields(ActiveBuffer());
}

}  // namespace halvoy
