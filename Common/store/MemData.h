// The record store: TData lays out record buffers and reads and writes their field values;
// TMemData keeps the records in a list of items allocated in blocks, with a cursor.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Common/store/FieldDesc.h"
#include "Common/store/LargeBlocks.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TBlob;
class TBlockManager;
class TCacheItem;
class TConditionPlan;
class TDalObjectList;
class TExpressionNode;
class TFilter;
class TObjectType;
class TRecordNoCache;
class TSharedObject;
class TSortColumn;
class TStringHeap;
class TList;
class TLiveBlocks;
struct TLiveBlock;

// Handlers the dataset binds into the store.
using TDataChangeProc = TMethod<void()>;
// Applies one cached change; sets action to the record's update result.
using TApplyRecordProc = TMethod<void(TUpdateKind updateKind, TUpdateAction& action, bool lastItem)>;
// Answers whether a record passes.
using TFilterFunc = TMethod<bool(Byte* recBuf)>;
// Fills the calculated fields of a record.
using TCalcRecordProc = TMethod<void(Byte* recBuf, Byte* calcBuf)>;

// Forms of the date types exchanged with callers (DateTimeToInternal, InternalToDateTime).
inline constexpr Integer dtkMSecs = 0;     // double: milliseconds since 0001-01-01
inline constexpr Integer dtkDateTime = 1;  // the stored date-time double
inline constexpr Integer dtkTime = 2;      // 32-bit milliseconds since midnight
inline constexpr Integer dtkDate = 3;      // 32-bit day number, 0001-01-01 being day 1

// Compare option bits (CompareValues).
inline constexpr Integer coCaseInsensitive = 1;
inline constexpr Integer coPartialCompare = 2;
inline constexpr Integer coContained = 4;
inline constexpr Integer coBinary = 8;
inline constexpr Integer coNullsLast = 16;

// Separator of the unique-name pass (ID, ID_1, ID_2).
inline constexpr char kUniqueFieldNameSeparator[] = "_";

// What a store's clones share with it: fields, string heap, constraints and filter, and in a
// TMemData the sort columns, the block manager holding the records, and the record-number cache.
// The store that made the parts owns them; a clone borrows its source's by pointer.
struct TDataParts {
  TDataParts();
  ~TDataParts();
  TDataParts(const TDataParts&) = delete;
  TDataParts& operator=(const TDataParts&) = delete;

  // Freed from the last member up.
  TOwned<TFilter> Filter;  // made by the first SetFilterText
  TOwned<TFieldDescs> Fields;
  TOwned<TStringHeap> StringHeap;
  TOwned<TDalObjectList> Constraints;
  TOwned<TDalObjectList> FieldConstraints;
  TOwned<TDalObjectList> IndexFields;
  TOwned<TBlockManager> BlockMan;
  TOwned<TRecordNoCache> RecordNoCache;  // made on first use
};

class TData : public TObject {
  HALVOY_CLASS(TData, TObject)
 public:
  TData();
  ~TData() override;
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The class operations of this object's class.
  TDataClass DataClass() const { return AsDataClass(ClassType()); }

  // ---- lifecycle
  void Open();
  void Close();
  virtual void Prepare();
  virtual void UnPrepare();
  virtual bool IsFullReopen();
  virtual void Reopen();
  bool Active() const noexcept { return active_; }
  bool Prepared() const noexcept { return prepared_; }

  // ---- field list
  virtual void InitFields();
  virtual void ExplicitInitFields();
  // Frees the descriptions, what points at them forgotten first (ForgetFieldRefs).
  void ClearFields();
  // Counts the clears of the list: descriptions noted at one count are the list's until the next.
  Cardinal FieldDescsGeneration() const noexcept { return field_descs_generation_; }
  virtual bool IsFieldListVolatile();
  virtual TFieldDescClass GetFieldDescClass();
  TFieldDesc* CreateFieldDesc();
  TFieldDescs& Fields() noexcept { return *parts_->Fields; }
  const TFieldDescs& Fields() const noexcept { return *parts_->Fields; }
  TFieldDesc* FindField(const String& name) const;
  TFieldDesc* FieldByName(const String& name) const;
  bool SameFieldType(const TFieldDesc* a, const TFieldDesc* b) const;
  Integer GetBufferSize(Word dataType, Integer length) const {
    return DataClass()->GetBufferSize(dataType, length);
  }
  bool IsBlobDataType(Word dataType) const { return DataClass()->IsBlobDataType(dataType); }
  bool IsObjectDataType(Word dataType) const { return DataClass()->IsObjectDataType(dataType); }
  bool IsSharedObjectDataType(Word dataType) const { return DataClass()->IsSharedObjectDataType(dataType); }
  bool IsComplexDataType(Word dataType) const { return DataClass()->IsComplexDataType(dataType); }
  bool HasValueLen(Word dataType) const { return DataClass()->HasValueLen(dataType); }
  // Structured fields (object, array, table): their child fields follow them.
  void CreateObjectFields(TObjectType* objectType, TFieldDesc* parent);
  virtual String GetArrayFieldName(TObjectType* objectType, Integer itemIndex);
  String GetChildFieldPath(const TFieldDesc* field, TFieldDesc*& rootField) const;

  // ---- record buffers
  Integer DataSize() const noexcept { return data_size_; }
  Integer RecordSize() const noexcept { return record_size_; }
  Integer CalcDataSize() const noexcept { return calc_data_size_; }
  Integer CalcRecordSize() const noexcept { return calc_record_size_; }
  // Zero-filled; with the calculated area after the record when asked.
  Byte* AllocRecBuf(bool withCalcArea = false) const;
  static void FreeRecBuf(Byte* recBuf) noexcept;
  virtual void InitRecord(Byte* recBuf);
  virtual Integer GetIndicatorItemSize();
  virtual Integer GetIndicatorSize();

  // ---- field values. The callers' forms are those of the data-type table: dates as day
  // numbers and milliseconds, text with a NUL after it, dtVariant as a constructed Variant.
  virtual void GetField(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen, bool needConvert,
                        bool& isBlank);
  // The text of a field of a plain text form, where it lies in recBuf, as GetField would copy it
  // without conversion (trimmed as the store trims): true with isBlank or text, false when the
  // field's value takes another road (GetField reads it then).
  bool ViewPlainText(const TFieldDesc* field, const Byte* recBuf, std::string_view& text, bool& isBlank);
  // The most bytes GetField writes for a text field of this record, its closing zero included: of
  // the record's values, read first where they wait for a first read (ReadyValues).
  std::size_t TextBytesAtMost(const TFieldDesc* field, Byte* recBuf);
  // GetField without conversion into a buffer of destSize bytes (at least a character's) that may
  // not hold the text: it is cut there, as a field of that size reads it in place.
  [[gnu::noinline]] void GetTextCut(const TFieldDesc* field, Byte* recBuf, void* dest, std::size_t destSize,
                                    bool& isBlank);
  // GetField without conversion into a buffer of destSize bytes, cut there (GetTextCut) only when
  // the record's text may not fit: a field's read of a text into a buffer of its own size.
  void GetTextWithin(const TFieldDesc* field, Byte* recBuf, void* dest, std::size_t destSize, bool& isBlank);
  // A record whose values wait for a first read (a row read by key when first used) holds them only
  // after GetNull read them: a reader of the record's own bytes (a text's length, a blob's object)
  // asks for them first. Nothing for a store whose records hold their values.
  void ReadyValues(const TFieldDesc* field, Byte* recBuf) {
    if (values_on_first_read_) [[unlikely]]
      ReadValues(field, recBuf);
  }
  virtual void ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool needConvert, void* dest,
                            Word& destLen);
  Byte* GetFieldValueBufEx(Byte* recBuf, const TFieldDesc* field, Word& len, Word& dataType, bool& isChild,
                           bool& isFixed, bool& isNull, bool& inPlace);
  // The value at buf; a descendant may return a buffer of its own (inPlace false: the caller frees
  // it with Marshal::FreeMemory) and then says the type and length of what it returned.
  virtual Byte* GetFieldValueBuf(const TFieldDesc* field, Byte* buf, Word& len, Word& dataType, bool isChild,
                                 bool isFixed, bool& inPlace);
  // A nil value sets the field null. raw keeps a double unrounded.
  virtual void PutField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len, bool needConvert,
                        bool raw = false);
  virtual void WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len,
                             bool needConvert, bool raw, Word* valueLen);
  // The common cases (a set indicator, a value written) inline: they run for every value read
  // and fetched.
  virtual bool GetNull(const TFieldDesc* field, Byte* recBuf) {
    if (!field->HasParent() && *NullByte(field, recBuf) != 1) return false;
    return GetNullSlow(field, recBuf);
  }
  virtual void SetNull(const TFieldDesc* field, Byte* recBuf, bool value) {
    if (!value && !field->HasParent()) {
      *NullByte(field, recBuf) = 0;
      return;
    }
    SetNullSlow(field, recBuf, value);
  }
  // Whether PutField and GetField take a field with a plain form (TFieldDesc::PlainForm) in place:
  // the value hooks are the store's own (KeepsValueHooks).
  bool PlainValues() const noexcept { return plain_values_; }
  // Where a top-level field's null flag lies in a record buffer.
  Integer NullFlagOffset(const TFieldDesc* field) const noexcept {
    if (field->FieldDescKind() == fdkCalculated) [[unlikely]]
      return record_size_ + calc_data_size_ + (field->CalcIndex() - 1) * indicator_item_size_;
    return data_size_ + (field->FieldNo() - 1) * indicator_item_size_;
  }
  virtual bool GetChanged(const TFieldDesc* field, Byte* recBuf);
  virtual void SetChanged(const TFieldDesc* field, Byte* recBuf, bool value);
  virtual void GetChildField(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen,
                             bool needConvert, bool& isBlank);
  virtual bool GetChildFieldIsNull(const TFieldDesc* field, Byte* recBuf);
  void PutChildField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len);
  // The stored form of a child field's value as its object answers it: the address (nil when
  // null or without an object), its length, and whether the address is the object's own
  // storage (otherwise the caller frees it with Marshal::FreeMemory).
  void GetChildFieldValue(const TFieldDesc* field, Byte* recBuf, void*& value, Word& len, bool& isNull,
                          bool& inPlace);
  virtual void DateTimeToInternal(Integer kind, const void* stored, void* dest, bool isChild);
  virtual void InternalToDateTime(Integer kind, const void* source, void* stored, bool isChild);
  virtual bool GetConvertEOL();
  static Double RoundToScale(Integer scale, Double value);

  // ---- variants
  virtual Variant GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline = false,
                                    bool oldValue = false);
  virtual Variant GetStoredFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline = false,
                                          bool oldValue = false);
  virtual Variant GetValueBufAsVariant(const TFieldDesc* field, Byte* valueBuf, Word len,
                                       bool heapAsInline = false, bool oldValue = false);
  virtual void SetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, const Variant& value,
                                 bool raw = false);
  virtual Variant BufToVariant(const void* value, Word len, bool oldValue, bool isFixed, bool isChild,
                               Word subType, Word dataType);
  // limit: the field's length for prefixed types, its size otherwise.
  virtual void VariantToBuf(const Variant& value, void* stored, Word* valueLen, Word dataType, Integer limit,
                            Word scale, bool raw);

  // ---- complex values
  void CreateComplexFields(Byte* recBuf, bool withBlob);
  virtual void CreateComplexField(Byte* recBuf, const TFieldDesc* field);
  virtual void AddRefComplexFields(Byte* recBuf, bool createMissing = false);
  void FreeComplexFields(Byte* recBuf, bool withBlob);
  // The stored top-level fields with a complex value, in field order (CreateComplexFields' and
  // FreeComplexFields' walk, taken once for many records); objectsOnly leaves out heap text and
  // bytes, which a zero-filled record or a cleared heap settles without a call.
  void ComplexFieldsTo(std::vector<const TFieldDesc*>& out, bool objectsOnly);
  virtual void FreeComplexField(Byte* recBuf, const TFieldDesc* field);
  void CopyComplexFields(Byte* source, Byte* dest, bool withBlob);
  virtual void CopyComplexField(Byte* source, Byte* dest, const TFieldDesc* field);
  TBlob* GetBlob(const TFieldDesc* field, Byte* recBuf);
  void SetBlob(const TFieldDesc* field, Byte* recBuf, TBlob* blob);
  TSharedObject* GetFieldObject(const TFieldDesc* field, Byte* recBuf);
  static TSharedObject* ReadObjectRef(const void* at) noexcept;
  static void WriteObjectRef(void* at, TSharedObject* obj) noexcept;
  static void* ReadHeapRef(const void* at) noexcept;
  static void WriteHeapRef(void* at, void* buf) noexcept;
  bool CheckBlobNull(const TFieldDesc* field, Byte* recBuf);
  // isUnicode: the caller's positions, sizes and data are UTF-16; text is converted when the
  // blob holds the other width. ReadBlob returns the bytes placed in dest.
  Integer ReadBlob(const TFieldDesc* field, Byte* recBuf, Integer position, Integer count, void* dest,
                   bool isUnicode, bool oldValue = false);
  void WriteBlob(const TFieldDesc* field, Byte* recBuf, Integer position, Integer count, const void* source,
                 bool isUnicode);
  void TruncateBlob(const TFieldDesc* field, Byte* recBuf, Integer size, bool isUnicode);
  Integer GetBlobSize(const TFieldDesc* field, Byte* recBuf, bool isUnicode, bool oldValue = false);
  void SetBlobSize(const TFieldDesc* field, Byte* recBuf, Integer size, bool isUnicode,
                   bool oldValue = false);
  // The same on a blob itself.
  static Integer ReadBlob(TBlob* blob, Integer position, Integer count, void* dest, bool isUnicode,
                          bool oldValue = false);
  static void WriteBlob(TBlob* blob, Integer position, Integer count, const void* source, bool isUnicode);
  static void TruncateBlob(TBlob* blob, Integer size, bool isUnicode);
  static Integer GetBlobSize(TBlob* blob, bool isUnicode, bool oldValue = false);
  static void SetBlobSize(TBlob* blob, Integer size, bool isUnicode);
  TStringHeap& StringHeap() noexcept { return *parts_->StringHeap; }
  bool HasBlobFields() const noexcept { return has_blob_fields_; }
  bool HasComplexFields() const noexcept { return has_complex_fields_; }

  // ---- navigation and records (the list is TMemData's)
  virtual bool GetEOF();
  virtual bool GetBOF();
  virtual Integer GetRecordCount();
  virtual Integer GetRecordNo();
  virtual void SetRecordNo(Integer value);
  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark& bookmark);
  virtual void SetToBookmark(const TRecBookmark& bookmark);
  virtual bool BookmarkValid(const TRecBookmark* bookmark);
  virtual Integer CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b);
  virtual bool RereadAfterPositioning();
  virtual void GetRecord(Byte* recBuf) = 0;
  virtual void GetNextRecord(Byte* recBuf) = 0;
  virtual void GetPriorRecord(Byte* recBuf) = 0;
  virtual void PutRecord(Byte* recBuf) = 0;
  virtual void AppendRecord(Byte* recBuf) = 0;
  virtual void InsertRecord(Byte* recBuf) = 0;
  virtual void UpdateRecord(Byte* recBuf) = 0;
  virtual void DeleteRecord() = 0;
  virtual void EditRecord(Byte* recBuf);
  virtual void PostRecord(Byte* recBuf);
  virtual void CancelRecord(Byte* recBuf);
  virtual void AddRefRecord(Byte* recBuf);
  // resync: the dataset releases the buffer while it resynchronises.
  virtual void ReleaseRecord(Byte* recBuf, bool resync, bool withBlob = true);
  virtual void CheckFetched(Byte* recBuf, const TFieldDesc* field);
  bool Eof() { return GetEOF(); }
  bool Bof() { return GetBOF(); }

  // ---- sorting, filtering and constraints
  virtual Integer CompareValues(const void* value1, Integer len1, Integer options, bool isFixed2,
                                bool isChild2, Word dataType2, Integer len2, const void* value2,
                                Word dataType1);
  Integer CompareFieldValue(const void* value, Integer len, Integer options, Byte* recBuf,
                            const TFieldDesc* field, Word valueType);
  virtual Integer GetSortOptions(TSortColumn* sortColumn);
  virtual void SetFilterText(const String& text);
  virtual void FilterUpdated();
  bool IsFiltered();
  void BeginSearch() noexcept { record_search_ = true; }
  void EndSearch() noexcept { record_search_ = false; }
  // The record constraints and the field constraints (TConstraint, TFieldConstraint) the dataset builds.
  TDalObjectList& Constraints() noexcept { return *parts_->Constraints; }
  TDalObjectList& FieldConstraints() noexcept { return *parts_->FieldConstraints; }
  void CheckConstraints(Byte* recBuf, TDalObjectList* constraints);
  void CheckFieldConstraint(const TFieldDesc* field, Byte* recBuf, TFieldConstraint* constraint, Word len,
                            const void* value);
  Variant Eval(TExpressionNode* node, const TFieldDesc* field = nullptr, const void* value = nullptr,
               Word len = 0);

  // ---- cached updates and clones
  void SetCachedUpdates(bool value);
  bool CachedUpdates() const noexcept { return cached_updates_; }
  virtual bool GetUpdatesPending();
  virtual void SetFilterItemTypes(TItemTypes value);
  TItemTypes FilterItemTypes() const noexcept { return filter_item_types_; }
  virtual TUpdateStatus GetUpdateStatus();
  virtual TUpdateAction GetUpdateResult();
  virtual bool HasPendingChanges();
  virtual void SetCacheRecBuf(Byte* newBuf, Byte* oldBuf);
  virtual void ApplyUpdates(Byte updateMask);
  virtual void CommitUpdates();
  virtual void CancelUpdates();
  virtual void RestoreUpdates();
  virtual void RevertRecord();
  virtual void DoApplyRecord(TUpdateKind updateKind, TUpdateAction& action, bool lastItem);
  virtual void GetOldRecord(Byte* recBuf);
  virtual void AttachToSource(TData* source);
  virtual void DetachFromSource();
  virtual void SyncWithSource();
  virtual void SourceChanged();
  bool HasSourceData() const noexcept { return source_ != nullptr; }
  TData* Source() const noexcept { return source_; }
  void CloseClones();
  // Inline for the store without clones: every append and delete asks.
  void SyncClones() {
    if (clones_ != nullptr) SyncClonesNow();
  }
  void NotifyClonesChanged();

  // ---- settings and handlers
  bool AutoInitFields() const noexcept { return auto_init_fields_; }
  void SetAutoInitFields(bool value) noexcept { auto_init_fields_ = value; }
  bool TrimFixedChar() const noexcept { return trim_fixed_char_; }
  virtual void SetTrimFixedChar(bool value);
  bool TrimVarChar() const noexcept { return trim_var_char_; }
  virtual void SetTrimVarChar(bool value);
  bool EmptyStrToNull() const noexcept { return empty_str_to_null_; }
  void SetEmptyStrToNull(bool value) noexcept { empty_str_to_null_ = value; }
  bool RequireEmptyStrToNull() const noexcept { return require_empty_str_to_null_; }
  void SetRequireEmptyStrToNull(bool value) noexcept { require_empty_str_to_null_ = value; }
  bool SparseArrays() const noexcept { return sparse_arrays_; }
  void SetSparseArrays(bool value) noexcept { sparse_arrays_ = value; }
  bool FilterCaseInsensitive() const noexcept { return filter_case_insensitive_; }
  void SetFilterCaseInsensitive(bool value) noexcept { filter_case_insensitive_ = value; }
  bool FilterNoPartialCompare() const noexcept { return filter_no_partial_compare_; }
  void SetFilterNoPartialCompare(bool value) noexcept { filter_no_partial_compare_ = value; }
  bool FilterUseRollback() const noexcept { return filter_use_rollback_; }
  void SetFilterUseRollback(bool value) noexcept { filter_use_rollback_ = value; }
  bool LocalUpdate() const noexcept { return local_update_; }
  void SetLocalUpdate(bool value) noexcept { local_update_ = value; }
  bool InCacheProcessing() const noexcept { return in_cache_processing_; }
  void SetInCacheProcessing(bool value) noexcept { in_cache_processing_ = value; }

  TDataChangeProc OnClose;
  TDataChangeProc OnInsertRecord;
  TDataChangeProc OnDeleteRecord;
  TDataChangeProc OnUpdateRecord;
  TApplyRecordProc OnApplyRecord;
  TDataChangeProc OnAfterRevertRecord;
  TDataChangeProc OnAfterApplyUpdates;
  TDataChangeProc OnBeforeCancelUpdates;
  TDataChangeProc OnFlushBatch;
  TDataChangeProc OnFieldsChanged;
  TFilterFunc FilterFunc;
  TFilterFunc FilterMDFunc;
  TFilterFunc FilterRangeFunc;
  TDataChangeProc AfterInitFieldDescs;
  TCalcRecordProc OnCalcRecord;

 protected:
  void DetachClones();
  // A clone's buffers borrow its source's complex values uncounted: the source alone frees them.
  bool CountsComplexRefs() const noexcept { return source_ == nullptr; }
  virtual void InternalPrepare();
  virtual void InternalUnPrepare();
  virtual void InternalOpen(bool disableInitFields = false);
  virtual void InternalClose();
  virtual void InitData();
  virtual void FreeData();
  virtual void CreateStructures();
  virtual void FreeStructures();
  virtual void InitRecordSize();
  virtual void CreateFieldDescs();
  virtual void InternalInitFieldDescs();
  // Whether the descriptions the last clear set aside describe this open's columns as made anew
  // would. When so they are back in the list, readied for the open (what the last open set on them
  // undone); else they are freed. None are set aside here.
  virtual bool KeepFieldDescs();
  // How many of the first descriptions a clear sets aside for the next open instead of freeing them
  // (see KeepFieldDescs); none here.
  virtual Integer FieldDescsToSetAside();
  Integer AsideFieldDescCount() const noexcept { return aside_descs_.Count(); }
  // The descriptions set aside, back in the empty list in their order.
  void TakeBackFieldDescs();
  void FreeAsideFieldDescs() noexcept { aside_descs_.Clear(); }
  // Forgets what points at the descriptions (caches, buffers laid out by them), as they are freed
  // or readied again in place.
  virtual void ForgetFieldRefs();
  virtual void DoInsertRecord(Byte* recBuf);
  virtual void DoDeleteRecord(Byte* recBuf);
  virtual void DoUpdateRecord(Byte* recBuf);
  virtual void DoAfterRevertRecord();
  virtual void DoAfterApplyUpdates();
  virtual void DoBeforeCancelUpdates();
  void DoFlushBatch();
  void InitCalcDataSize();
  void MakeUniqueFieldNames();
  Byte* NullByte(const TFieldDesc* field, Byte* recBuf) const noexcept {
    return recBuf + NullFlagOffset(field);
  }
  // Whether this object's class keeps every value hook of the store (ReadFieldBuf, WriteFieldBuf,
  // GetFieldValueBuf, GetNull, SetNull, SetChanged, GetConvertEOL, DateTimeToInternal,
  // InternalToDateTime): then PutField and GetField read and write a field of a plain form in place,
  // and a filter compares values where they are, without calling them. A class answers for itself
  // alone, by its exact type (a descendant may override a hook, and one without a class declaration
  // of its own shares the class reference); none here.
  virtual bool KeepsValueHooks() const noexcept { return false; }
  // Whether this object's class keeps the read hooks (GetNull, ReadFieldBuf, GetConvertEOL,
  // DateTimeToInternal) of the store or of a layer that answers ReadsInPlace: then its fields
  // have their plain forms too, and GetField reads one in place while ReadsInPlace says so. By
  // exact type, as KeepsValueHooks.
  virtual bool KeepsReadHooks() const noexcept { return KeepsValueHooks(); }
  // For a class that keeps the read hooks but not every value hook: whether a field of a plain
  // form, read without conversion, reads now as the store's hooks would read it.
  virtual bool ReadsInPlace(const TFieldDesc*) { return false; }
  // Likewise for writes: whether a field of a plain form, written without conversion, writes now
  // as the store's hooks would write it (the record bytes they leave, flags included).
  virtual bool WritesInPlace(const TFieldDesc*) { return false; }
  // Whether records may wait for their values until GetNull reads them (ReadyValues): a flag, so
  // that a store whose records hold them pays no call for asking.
  void SetValuesOnFirstRead(bool value) noexcept { values_on_first_read_ = value; }
  // ReadyValues's read of a record that may wait: GetNull's.
  virtual void ReadValues(const TFieldDesc* field, Byte* recBuf) { GetNull(field, recBuf); }
  // Takes KeepsValueHooks's answer and gives every field its plain form, after the layout.
  void InitPlainForms();
  void SyncClonesNow();
  // GetField and PutField apart from a field of a plain form read or written in place, the plain
  // text read, and the plain write. Apart, so that neither road pays for the other's saved registers.
  [[gnu::noinline]] void GetFieldSlow(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen,
                                      bool needConvert, bool& isBlank);
  [[gnu::noinline]] void PutFieldSlow(const TFieldDesc* field, Byte* recBuf, const void* value, Word len,
                                      bool needConvert, bool raw);
  [[gnu::noinline]] void GetPlainText(const TFieldDesc* field, const Byte* recBuf, char* dest, Word& destLen);
  // The stored text of a field of a plain text form, untrimmed.
  std::string_view PlainText(const TFieldDesc* field, const Byte* recBuf) const;
  [[gnu::noinline]] void PutPlainField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len,
                                       bool raw);
  void CommitBlobsNow(Byte* recBuf);
  bool GetNullSlow(const TFieldDesc* field, Byte* recBuf);
  void SetNullSlow(const TFieldDesc* field, Byte* recBuf, bool value);
  // Text of types 1 to 4 and 39 (len in characters), bytes of 27, 28 and 30; the old heap
  // buffer of a heap type is released. Raises "Invalid data size" where an inline value would
  // not fit its field (limit in characters or bytes).
  void StoreText(Word dataType, void* stored, const void* chars, Integer len, Integer limit);
  void StoreBytes(Word dataType, void* stored, const void* bytes, Integer len, Integer limit);
  void SetChildFieldAsVariant(const TFieldDesc* field, Byte* recBuf, const Variant& value, bool raw);
  // Every blob of a record drops its rollback data, or goes back to it.
  void CommitBlobs(Byte* recBuf) {
    if (has_blob_fields_) CommitBlobsNow(recBuf);
  }
  void CancelBlobs(Byte* recBuf);
  // A blob that a rollback record shares with its record while holding uncommitted changes:
  // the rollback gets a blob of its own over the value before editing, the record's commits.
  void SplitRollbackBlobs(Byte* recBuf, Byte* rollbackBuf);
  // Where the rollback has a blob of its own, the record's blob takes its content back and the
  // rollback shares the record's blob instead.
  void RestoreRollbackBlobs(Byte* recBuf, Byte* rollbackBuf);

  bool active_ = false;
  bool prepared_ = false;
  bool cached_updates_ = false;
  bool local_update_ = false;
  bool in_cache_processing_ = false;
  Byte* new_cache_rec_buf_ = nullptr;
  Byte* old_cache_rec_buf_ = nullptr;
  bool auto_init_fields_ = true;
  Cardinal field_descs_generation_ = 0;
  // What the last clear set aside (FieldDescsToSetAside); the clear after frees them.
  TFieldDescs aside_descs_;
  bool trim_fixed_char_ = false;
  bool trim_var_char_ = false;
  bool filter_case_insensitive_ = false;
  bool filter_no_partial_compare_ = false;
  TItemTypes filter_item_types_ = 0;
  bool filter_use_rollback_ = false;
  bool record_search_ = false;
  bool has_blob_fields_ = false;
  bool has_complex_fields_ = false;
  bool sparse_arrays_ = false;
  Integer data_size_ = 0;
  Integer record_size_ = 0;
  // GetIndicatorItemSize, taken when the layout is made.
  Integer indicator_item_size_ = 1;
  // No field is a child field: InitRecord sets the null bytes in runs between the calculated
  // fields' places (calc_null_slots_, ascending), whose bytes there are not theirs to use.
  bool flat_fields_ = true;
  std::vector<Integer> calc_null_slots_;
  bool plain_values_ = false;
  bool values_on_first_read_ = false;
  Integer calc_data_size_ = 0;
  Integer calc_record_size_ = 0;
  Byte* filter_rec_buf_ = nullptr;
  bool empty_str_to_null_ = false;
  bool require_empty_str_to_null_ = false;
  Integer rec_no_offset_ = 0;
  Integer record_count_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  // The parts this store made; none in a clone.
  std::unique_ptr<TDataParts> own_parts_;
  // The parts in use: its own, or in a clone its source's.
  TDataParts* parts_ = nullptr;
  TData* source_ = nullptr;
  TOwned<TList> clones_;
  TCriticalSection clones_lock_;
};

// Allocates the store's items in blocks and keeps the free ones in a list.
class TBlockManager : public TObject {
  HALVOY_CLASS(TBlockManager, TObject)
 public:
  TBlockManager();
  ~TBlockManager() override;
  TBlockManager(const TBlockManager&) = delete;
  TBlockManager& operator=(const TBlockManager&) = delete;

  TBlockHeader* AllocBlock(Word itemCount, bool standalone = false);
  void ResizeBlock(TBlockHeader*& block, Word itemCount);
  void FreeBlock(TBlockHeader* block, bool standalone = false);
  void FreeAllBlocks();
  // Forgets the free items; their blocks are freed by FreeAllBlocks.
  void ForgetFreeItems() noexcept {
    first_free_ = nullptr;
    fresh_block_ = nullptr;
    fresh_left_ = 0;
  }
  // Hands out the item freed last, else the next of the newest block's items never handed out
  // (from the block's end, as a list of them would). That one is taken inline: an append takes it.
  TItemHeader* AllocItem() {
    if (first_free_ != nullptr || fresh_left_ == 0) return AllocItemSlow();
    TItemHeader* item = BlockItem(fresh_block_, --fresh_left_, record_size_);
    item->Block = fresh_block_;
    item->Flag = kItemUsed;
    item->Serial = NextSerial();
    ++fresh_block_->UsedItems;
    return item;
  }
  void FreeItem(TItemHeader* item);
  // FreeItem on each of the block's items from on, the last first, in one pass: items of a fetched
  // block past its rows, none of them in a list.
  void FreeItemsFrom(TBlockHeader* block, Integer from);
  void PutRecord(TItemHeader* item, const Byte* recBuf) const noexcept {
    std::memcpy(ItemRecord(item), recBuf, static_cast<std::size_t>(record_size_));
  }
  void GetRecord(TItemHeader* item, Byte* recBuf) const noexcept {
    std::memcpy(recBuf, ItemRecord(item), static_cast<std::size_t>(record_size_));
  }
  void CopyRecord(TItemHeader* from, TItemHeader* to) const noexcept {
    std::memcpy(ItemRecord(to), ItemRecord(from), static_cast<std::size_t>(record_size_));
  }
  static Byte* GetRecordPtr(TItemHeader* item) noexcept { return ItemRecord(item); }

  Integer RecordSize() const noexcept { return record_size_; }
  void SetRecordSize(Integer value) noexcept { record_size_ = value; }
  Word DefaultItemCount() const noexcept { return default_item_count_; }
  void SetDefaultItemCount(Word value) noexcept {
    default_item_count_ = value;
    item_capacity_ = 0;
  }
  TBlockHeader* FirstBlock() const noexcept { return first_block_; }
  TItemHeader* FirstFree() const noexcept { return first_free_; }
  Integer BlockCount() const noexcept;
  // Gives an item its serial; items that a record set fills itself take one here too.
  Cardinal NextSerial() noexcept { return ++serial_; }
  // Whether item is an item in use of a live block of this manager (with that serial, when one
  // is given); answers without reading memory that may have been freed.
  bool IsItemInUse(const TItemHeader* item) const noexcept;
  bool IsItemInUse(const TItemHeader* item, Cardinal serial) const noexcept;

 private:
  TBlockHeader* NewBlock(Word itemCount);
  // AllocItem without an unused item of the newest block at hand: the free list, or a new block.
  TItemHeader* AllocItemSlow();
  // The items of the next block AllocItem takes: the default count at first, then half of what its
  // blocks hold so far, up to about 64 KB a block (a large store spends less on block headers and
  // their lookup entries); once they hold two large pages, a large page's worth a block.
  Word NextItemCount() const noexcept;
  // Takes block out of the live blocks: what they held of it (no bytes for a block not there).
  TLiveBlock ForgetBlock(TBlockHeader* block) noexcept;
  void DisposeBlock(TBlockHeader* block) noexcept;

  std::unique_ptr<TLiveBlocks> live_blocks_;
  Integer record_size_ = 0;
  // Items freed after use; they go out before the newest block's unused ones.
  TItemHeader* first_free_ = nullptr;
  // The block AllocItem took last, whose items 0 to fresh_left_ - 1 were never handed out (nor
  // linked anywhere: only their flags are set).
  TBlockHeader* fresh_block_ = nullptr;
  Integer fresh_left_ = 0;
  TBlockHeader* first_block_ = nullptr;
  // A block FreeAllBlocks kept, out of the live blocks: a store closed and opened again takes a
  // block of the same size, so it need not go back to the allocator in between.
  TKeptBlock spare_;
  Word default_item_count_ = 25;
  // Items of the blocks AllocItem took since the manager was emptied.
  Integer item_capacity_ = 0;
  Cardinal serial_ = 0;
};

class TMemData : public TData {
  HALVOY_CLASS(TMemData, TData)
 public:
  TMemData();
  ~TMemData() override;

  void InitFields() override;
  void Reopen() override;

  void SetToBegin() override;
  void SetToEnd() override;
  bool GetEOF() override;
  bool GetBOF() override;
  Integer GetRecordNo() override;
  void SetRecordNo(Integer value) override;
  void GetRecord(Byte* recBuf) override;
  void GetNextRecord(Byte* recBuf) override;
  void GetPriorRecord(Byte* recBuf) override;
  void PutRecord(Byte* recBuf) override;
  void AppendRecord(Byte* recBuf) override;
  void InsertRecord(Byte* recBuf) override;
  void UpdateRecord(Byte* recBuf) override;
  void DeleteRecord() override;
  void PostRecord(Byte* recBuf) override;
  void GetBookmark(TRecBookmark& bookmark) override;
  void SetToBookmark(const TRecBookmark& bookmark) override;
  bool BookmarkValid(const TRecBookmark* bookmark) override;
  Integer CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) override;
  void RemoveRecord();
  void ReplaceRecord(Byte* recBuf);
  // Makes a live item current; an item that is gone is refused without being read.
  bool SetToItem(TItemHeader* item);
  // Fills the cache with the items found visible so far, when it is empty; its length.
  Integer BuildRecordNoCache();
  Integer GetRefreshIteration() const noexcept { return refresh_iteration_; }
  virtual bool Fetch(bool fetchBack = false);
  void CalcRecords(TItemHeader* firstItem, TItemHeader* lastItem);
  virtual bool GetMappedFieldType(Word serverType, Word& dataType, String& typeName, Integer& length,
                                  Integer& scale);
  virtual bool HandlesDataType(Word dataType);

  // Sorting.
  void SetIndexFieldNames(const String& value);
  const String& IndexFieldNames() const noexcept { return index_field_names_; }
  // The sort columns (TSortColumn).
  const TDalObjectList& IndexFields() const noexcept { return *parts_->IndexFields; }
  // Sorts the list by the sort columns (back to the fetch order without them) and renumbers it.
  virtual void SortItems();
  // Gives a new sort column for the field its defaults; the index text's modifiers come after.
  virtual void InitSortColumn(TSortColumn* column);
  // Negative, zero or positive as the record sorts before, with or after the item's (by the
  // sort columns from firstColumn on).
  Integer CompareRecords(Byte* recBuf, TItemHeader* item, Integer firstColumn = 0);
  // Moves the current item toward the front (direction < 0) or the end to its sorted place.
  void MoveToSortedPosition(Integer direction);

  // Filtering.
  // The verdict kept in the item inline: every walk over the list asks it of each item.
  bool OmitRecord(TItemHeader* item) {
    if (item != nullptr && item->FilterResult != fsNotChecked && !record_search_)
      return item->FilterResult == fsOmitted;
    return OmitRecordSlow(item);
  }
  // The verdict OmitRecord would give at once: navigation skips the call for these items.
  bool KnownVisible(const TItemHeader* item) const noexcept {
    return item->FilterResult == fsNotOmitted && !record_search_;
  }
  void FilterUpdated() override;
  void ResetFilterFlags();

  // Cached updates.
  bool GetUpdatesPending() override;
  void SetFilterItemTypes(TItemTypes value) override;
  TUpdateStatus GetUpdateStatus() override;
  TUpdateAction GetUpdateResult() override;
  bool HasPendingChanges() override;
  void SetCacheRecBuf(Byte* newBuf, Byte* oldBuf) override;
  void ApplyUpdates(Byte updateMask) override;
  void CommitUpdates() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  void GetOldRecord(Byte* recBuf) override;
  void AttachToSource(TData* source) override;
  void DetachFromSource() override;
  void SyncWithSource() override;

  TBlockManager& BlockMan() noexcept { return *parts_->BlockMan; }
  TItemHeader* FirstItem() const noexcept { return first_item_; }
  TItemHeader* LastItem() const noexcept { return last_item_; }
  TItemHeader* CurrentItem() const noexcept { return current_item_; }
  Integer RowsFetched() const noexcept { return rows_fetched_; }
  void SetRowsFetched(Integer value) noexcept { rows_fetched_ = value; }

 protected:
  bool KeepsValueHooks() const noexcept override;
  void ForgetFieldRefs() override;
  // OmitRecord for an item without a kept verdict (or while searching): judges it by the filters.
  bool OmitRecordSlow(TItemHeader* item);
  // Whether the item's record passes the cached-update kinds shown and every filter.
  [[gnu::noinline]] bool PassesFilters(TItemHeader* item);
  TConditionPlan& FilterPlan();
  // Whether a refiltering walk may give items their verdicts itself, as OmitRecord would: when
  // nothing but the filter expression judges them, by plan (prepared; nullptr: no expression, all
  // visible).
  bool JudgesInWalk(TConditionPlan*& plan);
  void InitData() override;
  void FreeData() override;
  void CreateStructures() override;
  virtual void InitItem(TItemHeader* item);
  TItemHeader* AddItem();
  TItemHeader* InsertItem();
  // Unlinks and frees an item; the cursor moves to its neighbour.
  virtual void DeleteItem(TItemHeader* item);
  // Clones (and theirs) standing on an item about to be freed lose their current record.
  void ForgetItemInClones(const TItemHeader* item);
  void ReorderItems(TItemHeader* item, Integer mode);
  // Numbers an item at the end of the list after the last visible one before it: appending costs
  // the same however long the list (renumbering from the end walked all of it when the item
  // before was hidden).
  void NumberLastItem(TItemHeader* item);
  void RenumberItems(TItemHeader* item, bool countRecords, bool backward);
  // Counts and renumbers after the item's record changed, when it is now seen where it was
  // not, or the other way round.
  void VisibilityChanged(TItemHeader* item, bool wasVisible);
  void ClearRecordNoCache();
  // The bookmark's item, of this generation, is still the item it named.
  bool BookmarkItemAlive(const TRecBookmark& bookmark) const noexcept;
  // Refuses index field names where the store cannot sort; empty here.
  virtual void CheckIndexFields();
  void ParseIndexFieldNames();
  void SwapItems(TItemHeader* a, TItemHeader* b);
  // Orders the items by the sort columns.
  void SortByColumns(std::vector<TItemHeader*>& items);
  // Where the item must move after its record changed: -1, 0 or 1.
  Integer SortedDirection(TItemHeader* item);
  // The record with its calculated fields, by the calculate-record handler or as a copy.
  void FillCalcBuffer(Byte* recBuf, Byte* calcBuf);
  // Cached updates.
  void InsertCacheItem(TCacheItem* entry);
  // Unlinks and frees the item's entry (nothing when it has none).
  void RemoveCacheItem(TItemHeader* item);
  // Unlinks the item's entry and hands it back (nullptr when it has none).
  TCacheItem* UnlinkCacheItem(TItemHeader* item);
  void FreeCacheItem(TCacheItem* entry);
  void FreeCache();
  void AddCacheEntry(TItemHeader* item);
  void RevertItem(TItemHeader* item);
  void RestoreRollback(TItemHeader* item);
  void DeleteCachedRecord();
  // A new item holding the record with added references.
  TItemHeader* CopyOfRecord(TItemHeader* item);
  void FreeRollback(TItemHeader* item);
  // The item when it is still in the list, else nullptr (checked without reading it).
  TItemHeader* ItemInList(TItemHeader* item) const;
  // A clone takes its source's list and cache ends and saved-order flag.
  void TakeSourceItems();

  TCacheItem* first_cache_item_ = nullptr;
  TCacheItem* last_cache_item_ = nullptr;
  // The apply walk's entry and deferred group; freeing an entry moves them on.
  TCacheItem* apply_entry_ = nullptr;
  TCacheItem* apply_group_ = nullptr;
  bool apply_entry_removed_ = false;
  Integer refresh_iteration_ = 0;
  Byte* calc_rec_buf_ = nullptr;
  Byte* calc_rec_buf2_ = nullptr;
  String index_field_names_;
  Integer rows_fetched_ = 0;
  bool order_saved_ = false;
  TItemHeader* first_item_ = nullptr;
  TItemHeader* last_item_ = nullptr;
  TItemHeader* current_item_ = nullptr;
  // The filter expression made ready for this store's passes; made on first use.
  std::unique_ptr<TConditionPlan> filter_plan_;
  // The filter text the rows were last judged by, put back when a new one raises part way.
  String judged_filter_;

  void EndRefilter();
};

// Record-number modes of TMemData::ReorderItems; roRefilter is roFull judging every item afresh.
inline constexpr Integer roInsert = 0;
inline constexpr Integer roDelete = 1;
inline constexpr Integer roFull = 2;
inline constexpr Integer roRefilter = 3;

// Copies 8-bit text, turning a lone LF into CR LF; stops at a NUL or when limit bytes are
// written; dest holds limit + 1 bytes. Returns the length written.
Integer ExpandLineBreaksA(const char* source, Integer sourceLen, char* dest, Integer limit);
// Turns every CR LF into LF; writes a NUL after the result.
Integer CollapseLineBreaksA(const char* source, Integer sourceLen, char* dest, Integer limit);
Integer ExpandLineBreaksW(const WideChar* source, Integer sourceLen, WideChar* dest, Integer limit);
Integer CollapseLineBreaksW(const WideChar* source, Integer sourceLen, WideChar* dest, Integer limit);

// Hooks that connections and datasets call around long operations; nil by default.
using TWaitHook = void (*)();
using THostAppNameHook = String (*)();
void SetWaitHooks(TWaitHook beginWait, TWaitHook endWait) noexcept;
void CallBeginWaitHook();
void CallEndWaitHook();
void SetHostAppNameHook(THostAppNameHook hook) noexcept;
String GetHostAppName();

void InitializeMemData();
void FinalizeMemData();

}  // namespace halvoy
