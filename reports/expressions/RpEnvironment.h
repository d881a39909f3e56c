// Variable environments: named expressions that other expressions reach by name.
#pragma once

#include <memory>
#include <vector>

#include "reports/expressions/RpExpr.h"

namespace halvoy {

// A variable: an expression with its own evaluator, guarded against calling itself.
class TRpEvEmbeddedFunction final : public TRpEvElement {
 public:
  explicit TRpEvEmbeddedFunction(String expressionText);
  ~TRpEvEmbeddedFunction() override;

  const String& ExpressionText() const noexcept { return expression_text_; }
  TRpEvaluator& Evaluator() noexcept { return *evaluator_; }
  // Element i of the compiled sequence; nothing when not compiled.
  TRpEvElement* ElementAt(int position) const;
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;
  // Evaluates the expression; a call of itself gives the error "Recursive calls not allowed".
  void EvaluateValue(TRpEvResult& result);
  void ResetAggregate() override;

 private:
  std::unique_ptr<TRpEvaluator> evaluator_;
  String expression_text_;
  bool evaluating_ = false;
};

// Stands in a sequence for a variable it does not own. A variable removed from its environment
// while a sequence still names it evaluates to "Unknown function : %s" instead of freed memory.
class TRpEvElementWrapper final : public TRpEvElement {
 public:
  TRpEvElementWrapper(std::weak_ptr<TRpEvEmbeddedFunction> variable, String name) noexcept
      : variable_(std::move(variable)), name_(std::move(name)) {}
  // The variable, or nothing once it is gone.
  TRpEvEmbeddedFunction* Variable() const noexcept { return variable_.lock().get(); }
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;

 private:
  std::weak_ptr<TRpEvEmbeddedFunction> variable_;
  String name_;
};

// Named variables (names upper-cased), compiled while the environment is prepared.
class TRpEvEnvironment {
 public:
  TRpEvEnvironment();
  TRpEvEnvironment(const TRpEvEnvironment&) = delete;
  TRpEvEnvironment& operator=(const TRpEvEnvironment&) = delete;
  ~TRpEvEnvironment();

  int Count() const noexcept { return static_cast<int>(variables_.size()); }
  const String& Names(int index) const { return variables_.at(static_cast<std::size_t>(index)).name; }
  TRpEvEmbeddedFunction* Variables(int index) const {
    return variables_.at(static_cast<std::size_t>(index)).variable.get();
  }
  // Position of the variable of that name (any case), or -1.
  int IndexOf(const String& name) const;

  // A name already present changes nothing.
  void AddVariable(const String& name, const String& expression);
  void RemoveVariable(const String& name);
  // Names the variable at index anew (upper-cased), keeping its place and its compiled form;
  // false, nothing changed, for an empty name or one another variable has.
  bool RenameVariable(int index, const String& name);
  // Puts a new variable of the expression in the place of the one at index.
  void ReplaceVariable(int index, const String& expression);
  void Clear();
  // A wrapper for the variable, or the error element "Unknown function : %s" with the name as passed.
  std::unique_ptr<TRpEvElement> CreateElement(const String& name);
  // An absent name gives the error kind without a message.
  void EvaluateVariable(const String& name, TRpEvResult& result);

  // Compiles the variables on the first prepare, releases them on the matching last unprepare.
  void PrepareAll();
  void UnprepareAll();
  bool IsPrepared() const noexcept { return prepare_count_ > 0; }
  int PrepareCount() const noexcept { return prepare_count_; }

  // The list in use; an own empty list is created when none was given.
  TRpDataSetList* DataSetList() { return list_.Get(); }
  void SetDataSetList(TRpDataSetList* list);

  // The first compiled element of the variable, to change a constant in place; nothing when the
  // name is absent or the variable is not compiled.
  TRpEvElement* FindConstant(const String& name) const;
  static void AssignStringConstant(TRpEvElement* element, const String& text);
  static void AssignIntegerConstant(TRpEvElement* element, Integer value);
  static void AssignConstant(TRpEvElement* element, const TRpEvResult& value);

 private:
  struct Entry {
    String name;
    // The environment is the owner; wrappers only observe.
    std::shared_ptr<TRpEvEmbeddedFunction> variable;
  };
  void Prepare(TRpEvEmbeddedFunction& variable);

  std::vector<Entry> variables_;
  int prepare_count_ = 0;
  TRpDataSetListSlot list_;
};

// The engine-wide environment; nothing before InitializeExpressions.
TRpEvEnvironment* GlobalEnvironment() noexcept;

// Creates the function library and the global environment with AppStartTime, AppStartDate and
// AppName (appTitle); frees them.
void InitializeExpressions(const String& appTitle);
void FinalizeExpressions();

}  // namespace halvoy
