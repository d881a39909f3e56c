// The universal metadata dataset: a metadata dataset on a universal connection that stays with the
// transaction it started with while it is open.
#pragma once

#include "Common/components/DAMetaData.h"
#include "Common/universal/FixedTransaction.h"

namespace halvoy {

class TOmniConnection;
class TOmniTransaction;

class TOmniMetaData : public TDAMetaData {
  HALVOY_CLASS(TOmniMetaData, TDAMetaData)
 public:
  using TDAMetaData::TDAMetaData;
  void BeforeDestruction() override;

  TOmniConnection* Connection() const;
  void SetConnection(TOmniConnection* value);
  TOmniTransaction* Transaction() const;
  // Another transaction on a connection with several closes the dataset first.
  void SetTransaction(TDATransaction* value) override;
  // The transaction the dataset stays with while it is open; none otherwise.
  TDATransaction* FixedTransaction() const noexcept { return fixed_transaction_.Get(); }

  void BeginConnection() override;
  void EndConnection() override;
  TDATransaction* UsedTransaction() const override;
  void ForgetTransaction(TDATransaction* transaction) override;

 protected:
  void CloseCursor() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // Whether the store holds an answer: prepared or open.
  bool HoldsAnswer() const;

  TFixedTransaction fixed_transaction_;
};

}  // namespace halvoy
