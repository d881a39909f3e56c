// What the pools need of a monitor class: the server layer cannot see the components' SQL monitor,
// so the monitor class is handed to the pool manager as this base and the pools trace through it.
#pragma once

#include "platform/rtl/Object.h"

namespace halvoy {

class TDalPoolMonitorMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  // connectionCount < 0: not told; poolParams empty: not sent.
  virtual void PoolMessage(TObject* pool, const String& message, Integer connectionCount,
                           const String& poolParams) const = 0;
};
using TDalPoolMonitorClass = const TDalPoolMonitorMeta*;

}  // namespace halvoy
