// The ODBC provider's record set: the result columns described as fields, fetched in blocks into
// a bound buffer (row by row when a long column is read piecewise) and converted into records.
#pragma once

#include <vector>

#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalRecordSet.h"
#include "ODBC/OdbcCommand.h"

namespace halvoy {

// Record set properties of the provider.
inline constexpr Integer prFieldsAsString = 36;
// Set around the switch to the next result: closing then keeps the statement and its results.
inline constexpr Integer prKeepForNextResult = 43;

// A result column with where its value lands in the fetch buffer.
class TODBCFieldDesc : public TDalFieldDesc {
  HALVOY_CLASS(TODBCFieldDesc, TDalFieldDesc)
 public:
  explicit TODBCFieldDesc(TDataClass recordSetClass) : TDalFieldDesc(recordSetClass) {}

  Integer FetchOffset() const noexcept { return fetch_offset_; }
  void SetFetchOffset(Integer value) noexcept { fetch_offset_ = value; }
  // Bytes of the value's area; 0 for a long column, which is read piecewise after each row.
  Integer FetchSize() const noexcept { return fetch_size_; }
  void SetFetchSize(Integer value) noexcept { fetch_size_ = value; }
  bool IsLong() const noexcept { return fetch_size_ == 0; }
  odbc::SQLSMALLINT CType() const noexcept { return c_type_; }
  void SetCType(odbc::SQLSMALLINT value) noexcept { c_type_ = value; }
  // Where the row's indicator sits (row-wise: within the row).
  Integer IndicatorOffset() const noexcept { return indicator_offset_; }
  void SetIndicatorOffset(Integer value) noexcept { indicator_offset_ = value; }

 private:
  Integer fetch_offset_ = 0;
  Integer indicator_offset_ = 0;
  Integer fetch_size_ = 0;
  odbc::SQLSMALLINT c_type_ = 0;
};

class TODBCRecordSet : public TDalRecordSet {
  HALVOY_CLASS(TODBCRecordSet, TDalRecordSet)
 public:
  TODBCRecordSet();
  ~TODBCRecordSet() override;
  // Fetches all rows, 25 at a time, unless told otherwise.
  void AfterConstruction() override;

  TFieldDescClass GetFieldDescClass() override;
  void ExecCommand(Integer iterations = 1, Integer offset = 0) override;
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  // Fetches the rows still on the server first, so the end is the result's last row.
  void SetToEnd() override;

  // Whether exact numerics read as floating-point numbers arrive as text; this record set takes
  // them as doubles, a descendant may take them as text.
  virtual bool NumericAsText() const { return false; }
  // The bytes a field's value takes in the fetch buffer; 0 for a long column.
  virtual Integer GetFetchSize(const TFieldDesc* field);
  // Whether the rows are fetched one at a time (a long column, FetchRows 1 or a driver before
  // ODBC 3); known once the fetch buffer is made.
  bool RowByRow() const noexcept { return row_by_row_; }
  bool MoreResults() const noexcept { return more_results_; }
  // Moves to the statement's next result; true when it has rows. Without one the record set is
  // closed and the keep flag cleared.
  bool OpenNextResult();
  TODBCCommand* Command() const { return static_cast<TODBCCommand*>(GetCommand()); }

 protected:
  void CreateCommand() override;
  void InternalPrepare() override;
  void InternalClose() override;
  void InternalUnPrepare() override;
  void CreateFieldDescs() override;
  void AllocFetchBuffer() override;
  void FreeFetchBuffer() override;
  void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) override;
  bool NeedUnPrepareAfterFetch() override;
  bool ExtFieldsInfoIsInternal() override { return false; }
  bool IdentityFieldIsUpdatable() override { return true; }
  // The tables of the columns asked about, with their default texts, from SQLColumns.
  void RequestFieldsInfo(const TSQLObjectsInfo& tables, TDalColumnsInfo* columns) override;

 private:
  // The column's text attribute; empty when the driver has none.
  String ColumnText(odbc::SQLUSMALLINT column, odbc::SQLUSMALLINT attribute);
  // The table the column comes from, as the driver names it: one of the statement's tables, or a
  // new entry; nullptr when the driver names none.
  TDalTableInfo* ColumnTable(odbc::SQLUSMALLINT column);
  void BindColumns();
  Byte* ValueAt(const TODBCFieldDesc* field, Integer row) const;
  odbc::SQLLEN* IndicatorAt(const TODBCFieldDesc* field, Integer row) const;
  // Writes the row's fetched value of the field into the record; false for no value.
  bool ConvertFetchedValue(const TODBCFieldDesc* field, Integer row, Byte* recBuf);
  // Reads the row's value of a field that is not bound (a text or bytes field over a column of
  // unknown size) with one SQLGetData into the record; false for no value. A value longer than the
  // field raises rather than being cut.
  bool ReadWholeValue(const TODBCFieldDesc* field, Byte* recBuf);
  // An exact numeric this record set takes as text.
  bool NumericText(const TFieldDesc* field) const;

  bool fields_as_string_ = false;
  bool unknown_as_string_ = false;
  bool more_results_ = false;
  bool keep_for_next_result_ = false;
  bool row_by_row_ = false;
  bool column_wise_ = false;
  bool bound_ = false;
  // The rows one buffer holds, and the bytes of a row (row-wise) or of a field's values and
  // indicators (column-wise offsets are per field).
  Integer buffer_rows_ = 0;
  Integer row_stride_ = 0;
  odbc::SQLULEN rows_fetched_ = 0;
  // The long-data piece reused from row to row.
  TPieceHeader* long_piece_ = nullptr;
  // The area a value read whole arrives in, kept from row to row.
  std::vector<Byte> whole_value_;
};

}  // namespace halvoy
