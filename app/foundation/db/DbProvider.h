// The database providers: the objects that own the program's one connection and know how to reach
// the clinic's server with it. Each tries the suite's two credential slots in turn, each slot by
// one or two server addresses, until one connects.
#pragma once

#include <memory>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TOmniConnection;
struct TDBConnection_Info;

// The SQL Anywhere drivers by driver index: 0 version 12, 1 version 17.
inline constexpr const char* SqlAnywhereDriverNames[] = {"SQL Anywhere 12", "SQL Anywhere 17"};

// Connection kinds of the SQL Anywhere road.
inline constexpr Integer kLocalKind = 0;
inline constexpr Integer kClientKind = 1;

class TDbProvider {
 public:
  TDbProvider() = default;
  TDbProvider(const TDbProvider&) = delete;
  TDbProvider& operator=(const TDbProvider&) = delete;
  virtual ~TDbProvider() = default;

  // Makes the connection this provider connects; the caller owns it and frees it before the
  // provider.
  virtual TOwned<TOmniConnection> CreateConnection() = 0;
  // Whether the connection is connected (false before CreateConnection).
  virtual bool GetConnected() const = 0;
  // Fills both slots for a driver and connection kind (SQL Anywhere only).
  virtual void LoadSlotsForKind(Integer driverIndex, Integer kind);
  // Tries both slots of a connection kind (SQL Anywhere only).
  virtual bool TryKind(Integer kind);
  virtual bool TrySlotOfKind(Integer driverIndex, Integer kind, Integer slot);
  // Fills both slots with the descrambled credentials and the PostgreSQL server settings.
  virtual void LoadSlots();
  // LoadSlots, then slot 0 and slot 1; true at the first that connects.
  virtual bool TryAllSlots();
  virtual bool TrySlot(Integer slot);
  // Sets the connection up for one slot; useHostName picks the second address of the slot.
  virtual void ApplySlot(const TDBConnection_Info& slot, bool useHostName) = 0;
  // True when the connection is connected afterwards; false before CreateConnection. Shows no
  // message of its own when every attempt fails; a missing credentials module is reported once by
  // its loader.
  virtual bool Connect() = 0;

  const String& EngineName() const noexcept { return engine_name_; }
  const String& CommLinks() const noexcept { return comm_links_; }
  const String& HostName() const noexcept { return host_name_; }
  const String& PGHostIpAddress() const noexcept { return pg_host_ip_address_; }
  const String& PGHostName() const noexcept { return pg_host_name_; }
  const String& PGPort() const noexcept { return pg_port_; }

 protected:
  // Descrambles the credentials of slot index into slot.
  static void FillCredentials(Integer index, TDBConnection_Info& slot);
  // Loads DbCredentialSlots afresh from the constants module, with its messages.
  static bool LoadCredentials();

  String reserved_;
  String engine_name_;
  String comm_links_;
  String host_name_;
  String pg_host_ip_address_;
  String pg_host_name_;
  String pg_port_;
  TOmniConnection* connection_ = nullptr;  // owned by whoever called CreateConnection
};

// Connects through the connection component's "PostgreSQL" provider to database "hlv2000".
class TPostgreSqlProvider : public TDbProvider {
 public:
  TOwned<TOmniConnection> CreateConnection() override;
  bool GetConnected() const override;
  bool TrySlot(Integer slot) override;
  void ApplySlot(const TDBConnection_Info& slot, bool useHostName) override;
  bool Connect() override;
};

// Connects through the "ODBC" provider with a SQL Anywhere connection string: to a local server
// first when one runs, then as a client of the clinic's server.
class TSybaseProvider : public TDbProvider {
 public:
  TOwned<TOmniConnection> CreateConnection() override;
  bool GetConnected() const override;
  void LoadSlotsForKind(Integer driverIndex, Integer kind) override;
  bool TryKind(Integer kind) override;
  bool TrySlotOfKind(Integer driverIndex, Integer kind, Integer slot) override;
  void ApplySlot(const TDBConnection_Info& slot, bool useHost) override;
  bool Connect() override;

  // The server text ApplySlot gives the connection.
  String ConnectionString(const TDBConnection_Info& slot, bool useHost) const;
};

// A TPostgreSqlProvider for kind 1, else a TSybaseProvider; called with DbmsKind.
std::unique_ptr<TDbProvider> CreateDbProvider(Integer kind);

// The slot and connection kind (0 local, 1 client) of the last successful SQL Anywhere connect;
// -1 until one. A PostgreSQL connect leaves them as they are.
Integer LastConnectedSlot();
Integer LastConnectedKind();
void SetLastConnected(Integer slot, Integer kind);

}  // namespace halvoy
