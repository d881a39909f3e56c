// The dataset over the record store: construction, the store's binding, opening and closing,
// record buffers, fetching and navigation.
#include "Common/dataset/MemDataSet.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Common/base/ReuseMarks.h"
#include "Common/dataset/MemDataSetDetail.h"
#include "Common/store/DalFilter.h"
#include "Common/store/ObjectTypes.h"
#include "platform/db/DataSource.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/FieldNameIndex.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TMemDataSet, TDataSet)

bool SendDataSetChangeAfterOpen = true;
bool IgnoreUpdateFailure = false;
bool RefreshDetailOnMasterInsert = false;

namespace {

// The info part sits wherever the record ends, so it is read and written bytewise.
constexpr std::size_t kRecNoAt = offsetof(TMemRecInfo, RecordNumber);
constexpr std::size_t kStatusAt = offsetof(TMemRecInfo, UpdateStatus);
constexpr std::size_t kFlagAt = offsetof(TMemRecInfo, BookmarkFlag);
constexpr std::size_t kRefsAt = offsetof(TMemRecInfo, RefComplexFields);

TItemTypes ItemTypesOf(TUpdateRecordTypes types) {
  TItemTypes result = 0;
  if (types.Contains(rtModified)) result |= ItemTypeBit(usModified);
  if (types.Contains(rtInserted)) result |= ItemTypeBit(usInserted);
  if (types.Contains(rtDeleted)) result |= ItemTypeBit(usDeleted);
  if (types.Contains(rtUnmodified)) result |= ItemTypeBit(usUnmodified);
  return result;
}

}  // namespace

// ---- life cycle

TMemDataSet::TMemDataSet(TComponent* owner) : TDataSet(owner) {}

TMemDataSet::~TMemDataSet() = default;

void TMemDataSet::BeforeDestruction() {
  // The framework closes the dataset, which still needs its store.
  TDataSet::BeforeDestruction();
  UnPrepare();
  data_.reset();
  SetDataSetService(nullptr);
}

void TMemDataSet::AssignTo(TPersistent* dest) const {
  auto* other = dynamic_cast<TMemDataSet*>(dest);
  if (other == nullptr) {
    TDataSet::AssignTo(dest);
    return;
  }
  other->SetCachedUpdates(cached_updates_);
  other->SetRequiredFields(required_fields_);
  other->SetLocalUpdate(local_update_);
  other->SetMasterFields(master_fields_);
  other->SetDetailFields(detail_fields_);
  other->SetDetailDelay(detail_delay_);
  other->SetMasterSource(MasterSource());
}

void TMemDataSet::CreateData() { SetData(Create<TMemData>()); }

void TMemDataSet::SetData(TData* value) {
  if (data_.get() != value) {
    // The dataset owns its store; a previous one is its caller's to free, and with it go the
    // descriptions the dataset kept of it.
    (void)data_.release();
    data_.reset(value);
    ForgetOpenDescs();
    calc_fields_map_.clear();
  }
  if (value != nullptr) {
    value->SetCachedUpdates(cached_updates_);
    value->SetLocalUpdate(local_update_);
    value->SetSparseArrays(SparseArrays());
    value->SetFilterItemTypes(ItemTypesOf(update_record_types_));
    if (auto* mem = dynamic_cast<TMemData*>(value)) mem->SetIndexFieldNames(index_field_names_);
    value->OnClose = MakeMethod<&TMemDataSet::DoDataClose>(this);
    value->OnInsertRecord = MakeMethod<&TMemDataSet::DoInsertRecord>(this);
    value->OnDeleteRecord = MakeMethod<&TMemDataSet::DoDeleteRecord>(this);
    value->OnUpdateRecord = MakeMethod<&TMemDataSet::DoUpdateRecord>(this);
    value->OnApplyRecord = MakeMethod<&TMemDataSet::DoApplyRecord>(this);
    value->OnAfterRevertRecord = MakeMethod<&TMemDataSet::DoAfterRevertRecord>(this);
    value->OnAfterApplyUpdates = MakeMethod<&TMemDataSet::DoAfterApplyUpdates>(this);
    value->OnBeforeCancelUpdates = MakeMethod<&TMemDataSet::DoBeforeCancelUpdates>(this);
    value->OnFlushBatch = MakeMethod<&TMemDataSet::DoFlushBatch>(this);
    // Descriptions made anew invalidate the dataset's copy of the list.
    value->OnFieldsChanged = MakeMethod<&TMemDataSet::ForgetOpenDescs>(this);
    if (calc_field_descs_) {
      value->AfterInitFieldDescs = MakeMethod<&TMemDataSet::DoGetCalcFieldDescs>(this);
      value->OnCalcRecord = MakeMethod<&TMemDataSet::DoCalcRecord>(this);
    }
  }
  SetLocalDetailFilter(nullptr);
}

TDataSetServiceClass TMemDataSet::GetDataSetServiceClass() const {
  return DataSetServiceClassOf<TDataSetService>();
}

void TMemDataSet::SetDataSetService(TDataSetService* value) { service_.reset(value); }

void TMemDataSet::CheckDataSetService() {
  const TDataSetServiceClass cls = GetDataSetServiceClass();
  if (service_ == nullptr || service_->ClassType() != cls) SetDataSetService(cls->Create(this));
}

void TMemDataSet::ReopenData() { data_->Reopen(); }

void TMemDataSet::SetCacheCalcFields(bool value) {
  CheckInactive();
  cache_calc_fields_ = value;
}

// ---- preparing

void TMemDataSet::Prepare() {
  if (data_ == nullptr || data_->Prepared()) return;
  if (FieldCount() == 0) SetDefaultFields(true);
  data_->Prepare();
  CheckDataSetService();
  service_->PrepareFields();
  InitFieldDefsFromData();
}

void TMemDataSet::UnPrepare() {
  if (Active()) Close();
  if (data_ != nullptr) data_->UnPrepare();
  if (!ComponentState().Contains(csDestroying)) FieldDefs()->SetUpdated(false);
}

void TMemDataSet::AssignDataFrom(TMemDataSet* source) {
  Close();
  Assert(data_ != nullptr);
  data_->AttachToSource(source != nullptr ? source->Data() : nullptr);
  try {
    Open();
  } catch (...) {
    data_->DetachFromSource();
    throw;
  }
}

// ---- opening and closing

void TMemDataSet::OpenCursor(bool infoQuery) {
  TDataSet::OpenCursor(infoQuery);
  if (infoQuery) return;
  FreeStateBuffers();
  old_values_buf_ = AllocRecordBuffer();
  range_start_buf_ = AllocRecordBuffer();
  range_end_buf_ = AllocRecordBuffer();
}

void TMemDataSet::FreeStateBuffers() {
  for (TRecordBuffer* buffer : {&old_values_buf_, &range_start_buf_, &range_end_buf_})
    if (*buffer != nullptr) FreeRecordBuffer(*buffer);
}

void TMemDataSet::InternalOpen() {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  data_->Open();
  CheckDataSetService();
  // An index an earlier preparation left (Prepare, a definitions' update) may name fields freed
  // since, and a service's own preparation need not make one: only this open's is used.
  service_->TakePreparedFieldIndex().reset();
  service_->PrepareFields();
  // The fields stay as they were while the definitions are made: the service's index holds.
  std::unique_ptr<TFieldNameIndex> fields = service_->TakePreparedFieldIndex();
  InitFieldDefsFromData();
  // Each definition's field, found once for the open where nothing nests.
  std::vector<int> places;
  bool placed = false;
  // Each field's definition by the field's place, where known without matching names.
  std::vector<TFieldDef*> fieldDefs;
  bool byPlace = false;
  if (DefaultFields()) {
    // New fields: those made one for each definition are bound to it; binding finds the others'.
    fields.reset();
    CreateFields();
    byPlace = FieldsMadeOfDefinitions(fieldDefs);
  } else {
    if (fields == nullptr) fields = std::make_unique<TFieldNameIndex>(*this);
    placed = fields->PlaceDefinitions(*FieldDefs(), places);
    for (Integer i = 0; i < FieldDefs()->Count(); ++i) {
      TFieldDef* def = FieldDefs()->Items(i);
      if (def->DataType() != ftString) continue;
      TField* field = nullptr;
      if (!placed)
        field = fields->Find(def->Name());
      else if (const int at = places[static_cast<std::size_t>(i)]; at >= 0)
        field = Fields()->Fields(at);
      if (field == nullptr || field->FieldKind() != fkData) continue;
      CheckFieldCompatibility(field, def);
      field->SetSize(def->Size());
    }
  }
  if (number_range_)
    for (Integer i = 0; i < FieldDefs()->Count(); ++i) service_->SetNumberRange(FieldDefs()->Items(i));
  if (placed) {
    fieldDefs =
        TFieldNameIndex::FirstDefinitions(*FieldDefs(), places, static_cast<std::size_t>(Fields()->Count()));
    byPlace = true;
  }
  BindFields(true, byPlace ? &fieldDefs : nullptr);
  CacheOpenDescs();
  if (ObjectView()) SetObjectTypeNames(Fields());
  // The calculations at open see buffers of this store's shape.
  info_offset_ = data_->RecordSize() + (cache_calc_fields_ ? 0 : data_->CalcRecordSize());
  bookmark_offset_ = info_offset_ + static_cast<Integer>(sizeof(TMemRecInfo));
  rec_buf_size_ = bookmark_offset_ + kBookmarkSize;
  SetBookmarkSize(kBookmarkSize);
  // Told by the class chain: a dynamic_cast here costs more than the rest of these steps.
  if (Is<TMemData>(data_.get())) {
    auto* mem = static_cast<TMemData*>(data_.get());
    const TFieldDescs& descs = data_->Fields();
    if (descs.Count() > 0 && descs[descs.Count() - 1]->FieldDescKind() == fdkCalculatedStored)
      mem->CalcRecords(nullptr, nullptr);
    if (mem->IndexFields().Count() > 0) mem->SortItems();
  }
  if (data_->Active() && !data_->HasSourceData()) CreateLocalConstraints();
  bool refilter = false;
  if (Filtered()) {
    ActivateFilters();
    refilter = true;
  }
  if (HasLocalDetailLinks() && DataSource() != nullptr && DataSource()->DataSet() != nullptr &&
      DataSource()->DataSet()->Active()) {
    RefreshDetailFilter(nullptr);
    refilter = true;
  }
  if (refilter || cached_updates_) data_->FilterUpdated();
}

void TMemDataSet::SetObjectTypeNames(TFields* fields) {
  for (Integer i = 0; i < fields->Count(); ++i) {
    auto* object = dynamic_cast<TObjectField*>(fields->Fields(i));
    if (object == nullptr) continue;
    const TFieldDesc* desc = GetFieldDesc(object);
    if (desc != nullptr && desc->ObjectType() != nullptr) object->SetObjectType(desc->ObjectType()->Name());
    // An array of objects under sparse arrays shows its element type through its first element.
    if (SparseArrays() && object->DataType() == ftArray && object->FieldCount() > 0) {
      if (auto* element = dynamic_cast<TObjectField*>(object->Fields()->Fields(0)))
        SetObjectTypeNames(element->Fields());
      continue;
    }
    SetObjectTypeNames(object->Fields());
  }
}

void TMemDataSet::CreateLocalConstraints() {
  TDalObjectList& records = data_->Constraints();
  records.Clear();
  for (Integer i = 0; i < Constraints()->Count(); ++i) {
    const TCheckConstraint* check = Constraints()->Items(i);
    if (!check->CustomConstraint().empty())
      records.Add(Create<TConstraint>(data_.get(), true, check->ErrorMessage(), check->CustomConstraint()));
  }
  const TFieldDescs& descs = data_->Fields();
  for (Integer i = 0; i < descs.Count(); ++i) descs[i]->SetFieldConstraint(nullptr);
  TDalObjectList& fields = data_->FieldConstraints();
  fields.Clear();
  ForEachField([&](TField* field) {
    if (field->FieldKind() != fkData || field->CustomConstraint().empty()) return;
    TFieldDesc* desc = GetFieldDesc(field);
    if (desc == nullptr) return;
    auto* constraint = Create<TFieldConstraint>(data_.get(), true, desc, field->ConstraintErrorMessage(),
                                                field->CustomConstraint());
    fields.Add(constraint);
    desc->SetFieldConstraint(constraint);
  });
}

namespace {

bool IsCalculatedDesc(const TFieldDesc* desc) {
  return desc->FieldDescKind() == fdkCalculated || desc->FieldDescKind() == fdkCalculatedStored;
}

}  // namespace

void TMemDataSet::CacheOpenDescs() {
  ForgetOpenDescs();
  if (data_ == nullptr || !data_->Active()) return;
  for (Integer i = 0; i < data_->Fields().Count(); ++i) {
    TFieldDesc* desc = data_->Fields()[i];
    open_descs_.push_back(desc);
    if (IsCalculatedDesc(desc)) open_calc_descs_.push_back(desc);
  }
}

void TMemDataSet::ForgetOpenDescs() {
  ++open_descs_generation_;
  open_descs_.clear();
  open_calc_descs_.clear();
}

bool TMemDataSet::IsCursorOpen() const { return data_ != nullptr && data_->Active(); }

void TMemDataSet::DoAfterOpen() {
  TDataSet::DoAfterOpen();
  if (SendDataSetChangeAfterOpen) DataEvent(deDataSetChange, 0);
  for (TDataSet* nested : NestedDataSets())
    if (nested->Active()) nested->DataEvent(deParentScroll, 0);
}

void TMemDataSet::CloseCursor() {
  StopDetailTimer();
  if (data_ != nullptr) {
    data_->FilterRangeFunc = nullptr;
    if (data_->HasComplexFields() && (inserting_ || editing_) && ActiveBuffer() != nullptr) {
      ReleaseBufferRef(ActiveBuffer(), true);
      data_->FreeComplexFields(ActiveBuffer(), inserting_);
    }
    inserting_ = false;
    editing_ = false;
  }
  FreeStateBuffers();
  ranged_ = false;
  TDataSet::CloseCursor();
}

void TMemDataSet::InternalClose() {
  ForgetOpenDescs();
  try {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    if (data_ != nullptr) data_->Close();
    DeactivateFilters();
  } catch (...) {
    ClearLocalDetailLinks();
    throw;
  }
  ClearLocalDetailLinks();
}

void TMemDataSet::InternalRefresh() {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  ReleaseAllBufferRefs();
  ReopenData();
  CacheOpenDescs();
  if (auto* mem = dynamic_cast<TMemData*>(data_.get()); mem != nullptr && mem->IndexFields().Count() > 0)
    mem->SortItems();
  if (data_->Active() && !data_->HasSourceData()) CreateLocalConstraints();
}

void TMemDataSet::InternalHandleException() { HandleException(this); }

void TMemDataSet::Resync(TResyncMode mode) {
  if (!Active()) {
    TDataSet::Resync(mode);
    return;
  }
  const bool saved = in_resync_;
  in_resync_ = true;
  try {
    TDataSet::Resync(mode);
  } catch (...) {
    in_resync_ = saved;
    throw;
  }
  in_resync_ = saved;
}

void TMemDataSet::SetBlockReadSize(Integer value) {
  if (value != BlockReadSize() && (value > 0 || value < -1)) UpdateCursorPos();
  TDataSet::SetBlockReadSize(value);
}

void TMemDataSet::DataEvent(TDataEvent event, NativeInt info) {
  if (event == deDataSetChange && data_ != nullptr) data_->NotifyClonesChanged();
  TDataSet::DataEvent(event, info);
}

// ---- record buffers

namespace {

// Record buffers given back, for the next ones asked: a dataset's close frees its buffers and the
// next open (the same query again) asks for as many of the same size. Each block holds its
// buffer's size ahead of the buffer, so a buffer given back after the record's size changed is only
// handed out for its own size; the head keeps the buffer at the allocator's alignment.
constexpr std::size_t kBufferHead = alignof(std::max_align_t);
constexpr std::size_t kSpareKept = 16;
// A larger buffer goes back to the heap: a thread holds at most 1 MB of spares.
constexpr std::size_t kSpareLargest = 64 * 1024;

// Trivially destructible, so a buffer freed while the thread's other objects are destroyed (a
// static dataset's, after the main thread's) still finds it; the drain below gives the blocks back
// first.
struct TSpareBuffers {
  struct TSpare {
    Byte* block;
    std::size_t size;
  };
  std::size_t count;
  TSpare kept[kSpareKept];
  bool drain_set;
  // Set once the thread gave its blocks back: from then on the heap serves.
  bool closed;
};

thread_local TSpareBuffers spare_buffers;

// The sanitizer and memcheck see a spare as freed and the head as the allocator's own: a buffer used
// after it was given back, or written ahead of its start, still fails until it is handed out again.
void ForgetBlock(Byte* block, std::size_t size) noexcept {
  ASAN_POISON_MEMORY_REGION(block, kBufferHead + size);
  (void)VALGRIND_MAKE_MEM_NOACCESS(block, kBufferHead + size);
}

TRecordBuffer HandOutBlock(Byte* block, std::size_t size) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(block + kBufferHead, size);
  (void)VALGRIND_MAKE_MEM_UNDEFINED(block + kBufferHead, size);
  return block + kBufferHead;
}

void FreeBlock(Byte* block, std::size_t size) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(block, kBufferHead + size);
  (void)VALGRIND_MAKE_MEM_UNDEFINED(block, kBufferHead + size);
  std::free(block);
}

void GiveBackSpareBuffers() noexcept {
  TSpareBuffers& spare = spare_buffers;
  while (spare.count > 0) {
    --spare.count;
    FreeBlock(spare.kept[spare.count].block, spare.kept[spare.count].size);
  }
}

// Made by the first buffer kept on a thread; gives the blocks back as the thread ends.
struct TSpareDrain {
  ~TSpareDrain() {
    spare_buffers.closed = true;
    GiveBackSpareBuffers();
  }
};

thread_local TSpareDrain spare_drain;

}  // namespace

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  const auto size = static_cast<std::size_t>(rec_buf_size_ > 0 ? rec_buf_size_ : 1);
  // Zero-filled, as calloc gives it: the holds-references byte is read before anything is fetched
  // into the buffer. The last one given back is taken first.
  TSpareBuffers& spare = spare_buffers;
  for (std::size_t i = spare.count; i-- > 0;) {
    if (spare.kept[i].size != size) continue;
    Byte* block = spare.kept[i].block;
    spare.kept[i] = spare.kept[--spare.count];
    TRecordBuffer buffer = HandOutBlock(block, size);
    std::memset(buffer, 0, size);
    return buffer;
  }
  auto* block = static_cast<Byte*>(std::calloc(kBufferHead + size, 1));
  if (block == nullptr) throw EOutOfMemory("Out of memory");
  std::memcpy(block, &size, sizeof size);
  ASAN_POISON_MEMORY_REGION(block, kBufferHead);
  (void)VALGRIND_MAKE_MEM_NOACCESS(block, kBufferHead);
  return block + kBufferHead;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  if (rec_buf_size_ > 0) ReleaseBufferRef(buffer, true);
  Byte* block = buffer - kBufferHead;
  buffer = nullptr;
  ASAN_UNPOISON_MEMORY_REGION(block, kBufferHead);
  (void)VALGRIND_MAKE_MEM_DEFINED(block, kBufferHead);
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  TSpareBuffers& spare = spare_buffers;
  if (spare.closed || size > kSpareLargest) {
    FreeBlock(block, size);
    return;
  }
  if (!spare.drain_set) {
    spare.drain_set = true;
    // Taking its address makes the drain for this thread.
    [[maybe_unused]] TSpareDrain* drain = &spare_drain;
  }
  // Past the count kept the bottom one goes, so buffers of a size no longer asked do not stay.
  if (spare.count == kSpareKept) {
    FreeBlock(spare.kept[0].block, spare.kept[0].size);
    std::memmove(spare.kept, spare.kept + 1, (kSpareKept - 1) * sizeof spare.kept[0]);
    --spare.count;
  }
  spare.kept[spare.count++] = {block, size};
  ForgetBlock(block, size);
}

Integer TMemDataSet::GetRecordSize() const { return data_ != nullptr ? data_->RecordSize() : 0; }

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  ReleaseBufferRef(buffer, true);
  data_->InitRecord(buffer);
  if (data_->HasComplexFields()) data_->CreateComplexFields(buffer, true);
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (data_ == nullptr) return;
  // While open, the calculated descriptions kept at the open, not a look at every one per record.
  if (!open_descs_.empty()) {
    for (TFieldDesc* desc : open_calc_descs_) data_->SetNull(desc, buffer, true);
    return;
  }
  const TFieldDescs& descs = data_->Fields();
  for (Integer i = 0; i < descs.Count(); ++i)
    if (IsCalculatedDesc(descs[i])) data_->SetNull(descs[i], buffer, true);
}

void TMemDataSet::ReleaseBufferRef(TRecordBuffer buffer, bool withBlob) {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  Byte& refs = buffer[info_offset_ + kRefsAt];
  if (refs == 0) return;
  data_->ReleaseRecord(buffer, in_resync_, withBlob);
  refs = 0;
}

void TMemDataSet::ReleaseAllBufferRefs(bool withBlob) {
  if (!IsCursorOpen() || rec_buf_size_ == 0) return;
  for (Integer i = 0; i < BufferCount(); ++i) ReleaseBufferRef(Buffers(i), withBlob);
  if (TempBuffer() != nullptr) ReleaseBufferRef(TempBuffer(), withBlob);
}

// ---- fetching

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool) {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  if (buffer[info_offset_ + kRefsAt] != 0) ReleaseBufferRef(buffer, true);
  switch (getMode) {
    case gmCurrent: data_->GetRecord(buffer); break;
    case gmNext: data_->GetNextRecord(buffer); break;
    case gmPrior: data_->GetPriorRecord(buffer); break;
  }
  if (data_->Bof()) return grBOF;
  if (data_->Eof()) return grEOF;
  Byte* info = buffer + info_offset_;
  const Integer recNo = data_->GetRecordNo();
  std::memcpy(info + kRecNoAt, &recNo, sizeof recNo);
  info[kStatusAt] = data_->GetUpdateStatus();
  info[kFlagAt] = bfCurrent;
  if (track_references_) {
    info[kRefsAt] = 1;
    data_->AddRefRecord(buffer);
  }
  if (!cache_calc_fields_) GetCalcFields(buffer);
  TRecBookmark bookmark{};
  data_->GetBookmark(bookmark);
  // Member by member: copying the whole just-written struct stalls on the stores of its members.
  // The fences keep the compiler from joining neighbouring members into one wider read, which
  // stalls the same way.
  Byte* at = buffer + bookmark_offset_;
  std::memcpy(at + offsetof(TRecBookmark, RefreshIteration), &bookmark.RefreshIteration,
              sizeof bookmark.RefreshIteration);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(at + offsetof(TRecBookmark, Order), &bookmark.Order, sizeof bookmark.Order);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(at + offsetof(TRecBookmark, Item), &bookmark.Item, sizeof bookmark.Item);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(at + offsetof(TRecBookmark, Serial), &bookmark.Serial, sizeof bookmark.Serial);
  return grOK;
}

// ---- bookmarks

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) const {
  std::memcpy(data, buffer + bookmark_offset_, kBookmarkSize);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmark_offset_, data, kBookmarkSize);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[info_offset_ + kFlagAt]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[info_offset_ + kFlagAt] = static_cast<Byte>(value);
}

void TMemDataSet::InternalGotoBookmark(const void* bookmark) {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  TRecBookmark value;
  std::memcpy(&value, bookmark, sizeof value);
  if (IsLostRecord(value)) DatabaseError(SRecordNotFound, this);
  data_->SetToBookmark(value);
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + bookmark_offset_);
  if (data_->RereadAfterPositioning() && GetBookmarkFlag(buffer) != bfInserted)
    GetRecord(buffer, gmCurrent, false);
}

void TMemDataSet::InternalFirst() {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  data_->SetToBegin();
}

void TMemDataSet::InternalLast() {
  if (data_ == nullptr) AssertFailed("Assertion failure");
  data_->SetToEnd();
}

bool TMemDataSet::IsLostRecord(const TRecBookmark& value) const {
  // Generations count up across all stores. A bookmark of this generation or a later one whose
  // item this store does not hold names a record that is gone or another store's: going by its
  // number would land on a stranger. An older generation's goes by number, as the store means.
  // The store's class by its metaclass, which names its parent as the class does: a grid's walk
  // asks twice (the bookmark kept, then gone back to), and a dynamic cast cost more than the rest.
  if (!Is<TMemData>(data_.get())) return false;
  auto* mem = static_cast<TMemData*>(data_.get());
  return value.Item != nullptr && value.RefreshIteration >= mem->GetRefreshIteration() &&
         !mem->BlockMan().IsItemInUse(value.Item, value.Serial);
}

bool TMemDataSet::BookmarkValid(const TBookmark& bookmark) const {
  if (data_ == nullptr || bookmark.size() != static_cast<std::size_t>(kBookmarkSize)) return false;
  TRecBookmark value;
  std::memcpy(&value, bookmark.data(), sizeof value);
  return !IsLostRecord(value) && data_->BookmarkValid(&value);
}

Integer TMemDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const {
  if (data_ == nullptr) return 0;
  auto read = [](const TBookmark& b, TRecBookmark& value) {
    if (b.size() != static_cast<std::size_t>(kBookmarkSize)) return false;
    std::memcpy(&value, b.data(), sizeof value);
    return true;
  };
  TRecBookmark a;
  TRecBookmark b;
  const bool hasA = read(bookmark1, a);
  const bool hasB = read(bookmark2, b);
  return data_->CompareBookmarks(hasA ? &a : nullptr, hasB ? &b : nullptr);
}

// ---- record count and number

Integer TMemDataSet::GetRecordCount() const {
  return data_ != nullptr && data_->Active() ? data_->GetRecordCount() : 0;
}

Integer TMemDataSet::GetRecNo() const {
  TRecordBuffer buffer = const_cast<TMemDataSet*>(this)->GetActiveRecBuf();
  return buffer != nullptr ? RecInfo(buffer, info_offset_).RecordNumber : 0;
}

void TMemDataSet::SetRecNo(Integer value) {
  CheckBrowseMode();
  DoBeforeScroll();
  data_->SetRecordNo(value);
  Resync({});
  DoAfterScroll();
}

// ---- the store's callbacks: the editing ones are in MemDataSetEdit.cpp

void TMemDataSet::DoDataClose() { Close(); }

}  // namespace halvoy
