/*
 * Lets a converter decide the type and length a server column shows; the mapping, the encryption
 * marks and the quoted names made on demand last at most until ForgetOpenMarks resets them.
 */
#include "Common/server/DalFieldDesc.h"

#include "Common/server/DalSqlInfo.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_FIELD_DESC_IMPL(TDalFieldDesc, TFieldDesc)

Word TDalFieldDesc::GetLength() const {
  // The cast turns an unset map_length_ of -1 into 65535, so the length must be set along with the
  // converter.
  return on_demand_converter_ != nullptr ? static_cast<Word>(map_length_) : TFieldDesc::GetLength();
}

Word TDalFieldDesc::GetDataType() const {
  return on_demand_converter_ != nullptr ? on_demand_converter_->DestinationType()
                                         : TFieldDesc::GetDataType();
}

void TDalFieldDesc::Assign(const TFieldDesc& source) {
  TFieldDesc::Assign(source);
  Assert(Is<TDalFieldDesc>(&source), "Not a server field description");
  const auto& from = static_cast<const TDalFieldDesc&>(source);
  db_type_ = from.db_type_;
  db_length_ = from.db_length_;
  db_scale_ = from.db_scale_;
  map_rule_ = from.map_rule_;
  // Taken through the getter: a source without a converter gives its plain length here, not -1.
  map_length_ = from.GetLength();
  map_scale_ = from.map_scale_;
  map_has_value_len_ = from.map_has_value_len_;
  on_demand_converter_ = from.on_demand_converter_;
}

void TDalFieldDesc::ForgetOpenMarks() {
  TFieldDesc::ForgetOpenMarks();
  is_prefetched_ = false;
  map_rule_ = nullptr;
  map_length_ = -1;
  map_scale_ = -1;
  map_has_value_len_ = false;
  on_demand_converter_ = nullptr;
  if (encrypt_proc_) encrypt_proc_ = TEncryptProc();
  if (decrypt_proc_) decrypt_proc_ = TDecryptProc();
  encrypt_state_ = -1;
  is_national_ = false;
  for (String& quoted : actual_name_quoted_)
    if (!quoted.empty()) quoted.clear();
}

void TDalFieldDesc::ApplyUpdatingTable(bool setReadOnly, const TDalTableInfo* updatingTable) {
  if (FieldDescKind() != fdkData) return;
  // A field of no table counts as foreign even when updatingTable is null, where comparing the
  // pointers alone would match.
  const bool otherTable = TableInfo() == nullptr || TableInfo() != updatingTable;
  if (setReadOnly) {
    if (otherTable) SetReadOnly(true);
  } else {
    SetReadOnly(false);
    if (otherTable) SetRequired(false);
  }
}

String TDalFieldDesc::GetActualNameQuoted(const TSQLInfo& sqlInfo, bool alwaysQuote) {
  String& cached = actual_name_quoted_[alwaysQuote ? 1 : 0];
  if (cached.empty()) {
    // The first sqlInfo decides the kept text; a later call with another one gets the same form
    // until ForgetOpenMarks empties it.
    cached = alwaysQuote || sqlInfo.QuotesNeeded(ActualName()) ? sqlInfo.Quote(ActualName()) : ActualName();
  }
  return cached;
}

}  // namespace halvoy
