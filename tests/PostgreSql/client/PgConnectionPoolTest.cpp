// PostgreSQL connection strings, the pool key, and pooled sessions against the test bed's server,
// with pg_stat_activity as the oracle of what the pool keeps, checks and drops.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Common/server/DalAccess.h"
#include "Common/server/DalServerEnumerator.h"
#include "Common/universal/OmniProvider.h"
#include "Common/vio/DalVioOptions.h"
#include "PostgreSql/client/PgConnectionPool.h"
#include "PostgreSql/client/PgConnectionString.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/os/ServiceEnumeration.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysTime.h"
#include "tests/support/PgPooledConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TPgProtocolConnection;
using test::TPgProtocolPoolManager;

// ---- Connection strings --------------------------------------------------------------------------

// The settings a connection keeps, by code, as the component's callbacks reach them.
class TSettings {
 public:
  // The count check comes first because operator[] on the map would insert an entry for a code
  // that was merely asked about. An unset code therefore reads as Null and stays absent.
  Variant Get(Integer code) { return values.count(code) != 0 ? values[code] : Null(); }
  void Set(Integer code, const Variant& value) { values[code] = value; }
  std::map<Integer, Variant> values;
};

class PgConnectionString : public ::testing::Test {
 protected:
  TSettings settings_;
  // The builder holds callbacks into settings_, so settings_ is declared before it: members are
  // destroyed in reverse order, and the builder goes while its target still exists.
  TOwned<TPgConnectionStringBuilder> builder_ = MakeOwned<TPgConnectionStringBuilder>(
      MakeMethod<&TSettings::Get>(&settings_), MakeMethod<&TSettings::Set>(&settings_));
  // Reads the map directly and not through Get, so a code that was never set gets a default
  // Variant inserted here and shows up as a failed comparison.
  std::string Value(Integer code) { return VarToStr(settings_.values[code]); }
};

TEST_F(PgConnectionString, AliasesReachTheSameSettings) {
  builder_->SetConnectionString(
      "Host=db.clinic;Protocol=pv30;Charset=EUC_KR;UID=clerk;PWD=secret;Initial Schema=cert");
  EXPECT_EQ(Value(prServer), "db.clinic");
  EXPECT_EQ(VarToInteger(settings_.values[prProtocolVersion]), Integer{pv30});
  EXPECT_EQ(Value(prCharset), "EUC_KR");
  EXPECT_EQ(Value(prUsername), "clerk");
  EXPECT_EQ(Value(prPassword), "secret");
  EXPECT_EQ(Value(prSchema), "cert");
  // Without a port the default stands.
  EXPECT_EQ(VarToInteger(settings_.values[prPort]), 5432);
  // None of the settings from here to the SSL mode is named in the string either. Their values can
  // have reached the map only through Set, so the builder writes defaults out and does not leave
  // them for Get to supply.
  EXPECT_EQ(VarToInteger(settings_.values[prConnectionTimeout]), 15);
  EXPECT_TRUE(VarToBoolean(settings_.values[prMultipleConnections]));
  EXPECT_TRUE(VarToBoolean(settings_.values[prUuidWithBraces]));
  EXPECT_EQ(VarToInteger(settings_.values[prSSLMode]), Integer{smDisable});
  // The rebuilt text uses one fixed name per setting whatever alias came in, so Host returns as
  // Data Source and UID as User ID. The order is the builder's too: Schema precedes Character Set
  // although the input had them the other way round. Settings that stand at their defaults, such
  // as port 5432, are left out.
  EXPECT_EQ(
      builder_->GetConnectionString(),
      "Data Source=db.clinic;User ID=clerk;Password=secret;Protocol=pv30;Schema=cert;Character Set=EUC_KR");
}

TEST_F(PgConnectionString, EveryParameterAndItsAliases) {
  struct Case {
    const char* text;
    Integer code;
    // The stored value as text. Enumerated settings are kept as ordinals, not names, so ivIPv6
    // reads back as 1, pv20 as 0 and pvAuto as 2, while booleans read back as True or False.
    const char* value;
  };
  const Case cases[] = {
      {"Server=a", prServer, "a"},
      {"Data Source=a", prServer, "a"},
      {"Database=clinic", prDatabase, "clinic"},
      {"User=u", prUsername, "u"},
      {"User Name=u", prUsername, "u"},
      {"UserName=u", prUsername, "u"},
      {"Connect Timeout=3", prConnectionTimeout, "3"},
      {"ConnectTimeout=4", prConnectionTimeout, "4"},
      {"ConnectionTimeout=5", prConnectionTimeout, "5"},
      {"IPVersion=ivIPv6", prIPVersion, "1"},
      {"SSL CACert=ca.pem", prSSLCA, "ca.pem"},
      {"SSL Cert=c.pem", prSSLCert, "c.pem"},
      {"SSL Chipher List=HIGH", prSSLCipher, "HIGH"},
      {"SSL CipherList=HIGH", prSSLCipher, "HIGH"},
      {"SSL Key=k.pem", prSSLKey, "k.pem"},
      {"SSL Mode=smRequire", prSSLMode, "1"},
      {"UseHttp=True", prUseHttp, "True"},
      {"Http Url=http://t/", prHttpUrl, "http://t/"},
      {"Http Username=h", prHttpUsername, "h"},
      {"Http Password=p", prHttpPassword, "p"},
      {"HttpTrustServerCertificate=True", prHttpTrustServerCertificate, "True"},
      {"Proxy Hostname=px", prProxyHostname, "px"},
      {"Proxy Port=1080", prProxyPort, "1080"},
      {"Proxy Username=pu", prProxyUsername, "pu"},
      {"Proxy Password=pp", prProxyPassword, "pp"},
      {"ProtocolVersion=pv20", prProtocolVersion, "0"},
      {"Protocol Version=pvAuto", prProtocolVersion, "2"},
      {"Port=5433", prPort, "5433"},
      {"InitialSchema=s", prSchema, "s"},
      {"CharacterSet=UTF8", prCharset, "UTF8"},
      {"UseUnicode=True", prUseUnicode, "True"},
      {"MultipleConnections=False", prMultipleConnections, "False"},
      {"UuidWithBraces=False", prUuidWithBraces, "False"},
  };
  // The cases share one builder and one map, so a value stays in the map until a later parse
  // overwrites it. Neighbouring aliases with equal values, such as the two for "a", are thus
  // weaker evidence than the three timeouts 3, 4 and 5.
  for (const Case& c : cases) {
    builder_->SetConnectionString(c.text);
    EXPECT_EQ(Value(c.code), c.value) << c.text;
  }
}

// ---- The pool key --------------------------------------------------------------------------------

TOwned<TPgConnectionParameters> PgKey() {
  auto key = MakeOwned<TPgConnectionParameters>();
  key->SetUsername("clerk");
  key->SetServer("db1");
  key->SetPassword("secret");
  // The mixed case matters: the table below compares this key with "clinic", which must count as
  // another database, and the upper-case charset with "euc_kr", which must count as the same one.
  key->SetProp(prDatabase, "Clinic");
  key->SetProp(prPort, 5432);
  key->SetProp(prCharset, "EUC_KR");
  return key;
}

TEST(PgConnectionParameters, WhichSettingsSeparatePools) {
  struct Case {
    const char* what;
    Integer prop;
    Variant value;
    // Whether two keys that differ in this one property must still share a pool.
    bool equal;
  };
  const Case cases[] = {
      // Two databases to the server: never one pool.
      {"database case", prDatabase, "clinic", false},
      {"database", prDatabase, "other", false},
      {"port", prPort, 5433, false},
      {"charset case", prCharset, "euc_kr", true},
      {"schema", prSchema, "cert", false},
      {"application name", prApplicationName, "app", false},
      {"messages charset", prMessagesCharset, "UTF8", false},
      {"protocol", prProtocolVersion, 1, false},
      {"unicode", prUseUnicode, true, false},
      {"timeout", prConnectionTimeout, 3, false},
      {"ip version", prIPVersion, 1, false},
      {"redshift", prRedshiftServer, true, false},
      {"multiple connections", prMultipleConnections, true, false},
      {"uuid braces", prUuidWithBraces, true, false},
      {"ssl mode", prSSLMode, 2, false},
      {"proxy port", prProxyPort, 1080, false},
  };
  for (const Case& c : cases) {
    // Both keys are built anew for every row, so the changed property is their sole difference and
    // a failure points at that property.
    auto a = PgKey();
    auto b = PgKey();
    b->SetProp(c.prop, c.value);
    EXPECT_EQ(a->Equals(b.get()), c.equal) << c.what;
  }
  auto a = PgKey();
  auto b = PgKey();
  // The server host ignores case; the role does not: "CLERK" and "clerk" are two roles.
  b->SetServer("DB1");
  EXPECT_TRUE(a->Equals(b.get()));
  // The host is still "DB1" here. Since the check above has shown that this spelling matches, the
  // mismatch expected next can come only from the role.
  b->SetUsername("CLERK");
  EXPECT_FALSE(a->Equals(b.get()));
  // A base key is not a PostgreSQL one.
  auto base = MakeOwned<TDalConnectionParameters>();
  // Assign gives the base key the same contents, so what is tested is that Equals also looks at
  // the class of the other key. The copy below, made by the same call into the PostgreSQL class,
  // does compare equal.
  base->Assign(a.get());
  EXPECT_FALSE(a->Equals(base.get()));
  auto copy = MakeOwned<TPgConnectionParameters>();
  copy->Assign(a.get());
  EXPECT_TRUE(copy->Equals(a.get()));
  // Every entry ends with a carriage return, the last one included. The password and the charset
  // are set on the key but do not appear in the text.
  EXPECT_EQ(a->GetConnectionInfoText(), "Username=clerk\rServer=db1\rPort=5432\rDatabase=Clinic\r");
}

TEST(PgConnectionParameters, APoolSetsTheKeysSettingsOnANewConnectionInOrder) {
  auto key = PgKey();
  key->SetProp(prApplicationName, "cert");
  key->SetProp(prProxyHostname, "px");
  // A connection made the way the pool makes one, without connecting it.
  struct TProbe : test::TPgProtocolPool {
    using TPgProtocolPool::InitConnection;
    using TPgProtocolPool::TPgProtocolPool;
  };
  TProbe probe(nullptr, key.get());
  TOwned<TPgProtocolConnection> connection = MakeOwned<TPgProtocolConnection>();
  probe.InitConnection(connection.get());
  // The key sets just a few of these 14 properties, yet all are expected: the pool passes on the
  // unset ones as well, so a connection does not depend on its own defaults.
  const std::vector<Integer> pgOrder = {
      prDatabase,        prPort,       prProtocolVersion, prCharset,
      prMessagesCharset, prUseUnicode, prSchema,          prConnectionTimeout,
      prApplicationName, prIPVersion,  prRedshiftServer,  prMultipleConnections,
      prUuidWithBraces,  prSSLMode};
  // Must be an ASSERT: the range built below runs pgOrder.size() elements from begin() and would
  // pass the end of a shorter vector. Further properties may follow the first 14 without failing
  // the test.
  ASSERT_GE(connection->PropsSet.size(), pgOrder.size());
  EXPECT_EQ(std::vector<Integer>(connection->PropsSet.begin(), connection->PropsSet.begin() + pgOrder.size()),
            pgOrder);
  EXPECT_EQ(connection->GetUsername(), "clerk");
  EXPECT_EQ(connection->GetServer(), "db1");
  EXPECT_EQ(connection->ProxyOptions()->Hostname(), "px");
}

// The network as a connect dialog's scan sees it: three hosts and this machine.
class TClinicNetwork : public IServiceEnumeration {
 public:
  std::vector<String> NetworkHosts() override { return {"db1", "ws2", "db3"}; }
  bool Services(const String& machine, std::vector<TPlatformService>& services) override {
    // The empty machine name stands for this computer, which the enumerator reports as localhost.
    // On db1 the service name "pgsvc" does not contain PostgreSQL, only the display name does.
    static const std::map<String, std::vector<TPlatformService>> kServices = {
        {"", {{"postgresql@15-main", "PostgreSQL Cluster 15-main", 4}}},
        {"db1", {{"pgsvc", "PostgreSQL Server", 4}}},
        {"ws2", {{"spooler", "Print Spooler", 4}}},
        {"db3", {{"mysqld", "MySQL", 4}}}};
    const auto found = kServices.find(machine);
    // An unknown machine returns false and leaves the caller's vector untouched.
    if (found == kServices.end()) return false;
    services = found->second;
    return true;
  }
};

// A connect dialog makes the provider's enumerator by class, as a server enumerator, and offers
// the hosts that run a PostgreSQL service.
TEST(PgServerEnumerator, ListsTheHostsRunningPostgreSQL) {
  const TOmniProviderPtr provider = OmniProviders().GetProvider("postgresql");
  ASSERT_NE(provider, nullptr);
  TOwned<TDalServerEnumerator> made(NewObjectOf<TDalServerEnumerator>(provider->GetServerEnumeratorClass()));
  EXPECT_TRUE(Is<TPgServerEnumerator>(made.get()));

  TOwned<TDalNetManager> network = MakeOwned<TDalNetManager>(std::make_shared<TClinicNetwork>());
  // The enumerator gets a plain pointer to the manager, which network owns and which therefore has
  // to outlive it.
  TPgServerEnumerator enumerator(network.get());
  TStringList list;
  list.Add("left over");
  enumerator.GetServerList(&list);
  std::vector<String> hosts;
  for (Integer i = 0; i < list.Count(); ++i) hosts.push_back(list.Strings(i));
  // The entry put in beforehand is gone, so the call replaces the list's contents. ws2 and db3 are
  // missing because their services are not PostgreSQL ones.
  EXPECT_EQ(hosts, (std::vector<String>{"db1", "localhost"}));
}

// ---- Pooled sessions on the test bed's server ----------------------------------------------------

class PgPooledSessions : public ::testing::Test {
 protected:
  void TearDown() override {
    // Freeing the manager keeps pools and idle sessions from reaching the next test. Both checks
    // for null matter: a test that stops before Key() or Take() has neither a manager nor an
    // administrator's session.
    if (TDalConnectionPoolManager* manager =
            TDalConnectionPoolManager::FindManager(TPgProtocolPoolManager::Class()))
      manager->Free();
    if (admin_ != nullptr) admin_->Disconnect();
  }
  // A key for the SCRAM role; the administrator's session for the oracle.
  TOwned<TPgConnectionParameters> Key() {
    const test::PgServer* server = test::TestPgServer();
    auto key = test::ScramPoolKey(*server);
    // This session is opened directly and not through the pool, so the oracle's queries neither
    // use nor count as pooled connections. Key() has to run before Query(), which relies on
    // admin_.
    admin_ = MakeOwned<TPgSQLProtocol30>();
    admin_->Connect(server->host, std::stoi(server->port), 15, server->database, server->super.user,
                    server->super.password, String(), ivIPv4);
    return key;
  }
  TPgProtocolConnection* Take(const TPgConnectionParameters* key) {
    // The cast is sound as long as the manager class named here makes TPgProtocolConnection
    // objects.
    return static_cast<TPgProtocolConnection*>(
        TDalConnectionPoolManager::GetConnection(TPgProtocolPoolManager::Class(), key, nullptr));
  }
  std::string Query(const std::string& sql) {
    TPgSQLResultSet result(admin_.get());
    result.ExecuteSQL(sql);
    // Gives the first column of the first row, or an empty string when there are no rows. The
    // value is copied into a string before the result set goes out of scope.
    return result.RecordCount() > 0 ? std::string(result.GetValue(0, 0)) : std::string();
  }
  bool SessionExists(Integer pid) {
    return Query("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid)) == "1";
  }
  // Sessions end a moment after they are told to; waits a bounded time.
  bool SessionGoes(Integer pid) {
    // 250 tries with a pause of 20 ms allow about 5 seconds, plus the time of the queries.
    for (int i = 0; i < 250; ++i) {
      if (!SessionExists(pid)) return true;
      Sleep(20);
    }
    return false;
  }

  TOwned<TPgSQLProtocol30> admin_;
};

TEST_F(PgPooledSessions, SessionsAreReusedValidatedAndDropped) {
  HALVOY_REQUIRE_PG();
  auto key = Key();
  TPgProtocolConnection* first = Take(key.get());
  // Process ids are copied into locals because the connection may reconnect or be dropped once it
  // is back in the pool.
  const Integer pid = first->BackendPid();
  ASSERT_NE(pid, 0);
  first->ReturnToPool();
  // Idle in the pool, the session stays open on the server, and the next take reuses it.
  EXPECT_TRUE(SessionExists(pid));
  TPgProtocolConnection* again = Take(key.get());
  // The same object could have reconnected in between, so the process id is compared as well.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->BackendPid(), pid);
  TDalConnectionPool* pool = again->Pool();
  again->ReturnToPool();

  // The server ends the session: a validated take notices and opens another.
  EXPECT_EQ(Query("SELECT pg_terminate_backend(" + std::to_string(pid) + ")"), "t");
  // Termination only signals the server process. Without this wait the next take could still find
  // the old session alive, and the check for a new process id would fail.
  ASSERT_TRUE(SessionGoes(pid));
  // Has to precede the take, since it is the take that performs the check.
  pool->RequireValidation();
  TPgProtocolConnection* replaced = Take(key.get());
  const Integer newPid = replaced->BackendPid();
  EXPECT_NE(newPid, pid);
  EXPECT_TRUE(SessionExists(newPid));
  replaced->ReturnToPool();

  // An invalidated pool closes its idle session at the next take.
  pool->Invalidate();
  TPgProtocolConnection* fresh = Take(key.get());
  EXPECT_NE(fresh->BackendPid(), newPid);
  EXPECT_TRUE(SessionGoes(newPid));
  fresh->ReturnToPool();
  // The terminated and the invalidated sessions no longer count, which leaves the one just
  // returned.
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);

  // A validation pass keeps a live idle session that came back lately.
  pool->Validate();
  EXPECT_TRUE(SessionExists(fresh->BackendPid()));
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);
}

}  // namespace
}  // namespace halvoy
