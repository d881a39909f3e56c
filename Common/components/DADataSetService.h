// The query dataset's service: owns its statement generator and updater, applies the field
// options after open (origins, defaults, read-only marks, the key-generator field) and answers
// whether the dataset may be modified. TDASQLGeneratorService is the generator's view of the
// dataset.
#pragma once

#include "Common/components/DASQLGenerator.h"
#include "Common/dataset/DataSetService.h"

namespace halvoy {

class TCustomDAConnection;
class TCustomDADataSet;
class TDADataSetUpdater;
class TDalCommand;
class TDalRecordSet;
class TField;

// Server property of the key sequence, kept in the generator.
inline constexpr Integer prKeySequence = 85;

class TDASQLGeneratorService : public TSQLGeneratorService {
  HALVOY_CLASS(TDASQLGeneratorService, TSQLGeneratorService)
 public:
  // A database error with the text.
  [[noreturn]] void RaiseError(const String& message) override;
  void CopyFrom(const TSQLGeneratorService& source) override;
  Byte* GetOldRecBuf() override;
  Byte* GetNewRecBuf() override;
  bool BlobFieldModified(const TFieldDesc* field) override;
  TSharedObject* GetFieldObject(const TFieldDesc* field) override;
  TDalCommand* GetUpdateCommand() override;
  String GetUniqueIndexColumns(const String& tableName, const String& indexName) override;
  bool ParamExists(const String& name) override;
  String GetBaseSQL() override;
  String GetFinalSQL() override;
  String GetFilterSQL() override;

  TCustomDADataSet* DataSet() const noexcept { return data_set_; }
  void SetDataSet(TCustomDADataSet* value) noexcept { data_set_ = value; }

 private:
  TCustomDADataSet* data_set_ = nullptr;
};

class TDADataSetService : public TDataSetService {
  HALVOY_CLASS(TDADataSetService, TDataSetService)
 public:
  explicit TDADataSetService(TMemDataSet* dataSet);
  ~TDADataSetService() override;
  // The base's updater, then the generator.
  void AfterConstruction() override;

  TCustomDADataSet* DataSet() const noexcept { return da_data_set_; }
  TDADataSetUpdater* Updater() const noexcept { return da_updater_; }
  TDASQLGenerator* SQLGenerator() const noexcept { return sql_generator_.get(); }

  void CreateDataSetUpdater() override;
  // The base's assignment, then the updater takes the dataset's check mode.
  void SetDataSetUpdater(TDataSetUpdater* value) override;
  // Once per open: the record set's field information, the read-only marks, then the base's.
  void PrepareFields() override;
  // The base's attributes, then "rs:basetable" with the table of the field's column.
  void WriteColumnAttributes(TField* field, const TFieldDesc* desc, XmlDocumentWriter& writer,
                             const WideString& columnName = WideString()) override;
  // Property 85, the key sequence; any other goes to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  virtual void CreateSQLGenerator();
  // Frees the old generator and binds the new one to the dataset and its record set.
  virtual void SetSQLGenerator(TDASQLGenerator* value);
  // After open: defaults, origins, extra fields, the key-generator field (the key itself when
  // first wanted).
  virtual void ApplyFieldOptions();
  // Fields whose columns the server fills in say so; again once owed field information came.
  void MarkAutoIncrementFields();
  // The record set's tables, updating table and identity field, then the read-only marks.
  void InitExtFieldsInfo();
  virtual void AfterClose() {}
  virtual void InitKeyFieldsAndDefaults();
  // Whether the open record set can tell its key: a table named and a way to ask for its key.
  bool KeyFieldsDetectable();
  virtual void CheckAnyFieldCanBeModified();
  virtual void FillFieldOrigin(TField* field, const TFieldDesc* desc);
  virtual void FillDefaultExpressions();
  virtual void SetFieldsReadOnly();
  // Fields the provider adds to the query's own; none here.
  virtual void GetExtraFields(std::vector<TField*>& fields) { fields.clear(); }
  virtual bool GetCanModify() const;
  virtual bool GetUpdatesAllowed() const { return GetCanModify(); }
  virtual Integer GetRecCount() { return 0; }
  virtual void BreakExec() {}
  virtual bool IsExecuting() const { return false; }
  virtual String GetCurrentSchema() { return String(); }
  virtual void PrepareParams(TObject*) {}
  virtual String GetUniqueIndexColumns(const String& tableName, const String& indexName);
  // Raises "Operation is not supported by the database".
  virtual bool OpenNext();
  virtual bool NeedParamValuesOnPrepare() const { return false; }

  void FreeSQLGenerator();
  // The generator follows the dataset's record set, which a provider change replaces.
  void BindSQLGenerator();
  // Read-only marks, then key fields and defaults.
  void InitFields();
  void ApplyReadOnlyFields();
  void ResetFieldsPrepared() noexcept { fields_prepared_ = false; }
  bool AnyFieldCanBeModified() const noexcept { return any_field_can_be_modified_; }
  TFieldDesc* GetIdentityField() const;
  TFieldDesc* GetKeyGeneratorField() const;
  // Writes the value into the key-generator field, read only or not.
  void SetKeyGeneratorValue(const Variant& value);

  TDalRecordSet* RecordSet() const;
  TDalCommand* ServerCommand() const;
  TCustomDAConnection* UsedConnection() const;

 private:
  TCustomDADataSet* da_data_set_;
  TDADataSetUpdater* da_updater_ = nullptr;
  TOwned<TDASQLGenerator> sql_generator_;
  bool fields_prepared_ = false;
  bool any_field_can_be_modified_ = false;
};

}  // namespace halvoy
