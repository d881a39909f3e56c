/*
 * Extends the generic pooling classes for ODBC: a key with two more properties, a pool that passes
 * them to the connections it initialises, and a manager that makes such pools. The pool also keeps
 * the environment of a returned connection, guarded by its own lock. The enumerator stands apart
 * from pooling: it lists the driver manager's data sources through an environment it obtains on
 * first use.
 */
#include "ODBC/OdbcConnectionPool.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TODBCConnectionParameters, TDalConnectionParameters)
HALVOY_CLASS_IMPL(TODBCLocalConnectionPool, TDalLocalConnectionPool)
HALVOY_CLASS_IMPL_META(TODBCConnectionPoolManager, TDalConnectionPoolManager,
                       TDalPoolManagerMetaOf<TODBCConnectionPoolManager>)
HALVOY_CLASS_IMPL(TODBCServerEnumerator, TDalServerEnumerator)

// ---- Pool key ------------------------------------------------------------------------------------

bool TODBCConnectionParameters::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prConnectionTimeout: connection_timeout_ = VarToInteger(value); return true;
    case prDSNType: dsn_type_ = static_cast<TDSNType>(VarToInteger(value)); return true;
    default: return TDalConnectionParameters::SetProp(prop, value);
  }
}

bool TODBCConnectionParameters::Equals(const TDalConnectionParameters* other) const {
  if (!TDalConnectionParameters::Equals(other)) return false;
  const auto* odbc = dynamic_cast<const TODBCConnectionParameters*>(other);
  // A key that is not an ODBC one is judged by the base comparison alone.
  return odbc == nullptr ||
         (dsn_type_ == odbc->dsn_type_ && connection_timeout_ == odbc->connection_timeout_);
}

void TODBCConnectionParameters::AssignTo(TPersistent* dest) const {
  TDalConnectionParameters::AssignTo(dest);
  if (auto* target = dynamic_cast<TODBCConnectionParameters*>(dest)) {
    target->dsn_type_ = dsn_type_;
    target->connection_timeout_ = connection_timeout_;
  }
}

// ---- Pool and manager ----------------------------------------------------------------------------

TClass TODBCLocalConnectionPool::GetConnectorClass() { return TODBCConnection::StaticClass(); }

void TODBCLocalConnectionPool::InitConnection(TDalConnection* connection) {
  // The cast is unchecked, so the pool must have been created with an ODBC key.
  const auto* p = static_cast<const TODBCConnectionParameters*>(Parameters());
  connection->SetProp(prDSNType, Integer{p->DSNType()});
  connection->SetProp(prConnectionTimeout, p->ConnectionTimeout());
  connection->SetOnError(p->OnError());
  TDalLocalConnectionPool::InitConnection(connection);
}

void TODBCLocalConnectionPool::PutIdleConnection(TDalConnection* connection, Cardinal stamp) {
  // Read while the connection is still the caller's: once idle, another thread may take it.
  TODBCEnvironmentRef environment = static_cast<TODBCConnection*>(connection)->GetEnvironment();
  TDalLocalConnectionPool::PutIdleConnection(connection, stamp);
  // The lock covers only the environment field; the base call has finished before it is taken.
  TSectionGuard guard(&environment_lock_);
  // A pool that already holds an environment keeps it, so later returns change nothing here.
  if (environment_ == nullptr) environment_ = std::move(environment);
}

TODBCEnvironmentRef TODBCLocalConnectionPool::Environment() {
  // The reference is copied under the lock. It is null until a connection has first come back to
  // the pool.
  TSectionGuard guard(&environment_lock_);
  return environment_;
}

TDalConnectionPool* TODBCConnectionPoolManager::CreateConnectionPool(
    const TDalConnectionParameters* parameters) {
  return Create<TODBCLocalConnectionPool>(this, parameters);
}

// ---- Data sources --------------------------------------------------------------------------------

void TODBCServerEnumerator::GetServerList(TStrings* list) {
  list->Clear();
  // Kept in the member, so later calls reuse the same environment.
  if (environment_ == nullptr) environment_ = GetODBCEnvironment();
  if (!environment_->IsInitialized()) environment_->InitEnvironment();
  TODBCCliAPI* api = environment_->GetCliAPI();
  odbc::SQLCHAR name[256];
  odbc::SQLSMALLINT nameLength = 0;
  odbc::SQLSMALLINT descriptionLength = 0;
  odbc::SQLUSMALLINT direction = odbc::SQL_FETCH_FIRST;
  for (;;) {
    const odbc::SQLRETURN code = api->SQLDataSources(environment_->GetHEnv(), direction, name, sizeof name,
                                                     &nameLength, nullptr, 0, &descriptionLength);
    // The loop has no other exit, so the end of the sources must satisfy IsODBCError too.
    if (IsODBCError(code)) break;
    // A name longer than the buffer comes back cut, and its reported length is the whole name's.
    const auto length = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<odbc::SQLSMALLINT>(nameLength, 0)), sizeof name - 1);
    // With the 256-byte buffer a reported length of 300 becomes 255, and a negative one becomes 0.
    list->Add(String(reinterpret_cast<const char*>(name), length));
    direction = odbc::SQL_FETCH_NEXT;
  }
}

}  // namespace halvoy
