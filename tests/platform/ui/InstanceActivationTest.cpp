// The first instance's socket: a second start's request reaches it, a socket file left by an
// instance that ended is replaced, and with nobody listening the request fails at once.
#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/InstanceLock.h"
#include "platform/ui/InstanceActivation.h"
#include "tests/support/EnvScope.h"
#include "tests/support/SharedObjects.h"
#include "tests/support/ui/EventWait.h"

namespace halvoy::test {
namespace {

constexpr char kTitle[] = "instance activation test";

class InstanceActivationTest : public ::testing::Test {
 protected:
  TempFolder runtime_;
  TEnvScope runtime_env_{"XDG_RUNTIME_DIR", runtime_.Path().c_str()};

  // Sends a second start's request from a thread while this thread runs the loop.
  static bool Ask(const TInstanceActivation* listener) {
    std::atomic<bool> done{false};
    std::atomic<bool> asked{false};
    std::thread second([&] {
      asked = ActivateFirstInstance(kTitle);
      done = true;
    });
    ProcessEventsUntil([&] { return done && (listener == nullptr || listener->Requests() > 0); });
    second.join();
    return asked;
  }
};

TEST_F(InstanceActivationTest, TheSocketLiesBesideTheLock) {
  const String lock = InstanceLockPath(kTitle);
  const String socket = InstanceSocketPath(kTitle);
  EXPECT_EQ(std::filesystem::path(socket).parent_path(), std::filesystem::path(lock).parent_path());
  EXPECT_EQ(std::filesystem::path(socket).stem(), std::filesystem::path(lock).stem());
  EXPECT_EQ(std::filesystem::path(socket).extension(), ".sock");
}

TEST_F(InstanceActivationTest, ARequestBringsTheWindowBack) {
  QWidget window;
  window.show();
  window.showMinimized();
  TInstanceActivation listener(kTitle);
  ASSERT_TRUE(listener.Listening());
  listener.SetWindow(&window);
  EXPECT_TRUE(Ask(&listener));
  EXPECT_EQ(listener.Requests(), 1);
  EXPECT_FALSE(window.isMinimized());
}

// A file left where the socket goes (an instance that was killed) does not keep the next first
// instance deaf; the socket goes with the listener.
TEST_F(InstanceActivationTest, ALeftSocketFileIsReplacedAndRemovedAtTheEnd) {
  const std::string path = InstanceSocketPath(kTitle);
  std::ofstream(path) << "left over";
  {
    const TInstanceActivation listener(kTitle);
    ASSERT_TRUE(listener.Listening());
    EXPECT_TRUE(Ask(&listener));
    EXPECT_EQ(listener.Requests(), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(InstanceActivationTest, NobodyListeningRefusesTheRequest) { EXPECT_FALSE(Ask(nullptr)); }

}  // namespace
}  // namespace halvoy::test
