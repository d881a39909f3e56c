/*
 * Checks that Windows service calls reach systemd units and that unit states come back as Windows
 * states. The fixture writes a shell script that stands in for systemctl, so the controller starts
 * a real child process, while unit states and the log of calls are plain files that the test can
 * set and read. The remaining tests cover the name and state mappings and the replacement of the
 * shared controller.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/os/ServiceControl.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/FakeServiceController.h"

namespace halvoy {
namespace {

using test::FileBytes;
using test::TempFolder;

// A systemctl of the test's own: it logs its arguments and keeps each unit's state in a file of
// its folder (a unit without one is unknown); a "<unit>.refuse" file makes stop and start fail.
class SystemdControllerTest : public testing::Test {
 protected:
  // The script logs a call before acting on it, so refused calls are logged too. Its eval line
  // takes the last argument as the unit: with four arguments it becomes unit=${4}. For an unknown
  // unit, show still succeeds and only prints not-found, while stop and start exit with 5.
  void SetUp() override {
    test::WriteFileBytes(Script(),
                         "#!/bin/sh\n"
                         "dir=$(dirname \"$0\")\n"
                         "echo \"$*\" >> \"$dir/log\"\n"
                         "eval unit=\\${$#}\n"
                         "case \"$1\" in\n"
                         "show) if [ -f \"$dir/$unit\" ]; then echo LoadState=loaded; "
                         "echo ActiveState=$(cat \"$dir/$unit\"); "
                         "else echo LoadState=not-found; echo ActiveState=inactive; fi;;\n"
                         "stop) [ -f \"$dir/$unit.refuse\" ] && exit 1; [ -f \"$dir/$unit\" ] || exit 5; "
                         "echo inactive > \"$dir/$unit\";;\n"
                         "start) [ -f \"$dir/$unit.refuse\" ] && exit 1; [ -f \"$dir/$unit\" ] || exit 5; "
                         "echo active > \"$dir/$unit\";;\n"
                         "esac\n");
    // A newly written file isn't executable, and the controller has to run it as a program.
    chmod(Script().c_str(), 0755);
  }
  std::filesystem::path Script() const { return folder_.Path() / "systemctl"; }
  void SetState(const std::string& unit, const std::string& state) {
    test::WriteFileBytes(folder_.Path() / unit, state + "\n");
  }
  // The text includes the newline that both the script's echo and SetState write.
  std::string State(const std::string& unit) const { return FileBytes(folder_.Path() / unit); }
  std::string Log() const { return FileBytes(folder_.Path() / "log"); }

  TempFolder folder_;
};

TEST_F(SystemdControllerTest, StatusStopAndStartGoToTheUnitOfTheServiceName) {
  TSystemdServiceController controller(Script().string());
  // The Windows print spooler is the CUPS unit here, and the test asks for it in three letter
  // cases.
  SetState("cups.service", "active");
  Cardinal state = 0;
  ASSERT_TRUE(controller.QueryServiceState("Spooler", state));
  EXPECT_EQ(state, SERVICE_RUNNING);
  EXPECT_TRUE(controller.StopService("spooler"));
  EXPECT_EQ(State("cups.service"), "inactive\n");
  ASSERT_TRUE(controller.QueryServiceState("SPOOLER", state));
  EXPECT_EQ(state, SERVICE_STOPPED);
  EXPECT_TRUE(controller.StartService("Spooler"));
  EXPECT_EQ(State("cups.service"), "active\n");
  // The whole log is compared, so each call must run systemctl exactly once: a stop or start that
  // succeeds asks for no state afterwards. The "--" keeps the unit from being read as an option.
  EXPECT_EQ(Log(),
            "show --property=LoadState,ActiveState -- cups.service\n"
            "stop --no-ask-password -- cups.service\n"
            "show --property=LoadState,ActiveState -- cups.service\n"
            "start --no-ask-password -- cups.service\n");
}

TEST_F(SystemdControllerTest, RefusalsAndUnknownServicesAreFalse) {
  TSystemdServiceController controller(Script().string());
  Cardinal state = 0;
  EXPECT_FALSE(controller.QueryServiceState("postgresql", state)) << "no such unit";
  EXPECT_FALSE(controller.StopService("postgresql"));
  EXPECT_FALSE(controller.StartService("postgresql"));

  SetState("cups.service", "active");
  test::WriteFileBytes(folder_.Path() / "cups.service.refuse", "");
  // The script exits with 1 and the unit remains active, so the stop has failed.
  EXPECT_FALSE(controller.StopService("Spooler")) << "refused and still running";
  // The unit is already active here, yet a refused start is still reported as false.
  EXPECT_FALSE(controller.StartService("Spooler"));
  SetState("cups.service", "inactive");
  // After a refused stop the unit's state decides: it is inactive, so the goal is reached and the
  // call succeeds.
  EXPECT_TRUE(controller.StopService("Spooler")) << "refused, but stopped anyway";

  // The script prints whatever the state file holds, so a state it would never set itself can be
  // tested too.
  SetState("cups.service", "activating");
  ASSERT_TRUE(controller.QueryServiceState("Spooler", state));
  EXPECT_EQ(state, SERVICE_START_PENDING);

  // The calls above have filled the log. With the file gone, Log() reads as empty until the script
  // runs again.
  std::filesystem::remove(folder_.Path() / "log");
  for (const char* name : {"", "-H", "a b", "x;reboot", "$(id)"}) {
    EXPECT_FALSE(controller.QueryServiceState(name, state)) << name;
    EXPECT_FALSE(controller.StopService(name)) << name;
  }
  EXPECT_EQ(Log(), "") << "a name that is no unit never reaches systemctl";

  // When the program can't be started at all, the calls return false like any other failure.
  TSystemdServiceController missing((folder_.Path() / "no-systemctl").string());
  EXPECT_FALSE(missing.QueryServiceState("Spooler", state));
  EXPECT_FALSE(missing.StartService("Spooler"));
}

TEST(ServiceControlTest, UnitNamesAndStates) {
  const struct {
    const char* service;
    const char* unit;
  } units[] = {
      {"Spooler", "cups.service"},
      {"SPOOLER", "cups.service"},
      {"postgresql", "postgresql.service"},
      {"cups.socket", "cups.socket"},
      {"getty@tty1", "getty@tty1.service"},
      {"-x", ""},
      {"a/b", ""},
  };
  // A name with a unit suffix such as ".socket" is kept, others get ".service", and an empty
  // result marks a name that can't be a unit.
  for (const auto& c : units) EXPECT_EQ(TSystemdServiceController::UnitName(c.service), c.unit) << c.service;
  const struct {
    const char* active;
    Cardinal state;
  } states[] = {{"active", SERVICE_RUNNING},           {"reloading", SERVICE_RUNNING},
                {"activating", SERVICE_START_PENDING}, {"deactivating", SERVICE_STOP_PENDING},
                {"inactive", SERVICE_STOPPED},         {"failed", SERVICE_STOPPED}};
  // Several systemd states share one Windows state: a reloading unit still counts as running, and
  // a failed one as stopped.
  for (const auto& c : states) EXPECT_EQ(SystemdServiceState(c.active), c.state) << c.active;
}

TEST(ServiceControlTest, ATestInstallsItsOwnController) {
  // The test keeps its own typed pointer, since the log and the settings aren't reachable through
  // the shared controller.
  auto fake = std::make_shared<test::TFakeServiceController>();
  fake->states["Spooler"] = SERVICE_RUNNING;
  fake->refuseStart.insert("Spooler");
  SetServiceController(fake);
  Cardinal state = 0;
  EXPECT_TRUE(ServiceController()->QueryServiceState("Spooler", state));
  EXPECT_EQ(state, SERVICE_RUNNING);
  EXPECT_TRUE(ServiceController()->StopService("Spooler"));
  EXPECT_FALSE(ServiceController()->StartService("Spooler"));
  EXPECT_FALSE(ServiceController()->QueryServiceState("Other", state));
  // The refused start and the query for an unknown service are logged as well, with the service
  // names as given, not as units.
  EXPECT_EQ(fake->log, "query Spooler;stop Spooler;start Spooler;query Other;");
  // Null restores the systemd controller for the tests that follow.
  SetServiceController(nullptr);
  EXPECT_NE(dynamic_cast<TSystemdServiceController*>(ServiceController().get()), nullptr);
}

}  // namespace
}  // namespace halvoy
