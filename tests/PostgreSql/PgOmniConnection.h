// Universal connections with the provider "PostgreSQL" to the test bed's server.
#pragma once

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/universal/OmniConnection.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

// Set up as the program sets one up (no login prompt), logging in as role; not yet connected.
inline TOwned<TOmniConnection> NewOmniConnection(const PgRole& role) {
  const PgServer& server = *TestPgServer();
  auto connection = MakeOwned<TOmniConnection>(nullptr);
  connection->SetProviderName("PostgreSQL");
  connection->SetServer(server.host);
  connection->SetPort(std::stoi(server.port));
  connection->SetDatabase(server.database);
  connection->SetUsername(role.user);
  connection->SetPassword(role.password);
  connection->SetLoginPrompt(false);
  return connection;
}

inline TOwned<TOmniConnection> ConnectOmni() {
  auto connection = NewOmniConnection(TestPgServer()->super);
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
