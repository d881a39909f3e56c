/*
 * Checks that data modules appear in a global list in creation order, and that their create and
 * destroy handlers run while the module is listed. TLogModule writes the list's count from inside
 * each handler, so the log shows when listing happens relative to the events. The list is shared
 * by the whole process, so the tests compare with the count taken at their start.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/DataModule.h"
#include "platform/rtl/Exceptions.h"
#include "tests/platform/rtl/ExceptionSink.h"

namespace halvoy {
namespace {

// Creates a part in its create handler and frees it in its destroy handler, as the user
// configuration module does with its login component; the log records the order of events.
class TLogModule : public TDataModule {
  HALVOY_CLASS(TLogModule, TDataModule)
 public:
  TLogModule(TComponent* owner, std::string* log, bool failCreate = false)
      : TDataModule(owner), log_(log), fail_create_(failCreate) {
    // The base constructor has already finished when the handlers are set, so the create event has
    // to come later than that.
    SetOnCreate(MakeMethod<&TLogModule::DataModuleCreate>(this));
    SetOnDestroy(MakeMethod<&TLogModule::DataModuleDestroy>(this));
  }
  TComponent* part = nullptr;

 private:
  void DataModuleCreate(TObject*) {
    *log_ += "create(listed " + std::to_string(DataModuleCount()) + ");";
    // Throws before part is assigned, so the destroy handler later runs FreeAndNil on a null
    // pointer.
    if (fail_create_) throw EComponentError("no login component");
    // Created without an owner, so nothing but the destroy handler frees it.
    part = Create<TComponent>(nullptr);
  }
  void DataModuleDestroy(TObject*) {
    *log_ += "destroy(listed " + std::to_string(DataModuleCount()) + ");";
    FreeAndNil(part);
  }

  std::string* log_;
  bool fail_create_;
};

HALVOY_CLASS_IMPL(TLogModule, TDataModule)

TEST(DataModuleTest, LiveModulesAreListedInCreationOrderAndRunTheirEvents) {
  const Integer before = DataModuleCount();
  std::string log;
  TOwned<TComponent> application(Create<TComponent>(nullptr));
  auto* first = Create<TLogModule>(application.get(), &log);
  TOwned<TLogModule> second(Create<TLogModule>(nullptr, &log));
  EXPECT_EQ(log, "create(listed " + std::to_string(before + 1) + ");create(listed " +
                     std::to_string(before + 2) + ");")
      << "listed before its create handler runs";
  ASSERT_EQ(DataModuleCount(), before + 2);
  EXPECT_EQ(DataModules(before), first);
  EXPECT_EQ(DataModules(before + 1), second.get());
  // An index past the end or below zero gives null and does not raise.
  EXPECT_EQ(DataModules(before + 2), nullptr);
  EXPECT_EQ(DataModules(-1), nullptr);
  EXPECT_NE(first->part, nullptr);

  log.clear();
  application.reset();  // the owner frees the first module
  EXPECT_EQ(log, "destroy(listed " + std::to_string(before + 2) + ");")
      << "still listed in its destroy handler";
  ASSERT_EQ(DataModuleCount(), before + 1);
  // The list closes up: the second module moves from index before + 1 to before.
  EXPECT_EQ(DataModules(before), second.get());
  second.reset();
  EXPECT_EQ(DataModuleCount(), before);
}

TEST(DataModuleTest, AFailingCreateHandlerIsShownAndTheModuleStillLives) {
  // The sink must stand before the module is created, since the handler's exception is shown
  // during Create and does not reach the caller.
  test::TExceptionSink sink;
  std::string log;
  const Integer before = DataModuleCount();
  TOwned<TLogModule> module(Create<TLogModule>(nullptr, &log, true));
  EXPECT_EQ(sink.Seen(), "no login component;");
  EXPECT_EQ(DataModuleCount(), before + 1);
  EXPECT_EQ(module->part, nullptr);
  module.reset();
  EXPECT_EQ(DataModuleCount(), before);
}

}  // namespace
}  // namespace halvoy
