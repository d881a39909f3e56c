#include "tests/support/FakeProvider.h"

#include <atomic>

#include "platform/rtl/StrUtils.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL_META(TFakeCommand, TDalCommand, TDalCommandMetaOf<TFakeCommand>)
HALVOY_DATA_IMPL(TFakeRecordSet, TDalRecordSet)
HALVOY_CLASS_IMPL(TFakeTransaction, TDalTransaction)
HALVOY_CLASS_IMPL(TFakeConnection, TDalConnection)

namespace {

std::atomic<Integer> aliveCommands{0};
std::atomic<Integer> aliveRecordSets{0};
std::atomic<Integer> serials{0};

}  // namespace

// ---- Command and record set ----------------------------------------------------------------------

TParserClass TFakeCommand::GetParserClass() { return ParserClassOf<TSQLParser>(); }

TFakeCommand::TFakeCommand() : serial_(++serials) { ++aliveCommands; }

TFakeCommand::~TFakeCommand() { --aliveCommands; }

Integer TFakeCommand::Alive() noexcept { return aliveCommands; }

void TFakeCommand::Execute() {
  auto* connection = dynamic_cast<TFakeConnection*>(GetConnection());
  if (connection == nullptr) return;
  connection->Calls.push_back("Execute " + SQL());
  if (!connection->GetConnected()) connection->RaiseServerError("Connection lost");
  if (connection->FailExecute) connection->RaiseServerError("Statement failed");
}

TFakeRecordSet::TFakeRecordSet() : serial_(++serials) { ++aliveRecordSets; }

TFakeRecordSet::~TFakeRecordSet() { --aliveRecordSets; }

Integer TFakeRecordSet::Alive() noexcept { return aliveRecordSets; }

void TFakeRecordSet::FreeData() {
  if (FailNextClose) {
    FailNextClose = false;
    throw Exception("Close failed");
  }
  TDalRecordSet::FreeData();
}

// ---- Transaction ---------------------------------------------------------------------------------

void TFakeTransaction::Step(const std::string& call) {
  Calls.push_back(call);
  if (FailNext) {
    FailNext = false;
    throw Exception("Transaction failed");
  }
}

void TFakeTransaction::StartTransaction() {
  CheckInactive();
  Step("Start");
  SetInTransaction(true);
}

void TFakeTransaction::Commit() {
  CheckActive();
  Step("Commit");
  SetInTransaction(false);
}

void TFakeTransaction::Rollback() {
  CheckActive();
  Step("Rollback");
  SetInTransaction(false);
}

void TFakeTransaction::Savepoint(const String& name) {
  CheckActive();
  Step("Savepoint " + name);
}

void TFakeTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  Step("ReleaseSavepoint " + name);
}

void TFakeTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  Step("RollbackToSavepoint " + name);
}

// ---- Connection ----------------------------------------------------------------------------------

void TFakeConnection::Connect(const String& connectString) {
  Calls.push_back("Connect");
  if (UnreachableConnects != 0) {
    if (UnreachableConnects > 0) --UnreachableConnects;
    throw Exception("Server is unreachable");
  }
  SetConnected(true);
  TDalConnection::Connect(connectString);
}

void TFakeConnection::Disconnect() {
  Calls.push_back("Disconnect (timeout " + IntToStr(timeout_) + ")");
  SetConnected(false);
  if (FailDisconnect) throw Exception("Disconnect failed");
}

void TFakeConnection::AssignConnect(TDalConnection* source) {
  Calls.push_back("AssignConnect");
  SetConnected(source != nullptr && source->GetConnected());
}

void TFakeConnection::Enlist(TMTSTransaction*) {
  if (FailEnlist) throw Exception("Enlist failed");
  Calls.push_back("Enlist " + IntToStr(++enlisted_));
}

void TFakeConnection::UnEnlist(TMTSTransaction*) { Calls.push_back("UnEnlist " + IntToStr(enlisted_)); }

bool TFakeConnection::SetProp(Integer prop, const Variant& value) {
  if (prop == prConnectionTimeout) {
    timeout_ = VarToInteger(value);
    return true;
  }
  return TDalConnection::SetProp(prop, value);
}

bool TFakeConnection::GetProp(Integer prop, Variant& value) {
  if (prop == prConnectionTimeout) {
    value = timeout_;
    return true;
  }
  return TDalConnection::GetProp(prop, value);
}

void TFakeConnection::LoseConnection() { SetConnected(false); }

void TFakeConnection::RaiseServerError(const String& message) {
  Exception error(message);
  bool fail = true;
  ProcessConnectionLoss(&error, fail);
  if (fail) throw error;
  throw EAbort(String());
}

}  // namespace halvoy::test
