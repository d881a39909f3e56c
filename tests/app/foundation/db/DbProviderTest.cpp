/*
 * Pins how the PostgreSQL and SQL Anywhere providers turn settings and credentials into connection
 * attempts: the server text and user of an attempt, the order of attempts, and what is remembered
 * afterwards. Where attempts are counted, a recording provider notes each one and can refuse it
 * before any network traffic, so the order can be tested without a server. The later fixtures log
 * in to the demo database, first through PostgreSQL and then through ODBC. Settings, credentials
 * and the constants module must be in place before Connect, which loads the credentials anew.
 * Slots, installed versions and the last connection are shared by the process, so tests set those
 * they depend on.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/universal/OmniConnection.h"
#include "app/foundation/db/DbProvider.h"
#include "app/foundation/db/ServerSettings.h"
#include "platform/os/Drives.h"
#include "platform/os/Processes.h"
#include "platform/rtl/Exceptions.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/ServerBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/EnvScope.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy {
namespace {

namespace fs = std::filesystem;
using test::Cp949;
using test::TEnvScope;
using test::TServerBed;

// A local server named HLV2000 runs on this computer, or none does.
void LocalServerRuns(bool runs) {
  // The server is recognised from the process list, here by a dbsrv17 process with "-n HLV2000" on
  // its command line. Without that entry the list still holds one unrelated process, so it is not
  // simply empty.
  std::vector<TProcessEntry> processes{{1, "systemd", {"/sbin/init"}}};
  if (runs) processes.push_back({77, "dbsrv17", {"dbsrv17", "-n", "HLV2000", "clinic.db"}});
  SetProcessLister(std::make_shared<test::TFixedProcesses>(std::move(processes)));
}

// A provider that records what each attempt applies; while refusing, each attempt then fails
// before it connects.
template <class Provider>
class TRecording : public Provider {
 public:
  struct TAttempt {
    String user;
    String server;  // the server text: the address or host name, or the connection string
  };
  std::vector<TAttempt> attempts;
  // True keeps a test off the network: every attempt fails and Connect runs through its whole
  // list. Set to false, the recorder just listens and the real login follows.
  bool refuse = true;

  // The base class runs first because the server text is read back from the connection it fills.
  // The attempt is recorded before the throw, so refused attempts count too, and Connect takes the
  // exception as a failed attempt and goes on to the next. If the base class itself throws, as for
  // a port that is no number, nothing is recorded.
  void ApplySlot(const TDBConnection_Info& slot, bool second) override {
    Provider::ApplySlot(slot, second);
    attempts.push_back({slot.User, this->connection_->Server()});
    if (refuse) throw Exception("attempt refused by the test");
  }
};

class DbProviderTest : public ::testing::Test {
 protected:
  // The last connected slot and kind outlive a provider, so -1 for both, meaning none, keeps one
  // test's login from showing up in the next one's expectations.
  void SetUp() override { SetLastConnected(-1, -1); }

  TServerBed bed_;
  test::TModalScript boxes_;
};

TEST_F(DbProviderTest, CreatesTheProviderOfTheKind) {
  EXPECT_NE(dynamic_cast<TPostgreSqlProvider*>(CreateDbProvider(kPostgreSql).get()), nullptr);
  EXPECT_NE(dynamic_cast<TSybaseProvider*>(CreateDbProvider(kSqlAnywhere).get()), nullptr);
  // A kind that is neither of the two known ones falls back to the SQL Anywhere provider instead
  // of giving null.
  EXPECT_NE(dynamic_cast<TSybaseProvider*>(CreateDbProvider(7).get()), nullptr);
  const auto provider = CreateDbProvider(kPostgreSql);
  // A provider starts without a connection object, and until CreateConnection has run both
  // GetConnected and Connect must answer false rather than fail. The caller owns the object
  // returned, while the provider goes on working with that same object.
  EXPECT_FALSE(provider->GetConnected()) << "before its connection exists";
  EXPECT_FALSE(provider->Connect());
  EXPECT_FALSE(CreateDbProvider(kSqlAnywhere)->Connect());
  const TOwned<TOmniConnection> connection = provider->CreateConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_FALSE(provider->GetConnected());
  EXPECT_FALSE(connection->LoginPrompt());
}

TEST_F(DbProviderTest, SqlAnywhereConnectionStrings) {
  TSybaseProvider provider;
  const TOwned<TOmniConnection> connection = provider.CreateConnection();
  bed_.WriteSettings({{"HostName", "dbhost"}});
  // The first argument picks the driver version, 0 for 12 and 1 for 17. Only HostName is in the
  // settings, so the engine name HLV2000 and the links tcpip checked below are defaults.
  provider.LoadSlotsForKind(1, kClientKind);
  const TDBConnection_Info client = ConnectionSlots()[0];
  EXPECT_EQ(client.DriverName, "SQL Anywhere 17");
  EXPECT_EQ(client.EngineName, "HLV2000");
  EXPECT_EQ(client.CommLinks, "tcpip");
  EXPECT_EQ(client.HostName, "dbhost");

  struct TCase {
    const char* what;
    String driver, engine, links, host;
    bool useHost;
    const char* text;
  };
  // The long form needs an engine name and at least one of links and host; otherwise just the
  // driver part is left, as for a local connection. Engine "E" with host "h" and no links
  // therefore gives the long form with an empty "CommLinks=", while "E" alone gives the short one.
  // When the host is asked for, "Host=dbhost:2638" takes the place of the CommLinks entry.
  const TCase cases[] = {
      {"client, first attempt", "SQL Anywhere 17", "HLV2000", "tcpip", "dbhost", false,
       "DRIVER=SQL Anywhere 17;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;CommLinks=tcpip;AutoStop=Yes;"
       "Integrated=No;Debug=No;DisableMultiRowFetch=No;PrefetchBuffer=2M;PrefetchRows=200;"},
      {"client, by host", "SQL Anywhere 17", "HLV2000", "tcpip", "dbhost", true,
       "DRIVER=SQL Anywhere "
       "17;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;Host=dbhost:2638;AutoStop=Yes;"
       "Integrated=No;Debug=No;DisableMultiRowFetch=No;PrefetchBuffer=2M;PrefetchRows=200;"},
      {"local", "SQL Anywhere 17", "", "", "", false, "DRIVER=SQL Anywhere 17;Delphi=Yes;"},
      {"empty engine name", "SQL Anywhere 12", "", "tcpip", "dbhost", false,
       "DRIVER=SQL Anywhere 12;Delphi=Yes;"},
      {"engine without links or host", "SQL Anywhere 12", "E", "", "", true,
       "DRIVER=SQL Anywhere 12;Delphi=Yes;"},
      {"engine and host only", "SQL Anywhere 12", "E", "", "h", false,
       "DRIVER=SQL Anywhere 12;Delphi=Yes;EngineName=E;ServerName=E;CommLinks=;AutoStop=Yes;Integrated=No;"
       "Debug=No;DisableMultiRowFetch=No;PrefetchBuffer=2M;PrefetchRows=200;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDBConnection_Info slot;
    slot.DriverName = c.driver;
    slot.EngineName = c.engine;
    slot.CommLinks = c.links;
    slot.HostName = c.host;
    slot.User = "u";
    slot.Password = "p";
    EXPECT_EQ(provider.ConnectionString(slot, c.useHost), c.text);
    // The same connection takes all the cases in turn, so the exact option text checked below also
    // shows that options are replaced and do not pile up from one attempt to the next.
    provider.ApplySlot(slot, c.useHost);
    EXPECT_EQ(connection->Server(), c.text);
    EXPECT_EQ(connection->ProviderName(), "ODBC");
    EXPECT_EQ(connection->Username(), "u");
    EXPECT_EQ(connection->Password(), "p");
    EXPECT_EQ(connection->SpecificOptions().Text(), "ODBC.DSNType=ntConnectionString\r\n");
  }
  // The local kind clears what a client read.
  provider.LoadSlotsForKind(0, kLocalKind);
  // The client load above used version 17 and this one version 12, so the driver name shows that
  // the slot was filled again, and the empty names show that nothing of a client is left to turn a
  // local string into the long form.
  EXPECT_EQ(ConnectionSlots()[1].DriverName, "SQL Anywhere 12");
  EXPECT_EQ(ConnectionSlots()[1].EngineName, "");
  EXPECT_EQ(ConnectionSlots()[1].HostName, "");
}

TEST_F(DbProviderTest, PostgreSqlSlotSettings) {
  TPostgreSqlProvider provider;
  const TOwned<TOmniConnection> connection = provider.CreateConnection();
  bed_.WriteSettings({{"PGHostIpAddress", "192.0.2.7"}, {"PGHostName", "dbserver"}, {"PGPort", "6543"}});
  bed_.WriteCredentials("user0", "pass0", "user1", "pass1");
  bed_.InstallConstantsModule();
  // Connect does not run in this test, so the credentials are loaded by hand. This has to come
  // before LoadSlots, which brings user and password together with the address, host name and port
  // in each slot.
  ASSERT_TRUE(LoadDbCredentials(DbCredentialSlots().data(), 1, true));
  provider.LoadSlots();
  for (int i = 0; i < 2; ++i) {
    const TDBConnection_Info& slot = ConnectionSlots()[i];
    EXPECT_EQ(slot.User, "user" + std::to_string(i));
    EXPECT_EQ(slot.Password, "pass" + std::to_string(i));
    EXPECT_EQ(slot.PGHostIpAddress, "192.0.2.7");
    EXPECT_EQ(slot.PGHostName, "dbserver");
    EXPECT_EQ(slot.PGPort, "6543");
  }
  // Both passes use slot 1, so only the server text may change: the address first, then the host
  // name. The option count stays at 1 although the slot is applied twice.
  for (const bool useHostName : {false, true}) {
    provider.ApplySlot(ConnectionSlots()[1], useHostName);
    EXPECT_EQ(connection->ProviderName(), "PostgreSQL");
    EXPECT_EQ(connection->Server(), useHostName ? "dbserver" : "192.0.2.7");
    EXPECT_EQ(connection->Port(), 6543);
    EXPECT_EQ(connection->Database(), "hlv2000");
    EXPECT_EQ(connection->Username(), "user1");
    EXPECT_EQ(connection->Password(), "pass1");
    EXPECT_EQ(connection->SpecificOptions().Count(), 1);
    EXPECT_EQ(connection->SpecificOptions().GetValue("ApplicationName"), "test_foundation");
  }
  // The port is kept as text in the slot and converted when the slot is applied, so a bad one
  // surfaces here as EConvertError and not when the settings are read.
  ConnectionSlots()[0].PGPort = "abc";
  EXPECT_THROW(provider.ApplySlot(ConnectionSlots()[0], false), EConvertError);
}

TEST_F(DbProviderTest, PostgreSqlTriesEachSlotByAddressThenHostName) {
  bed_.WriteSettings(
      {{"DBMSKind", "PostgreSQL"}, {"PGHostIpAddress", "192.0.2.7"}, {"PGHostName", "dbserver"}});
  bed_.WriteCredentials("user0", "pass0", "user1", "pass1");
  bed_.InstallConstantsModule();
  TRecording<TPostgreSqlProvider> provider;
  const TOwned<TOmniConnection> connection = provider.CreateConnection();
  EXPECT_FALSE(provider.Connect());
  ASSERT_EQ(provider.attempts.size(), 4u);
  // The slot is the outer loop and the address comes before the host name, so the second user is
  // tried only after both ways to the server have failed for the first.
  const std::pair<const char*, const char*> expected[] = {
      {"user0", "192.0.2.7"}, {"user0", "dbserver"}, {"user1", "192.0.2.7"}, {"user1", "dbserver"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(provider.attempts[i].user, expected[i].first) << i;
    EXPECT_EQ(provider.attempts[i].server, expected[i].second) << i;
  }
  EXPECT_EQ(LastConnectedSlot(), -1);
  EXPECT_TRUE(boxes_.Shown().empty()) << "no message of the provider's own";
}

TEST_F(DbProviderTest, SqlAnywhereAttemptOrder) {
  bed_.WriteSettings({{"DBMSKind", "SYBASE"}, {"HostName", "dbhost"}});
  bed_.WriteCredentials("user0", "pass0", "user1", "pass1");
  bed_.InstallConstantsModule();
  // A client string is this start, then either the links or the host entry, then the tail. A local
  // one stops after the driver part and names no server.
  const String client = "DRIVER=SQL Anywhere 17;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;";
  const String tail =
      ";AutoStop=Yes;Integrated=No;Debug=No;DisableMultiRowFetch=No;PrefetchBuffer=2M;PrefetchRows=200;";
  const String local = "DRIVER=SQL Anywhere 17;Delphi=Yes;";
  struct TCase {
    const char* what;
    bool localServer;
    // Index 0 stands for version 12 and index 1 for version 17.
    std::array<bool, 2> installed;
    std::vector<std::pair<String, String>> attempts;  // user, server text
  };
  // With a local server there are two local attempts, one per slot, then two slots by links and by
  // host: 2 + 2 * 2 = 6. Version 12 adds none although it is installed, since 17 is taken alone
  // when both are there. Without a local server the two local attempts drop out, which leaves 4.
  const TCase cases[] = {
      {"local server, both versions: version 17 only",
       true,
       {true, true},
       {{"user0", local},
        {"user1", local},
        {"user0", client + "CommLinks=tcpip" + tail},
        {"user0", client + "Host=dbhost:2638" + tail},
        {"user1", client + "CommLinks=tcpip" + tail},
        {"user1", client + "Host=dbhost:2638" + tail}}},
      {"no local server, version 12",
       false,
       {true, false},
       {{"user0",
         "DRIVER=SQL Anywhere 12;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;CommLinks=tcpip" + tail},
        {"user0",
         "DRIVER=SQL Anywhere 12;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;Host=dbhost:2638" + tail},
        {"user1",
         "DRIVER=SQL Anywhere 12;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;CommLinks=tcpip" + tail},
        {"user1",
         "DRIVER=SQL Anywhere 12;Delphi=Yes;EngineName=HLV2000;ServerName=HLV2000;Host=dbhost:2638" + tail}}},
      {"no version installed: nothing is tried", true, {false, false}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    LocalServerRuns(c.localServer);
    SqlAnywhereInstalled() = c.installed;
    TRecording<TSybaseProvider> provider;
    const TOwned<TOmniConnection> connection = provider.CreateConnection();
    // A marker no provider would write: if it is still there afterwards, no slot was applied to
    // the connection.
    connection->SetServer("untouched");
    EXPECT_FALSE(provider.Connect());
    ASSERT_EQ(provider.attempts.size(), c.attempts.size());
    for (std::size_t i = 0; i < c.attempts.size(); ++i) {
      EXPECT_EQ(provider.attempts[i].user, c.attempts[i].first) << i;
      EXPECT_EQ(provider.attempts[i].server, c.attempts[i].second) << i;
    }
    if (c.attempts.empty()) EXPECT_EQ(connection->Server(), "untouched");
    EXPECT_EQ(LastConnectedSlot(), -1);
    EXPECT_EQ(LastConnectedKind(), -1);
  }
  EXPECT_TRUE(boxes_.Shown().empty()) << "no message of the provider's own";
}

TEST_F(DbProviderTest, AMissingConstantsModuleStopsEveryConnectWithItsMessage) {
  bed_.WriteSettings({{"DBMSKind", "PostgreSQL"}, {"PGHostIpAddress", "192.0.2.7"}});
  // An installed version and a running local server give the SQL Anywhere provider something to
  // try, so that the absence of attempts below can only come from the missing module.
  SqlAnywhereInstalled() = {true, true};
  LocalServerRuns(true);
  for (const Byte kind : {kPostgreSql, kSqlAnywhere}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto provider = CreateDbProvider(kind);
    const TOwned<TOmniConnection> connection = provider->CreateConnection();
    connection->SetServer("untouched");
    test::TModalScript script;
    // Two boxes are expected because the message is repeated at each Connect; a failed module load
    // is not remembered.
    script.OnBox(test::ModuleNotFoundMessage(), mrOk, 2);
    EXPECT_FALSE(provider->Connect());
    EXPECT_FALSE(provider->Connect());  // once per connect
    EXPECT_EQ(connection->Server(), "untouched") << "no attempt";
  }
}

TEST_F(DbProviderTest, CredentialsAreReloadedAtEveryConnect) {
  // A module that refuses its file (others may read it) hands out nothing, and no slot keeps
  // what the load before gave.
  bed_.WriteSettings({{"DBMSKind", "PostgreSQL"}, {"PGHostIpAddress", "192.0.2.7"}});
  bed_.WriteCredentials("user0", "pass0", "user1", "pass1");
  bed_.InstallConstantsModule();
  TRecording<TPostgreSqlProvider> provider;
  const TOwned<TOmniConnection> connection = provider.CreateConnection();
  EXPECT_FALSE(provider.Connect());
  ASSERT_FALSE(provider.attempts.empty());
  EXPECT_EQ(provider.attempts.front().user, "user0");
  fs::permissions(fs::path(DrivePath(WindowsFolder())) / "HLVSConst.cred", fs::perms::others_read,
                  fs::perm_options::add);
  // Without clearing, front() would still be the first connect's attempt with user0. The second
  // connect still makes attempts, but with an empty user.
  provider.attempts.clear();
  EXPECT_FALSE(provider.Connect());
  ASSERT_FALSE(provider.attempts.empty());
  EXPECT_EQ(provider.attempts.front().user, "");
}

// --- Against the demo database on the test bed's server ----------------------------------------

class DbProviderDemoTest : public DbProviderTest {
 protected:
  // The checks stand in SetUp because gtest does not run a test's body after a fatal failure or
  // skip here. The database name matters since the PostgreSQL provider connects to "hlv2000"
  // without any setting for it.
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_EQ(test::DemoDatabase(), "hlv2000") << "the program's database has this name";
    ASSERT_TRUE(test::EnsureDemoLoaded());
    DbProviderTest::SetUp();
  }

  static std::vector<std::string> Rows(TOmniConnection* connection, const String& sql) {
    return test::QueryRows(connection, sql);
  }
};

TEST_F(DbProviderDemoTest, PostgreSqlConnectsToTheDemoDatabaseWithTheSuitesCredentials) {
  bed_.UseDemoDatabase();
  const auto provider = CreateDbProvider(kPostgreSql);
  const TOwned<TOmniConnection> connection = provider->CreateConnection();
  ASSERT_TRUE(provider->Connect());
  EXPECT_TRUE(provider->GetConnected());
  // Each row comes back as one string with its columns joined by "|". The session is picked by its
  // own backend id, so other sessions on the server cannot disturb the result.
  EXPECT_EQ(Rows(connection.get(),
                 "select current_database(), current_user, application_name "
                 "from pg_stat_activity where pid = pg_backend_pid()"),
            std::vector<std::string>{"hlv2000|hlv|test_foundation"});
  // Connected already: true at once, without loading anything (the module is gone).
  fs::remove(bed_.InstallFolder() / "Exe" / "HLVSConst.so");
  EXPECT_TRUE(provider->Connect());
  EXPECT_EQ(LastConnectedSlot(), -1) << "a PostgreSQL connect is not recorded";
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(DbProviderDemoTest, PostgreSqlFallsBackToTheHostNameAndTheSecondSlot) {
  const test::PgServer* server = test::TestPgServer();
  // Nothing listens on 127.0.0.2; slot 0's password is wrong.
  bed_.WriteSettings({{"DBMSKind", "PostgreSQL"},
                      {"PGHostIpAddress", "127.0.0.2"},
                      {"PGHostName", "localhost"},
                      {"PGPort", server->port}});
  // Both slots have the same user and differ in the password, so the attempts run as follows: 0
  // and 2 find nobody at the address, 1 reaches the server and is turned away, and 3 logs in.
  bed_.WriteCredentials(TServerBed::DemoUser(), "wrong", TServerBed::DemoUser(), TServerBed::DemoPassword());
  bed_.InstallConstantsModule();
  TRecording<TPostgreSqlProvider> provider;
  provider.refuse = false;
  const TOwned<TOmniConnection> connection = provider.CreateConnection();
  ASSERT_TRUE(provider.Connect());
  ASSERT_EQ(provider.attempts.size(), 4u);
  EXPECT_EQ(provider.attempts[0].server, "127.0.0.2");
  EXPECT_EQ(provider.attempts[1].server, "localhost");
  EXPECT_EQ(provider.attempts[3].server, "localhost");
  EXPECT_EQ(provider.attempts[3].user, "hlv");
  EXPECT_EQ(Rows(connection.get(), "select current_user"), std::vector<std::string>{"hlv"});
  EXPECT_EQ(LastConnectedSlot(), -1);
  // PostgreSQL leaves the last slot at -1, and writing back in that state must not add any
  // LastConnected key to the settings file.
  WriteBackLastConnected();
  EXPECT_EQ(test::FileBytes(bed_.SettingsFile()).find("LastConnected"), std::string::npos);
}

TEST_F(DbProviderDemoTest, PostgreSqlServerDownBadPortOrDamagedSettingsGiveFalseWithoutAMessage) {
  const test::PgServer* server = test::TestPgServer();
  // The three ways to fail are two addresses where nobody listens, a port that cannot be
  // converted, and a valid number that is the wrong port. The second fails before any network
  // traffic; all must end in a plain false.
  const std::vector<test::TSettingLine> cases[] = {
      {{"PGHostIpAddress", "127.0.0.2"}, {"PGHostName", "127.0.0.3"}, {"PGPort", server->port}},
      {{"PGHostIpAddress", server->host}, {"PGHostName", "localhost"}, {"PGPort", "abc"}},
      {{"PGHostIpAddress", server->host}, {"PGHostName", "localhost"}, {"PGPort", "1"}},
  };
  for (const auto& settings : cases) {
    SCOPED_TRACE(settings.back().second);
    bed_.UseDemoDatabase();
    // Written after UseDemoDatabase, so the case's own lines are in force while the demo
    // credentials stay good. The lines name no DBMSKind because the kind is passed directly to
    // CreateDbProvider.
    bed_.WriteSettings(settings);
    const auto provider = CreateDbProvider(kPostgreSql);
    const TOwned<TOmniConnection> connection = provider->CreateConnection();
    EXPECT_FALSE(provider->Connect());
    EXPECT_FALSE(provider->GetConnected());
  }
  // A damaged file: every key takes its default, no address and no host name.
  bed_.WriteSettingsBytes(std::string("\xFF\xFE[Connection Config\r\nPGPort=\x00=\r\n", 33));
  const auto provider = CreateDbProvider(kPostgreSql);
  const TOwned<TOmniConnection> connection = provider->CreateConnection();
  EXPECT_FALSE(provider->Connect());
  EXPECT_TRUE(boxes_.Shown().empty());
}

// psqlODBC stands in for the SQL Anywhere driver: it takes "ServerName" as its host, and the rest
// (port, database, a local connection's server) from the libpq variables.
class SqlAnywhereAliasDemoTest : public DbProviderDemoTest {
 protected:
  // An SQL Anywhere connection string carries no database name, so libpq has to get it from the
  // environment for as long as the test lives.
  TEnvScope database_{"PGDATABASE", "hlv2000"};
};

TEST_F(SqlAnywhereAliasDemoTest, ConnectsAsAClientAndRecordsTheSlot) {
  bed_.UseDemoThroughSqlAnywhereAlias();
  // Reads the server kind and the installed drivers, so it must come after the bed has set up the
  // alias; the two assertions below rest on it.
  InitializeServerSettings();
  ASSERT_EQ(DbmsKind(), kSqlAnywhere);
  ASSERT_TRUE(SqlAnywhereInstalled()[1]) << "the run's driver list";
  LocalServerRuns(false);
  TRecording<TSybaseProvider> provider;
  provider.refuse = false;
  const TOwned<TOmniConnection> connection = provider.CreateConnection();
  ASSERT_TRUE(provider.Connect());
  ASSERT_EQ(provider.attempts.size(), 1u);
  // The engine name is the server's host here because the string repeats it as ServerName, which
  // the driver takes as its host. That is how the first attempt, by links, already gets through.
  const String start = "DRIVER=SQL Anywhere 17;Delphi=Yes;EngineName=" + test::TestPgServer()->host + ";";
  // rfind with position 0 can match only at the beginning, so a result of 0 means the text starts
  // with the expected part.
  EXPECT_EQ(provider.attempts[0].server.rfind(start, 0), 0u);
  EXPECT_EQ(Rows(connection.get(), "select current_database(), current_user"),
            std::vector<std::string>{"hlv2000|hlv"});
  EXPECT_EQ(LastConnectedSlot(), 0);
  EXPECT_EQ(LastConnectedKind(), kClientKind);
  // The values are kept in memory until this call. Kind 1, the client, is written to the file,
  // while slot 0 equals what a missing key reads as and is left out.
  WriteBackLastConnected();
  EXPECT_EQ(ReadLastConnectedKind(), 1);
  EXPECT_EQ(ReadLastConnectedSlot(), 0);
  EXPECT_EQ(test::FileBytes(bed_.SettingsFile()).find("DBMSLastConnectedLogInInfoIndex"), std::string::npos)
      << "a slot equal to the stored one (none: 0) is not written";
}

TEST_F(SqlAnywhereAliasDemoTest, ALocalServerIsTriedFirst) {
  bed_.UseDemoThroughSqlAnywhereAlias();
  SqlAnywhereInstalled() = {false, true};
  LocalServerRuns(true);
  struct TCase {
    const char* what;
    std::string pgHost;  // where a local connection goes
    std::size_t attempts;
    Integer kind;
  };
  // When PGHOST leads to the server, the first local attempt succeeds. When it names a folder that
  // does not exist, local slots 0 and 1 fail and the client attempt with slot 0 is the third; it
  // still gets through because its string names the host itself.
  const TCase cases[] = {
      {"the local server answers", test::TestPgServer()->host, 1, kLocalKind},
      {"it does not: both local slots, then a client", "/nonexistent-socket-folder", 3, kClientKind},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew in each pass and restored at its end, before the next case puts its own host in
    // place.
    const TEnvScope host("PGHOST", c.pgHost.c_str());
    SetLastConnected(-1, -1);
    TRecording<TSybaseProvider> provider;
    provider.refuse = false;
    const TOwned<TOmniConnection> connection = provider.CreateConnection();
    ASSERT_TRUE(provider.Connect());
    EXPECT_EQ(provider.attempts.size(), c.attempts);
    EXPECT_EQ(provider.attempts[0].server, "DRIVER=SQL Anywhere 17;Delphi=Yes;");
    // Both cases end in slot 0, so the kind is what tells a local login from a client one.
    EXPECT_EQ(LastConnectedSlot(), 0);
    EXPECT_EQ(LastConnectedKind(), c.kind);
    EXPECT_EQ(Rows(connection.get(), "select current_user"), std::vector<std::string>{"hlv"});
  }
}

TEST_F(SqlAnywhereAliasDemoTest, AClientFallsBackToTheSecondSlotAndRecordsIt) {
  struct TCase {
    const char* what;
    const char* password0;
    const char* password1;
    bool connects;
    std::size_t attempts;  // slot 0 by links and by host, then slot 1's
    Integer slot;
    const char* written;  // DBServer.ini after the write-back
  };
  // Each slot is tried by links and by host, even though these settings contain no HostName. A
  // wrong first password costs two attempts, so slot 1 logs in at the third; with both wrong all
  // four are used up and the slot stays -1.
  const TCase cases[] = {
      {"slot 1 logs in", "wrong", TServerBed::DemoPassword(), true, 3, 1,
       "DBMSConnPriorityLastConnectedIndex=1\r\nDBMSLastConnectedLogInInfoIndex=1\r\n"},
      {"neither logs in", "wrong", "wrong too", false, 4, -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the alias up afresh in each pass, so that the keys written back by the first case are
    // gone before the second expects none. The case's passwords must follow it in order to replace
    // the demo ones.
    bed_.UseDemoThroughSqlAnywhereAlias();
    bed_.WriteCredentials(TServerBed::DemoUser(), c.password0, TServerBed::DemoUser(), c.password1);
    SqlAnywhereInstalled() = {false, true};
    LocalServerRuns(false);
    SetLastConnected(-1, -1);
    TRecording<TSybaseProvider> provider;
    provider.refuse = false;
    const TOwned<TOmniConnection> connection = provider.CreateConnection();
    EXPECT_EQ(provider.Connect(), c.connects);
    EXPECT_EQ(provider.GetConnected(), c.connects);
    EXPECT_EQ(provider.attempts.size(), c.attempts);
    EXPECT_EQ(LastConnectedSlot(), c.slot);
    WriteBackLastConnected();
    // The whole file is compared, which shows that the write-back keeps the existing lines and
    // adds nothing else. After the login with slot 1 both keys appear, the kind first and then the
    // slot, as 1 differs from the default of 0; after a failed connect neither does.
    EXPECT_EQ(test::FileBytes(bed_.SettingsFile()),
              "[Connection Config]\r\nDBMSKind=SYBASE\r\nEngineName=" + test::TestPgServer()->host +
                  "\r\nCommLinks=tcpip\r\n" + c.written);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
}  // namespace halvoy
