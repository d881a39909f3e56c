/*
 * Runs SQL through the psql client and splits the printed output into rows of text columns. Schema
 * setup goes through the same call, while the two millisecond conversions contact no server: one
 * builds SQL text, the other computes a double for the same moment.
 */
#include "tests/support/DateOracle.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {

std::vector<PsqlRow> PsqlRows(const std::string& sql) {
  const PgServer& s = *TestPgServer();
  const std::string conn = "host=" + s.host + " port=" + s.port + " dbname=" + s.database +
                           " user=" + s.super.user + " sslmode=disable";
  const std::string cmd = "PGPASSWORD=" + ShellQuote(s.super.password) +
                          " psql -X -A -t -q -F '|' -v ON_ERROR_STOP=1 " + ShellQuote(conn) + " -c " +
                          ShellQuote(sql) + " 2>&1";
  const std::string out = RunCommand(cmd);
  std::vector<PsqlRow> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    PsqlRow row;
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar = line.find('|', start);
      // Adjacent bars keep their empty column: "1||3" gives "1", "" and "3".
      row.push_back(line.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void EnsureSchema(const std::string& schema, const std::string& ddl) {
  // Both statements travel in one -c string and so share a transaction, which holds the advisory
  // lock until the DO block commits. The ddl must end in its own semicolon, since END IF follows
  // directly.
  PsqlRows("SELECT pg_advisory_xact_lock(hashtext('fixture " + schema +
           "'));"
           "DO $fixture$BEGIN IF NOT EXISTS (SELECT FROM pg_namespace WHERE nspname = '" +
           schema + "') THEN CREATE SCHEMA " + schema + "; " + ddl + " END IF; END$fixture$;");
}

std::string TimestampOfMSecsSql(const std::string& msColumn) {
  // Whole days and the milliseconds of the day separately: one interval product of the whole
  // count would go through a double and lose the microseconds.
  return "(TIMESTAMP '0001-01-01' + (" + msColumn + " / 86400000) * INTERVAL '1 day' + (" + msColumn +
         " % 86400000) * INTERVAL '1 millisecond')";
}

double DateTimeOfMSecs(long long ms) {
  constexpr long long kDateDelta = 693594;  // 1899-12-30 in the day count from 0001-01-01
  const long long days = ms / 86400000 + 1 - kDateDelta;
  const double time = static_cast<double>(ms % 86400000) / 86400000;
  // For 06:00 on 1899-12-29, days is -1 and time 0.25, giving -1.25; adding would give -0.75.
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

}  // namespace halvoy::test
