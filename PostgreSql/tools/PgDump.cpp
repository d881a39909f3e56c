/*
 * Writes tables out as a script of SET search_path, DELETE and INSERT statements. BackupObjects
 * settles the table list and splits each entry into schema and table, and BackupTable then reads
 * that table's rows and turns each one into an INSERT. Script text goes through Add, which picks
 * the stream or the owner's SQL list. The statements name tables without their schema, so they
 * depend on the search_path line written before them, and current_schema_ remembers which one is
 * in force.
 */
#include "PostgreSql/tools/PgDump.h"

#include "Common/CommonConsts.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DAParams.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/values/PgConverters.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_DUMP_PROCESSOR_IMPL(TCustomPgDumpProcessor, TDADumpProcessor)

namespace {

// Values are written as the session's statements write inlined literals: in the client
// encoding, E'' strings where the server reads them, octal escapes where the server's encoding is
// the one the bytes travel in.
TPgTextOptions DumpTextOptions(const TPgSQLConnection& connection) {
  TPgTextOptions options;
  options.ClientEncoding = connection.ClientEncoding();
  options.Quote = true;
  options.PrefixAllowed = connection.VersionAtLeast(8, 2);
  options.Utf16Source = connection.UseUnicode();
  options.ClientIsServerEncoding = connection.ValueSettings().ClientIsServerEncoding;
  options.Octal = connection.ServerIsUnicode();
  return options;
}

}  // namespace

// Callers use the result without a null check, because a connection of another kind stops here
// with an assertion failure.
TPgSQLConnection* TCustomPgDumpProcessor::PgConnection() const {
  auto* connection =
      dynamic_cast<TPgSQLConnection*>(TDBAccessUtils::GetServerConnection(Owner()->Connection()));
  if (connection == nullptr) AssertFailed("Assertion failure");
  return connection;
}

void TCustomPgDumpProcessor::Add(const String& line) {
  TStream* stream = Owner()->Stream();
  if (stream == nullptr) {
    Owner()->SQL()->Add(line);
    return;
  }
  // The stream needs its own line end, while the SQL list keeps lines as separate entries. The
  // length is taken after the conversion, since UTF-8 can make the text longer.
  const String text = (PgConnection()->UseUnicode() ? AnsiToUtf8(line) : line) + "\r\n";
  stream->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

void TCustomPgDumpProcessor::CheckBackupQuery(const String& query) {
  if (query.empty()) {
    TDADumpProcessor::CheckBackupQuery(query);
    return;
  }
  PrepareQuery();
  // The list is emptied before the query is parsed, so a refused query leaves no table names
  // behind.
  Owner()->TableNames()->Clear();
  TDalTablesInfo tables(TableInfoClassOf<TDalTableInfo>());
  GetSQLInfo()->ParseTablesInfo(query, &tables);
  if (tables.GetCount() != 1) throw EDatabaseError(SQueryOneTable);
  Owner()->TableNames()->Add(tables.GetItem(0)->TableName());
}

TOwned<TCustomDADataSet> TCustomPgDumpProcessor::CreateQuery() {
  TOwned<TCustomDADataSet> query = TDADumpProcessor::CreateQuery();
  query->SetReadOnly(true);
  query->SetUniDirectional(true);
  query->RecordSet()->SetProp(prOIDAsInt, true);
  return query;
}

void TCustomPgDumpProcessor::BackupObjects(const String& query) {
  PrepareQuery();
  // Forgetting the schema of an earlier run makes the first table write its search_path line
  // again, as each script must stand alone.
  current_schema_.clear();
  TStringList tables;
  const bool own = Owner()->TableNames()->Count() > 0;
  if (own) {
    tables.Assign(Owner()->TableNames());
  } else {
    Owner()->Connection()->GetTableNames(&tables);
  }
  const TSQLInfo* info = GetSQLInfo();
  const bool quoteNames = Owner()->Options().QuoteNames;
  // Names listed by the owner follow the QuoteNames option, while names fetched from the server
  // are quoted regardless of it.
  const auto normalize = [&](const String& name) {
    return own ? info->NormalizeName(name, quoteNames) : QuoteName(name);
  };
  const Integer count = tables.Count();
  for (Integer i = 0; i < count; ++i) {
    TSQLObjectInfo parts;
    info->SplitObjectName(tables.Strings(i), parts);
    String schema;
    String table;
    if (parts.Schema.empty()) {
      schema = QuoteName(PgConnection()->GetCurrentSchema());
      table = normalize(tables.Strings(i));
    } else {
      const String& entry = tables.Strings(i);
      // The entry is cut at its first dot and each part is normalized by itself: sales.orders
      // gives the schema sales and the table orders.
      const std::size_t dot = entry.find('.');
      schema = normalize(entry.substr(0, dot));
      table = normalize(entry.substr(dot + 1));
    }
    // Consecutive tables of one schema share a single line: schemas a, a, b give two lines, and a,
    // b, a gives three. Naming pg_catalog last makes the server look in the dumped schema first,
    // where it would otherwise search the catalog before it.
    if (schema != current_schema_) {
      current_schema_ = schema;
      Add(String());
      Add("SET search_path = " + schema + ", pg_catalog;");
    }
    BackupTable(schema, table, query, i + 1, count);
  }
}

std::vector<String> TCustomPgDumpProcessor::AlwaysGeneratedColumns(const String& schema,
                                                                   const String& table) {
  TOwned<TCustomDADataSet> columns = CreateQuery();
  columns->SQL()->SetText(
      "SELECT is_identity, identity_generation, identity_increment, identity_start, identity_minimum, "
      "identity_maximum, column_name FROM information_schema.columns WHERE table_name = :table_name and "
      "table_schema = :table_schema");
  const TSQLInfo* info = GetSQLInfo();
  // The catalog view holds bare names, so the quotes put on for the script must come off before
  // comparing.
  columns->Params()->ParamByName("table_name")->SetAsString(info->UnQuote(table));
  columns->Params()->ParamByName("table_schema")->SetAsString(info->UnQuote(schema));
  columns->Open();
  std::vector<String> names;
  TField* generation = columns->FieldByName("identity_generation");
  TField* name = columns->FieldByName("column_name");
  // Columns generated BY DEFAULT don't match and stay in the dump, since the server accepts
  // explicit values for them.
  for (; !columns->Eof(); columns->Next())
    if (AnsiUpperCase(generation->AsString()).find("ALWAYS") != String::npos)
      names.push_back(name->AsString());
  return names;
}

void TCustomPgDumpProcessor::BackupTable(const String& schema, const String& table, const String& query,
                                         Integer tableNum, Integer tableCount) {
  TOwned<TCustomDADataSet> data = CreateQuery();
  // Values arrive as text, which is why the converter below is told dtAnsiText for every field,
  // whatever the column's type.
  data->RecordSet()->SetProp(prAllFieldsAsText, true);
  data->SQL()->SetText(query.empty() ? "SELECT * FROM " + schema + "." + table : query);
  // The record count serves only the progress report, so it is requested only when a handler is
  // assigned.
  data->Options()->SetQueryRecCount(static_cast<bool>(Owner()->OnBackupProgress));
  data->Open();
  // This comes before the test for rows, so that an empty table still clears its target when the
  // script runs.
  if (add_delete_) {
    Add(String());
    Add("DELETE FROM " + table + ";");
  }
  Add(String());
  if (data->Eof()) return;

  TPgSQLConnection* connection = PgConnection();
  const bool checkIdentity = use_identity_ && connection->VersionAtLeast(10, 0);
  // Without UseIdentity, or on a server before 10, the catalog isn't queried and no field is
  // dropped.
  const std::vector<String> generated =
      checkIdentity ? AlwaysGeneratedColumns(schema, table) : std::vector<String>();
  std::vector<TField*> fields;
  for (Integer i = 0; i < data->Fields()->Count(); ++i) {
    TField* field = data->Fields()->Fields(i);
    bool skip = false;
    for (const String& name : generated) skip = skip || name == field->FieldName();
    if (!skip) fields.push_back(field);
  }
  String head = "INSERT INTO " + table;
  // A query may select some of the columns, or put them in another order: its rows restore only
  // under their names.
  if (Owner()->Options().CompleteInsert || checkIdentity || !query.empty()) {
    // Once an identity column is left out, the values no longer line up with the table's columns
    // by position, so the names must be given. They come from the same filtered list as the
    // values, which keeps both in one order.
    String names;
    for (TField* field : fields) names += (names.empty() ? "" : ", ") + QuoteName(field->FieldName());
    head += "(" + names + ")";
  }
  head += " VALUES (";
  const TPgTextOptions options = DumpTextOptions(*connection);
  const Integer recCount = data->RecordCount();
  Integer recNo = 0;
  for (; !data->Eof(); data->Next()) {
    String values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) values += ", ";
      // NULL goes in as a bare keyword, because in quotes it would be an ordinary string.
      values += fields[i]->IsNull()
                    ? String("NULL")
                    : TPgTextConverter::ValueToText(fields[i]->AsVariant(), dtAnsiText, options, dtAnsiText);
    }
    Add(head + values + ");");
    ReportProgress(table, tableNum, tableCount, ++recNo, recCount);
  }
  data->Close();
}

bool TCustomPgDumpProcessor::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    // Both flags are read again for each table, so a change made during a dump applies from the
    // next table on.
    case prUseIdentity: use_identity_ = VarToBoolean(value); return true;
    case prAddDelete: add_delete_ = VarToBoolean(value); return true;
    default: return TDADumpProcessor::SetProp(prop, value);
  }
}

bool TCustomPgDumpProcessor::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prUseIdentity: value = use_identity_; return true;
    case prAddDelete: value = add_delete_; return true;
    default: return TDADumpProcessor::GetProp(prop, value);
  }
}

}  // namespace halvoy
