/*
 * Implements an in-memory dataset over a vector of rows, each with a lasting id, its packed field
 * bytes and its blobs. InternalOpen derives the record layout from the field definitions, which
 * allocation and field access depend on. GetRecord moves current_ over the rows, skips those the
 * filter rejects and copies the accepted one into a buffer. Field access picks its buffer by
 * dataset state through GetActiveRecBuf. Edits stay in the active buffer and edit_blobs_ until
 * InternalPost stores them. Bookmarks hold the row id, so they survive inserts and deletes of
 * other rows.
 */
#include "tests/platform/db/VectorDataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/db/FieldDefs.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Streams.h"

namespace halvoy::test {

namespace {

// Hands the written bytes to the dataset when freed.
class TVectorBlobStream : public TMemoryStream {
  HALVOY_CLASS(TVectorBlobStream, TMemoryStream)
 public:
  TVectorBlobStream(TVectorDataSet* dataSet, TField* field, TBlobStreamMode mode)
      : data_set_(dataSet), field_(field), mode_(mode) {}
  // The blob reaches the dataset only here, so a caller must free a writing stream before posting.
  // The bytes are taken before the base class starts its own teardown.
  void BeforeDestruction() override {
    if (mode_ != bmRead) {
      const auto* bytes = static_cast<const char*>(Memory());
      // An empty stream may have no memory, and a String must not be built from a null pointer,
      // hence the empty literal.
      data_set_->StoreBlob(field_, String(bytes != nullptr ? bytes : "", static_cast<std::size_t>(Size())));
    }
    TMemoryStream::BeforeDestruction();
  }

 private:
  TVectorDataSet* data_set_;
  TField* field_;
  TBlobStreamMode mode_;
};

HALVOY_CLASS_IMPL(TVectorBlobStream, TMemoryStream)

}  // namespace

HALVOY_CLASS_IMPL(TVectorDataSet, TDataSet)

Integer NativeSize(TFieldType type, Integer size) {
  // Gives the bytes a value takes in its slot, without the null flag. Text reserves room for a
  // terminator: a string of size 20 takes 21 bytes, a wide string of size 10 takes 22.
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return size + 1;
    case ftWideString:
    case ftFixedWideChar: return (size + 1) * 2;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftLargeint:
    case ftDateTime: return 8;
    case ftBCD:
    case ftFMTBcd: return static_cast<Integer>(sizeof(TBcd));
    case ftTimeStamp: return static_cast<Integer>(sizeof(TSQLTimeStamp));
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    // Types not listed, blobs among them, keep no value in the record. Their slot is the null flag
    // alone, and blob contents live in the row's blobs.
    default: return 0;
  }
}

TVectorDataSet::TVectorDataSet(TComponent* owner) : TDataSet(owner) {}

TVectorDataSet::~TVectorDataSet() = default;

void TVectorDataSet::BeforeDestruction() { TDataSet::BeforeDestruction(); }

// Has an effect only when the field definitions are next built from the columns, so columns belong
// before the first open.
void TVectorDataSet::AddColumn(const String& name, TFieldType type, Integer size, bool required) {
  columns_.push_back({name, type, size, required});
}

// --- Buffers ---

TRecordBuffer TVectorDataSet::AllocRecordBuffer() {
  // The pool owns the memory and callers hold a plain pointer. buffer_size_ must be final by now,
  // which InternalOpen ensures.
  pool_.push_back(std::make_unique<Byte[]>(static_cast<std::size_t>(buffer_size_)));
  return pool_.back().get();
}

void TVectorDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // The buffer is found by address. A pointer that is not in the pool frees nothing, but the
  // caller's variable is set to null either way.
  auto it = std::find_if(pool_.begin(), pool_.end(), [&](const auto& p) { return p.get() == buffer; });
  if (it != pool_.end()) pool_.erase(it);
  buffer = nullptr;
}

TVectorDataSet::RecInfo TVectorDataSet::Info(TRecordBuffer buffer) const {
  RecInfo info{};
  // Copied rather than cast, because info_offset_ is a sum of packed field sizes and need not be
  // aligned for RecInfo.
  std::memcpy(&info, buffer + info_offset_, sizeof info);
  return info;
}

void TVectorDataSet::SetInfo(TRecordBuffer buffer, const RecInfo& info) {
  std::memcpy(buffer + info_offset_, &info, sizeof info);
}

Integer TVectorDataSet::RowOfBuffer(Integer index) const {
  // Returns -1 for an index outside the buffered records and for a buffer that does not stand for
  // a stored row, such as one being inserted.
  if (index < 0 || index >= BufferedRecordCount()) return -1;
  const RecInfo info = Info(Buffers(index));
  return info.flag == bfCurrent ? info.row : -1;
}

void TVectorDataSet::FillBuffer(TRecordBuffer buffer, Integer row) {
  // A row holds only record_size_ bytes. Clearing the rest makes calculated fields read as null
  // until they are computed.
  std::memset(buffer, 0, static_cast<std::size_t>(buffer_size_));
  const Row& r = rows_[static_cast<std::size_t>(row)];
  std::memcpy(buffer, r.data.data(), r.data.size());
  SetInfo(buffer, {row, r.id, static_cast<Byte>(bfCurrent)});
}

void TVectorDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // A zero flag byte means null, so this empties stored and calculated fields alike. It stops at
  // info_offset_ to keep the row info and bookmark flag.
  std::memset(buffer, 0, static_cast<std::size_t>(info_offset_));
}

void TVectorDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TVectorDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) const {
  // The bookmark is the row's id, not its index, which shifts when rows before it come or go.
  const Integer id = Info(buffer).id;
  std::memcpy(data, &id, sizeof id);
}

void TVectorDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  RecInfo info = Info(buffer);
  std::memcpy(&info.id, data, sizeof info.id);
  SetInfo(buffer, info);
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(Info(buffer).flag);
}

void TVectorDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  RecInfo info = Info(buffer);
  info.flag = static_cast<Byte>(value);
  SetInfo(buffer, info);
}

// --- Cursor ---

template <class F>
auto TVectorDataSet::WithRow(Integer row, F&& body) {
  // Loads the row into the filter buffer and runs the body in dsFilter state, in which field reads
  // go to that buffer. The cursor and the active record stay as they are. There is one filter
  // buffer, so a nested call would overwrite the row under the outer body.
  FillBuffer(filter_buffer_, row);
  const TDataSetState saved = SetTempState(dsFilter);
  try {
    auto result = body();
    RestoreState(saved);
    return result;
  } catch (...) {
    // Without this, an exception from a filter handler would leave the dataset in dsFilter state.
    RestoreState(saved);
    throw;
  }
}

bool TVectorDataSet::Accepted(Integer row) {
  if (!Filtered() || !OnFilterRecord()) return true;
  return WithRow(row, [&] {
    // A handler that leaves the argument alone accepts the row.
    bool accept = true;
    OnFilterRecord()(this, accept);
    return accept;
  });
}

TGetResult TVectorDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool) {
  ++get_record_calls_;
  const Integer count = RowCount();
  // The cursor may stand at -1, before the first row, or at count, after the last. Clamping also
  // covers a cursor left beyond the end when rows have gone.
  Integer pos = std::clamp(current_, -1, count);
  switch (getMode) {
    case gmCurrent:
      // An error leaves both the cursor and the buffer unchanged.
      if (pos < 0 || pos >= count || !Accepted(pos)) return grError;
      break;
    // Moves at least one row, then on past rejected ones. With three rows, the cursor at 0 and row
    // 1 rejected, pos goes to 1, then 2, and row 2 is returned.
    case gmNext: do { ++pos;
      } while (pos < count && !Accepted(pos));
      if (pos >= count) {
        // Parked just past the end, so that a following gmPrior starts with the last row.
        current_ = count;
        return grEOF;
      }
      break;
    case gmPrior: do { --pos;
      } while (pos >= 0 && !Accepted(pos));
      if (pos < 0) {
        current_ = -1;
        return grBOF;
      }
      break;
  }
  current_ = pos;
  FillBuffer(buffer, pos);
  // Comes after the fill, since calculated fields are worked out from the stored values in the
  // same buffer.
  GetCalcFields(buffer);
  return grOK;
}

Integer TVectorDataSet::IndexOfId(Integer id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<Integer>(i);
  return -1;
}

void TVectorDataSet::InternalGotoBookmark(const void* bookmark) {
  Integer id;
  std::memcpy(&id, bookmark, sizeof id);
  const Integer index = IndexOfId(id);
  // The row may have been deleted since the bookmark was taken.
  if (index < 0) DatabaseError(SRecordNotFound, this);
  current_ = index;
}

void TVectorDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const Integer id = Info(buffer).id;
  InternalGotoBookmark(&id);
}

// Both this and InternalLast park the cursor outside the rows, so the next gmNext or gmPrior lands
// on the first or last accepted row.
void TVectorDataSet::InternalFirst() { current_ = -1; }
void TVectorDataSet::InternalLast() { current_ = RowCount(); }

bool TVectorDataSet::BookmarkValid(const TBookmark& bookmark) const {
  // The size is checked first, as an empty bookmark has no id to copy.
  if (bookmark.size() != sizeof(Integer)) return false;
  Integer id;
  std::memcpy(&id, bookmark.data(), sizeof id);
  return IndexOfId(id) >= 0;
}

Integer TVectorDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const {
  auto position = [&](const TBookmark& b) {
    if (b.size() != sizeof(Integer)) return -1;
    Integer id;
    std::memcpy(&id, b.data(), sizeof id);
    return IndexOfId(id);
  };
  // Order follows the present row positions, not the ids: a row inserted at the top has a higher
  // id but compares as lower. Bookmarks without a row get -1, so they sort first and equal each
  // other.
  const Integer a = position(bookmark1);
  const Integer b = position(bookmark2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

Integer TVectorDataSet::GetRecordCount() const {
  if (!open_) return 0;
  if (!Filtered() || !OnFilterRecord()) return RowCount();
  // Counting is const to the caller, but Accepted switches the state and reuses the filter buffer.
  // WithRow restores the state after each row.
  auto* self = const_cast<TVectorDataSet*>(this);
  Integer count = 0;
  for (Integer i = 0; i < RowCount(); ++i)
    if (self->Accepted(i)) ++count;
  return count;
}

Integer TVectorDataSet::GetRecNo() const {
  TRecordBuffer buffer = GetActiveRecBuf();
  if (buffer == nullptr || State() == dsInsert) return 0;
  // Copied before the loop, because buffer may be the filter buffer, which Accepted overwrites.
  const RecInfo info = Info(buffer);
  if (!Filtered() || !OnFilterRecord()) return info.row + 1;
  auto* self = const_cast<TVectorDataSet*>(this);
  Integer number = 0;
  // Under a filter the number is the place among accepted rows. At row 3 with row 1 rejected, rows
  // 0, 2 and 3 count, giving 3.
  for (Integer i = 0; i <= info.row; ++i)
    if (self->Accepted(i)) ++number;
  return number;
}

void TVectorDataSet::SetRecNo(Integer value) {
  CheckBrowseMode();
  // Numbers start at 1. One outside the rows is ignored, with no scroll events.
  if (value < 1 || value > RowCount()) return;
  DoBeforeScroll();
  current_ = value - 1;
  Resync({rmCenter});
  DoAfterScroll();
}

// --- Open and close ---

void TVectorDataSet::InternalInitFieldDefs() {
  // Without columns, definitions set up by other means are left untouched.
  if (columns_.empty()) return;
  FieldDefs()->Clear();
  for (const Column& column : columns_)
    FieldDefs()->Add(column.name, column.type, column.size, column.required);
}

void TVectorDataSet::InternalOpen() {
  // Definitions already present take precedence over the columns.
  if (FieldDefs()->Count() == 0) InternalInitFieldDefs();
  offsets_.clear();
  sizes_.clear();
  Integer offset = 0;
  for (Integer i = 0; i < FieldDefs()->Count(); ++i) {
    const TFieldDef* def = FieldDefs()->Items(i);
    offsets_.push_back(offset);
    sizes_.push_back(NativeSize(def->DataType(), def->Size()));
    // Each slot is a null flag followed by the value. An integer and then a string of size 20 get
    // offsets 0 and 5, and the record is 5 + 22 = 27 bytes long.
    offset += 1 + sizes_.back();
  }
  // Rows outlive a close, so reopening with other definitions would misread them. The first row
  // stands for all.
  Assert(rows_.empty() || rows_.front().data.size() == static_cast<std::size_t>(offset),
         "Row layout changed");
  record_size_ = offset;
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A buffer holds the stored fields, the calculated fields and then RecInfo. The calculated size
  // is read only after the fields are created and bound, and both buffers below need the finished
  // total.
  info_offset_ = record_size_ + CalcFieldsSize();
  buffer_size_ = info_offset_ + static_cast<Integer>(sizeof(RecInfo));
  SetBookmarkSize(static_cast<Integer>(sizeof(Integer)));
  filter_buffer_ = AllocRecordBuffer();
  old_buffer_ = AllocRecordBuffer();
  current_ = -1;
  open_ = true;
}

void TVectorDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  if (filter_buffer_ != nullptr) FreeRecordBuffer(filter_buffer_);
  if (old_buffer_ != nullptr) FreeRecordBuffer(old_buffer_);
  // Unposted blobs are dropped, while rows_ stays for the next open.
  edit_blobs_.clear();
  open_ = false;
}

// --- Field values ---

TRecordBuffer TVectorDataSet::GetActiveRecBuf() const {
  auto* self = const_cast<TVectorDataSet*>(this);
  switch (State()) {
    case dsBrowse:
    // An empty dataset still has an active buffer but no record in it, so reads must get null
    // here.
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filter_buffer_;
    case dsOldValue:
    // Old values come from the stored row, which an edit does not touch before InternalPost. A
    // record being inserted has no stored row and yields null. The result lasts only until the
    // next such call refills old_buffer_.
    case dsCurValue: {
      if (IsEmpty()) return nullptr;
      const RecInfo info = Info(ActiveBuffer());
      if (info.flag != bfCurrent) return nullptr;
      const Integer row = IndexOfId(info.id);
      if (row < 0) return nullptr;
      self->FillBuffer(old_buffer_, row);
      return old_buffer_;
    }
    default: return nullptr;
  }
}

bool TVectorDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return false;
  const Byte* slot;
  std::size_t size;
  // Stored fields are numbered from 1. Others, such as calculated ones, lie behind the record at
  // their own offset.
  if (field->FieldNo() > 0) {
    const auto index = static_cast<std::size_t>(field->FieldNo() - 1);
    slot = record + offsets_[index];
    // The smaller size wins, so neither the slot nor the caller's buffer is overrun.
    size = std::min<std::size_t>(static_cast<std::size_t>(sizes_[index]),
                                 static_cast<std::size_t>(field->DataSize()));
  } else {
    const TDataSetState state = State();
    if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields &&
        state != dsFilter && state != dsBlockRead)
      return false;
    slot = record + record_size_ + field->Offset();
    size = static_cast<std::size_t>(field->DataSize());
  }
  // A zero flag means null, reported as false.
  if (slot[0] == 0) return false;
  // A null buffer only asks whether there is a value.
  if (buffer != nullptr && size > 0) {
    std::memcpy(buffer, slot + 1, size);
    // If the field is shorter than the slot, the copy may have cut off the terminator, so one is
    // forced into the last byte.
    if (field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftGuid)
      static_cast<char*>(buffer)[size - 1] = '\0';
  }
  return true;
}

void TVectorDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc)
    DatabaseError(SNotEditing, this);
  TRecordBuffer record = GetActiveRecBuf();
  // Also catches states allowed above that have no buffer here, such as dsSetKey.
  if (record == nullptr) DatabaseError(SNotEditing, this);
  Byte* slot;
  std::size_t size;
  if (field->FieldNo() > 0) {
    // While calculated fields are being worked out, stored ones may be read but not changed.
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()});
    // Runs before any byte is written, so a rejected value leaves the record as it was.
    field->Validate(buffer);
    const auto index = static_cast<std::size_t>(field->FieldNo() - 1);
    slot = record + offsets_[index];
    size = std::min<std::size_t>(static_cast<std::size_t>(sizes_[index]),
                                 static_cast<std::size_t>(field->DataSize()));
  } else {
    slot = record + record_size_ + field->Offset();
    size = static_cast<std::size_t>(field->DataSize());
  }
  // A null buffer stores null: the flag is cleared and the old value zeroed.
  slot[0] = buffer != nullptr ? 1 : 0;
  if (size > 0) {
    if (buffer != nullptr)
      std::memcpy(slot + 1, buffer, size);
    else
      std::memset(slot + 1, 0, size);
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
}

TStream* TVectorDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  const bool editing = State() == dsEdit || State() == dsInsert;
  if (mode != bmRead && !editing) DatabaseError(SNotEditing, this);
  // Held by an owner so that an exception below frees it. At the end ownership passes to the
  // caller, whose freeing of the stream also stores what was written.
  TOwned<TVectorBlobStream> stream(Create<TVectorBlobStream>(this, field, mode));
  // A pure write stream starts empty and so replaces the blob. The other modes start with the
  // present value.
  if (mode != bmWrite) {
    String value;
    // While editing, the working copy is read, so changes show before they are posted.
    if (editing) {
      auto it = edit_blobs_.find(field->FieldNo());
      if (it != edit_blobs_.end()) value = it->second;
    } else if (TRecordBuffer record = GetActiveRecBuf()) {
      const Integer row = IndexOfId(Info(record).id);
      if (row >= 0) {
        const auto& blobs = rows_[static_cast<std::size_t>(row)].blobs;
        auto it = blobs.find(field->FieldNo());
        if (it != blobs.end()) value = it->second;
      }
    }
    if (!value.empty()) stream->Write(value.data(), static_cast<Integer>(value.size()));
    // Loading moved the position to the end, and callers expect to read from the start.
    stream->Seek(0, soBeginning);
  }
  return stream.release();
}

void TVectorDataSet::StoreBlob(TField* field, const String& value) {
  // Held here until InternalPost copies it to the row or InternalCancel drops it.
  edit_blobs_[field->FieldNo()] = value;
  Byte* slot = ActiveBuffer() + offsets_[static_cast<std::size_t>(field->FieldNo() - 1)];
  // An empty blob counts as null.
  slot[0] = value.empty() ? 0 : 1;
  DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
}

TUpdateStatus TVectorDataSet::UpdateStatus() const {
  if (State() == dsInsert) return usInserted;
  return Modified() ? usModified : usUnmodified;
}

// --- Editing ---

void TVectorDataSet::InternalEdit() { edit_blobs_ = rows_[static_cast<std::size_t>(current_)].blobs; }

// A new record must not inherit blobs from an earlier edit.
void TVectorDataSet::InternalInsert() { edit_blobs_.clear(); }

void TVectorDataSet::InternalPost() {
  // Called first, so that if it raises, the rows are still unchanged.
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  // Calculated fields and RecInfo lie behind record_size_ and are not stored.
  std::vector<Byte> data(buffer, buffer + record_size_);
  if (State() == dsEdit) {
    // The row keeps its id, so bookmarks to it stay valid.
    Row& row = rows_[static_cast<std::size_t>(current_)];
    row.data = std::move(data);
    row.blobs = edit_blobs_;
  } else {
    // A new row goes in at the cursor. With three rows, a cursor of -1 becomes 0 and inserts at
    // the top, while 3 appends.
    const Integer pos = std::clamp(current_, 0, RowCount());
    rows_.insert(rows_.begin() + pos, Row{next_id_++, std::move(data), edit_blobs_});
    current_ = pos;
  }
  edit_blobs_.clear();
}

void TVectorDataSet::InternalCancel() { edit_blobs_.clear(); }

void TVectorDataSet::InternalDelete() {
  if (current_ < 0 || current_ >= RowCount()) DatabaseError(SRecordNotFound, this);
  // The cursor now stands on the row that followed, or at the row count if the last one was
  // deleted, which GetRecord copes with.
  rows_.erase(rows_.begin() + current_);
}

void TVectorDataSet::InternalAddRecord(const void* buffer, bool append) {
  const auto* bytes = static_cast<const Byte*>(buffer);
  std::vector<Byte> data(bytes, bytes + record_size_);
  const Integer pos = append ? RowCount() : std::clamp(current_, 0, RowCount());
  // The raw record carries no blobs, so the new row starts with none.
  rows_.insert(rows_.begin() + pos, Row{next_id_++, std::move(data), {}});
  current_ = pos;
}

// --- Search ---

bool TVectorDataSet::Matches(const Variant& fieldValue, const Variant& key, TLocateOptions options) const {
  // Null matches only null.
  if (VarIsNull(fieldValue) || VarIsNull(key)) return VarIsNull(fieldValue) && VarIsNull(key);
  // A string key is compared with the field's text, so "5" can find the integer 5.
  if (VarIsStr(key)) {
    String value = VarToStr(fieldValue);
    const String wanted = VarToStr(key);
    // Cutting the value to the key's length makes this a prefix test: "Smith" becomes "Smi" for
    // the key "Smi".
    if (options.Contains(loPartialKey)) value = value.substr(0, wanted.size());
    return options.Contains(loCaseInsensitive) ? AnsiSameText(value, wanted) : value == wanted;
  }
  return VarSameValue(fieldValue, key);
}

Integer TVectorDataSet::FindRow(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckActive();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  for (Integer row = 0; row < RowCount(); ++row) {
    // Must finish before WithRow below loads the row again, as both use the one filter buffer.
    if (!Accepted(row)) continue;
    const bool found = WithRow(row, [&] {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // With one field the argument is the key itself. With several it is an array read from its
        // low bound: for "ID;NAME" and {5, "b"}, i = 1 gives "b".
        const Variant key =
            fields.size() == 1
                ? keyValues
                : VarArrayGet(keyValues, {VarArrayLowBound(keyValues, 1) + static_cast<Integer>(i)});
        if (!Matches(fields[i]->AsVariant(), key, options)) return false;
      }
      return true;
    });
    if (found) return row;
  }
  return -1;
}

bool TVectorDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const Integer row = FindRow(keyFields, keyValues, options);
  // A failed search leaves the cursor in place and fires no scroll events.
  if (row < 0) return false;
  DoBeforeScroll();
  current_ = row;
  // Refills the record buffers around the row found, as only current_ has moved so far.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TVectorDataSet::Lookup(const String& keyFields, const Variant& keyValues,
                               const String& resultFields) {
  // Empty options demand a full, case-sensitive match.
  const Integer row = FindRow(keyFields, keyValues, {});
  if (row < 0) return Null();
  // The result is read through the filter buffer, so unlike Locate this does not move the cursor.
  return WithRow(row, [&] { return FieldValues(resultFields); });
}

}  // namespace halvoy::test
