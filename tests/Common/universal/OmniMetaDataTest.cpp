/*
 * Checks which transaction a metadata dataset holds on to while it is open, and when it lets go.
 * The fixture connects two transactions and the dataset to one connection over the fake provider.
 * Each test then opens the dataset under the first transaction, swaps or frees that transaction,
 * and looks at what the dataset still refers to.
 */
#include <gtest/gtest.h>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniMetaData.h"
#include "Common/universal/OmniTransaction.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/universal/TestProvider.h"

namespace halvoy::test {
namespace {

// A metadata dataset on a connection of several transactions over the fake provider.
class OmniMetaDataTest : public ::testing::Test {
 protected:
  OmniMetaDataTest() {
    // Set before Conn names the provider and connects, so the connection starts out with both
    // settings.
    providers_.Fake().ConnectionClass = TFakeMetaConnection::StaticClass();
    providers_.Fake().MultipleTransactions = true;
    Conn->SetProviderName("Fake");
    Conn->SetLoginPrompt(false);
    for (const auto& tr : {First.get(), Second.get()}) tr->SetDefaultConnection(Conn.get());
    Conn->Connect();
    Meta->SetConnection(Conn.get());
    Meta->SetMetaDataKind("MetaDataKinds");
  }

  // Members are destroyed in reverse order: the dataset first, then the transactions, the
  // connection, and the provider scope last.
  TFakeProvidersScope providers_;
  TOwned<TOmniConnection> Conn = MakeOwned<TOmniConnection>(nullptr);
  TOwned<TOmniTransaction> First = MakeOwned<TOmniTransaction>(nullptr);
  TOwned<TOmniTransaction> Second = MakeOwned<TOmniTransaction>(nullptr);
  TOwned<TOmniMetaData> Meta = MakeOwned<TOmniMetaData>(nullptr);
};

TEST_F(OmniMetaDataTest, StaysWithItsTransactionWhileOpen) {
  Meta->SetTransaction(First.get());
  Meta->Open();
  EXPECT_GT(Meta->RecordCount(), 0);
  EXPECT_EQ(Meta->FixedTransaction(), First.get());
  EXPECT_EQ(Meta->UsedTransaction(), First.get());
  // Another transaction closes the dataset and lets the fixed one go.
  Meta->SetTransaction(Second.get());
  EXPECT_FALSE(Meta->Active());
  EXPECT_EQ(Meta->FixedTransaction(), nullptr);
  EXPECT_EQ(Meta->Transaction(), Second.get());
  Meta->Open();
  EXPECT_EQ(Meta->FixedTransaction(), Second.get());
  Meta->Close();
  EXPECT_EQ(Meta->FixedTransaction(), nullptr);
  // With nothing fixed any more, the transaction in use is again the one that was set.
  EXPECT_EQ(Meta->UsedTransaction(), Second.get());
}

TEST_F(OmniMetaDataTest, AFixedTransactionFreedIsForgotten) {
  Meta->SetTransaction(First.get());
  Meta->Open();
  // Frees the transaction while the dataset is still open on it; both references must become null
  // rather than dangle.
  First.reset();
  EXPECT_EQ(Meta->FixedTransaction(), nullptr);
  EXPECT_EQ(Meta->Transaction(), nullptr);
}

}  // namespace
}  // namespace halvoy::test
