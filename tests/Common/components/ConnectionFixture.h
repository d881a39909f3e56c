// A connection component over the fake provider, clients that stand in for the query dataset and
// the SQL component, and a data-access error that can say the connection is lost.
#pragma once

#include <string>
#include <vector>

#include "Common/components/DAError.h"
#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"
#include "Common/dataset/MemDataSet.h"
#include "tests/support/FakeProvider.h"

namespace halvoy::test {

class TFakeDAConnection : public TCustomDAConnection {
  HALVOY_CLASS(TFakeDAConnection, TCustomDAConnection)
 public:
  using TCustomDAConnection::TCustomDAConnection;
  TFakeConnection* Fake() const { return static_cast<TFakeConnection*>(ServerConnection()); }

  // The server connection class made on connect.
  TClass ServerClass = TFakeConnection::StaticClass();
  // When set, pooled connections come from it.
  TConnectionPoolingManager PoolManager = nullptr;
  bool MultipleTransactions = false;
  // No connect dialog, as the program's own connection has none.
  TConnectDialogClass DialogClass = nullptr;

  bool IsMultipleTransactionsSupported() const override { return MultipleTransactions; }
  using TCustomDAConnection::CreateServerConnection;
  using TCustomDAConnection::GetLoginParams;

 protected:
  // Without a class, the base's answer: no provider.
  TClass GetServerConnectionClass() const override {
    return ServerClass != nullptr ? ServerClass : TCustomDAConnection::GetServerConnectionClass();
  }
  TClass GetServerCommandClass() const override { return TFakeCommand::StaticClass(); }
  TClass GetServerRecordSetClass() const override { return TFakeRecordSet::StaticClass(); }
  TClass GetServerTransactionClass() const override { return TFakeTransaction::StaticClass(); }
  TClass GetServerMetaDataClass() const override { return TFakeMetaData::StaticClass(); }
  TConnectionPoolingManager GetConnectionPoolingManagerClass() const override { return PoolManager; }
  TConnectDialogClass GetConnectDialogClass() const override { return DialogClass; }
};

// A transaction component whose own server transactions are the fake provider's.
class TFakeDATransaction : public TDATransaction {
  HALVOY_CLASS(TFakeDATransaction, TDATransaction)
 public:
  using TDATransaction::TDATransaction;
  TFakeTransaction* Fake() const { return static_cast<TFakeTransaction*>(ServerTransaction()); }

 protected:
  TClass GetITransactionClass() const override {
    return TransactionType() == ttMTS ? TDATransaction::GetITransactionClass()
                                      : TFakeTransaction::StaticClass();
  }
};

// The fake provider's error: fatal when the connection is lost.
class EFakeDAError : public EDAError {
  HALVOY_CLASS(EFakeDAError, EDAError)
 public:
  EFakeDAError(String message, bool fatal) : EDAError(-1, std::move(message)), fatal_(fatal) {}
  bool IsFatalError() const override { return fatal_; }

 private:
  bool fatal_;
};

// Writes down what the connection tells its clients, as short texts in one shared log.
struct TClientLog {
  std::vector<std::string> entries;
};

// Stands in for the SQL component: registers itself as a client of the connection.
class TFakeSQLClient : public TComponent, public IDAConnectionClient {
  HALVOY_CLASS(TFakeSQLClient, TComponent)
 public:
  TFakeSQLClient(TCustomDAConnection* connection, TClientLog* log, std::string name);
  void BeforeDestruction() override;

  TKind ClientKind() const override { return ckSQL; }
  void DetachConnection() override;
  void RebindServerConnection(TDalConnection* connection) override;
  bool BlocksReconnect() const override { return Prepared; }
  bool WithoutResultSet() const override { return true; }
  TDATransaction* UsedTransaction() const override { return Transaction; }
  bool ClientAutoCommit() const override { return AutoCommit; }
  void SetClientAutoCommit(bool value) override { AutoCommit = value; }

  TCustomDAConnection* Connection = nullptr;
  TDATransaction* Transaction = nullptr;
  bool Prepared = false;
  bool AutoCommit = true;
  // Each close broadcast raises this error (fatal or not) while it is not empty.
  std::string FailClose;
  bool FailCloseFatal = true;

 private:
  void ConnectChange(TObject* sender, bool connecting);
  TClientLog* log_;
  std::string name_;
};

// Stands in for the query dataset: a dataset in the connection's dataset list.
class TFakeQuery : public TMemDataSet, public IDAConnectionClient {
  HALVOY_CLASS(TFakeQuery, TMemDataSet)
 public:
  TFakeQuery(TCustomDAConnection* connection, TClientLog* log, std::string name, TKind kind = ckQuery);
  void BeforeDestruction() override;

  TKind ClientKind() const override { return kind_; }
  void DetachConnection() override;
  void RebindServerConnection(TDalConnection* connection) override;
  bool BlocksReconnect() const override { return Prepared; }
  bool HasRowsToFetch() const override { return RowsToFetch; }
  bool WithoutResultSet() const override { return NoResultSet; }
  TDATransaction* UsedTransaction() const override { return Transaction; }
  bool ClientAutoCommit() const override { return AutoCommit; }
  void SetClientAutoCommit(bool value) override { AutoCommit = value; }

  TCustomDAConnection* Connection = nullptr;
  TDATransaction* Transaction = nullptr;
  bool Prepared = false;
  bool AutoCommit = true;
  bool RowsToFetch = false;
  bool NoResultSet = false;

 private:
  TClientLog* log_;
  std::string name_;
  TKind kind_;
};

}  // namespace halvoy::test
