/*
 * Keeps the tree of owned components and the two-sided watch links between components, and undoes
 * both when a component dies. Insert and Remove only edit the owner's list and the back pointer;
 * InsertComponent and RemoveComponent add the name check, the Notification broadcast and the
 * csDesigning flag. Destruction runs Destroying and then TearDown, which drops the watch links,
 * frees the owned components and leaves the owner last. torn_down_ keeps the destructor from
 * repeating what BeforeDestruction has done.
 */
#include "platform/rtl/Component.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TComponent, TPersistent)

namespace {

bool IsIdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Component names are ASCII identifiers.
bool IsValidIdent(const String& ident) {
  if (ident.empty() || !IsIdentStart(static_cast<unsigned char>(ident[0]))) return false;
  return std::all_of(ident.begin() + 1, ident.end(),
                     [](char c) { return IsIdentChar(static_cast<unsigned char>(c)); });
}

// An absent item is no error: TearDown unlinks a partner whose Notification may have dropped the
// link already.
void EraseOne(std::vector<TComponent*>& list, const TComponent* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  // The owner lists the component at once; the opInsert broadcast waits for
  // AfterConstruction, when the component is complete.
  if (owner != nullptr) {
    // The name is still empty here, so plain Insert can do without the checks of InsertComponent.
    owner->Insert(this);
    if (owner->state_.Contains(csDesigning)) SetDesigning(true);
  }
}

TComponent::~TComponent() {
  // Reached without Free, or the construction failed: tear down without virtual dispatch
  // on this object.
  if (!torn_down_) {
    Destroying();
    TearDown();
  }
}

void TComponent::AfterConstruction() {
  TPersistent::AfterConstruction();
  if (owner_ != nullptr) owner_->Notification(this, opInsert);
}

void TComponent::BeforeDestruction() {
  Destroying();
  if (!torn_down_) TearDown();
  TPersistent::BeforeDestruction();
}

void TComponent::TearDown() {
  torn_down_ = true;
  // Each partner is unlinked on both sides even when its Notification does not call the
  // base, so no partner keeps a pointer to this component.
  while (!free_notifies_.empty()) {
    // The list is read anew each turn because Notification may shorten it. The two
    // RemoveNotification calls below take the entry out in any case, so the loop cannot stall on
    // one partner.
    TComponent* partner = free_notifies_.back();
    partner->Notification(this, opRemove);
    RemoveNotification(partner);
    partner->RemoveNotification(this);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::Destroying() {
  // A marked component is not descended into again, so a descendant may call this early and
  // BeforeDestruction can repeat it.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* component : components_) component->Destroying();
}

void TComponent::DestroyComponents() {
  // The product is the set intersection, so the comparison below holds only when both flags are
  // set; csInline alone does not match.
  const TComponentState designedInline{csDesigning, csInline};
  while (!components_.empty()) {
    TComponent* instance = components_.back();
    // Only a component that others watch makes its removal known to the tree.
    if (instance->state_.Contains(csFreeNotification) || state_ * designedInline == designedInline) {
      RemoveComponent(instance);
    } else {
      Remove(instance);
    }
    // Both branches have cleared the instance's owner_ and shortened the list, so its own TearDown
    // does not call back into this component.
    instance->Free();
  }
}

TComponent* TComponent::Components(Integer index) const {
  if (index < 0 || index >= ComponentCount()) TList::Error(SListIndexError, index);
  return components_[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(const String& name) const {
  // Without this, two unnamed components would count as duplicates, since InsertComponent and
  // ValidateRename pass empty names too.
  if (name.empty()) return nullptr;
  for (TComponent* component : components_) {
    if (SameText(component->name_, name)) return component;
  }
  return nullptr;
}

void TComponent::Insert(TComponent* component) {
  // Appending first means that a failed allocation leaves owner_ unchanged.
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  component->owner_ = nullptr;
  EraseOne(components_, component);
}

void TComponent::InsertComponent(TComponent* component) {
  Assert(component != nullptr, "InsertComponent: no component");
  if (component->owner_ == this) return;
  // Names stay unique among the owned components, also for one that arrives named.
  if (FindComponent(component->name_) != nullptr) {
    throw EComponentError(Format(SDuplicateName, {component->name_}));
  }
  // The base version finds nothing to object to here, because owner_ is not yet this component;
  // that is why the duplicate test above stands on its own. The call still reaches overrides.
  ValidateRename(component, String(), component->name_);
  // A component has one owner: it leaves the previous one first.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  if (state_.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  ValidateRename(component, component->name_, String());
  // Sent while the component is still listed, so the broadcast reaches it as well.
  Notification(component, opRemove);
  Remove(component);
  component->SetDesigning(false);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Backwards, and tolerant of components leaving the list meanwhile.
  Integer i = ComponentCount() - 1;
  while (i >= 0) {
    components_[static_cast<std::size_t>(i)]->Notification(component, operation);
    --i;
    // If a call at i = 4 cuts five components down to three, --i gives 3, which is past the end,
    // and i becomes 2. An emptied list gives -1 and ends the loop.
    if (i >= ComponentCount()) i = ComponentCount() - 1;
  }
}

void TComponent::FreeNotification(TComponent* component) {
  Assert(component != nullptr, "FreeNotification: no component");
  // Components of one owner hear of each other's removal through the owner.
  if (owner_ == nullptr || component->owner_ != owner_) {
    Assert(!(state_ + component->state_).Contains(csDestroying),
           "FreeNotification: component is being destroyed");
    // This test prevents duplicates and also ends the mutual recursion: A lists B and calls B, B
    // lists A and calls A again, and A then finds B already there.
    if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
      free_notifies_.push_back(component);
      component->FreeNotification(this);
    }
  }
  // Set for siblings too, although they get no list entry: DestroyComponents reads the flag and
  // chooses RemoveComponent, whose broadcast reaches them. Removing a link does not clear it.
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) { EraseOne(free_notifies_, component); }

void TComponent::SetName(const String& newName) {
  // The comparison is exact, so a change of case alone goes on to be stored.
  if (name_ == newName) return;
  if (!newName.empty() && !IsValidIdent(newName)) {
    throw EComponentError(Format(SInvalidName, {newName}));
  }
  if (owner_ != nullptr) {
    owner_->ValidateRename(this, name_, newName);
  } else {
    // With no owner there are no siblings to clash with: the null component passes the base check,
    // while an override still sees the rename.
    ValidateRename(nullptr, name_, newName);
  }
  name_ = newName;
}

void TComponent::ValidateRename(TComponent* component, const String& curName, const String& newName) {
  // SameText lets "Edit1" become "edit1"; otherwise FindComponent would find the component itself
  // and report a duplicate.
  if (component != nullptr && !SameText(curName, newName) && component->owner_ == this &&
      FindComponent(newName) != nullptr) {
    throw EComponentError(Format(SDuplicateName, {newName}));
  }
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  state_.Set(csDesigning, value);
  if (setChildren) {
    // The default setChildren applies here, so the flag reaches the whole subtree.
    for (TComponent* component : components_) component->SetDesigning(value);
  }
}

void TComponent::SetDesignInstance(bool value) { state_.Set(csDesignInstance, value); }

void TComponent::SetInline(bool value) { state_.Set(csInline, value); }

void TComponent::SetAncestor(bool value) {
  state_.Set(csAncestor, value);
  for (TComponent* component : components_) component->SetAncestor(value);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

String TComponent::GetNamePath() const { return name_; }

TPersistent* TComponent::GetOwner() const { return owner_; }

}  // namespace halvoy
