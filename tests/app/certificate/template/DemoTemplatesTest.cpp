// Every template of the demo database, read as the program reads a TEMPLATE row: the layout text
// with its CR LF line ends, through the PostgreSQL client in code page 949.
#include <gtest/gtest.h>

#include <map>

#include "app/certificate/template/LayoutText.h"
#include "platform/rtl/CodePage.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// Reads the layout text of each row in the demo database's two template tables and checks that it
// builds the same page as the matching template file. The fixture opens one connection per test
// and closes it afterwards. Names and layouts come from separate queries and are paired by
// position, so both must return rows in the same order.
class DemoTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    connection_ = ConnectDemo();
  }
  void TearDown() override {
    // Empty when SetUp skipped or failed before connecting.
    if (connection_ != nullptr) connection_->Disconnect();
  }
  TOwned<TOmniConnection> connection_;
};

TEST_F(DemoTemplates, ReadsEveryTemplateOfTheDemoDatabase) {
  // Maps the FILENAME column to the template file; a name missing here fails the count check below
  // before at() could throw.
  const std::map<std::string, std::string> files = {
      {"JINDAN", "jindan.did"}, {"SOGYEON", "sogyeon.did"}, {"EYSC", "eysc.did"}, {"ADMCERT", "admcert.did"}};
  int read = 0;
  for (const char* table : {"DBA.DOCLIB", "DBA.TEMPLATE"}) {
    const std::vector<std::string> names =
        QueryRows(connection_.get(), std::string("SELECT FILENAME FROM ") + table + " ORDER BY CODE");
    // Same ordering as the names query, so dids[i] belongs to names[i].
    const std::vector<std::string> dids =
        QueryRows(connection_.get(), std::string("SELECT DID FROM ") + table + " ORDER BY CODE");
    ASSERT_EQ(names.size(), dids.size());
    ASSERT_FALSE(names.empty()) << table;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(std::string(table) + " " + names[i]);
      ASSERT_NE(dids[i].find("\r\n"), std::string::npos);
      const TPageLayout layout = ReadLayoutText(dids[i]);
      EXPECT_EQ(layout.Outcome, TLayoutOutcome::Built);
      EXPECT_TRUE(layout.Skipped.empty());
      EXPECT_FALSE(layout.Fields.empty());
      // The same page as the template's file gives.
      ASSERT_EQ(files.count(names[i]), 1u);
      const TPageLayout file = ReadLayoutText(DemoTemplate(files.at(names[i])));
      EXPECT_EQ(layout.Title, file.Title);
      EXPECT_EQ(layout.Counts, file.Counts);
      EXPECT_EQ(layout.TabOrder, file.TabOrder);
      EXPECT_EQ(layout.TwoPage, file.TwoPage);
      // Fatal on a mismatch, because the loop indexes both lists by the file's count.
      ASSERT_EQ(layout.Fields.size(), file.Fields.size());
      for (std::size_t f = 0; f < file.Fields.size(); ++f) {
        EXPECT_EQ(layout.Fields[f].Attribute, file.Fields[f].Attribute) << "field " << f;
        EXPECT_EQ(layout.Fields[f].Items, file.Fields[f].Items) << "field " << f;
      }
      // Link groups are numbered from 1, so the last one is included.
      for (int group = 1; group <= LinkGroupCount; ++group) {
        EXPECT_EQ(layout.LinkGroups.Text(group), file.LinkGroups.Text(group));
      }
      ++read;
    }
  }
  // Total over both tables; adding or removing a demo template row changes this number.
  EXPECT_EQ(read, 6);
}

}  // namespace
}  // namespace halvoy::test
