// The extended field information of a PostgreSQL result: one catalogue question over the tables
// a statement names, and what its answer tells of each field (the column it comes from, default,
// auto-increment, index membership, required).
#pragma once

#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TDalTablesInfo;
class TFieldDesc;
class TFieldDescs;
class TPgSQLConnection;
class TSQLInfo;

// A table of the statement, its names as the catalogue stores them (unquoted); an empty schema
// means the current one.
struct TPgExtTable {
  String Schema;
  String Name;
};

// One column of the listed tables, as the catalogue answers.
struct TPgExtColumnRow {
  String AttName;
  // The table's position in the statement's list.
  Integer TableIndex = -1;
  bool NotNull = false;
  String Default;
  // The column belongs to some index of its table.
  bool InIndex = false;
  // From servers 8.1 on; 0 before.
  Cardinal TableOID = 0;
  Integer AttNum = 0;
  // "a" for an identity column GENERATED ALWAYS, "d" BY DEFAULT; empty otherwise or before 10.
  String Identity;
};

// The statement's tables as the catalogue names them: split, unquoted and case-folded.
std::vector<TPgExtTable> PgExtTables(const TSQLInfo& info, const TDalTablesInfo& tables);

// The question for the tables on a server of the version (8.1 and 10 change it); empty without
// tables. Names are written as string literals with their quotes doubled, and their backslashes
// too for a session that reads backslashes in strings as escapes.
String PgExtFieldsInfoSQL(const std::vector<TPgExtTable>& tables, bool at81, bool at10,
                          bool backslashEscapes = false);

// Asks the connection and reads the rows, ordered by table and column number.
std::vector<TPgExtColumnRow> QueryPgExtFieldsInfo(TPgSQLConnection& connection,
                                                  const std::vector<TPgExtTable>& tables);

// The row of a column by its table's OID and its number; null when none.
const TPgExtColumnRow* FindPgExtColumn(const std::vector<TPgExtColumnRow>& rows, Cardinal tableOid,
                                       Integer attNum);

// A column of a result as the server describes it.
struct TPgResultColumn {
  String Name;
  // 0 when the column is no table's.
  Cardinal TableOID = 0;
  Integer AttNum = 0;
};

// The position in the FROM list of the table each result column comes from, as its select-list
// entry names it ("c.name", "p.*"): the catalogue's answer knows tables only by name, which a
// self-join or one name in two schemas shares. -1 where the entry names no table, and from where
// the select list no longer matches the columns (a bare "*" over several tables, an entry whose
// name is not the column's).
std::vector<Integer> PgColumnTableIndexes(const TSQLInfo& info, const String& sql,
                                          const TDalTablesInfo& tables,
                                          const std::vector<TPgResultColumn>& columns);

// Matching by column name, where the server describes no column's table and number (before 8.1,
// or protocol 2.0). The select list's entries find their table by alias or name and take the
// first row of their column's name (of their table's rows when they name one); a star stands for
// one entry per row of its table, or of every table. Each data field that is no composite's
// attribute takes the first entry not yet taken whose alias, or without alias whose name, is the
// field's name, and from it its table and what ApplyPgExtColumn gives (the actual name when the
// entry is aliased). A field whose entry has no row (an expression, a column the catalogue has
// not) is left alone.
void ApplyPgExtFieldsByName(const TSQLInfo& info, const String& sql, const TDalTablesInfo& tables,
                            const std::vector<TPgExtColumnRow>& rows, const TFieldDescs& fields);

// What the row tells of the field: its default, the auto-increment flag (an integer column filled
// by a sequence, or, by OID, an identity column GENERATED ALWAYS) and the required flag; the
// actual name when setActualName.
void ApplyPgExtColumn(TFieldDesc& field, const TPgExtColumnRow& row, bool byOid, bool setActualName);

}  // namespace halvoy
