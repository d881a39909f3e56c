// Small abstract server objects: the loader that puts many rows into one table and the server
// cursor held as a shared object.
#pragma once

#include <vector>

#include "Common/base/SharedObject.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TDalCommand;
class TDalConnection;
class TDalTransaction;
class TFieldDesc;
class TStringList;

inline constexpr Integer prClearValuesAfterRow = 95;  // the loader's; 21 quotes names as for commands

// One column of the table being loaded.
class TDalLoaderColumn : public TObject {
  HALVOY_CLASS(TDalLoaderColumn, TObject)
 public:
  TDalLoaderColumn() = default;
  virtual void SetDataType(Word value) { data_type_ = value; }

  Integer ColumnNo() const noexcept { return column_no_; }
  void SetColumnNo(Integer value) noexcept { column_no_ = value; }
  const String& Name() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  Word DataType() const noexcept { return data_type_; }
  Word SubDataType() const noexcept { return sub_data_type_; }
  void SetSubDataType(Word value) noexcept { sub_data_type_ = value; }
  Integer Size() const noexcept { return size_; }
  void SetSize(Integer value) noexcept { size_ = value; }
  Integer DataSize() const noexcept { return data_size_; }
  void SetDataSize(Integer value) noexcept { data_size_ = value; }
  Integer Precision() const noexcept { return precision_; }
  void SetPrecision(Integer value) noexcept { precision_ = value; }
  Integer Scale() const noexcept { return scale_; }
  void SetScale(Integer value) noexcept { scale_ = value; }

 private:
  Integer column_no_ = -1;
  String name_;
  Word data_type_ = 0;
  Word sub_data_type_ = 0;
  Integer size_ = 0;
  Integer data_size_ = 0;
  Integer precision_ = 0;
  Integer scale_ = 0;
};

// Loads rows into one table: the caller describes the columns, prepares, then puts the values row
// by row (columns from 0, rows from 1); how rows travel is the provider's business.
class TDalLoader : public TObject {
  HALVOY_CLASS(TDalLoader, TObject)
 public:
  TDalLoader() = default;
  ~TDalLoader() override;
  TDalLoader(const TDalLoader&) = delete;
  TDalLoader& operator=(const TDalLoader&) = delete;

  virtual void SetConnection(TDalConnection* value) { connection_ = value; }
  virtual void SetTransaction(TDalTransaction* value) { transaction_ = value; }
  // Number, name and types from the field; precision and scale for the numeric types, size and
  // data size for the others.
  virtual void FillColumn(TDalLoaderColumn* column, const TFieldDesc* field);
  // Quote names (21) and clear values after each row (95); other ids are an assertion failure
  // naming the id, and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual TClass GetColumnClass();
  // "TableName must be defined" for a blank table name; then Reset and InternalPrepare.
  virtual void Prepare();
  virtual void Reset();
  virtual void FlushPendingRows() {}
  virtual void Finish() {}
  // The value of a column of the current row or of the next one; see the checks in the source.
  virtual void PutColumnData(Integer column, Integer row, const Variant& value);

  // A new column of GetColumnClass, appended.
  TDalLoaderColumn* AddColumn();
  Integer ColumnCount() const noexcept { return static_cast<Integer>(columns_.size()); }
  TDalLoaderColumn* Column(Integer index) const { return columns_.at(static_cast<std::size_t>(index)).get(); }
  void ClearColumns() { columns_.clear(); }

  const String& TableName() const noexcept { return table_name_; }
  void SetTableName(const String& value) { table_name_ = value; }
  TDalConnection* Connection() const noexcept { return connection_; }
  TDalTransaction* Transaction() const noexcept { return transaction_; }
  // The 0-based row being filled; -1 after Reset.
  Integer LastRow() const noexcept { return last_row_; }
  Integer LoadedRows() const noexcept { return loaded_rows_; }
  bool QuoteNames() const noexcept { return quote_names_; }
  bool ClearValuesAfterRow() const noexcept { return clear_values_; }
  bool HoldingObjectValues() const noexcept { return holding_values_; }

 protected:
  virtual void InternalPrepare() {}
  virtual void PutColumnValue(Integer, Integer, const Variant&) {}
  virtual bool CanPutColumnData() { return true; }

  // A value holding a shared object keeps it alive until the row has gone: one reference more.
  void HoldObjectValue(const Variant& value);
  // Gives back the reference HoldObjectValue took; true when the value held an object.
  bool ReleaseObjectValue(const Variant& value);
  void SetHoldingObjectValues(bool value) noexcept { holding_values_ = value; }
  void SetLastRow(Integer value) noexcept { last_row_ = value; }
  void SetLoadedRows(Integer value) noexcept { loaded_rows_ = value; }

 private:
  TDalConnection* connection_ = nullptr;
  TDalTransaction* transaction_ = nullptr;
  String table_name_;
  std::vector<TOwned<TDalLoaderColumn>> columns_;
  Integer last_row_ = -1;
  Integer loaded_rows_ = 0;
  bool holding_values_ = false;
  bool quote_names_ = false;
  bool clear_values_ = true;
};

// The portable loader: one prepared INSERT executed per row.
class TDalSimpleLoader : public TDalLoader {
  HALVOY_CLASS(TDalSimpleLoader, TDalLoader)
 public:
  TDalSimpleLoader();
  ~TDalSimpleLoader() override;
  // Makes the provider's command, with the parameter scan disabled.
  void AfterConstruction() override;

  // Gives back the objects of a row never sent, then prepares.
  void Prepare() override;
  void PutColumnData(Integer column, Integer row, const Variant& value) override;
  // Sends a row that is filled but not sent.
  void FlushPendingRows() override;
  // The held objects are given back, then the parameters cleared.
  void Reset() override;
  void Finish() override;

  TDalCommand* Command() const noexcept { return command_.get(); }

 protected:
  virtual TDalCommand* CreateCommand() = 0;
  // Executes the command for the current row; then the objects the row held are let go (and the
  // parameters that held them are left null), and with ClearValuesAfterRow every value is nulled.
  virtual void ExecuteRow();
  void InternalPrepare() override;
  void PutColumnValue(Integer column, Integer row, const Variant& value) override;
  bool CanPutColumnData() override;

 private:
  // Releases every held object, leaves its parameter null and clears the holding flag.
  void ReleaseHeldValues();

  TOwned<TDalCommand> command_;
};

// A server cursor held as a shared object, e.g. a ref cursor a stored procedure returned.
class TDalCursor : public TSharedObject {
  HALVOY_CLASS(TDalCursor, TSharedObject)
 public:
  // Whether rows can still be read from the cursor.
  virtual bool CanFetch() = 0;
};

}  // namespace halvoy
