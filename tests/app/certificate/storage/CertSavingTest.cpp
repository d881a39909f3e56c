// Saving a certificate against the demo database: the required fields, issue numbers per calendar
// year, the question over a number the page already holds, the prompt, the INI counters; and the
// prompt on its own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/certificate/storage/AutoNum.h"
#include "app/certificate/storage/CertSaving.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/Format.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/certificate/storage/CertStorageSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// The text of the next message box, answered with OK.
void CaptureBox(TModalScript& script, String& text) {
  // The handler keeps a reference to the caller's string, so that string has to outlive the
  // script; the tests declare it outside the script's block and read it afterwards.
  script.OnDialog<TMessageForm>([&text](TMessageForm& box) {
    text = box.Text();
    return mrOk;
  });
}

// The question over an issue number the page holds.
String SameNumberQuestion(const String& number) {
  // Each break is two carriage returns and a line feed, not the usual pair, so the expected text
  // has to be put together with exactly these bytes.
  const String lineBreak = "\r\r\n";
  return String(MsgSameNumberHead) + number + MsgSameNumberTail + lineBreak + MsgSameNumberAsk + lineBreak +
         MsgSameNumberYes + lineBreak + MsgSameNumberNo;
}

// Adds to the base's page, store and queries the saving under test, an INI file in a temporary
// folder and a date box the test sets. Automatic numbering is on unless a test turns it off.
class DemoCertSaving : public DemoCertStore {
 protected:
  void SetUp() override {
    DemoCertStore::SetUp();
    // A skip or a fatal failure in the base returns only from the base's SetUp. Without this check
    // the code below would use a page and a store that were not made.
    if (IsSkipped() || HasFatalFailure()) return;
    // The setting is shared by the whole test process, so its value is kept here and put back in
    // TearDown.
    saved_auto_ = HospitalInfo().AutoIssueNumber;
    HospitalInfo().AutoIssueNumber = true;
    ini_ = std::make_unique<TIniFile>((folder_.Path() / "HLV2000CT.ini").string());
    MakeSaving();
    date_box_ = "2024-03-05";
  }
  void TearDown() override {
    // The saving was made with the base's page, store and query, so it goes before the base frees
    // them.
    saving_.reset();
    HospitalInfo().AutoIssueNumber = saved_auto_;
    DemoCertStore::TearDown();
  }
  // Has to run again after a test rebuilds the page: the rebuild replaces the store, and the
  // saving at hand was made with the old one.
  void MakeSaving() {
    saving_ = std::make_unique<TCertificateSaving>(page(), store(), query(), *ini_);
    // The box is read through the member at each call, so a test can change the date between two
    // saves without a new saving.
    saving_->DateBoxText = [this] { return date_box_; };
  }
  // Certificates of the table in a year: the issue numbers given, one row each.
  void StoreRows(const std::string& date, std::initializer_list<const char*> numbers) {
    // Chart numbers start at 1 in each call, so rows of two calls can share one. The tests tell
    // these rows apart by date and issue number.
    int chart = 0;
    for (const char* number : numbers)
      observer().Execute("insert into dba." + AnsiLowerCase(CertificateTableName) +
                         " (brkdate, ordernum, chartno1, patient1) values ('" + date + "', '" + number +
                         "', '" + std::to_string(++chart) + "', 'x')");
  }
  // The default "-" tells a key that was not written from one that holds an empty text or a zero.
  String Ini(const String& key) const { return ini_->ReadString(CertificateTableName, key, "-"); }
  TDIDOSEdit& IssueNumber() { return *page().Field<TDIDOSEdit>(2, 1); }

  TCertificateSaving& saving() { return *saving_; }
  String date_box_;

 private:
  TTempFolder folder_;
  std::unique_ptr<TIniFile> ini_;
  std::unique_ptr<TCertificateSaving> saving_;
  bool saved_auto_ = false;
};

// Works through the four required fields; for the third case sex and age are both empty and only
// the message for sex may show.
TEST_F(DemoCertSaving, RequiredFieldsInTheirOrder) {
  UseTable("JDSSTNEED");
  // The order is that of the checks, not of the kinds: sex (5) is asked for before age (4).
  const struct {
    Integer kind;
    const char* message;
  } cases[] = {{1, MsgNeedChartNo}, {3, MsgNeedPatient}, {5, MsgNeedSex}, {4, MsgNeedAge}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Refilled in each pass, because the pass before left its fields empty and an earlier field
    // would speak first.
    FillB1(page());
    // Every later field empty too: the first empty one in the order speaks.
    for (std::size_t later = i; later < std::size(cases); ++later)
      page().Field<TDIDOSEdit>(cases[later].kind, 1)->SetText("");
    const auto& c = cases[i];
    TModalScript script;
    script.OnBox(c.message, mrOk);
    EXPECT_FALSE(saving().SaveWithChecks(true)) << c.kind;
  }
  // UseTable dropped the table and a save makes it when it is missing, so its absence shows that
  // each refusal came before anything was written.
  EXPECT_EQ("0", observer().Value("select count(*) from systable where table_name = 'JDSSTNEED'"));
}

// The expected numbers are one more than the larger of two values of the year: its highest whole
// number and its count of certificates. Numbers such as A-1 count as certificates but not as a
// highest number.
TEST_F(DemoCertSaving, IssueNumbersRestartEachCalendarYear) {
  UseTable("JDSSTNUM");
  FillB1(page());
  IssueNumber().SetText("");
  // No table yet: the first certificate is number 1, and the save makes the table.
  {
    TModalScript script;
    script.OnBox(MsgSaved, mrOk);
    ASSERT_TRUE(saving().SaveWithChecks(true));
  }
  EXPECT_EQ("1", observer().Value("select ordernum from jdsstnum"));
  // The INI holds the number to come, not the one just given: certificate 1 was saved, so 2 is
  // kept together with its year.
  EXPECT_EQ("2", Ini("ORDERNUM"));
  EXPECT_EQ("2024", Ini("ORDERYEAR"));
  EXPECT_EQ("2", IssueNumberText);

  // Seven certificates this year, the highest number 12, one number that is none; two of 2023.
  StoreRows("2024-01-10", {"2", "12", "A-1", "3", "4", "5"});
  // Both are higher than any number of 2024; if the year were ignored, the next proposal would be
  // 42 and not 13.
  StoreRows("2023-12-31", {"40", "41"});
  IssueNumber().SetText("");
  ASSERT_TRUE(saving().AssignIssueNumber());
  EXPECT_EQ("13", saving().ProposedNumber());
  EXPECT_EQ("13", IssueNumber().Text());
  EXPECT_TRUE(store().OverwriteConfirm);
  // The highest 5: the count (7) + 1.
  observer().Execute("delete from jdsstnum where ordernum = '12'");
  // This makes up for the deleted row: 1, 2, A-1, 3, 4, 5 and B-2 are seven certificates again,
  // and 7 + 1 is above 5 + 1.
  StoreRows("2024-02-01", {"B-2"});
  IssueNumber().SetText("");
  ASSERT_TRUE(saving().AssignIssueNumber());
  EXPECT_EQ("8", saving().ProposedNumber());
  // The next year counts its own.
  date_box_ = "2023-06-01";
  IssueNumber().SetText("");
  ASSERT_TRUE(saving().AssignIssueNumber());
  EXPECT_EQ("42", saving().ProposedNumber());
}

TEST_F(DemoCertSaving, ANumberThePageHoldsIsAskedAbout) {
  UseTable("JDSSTASK");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  // Differs from the 2024-03-05 of the page and the date box, so the check after Yes can tell
  // where the date came from.
  ChosenCertificate.IssueDate = "2024-01-02";
  IssueNumber().SetText("7");
  {
    TModalScript script;
    script.OnBox(SameNumberQuestion("7"), mrYes);
    ASSERT_TRUE(saving().AssignIssueNumber());
  }
  EXPECT_EQ("7", saving().ProposedNumber());
  EXPECT_EQ("2024-01-02", page().Field<TDIDOSEdit>(26, 1)->Text()) << "the loaded certificate's date";
  EXPECT_FALSE(store().OverwriteConfirm);
  {
    TModalScript script;
    // No asks for a fresh number: the year's highest is 7, so the field gets 8, and the
    // confirmation before overwriting is on again.
    script.OnBox(SameNumberQuestion("7"), mrNo);
    ASSERT_TRUE(saving().AssignIssueNumber());
  }
  EXPECT_EQ("8", IssueNumber().Text()) << "one certificate this year, numbered 7";
  EXPECT_TRUE(store().OverwriteConfirm);
  {
    TModalScript script;
    // No stored row has number 8 yet. The question goes by what the field holds, not by what the
    // table holds.
    script.OnBox(SameNumberQuestion("8"), mrCancel);
    EXPECT_FALSE(saving().AssignIssueNumber());
  }
  // Cancelled within the save: the save ends quietly, nothing stored.
  {
    TModalScript script;
    script.OnBox(SameNumberQuestion("8"), mrCancel);
    // The same Cancel makes AssignIssueNumber return false, yet SaveWithChecks returns true, so a
    // caller cannot take true to mean that a row was written.
    EXPECT_TRUE(saving().SaveWithChecks(true));
  }
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstask"));
}

// Yes over a number typed by hand, with no certificate loaded: the issue date stays, so the
// same number of another year (numbers restart each year) is neither found nor overwritten.
TEST_F(DemoCertSaving, KeepingATypedNumberKeepsTheIssueDate) {
  UseTable("JDSSTTYPED");
  FillB1(page());
  page().Field<TDIDOSEdit>(26, 1)->SetText("2023-05-05");
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  // Saved through the store directly, the row keeps the page's own date, 2023-05-05. Its date and
  // opinion are kept here to compare after the second save.
  const std::string lastYear = observer().Value("select brkdate, normal1 from jdssttyped");

  ResetChosenCertificate();
  page().Field<TDIDOSMemo>(0, 1)->SetText(Cp949("올해의 소견"));
  {
    TModalScript script;
    script.OnBox(SameNumberQuestion("7"), mrYes);
    script.OnBox(MsgSaved, mrOk);
    ASSERT_TRUE(saving().SaveWithChecks(true));
  }
  // The field was set to 2023-05-05 above, so this date came from the date box.
  EXPECT_EQ("2024-03-05", page().Field<TDIDOSEdit>(26, 1)->Text());
  EXPECT_EQ(lastYear,
            observer().Value("select brkdate, normal1 from jdssttyped where brkdate = '2023-05-05'"));
  EXPECT_EQ(
      "2024-03-05|7|" + Cp949("올해의 소견"),
      observer().Value("select brkdate, ordernum, normal1 from jdssttyped where brkdate = '2024-03-05'"));
}

TEST_F(DemoCertSaving, ThePromptGivesTheNumberWhenNumberingIsManual) {
  UseTable("JDSSTPROMPT");
  // TearDown puts the setting back, so the test need not.
  HospitalInfo().AutoIssueNumber = false;
  FillB1(page());
  IssueNumber().SetText("");
  {
    TModalScript script;
    script.OnDialog<TfmAutoNum>([](TfmAutoNum& prompt) {
      EXPECT_EQ("1", prompt.AutoNumber());
      EXPECT_EQ("", prompt.ManualNumber());
      prompt.cmdAutoNum->click();
      // The click has already given the prompt its result, so this return value does not decide;
      // the prompt's own test at the end shows the same.
      return mrCancel;
    });
    // With false no message follows a successful save: the script holds only the prompt, and a box
    // that is not scripted fails the test.
    ASSERT_TRUE(saving().SaveWithChecks(false));
  }
  EXPECT_EQ("1", observer().Value("select ordernum from jdsstprompt"));

  IssueNumber().SetText("");
  page().Field<TDIDOSEdit>(1, 1)->SetText("0000777");
  {
    TModalScript script;
    script.OnDialog<TfmAutoNum>([](TfmAutoNum& prompt) {
      EXPECT_EQ("2", prompt.AutoNumber());
      prompt.sNonNum->setText("77");
      prompt.cmdNonNum->click();
      return mrCancel;
    });
    ASSERT_TRUE(saving().SaveWithChecks(false));
  }
  EXPECT_EQ("77", observer().Value("select ordernum from jdsstprompt where chartno1 = '0000777'"));
  // The automatic number offered was 2, so 3 is kept; the 77 typed by hand does not move the
  // counter to 78.
  EXPECT_EQ("3", Ini("ORDERNUM")) << "the counter follows the automatic number";

  IssueNumber().SetText("");
  page().Field<TDIDOSEdit>(1, 1)->SetText("0000778");
  {
    TModalScript script;
    script.OnDialog<TfmAutoNum>(mrCancel);
    // Cancel in the prompt makes the save return false, unlike Cancel in the question over a
    // number the page holds.
    EXPECT_FALSE(saving().SaveWithChecks(false));
  }
  EXPECT_EQ("2", observer().Value("select count(*) from jdsstprompt"));
}

TEST_F(DemoCertSaving, AKeptNumberThatIsNoIntegerStillSavesAsASuccess) {
  UseTable("JDSSTKEPT");
  FillB1(page());
  IssueNumber().SetText("A-1");
  ChosenCertificate.IssueDate = "2024-03-05";
  {
    TModalScript script;
    // The table does not exist yet, so the question comes from the filled field alone.
    script.OnBox(SameNumberQuestion("A-1"), mrYes);
    script.OnBox(MsgSaved, mrOk);
    EXPECT_TRUE(saving().SaveWithChecks(true));
  }
  EXPECT_EQ("A-1", observer().Value("select ordernum from jdsstkept"));
  EXPECT_EQ("-", Ini("ORDERNUM")) << "no successor of A-1: the counters stay";
}

TEST_F(DemoCertSaving, ValuesTooLongAndFailuresAreToldApart) {
  UseTable("JDSSTLONG");
  FillB1(page());
  IssueNumber().SetText("");
  // Eighteen Korean letters take 36 bytes in code page 949, well over the 16 the message names.
  page().Field<TDIDOSEdit>(3, 1)->SetText(Cp949("아주아주아주긴이름이에요열일곱자넘음"));
  {
    TModalScript script;
    script.OnBox(Format(MsgValueTooLong, {"PATIENT1", 16}), mrOk);
    EXPECT_FALSE(saving().SaveWithChecks(true));
  }
  // A failing statement: the general message.
  FillB1(page());
  IssueNumber().SetText("");
  // The table has to exist for this statement; the refused save above has already made it. The
  // constraint then turns away the patient name FillB1 sets, so the failure comes from the server.
  observer().Execute("alter table jdsstlong add constraint nope check (patient1 <> '" + Cp949("홍길동") +
                     "')");
  String told;
  {
    TModalScript script;
    CaptureBox(script, told);
    EXPECT_FALSE(saving().SaveWithChecks(true));
  }
  // The general message, with the server's reason under it.
  EXPECT_EQ(0u, told.rfind(String(MsgSaveError) + "\r\n\r\n", 0)) << told;
  EXPECT_NE(String::npos, told.find("\"nope\"")) << told;
}

// With the server gone the numbering cannot read: the clerk is told the certificate was not
// saved, and why, never the library's bare text.
TEST_F(DemoCertSaving, AServerThatIsGoneIsToldAsNotSaved) {
  UseTable("JDSSTGONE");
  FillB1(page());
  IssueNumber().SetText("");
  auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
  ASSERT_NE(nullptr, provider);
  // The port changes before the sessions are ended, so that an attempt to connect again meets a
  // port where nobody listens.
  provider->SetPort(UnusedLoopbackPort());
  observer().TerminateProgramSessions();
  String told;
  {
    TModalScript script;
    CaptureBox(script, told);
    EXPECT_FALSE(saving().SaveWithChecks(true));
  }
  // The expectations above do not return on failure, so the provider's port is set back even when
  // one of them fails.
  provider->SetPort(0);
  EXPECT_EQ(0u, told.rfind(String(MsgSaveError) + "\r\n\r\n", 0)) << told;
  EXPECT_NE(String::npos, told.find("Cannot connect")) << told;
}

TEST_F(DemoCertSaving, APageWithoutIssueNumberLeavesTheCounters) {
  UseTable("JDSSTNONUM");
  BuildFromLayout({Record(3, 1, 10, 10, 90, 18), Record(26, 0, 10, 40, 90, 18)});
  // The rebuild made a new store, and the saving from SetUp belongs to the old one.
  MakeSaving();
  page().Field<TDIDOSEdit>(3, 1)->SetText(Cp949("김철수"));
  ASSERT_TRUE(saving().SaveWithChecks(false));
  // The date field was left empty and is filled from the date box. Chart number, sex and age are
  // not asked for, as this page has no such fields.
  EXPECT_EQ(Cp949("김철수") + "|2024-03-05", observer().Value("select patient1, brkdate from jdsstnonum"));
  EXPECT_EQ("-", Ini("ORDERNUM"));
}

TEST_F(DemoCertSaving, TheIntegerFunctionIsFoundOrMade) {
  // Drops what was recorded so far, so that the counts below cover only the two calls of this
  // test.
  ClearSent();
  EXPECT_TRUE(CreateIsIntegerFunction(query(), "IsInteger"));
  EXPECT_EQ(0, SentContaining("create function"));
  // The definition is the other server kind's: PostgreSQL refuses it, which reads as "not made".
  EXPECT_FALSE(CreateIsIntegerFunction(query(), "IsIntegerNotThere"));
  EXPECT_EQ(1, SentContaining("create function DBA.IsIntegerNotThere(in astring varchar(10))"));
}

TEST(AutoNum, ThePromptsThreeAnswers) {
  TfmAutoNum prompt;
  prompt.SetNumber("12");
  {
    TModalScript script;
    script.OnDialog<TfmAutoNum>([](TfmAutoNum& shown) {
      EXPECT_EQ("12", shown.AutoNumber());
      SaveScreenshot(shown, "autonum");
      shown.cmdAutoNum->click();
      return mrCancel;
    });
    // The click decides, not the handler's mrCancel: mrNo stands for the automatic number, mrYes
    // for the manual one.
    EXPECT_EQ(mrNo, ShowModal(prompt));
  }
  {
    TModalScript script;
    script.OnBox(MsgManualNumberAgain, mrOk);
    // Four Korean letters are eight bytes: longer than the issue-number column.
    script.OnBox(Format(MsgIssueNumberTooLong, {6}), mrOk);
    script.OnDialog<TfmAutoNum>([](TfmAutoNum& shown) {
      EXPECT_EQ("", shown.ManualNumber()) << "emptied when shown";
      shown.cmdNonNum->click();
      EXPECT_TRUE(shown.isVisible()) << "an empty manual number keeps the prompt open";
      shown.sNonNum->setText(QString::fromUtf8("가나다라"));
      shown.cmdNonNum->click();
      EXPECT_TRUE(shown.isVisible());
      // Six bytes are exactly the limit, so this number is accepted and closes the prompt.
      shown.sNonNum->setText("123456");
      shown.cmdNonNum->click();
      return mrCancel;
    });
    EXPECT_EQ(mrYes, ShowModal(prompt));
    EXPECT_EQ("123456", prompt.ManualNumber());
  }
  {
    TModalScript script;
    script.OnDialog<TfmAutoNum>([](TfmAutoNum& shown) {
      shown.cmdCancel->click();
      return mrOk;
    });
    EXPECT_EQ(mrCancel, ShowModal(prompt));
  }
}

}  // namespace
}  // namespace halvoy::test
