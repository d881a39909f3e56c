#include "tests/support/TestEnv.h"

#include <cstdlib>

namespace halvoy::test {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool UnderCI() { return Env("CI") == "true"; }

const PgServer* TestPgServer() {
  static const PgServer* server = []() -> const PgServer* {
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

}  // namespace halvoy::test
