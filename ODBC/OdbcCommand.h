// The ODBC provider's command: one statement handle on a connection, prepared, executed and
// closed; the result columns and long values are read by the record set through it.
#pragma once

#include "ODBC/OdbcClasses.h"

namespace halvoy {

class TODBCCommand : public TDalCommand {
  HALVOY_CLASS(TODBCCommand, TDalCommand)
 public:
  static TSQLInfoClass GetSQLInfoClass();
  static TParserClass GetParserClass();
  static TClass GetMapRulesClass();

  TODBCCommand() = default;
  ~TODBCCommand() override;

  // Allocates and prepares the statement; "Connection is not defined" without a connection,
  // "No SQL statement provided" for blank text. A failure frees the handle again.
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() override { return hstmt_ != nullptr; }
  // Nothing while a result is open; prepares for the call when not prepared.
  void Execute() override;
  // Closes the open cursor; the driver's answer is ignored.
  void Close() override;
  void SetConnection(TDalConnection* value) override;
  TCommandCursorState GetCursorState() override { return cursor_state_; }
  void SetCursorState(TCommandCursorState value) override { cursor_state_ = value; }
  String MakeStoredProcCall(const String& name, bool describe) override;
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  virtual void AllocStatement();
  // Kind 1 without result columns, 2 with.
  virtual void DetectCommandType();
  virtual void InternalPrepare();
  virtual void InternalExecute();

  // Raises through the connection's error path for a failing code on the statement handle.
  void Check(odbc::SQLRETURN code);
  // Whether another result waits after this one.
  bool FetchNextResult();

  TODBCConnection* Connection() const noexcept { return connection_; }
  odbc::SQLHSTMT HSTMT() const noexcept { return hstmt_; }
  TODBCCliAPI* CliAPI() const { return connection_->CliAPI(); }
  Integer CommandTimeout() const noexcept { return command_timeout_; }
  Int64 RowsAffected() const noexcept { return rows_affected_; }
  // Set by a record set around its own execution: the command then neither notifies nor closes.
  bool ExecutingForRecordSet() const noexcept { return for_record_set_; }
  void SetExecutingForRecordSet(bool value) noexcept { for_record_set_ = value; }

 private:
  void FreeStatement();

  TODBCConnection* connection_ = nullptr;
  odbc::SQLHSTMT hstmt_ = nullptr;
  TCommandCursorState cursor_state_ = csInactive;
  Integer command_timeout_ = 0;
  Int64 rows_affected_ = 0;
  bool for_record_set_ = false;
};

}  // namespace halvoy
