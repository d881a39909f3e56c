// The dataset over the record store: offers the rows of one owned TData through the framework's
// TDataSet, translating its buffer, navigation and field requests into calls on the store.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Common/dataset/DataSetService.h"
#include "Common/dataset/FieldTypeMap.h"
#include "Common/store/MemData.h"
#include "platform/db/DataSet.h"

namespace halvoy {

class TBlob;
class TDADetailDataLink;
class TDalTimer;
class TFieldDef;
class TObjectType;

// Process-wide switches, set by an application before use.
extern bool SendDataSetChangeAfterOpen;   // default true
extern bool IgnoreUpdateFailure;          // default false
extern bool RefreshDetailOnMasterInsert;  // default false

// The info part of a record buffer, after the record data and the calculated area.
struct TMemRecInfo {
  Integer RecordNumber;
  Byte UpdateStatus;      // TUpdateStatus
  Byte BookmarkFlag;      // TBookmarkFlag
  Byte RefComplexFields;  // the buffer holds the store's references on its complex values
  Byte Reserved;
};
static_assert(sizeof(TMemRecInfo) == 8, "the info part is 8 bytes");

class TMemDataSet : public TDataSet {
  HALVOY_CLASS(TMemDataSet, TDataSet)
 public:
  explicit TMemDataSet(TComponent* owner);
  ~TMemDataSet() override;
  void BeforeDestruction() override;
  void AssignTo(TPersistent* dest) const override;

  // ---- the record store and the service
  TData* Data() const noexcept { return data_.get(); }
  TDataSetService* DataSetService() const noexcept { return service_.get(); }
  virtual void CreateData();
  // Takes ownership of the store and binds its callbacks to this dataset.
  virtual void SetData(TData* value);
  virtual TDataSetServiceClass GetDataSetServiceClass() const;
  // Frees the old service and keeps the new one.
  virtual void SetDataSetService(TDataSetService* value);
  // Makes the service of the class GetDataSetServiceClass names when there is none or another.
  void CheckDataSetService();
  virtual void ReopenData();
  virtual void SetIndexFieldNames(const String& value);
  const String& IndexFieldNames() const noexcept { return index_field_names_; }

  // ---- field definitions
  virtual TFieldTypeMapClass GetFieldTypeMapClass() const;
  virtual bool NeedFieldDefsUpdate() const;
  virtual void CreateFieldDef(TFieldDesc* fieldDesc);
  virtual void InitFieldDefsFromData();
  virtual bool UsesObjectFieldNames() const { return false; }
  virtual String GetFieldFullName(TFieldDef* parentDef, const String& parentName, Integer index) const;
  virtual Integer GetFieldDefSize(TFieldType fieldType, Integer length) const;
  TFieldType GetFieldType(Word dataType) const {
    return (held_type_map_ != nullptr ? held_type_map_ : GetFieldTypeMapClass())->GetFieldType(dataType);
  }
  // GetFieldTypeMapClass's answer held for a walk over the descriptions that runs none of the
  // program's code: asked once, not for each description.
  class TFieldTypeMapHold {
   public:
    explicit TFieldTypeMapHold(const TMemDataSet& dataSet)
        : data_set_(dataSet), saved_(dataSet.held_type_map_) {
      if (saved_ == nullptr) data_set_.held_type_map_ = dataSet.GetFieldTypeMapClass();
    }
    ~TFieldTypeMapHold() { data_set_.held_type_map_ = saved_; }
    TFieldTypeMapHold(const TFieldTypeMapHold&) = delete;
    TFieldTypeMapHold& operator=(const TFieldTypeMapHold&) = delete;

   private:
    const TMemDataSet& data_set_;
    const TFieldTypeMapClass saved_;
  };
  virtual void GetFieldDefParams(const TFieldDesc* fieldDesc, TFieldType& fieldType, Integer& size,
                                 Integer& scale, Integer& length) const;
  virtual TFieldClass GetFieldClassOfType(TFieldType fieldType);
  TFieldClass GetFieldClass(TFieldType fieldType) const override;
  // The largest number of definitions built from descriptions.
  virtual Integer GetMaxFieldDefs() const;

  // ---- field values
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(Integer fieldNo, void* buffer) override;
  bool GetFieldData(TField* field, void* buffer, bool nativeFormat) override;
  bool ViewFieldText(TField* field, std::string_view& text, bool& isNull) override;
  bool ReadDayNumber(TField* field, Integer& day, bool& isNull) override;
  std::unique_ptr<TDisplayTextReader> PlanDisplayText(const std::vector<TField*>& fields) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat) override;
  void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;
  Variant GetStateFieldValue(TDataSetState state, TField* field) override;
  // The store's description of a field (calculated and lookup fields by name).
  virtual TFieldDesc* GetFieldDesc(const TField* field) const;
  // nullptr for numbers below 1 or without a store.
  virtual TFieldDesc* GetFieldDescByNo(Integer fieldNo) const;
  // The blob of a blob description in the buffer of the current state; nil when there is none.
  TBlob* GetBlob(const TFieldDesc* fieldDesc);
  TBlob* GetBlob(TField* field);
  TBlob* GetBlob(const String& fieldName);
  // ---- blob streams over the blobs of the buffer of the current state
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // Reads as TBlobStream does, without making one. A descendant that changes how its blob
  // streams read overrides this too.
  bool ReadBlobValue(TField* field, String& value) override;

  // ---- navigation
  Integer GetRecordCount() const override;
  Integer GetRecNo() const override;
  void SetRecNo(Integer value) override;
  bool BookmarkValid(const TBookmark& bookmark) const override;
  Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const override;
  bool IsSequenced() const override { return true; }
  void Resync(TResyncMode mode) override;
  void SetBlockReadSize(Integer value) override;
  void DataEvent(TDataEvent event, NativeInt info) override;

  // ---- preparing and copying
  virtual void Prepare();
  virtual void UnPrepare();
  bool Prepared() const { return data_ != nullptr && data_->Prepared(); }
  // Closes, makes the store a clone of the other dataset's store and reopens.
  virtual void AssignDataFrom(TMemDataSet* source);
  virtual bool CanModifyData() const { return CanModify(); }

  // ---- settings
  bool CachedUpdates() const noexcept { return cached_updates_; }
  bool LocalUpdate() const noexcept { return local_update_; }
  bool RequiredFields() const noexcept { return required_fields_; }
  void SetRequiredFields(bool value) noexcept { required_fields_ = value; }
  bool NumberRange() const noexcept { return number_range_; }
  void SetNumberRange(bool value) noexcept { number_range_ = value; }
  bool TrackReferences() const noexcept { return track_references_; }
  void SetTrackReferences(bool value) noexcept { track_references_ = value; }
  bool CacheCalcFields() const noexcept { return cache_calc_fields_; }
  // Only while inactive.
  void SetCacheCalcFields(bool value);
  TUpdateRecordTypes UpdateRecordTypes() const noexcept { return update_record_types_; }
  const String& MasterFields() const noexcept { return master_fields_; }
  void SetMasterFields(const String& value);
  const String& DetailFields() const noexcept { return detail_fields_; }
  void SetDetailFields(const String& value);
  Cardinal DetailDelay() const noexcept { return detail_delay_; }
  void SetDetailDelay(Cardinal value);
  bool Ranged() const noexcept { return ranged_; }

  // ---- the record buffer's geometry
  Integer RecBufSize() const noexcept { return rec_buf_size_; }
  Integer InfoOffset() const noexcept { return info_offset_; }
  Integer BookmarkOffset() const noexcept { return bookmark_offset_; }
  static TMemRecInfo RecInfo(const Byte* buffer, Integer infoOffset) noexcept {
    TMemRecInfo info;
    std::memcpy(&info, buffer + infoOffset, sizeof info);
    return info;
  }
  // The buffer field reads and writes use in the present state.
  TRecordBuffer GetActiveRecBuf();

  // ---- companions: the service and the updater
  using TDataSet::RestoreState;
  using TDataSet::SetModified;
  using TDataSet::SetTempState;
  bool SettingDefaultValues() const noexcept { return setting_default_values_; }
  void SetSettingDefaultValues(bool value) noexcept { setting_default_values_ = value; }

  TUpdateRecordEvent OnUpdateRecord;
  TUpdateErrorEvent OnUpdateError;

 protected:
  // ---- the framework's buffer operations
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  Integer GetRecordSize() const override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) const override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;

  // ---- opening and closing
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  void CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) override;
  void DoAfterOpen() override;
  void InternalRefresh() override;
  void InternalHandleException() override;

  // ---- editing: the store's side comes with the updater
  void InternalDelete() override;
  void InternalAddRecord(const void* buffer, bool append) override;
  // Editing through the store and the updater, and the updates cached by the store.
  friend class TDataSetService;
  void InitRecord(TRecordBuffer buffer) override;
  void InternalInsert() override;
  void DoOnNewRecord() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  virtual void SetDefaultExpressionValues();

 public:
  void Post() override;
  void Cancel() override;
  // Sends the open record to the server without posting it into the store.
  virtual void PostThroughUpdater();
  void ApplyUpdates() { ApplyRecordUpdates(7); }
  // The mask's bits: 1 modified, 2 inserted, 4 deleted.
  virtual void ApplyRecordUpdates(Byte updateKinds);
  virtual void CommitUpdates();
  virtual void CancelUpdates();
  virtual void RevertRecord();
  TUpdateStatus UpdateStatus() const override;
  TUpdateAction UpdateResult();
  bool UpdatesPending() const;
  virtual void SetCachedUpdates(bool value);
  virtual void SetLocalUpdate(bool value);

 protected:
  // ---- field values
  virtual void WriteFieldData(TField* field, const void* value, Word length);
  // Conversions the framework's DataConvert does not know; false when not handled.
  virtual bool ConvertFieldValue(TField* field, const void* source, void* dest, bool toNative);

  // ---- filters and master/detail: hooks the open and close sequences call
  // ---- local filtering, sorting and locating (MemDataSetLocate.cpp)
 public:
  // Locate option bits of LocateRecord; Locate and Lookup pass only the first two.
  static constexpr Integer lxCaseInsensitive = 1;
  static constexpr Integer lxPartialKey = 2;       // the key is a prefix of the value
  static constexpr Integer lxNearest = 4;          // stop at the first record past the key
  static constexpr Integer lxNext = 8;             // start after the current record
  static constexpr Integer lxUp = 16;              // search backwards
  static constexpr Integer lxPartialCompare = 32;  // the key may occur anywhere in the value
  // One key value in a data type of the store.
  struct TLocateKey {
    std::vector<Byte> Buffer;
    Word Length = 0;
    Word DataType = 0;
    bool Null = true;
    bool IsNull() const noexcept { return Null; }
  };
  void SetFiltered(bool value) override;
  void SetFilterText(const String& value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;
  bool FindRecord(bool restart, bool goForward) override;
  bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) override;
  // Locate by field objects: only the first two option bits; scroll events and resync as Locate.
  bool Locate(const std::vector<TField*>& keyFields, const Variant& keyValues, TLocateOptions options);
  // The search itself; the store stays on the record found unless savePos.
  virtual bool LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, Integer options,
                            bool savePos);
  bool LocateRecord(const String& keyFields, const Variant& keyValues, TLocateOptions options, bool savePos);
  // Raises "Cannot convert type" for a kind no key can take.
  virtual void VariantToFieldBuffer(const Variant& value, bool exact, Word dataType, TLocateKey& key);

 protected:
  virtual void ActivateFilters();
  virtual void DeactivateFilters();
  bool RecordFilter(Byte* recBuf);
  // ---- end of local filtering, sorting and locating
  // ---- local master/detail
  friend class TDADetailDataLink;
  // Takes the master's values; true when any changed.
  virtual bool SetLocalDetailFilter(TField* field);
  virtual bool RefreshDetailFilter(TField* field) { return SetLocalDetailFilter(field); }
  // Stops the delayed detail refresh.
  virtual void StopDetailTimer();
  // Frees what the local master/detail links own and empties them.
  virtual void ClearLocalDetailLinks();
  // A local link is defined: the open sequence takes the master's values.
  virtual bool HasLocalDetailLinks() const { return IsDetailRefreshNeeded(); }
  TDataSource* GetDataSource() const override;
  // Hears a change of the master's record (nil: of no particular field).
  void MasterChanged(TField* field);
  bool MasterActive() const;
  // Whether the record shows under the master's current values.
  bool LocalDetailFilter(Byte* recBuf);
  // Installs or removes the store's master/detail callback as the link is defined or not.
  void UpdateLocalDetailFilter(bool wasDefined);

 public:
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* value);
  // A link is defined: a master source and both field lists.
  bool LinkDefined() const;
  // The dataset follows a defined link by its local filter; here whenever a link is defined.
  virtual bool IsDetailRefreshNeeded() const;
  virtual void RefreshDetail(TObject* sender = nullptr);
  // After a change of the link: the rows follow it (here the local filter is applied again).
  virtual void RefreshLocalDetail();
  // The next name of a ";"-separated list from a 1-based position, which it advances; empty at the end.
  virtual String NextFieldName(const String& fields, Integer& pos) const;
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;
  // The local link's pairs of existing master and detail fields, walked in step; a pair missing
  // either side is left out whole. Not virtual: the new-record copy walks the local link whatever a
  // descendant's GetDetailLinkFields answers.
  void LinkedFieldPairs(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);
  // A new detail record takes the master's values into its linked fields that are not read-only;
  // for the new-record step once defaults are set.
  void CopyMasterValues();
  TDADetailDataLink* DetailLink() const noexcept { return detail_link_.get(); }
  TDalTimer* DetailTimer() const noexcept { return detail_timer_; }

 protected:
  // The master's value of one linked pair, always a copy: the master reuses its buffers.
  struct TLocalMDLink {
    bool IsNull = true;
    std::vector<Byte> Value;
    Word ValueLen = 0;
    Word DataType = 0;
    Integer FieldNo = 0;
    Variant VarValue;
    bool HasValue = false;
  };
  static TDADetailDataLink* NewDetailLink(TMemDataSet* detail);
  std::vector<TLocalMDLink> local_md_links_;
  TOwned<TDADetailDataLink> detail_link_{NewDetailLink(this)};
  TDalTimer* detail_timer_ = nullptr;  // owned as a component

  // ---- the store's descriptions while open. SetData binds the store's OnFieldsChanged to
  // ForgetOpenDescs; a descendant that binds it elsewhere calls ForgetOpenDescs from there.
  void CacheOpenDescs();
  void ForgetOpenDescs();

  // ---- record references
  void ReleaseBufferRef(TRecordBuffer buffer, bool withBlob);
  void ReleaseAllBufferRefs(bool withBlob = true);

  // ---- the store's callbacks
  void DoDataClose();
  void DoInsertRecord();
  void DoDeleteRecord();
  void DoUpdateRecord();
  void DoApplyRecord(TUpdateKind updateKind, TUpdateAction& action, bool lastItem);
  void DoAfterRevertRecord();
  void DoAfterApplyUpdates();
  void DoBeforeCancelUpdates();
  void DoFlushBatch();
  void DoGetCalcFieldDescs();
  void DoCalcRecord(Byte* recBuf, Byte* calcBuf);

  // Rebuilds the store's record and field constraints from the dataset's and its fields'.
  void CreateLocalConstraints();

  bool InResync() const noexcept { return in_resync_; }
  // The store's data changed under the dataset: the buffers follow at once, or when the search
  // that suspended resynchronisation ends.
  void DoDataChanged();
  TRecordBuffer OldValuesBuffer() const noexcept { return old_values_buf_; }
  TRecordBuffer FilterBuffer() const noexcept { return filter_buffer_; }
  void SetFilterBuffer(TRecordBuffer value) noexcept { filter_buffer_ = value; }
  TRecordBuffer NewCacheRecBuf() const noexcept { return new_cache_rec_buf_; }
  TRecordBuffer OldCacheRecBuf() const noexcept { return old_cache_rec_buf_; }
  bool Inserting() const noexcept { return inserting_; }
  bool Editing() const noexcept { return editing_; }

  TRecordBuffer old_values_buf_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;
  TRecordBuffer range_start_buf_ = nullptr;
  TRecordBuffer range_end_buf_ = nullptr;
  TRecordBuffer key_buffer_ = nullptr;
  bool ranged_ = false;
  bool cached_updates_ = false;
  bool local_update_ = false;
  TRecordBuffer new_cache_rec_buf_ = nullptr;
  TRecordBuffer old_cache_rec_buf_ = nullptr;
  bool inserting_ = false;
  bool editing_ = false;
  String index_field_names_;
  // The store's description of each calculated or lookup field.
  std::vector<std::pair<TFieldDesc*, TField*>> calc_fields_map_;
  TUpdateRecordTypes update_record_types_{rtModified, rtInserted, rtUnmodified};
  Cardinal detail_delay_ = 0;
  String master_fields_;
  String detail_fields_;

 private:
  TFieldDesc* CalcFieldDesc(const TField* field) const;
  void CreateChildDefs(TFieldDef* parentDef, TObjectType* objectType, Integer& fieldNo);
  void FreeStateBuffers();
  // Object fields take the names of their descriptions' object types (object view).
  void SetObjectTypeNames(TFields* fields);
  TFieldDesc* DataFieldDesc(Integer fieldNo) const;
  // A walk's read: the active record of the browse state (or of a grid's block reading, which
  // reads it alike), the cache not being applied. GetFieldData, ViewFieldText and a walk's
  // planned reads (TDisplayReader) take their values where this holds.
  bool ReadsWalkRecord() const {
    const TDataSetState state = State();
    return (state == dsBrowse || state == dsBlockRead) && data_ != nullptr && !data_->InCacheProcessing();
  }
  class TDisplayReader;
  // Where GetFieldData reads field's value: its description, and record (nullptr for no value).
  const TFieldDesc* ReadPlace(TField* field, TRecordBuffer& record);
  // A read in the framework's form: the store's value converted through DataConvert.
  [[gnu::noinline]] bool GetConvertedFieldData(TField* field, void* buffer);
  // Apart from GetFieldData's browse read, which then needs no frame of its own: the value of a
  // description in a record buffer (false for a blank one), and a read in any other case.
  [[gnu::noinline]] bool ReadField(const TField* field, const TFieldDesc* desc, TRecordBuffer record,
                                   void* buffer);
  [[gnu::noinline]] bool ReadStateField(TField* field, void* buffer);
  // Where field's value lies in the current state: its description, and its record in record;
  // null when the state has none.
  TFieldDesc* StateFieldPlace(TField* field, TRecordBuffer& record);
  // The bookmark names a record this store no longer holds: going by its number would land on
  // another.
  bool IsLostRecord(const TRecBookmark& value) const;
  // Ends a search's suspension of resynchronisation, catching up with a change it held back.
  bool EndResyncSuspension(bool found);

  // Set while a TFieldTypeMapHold lasts.
  mutable TFieldTypeMapClass held_type_map_ = nullptr;
  // The store's descriptions while open, by field number less one: every field read looks one up.
  std::vector<TFieldDesc*> open_descs_;
  // Counts the lists above: a walk's plan (TDisplayReader) holds to the one it was made with.
  std::uint64_t open_descs_generation_ = 0;
  // The calculated ones among them, cleared for every record read.
  std::vector<TFieldDesc*> open_calc_descs_;
  TOwned<TData> data_;
  TOwned<TDataSetService> service_;
  Integer bookmark_offset_ = 0;
  Integer info_offset_ = 0;
  Integer rec_buf_size_ = 0;
  bool required_fields_ = true;
  bool number_range_ = false;
  bool track_references_ = false;
  bool in_resync_ = false;
  bool data_changed_ = false;
  bool resync_disabled_ = false;
  bool cache_calc_fields_ = false;
  bool calc_field_descs_ = true;
  bool setting_default_values_ = false;
};

}  // namespace halvoy
