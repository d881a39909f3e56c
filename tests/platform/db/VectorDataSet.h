// Test dataset: rows kept in a vector of native record images, to drive the framework
// without the record store.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/db/DataSet.h"

namespace halvoy::test {

// Implements TDataSet's hooks for records, bookmarks, blobs and moves over an in-memory vector, so
// the base class does the driving and this class supplies the data. A Row in rows_ holds an id,
// the record's bytes and its blob texts, while a record buffer carries a RecInfo that ties it to a
// row by position and id. Edited blob texts have a map of their own, edit_blobs_, apart from the
// rows. Counters and RowOfBuffer show a test what the base class asked for and which row a buffer
// displays.
class TVectorDataSet : public TDataSet {
  HALVOY_CLASS(TVectorDataSet, TDataSet)
 public:
  explicit TVectorDataSet(TComponent* owner);
  ~TVectorDataSet() override;
  // Once ~TVectorDataSet has ended, virtual calls made by the base destructor no longer reach the
  // overrides here, so work that needs them, such as InternalClose, has to be done before that.
  void BeforeDestruction() override;

  // Definitions used at open when FieldDefs holds none.
  void AddColumn(const String& name, TFieldType type, Integer size = 0, bool required = false);
  // Counts the stored rows straight from the vector, with no filter applied and without asking
  // GetRecordCount.
  Integer RowCount() const { return static_cast<Integer>(rows_.size()); }
  // Row position (0-based) shown by the ring's buffer at index; -1 for a buffer without one.
  Integer RowOfBuffer(Integer index) const;
  // Only stores the flag; GetCanModify returns its opposite at each call, so true here makes it
  // answer false.
  void SetReadOnlyDataSet(bool value) { read_only_ = value; }
  Integer GetRecordCalls() const noexcept { return get_record_calls_; }
  Integer CloseBlobCalls() const noexcept { return close_blob_calls_; }
  TRecordBuffer CurrentStateBuffer() const { return GetActiveRecBuf(); }

  bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) override;
  bool BookmarkValid(const TBookmark& bookmark) const override;
  Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // Counts the call and does nothing else; the field is ignored.
  void CloseBlob(TField*) override { ++close_blob_calls_; }
  // An override hides the base's other overloads of the same name, so the using line after it
  // makes them callable through this type again. SetFieldData needs the same.
  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::SetFieldData;
  TUpdateStatus UpdateStatus() const override;
  void SetRecNo(Integer value) override;

  // Used by the blob stream when it is freed.
  void StoreBlob(TField* field, const String& value);

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  Integer GetRecordSize() const override { return record_size_; }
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
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(const void* buffer, bool append) override;
  Integer GetRecordCount() const override;
  Integer GetRecNo() const override;
  bool GetCanModify() const override { return !read_only_; }

 private:
  // A position in rows_ shifts when an earlier row is erased, while the id moves with its row.
  struct Row {
    Integer id;
    std::vector<Byte> data;
    std::map<Integer, String> blobs;
  };
  struct RecInfo {
    Integer row;
    Integer id;
    Byte flag;
  };
  struct Column {
    String name;
    TFieldType type;
    Integer size;
    bool required;
  };

  TRecordBuffer GetActiveRecBuf() const;
  // Returns a copy: a change to one member reaches the buffer only when the whole RecInfo is
  // handed to SetInfo.
  RecInfo Info(TRecordBuffer buffer) const;
  void SetInfo(TRecordBuffer buffer, const RecInfo& info);
  Integer IndexOfId(Integer id) const;
  void FillBuffer(TRecordBuffer buffer, Integer row);
  bool Accepted(Integer row);
  // Runs body with the row under test shown in the filter state.
  template <class F>
  auto WithRow(Integer row, F&& body);
  bool Matches(const Variant& fieldValue, const Variant& key, TLocateOptions options) const;
  Integer FindRow(const String& keyFields, const Variant& keyValues, TLocateOptions options);

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::vector<Integer> offsets_;  // per field number: null flag, then the value
  std::vector<Integer> sizes_;
  // Owns its byte arrays, so removing an entry frees the memory and leaves raw pointers to it
  // dangling.
  std::vector<std::unique_ptr<Byte[]>> pool_;
  std::map<Integer, String> edit_blobs_;
  TRecordBuffer filter_buffer_ = nullptr;
  TRecordBuffer old_buffer_ = nullptr;
  Integer record_size_ = 0;
  Integer info_offset_ = 0;
  Integer buffer_size_ = 0;
  // Row positions start at 0, so -1 stands for no row.
  Integer current_ = -1;
  Integer next_id_ = 1;
  Integer get_record_calls_ = 0;
  Integer close_blob_calls_ = 0;
  bool open_ = false;
  bool read_only_ = false;
};

// The native size of a value of the type in a record.
Integer NativeSize(TFieldType type, Integer size);

}  // namespace halvoy::test
