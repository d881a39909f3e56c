/*
 * Brings server rows back into the dataset's record store and manages record locks around edits,
 * updates and deletes. A refresh or lock comparison works on the current record's buffer, while a
 * quick refresh walks a whole result and matches rows to records by key. Locks nest: the
 * cached-updates lock starts before a record's plain lock and is undone after it, with
 * lock_transaction_ and lock_state_ telling what there is to undo. refresh_after_update_ and
 * storing_server_row_ mark a refresh or append in progress, so they are cleared on failure as well
 * as on success.
 */
#include <set>

#include "Common/CommonConsts.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DASQL.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "Common/store/Blob.h"
#include "platform/db/DataSource.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

// Takes the result's current row field by field into the record's buffer; without a record set, a
// row or a buffer the record stays as it is. For a lock under cmException the row is compared and
// nothing is written.
void TDADataSetUpdater::RefreshRecordFromQuery(TStatementType statementType) {
  TDalRecordSet* recordSet = da_data_set_->RecordSet();
  TDASQLGenerator* generator = da_service_->SQLGenerator();
  if (recordSet == nullptr || update_query_->IsEmpty()) return;
  const bool compareOnly = statementType == stLock && check_mode_ == cmException;
  const bool browse = da_data_set_->State() == dsBrowse;
  const bool editing = da_data_set_->State() == dsEdit || da_data_set_->State() == dsInsert;
  Byte* buf = da_data_set_->UpdateNewRecBuf();
  if (buf == nullptr) return;
  TFields* result = update_query_->Fields();
  for (Integer i = 0; i < result->Count(); ++i) {
    TField* source = result->Fields(i);
    TFieldDesc* desc = nullptr;
    // An alias that parses to a column number within range picks that column directly; other names
    // are looked up in the record set.
    const Integer index = use_index_param_names_ ? generator->ParseIndexParamName(source->FieldName()) : -1;
    if (index >= 0 && index < recordSet->Fields().Count())
      desc = recordSet->Fields()[index];
    else
      desc = recordSet->Fields().FindField(source->FieldName());
    if (desc == nullptr || desc->HasParent()) continue;
    const Variant value = source->Value();
    if (compareOnly) {
      // The server's value is held against the one the record had before the edit, so the user's
      // own typing does not count as a conflict. Columns without a dataset field are not compared.
      TField* field = da_data_set_->FindField(desc->Name());
      if (field != nullptr && !IsSameValue(field->OldValue(), value))
        DatabaseError(SRecordChanged, da_data_set_);
      continue;
    }
    // A blob read during an edit stays undoable: a post that fails puts the record's own back.
    if (editing && desc->IsBlob()) {
      // The query's blob can be shared as it is when both columns have the same data type;
      // otherwise the value is converted through the variant below.
      const TFieldDesc* sourceDesc = update_query_->GetFieldDesc(source);
      if (sourceDesc != nullptr && sourceDesc->DataType() == desc->DataType() &&
          ShareReturnedBlob(desc, update_query_->GetBlob(sourceDesc))) {
        if (VarIsNull(value)) recordSet->SetNull(desc, buf, true);
        continue;
      }
      // A value of another type goes into a blob of the record's kind, never over the user's.
      if (auto* own = dynamic_cast<TBlob*>(recordSet->GetFieldObject(desc, buf))) {
        // The variant is written into whatever blob the buffer holds, so an empty one takes the
        // old one's place first and the old contents survive for a cancel. The local reference is
        // released whether or not the sharing worked.
        TBlob* fresh = own->CreateBlob();
        const bool shared = ShareReturnedBlob(desc, fresh);
        ReleaseShared(fresh);
        if (!shared) continue;
      }
    }
    // Has to precede the write, since the value saved here is what a failed post restores.
    KeepReplacedValue(desc, buf);
    if (VarIsNull(value))
      recordSet->SetNull(desc, buf, true);
    else
      recordSet->SetFieldAsVariant(desc, buf, value);
  }
  if (compareOnly) return;
  // A refresh outside an edit replaces the stored record, which then counts as unchanged.
  if (browse && !recordSet->InCacheProcessing() && !refresh_after_update_) {
    // During a post or cache processing this step is skipped and the buffer is left to the
    // operation that owns it.
    recordSet->PutRecord(buf);
    da_data_set_->Resync({});
  }
}

// ---- quick refresh

namespace {

// A key's values as one comparable text; null apart from every text.
String KeyText(const std::vector<TField*>& fields, TFields* source) {
  // Each value ends with a separator, so the keys (1, 23) and (12, 3) stay different: "1", mark,
  // "23", mark against "12", mark, "3", mark. A field absent from source counts as null.
  String text;
  for (TField* field : fields) {
    TField* value = source != nullptr ? source->FindField(field->FieldName()) : field;
    if (value == nullptr || value->IsNull())
      text += '\x01';
    else
      text += value->AsString();
    text += '\x02';
  }
  return text;
}

}  // namespace

// Splits the key field names from the dataset and keeps those that have a field object. A name
// without one is dropped, and the error comes when none is left.
std::vector<TField*> TDADataSetUpdater::KeyFieldList() const {
  std::vector<TField*> result;
  const String names = da_data_set_->PSGetKeyFields();
  Integer pos = 1;
  for (String name = da_data_set_->NextFieldName(names, pos); !name.empty();
       name = da_data_set_->NextFieldName(names, pos)) {
    if (TField* field = da_data_set_->FindField(name)) result.push_back(field);
  }
  if (result.empty()) DatabaseError(SUniqueKeyFieldsRequired, da_data_set_);
  return result;
}

// Compares keys as text: the result's keys go into a set, then the dataset is walked and records
// not in the set are removed. The result must therefore hold the keys of every row still on the
// server, not just of changed ones.
void TDADataSetUpdater::CheckDeletedRecords() {
  const std::vector<TField*> keys = KeyFieldList();
  TCustomDADataSet* query = update_query_;
  std::set<String> present;
  for (query->First(); !query->Eof(); query->Next()) present.insert(KeyText(keys, query->Fields()));
  // Bookmarks are gathered first and the records removed afterwards, so the walk does not lose its
  // place as records vanish under it.
  std::vector<TBookmark> gone;
  for (da_data_set_->First(); !da_data_set_->Eof(); da_data_set_->Next()) {
    // A record inserted into the cache has not reached the server yet.
    if (da_data_set_->CachedUpdates() && da_data_set_->UpdateStatus() == usInserted) continue;
    if (present.count(KeyText(keys, nullptr)) == 0) gone.push_back(da_data_set_->GetBookmark());
  }
  TDalRecordSet* recordSet = da_data_set_->RecordSet();
  for (const TBookmark& bookmark : gone) {
    da_data_set_->GotoBookmark(bookmark);
    // RemoveRecord acts on the store's own cursor, which has to be brought to the bookmarked
    // record first.
    da_data_set_->UpdateCursorPos();
    recordSet->RemoveRecord();
  }
  da_data_set_->SetAffectedRowCount(static_cast<Integer>(gone.size()));
  da_data_set_->Resync({});
}

// Merges the result into the store row by row, using a separate buffer so that columns the result
// lacks keep their stored values in a found record.
void TDADataSetUpdater::RefreshQuickRecords() {
  const std::vector<TField*> keys = KeyFieldList();
  TCustomDADataSet* query = update_query_;
  TDalRecordSet* recordSet = da_data_set_->RecordSet();
  String keyNames;
  for (TField* key : keys) keyNames += (keyNames.empty() ? "" : ";") + key->FieldName();
  Integer changed = 0;
  for (query->First(); !query->Eof(); query->Next()) {
    Variant keyValue;
    // Locate takes a plain value for one key field and a variant array for several: with keys ID
    // and LINE the names are "ID;LINE" and the array has bounds 0 to 1.
    if (keys.size() == 1) {
      keyValue = query->FieldByName(keys[0]->FieldName())->Value();
    } else {
      keyValue = VarArrayCreate({0, static_cast<Integer>(keys.size()) - 1}, varVariant);
      for (std::size_t i = 0; i < keys.size(); ++i)
        VarArrayPut(keyValue, query->FieldByName(keys[i]->FieldName())->Value(), {static_cast<Integer>(i)});
    }
    const bool found = da_data_set_->Locate(keyNames, keyValue, {});
    Byte* buf = recordSet->AllocRecBuf();
    if (found) {
      da_data_set_->UpdateCursorPos();
      recordSet->GetRecord(buf);
    } else {
      // A new row starts from an initialized buffer with its value objects created, because there
      // is no stored record to fill it from.
      recordSet->InitRecord(buf);
      recordSet->CreateComplexFields(buf, true);
    }
    bool versionChanged = !found;
    TFields* result = query->Fields();
    for (Integer i = 0; i < result->Count(); ++i) {
      TFieldDesc* desc = recordSet->Fields().FindField(result->Fields(i)->FieldName());
      if (desc == nullptr || desc->HasParent()) continue;
      const Variant value = result->Fields(i)->Value();
      if (IsRefreshQuickField(desc)) {
        // The stored version is read before the new value overwrites it below; a new or null one
        // compares as null.
        const Variant before = found && !recordSet->GetNull(desc, buf)
                                   ? recordSet->GetFieldAsVariant(desc, buf)
                                   : Variant(Null());
        if (!IsSameValue(before, value)) versionChanged = true;
        SaveMaxRefreshQuickValue(desc, value);
      }
      if (VarIsNull(value))
        recordSet->SetNull(desc, buf, true);
      else
        recordSet->SetFieldAsVariant(desc, buf, value);
    }
    // The store takes the buffer's values (and its value objects) over.
    if (found) {
      recordSet->PutRecord(buf);
    } else {
      // Nor does the row become a pending insert of cached updates.
      const bool localUpdate = recordSet->LocalUpdate();
      // Appending normally leads to PerformInsert, which would send the row back to the server;
      // storing_server_row_ makes it return at once. Both settings are restored on either way out.
      recordSet->SetLocalUpdate(true);
      storing_server_row_ = true;
      try {
        recordSet->AppendRecord(buf);
      } catch (...) {
        storing_server_row_ = false;
        recordSet->SetLocalUpdate(localUpdate);
        TData::FreeRecBuf(buf);
        throw;
      }
      storing_server_row_ = false;
      recordSet->SetLocalUpdate(localUpdate);
    }
    TData::FreeRecBuf(buf);
    if (versionChanged) ++changed;
  }
  // Counts new rows and rows whose version differs, not the rows read: of five rows with one new,
  // two changed and two the same, the count is 3.
  da_data_set_->SetAffectedRowCount(changed);
  da_data_set_->Resync({});
}

// Runs the optional check for deleted rows, then the quick refresh, with controls disabled and the
// filter off, and returns to the record that was current. Missing key fields raise an error before
// anything is touched.
void TDADataSetUpdater::RefreshQuick(bool checkDeleted) {
  const std::vector<TField*> keys = KeyFieldList();
  da_data_set_->CheckBrowseMode();
  TDalRecordSet* recordSet = da_data_set_->RecordSet();
  if (recordSet == nullptr) return;
  bool hasVersion = false;
  for (Integer i = 0; i < recordSet->Fields().Count() && !hasVersion; ++i)
    hasVersion = IsRefreshQuickField(recordSet->Fields()[i]);
  if (!hasVersion) return;
  String keyNames;
  for (TField* key : keys) keyNames += (keyNames.empty() ? "" : ";") + key->FieldName();
  const bool filtered = da_data_set_->Filtered();
  TDADataSetOptions* options = da_data_set_->Options();
  const bool strict = options->StrictUpdate();
  da_data_set_->DisableControls();
  // The place is remembered by key, as the refresh may add or remove records; an empty dataset
  // leaves the variant empty.
  const Variant current = da_data_set_->IsEmpty() ? Variant() : da_data_set_->FieldValues(keyNames);
  auto restore = [&] {
    options->SetStrictUpdate(strict);
    if (filtered) da_data_set_->SetFiltered(true);
    da_data_set_->EnableControls();
  };
  try {
    // With the filter on, Locate could miss a hidden record and its row would be appended a second
    // time.
    if (filtered) da_data_set_->SetFiltered(false);
    // These statements may rightly bring any number of rows, which a strict row check would
    // reject.
    options->SetStrictUpdate(false);
    if (checkDeleted && !da_data_set_->IsEmpty())
      PerformStatements(String(), TStatementTypes{stRefreshCheckDeleted});
    PerformStatements(String(), TStatementTypes{stRefreshQuick});
    // If the record that was current has gone, the dataset goes to its first one. This runs before
    // the filter is restored.
    if (VarIsEmpty(current) || !da_data_set_->Locate(keyNames, current, {})) da_data_set_->First();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// ---- the record store's changes

bool TDADataSetUpdater::PerformInsert() {
  // The row came from the server through RefreshQuickRecords, so the store is told the insert
  // succeeded without any statement being run.
  if (storing_server_row_) return true;
  const bool done = PerformStatements(String(), TStatementTypes{stInsert});
  if (!done && da_data_set_->Options()->StrictUpdate())
    DatabaseErrorFmt(SUpdateFailedFound, {0}, da_data_set_);
  if (done) {
    // An SQL component of the update object ran the insert when it is set.
    da_data_set_->SetLastInsertedId(update_sql_ != nullptr ? update_sql_->InsertedRowId()
                                                           : update_query_->LastInsertedId());
  }
  if (done && da_data_set_->RefreshOptions().Contains(roAfterInsert) && CanRefreshAfterInsert()) {
    // The record is still being posted, so the refreshed values go into its buffer and are stored
    // with the post.
    PerformRefreshRecordInUpdate();
  }
  return true;
}

// The table index must lie within the table list: with one table, 0 passes while -1 and 1 do not.
bool TDADataSetUpdater::HasUpdatingTable() const {
  const TDalRecordSet* recordSet = da_data_set_->RecordSet();
  if (recordSet == nullptr) return false;
  const Integer index = recordSet->UpdatingTableIndex();
  return index >= 0 && index < recordSet->TablesInfo()->GetCount();
}

bool TDADataSetUpdater::PerformUpdate() { return PerformUpdateDelete(stUpdate); }

bool TDADataSetUpdater::PerformDelete() { return PerformUpdateDelete(stDelete); }

// An optimistic lock is taken here, just before the statement, unless the record already has a
// pending cached change. The statement, the optional refresh and the end of the lock share one
// failure path.
bool TDADataSetUpdater::PerformUpdateDelete(TStatementType statementType) {
  const bool cached = da_data_set_->CachedUpdates();
  const TLockMode lockMode = da_data_set_->LockMode();
  if (lockMode == lmOptimistic && !HasPendingChange()) {
    try {
      PerformLock();
    } catch (...) {
      UndoLock(true);
      throw;
    }
  }
  try {
    const bool done = PerformStatements(String(), TStatementTypes{statementType});
    // Without a table to write to, a posted change would be kept only here; an update with nothing
    // modified has no statement and nothing to lose.
    if (!done && da_data_set_->Options()->StrictUpdate() &&
        (statementType == stDelete || !HasUpdatingTable()))
      DatabaseErrorFmt(SUpdateFailedFound, {0}, da_data_set_);
    // When the statement itself returns refreshed values (DMLRefresh), a second read is needed
    // only under FullRefresh.
    if (statementType == stUpdate && da_data_set_->RefreshOptions().Contains(roAfterUpdate) &&
        (da_data_set_->Options()->FullRefresh() || !da_data_set_->DMLRefresh()))
      PerformRefreshRecordInUpdate();
    EndLockAfterUpdate(true);
  } catch (...) {
    // With cached updates a pessimistic lock is left standing on failure, because it covers the
    // other edited records too.
    if (cached) {
      if (lockMode == lmOptimistic) UndoLock(true);
    } else if (lockMode != lmNone) {
      UndoLock(false);
    }
    throw;
  }
  return true;
}

// ---- locks

String TDADataSetUpdater::GetLockName(bool cached) const {
  // The cut leaves 25 characters of the dataset's name after "LOCK_" and 22 after "LOCK_CU_", so
  // longer names that begin alike give the same savepoint name.
  return (String(cached ? "LOCK_CU_" : "LOCK_") + da_data_set_->Name()).substr(0, 30);
}

bool TDADataSetUpdater::CachedLockApplies() const {
  return da_data_set_->CachedUpdates() && da_data_set_->LockMode() == lmPessimistic;
}

bool TDADataSetUpdater::HasPendingChange() const {
  return da_data_set_->CachedUpdates() && da_data_set_->UpdateStatus() != usUnmodified;
}

// In a running transaction the lock is marked by a savepoint; otherwise a transaction is started
// for it. A plain lock inside a cached one leaves lock_state_ alone: if the cached lock started
// the transaction (2), the plain lock adds its savepoint and the state stays 2.
void TDADataSetUpdater::StartLockTransaction(const String& savepointName, bool cached) {
  lock_transaction_ = da_data_set_->GetUsedUpdateTransaction();
  if (lock_transaction_ == nullptr) return;
  if (lock_transaction_->Active()) {
    if (UsesSavepoints()) lock_transaction_->Savepoint(savepointName);
    if (cached) lock_state_ = da_data_set_->CachedUpdates() ? 3 : 0;
  } else {
    lock_transaction_->StartTransaction();
    lock_state_ = cached ? 2 : 1;
  }
}

void TDADataSetUpdater::EndLockTransaction(const String& savepointName, bool cached) {
  TDATransaction* transaction = lock_transaction_;
  if (transaction == nullptr) return;
  try {
    if (transaction->Active()) {
      // The whole transaction is rolled back just when this kind of lock started it. With state 2,
      // ending the plain lock goes back to its savepoint, and ending the cached lock then rolls
      // back everything.
      if (lock_state_ == (cached ? 2 : 1)) {
        transaction->Rollback();
        lock_state_ = 0;
      } else if (!UsesSavepoints()) {
        // Without savepoints there is no partial undo, so the transaction's other work is rolled
        // back along with the lock.
        TCustomDAConnection* connection = da_data_set_->GetUsedConnection();
        if (connection != nullptr && connection->IsMultipleTransactionsSupported())
          transaction->RollbackRetaining();
        else
          transaction->Rollback();
        lock_state_ = 0;
      } else {
        transaction->RollbackToSavepoint(savepointName);
        if (cached && lock_state_ == 3) lock_state_ = 0;
      }
    } else {
      lock_state_ = 0;
    }
  } catch (...) {
    // The lock is gone with whatever ended the transaction.
  }
  // While an outer cached lock remains, the transaction must be kept so that lock can still be
  // ended.
  if (lock_state_ == 0 || !da_data_set_->CachedUpdates()) ForgetLock();
}

// Drops the reference without committing or rolling back; the transaction goes on as it is.
void TDADataSetUpdater::ForgetLock() {
  lock_transaction_ = nullptr;
  lock_state_ = 0;
}

// The plain lock is undone before the cached one, the reverse of the order in which they were
// started.
void TDADataSetUpdater::UndoLock(bool cached) noexcept {
  try {
    PerformUnLock();
    if (cached) EndCachedLock();
  } catch (...) {
    // The failure being handled is the one to report.
  }
}

void TDADataSetUpdater::BeginCachedLock() {
  // The first edited record starts the lock; once updates are pending, later edits rely on the one
  // already held.
  if (CachedLockApplies() && !da_data_set_->UpdatesPending()) StartCachedLock();
}

void TDADataSetUpdater::ForgetCachedLock() {
  if (CachedLockApplies()) ForgetLock();
}

void TDADataSetUpdater::EndCachedLockIfNoUpdates() {
  if (CachedLockApplies() && !da_data_set_->UpdatesPending()) EndCachedLock();
}

void TDADataSetUpdater::EndCachedLockIfUpdates() {
  if (CachedLockApplies() && da_data_set_->UpdatesPending()) EndCachedLock();
}

bool TDADataSetUpdater::AfterRevertRecord() {
  EndCachedLockIfNoUpdates();
  return true;
}

bool TDADataSetUpdater::AfterApplyUpdates() {
  // The applied changes must not be rolled back, so the lock is forgotten rather than ended.
  ForgetCachedLock();
  return true;
}

bool TDADataSetUpdater::BeforeCancelUpdates() {
  EndCachedLockIfUpdates();
  return true;
}

void TDADataSetUpdater::PerformLock() {
  if (da_data_set_->IsEmpty()) return;
  // Comes before the lock statement, so that going back to the savepoint or rolling back undoes
  // the lock as well.
  StartLock();
  PerformStatements(String(), TStatementTypes{stLock});
}

void TDADataSetUpdater::PerformUnLock() { EndLock(); }

void TDADataSetUpdater::EndLockAfterUpdate(bool result) {
  if (!result && da_data_set_->LockMode() == lmOptimistic) PerformUnLock();
  if (lock_transaction_ == nullptr) return;
  // A transaction started for the lock (1 or 2) is finished here under auto-commit; one that was
  // already running is left to whoever started it.
  if (da_data_set_->AutoCommit() && (lock_state_ == 1 || lock_state_ == 2) && lock_transaction_->Active()) {
    TCustomDAConnection* connection = da_data_set_->GetUsedConnection();
    if (connection != nullptr && connection->IsMultipleTransactionsSupported())
      lock_transaction_->AutoCommit(connection->AutoCommit() && da_data_set_->AutoCommit());
    else
      lock_transaction_->Commit();
  }
  ForgetLock();
}

void TDADataSetUpdater::PrepareRecordForEdit() {
  const bool cached = da_data_set_->CachedUpdates();
  // A record inserted into the cache is not on the server yet: nothing to read back.
  bool refresh = da_data_set_->RefreshOptions().Contains(roBeforeEdit) &&
                 !(cached && da_data_set_->UpdateStatus() == usInserted);
  // A record with a pending cached change is not locked again.
  const bool lock = da_data_set_->LockMode() == lmPessimistic && !HasPendingChange();
  if (refresh && (!lock || !CanLockAndRefresh())) {
    PerformRefreshRecord();
    // The refresh is done, so the lock statement below must not ask for it again.
    refresh = false;
  }
  if (!lock) return;
  if (cached) BeginCachedLock();
  try {
    StartLock();
    PerformStatements(String(), refresh ? TStatementTypes{stLock, stRefresh} : TStatementTypes{stLock});
  } catch (...) {
    UndoLock(cached);
    throw;
  }
}

void TDADataSetUpdater::LockRecord() {
  da_data_set_->UpdateCursorPos();
  const bool cached = da_data_set_->CachedUpdates();
  if (cached) BeginCachedLock();
  try {
    StartLock();
    PerformStatements(String(), TStatementTypes{stLock});
  } catch (...) {
    UndoLock(cached);
    throw;
  }
}

// With cached updates the outer lock ends too, but not while changes are still waiting to be
// applied.
void TDADataSetUpdater::UnLockRecord() {
  if (da_data_set_->State() == dsInsert) return;
  PerformUnLock();
  if (da_data_set_->CachedUpdates()) EndCachedLockIfNoUpdates();
}

void TDADataSetUpdater::RevertCachedChange() {
  const TData* data = da_data_set_->Data();
  // Only a stored record shown in browse mode: an edit in progress is the user's.
  if (da_data_set_->State() != dsBrowse || !da_data_set_->CachedUpdates() || data == nullptr ||
      data->InCacheProcessing() || da_data_set_->UpdateStatus() != usModified)
    return;
  da_data_set_->RevertRecord();
}

void TDADataSetUpdater::PerformRefreshRecordInUpdate() {
  RevertCachedChange();
  refresh_after_update_ = true;
  try {
    PerformStatements(String(), TStatementTypes{stRefresh});
  } catch (...) {
    // If the flag stayed set, later refreshes in browse mode would no longer store their values.
    refresh_after_update_ = false;
    throw;
  }
  refresh_after_update_ = false;
}

void TDADataSetUpdater::PerformRefreshRecord() {
  RevertCachedChange();
  PerformStatements(String(), TStatementTypes{stRefresh});
}

}  // namespace halvoy
