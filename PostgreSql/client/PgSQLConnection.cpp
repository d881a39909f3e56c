/*
 * Opens and runs a PostgreSQL session for the data-access layer: it holds the settings, hands them
 * to a protocol object and sends the connection's own small statements through RunSimple. Connect
 * learns the server's version first, because the encoding, the formatting settings and the SQL it
 * sends after that depend on it. What it learns stays in fields from which value settings and
 * quoted literals are built, refreshed when the server reports changed parameters. The protocol
 * may be borrowed from another connection, which then remains its owner. One idle spare connection
 * can wait under lock_, and a COMMIT still unanswered on it is settled, and its failure raised,
 * through CheckSpareCommit.
 */
#include "PostgreSql/client/PgSQLConnection.h"

#include <utility>

#include "Common/base/Encoding.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/vio/DalVioOptions.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgSQLAlerter.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLTransaction.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypeMap.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLConnection, TDalConnection)

namespace {

// A function-local static is built at its first use, so a connection constructed while other
// statics are still being set up already finds it. It is returned by reference because the setter
// writes through it.
String& NumericLimitsDefault() {
  static String value;
  return value;
}

// "precision[,scale]"; empty gives 0 and 0. A text that does not read leaves both as they were.
void ParseNumericLimits(const String& text, Integer& precision, Integer& scale) {
  // The parse goes into locals, so an exception out of it passes before either output is written.
  // A blank text skips the parse and the two zeros are stored.
  Integer p = 0;
  Integer s = 0;
  if (!Trim(text).empty()) TPgBufferConverter::ParseIntPair(text, p, s);
  precision = p;
  scale = s;
}

// Both spellings are needed because SetupEncoding sends UTF8 from server 8.1 on and UNICODE before
// that. The comparison is case-sensitive, so callers pass names already in upper case.
bool IsUnicodeCharset(const String& name) { return name == "UTF8" || name == "UNICODE"; }

TPgSQLConnection* PgConnectionOf(TDalConnection* connection) {
  Assert(Is<TPgSQLConnection>(connection), "Not a PostgreSQL connection");
  return static_cast<TPgSQLConnection*>(connection);
}

}  // namespace

// Where the server reads a backslash in a plain literal as an escape, each one is doubled before
// quoting: a\b goes out as a\\b and is stored as a\b. Doubling where the server does not do so
// would store two.
String QuoteLiteral(const String& text, bool backslashEscapes) {
  return TSQLInfo::QuoteStringLiteral(backslashEscapes ? StringReplace(text, "\\", "\\\\", rfReplaceAll)
                                                       : text);
}

const String& DefaultNumericLimits() { return NumericLimitsDefault(); }

// Each connection parses this text once, in its constructor, so a new default reaches only the
// connections made afterwards.
void SetDefaultNumericLimits(const String& value) { NumericLimitsDefault() = value; }

// ---- Life cycle ----------------------------------------------------------------------------------

TPgSQLConnection::TPgSQLConnection() : types_(MakeOwned<TPgSQLTypes>(this)) {
  ParseNumericLimits(DefaultNumericLimits(), numeric_precision_, numeric_scale_);
}

TPgSQLConnection::~TPgSQLConnection() { FreeProtocol(); }

void TPgSQLConnection::BeforeDestruction() {
  // Its listening session and thread end before this connection does.
  notifications_handler_.reset();
  TDalConnection::BeforeDestruction();
  // A spare connection made while the last statements ran goes with this one, closed outside
  // lock_ as everywhere a spare's session is touched.
  TOwned<TPgSQLConnection> kept;
  {
    TSectionGuard guard(&lock_);
    kept = std::move(spare_connection_);
  }
}

// A borrowed protocol is only forgotten, since its owner still works with it. The ownership flag
// goes back to true in both cases, so that the next protocol created here is also freed here.
void TPgSQLConnection::FreeProtocol() {
  if (protocol_ != nullptr && GetOwnsLink()) FreeObject(protocol_);
  protocol_ = nullptr;
  SetOwnsLink(true);
}

void TPgSQLConnection::InitCommandProp(TDalCommand* command) { command->SetProp(prUnpreparedExecute, true); }

void TPgSQLConnection::InitRecordSetProp(TDalRecordSet* recordSet) {
  recordSet->SetProp(prUnpreparedExecute, true);
  recordSet->SetProp(prExtendedFieldsInfo, false);
}

TClass TPgSQLConnection::GetTransactionClass() { return TPgSQLTransaction::StaticClass(); }

TClass TPgSQLConnection::GetMapRulesClass() { return TPgMapRules::StaticClass(); }

TDBObject* TPgSQLConnection::CreateObject(Word dataType, TDalTransaction*) {
  // A row of no type yet; the caller gives it one and frees it.
  if (dataType == 35) return Create<TPgRow>();
  throw EDatabaseError(SPgInvalidObjectType);
}

// ---- Connecting ----------------------------------------------------------------------------------

TOwned<TPgSQLProtocol> TPgSQLConnection::CreateProtocol() {
  // Automatic choice means protocol 3.0; there is no second attempt with 2.0 when that fails.
  // Values other than pv30 and pvAuto get the 2.0 class.
  switch (protocol_version_) {
    case pv30:
    case pvAuto: return MakeOwned<TPgSQLProtocol30>();
    default: return MakeOwned<TPgSQLProtocol20>();
  }
}

// Opens the session and returns the settings that came along with the version. A borrowed protocol
// is let go rather than reopened, while an own one left by an earlier Disconnect is reused after
// its network objects are reset. On failure the protocol is freed, so no half-opened one is left
// behind.
TPgSQLConnection::TReadWithVersion TPgSQLConnection::OpenProtocol() {
  if (protocol_ != nullptr && !GetOwnsLink()) protocol_ = nullptr;
  SetOwnsLink(true);
  if (protocol_ != nullptr) {
    protocol_->ResetNetObjects();
  } else {
    protocol_ = CreateProtocol().release();
  }
  // These have to be in place before Connect: the protocol picks its transport from the TLS mode
  // and the option objects, and an error message during authentication is already read in the
  // messages charset.
  protocol_->SetUseUnicode(use_unicode_);
  protocol_->SetMessagesCharset(messages_charset_);
  protocol_->SetTransportOptions(ssl_mode_, IOHandler(), SSLOptions(), ProxyOptions(), HttpOptions());
  // A port of 0 stands for none chosen. The default goes into this local, so port_ itself still
  // reads 0 afterwards.
  Integer port = port_;
  if (port == 0) {
    if (redshift_server_ || reduced_protocol_server_) {
      port = reduced_protocol_server_ ? 5439 : 8812;
    } else {
      port = 5432;
    }
  }
  protocol_->SetReducedProtocol(reduced_protocol_server_);
  // Makes the protocol's Connect return without asking for the version, so that ReadServerVersion
  // can ask for it and the other settings in one query.
  protocol_->SetCallerReadsVersion(true);
  try {
    protocol_->Connect(GetServer(), port, connection_timeout_, database_, GetUsername(), GetPassword(),
                       application_name_, ip_version_);
    return ReadServerVersion();
  } catch (const EPgError& e) {
    // The next Connect builds a fresh protocol.
    const EPgError error(e);
    FreeProtocol();
    ProcessError(error, Component());
  } catch (...) {
    FreeProtocol();
    throw;
  }
  // ProcessError does not return, so this line only gives the function a value on the path the
  // compiler sees.
  return {};
}

// A server that reports its version at start-up (every one of protocol 3.0) from 9.0 on has
// bytea_output, a money scale and a default isolation level, which it does not report: they are
// read by the version's query, one round trip for the four. Others are asked each setting on its own once the
// version is known.
TPgSQLConnection::TReadWithVersion TPgSQLConnection::ReadServerVersion() {
  // Takes the leading digits only: "14.2" gives 14, "9.6.1" gives 9 and "16beta1" gives 16. No
  // report gives 0 and so takes the path for older servers. The test against 1000 stops a long run
  // of digits well before the integer could overflow.
  Integer major = 0;
  for (const char c : protocol_->GetServerParameter("server_version")) {
    if (c < '0' || c > '9' || major > 1000) break;
    major = major * 10 + (c - '0');
  }
  if (redshift_server_ || reduced_protocol_server_ || major < 9) {
    protocol_->ReadServerVersion();
    return {};
  }
  std::vector<String> values;
  try {
    values = protocol_->ReadServerVersion({"current_setting('bytea_output')", "scale(1::money::numeric)",
                                           "current_setting('default_transaction_isolation')"});
  } catch (const EPgError& e) {
    // A server of that number without the money type, say: the version alone and each setting
    // on its own, as its version text allows, as for an older server.
    if (e.IsFatalError()) throw;
    protocol_->ReadServerVersion();
    return {};
  }
  // An answer of another size is dropped whole. ReadServerSettings then finds no bytea output or
  // money scale here and turns to its other sources.
  if (values.size() != 3) return {};
  // The values are matched by position with the expressions asked above, so a change to that list
  // needs the same change here.
  return {std::move(values[0]), std::move(values[1]), std::move(values[2])};
}

// Does nothing on an open connection. When a step fails after the session was opened, Disconnect
// ends the session before the error goes on, so no partly set-up session stays open; EFailOver
// alone passes without that.
void TPgSQLConnection::Connect(const String& connectString) {
  if (GetConnected()) return;
  try {
    const TReadWithVersion read = OpenProtocol();
    // Names the database to the type cache by server, port and database, in the form
    // "host:5432/sales". The port is the one set on the connection, so an unset one appears as 0.
    types_->OpenedDatabase(GetServer() + ':' + IntToStr(port_) + '/' + database_);
    // A mismatch in either direction is refused before the connection counts as open. The
    // Disconnect in the handler still closes the session, because it also acts when only protocol_
    // is set.
    if (redshift_server_ != protocol_->IsRedshiftServer()) {
      throw EDatabaseError(redshift_server_ ? SPgPostgreSQLNotSupported : SPgRedshiftNotSupported);
    }
    // Has to come before the set-up statements: RunSimple refuses to run on a closed connection,
    // and VersionAtLeast answers as if the server were version 0.0.
    SetConnected(true);
    // A failure a spare of the session before left is told by this connect, not by the new
    // session's first statement.
    CheckSpareCommit();
    protocol_->SetImmediateNotices(deliver_notices_at_once_);
    protocol_->SetOnNotice(MakeMethod<&TPgSQLConnection::DoNotice>(this));
    protocol_->SetOnNotification(MakeMethod<&TPgSQLConnection::DoNotification>(this));
    SetupEncoding();
    ReadServerSettings(read);
    default_isolation_ = read.DefaultIsolation;
    default_isolation_upper_ = UpperCase(default_isolation_);
    // A schema set while the connection was closed was only stored; this sends it to the new
    // session.
    if (!schema_.empty()) SetSchema(schema_);
    TDalConnection::Connect(connectString);
  } catch (const EFailOver&) {
    throw;
  } catch (...) {
    try {
      Disconnect();
    } catch (...) {
      // The error that stopped the connect is the one to tell.
    }
    throw;
  }
}

// Settles three things in turn: the server's charset, the client charset to use and the matching
// Encoding object. A charset set by the user wins, then the server's own, then UTF8 or the ANSI
// charset. It runs at connect and again when the charset or the Unicode setting changes on an open
// session.
void TPgSQLConnection::SetupEncoding() {
  const bool askServer = !redshift_server_ && !reduced_protocol_server_;
  String server = UpperCase(protocol_->GetServerParameter("server_encoding"));
  if (server.empty() && askServer) server = UpperCase(SelectValue("show server_encoding"));
  if (server.empty()) server = UpperCase(charset_);
  const String reported = UpperCase(protocol_->GetServerParameter("client_encoding"));
  String wanted = charset_;
  if (wanted.empty()) wanted = server;
  if (wanted.empty()) wanted = use_unicode_ ? String("UTF8") : TPgSQLProtocol::GetAnsiCharset();
  wanted = UpperCase(wanted);
  if (IsUnicodeCharset(wanted)) wanted = VersionAtLeast(8, 1) ? "UTF8" : "UNICODE";
  // The round trip is saved when the server already reports the wanted name. A server that reports
  // nothing gets the SET, because an empty report equals no wanted name.
  if (!wanted.empty() && wanted != reported) {
    ExecuteSimple("SET client_encoding=" + QuoteLiteral(wanted));
  }
  const Integer codePage = IsUnicodeCharset(wanted) ? 65001 : TPgSQLProtocol::GetCodePageByCharset(wanted);
  if (use_unicode_) {
    bytes_per_char_ = 1;
  } else {
    // The most bytes a character may take in the code page: 2 for 932, 4 for UTF-8, which is
    // 65001. A code page that is not listed counts as 1, as does the Unicode mode above.
    switch (codePage) {
      case 932:
      case 936:
      case 949:
      case 950: bytes_per_char_ = 2; break;
      case 1361:
      case 20932:
      case 51932:
      case 51936:
      case 51949:
      case 51950: bytes_per_char_ = 3; break;
      case 54936:
      case 65001: bytes_per_char_ = 4; break;
      default: bytes_per_char_ = 1;
    }
  }
  // A charset without a known code page gives 0, and the default encoding then takes its place, so
  // client_encoding_ has something to point at for both the protocol and ValueSettings.
  Encoding* encoding = codePage != 0 ? Encoding::GetEncoding(static_cast<Cardinal>(codePage)) : nullptr;
  client_encoding_ = encoding != nullptr ? encoding : Encoding::Default();
  protocol_->SetClientEncoding(client_encoding_);
  client_charset_ = wanted;
  server_charset_ = server;
  // A server charset that could not be found out is taken as Unicode.
  server_is_unicode_ = server.empty() || IsUnicodeCharset(server);
}

// Reads each setting from the cheapest source that has it: the parameters reported at start-up,
// then the values fetched with the version, and last a SHOW or SELECT of its own. The version must
// be known by then, since it decides which of these questions a server is asked.
void TPgSQLConnection::ReadServerSettings(const TReadWithVersion& read) {
  if (redshift_server_ || reduced_protocol_server_) {
    integer_date_times_ = true;
    bytea_hex_ = true;
  } else {
    String value = protocol_->GetServerParameter("integer_datetimes");
    if (value.empty() && VersionAtLeast(8, 0)) value = SelectValue("show integer_datetimes");
    integer_date_times_ = LowerCase(value) == "on";
    value = protocol_->GetServerParameter("bytea_output");
    if (value.empty() && read.ByteaOutput) {
      value = *read.ByteaOutput;
    } else if (value.empty() && VersionAtLeast(9, 0)) {
      value = SelectValue("show bytea_output");
    }
    bytea_hex_ = LowerCase(value) == "hex";
  }
  // The count is noted before the parameters are read, so a report that arrives later makes the
  // counts differ and FollowServerParameters reads them again.
  parameter_reports_followed_ = protocol_->ParameterReports();
  // With this parameter off, plain literals treat the backslash as an escape, and QuoteLiteral has
  // to double it.
  backslash_escapes_ = protocol_->GetServerParameter("standard_conforming_strings") == "off";
  const String dateStyle = UpperCase(protocol_->GetServerParameter("DateStyle"));
  if (!dateStyle.empty()) {
    ParseDateStyle(dateStyle, date_style_format_, date_order_);
  } else if (!redshift_server_ && !reduced_protocol_server_ && VersionAtLeast(8, 0)) {
    const String answer = UpperCase(SelectValue("show datestyle"));
    if (answer.empty()) {
      date_style_format_ = dfUnknown;
      date_order_ = 2;
    } else {
      ParseDateStyle(answer, date_style_format_, date_order_);
    }
  }
  // The money unit's decimals (0 for the won); money is text before 8.3 and its scale unknown.
  money_fraction_digits_ = 2;
  if (!redshift_server_ && !reduced_protocol_server_ && VersionAtLeast(8, 3)) {
    Integer digits = 2;
    const String scale = read.MoneyScale ? *read.MoneyScale : SelectValue("select scale(1::money::numeric)");
    // A text that is no integer leaves the 2 set above in place.
    if (TryStrToInt(scale, digits)) money_fraction_digits_ = digits;
  }
}

// Called before value settings or a literal are built, so that a SET run by a user's statement is
// seen by the next use. It is const because the fields it changes only mirror the server's state.
// Comparing two report counts keeps the usual call down to a few tests, with no parsing.
void TPgSQLConnection::FollowServerParameters() const {
  // Not while the reader thread reads a reply on the session: it writes the reports it meets.
  // They are followed once it has stopped.
  if (protocol_ == nullptr || !protocol_->Reader()->IsStopped() ||
      protocol_->ParameterReports() == parameter_reports_followed_)
    return;
  parameter_reports_followed_ = protocol_->ParameterReports();
  // Only a server that reports it: the others were asked once.
  const String dateStyle = protocol_->GetServerParameter("DateStyle");
  if (!dateStyle.empty()) ParseDateStyle(dateStyle, date_style_format_, date_order_);
  backslash_escapes_ = protocol_->GetServerParameter("standard_conforming_strings") == "off";
}

// Finds the words by substring, in whatever order they stand. Order 0 is month first, 1 day first
// and 2 year first; 3 and 4 come from SHOW_TIME and HIDE_TIME. "SQL, DMY" gives dfSQL with 1,
// while "ISO, MDY" first sets 0 and then ends as dfISO with 2.
void TPgSQLConnection::ParseDateStyle(const String& text, TPgDateStyleFormat& format, Byte& order) {
  const String upper = UpperCase(text);
  const auto has = [&upper](const char* word) { return upper.find(word) != String::npos; };
  if (has("DMY")) {
    order = 1;
  } else if (has("MDY")) {
    order = 0;
  } else if (has("HIDE_TIME")) {
    order = 4;
  } else if (has("SHOW_TIME")) {
    order = 3;
  } else {
    order = 2;
  }
  if (has("ISO")) {
    format = dfISO;
    // ISO output puts the year first whichever day and month order the server is set to, so the
    // order found above is overridden.
    order = 2;
  } else if (has("SQL") || has("POSTGRES")) {
    format = has("SQL") ? dfSQL : dfPostgres;
    // These two styles print either the day or the month first. With neither word present, or with
    // "SQL, YMD", the order stands at 2 here and becomes month first.
    if (order > 1) order = 0;
  } else if (has("GERMAN")) {
    format = dfGerman;
    order = 1;
  } else if (has("REDWOOD")) {
    format = dfRedwood;
    // Orders 3 and 4 are kept, because they carry whether the time is shown; "REDWOOD, SHOW_TIME"
    // stays at 3. The month-first and year-first orders both become day first.
    if (order == 0 || order == 2) order = 1;
  } else {
    format = dfUnknown;
  }
}

void TPgSQLConnection::Disconnect() {
  // A protocol without an open connection still has to be handled: that is the state a failed
  // Connect leaves before it calls this. An own protocol object outlives the call, closed, for the
  // next OpenProtocol to reuse.
  if (!GetConnected() && protocol_ == nullptr) return;
  current_schema_.clear();
  SetConnected(false);
  // A transaction ends with its session; the next one starts outside any.
  in_transaction_ = false;
  if (protocol_ != nullptr) {
    if (GetOwnsLink()) {
      protocol_->Disconnect();
    } else {
      // A borrowed session stays its owner's; the next connect opens one of our own.
      protocol_ = nullptr;
      SetOwnsLink(true);
    }
  }
  TOwned<TPgSQLConnection> kept;
  {
    // Only the move is done under the lock. Settling waits for the server and takes lock_ itself,
    // so it follows outside; the spare then ends with this function.
    TSectionGuard guard(&lock_);
    kept = std::move(spare_connection_);
  }
  // What the kept spare's COMMIT answered is told at the next statement.
  if (kept != nullptr) SettleSpareCommit(kept);
}

void TPgSQLConnection::Ping() {
  // A closed session's protocol would take the Sync and answer nothing.
  if (protocol_ == nullptr || !GetConnected()) throw EDatabaseError(SPgConnectionNotOpen);
  SyncWithinTimeout();
}

void TPgSQLConnection::SyncWithinTimeout() {
  // A statement without a timeout leaves the transport waiting without limit; a check on a server
  // that went silent must still end (the pool's validation thread runs it). A reply the reader
  // thread is still reading is its statement's, waited for as that statement says: the bound is
  // set once the reader has let go.
  protocol_->Reader()->WaitForStop();
  // Without a connection timeout of its own, the connection falls back on the one the transport
  // had when the session was opened.
  protocol_->SetTimeout(connection_timeout_ > 0 ? connection_timeout_ : protocol_->OpenedTimeout());
  protocol_->Sync(true);
}

// Reports a dead session through its result and lets no exception out of the check. Once a check
// has failed, later calls answer false without asking the server, since nothing here sets the flag
// back.
bool TPgSQLConnection::CheckIsValid() {
  if (Valid()) {
    try {
      if (protocol_ == nullptr || !GetConnected()) throw EDatabaseError(SPgConnectionNotOpen);
      SyncWithinTimeout();
    } catch (...) {
      SetValid(false);
    }
  }
  return Valid();
}

void TPgSQLConnection::ReturnToPool() {
  // The handlers belong to the user giving the connection back and must not be called for the next
  // one.
  on_notice_ = nullptr;
  on_notification_ = nullptr;
  // A kept spare's failed COMMIT is told to the user giving the connection back, not to the next
  // one to take it; once given back, another thread may take or free this connection.
  std::exception_ptr failure;
  try {
    CheckSpareCommit();
  } catch (...) {
    failure = std::current_exception();
  }
  TDalConnection::ReturnToPool();
  // Works from a local alone, because the connection may already be in other hands.
  if (failure != nullptr) std::rethrow_exception(failure);
}

// Takes over settings, not the session: protocol_, the spare connection and the handlers for
// notices and notifications are not touched here. Schema and charset are only stored, and the next
// Connect sends them.
void TPgSQLConnection::Assign(TDalConnection* source) {
  TDalConnection::Assign(source);
  const auto* s = PgConnectionOf(source);
  database_ = s->database_;
  port_ = s->port_;
  protocol_version_ = s->protocol_version_;
  connection_timeout_ = s->connection_timeout_;
  ssl_mode_ = s->ssl_mode_;
  use_unicode_ = s->use_unicode_;
  charset_ = s->charset_;
  messages_charset_ = s->messages_charset_;
  schema_ = s->schema_;
  pg_date_time_objects_ = s->pg_date_time_objects_;
  interval_as_text_ = s->interval_as_text_;
  geometric_objects_ = s->geometric_objects_;
  composite_objects_ = s->composite_objects_;
  domain_base_types_ = s->domain_base_types_;
  geometry_objects_ = s->geometry_objects_;
  numeric_precision_ = s->numeric_precision_;
  numeric_scale_ = s->numeric_scale_;
  application_name_ = s->application_name_;
  ip_version_ = s->ip_version_;
  integer_date_times_ = s->integer_date_times_;
  deliver_notices_at_once_ = s->deliver_notices_at_once_;
  redshift_server_ = s->redshift_server_;
  multiple_connections_ = s->multiple_connections_;
}

// Makes this connection share the source's session. Passing null only disconnects. Passing the
// connection itself must do nothing, as the Disconnect below would end the very session to be
// shared. The source has to keep its protocol for as long as it is borrowed.
void TPgSQLConnection::AssignConnect(TDalConnection* source) {
  if (source == this) return;
  Disconnect();
  if (source == nullptr) return;
  auto* s = PgConnectionOf(source);
  Assign(s);
  // Disconnect leaves an own protocol object allocated, so it is freed before the pointer is
  // overwritten. The order with SetOwnsLink(false) below matters too, because FreeProtocol sets
  // that flag to true.
  FreeProtocol();
  protocol_ = s->protocol_;
  GetInternalTransaction()->AssignConnect(s->GetInternalTransaction());
  SetConnected(protocol_ != nullptr && protocol_->Net()->Vio() != nullptr);
  SetOwnsLink(false);
  // A borrowed session goes through no Connect here, so what the source learned from the server is
  // copied instead of asked again.
  client_encoding_ = s->client_encoding_;
  client_charset_ = s->client_charset_;
  server_charset_ = s->server_charset_;
  server_is_unicode_ = s->server_is_unicode_;
  bytes_per_char_ = s->bytes_per_char_;
  bytea_hex_ = s->bytea_hex_;
  date_style_format_ = s->date_style_format_;
  date_order_ = s->date_order_;
  parameter_reports_followed_ = s->parameter_reports_followed_;
  backslash_escapes_ = s->backslash_escapes_;
  money_fraction_digits_ = s->money_fraction_digits_;
}

void TPgSQLConnection::SetServer(const String& value) {
  if (value == GetServer()) return;
  TDalConnection::SetServer(value);
  // Full verification compares the certificate with this name, so it has to follow a change of
  // server. SetProp covers the other order, when the mode is chosen after the server.
  if (ssl_mode_ == smVerifyFull) SSLOptions()->SetExpectedServerName(value);
}

String TPgSQLConnection::GetServerVersion() {
  return protocol_ != nullptr ? protocol_->ServerVersion() : String();
}

String TPgSQLConnection::GetServerVersionFull() {
  return protocol_ != nullptr ? protocol_->ServerVersionFull() : String();
}

String TPgSQLConnection::GetClientVersion() { return "8.0 Direct"; }

bool TPgSQLConnection::VersionAtLeast(Integer major, Integer minor) const {
  const bool open = GetConnected() && protocol_ != nullptr;
  const Integer serverMajor = open ? protocol_->MajorVersion() : 0;
  const Integer serverMinor = open ? protocol_->MinorVersion() : 0;
  return serverMajor > major || (serverMajor == major && serverMinor >= minor);
}

void TPgSQLConnection::BreakExec() {
  // The request travels over a transport opened just for it and names the session by its process
  // id and key, because the session's own transport is busy with the statement to be stopped.
  if (protocol_ != nullptr) protocol_->SendCancelRequest();
}

// ---- Properties ----------------------------------------------------------------------------------

bool TPgSQLConnection::SetProp(Integer prop, const Variant& value) {
  // Settings are stored for the next Connect. The few that an open session can take over, such as
  // timeout, charset, schema and notice delivery, are also applied at once.
  switch (prop) {
    case prDatabase: database_ = VarToStr(value); return true;
    case prPort: port_ = VarToInteger(value); return true;
    case prConnectionTimeout:
      connection_timeout_ = VarToInteger(value);
      if (GetConnected() && protocol_ != nullptr) protocol_->SetTimeout(connection_timeout_);
      return true;
    case prUseUnicode: {
      // While redshift_server_ is set, a request to turn Unicode off is overridden.
      const bool on = VarToBoolean(value) || redshift_server_;
      if (on != use_unicode_) {
        use_unicode_ = on;
        if (GetConnected()) {
          protocol_->SetUseUnicode(use_unicode_);
          SetupEncoding();
        }
      }
      return true;
    }
    case prSchema: {
      if (redshift_server_) {
        schema_.clear();
        return true;
      }
      const String text = VarToStr(value);
      if (text != schema_) {
        // Sent before it is stored, so a schema the server refuses leaves the old one in schema_.
        if (GetConnected()) SetSchema(text);
        schema_ = text;
      }
      return true;
    }
    case prCharset: {
      const String text = Trim(VarToStr(value));
      if (text != charset_) {
        charset_ = text;
        if (GetConnected()) SetupEncoding();
      }
      return true;
    }
    case prProtocolVersion: {
      const auto version = static_cast<TProtocolVersion>(VarToInteger(value));
      if (version != protocol_version_) {
        // The version fixes the class of the protocol object, and OpenProtocol reuses an object it
        // finds. The old one therefore has to be closed and freed for CreateProtocol to choose
        // again.
        Disconnect();
        FreeProtocol();
        protocol_version_ = redshift_server_ ? pv30 : version;
      }
      return true;
    }
    case prSSLMode:
      ssl_mode_ = static_cast<TSSLMode>(VarToInteger(value));
      // Keeps the TLS options in step with the mode: the verifying modes demand a check of the
      // certificate, and full verification also the server's name. Changing to another mode
      // withdraws the demand.
      if (ssl_mode_ == smVerifyCA || ssl_mode_ == smVerifyFull) {
        SSLOptions()->SetTrustServerCertificate(false);
        SSLOptions()->SetForceVerification(true);
        if (ssl_mode_ == smVerifyFull) SSLOptions()->SetExpectedServerName(GetServer());
      } else {
        SSLOptions()->SetForceVerification(false);
      }
      return true;
    case prNumericLimits:
      ParseNumericLimits(VarToStr(value), numeric_precision_, numeric_scale_);
      return true;
    case prDeliverNoticesAtOnce:
      deliver_notices_at_once_ = VarToBoolean(value);
      if (GetConnected() && protocol_ != nullptr) protocol_->SetImmediateNotices(deliver_notices_at_once_);
      return true;
    case prMessagesCharset: {
      const String text = Trim(VarToStr(value));
      if (text != messages_charset_) {
        messages_charset_ = text;
        if (protocol_ != nullptr) protocol_->SetMessagesCharset(messages_charset_);
      }
      return true;
    }
    case prLastRowOID: last_row_oid_ = VarToInt64(value); return true;
    case prMultipleConnections: multiple_connections_ = VarToBoolean(value); return true;
    case prIPVersion: ip_version_ = static_cast<TIPVersion>(VarToInteger(value)); return true;
    case prPgDateTimeObjects: pg_date_time_objects_ = VarToBoolean(value); return true;
    case prIntervalAsText: interval_as_text_ = VarToBoolean(value); return true;
    case prGeometricObjects: geometric_objects_ = VarToBoolean(value); return true;
    case prCompositeObjects: composite_objects_ = VarToBoolean(value); return true;
    case prApplicationName: application_name_ = VarToStr(value); return true;
    case prDomainBaseTypes: domain_base_types_ = VarToBoolean(value); return true;
    case prRedshiftServer: redshift_server_ = VarToBoolean(value); return true;
    case prReducedProtocolServer: reduced_protocol_server_ = VarToBoolean(value); return true;
    case prGeometryObjects: geometry_objects_ = VarToBoolean(value); return true;
    default: return TDalConnection::SetProp(prop, value);
  }
}

bool TPgSQLConnection::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prDatabase: value = database_; return true;
    case prPort: value = port_; return true;
    case prConnectionTimeout: value = connection_timeout_; return true;
    case prUseUnicode: value = use_unicode_; return true;
    case prSchema: value = schema_; return true;
    case prCharset: value = charset_; return true;
    case prProtocolVersion: value = Byte{protocol_version_}; return true;
    case prSSLMode: value = Integer{ssl_mode_}; return true;
    case prDeliverNoticesAtOnce: value = deliver_notices_at_once_; return true;
    case prMessagesCharset: value = messages_charset_; return true;
    case prLastRowOID: value = last_row_oid_; return true;
    case prMultipleConnections: value = multiple_connections_; return true;
    case prIPVersion: value = static_cast<Byte>(ip_version_); return true;
    case prPgDateTimeObjects: value = pg_date_time_objects_; return true;
    case prIntervalAsText: value = interval_as_text_; return true;
    case prGeometricObjects: value = geometric_objects_; return true;
    case prCompositeObjects: value = composite_objects_; return true;
    case prDomainBaseTypes: value = domain_base_types_; return true;
    case prRedshiftServer: value = redshift_server_; return true;
    case prReducedProtocolServer: value = reduced_protocol_server_; return true;
    case prGeometryObjects: value = geometry_objects_; return true;
    default: return TDalConnection::GetProp(prop, value);
  }
}

// ---- Session statements --------------------------------------------------------------------------

[[noreturn]] void TPgSQLConnection::ProcessError(const EPgError& error, TComponent* component) {
  // Works on a copy, since the caller's error is const while the component has to be filled in.
  // ProcessConnectionLoss may clear fail; EAbort without a text then still stops the statement
  // that was running. Control does not come back to the caller in either case.
  EPgError copy(error);
  copy.SetComponent(component);
  bool fail = true;
  ProcessConnectionLoss(&copy, fail);
  if (fail) throw copy;
  throw EAbort(String());
}

// The path for the connection's own statements. A failed COMMIT left by a spare is raised first,
// before the statement is sent. Rows are copied out as text when the caller wants them, and the
// command tag is returned, such as "SET".
String TPgSQLConnection::RunSimple(const String& sql, std::vector<std::vector<String>>* rows) {
  if (protocol_ == nullptr || !GetConnected()) throw EDatabaseError(SPgConnectionNotOpen);
  CheckSpareCommit();
  String tag;
  try {
    protocol_->Lock();
    try {
      // Lives inside the inner block so that it is destroyed while the protocol is still locked,
      // both on success and when an exception leaves the block.
      TPgSQLResultSet result(protocol_);
      result.ExecuteSQL(sql);
      tag = result.CommandTag();
      if (rows != nullptr) {
        rows->resize(static_cast<std::size_t>(result.RecordCount()));
        for (Integer r = 0; r < result.RecordCount(); ++r) {
          std::vector<String>& row = (*rows)[static_cast<std::size_t>(r)];
          row.reserve(static_cast<std::size_t>(result.FieldCount()));
          for (Integer c = 0; c < result.FieldCount(); ++c) row.push_back(result.GetValue(c, r));
        }
      }
    } catch (...) {
      // Releases the lock whatever was thrown. The outer handler then deals with server errors
      // when the protocol is no longer held.
      protocol_->Unlock();
      throw;
    }
    protocol_->Unlock();
  } catch (const EPgError& e) {
    ProcessError(e, Component());
  }
  return tag;
}

String TPgSQLConnection::ExecuteSimple(const String& sql) { return RunSimple(sql, nullptr); }

String TPgSQLConnection::SelectValue(const String& sql) {
  std::vector<std::vector<String>> rows;
  RunSimple(sql, &rows);
  // No row gives an empty string, which the connect steps take as no answer.
  return !rows.empty() && !rows[0].empty() ? rows[0][0] : String();
}

std::vector<std::vector<String>> TPgSQLConnection::SelectRows(const String& sql) {
  std::vector<std::vector<String>> rows;
  RunSimple(sql, &rows);
  return rows;
}

TPgValueSettings TPgSQLConnection::ValueSettings() const {
  FollowServerParameters();
  TPgValueSettings settings;
  settings.IntegerDateTimes = integer_date_times_;
  settings.ClientEncoding = client_encoding_;
  // A closed connection has no version to go by, so the 64-bit form is assumed there;
  // VersionAtLeast alone would answer false.
  settings.MoneyIs64Bit = !GetConnected() || VersionAtLeast(8, 3);
  settings.MoneyFractionDigits = money_fraction_digits_;
  settings.UuidWithBraces = UuidWithBraces();
  // Orders 3 and 4 exist only for this connection's own date parsing. The converters know three
  // orders, so both are passed on as day first. The style below is narrowed in the same way, to
  // the locale style.
  settings.DateOrder = date_order_ <= kPgOrderYMD ? Integer{date_order_} : Integer{kPgOrderDMY};
  settings.DateStyle = date_style_format_ <= dfGerman ? Integer{date_style_format_} : Integer{kPgStyleLocale};
  settings.ByteaHexOutput = bytea_hex_;
  // An unknown server charset counts as the same, and so do the two Unicode spellings, where a
  // plain comparison of UTF8 with UNICODE would differ.
  settings.ClientIsServerEncoding = server_charset_.empty() || client_charset_ == server_charset_ ||
                                    (IsUnicodeCharset(client_charset_) && IsUnicodeCharset(server_charset_));
  return settings;
}

void TPgSQLConnection::DoNotice(TPgErrors* notices) {
  if (on_notice_) on_notice_(notices);
}

void TPgSQLConnection::DoNotification(const String& channel, Integer processId, const String& payload) {
  // The handler takes the process id before the channel, the reverse of the protocol's callback.
  if (on_notification_) on_notification_(processId, channel, payload);
}

// ---- Schema --------------------------------------------------------------------------------------

void TPgSQLConnection::SetSchema(const String& value) {
  if (!GetConnected()) throw EDatabaseError(SPgConnectionNotOpen);
  std::vector<String> names;
  String text = PgSQLInfo()->SplitSchemaList(value, names);
  // An empty list falls back to public. schema_ still keeps the text as given, so after an empty
  // one GetCurrentSchema asks the server.
  if (text.empty()) {
    text = "public";
    names = {"public"};
  }
  ExecuteSimple("SET search_path TO " + text);
  // The fields change only after the server took the new path; if the statement throws, they still
  // describe the path in force.
  schema_ = value;
  current_schema_.clear();
  several_schemas_ = names.size() > 1;
  schema_names_ = std::move(names);
}

bool TPgSQLConnection::BackslashEscapes() const {
  FollowServerParameters();
  return protocol_ != nullptr && backslash_escapes_;
}

String TPgSQLConnection::QuoteLiteral(const String& text) const {
  // The qualified name picks the free function; without it the call would find this member, which
  // takes one argument.
  return halvoy::QuoteLiteral(text, BackslashEscapes());
}

TPgSQLNotificationsHandler* TPgSQLConnection::GetNotificationsHandler() {
  if (notifications_handler_ == nullptr)
    notifications_handler_.reset(Create<TPgSQLNotificationsHandler>(this));
  return notifications_handler_.get();
}

String TPgSQLConnection::GetCurrentSchema() {
  // The cached answer comes first, then the schema set by the user, and only then a query. The
  // cache is cleared by SetSchema and Disconnect, the two places here where it could go out of
  // date.
  if (!current_schema_.empty()) return current_schema_;
  if (!schema_.empty()) return schema_;
  if (!GetConnected()) throw EDatabaseError(SPgConnectionNotOpen);
  current_schema_ = SelectValue("SELECT CURRENT_SCHEMA()");
  return current_schema_;
}

// For the names a and b, mode 0 gives 'a','b' for an IN list. Other modes give WHEN 'a' THEN 0
// WHEN 'b' THEN 1, the branches of a CASE that ranks by place in the search path. Without names
// the result is empty.
String TPgSQLConnection::MakeSchemaList(Integer mode) const {
  String result;
  for (std::size_t i = 0; i < schema_names_.size(); ++i) {
    const String literal = QuoteLiteral(schema_names_[i]);
    if (mode == 0) {
      if (i > 0) result += ',';
      result += literal;
    } else {
      if (i > 0) result += ' ';
      result += "WHEN " + literal + " THEN " + IntToStr(static_cast<Integer>(i));
    }
  }
  return result;
}

// ---- Spare connections ---------------------------------------------------------------------------

bool TPgSQLConnection::SpareMatches(const TPgSQLConnection& spare) const {
  // Compares settings that shape a session when it is opened or set up, which an open spare could
  // not take over by a mere assignment. The typing settings are left out, because
  // PassTypingSettings copies them at each hand-out.
  return spare.GetServer() == GetServer() && spare.GetUsername() == GetUsername() &&
         spare.database_ == database_ && spare.port_ == port_ &&
         spare.protocol_version_ == protocol_version_ && spare.ssl_mode_ == ssl_mode_ &&
         spare.use_unicode_ == use_unicode_ && spare.charset_ == charset_ &&
         spare.messages_charset_ == messages_charset_ && spare.schema_ == schema_ &&
         spare.application_name_ == application_name_ && spare.ip_version_ == ip_version_;
}

void TPgSQLConnection::PassTypingSettings(TPgSQLConnection& spare) const {
  spare.pg_date_time_objects_ = pg_date_time_objects_;
  spare.interval_as_text_ = interval_as_text_;
  spare.geometric_objects_ = geometric_objects_;
  spare.composite_objects_ = composite_objects_;
  spare.domain_base_types_ = domain_base_types_;
  spare.geometry_objects_ = geometry_objects_;
  spare.numeric_precision_ = numeric_precision_;
  spare.numeric_scale_ = numeric_scale_;
}

// Hands out a connected connection that the caller owns and gives back through
// ReleaseSpareConnection. With answerUnread the caller accepts a spare whose COMMIT is still
// unanswered. With spareChecked it has already run CheckSpareCommit and passes that result as
// matched.
TPgSQLConnection* TPgSQLConnection::GetSpareConnection(bool answerUnread, bool spareChecked,
                                                       const TPgSQLConnection* matched) {
  if (!spareChecked) matched = CheckSpareCommit(answerUnread);
  TOwned<TPgSQLConnection> connection;
  {
    TSectionGuard guard(&lock_);
    connection = std::move(spare_connection_);
  }
  // Given back by another thread since the check: its failure waits for the next statement. A
  // kept spare that is not handed out is let go only once its answer was read.
  // The one the check just compared is not compared again.
  const bool matches = connection != nullptr && (connection.get() == matched || SpareMatches(*connection));
  // Settling frees the spare when its session turns out to be lost, which is why the lines below
  // test the pointer again.
  if (connection != nullptr && (!answerUnread || !matches)) SettleSpareCommit(connection);
  // One kept from before a session setting changed would run with the old search path or
  // encoding; the settings that only type columns it takes as they are now.
  if (connection != nullptr && !matches) connection.reset();
  if (connection != nullptr) PassTypingSettings(*connection);
  // A new one is made outside the lock: a pool's factory takes its manager's lock, under which the
  // manager may be disconnecting a pooled connection, which takes that connection's lock.
  if (connection == nullptr) {
    // The result is checked before it is cast; an object of another class is freed first, so the
    // failed assertion leaks nothing.
    if (ConnectionFactory()) {
      TDalConnection* made = ConnectionFactory()();
      if (!Is<TPgSQLConnection>(made)) {
        FreeObject(made);
        AssertFailed("The connection factory made no PostgreSQL connection");
      }
      connection.reset(static_cast<TPgSQLConnection*>(made));
    } else {
      // Of this object's class, so that a derived connection's spares are derived too.
      connection.reset(NewObjectOf<TPgSQLConnection>(ClassType()));
    }
    // Only a connection that is not yet open is configured. One that a factory returns already
    // connected is used with the settings it has.
    if (!connection->GetConnected()) {
      connection->Assign(this);
      connection->SetUsername(GetUsername());
      connection->SetPassword(GetPassword());
      connection->SetServer(GetServer());
      connection->SetOnError(OnError());
      connection->SetOnNotice(on_notice_);
      connection->SetOnNotification(on_notification_);
    }
  }
  // A kept spare is normally open and skips this. If the connect throws, the owning pointer frees
  // the connection; ownership passes to the caller only on the last line.
  if (!connection->GetConnected()) connection->Connect(String());
  return connection.release();
}

// Takes the connection over and clears the caller's pointer. It then becomes the kept spare, goes
// back to its pool or is freed. With matched the caller vouches that the settings were already
// compared.
void TPgSQLConnection::ReleaseSpareConnection(TPgSQLConnection*& connection, bool matched) {
  if (connection == nullptr) return;
  TOwned<TPgSQLConnection> released(connection);
  connection = nullptr;
  {
    TSectionGuard guard(&lock_);
    if (KeepsSpare(*released, matched)) {
      // A COMMIT's answer or failure its last user left untold is the next statement's to settle.
      if (released->GetProtocol() != nullptr && released->GetProtocol()->CommitUnread())
        spare_commit_check_ = true;
      spare_connection_ = std::move(released);
      return;
    }
  }
  SettleSpareCommit(released);
  // The pointer is null here if settling found the session lost. For a pooled connection release()
  // gives up ownership to the pool, and the reset that follows has nothing left to free.
  if (released != nullptr && released->Pool() != nullptr) released.release()->ReturnToPool();
  released.reset();
  TOwned<TPgSQLConnection> kept;
  {
    TSectionGuard guard(&lock_);
    // A closed connection should hold no spare, so one put back after Disconnect emptied the slot
    // is taken out here. It is settled outside the lock and freed at the end of the function.
    if (!GetConnected()) kept = std::move(spare_connection_);
  }
  if (kept != nullptr) SettleSpareCommit(kept);
}

bool TPgSQLConnection::KeepsSpare(const TPgSQLConnection& spare, bool matched) const {
  // Reads spare_connection_, so callers hold lock_. The slot takes a single valid connection that
  // belongs to no pool and matches in its settings, and only while this connection is itself open.
  return spare.Pool() == nullptr && spare.Valid() && spare_connection_ == nullptr &&
         (matched || SpareMatches(spare)) && GetConnected();
}

// Lets the spare's COMMIT travel with its next statement instead of waiting for an answer now. A
// true result leaves the outcome open, so the flag set below makes this connection's next
// statement look for it.
bool TPgSQLConnection::CommitSpareWithNext(TPgSQLConnection& spare) {
  TDalTransaction* internal = spare.GetInternalTransaction();
  if (!Is<TPgSQLTransaction>(internal)) return false;
  auto* transaction = static_cast<TPgSQLTransaction*>(internal);
  {
    TSectionGuard guard(&lock_);
    // Only an idle spare kept here is settled by this connection's next statement.
    if (!KeepsSpare(spare)) return false;
  }
  if (!transaction->CommitWithNext()) return false;
  spare_commit_check_ = true;
  return true;
}

// Reads the outstanding COMMIT answer and stores a failure instead of throwing it; the next
// CheckSpareCommit raises it. A refusal leaves the spare in place, but a lost session sets the
// caller's pointer to null. Must be called with a spare, and without holding lock_, since it waits
// for the server and then takes that lock.
void TPgSQLConnection::SettleSpareCommit(TOwned<TPgSQLConnection>& spare) {
  TPgSQLProtocol* protocol = spare->GetProtocol();
  if (protocol == nullptr || !protocol->CommitUnread()) return;
  std::exception_ptr failure;
  protocol->Lock();
  try {
    TOwned<EPgError> refused = protocol->SettleDeferred();
    protocol->Unlock();
    if (refused != nullptr) failure = std::make_exception_ptr(*refused);
  } catch (...) {
    // Unlocked before the reset below, because the protocol belongs to the spare and goes with it.
    protocol->Unlock();
    // Lost before the answer came: whether it committed is not known, which the caller hears.
    failure = std::current_exception();
    spare.reset();
  }
  TSectionGuard guard(&lock_);
  spare_commit_check_ = true;
  if (failure != nullptr) spare_commit_failure_ = std::move(failure);
}

void TPgSQLConnection::KeepSpareCommitFailure(std::exception_ptr failure) {
  TSectionGuard guard(&lock_);
  // A failure that has not been told yet stays; a later one does not replace it.
  if (spare_commit_failure_ == nullptr) spare_commit_failure_ = std::move(failure);
  spare_commit_check_ = true;
}

// Raises a stored COMMIT failure after settling the kept spare. With spareTellsIt a matching spare
// may keep its answer unread, and its address is returned. GetSpareConnection only compares that
// address and does not follow it, as another thread may have taken the spare by then.
const TPgSQLConnection* TPgSQLConnection::CheckSpareCommit(bool spareTellsIt) {
  if (!spare_commit_check_) return nullptr;
  TOwned<TPgSQLConnection> settled;
  const TPgSQLConnection* matched = nullptr;
  std::exception_ptr failure;
  // What follows the settling is done under the same lock when there is nothing to settle.
  const auto finish = [&] {
    // Kept again unless another was given back meanwhile.
    if (settled != nullptr && spare_connection_ == nullptr) spare_connection_ = std::move(settled);
    // Taken out as it is read, so one failure is raised once.
    failure = std::exchange(spare_commit_failure_, nullptr);
    // Settled by whoever reads the kept spare next.
    const TPgSQLProtocol* protocol =
        spare_connection_ != nullptr ? spare_connection_->GetProtocol() : nullptr;
    // The flag stays up only while the kept spare still has an unread answer; otherwise the next
    // statement gets by with a single test.
    spare_commit_check_ = protocol != nullptr && protocol->CommitUnread();
  };
  {
    TSectionGuard guard(&lock_);
    if (spare_connection_ != nullptr) {
      const TPgSQLProtocol* protocol = spare_connection_->GetProtocol();
      // Only a spare handed out as it is; one whose settings changed is let go.
      const bool left =
          spareTellsIt && protocol != nullptr && protocol->CommitUnread() && SpareMatches(*spare_connection_);
      if (left)
        matched = spare_connection_.get();
      else
        settled = std::move(spare_connection_);
    }
    if (settled == nullptr) finish();
  }
  // The spare is out of the slot while the server is waited for, so other threads can use lock_
  // meanwhile and may fill the slot. That is why finish looks at the slot again under a fresh
  // lock.
  if (settled != nullptr) {
    SettleSpareCommit(settled);
    TSectionGuard guard(&lock_);
    finish();
  }
  // One not kept again goes as a spare given back does.
  if (settled != nullptr) {
    TPgSQLConnection* extra = settled.release();
    ReleaseSpareConnection(extra);
  }
  if (failure == nullptr) return matched;
  try {
    std::rethrow_exception(failure);
  } catch (const EPgError& error) {
    // A server's refusal names this connection's component; a lost spare session is not this
    // connection's loss.
    if (!error.IsFatalError()) ProcessError(error, Component());
    throw;
  }
}

}  // namespace halvoy
