// The metadata dataset: a read-only dataset whose rows describe database objects ("tables",
// "columns", "indexcolumns", ...), as the connection's server metadata object answers for a kind and
// a set of restrictions.
#pragma once

#include "Common/components/DBAccess.h"
#include "Common/dataset/MemDataSet.h"

namespace halvoy {

class TDalMetaData;
class TDATransaction;
class TStringList;

class TDAMetaData : public TMemDataSet, public IDAConnectionClient, public IDAMetaData {
  HALVOY_CLASS(TDAMetaData, TMemDataSet)
 public:
  explicit TDAMetaData(TComponent* owner);
  ~TDAMetaData() override;
  // Closes, lets go of the server's answer (the server metadata object owns it) and leaves the
  // connection.
  void BeforeDestruction() override;
  void Loaded() override;

  TCustomDAConnection* Connection() const noexcept { return connection_; }
  // A different connection closes the dataset (not while reading) and moves the registration.
  void SetConnection(TCustomDAConnection* value);
  TDATransaction* Transaction() const { return GetTransaction(); }
  virtual TDATransaction* GetTransaction() const { return transaction_; }
  virtual void SetTransaction(TDATransaction* value);
  const String& MetaDataKind() const noexcept { return meta_data_kind_; }
  // A different kind closes the dataset (not while reading).
  void SetMetaDataKind(const String& value) override;
  // Lines "NAME=value"; any change closes the dataset (not while reading).
  TStrings* Restrictions() override;
  void SetRestrictions(const TStrings* value);
  TDalMetaData* ServerMetaData() const noexcept { return server_meta_data_.get(); }

  // "Connection is not defined" without a connection; a counted use of it and, on a connection with
  // several transactions, of the used transaction.
  virtual void BeginConnection();
  virtual void EndConnection();

  // ---- IDAConnectionClient
  TKind ClientKind() const override { return ckMetaData; }
  void DetachConnection() override { SetConnection(nullptr); }
  void RebindServerConnection(TDalConnection*) override {}
  bool BlocksReconnect() const override { return false; }
  bool WithoutResultSet() const override { return false; }
  TDATransaction* UsedTransaction() const override;
  void ForgetTransaction(TDATransaction* transaction) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void OpenCursor(bool infoQuery) override;
  void InternalOpen() override;
  void CloseCursor() override;
  bool GetCanModify() const override { return false; }

 private:
  // A server metadata object of the connection's class.
  void CheckIMetaData();
  void ConnectChange(TObject* sender, bool connecting);
  void RestrictionsChanged(TObject* sender);
  // Closes unless the component is being read.
  void CloseForChange();

  TCustomDAConnection* connection_ = nullptr;
  TDATransaction* transaction_ = nullptr;
  String meta_data_kind_;
  TOwned<TStringList> restrictions_;
  TOwned<TDalMetaData> server_meta_data_;
  bool created_in_design_ = false;
};

}  // namespace halvoy
