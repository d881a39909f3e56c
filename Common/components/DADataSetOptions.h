// The settings every query dataset owns: its options, smart fetch, named conditions and field
// encryption. Each setter passes a change at once to the dataset, its record set or its command.
#pragma once

#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"

namespace halvoy {

class TCustomDADataSet;
class TDalEncryptor;
class TStringList;
class TStrings;

enum TCompressBlobMode : Byte { cbNone, cbClient, cbServer, cbClientServer };
enum TFieldOrigins : Byte { foNone, foField, foTableAndField, foTableAliasAndField };

class TDADataSetOptions : public TPersistent {
  HALVOY_CLASS(TDADataSetOptions, TPersistent)
 public:
  explicit TDADataSetOptions(TCustomDADataSet* owner) : owner_(owner) {}
  TPersistent* GetOwner() const override;
  TCustomDADataSet* Owner() const noexcept { return owner_; }

  bool SetFieldsReadOnly() const noexcept { return set_fields_read_only_; }
  void SetSetFieldsReadOnly(bool value);
  bool RequiredFields() const noexcept { return required_fields_; }
  void SetRequiredFields(bool value);
  bool StrictUpdate() const noexcept { return strict_update_; }
  void SetStrictUpdate(bool value) noexcept { strict_update_ = value; }
  bool NumberRange() const noexcept { return number_range_; }
  void SetNumberRange(bool value);
  bool QueryRecCount() const noexcept { return query_rec_count_; }
  void SetQueryRecCount(bool value) noexcept { query_rec_count_ = value; }
  bool AutoPrepare() const noexcept { return auto_prepare_; }
  // A change unprepares the dataset first.
  void SetAutoPrepare(bool value);
  bool ReturnParams() const noexcept { return return_params_; }
  void SetReturnParams(bool value) noexcept { return_params_ = value; }
  bool TrimFixedChar() const noexcept { return trim_fixed_char_; }
  void SetTrimFixedChar(bool value);
  bool TrimVarChar() const noexcept { return trim_var_char_; }
  void SetTrimVarChar(bool value);
  bool SetEmptyStrToNull() const noexcept { return set_empty_str_to_null_; }
  void SetSetEmptyStrToNull(bool value);
  bool LongStrings() const noexcept { return long_strings_; }
  void SetLongStrings(bool value);
  bool RemoveOnRefresh() const noexcept { return remove_on_refresh_; }
  void SetRemoveOnRefresh(bool value) noexcept { remove_on_refresh_ = value; }
  bool FlatBuffers() const noexcept { return flat_buffers_; }
  void SetFlatBuffers(bool value);
  bool QuoteNames() const noexcept { return quote_names_; }
  // With a server command, the dataset rebuilds its statement (and reopens when it was open).
  void SetQuoteNames(bool value);
  TCompressBlobMode CompressBlobMode() const noexcept { return compress_blob_mode_; }
  void SetCompressBlobMode(TCompressBlobMode value);
  bool FullRefresh() const noexcept { return full_refresh_; }
  void SetFullRefresh(bool value);
  bool LocalMasterDetail() const noexcept { return local_master_detail_; }
  void SetLocalMasterDetail(bool value);
  TFieldOrigins FieldOrigins() const noexcept { return field_origins_; }
  void SetFieldOrigins(TFieldOrigins value);
  bool DefaultValues() const noexcept { return default_values_; }
  void SetDefaultValues(bool value);
  bool ExtendedFieldsInfo() const noexcept { return extended_fields_info_; }
  void SetExtendedFieldsInfo(bool value);
  Integer UpdateBatchSize() const noexcept { return update_batch_size_; }
  void SetUpdateBatchSize(Integer value) noexcept { update_batch_size_ = value; }
  bool UpdateAllFields() const noexcept { return update_all_fields_; }
  void SetUpdateAllFields(bool value) noexcept { update_all_fields_ = value; }
  bool PrepareUpdateSQL() const noexcept { return prepare_update_sql_; }
  void SetPrepareUpdateSQL(bool value) noexcept { prepare_update_sql_ = value; }
  bool EnableBCD() const noexcept { return enable_bcd_; }
  void SetEnableBCD(bool value);
  bool EnableFMTBCD() const noexcept { return enable_fmt_bcd_; }
  void SetEnableFMTBCD(bool value);
  bool MasterFieldsNullable() const noexcept { return master_fields_nullable_; }
  void SetMasterFieldsNullable(bool value);
  bool InsertAllSetFields() const noexcept { return insert_all_set_fields_; }
  void SetInsertAllSetFields(bool value);
  // Kept by the dataset itself.
  Cardinal DetailDelay() const;
  void SetDetailDelay(Cardinal value);
  bool CacheCalcFields() const;
  void SetCacheCalcFields(bool value);
  // The legacy stored property "FieldsOrigin": True reads as foTableAndField, False as foNone.
  void ReadFieldsOrigin(bool value) { SetFieldOrigins(value ? foTableAndField : foNone); }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  // The dataset's inactive check, for options that need it closed.
  void CheckClosed() const;

  TCustomDADataSet* owner_;
  bool set_fields_read_only_ = true;
  bool required_fields_ = true;
  bool strict_update_ = true;
  bool number_range_ = false;
  bool query_rec_count_ = false;
  bool auto_prepare_ = false;
  bool return_params_ = false;
  bool trim_fixed_char_ = true;
  bool trim_var_char_ = false;
  bool set_empty_str_to_null_ = false;
  bool long_strings_ = true;
  bool remove_on_refresh_ = true;
  bool flat_buffers_ = false;
  bool quote_names_ = false;
  TCompressBlobMode compress_blob_mode_ = cbNone;
  bool full_refresh_ = false;
  bool local_master_detail_ = false;
  TFieldOrigins field_origins_ = foNone;
  bool default_values_ = false;
  bool extended_fields_info_ = false;
  Integer update_batch_size_ = 1;
  bool update_all_fields_ = false;
  bool prepare_update_sql_ = false;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  bool master_fields_nullable_ = false;
  bool insert_all_set_fields_ = false;
};

class TSmartFetchOptions : public TPersistent {
  HALVOY_CLASS(TSmartFetchOptions, TPersistent)
 public:
  explicit TSmartFetchOptions(TCustomDADataSet* owner);
  ~TSmartFetchOptions() override;
  TPersistent* GetOwner() const override;

  bool Enabled() const noexcept { return enabled_; }
  // Needs a closed dataset; with LiveBlock on, also an empty IndexFieldNames.
  void SetEnabled(bool value);
  bool LiveBlock() const noexcept { return live_block_; }
  void SetLiveBlock(bool value);
  const String& PrefetchedFields() const noexcept { return prefetched_fields_; }
  void SetPrefetchedFields(const String& value);
  TStrings* SQLGetKeyValues() const noexcept;
  void SetSQLGetKeyValues(const TStrings* value);
  // Kept for the data-values statement.
  TStrings* SQLGetDataValues() const noexcept;

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  void CheckIndexFieldNames() const;

  TCustomDADataSet* owner_;
  bool enabled_ = false;
  bool live_block_ = true;
  String prefetched_fields_;
  TOwned<TStringList> sql_get_key_values_;
  TOwned<TStringList> sql_get_data_values_;
};

class TDACondition : public TCollectionItem {
  HALVOY_CLASS(TDACondition, TCollectionItem)
 public:
  explicit TDACondition(TCollection* collection) : TCollectionItem(collection) {}

  const String& Name() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  // An SQL condition.
  const String& Value() const noexcept { return value_; }
  void SetValue(const String& value);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  String name_;
  String value_;
  bool enabled_ = true;
};

class TDAConditions : public TCollection {
  HALVOY_CLASS(TDAConditions, TCollection)
 public:
  explicit TDAConditions(TCustomDADataSet* owner);
  TPersistent* GetOwner() const override;
  TDACondition* Items(Integer index) const { return static_cast<TDACondition*>(TCollection::Items(index)); }

  // The dataset's SQL before conditions were added.
  const String& SavedBaseSQL() const noexcept { return saved_base_sql_; }
  bool Enabled() const noexcept { return enabled_; }
  // The combined text last applied.
  const String& AppliedText() const noexcept { return applied_text_; }
  // The values of the enabled conditions that have one, each "(value)", joined by CR AND CR.
  String Text() const;
  // Applies the conditions to the dataset's SQL, reopening it when it was open.
  void Enable();
  // Puts the saved SQL back.
  void Disable();
  // After a change of a condition while enabled.
  void Apply();

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TCustomDADataSet* owner_;
  String saved_base_sql_;
  bool enabled_ = false;
  String applied_text_;
};

class TDAEncryption : public TPersistent {
  HALVOY_CLASS(TDAEncryption, TPersistent)
 public:
  explicit TDAEncryption(TCustomDADataSet* owner) : owner_(owner) {}
  TPersistent* GetOwner() const override;

  TDalEncryptor* Encryptor() const noexcept { return encryptor_; }
  // A change closes and unprepares the dataset; the dataset follows the encryptor's removal.
  void SetEncryptor(TDalEncryptor* value);
  const String& Fields() const noexcept { return fields_; }
  // Needs a closed dataset.
  void SetFields(const String& value);
  // Rewrites every row of the open dataset so that the listed fields are stored encrypted, in the
  // update transaction; commits when the pass started that transaction or commit is asked.
  void EncryptData(bool commit = false);

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  friend class TCustomDADataSet;
  TCustomDADataSet* owner_;
  TDalEncryptor* encryptor_ = nullptr;
  String fields_;
};

}  // namespace halvoy
