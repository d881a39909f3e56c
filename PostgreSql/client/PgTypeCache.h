// The type cache of a PostgreSQL connection: type OIDs to the record store's data types (a fixed
// table for built-in types, described and cached type objects for user types), type modifiers, the
// field type a column or parameter takes under the session's and the dataset's settings, and the
// OIDs that parameters are sent with.
#pragma once

#include <mutex>
#include <vector>

#include "Common/store/FieldDesc.h"

namespace halvoy {

class TPgSQLConnection;
class TPgType;
class TPgDomainType;
class TPgGisGeometryType;
class TPgGisGeographyType;
class TPgRowType;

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

  bool operator==(const TPgMapOptions&) const = default;
};

// What MapDataType reads of the connection: a type maps alike under equal settings.
struct TPgTypingSettings {
  Integer BytesPerChar = 1;
  Integer NumericLimitsPrecision = 0;
  Integer NumericLimitsScale = 0;
  bool UseUnicode = false;
  bool IntervalAsText = false;
  bool GeometricObjects = false;
  bool GeometryObjects = false;
  bool CompositeObjects = false;
  bool DomainBaseTypes = false;
  bool EnableBCD = false;
  bool EnableFMTBCD = false;
  bool PgDateTimeObjects = false;
  bool RedshiftServer = false;

  bool operator==(const TPgTypingSettings&) const = default;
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
  // connection's CompositeObjects, DomainBaseTypes or GeometryObjects. type gets the row type of a
  // composite or the geometry or geography type, else null.
  Word GetTypeCode(Cardinal oid, TPgType** type = nullptr);
  // Length and scale a type modifier declares (numeric: precision and scale).
  static void DecodeTypeModifier(Cardinal oid, Integer modifier, Integer& length, Integer& scale);
  // The field type of a column or parameter of type oid with the declared length and scale.
  TPgFieldType MapDataType(Cardinal oid, Integer declaredLength, Integer scale, const TPgMapOptions& options,
                           TDataClass dataClass);
  // The connection's settings MapDataType reads now.
  TPgTypingSettings TypingSettings() const;
  // Whether the OID is a type every server has, whose code asks nothing of the catalogue.
  static bool IsBuiltInType(Cardinal oid);
  // The OID a parameter of the data type is described with in Parse.
  static Cardinal GetTypeOID(Word dataType, Word subType);

  // The type of the class (exactly) with the OID, described on first use: the catalogue is asked
  // once per OID, on a spare connection, and each class takes that description when it is of the
  // class's kind (a row type lays its attributes out then). Null when no type of the kind has the
  // OID. Not referenced for the caller. No class: TPgType, any kind.
  TPgType* GetType(Cardinal oid, TClass cls = nullptr);
  // The same by name ("schema.name", or a name in the current schema; quoted parts keep their
  // case).
  TPgType* GetTypeByName(const String& name, TClass cls = nullptr);
  TPgDomainType* GetDomainType(Cardinal oid);
  TPgGisGeometryType* GetGeometryType(Cardinal oid);
  TPgGisGeographyType* GetGeographyType(Cardinal oid);
  // The row type of a composite type, a domain over one answering with its base's; null for
  // other kinds. Not referenced for the caller.
  TPgRowType* GetRowType(Cardinal oid);
  TPgRowType* GetRowTypeByName(const String& name);
  // The same for a type described as any class.
  TPgRowType* GetRowType(TPgType* type);
  // The field type of one attribute of a composite type (a type without a kind of its own keeps
  // its text).
  TPgFieldType MapAttributeType(Cardinal oid, Integer modifier);

  // Forgets every described type (a reconnect may meet other types).
  void Clear();
  // Called as a session opens: the user types' OIDs belong to one database, so the types described
  // in another one are forgotten.
  void OpenedDatabase(const String& key);

 private:
  // The kept type of the class with the OID, or with the full name; null when none.
  TPgType* FindKept(TClass cls, Cardinal oid, const String* fullName);
  // Keeps type unless one of its class and OID was kept meanwhile, which is answered instead
  // (type is released then).
  TPgType* Keep(TPgType* type);
  bool IsUnknown(Cardinal oid);
  // work(spare connection)'s answer; the spare is given back in every case.
  template <class F>
  auto OnSpare(F work);

  TPgSQLConnection* connection_;
  std::mutex unknown_lock_;
  std::vector<Cardinal> unknown_;
  std::mutex types_lock_;
  std::vector<TPgType*> types_;
  // Server, port and database the cached types were described in.
  String database_key_;
};

}  // namespace halvoy
