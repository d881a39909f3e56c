// A record set over a statement, and its rows as texts: what the record-set tests open and compare.
#pragma once

#include <string>
#include <vector>

#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/TestRecordSet.h"

namespace halvoy::test {

inline TOwned<TPgSQLRecordSet> NewRecordSet(TPgSQLConnection* connection, const String& sql, bool fetchAll) {
  TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
  recordSet->SetConnection(connection);
  recordSet->SetProp(prFetchAll, fetchAll);
  recordSet->SetSQL(sql);
  return recordSet;
}

// Each row's values as texts, "null" for a null.
inline std::vector<std::vector<std::string>> Rows(TPgSQLRecordSet& recordSet) {
  std::vector<std::vector<std::string>> rows;
  TRecBuf buf(recordSet);
  recordSet.SetToBegin();
  for (recordSet.GetNextRecord(buf); !recordSet.GetEOF(); recordSet.GetNextRecord(buf)) {
    std::vector<std::string> row;
    for (Integer i = 0; i < recordSet.Fields().Count(); ++i) {
      const TFieldDesc* field = recordSet.Fields().GetItem(i);
      row.push_back(recordSet.GetNull(field, buf) ? "null"
                                                  : VarToStr(recordSet.GetFieldAsVariant(field, buf)));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace halvoy::test
