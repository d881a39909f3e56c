// Test helpers for the expression language.
#pragma once

#include "reports/expressions/RpExpr.h"

namespace halvoy::test {

// Compiles, evaluates and releases text, with an optional local environment.
inline TRpEvResult EvalText(const String& text, TRpEvEnvironment* local = nullptr) {
  TRpEvaluator evaluator;
  evaluator.SetLocalEnvironment(local);
  TRpEvResult result;
  evaluator.EvaluateOnce(text, result);
  return result;
}

}  // namespace halvoy::test
