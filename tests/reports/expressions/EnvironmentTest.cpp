/*
 * Exercises the environments that hold the named variables of expressions, from adding and
 * removing entries to evaluating through them. Each variable is an expression with its own
 * evaluator, compiled by PrepareAll() and released by the UnprepareAll() that brings the prepare
 * count back to zero. A name is looked up in the local environment before the global one, and a
 * name found in neither gives an error value. The global environment is shared between tests, so
 * its count has to return to where it started.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/ui/QtText.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExprConsts.h"
#include "tests/reports/expressions/ExprTestSupport.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using K = TRpEvResultKind;
using test::EvalText;

TEST(RpEvEnvironment, AddRemoveAndCreateElement) {
  TRpEvEnvironment env;
  env.AddVariable("total", "1 + 1");
  // Names are kept in upper case and compared without regard to case, so this is the same variable
  // again. The first expression stays: the count is 1 and the 5 is dropped.
  env.AddVariable("TOTAL", "5");
  ASSERT_EQ(env.Count(), 1);
  EXPECT_EQ(env.Names(0), "TOTAL");
  EXPECT_EQ(env.Variables(0)->ExpressionText(), "1 + 1");
  // A variable's expression is compiled while its environment is prepared.
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { EvalText("Total * 3", &env); }), "Evaluator not prepared");
  env.PrepareAll();
  // The variable counts as one value: 1 + 1 gives 2, and 2 * 3 gives 6. Pasting its text into the
  // expression would give 1 + 1 * 3 = 4.
  EXPECT_EQ(RpEvResultText(EvalText("Total * 3", &env)), "6");
  env.UnprepareAll();

  // An unknown name yields an error element carrying the message, not a null pointer, so the
  // failure shows up as a value on evaluation. The caller owns the element.
  const std::unique_ptr<TRpEvElement> absent = env.CreateElement("nothing");
  auto* error = dynamic_cast<TRpEvElementError*>(absent.get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Message(), "Unknown function : nothing");
  EXPECT_NE(dynamic_cast<TRpEvElementWrapper*>(env.CreateElement("total").get()), nullptr);

  TRpEvResult result;
  // The result starts out filled to show that a failed lookup overwrites it: the kind becomes an
  // error and the old text is cleared.
  result.SetString("kept");
  env.EvaluateVariable("nothing", result);
  EXPECT_EQ(result.Kind, K::rkError);
  EXPECT_EQ(result.Text, "");
  env.PrepareAll();
  env.EvaluateVariable("total", result);
  EXPECT_EQ(result.IntegerValue, 2);
  env.RemoveVariable("Total");
  EXPECT_EQ(env.Count(), 0);
  EXPECT_EQ(RpEvResultText(EvalText("TOTAL", &env)), "Unknown function : TOTAL");
  env.UnprepareAll();
}

// SELF names itself, A and B name each other, and C leads into that loop without being part of it.
// Evaluation has to end with the error from each of these starting points.
TEST(RpEvEnvironment, VariablesCallingThemselvesGiveAnError) {
  TRpEvEnvironment env;
  env.AddVariable("SELF", "SELF + 1");
  env.AddVariable("A", "B * 2");
  env.AddVariable("B", "A + 1");
  env.AddVariable("C", "A");
  env.PrepareAll();
  for (const char* text : {"SELF", "A", "C + 1", "B"}) {
    EXPECT_EQ(RpEvResultText(EvalText(text, &env)), "Recursive calls not allowed") << text;
  }
  // The guard is cleared after each evaluation.
  env.AddVariable("D", "2");
  // Using D twice in a row is no recursion: E is 2 + 2 = 4, and E + D is 6. A guard left set after
  // the first D would turn the second into an error.
  env.AddVariable("E", "D + D");
  EXPECT_EQ(RpEvResultText(EvalText("E + D", &env)), "6");
  env.UnprepareAll();
}

// Each variable adds 1 to the next, so Vn is worth 400 - n. No name repeats, which leaves the
// recursion guard nothing to catch; the depth limit must stop V0, 400 links from the end, while
// V300 with its 100 links still gives 100.
TEST(RpEvEnvironment, LongChainsOfVariablesStopWithAnError) {
  TRpEvEnvironment env;
  for (int i = 0; i < 400; ++i)
    env.AddVariable("V" + std::to_string(i), "V" + std::to_string(i + 1) + " + 1");
  env.AddVariable("V400", "0");
  env.PrepareAll();
  EXPECT_EQ(RpEvResultText(EvalText("V300", &env)), "100");
  EXPECT_EQ(RpEvResultText(EvalText("V0", &env)), SRpTooDeep);
  env.UnprepareAll();
}

// Prepares and releases pair up: the global environment's count comes back to where it was,
// however often expressions and local environments are compiled and released.
TEST(RpEvEnvironment, PrepareCountsStayBalanced) {
  TRpEvEnvironment* global = GlobalEnvironment();
  ASSERT_NE(global, nullptr);
  // Nothing compiled holds the global environment between tests.
  const int before = global->PrepareCount();
  ASSERT_EQ(before, 0);
  {
    TRpEvEnvironment env;
    // X names the global AppName, so preparing this environment also takes a prepare of the global
    // one.
    env.AddVariable("X", "AppName + '!'");
    env.AddVariable("Y", "X + X");
    // Several rounds are run so that a count drifting by one each time would be noticed.
    for (int round = 0; round < 3; ++round) {
      env.PrepareAll();
      EXPECT_TRUE(env.IsPrepared());
      EXPECT_TRUE(env.Variables(0)->Evaluator().Compiled());
      EXPECT_TRUE(global->IsPrepared());
      EXPECT_EQ(RpEvResultText(EvalText("Y", &env)),
                RpEvResultText(EvalText("AppName + '!' + AppName + '!'", nullptr)));
      // Prepares nest. The first release after this one leaves the outer prepare in force and the
      // variables compiled; the second brings the count to zero and releases them.
      env.PrepareAll();
      env.UnprepareAll();
      EXPECT_TRUE(env.Variables(1)->Evaluator().Compiled());
      env.UnprepareAll();
      EXPECT_FALSE(env.IsPrepared());
      EXPECT_FALSE(env.Variables(0)->Evaluator().Compiled());
      EXPECT_EQ(global->PrepareCount(), before);
    }
    // A release with nothing prepared leaves the count at zero. If it went to -1, the next
    // PrepareAll() would be off by one.
    env.UnprepareAll();
    EXPECT_EQ(env.PrepareCount(), 0);
    // A variable added while prepared is compiled at once; freeing a prepared environment gives back
    // its prepare of the global one.
    env.PrepareAll();
    env.AddVariable("Z", "3");
    EXPECT_TRUE(env.Variables(2)->Evaluator().Compiled());
  }
  EXPECT_EQ(global->PrepareCount(), before);
  EXPECT_FALSE(global->Variables(0)->Evaluator().Compiled());

  TRpEvaluator evaluator;
  evaluator.Compile("AppStartDate");
  EXPECT_EQ(global->PrepareCount(), before + 1);
  EXPECT_TRUE(global->Variables(0)->Evaluator().Compiled());
  // Compiling over an earlier expression swaps its prepare for the new one, so the evaluator still
  // holds just one.
  evaluator.Compile("AppStartTime");
  EXPECT_EQ(global->PrepareCount(), before + 1);
  evaluator.Release();
  // The second Release() has nothing left to give back and must not lower the global count again.
  evaluator.Release();
  EXPECT_EQ(global->PrepareCount(), before);
  EXPECT_FALSE(global->Variables(2)->Evaluator().Compiled());
}

TEST(RpEvEnvironment, GlobalVariables) {
  EXPECT_EQ(EvalText("AppName", nullptr).Text, FromQString(QCoreApplication::applicationName()));
  for (const char* name : {"AppStartTime", "AppStartDate", "appname"}) {
    const TRpEvResult result = EvalText(name, nullptr);
    EXPECT_EQ(result.Kind, K::rkString) << name;
    EXPECT_FALSE(result.Text.empty()) << name;
  }
  // A local variable hides a global one of the same name.
  TRpEvEnvironment env;
  env.AddVariable("APPNAME", "'local'");
  env.PrepareAll();
  EXPECT_EQ(EvalText("AppName", &env).Text, "local");
}

TEST(RpEvEnvironment, ConstantsChangeInPlace) {
  TRpEvEnvironment env;
  env.AddVariable("PAGE", "0");
  env.AddVariable("TITLE", "'draft'");
  env.AddVariable("TOTAL", "1 + 2");
  EXPECT_EQ(env.FindConstant("PAGE"), nullptr);  // not compiled yet
  EXPECT_EQ(env.FindConstant("ABSENT"), nullptr);
  env.PrepareAll();
  TRpEvaluator evaluator;
  evaluator.SetLocalEnvironment(&env);
  // The names are bound here, before the constants change. The assignments below alter the
  // variables' compiled elements, so this expression picks up the new values at its next
  // Evaluate() without being compiled again.
  evaluator.Compile("TITLE + ' ' + (PAGE + 1)");

  TRpEvEnvironment::AssignIntegerConstant(env.FindConstant("page"), 4);
  TRpEvEnvironment::AssignStringConstant(env.FindConstant("TITLE"), "Report");
  TRpEvResult result;
  evaluator.Evaluate(result);
  EXPECT_EQ(result.Text, "Report 5");

  TRpEvResult value;
  value.SetFloat(1.5);
  // AssignConstant takes over the kind along with the value: PAGE turns from integer 4 into float
  // 1.5, and PAGE + 1 then shows as 2.5.
  TRpEvEnvironment::AssignConstant(env.FindConstant("PAGE"), value);
  value.SetString("Final");
  TRpEvEnvironment::AssignConstant(env.FindConstant("TITLE"), value);
  evaluator.Evaluate(result);
  EXPECT_EQ(result.Text, "Final 2.5");

  // Other elements are left alone: TOTAL's first element is its operator.
  TRpEvEnvironment::AssignIntegerConstant(env.FindConstant("TOTAL"), 9);
  // PAGE holds a number, so assigning a string leaves it at 1.5. The default result assigned next
  // leaves TITLE at Final in the same way.
  TRpEvEnvironment::AssignStringConstant(env.FindConstant("PAGE"), "x");
  TRpEvEnvironment::AssignConstant(env.FindConstant("TITLE"), TRpEvResult{});
  evaluator.Compile("TOTAL + PAGE + TITLE");
  evaluator.Evaluate(result);
  // "+" groups to the right: TOTAL + (PAGE + TITLE).
  EXPECT_EQ(result.Text, "31.5Final");
  evaluator.Release();
  env.UnprepareAll();
}

// A compiled expression outliving the variable it names gives an error, not freed memory.
TEST(RpEvEnvironment, RemovedVariableLeavesAnError) {
  TRpEvEnvironment env;
  env.AddVariable("GONE", "7");
  env.PrepareAll();
  TRpEvaluator evaluator;
  evaluator.SetLocalEnvironment(&env);
  evaluator.Compile("GONE + 1");
  TRpEvResult result;
  evaluator.Evaluate(result);
  EXPECT_EQ(result.IntegerValue, 8);
  // The expression is not compiled again, so the sequence built before the removal meets the
  // missing variable. The message uses the upper-case name although the removal spelled it in
  // lower case.
  env.RemoveVariable("gone");
  evaluator.Evaluate(result);
  EXPECT_EQ(RpEvResultText(result), "Unknown function : GONE");
  env.UnprepareAll();
}

}  // namespace
}  // namespace halvoy
