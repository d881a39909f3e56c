#include "ODBC/OdbcServices.h"

#include <climits>

#include "Common/components/DADataSet.h"
#include "Common/components/DATransaction.h"
#include "ODBC/OdbcRecordSet.h"
#include "platform/db/FieldDefs.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TCustomODBCSQLGenerator, TDASQLGenerator,
                       TDASQLGeneratorMetaOf<TCustomODBCSQLGenerator>)
HALVOY_DATA_SET_SERVICE_IMPL(TCustomODBCDataSetService, TDADataSetService)
HALVOY_FIELD_TYPE_MAP_IMPL(TCustomODBCFieldTypeMap, TDAFieldTypeMap)

Integer TCustomODBCSQLGenerator::ParseIndexParamName(const String& name) const {
  if (name.size() <= 2 || name.compare(0, 2, "F_") != 0) return -1;
  Integer value = 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    if (value > (INT_MAX - (name[i] - '0')) / 10) return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

void TCustomODBCDataSetService::CreateSQLGenerator() {
  SetSQLGenerator(Create<TCustomODBCSQLGenerator>(SQLGeneratorServiceClassOf<TDASQLGeneratorService>()));
}

bool TCustomODBCDataSetService::GetCanModify() const {
  return TDADataSetService::GetCanModify() || (!DataSet()->ReadOnly() && AnyFieldCanBeModified());
}

bool TCustomODBCDataSetService::GetUpdatesAllowed() const {
  return TDADataSetService::GetUpdatesAllowed() || !DataSet()->ReadOnly();
}

bool TCustomODBCDataSetService::OpenNext() {
  TCustomDADataSet* dataSet = DataSet();
  if (!dataSet->Active()) {
    dataSet->Open();
    return true;
  }
  auto* recordSet = static_cast<TODBCRecordSet*>(dataSet->RecordSet());
  // Closing keeps the statement while the flag is set, so the next result can be opened on it;
  // the reopen runs nothing new, so the monitor is not told of a second run.
  recordSet->SetProp(prKeepForNextResult, true);
  TDBAccessUtils::SetTraceSuppressed(dataSet, true);
  const auto restore = [&] {
    TDBAccessUtils::SetTraceSuppressed(dataSet, false);
    recordSet->SetProp(prKeepForNextResult, false);
  };
  bool opened = false;
  try {
    dataSet->Close();
    opened = recordSet->OpenNextResult();
    if (opened) {
      dataSet->FieldDefs()->SetUpdated(false);
      dataSet->Open();
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return opened;
}

Word TCustomODBCFieldTypeMap::GetDataType(TFieldType fieldType, Word subDataType) {
  switch (fieldType) {
    case ftFixedChar: return dtFixedAnsiText;
    case ftFixedWideChar: return dtFixedWideText;
    default: return TDAFieldTypeMap::GetDataType(fieldType, subDataType);
  }
}

}  // namespace halvoy
