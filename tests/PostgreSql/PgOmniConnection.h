// A universal connection with the provider "PostgreSQL", logged in to the test bed's server as
// its superuser.
#pragma once

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/universal/OmniConnection.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

inline TOwned<TOmniConnection> ConnectOmni() {
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("PostgreSQL");
  connection->SetServer(server.host);
  connection->SetPort(std::stoi(server.port));
  connection->SetDatabase(server.database);
  connection->SetUsername(server.super.user);
  connection->SetPassword(server.super.password);
  connection->SetLoginPrompt(false);
  connection->Connect();
  return connection;
}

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
