// Filter expressions and constraints of the record store: the lexer of the expression
// language, the parse into an expression tree, its evaluation on a record, and LIKE matching.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Common/sql/DalParser.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TData;
class TFieldDesc;

// Lexem codes of TBoolParser's tables.
inline constexpr Integer bxEqual = 1;
inline constexpr Integer bxGreater = 2;
inline constexpr Integer bxLess = 3;
inline constexpr Integer bxGreaterEqual = 4;
inline constexpr Integer bxLessEqual = 5;
inline constexpr Integer bxNotEqual = 6;
inline constexpr Integer bxLeftParen = 7;
inline constexpr Integer bxRightParen = 8;
inline constexpr Integer bxMinus = 9;
inline constexpr Integer bxPlus = 10;
inline constexpr Integer bxLeftBracket = 11;
inline constexpr Integer bxRightBracket = 12;
inline constexpr Integer bxAND = 13;
inline constexpr Integer bxFALSE = 14;
inline constexpr Integer bxIS = 15;
inline constexpr Integer bxLIKE = 16;
inline constexpr Integer bxNOT = 17;
inline constexpr Integer bxNULL = 18;
inline constexpr Integer bxOR = 19;
inline constexpr Integer bxTRUE = 20;
inline constexpr Integer bxIN = 21;
inline constexpr Integer bxLOWER = 22;
inline constexpr Integer bxUPPER = 23;
inline constexpr Integer bxBETWEEN = 24;

// The lexer of filter expressions and index field names. With IgnoreQuotes no character
// starts a string; in a string two single quotes in a row do not end it.
class TBoolParser : public TParser {
  HALVOY_CLASS(TBoolParser, TParser)
 public:
  using TParser::TParser;

  bool IgnoreQuotes() const noexcept { return ignore_quotes_; }
  void SetIgnoreQuotes(bool value) noexcept { ignore_quotes_ = value; }

 protected:
  void InitParser() override;
  bool IsStringQuote(AnsiChar ch) const override;
  int CharClassVariant() const override { return ignore_quotes_ ? 1 : 0; }
  void ToRightQuote(AnsiChar quote) override;

 private:
  bool ignore_quotes_ = false;
};

// Node kinds of an expression tree.
enum TExpressionKind : Byte {
  ntEqual = 0,
  ntMore = 1,
  ntLess = 2,
  ntMoreEqual = 3,
  ntLessEqual = 4,
  ntNoEqual = 5,
  ntAnd = 6,
  ntOr = 7,
  ntNot = 8,
  ntField = 9,
  ntValue = 10,
  ntTrue = 11,
  ntFalse = 12,
  ntLike = 13,
  ntNotLike = 14,
  ntIn = 15,
  ntNotIn = 16,
  ntLower = 17,
  ntUpper = 18,
};

// One node; the condition owns all of them. A constant or field node may carry LOWER or UPPER
// as its left operand; an IN list is a constant holding a variant array.
class TExpressionNode : public TObject {
  HALVOY_CLASS(TExpressionNode, TObject)
 public:
  TExpressionNode() = default;
  Byte NodeType = ntValue;
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  TExpressionNode* NextOperand = nullptr;
  TFieldDesc* FieldDesc = nullptr;
  Variant Value;                     // the constant; the field's name for field nodes
  bool UseCalculatedFields = false;  // on the root
};

// A parsed expression over a store's fields.
class TCondition : public TObject {
  HALVOY_CLASS(TCondition, TObject)
 public:
  TCondition(TData* data, const String& text);
  ~TCondition() override;

  const String& Text() const noexcept { return text_; }
  void SetText(const String& text) { text_ = text; }
  TData* Data() const noexcept { return data_; }
  // nullptr when the text is blank or not parsed.
  TExpressionNode* Expression() const noexcept { return root_; }
  // Changes, to a value no other condition has had, whenever the tree is made or freed.
  Cardinal Generation() const noexcept { return generation_; }

  // Parses the text (blank: no expression). A syntax error raises the condition's message and
  // leaves no tree; an unknown field raises "Field %s not found".
  virtual void CreateExpression();
  virtual void FreeExpression();

 protected:
  // The text of a syntax error.
  virtual String ErrorText() const = 0;
  virtual TFieldDesc* FindField(const String& name);

 private:
  class TExpressionParser;
  friend class TExpressionParser;

  TData* data_;
  String text_;
  TExpressionNode* root_ = nullptr;
  std::vector<std::unique_ptr<TExpressionNode>> nodes_;
  Cardinal generation_ = 0;
};

// The store's filter: "Illegal filter expression".
class TFilter : public TCondition {
  HALVOY_CLASS(TFilter, TCondition)
 public:
  using TCondition::TCondition;

 protected:
  String ErrorText() const override;
};

// A check with an error message: "Illegal constraint expression".
class TConstraint : public TCondition {
  HALVOY_CLASS(TConstraint, TCondition)
 public:
  TConstraint(TData* data, bool parseNow, const String& errorMessage, const String& text);

  const String& ErrorMessage() const noexcept { return error_message_; }
  // The name that stands for the guarded field (field constraints).
  const String& Alias() const noexcept { return alias_; }
  // The expression reads other fields than the guarded one.
  bool Complex() const noexcept { return complex_; }
  void FreeExpression() override;

 protected:
  String ErrorText() const override;

  String error_message_;
  String alias_;
  bool complex_ = false;
};

// A constraint on one field: an unknown name is taken as the field's alias (the first one met).
class TFieldConstraint : public TConstraint {
  HALVOY_CLASS(TFieldConstraint, TConstraint)
 public:
  TFieldConstraint(TData* data, bool parseNow, TFieldDesc* field, const String& errorMessage,
                   const String& text);
  TFieldDesc* Field() const noexcept { return field_; }

 protected:
  TFieldDesc* FindField(const String& name) override;

 private:
  TFieldDesc* field_;
};

// The inputs of an evaluation: the record the fields are read from and, for a field
// constraint, the guarded field and its new value.
struct TEvalContext {
  Byte* RecBuf = nullptr;
  const TFieldDesc* NewValueField = nullptr;
  const Variant* NewValue = nullptr;
};

// The truth of a condition's tree on a record of data (true for no tree).
bool EvalExpression(TData& data, const TExpressionNode* node, const TEvalContext& context);

// A condition's tree made ready for a pass over the records of a store: a field compared with a
// constant is resolved once to its place in the record and compared there, with a LIKE pattern
// analysed once; the rest goes the general way (EvalExpression), with the same answers. Made again when
// the condition is parsed again or the store's filter options change.
class TConditionPlan {
 public:
  TConditionPlan();
  ~TConditionPlan();
  TConditionPlan(const TConditionPlan&) = delete;
  TConditionPlan& operator=(const TConditionPlan&) = delete;

  // The truth of the condition's tree on a record of data (true for no tree).
  bool Eval(TData& data, const TCondition& condition, Byte* recBuf) {
    Prepare(data, condition);
    return Holds(data, recBuf);
  }
  // Makes the plan again when the condition or data's filter options changed since it was made.
  void Prepare(TData& data, const TCondition& condition);
  // The truth on a record, by the plan as last prepared for data.
  bool Holds(TData& data, Byte* recBuf) const;

 private:
  struct TStep;
  void AddSteps(TData& data, const TExpressionNode* node, Integer at, Integer onTrue, Integer onFalse);

  std::vector<TStep> steps_;
  const TCondition* condition_ = nullptr;
  Cardinal generation_ = 0;
  Byte options_ = 0;
};

// LIKE: "%" and "*" any run, "_" one character, "\" before % * _ \ makes it literal.
bool MatchLikePattern(std::string_view text, std::string_view pattern);

void InitializeDalFilter();
void FinalizeDalFilter();

}  // namespace halvoy
