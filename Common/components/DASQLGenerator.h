// The statement generator of the query dataset: the INSERT, UPDATE, DELETE, lock, refresh, quick
// refresh, check-deleted and record-count statements of an edited record, the smart-fetch
// statements, and the parameter positions that go with each statement.
#pragma once

#include "Common/base/CLRClasses.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalSmartFetch.h"

namespace halvoy {

class TDalCommand;
class TDalTableInfo;
class TDAParamInfo;
class TDAParamsInfo;
class TSharedObject;
class TSQLInfo;
class TSQLGeneratorService;
class TDASQLGenerator;

// Class reference of generator services: a virtual constructor without arguments.
class TSQLGeneratorServiceMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TSQLGeneratorService* Create() const = 0;
};
using TSQLGeneratorServiceClass = const TSQLGeneratorServiceMeta*;

template <class T>
class TSQLGeneratorServiceMetaOf : public TClassOf<T, TSQLGeneratorServiceMeta> {
 public:
  using TClassOf<T, TSQLGeneratorServiceMeta>::TClassOf;
  TSQLGeneratorService* Create() const override { return ::halvoy::Create<T>(); }
};

template <class T>
TSQLGeneratorServiceClass SQLGeneratorServiceClassOf() {
  return &dynamic_cast<const TSQLGeneratorServiceMeta&>(*T::StaticClass());
}

// What the generator asks of the dataset it writes statements for.
class TSQLGeneratorService : public TObject {
  HALVOY_CLASS(TSQLGeneratorService, TObject)
 public:
  // Raises Exception with the message; the dataset's service raises a database error.
  [[noreturn]] virtual void RaiseError(const String& message);
  // A clone's service takes what the source's service stands for (the dataset).
  virtual void CopyFrom(const TSQLGeneratorService&) {}
  // The record's old and new buffers.
  virtual Byte* GetOldRecBuf() = 0;
  virtual Byte* GetNewRecBuf() = 0;
  virtual bool BlobFieldModified(const TFieldDesc*) { return false; }
  virtual TSharedObject* GetFieldObject(const TFieldDesc*) { return nullptr; }
  // The server command of the statement being run, when there is one.
  virtual TDalCommand* GetUpdateCommand() { return nullptr; }
  virtual String GetUniqueIndexColumns(const String&, const String&) { return String(); }
  virtual bool ParamExists(const String&) { return false; }
  // The dataset's SQL before WHERE editing, macros expanded.
  virtual String GetBaseSQL() = 0;
  virtual String GetFinalSQL() = 0;
  virtual String GetFilterSQL() = 0;
};

// Class reference of generators: the virtual constructor taking the service class.
class TDASQLGeneratorMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDASQLGenerator* Create(TSQLGeneratorServiceClass serviceClass) const = 0;
};
using TDASQLGeneratorClass = const TDASQLGeneratorMeta*;

template <class T>
class TDASQLGeneratorMetaOf : public TClassOf<T, TDASQLGeneratorMeta> {
 public:
  using TClassOf<T, TDASQLGeneratorMeta>::TClassOf;
  TDASQLGenerator* Create(TSQLGeneratorServiceClass serviceClass) const override {
    return ::halvoy::Create<T>(serviceClass);
  }
};

template <class T>
TDASQLGeneratorClass DASQLGeneratorClassOf() {
  return &dynamic_cast<const TDASQLGeneratorMeta&>(*T::StaticClass());
}

class TDASQLGenerator : public TSQLGenerator {
  HALVOY_CLASS(TDASQLGenerator, TSQLGenerator)
 public:
  // Makes its service of the class given; the generator owns it.
  explicit TDASQLGenerator(TSQLGeneratorServiceClass serviceClass);
  ~TDASQLGenerator() override;

  // ---- the record set's statements
  TSQLGenerator* Clone() override;
  String GenerateTableSQL(const String& tableName, const String& orderFields) override;
  // Over the base SQL (or the final SQL); the derived table gets the alias "t", without which
  // PostgreSQL and others refuse it.
  String GenerateRecCountSQL(bool useBaseSQL) override;
  String GenerateSelectValues(const String& valuesList) override;
  String GenerateEmptyTableSQL(const String& tableName) override;
  // The saved statement with "1=0" added to its WHERE clause.
  String GenerateSmartFetchMetaInfoSQL() override;
  String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) override;
  // The info's positions that lie in the tail are kept as if the condition were empty: past the
  // head's length by their place in the tail.
  void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* info) override;
  String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* info, TDAParamsInfo* paramsInfo, Integer count,
                                        TItemHeader* firstItem) override;

  // ---- the updater's entry
  // The statement of the type for the record set's updating table into sql, its parameter
  // positions into paramsInfo; index >= 0 prefixes the parameter names with "P_<index>_".
  virtual void GenerateSQL(TDAParamsInfo* paramsInfo, TStatementType statementType, String& sql,
                           Integer index = -1, bool modifiedFieldsOnly = true);
  virtual void Clear();

  // ---- the record's values
  virtual bool IsNullInBuffers(const TFieldDesc* field, bool useOld, Byte* newBuf, Byte* oldBuf, TData* data);
  bool IsNull(const TFieldDesc* field, bool useOld);
  virtual bool IsModifiedInBuffers(const TFieldDesc* field, TData* data, Byte* newBuf, Byte* oldBuf);
  bool IsModified(const TFieldDesc* field);

  // ---- names and parameters
  virtual String GetFieldTableName(const TFieldDesc* field) const;
  virtual String MakeIndexParamName(const String& text) const { return "_" + text; }
  // The number of a name made by MakeIndexParamName; -1 for any other name.
  virtual Integer ParseIndexParamName(const String& name) const;
  virtual Integer GetMaxParamNameLength() const;
  virtual char GetParamPrefix() const { return ':'; }
  virtual bool GetUseParamMarkers() const { return use_param_markers_; }
  virtual void GetParamMarker(const TDAParamInfo* item, String& marker) const;
  String GetFieldSQLName(const TFieldDesc* field, bool withTable = false);
  String QuoteIfNeeded(const String& name);

  String AssembleSQL() const;
  // Where the builder of the item starts in the assembled statement.
  Integer GetBuilderOffset(const TDAParamInfo* item) const;

  void SetRecordSet(TDalRecordSet* value);
  TDalRecordSet* RecordSet() const noexcept { return record_set_; }
  TDalCommand* Command() const noexcept { return command_; }
  TSQLGeneratorService* Service() const noexcept { return service_.get(); }
  TSQLInfo* GetSQLInfo() const;
  TParserClass GetParserClass() const;
  bool GetQuoteNames() const;
  bool IsFullRefreshOrReadOnly() const;
  bool IsCachedUpdates() const;
  bool IsApplyingCachedUpdates() const;

  TDalRecordSet* UpdateRecordSet() const noexcept { return update_record_set_; }
  void SetUpdateRecordSet(TDalRecordSet* value) noexcept { update_record_set_ = value; }
  const String& KeySequence() const noexcept { return key_sequence_; }
  void SetKeySequence(const String& value) { key_sequence_ = value; }
  bool DesignMode() const noexcept { return design_mode_; }
  void SetDesignMode(bool value) noexcept { design_mode_ = value; }
  bool DMLRefresh() const noexcept { return dml_refresh_; }
  void SetDMLRefresh(bool value) noexcept { dml_refresh_ = value; }
  bool UseParamMarkers() const noexcept { return use_param_markers_; }
  void SetUseParamMarkers(bool value) noexcept { use_param_markers_ = value; }
  // ";"-separated aliases of refreshed fields that carry an encryptor, each after a ";".
  const String& RefreshSQLFields() const noexcept { return refresh_sql_fields_; }
  bool UsedIndexNameForFields() const noexcept { return used_index_name_for_fields_; }

 protected:
  virtual void AddParam(TDAParamsInfo* paramsInfo, AnsiStringBuilder* sb, TFieldDesc* field,
                        TStatementType statementType, TParamType paramType, Integer index, bool old,
                        bool allowDuplicate);
  virtual void AddFieldToInsertSQL(TDAParamsInfo* paramsInfo, TFieldDesc* field, Integer index);
  virtual void AddFieldToUpdateSQL(TDAParamsInfo* paramsInfo, TFieldDesc* field, Integer index);
  virtual void AddFieldToRefreshSQL(TFieldDesc* field);
  virtual void AddFieldToCondition(TDAParamsInfo* paramsInfo, AnsiStringBuilder* sb, Integer index,
                                   TStatementType statementType, TFieldDesc* field);
  virtual void GenerateConditions(TDAParamsInfo* paramsInfo, AnsiStringBuilder* sb, Integer index,
                                  const TKeyAndDataFields& fields, TStatementType statementType);
  virtual void GenerateInsertSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index,
                                 bool modifiedFieldsOnly);
  virtual void GenerateUpdateSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index,
                                 bool modifiedFieldsOnly);
  virtual void GenerateDeleteSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index);
  // Nothing here: a provider writes its own lock.
  virtual void GenerateLockSQL(TDAParamsInfo*, const TKeyAndDataFields&, Integer) {}
  virtual void GenerateRefreshSelectList(const TKeyAndDataFields& fields);
  virtual void GenerateRefreshFrom();
  virtual void GenerateRefreshSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields);
  virtual void GenerateRefreshQuickSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields);
  virtual void GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& fields);

  String NormalizedTableName(const TDalTableInfo* table) const;
  // Part 1.115's clause editors with the generator's parser class and the macro character.
  String FromClause(const String& sql) const;
  String WhereClause(const String& sql) const;
  String AddWhereCondition(const String& sql, const String& condition) const;

  TDalTableInfo* table_info_ = nullptr;
  TOwned<AnsiStringBuilder> header_;
  TOwned<AnsiStringBuilder> fields_;
  TOwned<AnsiStringBuilder> middle_;
  TOwned<AnsiStringBuilder> params_;
  TOwned<AnsiStringBuilder> condition_;
  TOwned<AnsiStringBuilder> footer_;

 private:
  Byte* OldValuesBuffer();
  Byte* NewValuesBuffer();
  // The record set's fields that follow field and descend from it.
  bool ObjectChildrenNull(const TFieldDesc* field, bool useOld, Byte* newBuf, Byte* oldBuf, TData* data);
  bool ObjectChildrenModified(const TFieldDesc* field, TData* data, Byte* newBuf, Byte* oldBuf);
  Integer FieldIndex(const TFieldDesc* field) const;

  TSQLGeneratorServiceClass service_class_;
  TOwned<TSQLGeneratorService> service_;
  TDalRecordSet* record_set_ = nullptr;
  TDalCommand* command_ = nullptr;
  TDalRecordSet* update_record_set_ = nullptr;
  String key_sequence_;
  Byte* old_values_buffer_ = nullptr;
  Byte* new_values_buffer_ = nullptr;
  bool design_mode_ = false;
  bool dml_refresh_ = false;
  bool use_param_markers_ = true;
  String refresh_sql_fields_;
  bool used_index_name_for_fields_ = false;
};

}  // namespace halvoy

#define HALVOY_DA_SQL_GENERATOR_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDASQLGeneratorMetaOf<Cls>)
