// The PostgreSQL record set: it describes a statement's columns as typed fields and reads its rows
// block by block (or all at once) from the protocol straight into record buffers.
#pragma once

#include <vector>

#include "Common/server/DalRecordSet.h"

namespace halvoy {

class TPgBufferProvider;
class TPgSQLCommand;
class TPgSQLFieldDesc;
struct TPgSQLItemDesc;
struct TBlockRead;

// Property ids of the record set that the connection does not name.
inline constexpr Integer prPrefetchRows = 48;
inline constexpr Integer prRefCursorAsText = 1014;

// The classification of the provider's data types: large objects are blobs, rows the only
// object type, the other value kinds shared objects in a reference slot.
class TPgSQLRecordSetMeta : public TDataMetaClass {
 public:
  using TDataMetaClass::TDataMetaClass;
  bool IsBlobDataType(Word dataType) const override;
  bool IsObjectDataType(Word dataType) const override;
  bool IsSharedObjectDataType(Word dataType) const override;
};

class TPgSQLRecordSet : public TDalRecordSet {
  HALVOY_CLASS(TPgSQLRecordSet, TDalRecordSet)
 public:
  TPgSQLRecordSet();
  ~TPgSQLRecordSet() override;
  void AfterConstruction() override;

  void Prepare() override;
  void SetCommand(TDalCommand* value) override;
  void ExecCommand(Integer iterations = 1, Integer offset = 0) override;
  void ExecFetch(bool keepFields) override;
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  TFieldDescClass GetFieldDescClass() override;
  // Reads the rows still to come first.
  void SetToEnd() override;
  void CreateComplexField(Byte* recBuf, const TFieldDesc* field) override;
  // Value objects are copied value by value into the target record's own objects.
  void CopyComplexField(Byte* source, Byte* dest, const TFieldDesc* field) override;
  // A time or timestamp of fewer than six fractional digits keeps what the column can hold.
  void WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len, bool needConvert,
                     bool raw, Word* valueLen) override;
  // GUIDs as text (braces added as the connection shows them); dates, times and intervals by
  // their objects; geometric and PostGIS values by their texts.
  Integer CompareValues(const void* value1, Integer len1, Integer options, bool isFixed2, bool isChild2,
                        Word dataType2, Integer len2, const void* value2, Word dataType1) override;
  // Nulls sort last.
  Integer GetSortOptions(TSortColumn* sortColumn) override;
  // Dates, times and intervals map to text; geometric and PostGIS values to memos.
  bool GetMappedFieldType(Word serverType, Word& dataType, String& typeName, Integer& length,
                          Integer& scale) override;
  bool HandlesDataType(Word dataType) override;
  bool IsFullReopen() override;
  void Reopen() override;
  // The identity is the system column oid of the updating table, when selected.
  void DetectIdentityField() override;
  void SyncKeyFields(TFieldDescs& keyFields, TFieldDescs& sourceFields) override;
  void SyncDataFields(TFieldDescs& dataFields, TFieldDescs& sourceFields) override;

  TPgSQLCommand* Command() const;
  // For each result column, the index of its field (-1 when none).
  const std::vector<Integer>& ActualFields() const noexcept { return actual_fields_; }

 protected:
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalClose() override;
  void CreateCommand() override;
  void CreateFieldDescs() override;
  void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) override;
  bool ProcessFetchedException(const Exception& error) override;
  bool NeedUnPrepareAfterFetch() override;

 private:
  void DescribeField(TPgSQLFieldDesc* field, const TPgSQLItemDesc& column);
  // For each column of the fetched statement the field that reads it, from the fields' column
  // numbers.
  void RebuildActualFields();
  // Stops the read-ahead and closes the open portal.
  void CloseFetchCursor();
  // Whether the dataset asks for what the catalogue tells of the columns.
  bool WantsExtFieldsInfo();
  // The catalogue's word on the columns of the tables the statement names, applied to the fields
  // (table, actual name, default, auto-increment, required). Asked on a spare session when this
  // one is reading the statement's rows.
  void ApplyExtFieldsInfo();
  // Without the catalogue's word, the table columns of a statement over one table are that table's.
  void TieColumnsToOnlyTable();
  // Sets how the statement fetches: everything in one Execute, or FetchRows rows at a time from a
  // portal that lives in the session's transaction.
  void SetupFetchMode();
  // Rows asked for beyond each block of a portal.
  Integer PrefetchSize();
  static void ReadValue(void* recordSet, TPgBufferProvider& provider, Integer length, Integer column,
                        Integer row, void* block);
  // One value into its record; taken tells whether the value's bytes were read (or begun).
  void StoreValue(TPgBufferProvider& provider, Integer length, Integer column, Integer row, TBlockRead& read,
                  bool& taken);

  std::vector<Integer> actual_fields_;
  bool fetch_start_ = false;
  bool reading_ahead_ = false;
  Integer prefetch_rows_ = 0;
  // Rows of the last Execute's reply beyond its block, kept in the statement's read stream.
  Integer prefetched_ = 0;
  bool unknown_as_text_ = false;
  bool ref_cursor_as_text_ = false;
  bool explicitly_prepared_ = false;
};

}  // namespace halvoy
