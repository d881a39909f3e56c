// The PostgreSQL catalogue answers: each metadata kind is one query over pg_catalog, opened on the
// metadata record set; procedure parameters come from the function's description instead.
#pragma once

#include "Common/server/DalMetaData.h"

namespace halvoy {

class TPgSQLConnection;

class TPgSQLMetaData : public TDalMetaData {
  HALVOY_CLASS(TPgSQLMetaData, TDalMetaData)
 public:
  // The base kinds and Databases, DataTypes, Users, Sequences and Schemas, sorted.
  void GetMetaDataKindsList(TStrings* list) override;
  void GetRestrictionsList(TStrings* list, const String& kind) override;

  // The connection the record set was given; an assertion failure without one.
  TPgSQLConnection* GetConnection() const;
  // The text as a string literal of the connection's session.
  String Literal(const String& text) const;
  // The schema statements on the connection name objects in, as the catalogue spells it.
  static String CurrentSchemaName(TPgSQLConnection& connection);
  // The base's condition, safe also for a session that reads backslashes as escapes.
  void AddWhereCondition(String& condition, const String& column, const String& value);

 protected:
  // OIDs as 32-bit integers, no extended field information, the simple protocol.
  TDalRecordSet* CreateRecordSet() override;
  TData* InternalGetMetaData(const String& kind, TStrings* restrictions) override;
  TData* GetTables(TStrings* restrictions) override;
  TData* GetColumns(TStrings* restrictions) override;
  TData* GetProcedures(TStrings* restrictions) override;
  // DATA_TYPE holds the type's OID.
  void CreateProcedureParametersFields() override;
  TData* GetProcedureParameters(TStrings* restrictions) override;
  TData* GetIndexes(TStrings* restrictions) override;
  TData* GetIndexColumns(TStrings* restrictions) override;
  TData* GetConstraints(TStrings* restrictions) override;
  TData* GetConstraintColumns(TStrings* restrictions) override;
  TData* GetDatabases(TStrings* restrictions) override;
  TData* GetDataTypes(TStrings* restrictions) override;
  TData* GetUsers(TStrings* restrictions) override;
  TData* GetSequences(TStrings* restrictions);
  TData* GetSchemas(TStrings* restrictions);

  // The connection's server version test; the statements differ by version.
  virtual bool ServerVersionAtLeast(Integer major, Integer minor) const;
  // Sets the statement on the record set and opens it; the open record set is the answer.
  virtual TData* OpenQuery(const String& sql);

 private:
  // The condition on n.nspname that the SCOPE restriction asks for, added to condition.
  void AddSchemaByScope(String& condition, TStrings* restrictions, const String& schemaRestriction);
  // The conditions both constraint kinds take.
  void AddConstraintConditions(String& condition, TStrings* restrictions);
  // The current schema as a condition value that keeps its case through normalisation.
  String QuotedCurrentSchema() const;
};

}  // namespace halvoy
