// The PostgreSQL dataset services: large objects as a field type of their own, keys taken from a
// sequence, large objects deleted with their rows, record counts on the server, the current
// schema, and how the updater's statements run on PostgreSQL.
#pragma once

#include "Common/components/DADataSetService.h"
#include "Common/components/DADataSetUpdater.h"
#include "Common/components/DAOptions.h"

namespace halvoy {

class TCustomPgDataSetUpdater;
class TCustomPgSQLGenerator;

// Dataset service properties of PostgreSQL.
inline constexpr Integer prAutoDeleteBlob = 101;
inline constexpr Integer prSequenceMode = 102;
// SequenceMode values: the key is taken when a new record is begun, or when it is posted.
inline constexpr Byte kPgSequenceOnInsert = 0;
inline constexpr Byte kPgSequenceOnPost = 1;

class TCustomPgFieldTypeMap : public TDAFieldTypeMap {
  HALVOY_CLASS(TCustomPgFieldTypeMap, TDAFieldTypeMap)
 public:
  // A large object is a field type of its own, ftOraBlob.
  static TFieldType GetFieldType(Word dataType);
  static Word GetDataType(TFieldType fieldType, Word subDataType);
};

class TCustomPgDataSetService : public TDADataSetService {
  HALVOY_CLASS(TCustomPgDataSetService, TDADataSetService)
 public:
  using TDADataSetService::TDADataSetService;
  ~TCustomPgDataSetService() override;

  void CreateDataSetUpdater() override;
  // Also kept as the PostgreSQL updater.
  void SetDataSetUpdater(TDataSetUpdater* value) override;
  // 101 AutoDeleteBlob, 102 SequenceMode; others go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  // The generator is made here only, so the dialect's generator replaces the base's in one place.
  void CreateSQLGenerator() override;
  // A dataset that is not read-only may be modified while any of its fields can be.
  bool GetCanModify() const override;
  bool GetUpdatesAllowed() const override;
  // SQLRecCount, else the generator's count statement, run with the dataset's parameters.
  Integer GetRecCount() override;
  // The connection's current schema in double quotes.
  String GetCurrentSchema() override;
  // Opens a closed dataset; an open one has no further result sets here and answers false.
  bool OpenNext() override;

  bool AutoDeleteBlob() const noexcept { return auto_delete_blob_; }
  // The generator's mode, as property 102 gives it.
  Byte SequenceMode() const;
  TCustomPgSQLGenerator* PgGenerator() const;
  TCustomPgDataSetUpdater* PgUpdater() const noexcept { return pg_updater_; }

  // Whether the INSERT being posted takes the key from the sequence itself and returns it: no
  // statement of the user's for inserts (no SQLInsert text, no update object's insert object or
  // SQL) and a server of 8.2 or later.
  bool InsertReturnsSequenceValue() const;
  // "SELECT NEXTVAL(...)" of the key sequence into the key-generator field.
  void TakeSequenceValue();

 private:
  TCustomPgDataSetUpdater* pg_updater_ = nullptr;
  bool auto_delete_blob_ = true;
};

class TCustomPgDataSetUpdater : public TDADataSetUpdater {
  HALVOY_CLASS(TCustomPgDataSetUpdater, TDADataSetUpdater)
 public:
  explicit TCustomPgDataSetUpdater(TDataSetService* owner);

  TCustomPgDataSetService* PgService() const noexcept { return pg_service_; }

  // Under SequenceMode on post, the key is taken first; ReturnParams is put back in any case.
  bool PerformInsert() override;
  // Under SequenceMode on insert, the key is taken as the record is begun.
  void BeforeInsertRecord() override;
  bool CanReturnParamValue(const TDAParam*) const override { return true; }
  bool ReturnsRefreshedRecord() const override { return true; }
  bool IsBatchUpdateSupported() const override { return false; }
  // The base's; then, after a delete under AutoDeleteBlob, the record's large objects go too.
  bool PerformStatements(const String& sql, TStatementTypes statementTypes) override;

 protected:
  // Refreshes run on the simple protocol.
  TCustomDADataSet* CreateUpdateQuery(TStatementType statementType) override;
  // The update query's record set takes the dataset record set's PostgreSQL settings.
  void SetUpdateQueryOptions(TStatementType statementType, bool generated) override;
  // The dataset's own protocol for locks and refreshes, automatic again afterwards.
  void ExecuteUpdateStatement(TStatementTypes statementTypes) override;
  String PrepareUpdateStatement(const String& sql, TStatementTypes statementTypes,
                                bool useGenerator) override;

 private:
  void DeleteLargeObjects();
  // The generated statement's marker positions, moved to the whole statement, into the query's
  // server command.
  void PassMarkerPositions(TCustomDADataSet* query);

  TCustomPgDataSetService* pg_service_;
};

}  // namespace halvoy
