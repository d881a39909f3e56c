// The program's query class. Every statement of the program runs through a TtsQuery: all of them
// share one provider and one connection, made by the first query and freed with the last; every
// database error is written to the query-error log with its SQL; and a lost session is recovered
// by reconnecting and reopening every open query at the record it stood on (a statement runs once
// more). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Common/universal/OmniDataSet.h"

namespace halvoy {

class TDbProvider;
class TOmniConnection;

// What a query last started; kept for the reopen after a reconnect.
enum TQueryMode : Byte { qmNone = 0, qmOpen = 1, qmOpenAll = 2, qmExecSQL = 3 };

class TtsQuery : public TOmniQuery {
  HALVOY_CLASS(TtsQuery, TOmniQuery)
 public:
  explicit TtsQuery(TComponent* owner);
  ~TtsQuery() override;
  // Makes the shared provider and connection when they do not exist; no database work.
  void AfterConstruction() override;
  // The last query frees the shared connection and provider.
  void BeforeDestruction() override;

  // The shared connection's state.
  bool GetConnected() const;
  // The provider's connect; true at once when connected.
  bool Reconnect();
  // Opens reading 25 rows at a time.
  void Open();
  // Opens reading every row at once.
  void OpenAll();
  // Runs the statement without a result set.
  void ExecSQL();
  // The next record. When the session that reads the rest of the rows is lost, every query is
  // reopened at its record, as after a failed open, and this one moves on from there.
  void Next();

  // DbmsKind was PostgreSQL when the query was made.
  bool IsPostgreSql() const noexcept { return is_postgre_sql_; }
  TDbProvider* Provider() const noexcept { return provider_; }
  TQueryMode LastMode() const noexcept { return last_mode_; }
  Integer SavedRecNo() const noexcept { return saved_rec_no_; }

  // Handler of the shared connection's BeforeDisconnect: every live query notes its record.
  static void SaveRecordNumbers();
  // Reconnects and reopens every live query, as after a lost session; a session lost again while
  // they are reopened is made anew, three times in all.
  static void Recover();
  // After a reconnect: every closed query with SQL and a mode is opened again and put back on
  // its record; one whose last open failed for another reason than the lost session stays closed.
  static void ReopenLiveQueries();
  static void ReopenAt(Integer index);

 private:
  enum class TRun { Open, OpenAll, Exec };
  void Run(TRun run);
  // FetchAll as the run needs it; ExtendedFieldsInfo off on PostgreSQL.
  void SetRunOptions(bool fetchAll);
  // Logs a database error of the statement under title; true when it means the session is lost
  // and a reconnect may follow (the connection is then closed).
  bool LogAndCheckLost(const char* title, const EDatabaseError& error, bool connectedBefore);
  // Sends the statement: text as the query holds it, mirrored into QUERYLOG while an export
  // runs.
  void Send(TRun run);
  // The statement (current, the query's text) without a mirroring this query added itself:
  // current itself, or the text kept from before the mirroring.
  const String& OwnText(const String& current) const;
  void Unregister();

  bool is_postgre_sql_ = false;
  TDbProvider* provider_ = nullptr;
  TQueryMode last_mode_ = qmNone;
  // The last open or statement failed for another reason than a lost session: the caller had
  // its error, and running it again after a reconnect could store its rows twice.
  bool last_run_failed_ = false;
  Integer saved_rec_no_ = 0;
  // The text the query held before a QUERYLOG mirror was appended, and the mirrored text.
  String unmirrored_text_;
  String mirrored_text_;
  // What the last SetRunOptions set, and the option list's revision as it left it.
  bool options_set_ = false;
  UInt64 options_revision_ = 0;
  bool options_fetch_all_ = false;
  bool options_postgre_sql_ = false;
};

// One transaction on the shared connection, for statements that hold together (an issue number
// and the row that takes it). A session lost inside it is not recovered by running the failed
// statement again on a new session, outside the transaction: the error rises and the session
// stays closed. Ended without Commit, the transaction is rolled back. Main thread only.
class TtsTransaction {
 public:
  // Statements of query and of every other query join it while it is open.
  explicit TtsTransaction(TtsQuery& query);
  ~TtsTransaction();
  TtsTransaction(const TtsTransaction&) = delete;
  TtsTransaction& operator=(const TtsTransaction&) = delete;

  // Connects when the session is closed, then starts; on PostgreSQL notes the transaction's
  // number, by which a commit whose answer was lost is told.
  void Start();
  void Commit();
  void Rollback();
  // The session was lost inside the transaction.
  bool SessionLost() const noexcept;

  enum class TOutcome { Committed, NotCommitted, Unknown };
  // After a lost session: connects again (every live query reopened) and tells whether the work
  // was kept. Lost before the commit was sent, it was not; lost in the commit, PostgreSQL is
  // asked for the transaction's fate, and elsewhere it is unknown.
  TOutcome OutcomeAfterLoss();

 private:
  void Finish(bool commit);
  void End();

  TtsQuery& query_;
  String xid_;
  bool open_ = false;
  bool committing_ = false;
  bool lost_ = false;
};

// The process's shared objects; null while no query exists.
TDbProvider* SharedProvider();
TOmniConnection* SharedConnection();
// Every existing query, in creation order.
const std::vector<TtsQuery*>& LiveQueries();
Integer LiveQueryCount();

// A database export runs: statements are mirrored into table QUERYLOG (SQL Anywhere only).
bool DbExportInProgress();
void SetDbExportInProgress(bool value);

// Whether an error message says the session to the server is lost: the suite's seven phrases
// (case-sensitive) or a text our PostgreSQL client, its transport or the ODBC provider raise when
// the server ends a session or the socket breaks.
bool IsConnectionLost(const String& message);

// Where a database error came from: the server's or driver's SQLSTATE, or a failure of the socket.
struct TErrorOrigin {
  String SqlState;
  bool SocketFailure = false;
};
TErrorOrigin ErrorOrigin(const EDatabaseError& error);
// Whether the error means the session is lost: by its SQLSTATE (class 08, 57P01-57P03) when the
// server or driver gave one, else a socket failure or one of the phrases above in the library's
// own text.
bool IsConnectionLost(const EDatabaseError& error);

// A statement as it was sent, for tests.
struct TSentStatement {
  String Text;
  TQueryMode Kind;
};
using TStatementHook = std::function<void(const TSentStatement&)>;
// Every statement a TtsQuery sends is handed to hook first (none: nothing is recorded).
void SetStatementHook(TStatementHook hook);
// Makes the shared provider instead of CreateDbProvider (empty: CreateDbProvider again); for
// tests, which connect to their own server.
using TDbProviderFactory = std::function<std::unique_ptr<TDbProvider>(Integer kind)>;
void SetDbProviderFactory(TDbProviderFactory factory);
// The running module's file name as the error rule compares it; empty: the real one.
void SetRunningModuleNameForTests(const String& name);

}  // namespace halvoy
