// The universal transaction component: its server transaction class comes from its
// connection's provider, and it carries the provider's transaction options.
#pragma once

#include "Common/components/DATransaction.h"
#include "Common/universal/OmniOptions.h"

namespace halvoy {

class TOmniConnection;
class TOmniTransaction;

// A transaction's SpecificOptions: changed only while the transaction is inactive, and applied
// at once to a server transaction that exists.
class TOmniTransactionSpecificOptions : public TSpecificOptionsHolder {
  HALVOY_CLASS(TOmniTransactionSpecificOptions, TSpecificOptionsHolder)
 public:
  explicit TOmniTransactionSpecificOptions(TOmniTransaction* owner);

 protected:
  void ValuesChanging() override;
  void ValuesChanged() override;

 private:
  TOmniTransaction* owner_;
};

class TOmniTransaction : public TDATransaction {
  HALVOY_CLASS(TOmniTransaction, TDATransaction)
 public:
  explicit TOmniTransaction(TComponent* owner);
  ~TOmniTransaction() override;

  // The universal connection it works on, none for another kind.
  TOmniConnection* OmniConnection() const;
  TSpecificOptionsList& SpecificOptions() noexcept { return specific_options_->Values(); }
  void SetSpecificOptions(const TStrings& value);
  // Applies the options to the server transaction, when there is one.
  void ApplySpecificOptions();

  // On a connection that runs several transactions, each first checks the transaction is active.
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;
  // The universal layer's monitor, also without a connection.
  const TSQLMonitorMeta* GetSQLMonitorClass() const override;

 protected:
  // Only onto another universal transaction: the connection, isolation level and options.
  void AssignTo(TPersistent* dest) const override;
  // Native: the server transaction class of the connection ("Connection is not defined"
  // without one); distributed: the base's.
  TClass GetITransactionClass() const override;
  void SetITransaction(TDalTransaction* transaction) override;

 private:
  void CheckActiveOnMultiple() const;

  TOwned<TOmniTransactionSpecificOptions> specific_options_;
};

}  // namespace halvoy
