// The query dataset tests' connection over the fake provider and a query on it.
#pragma once

#include <gtest/gtest.h>

#include "Common/components/DADataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"

namespace halvoy::test {

// The query on the connection, connected, with the record set made and rows 1..count (ID, NAME
// "row <ID>") scripted.
inline TFakeRecordSet* ScriptRows(TFakeDAConnection* conn, TCustomDADataSet* query, Integer count,
                                  const char* sql = "SELECT * FROM t") {
  conn->Connect();
  query->SetConnection(conn);
  query->CheckConnected();
  auto* rs = static_cast<TFakeRecordSet*>(query->RecordSet());
  rs->Columns = {{"ID", dtInt32}, {"NAME", dtAnsiText, 10}};
  for (Integer i = 1; i <= count; ++i) rs->Rows.push_back({i, "row " + IntToStr(Int64{i})});
  query->SQL()->SetText(sql);
  return rs;
}

// A connection over the fake provider and a query on it; the query is freed first.
class QueryDataSet : public ::testing::Test {
 protected:
  TOwned<TFakeDAConnection> Conn = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TCustomDADataSet> Query = MakeOwned<TCustomDADataSet>(nullptr);

  // Connected, with the record set made and rows 1..count (ID, NAME "row <ID>") scripted.
  TFakeRecordSet* Script(Integer count, const char* sql = "SELECT * FROM t") {
    return ScriptRows(Conn.get(), Query.get(), count, sql);
  }
  TFakeRecordSet* RecordSet() const { return static_cast<TFakeRecordSet*>(Query->RecordSet()); }
  TFakeCommand* Command() const { return static_cast<TFakeCommand*>(Query->ServerCommand()); }
  Integer CurrentId() const { return Query->FieldByName("ID")->AsInteger(); }
};

}  // namespace halvoy::test
