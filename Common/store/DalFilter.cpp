#include "Common/store/DalFilter.h"

#include <cmath>
#include <cstring>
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

std::unique_ptr<TBoolTables>& Tables() {
  static std::unique_ptr<TBoolTables> tables;
  return tables;
}

TOwned<TLexemList> LexemTable(std::initializer_list<std::pair<const char*, Integer>> entries) {
  TOwned<TLexemList> list = MakeOwned<TLexemList>();
  for (const auto& entry : entries) list->Add(entry.first, entry.second);
  list->Sort();
  return list;
}

}  // namespace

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

void FinalizeDalFilter() { Tables().reset(); }

// ---------------------------------------------------------------------------------------------
// TBoolParser

void TBoolParser::InitParser() {
  TParser::InitParser();
  Assert(Tables() != nullptr, "Filter parser tables not initialized");
  SetSymbolTable(Tables()->Symbols.get());
  SetKeywordTable(Tables()->Keywords.get());
}

bool TBoolParser::IsStringQuote(AnsiChar ch) const { return !ignore_quotes_ && TParser::IsStringQuote(ch); }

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

bool IsWholeNumber(const String& text) { return text.find_first_not_of("0123456789") == String::npos; }

// A number lexem read with "." as its decimal point: whole numbers that fit become 64-bit
// integers, the rest doubles.
Variant NumberValue(const String& text, bool negative) {
  if (IsWholeNumber(text) && text.size() <= 18) {
    const long long value = std::stoll(text);
    return Variant(negative ? -value : value);
  }
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = '.';
  settings.ThousandSeparator = '\0';
  const double value = static_cast<double>(StrToFloat(text, settings));
  return Variant(negative ? -value : value);
}

}  // namespace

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
    if (code_ != LexemEnd) Error();
    return root;
  }

 private:
  [[noreturn]] void Error() { throw Exception(condition_.ErrorText()); }

  void Next() {
    try {
      code_ = parser_->GetNext(lexem_);
    } catch (const EAssertionFailed&) {
      throw;
    } catch (const Exception&) {
      Error();  // a character the lexer does not know
    }
  }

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
        Next();
        TExpressionNode* node = Expression();
        if (code_ != bxRightParen) Error();
        Next();
        return node;
      }
      case bxNOT: {
        Next();
        TExpressionNode* node = NewNode(ntNot);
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
    if ((kind == ntIn || kind == ntNotIn) && code_ != bxLeftParen) Error();
    if (between) return Between(left, negated);
    return Binary(kind, left, Operand());
  }

  // x BETWEEN a AND b is (x >= a) AND (x <= b); NOT BETWEEN is (x < a) OR (x > b).
  TExpressionNode* Between(TExpressionNode* left, bool negated) {
    TExpressionNode* low = Bound();
    if (code_ != bxAND) Error();
    Next();
    TExpressionNode* high = Bound();
    if (negated) return Binary(ntOr, Binary(ntLess, left, low), Binary(ntMore, left, high));
    return Binary(ntAnd, Binary(ntMoreEqual, left, low), Binary(ntLessEqual, left, high));
  }

  TExpressionNode* Bound() {
    if (code_ != LexemString && code_ != LexemNumber && code_ != bxMinus && code_ != bxPlus) Error();
    return Operand();
  }

  TExpressionNode* Constant(Variant value) {
    TExpressionNode* node = NewNode(ntValue);
    node->Value = std::move(value);
    return node;
  }

  TExpressionNode* FieldNode(const String& name) {
    TFieldDesc* field = condition_.FindField(name);
    TExpressionNode* node = NewNode(ntField);
    node->FieldDesc = field;
    node->Value = Variant(name);
    return node;
  }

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
    Variant array = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
    for (std::size_t i = 0; i < values.size(); ++i) VarArrayPut(array, values[i], {static_cast<Integer>(i)});
    return Constant(std::move(array));
  }

  TCondition& condition_;
  TBoolParser* parser_;
  Integer code_ = LexemEnd;
  String lexem_;
};

// ---------------------------------------------------------------------------------------------
// Conditions

TCondition::TCondition(TData* data, const String& text) : data_(data), text_(text) {}

TCondition::~TCondition() = default;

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
  for (const auto& node : nodes_) {
    if (node->NodeType == ntField && node->FieldDesc != nullptr &&
        node->FieldDesc->FieldDescKind() == fdkCalculated)
      root_->UseCalculatedFields = true;
  }
}

void TCondition::FreeExpression() {
  root_ = nullptr;
  nodes_.clear();
}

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

void TConstraint::FreeExpression() {
  TCondition::FreeExpression();
  complex_ = false;
  alias_.clear();
}

String TConstraint::ErrorText() const { return SIllegalConstraint; }

TFieldConstraint::TFieldConstraint(TData* data, bool parseNow, TFieldDesc* field, const String& errorMessage,
                                   const String& text)
    : TConstraint(data, false, errorMessage, text), field_(field) {
  if (parseNow) CreateExpression();
}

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

bool IsDateType(Word type) { return type == dtDate || type == dtTime || type == dtDateTime; }
bool IsFloatType(Word type) { return type == dtSingle || type == dtDouble || type == dtCurrency; }

class TEvaluator {
 public:
  TEvaluator(TData& data, const TEvalContext& context) : data_(data), context_(context) {}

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
    Word FieldType = dtUnknown;
  };

  TOperand Read(const TExpressionNode* node) {
    TOperand operand;
    if (node->NodeType == ntField) {
      operand.FieldType = node->FieldDesc->DataType();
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

  static void ApplyFunction(const TExpressionNode* node, Variant& value) {
    if (node->LeftOperand == nullptr || VarIsNull(value)) return;
    const String text = VarToStr(value);
    value = Variant(node->LeftOperand->NodeType == ntLower ? AnsiLowerCase(text) : AnsiUpperCase(text));
  }

  static void ToDateTime(Variant& value) {
    if (!VarIsStr(value)) return;
    TDateTime dateTime;
    if (TryStrToDateTime(VarToStr(value), dateTime))
      value = VarFromDateTime(dateTime);
    else
      value = VarFromDateTime(VarToDateTime(value));
  }

  // A field compared with a constant, read straight from the record: integers with numbers,
  // ANSI text with a pattern or a string. False when the general path must answer.
  bool FastCompare(const TExpressionNode* node, bool& result) {
    const TExpressionNode* fieldNode = node->LeftOperand;
    const TExpressionNode* constant = node->RightOperand;
    if (fieldNode->NodeType != ntField || fieldNode->LeftOperand != nullptr ||
        constant->NodeType != ntValue || constant->LeftOperand != nullptr || data_.FilterCaseInsensitive() ||
        data_.FilterUseRollback() || fieldNode->FieldDesc == context_.NewValueField ||
        fieldNode->FieldDesc->HasParent())
      return false;
    const Byte kind = node->NodeType;
    if (kind > ntNoEqual && kind != ntLike && kind != ntNotLike) return false;
    const TFieldDesc* field = fieldNode->FieldDesc;
    const Word type = field->DataType();
    const TVarType constType = constant->Value.VType();
    Word len = 0, dataType = 0;
    bool isChild = false, isFixed = false, isNull = false, inPlace = true;
    if (type >= dtInt8 && type <= dtUInt32 && type != dtUInt64 &&
        (constType == varInt64 || constType == varDouble) && kind <= ntNoEqual) {
      const Byte* value =
          data_.GetFieldValueBufEx(context_.RecBuf, field, len, dataType, isChild, isFixed, isNull, inPlace);
      // A converted value goes the general way.
      if (!inPlace) {
        Marshal::FreeMemory(const_cast<Byte*>(value));
        return false;
      }
      if (isNull) {
        result = kind == ntNoEqual;
        return true;
      }
      Int64 number = 0;
      switch (type) {
        case dtInt8: number = static_cast<ShortInt>(*value); break;
        case dtUInt8: number = *value; break;
        case dtInt16: number = LoadUnaligned<SmallInt>(value); break;
        case dtUInt16: number = LoadUnaligned<Word>(value); break;
        case dtInt32: number = LoadUnaligned<Integer>(value); break;
        case dtUInt32: number = LoadUnaligned<Cardinal>(value); break;
        default: number = LoadUnaligned<Int64>(value); break;
      }
      int order;
      if (constType == varInt64) {
        const Int64 c = constant->Value.Data().VInt64;
        order = number < c ? -1 : (number > c ? 1 : 0);
      } else {
        const double c = constant->Value.Data().VDouble;
        const double x = static_cast<double>(number);
        if (std::isnan(c)) return false;
        order = x < c ? -1 : (x > c ? 1 : 0);
      }
      result = Ordered(kind, order);
      return true;
    }
    if ((type == dtAnsiText || type == dtAnsiTextRef) && constType == varString && !data_.TrimFixedChar() &&
        !data_.TrimVarChar() && !data_.GetConvertEOL()) {
      const bool like = kind == ntLike || kind == ntNotLike;
      if (!like && kind != ntEqual && kind != ntNoEqual) return false;
      const Byte* value =
          data_.GetFieldValueBufEx(context_.RecBuf, field, len, dataType, isChild, isFixed, isNull, inPlace);
      // A converted value goes the general way.
      if (!inPlace) {
        Marshal::FreeMemory(const_cast<Byte*>(value));
        return false;
      }
      const String& text = VarToStrRef(constant->Value);
      if (isNull) {
        // Where the pattern compare applies (LIKE, and <> unless partial compare is off) a null
        // reads as empty text; equality with a null never holds.
        result = like || (kind == ntNoEqual && !data_.FilterNoPartialCompare())
                     ? MatchLikePattern(std::string_view(), text)
                     : false;
      } else {
        const char* chars =
            reinterpret_cast<const char*>(type == dtAnsiTextRef ? TData::ReadHeapRef(value) : value);
        const std::string_view view(chars != nullptr ? chars : "", chars != nullptr ? len : 0);
        result = like || !data_.FilterNoPartialCompare() ? MatchLikePattern(view, text) : view == text;
      }
      if (kind == ntNoEqual || kind == ntNotLike) result = !result;
      return true;
    }
    return false;
  }

  static bool Ordered(Byte kind, int order) {
    switch (kind) {
      case ntEqual: return order == 0;
      case ntMore: return order > 0;
      case ntLess: return order < 0;
      case ntMoreEqual: return order >= 0;
      case ntLessEqual: return order <= 0;
      default: return order != 0;
    }
  }

  static const String& VarToStrRef(const Variant& v) { return *static_cast<const String*>(v.Data().VString); }

  bool Compare(const TExpressionNode* node) {
    bool fast;
    if (FastCompare(node, fast)) return fast;
    TOperand left = Read(node->LeftOperand);
    TOperand right = Read(node->RightOperand);
    if (IsDateType(left.FieldType)) ToDateTime(right.Value);
    if (IsDateType(right.FieldType)) ToDateTime(left.Value);
    Fold(left.Value);
    Fold(right.Value);
    ApplyFunction(node->LeftOperand, left.Value);
    ApplyFunction(node->RightOperand, right.Value);
    const Byte kind = node->NodeType;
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
        for (Integer i = VarArrayLowBound(list, 1); i <= high && !result; ++i)
          result = Match(kind, left.Value, VarArrayGet(list, {i}), floatField, booleans);
      } else {
        result = Match(kind, left.Value, list, floatField, booleans);
      }
    } else {
      result = Match(kind, left.Value, right.Value, floatField, booleans);
    }
    return kind == ntNoEqual || kind == ntNotLike || kind == ntNotIn ? !result : result;
  }

  bool Match(Byte kind, const Variant& left, const Variant& element, bool floatField, bool booleans) const {
    const bool like = kind == ntLike || kind == ntNotLike;
    if ((!data_.FilterNoPartialCompare() || like) &&
        (VarIsStr(left) || (VarIsStr(element) && kind != ntEqual)))
      return MatchLikePattern(VarToStr(left), VarToStr(element));
    const Double tolerance = CompareTolerances().DoubleTolerance;
    if (floatField && tolerance > 0 && VarIsNumeric(left) && VarIsNumeric(element))
      return std::fabs(VarAsType(left, varDouble).Data().VDouble -
                       VarAsType(element, varDouble).Data().VDouble) <= tolerance;
    if (booleans && !VarIsNull(left) && !VarIsNull(element))
      return VarAsType(left, varBoolean).Data().VBoolean == VarAsType(element, varBoolean).Data().VBoolean;
    return left == element;
  }

  TData& data_;
  const TEvalContext& context_;
};

enum class TLikeResult { Match, NoMatch, Abort };

TLikeResult MatchFrom(std::string_view text, std::size_t ti, std::string_view pattern, std::size_t pi) {
  const std::size_t n = pattern.size();
  while (pi < n) {
    const char c = pattern[pi];
    if (c == '%' || c == '*') {
      while (pi < n && (pattern[pi] == '%' || pattern[pi] == '*')) ++pi;
      if (pi == n) return TLikeResult::Match;
      for (std::size_t k = ti;; k += CharBytes(text, k)) {
        const TLikeResult result = MatchFrom(text, k, pattern, pi);
        if (result != TLikeResult::NoMatch) return result;
        if (k >= text.size()) return TLikeResult::Abort;
      }
    }
    if (ti >= text.size()) return TLikeResult::Abort;
    if (c == '_') {
      ti += CharBytes(text, ti);
      ++pi;
      continue;
    }
    std::size_t literal = pi;
    if (c == '\\' && pi + 1 < n) {
      const char next = pattern[pi + 1];
      if (next == '%' || next == '*' || next == '_' || next == '\\') literal = pi + 1;
    }
    const std::size_t length = CharBytes(pattern, literal);
    if (text.substr(ti, length) != pattern.substr(literal, length)) return TLikeResult::NoMatch;
    ti += length;
    pi = literal + length;
  }
  return ti == text.size() ? TLikeResult::Match : TLikeResult::NoMatch;
}

}  // namespace

bool EvalExpression(TData& data, const TExpressionNode* node, const TEvalContext& context) {
  if (node == nullptr) return true;
  return TEvaluator(data, context).Eval(node);
}

bool MatchLikePattern(std::string_view text, std::string_view pattern) {
  return MatchFrom(text, 0, pattern, 0) == TLikeResult::Match;
}

}  // namespace halvoy
