#include "Common/components/DBAccess.h"

#include "Common/CommonConsts.h"
#include "Common/components/DAMapRules.h"
#include "Common/components/DAOptions.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomDAConnection, TCustomConnection)

TStatementType UpdateKindToStatementType(TUpdateKind updateKind) {
  switch (updateKind) {
    case ukModify: return stUpdate;
    case ukInsert: return stInsert;
    case ukDelete: return stDelete;
  }
  AssertFailed("Unknown update kind");
}

namespace {

TCursorHook& CursorHookSlot() {
  static TCursorHook hook = nullptr;
  return hook;
}

}  // namespace

void SetCursorHook(TCursorHook hook) { CursorHookSlot() = hook; }

Integer CallCursorHook(Integer code) {
  TCursorHook hook = CursorHookSlot();
  return hook != nullptr ? hook(code) : code;
}

TCustomDAConnection::TCustomDAConnection(TComponent* owner) : TCustomConnection(owner) {}

TCustomDAConnection::~TCustomDAConnection() = default;

void TCustomDAConnection::AfterConstruction() {
  options_ = CreateOptions();
  pooling_options_ = CreatePoolingOptions();
  data_type_map_ = CreateDataTypeMap();
  TCustomConnection::AfterConstruction();
}

void TCustomDAConnection::BeforeDestruction() {
  // The teardown runs even when the disconnect raises; the error goes on afterwards.
  try {
    Disconnect();
  } catch (...) {
    TCustomConnection::BeforeDestruction();
    throw;
  }
  TCustomConnection::BeforeDestruction();
}

void TCustomDAConnection::SetServerConnection(TOwned<TDalConnection> value) {
  server_connection_ = std::move(value);
}

TFieldTypeMapClass TCustomDAConnection::GetFieldTypeMapClass() const {
  return FieldTypeMapClassOf<TDAFieldTypeMap>();
}

void TCustomDAConnection::CheckInactive() {
  if (!Connected()) return;
  const TComponentState state = ComponentState();
  if (state.Contains(csDesigning) || state.Contains(csUpdating)) {
    Close();
  } else {
    DatabaseError(SConnectionOpen, this);
  }
}

TOwned<TDAConnectionOptions> TCustomDAConnection::CreateOptions() {
  return MakeOwned<TDAConnectionOptions>(this);
}

TOwned<TPoolingOptions> TCustomDAConnection::CreatePoolingOptions() {
  return MakeOwned<TPoolingOptions>(this);
}

TOwned<TDAMapRules> TCustomDAConnection::CreateDataTypeMap() {
  return MakeOwned<TDAConnectionMapRules>(this);
}

void TCustomDAConnection::DoConnect() {
  if (!server_connection_) server_connection_ = MakeOwned<TDalConnection>();
  connected_ = true;
}

void TCustomDAConnection::DoDisconnect() { connected_ = false; }

bool TCustomDAConnection::GetConnected() const { return connected_ && server_connection_ != nullptr; }

}  // namespace halvoy
