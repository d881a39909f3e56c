#include "tests/Common/components/ConnectionFixture.h"

#include "tests/Common/components/RecordingConnection.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TFakeDAConnection, TCustomDAConnection)
HALVOY_CLASS_IMPL(TFakeDATransaction, TDATransaction)
HALVOY_CLASS_IMPL(EFakeDAError, EDAError)
HALVOY_CLASS_IMPL(TFakeSQLClient, TComponent)
HALVOY_CLASS_IMPL(TFakeQuery, TMemDataSet)
HALVOY_CLASS_IMPL(TRecordingConnection, TFakeConnection)

TFakeSQLClient::TFakeSQLClient(TCustomDAConnection* connection, TClientLog* log, std::string name)
    : TComponent(nullptr), Connection(connection), log_(log), name_(std::move(name)) {
  connection->RegisterClient(this, MakeMethod<&TFakeSQLClient::ConnectChange>(this));
}

void TFakeSQLClient::BeforeDestruction() {
  if (Connection != nullptr) Connection->UnRegisterClient(this);
  TComponent::BeforeDestruction();
}

void TFakeSQLClient::ConnectChange(TObject*, bool connecting) {
  log_->entries.push_back(name_ + (connecting ? " connected" : " closed"));
  // The entry above is written first, so the log shows the close even when this raises.
  if (!connecting && !FailClose.empty()) throw EFakeDAError(FailClose, FailCloseFatal);
}

void TFakeSQLClient::DetachConnection() {
  log_->entries.push_back(name_ + " detached");
  Connection->UnRegisterClient(this);
  // Cleared last, since the line above still needs it; BeforeDestruction then skips a second
  // UnRegisterClient.
  Connection = nullptr;
}

void TFakeSQLClient::RebindServerConnection(TDalConnection* connection) {
  log_->entries.push_back(name_ + (connection != nullptr ? " rebound" : " unbound"));
}

TFakeQuery::TFakeQuery(TCustomDAConnection* connection, TClientLog* log, std::string name, TKind kind)
    : TMemDataSet(nullptr), Connection(connection), log_(log), name_(std::move(name)), kind_(kind) {
  // No ConnectChange handler is passed, so a query logs no connected or closed entries.
  connection->RegisterClient(this);
}

void TFakeQuery::BeforeDestruction() {
  if (Connection != nullptr) Connection->UnRegisterClient(this);
  TMemDataSet::BeforeDestruction();
}

void TFakeQuery::DetachConnection() {
  log_->entries.push_back(name_ + " detached");
  Connection->UnRegisterClient(this);
  Connection = nullptr;
}

void TFakeQuery::RebindServerConnection(TDalConnection* connection) {
  log_->entries.push_back(name_ + (connection != nullptr ? " rebound" : " unbound"));
}

}  // namespace halvoy::test
