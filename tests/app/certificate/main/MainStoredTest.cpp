// The main window's commands over stored certificates and reference texts against the demo
// database: the load command (the table made when missing, the chosen certificate loaded), the
// record search that switches the template and loads without sex or age (and leaves no control
// behind on the next page), and the reference-text commands.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableView>

#include "app/certificate/main/Main.h"
#include "app/certificate/page/PrinterDpi.h"
#include "app/certificate/storage/FindSample.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/certificate/storage/SearchPa.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/ui/DataGridModel.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/storage/CertStorageSupport.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// One id stands for user, workstation and login, so the single foption delete in Clean covers
// options stored under either name.
constexpr const char* kStoredUser = "LCMAIN";
// The code also ends the name of the reference table: 9613 gives jdss9613, which Clean drops. Both
// are built from this constant, so they stay in step.
constexpr const char* kStoredCode = "9613";

// A template of the test's own (B1 under code 9613, file name LCMAIN) and the window over it.
class DemoMainStored : public ::testing::Test {
 protected:
  // The hospital record is copied before AutoIssueNumber is changed, so TearDown can put it back.
  // Clean runs before the insert, so a row left by a run that broke off cannot stand in its way,
  // and it needs observer_ to exist already.
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    scope_ = std::make_unique<TQueryScope>();
    observer_ = std::make_unique<TObserver>();
    ResetProgramState();
    ResetChosenCertificate();
    FreeOptionCache();
    SetFixedPrinterDpi(TPrinterDpi{600, 300});
    saved_info_ = HospitalInfo();
    SetCurrentUserID(kStoredUser);
    SetWorkstationID(kStoredUser);
    LoginUserID = kStoredUser;
    HospitalInfo().AutoIssueNumber = true;
    Clean();
    // The layout is copied from library entry 1, while the file name is the test's own. LCMAIN is
    // what makes the certificate table JDSLCMAIN, apart from the tables of the demo templates.
    observer_->Execute(std::string("INSERT INTO template (code, name, filename, sdate, did) SELECT ") +
                       kStoredCode + ", name, 'LCMAIN', sdate, did FROM doclib WHERE code = 1");
  }
  // The window goes first, while the settings and program state it was opened with still stand.
  // Clean comes last, so it also removes whatever closing the window stored for the test's user.
  void TearDown() override {
    window_.reset();
    HospitalInfo() = saved_info_;
    SetFixedPrinterDpi(std::nullopt);
    FreeOptionCache();
    ResetChosenCertificate();
    ResetProgramState();
    scope_.reset();
    // GoogleTest runs TearDown even when SetUp stopped at an assertion, and then there may be no
    // observer to clean with.
    if (observer_ != nullptr) Clean();
  }
  void Clean() {
    observer_->Execute(std::string("DELETE FROM template WHERE code = ") + kStoredCode);
    observer_->Execute("DROP TABLE IF EXISTS dba.jdslcmain");
    observer_->Execute(std::string("DROP TABLE IF EXISTS dba.jdss") + kStoredCode);
    observer_->Execute(std::string("DELETE FROM foption WHERE setupuser = '") + kStoredUser + "'");
  }
  // The code is set before the show, because the first show builds the page from it. Arguments is
  // emptied before the show too, since one argument there would be taken as a chart number.
  TfmMain& Open(const String& code) {
    CurrentTemplate.Code = code;
    window_ = std::make_unique<TfmMain>();
    window_->Arguments.clear();
    window_->WorkArea()->setFixedSize(1000, 700);
    window_->show();
    QApplication::processEvents();
    return *window_;
  }
  // PostgreSQL folds unquoted table names to lower case and the catalogue is compared as text, so
  // the name must be passed in lower case: jdslcmain, not JDSLCMAIN.
  bool TableExists(const std::string& name) {
    return observer_->Value("select count(*) from pg_tables where schemaname = 'dba' and tablename = '" +
                            name + "'") == "1";
  }
  // The search across templates over March 2024 for the name saved by SaveThroughTheWindow.
  static void SearchMarch(TfrmSearchPa& shown) {
    // The range encloses 2024-03-05, the date SaveThroughTheWindow stores, and the search text is
    // just the end of the saved name. Exactly one row must come back, so the callers can pick row
    // 0 without looking.
    shown.dtpDrDate1()->setText(QStringLiteral("2024-03-01"));
    shown.dtpDrDate2()->setText(QStringLiteral("2024-03-31"));
    shown.m_edSearch()->setText(QStringLiteral("길동"));
    shown.btnSearch()->click();
    Settle();
    EXPECT_EQ(1, shown.GridModel().rowCount());
  }
  // B1 filled and saved through the save command, with the issue number the database gives.
  void SaveThroughTheWindow(TfmMain& window, const char* patient, const char* chart) {
    // FillB1 comes first because the three edits after it replace values it filled in. The emptied
    // field 2 is the issue number: left filled, the save would not have to ask the database for
    // one.
    FillB1(window.Page());
    SetEdit(window.Page(), 2, 1, "");
    SetEdit(window.Page(), 3, 1, patient);
    SetEdit(window.Page(), 1, 1, chart);
    window.DInputDate()->setText(QStringLiteral("2024-03-05"));
    TModalScript script;
    script.OnBox(Cp949("내용이 저장되었습니다"), mrOk);
    window.TBtnSaveClick();
  }

  std::unique_ptr<TObserver> observer_;
  std::unique_ptr<TQueryScope> scope_;
  // Declared after scope_, so it is destroyed before it if the members are ever released without
  // TearDown.
  std::unique_ptr<TfmMain> window_;
  THospitalInfo saved_info_;
};

TEST_F(DemoMainStored, DemoTheLoadCommandMakesAMissingTableAndLoadsTheChosenCertificate) {
  TfmMain& window = Open(kStoredCode);
  ASSERT_EQ("JDSLCMAIN", CertificateTableName);
  {
    TModalScript script;
    script.OnBox(Cp949("이미 저장되어 있는 증명서 자료가 없습니다."), mrOk);
    window.TBtnLoadClick();
  }
  EXPECT_TRUE(TableExists("jdslcmain")) << "made before the list opens";

  SaveThroughTheWindow(window, "홍길동", "0000123");
  SaveThroughTheWindow(window, "김가영", "0000124");
  ASSERT_EQ("2", observer_->Value("select count(*) from dba.jdslcmain"));
  // Read after the second save, so these are the values of the second patient. Her name is the one
  // of the two that contains the text searched for below, which is why a single row is expected.
  const TPageValues saved = ReadAll(window.Page());
  // Without emptying the page first, the comparison at the end would also pass if the load did
  // nothing.
  window.TBtnInitClick();
  EXPECT_EQ("", At(ReadAll(window.Page()), 3));

  TModalScript script;
  script.OnDialog<TfmLoadCert>([](TfmLoadCert& shown) {
    EXPECT_EQ("2024-03-05", shown.diSearchDate()->text().toStdString());
    shown.edSearchText()->setText(QStringLiteral("김"));
    shown.cboxSearch()->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(1, shown.GridModel().rowCount());
    shown.GridModel().SetCurrentRow(0);
    shown.cmdComplete()->click();
    // The certificate is loaded although the handler returns mrCancel: the click before it is what
    // completes the dialog.
    return mrCancel;
  });
  window.TBtnLoad()->trigger();
  EXPECT_EQ(saved, ReadAll(window.Page())) << "the certificate as it was saved";
}

TEST_F(DemoMainStored, DemoTheRecordSearchSwitchesTemplateAndLoadsWithoutSexOrAge) {
  {
    TfmMain& first = Open(kStoredCode);
    SaveThroughTheWindow(first, "홍길동", "0000123");
    // The reference named first ends here with its window, and its block keeps it from being used
    // later. The record must be found from a window that opened on another template.
    window_.reset();
  }
  TfmMain& window = Open("3");
  ASSERT_EQ("JDSEYSC", CertificateTableName);
  TModalScript script;
  script.OnDialog<TfrmSearchPa>([](TfrmSearchPa& shown) {
    SearchMarch(shown);
    shown.GridModel().SetCurrentRow(0);
    shown.grdDoc()->doubleClicked(shown.GridModel().index(0, 0));
    return mrCancel;
  });
  window.MenuInfoSearchPatient()->trigger();
  EXPECT_EQ(kStoredCode, CurrentTemplate.Code);
  EXPECT_EQ("JDSLCMAIN", CertificateTableName);
  const TPageValues loaded = ReadAll(window.Page());
  EXPECT_EQ(Cp949("홍길동"), At(loaded, 3));
  EXPECT_EQ("0000123", At(loaded, 1));
  EXPECT_EQ("2024-03-05", At(loaded, 26));
  // The kinds count as absent although Control still returns their widgets, as the assertion on
  // sex shows. Code that asks Present and code that asks Control can therefore get different
  // answers here.
  EXPECT_FALSE(window.Page().Present(kSex));
  EXPECT_FALSE(window.Page().Present(kAge));
  // QPointer turns null when its widget is deleted, so the check after BuildPage can tell that the
  // controls are gone without touching freed memory.
  const QPointer<QWidget> sex = window.Page().Control(kSex, 1);
  const QPointer<QWidget> age = window.Page().Control(kAge, 1);
  ASSERT_FALSE(sex.isNull());
  SaveScreenshot(window);

  // The next template's page: the left-out controls went with the rest.
  CurrentTemplate.Code = "3";
  window.BuildPage();
  EXPECT_TRUE(sex.isNull());
  EXPECT_TRUE(age.isNull());
  EXPECT_EQ(1, window.Page().Count(kSex)) << "the eye certificate's own sex field counts";
}

TEST_F(DemoMainStored, DemoARecordWhoseTemplateWasRemovedSinceTheSearchIsNotLookedForInThePagesTable) {
  {
    TfmMain& first = Open(kStoredCode);
    SaveThroughTheWindow(first, "홍길동", "0000123");
    window_.reset();
  }
  TfmMain& window = Open("3");
  TModalScript script;
  script.OnDialog<TfrmSearchPa>([this](TfrmSearchPa& shown) {
    SearchMarch(shown);
    // Deleted from inside the open dialog, after the search filled the grid. The row is still
    // offered, but the template it points to no longer exists when the double click asks for it.
    observer_->Execute(std::string("DELETE FROM template WHERE code = ") + kStoredCode);
    shown.grdDoc()->doubleClicked(shown.GridModel().index(0, 0));
    return mrCancel;
  });
  script.OnBox(Cp949("선택한 서식내용이 없습니다."), mrOk);
  window.MenuInfoSearchPatient()->trigger();
  // The whole list is compared, so one box too many fails the test as surely as a missing one.
  EXPECT_EQ((std::vector<std::string>{"dialog: halvoy::TfrmSearchPa", "box: 선택한 서식내용이 없습니다."}),
            script.Shown())
      << "no load and no notice of a missing certificate";
  EXPECT_EQ("3", CurrentTemplate.Code);
  EXPECT_EQ("JDSEYSC", CertificateTableName);
  EXPECT_TRUE(window.Page().Present(kSex)) << "the page's kinds as they were";
}

TEST_F(DemoMainStored, DemoTheReferenceCommandsSaveAndOpenATextOfTheTemplate) {
  TfmMain& window = Open(kStoredCode);
  ASSERT_EQ(std::string("JDSS") + kStoredCode, ReferenceTableName);
  // The text stored is that of the first diagnosis memo, so it is filled before the save and
  // compared again after each load.
  SetMemo(window.Page(), 11, 1, "[J00] 급성 비인두염");
  TModalScript script;
  script.OnDialog<TfmSample>([](TfmSample& shown) {
    EXPECT_EQ("참고자료 저장하기", shown.windowTitle().toStdString());
    EXPECT_TRUE(shown.edName()->text().isEmpty());
    shown.edName()->setText(QStringLiteral("감기"));
    shown.cmdComplete()->click();
    return mrCancel;
  });
  window.TBtnRefSave()->trigger();
  EXPECT_TRUE(TableExists(std::string("jdss") + kStoredCode));
  EXPECT_EQ("1", observer_->Value(std::string("select s_code from dba.jdss") + kStoredCode));

  SetMemo(window.Page(), 11, 1, "");
  // Two ways lead to the same dialog: the toolbar command in round 0 and cmdNormalClick in round
  // 1. The memo is emptied at the end of a round, so the second cannot pass on the text the first
  // one loaded.
  for (int road = 0; road < 2; ++road) {
    script.OnDialog<TfmSample>([](TfmSample& shown) {
      EXPECT_EQ("참고자료 불러오기", shown.windowTitle().toStdString());
      Settle();
      shown.GridModel().SetCurrentRow(0);
      shown.cmdComplete()->click();
      return mrCancel;
    });
    if (road == 0) {
      window.TBtnRefOpen()->trigger();
    } else {
      window.cmdNormalClick();
    }
    EXPECT_EQ(Cp949("[J00] 급성 비인두염"), At(ReadAll(window.Page()), 11));
    SetMemo(window.Page(), 11, 1, "");
  }
}

}  // namespace
}  // namespace halvoy::test
