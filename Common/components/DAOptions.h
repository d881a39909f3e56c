// The component layer's field-type names and map, and the option objects of a connection.
#pragma once

#include <memory>

#include "Common/dataset/FieldTypeMap.h"
#include "Common/store/DalCompare.h"
#include "Common/types/DalDataTypeMap.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

class TCustomDAConnection;
class TDalObjectList;

// ---- Field-type names --------------------------------------------------------------------------

class TFieldTypeInfo : public TObject {
  HALVOY_CLASS(TFieldTypeInfo, TObject)
 public:
  TFieldTypeInfo(TFieldType fieldType, String name, bool lengthAllowed, bool scaleAllowed)
      : field_type_(fieldType),
        name_(std::move(name)),
        length_allowed_(lengthAllowed),
        scale_allowed_(scaleAllowed) {}

  TFieldType FieldType() const noexcept { return field_type_; }
  const String& Name() const noexcept { return name_; }
  bool LengthAllowed() const noexcept { return length_allowed_; }
  bool ScaleAllowed() const noexcept { return scale_allowed_; }

 private:
  TFieldType field_type_;
  String name_;
  bool length_allowed_;
  bool scale_allowed_;
};

// The field types a mapping rule may name, with whether a rule may give them a length or scale.
class TFieldTypeInfos : public TObject {
  HALVOY_CLASS(TFieldTypeInfos, TObject)
 public:
  // Filled with the standard table.
  TFieldTypeInfos();
  ~TFieldTypeInfos() override;
  TFieldTypeInfos(const TFieldTypeInfos&) = delete;
  TFieldTypeInfos& operator=(const TFieldTypeInfos&) = delete;

  Integer Count() const;
  TFieldTypeInfo* Items(Integer index) const;
  // The first entry of the type; nil when none.
  TFieldTypeInfo* FindTypeInfo(TFieldType fieldType) const;
  // What is wrong with a rule giving fieldType this length and scale (-1: none given), or nil;
  // the caller raises it.
  std::unique_ptr<EInvalidFieldTypeMapping> CheckType(TFieldType fieldType, Integer length,
                                                      Integer scale) const;

 private:
  std::unique_ptr<TDalObjectList> list_;
};

// The one table, made by InitializeDAOptions and freed by FinalizeDAOptions.
TFieldTypeInfos& FieldTypeInfos();

void InitializeDAOptions();
void FinalizeDAOptions();

// The field-type map of the components; the providers' maps derive from it.
class TDAFieldTypeMap : public TFieldTypeMap {
  HALVOY_CLASS(TDAFieldTypeMap, TFieldTypeMap)
 public:
  static TFieldTypeInfos& GetFieldTypeInfos() { return FieldTypeInfos(); }
};

// ---- Options of a connection -------------------------------------------------------------------

// Options that reach the server connection go to it at once when the owner has one.
class TDAConnectionOptions : public TPersistent {
  HALVOY_CLASS(TDAConnectionOptions, TPersistent)
 public:
  explicit TDAConnectionOptions(TCustomDAConnection* owner) : owner_(owner) {}

  TCustomDAConnection* Owner() const noexcept { return owner_; }
  TPersistent* GetOwner() const override;

  bool KeepDesignConnected() const noexcept { return keep_design_connected_; }
  void SetKeepDesignConnected(bool value) noexcept { keep_design_connected_ = value; }
  bool DisconnectedMode() const noexcept { return disconnected_mode_; }
  // A change disconnects the owner first.
  void SetDisconnectedMode(bool value);
  bool LocalFailover() const noexcept { return local_failover_; }
  void SetLocalFailover(bool value) noexcept { local_failover_ = value; }
  TSortType DefaultSortType() const noexcept { return default_sort_type_; }
  void SetDefaultSortType(TSortType value);
  bool EnableBCD() const noexcept { return enable_bcd_; }
  void SetEnableBCD(bool value);
  bool EnableFMTBCD() const noexcept { return enable_fmt_bcd_; }
  void SetEnableFMTBCD(bool value);
  // Whether datasets may open the connection themselves.
  bool AllowImplicitConnect() const noexcept { return allow_implicit_connect_; }
  void SetAllowImplicitConnect(bool value) noexcept { allow_implicit_connect_ = value; }
  // Whether the server connection writes a GUID in braces; not published.
  bool UuidWithBraces() const noexcept { return uuid_with_braces_; }
  void SetUuidWithBraces(bool value);

 protected:
  // Onto other connection options: everything but DefaultSortType, through the setters.
  void AssignTo(TPersistent* dest) const override;

 private:
  bool keep_design_connected_ = true;
  bool disconnected_mode_ = false;
  bool local_failover_ = false;
  TSortType default_sort_type_ = stCaseSensitive;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  bool allow_implicit_connect_ = true;
  bool uuid_with_braces_ = true;
  TCustomDAConnection* owner_;
};

// How a connection takes server connections from the pool.
class TPoolingOptions : public TPersistent {
  HALVOY_CLASS(TPoolingOptions, TPersistent)
 public:
  explicit TPoolingOptions(TCustomDAConnection* owner) : owner_(owner) {}

  TCustomDAConnection* Owner() const noexcept { return owner_; }
  TPersistent* GetOwner() const override;

  Integer PoolId() const noexcept { return pool_id_; }
  void SetPoolId(Integer value) noexcept { pool_id_ = value; }
  Integer MinPoolSize() const noexcept { return min_pool_size_; }
  void SetMinPoolSize(Integer value) noexcept { min_pool_size_ = value; }
  Integer MaxPoolSize() const noexcept { return max_pool_size_; }
  void SetMaxPoolSize(Integer value) noexcept { max_pool_size_ = value; }
  Integer ConnectionLifetime() const noexcept { return connection_lifetime_; }
  void SetConnectionLifetime(Integer value) noexcept { connection_lifetime_ = value; }
  bool Validate() const noexcept { return validate_; }
  void SetValidate(bool value) noexcept { validate_ = value; }

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  TCustomDAConnection* owner_;
  Integer pool_id_ = 0;
  Integer min_pool_size_ = 0;
  Integer max_pool_size_ = 100;
  Integer connection_lifetime_ = 0;
  bool validate_ = false;
};

// Secure-transport settings; a change needs the owner closed and reaches its server connection.
class TDAConnectionSSLOptions : public TPersistent {
  HALVOY_CLASS(TDAConnectionSSLOptions, TPersistent)
 public:
  explicit TDAConnectionSSLOptions(TCustomDAConnection* owner) : owner_(owner) {}

  TCustomDAConnection* Owner() const noexcept { return owner_; }
  TPersistent* GetOwner() const override;

  const String& Cipher() const noexcept { return cipher_; }
  void SetCipher(const String& value);
  const String& CA() const noexcept { return ca_; }
  void SetCA(const String& value);
  const String& Key() const noexcept { return key_; }
  void SetKey(const String& value);
  const String& Cert() const noexcept { return cert_; }
  void SetCert(const String& value);

 private:
  void Change(String& field, const String& value, Integer prop);

  TCustomDAConnection* owner_;
  String cipher_;
  String ca_;
  String key_;
  String cert_;
};

}  // namespace halvoy
