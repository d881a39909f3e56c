// The main window's configuration command and About box on the demo's first template: what a
// confirmed configuration applies to the window, the hints and the page's clinic fields, what a
// cancelled one leaves, and the About box for the logged-in user.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <memory>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/dialogs/About.h"
#include "app/certificate/dialogs/Config.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/PrinterDpi.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/controls/HintDesign.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/certificate/dialogs/TableAway.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {
namespace {

// The current user differs from LoginUserID, which SetUp sets to user01, so the tests can tell the
// two apart: options are held under this user, while the About box is expected to show user01.
constexpr char kConfigUser[] = "cftest";
constexpr char kConfigWorkstation[] = "cftestws";

QString FieldText(const TCertificatePage& page, Integer kind, Integer index = 1) {
  const auto* edit = page.Field<TDIDOSEdit>(kind, index);
  return edit != nullptr ? edit->text() : QStringLiteral("<none>");
}

class DemoMainConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    // The window saves the clinic record when it goes, the shared options too.
    observer_ = std::make_unique<TObserver>();
    // A temp table lives only in the session that created it, so the same observer_ must stay open
    // until TearDown copies the rows back.
    observer_->Execute(
        "create temp table saved_options as select * from dba.foption where setuproom = 'ZEZORA'");
    scope_ = std::make_unique<TQueryScope>();
    ResetProgramState();
    SetFixedPrinterDpi(TPrinterDpi{600, 300});
    // Copied by value before LoadHospitalInfo below overwrites the shared record; TearDown assigns
    // it back.
    saved_info_ = HospitalInfo();
    SetCurrentUserID(kConfigUser);
    SetWorkstationID(kConfigWorkstation);
    LoginUserID = "user01";
    {
      // The clinic of the demo with user01's options, as the record of this test's user.
      const auto query = MakeOwned<TtsQuery>(nullptr);
      LoadHospitalInfo(kSharedOptionName, "user01", query.get());
    }
    // These sections are erased before the window is constructed, so toolbar, font and hint
    // settings left by an earlier run are not there for it to read.
    TIniFile ini(IniFileName());
    for (const char* section : {"TOOLBAR", "FONT", "HINT"}) ini.EraseSection(section);
    CurrentTemplate.Code = "1";
    window_ = std::make_unique<TfmMain>();
    window_->Arguments.clear();
    // The window has to be really shown: Qt reports a child as visible only when its ancestors
    // are, and the page tests check isVisible on the controls.
    window_->show();
    QApplication::processEvents();
    // A fatal failure here skips the test body, so the tests can call Page() without checking
    // again. TearDown still runs.
    ASSERT_TRUE(window_->PageBuilt);
  }

  void TearDown() override {
    // The window goes first because it saves the clinic record as it is destroyed. That has to
    // happen while the test's user and workstation are still set, and before the option rows are
    // put back.
    window_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HospitalInfo() = saved_info_;
    SetCurrentUserID("");
    SetWorkstationID("");
    SetFixedPrinterDpi(std::nullopt);
    ResetProgramState();
    scope_.reset();
    FreeOptionCache();
    // The observer is null when SetUp stopped before creating it, and then no rows were saved to
    // restore.
    if (observer_ != nullptr) {
      // Deleting the room's rows first removes those the test added or changed, and keeps the
      // insert from doubling the saved ones.
      observer_->Execute("delete from dba.foption where setuproom = 'ZEZORA'");
      observer_->Execute("insert into dba.foption select * from saved_options");
    }
  }

  std::unique_ptr<TObserver> observer_;
  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TfmMain> window_;
  THospitalInfo saved_info_;
};

TEST_F(DemoMainConfig, AConfirmedConfigurationReachesTheWindowTheHintsAndThePage) {
  TfmMain& w = *window_;
  const TCertificatePage& page = w.Page();
  // Starting from captions only makes the later check of MenuViewToolBarPicNDesc show a change
  // made by the command. The two enabled checks below serve the same purpose for the actions
  // expected to be disabled.
  w.MenuViewToolBarClick(tmDesc);
  ASSERT_TRUE(w.PopupSep1()->isEnabled()) << "the demo links the treatment room's patient";
  ASSERT_TRUE(w.TBtnOrderNum()->isEnabled());
  HospitalInfo().AutoIssueNumber = false;  // refreshed from the record by the command too
  TfrmDoctorList doctors;
  // The global points at a local object, so it must be cleared before this test returns. Use
  // EXPECT, not ASSERT, between here and the reset, as an early return would leave it dangling.
  frmDoctorList = &doctors;
  doctors.DoctorName = "x";
  doctors.License = "1";
  doctors.SpLicense = "2";
  doctors.SpSubjectName = "y";

  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    EXPECT_EQ(d.LabBohumDesc()->text(), QStringLiteral("(보험)")) << "the page's number is the first";
    d.EdHName()->setText(QStringLiteral("새할보이의원"));
    d.EdDoctor()->setText(QStringLiteral("최의사"));
    d.EdLicense()->setText(QStringLiteral("99999"));
    d.EdLeftMargin()->setText(QStringLiteral("15"));
    d.EdTopMargin()->setText(QStringLiteral("-20"));
    d.RBtnChar()->setChecked(true);
    // click() emits the clicked signal, which setChecked() does not, so a handler tied to the
    // click runs as it would for a user.
    d.RBtnJDSPatient()->click();
    d.RGroupHintStyleItem(0)->setChecked(true);
    d.ChkShadow()->setChecked(true);
    d.ChkShowHint()->setChecked(false);
    d.BtnOK()->click();
    return mrNone;
  });
  w.TBtnConfig()->trigger();

  EXPECT_EQ(FieldText(page, 17), QStringLiteral("새할보이의원"));
  EXPECT_EQ(FieldText(page, 19), QStringLiteral("최의사"));
  EXPECT_EQ(FieldText(page, 20), QStringLiteral("99999"));
  EXPECT_EQ(FieldText(page, 17, 2), QStringLiteral("새할보이의원")) << "every hidden set";
  EXPECT_EQ(FieldText(page, 18), QStringLiteral("12345678"));
  // Text and visibility are separate: kind 18 has just been read as 12345678, yet its control is
  // hidden on this template.
  for (const Integer kind : {18, 21, 22, 23}) {
    EXPECT_FALSE(page.Control(kind, 1)->isVisible()) << kind << " is not on the page";
  }
  for (const Integer kind : {17, 24, 25}) EXPECT_TRUE(page.Control(kind, 1)->isVisible()) << kind;
  EXPECT_FALSE(page.Control(17, 2)->isVisible());
  frmDoctorList = nullptr;
  EXPECT_TRUE(doctors.DoctorName.empty() && doctors.License.empty() && doctors.SpLicense.empty() &&
              doctors.SpSubjectName.empty())
      << "the doctor chosen from the list is forgotten";
  // The margins arrive as typed, left as X and top as Y, and a negative value keeps its sign.
  EXPECT_EQ(PrintPlacement.PrintOffsetX, 15);
  EXPECT_EQ(PrintPlacement.PrintOffsetY, -20);
  EXPECT_FALSE(DateFieldsChecked);
  EXPECT_FALSE(AutoIssueNumbers);
  EXPECT_FALSE(w.TBtnOrderNum()->isEnabled());
  EXPECT_FALSE(w.PopupSep1()->isEnabled());
  EXPECT_FALSE(w.MenuChartLoad()->isEnabled());
  EXPECT_TRUE(w.MenuViewToolBarPicNDesc()->isChecked()) << "pictures and captions again";
  EXPECT_EQ(w.HintDesign().HintStyle(), hiRectangle);
  EXPECT_TRUE(w.HintDesign().Shadow());
  EXPECT_FALSE(ShowsHints(w));
}

TEST_F(DemoMainConfig, TheInstitutionKindComesFromThePageAndACancelAppliesNothing) {
  TfmMain& w = *window_;
  auto* numbers = w.Page().Field<TDIDOSHNum>(18, 1);
  ASSERT_NE(numbers, nullptr);
  // The dialog edits the number selected on the page. With the second one selected it shows SjNum,
  // which is why the record is given a recognisable value next.
  numbers->SelectNumber(2);
  HospitalInfo().SjNum = "1234567890";
  const Integer hintStyle = w.HintDesign().HintStyle();
  {
    TModalScript script;
    script.OnDialog<TfmConfig>([](TfmConfig& d) {
      EXPECT_EQ(d.LabBohumDesc()->text(), QStringLiteral("(산재)"));
      EXPECT_EQ(d.EdBohum()->text(), QStringLiteral("1234567890"));
      d.EdHName()->setText(QStringLiteral("취소될 이름"));
      d.RGroupHintStyleItem(0)->setChecked(true);
      // The edits are made before cancelling, so the checks after this block prove they were
      // dropped.
      return mrCancel;
    });
    w.TBtnConfigClick();
  }
  EXPECT_EQ(FieldText(w.Page(), 17), QStringLiteral("할보이의원"));
  EXPECT_EQ(w.HintDesign().HintStyle(), hintStyle);

  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    d.EdBohum()->setText(QStringLiteral("5555555555"));
    d.BtnOK()->click();
    return mrNone;
  });
  w.MenuToolConfig()->trigger();
  EXPECT_EQ(HospitalInfo().SjNum, "5555555555");
  EXPECT_EQ(numbers->SelectedNumber(), 2);
  // The selection stays on the second number and its text follows the record; switching back to
  // the first shows that one unchanged.
  EXPECT_EQ(numbers->text(), QStringLiteral("5555555555"));
  numbers->SelectNumber(1);
  EXPECT_EQ(numbers->text(), QStringLiteral("12345678"));
}

TEST_F(DemoMainConfig, AnotherInstitutionRefreshesEveryNumberOfThePage) {
  TfmMain& w = *window_;
  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    d.CBoxYoyang()->setCurrentIndex(d.CBoxYoyang()->findText(QStringLiteral("87654321")));
    // Setting the index from code does not count as a user's choice in Qt, so the click handler is
    // called by hand to load the chosen institution.
    d.CBoxYoyangClick();
    d.BtnOK()->click();
    return mrNone;
  });
  w.TBtnConfigClick();
  auto* numbers = w.Page().Field<TDIDOSHNum>(18, 1);
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->text(), QStringLiteral("87654321"));
  // Numbers 2 and 3 are not displayed at the time of the command, so selecting them shows whether
  // they were refreshed along with the visible one.
  numbers->SelectNumber(2);
  EXPECT_EQ(numbers->text(), QStringLiteral("4567890123")) << "not the first institution's";
  numbers->SelectNumber(3);
  EXPECT_EQ(numbers->text(), QStringLiteral("5678901234"));
  EXPECT_EQ(FieldText(w.Page(), 17), QStringLiteral("할보이의원 분원"));
}

TEST_F(DemoMainConfig, TheHelpMenuAndF1ShowTheAboutBoxForTheLoggedInUserOnce) {
  TfmMain& w = *window_;
  TModalScript script;
  int shown = 0;
  // Two boxes are expected in all, one from the menu and one from F1 at the end. The attempts made
  // inside the handler must not add to that count.
  script.OnDialog<TfmCtAbout>(
      [&](TfmCtAbout& d) {
        ++shown;
        EXPECT_EQ(d.LabUserID()->text(), QStringLiteral("user01"));
        EXPECT_EQ(d.LabUserName()->text(), QStringLiteral("김진료"));
        EXPECT_EQ(d.ModuleFile(), ExeFileName());
        // The window's key preview sees F1 in the box too: no second box.
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers at once, so a nested box would open before the next statement and
        // raise the count above 1.
        QApplication::sendEvent(d.BtnOK(), &f1);
        w.MenuHelpAbout()->trigger();
        d.BtnOK()->click();
        return mrNone;
      },
      2);
  w.MenuHelpAbout()->trigger();
  EXPECT_EQ(shown, 1);
  // Deferred deletions are run here explicitly; otherwise a box already marked for deletion could
  // still be found among the window's children.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.findChildren<TfmCtAbout*>().isEmpty()) << "freed once closed";

  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(&w, &f1);
  EXPECT_EQ(shown, 2);
}

// Without the users' table neither the configuration nor the About box can be made: each says it
// could not read, with the server's reason; nothing is shown and nothing is left behind; the next
// command works again.
TEST_F(DemoMainConfig, ADatabaseErrorIsReportedAndLeavesNoDialog) {
  TfmMain& w = *window_;
  const String name = HospitalInfo().HName;
  TExceptionSink sink;
  std::vector<String> told;
  {
    // The inner block limits how long the table is away, so both commands at the end of the test
    // find it again.
    TTableAway table(*observer_, "userinfo");
    table.Take();
    TModalScript script;
    // Two message boxes are expected, one per command, and their texts are kept in told for
    // checking after the block.
    KeepBoxes(script, told, 2);
    w.TBtnConfigClick();
    w.MenuHelpAbout()->trigger();
  }
  // The errors must reach the user as messages, with no exception escaping to the sink.
  EXPECT_EQ(sink.Seen(), "");
  ASSERT_EQ(told.size(), 2u);
  for (const String& text : told) {
    ExpectToldNotRead(text, MsgListNotRead, "userinfo");
  }
  EXPECT_EQ(HospitalInfo().HName, name);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.findChildren<TfmConfig*>().isEmpty());
  EXPECT_TRUE(w.findChildren<TfmCtAbout*>().isEmpty());

  TModalScript script;
  script.OnDialog<TfmCtAbout>(mrOk);
  script.OnDialog<TfmConfig>(mrCancel);
  w.MenuHelpAbout()->trigger();
  w.TBtnConfigClick();
}

}  // namespace
}  // namespace halvoy::test
