// The PostgreSQL bulk loader: rows go to the server through COPY ... FROM STDIN, in the binary
// COPY format or in the text format, packed into CopyData messages of about BufferSize bytes.
#pragma once

#include <memory>
#include <vector>

#include "Common/server/DalLoader.h"

namespace halvoy {

class TObjectType;
class TPgSQLCommand;
class TPgSQLConnection;
class TPgSQLNet;
struct TPgTextOptions;
struct TPgValueSettings;
struct TPgLoaderSettings;

// A loaded column with what the binary form of its values needs beyond the base's.
class TPgSQLLoaderColumn : public TDalLoaderColumn {
  HALVOY_CLASS(TPgSQLLoaderColumn, TDalLoaderColumn)
 public:
  TPgSQLLoaderColumn() = default;
  ~TPgSQLLoaderColumn() override;

  // Rows are written with this, not the base's copy.
  Integer PgSubDataType() const noexcept { return pg_sub_data_type_; }
  void SetPgSubDataType(Integer value) noexcept { pg_sub_data_type_ = value; }
  // The row type of a composite column; the column keeps a reference.
  TObjectType* ObjectType() const noexcept { return object_type_; }
  void SetObjectType(TObjectType* value);
  const String& ObjectTypeName() const noexcept { return object_type_name_; }
  void SetObjectTypeName(const String& value) { object_type_name_ = value; }

 private:
  Integer pg_sub_data_type_ = 0;
  TObjectType* object_type_ = nullptr;
  String object_type_name_;
};

class TPgSQLLoader : public TDalLoader {
  HALVOY_CLASS(TPgSQLLoader, TDalLoader)
 public:
  static constexpr Integer kDefaultBufferSize = 8192;

  TPgSQLLoader();
  ~TPgSQLLoader() override;
  void AfterConstruction() override;

  void SetConnection(TDalConnection* value) override;
  // The base, then the sub data type, object type and its name from the field.
  void FillColumn(TDalLoaderColumn* column, const TFieldDesc* field) override;
  // BufferSize (1025) as an integer and TextMode (1026) as a boolean; other ids to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  TClass GetColumnClass() override;
  // Builds "COPY [BINARY ]table(columns) FROM STDIN", runs it and, in binary mode, writes the
  // file header; the connection is then in the copy-in state until Finish.
  void Prepare() override;
  void Reset() override;
  // Writes the row collected but not written yet.
  void FlushPendingRows() override;
  // Writes the end of the data, ends COPY (server errors of the data rise here) and unprepares.
  void Finish() override;
  // A value of the next row first writes the row collected so far.
  void PutColumnData(Integer column, Integer row, const Variant& value) override;

  TPgSQLConnection* PgConnection() const noexcept { return pg_connection_; }
  TPgSQLCommand* Command() const noexcept { return command_.get(); }
  Integer BufferSize() const noexcept { return buffer_size_; }
  bool TextMode() const noexcept { return text_mode_; }
  // The format Prepare chose: text for the TextMode option and on protocol 2.0.
  bool UseTextFormat() const noexcept { return use_text_format_; }
  bool CopyPrepared() const noexcept { return copy_prepared_; }

 protected:
  bool CanPutColumnData() override { return !pending_values_.empty(); }
  void PutColumnValue(Integer column, Integer row, const Variant& value) override;

 private:
  // The COPY statement for the columns.
  String MakeCopySQL() const;
  void OpenMessage();
  void CloseMessage();
  void WritePendingRow();
  void WriteBinaryRow(TPgSQLNet& net, const TPgValueSettings& settings);
  void WriteTextRow(TPgSQLNet& net, const TPgTextOptions& options);
  // Gives up a COPY left open (the rows not sent yet are dropped; on 3.0 the server refuses the
  // whole COPY) so the session is back in step.
  void AbandonCopy();
  // Gives back the references the collected row holds; the values that held them become null.
  void ReleaseHeldValues();
  // Server errors pass the connection's loss handling before they rise.
  [[noreturn]] void RaiseServerError(const class EPgError& error);

  TPgSQLConnection* pg_connection_ = nullptr;
  // The value of column in the row being written: with ClearValuesAfterRow one not put in this
  // row is null.
  const Variant& RowValue(Integer column) const;

  TOwned<TPgSQLCommand> command_;
  std::vector<Variant> pending_values_;
  // Which values were put since the last row was written.
  std::vector<bool> value_put_;
  bool copy_prepared_ = false;
  bool message_open_ = false;
  Integer buffer_size_ = kDefaultBufferSize;
  bool text_mode_ = false;
  bool use_text_format_ = false;
  // Not owned: the protocol's net while a CopyData message is open.
  TPgSQLNet* net_ = nullptr;
  // How values are written, taken from the session once per Prepare.
  std::unique_ptr<TPgLoaderSettings> settings_;
  // The text form's line being made.
  String text_row_;
};

}  // namespace halvoy
