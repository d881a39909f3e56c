// Pools of connected server connections that share their connection parameters. So far only what
// a server connection needs to hand itself back.
#pragma once

#include "platform/rtl/Object.h"

namespace halvoy {

class TDalConnection;

class TDalConnectionPool : public TObject {
  HALVOY_CLASS(TDalConnectionPool, TObject)
 public:
  // Takes a connection back; false when the pool did not keep it (it is then freed).
  virtual bool ReturnConnection(TDalConnection* connection) = 0;
};

}  // namespace halvoy
