/*
 * Keeps a metadata dataset on one transaction while its store is prepared or open. BeginConnection
 * fixes the used transaction, UsedTransaction answers the fixed one ahead of the base's choice,
 * and EndConnection and CloseCursor let it go once HoldsAnswer is false. ForgetTransaction and
 * Notification clear it when the transaction itself goes away.
 */
#include "Common/universal/OmniMetaData.h"

#include "Common/components/DATransaction.h"
#include "Common/store/MemData.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniTransaction.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniMetaData, TDAMetaData)

void TOmniMetaData::BeforeDestruction() {
  TDAMetaData::BeforeDestruction();
  fixed_transaction_.Release();
}

TOmniConnection* TOmniMetaData::Connection() const {
  return dynamic_cast<TOmniConnection*>(TDAMetaData::Connection());
}

void TOmniMetaData::SetConnection(TOmniConnection* value) { TDAMetaData::SetConnection(value); }

TOmniTransaction* TOmniMetaData::Transaction() const {
  return dynamic_cast<TOmniTransaction*>(TDAMetaData::Transaction());
}

bool TOmniMetaData::HoldsAnswer() const {
  return Data() != nullptr && (Data()->Prepared() || Data()->Active());
}

void TOmniMetaData::SetTransaction(TDATransaction* value) {
  // The close comes before the base takes the new value, so the old answer ends under the
  // transaction it was read in.
  if (fixed_transaction_.MustCloseFor(value, TDAMetaData::Connection())) {
    Close();
    fixed_transaction_.ReleaseUnless(HoldsAnswer());
  }
  TDAMetaData::SetTransaction(value);
}

TDATransaction* TOmniMetaData::UsedTransaction() const {
  return fixed_transaction_.Or([this] { return TDAMetaData::UsedTransaction(); });
}

void TOmniMetaData::BeginConnection() {
  TDAMetaData::BeginConnection();
  // Asked after the base has begun the connection, so the transaction fixed is the one in use from
  // then on.
  fixed_transaction_.Fix(UsedTransaction());
}

void TOmniMetaData::EndConnection() {
  TDAMetaData::EndConnection();
  fixed_transaction_.ReleaseUnless(HoldsAnswer());
}

void TOmniMetaData::CloseCursor() {
  TDAMetaData::CloseCursor();
  fixed_transaction_.ReleaseUnless(HoldsAnswer());
}

void TOmniMetaData::ForgetTransaction(TDATransaction* transaction) {
  TDAMetaData::ForgetTransaction(transaction);
  fixed_transaction_.Forget(transaction);
}

void TOmniMetaData::Notification(TComponent* component, TOperation operation) {
  TDAMetaData::Notification(component, operation);
  if (operation == opRemove) fixed_transaction_.Forget(component);
}

}  // namespace halvoy
