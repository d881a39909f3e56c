// Server transactions: the abstract transaction and the distributed one.
#include "Common/CommonConsts.h"
#include "Common/base/MTSCall.h"
#include "Common/server/DalAccess.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalConnections, TList)
HALVOY_CLASS_IMPL(TDalTransaction, TObject)
HALVOY_CLASS_IMPL(TMTSTransaction, TDalTransaction)

// ---- TDalTransaction -----------------------------------------------------------------------------

bool TDalTransaction::AddConnection(TDalConnection* connection) {
  // Membership is tested first so that a connection is held once: adding it again returns false,
  // and the distributed transaction then does not enlist it a second time.
  if (connections_.IndexOf(connection) >= 0) return false;
  connections_.Add(connection);
  return true;
}

bool TDalTransaction::RemoveConnection(TDalConnection* connection) {
  // False means the connection was not in the list, which tells the distributed transaction that
  // it has nothing to un-enlist.
  return connections_.Remove(connection) >= 0;
}

bool TDalTransaction::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prIsolationLevel:
      isolation_level_ = static_cast<TDalIsolationLevel>(VarToInteger(value));
      return true;
    case prReadOnly: read_only_ = VarToBoolean(value); return true;
    // An unknown property number ends in an assertion that names it, so a new property needs a
    // case both here and in GetProp.
    default: AssertFailed(IntToStr(prop));
  }
}

bool TDalTransaction::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prIsolationLevel: value = Integer{isolation_level_}; return true;
    case prReadOnly: value = read_only_; return true;
    default: AssertFailed(IntToStr(prop));
  }
}

void TDalTransaction::AssignConnect(TDalTransaction* source) {
  // Copies the state flag alone. An active source also clears started_here_, because this object
  // did not begin that transaction; an idle source leaves started_here_ as it was.
  in_transaction_ = source->in_transaction_;
  if (in_transaction_) started_here_ = false;
}

// This call, Commit and Rollback assert because a usable class has to override them. The retaining
// and savepoint calls below are optional and raise an ordinary exception instead.
void TDalTransaction::StartTransaction() { AssertFailed(SMustBeOverrided); }

void TDalTransaction::Commit() { AssertFailed(SMustBeOverrided); }

void TDalTransaction::Rollback() { AssertFailed(SMustBeOverrided); }

void TDalTransaction::CommitRetaining() { throw Exception(SOperationNotSupported); }

void TDalTransaction::RollbackRetaining() { throw Exception(SOperationNotSupported); }

void TDalTransaction::Savepoint(const String&) { throw Exception(SOperationNotSupported); }

void TDalTransaction::ReleaseSavepoint(const String&) { throw Exception(SOperationNotSupported); }

void TDalTransaction::RollbackToSavepoint(const String&) { throw Exception(SOperationNotSupported); }

void TDalTransaction::CheckInactive() {
  if (in_transaction_) throw Exception(STransactionInProgress);
}

void TDalTransaction::CheckActive() {
  if (!in_transaction_) throw Exception(STransactionNotInProgress);
}

// ---- TMTSTransaction -----------------------------------------------------------------------------

namespace {

constexpr Integer kIsoLevelReadUncommitted = 0x100;
constexpr Integer kIsoLevelReadCommitted = 0x1000;
constexpr Integer kIsoLevelRepeatableRead = 0x10000;
constexpr Integer kIsoLevelSerializable = 0x100000;

void OleCheck(HRESULT result) {
  // An HRESULT signals failure by its sign bit, so positive success codes such as S_FALSE (1) pass
  // as well as 0. The cast to Cardinal further down keeps the same 32 bits as the error code.
  if (result >= 0) return;
  EOSError error(Format(SOleError, {result}));
  error.SetErrorCode(static_cast<Cardinal>(result));
  throw error;
}

}  // namespace

TMTSTransaction::~TMTSTransaction() {
  // Either pointer may be null: the dispenser until the first start, the transaction whenever none
  // is running.
  if (transaction_ != nullptr) transaction_->vtbl->Release(transaction_);
  if (dispenser_ != nullptr) dispenser_->vtbl->Release(dispenser_);
}

Integer TMTSTransaction::MTSIsolationLevel(TDalIsolationLevel level) {
  switch (level) {
    case ilReadCommitted: return kIsoLevelReadCommitted;
    case ilReadUnCommitted: return kIsoLevelReadUncommitted;
    case ilRepeatableRead: return kIsoLevelRepeatableRead;
    case ilIsolated: return kIsoLevelSerializable;
    // A level without a counterpart throws here, and StartMTSTransaction asks before it begins
    // anything, so no transaction has to be undone.
    default: throw Exception(SUnsupportedMTSIsolationLevel);
  }
}

bool TMTSTransaction::AddConnection(TDalConnection* connection) {
  const bool added = TDalTransaction::AddConnection(connection);
  // While a transaction runs, a new connection joins it at once; otherwise it waits in the list
  // until StartTransaction enlists it.
  if (added && GetInTransaction()) EnlistConnection(connection);
  return added;
}

bool TMTSTransaction::RemoveConnection(TDalConnection* connection) {
  const bool removed = TDalTransaction::RemoveConnection(connection);
  if (removed && GetInTransaction()) UnEnlistConnection(connection);
  return removed;
}

void TMTSTransaction::StartTransaction() {
  CheckInactive();
  TDalConnections& list = Connections();
  // All connections are checked before the distributed transaction exists, so a closed one fails
  // the start with nothing to roll back.
  for (Integer i = 0; i < list.Count(); ++i) {
    if (!list.GetItem(i)->GetConnected()) throw Exception(SConnectionInTransactionNotActive);
  }
  StartMTSTransaction();
  // The flag must be set before the enlisting, since Rollback in the handler calls CheckActive,
  // which throws while the flag is off.
  SetInTransaction(true);
  try {
    for (Integer i = 0; i < list.Count(); ++i) EnlistConnection(list.GetItem(i));
  } catch (...) {
    // Aborts the transaction and then un-enlists the whole list, including connections the loop
    // had not reached; the first error is passed on afterwards.
    Rollback();
    throw;
  }
}

void TMTSTransaction::Commit() {
  CheckActive();
  CompleteMTSTransaction(true);
}

void TMTSTransaction::Rollback() {
  CheckActive();
  CompleteMTSTransaction(false);
}

void TMTSTransaction::Savepoint(const String& name) {
  TDalConnections& list = Connections();
  // A savepoint is set in each connection's own internal transaction, in list order. An exception
  // from one ends the loop before the later ones are asked.
  for (Integer i = 0; i < list.Count(); ++i) list.GetItem(i)->GetInternalTransaction()->Savepoint(name);
}

void TMTSTransaction::ReleaseSavepoint(const String& name) {
  TDalConnections& list = Connections();
  for (Integer i = 0; i < list.Count(); ++i)
    list.GetItem(i)->GetInternalTransaction()->ReleaseSavepoint(name);
}

void TMTSTransaction::RollbackToSavepoint(const String& name) {
  TDalConnections& list = Connections();
  for (Integer i = 0; i < list.Count(); ++i)
    list.GetItem(i)->GetInternalTransaction()->RollbackToSavepoint(name);
}

void TMTSTransaction::StartMTSTransaction() {
  LoadDtcLibrary();
  // The dispenser is fetched once and kept for later transactions; the destructor releases it.
  if (dispenser_ == nullptr) {
    void* dispenser = nullptr;
    OleCheck(DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &dispenser));
    dispenser_ = static_cast<IDalTransactionDispenserSC*>(dispenser);
  }
  const Integer level = MTSIsolationLevel(IsolationLevel());
  void* begun = nullptr;
  OleCheck(dispenser_->vtbl->BeginTransaction(dispenser_, nullptr, level, 0, nullptr, &begun));
  auto* raw = static_cast<IDalTransactionSC*>(begun);
  void* transaction = nullptr;
  const HRESULT asked = raw->vtbl->QueryInterface(raw, IID_ITransaction, &transaction);
  // The first reference is released before the result of QueryInterface is checked, because
  // OleCheck may throw and the reference would then be lost.
  raw->vtbl->Release(raw);
  OleCheck(asked);
  transaction_ = static_cast<IDalTransactionSC*>(transaction);
}

void TMTSTransaction::CompleteMTSTransaction(bool commit) {
  Assert(transaction_ != nullptr, "No distributed transaction");
  // The flag and the member are cleared before the outcome is known, so a failing Commit or Abort
  // leaves this object idle and without a pointer that the destructor would release again.
  SetInTransaction(false);
  IDalTransactionSC* transaction = transaction_;
  transaction_ = nullptr;
  HRESULT result;
  try {
    result = commit ? transaction->vtbl->Commit(transaction, 0, 0, 0)
                    : transaction->vtbl->Abort(transaction, nullptr, 0, 0);
  } catch (...) {
    transaction->vtbl->Release(transaction);
    throw;
  }
  // The last use of the local pointer; it precedes OleCheck so that a failure code does not leak
  // the reference.
  transaction->vtbl->Release(transaction);
  OleCheck(result);
  TDalConnections& list = Connections();
  for (Integer i = 0; i < list.Count(); ++i) UnEnlistConnection(list.GetItem(i));
}

void TMTSTransaction::EnlistConnection(TDalConnection* connection) { connection->Enlist(this); }

void TMTSTransaction::UnEnlistConnection(TDalConnection* connection) { connection->UnEnlist(this); }

}  // namespace halvoy
