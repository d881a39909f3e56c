/*
 * Chooses between two database providers, lets each make its connection, and keeps the slot and
 * kind of the last connection for the whole program. CreateDbProvider picks the provider, whose
 * CreateConnection hands ownership to the caller and keeps a plain pointer for GetConnected. The
 * slot and kind are file-level data without locking, and both stay -1 until SetLastConnected is
 * called.
 */
#include "app/foundation/DbProvider.h"

#include "Common/universal/OmniConnection.h"
#include "app/foundation/ServerSettings.h"

namespace halvoy {

namespace {
Integer last_connected_slot = -1;
Integer last_connected_kind = -1;
}  // namespace

void TDbProvider::LoadSlotsForKind(Integer, Integer) {}
bool TDbProvider::TryKind(Integer) { return false; }
bool TDbProvider::TrySlotOfKind(Integer, Integer, Integer) { return false; }
void TDbProvider::LoadSlots() {}
bool TDbProvider::TryAllSlots() { return false; }
bool TDbProvider::TrySlot(Integer) { return false; }
void TDbProvider::FillCredentials(Integer, TDBConnection_Info&) {}

// The caller owns the result and must keep it alive while this provider may still be asked for its
// state, because connection_ does not extend its life. A second call makes connection_ follow the
// newer connection.
TOwned<TOmniConnection> TPostgreSqlProvider::CreateConnection() {
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection_ = connection.get();
  return connection;
}
bool TPostgreSqlProvider::GetConnected() const { return connection_ != nullptr && connection_->Connected(); }
bool TPostgreSqlProvider::TrySlot(Integer) { return false; }
void TPostgreSqlProvider::ApplySlot(const TDBConnection_Info&, bool) {}
bool TPostgreSqlProvider::Connect() { return GetConnected(); }

TOwned<TOmniConnection> TSybaseProvider::CreateConnection() {
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection_ = connection.get();
  return connection;
}
bool TSybaseProvider::GetConnected() const { return connection_ != nullptr && connection_->Connected(); }
void TSybaseProvider::LoadSlotsForKind(Integer, Integer) {}
bool TSybaseProvider::TryKind(Integer) { return false; }
bool TSybaseProvider::TrySlotOfKind(Integer, Integer, Integer) { return false; }
void TSybaseProvider::ApplySlot(const TDBConnection_Info&, bool) {}
bool TSybaseProvider::Connect() { return GetConnected(); }
String TSybaseProvider::ConnectionString(const TDBConnection_Info&, bool) const { return String(); }

// Only 1 selects PostgreSQL; every other value, 0 and negative ones included, gives the Sybase
// provider, so the result is never null.
std::unique_ptr<TDbProvider> CreateDbProvider(Integer kind) {
  if (kind == 1) return std::make_unique<TPostgreSqlProvider>();
  return std::make_unique<TSybaseProvider>();
}

Integer LastConnectedSlot() { return last_connected_slot; }
Integer LastConnectedKind() { return last_connected_kind; }
void SetLastConnected(Integer slot, Integer kind) {
  last_connected_slot = slot;
  last_connected_kind = kind;
}

}  // namespace halvoy
