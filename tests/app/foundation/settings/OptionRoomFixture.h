// A fixture over the demo database's option table: a room of the test's own, emptied before and
// after each test, with the process's copies of option sets dropped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/foundation/settings/MOption.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

class DemoOptionRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    FreeOptionCache();
    observer_ = std::make_unique<TObserver>();
    Clean();
  }
  void TearDown() override {
    FreeOptionCache();
    if (observer_ != nullptr) Clean();
  }
  void Clean() { observer_->Execute("delete from dba.foption where setuproom = '" + room_ + "'"); }
  // The stored value of key for user, "<none>" without a row.
  std::string Stored(const std::string& key, const std::string& user = "user01") {
    return observer_->Value(
        "select coalesce(max(setupvalue), '<none>') from dba.foption where setuproom = '" + room_ +
        "' and setupuser = '" + user + "' and setupsect = '" + key + "'");
  }

  TQueryScope scope_;
  std::unique_ptr<TObserver> observer_;
  const std::string room_ = "OPT" + std::to_string(getpid());
};

}  // namespace halvoy::test
