#include "Common/base/SharedObject.h"

#include "Common/CommonConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TSharedObject, TObject)
HALVOY_CLASS_IMPL(TVariantObject, TSharedObject)

TSharedObject::~TSharedObject() { ref_count_ = 0; }

void TSharedObject::Free() {
  // One step decides who frees: a check and a decrement apart let two last holders both free, or
  // neither.
  // Acquiring reads: the last holder sees all the others did before they let go.
  Integer count = ref_count_.load(std::memory_order_acquire);
  do {
    if (count < 1) AssertFailed(ClassName() + ".Free RefCount = " + IntToStr(count));
    if (count == 1) break;
  } while (!ref_count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire));
  // The last holder frees with the count still at one, as destructors and hooks have seen it.
  if (count == 1) TObject::Free();
}

Variant TSharedObject::ToVariant(TSharedObject* obj) {
  return Variant::ByRef(static_cast<TObject*>(obj), varEmpty);
}

TSharedObject* TSharedObject::FromVariant(const Variant& value) {
  if (VarIsEmpty(value) || VarIsNull(value)) return nullptr;
  Assert(value.VType() == varByRef);
  auto* obj = static_cast<TObject*>(value.Data().VPointer);
  if (obj == nullptr) return nullptr;
  if (!Is<TSharedObject>(obj)) throw Exception(SInvalidSharedObject);
  return static_cast<TSharedObject*>(obj);
}

}  // namespace halvoy
