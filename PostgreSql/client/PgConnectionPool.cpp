/*
 * Carries PostgreSQL settings from numbered properties into a pool key, and from that key onto
 * pooled connections. Settings enter through SetProp, are compared by Equals, copied by AssignTo
 * and handed on by InitConnection under the same property ids. A new setting belongs in all four:
 * left out of Equals, two different configurations would count as one key, and left out of
 * InitConnection, the connection would not receive it. The manager creates the pools, whose
 * connector class is TPgSQLConnection. Apart from this, the enumerator fills a server list through
 * the network manager.
 */
#include "PostgreSql/client/PgConnectionPool.h"

#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgConnectionParameters, TDalConnectionParameters)
HALVOY_CLASS_IMPL(TPgLocalConnectionPool, TDalLocalConnectionPool)
HALVOY_CLASS_IMPL_META(TPgConnectionPoolManager, TDalConnectionPoolManager,
                       TDalPoolManagerMetaOf<TPgConnectionPoolManager>)
HALVOY_CLASS_IMPL(TPgServerEnumerator, TDalServerEnumerator)

// ---- Pool key ------------------------------------------------------------------------------------

TPgConnectionParameters::TPgConnectionParameters() { CreateTransportOptions(); }

// Each id handled here converts the variant to its field's type and returns true; for other ids
// the result is whatever the base class answers.
bool TPgConnectionParameters::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prDatabase: database_ = VarToStr(value); return true;
    case prPort: port_ = VarToInteger(value); return true;
    // The field is one byte wide, so the value has to lie in 0 to 255; 256 would be stored as 0.
    case prProtocolVersion: protocol_version_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prApplicationName: application_name_ = VarToStr(value); return true;
    case prCharset: charset_ = VarToStr(value); return true;
    case prMessagesCharset: messages_charset_ = VarToStr(value); return true;
    case prUseUnicode: use_unicode_ = VarToBoolean(value); return true;
    case prSchema: schema_ = VarToStr(value); return true;
    case prConnectionTimeout: connection_timeout_ = VarToInteger(value); return true;
    case prIPVersion: ip_version_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prRedshiftServer: redshift_server_ = VarToBoolean(value); return true;
    case prMultipleConnections: multiple_connections_ = VarToBoolean(value); return true;
    case prUuidWithBraces: uuid_with_braces_ = VarToBoolean(value); return true;
    case prSSLMode: ssl_mode_ = static_cast<Byte>(VarToInteger(value)); return true;
    default: return TDalConnectionParameters::SetProp(prop, value);
  }
}

bool TPgConnectionParameters::Equals(const TDalConnectionParameters* other) const {
  if (!TDalConnectionParameters::Equals(other)) return false;
  // A key of another class gives null here and so compares unequal, even when the base settings
  // agree.
  const auto* pg = dynamic_cast<const TPgConnectionParameters*>(other);
  // "Clinic" and "clinic" are two databases to the server, and "Clerk" and "clerk" two roles: a
  // pool of one must not serve the other.
  return pg != nullptr && database_ == pg->database_ && Username() == pg->Username() &&
         SameText(charset_, pg->charset_) && SameText(messages_charset_, pg->messages_charset_) &&
         SameText(schema_, pg->schema_) && SameText(application_name_, pg->application_name_) &&
         port_ == pg->port_ && protocol_version_ == pg->protocol_version_ &&
         use_unicode_ == pg->use_unicode_ && connection_timeout_ == pg->connection_timeout_ &&
         ip_version_ == pg->ip_version_ && redshift_server_ == pg->redshift_server_ &&
         multiple_connections_ == pg->multiple_connections_ && uuid_with_braces_ == pg->uuid_with_braces_ &&
         ssl_mode_ == pg->ssl_mode_;
}

void TPgConnectionParameters::AssignTo(TPersistent* dest) const {
  TDalConnectionParameters::AssignTo(dest);
  auto* target = dynamic_cast<TPgConnectionParameters*>(dest);
  // A destination of another class keeps the base settings copied above and gets none of the
  // PostgreSQL ones.
  if (target == nullptr) return;
  target->database_ = database_;
  target->port_ = port_;
  target->protocol_version_ = protocol_version_;
  target->application_name_ = application_name_;
  target->charset_ = charset_;
  target->messages_charset_ = messages_charset_;
  target->use_unicode_ = use_unicode_;
  target->schema_ = schema_;
  target->connection_timeout_ = connection_timeout_;
  target->ip_version_ = ip_version_;
  target->redshift_server_ = redshift_server_;
  target->multiple_connections_ = multiple_connections_;
  target->uuid_with_braces_ = uuid_with_braces_;
  target->ssl_mode_ = ssl_mode_;
}

String TPgConnectionParameters::GetConnectionInfoText() const {
  // With port 5432 and database "clinic" this appends "Port=5432", CR, "Database=clinic", CR.
  return TDalConnectionParameters::GetConnectionInfoText() +
         Format("Port=%d\rDatabase=%s\r", {port_, database_});
}

// ---- Pool and manager ----------------------------------------------------------------------------

TClass TPgLocalConnectionPool::GetConnectorClass() { return TPgSQLConnection::StaticClass(); }

void TPgLocalConnectionPool::InitConnection(TDalConnection* connection) {
  // The cast is unchecked: the pool must have been created with a TPgConnectionParameters key,
  // since every read through p depends on it.
  const auto* p = static_cast<const TPgConnectionParameters*>(Parameters());
  connection->SetProp(prDatabase, p->Database());
  connection->SetProp(prPort, p->Port());
  // Byte fields are widened to Integer, the type SetProp of the key also converts from before
  // narrowing.
  connection->SetProp(prProtocolVersion, Integer{p->ProtocolVersion()});
  connection->SetProp(prCharset, p->Charset());
  connection->SetProp(prMessagesCharset, p->MessagesCharset());
  connection->SetProp(prUseUnicode, p->UseUnicode());
  connection->SetProp(prSchema, p->Schema());
  connection->SetProp(prConnectionTimeout, p->ConnectionTimeout());
  connection->SetProp(prApplicationName, p->ApplicationName());
  connection->SetProp(prIPVersion, Integer{p->IPVersion()});
  connection->SetProp(prRedshiftServer, p->RedshiftServer());
  connection->SetProp(prMultipleConnections, p->MultipleConnections());
  connection->SetProp(prUuidWithBraces, p->UuidWithBraces());
  connection->SetProp(prSSLMode, Integer{p->SSLMode()});
  // The two handlers have setters of their own rather than property ids, so SetProp of the key has
  // no case for them.
  connection->SetIOHandler(p->IOHandler());
  connection->SetOnError(p->OnError());
  TDalLocalConnectionPool::InitConnection(connection);
}

TDalConnectionPool* TPgConnectionPoolManager::CreateConnectionPool(
    const TDalConnectionParameters* parameters) {
  // The key is passed on under its base type; InitConnection later casts it back to
  // TPgConnectionParameters.
  return Create<TPgLocalConnectionPool>(this, parameters);
}

// ---- Server list ---------------------------------------------------------------------------------

void TPgServerEnumerator::GetServerList(TStrings* list) {
  // A manager given to the constructor wins; the process-wide one is looked up at each call, so it
  // need not exist when the enumerator is built.
  TDalNetManager* manager = manager_ != nullptr ? manager_ : NetManager();
  Assert(manager != nullptr, "The network manager is not initialized");
  // The 120 is the accepted cache age and the 1 the longest wait, both in seconds.
  manager->GetServerList(list, "postgresql", 120, 1);
}

}  // namespace halvoy
