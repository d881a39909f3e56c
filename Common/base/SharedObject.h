// Reference-counted objects that record buffers hold by handle.
#pragma once

#include <atomic>

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

// A record buffer holds a shared object's handle (the object itself) and one reference. The count
// is atomic: a store is used from one thread at a time, but a connection is also held by a worker
// thread and released by whichever side lets go last.
class TSharedObject : public TObject {
  HALVOY_CLASS(TSharedObject, TObject)
 public:
  TSharedObject() = default;
  ~TSharedObject() override;
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  Integer RefCount() const noexcept { return ref_count_.load(std::memory_order_acquire); }
  TSharedObject* AddRef() noexcept {
    ref_count_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  // Drops one reference; the last one destroys the object. Hides TObject::Free on purpose:
  // a shared object is never freed past its other owners.
  void Free();
  void Release() { Free(); }

  // A record holds the object itself; a store keeps millions of them, so no field holds it again.
  TSharedObject* GetHandle() noexcept { return this; }

  // Releases what ties the object to a server connection.
  virtual void Disconnect() {}
  // Called by blob data when its piece chain changes.
  void NotifyChanged() {}

  // A by-reference variant (varByRef alone) whose pointer is the object as a TObject*.
  static Variant ToVariant(TSharedObject* obj);
  static TSharedObject* FromVariant(const Variant& value);

 private:
  std::atomic<Integer> ref_count_{1};
};

// Frees a possibly null shared object (drops one reference).
inline void ReleaseShared(TSharedObject* obj) {
  if (obj != nullptr) obj->Free();
}

// Replaces a held reference: the new object gains one, the old one loses one; the same object
// changes nothing.
template <class T>
void ReplaceShared(T*& slot, T* value) {
  if (value == slot) return;
  T* old = slot;
  slot = value;
  if (value != nullptr) value->AddRef();
  ReleaseShared(old);
}

// The value of a dtVariant field.
class TVariantObject : public TSharedObject {
  HALVOY_CLASS(TVariantObject, TSharedObject)
 public:
  TVariantObject() = default;

  const Variant& Value() const noexcept { return value_; }
  Variant& Value() noexcept { return value_; }
  void SetValue(const Variant& value) { value_ = value; }

 private:
  Variant value_;
};

}  // namespace halvoy
