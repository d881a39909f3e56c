// The universal connection: a connection component whose server classes, options and SQL
// dialect come from the provider its ProviderName names.
#pragma once

#include <memory>

#include "Common/components/DAError.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DBAccess.h"
#include "Common/universal/OmniOptions.h"
#include "Common/universal/OmniProvider.h"
#include "platform/rtl/Collection.h"

namespace halvoy {

class TOmniConnection;
class TOmniSqlFormatter;

// An error of the data-access layer as the universal components raise it: message, code and
// component of the error it wraps. It owns a copy of that error, so a copy of the wrapper that an
// error handler raises outlives the error being processed.
class EOmniError : public EDAError {
  HALVOY_CLASS(EOmniError, EDAError)
 public:
  // Takes a copy of error and owns it.
  static EOmniError Wrapping(const EDAError& error);

  EDAError* InnerError() const noexcept { return inner_.get(); }
  // The wrapped error's answers; false without one.
  bool IsFatalError() const override;
  bool IsKeyViolation() const override;

 private:
  EOmniError(const EDAError& error, std::shared_ptr<EDAError> inner);
  std::shared_ptr<EDAError> inner_;
};

// Runs f; a data-access error it raises rises as EOmniError (an EOmniError as it is).
template <class F>
void RunWrappingOmniErrors(F&& f) {
  try {
    f();
  } catch (const EOmniError&) {
    throw;
  } catch (const EDAError& error) {
    throw EOmniError::Wrapping(error);
  }
}

// A universal macro: a name, its value and an optional condition naming another macro.
class TOmniMacro : public TCollectionItem {
  HALVOY_CLASS(TOmniMacro, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  const String& Name() const noexcept { return name_; }
  void SetName(const String& value);
  const String& Value() const noexcept { return value_; }
  void SetValue(const String& value);
  const String& Condition() const noexcept { return condition_; }
  void SetCondition(const String& value);
  void Assign(const TPersistent* source) override;

 private:
  String name_;
  String value_;
  String condition_;
};

// The connection's macros; every change tells the connection, outside updates.
class TOmniMacros : public TOwnedCollection {
  HALVOY_CLASS(TOmniMacros, TOwnedCollection)
 public:
  explicit TOmniMacros(TPersistent* owner);
  TOmniMacro* Items(Integer index) const { return static_cast<TOmniMacro*>(TOwnedCollection::Items(index)); }
  // A new macro at the end.
  TOmniMacro* Add(const String& name, const String& value, const String& condition = String());

 protected:
  void Update(TCollectionItem* item) override;
};

class TOmniConnectionOptions : public TDAConnectionOptions {
  HALVOY_CLASS(TOmniConnectionOptions, TDAConnectionOptions)
 public:
  using TDAConnectionOptions::TDAConnectionOptions;
  bool ConvertEOL() const;
  void SetConvertEOL(bool value);
};

// The connection's SpecificOptions: a change disconnects an open connection first.
class TOmniConnectionSpecificOptions : public TSpecificOptionsHolder {
  HALVOY_CLASS(TOmniConnectionSpecificOptions, TSpecificOptionsHolder)
 public:
  explicit TOmniConnectionSpecificOptions(TOmniConnection* owner);

 protected:
  void ValuesChanging() override;

 private:
  TOmniConnection* owner_;
};

class TOmniConnection : public TCustomDAConnection {
  HALVOY_CLASS(TOmniConnection, TCustomDAConnection)
 public:
  explicit TOmniConnection(TComponent* owner);
  ~TOmniConnection() override;

  const String& ProviderName() const noexcept { return provider_name_; }
  // Trimmed; the same name in other case changes nothing; refused while connected; a name
  // without a registered provider is taken, and the first operation that needs it raises.
  void SetProviderName(const String& value);
  // The provider, or raises why there is none.
  TOmniProvider* GetProvider() const;
  // A universal dataset on this connection: the provider's options and dataset services apply.
  TOwned<TCustomDADataSet> CreateDataSet() override;
  // The provider held, none when the name has none.
  const TOmniProviderPtr& Provider() const noexcept { return provider_; }

  const String& Database() const noexcept { return database_; }
  // Trimmed; an open connection that cannot change its database is disconnected first.
  void SetDatabase(const String& value);
  Integer Port() const noexcept { return port_; }
  // Another port disconnects first.
  void SetPort(Integer value);

  TSpecificOptionsList& SpecificOptions() noexcept { return specific_options_->Values(); }
  void SetSpecificOptions(const TStrings& value);
  TOmniMacros* Macros() const noexcept { return macros_.get(); }
  void SetMacros(const TOmniMacros* value);
  TOmniConnectionOptions* Options() const;

  // A macro changed: the lists are rebuilt before the next expansion.
  void MacrosChanged();
  Integer MacrosVersion() const noexcept { return macros_version_; }
  // The provider's formatter over the text, with the connection's macros; no provider: as it is.
  void ExpandUniversalSQL(String& text);
  // The steps of ExpandUniversalSQL before the formatter reads the text (the formatter made, the
  // macro lists rebuilt; either may raise); false without a provider, where nothing is read.
  bool ReadyUniversalSQL();
  // The provider's formatter, made for the provider when there is none or another.
  const TOmniSqlFormatter& SqlFormatter();
  // Whether a condition holds: a defined name, or a macro of that name whose condition holds.
  bool IsMacroConditionTrue(Integer depth, const String& condition);
  // The active macros, as the formatter sees them.
  const TStringList& MacroNames();
  const TStringList& MacroValues();

  // Through the base; the transaction then works on this connection, on the server connection's
  // own transaction when the provider runs one transaction per connection (none known yet: its
  // own).
  void SetDefaultTransaction(TDATransaction* value);
  bool IsMultipleTransactionsSupported() const override;
  TDATransaction* UsedTransaction() const override;
  // Whether the transaction StartTransaction starts (the default one, else the internal one) is
  // active.
  bool InTransaction() const override;
  String GetCurrentSchema() override;
  Variant GetConnectionStringParam(Integer code) override;
  void SetConnectionStringParam(Integer code, const Variant& value) override;
  void DoError(Exception* error, bool& fail, bool& reconnect, bool& reexecute, Integer reconnectAttempt,
               TConnLostCause& connLostCause) override;
  void EnsureServerConnection() override;
  void SetServerConnection(TDalConnection* conn) override;
  // The universal layer's monitor, so a TOmniSQLMonitor hears this connection and its components.
  const TSQLMonitorMeta* GetSQLMonitorClass() const override;
  // The provider's server transaction class, for the universal transaction.
  TClass ServerTransactionClass() const { return GetServerTransactionClass(); }

 protected:
  void AssignTo(TPersistent* dest) const override;
  void DoConnect() override;
  void DoDisconnect() override;

  // The universal layer installs no connect dialog: a login prompt without a dialog component or
  // OnLogin connects as it is.
  TConnectDialogClass GetConnectDialogClass() const override { return nullptr; }
  TClass GetServerConnectionClass() const override;
  TClass GetServerCommandClass() const override;
  TClass GetServerRecordSetClass() const override;
  TClass GetServerMetaDataClass() const override;
  TClass GetServerTransactionClass() const override;
  // The provider's pool manager when it allows pooling, else none; its pool key class, the
  // base's when it names none.
  TConnectionPoolingManager GetConnectionPoolingManagerClass() const override;
  TClass GetConnectionParametersClass() const override;
  // The base's key, then the database, port and the connection's specific options.
  void FillConnectionParameters(TDalConnectionParameters* params) override;

  TOwned<TDAConnectionOptions> CreateOptions() override;
  TOwned<TDATransaction> CreateTransaction() override;
  TOwned<TConnectionStringBuilder> CreateConnectStringBuilder() override;
  // A universal SQL component on this connection, for the connection's own statements.
  TOwned<TComponent> CreateSQL() override;
  // A universal metadata dataset on this connection, for the connection's metadata lists.
  TOwned<TDataSet> CreateMetaData() override;

  void SetConnectionProps(TDalConnection* conn) override;
  void SetConnectionOptions(TDalConnection* conn) override;
  void AssignConnectParams(TCustomDAConnection* source) override;

 private:
  // The server connection of the provider, made when there is none, for its class getters.
  TDalConnection& ServerConnectionForClasses();
  void CheckSqlFormatter();
  void RebuildMacroLists();
  // The builder's extension follows the provider.
  void AttachProviderBuilder();

  TOmniProviderPtr provider_;
  String provider_name_;
  Integer port_ = 0;
  String database_;
  TOwned<TOmniConnectionSpecificOptions> specific_options_;
  TOwned<TOmniMacros> macros_;
  TOwned<TOmniSqlFormatter> sql_formatter_;
  TStringList macro_names_;
  TStringList macro_values_;
  bool macros_changed_ = true;
  Integer macros_version_ = 0;
};

// The provider of a component's universal connection; "Connection is not defined" (naming the
// component) without a connection, the registry's errors without a provider.
TOmniProvider* ProviderOf(TOmniConnection* connection, TComponent* component);
// The provider the connection holds; none without a connection or provider.
TOmniProvider* ProviderOrNone(const TOmniConnection* connection) noexcept;

}  // namespace halvoy
