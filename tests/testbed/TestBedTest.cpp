// The test bed itself, checked with psql as an outside oracle.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

struct PsqlResult {
  int status;
  std::string out;
};

// Runs one statement over TCP as the given role; stdout and stderr are captured together.
PsqlResult Psql(const PgRole& role, const std::string& db, const std::string& sql,
                const std::string& extra_conn = "sslmode=disable") {
  const PgServer& s = *TestPgServer();
  std::string conn =
      "host=" + s.host + " port=" + s.port + " dbname=" + db + " user=" + role.user + " " + extra_conn;
  std::string cmd = "PGPASSWORD=" + ShellQuote(role.password) + " psql -X -A -t -q -v ON_ERROR_STOP=1 " +
                    ShellQuote(conn) + " -c " + ShellQuote(sql) + " 2>&1";
  PsqlResult r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r;
}

class TestBed : public ::testing::Test {
 protected:
  void SetUp() override { HALVOY_REQUIRE_PG(); }
};

struct RoleCase {
  const char* name;
  PgRole PgServer::*role;
  const char* stored_prefix;  // how the server stores the role's password
};

TEST_F(TestBed, EachRoleLogsInWithItsOwnMethodAndOnlyWithItsPassword) {
  const PgServer& s = *TestPgServer();
  const RoleCase cases[] = {
      {"scram", &PgServer::scram, "SCRAM-SHA-256$"},
      {"md5", &PgServer::md5, "md5"},
      {"password", &PgServer::password, "SCRAM-SHA-256$"},
      {"super", &PgServer::super, "SCRAM-SHA-256$"},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PgRole& role = s.*(c.role);
    ASSERT_FALSE(role.user.empty());
    PsqlResult ok = Psql(role, s.database, "SELECT current_user");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out, role.user);

    PgRole wrong{role.user, role.password + "x"};
    PsqlResult bad = Psql(wrong, s.database, "SELECT 1");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("password authentication failed"), std::string::npos) << bad.out;

    PsqlResult stored = Psql(s.super, s.database,
                             "SELECT left(rolpassword, " + std::to_string(strlen(c.stored_prefix)) +
                                 ") FROM pg_authid WHERE rolname = '" + role.user + "'");
    EXPECT_EQ(stored.out, c.stored_prefix);
  }
  // The cleartext role is refused a SCRAM exchange only if the server asks for cleartext:
  // the hba line, not the stored form, decides, so check the line that matched.
  PsqlResult hba = Psql(s.super, s.database,
                        "SELECT string_agg(auth_method, ',' ORDER BY line_number) FROM pg_hba_file_rules "
                        "WHERE '" +
                            s.password.user + "' = ANY(user_name)");
  EXPECT_NE(hba.out.find("password"), std::string::npos) << hba.out;
}

TEST_F(TestBed, SslIsUsedWhenRequiredAndTheCertificateVerifies) {
  const PgServer& s = *TestPgServer();
  const std::string query = "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
  PsqlResult plain = Psql(s.scram, s.database, query, "sslmode=disable");
  EXPECT_EQ(plain.out, "f") << plain.out;
  PsqlResult required = Psql(s.scram, s.database, query, "sslmode=require");
  EXPECT_EQ(required.out, "t") << required.out;
  ASSERT_FALSE(s.ca_file.empty());
  PsqlResult verified = Psql(s.scram, s.database, query, "sslmode=verify-full sslrootcert=" + s.ca_file);
  EXPECT_EQ(verified.out, "t") << verified.out;
}

TEST_F(TestBed, DatabasesHaveTheirEncodingsAndPostgisCanBeCreated) {
  const PgServer& s = *TestPgServer();
  EXPECT_EQ(Psql(s.super, s.database, "SHOW server_encoding").out, "UTF8");
  ASSERT_FALSE(s.euckr_database.empty());
  EXPECT_EQ(Psql(s.super, s.euckr_database, "SHOW server_encoding").out, "EUC_KR");
  PsqlResult gis = Psql(s.super, s.database,
                        "BEGIN; CREATE EXTENSION IF NOT EXISTS postgis; "
                        "SELECT ST_AsText(ST_MakePoint(1, 2)); ROLLBACK;");
  EXPECT_EQ(gis.status, 0) << gis.out;
  EXPECT_NE(gis.out.find("POINT(1 2)"), std::string::npos) << gis.out;
}

// A kept cluster (the program's demo between runs): made once, halted with its data, started
// again on the port it was made with; a start while it runs changes nothing; "stop" removes it.
TEST_F(TestBed, AKeptClusterKeepsItsDataAndPortAcrossAHalt) {
  std::string name = "/tmp/halvoy-kept.XXXXXX";
  const std::string parent = ::mkdtemp(name.data());
  // As root the server's own user runs it and must reach the folder.
  std::filesystem::permissions(parent, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::string dir = parent + "/pg";
  const std::string script = ShellQuote(std::string(HALVOY_SOURCE_DIR) + "/scripts/pg-cluster");
  // The marks of a start; then a statement run in the cluster's own environment.
  const auto keep = [&] {
    return RunCommand(script + " keep " + ShellQuote(dir) + " | grep -E '_(MADE|STARTED)='");
  };
  const auto sql = [&](const std::string& statement) {
    return RunCommand("bash -c " +
                      ShellQuote(". " + ShellQuote(dir + "/env") + " && psql -X -A -t -q -d postgres -c " +
                                 ShellQuote(statement)));
  };
  EXPECT_EQ(keep(), "export HALVOY_PG_MADE=1\nexport HALVOY_PG_STARTED=1\n");
  const std::string port = sql("show port");
  sql("create table kept (v text); insert into kept values ('stored')");
  RunCommand(script + " halt " + ShellQuote(dir));
  EXPECT_TRUE(std::filesystem::exists(dir + "/data/PG_VERSION"));
  EXPECT_EQ(keep(), "export HALVOY_PG_MADE=0\nexport HALVOY_PG_STARTED=1\n");
  EXPECT_EQ(sql("show port"), port);
  EXPECT_EQ(sql("select v from kept"), "stored\n");
  EXPECT_EQ(keep(), "export HALVOY_PG_MADE=0\nexport HALVOY_PG_STARTED=0\n") << "already running";
  EXPECT_EQ(std::filesystem::status(dir + "/env").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  RunCommand(script + " stop " + ShellQuote(dir));
  EXPECT_FALSE(std::filesystem::exists(dir));
  std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace halvoy::test
