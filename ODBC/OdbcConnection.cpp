// The ODBC connection, its transaction and SQL info.
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/components/DAConnectionString.h"
#include "Common/types/DalDataTypeMap.h"
#include "ODBC/OdbcClasses.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcConsts.h"
#include "ODBC/OdbcLoader.h"
#include "ODBC/OdbcRecordSet.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

// Opens a session through the ODBC call-level interface and runs local transactions over it.
// Connect builds the connect text, allocates a connection handle on the environment and reads the
// driver facts kept for later. AssignConnect lets another connection use the same handle, so
// Disconnect gives a handle back to the driver only when the link is owned. DoError turns a
// failing code's diagnostics into an exception. A transaction works through the first connection
// in its list, which must be connected before StartTransaction turns autocommit off;
// EndTransaction turns it on again.
HALVOY_CLASS_IMPL_META(TODBCSQLInfo, TSQLInfo, TSQLInfoMetaOf<TODBCSQLInfo>)
HALVOY_CLASS_IMPL(TODBCConnection, TDalConnection)
HALVOY_CLASS_IMPL(TODBCTransaction, TDalTransaction)

namespace {

constexpr SQLSMALLINT kInfoBufferSize = 256;

// A connect string's bytes with their length for the narrow entry point; a text too long for a
// 16-bit length is passed as terminated.
SQLSMALLINT TextLength(const String& text) {
  // A longer size would wrap in the 16-bit cast: 40000 would arrive as -25536. With SQL_NTS the
  // driver looks for the closing zero itself.
  return text.size() <= 32767 ? static_cast<SQLSMALLINT>(text.size()) : SQL_NTS;
}

// The leading integer of a version part; 0 when unreadable.
Integer VersionPart(const String& text) { return StrToIntDef(Trim(text), 0); }

}  // namespace

// ---- SQL info ------------------------------------------------------------------------------------

Integer TODBCSQLInfo::IdentCase() const {
  return connection_ != nullptr ? connection_->IdentCase() : icMixed;
}

// ---- Connection ----------------------------------------------------------------------------------

TODBCConnection::~TODBCConnection() = default;

TSQLInfo* TODBCConnection::CreateSQLInfo() {
  TSQLInfo* info = TDalConnection::CreateSQLInfo();
  // The info object asks the connection at each IdentCase call, so it follows what ReadDriverInfo
  // finds later. An info of another class is returned as the base made it.
  if (auto* odbcInfo = dynamic_cast<TODBCSQLInfo*>(info)) odbcInfo->SetConnection(this);
  return info;
}

TClass TODBCConnection::GetLoaderClass() { return TODBCLoader::StaticClass(); }

TClass TODBCConnection::GetCommandClass() { return TODBCCommand::StaticClass(); }

TClass TODBCConnection::GetRecordSetClass() { return TODBCRecordSet::StaticClass(); }

TClass TODBCConnection::GetTransactionClass() { return TODBCTransaction::StaticClass(); }

TClass TODBCConnection::GetMapRulesClass() { return TODBCCommand::GetMapRulesClass(); }

TODBCEnvironmentRef TODBCConnection::GetEnvironment() { return GetODBCEnvironment(); }

TODBCCliAPI* TODBCConnection::CliAPI() const {
  // The environment is set by the first Connect or taken over by AssignConnect, and Disconnect
  // keeps it. A call before either of these ends in the assertion.
  Assert(environment_ != nullptr, "ODBC connection has no environment");
  return environment_->GetCliAPI();
}

void TODBCConnection::AddConnectStringPair(String& text, const String& name, const String& value) {
  // An empty value adds no pair at all, so a blank user name or password is not sent as an empty
  // one.
  if (value.empty()) return;
  if (!text.empty() && text.back() != ';') text += ';';
  // Drivers read a value in braces whole ("}}" a brace in it) and know no double quotes: a value
  // that would end its pair, open braces or lose its blanks goes braced, else as it is.
  const bool braced =
      value.find_first_of(";{}=") != String::npos || value.front() == ' ' || value.back() == ' ';
  if (!braced) {
    text += name + '=' + value;
    return;
  }
  text += name + "={";
  // Doubling each closing brace keeps it from ending the value early: the password a}b; is written
  // as PWD={a}}b;}.
  for (const char ch : value) {
    text += ch;
    if (ch == '}') text += '}';
  }
  text += '}';
}

String TODBCConnection::BuildConnectString() {
  const String& server = GetServer();
  TDSNType kind = dsn_type_;
  // The equals sign is tested first, so a full connect text that mentions a .dsn file is still
  // taken as a connect text. A server with neither mark is a data source name.
  if (kind == ntAuto) {
    if (server.find('=') != String::npos)
      kind = ntConnectionString;
    else if (server.find(".dsn") != String::npos)
      kind = ntFile;
    else
      kind = ntName;
  }
  String text;
  switch (kind) {
    case ntConnectionString:
      // The server text is kept whole and in front, so a UID or PWD written in it wins over the
      // connection's own user name and password.
      text = server;
      // Keys are the driver's in any case; a key inside a braced value is no key.
      if (!DriverStringHasKey(server, "UID")) AddConnectStringPair(text, "UID", GetUsername());
      if (!DriverStringHasKey(server, "PWD")) AddConnectStringPair(text, "PWD", GetPassword());
      return text;
    case ntFile: AddConnectStringPair(text, "FILEDSN", server); break;
    default: AddConnectStringPair(text, "DSN", server); break;
  }
  AddConnectStringPair(text, "UID", GetUsername());
  AddConnectStringPair(text, "PWD", GetPassword());
  return text;
}

void TODBCConnection::Connect(const String&) {
  if (GetConnected()) return;
  try {
    if (environment_ == nullptr) environment_ = GetEnvironment();
    environment_->InitEnvironment();
    TODBCCliAPI* api = environment_->GetCliAPI();
    SQLHANDLE handle = SQL_NULL_HANDLE;
    // The handle goes into hdbc_ only after the check, so a failed allocation leaves nothing for
    // the handler below to free.
    Check(api->SQLAllocHandle(SQL_HANDLE_DBC, environment_->GetHEnv(), &handle));
    hdbc_ = handle;
    // The login timeout counts only if it is set before SQLDriverConnect. Zero sets nothing and
    // leaves the driver's default in force.
    if (connection_timeout_ != 0)
      Check(api->SQLSetConnectAttr(hdbc_, SQL_ATTR_LOGIN_TIMEOUT, AttrValue(connection_timeout_), 0));
    String text = BuildConnectString();
    SQLSMALLINT outLength = 0;
    Check(api->SQLDriverConnect(hdbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), TextLength(text),
                                nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT));
    // Marked connected before the driver facts are read: if a later step throws, the handler then
    // knows there is a session to disconnect and not just a handle to free.
    SetConnected(true);
    SetOwnsLink(true);
    ReadDriverInfo();
    AfterConnect();
    TDalConnection::Connect(text);
  } catch (const EFailOver&) {
    // The base's reconnect has taken over.
  } catch (...) {
    if (hdbc_ != nullptr) {
      // A handle the driver connected is not freed before it is disconnected: the session would
      // stay open and the handle leak.
      if (GetConnected()) CliAPI()->SQLDisconnect(hdbc_);
      CliAPI()->SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
      hdbc_ = nullptr;
    }
    SetConnected(false);
    throw;
  }
}

void TODBCConnection::ReadDriverInfo() {
  const String version = GetInfoString(SQL_DRIVER_ODBC_VER);
  const std::size_t point = version.find('.');
  const Integer major = VersionPart(version.substr(0, point));
  const Integer minor = point == String::npos ? 0 : VersionPart(version.substr(point + 1));
  // Major in the high byte, minor in the low one, so versions compare as plain numbers: "03.51"
  // gives 3 * 256 + 51 = 819. A text without a point has minor 0.
  driver_version_ = static_cast<Word>(major * 256 + minor);

  SQLUSMALLINT identCase = 0;
  // This item is answered as a 16-bit number, not as text, so it goes straight into the variable
  // and needs no returned length.
  Check(CliAPI()->SQLGetInfo(hdbc_, SQL_IDENTIFIER_CASE, &identCase, sizeof identCase, nullptr));
  switch (identCase) {
    case SQL_IC_UPPER: ident_case_ = icUpper; break;
    case SQL_IC_LOWER: ident_case_ = icLower; break;
    case SQL_IC_SENSITIVE: ident_case_ = kIdentCaseSensitive; break;
    default: ident_case_ = icMixed; break;
  }
}

void TODBCConnection::Disconnect() {
  if (!GetConnected()) return;
  // The object's state is cleared before the driver is called, so it counts as disconnected and
  // holds no handle even when SQLDisconnect fails and the error is thrown.
  SetConnected(false);
  const SQLHDBC handle = hdbc_;
  const bool owned = GetOwnsLink();
  hdbc_ = nullptr;
  SetOwnsLink(true);
  // The cached names belong to the session that ends here; the next one must ask again.
  cached_catalog_.clear();
  cached_schema_.clear();
  // A handle taken over by AssignConnect is only forgotten, because the connection that lent it
  // still uses it.
  if (!owned || handle == nullptr) return;
  TODBCCliAPI* api = CliAPI();
  const SQLRETURN code = api->SQLDisconnect(handle);
  // The diagnostics go with the handle: the error is read before it is freed.
  if (IsODBCError(code)) {
    EODBCError error = CreateODBCError(api, SQL_HANDLE_DBC, handle, code);
    api->SQLFreeHandle(SQL_HANDLE_DBC, handle);
    error.SetComponent(Component());
    throw error;
  }
  api->SQLFreeHandle(SQL_HANDLE_DBC, handle);
}

// Does not return normally: it throws the error itself, or a silent EAbort when
// ProcessConnectionLoss clears fail. Callers may rely on no code running after a failed check.
void TODBCConnection::DoError(SQLSMALLINT handleType, SQLHANDLE handle, TComponent* component,
                              SQLRETURN code) {
  EODBCError error = CreateODBCError(CliAPI(), handleType, handle, code);
  error.SetComponent(component);
  bool fail = true;
  ProcessConnectionLoss(&error, fail);
  if (fail) throw error;
  throw EAbort(String());
}

// Runs a trivial query on a command of its own. Only the states 08001 (cannot connect) and 08S01
// (link failure) are passed on, so a server that rejects the query's syntax still counts as alive.
void TODBCConnection::Ping() {
  TOwned<TODBCCommand> command(Create<TODBCCommand>());
  command->SetConnection(this);
  command->SetSQL("SELECT 1");
  try {
    command->Prepare();
    command->Execute();
    command->Unprepare();
  } catch (const EODBCError& e) {
    // Any other error is an answer from a live server.
    if (e.SqlState() == "08001" || e.SqlState() == "08S01") throw;
  }
}

// Takes over settings only; the handle and the driver facts are left to AssignConnect. A source of
// another provider gives just what the base copies.
void TODBCConnection::Assign(TDalConnection* source) {
  TDalConnection::Assign(source);
  const auto* other = dynamic_cast<TODBCConnection*>(source);
  if (other == nullptr) return;
  use_unicode_ = other->use_unicode_;
  connection_timeout_ = other->connection_timeout_;
  dsn_type_ = other->dsn_type_;
  var_binary_as_blob_ = other->var_binary_as_blob_;
  long_var_binary_as_blob_ = other->long_var_binary_as_blob_;
  column_wise_binding_ = other->column_wise_binding_;
}

void TODBCConnection::AssignConnect(TDalConnection* source) {
  // Must come before Disconnect, which would otherwise drop the very link that is to be shared.
  if (source == this) return;
  Disconnect();
  if (source == nullptr) return;
  Assign(source);
  auto* other = dynamic_cast<TODBCConnection*>(source);
  Assert(other != nullptr, "ODBC connection can only share another ODBC connection");
  // The environment comes along with the handle, since CliAPI finds the driver functions through
  // it.
  environment_ = other->environment_;
  hdbc_ = other->hdbc_;
  // ReadDriverInfo runs only in Connect, so a borrowed link gets the facts from its source.
  driver_version_ = other->driver_version_;
  ident_case_ = other->ident_case_;
  cached_catalog_ = other->cached_catalog_;
  cached_schema_ = other->cached_schema_;
  GetInternalTransaction()->AssignConnect(other->GetInternalTransaction());
  // A source without a handle leaves this connection disconnected.
  SetConnected(hdbc_ != nullptr);
  // Not owned, so Disconnect here will not close the source's session. The source must stay
  // connected as long as this connection uses the handle.
  SetOwnsLink(false);
}

String TODBCConnection::GetInfoString(SQLUSMALLINT item) {
  char buffer[kInfoBufferSize] = {};
  SQLSMALLINT length = 0;
  Check(CliAPI()->SQLGetInfo(hdbc_, item, buffer, kInfoBufferSize, &length));
  // The last byte is forced to zero so that the text ends inside the buffer; at most 255 bytes are
  // returned.
  buffer[kInfoBufferSize - 1] = 0;
  return String(buffer);
}

String TODBCConnection::GetServerVersion() { return GetInfoString(SQL_DBMS_VER); }

String TODBCConnection::GetServerVersionFull() {
  return GetInfoString(SQL_DBMS_NAME) + " " + GetInfoString(SQL_DBMS_VER);
}

String TODBCConnection::GetClientVersion() { return GetInfoString(SQL_DRIVER_VER); }

String TODBCConnection::GetCachedCatalog() {
  // Empty means not read yet, so a source that reports no catalog is asked on each call.
  if (cached_catalog_.empty()) cached_catalog_ = GetCurrentCatalog();
  return cached_catalog_;
}

String TODBCConnection::GetCachedSchema() {
  if (cached_schema_.empty()) cached_schema_ = GetCurrentSchema();
  return cached_schema_;
}

// Most values are merely stored: a new timeout or DSN type takes effect at the next Connect. The
// driver manager is handed to SetODBCDriverManager and not kept in this object.
bool TODBCConnection::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prConnectionTimeout: connection_timeout_ = VarToInteger(value); return true;
    case prUseUnicode: use_unicode_ = VarToBoolean(value); return true;
    case prDSNType: dsn_type_ = static_cast<TDSNType>(VarToInteger(value)); return true;
    case prDetectFieldsOnPrepare: detect_fields_on_prepare_ = VarToBoolean(value); return true;
    case prVarBinaryAsBlob: var_binary_as_blob_ = VarToBoolean(value); return true;
    case prLongVarBinaryAsBlob: long_var_binary_as_blob_ = VarToBoolean(value); return true;
    case prColumnWiseBinding: column_wise_binding_ = VarToBoolean(value); return true;
    case prDriverManager: SetODBCDriverManager(VarToStr(value)); return true;
    default: return TDalConnection::SetProp(prop, value);
  }
}

bool TODBCConnection::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prConnectionTimeout: value = connection_timeout_; return true;
    // Answered from a constant; SetProp has no case for it and passes it to the base.
    case prDefaultParamSize: value = kODBCDefaultParamSize; return true;
    case prUseUnicode: value = use_unicode_; return true;
    case prDSNType: value = Integer{dsn_type_}; return true;
    case prDetectFieldsOnPrepare: value = detect_fields_on_prepare_; return true;
    case prVarBinaryAsBlob: value = var_binary_as_blob_; return true;
    case prLongVarBinaryAsBlob: value = long_var_binary_as_blob_; return true;
    case prColumnWiseBinding: value = column_wise_binding_; return true;
    case prDriverManager: value = ODBCDriverManager(); return true;
    default: return TDalConnection::GetProp(prop, value);
  }
}

// ---- Transaction ---------------------------------------------------------------------------------

TODBCConnection* TODBCTransaction::FirstConnection() {
  if (Connections().Count() == 0) throw Exception(SNoConnectionsInTransaction);
  auto* connection = dynamic_cast<TODBCConnection*>(Connections().GetItem(0));
  Assert(connection != nullptr, "ODBC transaction over another provider's connection");
  return connection;
}

void TODBCTransaction::StartTransaction() {
  TODBCConnection* connection = FirstConnection();
  if (!connection->GetConnected()) throw Exception(SConnectionInTransactionNotActive);
  SQLUINTEGER level = 0;
  // Both ilIsolated and ilSnapshot are sent as serializable. An unsupported level throws before
  // any attribute of the connection is changed.
  switch (IsolationLevel()) {
    case ilReadCommitted: level = SQL_TXN_READ_COMMITTED; break;
    case ilReadUnCommitted: level = SQL_TXN_READ_UNCOMMITTED; break;
    case ilRepeatableRead: level = SQL_TXN_REPEATABLE_READ; break;
    case ilIsolated:
    case ilSnapshot: level = SQL_TXN_SERIALIZABLE; break;
    default: throw Exception(SUnsupportedIsolationLevel);
  }
  TODBCCliAPI* api = connection->CliAPI();
  // The isolation level goes first, while no transaction is open, as it cannot be changed in the
  // middle of one.
  connection->Check(api->SQLSetConnectAttr(connection->HDBC(), SQL_ATTR_TXN_ISOLATION, AttrValue(level), 0));
  // ODBC has no call to begin a transaction: with autocommit off, the next statement opens it.
  connection->Check(
      api->SQLSetConnectAttr(connection->HDBC(), SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_OFF), 0));
  SetInTransaction(true);
  started_odbc_ = true;
}

void TODBCTransaction::EndTransaction(SQLSMALLINT completion) {
  CheckActive();
  if (started_odbc_) {
    TODBCConnection* connection = FirstConnection();
    TODBCCliAPI* api = connection->CliAPI();
    // If this fails, the check throws with both flags still set, so the transaction remains active
    // and can be ended again.
    connection->Check(api->SQLEndTran(SQL_HANDLE_DBC, connection->HDBC(), completion));
    // Only after SQLEndTran: turning autocommit on commits whatever is open, which would defeat a
    // rollback.
    connection->Check(
        api->SQLSetConnectAttr(connection->HDBC(), SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_ON), 0));
    started_odbc_ = false;
  }
  SetInTransaction(false);
}

void TODBCTransaction::Commit() { EndTransaction(SQL_COMMIT); }

void TODBCTransaction::Rollback() { EndTransaction(SQL_ROLLBACK); }

// ODBC has no savepoint call, so these go as SQL text. The name is inserted as given and must be a
// valid identifier for the server.
void TODBCTransaction::Savepoint(const String& name) {
  CheckActive();
  FirstConnection()->ExecuteSQL("SAVEPOINT " + name);
}

void TODBCTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  FirstConnection()->ExecuteSQL("RELEASE SAVEPOINT " + name);
}

// Undoes the work since the savepoint but leaves the transaction active; Commit or Rollback must
// still end it.
void TODBCTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  FirstConnection()->ExecuteSQL("ROLLBACK TO SAVEPOINT " + name);
}

}  // namespace halvoy
