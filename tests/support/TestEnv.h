// What the test bed hands to tests: the PostgreSQL cluster and the proxies of this run.
#pragma once

#include <string>

namespace halvoy::test {

// Value of an environment variable, empty when unset.
std::string Env(const char* name);

// True when running under CI (CI=true): missing services are failures there, never skips.
bool UnderCI();

// The text in single quotes for the shell.
std::string ShellQuote(const std::string& text);

// Runs a shell command and takes its standard output (its errors go to ours); false when it
// could not run or did not exit with 0.
bool CommandOutput(const std::string& command, std::string& out);

// The connection of the test bed's superuser and the extra roles scripts/test creates.
struct PgRole {
  std::string user;
  std::string password;
};

struct PgServer {
  std::string host;
  std::string port;
  std::string database;        // UTF8
  std::string euckr_database;  // EUC_KR
  std::string ca_file;
  PgRole super;
  PgRole scram;
  PgRole md5;
  PgRole password;
};

// The server from the environment, or nullptr when none was started.
const PgServer* TestPgServer();

// The loopback proxies of scripts/proxy-bed: SOCKS5 open and with a user, danted (SOCKS4 and
// SOCKS5), HTTP CONNECT open and with basic authentication.
struct ProxyBed {
  int socks5 = 0, socks5Auth = 0, dante = 0, http = 0, httpAuth = 0;
  std::string socksUser, socksPassword, httpUser, httpPassword;
};

// The proxies from the environment, or nullptr when the bed was not started.
const ProxyBed* TestProxyBed();

}  // namespace halvoy::test

// Skips the test when there is no server, fails it under CI.
#define HALVOY_REQUIRE_PG()                                                             \
  do {                                                                                  \
    if (::halvoy::test::TestPgServer() == nullptr) {                                    \
      if (::halvoy::test::UnderCI()) FAIL() << "PostgreSQL test server is not running"; \
      GTEST_SKIP() << "no PostgreSQL test server (PGHOST/PGPORT unset)";                \
    }                                                                                   \
  } while (0)

// Skips the test without the proxies, fails it under CI.
#define HALVOY_REQUIRE_PROXIES()                                                     \
  do {                                                                               \
    if (::halvoy::test::TestProxyBed() == nullptr) {                                 \
      if (::halvoy::test::UnderCI()) FAIL() << "the test proxies are not running";   \
      GTEST_SKIP() << "no test proxies (eval \"$(scripts/proxy-bed)\" starts them)"; \
    }                                                                                \
  } while (0)
