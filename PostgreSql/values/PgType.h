// Server types described from the catalogue through the metadata's "DataTypes" kind: a type's OID,
// its schema-qualified name, the table behind a composite type and the base of a domain. Each
// class stands for one kind of type and asks the catalogue for that kind only.
#pragma once

#include "Common/store/ObjectTypes.h"

namespace halvoy {

class TPgSQLConnection;

class TPgType : public TObjectType {
  HALVOY_CLASS(TPgType, TObjectType)
 public:
  explicit TPgType(Cardinal oid = 0) : row_type_oid_(oid) {}

  // The type's OID: the one given, replaced by a description.
  Cardinal RowTypeOID() const noexcept { return row_type_oid_; }
  void SetRowTypeOID(Cardinal value) noexcept { row_type_oid_ = value; }
  // The table behind a composite type, whose columns are its attributes; 0 for other kinds.
  Cardinal RelationOID() const noexcept { return relation_oid_; }
  void SetRelationOID(Cardinal value) noexcept { relation_oid_ = value; }
  // The base type of a domain; 0 for other kinds.
  Cardinal DomainBaseOID() const noexcept { return domain_base_oid_; }
  // Set by the last description: whether the catalogue answered.
  bool Described() const noexcept { return described_; }
  // The catalogue's word for the type's kind ("base", "composite", "domain", "enum", "pseudo";
  // empty for others).
  const String& CatalogueKind() const noexcept { return catalogue_kind_; }
  // The type's own name as the catalogue stores it (Name is schema-qualified and quoted).
  const String& TypeName() const noexcept { return type_name_; }

  // The DATATYPE_TYPE restriction that picks this kind of type (further restriction lines may
  // follow it); empty: any type.
  virtual String GetTypeKind() const { return String(); }
  // Whether a type the catalogue described is of this class's kind, as GetTypeKind asks it.
  virtual bool IsOfKind(const TPgType& description) const;
  // Reads "DataTypes" with the restrictions (name=value lines): true, and the type described,
  // when a row answers. The name becomes schema "." name, each part quoted where it needs it.
  virtual bool Describe(TPgSQLConnection& connection, const String& restrictions);
  // "schema.name", or a name in the connection's current schema; quoted parts keep their case.
  bool DescribeByName(TPgSQLConnection& connection, const String& name);
  bool DescribeByOID(TPgSQLConnection& connection, Cardinal oid);

  // The schema and name of "schema.name" as the catalogue stores them, cut at the first dot
  // outside double quotes; no dot: an empty schema.
  static void SplitName(const String& name, String& schema, String& typeName);
  // The name a described type takes: schema "." name, each part quoted where it needs quotes.
  static String QualifiedName(const String& schema, const String& typeName);

  // The "DataTypes" part of Describe alone; a kind that reads more reads it beside this.
  bool ReadDataType(TPgSQLConnection& connection, const String& restrictions);
  // Takes over what another object's description found (the type cache describes each OID
  // once, whatever the class asked for).
  void AssignDescription(const TPgType& source);

 private:
  Cardinal row_type_oid_;
  Cardinal relation_oid_ = 0;
  Cardinal domain_base_oid_ = 0;
  bool described_ = false;
  String catalogue_kind_;
  String type_name_;
};

class TPgDomainType : public TPgType {
  HALVOY_CLASS(TPgDomainType, TPgType)
 public:
  using TPgType::TPgType;
  String GetTypeKind() const override { return "d"; }
  bool IsOfKind(const TPgType& description) const override;
};

// The PostGIS geometry type, a base type known by its name.
class TPgGisGeometryType : public TPgType {
  HALVOY_CLASS(TPgGisGeometryType, TPgType)
 public:
  using TPgType::TPgType;
  String GetTypeKind() const override { return "b\nDATATYPE_NAME=geometry"; }
  bool IsOfKind(const TPgType& description) const override;
};

class TPgGisGeographyType : public TPgType {
  HALVOY_CLASS(TPgGisGeographyType, TPgType)
 public:
  using TPgType::TPgType;
  String GetTypeKind() const override { return "b\nDATATYPE_NAME=geography"; }
  bool IsOfKind(const TPgType& description) const override;
};

}  // namespace halvoy
