// An IO handler that connects nothing: for tests that need a handler only as a connection's
// setting (its client list, a pool key).
#pragma once

#include "Common/vio/DalVioHandler.h"

namespace halvoy::test {

class TFakeIOHandler : public TDalIOHandler {
 public:
  using TDalIOHandler::TDalIOHandler;
  TObject* ConnectHandle(const String&, Integer, const THttpOptions*, const TProxyOptions*,
                         const TSSLOptions*, const TSSHOptions*, TIPVersion) override {
    return nullptr;
  }
};

}  // namespace halvoy::test
