/*
 * Implements the navigation and editing core of a dataset over a cursor that descendants supply
 * through virtual methods. Records live in a ring of buffer_count_ slots plus one spare:
 * GetNextRecord and GetPriorRecord read into the spare, then shift slots so it joins the window.
 * Opening ends in dsBrowse; Edit, Insert and Append leave that state, and Post or Cancel returns
 * to it and rebuilds the window with Resync. State, scroll and field changes go through DataEvent,
 * which forwards them to the attached data sources unless controls are disabled or a block read is
 * running.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/db/DataSource.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDataSet, TComponent)
HALVOY_COLLECTION_ITEM_IMPL(TCheckConstraint, TCollectionItem)
HALVOY_CLASS_IMPL(TCheckConstraints, TCollection)

namespace {

// The states in which UpdateRecord lets links write their pending values. dsBrowse is not among
// them, so UpdateRecord raises SNotEditing there.
bool IsWriteState(TDataSetState state) {
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: return true;
    default: return false;
  }
}

}  // namespace

// --- Check constraints ---

void TCheckConstraint::Assign(const TPersistent* source) {
  // Copies the members directly instead of through the setters, so Changed is not called here. A
  // source of another type falls through to the base class.
  if (const auto* other = dynamic_cast<const TCheckConstraint*>(source)) {
    custom_constraint_ = other->custom_constraint_;
    error_message_ = other->error_message_;
    imported_constraint_ = other->imported_constraint_;
    return;
  }
  TCollectionItem::Assign(source);
}

void TCheckConstraint::SetCustomConstraint(const String& value) {
  custom_constraint_ = value;
  Changed(false);
}

void TCheckConstraint::SetErrorMessage(const String& value) {
  error_message_ = value;
  Changed(false);
}

String TCheckConstraint::GetDisplayName() const {
  return custom_constraint_.empty() ? TCollectionItem::GetDisplayName() : custom_constraint_;
}

TCheckConstraints::TCheckConstraints(TPersistent* owner)
    : TCollection(CollectionItemClass<TCheckConstraint>()), owner_(owner) {}

// --- TDataSet: life cycle ---

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      fields_(Create<TFields>(this)),
      field_defs_(Create<TFieldDefs>(this)),
      constraints_(Create<TCheckConstraints>(this)) {}

// Defined here because the header only forward-declares TFieldDefs, which field_defs_ owns;
// FieldDefs.h is included above.
TDataSet::~TDataSet() = default;

void TDataSet::BeforeDestruction() {
  // Teardown runs here rather than in the destructor: closing calls pure virtual methods such as
  // InternalClose and FreeRecordBuffer, which reach a descendant only while its part of the object
  // still exists.
  Destroying();
  Close();
  DetachDataSetField();
  while (!data_sources_.empty()) data_sources_.back()->SetDataSet(nullptr);
  DestroyFields();
  TComponent::BeforeDestruction();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  // Acts on the value SetActive put aside while csReading was set, so the cursor opens only after
  // loading has finished.
  if (streamed_active_) SetActive(true);
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
}

// --- Opening and closing ---

void TDataSet::SetActive(bool value) {
  if (ComponentState().Contains(csReading)) {
    streamed_active_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // OpenCursorComplete settles the state after a failure: dsBrowse if internal_open_complete_
      // was already set, otherwise dsInactive with the cursor closed. A second exception raised by
      // it is swallowed so that the caller gets the first one.
      if (state_ != dsOpening) {
        try {
          OpenCursorComplete();
        } catch (...) {
        }
      }
      throw;
    }
    if (state_ != dsOpening) OpenCursorComplete();
  } else {
    // Read once so that the before and after events are either both fired or both left out.
    const bool destroying = ComponentState().Contains(csDestroying);
    if (!destroying) DoBeforeClose();
    // The state changes before the buffers go, so listeners told of deUpdateState already see an
    // inactive dataset while CloseCursor tears the ring down.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else if (state_ != dsOpening)
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Descendants read the flag in InternalOpen to decide whether to make the fields.
  default_fields_ = FieldCount() == 0;
  InternalOpen();
  // Set as soon as the cursor is open and before the first records are fetched; OpenCursorComplete
  // relies on it to choose between dsBrowse and closing again.
  internal_open_complete_ = true;
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  try {
    if (state_ == dsOpening) DoInternalOpen();
  } catch (...) {
    // An open that failed before InternalOpen returned is undone here, since the code below the
    // try block is skipped by the rethrow.
    if (!internal_open_complete_) {
      SetState(dsInactive);
      CloseCursor();
    }
    throw;
  }
  if (internal_open_complete_) {
    SetState(dsBrowse);
    DoAfterOpen();
    // Opening on a record counts as a scroll, so AfterScroll follows AfterOpen; an empty dataset
    // fires AfterOpen alone.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

// Record buffers are released before InternalClose, while the descendant still has its cursor
// open. Dropping default_fields_ makes the next DoInternalOpen decide afresh from the field count.
void TDataSet::CloseCursor() {
  block_read_size_ = 0;
  internal_open_complete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufferCount(0);
  InternalClose();
  internal_open_complete_ = false;
  default_fields_ = false;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  // While the component is being updated or designed, an open dataset is closed quietly; in other
  // cases the caller gets SDataSetOpen. A dataset in dsOpening counts as inactive here, because
  // Active() excludes that state.
  if (!Active()) return;
  if (ComponentState().Contains(csUpdating) || ComponentState().Contains(csDesigning))
    const_cast<TDataSet*>(this)->Close();
  else
    DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckBiDirectional() const {
  if (uni_directional_) DatabaseError(SDataSetUnidirectional, this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

// Each real change of state also clears modified_, so code that must keep the flag cannot pass
// through here. Setting the current state again does nothing and sends no event.
void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches state without an event and without touching modified_, and raises disable_count_ so
// links stay silent meanwhile. Pair each call with RestoreState, handing it the returned state;
// unlike EnableControls, that sends no catch-up event.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disable_count_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disable_count_ > 0) --disable_count_;
}

void TDataSet::InternalHandleException() { HandleException(this); }

void TDataSet::Refresh() {
  DoBeforeRefresh();
  // Pending edits are posted or cancelled first, then the cursor is put on the active record so
  // that Resync rebuilds the window around it.
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

// --- Buffer ring ---

TRecordBuffer TDataSet::TempBuffer() const {
  // The slot at record_count_ is the spare. It exists whenever the ring is allocated, because the
  // ring holds buffer_count_ + 1 slots and record_count_ never passes buffer_count_.
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<std::size_t>(record_count_)];
}

TRecordBuffer TDataSet::Buffers(Integer index) const {
  Assert(index >= 0 && static_cast<std::size_t>(index) < buffers_.size(), "Buffer index out of range");
  return buffers_[static_cast<std::size_t>(index)];
}

// Remembers the dataset's own position across several link moves. With record 2 active, a call
// with 4 stores own 2 and link 4, and CursorRecordIndex still answers 2; a call with 2 then clears
// the link mark. An index outside the filled slots is ignored.
void TDataSet::SetActiveRecordIndex(Integer value) {
  if (value < 0 || value >= record_count_) return;
  const Integer own = CursorRecordIndex();
  active_record_ = value;
  own_active_record_ = own;
  link_active_record_ = value == own ? -1 : value;
}

Integer TDataSet::CursorRecordIndex() const noexcept {
  // Any move of the dataset's own leaves active_record_ elsewhere than where the link put it.
  const bool linkMoved =
      link_active_record_ >= 0 && link_active_record_ == active_record_ && own_active_record_ < record_count_;
  return linkMoved ? own_active_record_ : active_record_;
}

// Resizes the ring to value slots plus the spare, or to none for 0. Shrinking keeps the active
// record in the window.
void TDataSet::SetBufferCount(Integer value) {
  if (value < 0) value = 0;
  if (value == buffer_count_ && buffers_.size() == static_cast<std::size_t>(value == 0 ? 0 : value + 1))
    return;
  if (value < buffer_count_ && record_count_ > 0 && value > 0) {
    // Keep the active record: drop records before it until it fits in the smaller ring.
    const Integer start = std::max(0, active_record_ - value + 1);
    // With 6 records, record 5 active and a new size of 3, start is 5 - 3 + 1 = 3: slots 3 to 5
    // rotate to the front, the active index becomes 2 and 3 records remain.
    if (start > 0) {
      std::rotate(buffers_.begin(), buffers_.begin() + start, buffers_.begin() + record_count_);
      active_record_ -= start;
      record_count_ -= start;
      for (TDataSource* source : data_sources_)
        for (TDataLink* link : source->data_links_) link->first_record_ -= start;
    }
    if (record_count_ > value) {
      // The spare slot must stay a free buffer: the dropped records go after it.
      record_count_ = value;
    }
    // current_record_ is a slot number of the old layout, so it is forgotten and the next
    // SetCurrentRecord positions the cursor again.
    CursorPosChanged();
  }
  const std::size_t wanted = value == 0 ? 0 : static_cast<std::size_t>(value) + 1;
  while (buffers_.size() > wanted) {
    TRecordBuffer buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
  buffer_count_ = value;
  if (record_count_ > buffer_count_) record_count_ = buffer_count_;
  if (value == 0) ClearBuffers();
}

void TDataSet::UpdateBufferCount() {
  // Sizes the ring for the link that asks for the most buffers, with at least one so that a
  // dataset without links can still walk.
  if (!IsCursorOpen()) return;
  Integer count = 1;
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->data_links_) count = std::max(count, link->BufferCount());
  // A ring that held records may have grown near the end of the data, where reading forward cannot
  // fill it; the rest is then filled backward. On a fresh open the forward read alone is enough.
  const bool hadRecords = record_count_ > 0;
  SetBufferCount(count);
  GetNextRecords();
  if (hadRecords) GetPriorRecords();
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->data_links_) link->UpdateRange();
}

// Marks the window as empty without freeing its slots. bof_ and eof_ both being true is how an
// empty dataset shows itself.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  link_active_record_ = -1;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  link_active_record_ = -1;
  bof_ = false;
  eof_ = false;
}

void TDataSet::MoveBuffer(Integer curIndex, Integer newIndex) {
  // Moves one slot and shifts those between, keeping their order. This is pointer work only:
  // record contents are not copied, but a slot index taken earlier may name another buffer
  // afterwards.
  if (curIndex == newIndex) return;
  // A walk with one buffer swaps the spare and the active one on every record.
  if (std::abs(curIndex - newIndex) == 1) {
    std::swap(buffers_[static_cast<std::size_t>(curIndex)], buffers_[static_cast<std::size_t>(newIndex)]);
    return;
  }
  RotateBuffers(curIndex, newIndex);
}

void TDataSet::RotateBuffers(Integer curIndex, Integer newIndex) {
  const auto cur = buffers_.begin() + curIndex;
  const auto dst = buffers_.begin() + newIndex;
  // Moving slot 3 to 0 turns A B C D into D A B C; moving 0 to 3 turns it into B C D A.
  if (curIndex < newIndex)
    std::rotate(cur, cur + 1, dst + 1);
  else
    std::rotate(dst, cur, cur + 1);
}

void TDataSet::SetCurrentRecord(Integer index) {
  if (current_record_ == index) return;
  // Puts the descendant's cursor where the buffer came from. The flags bfBOF and bfEOF mark new
  // records with no real neighbour to return to, so they go to an end of the data instead. A
  // unidirectional cursor cannot be moved back, so only the index is noted.
  if (!uni_directional_) {
    TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
      case bfCurrent:
      case bfInserted: InternalSetToRecord(buffer); break;
      case bfBOF: InternalFirst(); break;
      case bfEOF: InternalLast(); break;
    }
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  // Reads on from the last filled slot, so the cursor must stand there first. With an empty window
  // it reads from wherever the cursor is.
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    if (state_ == dsInsert && current_record_ == active_record_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    // The record just read sits in the spare slot. While there is room, counting it in is enough;
    // in a full ring the oldest slot moves to the end and becomes the new spare, so every other
    // record drops one index.
    if (record_count_ == 0)
      ActivateBuffers();
    else if (record_count_ < buffer_count_)
      ++record_count_;
    else
      MoveBuffer(0, record_count_);
    current_record_ = record_count_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  CheckBiDirectional();
  if (record_count_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      // Here the new record is now in slot 0 and the others moved up one. With room left,
      // active_record_ follows its record; in a full ring the last record has become the spare and
      // the active index stays.
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

Integer TDataSet::GetNextRecords() {
  Integer count = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++count;
  return count;
}

Integer TDataSet::GetPriorRecords() {
  Integer count = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  // The record is read into the spare first, so the filled slots are still intact if an exact
  // resync fails.
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(record_count_)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    // rmExact accepts only the cursor's own record. Without it a vanished record, as after a
    // delete, is replaced by the next one, or by the previous one if there is none after it.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records wanted before the current one. Centering in 5 slots gives (5 - 1) / 2 =
  // 2; otherwise the old active index is used, so the record keeps its row on screen where the
  // data allows.
  Integer count = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    // Forward records fill the rest of the window; near the end of the data the remaining slots
    // are filled backward.
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// --- Navigation ---

void TDataSet::First() {
  // Pending edits are settled before the scroll event and before ClearBuffers discards the window
  // that holds them.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set again after the fetch because ActivateBuffers clears it when the first record arrives.
  // Last does the same with eof_.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBiDirectional();
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Next() {
  if (block_read_size_ > 0)
    BlockReadNext();
  else
    MoveBy(1);
}

void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::BlockReadNext() { MoveBy(1); }

Integer TDataSet::MoveBy(Integer distance) {
  CheckBrowseMode();
  Integer result = 0;
  DoBeforeScroll();
  // At the end already in the asked direction nothing moves: BeforeScroll has fired, but neither
  // the data event nor AfterScroll follows.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    Integer scrollCount = 0;
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          const Integer shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetNextRecord()) {
            scrollCount -= shift;
          } else {
            // The end is known only from a failed fetch, so standing on the last record does not
            // yet make Eof() true; one more step does.
            eof_ = true;
            break;
          }
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const Integer shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetPriorRecord()) {
            scrollCount += shift;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --result;
      }
    } catch (...) {
      // Links still learn how far the window shifted before the exception leaves, as the ring may
      // have moved already.
      DataEvent(deDataSetScroll, scrollCount);
      throw;
    }
    DataEvent(deDataSetScroll, scrollCount);
    DoAfterScroll();
  }
  return result;
}

// Compares indexes only: after ClearBuffers both are 0, which reads as empty.
bool TDataSet::IsEmpty() const { return active_record_ >= record_count_; }

// --- Bookmarks ---

bool TDataSet::BookmarkAvailable() const {
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  // An empty bookmark stands for no position, for example on a newly inserted record; GotoBookmark
  // ignores such a value.
  if (!BookmarkAvailable()) return {};
  TBookmark bookmark(static_cast<std::size_t>(bookmark_size_));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // The size is checked before the raw bytes reach InternalGotoBookmark, which receives no length.
  if (bookmark.size() != static_cast<std::size_t>(bookmark_size_)) DatabaseError(SRecordNotFound, this);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// The base knows nothing of bookmark contents: it reports every one as invalid and, below, any two
// as equal. Descendants that support bookmarks override both.
bool TDataSet::BookmarkValid(const TBookmark&) const { return false; }

Integer TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) const { return 0; }

// --- Editing ---

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Links write their pending values first, since that may set modified_, which decides
      // between posting and cancelling. An untouched edit or insert is therefore dropped silently.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsWriteState(state_)) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), TDataSetErrorEvent errorEvent) {
  for (;;) {
    try {
      // The cursor is positioned again on each attempt, because an error handler may have moved
      // it.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      // The handler may change the action: daFail rethrows the error, daAbort raises EAbort
      // instead, and any other value runs the operation again. Without a handler the error goes
      // out; exceptions other than EDatabaseError are not caught.
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort("Operation aborted");
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // An empty dataset has no record to edit, so editing starts a new one.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  // The steps that may refuse the insert, the handlers included, run before the ring is changed.
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // If a handler rejects the new record, it is dropped and the window is rebuilt in dsBrowse
    // before the exception goes on.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Defaults assigned in OnNewRecord do not count as user changes, so leaving the record untouched
  // cancels it in CheckBrowseMode.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the slots shift, while the active buffer is still the record that the new one
  // goes in front of.
  const TBookmark oldCurrent = GetBookmark();
  // With A B C filled and B active, the spare moves to slot 1 and gives A, new, B, C. In a full
  // ring C lands in the spare slot and leaves the window.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // These calls follow InitRecord, which flags the buffer bfInserted. In an empty dataset bfBOF
  // replaces that flag; otherwise the old record's bookmark gives the new one its place.
  if (record_count_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else if (!oldCurrent.empty())
    SetBookmarkData(buffer, oldCurrent.data());
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // With bfEOF on slot 0, GetPriorRecords makes SetCurrentRecord call InternalLast, so the slots
  // before the new record are filled with the last records of the data.
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (Integer i = 0; i < fields_->Count(); ++i) {
    TField* field = fields_->Fields(i);
    // Looks at top-level data fields only and stops at the first empty required one, moving focus
    // there before raising. Read-only fields are passed over, as the user could not fill them.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {field->DisplayName()});
    }
  }
}

void TDataSet::Post() {
  // Also rejects states in which nothing can be written. Of the remaining states only dsEdit and
  // dsInsert are posted here; a descendant using dsSetKey handles it in its override.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // If this throws, the lines below do not run: the dataset stays in its edit or insert state with
  // the values kept, so the user can correct them or cancel.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Dropping an inserted record moves to another one: a scroll, with both of its events.
  const bool inserting = state_ == dsInsert;
  if (inserting) DoBeforeScroll();
  // The cursor may stand on another slot after earlier reads, so it returns to the active record
  // before InternalCancel and Resync use it.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
  if (inserting) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  // Checked before any event, so handlers are not called when there is no record to delete.
  if (record_count_ == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The deleted record can no longer be read as current, so Resync settles on the next record, or
  // the previous one at the end; an emptied dataset gets a cleared window.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::FreeFieldBuffers() {
  ForEachField([](TField* field) { field->FreeBuffers(); });
}

void TDataSet::SetFields(std::initializer_list<Variant> values) {
  Integer i = 0;
  for (const Variant& value : values) {
    // Values go to the fields by position. Surplus values are ignored, and fields without a value
    // keep what they have.
    if (i >= fields_->Count()) break;
    fields_->Fields(i++)->SetAsVariant(value);
  }
}

void TDataSet::InsertRecord(std::initializer_list<Variant> values) {
  Insert();
  SetFields(values);
  Post();
}

void TDataSet::AppendRecord(std::initializer_list<Variant> values) {
  Append();
  SetFields(values);
  Post();
}

void TDataSet::ClearFields() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  // Calculated values depend on the fields just reset, so they are computed again; a search key
  // has none to refresh.
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

// --- Filters and search ---

void TDataSet::SetFiltered(bool value) { filtered_ = value; }
void TDataSet::SetFilterText(const String& value) { filter_text_ = value; }
void TDataSet::SetFilterOptions(TFilterOptions value) { filter_options_ = value; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) { on_filter_record_ = value; }

// The base finds nothing. FindFirst, FindLast, FindNext and FindPrior pass restart and direction
// here and keep the answer in found_.
bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::FindFirst() {
  found_ = FindRecord(true, true);
  return found_;
}

bool TDataSet::FindLast() {
  found_ = FindRecord(true, false);
  return found_;
}

bool TDataSet::FindNext() {
  found_ = FindRecord(false, true);
  return found_;
}

bool TDataSet::FindPrior() {
  found_ = FindRecord(false, false);
  return found_;
}

bool TDataSet::Locate(const String&, const Variant&, TLocateOptions) {
  CheckBiDirectional();
  return false;
}

Variant TDataSet::Lookup(const String&, const Variant&, const String&) {
  CheckBiDirectional();
  return Null();
}

// --- Links and events ---

bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const {
  // Follows the chain of master sources upward. The list of visited sources ends the walk when the
  // chain loops without passing through this dataset.
  std::vector<const TDataSource*> seen;
  while (dataSource != nullptr) {
    if (std::find(seen.begin(), seen.end(), dataSource) != seen.end()) return false;
    seen.push_back(dataSource);
    const TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    // A dataset nested in one of this dataset's fields also depends on it, even without a source
    // pointing here directly.
    if (dataSet->DataSetField() != nullptr && dataSet->DataSetField()->DataSet() == this) return true;
    dataSource = dataSet->DataSource();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  data_sources_.push_back(dataSource);
  // A new source may bring links that show more rows, so the ring is measured again; while the
  // cursor is closed this does nothing.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), dataSource),
                      data_sources_.end());
  // During destruction the ring must not be refilled just because the sources are leaving one by
  // one.
  if (!ComponentState().Contains(csDestroying)) UpdateBufferCount();
}

void TDataSet::DisableControls() {
  // Calls nest; only the outermost one records the state that EnableControls compares with.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) {
    // Links missed every event meanwhile, so they get one for a changed state and one for the
    // data. The second is left out if the dataset was inactive at either end.
    if (disable_state_ != state_) DataEvent(deUpdateState, 0);
    if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
  }
}

void TDataSet::DataEvent(TDataEvent event, NativeInt info) {
  switch (event) {
    // For this event info carries a TField pointer, not a number.
    case deFieldChange: FieldChangeEvent(reinterpret_cast<TField*>(info)); return;
    case dePropertyChange: field_defs_->SetUpdated(false); break;
    case deCheckBrowseMode:
      if (!nested_data_sets_.empty()) CheckNestedBrowseMode();
      break;
    default: break;
  }
  if (disable_count_ == 0 && state_ != dsBlockRead) {
    // Most events of a walk have no source at all.
    if (!data_sources_.empty()) SendToDataSources(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // Closing or a layout change while links are silent is remembered, so EnableControls sends
    // deLayoutChange instead of a plain data change.
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::FieldChangeEvent(TField* field) {
  // Changes to calculated or lookup fields do not mark the record as modified, so they alone do
  // not cause a post.
  if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
  UpdateCalcFields();
  if (disable_count_ == 0 && state_ != dsBlockRead) {
    if (!data_sources_.empty()) SendToDataSources(deFieldChange, reinterpret_cast<NativeInt>(field));
  }
  field->Change();
}

void TDataSet::CheckNestedBrowseMode() {
  // Nested datasets post or cancel their own edits before the outer record is settled.
  for (TDataSet* nested : nested_data_sets_)
    if (nested->Active()) nested->CheckBrowseMode();
}

void TDataSet::SendToDataSources(TDataEvent event, NativeInt info) {
  // A copy: a source may leave during its event.
  const TEventTargets<TDataSource> sources(data_sources_);
  for (std::size_t i = 0; i < sources.size(); ++i) sources[i]->DataEvent(event, info);
}

// --- Event dispatch ---

void TDataSet::DoBeforeOpen() {
  // In this and the methods below an unassigned handler is skipped. Descendants that override one
  // must call the base for the handler to run, and an exception from a handler ends the operation
  // that fired it.
  if (BeforeOpen) BeforeOpen(this);
}
void TDataSet::DoAfterOpen() {
  if (AfterOpen) AfterOpen(this);
}
void TDataSet::DoBeforeClose() {
  if (BeforeClose) BeforeClose(this);
}
void TDataSet::DoAfterClose() {
  if (AfterClose) AfterClose(this);
}
void TDataSet::DoBeforeInsert() {
  if (BeforeInsert) BeforeInsert(this);
}
void TDataSet::DoAfterInsert() {
  if (AfterInsert) AfterInsert(this);
}
void TDataSet::DoBeforeEdit() {
  if (BeforeEdit) BeforeEdit(this);
}
void TDataSet::DoAfterEdit() {
  if (AfterEdit) AfterEdit(this);
}
void TDataSet::DoBeforePost() {
  if (BeforePost) BeforePost(this);
}
void TDataSet::DoAfterPost() {
  if (AfterPost) AfterPost(this);
}
void TDataSet::DoBeforeCancel() {
  if (BeforeCancel) BeforeCancel(this);
}
void TDataSet::DoAfterCancel() {
  if (AfterCancel) AfterCancel(this);
}
void TDataSet::DoBeforeDelete() {
  if (BeforeDelete) BeforeDelete(this);
}
void TDataSet::DoAfterDelete() {
  if (AfterDelete) AfterDelete(this);
}
void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(this);
}
void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(this);
}
void TDataSet::DoBeforeRefresh() {
  if (BeforeRefresh) BeforeRefresh(this);
}
void TDataSet::DoAfterRefresh() {
  if (AfterRefresh) AfterRefresh(this);
}
void TDataSet::DoOnCalcFields() {
  if (OnCalcFields) OnCalcFields(this);
}
void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(this);
}

void TDataSet::SetBlockReadSize(Integer value) {
  if (value > 0) {
    CheckActive();
    // The state is set before its event is sent, so entering block read is already silent for
    // links, while leaving it is announced. The dataset must be open to enter.
    SetState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
  }
  block_read_size_ = value;
}

}  // namespace halvoy
