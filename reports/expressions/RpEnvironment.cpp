/*
 * Keeps named variables whose values are expressions, and compiles and evaluates them on demand.
 * An environment owns each variable as an embedded function with its own evaluator; a compiled
 * expression that names a variable gets a wrapper element holding only a weak reference to it.
 * PrepareAll compiles the variables and UnprepareAll releases them, counted so that calls can
 * nest, and a local environment holds the global one prepared meanwhile. Evaluation passes through
 * EvaluateValue, which stops recursion and chains that grow too deep. InitializeExpressions must
 * run before the global environment is used.
 */
#include "reports/expressions/RpEnvironment.h"

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "reports/expressions/RpExprConsts.h"
#include "reports/expressions/RpLibrary.h"

namespace halvoy {

namespace {

TRpEvEnvironment* global_environment = nullptr;

// Variables evaluating variables: a chain longer than this, or one whose expressions together nest
// deeper than the second limit, is refused before it exhausts the stack.
constexpr int kMaxVariableDepth = 256;
constexpr int kMaxVariableNesting = 4000;
// Both counters span all environments, so a local variable that names global ones is measured as
// one chain.
int variable_depth = 0;
int variable_nesting = 0;

}  // namespace

// ---- variables

TRpEvEmbeddedFunction::TRpEvEmbeddedFunction(String expressionText)
    : evaluator_(std::make_unique<TRpEvaluator>()), expression_text_(std::move(expressionText)) {
  // The variable's environment prepares the global one itself, once for all its variables, in
  // PrepareAll.
  evaluator_->prepares_global_ = false;
}

TRpEvEmbeddedFunction::~TRpEvEmbeddedFunction() = default;

// Gives null for a position outside the sequence and also while the evaluator has no sequence. The
// element stays the sequence's property.
TRpEvElement* TRpEvEmbeddedFunction::ElementAt(int position) const {
  const TRpFiFo* sequence = evaluator_->Sequence();
  if (sequence == nullptr || position < 0 || position >= sequence->Count()) return nullptr;
  return sequence->Item(position);
}

void TRpEvEmbeddedFunction::Evaluate(TRpFiFo&, TRpEvResult& result) { EvaluateValue(result); }

void TRpEvEmbeddedFunction::EvaluateValue(TRpEvResult& result) {
  // If A names B and B names A, evaluating A runs B, which comes back to A while its flag is still
  // set; the result is an error instead of endless recursion.
  if (evaluating_) {
    result.SetError(SRpRecursiveCall);
    return;
  }
  const int nesting = evaluator_->max_depth_;
  // With 256 variables running, the next is refused. With 3900 levels in use, an expression of
  // depth 100 just fits (4000) and one of 101 does not.
  if (variable_depth >= kMaxVariableDepth || variable_nesting + nesting > kMaxVariableNesting) {
    result.SetError(SRpTooDeep);
    return;
  }
  // The destructor undoes the flag and both counters even when the evaluation throws; otherwise
  // the variable would report recursion from then on.
  struct TGuard {
    bool& evaluating;
    int nesting;
    TGuard(bool& e, int n) : evaluating(e), nesting(n) {
      evaluating = true;
      ++variable_depth;
      variable_nesting += nesting;
    }
    ~TGuard() {
      evaluating = false;
      --variable_depth;
      variable_nesting -= nesting;
    }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
  } guard(evaluating_, nesting);
  evaluator_->Evaluate(result);
}

void TRpEvEmbeddedFunction::ResetAggregate() { evaluator_->ResetAggregates(); }

void TRpEvElementWrapper::Evaluate(TRpFiFo&, TRpEvResult& result) {
  // The lock keeps the function alive until the evaluation ends. It fails once the variable has
  // been removed or replaced and nothing else holds it, and the element then gives an error with
  // the name.
  const std::shared_ptr<TRpEvEmbeddedFunction> variable = variable_.lock();
  if (variable == nullptr) {
    result.SetError(Format(SRpUnknownFunction, {name_}));
    return;
  }
  variable->EvaluateValue(result);
}

// ---- environments

TRpEvEnvironment::TRpEvEnvironment() = default;

TRpEvEnvironment::~TRpEvEnvironment() {
  // An environment freed while prepared gives back what its prepare took from the global one.
  if (prepare_count_ > 0) {
    // However often this environment was prepared, it took the global one only once. Setting the
    // count to 1 makes a single call reach zero and give that back.
    prepare_count_ = 1;
    UnprepareAll();
  }
  Clear();
}

// Stored names are already in upper case, so only the name sought is converted. Returns -1 when
// there is none.
int TRpEvEnvironment::IndexOf(const String& name) const {
  const String upper = AnsiUpperCase(name);
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (variables_[i].name == upper) return static_cast<int>(i);
  }
  return -1;
}

// The dataset list and the environment are set first so that the expression is compiled against
// them.
void TRpEvEnvironment::Prepare(TRpEvEmbeddedFunction& variable) {
  TRpEvaluator& evaluator = variable.Evaluator();
  evaluator.SetDataSetList(DataSetList());
  evaluator.SetLocalEnvironment(this);
  evaluator.Compile(variable.ExpressionText());
}

void TRpEvEnvironment::AddVariable(const String& name, const String& expression) {
  // A name already taken, in whatever case, keeps its first expression; ReplaceVariable changes
  // it.
  if (IndexOf(name) >= 0) return;
  variables_.push_back({AnsiUpperCase(name), std::make_shared<TRpEvEmbeddedFunction>(expression)});
  // A later PrepareAll would only raise the count, so a variable added to a prepared environment
  // is compiled here.
  if (IsPrepared()) Prepare(*variables_.back().variable);
}

void TRpEvEnvironment::RemoveVariable(const String& name) {
  const int index = IndexOf(name);
  if (index >= 0) variables_.erase(variables_.begin() + index);
}

// An index out of range, negative ones included, throws std::out_of_range from at(). Changing only
// the case of a variable's own name is accepted. Elements already compiled refer to the function
// and not to the name, so they go on working.
bool TRpEvEnvironment::RenameVariable(int index, const String& name) {
  Entry& entry = variables_.at(static_cast<std::size_t>(index));
  const int other = IndexOf(name);
  if (name.empty() || (other >= 0 && other != index)) return false;
  entry.name = AnsiUpperCase(name);
  return true;
}

// This makes a new function object, so elements compiled earlier still refer to the old one and
// have to be compiled again to see the new expression.
void TRpEvEnvironment::ReplaceVariable(int index, const String& expression) {
  Entry& entry = variables_.at(static_cast<std::size_t>(index));
  entry.variable = std::make_shared<TRpEvEmbeddedFunction>(expression);
  if (IsPrepared()) Prepare(*entry.variable);
}

void TRpEvEnvironment::Clear() {
  while (!variables_.empty()) variables_.pop_back();
}

// Never returns null: an unknown name yields an element that carries the error.
std::unique_ptr<TRpEvElement> TRpEvEnvironment::CreateElement(const String& name) {
  const int index = IndexOf(name);
  if (index < 0) return std::make_unique<TRpEvElementError>(Format(SRpUnknownFunction, {name}));
  const Entry& entry = variables_[static_cast<std::size_t>(index)];
  return std::make_unique<TRpEvElementWrapper>(entry.variable, entry.name);
}

void TRpEvEnvironment::EvaluateVariable(const String& name, TRpEvResult& result) {
  const int index = IndexOf(name);
  if (index < 0) {
    result.SetError(String());
    return;
  }
  // Held while it runs, so that an expression removing its own variable cannot free it mid-way.
  const std::shared_ptr<TRpEvEmbeddedFunction> variable =
      variables_[static_cast<std::size_t>(index)].variable;
  variable->EvaluateValue(result);
}

void TRpEvEnvironment::PrepareAll() {
  if (prepare_count_++ > 0) return;
  // A local environment's variables may name global ones: they stay compiled while this is prepared.
  TRpEvEnvironment* global = GlobalEnvironment();
  // Without the test against this, the global environment would raise its own count to 2, and the
  // matching UnprepareAll would stop at 1 and release nothing.
  if (global != nullptr && global != this) global->PrepareAll();
  for (const Entry& entry : variables_) Prepare(*entry.variable);
}

void TRpEvEnvironment::UnprepareAll() {
  // A call without a matching PrepareAll has no effect, so the count never goes below zero.
  if (prepare_count_ == 0) return;
  if (--prepare_count_ > 0) return;
  for (const Entry& entry : variables_) entry.variable->Evaluator().Release();
  TRpEvEnvironment* global = GlobalEnvironment();
  if (global != nullptr && global != this) global->UnprepareAll();
}

void TRpEvEnvironment::SetDataSetList(TRpDataSetList* list) {
  // The variables' evaluators move to the new list, so none keeps a pointer to a freed own list.
  for (const Entry& entry : variables_) entry.variable->Evaluator().SetDataSetList(list);
  list_.Set(list);
}

// Returns the first element of the compiled expression, whatever its kind; the Assign functions
// below check the kind. It is null for an unknown name or an uncompiled variable, and it must not
// be kept once the variable is replaced or removed.
TRpEvElement* TRpEvEnvironment::FindConstant(const String& name) const {
  const int index = IndexOf(name);
  if (index < 0) return nullptr;
  return variables_[static_cast<std::size_t>(index)].variable->ElementAt(0);
}

void TRpEvEnvironment::AssignStringConstant(TRpEvElement* element, const String& text) {
  if (auto* constant = dynamic_cast<TRpEvElementString*>(element)) constant->SetText(text);
}

void TRpEvEnvironment::AssignIntegerConstant(TRpEvElement* element, Integer value) {
  if (auto* constant = dynamic_cast<TRpEvElementConstant*>(element)) {
    TRpEvResult result;
    result.SetInteger(value);
    constant->SetValue(result);
  }
}

// A string element takes only a string value. A null element, one of another kind or a value that
// does not fit is ignored without an error.
void TRpEvEnvironment::AssignConstant(TRpEvElement* element, const TRpEvResult& value) {
  if (auto* constant = dynamic_cast<TRpEvElementConstant*>(element)) {
    constant->SetValue(value);
  } else if (auto* text = dynamic_cast<TRpEvElementString*>(element);
             text != nullptr && value.Kind == TRpEvResultKind::rkString) {
    text->SetText(value.Text);
  }
}

// ---- the engine-wide environment

TRpEvEnvironment* GlobalEnvironment() noexcept { return global_environment; }

void InitializeExpressions(const String& appTitle) {
  InitializeFunctionLibrary();
  global_environment = new TRpEvEnvironment;
  // Read once, so that the time and the date belong to the same moment even around midnight.
  const TDateTime start = Now();
  // The quotes make the value a string literal in the expression: the title Sales becomes 'Sales'.
  // The variables are only stored here and are compiled by the first PrepareAll.
  global_environment->AddVariable("AppStartTime", "'" + TimeToStr(start) + "'");
  global_environment->AddVariable("AppStartDate", "'" + DateToStr(start) + "'");
  global_environment->AddVariable("AppName", "'" + appTitle + "'");
}

void FinalizeExpressions() {
  // The reverse of the initialisation: the variables and their evaluators go before the function
  // library.
  delete global_environment;
  global_environment = nullptr;
  FinalizeFunctionLibrary();
}

}  // namespace halvoy
