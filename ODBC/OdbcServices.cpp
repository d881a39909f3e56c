#include "ODBC/OdbcServices.h"

#include <algorithm>
#include <climits>

#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQLMonitor.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "Common/sql/SqlText.h"
#include "ODBC/OdbcOmniProvider.h"
#include "ODBC/OdbcRecordSet.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TCustomODBCSQLGenerator, TDASQLGenerator,
                       TDASQLGeneratorMetaOf<TCustomODBCSQLGenerator>)
HALVOY_CLASS_IMPL(TCustomODBCDataSetUpdater, TDADataSetUpdater)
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

void TCustomODBCSQLGenerator::GenerateInsertSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                                Integer index, bool modifiedFieldsOnly) {
  TDASQLGenerator::GenerateInsertSQL(paramsInfo, fields, index, modifiedFieldsOnly);
  if (fields_->Length() > 0 || !modifiedFieldsOnly) return;
  Clear();
  TDASQLGenerator::GenerateInsertSQL(paramsInfo, fields, index, false);
}

void TCustomODBCSQLGenerator::GenerateLockSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                              Integer index) {
  // One data field is enough to write the row to itself, so a one-column table can be locked too.
  if (fields.DataFieldDescs.empty()) return;
  TFieldDesc* first = fields.DataFieldDescs.front();
  header_->Append("UPDATE " + NormalizedTableName(table_info_) + "\rSET\r  ");
  fields_->Append(GetFieldSQLName(first) + " = ");
  middle_->Append("\rWHERE\r  ");
  TKeyAndDataFields where;
  where.KeyFieldDescs = DesignMode() ? fields.KeyFieldDescs : fields.DataFieldDescs;
  for (TFieldDesc* key : fields.KeyFieldDescs) {
    if (key->ReadOnly() &&
        std::find(where.KeyFieldDescs.begin(), where.KeyFieldDescs.end(), key) == where.KeyFieldDescs.end())
      where.KeyFieldDescs.push_back(key);
  }
  // The SET value is the stored one, not the edit: a lock taken when an edited record is posted
  // must not write the edit ahead of the update. The condition would reuse an earlier item of the
  // same old value, but markers bind by position, so the SET item is added after it with a place
  // of its own and moved in front.
  const Integer setItem = paramsInfo->Count();
  GenerateConditions(paramsInfo, condition_.get(), index, where, stLock);
  AddParam(paramsInfo, fields_.get(), first, stLock, ptInput, index, true, true);
  paramsInfo->Items(paramsInfo->Count() - 1)->SetIndex(setItem);
}

void TCustomODBCDataSetUpdater::SetUpdateQueryOptions(TStatementType statementType, bool) {
  TCustomDADataSet* query = UpdateQuery(statementType);
  if (query == nullptr) return;
  TCustomDADataSet* owner = DataSet();
  owner->CheckRecordSet();
  query->CheckRecordSet();
  Variant timeout;
  owner->RecordSet()->GetProp(prCommandTimeout, timeout);
  query->RecordSet()->SetProp(prCommandTimeout, timeout);
  query->RecordSet()->SetProp(prExtendedFieldsInfo, false);
}

void TCustomODBCDataSetService::CreateDataSetUpdater() {
  SetDataSetUpdater(Create<TCustomODBCDataSetUpdater>(this));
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

Integer TCustomODBCDataSetService::GetRecCount() {
  TCustomDADataSet* dataSet = DataSet();
  const String inner = SetOrderByClause(dataSet->GetFinalSQL(), String(), ParserClassOf<TODBCParser>());
  const String text = "SELECT count(*) FROM (\r" + inner + "\r) t";
  auto* updater = dynamic_cast<TCustomODBCDataSetUpdater*>(Updater());
  if (updater == nullptr) AssertFailed("Assertion failure");
  TCustomDADataSet* query = updater->RecCountQuery();
  query->SQL()->SetText(text);
  query->Params()->Assign(dataSet->Params());
  const TSQLMonitorMeta* monitor = nullptr;
  if (TCustomDAConnection* connection = dataSet->GetUsedConnection()) {
    monitor = connection->GetSQLMonitorClass();
    if (monitor != nullptr && !monitor->HasMonitor() && !dataSet->Debug()) monitor = nullptr;
  }
  Integer eventId = 0;
  if (monitor != nullptr)
    monitor->SQLExecute(dataSet, text, true, eventId, "Get RecordCount", query->Params());
  query->Open();
  if (monitor != nullptr)
    monitor->SQLExecute(dataSet, text, false, eventId, "Get RecordCount", query->Params());
  const Integer count = query->Eof() ? 0 : query->Fields()->Fields(0)->AsInteger();
  query->Close();
  return count;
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
