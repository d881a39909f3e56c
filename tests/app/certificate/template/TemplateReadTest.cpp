// The chosen template's row read from the demo database through the program's query class, and
// the page built from it.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/template/TemplateBuild.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/DbConsts.h"
#include "platform/os/IniFile.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

TEST(DemoTemplateRow, TheChosenCodesRowBuildsItsPage) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope;
  const auto owned = MakeOwned<TtsQuery>(nullptr);
  TtsQuery& query = *owned;

  const std::optional<TTemplateRow> row = ReadTemplateRow(query, "1");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->FileName, "JINDAN");
  // The database keeps the layout text with CR LF line ends and no break after its last line.
  std::string stored = DemoTemplate("jindan.did");
  while (!stored.empty() && stored.back() == '\n') stored.pop_back();
  for (std::size_t at = 0; (at = stored.find('\n', at)) != std::string::npos; at += 2)
    stored.insert(at, "\r");
  EXPECT_EQ(row->Did, stored) << "the layout text comes back byte for byte";
  ASSERT_FALSE(scope.Sent().empty());
  EXPECT_EQ(scope.Sent().back().Text, "SELECT * FROM DBA.TEMPLATE\r\nWHERE CODE = '1'\r\n");

  QWidget panel;
  TCertificatePage page(panel, TClinicTexts{}, EncodeDate(2024, 3, 5));
  TIniFile ini(ArtifactPath("ini").string());
  const TTemplateBuild build = BuildTemplatePage(page, "1", row, ini);
  EXPECT_TRUE(build.Found);
  EXPECT_EQ(build.CertificateTableName, "JDSJINDAN");
  EXPECT_GT(page.MadeControlCount(), 0);

  // A code the registry does not hold: no row, the page untouched.
  EXPECT_FALSE(ReadTemplateRow(query, "2").has_value());
}

TEST(DemoTemplateRow, ACodeIsAValueNeverPartOfTheStatement) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope;
  const auto owned = MakeOwned<TtsQuery>(nullptr);
  TtsQuery& query = *owned;
  // Quoted, the text is one (bad) integer literal: the server refuses it instead of running it.
  EXPECT_THROW(ReadTemplateRow(query, "1' OR '1' = '1"), EDatabaseError);
  EXPECT_EQ(scope.Sent().back().Text, "SELECT * FROM DBA.TEMPLATE\r\nWHERE CODE = '1'' OR ''1'' = ''1'\r\n");
  // The connection is still usable.
  EXPECT_TRUE(ReadTemplateRow(query, "3").has_value());
}

}  // namespace
}  // namespace halvoy::test
