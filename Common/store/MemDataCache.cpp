// The record store's cached updates (the cache, apply, commit, cancel, revert) and clones.
#include "Common/base/DalTypes.h"
#include "Common/store/MemDataInt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

// ---- TData: cached updates and clones

void TData::SetCachedUpdates(bool value) {
  if (value == cached_updates_) return;
  // Done while the flag is still on, so no change is left in the cache once caching is off.
  if (!value) CancelUpdates();
  cached_updates_ = value;
  // usDeleted is left out, so after a switch either way records marked deleted do not pass the
  // item type filter.
  SetFilterItemTypes(ItemTypeBit(usUnmodified) | ItemTypeBit(usModified) | ItemTypeBit(usInserted));
}

// The base class keeps no cache: its queries answer that nothing is pending and its operations do
// nothing. TMemData has its own version of each below.
bool TData::GetUpdatesPending() { return false; }
void TData::SetFilterItemTypes(TItemTypes value) { filter_item_types_ = value; }
TUpdateStatus TData::GetUpdateStatus() { return usUnmodified; }
TUpdateAction TData::GetUpdateResult() { return uaNone; }
bool TData::HasPendingChanges() { return false; }
void TData::SetCacheRecBuf(Byte*, Byte*) {}
void TData::ApplyUpdates(Byte) {}
void TData::CommitUpdates() {}
void TData::CancelUpdates() {}
void TData::RestoreUpdates() {}
void TData::RevertRecord() {}
void TData::GetOldRecord(Byte*) {}
// Turns this store into a clone that uses the source's parts_ and a copy of its record layout.
// With a null source the store is only closed.
void TData::AttachToSource(TData* source) {
  Close();
  if (source == nullptr) return;
  FreeStructures();
  parts_ = source->parts_;
  prepared_ = source->prepared_;
  has_blob_fields_ = source->has_blob_fields_;
  has_complex_fields_ = source->has_complex_fields_;
  data_size_ = source->data_size_;
  record_size_ = source->record_size_;
  indicator_item_size_ = source->indicator_item_size_;
  flat_fields_ = source->flat_fields_;
  calc_null_slots_ = source->calc_null_slots_;
  calc_data_size_ = source->calc_data_size_;
  calc_record_size_ = source->calc_record_size_;
  rec_no_offset_ = source->rec_no_offset_;
  record_count_ = source->record_count_;
  bof_ = source->bof_;
  eof_ = source->eof_;
  // Set before the list is touched: DetachFromSource returns at once when source_ is null, so the
  // cleanup in the catch depends on it.
  source_ = source;
  try {
    if (source->clones_ == nullptr) source->clones_.reset(Create<TList>());
    source->clones_->Add(this);
  } catch (...) {
    DetachFromSource();
    throw;
  }
}

void TData::DetachFromSource() {
  if (source_ == nullptr) return;
  // The source drops its pointer to this clone first, while source_ can still be followed.
  if (source_->clones_ != nullptr) source_->clones_->Remove(this);
  source_ = nullptr;
  parts_ = nullptr;
  CreateStructures();
}

// Copies position flags and counts only. A store with clones of its own passes the new state on
// through SyncClones.
void TData::SyncWithSource() {
  bof_ = source_->bof_;
  eof_ = source_->eof_;
  record_count_ = source_->record_count_;
  rec_no_offset_ = source_->rec_no_offset_;
  SyncClones();
}

void TData::SourceChanged() { SyncWithSource(); }

void TData::CloseClones() {
  if (clones_ == nullptr || clones_->Count() == 0) return;
  TSectionGuard lock(&clones_lock_);
  // Runs backwards and checks the index again because a handler may take clones off the list. With
  // three clones, if the handler at i = 2 leaves just one, i = 1 is skipped and i = 0 is still
  // closed.
  for (Integer i = clones_->Count() - 1; i >= 0; --i) {
    if (i >= clones_->Count()) continue;
    auto* clone = static_cast<TData*>(clones_->Items(i));
    if (clone->OnClose) clone->OnClose();
    // A handler that kept the clone open would leave it reading the records this close frees.
    if (clone->source_ == this) clone->Close();
  }
}

void TData::DetachClones() {
  // The loop below ends because each clone's DetachFromSource removes that clone from clones_. A
  // detach that left the list unchanged would make it run forever.
  if (clones_ == nullptr) return;
  TSectionGuard lock(&clones_lock_);
  while (clones_->Count() > 0) static_cast<TData*>(clones_->Items(clones_->Count() - 1))->DetachFromSource();
}

// The caller must make sure that clones_ is not null; unlike NotifyClonesChanged, this does not
// check.
void TData::SyncClonesNow() {
  for (Integer i = 0; i < clones_->Count(); ++i) static_cast<TData*>(clones_->Items(i))->SyncWithSource();
}

void TData::NotifyClonesChanged() {
  if (clones_ == nullptr) return;
  for (Integer i = 0; i < clones_->Count(); ++i) static_cast<TData*>(clones_->Items(i))->SourceChanged();
}

// ---- TMemData: cached updates and clones

// One cached change: the changed item, a copy of its rollback taken while applying, the next.
class TCacheItem : public TObject {
  HALVOY_CLASS(TCacheItem, TObject)
 public:
  TCacheItem() = default;
  // Not owned: freeing the entry leaves the item alone.
  TItemHeader* Item = nullptr;
  // Null until an apply first overwrites the item's rollback. It is owned by the entry, which
  // either hands it back in RestoreUpdates or frees it in FreeCacheItem.
  TItemHeader* RestoreItem = nullptr;
  TCacheItem* Next = nullptr;
};

HALVOY_CLASS_IMPL(TCacheItem, TObject)

bool TMemData::GetUpdatesPending() {
  // Anything but uaApplied counts as pending, so failed, skipped and deferred changes do too.
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next)
    if (entry->Item->UpdateResult != uaApplied) return true;
  return false;
}

void TMemData::SetFilterItemTypes(TItemTypes value) {
  if (value == filter_item_types_) return;
  TData::SetFilterItemTypes(value);
  if (first_item_ != nullptr) FilterUpdated();
}

TUpdateStatus TMemData::GetUpdateStatus() {
  return current_item_ != nullptr ? current_item_->Status : usUnmodified;
}

TUpdateAction TMemData::GetUpdateResult() {
  return current_item_ != nullptr ? current_item_->UpdateResult : uaNone;
}

bool TMemData::HasPendingChanges() {
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next) {
    const TItemHeader* item = entry->Item;
    // Unlike GetUpdatesPending, this ignores inserted records that were not applied.
    if ((item->Status == usModified || item->Status == usDeleted) && item->UpdateResult != uaApplied)
      return true;
  }
  return false;
}

void TMemData::SetCacheRecBuf(Byte* newBuf, Byte* oldBuf) {
  // The pointers are kept, not the contents, so the buffers must outlive the applies that use
  // them. Either may be null, and ApplyUpdates then leaves out the steps that need it.
  new_cache_rec_buf_ = newBuf;
  old_cache_rec_buf_ = oldBuf;
}

// Walks the cache in entry order, hands each change chosen by updateMask to DoApplyRecord and
// stores the action that comes back. The walk's position is kept in members, not locals, so that
// FreeCacheItem can move it on when a handler drops entries.
void TMemData::ApplyUpdates(Byte updateMask) {
  if (!cached_updates_ || first_cache_item_ == nullptr) return;
  TItemHeader* const remembered = current_item_;
  // A different refresh_iteration_ later on means the items and entries held here may be gone, so
  // each step after a handler compares it first.
  const Integer generation = refresh_iteration_;
  bool moved = false;
  TUpdateAction action = uaFail;
  in_cache_processing_ = true;
  apply_entry_ = first_cache_item_;
  apply_group_ = nullptr;
  auto finish = [this] {
    in_cache_processing_ = false;
    apply_entry_ = nullptr;
    apply_group_ = nullptr;
  };
  try {
    while (apply_entry_ != nullptr) {
      TCacheItem* entry = apply_entry_;
      TItemHeader* item = entry->Item;
      const TUpdateStatus status = item->Status;
      // Bit status - 1 of the mask selects a status: a status of value 3 tests mask value 4. A
      // mask of 7 lets values 1 to 3 through.
      if (item->UpdateResult == uaApplied || status < usModified || status > usDeleted ||
          (updateMask & (1u << (status - 1))) == 0) {
        if (status < usModified || status > usDeleted) AssertFailed("Assertion failure");
        apply_entry_ = entry->Next;
        continue;
      }
      const TUpdateKind kind = status == usModified ? ukModify : status == usInserted ? ukInsert : ukDelete;
      current_item_ = item;
      if (new_cache_rec_buf_ != nullptr) BlockMan().GetRecord(item, new_cache_rec_buf_);
      // Only a modified record with a rollback has separate old values; for an insert or a delete
      // the old buffer gets the record itself.
      if (old_cache_rec_buf_ != nullptr)
        BlockMan().GetRecord(kind == ukModify && item->Rollback != nullptr ? item->Rollback : item,
                             old_cache_rec_buf_);
      // True when no later entry has the same status, whatever its result. For modified, inserted,
      // modified the three values are false, true, true.
      bool last = true;
      for (TCacheItem* later = entry->Next; later != nullptr && last; later = later->Next)
        last = later->Item->Status != status;
      // Set before the call, so a handler that throws or sets nothing leaves the change marked as
      // failed.
      action = uaFail;
      apply_entry_removed_ = false;
      DoApplyRecord(kind, action, last);
      // The handler may have emptied the store or dropped this entry: then nothing of it is
      // touched again.
      if (refresh_iteration_ != generation) break;
      // FreeCacheItem has already moved apply_entry_ to the following entry, so the loop just goes
      // on from there.
      if (apply_entry_removed_) continue;
      if (kind == ukInsert || (kind == ukModify && action != uaSkip)) {
        // Compared before PutRecord, while the item still holds the values it was sorted by;
        // afterwards both sides would be equal and a changed key would go unnoticed.
        const Integer direction = parts_->IndexFields->Count() > 0 && new_cache_rec_buf_ != nullptr
                                      ? CompareRecords(new_cache_rec_buf_, item)
                                      : 0;
        if (new_cache_rec_buf_ != nullptr) BlockMan().PutRecord(item, new_cache_rec_buf_);
        item->FilterResult = fsNotChecked;
        if (direction != 0) {
          MoveToSortedPosition(direction);
          moved = true;
        }
      }
      if (kind == ukModify && action != uaSkip && item->Rollback != nullptr) {
        // Only the first apply saves the rollback, so a retry cannot replace the original old
        // values with ones already sent.
        if (entry->RestoreItem == nullptr) entry->RestoreItem = CopyOfRecord(item->Rollback);
        // The rollback's references are released before its bytes are overwritten, and the copied
        // ones are counted afterwards because item and rollback then share them.
        FreeComplexFields(ItemRecord(item->Rollback), true);
        BlockMan().CopyRecord(item, item->Rollback);
        AddRefComplexFields(ItemRecord(item->Rollback));
      }
      if (action == uaDeferred) {
        item->UpdateResult = uaDeferred;
        if (apply_group_ == nullptr) apply_group_ = entry;
        apply_entry_ = entry->Next;
        continue;
      }
      // The first result that is not uaDeferred settles the whole waiting group. If A and B were
      // deferred and C returns uaApplied, all three end up applied.
      for (TCacheItem* member = apply_group_; member != nullptr && member != entry; member = member->Next)
        if (member->Item->UpdateResult == uaDeferred) member->Item->UpdateResult = action;
      item->UpdateResult = action;
      if (action == uaRetry) {
        // A retry starts again at the first deferred entry, or at this one when no group is
        // waiting. The members now hold uaRetry, so the check for applied entries does not skip
        // them.
        apply_entry_ = apply_group_ != nullptr ? apply_group_ : entry;
      } else {
        apply_entry_ = entry->Next;
      }
      apply_group_ = nullptr;
    }
    if (refresh_iteration_ == generation) DoFlushBatch();
  } catch (...) {
    // The failing entry's item stays current with the action the handler left.
    if (refresh_iteration_ == generation && apply_entry_ != nullptr && !apply_entry_removed_)
      apply_entry_->Item->UpdateResult = action;
    // Clears apply_entry_, so it has to follow the lines that store the failed action through it.
    finish();
    if (refresh_iteration_ == generation && first_cache_item_ == nullptr)
      current_item_ = ItemInList(remembered);
    throw;
  }
  finish();
  if (refresh_iteration_ != generation) return;
  current_item_ = ItemInList(remembered);
  // Needed only when a record changed its place in the index order.
  if (moved) ReorderItems(nullptr, roFull);
  DoAfterApplyUpdates();
}

// Compares addresses without reading the item, so it may be given a pointer to a record freed
// meanwhile; the answer is then nullptr. It walks the whole list in the worst case.
TItemHeader* TMemData::ItemInList(TItemHeader* item) const {
  for (TItemHeader* p = first_item_; p != nullptr && item != nullptr; p = p->Next)
    if (p == item) return item;
  return nullptr;
}

void TMemData::CommitUpdates() {
  // Changes still not applied after this attempt keep their entries and their rollbacks.
  if (GetUpdatesPending()) ApplyUpdates(7);
  TCacheItem* entry = first_cache_item_;
  while (entry != nullptr) {
    // Read ahead because RemoveCacheItem frees the entry.
    TCacheItem* next = entry->Next;
    TItemHeader* item = entry->Item;
    if (item->UpdateResult == uaApplied) {
      RemoveCacheItem(item);
      FreeRollback(item);
      if (item->Status == usDeleted) {
        // A deleted record stays in the store until here. record_count_ is left alone because
        // DeleteCachedRecord already lowered it.
        DeleteItem(item);
      } else {
        item->Status = usUnmodified;
        item->UpdateResult = uaNone;
      }
    }
    entry = next;
  }
}

void TMemData::CancelUpdates() {
  if (first_cache_item_ == nullptr) return;
  DoBeforeCancelUpdates();
  // All items are reverted before any entry is freed. An inserted item is gone after this pass, so
  // the next one must not read entry->Item.
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next) RevertItem(entry->Item);
  while (first_cache_item_ != nullptr) {
    TCacheItem* entry = first_cache_item_;
    first_cache_item_ = entry->Next;
    if (first_cache_item_ == nullptr) last_cache_item_ = nullptr;
    FreeCacheItem(entry);
  }
  ReorderItems(nullptr, roFull);
}

void TMemData::RestoreUpdates() {
  if (!cached_updates_) return;
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next) {
    TItemHeader* item = entry->Item;
    if (entry->RestoreItem != nullptr && item->Rollback != nullptr) {
      FreeComplexFields(ItemRecord(item->Rollback), true);
      BlockMan().CopyRecord(entry->RestoreItem, item->Rollback);
      // CopyRecord moved the references along with the bytes, so the copy is freed without
      // FreeComplexFields; releasing them would take them from the rollback.
      BlockMan().FreeItem(entry->RestoreItem);
      entry->RestoreItem = nullptr;
    }
    // Clears uaApplied as well, so the next apply sends every cached change again.
    item->UpdateResult = uaNone;
  }
}

void TMemData::RevertRecord() {
  TItemHeader* item = current_item_;
  if (item == nullptr) return;
  // A record without an entry has nothing to revert. The entry is unlinked first because
  // RevertItem frees the item of an inserted record.
  TCacheItem* entry = UnlinkCacheItem(item);
  if (entry == nullptr) return;
  RevertItem(item);
  FreeCacheItem(entry);
  SyncClones();
}

void TMemData::RevertItem(TItemHeader* item) {
  switch (item->Status) {
    case usModified: RestoreRollback(item); [[fallthrough]];
    case usUnmodified:
      item->Status = usUnmodified;
      item->UpdateResult = uaNone;
      item->FilterResult = fsNotChecked;
      break;
    case usInserted:
      // The item is freed here, so callers must not use it after reverting an insert.
      DeleteItem(item);
      --record_count_;
      break;
    case usDeleted:
      item->Status = usUnmodified;
      item->UpdateResult = uaNone;
      item->FilterResult = fsNotChecked;
      // Balances the decrement in DeleteCachedRecord. The values need no restoring, as that method
      // put a modified record's rollback back before marking it deleted.
      ++record_count_;
      break;
    default: break;
  }
  DoAfterRevertRecord();
}

void TMemData::RestoreRollback(TItemHeader* item) {
  TItemHeader* rollback = item->Rollback;
  if (rollback == nullptr) return;
  RestoreRollbackBlobs(ItemRecord(item), ItemRecord(rollback));
  // Has to be worked out while the item still holds its current values, before the rollback is
  // copied over it.
  const Integer direction = parts_->IndexFields->Count() > 0 ? CompareRecords(ItemRecord(rollback), item) : 0;
  FreeComplexFields(ItemRecord(item), true);
  BlockMan().CopyRecord(rollback, item);
  // The rollback's references now belong to the item, so only its memory is given back.
  BlockMan().FreeItem(rollback);
  item->Rollback = nullptr;
  item->FilterResult = fsNotChecked;
  if (direction != 0) {
    TItemHeader* current = current_item_;
    // MoveToSortedPosition works on the current item, so this one takes that place for the call
    // and the cursor is put back afterwards.
    current_item_ = item;
    MoveToSortedPosition(direction);
    current_item_ = current;
  }
}

void TMemData::GetOldRecord(Byte* recBuf) {
  if (GetBOF() || GetEOF() || current_item_ == nullptr) return;
  if (OmitRecord(current_item_)) {
    // Moves the cursor itself: when the current record is filtered out, the old values come from
    // the next one that is not, and that record stays current.
    GetNextRecord(nullptr);
    if (current_item_ == nullptr) return;
  }
  BlockMan().GetRecord(current_item_->Rollback != nullptr ? current_item_->Rollback : current_item_, recBuf);
}

// Needs a current item. The record is only marked deleted and keeps its cache entry, so the
// deletion can still be applied or reverted.
void TMemData::DeleteCachedRecord() {
  TItemHeader* item = current_item_;
  switch (item->Status) {
    case usDeleted: return;
    // A modified or inserted record already has an entry, so only an unmodified one gets a new
    // one.
    case usUnmodified: AddCacheEntry(item); break;
    case usModified: RestoreRollback(item); break;
    case usInserted:
      // An insert that was never applied leaves nothing to send, so record and entry both vanish.
      // An applied one goes on to be marked deleted.
      if (item->UpdateResult != uaApplied) {
        RemoveCacheItem(item);
        DeleteItem(item);
        --record_count_;
        ReorderItems(nullptr, roFull);
        return;
      }
      break;
    default: break;
  }
  item->Status = usDeleted;
  // Makes the change pending again, even if an earlier insert or modification of this record was
  // applied.
  item->UpdateResult = uaNone;
  item->Order = 0;
  item->FilterResult = fsNotChecked;
  --record_count_;
  ReorderItems(nullptr, roFull);
}

TItemHeader* TMemData::CopyOfRecord(TItemHeader* item) {
  TItemHeader* copy = BlockMan().AllocItem();
  InitItem(copy);
  BlockMan().CopyRecord(item, copy);
  // The byte copy shares complex values with the original, so they are counted once more. The
  // caller owns the copy and must release both its references and its item.
  AddRefComplexFields(ItemRecord(copy));
  return copy;
}

void TMemData::FreeRollback(TItemHeader* item) {
  if (item->Rollback == nullptr) return;
  FreeComplexFields(ItemRecord(item->Rollback), true);
  BlockMan().FreeItem(item->Rollback);
  item->Rollback = nullptr;
}

// Does not look for an existing entry: the item must not have one, since UnlinkCacheItem takes out
// only the first match.
void TMemData::AddCacheEntry(TItemHeader* item) {
  TCacheItem* entry = Create<TCacheItem>();
  entry->Item = item;
  InsertCacheItem(entry);
}

// Appends at the tail, so changes are applied in the order in which their records entered the
// cache.
void TMemData::InsertCacheItem(TCacheItem* entry) {
  entry->Next = nullptr;
  if (last_cache_item_ != nullptr)
    last_cache_item_->Next = entry;
  else
    first_cache_item_ = entry;
  last_cache_item_ = entry;
}

TCacheItem* TMemData::UnlinkCacheItem(TItemHeader* item) {
  TCacheItem* previous = nullptr;
  for (TCacheItem* entry = first_cache_item_; entry != nullptr; previous = entry, entry = entry->Next) {
    if (entry->Item != item) continue;
    (previous != nullptr ? previous->Next : first_cache_item_) = entry->Next;
    if (last_cache_item_ == entry) last_cache_item_ = previous;
    return entry;
  }
  return nullptr;
}

void TMemData::RemoveCacheItem(TItemHeader* item) {
  if (TCacheItem* entry = UnlinkCacheItem(item)) FreeCacheItem(entry);
}

void TMemData::FreeCacheItem(TCacheItem* entry) {
  // An entry the apply walk stands on or starts its group at: the walk goes on after it.
  if (entry == apply_entry_) {
    apply_entry_ = entry->Next;
    // Tells ApplyUpdates that the entry it was working on is gone and must not be touched.
    apply_entry_removed_ = true;
  }
  if (entry == apply_group_) apply_group_ = entry->Next;
  if (entry->RestoreItem != nullptr) {
    FreeComplexFields(ItemRecord(entry->RestoreItem), true);
    BlockMan().FreeItem(entry->RestoreItem);
  }
  entry->Free();
}

void TMemData::FreeCache() {
  while (first_cache_item_ != nullptr) {
    TCacheItem* entry = first_cache_item_;
    first_cache_item_ = entry->Next;
    // Releases only the references held by the rollback; its item is not given back to the block
    // manager here.
    if (entry->Item->Rollback != nullptr) FreeComplexFields(ItemRecord(entry->Item->Rollback), true);
    FreeCacheItem(entry);
  }
  last_cache_item_ = nullptr;
}

void TMemData::AttachToSource(TData* source) {
  auto* memSource = dynamic_cast<TMemData*>(source);
  Assert(source == nullptr || memSource != nullptr);
  // Comes first because it closes the store and sets source_, which TakeSourceItems reads.
  TData::AttachToSource(source);
  if (memSource == nullptr) return;
  TakeSourceItems();
  index_field_names_ = memSource->index_field_names_;
  refresh_iteration_ = memSource->refresh_iteration_;
  current_item_ = nullptr;
  active_ = true;
}

void TMemData::DetachFromSource() {
  if (source_ == nullptr) return;
  active_ = false;
  // The lists belong to the source, so the pointers are dropped and nothing is freed. This
  // precedes the base call, which builds this store's own structures.
  first_item_ = nullptr;
  last_item_ = nullptr;
  current_item_ = nullptr;
  first_cache_item_ = nullptr;
  last_cache_item_ = nullptr;
  TData::DetachFromSource();
}

void TMemData::SyncWithSource() {
  TakeSourceItems();
  // The source may have freed the record this clone stood on.
  if (current_item_ != nullptr && !BlockMan().IsItemInUse(current_item_)) current_item_ = nullptr;
  // Called last because it passes the change on to this store's own clones, which take their items
  // from here.
  TData::SyncWithSource();
}

void TMemData::TakeSourceItems() {
  // The cast is unchecked; AttachToSource has asserted that the source is a TMemData.
  const auto* memSource = static_cast<const TMemData*>(source_);
  first_item_ = memSource->first_item_;
  last_item_ = memSource->last_item_;
  first_cache_item_ = memSource->first_cache_item_;
  last_cache_item_ = memSource->last_cache_item_;
  order_saved_ = memSource->order_saved_;
}

}  // namespace halvoy
