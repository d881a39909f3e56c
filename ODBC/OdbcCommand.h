// The ODBC provider's command: one statement handle on a connection, prepared, executed and
// closed; the result columns and long values are read by the record set through it.
#pragma once

#include <utility>
#include <vector>

#include "Common/server/DalStatementRows.h"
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
  // The column gives no size and the rule no length: the value is read whole, not through a bound
  // area of the field's length, so a longer one is never cut unseen.
  bool ReadWhole = false;
};

class TBlob;
struct TPieceHeader;

// What writing a parameter's values found: the largest precision and scale of its BCD values,
// and whether any of them is sent at execution time.
struct TODBCWriteInfo {
  Integer Precision = 0;
  Integer Scale = 0;
  bool DataAtExec = false;
};

// A parameter with the buffers its values are bound in, one item per batch row in the C layout
// of its data type, and one length or indicator per item.
class TODBCParamDesc : public TParamDesc {
  HALVOY_CLASS(TODBCParamDesc, TParamDesc)
 public:
  TODBCParamDesc() = default;

  void ClearArrayValue() override;
  Integer GetMinStringSize() const override { return 255; }
  void SetDataType(Word value) override;
  void SetParamType(TParamType value) override;
  void SetSize(Integer value) override;

  // Makes the buffers for items rows unless buffers of at least that many are there; "Data type
  // is not supported" for a data type without a C layout.
  void AllocBuffer(Integer items);
  void FreeBuffer();
  // Writes the values of items rows from row offset into the buffers.
  TODBCWriteInfo WriteValues(Integer items, Integer offset);
  // Reads the values of items rows back into rows from offset.
  void ReadValues(Integer items, Integer offset);
  // The blob an item holds by reference; nullptr for another value, "Cannot convert type" for
  // another object.
  TBlob* GetBlob(Integer index);
  // Copies text into the item, as much as fits; the indicator is the bytes copied.
  void WriteAnsiText(Integer item, const String& text);

  bool Allocated() const noexcept { return !indicators_.empty(); }
  Integer ItemSize() const noexcept { return item_size_; }
  Byte* Item(Integer item) { return buffer_.data() + static_cast<std::size_t>(item) * item_size_; }
  odbc::SQLLEN* Indicators() noexcept { return indicators_.data(); }
  Byte* Buffer() noexcept { return buffer_.empty() ? nullptr : buffer_.data(); }
  bool TimeStampFractions() const noexcept { return timestamp_fractions_; }
  void SetTimeStampFractions(bool value) noexcept { timestamp_fractions_ = value; }

 private:
  // The item's value: the parameter's own for a single value, else the array's element.
  Variant ItemValue(Integer index) { return *GetItemPtr(index); }
  void SetItemResult(Integer index, const Variant& value);
  // The room a string or byte parameter gets: its size, or for an unsized one the longest of the
  // values to send, at least GetMinStringSize.
  Integer StringRoom(Integer items, Integer offset);
  // Whether the items made hold the values of items rows from offset uncut.
  bool HasRoom(Integer items, Integer offset);

  Integer item_size_ = -1;
  std::vector<Byte> buffer_;
  std::vector<odbc::SQLLEN> indicators_;
  bool timestamp_fractions_ = true;
};

class TODBCCommand : public TDalCommand, public IDalStatementRows {
  HALVOY_CLASS(TODBCCommand, TDalCommand)
 public:
  static TSQLInfoClass GetSQLInfoClass();
  static TParserClass GetParserClass();
  static TClass GetMapRulesClass();
  static TClass GetParamDescClass();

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
  // The escape call text over the parameters the command has, read first from the catalogue
  // when describe is set; the prepared text gets "?" markers.
  String MakeStoredProcCall(const String& name, bool describe) override;
  // Rebuilds the parameter list from the driver's description of the procedure.
  virtual void InitProcParams(const String& name);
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

  // Binds every parameter for the batch size and offset in force.
  void BindParams();
  // Reads back every parameter that is not input only.
  void ReadOutParams();
  // Sends the values bound at execution time after SQL_NEED_DATA; the last code.
  odbc::SQLRETURN PutDataLoop();

  // Raises through the connection's error path for a failing code on the statement handle.
  void Check(odbc::SQLRETURN code);
  // Whether another result waits after this one.
  bool FetchNextResult();
  // Reads the fetched row's long column into the blob in pieces, the first into reusable (a piece
  // of the default piece size kept by the caller) when there is one; a reusable piece handed to the
  // blob becomes nullptr. False when the column holds no value (null or empty).
  bool ReadLongData(TBlob* blob, Integer column, TPieceHeader*& reusable, Word dataType);

  TODBCConnection* Connection() const noexcept { return connection_; }
  odbc::SQLHSTMT HSTMT() const noexcept { return hstmt_; }
  TODBCCliAPI* CliAPI() const { return connection_->CliAPI(); }
  Integer CommandTimeout() const noexcept { return command_timeout_; }
  // The rows the last execution affected: over several results, the first result's (the counts of
  // the others are in StatementRowCounts).
  Int64 RowsAffected() const noexcept { return rows_affected_; }
  // Each statement's first word with its rows, when the last single-row execution gave a result per
  // statement of a text of several; empty otherwise (a parameter array, a driver whose results do
  // not match the text's statements). A result with rows ends the walk: its own count is the last.
  std::vector<std::pair<String, Integer>> StatementRowCounts() const override { return statement_counts_; }
  // Set by a record set around its own execution: the command then neither notifies nor closes.
  bool ExecutingForRecordSet() const noexcept { return for_record_set_; }
  void SetExecutingForRecordSet(bool value) noexcept { for_record_set_ = value; }

 protected:
  // Arrays go through this statement itself.
  void CreateBatchCommand() override {}
  // Runs iters rows of the parameter arrays from offset, counting the rows the driver processed.
  void InternalExecuteBatch(Integer iters, Integer offset) override;

 private:
  void FreeStatement();
  // The statement attribute, its failure ignored: for resetting what a batch set.
  void ResetStmtAttr(odbc::SQLINTEGER attribute, odbc::SQLPOINTER value);
  void ExecuteRows();
  // Passes the results without rows that follow the first, keeping their counts, up to the first
  // result with rows, which stays open.
  void WalkResults();

  TODBCConnection* connection_ = nullptr;
  odbc::SQLHSTMT hstmt_ = nullptr;
  TCommandCursorState cursor_state_ = csInactive;
  Integer command_timeout_ = 0;
  Int64 rows_affected_ = 0;
  std::vector<std::pair<String, Integer>> statement_counts_;
  bool for_record_set_ = false;
  // 0 none, 1 per-row statuses, 2 the driver's processed-rows count.
  Integer param_array_mode_ = 0;
  std::vector<odbc::SQLUSMALLINT> param_status_;
  odbc::SQLULEN params_processed_ = 0;
  bool array_execution_ = false;
  bool per_row_loop_ = false;
  std::vector<Integer> data_at_exec_;
};

}  // namespace halvoy
