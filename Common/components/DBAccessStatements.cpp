// The connection component's direct statements, metadata lists, connection-string callbacks and
// the stored form of its password.
#include "Common/CommonConsts.h"
#include "Common/base/Encoding.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/components/DASQL.h"
#include "Common/components/DBAccess.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

// GiveValue sends these subtypes through SetAsInteger. A 64-bit integer, a string or Null answers
// false and goes to SetValue instead.
bool IsSmallIntegerVariant(const Variant& value) {
  switch (VarType(value)) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord: return true;
    default: return false;
  }
}

// Through the framework parameter's own setters: a fresh parameter takes its type from the value.
void GiveValue(TDAParam* param, const Variant& value, bool readsBack) {
  // This replaces whatever direction the parameter had. ExecSQL and ExecSQLEx look for the result
  // parameter only after the values are in, so a ptResult parameter that was itself given a value
  // is no longer found by ResultParam.
  param->SetParamType(readsBack ? ptInputOutput : ptUnknown);
  if (IsSmallIntegerVariant(value)) {
    // The qualified call names the base class version outright, so an override in TDAParam is not
    // run here or in the branch below.
    param->TParam::SetAsInteger(VarToInteger(value));
  } else {
    param->TParam::SetValue(value);
  }
}

// Returns nullptr when the statement has no result parameter, which callers turn into Null or
// Unassigned. The loop doesn't stop at the first match, so with several the last one wins.
TDAParam* ResultParam(TDAParams* params) {
  TDAParam* result = nullptr;
  for (Integer i = 0; i < params->Count(); ++i) {
    if (params->Items(i)->ParamType() == ptResult) result = params->Items(i);
  }
  return result;
}

// The name, value pairs of the Ex forms; a single Null means none.
void CheckPairs(const std::vector<Variant>& params) {
  // Without this early return the lone Null would fail the even-count test below, as 1 % 2 is 1.
  // An empty list needs no such case: 0 % 2 is 0 and the loop doesn't run.
  if (params.size() == 1 && VarIsNull(params[0])) return;
  if (params.size() % 2 != 0) throw Exception(SInvalidParamsArray);
  for (std::size_t i = 0; i < params.size(); i += 2) {
    // Names sit at the even positions and must be strings; the values at the odd positions are not
    // checked. {"ID", 5} passes, {5, "ID"} throws at index 0, and {"ID", 5, "NAME"} has already
    // failed on its count of 3.
    if (!VarIsStr(params[i])) throw Exception(SInvalidParamsArray);
  }
}

// Answers true for an empty list as well; the callers' loops then run zero times.
bool HasPairs(const std::vector<Variant>& params) { return !(params.size() == 1 && VarIsNull(params[0])); }

// A metadata dataset made for one list, with the list's update and a connection use held.
class TMetaDataScope {
 public:
  // Clears the list before the connection is asked for, so a failed lookup leaves the caller with
  // an empty or partly filled list, not with the old names. The flag decides whether a connection
  // use is taken here and given back in the destructor.
  TMetaDataScope(TCustomDAConnection& connection, TOwned<TDataSet> dataSet, TStrings* list, bool acquire)
      : connection_(connection), data_set_(std::move(dataSet)), list_(list), acquired_(acquire) {
    Assert(dynamic_cast<IDAMetaData*>(data_set_.get()) != nullptr, "IDAMetaData");
    list_->BeginUpdate();
    list_->Clear();
    try {
      if (acquire) connection_.AcquireConnection();
    } catch (...) {
      // A constructor that throws never gets its destructor run, so the update begun above has to
      // be ended here or the list would stay locked in it. The dataset is a finished member by now
      // and is released by itself.
      list_->EndUpdate();
      throw;
    }
  }
  ~TMetaDataScope() {
    // The dataset goes first, while the connection use it may depend on is still held;
    // ReleaseConnection therefore comes last. As this is a destructor, the list methods may throw
    // or return early at any point and still leave the list and the use count balanced.
    data_set_.reset();
    list_->EndUpdate();
    if (acquired_) connection_.ReleaseConnection();
  }
  TMetaDataScope(const TMetaDataScope&) = delete;
  TMetaDataScope& operator=(const TMetaDataScope&) = delete;

  TDataSet& DataSet() { return *data_set_; }
  IDAMetaData& Meta() { return dynamic_cast<IDAMetaData&>(*data_set_); }

 private:
  TCustomDAConnection& connection_;
  TOwned<TDataSet> data_set_;
  TStrings* list_;
  bool acquired_;
};

String FieldText(TField* field) { return field != nullptr ? field->AsString() : String(); }

}  // namespace

// ---- The internal SQL component ----------------------------------------------------------------

TOwned<TComponent> TCustomDAConnection::CreateSQL() {
  TOwned<TCustomDASQL> sql = MakeOwned<TCustomDASQL>(nullptr);
  sql->SetConnection(this);
  return sql;
}

// Makes the component on first use and keeps it, so the four Exec methods share one instance and
// each must replace the text the previous call left. The value of debug_ is handed over only at
// creation here.
IDAInternalSQL* TCustomDAConnection::EnsureInternalSQL() {
  if (internal_sql_ == nullptr) {
    TOwned<TComponent> made = CreateSQL();
    auto* sql = dynamic_cast<IDAInternalSQL*>(made.get());
    Assert(sql != nullptr, "IDAInternalSQL");
    sql->SetDebug(debug_);
    internal_sql_ = std::move(made);
  }
  // The owner is stored as a TComponent, so the interface is found again by a cast on every call.
  // The caller gets a borrowed pointer; internal_sql_ keeps ownership.
  return dynamic_cast<IDAInternalSQL*>(internal_sql_.get());
}

void TCustomDAConnection::EncryptTable(const String& tableName, TDalEncryptor* encryptor,
                                       const String& fields) {
  // Works through a temporary dataset over the whole table. The encryptor and field list are set
  // before Open, and EncryptData then runs on the open rows. The table name goes into the
  // statement as given, so a name that needs quotes must arrive quoted.
  TOwned<TCustomDADataSet> dataSet = CreateDataSet();
  TDAEncryption* encryption = dataSet->Encryption();
  encryption->SetEncryptor(encryptor);
  encryption->SetFields(fields);
  dataSet->SQL()->SetText("SELECT * FROM " + tableName);
  dataSet->Open();
  encryption->EncryptData();
}

// Gives values to parameters by position and returns the result parameter's value. Without one it
// returns Null, whereas ExecSQLEx, ExecProc and ExecProcEx return Unassigned, a difference callers
// can test for.
Variant TCustomDAConnection::ExecSQL(const String& text, const std::vector<Variant>& params) {
  IDAInternalSQL* sql = EnsureInternalSQL();
  sql->SetSQLText(String());
  sql->SetSQLText(text);
  TDAParams* list = sql->Params();
  // Stops at the shorter of the two lists: with three parameters and two values the third is left
  // as it was, and with two parameters and three values the last value is ignored.
  for (Integer i = 0; i < list->Count() && static_cast<std::size_t>(i) < params.size(); ++i)
    GiveValue(list->Items(i), params[static_cast<std::size_t>(i)], sql->ReadsBackUnknownParams());
  TDAParam* result = ResultParam(list);
  // A result parameter nobody typed is made a string before Execute, so that the call has a
  // definite type to fetch it as.
  if (result != nullptr && result->DataType() == ftUnknown) result->SetDataType(ftString);
  sql->Execute();
  return result != nullptr ? result->Value() : Null();
}

Variant TCustomDAConnection::ExecSQLEx(const String& text, const std::vector<Variant>& params) {
  // The pairs are checked before the shared component is touched, so a malformed array leaves its
  // earlier statement in place.
  CheckPairs(params);
  IDAInternalSQL* sql = EnsureInternalSQL();
  sql->SetSQLText(String());
  sql->SetSQLText(text);
  TDAParams* list = sql->Params();
  if (HasPairs(params)) {
    for (std::size_t i = 0; i < params.size(); i += 2) {
      // The cast is unchecked and relies on the list holding TDAParam objects.
      auto* param = static_cast<TDAParam*>(list->ParamByName(VarToStr(params[i])));
      GiveValue(param, params[i + 1], sql->ReadsBackUnknownParams());
    }
  }
  TDAParam* result = ResultParam(list);
  if (result != nullptr && result->DataType() == ftUnknown) result->SetDataType(ftString);
  sql->Execute();
  return result != nullptr ? result->Value() : Unassigned();
}

Variant TCustomDAConnection::ExecProc(const String& name, const std::vector<Variant>& params) {
  IDAInternalSQL* sql = EnsureInternalSQL();
  // The old text is cleared before the name is tested, so a call with an empty name throws and
  // leaves no earlier statement behind.
  sql->SetSQLText(String());
  if (name.empty()) DatabaseError(SStoredProcNameNotDefined);
  sql->PrepareStoredProcCall(name);
  TDAParams* list = sql->Params();
  TDAParam* result = ResultParam(list);
  std::size_t given = 0;
  // Index of the last parameter that received a value. For a result parameter followed by inputs
  // A, B and C and the values {1, 2}, index 0 is skipped, A and B are filled, last ends at 2 and C
  // is unbound below. With no values it stays -1 and the second loop covers the whole list.
  Integer last = -1;
  for (Integer i = 0; i < list->Count() && given < params.size(); ++i) {
    if (list->Items(i) == result) continue;
    list->Items(i)->SetValue(params[given++]);
    last = i;
  }
  // The server's defaults stand for the inputs nobody gave.
  for (Integer i = last + 1; i < list->Count(); ++i) {
    // Only plain inputs are unbound; output, input/output and result parameters keep their
    // binding.
    if (list->Items(i)->ParamType() == ptInput) list->Items(i)->SetBound(false);
  }
  sql->Execute();
  return result != nullptr ? result->Value() : Unassigned();
}

Variant TCustomDAConnection::ExecProcEx(const String& name, const std::vector<Variant>& params) {
  IDAInternalSQL* sql = EnsureInternalSQL();
  sql->SetSQLText(String());
  if (name.empty()) DatabaseError(SStoredProcNameNotDefined);
  sql->PrepareStoredProcCall(name);
  CheckPairs(params);
  TDAParams* list = sql->Params();
  for (Integer i = 0; i < list->Count(); ++i) {
    // All inputs are unbound first and the named ones get their values afterwards. The other way
    // round, this loop would undo the binding of the values just given.
    if (list->Items(i)->ParamType() == ptInput) list->Items(i)->SetBound(false);
  }
  if (HasPairs(params)) {
    for (std::size_t i = 0; i < params.size(); i += 2)
      static_cast<TDAParam*>(list->ParamByName(VarToStr(params[i])))->SetValue(params[i + 1]);
  }
  sql->Execute();
  TDAParam* result = ResultParam(list);
  return result != nullptr ? result->Value() : Unassigned();
}

// ---- Metadata lists ----------------------------------------------------------------------------

void TCustomDAConnection::GetTableNames(TStrings* list, bool allTables, bool onlyTables) {
  // Lists tables under names meant to be usable in SQL. With allTables, a row of catalog db,
  // schema sales and table orders gives db.sales.orders, each part quoted on its own when it needs
  // it. Otherwise the schema is added only when it differs from the current one.
  TMetaDataScope scope(*this, CreateMetaData(), list, true);
  scope.Meta().SetMetaDataKind("tables");
  if (!allTables) scope.Meta().Restrictions()->Add("SCOPE=LOCAL");
  if (onlyTables) scope.Meta().Restrictions()->Add("TABLE_TYPE=TABLE");
  TDataSet& data = scope.DataSet();
  data.Open();
  // FindField gives nullptr for a column the metadata lacks, and FieldText turns that into an
  // empty string, so the part is simply left out of the name. The catalog column is fetched with
  // FieldByName and has to exist.
  TField* nameField = data.FindField("TABLE_NAME");
  TField* schemaField = data.FindField("TABLE_SCHEMA");
  TField* catalogField = data.FieldByName("TABLE_CATALOG");
  const TSQLInfo* info = server_connection_->GetSQLInfo();
  // Read once for the whole loop. When it is empty no row gets a schema prefix in the short form,
  // since there is nothing to compare with.
  const String currentSchema = GetCurrentSchema();
  for (; !data.Eof(); data.Next()) {
    String name = info->QuoteIfNeeded(FieldText(nameField));
    const String schema = FieldText(schemaField);
    if (allTables) {
      if (!schema.empty()) name = info->QuoteIfNeeded(schema) + "." + name;
      const String catalog = FieldText(catalogField);
      if (!catalog.empty()) name = info->QuoteIfNeeded(catalog) + "." + name;
    } else if (!currentSchema.empty() && !schema.empty() && !SameText(schema, currentSchema)) {
      // A schema that needs quotes gives a usable name only quoted; a current schema named with
      // capitals is the same schema as the server's lower-case answer.
      name = info->QuoteIfNeeded(schema) + "." + name;
    }
    list->Add(name);
  }
}

void TCustomDAConnection::GetDatabaseNames(TStrings* list) {
  // Passes false, so unlike the other lists this one takes no connection use of its own and the
  // destructor releases none. The names are also added as read, without quoting.
  TMetaDataScope scope(*this, CreateMetaData(), list, false);
  scope.Meta().SetMetaDataKind("Databases");
  TDataSet& data = scope.DataSet();
  data.Open();
  TField* nameField = data.FieldByName("DATABASE_NAME");
  for (; !data.Eof(); data.Next()) list->Add(nameField->AsString());
}

void TCustomDAConnection::GetStoredProcNames(TStrings* list, bool allProcs) {
  TMetaDataScope scope(*this, CreateMetaData(), list, true);
  scope.Meta().SetMetaDataKind("procedures");
  if (!allProcs) scope.Meta().Restrictions()->Add("SCOPE=LOCAL");
  TDataSet& data = scope.DataSet();
  data.Open();
  TField* nameField = data.FindField("PROCEDURE_NAME");
  TField* schemaField = data.FindField("PROCEDURE_SCHEMA");
  TField* catalogField = data.FindField("PROCEDURE_CATALOG");
  TField* packageField = data.FindField("PROCEDURE_PACKAGE");
  TField* overloadField = data.FindField("OVERLOAD");
  const TSQLInfo* info = server_connection_->GetSQLInfo();
  for (; !data.Eof(); data.Next()) {
    String name = info->QuoteIfNeeded(FieldText(nameField));
    const String package = FieldText(packageField);
    // The package is added in both forms, before schema and catalog are put in front of it. With
    // everything present the result reads catalog.schema.package.name.
    if (!package.empty()) name = info->QuoteIfNeeded(package) + "." + name;
    if (allProcs) {
      const String schema = FieldText(schemaField);
      if (!schema.empty()) name = info->QuoteIfNeeded(schema) + "." + name;
      const String catalog = FieldText(catalogField);
      if (!catalog.empty()) name = info->QuoteIfNeeded(catalog) + "." + name;
    }
    const String overload = FieldText(overloadField);
    // The overload follows the name after the parameter prefix character: with a prefix of ':'
    // procedure P with overload 2 in package PKG is listed as PKG.P:2.
    if (!overload.empty()) name += String(1, info->ParamPrefix()) + overload;
    list->Add(name);
  }
}

void TCustomDAConnection::GetFieldNames(const String& tableName, TStrings* list) {
  TMetaDataScope scope(*this, CreateMetaData(), list, true);
  scope.Meta().SetMetaDataKind("columns");
  scope.Meta().Restrictions()->Add("SCOPE=LOCAL");
  scope.Meta().Restrictions()->Add("TABLE_NAME=" + tableName);
  TDataSet& data = scope.DataSet();
  data.Open();
  TField* nameField = data.FieldByName("COLUMN_NAME");
  const TSQLInfo* info = server_connection_->GetSQLInfo();
  // Quoted where needed, so that an entry can be put straight into a statement.
  for (; !data.Eof(); data.Next()) list->Add(info->QuoteIfNeeded(nameField->AsString()));
}

void TCustomDAConnection::GetKeyFieldNames(const String& tableName, TStrings* list) {
  // Needs two passes over the same metadata dataset: the first finds the name of the primary key
  // constraint, the second lists that constraint's columns. The restrictions and the active filter
  // state set for the first pass stay in force for the second.
  TMetaDataScope scope(*this, CreateMetaData(), list, true);
  scope.Meta().SetMetaDataKind("Constraints");
  scope.Meta().Restrictions()->Add("SCOPE=LOCAL");
  scope.Meta().Restrictions()->SetValues("Table_Name", tableName);
  TDataSet& data = scope.DataSet();
  data.SetFilter("CONSTRAINT_TYPE = \"PRIMARY KEY\"");
  data.SetFiltered(true);
  data.Open();
  // A table without a primary key is no error: the list stays empty and the scope cleans up.
  if (data.Eof()) return;
  // Copied into a string before Close, because the field's value belongs to the row that is about
  // to go.
  const String constraint = data.FieldByName("CONSTRAINT_NAME")->AsString();
  data.Close();
  scope.Meta().SetMetaDataKind("ConstraintColumns");
  // Written as a quoted literal so that a quote character inside the constraint name can't end the
  // filter's string early.
  data.SetFilter("CONSTRAINT_NAME = " + TSQLInfo::QuoteStringLiteral(constraint));
  data.Open();
  TField* nameField = data.FieldByName("COLUMN_NAME");
  const TSQLInfo* info = server_connection_->GetSQLInfo();
  for (; !data.Eof(); data.Next()) list->Add(info->QuoteIfNeeded(nameField->AsString()));
}

// ---- Connection-string callbacks ---------------------------------------------------------------

TOwned<TConnectionStringBuilder> TCustomDAConnection::CreateConnectStringBuilder() {
  // The builder works through these two callbacks by parameter code, and they are bound to this
  // object, so it must not be used after the connection is gone.
  return MakeOwned<TDalConnectionStringBuilder>(
      MakeMethod<&TCustomDAConnection::GetConnectionStringParam>(this),
      MakeMethod<&TCustomDAConnection::SetConnectionStringParam>(this));
}

String TCustomDAConnection::ConnectString() { return connect_string_builder_->GetConnectionString(); }

void TCustomDAConnection::SetConnectString(const String& value) {
  connect_string_builder_->SetConnectionString(value);
}

// Reads one connection-string parameter by code. This switch and the one in
// SetConnectionStringParam must list the same codes; a code known to only one of them could be
// written but not read, or the reverse. Codes not listed are offered to the transport options
// before they count as unknown.
Variant TCustomDAConnection::GetConnectionStringParam(Integer code) {
  switch (code) {
    case cpLoginPrompt: return LoginPrompt();
    case cpPooling: return pooling_;
    case cpPoolId: return pooling_options_->PoolId();
    case cpMinPoolSize: return pooling_options_->MinPoolSize();
    case cpMaxPoolSize: return pooling_options_->MaxPoolSize();
    case cpConnectionLifetime: return pooling_options_->ConnectionLifetime();
    case cpValidateConnection: return pooling_options_->Validate();
    default:
      if (HasTransportParam(code)) return TransportParam(code);
      throw Exception(SUnknownConnectionParam);
  }
}

void TCustomDAConnection::SetConnectionStringParam(Integer code, const Variant& value) {
  switch (code) {
    case cpLoginPrompt: SetLoginPrompt(VarToBoolean(value)); return;
    case cpPooling: SetPooling(VarToBoolean(value)); return;
    case cpPoolId: pooling_options_->SetPoolId(VarToInteger(value)); return;
    case cpMinPoolSize: pooling_options_->SetMinPoolSize(VarToInteger(value)); return;
    case cpMaxPoolSize: pooling_options_->SetMaxPoolSize(VarToInteger(value)); return;
    case cpConnectionLifetime: pooling_options_->SetConnectionLifetime(VarToInteger(value)); return;
    case cpValidateConnection: pooling_options_->SetValidate(VarToBoolean(value)); return;
    default:
      if (!HasTransportParam(code)) throw Exception(SUnknownConnectionParam);
      SetTransportParam(code, value);
  }
}

// Codes 50-65 reach the transport option objects; without them (the base class and the universal
// connection make none) they are unknown codes.
bool TCustomDAConnection::HasTransportParam(Integer code) const noexcept {
  // One pointer answers for all three option objects. TransportParam and SetTransportParam use
  // http_options_ and proxy_options_ without a test, so a class that creates ssl_options_ must
  // create those two as well.
  if (ssl_options_ == nullptr) return false;
  return (code >= prUseHttp && code <= prProxyResolveDNS) || (code >= prSSLCA && code <= prSSLCipher);
}

Variant TCustomDAConnection::TransportParam(Integer code) const {
  switch (code) {
    case prUseHttp: return http_options_->Enabled();
    case prHttpUrl: return http_options_->Url();
    case prHttpUsername: return http_options_->Username();
    case prHttpPassword: return http_options_->Password();
    case prHttpTrustServerCertificate: return http_options_->TrustServerCertificate();
    case prProxyHostname: return proxy_options_->Hostname();
    case prProxyPort: return proxy_options_->Port();
    case prProxyUsername: return proxy_options_->Username();
    case prProxyPassword: return proxy_options_->Password();
    // Converted to a plain integer, the form in which SetTransportParam reads it back with
    // VarToInteger.
    case prProxySocksVersion: return Integer{proxy_options_->SocksVersion()};
    case prProxyResolveDNS: return proxy_options_->ResolveDNS();
    case prSSLCA: return ssl_options_->CA();
    case prSSLCert: return ssl_options_->Cert();
    case prSSLKey: return ssl_options_->Key();
    case prSSLCipher: return ssl_options_->Cipher();
    default: throw Exception(SUnknownConnectionParam);
  }
}

void TCustomDAConnection::SetTransportParam(Integer code, const Variant& value) {
  switch (code) {
    case prUseHttp: http_options_->SetEnabled(VarToBoolean(value)); return;
    case prHttpUrl: http_options_->SetUrl(VarToStr(value)); return;
    case prHttpUsername: http_options_->SetUsername(VarToStr(value)); return;
    case prHttpPassword: http_options_->SetPassword(VarToStr(value)); return;
    case prHttpTrustServerCertificate: http_options_->SetTrustServerCertificate(VarToBoolean(value)); return;
    case prProxyHostname: proxy_options_->SetHostname(VarToStr(value)); return;
    case prProxyPort: proxy_options_->SetPort(VarToInteger(value)); return;
    case prProxyUsername: proxy_options_->SetUsername(VarToStr(value)); return;
    case prProxyPassword: proxy_options_->SetPassword(VarToStr(value)); return;
    case prProxySocksVersion: {
      // Only the three versions the transport knows; anything else would reach the handshake.
      const Integer version = VarToInteger(value);
      if (version < svNoSocks || version > svSocks5) throw Exception(SInvalidSocksVersion);
      proxy_options_->SetSocksVersion(static_cast<TDalSocksVersion>(version));
      return;
    }
    case prProxyResolveDNS: proxy_options_->SetResolveDNS(VarToBoolean(value)); return;
    case prSSLCA: ssl_options_->SetCA(VarToStr(value)); return;
    case prSSLCert: ssl_options_->SetCert(VarToStr(value)); return;
    case prSSLKey: ssl_options_->SetKey(VarToStr(value)); return;
    case prSSLCipher: ssl_options_->SetCipher(VarToStr(value)); return;
    default: throw Exception(SUnknownConnectionParam);
  }
}

// ---- The stored password -----------------------------------------------------------------------

TBytes TCustomDAConnection::EncryptBytes(const TBytes& bytes) {
  TBytes result(bytes.size());
  // Flips every bit, so 0x41 becomes 0xBE. The operand is widened to int before the inversion, and
  // the cast keeps just the low byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) result[i] = static_cast<Byte>(~bytes[i]);
  return result;
}

// Inverting twice restores the input, 0x41 to 0xBE and back to 0x41, so one routine serves both
// directions. If EncryptBytes ever stops being its own inverse, this needs a body of its own.
TBytes TCustomDAConnection::DecryptBytes(const TBytes& bytes) { return EncryptBytes(bytes); }

String TCustomDAConnection::EncryptedPassword() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The inversion works on the encoded bytes, not on characters, and SetEncryptedPassword has to
  // decode with the same encoding. Each byte then becomes two upper-case digits, high half first:
  // 0xBE is written as "BE".
  const TBytes bytes = EncryptBytes(Encoding::Unicode()->GetBytesOfString(password_));
  String text;
  text.reserve(bytes.size() * 2);
  for (Byte b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

void TCustomDAConnection::SetEncryptedPassword(const String& value) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  TBytes bytes;
  // Takes whole digit pairs only, so a trailing single digit is ignored: "BEFF4" yields the bytes
  // BE and FF.
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const int high = digit(value[i]);
    const int low = digit(value[i + 1]);
    // Reading ends at the first pair that isn't hexadecimal and keeps what came before it, without
    // raising an error.
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<Byte>(high * 16 + low));
  }
  SetPassword(Encoding::Unicode()->GetString(DecryptBytes(bytes)));
}

}  // namespace halvoy
