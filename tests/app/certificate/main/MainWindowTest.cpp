// The certificate window against the demo database: its life and the settings it keeps, the
// toolbar's modes, the page's size at every view rate, and the keys and wheel that move over the
// page's fields.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <map>
#include <memory>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/main/MainConsts.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/PrinterDpi.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/MeStatusBar.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/StrUtils.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/foundation/RecordingOpener.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// SetUp loads the clinic record for this user, and the destruction test looks for the stored
// margin under the same name in foption.
constexpr char kWindowUser[] = "mwtest";
constexpr char kWindowWorkstation[] = "mwtestws";
// B2 is in the template library only; the tests register it under a code of their own.
constexpr char kTwoPageCode[] = "9102";
// A template whose layout text is not one.
constexpr char kBrokenCode[] = "9103";

// Height of the page divided by its width, for one page and for two. From a width of 564 it gives
// 829.8 and 1659.6, cut to 829 and 1659; two pages are therefore one pixel more than twice 829.
double Aspect(bool twoPage) { return twoPage ? 2.94257855 : 1.471289275; }

// Every test works on one window held in window_. Releasing it is part of several tests, since its
// destructor writes the settings that the test then reads from the ini file or hands to the next
// window.
class DemoMainWindow : public ::testing::Test {
 protected:
  // Runs once after the last test of the suite, so the rows for 9102 and 9103 stay in place
  // between tests. That is why their inserts say ON CONFLICT DO NOTHING. Without a server there is
  // nothing to remove.
  static void TearDownTestSuite() {
    if (TestPgServer() == nullptr) return;
    TObserver observer;
    observer.Execute(std::string("DELETE FROM foption WHERE setupuser IN ('") + kWindowUser + "', '" +
                     kWindowWorkstation + "')");
    observer.Execute(std::string("DELETE FROM template WHERE code IN (") + kTwoPageCode + ", " + kBrokenCode +
                     ")");
  }

  // The user and workstation are set before the clinic record is loaded for that user, and the
  // copy for TearDown is taken before the load. The ini sections are erased last, so a window
  // starts from defaults unless the test writes its own values.
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    scope_ = std::make_unique<TQueryScope>();
    ResetProgramState();
    // The print scales are computed from the printer's resolution. Fixing it at 600 by 300 makes
    // the expected numbers the same on any machine, and the unequal pair shows up a mix of the two
    // axes.
    SetFixedPrinterDpi(TPrinterDpi{600, 300});
    saved_info_ = HospitalInfo();
    SetCurrentUserID(kWindowUser);
    SetWorkstationID(kWindowWorkstation);
    {
      const auto query = MakeOwned<TtsQuery>(nullptr);
      LoadHospitalInfo(kSharedOptionName, kWindowUser, query.get());
    }
    TIniFile ini(IniFileName());
    for (const char* section : {"TOOLBAR", "StatusBar", "LAST FORM", "CURRENT POSITION", "FONT", "HINT"}) {
      ini.EraseSection(section);
    }
  }

  // The window must go first: its destructor writes the toolbar mode, the last template and the
  // clinic options from the current program state, which the lines below put back.
  void TearDown() override {
    window_.reset();
    HospitalInfo() = saved_info_;
    SetFixedPrinterDpi(std::nullopt);
    SetUrlOpener(nullptr);
    ResetProgramState();
    scope_.reset();
  }

  // Creates the window for the template and shows it, its work area width x height (0: as the
  // window's size gives it).
  TfmMain& Open(const String& code, int width = 1000, int height = 700) {
    // The first show builds the page from this code, so it has to be set before show. An empty
    // code leaves the window without a page.
    CurrentTemplate.Code = code;
    window_ = std::make_unique<TfmMain>();
    window_->Arguments.clear();
    // A fixed work area makes fit and centring results predictable. Tests that resize the window
    // itself pass 0, because a fixed work area would hold against the resize.
    if (width > 0) window_->WorkArea()->setFixedSize(width, height);
    window_->show();
    QApplication::processEvents();
    return *window_;
  }

  // Registers B2 (two pages) under its own code.
  static void RegisterTwoPageTemplate() {
    TObserver observer;
    // The file name given here decides the certificate table: SOGYEON2 leads to JDSSOGYEON2, which
    // the template choice test expects.
    observer.Execute(std::string("INSERT INTO template (code, name, filename, sdate, did) SELECT ") +
                     kTwoPageCode +
                     ", name, 'SOGYEON2', sdate, did FROM doclib WHERE code = 2 ON CONFLICT DO NOTHING");
  }

  // Sends a key press straight to the widget, without a release, and then lets queued focus
  // changes happen, so the caller can check Focused at once. A null target fails the test but
  // leaves only this method, as an ASSERT in a helper does.
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QApplication::processEvents();
  }

  QWidget* Focused() const { return QApplication::focusWidget(); }

  // Qt reports a focus widget just for the active window, so tests that look at Focused call this
  // first. The assertion points at the window system when activation fails, rather than at a field
  // check further on.
  void Activate(TfmMain& window) {
    window.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &window);
  }

  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TfmMain> window_;
  THospitalInfo saved_info_;
};

// Passes the bytes through unchanged, so a literal written as code page 949 escapes can be
// compared with program text, which is held in that code page.
String Text(const char* cp949) { return cp949; }

TEST_F(DemoMainWindow, CreationAndFirstShowReadTheSettingsAndBuildTheTemplate) {
  {
    TIniFile ini(IniFileName());
    ini.WriteInteger("TOOLBAR", "Status", 1);
    ini.WriteBool("TOOLBAR", "Coord", false);
    ini.WriteBool("StatusBar", "Visible", false);
    ini.WriteInteger("LAST FORM", "CODE", 3);
  }
  // The margins are kept as text in the clinic record and must reach PrintPlacement as numbers,
  // sign included: "-7" becomes -7.
  HospitalInfo().MarginX = "12";
  HospitalInfo().MarginY = "-7";
  HospitalInfo().AutoIssueNumber = true;
  LoginUserName = Utf8ToAnsi("김진료");
  LoginUserID = "user01";
  TfmMain& window = Open("1");

  // These follow from the ini values written above: Status 1 is pictures alone, and Coord false
  // puts the captions on the right.
  EXPECT_TRUE(window.MenuViewToolBarPicture()->isChecked());
  EXPECT_TRUE(window.MenuViewToolBarDescPositionRight()->isChecked());
  EXPECT_FALSE(window.MenuViewStatusBar()->isChecked());
  EXPECT_FALSE(window.StatusBar()->isVisible());
  EXPECT_EQ(LastTemplateCode, 3);
  EXPECT_EQ(PrintPlacement.PrintOffsetX, 12);
  EXPECT_EQ(PrintPlacement.PrintOffsetY, -7);
  EXPECT_TRUE(AutoIssueNumbers);
  // Nine fixed rates come first, then fit width at index 9 and fit page at index 10. Index 4 is
  // 100 %, the rate a new window starts with.
  EXPECT_EQ(window.CBoxViewRate()->count(), 11);
  EXPECT_EQ(window.CBoxViewRate()->currentIndex(), 4);
  EXPECT_EQ(FromQString(window.CBoxViewRate()->itemText(9)), Text("\xC6\xF8\xB8\xC2\xC3\xE3"));  // 폭맞춤
  EXPECT_EQ(window.SEditPrintCount()->value(), 1);

  // The first show built B1.
  EXPECT_TRUE(window.PageBuilt);
  EXPECT_FALSE(window.TwoPage);
  EXPECT_EQ(window.windowTitle().toStdString(), "증명서 발급 [  진단서  ]");
  EXPECT_EQ(CertificateTableName, "JDSJINDAN");
  EXPECT_GT(window.Page().MadeControlCount(), 0);
  EXPECT_EQ(window.Page().Count(11), 2);
  EXPECT_FALSE(window.ChkPrintFirstPageA4()->isVisible());
  // What the user may do now.
  for (QAction* button :
       {window.TBtnInit(), window.TBtnLoad(), window.TBtnSave(), window.TBtnRefOpen(), window.TBtnRefSave(),
        window.TBtnConfig(), window.TBtnPrint(), window.TBtnOrderNum(), window.TBtnDisease(),
        window.TBtnPhenom(), window.MenuInfoAddDisease(), window.MenuInfoAddPhenom()}) {
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  }
  // No insurer field, no right to the prescriptions, no chart hand-over.
  EXPECT_FALSE(window.TBtnUnion()->isEnabled());
  EXPECT_FALSE(window.MenuInfoAddUnion()->isEnabled());
  EXPECT_FALSE(window.TBtnTreatment()->isEnabled());
  // Compared with the record instead of a fixed value, because this test leaves the flag as the
  // load found it. The next test sets it to true.
  EXPECT_EQ(window.MenuChartLoad()->isEnabled(), HospitalInfo().LinkedPatient);
  EXPECT_EQ(window.StatusBar()->Panels().at(0).Text, Utf8ToAnsi("김진료(user01)"));
  // Today's work date.
  TDateTime date = 0;
  EXPECT_TRUE(TryStrToDate(FromQString(window.DInputDate()->text()), date));
}

TEST_F(DemoMainWindow, TheLoginAndTheClinicDecideThePrescriptionsAndTheChartHandOver) {
  TdmUserConfig config(IniFileName());
  // Zero-initialised, so the one right set on the next line is the only thing that can enable the
  // prescriptions.
  TLoginRecord login{};
  login.ViewerRight = 1;
  config.LoginRecord = &login;
  // A plain pointer to an object on this test's stack. The window is released and the pointer
  // cleared before the test ends, in that order, so nothing can reach config after it is gone.
  dmUserConfig = &config;
  HospitalInfo().LinkedPatient = true;
  HospitalInfo().AutoIssueNumber = false;
  TfmMain& window = Open("1");
  EXPECT_TRUE(window.TBtnTreatment()->isEnabled());
  EXPECT_TRUE(window.MenuChartLoad()->isEnabled());
  EXPECT_TRUE(window.PopupSep1()->isEnabled());
  EXPECT_FALSE(window.TBtnOrderNum()->isEnabled());
  window_.reset();
  dmUserConfig = nullptr;
}

TEST_F(DemoMainWindow, DestructionWritesTheSettingsAndTheClinicRecordsOptions) {
  // Width 0 leaves the work area free, so the resize to 900 by 800 below really decides the
  // window's size.
  TfmMain& window = Open("1", 0);
  window.MenuViewToolBarClick(tmDesc);
  window.MenuViewToolBarDescPositionRightClick();
  window.MenuViewStatusBar()->trigger();
  EXPECT_FALSE(window.MenuViewStatusBar()->isChecked());
  LastTemplateCode = 1;
  // The record as the start dialog reads it; only a record read is written back.
  const auto reader = MakeOwned<TtsQuery>(nullptr);
  // The load has to come before MarginX is changed: it fills the record from the database and
  // would overwrite the 31. It also marks the record as read, without which the destructor would
  // not write it.
  LoadHospitalInfo(kSharedOptionName, CurrentUserID(), reader.get());
  HospitalInfo().MarginX = "31";
  window.move(40, 50);
  window.resize(900, 800);
  window_.reset();

  const TIniFile ini(IniFileName());
  EXPECT_EQ(ini.ReadInteger("TOOLBAR", "Status", -1), 2);
  EXPECT_FALSE(ini.ReadBool("TOOLBAR", "Coord", true));
  EXPECT_FALSE(ini.ReadBool("StatusBar", "Visible", true));
  EXPECT_EQ(ini.ReadInteger("LAST FORM", "CODE", -1), 1);
  EXPECT_FALSE(ini.ReadString("CURRENT POSITION", "DOCFORM01", "").empty());
  EXPECT_TRUE(ini.SectionExists("FONT"));
  EXPECT_TRUE(ini.SectionExists("HINT"));
  TObserver observer;
  EXPECT_EQ(observer.Value(
                std::string("SELECT setupvalue FROM foption WHERE setuproom = 'ZEZORA' AND setupuser = '") +
                kWindowUser + "' AND setupsect = 'DOC MARGINX'"),
            "31");

  // A record never read is not written back: the stored options stay as they are.
  observer.Execute(
      std::string("UPDATE foption SET setupvalue = '7' WHERE setuproom = 'ZEZORA' AND setupuser = '") +
      kWindowUser + "' AND setupsect = 'DOC MARGINX'");
  // Takes back the mark left by the load above. The 99 set next must then stay in memory, and the
  // stored 7 put in by the update must survive the window's end.
  ForgetHospitalInfoLoad();
  HospitalInfo().MarginX = "99";
  Open("1", 0);
  window_.reset();
  EXPECT_EQ(observer.Value(
                std::string("SELECT setupvalue FROM foption WHERE setuproom = 'ZEZORA' AND setupuser = '") +
                kWindowUser + "' AND setupsect = 'DOC MARGINX'"),
            "7");

  // The next window stands where this one stood.
  TfmMain& again = Open("1", 0);
  EXPECT_FALSE(again.MenuViewStatusBar()->isChecked());
  EXPECT_TRUE(again.MenuViewToolBarDesc()->isChecked());
  EXPECT_EQ(again.geometry().size(), QSize(900, 800));
}

// Each case writes a toolbar setting, opens a window on it, checks what is shown and then releases
// the window to see what it writes back. The written number equals the one read, except for an
// unknown one.
TEST_F(DemoMainWindow, ToolbarModesAndTheirSettingRoundTrip) {
  struct TCase {
    Integer status;
    bool below;
    bool panelVisible;
    int panelHeight;
    // -1 means the height is not checked for that case.
    int toolBarHeight;
    Qt::ToolButtonStyle style;
    // A key of the items map below. Exactly the item of this name must be checked, and the other
    // three must not.
    const char* checked;
    bool positionEnabled;
    // The Status expected in the ini file after the window is gone. A 5 comes back as 3, because
    // the window saves its checked item and not the number it once read.
    Integer written;
  };
  const TCase cases[] = {
      {0, true, false, 48, -1, Qt::ToolButtonTextUnderIcon, "none", false, 0},
      {1, true, true, 39, 34, Qt::ToolButtonIconOnly, "picture", false, 1},
      {2, true, true, 26, 22, Qt::ToolButtonTextOnly, "desc", false, 2},
      {3, true, true, 48, 43, Qt::ToolButtonTextUnderIcon, "both", true, 3},
      {3, false, true, 39, 34, Qt::ToolButtonTextBesideIcon, "both", true, 3},
      // A number no item has: pictures and captions, the window's own checked item.
      {5, true, true, 48, -1, Qt::ToolButtonTextUnderIcon, "both", false, 3},
  };
  // The ini object lives in its own block, so the settings are finished before the window opens
  // and reads them.
  for (const TCase& c : cases) {
    SCOPED_TRACE("Status " + std::to_string(c.status) + (c.below ? " below" : " right"));
    {
      TIniFile ini(IniFileName());
      ini.WriteInteger("TOOLBAR", "Status", c.status);
      ini.WriteBool("TOOLBAR", "Coord", c.below);
    }
    TfmMain& window = Open("1");
    EXPECT_EQ(window.PanelToolBar()->isVisible(), c.panelVisible);
    EXPECT_EQ(window.ToolBar()->isVisible(), c.panelVisible);
    // With the toolbar hidden the panel's height tells nothing, so the 48 in the first case is not
    // compared.
    if (c.panelVisible) {
      EXPECT_EQ(window.PanelToolBar()->height(), c.panelHeight);
    }
    if (c.toolBarHeight > 0) {
      EXPECT_EQ(window.ToolBar()->height(), c.toolBarHeight);
    }
    EXPECT_EQ(window.ToolBar()->toolButtonStyle(), c.style);
    const std::map<std::string, QAction*> items = {{"none", window.MenuViewToolBarNone()},
                                                   {"picture", window.MenuViewToolBarPicture()},
                                                   {"desc", window.MenuViewToolBarDesc()},
                                                   {"both", window.MenuViewToolBarPicNDesc()}};
    for (const auto& [name, item] : items) EXPECT_EQ(item->isChecked(), name == c.checked) << name;
    EXPECT_EQ(window.MenuViewToolBarDescPosition()->isEnabled(), c.positionEnabled);
    EXPECT_EQ(window.MenuViewToolBarDescPositionBottom()->isChecked(), c.below);
    if (c.status == 1) {
      EXPECT_EQ(window.ToolButton(window.TBtnSave())->size(), QSize(35, 32));
    }
    window_.reset();
    const TIniFile ini(IniFileName());
    EXPECT_EQ(ini.ReadInteger("TOOLBAR", "Status", -1), c.written);
    // The default passed is the opposite of the expected value, so a key that was not written
    // fails the check instead of passing by chance.
    EXPECT_EQ(ini.ReadBool("TOOLBAR", "Coord", !c.below), c.below);
  }
}

TEST_F(DemoMainWindow, TheCaptionPositionWaitsForPicturesAndCaptions) {
  TfmMain& window = Open("1");
  // In picture mode the choice of the right side has no visible effect: the style stays icon-only
  // and the panel stays 39 high. It shows as soon as pictures and captions are chosen, when the
  // captions appear beside the icons and not under them.
  window.MenuViewToolBarClick(tmPicture);
  window.MenuViewToolBarDescPositionRightClick();
  // Only remembered while the captions are not shown beside the pictures.
  EXPECT_EQ(window.ToolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(window.PanelToolBar()->height(), 39);
  window.MenuViewToolBarPicNDesc()->trigger();
  EXPECT_EQ(window.ToolBar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(window.ToolBar()->height(), 34);
  window.MenuViewToolBarDescPositionBottom()->trigger();
  EXPECT_EQ(window.ToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(window.PanelToolBar()->height(), 48);
  EXPECT_EQ(window.ToolBar()->height(), 43);
}

TEST_F(DemoMainWindow, TheCloseQuestionAnsweredNoKeepsTheWindow) {
  TfmMain& window = Open("1");
  {
    TModalScript script;
    // One scripted answer per block, so both ways to close, the window's own close and the toolbar
    // command, have to ask the question themselves.
    script.OnBox(main_texts::MsgCloseQuestion, mrNo);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
  }
  {
    TModalScript script;
    script.OnBox(main_texts::MsgCloseQuestion, mrNo);
    window.TBtnClose()->trigger();
    EXPECT_TRUE(window.isVisible());
  }
  TModalScript script;
  script.OnBox(main_texts::MsgCloseQuestion, mrYes);
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

TEST_F(DemoMainWindow, ThePageAtEveryViewRate) {
  TfmMain& window = Open("1");
  // The page at 100 % and the print scales of the printer.
  EXPECT_EQ(window.PagePanel()->size(), QSize(564, 829));
  EXPECT_EQ(window.PrinterDpiX, 600);
  EXPECT_EQ(window.PrinterDpiY, 300);
  // Printer dots for one screen pixel at 100 %: resolution times page width in inches, divided by
  // the width in pixels. Here 600 * 7.267716535 / 564 is about 7.73, and the vertical scale about
  // 3.87. Both keep these values at other view rates.
  EXPECT_DOUBLE_EQ(PrintPlacement.PrintScaleX, 600 * 7.267716535 / 564);
  EXPECT_DOUBLE_EQ(PrintPlacement.PrintScaleY, 300 * 10.69291339 / 829);
  const TDIDOSEdit* chart = window.Page().Field<TDIDOSEdit>(1, 1);
  ASSERT_NE(chart, nullptr);

  // In the order of the menu and the combo box, so the loop index picks the menu item, the combo
  // entry and the expected rate alike.
  const Integer rates[] = {50, 66, 80, 90, 100, 120, 150, 170, 200};
  for (Integer index = 0; index < 9; ++index) {
    SCOPED_TRACE(rates[index]);
    window.MenuViewRateClick(window.MenuViewRate(index));
    EXPECT_EQ(window.CBoxViewRate()->currentIndex(), index);
    EXPECT_EQ(ViewRate, rates[index]);
    // The height is taken from the width after it has been cut to whole pixels. At 50 % the width
    // is 282, and 282 * 1.471289275 = 414.9 gives a height of 414.
    const int width = static_cast<int>(std::trunc(rates[index] * 564 / 100.0));
    EXPECT_EQ(window.PagePanel()->size(), QSize(width, static_cast<int>(std::trunc(width * Aspect(false)))));
    // The fields follow the page.
    EXPECT_EQ(chart->geometry(),
              QRect(ZoomValue(ViewRate, chart->DesignLeft), ZoomValue(ViewRate, chart->DesignTop),
                    ZoomValue(ViewRate, chart->DesignWidth), ZoomValue(ViewRate, chart->DesignHeight)));
  }

  // Fit page in a work area of 1000 x 700.
  window.CBoxViewRate()->setCurrentIndex(10);
  window.CBoxViewRateChange();
  QApplication::processEvents();
  // Forty pixels are kept free: 700 - 40 = 660, and 660 * 100 / 829.8 = 79.5, cut to 79. The width
  // is then 445.56, cut to 445, and the height 654.7, cut to 654. Rounding up instead could make
  // the page larger than its room.
  EXPECT_EQ(ViewRate, 79);
  EXPECT_EQ(window.PagePanel()->size(), QSize(445, 654));
  EXPECT_EQ(window.PagePanel()->pos(), QPoint((1000 - 445) / 2, (700 - 654) / 2));
  // A work area that grows keeps the page fitted.
  window.WorkArea()->setFixedSize(1000, 900);
  QApplication::processEvents();
  // 900 - 40 = 860 gives 103.6, so the rate is 103: fitting may enlarge the page beyond 100 %. No
  // command is given here; the resize alone has to bring the new rate.
  EXPECT_EQ(ViewRate, static_cast<Integer>(std::trunc(860 * 100 / (Aspect(false) * 564))));

  // Fit width: the page as wide as the work area less 40.
  window.MenuViewRateClick(window.MenuViewRate(9));
  QApplication::processEvents();
  // The viewport is measured and not the work area, because a vertical scroll bar takes its width
  // from the viewport.
  const int client = window.WorkArea()->viewport()->width();
  EXPECT_EQ(ViewRate, static_cast<Integer>(std::trunc((client - 40) * 100 / 564.0)));
  EXPECT_EQ(window.PagePanel()->width(), static_cast<int>(std::trunc(ViewRate * 564 / 100.0)));
}

TEST_F(DemoMainWindow, TwoPagesAreTwiceAsTall) {
  RegisterTwoPageTemplate();
  TfmMain& window = Open(kTwoPageCode);
  EXPECT_TRUE(window.TwoPage);
  EXPECT_TRUE(window.ChkPrintFirstPageA4()->isVisible());
  // 564 * 2.94257855 = 1659.6, cut to 1659.
  EXPECT_EQ(window.PagePanel()->size(), QSize(564, 1659));
  EXPECT_DOUBLE_EQ(PrintPlacement.PrintScaleY, 300 * 21.38582678 / 1659);
  window.MenuViewRateClick(window.MenuViewRate(10));
  // 66000 / 1659.6 = 39.8, so the rate is 39. The width becomes 219 and the height, taken from
  // that width, 644.
  EXPECT_EQ(ViewRate, static_cast<Integer>(std::trunc(660 * 100 / (Aspect(true) * 564))));
  EXPECT_EQ(window.PagePanel()->height(),
            static_cast<int>(std::trunc(window.PagePanel()->width() * Aspect(true))));

  // Built while a fit mode shows the page smaller: the print scales are still those of the page
  // at full size, so the certificate prints at its size.
  window.OnChooseTemplate = [](const String&, const String&) {
    CurrentTemplate.Code = kTwoPageCode;
    return true;
  };
  window.TBtnSelect()->trigger();
  // Makes sure the page really is shown smaller at this point. Otherwise the two scale checks
  // below would say nothing about a build under a fit mode.
  ASSERT_LT(window.PagePanel()->width(), 564);
  EXPECT_DOUBLE_EQ(PrintPlacement.PrintScaleX, 600 * 7.267716535 / 564);
  EXPECT_DOUBLE_EQ(PrintPlacement.PrintScaleY, 300 * 21.38582678 / 1659);
}

TEST_F(DemoMainWindow, ThePageIsCentredWhileItFits) {
  // Both directions have room here: the page stands at (1000 - 564) / 2 = 218 and (900 - 829) / 2
  // = 35.
  TfmMain& window = Open("1", 1000, 900);
  EXPECT_EQ(window.PagePanel()->pos(), QPoint((1000 - 564) / 2, (900 - 829) / 2));
  // Taller than the work area: ten pixels from the top of the scrolled area.
  window.WorkArea()->setFixedSize(1000, 500);
  QApplication::processEvents();
  EXPECT_EQ(window.PagePanel()->y(), 10);
  // Centred over the viewport and not over the 1000 pixels of the work area, since the page no
  // longer fits in height and a vertical scroll bar may take part of the width.
  EXPECT_EQ(window.PagePanel()->x(), (window.WorkArea()->viewport()->width() - 564) / 2);
  window.WorkArea()->setFixedSize(500, 500);
  QApplication::processEvents();
  // 564 is wider than 500 as well, so the left edge also falls back to the ten-pixel margin.
  // Centring would put it at a negative position, out of reach of the scroll bar.
  EXPECT_EQ(window.PagePanel()->pos(), QPoint(10, 10));
}

TEST_F(DemoMainWindow, TheWheelScrollsThePageWhateverHasTheFocus) {
  // 400 pixels are far less than the page's 829, so the vertical scroll bar has a range to move
  // in; the assertion on its maximum confirms it before any wheel turn.
  TfmMain& window = Open("1", 700, 400);
  Activate(window);
  auto* symptom = window.Page().Field<TDIDOSMemo>(12, 1);
  ASSERT_NE(symptom, nullptr);
  symptom->setFocus();
  // Long lines and many of them, to give the memo something to scroll itself. The turn must move
  // the page and leave the memo's own bar alone.
  symptom->SetText(String(200, 'x') + "\r\n" + String(200, 'y') + "\r\n" + "z\r\nz\r\nz\r\nz\r\nz\r\nz");
  QApplication::processEvents();
  QScrollBar* bar = window.WorkArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const int before = bar->value();
  const int memoBefore = symptom->verticalScrollBar()->value();
  // The event goes to the memo's viewport, where Qt delivers wheel turns over a text field. A
  // delta of 120 is one notch, and one notch moves the page by one single step of the scroll bar.
  const auto wheel = [&](int delta, int sideways = 0) {
    const QPointF at(10, 10);
    QWheelEvent event(at, symptom->viewport()->mapToGlobal(at), QPoint(), QPoint(sideways, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(symptom->viewport(), &event);
  };
  wheel(-120);
  EXPECT_EQ(bar->value(), before + bar->singleStep());
  EXPECT_EQ(symptom->verticalScrollBar()->value(), memoBefore);
  wheel(120);
  EXPECT_EQ(bar->value(), before);
  EXPECT_EQ(Focused(), symptom);
  // A sideways turn leaves the page where it is.
  wheel(-120);
  wheel(0, -120);
  // Still one step below the start, from the downward turn just before. Starting away from the top
  // lets a wrong move in either direction show.
  EXPECT_EQ(bar->value(), before + bar->singleStep());
}

TEST_F(DemoMainWindow, CtrlUpAndDownStepOverTheFieldsAndWrap) {
  TfmMain& window = Open("1");
  Activate(window);
  const TCertificatePage& page = window.Page();
  // The diagnosis certificate's tab order: 1 the issue number (never focusable), 2 the chart
  // number ... 20 the remarks.
  CurrentTabPosition = 2;
  ASSERT_TRUE(window.FocusFieldAt());
  EXPECT_EQ(Focused(), page.Control(1, 1));

  // Going up from 2 reaches 1, which cannot take the focus, so the step goes on and wraps round to
  // the last position, 20. Down from there passes 1 again and lands on 2.
  Key(Focused(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(CurrentTabPosition, 20);
  EXPECT_EQ(Focused(), page.Control(0, 2));
  Key(Focused(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(CurrentTabPosition, 2);
  EXPECT_EQ(Focused(), page.Control(1, 1));
  // The number block's arrow is the same key.
  Key(Focused(), Qt::Key_Down, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(Focused(), page.Control(3, 1));
  // A diagnosis memo takes the focus with its caret at the start.
  auto* diagnosis = page.Field<TDIDOSMemo>(11, 1);
  diagnosis->SetText("abc\r\ndef");
  // The caret is moved to the end first, so that position 0 after the step proves the command
  // moved it and it was not simply left there.
  diagnosis->moveCursor(QTextCursor::End);
  // Set by hand, so that one Ctrl+Down lands on the first diagnosis memo without stepping through
  // the fields before it.
  CurrentTabPosition = 9;
  Key(Focused(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Focused(), diagnosis);
  EXPECT_EQ(diagnosis->textCursor().position(), 0);

  // Shift with Ctrl is another key; without the initialise command nothing moves.
  const Integer position = CurrentTabPosition;
  Key(Focused(), Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(CurrentTabPosition, position);
  EXPECT_EQ(Focused(), diagnosis);
  window.TBtnInit()->setEnabled(false);
  Key(Focused(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(CurrentTabPosition, position);
}

TEST_F(DemoMainWindow, EnterMovesOnAsTabUnlessAMemoHasRoomForALine) {
  TfmMain& window = Open("1");
  Activate(window);
  const TCertificatePage& page = window.Page();
  auto* symptom = page.Field<TDIDOSMemo>(12, 1);
  ASSERT_NE(symptom, nullptr);
  const Integer visible = symptom->VisibleLineCount();
  // With a single visible line the text "1" would already fill the memo, and the first Enter could
  // not add a line.
  ASSERT_GE(visible, 2);
  String text = "1";
  // Builds one line fewer than the memo shows. With four visible lines the text is 1, 2, 3: the
  // first Enter makes the fourth line, and the second finds no room and moves the focus.
  for (Integer line = 2; line < visible; ++line) text += "\r\n" + IntToStr(line);
  symptom->setFocus();
  symptom->SetText(text);
  symptom->moveCursor(QTextCursor::End);
  Key(symptom, Qt::Key_Return);
  EXPECT_EQ(symptom->LineCount(), visible);
  EXPECT_EQ(Focused(), symptom);
  // Full: Enter goes on to the next field.
  Key(symptom, Qt::Key_Return);
  EXPECT_EQ(symptom->LineCount(), visible);
  EXPECT_EQ(Focused(), page.Control(29, 3));

  // An edit passes it on too, and a radio button.
  auto* patient = page.Field<TDIDOSEdit>(3, 1);
  patient->setFocus();
  QApplication::processEvents();
  // Key_Enter is the number block's key and Key_Return the main one. The memo and the radio button
  // are tried with Return, so both keys are covered.
  Key(patient, Qt::Key_Enter);
  EXPECT_EQ(Focused(), page.Control(5, 1));
  QWidget* radio = page.Control(28, 1);
  radio->setFocus();
  QApplication::processEvents();
  Key(radio, Qt::Key_Return);
  EXPECT_NE(Focused(), radio);
}

TEST_F(DemoMainWindow, EnteringAFieldSetsTheTabPositionOrTheLinkGroup) {
  TfmMain& window = Open("1");
  Activate(window);
  const TCertificatePage& page = window.Page();
  // Set to 0, which the checks below do not expect, so a value left by the first focus cannot pass
  // for the one that entering the field sets.
  CurrentTabPosition = 0;
  page.Control(29, 1)->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(CurrentTabPosition, 8);
  page.Control(27, 1)->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(CurrentTabPosition, 19);
  // The patient fields are group 1.
  CurrentLinkGroup = 0;
  page.Control(3, 1)->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(CurrentLinkGroup, 1);
  // The address is a memo, and of the group too.
  CurrentLinkGroup = 0;
  page.Control(6, 1)->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(Focused(), page.Control(6, 1));
  EXPECT_EQ(CurrentLinkGroup, 1);
  // The caret line of the diagnosis last changed.
  auto* diagnosis = page.Field<TDIDOSMemo>(11, 2);
  diagnosis->setFocus();
  diagnosis->SetText("a\r\nb\r\nc");
  diagnosis->moveCursor(QTextCursor::End);
  diagnosis->insertPlainText(QStringLiteral("d"));
  // Lines count from 0, so the third line is 2. The d is typed at the end of that line, after the
  // caret was moved there.
  EXPECT_EQ(CurrentMemoLine, 2);
}

TEST_F(DemoMainWindow, EachFieldGetsTheHandlersAndMenuOfItsKind) {
  TfmMain& window = Open("1");
  const TCertificatePage& page = window.Page();
  // The handlers one kind of field should have. The flags and the double-click action mirror
  // TFieldHooks member by member, and a null popup means the field has no menu of its own.
  struct TCase {
    Integer kind;
    bool enter, exit, keyDown, keyPress, trackLine;
    TFieldHooks::TDblClick dblClick;
    QMenu* popup;
  };
  // B1: the patient's fields look the patient up ("0035"); the others do not.
  const TCase cases[] = {
      {0, false, false, true, true, true, TFieldHooks::dcReference, nullptr},
      {1, true, true, true, true, false, TFieldHooks::dcField, window.MenuPatientInfo()},
      {2, false, false, false, true, false, TFieldHooks::dcNone, nullptr},
      {3, true, true, false, true, false, TFieldHooks::dcPatientInfo, window.MenuPatientInfo()},
      {6, true, true, false, true, false, TFieldHooks::dcPatientInfo, window.MenuPatientInfo()},
      {8, false, false, true, true, false, TFieldHooks::dcField, nullptr},
      {11, false, false, true, true, true, TFieldHooks::dcDisease, window.MenuDiag()},
      {12, false, false, true, true, true, TFieldHooks::dcPhenom, window.MenuPhenom()},
      {17, false, false, false, true, false, TFieldHooks::dcNone, nullptr},
      {19, true, true, false, true, false, TFieldHooks::dcDoctor, nullptr},
      {26, false, false, false, true, false, TFieldHooks::dcNone, nullptr},
      {27, true, false, false, false, false, TFieldHooks::dcNone, nullptr},
      {28, true, false, false, true, false, TFieldHooks::dcNone, nullptr},
      {30, false, false, false, false, false, TFieldHooks::dcNone, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const TFieldHooks* hooks = window.FieldHooks(page.Control(c.kind, 1));
    // An assertion, because hooks is dereferenced right below; a kind without hooks must end the
    // test here.
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->Kind, c.kind);
    EXPECT_EQ(hooks->Enter, c.enter);
    EXPECT_EQ(hooks->Exit, c.exit);
    EXPECT_EQ(hooks->KeyDown, c.keyDown);
    EXPECT_EQ(hooks->KeyPress, c.keyPress);
    EXPECT_EQ(hooks->TrackLine, c.trackLine);
    EXPECT_EQ(hooks->DblClick, c.dblClick);
    EXPECT_EQ(hooks->Popup, c.popup);
  }
  // A memo's events come through its viewport; the hidden clinic controls have none.
  auto* diagnosis = page.Field<TDIDOSMemo>(11, 1);
  EXPECT_EQ(window.FieldHooks(diagnosis->viewport()), window.FieldHooks(diagnosis));
  // Null means the window gives the control no handling of its own. Callers have to check for it,
  // as the page panel on the next line has no hooks either.
  EXPECT_EQ(window.FieldHooks(page.Control(17, 2)), nullptr);
  EXPECT_EQ(window.FieldHooks(window.PagePanel()), nullptr);

  // The menus open where the pointer is: a field's own, the work area's around it.
  const auto menuAt = [](QWidget* widget) {
    // Carries both the local and the global position, since the menu is opened at the pointer on
    // the screen. A memo gets the event at its viewport, the page panel directly.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &event);
  };
  menuAt(diagnosis->viewport());
  EXPECT_TRUE(window.MenuDiag()->isVisible());
  window.MenuDiag()->hide();
  menuAt(window.PagePanel());
  EXPECT_TRUE(window.MenuPopup()->isVisible());
  window.MenuPopup()->hide();
  // The line commands of a field's menu answer their keys in the field.
  EXPECT_TRUE(diagnosis->actions().contains(window.MenuDiagDelete()));
}

TEST_F(DemoMainWindow, ClearingEmptiesTheCertificateAndTheWorkDateIsChecked) {
  TfmMain& window = Open("1");
  const TCertificatePage& page = window.Page();
  page.Field<TDIDOSEdit>(3, 1)->SetText(Utf8ToAnsi("홍길동"));
  page.Field<TDIDOSEdit>(2, 1)->SetText("17");
  CurrentChartNo = "100";
  window.DInputDate()->setText(QStringLiteral("2024-03-05"));
  bool clearingSeen = false;
  // Reads the flag at the moment the patient's name is emptied. Clearing must already be set when
  // the fields change, so their change handlers can tell a clear from typing, and must be back to
  // false once the command is done.
  QObject::connect(page.Field<TDIDOSEdit>(3, 1), &QLineEdit::textChanged,
                   [&] { clearingSeen = window.Clearing; });
  window.TBtnInit()->trigger();
  EXPECT_TRUE(clearingSeen);
  EXPECT_FALSE(window.Clearing);
  EXPECT_EQ(page.Field<TDIDOSEdit>(3, 1)->Text(), "");
  EXPECT_EQ(page.Field<TDIDOSEdit>(2, 1)->Text(), "");
  // The certificate's date field is not left empty: it takes the work date again, here the
  // 2024-03-05 set above.
  EXPECT_EQ(page.Field<TDIDOSEdit>(26, 1)->Text(), "2024-03-05");
  EXPECT_EQ(CurrentChartNo, "");

  // The work date: a valid one stays, another is emptied.
  window.BtnApply()->click();
  EXPECT_EQ(window.DInputDate()->text(), QStringLiteral("2024-03-05"));
  // February 2024 has 29 days, so this has the form of a date but is none.
  window.DInputDate()->setText(QStringLiteral("2024-02-30"));
  window.BtnApply()->click();
  // Looks for the year and not for an empty text, because the box may keep separators when it
  // holds no date.
  EXPECT_FALSE(window.DInputDate()->text().contains(QStringLiteral("2024")));
}

TEST_F(DemoMainWindow, AnotherTemplateIsBuiltThroughTheChoice) {
  RegisterTwoPageTemplate();
  TfmMain& window = Open("1");
  Activate(window);
  String preset;
  String cancel;
  // Stands in for the choice dialog. It receives the code to preselect and the caption of the
  // cancel button, puts the chosen code into CurrentTemplate itself, and returns true for a choice
  // or false for a cancel.
  window.OnChooseTemplate = [&](const String& code, const String& caption) {
    preset = code;
    cancel = caption;
    CurrentTemplate.Code = kTwoPageCode;
    return true;
  };
  CurrentChartNo.clear();
  // Scrolled down first, so the 0 expected after the build shows that a new template starts at its
  // top.
  window.WorkArea()->verticalScrollBar()->setValue(50);
  window.TBtnSelect()->trigger();
  EXPECT_EQ(preset, "1");
  EXPECT_EQ(cancel, main_texts::CapCancel);
  // The code is text in CurrentTemplate but a number here: "9102" is kept as 9102, the form in
  // which it goes to the LAST FORM section.
  EXPECT_EQ(LastTemplateCode, 9102);
  EXPECT_TRUE(window.TwoPage);
  EXPECT_TRUE(window.ChkPrintFirstPageA4()->isVisible());
  EXPECT_EQ(window.WorkArea()->verticalScrollBar()->value(), 0);
  EXPECT_EQ(window.PagePanel()->size(), QSize(564, 1659));
  EXPECT_EQ(CertificateTableName, "JDSSOGYEON2");
  // The first field that takes the focus has it.
  EXPECT_NE(Focused(), nullptr);
  EXPECT_EQ(Focused()->parentWidget(), window.PagePanel());
  EXPECT_TRUE(window.TBtnUnion()->isEnabled());
  // The disease command follows the fields of the built page, so the expected value is asked of
  // the page and not fixed.
  EXPECT_EQ(window.TBtnDisease()->isEnabled(), window.Page().Present(11));

  // Back to one page; a cancelled choice changes nothing.
  window.OnChooseTemplate = [](const String&, const String&) {
    CurrentTemplate.Code = "1";
    return true;
  };
  window.TBtnSelect()->trigger();
  EXPECT_FALSE(window.TwoPage);
  EXPECT_FALSE(window.ChkPrintFirstPageA4()->isVisible());
  EXPECT_EQ(window.PagePanel()->size(), QSize(564, 829));
  // On false the command has to stop before any build: the page, its table name and the window
  // stay.
  window.OnChooseTemplate = [](const String&, const String&) { return false; };
  window.TBtnSelect()->trigger();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(CertificateTableName, "JDSJINDAN");

  // A code without a row keeps the two-page page two pages tall, its second page within it.
  window.OnChooseTemplate = [](const String&, const String&) {
    CurrentTemplate.Code = kTwoPageCode;
    return true;
  };
  window.TBtnSelect()->trigger();
  // The two-page template must stand before the unknown code is chosen. On a one-page page the
  // size checks at the end would not show whether the second page was kept.
  ASSERT_TRUE(window.TwoPage);
  {
    TModalScript script;
    script.OnBox(MsgTemplateNotFound, mrOk);
    window.OnChooseTemplate = [](const String&, const String&) {
      CurrentTemplate.Code = "9999";
      return true;
    };
    window.TBtnSelect()->trigger();
  }
  EXPECT_TRUE(window.TwoPage);
  EXPECT_TRUE(window.ChkPrintFirstPageA4()->isVisible());
  EXPECT_EQ(window.PagePanel()->size(), QSize(564, 1659));
}

// A template the server does not give is told as a read that failed, with the server's reason;
// the page stays as it was, and the command goes no further: the patient is not loaded again
// over what was typed.
TEST_F(DemoMainWindow, ADatabaseErrorInACommandIsShownAndTheWindowGoesOn) {
  // A code the TEMPLATE table's integer column refuses: the server answers with an error.
  const auto refused = [](const String&, const String&) {
    CurrentTemplate.Code = "x";
    // The name is changed along with the code, so the test can tell whether both parts of the
    // current template are put back after the failed read.
    CurrentTemplate.Name = "refused";
    return true;
  };
  const auto expectTold = [](const std::vector<String>& told) {
    ASSERT_EQ(told.size(), 1u);
    ExpectToldNotRead(told[0], MsgListNotRead, "\"x\"");
  };
  // Declared before the script that collects boxes into it, so it outlives the script. It is
  // emptied before each further failure, because exactly one message is expected per command.
  std::vector<String> told;
  TModalScript script;
  KeepBoxes(script, told);
  {
    const TExceptionSink sink;
    TfmMain& window = Open("1");
    const TCertificatePage& page = window.Page();
    page.Field<TDIDOSEdit>(3, 1)->SetText(Utf8ToAnsi("홍길동"));
    CurrentChartNo = "100";
    const String name = CurrentTemplate.Name;
    const Integer last = LastTemplateCode;
    window.OnChooseTemplate = refused;
    window.TBtnSelect()->trigger();
    // An empty sink means the error was handled inside the command and told in a box. It did not
    // reach the handler for uncaught exceptions.
    EXPECT_EQ(sink.Seen(), "");
    expectTold(told);
    EXPECT_TRUE(window.isVisible());
    // The current template is the page's, not the one that could not be read.
    EXPECT_EQ(CurrentTemplate.Code, "1");
    EXPECT_EQ(CurrentTemplate.Name, name);
    EXPECT_EQ(LastTemplateCode, last);
    EXPECT_EQ(window.Page().Count(11), 2);
    EXPECT_EQ(CertificateTableName, "JDSJINDAN");
    EXPECT_EQ(page.Field<TDIDOSEdit>(3, 1)->Text(), Utf8ToAnsi("홍길동"));
    // A code that is a number, not read because the server went away: the last template kept is
    // still the page's.
    told.clear();
    // Code 2 could well be kept as the last template, since it is a number, where "x" could not.
    // This case shows that LastTemplateCode changes after a successful read and not before it.
    window.OnChooseTemplate = [](const String&, const String&) {
      CurrentTemplate.Code = "2";
      return true;
    };
    auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
    ASSERT_NE(nullptr, provider);
    // The port is changed before the connection is dropped, so the next command has to reconnect
    // and meets a port where nobody listens. It is set back straight after the command and before
    // the assertions, as one of those could leave the test with the shared provider still pointing
    // there.
    provider->SetPort(UnusedLoopbackPort());
    SharedConnection()->Disconnect();
    window.TBtnSelect()->trigger();
    provider->SetPort(0);
    ASSERT_EQ(told.size(), 1u);
    ExpectToldNotRead(told[0], MsgListNotRead, "Cannot connect");
    EXPECT_EQ(CurrentTemplate.Code, "1");
    EXPECT_EQ(LastTemplateCode, last);
  }
  window_.reset();
  told.clear();
  // The first show's build as well.
  const TExceptionSink sink;
  // Here the failing read happens during show, with no earlier page to fall back on: the window
  // appears, but empty.
  TfmMain& window = Open("x");
  EXPECT_EQ(sink.Seen(), "");
  expectTold(told);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.Page().MadeControlCount(), 0);
  // Not built: the next show builds it.
  EXPECT_FALSE(window.PageBuilt);
}

TEST_F(DemoMainWindow, ATemplateThatCannotBeBuiltIsNeitherSavedNorPrinted) {
  {
    TObserver observer;
    // The layout is plain text of two lines that is no layout. The doubled backslashes reach the
    // server as an escape string, where they become a carriage return and a line feed.
    observer.Execute(
        std::string("INSERT INTO template (code, name, filename, sdate, did) VALUES (") + kBrokenCode +
        ", 'broken', 'BROKEN', '2024-01-02', E'not a layout\\r\\nat all') ON CONFLICT DO NOTHING");
  }
  TfmMain& window = Open("1");
  // Saving must be possible beforehand, or the later check that it is switched off would prove
  // nothing.
  ASSERT_TRUE(window.TBtnSave()->isEnabled());
  const QString caption = window.windowTitle();
  // No row for the code: a notice, and the page stays.
  {
    TModalScript script;
    script.OnBox(MsgTemplateNotFound, mrOk);
    window.OnChooseTemplate = [](const String&, const String&) {
      CurrentTemplate.Code = "9999";
      return true;
    };
    window.TBtnSelect()->trigger();
  }
  // A missing row is met before anything is taken down, so the old page, its caption and its
  // commands remain. The unreadable layout below is different: its row exists, and the old page is
  // already gone when the layout fails.
  EXPECT_EQ(window.Page().Count(11), 2);
  EXPECT_TRUE(window.TBtnSave()->isEnabled());
  EXPECT_EQ(window.windowTitle(), caption);
  // A layout the program cannot read: an empty page that is not to be stored or printed.
  {
    TModalScript script;
    script.OnBox(MsgLayoutUnreadable, mrOk);
    window.OnChooseTemplate = [](const String&, const String&) {
      CurrentTemplate.Code = kBrokenCode;
      return true;
    };
    window.TBtnSelect()->trigger();
  }
  EXPECT_EQ(window.Page().MadeControlCount(), 0);
  // The toolbar and the menu each have their own action for saving and printing, so both are
  // checked; one left enabled would be a way round the block.
  EXPECT_FALSE(window.TBtnSave()->isEnabled());
  EXPECT_FALSE(window.MenuFormSave()->isEnabled());
  EXPECT_FALSE(window.TBtnPrint()->isEnabled());
  EXPECT_FALSE(window.MenuFormPrint()->isEnabled());
  // A good template again.
  window.OnChooseTemplate = [](const String&, const String&) {
    CurrentTemplate.Code = "1";
    return true;
  };
  window.TBtnSelect()->trigger();
  // The block is lifted by the next template that builds. It does not last for the life of the
  // window.
  EXPECT_TRUE(window.TBtnSave()->isEnabled());
  EXPECT_TRUE(window.TBtnPrint()->isEnabled());
  EXPECT_TRUE(window.MenuFormSave()->isEnabled());
}

TEST_F(DemoMainWindow, CancellingTheFirstChoiceClosesWithoutTheQuestion) {
  // Written before the window is created, because the last template's code is read at creation.
  TIniFile(IniFileName()).WriteInteger("LAST FORM", "CODE", 3);
  TfmMain& window = Open("");
  EXPECT_FALSE(window.PageBuilt);
  String preset;
  String cancel;
  window.OnChooseTemplate = [&](const String& code, const String& caption) {
    preset = code;
    cancel = caption;
    return false;
  };
  const TModalScript script;  // any box would fail the test
  window.TBtnSelect()->trigger();
  // With no current template the choice is preset with the last one used, 3. When a page stands,
  // its own code is passed instead.
  EXPECT_EQ(preset, "3");
  // With no page built yet, cancelling means closing the window, and the button says so. Once a
  // page stands the caption is CapCancel and a cancel leaves the window open.
  EXPECT_EQ(cancel, main_texts::CapClose);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(DemoMainWindow, OneArgumentIsAChartNumberNotAUserAndPassword) {
  CurrentTemplate.Code = "1";
  window_ = std::make_unique<TfmMain>();
  // Set between construction and show, because the first show is what reads the arguments.
  window_->Arguments = {"100"};
  window_->show();
  EXPECT_EQ(CurrentChartNo, "100");
  window_.reset();
  window_ = std::make_unique<TfmMain>();
  window_->Arguments = {"user01", "secret"};
  window_->show();
  EXPECT_EQ(CurrentChartNo, "");
  // Accepts the choice without changing the code, so the same template is built again. That second
  // build must not pick up the first of the two arguments as a chart number either.
  window_->OnChooseTemplate = [](const String&, const String&) { return true; };
  window_->TBtnSelect()->trigger();
  EXPECT_EQ(CurrentChartNo, "");
}

TEST_F(DemoMainWindow, TheHelpMenuOpensTheTwoPages) {
  TfmMain& window = Open("1");
  auto opener = std::make_shared<TRecordingOpener>();
  // Replaces the opener for the whole program, so no browser is started; TearDown removes it
  // again. The pointer is shared, so the test can still read what was recorded.
  SetUrlOpener(opener);
  EXPECT_EQ(window.MenuHelpTamrik()->text(), QStringLiteral(u"(주)Tamrik"));
  EXPECT_EQ(window.MenuHelpVelmora()->text(), QStringLiteral(u"Velmora"));
  window.MenuHelpTamrik()->trigger();
  window.MenuHelpVelmora()->trigger();
  EXPECT_EQ(opener->opened, (std::vector<String>{MakerHomePageAddress(), HealthInfoSiteAddress()}));
}

TEST_F(DemoMainWindow, ScreenshotsAtFullSizeAndFittedWidth) {
  LoginUserName = Utf8ToAnsi("김진료");
  LoginUserID = "user01";
  CurrentTemplate.Code = "1";
  // Made without Open, since that would fix the work area. Here it has to follow the window's
  // width for the fit to take effect.
  window_ = std::make_unique<TfmMain>();
  window_->Arguments.clear();
  window_->resize(1024, 900);
  window_->show();
  QApplication::processEvents();
  SaveScreenshot(*window_, "100");
  window_->MenuViewRateClick(window_->MenuViewRate(9));
  QApplication::processEvents();
  SaveScreenshot(*window_, "fitwidth");
  // The window is 1024 wide, so the rate is at most (1024 - 40) * 100 / 564 = 174, and a little
  // less once borders and a scroll bar are taken off. Anything over 100 shows that the page was
  // enlarged.
  EXPECT_GT(ViewRate, 100);
}

}  // namespace
}  // namespace halvoy::test
