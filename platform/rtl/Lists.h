// Pointer lists: TList with its notification hook, and TObjectList that owns its objects.
#pragma once

#include <utility>
#include <vector>

#include "platform/rtl/Object.h"

namespace halvoy {

inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* SListCountError = "List count out of bounds (%d)";

// Largest count and capacity a list accepts.
inline constexpr Integer MaxListSize = 0x7FFFFFFF / 16;

// The RTL's growth step for list capacities.
inline Integer GrowCapacity(Integer capacity) noexcept {
  if (capacity > 64) return capacity + capacity / 4;
  if (capacity > 8) return capacity + 16;
  return capacity + 4;
}

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// What a list that refuses duplicates does with one: drop it, take it anyway, or raise.
enum TDuplicates { dupIgnore, dupAccept, dupError };

using TListSortCompare = int (*)(Pointer item1, Pointer item2);

class TList : public TObject {
  HALVOY_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override;
  // Clears with virtual dispatch, so a descendant's Notify sees every item leave.
  void BeforeDestruction() override;

  [[noreturn]] static void Error(const String& message, Integer data);

  Integer Add(Pointer item);
  void Insert(Integer index, Pointer item);
  void Delete(Integer index);
  Integer Remove(Pointer item);
  Pointer Extract(Pointer item);
  Integer IndexOf(Pointer item) const;
  void Exchange(Integer index1, Integer index2);
  void Move(Integer curIndex, Integer newIndex);
  void Sort(TListSortCompare compare);
  void Pack();
  virtual void Clear();
  TList* Expand();
  void Assign(const TList& source);
  // Moves every item of source, left empty, into this list, which must be empty, in their order
  // and with nothing reported: the items change lists, not hands. The two lists swap their room.
  void TakeItems(TList& source);

  Pointer First() const { return Get(0); }
  Pointer Last() const { return Get(count_ - 1); }
  Pointer Items(Integer index) const { return Get(index); }
  void SetItems(Integer index, Pointer item) { Put(index, item); }
  Integer Count() const noexcept { return count_; }
  void SetCount(Integer newCount);
  Integer Capacity() const noexcept { return static_cast<Integer>(items_.size()); }
  void SetCapacity(Integer newCapacity);

 protected:
  // Inline: record stores read their field lists several times per value.
  Pointer Get(Integer index) const {
    if (index < 0 || index >= count_) [[unlikely]]
      IndexError(index);
    return items_[static_cast<std::size_t>(index)];
  }
  void Put(Integer index, Pointer item);
  // Takes the last item out without reporting it: for a list that frees its items itself.
  Pointer DropLast() noexcept {
    --count_;
    return std::exchange(items_[static_cast<std::size_t>(count_)], nullptr);
  }
  virtual void Grow();
  // Called after an item entered the list (lnAdded) or left it (lnExtracted, lnDeleted);
  // nil items are not reported.
  virtual void Notify(Pointer item, TListNotification action);

 private:
  void CheckIndex(Integer index) const;
  [[noreturn]] static void IndexError(Integer index);

  std::vector<Pointer> items_;  // size is the capacity
  Integer count_ = 0;
};

// A list of objects that frees them when they are deleted, cleared or overwritten while
// OwnsObjects is set; Extract hands the object back without freeing it.
class TObjectList : public TList {
  HALVOY_CLASS(TObjectList, TList)
 public:
  TObjectList() = default;
  explicit TObjectList(bool ownsObjects) : owns_objects_(ownsObjects) {}
  ~TObjectList() override;

  Integer Add(TObject* object) { return TList::Add(object); }
  void Insert(Integer index, TObject* object) { TList::Insert(index, object); }
  Integer Remove(TObject* object) { return TList::Remove(object); }
  TObject* Extract(TObject* object) { return static_cast<TObject*>(TList::Extract(object)); }
  Integer IndexOf(const TObject* object) const { return TList::IndexOf(const_cast<TObject*>(object)); }
  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
  TObject* Items(Integer index) const { return static_cast<TObject*>(Get(index)); }
  void SetItems(Integer index, TObject* object) { Put(index, object); }

  bool OwnsObjects() const noexcept { return owns_objects_; }
  void SetOwnsObjects(bool value) noexcept { owns_objects_ = value; }

 protected:
  void Notify(Pointer item, TListNotification action) override;

 private:
  bool owns_objects_ = true;
};

}  // namespace halvoy
