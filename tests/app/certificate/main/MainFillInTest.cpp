// The main window's fill-in commands against the demo database: the chart program's patient when
// the window comes up, a start with a chart number, the viewers' checks, the lines of the
// diagnosis fields, codes on Enter, the date picker of a date field and the visit history's text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <memory>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FillInConsts.h"
#include "app/certificate/fillin/FindDis.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/certificate/fillin/FindPa.h"
#include "app/certificate/fillin/FindPhe.h"
#include "app/certificate/fillin/FindUnion.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/viewers/FillInViewers.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/ProgramClock.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// What the viewers were asked to show.
struct TViewerCalls {
  std::vector<std::string> calls;
  bool open = true;
};

class FakeHistory : public IVisitHistory {
 public:
  explicit FakeHistory(std::shared_ptr<TViewerCalls> calls) : calls_(std::move(calls)) {}
  bool IsOpen() const override { return calls_->open; }
  void Execute(const String& chartNo, const String& regiNum, Integer beginYear, Integer endYear) override {
    calls_->calls.push_back("history " + chartNo + " " + regiNum + " " + std::to_string(beginYear) + "-" +
                            std::to_string(endYear));
  }

 private:
  std::shared_ptr<TViewerCalls> calls_;
};

class FakeViewer : public IPrescriptionViewer {
 public:
  explicit FakeViewer(std::shared_ptr<TViewerCalls> calls) : calls_(std::move(calls)) {}
  bool IsOpen() const override { return calls_->open; }
  String ChartNo() const override { return chart_no_; }
  void Execute(const String& chartNo, const String& regiNum, Integer startYear, Integer endYear,
               const String& today, TDIDOSMemo* diagnoses, TDIDOSMemo* codes) override {
    chart_no_ = chartNo;
    calls_->calls.push_back("viewer " + chartNo + " " + regiNum + " " + std::to_string(startYear) + "-" +
                            std::to_string(endYear) + " " + today + (diagnoses != nullptr ? " diag" : "") +
                            (codes != nullptr ? " codes" : ""));
  }

 private:
  std::shared_ptr<TViewerCalls> calls_;
  String chart_no_;
};

class DemoMainFillIn : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    FreeCryptoModule();
    ResetProgramState();
    PinProgramNow(EncodeDateTime(2026, 6, 1, 9, 0, 0, 0));
    scope_ = std::make_unique<TQueryScope>();
    SetCurrentUserID("user01");
    THospitalInfo& info = HospitalInfo();
    saved_ = info;
    info.LinkedPatient = true;
    info.DiseaseNameKorean = true;
    info.MainDiseaseOnly = false;
    info.BaseDataUserID = "user01";
    login_ = std::make_unique<TLoginRecord>();
    users_ = std::make_unique<TdmUserConfig>();
    users_->LoginRecord = login_.get();
    dmUserConfig = users_.get();
    SetVisitHistoryFactory([this](TfmMain&) { return std::make_unique<FakeHistory>(calls_); });
    SetPrescriptionViewerFactory([this](TfmMain&) { return std::make_unique<FakeViewer>(calls_); });
    // A box or dialog no case expects fails the case instead of waiting for a user.
    guard_ = std::make_unique<TModalScript>();
  }
  void TearDown() override {
    // The next window of this program, in this run or the next, finds no patient handed over.
    HandOver("");
    guard_.reset();
    fmFindPa = nullptr;
    fmFindDis = nullptr;
    fmFindPhe = nullptr;
    fmFindUnion = nullptr;
    main_.reset();
    FreeFillInViewers();
    SetVisitHistoryFactory(nullptr);
    SetPrescriptionViewerFactory(nullptr);
    dmUserConfig = nullptr;
    HospitalInfo() = saved_;
    scope_.reset();
    FreeCryptoModule();
    UnpinProgramNow();
    ResetProgramState();
  }
  // The program's INI file with the hand-over sections the chart program writes (none: empty).
  void HandOver(const std::string& sections) {
    TIniFile ini(IniFileName());
    ini.EraseSection("PATIENT");
    ini.EraseSection("DISEASE");
    if (sections.empty()) return;
    const std::string text = Utf8ToAnsi(sections);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      const std::size_t bar = line.find('|');
      const std::size_t equals = line.find('=');
      ini.WriteString(line.substr(0, bar), line.substr(bar + 1, equals - bar - 1), line.substr(equals + 1));
    }
  }
  // The window of template code, shown, with the command line given.
  TfmMain& Show(const char* code, std::vector<String> arguments = {}) {
    CurrentTemplate.Code = code;
    main_ = std::make_unique<TfmMain>();
    main_->Arguments = std::move(arguments);
    main_->resize(800, 900);
    main_->show();
    return *main_;
  }
  String Text(Integer kind, Integer index = 1) const {
    const QWidget* control = main_->Page().Control(kind, index);
    if (const auto* edit = dynamic_cast<const TDIDOSEdit*>(control)) return edit->Text();
    if (const auto* memo = dynamic_cast<const TDIDOSMemo*>(control)) return memo->Text();
    ADD_FAILURE() << "no field of kind " << kind << " at " << index;
    return String();
  }
  void Focus(QWidget* field) {
    main_->activateWindow();
    QApplication::setActiveWindow(main_.get());
    field->setFocus();
    QApplication::processEvents();
  }

  TSuiteBed suite_;
  std::unique_ptr<TQueryScope> scope_;
  THospitalInfo saved_;
  std::unique_ptr<TLoginRecord> login_;
  std::unique_ptr<TdmUserConfig> users_;
  std::shared_ptr<TViewerCalls> calls_ = std::make_shared<TViewerCalls>();
  std::unique_ptr<TModalScript> guard_;
  std::unique_ptr<TfmMain> main_;
};

// The guardian's template registered under a code of the tests' own while the case runs.
class DemoGuardianTemplate {
 public:
  static constexpr const char* kCode = "902";
  DemoGuardianTemplate() {
    Remove();
    observer_.Execute(
        "INSERT INTO dba.template (code, name, filename, sdate, did) SELECT 902, name, 'FLGUARD', sdate, did "
        "FROM dba.doclib WHERE code = 2");
  }
  ~DemoGuardianTemplate() { Remove(); }

 private:
  void Remove() { observer_.Execute("DELETE FROM dba.template WHERE code = 902"); }
  TObserver observer_;
};

constexpr const char* kHandOver =
    "PATIENT|CNO=0000002\n"
    "DISEASE|Count=2\n"
    "DISEASE|CODE0=J00\n"
    "DISEASE|KOREAN0=급성 비인두염[감기]\n"
    "DISEASE|ENGLISH0=Acute nasopharyngitis [common cold]\n"
    "DISEASE|CODE1=I10\n"
    "DISEASE|KOREAN1=본태성(일차성) 고혈압\n"
    "DISEASE|ENGLISH1=Essential (primary) hypertension";

TEST_F(DemoMainFillIn, TheChartProgramsPatientWhenTheWindowComesUp) {
  HandOver(kHandOver);
  TfmMain& main = Show("1");
  EXPECT_EQ(CurrentChartNo, "0000002");
  EXPECT_EQ(Text(1), "0000002");
  EXPECT_EQ(Text(3), K("이영희"));
  EXPECT_EQ(Text(5), K("여"));
  EXPECT_EQ(Text(4), "43");
  EXPECT_EQ(Text(16), "821105-2345678");
  EXPECT_EQ(Text(11, 1), K("급성 비인두염[감기]\n본태성(일차성) 고혈압"));
  EXPECT_EQ(Text(11, 2), "J00\nI10");
  SaveScreenshot(main);

  // The menu brings the chart program's patient back after another was loaded.
  main.LoadPatient("0000001");
  EXPECT_EQ(Text(3), K("김철수"));
  main.MenuChartLoadClick();
  EXPECT_EQ(Text(3), K("이영희"));
}

TEST_F(DemoMainFillIn, AStartWithAChartNumberKeepsItsPatient) {
  HandOver("");
  Show("1", {"0000008"});
  EXPECT_EQ(CurrentChartNo, "0000008");
  EXPECT_EQ(Text(3), K("홍길동"));
  EXPECT_EQ(Text(4), "41");
  EXPECT_EQ(Text(11, 1), "");
}

TEST_F(DemoMainFillIn, TheViewersNeedThePatientAndTheRight) {
  HandOver("");
  TfmMain& main = Show("1");
  {
    // The login record gave no right to the prescriptions.
    TModalScript script;
    script.OnBox("user01" + String(MsgNoPrescriptionRight), mrOk);
    main.TBtnTreatmentClick();
  }
  main.TBtnTreatment()->setEnabled(true);
  {
    TModalScript script;
    script.OnBox(MsgChartNoMissing, mrOk, 2);
    main.TBtnTreatmentClick();
    main.MenuPopupJsDateClick();
  }
  EXPECT_TRUE(calls_->calls.empty());
  main.LoadPatient("0000003");
  main.TBtnTreatmentClick();
  main.MenuPopupJsDateClick();
  ASSERT_EQ(calls_->calls.size(), 2u);
  const std::string years = "2023-" + std::to_string(CurrentYear());
  EXPECT_EQ(calls_->calls[0], "viewer 0000003 900721-1456789 " + years + " 2026-06-01 diag codes");
  EXPECT_EQ(calls_->calls[1], "history 0000003 900721-1456789 " + years);

  // Leaving a chart-number field with another number reloads the open viewer with it alone.
  auto* chart = main.Page().Field<TDIDOSEdit>(1, 1);
  chart->SetText("0000004");
  main.FieldExit(*chart);
  ASSERT_EQ(calls_->calls.size(), 3u);
  EXPECT_EQ(calls_->calls[2], "viewer 0000004  " + years + " 2026-06-01 diag codes");
  main.FieldExit(*chart);
  EXPECT_EQ(calls_->calls.size(), 3u) << "the viewer shows that number already";
  // A closed viewer is made again at the next use, not reloaded from the field.
  calls_->open = false;
  main.FieldExit(*chart);
  EXPECT_EQ(calls_->calls.size(), 3u);
}

TEST_F(DemoMainFillIn, LinesCodesDatesAndTheHistorysText) {
  HandOver(kHandOver);
  TfmMain& main = Show("1");
  auto* names = main.Page().Field<TDIDOSDiag>(11, 1);
  Focus(names);
  ASSERT_EQ(QApplication::focusWidget(), names);
  names->setTextCursor(QTextCursor(names->document()->findBlockByNumber(1)));
  main.MenuDiagDeleteClick();
  EXPECT_EQ(Text(11, 1), K("급성 비인두염[감기]\n"));
  EXPECT_EQ(Text(11, 2), "J00\n");

  // Enter after a code: the line becomes its name before the Enter moves on.
  names->moveCursor(QTextCursor::End);
  names->insertPlainText("K29.7");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_FALSE(main.FieldKeyDown(*names, enter));
  EXPECT_EQ(Text(11, 1), K("급성 비인두염[감기]\n상세불명의 위염"));
  EXPECT_EQ(Text(11, 2), "J00\nK29.7");
  main.MenuDiagDeleteAllClick();
  EXPECT_EQ(Text(11, 1), "");
  EXPECT_EQ(Text(11, 2), "");

  // A date field's picker: under the field, preset with the work date, its choice in the field.
  auto* date = main.Page().Field<TDIDOSEdit>(8, 1);
  main.DInputDate()->setText("2026-03-05");
  TModalScript script;
  QPoint shownAt;
  script.OnDialog<TDatePick>([&](TDatePick& picker) {
    shownAt = picker.pos();
    EXPECT_EQ(picker.Year(), 2026);
    EXPECT_EQ(picker.Month(), 3);
    EXPECT_EQ(picker.SelectedDay(), 5);
    picker.BtnOkClick();
    return mrOk;
  });
  main.FieldDblClick(*date);
  EXPECT_EQ(Text(8), "2026-03-05");
  const QPoint fieldAt = date->mapToGlobal(QPoint(0, date->height()));
  EXPECT_EQ(shownAt, fieldAt);

  // Enter in the work date checks it: a text that names no day is cleared.
  QKeyEvent enterDate(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  main.DInputDate()->setText("2026-13-45");
  EXPECT_TRUE(main.DInputDateKeyDown(enterDate));
  EXPECT_EQ(main.DInputDate()->text().remove('-').trimmed(), "") << "only the mask's separators are left";
  main.DInputDate()->setText("2026-03-05");
  EXPECT_TRUE(main.DInputDateKeyDown(enterDate));
  EXPECT_EQ(main.DInputDate()->text(), "2026-03-05");
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  EXPECT_FALSE(main.DInputDateKeyDown(tab));

  // The visit history's text into the focused date field, given while the history's own window
  // has the keyboard.
  Focus(date);
  QWidget history;
  auto* historyGrid = new QLineEdit(&history);
  history.show();
  history.activateWindow();
  QApplication::setActiveWindow(&history);
  historyGrid->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), historyGrid);
  main.InsertHistoryText("2026-02-01", true, 1, true);
  EXPECT_EQ(Text(8), "2026-02-01");

  // Given from the work area's menu, no field of the page focused and no visit chosen: nothing
  // takes the text, and the clerk is told why.
  main.setFocus();
  QApplication::processEvents();
  {
    TModalScript told;
    told.OnBox(MsgHistoryNoField, mrOk);
    main.InsertHistoryText("2026-02-02", true, 0, true);
  }
  EXPECT_EQ(Text(8), "2026-02-01");
}

TEST_F(DemoMainFillIn, ThePatientAndInsurerFindersFillTheCurrentGroup) {
  HandOver("");
  const DemoGuardianTemplate guardian;
  TfmMain& main = Show(DemoGuardianTemplate::kCode);  // the patient in group 1, the guardian in group 2
  TfmFindPa findPa;
  TfmFindUnion findUnion;
  fmFindPa = &findPa;
  fmFindUnion = &findUnion;
  TModalScript script;
  script.OnDialog<TfmFindPa>([](TfmFindPa& f) {
    f.ChartNo = "0000005";
    return mrOk;
  });
  main.TBtnPatientInfoClick();
  EXPECT_EQ(CurrentChartNo, "0000005");
  EXPECT_EQ(Text(3, 1), K("정하은"));
  EXPECT_EQ(Text(9), "11100011");
  EXPECT_EQ(Text(3, 2), "");

  // In the guardian's field: the patient chosen fills the guardian's group.
  main.FieldEnter(*main.Page().Control(3, 2));
  EXPECT_EQ(CurrentLinkGroup, 2);
  script.OnDialog<TfmFindPa>([](TfmFindPa& f) {
    f.ChartNo = "0000001";
    return mrOk;
  });
  main.TBtnPatientInfoClick();
  EXPECT_EQ(Text(3, 2), K("김철수"));
  EXPECT_EQ(Text(16, 2), "750312-1234567");
  EXPECT_EQ(Text(1), "") << "the guardian's group has no chart number";
  // Cancelled: nothing loads.
  script.OnDialog<TfmFindPa>(mrCancel);
  main.TBtnPatientInfoClick();
  EXPECT_EQ(Text(3, 2), K("김철수"));

  main.FieldExit(*main.Page().Control(3, 2));
  EXPECT_EQ(CurrentLinkGroup, 0);
  script.OnDialog<TfmFindUnion>([](TfmFindUnion& f) {
    f.UnionCode = "91100055";
    return mrOk;
  });
  main.TBtnUnionClick();
  EXPECT_EQ(Text(9), "91100055");
  EXPECT_EQ(Text(10), K("근로복지공단"));
}

// The field's own menu and the finder's window take the keyboard from the guardian's field as they
// come up; the field stays the window's focused one, so the patient chosen is the guardian's. Only
// moving to another field leaves the group.
TEST_F(DemoMainFillIn, AMenuOrAFinderOverTheFieldKeepsItsGroup) {
  HandOver("");
  const DemoGuardianTemplate guardian;
  TfmMain& main = Show(DemoGuardianTemplate::kCode);
  TfmFindPa findPa;
  fmFindPa = &findPa;
  QWidget* guardianName = main.Page().Control(3, 2);
  const auto takeKeyboard = [guardianName](Qt::FocusReason reason) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(guardianName, &out);
  };
  const struct {
    Qt::FocusReason reason;
    const char* chartNo;
    const char* name;
  } cases[] = {{Qt::PopupFocusReason, "0000001", "김철수"},
               {Qt::ActiveWindowFocusReason, "0000005", "정하은"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Focus(guardianName);
    ASSERT_EQ(QApplication::focusWidget(), guardianName);
    ASSERT_EQ(CurrentLinkGroup, 2);
    // A pop-up menu opens before its command runs; a dialog comes to the front within it.
    if (c.reason == Qt::PopupFocusReason) takeKeyboard(c.reason);
    TModalScript script;
    script.OnDialog<TfmFindPa>([&](TfmFindPa& f) {
      if (c.reason == Qt::ActiveWindowFocusReason) takeKeyboard(c.reason);
      f.ChartNo = c.chartNo;
      return mrOk;
    });
    main.TBtnPatientInfoClick();
    EXPECT_EQ(Text(3, 2), K(c.name));
    EXPECT_EQ(Text(3, 1), "") << "the patient's group stays empty";
  }
  // The remark memo joins no group.
  Focus(main.Page().Control(0, 1));
  EXPECT_EQ(CurrentLinkGroup, 0);
}

TEST_F(DemoMainFillIn, TheDiseaseAndSymptomFindersAndTheDoctorList) {
  HandOver("");
  TfmMain& main = Show("1");
  TfmFindDis findDis;
  TfmFindPhe findPhe;
  fmFindDis = &findDis;
  fmFindPhe = &findPhe;
  TModalScript script;
  const auto takeFirstRow = [](auto& f) {
    QApplication::processEvents();
    f.Grid()->setCurrentIndex(f.GridModel().index(0, 0));
    f.OKBtn()->click();
    return mrOk;
  };
  script.OnDialog<TfmFindDis>([&](TfmFindDis& f) {
    EXPECT_FALSE(f.EnglishNames) << "the clinic writes Korean names";
    return takeFirstRow(f);
  });
  main.TBtnDiseaseClick();
  EXPECT_EQ(Text(11, 1), "[E11.9] " + K("합병증을 동반하지 않은 2형 당뇨병"));
  EXPECT_EQ(Text(11, 2), "E11.9") << "two diagnosis fields: names and codes";
  script.OnDialog<TfmFindPhe>([&](TfmFindPhe& f) { return takeFirstRow(f); });
  main.TBtnPhenomClick();
  EXPECT_FALSE(Text(12).empty());

  // The doctor list, made for the choice; only on a page with a chart number.
  String chosen;
  script.OnDialog<TfrmDoctorList>([&](TfrmDoctorList& f) {
    QApplication::processEvents();
    f.Grid()->setCurrentIndex(f.GridModel().index(0, 0));
    f.OKBtnClick();
    chosen = f.DoctorName;
    return mrOk;
  });
  main.SelectDoctor(*main.Page().Control(19, 1));
  EXPECT_FALSE(chosen.empty());
  EXPECT_EQ(Text(19), chosen);
}

// The doctor chosen in the list issues the certificate: a page built again (another template, or
// the same one) shows that doctor and licence, not the clinic record's, until the configuration
// brings the record's back.
TEST_F(DemoMainFillIn, TheChosenDoctorStaysThroughAnotherBuild) {
  HandOver("");
  TfmMain& main = Show("1");
  TModalScript script;
  script.OnDialog<TfrmDoctorList>([&](TfrmDoctorList& f) {
    QApplication::processEvents();
    f.Grid()->setCurrentIndex(f.GridModel().index(1, 0));
    f.OKBtnClick();
    return mrOk;
  });
  main.SelectDoctor(*main.Page().Control(19, 1));
  ASSERT_EQ(Text(19), K("이내과"));
  ASSERT_NE(HospitalInfo().DoctorName, K("이내과"));
  main.BuildPage();
  EXPECT_EQ(Text(19), K("이내과"));
  EXPECT_EQ(Text(20), "23456");
  CurrentTemplate.Code = "3";
  main.BuildPage();
  EXPECT_EQ(Text(19), K("이내과"));
  EXPECT_EQ(Text(20), "23456");
}

// With the server gone each command that reads says so in Korean with the server's reason, never
// through the application's error handler, and what the clerk typed stays on the page.
TEST_F(DemoMainFillIn, ACommandWhoseReadFailsSaysSoAndKeepsWhatWasTyped) {
  TfmMain& main = Show("1");
  auto* names = main.Page().Field<TDIDOSDiag>(11, 1);
  auto* patient = main.Page().Field<TDIDOSEdit>(3, 1);
  ASSERT_NE(nullptr, names);
  ASSERT_NE(nullptr, patient);
  patient->SetText(K("김typed"));
  names->SetText("K29.7");
  struct TCase {
    const char* name;
    const char* told;
    std::function<void()> run;
  };
  const TCase cases[] = {
      {"a patient by chart number", MsgListNotRead, [&] { main.LoadPatient("0000002"); }},
      {"an insurer by code", MsgListNotRead, [&] { main.LoadUnion("1"); }},
      {"codes on Enter", MsgListNotRead,
       [&] {
         names->moveCursor(QTextCursor::End);
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         EXPECT_FALSE(main.FieldKeyDown(*names, enter));
       }},
      {"the template, built again", MsgListNotRead, [&] { main.BuildPage(); }},
      {"the stored certificates", MsgLoadFailed, [&] { main.TBtnLoadClick(); }},
      {"the reference texts", MsgListNotRead, [&] { main.TBtnRefOpenClick(); }},
      {"the configuration", MsgListNotRead, [&] { main.TBtnConfigClick(); }},
      {"the about box", MsgListNotRead, [&] { main.ShowAboutBox(); }},
  };
  auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
  ASSERT_NE(nullptr, provider);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    provider->SetPort(UnusedLoopbackPort());
    SharedConnection()->Disconnect();
    std::vector<String> told;
    TExceptionSink sink;
    {
      TModalScript script;
      KeepBoxes(script, told);
      c.run();
    }
    provider->SetPort(0);
    EXPECT_EQ(sink.Seen(), "");
    ASSERT_EQ(told.size(), 1u);
    ExpectToldNotRead(told[0], c.told, "Cannot connect");
    EXPECT_EQ(Text(3), K("김typed"));
    EXPECT_EQ(Text(11), "K29.7");
  }
}

}  // namespace
}  // namespace halvoy::test
