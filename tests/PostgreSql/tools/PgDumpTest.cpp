// The dump: tables and queries written as SQL, restored into the test bed's server and compared
// row by row with what was dumped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/components/DADump.h"
#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDump.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/tools/PgDump.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"
#include "tests/support/TestEnv.h"

namespace halvoy {
namespace {

// A schema of this process's own, so that parallel runs on one cluster do not meet.
class DumpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    connection_ = test::ConnectOmni();
    schema_ = "dump_" + std::to_string(getpid());
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
  }
  void TearDown() override {
    if (connection_ == nullptr) return;
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("DROP SCHEMA IF EXISTS " + schema_ + "_s CASCADE");
  }

  TPgSQLConnection* Pg() const { return static_cast<TPgSQLConnection*>(connection_->ServerConnection()); }
  void Exec(const std::string& sql) const { Pg()->ExecuteSimple(sql); }
  std::string Value(const std::string& sql) const { return Pg()->SelectValue(sql); }
  std::string Table(const std::string& name) const { return schema_ + "." + name; }

  // Every statement of the script, run in order.
  void Restore(const TStrings& script) const {
    for (Integer i = 0; i < script.Count(); ++i) {
      const std::string line = script.Strings(i);
      if (!line.empty() && line.rfind("--", 0) != 0) Exec(line);
    }
  }
  // Keeps the table's rows aside, so that a restore over the table can be compared with them.
  void Keep(const std::string& name) const {
    Exec("CREATE TABLE " + Table(name + "_kept") + " AS TABLE " + Table(name));
  }
  // Rows in one table and not in the other (duplicates counted), both ways.
  std::string Differences(const std::string& name) const {
    const std::string a = Table(name);
    const std::string b = Table(name + "_kept");
    return Value("SELECT count(*) FROM ((TABLE " + a + " EXCEPT ALL TABLE " + b + ") UNION ALL (TABLE " + b +
                 " EXCEPT ALL TABLE " + a + ")) d");
  }

  template <class T = TDADump>
  TOwned<T> NewDump() const {
    auto dump = MakeOwned<T>(nullptr);
    dump->SetConnection(connection_.get());
    dump->Options().GenerateHeader = false;
    return dump;
  }

  TOwned<TOmniConnection> connection_;
  std::string schema_;
};

// Every column type the base renders, with the values that once came back changed: milliseconds
// with leading zeros, doubles that need 17 digits, quotes, Booleans, NaN, nulls.
TEST_F(DumpFixture, BaseProcessorRestoresEveryColumnType) {
  Exec("CREATE TABLE " + Table("every") +
       " (id int PRIMARY KEY, b boolean, i2 smallint, i4 integer, i8 bigint, f8 double precision, f4 real, "
       "n numeric(12,4), d date, t time(3), ts timestamp(3), tx text, vc varchar(30), ch char(5), u uuid)");
  Exec("INSERT INTO " + Table("every") +
       " VALUES "
       "(1, true, -32768, -2147483648, -9223372036854775807, 0.1::float8 + 0.2::float8, 0.1, -12345678.1234, "
       "'2026-01-02', "
       "'12:00:00.005', '2026-01-02 12:00:00.005', 'O''Neil', 'back\\slash', 'ab', "
       "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'),"
       "(2, false, 32767, 2147483647, 9223372036854775807, 'NaN', '-Infinity', 0.0001, '1850-06-15', "
       "'23:59:59.999', '1999-12-31 23:59:59.090', U&'\\D64D\\AE38\\B3D9 \"q\" ;', '', 'abcde', NULL),"
       "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
       "(4, true, 0, 0, 0, 1e300, 3.4e38, 0, '2000-02-29', '00:00:00', '2000-02-29 00:00:00', "
       "'line1\nline2', 'tab\there', '  x', NULL)");
  Keep("every");
  auto dump = NewDump();
  dump->Options().AddDelete = true;
  dump->TableNames()->Add(Table("every"));
  dump->Backup();

  const String script = dump->SQL()->Text();
  EXPECT_NE(script.find("'2026-01-02 12:00:00.005'"), String::npos) << script;
  EXPECT_NE(script.find("'12:00:00.005'"), String::npos) << script;
  EXPECT_NE(script.find("'O''Neil'"), String::npos) << script;
  EXPECT_NE(script.find("'2000-02-29 00:00:00'"), String::npos) << script;
  EXPECT_EQ(dump->SQL()->Strings(0), "");
  EXPECT_EQ(dump->SQL()->Strings(1), "DELETE FROM " + Table("every") + ";");
  EXPECT_EQ(dump->SQL()->Strings(2).rfind("INSERT INTO " + Table("every") + " VALUES (1, '1', -32768, ", 0),
            0u)
      << dump->SQL()->Strings(2);

  Restore(*dump->SQL());
  EXPECT_EQ(Value("SELECT count(*) FROM " + Table("every")), "4");
  EXPECT_EQ(Differences("every"), "0") << script;
}

TEST_F(DumpFixture, BaseProcessorLinesAndErrors) {
  Exec("CREATE TABLE " + Table("empty") + " (id int)");
  Exec("CREATE TABLE " + Table("two") + " (id int, name text)");
  Exec("INSERT INTO " + Table("two") + " VALUES (1, 'a'), (2, NULL)");
  auto dump = NewDump();

  // A table without rows: the empty line, and the DELETE line only when asked.
  dump->TableNames()->Add(Table("empty"));
  dump->Backup();
  EXPECT_EQ(dump->SQL()->Text(), "\r\n");
  dump->Options().AddDelete = true;
  dump->Backup();
  EXPECT_EQ(dump->SQL()->Text(), "\r\nDELETE FROM " + Table("empty") + ";\r\n");

  // A query lists its columns; names needing quotes are quoted.
  dump->Options().AddDelete = false;
  dump->TableNames()->Clear();
  dump->BackupQuery("  SELECT id AS \"Id\", name FROM " + Table("two") + " ORDER BY id  ");
  ASSERT_EQ(dump->SQL()->Count(), 3);
  EXPECT_EQ(dump->SQL()->Strings(1), "INSERT INTO " + Table("two") + "(\"Id\", name) VALUES (1, 'a');");
  EXPECT_EQ(dump->SQL()->Strings(2), "INSERT INTO " + Table("two") + "(\"Id\", name) VALUES (2, NULL);");

  // The header's lines open the script.
  dump->Options().GenerateHeader = true;
  dump->BackupQuery("SELECT id FROM " + Table("two") + " WHERE id = 1");
  EXPECT_EQ(dump->SQL()->Strings(0).rfind("-- ", 0), 0u);
  dump->Options().GenerateHeader = false;

  // Complete inserts list the columns of a table too.
  dump->Options().CompleteInsert = true;
  dump->TableNames()->Add(Table("two"));
  dump->Backup();
  EXPECT_EQ(dump->SQL()->Strings(1).rfind("INSERT INTO " + Table("two") + "(id, name) VALUES (", 0), 0u);

  // The errors: a query with more than one table name, a query over two tables.
  dump->TableNames()->Add(Table("empty"));
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { dump->BackupQuery("SELECT 1"); }),
            "To execute BackupQuery TableNames must have not more than one table");
  dump->TableNames()->Clear();
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>(
                [&] { dump->BackupQuery("SELECT * FROM " + Table("two") + ", " + Table("empty")); }),
            "Query must contain one table");
  // A failing query rises unchanged, and the dump stays usable.
  EXPECT_NE(test::RaisedMessage<Exception>([&] {
              dump->BackupQuery("SELECT * FROM " + Table("none"));
            }).find("does not exist"),
            std::string::npos);
  dump->BackupQuery("SELECT * FROM " + Table("two"));
  EXPECT_EQ(dump->SQL()->Count(), 3);
}

struct ProgressLog {
  std::vector<std::string> entries;
  void Record(TObject*, const String& name, Integer num, Integer count, Integer percent) {
    entries.push_back(name + " " + std::to_string(num) + "/" + std::to_string(count) + " " +
                      std::to_string(percent));
  }
};

TEST_F(DumpFixture, BaseProcessorStreamAndProgress) {
  Exec("CREATE TABLE " + Table("three") + " (id int)");
  Exec("INSERT INTO " + Table("three") + " VALUES (1), (2), (3)");
  Exec("CREATE TABLE " + Table("one") + " (id int)");
  Exec("INSERT INTO " + Table("one") + " VALUES (7)");
  auto dump = NewDump();
  ProgressLog log;
  dump->OnBackupProgress = MakeMethod<&ProgressLog::Record>(&log);
  dump->TableNames()->Add(Table("three"));
  dump->TableNames()->Add(Table("one"));
  TStringStream stream;
  dump->SetStream(&stream);
  dump->Backup();
  EXPECT_EQ(stream.DataString(), "\r\nINSERT INTO " + Table("three") + " VALUES (1);\r\nINSERT INTO " +
                                     Table("three") + " VALUES (2);\r\nINSERT INTO " + Table("three") +
                                     " VALUES (3);\r\n\r\nINSERT INTO " + Table("one") + " VALUES (7);\r\n");
  EXPECT_EQ(dump->SQL()->Count(), 0);
  const std::string three = Table("three");
  const std::string one = Table("one");
  EXPECT_EQ(log.entries, (std::vector<std::string>{three + " 1/2 33", three + " 1/2 66", three + " 1/2 100",
                                                   one + " 2/2 100"}));
}

// ---- the PostgreSQL processor

TEST_F(DumpFixture, ProviderHandsOutItsProcessor) {
  auto dump = NewDump<TOmniDump>();
  auto* processor = dynamic_cast<TCustomPgDumpProcessor*>(dump->Processor());
  ASSERT_NE(processor, nullptr);
  EXPECT_TRUE(processor->AddDelete());
  EXPECT_FALSE(processor->UseIdentity());
  Variant value;
  ASSERT_TRUE(processor->GetProp(prAddDelete, value));
  EXPECT_TRUE(VarToBoolean(value));
  processor->SetProp(prUseIdentity, true);
  EXPECT_TRUE(processor->UseIdentity());
}

// Two schemas, every value a quoted text literal in the server's own form, restored over the
// tables and compared with the rows kept aside.
TEST_F(DumpFixture, PgProcessorRestoresTablesOfTwoSchemas) {
  const std::string other = schema_ + "_s";
  Exec("DROP SCHEMA IF EXISTS " + other + " CASCADE");
  Exec("CREATE SCHEMA " + other);
  Exec("SET search_path = " + schema_ + ", public");
  Exec(
      "CREATE TABLE a (id int, b boolean, n numeric(30,10), f double precision, r real, d date, "
      "t time, tz timestamptz, ts timestamp, iv interval, tx text, by bytea, j jsonb, u uuid, "
      "arr int[], m money, p point)");
  Exec(
      "INSERT INTO a VALUES (1, true, 12345678901234567890.0123456789, 0.1::float8 + 0.2::float8, 0.1, "
      "'1850-06-15', '12:00:00.000005', '2026-01-02 12:00:00.005+09', '2026-01-02 12:00:00.000001', "
      "'1 year 2 mons 3 days 04:05:06.5', E'O''Neil \\\\ back\\nline', '\\x00ff27', '{\"k\": [1, 2]}', "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{1,NULL,3}', 12.34, '(1.5,2)'),"
      "(2, NULL, NULL, 'NaN', '-Infinity', NULL, NULL, NULL, NULL, NULL, U&'\\D64D\\AE38\\B3D9', "
      "'', NULL, NULL, '{}', NULL, NULL),"
      "(3, false, -0.5, -1e-300, 3.4e38, '0001-01-01', '24:00:00', NULL, 'infinity', '-00:00:01', '', "
      "NULL, 'null', NULL, NULL, -0.01, NULL)");
  Exec("CREATE TABLE " + other + ".b (id int GENERATED ALWAYS AS IDENTITY, name text)");
  Exec("INSERT INTO " + other + ".b (name) VALUES ('one'), ('two''s')");
  Exec("CREATE TABLE " + other + ".b_kept AS TABLE " + other + ".b");
  Keep("a");

  auto dump = NewDump<TOmniDump>();
  dump->TableNames()->Add("a");
  dump->TableNames()->Add(other + ".b");
  dump->Processor()->SetProp(prUseIdentity, true);
  dump->Backup();
  const TStringList& script = *dump->SQL();
  const String text = script.Text();
  ASSERT_GE(script.Count(), 13) << text;
  EXPECT_EQ(script.Strings(0), "");
  EXPECT_EQ(script.Strings(1), "SET search_path = " + schema_ + ", pg_catalog;");
  EXPECT_EQ(script.Strings(2), "");
  EXPECT_EQ(script.Strings(3), "DELETE FROM a;");
  EXPECT_EQ(script.Strings(4), "");
  EXPECT_EQ(
      script.Strings(5).rfind("INSERT INTO a(id, b, n, f, r, d, t, tz, ts, iv, tx, by, j, u, arr, m, p) "
                              "VALUES ('1', 't', '12345678901234567890.0123456789', ",
                              0),
      0u)
      << script.Strings(5);
  EXPECT_NE(script.Strings(6).find(", NULL, NULL, 'NaN', '-Infinity', NULL,"), String::npos)
      << script.Strings(6);
  EXPECT_EQ(script.Strings(8), "");
  EXPECT_EQ(script.Strings(9), "SET search_path = " + other + ", pg_catalog;");
  EXPECT_EQ(script.Strings(11), "DELETE FROM b;");
  // The identity column the server always generates is left out of the list and the values.
  EXPECT_EQ(script.Strings(13), "INSERT INTO b(name) VALUES ('one');");
  EXPECT_EQ(script.Strings(14), "INSERT INTO b(name) VALUES (E'two''s');");

  Restore(script);
  Exec("SET search_path = " + schema_ + ", public");
  EXPECT_EQ(Value("SELECT count(*) FROM a"), "3");
  // Point and money have no equality of their own: compared by their text.
  EXPECT_EQ(Value("SELECT count(*) FROM (SELECT a::text FROM a EXCEPT SELECT a_kept::text FROM a_kept) d"),
            "0");
  EXPECT_EQ(Value("SELECT count(*) FROM (SELECT a_kept::text FROM a_kept EXCEPT SELECT a::text FROM a) d"),
            "0");
  EXPECT_EQ(Value("SELECT string_agg(name, ',' ORDER BY name) FROM " + other + ".b"), "one,two's");
}

// Numerics wider than a double or a currency restore digit for digit.
TEST_F(DumpFixture, PgProcessorKeepsEveryDecimal) {
  Exec("CREATE TABLE " + Table("dec") + " (a numeric(10,6), b numeric(38,20), c numeric, d numeric(18,0))");
  Exec("INSERT INTO " + Table("dec") +
       " VALUES (1.123456, -123456789012345678.12345678901234567890, 0.000000001, 999999999999999999), "
       "(-0.000001, 0.00000000000000000001, 12345678901234567890.5, -1)");
  Keep("dec");
  auto dump = NewDump<TOmniDump>();
  dump->TableNames()->Add(Table("dec"));
  dump->Backup();
  Restore(*dump->SQL());
  EXPECT_EQ(Differences("dec"), "0") << dump->SQL()->Text();
}

TEST_F(DumpFixture, PgProcessorQueryAndOptions) {
  Exec("CREATE TABLE " + Table("q") + " (id int, name text)");
  Exec("INSERT INTO " + Table("q") + " VALUES (1, 'x'), (2, NULL)");
  Exec("CREATE TABLE " + Table("e") + " (id int)");
  auto dump = NewDump<TOmniDump>();

  // A query over one table: its table becomes the only name, its rows are dumped.
  dump->Processor()->SetProp(prAddDelete, false);
  dump->BackupQuery("SELECT name FROM " + Table("q") + " WHERE id = 1");
  EXPECT_EQ(dump->TableNames()->Count(), 1);
  EXPECT_EQ(dump->SQL()->Text(), "\r\nSET search_path = " + schema_ +
                                     ", pg_catalog;\r\n\r\nINSERT INTO q(name) VALUES ('x');\r\n");
  // The script restores the row the query selected.
  Exec("DELETE FROM " + Table("q") + " WHERE id = 1");
  Restore(*dump->SQL());
  EXPECT_EQ(Value("SELECT count(*) FROM " + Table("q") + " WHERE id IS NULL AND name = 'x'"), "1");
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>(
                [&] { dump->BackupQuery("SELECT 1 FROM " + Table("q") + ", " + Table("e")); }),
            "Query must contain one table");
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] { dump->BackupQuery("SELECT 1"); }),
            "Query must contain one table");

  // An empty table: its DELETE line, then the empty line; a stream gets the same lines.
  dump->Processor()->SetProp(prAddDelete, true);
  dump->TableNames()->Clear();
  dump->TableNames()->Add(Table("e"));
  TStringStream stream;
  dump->SetStream(&stream);
  dump->Backup();
  EXPECT_EQ(stream.DataString(),
            "\r\nSET search_path = " + schema_ + ", pg_catalog;\r\n\r\nDELETE FROM e;\r\n\r\n");

  // Progress per row with the table's position.
  dump->SetStream(nullptr);
  ProgressLog log;
  dump->OnBackupProgress = MakeMethod<&ProgressLog::Record>(&log);
  dump->TableNames()->Clear();
  dump->TableNames()->Add(Table("q"));
  dump->Backup();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"q 1/1 50", "q 1/1 100"}));
}

// Under UseUnicode the script goes to a stream as UTF-8: Korean text and quotes of an EUC_KR
// database restore unchanged.
TEST(PgDumpUnicode, StreamRestoresKoreanTextOfAnotherEncoding) {
  HALVOY_REQUIRE_PG();
  auto connection = test::ConnectOmni(test::TestPgServer()->euckr_database);
  connection->SpecificOptions().Add("UseUnicode=True");
  connection->Connect();
  auto* pg = static_cast<TPgSQLConnection*>(connection->ServerConnection());
  const std::string table = "dump_u_" + std::to_string(getpid());
  pg->ExecuteSimple("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (name text)");
  pg->ExecuteSimple("INSERT INTO " + table + " VALUES (U&'\\D55C\\AE00 O''Neil')");

  auto dump = MakeOwned<TOmniDump>(nullptr);
  dump->SetConnection(connection.get());
  dump->Options().GenerateHeader = false;
  dump->TableNames()->Add(table);
  TStringStream stream;
  dump->SetStream(&stream);
  dump->Backup();

  // The script, run by a session whose text is UTF-8, puts back the same row.
  pg->ExecuteSimple(stream.DataString());
  EXPECT_EQ(pg->SelectValue("SELECT count(*) FROM " + table + " WHERE name = U&'\\D55C\\AE00 O''Neil'"), "1");
  EXPECT_EQ(pg->SelectValue("SELECT count(*) FROM " + table), "1");
  pg->ExecuteSimple("DROP TABLE " + table);
}

}  // namespace
}  // namespace halvoy
