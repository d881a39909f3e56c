// A server connection that writes down every numbered property it is given, and a connection
// component that is already connected over one.
#pragma once

#include <string>
#include <vector>

#include "tests/Common/components/ConnectionFixture.h"

namespace halvoy::test {

class TRecordingConnection : public TFakeConnection {
  HALVOY_CLASS(TRecordingConnection, TFakeConnection)
 public:
  // "<id>=<value as text>" in call order.
  std::vector<std::string> props;

  bool SetProp(Integer prop, const Variant& value) override {
    props.push_back(std::to_string(prop) + "=" + VarToStr(value));
    return TFakeConnection::SetProp(prop, value);
  }
};

// The recording server connection made, connected, and the record emptied.
inline TRecordingConnection* ConnectOverRecorder(TFakeDAConnection& connection) {
  connection.ServerClass = TRecordingConnection::StaticClass();
  connection.Connect();
  auto* recorder = static_cast<TRecordingConnection*>(connection.ServerConnection());
  recorder->props.clear();
  return recorder;
}

}  // namespace halvoy::test
