// The PostgreSQL dump processor: tables written schema by schema after a "SET search_path" line,
// every value as a quoted text literal in the server's own text form, identity columns that the
// server generates always left out.
#pragma once

#include <vector>

#include "Common/components/DADump.h"

namespace halvoy {

class TPgSQLConnection;

class TCustomPgDumpProcessor : public TDADumpProcessor {
  HALVOY_CLASS(TCustomPgDumpProcessor, TDADumpProcessor)
 public:
  using TDADumpProcessor::TDADumpProcessor;

  // With a stream, the line goes out in UTF-8 when the connection uses Unicode.
  void Add(const String& line) override;
  // A query's one table becomes the only table name; "Query must contain one table" otherwise.
  void CheckBackupQuery(const String& query) override;
  // Read-only and one-way, without the extended field information, OIDs as integers.
  TOwned<TCustomDADataSet> CreateQuery() override;
  void BackupObjects(const String& query) override;
  // 1037 UseIdentity and 1039 AddDelete; others go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  const String& CurrentSchema() const noexcept { return current_schema_; }
  bool UseIdentity() const noexcept { return use_identity_; }
  bool AddDelete() const noexcept { return add_delete_; }

 private:
  TPgSQLConnection* PgConnection() const;
  // One table's rows; schema and table are as written into the script.
  void BackupTable(const String& schema, const String& table, const String& query, Integer tableNum,
                   Integer tableCount);
  // The names of the table's columns that the server always generates (servers 10 and later).
  std::vector<String> AlwaysGeneratedColumns(const String& schema, const String& table);

  String current_schema_;
  bool use_identity_ = false;
  bool add_delete_ = true;
};

}  // namespace halvoy
