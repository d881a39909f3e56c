#include "tests/app/certificate/startup/StartupBed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/Drives.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/suite/modules/LoginDialog.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {

namespace fs = std::filesystem;

namespace {

// The hashes come from python, which takes a while to start: made once per process.
const std::string& DemoUserLines() {
  static const std::string lines =
      UserFileLine("user01", "김진료", "doctor01") + UserFileLine("user02", "이내과", "doctor02");
  return lines;
}

}  // namespace

TStartupBed::TStartupBed(bool serverDown) {
  ResetProgramState();
  if (serverDown) {
    server_.WriteSettings({{"DBMSKind", "PostgreSQL"},
                           {"PGHostIpAddress", "127.0.0.1"},
                           {"PGHostName", "localhost"},
                           {"PGPort", std::to_string(UnusedLoopbackPort())}});
    server_.WriteCredentials(TServerBed::DemoUser(), TServerBed::DemoPassword(), TServerBed::DemoUser(),
                             TServerBed::DemoPassword());
    server_.InstallConstantsModule();
  } else {
    server_.UseDemoDatabase();
    // The process ID keeps the backups of test processes running at once apart: process 4711 uses
    // dba.foption_road_4711. With the server down the name stays empty, so the destructor leaves
    // the table alone.
    options_backup_ = "dba.foption_road_" + std::to_string(getpid());
    TObserver observer;
    // A run that died may have left a table under a reused process ID, and the create would fail
    // on it.
    observer.Execute("drop table if exists " + options_backup_);
    observer.Execute("create table " + options_backup_ + " as select * from dba.foption");
  }
  SetDbmsKind(kPostgreSql);
  // create_symlink throws if a link of that name exists or the Exe folder is missing, so the
  // server bed must be set up by now.
  for (const char* module : {"HLVResource.so", "HLVCheckImpl.so", "HLVCrypto.so", "HD432.so"})
    fs::create_symlink(fs::path(HALVOY_SUITE_MODULE_DIR) / module, server_.InstallFolder() / "Exe" / module);
  const fs::path users = fs::path(DrivePath(WindowsFolder())) / "HLVUsers.txt";
  WriteFileBytes(users, DemoUserLines());
  fs::permissions(users, fs::perms::owner_read | fs::perms::owner_write);
}

TStartupBed::~TStartupBed() {
  if (!options_backup_.empty()) {
    TObserver observer;
    // Rows are replaced rather than the table, because a table made by "create table as" lacks the
    // original's keys and defaults.
    observer.Execute("delete from dba.foption");
    observer.Execute("insert into dba.foption select * from " + options_backup_);
    observer.Execute("drop table " + options_backup_);
  }
  ResetProgramArguments();
  ResetProgramState();
  SetCurrentUserID(String());
  SetWorkstationID(String());
  // Tests set the printer and the print questions here; left in place, they would carry over into
  // the next test of the process.
  HospitalInfo() = THospitalInfo{};
}

fs::path TStartupBed::IniFile() const { return fs::path(DrivePath(WindowsFolder())) / IniFileName(); }

std::string TStartupBed::IniValue(const std::string& section, const std::string& key) const {
  const TdmUserConfig config;
  String value;
  config.ReadString(section, key, value);
  return value;
}

void TStartupBed::WriteLastLogin(const std::string& userID) const {
  const TdmUserConfig config;
  config.WriteString("LOGIN ID", "LOGIN", userID);
}

std::string TStartupBed::LoginLog() const {
  return FileBytes(fs::path(DrivePath(WindowsFolder())) / "HLVLogin.log");
}

TRunOutcome TStartupBed::Run(IProgramWindows& windows, const std::vector<std::string>& arguments) {
  SetProgramArguments(arguments);
  const TRunOutcome outcome = RunCertificateProgram(windows);
  ResetProgramArguments();
  return outcome;
}

void AnswerLoginDialog(const std::string& expectUser, const std::string& typeUser,
                       const std::string& password, const std::string& screenshot) {
  // The zero timer fires once an event loop turns, which is to be the dialog's own, so this is
  // called before the run. The strings are captured by copy because the caller's temporaries are
  // gone by then.
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no login dialog";
    EXPECT_EQ(dialog->objectName(), kLoginDialogName);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("증명서 발급"));
    auto* user = dialog->findChild<QLineEdit*>(kLoginUserEditName);
    auto* pass = dialog->findChild<QLineEdit*>(kLoginPasswordEditName);
    ASSERT_TRUE(user != nullptr && pass != nullptr);
    EXPECT_EQ(user->text().toStdString(), expectUser);
    if (password.empty()) {
      dialog->reject();
      return;
    }
    user->setText(QString::fromStdString(typeUser));
    pass->setText(QString::fromStdString(password));
    if (!screenshot.empty()) SaveScreenshot(*dialog, screenshot);
    dialog->accept();
  });
}

TStandInWindows::TStandInWindows(bool choose) : choose_(choose) {
  // The loop captures this object, so the destructor has to take it out again.
  SetMessageLoop([this](QWidget& window) {
    Calls.push_back("loop");
    if (InLoop) InLoop(window);
  });
}

TStandInWindows::~TStandInWindows() { SetMessageLoop(nullptr); }

bool TStandInWindows::ChooseTemplate() {
  Calls.push_back("choose");
  if (AtChoose) AtChoose();
  return choose_;
}

QWidget& TStandInWindows::CreateWindows() {
  Calls.push_back("create");
  main_ = std::make_unique<QWidget>();
  main_->setWindowTitle(QStringLiteral("stand-in main window"));
  return *main_;
}

void TStandInWindows::FreeWindows() {
  Calls.push_back("free");
  // The hook runs before the reset, while the main window still exists; afterwards the reference
  // from CreateWindows dangles.
  if (AtFree) AtFree();
  main_.reset();
}

}  // namespace halvoy::test
