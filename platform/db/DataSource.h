// Data sources and data links: how controls and detail datasets follow a dataset.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/db/DbConsts.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

class TDataSet;
class TDataSource;

// A copy of the sources or links an event goes to, any of which may leave during it: on the stack
// while there are few (every open, close and scroll sends events).
template <class T>
class TEventTargets {
 public:
  // Up to 8 items are copied into the inline array, while 9 or more go to the vector, which then
  // allocates.
  explicit TEventTargets(const std::vector<T*>& items) : size_(items.size()) {
    if (size_ <= kInline)
      std::copy(items.begin(), items.end(), inline_);
    else
      heap_ = items;
  }
  std::size_t size() const noexcept { return size_; }
  // Must choose the storage by the same test as the constructor. The index is not checked.
  T* operator[](std::size_t i) const noexcept { return size_ <= kInline ? inline_[i] : heap_[i]; }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t size_;
  // Left uninitialised; only the first size_ entries hold pointers, and none do when heap_ is in
  // use.
  T* inline_[kInline];
  std::vector<T*> heap_;
};
class TField;

using TDataChangeEvent = TMethod<void(TObject* Sender, TField* Field)>;

// Follows one data source without owning it. Derived classes override the protected hooks, which
// run after the link has updated its own flags and window.
class TDataLink : public TPersistent {
  HALVOY_CLASS(TDataLink, TPersistent)
 public:
  TDataLink();
  ~TDataLink() override;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  void BeforeDestruction() override;

  TDataSource* DataSource() const noexcept { return data_source_; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;
  bool Active() const noexcept { return active_; }
  bool Editing() const noexcept { return editing_; }
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  bool DataSourceFixed() const noexcept { return data_source_fixed_; }
  // Once this is true, SetDataSource throws for any source but the current one, null included.
  void SetDataSourceFixed(bool value) noexcept { data_source_fixed_ = value; }
  // Records this link shows at once; the dataset's ring holds the largest of its links.
  Integer BufferCount() const noexcept { return buffer_count_; }
  void SetBufferCount(Integer value);
  // Index of the dataset's active record among this link's records.
  Integer ActiveRecord() const;
  // Takes an index within this link's window and adds first_record_: with first_record_ 5, value 2
  // selects ring record 7.
  void SetActiveRecord(Integer value);
  Integer RecordCount() const;
  Integer FirstRecord() const noexcept { return first_record_; }
  bool Edit();
  void UpdateRecord();
  // Whether following this link reaches dataSource (a circular chain).
  virtual bool IsLinkedTo(const TDataSource* dataSource) const;
  // Called by the data source.
  void DataEvent(TDataEvent event, NativeInt info);

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  // By default layout changes and scrolls end in DataSetChanged, and that in
  // RecordChanged(nullptr), so a link that overrides only RecordChanged still hears of them all.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(Integer) { DataSetChanged(); }
  virtual void FocusControl(TField**) {}
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}
  void SetVisualControl(bool value) noexcept { visual_control_ = value; }
  bool VisualControl() const noexcept { return visual_control_; }

 private:
  friend class TDataSource;
  friend class TDataSet;
  void UpdateRange();
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);

  // Set by AddDataLink and cleared by RemoveDataLink, so that it agrees with the source's list of
  // links.
  TDataSource* data_source_ = nullptr;
  // Ring index of the first record in this link's window; deactivation through SetActive resets it
  // to 0.
  Integer first_record_ = 0;
  // At least 1, as SetBufferCount raises smaller values; the window arithmetic relies on it.
  Integer buffer_count_ = 1;
  bool active_ = false;
  // True only while the link is active, not read-only and its source is in an editing state.
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
  bool visual_control_ = false;
  bool data_source_fixed_ = false;
};

// A link whose owner is a detail dataset.
class TDetailDataLink : public TDataLink {
  HALVOY_CLASS(TDetailDataLink, TDataLink)
 public:
  // A null result makes IsLinkedTo answer false, so a subclass must override this for its cycles
  // to be found.
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
  TDataSet* DetailDataSet() const { return GetDetailDataSet(); }
  bool IsLinkedTo(const TDataSource* dataSource) const override;
};

// Follows the master fields of a detail dataset.
class TMasterDataLink : public TDetailDataLink {
  HALVOY_CLASS(TMasterDataLink, TDetailDataLink)
 public:
  // The dataset must not be null and must outlive the link's use of it, because the hooks call it
  // without a test.
  explicit TMasterDataLink(TDataSet* dataSet) : data_set_(dataSet) {}
  const String& FieldNames() const noexcept { return field_names_; }
  void SetFieldNames(const String& value);
  const std::vector<TField*>& Fields() const noexcept { return fields_; }
  // Runs only while the detail dataset is open and at least one master field is resolved.
  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;
  TDataSet* GetDetailDataSet() const override { return data_set_; }

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDataSet* data_set_;
  String field_names_;
  // Not owned. Refilled on activation, layout change or new names, and emptied when the master
  // becomes inactive.
  std::vector<TField*> fields_;
};

// Holds its dataset and links by plain pointer and owns neither; each side is told when the other
// leaves.
class TDataSource : public TComponent {
  HALVOY_CLASS(TDataSource, TComponent)
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;
  void BeforeDestruction() override;

  TDataSet* DataSet() const noexcept { return data_set_; }
  void SetDataSet(TDataSet* value);
  bool Enabled() const noexcept { return enabled_; }
  // A disabled source reports dsInactive even over an open dataset, so its links behave as if it
  // were closed.
  void SetEnabled(bool value);
  bool AutoEdit() const noexcept { return auto_edit_; }
  void SetAutoEdit(bool value) noexcept { auto_edit_ = value; }
  TDataSetState State() const noexcept { return state_; }
  bool IsLinkedTo(const TDataSet* dataSet) const;
  void Edit();
  Integer DataLinkCount() const noexcept { return static_cast<Integer>(data_links_.size()); }
  // An index out of range throws std::out_of_range; a negative one becomes a huge unsigned value
  // and throws as well.
  TDataLink* DataLinks(Integer index) const { return data_links_.at(static_cast<std::size_t>(index)); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  // Called by the dataset.
  void DataEvent(TDataEvent event, NativeInt info);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataLink;
  friend class TDataSet;
  void AddDataLink(TDataLink* dataLink);
  void RemoveDataLink(TDataLink* dataLink);
  void SetState(TDataSetState value);
  void UpdateState();
  void NotifyDataLinks(TDataEvent event, NativeInt info);

  TDataSet* data_set_ = nullptr;
  std::vector<TDataLink*> data_links_;
  bool enabled_ = true;
  bool auto_edit_ = true;
  // The state last passed on to the links, compared in SetState so that an unchanged state sends
  // nothing.
  TDataSetState state_ = dsInactive;
};

}  // namespace halvoy
