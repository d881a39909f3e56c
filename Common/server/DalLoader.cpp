/*
 * Loads rows into a table through one prepared INSERT whose parameters hold the current row.
 * Prepare builds the statement from the column list, PutColumnData fills the parameters, and the
 * first value of the next row sends the row before it. The last row has no successor, so
 * FlushPendingRows must send it before Finish. Rows are numbered from 1 by the caller but kept
 * from 0 in the last-row counter. Shared objects among the values are referenced until their row
 * is sent, replaced or dropped.
 */
#include "Common/server/DalLoader.h"

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/store/FieldDesc.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalLoaderColumn, TObject)
HALVOY_CLASS_IMPL(TDalLoader, TObject)
HALVOY_CLASS_IMPL(TDalSimpleLoader, TDalLoader)
HALVOY_CLASS_IMPL(TDalCursor, TSharedObject)

// ---- Loader --------------------------------------------------------------------------------------

TDalLoader::~TDalLoader() = default;

void TDalLoader::FillColumn(TDalLoaderColumn* column, const TFieldDesc* field) {
  column->SetColumnNo(field->ActualFieldNo());
  column->SetName(field->Name());
  column->SetDataType(field->DataType());
  column->SetSubDataType(field->SubDataType());
  const Word type = field->DataType();
  // Relies on the order of the type constants: types inside the two ranges take the field length
  // as precision, the others as size.
  if ((type >= dtInt8 && type <= dtDouble) || (type >= dtCurrency && type <= dtFmtBcd)) {
    column->SetPrecision(field->Length());
    column->SetScale(field->Scale());
  } else {
    column->SetSize(field->Length());
    column->SetDataSize(field->Size());
  }
}

bool TDalLoader::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prQuoteNames: quote_names_ = VarToBoolean(value); return true;
    case prClearValuesAfterRow: clear_values_ = VarToBoolean(value); return true;
    default: AssertFailed(IntToStr(prop));
  }
}

bool TDalLoader::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prQuoteNames: value = quote_names_; return true;
    case prClearValuesAfterRow: value = clear_values_; return true;
    default: AssertFailed(IntToStr(prop));
  }
}

TClass TDalLoader::GetColumnClass() { return TDalLoaderColumn::StaticClass(); }

// The loader owns the column; the caller gets a borrowed pointer.
TDalLoaderColumn* TDalLoader::AddColumn() {
  columns_.emplace_back(NewObjectOf<TDalLoaderColumn>(GetColumnClass()));
  return columns_.back().get();
}

void TDalLoader::Prepare() {
  // Only forgets the flag and releases nothing, so a descendant that holds objects must give them
  // back before calling this.
  holding_values_ = false;
  if (Trim(table_name_).empty()) throw Exception(STableNameNotDefined);
  Reset();
  InternalPrepare();
}

void TDalLoader::Reset() {
  last_row_ = -1;
  loaded_rows_ = 0;
}

void TDalLoader::PutColumnData(Integer column, Integer row, const Variant& value) {
  if (column < 0 || column >= ColumnCount()) throw Exception(SInvalidColumnNumber);
  // Only the current row or the next one is accepted. After row 1 the counter is 0, so 1 and 2
  // pass and 3 raises; at the start it is -1, and the last test keeps out row 0.
  if (row < last_row_ + 1 || row > last_row_ + 2 || row <= 0) throw Exception(SInvalidRowNumber);
  if (!CanPutColumnData()) throw Exception(SPutColumnDataOutsideEvent);
  last_row_ = row - 1;
  PutColumnValue(column, row, value);
}

// Each reference taken here must be matched by one ReleaseObjectValue. Values that carry no shared
// object are ignored.
void TDalLoader::HoldObjectValue(const Variant& value) {
  if (value.VType() != varByRef) return;
  if (TSharedObject* obj = TSharedObject::FromVariant(value)) {
    obj->AddRef();
    holding_values_ = true;
  }
}

bool TDalLoader::ReleaseObjectValue(const Variant& value) {
  if (value.VType() != varByRef) return false;
  TSharedObject* obj = TSharedObject::FromVariant(value);
  if (obj == nullptr) return false;
  obj->Release();
  return true;
}

// ---- Simple loader -------------------------------------------------------------------------------

TDalSimpleLoader::TDalSimpleLoader() = default;

// A row put but never sent still holds its objects.
TDalSimpleLoader::~TDalSimpleLoader() {
  if (command_ != nullptr) ReleaseHeldValues();
}

// The reference goes with the value: a parameter kept for the next row must not point at an object
// this loader no longer keeps alive.
void TDalSimpleLoader::ReleaseHeldValues() {
  if (!HoldingObjectValues()) return;
  TParamDescs* params = command_->Params();
  for (Integer i = 0; i < params->Count(); ++i) {
    TParamDesc* param = params->GetItem(i);
    if (ReleaseObjectValue(param->GetValue())) param->SetValue(Null());
  }
  SetHoldingObjectValues(false);
}

// The parameters go with Reset: the objects of a row never sent are given back first.
void TDalSimpleLoader::Prepare() {
  ReleaseHeldValues();
  TDalLoader::Prepare();
}

void TDalSimpleLoader::AfterConstruction() {
  TDalLoader::AfterConstruction();
  command_.reset(CreateCommand());
  // InternalPrepare adds the parameters itself, one per column.
  command_->SetProp(prDisableParamScan, true);
}

void TDalSimpleLoader::InternalPrepare() {
  command_->Unprepare();
  command_->SetConnection(Connection());
  TSQLInfo* info = command_->GetSQLInfo();
  // For table T with columns A and B this gives "INSERT INTO T(A,B) VALUES (?,?)". Markers are
  // bound by position, so the parameters must follow the column order.
  String sql = "INSERT INTO " + info->NormalizeName(TableName()) + "(";
  for (Integer i = 0; i < ColumnCount(); ++i) {
    if (i > 0) sql += ",";
    sql += info->NormalizeName(Column(i)->Name(), QuoteNames());
  }
  sql += ") VALUES (";
  for (Integer i = 0; i < ColumnCount(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  for (Integer i = command_->Params()->Count(); i < ColumnCount(); ++i) {
    TParamDesc* param = command_->AddParam();
    param->SetDataType(Column(i)->DataType());
    param->SetSize(Column(i)->Size());
    param->SetParamType(ptInput);
  }
  command_->SetSQL(sql);
  command_->Prepare();
}

bool TDalSimpleLoader::CanPutColumnData() { return !command_->SQL().empty(); }

void TDalSimpleLoader::PutColumnValue(Integer column, Integer, const Variant& value) {
  TParamDesc* param = command_->Params()->GetItem(column);
  // The new value is referenced before the old one is released, so putting the same object again
  // cannot drop its last reference.
  HoldObjectValue(value);
  // A value put again in the same row replaces one this loader holds.
  if (HoldingObjectValues()) ReleaseObjectValue(param->GetValue());
  param->SetValue(value);
}

void TDalSimpleLoader::PutColumnData(Integer column, Integer row, const Variant& value) {
  // The current row is LastRow() + 1 in the caller's numbering: with LastRow() at 0, a value for
  // row 2 sends row 1 first. The test for -1 keeps the very first value from sending an empty row.
  if (LastRow() != -1 && row > LastRow() + 1) ExecuteRow();
  TDalLoader::PutColumnData(column, row, value);
}

void TDalSimpleLoader::ExecuteRow() {
  command_->Execute();
  SetLoadedRows(LastRow() + 1);
  // Objects must live until Execute has returned. If it raises, the row is not counted and its
  // objects stay held.
  ReleaseHeldValues();
  TParamDescs* params = command_->Params();
  // Without clearing, plain values stay in the parameters, so a column not put in the next row
  // repeats its last value.
  if (ClearValuesAfterRow()) {
    for (Integer i = 0; i < params->Count(); ++i) params->GetItem(i)->SetNull(true);
  }
}

void TDalSimpleLoader::FlushPendingRows() {
  // After putting row 1, 0 >= 0 sends it and the loaded count becomes 1, so a second call does
  // nothing.
  if (LastRow() >= LoadedRows()) ExecuteRow();
}

void TDalSimpleLoader::Reset() {
  ReleaseHeldValues();
  TDalLoader::Reset();
  command_->Params()->Clear();
}

// Does not send a waiting row: Reset gives back its objects and clears the parameters.
void TDalSimpleLoader::Finish() {
  command_->Unprepare();
  Reset();
  TDalLoader::Finish();
}

}  // namespace halvoy
