// Rows read through a universal connection (made by PgTestConnection.h's ConnectOmni).
#pragma once

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"

namespace halvoy::test {

// The current row's field texts joined by "|".
inline std::string RowText(TDataSet* dataSet) {
  std::string row;
  for (Integer i = 0; i < dataSet->FieldCount(); ++i)
    row += (i > 0 ? "|" : "") + dataSet->Fields()->Fields(i)->AsString();
  return row;
}

// The rows of a query, each as its fields' texts joined by "|".
inline std::vector<std::string> QueryRows(TCustomDAConnection* connection, const String& sql) {
  auto query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(connection);
  // All at once on the connection's own session, which sees its temporary tables (blocks outside a
  // transaction would be read on a spare session).
  query->SetFetchAll(true);
  query->SQL()->SetText(sql);
  query->Open();
  std::vector<std::string> rows;
  for (; !query->Eof(); query->Next()) rows.push_back(RowText(query.get()));
  return rows;
}

}  // namespace halvoy::test
