// A test fixture with a database of its own, so that the types and extensions a test creates are
// seen by the spare sessions that describe types and by no other test (ctest runs tests side by
// side).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PostgreSql/client/PgSQLConnection.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgServerSession.h"
#include "tests/PostgreSql/PgTestConnection.h"

namespace halvoy::test {

class PgOwnDatabase : public ::testing::Test {
 protected:
  // prefix names the database (with the process id); the session is connected to it as the superuser.
  void OpenOwnDatabase(const std::string& prefix) {
    database_ = prefix + std::to_string(getpid());
    admin_ = ConnectSuper();
    Scalar(*admin_, "drop database if exists " + database_ + " with (force)");
    Scalar(*admin_, "create database " + database_ + " encoding 'UTF8' template template0");
    connection_ = NewTestConnection(TestPgServer()->super, database_);
    connection_->Connect(String());
  }
  void TearDown() override {
    if (connection_ != nullptr) connection_->Disconnect();
    connection_.reset();
    if (admin_ != nullptr) Scalar(*admin_, "drop database if exists " + database_ + " with (force)");
  }
  Cardinal Oid(const char* type) {
    return static_cast<Cardinal>(
        StrToInt64(connection_->SelectValue(String("select '") + type + "'::regtype::oid")));
  }

  // The simple queries the kept spare session sent since the last call (types are described
  // there).
  std::vector<std::string> SpareQueries() {
    TPgSQLConnection* spare = connection_->GetSpareConnection();
    auto* tap = static_cast<TTapConnection*>(spare);
    std::vector<std::string> queries = tap->SentQueries();
    tap->ClearTap();
    connection_->ReleaseSpareConnection(spare);
    return queries;
  }

  std::string database_;
  TOwned<TTestProtocol> admin_;
  TOwned<TTapConnection> connection_;
};

}  // namespace halvoy::test
