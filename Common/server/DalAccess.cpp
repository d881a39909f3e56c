#include "Common/server/DalAccess.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalConnection, TObject)

bool TDalConnection::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prDisconnectedMode: disconnected_mode_ = VarToBoolean(value); return true;
    case prEnableBCD: enable_bcd_ = VarToBoolean(value); return true;
    case prEnableFMTBCD: enable_fmt_bcd_ = VarToBoolean(value); return true;
    case prDefaultSortType: default_sort_type_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prUuidWithBraces: uuid_with_braces_ = VarToBoolean(value); return true;
    default: AssertFailed(IntToStr(prop)); return false;
  }
}

bool TDalConnection::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prDisconnectedMode: value = disconnected_mode_; return true;
    case prEnableBCD: value = enable_bcd_; return true;
    case prEnableFMTBCD: value = enable_fmt_bcd_; return true;
    case prDefaultSortType: value = Integer{default_sort_type_}; return true;
    case prUuidWithBraces: value = uuid_with_braces_; return true;
    default: AssertFailed(IntToStr(prop)); return false;
  }
}

}  // namespace halvoy
