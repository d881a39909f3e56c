// Rows of one query run through psql on the test bed's server, as the oracle of the date tests.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

using PsqlRow = std::vector<std::string>;

// Runs sql as the superuser on the UTF8 database, unaligned with "|" between columns. Fails the
// calling test (ADD_FAILURE) and returns no rows when psql reports an error.
std::vector<PsqlRow> PsqlRows(const std::string& sql);

}  // namespace halvoy::test
