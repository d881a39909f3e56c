#include "PostgreSql/client/PgExtFieldsInfo.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

std::vector<TPgExtTable> PgExtTables(const TSQLInfo& info, const TDalTablesInfo& tables) {
  std::vector<TPgExtTable> names;
  names.reserve(static_cast<std::size_t>(tables.GetCount()));
  for (Integer i = 0; i < tables.GetCount(); ++i) {
    TSQLObjectInfo parts;
    info.SplitObjectName(tables.GetItem(i)->TableName(), parts);
    names.push_back(
        {info.NormalizeName(parts.Schema, false, true), info.NormalizeName(parts.Name, false, true)});
  }
  return names;
}

String PgExtFieldsInfoSQL(const std::vector<TPgExtTable>& tables, bool at81, bool at10,
                          bool backslashEscapes) {
  if (tables.empty()) return String();
  const auto literal = [backslashEscapes](const String& text) {
    return QuoteLiteral(text, backslashEscapes);
  };
  String sql = "select pa.attname, case ";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    sql += " when relname = " + literal(tables[i].Name) + " then " + IntToStr(static_cast<Integer>(i));
  }
  sql += " end as idx, pa.attnotnull, pg_get_expr(pd.adbin, pd.adrelid) as adsrc, pi.indisprimary";
  if (at81) sql += ", pc.oid, pa.attnum";
  sql += at10 ? ", pa.attidentity as ident" : ", '' as ident";
  sql += " from pg_attribute pa join pg_catalog.pg_class pc on (pa.attrelid = pc.oid)";
  if (!at81) sql += " join pg_catalog.pg_namespace pn on (pc.relnamespace = pn.oid)";
  sql +=
      " left join pg_catalog.pg_attrdef pd on (pd.adnum = pa.attnum) and (pd.adrelid = pc.oid)"
      " left join pg_catalog.pg_index pi on (pi.indrelid = pc.oid) and ";
  if (at81) {
    sql += "(pa.attnum = any(pi.indkey))";
  } else {
    sql += "(pa.attnum in (";
    for (Integer k = 0; k < 16; ++k) sql += (k > 0 ? ", pi.indkey[" : "pi.indkey[") + IntToStr(k) + "]";
    sql += "))";
  }
  sql += " where (pa.attnum > 0) and (";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) sql += " or ";
    const String name = literal(tables[i].Name);
    if (at81) {
      sql += "(pc.relname = " + name + ")";
    } else {
      sql += "((pc.relname = " + name + ")";
      sql += tables[i].Schema.empty() ? String(" and (pn.nspname = current_schema()))")
                                      : " and (pn.nspname = " + literal(tables[i].Schema) + "))";
    }
  }
  sql += ") order by idx, pa.attnum";
  return sql;
}

std::vector<TPgExtColumnRow> QueryPgExtFieldsInfo(TPgSQLConnection& connection,
                                                  const std::vector<TPgExtTable>& tables) {
  std::vector<TPgExtColumnRow> rows;
  const bool at81 = connection.VersionAtLeast(8, 1);
  const String sql =
      PgExtFieldsInfoSQL(tables, at81, connection.VersionAtLeast(10, 0), connection.BackslashEscapes());
  if (sql.empty()) return rows;
  const std::vector<std::vector<String>> answer = connection.SelectRows(sql);
  rows.reserve(answer.size());
  for (const std::vector<String>& values : answer) {
    TPgExtColumnRow row;
    row.AttName = values[0];
    row.TableIndex = values[1].empty() ? -1 : StrToInt(values[1]);
    row.NotNull = values[2] == "t";
    row.Default = values[3];
    // indisprimary is null only where the column is in no index.
    row.InIndex = !values[4].empty();
    std::size_t next = 5;
    if (at81) {
      row.TableOID = static_cast<Cardinal>(StrToInt64(values[5]));
      row.AttNum = StrToInt(values[6]);
      next = 7;
    }
    row.Identity = values[next];
    rows.push_back(std::move(row));
  }
  return rows;
}

const TPgExtColumnRow* FindPgExtColumn(const std::vector<TPgExtColumnRow>& rows, Cardinal tableOid,
                                       Integer attNum) {
  for (const TPgExtColumnRow& row : rows) {
    if (row.TableOID == tableOid && row.AttNum == attNum) return &row;
  }
  return nullptr;
}

namespace {

// The FROM-list position the entry's table prefix names, by alias or, for a table without one, by
// its name with or without schema; -1 when none.
Integer EntryTableIndex(const TSQLInfo& info, const TDalColumnInfo& entry, const TDalTablesInfo& tables) {
  if (entry.Table.empty()) return -1;
  const auto bare = [&info](const String& name) { return info.NormalizeName(name, false, true); };
  for (Integer t = 0; t < tables.GetCount(); ++t) {
    const TDalTableInfo* table = tables.GetItem(t);
    if (!table->TableAlias().empty()) {
      if (bare(table->TableAlias()) == entry.Table) return t;
      continue;
    }
    TSQLObjectInfo parts;
    info.SplitObjectName(table->TableName(), parts);
    if (bare(table->TableName()) == entry.Table || bare(parts.Name) == entry.Table) return t;
  }
  return -1;
}

}  // namespace

std::vector<Integer> PgColumnTableIndexes(const TSQLInfo& info, const String& sql,
                                          const TDalTablesInfo& tables,
                                          const std::vector<TPgResultColumn>& columns) {
  std::vector<Integer> result(columns.size(), -1);
  TDalColumnsInfo entries;
  info.ParseColumnsInfo(sql, &entries);
  std::size_t next = 0;
  for (Integer e = 0; e < entries.Count() && next < columns.size(); ++e) {
    const TDalColumnInfo& entry = *entries.Items(e);
    const Integer table = EntryTableIndex(info, entry, tables);
    if (entry.Name == "*") {
      // A star gives all columns of its table, in column order: a run of one table whose numbers
      // rise. A bare star over several tables cannot be told apart.
      if (entry.Table.empty() ? tables.GetCount() != 1 : table < 0) break;
      const Cardinal oid = columns[next].TableOID;
      if (oid == 0) break;
      Integer last = 0;
      for (; next < columns.size() && columns[next].TableOID == oid && columns[next].AttNum > last; ++next) {
        last = columns[next].AttNum;
        result[next] = entry.Table.empty() ? 0 : table;
      }
      continue;
    }
    // The server names the column by its alias, or a plain column by its name; an expression
    // without alias has a name of the server's choosing.
    const String& label = !entry.Alias.empty() ? entry.Alias : entry.Expr.empty() ? entry.Name : String();
    if (!label.empty() && !AnsiSameText(label, columns[next].Name)) break;
    if (entry.Expr.empty()) result[next] = table;
    ++next;
  }
  return result;
}

namespace {

// A select-list column for matching by name: a named entry with the catalogue's row of its
// column, or one of the columns a star stands for.
struct TPgNamedEntry {
  String Name;  // empty for an expression
  String Alias;
  Integer TableIndex = -1;
  // Whether the select list said the table (a prefix), rather than the catalogue's answer.
  bool TableNamed = false;
  const TPgExtColumnRow* Row = nullptr;
  bool Taken = false;
};

}  // namespace

void ApplyPgExtFieldsByName(const TSQLInfo& info, const String& sql, const TDalTablesInfo& tables,
                            const std::vector<TPgExtColumnRow>& rows, const TFieldDescs& fields) {
  const std::vector<TPgExtTable> names = PgExtTables(info, tables);
  // The answer numbers a table by the first entry of its name: its question names no schema.
  const auto answerIndex = [&names](Integer table) {
    Integer first = 0;
    while (names[static_cast<std::size_t>(first)].Name != names[static_cast<std::size_t>(table)].Name)
      ++first;
    return first;
  };
  const auto nameShared = [&names](Integer table) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (static_cast<Integer>(i) != table && names[i].Name == names[static_cast<std::size_t>(table)].Name)
        return true;
    }
    return false;
  };

  TDalColumnsInfo columns;
  info.ParseColumnsInfo(sql, &columns);
  std::vector<TPgNamedEntry> entries;
  for (Integer c = 0; c < columns.Count(); ++c) {
    const TDalColumnInfo& column = *columns.Items(c);
    const bool prefixed = !column.Table.empty();
    const Integer table = EntryTableIndex(info, column, tables);
    // A prefix that names no listed table (a sub-query's alias) is no table the answer covers.
    const bool answered = !prefixed || table >= 0;
    const auto ofTable = [&](const TPgExtColumnRow& row) {
      return !prefixed || row.TableIndex == answerIndex(table);
    };
    if (column.Name == "*") {
      if (!answered) continue;
      // The join on the indexes answers a column once for each index it is in, and the copies
      // need not be neighbours: another schema's table of the name shares the number and its
      // columns come between.
      std::set<std::pair<Integer, String>> given;
      for (const TPgExtColumnRow& row : rows) {
        if (!ofTable(row) || !given.emplace(row.TableIndex, row.AttName).second) continue;
        entries.push_back({row.AttName, String(), prefixed ? table : row.TableIndex, prefixed, &row});
      }
      continue;
    }
    TPgNamedEntry entry{column.Name, column.Alias, table, prefixed, nullptr};
    if (!column.Name.empty() && answered) {
      for (const TPgExtColumnRow& row : rows) {
        if (row.AttName != column.Name || !ofTable(row)) continue;
        entry.Row = &row;
        if (!prefixed) entry.TableIndex = row.TableIndex;
        break;
      }
    }
    entries.push_back(std::move(entry));
  }

  for (Integer i = 0; i < fields.Count(); ++i) {
    TFieldDesc* field = fields.GetItem(i);
    if (field->HasParent() || field->FieldDescKind() != fdkData) continue;
    const auto match = std::find_if(entries.begin(), entries.end(), [field](const TPgNamedEntry& entry) {
      return !entry.Taken && (entry.Alias.empty() ? entry.Name : entry.Alias) == field->Name();
    });
    if (match == entries.end()) continue;
    match->Taken = true;
    if (match->Row == nullptr) continue;
    ApplyPgExtColumn(*field, *match->Row, false, !match->Alias.empty());
    // A table the select list did not name is known by its name only, which another entry may share.
    const Integer table = match->TableIndex;
    if (table >= 0 && table < tables.GetCount() && (match->TableNamed || !nameShared(table)))
      field->SetTableInfo(tables.GetItem(table));
  }
}

void ApplyPgExtColumn(TFieldDesc& field, const TPgExtColumnRow& row, bool byOid, bool setActualName) {
  if (setActualName) field.SetActualName(row.AttName);
  field.SetDefaultExpr(row.Default);
  const Word dataType = field.GetDataType();
  const bool integer = dataType == dtInt32 || dataType == dtInt64;
  const bool autoIncrement =
      integer && (row.Default.find("nextval") != String::npos || (byOid && row.Identity == "a"));
  if (autoIncrement) field.SetIsAutoIncrement(true);
  field.SetRequired(row.NotNull && !autoIncrement);
}

}  // namespace halvoy
