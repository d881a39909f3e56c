// The dataset: states, the record buffer ring, navigation, editing, fields and data events.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"

namespace halvoy {

class TDataLink;
class TDataSource;
class TDataSet;
class TFieldDef;
class TFieldDefs;
class TParams;
class TStream;
class TStrings;

using TBookmark = std::vector<Byte>;

using TDataSetNotifyEvent = TMethod<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = TMethod<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = TMethod<void(TDataSet* DataSet, bool& Accept)>;
using TUpdateRecordEvent =
    TMethod<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;
using TUpdateErrorEvent =
    TMethod<void(TDataSet* DataSet, EDatabaseError& E, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// One check constraint of a dataset.
class TCheckConstraint : public TCollectionItem {
  HALVOY_CLASS(TCheckConstraint, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  void Assign(const TPersistent* source) override;
  const String& CustomConstraint() const noexcept { return custom_constraint_; }
  void SetCustomConstraint(const String& value);
  const String& ErrorMessage() const noexcept { return error_message_; }
  void SetErrorMessage(const String& value);
  const String& ImportedConstraint() const noexcept { return imported_constraint_; }
  void SetImportedConstraint(const String& value) { imported_constraint_ = value; }

 protected:
  String GetDisplayName() const override;

 private:
  String custom_constraint_;
  String error_message_;
  String imported_constraint_;
};

class TCheckConstraints : public TCollection {
  HALVOY_CLASS(TCheckConstraints, TCollection)
 public:
  explicit TCheckConstraints(TPersistent* owner);
  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(TCollection::Add()); }
  TCheckConstraint* Items(Integer index) const {
    return static_cast<TCheckConstraint*>(TCollection::Items(index));
  }
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

// The display texts of a planned list of fields, read from the current record (TDataSet::
// PlanDisplayText).
class TDisplayTextReader {
 public:
  virtual ~TDisplayTextReader() = default;
  // text := ReadDisplayText of the list's field at index; false, text untouched, when that field
  // or the dataset's state now takes the usual road.
  virtual bool Read(std::size_t index, String& text) = 0;
};

class TDataSet : public TComponent {
  HALVOY_CLASS(TDataSet, TComponent)
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;
  void BeforeDestruction() override;

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const noexcept { return state_ != dsInactive && state_ != dsOpening; }
  virtual void SetActive(bool value);
  TDataSetState State() const noexcept { return state_; }
  bool Modified() const noexcept { return modified_; }
  void SetModified(bool value) noexcept { modified_ = value; }
  virtual void CheckActive() const;
  virtual void CheckInactive() const;
  void CheckBrowseMode();
  void Refresh();
  // Refills the ring around the cursor's record (rmExact: it must still exist).
  virtual void Resync(TResyncMode mode);

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  Integer MoveBy(Integer distance);
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }
  bool IsEmpty() const;
  Integer RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(Integer) {}
  Integer RecordCount() const { return GetRecordCount(); }
  Integer RecordSize() const { return GetRecordSize(); }
  bool CanModify() const { return GetCanModify(); }
  bool IsUniDirectional() const noexcept { return uni_directional_; }
  virtual bool IsSequenced() const { return true; }
  void UpdateCursorPos();
  void CursorPosChanged() noexcept { current_record_ = -1; }

  // Bookmarks.
  TBookmark GetBookmark() const;
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& value) { GotoBookmark(value); }
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  bool BookmarkAvailable() const;
  virtual bool BookmarkValid(const TBookmark& bookmark) const;
  virtual Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const;

  // Editing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void UpdateRecord();
  void InsertRecord(std::initializer_list<Variant> values);
  void AppendRecord(std::initializer_list<Variant> values);
  void SetFields(std::initializer_list<Variant> values);
  void ClearFields();
  virtual TUpdateStatus UpdateStatus() const { return usUnmodified; }

  // Fields.
  TFields* Fields() const noexcept { return fields_.get(); }
  Integer FieldCount() const { return fields_->Count(); }
  TFieldDefs* FieldDefs() const noexcept { return field_defs_.get(); }
  // Every field definition with its full name (children as "Parent.Child").
  const std::vector<TFieldDef*>& FieldDefList();
  std::vector<String> FieldDefNames();
  // Every field, children of object fields included.
  std::vector<TField*> FieldList() const;
  // f(field) for each field of FieldList in its order, with no list made: f adds and removes none.
  template <class F>
  void ForEachField(F&& f) const {
    ForEachFieldOf(*fields_, f);
  }
  TField* FindField(const String& fieldName) const;
  TField* FieldByName(const String& fieldName) const;
  TField* FieldByNumber(Integer fieldNo) const { return fields_->FieldByNumber(fieldNo); }
  // Fields of a ";"-separated list; raises for an unknown name.
  void GetFieldList(std::vector<TField*>& list, const String& fieldNames) const;
  void GetFieldNames(std::vector<String>& list) const;
  Variant FieldValues(const String& fieldNames) const;
  void SetFieldValues(const String& fieldNames, const Variant& value);
  bool DefaultFields() const noexcept { return default_fields_; }
  void SetDefaultFields(bool value) noexcept { default_fields_ = value; }
  bool ObjectView() const noexcept { return object_view_; }
  void SetObjectView(bool value);
  bool SparseArrays() const noexcept { return sparse_arrays_; }
  void SetSparseArrays(bool value);
  TDataSetField* DataSetField() const noexcept { return data_set_field_; }
  // Makes this dataset the nested dataset of a dataset field of another dataset.
  void SetDataSetField(TDataSetField* value);
  const std::vector<TDataSet*>& NestedDataSets() const noexcept { return nested_data_sets_; }
  TCheckConstraints* Constraints() const noexcept { return constraints_.get(); }
  void InitFieldDefs();
  virtual void CreateFields();
  virtual void DestroyFields();
  // A dataset that put off asking its server what marks its fields (auto-increment, base column)
  // asks now; nothing here.
  virtual void CompleteFieldsInfo() {}
  // Binding finds each field's definition by name; fieldDefs, when given, holds them by the
  // top-level fields' places where no field nests (TFieldNameIndex::FirstDefinitions).
  void BindFields(bool binding, const std::vector<TFieldDef*>* fieldDefs = nullptr);
  // Where the fields are one top-level field for each top-level definition, in their order and of
  // its name to the byte (as CreateFields makes them from definitions that do not nest), each
  // field's definition by its place, as BindFields takes them; false otherwise.
  bool FieldsMadeOfDefinitions(std::vector<TFieldDef*>& defs) const;
  virtual TFieldClass GetFieldClass(TFieldType fieldType) const;

  // Field data transfer. Buffers hold the native (record) form unless nativeFormat is false.
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(Integer fieldNo, void* buffer);
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  // The value of a text field (native form) where the dataset keeps it, as GetFieldData would
  // copy it: true with isNull or text (valid until the record or its state changes), false when
  // the dataset has no such road for the field now and GetFieldData reads it.
  virtual bool ViewFieldText(TField* field, std::string_view& text, bool& isNull);
  // The value of a date field as a time stamp's day number, the form DataConvert turns into a
  // date-time: true with isNull or day, false when the dataset has no such road for the field now
  // and GetFieldData reads it.
  virtual bool ReadDayNumber(TField* field, Integer& day, bool& isNull);
  // A reader of the display texts of fields for a walk over the browse state (a grid's block of
  // rows), planned once for the record layout and format settings of now; nullptr when the dataset
  // has no such road. It must not outlive the walk: a field, the layout or the settings may
  // change after it.
  virtual std::unique_ptr<TDisplayTextReader> PlanDisplayText(const std::vector<TField*>& fields);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  // Between the native and the framework form of a value.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  virtual TStream* CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The whole value of a blob field as a read stream over it gives it; false when the dataset
  // gives no stream. A dataset that can answer without a stream does (a walk reads one per row).
  virtual bool ReadBlobValue(TField* field, String& value);
  // Told when a modified blob field's record buffers are freed.
  virtual void CloseBlob(TField*) {}

  // Calculated fields.
  bool AutoCalcFields() const noexcept { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) noexcept { auto_calc_fields_ = value; }
  Integer CalcFieldsSize() const noexcept { return calc_fields_size_; }
  TRecordBuffer CalcBuffer() const noexcept { return calc_buffer_; }

  // Filters and search.
  bool Filtered() const noexcept { return filtered_; }
  virtual void SetFiltered(bool value);
  const String& Filter() const noexcept { return filter_text_; }
  void SetFilter(const String& value) { SetFilterText(value); }
  virtual void SetFilterText(const String& value);
  TFilterOptions FilterOptions() const noexcept { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions value);
  TFilterRecordEvent OnFilterRecord() const noexcept { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value);
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const noexcept { return found_; }
  virtual bool FindRecord(bool restart, bool goForward);
  virtual bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields);

  // Links.
  TDataSource* DataSource() const { return GetDataSource(); }
  bool IsLinkedTo(const TDataSource* dataSource) const;
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disable_count_ != 0; }
  virtual void DataEvent(TDataEvent event, NativeInt info);

  // Buffer ring.
  Integer BufferCount() const noexcept { return buffer_count_; }
  Integer ActiveRecord() const noexcept { return active_record_; }
  // Moves the active record inside the ring (grids draw through this).
  void SetActiveRecordIndex(Integer value);
  // The record the dataset's own moves made active, also while a link has made another one of
  // its window active to read it.
  Integer CursorRecordIndex() const noexcept;
  Integer BufferedRecordCount() const noexcept { return record_count_; }
  TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(active_record_)];
  }
  TRecordBuffer Buffers(Integer index) const;
  // The spare buffer after the filled ones (nullptr while closed).
  TRecordBuffer TempBuffer() const;
  Integer BookmarkSize() const noexcept { return bookmark_size_; }
  void SetBookmarkSize(Integer value) noexcept { bookmark_size_ = value; }

  // Block read.
  Integer BlockReadSize() const noexcept { return block_read_size_; }
  // A positive size enters the block-read state, in which links hear no data events.
  virtual void SetBlockReadSize(Integer value);

  // Temporary states, for companions of the dataset.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // Provider support; the base answers as a dataset without a provider interface.
  // Runs sql with params; with resultSet, the rows come back in a dataset the caller owns. The
  // rows affected.
  virtual Integer PSExecuteStatement(const String& sql, TParams* params,
                                     TOwned<TDataSet>* resultSet = nullptr) {
    (void)sql;
    (void)params;
    (void)resultSet;
    return 0;
  }
  virtual void PSEndTransaction(bool) {}
  virtual void PSExecute() {}
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(TParams*) {}
  virtual String PSGetKeyFields() const { return {}; }
  virtual String PSGetQuoteChar() const { return "\""; }
  virtual String PSGetTableName() const { return {}; }
  virtual bool PSInTransaction() const { return false; }
  virtual bool PSIsSQLBased() const { return false; }
  virtual bool PSIsSQLSupported() const { return false; }
  virtual void PSReset() {}
  virtual void PSSetCommandText(const String&) {}
  virtual void PSStartTransaction() {}
  virtual bool PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

  void Loaded() override;

 protected:
  // Buffer management, implemented by descendants.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
  virtual Integer GetRecordSize() const { return 0; }
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) const = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();
  virtual void InternalRefresh() {}
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(const void* buffer, bool append) = 0;
  virtual Integer GetRecordCount() const { return -1; }
  virtual Integer GetRecNo() const { return -1; }
  virtual bool GetCanModify() const { return true; }
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // The open sequence.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  void OpenCursorComplete();
  virtual void DoInternalOpen();
  virtual void CheckFieldCompatibility(TField* field, TFieldDef* fieldDef);

  // Buffer ring steps (virtual so that descendants can fetch ahead).
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual Integer GetNextRecords();
  virtual Integer GetPriorRecords();
  virtual void SetBufferCount(Integer value);
  virtual void BlockReadNext();
  void UpdateBufferCount();
  void SetCurrentRecord(Integer index);
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(Integer curIndex, Integer newIndex);
  Integer CurrentRecord() const noexcept { return current_record_; }

  // Calculated fields.
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  void UpdateCalcFields();

  // State and events.
  void SetState(TDataSetState value);
  void CheckRequiredFields();
  void CheckCanModify() const;
  void CheckBiDirectional() const;
  void SetUniDirectional(bool value) noexcept { uni_directional_ = value; }
  void SetFound(bool value) noexcept { found_ = value; }
  void FreeFieldBuffers();
  void CheckOperation(void (TDataSet::*operation)(), TDataSetErrorEvent errorEvent);
  void BeginInsertAppend();
  void EndInsertAppend();
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnCalcFields();
  virtual void DoOnNewRecord();
  void Notification(TComponent* component, TOperation operation) override;
  bool InternalOpenComplete() const noexcept { return internal_open_complete_; }

 private:
  template <class F>
  static void ForEachFieldOf(const TFields& fields, F& f) {
    for (Integer i = 0; i < fields.Count(); ++i) {
      TField* field = fields.Fields(i);
      f(field);
      if (field->IsObjectField()) ForEachFieldOf(*static_cast<const TObjectField*>(field)->Fields(), f);
    }
  }

  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TDataSetField;
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  // DataEvent's work when there is some, apart from its every-scroll checks.
  [[gnu::noinline]] void CheckNestedBrowseMode();
  [[gnu::noinline]] void SendToDataSources(TDataEvent event, NativeInt info);
  [[gnu::noinline]] void FieldChangeEvent(TField* field);
  // MoveBuffer past a neighbour.
  [[gnu::noinline]] void RotateBuffers(Integer curIndex, Integer newIndex);
  void InvalidateFieldDefList() noexcept { field_def_list_valid_ = false; }
  void DetachDataSetField() noexcept;
  friend class TFieldDefs;

  TDataSetState state_ = dsInactive;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  Integer disable_count_ = 0;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool filtered_ = false;
  bool auto_calc_fields_ = true;
  bool default_fields_ = false;
  bool object_view_ = false;
  bool sparse_arrays_ = false;
  bool uni_directional_ = false;
  bool internal_open_complete_ = false;
  bool streamed_active_ = false;
  bool internal_calc_fields_ = false;
  // Some bound field is a lookup field.
  bool lookup_fields_ = false;
  bool field_def_list_valid_ = false;
  String filter_text_;
  TFilterOptions filter_options_;
  TFilterRecordEvent on_filter_record_;
  TOwned<TFields> fields_;
  TOwned<TFieldDefs> field_defs_;
  std::vector<TFieldDef*> field_def_list_;
  std::vector<String> field_def_names_;
  TOwned<TCheckConstraints> constraints_;
  std::vector<TDataSource*> data_sources_;
  std::vector<TDataSet*> nested_data_sets_;
  TDataSetField* data_set_field_ = nullptr;
  std::vector<TRecordBuffer> buffers_;
  Integer buffer_count_ = 0;
  Integer record_count_ = 0;
  Integer active_record_ = 0;
  // The record a link made active (-1: none) and the one active before it.
  Integer link_active_record_ = -1;
  Integer own_active_record_ = 0;
  Integer current_record_ = -1;
  Integer bookmark_size_ = 0;
  Integer calc_fields_size_ = 0;
  Integer blob_field_count_ = 0;
  Integer block_read_size_ = 0;
  TRecordBuffer calc_buffer_ = nullptr;
};

}  // namespace halvoy
