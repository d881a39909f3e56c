// The connection component: what a program makes, fills with options and mapping rules, and opens.
// It never talks to a server itself; its server connection does.
#pragma once

#include "Common/dataset/FieldTypeMap.h"
#include "Common/server/DalAccess.h"
#include "platform/db/Connection.h"

namespace halvoy {

class TDAConnectionOptions;
class TDAMapRules;
class TPoolingOptions;

// Kinds of statements that the updaters generate; a set of them is a bit mask by ordinal.
enum TStatementType : Byte {
  stQuery = 0,
  stInsert = 1,
  stUpdate = 2,
  stDelete = 3,
  stLock = 4,
  stRefresh = 5,
  stCustom = 6,
  stRefreshQuick = 7,
  stRefreshCheckDeleted = 8,
  stBatchUpdate = 9,
  stRecCount = 10,
};

// stUpdate, stInsert or stDelete; any other kind is an assertion failure giving stCustom.
TStatementType UpdateKindToStatementType(TUpdateKind updateKind);

// The routine that shows a busy cursor: takes a cursor code, answers the previous one.
using TCursorHook = Integer (*)(Integer code);
// Installs the cursor routine (nil: none, the start-up state).
void SetCursorHook(TCursorHook hook);
// The installed routine's answer for code; code itself without one.
Integer CallCursorHook(Integer code);

class TCustomDAConnection : public TCustomConnection {
  HALVOY_CLASS(TCustomDAConnection, TCustomConnection)
 public:
  explicit TCustomDAConnection(TComponent* owner);
  ~TCustomDAConnection() override;
  // Makes the options and the mapping rules through the factories below.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  void Connect() { SetConnected(true); }
  void Disconnect() { SetConnected(false); }

  // Nil while there is none.
  TDalConnection* ServerConnection() const noexcept { return server_connection_.get(); }
  // Takes ownership; the previous server connection is freed.
  void SetServerConnection(TOwned<TDalConnection> value);

  TDAConnectionOptions* Options() const noexcept { return options_.get(); }
  TPoolingOptions* PoolingOptions() const noexcept { return pooling_options_.get(); }
  TDAMapRules* DataTypeMap() const noexcept { return data_type_map_.get(); }

  virtual TFieldTypeMapClass GetFieldTypeMapClass() const;
  // Nothing when not connected; a connection being designed or updated is closed; any other
  // raises "Cannot perform this operation on an opened connection".
  void CheckInactive();

 protected:
  virtual TOwned<TDAConnectionOptions> CreateOptions();
  virtual TOwned<TPoolingOptions> CreatePoolingOptions();
  virtual TOwned<TDAMapRules> CreateDataTypeMap();

  // A plain server connection is made when none was given.
  void DoConnect() override;
  void DoDisconnect() override;
  // The state the last connect or disconnect left, while a server connection exists.
  bool GetConnected() const override;

 private:
  TOwned<TDalConnection> server_connection_;
  TOwned<TDAConnectionOptions> options_;
  TOwned<TPoolingOptions> pooling_options_;
  TOwned<TDAMapRules> data_type_map_;
  bool connected_ = false;
};

}  // namespace halvoy
