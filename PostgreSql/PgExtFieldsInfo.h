// The extended field information of a PostgreSQL result: one catalogue question over the tables
// a statement names, and what its answer tells of each field (the column it comes from, default,
// auto-increment, index membership, required).
#pragma once

#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TFieldDesc;
class TPgSQLConnection;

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

// The question for the tables on a server of the version (8.1 and 10 change it); empty without
// tables. Names are written as string literals with their quotes doubled.
String PgExtFieldsInfoSQL(const std::vector<TPgExtTable>& tables, bool at81, bool at10);

// Asks the connection and reads the rows, ordered by table and column number.
std::vector<TPgExtColumnRow> QueryPgExtFieldsInfo(TPgSQLConnection& connection,
                                                  const std::vector<TPgExtTable>& tables);

// The row of a column by its table's OID and its number; null when none.
const TPgExtColumnRow* FindPgExtColumn(const std::vector<TPgExtColumnRow>& rows, Cardinal tableOid,
                                       Integer attNum);

// What the row tells of the field: its default, the auto-increment flag (an integer column filled
// by a sequence, or, by OID, an identity column GENERATED ALWAYS) and the required flag; the
// actual name when setActualName.
void ApplyPgExtColumn(TFieldDesc& field, const TPgExtColumnRow& row, bool byOid, bool setActualName);

}  // namespace halvoy
