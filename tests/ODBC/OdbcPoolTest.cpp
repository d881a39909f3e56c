// The pool key, the pool over a real driver, the data sources and the loader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "Common/server/DalRecordSet.h"
#include "Common/store/MemDataTypes.h"
#include "Common/universal/OmniProvider.h"
#include "ODBC/OdbcConnectionPool.h"
#include "ODBC/OdbcLoader.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/ODBC/OdbcTestKit.h"

namespace halvoy::test::odbc_pool {
namespace {

// The server text here only serves comparison; tests that connect replace it with a real file. The
// caller owns the key.
TOwned<TODBCConnectionParameters> Key(TDSNType dsnType, Integer timeout) {
  auto key = MakeOwned<TODBCConnectionParameters>();
  key->SetServer("DRIVER={SQLite3}");
  key->SetProp(prDSNType, Integer{dsnType});
  key->SetProp(prConnectionTimeout, timeout);
  return key;
}

TEST(OdbcPool, KeysDifferByDsnTypeAndTimeout) {
  const auto key = Key(ntConnectionString, 15);
  EXPECT_TRUE(key->Equals(Key(ntConnectionString, 15).get()));
  // The keys differ in the time-out alone, and in the next check in the DSN type alone, so each
  // setting is shown to count by itself.
  EXPECT_FALSE(key->Equals(Key(ntConnectionString, 16).get()));
  EXPECT_FALSE(key->Equals(Key(ntName, 15).get()));
  // A copy keeps both.
  TODBCConnectionParameters copy;
  copy.Assign(key.get());
  EXPECT_EQ(copy.DSNType(), ntConnectionString);
  EXPECT_EQ(copy.ConnectionTimeout(), 15);
  EXPECT_TRUE(copy.Equals(key.get()));
  TOmniProviderPtr provider = OmniProviders().GetProvider("ODBC");
  EXPECT_EQ(provider->GetConnectionParametersClass(), TODBCConnectionParameters::StaticClass());
  EXPECT_EQ(provider->GetConnectionPoolingManagerClass(), TODBCConnectionPoolManager::Class());
  EXPECT_EQ(provider->GetServerEnumeratorClass(), TODBCServerEnumerator::StaticClass());
}

// Pooled connections over a SQLite file: the connection takes the key's settings, comes back
// idle and is handed out again; keys that differ in the time-out get pools of their own.
TEST(OdbcPool, PooledConnectionsComeBackAndKeysOfOtherTimeoutsGetOtherPools) {
  const TOdbcPoolsScope pools;
  const String server = SqliteConnectString("pool.db");
  auto key = Key(ntConnectionString, 9);
  key->SetServer(server);
  const TDalPoolManagerClass managerClass = TODBCConnectionPoolManager::Class();
  TDalConnection* first = TDalConnectionPoolManager::GetConnection(managerClass, key.get(), nullptr);
  ASSERT_NE(first, nullptr);
  auto* odbc = dynamic_cast<TODBCConnection*>(first);
  ASSERT_NE(odbc, nullptr);
  EXPECT_EQ(odbc->DSNType(), ntConnectionString);
  EXPECT_EQ(odbc->ConnectionTimeout(), 9);
  EXPECT_TRUE(odbc->GetConnected());
  // Looked up after the first GetConnection, which has made the one pool counted below.
  TDalConnectionPoolManager* manager = TDalConnectionPoolManager::FindManager(managerClass);
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->PoolCount(), 1);
  auto* pool = dynamic_cast<TODBCLocalConnectionPool*>(manager->Pool(0));
  ASSERT_NE(pool, nullptr);
  // The pool takes the connection back without closing it. From here it belongs to the pool, and
  // the test must not free it.
  EXPECT_TRUE(pool->ReturnConnection(first));
  EXPECT_EQ(pool->IdleCount(), 1);
  // The idle connection keeps the driver manager loaded through the pool's reference.
  ASSERT_NE(pool->Environment(), nullptr);
  EXPECT_TRUE(pool->Environment()->IsInitialized());
  TDalConnection* again = TDalConnectionPoolManager::GetConnection(managerClass, key.get(), nullptr);
  // The same key gets the very same object, not an equal one. The statement after it shows that
  // the connection still works.
  EXPECT_EQ(again, first);
  EXPECT_EQ(ExecSQL(static_cast<TODBCConnection*>(again), "CREATE TABLE IF NOT EXISTS t (a INTEGER)"), 0);
  EXPECT_TRUE(pool->ReturnConnection(again));

  // The first connection is idle again at this point, so it would be handed out here if the
  // time-out were left out of the key.
  auto other = Key(ntConnectionString, 10);
  other->SetServer(server);
  TDalConnection* third = TDalConnectionPoolManager::GetConnection(managerClass, other.get(), nullptr);
  EXPECT_NE(third, first);
  EXPECT_EQ(manager->PoolCount(), 2);
  EXPECT_EQ(static_cast<TODBCConnection*>(third)->ConnectionTimeout(), 10);
  // The new pool comes after the first, at index 1. The connection goes back to the pool that made
  // it, not to the one held in "pool".
  manager->Pool(1)->ReturnConnection(third);
}

// Connections returned from several threads at once: each comes back idle and the pool keeps one
// environment reference.
TEST(OdbcPool, ConnectionsReturnedFromManyThreads) {
  const TOdbcPoolsScope pools;
  auto key = Key(ntConnectionString, 15);
  key->SetServer(SqliteConnectString("poolthreads.db"));
  const TDalPoolManagerClass managerClass = TODBCConnectionPoolManager::Class();
  constexpr int kThreads = 8;
  std::vector<TDalConnection*> connections;
  // Nothing is returned during this loop, so each call has to give another connection and the pool
  // ends up with eight in use.
  for (int i = 0; i < kThreads; ++i)
    connections.push_back(TDalConnectionPoolManager::GetConnection(managerClass, key.get(), nullptr));
  TDalConnectionPoolManager* manager = TDalConnectionPoolManager::FindManager(managerClass);
  ASSERT_NE(manager, nullptr);
  // The last pool in the manager's list is the one this key has just made.
  auto* pool = dynamic_cast<TODBCLocalConnectionPool*>(manager->Pool(manager->PoolCount() - 1));
  ASSERT_NE(pool, nullptr);
  // A starting gate: each thread takes one off and spins until the count is 0, so all eight return
  // their connections as close together as possible.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (TDalConnection* connection : connections) {
    // The connection is captured by value because the loop variable changes with each turn. The
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, connection] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      pool->ReturnConnection(connection);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pool->IdleCount(), kThreads);
  // This copy adds a reference of its own: eight idle connections, the pool and the copy make 10.
  // A higher count would mean that racing returns left an extra reference behind.
  TODBCEnvironmentRef environment = pool->Environment();
  ASSERT_NE(environment, nullptr);
  // The pool's reference, each idle connection's and this one.
  EXPECT_EQ(environment.use_count(), kThreads + 2);
  environment.reset();
}

// The data sources come from the odbc.ini the driver manager reads.
TEST(OdbcServerEnumerator, ListsTheDataSourceNames) {
  const std::string ini = OdbcTempDir() + "/enum-odbc.ini";
  {
    // The inner block closes the stream, so the file is complete on disk before the driver manager
    // reads it.
    std::ofstream out(ini);
    out << "[clinic_main]\nDriver=SQLite3\nDatabase=" << OdbcTempDir() << "/a.db\n\n"
        << "[clinic_backup]\nDriver=SQLite3\nDatabase=" << OdbcTempDir() << "/b.db\n";
  }
  const char* old = std::getenv("ODBCINI");
  // The text is copied because setenv may invalidate the pointer from getenv. The pointer is kept
  // only to tell an unset variable from an empty one.
  const std::string saved = old != nullptr ? old : "";
  setenv("ODBCINI", ini.c_str(), 1);
  TStringList list;
  // An entry from before the call, to show that GetServerList replaces the list's contents and
  // does not add to them.
  list.Add("stale");
  {
    TOwned<TODBCServerEnumerator> enumerator = MakeOwned<TODBCServerEnumerator>();
    enumerator->GetServerList(&list);
  }
  // The environment is put back before the checks, so a failure cannot leave later tests with this
  // file. A variable that was unset is removed, not set to an empty text.
  if (old != nullptr)
    setenv("ODBCINI", saved.c_str(), 1);
  else
    unsetenv("ODBCINI");
  EXPECT_EQ(list.IndexOf("stale"), -1);
  // Only presence is checked, not the number of names, since the machine may have data sources of
  // its own.
  EXPECT_GE(list.IndexOf("clinic_main"), 0) << list.Text();
  EXPECT_GE(list.IndexOf("clinic_backup"), 0) << list.Text();
}

// The loader sends one prepared INSERT per row through an ODBC command.
TEST(OdbcLoader, LoadsRowsIntoASqliteTable) {
  TOwned<TODBCConnection> connection = NewConnection(SqliteConnectString("loader.db"));
  connection->Connect(String());
  // The file may remain from an earlier run, and its old rows would spoil the counts below.
  ExecSQL(connection.get(), "DROP TABLE IF EXISTS visits");
  ExecSQL(connection.get(), "CREATE TABLE visits (id INTEGER, note VARCHAR(20))");
  EXPECT_EQ(connection->GetLoaderClass(), TODBCLoader::StaticClass());
  TOwned<TODBCLoader> loader = MakeOwned<TODBCLoader>();
  loader->SetConnection(connection.get());
  loader->SetTableName("visits");
  // The order of adding gives the column indexes used by PutColumnData: 0 is id and 1 is note.
  for (const auto& [name, type] : {std::pair{"id", dtInt32}, std::pair{"note", dtAnsiText}}) {
    TDalLoaderColumn* column = loader->AddColumn();
    column->SetName(name);
    column->SetDataType(type);
    column->SetSize(20);
  }
  loader->Prepare();
  for (Integer row = 1; row <= 3; ++row) {
    // Columns count from 0 but rows from 1. Both values of a row are put before the next row
    // begins.
    loader->PutColumnData(0, row, row);
    loader->PutColumnData(1, row, "visit " + IntToStr(Int64{row}));
  }
  // No further row follows the third to push it out, so it has to be flushed before the loaded
  // rows are counted.
  loader->FlushPendingRows();
  EXPECT_EQ(loader->LoadedRows(), 3);
  loader->Finish();
  // A row is touched only if its note matches its own id, as "visit 2" does for 2. A count of 3
  // therefore shows that both columns arrived, and in the right rows.
  EXPECT_EQ(ExecSQL(connection.get(), "UPDATE visits SET note = note || '.' WHERE note = 'visit ' || id"), 3);
  connection->Disconnect();
}

}  // namespace
}  // namespace halvoy::test::odbc_pool
