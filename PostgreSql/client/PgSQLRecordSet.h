// The PostgreSQL record set: it describes a statement's columns as typed fields and reads its rows
// block by block (or all at once) from the protocol straight into record buffers.
#pragma once

#include <memory>
#include <vector>

#include "Common/server/DalRecordSet.h"
#include "PostgreSql/client/PgExtFieldsInfo.h"

namespace halvoy {

class Encoding;
class TPgBufferProvider;
class TPgSQLCommand;
class TPgSQLConnection;
class TPgSQLFieldDesc;
class TPgSQLProtocol;
class TPgSQLStatement;
struct TPgSQLItemDesc;
struct TPgMapOptions;
struct TPgValueSettings;
struct TBlockRead;
struct TPieceHeader;
enum TCommandResultKind : Byte;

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
  // Every row still to come is wanted: a portal's read-ahead grows from one Execute to the next
  // (up to about a megabyte of rows), so a long result costs few round trips. In a set that reads
  // every row, each further result set of the statement replaces the rows read before it.
  void FetchAll() override;
  void CreateComplexField(Byte* recBuf, const TFieldDesc* field) override;
  // Value objects are copied value by value into the target record's own objects.
  void CopyComplexField(Byte* source, Byte* dest, const TFieldDesc* field) override;
  // A time or timestamp of fewer than six fractional digits keeps what the column can hold.
  void WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len, bool needConvert,
                     bool raw, Word* valueLen) override;
  // The read hooks are the server layer's: a grid's cells read in place.
  bool KeepsReadHooks() const noexcept override;
  // GUIDs as text (braces added as the connection shows them); dates, times and intervals by
  // their objects; geometric and PostGIS values by their texts.
  Integer CompareValues(const void* value1, Integer len1, Integer options, bool isFixed2, bool isChild2,
                        Word dataType2, Integer len2, const void* value2, Word dataType1) override;
  // Date, time, interval, geometric and PostGIS objects read as their texts.
  Variant GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline = false,
                            bool oldValue = false) override;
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
  // The statement is a cursor declared WITH HOLD (a simple query), read in blocks also outside a
  // transaction and closed when the set closes.
  bool CursorWithHold() const noexcept { return cursor_with_hold_; }
  // The dataset prepared the statement itself (it is kept for the runs that follow).
  bool ExplicitlyPrepared() const noexcept { return explicitly_prepared_; }
  // With MultipleConnections off the statement's rows may hold the session from its execution
  // on, so the catalogue is asked while it is being prepared, before it runs (only when its
  // fields are still to be described); the answer waits for the description.
  void QueueExtFieldsInfo();
  // For each result column, the index of its field (-1 when none).
  const std::vector<Integer>& ActualFields() const noexcept { return actual_fields_; }
  // Whether rows that lie whole in the read buffer have their common values (text, integers,
  // plain doubles, ISO dates, booleans, memos) read where they lie; false sends every value
  // through the converters. Both read every value alike.
  void SetReadsRowsInPlace(bool value) noexcept { reads_rows_in_place_ = value; }

  bool CanReexecuteFetch() override;

 protected:
  void ReadOwedFieldsInfo() override;
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalClose() override;
  void CreateCommand() override;
  void CreateFieldDescs() override;
  // Kept when the server describes the same columns as at the descriptions' making, typed under the
  // same options and settings, on the open's own road (executed unprepared with the extended
  // protocol, no ref cursor, smart fetch, extended field information or encrypted fields).
  bool KeepFieldDescs() override;
  // The descriptions noted at their making (see KeepFieldDescs), while nothing cleared them since.
  Integer FieldDescsToSetAside() override;
  void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained) override;
  // Each row's record is set up as its first value comes (BeginRecords).
  Integer FetchedRecordsBegun() const override;
  bool ProcessFetchedException(const Exception& error) override;
  void ReexecuteFetch() override;
  // Large objects of the new rows (of every row once a set that fetches everything is fetched)
  // are read from the server with the block when cached and not deferred.
  void ProcessFetchedBlock(TBlockHeader* block, bool fetchBack) override;
  bool NeedUnPrepareAfterFetch() override;
  // A cancelled fetch ends the statement's fetching: the rows the server still sends for it are
  // read and dropped, so the session's next statement reads its own reply.
  void DoBeforeFetch(bool& cancel) override;

 private:
  class TColumnTyping;
  struct TDescsMade;
  // The options the columns are typed with.
  TPgMapOptions MapOptions();
  // Whether this open's descriptions may be kept for the next one (see KeepFieldDescs).
  bool DescsKeepable();
  // Notes what the descriptions just made were made of, when they may be kept.
  void NoteDescsMade(const TPgSQLStatement& statement);
  // The tables the statement names, read from its text when none are known.
  TDalTablesInfo* StatementTables();
  void DescribeField(TPgSQLFieldDesc* field, const TPgSQLItemDesc& column, TColumnTyping& typing);
  // A call whose output parameter is a ref cursor runs now, and that cursor becomes the one the
  // set fetches (the next one is kept for the next result set).
  void SetupFetchCursor();
  // Unprepares the command (a ref cursor in use first); its result kind is then kind.
  void UnprepareKeepingKind(TCommandResultKind kind);
  // Reads the content of each large object of the record that names one, on the session the rows
  // came from; piece is a buffer offered to the first read (taken or kept, see ReadBlob). Without
  // a session (none can read now) each such object reads the server when used.
  // f(object) for each cached large object of the record that names a server object.
  template <class F>
  void ForEachLargeObject(Byte* recBuf, F&& f);
  void ReadLargeObjects(Byte* recBuf, TPgSQLConnection* on, TPieceHeader*& piece);
  // For each column of the fetched statement the field that reads it, from the fields' column
  // numbers.
  void RebuildActualFields();
  // Stops the read-ahead and closes the open portal.
  void CloseFetchCursor();
  // Whether the dataset asks for what the catalogue tells of the columns.
  bool WantsExtFieldsInfo();
  // The catalogue's word on the columns of the tables the statement names, applied to the fields
  // (table, actual name, default, auto-increment, required). Asked on a spare session when this
  // one is reading the statement's rows; put off (owed), on the connection itself.
  void ApplyExtFieldsInfo(bool owed = false);
  // Whether nothing at the open needs the catalogue's word: the extended information alone is
  // asked for (no defaults, origins, required fields or encrypted fields), and the fields' one
  // table, which read-only marks need, is known without it.
  bool ExtFieldsInfoCanWait();
  // The statement's tables as the catalogue names them; false when there is none.
  bool ExtTables(std::vector<TPgExtTable>& names);
  // Without the catalogue's word, the table columns of a statement over one table are that table's.
  void TieColumnsToOnlyTable();
  // Sets how the statement fetches: everything in one Execute, or FetchRows rows at a time from a
  // portal that lives in the session's transaction.
  void SetupFetchMode();
  // Rows asked for beyond each block of a portal.
  Integer PrefetchSize();
  // While every row is wanted: the next Execute's read-ahead after one whose reply took pages
  // pages of the read stream's size.
  void GrowReadAhead(TPgSQLStatement& statement, Integer pages);
  // An Execute (or FETCH) of the statement's next rows was sent on protocol's session.
  void StartReply(const TPgSQLStatement& statement, TPgSQLProtocol& protocol);
  bool HasLargeObjectFields();
  // Large objects whose content is read on the rows' session after each block.
  bool ReadsLargeObjectsWithBlocks();
  static void ReadValue(void* recordSet, TPgBufferProvider& provider, Integer length, Integer column,
                        Integer row, void* block);
  // The row reader (TPgReadRowProc) of the protocol and of the read-ahead: StoreRowInPlace.
  static Integer ReadRowInPlace(void* recordSet, const Byte* values, Integer size, Integer& column,
                                Integer columns, Integer row, void* block);
  // How a column's text values are read where they lie (PlanColumns); kInPlaceNone: by the converters.
  enum TInPlace : Byte {
    kInPlaceNone,
    kInPlaceAnsi,      // 8-bit text in the record
    kInPlaceAnsiHeap,  // 8-bit text in the string heap
    kInPlaceInt16,
    kInPlaceInt32,
    kInPlaceInt64,
    kInPlaceDouble,
    kInPlaceDate,
    kInPlaceBoolean,
    kInPlaceMemo,
  };
  // A column's last text read in place that was not plain ASCII, and its ANSI form: a column often
  // has one value row after row (a name, a place), and the form depends on the UTF-8 bytes alone.
  struct TCodedRepeat {
    static constexpr Integer kMostBytes = 48;
    Integer Length = -1;  // of Utf8; -1: nothing kept
    Integer Written = 0;  // of Ansi
    char Utf8[kMostBytes];
    char Ansi[kMostBytes];
  };
  // How one column's values are stored, settled once per block from its field.
  struct TColumnRead {
    const TFieldDesc* Field = nullptr;  // nil: a column without a field, whose bytes are skipped
    Integer DataOffset = 0;
    Integer LengthOffset = -1;  // the value length's place, -1 for a field without one
    Integer Length = 0;         // text beyond it is cut
    // The most bytes one wire byte of 8-bit text becomes in the record: 2 for a client code page
    // whose characters may take two bytes in the ANSI code page (a Cyrillic letter of 1251).
    Integer AnsiGrowth = 1;
    Word ReadType = 0;  // the type the converters read (an oid's 32 bits for the unsigned oid)
    Word SubType = 0;
    bool TextForm = false;
    bool TrimFixed = false;
    bool Utf8 = false;      // text read in place comes as UTF-8 (else in the ANSI code page)
    bool AnsiText = false;  // 8-bit text of any form
    bool Wide = false;      // UTF-16 text of any form
    bool HeapText = false;
    bool InlineText = false;
    TInPlace InPlace = kInPlaceNone;
    bool BlobNull = false;  // a null clears the field's blob (SetNull's way)
    Integer NullOffset = 0;
    TCodedRepeat* Repeat = nullptr;  // UTF-8 text in place: its column's last coded text
  };
  // columns: the descriptions the rows were sent with; textEncoding: the one the rows' text comes in
  // (nullptr: no value is read in place).
  void PlanColumns(const std::vector<TPgSQLItemDesc>& columns, bool trimFixedChar, Encoding* clientEncoding,
                   Encoding* textEncoding, const TPgValueSettings& settings);
  // Fetched rows' records before their first values, up to row upTo: initialised, their objects
  // made. A row without values (a result set of no columns) is set up with the next row that has
  // some, or at the block's end.
  void BeginRecords(TBlockHeader* block, Integer upTo);
  Integer StoreRowInPlace(const Byte* values, Integer size, Integer& column, Integer columns, Integer row,
                          TBlockRead& read);
  // A text value of the column into out (room for its bytes and a zero): the length stored, or -1.
  static Integer PutText(const Byte* p, Integer length, char* out, const TColumnRead& c);
  static Integer StoreCodedText(const Byte* p, Integer length, char* out, const TColumnRead& c);
  // One value into its record; taken tells whether the value's bytes were read (or begun).
  void StoreValue(TPgBufferProvider& provider, Integer length, Integer column, Integer row, TBlockRead& read,
                  bool& taken);

  std::vector<Integer> actual_fields_;
  // What the descriptions in the list were made of; null when they are not to be kept.
  std::unique_ptr<TDescsMade> descs_made_;
  // The fields whose objects each fetched row is given (ComplexFieldsTo), taken per block.
  std::vector<const TFieldDesc*> row_objects_;
  // Each column's plan, by column number (PlanColumns), taken per block and description.
  std::vector<TColumnRead> column_reads_;
  // By column; kept over blocks and opens, since a text's ANSI form never changes.
  std::vector<TCodedRepeat> coded_repeats_;
  bool reads_rows_in_place_ = true;
  // Some column of the block's plan is read in place (PlanColumns).
  bool plan_in_place_ = false;
  // Rows of the block being read whose records are set up (BeginRecords): a row the in-place
  // reader began is not set up again by the value reader.
  Integer rows_begun_ = 0;
  bool fetch_start_ = false;
  bool reading_ahead_ = false;
  // The statement's column descriptions as the read-ahead began, which its blocks are planned with:
  // the reader thread writes the statement's own when it meets a further result set.
  std::vector<TPgSQLItemDesc> read_ahead_columns_;
  Integer prefetch_rows_ = 0;
  // Rows of the last Execute's reply beyond its block, kept in the statement's read stream.
  Integer prefetched_ = 0;
  // FetchAll is reading the rest of the rows.
  bool fetching_rest_ = false;
  // A set that reads every row met the statement's next result set: it starts over with it.
  bool further_result_ = false;
  bool unknown_as_text_ = false;
  bool ref_cursor_as_text_ = false;
  bool explicitly_prepared_ = false;
  bool cursor_with_hold_ = false;
  bool cache_blobs_ = true;
  bool deferred_blob_read_ = false;
  // The catalogue's answer asked at prepare time, waiting for the fields.
  std::vector<TPgExtColumnRow> queued_ext_rows_;
  bool ext_rows_queued_ = false;
  // A simple query's cursor answered a FETCH with fewer rows than asked.
  bool cursor_done_ = false;
  // The reply being read of a portal's Execute (or a cursor's FETCH): the rows it may still bring,
  // and the session's read offset where it began.
  Integer reply_rows_left_ = 0;
  Int64 reply_start_ = 0;
};

}  // namespace halvoy
