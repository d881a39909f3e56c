/*
 * Backs pooled connections with a bare protocol session, so pool behaviour can be exercised
 * against a real server. The pool manager creates the pool, and the pool names
 * TPgProtocolConnection as its connector class. Properties must be set before Connect, which reads
 * the stored database and port when it opens the session.
 */
#include "tests/support/PgPooledConnection.h"

#include <string>

#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TPgProtocolConnection, TDalConnection)
HALVOY_CLASS_IMPL(TPgProtocolPool, TPgLocalConnectionPool)
HALVOY_CLASS_IMPL_META(TPgProtocolPoolManager, TPgConnectionPoolManager,
                       TDalPoolManagerMetaOf<TPgProtocolPoolManager>)

TPgProtocolConnection::TPgProtocolConnection() = default;

// Defined here because the header only forward-declares TPgSQLProtocol30, and destroying protocol_
// needs the complete type.
TPgProtocolConnection::~TPgProtocolConnection() = default;

void TPgProtocolConnection::Connect(const String& connectString) {
  if (GetConnected()) return;
  auto protocol = MakeOwned<TPgSQLProtocol30>();
  protocol->Connect(GetServer(), port_, 15, database_, GetUsername(), GetPassword(), String(), ivIPv4);
  // Stored only once the handshake has succeeded; if Connect throws, protocol_ stays null and
  // BackendPid still returns 0.
  protocol_ = std::move(protocol);
  SetConnected(true);
  TDalConnection::Connect(connectString);
}

void TPgProtocolConnection::Disconnect() {
  if (protocol_ != nullptr) {
    // An error while closing, as on a session the server already ended, must not keep the protocol
    // object from being released or the state from being cleared.
    try {
      protocol_->Disconnect();
    } catch (...) {
    }
    protocol_.reset();
  }
  SetConnected(false);
}

bool TPgProtocolConnection::CheckIsValid() {
  if (protocol_ == nullptr) return false;
  try {
    TPgSQLResultSet result(protocol_.get());
    result.ExecuteSQL("SELECT 1");
    return result.RecordCount() == 1;
  } catch (const Exception&) {
    return false;
  }
}

bool TPgProtocolConnection::SetProp(Integer prop, const Variant& value) {
  // Recorded before any filtering, so ids that are merely accepted below show up too.
  PropsSet.push_back(prop);
  if (prop == prDatabase) database_ = VarToStr(value);
  if (prop == prPort) port_ = VarToInteger(value);
  // These ids report success without reaching the base class; database and port are stored above
  // and also passed on.
  if (prop > 1000 || prop == prIPVersion || prop == prUseUnicode || prop == prMultipleConnections)
    return true;
  return TDalConnection::SetProp(prop, value);
}

Integer TPgProtocolConnection::BackendPid() const {
  return protocol_ != nullptr ? protocol_->ProcessID() : 0;
}

TOwned<TPgConnectionParameters> ScramPoolKey(const PgServer& server) {
  auto key = MakeOwned<TPgConnectionParameters>();
  key->SetServer(server.host);
  key->SetUsername(server.scram.user);
  key->SetPassword(server.scram.password);
  key->SetProp(prDatabase, server.database);
  key->SetProp(prPort, std::stoi(server.port));
  return key;
}

TDalConnectionPool* TPgProtocolPoolManager::CreateConnectionPool(const TDalConnectionParameters* parameters) {
  return Create<TPgProtocolPool>(this, parameters);
}

}  // namespace halvoy::test
