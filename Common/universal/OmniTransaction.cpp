/*
 * Binds a transaction to the provider of its universal connection, which supplies the server
 * transaction class and receives the options. Options live in this component and are pushed to the
 * server transaction on two occasions: when their values change and when a server transaction is
 * attached. Either may come first, so the push does nothing until both connection and server
 * transaction are there. Commit, rollback and the savepoint calls run a check of the active state
 * before the base class does the work.
 */
#include "Common/universal/OmniTransaction.h"

#include "Common/CommonConsts.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniSQLMonitor.h"
#include "platform/db/DbConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniTransactionSpecificOptions, TSpecificOptionsHolder)
HALVOY_CLASS_IMPL(TOmniTransaction, TDATransaction)

TOmniTransactionSpecificOptions::TOmniTransactionSpecificOptions(TOmniTransaction* owner)
    : TSpecificOptionsHolder(owner,
                             [owner](bool mustExist) -> TOmniProvider* {
                               // The connection is looked up on each call, since the transaction
                               // may be given another one later.
                               TOmniConnection* connection = owner->OmniConnection();
                               if (connection == nullptr) return nullptr;
                               return mustExist ? connection->GetProvider() : connection->Provider().get();
                             }),
      owner_(owner) {}

void TOmniTransactionSpecificOptions::ValuesChanging() {
  Assert(owner_ != nullptr, "Specific options without a transaction");
  owner_->CheckInactive();
}

void TOmniTransactionSpecificOptions::ValuesChanged() {
  TSpecificOptionsHolder::ValuesChanged();
  owner_->ApplySpecificOptions();
}

TOmniTransaction::TOmniTransaction(TComponent* owner)
    : TDATransaction(owner), specific_options_(MakeOwned<TOmniTransactionSpecificOptions>(this)) {}

TOmniTransaction::~TOmniTransaction() = default;

TOmniConnection* TOmniTransaction::OmniConnection() const {
  return dynamic_cast<TOmniConnection*>(GetConnection());
}

void TOmniTransaction::SetSpecificOptions(const TStrings& value) { SpecificOptions().Assign(&value); }

void TOmniTransaction::ApplySpecificOptions() {
  TOmniConnection* connection = OmniConnection();
  // Returning early loses nothing: the values stay in the list and SetITransaction applies them
  // later.
  if (connection == nullptr || ServerTransaction() == nullptr) return;
  connection->GetProvider()->SetObjectProps(ServerTransaction(), SpecificOptions());
}

void TOmniTransaction::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TOmniTransaction*>(dest);
  // Another kind of target is left unchanged, without an error.
  if (target == nullptr) return;
  target->SetDefaultConnection(DefaultConnection());
  target->SetIsolationLevel(IsolationLevel());
  target->SetSpecificOptions(specific_options_->Values());
}

TClass TOmniTransaction::GetITransactionClass() const {
  if (TransactionType() != ttNative) return TDATransaction::GetITransactionClass();
  TOmniConnection* connection = OmniConnection();
  if (connection == nullptr) DatabaseError(SConnectionNotDefined);
  return connection->ServerTransactionClass();
}

void TOmniTransaction::SetITransaction(TDalTransaction* transaction) {
  // The base call comes first because ApplySpecificOptions works on ServerTransaction().
  TDATransaction::SetITransaction(transaction);
  if (transaction != nullptr && OmniConnection() != nullptr) ApplySpecificOptions();
}

void TOmniTransaction::CheckActiveOnMultiple() const {
  // Looks at DefaultConnection, not at OmniConnection; with none, or one that runs a single
  // transaction, no check is made here and the base call decides.
  auto* connection = dynamic_cast<TOmniConnection*>(DefaultConnection());
  if (connection != nullptr && connection->IsMultipleTransactionsSupported()) CheckActive();
}

void TOmniTransaction::Commit() {
  CheckActiveOnMultiple();
  TDATransaction::Commit();
}

void TOmniTransaction::Rollback() {
  CheckActiveOnMultiple();
  TDATransaction::Rollback();
}

void TOmniTransaction::Savepoint(const String& name) {
  CheckActiveOnMultiple();
  TDATransaction::Savepoint(name);
}

void TOmniTransaction::ReleaseSavepoint(const String& name) {
  CheckActiveOnMultiple();
  TDATransaction::ReleaseSavepoint(name);
}

void TOmniTransaction::RollbackToSavepoint(const String& name) {
  CheckActiveOnMultiple();
  TDATransaction::RollbackToSavepoint(name);
}

const TSQLMonitorMeta* TOmniTransaction::GetSQLMonitorClass() const {
  return SQLMonitorClassOf(TOmniSQLMonitor::StaticClass());
}

}  // namespace halvoy
