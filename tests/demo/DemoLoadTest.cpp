// scripts/demo-db: the load, run twice, and the drives root it writes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

namespace fs = std::filesystem;

// One line per table (its rows' digest), column, sequence, function, view and database setting
// of the demo: what a second load must leave as it is.
std::vector<std::string> Contents() {
  // The query builds one count and one md5 per table through query_to_xml, since table names are
  // data here. Rows are digested in text order, so their physical order does not count, and
  // coalesce gives an empty table a digest too.
  auto connection = ConnectOmni(DemoDatabase());
  // Schema dba, and nosp: the clinic whose USERINFO has no specialist columns.
  const String sql = R"(
select format('table %s.%s %s %s', table_schema, table_name,
              (xpath('/row/n/text()', t.x))[1]::text, (xpath('/row/d/text()', t.x))[1]::text)
from information_schema.tables,
     lateral (select query_to_xml(format('select count(*) as n, md5(coalesce(string_agg(r::text, ''|'' order by r::text), '''')) as d from %I.%I r',
                                         table_schema, table_name), false, true, '') as x) t
where table_schema in ('dba', 'nosp') and table_type = 'BASE TABLE'
union all
select format('column %s.%s.%s %s %s %s %s', table_schema, table_name, column_name, data_type,
              character_maximum_length, column_default, is_nullable)
from information_schema.columns where table_schema in ('dba', 'nosp')
union all
select format('sequence %s.%s %s', schemaname, sequencename, last_value) from pg_sequences
where schemaname in ('dba', 'nosp')
union all
select format('function %s %s', p.oid::regprocedure, md5(p.prosrc))
from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname in ('dba', 'nosp')
union all
select format('operator %s', o.oid::regoperator)
from pg_operator o join pg_namespace n on n.oid = o.oprnamespace where n.nspname in ('dba', 'nosp')
union all
select format('view %s.%s %s', schemaname, viewname, md5(definition)) from pg_views
where schemaname in ('dba', 'nosp')
union all
select format('setting %s', array_to_string(s.setconfig, ','))
from pg_db_role_setting s join pg_database d on d.oid = s.setdatabase where d.datname = current_database()
order by 1)";
  // The final order by fixes the line order, so two snapshots can be compared as plain vectors.
  std::vector<std::string> rows = QueryRows(connection.get(), sql);
  connection->Disconnect();
  return rows;
}

// The defaulted comparison covers all three members, so a file rewritten with the same bytes still
// differs by its time.
struct FileState {
  // Stays empty for a directory.
  std::string bytes;
  // Holds the file type bits as well as the permissions.
  mode_t mode = 0;
  std::int64_t modified = 0;
  bool operator==(const FileState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It prints the size,
// not the content, and std::dec is needed because the stream would otherwise go on in octal.
void PrintTo(const FileState& state, std::ostream* out) {
  *out << "mode " << std::oct << state.mode << std::dec << ", " << state.bytes.size() << " bytes, modified "
       << state.modified;
}

// Keys are paths relative to the root, which has no entry itself. A failed stat is reported but
// does not stop the walk.
std::map<std::string, FileState> Files(const fs::path& root) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    EXPECT_EQ(stat(entry.path().c_str(), &info), 0);
    FileState state;
    state.mode = info.st_mode;
    // Nanoseconds since the epoch, widened before the multiplication: 5 s and 20 ns give
    // 5000000020.
    state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      state.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    files[fs::relative(entry.path(), root).string()] = state;
  }
  return files;
}

// A file that cannot be opened reads as an empty string, so the callers see it as a mismatch.
// Binary mode keeps CR LF as written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DemoLoad, ASecondRunChangesNothing) {
  HALVOY_REQUIRE_PG();
  const TTempFolder drives;
  ASSERT_TRUE(RunDemoDb(drives.Path()));
  const std::vector<std::string> before = Contents();
  const std::map<std::string, FileState> filesBefore = Files(drives.Path());
  // Two empty snapshots would compare equal and prove nothing.
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(RunDemoDb(drives.Path()));
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(Files(drives.Path()), filesBefore);
}

// The folders and INI files of the suite, as Windows writes INI files: code page 949, CR LF.
TEST(DemoLoad, WritesTheDrivesRoot) {
  HALVOY_REQUIRE_PG();
  const TTempFolder drives;
  // A link left where a writer might put its temporary file must not carry the secrets elsewhere.
  fs::create_directories(drives.Path() / "C" / "Windows");
  // The link's target does not exist: writing through the link would create it, which the check
  // for "elsewhere" below would notice.
  fs::create_symlink(drives.Path() / "elsewhere", drives.Path() / "C" / "Windows" / "HLVSConst.cred.tmp");
  ASSERT_TRUE(RunDemoDb(drives.Path()));
  const fs::path install = drives.Path() / "C" / "HLV2000";
  const fs::path windows = drives.Path() / "C" / "Windows";
  for (const char* folder : {"Exe", "Tool", "Log"}) EXPECT_TRUE(fs::is_directory(install / folder)) << folder;

  const std::string server = ReadFile(install / "DBServer.ini");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test: the
  // section and its first two keys must open the file in this order.
  EXPECT_EQ(server.rfind(
                "[Connection Config]\r\nDBMSKind=PostgreSQL\r\nPGHostIpAddress=" + Env("PGHOST") + "\r\n", 0),
            0u)
      << server;
  EXPECT_NE(server.find("\r\nPGHostName="), std::string::npos) << server;
  // The leading line break ties the key to the start of a line, the trailing one ends the value,
  // so port 5432 would not match 54321.
  EXPECT_NE(server.find("\r\nPGPort=" + Env("PGPORT") + "\r\n"), std::string::npos) << server;
  EXPECT_EQ(ReadFile(windows / "HLV2000.ini"), "[ISINTERNET]\r\nDO NOT CHECK INTERNET=1\r\n");

  const std::string program = ReadFile(windows / "Doc.ini");
  EXPECT_NE(program.find("[PATIENT]\r\nCNO=0000001\r\n"), std::string::npos) << program;
  // The name is converted because the file holds it in the ANSI code page, while this source is
  // UTF-8.
  EXPECT_NE(program.find("[DISEASE]\r\nCOUNT=2\r\nCODE0=J00\r\n" + Utf8ToAnsi("KOREAN0=급성 비인두염[감기]") +
                         "\r\n"),
            std::string::npos)
      << program;
  // The step past each line feed found keeps the search from matching the same one forever.
  for (std::size_t at = 0; (at = program.find('\n', at)) != std::string::npos; ++at)
    EXPECT_EQ(program[at - 1], '\r') << "a bare line feed at " << at;

  // The credentials file is its owner's alone: HLVSConst refuses any other.
  struct stat info {};
  // lstat does not follow links, so the S_ISREG check also rules out a link in the file's place.
  ASSERT_EQ(lstat((windows / "HLVSConst.cred").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_FALSE(fs::exists(drives.Path() / "elsewhere"));
  // The mask drops the file type bits: 0100600 becomes 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(ReadFile(windows / "HLVSConst.cred"),
            "SLOT0.USER=hlv\nSLOT0.PASSWORD=hlv2000\nSLOT1.USER=hlv\nSLOT1.PASSWORD=hlv2000\n");
}

// A database loaded from older demo files is not taken as it is: loading over it would keep its
// old tables and rows.
TEST(DemoLoad, AnOlderDemoIsLoadedAnew) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  {
    auto demo = ConnectOmni(DemoDatabase());
    Execute(demo.get(), "alter table dba.userinfo drop column spsubject");
    // The schema's comment carries the version the loader compares; this one differs from
    // DemoVersion().
    Execute(demo.get(), "comment on schema dba is 'demo 0000000000000000'");
    demo->Disconnect();
  }
  ASSERT_TRUE(LoadDemoUnlessCurrent());
  auto demo = ConnectOmni(DemoDatabase());
  // The column's return shows that the table was rebuilt, not just the version comment rewritten.
  EXPECT_EQ(QueryRows(demo.get(),
                      "select count(*) from information_schema.columns "
                      "where table_schema = 'dba' and table_name = 'userinfo' and column_name = 'spsubject'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(QueryRows(demo.get(), "select obj_description('dba'::regnamespace)"),
            std::vector<std::string>{"demo " + DemoVersion()});
  // The drop ended the bed's own session that puts the seed's options back before each case: the
  // next case still gets them back, and that session is left inside no transaction.
  Execute(demo.get(), "update dba.foption set setupvalue = setupvalue || 'x'");
  EXPECT_TRUE(EnsureDemoLoaded());
  // "is distinct from" also counts a null against a value, which a plain <> would pass over.
  EXPECT_EQ(
      QueryRows(demo.get(),
                "select count(*) from dba.foption f join halvoy_seed.foption s "
                "using (setuproom, setupuser, setupsect) where f.setupvalue is distinct from s.setupvalue"),
      std::vector<std::string>{"0"});
  // The pattern covers the aborted state too. The session asking is active while it asks, so it
  // does not count itself.
  EXPECT_EQ(QueryRows(demo.get(),
                      "select count(*) from pg_stat_activity where datname = current_database() "
                      "and state like 'idle in transaction%'"),
            std::vector<std::string>{"0"});
  demo->Disconnect();
}

// The credentials file names the role "hlv" with its password; a role left with another one is
// given it back, so the program's login works after every load.
TEST(DemoLoad, TheRoleLogsInWithThePasswordTheCredentialsName) {
  HALVOY_REQUIRE_PG();
  auto admin = ConnectOmni();
  Execute(admin.get(), "alter role hlv password 'changed'");
  const TTempFolder drives;
  // Results are kept in flags until the password is restored: an ASSERT here would return early
  // and leave the role changed for later tests.
  const bool loaded = RunDemoDb(drives.Path());
  bool connected = false;
  try {
    ConnectDemo()->Disconnect();
    connected = true;
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  Execute(admin.get(), "alter role hlv password 'hlv2000'");
  admin->Disconnect();
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(connected);
}

// USERID:NAME:iterations:salt-hex:hash-hex with PBKDF2-HMAC-SHA-256; OpenSSL is the oracle.
TEST(DemoLoad, WritesTheLoginUsers) {
  HALVOY_REQUIRE_PG();
  const TTempFolder drives;
  ASSERT_TRUE(RunDemoDb(drives.Path()));
  const fs::path file = drives.Path() / "C" / "Windows" / "HLVUsers.txt";
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Only the group and other bits are tested: 0600 passes, 0640 leaves 040 and fails.
  EXPECT_EQ(info.st_mode & 0077, 0u);

  std::map<std::string, std::vector<std::string>> users;
  std::istringstream lines(ReadFile(file));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // getline yields no field after a trailing colon, so a line with an empty hash has four fields
    // and fails the count below.
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 5u) << line;
    users[fields[0]] = fields;
  }
  // Recomputes the hash from the salt and iteration count stored in the user's own line. The
  // digits are lower case, so the file's must be too.
  const auto hash = [](const std::string& password, const std::vector<std::string>& user) {
    std::string salt;
    // Two digits make one byte: "0a" becomes 10.
    for (std::size_t i = 0; i + 1 < user[3].size(); i += 2)
      salt += static_cast<char>(std::stoi(user[3].substr(i, 2), nullptr, 16));
    unsigned char digest[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      std::stoi(user[2]), EVP_sha256(), sizeof digest, digest);
    std::string hex;
    for (unsigned char b : digest) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    return hex;
  };
  const struct {
    const char* user;
    const char* password;
    const char* name;
  } expected[] = {
      {"user01", "doctor01", "김진료"}, {"user02", "doctor02", "이내과"}, {"user03", "clerk03", "박접수"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.user);
    // Must stop here when the user is absent, since users[e.user] would insert an empty vector and
    // the indexing below would run past it.
    ASSERT_EQ(users.count(e.user), 1u);
    const auto& user = users[e.user];
    EXPECT_EQ(user[1], e.name);
    EXPECT_EQ(user[3].size(), 32u);
    EXPECT_EQ(hash(e.password, user), user[4]);
    // A wrong password must not match.
    EXPECT_NE(hash(std::string(e.password) + "x", user), user[4]);
  }
}

}  // namespace
}  // namespace halvoy::test
