// Rows read through a universal connection (made by PgTestConnection.h's ConnectOmni).
#pragma once

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"

namespace halvoy::test {

// The rows of a query, each as its fields' texts joined by "|".
inline std::vector<std::string> QueryRows(TCustomDAConnection* connection, const String& sql) {
  auto query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(connection);
  query->SQL()->SetText(sql);
  query->Open();
  std::vector<std::string> rows;
  for (; !query->Eof(); query->Next()) {
    std::string row;
    for (Integer i = 0; i < query->FieldCount(); ++i)
      row += (i > 0 ? "|" : "") + query->Fields()->Fields(i)->AsString();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace halvoy::test
