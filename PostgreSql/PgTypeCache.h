// The type cache of a PostgreSQL connection: type OIDs to the record store's data types (a fixed
// table for built-in types, described and cached type objects for user types), type modifiers, the
// field type a column or parameter takes under the session's and the dataset's settings, and the
// OIDs that parameters are sent with.
#pragma once

#include <mutex>
#include <vector>

#include "Common/base/SharedObject.h"
#include "Common/store/FieldDesc.h"

namespace halvoy {

class TPgSQLConnection;
class TPgRowType;

// What a user type is, as the catalogue tells it.
enum TPgTypeKind : Byte { tkBase, tkDomain, tkComposite, tkGeometry, tkGeography };

// A user type described from the catalogue; reference-counted, kept by the cache.
class TPgType : public TSharedObject {
  HALVOY_CLASS(TPgType, TSharedObject)
 public:
  TPgType() = default;
  ~TPgType() override;

  Cardinal TypeOID() const noexcept { return type_oid_; }
  // Schema and name joined by ".", each as the server names it.
  const String& FullName() const noexcept { return full_name_; }
  bool Described() const noexcept { return described_; }
  TPgTypeKind Kind() const noexcept { return kind_; }
  // The base type of a domain; 0 for other kinds.
  Cardinal BaseTypeOID() const noexcept { return base_type_oid_; }
  // The table behind a composite type, whose columns are its attributes; 0 for other kinds.
  Cardinal RelationOID() const noexcept { return relation_oid_; }
  // The attribute layout of a composite type once the cache built it; null before.
  TPgRowType* RowType() const noexcept { return row_type_; }

  // Reads the type from the catalogue over connection; false when no type has that OID.
  bool Describe(TPgSQLConnection& connection, Cardinal oid);
  // The same by schema and name (unquoted, as stored).
  bool DescribeByName(TPgSQLConnection& connection, const String& schema, const String& name);

 private:
  bool DescribeWhere(TPgSQLConnection& connection, const String& condition);

  Cardinal type_oid_ = 0;
  String full_name_;
  bool described_ = false;
  TPgTypeKind kind_ = tkBase;
  Cardinal base_type_oid_ = 0;
  Cardinal relation_oid_ = 0;
  TPgRowType* row_type_ = nullptr;

  friend class TPgSQLTypes;
};

// What MapDataType weighs besides the type: the command's, record set's and dataset's settings.
struct TPgMapOptions {
  // A mapping rule's data type; 0 without a rule.
  Word RuleDataType = 0;
  bool AllFieldsAsText = false;
  bool UnknownAsText = false;
  bool RefCursorAsText = false;
  bool EnableFMTBCD = false;
  bool EnableBCD = false;
  bool OIDAsInt = false;
  bool FlatBuffers = false;
  bool LongStrings = true;
};

// The field type MapDataType chose.
struct TPgFieldType {
  Word DataType = 0;
  Word SubDataType = 0;
  Integer Length = 0;
  Integer Scale = 0;
  Integer BufferSize = 0;
  bool Fixed = false;
  // The described user type for a composite or geometry column; not referenced for the caller.
  TPgType* Type = nullptr;
  // The layout of a composite column's rows (data type 35); not referenced for the caller.
  TPgRowType* RowType = nullptr;
};

class TPgSQLTypes : public TObject {
  HALVOY_CLASS(TPgSQLTypes, TObject)
 public:
  explicit TPgSQLTypes(TPgSQLConnection* connection);
  ~TPgSQLTypes() override;
  TPgSQLTypes(const TPgSQLTypes&) = delete;
  TPgSQLTypes& operator=(const TPgSQLTypes&) = delete;

  // The data-type code of an OID; user types are asked of the catalogue only under the
  // connection's CompositeObjects, DomainBaseTypes or GeometryObjects. type gets the described
  // composite or geometry type, else null.
  Word GetTypeCode(Cardinal oid, TPgType** type = nullptr);
  // Length and scale a type modifier declares (numeric: precision and scale).
  static void DecodeTypeModifier(Cardinal oid, Integer modifier, Integer& length, Integer& scale);
  // The field type of a column or parameter of type oid with the declared length and scale.
  TPgFieldType MapDataType(Cardinal oid, Integer declaredLength, Integer scale, const TPgMapOptions& options,
                           TDataClass dataClass);
  // The OID a parameter of the data type is described with in Parse.
  static Cardinal GetTypeOID(Word dataType, Word subType);

  // The cached type object of oid, described on a spare connection on first use; null when the
  // catalogue has no such type. Not referenced for the caller.
  TPgType* GetType(Cardinal oid);
  // The same by name ("schema.name", or a name in the current schema).
  TPgType* GetTypeByName(const String& name);
  // The row type of a composite type, its attributes laid out from the catalogue on first use
  // (nested composites and domains over them through this cache), a domain over a composite
  // answering with its base's; null for other kinds. Not referenced for the caller.
  TPgRowType* GetRowType(TPgType* type);
  // The same by OID and by name; null when no composite type answers.
  TPgRowType* GetRowType(Cardinal oid);
  TPgRowType* GetRowTypeByName(const String& name);

  // Forgets every described type (a reconnect may meet other types).
  void Clear();
  // Called as a session opens: the user types' OIDs belong to one database, so the types described
  // in another one are forgotten.
  void OpenedDatabase(const String& key);

 private:
  // The cached described type of oid; null when none.
  TPgType* FindDescribed(Cardinal oid);
  // A new type object described by describe on a spare connection, cached unless one of its OID
  // was cached meanwhile; null when the catalogue has no such type.
  template <class F>
  TPgType* DescribeAndKeep(F describe);
  // The field type of one attribute of a composite type.
  TPgFieldType MapAttributeType(Cardinal oid, Integer modifier);

  TPgSQLConnection* connection_;
  std::mutex unknown_lock_;
  std::vector<Cardinal> unknown_;
  std::mutex types_lock_;
  std::vector<TPgType*> types_;
  // Server, port and database the cached types were described in.
  String database_key_;
};

}  // namespace halvoy
