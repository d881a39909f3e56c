/*
 * Turns filter and constraint text into an expression tree and decides whether records satisfy it.
 * A recursive-descent parser builds nodes that the condition owns; TEvaluator then walks the tree
 * for one record, with a short cut for simple field-against-constant tests. TConditionPlan
 * flattens the same tree into a list of steps with jumps, for judging many records.
 * InitializeDalFilter must run before a parser is created, and Prepare before a plan is asked.
 * Each parse or release of a tree takes a new generation number, by which a plan notices that its
 * steps are out of date.
 */
#include "Common/store/DalFilter.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/store/DalCompare.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemData.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TBoolParser, TParser, TParserMetaOf<TBoolParser>)
HALVOY_CLASS_IMPL(TExpressionNode, TObject)
HALVOY_CLASS_IMPL(TCondition, TObject)
HALVOY_CLASS_IMPL(TFilter, TCondition)
HALVOY_CLASS_IMPL(TConstraint, TCondition)
HALVOY_CLASS_IMPL(TFieldConstraint, TConstraint)

namespace {

struct TBoolTables {
  TOwned<TLexemList> Symbols;
  TOwned<TLexemList> Keywords;
};

// Null before InitializeDalFilter and after FinalizeDalFilter, which InitParser checks for.
std::unique_ptr<TBoolTables>& Tables() {
  static std::unique_ptr<TBoolTables> tables;
  return tables;
}

// Sorting comes after the last entry, so the tables below may list their words in whatever order
// reads best.
TOwned<TLexemList> LexemTable(std::initializer_list<std::pair<const char*, Integer>> entries) {
  TOwned<TLexemList> list = MakeOwned<TLexemList>();
  for (const auto& entry : entries) list->Add(entry.first, entry.second);
  list->Sort();
  return list;
}

}  // namespace

// The tables are built aside and moved in at the end, so an exception on the way leaves the
// previous ones in place. A second call frees the old tables, to which existing parsers still hold
// plain pointers.
void InitializeDalFilter() {
  auto tables = std::make_unique<TBoolTables>();
  tables->Symbols = LexemTable({{"=", bxEqual},
                                {">", bxGreater},
                                {"<", bxLess},
                                {">=", bxGreaterEqual},
                                {"<=", bxLessEqual},
                                {"<>", bxNotEqual},
                                {"(", bxLeftParen},
                                {")", bxRightParen},
                                {"-", bxMinus},
                                {"+", bxPlus},
                                {"[", bxLeftBracket},
                                {"]", bxRightBracket}});
  tables->Keywords = LexemTable({{"AND", bxAND},
                                 {"FALSE", bxFALSE},
                                 {"IS", bxIS},
                                 {"LIKE", bxLIKE},
                                 {"NOT", bxNOT},
                                 {"NULL", bxNULL},
                                 {"OR", bxOR},
                                 {"TRUE", bxTRUE},
                                 {"IN", bxIN},
                                 {"LOWER", bxLOWER},
                                 {"UPPER", bxUPPER},
                                 {"BETWEEN", bxBETWEEN}});
  Tables() = std::move(tables);
}

// Parsers borrow these tables, so none may be in use by now.
void FinalizeDalFilter() { Tables().reset(); }

// ---------------------------------------------------------------------------------------------
// TBoolParser

void TBoolParser::InitParser() {
  TParser::InitParser();
  Assert(Tables() != nullptr, "Filter parser tables not initialized");
  SetSymbolTable(Tables()->Symbols.get());
  SetKeywordTable(Tables()->Keywords.get());
}

// Switched off inside brackets, so that an apostrophe in a name such as [Driver's Id] does not
// open a string.
bool TBoolParser::IsStringQuote(AnsiChar ch) const { return !ignore_quotes_ && TParser::IsStringQuote(ch); }

// A doubled apostrophe stands for one inside the string. In 'it''s' the base stops at the second
// apostrophe, sees a third right behind it, steps over both and goes on to the last. Strings in
// other quotes end at their first closing quote. The pairs are still in the lexem; Unquoted
// reduces them later.
void TBoolParser::ToRightQuote(AnsiChar quote) {
  for (;;) {
    TParser::ToRightQuote(quote);
    if (quote != '\'' || Pos() >= TextEnd() || Ch(Pos() + 1) != '\'') return;
    SetPos(Pos() + 2);
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// Digits only: a decimal point or an exponent makes the number a double.
bool IsWholeNumber(const String& text) { return text.find_first_not_of("0123456789") == String::npos; }

// A number lexem read with "." as its decimal point: whole numbers that fit become 64-bit
// integers, the rest doubles.
Variant NumberValue(const String& text, bool negative) {
  // Eighteen digits fit into 64 bits without a check, as the largest Int64 has nineteen. Longer
  // numbers become doubles, even those that would still fit.
  if (IsWholeNumber(text) && text.size() <= 18) {
    const long long value = std::stoll(text);
    return Variant(negative ? -value : value);
  }
  // The separators are changed in a copy, which leaves the process-wide settings alone and makes
  // "1.5" mean the same under each locale.
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = '.';
  settings.ThousandSeparator = '\0';
  const double value = static_cast<double>(StrToFloat(text, settings));
  return Variant(negative ? -value : value);
}

}  // namespace

// Holds one lexem of look-ahead in code_ and lexem_: a parsing method starts on its first lexem
// and leaves the first one it did not use. OR binds weakest, then AND, then NOT, which covers a
// whole comparison, so NOT A = 1 negates A = 1. Nodes belong to the condition, so an exception in
// mid-parse loses none of them.
class TCondition::TExpressionParser {
 public:
  TExpressionParser(TCondition& condition) : condition_(condition) {
    parser_ = Create<TBoolParser>(condition.text_);
    parser_->SetDecimalChar('.');
  }
  ~TExpressionParser() { parser_->Free(); }
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TExpressionNode* Parse() {
    Next();
    TExpressionNode* root = Expression();
    // Text left over after a complete expression, such as the bracket in "A = 1)", is an error.
    if (code_ != LexemEnd) Error();
    return root;
  }

 private:
  [[noreturn]] void Error() { throw Exception(condition_.ErrorText()); }

  // Lexer exceptions turn into the condition's own error text, while assertions pass through
  // unchanged.
  void Next() {
    try {
      code_ = parser_->GetNext(lexem_);
    } catch (const EAssertionFailed&) {
      throw;
    } catch (const Exception&) {
      Error();  // a character the lexer does not know
    }
  }

  // The list owns nodes through pointers, so a node keeps its address when the list grows and
  // others may point to it.
  TExpressionNode* NewNode(Byte kind) {
    condition_.nodes_.push_back(std::make_unique<TExpressionNode>());
    TExpressionNode* node = condition_.nodes_.back().get();
    node->NodeType = kind;
    return node;
  }

  TExpressionNode* Binary(Byte kind, TExpressionNode* left, TExpressionNode* right) {
    TExpressionNode* node = NewNode(kind);
    node->LeftOperand = left;
    node->RightOperand = right;
    return node;
  }

  // Chains group to the left: A OR B OR C becomes (A OR B) OR C, and evaluation keeps the written
  // order.
  TExpressionNode* Expression() {
    TExpressionNode* node = Term();
    while (code_ == bxOR) {
      Next();
      node = Binary(ntOr, node, Term());
    }
    return node;
  }

  TExpressionNode* Term() {
    TExpressionNode* node = Factor();
    while (code_ == bxAND) {
      Next();
      node = Binary(ntAnd, node, Factor());
    }
    return node;
  }

  // What may begin the left side of a comparison. TRUE and FALSE have been taken by Factor as
  // complete conditions before this is asked, and NULL is accepted only on the right.
  static bool StartsOperand(Integer code) {
    switch (code) {
      case bxMinus:
      case bxPlus:
      case bxLeftBracket:
      case bxRightBracket:
      case bxLOWER:
      case bxUPPER:
      case bxBETWEEN:
      case LexemString:
      case LexemNumber:
      case LexemIdent: return true;
      default: return false;
    }
  }

  TExpressionNode* Factor() {
    switch (code_) {
      case bxLeftParen: {
        // Here a parenthesis groups a condition; on the right of an operator, Operand reads it as
        // a list of values.
        Next();
        TExpressionNode* node = Expression();
        if (code_ != bxRightParen) Error();
        Next();
        return node;
      }
      case bxNOT: {
        Next();
        TExpressionNode* node = NewNode(ntNot);
        // Calls Factor, not Expression, so that NOT A = 1 AND B = 2 negates the first comparison
        // only.
        node->LeftOperand = Factor();
        return node;
      }
      case bxTRUE:
      case bxFALSE: {
        TExpressionNode* node = NewNode(code_ == bxTRUE ? ntTrue : ntFalse);
        Next();
        return node;
      }
      default: break;
    }
    if (!StartsOperand(code_)) Error();
    TExpressionNode* left = Operand();
    Byte kind;
    bool between = false;
    bool negated = false;
    switch (code_) {
      case bxEqual: kind = ntEqual; break;
      case bxGreater: kind = ntMore; break;
      case bxLess: kind = ntLess; break;
      case bxGreaterEqual: kind = ntMoreEqual; break;
      case bxLessEqual: kind = ntLessEqual; break;
      case bxNotEqual: kind = ntNoEqual; break;
      case bxLIKE: kind = ntLike; break;
      case bxIN: kind = ntIn; break;
      case bxBETWEEN:
        // Between chooses its own node kinds from the negated flag; kind only has to differ from
        // IN so that the check for a list does not apply.
        kind = ntMoreEqual;
        between = true;
        break;
      case bxIS: {
        Next();
        kind = ntEqual;
        if (code_ == bxNOT) {
          kind = ntNoEqual;
          Next();
        }
        if (code_ != bxNULL) Error();
        Next();
        // IS NULL becomes an equality with a Null constant and IS NOT NULL an inequality; the
        // evaluator has no null test of its own.
        TExpressionNode* right = NewNode(ntValue);
        right->Value = Null();
        return Binary(kind, left, right);
      }
      case bxNOT:
        Next();
        if (code_ == bxLIKE) {
          kind = ntNotLike;
        } else if (code_ == bxIN) {
          kind = ntNotIn;
        } else if (code_ == bxBETWEEN) {
          kind = ntLess;
          between = true;
          negated = true;
        } else {
          Error();
        }
        break;
      default: Error();
    }
    Next();
    // IN insists on a parenthesised list, even for a single value.
    if ((kind == ntIn || kind == ntNotIn) && code_ != bxLeftParen) Error();
    if (between) return Between(left, negated);
    return Binary(kind, left, Operand());
  }

  // x BETWEEN a AND b is (x >= a) AND (x <= b); NOT BETWEEN is (x < a) OR (x > b).
  TExpressionNode* Between(TExpressionNode* left, bool negated) {
    // The first AND after BETWEEN belongs to it, so in "A BETWEEN 1 AND 5 AND B = 2" only the
    // second one joins conditions. Both comparisons share the left node, which works because the
    // condition's list owns nodes, not their parents. A null field fails BETWEEN and NOT BETWEEN
    // alike, since <, >, <= and >= do not hold for null.
    TExpressionNode* low = Bound();
    if (code_ != bxAND) Error();
    Next();
    TExpressionNode* high = Bound();
    if (negated) return Binary(ntOr, Binary(ntLess, left, low), Binary(ntMore, left, high));
    return Binary(ntAnd, Binary(ntMoreEqual, left, low), Binary(ntLessEqual, left, high));
  }

  // Bounds are strings or numbers, optionally signed; a field name here is an error.
  TExpressionNode* Bound() {
    if (code_ != LexemString && code_ != LexemNumber && code_ != bxMinus && code_ != bxPlus) Error();
    return Operand();
  }

  TExpressionNode* Constant(Variant value) {
    TExpressionNode* node = NewNode(ntValue);
    node->Value = std::move(value);
    return node;
  }

  // The condition resolves the name and raises when it cannot, so no node is made for an unknown
  // field. The name is kept in Value as written.
  TExpressionNode* FieldNode(const String& name) {
    TFieldDesc* field = condition_.FindField(name);
    TExpressionNode* node = NewNode(ntField);
    node->FieldDesc = field;
    node->Value = Variant(name);
    return node;
  }

  // Reduces doubled apostrophes: for it''s the first one is copied and the second skipped, which
  // gives it's.
  static String Unquoted(const String& text) {
    String result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      result += text[i];
      if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
    }
    return result;
  }

  // An identifier followed by any number of "." identifier parts.
  String DottedName() {
    // The parts are joined without blanks. A part after a dot has to be an identifier, so a
    // keyword there is an error.
    String name = lexem_;
    Next();
    while (code_ == LexemSymbol && lexem_ == ".") {
      Next();
      if (code_ != LexemIdent) Error();
      name += "." + lexem_;
      Next();
    }
    return name;
  }

  TExpressionNode* Operand() {
    switch (code_) {
      case bxLeftParen: return List();
      case bxMinus:
      case bxPlus: {
        const bool negative = code_ == bxMinus;
        Next();
        if (code_ != LexemNumber) Error();
        Variant number = NumberValue(lexem_, negative);
        // A signed number is always stored as a double, so -5 becomes -5.0, while an unsigned 5
        // stays a 64-bit integer. Elements of a list keep their integer form even with a sign.
        Next();
        return Constant(Variant(VarIsType(number, varInt64) ? static_cast<double>(number.Data().VInt64)
                                                            : number.Data().VDouble));
      }
      case bxLeftBracket: return FieldNode(BracketedName());
      case bxTRUE:
      case bxFALSE: {
        const bool value = code_ == bxTRUE;
        Next();
        return Constant(Variant(value));
      }
      case bxNULL: Next(); return Constant(Null());
      case bxLOWER:
      case bxUPPER: {
        // The function does not wrap its argument: its node hangs on the argument's LeftOperand,
        // and the argument is returned. A field or constant with a LeftOperand is thus one to
        // which LOWER or UPPER applies.
        TExpressionNode* function = NewNode(code_ == bxLOWER ? ntLower : ntUpper);
        Next();
        if (code_ != bxLeftParen) Error();
        Next();
        TExpressionNode* node;
        if (code_ == LexemString) {
          node = Constant(Variant(Unquoted(lexem_)));
          Next();
        } else if (code_ == LexemIdent) {
          node = FieldNode(DottedName());
        } else {
          Error();
        }
        if (code_ != bxRightParen) Error();
        Next();
        node->LeftOperand = function;
        return node;
      }
      case LexemString: {
        TExpressionNode* node = Constant(Variant(Unquoted(lexem_)));
        Next();
        return node;
      }
      case LexemNumber: {
        TExpressionNode* node = Constant(NumberValue(lexem_, false));
        Next();
        return node;
      }
      case LexemIdent: return FieldNode(DottedName());
      default: Error();
    }
  }

  // "[" text "]": blanks kept, quotes and keywords not special.
  String BracketedName() {
    // The modes must change while the lexer still stands on the opening bracket, because Next
    // reads ahead with whatever modes are set. They go back before the lexem after the closing
    // bracket is read. [First Name] arrives as "First", a blank and "Name", which are joined
    // again.
    parser_->SetSkipBlanks(false);
    parser_->SetIgnoreQuotes(true);
    parser_->SetNoKeywordLookup(true);
    String name;
    for (;;) {
      Next();
      if (code_ == bxRightBracket || code_ == LexemEnd) break;
      name += lexem_;
    }
    parser_->SetSkipBlanks(true);
    parser_->SetIgnoreQuotes(false);
    parser_->SetNoKeywordLookup(false);
    if (code_ != bxRightBracket) Error();
    Next();
    return name;
  }

  // "(" elements ")": numbers (optionally signed) and strings.
  TExpressionNode* List() {
    // Needs at least one element: "()" fails, as the closing bracket is neither a number nor a
    // string. Each element is followed by a comma or the closing bracket, so a trailing comma is
    // an error too.
    std::vector<Variant> values;
    Next();
    for (;;) {
      bool negative = false;
      if (code_ == bxMinus || code_ == bxPlus) {
        negative = code_ == bxMinus;
        Next();
        if (code_ != LexemNumber) Error();
      }
      if (code_ == LexemNumber) {
        values.push_back(NumberValue(lexem_, negative));
      } else if (code_ == LexemString) {
        values.push_back(Variant(Unquoted(lexem_)));
      } else {
        Error();
      }
      Next();
      if (code_ == bxRightParen) break;
      if (code_ != LexemSymbol || lexem_ != ",") Error();
      Next();
    }
    Next();
    // Bounds are inclusive and start at 0: three values give 0 to 2.
    Variant array = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
    for (std::size_t i = 0; i < values.size(); ++i) VarArrayPut(array, values[i], {static_cast<Integer>(i)});
    return Constant(std::move(array));
  }

  TCondition& condition_;
  // Owned by this object and freed in its destructor, also when parsing raises.
  TBoolParser* parser_;
  Integer code_ = LexemEnd;
  String lexem_;
};

// ---------------------------------------------------------------------------------------------
// Conditions

namespace {

// Tells trees apart across conditions, so that a plan made from a freed tree is never taken for
// one made from a new tree at the same address; conditions of several threads take theirs at once.
std::atomic<Cardinal> g_condition_generation{0};

}  // namespace

// Only stores the text; CreateExpression has to run before there is a tree.
TCondition::TCondition(TData* data, const String& text) : data_(data), text_(text) {}

TCondition::~TCondition() = default;

// The old tree goes first, so a failed parse leaves no tree instead of the previous one. Blank
// text is not an error: root_ stays null, which EvalExpression takes as true for every record.
void TCondition::CreateExpression() {
  FreeExpression();
  if (Trim(text_).empty()) return;
  try {
    TExpressionParser parser(*this);
    root_ = parser.Parse();
  } catch (...) {
    FreeExpression();
    throw;
  }
  // A single calculated field somewhere in the tree sets the mark on the root, so that one look at
  // the root tells.
  for (const auto& node : nodes_) {
    if (node->NodeType == ntField && node->FieldDesc != nullptr &&
        node->FieldDesc->FieldDescKind() == fdkCalculated)
      root_->UseCalculatedFields = true;
  }
  // Each increment yields a number of its own even when several threads parse at once, so two
  // trees do not share one.
  generation_ = ++g_condition_generation;
}

// Nodes point to each other without owning, so clearing the list frees the whole tree. The new
// number makes a plan that still points to these nodes rebuild in its next Prepare.
void TCondition::FreeExpression() {
  root_ = nullptr;
  nodes_.clear();
  generation_ = ++g_condition_generation;
}

// Returns a field or raises, never null.
TFieldDesc* TCondition::FindField(const String& name) {
  TFieldDesc* field = data_->FindField(name);
  if (field == nullptr) throw Exception(SFieldDescNotFound, {name});
  return field;
}

String TFilter::ErrorText() const { return SIllegalFilter; }

TConstraint::TConstraint(TData* data, bool parseNow, const String& errorMessage, const String& text)
    : TCondition(data, text), error_message_(errorMessage) {
  if (parseNow) CreateExpression();
}

// Both values are gathered by name lookups during a parse, so they are cleared with the tree;
// otherwise an alias of the old text would bind the new one.
void TConstraint::FreeExpression() {
  TCondition::FreeExpression();
  complex_ = false;
  alias_.clear();
}

String TConstraint::ErrorText() const { return SIllegalConstraint; }

TFieldConstraint::TFieldConstraint(TData* data, bool parseNow, TFieldDesc* field, const String& errorMessage,
                                   const String& text)
    : TConstraint(data, false, errorMessage, text), field_(field) {
  // The base is told not to parse, because field_, which the name lookup needs, is set only after
  // the base constructor has finished.
  if (parseNow) CreateExpression();
}

// A name the store does not know may stand for the constrained field. The first such name becomes
// the alias and others must equal it, ignoring case: "x > 0 AND X < 9" works, but "x > 0 AND y <
// 9" raises when neither is a field. Naming another real field sets complex_.
TFieldDesc* TFieldConstraint::FindField(const String& name) {
  if (TFieldDesc* field = Data()->FindField(name)) {
    if (!AnsiSameText(name, field_->Name())) complex_ = true;
    return field;
  }
  if (alias_.empty()) alias_ = name;
  if (AnsiSameText(name, alias_)) return field_;
  throw Exception(SFieldDescNotFound, {name});
}

// ---------------------------------------------------------------------------------------------
// Evaluation

namespace {

// SQL time stamps are not among these, so text compared with them is not converted by ToDateTime.
bool IsDateType(Word type) { return type == dtDate || type == dtTime || type == dtDateTime; }

// Whether a comparison of that kind holds for the order of its operands (-1, 0, 1).
bool Ordered(Byte kind, int order) {
  switch (kind) {
    case ntEqual: return order == 0;
    case ntMore: return order > 0;
    case ntLess: return order < 0;
    case ntMoreEqual: return order >= 0;
    case ntLessEqual: return order <= 0;
    default: return order != 0;
  }
}
bool IsFloatType(Word type) { return type == dtSingle || type == dtDouble || type == dtCurrency; }

// Requires a variant that holds varString. The reference points into the variant, so it lives no
// longer than its node.
const String& VarToStrRef(const Variant& v) { return *static_cast<const String*>(v.Data().VString); }

// How a comparison node may be answered from the record's bytes: a field (top-level, without a
// function) against a constant, with no option in play that the general path applies (case folding,
// old values, trimming, line ends); integers with numbers, ANSI text with = <> LIKE and NOT LIKE.
enum class TDirectCompare : Byte { None, Number, Text };

// Decides from the node, the field type and the store's options, without looking at a record. A
// constant on the left, as in 5 < A, goes the general way.
TDirectCompare DirectCompareOf(TData& data, const TExpressionNode* node) {
  const TExpressionNode* fieldNode = node->LeftOperand;
  const TExpressionNode* constant = node->RightOperand;
  const Byte kind = node->NodeType;
  // Relies on the six relational kinds coming no later than ntNoEqual in the enum. It also stands
  // before the operands are looked into, which other kinds of node may not have.
  if (kind > ntNoEqual && kind != ntLike && kind != ntNotLike) return TDirectCompare::None;
  if (fieldNode->NodeType != ntField || fieldNode->LeftOperand != nullptr || constant->NodeType != ntValue ||
      constant->LeftOperand != nullptr || data.FilterCaseInsensitive() || data.FilterUseRollback() ||
      fieldNode->FieldDesc->HasParent())
    return TDirectCompare::None;
  const Word type = fieldNode->FieldDesc->DataType();
  const TVarType constType = constant->Value.VType();
  // Unsigned 64-bit fields are left out, because StoredWhole returns a signed value.
  if (type >= dtInt8 && type <= dtUInt32 && type != dtUInt64 &&
      (constType == varInt64 || constType == varDouble) && kind <= ntNoEqual)
    return TDirectCompare::Number;
  if ((type == dtAnsiText || type == dtAnsiTextRef) && constType == varString && !data.TrimFixedChar() &&
      !data.TrimVarChar() && !data.GetConvertEOL() &&
      (kind == ntLike || kind == ntNotLike || kind == ntEqual || kind == ntNoEqual))
    return TDirectCompare::Text;
  return TDirectCompare::None;
}

// The stored integer of a Number comparison's field.
Int64 StoredWhole(Word type, const Byte* value) {
  switch (type) {
    case dtInt8: return static_cast<ShortInt>(*value);
    case dtUInt8: return *value;
    case dtInt16: return LoadUnaligned<SmallInt>(value);
    case dtUInt16: return LoadUnaligned<Word>(value);
    case dtInt32: return LoadUnaligned<Integer>(value);
    case dtUInt32: return LoadUnaligned<Cardinal>(value);
    default: return LoadUnaligned<Int64>(value);
  }
}

// A Number comparison of a kind with its constant: a whole number, or a double compared as one.
class TNumberTest {
 public:
  // whole_ is declared before constant_ and real_, which read it while being initialised. A whole
  // constant becomes a range, so that Holds needs the same two comparisons whatever the operator:
  // A > 5 is 6 up to the highest number. A <> 5 is the range 5 to 5 with outside_ set, so 5 fails
  // and 7 passes.
  TNumberTest(Byte kind, const Variant& value)
      : kind_(kind),
        whole_(value.VType() == varInt64),
        constant_(whole_ ? value.Data().VInt64 : 0),
        real_(whole_ ? 0 : value.Data().VDouble) {
    if (!whole_) return;
    // The whole numbers that pass, as one range (<> being the outside of one).
    constexpr Int64 lowest = std::numeric_limits<Int64>::min();
    constexpr Int64 highest = std::numeric_limits<Int64>::max();
    // Left as it is (low_ above high_), the range is empty: nothing is above the highest number or
    // below the lowest.
    switch (kind) {
      case ntMore:
        // Adding 1 to the highest number would overflow.
        if (constant_ == highest) break;
        low_ = constant_ + 1;
        high_ = highest;
        break;
      case ntLess:
        if (constant_ == lowest) break;
        low_ = lowest;
        high_ = constant_ - 1;
        break;
      case ntMoreEqual:
        low_ = constant_;
        high_ = highest;
        break;
      case ntLessEqual:
        low_ = lowest;
        high_ = constant_;
        break;
      default: low_ = high_ = constant_; break;
    }
    outside_ = kind == ntNoEqual;
  }
  // False where the general path must answer (NaN).
  bool Comparable() const { return whole_ || !std::isnan(real_); }
  // Whether the comparison holds for a stored number (nullptr for a null).
  bool Holds(Word type, const Byte* value) const {
    // A null passes <> only, which is also what the general path answers against a number.
    if (value == nullptr) return kind_ == ntNoEqual;
    const Int64 number = StoredWhole(type, value);
    if (whole_) return (number >= low_ && number <= high_) != outside_;
    // For a constant with a fraction: A >= 2.5 with 3 stored compares 3.0 with 2.5, gets 1 and
    // holds.
    const double x = static_cast<double>(number);
    return Ordered(kind_, x < real_ ? -1 : (x > real_ ? 1 : 0));
  }

 private:
  Byte kind_;
  bool whole_;
  bool outside_ = false;
  Int64 constant_;
  double real_;
  Int64 low_ = 0;
  Int64 high_ = -1;
};

// The text of a stored ANSI field whose value (in the record or on the heap) is at value.
std::string_view StoredText(Word type, const Byte* value, Word len) {
  // For the reference type the record holds a heap reference, which is followed first; a null one
  // reads as empty text.
  const char* chars =
      reinterpret_cast<const char*>(type == dtAnsiTextRef ? TData::ReadHeapRef(value) : value);
  return chars != nullptr ? std::string_view(chars, len) : std::string_view();
}

// A Text comparison as the general path makes it: LIKE, and = or <> unless partial compare is off,
// take the constant as a pattern (where a null reads as empty text); otherwise = and <> compare whole
// texts and a null equals nothing. The pattern is looked at once: a plain text or a text followed by
// "%" only is compared as bytes.
class TTextMatch {
 public:
  // Keeps views into the constant's string, so the object must not outlive the expression tree.
  TTextMatch(const TData& data, const TExpressionNode* node)
      : pattern_(VarToStrRef(node->RightOperand->Value)),
        negated_(node->NodeType == ntNoEqual || node->NodeType == ntNotLike) {
    const bool like = node->NodeType == ntLike || node->NodeType == ntNotLike;
    const bool partial = !data.FilterNoPartialCompare();
    // Null read as empty text has visible effects: A LIKE '%' holds for a null, and A <> '%' does
    // not, since the pattern matches and the result is then negated.
    null_pattern_ = like || (node->NodeType == ntNoEqual && partial);
    // Without partial compare, % and _ in the constant are ordinary characters.
    if (!like && !partial) {
      literal_ = pattern_;
      form_ = TForm::Whole;
      return;
    }
    // Moves by whole characters, so that a trail byte equal to a backslash is not taken for an
    // escape. In 'abc%' the literal is abc and only wildcards follow, which makes a prefix test.
    // 'a%b', 'a_' and 'a\%' need the full matcher.
    std::size_t i = 0;
    while (i < pattern_.size() && !IsPatternChar(i)) i += CharBytes(pattern_, i);
    literal_ = pattern_.substr(0, i);
    if (i == pattern_.size()) {
      form_ = TForm::Whole;
      return;
    }
    while (i < pattern_.size() && (pattern_[i] == '%' || pattern_[i] == '*')) ++i;
    form_ = i == pattern_.size() ? TForm::Prefix : TForm::Pattern;
  }

  bool Holds(bool isNull, std::string_view text) const {
    bool result;
    if (isNull) {
      result = null_pattern_ && MatchLikePattern(std::string_view(), pattern_);
    } else {
      switch (form_) {
        case TForm::Whole: result = text == literal_; break;
        case TForm::Prefix: result = StartsWith(text); break;
        default: result = MatchLikePattern(text, pattern_); break;
      }
    }
    return negated_ ? !result : result;
  }

 private:
  enum class TForm : Byte { Whole, Prefix, Pattern };

  // A wildcard or escape at a character's start.
  bool IsPatternChar(std::size_t i) const {
    // The length check rules out a double-byte character whose first byte happens to equal one of
    // these marks.
    const char c = pattern_[i];
    return (c == '%' || c == '*' || c == '_' || c == '\\') && CharBytes(pattern_, i) == 1;
  }

  // Byte by byte: the literal of a filter is a few characters, shorter than a library call.
  bool StartsWith(std::string_view text) const {
    if (text.size() < literal_.size()) return false;
    for (std::size_t i = 0; i < literal_.size(); ++i) {
      if (text[i] != literal_[i]) return false;
    }
    return true;
  }

  // Both views look into the constant of the node; literal_ is the part of pattern_ before its
  // first wildcard or escape, or the whole of it.
  std::string_view pattern_;
  std::string_view literal_;
  TForm form_ = TForm::Pattern;
  bool negated_;
  bool null_pattern_ = false;
};

// Answers one tree for one record. Compare first tries the direct reading of the field; failing
// that, it loads both sides as variants, converts and folds them, and has Match decide equality.
class TEvaluator {
 public:
  TEvaluator(TData& data, const TEvalContext& context) : data_(data), context_(context) {}

  // Logic has two values, not three: a comparison with null is simply true or false, and NOT
  // inverts it. So NOT (A > 5) holds for a null A although A <= 5 does not. AND and OR stop as
  // soon as the left side settles the answer.
  bool Eval(const TExpressionNode* node) {
    switch (node->NodeType) {
      case ntAnd: return Eval(node->LeftOperand) && Eval(node->RightOperand);
      case ntOr: return Eval(node->LeftOperand) || Eval(node->RightOperand);
      case ntNot: return !Eval(node->LeftOperand);
      case ntTrue: return true;
      case ntFalse: return false;
      case ntEqual:
      case ntMore:
      case ntLess:
      case ntMoreEqual:
      case ntLessEqual:
      case ntNoEqual:
      case ntLike:
      case ntNotLike:
      case ntIn:
      case ntNotIn: return Compare(node);
      default: AssertFailed("Assertion failure");
    }
  }

 private:
  struct TOperand {
    Variant Value;
    // Stays dtUnknown for constants, so the type checks in Compare react to fields only.
    Word FieldType = dtUnknown;
  };

  TOperand Read(const TExpressionNode* node) {
    TOperand operand;
    if (node->NodeType == ntField) {
      operand.FieldType = node->FieldDesc->DataType();
      // While a new value for a field is being checked, it stands in for what the record still
      // holds.
      if (node->FieldDesc == context_.NewValueField && context_.NewValue != nullptr)
        operand.Value = *context_.NewValue;
      else
        operand.Value =
            data_.GetFieldAsVariant(node->FieldDesc, context_.RecBuf, false, data_.FilterUseRollback());
    } else {
      operand.Value = node->Value;
    }
    return operand;
  }

  static Variant Upper(const Variant& v) { return Variant(AnsiUpperCase(VarToStr(v))); }

  // Works on the operand as loaded. For an IN list the strings inside the array are folded one by
  // one; numbers stay as they are.
  void Fold(Variant& value) const {
    if (!data_.FilterCaseInsensitive()) return;
    if (VarIsStr(value)) {
      value = Upper(value);
    } else if (VarIsArray(value)) {
      const Integer high = VarArrayHighBound(value, 1);
      for (Integer i = VarArrayLowBound(value, 1); i <= high; ++i) {
        const Variant element = VarArrayGet(value, {i});
        if (VarIsStr(element)) VarArrayPut(value, Upper(element), {i});
      }
    }
  }

  // A null stays null; turned into text it would become an empty string and compare differently.
  // Other values are turned into text first.
  static void ApplyFunction(const TExpressionNode* node, Variant& value) {
    if (node->LeftOperand == nullptr || VarIsNull(value)) return;
    const String text = VarToStr(value);
    value = Variant(node->LeftOperand->NodeType == ntLower ? AnsiLowerCase(text) : AnsiUpperCase(text));
  }

  static void ToDateTime(Variant& value) {
    if (!VarIsStr(value)) return;
    TDateTime dateTime;
    // Text is read with the current date settings first. If that fails, the variant conversion has
    // the last word, including raising its own error.
    if (TryStrToDateTime(VarToStr(value), dateTime))
      value = VarFromDateTime(dateTime);
    else
      value = VarFromDateTime(VarToDateTime(value));
  }

  // A field compared with a constant, read straight from the record: integers with numbers,
  // ANSI text with a pattern or a string. False when the general path must answer.
  bool FastCompare(const TExpressionNode* node, bool& result) {
    const TDirectCompare direct = DirectCompareOf(data_, node);
    const TFieldDesc* field = node->LeftOperand->FieldDesc;
    // A field with a new value pending must not be answered from the record, which holds the old
    // one.
    if (direct == TDirectCompare::None || field == context_.NewValueField) return false;
    Word len = 0, dataType = 0;
    bool isChild = false, isFixed = false, isNull = false, inPlace = true;
    // Yields the stored bytes themselves when inPlace comes back true; otherwise the result is a
    // buffer that has to be freed.
    const Byte* value =
        data_.GetFieldValueBufEx(context_.RecBuf, field, len, dataType, isChild, isFixed, isNull, inPlace);
    // A converted value goes the general way.
    if (!inPlace) {
      Marshal::FreeMemory(const_cast<Byte*>(value));
      return false;
    }
    if (direct == TDirectCompare::Number) {
      const TNumberTest test(node->NodeType, node->RightOperand->Value);
      // A NaN constant is left to the general path.
      if (!test.Comparable()) return false;
      result = test.Holds(field->DataType(), isNull ? nullptr : value);
      return true;
    }
    result = TTextMatch(data_, node)
                 .Holds(isNull, isNull ? std::string_view() : StoredText(field->DataType(), value, len));
    return true;
  }

  bool Compare(const TExpressionNode* node) {
    bool fast;
    if (FastCompare(node, fast)) return fast;
    TOperand left = Read(node->LeftOperand);
    TOperand right = Read(node->RightOperand);
    // Dates are converted before folding. A string that has become a date is no longer text, so
    // Fold passes over it.
    if (IsDateType(left.FieldType)) ToDateTime(right.Value);
    if (IsDateType(right.FieldType)) ToDateTime(left.Value);
    Fold(left.Value);
    Fold(right.Value);
    ApplyFunction(node->LeftOperand, left.Value);
    ApplyFunction(node->RightOperand, right.Value);
    const Byte kind = node->NodeType;
    // Relies on ntMore to ntLessEqual being consecutive in the enum, with ntEqual outside them. A
    // null on either side fails all four.
    if (kind >= ntMore && kind <= ntLessEqual) {
      if (VarIsNull(left.Value) || VarIsNull(right.Value)) return false;
      switch (kind) {
        case ntMore: return left.Value > right.Value;
        case ntLess: return left.Value < right.Value;
        case ntMoreEqual: return left.Value >= right.Value;
        default: return left.Value <= right.Value;
      }
    }
    const bool floatField = IsFloatType(left.FieldType) || IsFloatType(right.FieldType);
    const bool booleans = left.FieldType == dtBoolean || right.FieldType == dtBoolean;
    bool result = false;
    if (kind == ntIn || kind == ntNotIn) {
      const Variant& list = right.Value;
      if (VarIsArray(list)) {
        const Integer high = VarArrayHighBound(list, 1);
        // Stops at the first element that matches; a right side that is not an array is tested as
        // a single value.
        for (Integer i = VarArrayLowBound(list, 1); i <= high && !result; ++i)
          result = Match(kind, left.Value, VarArrayGet(list, {i}), floatField, booleans);
      } else {
        result = Match(kind, left.Value, list, floatField, booleans);
      }
    } else {
      result = Match(kind, left.Value, right.Value, floatField, booleans);
    }
    // The negative kinds are answered as the positive ones and inverted, so NOT IN holds when no
    // element matched.
    return kind == ntNoEqual || kind == ntNotLike || kind == ntNotIn ? !result : result;
  }

  bool Match(Byte kind, const Variant& left, const Variant& element, bool floatField, bool booleans) const {
    const bool like = kind == ntLike || kind == ntNotLike;
    // Unless partial compare is off, = on text is a pattern match too: 'Smith' = 'Sm%' holds, and
    // so do patterns inside an IN list. A null or a number on the left is turned into text for the
    // pattern kinds and <>, but not for =.
    if ((!data_.FilterNoPartialCompare() || like) &&
        (VarIsStr(left) || (VarIsStr(element) && kind != ntEqual)))
      return MatchLikePattern(VarToStr(left), VarToStr(element));
    const Double tolerance = CompareTolerances().DoubleTolerance;
    // A difference of exactly the tolerance still counts as equal: with 0.5, 1.0 equals 1.5.
    if (floatField && tolerance > 0 && VarIsNumeric(left) && VarIsNumeric(element))
      return std::fabs(VarAsType(left, varDouble).Data().VDouble -
                       VarAsType(element, varDouble).Data().VDouble) <= tolerance;
    // Both sides become booleans first, so that a number can be compared with a boolean field by
    // its truth.
    if (booleans && !VarIsNull(left) && !VarIsNull(element))
      return VarAsType(left, varBoolean).Data().VBoolean == VarAsType(element, varBoolean).Data().VBoolean;
    return left == element;
  }

  TData& data_;
  const TEvalContext& context_;
};

// Abort says that the text ran out before the pattern did. Starting further right would leave even
// less text, so the search ends there instead of trying the remaining positions.
enum class TLikeResult { Match, NoMatch, Abort };

// Walks pattern and text together and calls itself only after a wildcard run. For "abcb" against
// 'a%b', the rest 'b' is tried at 1, where text remains, at 2, where c differs, and at 3, where
// both end: a match.
TLikeResult MatchFrom(std::string_view text, std::size_t ti, std::string_view pattern, std::size_t pi) {
  const std::size_t n = pattern.size();
  while (pi < n) {
    const char c = pattern[pi];
    // Tested before the end of the text, so that a trailing % also matches nothing: 'abc%' accepts
    // "abc".
    if (c == '%' || c == '*') {
      while (pi < n && (pattern[pi] == '%' || pattern[pi] == '*')) ++pi;
      if (pi == n) return TLikeResult::Match;
      // Tries the rest of the pattern at each character from here on; k moves by whole characters,
      // so it does not land inside a double-byte one. Anything but NoMatch is final for the
      // callers as well.
      for (std::size_t k = ti;; k += CharBytes(text, k)) {
        const TLikeResult result = MatchFrom(text, k, pattern, pi);
        if (result != TLikeResult::NoMatch) return result;
        if (k >= text.size()) return TLikeResult::Abort;
      }
    }
    if (ti >= text.size()) return TLikeResult::Abort;
    if (c == '_') {
      // Stands for one character, which may take two bytes.
      ti += CharBytes(text, ti);
      ++pi;
      continue;
    }
    std::size_t literal = pi;
    // A backslash takes away the meaning of a wildcard or another backslash after it, so '50\%'
    // accepts only "50%". Before another character it stands for itself.
    if (c == '\\' && pi + 1 < n) {
      const char next = pattern[pi + 1];
      if (next == '%' || next == '*' || next == '_' || next == '\\') literal = pi + 1;
    }
    const std::size_t length = CharBytes(pattern, literal);
    // A text with fewer bytes left than the character needs gives a shorter piece and so differs.
    if (text.substr(ti, length) != pattern.substr(literal, length)) return TLikeResult::NoMatch;
    ti += length;
    pi = literal + length;
  }
  return ti == text.size() ? TLikeResult::Match : TLikeResult::NoMatch;
}

}  // namespace

bool EvalExpression(TData& data, const TExpressionNode* node, const TEvalContext& context) {
  // No tree means no condition, so the record passes.
  if (node == nullptr) return true;
  return TEvaluator(data, context).Eval(node);
}

bool MatchLikePattern(std::string_view text, std::string_view pattern) {
  return MatchFrom(text, 0, pattern, 0) == TLikeResult::Match;
}

// ---------------------------------------------------------------------------------------------
// Plans

namespace {

enum TStepKind : Byte { skGeneral, skTrue, skFalse, skNumber, skText };

// Where a step goes on after its test: another step, or the answer.
constexpr Integer kAccept = -1;
// Both answers are negative, which keeps them apart from step indexes starting at 0.
constexpr Integer kReject = -2;

// The filter options a plan depends on, one bit each.
Byte PlanOptions(const TData& data) {
  // Case-insensitive (1) together with no partial compare (4) gives 5. Prepare compares this byte
  // with the one the plan was built for.
  return static_cast<Byte>(data.FilterCaseInsensitive() | data.FilterUseRollback() << 1 |
                           data.FilterNoPartialCompare() << 2 | data.TrimFixedChar() << 3 |
                           data.TrimVarChar() << 4 | data.PlainValues() << 5);
}

// A test the general path answers; kept out of the plan's loop, which stays small.
[[gnu::noinline]] bool EvalNode(TData& data, const TExpressionNode* node, Byte* recBuf) {
  return EvalExpression(data, node, TEvalContext{recBuf});
}

// The tests under AND, OR and NOT: the steps a node takes.
Integer TestCount(const TExpressionNode* node) {
  // Has to agree with AddSteps, which fills exactly this many places: AND, OR and NOT take none of
  // their own.
  switch (node->NodeType) {
    case ntAnd:
    case ntOr: return TestCount(node->LeftOperand) + TestCount(node->RightOperand);
    case ntNot: return TestCount(node->LeftOperand);
    default: return 1;
  }
}

}  // namespace

// A test of the plan: a comparison read from the record at fixed offsets, a constant, or a node the
// general path answers; then the step it goes on to when it holds and when not.
struct TConditionPlan::TStep {
  TStepKind Kind = skGeneral;
  Word Type = dtUnknown;
  // Points into the condition's tree without owning it, and is valid as long as the generation is
  // unchanged.
  const TExpressionNode* Node = nullptr;
  Integer OnTrue = kAccept;
  Integer OnFalse = kReject;
  // The three offsets count from the start of the record and are used only by number and text
  // steps.
  Integer NullOffset = 0;
  Integer LenOffset = 0;
  Integer DataOffset = 0;
  std::optional<TNumberTest> Number;
  std::optional<TTextMatch> Text;
};

// Constructor and destructor are defined here, where TStep is complete, because destroying the
// steps needs its definition.
TConditionPlan::TConditionPlan() = default;

TConditionPlan::~TConditionPlan() = default;

// Cheap to call before each use: it returns at once when condition, generation and options are
// those of the last build. It must run before Holds or JudgeItems, because those follow the steps
// without checking them.
void TConditionPlan::Prepare(TData& data, const TCondition& condition) {
  const Byte options = PlanOptions(data);
  if (&condition == condition_ && condition.Generation() == generation_ && options == options_) return;
  steps_.clear();
  condition_ = &condition;
  generation_ = condition.Generation();
  options_ = options;
  const TExpressionNode* root = condition.Expression();
  // With no tree the list stays empty, and Test accepts each record.
  if (root == nullptr) return;
  // Sized in advance, because AddSteps writes by position: a subtree fills the consecutive places
  // that start at its own index.
  steps_.resize(static_cast<std::size_t>(TestCount(root)));
  AddSteps(data, root, 0, kAccept, kReject);
}

// AND and OR become jumps between the tests of their operands, in the order the general path reads
// them, so that a record runs through a flat list.
void TConditionPlan::AddSteps(TData& data, const TExpressionNode* node, Integer at, Integer onTrue,
                              Integer onFalse) {
  // Trace A = 1 AND (B = 2 OR C = 3): the steps are 0, 1 and 2. Step 0 goes to 1 when it holds and
  // rejects when not. Step 1 accepts when it holds and goes to 2 when not; step 2 accepts or
  // rejects. Jumps lead only to later steps, so the walk ends.
  switch (node->NodeType) {
    case ntAnd: {
      const Integer right = at + TestCount(node->LeftOperand);
      AddSteps(data, node->LeftOperand, at, right, onFalse);
      AddSteps(data, node->RightOperand, right, onTrue, onFalse);
      return;
    }
    case ntOr: {
      const Integer right = at + TestCount(node->LeftOperand);
      AddSteps(data, node->LeftOperand, at, onTrue, right);
      AddSteps(data, node->RightOperand, right, onTrue, onFalse);
      return;
    }
    // NOT costs no step: the two exits of its operand are swapped.
    case ntNot: AddSteps(data, node->LeftOperand, at, onFalse, onTrue); return;
    default: break;
  }
  TStep& step = steps_[static_cast<std::size_t>(at)];
  step.Node = node;
  step.OnTrue = onTrue;
  step.OnFalse = onFalse;
  if (node->NodeType == ntTrue || node->NodeType == ntFalse) {
    step.Kind = node->NodeType == ntTrue ? skTrue : skFalse;
    return;
  }
  // In place only where the store reads its values as stored (no conversion, no hook of its own).
  const TDirectCompare direct = data.PlainValues() ? DirectCompareOf(data, node) : TDirectCompare::None;
  // The step keeps its initial kind, skGeneral, and is answered from Node.
  if (direct == TDirectCompare::None) return;
  if (direct == TDirectCompare::Number) {
    step.Number.emplace(node->NodeType, node->RightOperand->Value);
    // A NaN constant leaves the step general, as FastCompare does.
    if (!step.Number->Comparable()) {
      step.Number.reset();
      return;
    }
    step.Kind = skNumber;
  } else {
    step.Text.emplace(data, node);
    step.Kind = skText;
  }
  const TFieldDesc* field = node->LeftOperand->FieldDesc;
  step.Type = field->DataType();
  // Looked up once here, so that testing a record is plain address arithmetic.
  step.NullOffset = data.NullFlagOffset(field);
  step.LenOffset = field->Offset();
  step.DataOffset = field->DataOffset();
}

// Inlined into the walk below, where a large list spends its time: one call per list, not per item.
[[gnu::always_inline]] inline bool TConditionPlan::Test(TData& data, Byte* recBuf) const {
  // Follows the jumps from step 0 until a target is negative, which is the answer.
  if (steps_.empty()) return true;
  Integer at = 0;
  for (;;) {
    const TStep& step = steps_[static_cast<std::size_t>(at)];
    bool holds;
    switch (step.Kind) {
      case skTrue: holds = true; break;
      case skFalse: holds = false; break;
      case skNumber:
        // A null byte of 1 marks a null, which is passed on as a null pointer so that Holds
        // applies its null rule.
        holds =
            step.Number->Holds(step.Type, recBuf[step.NullOffset] == 1 ? nullptr : recBuf + step.DataOffset);
        break;
      case skText:
        // The length, a word at LenOffset, and the data are read only when the field is not null.
        holds = recBuf[step.NullOffset] == 1
                    ? step.Text->Holds(true, std::string_view())
                    : step.Text->Holds(false, StoredText(step.Type, recBuf + step.DataOffset,
                                                         LoadUnaligned<Word>(recBuf + step.LenOffset)));
        break;
      default: holds = EvalNode(data, step.Node, recBuf); break;
    }
    at = holds ? step.OnTrue : step.OnFalse;
    if (at < 0) return at == kAccept;
  }
}

// For a single record; the plan must have been prepared for the current condition.
bool TConditionPlan::Holds(TData& data, Byte* recBuf) const { return Test(data, recBuf); }

// Numbers the items that pass and returns how many did. With number at 1 and items that pass, fail
// and pass, the orders become 1, 0 and 2, number ends at 3 and the result is 2. Handing the same
// number to the next list continues the count.
Integer TConditionPlan::JudgeItems(TData& data, TItemHeader* first, Integer& number) const {
  // The next number in a local: the item writes could alias the caller's.
  Integer next = number;
  const Integer start = next;
  for (TItemHeader* item = first; item != nullptr; item = item->Next) {
    const bool holds = Test(data, ItemRecord(item));
    item->FilterResult = holds ? fsNotOmitted : fsOmitted;
    item->Order = holds ? next : 0;
    // Adds 1 for an item that passed and 0 for one that did not, without a branch in the source.
    next += holds;
  }
  number = next;
  return next - start;
}

}  // namespace halvoy
