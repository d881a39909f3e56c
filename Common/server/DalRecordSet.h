// The server result set: a record store whose rows come from a server command, read a block at a
// time straight into the store's blocks of items. Providers supply the command and the reading
// of one block; fetching, linking, navigation and the settings by id are shared.
#pragma once

#include <atomic>
#include <vector>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemData.h"
#include "Common/types/DataConverters.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TDalColumnsInfo;
class TDalCommand;
class TDalConnection;
class TDalEncryptor;
class TDalFieldDesc;
class TDalMapRule;
class TDalMapRules;
class TFetchConverter;
class TOnDemandConverter;
class TSmartFetchInfo;
class TSQLGenerator;

// Record set property ids.
inline constexpr Integer prUniDirectional = 10;
inline constexpr Integer prFetchRows = 11;
inline constexpr Integer prFetchAll = 12;
inline constexpr Integer prLongStrings = 14;
inline constexpr Integer prFlatBuffers = 15;
inline constexpr Integer prIndexFieldNames = 17;
inline constexpr Integer prRecordSetReadOnly = 30;
inline constexpr Integer prLockFetchAll = 33;
inline constexpr Integer prExtendedFieldsInfo = 37;
inline constexpr Integer prDefaultValues = 38;
inline constexpr Integer prFieldOrigins = 39;
inline constexpr Integer prRefreshOption = 41;
inline constexpr Integer prEncryptedFields = 42;
inline constexpr Integer prFullRefresh = 81;
inline constexpr Integer prSetFieldsReadOnly = 82;
inline constexpr Integer prKeyFields = 83;
inline constexpr Integer prUpdatingTable = 84;
inline constexpr Integer prPrefetchedFields = 86;
inline constexpr Integer prLiveBlock = 87;
inline constexpr Integer prInsertAllSetFields = 91;
// Whether the dataset makes required fields of the columns the server says are required.
inline constexpr Integer prRequiredFields = 96;

// The dataset's after-execute handler, which the command and the record set both call.
using TAfterExecuteNotify = TMethod<void(bool result)>;
using TBeforeFetchProc = TMethod<void(bool& cancel)>;
// Asked when the session a fetch read from was lost and has been reconnected: true when the
// fetch may run its statement again (the dataset has restored its transactions).
using TFetchFailOverProc = TMethod<bool()>;
// The dataset's list of a table's key fields, names separated by ";".
using TGetKeyFieldsProc = TMethod<String(const String& tableName, bool forceRefresh)>;
// The dataset's own key-only statement; empty lets the generator write one.
using TGetSQLProc = TMethod<String()>;

using TFieldDescArray = std::vector<TFieldDesc*>;

struct TKeyAndDataFields {
  TFieldDescArray KeyFieldDescs;
  TFieldDescArray DataFieldDescs;
};

// Smart fetch reads the key of every row first and the full rows by key when they are used.
enum TSmartFetchStage : Byte {
  sfNone = 0,
  sfMetaInfo = 1,  // the dataset sets this to switch smart fetch on
  sfKeyOnly = 2,
  sfDataByKey = 3,
};

// How much of a row smart fetch holds.
inline constexpr Byte rfKeyOnly = 0;
inline constexpr Byte rfFullData = 1;
// The block let the full data go, but a record buffer still refers to it.
inline constexpr Byte rfReleasedInUse = 2;

// The count of a row's reference entry while only the block of full rows holds the row.
inline constexpr Cardinal kRecordRefBase = 101;

HALVOY_EXCEPTION(ESmartFetchError, Exception)

class TDalRecordSet : public TMemData {
  HALVOY_CLASS(TDalRecordSet, TMemData)
 public:
  TDalRecordSet();
  ~TDalRecordSet() override;
  // Makes the provider's command.
  void AfterConstruction() override;
  // Closes and lets go of the fetch buffer before the command goes.
  void BeforeDestruction() override;

  // ---- the store's operations
  void SetTrimFixedChar(bool value) override;
  void Prepare() override;
  // The base, then the tables info is cleared, also when the base raises.
  void UnPrepare() override;
  bool IsFullReopen() override;
  void Reopen() override;
  bool GetConvertEOL() override;
  TFieldDescClass GetFieldDescClass() override;
  void ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool needConvert, void* dest,
                    Word& destLen) override;
  // A mapped field's value is converted into a buffer of its own, laid out as the store keeps the
  // rule's type (bytes without their length word; heap types as a reference into the heap).
  Byte* GetFieldValueBuf(const TFieldDesc* field, Byte* buf, Word& len, Word& dataType, bool isChild,
                         bool isFixed, bool& inPlace) override;
  // A mapped field's value in the rule's type, as the dataset reads it.
  Variant GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline = false,
                            bool oldValue = false) override;
  void WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len, bool needConvert,
                     bool raw, Word* valueLen) override;
  bool GetNull(const TFieldDesc* field, Byte* recBuf) override;
  // Outside the data-by-key stage (where GetNull fetches the record's values first) and, for a
  // text, while the connection leaves line breaks alone, the read hooks read as the store's.
  bool ReadsInPlace(const TFieldDesc* field) override;
  // An inline text, while no record keeps changed or encryption flags, for the classes that keep
  // the read hooks (by exact type): the write hooks they and this layer override then write as
  // the store's.
  bool WritesInPlace(const TFieldDesc* field) override;
  // The base, then an encrypted field's state: a written value counts as plain text to encrypt, a
  // null one as nothing to encrypt.
  void SetNull(const TFieldDesc* field, Byte* recBuf, bool value) override;
  bool GetChanged(const TFieldDesc* field, Byte* recBuf) override;
  void SetChanged(const TFieldDesc* field, Byte* recBuf, bool value) override;
  void InitRecord(Byte* recBuf) override;
  void GetNextRecord(Byte* recBuf) override;
  void GetPriorRecord(Byte* recBuf) override;
  void PutRecord(Byte* recBuf) override;
  void InsertRecord(Byte* recBuf) override;
  void DeleteRecord() override;
  // In the data-by-key stage a row's full data is shared by its item and the record buffers
  // through one counted entry; otherwise the complex values of the buffer are referenced.
  void AddRefRecord(Byte* recBuf) override;
  void ReleaseRecord(Byte* recBuf, bool resync, bool withBlob = true) override;
  // Reads the full rows around the buffer's row by key when the field is not there yet. Final:
  // GetNull leaves it uncalled outside the data-by-key stage, where it does nothing.
  void CheckFetched(Byte* recBuf, const TFieldDesc* field) final;
  // CheckFetched until a buffer of the dataset's holds its row's values: rows found gone make the
  // dataset read its buffers again, and this one may then show another row that waits.
  void ReadValues(const TFieldDesc* field, Byte* recBuf) final;
  void FilterUpdated() override;
  void InitSortColumn(TSortColumn* column) override;
  void SortItems() override;
  // One block; whether rows were added.
  bool Fetch(bool fetchBack = false) override;

  // ---- executing and fetching
  virtual void SetCommand(TDalCommand* value);
  virtual void ExecCommand(Integer iterations = 1, Integer offset = 0);
  virtual void ExecFetch(bool keepFields);
  // Fetches until the server has no more rows.
  virtual void FetchAll();
  // Whether a fetch broken by a lost session may run the statement again after the reconnect
  // and read on; a provider says so when its statement outlives the session it ran on.
  virtual bool CanReexecuteFetch();
  // The next fetch raises instead of reading; safe from another thread.
  virtual void BreakFetch() noexcept { fetch_break_ = true; }
  // Returns once a fetch running in the background has ended; at once when none runs (the base
  // runs none).
  virtual void WaitForFetch() {}
  virtual bool IsCursorDone();
  virtual bool IsQuery();
  virtual void SetConnection(TDalConnection* value);
  virtual void SetSQL(const String& value);
  // True for an id the record set handles; an unknown id is an assertion failure naming the id,
  // and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  // Types 1-4, 28, 30 and 31-33.
  virtual bool IsVarLengthDataType(Word dataType);
  // The type whose layout decryption uses.
  virtual Word GetDecryptDataType(Word dataType) { return dataType; }

  // ---- field mapping and encryption
  // The converter of the rule that applies to the field, and that rule; nil (rule nil too) when
  // no rule applies or the rule restates the field's own type.
  virtual TOnDemandConverter* GetFieldConverter(const TDalFieldDesc* field, TDalMapRule*& rule);
  // Field-name rules of the record set, then of the connection, then their database-type rules.
  virtual TOnDemandConverter* FindMapRuleConverter(const String& name, Word dataType, TDalMapRule*& rule,
                                                   Integer dbScale, Integer dbLength, Word dbType);
  // For a provider describing a column: the fetch converter towards the rule's type; nil for an
  // encrypted field or without a rule.
  TFetchConverter* GetMapOnDemandConverter(const String& name, Word dbType, Integer length, Integer scale);
  // The encryptor of the fields named by prEncryptedFields; not owned. The owner sets nil before
  // it frees the encryptor; the fields let go of it at once.
  TDalEncryptor* Encryptor() const noexcept { return encryptor_; }
  // Whether some field is encrypted: its records keep the fields' encryption state.
  bool HasEncryptedFields() const noexcept { return encrypt_offset_ >= 0; }
  void SetEncryptor(TDalEncryptor* value);
  // Whether the record's value of an encrypted field is plain text that is encrypted on write;
  // false for a field that is not encrypted.
  bool GetFieldEncryptState(const TFieldDesc* field, const Byte* recBuf) const;
  void SetFieldEncryptState(const TFieldDesc* field, Byte* recBuf, bool value) const;
  // Fields bound to the encryptor at the last field set-up.
  Integer EncryptedFieldCount() const noexcept { return encrypted_count_; }
  // Whether field names are compared exactly when a result is matched with the fields.
  virtual bool UsesCaseSensitiveNames() { return true; }

  // ---- key and table information
  // The key of the updating table (allTables: of the query); cached. The KeyFields setting
  // first, else the identity field, else what DetectKeyFieldDescs finds.
  void GetKeyFieldDescs(TFieldDescArray& fields, bool allTables = false);
  // The fields that may be written; cached.
  void GetDataFieldDescs(TFieldDescArray& fields, bool allTables = false);
  void GetKeyAndDataFields(TKeyAndDataFields& fields, bool allTables = false);
  // The index of the table being updated, -1 for none.
  void DetectUpdatingTable();
  virtual void DetectIdentityField();
  virtual void DetectKeyGeneratorField();
  void ClearKeyGeneratorField() noexcept { key_generator_field_ = nullptr; }
  // Once per open: the updating table, the tables of the columns and the identity field.
  void InitExtFieldsInfo();
  // What the server's catalogue tells of the fields (actual name, default, auto-increment,
  // required), when the provider put it off at the open because nothing there needed it: read
  // now, once. The key and data fields ask for it first; OnFieldsInfoRead hears when it came.
  void CompleteFieldsInfo();
  bool FieldsInfoOwed() const noexcept { return fields_info_owed_; }
  void ApplyUpdatingTableToFields();
  // The fields of a result of the key only (and prefetched fields) take the matching fields'
  // places; ESmartFetchError when a field is missing or differs.
  virtual void SyncKeyFields(TFieldDescs& keyFields, TFieldDescs& sourceFields);
  // The fields of a by-key result, in the fields' order.
  virtual void SyncDataFields(TFieldDescs& dataFields, TFieldDescs& sourceFields);
  Integer UpdatingTableIndex() const noexcept { return updating_table_index_; }
  bool UpdatingTableIsArtificial() const noexcept { return updating_table_artificial_; }
  TDalFieldDesc* IdentityField() const noexcept { return identity_field_; }
  bool IdentityIsPartOfComplexKey() const noexcept { return identity_in_complex_key_; }
  TDalFieldDesc* KeyGeneratorField() const noexcept { return key_generator_field_; }

  // ---- smart fetch
  TSmartFetchStage SmartFetchStage() const noexcept { return smart_fetch_stage_; }
  // sfMetaInfo switches smart fetch on, sfNone off, while closed; the open goes on through the rest.
  void SetSmartFetchStage(TSmartFetchStage value) noexcept {
    smart_fetch_stage_ = value;
    // Only there do rows wait for their values until one is read.
    SetValuesOnFirstRead(value == sfDataByKey);
  }
  bool FetchingByKey() const noexcept { return fetching_by_key_; }
  // Key fields count as prefetched only while this is set.
  void SetDoNotFetchPrefetchedFields(bool value) noexcept { do_not_fetch_prefetched_ = value; }
  // The dataset's statement generator; not owned.
  TSQLGenerator* SQLGenerator() const noexcept { return sql_generator_; }
  void SetSQLGenerator(TSQLGenerator* value) noexcept { sql_generator_ = value; }
  TSmartFetchInfo* SmartFetchInfo() const noexcept { return smart_fetch_info_.get(); }
  const String& SavedSQL() const noexcept { return saved_sql_; }
  // How much of the record's row is held, and the entry and item the record refers to.
  Byte GetFetchState(const Byte* recBuf) const noexcept { return recBuf[fetch_state_offset_]; }
  Integer GetRefIndex(const Byte* recBuf) const noexcept;
  TItemHeader* GetRecordItem(const Byte* recBuf) const noexcept;
  // The count of a reference entry; 0 for an entry not in use.
  Cardinal RefCount(Integer index) const noexcept;
  const String& PrefetchedFields() const noexcept { return prefetched_fields_; }
  bool LiveBlock() const noexcept { return live_block_; }

  TDalCommand* GetCommand() const noexcept { return command_.get(); }
  // The record set's own mapping rules, of the command class's rules class.
  TDalMapRules* DataTypeMap() const noexcept { return data_type_map_.get(); }
  // The tables of the query, of the command class's table-info class; filled by the provider.
  TDalTablesInfo* TablesInfo() const noexcept { return tables_info_.get(); }
  TDalConnection* GetConnection() const;

  bool UniDirectional() const noexcept { return uni_directional_; }
  Integer FetchRows() const noexcept { return fetch_rows_; }
  bool GetFetchAll() const noexcept { return fetch_all_; }
  bool LongStrings() const noexcept { return long_strings_; }
  bool FlatBuffers() const noexcept { return flat_buffers_; }
  // Rows of the last block read.
  Integer LastRowsObtained() const noexcept { return last_rows_obtained_; }
  // Set once the server said the result is complete after a block shorter than it holds.
  bool ShortBlockSeen() const noexcept { return short_block_; }
  const String& KeyFields() const noexcept { return key_fields_; }
  const String& UpdatingTable() const noexcept { return updating_table_; }
  const String& EncryptedFields() const noexcept { return encrypted_fields_; }
  bool InsertAllSetFields() const noexcept { return insert_all_set_fields_; }
  void SetForceInitFieldsOnFetch(bool value) noexcept { force_init_fields_on_fetch_ = value; }

  TAfterExecuteNotify OnAfterExecute;
  TBeforeFetchProc OnBeforeFetch;
  TDataChangeProc OnAfterFetch;
  TFetchFailOverProc OnFetchFailOver;
  // The end of a fetch run by a background fetch thread; called on that thread.
  TDataChangeProc OnAfterFetchFromThread;
  // Replaces the store's own reaction to a changed source when set.
  TDataChangeProc OnDataChanged;
  TDataChangeProc OnBeforeReopen;
  TDataChangeProc OnBeforeFetchByKey;
  TDataChangeProc OnAfterFetchByKey;
  TGetKeyFieldsProc OnGetKeyFields;
  TGetSQLProc OnGetKeyOnlySQL;
  // Runs after the metadata stage of smart fetch instead of the column origins.
  TDataChangeProc OnFieldsMetadata;
  TDataChangeProc OnFieldsInfoRead;

 protected:
  // What points at the fields goes as they are freed or readied again.
  void ForgetFieldRefs() override;
  // The settings of the extended field information, as GetProp answers them.
  bool ExtendedFieldsInfoWanted() const noexcept { return extended_fields_info_; }
  bool DefaultValuesWanted() const noexcept { return default_values_; }
  Byte FieldOriginsWanted() const noexcept { return field_origins_; }

  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalOpen(bool keepFields = false) override;
  void InternalClose() override;
  void InitRecordSize() override;
  // The base, then the map rules and the encrypted fields are applied to the fields.
  void InternalInitFieldDescs() override;
  void SourceChanged() override;
  void CheckIndexFields() override;
  void FreeData() override;
  void InitItem(TItemHeader* item) override;
  void DeleteItem(TItemHeader* item) override;

  // The provider's command, handed to SetCommand.
  virtual void CreateCommand();
  // For a provider whose identity is not the updating table's auto-increment field.
  void SetIdentityField(TDalFieldDesc* value) noexcept { identity_field_ = value; }
  // No identity, and none in a key of several columns: where a provider's own search starts.
  void ClearIdentityField() noexcept {
    identity_field_ = nullptr;
    identity_in_complex_key_ = false;
  }
  // True when the field descriptions carry the tables of their columns already.
  virtual bool ExtFieldsInfoIsInternal() { return true; }
  // The field information is read when first wanted (ReadOwedFieldsInfo), not now.
  void OweFieldsInfo() noexcept { fields_info_owed_ = true; }
  virtual void ReadOwedFieldsInfo() {}
  bool RequiredFieldsWanted() const noexcept { return required_fields_; }
  // Whether the all-tables key is cached apart from the updating table's.
  virtual bool NeedSeparateAllTablesKeys() { return false; }
  virtual bool IdentityFieldIsUpdatable() { return false; }
  virtual void DetectKeyFieldDescs(TFieldDescArray& fields, Integer index);
  virtual void DetectDataFieldDescs(TFieldDescArray& fields, bool allTables);
  // The table a name stands for when it is neither a table nor an alias of the query; -1.
  virtual Integer FindTableInfoExt(const String&) { return -1; }
  virtual void AssignColumnsTableInfo(TDalColumnsInfo* columns, bool ambiguous, Integer starCount,
                                      Integer starTableIndex);
  // Asks the server where the columns come from; nothing here.
  virtual void RequestFieldsInfo(const TSQLObjectsInfo&, TDalColumnsInfo*) {}
  virtual bool NeedInitFieldsOnPrepare();
  virtual void AllocFetchBuffer() {}
  virtual void FreeFetchBuffer();
  // Reads up to the block's item count of rows into its items from the first on (back: the
  // rows before the first item, the last of them in the block's first item); the base reads none.
  virtual void FetchBlock(TBlockHeader* block, bool fetchBack, Integer& rowsObtained);
  virtual void ProcessFetchedBlock(TBlockHeader*, bool) {}
  virtual void NoRowsFetched(bool) {}
  // True when the error is dealt with and the fetch ends quietly.
  virtual bool ProcessFetchedException(const Exception&) { return false; }
  virtual bool CanFetch(bool) { return true; }
  virtual bool InternalFetch(bool fetchBack);
  // Runs the statement again after a reconnect and passes over the rows the store already holds.
  virtual void ReexecuteFetch();
  virtual void InitBlockComplexFields(TBlockHeader* block);
  // -1: FetchBlock leaves the block's records to InitBlockComplexFields, which clears every item's
  // references. Otherwise FetchBlock sets up each record it reads into itself (InitRecord and the
  // objects), and this is how many items of the block last read it set up: the rest are untouched,
  // so only these are freed with the block.
  virtual Integer FetchedRecordsBegun() const { return -1; }
  virtual bool CanFetchBack() { return false; }
  virtual void AfterFetchBlock(TBlockHeader* block, Integer count, bool fetchBack);
  virtual void DoBeforeFetch(bool& cancel);
  virtual void DoAfterFetch();
  virtual bool NeedInitFieldsOnFetch();
  virtual bool NeedUnPrepareAfterFetch() { return false; }
  virtual bool NeedInitFieldsOnReopen() { return false; }
  virtual void UnPrepareCommand();

  // The provider's buffer for one block.
  void* fetch_buffer_ = nullptr;
  Integer fetch_buffer_size_ = 0;
  // True while FetchBlock runs: reading a value then must not ask for the row's data.
  bool in_fetching_ = false;

 private:
  void InitFieldsOnExecute(bool keepFields);
  void ExecStatement();
  // Reads count rows from the server and drops them.
  void SkipRows(Integer count);
  // Clears the cached key and data fields (keysOnly: the key's alone).
  void ClearKeyCaches(bool keysOnly);
  TFieldDescArray FieldsByNames(const String& names);
  void DetectColumnsTableInfo();
  // Smart fetch.
  void SmartFetchOpen();
  void BuildSmartFetchSQL(TItemHeader* items, Integer count);
  void DropAddedParams();
  void RestoreSavedSQL();
  // The fields of the command's current result, described into the temporary list.
  void DescribeResult();
  void CheckFieldsCorrespond(const TFieldDesc* result, const TFieldDesc* source);
  void ReleaseLiveBlock();
  // Reads the full rows around item; gone gets the rows the server no longer has.
  void FetchByKey(TItemHeader* item, std::vector<TItemHeader*>& gone);
  bool SameKey(Byte* a, Byte* b);
  Integer TakeRefEntry();
  void ForgetComplexValue(Byte* recBuf, const TFieldDesc* field) const noexcept;
  void SetRefIndex(Byte* recBuf, Integer index) const noexcept;
  void SetRecordItem(Byte* recBuf, TItemHeader* item) const noexcept;
  void SetFetchState(Byte* recBuf, Byte state) const noexcept { recBuf[fetch_state_offset_] = state; }
  // Whether CheckFetched has the row read for this field of the record.
  bool WaitsForRow(const Byte* recBuf, const TFieldDesc* field) const;
  bool IsSmartFetch() const noexcept { return smart_fetch_stage_ != sfNone; }
  // A uni-directional set lets the rows it passed go; smart fetch keeps every key and reads rows
  // back by key, so it keeps them whatever the setting says.
  bool FreesPassedRows() const noexcept { return uni_directional_ && !IsSmartFetch(); }
  bool InDataByKeyStage() const noexcept { return smart_fetch_stage_ == sfDataByKey; }
  void LinkBlock(TBlockHeader* block, Integer count, bool fetchBack);
  void LinkByKeyBlock(TBlockHeader* block, Integer count);
  // The block the next read goes into.
  TBlockHeader* BlockForFetch(Word capacity);
  void ReleaseUnusedItems(TBlockHeader* block, Integer count);
  void FreeBlockComplexFields(TBlockHeader* block);
  Integer ChangedIndex(const TFieldDesc* field) const;
  Integer FirstParamArraySize() const;
  const TDalFieldDesc* MappedField(const TFieldDesc* field) const;
  void PrepareConvertInfo(const TDalFieldDesc* field, TConvertInfo& info);
  [[noreturn]] static void RaiseMappingError(const TDalFieldDesc* field, TConvertStatus status,
                                             const String& valueText);
  void ReadMapped(const TDalFieldDesc* field, Byte* fieldBuf, void* dest, Word& destLen);
  void InitFieldsMapping();
  void InitEncryptedFields();
  // Decrypts the encrypted fields of the first count items of a block just read.
  void DecryptBlock(TBlockHeader* block, Integer count);
  void DecryptRecord(Byte* recBuf);
  void DecryptField(const TDalFieldDesc* field, Byte* recBuf);

  TOwned<TDalCommand> command_;
  TOwned<TDalTablesInfo> tables_info_;
  bool uni_directional_ = false;
  Integer fetch_rows_ = 0;
  bool fetch_all_ = false;
  bool lock_fetch_all_ = false;
  bool short_block_ = false;
  bool long_strings_ = true;
  bool flat_buffers_ = true;
  bool extended_fields_info_ = false;
  bool default_values_ = false;
  Byte field_origins_ = 0;
  bool read_only_ = false;
  bool full_refresh_ = false;
  bool set_fields_read_only_ = false;
  String key_fields_;
  String updating_table_;
  String encrypted_fields_;
  String prefetched_fields_;
  bool live_block_ = true;
  std::atomic<bool> fetch_break_{false};
  Integer last_rows_obtained_ = 0;
  bool insert_all_set_fields_ = false;
  bool required_fields_ = true;
  bool fields_info_owed_ = false;
  bool force_init_fields_on_fetch_ = false;
  // Start of the changed-field bitmap in a record; -1 without one.
  Integer changed_offset_ = -1;
  // Start of the encrypted fields' state bitmap; -1 without encrypted fields.
  Integer encrypt_offset_ = -1;
  Integer encrypted_count_ = 0;
  TDalEncryptor* encryptor_ = nullptr;
  // Smart fetch's areas of a record; -1 while it is off.
  Integer fetch_state_offset_ = -1;
  Integer ref_index_offset_ = -1;
  Integer item_offset_ = -1;
  TOwned<TDalMapRules> data_type_map_;
  TOwned<TFieldDescs> temp_fields_;
  TSQLGenerator* sql_generator_ = nullptr;

  // Key and table information.
  bool updating_table_artificial_ = false;
  Integer updating_table_index_ = -1;
  TDalFieldDesc* identity_field_ = nullptr;
  bool identity_in_complex_key_ = false;
  TDalFieldDesc* key_generator_field_ = nullptr;
  bool ext_fields_info_ready_ = false;
  // [0] the updating table's, [1] the query's.
  TFieldDescArray key_cache_[2];
  bool key_cached_[2] = {false, false};
  TFieldDescArray data_cache_[2];
  bool data_cached_[2] = {false, false};

  // Smart fetch.
  struct TItemRefCount {
    bool InUse = false;
    // Wide enough never to wrap: a wrapped count would let go of data still referred to.
    Cardinal Count = 0;
  };
  TSmartFetchStage smart_fetch_stage_ = sfNone;
  String saved_sql_;
  Integer saved_param_count_ = 0;
  bool do_not_fetch_prefetched_ = false;
  bool data_fields_synced_ = false;
  TOwned<TSmartFetchInfo> smart_fetch_info_;
  bool fetching_by_key_ = false;
  // The one block by-key results are read into; not in the block manager's list.
  TBlockHeader* smart_fetch_block_ = nullptr;
  std::vector<TItemRefCount> ref_entries_;
  Integer last_ref_index_ = 0;
  // The first of the rows whose full data the live block holds.
  TItemHeader* first_fetched_item_ = nullptr;
};

}  // namespace halvoy
