// The server layer's field description: the record store's with what the server said of the
// column, the mapping to another data type, the encryption bit and the column's table.
#pragma once

#include "Common/crypto/DalEncryptor.h"
#include "Common/store/FieldDesc.h"

namespace halvoy {

class TDalMapRule;
class TOnDemandConverter;
class TSQLInfo;

class TDalFieldDesc : public TFieldDesc {
  HALVOY_CLASS(TDalFieldDesc, TFieldDesc)
 public:
  explicit TDalFieldDesc(TDataClass recordSetClass) : TFieldDesc(recordSetClass) { MarkServerDesc(); }

  // With a converter the field shows the converter's type and the mapped length.
  Word GetLength() const override;
  Word GetDataType() const override;
  // Assertion failure unless the source is a server field description too.
  void Assign(const TFieldDesc& source) override;
  // Also the mapping, encryption, prefetch marks and the quoted names.
  void ForgetOpenMarks() override;
  // Marks the field against the table being updated: set read only, a field of no table or of
  // another table becomes read only; otherwise read only is cleared and such a field is no
  // longer required. Only data fields change.
  virtual void ApplyUpdatingTable(bool setReadOnly, const TDalTableInfo* updatingTable);
  // The actual name as statements write it: quoted always, or only where it needs quotes. Each
  // form is kept once made.
  virtual String GetActualNameQuoted(const TSQLInfo& sqlInfo, bool alwaysQuote);

  Word DBType() const noexcept { return db_type_; }
  void SetDBType(Word value) noexcept { db_type_ = value; }
  Integer DBLength() const noexcept { return db_length_; }
  void SetDBLength(Integer value) noexcept { db_length_ = value; }
  Integer DBScale() const noexcept { return db_scale_; }
  void SetDBScale(Integer value) noexcept { db_scale_ = value; }
  bool IsPrefetched() const noexcept { return is_prefetched_; }
  void SetIsPrefetched(bool value) noexcept { is_prefetched_ = value; }
  TDalMapRule* MapRule() const noexcept { return map_rule_; }
  void SetMapRule(TDalMapRule* value) noexcept { map_rule_ = value; }
  Integer MapLength() const noexcept { return map_length_; }
  void SetMapLength(Integer value) noexcept { map_length_ = value; }
  Integer MapScale() const noexcept { return map_scale_; }
  void SetMapScale(Integer value) noexcept { map_scale_ = value; }
  bool MapHasValueLen() const noexcept { return map_has_value_len_; }
  void SetMapHasValueLen(bool value) noexcept { map_has_value_len_ = value; }
  TOnDemandConverter* OnDemandConverter() const noexcept { return on_demand_converter_; }
  void SetOnDemandConverter(TOnDemandConverter* value) noexcept { on_demand_converter_ = value; }
  // The encryptor's operations bound to an encrypted field; empty for the others.
  const TEncryptProc& EncryptProc() const noexcept { return encrypt_proc_; }
  void SetEncryptProc(const TEncryptProc& value) noexcept { encrypt_proc_ = value; }
  const TDecryptProc& DecryptProc() const noexcept { return decrypt_proc_; }
  void SetDecryptProc(const TDecryptProc& value) noexcept { decrypt_proc_ = value; }
  // -1: not encrypted; else the bit in the low byte and the byte index above it.
  Integer EncryptState() const noexcept { return encrypt_state_; }
  void SetEncryptState(Integer value) noexcept { encrypt_state_ = value; }
  bool IsNational() const noexcept { return is_national_; }
  void SetIsNational(bool value) noexcept { is_national_ = value; }

 private:
  Word db_type_ = 0;
  Integer db_length_ = 0;
  Integer db_scale_ = 0;
  bool is_prefetched_ = false;
  TDalMapRule* map_rule_ = nullptr;  // not owned
  Integer map_length_ = -1;
  Integer map_scale_ = -1;
  bool map_has_value_len_ = false;
  TOnDemandConverter* on_demand_converter_ = nullptr;  // not owned
  TEncryptProc encrypt_proc_;
  TDecryptProc decrypt_proc_;
  Integer encrypt_state_ = -1;
  bool is_national_ = false;
  String actual_name_quoted_[2];  // [0] where needed, [1] always
};

// desc as the server layer's description, or nullptr: told by the mark the class sets (an open
// asks it of every field's description several times).
inline TDalFieldDesc* AsDalFieldDesc(TFieldDesc* desc) {
  return desc != nullptr && desc->IsServerDesc() ? static_cast<TDalFieldDesc*>(desc) : nullptr;
}
inline const TDalFieldDesc* AsDalFieldDesc(const TFieldDesc* desc) {
  return AsDalFieldDesc(const_cast<TFieldDesc*>(desc));
}

}  // namespace halvoy
