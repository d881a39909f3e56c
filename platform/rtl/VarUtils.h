// Variant errors, the custom variant type registry and the variant unit's start-up.
#pragma once

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_EXCEPTION(EVariantInvalidOpError, EVariantError)
HALVOY_EXCEPTION(EVariantTypeCastError, EVariantError)
HALVOY_EXCEPTION(EVariantOverflowError, EVariantError)
HALVOY_EXCEPTION(EVariantInvalidArgError, EVariantError)
HALVOY_EXCEPTION(EVariantBadVarTypeError, EVariantError)
HALVOY_EXCEPTION(EVariantBadIndexError, EVariantError)
HALVOY_EXCEPTION(EVariantArrayLockedError, EVariantError)
HALVOY_EXCEPTION(EVariantNotAnArrayError, EVariantError)
HALVOY_EXCEPTION(EVariantArrayCreateError, EVariantError)
HALVOY_EXCEPTION(EVariantUnexpectedError, EVariantError)

// "Invalid variant type conversion"
[[noreturn]] void VarCastError();
// "Could not convert variant of type (%s) into type (%s)"
[[noreturn]] void VarCastError(TVarType source, TVarType dest);
// "Overflow while converting variant of type (%s) into type (%s)"
[[noreturn]] void VarOverflowError(TVarType source, TVarType dest);
// "Invalid variant operation"
[[noreturn]] void VarInvalidOp();
// "Invalid variant type"
[[noreturn]] void VarBadTypeError();
// "Variant or safe array index out of bounds"
[[noreturn]] void VarBoundsError();
// "Variant is not an array"
[[noreturn]] void VarNotArrayError();
// "Error creating variant or safe array"
[[noreturn]] void VarArrayCreateError();
// "Variant or safe array is locked"
[[noreturn]] void VarArrayLockedError();

// A by-reference variant of a plain kind read into `holder`; varByRef|varVariant followed to
// its target. Anything else is returned as it is.
const Variant& VarResolveByRef(const Variant& v, Variant& holder);

enum TVarCompareResult { crLessThan, crEqual, crGreaterThan };

// A variant kind defined outside the built-in ones. Constructing one registers it under
// the next free code (from kFirstCustomVarType; a freed code is not handed out again),
// destroying it unregisters it. Its payload lives in TVarData::VPointer.
class TCustomVariantType : public TObject {
  HALVOY_CLASS(TCustomVariantType, TObject)
 public:
  TCustomVariantType();
  // Raises EVariantError when the code is taken or out of the custom range.
  explicit TCustomVariantType(TVarType requestedVarType);
  TCustomVariantType(const TCustomVariantType&) = delete;
  TCustomVariantType& operator=(const TCustomVariantType&) = delete;
  ~TCustomVariantType() override;

  TVarType VarType() const noexcept { return var_type_; }

  // Frees v's payload and leaves v empty.
  virtual void Clear(TVarData& v) const = 0;
  // dest is empty on entry and becomes a copy of source, which is of this type.
  virtual void Copy(TVarData& dest, const TVarData& source) const = 0;
  // dest := source converted to this type. The default refuses.
  virtual void Cast(Variant& dest, const Variant& source) const;
  // dest := source (of this type) converted to the built-in or custom type. The default refuses.
  virtual void CastTo(Variant& dest, const Variant& source, TVarType varType) const;
  // Both operands are of this type. The default raises "Invalid variant operation".
  virtual TVarCompareResult Compare(const Variant& left, const Variant& right) const;
  // Whether the value counts as unassigned (VarIsClear). The default: never.
  virtual bool IsClear(const TVarData&) const { return false; }
  // The name of the kind in conversion messages: the class name without its "T".
  virtual String VarTypeName() const;

 protected:
  // Frees a payload without the type object. Given, it is kept when the type is destroyed, so
  // values that outlive their type (a static default freed after finalisation) still free it.
  using TPayloadDeleter = void (*)(void* payload) noexcept;
  void SetPayloadDeleter(TPayloadDeleter deleter) noexcept { payload_deleter_ = deleter; }

 private:
  TVarType var_type_;
  TPayloadDeleter payload_deleter_ = nullptr;
};

// A custom kind whose payload is a heap copy of a T; derived kinds add the conversions.
template <class T>
class TValueVariantType : public TCustomVariantType {
 public:
  TValueVariantType() { SetPayloadDeleter(&DeletePayload); }
  explicit TValueVariantType(TVarType requestedVarType) : TCustomVariantType(requestedVarType) {
    SetPayloadDeleter(&DeletePayload);
  }

  // v must be of this kind.
  static const T& ValueOf(const Variant& v) noexcept { return *static_cast<const T*>(v.Data().VPointer); }

  Variant Make(const T& value) const {
    Variant v;
    v.Data().VPointer = new T(value);
    v.Data().VType = VarType();
    return v;
  }

  void Clear(TVarData& v) const override {
    delete static_cast<T*>(v.VPointer);
    v = TVarData();
  }

  void Copy(TVarData& dest, const TVarData& source) const override {
    dest.VPointer = new T(*static_cast<const T*>(source.VPointer));
    dest.VType = source.VType;
  }

 private:
  static void DeletePayload(void* payload) noexcept { delete static_cast<T*>(payload); }
};

// nullptr when no custom type holds the code.
TCustomVariantType* FindCustomVariantType(TVarType varType) noexcept;
// Frees the payload of a custom value whose type object is gone, when that type left a
// deleter; otherwise the payload stays where it is. Leaves v empty.
void ClearOrphanedCustomValue(TVarData& v) noexcept;

// Registers the run-time library's own custom variant types; called by InitializeRtl.
void InitializeVariants();
void FinalizeVariants();

}  // namespace halvoy
