// Certificates and reference texts stored through the program's storage, found again through the
// stored-certificate dialogs and loaded back: the list, the search across templates with a load that
// carries no sex or age, and the reference texts saved, replaced, opened and deleted.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "app/certificate/storage/FindSample.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/certificate/storage/SearchPa.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/settings/MOption.h"
#include "platform/ui/DataGridModel.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/storage/CertStorageSupport.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// Takes certificates and reference texts through a full round trip: page fields are filled and
// saved, a stored row is picked in a modal dialog, and the page is loaded from that pick. Page,
// store and dialogs meet in shared state, ChosenCertificate for certificates and ReferenceTextKey
// for reference texts, which must hold the pick before LoadDocument runs. Dialog steps are
// scripted before the dialog is shown. Results are checked both on the page and by SQL through a
// separate observer.
constexpr const char* kRoadUser = "LCROAD";

class DemoStoredRoad : public DemoCertStore {
 protected:
  void SetUp() override {
    DemoCertStore::SetUp();
    // A fatal failure or skip in the base only returns from the base's SetUp, so it is tested here
    // before tables and login are switched.
    if (HasFatalFailure() || IsSkipped()) return;
    UseTable("JDSLCROAD", "JDSSLCROAD");
    LoginUserID = kRoadUser;
    // The login user has just changed, so options cached for the previous one must not be served
    // to this test.
    FreeOptionCache();
  }
  void TearDown() override {
    FreeOptionCache();
    // GoogleTest runs TearDown even after a skipped SetUp, when there may be no server to clean.
    if (TestPgServer() != nullptr) {
      TObserver observer;
      observer.Execute(std::string("delete from dba.foption where setupuser = '") + kRoadUser + "'");
      observer.Execute("delete from dba.template where code = 9612");
    }
    DemoCertStore::TearDown();
  }
  // The rows of a statement in UTF-8 (the observer reads code page 949).
  std::vector<std::string> Utf8Rows(const std::string& sql) {
    std::vector<std::string> rows;
    for (const std::string& row : observer().Rows(sql)) rows.push_back(AnsiToUtf8(row));
    return rows;
  }
  // Two certificates of B1 saved as the program saves them: 홍길동 (11 months) and 김가영 (35).
  void SaveTwo() {
    FillB1(page());
    ASSERT_TRUE(store().SaveDocument(docCertificate));
    // Only fields 1 to 5 change for the second certificate; the others, such as the registration
    // number, stay as FillB1 set them.
    SetEdit(page(), 2, 1, "8");
    SetEdit(page(), 1, 1, "0000124");
    SetEdit(page(), 3, 1, "김가영");
    SetEdit(page(), 5, 1, "여");
    SetEdit(page(), 4, 1, "35");
    ASSERT_TRUE(store().SaveDocument(docCertificate));
    ClearB1(page());
  }
};

TEST_F(DemoStoredRoad, DemoACertificateChosenFromTheListLoadsBackAsSaved) {
  FillB1(page());
  // Taken before the page is cleared, so the last check can compare every field with what was
  // typed.
  const TPageValues saved = ReadAll(page());
  ClearB1(page());
  SaveTwo();
  FillB1(page());
  ClearB1(page());

  TfmLoadCert dialog;
  dialog.SetTableName(CertificateTableName);
  dialog.SetIssueDate("2024-03-05");
  TLoadCertKinds kinds;
  // With all seven kinds on, the columns checked below follow this order from 0: age is column 5
  // and the registration number column 6.
  kinds.IssueDate = kinds.IssueNumber = kinds.ChartNo = kinds.Patient = kinds.Sex = kinds.Age =
      kinds.RegiNum = true;
  dialog.SetKinds(kinds);
  TModalScript script;
  script.OnDialog<TfmLoadCert>([&](TfmLoadCert& shown) {
    Settle();
    TDataGridModel& grid = shown.GridModel();
    EXPECT_EQ(2, grid.rowCount());
    EXPECT_EQ("850101-1234567", grid.data(grid.index(1, 6)).toString().toStdString())
        << "the registration number as typed";
    // 홍 matches 홍길동 but not 김가영, so the two rows shrink to one and row 0 becomes the 11-month-old.
    shown.edSearchText()->setText(QStringLiteral("홍"));
    shown.cboxSearch()->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(1, grid.rowCount());
    EXPECT_EQ("11개월", grid.data(grid.index(0, 5)).toString().toStdString());
    SaveScreenshot(shown);
    shown.grdDoc()->doubleClicked(grid.index(0, 0));
    // Applies only if the dialog is still open when the handler ends; the double click has already
    // closed it with mrOk, as LoadChk's result shows.
    return mrCancel;
  });
  ASSERT_EQ(mrOk, dialog.LoadChk());
  EXPECT_EQ(Cp949("11개월"), ChosenCertificate.Age);
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ(saved, ReadAll(page()));
}

TEST_F(DemoStoredRoad, DemoALoadFromTheSearchAcrossTemplatesComparesNoSexOrAge) {
  SaveTwo();
  // The search needs a template row to find the certificates under; this one copies the layout of
  // library code 1, and TearDown deletes it.
  observer().Execute(
      "insert into dba.template (code, name, filename, sdate, did) select 9612, name, 'LCROAD', sdate, did "
      "from "
      "dba.doclib where code = 1");
  TfrmSearchPa search;
  TModalScript script;
  script.OnDialog<TfrmSearchPa>([&](TfrmSearchPa& shown) {
    // March takes in both certificates, so it is the chart number that narrows the result to 김가영
    // alone.
    shown.dtpDrDate1()->setText(QStringLiteral("2024-03-01"));
    shown.dtpDrDate2()->setText(QStringLiteral("2024-03-31"));
    shown.rbChart()->setChecked(true);
    shown.m_edSearch()->setText(QStringLiteral("0000124"));
    shown.btnSearch()->click();
    Settle();
    EXPECT_EQ(1, shown.GridModel().rowCount());
    shown.GridModel().SetCurrentRow(0);
    shown.OKBtn()->click();
    return mrCancel;
  });
  ASSERT_EQ(mrOk, ShowModal(search));
  EXPECT_EQ("9612", search.Choice().Code);

  // What the main window's command does with the choice, on the page built for the template.
  ResetChosenCertificate();
  // The search's choice supplies these four keys only; sex and age stay as the reset left them.
  ChosenCertificate.IssueDate = search.Choice().IssueDate;
  ChosenCertificate.IssueNumber = search.Choice().IssueNumber;
  ChosenCertificate.ChartNo = search.Choice().ChartNo;
  ChosenCertificate.Patient = search.Choice().PatientName;
  // Leaving the two fields out affects the load twice: they are not compared in its query and not
  // filled on the page.
  page().SetLeftOutOfStorage(kSex, true);
  page().SetLeftOutOfStorage(kAge, true);
  // Emptied right before the load, so the counts below see no statements from the saves or the
  // search.
  ClearSent();
  ASSERT_TRUE(store().LoadDocument(docCertificate)) << "found without comparing sex and age";
  EXPECT_EQ(0, SentContaining("SEX1 ="));
  EXPECT_EQ(0, SentContaining("AGE1 ="));
  const TPageValues loaded = ReadAll(page());
  EXPECT_EQ(Cp949("김가영"), At(loaded, 3));
  EXPECT_EQ("0000124", At(loaded, 1));
  EXPECT_EQ("", page().Field<TDIDOSEdit>(kSex, 1)->Text()) << "left out: not filled";

  // A save in between keeps the stored sex and age.
  SetMemo(page(), 0, 1, "추가 소견");
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  // Still two rows: the save updated the loaded certificate instead of adding a third.
  EXPECT_EQ("2", observer().Value("select count(*) from dba.jdslcroad"));
  // The sex field on the page is empty at this point, so 여 and 35 can only survive if the update
  // leaves both columns alone.
  EXPECT_EQ(
      std::vector<std::string>{"여|35|추가 소견"},
      Utf8Rows("select sex1 || '|' || age1 || '|' || normal1 from dba.jdslcroad where chartno1 = '0000124'"));
}

TEST_F(DemoStoredRoad, DemoReferenceTextsSavedReplacedOpenedAndDeleted) {
  TfmSample dialog;
  TModalScript script;
  // Runs the dialog in its saving mode and returns its result. It settles the name only; the text
  // is written by the SaveDocument that follows. Pass mrNone when the name is new, since the
  // overwrite question is then not expected.
  const auto saveAs = [&](const char* name, TModalResult overwrite) {
    if (overwrite != mrNone) script.OnBox(Cp949("이미 참고자료명이 존재합니다. 겹쳐쓸까요?"), overwrite);
    script.OnDialog<TfmSample>([name](TfmSample& shown) {
      shown.edName()->setText(QString::fromUtf8(name));
      shown.cmdComplete()->click();
      return mrCancel;
    });
    dialog.SetMode(0);
    dialog.SetTableName(ReferenceTableName);
    dialog.edName()->clear();
    return ShowModal(dialog);
  };
  store().CreateDocumentTable(docReference);
  SetMemo(page(), 11, 1, "[J00] 감기");
  ASSERT_EQ(mrOk, saveAs("감기 소견", mrNone));
  ASSERT_TRUE(store().SaveDocument(docReference));
  SetMemo(page(), 11, 1, "[K29] 위염");
  ASSERT_EQ(mrOk, saveAs("위염 소견", mrNone));
  ASSERT_TRUE(store().SaveDocument(docReference));
  EXPECT_EQ((std::vector<std::string>{"1|감기 소견", "2|위염 소견"}),
            Utf8Rows("select s_code || '|' || s_name from dba.jdsslcroad order by s_code"));

  // The same name again: No leaves the dialog open (cancelled here), Yes replaces the text.
  EXPECT_EQ(mrCancel, saveAs("감기 소견", mrNo));
  SetMemo(page(), 11, 1, "[J00] 급성 감기");
  ASSERT_EQ(mrOk, saveAs("감기 소견", mrYes));
  ASSERT_TRUE(store().SaveDocument(docReference));
  // Replacing keeps the code: 감기 소견 is still 1 with its new text, and row 2 is untouched.
  EXPECT_EQ((std::vector<std::string>{"1|감기 소견|[J00] 급성 감기", "2|위염 소견|[K29] 위염"}),
            Utf8Rows("select s_code || '|' || s_name || '|' || diag1 from dba.jdsslcroad order by s_code"));

  // Opened by its code.
  SetMemo(page(), 11, 1, "");
  script.OnDialog<TfmSample>([](TfmSample& shown) {
    Settle();
    shown.GridModel().SetCurrentRow(0);
    shown.cmdComplete()->click();
    return mrCancel;
  });
  dialog.SetMode(TfmSample::kLoadMode);
  dialog.edName()->clear();
  ASSERT_EQ(mrOk, ShowModal(dialog));
  EXPECT_EQ("1", ReferenceTextKey);
  ASSERT_TRUE(store().LoadDocument(docReference));
  EXPECT_EQ(Cp949("[J00] 급성 감기"), At(ReadAll(page()), 11));

  // Deleted, and the next save numbers after the longest codes.
  script.OnBox(Cp949("[감기 소견]을 삭제할까요? "), mrYes);
  script.OnDialog<TfmSample>([](TfmSample& shown) {
    Settle();
    shown.GridModel().SetCurrentRow(0);
    shown.cmdKill()->click();
    // Deleting leaves the dialog open, so it is closed by its own button, which gives mrNo rather
    // than the handler's mrCancel.
    shown.cmdClose()->click();
    return mrCancel;
  });
  dialog.edName()->clear();
  EXPECT_EQ(mrNo, ShowModal(dialog));
  ASSERT_EQ(mrOk, saveAs("두통 소견", mrNone));
  ASSERT_TRUE(store().SaveDocument(docReference));
  // With code 1 deleted and 2 the highest left, the new text gets 3; the freed 1 is not used
  // again.
  EXPECT_EQ((std::vector<std::string>{"2|위염 소견", "3|두통 소견"}),
            Utf8Rows("select s_code || '|' || s_name from dba.jdsslcroad order by s_code"));
}

}  // namespace
}  // namespace halvoy::test
