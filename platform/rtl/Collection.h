// Collections of items made through an item class, with change and notification hooks.
#pragma once

#include "platform/rtl/Lists.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

inline constexpr const char* SInvalidProperty = "Invalid property value";

class TCollection;
class TCollectionItem;

// EInvalidOperation "Cannot create an instance of <class>".
[[noreturn]] void RaiseAbstractItemClass(TClass cls);

// Class reference of collection items: a virtual constructor taking the collection.
class TCollectionItemMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  // Builds an item of this class and adds it to collection.
  virtual TCollectionItem* Create(TCollection* collection) const = 0;
};

using TCollectionItemClass = const TCollectionItemMetaClass*;

template <class T>
class TCollectionItemClassOf : public TClassOf<T, TCollectionItemMetaClass> {
 public:
  using TClassOf<T, TCollectionItemMetaClass>::TClassOf;
  TCollectionItem* Create(TCollection* collection) const override {
    if constexpr (std::is_abstract_v<T>) {
      RaiseAbstractItemClass(this);
    } else {
      return ::halvoy::Create<T>(collection);
    }
  }
};

// The item class of T, which must be defined with HALVOY_COLLECTION_ITEM_IMPL.
template <class T>
TCollectionItemClass CollectionItemClass();
// Raises an assertion error when cls is not a collection item class.
TCollectionItemClass AsCollectionItemClass(TClass cls);

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
  HALVOY_CLASS(TCollectionItem, TPersistent)
 public:
  // The item joins the collection in AfterConstruction, once it is complete.
  explicit TCollectionItem(TCollection* collection) : pending_collection_(collection) {}
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TCollection* Collection() const noexcept { return collection_; }
  // Moves the item to another collection (nil: out of any).
  virtual void SetCollection(TCollection* value);
  Integer ID() const noexcept { return id_; }
  Integer Index() const;
  virtual void SetIndex(Integer value);
  String DisplayName() const { return GetDisplayName(); }
  virtual void SetDisplayName(const String& value);

  String GetNamePath() const override;
  TPersistent* GetOwner() const override;

 protected:
  // Reports a change to the collection's Update: of this item, or of all (nil).
  void Changed(bool allItems);
  virtual String GetDisplayName() const;

 private:
  friend class TCollection;

  TCollection* collection_ = nullptr;
  TCollection* pending_collection_ = nullptr;
  Integer id_ = 0;
};

class TCollection : public TPersistent {
  HALVOY_CLASS(TCollection, TPersistent)
 public:
  explicit TCollection(TCollectionItemClass itemClass) : item_class_(itemClass) {}
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  void BeforeDestruction() override;

  TCollectionItem* Add();
  // Adds an item and moves it to index; nothing is added when the index is bad.
  TCollectionItem* Insert(Integer index);
  void Delete(Integer index);
  void Clear();
  virtual void BeginUpdate();
  // Ends a BeginUpdate; the outermost one reports Update(nil).
  virtual void EndUpdate();
  TCollectionItem* FindItemID(Integer id) const;

  void Assign(const TPersistent* source) override;
  String GetNamePath() const override;

  TPersistent* Owner() const { return GetOwner(); }
  Integer Count() const noexcept { return items_.Count(); }
  TCollectionItemClass ItemClass() const noexcept { return item_class_; }
  TCollectionItem* Items(Integer index) const { return static_cast<TCollectionItem*>(items_.Items(index)); }
  // Assigns value to the item at index.
  void SetItems(Integer index, const TCollectionItem* value);

 protected:
  // Update(nil) unless updates are held back.
  void Changed();
  // An item (nil: the whole collection) changed.
  virtual void Update(TCollectionItem* item);
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  virtual void SetItemName(TCollectionItem* item);
  Integer UpdateCount() const noexcept { return update_count_; }
  Integer NextID() const noexcept { return next_id_; }
  // Name of the owner's property that holds this collection, for GetNamePath.
  const String& PropName() const noexcept { return prop_name_; }
  void SetPropName(const String& value) { prop_name_ = value; }

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void FreeItems();

  TCollectionItemClass item_class_;
  TList items_;
  Integer update_count_ = 0;
  Integer next_id_ = 0;
  String prop_name_;
};

// A collection that names its owner.
class TOwnedCollection : public TCollection {
  HALVOY_CLASS(TOwnedCollection, TCollection)
 public:
  TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
      : TCollection(itemClass), owner_(owner) {}
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

template <class T>
TCollectionItemClass CollectionItemClass() {
  static_assert(std::is_base_of_v<TCollectionItem, T>);
  return AsCollectionItemClass(T::StaticClass());
}

}  // namespace halvoy

// In the source file of a collection item class: its class reference with the virtual
// constructor Create(collection).
#define HALVOY_COLLECTION_ITEM_IMPL(Cls, Parent)                                          \
  ::halvoy::TClass Cls::StaticClass() noexcept {                                          \
    static const ::halvoy::TCollectionItemClassOf<Cls> meta(#Cls, Parent::StaticClass()); \
    return &meta;                                                                         \
  }
