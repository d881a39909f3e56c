// PostgreSQL as the oracle of the date tests: rows of a query through psql, and moments given as
// milliseconds since 0001-01-01 on both sides.
#pragma once

#include <string>
#include <vector>

namespace halvoy::test {

using PsqlRow = std::vector<std::string>;

// Runs sql as the superuser on the UTF8 database, unaligned with "|" between columns. Fails the
// calling test (ADD_FAILURE) and returns no rows when psql reports an error.
std::vector<PsqlRow> PsqlRows(const std::string& sql);

// Creates schema and runs ddl (statements valid inside a PL/pgSQL block) unless the schema exists.
// Test processes run side by side on one cluster, so the check and the creation hold a lock.
void EnsureSchema(const std::string& schema, const std::string& ddl);

// SQL for the timestamp msColumn milliseconds after 0001-01-01 00:00 (exact to the millisecond
// over the whole calendar).
std::string TimestampOfMSecsSql(const std::string& msColumn);

// The same moment as the RTL's date-time: days before 1899-12-30 carry the time of day as a
// negative fraction.
double DateTimeOfMSecs(long long ms);

}  // namespace halvoy::test
