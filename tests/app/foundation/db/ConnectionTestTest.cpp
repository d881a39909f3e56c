// The start-up connection test against the test bed's server, and against a server that is down.
#include <gtest/gtest.h>

#include "app/foundation/db/ConnectionTest.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/os/Program.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/app/foundation/db/ServerBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {
namespace {

// A successful start-up test must not leave its connection open as the shared one. The null check
// shows this, and the empty list of sent statements shows that a PostgreSQL connect is judged by
// the login alone.
TEST(DbQueryStartup, ConnectsAndLeavesNoConnectionBehind) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope;
  const TModalScript script;
  EXPECT_TRUE(ConnectAtStartup(true));
  EXPECT_FALSE(DbExportInProgress());
  EXPECT_EQ(nullptr, SharedConnection()) << "the first query of a form connects anew";
  EXPECT_TRUE(scope.Sent().empty()) << "no probe on PostgreSQL";
}

TEST(DbQueryStartup, ServerDownShowsTheMessageAndFails) {
  // The scope is given a loopback port nobody listens on, so the login is refused whatever the
  // test bed's own server is doing.
  const TQueryScope scope(UnusedLoopbackPort());
  if (TestPgServer() == nullptr) GTEST_SKIP() << "the test provider reads the test bed's host";
  TModalScript script;
  // Both placeholders take the executable's name: the running module and the calling module are
  // the same when the code is not in a DLL.
  const String connection =
      Format(Cp949("Halvoy 데이터베이스 연결정보가 잘못 설정되어 있거나\r\n데이터베이스 서버가 "
                   "실행되어 있지 않아 서버와 연결을\r\n할 수 없습니다. 프로그램을 "
                   "종료합니다.\r\r\n - 실행모듈: %s\r\n - 호출모듈(실행모듈 DLL인 경우 "
                   "참고): %s"),
             {ExeFileName(), ExeFileName()});
  const String internet = Cp949(
      "인터넷 연결상태를 확인하여 주시기 바랍니다.\r\n인터넷 연결상태가 계속해서 원활하지 않을 "
      "경우\r\n인터넷 서비스 "
      "공급업체에 문의해 주시기 바랍니다.");
  // Which text appears depends on the computer running the test, so the expectation asks the same
  // question and holds offline as well. One box is scripted, for the one call that asks for a
  // message.
  script.OnBox(IsInternetConnected() ? connection : internet, mrOk);
  EXPECT_FALSE(ConnectAtStartup(true));
  EXPECT_FALSE(TestConnection(false)) << "no message when not asked";
  EXPECT_EQ(nullptr, SharedConnection());
}

// The program's own providers, with the suite's settings and credentials in the drives root.
TEST(DbQueryStartup, ProgramsProvidersRunTheQueries) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TModalScript script;
  {
    const TServerBed bed;
    bed.UseDemoDatabase();
    SetDbmsKind(kPostgreSql);
    ASSERT_TRUE(ConnectAtStartup(true));
    auto query = MakeOwned<TtsQuery>(nullptr);
    // Filtering on pg_backend_pid() leaves the row of the query's own session, so user and
    // application name are those the provider logged in with.
    query->SQL()->SetText(
        "select current_user, application_name from pg_stat_activity where pid = pg_backend_pid()");
    query->OpenAll();
    EXPECT_EQ("hlv", query->Fields()->Fields(0)->AsString());
    EXPECT_EQ(RunningModuleName(), query->Fields()->Fields(1)->AsString());
  }
  {
    // The SQL Anywhere road, through the ODBC provider and the driver that stands for it here.
    const TServerBed bed;
    bed.UseDemoThroughSqlAnywhereAlias();
    SetDbmsKind(kSqlAnywhere);
    // The versions are detected after the alias is in place, because an SQL Anywhere connect makes
    // no attempt while no version is marked as installed.
    DetectSqlAnywhereVersions();
    auto query = MakeOwned<TtsQuery>(nullptr);
    EXPECT_FALSE(query->IsPostgreSql());
    query->SQL()->SetText("select 1 + 1");
    query->Open();
    EXPECT_EQ("2", query->Fields()->Fields(0)->AsString());
    EXPECT_EQ("ODBC", SharedConnection()->ProviderName());
  }
  EXPECT_EQ(nullptr, SharedConnection());
}

}  // namespace
}  // namespace halvoy::test
