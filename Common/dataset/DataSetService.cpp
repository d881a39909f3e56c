/*
 * Prepares a memory dataset's fields for opening and owns the updater through which its changes go
 * out. During an open, PrepareFields marks which record store descriptions have a field and keeps
 * its name index for the caller to take. SetNumberRange then turns a column's precision into
 * limits on the matching field.
 */
#include "Common/dataset/DataSetService.h"

#include <cmath>

#include "Common/dataset/FieldTypeMap.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/dataset/MemDataSetBlob.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/FieldNameIndex.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_DATA_SET_SERVICE_IMPL(TDataSetService, TObject)

void TDataSetService::AfterConstruction() {
  TObject::AfterConstruction();
  // Done here and not in the constructor, where a virtual call would not reach a descendant's
  // override.
  CreateDataSetUpdater();
}

void TDataSetService::CreateDataSetUpdater() { SetDataSetUpdater(Create<TDataSetUpdater>(this)); }

void TDataSetService::SetDataSetUpdater(TDataSetUpdater* value) { updater_.reset(value); }

void TDataSetService::PrepareFields() {
  // Dropped first, so that the early return below leaves no index from an earlier open to be
  // taken.
  prepared_index_.reset();
  TData* data = data_set_->Data();
  if (data == nullptr || data_set_->DefaultFields()) return;
  const TFieldDescs& descs = data->Fields();
  auto fields = std::make_unique<TFieldNameIndex>(*data_set_);
  // The open places the definitions made of these names from these look-ups.
  fields->KeepFinds(static_cast<std::size_t>(descs.Count()), find_memo_);
  for (Integer i = 0; i < descs.Count(); ++i) {
    TFieldDesc* desc = descs[i];
    // A description with a parent is looked up by its actual name, not by Name().
    const String& name = desc->HasParent() ? desc->ActualName() : desc->Name();
    desc->SetHasField(fields->Find(name) != nullptr);
  }
  // Kept only after the whole loop, so an exception during the look-ups leaves no index behind.
  prepared_index_ = std::move(fields);
}

void TDataSetService::SetNumberRange(TFieldDef* fieldDef) {
  const TFieldType type = fieldDef->DataType();
  if (type != ftSmallint && type != ftInteger && type != ftFloat && type != ftLargeint) return;
  TField* field = data_set_->FindField(fieldDef->Name());
  if (field == nullptr) return;
  data_set_->CheckFieldCompatibility(field, fieldDef);
  TData* data = data_set_->Data();
  TFieldDesc* desc = data != nullptr ? data->FindField(fieldDef->Name()) : nullptr;
  if (desc == nullptr) return;
  const Integer length = desc->Length();
  // An unknown precision (0) or one wider than the field's type leaves the range open: a
  // maximum of 0 would refuse every value and a wider one would not fit.
  switch (type) {
    case ftSmallint:
    case ftInteger: {
      auto* intField = dynamic_cast<TIntegerField*>(field);
      if (intField == nullptr) AssertFailed("Assertion failure");
      // Nine digits is the most whose nines fit a 32-bit Integer. A length of 4 multiplies up to
      // 10000, less 1 is 9999, so the range is -9999 to 9999.
      if (length < 1 || length > 9) return;
      Integer maxValue = 1;
      for (Integer i = 0; i < length; ++i) maxValue *= 10;
      --maxValue;
      intField->SetMaxValue(maxValue);
      intField->SetMinValue(-maxValue);
      break;
    }
    case ftLargeint: {
      auto* largeField = dynamic_cast<TLargeintField*>(field);
      if (largeField == nullptr) AssertFailed("Assertion failure");
      // Eighteen nines still fit an Int64; nineteen would overflow it.
      if (length < 1 || length > 18) return;
      Int64 maxValue = 1;
      for (Integer i = 0; i < length; ++i) maxValue *= 10;
      --maxValue;
      largeField->SetMaxValue(maxValue);
      largeField->SetMinValue(-maxValue);
      break;
    }
    default: {
      // A Double holds 15 decimal digits reliably.
      if (length < 1 || length > 15) return;
      auto* floatField = dynamic_cast<TFloatField*>(field);
      if (floatField == nullptr) AssertFailed("Assertion failure");
      const Integer scale = desc->Scale();
      floatField->SetPrecision(length);
      // The largest value with length digits, scale of them decimals: length 5 and scale 2 give
      // 1000 - 0.01 = 999.99.
      const Double maxValue = std::pow(10.0, length - scale) - std::pow(10.0, -scale);
      floatField->SetMaxValue(maxValue);
      floatField->SetMinValue(-maxValue);
      break;
    }
  }
}

TFieldClass TDataSetService::GetFieldClass(TFieldType fieldType) const {
  // Handled before the default map because this type lies outside the framework's own numbering.
  if (fieldType == ftSQLTimeStampOffset) return FieldClass<TDASQLTimeStampOffsetField>();
  return DefaultFieldClass(fieldType);
}

bool TDataSetService::SetProp(Integer, const Variant&) { AssertFailed("Assertion failure"); }

bool TDataSetService::GetProp(Integer, Variant&) { AssertFailed("Assertion failure"); }

}  // namespace halvoy
