/*
 * Holds the shared table of field types that a mapping rule may name, and applies connection
 * option changes to the owning connection. InitializeDAOptions must run before FieldTypeInfos is
 * called, and FinalizeDAOptions ends the table's life. CheckType looks a rule up in that table and
 * hands back an exception object for its caller to raise. The option setters keep the value in the
 * option object and, for settings the server connection knows, forward it through PassToServer
 * when the owner has such a connection. Some setters first disconnect the owner or require it to
 * be closed, so the order of their steps matters.
 */
#include "Common/components/DAOptions.h"

#include "Common/CommonConsts.h"
#include "Common/base/DalTypes.h"
#include "Common/components/DBAccess.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TFieldTypeInfo, TObject)
HALVOY_CLASS_IMPL(TFieldTypeInfos, TObject)
HALVOY_FIELD_TYPE_MAP_IMPL(TDAFieldTypeMap, TFieldTypeMap)
HALVOY_CLASS_IMPL(TDAConnectionOptions, TPersistent)
HALVOY_CLASS_IMPL(TPoolingOptions, TPersistent)
HALVOY_CLASS_IMPL(TDAConnectionSSLOptions, TPersistent)

// ---- Field-type names --------------------------------------------------------------------------

namespace {

struct TFieldTypeRow {
  TFieldType type;
  const char* name;
  bool length;
  bool scale;
};

// The two flags are length and scale, in that order. A type without a row cannot be used in a
// rule, because CheckType reports it as unsupported. Only the BCD rows take a scale.
constexpr TFieldTypeRow kFieldTypeRows[] = {
    {ftBoolean, "Boolean", false, false},
    {ftSmallint, "Smallint", false, false},
    {ftWord, "Word", false, false},
    {ftInteger, "Integer", false, false},
    {ftLargeint, "Largeint", false, false},
    {ftFloat, "Float", false, false},
    {ftCurrency, "Currency", false, false},
    {ftBCD, "BCD", true, true},
    {ftFMTBcd, "FMTBCD", true, true},
    {ftDate, "Date", false, false},
    {ftTime, "Time", false, false},
    {ftDateTime, "DateTime", false, false},
    {ftTimeStamp, "TimeStamp", false, false},
    {ftString, "String", true, false},
    {ftWideString, "WideString", true, false},
    {ftMemo, "Memo", false, false},
    {ftWideMemo, "WideMemo", false, false},
    {ftBytes, "Bytes", true, false},
    {ftVarBytes, "VarBytes", true, false},
    {ftBlob, "Blob", false, false},
    {ftGuid, "Guid", false, false},
};

// The function-local static is built on first use, so it does not depend on the initialisation
// order of other globals. The pointer it holds stays null until InitializeDAOptions fills it.
std::unique_ptr<TFieldTypeInfos>& FieldTypeInfosHolder() {
  static std::unique_ptr<TFieldTypeInfos> holder;
  return holder;
}

}  // namespace

TFieldTypeInfos::TFieldTypeInfos() : list_(std::make_unique<TDalObjectList>()) {
  for (const TFieldTypeRow& row : kFieldTypeRows) {
    // The local owner covers the entry until Add has returned, so a throwing Add does not leak it.
    // The release afterwards keeps the entry alive beyond this pass of the loop.
    auto info = MakeOwned<TFieldTypeInfo>(row.type, row.name, row.length, row.scale);
    list_->Add(info.get());
    info.release();
  }
}

// Defined here because the header only forward-declares TDalObjectList, and deleting list_ needs
// the complete type.
TFieldTypeInfos::~TFieldTypeInfos() = default;

Integer TFieldTypeInfos::Count() const { return list_->Count(); }

// The cast holds because the constructor is the only place that adds to list_, and it adds nothing
// but TFieldTypeInfo objects.
TFieldTypeInfo* TFieldTypeInfos::Items(Integer index) const {
  return static_cast<TFieldTypeInfo*>(list_->Items(index));
}

TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(TFieldType fieldType) const {
  for (Integer i = 0; i < list_->Count(); ++i) {
    if (Items(i)->FieldType() == fieldType) return Items(i);
  }
  return nullptr;
}

// The checks run in a fixed order and the first failure is returned. ftInteger with length 10
// fails on the length; ftString with length 20 and scale 2 passes the length check and fails on
// the scale; ftBCD with 18 and 4 gives nil. A length of 0 counts as given, since only -1 means
// none.
std::unique_ptr<EInvalidFieldTypeMapping> TFieldTypeInfos::CheckType(TFieldType fieldType, Integer length,
                                                                     Integer scale) const {
  if (fieldType == ftUnknown) return std::make_unique<EInvalidFieldTypeMapping>(SFieldTypeNotDefined);
  const TFieldTypeInfo* info = FindTypeInfo(fieldType);
  if (info == nullptr) {
    return std::make_unique<EInvalidFieldTypeMapping>(
        SUnsupportedFieldType, std::initializer_list<TVarRec>{IntToStr(Integer{fieldType})});
  }
  if (!info->LengthAllowed() && length != -1) {
    return std::make_unique<EInvalidFieldTypeMapping>(SFieldTypeLengthNotAllowed,
                                                      std::initializer_list<TVarRec>{info->Name()});
  }
  if (!info->ScaleAllowed() && scale != -1) {
    return std::make_unique<EInvalidFieldTypeMapping>(SFieldTypeScaleNotAllowed,
                                                      std::initializer_list<TVarRec>{info->Name()});
  }
  return nullptr;
}

// The reference lasts until FinalizeDAOptions or another InitializeDAOptions call, either of which
// destroys the table behind it.
TFieldTypeInfos& FieldTypeInfos() {
  Assert(FieldTypeInfosHolder() != nullptr, "Field type names are not initialised");
  return *FieldTypeInfosHolder();
}

void InitializeDAOptions() { FieldTypeInfosHolder() = std::make_unique<TFieldTypeInfos>(); }

void FinalizeDAOptions() { FieldTypeInfosHolder().reset(); }

// ---- Options of a connection -------------------------------------------------------------------

namespace {

// A setting reaches the owner's server connection when there is one.
void PassToServer(const TCustomDAConnection* owner, Integer prop, const Variant& value) {
  if (owner != nullptr && owner->ServerConnection() != nullptr)
    owner->ServerConnection()->SetProp(prop, value);
}

}  // namespace

TPersistent* TDAConnectionOptions::GetOwner() const { return owner_; }

void TDAConnectionOptions::SetDisconnectedMode(bool value) {
  // The owner disconnects while the old mode is still stored, so an exception from Disconnect
  // leaves the option as it was. An unchanged value skips the disconnect but is still passed on
  // below.
  if (value != disconnected_mode_ && owner_ != nullptr) owner_->Disconnect();
  disconnected_mode_ = value;
  PassToServer(owner_, prDisconnectedMode, value);
}

// Unlike the boolean setters here, this one sends nothing when the value is unchanged.
void TDAConnectionOptions::SetDefaultSortType(TSortType value) {
  if (value == default_sort_type_) return;
  default_sort_type_ = value;
  PassToServer(owner_, prDefaultSortType, Integer{value});
}

void TDAConnectionOptions::SetEnableBCD(bool value) {
  enable_bcd_ = value;
  PassToServer(owner_, prEnableBCD, value);
}

void TDAConnectionOptions::SetEnableFMTBCD(bool value) {
  enable_fmt_bcd_ = value;
  PassToServer(owner_, prEnableFMTBCD, value);
}

void TDAConnectionOptions::SetUuidWithBraces(bool value) {
  uuid_with_braces_ = value;
  PassToServer(owner_, prUuidWithBraces, value);
}

// Because the target's setters run, copying can disconnect the target's owner and sends the values
// to its server connection. The target keeps its own owner.
void TDAConnectionOptions::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TDAConnectionOptions*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  target->SetKeepDesignConnected(keep_design_connected_);
  target->SetDisconnectedMode(disconnected_mode_);
  target->SetLocalFailover(local_failover_);
  target->SetEnableBCD(enable_bcd_);
  target->SetEnableFMTBCD(enable_fmt_bcd_);
  target->SetAllowImplicitConnect(allow_implicit_connect_);
  target->SetUuidWithBraces(uuid_with_braces_);
}

TPersistent* TPoolingOptions::GetOwner() const { return owner_; }

void TPoolingOptions::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TPoolingOptions*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  // The fields are copied directly, as the pooling setters have no side effects either. owner_ is
  // left out so that the target stays with its own connection.
  target->pool_id_ = pool_id_;
  target->min_pool_size_ = min_pool_size_;
  target->max_pool_size_ = max_pool_size_;
  target->connection_lifetime_ = connection_lifetime_;
  target->validate_ = validate_;
}

TPersistent* TDAConnectionSSLOptions::GetOwner() const { return owner_; }

// Comparing first lets an equal value be assigned even while the owner is open. CheckInactive
// comes before the store, so if it raises, neither the field nor the server connection has
// changed.
void TDAConnectionSSLOptions::Change(String& field, const String& value, Integer prop) {
  if (value == field) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  field = value;
  PassToServer(owner_, prop, value);
}

// Each setter must pair its field with the matching property code, since Change stores by the one
// and sends by the other.
void TDAConnectionSSLOptions::SetCipher(const String& value) { Change(cipher_, value, prSSLCipher); }
void TDAConnectionSSLOptions::SetCA(const String& value) { Change(ca_, value, prSSLCA); }
void TDAConnectionSSLOptions::SetKey(const String& value) { Change(key_, value, prSSLKey); }
void TDAConnectionSSLOptions::SetCert(const String& value) { Change(cert_, value, prSSLCert); }

}  // namespace halvoy
