// A server connection over the PostgreSQL protocol alone, and a PostgreSQL pool and pool manager
// that make it: what pooled PostgreSQL sessions are until the provider's connection class exists.
// Tests use it against the test bed, benchmarks for the pooled take.
#pragma once

#include "Common/server/DalAccess.h"
#include "PostgreSql/client/PgConnectionPool.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
class TPgSQLProtocol30;
}

namespace halvoy::test {

// Opens a session with the login, database and port it was given; valid while "SELECT 1" runs.
class TPgProtocolConnection : public TDalConnection {
  HALVOY_CLASS(TPgProtocolConnection, TDalConnection)
 public:
  TPgProtocolConnection();
  ~TPgProtocolConnection() override;

  void Connect(const String& connectString) override;
  void Disconnect() override;
  bool CheckIsValid() override;
  // Database (24) and port (25) are kept; the other PostgreSQL ids are taken and written down.
  bool SetProp(Integer prop, const Variant& value) override;

  // The server process of the session; 0 while there is none.
  Integer BackendPid() const;
  // The ids SetProp received, in order.
  std::vector<Integer> PropsSet;

 private:
  TOwned<TPgSQLProtocol30> protocol_;
  String database_;
  Integer port_ = 5432;
};

class TPgProtocolPool : public TPgLocalConnectionPool {
  HALVOY_CLASS(TPgProtocolPool, TPgLocalConnectionPool)
 public:
  using TPgLocalConnectionPool::TPgLocalConnectionPool;

 protected:
  TClass GetConnectorClass() override { return TPgProtocolConnection::StaticClass(); }
};

// A pool key for the test bed's server, its database and its SCRAM role.
TOwned<TPgConnectionParameters> ScramPoolKey(const PgServer& server);

class TPgProtocolPoolManager : public TPgConnectionPoolManager {
  HALVOY_CLASS(TPgProtocolPoolManager, TPgConnectionPoolManager)
 public:
  static TDalPoolManagerClass Class() { return PoolManagerClassOf(StaticClass()); }
  TDalConnectionPool* CreateConnectionPool(const TDalConnectionParameters* parameters) override;
};

}  // namespace halvoy::test
