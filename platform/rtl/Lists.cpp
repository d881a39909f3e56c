/*
 * Keeps pointers in a vector whose size is the capacity, while count_ marks how many slots are in
 * use. Add, Insert, Put and Delete finish changing the array before they call Notify, so a hook
 * finds the list already consistent. TObjectList frees objects in that hook, and since Remove,
 * Pack, Clear and a shrinking SetCount go through Delete, they free owned objects too. Sort,
 * Exchange, Move and TakeItems report nothing.
 */
#include "platform/rtl/Lists.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TList, TObject)
HALVOY_CLASS_IMPL(TObjectList, TList)

namespace {

// Classic quicksort of the RTL, so equal items end up in the same order as there; the
// scans are bounded so that an inconsistent compare function cannot run off the list.
void QuickSort(std::vector<Pointer>& list, Integer l, Integer r, TListSortCompare compare) {
  Integer i;
  do {
    i = l;
    Integer j = r;
    // The pivot is held by value because the swaps below may move it to another slot.
    Pointer p = list[static_cast<std::size_t>((l + r) >> 1)];
    do {
      while (i < r && compare(list[static_cast<std::size_t>(i)], p) < 0) ++i;
      while (j > l && compare(list[static_cast<std::size_t>(j)], p) > 0) --j;
      // Stepping on equality too makes both indexes pass the pivot, so the loop ends even when all
      // items are equal.
      if (i <= j) {
        std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part only and loops for the right. With 3, 1, 2 the first pass gives
    // 1, 3, 2, and the loop then sorts slots 1 and 2.
    if (l < j) QuickSort(list, l, j, compare);
    l = i;
  } while (i < r);
}

}  // namespace

TList::~TList() {
  // Reached without Free (a list held by value): descendants' Notify can no longer run.
  count_ = 0;
}

void TList::BeforeDestruction() {
  Clear();
  TObject::BeforeDestruction();
}

// The message needs one integer placeholder, as data is its only argument.
void TList::Error(const String& message, Integer data) { throw EListError(Format(message, {data})); }

void TList::CheckIndex(Integer index) const {
  if (index < 0 || index >= count_) IndexError(index);
}

void TList::IndexError(Integer index) { Error(SListIndexError, index); }

void TList::Put(Integer index, Pointer item) {
  CheckIndex(index);
  Pointer& slot = items_[static_cast<std::size_t>(index)];
  // Without this, storing the same pointer again would make an owning list free the object it
  // keeps.
  if (item == slot) return;
  Pointer old = slot;
  slot = item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (item != nullptr) Notify(item, lnAdded);
}

// From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95.
void TList::Grow() { SetCapacity(GrowCapacity(Capacity())); }

void TList::Notify(Pointer /*item*/, TListNotification /*action*/) {}

Integer TList::Add(Pointer item) {
  const Integer result = count_;
  if (result == Capacity()) Grow();
  items_[static_cast<std::size_t>(result)] = item;
  ++count_;
  if (item != nullptr) Notify(item, lnAdded);
  return result;
}

void TList::Insert(Integer index, Pointer item) {
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > count_) Error(SListIndexError, index);
  if (count_ == Capacity()) Grow();
  const auto at = items_.begin() + index;
  // Copies from the end because the ranges overlap; a forward move would overwrite items not yet
  // shifted.
  std::move_backward(at, items_.begin() + count_, items_.begin() + count_ + 1);
  *at = item;
  ++count_;
  if (item != nullptr) Notify(item, lnAdded);
}

void TList::Delete(Integer index) {
  CheckIndex(index);
  Pointer temp = items_[static_cast<std::size_t>(index)];
  std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  --count_;
  items_[static_cast<std::size_t>(count_)] = nullptr;
  // Comes last because the hook may free the item, which by now is in no slot of this entry.
  if (temp != nullptr) Notify(temp, lnDeleted);
}

Integer TList::Remove(Pointer item) {
  const Integer index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

Pointer TList::Extract(Pointer item) {
  const Integer index = IndexOf(item);
  if (index < 0) return nullptr;
  items_[static_cast<std::size_t>(index)] = nullptr;  // Delete must not report it as deleted
  Delete(index);
  Notify(item, lnExtracted);
  return item;
}

Integer TList::IndexOf(Pointer item) const {
  for (Integer i = 0; i < count_; ++i) {
    if (items_[static_cast<std::size_t>(i)] == item) return i;
  }
  return -1;
}

void TList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

void TList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  // Both indexes are checked before the slot is emptied, so a bad one raises with the list
  // unchanged.
  if (newIndex < 0 || newIndex >= count_) Error(SListIndexError, newIndex);
  Pointer item = Get(curIndex);
  // Moving is neither a deletion nor an addition: nobody is notified.
  items_[static_cast<std::size_t>(curIndex)] = nullptr;
  Delete(curIndex);
  // newIndex is the final position: moving 0 to 2 in A, B, C, D leaves B, C, D, then gives B, C,
  // A, D. Delete keeps the capacity, so Insert has room.
  Insert(newIndex, nullptr);
  items_[static_cast<std::size_t>(newIndex)] = item;
}

void TList::Sort(TListSortCompare compare) {
  if (count_ > 1) QuickSort(items_, 0, count_ - 1, compare);
}

void TList::Pack() {
  // Runs backwards so that a deletion shifts only slots already examined.
  for (Integer i = count_ - 1; i >= 0; --i) {
    if (items_[static_cast<std::size_t>(i)] == nullptr) Delete(i);
  }
}

void TList::Clear() {
  // The count must drop first, since SetCapacity refuses a capacity below it.
  SetCount(0);
  SetCapacity(0);
}

TList* TList::Expand() {
  if (count_ == Capacity()) Grow();
  return this;
}

void TList::Assign(const TList& source) {
  // Otherwise Clear would empty the source before it is copied.
  if (&source == this) return;
  Clear();
  SetCapacity(source.Capacity());
  for (Integer i = 0; i < source.count_; ++i) Add(source.items_[static_cast<std::size_t>(i)]);
}

void TList::SetCount(Integer newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(SListCountError, newCount);
  if (newCount > Capacity()) SetCapacity(newCount);
  if (newCount > count_) {
    // New slots hold null and are not reported as added.
    std::fill(items_.begin() + count_, items_.begin() + newCount, nullptr);
    count_ = newCount;
  } else {
    // Deleted one by one from the end, each reported.
    for (Integer i = count_ - 1; i >= newCount; --i) Delete(i);
  }
}

void TList::TakeItems(TList& source) {
  if (count_ != 0) Error(SListCountError, count_);
  items_.swap(source.items_);
  std::swap(count_, source.count_);
}

void TList::SetCapacity(Integer newCapacity) {
  if (newCapacity < count_ || newCapacity > MaxListSize) Error(SListCapacityError, newCapacity);
  if (newCapacity != Capacity()) {
    items_.resize(static_cast<std::size_t>(newCapacity), nullptr);
    // resize(0) alone keeps the vector's memory.
    if (newCapacity == 0) items_.shrink_to_fit();
  }
}

// Clear still reaches this class's Notify here, but no longer a descendant's. After
// BeforeDestruction the count is already 0 and nothing is done.
TObjectList::~TObjectList() {
  // Held by value and never freed through Free: still give the objects back.
  if (owns_objects_ && Count() > 0) Clear();
}

void TObjectList::Notify(Pointer item, TListNotification action) {
  // Only lnDeleted frees, so an extracted object stays alive and belongs to the caller.
  if (owns_objects_ && action == lnDeleted) static_cast<TObject*>(item)->Free();
  TList::Notify(item, action);
}

}  // namespace halvoy
