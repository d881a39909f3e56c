#include "tests/demo/DemoBed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Common/components/DADataSet.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

std::string DemoDatabase() {
  const std::string name = Env("HLV2000_DEMO_DB");
  return name.empty() ? "hlv2000" : name;
}

bool RunDemoDb(const std::filesystem::path& drives) {
  // The script's last line tells that it went through; a failure is reported with its output.
  const std::string output = RunCommand("HLV2000_DEMO_DB=" + ShellQuote(DemoDatabase()) + " " +
                                        ShellQuote(std::string(HALVOY_SOURCE_DIR) + "/scripts/demo-db") +
                                        " --drives " + ShellQuote(drives.string()) + " 2>&1");
  return output.find("demo-db: drives root") != std::string::npos;
}

std::string DemoVersion() {
  std::string version =
      RunCommand(ShellQuote(std::string(HALVOY_SOURCE_DIR) + "/scripts/demo-db") + " --version");
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return version;
}

namespace {

// The option rows as the demo seeds them, kept in a schema of the test bed's own that the program
// never reads: every case starts from them, whatever the cases before it left in FOPTION (a main
// window writes the clinic record's options back when it goes).
constexpr char kSeedOptions[] = "halvoy_seed.foption";

bool HasSeedOptions(TCustomDAConnection* demo) {
  return QueryRows(demo,
                   "select count(*) from pg_tables where schemaname = 'halvoy_seed' and "
                   "tablename = 'foption'") == std::vector<std::string>{"1"};
}

void KeepSeedOptions() {
  auto demo = ConnectOmni(DemoDatabase());
  Execute(demo.get(), "create schema if not exists halvoy_seed");
  Execute(demo.get(), std::string("drop table if exists ") + kSeedOptions);
  Execute(demo.get(), std::string("create table ") + kSeedOptions + " as select * from dba.foption");
  demo->Disconnect();
}

// The session that restores the options before each case, kept for the process: no case is
// about it, and a connection costs the server more than a small case's statements. Ended when
// the run ends, before the libraries stop.
class TSeedSession : public ::testing::Environment {
 public:
  static TSeedSession& Instance() {
    static TSeedSession* const session =
        static_cast<TSeedSession*>(::testing::AddGlobalTestEnvironment(new TSeedSession));
    return *session;
  }
  void Execute(const String& sql) {
    if (connection_ != nullptr) {
      try {
        halvoy::test::Execute(connection_.get(), sql);
        return;
      } catch (const Exception&) {
        // Ended meanwhile (a database dropped and loaded anew ends its sessions): a new one.
        End();
      }
    }
    connection_ = ConnectOmni(DemoDatabase());
    halvoy::test::Execute(connection_.get(), sql);
  }
  void TearDown() override { End(); }

 private:
  void End() noexcept {
    if (connection_ == nullptr) return;
    try {
      connection_->Disconnect();
    } catch (...) {
      // A session already gone has nothing to say.
    }
    connection_.reset();
  }
  TOwned<TOmniConnection> connection_;
};

void RestoreSeedOptions() {
  // The seed's rows get their values back; rows a case added stay, since a program's option cache
  // may know them.
  TSeedSession::Instance().Execute(std::string("insert into dba.foption select * from ") + kSeedOptions +
                                   " on conflict (setuproom, setupuser, setupsect) do update set "
                                   "setupvalue = excluded.setupvalue");
}

}  // namespace

bool LoadDemoUnlessCurrent() {
  // A load over a database of other demo files keeps their tables and rows as they are, so such
  // a database (an older checkout's) is dropped and loaded anew.
  const String name = DemoDatabase();
  auto admin = ConnectOmni();
  const bool exists = QueryRows(admin.get(), "select count(*) from pg_database where datname = " +
                                                 QuotedStr(name)) == std::vector<std::string>{"1"};
  if (exists) {
    auto demo = ConnectOmni(name);
    const auto recorded = QueryRows(demo.get(),
                                    "select coalesce(obj_description(oid, 'pg_namespace'), '') "
                                    "from pg_namespace where nspname = 'dba'");
    // Without the seed's options kept, the rows there may be another run's: loaded anew.
    const bool seedKept = HasSeedOptions(demo.get());
    demo->Disconnect();
    if (recorded == std::vector<std::string>{"demo " + DemoVersion()} && seedKept) {
      admin->Disconnect();
      return true;
    }
    Execute(admin.get(), "drop database " + AnsiQuotedStr(name, '"') + " with (force)");
  }
  admin->Disconnect();
  const TTempFolder drives;
  if (!RunDemoDb(drives.Path())) return false;
  KeepSeedOptions();
  return true;
}

bool EnsureDemoLoaded() {
  static const bool loaded = LoadDemoUnlessCurrent();
  if (loaded) RestoreSeedOptions();
  return loaded;
}

TOwned<TOmniConnection> ConnectDemo() {
  return NewOmniConnection(PgRole{"hlv", "hlv2000"}, true, DemoDatabase());
}

void Execute(TCustomDAConnection* connection, const String& sql) {
  auto query = MakeOwned<TCustomDADataSet>(nullptr);
  query->SetConnection(connection);
  query->SQL()->SetText(sql);
  query->ExecSQL();
}

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "halvoy-demo.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace halvoy::test
