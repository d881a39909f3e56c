#include "app/certificate/startup/Startup.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/foundation/controls/ResMan.h"
#include "app/foundation/db/ConnectionTest.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/settings/DlgID.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/InstanceLock.h"
#include "platform/os/Program.h"
#include "platform/rtl/Exceptions.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/InstanceActivation.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// 로그인에 실패하였습니다. 잠시 후 다시 시도해 보시고\r\n
// 같은 상황이 반복되면 (주)Tamrik 담당 영업사원에게 연락해 주시기 바랍니다
constexpr char MsgLoginFailed[] =
    "\xB7\xCE\xB1\xD7\xC0\xCE\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xCF\xBF\xB4\xBD\xC0\xB4\xCF\xB4\xD9. "
    "\xC0\xE1\xBD\xC3 \xC8\xC4 \xB4\xD9\xBD\xC3 \xBD\xC3\xB5\xB5\xC7\xD8 \xBA\xB8\xBD\xC3\xB0\xED\r\n"
    "\xB0\xB0\xC0\xBA \xBB\xF3\xC8\xB2\xC0\xCC \xB9\xDD\xBA\xB9\xB5\xC7\xB8\xE9 (\xC1\xD6)Tamrik "
    "\xB4\xE3\xB4\xE7 \xBF\xB5\xBE\xF7\xBB\xE7\xBF\xF8\xBF\xA1\xB0\xD4 \xBF\xAC\xB6\xF4\xC7\xD8 "
    "\xC1\xD6\xBD\xC3\xB1\xE2 \xB9\xD9\xB6\xF8\xB4\xCF\xB4\xD9";

constexpr char kLoginSection[] = "LOGIN ID";
constexpr char kLoginKey[] = "LOGIN";

TMessageLoop& MessageLoop() {
  static TMessageLoop loop;
  return loop;
}

// An error a handler did not deal with (HandleException): its message in an error box, for as long
// as the road runs; the handler before it comes back after.
class TErrorBoxes {
 public:
  TErrorBoxes() : previous_(ApplicationExceptionHandler()) {
    SetApplicationExceptionHandler(TExceptionEvent(nullptr, &Show));
  }
  TErrorBoxes(const TErrorBoxes&) = delete;
  TErrorBoxes& operator=(const TErrorBoxes&) = delete;
  ~TErrorBoxes() { SetApplicationExceptionHandler(previous_); }

 private:
  static void Show(void*, TObject*, const Exception& error) {
    // A box belongs to the main thread; elsewhere the error goes to the error output.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      ShowException(error);
      return;
    }
    ShowMessageBox(error.Message(), mtError, mbOKOnly);
  }

  TExceptionEvent previous_;
};

void RunMessageLoop(QWidget& mainWindow) {
  if (MessageLoop()) {
    MessageLoop()(mainWindow);
    return;
  }
  mainWindow.show();
  mainWindow.raise();
  mainWindow.activateWindow();
  QApplication::exec();
}

// What the road made, freed in the reverse order whichever step it ends at: the windows while
// the connection lives, then the option cache (its pending writes need the connection), the
// road's hold on the connection, the data module, the login record and the resource manager, and
// the instance lock last.
class TRunResources {
 public:
  explicit TRunResources(IProgramWindows& windows) : windows_(windows) {}
  TRunResources(const TRunResources&) = delete;
  TRunResources& operator=(const TRunResources&) = delete;
  ~TRunResources() {
    // A request to come to the front, read while a box of the shut-down runs its loop, finds no
    // freed window, even when the loop ended by an exception.
    if (activation != nullptr) activation->SetWindow(nullptr);
    ForgetUnionColumnsAhead();
    if (windows_made_) windows_.FreeWindows();
    FreeOptionCache();
    connection.reset();
    dmUserConfig = nullptr;
    config.reset();
    record.reset();
    FreeResManager();
    activation.reset();
    lock.reset();
  }

  void WindowsMade() noexcept { windows_made_ = true; }

  // A query the road holds from the connection test to the end, so the connection the test made is
  // the one the start dialog and the windows use (the last query's end closes it).
  TOwned<TtsQuery> connection;
  std::unique_ptr<TInstanceLock> lock;
  std::unique_ptr<TInstanceActivation> activation;
  std::unique_ptr<TdmUserConfig> config;
  std::unique_ptr<TLoginRecord> record;

 private:
  IProgramWindows& windows_;
  bool windows_made_ = false;
};

}  // namespace

int ExitCodeOf(TRunOutcome outcome) noexcept {
  return outcome == TRunOutcome::NoConnection || outcome == TRunOutcome::LoginFailed ? 1 : 0;
}

TMessageLoop SetMessageLoop(TMessageLoop loop) {
  TMessageLoop previous = std::move(MessageLoop());
  MessageLoop() = std::move(loop);
  return previous;
}

TRunOutcome RunCertificateProgram(IProgramWindows& windows) {
  ApplyDateFormats();
  // The application's name, not a display name: the desktop would add a display name to every
  // window's title.
  QCoreApplication::setApplicationName(ToQString(TextIssueCaption));
  const TErrorBoxes errorBoxes;

  TRunResources run(windows);
  run.connection = MakeOwned<TtsQuery>(nullptr);
  if (!ConnectAtStartup(true)) return TRunOutcome::NoConnection;
  const bool fromCommandLine = ParamCount() >= 2;
  // The start dialog's first statement, a catalogue probe, runs beside the lock and the login
  // when nothing waits for the user in between; the server warms a new session's catalogue
  // meanwhile. No query is made until it has ended; the dialog takes its answer.
  if (fromCommandLine) AskUnionColumnsAhead();

  run.lock = std::make_unique<TInstanceLock>(TextIssueCaption);
  if (!run.lock->Owned()) {
    // Held elsewhere, or no lock could be made at all: either way another instance is taken to
    // run, as with a mutex that could not be created. Nothing is shown; a lock that could not be
    // made is told on the error output, where whoever starts the program can read why it ended.
    if (!run.lock->HeldElsewhere()) std::fprintf(stderr, "instance lock: %s\n", run.lock->Error().c_str());
    ActivateFirstInstance(TextIssueCaption);
    return TRunOutcome::OtherInstance;
  }
  run.activation = std::make_unique<TInstanceActivation>(TextIssueCaption);

  run.config = std::make_unique<TdmUserConfig>();
  dmUserConfig = run.config.get();
  TDlgID& login = *run.config->DlgID();
  if (fromCommandLine) {
    login.UserID = ParamStr(1);
    login.Password = ParamStr(2);
    login.BeforeMessage = &AwaitUnionColumnsAhead;
  } else {
    String lastLogin;
    run.config->ReadString(kLoginSection, kLoginKey, lastLogin);
    login.UserID = lastLogin;
  }

  run.record = std::make_unique<TLoginRecord>();
  run.config->LoginRecord = run.record.get();
  CreateResManager();

  if (!login.Execute(*run.record, !fromCommandLine)) {
    // A box runs the event loop, which would run here what the probe's query posts from its
    // thread while that thread still works on the query and the connection.
    AwaitUnionColumnsAhead();
    if (login.ModalResult != 0 && !login.LogIn) ShowMessageBox(MsgLoginFailed, mtInformation, mbOKOnly);
    return TRunOutcome::LoginFailed;
  }

  LoginUserID = run.record->UserID.Str();
  LoginUserName = run.record->UserName.Str();
  SetWorkstationID(login.PCID);
  SetCurrentUserID(LoginUserID);
  run.config->WriteString(kLoginSection, kLoginKey, LoginUserID);

  AwaitUnionColumnsAhead();
  if (!windows.ChooseTemplate()) return TRunOutcome::TemplateNotChosen;

  run.WindowsMade();
  QWidget& mainWindow = windows.CreateWindows();
  run.activation->SetWindow(&mainWindow);
  RunMessageLoop(mainWindow);
  return TRunOutcome::Ran;
}

}  // namespace halvoy
