/*
 * Checks that a title's lock has one holder at a time, within a process and across processes, and
 * that it is free again after release, destruction or the holder's exit. The fixture points
 * XDG_RUNTIME_DIR at its own folder, so the tests share no lock files with running programs.
 * Forked children report through their exit code what they saw.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/os/InstanceLock.h"
#include "platform/rtl/CodePage.h"
#include "tests/support/SharedObjects.h"

namespace halvoy {
namespace {

// XDG_RUNTIME_DIR names a fresh folder for the test.
class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // In a child process: 0 when it got the lock, 1 when another holder had it, 2 otherwise. The
  // child ends without destroying its lock object, so the system must drop the lock.
  static int TryInChild(const String& title) {
    const pid_t child = fork();
    if (child == 0) {
      TInstanceLock lock(title);
      // _exit runs no destructors and no exit handlers, so the child leaves both the lock and the
      // inherited test framework state alone.
      _exit(lock.Owned() ? 0 : lock.HeldElsewhere() ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no test expects, so it can't pass for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempFolder folder_;
  // Empty means the variable was unset before, which TearDown must tell apart from a variable set
  // to "".
  std::optional<std::string> saved_;
  const String title_ = Utf8ToAnsi("증명서 발급");
};

TEST_F(InstanceLockTest, ASecondHolderInAnotherProcessIsRefusedUntilTheFirstLetsGo) {
  {
    TInstanceLock first(title_);
    ASSERT_TRUE(first.Owned()) << first.Error();
    EXPECT_FALSE(first.HeldElsewhere());
    EXPECT_EQ(TryInChild(title_), 1);
    EXPECT_EQ(TryInChild(title_ + "2"), 0) << "another title is another lock";
    TInstanceLock second(title_);
    EXPECT_FALSE(second.Owned()) << "a second lock object of this process is refused too";
    EXPECT_TRUE(second.HeldElsewhere());
  }
  EXPECT_EQ(TryInChild(title_), 0) << "released when the holder is destroyed";
  // The child just above got this lock and exited without releasing it, so owning it here proves
  // that process exit frees it.
  TInstanceLock again(title_);
  EXPECT_TRUE(again.Owned()) << "a child that ended while holding it let it go";
  again.Release();
  EXPECT_FALSE(again.Owned());
  EXPECT_EQ(TryInChild(title_), 0);
}

TEST_F(InstanceLockTest, TheLockFileIsNamedFromTheTitleInTheRuntimeFolder) {
  const String path = InstanceLockPath(title_);
  EXPECT_EQ(path.rfind(folder_.Path().string() + "/halvoy-instance-", 0), 0u) << path;
  // One slash, the 16 characters of "halvoy-instance-", then 16 + 5 more, whatever the title's
  // length.
  EXPECT_EQ(path.size(), folder_.Path().string().size() + 1 + 16 + 16 + 5) << path;
  EXPECT_EQ(InstanceLockPath(title_), path);
  EXPECT_NE(InstanceLockPath(Utf8ToAnsi("증명서 발급2")), path);

  // A variable that is set but empty counts as no folder, and the path moves to a folder under
  // /tmp that carries the user's number.
  setenv("XDG_RUNTIME_DIR", "", 1);
  const String fallback = InstanceLockPath(title_);
  EXPECT_EQ(fallback.rfind("/tmp/halvoy-" + std::to_string(getuid()) + "/", 0), 0u) << fallback;
}

TEST_F(InstanceLockTest, AnUnusableRuntimeFolderIsAnErrorNotAnotherInstance) {
  setenv("XDG_RUNTIME_DIR", (folder_.Path() / "missing").c_str(), 1);
  TInstanceLock lock(title_);
  EXPECT_FALSE(lock.Owned());
  EXPECT_FALSE(lock.HeldElsewhere());
  EXPECT_NE(lock.Error().find("No such file or directory"), String::npos) << lock.Error();
}

}  // namespace
}  // namespace halvoy
