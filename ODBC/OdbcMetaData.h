// The ODBC catalogue: a command that runs one catalogue function instead of SQL text, a record
// set over its result, and the metadata reader that answers the metadata kinds from them.
#pragma once

#include "Common/server/DalMetaData.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcRecordSet.h"

namespace halvoy {

// The arguments of one catalogue call; the numbers' meaning depends on the kind.
struct TMetaDataArgs {
  String CatalogName;
  String SchemaName;
  String ObjectName;
  String TableTypes;
  String ColumnName;
  odbc::SQLUSMALLINT Param1 = 0;
  odbc::SQLUSMALLINT Param2 = 0;
  odbc::SQLUSMALLINT Param3 = 0;
};

// The catalogue functions, by the kind number of TODBCMetaDataCommand.
enum TODBCMetaDataKind : Byte {
  mkTables,
  mkColumns,
  mkProcedures,
  mkProcedureColumns,
  mkStatistics,
  mkSpecialColumns,
  mkTypeInfo,
  mkPrimaryKeys,
  mkForeignKeys
};

class TODBCMetaDataCommand : public TODBCCommand {
  HALVOY_CLASS(TODBCMetaDataCommand, TODBCCommand)
 public:
  TMetaDataArgs& Args() noexcept { return args_; }
  TODBCMetaDataKind Kind() const noexcept { return kind_; }
  void SetKind(TODBCMetaDataKind value) noexcept { kind_ = value; }

  // A catalogue call always answers rows.
  void DetectCommandType() override { SetCommandType(ckResultSet); }
  // There is no text to prepare.
  void InternalPrepare() override {}
  void InternalExecute() override;

 private:
  TMetaDataArgs args_;
  TODBCMetaDataKind kind_ = mkTables;
};

class TODBCMetaDataRecordSet : public TODBCRecordSet {
  HALVOY_CLASS(TODBCMetaDataRecordSet, TODBCRecordSet)
 public:
  TODBCMetaDataCommand* MetaDataCommand() const { return static_cast<TODBCMetaDataCommand*>(GetCommand()); }

 protected:
  void CreateCommand() override;
};

class TODBCMetaData : public TDalMetaData {
  HALVOY_CLASS(TODBCMetaData, TDalMetaData)
 public:
  void GetMetaDataKindsList(TStrings* list) override;
  void GetRestrictionsList(TStrings* list, const String& kind) override;

 protected:
  TDalRecordSet* CreateRecordSet() override;
  TData* InternalGetMetaData(const String& kind, TStrings* restrictions) override;
  TData* GetTables(TStrings* restrictions) override;
  TData* GetColumns(TStrings* restrictions) override;
  TData* GetProcedures(TStrings* restrictions) override;
  TData* GetProcedureParameters(TStrings* restrictions) override;
  TData* GetIndexes(TStrings* restrictions) override;
  TData* GetIndexColumns(TStrings* restrictions) override;
  void CreateConstraintsFields() override;
  TData* GetConstraints(TStrings* restrictions) override;
  void CreateConstraintColumnsFields() override;
  TData* GetConstraintColumns(TStrings* restrictions) override;
  TData* GetSpecialColumns(TStrings* restrictions);
  TData* GetTypeInfo();

 private:
  TODBCMetaDataRecordSet* CatalogueSet() const { return static_cast<TODBCMetaDataRecordSet*>(RecordSet()); }
  TMetaDataArgs& Args() const { return CatalogueSet()->MetaDataCommand()->Args(); }
  // The trimmed restriction of the name, normalised for the catalogue when asked.
  String Restriction(TStrings* restrictions, const char* name, bool normalise = false) const;
  // Fresh arguments for the kind.
  TMetaDataArgs& Begin(TODBCMetaDataKind kind);
  // Runs the catalogue call and positions its result at the start; false when the driver
  // refused it.
  bool OpenCatalogue();
  // Opens the result over the columns made so far.
  void OpenResult();
  // Copies catalogue field from into result field to for the current rows.
  void Copy(Integer from, Integer to);
  // The three passes of constraints and constraint columns: primary keys, foreign keys and unique
  // indexes, each row once by its key over the listed catalogue columns.
  TData* FillConstraints(TStrings* restrictions, bool withColumns);
};

}  // namespace halvoy
