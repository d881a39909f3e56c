/*
 * Carries a dataset's state and events through a data source to the links attached to it, so that
 * controls and detail datasets follow along. Events go to the links before the source's own
 * handlers, and each link turns them into virtual hooks while it keeps its window on the dataset's
 * ring. State is pulled: on deUpdateState the source rereads its dataset, and the links derive
 * their active and editing flags from the source. Connections are plain pointers on both sides,
 * checked for cycles before they change and undone in BeforeDestruction.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

#include "platform/db/DataSet.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDataLink, TPersistent)
HALVOY_CLASS_IMPL(TDetailDataLink, TDataLink)
HALVOY_CLASS_IMPL(TMasterDataLink, TDetailDataLink)
HALVOY_CLASS_IMPL(TDataSource, TComponent)

namespace {

// Key entry counts as editing too, even though the record window is left alone in dsSetKey.
bool IsEditState(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

}  // namespace

// --- TDataLink ---

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() = default;

// Clearing the flags first keeps the detachment silent: SetActive and SetEditing find nothing to
// change, so no hook runs, and a fixed source no longer makes SetDataSource throw.
void TDataLink::BeforeDestruction() {
  active_ = false;
  editing_ = false;
  data_source_fixed_ = false;
  SetDataSource(nullptr);
  TPersistent::BeforeDestruction();
}

// Both checks throw before anything changes, so a refused source leaves the link where it was.
void TDataLink::SetDataSource(TDataSource* value) {
  if (value == data_source_) return;
  if (data_source_fixed_) DatabaseError(SDataSourceChange, value);
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(SCircularDataLink, value);
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  if (value != nullptr) value->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }

bool TDataLink::IsLinkedTo(const TDataSource*) const { return false; }

void TDataLink::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  // A link made read-only in the middle of an edit stops editing while the dataset stays in its
  // state.
  UpdateState();
}

void TDataLink::SetBufferCount(Integer value) {
  if (value < 1) value = 1;
  if (buffer_count_ == value) return;
  buffer_count_ = value;
  if (active_ && DataSet() != nullptr) {
    // The ring is resized first because UpdateRange reads its size.
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

Integer TDataLink::ActiveRecord() const {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || data_source_->State() == dsSetKey) return 0;
  return dataSet->ActiveRecord() - first_record_;
}

void TDataLink::SetActiveRecord(Integer value) {
  TDataSet* dataSet = DataSet();
  if (dataSet != nullptr && data_source_->State() != dsSetKey)
    dataSet->SetActiveRecordIndex(value + first_record_);
}

Integer TDataLink::RecordCount() const {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !active_) return 0;
  // With 12 buffered records, first_record_ 5 and buffer_count_ 10, the result is min(7, 10) = 7.
  return std::max(0, std::min(dataSet->BufferedRecordCount() - first_record_, buffer_count_));
}

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // The answer is the flag, not the outcome of the call: it is true only if an editing state has
  // come back through UpdateState.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent holds back RecordChanged, so values written by UpdateData do not
  // refresh the link halfway. It must also fall on an exception, or later field and record changes
  // would be ignored.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

// Moves the window just enough to contain the active record. With active 7, a buffer_count_ of 3
// and a ring of 10, low is 5 and high is 7, so a first_record_ of 0 becomes 5.
void TDataLink::UpdateRange() {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  const Integer active = dataSet->ActiveRecord();
  const Integer low = std::max(0, active - buffer_count_ + 1);
  // The outer max keeps high from falling below low, which std::clamp requires.
  const Integer high = std::max(low, std::min(std::max(0, dataSet->BufferCount() - buffer_count_), active));
  first_record_ = std::clamp(first_record_, low, high);
}

void TDataLink::UpdateState() {
  const bool active = data_source_ != nullptr && data_source_->State() != dsInactive;
  SetActive(active);
  SetEditing(active && IsEditState(data_source_->State()) && !read_only_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value)
    UpdateRange();
  else
    first_record_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, NativeInt info) {
  // Handled before the active test, as this is the event that can make an inactive link active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      Integer count = 0;
      if (data_source_->State() != dsSetKey) {
        // info: how far the dataset moved its ring; count: how far this link's window moves.
        const Integer active = DataSet()->ActiveRecord();
        // With first_record_ 5, info -1 and buffer_count_ 3 the window becomes 4 to 6; an active
        // record of 7 then gives count 1 and puts first_record_ back at 5.
        const Integer first = first_record_ + static_cast<Integer>(info);
        const Integer last = first + buffer_count_ - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        first_record_ = std::max(0, first + count);
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField**>(info)); break;
    default: break;
  }
}

bool TDetailDataLink::IsLinkedTo(const TDataSource* dataSource) const {
  TDataSet* detail = GetDetailDataSet();
  return detail != nullptr && detail->IsLinkedTo(dataSource);
}

// --- TMasterDataLink ---

void TMasterDataLink::SetFieldNames(const String& value) {
  if (field_names_ == value) return;
  field_names_ = value;
  ActiveChanged();
}

// Resolves the master fields afresh, then tells an open detail dataset either to follow them or,
// with no active master or no fields, to let go.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (const EDatabaseError&) {
      // Nothing collected before the failure may stay, since a non-empty list counts as a usable
      // master in RecordChanged.
      fields_.clear();
      throw;
    }
  }
  if (data_set_->Active() && !data_set_->ComponentState().Contains(csDestroying)) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (data_set_->Active()) data_set_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

// A null field stands for the whole record and so concerns the master fields too; the inherited
// scroll and dataset hooks arrive here that way.
void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() != dsSetKey && data_set_->Active() && !fields_.empty() &&
      (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) &&
      OnMasterChange)
    OnMasterChange(this);
}

// --- TDataSource ---

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() = default;

// The handlers go first so that disconnecting runs no user code. The links are detached, not
// deleted, and can be given another source later.
void TDataSource::BeforeDestruction() {
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  OnUpdateData = nullptr;
  Destroying();
  SetDataSet(nullptr);
  while (!data_links_.empty()) RemoveDataLink(data_links_.back());
  TComponent::BeforeDestruction();
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == data_set_) return;
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  if (data_set_ != nullptr) {
    TDataSet* old = data_set_;
    // Cleared before the old dataset is told, so that UpdateState below yields dsInactive.
    data_set_ = nullptr;
    old->RemoveFreeNotification(this);
    old->RemoveDataSource(this);
    // The links let go of the old dataset (its fields, their window on its ring) as when it
    // closes, and meet the new one below as one that opens; from one active dataset to another
    // the state alone would not change and they would hear nothing.
    UpdateState();
  }
  data_set_ = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    value->AddDataSource(this);
  }
  UpdateState();
}

// Climbs from the dataset to its master source, that source's dataset and so on, looking for this
// source. The seen list ends the walk if the chain loops without passing through here.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  std::vector<const TDataSet*> seen;
  while (dataSet != nullptr) {
    if (std::find(seen.begin(), seen.end(), dataSet) != seen.end()) return false;
    seen.push_back(dataSet);
    const TDataSource* source = dataSet->DataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == dsBrowse && data_set_ != nullptr) data_set_->Edit();
}

void TDataSource::AddDataLink(TDataLink* dataLink) {
  data_links_.push_back(dataLink);
  dataLink->data_source_ = this;
  // The ring is sized before the link becomes active, because activation places its window by the
  // ring's size.
  if (data_set_ != nullptr) data_set_->UpdateBufferCount();
  dataLink->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* dataLink) {
  // With no source, UpdateState below turns the link inactive, and its hooks already see a null
  // DataSet.
  dataLink->data_source_ = nullptr;
  data_links_.erase(std::remove(data_links_.begin(), data_links_.end(), dataLink), data_links_.end());
  dataLink->UpdateState();
  if (data_set_ != nullptr) data_set_->UpdateBufferCount();
}

void TDataSource::UpdateState() {
  SetState(enabled_ && data_set_ != nullptr ? data_set_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  const TDataSetState prior = state_;
  // Stored before the links are notified, because they read State() to set their own flags.
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (!ComponentState().Contains(csDestroying)) {
    if (OnStateChange) OnStateChange(this);
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
  }
}

// Each link is looked up again before its turn, since an earlier one may have removed it; links
// added meanwhile do not get this event. Pass 0 serves links with a BufferCount above 1, pass 1
// the rest, both from the last added to the first.
void TDataSource::NotifyDataLinks(TDataEvent event, NativeInt info) {
  // Multi-record links (grids) first, as they move the ring that the others read.
  const TEventTargets<TDataLink> links(data_links_);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = links.size(); i-- > 0;) {
      TDataLink* link = links[i];
      if (std::find(data_links_.begin(), data_links_.end(), link) == data_links_.end()) continue;
      if ((pass == 0) == (link->BufferCount() > 1)) link->DataEvent(event, info);
    }
  }
}

void TDataSource::DataEvent(TDataEvent event, NativeInt info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default: break;
  }
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Drops the pointer when the dataset goes away; the FreeNotification call in SetDataSet asks for
  // this notice.
  if (operation == opRemove && component == data_set_) SetDataSet(nullptr);
}

}  // namespace halvoy
