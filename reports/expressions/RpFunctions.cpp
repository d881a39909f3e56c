/*
 * Computes the functions of the report expression language, such as IF, COPY, SUM and DIV, and
 * registers them by name. A Compute method reads the argument values and writes one result; a
 * wrong count or kind becomes an error result, not an exception. SUM, AVERAGE, MAX and MIN keep
 * state between evaluations: Accumulate folds the argument into the held value, Compute reports
 * that value, and ResetAggregate starts anew. COUNT has no argument to fold in, so it overrides
 * Evaluate and does its counting and reporting there.
 */
#include "reports/expressions/RpFunctions.h"

#include <cmath>
#include <exception>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "reports/expressions/RpLibrary.h"
#include "reports/expressions/RpLibraryConsts.h"

namespace halvoy {

namespace {

using Kind = TRpEvResultKind;

void SetWrongArguments(TRpEvResult& result, const char* name) {
  result.SetError(Format(SRpWrongArguments, {name}));
}

// An error result of no message of its own.
void SetBareError(TRpEvResult& result) { result.SetError(String()); }

// A float within the 64-bit range as the run-time library's integers take it, then cut to the
// 32 bits of an expression integer (the high bits dropped, as an assignment would). False for
// values no integer holds (infinities, NaN, beyond 64 bits).
bool FloatToInteger(Double x, bool rounding, Integer& value) {
  constexpr Double kLimit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(x)) return false;
  // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
  // gives 4. trunc cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
  const Double whole = rounding ? std::nearbyint(x) : std::trunc(x);
  // Tested before the cast, because converting a float outside the target's range is undefined.
  // The limits differ on purpose: -2^63 fits into 64 bits, 2^63 does not.
  if (whole >= kLimit || whole < -kLimit) return false;
  // The way through Cardinal keeps the low 32 bits: 4294967297.0 gives 1, and 2147483648.0 gives
  // -2147483648.
  value = static_cast<Integer>(static_cast<Cardinal>(static_cast<Int64>(whole)));
  return true;
}

// UPPER, LOWER and PRETTY: one string argument mapped; another kind gives an error carrying
// the argument's message (an error passes its own on, any other kind has none).
template <String (*Map)(const String&)>
void ComputeCase(const TRpEvResult& argument, int count, const char* name, TRpEvResult& result) {
  // The count has to be tested before the argument is looked at, since the callers pass an empty
  // placeholder when there is no argument.
  if (count != 1) {
    result.SetError(Format(SRpMissingArgument, {name}));
  } else if (argument.Kind == Kind::rkString) {
    result.SetString(Map(argument.Text));
  } else {
    result.SetError(argument.IsError() ? argument.Text : String());
  }
}

// The first character upper-cased, the rest lower-cased; a double-byte first character is
// kept whole (its trail byte may be an ASCII letter).
String Pretty(const String& s) {
  // Needed before s[0] is read. For other texts the result is, for example, "Hello world" from
  // "hELLO wORLD".
  if (s.empty()) return s;
  const std::size_t first = IsDBCSLeadByte(s[0]) ? 2 : 1;
  // A text that consists of a lone lead byte has size 1 while first is 2; the size test keeps the
  // second substr from starting beyond the end.
  return AnsiUpperCase(s.substr(0, first)) + AnsiLowerCase(first < s.size() ? s.substr(first) : String());
}

// The aggregates accept exactly one argument; another count is refused at every evaluation,
// not only counted as a failed step.
bool OneArgument(int count, const char* name, TRpEvResult& result) {
  // On false the result already holds the error, so the calling Compute just returns.
  if (count == 1) return true;
  SetWrongArguments(result, name);
  return false;
}

// The kind a later aggregated value may not join: the held result becomes an error, passing
// on the value's message when the value is an error.
void SpoilAggregate(TRpEvResult& held, const TRpEvResult& value) {
  held.SetError(value.IsError() ? value.Text : String());
}

}  // namespace

void TRpEvIfFunction::Compute(TRpEvResult& result) {
  // The count is tested first, so that no missing argument is read. A condition that is itself an
  // error is refused like any other kind that is not boolean, and its own message gives way to the
  // wrong-arguments text.
  if (ArgumentCount() == 3 && ArgumentValue(0).Kind == Kind::rkBoolean) {
    // Just the chosen argument is copied, with its kind, so the two branches may differ in kind
    // and an error in the other branch does not reach the result.
    result = ArgumentValue(ArgumentValue(0).Boolean ? 1 : 2);
    return;
  }
  SetWrongArguments(result, "IF");
}

void TRpEvStrFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 1) {
    const TRpEvResult& value = ArgumentValue(0);
    // A string argument is refused too, although it is text already, and an error argument loses
    // its own message to the conversion error below.
    if (value.IsNumber() || value.Kind == Kind::rkBoolean) {
      result.SetString(RpEvResultText(value));
      return;
    }
  }
  result.SetError(SRpConversionError);
}

void TRpEvUpperFunction::Compute(TRpEvResult& result) {
  // Stands in for the argument when there is none, so that ArgumentValue(0) is not asked for;
  // ComputeCase refuses the count before reading it.
  static const TRpEvResult none;
  ComputeCase<AnsiUpperCase>(ArgumentCount() > 0 ? ArgumentValue(0) : none, ArgumentCount(), "UPPER", result);
}

void TRpEvLowerFunction::Compute(TRpEvResult& result) {
  static const TRpEvResult none;
  ComputeCase<AnsiLowerCase>(ArgumentCount() > 0 ? ArgumentValue(0) : none, ArgumentCount(), "LOWER", result);
}

void TRpEvPrettyFunction::Compute(TRpEvResult& result) {
  static const TRpEvResult none;
  ComputeCase<Pretty>(ArgumentCount() > 0 ? ArgumentValue(0) : none, ArgumentCount(), "PRETTY", result);
}

void TRpEvTimeFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 0) {
    // The clock is read at each evaluation, so two evaluations of one expression may give
    // different texts.
    result.SetString(TimeToStr(Now()));
  } else {
    SetBareError(result);
  }
}

void TRpEvDateFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 0) {
    result.SetString(DateToStr(Date()));
  } else {
    SetBareError(result);
  }
}

void TRpEvCopyFunction::Compute(TRpEvResult& result) {
  // Start and length must be of integer kind; a float is refused even when it is whole, such as
  // 2.0.
  if (ArgumentCount() != 3 || ArgumentValue(0).Kind != Kind::rkString ||
      ArgumentValue(1).Kind != Kind::rkInteger || ArgumentValue(2).Kind != Kind::rkInteger) {
    SetBareError(result);
    return;
  }
  const String& text = ArgumentValue(0).Text;
  Integer start = ArgumentValue(1).IntegerValue;
  Integer length = ArgumentValue(2).IntegerValue;
  // Positions count from 1; a start of 0 is taken as the first character.
  if (start == 0) start = 1;
  // Never begin or end inside a double-byte character: a start on its second byte moves on, a
  // range ending on its first byte stops before it.
  if (length > 0 && ByteType(text, start) == mbTrailByte) {
    ++start;
    --length;
  }
  // Added in 64 bits, because a large start plus a large length would overflow an Integer.
  const Int64 last = static_cast<Int64>(start) + length - 1;
  // The range tests come before ByteType, so the cast to int cannot lose anything and the position
  // lies within the text. With the same double-byte character on bytes 2 and 3, start 1 and length
  // 2 end on byte 2, a lead byte, and the length becomes 1.
  if (length > 0 && last >= 1 && last <= static_cast<Int64>(text.size()) &&
      ByteType(text, static_cast<int>(last)) == mbLeadByte) {
    --length;
  }
  result.SetString(Copy(text, start, length));
}

// ---- aggregates

TRpEvSumFunction::TRpEvSumFunction() noexcept { is_aggregate_ = true; }

void TRpEvSumFunction::Accumulate() {
  if (ArgumentCount() != 1) {
    // No message is needed here: Compute checks the same count through OneArgument and writes the
    // error itself.
    sum_.Kind = Kind::rkError;
    return;
  }
  const TRpEvResult& value = ArgumentValue(0);
  // The first value decides the kind of the sum: an integer or a float is taken over as it is,
  // anything else makes the sum an error from the start.
  if (!has_value_) {
    has_value_ = true;
    if (value.IsNumber()) {
      sum_ = value;
    } else {
      SpoilAggregate(sum_, value);
    }
    return;
  }
  switch (sum_.Kind) {
    case Kind::rkInteger:
      if (value.Kind == Kind::rkInteger) {
        sum_.IntegerValue = RpWrapAdd(sum_.IntegerValue, value.IntegerValue);
      } else if (value.Kind == Kind::rkFloat) {
        // A float joining an integer sum makes the sum a float.
        sum_.SetFloat(static_cast<Double>(sum_.IntegerValue) + value.FloatValue);
      } else if (value.Kind == Kind::rkString) {
        SpoilAggregate(sum_, value);
      }
      break;
    // Once a float, the sum does not go back to an integer: the values 1, 2, 0.5 and 4 give
    // integer 1, integer 3, float 3.5 and float 7.5.
    case Kind::rkFloat:
      if (value.IsNumber()) {
        sum_.FloatValue += value.AsFloat();
      } else if (value.Kind == Kind::rkString) {
        SpoilAggregate(sum_, value);
      }
      break;
    default: break;  // an error stays
  }
}

// Reports without changing the sum, so it may run repeatedly between two accumulations. Before the
// first value the answer is integer 0.
void TRpEvSumFunction::Compute(TRpEvResult& result) {
  if (!OneArgument(ArgumentCount(), "SUM", result)) return;
  if (has_value_) {
    result = sum_;
  } else {
    result.SetInteger(0);
  }
}

void TRpEvSumFunction::ResetAggregate() {
  // Both fields must be cleared: the flag makes the next value open a new sum, and the fresh
  // result drops a held error, which later values would leave in place.
  has_value_ = false;
  sum_ = TRpEvResult();
}

void TRpEvAverageFunction::Accumulate() {
  // The sum must take the value first, because the quotient below is formed from the new sum and
  // the new count. For 2, 4 and 9 the average goes 2.0, 3.0, 5.0, the last from 15 / 3.
  TRpEvSumFunction::Accumulate();
  ++count_;
  if (has_value_ && sum_.IsNumber() && count_ != 0) {
    average_.SetFloat(sum_.AsFloat() / static_cast<Double>(count_));
  } else {
    // Passes the sum's message on, so that AVERAGE shows the same cause of failure as SUM would.
    average_.SetError(sum_.IsError() ? sum_.Text : String());
  }
}

void TRpEvAverageFunction::Compute(TRpEvResult& result) {
  if (!OneArgument(ArgumentCount(), "AVERAGE", result)) return;
  // The quotient was already formed in Accumulate; this is a plain copy.
  result = average_;
}

void TRpEvAverageFunction::ResetAggregate() {
  // The base must be reset along with the count, or the old total would be divided by the new,
  // smaller count.
  TRpEvSumFunction::ResetAggregate();
  average_ = TRpEvResult();
  // After a reset AVERAGE reports float 0.0, where SUM reports integer 0.
  average_.SetFloat(0.0);
  count_ = 0;
}

TRpEvCountFunction::TRpEvCountFunction() noexcept { is_aggregate_ = true; }

void TRpEvCountFunction::Evaluate(TRpFiFo& fifo, TRpEvResult& result) {
  // Paired with ReleaseArguments at the end, which both paths below reach; an early return added
  // between them would skip the release.
  CollectArguments(fifo);
  if (ArgumentCount() > 0) {
    result.SetError(String(SRpCountPrefix) + SRpTooManyArguments);
  } else {
    // The count grows just while the sequence is aggregating; other evaluations report it
    // unchanged. Three aggregating evaluations and then a plain one give 1, 2, 3, 3. A call
    // refused for its arguments is not counted.
    if (fifo.Aggregating()) count_ = RpWrapAdd(count_, 1);
    result.SetInteger(count_);
  }
  ReleaseArguments();
}

void TRpEvCountFunction::ResetAggregate() { count_ = 0; }

// One class serves MAX and MIN; they differ in the direction of the comparison and in the name
// shown in the wrong-arguments error.
TRpEvExtremeFunction::TRpEvExtremeFunction(bool keepLarger, const char* name) noexcept
    : keep_larger_(keepLarger), name_(name) {
  is_aggregate_ = true;
}

void TRpEvExtremeFunction::Accumulate() {
  if (ArgumentCount() != 1) {
    value_.Kind = Kind::rkError;
    return;
  }
  const TRpEvResult& value = ArgumentValue(0);
  if (!has_value_) {
    has_value_ = true;
    // The first value is held whatever its kind, and that kind decides which later values may
    // join. If it is an error, the error stays until the reset.
    value_ = value;
    return;
  }
  // Whether the later value replaces the held one, given how the two compare.
  const auto replaces = [this](bool larger, bool smaller) { return keep_larger_ ? larger : smaller; };
  switch (value_.Kind) {
    case Kind::rkInteger:
    case Kind::rkFloat:
      if (!value.IsNumber()) {
        SpoilAggregate(value_, value);
      } else if (value_.Kind == Kind::rkInteger && value.Kind == Kind::rkInteger) {
        // The comparisons are strict, so an equal value leaves the held one as it is.
        if (replaces(value.IntegerValue > value_.IntegerValue, value.IntegerValue < value_.IntegerValue))
          value_.IntegerValue = value.IntegerValue;
      } else {
        // Integers and floats mixed: compared, and kept, as floats.
        const Double held = value_.AsFloat();
        const Double later = value.AsFloat();
        // The held value becomes a float even when it wins: MAX of 3 and then 2.5 holds 3.0, MIN
        // holds 2.5. A later NaN compares false both ways and is passed over.
        value_.SetFloat(replaces(later > held, later < held) ? later : held);
      }
      break;
    case Kind::rkString:
      if (value.Kind != Kind::rkString) {
        SpoilAggregate(value_, value);
      } else if (replaces(value.Text > value_.Text, value.Text < value_.Text)) {
        value_.Text = value.Text;
      }
      break;
    case Kind::rkBoolean:
      if (value.Kind != Kind::rkBoolean) {
        SpoilAggregate(value_, value);
      } else if (replaces(value.Boolean && !value_.Boolean, !value.Boolean && value_.Boolean)) {
        value_.Boolean = value.Boolean;
      }
      break;
    case Kind::rkError: break;  // an error stays
  }
}

void TRpEvExtremeFunction::Compute(TRpEvResult& result) {
  if (!OneArgument(ArgumentCount(), name_, result)) return;
  if (has_value_) {
    result = value_;
  } else {
    // With nothing accumulated the kind of the values is unknown, so the answer is integer 0 even
    // where texts or booleans would follow.
    result.SetInteger(0);
  }
}

void TRpEvExtremeFunction::ResetAggregate() {
  has_value_ = false;
  value_ = TRpEvResult();
}

TRpEvMaxFunction::TRpEvMaxFunction() noexcept : TRpEvExtremeFunction(true, "MAX") {}

TRpEvMinFunction::TRpEvMinFunction() noexcept : TRpEvExtremeFunction(false, "MIN") {}

// ---- constants and numbers

void TRpEvTrue::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 0) {
    result.SetBoolean(true);
  } else {
    result.SetError(SRpTooManyArguments);
  }
}

void TRpEvFalse::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 0) {
    result.SetBoolean(false);
  } else {
    result.SetError(SRpTooManyArguments);
  }
}

void TRpEvIntFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 1) {
    const TRpEvResult& value = ArgumentValue(0);
    Integer whole = 0;
    if (value.Kind == Kind::rkInteger) {
      result.SetInteger(value.IntegerValue);
      return;
    }
    // Cuts towards zero, so -2.7 gives -2. Infinities, NaN and floats beyond 64 bits make
    // FloatToInteger fail and end in the wrong-arguments error.
    if (value.Kind == Kind::rkFloat && FloatToInteger(value.FloatValue, false, whole)) {
      result.SetInteger(whole);
      return;
    }
  }
  SetWrongArguments(result, "INT");
}

void TRpEvFracFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() == 1 && ArgumentValue(0).Kind == Kind::rkInteger) {
    // An integer has no fraction; 0.0 is set as a float so that the result has the same kind for
    // both number kinds.
    result.SetFloat(0.0);
  } else if (ArgumentCount() == 1 && ArgumentValue(0).Kind == Kind::rkFloat) {
    result.SetFloat(Frac(ArgumentValue(0).FloatValue));
  } else {
    SetBareError(result);
  }
}

void TRpEvSQRTFunction::Compute(TRpEvResult& result) {
  // Written as "not less than 0", so NaN passes and its root is NaN again. The error below covers
  // a wrong count and a wrong kind as well as a negative number.
  if (ArgumentCount() == 1 && ArgumentValue(0).IsNumber() && !(ArgumentValue(0).AsFloat() < 0)) {
    result.SetFloat(std::sqrt(ArgumentValue(0).AsFloat()));
  } else {
    result.SetError(SRpInvalidSqrt);
  }
}

void TRpEvDivFunction::Compute(TRpEvResult& result) {
  Integer operands[2] = {};
  bool valid = ArgumentCount() == 2;
  // The loop is not entered on a wrong count, so no missing argument is read, and it ends at the
  // first operand that does not convert.
  for (int i = 0; valid && i < 2; ++i) {
    const TRpEvResult& value = ArgumentValue(i);
    if (value.Kind == Kind::rkInteger) {
      operands[i] = value.IntegerValue;
    } else {
      // Floats go to the nearest integer, halves to even.
      valid = value.Kind == Kind::rkFloat && FloatToInteger(value.FloatValue, true, operands[i]);
    }
  }
  if (!valid) {
    SetWrongArguments(result, "DIV");
  } else if (operands[1] == 0) {
    result.SetError(SRpDivisionByZero);
  } else {
    // In 64 bits, so that the lowest integer divided by -1 wraps instead of trapping.
    const Int64 quotient = static_cast<Int64>(operands[0]) / operands[1];
    // The quotient is cut towards zero, so -7 by 2 gives -3. The lowest integer by -1 is
    // 2147483648 in 64 bits and comes out as -2147483648.
    result.SetInteger(static_cast<Integer>(static_cast<Cardinal>(quotient)));
  }
}

void TRpEvTypeOfFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() != 1) {
    SetWrongArguments(result, "TypeOf");
    return;
  }
  switch (ArgumentValue(0).Kind) {
    case Kind::rkInteger: result.SetString(SRpTypeInteger); return;
    case Kind::rkFloat: result.SetString(SRpTypeFloat); return;
    case Kind::rkString: result.SetString(SRpTypeString); return;
    case Kind::rkBoolean: result.SetString(SRpTypeBoolean); return;
    // An error argument is a valid question here: the answer is a string naming the kind, not an
    // error result, so an expression can test for a failure.
    case Kind::rkError: result.SetString(SRpTypeError); return;
  }
  // Reached only for a kind that the switch does not list.
  result.SetError(SRpUnknownType);
}

void TRpEvFormatNumericFunction::Compute(TRpEvResult& result) {
  if (ArgumentCount() != 2 || ArgumentValue(0).Kind != Kind::rkString || !ArgumentValue(1).IsNumber()) {
    SetBareError(result);
    return;
  }
  // FormatFloat may throw on a format text it cannot use; caught here, this becomes an error
  // result like other bad arguments instead of leaving the evaluation.
  try {
    result.SetString(FormatFloat(ArgumentValue(0).Text, ArgumentValue(1).AsFloat()));
  } catch (const std::exception&) {
    result.SetError(SRpInvalidFormat);
  }
}

// ---- registration

namespace {

// One table row for each function. Syntax, bar and sentence are joined into the description at
// registration. The bar comes last because it has a default, which lets a row leave it out.
struct TBuiltIn {
  TRpEvElementFunctionClass elementClass;
  const char* name;
  const char* argumentCode;
  const char* syntax;
  const char* sentence;
  // Between the syntax and the sentence.
  const char* bar = "|";
};

// In the order the expression builder lists them.
const TBuiltIn kBuiltIns[] = {
    {RpCreateFunction<TRpEvIfFunction>, "IF", "5BVV", "IF(<Exp>, <X>, <Y>)", SRpIfSentence},
    {RpCreateFunction<TRpEvStrFunction>, "STR", "7N", "STR(<X>)", SRpStrSentence},
    {RpCreateFunction<TRpEvUpperFunction>, "UPPER", "7S", "UPPER(<X>)", SRpUpperSentence},
    {RpCreateFunction<TRpEvLowerFunction>, "LOWER", "7S", "LOWER(<X>)", SRpLowerSentence},
    {RpCreateFunction<TRpEvPrettyFunction>, "PRETTY", "7S", "PRETTY(<X>)", SRpPrettySentence},
    {RpCreateFunction<TRpEvTimeFunction>, "TIME", "1", "TIME", SRpTimeSentence},
    {RpCreateFunction<TRpEvDateFunction>, "DATE", "1", "DATE", SRpDateSentence},
    {RpCreateFunction<TRpEvCopyFunction>, "COPY", "7SNN", "COPY(<X>, <St>,<Len>)", SRpCopySentence},
    {RpCreateFunction<TRpEvSumFunction>, "SUM", "3N", "SUM(<X>)", SRpSumSentence},
    {RpCreateFunction<TRpEvCountFunction>, "COUNT", "3", "COUNT", SRpCountSentence},
    {RpCreateFunction<TRpEvMaxFunction>, "MAX", "3V", "MAX(<X>)", SRpMaxSentence},
    {RpCreateFunction<TRpEvMinFunction>, "MIN", "3V", "MIN(<X>)", SRpMinSentence},
    {RpCreateFunction<TRpEvAverageFunction>, "AVERAGE", "3N", "AVERAGE(<X>)", SRpAverageSentence},
    {RpCreateFunction<TRpEvTrue>, "TRUE", "5", "TRUE", SRpBooleanSentence},
    {RpCreateFunction<TRpEvFalse>, "FALSE", "5", "FALSE", SRpBooleanSentence},
    {RpCreateFunction<TRpEvIntFunction>, "INT", "2N", "INT(<X>)", SRpIntSentence},
    {RpCreateFunction<TRpEvFracFunction>, "FRAC", "2N", "FRAC(<X>)", SRpFracSentence},
    {RpCreateFunction<TRpEvSQRTFunction>, "SQRT", "2N", "SQRT(<X>)", SRpSqrtSentence},
    // The one description whose bar has blanks around it.
    {RpCreateFunction<TRpEvDivFunction>, "DIV", "2NN", "DIV(<X>, <Y>)", SRpDivSentence, " | "},
    {RpCreateFunction<TRpEvTypeOfFunction>, "TYPEOF", "6N", "TYPEOF(<Exp>)", SRpTypeOfSentence},
    {RpCreateFunction<TRpEvFormatNumericFunction>, "FORMATNUMERIC", "7SN", "FORMATNUMERIC(<F>,<N>)",
     SRpFormatNumericSentence},
};

}  // namespace

// The parser asks the function library for a bare name before it looks for a data field or
// variable. A name added to the table can therefore hide a field of that name; written in square
// brackets, as in [DATE], the field is still reached. The names are in capitals because the parser
// upper-cases a name before asking.
void RegisterBuiltInFunctions() {
  for (const TBuiltIn& builtIn : kBuiltIns) {
    // The first operand must be made a String, since two plain character pointers cannot be joined
    // with +.
    RegisterFunction(builtIn.elementClass, builtIn.name,
                     String(builtIn.syntax) + builtIn.bar + builtIn.sentence, builtIn.argumentCode,
                     SRpVendor);
  }
}

}  // namespace halvoy
