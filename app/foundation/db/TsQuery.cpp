#include "app/foundation/db/TsQuery.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "ODBC/OdbcCall.h"
#include "PostgreSql/protocol/PgError.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/LogMan.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/SqlDialect.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysTime.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TtsQuery, TOmniQuery)

namespace {

// Texts that mean the session is gone. The suite's seven first, in their order (the sixth with
// its misspelling, as the suite's other programs match it); then what our own layers raise:
// the transport, the PostgreSQL client (the server's FATAL for an ended session, a closed
// socket, a call on a closed session) and the ODBC provider over the PostgreSQL driver.
constexpr const char* kConnectionLostPhrases[] = {
    "Connection was terminated",
    "Communication error",
    "Invalid ODBC Handle",
    "could not receive data from server",
    "Software caused connection abort",
    "Error on data writing to the connecion",
    "no connection to the server",
    "Error on data writing to the connection",
    "Error on data reading from the connection",
    "Connection closed by the server",
    "Operation is not allowed when the connection is closed",
    "terminating connection",
    "server closed the connection unexpectedly",
    "could not send data to server",
    "Communication link failure",
    "the connection to the server was lost",
};

struct TSharedState {
  std::unique_ptr<TDbProvider> provider;
  TOwned<TOmniConnection> connection;
  std::vector<TtsQuery*> live;
  Integer count = 0;
  bool export_in_progress = false;
  // A reopen after a reconnect is running: a further loss does not reconnect from inside it, so
  // reconnects never nest; it is noted, and the recovery makes the session anew a bounded number
  // of times.
  bool reopening = false;
  bool reopen_lost = false;
  // A TtsTransaction is open, and whether the session was lost inside it.
  bool in_transaction = false;
  bool transaction_lost = false;
  TStatementHook hook;
  TDbProviderFactory provider_factory;
  String module_name;
};

TSharedState& Shared() {
  static TSharedState state;
  return state;
}

void SaveRecordNumbersEvent(void* /*data*/, TObject* /*sender*/) { TtsQuery::SaveRecordNumbers(); }

// The running module's name, or the one a test set.
String ModuleNameForErrors() {
  return Shared().module_name.empty() ? RunningModuleName() : Shared().module_name;
}

String QueryLogStatement(const String& text) {
  return text + "; INSERT INTO QUERYLOG(QUERYTEXT) VALUES(" + SqlQuoted(text) + ");";
}

void DisconnectQuietly() {
  try {
    if (Shared().connection != nullptr) Shared().connection->Disconnect();
  } catch (const Exception&) {
    // Gone with the session already.
  }
}

// A database error of a transaction's own call, logged as a statement's is; true when the
// session is lost (it is then closed).
bool TransactionErrorLost(const char* title, const EDatabaseError& error) {
  TSharedState& shared = Shared();
  if (TLogMan* log = QueryErrorLog()) log->WriteLine(title + error.Message(), String());
  const bool lost =
      IsConnectionLost(error) || shared.connection == nullptr || !shared.connection->Connected();
  if (lost) {
    shared.transaction_lost = true;
    DisconnectQuietly();
  }
  return lost;
}

// Connects and reopens after a lost session, at most this many times in one call.
constexpr int kRecoverAttempts = 3;

constexpr const char* RunTitle(Integer run) {
  constexpr const char* titles[] = {"[Open] ", "[OpenAll] ", "[ExecSQL] "};
  return titles[run];
}

}  // namespace

TtsQuery::TtsQuery(TComponent* owner) : TOmniQuery(owner) {}

TtsQuery::~TtsQuery() = default;

void TtsQuery::AfterConstruction() {
  TOmniQuery::AfterConstruction();
  TSharedState& shared = Shared();
  is_postgre_sql_ = DbmsKind() == kPostgreSql;
  if (shared.provider == nullptr)
    shared.provider =
        shared.provider_factory ? shared.provider_factory(DbmsKind()) : CreateDbProvider(DbmsKind());
  provider_ = shared.provider.get();
  if (shared.connection == nullptr) {
    shared.connection = provider_->CreateConnection();
    // A query's SQL is read by its provider's rules as soon as it is set, before the first
    // connect names the provider.
    if (shared.connection->ProviderName().empty())
      shared.connection->SetProviderName(is_postgre_sql_ ? "PostgreSQL" : "ODBC");
    shared.connection->BeforeDisconnect = TNotifyEvent(nullptr, &SaveRecordNumbersEvent);
  }
  try {
    SetConnection(shared.connection.get());
  } catch (const Exception& error) {
    ShowInfoBox(error.Message());
  }
  shared.live.push_back(this);
  ++shared.count;
}

void TtsQuery::BeforeDestruction() {
  TSharedState& shared = Shared();
  --shared.count;
  Unregister();
  if (shared.count < 1) {
    // Closed first, so that the connection's disconnect finds nothing of this query to close.
    try {
      Close();
      SetConnection(nullptr);
    } catch (...) {
      // The query goes in any case.
    }
    shared.connection.reset();
    shared.provider.reset();
  }
  TOmniQuery::BeforeDestruction();
}

void TtsQuery::Unregister() {
  std::vector<TtsQuery*>& live = Shared().live;
  const auto found = std::find(live.rbegin(), live.rend(), this);
  if (found != live.rend()) live.erase(std::next(found).base());
}

bool TtsQuery::GetConnected() const {
  const TOmniConnection* connection = Shared().connection.get();
  return connection != nullptr && connection->Connected();
}

bool TtsQuery::Reconnect() { return provider_ != nullptr && provider_->Connect(); }

void TtsQuery::Open() {
  last_mode_ = qmOpen;
  Run(TRun::Open);
}

void TtsQuery::OpenAll() {
  last_mode_ = qmOpenAll;
  Run(TRun::OpenAll);
}

void TtsQuery::ExecSQL() {
  last_mode_ = qmExecSQL;
  Run(TRun::Exec);
}

const String& TtsQuery::OwnText(const String& current) const {
  return !mirrored_text_.empty() && current == mirrored_text_ ? unmirrored_text_ : current;
}

void TtsQuery::Send(TRun run) {
  // Read where it lies: a statement is mostly sent as the query holds it, with no copy made.
  const String& own = OwnText(SQLText());
  const bool mirror = Shared().export_in_progress &&
                      (run == TRun::Exec || (run == TRun::Open && Pos("INSERT", UpperCase(own)) > 0));
  if (mirror) {
    // Kept before the list changes under own (which may be this very text: it assigns itself).
    unmirrored_text_ = own;
    SQL()->SetText(QueryLogStatement(unmirrored_text_));
    mirrored_text_ = SQLText();
  } else if (own != SQLText()) {
    SQL()->SetText(own);
  }
  if (Shared().hook) Shared().hook({SQLText(), run == TRun::Exec ? qmExecSQL : last_mode_});
  if (run == TRun::Exec) {
    TOmniQuery::ExecSQL();
  } else {
    TOmniQuery::Open();
  }
}

void TtsQuery::Run(TRun run) {
  bool reconnect = false;
  try {
    if (!GetConnected()) {
      // A transaction's session is gone with its work: a new one would run this statement alone.
      if (Shared().in_transaction) {
        Shared().transaction_lost = true;
        throw EDatabaseError(SConnectionNotConnected);
      }
      Reconnect();
    }
    SetRunOptions(run == TRun::OpenAll);
    if (run == TRun::Open) SetFetchRows(25);
    Options()->SetRequiredFields(false);
    const bool connectedBefore = GetConnected();
    // An error the server gave counts, also one that is not the database's (a statement without
    // rows); a run that found no session reached nothing and is reopened as the others are.
    last_run_failed_ = false;
    try {
      Send(run);
    } catch (const EDatabaseError& error) {
      if (!LogAndCheckLost(RunTitle(static_cast<Integer>(run)), error, connectedBefore)) {
        last_run_failed_ = GetConnected();
        throw;
      }
      reconnect = true;
    } catch (...) {
      last_run_failed_ = GetConnected();
      throw;
    }
  } catch (const EDatabaseError& error) {
    if (SameText(ModuleNameForErrors(), "Ostrevin.exe")) return;
    throw EDatabaseError(error.Message());
  }
  if (!reconnect) return;
  Recover();
  if (run == TRun::Exec) {
    if (Shared().hook) Shared().hook({SQL()->Text(), qmExecSQL});
    TOmniQuery::ExecSQL();
  }
}

void TtsQuery::SetRunOptions(bool fetchAll) {
  TSharedState& shared = Shared();
  const bool postgreSql =
      shared.connection != nullptr && SameText(shared.connection->ProviderName(), "PostgreSQL");
  // Each setting looks its name up by the provider's rules; a run that needs what the last one
  // set, on a list nobody changed since, sets nothing.
  if (options_set_ && fetchAll == options_fetch_all_ && postgreSql == options_postgre_sql_ &&
      SpecificOptions().Revision() == options_revision_)
    return;
  options_set_ = false;
  SpecificOptions().SetValue("FetchAll", fetchAll ? "True" : "False");
  // The program writes through statements only, never through a dataset's edits: the
  // catalogue reads that describe a result's columns for updates would cost two round trips
  // (and a session) per open.
  if (postgreSql) SpecificOptions().SetValue("ExtendedFieldsInfo", "False");
  options_fetch_all_ = fetchAll;
  options_postgre_sql_ = postgreSql;
  options_revision_ = SpecificOptions().Revision();
  options_set_ = true;
}

bool TtsQuery::LogAndCheckLost(const char* title, const EDatabaseError& error, bool connectedBefore) {
  TSharedState& shared = Shared();
  if (TLogMan* log = QueryErrorLog()) log->WriteLine(title + error.Message(), SQL()->Text());
  // The connection component disconnects by itself when the server ended the session; the
  // message tells the rest (a session the client found broken, a reading session's end).
  // A socket that failed with no session there is a server not reached, not a session lost.
  const bool lost = (ErrorOrigin(error).SocketFailure ? connectedBefore : IsConnectionLost(error)) ||
                    (connectedBefore && !GetConnected());
  // The transaction went with the session: running the statement again on a new one would run
  // it alone. The error rises to the transaction's owner.
  if (lost && shared.in_transaction) {
    shared.transaction_lost = true;
    DisconnectQuietly();
    return false;
  }
  if (!lost) return false;
  if (shared.reopening) {
    shared.reopen_lost = true;
    DisconnectQuietly();
    return false;
  }
  if (shared.connection != nullptr) shared.connection->Disconnect();
  // Another thread reconnects nothing and reopens no query: the queries are the main thread's,
  // and so is any message of the connect. The error rises; the next statement connects again.
  return IsMainThread();
}

void TtsQuery::Recover() {
  TSharedState& shared = Shared();
  // The new session may end before the queries are back on it: a pooler may link it to a server
  // session that is being ended. It is made anew then, a few times, so that a server that drops
  // every session still ends in the error.
  for (int attempt = 1;; ++attempt) {
    if (shared.provider != nullptr) shared.provider->Connect();
    shared.reopen_lost = false;
    try {
      ReopenLiveQueries();
      return;
    } catch (const EDatabaseError&) {
      if (!shared.reopen_lost || attempt >= kRecoverAttempts) throw;
    }
  }
}

void TtsQuery::Next() {
  const bool connectedBefore = GetConnected();
  try {
    TOmniQuery::Next();
    return;
  } catch (const EDatabaseError& error) {
    if (!LogAndCheckLost(RunTitle(0), error, connectedBefore)) throw;
  }
  Recover();
  if (Active()) TOmniQuery::Next();
}

void TtsQuery::SaveRecordNumbers() {
  // A query not yet reopened when a reopen loses its session keeps the record it is to go back to.
  const bool reopening = Shared().reopening;
  for (TtsQuery* query : Shared().live) {
    if (query->Active()) {
      query->saved_rec_no_ = std::max(0, query->RecNo());
    } else if (!reopening) {
      query->saved_rec_no_ = 0;
    }
  }
}

void TtsQuery::ReopenLiveQueries() {
  TSharedState& shared = Shared();
  shared.reopening = true;
  struct TEnd {
    TSharedState& shared;
    ~TEnd() { shared.reopening = false; }
  } end{shared};
  // By position: a reopen may make or free queries of its own.
  for (std::size_t i = 0; i < shared.live.size(); ++i) {
    TtsQuery* query = shared.live[i];
    if (query->Active() || query->SQL()->Count() < 1 || query->last_mode_ == qmNone ||
        query->last_run_failed_)
      continue;
    ReopenAt(static_cast<Integer>(i));
    if (query->last_mode_ != qmExecSQL && query->Active() && query->saved_rec_no_ > 0)
      query->SetRecNo(query->saved_rec_no_);
  }
}

void TtsQuery::ReopenAt(Integer index) {
  const std::vector<TtsQuery*>& live = Shared().live;
  if (index < 0 || static_cast<std::size_t>(index) >= live.size()) return;
  TtsQuery* query = live[static_cast<std::size_t>(index)];
  if (query->SQL()->Count() < 1) return;
  if (query->last_mode_ == qmOpen) {
    query->Open();
  } else if (query->last_mode_ == qmOpenAll) {
    query->OpenAll();
  }
}

TtsTransaction::TtsTransaction(TtsQuery& query) : query_(query) {}

TtsTransaction::~TtsTransaction() {
  if (!open_) return;
  try {
    Rollback();
  } catch (const Exception&) {
    // Ended with its session, or the error is the owner's to tell.
  }
}

void TtsTransaction::Start() {
  TSharedState& shared = Shared();
  if (!query_.GetConnected()) query_.Reconnect();
  shared.in_transaction = true;
  shared.transaction_lost = false;
  open_ = true;
  committing_ = false;
  xid_.clear();
  try {
    if (shared.connection == nullptr) throw EDatabaseError(SConnectionNotConnected);
    shared.connection->StartTransaction();
  } catch (const EDatabaseError& error) {
    TransactionErrorLost("[StartTransaction] ", error);
    End();
    throw;
  }
  if (!query_.IsPostgreSql()) return;
  TOwned<TtsQuery> number = MakeOwned<TtsQuery>(nullptr);
  number->SQL()->Add("select txid_current()");
  number->Open();
  xid_ = number->Fields()->Fields(0)->AsString();
}

void TtsTransaction::Finish(bool commit) {
  if (!open_) return;
  committing_ = commit;
  TSharedState& shared = Shared();
  try {
    if (shared.connection != nullptr && shared.connection->Connected()) {
      if (commit) {
        shared.connection->Commit();
      } else {
        shared.connection->Rollback();
      }
    } else if (commit) {
      throw EDatabaseError(SConnectionNotConnected);
    }
  } catch (const EDatabaseError& error) {
    TransactionErrorLost(commit ? "[Commit] " : "[Rollback] ", error);
    End();
    throw;
  }
  End();
}

void TtsTransaction::Commit() { Finish(true); }

void TtsTransaction::Rollback() { Finish(false); }

void TtsTransaction::End() {
  TSharedState& shared = Shared();
  lost_ = lost_ || shared.transaction_lost;
  shared.in_transaction = false;
  shared.transaction_lost = false;
  open_ = false;
}

bool TtsTransaction::SessionLost() const noexcept { return lost_ || (open_ && Shared().transaction_lost); }

TtsTransaction::TOutcome TtsTransaction::OutcomeAfterLoss() {
  if (open_) End();
  TtsQuery::Recover();
  if (!committing_) return TOutcome::NotCommitted;
  if (xid_.empty()) return TOutcome::Unknown;
  // The ended session's backend may still be rolling its transaction back.
  TOwned<TtsQuery> ask = MakeOwned<TtsQuery>(nullptr);
  ask->SQL()->Add("select txid_status(" + xid_ + ")");
  for (int wait = 0; wait < 250; ++wait) {
    ask->Open();
    const String status = ask->Eof() ? String() : Trim(ask->Fields()->Fields(0)->AsString());
    ask->Close();
    if (status == "committed") return TOutcome::Committed;
    if (status == "aborted") return TOutcome::NotCommitted;
    if (status != "in progress") break;
    Sleep(20);
  }
  return TOutcome::Unknown;
}

TDbProvider* SharedProvider() { return Shared().provider.get(); }
TOmniConnection* SharedConnection() { return Shared().connection.get(); }
const std::vector<TtsQuery*>& LiveQueries() { return Shared().live; }
Integer LiveQueryCount() { return Shared().count; }

bool DbExportInProgress() { return Shared().export_in_progress; }
void SetDbExportInProgress(bool value) { Shared().export_in_progress = value; }

bool IsConnectionLost(const String& message) {
  return std::any_of(std::begin(kConnectionLostPhrases), std::end(kConnectionLostPhrases),
                     [&](const char* phrase) { return message.find(phrase) != String::npos; });
}

TErrorOrigin ErrorOrigin(const EDatabaseError& error) {
  const EDatabaseError* inner = &error;
  if (const auto* omni = dynamic_cast<const EOmniError*>(&error);
      omni != nullptr && omni->InnerError() != nullptr)
    inner = omni->InnerError();
  if (const auto* pg = dynamic_cast<const EPgError*>(inner)) {
    // A server's error carries its five-character SQLSTATE; a transport failure the socket's
    // error number as its code.
    if (pg->ErrorCodeText().size() == 5) return {pg->ErrorCodeText(), false};
    return {String(), pg->ErrorCode() != 0};
  }
  // The driver's own general class (HY) and the driver manager's (IM) say nothing of the server.
  if (const auto* odbc = dynamic_cast<const EODBCError*>(inner)) {
    const String& state = odbc->SqlState();
    if (state.size() == 5 && state.compare(0, 2, "HY") != 0 && state.compare(0, 2, "IM") != 0)
      return {state, false};
  }
  return {};
}

bool IsConnectionLost(const EDatabaseError& error) {
  const TErrorOrigin origin = ErrorOrigin(error);
  // The class decides a server's error: its text may quote any value the statement carried.
  if (!origin.SqlState.empty())
    return origin.SqlState.compare(0, 2, "08") == 0 || origin.SqlState == "57P01" ||
           origin.SqlState == "57P02" || origin.SqlState == "57P03";
  return origin.SocketFailure || IsConnectionLost(error.Message());
}

void SetStatementHook(TStatementHook hook) { Shared().hook = std::move(hook); }
void SetDbProviderFactory(TDbProviderFactory factory) { Shared().provider_factory = std::move(factory); }
void SetRunningModuleNameForTests(const String& name) { Shared().module_name = name; }

}  // namespace halvoy
