// The universal connection: the provider by name, its server classes and options, the
// universal macros and the connection text.
#include "Common/universal/OmniConnection.h"

#include "Common/CommonConsts.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/universal/OmniConnectionString.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniMetaData.h"
#include "Common/universal/OmniSQL.h"
#include "Common/universal/OmniSQLMonitor.h"
#include "Common/universal/OmniSqlFormatter.h"
#include "Common/universal/OmniTransaction.h"
#include "Common/universal/UniversalConsts.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EOmniError, EDAError)
HALVOY_COLLECTION_ITEM_IMPL(TOmniMacro, TCollectionItem)
HALVOY_CLASS_IMPL(TOmniMacros, TOwnedCollection)
HALVOY_CLASS_IMPL(TOmniConnectionOptions, TDAConnectionOptions)
HALVOY_CLASS_IMPL(TOmniConnectionSpecificOptions, TSpecificOptionsHolder)
HALVOY_CLASS_IMPL(TOmniConnection, TCustomDAConnection)

// ---- The error ---------------------------------------------------------------------------------

EOmniError::EOmniError(const EDAError& error, std::shared_ptr<EDAError> inner)
    : EDAError(error.ErrorCode(), error.Message()), inner_(std::move(inner)) {
  // The base constructor takes only the code and the message, so the component has to be carried
  // over separately.
  SetComponent(error.Component());
}

// The copy is made through the error's run-time class, so a provider's own error type survives
// inside the wrapper instead of being cut down to EDAError. Copies of the wrapper share that inner
// error.
EOmniError EOmniError::Wrapping(const EDAError& error) {
  std::shared_ptr<EDAError> copy(dynamic_cast<EDAError*>(error.ClassType()->NewCopy(error)));
  return EOmniError(error, std::move(copy));
}

// The wrapper keeps only code, message and component, so whether an error is fatal is answered by
// the inner error's class. Without an inner error the answer is false.
bool EOmniError::IsFatalError() const { return inner_ != nullptr && inner_->IsFatalError(); }

bool EOmniError::IsKeyViolation() const { return inner_ != nullptr && inner_->IsKeyViolation(); }

// ---- Macros ------------------------------------------------------------------------------------

void TOmniMacro::SetName(const String& value) {
  // An equal value ends here without a change notice, so the macro lists are not rebuilt for
  // nothing. The other two setters do the same.
  if (value == name_) return;
  name_ = value;
  Changed(false);
}

void TOmniMacro::SetValue(const String& value) {
  if (value == value_) return;
  value_ = value;
  Changed(false);
}

void TOmniMacro::SetCondition(const String& value) {
  if (value == condition_) return;
  condition_ = value;
  Changed(false);
}

// A source of another class is left to the base class. Otherwise the setters are used rather than
// the fields, so each real change is notified.
void TOmniMacro::Assign(const TPersistent* source) {
  const auto* macro = dynamic_cast<const TOmniMacro*>(source);
  if (macro == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  SetName(macro->name_);
  SetValue(macro->value_);
  SetCondition(macro->condition_);
}

TOmniMacros::TOmniMacros(TPersistent* owner) : TOwnedCollection(owner, CollectionItemClass<TOmniMacro>()) {}

// The three setters run inside one update, so the owner hears of them once, at EndUpdate. The new
// item itself is added before that update begins.
TOmniMacro* TOmniMacros::Add(const String& name, const String& value, const String& condition) {
  auto* macro = static_cast<TOmniMacro*>(TOwnedCollection::Add());
  BeginUpdate();
  macro->SetName(name);
  macro->SetValue(value);
  macro->SetCondition(condition);
  EndUpdate();
  return macro;
}

void TOmniMacros::Update(TCollectionItem* item) {
  TOwnedCollection::Update(item);
  // Inside BeginUpdate and EndUpdate the count is not zero and the notice is held back. An owner
  // that is not a TOmniConnection is simply not told.
  if (UpdateCount() != 0) return;
  if (auto* connection = dynamic_cast<TOmniConnection*>(GetOwner())) connection->MacrosChanged();
}

// ---- Options -----------------------------------------------------------------------------------

bool TOmniConnectionOptions::ConvertEOL() const { return Owner()->ConvertEOL(); }

void TOmniConnectionOptions::SetConvertEOL(bool value) { Owner()->SetConvertEOL(value); }

// The holder asks for the provider through this function each time, so it follows a later change
// of provider. With mustExist it goes through the checking GetProvider; otherwise it may get null.
TOmniConnectionSpecificOptions::TOmniConnectionSpecificOptions(TOmniConnection* owner)
    : TSpecificOptionsHolder(owner,
                             [owner](bool mustExist) -> TOmniProvider* {
                               return mustExist ? owner->GetProvider() : owner->Provider().get();
                             }),
      owner_(owner) {}

// The connection is closed before the values change, so an open session does not run with options
// other than those it was opened with. The new values reach the server connection through
// EnsureServerConnection or SetConnectionOptions.
void TOmniConnectionSpecificOptions::ValuesChanging() {
  Assert(owner_ != nullptr, "Specific options without a connection");
  if (owner_->Connected()) owner_->Disconnect();
}

// ---- The connection ----------------------------------------------------------------------------

TOmniConnection::TOmniConnection(TComponent* owner)
    : TCustomDAConnection(owner),
      specific_options_(MakeOwned<TOmniConnectionSpecificOptions>(this)),
      macros_(MakeOwned<TOmniMacros>(this)) {
  // Macro names match without regard to case, in the list itself as well as in the upper-cased
  // names RebuildMacroLists puts there.
  macro_names_.SetCaseSensitive(false);
}

TOmniConnection::~TOmniConnection() = default;

// Callers use the result without a null test, so this is the way in for code that needs a
// provider; CheckProviderRegistered is given the name when there is none. Code that can do without
// one reads provider_ or Provider() instead.
TOmniProvider* TOmniConnection::GetProvider() const {
  if (provider_ == nullptr) OmniProviders().CheckProviderRegistered(provider_name_);
  return provider_.get();
}

void TOmniConnection::SetProviderName(const String& value) {
  const String name = Trim(value);
  // The comparison ignores case, so changing "abc" to "ABC" does nothing and the stored name keeps
  // its old spelling.
  if (SameText(name, provider_name_)) return;
  if (Connected()) DatabaseError(SProviderChangeOnActive);
  // The lookup comes before anything else is changed: if it raises, the old provider, name and
  // server connection are all still in place.
  provider_ = name.empty() ? nullptr : OmniProviders().GetProvider(name);
  // The server connection was made from the old provider's class and cannot serve the new one.
  FreeServerConnection();
  provider_name_ = name;
  // Macro conditions are tested against the provider's formatter, so a condition that held for the
  // old provider may fail for the new one, although no macro was edited.
  macros_changed_ = true;
  AttachProviderBuilder();
}

// Does nothing while no builder exists; CreateConnectStringBuilder attaches the class when one is
// made. Without a provider, null takes away the extension of the previous one.
void TOmniConnection::AttachProviderBuilder() {
  if (TConnectionStringBuilder* builder = ConnectStringBuilder()) {
    builder->SetExtStringBuilderClass(
        provider_ != nullptr ? provider_->ProviderClass()->GetConnectionStringBuilderClass() : nullptr);
  }
}

void TOmniConnection::SetDatabase(const String& value) {
  const String database = Trim(value);
  if (database == database_) return;
  TDalConnection* conn = ServerConnection();
  // An open connection is closed only if its server connection cannot switch databases; otherwise
  // it stays open and receives the new name below.
  if (Connected() && conn != nullptr && !conn->CanChangeDatabase()) Disconnect();
  database_ = database;
  // The server connection is asked for again rather than taken from conn, because Disconnect may
  // have run in between.
  if (ServerConnection() != nullptr) ServerConnection()->SetProp(prDatabase, database_);
}

void TOmniConnection::SetPort(Integer value) {
  if (value == port_) return;
  // Unlike the database, the port cannot change on an open connection, so this disconnects without
  // asking the server connection.
  Disconnect();
  port_ = value;
  if (ServerConnection() != nullptr) ServerConnection()->SetProp(prPort, port_);
}

void TOmniConnection::SetSpecificOptions(const TStrings& value) { SpecificOptions().Assign(&value); }

void TOmniConnection::SetMacros(const TOmniMacros* value) { macros_->Assign(value); }

TOmniConnectionOptions* TOmniConnection::Options() const {
  // The cast is unchecked and holds because CreateOptions makes a TOmniConnectionOptions. A class
  // that overrides CreateOptions must keep to a descendant of it.
  return static_cast<TOmniConnectionOptions*>(TCustomDAConnection::Options());
}

TOwned<TDAConnectionOptions> TOmniConnection::CreateOptions() {
  return MakeOwned<TOmniConnectionOptions>(this);
}

// The transaction gets no owner component: the returned TOwned is what keeps it alive. It is tied
// to this connection before anyone sees it.
TOwned<TDATransaction> TOmniConnection::CreateTransaction() {
  auto transaction = MakeOwned<TOmniTransaction>(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

TOwned<TConnectionStringBuilder> TOmniConnection::CreateConnectStringBuilder() {
  auto builder =
      MakeOwned<TOmniConnectionStringBuilder>(MakeMethod<&TOmniConnection::GetConnectionStringParam>(this),
                                              MakeMethod<&TOmniConnection::SetConnectionStringParam>(this));
  // The provider may have been set before the builder existed, when AttachProviderBuilder had
  // nothing to attach to.
  if (provider_ != nullptr) {
    builder->SetExtStringBuilderClass(provider_->ProviderClass()->GetConnectionStringBuilderClass());
  }
  return builder;
}

void TOmniConnection::AssignTo(TPersistent* dest) const {
  TCustomDAConnection::AssignTo(dest);
  auto* target = dynamic_cast<TOmniConnection*>(dest);
  if (target == nullptr) return;
  // The provider goes first: setting it frees the target's server connection, and the specific
  // options assigned last are looked up through the provider.
  target->SetProviderName(provider_name_);
  target->SetDatabase(database_);
  target->SetPort(port_);
  target->SetMacros(macros_.get());
  target->SetIOHandler(IOHandler());
  target->SetSpecificOptions(specific_options_->Values());
}

// Copies what is needed to reach the same server: provider, database, port and specific options.
// Macros and the IO handler are left as they are, whereas AssignTo copies them too.
void TOmniConnection::AssignConnectParams(TCustomDAConnection* source) {
  TCustomDAConnection::AssignConnectParams(source);
  auto* omni = dynamic_cast<TOmniConnection*>(source);
  if (omni == nullptr) return;
  SetProviderName(omni->provider_name_);
  SetDatabase(omni->database_);
  SetPort(omni->port_);
  TSpecificOptionsList& options = SpecificOptions();
  // Cleared first, so options set here but absent in the source do not survive.
  options.Clear();
  const TSpecificOptionsList& from = omni->SpecificOptions();
  for (Integer i = 0; i < from.Count(); ++i) options.Add(from.Strings(i));
}

// ---- Connecting --------------------------------------------------------------------------------

void TOmniConnection::DoConnect() {
  RunWrappingOmniErrors([this] { TCustomDAConnection::DoConnect(); });
  // With no database named, the one the server chose is read back after connecting. It goes
  // straight into the field, because SetDatabase would send it to the server connection again.
  if (GetProvider()->IsDatabaseSupported() && database_.empty()) {
    Variant value;
    ServerConnection()->GetProp(prDatabase, value);
    database_ = VarToStr(value);
  }
}

void TOmniConnection::DoDisconnect() {
  RunWrappingOmniErrors([this] { TCustomDAConnection::DoDisconnect(); });
}

// An existing server connection only needs the options changed since they were last sent. Asking
// for the provider first means a missing one is noticed before any server connection is made.
void TOmniConnection::EnsureServerConnection() {
  TOmniProvider* provider = GetProvider();
  TDalConnection* conn = ServerConnection();
  if (conn == nullptr) {
    TCustomDAConnection::EnsureServerConnection();
    return;
  }
  if (specific_options_->IsModified()) {
    provider->SetObjectProps(conn, SpecificOptions());
    // Cleared only after the options were sent, so a failure in SetObjectProps leaves them marked
    // for the next call.
    specific_options_->SetIsModified(false);
  }
}

const TSQLMonitorMeta* TOmniConnection::GetSQLMonitorClass() const {
  return SQLMonitorClassOf(TOmniSQLMonitor::StaticClass());
}

void TOmniConnection::SetServerConnection(TDalConnection* conn) {
  TCustomDAConnection::SetServerConnection(conn);
  // A server connection just taken over may carry another auto-commit setting, so this
  // connection's own is sent at once. Null means there is none to set.
  if (conn != nullptr) conn->SetProp(prAutoCommit, AutoCommit());
}

void TOmniConnection::SetConnectionProps(TDalConnection* conn) {
  TCustomDAConnection::SetConnectionProps(conn);
  TOmniProvider* provider = GetProvider();
  // A provider without databases or ports is not sent these properties at all, not even as empty
  // values.
  if (provider->IsDatabaseSupported()) conn->SetProp(prDatabase, database_);
  if (provider->IsPortSupported()) conn->SetProp(prPort, port_);
}

TConnectionPoolingManager TOmniConnection::GetConnectionPoolingManagerClass() const {
  const TOmniProvider* provider = GetProvider();
  // Null stands for a provider that has no pooling.
  return provider->IsPoolingSupported() ? provider->GetConnectionPoolingManagerClass() : nullptr;
}

TClass TOmniConnection::GetConnectionParametersClass() const {
  const TClass cls = GetProvider()->GetConnectionParametersClass();
  return cls != nullptr ? cls : TCustomDAConnection::GetConnectionParametersClass();
}

// Puts on the parameter object what SetConnectionProps and SetConnectionOptions put on a server
// connection, so a property added there may be needed here too. The modified flag stays as it is,
// since no server connection has received the options yet.
void TOmniConnection::FillConnectionParameters(TDalConnectionParameters* params) {
  TCustomDAConnection::FillConnectionParameters(params);
  TOmniProvider* provider = GetProvider();
  if (provider->IsDatabaseSupported()) params->SetProp(prDatabase, database_);
  if (provider->IsPortSupported()) params->SetProp(prPort, port_);
  provider->SetObjectProps(params, SpecificOptions());
}

void TOmniConnection::SetConnectionOptions(TDalConnection* conn) {
  TCustomDAConnection::SetConnectionOptions(conn);
  conn->SetProp(prDefaultSortType, static_cast<Integer>(Options()->DefaultSortType()));
  GetProvider()->SetObjectProps(conn, SpecificOptions());
  // All options have just been sent, so EnsureServerConnection need not send them again.
  specific_options_->SetIsModified(false);
}

// Handlers see provider errors as EOmniError. An error that is already wrapped, or is no EDAError,
// is passed on as it is, which avoids a wrapper around a wrapper. The decisions on failing,
// reconnecting and executing again come back through the reference parameters in both cases.
void TOmniConnection::DoError(Exception* error, bool& fail, bool& reconnect, bool& reexecute,
                              Integer reconnectAttempt, TConnLostCause& connLostCause) {
  auto* daError = dynamic_cast<EDAError*>(error);
  if (daError == nullptr || dynamic_cast<EOmniError*>(error) != nullptr) {
    TCustomDAConnection::DoError(error, fail, reconnect, reexecute, reconnectAttempt, connLostCause);
    return;
  }
  // A copy, not the error itself: a handler may raise the wrapper past the error's life.
  EOmniError wrapper = EOmniError::Wrapping(*daError);
  TCustomDAConnection::DoError(&wrapper, fail, reconnect, reexecute, reconnectAttempt, connLostCause);
}

// ---- Classes and answers of the provider -------------------------------------------------------

TClass TOmniConnection::GetServerConnectionClass() const { return GetProvider()->GetConnectionClass(); }

// The command, record set, metadata and transaction classes are known to the server connection,
// not to the provider, so one has to exist before they can be asked for.
TDalConnection& TOmniConnection::ServerConnectionForClasses() {
  GetProvider();
  EnsureServerConnection();
  return *ServerConnection();
}

TClass TOmniConnection::GetServerCommandClass() const {
  // Asking for a class may create the server connection, which a const method could not do. The
  // cast relies on the connection object itself not being const.
  return const_cast<TOmniConnection*>(this)->ServerConnectionForClasses().GetCommandClass();
}

TClass TOmniConnection::GetServerRecordSetClass() const {
  return const_cast<TOmniConnection*>(this)->ServerConnectionForClasses().GetRecordSetClass();
}

TClass TOmniConnection::GetServerMetaDataClass() const {
  return const_cast<TOmniConnection*>(this)->ServerConnectionForClasses().GetMetaDataClass();
}

TClass TOmniConnection::GetServerTransactionClass() const {
  return const_cast<TOmniConnection*>(this)->ServerConnectionForClasses().GetTransactionClass();
}

void TOmniConnection::SetDefaultTransaction(TDATransaction* value) {
  TCustomDAConnection::SetDefaultTransaction(value);
  // The internal transaction is already the connection's own and needs no further link.
  if (value == nullptr || value == InternalTransaction()) return;
  value->SetDefaultConnection(this);
  // The field is read instead of calling GetProvider, so a transaction can be assigned before a
  // provider is chosen. With a provider of one transaction, value has to share the server
  // transaction and cannot open its own.
  if (provider_ != nullptr && !provider_->IsMultipleTransactionsSupported())
    value->SetSharesServerTransaction(true);
}

bool TOmniConnection::IsMultipleTransactionsSupported() const {
  return GetProvider()->IsMultipleTransactionsSupported();
}

// With several transactions available, the default transaction is used only while it is active;
// otherwise statements run in the internal one. With a single transaction the base class decides.
TDATransaction* TOmniConnection::UsedTransaction() const {
  if (!IsMultipleTransactionsSupported()) return TCustomDAConnection::UsedTransaction();
  if (DefaultTransaction() != nullptr && DefaultTransaction()->Active())
    return TCustomDAConnection::UsedTransaction();
  return InternalTransaction();
}

// If a default transaction is set, only that one is looked at: when it is idle the answer is
// false, even if the internal transaction is active.
bool TOmniConnection::InTransaction() const {
  const TDATransaction* transaction =
      DefaultTransaction() != nullptr ? DefaultTransaction() : InternalTransaction();
  return transaction != nullptr && transaction->Active();
}

String TOmniConnection::GetCurrentSchema() {
  if (provider_name_.empty()) DatabaseError(SProviderNotDefined);
  return GetProvider()->GetDefaultSchemaName();
}

// ---- The connection text -----------------------------------------------------------------------

Variant TOmniConnection::GetConnectionStringParam(Integer code) {
  // The connection's own properties come first, then the provider's options, then the base class.
  // A code listed here therefore never reaches a provider option with the same number.
  switch (code) {
    case prUsername: return Username();
    case prPassword: return Password();
    case prServer: return Server();
    case prDatabase: return database_;
    case prPort: return port_;
    case cpProviderName: return provider_name_;
    default: break;
  }
  if (provider_ != nullptr) {
    if (TOption* option = provider_->GetConnectionOptions()->FindByPropId(code)) {
      const String text = SpecificOptions().GetValue(option->OptionTitle());
      // An option that was not set answers with its default. A stored text is turned back into the
      // option's own type.
      return text.empty() ? option->DefaultValue() : option->StringToValue(text);
    }
  }
  return TCustomDAConnection::GetConnectionStringParam(code);
}

void TOmniConnection::SetConnectionStringParam(Integer code, const Variant& value) {
  switch (code) {
    case prUsername: SetUsername(VarToStr(value)); return;
    case prPassword: SetPassword(VarToStr(value)); return;
    case prServer: SetServer(VarToStr(value)); return;
    case prDatabase: SetDatabase(VarToStr(value)); return;
    // Spaces around the number are accepted, but StrToInt raises an error for a text that is no
    // integer.
    case prPort: SetPort(StrToInt(Trim(VarToStr(value)))); return;
    case cpProviderName: SetProviderName(VarToStr(value)); return;
    default: break;
  }
  // Provider options are found only once a provider is set; before that their codes fall through
  // to the base class. The provider name must therefore be assigned before the options that belong
  // to it.
  if (provider_ != nullptr) {
    if (TOption* option = provider_->GetConnectionOptions()->FindByPropId(code)) {
      SpecificOptions().SetValue(option->OptionTitle(), option->ValueToString(value));
      return;
    }
  }
  TCustomDAConnection::SetConnectionStringParam(code, value);
}

// ---- Universal macros --------------------------------------------------------------------------

void TOmniConnection::MacrosChanged() {
  // The lists are only marked here and rebuilt when next needed, so many edits in a row cost one
  // rebuild. The version number grows with each notice, so a holder of an older number can tell
  // that the macros changed.
  macros_changed_ = true;
  ++macros_version_;
}

// The reference is good only until CheckSqlFormatter replaces the formatter for another class.
// Changed macros are not brought up to date here; ReadyUniversalSQL does that.
const TOmniSqlFormatter& TOmniConnection::SqlFormatter() {
  CheckSqlFormatter();
  return *sql_formatter_;
}

TOwned<TCustomDADataSet> TOmniConnection::CreateDataSet() {
  auto dataSet = MakeOwned<TCustomOmniDataSet>(nullptr);
  dataSet->SetConnection(this);
  return dataSet;
}

TOwned<TComponent> TOmniConnection::CreateSQL() {
  auto sql = MakeOwned<TOmniSQL>(nullptr);
  sql->SetConnection(this);
  return sql;
}

TOwned<TDataSet> TOmniConnection::CreateMetaData() {
  auto metaData = MakeOwned<TOmniMetaData>(nullptr);
  metaData->SetConnection(this);
  return metaData;
}

// The formatter is kept as long as the provider asks for the same class, and made anew when a
// change of provider brings another.
void TOmniConnection::CheckSqlFormatter() {
  TClass formatterClass = GetProvider()->GetSqlFormatterClass();
  if (sql_formatter_ != nullptr && sql_formatter_->ClassType() == formatterClass) return;
  // The old formatter goes first, so if creating the new one raises, the pointer is null and the
  // next call tries again.
  sql_formatter_.reset();
  sql_formatter_.reset(NewObjectOf<TOmniSqlFormatter>(formatterClass));
  // The formatter is given the addresses of the two member lists. RebuildMacroLists clears and
  // refills these same objects and must not replace them.
  sql_formatter_->SetUserMacros(&macro_names_, &macro_values_);
  sql_formatter_->SetParserClass(GetProvider()->GetParserClass());
}

// The condition must arrive trimmed and in upper case, since it is compared directly with
// upper-cased names. A chain without repetition cannot be longer than the number of macros. With
// two macros, A needing B and B needing A, the search goes B at depth 1, A at 2, and B at 3 raises
// the cyclic error.
bool TOmniConnection::IsMacroConditionTrue(Integer depth, const String& condition) {
  if (depth > macros_->Count()) DatabaseError(SCyclicMacroConditions);
  CheckSqlFormatter();
  // A name the formatter already knows settles the question without following the macros.
  if (sql_formatter_->IsMacroDefined(condition)) return true;
  for (Integer i = 0; i < macros_->Count(); ++i) {
    const TOmniMacro* macro = macros_->Items(i);
    if (UpperCase(macro->Name()) != condition) continue;
    const String inner = UpperCase(Trim(macro->Condition()));
    // Several macros may share a name, and one whose own condition holds is enough. If this one
    // fails, the loop goes on to the next.
    if (inner.empty() || IsMacroConditionTrue(depth + 1, inner)) return true;
  }
  return false;
}

// The two lists run in parallel: the value of a name has the same index. The first macro that
// applies adds the name; a later conditional one may replace a plain value, a later plain one
// never does. With T as "x" plain, then "y" and "z" both under true conditions, "y" replaces "x"
// and uses up the mark, so "z" is ignored.
void TOmniConnection::RebuildMacroLists() {
  macro_names_.Clear();
  macro_values_.Clear();
  // Names whose value came from a macro without condition since a conditional one last won.
  TStringList unconditional;
  unconditional.SetCaseSensitive(false);
  for (Integer i = 0; i < macros_->Count(); ++i) {
    const TOmniMacro* macro = macros_->Items(i);
    const String condition = UpperCase(Trim(macro->Condition()));
    if (!condition.empty() && !IsMacroConditionTrue(1, condition)) continue;
    const String name = UpperCase(macro->Name());
    const Integer index = macro_names_.IndexOf(name);
    if (index < 0) {
      macro_names_.Add(name);
      macro_values_.Add(macro->Value());
    } else if (!condition.empty()) {
      const Integer seen = unconditional.IndexOf(name);
      if (seen >= 0) {
        macro_values_.SetStrings(index, macro->Value());
        unconditional.Delete(seen);
      }
    }
    // Each plain macro leaves a mark and each replacement uses one up. A plain macro after a
    // conditional one thus keeps the value but lets the next conditional one replace it.
    if (condition.empty()) unconditional.Add(name);
  }
  // Reset only at the end: if a cyclic condition raises, the half-filled lists stay marked as out
  // of date and are rebuilt on the next call.
  macros_changed_ = false;
}

const TStringList& TOmniConnection::MacroNames() {
  // Conditions cannot be tested without a provider, so the lists stay as last built and the mark
  // is kept until there is one.
  if (macros_changed_ && provider_ != nullptr) RebuildMacroLists();
  return macro_names_;
}

const TStringList& TOmniConnection::MacroValues() {
  if (macros_changed_ && provider_ != nullptr) RebuildMacroLists();
  return macro_values_;
}

void TOmniConnection::ExpandUniversalSQL(String& text) {
  // Without a provider the text is left exactly as it came, macros included.
  if (ReadyUniversalSQL()) sql_formatter_->Expand(text);
}

bool TOmniConnection::ReadyUniversalSQL() {
  if (provider_ == nullptr) return false;
  // The formatter must be in place before it is used: conditions in the rebuild are tested against
  // it, and callers use sql_formatter_ directly after a true result.
  CheckSqlFormatter();
  if (macros_changed_) RebuildMacroLists();
  return true;
}

// ---- Providers of the components ---------------------------------------------------------------

TOmniProvider* ProviderOf(TOmniConnection* connection, TComponent* component) {
  // The component is passed along so that the error names the one lacking a connection, not the
  // connection.
  if (connection == nullptr) DatabaseError(SConnectionNotDefined, component);
  return connection->GetProvider();
}

// The counterpart for code that can work without a provider: it reads the stored one and raises
// nothing, giving null for a missing connection or provider.
TOmniProvider* ProviderOrNone(const TOmniConnection* connection) noexcept {
  return connection != nullptr ? connection->Provider().get() : nullptr;
}

}  // namespace halvoy
