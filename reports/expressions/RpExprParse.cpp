// Compiling an expression text into its prefix sequence: comparison, additive and term levels
// split the text at their first operator; the factor level reads literals, signs, brackets and names.
#include <cctype>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpExpr.h"
#include "reports/expressions/RpExprConsts.h"
#include "reports/expressions/RpLibrary.h"

namespace halvoy {

namespace {

// Parse levels on the stack at most; evaluation nests no deeper than the parse that built the sequence.
constexpr int kMaxParseDepth = 1000;

struct TDepthGuard {
  int& depth;
  explicit TDepthGuard(int& d) : depth(d) { ++depth; }
  ~TDepthGuard() { --depth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// Quote, round-bracket depth and square-bracket state of the level scans.
struct TScanState {
  bool quote = false;
  bool bracket = false;
  int depth = 0;

  // Takes one character; true when it stands at depth 0 outside quotes and square brackets.
  bool Step(char c) noexcept {
    if (c == '\'' && !bracket) {
      quote = !quote;
      return false;
    }
    if (quote) return false;
    if (!bracket && c == '(') {
      ++depth;
      return false;
    }
    if (!bracket && c == ')') {
      --depth;
      return false;
    }
    if (c == '[') {
      bracket = true;
      return false;
    }
    if (c == ']') {
      bracket = false;
      return false;
    }
    return depth == 0 && !bracket;
  }
};

bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text at `at` begins with the lower-case word, letters compared without regard to case.
bool HasWordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// A "+" or "-" at `at` stands for a sign, not for addition or subtraction, when nothing but blanks,
// an operator or one of the words OR, AND, NOT comes before it.
bool IsSign(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && IsBlank(text[i - 1])) --i;
  if (i == 0) return true;
  const char before = text[i - 1];
  if (std::string_view("+-*/<>=").find(before) != std::string_view::npos) return true;
  for (std::string_view word : {std::string_view("or"), std::string_view("and"), std::string_view("not")}) {
    if (i >= word.size() && HasWordAt(text, i - word.size(), word) &&
        (i == word.size() || IsBlank(text[i - word.size() - 1])))
      return true;
  }
  return false;
}

}  // namespace

// The level scans stop at a few characters only: quotes, brackets, operator characters that are
// no sign, the blank before a word operator. The index of the whole text lets a scan jump to the
// next of those and over a bracketed part, so that a text nested n deep costs n short scans, not n
// scans of the whole text. A part that begins outside quotes and square brackets is scanned by it:
// there the part's scan and the whole text's agree (a sign in the whole text is one in any part).
class TRpEvScanIndex {
 public:
  explicit TRpEvScanIndex(std::string_view text);
  // Where part begins in the text, when it is a part the index serves; npos otherwise.
  std::size_t Offset(std::string_view part) const;
  // The first position from `at` on where a scan must stop.
  std::size_t Next(std::size_t at) const { return next_[at]; }
  // The bracket closing the one at `at`; the text's size when none does.
  std::size_t Close(std::size_t at) const { return close_[at]; }

 private:
  std::string_view text_;
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> close_;
  std::vector<bool> clean_;
};

TRpEvScanIndex::TRpEvScanIndex(std::string_view text)
    : text_(text),
      next_(text.size() + 1),
      close_(text.size(), static_cast<std::uint32_t>(text.size())),
      clean_(text.size()) {
  const std::size_t size = text.size();
  TScanState scan;
  std::vector<std::uint32_t> open;
  for (std::size_t i = 0; i < size; ++i) {
    const bool counted = !scan.quote && !scan.bracket;
    clean_[i] = counted;
    const char c = text[i];
    scan.Step(c);
    if (counted && c == '(') {
      open.push_back(static_cast<std::uint32_t>(i));
    } else if (counted && c == ')' && !open.empty()) {
      close_[open.back()] = static_cast<std::uint32_t>(i);
      open.pop_back();
    }
  }
  next_[size] = static_cast<std::uint32_t>(size);
  for (std::size_t i = size; i-- > 0;) {
    const char c = text[i];
    const bool stop = std::string_view("'()[]<>=*/").find(c) != std::string_view::npos ||
                      ((c == '+' || c == '-') && !IsSign(text, i)) ||
                      (c == ' ' && (HasWordAt(text, i + 1, "or ") || HasWordAt(text, i + 1, "and ")));
    next_[i] = stop ? static_cast<std::uint32_t>(i) : next_[i + 1];
  }
}

std::size_t TRpEvScanIndex::Offset(std::string_view part) const {
  const std::less_equal<const char*> before;
  if (!before(text_.data(), part.data()) || !before(part.data() + part.size(), text_.data() + text_.size()))
    return std::string_view::npos;
  const auto offset = static_cast<std::size_t>(part.data() - text_.data());
  return offset < clean_.size() && clean_[offset] ? offset : std::string_view::npos;
}

namespace {

// The positions of a level's text, but the first and the last, that stand at depth 0 outside
// quotes and square brackets; with an index, only those where a level may split.
class TTopScan {
 public:
  TTopScan(std::string_view text, const TRpEvScanIndex* index)
      : text_(text), index_(index), base_(index != nullptr ? index->Offset(text) : std::string_view::npos) {}

  // The next such position; npos at the end.
  std::size_t Next() {
    for (++i_; i_ + 1 < text_.size(); ++i_) {
      if (base_ != std::string_view::npos) {
        i_ = index_->Next(base_ + i_) - base_;
        if (i_ + 1 >= text_.size()) break;
      }
      const char c = text_[i_];
      const bool top = scan_.Step(c);
      if (base_ != std::string_view::npos && c == '(' && !scan_.quote && !scan_.bracket && scan_.depth >= 1) {
        // Up to its closing bracket the text lies deeper: the scan goes on at that bracket.
        const std::size_t close = index_->Close(base_ + i_) - base_;
        if (close >= text_.size()) break;
        i_ = close - 1;
        continue;
      }
      if (top && i_ != 0) return i_;
    }
    i_ = text_.size();
    return std::string_view::npos;
  }

 private:
  std::string_view text_;
  const TRpEvScanIndex* index_;
  std::size_t base_;
  TScanState scan_;
  std::size_t i_ = std::string_view::npos;
};

std::unique_ptr<TRpEvElement> ErrorElement(String message) {
  return std::make_unique<TRpEvElementError>(std::move(message));
}

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  // A text of blanks only keeps one blank.
  if (first == last && !text.empty()) return text.substr(0, 1);
  return text.substr(first, last - first);
}

}  // namespace

void TRpEvaluator::ParseText(std::string_view text) {
  const TRpEvScanIndex index(text);
  index_ = &index;
  struct TForget {
    const TRpEvScanIndex*& index;
    ~TForget() { index = nullptr; }
  } forget{index_};
  ParseComparison(text);
}

bool TRpEvaluator::TooDeep() {
  if (depth_ > max_depth_) max_depth_ = depth_;
  if (depth_ <= kMaxParseDepth) return false;
  Put(ErrorElement(SRpTooDeep));
  return true;
}

void TRpEvaluator::ParseComparison(std::string_view text) {
  const TDepthGuard guard(depth_);
  if (TooDeep()) return;
  TTopScan scan(text, index_);
  for (std::size_t i = scan.Next(); i != std::string_view::npos; i = scan.Next()) {
    const char c = text[i];
    const char next = text[i + 1];
    std::size_t length = 1;
    TRpEvOpCode op;
    if (c == '<') {
      if (next == '>') {
        op = TRpEvOpCode::eoNotEqual;
        length = 2;
      } else if (next == '=') {
        op = TRpEvOpCode::eoLessEqual;
        length = 2;
      } else {
        op = TRpEvOpCode::eoLess;
      }
    } else if (c == '>') {
      if (next == '=') {
        op = TRpEvOpCode::eoGreaterEqual;
        length = 2;
      } else {
        op = TRpEvOpCode::eoGreater;
      }
    } else if (c == '=') {
      op = TRpEvOpCode::eoEqual;
    } else {
      continue;
    }
    Put(std::make_unique<TRpEvElementOperator>(op));
    ParseAdditive(text.substr(0, i));
    ParseAdditive(text.substr(i + length));
    return;
  }
  ParseAdditive(text);
}

// An additive or term level: two operator characters and one word operator. The left operand
// goes one level down, the right operand stays at this level. After the second character (the
// inverse operation) the right operand reads its operator characters exchanged, so that `a - b + c`
// is (a - b) + c: `swapped` carries that exchange down the chain instead of a changed copy of the
// text. Signs, and text in quotes, brackets or square brackets, are never exchanged.
struct TRpEvaluator::TLevel {
  char first;
  char second;
  TRpEvOpCode firstOp;
  TRpEvOpCode secondOp;
  std::string_view word;
  TRpEvOpCode wordOp;
  bool signs;
  void (TRpEvaluator::*left)(std::string_view);
};

const TRpEvaluator::TLevel TRpEvaluator::kAdditive{'+',
                                                   '-',
                                                   TRpEvOpCode::eoAdd,
                                                   TRpEvOpCode::eoSubtract,
                                                   "or ",
                                                   TRpEvOpCode::eoOr,
                                                   true,
                                                   &TRpEvaluator::ParseTerm};

void TRpEvaluator::ParseAdditive(std::string_view text) { ParseLevel(text, kAdditive, false); }

void TRpEvaluator::ParseTerm(std::string_view text) {
  static constexpr TLevel kTerm{'*',
                                '/',
                                TRpEvOpCode::eoMultiply,
                                TRpEvOpCode::eoDivide,
                                "and ",
                                TRpEvOpCode::eoAnd,
                                false,
                                &TRpEvaluator::ParseFactor};
  ParseLevel(text, kTerm, false);
}

void TRpEvaluator::ParseLevel(std::string_view text, const TLevel& level, bool swapped) {
  const TDepthGuard guard(depth_);
  if (TooDeep()) return;
  TTopScan scan(text, index_);
  for (std::size_t i = scan.Next(); i != std::string_view::npos; i = scan.Next()) {
    const char c = text[i];
    if ((c == level.first || c == level.second) && !(level.signs && IsSign(text, i))) {
      const bool inverse = (c == level.second) != swapped;
      Put(std::make_unique<TRpEvElementOperator>(inverse ? level.secondOp : level.firstOp));
      (this->*level.left)(text.substr(0, i));
      ParseLevel(text.substr(i + 1), level, swapped != inverse);
      return;
    }
    // The word keeps its blank before it in the left operand; the right operand starts after it.
    if (c == ' ' && HasWordAt(text, i + 1, level.word)) {
      Put(std::make_unique<TRpEvElementOperator>(level.wordOp));
      (this->*level.left)(text.substr(0, i + 1));
      ParseLevel(text.substr(i + level.word.size()), level, swapped);
      return;
    }
  }
  (this->*level.left)(text);
}

void TRpEvaluator::ParseFactor(std::string_view whole) {
  const TDepthGuard guard(depth_);
  if (TooDeep()) return;
  const std::string_view text = TrimBlanks(whole);
  if (HasWordAt(text, 0, "not")) {
    Put(std::make_unique<TRpEvElementNot>());
    ParseAdditive(text.substr(3));
    return;
  }
  const char first = text.empty() ? '\0' : text.front();
  const char last = text.size() > 1 ? text.back() : '\0';
  switch (first) {
    case '\'':
      if (last == '\'') {
        Put(std::make_unique<TRpEvElementString>(String(text.substr(1, text.size() - 2))));
      } else {
        Put(ErrorElement(Format(SRpMissing, {"'"})));
      }
      return;
    case '(':
      if (last == ')') {
        ParseComparison(text.substr(1, text.size() - 2));
      } else {
        Put(ErrorElement(Format(SRpMissing, {")"})));
      }
      return;
    case '[':
      if (last == ']') {
        ResolveName(String(text.substr(1, text.size() - 2)));
      } else {
        Put(ErrorElement(Format(SRpMissing, {"]"})));
      }
      return;
    case '+': ParseFactor(text.substr(1)); return;
    case '-': {
      // -x is read as 0-x: the additive level of that text, without copying the rest.
      if (text.size() == 1) {
        ParseAdditive("0-");
        return;
      }
      const TDepthGuard level(depth_);
      if (TooDeep()) return;
      Put(std::make_unique<TRpEvElementOperator>(TRpEvOpCode::eoSubtract));
      ParseTerm("0");
      ParseLevel(text.substr(1), kAdditive, true);
      return;
    }
    default: break;
  }
  if (first >= '0' && first <= '9') {
    ParseNumber(text);
  } else if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) {
      ResolveFunction(String(text), String());
    } else if (text.back() == ')') {
      ResolveFunction(String(text.substr(0, open)), String(text.substr(open + 1, text.size() - open - 2)));
    } else {
      ResolveFunction(String(), String());
    }
  } else {
    const String shown(text.substr(0, AnsiCutLength(text, 255)));
    Put(ErrorElement(Format(SRpErrorInExpression, {shown})));
  }
}

void TRpEvaluator::ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  bool isFloat = false;
  while (i < text.size() && std::string_view("+-.0123456789Ee").find(text[i]) != std::string_view::npos) {
    isFloat = true;
    ++i;
  }
  const String constant(text);
  String illegal = SRpIllegalNumeric;
  illegal += '"';
  illegal += constant;
  illegal += '"';
  if (i < text.size()) {
    Put(ErrorElement(std::move(illegal)));
    return;
  }
  TRpEvResult value;
  if (!isFloat) {
    Integer number = 0;
    if (TryStrToInt(constant, number)) {
      value.SetInteger(number);
      Put(std::make_unique<TRpEvElementConstant>(std::move(value)));
      return;
    }
  }
  String local = constant;
  const char separator = static_cast<char>(FormatSettings().DecimalSeparator);
  if (separator != '.') {
    for (char& c : local) {
      if (c == '.') c = separator;
    }
  }
  Double number = 0.0;
  if (!TryStrToFloat(local, number)) {
    Put(ErrorElement(std::move(illegal)));
    return;
  }
  value.SetFloat(number);
  Put(std::make_unique<TRpEvElementConstant>(std::move(value)));
}

void TRpEvaluator::ResolveFunction(const String& name, const String& arguments) {
  const String upper = AnsiUpperCase(name);
  std::unique_ptr<TRpEvElementFunction> function =
      FunctionLibrary != nullptr ? FunctionLibrary->CreateFunctionElement(upper) : nullptr;
  if (function == nullptr) {
    if (arguments.empty()) {
      ResolveName(upper);
    } else {
      Put(ErrorElement(Format(SRpUnknownFunction, {upper})));
    }
    return;
  }
  Put(std::move(function));
  bool quote = false;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    const char c = arguments[i];
    if (c == '\'') {
      quote = !quote;
    } else if (!quote && c == '(') {
      ++depth;
    } else if (!quote && c == ')') {
      --depth;
    } else if (!quote && depth == 0 && c == ArgumentSeparator) {
      ParseComparison(std::string_view(arguments).substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < arguments.size()) ParseComparison(std::string_view(arguments).substr(start));
  Put(std::make_unique<TRpEvElementArgumentEnd>());
}

void TRpEvaluator::ResolveName(const String& text) {
  if (TRpDataSetList* list = list_.Current()) {
    const std::size_t dot = text.find('.');
    const String datasetName = dot == String::npos ? String() : AnsiUpperCase(text.substr(0, dot));
    const String fieldName = dot == String::npos ? AnsiUpperCase(text) : AnsiUpperCase(text.substr(dot + 1));
    TField* field = nullptr;
    for (TDataSet* dataset : *list) {
      if (dataset == nullptr) continue;
      if (datasetName.empty()) {
        field = dataset->FindField(fieldName);
        if (field != nullptr) break;
      } else if (AnsiUpperCase(dataset->Name()) == datasetName) {
        field = dataset->FindField(fieldName);
        break;
      }
    }
    if (field != nullptr) {
      Put(std::make_unique<TRpEvElementDataField>(field));
      return;
    }
  }
  std::unique_ptr<TRpEvElement> element;
  if (local_environment_ != nullptr) {
    element = local_environment_->CreateElement(text);
    if (dynamic_cast<TRpEvElementError*>(element.get()) != nullptr) element.reset();
  }
  if (element == nullptr) {
    TRpEvEnvironment* global = GlobalEnvironment();
    element =
        global != nullptr ? global->CreateElement(text) : ErrorElement(Format(SRpUnknownFunction, {text}));
  }
  Put(std::move(element));
}

}  // namespace halvoy
