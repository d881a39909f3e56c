// Lists and reads with the server gone: each window says in Korean that it could not read, with
// the server's reason under it, marks its grid rather than showing an empty list as the answer,
// and shows nothing through the application's error handler.
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/storage/FindSample.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/certificate/storage/SearchPa.h"
#include "app/certificate/template/SelCert.h"
#include "app/certificate/template/SelCert2.h"
#include "app/certificate/viewers/History.h"
#include "app/certificate/viewers/TRView.h"
#include "app/foundation/controls/ResMan.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/certificate/fillin/FinderTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

struct TReadCase {
  const char* name;
  // The text the clerk is told first, before the server's reason.
  const char* told;
  // The window's grid carries the mark of a list not read.
  bool marked;
  // The grid the mark stands on where the window has more than one; no other grid is marked.
  const char* grid;
  // Stops the server, opens the window (or runs its command) and gives it back to be checked and
  // freed.
  std::function<std::unique_ptr<QWidget>(const std::function<void()>& stop)> open;
};

class DemoReadFailure : public DemoFinderCase {
 protected:
  void SetUp() override {
    DemoFinderCase::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    had_resources_ = ResManager() != nullptr;
    CreateResManager();
    saved_ini_ = TRViewIniFileName;
    TRViewIniFileName = IniFileName() + ".TRVIEW.INI";
    // A query of the test's own makes the shared connection whose server goes away, and keeps it
    // while the windows come and go.
    probe_ = MakeOwned<TtsQuery>(nullptr);
    probe_->SQL()->SetText("select 1");
    probe_->Open();
    probe_->Close();
  }
  void TearDown() override {
    if (auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider())) provider->SetPort(0);
    if (!saved_ini_.empty()) TRViewIniFileName = saved_ini_;
    if (!had_resources_) FreeResManager();
    probe_.reset();
    DemoFinderCase::TearDown();
  }
  // The server stopped: the next connect finds nobody on its port.
  void StopServer() {
    auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
    ASSERT_NE(nullptr, provider);
    provider->SetPort(UnusedLoopbackPort());
    SharedConnection()->Disconnect();
  }

  TOwned<TtsQuery> probe_;
  bool had_resources_ = false;
  String saved_ini_;
};

const TReadCase kReadCases[] = {
    {"stored certificates", MsgLoadFailed, false, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto dialog = std::make_unique<TfmLoadCert>();
       dialog->SetTableName("JDSB1");
       dialog->SetIssueDate("2024-01-02");
       EXPECT_EQ(dialog->LoadChk(), mrCancel);
       EXPECT_FALSE(dialog->isVisible());
       return dialog;
     }},
    {"the stored-certificate list's searches", MsgListNotRead, true, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto dialog = std::make_unique<TfmLoadCert>();
       dialog->SetTableName("JDSB1");
       dialog->SetIssueDate("2024-01-02");
       dialog->show();
       Settle();
       dialog->BtnSeek()->click();
       // An unread list has no row to delete: nothing is asked, nothing said.
       dialog->cmdDelete()->click();
       return dialog;
     }},
    {"reference texts", MsgListNotRead, true, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto dialog = std::make_unique<TfmSample>();
       dialog->SetMode(TfmSample::kLoadMode);
       dialog->SetTableName("JDSSB1");
       dialog->show();
       Settle();
       // An unread list offers nothing to choose: the dialog stays, no "no texts" answer.
       dialog->cmdComplete()->click();
       EXPECT_TRUE(dialog->isVisible());
       return dialog;
     }},
    {"search across templates", MsgListNotRead, true, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto dialog = std::make_unique<TfrmSearchPa>();
       dialog->show();
       Settle();
       dialog->btnSearch()->click();
       return dialog;
     }},
    {"doctor list", MsgListNotRead, true, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto dialog = std::make_unique<TfrmDoctorList>();
       dialog->show();
       Settle();
       return dialog;
     }},
    {"template choice", MsgListNotRead, true, "GridTemplate",
     [](const std::function<void()>& stop) {
       stop();
       // It reads the clinic record as it is made, and its lists when shown.
       auto dialog = std::make_unique<TfmSelCert>();
       dialog->show();
       Settle();
       return dialog;
     }},
    // The library beside the registered list marks its own grid, whatever reads it.
    {"template library shown", MsgListNotRead, true, "GridDocLib",
     [](const std::function<void()>& stop) {
       auto dialog = std::make_unique<TfmSelCert>();
       dialog->show();
       Settle();
       stop();
       dialog->BtnLibrary()->click();
       EXPECT_TRUE(dialog->PanDocLib()->isVisible());
       return dialog;
     }},
    {"template library search", MsgListNotRead, true, "GridDocLib",
     [](const std::function<void()>& stop) {
       auto dialog = std::make_unique<TfmSelCert2>();
       dialog->show();
       Settle();
       dialog->BtnLibrary()->click();
       stop();
       dialog->BtnLSearch()->click();
       return dialog;
     }},
    {"template library sort", MsgListNotRead, true, "GridDocLib",
     [](const std::function<void()>& stop) {
       auto dialog = std::make_unique<TfmSelCert>();
       dialog->show();
       Settle();
       dialog->BtnLibrary()->click();
       stop();
       emit dialog->GridDocLib()->horizontalHeader()->sectionClicked(1);
       return dialog;
     }},
    {"visit history", MsgListNotRead, true, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto window = std::make_unique<TfmHistory>(THistoryHandOver{});
       window->Execute("", "8001011234567", 2024, 2024);
       Settle();
       return window;
     }},
    {"prescription viewer", MsgListNotRead, true, nullptr,
     [](const std::function<void()>& stop) {
       stop();
       auto viewer = std::make_unique<TfmTRView>();
       TDIDOSMemo names(nullptr);
       TDIDOSMemo codes(nullptr);
       viewer->Execute("", "8001011234567", 2024, 2024, "2024-01-02", &names, &codes);
       Settle();
       return viewer;
     }},
};

TEST_F(DemoReadFailure, EveryListSaysItCouldNotReadWithTheServersReason) {
  for (const TReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    // Each window is made with the server there; its case says when the server goes.
    dynamic_cast<TTestBedProvider&>(*SharedProvider()).SetPort(0);
    std::vector<String> told;
    TExceptionSink sink;
    std::unique_ptr<QWidget> window;
    {
      TModalScript script;
      KeepBoxes(script, told);
      window = c.open([this] { StopServer(); });
    }
    EXPECT_EQ(sink.Seen(), "");
    ASSERT_FALSE(told.empty());
    for (const String& text : told) {
      ExpectToldNotRead(text, c.told, "Cannot connect");
    }
    const auto* mark = window->findChild<QLabel*>("lbNotRead");
    if (c.grid != nullptr) {
      mark = nullptr;
      const auto* grid = window->findChild<QWidget*>(c.grid);
      ASSERT_NE(nullptr, grid);
      for (const QLabel* each : window->findChildren<QLabel*>("lbNotRead")) {
        if (grid->isAncestorOf(each)) {
          mark = each;
        } else {
          EXPECT_FALSE(each->isVisible()) << "a mark outside " << c.grid;
        }
      }
    }
    if (c.marked) {
      ASSERT_NE(nullptr, mark);
      EXPECT_TRUE(mark->isVisible());
      EXPECT_EQ(mark->text().toStdString(), "목록을 읽지 못했습니다.");
      if (window->isVisible()) SaveScreenshot(*window, std::to_string(&c - kReadCases));
    }
    window.reset();
    if (HasFatalFailure()) return;
  }
}

// The server back, the next read is the answer again and the mark goes; a session the server
// ended is connected again and the read run again before anything is told.
TEST_F(DemoReadFailure, TheNextReadAfterTheServerIsBackTakesTheMarkAway) {
  TfrmSearchPa dialog;
  dialog.show();
  Settle();
  const auto* mark = dialog.findChild<QLabel*>("lbNotRead");
  ASSERT_NE(nullptr, mark);
  const auto search = [&dialog] {
    std::vector<String> told;
    TModalScript script;
    KeepBoxes(script, told);
    dialog.btnSearch()->click();
    Settle();
    return told;
  };
  const auto notRead = [](const std::vector<String>& told) {
    return std::count_if(told.begin(), told.end(),
                         [](const String& text) { return text.rfind(MsgListNotRead, 0) == 0; });
  };
  StopServer();
  EXPECT_EQ(notRead(search()), 1);
  EXPECT_TRUE(mark->isVisible());
  dynamic_cast<TTestBedProvider&>(*SharedProvider()).SetPort(0);
  EXPECT_EQ(notRead(search()), 0);
  EXPECT_FALSE(mark->isVisible());
  TObserver observer;
  ASSERT_GE(observer.TerminateProgramSessions(), 1);
  EXPECT_EQ(notRead(search()), 0);
  EXPECT_FALSE(mark->isVisible());
}

// The reference texts read as the clerk types: with the server down the failure is told once, the
// mark stands while he types on, and the list comes back with the next character once the server
// does. Enter asks for the list and is answered each time, in Korean as the button is.
TEST_F(DemoReadFailure, TypingTellsAFailureOnceUntilAReadSucceeds) {
  const auto exec = [this](const char* sql) {
    probe_->SQL()->SetText(sql);
    probe_->ExecSQL();
  };
  exec("DROP TABLE IF EXISTS JDSSRF1");
  exec("CREATE TABLE JDSSRF1 (JDSID Integer, S_CODE VARCHAR(5), S_NAME VARCHAR(40))");
  std::vector<String> told;
  {
    TModalScript script;
    KeepBoxes(script, told);
    TfmSample dialog;
    dialog.SetMode(TfmSample::kLoadMode);
    dialog.SetTableName("JDSSRF1");
    const auto type = [&dialog](const char* text) {
      for (const char* letter = text; *letter != 0; ++letter)
        dialog.edName()->insert(QString(QChar(*letter)));
      Settle();
    };
    const auto enter = [&dialog] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(dialog.edName(), &press);
      Settle();
    };
    StopServer();
    dialog.show();
    Settle();
    const auto* mark = dialog.findChild<QLabel*>("lbNotRead");
    ASSERT_NE(nullptr, mark);
    EXPECT_EQ(told.size(), 1u);
    type("abc");
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(mark->isVisible());
    enter();
    EXPECT_EQ(told.size(), 2u);
    type("d");
    EXPECT_EQ(told.size(), 2u);
    EXPECT_TRUE(mark->isVisible());
    dynamic_cast<TTestBedProvider&>(*SharedProvider()).SetPort(0);
    type("e");
    EXPECT_EQ(told.size(), 2u);
    EXPECT_FALSE(mark->isVisible());
    EXPECT_TRUE(dialog.ListQuery().Active());
  }
  for (const String& text : told) ExpectToldNotRead(text, MsgListNotRead, "Cannot connect");
  exec("DROP TABLE JDSSRF1");
}

}  // namespace
}  // namespace halvoy::test
