// A dialect for tests of the server layer's name and statement readers: the SQL lexer with a
// chosen identifier case, and ONLY read as a table prefix when asked.
#pragma once

#include "Common/server/DalSqlInfo.h"

namespace halvoy::test {

class TTestSQLInfo : public TSQLInfo {
 public:
  explicit TTestSQLInfo(Integer identCase, bool hasOnly = false)
      : TSQLInfo(ParserClassOf<TSQLParser>()), ident_case_(identCase), has_only_(hasOnly) {}
  Integer IdentCase() const override { return ident_case_; }
  bool HasOnlyKeyword() const override { return has_only_; }

 private:
  Integer ident_case_;
  bool has_only_;
};

}  // namespace halvoy::test
