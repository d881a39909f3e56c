/*
 * Registers the names a PostgreSQL connection string may use, each with its aliases, value type,
 * property id and default. The two InitParams methods build on each other: each calls its parent
 * first and then adds its own entries, so the derived builder knows the shared names as well as
 * the PostgreSQL settings. The property ids are what link a name to the connection, several of
 * them being ids that the pool key also accepts.
 */
#include "PostgreSql/client/PgConnectionString.h"

#include "Common/server/DalAccess.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TCustomPgConnectionStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TCustomPgConnectionStringBuilder>)
HALVOY_CLASS_IMPL_META(TPgConnectionStringBuilder, TCustomPgConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TPgConnectionStringBuilder>)

namespace {
// Shared by both classes, so the entries of the derived builder land in the same group as those of
// its parent.
constexpr Byte kGroup = 2;
}  // namespace

void TCustomPgConnectionStringBuilder::InitParams() {
  TDalConnectionStringBuilder::InitParams();
  // Aliases lead to one property: "Host=db1" and "Data Source=db1" both set prServer.
  AddParam(kGroup, "Data Source", {"Server", "Host"}, varString, prServer, "");
  AddParam(kGroup, "Database", {}, varString, prDatabase, "");
  AddParam(kGroup, "User ID", {"User", "UID", "User Name", "UserName"}, varString, prUsername, "");
  AddParam(kGroup, "Password", {"PWD"}, varString, prPassword, "");
  // The default of 15 belongs to this vocabulary; the pool key's own time-out field starts at 0.
  AddParam(kGroup, "Connection Timeout", {"ConnectionTimeout", "Connect Timeout", "ConnectTimeout"},
           varInteger, prConnectionTimeout, 15);
  // Enum entries pass their type information along with a default given as an Integer.
  AddParam(kGroup, "IP Version", {"IPVersion"}, varEnum, prIPVersion, Integer{ivIPv4},
           TypeInfo<TIPVersion>());
  AddParam(kGroup, "SSL CA Cert", {"SSL CACert"}, varString, prSSLCA, "");
  AddParam(kGroup, "SSL Cert", {}, varString, prSSLCert, "");
  // The "Chipher" spellings are accepted names too; dropping them would break strings that use
  // them.
  AddParam(kGroup, "SSL Cipher List", {"SSL Cipher", "SSL Chipher List", "SSL CipherList", "SSL ChipherList"},
           varString, prSSLCipher, "");
  AddParam(kGroup, "SSL Key", {}, varString, prSSLKey, "");
  AddParam(kGroup, "SSL Mode", {}, varEnum, prSSLMode, Integer{smDisable}, TypeInfo<TSSLMode>());
  AddParam(kGroup, "Use Http", {"UseHttp"}, varBoolean, prUseHttp, false);
  AddParam(kGroup, "Http Url", {}, varString, prHttpUrl, "");
  AddParam(kGroup, "Http User Name", {"Http Username"}, varString, prHttpUsername, "");
  AddParam(kGroup, "Http Password", {}, varString, prHttpPassword, "");
  AddParam(kGroup, "Http Trust Server Certificate", {"HttpTrustServerCertificate"}, varBoolean,
           prHttpTrustServerCertificate, false);
  AddParam(kGroup, "Proxy Host Name", {"Proxy Hostname"}, varString, prProxyHostname, "");
  AddParam(kGroup, "Proxy Port", {}, varInteger, prProxyPort, 0);
  AddParam(kGroup, "Proxy User Name", {"Proxy Username"}, varString, prProxyUsername, "");
  AddParam(kGroup, "Proxy Password", {}, varString, prProxyPassword, "");
}

void TPgConnectionStringBuilder::InitParams() {
  TCustomPgConnectionStringBuilder::InitParams();
  AddParam(kGroup, "Protocol", {"Protocol Version", "ProtocolVersion"}, varEnum, prProtocolVersion,
           Integer{pvAuto}, TypeInfo<TProtocolVersion>());
  // 5432 is PostgreSQL's standard port, while the pool key's port field starts at 0 until it is
  // set.
  AddParam(kGroup, "Port", {}, varInteger, prPort, 5432);
  AddParam(kGroup, "Schema", {"Initial Schema", "InitialSchema"}, varString, prSchema, "");
  AddParam(kGroup, "Character Set", {"CharacterSet", "Charset"}, varString, prCharset, "");
  AddParam(kGroup, "Use Unicode", {"UseUnicode"}, varBoolean, prUseUnicode, false);
  // This switch and the next default to true here, though the matching pool key fields start as
  // false.
  AddParam(kGroup, "Multiple Connections", {"MultipleConnections"}, varBoolean, prMultipleConnections, true);
  AddParam(kGroup, "Uuid With Braces", {"UuidWithBraces"}, varBoolean, prUuidWithBraces, true);
}

}  // namespace halvoy
