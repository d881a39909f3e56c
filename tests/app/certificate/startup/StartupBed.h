// The program's road in the test's own process: a drives root with the suite's settings naming
// the demo database (or a server that is down), the real login, check and constants modules, the
// demo's users, an instance lock of the test's own, and windows that stand in for the program's.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/certificate/startup/Startup.h"
#include "platform/rtl/RtlTypes.h"
#include "tests/app/foundation/db/ServerBed.h"
#include "tests/support/EnvScope.h"
#include "tests/support/SharedObjects.h"

namespace halvoy::test {

// The road's world for one test: the server bed with the demo database (or down), the login and
// check, crypto and hint modules beside the constants module, users user01 (김진료) and user02 (이내과) with
// their demo passwords, and $XDG_RUNTIME_DIR a folder of the test's own, so its instance lock and socket meet
// no other test's. The program's state is reset at both ends.
class TStartupBed {
 public:
  // serverDown: DBServer.ini names a loopback port nothing listens on.
  explicit TStartupBed(bool serverDown = false);
  ~TStartupBed();
  TStartupBed(const TStartupBed&) = delete;
  TStartupBed& operator=(const TStartupBed&) = delete;

  // The program's INI file ([LOGIN ID] LOGIN and the rest) and one value of it ("" when missing).
  std::filesystem::path IniFile() const;
  std::string IniValue(const std::string& section, const std::string& key) const;
  void WriteLastLogin(const std::string& userID) const;
  // The check module's log of logins; the login module's failures log.
  std::string LoginLog() const;

  // Runs the road with the command line given (CP949 arguments).
  TRunOutcome Run(IProgramWindows& windows, const std::vector<std::string>& arguments);

 private:
  TServerBed server_;
  std::string options_backup_;  // empty: nothing to put back
  TempFolder runtime_;
  TEnvScope runtime_env_{"XDG_RUNTIME_DIR", runtime_.Path().c_str()};
};

// Answers the login module's own dialog (it runs a modal loop of its own) once it is up: checks
// the user ID it shows, types the user and password given and presses OK, or Cancel for an empty
// password; with a screenshot name it keeps a picture of the filled dialog.
void AnswerLoginDialog(const std::string& expectUser, const std::string& typeUser,
                       const std::string& password, const std::string& screenshot = {});

// Windows that stand in for the program's: the template choice answers as told; the main window
// is a plain widget; the message loop runs the test's action on it. Each records what happened.
class TStandInWindows : public IProgramWindows {
 public:
  // Installs its message loop for its life.
  explicit TStandInWindows(bool choose = true);
  ~TStandInWindows() override;

  bool ChooseTemplate() override;
  QWidget& CreateWindows() override;
  void FreeWindows() override;

  // What the road asked for, in order: "choose", "create", "loop", "free".
  std::vector<std::string> Calls;
  // Run as the template choice is asked for.
  std::function<void()> AtChoose;
  // Run inside the message loop; the loop then ends.
  std::function<void(QWidget&)> InLoop;
  // Run as the windows are freed, to see what still lives then.
  std::function<void()> AtFree;

 private:
  bool choose_;
  std::unique_ptr<QWidget> main_;
};

}  // namespace halvoy::test
