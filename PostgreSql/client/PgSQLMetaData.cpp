/*
 * Answers metadata requests from the server's catalogue tables. Most kinds turn their restrictions
 * into an SQL condition, set it into a fixed SELECT and pass the text to OpenQuery, which opens it
 * on the metadata object's own record set and returns that. Procedure parameters go another way:
 * the routine is described first and its arguments are written row by row into a separate result.
 * The connection is reached through the record set, so both must be there before a query is built,
 * and the server's version chooses between forms of some queries.
 */
#include "PostgreSql/client/PgSQLMetaData.h"

#include <algorithm>
#include <initializer_list>

#include "Common/server/DalSqlInfo.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLMetaData, TDalMetaData)

namespace {

// The template with each "%s" replaced by the next argument; the arguments are not scanned, so a
// restriction value holding "%s" stays as it is.
String Fill(const char* sql, std::initializer_list<String> args) {
  // Placeholders are filled in the order they stand in the template, so the arguments must follow
  // that order. One left over when the arguments run out is copied as it is.
  String result;
  auto next = args.begin();
  for (const char* p = sql; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != args.end()) {
      result += *next++;
      ++p;
    } else {
      result += *p;
    }
  }
  return result;
}

// Empty stands for "not restricted", whether there is no list at all or the value is blank; the
// helpers and kinds below test for that.
String Restriction(TStrings* restrictions, const char* name) {
  return restrictions == nullptr ? String() : Trim(restrictions->Values(name));
}

// A condition written as SQL of its own, joined by " AND ".
void AddRawCondition(String& condition, const String& text) {
  // The text is not quoted or checked here, so a caller must turn values into literals before
  // passing them.
  if (!condition.empty()) condition += " AND ";
  condition += text;
}

// Conditions that stand before a fixed one: followed by " AND " when there are any.
String Leading(const String& condition) { return condition.empty() ? condition : condition + " AND "; }

// For queries whose restrictions are the whole condition: with none, the word WHERE must go too or
// the SQL would not parse. Queries with a fixed condition of their own use Leading.
String WhereClause(const String& condition) { return condition.empty() ? condition : "WHERE " + condition; }

// Pairs a word that a restriction may use with the code the catalogue column holds for it.
struct TCodeWord {
  const char* word;
  const char* code;
};

// "column = 'code'" for the code that the word stands for (ASCII case ignored); a word the table
// does not name goes to the server as it is. Nothing for an empty word.
void AddCodeCondition(const TPgSQLMetaData& meta, String& condition, const char* column, const String& word,
                      std::initializer_list<TCodeWord> codes) {
  if (word.empty()) return;
  // Starting from the word itself lets a caller give the catalogue's code directly. For constraint
  // types, "Primary Key" becomes p through the table, and "p" stays p because no entry matches it.
  String code = word;
  for (const TCodeWord& entry : codes) {
    if (SameText(word, entry.word)) code = entry.code;
  }
  AddRawCondition(condition, String(column) + " = " + meta.Literal(code));
}

}  // namespace

// ---- Kinds and restrictions ------------------------------------------------------------------------

void TPgSQLMetaData::GetMetaDataKindsList(TStrings* list) {
  // The base fills the list first; its kinds are copied out, joined with the PostgreSQL ones and
  // written back sorted without regard to case. Nothing removes duplicates, so a kind the base
  // already lists must not be added here.
  TDalMetaData::GetMetaDataKindsList(list);
  std::vector<String> kinds;
  for (Integer i = 0; i < list->Count(); ++i) kinds.push_back(list->Strings(i));
  for (const char* kind : {"Databases", "DataTypes", "Users", "Sequences", "Schemas"}) kinds.push_back(kind);
  std::sort(kinds.begin(), kinds.end(),
            [](const String& a, const String& b) { return CompareText(a, b) < 0; });
  list->Clear();
  for (const String& kind : kinds) list->Add(kind);
}

// The kinds in the table replace the base's list completely, and other kinds get the base's. The
// comparison is exact, so the kind has to arrive in lower case to match.
void TPgSQLMetaData::GetRestrictionsList(TStrings* list, const String& kind) {
  struct TKindRestrictions {
    const char* kind;
    std::initializer_list<const char*> names;
  };
  static const TKindRestrictions kOwn[] = {
      {"datatypes", {"DATATYPE_SCHEMA", "DATATYPE_NAME", "DATATYPE_OID", "DATATYPE_TYPE"}},
      {"sequences", {"SEQUENCE_SCHEMA", "SEQUENCE_NAME", "SEQUENCE_OID"}},
      {"procedures",
       {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE", "PROCEDURE_OVERLOAD"}},
  };
  for (const TKindRestrictions& own : kOwn) {
    if (kind != own.kind) continue;
    list->Clear();
    for (const char* name : own.names) list->Add(name);
    return;
  }
  TDalMetaData::GetRestrictionsList(list, kind);
}

// Sequences, schemas and databases are answered here, under their lower-case names; the remaining
// kinds are left to the base's own dispatch.
TData* TPgSQLMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  if (kind == "sequences") return GetSequences(restrictions);
  if (kind == "schemas") return GetSchemas(restrictions);
  if (kind == "databases") return GetDatabases(restrictions);
  return TDalMetaData::InternalGetMetaData(kind, restrictions);
}

// ---- The record set ----------------------------------------------------------------------------------

TDalRecordSet* TPgSQLMetaData::CreateRecordSet() {
  // The options are set once, before the record set is handed out, so the metadata queries opened
  // on it share them.
  auto* recordSet = Create<TPgSQLRecordSet>();
  recordSet->SetProp(prOIDAsInt, true);
  recordSet->SetProp(prExtendedFieldsInfo, false);
  recordSet->SetProp(prUnpreparedExecute, true);
  return recordSet;
}

TPgSQLConnection* TPgSQLMetaData::GetConnection() const {
  // This check has to come before the next line, which goes through the record set. The cast after
  // it is not checked at run time: the record set must belong to a PostgreSQL connection.
  Assert(RecordSet() != nullptr, "Metadata record set missing");
  auto* connection = static_cast<TPgSQLConnection*>(RecordSet()->GetConnection());
  Assert(connection != nullptr, "Metadata connection missing");
  return connection;
}

bool TPgSQLMetaData::ServerVersionAtLeast(Integer major, Integer minor) const {
  return GetConnection()->VersionAtLeast(major, minor);
}

String TPgSQLMetaData::Literal(const String& text) const { return GetConnection()->QuoteLiteral(text); }

void TPgSQLMetaData::AddWhereCondition(String& condition, const String& column, const String& value) {
  // The base doubles quotes only: where the session reads backslashes as escapes, a value ending
  // in one would end the literal early.
  TDalMetaData::AddWhereCondition(
      condition, column,
      GetConnection()->BackslashEscapes() ? StringReplace(value, "\\", "\\\\", rfReplaceAll) : value);
}

// The caller gets the metadata object's own record set, not a copy, so a later query puts its SQL
// and rows in place of these.
TData* TPgSQLMetaData::OpenQuery(const String& sql) {
  RecordSet()->SetSQL(sql);
  RecordSet()->Open();
  return RecordSet();
}

String TPgSQLMetaData::CurrentSchemaName(TPgSQLConnection& connection) {
  // The Schema setting is text as the user wrote it; its names are the catalogue's.
  if (!connection.Schema().empty() && !connection.SchemaNames().empty())
    return connection.SchemaNames().front();
  // Also reached when the setting has text but yields no names; front() on an empty list would be
  // undefined.
  return connection.GetCurrentSchema();
}

// The quotes are meant for AddWhereCondition, which normalises the name. GetProcedureParameters
// passes its name straight to Literal and uses CurrentSchemaName instead, because there the quotes
// would become part of the compared text.
String TPgSQLMetaData::QuotedCurrentSchema() const {
  return "\"" + CurrentSchemaName(*GetConnection()) + "\"";
}

// With SCOPE set to LOCAL, in any case of letters, the rows are held to the connection's schemas:
// its whole list when it has several, otherwise the current one. The schema restriction is then
// not read; in other scopes it is the one that counts. The calling query must name pg_namespace n.
void TPgSQLMetaData::AddSchemaByScope(String& condition, TStrings* restrictions,
                                      const String& schemaRestriction) {
  if (UpperCase(Restriction(restrictions, "SCOPE")) != "LOCAL") {
    AddWhereCondition(condition, "n.nspname", Restriction(restrictions, schemaRestriction.c_str()));
  } else if (GetConnection()->SeveralSchemas()) {
    AddRawCondition(condition, "(n.nspname in (" + GetConnection()->MakeSchemaList(0) + "))");
  } else {
    // Quoted, so that the name keeps its case through normalisation.
    AddWhereCondition(condition, "n.nspname", QuotedCurrentSchema());
  }
}

// ---- The kinds ---------------------------------------------------------------------------------------

TData* TPgSQLMetaData::GetTables(TStrings* restrictions) {
  String condition;
  AddSchemaByScope(condition, restrictions, "TABLE_SCHEMA");
  AddWhereCondition(condition, "c.relname", Restriction(restrictions, "TABLE_NAME"));
  AddWhereCondition(condition, "c.oid", Restriction(restrictions, "TABLE_OID"));
  // Without a TABLE_TYPE both tables and views are listed. TABLE gives 'r' and VIEW gives 'v' in
  // any case of letters; another value goes to the server as typed, since relkind codes are
  // case-sensitive. With m, for example, materialized views are listed, and their TABLE_TYPE is
  // null because the CASE has no branch for them.
  String kinds = "'r', 'v'";
  const String type = Restriction(restrictions, "TABLE_TYPE");
  if (!type.empty()) {
    const String upper = UpperCase(type);
    kinds = Literal(upper == "TABLE" ? String("r") : upper == "VIEW" ? String("v") : type);
  }
  return OpenQuery(
      Fill("SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
           "c.oid AS "
           "TABLE_OID, CASE   WHEN c.relkind = 'r' THEN 'TABLE'   WHEN c.relkind = 'v' THEN 'VIEW' "
           "END::varchar(5) AS "
           "TABLE_TYPE FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace WHERE %s "
           "c.relkind IN (%s) "
           "ORDER BY n.nspname, c.relname",
           {Leading(condition), kinds}));
}

TData* TPgSQLMetaData::GetColumns(TStrings* restrictions) {
  // Called for its checks alone: a missing record set or connection is reported before any
  // condition is built.
  GetConnection();
  String condition;
  AddSchemaByScope(condition, restrictions, "TABLE_SCHEMA");
  AddWhereCondition(condition, "c.relname", Restriction(restrictions, "TABLE_NAME"));
  AddWhereCondition(condition, "c.oid", Restriction(restrictions, "TABLE_OID"));
  AddWhereCondition(condition, "a.attname", Restriction(restrictions, "COLUMN_NAME"));
  // Both forms give 1 for a column that accepts nulls and 0 for one that does not. They carry the
  // commas on both sides, because the template has none around its first placeholder.
  const String nullable = ServerVersionAtLeast(8, 0)
                              ? ", (not a.attnotnull)::integer AS NULLABLE, "
                              : ", CASE WHEN a.attnotnull THEN 0 ELSE 1 END AS NULLABLE, ";
  // System columns have numbers below zero, and dropped columns keep their pg_attribute row, so
  // both are filtered out. The left join keeps columns without a default, which have no pg_attrdef
  // row. Precision and scale are constant zeros here; the type's modifier comes back raw in
  // TYPE_MODIFIER.
  return OpenQuery(
      Fill("SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
           "c.oid AS "
           "TABLE_OID, a.attname AS COLUMN_NAME, a.attnum AS POSITION, a.atttypid AS DATA_TYPE, a.attlen AS "
           "DATA_LENGTH, "
           "0 AS DATA_PRECISION, 0 AS DATA_SCALE, a.atttypmod AS TYPE_MODIFIER %spg_get_expr(ad.adbin, "
           "ad.adrelid) AS "
           "DEFAULT_VALUE FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace   INNER JOIN "
           "pg_attribute "
           "a ON a.attrelid = c.oid   LEFT JOIN pg_attrdef ad ON a.attrelid = ad.adrelid and a.attnum = "
           "ad.adnum WHERE "
           "%s a.attnum > 0 AND not a.attisdropped ORDER BY n.nspname, c.relname, a.attnum",
           {nullable, Leading(condition)}));
}

TData* TPgSQLMetaData::GetProcedures(TStrings* restrictions) {
  GetConnection();
  String condition;
  AddSchemaByScope(condition, restrictions, "PROCEDURE_SCHEMA");
  AddWhereCondition(condition, "p.proname", Restriction(restrictions, "PROCEDURE_NAME"));
  // The prokind column exists from server 11 on. For older servers a query naming it would fail,
  // so there PROCEDURE_TYPE is not applied and every row is reported as FUNCTION. From 11 on, a
  // type other than the two words below adds no condition.
  const bool kinds = ServerVersionAtLeast(11, 0);
  if (kinds) {
    const String type = UpperCase(Restriction(restrictions, "PROCEDURE_TYPE"));
    if (type == "PROCEDURE") AddWhereCondition(condition, "p.prokind", "p");
    if (type == "FUNCTION") AddWhereCondition(condition, "p.prokind", "f");
  }
  // Overloads of one name come in the order of their OIDs, the order the parameters kind counts.
  String sql = Fill(
      kinds
          ? "SELECT current_database() AS PROCEDURE_CATALOG, n.nspname AS PROCEDURE_SCHEMA, p.proname AS "
            "PROCEDURE_NAME, case when p.prokind = 'f' then 'FUNCTION' else 'PROCEDURE' end::CHARACTER "
            "VARYING(50) "
            "as PROCEDURE_TYPE FROM pg_proc p   INNER JOIN pg_namespace n ON n.oid = p.pronamespace %s ORDER "
            "BY "
            "n.nspname, p.proname, p.oid"
          : "SELECT current_database() AS PROCEDURE_CATALOG, n.nspname AS PROCEDURE_SCHEMA, p.proname AS "
            "PROCEDURE_NAME, 'FUNCTION'::CHARACTER VARYING(50) AS PROCEDURE_TYPE FROM pg_proc p   INNER JOIN "
            "pg_namespace n ON n.oid = p.pronamespace %s ORDER BY n.nspname, p.proname, p.oid",
      {WhereClause(condition)});
  // The offset counts rows of the sorted result, so it relies on the ORDER BY, whose last key
  // p.oid keeps overloads of one name in a fixed order. Text that is not a number, or a negative
  // number, leaves the list whole.
  Integer overload = -1;
  if (TryStrToInt(Restriction(restrictions, "PROCEDURE_OVERLOAD"), overload) && overload >= 0)
    sql += " OFFSET " + IntToStr(Int64{overload}) + " LIMIT 1";
  return OpenQuery(sql);
}

// The order of the fields is a contract: GetProcedureParameters fills them by number, from 1 for
// PROCEDURE_CATALOG to 7 for DATA_TYPE. A field put in between would shift the values after it.
// Fields 8 to 10, the length, precision and scale, are declared but not filled there.
void TPgSQLMetaData::CreateProcedureParametersFields() {
  BeginFields();
  for (const char* name : {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"})
    AddField(name, dtAnsiText, 100);
  AddField("POSITION", dtInt32);
  AddField("DIRECTION", dtAnsiText, 10);
  for (const char* name : {"DATA_TYPE", "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE"})
    AddField(name, dtInt32);
  FinishFields();
}

TData* TPgSQLMetaData::GetProcedureParameters(TStrings* restrictions) {
  TPgSQLConnection* connection = GetConnection();
  const TSQLInfo* info = RecordSet()->GetCommand()->GetSQLInfo();
  // These names go into literals without passing through AddWhereCondition, so they are normalised
  // here to match the catalogue's spelling.
  const String schema = info->NormalizeName(Restriction(restrictions, "PROCEDURE_SCHEMA"), false, true);
  const String name = info->NormalizeName(Restriction(restrictions, "PROCEDURE_NAME"), false, true);
  if (name.empty()) throw Exception(SPgProcedureNameRequired);
  Integer overload = 1;
  // A missing or unreadable number, or one below 1, means the first overload. The value is
  // assigned again because a failed conversion need not leave the initial 1 in place.
  if (!TryStrToInt(Restriction(restrictions, "PROCEDURE_OVERLOAD"), overload) || overload < 1) overload = 1;

  // A named schema wins, then the connection's whole list if it has several, then the current
  // schema. SCOPE plays no part in this kind.
  String schemaCondition;
  if (!schema.empty())
    schemaCondition = "n.nspname = " + Literal(schema);
  else if (connection->SeveralSchemas())
    schemaCondition = "n.nspname in (" + connection->MakeSchemaList(0) + ")";
  else
    schemaCondition = "n.nspname = " + Literal(CurrentSchemaName(*GetConnection()));

  // The fields must be defined before the result is opened, and the buffer allocated before rows
  // are written. If the routine is not found, the caller gets this result open and empty.
  CreateProcedureParametersFields();
  Result()->Open();
  ResultHelper()->AllocBuffer();
  TPgStoredProcDesc desc;
  if (DescribeStoredProc(*connection, schemaCondition, name, overload, desc)) {
    // Writes one row. An argument without a name, or with a mode that has no direction, leaves
    // that field unset instead of storing an empty text.
    const auto addRow = [&](const String& parameter, Integer position, const char* direction, Cardinal type) {
      ResultHelper()->InitRecord();
      ResultHelper()->SetFieldValue(1, connection->Database());
      ResultHelper()->SetFieldValue(2, desc.Schema);
      ResultHelper()->SetFieldValue(3, name);
      if (!parameter.empty()) ResultHelper()->SetFieldValue(4, parameter);
      ResultHelper()->SetFieldValue(5, position);
      if (direction != nullptr) ResultHelper()->SetFieldValue(6, String(direction));
      ResultHelper()->SetFieldValue(7, static_cast<Integer>(type));
      ResultHelper()->AppendRecord();
    };
    // A variadic argument is an input like any other.
    const bool allInput = std::all_of(desc.ArgModes.begin(), desc.ArgModes.end(),
                                      [](const String& mode) { return mode == "i" || mode == "v"; });
    // The return value gets its own row, at position 0 and without a name, when there are no
    // output arguments; otherwise those describe the result. A function f(a integer) returning
    // text gives position 0 OUT with the type of text, then position 1 IN with a.
    if (allInput) addRow(String(), 0, "OUT", desc.ReturnType);
    for (std::size_t i = 0; i < desc.ArgTypes.size(); ++i) {
      // The mode and name lists may be shorter than the type list, so the types set the number of
      // rows: a missing mode is read as input and a missing name as none.
      const String mode = i < desc.ArgModes.size() ? desc.ArgModes[i] : String("i");
      String parameter = i < desc.ArgNames.size() ? desc.ArgNames[i] : String();
      // Two quotes are how PostgreSQL's array text writes an empty element, here an argument
      // without a name.
      if (parameter == "\"\"") parameter.clear();
      // A table function's result columns (mode t) are outputs.
      const char* direction = mode == "b"                  ? "IN/OUT"
                              : mode == "i" || mode == "v" ? "IN"
                              : mode == "o" || mode == "t" ? "OUT"
                                                           : nullptr;
      // Positions count from 1 over inputs and outputs together, which leaves 0 free for the
      // return value.
      addRow(parameter, static_cast<Integer>(i + 1), direction, desc.ArgTypes[i]);
    }
  }
  return Result();
}

namespace {

// The select list that the index kinds begin with.
constexpr const char* kIndexSelect =
    "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, t.oid "
    "AS "
    "TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS INDEX_NAME, "
    "c.oid AS "
    "INDEX_OID";

// The index, table and schema of each pg_index row, before servers 8.3.
constexpr const char* kIndexJoins =
    " FROM pg_index i   INNER JOIN pg_class c ON c.oid = i.indexrelid   INNER JOIN pg_class t ON t.oid = "
    "i.indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace ";

// Shared by both index kinds, so their queries must keep the aliases n, t, i and c, with i
// exposing indrelid and indexrelid. The schema tested is the table's, and SCOPE is not read.
void AddIndexConditions(TPgSQLMetaData& meta, String& condition, TStrings* restrictions) {
  meta.AddWhereCondition(condition, "n.nspname", Restriction(restrictions, "TABLE_SCHEMA"));
  meta.AddWhereCondition(condition, "t.relname", Restriction(restrictions, "TABLE_NAME"));
  meta.AddWhereCondition(condition, "i.indrelid", Restriction(restrictions, "TABLE_OID"));
  meta.AddWhereCondition(condition, "c.relname", Restriction(restrictions, "INDEX_NAME"));
  meta.AddWhereCondition(condition, "i.indexrelid", Restriction(restrictions, "INDEX_OID"));
}

}  // namespace

TData* TPgSQLMetaData::GetIndexes(TStrings* restrictions) {
  GetConnection();
  String condition;
  AddIndexConditions(*this, condition, restrictions);
  // Either form continues the select list, so it begins with a comma, and it yields 1 or 0 for
  // UNIQUE. The trailing space matters to the text joined on next.
  const char* unique = ServerVersionAtLeast(8, 1)
                           ? ", i.indisunique::integer AS UNIQUE "
                           : ", CASE WHEN i.indisunique=TRUE THEN 1 ELSE 0 END AS UNIQUE ";
  // Adding 1 to the pointer steps over the leading space of the joins, as the text before them
  // already ends in one. The joins end in a space themselves, so the WHERE can follow directly.
  return OpenQuery(String(kIndexSelect) + " " + unique + (kIndexJoins + 1) + WhereClause(condition) +
                   " ORDER BY n.nspname, t.relname, c.relname");
}

TData* TPgSQLMetaData::GetIndexColumns(TStrings* restrictions) {
  GetConnection();
  String condition;
  AddIndexConditions(*this, condition, restrictions);
  // Only 1 and 0 filter; other text, like no text, lists unique and non-unique indexes together.
  const String unique = Restriction(restrictions, "UNIQUE");
  if (unique == "1") AddRawCondition(condition, "i.indisunique");
  if (unique == "0") AddRawCondition(condition, "not i.indisunique");

  const String where = WhereClause(condition);
  // The inner query numbers the key columns from 0, as indkey and indoption are subscripted: a
  // two-column index gives rows with index 0 and 1. The lowest bit of indoption marks descending
  // order, so an option of 3 gives 1 and an option of 2 gives 0. COLUMN_POSITION is the column's
  // number in its table. A key that is an expression has 0 in indkey, matches no attribute and
  // gives no row.
  if (ServerVersionAtLeast(8, 3)) {
    // One row per key column, with its sort order from indoption.
    return OpenQuery(String(kIndexSelect) +
                     ", a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION,indoption[index] & 1 AS "
                     "DESCENDING FROM   (SELECT "
                     "generate_series(0, indnatts - 1), indrelid, indexrelid, indkey,   indoption, "
                     "indisunique, indisprimary FROM "
                     "pg_index i)   i(index, indrelid, indexrelid, indkey, indoption, indisunique, "
                     "indisprimary)  INNER JOIN "
                     "pg_class c ON c.oid = indexrelid   INNER JOIN pg_class t ON t.oid = indrelid   INNER "
                     "JOIN pg_namespace n ON "
                     "n.oid = t.relnamespace   INNER JOIN pg_attribute a ON a.attrelid = indrelid and "
                     "a.attnum = indkey[index] " +
                     where +
                     " ORDER BY indisprimary::integer DESC, n.nspname, t.relname, c.relname, a.attnum");
  }
  // The two older forms share this text, which ends in "and " so that each adds just its own way
  // of matching key columns. DESCENDING is a constant 0, as indoption is not read here.
  const String head = String(kIndexSelect) +
                      ", a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION, 0 AS DESCENDING" +
                      kIndexJoins + "  INNER JOIN pg_attribute a ON a.attrelid = i.indrelid and ";
  // From 8.1 a column can be matched against the whole key in one test. Casting indisprimary to
  // integer and sorting downwards puts primary keys first; the oldest form gets the same order
  // from its CASE, with 0 for primary keys.
  if (ServerVersionAtLeast(8, 1)) {
    return OpenQuery(head + "a.attnum = any(i.indkey) " + where +
                     " ORDER BY indisprimary::integer DESC, n.nspname, t.relname, c.relname, a.attnum");
  }
  // Older servers cannot search an int2vector: its first 16 key columns, one by one.
  return OpenQuery(
      head +
      "a.attnum in (i.indkey[0], i.indkey[1], i.indkey[2], i.indkey[3], i.indkey[4], i.indkey[5], "
      "i.indkey[6], i.indkey[7],                i.indkey[8], i.indkey[9], i.indkey[10], i.indkey[11], "
      "i.indkey[12], i.indkey[13], i.indkey[14], i.indkey[15]) " +
      where +
      " ORDER BY CASE WHEN indisprimary THEN 0 ELSE 1 END, n.nspname, t.relname, c.relname, a.attnum");
}

// Both constraint queries must name con, c and n for these conditions.
void TPgSQLMetaData::AddConstraintConditions(String& condition, TStrings* restrictions) {
  AddSchemaByScope(condition, restrictions, "TABLE_SCHEMA");
  // Under LOCAL the call above does not read TABLE_SCHEMA, so it is applied here and a named
  // schema narrows the local ones further. In other scopes this repeats the same test, which does
  // not change the rows.
  AddWhereCondition(condition, "n.nspname", Restriction(restrictions, "TABLE_SCHEMA"));
  AddWhereCondition(condition, "c.relname", Restriction(restrictions, "TABLE_NAME"));
  AddWhereCondition(condition, "con.conrelid", Restriction(restrictions, "TABLE_OID"));
  AddWhereCondition(condition, "con.conname", Restriction(restrictions, "CONSTRAINT_NAME"));
}

TData* TPgSQLMetaData::GetConstraints(TStrings* restrictions) {
  String condition;
  AddConstraintConditions(condition, restrictions);
  // The words are those the query reports in CONSTRAINT_TYPE, so a value read from a row can be
  // passed back as a restriction: FOREIGN KEY becomes f.
  AddCodeCondition(*this, condition, "con.contype", Restriction(restrictions, "CONSTRAINT_TYPE"),
                   {{"check", "c"}, {"foreign key", "f"}, {"primary key", "p"}, {"unique", "u"}});
  // The inner join to pg_class leaves out constraints that belong to a domain, since they have no
  // table. A kind the CASE does not name, such as an exclusion constraint, is still listed, with a
  // null type.
  return OpenQuery(Fill(
      "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, c.oid "
      "AS "
      "TABLE_OID, con.conname AS CONSTRAINT_NAME, CASE con.contype   WHEN 'c' THEN 'CHECK'   WHEN 'f' THEN "
      "'FOREIGN "
      "KEY'   WHEN 'p' THEN 'PRIMARY KEY'   WHEN 'u' THEN 'UNIQUE' END::varchar(11) AS CONSTRAINT_TYPE FROM "
      "pg_constraint con   INNER JOIN pg_class c ON c.oid = con.conrelid   INNER JOIN pg_namespace n ON "
      "n.oid = "
      "c.relnamespace %s ORDER BY n.nspname, c.relname, con.conname ",
      {WhereClause(condition)}));
}

TData* TPgSQLMetaData::GetConstraintColumns(TStrings* restrictions) {
  String condition;
  AddConstraintConditions(condition, restrictions);
  AddWhereCondition(condition, "a.attname", Restriction(restrictions, "COLUMN_NAME"));
  // Each column named in conkey makes a row of its own, so a primary key over two columns gives
  // two. For a foreign key these are the columns of the referencing table. The sort stops at the
  // constraint's name, so the order of columns within one constraint is not fixed.
  return OpenQuery(Fill(
      "SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, c.oid "
      "AS "
      "TABLE_OID, con.conname AS CONSTRAINT_NAME, a.attname  AS COLUMN_NAME FROM pg_constraint con INNER "
      "JOIN "
      "pg_class c ON c.oid = con.conrelid INNER JOIN pg_namespace n ON n.oid = c.relnamespace INNER JOIN "
      "pg_attribute a ON (con.conrelid = a.attrelid AND (a.attnum = any(con.conkey)))  %s ORDER BY "
      "n.nspname, "
      "c.relname, con.conname ",
      {WhereClause(condition)}));
}

// SCOPE is not read here, so without a DATATYPE_SCHEMA the types of all schemas are listed, the
// system's included.
TData* TPgSQLMetaData::GetDataTypes(TStrings* restrictions) {
  String condition;
  AddWhereCondition(condition, "n.nspname", Restriction(restrictions, "DATATYPE_SCHEMA"));
  AddWhereCondition(condition, "t.typname", Restriction(restrictions, "DATATYPE_NAME"));
  AddWhereCondition(condition, "t.oid", Restriction(restrictions, "DATATYPE_OID"));
  // A type code outside the table can still be asked for directly: r finds range types, which the
  // query lists with a null DATATYPE_TYPE.
  AddCodeCondition(*this, condition, "t.typtype", Restriction(restrictions, "DATATYPE_TYPE"),
                   {{"base", "b"}, {"composite", "c"}, {"domain", "d"}, {"enum", "e"}, {"pseudo", "p"}});
  return OpenQuery(Fill(
      "SELECT current_database() AS DATATYPE_CATALOG, n.nspname AS DATATYPE_SCHEMA, t.typname AS "
      "DATATYPE_NAME, "
      "t.oid AS DATATYPE_OID, t.typlen AS DATATYPE_LENGTH, CASE   WHEN t.typtype = 'b' THEN 'base'   WHEN "
      "t.typtype "
      "= 'c' THEN 'composite'   WHEN t.typtype = 'd' THEN 'domain'   WHEN t.typtype = 'e' THEN 'enum'   WHEN "
      "t.typtype = 'p' THEN 'pseudo' END::varchar(9) AS DATATYPE_TYPE, t.typrelid AS TABLE_OID, "
      "t.typbasetype as "
      "DATATYPE_BASETYPE FROM pg_type t   INNER JOIN pg_namespace n ON n.oid = t.typnamespace %s ORDER BY "
      "n.nspname, t.typname",
      {WhereClause(condition)}));
}

TData* TPgSQLMetaData::GetSequences(TStrings* restrictions) {
  String condition;
  // LOCAL here means the current schema alone, even when the connection has several;
  // SEQUENCE_SCHEMA is then not read.
  if (UpperCase(Restriction(restrictions, "SCOPE")) == "LOCAL")
    AddWhereCondition(condition, "n.nspname", QuotedCurrentSchema());
  else
    AddWhereCondition(condition, "n.nspname", Restriction(restrictions, "SEQUENCE_SCHEMA"));
  AddWhereCondition(condition, "c.relname", Restriction(restrictions, "SEQUENCE_NAME"));
  AddWhereCondition(condition, "c.oid", Restriction(restrictions, "SEQUENCE_OID"));
  // The relkind test is always present, so the condition goes in through Leading: it ends in AND
  // when there is one and adds nothing when there is none.
  return OpenQuery(
      Fill("SELECT current_database() AS TABLE_CATALOG, n.nspname AS SEQUENCE_SCHEMA, c.relname AS "
           "SEQUENCE_NAME, c.oid "
           "AS SEQUENCE_OID FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace WHERE %s "
           "c.relkind = "
           "'S' ORDER BY n.nspname, c.relname",
           {Leading(condition)}));
}

// Takes no restrictions: the parameter has no name, and the system's schemas are listed with the
// others.
TData* TPgSQLMetaData::GetSchemas(TStrings*) {
  return OpenQuery(
      "SELECT current_database() AS SCHEMA_CATALOG, n.nspname AS SCHEMA_NAME, n.oid AS SCHEMA_OID FROM "
      "pg_namespace n ORDER BY n.nspname");
}

// Restrictions are ignored here too, and template databases are listed as well. The encoding is
// stored as a number, which the server function turns into its name.
TData* TPgSQLMetaData::GetDatabases(TStrings*) {
  return OpenQuery(
      "SELECT datname AS DATABASE_NAME, pg_encoding_to_char(encoding) AS DATABASE_CHARSET FROM pg_database "
      "ORDER BY "
      "datname");
}

// The pg_user view shows roles that may log in, so group roles without that right do not appear.
TData* TPgSQLMetaData::GetUsers(TStrings*) {
  return OpenQuery("SELECT usename AS USER_NAME FROM pg_user ORDER BY usename");
}

}  // namespace halvoy
