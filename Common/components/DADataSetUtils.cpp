// TDBAccessUtils over query datasets and SQL components: what the server layer and the providers
// reach of them.
#include "Common/components/DADataSet.h"
#include "Common/components/DASQL.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

// A null pointer and a component of another class both fail the cast; the message then names "nil"
// or the actual class. The dereference below relies on AssertFailed not returning.
TCustomDADataSet& DataSetOf(TComponent* component) {
  auto* dataSet = dynamic_cast<TCustomDADataSet*>(component);
  if (dataSet == nullptr)
    AssertFailed("Obj is " + String(component != nullptr ? component->ClassName() : "nil"));
  return *dataSet;
}

// Answers null instead of asserting, so the methods that accept either kind try this first and
// fall back to DataSetOf, which rejects whatever is neither.
TCustomDASQL* SQLOf(TComponent* component) { return dynamic_cast<TCustomDASQL*>(component); }

}  // namespace

void TDBAccessUtils::CheckConnected(TCustomDADataSet* dataSet) { DataSetOf(dataSet).CheckConnected(); }

void TDBAccessUtils::SendSQL(TCustomDADataSet* dataSet) { DataSetOf(dataSet).SendSQL(); }

// Null while the data set has no record set, so the caller must test the answer.
TDalTablesInfo* TDBAccessUtils::GetTablesInfo(TCustomDADataSet* dataSet) {
  TDalRecordSet* recordSet = DataSetOf(dataSet).RecordSet();
  return recordSet != nullptr ? recordSet->TablesInfo() : nullptr;
}

TDalRecordSet* TDBAccessUtils::GetRecordSet(TCustomDADataSet* dataSet) {
  return DataSetOf(dataSet).RecordSet();
}

Byte TDBAccessUtils::GetLockMode(TCustomDADataSet* dataSet) { return DataSetOf(dataSet).LockMode(); }

void TDBAccessUtils::SetTraceSuppressed(TComponent* component, bool value) {
  if (TCustomDASQL* sql = SQLOf(component)) {
    sql->SetTraceSuppressed(value);
    return;
  }
  DataSetOf(component).trace_suppressed_ = value;
}

TStrings* TDBAccessUtils::GetSQL(TComponent* component) {
  if (TCustomDASQL* sql = SQLOf(component)) return sql->SQL();
  return DataSetOf(component).SQL();
}

// Both flags hold for this one assignment and only for a TCustomDASQL; a data set takes the text
// without them.
void TDBAccessUtils::SetSQLText(TComponent* component, const String& text, bool lockSQLChange,
                                bool disableScanParams) {
  TCustomDASQL* sql = SQLOf(component);
  if (sql == nullptr) {
    DataSetOf(component).SQL()->SetText(text);
    return;
  }
  // The former values are kept rather than assumed false, so a caller that had already set a flag
  // finds it unchanged afterwards.
  const bool lock = sql->lock_sql_change_;
  const bool noScan = sql->disable_scan_params_;
  sql->lock_sql_change_ = lockSQLChange;
  sql->disable_scan_params_ = disableScanParams;
  try {
    sql->SQL()->SetText(text);
  } catch (...) {
    // When SetText throws, the component must not be left with the temporary flags, so they are
    // put back before the exception goes on. The normal path repeats the same two lines.
    sql->lock_sql_change_ = lock;
    sql->disable_scan_params_ = noScan;
    throw;
  }
  sql->lock_sql_change_ = lock;
  sql->disable_scan_params_ = noScan;
}

// Works on the data set directly, without the DataSetOf check, so the pointer must not be null.
// The flag is raised around SetText and gets its former value back on both ways out.
void TDBAccessUtils::SetSQLTextWithoutMacros(TCustomDADataSet* dataSet, const String& text) {
  const bool saved = dataSet->macro_scan_disabled_;
  dataSet->macro_scan_disabled_ = true;
  try {
    dataSet->SQL()->SetText(text);
  } catch (...) {
    dataSet->macro_scan_disabled_ = saved;
    throw;
  }
  dataSet->macro_scan_disabled_ = saved;
}

String TDBAccessUtils::GetFinalSQL(TComponent* component) {
  if (TCustomDASQL* sql = SQLOf(component)) return sql->FinalSQL();
  return DataSetOf(component).GetFinalSQL();
}

TDAParams* TDBAccessUtils::GetParams(TComponent* component) {
  if (TCustomDASQL* sql = SQLOf(component)) return sql->Params();
  return DataSetOf(component).Params();
}

void TDBAccessUtils::Execute(TComponent* component) {
  if (TCustomDASQL* sql = SQLOf(component)) {
    sql->Execute();
    return;
  }
  DataSetOf(component).Execute();
}

Integer TDBAccessUtils::GetRowsAffected(TComponent* component) {
  if (TCustomDASQL* sql = SQLOf(component)) return sql->RowsAffected();
  return DataSetOf(component).AffectedRowCount();
}

TDalCommand* TDBAccessUtils::GetServerCommand(TComponent* component) {
  if (TCustomDASQL* sql = SQLOf(component)) return sql->ServerCommand();
  return DataSetOf(component).ServerCommand();
}

}  // namespace halvoy
