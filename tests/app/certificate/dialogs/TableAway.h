// Test helper: one of the demo's tables out of the program's reach (renamed by the second
// session), so that the program's next statement on it fails; back when the helper goes.
#pragma once

#include <string>

#include "tests/app/foundation/db/QueryTestBed.h"

namespace halvoy::test {

class TTableAway {
 public:
  TTableAway(TObserver& observer, std::string table) : observer_(observer), table_(std::move(table)) {}
  ~TTableAway() {
    if (away_) observer_.Execute("alter table dba." + table_ + "_away rename to " + table_);
  }
  TTableAway(const TTableAway&) = delete;
  TTableAway& operator=(const TTableAway&) = delete;

  void Take() {
    observer_.Execute("set lock_timeout = '10s'");
    observer_.Execute("alter table dba." + table_ + " rename to " + table_ + "_away");
    away_ = true;
  }

 private:
  TObserver& observer_;
  std::string table_;
  bool away_ = false;
};

}  // namespace halvoy::test
