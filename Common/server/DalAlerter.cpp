#include "Common/server/DalAlerter.h"

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalAlerter, TObject)
HALVOY_CLASS_IMPL(TDalDummyAlerter, TDalAlerter)

TDalAlerter::TDalAlerter() : event_names_(MakeOwned<TStringList>()) {}

// Defined here because the header only forward-declares TStringList, which must be complete when
// its owner destroys it.
TDalAlerter::~TDalAlerter() = default;

bool TDalAlerter::SetProp(Integer prop, const Variant&) {
  // The value is ignored: auto-commit is accepted but nothing is stored.
  if (prop == prAutoCommit) return true;
  AssertFailed(IntToStr(prop));
}

bool TDalAlerter::GetProp(Integer prop, Variant&) { AssertFailed(IntToStr(prop)); }

void TDalDummyAlerter::SendEvent(const String&, const String&) { throw Exception(SEventsNotSupported); }

// Throws without calling SetActive, so a failed start leaves GetActive false.
void TDalDummyAlerter::Start() { throw Exception(SEventsNotSupported); }

void TDalDummyAlerter::Stop() { throw Exception(SEventsNotSupported); }

}  // namespace halvoy
