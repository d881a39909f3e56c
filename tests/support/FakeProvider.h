// A provider without a server: a connection, transaction, command and record set that record what
// is asked of them and can be told to fail or to lose their connection.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Common/server/DalAccess.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/server/DalMetaData.h"
#include "Common/server/DalSmartFetch.h"
#include "Common/server/DalStatementRows.h"
#include "Common/types/DalDataTypeMap.h"

namespace halvoy::test {

class TFakeConnection;

// Calls in the order they were made, as short texts ("Connect", "Execute select 1", ...).
using TFakeCalls = std::vector<std::string>;

// Map rules whose converter manager holds the built-in conversions, made on first use.
class TFakeMapRules : public TDalMapRules {
  HALVOY_CLASS(TFakeMapRules, TDalMapRules)
 public:
  TFakeMapRules();
  ~TFakeMapRules() override;
  TConverterManager* GetConverterManager() const override;

 private:
  mutable TOwned<TConverterManager> manager_;
};

class TFakeCommand : public TDalCommand, public IDalStatementRows {
  HALVOY_CLASS(TFakeCommand, TDalCommand)
 public:
  // The plain SQL lexer.
  static TParserClass GetParserClass();
  // TFakeMapRules.
  static TClass GetMapRulesClass();

  TFakeCommand();
  ~TFakeCommand() override;
  // Logs "Execute <sql>" on its connection; a connection told to fail raises its error through the
  // error path, the way a provider does. Then it sets the command type (rows for a query) and
  // reports to the after-execute event, as a provider does.
  void Execute() override;
  // Once a statement or a batch ran, answers rows affected (9) with RowsAffected, or not at all
  // while it is below 0; before, as the base command does.
  bool GetProp(Integer prop, Variant& value) override;
  Integer RowsAffected = -1;
  // What StatementRowCounts answers: each statement's tag word and rows, as a provider that tells
  // the statements of one run apart does.
  std::vector<std::pair<String, Integer>> StatementCounts;
  std::vector<std::pair<String, Integer>> StatementRowCounts() const override { return StatementCounts; }
  // Answers non-blocking (92) with this, as a provider that runs statements in the background
  // would; the base command answers false.
  bool NonBlocking = false;
  // With a type, a prepare describes every parameter as of that type and says so (40), as a server
  // that describes a statement's parameters does.
  Word DescribedParamType = 0;
  void Prepare() override;
  bool GetPrepared() override { return cursor_state_ != csInactive; }
  TCommandCursorState GetCursorState() override { return cursor_state_; }
  void SetCursorState(TCommandCursorState value) override { cursor_state_ = value; }
  String MakeStoredProcCall(const String& name, bool) override { return "CALL " + name; }
  // With HoldsCursors, holds the cursor handed to it (one reference), as a provider's command
  // does; without, refuses it as the base command does.
  TDalCursor* GetCursor() override { return cursor_; }
  void SetCursor(TDalCursor* value) override;
  bool HoldsCursors = false;
  // Commands alive now, and a number unique to each, for tests of who frees what.
  static Integer Alive() noexcept;
  Integer Serial() const noexcept { return serial_; }

 protected:
  void InternalExecuteBatch(Integer iters, Integer offset) override;

 private:
  Integer serial_;
  TDalCursor* cursor_ = nullptr;
  TCommandCursorState cursor_state_ = csInactive;
  bool executed_ = false;
};

// A column of the fake record set's result.
struct TFakeColumn {
  const char* Name;
  Word DataType;
  Word Length = 0;
  // What the server says of the column: its type code, and the scale also given to the field.
  Word DBType = 0;
  Word Scale = 0;
  // With DescribeTables: the table (name or alias) the column belongs to; nil for the first.
  const char* Table = nullptr;
  // The server's default expression of the column.
  const char* Default = nullptr;
  // The column's name at the server when the result names it otherwise; nil: its name.
  const char* ActualName = nullptr;
  // The server fills it (a serial or identity column).
  bool AutoIncrement = false;
};

// Serves a scripted result: the columns and rows given, a block at a time, as a server would.
// It understands the statements TFakeSQLGenerator writes: the metadata statement returns no
// rows, the key-only statement the columns it names, and the by-key statement the rows whose
// values meet its condition (its markers bound to the command's parameters), in one block.
class TFakeRecordSet : public TDalRecordSet {
  HALVOY_CLASS(TFakeRecordSet, TDalRecordSet)
 public:
  TFakeRecordSet();
  ~TFakeRecordSet() override;
  static Integer Alive() noexcept;
  Integer Serial() const noexcept { return serial_; }
  // Runs the command, then serves the rows from the first again.
  void ExecCommand(Integer iterations, Integer offset) override;
  // As a provider that learns from the run itself that rows came back: the command reports its
  // run first, taking the statement for one without rows when its text says so; the set then marks
  // the result as rows, and the open that follows reads them without running the statement again.
  bool RowsFoundByRunning = false;
  // The next close raises "Close failed".
  bool FailNextClose = false;

  std::vector<TFakeColumn> Columns;
  std::vector<std::vector<Variant>> Rows;
  // The most rows the n-th read hands back; a read past the list, or a 0, fills the block. A
  // server may send fewer rows than asked while more are to come.
  std::vector<Integer> ServedPerRead;
  // The read that hands back the last row says the result is complete; when false, only a read
  // that finds nothing more says so.
  bool CompleteWithLastRow = true;
  // Reading this row (counted from 0) raises "Row read failed", once; -1: never. With
  // FailOutOfMemory the read raises std::bad_alloc instead, as a failed allocation would.
  Integer FailAtRow = -1;
  bool FailOutOfMemory = false;
  // The capacity of the block of every read since the last execution.
  std::vector<Integer> Reads;
  // Rows served since the last execution.
  Integer Served() const noexcept { return served_; }
  // Every statement executed, in order.
  std::vector<String> Statements;
  // Holds one block at a time and reads the rows before it on a backward fetch; the result then
  // never says it is complete, since the set can always scroll back.
  bool ScrollBack = false;
  bool CanFetchBack() override { return ScrollBack; }
  // The tables of the statement's FROM list are read as a provider reads them, and each column
  // is bound to its table.
  bool DescribeTables = false;
  // Starts fetching the remaining rows on a thread of its own, as a provider fetching in the
  // background does; the thread reads once WaitForFetch lets it, so a test decides when it runs.
  // Meanwhile nothing is fetched on demand: the thread owns the cursor.
  void StartBackgroundFetch();
  bool BackgroundFetchPending() const noexcept { return background_.joinable(); }
  // Lets the background fetch run and returns when it has ended.
  void WaitForFetch() override;
  bool Fetch(bool fetchBack = false) override;

 protected:
  void CreateCommand() override;
  void CreateFieldDescs() override;
  void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) override;
  void FreeData() override;
  // The server layer's read hooks, as the providers' record sets: values read in place.
  bool KeepsReadHooks() const noexcept override { return typeid(*this) == typeid(TFakeRecordSet); }

 private:
  // The columns of the current statement's result, as indexes into Columns.
  std::vector<std::size_t> ResultColumns() const;
  // Whether the row belongs to the current statement's result.
  bool InResult(const std::vector<Variant>& row) const;
  std::size_t ColumnIndex(const String& name) const;

  Integer serial_;
  Integer served_ = 0;
  // The rows the set holds in scroll-back mode: [held_from_, served_).
  Integer held_from_ = 0;
  // Lets the pending background fetch run (or drops it) and joins its thread.
  void EndBackgroundFetch(bool run);
  std::thread background_;
  std::promise<bool> background_go_;
};

// Writes the smart-fetch statements over the saved query as "SELECT ... FROM (<query>) q", which
// TFakeRecordSet serves; the other statements are plain texts.
class TFakeSQLGenerator : public TSQLGenerator {
  HALVOY_CLASS(TFakeSQLGenerator, TSQLGenerator)
 public:
  explicit TFakeSQLGenerator(TDalRecordSet* recordSet) : record_set_(recordSet) {}
  TSQLGenerator* Clone() override;
  String GenerateTableSQL(const String& tableName, const String&) override {
    return "SELECT * FROM " + tableName;
  }
  String GenerateRecCountSQL(bool) override {
    return "SELECT COUNT(*) FROM (" + record_set_->SavedSQL() + ") q";
  }
  String GenerateSelectValues(const String& valuesList) override { return "SELECT " + valuesList; }
  String GenerateEmptyTableSQL(const String& tableName) override { return "DELETE FROM " + tableName; }
  String GenerateSmartFetchMetaInfoSQL() override;
  String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) override;
  String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* info, TDAParamsInfo* paramsInfo, Integer count,
                                        TItemHeader* firstItem) override;
  // Head "SELECT * FROM (<query>) q WHERE ", no tail; a query that is not a SELECT has no place.
  void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* info) override;
  // Clones made of this generator and its clones.
  Integer Clones = 0;

 private:
  TDalRecordSet* record_set_;
  TFakeSQLGenerator* origin_ = nullptr;
};

// Metadata of a server with no objects: every kind it knows has its columns and no row (a table
// has no unique index, so a dataset over it learns no key from the server).
class TFakeMetaData : public TDalMetaData {
  HALVOY_CLASS(TFakeMetaData, TDalMetaData)
 protected:
  TDalRecordSet* CreateRecordSet() override;
  TData* GetTables(TStrings*) override { return Empty(&TFakeMetaData::CreateTablesFields); }
  TData* GetColumns(TStrings*) override { return Empty(&TFakeMetaData::CreateColumnsFields); }
  TData* GetProcedures(TStrings*) override { return Empty(&TFakeMetaData::CreateProceduresFields); }
  TData* GetProcedureParameters(TStrings*) override {
    return Empty(&TFakeMetaData::CreateProcedureParametersFields);
  }
  TData* GetIndexes(TStrings*) override { return Empty(&TFakeMetaData::CreateIndexesFields); }
  TData* GetIndexColumns(TStrings*) override { return Empty(&TFakeMetaData::CreateIndexColumnsFields); }
  TData* GetConstraints(TStrings*) override { return Empty(&TFakeMetaData::CreateConstraintsFields); }

 private:
  TData* Empty(void (TFakeMetaData::*createFields)());
};

class TFakeTransaction : public TDalTransaction {
  HALVOY_CLASS(TFakeTransaction, TDalTransaction)
 public:
  // Start, commit and rollback log themselves on the transaction's calls; a set FailNext makes
  // the next of them raise "Transaction failed" without changing the state.
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;
  // Log themselves and keep the transaction open.
  void CommitRetaining() override;
  void RollbackRetaining() override;

  TFakeCalls Calls;
  bool FailNext = false;

 private:
  void Step(const std::string& call);
};

class TFakeConnection : public TDalConnection {
  HALVOY_CLASS(TFakeConnection, TDalConnection)
 public:
  TFakeConnection();
  ~TFakeConnection() override;
  // Connections alive now, for tests of who frees what.
  static Integer Alive() noexcept;
  TClass GetCommandClass() override { return TFakeCommand::StaticClass(); }
  TClass GetRecordSetClass() override { return TFakeRecordSet::StaticClass(); }
  TClass GetTransactionClass() override { return TFakeTransaction::StaticClass(); }
  bool CanReuseCommand(TDalCommand*) override { return ReuseCommands; }
  bool CanReuseRecordSet(TDalRecordSet*) override { return ReuseRecordSets; }

  // "Connect"; raises "Server is unreachable" while UnreachableConnects is not 0 (each failed
  // connect counts it down; -1 never does).
  void Connect(const String& connectString) override;
  // "Disconnect (timeout N)", N the time-out in force.
  void Disconnect() override;
  void Ping() override {}
  bool CheckIsValid() override { return GetConnected(); }
  void AssignConnect(TDalConnection* source) override;
  String GetServerVersion() override { return "1.0"; }
  String GetServerVersionFull() override { return "Fake 1.0"; }
  String GetClientVersion() override { return "1.0"; }
  bool CanChangeDatabase() override { return false; }
  // "Enlist N" / "UnEnlist N", N counting this connection's enlistments; FailEnlist raises
  // "Enlist failed" instead.
  void Enlist(TMTSTransaction* transaction) override;
  void UnEnlist(TMTSTransaction* transaction) override;

  // Stores the connection time-out (4) as providers do.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  // The link breaks: the next statement fails with "Connection lost" through the error path.
  void LoseConnection();
  // What a provider does with a server error: the error path decides, then the error is raised
  // (fail left set) or a silent abort replaces it.
  [[noreturn]] void RaiseServerError(const String& message);

  TFakeTransaction* InternalTransaction() { return static_cast<TFakeTransaction*>(GetInternalTransaction()); }

  // Where a provider's own property ids begin.
  static constexpr Integer kFirstProviderProp = 1001;
  // The provider's own properties (ids from kFirstProviderProp), the database and the port, as
  // last set; any other id put here is answered with its value.
  std::map<Integer, Variant> Props;
  // The database the server opens when none was set.
  String DatabaseOnServer = "fakedb";

  TFakeCalls Calls;
  Integer UnreachableConnects = 0;
  bool ReuseCommands = true;
  bool ReuseRecordSets = true;
  bool FailExecute = false;
  // Above 0: a server error is an EDAError of this code, as a provider's server errors are.
  Integer ServerErrorCode = 0;
  bool FailEnlist = false;
  bool FailDisconnect = false;

 private:
  Integer timeout_ = 15;
  Integer enlisted_ = 0;
};

// The fake provider's pool: its connections are fake connections, and each new one is counted.
class TFakeConnectionPool : public TDalLocalConnectionPool {
  HALVOY_CLASS(TFakeConnectionPool, TDalLocalConnectionPool)
 public:
  using TDalLocalConnectionPool::TDalLocalConnectionPool;
  // Connections made so far; the next connects made fail while FailConnects is above 0 (each
  // counts it down).
  Integer Created = 0;
  Integer FailConnects = 0;
  // Called as the pool is asked to validate its connections, before it marks them.
  std::function<void()> OnRequireValidation;

  void RequireValidation() override {
    if (OnRequireValidation) OnRequireValidation();
    TDalLocalConnectionPool::RequireValidation();
  }

 protected:
  TClass GetConnectorClass() override { return TFakeConnection::StaticClass(); }
  void ConnectConnection(TDalConnection* connection) override;
};

// The fake provider's pool manager, one per process like every provider's.
class TFakePoolManager : public TDalConnectionPoolManager {
  HALVOY_CLASS(TFakePoolManager, TDalConnectionPoolManager)
 public:
  static TDalPoolManagerClass Class() { return PoolManagerClassOf(StaticClass()); }
  TDalConnectionPool* CreateConnectionPool(const TDalConnectionParameters* parameters) override;
};

}  // namespace halvoy::test
