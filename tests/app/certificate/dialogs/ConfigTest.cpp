// The configuration dialog against the demo database: its lists, the clinic record shown and
// copied back, the institution kinds, the messages that keep it open, the issuing user's switch,
// the institution's choice, the printer preselection (a fake service and the bed's print server)
// and the fonts and colours chosen in scripted dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <memory>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/dialogs/Config.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/HintDesign.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/CupsPrinterBackend.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/certificate/dialogs/TableAway.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/app/foundation/printers/PrinterTestSupport.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// The literals here are UTF-8 while the clinic record and the message texts are in the ANSI code
// page, so expected values are converted before they are compared.
String Cp(const char* utf8) { return Utf8ToAnsi(utf8); }
QStringList Items(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  return items;
}

// sendEvent delivers at once and takes no ownership, so the event may live on the stack and the
// widget has reacted when the call returns. No release follows.
void Press(QWidget& w, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &press);
}

// The script finds a box by its whole text, so these must equal the dialog's messages to the last
// character, line ends included.
const char kInstitutionMessage[] = "요양기관 번호가 잘못되어 있습니다.\r\n확인해 주시기 바랍니다.";
const char kBaseDataMessage[] = "기초자료 사용ID가 잘못되어 있습니다.\r\n확인해 주시기 바랍니다.";

// The clinic record of user01 loaded from the demo database, with three fake printers; the
// shared room's option rows and the clinic table are put back as they were after each test.
class DemoConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    observer_ = std::make_unique<TObserver>();
    // The table is temporary and belongs to the session of observer_. TearDown has to use the same
    // session to read it.
    observer_->Execute(
        "create temp table saved_options as select * from dba.foption where setuproom = 'ZEZORA'");
    // Clears what an earlier test left in the option cache, so that the load below takes its
    // values from the database.
    FreeOptionCache();
    // The record is shared by the whole program, and loading a user leaves a value alone when
    // there is no option for it. Starting from an empty record keeps an earlier test's values out.
    HospitalInfo() = {};
    SetCurrentUserID("user01");
    // The process number keeps the workstation names of test programs running side by side apart.
    SetWorkstationID("CF" + std::to_string(getpid()));
    // In place before any dialog is made, because the constructor already lists the printers. Beta
    // is the default and stands second, so choosing it cannot be confused with choosing the first
    // row.
    printers_.printers->printers = {{"Alpha", {}, {}}, {"Beta", {}, {}}, {"Gamma", {}, {}}};
    printers_.printers->defaultPrinter = "Beta";
    const auto query = MakeOwned<TtsQuery>(nullptr);
    // Fills the shared record for user01. The query serves this load alone and goes with the end
    // of SetUp.
    LoadHospitalInfo(kSharedOptionName, "user01", query.get());
    mainFont_.SetName(Cp("굴림"));
    mainFont_.SetSize(9);
  }
  void TearDown() override {
    FreeOptionCache();
    // When SetUp stopped before making the observer there is no saved table, and nothing was
    // changed that would have to go back.
    if (observer_ != nullptr) {
      // All rows of the room go before the saved ones return. This also takes away rows that a
      // test added, for instance for user02, and avoids duplicates of those that are still there.
      observer_->Execute("delete from dba.foption where setuproom = 'ZEZORA'");
      observer_->Execute("insert into dba.foption select * from saved_options");
      // The row that the validation test adds. For the other tests this deletes nothing.
      observer_->Execute("delete from dba.hosinfo where yoyangnum = '0'");
    }
    HospitalInfo() = {};
    SetCurrentUserID("");
    SetWorkstationID("");
  }
  // Runs the dialog on the fixture's window, font and hint. The result is true when it was closed
  // with OK. A script must be ready beforehand, since the call returns only after the dialog has
  // closed.
  bool Execute(TfmConfig& dialog, Integer kind = ikHealth) {
    return dialog.Execute(mainWindow_, mainFont_, hint_, kind);
  }
  std::string Stored(const std::string& user, const std::string& key) {
    return observer_->Value(
        "select coalesce(max(setupvalue), '<none>') from dba.foption where setuproom = "
        "'ZEZORA' and setupuser = '" +
        user + "' and setupsect = '" + key + "'");
  }

  TQueryScope scope_;
  std::unique_ptr<TObserver> observer_;
  // Stands in for the system's printers. Tests change its list, mark its service as down or hand
  // it another backend with Use.
  TPrinterScope printers_;
  QWidget mainWindow_;
  TFont mainFont_;
  THintDesign hint_;
};

// The lists are checked before Execute, as the constructor fills them. The values of the record
// are checked inside the script, while the dialog is open.
TEST_F(DemoConfig, ListsTheUsersInstitutionsAndPrintersAndShowsTheRecord) {
  TfmConfig dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("병원정보 및 환경설정"));
  const QStringList users = {"user01", "user02", "user03"};
  EXPECT_EQ(Items(*dialog.CBoxIssuer()), users);
  EXPECT_EQ(Items(*dialog.CBoxBCodeID()), users);
  EXPECT_EQ(Items(*dialog.CBoxYoyang()), QStringList({"12345678", "87654321"}));
  EXPECT_EQ(Items(*dialog.CBoxPrinter()), QStringList({"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(dialog.CBoxIssuer()->currentText(), QStringLiteral("user01"));
  EXPECT_FALSE(dialog.CBoxYoyang()->isHidden()) << "shown on creation";

  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    EXPECT_EQ(d.PageControl()->currentWidget(), d.TabClinic());
    EXPECT_EQ(d.EdHName()->text(), QStringLiteral("할보이의원"));
    EXPECT_EQ(d.EdBohum()->text(), QStringLiteral("12345678"));
    EXPECT_EQ(d.LabBohumDesc()->text(), QStringLiteral("(보험)"));
    EXPECT_EQ(d.EdDoctor()->text(), QStringLiteral("김진료"));
    EXPECT_EQ(d.EdLicense()->text(), QStringLiteral("12345"));
    EXPECT_EQ(d.EdType1()->text(), QStringLiteral("보건업"));
    EXPECT_EQ(d.EdType2()->text(), QStringLiteral("의원"));
    EXPECT_EQ(d.EdTelNumber()->text(), QStringLiteral("02-555-1234"));
    EXPECT_EQ(d.EdAddress()->toPlainText(), QStringLiteral("서울특별시 강남구 테헤란로 123 할보이빌딩 3층"));
    EXPECT_EQ(d.EdRegister()->text(), QStringLiteral("345-67-89012"));
    EXPECT_EQ(d.CBoxBCodeID()->currentText(), QStringLiteral("user01"));
    EXPECT_EQ(d.CBoxYoyang()->currentText(), QStringLiteral("12345678"));
    // The demo's options: dates as dates, linked patients, main diagnosis only, English names.
    EXPECT_TRUE(d.RBtnDate()->isChecked());
    EXPECT_TRUE(d.RBtnJRSPatient()->isChecked());
    EXPECT_TRUE(d.CheckDisease()->isChecked());
    EXPECT_TRUE(d.CheckDisease()->isEnabled());
    EXPECT_TRUE(d.RGroupDisLangItem(1)->isChecked());
    EXPECT_EQ(d.EdLeftMargin()->text(), QStringLiteral("0"));
    EXPECT_EQ(d.CBoxPrinter()->currentText(), QStringLiteral("Beta")) << "the default printer";
    EXPECT_TRUE(d.ChkPrintQuest()->isChecked());
    EXPECT_FALSE(d.ChkPrintCountQuest()->isChecked());
    EXPECT_FALSE(d.ChkPrintAutoSave()->isChecked());
    EXPECT_EQ(d.ListFont()->currentRow(), 0);
    SaveScreenshot(d, "clinic");
    // The pages are changed here just for the pictures. The checks above read the fields without
    // their page being in front.
    d.PageControl()->setCurrentWidget(d.TabDetails());
    SaveScreenshot(d, "details");
    d.PageControl()->setCurrentWidget(d.TabDisplay());
    SaveScreenshot(d, "display");
    return mrCancel;
  });
  EXPECT_FALSE(Execute(dialog));
}

TEST_F(DemoConfig, TheInstitutionKindChoosesTheNumberShownAndStored) {
  // Different numbers for the kinds, so the field shows which of them was taken.
  HospitalInfo().SjNum = "1234567890";
  HospitalInfo().JbNum = "2345678901";
  TfmConfig dialog;
  struct TCase {
    Integer kind;
    const char* label;  // as the number field's label reads after the showing
    const char* shown;
  };
  // Kind 0 follows kind 3, so its label and number are what kind 3 left.
  const TCase cases[] = {{ikAccident, "(산재)", "1234567890"},
                         {ikCar, "(자보)", "2345678901"},
                         {0, "(자보)", "44444"},
                         {ikHealth, "(보험)", "12345678"}};
  // One dialog serves all the cases and their order matters. Kind 3 types 11111 * 4 = 44444, and
  // kind 0, which has no number of its own, still shows that value and the label (자보). The health
  // number comes last and is still 12345678, so none of the runs before touched it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // A copy, since HospitalInfo() itself changes when OK is pressed.
    const THospitalInfo before = HospitalInfo();
    TModalScript script;
    script.OnDialog<TfmConfig>([&](TfmConfig& d) {
      EXPECT_EQ(d.LabBohumDesc()->text(), QString::fromUtf8(c.label));
      EXPECT_EQ(d.EdBohum()->text(), QString::fromUtf8(c.shown));
      // A different number for every kind. The added one gives kind 0 the value 11111 and not 0.
      d.EdBohum()->setText(QString::number(11111 * (c.kind + 1)));
      d.BtnOKClick();
      return mrNone;
    });
    ASSERT_TRUE(Execute(dialog, c.kind));
    EXPECT_EQ(dialog.InstitutionKind(), c.kind);
    const THospitalInfo& after = HospitalInfo();
    const String typed = std::to_string(11111 * (c.kind + 1));
    // At most one of the three numbers may change. For kind 0 all three conditions are false, so
    // what was typed is stored nowhere.
    EXPECT_EQ(after.YoyangNum, c.kind == ikHealth ? typed : before.YoyangNum);
    EXPECT_EQ(after.SjNum, c.kind == ikAccident ? typed : before.SjNum);
    EXPECT_EQ(after.JbNum, c.kind == ikCar ? typed : before.JbNum);
  }
}

// The same edits are made twice in one dialog, first cancelled and then confirmed. That shows both
// that cancelling leaves the record alone and that the second showing starts from the record
// again.
TEST_F(DemoConfig, OkCopiesEveryValueIntoTheRecordAndCancelNone) {
  TfmConfig dialog;
  const auto fill = [](TfmConfig& d) {
    d.EdHName()->setText(QStringLiteral("새의원"));
    d.EdDoctor()->setText(QStringLiteral("최의사"));
    d.EdLicense()->setText(QStringLiteral("77777"));
    d.EdTelNumber()->setText(QStringLiteral("031-111-2222"));
    d.EdAddress()->setPlainText(QStringLiteral("경기도 성남시\n분당구 1"));
    d.EdRegister()->setText(QStringLiteral("111-22-33333"));
    d.EdType1()->setText(QStringLiteral("서비스"));
    d.EdType2()->setText(QStringLiteral("병원"));
    d.CBoxBCodeID()->setCurrentIndex(1);
    d.RBtnChar()->setChecked(true);
    d.RGroupDisLangItem(0)->setChecked(true);
    d.EdLeftMargin()->setText(QStringLiteral("12"));
    d.EdTopMargin()->setText(QStringLiteral("-3"));
    // Clicked and not merely checked: setChecked does not emit clicked, and the state of
    // CheckDisease is expected to follow this choice.
    d.RBtnJDSPatient()->click();
    d.CheckDisease()->setChecked(false);
    // The third row, Gamma. The position and the name are both expected in the record after OK.
    d.CBoxPrinter()->setCurrentIndex(2);
    d.ChkPrintAutoSave()->setChecked(true);
    d.ChkPrintQuest()->setChecked(false);
    d.ChkPrintCountQuest()->setChecked(true);
  };
  const THospitalInfo before = HospitalInfo();
  {
    TModalScript script;
    script.OnDialog<TfmConfig>([&](TfmConfig& d) {
      fill(d);
      EXPECT_FALSE(d.CheckDisease()->isEnabled()) << "only with the treatment room's patient";
      d.BtnCancel()->click();
      return mrNone;
    });
    EXPECT_FALSE(Execute(dialog));
  }
  EXPECT_EQ(HospitalInfo().HName, before.HName);
  EXPECT_EQ(HospitalInfo().DoctorName, before.DoctorName);
  EXPECT_EQ(HospitalInfo().PrinterName, before.PrinterName);
  EXPECT_EQ(HospitalInfo().LinkedPatient, before.LinkedPatient);

  TModalScript script;
  script.OnDialog<TfmConfig>([&](TfmConfig& d) {
    // A cancelled run's edits are gone: the record is shown again.
    EXPECT_EQ(d.EdHName()->text(), QStringLiteral("할보이의원"));
    fill(d);
    d.BtnOK()->click();
    return mrNone;
  });
  ASSERT_TRUE(Execute(dialog));
  const THospitalInfo& info = HospitalInfo();
  EXPECT_EQ(info.HName, Cp("새의원"));
  // The institution was not touched, so its number comes through the copying unchanged.
  EXPECT_EQ(info.YoyangNum, "12345678");
  EXPECT_EQ(info.DoctorName, Cp("최의사"));
  EXPECT_EQ(info.License, "77777");
  EXPECT_EQ(info.TelNo, "031-111-2222");
  EXPECT_EQ(info.Address, Cp("경기도 성남시\n분당구 1"));
  EXPECT_EQ(info.SujNum, "111-22-33333");
  EXPECT_EQ(info.RegiNum, before.RegiNum) << "the business number of the page is not edited here";
  EXPECT_EQ(info.BusinessType, Cp("서비스"));
  EXPECT_EQ(info.BusinessItem, Cp("병원"));
  EXPECT_EQ(info.BaseDataUserID, "user02");
  // RBtnChar was chosen in place of RBtnDate, and item 0 of the language group in place of item 1,
  // the English names. Each pair of buttons ends up as one flag in the record.
  EXPECT_FALSE(info.OnsetDateAsDate);
  EXPECT_TRUE(info.DiseaseNameKorean);
  EXPECT_EQ(info.MarginX, "12");
  EXPECT_EQ(info.MarginY, "-3");
  EXPECT_FALSE(info.LinkedPatient);
  EXPECT_FALSE(info.MainDiseaseOnly);
  EXPECT_EQ(info.PrinterIndex, 2);
  EXPECT_EQ(info.PrinterName, "Gamma");
  EXPECT_TRUE(info.AutoSaveOnPrint);
  EXPECT_FALSE(info.AskBeforePrint);
  EXPECT_TRUE(info.AskPrintCount);
  // Only the record in memory: nothing is written until the record is saved.
  EXPECT_EQ(Stored("user01", "DOC NAMEuser01"), Cp("김진료"));
}

TEST_F(DemoConfig, AnEmptyBusinessNumberStaysEmpty) {
  // The field for this number has a mask, so with no digits it may still hold the dashes. Copying
  // them back would turn an empty number into one that looks filled.
  HospitalInfo().SujNum.clear();
  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<TfmConfig>(mrOk);
  ASSERT_TRUE(Execute(dialog));
  EXPECT_EQ(HospitalInfo().SujNum, "") << "the mask's separators alone are no number";
}

TEST_F(DemoConfig, TheValidationMessagesKeepTheDialogOpen) {
  // Added before the dialog is made, because the constructor reads the list of institutions.
  // TearDown removes the row again.
  observer_->Execute("insert into dba.hosinfo (yoyangnum, hname) values ('0', 'zero')");
  TfmConfig dialog;
  TModalScript script;
  // Expected twice, once for the institution "0" and once for no institution at all. The message
  // about the base data user is expected once.
  script.OnBox(Cp(kInstitutionMessage), mrOk, 2);
  script.OnBox(Cp(kBaseDataMessage), mrOk);
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    // Presses OK from another page, so that the return to the clinic page can be seen. The dialog
    // must still be visible and have no result.
    const auto confirmStaysOpen = [&d](QWidget* page) {
      d.PageControl()->setCurrentWidget(page);
      d.BtnOK()->click();
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.result(), 0);
      EXPECT_EQ(d.PageControl()->currentWidget(), d.TabClinic());
    };
    // The institution "0", then none chosen.
    d.CBoxYoyang()->setCurrentIndex(d.CBoxYoyang()->findText("0"));
    confirmStaysOpen(d.TabDetails());
    d.CBoxYoyang()->setCurrentIndex(-1);
    confirmStaysOpen(d.TabDisplay());
    // The institution gets a choice again before the user is cleared, since from here on the
    // message about the base data user is the one expected.
    d.CBoxYoyang()->setCurrentIndex(0);
    d.CBoxBCodeID()->setCurrentIndex(-1);
    confirmStaysOpen(d.TabDetails());
    // The third user, user03. With both choices made OK goes through, and this user is found in
    // the record.
    d.CBoxBCodeID()->setCurrentIndex(2);
    d.BtnOK()->click();
    return mrNone;
  });
  EXPECT_TRUE(Execute(dialog));
  EXPECT_EQ(HospitalInfo().BaseDataUserID, "user03");
}

TEST_F(DemoConfig, ATypedValueLongerThanItsFieldIsNamedAndNothingIsLost) {
  // A value the record holds that is longer than the field is shown and copied back whole.
  HospitalInfo().BusinessType = Cp("아주 긴 업종 이름입니다");
  // A copy to compare with: a refused OK must leave the record as it was, and the long value must
  // come back whole.
  const THospitalInfo before = HospitalInfo();
  TfmConfig dialog;
  TModalScript script;
  // A syllable takes two bytes, so 13 bytes hold 6 of them with one byte to spare. In the same way
  // the margin's 11 bytes are told as 5 syllables.
  script.OnBox(
      Cp("[의사명] 항목은 13바이트(한글 6자)까지 입력할 수 있습니다.\r\n줄여서 다시 입력해 주시기 바랍니다."),
      mrOk);
  script.OnBox(Cp("[위쪽여백] 항목은 11바이트(한글 5자)까지 입력할 수 있습니다.\r\n줄여서 다시 입력해 주시기 "
                  "바랍니다."),
               mrOk);
  script.OnDialog<TfmConfig>([&](TfmConfig& d) {
    EXPECT_EQ(d.EdType1()->text(), QStringLiteral("아주 긴 업종 이름입니다"));
    // The field must really have the focus for the typing below, so the window is activated first.
    d.activateWindow();
    d.EdDoctor()->setFocus();
    d.EdDoctor()->selectAll();
    // Typed key by key and not set with setText, because the length is checked for what the user
    // typed. The selection made before lets the typing replace the old name.
    TypeText(*d.EdDoctor(), QStringLiteral("가나다라마바사"));  // 14 bytes
    // Leaves the page of the field, so the check below can tell that the refusal brings that page
    // back.
    d.PageControl()->setCurrentWidget(d.TabDisplay());
    d.BtnOK()->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.PageControl()->currentWidget(), d.TabClinic());
    EXPECT_EQ(d.EdDoctor()->text(), QStringLiteral("가나다라마바사")) << "kept for the user to shorten";
    // The whole text is selected, so the user can type over it at once.
    EXPECT_EQ(d.EdDoctor()->selectedText(), d.EdDoctor()->text());
    EXPECT_EQ(HospitalInfo().DoctorName, before.DoctorName);

    // Moves the cursor to the end and drops the selection. Without this, Backspace would delete
    // the whole selected name and not the last syllable.
    Press(*d.EdDoctor(), Qt::Key_End);
    Press(*d.EdDoctor(), Qt::Key_Backspace);  // 12 bytes fit
    // Twelve digits are one byte more than the margin may have. The name fits by now, so the next
    // refusal is about this field, and the details page comes to the front.
    TypeText(*d.EdTopMargin(), QStringLiteral("123456789012"));
    d.BtnOK()->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.PageControl()->currentWidget(), d.TabDetails());
    d.EdTopMargin()->setText(QStringLiteral("10"));  // the program's own text: no longer typed
    d.BtnOK()->click();
    return mrNone;
  });
  ASSERT_TRUE(Execute(dialog));
  EXPECT_EQ(HospitalInfo().DoctorName, Cp("가나다라마바"));
  EXPECT_EQ(HospitalInfo().MarginY, "10");
  EXPECT_EQ(HospitalInfo().BusinessType, before.BusinessType);
}

// Choosing another issuer first saves the record under the previous user and then loads the
// options of the next one into the same record. Text typed but not confirmed is dropped on the
// way.
TEST_F(DemoConfig, SwitchingTheIssuerSavesThePreviousUserAndLoadsTheNext) {
  // What the record holds for user01 now (not what the dialog shows) is saved.
  HospitalInfo().DoctorName = Cp("한의사");
  HospitalInfo().MarginX = "5";
  // user02 gets a licence and a base data user but no name. One case thus shows both a value that
  // is replaced and one that stays.
  observer_->Execute("insert into dba.foption values ('ZEZORA', 'user02', 'DOC LICENSEuser02', '55555')");
  observer_->Execute("insert into dba.foption values ('ZEZORA', 'user02', 'DOC UID', 'user03')");
  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<TfmConfig>([&](TfmConfig& d) {
    d.EdDoctor()->setText(QStringLiteral("입력중"));
    d.PageControl()->setCurrentWidget(d.TabDetails());
    // Setting the index from code does not emit activated, as a choice by the user does, so the
    // handler is called by hand.
    d.CBoxIssuer()->setCurrentIndex(1);
    d.CBoxIssuerChange();
    EXPECT_EQ(d.PageControl()->currentWidget(), d.TabClinic());
    EXPECT_EQ(CurrentUserID(), "user02");
    // user02's own options; without an option of its own a value stays as user01 had it.
    EXPECT_EQ(d.EdLicense()->text(), QStringLiteral("55555"));
    // Neither the text typed above nor a name of user02: the field shows the record, which kept
    // the value user01 had.
    EXPECT_EQ(d.EdDoctor()->text(), QStringLiteral("한의사"));
    EXPECT_EQ(d.EdLeftMargin()->text(), QStringLiteral("5"));
    EXPECT_EQ(d.CBoxBCodeID()->currentText(), QStringLiteral("user03"));
    return mrCancel;
  });
  EXPECT_FALSE(Execute(dialog));
  // The values changed in the record were written, not the text in the field.
  EXPECT_EQ(Stored("user01", "DOC NAMEuser01"), Cp("한의사"));
  EXPECT_EQ(Stored("user01", "DOC MARGINX"), "5");
  // Still the old licence. Had the options of user02 been loaded before the saving, 55555 would
  // stand here.
  EXPECT_EQ(Stored("user01", "DOC LICENSEuser01"), "12345");
  // The switch stays, whatever the dialog's result.
  EXPECT_EQ(CurrentUserID(), "user02");
  EXPECT_EQ(HospitalInfo().License, "55555");
  EXPECT_EQ(HospitalInfo().BaseDataUserID, "user03");
}

// The chosen clinic goes into the shared record at once, without waiting for OK. That is why the
// script cancels and the record is checked for the new clinic all the same.
TEST_F(DemoConfig, ChoosingAnInstitutionTakesItsClinicAtOnce) {
  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    d.CBoxYoyang()->setCurrentIndex(1);
    // The handler is called directly because setCurrentIndex alone does not count as a user's
    // choice.
    d.CBoxYoyangClick();
    EXPECT_EQ(d.EdHName()->text(), QStringLiteral("할보이의원 분원"));
    EXPECT_EQ(d.EdBohum()->text(), QStringLiteral("87654321"));
    EXPECT_EQ(d.CBoxYoyang()->currentText(), QStringLiteral("87654321"));
    return mrCancel;
  });
  EXPECT_FALSE(Execute(dialog));
  const THospitalInfo& info = HospitalInfo();
  EXPECT_EQ(info.YoyangNum, "87654321");
  EXPECT_EQ(info.HName, Cp("할보이의원 분원"));
  EXPECT_EQ(info.DpName, Cp("가정의학과"));
  EXPECT_EQ(info.RegiNum, "234-56-78901");
  EXPECT_EQ(info.PostNum, "48058");
  EXPECT_EQ(info.TelNo, "051-777-4321");
  EXPECT_EQ(info.FaxNo, "051-777-4322");
  EXPECT_EQ(info.SjNum, "4567890123");
  EXPECT_EQ(info.JbNum, "5678901234");
  EXPECT_EQ(info.SujNum, "6789012345");
  // The doctor's name belongs to the user's options and not to the clinic's row, so it is the same
  // after the change.
  EXPECT_EQ(info.DoctorName, Cp("김진료")) << "the doctor is the user's";
}

// A clinic or a user's record not read in a choice of the open dialog says so in Korean, with the
// server's reason, and the dialog stays open: Qt lets no exception pass through its handling of
// the user's choice.
TEST_F(DemoConfig, ADatabaseErrorInAChoiceIsReportedAndTheDialogStaysOpen) {
  TfmConfig dialog;
  const THospitalInfo before = HospitalInfo();
  // The clinic table out of reach while the choices are made, back however the case ends.
  TTableAway table(*observer_, "hosinfo");
  TExceptionSink sink;
  TModalScript script;
  std::vector<String> told;
  // Takes any number of boxes, so the count is checked through told after each choice.
  KeepBoxes(script, told);
  script.OnDialog<TfmConfig>([&](TfmConfig& d) {
    // Taken away only now, with the dialog already open, because making the dialog reads the same
    // table for its list of institutions.
    table.Take();
    // Emits the signal Qt sends for a user's choice, so the handler runs through the real
    // connection and an exception would have to pass through Qt.
    emit d.CBoxYoyang()->activated(1);
    EXPECT_EQ(told.size(), 1u);
    // An EXPECT does not end the test, and back() on an empty vector is undefined, hence the
    // condition.
    if (!told.empty()) ExpectToldNotRead(told.back(), MsgListNotRead, "hosinfo");
    // A clinic that could not be read must not be taken over in part: the number of the old one is
    // still there.
    EXPECT_EQ(HospitalInfo().YoyangNum, before.YoyangNum);
    EXPECT_TRUE(d.isVisible());

    d.CBoxIssuer()->setCurrentIndex(1);
    emit d.CBoxIssuer()->activated(1);
    EXPECT_EQ(told.size(), 2u);
    if (!told.empty()) ExpectToldNotRead(told.back(), MsgListNotRead, "hosinfo");
    // The sink saw nothing, so both errors ended in their message boxes and no exception got out.
    EXPECT_EQ(sink.Seen(), "");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Stored("user01", "DOC NAMEuser01"), Cp("김진료")) << "the previous user was saved";
    return mrCancel;
  });
  EXPECT_FALSE(Execute(dialog));
}

TEST_F(DemoConfig, ThePrinterIsPreselectedByNameElseByIndex) {
  struct TCase {
    const char* name;
    Integer index;
    const char* chosen;  // nullptr: none
  };
  // Positions count from 0. In the first case the name leads to Gamma although position 0 is
  // Alpha. In the second the name is unknown and position 1 is Beta. The third points to 3 while
  // the last row is 2, so no row is chosen.
  const TCase cases[] = {{"gamma", 0, "Gamma"},  // the name wins, in any case
                         {"Gone", 1, "Beta"},    // not installed: the stored position
                         {"Gone", 3, nullptr},   // a position past the list
                         {"", -1, nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.index));
    HospitalInfo().PrinterName = c.name;
    HospitalInfo().PrinterIndex = c.index;
    TfmConfig dialog;
    // The printer is preselected when the dialog is made and must still be the same when it is
    // shown, so the check stands here and again in the script.
    EXPECT_EQ(dialog.CBoxPrinter()->currentText(), c.chosen == nullptr ? QString() : QString(c.chosen));
    TModalScript script;
    script.OnDialog<TfmConfig>([&](TfmConfig& d) {
      EXPECT_EQ(d.CBoxPrinter()->currentText(), c.chosen == nullptr ? QString() : QString(c.chosen));
      return mrOk;
    });
    ASSERT_TRUE(Execute(dialog));
    if (c.chosen != nullptr) {
      // The record takes the spelling of the list: "gamma" has become "Gamma" after OK.
      EXPECT_EQ(HospitalInfo().PrinterName, c.chosen);
    }
  }
}

// The window lists the printers once and looks the recorded printer up among its own rows: a queue
// added in front between two listings used to select the row its position pointed at.
TEST_F(DemoConfig, TheRecordsPrinterIsShownAfterAQueueWasAddedInFront) {
  // Another queue in front of the others after every listing.
  struct TGrowing : TFakePrinterBackend {
    int listings = 0;
    TPrinterReply GetPrinters(std::vector<String>& names) override {
      // The reply is made before the queue is added, so the first listing still gives Alpha, Beta
      // and Gamma. A second one would begin with Added1 and move Beta from position 1 to 2.
      const TPrinterReply reply = TFakePrinterBackend::GetPrinters(names);
      TPrinter added;
      added.name = "Added" + std::to_string(++listings);
      printers.insert(printers.begin(), added);
      return reply;
    }
  };
  auto growing = std::make_shared<TGrowing>();
  growing->printers = printers_.printers->printers;
  // Replaces the fixture's backend before the dialog is made, so the dialog's listing is the first
  // one.
  printers_.Use(growing);
  HospitalInfo().PrinterName = "beta";
  HospitalInfo().PrinterIndex = 0;
  TfmConfig dialog;
  EXPECT_EQ(Items(*dialog.CBoxPrinter()), QStringList({"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(dialog.CBoxPrinter()->currentText(), QStringLiteral("Beta"));
  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    EXPECT_EQ(d.CBoxPrinter()->currentText(), QStringLiteral("Beta"));
    return mrOk;
  });
  ASSERT_TRUE(Execute(dialog));
  EXPECT_EQ(HospitalInfo().PrinterName, "Beta");
  // The position within the dialog's own rows. Position 2 from a second listing would have chosen
  // Gamma here.
  EXPECT_EQ(HospitalInfo().PrinterIndex, 1);
}

// Without a printer to choose, OK keeps the record's printer instead of a position -1 and the
// name of no item.
TEST_F(DemoConfig, OkWithoutAPrinterKeepsTheRecordsPrinter) {
  // Two ways to have nothing to choose from: a service that answers with an empty list and one
  // that does not answer. Both must leave the recorded printer alone.
  for (const bool serviceDown : {false, true}) {
    SCOPED_TRACE(serviceDown ? "no service" : "no printers");
    printers_.printers->printers.clear();
    printers_.printers->serviceDown = serviceDown;
    // Set again on each pass, so the second one does not depend on what the first left behind.
    HospitalInfo().PrinterIndex = 2;
    HospitalInfo().PrinterName = "Gamma";
    TfmConfig dialog;
    EXPECT_EQ(dialog.CBoxPrinter()->count(), 0);
    TModalScript script;
    script.OnDialog<TfmConfig>([](TfmConfig& d) {
      // A change elsewhere in the dialog, to show that OK still copies the other fields when the
      // printer is left out.
      d.EdDoctor()->setText(QStringLiteral("박의사"));
      d.BtnOK()->click();
      return mrNone;
    });
    ASSERT_TRUE(Execute(dialog));
    EXPECT_EQ(HospitalInfo().PrinterIndex, 2);
    EXPECT_EQ(HospitalInfo().PrinterName, "Gamma");
    EXPECT_EQ(HospitalInfo().DoctorName, Cp("박의사")) << "the whole record is copied";
  }
}

TEST_F(DemoConfig, ThePrintServersQueuesAreListedAndTheRecordsPrinterChosen) {
  HALVOY_REQUIRE_CUPS();
  // Two real queues on the bed's print server. The server may have others, so the lists are
  // searched and not compared as a whole.
  TTestQueue first("cfA"), second("cfB");
  printers_.Use(std::make_shared<TCupsPrinterBackend>());
  // Position 0 is given along with the name of the second queue, and the name must win.
  HospitalInfo().PrinterName = second.Name();
  HospitalInfo().PrinterIndex = 0;
  {
    TfmConfig dialog;
    const QStringList names = Items(*dialog.CBoxPrinter());
    EXPECT_TRUE(names.contains(QString::fromStdString(first.Name())));
    EXPECT_EQ(dialog.CBoxPrinter()->currentText().toStdString(), second.Name());
  }
  // Taken off the server: the stored position is chosen.
  second.Remove();
  TfmConfig dialog;
  EXPECT_FALSE(Items(*dialog.CBoxPrinter()).contains(QString::fromStdString(second.Name())));
  // The recorded name still belongs to the removed queue, so the position decides. It is looked up
  // because the server determines the order. It is set after the dialog was made, which works
  // because Execute chooses the printer again.
  HospitalInfo().PrinterIndex = dialog.CBoxPrinter()->findText(QString::fromStdString(first.Name()));
  TModalScript script;
  script.OnDialog<TfmConfig>([&](TfmConfig& d) {
    EXPECT_EQ(d.CBoxPrinter()->currentText().toStdString(), first.Name());
    return mrOk;
  });
  ASSERT_TRUE(Execute(dialog));
  EXPECT_EQ(HospitalInfo().PrinterName, first.Name());
}

// Row 0 of the font list stands for the main window and row 1 for the hint. The case goes through
// both, changes the window's font, cancels the change of the hint's font, picks a hint colour and
// then reads the choices from the closed dialog.
TEST_F(DemoConfig, FontsAndTheHintColourAreChosenInTheirDialogs) {
  mainFont_.SetColor(clNavy);
  TFont hintFont;
  hintFont.SetName(Cp("굴림"));
  hintFont.SetSize(10);
  // A set of styles is built from bits, one at the place of each style's number. Underline and
  // strike-out together give the effect text expected below.
  hintFont.SetStyle(TFontStyles::FromBits((1u << fsUnderline) | (1u << fsStrikeOut)));
  hint_.SetFont(hintFont);
  hint_.SetColor(clYellow);
  hint_.SetHintStyle(hiRoundrect);
  hint_.SetShadow(false);
  SetShowHint(mainWindow_, true);

  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<QFontDialog>([](QFontDialog& d) {
    EXPECT_EQ(d.currentFont().pointSize(), 9);
    QFont chosen(QStringLiteral("NanumGothic"));
    chosen.setPointSize(12);
    chosen.setBold(true);
    d.setCurrentFont(chosen);
    return mrOk;
  });
  // The second font dialog is cancelled. The two answers are used in the order they were given, so
  // the first click on the font button gets the new font and the second gets this.
  script.OnDialog<QFontDialog>(mrCancel);
  script.OnDialog<QColorDialog>([](QColorDialog& d) {
    EXPECT_EQ(d.currentColor(), QColor(255, 255, 0));
    d.setCurrentColor(QColor(0x12, 0x34, 0x56));
    return mrOk;
  });
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    EXPECT_TRUE(d.RGroupHintStyleItem(1)->isChecked());
    EXPECT_FALSE(d.ChkShadow()->isChecked());
    EXPECT_TRUE(d.ChkShowHint()->isChecked());
    EXPECT_EQ(d.LabFontName()->text(), QStringLiteral("굴림"));
    EXPECT_EQ(d.LabFontStyle()->text(), QStringLiteral("Normal"));
    EXPECT_EQ(d.LabFontEffect()->text(), QStringLiteral("None"));
    EXPECT_EQ(d.LabFontSize()->text(), QStringLiteral("9"));
    EXPECT_EQ(d.PanFontColor()->palette().color(QPalette::Window), QColor(0, 0, 128));
    // With row 0 chosen this must open no colour dialog. If it did, it would use up the one answer
    // prepared for the hint's colour.
    d.PanBackColorClick();  // the main window's background is not chosen here
    d.BtnSetFontClick();
    EXPECT_EQ(d.LabFontName()->text(), QStringLiteral("NanumGothic"));
    EXPECT_EQ(d.LabFontStyle()->text(), QStringLiteral("Bold"));
    EXPECT_EQ(d.LabFontSize()->text(), QStringLiteral("12"));
    EXPECT_EQ(d.PanBackColor()->font().bold(), true);

    d.ListFont()->setCurrentRow(1);
    // Selecting a row from code is no click, so the handler that shows the font of the row is
    // called by hand.
    d.ListFontClick();
    EXPECT_EQ(d.LabFontEffect()->text(), QStringLiteral("StrikeOut & UnderLine"));
    EXPECT_EQ(d.LabFontSize()->text(), QStringLiteral("10"));
    // The hand shows that the colour panel can be clicked for the hint, unlike for the main
    // window.
    EXPECT_EQ(d.PanBackColor()->cursor().shape(), Qt::PointingHandCursor);
    d.BtnSetFontClick();  // cancelled: the hint's font stays
    EXPECT_EQ(d.LabFontSize()->text(), QStringLiteral("10"));
    d.PanBackColorClick();
    EXPECT_EQ(d.PanBackColor()->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
    d.PageControl()->setCurrentWidget(d.TabDisplay());
    SaveScreenshot(d);

    d.RGroupHintStyleItem(2)->setChecked(true);
    d.ChkShadow()->setChecked(true);
    d.ChkShowHint()->setChecked(false);
    d.BtnOK()->click();
    return mrNone;
  });
  ASSERT_TRUE(Execute(dialog));
  EXPECT_EQ(dialog.MainFont().Name(), "NanumGothic");
  EXPECT_EQ(dialog.MainFont().Size(), 12);
  EXPECT_EQ(dialog.MainFont().Color(), clNavy) << "the font dialog has no colour";
  EXPECT_TRUE(dialog.MainFont().Style().Contains(fsBold));
  EXPECT_EQ(dialog.HintFont().Size(), 10);
  // The colour value has blue in the high byte and red in the low one, so red 12, green 34 and
  // blue 56 read as 563412.
  EXPECT_EQ(dialog.HintColor(), 0x563412);
  EXPECT_EQ(dialog.HintStyleIndex(), 2);
  // The switches are read from the controls themselves, which stay valid after the dialog has
  // closed because the dialog object still exists.
  EXPECT_TRUE(dialog.ChkShadow()->isChecked());
  EXPECT_FALSE(dialog.ChkShowHint()->isChecked());
  // The caller applies them; the dialog changed nothing of the window's look itself.
  EXPECT_EQ(hint_.Color(), clYellow);
  EXPECT_EQ(mainFont_.Size(), 9);
}

// Moves through the list with real key events and without calling ListFontClick, so the labels
// must follow the change of row. The sizes 9 and 11 tell the two fonts apart.
TEST_F(DemoConfig, TheFontListFollowsTheKeys) {
  TFont hintFont;
  hintFont.SetName(Cp("굴림"));
  hintFont.SetSize(11);
  hint_.SetFont(hintFont);
  hint_.SetColor(clYellow);
  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    // The page is brought to the front first, as a list on a hidden page could not take the focus.
    d.PageControl()->setCurrentWidget(d.TabDisplay());
    d.ListFont()->setFocus();
    Press(*d.ListFont(), Qt::Key_Down);
    EXPECT_EQ(d.ListFont()->currentRow(), 1);
    EXPECT_EQ(d.LabFontSize()->text(), QStringLiteral("11")) << "the hint's font";
    EXPECT_EQ(d.PanBackColor()->palette().color(QPalette::Window), QColor(255, 255, 0));
    Press(*d.ListFont(), Qt::Key_Up);
    EXPECT_EQ(d.LabFontSize()->text(), QStringLiteral("9")) << "the window's font";
    return mrCancel;
  });
  EXPECT_FALSE(Execute(dialog));
}

TEST_F(DemoConfig, AHintStyleOutsideTheGroupChoosesNone) {
  // A hint style without a button in the group. None is checked then, and OK gives -1, which a
  // caller must not use as a position.
  hint_.SetHintStyle(hiText);
  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<TfmConfig>(mrOk);
  ASSERT_TRUE(Execute(dialog));
  EXPECT_EQ(dialog.HintStyleIndex(), -1);
}

TEST_F(DemoConfig, EscapeClosesWithoutControl) {
  TfmConfig dialog;
  TModalScript script;
  script.OnDialog<TfmConfig>([](TfmConfig& d) {
    // With Control held the same key must leave the dialog open. It is tried first, because the
    // plain key afterwards closes the dialog.
    QKeyEvent controlEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier);
    QCoreApplication::sendEvent(&d, &controlEscape);
    EXPECT_TRUE(d.isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &escape);
    EXPECT_FALSE(d.isVisible());
    // The dialog is closed already, so the script has no result to give. Escape counts as
    // cancelling, and Execute returns false.
    return mrNone;
  });
  EXPECT_FALSE(Execute(dialog));
}

}  // namespace
}  // namespace halvoy::test
