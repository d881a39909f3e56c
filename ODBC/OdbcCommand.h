// The ODBC provider's command: one statement handle on a connection, prepared, executed and
// closed; the result columns and long values are read by the record set through it.
#pragma once

#include "ODBC/OdbcClasses.h"

namespace halvoy {

class TDalMapRule;

// A field's or parameter's data type as chosen from the driver's description.
struct TODBCFieldType {
  Word DataType = 0;
  Word SubType = 0;
  Integer Length = 0;
  Integer Scale = 0;
  bool Fixed = false;
};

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

  // Type operations. The C type values of a data type are bound as; an assertion failure for a
  // data type without one.
  virtual odbc::SQLSMALLINT GetCDataType(Word dataType, Word subType, bool numericAsText);
  // The SQL type a parameter of the data type is sent as.
  virtual odbc::SQLSMALLINT GetSQLDataType(Word dataType, Word subType);
  // May change a parameter's column size and digits before binding.
  virtual void AdjustParamSize(odbc::SQLULEN&, odbc::SQLSMALLINT&) {}
  // The size, or 0 for the "unlimited" sizes from 2147483647 up.
  virtual Integer GetLongLength(odbc::SQLULEN size);
  // The store's data type of a SQL type (also a field's sub type); 0 for a type not known.
  virtual Word GetInternalType(odbc::SQLSMALLINT sqlType, bool isUnsigned);
  // The field for a described column or procedure parameter; "Data type is not supported" for
  // a SQL type without one.
  virtual TODBCFieldType GetFieldDataType(odbc::SQLSMALLINT sqlType, odbc::SQLULEN columnSize,
                                          bool unknownAsString, bool fieldsAsString, bool flatBuffers,
                                          bool longStrings, bool isUnsigned, const TDalMapRule* rule,
                                          Integer digits);
  // Always "Data type is not supported": the driver's type names are not read.
  virtual odbc::SQLSMALLINT GetSQLTypeByName(const String& typeName);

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
