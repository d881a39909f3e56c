// The record store's record list: items, navigation, record operations, bookmarks, filter verdicts.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/store/DalFilter.h"
#include "Common/store/MemDataInt.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

// Keeps the records as a doubly linked list of items whose bytes live in BlockMan() slots, with a
// current item and bof_/eof_ as the position. OmitRecord caches a filter verdict in an item's
// FilterResult, and visible items are numbered in Order; a record number is Order +
// rec_no_offset_. An edit writes the bytes, forgets the verdict, corrects record_count_ and then
// has the list renumbered, in that order, because ReorderItems reads the new count. Clones show
// the same items, so changes to the list end in SyncClones.
HALVOY_DATA_IMPL(TMemData, TData)

HALVOY_CLASS_IMPL(TRecordNoCache, TObject)

// ---- TMemData

TMemData::TMemData() = default;

// Defined here, where TConditionPlan is a complete type, as destroying filter_plan_ needs it.
TMemData::~TMemData() = default;

// Compares the exact dynamic type: an object of a derived class, which may override the hooks,
// gets false.
bool TMemData::KeepsValueHooks() const noexcept { return typeid(*this) == typeid(TMemData); }

void TMemData::CreateStructures() {
  TData::CreateStructures();
  own_parts_->IndexFields.reset(Create<TDalObjectList>());
  own_parts_->BlockMan.reset(Create<TBlockManager>());
}

// Forgets the list without freeing anything, so on a store with records FreeData must have
// released them first.
void TMemData::InitData() {
  TData::InitData();
  first_item_ = nullptr;
  last_item_ = nullptr;
  current_item_ = nullptr;
  first_cache_item_ = nullptr;
  last_cache_item_ = nullptr;
  rows_fetched_ = 0;
  order_saved_ = false;
  BlockMan().ForgetFreeItems();
  // A new generation makes older bookmarks fail BookmarkItemAlive before their item pointers,
  // which may lead into freed blocks, are looked at.
  refresh_iteration_ = ++g_refresh_iteration;
  ClearRecordNoCache();
}

// The parts are this store's own here: a clone is never opened, and its close lets go of its
// source's parts before its data goes.
void TMemData::FreeData() {
  // Cache entries belong to items of the list, so they go before the items' memory does.
  FreeCache();
  if (!StringHeap().HasLargeBuffers()) {
    // The heap's buffers go at once: only the objects are freed record by record, through a list
    // of their fields taken once.
    StringHeap().Clear();
    std::vector<const TFieldDesc*> objects;
    // Heap fields are left out of the list: their buffers are gone already and must not be reached
    // through the records again.
    if (CountsComplexRefs()) ComplexFieldsTo(objects, true);
    if (!objects.empty()) {
      for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) {
        Byte* recBuf = ItemRecord(item);
        for (const TFieldDesc* field : objects) FreeComplexField(recBuf, field);
      }
    }
  } else if (has_complex_fields_) {
    for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) {
      FreeComplexFields(ItemRecord(item), true);
    }
  }
  StringHeap().Clear();
  BlockMan().FreeAllBlocks();
  InitData();
}

void TMemData::InitFields() {
  TData::InitFields();
  // The base call has just laid out the fields and set record_size_; the block manager needs that
  // size before the first item is allocated.
  BlockMan().SetRecordSize(record_size_);
  if (!index_field_names_.empty()) ParseIndexFieldNames();
}

void TMemData::ForgetFieldRefs() {
  FreeRecBuf(calc_rec_buf_);
  // Set to nil so that PassesFilters allocates a new buffer, sized for the new fields, when it
  // next needs one.
  calc_rec_buf_ = nullptr;
  FreeRecBuf(calc_rec_buf2_);
  calc_rec_buf2_ = nullptr;
  // The index fields refer to field descriptions, so they are dropped before the base class lets
  // go of those.
  if (parts_->IndexFields != nullptr) parts_->IndexFields->Clear();
  TData::ForgetFieldRefs();
}

void TMemData::Reopen() {
  TData::Reopen();
  ClearRecordNoCache();
  // Open has judged the rows already when an expression exists.
  if (parts_->Filter != nullptr && parts_->Filter->Expression() == nullptr) FilterUpdated();
  // Sorting comes after the filter has been applied, once the rows are in.
  if (parts_->IndexFields->Count() > 0) SortItems();
}

void TMemData::ClearRecordNoCache() {
  if (parts_->RecordNoCache != nullptr) parts_->RecordNoCache->items.clear();
}

// Element i is the record with number i + 1. Items not judged yet are left out, so the verdicts
// must have been taken before. An empty vector stands for a cache not built, which is why
// ClearRecordNoCache just empties it.
Integer TMemData::BuildRecordNoCache() {
  if (parts_->RecordNoCache == nullptr) parts_->RecordNoCache.reset(Create<TRecordNoCache>());
  std::vector<TItemHeader*>& items = parts_->RecordNoCache->items;
  if (items.empty()) {
    for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) {
      if (item->FilterResult == fsNotOmitted) items.push_back(item);
    }
  }
  return static_cast<Integer>(items.size());
}

// Leaves Prev, Next and Serial alone: the callers set the links, and Serial tells bookmarks
// whether a slot has been reused.
void TMemData::InitItem(TItemHeader* item) {
  item->Rollback = nullptr;
  item->Status = usUnmodified;
  item->UpdateResult = uaNone;
  item->FilterResult = fsNotChecked;
  item->Order = 0;
  item->SavedOrder = 0;
}

TItemHeader* TMemData::AddItem() {
  TItemHeader* item = BlockMan().AllocItem();
  InitItem(item);
  item->Prev = last_item_;
  item->Next = nullptr;
  // A provisional number: a hidden last item has Order 0, which would give 1 here. NumberLastItem
  // or a renumbering walk settles it. record_count_ is not changed either.
  item->Order = last_item_ != nullptr ? last_item_->Order + 1 : 1;
  if (last_item_ != nullptr) {
    last_item_->Next = item;
  } else {
    first_item_ = item;
  }
  last_item_ = item;
  return item;
}

// Puts the new item before the current one, before the first at BOF, and at the end at EOF or in
// an empty list. An item put in between keeps Order 0 until ReorderItems runs.
TItemHeader* TMemData::InsertItem() {
  if (eof_ && current_item_ == nullptr) return AddItem();
  if (bof_ && current_item_ == nullptr) current_item_ = first_item_;
  if (current_item_ == nullptr) return AddItem();
  TItemHeader* item = BlockMan().AllocItem();
  InitItem(item);
  item->Next = current_item_;
  item->Prev = current_item_->Prev;
  if (item->Prev != nullptr) {
    item->Prev->Next = item;
  } else {
    first_item_ = item;
  }
  current_item_->Prev = item;
  return item;
}

void TMemData::DeleteItem(TItemHeader* item) {
  if (item->Prev != nullptr) {
    item->Prev->Next = item->Next;
  } else {
    first_item_ = item->Next;
  }
  if (item->Next != nullptr) {
    item->Next->Prev = item->Prev;
  } else {
    last_item_ = item->Prev;
  }
  // The position moves to the next item, or to the previous one when the last was deleted;
  // RemoveRecord starts its renumbering there.
  if (current_item_ == item) current_item_ = item->Next != nullptr ? item->Next : item->Prev;
  if (first_item_ == nullptr) {
    bof_ = true;
    eof_ = true;
  }
  ClearRecordNoCache();
  // A clone standing on the item loses its place before the slot can be reused; the sync after the
  // free also moves the clones' list ends off it.
  ForgetItemInClones(item);
  // The references lie in the item's own bytes, so they are given up before FreeItem makes the
  // slot available again.
  FreeComplexFields(ItemRecord(item), true);
  BlockMan().FreeItem(item);
  SyncClones();
}

void TMemData::ForgetItemInClones(const TItemHeader* item) {
  if (clones_ == nullptr) return;
  for (Integer i = 0; i < clones_->Count(); ++i) {
    auto* clone = static_cast<TMemData*>(clones_->Items(i));
    if (clone->current_item_ == item) clone->current_item_ = nullptr;
    // A clone can have clones of its own, hence the recursion.
    clone->ForgetItemInClones(item);
  }
}

bool TMemData::OmitRecordSlow(TItemHeader* item) {
  if (item == nullptr) return true;
  // During a record search a stored verdict is neither used nor, below, replaced, so the search
  // leaves the filter's verdicts intact.
  if (item->FilterResult != fsNotChecked && !record_search_) return item->FilterResult == fsOmitted;
  // Nothing to judge by is the usual case, and asked for every appended record.
  const bool judged = cached_updates_ || FilterFunc || FilterMDFunc || FilterRangeFunc ||
                      (parts_->Filter != nullptr && parts_->Filter->Expression() != nullptr);
  const bool visible = !judged || PassesFilters(item);
  if (!record_search_) item->FilterResult = visible ? fsNotOmitted : fsOmitted;
  return !visible;
}

bool TMemData::PassesFilters(TItemHeader* item) {
  // filter_item_types_ is a set of bits, one per update status, so with cached updates the verdict
  // depends on Status as well as on the bytes.
  if (cached_updates_ && (filter_item_types_ & ItemTypeBit(item->Status)) == 0) return false;
  TExpressionNode* expression = parts_->Filter != nullptr ? parts_->Filter->Expression() : nullptr;
  if (!FilterFunc && !FilterMDFunc && expression == nullptr && !FilterRangeFunc) return true;
  filter_rec_buf_ = ItemRecord(item);
  // The calculated values are worked out just when a handler or the expression can read them. A
  // range check alone gets the plain record.
  if (calc_record_size_ > 0 &&
      (FilterFunc || FilterMDFunc || (expression != nullptr && expression->UseCalculatedFields))) {
    if (calc_rec_buf_ == nullptr) calc_rec_buf_ = AllocRecBuf(true);
    FillCalcBuffer(ItemRecord(item), calc_rec_buf_);
    filter_rec_buf_ = calc_rec_buf_;
  }
  // Tests run in the order handler, FilterMDFunc, expression, range, and the first refusal ends
  // them: later functions are not called for a record already hidden.
  bool visible = !FilterFunc || FilterFunc(filter_rec_buf_);
  if (visible && FilterMDFunc) visible = FilterMDFunc(filter_rec_buf_);
  if (visible && expression != nullptr) visible = FilterPlan().Eval(*this, *parts_->Filter, filter_rec_buf_);
  if (visible && FilterRangeFunc) visible = FilterRangeFunc(filter_rec_buf_);
  return visible;
}

TConditionPlan& TMemData::FilterPlan() {
  if (filter_plan_ == nullptr) filter_plan_ = std::make_unique<TConditionPlan>();
  return *filter_plan_;
}

// Three answers: false means each item must go through OmitRecord; true with a nil plan means
// there is no filter and the rows are visible; true with a plan means the plan can judge the whole
// list itself.
bool TMemData::JudgesInWalk(TConditionPlan*& plan) {
  plan = nullptr;
  if (record_search_ || cached_updates_ || FilterFunc || FilterMDFunc || FilterRangeFunc) return false;
  TExpressionNode* expression = parts_->Filter != nullptr ? parts_->Filter->Expression() : nullptr;
  if (expression == nullptr) return true;
  // Calculated fields need FillCalcBuffer for each record, which the walk over the raw items does
  // not do.
  if (calc_record_size_ > 0 && expression->UseCalculatedFields) return false;
  plan = &FilterPlan();
  plan->Prepare(*this, *parts_->Filter);
  return true;
}

void TMemData::FillCalcBuffer(Byte* recBuf, Byte* calcBuf) {
  if (OnCalcRecord) {
    OnCalcRecord(recBuf, calcBuf);
  } else {
    // A plain byte copy: heap and object references in calcBuf are borrowed from recBuf, not
    // counted.
    std::memcpy(calcBuf, recBuf, static_cast<std::size_t>(record_size_));
  }
}

// Forgets the verdicts but leaves Order and record_count_ as they were, so a renumbering has to
// follow.
void TMemData::ResetFilterFlags() {
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) item->FilterResult = fsNotChecked;
}

void TMemData::FilterUpdated() {
  try {
    ReorderItems(nullptr, roRefilter);
  } catch (...) {
    // A filter that raised part way is not left in place: the rows are judged and numbered again
    // by the filter they were last judged by, then the error goes on.
    ResetFilterFlags();
    if (parts_->Filter != nullptr) {
      parts_->Filter->SetText(judged_filter_);
      parts_->Filter->CreateExpression();
    }
    ReorderItems(nullptr, roRefilter);
    EndRefilter();
    throw;
  }
  // Reached after a walk that succeeded, so judged_filter_ names a filter that is known to judge
  // these rows and can serve as the fallback above.
  judged_filter_ = parts_->Filter != nullptr ? parts_->Filter->Text() : String();
  EndRefilter();
}

void TMemData::EndRefilter() {
  if (record_count_ == 0) {
    current_item_ = nullptr;
    eof_ = true;
  }
}

// Renumbers after a change, walking toward the nearer end. The caller has already corrected
// record_count_ for roInsert and roDelete. Inserting before Order 10 among 100 rows walks
// backward: the new item gets 9, the items before it go down to 0, and rec_no_offset_ rises by 1,
// so record numbers still start at 1 and the 90 items behind are not touched.
void TMemData::ReorderItems(TItemHeader* item, Integer mode) {
  ClearRecordNoCache();
  bool forward;
  TItemHeader* from = item;
  if (mode == roFull || mode == roRefilter) {
    from = first_item_;
    forward = true;
    // An empty list has no fetch order to keep yet: the rows that come later give it.
    if (!order_saved_ && first_item_ != nullptr) {
      for (TItemHeader* p = first_item_; p != nullptr; p = p->Next) p->SavedOrder = p->Order;
      order_saved_ = true;
    }
  } else {
    if (item == nullptr) return;
    if (mode == roInsert && item->Next == nullptr) {
      NumberLastItem(item);
      return;
    }
    if (item->Prev == nullptr && item->Next == nullptr) {
      // The sole item in the list: its number does not depend on neighbours, and an offset left by
      // earlier backward walks no longer applies.
      item->Order = OmitRecord(item) ? 0 : 1;
      rec_no_offset_ = 0;
      SyncClones();
      return;
    }
    Integer position = item->Next != nullptr ? item->Next->Order : item->Prev->Order;
    forward = position > (record_count_ + rec_no_offset_) / 2;
  }
  if (forward) {
    TItemHeader* p = from != nullptr ? from->Prev : nullptr;
    while (p != nullptr && OmitRecord(p)) p = p->Prev;
    Integer number = 1;
    if (p != nullptr) {
      // Continues from the nearest visible item before; with none, numbering starts at 1 and the
      // offset must go back to 0.
      number = p->Order + 1;
    } else {
      rec_no_offset_ = 0;
    }
    Integer visible = 0;
    TConditionPlan* plan = nullptr;
    const bool judge = mode == roRefilter && JudgesInWalk(plan);
    // One walk both forgets and takes the verdict: a large list is read once.
    if (judge && plan != nullptr) {
      visible = plan->JudgeItems(*this, from, number);
      // The plan has judged and numbered the items itself, so the loop below gets nothing to do.
      from = nullptr;
    }
    for (TItemHeader* q = from; q != nullptr; q = q->Next) {
      if (judge) {
        // No filter exists, so the verdict is stored at once without a call to OmitRecord.
        q->FilterResult = fsNotOmitted;
        q->Order = number++;
        ++visible;
        continue;
      }
      if (mode == roRefilter) q->FilterResult = fsNotChecked;
      if (OmitRecord(q)) {
        q->Order = 0;
      } else {
        q->Order = number++;
        ++visible;
      }
    }
    // A full walk replaces the count. A walk for one inserted or deleted record saw part of the
    // list, so it must keep the count its caller set.
    if (mode == roFull || mode == roRefilter) record_count_ = visible;
  } else {
    TItemHeader* n = from->Next;
    while (n != nullptr && OmitRecord(n)) n = n->Next;
    Integer number;
    if (n != nullptr) {
      number = n->Order - 1;
      // The items behind keep their Order, so the offset makes up for the change. Deleting the
      // 10th of 100 rows leaves the next one at Order 12, and with an offset of -1 its record
      // number is 11.
      if (mode == roDelete) --rec_no_offset_;
      if (mode == roInsert && !OmitRecord(item)) ++rec_no_offset_;
    } else {
      // No visible item follows, so the last visible one takes the full count as its number and no
      // offset is needed.
      number = record_count_;
      rec_no_offset_ = 0;
    }
    for (TItemHeader* q = from; q != nullptr; q = q->Prev) {
      q->Order = OmitRecord(q) ? 0 : number--;
    }
  }
  SyncClones();
}

// Numbers an appended item from its nearest visible predecessor, without a walk over the list:
// after Order 41 it gets 42, even with hidden items between. A hidden item gets 0.
void TMemData::NumberLastItem(TItemHeader* item) {
  TItemHeader* p = item->Prev;
  while (p != nullptr && OmitRecord(p)) p = p->Prev;
  if (p == nullptr) rec_no_offset_ = 0;
  item->Order = OmitRecord(item) ? 0 : p != nullptr ? p->Order + 1 : 1;
  SyncClones();
}

// Hidden items are passed over and keep their old Order. Backward numbering begins with the Order
// the caller has put into item: 7 over three visible items gives 7, 6, 5. countRecords adds the
// visible ones to record_count_, so it is for items not counted yet.
void TMemData::RenumberItems(TItemHeader* item, bool countRecords, bool backward) {
  if (item == nullptr) return;
  ClearRecordNoCache();
  if (backward) {
    Integer number = item->Order;
    for (TItemHeader* q = item; q != nullptr; q = q->Prev) {
      if (OmitRecord(q)) continue;
      q->Order = number--;
      if (countRecords) ++record_count_;
    }
    SyncClones();
    return;
  }
  TItemHeader* p = item->Prev;
  while (p != nullptr && OmitRecord(p)) p = p->Prev;
  Integer number = p != nullptr ? p->Order + 1 : 1;
  for (TItemHeader* q = item; q != nullptr; q = q->Next) {
    if (OmitRecord(q)) continue;
    q->Order = number++;
    if (countRecords) ++record_count_;
  }
  SyncClones();
}

void TMemData::SetToBegin() {
  current_item_ = nullptr;
  bof_ = true;
  // In an empty list eof_ stays as it is, so BOF and EOF can both hold there.
  if (first_item_ != nullptr) eof_ = false;
}

void TMemData::SetToEnd() {
  current_item_ = nullptr;
  eof_ = true;
  if (first_item_ != nullptr) bof_ = false;
}

bool TMemData::GetEOF() { return current_item_ == nullptr && eof_; }

bool TMemData::GetBOF() { return current_item_ == nullptr && bof_; }

Integer TMemData::GetRecordNo() {
  return current_item_ != nullptr ? current_item_->Order + rec_no_offset_ : 0;
}

void TMemData::SetRecordNo(Integer value) {
  if (first_item_ == nullptr || value < 1) return;
  if (parts_->RecordNoCache != nullptr && !parts_->RecordNoCache->items.empty()) {
    const std::vector<TItemHeader*>& items = parts_->RecordNoCache->items;
    // A number beyond the cache leaves no current item, while bof_ and eof_ keep their values.
    current_item_ =
        value <= static_cast<Integer>(items.size()) ? items[static_cast<std::size_t>(value - 1)] : nullptr;
    if (current_item_ != nullptr) {
      bof_ = false;
      eof_ = false;
    }
    return;
  }
  TItemHeader* last = last_item_;
  while (last != nullptr && OmitRecord(last)) last = last->Prev;
  if (last == nullptr) return;
  const Integer lastNo = last->Order + rec_no_offset_;
  // A hidden item's order is no record number: the walk cannot start there.
  TItemHeader* current = current_item_ != nullptr && !OmitRecord(current_item_) ? current_item_ : nullptr;
  const Integer currentNo = current != nullptr ? current->Order + rec_no_offset_ : 0;
  TItemHeader* item;
  bool forward;
  // Picks the start nearest to the target: the front, the current item or the last visible one.
  // With 1000 rows, the current at 400 and the target 450, the front is 450 steps away and the end
  // 550, so the walk goes 50 steps forward from the current item.
  if (value < std::abs(lastNo - value) && (current == nullptr || value < std::abs(currentNo - value))) {
    item = first_item_;
    forward = true;
  } else {
    const bool fromCurrent = current != nullptr && std::abs(currentNo - value) <= std::abs(lastNo - value);
    item = fromCurrent ? current : last;
    forward = (fromCurrent ? currentNo : lastNo) < value;
  }
  while (item != nullptr) {
    // Order is compared together with visibility, because hidden items can carry a stale number.
    // If no item matches, the position stays where it was.
    if (item->Order + rec_no_offset_ == value && !OmitRecord(item)) {
      current_item_ = item;
      bof_ = false;
      eof_ = false;
      return;
    }
    if (forward) {
      if (item->Next == nullptr) Fetch(false);  // links further rows after it, if any
      item = item->Next;
    } else {
      item = item->Prev;
    }
  }
}

bool TMemData::SetToItem(TItemHeader* item) {
  // Tests that the slot is in use, not that it holds the same record as before; SetToBookmark also
  // compares the serial for that.
  if (!BlockMan().IsItemInUse(item)) return false;
  current_item_ = item;
  bof_ = false;
  eof_ = false;
  return true;
}

// Moves to the next visible item, starting with the first one at BOF. A nil recBuf moves without
// copying, and on running out recBuf is left unfilled and EOF is set.
void TMemData::GetNextRecord(Byte* recBuf) {
  if (GetEOF()) return;
  TItemHeader* item;
  if (GetBOF()) {
    bof_ = false;
    item = first_item_;
  } else {
    item = current_item_ != nullptr ? current_item_->Next : first_item_;
  }
  while (item != nullptr && !KnownVisible(item) && OmitRecord(item)) item = item->Next;
  current_item_ = item;
  if (item == nullptr) {
    eof_ = true;
  } else if (recBuf != nullptr) {
    BlockMan().GetRecord(item, recBuf);
  }
}

// Mirror of GetNextRecord: from EOF it starts at the last item, and running off the front sets
// BOF.
void TMemData::GetPriorRecord(Byte* recBuf) {
  if (GetBOF()) return;
  TItemHeader* item;
  if (GetEOF()) {
    eof_ = false;
    item = last_item_;
  } else {
    item = current_item_ != nullptr ? current_item_->Prev : last_item_;
  }
  while (item != nullptr && !KnownVisible(item) && OmitRecord(item)) item = item->Prev;
  current_item_ = item;
  if (item == nullptr) {
    bof_ = true;
  } else if (recBuf != nullptr) {
    BlockMan().GetRecord(item, recBuf);
  }
}

void TMemData::GetRecord(Byte* recBuf) {
  if (GetBOF() || GetEOF()) return;
  // A current record that a filter has hidden is not returned: the position moves on to the next
  // visible one, and may end at EOF with recBuf unfilled.
  if (current_item_ == nullptr || OmitRecord(current_item_)) {
    GetNextRecord(recBuf);
  } else {
    BlockMan().GetRecord(current_item_, recBuf);
  }
}

void TMemData::PutRecord(Byte* recBuf) {
  Assert(current_item_ != nullptr);
  ClearRecordNoCache();
  // The verdict is forgotten but Order and record_count_ are not corrected; a caller whose change
  // can hide or show the record has to see to that.
  current_item_->FilterResult = fsNotChecked;
  BlockMan().PutRecord(current_item_, recBuf);
}

void TMemData::InsertRecord(Byte* recBuf) {
  // Without cached updates the insert is carried out first, so an error thrown there leaves the
  // list unchanged.
  if (!cached_updates_) DoInsertRecord(recBuf);
  TItemHeader* item = InsertItem();
  current_item_ = item;
  bof_ = false;
  eof_ = false;
  BlockMan().PutRecord(item, recBuf);
  CommitBlobs(recBuf);
  if (parts_->IndexFields->Count() > 0) {
    // Toward the item it went in before; toward the front when appended.
    const Integer direction = item->Next != nullptr ? CompareRecords(ItemRecord(item), item->Next) : -1;
    MoveToSortedPosition(direction);
  }
  if (cached_updates_ && !local_update_) {
    item->Status = usInserted;
    item->UpdateResult = uaNone;
    AddCacheEntry(item);
  }
  // Asked after Status is set, because with cached updates the filter judges by it. The count goes
  // up before the renumbering, which uses it to choose its direction.
  if (!OmitRecord(item)) ++record_count_;
  if (item->Next == nullptr) {
    ClearRecordNoCache();
    NumberLastItem(item);
  } else {
    ReorderItems(item, roInsert);
  }
}

void TMemData::AppendRecord(Byte* recBuf) {
  // Leaves no current item and EOF set, which makes InsertItem append.
  SetToEnd();
  InsertRecord(recBuf);
}

void TMemData::UpdateRecord(Byte* recBuf) {
  Assert(current_item_ != nullptr);
  if (!cached_updates_) DoUpdateRecord(recBuf);
  TItemHeader* item = current_item_;
  // Taken before the bytes change, since VisibilityChanged needs the old verdict to tell whether
  // the count moves.
  const bool wasVisible = !OmitRecord(item);
  if (cached_updates_ && !local_update_) {
    if (item->Status == usUnmodified) AddCacheEntry(item);
    // An inserted record not yet applied stays usInserted and gets no rollback, as there is no
    // earlier state to return to. Once applied, a further edit makes it usModified.
    if (item->Status != usInserted || item->UpdateResult == uaApplied) {
      item->Status = usModified;
      // The copy is made on the first edit alone, so later edits still roll back to the values
      // before that one.
      if (item->Rollback == nullptr) item->Rollback = CopyOfRecord(item);
      // The rollback must keep the value before editing of a blob it shares with the record.
      SplitRollbackBlobs(ItemRecord(item), ItemRecord(item->Rollback));
    }
    item->UpdateResult = uaNone;
  }
  filter_use_rollback_ = false;
  ClearRecordNoCache();
  // Compared while the item still holds the old bytes; after PutRecord both sides would be equal
  // and the record would stay at its old place in the sort order.
  const Integer direction = parts_->IndexFields->Count() > 0 ? CompareRecords(recBuf, item) : 0;
  BlockMan().PutRecord(item, recBuf);
  item->FilterResult = fsNotChecked;
  if (direction != 0) {
    MoveToSortedPosition(direction);
    // The item may have crossed many others, so the whole list is renumbered and counted again,
    // which also covers a changed verdict.
    ReorderItems(nullptr, roFull);
  } else {
    VisibilityChanged(item, wasVisible);
  }
}

// The caller must have forgotten the old verdict, or OmitRecord just repeats it. The count is
// corrected before ReorderItems reads it.
void TMemData::VisibilityChanged(TItemHeader* item, bool wasVisible) {
  const bool visible = !OmitRecord(item);
  if (visible == wasVisible) return;
  record_count_ += visible ? 1 : -1;
  ReorderItems(item, visible ? roInsert : roDelete);
}

void TMemData::DeleteRecord() {
  Assert(current_item_ != nullptr);
  // Further rows are fetched while the last item still exists, so the position can move on to a
  // following row.
  if (current_item_ == last_item_) Fetch(false);
  if (cached_updates_ && !local_update_) {
    DeleteCachedRecord();
    return;
  }
  CheckFetched(ItemRecord(current_item_), nullptr);
  // Runs before the item is removed, so an error here leaves the record in the list.
  DoDeleteRecord(ItemRecord(current_item_));
  RemoveRecord();
}

void TMemData::RemoveRecord() {
  Assert(current_item_ != nullptr);
  if (cached_updates_) {
    // Read before RevertRecord, which may change the status or take the item away. For an inserted
    // record the revert is the removal, so what remains is the renumbering.
    const bool inserted = current_item_->Status == usInserted;
    RevertRecord();
    if (inserted) {
      ReorderItems(nullptr, roFull);
      return;
    }
  }
  // An edit may have hidden the record: then it was never counted.
  const bool wasVisible = !OmitRecord(current_item_);
  DeleteItem(current_item_);
  if (!wasVisible) return;
  --record_count_;
  if (current_item_ != nullptr) {
    ReorderItems(current_item_, roDelete);
  } else {
    SyncClones();
  }
}

// Makes the given bytes the record's unmodified value: the pending change goes first, with its
// cache entry and its rollback copy.
void TMemData::ReplaceRecord(Byte* recBuf) {
  Assert(current_item_ != nullptr);
  RemoveCacheItem(current_item_);
  FreeRollback(current_item_);
  current_item_->Status = usUnmodified;
  current_item_->UpdateResult = uaNone;
  PutRecord(recBuf);
}

void TMemData::PostRecord(Byte* recBuf) {
  TFilterFunc saved = FilterFunc;
  // Set aside for the post so that the handler cannot hide the record while it is being written;
  // it is put back on success and on error alike.
  FilterFunc = nullptr;
  try {
    TData::PostRecord(recBuf);
  } catch (...) {
    FilterFunc = saved;
    throw;
  }
  FilterFunc = saved;
  if (FilterFunc && current_item_ != nullptr) {
    // The update judged the record without the handler; the count follows the handler's word.
    const bool wasVisible = !OmitRecord(current_item_);
    // Forgotten after wasVisible was taken, so the handler is asked anew and the two verdicts can
    // differ.
    current_item_->FilterResult = fsNotChecked;
    VisibilityChanged(current_item_, wasVisible);
  }
}

void TMemData::GetBookmark(TRecBookmark& bookmark) {
  bookmark.RefreshIteration = refresh_iteration_;
  bookmark.Item = current_item_;
  bookmark.Serial = current_item_ != nullptr ? current_item_->Serial : 0;
  // Stores the record number, offset included, and not the item's raw Order; -1 marks a bookmark
  // taken without a current record.
  bookmark.Order = current_item_ != nullptr ? GetRecordNo() : -1;
}

bool TMemData::BookmarkItemAlive(const TRecBookmark& bookmark) const noexcept {
  // The generation is compared first, as an item pointer from an earlier one must not be followed.
  // The serial then tells a reused slot from the record the bookmark was made for.
  return bookmark.RefreshIteration == refresh_iteration_ && bookmark.Item != nullptr &&
         parts_->BlockMan->IsItemInUse(bookmark.Item, bookmark.Serial);
}

void TMemData::SetToBookmark(const TRecBookmark& bookmark) {
  if (BookmarkItemAlive(bookmark)) {
    current_item_ = bookmark.Item;
    bof_ = false;
    eof_ = false;
    return;
  }
  TData::SetToBookmark(bookmark);
}

bool TMemData::BookmarkValid(const TRecBookmark* bookmark) {
  if (bookmark == nullptr) return false;
  const bool alive = BookmarkItemAlive(*bookmark);
  bool valid = (bookmark->Order != -1 && bookmark->Order <= record_count_) ||
               (alive && bookmark->Item->Order != -1 && bookmark->Item->Order <= record_count_);
  // Within the same generation a filtered store needs the item itself to be alive and visible. A
  // bookmark of an older generation is judged by its number alone.
  if (valid && bookmark->RefreshIteration == refresh_iteration_ && IsFiltered()) {
    valid = alive && !OmitRecord(bookmark->Item);
  }
  return valid;
}

Integer TMemData::CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) {
  if (a == nullptr || b == nullptr) return TData::CompareBookmarks(a, b);
  // The same item and serial are equal without asking whether the item still exists, so two
  // bookmarks of one deleted record compare as 0.
  if (a->RefreshIteration == b->RefreshIteration && a->Item != nullptr && a->Item == b->Item &&
      a->Serial == b->Serial) {
    return 0;
  }
  if (BookmarkItemAlive(*a) && BookmarkItemAlive(*b)) {
    // Raw Order values can be compared directly, because rec_no_offset_ is the same for both
    // items.
    const Integer x = a->Item->Order;
    const Integer y = b->Item->Order;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return TData::CompareBookmarks(a, b);
}

// No further rows here: SetRecordNo then ends its walk at the last item, and DeleteRecord goes on
// with the list as it is.
bool TMemData::Fetch(bool) { return false; }

void TMemData::CalcRecords(TItemHeader* firstItem, TItemHeader* lastItem) {
  // Runs when there is no separate calculated area: the handler then works on the record itself
  // and gets nil as the calculated buffer.
  if (!OnCalcRecord || calc_record_size_ != 0) return;
  TItemHeader* item = firstItem != nullptr ? firstItem : first_item_;
  TItemHeader* last = lastItem != nullptr ? lastItem : last_item_;
  for (; item != nullptr; item = item->Next) {
    OnCalcRecord(ItemRecord(item), nullptr);
    // Both ends are included, and nil stands for the start or end of the list.
    if (item == last) break;
  }
}

// Reports no mapping, and resets the outputs so that a caller does not go on with values left from
// an earlier call.
bool TMemData::GetMappedFieldType(Word, Word& dataType, String& typeName, Integer& length, Integer& scale) {
  dataType = dtUnknown;
  typeName.clear();
  length = -1;
  scale = -1;
  return false;
}

bool TMemData::HandlesDataType(Word) { return false; }

}  // namespace halvoy
