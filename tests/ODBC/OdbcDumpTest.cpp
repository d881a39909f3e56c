// The dump through the universal component with the provider "ODBC", on both drivers: tables and
// a query written as SQL, restored by a script over the same connection and compared row by row
// with what was dumped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetOptions.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "Common/universal/OmniDump.h"
#include "Common/universal/OmniScript.h"
#include "ODBC/OdbcDump.h"
#include "ODBC/OdbcServices.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/ODBC/OdbcTestKit.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test::odbc_dump {
namespace {

// "증명서" in code page 949, the program's narrow text.
#define KOREAN "\xC1\xF5\xB8\xED\xBC\xAD"

// What one driver's test needs: its table with the values that come back changed when a literal
// is written carelessly (milliseconds with leading zeros, doubles of 17 digits, quotes, Booleans,
// extreme integers, nulls, code page 949), and how the driver compares two tables. The SQLite
// driver hands a double out rounded to 15 digits, so its table holds one that 15 digits keep.
struct TDumpCase {
  const char* name;
  bool pg;
  const char* create;
  const char* rows;
  // Rows of one table missing from the other, %1 and %2 standing for the two tables.
  const char* missing;
  // How the first row's double is written.
  const char* doubleText;
};

const TDumpCase kCases[] = {
    {"Sqlite", false,
     "CREATE TABLE dump_every (id INTEGER PRIMARY KEY, b BOOLEAN, i INTEGER, big BIGINT, f DOUBLE, d DATE, "
     "ts TIMESTAMP, vc VARCHAR(30), tx TEXT)",
     "(1, 1, -2147483648, -9223372036854775807, 1234.5678, '2026-01-02', '2026-01-02 12:00:00.005', "
     "'O''Neil', 'semi; colon'), "
     "(2, 0, 2147483647, 9223372036854775807, 1e300, '1850-06-15', '1999-12-31 23:59:59.090', '', "
     "'" KOREAN "'), "
     "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
     "SELECT count(*) FROM (SELECT * FROM %1 EXCEPT SELECT * FROM %2) d", "1234.5678"},
    {"Pg", true,
     "CREATE TEMPORARY TABLE dump_every (id int PRIMARY KEY, b boolean, i integer, big bigint, "
     "f double precision, n numeric(12,4), d date, ts timestamp(3), vc varchar(30), tx text, ch char(5))",
     "(1, true, -2147483648, -9223372036854775807, 0.1::float8 + 0.2::float8, -12345678.1234, '2026-01-02', "
     "'2026-01-02 12:00:00.005', 'O''Neil', 'back\\slash; semi', 'ab'), "
     "(2, false, 2147483647, 9223372036854775807, 'NaN', 0.0001, '1850-06-15', '1999-12-31 23:59:59.090', "
     "'', '" KOREAN "', 'abcde'), "
     "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
     "SELECT count(*) FROM (TABLE %1 EXCEPT ALL TABLE %2) d", "0.30000000000000004"},
};

std::string CaseName(const testing::TestParamInfo<TDumpCase>& info) { return info.param.name; }
// Shown by its name: gtest's byte dump of the case would read the struct's padding.
void PrintTo(const TDumpCase& c, std::ostream* os) { *os << c.name; }

class OdbcDump : public ::testing::TestWithParam<TDumpCase> {
 protected:
  void SetUp() override {
    if (GetParam().pg) {
      HALVOY_REQUIRE_PG();
      // The ANSI driver with the client encoding of code page 949: narrow text as the program has it.
      Conn = ConnectPgOdbcOmni("PostgreSQL ANSI", ";ConnSettings=SET client_encoding TO 'UHC'");
    } else {
      Conn = ConnectOdbcOmni(SqliteConnectString("dump.db"));
      Exec("DROP TABLE IF EXISTS dump_every");
      Exec("DROP TABLE IF EXISTS dump_kept");
    }
    Exec(GetParam().create);
    Exec(String("INSERT INTO dump_every VALUES ") + GetParam().rows);
    Exec("CREATE TEMPORARY TABLE dump_kept AS SELECT * FROM dump_every");
  }
  void TearDown() override { Conn.reset(); }

  void Exec(const String& sql) {
    TOwned<TCustomDADataSet> query = Conn->CreateDataSet();
    query->SQL()->SetText(sql);
    query->Execute();
  }
  String Value(const String& sql) {
    const std::vector<String> rows = QueryRows(Conn.get(), sql);
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }
  // Rows in one table and not in the other, both ways; "0:0" when they hold the same rows.
  String Differences(const char* a, const char* b) {
    const auto missing = [&](const char* x, const char* y) {
      String sql = GetParam().missing;
      sql.replace(sql.find("%1"), 2, x);
      sql.replace(sql.find("%2"), 2, y);
      return Value(sql);
    };
    return missing(a, b) + ":" + missing(b, a);
  }

  TOwned<TOmniDump> NewDump() {
    TOwned<TOmniDump> dump = MakeOwned<TOmniDump>(nullptr);
    dump->SetConnection(Conn.get());
    return dump;
  }
  // Runs the script through the provider's script processor on the same connection.
  void Restore(TStream* stream) {
    TOwned<TOmniScript> script = MakeOwned<TOmniScript>(nullptr);
    script->SetConnection(Conn.get());
    script->ExecuteStream(stream);
  }

  TOwned<TOmniConnection> Conn;
};

// The table's rows written into a stream (the header, which names the connect string, included),
// the table emptied by the script's DELETE and filled again from its INSERT lines.
TEST_P(OdbcDump, TableRestoresToTheRowsDumped) {
  TOwned<TOmniDump> dump = NewDump();
  ASSERT_NE(dynamic_cast<TCustomODBCDumpProcessor*>(dump->Processor()), nullptr);
  dump->Options().AddDelete = true;
  dump->TableNames()->Add("dump_every");
  TMemoryStream stream;
  dump->SetStream(&stream);
  dump->Backup();
  ASSERT_GT(stream.Size(), 0);
  const String script(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  EXPECT_EQ(script.rfind("-- Dump of the tables of DRIVER=", 0), 0u) << script;
  EXPECT_NE(script.find("\r\nDELETE FROM dump_every;\r\n"), String::npos) << script;
  EXPECT_NE(script.find("'2026-01-02 12:00:00.005'"), String::npos) << script;
  EXPECT_NE(script.find(String(", ") + GetParam().doubleText + ", "), String::npos) << script;

  stream.SetPosition(0);
  Restore(&stream);
  EXPECT_EQ(Value("SELECT count(*) FROM dump_every"), "3");
  EXPECT_EQ(Differences("dump_every", "dump_kept"), "0:0") << script;
}

// A query's rows list their columns, so that a query over some of them, in another order,
// restores into the table.
TEST_P(OdbcDump, QueryRestoresUnderItsColumnNames) {
  TOwned<TOmniDump> dump = NewDump();
  dump->Options().GenerateHeader = false;
  dump->BackupQuery("SELECT vc, id FROM dump_every WHERE id < 3 ORDER BY id");
  ASSERT_EQ(dump->SQL()->Count(), 3);
  EXPECT_EQ(dump->SQL()->Strings(1), "INSERT INTO dump_every(vc, id) VALUES ('O''Neil', 1);");
  Exec("DELETE FROM dump_every");
  TStringStream stream(dump->SQL()->Text());
  Restore(&stream);
  EXPECT_EQ(QueryRows(Conn.get(), "SELECT id, vc FROM dump_every ORDER BY id"),
            (std::vector<String>{"1:O'Neil", "2:"}));
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, OdbcDump, testing::ValuesIn(kCases), CaseName);

// The processor's own query only moves forward and is never edited.
TEST(OdbcDumpProcessor, QueryIsReadOnlyAndOneWay) {
  TOwned<TOmniConnection> connection = ConnectOdbcOmni(SqliteConnectString("dumpquery.db"));
  TOwned<TOmniDump> dump = MakeOwned<TOmniDump>(nullptr);
  dump->SetConnection(connection.get());
  TOwned<TCustomDADataSet> query = dump->Processor()->CreateQuery();
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_TRUE(query->UniDirectional());
  EXPECT_FALSE(query->Options()->ExtendedFieldsInfo());
  EXPECT_EQ(query->Connection(), connection.get());
  // The universal connection makes a universal dataset: the provider's dataset services apply.
  EXPECT_NE(dynamic_cast<TCustomOmniDataSet*>(query.get()), nullptr);
  EXPECT_EQ(query->GetDataSetServiceClass(), DataSetServiceClassOf<TCustomODBCDataSetService>());
}

// The one-way query reads its rows in blocks; the progress still counts against all of them.
TEST(OdbcDumpProcessor, ProgressCountsEveryRowOfTheTable) {
  TOwned<TOmniConnection> connection = ConnectOdbcOmni(SqliteConnectString("dumpprogress.db"));
  const auto exec = [&](const String& sql) {
    TOwned<TCustomDADataSet> query = connection->CreateDataSet();
    query->SQL()->SetText(sql);
    query->Execute();
  };
  exec("DROP TABLE IF EXISTS dump_many");
  exec("CREATE TABLE dump_many (id INTEGER)");
  exec(
      "INSERT INTO dump_many WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
      "SELECT i FROM n");
  struct TLog {
    std::vector<Integer> percents;
    void Record(TObject*, const String&, Integer, Integer, Integer percent) { percents.push_back(percent); }
  } log;
  TOmniDump dump(nullptr);
  dump.SetConnection(connection.get());
  dump.OnBackupProgress = MakeMethod<&TLog::Record>(&log);
  dump.TableNames()->Add("dump_many");
  dump.Backup();
  ASSERT_EQ(log.percents.size(), 100u);
  for (std::size_t i = 0; i < log.percents.size(); ++i) EXPECT_EQ(log.percents[i], Integer(i + 1)) << i;
}

// The header names the server, which for this provider is the whole connect string: a password in
// it is masked, and a line break cannot end the comment and leave the rest to run on restore.
TEST(OdbcDumpProcessor, TheHeaderHidesThePassword) {
  struct {
    const char* server;
    const char* header;
  } const cases[] = {
      {"DRIVER=SQLite3;Database=a.db", "DRIVER=SQLite3;Database=a.db"},
      {"DRIVER={PostgreSQL ANSI};Server=h;UID=u;PWD=secret;Port=5432",
       "DRIVER={PostgreSQL ANSI};Server=h;UID=u;PWD=***;Port=5432"},
      {"DSN=clinic;pwd=secret", "DSN=clinic;pwd=***"},
      {"DSN=clinic; Password = secret;", "DSN=clinic; Password =***;"},
      {"DSN=clinic;PWD={se;c}}ret};UID=u", "DSN=clinic;PWD=***;UID=u"},
      {"DSN=clinic;PWD={se;cret", "DSN=clinic;PWD=***"},
      {"DSN=clinic;PWD=", "DSN=clinic;PWD=***"},
      {"DSN=clinic;Comment={PWD=x};A", "DSN=clinic;Comment={PWD=x};A"},
      {"DSN=clinic\r\nDROP TABLE t;--", "DSN=clinic  DROP TABLE t;--"},
  };
  TOwned<TOmniConnection> connection = NewOdbcOmni(String());
  TOmniDump dump(nullptr);
  dump.SetConnection(connection.get());
  for (const auto& c : cases) {
    connection->SetServer(c.server);
    EXPECT_EQ(dump.GenerateHeader(), String("-- Dump of the tables of ") + c.header) << c.server;
  }
}

}  // namespace
}  // namespace halvoy::test::odbc_dump
