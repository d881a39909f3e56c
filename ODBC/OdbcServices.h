// The ODBC dataset service and its SQL generator: index parameters named F_n, and a dataset that
// moves to the statement's next result.
#pragma once

#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DASQLGenerator.h"

namespace halvoy {

class TCustomODBCSQLGenerator : public TDASQLGenerator {
  HALVOY_CLASS(TCustomODBCSQLGenerator, TDASQLGenerator)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  String MakeIndexParamName(const String& text) const override { return "F_" + text; }
  // The number after "F_", or -1 for any other name.
  Integer ParseIndexParamName(const String& name) const override;

 protected:
  // A new record with no field set still lists every field: some servers refuse DEFAULT VALUES.
  void GenerateInsertSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index,
                         bool modifiedFieldsOnly) override;
  // Locks the row by setting its first data field to its own value; nothing without data fields.
  void GenerateLockSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index) override;
};

// The updater's internal queries take the dataset's command time-out and skip the extended field
// information, which they never use.
class TCustomODBCDataSetUpdater : public TDADataSetUpdater {
  HALVOY_CLASS(TCustomODBCDataSetUpdater, TDADataSetUpdater)
 public:
  using TDADataSetUpdater::TDADataSetUpdater;
  // The internal query of the record count, made or reused with the options below.
  TCustomDADataSet* RecCountQuery() { return CreateUpdateQuery(stRecCount); }
  // The lock is an UPDATE, which returns no row to refresh from.
  bool CanRefreshByLock() const override { return false; }
  // Statements go one per call: a driver may take no more.
  bool IsBatchUpdateSupported() const override { return false; }

 protected:
  void SetUpdateQueryOptions(TStatementType statementType, bool generated) override;
};

class TCustomODBCDataSetService : public TDADataSetService {
  HALVOY_CLASS(TCustomODBCDataSetService, TDADataSetService)
 public:
  using TDADataSetService::TDADataSetService;
  void CreateDataSetUpdater() override;
  void CreateSQLGenerator() override;
  // A dataset that is not read-only may be modified while any of its fields can be, one-way
  // datasets included.
  bool GetCanModify() const override;
  bool GetUpdatesAllowed() const override;
  // Counts the rows of the dataset's statement, without its ORDER BY, on the server.
  Integer GetRecCount() override;
  // Opens a closed dataset; an open one moves to the statement's next result with rows, or is
  // left closed and answers false when there is none.
  bool OpenNext() override;
};

// Fixed-length texts keep their own data types, so that parameters of them are bound as
// fixed-length character data.
class TCustomODBCFieldTypeMap : public TDAFieldTypeMap {
  HALVOY_CLASS(TCustomODBCFieldTypeMap, TDAFieldTypeMap)
 public:
  static Word GetDataType(TFieldType fieldType, Word subDataType);
};

}  // namespace halvoy
