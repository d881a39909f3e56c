// PostgreSQL's pool key, pool and pool manager, and the server list of connect dialogs.
#pragma once

#include "Common/server/DalConnectionPool.h"
#include "Common/server/DalServerEnumerator.h"

namespace halvoy {

class TStrings;

// The key of a PostgreSQL pool: the base key and the connection's own settings.
class TPgConnectionParameters : public TDalConnectionParameters {
  HALVOY_CLASS(TPgConnectionParameters, TDalConnectionParameters)
 public:
  // With the base's transport option objects.
  TPgConnectionParameters();

  // The ids below; others go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  // The base comparison, and the settings below equal. The database and the user name compare
  // exactly, as the server names databases and roles; charsets, schema and application name ignore
  // case.
  bool Equals(const TDalConnectionParameters* other) const override;
  // The base text, then "Port=%d" CR "Database=%s" CR.
  String GetConnectionInfoText() const override;

  const String& Database() const noexcept { return database_; }
  Integer Port() const noexcept { return port_; }
  Byte ProtocolVersion() const noexcept { return protocol_version_; }
  const String& ApplicationName() const noexcept { return application_name_; }
  const String& Charset() const noexcept { return charset_; }
  const String& MessagesCharset() const noexcept { return messages_charset_; }
  bool UseUnicode() const noexcept { return use_unicode_; }
  const String& Schema() const noexcept { return schema_; }
  Integer ConnectionTimeout() const noexcept { return connection_timeout_; }
  Byte IPVersion() const noexcept { return ip_version_; }
  bool RedshiftServer() const noexcept { return redshift_server_; }
  bool MultipleConnections() const noexcept { return multiple_connections_; }
  bool UuidWithBraces() const noexcept { return uuid_with_braces_; }
  Byte SSLMode() const noexcept { return ssl_mode_; }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  String database_;
  Integer port_ = 0;
  Byte protocol_version_ = 0;
  String application_name_;
  String charset_;
  String messages_charset_;
  bool use_unicode_ = false;
  String schema_;
  Integer connection_timeout_ = 0;
  Byte ip_version_ = 0;
  bool redshift_server_ = false;
  bool multiple_connections_ = false;
  bool uuid_with_braces_ = false;
  Byte ssl_mode_ = 0;
};

// A pool of PostgreSQL connections.
class TPgLocalConnectionPool : public TDalLocalConnectionPool {
  HALVOY_CLASS(TPgLocalConnectionPool, TDalLocalConnectionPool)
 public:
  using TDalLocalConnectionPool::TDalLocalConnectionPool;

 protected:
  // TPgSQLConnection.
  TClass GetConnectorClass() override;
  // The database, port and the other settings of the key as numbered properties, in a fixed order,
  // the IO handler and error handler, then the base's login and transport options.
  void InitConnection(TDalConnection* connection) override;
};

class TPgConnectionPoolManager : public TDalConnectionPoolManager {
  HALVOY_CLASS(TPgConnectionPoolManager, TDalConnectionPoolManager)
 public:
  static TDalPoolManagerClass Class() { return PoolManagerClassOf(StaticClass()); }
  TDalConnectionPool* CreateConnectionPool(const TDalConnectionParameters* parameters) override;
};

// The PostgreSQL servers a connect dialog offers: the hosts running a service whose name holds
// "postgresql", as the network manager finds them.
class TPgServerEnumerator : public TDalServerEnumerator {
  HALVOY_CLASS(TPgServerEnumerator, TDalServerEnumerator)
 public:
  // The process-wide manager unless one is given (not owned).
  explicit TPgServerEnumerator(TDalNetManager* manager = nullptr) : manager_(manager) {}
  // The cache is refreshed when older than two minutes, the scan waited for at most a second.
  void GetServerList(TStrings* list) override;

 private:
  TDalNetManager* manager_;
};

}  // namespace halvoy
