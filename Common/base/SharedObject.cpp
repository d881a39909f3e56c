#include "Common/base/SharedObject.h"

#include "Common/CommonConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TSharedObject, TObject)
HALVOY_CLASS_IMPL(TVariantObject, TSharedObject)

TSharedObject::~TSharedObject() { ref_count_ = 0; }

void TSharedObject::Free() {
  if (ref_count_ < 1) AssertFailed(ClassName() + ".Free RefCount = " + IntToStr(ref_count_));
  if (ref_count_ == 1) {
    TObject::Free();
  } else {
    --ref_count_;
  }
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
