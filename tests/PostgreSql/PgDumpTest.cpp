// The dump: tables and queries written as SQL, restored into the test bed's server and compared
// row by row with what was dumped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/components/DADump.h"
#include "Common/universal/OmniConnection.h"
#include "PostgreSql/PgSQLConnection.h"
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
    if (connection_ != nullptr) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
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

  TOwned<TDADump> NewDump() const {
    auto dump = MakeOwned<TDADump>(nullptr);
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
       "(1, true, -32768, -2147483648, -9223372036854775807, 0.1::float8 + 0.2::float8, 0.1, -12345678.1234, '2026-01-02', "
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
  EXPECT_EQ(dump->SQL()->Strings(2).rfind("INSERT INTO " + Table("every") + " VALUES (1, '1', -32768, ", 0), 0u)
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
  EXPECT_EQ(test::RaisedMessage<EDatabaseError>([&] {
              dump->BackupQuery("SELECT * FROM " + Table("two") + ", " + Table("empty"));
            }),
            "Query must contain one table");
  // A failing query rises unchanged, and the dump stays usable.
  EXPECT_NE(test::RaisedMessage<Exception>([&] { dump->BackupQuery("SELECT * FROM " + Table("none")); })
                .find("does not exist"),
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

}  // namespace
}  // namespace halvoy
