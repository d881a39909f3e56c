// The record store's sorting: index field names, record comparison, sorted insertion and the sort.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "Common/base/CLRClasses.h"
#include "Common/base/DalTypes.h"
#include "Common/base/MemUtils.h"
#include "Common/store/DalCompare.h"
#include "Common/store/MemData.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

// ---- TMemData: sorting

void TMemData::SetIndexFieldNames(const String& value) {
  if (value == index_field_names_) return;
  // Kept so that a text that fails to parse can be put back before the exception goes on, which
  // leaves the stored text and the columns in step.
  const String previous = index_field_names_;
  index_field_names_ = value;
  // A store that is neither active nor prepared only keeps the text; nothing is parsed or sorted
  // here.
  if (!active_ && !prepared_) return;
  try {
    ParseIndexFieldNames();
  } catch (...) {
    index_field_names_ = previous;
    throw;
  }
  // This also runs for a blank text: with no columns left, SortItems puts back the fetch order.
  if (active_) SortItems();
}

void TMemData::CheckIndexFields() {}

void TMemData::InitSortColumn(TSortColumn* column) {
  column->DescendingOrder = false;
  column->SortType = stCaseSensitive;
}

void TMemData::ParseIndexFieldNames() {
  // Parsed aside, so that a text that fails leaves the columns (and the order) as they were.
  TDalObjectList parsed;
  if (!Trim(index_field_names_).empty()) {
    CheckIndexFields();
    halvoy::ParseIndexFieldNames(*this, index_field_names_, parsed);
  }
  // CompareRecords allocates these two buffers on first need and keeps them between comparisons.
  // They go together with the old columns, so a later calculated sort starts with fresh ones.
  FreeRecBuf(calc_rec_buf_);
  calc_rec_buf_ = nullptr;
  FreeRecBuf(calc_rec_buf2_);
  calc_rec_buf2_ = nullptr;
  parts_->IndexFields->Clear();
  while (parsed.Count() > 0) parts_->IndexFields->Add(parsed.Extract(parsed.Items(0)));
}

Integer TMemData::CompareRecords(Byte* recBuf, TItemHeader* item, Integer firstColumn) {
  Byte* first = recBuf;
  Byte* second = ItemRecord(item);
  if (calc_record_size_ > 0) {
    bool calculated = false;
    for (Integer i = 0; i < parts_->IndexFields->Count() && !calculated; ++i)
      calculated = static_cast<TSortColumn*>(parts_->IndexFields->Items(i))->FieldDesc->FieldDescKind() ==
                   fdkCalculated;
    // One calculated column anywhere in the index sends both records through the buffers. A
    // fdkCalculatedStored column does not, as its value lies in the record. Each comparison
    // overwrites both buffers, so their contents last for one call only.
    if (calculated) {
      if (calc_rec_buf_ == nullptr) calc_rec_buf_ = AllocRecBuf(true);
      if (calc_rec_buf2_ == nullptr) calc_rec_buf2_ = AllocRecBuf(true);
      FillCalcBuffer(first, calc_rec_buf_);
      FillCalcBuffer(second, calc_rec_buf2_);
      first = calc_rec_buf_;
      second = calc_rec_buf2_;
    }
  }
  return CompareRecordsByColumns(*this, *parts_->IndexFields, first, second, firstColumn);
}

void TMemData::SwapItems(TItemHeader* a, TItemHeader* b) {
  if (a == b) return;
  // Neighbours need their own case: the general branch would read b as a's old Next and then link
  // b to itself. For P, a, b, N the result is P, b, a, N, and a missing P or N moves first_item_
  // or last_item_ instead.
  if (a->Next == b) {
    TItemHeader* before = a->Prev;
    TItemHeader* after = b->Next;
    (before != nullptr ? before->Next : first_item_) = b;
    (after != nullptr ? after->Prev : last_item_) = a;
    b->Prev = before;
    b->Next = a;
    a->Prev = b;
    a->Next = after;
  } else if (b->Next == a) {
    SwapItems(b, a);
  } else {
    TItemHeader* aPrev = a->Prev;
    TItemHeader* aNext = a->Next;
    TItemHeader* bPrev = b->Prev;
    TItemHeader* bNext = b->Next;
    (aPrev != nullptr ? aPrev->Next : first_item_) = b;
    (aNext != nullptr ? aNext->Prev : last_item_) = b;
    (bPrev != nullptr ? bPrev->Next : first_item_) = a;
    (bNext != nullptr ? bNext->Prev : last_item_) = a;
    a->Prev = bPrev;
    a->Next = bNext;
    b->Prev = aPrev;
    b->Next = aNext;
  }
}

// Walks the current item towards the head (negative) or the tail (positive) one swap at a time,
// and stops at the first neighbour that compares equal or is in order. The other items must
// already be sorted. Only links change, so the record pointer stays good during the walk.
void TMemData::MoveToSortedPosition(Integer direction) {
  TItemHeader* item = current_item_;
  if (direction == 0 || item == nullptr) return;
  Byte* rec = ItemRecord(item);
  if (direction < 0) {
    while (item->Prev != nullptr && CompareRecords(rec, item->Prev) < 0) SwapItems(item->Prev, item);
  } else {
    while (item->Next != nullptr && CompareRecords(rec, item->Next) > 0) SwapItems(item, item->Next);
  }
}

// Gives the direction MoveToSortedPosition expects by comparing the item with its two neighbours:
// -1 towards the head, 1 towards the tail, 0 when it is in place or there are no sort columns.
Integer TMemData::SortedDirection(TItemHeader* item) {
  if (parts_->IndexFields->Count() == 0) return 0;
  Byte* rec = ItemRecord(item);
  if (item->Prev != nullptr && CompareRecords(rec, item->Prev) < 0) return -1;
  if (item->Next != nullptr && CompareRecords(rec, item->Next) > 0) return 1;
  return 0;
}

namespace {

// A bottom-up merge sort: bounded by the list whatever the comparison answers, and sparing
// with comparisons, which dominate here.
template <class T, class Less>
void MergeSortItems(std::vector<T>& items, Less less) {
  const std::size_t n = items.size();
  std::vector<T> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t left = 0; left < n; left += 2 * width) {
      const std::size_t mid = std::min(left + width, n);
      const std::size_t right = std::min(left + 2 * width, n);
      std::size_t i = left, j = mid, k = left;
      // When the left half's last item is not above the right half's first, the two are already in
      // order and one comparison settles the pair. The copy is still needed, because the buffer
      // becomes the list after the pass. Otherwise the right item is taken only when strictly
      // less, so equal items keep their order.
      if (mid == right || !less(items[mid], items[mid - 1])) {
        std::copy(items.begin() + static_cast<std::ptrdiff_t>(left),
                  items.begin() + static_cast<std::ptrdiff_t>(right),
                  buffer.begin() + static_cast<std::ptrdiff_t>(left));
        continue;
      }
      while (i < mid && j < right) buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) buffer[k++] = items[i++];
      while (j < right) buffer[k++] = items[j++];
    }
    items.swap(buffer);
  }
}

}  // namespace

namespace {

// An item with the integer value of its first sort column, so that most comparisons are
// answered without reading the records.
struct TSortEntry {
  Int64 Key;
  TItemHeader* Item;
  bool Null;
};

bool IsIntegerKeyType(Word dataType) {
  // dtUInt64 is left out: a value above the Int64 maximum would turn negative as a key and sort
  // before the small ones.
  return dataType == dtInt8 || dataType == dtInt16 || dataType == dtInt32 || dataType == dtInt64 ||
         dataType == dtUInt8 || dataType == dtUInt16 || dataType == dtUInt32;
}

Int64 IntegerKey(Word dataType, const Byte* value) {
  switch (dataType) {
    case dtInt8: return LoadUnaligned<ShortInt>(value);
    case dtUInt8: return LoadUnaligned<Byte>(value);
    case dtInt16: return LoadUnaligned<SmallInt>(value);
    case dtUInt16: return LoadUnaligned<Word>(value);
    case dtInt32: return LoadUnaligned<Integer>(value);
    case dtUInt32: return LoadUnaligned<Cardinal>(value);
    default: return LoadUnaligned<Int64>(value);
  }
}

}  // namespace

void TMemData::SortByColumns(std::vector<TItemHeader*>& items) {
  auto* first = static_cast<TSortColumn*>(parts_->IndexFields->Items(0));
  const TFieldDesc* field = first->FieldDesc;
  // The key is read straight from the record, so calculated fields and children of object fields
  // take the full comparison. The caller must make sure that there is at least one sort column.
  if (!IsIntegerKeyType(field->DataType()) || field->FieldDescKind() == fdkCalculated || field->HasParent()) {
    MergeSortItems(items,
                   [this](TItemHeader* a, TItemHeader* b) { return CompareRecords(ItemRecord(a), b) < 0; });
    return;
  }
  std::vector<TSortEntry> entries;
  entries.reserve(items.size());
  for (TItemHeader* item : items) {
    Word len = 0, dataType = 0;
    bool isChild = false, isFixed = false, isNull = false, inPlace = true;
    const Byte* value =
        GetFieldValueBufEx(ItemRecord(item), field, len, dataType, isChild, isFixed, isNull, inPlace);
    // A value handed out in a separate buffer must be freed here. The keys gathered so far are
    // dropped and the items, still untouched, are sorted by full comparison.
    if (!inPlace) {
      Marshal::FreeMemory(const_cast<Byte*>(value));
      MergeSortItems(items,
                     [this](TItemHeader* a, TItemHeader* b) { return CompareRecords(ItemRecord(a), b) < 0; });
      return;
    }
    entries.push_back({isNull ? 0 : IntegerKey(dataType, value), item, isNull});
  }
  const Integer sign = first->DescendingOrder ? -1 : 1;
  // The descending sign is applied to nulls too. Without coNullsLast a null against 5 gives -1 and
  // goes first; in a descending column that becomes 1 and the null goes last.
  const Integer nullFirst = (GetSortOptions(first) & coNullsLast) ? -1 : 1;
  // By the key first; then each run of equal keys by the other columns, which keeps the
  // records such a run reads few enough to stay in the cache.
  MergeSortItems(entries, [&](const TSortEntry& a, const TSortEntry& b) {
    Integer result = 0;
    if (a.Null != b.Null)
      result = a.Null ? -nullFirst : nullFirst;
    else if (!a.Null && a.Key != b.Key)
      result = a.Key < b.Key ? -1 : 1;
    return result * sign < 0;
  });
  const bool moreColumns = parts_->IndexFields->Count() > 1;
  std::vector<TItemHeader*> run;
  for (std::size_t begin = 0; begin < entries.size();) {
    std::size_t end = begin + 1;
    while (end < entries.size() && entries[end].Null == entries[begin].Null &&
           (entries[begin].Null || entries[end].Key == entries[begin].Key))
      ++end;
    // With one column a run of equal keys needs no more work, as the stable merge has kept its
    // list order. With more, the comparison starts at column 1, since column 0 is known to be
    // equal.
    if (moreColumns && end - begin > 1) {
      run.clear();
      for (std::size_t i = begin; i < end; ++i) run.push_back(entries[i].Item);
      MergeSortItems(
          run, [this](TItemHeader* a, TItemHeader* b) { return CompareRecords(ItemRecord(a), b, 1) < 0; });
      for (std::size_t i = begin; i < end; ++i) items[i] = run[i - begin];
    } else {
      for (std::size_t i = begin; i < end; ++i) items[i] = entries[i].Item;
    }
    begin = end;
  }
}

void TMemData::SortItems() {
  if (parts_->IndexFields->Count() == 0 && !order_saved_) return;
  if (first_item_ == nullptr) return;
  std::vector<TItemHeader*> items;
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) items.push_back(item);
  if (parts_->IndexFields->Count() == 0) {
    // Back to the fetch order; records inserted after the first sort have none and go last.
    MergeSortItems(items, [](const TItemHeader* a, const TItemHeader* b) {
      // Saved orders 3, 0, 1, 2 come back as 1, 2, 3, 0. Two items without a number compare equal
      // and keep their present order.
      if (a->SavedOrder == 0 || b->SavedOrder == 0) return a->SavedOrder != 0 && b->SavedOrder == 0;
      return a->SavedOrder < b->SavedOrder;
    });
  } else {
    // Positions are numbered only on the first sort after the fetch order. A second sort by other
    // columns must not number them again, or the fetch order would be lost.
    if (!order_saved_) {
      Integer position = 0;
      for (TItemHeader* item : items) item->SavedOrder = ++position;
      order_saved_ = true;
    }
    SortByColumns(items);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->Prev = i > 0 ? items[i - 1] : nullptr;
    items[i]->Next = i + 1 < items.size() ? items[i + 1] : nullptr;
  }
  first_item_ = items.front();
  last_item_ = items.back();
  ReorderItems(nullptr, roFull);
  // The fetch order is back, so the next sort numbers all items afresh, including those inserted
  // since.
  if (parts_->IndexFields->Count() == 0) order_saved_ = false;
}

}  // namespace halvoy
