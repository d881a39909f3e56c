#include "Common/server/DalAlerter.h"

#include "Common/server/DalAccess.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalAlerter, TObject)

TDalAlerter::TDalAlerter() : event_names_(MakeOwned<TStringList>()) {}

TDalAlerter::~TDalAlerter() = default;

bool TDalAlerter::SetProp(Integer prop, const Variant&) {
  if (prop == prAutoCommit) return true;
  AssertFailed(IntToStr(prop));
}

bool TDalAlerter::GetProp(Integer prop, Variant&) { AssertFailed(IntToStr(prop)); }

}  // namespace halvoy
