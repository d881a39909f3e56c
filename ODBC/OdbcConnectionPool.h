// The ODBC pool key, pool and pool manager, and the data sources a connect dialog offers.
#pragma once

#include "Common/server/DalConnectionPool.h"
#include "Common/server/DalServerEnumerator.h"
#include "ODBC/OdbcCall.h"
#include "ODBC/OdbcClasses.h"

namespace halvoy {

class TStrings;

// The key of an ODBC pool: the base key with the DSN type and the login time-out.
class TODBCConnectionParameters : public TDalConnectionParameters {
  HALVOY_CLASS(TODBCConnectionParameters, TDalConnectionParameters)
 public:
  // Properties 4 and 1004; others go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  // The base comparison and, against another ODBC key, equal DSN type and time-out.
  bool Equals(const TDalConnectionParameters* other) const override;

  TDSNType DSNType() const noexcept { return dsn_type_; }
  Integer ConnectionTimeout() const noexcept { return connection_timeout_; }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TDSNType dsn_type_ = ntAuto;
  Integer connection_timeout_ = 0;
};

// A pool of ODBC connections. While idle connections wait it holds the environment, so the
// driver manager is not unloaded under them.
class TODBCLocalConnectionPool : public TDalLocalConnectionPool {
  HALVOY_CLASS(TODBCLocalConnectionPool, TDalLocalConnectionPool)
 public:
  using TDalLocalConnectionPool::TDalLocalConnectionPool;

  TODBCEnvironmentRef Environment();

 protected:
  TClass GetConnectorClass() override;
  // The DSN type, time-out and error handler of the key, then the base's login and options.
  void InitConnection(TDalConnection* connection) override;
  void PutIdleConnection(TDalConnection* connection, Cardinal stamp) override;

 private:
  // Connections come back from several threads at once.
  TCriticalSection environment_lock_;
  TODBCEnvironmentRef environment_;
};

class TODBCConnectionPoolManager : public TDalConnectionPoolManager {
  HALVOY_CLASS(TODBCConnectionPoolManager, TDalConnectionPoolManager)
 public:
  static TDalPoolManagerClass Class() { return PoolManagerClassOf(StaticClass()); }
  TDalConnectionPool* CreateConnectionPool(const TDalConnectionParameters* parameters) override;
};

// The data source names the driver manager knows.
class TODBCServerEnumerator : public TDalServerEnumerator {
  HALVOY_CLASS(TODBCServerEnumerator, TDalServerEnumerator)
 public:
  TODBCServerEnumerator() = default;
  // Clears the list and adds each data source name; an error return ends the list.
  void GetServerList(TStrings* list) override;

 private:
  TODBCEnvironmentRef environment_;
};

}  // namespace halvoy
