/*
 * Holds the setters and copy routines behind a query dataset's settings objects, each of which
 * points back to the dataset that owns it. Setters generally store the new value, then push it to
 * the dataset, its in-memory data, its record set or its command; where the data or command does
 * not exist yet, the stored value is all that changes. Settings that shape fields or buffers
 * demand a closed dataset before anything is stored. Conditions work differently: they remember
 * the base SQL and rebuild the statement from it after a change. Encryption adds a full pass that
 * edits and posts the rows inside the update transaction.
 */
#include "Common/components/DADataSetOptions.h"

#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalRecordSet.h"
#include "platform/db/DbConsts.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDADataSetOptions, TPersistent)
HALVOY_CLASS_IMPL(TSmartFetchOptions, TPersistent)
HALVOY_COLLECTION_ITEM_IMPL(TDACondition, TCollectionItem)
HALVOY_CLASS_IMPL(TDAConditions, TCollection)
HALVOY_CLASS_IMPL(TDAEncryption, TPersistent)

// ---- TDADataSetOptions ---------------------------------------------------------------------------

TPersistent* TDADataSetOptions::GetOwner() const { return owner_; }

// Comes before the assignment in the setters that use it, so a refused change leaves the old value
// in place.
void TDADataSetOptions::CheckClosed() const { owner_->CheckInactive(); }

void TDADataSetOptions::SetSetFieldsReadOnly(bool value) {
  if (value == set_fields_read_only_) return;
  set_fields_read_only_ = value;
  owner_->SetRecordSetProp(prSetFieldsReadOnly, value);
}

// No closed dataset is demanded here. Marking the field definitions as not updated makes them be
// built again with the new setting instead of being reused.
void TDADataSetOptions::SetRequiredFields(bool value) {
  if (value == required_fields_) return;
  required_fields_ = value;
  owner_->SetRequiredFields(value);
  owner_->FieldDefs()->SetUpdated(false);
}

void TDADataSetOptions::SetNumberRange(bool value) {
  number_range_ = value;
  owner_->TMemDataSet::SetNumberRange(value);
}

// The unprepare runs while the old value is still stored, and an unchanged value returns first so
// that a prepared statement is not dropped for nothing.
void TDADataSetOptions::SetAutoPrepare(bool value) {
  if (value == auto_prepare_) return;
  owner_->UnPrepare();
  auto_prepare_ = value;
}

// The data object may not exist yet, in which case only the stored value changes. There is no
// early return for an equal value, so setting it again pushes it to the data again.
void TDADataSetOptions::SetTrimFixedChar(bool value) {
  trim_fixed_char_ = value;
  if (TData* data = owner_->Data()) data->SetTrimFixedChar(value);
}

void TDADataSetOptions::SetTrimVarChar(bool value) {
  trim_var_char_ = value;
  if (TData* data = owner_->Data()) data->SetTrimVarChar(value);
}

void TDADataSetOptions::SetSetEmptyStrToNull(bool value) {
  set_empty_str_to_null_ = value;
  if (TData* data = owner_->Data()) data->SetEmptyStrToNull(value);
}

// The closed check has no equality test before it, so even setting the current value fails on an
// open dataset. SetFlatBuffers behaves the same way.
void TDADataSetOptions::SetLongStrings(bool value) {
  CheckClosed();
  long_strings_ = value;
  owner_->SetRecordSetProp(prLongStrings, value);
  owner_->FieldDefs()->SetUpdated(false);
}

void TDADataSetOptions::SetFlatBuffers(bool value) {
  CheckClosed();
  flat_buffers_ = value;
  owner_->SetRecordSetProp(prFlatBuffers, value);
}

void TDADataSetOptions::SetQuoteNames(bool value) {
  if (value == quote_names_) return;
  quote_names_ = value;
  // Without a server command there is no statement to rebuild, so the stored flag is enough. With
  // one, the property must reach the command before the rebuild, or the statement would be built
  // with the old quoting.
  if (owner_->ServerCommand() == nullptr) return;
  owner_->SetCommandProp(prQuoteNames, value);
  owner_->RebuildStatement();
}

void TDADataSetOptions::SetCompressBlobMode(TCompressBlobMode value) {
  if (value == compress_blob_mode_) return;
  CheckClosed();
  compress_blob_mode_ = value;
  owner_->SetRecordSetProp(prCompressBlobMode, Integer{value});
  owner_->FieldDefs()->SetUpdated(false);
}

void TDADataSetOptions::SetFullRefresh(bool value) {
  if (value == full_refresh_) return;
  full_refresh_ = value;
  owner_->SetRecordSetProp(prFullRefresh, value);
}

void TDADataSetOptions::SetLocalMasterDetail(bool value) {
  if (value == local_master_detail_) return;
  CheckClosed();
  // The local link's filter follows the switch: on, the dataset filters its rows by the master's
  // values; off, the master's values go to the statement's parameters, whose condition the
  // statement now carries.
  local_master_detail_ = value;
  owner_->UpdateLocalDetailFilter(owner_->LinkDefined());
}

void TDADataSetOptions::SetFieldOrigins(TFieldOrigins value) {
  if (value == field_origins_) return;
  CheckClosed();
  field_origins_ = value;
  owner_->SetRecordSetProp(prFieldOrigins, Byte{value});
}

void TDADataSetOptions::SetDefaultValues(bool value) {
  if (value == default_values_) return;
  CheckClosed();
  default_values_ = value;
  owner_->SetRecordSetProp(prDefaultValues, value);
}

void TDADataSetOptions::SetExtendedFieldsInfo(bool value) {
  if (value == extended_fields_info_) return;
  CheckClosed();
  extended_fields_info_ = value;
  owner_->SetRecordSetProp(prExtendedFieldsInfo, value);
}

void TDADataSetOptions::SetEnableBCD(bool value) {
  if (value == enable_bcd_) return;
  CheckClosed();
  enable_bcd_ = value;
  // The BCD switches go to the command, unlike most of their neighbours, which go to the record
  // set.
  owner_->SetCommandProp(prEnableBCD, value);
}

void TDADataSetOptions::SetEnableFMTBCD(bool value) {
  if (value == enable_fmt_bcd_) return;
  CheckClosed();
  enable_fmt_bcd_ = value;
  owner_->SetCommandProp(prEnableFMTBCD, value);
}

void TDADataSetOptions::SetMasterFieldsNullable(bool value) {
  if (value == master_fields_nullable_) return;
  master_fields_nullable_ = value;
  // The condition changes with the option, so the statement is sent again.
  owner_->ResetSQL();
  // The master's values are bound after the reset, so they land in the parameters of the statement
  // that was just sent again.
  owner_->BindMasterParams(owner_->Params());
}

void TDADataSetOptions::SetInsertAllSetFields(bool value) {
  if (value == insert_all_set_fields_) return;
  CheckClosed();
  insert_all_set_fields_ = value;
  owner_->SetRecordSetProp(prInsertAllSetFields, value);
}

Cardinal TDADataSetOptions::DetailDelay() const { return owner_->TMemDataSet::DetailDelay(); }

void TDADataSetOptions::SetDetailDelay(Cardinal value) { owner_->SetDetailDelay(value); }

bool TDADataSetOptions::CacheCalcFields() const { return owner_->TMemDataSet::CacheCalcFields(); }

// The current value is read from the dataset, since this class keeps no copy that could drift from
// it.
void TDADataSetOptions::SetCacheCalcFields(bool value) {
  if (value == CacheCalcFields()) return;
  owner_->TMemDataSet::SetCacheCalcFields(value);
}

// Copies through the setters so that the target's dataset, data and command follow each value. The
// target should be closed: SetLongStrings and SetFlatBuffers check that even for equal values, and
// a failure there leaves the options above them already copied. DetailDelay and CacheCalcFields
// are held by the dataset and are not part of the copy.
void TDADataSetOptions::AssignTo(TPersistent* dest) const {
  auto* d = dynamic_cast<TDADataSetOptions*>(dest);
  if (d == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->SetSetFieldsReadOnly(set_fields_read_only_);
  d->SetRequiredFields(required_fields_);
  d->SetStrictUpdate(strict_update_);
  d->SetNumberRange(number_range_);
  d->SetQueryRecCount(query_rec_count_);
  d->SetAutoPrepare(auto_prepare_);
  d->SetReturnParams(return_params_);
  d->SetTrimFixedChar(trim_fixed_char_);
  d->SetTrimVarChar(trim_var_char_);
  d->SetSetEmptyStrToNull(set_empty_str_to_null_);
  d->SetLongStrings(long_strings_);
  d->SetRemoveOnRefresh(remove_on_refresh_);
  d->SetFlatBuffers(flat_buffers_);
  d->SetQuoteNames(quote_names_);
  d->SetCompressBlobMode(compress_blob_mode_);
  d->SetFullRefresh(full_refresh_);
  d->SetLocalMasterDetail(local_master_detail_);
  d->SetFieldOrigins(field_origins_);
  d->SetDefaultValues(default_values_);
  d->SetExtendedFieldsInfo(extended_fields_info_);
  d->SetUpdateBatchSize(update_batch_size_);
  d->SetUpdateAllFields(update_all_fields_);
  d->SetPrepareUpdateSQL(prepare_update_sql_);
  d->SetEnableBCD(enable_bcd_);
  d->SetEnableFMTBCD(enable_fmt_bcd_);
  d->SetMasterFieldsNullable(master_fields_nullable_);
  d->SetInsertAllSetFields(insert_all_set_fields_);
}

// ---- TSmartFetchOptions --------------------------------------------------------------------------

TSmartFetchOptions::TSmartFetchOptions(TCustomDADataSet* owner)
    : owner_(owner),
      sql_get_key_values_(MakeOwned<TStringList>()),
      sql_get_data_values_(MakeOwned<TStringList>()) {}

TSmartFetchOptions::~TSmartFetchOptions() = default;

TPersistent* TSmartFetchOptions::GetOwner() const { return owner_; }

TStrings* TSmartFetchOptions::SQLGetKeyValues() const noexcept { return sql_get_key_values_.get(); }

TStrings* TSmartFetchOptions::SQLGetDataValues() const noexcept { return sql_get_data_values_.get(); }

void TSmartFetchOptions::SetSQLGetKeyValues(const TStrings* value) { sql_get_key_values_->Assign(value); }

void TSmartFetchOptions::CheckIndexFieldNames() const {
  // Trimming makes an index of blanks only count as none. A real index order raises an error,
  // because a live block cannot be combined with it.
  if (!Trim(owner_->IndexFieldNames()).empty()) DatabaseError(SIndexFieldNamesWithLiveBlock, owner_);
}

void TSmartFetchOptions::SetEnabled(bool value) {
  if (value == enabled_) return;
  owner_->CheckInactive();
  // The index matters only when both switches end up on, so turning smart fetch off, or on without
  // a live block, passes with a sorted dataset.
  if (value && live_block_) CheckIndexFieldNames();
  enabled_ = value;
  // Turning on starts the record set at the metadata stage and turning off clears the stage.
  // Without a record set only the flag is kept.
  if (TDalRecordSet* rs = owner_->RecordSet()) rs->SetSmartFetchStage(value ? sfMetaInfo : sfNone);
}

void TSmartFetchOptions::SetLiveBlock(bool value) {
  if (value == live_block_) return;
  owner_->CheckInactive();
  // Checked even while smart fetch is off, so the pair cannot become invalid later just by
  // enabling it.
  if (value) CheckIndexFieldNames();
  live_block_ = value;
  owner_->SetRecordSetProp(prLiveBlock, value);
}

void TSmartFetchOptions::SetPrefetchedFields(const String& value) {
  if (value == prefetched_fields_) return;
  owner_->CheckInactive();
  prefetched_fields_ = value;
  owner_->SetRecordSetProp(prPrefetchedFields, value);
}

void TSmartFetchOptions::AssignTo(TPersistent* dest) const {
  auto* d = dynamic_cast<TSmartFetchOptions*>(dest);
  if (d == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  // A live block going off goes first, so smart fetch over a sorted dataset can be copied.
  if (!live_block_) d->SetLiveBlock(false);
  // The setters return early on equal values, so a target that already matches can be open; a
  // differing value needs it closed. The two statement lists below are copied directly, with no
  // such check.
  d->SetEnabled(enabled_);
  d->SetLiveBlock(live_block_);
  d->SetPrefetchedFields(prefetched_fields_);
  d->sql_get_key_values_->Assign(sql_get_key_values_.get());
  d->sql_get_data_values_->Assign(sql_get_data_values_.get());
}

// ---- Conditions ----------------------------------------------------------------------------------

void TDACondition::SetValue(const String& value) {
  if (value == value_) return;
  value_ = value;
  // The owning collection is told only while its conditions are in force. If this condition is
  // itself disabled, the combined text stays the same and Apply returns without touching the SQL.
  if (auto* conditions = dynamic_cast<TDAConditions*>(Collection());
      conditions != nullptr && conditions->Enabled())
    conditions->Apply();
}

void TDACondition::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  if (auto* conditions = dynamic_cast<TDAConditions*>(Collection());
      conditions != nullptr && conditions->Enabled())
    conditions->Apply();
}

// Writes the fields directly instead of using the setters, so copying a condition into an enabled
// collection does not rebuild the statement once per field.
void TDACondition::AssignTo(TPersistent* dest) const {
  if (auto* d = dynamic_cast<TDACondition*>(dest)) {
    d->name_ = name_;
    d->value_ = value_;
    d->enabled_ = enabled_;
    return;
  }
  TCollectionItem::AssignTo(dest);
}

TDAConditions::TDAConditions(TCustomDADataSet* owner)
    : TCollection(CollectionItemClass<TDACondition>()), owner_(owner) {}

TPersistent* TDAConditions::GetOwner() const { return owner_; }

String TDAConditions::Text() const {
  String text;
  for (Integer i = 0; i < Count(); ++i) {
    const TDACondition* condition = Items(i);
    // Conditions "A = 1", a disabled "B = 2" and "C = 3 OR D = 4" give "(A = 1)\rAND\r(C = 3 OR D
    // = 4)". The parentheses keep an OR inside one condition from spreading over its neighbours.
    // With nothing to join, the result is empty.
    if (!condition->Enabled() || condition->Value().empty()) continue;
    if (!text.empty()) text += "\rAND\r";
    text += "(" + condition->Value() + ")";
  }
  return text;
}

// Rebuilds from the base SQL each time, so conditions do not pile up: after "A = 1" changes to "A
// = 2", the WHERE gets only "(A = 2)". An unchanged text returns early while enabled. Called while
// disabled, it also switches the conditions on.
void TDAConditions::Apply() {
  const String text = Text();
  if (enabled_ && text == applied_text_) return;
  applied_text_ = text;
  // Read before the SQL changes, because changing it can close the dataset and the open state
  // would be lost.
  const bool wasActive = owner_->Active();
  TDAParams saved(nullptr);
  TStringList* sql = owner_->SQL();
  // A non-empty base means conditions were applied before. The parameters are saved first, since
  // setting the text can rebuild their list and drop their values. Otherwise the current SQL
  // becomes the base.
  if (!saved_base_sql_.empty()) {
    saved.Assign(owner_->Params());
    if (sql->Text() != saved_base_sql_) sql->SetText(saved_base_sql_);
  } else {
    saved_base_sql_ = sql->Text();
  }
  if (!text.empty()) {
    owner_->AddWhereToSQL(text);
    for (Integer i = 0; i < saved.Count(); ++i) {
      // Values return by name; a parameter that the new statement no longer has is skipped.
      if (TParam* param = owner_->Params()->FindParam(saved.Items(i)->Name())) param->Assign(saved.Items(i));
    }
  }
  if (wasActive) owner_->Open();
  enabled_ = true;
}

void TDAConditions::Enable() {
  // Clearing the flag gets past the early return in Apply, so the statement is rebuilt even if the
  // text is the same as last time.
  enabled_ = false;
  applied_text_.clear();
  Apply();
}

void TDAConditions::Disable() {
  if (!enabled_) return;
  enabled_ = false;
  applied_text_.clear();
  if (saved_base_sql_.empty()) return;
  const bool wasActive = owner_->Active();
  if (owner_->SQL()->Text() != saved_base_sql_) owner_->SQL()->SetText(saved_base_sql_);
  // With the base forgotten, the next Enable takes whatever SQL the dataset has then as its new
  // base.
  saved_base_sql_.clear();
  if (wasActive) owner_->Open();
}

// Copies the state as recorded, including the base SQL and the applied text, without calling
// Apply; the target dataset's own statement is not changed here.
void TDAConditions::AssignTo(TPersistent* dest) const {
  if (auto* d = dynamic_cast<TDAConditions*>(dest)) {
    d->saved_base_sql_ = saved_base_sql_;
    d->enabled_ = enabled_;
    d->applied_text_ = applied_text_;
    d->TCollection::Assign(this);
    return;
  }
  TCollection::AssignTo(dest);
}

// ---- Encryption ----------------------------------------------------------------------------------

TPersistent* TDAEncryption::GetOwner() const { return owner_; }

// The free notification moves from the old encryptor to the new one, so the dataset hears when the
// one in use is destroyed. The dataset is disconnected before the swap, so no open rows span two
// encryptors.
void TDAEncryption::SetEncryptor(TDalEncryptor* value) {
  if (value == encryptor_) return;
  if (encryptor_ != nullptr) encryptor_->RemoveFreeNotification(owner_);
  if (value != nullptr) value->FreeNotification(owner_);
  owner_->Disconnect(true);
  encryptor_ = value;
  if (TDalRecordSet* rs = owner_->RecordSet()) rs->SetEncryptor(value);
}

void TDAEncryption::SetFields(const String& value) {
  if (value == fields_) return;
  owner_->CheckInactive();
  fields_ = value;
  owner_->SetRecordSetProp(prEncryptedFields, value);
}

// All preconditions are tested before any state changes, so these errors need no restoring.
// Pending updates are refused because they would otherwise be applied along with the pass.
void TDAEncryption::EncryptData(bool commit) {
  TCustomDADataSet* ds = owner_;
  if (!ds->Active() || ds->State() != dsBrowse)
    DatabaseErrorFmt(SDataSetNotInState, {String("dsBrowse")}, ds);
  if (ds->UpdatesPending()) DatabaseError(SDataSetHasPendingUpdates, ds);
  if (encryptor_ == nullptr) DatabaseError(SEncryptorNotDefined, ds);
  if (Trim(fields_).empty()) DatabaseError(SEncryptionFieldsNotDefined, ds);

  TBookmark bookmark = ds->GetBookmark();
  ds->DisableControls();
  // Every field is written back, so the encryptor sees each listed value on its way out.
  const bool updateAllFields = ds->Options()->UpdateAllFields();
  ds->Options()->SetUpdateAllFields(true);
  TDATransaction* transaction = ds->GetUsedUpdateTransaction();
  // Remembered before the start, since it later decides both whether to commit unasked and how to
  // roll back.
  const bool startedHere = transaction != nullptr && !transaction->Active();
  const bool multiple = TDBAccessUtils::IsMultipleTransactionsSupported(ds->GetUsedConnection());
  // Runs on success and on failure. The bookmark is freed and the controls are enabled again even
  // if the dataset was closed meanwhile; only the jump back needs it open.
  auto restore = [&] {
    ds->Options()->SetUpdateAllFields(updateAllFields);
    if (ds->Active()) ds->GotoBookmark(bookmark);
    ds->FreeBookmark(bookmark);
    ds->EnableControls();
  };
  try {
    if (startedHere) transaction->StartTransaction();
    ds->First();
    while (!ds->Eof()) {
      ds->Edit();
      for (Integer i = 0; i < ds->FieldCount(); ++i) {
        TField* field = ds->Fields()->Fields(i);
        // Assigning a field its own value leaves the data the same but makes it part of the row's
        // update. Fields that cannot be modified are skipped.
        if (field->CanModify()) field->SetValue(field->Value());
      }
      ds->Post();
      ds->Next();
    }
    // With cached updates Post only fills the cache, so the rows are sent here, before the commit.
    if (ds->CachedUpdates()) ds->ApplyUpdates();
    // A transaction the caller had already started, with commit false, stays open for the caller
    // to finish.
    if (transaction != nullptr && (startedHere || commit)) {
      if (multiple) {
        transaction->CommitRetaining();
      } else {
        transaction->Commit();
      }
    }
    // The cache is settled only after the commit went through, so a failed commit can still hand
    // the rows back through RestoreUpdates.
    if (ds->CachedUpdates()) ds->CommitUpdates();
  } catch (...) {
    try {
      // A row still being edited is cancelled first, then the cached rows become pending again,
      // then the transaction is undone.
      if (ds->State() != dsBrowse) ds->Cancel();
      if (ds->CachedUpdates() && ds->RecordSet() != nullptr) ds->RecordSet()->RestoreUpdates();
      if (transaction != nullptr && transaction->Active()) {
        // The retaining rollback is used only for a caller's transaction on a connection that
        // supports several. Otherwise the transaction ends, even one the caller started.
        if (!multiple || startedHere) {
          transaction->Rollback();
        } else {
          transaction->RollbackRetaining();
        }
      }
    } catch (...) {
      // The pass's own failure is the one reported.
    }
    restore();
    throw;
  }
  restore();
}

void TDAEncryption::AssignTo(TPersistent* dest) const {
  if (auto* d = dynamic_cast<TDAEncryption*>(dest)) {
    // The encryptor goes first: a new one disconnects the dataset, which lets SetFields pass its
    // closed check. With the same encryptor and different fields, the target must already be
    // closed.
    d->SetEncryptor(encryptor_);
    d->SetFields(fields_);
    return;
  }
  TPersistent::AssignTo(dest);
}

}  // namespace halvoy
