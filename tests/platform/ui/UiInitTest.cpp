/*
 * Starts the test program again as a child process, since Qt allows one application object at a
 * time and the parent's is already running. The child takes two applications through their lives
 * in turn, posting to one shared receiver, and its count of failed checks should come back as the
 * exit code, where the parent expects 0.
 */
#include "tests/platform/ui/UiInitTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Object.h"
#include "platform/ui/UiInit.h"

namespace halvoy::test {

namespace {

struct TReceiver : TObject {
  int calls = 0;
  void Call() { ++calls; }
};

}  // namespace

int RunApplicationLifetime(int argc, char** argv) {
  // Outlives both applications, so a post still queued never points at a dead object.
  TReceiver receiver;
  const auto post = [&] { return PostToMainThread(MakeMethod<&TReceiver::Call>(&receiver)); };
  int failures = 0;
  const auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "application lifetime: %s\n", what);
      ++failures;
    }
  };
  {
    QApplication application(argc, argv);
    InitializeUi();
    check(post(), "a post while the application lives is refused");
    // The program forgets FinalizeUi.
  }
  check(!post(), "a post after the application went is taken");
  {
    QApplication application(argc, argv);
    InitializeUi();
    check(post(), "the second application takes no posts");
    QCoreApplication::processEvents();
    // The first application's post was never pumped; had it survived into this queue, calls would
    // be 2.
    check(receiver.calls == 1, "the second application's post never arrived");
    FinalizeUi();
    check(!post(), "a post after FinalizeUi is taken");
  }
  return failures;
}

namespace {

TEST(UiInitTest, TheDispatcherGoesWithTheApplication) {
  QProcess run;
  // Lets the child's stderr lines, which name the failed check, show in this test's output.
  run.setProcessChannelMode(QProcess::ForwardedChannels);
  run.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kApplicationLifetimeRun)});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 0);
}

}  // namespace
}  // namespace halvoy::test
