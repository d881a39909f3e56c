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
#include "platform/rtl/SameBytes.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";

TFieldTypeMapClass TMemDataSet::GetFieldTypeMapClass() const { return FieldTypeMapClassOf<TFieldTypeMap>(); }

// The Updated flag alone decides whether definitions are rebuilt: InternalInitFieldDefs clears it
// when the columns changed, and InitFieldDefsFromData sets it once the definitions fit.
bool TMemDataSet::NeedFieldDefsUpdate() const { return !FieldDefs()->Updated(); }

Integer TMemDataSet::GetMaxFieldDefs() const { return std::numeric_limits<Integer>::max(); }

// Does nothing while the store is active. Definitions marked as updated are kept unless
// reinitialising the store's fields yields other names, another order or another count; in that
// case the flag is cleared and InitFieldDefsFromData does its work. The service prepares the
// fields in both cases.
void TMemDataSet::InternalInitFieldDefs() {
  if (data_ == nullptr || data_->Active()) return;
  if (FieldDefs()->Updated()) {
    std::vector<String> names;
    // The names are copied as strings because they must outlast the call that initialises the
    // descriptions anew.
    for (Integer i = 0; i < data_->Fields().Count(); ++i) names.push_back(data_->Fields()[i]->Name());
    data_->ExplicitInitFields();
    // The count is compared first, so the loop below can index the new list by the old one's
    // positions. Columns A, B turning into A, C are detected at index 1.
    bool changed = static_cast<std::size_t>(data_->Fields().Count()) != names.size();
    for (std::size_t i = 0; !changed && i < names.size(); ++i)
      changed = data_->Fields()[static_cast<Integer>(i)]->Name() != names[i];
    if (changed) FieldDefs()->SetUpdated(false);
  }
  CheckDataSetService();
  service_->PrepareFields();
  InitFieldDefsFromData();
}

namespace {

// Precision and size of a numeric definition from its description's length and scale; other
// types keep theirs. Answers whether the type is numeric.
bool NumericParams(TFieldType fieldType, Integer length, Integer scale, Integer& precision, Integer& size) {
  switch (fieldType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    // These types share one result: the length becomes the precision and the size is left alone. A
    // decimal type also takes its scale as the size, so length 18 and scale 4 give precision 18
    // and size 4.
    case ftLargeint: precision = length; return true;
    case ftBCD:
    case ftFMTBcd:
      precision = length;
      size = scale;
      return true;
    default: return false;
  }
}

void SetNumericParams(TFieldDef* def, TFieldType fieldType, Integer length, Integer scale) {
  // The definition's present values go in first, so that whatever NumericParams leaves alone is
  // written back unchanged.
  Integer precision = def->Precision();
  Integer size = def->Size();
  if (!NumericParams(fieldType, length, scale, precision, size)) return;
  def->SetPrecision(precision);
  def->SetSize(size);
}

// Calculated descriptions are made from fields by DoGetCalcFieldDescs, so they must not produce
// definitions in turn. Descriptions with a parent are left out because only top-level definitions
// are made from this list; children come from CreateChildDefs.
bool IsFieldDefSource(const TFieldDesc* desc) {
  return desc->FieldDescKind() != fdkCalculated && desc->FieldDescKind() != fdkCalculatedStored &&
         !desc->HasParent();
}

// What CreateFieldDef gives a top-level definition made from a description.
struct TFieldDefShape {
  TFieldType type = ftUnknown;
  Integer size = 0;
  Integer precision = 0;  // a fresh definition's, unless the type is numeric
  TFieldAttributes attributes;
};

// Both FieldDefsMatch and CreateFieldDef take their values from here, so what is compared and what
// is created cannot drift apart. A new property of a definition belongs here and in the
// comparison.
TFieldDefShape FieldDefShapeOf(const TMemDataSet& dataSet, const TFieldDesc* desc, bool requiredFields) {
  TFieldDefShape shape;
  Integer scale;
  Integer length;
  dataSet.GetFieldDefParams(desc, shape.type, shape.size, scale, length);
  // Must follow GetFieldDefParams, which gives decimal types size 0; the scale then replaces it.
  NumericParams(shape.type, length, scale, shape.precision, shape.size);
  if (desc->Required() && requiredFields) shape.attributes.Include(faRequired);
  if (desc->ReadOnly()) shape.attributes.Include(faReadonly);
  if (desc->Hidden()) shape.attributes.Include(faHiddenCol);
  if (desc->Fixed()) shape.attributes.Include(faFixed);
  return shape;
}

// Whether the definitions are what the descriptions up to `limit` would make again.
bool FieldDefsMatch(const TMemDataSet& dataSet, const TFieldDescs& descs, Int64 limit, bool requiredFields) {
  const TMemDataSet::TFieldTypeMapHold typeMap(dataSet);
  const TFieldDefs* defs = dataSet.FieldDefs();
  // Counts definitions separately from descriptions, as skipped descriptions have no definition.
  // If the second of three is calculated, the third is compared with definition 1.
  Integer next = 0;
  for (Int64 i = 0; i < limit; ++i) {
    const TFieldDesc* desc = descs[static_cast<Integer>(i)];
    if (!IsFieldDefSource(desc)) continue;
    if (next >= defs->Count()) return false;
    const TFieldDef* def = defs->Items(next++);
    // An unknown type counts as a mismatch, so the rebuild runs and CreateFieldDef raises its
    // error instead of old definitions being kept.
    const TFieldDefShape shape = FieldDefShapeOf(dataSet, desc, requiredFields);
    // Object and array definitions have children made from the object type: made again.
    if (shape.type == ftUnknown || shape.type == ftADT || shape.type == ftArray) return false;
    // A description without a number is expected under its definition's one-based place: at Index
    // 2 that is 3.
    const Integer fieldNo = desc->FieldNo() > 0 ? desc->FieldNo() : def->Index() + 1;
    if (!SameBytes(def->Name(), desc->Name()) || def->DataType() != shape.type || def->Size() != shape.size ||
        def->Precision() != shape.precision || def->Attributes() != shape.attributes ||
        def->FieldNo() != fieldNo || def->InternalCalcField() || def->HasChildDefs())
      return false;
  }
  // Definitions left over, for example after a column was dropped from the end, also mean a
  // mismatch.
  return next == defs->Count();
}

}  // namespace

void TMemDataSet::InitFieldDefsFromData() {
  if (!NeedFieldDefsUpdate() || data_ == nullptr) return;
  const TFieldDescs& descs = data_->Fields();
  // The largest count is the greatest Integer: one more than it is only reachable in 64 bits.
  const Int64 limit = std::min<Int64>(descs.Count(), static_cast<Int64>(GetMaxFieldDefs()) + 1);
  // A statement opened again (the same query with another condition) mostly brings back the same
  // columns: definitions equal to what would be made are kept, not freed and made again.
  // The full-name list of the definitions is made by those that read it (binding the fields, making
  // them): not here as well.
  if (descs.Count() > 0 && FieldDefsMatch(*this, descs, limit, required_fields_)) {
    FieldDefs()->SetUpdated(true);
    return;
  }
  // EndUpdate has to run on both ways out to balance this call. After an exception SetUpdated is
  // not reached, so the definitions are not reported as current.
  FieldDefs()->BeginUpdate();
  try {
    FieldDefs()->Clear();
    const TFieldTypeMapHold typeMap(*this);
    for (Int64 i = 0; i < limit; ++i) {
      TFieldDesc* desc = descs[static_cast<Integer>(i)];
      if (IsFieldDefSource(desc)) CreateFieldDef(desc);
    }
  } catch (...) {
    FieldDefs()->EndUpdate();
    throw;
  }
  FieldDefs()->EndUpdate();
  // Without descriptions the flag stays false, and the next call tries again.
  FieldDefs()->SetUpdated(descs.Count() > 0);
}

// Text types never get size 0: length 0 becomes 1, length 30 stays 30. Byte types keep their
// length even when it is 0. The 0 for other types is final except for decimals, whose size
// NumericParams sets from the scale.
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

void TMemDataSet::CreateFieldDef(TFieldDesc* fieldDesc) {
  const TFieldDefShape shape = FieldDefShapeOf(*this, fieldDesc, required_fields_);
  // Raised before AddFieldDef, so an unsupported type leaves no half-filled definition behind.
  if (shape.type == ftUnknown) DatabaseError(SDataTypeNotSupported, this);
  TFieldDef* def = FieldDefs()->AddFieldDef();
  def->SetName(fieldDesc->Name());
  def->SetDataType(shape.type);
  def->SetSize(shape.size);
  def->SetFieldNo(fieldDesc->FieldNo());
  def->SetAttributes(shape.attributes);
  def->SetPrecision(shape.precision);
  if ((shape.type == ftADT || shape.type == ftArray) && fieldDesc->ObjectType() != nullptr) {
    // A local copy, because CreateChildDefs advances the number it is given by reference.
    Integer fieldNo = fieldDesc->FieldNo();
    CreateChildDefs(def, fieldDesc->ObjectType(), fieldNo);
  }
}

// Adds the children of an object or array definition and calls itself for attributes that are
// objects or arrays themselves. An object gets one child per attribute, named after it; an array
// gets one per item, named by index.
void TMemDataSet::CreateChildDefs(TFieldDef* parentDef, TObjectType* objectType, Integer& fieldNo) {
  const bool isObject = objectType->DataType() == dtObject;
  // An array of 100 items with MaxArrayItem at 10 gets 10 children; with sparse arrays it gets a
  // single one.
  const Integer count = isObject || SparseArrays() ? 1 : std::min(objectType->Size(), MaxArrayItem());
  const Integer parentNo = parentDef->FieldNo();
  for (Integer a = 0; a < objectType->GetAttributeCount(); ++a) {
    TAttribute* attribute = objectType->GetAttribute(a);
    for (Integer index = 0; index < count; ++index) {
      TFieldType fieldType = GetFieldType(attribute->DataType());
      String name = isObject ? attribute->GetName() : GetFieldFullName(parentDef, parentDef->Name(), index);
      // A child whose full name a top-level definition already has gets a counter.
      const String stem = name;
      // The counter is put after the original stem each time, so repeated clashes give name_1,
      // then name_2, and not name_1_2.
      for (Integer n = 1; FieldDefs()->IndexOf(parentDef->Name() + "." + name) >= 0; ++n)
        name = stem + "_" + IntToStr(n);
      TFieldDef* def = parentDef->AddChild();
      def->SetName(name);
      def->SetDataType(fieldType);
      def->SetSize(GetFieldDefSize(fieldType, attribute->Length()));
      // Numbers follow on from the parent's. Under parent 3, an object's first two attributes get
      // 4 and 5, and the item with index 4 of an array gets 8.
      def->SetFieldNo(parentNo + a * count + index + 1);
      // Read-only passes from parent to child before the recursion below, and so reaches every
      // nested level.
      if (parentDef->Attributes().Contains(faReadonly)) {
        TFieldAttributes attributes = def->Attributes();
        attributes.Include(faReadonly);
        def->SetAttributes(attributes);
      }
      // Comes after SetSize, since for decimal types it replaces that size with the scale.
      SetNumericParams(def, fieldType, attribute->Length(), attribute->Scale());
      ++fieldNo;
      if ((fieldType == ftADT || fieldType == ftArray) && attribute->ObjectType() != nullptr)
        CreateChildDefs(def, attribute->ObjectType(), fieldNo);
    }
  }
}

// With object field names on, index 2 of B inside A gives "A.B[2]", the chain being built from the
// innermost parent outwards. Otherwise the name is just "2". The unnamed string parameter has no
// influence.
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
  // Most fields of an open are of their definition's type: no table to consult for those.
  if (a == b) return;
  // Float and currency may stand in for each other in either direction; pairs not accepted here
  // are judged by the base class.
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
  // The cast is needed because GetFieldClassOfType is not const, while this override has to be.
  return const_cast<TMemDataSet*>(this)->GetFieldClassOfType(fieldType);
}

// ---- descriptions behind fields

TFieldDesc* TMemDataSet::GetFieldDescByNo(Integer fieldNo) const {
  // Field numbers start at 1 and the list at 0, so number 3 is entry 2. Number 0, negative numbers
  // and those past the end give null, which callers must test for; the blob stream then stays
  // closed.
  if (data_ == nullptr || fieldNo < 1 || fieldNo > data_->Fields().Count()) return nullptr;
  return data_->Fields()[fieldNo - 1];
}

// Tries the cheapest link first: the field number, then the position when default fields and
// descriptions are equal in count, and last a search by name ignoring case. Null means that no
// description belongs to the field. A missing store, a null field or a field of another dataset is
// a caller's error and fails an assertion.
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
    // A data field can match any description, but only by its name. Other fields match calculated
    // descriptions alone, by name or actual name, so a calculated field cannot pick up a stored
    // column of the same name.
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

// The map links descriptions to fields by pointer, so a calculated field is found without relying
// on its number or name. Fields not in the map take the general lookup and its assertions.
TFieldDesc* TMemDataSet::CalcFieldDesc(const TField* field) const {
  for (const auto& [desc, calcField] : calc_fields_map_)
    if (calcField == field) return desc;
  return GetFieldDesc(field);
}

// ---- calculated fields kept in the store

void TMemDataSet::DoGetCalcFieldDescs() {
  // Cleared before the early return, so that pairs from an earlier run do not linger when the
  // dataset now uses default fields.
  calc_fields_map_.clear();
  if (DefaultFields()) return;
  TFieldTypeMapClass map = GetFieldTypeMapClass();
  ForEachField([&](TField* field) {
    if (field->FieldKind() != fkCalculated && field->FieldKind() != fkLookup) return;
    TFieldDesc* desc = data_->CreateFieldDesc();
    try {
      desc->SetName(field->FullName());
      desc->SetActualName(desc->Name());
      // The description is not in the list yet, so with five present it gets 6, which
      // GetFieldDescByNo turns into index 5, its place after Add. Adding it before numbering would
      // break that link.
      desc->SetFieldNo(static_cast<Word>(data_->Fields().Count() + 1));
      const Word dataType = map->GetDataType(field->DataType(), 0);
      desc->SetDataType(dataType);
      desc->SetSize(data_->GetBufferSize(dataType, field->Size()));
      desc->SetLength(static_cast<Word>(field->Size()));
      // Either kind keeps the description out of the field definitions, as IsFieldDefSource
      // rejects both.
      desc->SetFieldDescKind(cache_calc_fields_ ? fdkCalculatedStored : fdkCalculated);
      data_->Fields().Add(desc);
    } catch (...) {
      // Until Add succeeds nothing else holds the description, so it is freed here.
      desc->Free();
      throw;
    }
    // Stands outside the try block on purpose of order: the list holds the description by now, and
    // freeing it after a failure here would leave a dangling entry.
    calc_fields_map_.emplace_back(desc, field);
  });
}

}  // namespace halvoy
