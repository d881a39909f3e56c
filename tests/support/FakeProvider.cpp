/*
 * Plays the server's part in memory: statements are checked against connection flags, and rows are
 * cut out of the scripted Columns and Rows by reading the SQL text itself. The statement generator
 * and the record set are two halves of one agreement: the generator wraps the saved query as
 * "(<query>) q" with fixed endings, and the record set searches for those same endings to choose
 * columns and rows. A run goes through ExecCommand, which rewinds the served position, after which
 * FetchBlock fills blocks from it and sets the cursor state when the result is used up. Failures
 * are scripted through public members that are read at the moment of the call, so they have to be
 * set before the call they should hit.
 */
#include "tests/support/FakeProvider.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/components/DAError.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalLoader.h"
#include "Common/store/Blob.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TFakeMapRules, TDalMapRules)
HALVOY_CLASS_IMPL_META(TFakeCommand, TDalCommand, TDalCommandMetaOf<TFakeCommand>)
HALVOY_DATA_IMPL(TFakeRecordSet, TDalRecordSet)
HALVOY_CLASS_IMPL(TFakeTransaction, TDalTransaction)
HALVOY_CLASS_IMPL(TFakeSQLGenerator, TSQLGenerator)
HALVOY_CLASS_IMPL(TFakeConnection, TDalConnection)
HALVOY_CLASS_IMPL(TFakeMetaData, TDalMetaData)

namespace {

// The counters are shared by the whole process, so a test compares them with a value taken earlier
// rather than with 0. They are atomic so that objects may be made and freed on different threads.
std::atomic<Integer> aliveCommands{0};
std::atomic<Integer> aliveRecordSets{0};
std::atomic<Integer> aliveConnections{0};
// Commands and record sets draw from this one sequence, so a command and a record set do not share
// a number either. The first number given is 1.
std::atomic<Integer> serials{0};

// The statement forms of TFakeSQLGenerator.
constexpr char kOverQuery[] = ") q";
// Differs from kByKey right after "WHERE ": a "1" here, a bracket there. That is how InResult
// tells the two statements apart, so a change to either text must keep them distinct and match
// what the generator writes.
constexpr char kNoRows[] = ") q WHERE 1=0";
constexpr char kByKey[] = ") q WHERE (";

bool StartsWith(const String& text, const String& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Splits at each occurrence of the separator and keeps empty parts: "a, b" at ", " gives "a" and
// "b", and a text without the separator comes back whole as the only part.
std::vector<String> SplitAt(const String& text, const String& separator) {
  std::vector<String> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == String::npos ? String::npos : at - start));
    if (at == String::npos) return parts;
    start = at + separator.size();
  }
}

// The text inside one pair of outer brackets.
String Unbracket(const String& text) {
  const String trimmed = Trim(text);
  // Looks only at the first and last character and takes off one pair: "((id=?) OR (id=?)) "
  // becomes "(id=?) OR (id=?)". It is therefore meant for text whose outer brackets belong
  // together.
  return trimmed.size() >= 2 && trimmed.front() == '(' && trimmed.back() == ')'
             ? trimmed.substr(1, trimmed.size() - 2)
             : trimmed;
}

}  // namespace

// ---- Command and record set ----------------------------------------------------------------------

TFakeMapRules::TFakeMapRules() = default;

TFakeMapRules::~TFakeMapRules() = default;

TConverterManager* TFakeMapRules::GetConverterManager() const {
  // Made on the first request and then kept, so later calls return the same manager. The map rules
  // own it, and the pointer handed out lives no longer than they do.
  if (manager_ == nullptr) manager_ = MakeOwned<TConverterManager>();
  return manager_.get();
}

TParserClass TFakeCommand::GetParserClass() { return ParserClassOf<TSQLParser>(); }

TClass TFakeCommand::GetMapRulesClass() { return TFakeMapRules::StaticClass(); }

TFakeCommand::TFakeCommand() : serial_(++serials) { ++aliveCommands; }

TFakeCommand::~TFakeCommand() {
  --aliveCommands;
  ReleaseShared(cursor_);
}

void TFakeCommand::SetCursor(TDalCursor* value) {
  if (!HoldsCursors) TDalCommand::SetCursor(value);
  // The new cursor gains its reference before the old one loses its own, so setting the cursor
  // already held cannot free it in between. Null simply releases the held one.
  if (value != nullptr) value->AddRef();
  ReleaseShared(std::exchange(cursor_, value));
}

Integer TFakeCommand::Alive() noexcept { return aliveCommands; }

void TFakeCommand::Execute() {
  auto* connection = dynamic_cast<TFakeConnection*>(GetConnection());
  if (connection == nullptr) return;
  // Logged before the checks, so a statement that fails still shows up in the calls. Without a
  // fake connection the method has already returned, and nothing is logged, run or reported.
  connection->Calls.push_back("Execute " + SQL());
  try {
    if (!connection->GetConnected()) connection->RaiseServerError("Connection lost");
    if (connection->FailExecute) connection->RaiseServerError("Statement failed");
  } catch (...) {
    // The event hears of the failure before the error travels on, and this includes the silent
    // abort RaiseServerError may throw. executed_ is left as it was, so a failed first run does
    // not make GetProp answer rows affected.
    if (AfterExecute()) AfterExecute()(false);
    throw;
  }
  // As a server says: a query's statement returns rows, any other does not.
  if (StatementKind() == skNotParsed) ParseCurrentSQLType();
  // The kind comes from the statement text: "insert ... returning" and "update ... returning"
  // count as queries, while a kind not listed here gives no result set. ExecCommand overrides this
  // answer when RowsFoundByRunning is set.
  const TParsedStatementKind kind = StatementKind();
  SetCommandType(kind == skSelect || kind == skSelectNoFrom || kind == skInsertReturning ||
                         kind == skUpdateReturning
                     ? ckResultSet
                     : ckNoResultSet);
  // Set before the event fires, so a handler that asks for rows affected already gets the answer
  // of this run.
  executed_ = true;
  if (AfterExecute()) AfterExecute()(true);
}

void TFakeCommand::InternalExecuteBatch(Integer iters, Integer offset) {
  TDalCommand::InternalExecuteBatch(iters, offset);
  executed_ = true;
}

void TFakeCommand::Prepare() {
  TDalCommand::Prepare();
  if (DescribedParamType == 0) return;
  // Runs after the base prepare and overwrites the type of each parameter present, including one
  // the caller typed itself.
  for (Integer i = 0; i < Params()->Count(); ++i) Params()->GetItem(i)->SetDataType(DescribedParamType);
}

bool TFakeCommand::GetProp(Integer prop, Variant& value) {
  if (prop == prParamsFromServer && DescribedParamType != 0) {
    value = true;
    return true;
  }
  if (prop == prNonBlocking && NonBlocking) {
    value = true;
    return true;
  }
  if (prop == prRowsAffected && executed_) {
    // Below 0 the question ends here with no answer: value is left untouched and the base command
    // is not asked.
    if (RowsAffected < 0) return false;
    value = RowsAffected;
    return true;
  }
  return TDalCommand::GetProp(prop, value);
}

TFakeRecordSet::TFakeRecordSet() : serial_(++serials) { ++aliveRecordSets; }

TFakeRecordSet::~TFakeRecordSet() {
  // A fetch never let run is dropped: the set may be closed by now.
  EndBackgroundFetch(false);
  --aliveRecordSets;
}

void TFakeRecordSet::StartBackgroundFetch() {
  // An earlier fetch is run to its end first. Assigning to a std::thread that is still joinable
  // would end the process.
  EndBackgroundFetch(true);
  // A promise can be fulfilled only once, so each fetch gets a new one.
  background_go_ = std::promise<bool>();
  // The future is taken on the calling thread, before the new one starts. The thread then blocks
  // in go.get() until EndBackgroundFetch sets the value, by which time background_ has been
  // assigned and Fetch can compare thread ids against it.
  background_ = std::thread([this, go = background_go_.get_future()]() mutable {
    if (go.get()) FetchAll();
  });
}

void TFakeRecordSet::WaitForFetch() { EndBackgroundFetch(true); }

void TFakeRecordSet::EndBackgroundFetch(bool run) {
  // Does nothing when no fetch is pending, so it may be called repeatedly. The value must be set
  // before the join, since the thread waits for it and the join would otherwise never return.
  if (!background_.joinable()) return;
  background_go_.set_value(run);
  background_.join();
}

bool TFakeRecordSet::Fetch(bool fetchBack) {
  // Other threads are told that nothing was fetched, while the background thread itself passes
  // through to the base fetch. The block lasts until the thread is joined, not merely until it has
  // read its rows.
  if (background_.joinable() && std::this_thread::get_id() != background_.get_id()) return false;
  return TDalRecordSet::Fetch(fetchBack);
}

Integer TFakeRecordSet::Alive() noexcept { return aliveRecordSets; }

void TFakeRecordSet::CreateCommand() { SetCommand(Create<TFakeCommand>()); }

std::size_t TFakeRecordSet::ColumnIndex(const String& name) const {
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    // Case is ignored and the first match wins, so columns whose names differ only in case cannot
    // be told apart.
    if (AnsiSameText(Columns[i].Name, name)) return i;
  }
  throw Exception("Column " + name + " does not exist");
}

std::vector<std::size_t> TFakeRecordSet::ResultColumns() const {
  const String& sql = GetCommand()->SQL();
  std::vector<std::size_t> columns;
  const std::size_t from = sql.find(" FROM (");
  // Position 7 is the first character after "SELECT ". In "SELECT id, name FROM (SELECT * FROM t)
  // q" the match is at 15, so the 8 characters from 7 on, "id, name", are looked up. A "*" list,
  // or a statement without " FROM (", gives the columns in their scripted order.
  if (StartsWith(sql, "SELECT ") && from != String::npos && sql.compare(7, 1, "*") != 0) {
    for (const String& name : SplitAt(sql.substr(7, from - 7), ", "))
      columns.push_back(ColumnIndex(Trim(name)));
    return columns;
  }
  for (std::size_t i = 0; i < Columns.size(); ++i) columns.push_back(i);
  return columns;
}

bool TFakeRecordSet::InResult(const std::vector<Variant>& row) const {
  const String& sql = GetCommand()->SQL();
  // sizeof counts the closing null of the array, hence the -1. Only the end of the statement is
  // compared, so the same text further inside the query does not empty the result.
  if (sql.size() >= sizeof kNoRows - 1 &&
      sql.compare(sql.size() - (sizeof kNoRows - 1), String::npos, kNoRows) == 0)
    return false;
  // Without a by-key condition each row belongs to the result: a WHERE in the test's own query is
  // not evaluated, so Rows must already hold what that query should return.
  const std::size_t where = sql.find(kByKey);
  if (where == String::npos) return true;
  // "(" node " OR " node ... ") ", a node "(" condition " AND " condition ... ")"; each "=?" takes
  // the next parameter in marker order.
  const String condition = Unbracket(sql.substr(where + sizeof kByKey - 2));
  // The markers of the query itself come first; the condition's follow.
  TDAParamsInfo* positions = GetCommand()->ParamsInfo();
  // StartPosition counts from 1 and where from 0, so a marker standing directly before the closing
  // bracket has a StartPosition equal to where and must still be skipped, hence <=. For "SELECT id
  // FROM t WHERE a=?" the wrapped marker is at 41 and where is 41, while the first condition
  // marker is at 57.
  Integer marker = 0;
  while (marker < positions->Count() &&
         positions->Items(marker)->StartPosition <= static_cast<Integer>(where))
    ++marker;
  bool any = false;
  for (const String& node : SplitAt(condition, " OR ")) {
    bool all = true;
    for (const String& term : SplitAt(Unbracket(node), " AND ")) {
      const String text = Unbracket(term);
      const std::size_t isNull = text.find(" IS NULL");
      if (isNull != String::npos) {
        // A null test has no marker, so the marker index stays where it is.
        all = all && VarIsNull(row.at(ColumnIndex(text.substr(0, isNull))));
        continue;
      }
      const std::size_t equals = text.find("=?");
      // The marker is taken even when an earlier term has already failed. Leaving the loop early
      // would shift the parameters of the nodes that follow.
      const Variant value = positions->Items(marker++)->ParamRef->GetValue();
      const Variant& have = row.at(ColumnIndex(text.substr(0, equals)));
      // As in SQL, a null in the row does not equal a parameter, not even a null one.
      all = all && !VarIsNull(have) && VarSameValue(have, value);
    }
    any = any || all;
  }
  return any;
}

void TFakeRecordSet::CreateFieldDescs() {
  Word no = 0;
  for (const std::size_t index : ResultColumns()) {
    const TFakeColumn& column = Columns[index];
    TFieldDesc* field = CreateFieldDesc();
    field->SetName(column.Name);
    field->SetActualName(column.ActualName != nullptr ? column.ActualName : column.Name);
    field->SetDataType(column.DataType);
    field->SetLength(column.Length);
    field->SetScale(column.Scale);
    field->SetSize(GetBufferSize(column.DataType, column.Length));
    if (auto* dal = dynamic_cast<TDalFieldDesc*>(field)) {
      dal->SetDBType(column.DBType);
      dal->SetDBLength(column.Length);
      dal->SetDBScale(column.Scale);
    }
    if (column.Default != nullptr) field->SetDefaultExpr(column.Default);
    field->SetIsAutoIncrement(column.AutoIncrement);
    if (DescribeTables) {
      TDalTablesInfo* tables = TablesInfo();
      // Smart fetch wraps the query; a server still names the query's own tables.
      const String& sql = SavedSQL().empty() ? GetCommand()->SQL() : SavedSQL();
      // Parsed for the first column only; the columns after it find the table list filled.
      if (tables->GetCount() == 0) GetCommand()->GetSQLInfo()->ParseTablesInfo(sql, tables);
      // A column without a table takes index 0. Otherwise the alias is tried before the name, and
      // a column whose table is found by neither stays unbound.
      Integer table = column.Table == nullptr ? 0 : tables->IndexByAlias(column.Table);
      if (table < 0) table = tables->IndexByName(column.Table);
      if (table >= 0 && table < tables->GetCount()) field->SetTableInfo(tables->GetItem(table));
    }
    // The actual number counts from 0 and is the position in ResultColumns, which FetchBlock uses
    // to find the value; the field number counts from 1. With columns id, name, note and a
    // statement naming "id, note", note gets 1 and 2 and reads scripted column 2.
    field->SetActualFieldNo(no);
    field->SetFieldNo(++no);
    Fields().Add(field);
  }
}

void TFakeRecordSet::ExecCommand(Integer iterations, Integer offset) {
  TDalCommand* command = GetCommand();
  if (RowsFoundByRunning && command->CommandType() == ckResultSet &&
      command->GetCursorState() == csExecuted) {
    // The rows of the run are still open.
    if (command->AfterExecute()) command->AfterExecute()(true);
    return;
  }
  TDalRecordSet::ExecCommand(iterations, offset);
  // Must follow the run, because Execute has just set the type from the statement text and may
  // have chosen no result set.
  if (RowsFoundByRunning) command->SetCommandType(ckResultSet);
  // The server opens a cursor over the result, served from its first row.
  command->SetCursorState(csExecuted);
  // A new run starts at the first row. Clearing Reads also restarts the ServedPerRead script,
  // which is indexed by the number of reads so far. The early return above skips this, so a run
  // whose rows are still open is not logged a second time.
  served_ = 0;
  held_from_ = 0;
  Reads.clear();
  Statements.push_back(command->SQL());
}

void TFakeRecordSet::FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) {
  const std::size_t read = Reads.size();
  // Records the capacity asked for, before ServedPerRead lowers it, and also for a read that then
  // fails.
  Reads.push_back(block->ItemCount);
  Integer limit = block->ItemCount;
  if (read < ServedPerRead.size() && ServedPerRead[read] > 0) limit = std::min(limit, ServedPerRead[read]);
  rowsObtained = 0;
  // The result of the statement: the rows it selects, each by the columns it names.
  std::vector<const std::vector<Variant>*> result;
  // Worked out anew on each read from the statement and its current parameter values. The pointers
  // lead into Rows, which must not change while the block is being filled.
  for (const std::vector<Variant>& row : Rows) {
    if (InResult(row)) result.push_back(&row);
  }
  const std::vector<std::size_t> columns = ResultColumns();
  const auto total = static_cast<Integer>(result.size());
  Integer next = served_;
  if (fetchBack) {
    // Steps back from the first held row without passing row 0. With held_from_ 10 and room for 4
    // it reads rows 6 to 9; with held_from_ 2 it reads only rows 0 and 1.
    next = std::max<Integer>(0, held_from_ - limit);
    limit = held_from_ - next;
  }
  const Integer from = next;
  while (rowsObtained < limit && next < total) {
    // The row is counted within the statement's result, not within Rows. The trigger is cleared
    // before the throw, so a repeated read gets past it.
    if (next == FailAtRow) {
      FailAtRow = -1;
      if (FailOutOfMemory) throw std::bad_alloc();
      throw Exception("Row read failed");
    }
    Byte* recBuf = ItemRecord(BlockItem(block, rowsObtained, RecordSize()));
    InitRecord(recBuf);
    // Blobs and objects exist before values go into them.
    CreateComplexFields(recBuf, true);
    const std::vector<Variant>& row = *result[static_cast<std::size_t>(next)];
    for (Integer i = 0; i < Fields().Count(); ++i) {
      const TFieldDesc* field = Fields().GetItem(i);
      const Integer column = field->ActualFieldNo();
      // Fields that are not plain data, or that have no column in this result, keep what
      // InitRecord gave them.
      if (field->FieldDescKind() != fdkData || column < 0 || column >= static_cast<Integer>(columns.size()))
        continue;
      const std::size_t index = columns[static_cast<std::size_t>(column)];
      // A scripted row may be shorter than Columns; the values it lacks are not set.
      if (index < row.size()) SetFieldAsVariant(field, recBuf, row[index]);
      // A value as read is no change: a blob keeps no rollback data of its filling.
      if (field->IsBlob()) GetBlob(field, recBuf)->Commit();
    }
    ++next;
    ++rowsObtained;
    // A row read is gone from the server's cursor even when a later one fails.
    if (!ScrollBack) served_ = next;
  }
  // The window moves only after the whole block was read, so a failure on the way leaves it in
  // place and the same read can be repeated. A read that finds no rows keeps it too, so the set
  // can still go back from where it was.
  if (ScrollBack) {
    if (rowsObtained > 0) {
      held_from_ = from;
      served_ = next;
    }
    return;
  }
  served_ = next;
  // A by-key result comes in one block.
  const bool byKey = GetCommand()->SQL().find(kByKey) != String::npos;
  // With 5 rows and blocks of 2, the third read hands back the last row and completes the result.
  // With CompleteWithLastRow false it takes a fourth read, which obtains 0 rows, unless the
  // statement is a by-key one.
  if (served_ == total && (CompleteWithLastRow || rowsObtained == 0 || byKey))
    GetCommand()->SetCursorState(csFetched);
}

void TFakeRecordSet::FreeData() {
  if (FailNextClose) {
    // Cleared before the throw, so the next close reaches the base class. The failed one frees
    // nothing.
    FailNextClose = false;
    throw Exception("Close failed");
  }
  TDalRecordSet::FreeData();
}

// ---- Transaction ---------------------------------------------------------------------------------

void TFakeTransaction::Step(const std::string& call) {
  // Logged before the failure is raised, so a failed step is still among the calls. Callers change
  // the transaction state only after this returns, which is what keeps the state unchanged on
  // failure.
  Calls.push_back(call);
  if (FailNext) {
    FailNext = false;
    throw Exception("Transaction failed");
  }
}

void TFakeTransaction::StartTransaction() {
  // The state check comes before Step, so a call it rejects is neither logged nor uses up
  // FailNext. The other transaction calls keep the same order.
  CheckInactive();
  Step("Start");
  SetInTransaction(true);
}

void TFakeTransaction::Commit() {
  CheckActive();
  Step("Commit");
  SetInTransaction(false);
}

void TFakeTransaction::Rollback() {
  CheckActive();
  Step("Rollback");
  SetInTransaction(false);
}

void TFakeTransaction::Savepoint(const String& name) {
  CheckActive();
  Step("Savepoint " + name);
}

void TFakeTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  Step("ReleaseSavepoint " + name);
}

void TFakeTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  Step("RollbackToSavepoint " + name);
}

void TFakeTransaction::CommitRetaining() {
  CheckActive();
  Step("CommitRetaining");
}

void TFakeTransaction::RollbackRetaining() {
  CheckActive();
  Step("RollbackRetaining");
}

// ---- Connection ----------------------------------------------------------------------------------

TFakeConnection::TFakeConnection() { ++aliveConnections; }

TFakeConnection::~TFakeConnection() { --aliveConnections; }

Integer TFakeConnection::Alive() noexcept { return aliveConnections; }

void TFakeConnection::Connect(const String& connectString) {
  Calls.push_back("Connect");
  if (UnreachableConnects != 0) {
    // With 2, two connects fail and the third succeeds. A negative count is not touched, so the
    // server stays away until a test resets it.
    if (UnreachableConnects > 0) --UnreachableConnects;
    throw Exception("Server is unreachable");
  }
  SetConnected(true);
  TDalConnection::Connect(connectString);
}

void TFakeConnection::Disconnect() {
  Calls.push_back("Disconnect (timeout " + IntToStr(timeout_) + ")");
  // The connection counts as closed even when the disconnect then raises its error.
  SetConnected(false);
  if (FailDisconnect) throw Exception("Disconnect failed");
}

void TFakeConnection::AssignConnect(TDalConnection* source) {
  Calls.push_back("AssignConnect");
  // The state is copied once: a later loss on the source does not show here, and a null source
  // leaves this connection closed.
  SetConnected(source != nullptr && source->GetConnected());
}

void TFakeConnection::Enlist(TMTSTransaction*) {
  // Fails before anything is counted or logged, so N numbers the successful enlistments. UnEnlist
  // repeats the latest number and does not lower it.
  if (FailEnlist) throw Exception("Enlist failed");
  Calls.push_back("Enlist " + IntToStr(++enlisted_));
}

void TFakeConnection::UnEnlist(TMTSTransaction*) { Calls.push_back("UnEnlist " + IntToStr(enlisted_)); }

bool TFakeConnection::SetProp(Integer prop, const Variant& value) {
  if (prop == prConnectionTimeout) {
    timeout_ = VarToInteger(value);
    return true;
  }
  // Provider properties stop here, while the database and the port are both noted and passed on to
  // the base connection.
  if (prop >= kFirstProviderProp) {
    Props[prop] = value;
    return true;
  }
  if (prop == prDatabase || prop == prPort) Props[prop] = value;
  return TDalConnection::SetProp(prop, value);
}

bool TFakeConnection::GetProp(Integer prop, Variant& value) {
  if (prop == prConnectionTimeout) {
    value = timeout_;
    return true;
  }
  if (prop == prDatabase) {
    const auto set = Props.find(prDatabase);
    // A database set to an empty text counts as not set, so the server's own database is named.
    value = set != Props.end() && !VarToStr(set->second).empty() ? set->second : Variant(DatabaseOnServer);
    return true;
  }
  if (prop >= kFirstProviderProp) {
    const auto set = Props.find(prop);
    // A provider property that was not set is still answered, with an unassigned value, rather
    // than passed to the base connection.
    value = set != Props.end() ? set->second : Unassigned();
    return true;
  }
  // A server-side answer a test planted (the last inserted row id, for one).
  if (const auto set = Props.find(prop); set != Props.end()) {
    value = set->second;
    return true;
  }
  return TDalConnection::GetProp(prop, value);
}

void TFakeConnection::LoseConnection() { SetConnected(false); }

void TFakeConnection::RaiseServerError(const String& message) {
  // ProcessConnectionLoss may clear this flag, for instance with FailNext-style handling in a
  // test's error event, and only then is the abort at the end reached. That last throw keeps the
  // promise not to return.
  bool fail = true;
  if (ServerErrorCode > 0) {
    EDAError error(ServerErrorCode, message);
    error.SetComponent(Component());
    ProcessConnectionLoss(&error, fail);
    if (fail) throw error;
  } else {
    Exception error(message);
    ProcessConnectionLoss(&error, fail);
    if (fail) throw error;
  }
  throw EAbort(String());
}

// ---- Statement generator -------------------------------------------------------------------------

TSQLGenerator* TFakeSQLGenerator::Clone() {
  // Clones of clones count on the first generator: if G makes A and A makes B, G has 2 and A has
  // 0. Clones point back to that first generator without owning it, so it must outlive a clone
  // that is cloned again.
  TFakeSQLGenerator* root = origin_ != nullptr ? origin_ : this;
  ++root->Clones;
  auto* clone = Create<TFakeSQLGenerator>(record_set_);
  clone->origin_ = root;
  return clone;
}

String TFakeSQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  return "SELECT * FROM (" + record_set_->SavedSQL() + kNoRows;
}

String TFakeSQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) {
  TFieldDescArray keys;
  record_set_->GetKeyFieldDescs(keys, false);
  // Without a key the rows could not be fetched again one by one, so the statement is refused.
  if (keys.empty()) throw ESmartFetchError(SKeyFieldsNotFound);
  String list;
  auto add = [&list](const TFieldDesc* field) { list += (list.empty() ? "" : ", ") + field->Name(); };
  for (const TFieldDesc* key : keys) add(key);
  for (const TFieldDesc* field : prefetchedFields) {
    // Descriptors are compared by address, so a key field that is also prefetched is listed once.
    // Keys come first.
    if (std::find(keys.begin(), keys.end(), field) == keys.end()) add(field);
  }
  return "SELECT " + list + " FROM (" + record_set_->SavedSQL() + kOverQuery;
}

String TFakeSQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* info, TDAParamsInfo* paramsInfo,
                                                         Integer count, TItemHeader* firstItem) {
  // Starts from the query's own markers, already shifted by the prepare step, and appends the
  // condition's. The list thus follows the order of the text, which InResult relies on.
  paramsInfo->Assign(info->ParamsInfo.get());
  TDalCommand* command = record_set_->GetCommand();
  String sql = info->Head + "(";
  TItemHeader* item = firstItem;
  // Ends at count or at the end of the item list, whichever comes first.
  for (Integer n = 0; n < count && item != nullptr; ++n, item = item->Next) {
    if (n > 0) sql += " OR ";
    sql += "(";
    bool first = true;
    for (TFieldDesc* key : info->KeyFieldDescs) {
      if (!first) sql += " AND ";
      first = false;
      const Variant value = record_set_->GetFieldAsVariant(key, ItemRecord(item));
      // "=?" would match no row for a null key, so the null is written into the text and neither a
      // parameter nor a position is added.
      if (VarIsNull(value)) {
        sql += key->Name() + " IS NULL";
        continue;
      }
      sql += key->Name() + "=";
      TParamDesc* param = command->AddParam();
      param->SetDataType(key->DataType());
      param->SetValue(value);
      TDAParamInfo* position = paramsInfo->Add();
      position->Field = key;
      position->ParamRef = param;
      // Positions count from 1: the start is the marker itself and the end the character after it.
      // With 56 characters written so far, the marker gets 57 and 58.
      position->StartPosition = static_cast<Integer>(sql.size()) + 1;
      sql += "?";
      position->EndPosition = static_cast<Integer>(sql.size()) + 1;
    }
    sql += ")";
  }
  return sql + ") " + info->Tail;
}

void TFakeSQLGenerator::PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* info) {
  // Case and surrounding blanks do not matter, but the text must begin with SELECT, so a query
  // opening with WITH is refused.
  if (!StartsWith(UpperCase(Trim(sql)), "SELECT")) throw ESmartFetchError(SOnlySelectAllowed);
  const String open = "SELECT * FROM (";
  info->Head = open + sql + ") q WHERE ";
  info->Tail.clear();
  // The query's markers now stand further on.
  for (Integer i = 0; i < info->ParamsInfo->Count(); ++i) {
    TDAParamInfo* position = info->ParamsInfo->Items(i);
    // The 15 characters of "SELECT * FROM (" now stand before the query, so a marker at 26 moves
    // to 41. The shift is made in place and expects positions counted from the start of the bare
    // query.
    position->StartPosition += static_cast<Integer>(open.size());
    position->EndPosition += static_cast<Integer>(open.size());
  }
}

// ---- Pool ----------------------------------------------------------------------------------------

TDalRecordSet* TFakeMetaData::CreateRecordSet() { return Create<TFakeRecordSet>(); }

TData* TFakeMetaData::Empty(void (TFakeMetaData::*createFields)()) {
  (this->*createFields)();
  // The fields must exist before the open, since the result takes its columns from them and no
  // statement is run to describe any.
  Result()->Open();
  return Result();
}

HALVOY_CLASS_IMPL(TFakeConnectionPool, TDalLocalConnectionPool)
HALVOY_CLASS_IMPL_META(TFakePoolManager, TDalConnectionPoolManager, TDalPoolManagerMetaOf<TFakePoolManager>)

void TFakeConnectionPool::ConnectConnection(TDalConnection* connection) {
  // Counts the attempt before it can fail, so a connect that FailConnects turns down is included.
  ++Created;
  if (FailConnects > 0) {
    --FailConnects;
    throw Exception("Server is unreachable");
  }
  TDalLocalConnectionPool::ConnectConnection(connection);
}

TDalConnectionPool* TFakePoolManager::CreateConnectionPool(const TDalConnectionParameters* parameters) {
  return Create<TFakeConnectionPool>(this, parameters);
}

}  // namespace halvoy::test
