// A label that prints the value of a report expression, formatted with a mask, and may sum it
// up over the records of its report or of a sub-detail band.
#pragma once

#include <exception>
#include <memory>

#include "reports/controls/RpLabel.h"

namespace halvoy {

class TRpEvaluator;
struct TRpEvResult;

// A value as an expression control prints it: numbers through the mask (a mask holding "%m"
// formats the number as money, an integer too), texts and errors as they read, booleans as
// "True" or "False".
String RpFormatExprResult(const TRpEvResult& value, const String& mask);

class TRpExpr : public TRpCustomLabel {
  HALVOY_CLASS(TRpExpr, TRpCustomLabel)
 public:
  explicit TRpExpr(TComponent* owner);
  ~TRpExpr() override;

  const String& Expression() const noexcept { return expression_; }
  // The caption shows the expression, or "(none)".
  void SetExpression(const String& value);
  const String& Mask() const noexcept { return mask_; }
  void SetMask(const String& value);
  // The report or a sub-detail band whose records the aggregates step with.
  TComponent* Master() const noexcept { return master_; }
  void SetMaster(TComponent* value);
  bool ResetAfterPrint() const noexcept { return reset_after_print_; }
  void SetResetAfterPrint(bool value) noexcept { reset_after_print_ = value; }

  void ResetValue();
  // The expression control's settings editor; defined with the editor, whose folder depends on
  // this one.
  TClass EditorClass() const override;

  void BeginPrinting() override;
  void ParentResized(TObject* sender, Integer code) override;
  void PrintAt(Extended xOffset, Extended yOffset) override;
  void ExpandedHeight(Integer& height) const override;
  void EndPrinting() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // The value as the text to print; a failure names the control.
  String ValueText() const;
  // Raises ERpError naming the control, its expression and the cause.
  [[noreturn]] void Fail(const std::exception& cause) const;

  std::unique_ptr<TRpEvaluator> evaluator_;
  String expression_;
  String mask_;
  TComponent* master_ = nullptr;
  bool reset_after_print_ = false;
};

}  // namespace halvoy
