/*
 * Runs compiled expressions and manages how long their sequences live. Compile builds a flat
 * prefix sequence; Evaluate rewinds it and evaluates the first element, and each operator or
 * function pulls its operands through the same cursor, so nested calls stand in for a tree.
 * Failures inside an expression travel as results of the error kind, while evaluating without a
 * compile raises an exception. From Compile to Release the evaluator may also hold one prepare of
 * the global environment, which has to be handed back. Functions accumulate only while the
 * sequence's aggregating flag is set, as AggregateStep does around one evaluation.
 */
#include "reports/expressions/RpExpr.h"

#include <limits>

#include "platform/db/DataSet.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExprConsts.h"

namespace halvoy {

// ---- elements

TRpEvElement::~TRpEvElement() = default;

// Leaves result as it was and the cursor where it is. The argument end inherits this;
// CollectArguments stops at that element without evaluating it.
void TRpEvElement::Evaluate(TRpFiFo&, TRpEvResult&) {}

void TRpEvElement::ResetAggregate() {}

// Copies the value, so an operator that then works in place on result leaves the constant intact
// for the next record.
void TRpEvElementConstant::Evaluate(TRpFiFo&, TRpEvResult& result) { result = value_; }

void TRpEvElementString::Evaluate(TRpFiFo&, TRpEvResult& result) { result.SetString(text_); }

void TRpEvElementError::Evaluate(TRpFiFo&, TRpEvResult& result) { result.SetError(message_); }

void TRpEvElementNot::Evaluate(TRpFiFo& fifo, TRpEvResult& result) {
  fifo.EvaluateNext(result);
  if (result.Kind == TRpEvResultKind::rkBoolean) {
    result.Boolean = !result.Boolean;
  } else {
    // Any operand that is not a boolean ends here, an error included, whose own message is
    // replaced.
    result.SetError(SRpInvalidNot);
  }
}

namespace {

// Indexed by the number of the TRpEvOpCode, so the order must follow the enum: eoOr is 8 and finds
// "OR".
const char* const kOperatorText[] = {"<", "<=", ">", ">=", "=", "<>", "+", "-", "OR", "*", "/", "AND"};

// The default stands for eoNotEqual. Callers handle the arithmetic and logical codes first, since
// one passed here would be answered as an inequality test.
template <class T>
bool Compare(TRpEvOpCode op, const T& a, const T& b) {
  switch (op) {
    case TRpEvOpCode::eoLess: return a < b;
    case TRpEvOpCode::eoLessEqual: return a <= b;
    case TRpEvOpCode::eoGreater: return a > b;
    case TRpEvOpCode::eoGreaterEqual: return a >= b;
    case TRpEvOpCode::eoEqual: return a == b;
    default: return a != b;
  }
}

void CannotOperate(TRpEvResult& result, const char* verb, const char* kind) {
  result.SetError(Format(SRpCannotOperate, {verb, kind}));
}

void NotCompatible(TRpEvResult& result, TRpEvOpCode op, const char* kind) {
  result.SetError(Format(SRpOperatorIncompatible, {kOperatorText[static_cast<int>(op)], kind}));
}

const char* Verb(TRpEvOpCode op) noexcept {
  switch (op) {
    case TRpEvOpCode::eoAdd: return "add";
    case TRpEvOpCode::eoSubtract: return "subtract";
    case TRpEvOpCode::eoMultiply: return "multiply";
    default: return "divide";
  }
}

// Both sides must be integers already. The result replaces left, and its kind changes for a
// division or a comparison.
void IntegerOperation(TRpEvOpCode op, TRpEvResult& left, const TRpEvResult& right) {
  const Integer a = left.IntegerValue;
  const Integer b = right.IntegerValue;
  switch (op) {
    case TRpEvOpCode::eoAdd: left.IntegerValue = RpWrapAdd(a, b); return;
    case TRpEvOpCode::eoSubtract: left.IntegerValue = RpWrapSubtract(a, b); return;
    case TRpEvOpCode::eoMultiply: left.IntegerValue = RpWrapMultiply(a, b); return;
    // Division leaves the integer kind even when nothing remains: 7 / 2 gives 3.5 and 6 / 2 gives
    // the float 2.0.
    case TRpEvOpCode::eoDivide:
      if (b == 0) {
        left.SetError(SRpDivideByZero);
      } else {
        left.SetFloat(static_cast<Double>(a) / static_cast<Double>(b));
      }
      return;
    // On integers OR and AND work bit by bit: 6 OR 3 is 7 and 6 AND 3 is 2.
    case TRpEvOpCode::eoOr: left.IntegerValue = a | b; return;
    case TRpEvOpCode::eoAnd: left.IntegerValue = a & b; return;
    default: left.SetBoolean(Compare(op, a, b));
  }
}

void FloatOperation(TRpEvOpCode op, TRpEvResult& left, const TRpEvResult& right) {
  const Double a = left.FloatValue;
  const Double b = right.FloatValue;
  switch (op) {
    case TRpEvOpCode::eoAdd: left.FloatValue = a + b; return;
    case TRpEvOpCode::eoSubtract: left.FloatValue = a - b; return;
    case TRpEvOpCode::eoMultiply: left.FloatValue = a * b; return;
    case TRpEvOpCode::eoDivide:
      if (b == 0.0) {
        left.SetError(SRpDivideByZero);
      } else {
        left.FloatValue = a / b;
      }
      return;
    // Unify sends an integer beside a float here too, so 6 OR 1.0 is an error although 6 OR 1 is
    // 7.
    case TRpEvOpCode::eoOr:
    case TRpEvOpCode::eoAnd: NotCompatible(left, op, "numeric"); return;
    default: left.SetBoolean(Compare(op, a, b));
  }
}

void StringOperation(TRpEvOpCode op, TRpEvResult& left, const TRpEvResult& right) {
  switch (op) {
    case TRpEvOpCode::eoAdd: left.Text += right.Text; return;
    case TRpEvOpCode::eoSubtract:
    case TRpEvOpCode::eoMultiply:
    case TRpEvOpCode::eoDivide: CannotOperate(left, Verb(op), "string"); return;
    case TRpEvOpCode::eoOr:
    case TRpEvOpCode::eoAnd: NotCompatible(left, op, "string"); return;
    default:
      // Byte-wise: std::string compares its bytes as unsigned characters.
      left.SetBoolean(Compare(op, left.Text, right.Text));
  }
}

void BooleanOperation(TRpEvOpCode op, TRpEvResult& left, const TRpEvResult& right) {
  const bool a = left.Boolean;
  const bool b = right.Boolean;
  switch (op) {
    case TRpEvOpCode::eoEqual: left.Boolean = a == b; return;
    case TRpEvOpCode::eoNotEqual: left.Boolean = a != b; return;
    case TRpEvOpCode::eoOr: left.Boolean = a || b; return;
    case TRpEvOpCode::eoAnd: left.Boolean = a && b; return;
    case TRpEvOpCode::eoAdd:
    case TRpEvOpCode::eoSubtract:
    case TRpEvOpCode::eoMultiply:
    case TRpEvOpCode::eoDivide: CannotOperate(left, Verb(op), "boolean"); return;
    // Only the four ordering comparisons get here: booleans can be equal or different but have no
    // order.
    default: NotCompatible(left, op, "boolean");
  }
}

// Brings both sides to one kind: an integer beside a float becomes a float; any other mix becomes text.
void Unify(TRpEvResult& left, TRpEvResult& right) {
  if (left.Kind == right.Kind) return;
  if (left.IsNumber() && right.IsNumber()) {
    left.SetFloat(left.AsFloat());
    right.SetFloat(right.AsFloat());
    return;
  }
  // Text rules then apply to both sides: 5 + 'a' gives "5a", and 10 < '9' is true because "10"
  // sorts before "9".
  left.SetString(RpEvResultText(left));
  right.SetString(RpEvResultText(right));
}

}  // namespace

// For 2 + 3 * 4 the sequence is + 2 * 3 4: the first read takes 2, the second runs the
// multiplication, which takes 3 and 4 itself, and the sum is 14.
void TRpEvElementOperator::Evaluate(TRpFiFo& fifo, TRpEvResult& result) {
  // Both operands are always evaluated: each one walks its own elements off the sequence.
  fifo.EvaluateNext(result);
  TRpEvResult right;
  fifo.EvaluateNext(right);
  // The left error wins when both sides fail. Errors must leave before Unify, which would turn one
  // beside another kind into an ordinary string.
  if (result.IsError()) return;
  if (right.IsError()) {
    result = std::move(right);
    return;
  }
  Unify(result, right);
  switch (result.Kind) {
    case TRpEvResultKind::rkInteger: IntegerOperation(op_, result, right); break;
    case TRpEvResultKind::rkFloat: FloatOperation(op_, result, right); break;
    case TRpEvResultKind::rkString: StringOperation(op_, result, right); break;
    case TRpEvResultKind::rkBoolean: BooleanOperation(op_, result, right); break;
    case TRpEvResultKind::rkError: break;
  }
}

// ---- fields

namespace {

// How a field is read into a result: DateText is read as text, LargeInteger becomes an integer or
// a float by its value, and Unknown ends in an error.
enum class TFieldValueKind : std::uint8_t {
  String,
  Integer,
  LargeInteger,
  Float,
  Boolean,
  DateText,
  Unknown
};

TFieldValueKind KindOfField(const TField* field) {
  // Memo fields hold text too: a PostgreSQL text column arrives as one.
  if (dynamic_cast<const TStringField*>(field) != nullptr ||
      dynamic_cast<const TMemoField*>(field) != nullptr ||
      dynamic_cast<const TWideMemoField*>(field) != nullptr)
    return TFieldValueKind::String;
  if (dynamic_cast<const TIntegerField*>(field) != nullptr) return TFieldValueKind::Integer;
  // PostgreSQL counts and bigint keys arrive as 64-bit integer fields.
  if (dynamic_cast<const TLargeintField*>(field) != nullptr) return TFieldValueKind::LargeInteger;
  // The data type test also admits an ftFMTBcd field whose class is none of those listed.
  if (dynamic_cast<const TBCDField*>(field) != nullptr ||
      dynamic_cast<const TFMTBCDField*>(field) != nullptr ||
      dynamic_cast<const TFloatField*>(field) != nullptr || field->DataType() == ftFMTBcd)
    return TFieldValueKind::Float;
  if (dynamic_cast<const TBooleanField*>(field) != nullptr) return TFieldValueKind::Boolean;
  if (dynamic_cast<const TDateTimeField*>(field) != nullptr || field->DataType() == ftTimeStamp)
    return TFieldValueKind::DateText;
  return TFieldValueKind::Unknown;
}

}  // namespace

// The kind belongs to one field object: a reopen may free it and put a field of another class at
// the same address, so the field's free notification drops the kind with it.
class TRpFieldKindCache final : public TComponent {
 public:
  TRpFieldKindCache() : TComponent(nullptr) {}
  // Classifies the field only when the object differs from the last one, so repeated records skip
  // the chain of casts. The field must not be null.
  TFieldValueKind KindOf(TField* field) {
    if (field != field_) {
      if (field_ != nullptr) RemoveFreeNotification(field_);
      kind_ = KindOfField(field);
      field_ = field;
      FreeNotification(field);
    }
    return kind_;
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Forgetting the field makes the next KindOf classify anew, even at the same address, and
    // keeps it from calling RemoveFreeNotification with a freed object.
    if (operation == opRemove && component == field_) field_ = nullptr;
  }

 private:
  TField* field_ = nullptr;
  TFieldValueKind kind_ = TFieldValueKind::Unknown;
};

// The field must not be null. Its name is copied so that an error can still give it after the
// field object is gone.
TRpEvElementDataField::TRpEvElementDataField(TField* field)
    : dataset_(field->DataSet()),
      position_(field->Index()),
      field_(field),
      field_name_(field->FieldName()),
      kind_(MakeOwned<TRpFieldKindCache>()) {}

TRpEvElementDataField::~TRpEvElementDataField() = default;

// Finds the live field object before reading anything from it, since field_ may point to one freed
// by a close. Without a dataset, field_ is used as it stands.
void TRpEvElementDataField::Evaluate(TRpFiFo&, TRpEvResult& result) {
  TField* field = field_;
  if (dataset_ != nullptr) {
    TFields* fields = dataset_->Fields();
    // A reopen may bring fewer columns: position 4 among 3 fields is out of range and must not be
    // asked for.
    const bool atPosition = position_ >= 0 && position_ < fields->Count();
    if (dataset_->DefaultFields()) {
      // Default field objects are made anew at every open; the position stays.
      field = atPosition ? fields->Fields(position_) : nullptr;
    } else if (!(atPosition && fields->Fields(position_) == field_) && fields->IndexOf(field_) < 0) {
      // Closing frees default field objects: the one kept is gone until the dataset opens again.
      field = nullptr;
    }
  }
  if (field == nullptr) {
    // Tells a closed dataset from an open one that no longer has the field, so each gets its own
    // message.
    const bool closed = dataset_ != nullptr && !dataset_->Active();
    result.SetError(closed ? String(SDataSetClosed) : Format(SRpFieldUnknownType, {field_name_}));
    return;
  }
  switch (kind_->KindOf(field)) {
    case TFieldValueKind::String:
    case TFieldValueKind::DateText: result.SetString(field->AsString()); return;
    case TFieldValueKind::Integer: result.SetInteger(field->AsInteger()); return;
    case TFieldValueKind::LargeInteger: {
      // An expression integer has 32 bits; a larger value becomes a float rather than wrapping.
      const Int64 value = field->AsLargeInt();
      if (value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max()) {
        result.SetInteger(static_cast<Integer>(value));
      } else {
        // 2147483647 is still an integer, while 2147483648 arrives here. Beyond 2^53 the float may
        // round.
        result.SetFloat(static_cast<Double>(value));
      }
      return;
    }
    case TFieldValueKind::Float: result.SetFloat(field->AsFloat()); return;
    case TFieldValueKind::Boolean: result.SetBoolean(field->AsBoolean()); return;
    case TFieldValueKind::Unknown: break;
  }
  result.SetError(Format(SRpFieldUnknownType, {field->FieldName()}));
}

// ---- functions

void TRpEvElementFunction::Evaluate(TRpFiFo& fifo, TRpEvResult& result) {
  // Needed even when the arguments go unused: it moves the cursor past the argument end, and
  // without that the next operand would be read from inside this call.
  CollectArguments(fifo);
  // Accumulating before Compute lets the result include the current step.
  if (fifo.Aggregating()) Accumulate();
  Compute(result);
  ReleaseArguments();
}

void TRpEvElementFunction::Accumulate() {}

void TRpEvElementFunction::Compute(TRpEvResult& result) { result.Kind = TRpEvResultKind::rkError; }

void TRpEvElementFunction::CollectArguments(TRpFiFo& fifo) {
  // An exception during an earlier evaluation skips ReleaseArguments, so old arguments may still
  // be here.
  arguments_.clear();
  // One work value serves all the arguments, so a copy may carry stale fields from an earlier one;
  // only the field named by Kind counts.
  TRpEvResult work;
  for (TRpEvElement* element = fifo.Next(); element != nullptr; element = fifo.Next()) {
    // This marker belongs to this call, because a nested function consumes its own. In f(g(1), 2),
    // stored as f g 1 end 2 end, g takes the first end and f stops at the second.
    if (element->IsArgumentEnd()) return;
    element->Evaluate(fifo, work);
    arguments_.push_back(work);
  }
}

// ---- sequence

TRpFiFo::TRpFiFo() = default;
TRpFiFo::~TRpFiFo() = default;

void TRpFiFo::Append(std::unique_ptr<TRpEvElement> element) { elements_.push_back(std::move(element)); }

void TRpFiFo::EvaluateNext(TRpEvResult& result) {
  TRpEvElement* element = Next();
  if (element == nullptr) {
    // Only the kind is set, so Text keeps what it held before.
    result.Kind = TRpEvResultKind::rkError;
    return;
  }
  element->Evaluate(*this, result);
}

// ---- evaluator

TRpEvaluator::TRpEvaluator() = default;

// Also hands back the prepare of the global environment, which would otherwise stay counted after
// the evaluator is gone.
TRpEvaluator::~TRpEvaluator() { Release(); }

TRpDataSetList* TRpDataSetListSlot::Get() {
  if (list_ == nullptr) {
    own_ = std::make_unique<TRpDataSetList>();
    list_ = own_.get();
  }
  return list_;
}

void TRpDataSetListSlot::Set(TRpDataSetList* list) {
  // Passing the own list back in must not free it, or list_ would point to freed memory. Passing
  // null does free it, and the next Get makes a new one.
  if (own_ != nullptr && list != own_.get()) own_.reset();
  list_ = list;
}

void TRpEvaluator::Compile(const String& expression) {
  // Compiling again without a Release first would take a second prepare while only one is ever
  // handed back.
  Release();
  TRpEvEnvironment* global = prepares_global_ ? GlobalEnvironment() : nullptr;
  if (global != nullptr) global->PrepareAll();
  // From here the evaluator holds one prepare of the global environment, whatever the parse does.
  holds_global_ = global != nullptr;
  // Set before the parse, because Release does nothing while it is false: after an exception in
  // the parse, Release can still free the sequence and hand back the prepare.
  compiled_ = true;
  sequence_ = std::make_unique<TRpFiFo>();
  depth_ = 0;
  max_depth_ = 0;
  // An empty expression is parsed as a quoted blank, so ParseText gets no empty text from here.
  ParseText(expression.empty() ? std::string_view("' '") : std::string_view(expression));
}

void TRpEvaluator::Release() {
  if (!compiled_) return;
  // The sequence goes first, while the global variables it may name are still prepared.
  sequence_.reset();
  compiled_ = false;
  if (holds_global_) {
    holds_global_ = false;
    // The environment is looked up again rather than kept from Compile, and if there is none by
    // now, nothing is left to hand back.
    if (TRpEvEnvironment* global = GlobalEnvironment()) global->UnprepareAll();
  }
}

void TRpEvaluator::Evaluate(TRpEvResult& result) {
  if (!compiled_) throw Exception(SRpEvaluatorNotPrepared);
  // Without the rewind a second evaluation would begin where the last one stopped and find no
  // element to evaluate.
  sequence_->Rewind();
  sequence_->EvaluateNext(result);
}

void TRpEvaluator::ResetAggregates() {
  if (sequence_ == nullptr) return;
  // The sequence is flat, so this loop also reaches functions nested in the arguments of others.
  for (int i = 0; i < sequence_->Count(); ++i) sequence_->Item(i)->ResetAggregate();
}

// Runs one evaluation for its effect on the accumulated state and drops the value. The flag is
// cleared on an exception too, or the next plain Evaluate would accumulate as well.
void TRpEvaluator::AggregateStep() {
  SetAggregating(true);
  TRpEvResult scratch;
  try {
    Evaluate(scratch);
  } catch (...) {
    SetAggregating(false);
    throw;
  }
  SetAggregating(false);
}

bool TRpEvaluator::HasAggregate() const {
  // Without a compiled sequence the answer is false, so it tells something about an expression
  // only between Compile and Release.
  if (sequence_ == nullptr) return false;
  for (int i = 0; i < sequence_->Count(); ++i) {
    if (sequence_->Item(i)->IsAggregate()) return true;
  }
  return false;
}

void TRpEvaluator::SetAggregating(bool value) noexcept {
  if (sequence_ != nullptr) sequence_->SetAggregating(value);
}

// Replaces whatever was compiled before and leaves the evaluator uncompiled, so a later Evaluate
// raises until the next Compile.
void TRpEvaluator::EvaluateOnce(const String& expression, TRpEvResult& result) {
  Compile(expression);
  Evaluate(result);
  Release();
}

// Needs the sequence that Compile makes. The order of the calls is the order of evaluation, so an
// operator has to be put before its operands.
void TRpEvaluator::Put(std::unique_ptr<TRpEvElement> element) { sequence_->Append(std::move(element)); }

}  // namespace halvoy
