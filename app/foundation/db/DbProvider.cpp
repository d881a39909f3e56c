/*
 * Connects the program's one database connection, either to PostgreSQL directly or to SQL Anywhere
 * through ODBC. Connect loads the scrambled credentials, the load methods combine them with the
 * server settings in the shared ConnectionSlots, and the try methods apply one slot after another
 * until a connect raises no error. CreateConnection must come first, since the provider only
 * borrows the connection its caller owns. A successful SQL Anywhere connect also records its slot
 * and kind, which are later written back to the settings.
 */
#include "app/foundation/db/DbProvider.h"

#include "Common/universal/OmniConnection.h"
#include "app/foundation/db/ServerSettings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// Both stay -1 until a SQL Anywhere connect succeeds; WriteBackLastConnected skips negative
// values.
Integer last_connected_slot = -1;
Integer last_connected_kind = -1;

constexpr const char* SPostgreSqlProvider = "PostgreSQL";
constexpr const char* SOdbcProvider = "ODBC";
constexpr const char* SDatabase = "hlv2000";
constexpr const char* SConnectionStringOption = "ODBC.DSNType=ntConnectionString";
// The port a SQL Anywhere server listens on.
constexpr const char* SSqlAnywherePort = ":2638";

// The caller gets ownership and the provider keeps the plain pointer in borrowed. Nothing resets
// that pointer when the owner frees the connection, so the provider must not use it afterwards.
TOwned<TOmniConnection> NewConnection(TOmniConnection*& borrowed) {
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  // The program never asks the user for the server's login: the slots hold it.
  connection->SetLoginPrompt(false);
  borrowed = connection.get();
  return connection;
}

// Connects with what ApplySlot set; the connection's error rises.
void Open(TOmniConnection* connection) { connection->SetConnected(true); }

}  // namespace

// --- TDbProvider --------------------------------------------------------------------------------

void TDbProvider::LoadSlotsForKind(Integer, Integer) {}

// The base answers false for the roads a provider does not serve: TPostgreSqlProvider keeps this
// TryKind, TSybaseProvider keeps the TrySlot below, and such a call makes no connection attempt.
bool TDbProvider::TryKind(Integer) { return false; }

bool TDbProvider::TrySlotOfKind(Integer, Integer, Integer) { return false; }

bool TDbProvider::TrySlot(Integer) { return false; }

// The credentials are held scrambled in DbCredentialSlots and become clear here, on their way into
// the connection slot; LoadCredentials must have filled them before.
void TDbProvider::FillCredentials(Integer index, TDBConnection_Info& slot) {
  const TDbCredentialSlot& credentials = DbCredentialSlots()[index];
  slot.User = Descramble(credentials.User.Str(), kDescramblerKey);
  slot.Password = Descramble(credentials.Password.Str(), kDescramblerKey);
}

void TDbProvider::LoadSlots() {
  pg_host_ip_address_ = ReadServerSetting(TServerSetting::PGHostIpAddress);
  pg_host_name_ = ReadServerSetting(TServerSetting::PGHostName);
  pg_port_ = ReadServerSetting(TServerSetting::PGPort);
  // The slots get the same server addresses and differ in their credentials. The engine name,
  // links and host name are read from the settings by TSybaseProvider alone, so on the PostgreSQL
  // road they are empty.
  for (Integer i = 0; i < kSlotCount; ++i) {
    TDBConnection_Info& slot = ConnectionSlots()[i];
    FillCredentials(i, slot);
    slot.Reserved = reserved_;
    slot.EngineName = engine_name_;
    slot.CommLinks = comm_links_;
    slot.HostName = host_name_;
    slot.PGHostIpAddress = pg_host_ip_address_;
    slot.PGHostName = pg_host_name_;
    slot.PGPort = pg_port_;
  }
}

bool TDbProvider::TryAllSlots() {
  // The settings are read again for each round, so a changed settings file counts at the next
  // Connect.
  LoadSlots();
  for (Integer i = 0; i < kSlotCount; ++i) {
    if (TrySlot(i)) return true;
  }
  return false;
}

bool TDbProvider::LoadCredentials() {
  // A module that refuses its file hands out nothing: no slot keeps what an earlier load gave.
  DbCredentialSlots() = {};
  // The loader takes the highest index, not the count: for two slots it gets 1.
  return LoadDbCredentials(DbCredentialSlots().data(), kSlotCount - 1, true);
}

// --- TPostgreSqlProvider ------------------------------------------------------------------------

TOwned<TOmniConnection> TPostgreSqlProvider::CreateConnection() { return NewConnection(connection_); }

bool TPostgreSqlProvider::GetConnected() const { return connection_ != nullptr && connection_->Connected(); }

// Together with TryAllSlots this gives up to four attempts: slot 0 by address, slot 0 by host
// name, then slot 1 by address and by host name.
bool TPostgreSqlProvider::TrySlot(Integer slot) {
  const TDBConnection_Info& info = ConnectionSlots()[slot];
  // The address first; the host name of the same slot when that fails.
  for (const bool useHostName : {false, true}) {
    try {
      // ApplySlot stands inside the try as well, so an error while setting up counts as a failed
      // attempt and the next address still gets its turn.
      ApplySlot(info, useHostName);
      Open(connection_);
      return true;
    } catch (const std::exception&) {
      // The next attempt; the last one's error is not shown.
    }
  }
  return false;
}

void TPostgreSqlProvider::ApplySlot(const TDBConnection_Info& slot, bool useHostName) {
  // The connection is closed before its properties change, so nothing of the previous attempt
  // stays open.
  connection_->SetConnected(false);
  connection_->SetProviderName(SPostgreSqlProvider);
  connection_->SetServer(useHostName ? slot.PGHostName : slot.PGHostIpAddress);
  connection_->SetPort(StrToInt(slot.PGPort));
  connection_->SetDatabase(SDatabase);
  connection_->SetUsername(slot.User);
  connection_->SetPassword(slot.Password);
  // Clearing first drops options left from an earlier setup; the application name then tells the
  // server which program is connected.
  connection_->SpecificOptions().Clear();
  connection_->SpecificOptions().SetValue("ApplicationName", RunningModuleName());
}

bool TPostgreSqlProvider::Connect() {
  if (connection_ == nullptr) return false;  // nothing to connect yet
  if (GetConnected()) return true;
  // An existing connection returned above, so its credentials are not reloaded; without a
  // credentials module no attempt is made.
  if (!LoadCredentials()) return false;
  return TryAllSlots();
}

// --- TSybaseProvider ----------------------------------------------------------------------------

TOwned<TOmniConnection> TSybaseProvider::CreateConnection() { return NewConnection(connection_); }

bool TSybaseProvider::GetConnected() const { return connection_ != nullptr && connection_->Connected(); }

void TSybaseProvider::LoadSlotsForKind(Integer driverIndex, Integer kind) {
  if (kind == kClientKind) {
    engine_name_ = ReadServerSetting(TServerSetting::EngineName);
    comm_links_ = ReadServerSetting(TServerSetting::CommLinks);
    host_name_ = ReadServerSetting(TServerSetting::HostName);
  } else {
    // A local connection names no server: with these empty, ConnectionString stops after the
    // driver part. Clearing matters because an earlier client round may have filled them.
    engine_name_.clear();
    comm_links_.clear();
    host_name_.clear();
  }
  for (Integer i = 0; i < kSlotCount; ++i) {
    TDBConnection_Info& slot = ConnectionSlots()[i];
    slot.DriverName = SqlAnywhereDriverNames[driverIndex];
    FillCredentials(i, slot);
    slot.EngineName = engine_name_;
    slot.CommLinks = comm_links_;
    slot.HostName = host_name_;
  }
}

// Relies on the flags set by DetectSqlAnywhereVersions; with neither driver installed it returns
// false without touching the slots.
bool TSybaseProvider::TryKind(Integer kind) {
  // The newer driver when both are installed; a version is never retried with the other.
  Integer driverIndex;
  if (SqlAnywhereInstalled()[1]) {
    driverIndex = 1;
  } else if (SqlAnywhereInstalled()[0]) {
    driverIndex = 0;
  } else {
    return false;
  }
  LoadSlotsForKind(driverIndex, kind);
  for (Integer i = 0; i < kSlotCount; ++i) {
    if (TrySlotOfKind(driverIndex, kind, i)) return true;
  }
  return false;
}

// A local kind makes one attempt for the slot and a client kind up to two. The driver index is not
// needed here, as LoadSlotsForKind already put the driver's name into the slot.
bool TSybaseProvider::TrySlotOfKind(Integer, Integer kind, Integer slot) {
  const TDBConnection_Info& info = ConnectionSlots()[slot];
  // The communication links first; a client tries the host name of the same slot next.
  for (const bool useHost : {false, true}) {
    if (useHost && kind != kClientKind) break;
    try {
      ApplySlot(info, useHost);
      Open(connection_);
      // Reached only when Open raised nothing, so a failed attempt leaves the record of the last
      // success alone.
      SetLastConnected(slot, kind);
      return true;
    } catch (const std::exception&) {
      // The next attempt; the last one's error is not shown.
    }
  }
  return false;
}

// For a local slot with driver 17 the result is "DRIVER=SQL Anywhere 17;Delphi=Yes;". For a client
// with engine HLV2000 and links tcpip, "EngineName=HLV2000;ServerName=HLV2000;CommLinks=tcpip;"
// and the fixed options follow; with useHost, the host name and port 2638 replace the links.
String TSybaseProvider::ConnectionString(const TDBConnection_Info& slot, bool useHost) const {
  String text = "DRIVER=" + slot.DriverName + ";Delphi=Yes;";
  if (!slot.EngineName.empty() && (!slot.CommLinks.empty() || !slot.HostName.empty())) {
    text += "EngineName=" + slot.EngineName + ";ServerName=" + slot.EngineName + ";";
    text += useHost ? "Host=" + host_name_ + SSqlAnywherePort + ";" : "CommLinks=" + slot.CommLinks + ";";
    text += "AutoStop=Yes;Integrated=No;Debug=No;DisableMultiRowFetch=No;PrefetchBuffer=2M;PrefetchRows=200;";
  }
  return text;
}

void TSybaseProvider::ApplySlot(const TDBConnection_Info& slot, bool useHost) {
  connection_->SetConnected(false);
  connection_->SetProviderName(SOdbcProvider);
  connection_->SpecificOptions().Clear();
  // This option makes the ODBC provider read the Server property as a whole connection string
  // instead of a data source name, which is why ConnectionString goes into SetServer below.
  connection_->SpecificOptions().Add(SConnectionStringOption);
  connection_->SetUsername(slot.User);
  connection_->SetPassword(slot.Password);
  connection_->SetServer(ConnectionString(slot, useHost));
}

bool TSybaseProvider::Connect() {
  if (connection_ == nullptr) return false;  // nothing to connect yet
  if (GetConnected()) return true;
  if (!LoadCredentials()) return false;
  // A server running on this computer is tried first, as a local connection.
  if (!FindSqlAnywhereServerName().empty() && TryKind(kLocalKind)) return true;
  // Also reached when a local server was found but refused both slots, so one Connect can make up
  // to six attempts: two local and four as a client.
  return TryKind(kClientKind);
}

// --- Creation and the last connect --------------------------------------------------------------

std::unique_ptr<TDbProvider> CreateDbProvider(Integer kind) {
  // Any kind other than PostgreSQL gets the SQL Anywhere provider.
  if (kind == kPostgreSql) return std::make_unique<TPostgreSqlProvider>();
  return std::make_unique<TSybaseProvider>();
}

Integer LastConnectedSlot() { return last_connected_slot; }

Integer LastConnectedKind() { return last_connected_kind; }

void SetLastConnected(Integer slot, Integer kind) {
  last_connected_slot = slot;
  last_connected_kind = kind;
}

}  // namespace halvoy
