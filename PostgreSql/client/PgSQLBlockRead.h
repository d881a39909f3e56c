// What one block's reads into the PostgreSQL record set share, between the block's fetch and the
// rows' storing.
#pragma once

#include <exception>

#include "PostgreSql/values/PgConverters.h"

namespace halvoy {

struct TBlockHeader;
class TPgSQLStatement;

// What one block's value reads share.
struct TBlockRead {
  TBlockHeader* Block;
  TPgSQLStatement* Statement;
  TPgValueSettings Settings;
  bool TrimFixed;
  // The first value that could not be stored; raised once the block's rows are read off.
  std::exception_ptr Error;

  // Raises the error a value read left, if any.
  void CheckError() const {
    if (Error) std::rethrow_exception(Error);
  }
};

}  // namespace halvoy
