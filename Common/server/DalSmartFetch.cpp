// Smart fetch of the server record set: the key of every row on open, the full rows by key a
// block at a time when they are first used, and the counted sharing of those rows with the
// dataset's record buffers.
#include "Common/server/DalSmartFetch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/store/MemDataInt.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

// Splits one query into three statements: SmartFetchOpen describes the columns, reads the keys,
// then enters the by-key stage. From there a read of a row in state rfKeyOnly goes from ReadValues
// through CheckFetched to FetchByKey, which queries a run of neighbouring key-only rows and merges
// the rows in smart_fetch_block_ into the list by key. A row's record carries a fetch state, an
// index into ref_entries_ and a link to its item, so a buffer's copy can find its row and share
// its values. The stage must be set before a statement is built, since it selects the SQL.
HALVOY_CLASS_IMPL(ESmartFetchError, Exception)
HALVOY_CLASS_IMPL(TSQLGenerator, TObject)
HALVOY_CLASS_IMPL(TSmartFetchInfo, TObject)

TSmartFetchInfo::TSmartFetchInfo() : ParamsInfo(MakeOwned<TDAParamsInfo>()) {}

TSmartFetchInfo::~TSmartFetchInfo() = default;

// ---- The record areas of a row

Integer TDalRecordSet::GetRefIndex(const Byte* recBuf) const noexcept {
  Integer index;
  // Copied bytewise, because the offset need not be aligned for an Integer within the record.
  std::memcpy(&index, recBuf + ref_index_offset_, sizeof index);
  return index;
}

void TDalRecordSet::SetRefIndex(Byte* recBuf, Integer index) const noexcept {
  std::memcpy(recBuf + ref_index_offset_, &index, sizeof index);
}

// Leads from a record, be it the item's own or a copy in a dataset buffer, to the item in the
// list. Comparing ItemRecord(item) with recBuf then tells the two cases apart.
TItemHeader* TDalRecordSet::GetRecordItem(const Byte* recBuf) const noexcept {
  TItemHeader* item;
  std::memcpy(&item, recBuf + item_offset_, sizeof item);
  return item;
}

void TDalRecordSet::SetRecordItem(Byte* recBuf, TItemHeader* item) const noexcept {
  std::memcpy(recBuf + item_offset_, &item, sizeof item);
}

Cardinal TDalRecordSet::RefCount(Integer index) const noexcept {
  // An index of -1, one past the table or one whose entry is free counts as 0, so the assertion in
  // ReleaseRecord catches a record that holds no reference.
  if (index < 0 || index >= static_cast<Integer>(ref_entries_.size())) return 0;
  const TItemRefCount& entry = ref_entries_[static_cast<std::size_t>(index)];
  return entry.InUse ? entry.Count : 0;
}

void TDalRecordSet::InitItem(TItemHeader* item) {
  TMemData::InitItem(item);
  // A negative offset means the records have no smart fetch areas, so nothing may be written to
  // them. Otherwise a new item starts with its key only, no reference entry and a link to itself.
  if (fetch_state_offset_ < 0) return;
  Byte* recBuf = ItemRecord(item);
  SetFetchState(recBuf, rfKeyOnly);
  SetRefIndex(recBuf, -1);
  SetRecordItem(recBuf, item);
}

void TDalRecordSet::PutRecord(Byte* recBuf) {
  // Set before the base call, so that the record handed to the store already names the current
  // item.
  if (item_offset_ >= 0 && current_item_ != nullptr) SetRecordItem(recBuf, current_item_);
  TMemData::PutRecord(recBuf);
}

void TDalRecordSet::InsertRecord(Byte* recBuf) {
  TMemData::InsertRecord(recBuf);
  // The store copies the buffer into the new item whole, the buffer's empty item link with it.
  if (item_offset_ >= 0 && current_item_ != nullptr) {
    SetRecordItem(ItemRecord(current_item_), current_item_);
    SetRecordItem(recBuf, current_item_);
  }
}

void TDalRecordSet::DeleteItem(TItemHeader* item) {
  // Has to come before the base call, while item->Next can still be read. Otherwise
  // ReleaseLiveBlock would later start its walk at a deleted item.
  if (item == first_fetched_item_) first_fetched_item_ = item->Next;
  TMemData::DeleteItem(item);
}

void TDalRecordSet::FreeData() {
  if (IsSmartFetch()) {
    first_fetched_item_ = nullptr;
    // With the table empty, RefCount gives 0 for an index still kept in some buffer.
    ref_entries_.clear();
    last_ref_index_ = 0;
    if (smart_fetch_block_ != nullptr) {
      for (Integer i = 0; i < smart_fetch_block_->ItemCount; ++i) {
        TItemHeader* item = BlockItem(smart_fetch_block_, i, record_size_);
        // Only used items of the block hold values of their own. They are released before the
        // block's memory goes, as the base call below knows the list and not this block.
        if (item->Flag == kItemUsed) FreeComplexFields(ItemRecord(item), true);
      }
      BlockMan().FreeBlock(smart_fetch_block_, true);
      smart_fetch_block_ = nullptr;
    }
  }
  TMemData::FreeData();
}

// A row that let a value go must not point at it any more: another holder may free it.
void TDalRecordSet::ForgetComplexValue(Byte* recBuf, const TFieldDesc* field) const noexcept {
  WriteObjectRef(recBuf + field->DataOffset(), nullptr);
}

// ---- Reference entries

Integer TDalRecordSet::TakeRefEntry() {
  // Searches in a circle from the entry taken last: with 64 entries and last_ref_index_ at 62 it
  // tries 62, 63, 0, 1 and so on. An empty table skips the loop, so the modulo never divides by
  // zero.
  const auto size = static_cast<Integer>(ref_entries_.size());
  for (Integer n = 0; n < size; ++n) {
    const Integer index = (last_ref_index_ + n) % size;
    if (!ref_entries_[static_cast<std::size_t>(index)].InUse) {
      last_ref_index_ = index;
      ref_entries_[static_cast<std::size_t>(index)].InUse = true;
      return index;
    }
  }
  // All entries are in use, so the table grows by 64 and the first new one is taken: a full table
  // of 64 becomes 128 and gives index 64. Growing can move the entries, so a reference to one must
  // not be kept across this call.
  ref_entries_.resize(ref_entries_.size() + 64);
  last_ref_index_ = size;
  ref_entries_[static_cast<std::size_t>(size)].InUse = true;
  return size;
}

// In the by-key stage the complex values are referenced once per entry, and further holders only
// raise the entry's count. The first call takes an entry at kRecordRefBase, and a buffer sharing
// that row's index brings it to kRecordRefBase + 1. Outside that stage the values themselves are
// counted on every call.
void TDalRecordSet::AddRefRecord(Byte* recBuf) {
  if (!InDataByKeyStage()) {
    AddRefComplexFields(recBuf);
    return;
  }
  Integer index = GetRefIndex(recBuf);
  if (index < 0) {
    index = TakeRefEntry();
    SetRefIndex(recBuf, index);
    AddRefComplexFields(recBuf);
    ref_entries_[static_cast<std::size_t>(index)].Count = kRecordRefBase;
    return;
  }
  TItemRefCount& entry = ref_entries_.at(static_cast<std::size_t>(index));
  Assert(entry.InUse && entry.Count < std::numeric_limits<Cardinal>::max());
  ++entry.Count;
}

// Undoes one AddRefRecord. What happens at kRecordRefBase depends on whether the item's own record
// still uses the same entry: if so, the values belong to the row as well, and if not, the buffer
// is their sole holder and frees them. Above the base only the count drops.
void TDalRecordSet::ReleaseRecord(Byte* recBuf, bool resync, bool withBlob) {
  if (!InDataByKeyStage()) {
    FreeComplexFields(recBuf, withBlob);
    return;
  }
  TItemHeader* item = GetRecordItem(recBuf);
  Assert(item != nullptr);
  const Integer index = GetRefIndex(recBuf);
  Assert(RefCount(index) >= kRecordRefBase);
  TItemRefCount& entry = ref_entries_[static_cast<std::size_t>(index)];
  Byte* itemRec = ItemRecord(item);
  // True when recBuf is a buffer's copy and the row still uses the same entry. A row that was read
  // anew has another index, so its old values are the buffer's alone.
  const bool shared = itemRec != recBuf && GetRefIndex(itemRec) == index;
  if (shared && entry.Count == kRecordRefBase && !resync && item->Status != usUnmodified) {
    // Cached changes not yet applied live only in the row: it keeps its values, as a row no
    // buffer shares.
    entry = TItemRefCount{};
    SetRefIndex(itemRec, -1);
    SetRefIndex(recBuf, -1);
    SetFetchState(itemRec, rfFullData);
  } else if (shared && entry.Count == kRecordRefBase && !resync) {
    // The buffer held the row's last reference: the item's hold on the values goes with it.
    // The key stays: the row is read by it again.
    for (Integer i = 0; i < Fields().Count(); ++i) {
      const TFieldDesc* field = Fields().GetItem(i);
      if (!field->IsComplex() || field->IsKey() || field->HasParent() ||
          field->FieldDescKind() == fdkCalculated)
        continue;
      if (field->IsBlob() && !withBlob) continue;
      const std::size_t at = static_cast<std::size_t>(field->DataOffset());
      FreeComplexField(itemRec, field);
      // The buffer takes whatever reference the release left in the row's slot, and the row's slot
      // is then emptied, so the two records do not go on sharing a value that is no longer
      // counted.
      std::memcpy(recBuf + at, itemRec + at, kRefSize);
      ForgetComplexValue(itemRec, field);
    }
    entry = TItemRefCount{};
    SetRefIndex(itemRec, -1);
    SetRefIndex(recBuf, -1);
    // ReleaseLiveBlock left the row in this state because a buffer was still using it. Now that
    // the values are gone, rfKeyOnly makes the next read fetch them again.
    if (GetFetchState(itemRec) == rfReleasedInUse) {
      SetFetchState(itemRec, rfKeyOnly);
      SetFetchState(recBuf, rfKeyOnly);
    }
  } else if (!shared && entry.Count == kRecordRefBase) {
    FreeComplexFields(recBuf, withBlob);
    entry = TItemRefCount{};
    SetRefIndex(recBuf, -1);
  } else {
    // Also reached by a shared record at the base when resync is set: the count then falls below
    // the base, while the entry stays in use and the values stay in place.
    --entry.Count;
  }
}

// ---- Statements

void TDalRecordSet::DropAddedParams() {
  TSmartFetchInfo* info = smart_fetch_info_.get();
  // Only a by-key statement added any: the other statements' markers are the caller's parameters.
  if (info == nullptr || !info->ByKeySQLGenerated) return;
  TDAParamsInfo* positions = command_->ParamsInfo();
  TParamDescs* params = command_->Params();
  // Runs backwards so that a deletion does not shift the positions still to be checked. A marker
  // stays if the saved list has the same parameter at the same position: with 2 saved and 5
  // present, 4, 3 and 2 are removed, and 1 and 0 stay if they match.
  for (Integer i = positions->Count() - 1; i >= 0; --i) {
    TParamDesc* param = positions->Items(i)->ParamRef;
    if (i < info->ParamsInfo->Count() && info->ParamsInfo->Items(i)->ParamRef == param) continue;
    positions->Delete(i);
    if (param != nullptr) params->Remove(param);
  }
  info->ByKeySQLGenerated = false;
}

void TDalRecordSet::RestoreSavedSQL() {
  // Comes first, because the SQL is put back with the parameters kept and would not take the
  // by-key ones away.
  DropAddedParams();
  command_->SetSQLKeepingParams(saved_sql_);
  saved_sql_.clear();
}

// Sets the command's SQL for the current stage. The items and count matter only for sfDataByKey,
// where they name the first row of the run and its length. The generator is cloned once, on first
// use, and serves later opens too.
void TDalRecordSet::BuildSmartFetchSQL(TItemHeader* items, Integer count) {
  Assert(sql_generator_ != nullptr);
  if (smart_fetch_info_ == nullptr) {
    smart_fetch_info_ = MakeOwned<TSmartFetchInfo>();
    smart_fetch_info_->Generator.reset(sql_generator_->Clone());
  }
  TSmartFetchInfo* info = smart_fetch_info_.get();
  TSQLGenerator* generator = info->Generator.get();
  switch (smart_fetch_stage_) {
    case sfMetaInfo: command_->SetSQLKeepingParams(generator->GenerateSmartFetchMetaInfoSQL()); break;
    case sfKeyOnly: {
      // SQL from the handler wins. Without a handler, or when it returns an empty text, the
      // generator writes the statement.
      String sql = OnGetKeyOnlySQL ? OnGetKeyOnlySQL() : String();
      if (sql.empty()) sql = generator->GenerateSmartFetchKeyOnlySQL(FieldsByNames(prefetched_fields_));
      command_->SetSQLKeepingParams(sql);
      break;
    }
    case sfDataByKey: {
      // An empty key list marks the first by-key statement since the open. The caller's SQL must
      // then be back in the command before its markers are saved and the generator prepares from
      // it, as the command still holds the key-only statement. Later calls reuse that preparation
      // and only drop the previous block's parameters.
      if (info->KeyFieldDescs.empty()) {
        TFieldDescArray keys;
        GetKeyFieldDescs(keys, false);
        if (keys.empty()) throw ESmartFetchError(SKeyFieldsNotFound);
        info->KeyFieldDescs = std::move(keys);
        command_->SetSQLKeepingParams(saved_sql_);
        info->ParamsInfo->Assign(command_->ParamsInfo());
        generator->PrepareSmartFetchDataByKeySQL(command_->SQL(), info);
      } else {
        DropAddedParams();
      }
      if (items == nullptr || count == 0) throw ESmartFetchError(SNoDataToFetch);
      TOwned<TDAParamsInfo> positions = MakeOwned<TDAParamsInfo>();
      const String sql = generator->GenerateSmartFetchDataByKeySQL(info, positions.get(), count, items);
      command_->SetSQLKeepingParams(sql);
      command_->ParamsInfo()->Assign(positions.get());
      // Set once the new markers are in the command, so that DropAddedParams knows there are some
      // to remove.
      info->ByKeySQLGenerated = true;
      break;
    }
    default: AssertFailed(SUnknownSmartFetchMode);
  }
  if (command_->SQL().empty()) throw ESmartFetchError(SOnlySelectAllowed);
}

// ---- Opening

void TDalRecordSet::SmartFetchOpen() {
  Assert(!prepared_);
  saved_sql_ = command_->UserSQL();
  saved_param_count_ = command_->Params()->Count();
  data_fields_synced_ = false;
  if (smart_fetch_info_ != nullptr) {
    // Keys left from an earlier open would make BuildSmartFetchSQL skip its preparation for the
    // new statement.
    smart_fetch_info_->KeyFieldDescs.clear();
    smart_fetch_info_->ParamsInfo->Clear();
  }
  try {
    SetSmartFetchStage(sfMetaInfo);
    BuildSmartFetchSQL(nullptr, 0);
    InitFields();
    if (OnFieldsMetadata) {
      OnFieldsMetadata();
    } else {
      InitExtFieldsInfo();
    }
    SetSmartFetchStage(sfKeyOnly);
    BuildSmartFetchSQL(nullptr, 0);
    ExecFetch(true);
    // Switched only after the keys are in, since from here on reading a key-only row triggers a
    // fetch.
    SetSmartFetchStage(sfDataByKey);
  } catch (...) {
    // A failed open goes back to the first stage and gives the command its own SQL again before
    // the error is passed on.
    SetSmartFetchStage(sfMetaInfo);
    RestoreSavedSQL();
    throw;
  }
}

// Describes the current result into temp_fields_. CreateFieldDescs fills parts_->Fields, so the
// two lists trade places around it, and they are swapped back on failure too, or the record set
// would be left with the wrong fields.
void TDalRecordSet::DescribeResult() {
  temp_fields_->Clear();
  std::swap(parts_->Fields, temp_fields_);
  try {
    CreateFieldDescs();
  } catch (...) {
    std::swap(parts_->Fields, temp_fields_);
    throw;
  }
  std::swap(parts_->Fields, temp_fields_);
}

void TDalRecordSet::CheckFieldsCorrespond(const TFieldDesc* result, const TFieldDesc* source) {
  const auto* dalResult = AsDalFieldDesc(result);
  const auto* dalSource = AsDalFieldDesc(source);
  // Either both fields carry server type details or neither does, and when both do, these must
  // agree as well. A length of 20 against 30 is enough to fail.
  const bool sameServerType = (dalResult == nullptr) == (dalSource == nullptr) &&
                              (dalResult == nullptr || (dalResult->DBType() == dalSource->DBType() &&
                                                        dalResult->DBLength() == dalSource->DBLength() &&
                                                        dalResult->DBScale() == dalSource->DBScale()));
  const bool sameName = UsesCaseSensitiveNames() ? result->Name() == source->Name()
                                                 : AnsiSameText(result->Name(), source->Name());
  if (!sameServerType || result->DataType() != source->DataType() || result->Length() != source->Length() ||
      result->Scale() != source->Scale() || !sameName) {
    throw ESmartFetchError(SFieldsDoNotCorrespond);
  }
}

void TDalRecordSet::SyncKeyFields(TFieldDescs& keyFields, TFieldDescs& sourceFields) {
  if (keyFields.Count() == 0) throw ESmartFetchError(SKeyFieldsNotFound);
  // Starts from a clean slate: without this, a column absent from the key result would keep an old
  // field number. If the source has Id, Name and Note and the key result only Id, then Id takes
  // its number there and the other two stay at -1.
  for (Integer i = 0; i < sourceFields.Count(); ++i) {
    TFieldDesc* field = sourceFields.GetItem(i);
    field->SetIsKey(false);
    if (auto* dal = AsDalFieldDesc(field)) dal->SetIsPrefetched(false);
    if (field->FieldDescKind() != fdkCalculated) field->SetActualFieldNo(-1);
  }
  for (Integer i = 0; i < keyFields.Count(); ++i) {
    const TFieldDesc* key = keyFields.GetItem(i);
    TFieldDesc* source = sourceFields.FindField(key->Name());
    if (source == nullptr) throw ESmartFetchError(SKeyFieldsNotFound);
    CheckFieldsCorrespond(key, source);
    source->SetIsKey(true);
    if (auto* dal = AsDalFieldDesc(source)) dal->SetIsPrefetched(!prefetched_fields_.empty());
    source->SetActualFieldNo(key->ActualFieldNo());
  }
}

void TDalRecordSet::SyncDataFields(TFieldDescs& dataFields, TFieldDescs& sourceFields) {
  // The source's calculated fields follow its columns and have none in the result: a column
  // answers to a column, and past the shorter list only fields that are no columns may remain.
  const Integer count = std::min(dataFields.Count(), sourceFields.Count());
  // Fields are paired by position here, not by name. A result of 3 columns against a source of 3
  // columns and 1 calculated field compares 3 pairs and passes, while a fourth source column is
  // refused below.
  for (Integer i = 0; i < count; ++i) {
    if (dataFields.GetItem(i)->FieldDescKind() != sourceFields.GetItem(i)->FieldDescKind())
      throw ESmartFetchError(SFieldsDoNotCorrespond);
    CheckFieldsCorrespond(dataFields.GetItem(i), sourceFields.GetItem(i));
    sourceFields.GetItem(i)->SetActualFieldNo(dataFields.GetItem(i)->ActualFieldNo());
  }
  for (const TFieldDescs* fields : {&dataFields, &sourceFields})
    for (Integer i = count; i < fields->Count(); ++i)
      if (fields->GetItem(i)->FieldDescKind() == fdkData) throw ESmartFetchError(SFieldsDoNotCorrespond);
}

// ---- Reading full rows on first use

bool TDalRecordSet::WaitsForRow(const Byte* recBuf, const TFieldDesc* field) const {
  // The fetching_by_key_ test stops a fetch from starting another one when the merge reads key
  // values. A null field means the whole row is wanted, so no field can be excused from waiting.
  if (!InDataByKeyStage() || fetching_by_key_ || recBuf == nullptr) return false;
  if (field != nullptr) {
    const auto* dal = AsDalFieldDesc(field);
    if (field->FieldDescKind() != fdkData || (dal != nullptr && dal->IsPrefetched()) ||
        (field->IsKey() && do_not_fetch_prefetched_)) {
      return false;
    }
  }
  // A row in rfReleasedInUse does not wait, as its values are still there for the buffer that
  // holds them.
  return GetFetchState(recBuf) == rfKeyOnly;
}

void TDalRecordSet::ReadValues(const TFieldDesc* field, Byte* recBuf) {
  while (!in_fetching_ && WaitsForRow(recBuf, field)) {
    // An item's own record is not read again: a row found gone leaves it.
    TItemHeader* item = GetRecordItem(recBuf);
    // Worked out before the fetch, because CheckFetched may delete the item, and an item's own
    // record would go with it. A caller's copy outlives that and is tested again, since it may by
    // then show another row that is still key-only.
    const bool callerCopy = item == nullptr || recBuf != ItemRecord(item);
    CheckFetched(recBuf, field);
    if (!callerCopy) return;
  }
}

// Brings in the full row behind recBuf. If the server no longer has it, the nearest surviving row
// takes its place, and the loop repeats when that one is key-only too. Ends in ESmartFetchError
// when no row is left, or when the caller cannot accept another one.
void TDalRecordSet::CheckFetched(Byte* recBuf, const TFieldDesc* field) {
  if (!WaitsForRow(recBuf, field)) return;
  TItemHeader* requested = GetRecordItem(recBuf);
  Assert(requested != nullptr);
  // The store passes an item's own record; the dataset a copy in a buffer of its own.
  const bool callerCopy = recBuf != ItemRecord(requested);
  bool removedAny = false;
  bool replaced = false;
  while (requested != nullptr && GetFetchState(ItemRecord(requested)) == rfKeyOnly) {
    std::vector<TItemHeader*> gone;
    FetchByKey(requested, gone);
    if (gone.empty()) break;
    auto isGone = [&gone](const TItemHeader* item) {
      return std::find(gone.begin(), gone.end(), item) != gone.end();
    };
    TItemHeader* replacement = requested;
    if (isGone(requested)) {
      replaced = true;
      // Looks forward first, then back, skipping rows found gone in the same fetch. With rows A,
      // B, C, D, where B was requested and B and C are gone, D is chosen, or A if D is gone too.
      // This has to precede the deletions, which invalidate the links.
      replacement = requested->Next;
      while (replacement != nullptr && isGone(replacement)) replacement = replacement->Next;
      if (replacement == nullptr) {
        replacement = requested->Prev;
        while (replacement != nullptr && isGone(replacement)) replacement = replacement->Prev;
      }
    }
    // Rows the server no longer has go from the list.
    for (TItemHeader* item : gone) {
      // Read before the item is marked omitted and deleted, so that record_count_ drops only for
      // rows the filter had let through.
      const bool wasVisible = item->FilterResult != fsOmitted;
      item->FilterResult = fsOmitted;
      DeleteItem(item);
      if (wasVisible) --record_count_;
    }
    removedAny = true;
    RenumberItems(first_item_, false, false);
    requested = replacement;
  }
  if (requested != nullptr && callerCopy) {
    // The buffer shows the row as it is now, holding its reference as before.
    const bool held = GetRefIndex(recBuf) >= 0;
    if (held) ReleaseRecord(recBuf, false, true);
    BlockMan().GetRecord(requested, recBuf);
    SetRecordItem(recBuf, requested);
    if (held) AddRefRecord(recBuf);
  }
  // The dataset re-reads its buffers, the caller's among them, so it comes last; the clones
  // followed each removal already.
  if (removedAny && OnDataChanged) OnDataChanged();
  if (requested == nullptr) throw ESmartFetchError(SSmartFetchRecordNotFound);
  // A delete or an edit (no field given) acts on that row alone: the next row must not take
  // its place.
  if (replaced && (field == nullptr || !prefetched_fields_.empty())) {
    throw ESmartFetchError(SSmartFetchRecordNotFound);
  }
}

// Returns the previously fetched run to its keys, so that full rows do not pile up. It starts at
// first_fetched_item_ and stops after fetch_rows_ rows or at the first row that is not full.
void TDalRecordSet::ReleaseLiveBlock() {
  Integer handled = 0;
  for (TItemHeader* item = first_fetched_item_; item != nullptr && handled < fetch_rows_;) {
    Byte* recBuf = ItemRecord(item);
    if (GetFetchState(recBuf) != rfFullData) break;
    if (item->Status != usUnmodified) {
      // Cached changes not yet applied live only here: the row keeps its data and is never read
      // over them. Rows inserted among the block are none of its rows.
      if (item->Status != usInserted) ++handled;
      item = item->Next;
      first_fetched_item_ = item;
      continue;
    }
    const Integer index = GetRefIndex(recBuf);
    bool stillReferenced = false;
    if (index >= 0) {
      TItemRefCount& entry = ref_entries_[static_cast<std::size_t>(index)];
      // At the base only the row itself holds the values, so they go at once. At kRecordRefBase +
      // 1 a buffer shows them too: the row gives up its own reference, the count falls to the
      // base, and the buffer's ReleaseRecord later frees the values.
      if (entry.Count == kRecordRefBase) {
        for (Integer i = 0; i < Fields().Count(); ++i) {
          const TFieldDesc* field = Fields().GetItem(i);
          if (field->IsComplex() && !field->IsKey() && !field->HasParent() &&
              field->FieldDescKind() != fdkCalculated) {
            FreeComplexField(recBuf, field);
            ForgetComplexValue(recBuf, field);
          }
        }
        entry = TItemRefCount{};
        SetRefIndex(recBuf, -1);
      } else {
        --entry.Count;
        stillReferenced = true;
      }
    }
    SetFetchState(recBuf, stillReferenced ? rfReleasedInUse : rfKeyOnly);
    ++handled;
    item = item->Next;
    first_fetched_item_ = item;
  }
}

// Compares the key fields one by one. Two nulls count as equal, a null and a value as different.
bool TDalRecordSet::SameKey(Byte* a, Byte* b) {
  for (TFieldDesc* key : smart_fetch_info_->KeyFieldDescs) {
    const Variant va = GetFieldAsVariant(key, a);
    const Variant vb = GetFieldAsVariant(key, b);
    if (VarIsNull(va) != VarIsNull(vb)) return false;
    if (!VarIsNull(va) && !VarSameValue(va, vb)) return false;
  }
  return true;
}

void TDalRecordSet::FetchByKey(TItemHeader* item, std::vector<TItemHeader*>& gone) {
  // Done before the run is collected, so that rows just returned to their keys can be part of it.
  if (live_block_) ReleaseLiveBlock();
  const Integer limit = fetch_rows_ > 0 ? fetch_rows_ : 1;
  Integer count = 0;
  TItemHeader* first = item;
  // Collects forward from the requested row, then backward if the limit is not reached. With a
  // limit of 25 and 10 key-only rows from the item to the end, up to 15 before it are added. The
  // run has no gaps, so its first item and the count describe it fully.
  for (TItemHeader* at = item; at != nullptr && count < limit && GetFetchState(ItemRecord(at)) == rfKeyOnly;
       at = at->Next) {
    ++count;
  }
  for (TItemHeader* at = item->Prev;
       at != nullptr && count < limit && GetFetchState(ItemRecord(at)) == rfKeyOnly; at = at->Prev) {
    first = at;
    ++count;
  }
  first_fetched_item_ = first;

  fetching_by_key_ = true;
  if (OnBeforeFetchByKey) OnBeforeFetchByKey();
  try {
    command_->Close();
    command_->SetCursorState(csInactive);
    command_->SetCommandType(ckUnknown);
    if (smart_fetch_block_ != nullptr) {
      for (Integer i = 0; i < smart_fetch_block_->ItemCount; ++i) {
        TItemHeader* fetched = BlockItem(smart_fetch_block_, i, record_size_);
        // The block is used again for the next fetch. Items marked free are passed over by the
        // merge, so rows of the last fetch cannot match.
        if (fetched->Flag == kItemUsed) FreeComplexFields(ItemRecord(fetched), true);
        fetched->Flag = kItemFree;
      }
    }
    BuildSmartFetchSQL(first, count);
    ExecFetch(true);

    // Merge: each collected row takes the fetched row of the same key.
    std::vector<bool> taken(smart_fetch_block_ != nullptr ? smart_fetch_block_->ItemCount : 0, false);
    TItemHeader* at = first;
    for (Integer n = 0; n < count && at != nullptr; ++n, at = at->Next) {
      Byte* rowRec = ItemRecord(at);
      if (GetFetchState(rowRec) != rfKeyOnly) continue;
      TItemHeader* match = nullptr;
      // The fetched rows may come in any order, so the search covers the whole block. A row
      // already taken is skipped, which gives two listed rows with equal keys a fetched row each.
      for (std::size_t i = 0; i < taken.size() && match == nullptr; ++i) {
        TItemHeader* fetched = BlockItem(smart_fetch_block_, static_cast<Integer>(i), record_size_);
        if (taken[i] || fetched->Flag != kItemUsed || !SameKey(rowRec, ItemRecord(fetched))) continue;
        taken[i] = true;
        match = fetched;
      }
      if (match == nullptr) {
        // Deleted on the server since the keys were read.
        at->Status = usDeleted;
        at->UpdateResult = uaApplied;
        // Only noted here, because the loop still follows the item's Next link. CheckFetched
        // removes it from the list afterwards.
        gone.push_back(at);
        continue;
      }
      // The row's complex key values must be released before the copy overwrites the references to
      // them.
      FreeComplexFields(rowRec, true);
      std::memcpy(rowRec, ItemRecord(match), static_cast<std::size_t>(record_size_));
      // The block's references stay with the block; the row takes its own.
      at->Flag = kItemUsed;
      at->Status = usUnmodified;
      // The copy brought the fetched row's bookkeeping along, so state, index and link are set
      // anew. The index must be -1 before AddRefRecord, which then takes a fresh entry at
      // kRecordRefBase as the row's own hold.
      SetFetchState(rowRec, rfFullData);
      SetRefIndex(rowRec, -1);
      SetRecordItem(rowRec, at);
      AddRefRecord(rowRec);
    }
  } catch (...) {
    // Cleared on failure too, or no later read would ever fetch a row. Rows merged before the
    // error keep their full data.
    fetching_by_key_ = false;
    if (OnAfterFetchByKey) OnAfterFetchByKey();
    throw;
  }
  fetching_by_key_ = false;
  if (OnAfterFetchByKey) OnAfterFetchByKey();
}

}  // namespace halvoy
