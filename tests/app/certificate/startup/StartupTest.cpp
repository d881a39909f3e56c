// The program's road from start to end in the test's own process: the command-line forms, the
// last login in the INI file, the one instance, the refused and the cancelled login, the cancelled
// template choice, a server that is down, and what is left once the road ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/startup/Startup.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/foundation/controls/ResMan.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/DlgID.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/InstanceLock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/InstanceActivation.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/startup/StartupBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {
namespace {

const String kRefused = Utf8ToAnsi(
    "로그인에 실패하였습니다. 잠시 후 다시 시도해 보시고\r\n같은 상황이 반복되면 (주)Tamrik 담당 "
    "영업사원에게 연락해 주시기 바랍니다");

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof(name) - 1);
  return name;
}

// What a road leaves once it has ended: no connection, no data module or resource manager, the
// instance lock free for the next start, no window.
void ExpectNothingLeft() {
  EXPECT_EQ(SharedConnection(), nullptr);
  EXPECT_EQ(LiveQueryCount(), 0);
  EXPECT_EQ(dmUserConfig, nullptr);
  EXPECT_EQ(ResManager(), nullptr);
  const TInstanceLock next(TextIssueCaption);
  EXPECT_TRUE(next.Owned()) << "the instance lock is still held";
  EXPECT_FALSE(std::filesystem::exists(InstanceSocketPath(TextIssueCaption))) << "the socket is left";
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
}

class DemoStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    bed_ = std::make_unique<TStartupBed>();
  }
  void TearDown() override {
    if (bed_ != nullptr) ExpectNothingLeft();
    bed_.reset();
  }
  std::unique_ptr<TStartupBed> bed_;
};

// Two or more arguments are the user ID and the password: no login dialog; the user, the name,
// the workstation and the INI's last login come from the login; a third argument is not used.
TEST_F(DemoStartup, TwoOrMoreArgumentsLogInWithoutTheDialog) {
  const std::vector<std::vector<std::string>> commandLines = {{"user01", "doctor01"},
                                                              {"user01", "doctor01", "0000001"}};
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments.size());
    bed_->WriteLastLogin("user02");
    const TModalScript script;  // any box or dialog of the seams fails the test
    TStandInWindows windows;
    windows.InLoop = [&](QWidget&) {
      EXPECT_EQ(LoginUserID, "user01");
      EXPECT_EQ(LoginUserName, Utf8ToAnsi("김진료"));
      EXPECT_EQ(CurrentUserID(), "user01");
      EXPECT_EQ(WorkstationID(), HostName());
      ASSERT_NE(dmUserConfig, nullptr);
      ASSERT_NE(dmUserConfig->LoginRecord, nullptr);
      EXPECT_EQ(dmUserConfig->LoginRecord->UserID.Str(), "user01");
      EXPECT_NE(ResManager(), nullptr);
      EXPECT_EQ(dmUserConfig->DlgID()->Password, "doctor01");
    };
    EXPECT_EQ(bed_->Run(windows, arguments), TRunOutcome::Ran);
    EXPECT_EQ(windows.Calls, (std::vector<std::string>{"choose", "create", "loop", "free"}));
    EXPECT_EQ(bed_->IniValue("LOGIN ID", "LOGIN"), "user01");
    EXPECT_NE(bed_->LoginLog().find("\tuser01\t1\n"), std::string::npos) << "the check module was told";
  }
}

// One argument (a chart number) or none: the login dialog shows the INI's last user ID (empty
// when there is none); the user logged in becomes the last login.
TEST_F(DemoStartup, OneArgumentOrNoneShowsTheDialogWithTheLastUser) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* lastLogin;  // nullptr: none in the INI
  };
  const Case cases[] = {{"a chart number", {"0000001"}, "user02"},
                        {"no argument", {}, "user02"},
                        {"no last login", {}, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bed_->WriteLastLogin(c.lastLogin != nullptr ? c.lastLogin : "");
    const TModalScript script;
    TStandInWindows windows;
    AnswerLoginDialog(c.lastLogin != nullptr ? c.lastLogin : "", "user01", "doctor01",
                      c.arguments.empty() && c.lastLogin != nullptr ? "login" : "");
    EXPECT_EQ(bed_->Run(windows, c.arguments), TRunOutcome::Ran);
    EXPECT_EQ(LoginUserID, "user01");
    EXPECT_EQ(bed_->IniValue("LOGIN ID", "LOGIN"), "user01");
  }
}

// A refused login shows the two-line message and ends; the last login stays. A cancelled login
// dialog ends without a message. Neither reaches the template choice.
TEST_F(DemoStartup, ARefusedOrCancelledLoginEnds) {
  {
    SCOPED_TRACE("refused on the command line");
    bed_->WriteLastLogin("user02");
    TModalScript script;
    script.OnDialog<TMessageForm>([](TMessageForm& box) {
      EXPECT_EQ(box.Text(), kRefused);
      EXPECT_EQ(box.DlgType(), mtInformation);
      EXPECT_EQ(box.Buttons(), mbOKOnly);
      return mrOk;
    });
    TStandInWindows windows;
    const TRunOutcome outcome = bed_->Run(windows, {"user01", "wrong"});
    EXPECT_EQ(outcome, TRunOutcome::LoginFailed);
    EXPECT_EQ(ExitCodeOf(outcome), 1);
    EXPECT_TRUE(windows.Calls.empty());
    EXPECT_EQ(bed_->IniValue("LOGIN ID", "LOGIN"), "user02");
    EXPECT_EQ(LoginUserID, "");
  }
  ExpectNothingLeft();
  {
    SCOPED_TRACE("refused in the dialog");
    TModalScript script;
    script.OnBox(kRefused, mrOk);
    TStandInWindows windows;
    AnswerLoginDialog("user02", "user02", "doctor01");
    EXPECT_EQ(bed_->Run(windows, {}), TRunOutcome::LoginFailed);
    EXPECT_TRUE(windows.Calls.empty());
    EXPECT_EQ(bed_->IniValue("LOGIN ID", "LOGIN"), "user02");
  }
  ExpectNothingLeft();
  {
    SCOPED_TRACE("cancelled");
    const TModalScript script;  // no message
    TStandInWindows windows;
    AnswerLoginDialog("user02", "", "");
    EXPECT_EQ(bed_->Run(windows, {}), TRunOutcome::LoginFailed);
    EXPECT_TRUE(windows.Calls.empty());
  }
  EXPECT_EQ(bed_->LoginLog(), "") << "the check module hears of no failed login";
}

// The refusal's box runs the event loop, which runs what the probe's query posted from its thread:
// the road waits for the probe asked ahead of a command-line login before the box shows.
bool probe_waited_for = false;
void NoteProbeWaitedFor() { probe_waited_for = true; }

TEST_F(DemoStartup, TheProbeAskedAheadHasEndedBeforeARefusalIsShown) {
  probe_waited_for = false;
  SetUnionProbeWaitHookForTests(&NoteProbeWaitedFor);
  struct TUnhook {
    ~TUnhook() { SetUnionProbeWaitHookForTests(nullptr); }
  } unhook;
  bool shown = false;
  TModalScript script;
  script.OnDialog<TMessageForm>([&](TMessageForm& box) {
    shown = true;
    EXPECT_EQ(box.Text(), kRefused);
    EXPECT_TRUE(probe_waited_for) << "the box shows while the probe's thread may still run";
    return mrOk;
  });
  TStandInWindows windows;
  EXPECT_EQ(bed_->Run(windows, {"user01", "wrong"}), TRunOutcome::LoginFailed);
  EXPECT_TRUE(shown);
}

// A cancelled template choice ends the program without a message, after the last login was
// written; no window is made.
TEST_F(DemoStartup, ACancelledTemplateChoiceEndsAfterTheLastLoginIsWritten) {
  bed_->WriteLastLogin("user02");
  const TModalScript script;
  TStandInWindows windows(false);
  const TRunOutcome outcome = bed_->Run(windows, {"user01", "doctor01"});
  EXPECT_EQ(outcome, TRunOutcome::TemplateNotChosen);
  EXPECT_EQ(ExitCodeOf(outcome), 0);
  EXPECT_EQ(windows.Calls, std::vector<std::string>{"choose"});
  EXPECT_EQ(bed_->IniValue("LOGIN ID", "LOGIN"), "user01");
}

// The connection the test made is the one the template choice finds; the windows go while
// everything they need still lives: the connection of their queries, the data module, the login
// record and the instance lock. Then all of it goes.
TEST_F(DemoStartup, WindowsAreFreedWhileTheConnectionAndTheLockLive) {
  const TModalScript script;
  TStandInWindows windows;
  windows.AtChoose = [] {
    ASSERT_NE(SharedConnection(), nullptr) << "the connection test's connection was closed";
    EXPECT_TRUE(SharedConnection()->Connected());
  };
  TOwned<TtsQuery> mainQuery;
  windows.InLoop = [&](QWidget&) {
    // The main window's query holds the connection for the run.
    mainQuery = MakeOwned<TtsQuery>(nullptr);
    mainQuery->SQL()->SetText("select 1");
    mainQuery->OpenAll();
  };
  windows.AtFree = [&] {
    EXPECT_NE(SharedConnection(), nullptr);
    EXPECT_NE(dmUserConfig, nullptr);
    EXPECT_NE(ResManager(), nullptr);
    const TInstanceLock other(TextIssueCaption);
    EXPECT_TRUE(other.HeldElsewhere()) << "the lock went before the windows";
    mainQuery.reset();
  };
  EXPECT_EQ(bed_->Run(windows, {"user01", "doctor01"}), TRunOutcome::Ran);
  EXPECT_EQ(windows.Calls.back(), "free");
}

// While the road runs, an error a window's handler leaves to the program (HandleException) is
// shown to the user: its message in an error box. The windows' titles are their own: the program
// is named, but no display name is set, which the desktop would add to every title.
TEST_F(DemoStartup, AnErrorLeftToTheProgramIsShownInAnErrorBox) {
  const TExceptionEvent before = ApplicationExceptionHandler();
  TModalScript script;
  String shown;
  script.OnDialog<TMessageForm>([&](TMessageForm& box) {
    EXPECT_EQ(box.DlgType(), mtError);
    shown = box.Text();
    return mrOk;
  });
  TStandInWindows windows;
  windows.InLoop = [&](QWidget&) {
    const auto query = MakeOwned<TtsQuery>(nullptr);
    query->SQL()->SetText("select * from NO_SUCH_TABLE_HERE");
    try {
      query->Open();
      ADD_FAILURE() << "the query opened";
    } catch (const Exception&) {
      HandleException(nullptr);
    }
    // From another thread: no box (boxes are the main thread's), the error output instead.
    std::thread worker([] {
      try {
        throw Exception("from a worker");
      } catch (const Exception&) {
        HandleException(nullptr);
      }
    });
    worker.join();

    EXPECT_EQ(QCoreApplication::applicationName(), ToQString(TextIssueCaption));
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("another"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("another"))
        << "a display name of its own is added to every window title";
    QCoreApplication::setApplicationName(name);
  };
  EXPECT_EQ(bed_->Run(windows, {"user01", "doctor01"}), TRunOutcome::Ran);
  EXPECT_NE(AnsiToUtf8(LowerCase(shown)).find("no_such_table_here"), std::string::npos) << AnsiToUtf8(shown);
  EXPECT_TRUE(ApplicationExceptionHandler() == before) << "the road's handler outlived it";
}

// While an instance runs, a second start gives way: it asks the first to come to the front and
// ends without a login. The running instance brings its minimised main window back when asked.
TEST_F(DemoStartup, ASecondStartBringsTheFirstToTheFront) {
  {
    SCOPED_TRACE("the second start");
    const TInstanceLock first(TextIssueCaption);
    ASSERT_TRUE(first.Owned());
    const TInstanceActivation listener(TextIssueCaption);
    ASSERT_TRUE(listener.Listening());
    const TModalScript script;
    TStandInWindows windows;
    // The request is read once the loop runs again; the second start does not wait for it.
    const TRunOutcome outcome = bed_->Run(windows, {"user01", "doctor01"});
    EXPECT_EQ(outcome, TRunOutcome::OtherInstance);
    EXPECT_EQ(ExitCodeOf(outcome), 0);
    EXPECT_TRUE(windows.Calls.empty());
    EXPECT_EQ(bed_->LoginLog(), "") << "no login";
    ProcessEventsUntil([&] { return listener.Requests() == 1; });
    EXPECT_EQ(listener.Requests(), 1);
  }
  {
    SCOPED_TRACE("the first instance");
    const TModalScript script;
    TStandInWindows windows;
    windows.InLoop = [&](QWidget& window) {
      window.showMinimized();
      ASSERT_TRUE(window.isMinimized());
      std::atomic<bool> asked{false};
      std::atomic<bool> done{false};
      std::thread second([&] {
        asked = ActivateFirstInstance(TextIssueCaption);
        done = true;
      });
      ProcessEventsUntil([&] { return done && (!asked || !window.isMinimized()); });
      second.join();
      EXPECT_TRUE(asked);
      EXPECT_FALSE(window.isMinimized());
      window.hide();
    };
    EXPECT_EQ(bed_->Run(windows, {"user01", "doctor01"}), TRunOutcome::Ran);
  }
}

// The program itself, started while an instance runs: it connects, finds the instance, asks it to
// come to the front and ends at once with success, showing nothing.
TEST_F(DemoStartup, TheProgramGivesWayToTheRunningInstance) {
  const TInstanceLock first(TextIssueCaption);
  ASSERT_TRUE(first.Owned());
  const TInstanceActivation listener(TextIssueCaption);
  ASSERT_TRUE(listener.Listening());
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QString::fromLocal8Bit(HALVOY_PROGRAM),
                {QStringLiteral("user01"), QStringLiteral("doctor01")});
  ASSERT_TRUE(program.waitForStarted());
  // A whole sanitizer-built program connects and starts here: on a loaded machine that takes
  // longer than an event takes to arrive.
  EXPECT_TRUE(ProcessEventsUntil([&] { return program.state() == QProcess::NotRunning; }, 120));
  if (program.state() != QProcess::NotRunning) {
    program.kill();
    program.waitForFinished();
  }
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(listener.Requests(), 1);
  EXPECT_EQ(bed_->LoginLog(), "") << "no login";
}

// A server that is down: the connection test's message, then the end; no lock is taken and no
// login tried.
TEST(Startup, AServerThatIsDownEndsAfterTheConnectionMessage) {
  TStartupBed bed(true);
  TModalScript script;
  script.OnDialog<TMessageForm>([](TMessageForm& box) {
    const std::string text = AnsiToUtf8(box.Text());
    EXPECT_TRUE(text.find("데이터베이스 서버가") != std::string::npos ||
                text.find("인터넷 연결상태를") != std::string::npos)
        << text;
    EXPECT_EQ(box.DlgType(), mtError);
    return mrOk;
  });
  TStandInWindows windows;
  const TRunOutcome outcome = bed.Run(windows, {"user01", "doctor01"});
  EXPECT_EQ(outcome, TRunOutcome::NoConnection);
  EXPECT_EQ(ExitCodeOf(outcome), 1);
  EXPECT_TRUE(windows.Calls.empty());
  EXPECT_EQ(bed.LoginLog(), "");
  EXPECT_FALSE(std::filesystem::exists(InstanceLockPath(TextIssueCaption))) << "a lock was made";
  ExpectNothingLeft();
}

}  // namespace
}  // namespace halvoy::test
