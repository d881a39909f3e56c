// Helpers of the stored-certificate and reference-text tests: the demo database through the program's
// query class, tables of the test's own made and dropped as the program's role, a login user of the
// test's own for the option rows, and the statements sent.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/MOption.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/EventWait.h"

namespace halvoy::test {

inline String Ko(const std::string& utf8) { return Utf8ToAnsi(utf8); }

// A cell's text as the grid shows it, in UTF-8.
inline std::string Cell(const TDataGridModel& grid, int row, int column) {
  return grid.data(grid.index(row, column)).toString().toStdString();
}

class DemoStoredBase : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    FreeOptionCache();
    scope_ = std::make_unique<TQueryScope>();
    observer_ = std::make_unique<TObserver>();
    saved_login_ = LoginUserID;
    LoginUserID = user_;
    CleanOptions();
  }
  void TearDown() override {
    if (observer_ == nullptr) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) Exec("DROP TABLE IF EXISTS " + *it);
    FreeOptionCache();
    CleanOptions();
    LoginUserID = saved_login_;
  }
  void CleanOptions() { observer_->Execute("delete from dba.foption where setupuser = '" + user_ + "'"); }

  // Runs a statement as the program's role.
  void Exec(const std::string& sql) {
    auto query = MakeOwned<TtsQuery>(nullptr);
    query->SQL()->Add(Utf8ToAnsi(sql));
    query->ExecSQL();
  }
  // Makes a table of the test's own (dropped at the end): "CREATE TABLE name (columns)".
  void MakeTable(const std::string& name, const std::string& columns) {
    Exec("DROP TABLE IF EXISTS " + name);
    made_.push_back(name);
    Exec("CREATE TABLE " + name + " (" + columns + ")");
  }
  // The statements sent since the last call, one text each, in UTF-8.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> texts;
    for (const TSentStatement& statement : scope_->Sent()) texts.push_back(AnsiToUtf8(statement.Text));
    scope_->ClearSent();
    return texts;
  }
  std::string Stored(const std::string& key) {
    return observer_->Value(
        "select coalesce(max(setupvalue), '<none>') from dba.foption where setuproom = 'ZEZORA' and "
        "setupuser = '" +
        user_ + "' and setupsect = '" + key + "'");
  }

  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TObserver> observer_;
  const std::string user_ = "LC" + std::to_string(getpid() % 10000000);
  std::vector<std::string> made_;
  String saved_login_;
};

}  // namespace halvoy::test
