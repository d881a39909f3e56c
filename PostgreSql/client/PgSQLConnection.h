// The PostgreSQL server connection: its settings by property id, connecting through the protocol,
// the session's encoding, date style and schema, spare connections for commands and catalogue reads,
// and the type cache that commands and record sets type their columns with.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "Common/server/DalAccess.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"

namespace halvoy {

class Encoding;
class TPgSQLNotificationsHandler;
class TPgSQLTypes;
struct TPgValueSettings;

// The session's date style (DateStyle) as the connection reads it.
enum TPgDateStyleFormat : Byte {
  dfUnknown = 0,
  dfISO = 1,
  dfSQL = 2,
  dfPostgres = 3,
  dfGerman = 4,
  dfRedwood = 5
};

using TPgNotificationReceived =
    TMethod<void(Integer processId, const String& channel, const String& payload)>;

class TPgSQLConnection : public TDalConnection {
  HALVOY_CLASS(TPgSQLConnection, TDalConnection)
 public:
  TPgSQLConnection();
  ~TPgSQLConnection() override;
  void BeforeDestruction() override;

  // An internal command runs unprepared; an internal record set too, without the extended field
  // information.
  void InitCommandProp(TDalCommand* command) override;
  void InitRecordSetProp(TDalRecordSet* recordSet) override;

  TClass GetCommandClass() override;
  TClass GetRecordSetClass() override;
  TClass GetTransactionClass() override;
  TClass GetLoaderClass() override;
  TClass GetMetaDataClass() override;
  TClass GetMapRulesClass() override;

  // Only rows (35) are made here; any other type raises "Invalid object type".
  TDBObject* CreateObject(Word dataType, TDalTransaction* transaction) override;

  void Connect(const String& connectString) override;
  void Disconnect() override;
  // A protocol Sync with wait; its errors rise, and a closed connection raises.
  void Ping() override;
  void Assign(TDalConnection* source) override;
  // Shares the source's protocol (and its open session); the protocol stays the source's.
  void AssignConnect(TDalConnection* source) override;
  void SetServer(const String& value) override;
  // A Sync with wait while valid; any failure clears the valid flag.
  bool CheckIsValid() override;
  void ReturnToPool() override;
  String GetServerVersion() override;
  String GetServerVersionFull() override;
  String GetClientVersion() override;
  bool CanChangeDatabase() override { return false; }

  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  // Whether the server is of version major.minor or later; false while disconnected (0.0).
  bool VersionAtLeast(Integer major, Integer minor) const;
  // Asks the server on a second socket to cancel the running statement.
  void BreakExec();

  // A connected connection of the same settings for a statement that must not disturb this one;
  // give it back with ReleaseSpareConnection. With answerUnread, the kept spare is handed out with
  // the answer of the COMMIT it was given back with still unread: the caller's statement reads it
  // ahead of its own and tells its failure (TPgSQLProtocol::TakeCommitFailure). spareChecked:
  // the caller ran CheckSpareCommit just before, so it is not run again. matched: the spare that
  // check found of this connection's settings, with nothing run between that sets one.
  TPgSQLConnection* GetSpareConnection(bool answerUnread = false, bool spareChecked = false,
                                       const TPgSQLConnection* matched = nullptr);
  // Keeps the connection as the spare one, returns it to its pool or frees it; the variable
  // becomes null. matched: CommitSpareWithNext just took it, with nothing run between that sets
  // a setting.
  void ReleaseSpareConnection(TPgSQLConnection*& connection, bool matched = false);
  // Ends the transaction of a spare session being given back with a COMMIT sent without waiting,
  // when the session is to be kept here as the idle spare; false, with nothing sent, otherwise.
  bool CommitSpareWithNext(TPgSQLConnection& spare);
  // Raises the failure of such a COMMIT (its error, the server's ROLLBACK in its place, or the
  // session lost before its answer), reading the answer first if it is still unread; this
  // connection's next statement, on itself or a spare session, calls it before anything is sent.
  // A statement about to take the kept spare (spareTellsIt) leaves that spare's answer unread:
  // the statement reads it with its own, in the same exchange, and tells its failure; that spare
  // is returned when its settings were found to be this connection's (nullptr otherwise).
  const TPgSQLConnection* CheckSpareCommit(bool spareTellsIt = false);
  // Keeps the failure of a spare session's COMMIT that was waited for where the session was given
  // back, for CheckSpareCommit; the first one kept is told.
  void KeepSpareCommitFailure(std::exception_ptr failure);

  // The schema statements name objects in: the cached answer, the Schema setting, or the server's
  // CURRENT_SCHEMA(), cached until disconnect or a new schema.
  String GetCurrentSchema();
  // The schema names as string literals: mode 0 joined by "," (an IN list), mode 1 as the
  // "WHEN 'name' THEN index" branches of an ordering CASE.
  String MakeSchemaList(Integer mode) const;

  // Raises the protocol's error again naming the component, after the connection-loss path had its
  // say; a handled loss ends the operation silently (EAbort).
  [[noreturn]] void ProcessError(const EPgError& error, TComponent* component);

  // The text as a string literal for this session: quotes doubled, and backslashes too where the
  // server reads them as escapes.
  String QuoteLiteral(const String& text) const;
  // The session reads backslashes in plain string literals as escapes.
  bool BackslashEscapes() const;

  // The connection's notifications handler, made on first use.
  TPgSQLNotificationsHandler* GetNotificationsHandler();

  // Runs sql as one simple query on this session (server errors through ProcessError); returns the
  // command tag's first word of its last statement ("COMMIT", "ROLLBACK", "SET" ...).
  String ExecuteSimple(const String& sql);
  // The first value of the first row of sql as text; empty without a row.
  String SelectValue(const String& sql);
  // Every row of sql, each value as text (a null as empty text).
  std::vector<std::vector<String>> SelectRows(const String& sql);

  // The session's settings the value converters work with.
  TPgValueSettings ValueSettings() const;

  // Expires when this connection is destroyed: objects that name the connection without owning
  // it (large objects of fields and parameters) see it gone instead of reaching freed memory.
  std::weak_ptr<const bool> LifeToken() const noexcept { return life_; }
  TPgSQLProtocol* GetProtocol() const noexcept { return protocol_; }
  TPgSQLTypes* GetTypes() const noexcept { return types_.get(); }
  TProtocolVersion GetProtocolVersion() const noexcept { return protocol_version_; }
  bool GetInTransaction() const noexcept { return in_transaction_; }
  void SetInTransaction(bool value) noexcept { in_transaction_ = value; }

  const String& Database() const noexcept { return database_; }
  Integer Port() const noexcept { return port_; }
  const String& ApplicationName() const noexcept { return application_name_; }
  TSSLMode SSLMode() const noexcept { return ssl_mode_; }
  bool UseUnicode() const noexcept { return use_unicode_; }
  bool ServerIsUnicode() const noexcept { return server_is_unicode_; }
  const String& Charset() const noexcept { return charset_; }
  const String& MessagesCharset() const noexcept { return messages_charset_; }
  // 1 to 4: how many bytes a declared character may take in the client encoding.
  Integer BytesPerChar() const noexcept { return bytes_per_char_; }
  const String& Schema() const noexcept { return schema_; }
  bool SeveralSchemas() const noexcept { return several_schemas_; }
  const std::vector<String>& SchemaNames() const noexcept { return schema_names_; }
  bool PgDateTimeObjects() const noexcept { return pg_date_time_objects_; }
  bool IntervalAsText() const noexcept { return interval_as_text_; }
  bool GeometricObjects() const noexcept { return geometric_objects_; }
  bool CompositeObjects() const noexcept { return composite_objects_; }
  bool DomainBaseTypes() const noexcept { return domain_base_types_; }
  bool GeometryObjects() const noexcept { return geometry_objects_; }
  bool DeliverNoticesAtOnce() const noexcept { return deliver_notices_at_once_; }
  bool IntegerDateTimes() const noexcept { return integer_date_times_; }
  bool ByteaHex() const noexcept { return bytea_hex_; }
  // The session's DateStyle as the server last reported it.
  TPgDateStyleFormat DateStyleFormat() const {
    FollowServerParameters();
    return date_style_format_;
  }
  Byte DateOrder() const {
    FollowServerParameters();
    return date_order_;
  }
  Integer NumericLimitsPrecision() const noexcept { return numeric_precision_; }
  Integer NumericLimitsScale() const noexcept { return numeric_scale_; }
  TIPVersion IPVersion() const noexcept { return ip_version_; }
  Int64 LastRowOID() const noexcept { return last_row_oid_; }
  void SetLastRowOID(Int64 value) noexcept { last_row_oid_ = value; }
  bool RedshiftServer() const noexcept { return redshift_server_; }
  bool ReducedProtocolServer() const noexcept { return reduced_protocol_server_; }
  bool MultipleConnections() const noexcept { return multiple_connections_; }
  // The decoder of the client encoding (the ANSI code page's when none fits); null until connected.
  Encoding* ClientEncoding() const noexcept { return client_encoding_; }
  // Decimals of the server's money unit, read once per session.
  Integer MoneyFractionDigits() const noexcept { return money_fraction_digits_; }
  // The session's default_transaction_isolation as read at the connect ("read committed"), empty
  // where the version's query did not read it.
  const String& DefaultIsolation() const noexcept { return default_isolation_; }
  // The same in capitals, as a level's name is written: compared at each statement's BEGIN.
  const String& DefaultIsolationUpper() const noexcept { return default_isolation_upper_; }

  const TPgNoticeEvent& OnNotice() const noexcept { return on_notice_; }
  void SetOnNotice(const TPgNoticeEvent& value) noexcept { on_notice_ = value; }
  const TPgNotificationReceived& OnNotification() const noexcept { return on_notification_; }
  void SetOnNotification(const TPgNotificationReceived& value) noexcept { on_notification_ = value; }

  // The order and format codes of a DateStyle text ("ISO, MDY").
  static void ParseDateStyle(const String& text, TPgDateStyleFormat& format, Byte& order);

 protected:
  // A new protocol object of the class the protocol version asks for (tests give their own).
  virtual TOwned<TPgSQLProtocol> CreateProtocol();

 private:
  // Settings read by the version's query, beside the version.
  struct TReadWithVersion {
    std::optional<String> ByteaOutput;
    std::optional<String> MoneyScale;
    String DefaultIsolation;
  };
  TReadWithVersion OpenProtocol();
  TReadWithVersion ReadServerVersion();
  void SetupEncoding();
  void SetSchema(const String& value);
  void ReadServerSettings(const TReadWithVersion& read);
  // Takes up the settings the server reported since they were last read (a SET changes the
  // DateStyle the text of dates is written in).
  void FollowServerParameters() const;
  void ApplyUseUnicode();
  void DoNotice(TPgErrors* notices);
  void DoNotification(const String& channel, Integer processId, const String& payload);
  void FreeProtocol();
  // Whether a spare connection's session was opened with this connection's session settings
  // (server, login, charsets, schema, ...), so it runs statements as this one's would.
  bool SpareMatches(const TPgSQLConnection& spare) const;
  // Gives a kept spare the settings that type columns (the object flags, the numeric limits).
  void PassTypingSettings(TPgSQLConnection& spare) const;
  // Reads the answer of the COMMIT spare was given back with, keeping a failure for
  // CheckSpareCommit; a session lost meanwhile is freed. Not under lock_: the protocol's lock is
  // taken here, and a statement losing its session under that lock disconnects this connection.
  void SettleSpareCommit(TOwned<TPgSQLConnection>& spare);
  // Whether a spare given back now is kept as the idle one. Under lock_.
  // matched: the settings were compared just before, with nothing run between that sets one.
  bool KeepsSpare(const TPgSQLConnection& spare, bool matched = false) const;
  // The session's check (Ping, validation): a Sync whose wait is bounded whatever the last
  // statement's timeout was.
  void SyncWithinTimeout();
  // One simple query under the protocol lock; its rows when rows is given.
  String RunSimple(const String& sql, std::vector<std::vector<String>>* rows);

  const std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
  String database_;
  Integer port_ = 0;
  TProtocolVersion protocol_version_ = pvAuto;
  Integer connection_timeout_ = 0;
  String application_name_;
  TSSLMode ssl_mode_ = smDisable;
  bool use_unicode_ = false;
  bool server_is_unicode_ = true;
  String charset_;
  String messages_charset_;
  // The client encoding the session was set to (its PostgreSQL name, upper case).
  String client_charset_;
  String server_charset_;
  Integer bytes_per_char_ = 1;
  String schema_;
  bool several_schemas_ = false;
  std::vector<String> schema_names_;
  String current_schema_;
  bool pg_date_time_objects_ = false;
  bool interval_as_text_ = false;
  bool geometric_objects_ = false;
  bool composite_objects_ = false;
  bool domain_base_types_ = false;
  bool geometry_objects_ = false;
  bool deliver_notices_at_once_ = false;
  TCriticalSection lock_;
  // Owned unless borrowed through AssignConnect (GetOwnsLink).
  TPgSQLProtocol* protocol_ = nullptr;
  TOwned<TPgSQLTypes> types_;
  bool in_transaction_ = false;
  bool integer_date_times_ = true;
  bool bytea_hex_ = true;
  // Follow the server's reports (FollowServerParameters): a SET in a statement changes them.
  mutable TPgDateStyleFormat date_style_format_ = dfISO;
  mutable Byte date_order_ = 2;
  // standard_conforming_strings is off: literals escape their backslashes.
  mutable bool backslash_escapes_ = false;
  mutable Cardinal parameter_reports_followed_ = 0;
  Integer numeric_precision_ = 0;
  Integer numeric_scale_ = 0;
  TIPVersion ip_version_ = ivIPv4;
  Int64 last_row_oid_ = 0;
  bool redshift_server_ = false;
  bool reduced_protocol_server_ = false;
  bool multiple_connections_ = true;
  Integer money_fraction_digits_ = 2;
  String default_isolation_;
  String default_isolation_upper_;
  TOwned<TPgSQLConnection> spare_connection_;
  // A spare session was given back with its COMMIT unread, or that COMMIT's failure waits.
  std::atomic<bool> spare_commit_check_{false};
  std::exception_ptr spare_commit_failure_;
  TOwned<TPgSQLNotificationsHandler> notifications_handler_;
  Encoding* client_encoding_ = nullptr;
  TPgNoticeEvent on_notice_;
  TPgNotificationReceived on_notification_;
};

// A text as a string literal: quotes doubled, and backslashes too where the server reads them as
// escapes.
String QuoteLiteral(const String& text, bool backslashEscapes);

// The unit-wide default of NumericLimits ("precision[,scale]"), which new connections take.
const String& DefaultNumericLimits();
void SetDefaultNumericLimits(const String& value);

}  // namespace halvoy
