// TDBAccessUtils over query datasets: what the server layer and the providers reach of them.
#include "Common/components/DADataSet.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

TCustomDADataSet& DataSetOf(TComponent* component) {
  auto* dataSet = dynamic_cast<TCustomDADataSet*>(component);
  if (dataSet == nullptr)
    AssertFailed("Obj is " + String(component != nullptr ? component->ClassName() : "nil"));
  return *dataSet;
}

}  // namespace

void TDBAccessUtils::CheckConnected(TCustomDADataSet* dataSet) { DataSetOf(dataSet).CheckConnected(); }

TDalTablesInfo* TDBAccessUtils::GetTablesInfo(TCustomDADataSet* dataSet) {
  TDalRecordSet* recordSet = DataSetOf(dataSet).RecordSet();
  return recordSet != nullptr ? recordSet->TablesInfo() : nullptr;
}

TDalRecordSet* TDBAccessUtils::GetRecordSet(TCustomDADataSet* dataSet) {
  return DataSetOf(dataSet).RecordSet();
}

Byte TDBAccessUtils::GetLockMode(TCustomDADataSet* dataSet) { return DataSetOf(dataSet).LockMode(); }

void TDBAccessUtils::SetTraceSuppressed(TComponent* component, bool value) {
  DataSetOf(component).trace_suppressed_ = value;
}

TStrings* TDBAccessUtils::GetSQL(TComponent* component) { return DataSetOf(component).SQL(); }

String TDBAccessUtils::GetFinalSQL(TComponent* component) { return DataSetOf(component).GetFinalSQL(); }

TDAParams* TDBAccessUtils::GetParams(TComponent* component) { return DataSetOf(component).Params(); }

void TDBAccessUtils::Execute(TComponent* component) { DataSetOf(component).Execute(); }

Integer TDBAccessUtils::GetRowsAffected(TComponent* component) {
  return DataSetOf(component).AffectedRowCount();
}

TDalCommand* TDBAccessUtils::GetServerCommand(TComponent* component) {
  return DataSetOf(component).ServerCommand();
}

}  // namespace halvoy
