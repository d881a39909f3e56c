// The dump: a connection's tables (or one query's rows) written as an SQL script of DELETE and
// INSERT statements, into the component's SQL lines or a stream. TDADump holds the settings;
// the processor, which each provider may derive, writes the script.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TCustomDAConnection;
class TCustomDADataSet;
class TDADump;
class TDADumpProcessor;
class TField;
class TSQLInfo;
class TStream;
class TStringList;

// Progress of one table: its name, its position from 1, the number of tables and the rows
// written so far in percent.
using TDABackupProgressEvent = TMethod<void(TObject* sender, const String& objectName, Integer objectNum,
                                            Integer objectCount, Integer percentDone)>;

// Class reference of processors: the virtual constructor taking the dump.
class TDADumpProcessorMetaClass : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDADumpProcessor* Create(TDADump* owner) const = 0;
};

using TDADumpProcessorClass = const TDADumpProcessorMetaClass*;

template <class T>
class TDADumpProcessorClassOf : public TClassOf<T, TDADumpProcessorMetaClass> {
 public:
  using TClassOf<T, TDADumpProcessorMetaClass>::TClassOf;
  TDADumpProcessor* Create(TDADump* owner) const override { return ::halvoy::Create<T>(owner); }
};

template <class T>
TDADumpProcessorClass DumpProcessorClassOf() {
  return &dynamic_cast<const TDADumpProcessorMetaClass&>(*T::StaticClass());
}

// The processor class behind a provider's class answer; none when it is not a processor class.
TDADumpProcessorClass AsDumpProcessorClass(TClass cls);

struct TDADumpOptions {
  bool GenerateHeader = true;
  bool AddDelete = false;
  bool QuoteNames = false;
  // Every INSERT lists its columns.
  bool CompleteInsert = false;
};

class TDADumpProcessor : public TObject {
  HALVOY_CLASS(TDADumpProcessor, TObject)
 public:
  explicit TDADumpProcessor(TDADump* owner);
  ~TDADumpProcessor() override;

  TDADump* Owner() const noexcept { return owner_; }

  // A line of the script: to the stream with "\r\n", else into the SQL lines.
  virtual void Add(const String& line);
  // The whole script: the header, the tables (or the query's rows), the footer.
  virtual void Backup(const String& query);
  // "To execute BackupQuery TableNames must have not more than one table".
  virtual void CheckBackupQuery(const String& query);
  // A data set of the connection, connected, without the extended field information.
  virtual TOwned<TCustomDADataSet> CreateQuery();
  // A new data set for each table: CreateQuery.
  virtual TOwned<TCustomDADataSet> GetBackupQuery();
  virtual void AddHeader() {}
  virtual void AddFooter() {}
  virtual void BackupObjects(const String& query);
  // One table's rows (or the query's): an empty line, the DELETE with AddDelete, an INSERT per row.
  virtual void BackupData(const String& tableName, const String& query, Integer tableCount, Integer tableNum);
  // The SQL literal of the field's value.
  virtual String GetFieldStringValue(TField* field);
  // The SQL info of the internal query's command.
  virtual TSQLInfo* GetSQLInfo();
  // Quoted when QuoteNames is set or the name needs quotes.
  virtual String QuoteName(const String& name);
  // The base has no properties: an internal assertion naming the id.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

 protected:
  // The internal query, made on first use and bound to the owner's connection.
  TCustomDADataSet* PrepareQuery();
  TCustomDADataSet* Query() const noexcept { return query_.get(); }
  // Reports a row of a table to the owner's progress handler.
  void ReportProgress(const String& tableName, Integer tableNum, Integer tableCount, Integer recNo,
                      Integer recCount) const;

 private:
  TDADump* owner_;
  TOwned<TCustomDADataSet> query_;
};

class TDADump : public TComponent {
  HALVOY_CLASS(TDADump, TComponent)
 public:
  explicit TDADump(TComponent* owner);
  ~TDADump() override;

  TCustomDAConnection* Connection() const noexcept { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  // Receives the script when no stream is set.
  TStringList* SQL() const noexcept { return sql_.get(); }
  // Receives the script when set; not owned.
  TStream* Stream() const noexcept { return stream_; }
  void SetStream(TStream* value) noexcept { stream_ = value; }
  // The tables to dump; empty: every table of the connection.
  TStringList* TableNames() const noexcept { return table_names_.get(); }
  TDADumpOptions& Options() noexcept { return options_; }
  const TDADumpOptions& Options() const noexcept { return options_; }

  // The comment lines that open the script under GenerateHeader.
  virtual String GenerateHeader() const;

  // The tables' rows into the SQL lines (or the stream).
  void Backup();
  // The rows of one query over one table.
  void BackupQuery(const String& query);
  // The processor of the class the dump uses, made on first use.
  TDADumpProcessor* Processor();

  TDABackupProgressEvent OnBackupProgress;

 protected:
  // TDADumpProcessor; a provider's dump answers its own.
  virtual TDADumpProcessorClass GetProcessorClass() const;
  // Drops the processor, so the next use makes one of the current class.
  void FreeProcessor();
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TCustomDAConnection* connection_ = nullptr;
  TOwned<TStringList> sql_;
  TStream* stream_ = nullptr;
  TOwned<TStringList> table_names_;
  TDADumpOptions options_;
  TOwned<TDADumpProcessor> processor_;
};

}  // namespace halvoy

#define HALVOY_DUMP_PROCESSOR_IMPL(Cls, Parent) \
  HALVOY_CLASS_IMPL_META(Cls, Parent, ::halvoy::TDADumpProcessorClassOf<Cls>)
