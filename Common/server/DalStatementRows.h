// What a command that runs a text of several statements can tell about each of them.
#pragma once

#include <utility>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// A server command that tells the statements of its last run apart.
class IDalStatementRows {
 public:
  // The first word of each statement's command tag and its rows affected, in order, when the last
  // run sent several statements; empty otherwise.
  virtual std::vector<std::pair<String, Integer>> StatementRowCounts() const = 0;

 protected:
  ~IDalStatementRows() = default;
};

}  // namespace halvoy
