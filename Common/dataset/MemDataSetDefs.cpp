// The dataset over the record store: field definitions made from the store's descriptions,
// field classes, and the descriptions behind fields.
#include <algorithm>
#include <limits>
#include <vector>

#include "Common/dataset/MemDataSet.h"
#include "Common/store/ObjectTypes.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";

TFieldTypeMapClass TMemDataSet::GetFieldTypeMapClass() const { return FieldTypeMapClassOf<TFieldTypeMap>(); }

bool TMemDataSet::NeedFieldDefsUpdate() const { return !FieldDefs()->Updated(); }

Integer TMemDataSet::GetMaxFieldDefs() const { return std::numeric_limits<Integer>::max(); }

void TMemDataSet::InternalInitFieldDefs() {
  if (data_ == nullptr || data_->Active()) return;
  if (FieldDefs()->Updated()) {
    std::vector<String> names;
    for (Integer i = 0; i < data_->Fields().Count(); ++i) names.push_back(data_->Fields()[i]->Name());
    data_->ExplicitInitFields();
    bool changed = static_cast<std::size_t>(data_->Fields().Count()) != names.size();
    for (std::size_t i = 0; !changed && i < names.size(); ++i)
      changed = data_->Fields()[static_cast<Integer>(i)]->Name() != names[i];
    if (changed) FieldDefs()->SetUpdated(false);
  }
  CheckDataSetService();
  service_->PrepareFields();
  InitFieldDefsFromData();
}

void TMemDataSet::InitFieldDefsFromData() {
  if (!NeedFieldDefsUpdate() || data_ == nullptr) return;
  const TFieldDescs& descs = data_->Fields();
  // The largest count is the greatest Integer: one more than it is only reachable in 64 bits.
  const Int64 limit = std::min<Int64>(descs.Count(), static_cast<Int64>(GetMaxFieldDefs()) + 1);
  FieldDefs()->BeginUpdate();
  try {
    FieldDefs()->Clear();
    for (Int64 i = 0; i < limit; ++i) {
      TFieldDesc* desc = descs[static_cast<Integer>(i)];
      if (desc->FieldDescKind() == fdkCalculated || desc->FieldDescKind() == fdkCalculatedStored ||
          desc->HasParent())
        continue;
      CreateFieldDef(desc);
    }
  } catch (...) {
    FieldDefs()->EndUpdate();
    throw;
  }
  FieldDefs()->EndUpdate();
  FieldDefList();
  FieldDefs()->SetUpdated(descs.Count() > 0);
}

Integer TMemDataSet::GetFieldDefSize(TFieldType fieldType, Integer length) const {
  switch (fieldType) {
    case ftString:
    case ftWideString:
    case ftGuid: return length == 0 ? 1 : length;
    case ftBytes:
    case ftVarBytes: return length;
    default: return 0;
  }
}

void TMemDataSet::GetFieldDefParams(const TFieldDesc* fieldDesc, TFieldType& fieldType, Integer& size,
                                    Integer& scale, Integer& length) const {
  fieldType = GetFieldType(fieldDesc->DataType());
  length = fieldDesc->Length();
  scale = fieldDesc->Scale();
  size = GetFieldDefSize(fieldType, length);
}

namespace {

// Precision and size of a numeric definition from its description's length and scale.
void SetNumericParams(TFieldDef* def, TFieldType fieldType, Integer length, Integer scale) {
  switch (fieldType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftLargeint: def->SetPrecision(length); break;
    case ftBCD:
    case ftFMTBcd:
      def->SetPrecision(length);
      def->SetSize(scale);
      break;
    default: break;
  }
}

}  // namespace

void TMemDataSet::CreateFieldDef(TFieldDesc* fieldDesc) {
  TFieldType fieldType;
  Integer size;
  Integer scale;
  Integer length;
  GetFieldDefParams(fieldDesc, fieldType, size, scale, length);
  if (fieldType == ftUnknown) DatabaseError(SDataTypeNotSupported, this);
  TFieldDef* def = FieldDefs()->AddFieldDef();
  def->SetName(fieldDesc->Name());
  def->SetDataType(fieldType);
  def->SetSize(size);
  def->SetFieldNo(fieldDesc->FieldNo());
  def->SetRequired(fieldDesc->Required() && required_fields_);
  TFieldAttributes attributes = def->Attributes();
  if (fieldDesc->ReadOnly()) attributes.Include(faReadonly);
  if (fieldDesc->Hidden()) attributes.Include(faHiddenCol);
  if (fieldDesc->Fixed()) attributes.Include(faFixed);
  def->SetAttributes(attributes);
  SetNumericParams(def, fieldType, length, scale);
  if ((fieldType == ftADT || fieldType == ftArray) && fieldDesc->ObjectType() != nullptr) {
    Integer fieldNo = fieldDesc->FieldNo();
    CreateChildDefs(def, fieldDesc->ObjectType(), fieldNo);
  }
}

void TMemDataSet::CreateChildDefs(TFieldDef* parentDef, TObjectType* objectType, Integer& fieldNo) {
  const bool isObject = objectType->DataType() == dtObject;
  const Integer count = isObject || SparseArrays() ? 1 : std::min(objectType->Size(), MaxArrayItem());
  const Integer parentNo = parentDef->FieldNo();
  for (Integer a = 0; a < objectType->GetAttributeCount(); ++a) {
    TAttribute* attribute = objectType->GetAttribute(a);
    for (Integer index = 0; index < count; ++index) {
      TFieldType fieldType = GetFieldType(attribute->DataType());
      String name = isObject ? attribute->GetName() : GetFieldFullName(parentDef, parentDef->Name(), index);
      // A child whose full name a top-level definition already has gets a counter.
      const String stem = name;
      for (Integer n = 1; FieldDefs()->IndexOf(parentDef->Name() + "." + name) >= 0; ++n)
        name = stem + "_" + IntToStr(n);
      TFieldDef* def = parentDef->AddChild();
      def->SetName(name);
      def->SetDataType(fieldType);
      def->SetSize(GetFieldDefSize(fieldType, attribute->Length()));
      def->SetFieldNo(parentNo + a * count + index + 1);
      if (parentDef->Attributes().Contains(faReadonly)) {
        TFieldAttributes attributes = def->Attributes();
        attributes.Include(faReadonly);
        def->SetAttributes(attributes);
      }
      SetNumericParams(def, fieldType, attribute->Length(), attribute->Scale());
      ++fieldNo;
      if ((fieldType == ftADT || fieldType == ftArray) && attribute->ObjectType() != nullptr)
        CreateChildDefs(def, attribute->ObjectType(), fieldNo);
    }
  }
}

String TMemDataSet::GetFieldFullName(TFieldDef* parentDef, const String&, Integer index) const {
  if (!UsesObjectFieldNames()) return IntToStr(index);
  String chain;
  for (TFieldDef* def = parentDef; def != nullptr; def = def->ParentDef())
    chain = chain.empty() ? def->Name() : def->Name() + "." + chain;
  return chain + "[" + IntToStr(index) + "]";
}

void TMemDataSet::CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) {
  const TFieldType a = field->DataType();
  const TFieldType b = fieldDef->DataType();
  if ((a == ftFloat || a == ftCurrency) && (b == ftFloat || b == ftCurrency)) return;
  if ((a == ftBCD || a == ftFMTBcd) && a == b) return;
  if (a == ftSQLTimeStampOffset && b == ftSQLTimeStampOffset) return;
  TDataSet::CheckFieldCompatibility(field, fieldDef);
}

TFieldClass TMemDataSet::GetFieldClassOfType(TFieldType fieldType) {
  CheckDataSetService();
  return service_->GetFieldClass(fieldType);
}

TFieldClass TMemDataSet::GetFieldClass(TFieldType fieldType) const {
  return const_cast<TMemDataSet*>(this)->GetFieldClassOfType(fieldType);
}

// ---- descriptions behind fields

TFieldDesc* TMemDataSet::GetFieldDescByNo(Integer fieldNo) const {
  if (data_ == nullptr || fieldNo < 1 || fieldNo > data_->Fields().Count()) return nullptr;
  return data_->Fields()[fieldNo - 1];
}

TFieldDesc* TMemDataSet::GetFieldDesc(const TField* field) const {
  if (data_ == nullptr) AssertFailed("FIRecordSet must be setted to this time");
  if (field == nullptr) AssertFailed("Field cannot be nil");
  if (field->DataSet() != this) AssertFailed("Wrong DataSet");
  if (field->FieldNo() >= 1) return GetFieldDescByNo(field->FieldNo());
  const TFieldDescs& descs = data_->Fields();
  if (DefaultFields() && FieldCount() == descs.Count()) {
    const Integer index = field->Index();
    return index >= 0 && index < descs.Count() ? descs[index] : nullptr;
  }
  const bool dataField = field->FieldKind() == fkData;
  for (Integer i = 0; i < descs.Count(); ++i) {
    TFieldDesc* desc = descs[i];
    if (dataField) {
      if (AnsiSameText(desc->Name(), field->FieldName())) return desc;
    } else if (desc->FieldDescKind() == fdkCalculated || desc->FieldDescKind() == fdkCalculatedStored) {
      if (AnsiSameText(desc->Name(), field->FieldName()) ||
          AnsiSameText(desc->ActualName(), field->FieldName()))
        return desc;
    }
  }
  return nullptr;
}

TFieldDesc* TMemDataSet::CalcFieldDesc(const TField* field) const {
  for (const auto& [desc, calcField] : calc_fields_map_)
    if (calcField == field) return desc;
  return GetFieldDesc(field);
}

// ---- calculated fields kept in the store

void TMemDataSet::DoGetCalcFieldDescs() {
  calc_fields_map_.clear();
  if (DefaultFields()) return;
  TFieldTypeMapClass map = GetFieldTypeMapClass();
  for (TField* field : FieldList()) {
    if (field->FieldKind() != fkCalculated && field->FieldKind() != fkLookup) continue;
    TFieldDesc* desc = data_->CreateFieldDesc();
    try {
      desc->SetName(field->FullName());
      desc->SetActualName(field->FullName());
      desc->SetFieldNo(static_cast<Word>(data_->Fields().Count() + 1));
      const Word dataType = map->GetDataType(field->DataType(), 0);
      desc->SetDataType(dataType);
      desc->SetSize(data_->GetBufferSize(dataType, field->Size()));
      desc->SetLength(static_cast<Word>(field->Size()));
      desc->SetFieldDescKind(cache_calc_fields_ ? fdkCalculatedStored : fdkCalculated);
      data_->Fields().Add(desc);
    } catch (...) {
      desc->Free();
      throw;
    }
    calc_fields_map_.emplace_back(desc, field);
  }
}

}  // namespace halvoy
