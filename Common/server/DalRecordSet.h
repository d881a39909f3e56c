// The server result set: a record store whose rows come from a server command, read a block at a
// time straight into the store's blocks of items. Providers supply the command and the reading
// of one block; fetching, linking, navigation and the settings by id are shared.
#pragma once

#include <atomic>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemData.h"
#include "Common/types/DataConverters.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TDalCommand;
class TDalConnection;
class TDalFieldDesc;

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

// The dataset's after-execute handler, which the command and the record set both call.
using TAfterExecuteNotify = TMethod<void(bool result)>;
using TBeforeFetchProc = TMethod<void(bool& cancel)>;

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
  void ClearFields() override;
  void ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool needConvert, void* dest,
                    Word& destLen) override;
  Byte* GetFieldValueBuf(const TFieldDesc* field, Byte* buf, Word len, Word dataType, bool isChild,
                         bool isFixed, bool& inPlace) override;
  void WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len, bool needConvert,
                     bool raw, Word* valueLen) override;
  bool GetNull(const TFieldDesc* field, Byte* recBuf) override;
  bool GetChanged(const TFieldDesc* field, Byte* recBuf) override;
  void SetChanged(const TFieldDesc* field, Byte* recBuf, bool value) override;
  void InitRecord(Byte* recBuf) override;
  void GetNextRecord(Byte* recBuf) override;
  void GetPriorRecord(Byte* recBuf) override;
  void DeleteRecord() override;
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
  // The next fetch raises instead of reading; safe from another thread.
  virtual void BreakFetch() noexcept { fetch_break_ = true; }
  virtual bool IsCursorDone();
  virtual bool IsQuery();
  virtual void SetConnection(TDalConnection* value);
  virtual void SetSQL(const String& value);
  // True for an id the record set handles; an unknown id is an assertion failure naming the id,
  // and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  TDalCommand* GetCommand() const noexcept { return command_.get(); }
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
  // Replaces the store's own reaction to a changed source when set.
  TDataChangeProc OnDataChanged;
  TDataChangeProc OnBeforeReopen;

 protected:
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalOpen(bool keepFields = false) override;
  void InternalClose() override;
  void InitRecordSize() override;
  void SourceChanged() override;
  void CheckIndexFields() override;

  // The provider's command, handed to SetCommand.
  virtual void CreateCommand();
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
  virtual void InitBlockComplexFields(TBlockHeader* block);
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
  void LinkBlock(TBlockHeader* block, Integer count, bool fetchBack);
  void ReleaseUnusedItems(TBlockHeader* block, Integer count);
  void FreeBlockComplexFields(TBlockHeader* block);
  Integer ChangedIndex(const TFieldDesc* field) const;
  Integer FirstParamArraySize() const;
  const TDalFieldDesc* MappedField(const TFieldDesc* field) const;
  void PrepareConvertInfo(const TDalFieldDesc* field, TConvertInfo& info);
  [[noreturn]] static void RaiseMappingError(const TDalFieldDesc* field, TConvertStatus status,
                                             const String& valueText);
  void ReadMapped(const TDalFieldDesc* field, Byte* fieldBuf, void* dest, Word& destLen);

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
  bool force_init_fields_on_fetch_ = false;
  // Start of the changed-field bitmap in a record; -1 without one.
  Integer changed_offset_ = -1;
};

}  // namespace halvoy
