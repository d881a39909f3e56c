// The built-in functions of the expression language, registered in FunctionLibrary at start.
#pragma once

#include "reports/expressions/RpExpr.h"

namespace halvoy {

class TRpEvIfFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvStrFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvUpperFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvLowerFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvPrettyFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvTimeFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvDateFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvCopyFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

// SUM: the numbers of the aggregation steps added up; AVERAGE builds on it.
class TRpEvSumFunction : public TRpEvElementFunction {
 public:
  TRpEvSumFunction() noexcept;
  void Accumulate() override;
  void Compute(TRpEvResult& result) override;
  void ResetAggregate() override;
  bool HasValue() const noexcept { return has_value_; }

 protected:
  // The sum so far: an integer until a float joins it, then a float.
  TRpEvResult sum_;
  bool has_value_ = false;
};

class TRpEvAverageFunction final : public TRpEvSumFunction {
 public:
  void Accumulate() override;
  void Compute(TRpEvResult& result) override;
  void ResetAggregate() override;

 private:
  Cardinal count_ = 0;
  // An integer 0 until the first reset or step, then a float (or an error).
  TRpEvResult average_;
};

class TRpEvCountFunction final : public TRpEvElementFunction {
 public:
  TRpEvCountFunction() noexcept;
  // COUNT does not go through Compute: it rejects any argument itself.
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;
  void ResetAggregate() override;

 private:
  Integer count_ = 0;
};

// What MAX and MIN share: the value held and how a later one replaces it.
class TRpEvExtremeFunction : public TRpEvElementFunction {
 public:
  void Accumulate() override;
  void Compute(TRpEvResult& result) override;
  void ResetAggregate() override;
  bool HasValue() const noexcept { return has_value_; }

 protected:
  TRpEvExtremeFunction(bool keepLarger, const char* name) noexcept;

 private:
  TRpEvResult value_;
  bool has_value_ = false;
  bool keep_larger_;
  const char* name_;
};

class TRpEvMaxFunction final : public TRpEvExtremeFunction {
 public:
  TRpEvMaxFunction() noexcept;
};

class TRpEvMinFunction final : public TRpEvExtremeFunction {
 public:
  TRpEvMinFunction() noexcept;
};

class TRpEvTrue final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvFalse final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvIntFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvFracFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvSQRTFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvDivFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvTypeOfFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

class TRpEvFormatNumericFunction final : public TRpEvElementFunction {
 public:
  void Compute(TRpEvResult& result) override;
};

// Registers the 21 built-ins in FunctionLibrary, in the order the expression builder lists them.
void RegisterBuiltInFunctions();

}  // namespace halvoy
