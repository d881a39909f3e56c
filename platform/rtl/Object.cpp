/*
 * Implements the run-time class references: a parent chain walked for inheritance tests, and
 * default create, copy and throw operations that raise unless TClassOf overrides them.
 */
#include "platform/rtl/Object.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

TClass TObject::StaticClass() noexcept {
  static const TMetaClass meta("TObject", nullptr);
  return &meta;
}

bool TMetaClass::InheritsFrom(const TMetaClass* cls) const noexcept {
  // Starts at this class, so a class inherits from itself; a null cls gives false.
  for (const TMetaClass* c = this; c != nullptr; c = c->parent_) {
    if (c == cls) return true;
  }
  return false;
}

bool TMetaClass::ClassNameIs(const String& name) const { return SameText(name, name_); }

TObject* TMetaClass::NewInstance() const {
  throw EInvalidOperation(Format("Cannot create an instance of %s", {name_}));
}

TObject* TMetaClass::NewCopy(const TObject&) const {
  throw EInvalidOperation(Format("Cannot copy an instance of %s", {name_}));
}

void TMetaClass::ThrowCopy(const TObject&) const {
  throw EInvalidOperation(Format("Cannot copy an instance of %s", {name_}));
}

void TObject::Free() noexcept(false) {
  // Runs while the object is still whole; if it throws, the object is not deleted.
  BeforeDestruction();
  delete this;
}

}  // namespace halvoy
