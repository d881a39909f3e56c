// Building a chosen template's page: its table names, issue number, caption and commands, and
// what the user is told when the row is missing or its layout cannot be read.
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <optional>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/template/TemplateBuild.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/CodePage.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// Each case gets its own page on a bare panel, plus an ini file standing in for the stored issue
// numbers. BuildTemplatePage takes that page, a template code, an optional row and the ini. It
// fills the page and returns names, caption, button flags and notice, which are compared with the
// expected values. The panel is declared before the page because the page's constructor takes it,
// so it also outlives the page.
struct BuildBed {
  BuildBed() : page(panel, TClinicTexts{}, EncodeDate(2024, 3, 5)), ini(ArtifactPath("ini").string()) {
    // A number left at this path by an earlier run would break the cases that expect none stored.
    std::filesystem::remove(ini.Path());
  }
  QWidget panel;
  TCertificatePage page;
  TIniFile ini;
};

TEST(TemplateBuildTest, BuildsTheRowsPageAndItsSettings) {
  const std::string jindan = SampleLayout("jindan.did");
  struct Case {
    const char* name;
    std::string did;
    const char* fileName;  // UTF-8
    const char* iniValue;  // [JDS<file>] ORDERNUM, null for none
    const char* caption;   // UTF-8; empty: unreadable
    const char* issueNumber;
    bool disease, symptom, patient, print;
    std::size_t fields;
  };
  // The issue number shows only where the layout has a field for it: the stored 9 of the fourth
  // case is ignored. Where the field exists, no stored value gives "1", and 24 digits are cut to
  // the first 20.
  const Case cases[] = {
      {"the demo's diagnosis", jindan, "JINDAN", "57", "증명서 발급 [  진단서  ]", "57", true, true, true,
       true, 23},
      {"no number stored yet", jindan, "JINDAN", nullptr, "증명서 발급 [  진단서  ]", "1", true, true, true,
       true, 23},
      {"a number longer than its place", jindan, "JINDAN", "123456789012345678901234",
       "증명서 발급 [  진단서  ]", "12345678901234567890", true, true, true, true, 23},
      {"no issue-number field", LayoutOf({Record(3, 1, 10, 10, 80, 18)}, "소견서"), "SOGYEON", "9",
       "증명서 발급 [  소견서  ]", "", false, false, false, true, 1},
      {"a lookup on a kind that makes nothing", LayoutOf({Record(35, 1, 10, 10, 80, 18, {"0035"})}), "X",
       nullptr, "증명서 발급 [  진단서  ]", "", false, false, true, true, 0},
      {"no field list", LinesOf({"RUVOV Ver 1.90 For HLV95", "c", "제목", "002"}), "X", nullptr,
       "증명서 발급 [  제목  ]", "", false, false, false, true, 0},
      {"a wrong header", LinesOf({"RUVOV Ver 1.80 For HLV95", "c", "t", "001"}), "X", nullptr, "", "", false,
       false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildBed bed;
    const String table = "JDS" + K(c.fileName);
    if (c.iniValue != nullptr) bed.ini.WriteString(table, "ORDERNUM", c.iniValue);
    const TTemplateBuild build =
        BuildTemplatePage(bed.page, "7", TTemplateRow{K(c.fileName), c.did}, bed.ini);
    // Found tells only that a row was passed in, so it holds even for the unreadable header.
    EXPECT_TRUE(build.Found);
    EXPECT_EQ(build.CertificateTableName, table);
    // The reference name comes from the code "7", the certificate name from the row's file name.
    EXPECT_EQ(build.ReferenceTableName, "JDSS7");
    EXPECT_EQ(AnsiToUtf8(build.Caption), c.caption);
    EXPECT_EQ(build.IssueNumberText, c.issueNumber);
    EXPECT_EQ(build.DiseaseButton, c.disease);
    EXPECT_EQ(build.SymptomButton, c.symptom);
    EXPECT_EQ(build.PatientButton, c.patient);
    EXPECT_EQ(build.PrintButton, c.print);
    EXPECT_EQ(bed.page.Layout().Fields.size(), c.fields);
    // An empty expected caption doubles as the mark of an unreadable layout, the one case here
    // that expects a notice.
    EXPECT_EQ(build.Notice, std::string(c.caption).empty() ? String(MsgLayoutUnreadable) : String());
  }
}

// A missing row tells the user and leaves the page as it was; the names are cut to their 50
// bytes without splitting a Korean letter.
TEST(TemplateBuildTest, MissingRowAndLongNames) {
  BuildBed bed;
  const TTemplateRow row{"JINDAN", SampleLayout("jindan.did")};
  // Builds a real page first, so the unchanged control count below proves something.
  BuildTemplatePage(bed.page, "1", row, bed.ini);
  const Integer made = bed.page.MadeControlCount();
  const TTemplateBuild missing = BuildTemplatePage(bed.page, "2", std::nullopt, bed.ini);
  EXPECT_FALSE(missing.Found);
  EXPECT_EQ(missing.Notice, MsgTemplateNotFound);
  EXPECT_EQ(missing.CertificateTableName, "");
  EXPECT_EQ(bed.page.MadeControlCount(), made);

  // "JDS" and 23 Korean letters are 49 bytes: the 24th does not fit whole.
  std::string letters;
  for (int i = 0; i < 30; ++i) letters += "가";
  // The long text serves as both code and file name, so one build cuts both names.
  const TTemplateBuild build =
      BuildTemplatePage(bed.page, K(letters.c_str()), TTemplateRow{K(letters.c_str()), row.Did}, bed.ini);
  EXPECT_EQ(build.CertificateTableName.size(), 49u);
  // A letter takes three bytes in UTF-8 but two in the Korean code page, hence 23 * 3 here.
  EXPECT_EQ(AnsiToUtf8(build.CertificateTableName), "JDS" + letters.substr(0, 23 * 3));
  // The prefix is one byte longer, so 4 + 23 * 2 fills the 50 bytes exactly.
  EXPECT_EQ(build.ReferenceTableName.size(), 50u);
  EXPECT_EQ(AnsiToUtf8(build.ReferenceTableName), "JDSS" + letters.substr(0, 23 * 3));
}

}  // namespace
}  // namespace halvoy::test
