/*
 * Keeps items and their collection linked in both directions. Entries join and leave the list only
 * through InsertItem and RemoveItem, which also keep the item's back pointer. An item reaches them
 * through SetCollection, called from AfterConstruction and BeforeDestruction, so Add merely builds
 * an item and Delete merely frees one after its notification. While update_count_ is above zero
 * Update is held back, but Notify still runs.
 */
#include "platform/rtl/Collection.h"

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TCollectionItem, TPersistent)
HALVOY_CLASS_IMPL(TCollection, TPersistent)
HALVOY_CLASS_IMPL(TOwnedCollection, TCollection)

void RaiseAbstractItemClass(TClass cls) {
  // The base virtual constructor raises the RTL's error for every class.
  TOwned<TObject> never(cls->TMetaClass::NewInstance());
  AssertFailed("Abstract item class built");
}

TCollectionItemClass AsCollectionItemClass(TClass cls) {
  // A null cls also yields null here, so the assertion covers it too.
  const auto* itemClass = dynamic_cast<TCollectionItemClass>(cls);
  Assert(itemClass != nullptr, "Not a collection item class");
  return itemClass;
}

// ---- TCollectionItem

TCollectionItem::~TCollectionItem() {
  // Reached without Free: leave the collection without virtual dispatch on this item.
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

void TCollectionItem::AfterConstruction() {
  TPersistent::AfterConstruction();
  TCollection* collection = pending_collection_;
  pending_collection_ = nullptr;
  SetCollection(collection);
}

void TCollectionItem::BeforeDestruction() {
  // Leaving here, while the derived part still exists, sets collection_ to null, so the destructor
  // does not remove the item again.
  SetCollection(nullptr);
  TPersistent::BeforeDestruction();
}

void TCollectionItem::SetCollection(TCollection* value) {
  if (collection_ == value) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (value != nullptr) value->InsertItem(this);
}

Integer TCollectionItem::Index() const {
  return collection_ != nullptr ? collection_->items_.IndexOf(const_cast<TCollectionItem*>(this)) : -1;
}

void TCollectionItem::SetIndex(Integer value) {
  const Integer current = Index();
  if (current >= 0 && current != value) {
    collection_->items_.Move(current, value);
    // A move shifts the neighbours too, so the whole collection is reported.
    Changed(true);
  }
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ != nullptr && collection_->update_count_ == 0) {
    collection_->Update(allItems ? nullptr : this);
  }
}

String TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const String& /*value*/) { Changed(false); }

String TCollectionItem::GetNamePath() const {
  if (collection_ == nullptr) return ClassName();
  return Format("%s[%d]", {collection_->GetNamePath(), Index()});
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

// ---- TCollection

TCollection::~TCollection() {
  // Reached without Free: the items still go, without virtual dispatch on this collection.
  update_count_ = 1;
  FreeItems();
}

void TCollection::BeforeDestruction() {
  update_count_ = 1;  // no Update while the items go
  Clear();
  TPersistent::BeforeDestruction();
}

TCollectionItem* TCollection::Add() {
  Assert(item_class_ != nullptr, "Collection without item class");
  return item_class_->Create(this);
}

TCollectionItem* TCollection::Insert(Integer index) {
  TCollectionItem* item = Add();
  try {
    item->SetIndex(index);
  } catch (...) {
    // The item was already appended by Add; freeing it takes it out again, though its ID stays
    // used up.
    item->Free();
    throw;
  }
  return item;
}

void TCollection::Delete(Integer index) {
  // The item gets cnDeleting here and then cnExtracting from RemoveItem; Clear sends only the
  // latter.
  Notify(Items(index), cnDeleting);
  Items(index)->Free();
}

// Each Free shrinks the list through RemoveItem, which is what ends the loop. Going from the end
// hits its shortcut for the last item.
void TCollection::FreeItems() {
  while (items_.Count() > 0) static_cast<TCollectionItem*>(items_.Last())->Free();
}

void TCollection::Clear() {
  if (items_.Count() == 0) return;
  TUpdateScope<TCollection> scope(*this);
  FreeItems();
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // Nested scopes report once: 2 to 1 stays silent, 1 to 0 calls Update(nullptr).
  --update_count_;
  Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem* /*item*/) {}

void TCollection::Notify(TCollectionItem* /*item*/, TCollectionNotification /*action*/) {}

void TCollection::SetItemName(TCollectionItem* /*item*/) {}

TCollectionItem* TCollection::FindItemID(Integer id) const {
  for (Integer i = 0; i < items_.Count(); ++i) {
    auto* item = static_cast<TCollectionItem*>(items_.Items(i));
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::SetItems(Integer index, const TCollectionItem* value) { Items(index)->Assign(value); }

void TCollection::Assign(const TPersistent* source) {
  // Must come before Clear, which would otherwise empty the source as well.
  if (source == this) return;
  if (Is<TCollection>(source)) {
    const auto* other = static_cast<const TCollection*>(source);
    TUpdateScope<TCollection> scope(*this);
    Clear();
    // Copies are of this collection's item class and take fresh IDs: after items 0 to 2, two
    // copies get 3 and 4.
    for (Integer i = 0; i < other->Count(); ++i) Add()->Assign(other->Items(i));
    return;
  }
  TPersistent::Assign(source);
}

String TCollection::GetNamePath() const {
  const TPersistent* owner = GetOwner();
  if (owner == nullptr) return ClassName();
  const String path = owner->GetNamePath();
  if (path.empty() || prop_name_.empty()) return ClassName();
  return path + "." + prop_name_;
}

void TCollection::InsertItem(TCollectionItem* item) {
  if (!item->InheritsFrom(item_class_)) TList::Error(SInvalidProperty, 0);
  items_.Add(item);
  // Link and ID are set before the hooks, so SetItemName and Notify see a full member.
  item->collection_ = this;
  item->id_ = next_id_++;
  SetItemName(item);
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Sent while the item still has its collection and index.
  Notify(item, cnExtracting);
  if (items_.Count() > 0 && items_.Last() == item) {
    items_.Delete(items_.Count() - 1);
  } else {
    items_.Remove(item);
  }
  item->collection_ = nullptr;
  Changed();
}

}  // namespace halvoy
