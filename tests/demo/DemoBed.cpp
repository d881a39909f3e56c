#include "tests/demo/DemoBed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Common/components/DADataSet.h"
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

bool EnsureDemoLoaded() {
  static const bool loaded = [] {
    // The load's last table tells a whole load: the script runs in one transaction.
    auto admin = ConnectOmni();
    const auto exists = QueryRows(
        admin.get(), String("select count(*) from pg_database where datname = '") + DemoDatabase() + "'");
    admin->Disconnect();
    if (exists == std::vector<std::string>{"1"}) {
      auto demo = ConnectOmni(DemoDatabase());
      const auto tables = QueryRows(demo.get(),
                                    "select count(*) from pg_tables where schemaname = 'dba' "
                                    "and tablename = 'jdss1'");
      demo->Disconnect();
      if (tables == std::vector<std::string>{"1"}) return true;
    }
    const TTempFolder drives;
    return RunDemoDb(drives.Path());
  }();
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
