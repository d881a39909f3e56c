// Reports over queries on the test bed's PostgreSQL server.
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "reports/report/RpReport.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/reports/report/ReportTestSupport.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using Log = std::vector<std::string>;

TOwned<TOmniQuery> Query(TOmniConnection& connection, const char* sql) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(&connection);
  query->SQL()->SetText(sql);
  return query;
}

// A grouped report over a server's rows: a header and footer around each run of ten.
TEST(ReportPg, GroupsOverAServerQuery) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> connection = test::ConnectOmni();
  auto query = Query(*connection, "SELECT g AS id, g / 10 AS grp FROM generate_series(1, 35) g ORDER BY g");
  query->Open();
  auto report = MakeOwned<TBandReport>(nullptr);
  report->SetShowProgress(false);
  report->SetDataSet(query.get());
  test::AddBand(*report, TRpBandType::rbDetail, "D", 50);
  auto* group = test::AddOwnBand<TRpGroup>(*report, "G", 50);
  group->SetExpression("GRP");
  group->SetFooterBand(test::AddBand(*report, TRpBandType::rbGroupFooter, "F", 50));
  test::RecordingFilter filter;
  report->ExportReport(filter);
  Log expected;
  for (int g = 1; g <= 35; ++g) {
    if (g == 1 || g % 10 == 0) expected.push_back("G");
    expected.push_back("D");
    if (g == 35 || g % 10 == 9) expected.push_back("F");
  }
  EXPECT_EQ(filter.Bands(), expected);
}

// The server ends the connection while the report fetches its rows block by block: the error
// comes out and the report is idle again.
TEST(ReportPg, AConnectionLostMidRun) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> connection = test::ConnectOmni();
  TOwned<TOmniConnection> killer = test::ConnectOmni();
  // Rows too large for the socket's buffers to hold many: the server is still sending when it goes.
  auto query =
      Query(*connection, "SELECT g AS id, repeat('x', 8000) AS filler FROM generate_series(1, 10000) g");
  query->SetFetchRows(25);
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->Open();
  auto report = MakeOwned<TBandReport>(nullptr);
  report->SetShowProgress(false);
  report->SetDataSet(query.get());
  TRpCustomBand* detail = test::AddBand(*report, TRpBandType::rbDetail, "D", 50);
  struct TKill {
    TOmniConnection& killer;
    TOmniQuery& query;
    int details = 0;
    void After(TRpCustomBand*, bool) {
      if (++details != 10) return;
      auto kill = MakeOwned<TOmniQuery>(nullptr);
      kill->SetConnection(&killer);
      // The backend that runs the report's query, and no other test's.
      kill->SQL()->SetText("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = " +
                           IntToStr(test::ReaderProcessId(query)));
      kill->Open();
      EXPECT_EQ(kill->RecordCount(), 1) << "the server ran no such query";
    }
  } kill{*killer, *query};
  detail->AfterPrint = MakeMethod<&TKill::After>(&kill);
  test::RecordingFilter filter;
  std::string message;
  try {
    report->ExportReport(filter);
  } catch (const std::exception& error) {
    message = error.what();
  }
  EXPECT_NE(message.find("terminat"), std::string::npos) << message;
  EXPECT_TRUE(report->Idle());
  EXPECT_LT(filter.Bands().size(), 10000u);
  EXPECT_GE(filter.Bands().size(), 10u);
}

}  // namespace
}  // namespace halvoy
