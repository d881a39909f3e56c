#include "tests/support/FakeProvider.h"

#include <algorithm>
#include <atomic>
#include <new>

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

void TFakeRecordSet::CreateCommand() { SetCommand(Create<TFakeCommand>()); }

void TFakeRecordSet::CreateFieldDescs() {
  Word no = 0;
  for (const TFakeColumn& column : Columns) {
    TFieldDesc* field = CreateFieldDesc();
    field->SetName(column.Name);
    field->SetActualName(column.Name);
    field->SetDataType(column.DataType);
    field->SetLength(column.Length);
    field->SetSize(GetBufferSize(column.DataType, column.Length));
    field->SetFieldNo(++no);
    Fields().Add(field);
  }
}

void TFakeRecordSet::ExecCommand(Integer iterations, Integer offset) {
  TDalRecordSet::ExecCommand(iterations, offset);
  // The server opens a cursor over the result, served from its first row.
  GetCommand()->SetCursorState(csExecuted);
  served_ = 0;
  Reads.clear();
}

void TFakeRecordSet::FetchBlock(TBlockHeader* block, bool, Integer& rowsObtained) {
  const std::size_t read = Reads.size();
  Reads.push_back(block->ItemCount);
  Integer limit = block->ItemCount;
  if (read < ServedPerRead.size() && ServedPerRead[read] > 0) limit = std::min(limit, ServedPerRead[read]);
  rowsObtained = 0;
  const auto total = static_cast<Integer>(Rows.size());
  while (rowsObtained < limit && served_ < total) {
    if (served_ == FailAtRow) {
      FailAtRow = -1;
      if (FailOutOfMemory) throw std::bad_alloc();
      throw Exception("Row read failed");
    }
    Byte* recBuf = ItemRecord(BlockItem(block, rowsObtained, RecordSize()));
    InitRecord(recBuf);
    const std::vector<Variant>& row = Rows[static_cast<std::size_t>(served_)];
    for (Integer i = 0; i < Fields().Count() && i < static_cast<Integer>(row.size()); ++i) {
      SetFieldAsVariant(Fields().GetItem(i), recBuf, row[static_cast<std::size_t>(i)]);
    }
    ++served_;
    ++rowsObtained;
  }
  if (served_ == total && (CompleteWithLastRow || rowsObtained == 0)) GetCommand()->SetCursorState(csFetched);
}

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

void TFakeTransaction::CommitRetaining() {
  CheckActive();
  Step("CommitRetaining");
}

void TFakeTransaction::RollbackRetaining() {
  CheckActive();
  Step("RollbackRetaining");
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
