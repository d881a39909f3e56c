// The PostgreSQL command: ":name" markers become "$n", each execution runs as one simple query
// (parameters inlined) or through Parse/Bind/Execute, and a SELECT's rows go to its record set.
#pragma once

#include <vector>

#include "Common/server/DalAccess.h"
#include "Common/server/DalStatementRows.h"

namespace halvoy {

class AnsiStringBuilder;
class TPgCursor;
class TPgSQLConnection;
class TPgSQLNet;
class TPgSQLRecordSet;
class TPgSQLStatement;
struct TPgSQLItemDesc;
struct TPgTextOptions;

// Statement kinds of PostgreSQL beyond the server layer's.
inline constexpr TParsedStatementKind skDeleteReturning = static_cast<TParsedStatementKind>(15);
inline constexpr TParsedStatementKind skInsertOnConflict = static_cast<TParsedStatementKind>(16);

// Execute modes (property 1041).
inline constexpr Byte kPgExecuteSimple = 0;
inline constexpr Byte kPgExecuteExtended = 1;
inline constexpr Byte kPgExecuteAuto = 2;

// Property ids of the command and record set that the connection does not name.
inline constexpr Integer prAllFieldsAsText = 1023;
inline constexpr Integer prMergeSameNameParams = 1032;
inline constexpr Integer prExecuteMode = 1041;
inline constexpr Integer prUsesSimpleProtocol = 1042;

// A stored function or procedure as the catalogue describes it.
struct TPgStoredProcDesc {
  String Schema;
  Cardinal ReturnType = 0;
  bool ReturnsSet = false;
  // The argument types' OIDs, and the modes ("i", "o", "b", "v", "t") and names where the
  // catalogue has them.
  std::vector<Cardinal> ArgTypes;
  std::vector<String> ArgModes;
  std::vector<String> ArgNames;
  bool IsProcedure = false;
};

// Describes the overload-th (from 1) function of the name in the schemas the condition on
// n.nspname admits, in the order of the connection's search path (when it has several schemas),
// then of their OIDs; false when there is none.
bool DescribeStoredProc(TPgSQLConnection& connection, const String& schemaCondition, const String& name,
                        Integer overload, TPgStoredProcDesc& desc);

class TPgSQLCommand : public TDalCommand, public IDalStatementRows {
  HALVOY_CLASS(TPgSQLCommand, TDalCommand)
 public:
  static TSQLInfoClass GetSQLInfoClass();
  static TParserClass GetParserClass();
  // False where the text surely does not open with WITH: its first character after blanks is a
  // letter other than W (only a comment or a bracket before the WITH needs the lexer).
  static bool MayOpenWithWith(const String& sql) noexcept;
  // The kind of a plain statement, read without the lexer: ASCII words, numbers, blanks, a few
  // operators and single-quoted texts without backslashes, led by SELECT, INSERT, UPDATE or
  // DELETE, with nothing for the marker walk (no colon, RETURNING, CONFLICT or VALUES word).
  // False for any other text, which the lexer reads.
  static bool PlainStatementKind(std::string_view sql, TParsedStatementKind& kind) noexcept;
  static TClass GetParamDescClass();
  static TClass GetMapRulesClass();
  // The base's types and cursors: each row of a batch of calls gets the cursor its call opened.
  static bool IsAllowedArrayType(Word dataType);

  TPgSQLCommand();
  ~TPgSQLCommand() override;

  void Prepare() override;
  // Prepares without asking the server anything when the statement can be described by its
  // execution (DescribesWithExecution): the Execute after it parses, binds, describes and runs it
  // in one exchange. Otherwise as Prepare.
  void PrepareForDescribingExecution();
  // A record set's statement without parameters, read in blocks over the extended protocol of a
  // server whose text forms read as the binary ones do (12 and later, built-in types only).
  bool DescribesWithExecution() const;
  void Unprepare() override;
  bool GetPrepared() override;
  void Execute() override;
  std::vector<std::pair<String, Integer>> StatementRowCounts() const override { return statement_counts_; }
  void Close() override;
  void SetConnection(TDalConnection* value) override;
  TCommandCursorState GetCursorState() override;
  void SetCursorState(TCommandCursorState value) override;
  // ":name" markers become "$n" (one number per name while same-name parameters merge); "::"
  // casts stay; the statement kind and the VALUES tuple's brackets are recorded.
  String ParseSQL(const String& sql, TParamDescs* params, const String& prefix) override;
  // WITH and its common table expressions are skipped; the statement after them decides.
  void ParseSQLType(const String& sql) override;
  bool IsValidBatchSQL() override;
  // The call of a stored function or procedure ("name" or "schema.name", ":n" for the n-th
  // overload): CALL for a procedure (servers 11 and later), SELECT for a function with one output
  // value, SELECT * FROM otherwise; with describe the parameters are read from the catalogue
  // first. Returns the text with ":name" markers; the command's SQL is set with "$n" ones.
  String MakeStoredProcCall(const String& name, bool describe) override;
  TDalCursor* GetCursor() override;
  // A ref cursor (a TPgCursor) becomes the cursor the command prepares and fetches, holding one
  // reference; none goes back to the command's own statement.
  void SetCursor(TDalCursor* value) override;
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  // Statements run in the caller's thread: prNonBlocking is the base's false.
  bool NonBlocking() override { return false; }
  // As GetProp answers them, without a Variant.
  bool RowsAffectedOnOpen() override;
  bool GetRowsAffected(Integer& rows) override {
    rows = rows_affected_;
    return true;
  }
  bool GetParamsProcessed(Integer& rows) override {
    rows = ParamsProcessed();
    return true;
  }
  void BreakExec() override;

  TPgSQLConnection* Connection() const noexcept { return connection_; }
  TPgSQLConnection* UsedConnection() const noexcept { return used_connection_; }
  TPgSQLRecordSet* RecordSet() const noexcept { return record_set_; }
  void SetRecordSet(TPgSQLRecordSet* value) noexcept { record_set_ = value; }
  TPgCursor* Cursor() const noexcept { return cursor_; }
  // Whether the cursor in use came from elsewhere (a ref cursor) rather than the command's own.
  bool UsesForeignCursor() const noexcept { return cursor_ != own_cursor_; }
  bool UsesSimpleProtocol() const noexcept { return uses_simple_protocol_; }
  // Seconds the transport waits for a reply of this command; 0 without limit.
  Integer CommandTimeout() const noexcept { return command_timeout_; }
  Byte ExecuteMode() const noexcept { return execute_mode_; }
  bool AllFieldsAsText() const noexcept { return all_fields_as_text_; }
  bool OIDAsInt() const noexcept { return oid_as_int_; }
  bool MergeSameNameParams() const noexcept { return merge_same_name_params_; }
  Integer RowsAffected() const noexcept { return rows_affected_; }
  // A statement that returns rows counts them once its command tag has been read.
  void SetRowsAffected(Integer value) noexcept { rows_affected_ = value; }
  Int64 LastRowOID() const noexcept { return last_row_oid_; }
  // Output positions (0-based) of the last top-level "(" and its ")"; -1 when none.
  Integer LastTupleBracket() const noexcept { return last_tuple_bracket_; }
  Integer TupleClosingBracket() const noexcept { return tuple_closing_bracket_; }

  // Whether a prepared statement yields rows.
  bool ReturnsRows() const;
  // Whether an output, input-output or result parameter is a cursor.
  bool HasRefCursorOutput() const;
  // The cursor of the first cursor-typed output parameter (none when it holds none); the second
  // is remembered for the next result set.
  TPgCursor* FindRefCursorParam();
  // The remembered cursor (none when there is none), and the next output cursor still open is
  // remembered in its place.
  TPgCursor* NextRefCursorParam();
  // Whether values of the data type travel as binary (else text); columns or parameters.
  bool UseBinaryFormat(Word dataType, bool forColumn) const;
  // Closes an open portal; the cursor is prepared again.
  void CloseOpenCursor();
  // A SELECT read in blocks outside a transaction runs on a spare session of its own, in a
  // transaction there, so its portal outlives each Execute and the connection stays free. With
  // MultipleConnections on and the command still on its connection. spareChecked: the
  // connection's spare-session check ran just before, with nothing given back since; matched: the
  // spare that check found of the connection's settings (CheckSpareCommit), nothing run between
  // that sets one.
  void TakeSpareConnection(bool spareChecked, const TPgSQLConnection* matched = nullptr);
  // Prepare, told whether the spare-session check ran just before (Execute's own).
  void PrepareAfterCheck(bool spareChecked);
  // Whether TakeSpareConnection would take one now.
  bool TakesSpareConnection() const;
  // Ends the spare session's transaction (commit, or rollback after a failure) and lets it go;
  // the command is on its connection again.
  void GiveBackSpareConnection(bool rollback) noexcept;
  // The session the statement was prepared on is gone: the statement is forgotten without a
  // word to the server, and the command is unprepared.
  void ForgetLostStatement();

 protected:
  // 65535 markers at most per statement; a smooth divisor of the count when it is large enough.
  Integer GetBatchIters(Integer iters) override;
  // Chunks of GetBatchIters rows, each one statement on the batch command: multi-row VALUES for
  // inserts (bound, on servers 8.2 and later), repeated statements with literals otherwise.
  void InternalExecuteBatch(Integer iters, Integer offset) override;

 private:
  bool ChooseSimpleProtocol() const;
  // The kind the protocol is told: a ref cursor is fetched, whatever the text was.
  TParsedStatementKind ExecKind() const;
  // The statement the protocol prepares: the text, or a ref cursor's name.
  String StatementText() const;
  // Index of the next output parameter from start whose cursor is open; -1 when none.
  Integer FindOpenCursorParam(Integer start) const;
  bool NeedsSpareConnection() const;
  // Whether the statement is prepared on the server although the last choice was the simple
  // protocol, or is not although it was the extended one.
  bool ServerStateDisagrees() const;
  void BuildBindParams();
  void InternalPrepare();
  // withNext: the statement's close goes with the next message sent on the session.
  void InternalUnprepare(bool withNext = false);
  void InternalExecute();
  // Input parameters' cached large objects stored on the server, each as a new object.
  void WriteLargeObjectParams();
  // The same for the rows offset .. offset + iters - 1 of array parameters, before a batch names
  // their identifiers.
  void WriteLargeObjectRows(Integer iters, Integer offset);
  // The statement's text with the parameter values written in as literals.
  String InlineParams() const;
  // How parameter values are written as literals on this connection.
  TPgTextOptions TextOptions() const;
  // The literal of a parameter's value in an array row ("null" for nulls and cursors).
  String ParamLiteral(TParamDesc* param, Integer row, const TPgTextOptions& options) const;
  // Whether a batch runs as one insert of several VALUES tuples (bound), rather than as copies of
  // the statement with their values written in.
  bool BatchInsertsRows() const;
  // The batch text of count copies whose values start at rowOffset: literals when inlineValues,
  // else markers numbered over the whole batch.
  String MakeBatchSQL(bool inlineValues, Integer count, Integer rowOffset) const;
  // The SQL text in [from, to) with each marker of copy as its literal or batch marker.
  void AppendCopy(AnsiStringBuilder& sb, Integer from, Integer to, Integer copy, bool inlineValues,
                  Integer rowOffset, const TPgTextOptions& options) const;
  // Whether the row the statement returns goes into the output parameters.
  bool HasOutParamsToRead() const;
  // The output, input-output and result parameters, in order.
  std::vector<TParamDesc*> OutputParams() const;
  // Whether returned values go to output parameters: the command's own, or its batch owner's.
  bool HasOutputParams() const;
  // The returned row into the output parameters, in order; a batch's rows, one by one, into the
  // rows of its owner's output parameters.
  void ReadOutParams();
  static void WriteParamValue(void* command, TPgSQLNet& net, Integer index, const TPgSQLItemDesc& param);
  [[noreturn]] void RaiseServerError(const class EPgError& error);
  // The failure of the COMMIT the spare session was given back with before this command took it,
  // read ahead of the statement's own reply; nullptr when it committed or nothing is owed. After
  // a failed statement (failed), only once its answer was read.
  TOwned<class EPgError> OwedSpareCommit(bool failed);
  // Hands spare sessions given back under a protocol lock to their lenders once no lock is open.
  void LetGoOfSpareSessions() noexcept;

  // Holds the protocol lock of the session in use for a scope.
  class TProtocolLock;
  // A spare session given back while a lock on its protocol is open (an error handler closing the
  // set, say) stays this command's until the lock is released: it would free the protocol under
  // the lock. Each with the connection that lent it.
  struct TSpareToLetGo {
    TPgSQLConnection* spare;
    TPgSQLConnection* lender;
  };
  std::vector<TSpareToLetGo> spares_to_let_go_;
  Integer protocol_locks_ = 0;
  // The spare session in use came with its last COMMIT's answer unread: the first statement on it
  // tells that COMMIT's failure.
  bool spare_commit_owed_ = false;

  TPgSQLConnection* connection_ = nullptr;
  TPgSQLConnection* used_connection_ = nullptr;
  TPgSQLRecordSet* record_set_ = nullptr;
  Integer command_timeout_ = 0;
  bool oid_as_int_ = false;
  bool all_fields_as_text_ = false;
  bool use_param_types_ = false;
  bool merge_same_name_params_ = true;
  bool explicitly_prepared_ = false;
  TPgCursor* own_cursor_ = nullptr;
  TPgCursor* cursor_ = nullptr;
  // The cursor in use had not been prepared when it was attached: the command unprepares it.
  bool native_preparation_ = false;
  // The parameter whose cursor is the next result set; -1 when none.
  Integer next_cursor_param_ = -1;
  Byte execute_mode_ = kPgExecuteAuto;
  bool uses_simple_protocol_ = false;
  // Prepared for the execution to describe it: the next Execute sends it whole.
  bool describe_with_execution_ = false;
  // Such a prepare ran the spare-session check, and no spare went back since: the Execute that
  // follows it need not check again.
  bool spare_checked_ = false;
  Int64 last_row_oid_ = 0;
  Integer rows_affected_ = 0;
  std::vector<std::pair<String, Integer>> statement_counts_;
  std::vector<TParamDesc*> bound_params_;
  Integer output_param_count_ = 0;
  Integer last_tuple_bracket_ = -1;
  Integer tuple_closing_bracket_ = -1;
  Integer last_batch_size_ = 0;
  // The statements of each copy a batch repeats.
  Integer statements_per_copy_ = 1;
  String last_batch_user_sql_;
};

}  // namespace halvoy
