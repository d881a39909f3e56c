#include "Common/universal/OmniMetaData.h"

#include "Common/components/DATransaction.h"
#include "Common/store/MemData.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniTransaction.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniMetaData, TDAMetaData)

void TOmniMetaData::BeforeDestruction() {
  TDAMetaData::BeforeDestruction();
  fixed_transaction_ = nullptr;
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
  if (fixed_transaction_ != nullptr && fixed_transaction_ != value) {
    TCustomDAConnection* conn = TDAMetaData::Connection();
    if (conn != nullptr && conn->IsMultipleTransactionsSupported()) {
      Close();
      if (!HoldsAnswer()) fixed_transaction_ = nullptr;
    }
  }
  TDAMetaData::SetTransaction(value);
}

TDATransaction* TOmniMetaData::UsedTransaction() const {
  return fixed_transaction_ != nullptr ? fixed_transaction_ : TDAMetaData::UsedTransaction();
}

void TOmniMetaData::BeginConnection() {
  TDAMetaData::BeginConnection();
  if (fixed_transaction_ == nullptr) fixed_transaction_ = UsedTransaction();
}

void TOmniMetaData::EndConnection() {
  TDAMetaData::EndConnection();
  if (!HoldsAnswer()) fixed_transaction_ = nullptr;
}

void TOmniMetaData::CloseCursor() {
  TDAMetaData::CloseCursor();
  if (!HoldsAnswer()) fixed_transaction_ = nullptr;
}

void TOmniMetaData::ForgetTransaction(TDATransaction* transaction) {
  TDAMetaData::ForgetTransaction(transaction);
  if (fixed_transaction_ == transaction) fixed_transaction_ = nullptr;
}

void TOmniMetaData::Notification(TComponent* component, TOperation operation) {
  TDAMetaData::Notification(component, operation);
  if (operation == opRemove && component == fixed_transaction_) fixed_transaction_ = nullptr;
}

}  // namespace halvoy
