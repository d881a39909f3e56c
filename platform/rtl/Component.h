// Components: ownership trees, names, state flags and free notification.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/rtl/Persistent.h"

namespace halvoy {

inline constexpr const char* SDuplicateName = "A component named %s already exists";
inline constexpr const char* SInvalidName = "''%s'' is not a valid component name";

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};

// Set of TComponentStateItem.
class TComponentState {
 public:
  constexpr TComponentState() noexcept = default;
  constexpr TComponentState(std::initializer_list<TComponentStateItem> items) noexcept {
    for (TComponentStateItem item : items) Include(item);
  }
  constexpr bool Contains(TComponentStateItem item) const noexcept { return (bits_ & Bit(item)) != 0; }
  constexpr void Include(TComponentStateItem item) noexcept { bits_ |= Bit(item); }
  constexpr void Exclude(TComponentStateItem item) noexcept { bits_ &= ~Bit(item); }
  constexpr void Set(TComponentStateItem item, bool on) noexcept { on ? Include(item) : Exclude(item); }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  friend constexpr TComponentState operator*(TComponentState a, TComponentState b) noexcept {
    TComponentState r;
    r.bits_ = a.bits_ & b.bits_;
    return r;
  }
  friend constexpr TComponentState operator+(TComponentState a, TComponentState b) noexcept {
    TComponentState r;
    r.bits_ = a.bits_ | b.bits_;
    return r;
  }
  friend constexpr bool operator==(TComponentState, TComponentState) noexcept = default;

 private:
  static constexpr std::uint32_t Bit(TComponentStateItem item) noexcept { return 1u << item; }
  std::uint32_t bits_ = 0;
};

// A component joins its owner's list when built and is freed with it. Build with
// Create<T>(owner); free with Free() (or let the owner do it).
//
// Teardown runs in BeforeDestruction: the component and its owned components are marked
// destroying, free-notification partners get Notification(this, opRemove), owned components
// are freed last first, and the component leaves its owner (which tells its whole tree).
// A descendant that needs its owned components during its own teardown overrides
// BeforeDestruction, does its work (after Destroying() if it must see csDestroying) and then
// calls TComponent::BeforeDestruction.
class TComponent : public TPersistent {
  HALVOY_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Tells the owner's tree of the new component (opInsert) once it is fully built.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TComponent* Owner() const noexcept { return owner_; }
  Integer ComponentCount() const noexcept { return static_cast<Integer>(components_.size()); }
  TComponent* Components(Integer index) const;
  // Case-insensitive search among the owned components; nil when absent or name empty.
  TComponent* FindComponent(const String& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();

  // Asks this component to tell `component` when it is freed, and the other way round.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  const String& Name() const noexcept { return name_; }
  // Checks the identifier syntax and uniqueness among the owner's components.
  virtual void SetName(const String& newName);
  NativeInt Tag() const noexcept { return tag_; }
  void SetTag(NativeInt value) noexcept { tag_ = value; }

  TComponentState ComponentState() const noexcept { return state_; }
  // For the code that stands in for the form reader and designer.
  void IncludeState(TComponentStateItem item) noexcept { state_.Include(item); }
  void ExcludeState(TComponentStateItem item) noexcept { state_.Exclude(item); }
  void SetDesigning(bool value, bool setChildren = true);
  void SetDesignInstance(bool value);
  void SetInline(bool value);
  void SetAncestor(bool value);

  // Called after the component's properties were loaded; clears csLoading.
  virtual void Loaded();

  String GetNamePath() const override;
  TPersistent* GetOwner() const override;

 protected:
  // Marks this component and its owned ones csDestroying.
  void Destroying();
  // Sent to a component's whole tree when a component is inserted into or removed from it,
  // and to free-notification partners when they are freed. The base drops the free
  // notification link of a removed component and passes the message to the owned ones.
  virtual void Notification(TComponent* component, TOperation operation);
  // Raises EComponentError when newName is taken among this component's owned ones.
  virtual void ValidateRename(TComponent* component, const String& curName, const String& newName);
  void Updating() noexcept { state_.Include(csUpdating); }
  void Updated() noexcept { state_.Exclude(csUpdating); }

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);
  void TearDown();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  String name_;
  NativeInt tag_ = 0;
  TComponentState state_;
  bool torn_down_ = false;
};

}  // namespace halvoy
