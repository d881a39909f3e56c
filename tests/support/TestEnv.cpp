/*
 * Everything the tests learn about outside services comes from environment variables read through
 * Env. TestPgServer and TestProxyBed each build their record on the first call and hand out the
 * same pointer, or the same nullptr, from then on. CommandOutput runs shell commands, whose
 * arguments ShellQuote can protect.
 */
#include "tests/support/TestEnv.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace halvoy::test {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // Unset and empty look the same to callers; a string must not be built from a null pointer.
  return v != nullptr ? std::string(v) : std::string();
}

bool UnderCI() { return Env("CI") == "true"; }

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
  // reopens: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool CommandOutput(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  std::array<char, 65536> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = pclose(p);
  // Death by a signal counts as failure too; what was printed before stays in out.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const PgServer* TestPgServer() {
  // Initialised once, so later changes to the environment have no effect.
  static const PgServer* server = []() -> const PgServer* {
    // Host and port alone decide; the other values may be empty.
    if (Env("PGHOST").empty() || Env("PGPORT").empty()) return nullptr;
    static PgServer s;
    s.host = Env("PGHOST");
    s.port = Env("PGPORT");
    s.database = Env("PGDATABASE");
    s.euckr_database = Env("HALVOY_PG_EUCKR_DATABASE");
    s.ca_file = Env("HALVOY_PG_CAFILE");
    s.super = {Env("PGUSER"), Env("PGPASSWORD")};
    s.scram = {Env("HALVOY_PG_SCRAM_USER"), Env("HALVOY_PG_SCRAM_PASSWORD")};
    s.md5 = {Env("HALVOY_PG_MD5_USER"), Env("HALVOY_PG_MD5_PASSWORD")};
    s.password = {Env("HALVOY_PG_PASSWORD_USER"), Env("HALVOY_PG_PASSWORD_PASSWORD")};
    return &s;
  }();
  return server;
}

const ProxyBed* TestProxyBed() {
  static const ProxyBed* bed = []() -> const ProxyBed* {
    if (Env("HALVOY_PROXY_DIR").empty()) return nullptr;
    static ProxyBed b;
    // A port that is missing or no number leaves the bed unusable rather than a crash.
    const auto port = [](const char* name) {
      const std::string text = Env(name);
      return text.empty() || text.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stoi(text);
    };
    b.socks5 = port("HALVOY_SOCKS5_PORT");
    b.socks5Auth = port("HALVOY_SOCKS5_AUTH_PORT");
    b.dante = port("HALVOY_DANTE_PORT");
    b.http = port("HALVOY_HTTP_PROXY_PORT");
    b.httpAuth = port("HALVOY_HTTP_PROXY_AUTH_PORT");
    // One unusable port rejects the whole bed, so a non-null result has five nonzero ports.
    if (b.socks5 == 0 || b.socks5Auth == 0 || b.dante == 0 || b.http == 0 || b.httpAuth == 0) return nullptr;
    b.socksUser = Env("HALVOY_SOCKS5_USER");
    b.socksPassword = Env("HALVOY_SOCKS5_PASSWORD");
    b.httpUser = Env("HALVOY_HTTP_PROXY_USER");
    b.httpPassword = Env("HALVOY_HTTP_PROXY_PASSWORD");
    return &b;
  }();
  return bed;
}

}  // namespace halvoy::test
