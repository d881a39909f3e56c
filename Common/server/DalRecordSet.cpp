/*
 * Fills an in-memory record set from the rows a server command returns. Opening executes the
 * command, sets up the fields and reads a first block; Fetch then reads one block at a time
 * through InternalFetch, which has the provider's FetchBlock fill it, decrypts it and links its
 * items into the list that navigation walks. The command's cursor state tells each step whether
 * rows are still to come, and navigation calls Fetch again when it runs off the list. In the
 * data-by-key stage of a smart fetch the rows go into a separate block that is kept between reads
 * and stays out of the list. Sets that free passed rows hold one block at a time, so row numbers
 * are carried over from block to block.
 */
#include "Common/server/DalRecordSet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/server/DalSmartFetch.h"
#include "Common/store/DalCompare.h"
#include "Common/store/MemDataInt.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_DATA_IMPL(TDalRecordSet, TMemData)

// ---- Life cycle

TDalRecordSet::TDalRecordSet() = default;

TDalRecordSet::~TDalRecordSet() = default;

// The command has to exist first, because its class names the classes of the tables info and the
// mapping rules. This runs after the constructors so that the virtual CreateCommand reaches the
// provider's override.
void TDalRecordSet::AfterConstruction() {
  TMemData::AfterConstruction();
  CreateCommand();
  tables_info_.reset(Create<TDalTablesInfo>(command_->CommandClass()->GetTableInfoClass()));
  data_type_map_.reset(NewObjectOf<TDalMapRules>(command_->CommandClass()->GetMapRulesClass()));
  temp_fields_ = MakeOwned<TFieldDescs>();
}

// Closes here rather than in the destructor, while the derived parts still exist and the virtual
// calls made by Close still reach them.
void TDalRecordSet::BeforeDestruction() {
  Close();
  FreeFetchBuffer();
  smart_fetch_info_.reset();
  TMemData::BeforeDestruction();
}

// An override must leave a command behind through SetCommand: AfterConstruction dereferences
// command_ right after this call.
void TDalRecordSet::CreateCommand() { AssertFailed(SMustBeOverrided); }

void TDalRecordSet::SetCommand(TDalCommand* value) { command_.reset(value); }

// Gives nullptr while there is no command, whereas SetConnection needs one.
TDalConnection* TDalRecordSet::GetConnection() const {
  return command_ != nullptr ? command_->GetConnection() : nullptr;
}

void TDalRecordSet::SetConnection(TDalConnection* value) { command_->SetConnection(value); }

void TDalRecordSet::SetSQL(const String& value) {
  // The tables were read from the text: a closed set without fields reads them again from the new
  // one (the fields of a set that has them point at them).
  if (!Active() && !Prepared() && Fields().Count() == 0 && value != command_->SQL()) tables_info_->Clear();
  command_->SetSQL(value);
}

void TDalRecordSet::SetTrimFixedChar(bool value) {
  TMemData::SetTrimFixedChar(value);
  command_->SetTrimFixedChar(value);
}

bool TDalRecordSet::GetConvertEOL() {
  TDalConnection* connection = GetConnection();
  return connection != nullptr && connection->ConvertEOL();
}

TFieldDescClass TDalRecordSet::GetFieldDescClass() { return AsFieldDescClass(TDalFieldDesc::StaticClass()); }

void TDalRecordSet::ForgetFieldRefs() {
  force_init_fields_on_fetch_ = false;
  fields_info_owed_ = false;
  // InitRecordSize reserves one bit for each field counted here, so an old count would make room
  // in the record for fields that are gone.
  encrypted_count_ = 0;
  // Everything that points at the fields goes with them.
  ClearKeyCaches(false);
  identity_field_ = nullptr;
  key_generator_field_ = nullptr;
  if (smart_fetch_info_ != nullptr) smart_fetch_info_->KeyFieldDescs.clear();
  TMemData::ForgetFieldRefs();
}

// ---- Properties

bool TDalRecordSet::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prUniDirectional:
      uni_directional_ = VarToBoolean(value);
      // One-way reading switches fetch-all off even when prLockFetchAll is set. Turning
      // prUniDirectional off again does not bring it back; prFetchAll has to be set anew.
      if (uni_directional_) fetch_all_ = false;
      return true;
    case prFetchRows: {
      const Integer rows = VarToInteger(value);
      // The buffer is sized for one block of the old count.
      if (rows != fetch_rows_) FreeFetchBuffer();
      fetch_rows_ = rows;
      return true;
    }
    case prFetchAll:
      // A locked setting is kept and the request still counts as handled. On a one-way set a
      // request for true is stored as false.
      if (!lock_fetch_all_) fetch_all_ = VarToBoolean(value) && !uni_directional_;
      return true;
    case prLongStrings: long_strings_ = VarToBoolean(value); return true;
    case prFlatBuffers: flat_buffers_ = VarToBoolean(value); return true;
    case prIndexFieldNames: SetIndexFieldNames(VarToStr(value)); return true;
    case prCompressBlobMode: return command_->SetProp(prCompressBlobMode, value);
    case prRecordSetReadOnly: read_only_ = VarToBoolean(value); return true;
    case prLockFetchAll: lock_fetch_all_ = VarToBoolean(value); return true;
    case prExtendedFieldsInfo: extended_fields_info_ = VarToBoolean(value); return true;
    case prDefaultValues: default_values_ = VarToBoolean(value); return true;
    case prFieldOrigins: field_origins_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prRefreshOption: return true;
    case prEncryptedFields: encrypted_fields_ = VarToStr(value); return true;
    case prFullRefresh: full_refresh_ = VarToBoolean(value); return true;
    case prSetFieldsReadOnly: set_fields_read_only_ = VarToBoolean(value); return true;
    case prKeyFields:
      key_fields_ = VarToStr(value);
      ClearKeyCaches(true);
      return true;
    case prUpdatingTable:
      updating_table_ = VarToStr(value);
      // Everything derived from the old table name is dropped. An open set works it out again at
      // once; a closed one stays with index -1 until something detects the table.
      ClearKeyCaches(false);
      ClearIdentityField();
      updating_table_index_ = -1;
      if (Active()) {
        DetectUpdatingTable();
        DetectIdentityField();
      }
      return true;
    case prPrefetchedFields: prefetched_fields_ = VarToStr(value); return true;
    case prLiveBlock: live_block_ = VarToBoolean(value); return true;
    case prInsertAllSetFields: insert_all_set_fields_ = VarToBoolean(value); return true;
    case prRequiredFields: required_fields_ = VarToBoolean(value); return true;
    default: AssertFailed(IntToStr(prop));
  }
}

// Answers fewer codes than SetProp takes: asking for prFetchRows, for example, ends in the
// assertion.
bool TDalRecordSet::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prFetchAll: value = fetch_all_; return true;
    case prRecordSetReadOnly: value = read_only_; return true;
    case prExtendedFieldsInfo: value = extended_fields_info_; return true;
    case prDefaultValues: value = default_values_; return true;
    case prFieldOrigins: value = Integer{field_origins_}; return true;
    case prFullRefresh: value = full_refresh_; return true;
    case prSetFieldsReadOnly: value = set_fields_read_only_; return true;
    case prKeyFields: value = key_fields_; return true;
    case prInsertAllSetFields: value = insert_all_set_fields_; return true;
    case prRequiredFields: value = required_fields_; return true;
    default: AssertFailed(IntToStr(prop));
  }
}

bool TDalRecordSet::IsVarLengthDataType(Word dataType) {
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtWideText:
    case dtWideTextRef:
    case dtVarBytes:
    case dtVarBytesRef:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return true;
    default: return false;
  }
}

// ---- Record layout

void TDalRecordSet::InitRecordSize() {
  // Appends optional parts to the base layout in a fixed order: changed bits, encryption bits,
  // then the smart-fetch state, reference index and item pointer. An offset of -1 means the record
  // has no room for that part, and code that touches the part must test for it first.
  TMemData::InitRecordSize();
  changed_offset_ = -1;
  // Laid out after the null indicators: recompute the unrounded end of them.
  Integer size = data_size_ + GetIndicatorSize();
  if (insert_all_set_fields_ && Fields().Count() > 0) {
    changed_offset_ = size;
    size += (Fields().Count() - 1) / 8 + 1;
  }
  encrypt_offset_ = -1;
  if (encrypted_count_ > 0) {
    encrypt_offset_ = size;
    size += (encrypted_count_ - 1) / 8 + 1;
  }
  fetch_state_offset_ = -1;
  ref_index_offset_ = -1;
  item_offset_ = -1;
  if (IsSmartFetch()) {
    fetch_state_offset_ = size;
    size += 1;
    // The single state byte before it can leave this offset odd, so the index and the item pointer
    // after it cannot be taken as aligned.
    ref_index_offset_ = size;
    size += static_cast<Integer>(sizeof(Integer));
    item_offset_ = size;
    size += kRefSize;
  }
  // Keeps the record size even. With 42 bytes of data and indicators, 10 fields and 3 encrypted
  // ones, the changed bits take 2 bytes at 42, the encryption bits 1 byte at 44, and the size of
  // 45 becomes 46.
  record_size_ = size % 2 != 0 ? size + 1 : size;
}

// Field numbers start at 1 and bits at 0: field 10 has index 9, which is bit 1 of the second byte.
// The number must not exceed Fields().Count(), or the bit falls outside the room InitRecordSize
// reserved.
Integer TDalRecordSet::ChangedIndex(const TFieldDesc* field) const { return field->FieldNo() - 1; }

bool TDalRecordSet::GetChanged(const TFieldDesc* field, Byte* recBuf) {
  if (changed_offset_ < 0) return false;
  const Integer index = ChangedIndex(field);
  return (recBuf[changed_offset_ + index / 8] & (1u << (index % 8))) != 0;
}

void TDalRecordSet::SetChanged(const TFieldDesc* field, Byte* recBuf, bool value) {
  // Without room for the bits the change is dropped silently, and GetChanged then answers false
  // for the field.
  if (changed_offset_ < 0) return;
  const Integer index = ChangedIndex(field);
  Byte& bits = recBuf[changed_offset_ + index / 8];
  const Byte mask = static_cast<Byte>(1u << (index % 8));
  bits = value ? static_cast<Byte>(bits | mask) : static_cast<Byte>(bits & ~mask);
}

void TDalRecordSet::InitRecord(Byte* recBuf) {
  TMemData::InitRecord(recBuf);
  if (changed_offset_ >= 0) {
    // The lengths here repeat the arithmetic of InitRecordSize; if one changes, the other must
    // too, or the clearing runs into the next part or leaves old bits.
    std::memset(recBuf + changed_offset_, 0, static_cast<std::size_t>((Fields().Count() - 1) / 8 + 1));
  }
  if (encrypt_offset_ >= 0) {
    std::memset(recBuf + encrypt_offset_, 0, static_cast<std::size_t>((encrypted_count_ - 1) / 8 + 1));
  }
  if (fetch_state_offset_ >= 0) {
    // A new record counts as having all its values and refers to no other item; smart fetch has to
    // set the state itself for records that hold only part of their data.
    SetFetchState(recBuf, rfFullData);
    SetRefIndex(recBuf, -1);
    SetRecordItem(recBuf, nullptr);
  }
}

// InternalFetch keeps in_fetching_ set while it reads and decrypts a block, so looking at a null
// flag in the course of a fetch does not set off another check for missing values.
bool TDalRecordSet::GetNull(const TFieldDesc* field, Byte* recBuf) {
  // Outside the data-by-key stage no record waits for its values: no call for each value read.
  if (!in_fetching_ && InDataByKeyStage()) CheckFetched(recBuf, field);
  return TMemData::GetNull(field, recBuf);
}

// A value can be taken straight from the record only if nothing has to happen first: no by-key
// read may be pending, and plain text must not need its line ends converted.
bool TDalRecordSet::ReadsInPlace(const TFieldDesc* field) {
  const bool text = field->PlainForm() == pfAnsiText || field->PlainForm() == pfAnsiTextRef;
  return !InDataByKeyStage() && (!text || !GetConvertEOL());
}

bool TDalRecordSet::WritesInPlace(const TFieldDesc* field) {
  // WriteFieldBuf maps a converted value only, and the server record sets add to dates and times
  // alone; SetNull and SetChanged add flags only where a record has room for them.
  return field->PlainForm() == pfAnsiText && changed_offset_ < 0 && encrypt_offset_ < 0 && KeepsReadHooks();
}

// ---- Preparing, opening and closing

Integer TDalRecordSet::FirstParamArraySize() const {
  // Only the first parameter is asked, so it stands for the array size of them all. Without
  // parameters the answer is 0, which the callers treat like 1: a single execution.
  const TParamDescs* params = command_->Params();
  return params != nullptr && params->Count() > 0 ? params->GetItem(0)->GetArraySize() : 0;
}

void TDalRecordSet::InternalPrepare() { command_->Prepare(); }

void TDalRecordSet::InternalUnPrepare() { command_->Unprepare(); }

void TDalRecordSet::UnPrepare() {
  try {
    TMemData::UnPrepare();
  } catch (...) {
    // The tables go whether or not the base succeeds, so a failed unprepare does not leave
    // descriptions of the old statement behind.
    tables_info_->Clear();
    throw;
  }
  tables_info_->Clear();
}

// Releases only the command: unlike UnPrepare, it does not go through the base and leaves the
// tables info as it is.
void TDalRecordSet::UnPrepareCommand() {
  InternalUnPrepare();
  prepared_ = false;
}

bool TDalRecordSet::NeedInitFieldsOnPrepare() { return IsQuery(); }

bool TDalRecordSet::NeedInitFieldsOnFetch() { return force_init_fields_on_fetch_ || Fields().Count() == 0; }

bool TDalRecordSet::IsQuery() { return command_->CommandType() == ckResultSet; }

// An inactive cursor counts as done as well as one read to its end, since neither has rows to
// give.
bool TDalRecordSet::IsCursorDone() {
  Assert(command_ != nullptr);
  const TCommandCursorState state = command_->GetCursorState();
  return state == csInactive || state == csFetched;
}

void TDalRecordSet::Prepare() {
  if (prepared_) return;
  TMemData::Prepare();
  try {
    if (NeedInitFieldsOnPrepare()) {
      InitFields();
      prepared_ = true;
    }
  } catch (...) {
    // Unprepares the command while the flag still says there is something to undo.
    UnPrepare();
    prepared_ = false;
    throw;
  }
}

bool TDalRecordSet::IsFullReopen() { return IsSmartFetch(); }

void TDalRecordSet::Reopen() {
  if (HasSourceData()) return;
  // Smart fetch goes through its stages again by way of the base. Other sets keep their fields and
  // only run the command and load the rows anew.
  if (IsFullReopen()) {
    TMemData::Reopen();
    return;
  }
  // Takes an executed or fetched command back to prepared, so that it runs again. This and the
  // other comparisons of cursor states need the enumerators to stay in order of progress.
  if (command_->GetCursorState() > csPrepared) command_->SetCursorState(csPrepared);
  FreeData();
  InitData();
  if (OnBeforeReopen) OnBeforeReopen();
  InternalOpen(true);
  if (IsFiltered()) FilterUpdated();
}

void TDalRecordSet::InitFieldsOnExecute(bool keepFields) {
  switch (smart_fetch_stage_) {
    case sfKeyOnly:
      // The keys land in the full records through the key fields' column numbers.
      DescribeResult();
      SyncKeyFields(*temp_fields_, Fields());
      return;
    case sfDataByKey:
      // The by-key statement can run many times in one opening; its columns are matched to the
      // fields the first time only.
      if (!data_fields_synced_) {
        DescribeResult();
        SyncDataFields(*temp_fields_, Fields());
        data_fields_synced_ = true;
      }
      return;
    default: break;
  }
  // Fields are built here only if they were not before: a reopen keeps them unless
  // NeedInitFieldsOnReopen says otherwise, and a prepared set that has fields is left alone unless
  // initialisation on fetch is forced.
  if ((!keepFields || NeedInitFieldsOnReopen()) && (!prepared_ || NeedInitFieldsOnFetch())) InitFields();
}

void TDalRecordSet::ExecCommand(Integer iterations, Integer offset) {
  // Array parameters go the batch way even for one iteration. The plain way writes 1 and 0
  // explicitly, so that values left by an earlier batch do not affect Execute.
  if (iterations == 1 && offset == 0 && FirstParamArraySize() <= 1) {
    command_->SetProp(prBatchIters, 1);
    command_->SetProp(prBatchOffset, 0);
    command_->Execute();
  } else {
    command_->ExecuteBatch(iterations, offset);
  }
  // A break asked for during an earlier fetch must not hit the new result: DoBeforeFetch raises
  // SFetchCanceled while this flag is set.
  fetch_break_ = false;
}

void TDalRecordSet::ExecStatement() {
  if (command_->BatchIters() != 1 || command_->BatchOffset() != 0 || FirstParamArraySize() > 1) {
    ExecCommand(command_->BatchIters(), command_->BatchOffset());
  } else {
    ExecCommand(1, 0);
  }
}

void TDalRecordSet::ExecFetch(bool keepFields) {
  // An error in running the statement or setting up the fields leaves before the try block, so
  // OnAfterExecute reports only on the first read, successful or not.
  ExecStatement();
  InitFieldsOnExecute(keepFields);
  try {
    if (InDataByKeyStage()) {
      // A by-key result is read whole into the one block: a second read would overwrite it.
      Fetch(false);
    } else if (fetch_all_ || IsSmartFetch()) {
      // Smart fetch reads all its rows here even when fetch_all_ is off.
      FetchAll();
    } else {
      Fetch(false);
    }
  } catch (...) {
    if (OnAfterExecute) OnAfterExecute(false);
    throw;
  }
  if (OnAfterExecute) OnAfterExecute(true);
}

void TDalRecordSet::InternalOpen(bool keepFields) {
  fetch_break_ = false;
  short_block_ = false;
  TMemData::InternalOpen(keepFields);
  eof_ = false;
  try {
    if (IsSmartFetch()) {
      SmartFetchOpen();
    } else {
      ExecFetch(keepFields);
    }
  } catch (...) {
    // Undoes a half-made opening: a command prepared just for it is unprepared, and a cursor left
    // executed or further goes back to where the set stood before, so the next opening executes
    // afresh.
    if (!prepared_) InternalUnPrepare();
    if (command_->GetCursorState() >= csExecuted) {
      command_->SetCursorState(prepared_ ? csPrepared : csInactive);
    }
    throw;
  }
}

void TDalRecordSet::InternalClose() {
  short_block_ = false;
  ext_fields_info_ready_ = false;
  FreeFetchBuffer();
  // A saved text means the command currently carries another statement. The stage is reset and the
  // text put back, so the next opening starts from the caller's own SQL.
  if (!saved_sql_.empty()) {
    SetSmartFetchStage(sfMetaInfo);
    RestoreSavedSQL();
  }
}

void TDalRecordSet::FreeFetchBuffer() {
  // The buffer must come from the malloc family to match this call. The pointer is cleared because
  // InternalFetch and SkipRows allocate a new buffer when they find nullptr.
  std::free(fetch_buffer_);
  fetch_buffer_ = nullptr;
  fetch_buffer_size_ = 0;
}

void TDalRecordSet::SourceChanged() {
  if (OnDataChanged) {
    OnDataChanged();
  } else {
    TMemData::SourceChanged();
  }
}

// ---- Fetching

bool TDalRecordSet::Fetch(bool fetchBack) {
  // Held for the whole fetch while clones are attached, so that they do not fetch at once.
  TSectionGuard lock(clones_ != nullptr && clones_->Count() > 0 ? &clones_lock_ : nullptr);
  // A set that shares another's data has no cursor of its own to read, so the owner of the rows
  // fetches for it.
  if (HasSourceData()) return static_cast<TMemData*>(Source())->Fetch(fetchBack);
  bool fetched = false;
  const TCommandCursorState state = command_->GetCursorState();
  if (state != csInactive && state != csFetched) {
    bool cancel = false;
    DoBeforeFetch(cancel);
    // A cancelled fetch returns before DoAfterFetch, so neither OnAfterFetch nor the syncing of
    // clones takes place.
    if (cancel) return false;
    try {
      // A server that drops every new session would otherwise have the statement run for ever.
      for (Integer reruns = 0;; ++reruns) {
        try {
          // The rerun sits inside the inner try, so a session lost again while the statement is
          // being rerun counts as one more attempt. InternalFetch has already undone the
          // interrupted block, leaving only whole blocks in the list.
          if (reruns > 0) ReexecuteFetch();
          fetched = InternalFetch(fetchBack);
          break;
        } catch (const EFailOver&) {
          // The session the rows came from is gone and the connection is back.
          if (fetchBack || reruns >= kMaxReconnectAttempts || !CanReexecuteFetch() || !OnFetchFailOver ||
              !OnFetchFailOver())
            throw;
        }
      }
    } catch (...) {
      // After an error the set counts as at its end in the direction of reading, so navigation
      // does not repeat the failing read by itself.
      if (fetchBack) {
        bof_ = true;
      } else {
        eof_ = true;
      }
      DoAfterFetch();
      throw;
    }
    DoAfterFetch();
  }
  if (command_->GetCursorState() == csFetched && NeedUnPrepareAfterFetch()) {
    // The kind is carried over the unprepare because IsQuery still asks the command for it
    // afterwards.
    const TCommandResultKind kind = command_->CommandType();
    InternalUnPrepare();
    command_->SetCommandType(kind);
    prepared_ = false;
  }
  return fetched;
}

void TDalRecordSet::FetchAll() {
  // Stops at the first false, which also comes from a cancelled fetch or an error that
  // ProcessFetchedException handled, so the set may still lack rows.
  while (Fetch(false)) {
  }
}

// A provider that overrides this with true promises that the statement gives the same rows in the
// same order when run again; ReexecuteFetch skips them by count alone.
bool TDalRecordSet::CanReexecuteFetch() { return false; }

void TDalRecordSet::ReexecuteFetch() {
  // The number of rows already in the list. With 50 held, the rerun reads and drops 50, and the
  // next block starts at row 51.
  const Integer held = rows_fetched_;
  if (command_->GetCursorState() > csPrepared) command_->SetCursorState(prepared_ ? csPrepared : csInactive);
  ExecStatement();
  fetch_break_ = false;
  // InternalFetch normally makes this step, but SkipRows calls FetchBlock directly.
  command_->SetCursorState(csFetching);
  SkipRows(held);
}

void TDalRecordSet::SkipRows(Integer count) {
  if (fetch_buffer_ == nullptr) AllocFetchBuffer();
  while (count > 0 && command_->GetCursorState() < csFetched) {
    // The last block is cut to what remains, so no row still wanted is swallowed: 60 rows with
    // fetch_rows_ at 25 are read as 25, 25 and 10.
    const auto capacity = static_cast<Word>(std::min<Integer>(count, fetch_rows_ > 0 ? fetch_rows_ : 1));
    TBlockHeader* block = BlockMan().AllocBlock(capacity);
    InitBlockComplexFields(block);
    Integer rows = 0;
    const auto drop = [&] {
      in_fetching_ = false;
      // Values held by reference are released before the block, since the references to them lie
      // in its memory.
      FreeBlockComplexFields(block);
      BlockMan().FreeBlock(block);
    };
    try {
      in_fetching_ = true;
      FetchBlock(block, false, rows);
    } catch (const Exception& error) {
      drop();
      if (ProcessFetchedException(error)) return;
      throw;
    } catch (...) {
      drop();
      throw;
    }
    drop();
    // The new result is shorter than the old one; without this the loop might never end.
    if (rows == 0) break;
    count -= rows;
  }
}

void TDalRecordSet::DoBeforeFetch(bool& cancel) {
  if (fetch_break_) throw Exception(SFetchCanceled);
  cancel = false;
  if (OnBeforeFetch) OnBeforeFetch(cancel);
  if (cancel) {
    const TCommandCursorState state = command_->GetCursorState();
    // Ends a fetch under way for good: Fetch finds csFetched from now on and reads nothing more. A
    // cursor that was only executed keeps its state and can still be read later.
    if (state == csFetching || state == csFetchingAll) command_->SetCursorState(csFetched);
  }
}

void TDalRecordSet::DoAfterFetch() {
  if (OnAfterFetch) OnAfterFetch();
  SyncClones();
}

void TDalRecordSet::InitBlockComplexFields(TBlockHeader* block) {
  // Clears the object references of the whole block, so that FreeBlockComplexFields finds nullptr
  // rather than stray memory after a partial read. A provider that reports how many records it has
  // begun needs no clearing, as only those are freed.
  if (!has_complex_fields_ || FetchedRecordsBegun() >= 0) return;
  std::vector<const TFieldDesc*> complex;
  ComplexFieldsTo(complex, false);
  for (Integer i = 0; i < block->ItemCount; ++i) {
    Byte* recBuf = ItemRecord(BlockItem(block, i, record_size_));
    for (const TFieldDesc* field : complex) WriteObjectRef(recBuf + field->DataOffset(), nullptr);
  }
}

void TDalRecordSet::FreeBlockComplexFields(TBlockHeader* block) {
  if (!has_complex_fields_) return;
  const Integer begun = FetchedRecordsBegun();
  // With 7 records begun in a block of 25, records 0 to 6 are freed and the other 18, never set
  // up, are not touched.
  const Integer count = begun < 0 ? block->ItemCount : std::min<Integer>(begun, block->ItemCount);
  for (Integer i = 0; i < count; ++i) FreeComplexFields(ItemRecord(BlockItem(block, i, record_size_)), true);
}

// Reads no rows, which InternalFetch takes as the end; a provider overrides it to fill the block
// and report the count.
void TDalRecordSet::FetchBlock(TBlockHeader*, bool, Integer& rowsObtained) { rowsObtained = 0; }

TBlockHeader* TDalRecordSet::BlockForFetch(Word capacity) {
  // The by-key block is used again for each read and only ever grows, so it may have more items
  // than the capacity asked for.
  if (InDataByKeyStage()) {
    if (smart_fetch_block_ == nullptr) {
      smart_fetch_block_ = BlockMan().AllocBlock(capacity, true);
    } else if (smart_fetch_block_->ItemCount < capacity) {
      BlockMan().ResizeBlock(smart_fetch_block_, capacity);
    }
    return smart_fetch_block_;
  }
  if (BlockMan().FirstBlock() == nullptr || !(FreesPassedRows() || CanFetchBack())) {
    return BlockMan().AllocBlock(capacity);
  }
  // One block at a time when rows already passed are never visited again: the rows of the
  // previous block go before the next is read, into the same block when it is the only one.
  TBlockHeader* only = BlockMan().FirstBlock();
  // The memory can be reused only if a single block is left and it has exactly the capacity
  // wanted; otherwise each item is given back and a new block allocated.
  const bool reuse = only->Next == nullptr && only->ItemCount == capacity;
  for (TItemHeader* item = first_item_; item != nullptr;) {
    // Taken before FreeItem, after which the item can no longer be read.
    TItemHeader* next = item->Next;
    FreeComplexFields(ItemRecord(item), true);
    if (!reuse) BlockMan().FreeItem(item);
    item = next;
  }
  first_item_ = nullptr;
  last_item_ = nullptr;
  current_item_ = nullptr;
  if (!reuse) return BlockMan().AllocBlock(capacity);
  // Every free item is one of the block's, about to be overwritten.
  BlockMan().ForgetFreeItems();
  return only;
}

bool TDalRecordSet::InternalFetch(bool fetchBack) {
  if (command_->GetCursorState() < csFetching) command_->SetCursorState(csFetching);
  if (!CanFetch(fetchBack)) return false;

  const bool byKey = InDataByKeyStage();
  const auto capacity = static_cast<Word>(fetch_rows_ > 0 ? fetch_rows_ : 1);
  // Read before BlockForFetch, which may empty the list and with it the number to go on from.
  Integer lastOrder = last_item_ != nullptr ? last_item_->Order : 0;
  TBlockHeader* block = BlockForFetch(capacity);
  if (fetch_buffer_ == nullptr) AllocFetchBuffer();

  InitBlockComplexFields(block);
  // Taken after BlockForFetch: if that freed the passed rows, both are nullptr, and undo returns
  // to an empty list rather than to freed items.
  TItemHeader* const savedFirst = first_item_;
  TItemHeader* const savedLast = last_item_;
  const Integer savedRecordCount = record_count_;
  const Integer savedRowsFetched = rows_fetched_;
  const bool savedShortBlock = short_block_;
  // Drops the block being read and puts the rows and counts back as they were.
  auto undo = [&] {
    in_fetching_ = false;
    FreeBlockComplexFields(block);
    // The by-key block is kept for the next read, and its rows were never in the list, so there is
    // nothing to restore for it.
    if (!byKey && BlockMan().FirstBlock() != nullptr) {
      BlockMan().FreeBlock(block);
      first_item_ = savedFirst;
      last_item_ = savedLast;
      // LinkBlock may already have joined the old ends to the dropped block, so the links are cut
      // as well as the ends restored.
      if (first_item_ != nullptr) first_item_->Prev = nullptr;
      if (last_item_ != nullptr) last_item_->Next = nullptr;
      if (current_item_ != nullptr && current_item_->Block == block) current_item_ = nullptr;
      record_count_ = savedRecordCount;
      rows_fetched_ = savedRowsFetched;
      short_block_ = savedShortBlock;
    }
  };
  Integer rows = 0;
  try {
    in_fetching_ = true;
    FetchBlock(block, fetchBack, rows);
    // Runs before the rows are linked, so the filtering and calculated fields that follow linking
    // see decrypted values.
    DecryptBlock(block, rows);
    in_fetching_ = false;
    last_rows_obtained_ = rows;
    if (rows == 0) {
      FreeBlockComplexFields(block);
      if (!byKey) {
        BlockMan().FreeBlock(block);
        FreeFetchBuffer();
      }
      NoRowsFetched(fetchBack);
      if (!byKey && BlockMan().FirstBlock() == nullptr) InitData();
      return false;
    }
    if (byKey) {
      LinkByKeyBlock(block, rows);
    } else {
      LinkBlock(block, rows, fetchBack);
      if (FreesPassedRows() && !fetchBack) {
        // Record numbers go on from the block before.
        for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) item->Order = ++lastOrder;
      }
    }
    ProcessFetchedBlock(block, fetchBack);
  } catch (const Exception& error) {
    undo();
    if (ProcessFetchedException(error)) return false;
    throw;
  } catch (...) {
    // Not one of ours (out of memory in a value write): undone all the same, never handled.
    undo();
    throw;
  }
  if (byKey) return true;
  // Left until the block is processed: up to here undo can still free the block whole.
  ReleaseUnusedItems(block, rows);
  if (IsCursorDone()) FreeFetchBuffer();
  return true;
}

// Needs count to be at least 1, which InternalFetch ensures by returning early when there are no
// rows. Sets neither serials nor order numbers.
void TDalRecordSet::LinkByKeyBlock(TBlockHeader* block, Integer count) {
  // The rows are merged into the list by key later; here they are chained among themselves only.
  for (Integer i = 0; i < block->ItemCount; ++i) {
    TItemHeader* item = BlockItem(block, i, record_size_);
    item->Block = block;
    if (i < count) {
      item->Flag = kItemUsed;
      InitItem(item);
      item->Prev = i > 0 ? BlockItem(block, i - 1, record_size_) : nullptr;
      item->Next = i + 1 < count ? BlockItem(block, i + 1, record_size_) : nullptr;
    } else {
      item->Flag = kItemFree;
      item->Prev = nullptr;
      item->Next = nullptr;
      item->Status = usUnmodified;
    }
  }
  block->UsedItems = static_cast<Word>(count);
  CalcRecords(BlockItem(block, 0, record_size_), BlockItem(block, count - 1, record_size_));
}

// Joins the block's first count items, at least one, to the end of the list, or to its front when
// fetching back, and continues the numbering from the neighbour.
void TDalRecordSet::LinkBlock(TBlockHeader* block, Integer count, bool fetchBack) {
  TItemHeader* firstNew = BlockItem(block, 0, record_size_);
  TItemHeader* lastNew = BlockItem(block, count - 1, record_size_);
  for (Integer i = 0; i < block->ItemCount; ++i) {
    TItemHeader* item = BlockItem(block, i, record_size_);
    item->Block = block;
    item->Flag = kItemUsed;
    if (i < count) {
      InitItem(item);
      item->Serial = BlockMan().NextSerial();
      item->Prev = i > 0 ? BlockItem(block, i - 1, record_size_) : nullptr;
      item->Next = i + 1 < count ? BlockItem(block, i + 1, record_size_) : nullptr;
    } else {
      // An item past the rows goes to the free list (ReleaseUnusedItems, or with the block): whoever
      // takes it from there sets it up.
      item->Prev = nullptr;
      item->Next = nullptr;
    }
  }
  // Until the unused items go to the free list, the whole block counts as in use.
  block->UsedItems = block->ItemCount;

  if (!fetchBack) {
    if (FreesPassedRows() || first_item_ == nullptr) {
      first_item_ = firstNew;
      last_item_ = nullptr;
    }
    Integer order = last_item_ != nullptr ? last_item_->Order : 0;
    if (last_item_ != nullptr) {
      last_item_->Next = firstNew;
      firstNew->Prev = last_item_;
    }
    for (TItemHeader* item = firstNew;; item = item->Next) {
      item->Order = ++order;
      if (item == lastNew) break;
    }
    last_item_ = lastNew;
  } else {
    // Numbers run down from the neighbour: if the first row is 11, five new rows become 6 to 10.
    // With an empty list they start from the end, so the last new row gets the number
    // record_count_.
    Integer order = first_item_ != nullptr ? first_item_->Order : record_count_ + 1;
    if (first_item_ != nullptr) {
      first_item_->Prev = lastNew;
      lastNew->Next = first_item_;
    } else {
      last_item_ = lastNew;
    }
    for (TItemHeader* item = lastNew;; item = item->Prev) {
      item->Order = --order;
      if (item == firstNew) break;
    }
    first_item_ = firstNew;
  }
  first_item_->Prev = nullptr;
  last_item_->Next = nullptr;
  CalcRecords(firstNew, lastNew);
  AfterFetchBlock(block, count, fetchBack);
  if (!fetchBack) {
    // This is the count ReexecuteFetch skips by, so it must cover just the forward rows taken from
    // the result.
    if (!short_block_) rows_fetched_ += count;
    // A provider may hand back fewer rows than asked while more are to come: only a short block
    // that ends the result stops the counting.
    if (count < block->ItemCount && IsCursorDone()) short_block_ = true;
  }
}

void TDalRecordSet::ReleaseUnusedItems(TBlockHeader* block, Integer count) {
  BlockMan().FreeItemsFrom(block, count);
}

void TDalRecordSet::AfterFetchBlock(TBlockHeader* block, Integer count, bool fetchBack) {
  if (IsFiltered() && !fetch_all_) {
    // Renumbering starts at the new row next to those already in the list: the last one when
    // fetching back, the first otherwise. Without a filter, or with fetch-all on, the rows are
    // simply added to the count.
    TItemHeader* from =
        fetchBack ? BlockItem(block, count - 1, record_size_) : BlockItem(block, 0, record_size_);
    RenumberItems(from, !short_block_, fetchBack);
  } else if (!fetchBack && !short_block_) {
    record_count_ += count;
  }
}

// ---- Navigation

void TDalRecordSet::GetNextRecord(Byte* recBuf) {
  if (GetEOF()) return;
  TItemHeader* item = GetBOF() || current_item_ == nullptr ? first_item_ : current_item_->Next;
  if (first_item_ == nullptr) {
    if (!Fetch(false)) {
      current_item_ = nullptr;
      eof_ = true;
      return;
    }
    item = first_item_;
  }
  for (;;) {
    if (item == nullptr) {
      // A set that holds one block at a time frees the rows before this one: nothing to go on from.
      TItemHeader* oldLast = FreesPassedRows() || CanFetchBack() ? nullptr : last_item_;
      if (!Fetch(false)) {
        current_item_ = nullptr;
        eof_ = true;
        return;
      }
      if (FreesPassedRows() || CanFetchBack()) {
        first_item_->Prev = nullptr;
        last_item_->Next = nullptr;
      }
      // Goes on with the first new row: the one after the old end, or the head of the list when it
      // was empty or replaced. If the filter hides the whole block, the loop comes back here for
      // the next one.
      item = oldLast == nullptr || oldLast->Next == nullptr ? first_item_ : oldLast->Next;
      continue;
    }
    if (KnownVisible(item) || !OmitRecord(item)) break;
    item = item->Next;
  }
  current_item_ = item;
  bof_ = false;
  eof_ = false;
  // Passing nullptr moves the position without copying a record.
  if (recBuf != nullptr) BlockMan().GetRecord(item, recBuf);
}

void TDalRecordSet::GetPriorRecord(Byte* recBuf) {
  // Passed rows are gone, so any step back lands before the first row.
  if (FreesPassedRows()) {
    bof_ = true;
    current_item_ = nullptr;
    return;
  }
  if (!CanFetchBack()) {
    TMemData::GetPriorRecord(recBuf);
    return;
  }
  if (GetBOF()) return;
  TItemHeader* item = GetEOF() || current_item_ == nullptr ? last_item_ : current_item_->Prev;
  if (last_item_ == nullptr) {
    if (!Fetch(true)) {
      current_item_ = nullptr;
      bof_ = true;
      return;
    }
    item = last_item_;
  }
  for (;;) {
    if (item == nullptr) {
      if (!Fetch(true)) {
        current_item_ = nullptr;
        bof_ = true;
        return;
      }
      // The new head and tail must end in nullptr, as the loop recognises the end of the loaded
      // rows by it.
      first_item_->Prev = nullptr;
      last_item_->Next = nullptr;
      item = last_item_;
      continue;
    }
    if (KnownVisible(item) || !OmitRecord(item)) break;
    item = item->Prev;
  }
  current_item_ = item;
  bof_ = false;
  eof_ = false;
  if (recBuf != nullptr) BlockMan().GetRecord(item, recBuf);
}

void TDalRecordSet::DeleteRecord() {
  if (!FreesPassedRows() || current_item_ == nullptr) {
    TMemData::DeleteRecord();
    return;
  }
  DoDeleteRecord(ItemRecord(current_item_));
  // With more rows in the block the next one is there to move to, and nothing has to be read.
  if (current_item_->Next != nullptr) {
    RemoveRecord();
    return;
  }
  // The last row of the block goes with the block the next read replaces; the rows read then
  // take its number.
  --current_item_->Order;
  // If row 25 is deleted, its item now counts as 24; InternalFetch continues from that, so the
  // next row read becomes 25.
  --record_count_;
  Fetch(false);
  current_item_ = first_item_;
  if (current_item_ == nullptr) eof_ = true;
}

void TDalRecordSet::FilterUpdated() {
  const TCommandCursorState state = command_->GetCursorState();
  const bool moreToCome = state != csInactive && state != csFetched;
  try {
    TMemData::FilterUpdated();
  } catch (...) {
    // The base judges by the loaded rows alone. If none of them passes the filter, later ones
    // still may, so the set must not stay at its end or GetNextRecord would return without
    // fetching.
    if (moreToCome) eof_ = false;
    throw;
  }
  if (moreToCome) eof_ = false;
}

void TDalRecordSet::SortItems() {
  // Sorting, or going back to the fetch order, needs every row.
  if (order_saved_ || !IndexFieldNames().empty()) FetchAll();
  TMemData::SortItems();
}

void TDalRecordSet::CheckIndexFields() {
  if (uni_directional_) throw Exception(SIndexFieldNamesWithUniDirectional);
}

void TDalRecordSet::InitSortColumn(TSortColumn* column) {
  TMemData::InitSortColumn(column);
  // The connection's default replaces the sort type chosen by the base, so it is applied second;
  // without a connection the base's choice stays.
  if (TDalConnection* connection = GetConnection())
    column->SortType = static_cast<TSortType>(connection->DefaultSortType());
}

}  // namespace halvoy
