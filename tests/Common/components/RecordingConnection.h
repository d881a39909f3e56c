// A server connection that writes down every numbered property it is given, and a connection
// component that is already connected over one.
#pragma once

#include <string>
#include <vector>

#include "Common/components/DBAccess.h"
#include "Common/server/DalAccess.h"

namespace halvoy::test {

class TRecordingConnection : public TDalConnection {
 public:
  // "<id>=<value as text>" in call order.
  std::vector<std::string> props;

  bool SetProp(Integer prop, const Variant& value) override {
    props.push_back(std::to_string(prop) + "=" + VarToStr(value));
    return TDalConnection::SetProp(prop, value);
  }
};

// The recording server connection installed, connected, and the record emptied.
inline TRecordingConnection* ConnectOverRecorder(TCustomDAConnection& connection) {
  auto server = MakeOwned<TRecordingConnection>();
  TRecordingConnection* recorder = server.get();
  connection.SetServerConnection(std::move(server));
  connection.Connect();
  recorder->props.clear();
  return recorder;
}

}  // namespace halvoy::test
