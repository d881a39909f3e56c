// The program's shared connection in a benchmark: the test bed's server as the superuser, on the
// database the benchmark names.
#pragma once

#include <string>
#include <utility>

#include "Common/universal/OmniConnection.h"
#include "app/foundation/db/DbProvider.h"
#include "tests/support/TestEnv.h"

namespace halvoy::bench {

// Connects through one borrowed pointer: CreateConnection must run first, since it sets the
// pointer that Connect and ApplySlot work on; Connect then has ApplySlot fill in the server's
// details before it opens the session.
class TBenchDbProvider : public TDbProvider {
 public:
  explicit TBenchDbProvider(std::string database) : database_(std::move(database)) {}
  TOwned<TOmniConnection> CreateConnection() override {
    auto connection = MakeOwned<TOmniConnection>(nullptr);
    connection->SetProviderName("PostgreSQL");
    // Ownership goes to the caller, so this pointer is good only while the caller keeps the
    // connection.
    connection_ = connection.get();
    return connection;
  }
  bool GetConnected() const override { return connection_ != nullptr && connection_->Connected(); }
  // Both arguments are ignored, which is why Connect can pass an empty slot; a test server must be
  // configured beforehand.
  void ApplySlot(const TDBConnection_Info&, bool) override {
    const test::PgServer& server = *test::TestPgServer();
    connection_->SetServer(server.host);
    connection_->SetPort(std::stoi(server.port));
    connection_->SetDatabase(database_);
    connection_->SetUsername(server.super.user);
    connection_->SetPassword(server.super.password);
    connection_->SetLoginPrompt(false);
  }
  bool Connect() override {
    // A repeated call keeps the open session and leaves its settings untouched.
    if (GetConnected()) return true;
    ApplySlot(TDBConnection_Info{}, false);
    connection_->Connect();
    return GetConnected();
  }

 private:
  std::string database_;
};

}  // namespace halvoy::bench
