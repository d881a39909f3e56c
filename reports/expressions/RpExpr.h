// The report expression language: a text compiled once into a flat prefix sequence of elements,
// then evaluated once per record without any text processing.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"
#include "reports/expressions/RpEvResult.h"

namespace halvoy {

class TDataSet;
class TField;
class TRpEvEnvironment;
class TRpFiFo;
class TRpFieldKindCache;
class TRpEvScanIndex;

// The datasets whose fields an expression may name, searched in list order.
using TRpDataSetList = std::vector<TDataSet*>;

// The dataset list in use: a given one (not owned), or an own empty one made on first read.
class TRpDataSetListSlot {
 public:
  TRpDataSetList* Get();
  // Frees the own list when a different one replaces it.
  void Set(TRpDataSetList* list);
  // The list in use, without making one.
  TRpDataSetList* Current() const noexcept { return list_; }

 private:
  std::unique_ptr<TRpDataSetList> own_;
  TRpDataSetList* list_ = nullptr;
};

enum class TRpEvOpCode : std::uint8_t {
  eoLess = 0,
  eoLessEqual = 1,
  eoGreater = 2,
  eoGreaterEqual = 3,
  eoEqual = 4,
  eoNotEqual = 5,
  eoAdd = 6,
  eoSubtract = 7,
  eoOr = 8,
  eoMultiply = 9,
  eoDivide = 10,
  eoAnd = 11
};

// One node of a compiled sequence. It reads its operands from the elements that follow it.
class TRpEvElement {
 public:
  TRpEvElement() = default;
  TRpEvElement(const TRpEvElement&) = delete;
  TRpEvElement& operator=(const TRpEvElement&) = delete;
  virtual ~TRpEvElement();

  virtual void Evaluate(TRpFiFo& fifo, TRpEvResult& result);
  // Clears accumulated state.
  virtual void ResetAggregate();
  bool IsAggregate() const noexcept { return is_aggregate_; }
  // The marker after a function's arguments; a flag, so that collecting arguments casts nothing.
  bool IsArgumentEnd() const noexcept { return is_argument_end_; }

 protected:
  bool is_aggregate_ = false;
  bool is_argument_end_ = false;
};

// Ends the argument elements of a function.
class TRpEvElementArgumentEnd final : public TRpEvElement {
 public:
  TRpEvElementArgumentEnd() noexcept { is_argument_end_ = true; }
};

class TRpEvElementOperator final : public TRpEvElement {
 public:
  explicit TRpEvElementOperator(TRpEvOpCode op) noexcept : op_(op) {}
  TRpEvOpCode Op() const noexcept { return op_; }
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;

 private:
  TRpEvOpCode op_;
};

// NOT: negates the boolean operand that follows it.
class TRpEvElementNot final : public TRpEvElement {
 public:
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;
};

class TRpEvElementConstant final : public TRpEvElement {
 public:
  explicit TRpEvElementConstant(TRpEvResult value) : value_(std::move(value)) {}
  const TRpEvResult& Value() const noexcept { return value_; }
  void SetValue(const TRpEvResult& value) { value_ = value; }
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;

 private:
  TRpEvResult value_;
};

class TRpEvElementString final : public TRpEvElement {
 public:
  explicit TRpEvElementString(String text) : text_(std::move(text)) {}
  const String& Text() const noexcept { return text_; }
  void SetText(String text) { text_ = std::move(text); }
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;

 private:
  String text_;
};

class TRpEvElementError final : public TRpEvElement {
 public:
  explicit TRpEvElementError(String message) : message_(std::move(message)) {}
  const String& Message() const noexcept { return message_; }
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;

 private:
  String message_;
};

// A field of a dataset, kept by object and by position so that no name is looked up per record.
class TRpEvElementDataField final : public TRpEvElement {
 public:
  explicit TRpEvElementDataField(TField* field);
  ~TRpEvElementDataField() override;
  TField* Field() const noexcept { return field_; }
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;

 private:
  TDataSet* dataset_;
  int position_;
  TField* field_;
  String field_name_;
  // The value kind of the field object last read, for as long as that object lives.
  TOwned<TRpFieldKindCache> kind_;
};

// A function call: the argument elements follow it, closed by a TRpEvElementArgumentEnd.
class TRpEvElementFunction : public TRpEvElement {
 public:
  void Evaluate(TRpFiFo& fifo, TRpEvResult& result) override;
  // One aggregation step over the current arguments.
  virtual void Accumulate();
  // Writes the result from the current arguments; the base gives the error kind.
  virtual void Compute(TRpEvResult& result);

 protected:
  // Evaluates the argument elements into the argument list, up to and past the argument end.
  void CollectArguments(TRpFiFo& fifo);
  void ReleaseArguments() noexcept { arguments_.clear(); }
  int ArgumentCount() const noexcept { return static_cast<int>(arguments_.size()); }
  // The n-th argument, counted from 0.
  const TRpEvResult& ArgumentValue(int n) const { return arguments_.at(static_cast<std::size_t>(n)); }

 private:
  std::vector<TRpEvResult> arguments_;
};

// The compiled sequence, in prefix order, with a read cursor.
class TRpFiFo {
 public:
  TRpFiFo();
  TRpFiFo(const TRpFiFo&) = delete;
  TRpFiFo& operator=(const TRpFiFo&) = delete;
  ~TRpFiFo();

  void Append(std::unique_ptr<TRpEvElement> element);
  void Rewind() noexcept { cursor_ = 0; }
  // The element under the cursor, advancing; nothing at the end.
  TRpEvElement* Next() noexcept { return cursor_ < elements_.size() ? elements_[cursor_++].get() : nullptr; }
  int Count() const noexcept { return static_cast<int>(elements_.size()); }
  TRpEvElement* Item(int index) const { return elements_.at(static_cast<std::size_t>(index)).get(); }
  bool Aggregating() const noexcept { return aggregating_; }
  void SetAggregating(bool value) noexcept { aggregating_ = value; }

  // Evaluates the next element into result; an exhausted sequence gives the error kind.
  void EvaluateNext(TRpEvResult& result);

 private:
  std::vector<std::unique_ptr<TRpEvElement>> elements_;
  std::size_t cursor_ = 0;
  bool aggregating_ = false;
};

class TRpEvaluator {
 public:
  TRpEvaluator();
  TRpEvaluator(const TRpEvaluator&) = delete;
  TRpEvaluator& operator=(const TRpEvaluator&) = delete;
  virtual ~TRpEvaluator();

  // The list in use; an own empty list is created when none was given.
  TRpDataSetList* DataSetList() { return list_.Get(); }
  void SetDataSetList(TRpDataSetList* list) { list_.Set(list); }
  TRpEvEnvironment* LocalEnvironment() const noexcept { return local_environment_; }
  void SetLocalEnvironment(TRpEvEnvironment* environment) noexcept { local_environment_ = environment; }

  // Never fails: a faulty part compiles to an error element in its place.
  void Compile(const String& expression);
  void Release();
  bool Compiled() const noexcept { return compiled_; }
  // Raises Exception "Evaluator not prepared" when not compiled.
  void Evaluate(TRpEvResult& result);
  void ResetAggregates();
  void AggregateStep();
  bool HasAggregate() const;
  void SetAggregating(bool value) noexcept;
  void EvaluateOnce(const String& expression, TRpEvResult& result);
  // The compiled sequence; nothing when not compiled.
  const TRpFiFo* Sequence() const noexcept { return sequence_.get(); }

 protected:
  // Puts the elements of a call (or of a name, when the library has no such function).
  virtual void ResolveFunction(const String& name, const String& arguments);
  // Puts the element of a field or of a variable.
  virtual void ResolveName(const String& text);
  // Appends to the sequence being compiled.
  void Put(std::unique_ptr<TRpEvElement> element);
  // Parses text at the comparison level into the sequence being compiled.
  void ParseComparison(std::string_view text);

 private:
  struct TLevel;
  static const TLevel kAdditive;
  // Parses the whole text, with the index its level scans jump by.
  void ParseText(std::string_view text);
  // Puts an error element when the parse is nested too deeply.
  bool TooDeep();
  void ParseAdditive(std::string_view text);
  void ParseTerm(std::string_view text);
  void ParseLevel(std::string_view text, const TLevel& level, bool swapped);
  void ParseFactor(std::string_view text);
  void ParseNumber(std::string_view text);

  friend class TRpEvEmbeddedFunction;

  TRpDataSetListSlot list_;
  std::unique_ptr<TRpFiFo> sequence_;
  bool compiled_ = false;
  // A variable's evaluator takes no prepare of the global environment: its environment's own
  // prepare covers it, so the counts stay paired.
  bool prepares_global_ = true;
  bool holds_global_ = false;
  TRpEvEnvironment* local_environment_ = nullptr;
  // The index of the text being compiled; null outside a compile.
  const TRpEvScanIndex* index_ = nullptr;
  int depth_ = 0;
  // The deepest parse level of the last compile: evaluating the sequence nests no deeper.
  int max_depth_ = 0;
};

}  // namespace halvoy
