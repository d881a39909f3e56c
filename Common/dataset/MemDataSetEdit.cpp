// The dataset's editing: insert, edit, post, cancel and delete against the store, the store's
// callbacks that hand each posted or applied record to the updater, and cached updates.
#include <cstddef>
#include <cstring>

#include "Common/CommonConsts.h"
#include "Common/dataset/DataSetUpdater.h"
#include "Common/dataset/MemDataSet.h"
#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// The handler's answer that lets the updater apply the record after the handler's own work.
constexpr TUpdateAction kApplyThroughUpdater = static_cast<TUpdateAction>(10);

// The updater's calls must not leave the record marked as modified, nor unmark it.
class TModifiedKeeper {
 public:
  explicit TModifiedKeeper(TMemDataSet* dataSet) : data_set_(dataSet), modified_(dataSet->Modified()) {}
  // Being a destructor, it restores the flag also when the updater throws.
  ~TModifiedKeeper() { data_set_->SetModified(modified_); }
  // A copy would restore the flag a second time, at the end of its own life.
  TModifiedKeeper(const TModifiedKeeper&) = delete;
  TModifiedKeeper& operator=(const TModifiedKeeper&) = delete;

 private:
  TMemDataSet* data_set_;
  bool modified_;
};

// A default expression is a literal: one level of single quotes goes, a doubled quote is one.
String DefaultValueText(const String& expression) {
  // Text not enclosed in quotes, such as 0, is returned as it stands. 'it''s' becomes it's: the
  // loop runs between the outer quotes and skips the second of the doubled pair.
  if (expression.size() < 2 || expression.front() != '\'' || expression.back() != '\'') return expression;
  String result;
  result.reserve(expression.size() - 2);
  for (std::size_t i = 1; i + 1 < expression.size(); ++i) {
    result += expression[i];
    // The bound keeps the closing quote from being taken as the second half of a pair.
    if (expression[i] == '\'' && i + 2 < expression.size() && expression[i + 1] == '\'') ++i;
  }
  return result;
}

}  // namespace

// ---- inserting and editing

void TMemDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  // The record is not in the store yet, so it has no number there. The bookkeeping lies behind the
  // record's data at info_offset_, and memcpy writes the number without asking for an aligned
  // address.
  const Integer recordNumber = -1;
  std::memcpy(buffer + info_offset_ + offsetof(TMemRecInfo, RecordNumber), &recordNumber,
              sizeof recordNumber);
  buffer[info_offset_ + offsetof(TMemRecInfo, UpdateStatus)] = usInserted;
  buffer[info_offset_ + offsetof(TMemRecInfo, BookmarkFlag)] = bfInserted;
  if (old_values_buf_ != nullptr) data_->InitRecord(old_values_buf_);
}

// Only the flag is set; the store learns of the new record when InternalPost inserts it.
void TMemDataSet::InternalInsert() { inserting_ = true; }

// The order decides who wins: default expressions first, then the framework's new-record event,
// which may overwrite them, and last the master's values, which overwrite both in the linked
// fields.
void TMemDataSet::DoOnNewRecord() {
  SetDefaultExpressionValues();
  try {
    TDataSet::DoOnNewRecord();
  } catch (...) {
    // A handler that throws ends the insert, so the flags are cleared and the values already in
    // the buffer are let go before the exception goes on.
    InternalCancel();
    throw;
  }
  CopyMasterValues();
}

void TMemDataSet::SetDefaultExpressionValues() {
  // Marks the writes below as coming from defaults. It is cleared on both ways out, so a default
  // that cannot be converted does not leave it set.
  setting_default_values_ = true;
  try {
    for (Integer i = 0; i < Fields()->Count(); ++i) {
      TField* field = Fields()->Fields(i);
      if (!field->DefaultExpression().empty())
        field->SetAsString(DefaultValueText(field->DefaultExpression()));
    }
  } catch (...) {
    setting_default_values_ = false;
    throw;
  }
  setting_default_values_ = false;
}

void TMemDataSet::InternalEdit() {
  editing_ = true;
  ReleaseBufferRef(ActiveBuffer(), true);
  // Field writes then change the buffer's own copies, not the store's values.
  data_->EditRecord(ActiveBuffer());
}

// ---- posting

void TMemDataSet::InternalPost() {
  // Without an insert or edit begun through InternalInsert or InternalEdit there is nothing to
  // hand to the store.
  if (State() == dsBrowse || (!inserting_ && !editing_)) return;
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  // Constraints are checked before the store is touched, so a record that fails them has changed
  // nothing there.
  data_->CheckConstraints(buffer, &data_->Constraints());
  data_->CheckConstraints(buffer, &data_->FieldConstraints());
  if (data_->HasBlobFields()) {
    const TFieldDescs& descs = data_->Fields();
    for (Integer i = 0; i < descs.Count(); ++i) {
      TFieldDesc* desc = descs[i];
      if (!desc->IsBlob() || desc->HasParent()) continue;
      TBlob* blob = GetBlob(desc);
      // A blob is edited through its own object, without its field being told. One that can be
      // rolled back has been changed, so its field is marked as modified here.
      if (blob == nullptr || !blob->CanRollback()) continue;
      if (auto* field = dynamic_cast<TBlobField*>(FindField(desc->Name()))) field->SetModified(true);
    }
  }
  if (State() == dsEdit) {
    data_->PostRecord(buffer);
  } else {
    // The new record goes before the one it was inserted at, or last when appended or alone.
    const TBookmarkFlag flag = GetBookmarkFlag(buffer);
    // The store inserts at its current position, so the cursor has to be placed first. InitRecord
    // flags a new record as bfInserted, which leads to the bookmark kept in the buffer.
    if (flag == bfEOF || flag == bfBOF)
      data_->SetToEnd();
    else
      InternalGotoBookmark(buffer + bookmark_offset_);
    data_->InsertRecord(buffer);
  }
  // Cleared only once the store has taken the record. After an exception above, both flags keep
  // their values, and the edit can be corrected and posted again or cancelled.
  inserting_ = false;
  editing_ = false;
}

void TMemDataSet::Post() {
  TDataSet::Post();
  // Key entry ends here without a record being written: linked controls are first told to hand
  // over what they hold, then the state changes, and then they are told to show the data again.
  if (State() == dsSetKey) {
    DataEvent(deCheckBrowseMode, 0);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
  }
}

void TMemDataSet::PostThroughUpdater() {
  if (State() == dsEdit)
    DoUpdateRecord();
  else
    DoInsertRecord();
}

// Bypasses the edit state and the constraint checks of InternalPost; the buffer goes to the store
// as it is, at the end or at the current position.
void TMemDataSet::InternalAddRecord(const void* buffer, bool append) {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  auto* record = static_cast<Byte*>(const_cast<void*>(buffer));
  if (append)
    data_->AppendRecord(record);
  else
    data_->InsertRecord(record);
}

// ---- cancelling and deleting

void TMemDataSet::Cancel() {
  if (data_ == nullptr || !(inserting_ || editing_) || !data_->HasComplexFields()) {
    TDataSet::Cancel();
    return;
  }
  // The framework's cancel frees the buffer's values while controls may still show them: they
  // are held until it is over. A store refreshed meanwhile has let go of them already.
  Byte* held = data_->AllocRecBuf();
  // A shallow copy of the record's data alone: complex values are shared with the active buffer,
  // and the references added next are what keep them alive through the framework's cancel.
  std::memcpy(held, ActiveBuffer(), static_cast<std::size_t>(data_->RecordSize()));
  data_->AddRefComplexFields(held);
  auto* mem = dynamic_cast<TMemData*>(data_.get());
  const Integer generation = mem != nullptr ? mem->GetRefreshIteration() : -1;
  auto release = [&] {
    // The references are given back only if the store has not been refreshed since they were
    // taken. A store that is not a TMemData has no such count and always gets them back. The held
    // buffer itself is freed either way.
    if (mem == nullptr || mem->GetRefreshIteration() == generation) data_->FreeComplexFields(held, true);
    TData::FreeRecBuf(held);
  };
  try {
    TDataSet::Cancel();
  } catch (...) {
    release();
    throw;
  }
  release();
}

void TMemDataSet::InternalCancel() {
  inserting_ = false;
  editing_ = false;
  // An edit is undone by the store. An inserted record never reached it, so only the complex
  // values in the buffer have to be freed.
  if (State() == dsEdit)
    data_->CancelRecord(ActiveBuffer());
  else if (State() == dsInsert && data_->HasComplexFields())
    data_->FreeComplexFields(ActiveBuffer(), true);
}

void TMemDataSet::InternalDelete() {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  if (!CanModifyData()) DatabaseError(SDataSetReadOnly, this);
  // Buffers give up their references before the record and its values go from the store.
  ReleaseAllBufferRefs();
  data_->DeleteRecord();
  inserting_ = false;
  editing_ = false;
}

// ---- the store's callbacks

void TMemDataSet::DoInsertRecord() {
  TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr;
  // Without an updater, or under a local update, the change stays in the store and is sent
  // nowhere. The same test guards deleting and updating.
  if (updater == nullptr || local_update_) return;
  TModifiedKeeper keeper(this);
  updater->InsertRecord();
}

void TMemDataSet::DoDeleteRecord() {
  TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr;
  if (updater == nullptr || local_update_) return;
  TModifiedKeeper keeper(this);
  updater->DeleteRecord();
}

void TMemDataSet::DoUpdateRecord() {
  TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr;
  if (updater == nullptr || local_update_) return;
  TModifiedKeeper keeper(this);
  updater->UpdateRecord();
}

// Applies one cached record and reports the outcome through action. The OnUpdateRecord handler
// comes first and may settle the record itself; the updater is used when there is no handler or
// when it answers kApplyThroughUpdater.
void TMemDataSet::DoApplyRecord(TUpdateKind updateKind, TUpdateAction& action, bool lastItem) {
  TModifiedKeeper keeper(this);
  TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr;
  // A handler that leaves action untouched has thus reported a failure.
  action = uaFail;
  try {
    if (OnUpdateRecord) {
      OnUpdateRecord(this, updateKind, action);
      // This error is caught below as well, so OnUpdateError gets to see it.
      if (action == uaFail && !IgnoreUpdateFailure) DatabaseError(SUpdateFailed, this);
      if (action == uaAbort) throw EAbort("Operation aborted");
      if (action != kApplyThroughUpdater) return;
    }
    if (updater != nullptr) {
      switch (updateKind) {
        case ukModify: updater->UpdateRecord(); break;
        case ukInsert: updater->InsertRecord(); break;
        case ukDelete: updater->DeleteRecord(); break;
      }
      if (updater->IsBatchActive()) {
        // Records gather until the batch is full or the last one comes. With five records and a
        // batch of three, records 1, 2 and 4 are deferred, while 3 and 5 flush the batch and are
        // reported as applied.
        if (!lastItem && !updater->IsBatchFull()) {
          action = uaDeferred;
          return;
        }
        updater->FlushBatch();
      }
    }
    action = uaApplied;
  } catch (EDatabaseError& e) {
    if (!OnUpdateError) throw;
    // A handler that sets nothing lets the original error go on to the caller; any answer other
    // than uaFail and uaAbort becomes the record's result.
    TUpdateAction errorAction = uaFail;
    // The handler may work with the store as outside an apply.
    const bool inCache = data_->InCacheProcessing();
    data_->SetInCacheProcessing(false);
    try {
      OnUpdateError(this, e, updateKind, errorAction);
    } catch (...) {
      data_->SetInCacheProcessing(inCache);
      throw;
    }
    data_->SetInCacheProcessing(inCache);
    if (errorAction == uaFail) throw;
    if (errorAction == uaAbort) throw EAbort("Operation aborted");
    action = errorAction;
  }
}

// Unlike the calls for single records, this notification and the ones below do not look at
// local_update_.
void TMemDataSet::DoAfterRevertRecord() {
  if (TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr)
    updater->AfterRevertRecord();
}

void TMemDataSet::DoAfterApplyUpdates() {
  if (TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr)
    updater->AfterApplyUpdates();
}

void TMemDataSet::DoBeforeCancelUpdates() {
  if (TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr)
    updater->BeforeCancelUpdates();
}

void TMemDataSet::DoFlushBatch() {
  TDataSetUpdater* updater = service_ != nullptr ? service_->Updater() : nullptr;
  if (updater != nullptr && updater->IsBatchActive()) updater->FlushBatch();
}

// ---- cached updates

void TMemDataSet::ApplyRecordUpdates(Byte updateKinds) {
  CheckActive();
  ReleaseAllBufferRefs();
  // An open edit is posted first, so that it is in the cache and applied with the rest.
  if (State() == dsEdit || State() == dsInsert) Post();
  if (!cached_updates_) DatabaseError(SNotCachedUpdate, this);
  UpdateCursorPos();
  new_cache_rec_buf_ = AllocRecordBuffer();
  old_cache_rec_buf_ = AllocRecordBuffer();
  auto release = [this] {
    // The store is made to forget the two buffers before they are freed, on success and on failure
    // alike.
    data_->SetCacheRecBuf(nullptr, nullptr);
    FreeRecordBuffer(new_cache_rec_buf_);
    FreeRecordBuffer(old_cache_rec_buf_);
  };
  try {
    data_->SetCacheRecBuf(new_cache_rec_buf_, old_cache_rec_buf_);
    data_->ApplyUpdates(updateKinds);
  } catch (...) {
    release();
    // Some records may have been applied before the failure, so the buffers are read again even
    // then.
    Resync({});
    throw;
  }
  release();
  Resync({});
}

void TMemDataSet::CommitUpdates() {
  CheckActive();
  if (!cached_updates_) DatabaseError(SNotCachedUpdate, this);
  ReleaseAllBufferRefs();
  UpdateCursorPos();
  new_cache_rec_buf_ = AllocRecordBuffer();
  old_cache_rec_buf_ = AllocRecordBuffer();
  auto release = [this] {
    data_->SetCacheRecBuf(nullptr, nullptr);
    FreeRecordBuffer(new_cache_rec_buf_);
    FreeRecordBuffer(old_cache_rec_buf_);
  };
  try {
    data_->SetCacheRecBuf(new_cache_rec_buf_, old_cache_rec_buf_);
    data_->CommitUpdates();
  } catch (...) {
    release();
    throw;
  }
  release();
  Resync({});
}

void TMemDataSet::CancelUpdates() {
  CheckActive();
  ReleaseAllBufferRefs();
  // An open edit is dropped before the cache is, and this happens even when cached updates are off
  // and the next line raises the error.
  Cancel();
  if (!cached_updates_) DatabaseError(SNotCachedUpdate, this);
  UpdateCursorPos();
  data_->CancelUpdates();
  Resync({});
}

// Undoes the cached change of the current record alone. An open edit or key entry is cancelled
// first, and UpdateCursorPos then puts the store on the record the dataset shows.
void TMemDataSet::RevertRecord() {
  CheckActive();
  ReleaseBufferRef(ActiveBuffer(), true);
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  if (!cached_updates_) DatabaseError(SNotCachedUpdate, this);
  UpdateCursorPos();
  data_->RevertRecord();
  Resync({});
}

TUpdateStatus TMemDataSet::UpdateStatus() const {
  if (!cached_updates_ || IsEmpty()) return usUnmodified;
  // While calculated fields are computed, the record in question is in the calculation buffer, not
  // the active one.
  const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return static_cast<TUpdateStatus>(RecInfo(buffer, info_offset_).UpdateStatus);
}

TUpdateAction TMemDataSet::UpdateResult() {
  // The store answers for its own current record, so it is moved to the dataset's first.
  UpdateCursorPos();
  return data_->GetUpdateResult();
}

bool TMemDataSet::UpdatesPending() const { return data_ != nullptr && data_->GetUpdatesPending(); }

void TMemDataSet::SetCachedUpdates(bool value) {
  if (value == cached_updates_) return;
  // The mode can change only while the dataset is closed; setting the value it already has is
  // accepted at any time. A change also resets the visible record types, which leaves deleted
  // records out.
  CheckInactive();
  cached_updates_ = value;
  update_record_types_ = TUpdateRecordTypes{rtModified, rtInserted, rtUnmodified};
  if (data_ != nullptr) data_->SetCachedUpdates(value);
}

void TMemDataSet::SetLocalUpdate(bool value) {
  local_update_ = value;
  if (data_ != nullptr) data_->SetLocalUpdate(value);
}

}  // namespace halvoy
