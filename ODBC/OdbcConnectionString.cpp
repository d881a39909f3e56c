/*
 * Registers the ODBC connection-string parameters, each tying a name and its aliases to a value
 * type, a property number and a default. The derived builder runs the shared list first and then
 * appends its own entries.
 */
#include "ODBC/OdbcConnectionString.h"

#include "Common/server/DalAccess.h"
#include "ODBC/OdbcClasses.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TCustomODBCConnectionStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TCustomODBCConnectionStringBuilder>)
HALVOY_CLASS_IMPL_META(TODBCConnectionStringBuilder, TCustomODBCConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TODBCConnectionStringBuilder>)

namespace {
constexpr Byte kGroup = 2;
}  // namespace

void TCustomODBCConnectionStringBuilder::InitParams() {
  TDalConnectionStringBuilder::InitParams();
  AddParam(kGroup, "Server", {}, varString, prServer, "");
  AddParam(kGroup, "User ID", {"User", "UID", "User Name", "UserName"}, varString, prUsername, "");
  AddParam(kGroup, "Password", {"PWD"}, varString, prPassword, "");
  // The default of 15 belongs to connection strings; a pool key that is never given a time-out
  // holds 0.
  AddParam(kGroup, "Connection Timeout", {"ConnectionTimeout", "Connect Timeout", "ConnectTimeout"},
           varInteger, prConnectionTimeout, 15);
  AddParam(kGroup, "Use Unicode", {"UseUnicode"}, varBoolean, prUseUnicode, false);
}

void TODBCConnectionStringBuilder::InitParams() {
  TCustomODBCConnectionStringBuilder::InitParams();
  // The one enumerated parameter, and so the one that passes type information along with its
  // default.
  AddParam(kGroup, "DSN Type", {"DSNType"}, varEnum, prDSNType, Integer{ntAuto}, TypeInfo<TDSNType>());
  AddParam(kGroup, "DetectFieldsOnPrepare", {}, varBoolean, prDetectFieldsOnPrepare, true);
  AddParam(kGroup, "VarBinaryAsBlob", {}, varBoolean, prVarBinaryAsBlob, false);
  AddParam(kGroup, "LongVarBinaryAsBlob", {}, varBoolean, prLongVarBinaryAsBlob, true);
}

}  // namespace halvoy
