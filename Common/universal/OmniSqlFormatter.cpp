/*
 * Rewrites a statement by lexing it and rebuilding it lexem by lexem, replacing escapes, quoted
 * names and line comments on the way. Expand first looks for marks cheaply, then hands a lexer to
 * Parse, which calls itself for the arguments of an escape; Macro calls Parse again on the macro's
 * value, so values may hold further escapes. Function and literal templates share one list, which
 * must be filled before use. The expansion count is a member reset by Expand, so one formatter
 * serves one expansion at a time.
 */
#include "Common/universal/OmniSqlFormatter.h"

#include <string_view>

#include "Common/CommonConsts.h"
#include "Common/universal/UniversalConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniSqlFormatter, TObject)

namespace {

constexpr const char* kDateLiteral = "__DATE_LITERAL";
constexpr const char* kTimeLiteral = "__TIME_LITERAL";
constexpr const char* kDateTimeLiteral = "__DATE_TIME_LITERAL";

// One open {if}: whether its part is taken, and whether its {else} was seen.
struct TCondition {
  bool value;
  bool else_seen;
};

// Keywords count as names too, since a lexer with keyword lookup left on, as for macro values and
// function calls, may report a name as a keyword code.
bool IsName(Integer code) { return code == LexemIdent || (code > 0 && !TSQLParser::IsSymbolCode(code)); }

bool IsTextLexem(Integer code) { return code == LexemString || code == LexemComment; }

bool IsLineComment(Integer code, const String& lexem) {
  return code == LexemComment && lexem.starts_with("--");
}

[[noreturn]] void FormatError(const String& message) { throw Exception(message); }

}  // namespace

TOmniSqlFormatter::TOmniSqlFormatter() : parser_class_(ParserClassOf<TSQLParser>()) {}

TOmniSqlFormatter::~TOmniSqlFormatter() = default;

bool TOmniSqlFormatter::AcceptOtherEscape(TParser&, const String&) { return false; }

String TOmniSqlFormatter::UnknownFunction(const String& name, const std::vector<String>&) {
  FormatError(Format(SUnknownFunction, {name}));
}

bool TOmniSqlFormatter::IsMacroDefined(const String& name) const {
  if (user_macro_names_ != nullptr && user_macro_names_->IndexOf(name) >= 0) return true;
  return predefined_macros_.IndexOfName(name) >= 0;
}

bool TOmniSqlFormatter::IsConditionTrue(const String& text) const {
  // The text has already been expanded: {if {M}} tests the name that M's value gives, and is true
  // when M is undefined, as the text is then empty.
  const String condition = UpperCase(Trim(text));
  return condition.empty() || IsMacroDefined(condition);
}

TOwned<TParser> TOmniSqlFormatter::NewLexer(const String& text) const { return parser_class_->Create(text); }

// Parse rebuilds the statement from the lexems, so blanks, comments and quotes that the lexer
// dropped or changed would be missing from the result.
TOwned<TParser> TOmniSqlFormatter::NewTextLexer(const String& text) const {
  TOwned<TParser> lexer = NewLexer(text);
  lexer->SetSkipBlanks(false);
  lexer->SetSkipComments(false);
  lexer->SetKeepQuotes(true);
  lexer->SetUpperKeywords(false);
  return lexer;
}

bool TOmniSqlFormatter::HasNoMarks(std::string_view text) noexcept {
  return text.find('{') == std::string_view::npos && text.find('"') == std::string_view::npos &&
         text.find("--") == std::string_view::npos;
}

void TOmniSqlFormatter::Expand(String& text) {
  if (text.empty()) return;
  // Read at every open: each mark is looked for with memchr. A last character opens nothing.
  const std::string_view head(text.data(), text.size() - 1);
  // A brace alone is enough; a dash counts only when another follows, so "a-b" needs no pass.
  // Leaving out the last character keeps text[dash + 1] in range.
  bool needed = head.find('{') != std::string_view::npos;
  for (std::size_t dash = head.find('-'); !needed && dash != std::string_view::npos;
       dash = head.find('-', dash + 1))
    needed = text[dash + 1] == '-';
  if (!needed && head.find('"') != std::string_view::npos) needed = LeftQuote() != '"';
  if (!needed) return;
  TOwned<TParser> lexer = NewTextLexer(text);
  lexer->SetNoKeywordLookup(true);
  macro_expansions_ = 0;
  text = Parse(*lexer, nullptr, 0, 0);
}

String TOmniSqlFormatter::Parse(TParser& lexer, const char* endToken, Integer depth, Integer nesting) {
  if (nesting > kMaxNesting) FormatError(SNestedTooDeeply);
  String result;
  // The result ends in a line comment: text appended after it would become comment.
  bool inLineComment = false;
  std::vector<TCondition> conditions;
  // Text is kept only if each open {if} around it is taken, so a true part inside a false one
  // stays out.
  auto active = [&] {
    for (const TCondition& condition : conditions) {
      if (!condition.value) return false;
    }
    return true;
  };
  String lexem;
  for (;;) {
    const Integer code = lexer.GetNext(lexem);
    // An escape left open would take the rest of the statement as its argument.
    if (code == LexemEnd && endToken != nullptr) FormatError(SEscapeNotClosed);
    if (code == LexemEnd) break;
    if (endToken != nullptr && !IsTextLexem(code) && lexem == endToken) break;
    if (!IsTextLexem(code) && lexem == "{") {
      String name;
      const Integer nameCode = lexer.GetNext(name);
      if (!IsName(nameCode)) {
        if (!AcceptOtherEscape(lexer, name)) FormatError(SEmptyMacroOrFunctionName);
        if (active()) {
          result += "{" + name;
          inLineComment = false;
        }
        continue;
      }
      String next;
      const Integer nextCode = lexer.GetNext(next);
      String arguments;
      if (nextCode == LexemBlank) {
        // Arguments are read in full even in a part not taken, because the lexer must get past the
        // closing brace; errors and macro counts inside them still apply.
        arguments = Parse(lexer, "}", depth, nesting + 1);
      } else if (IsTextLexem(nextCode) || next != "}") {
        FormatError(SUnexpectedChar);
      }
      const String lower = LowerCase(name);
      // Conditions are tracked in parts not taken as well, so each {else} and {endif} meets its
      // own {if}. With X undefined, {if X}a{else}b{endif} pushes false, drops a, flips to true at
      // {else} and keeps b.
      if (lower == "if") {
        conditions.push_back({IsConditionTrue(arguments), false});
      } else if (lower == "else") {
        if (conditions.empty() || conditions.back().else_seen) FormatError(SUnexpectedElse);
        conditions.back().value = !conditions.back().value;
        conditions.back().else_seen = true;
      } else if (lower == "endif") {
        if (conditions.empty()) FormatError(SUnexpectedEndif);
        conditions.pop_back();
      } else if (active()) {
        String expanded;
        if (lower == "fn") {
          expanded = FunctionCall(arguments);
        } else if (lower == "date" || lower == "time" || lower == "timestamp") {
          expanded = Literal(lower, arguments);
        } else {
          expanded = Macro(name, arguments, depth, nesting);
        }
        if (!expanded.empty()) {
          result += expanded;
          inLineComment = false;
        }
      }
      continue;
    }
    if (!active()) continue;
    if (code == LexemIdent && lexem.size() > 1 && lexem.front() == '"' && lexem.back() == '"') {
      lexem.front() = LeftQuote();
      lexem.back() = RightQuote();
    } else if (IsLineComment(code, lexem) && lexem.find("*/") == String::npos &&
               lexem.find("/*") == String::npos) {
      // A line comment holding "/*" stays one: as a block comment it would open a nested
      // comment that a later "*/" closes, and the statement between would be lost.
      lexem = "/*" + lexem.substr(2) + " */";
    }
    result += lexem;
    inLineComment = IsLineComment(code, lexem);
  }
  // The list is local to this call, so an {if} opened in an escape's arguments or a macro value
  // must end there too.
  if (!conditions.empty()) FormatError(SIfNotCompleted);
  // A macro value is followed by the rest of its statement, which must not join the comment.
  if (inLineComment && depth > 0 && endToken == nullptr) result += "\n";
  return result;
}

String TOmniSqlFormatter::FunctionCall(const String& text) {
  TOwned<TParser> lexer = NewLexer(text);
  lexer->SetSkipBlanks(true);
  lexer->SetKeepQuotes(true);
  String name;
  if (!IsName(lexer->GetNext(name))) FormatError(SEmptyFunctionName);
  std::vector<String> arguments;
  String lexem;
  Integer code = lexer->GetNext(lexem);
  bool bracketed = false;
  if (code != LexemEnd) {
    if (code != lxLeftBracket && lexem != "(") FormatError(SUnexpectedChar);
    bracketed = true;
    Integer depth = 0;
    Int64 start = lexer->CurrPos();
    bool closed = false;
    // Arguments are cut from the source text by position, not joined from lexems, so their inner
    // blanks survive. In F(a,g(b,c)) the inner bracket raises depth to 1, its comma is passed
    // over, and the result is "a" and "g(b,c)". F() gives one empty argument.
    while (!closed) {
      code = lexer->GetNext(lexem);
      if (code == LexemEnd) FormatError(SInvalidBracketCount);
      if (IsTextLexem(code)) continue;
      if (lexem == "(") {
        ++depth;
      } else if (lexem == ")" && depth > 0) {
        --depth;
      } else if ((lexem == "," || lexem == ")") && depth == 0) {
        arguments.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(lexer->PrevPos() - start)));
        start = lexer->CurrPos();
        closed = lexem == ")";
      }
    }
    if (lexer->GetNext(lexem) != LexemEnd) FormatError(SInvalidBracketCount);
  }
  const Integer index = functions_.IndexOfName(name);
  if (index < 0) return UnknownFunction(name, arguments);
  const String& pattern = functions_.GetValueAt(index);
  if (!bracketed) return pattern;
  if (arguments.size() > 3) FormatError(Format(SWrongArgCnt, {name}));
  std::vector<TVarRec> args(arguments.begin(), arguments.end());
  try {
    return Format(pattern, args.data(), args.size());
  } catch (const EConvertError&) {
    FormatError(Format(STemplateArgs, {name}));
  }
}

String TOmniSqlFormatter::Literal(const String& kind, const String& text) {
  const String literal = Trim(text);
  if (literal.size() <= 1 || literal.front() != '\'' || literal.back() != '\'') {
    FormatError(kind == "date"   ? SWrongDateFormat
                : kind == "time" ? SWrongTimeFormat
                                 : SWrongTimestampFormat);
  }
  const char* key = kind == "date" ? kDateLiteral : kind == "time" ? kTimeLiteral : kDateTimeLiteral;
  const Integer index = functions_.IndexOfName(key);
  if (index < 0) AssertFailed(String("No template ") + key);
  // A timestamp keeps its quotes even where StripLiteralQuotes is true: '10:30:00' becomes
  // 10:30:00 as a time, but a timestamp goes in quoted.
  const String value =
      StripLiteralQuotes() && kind != "timestamp" ? literal.substr(1, literal.size() - 2) : literal;
  return Format(functions_.GetValueAt(index), {value});
}

bool TOmniSqlFormatter::EndsInLineComment(const String& text) const {
  // The whole text is lexed because a "--" inside a string or block comment, as in 'a--b', is no
  // line comment.
  TOwned<TParser> lexer = NewTextLexer(text);
  String lexem, last;
  Integer lastCode = LexemEnd;
  for (Integer code = lexer->GetNext(lexem); code != LexemEnd; code = lexer->GetNext(lexem)) {
    lastCode = code;
    last = lexem;
  }
  return IsLineComment(lastCode, last);
}

String TOmniSqlFormatter::Macro(const String& name, const String& arguments, Integer depth, Integer nesting) {
  const String macro = UpperCase(Trim(name));
  String replacement;
  // A user macro hides a predefined one of the same name. One listed without a parallel value
  // falls back to the predefined text, or else counts as empty, which leaves just the arguments.
  const Integer user = user_macro_names_ != nullptr ? user_macro_names_->IndexOf(macro) : -1;
  if (user >= 0 && user_macro_values_ != nullptr && user < user_macro_values_->Count()) {
    replacement = user_macro_values_->Strings(user);
  } else if (const Integer predefined = predefined_macros_.IndexOfName(macro); predefined >= 0) {
    replacement = predefined_macros_.GetValueAt(predefined);
  } else if (user < 0) {
    // An undefined macro vanishes together with its arguments.
    return String();
  }
  // After a value that ends in a line comment the arguments start a line of their own.
  if (!arguments.empty()) replacement += (EndsInLineComment(replacement) ? "\n" : " ") + arguments;
  if (replacement.empty()) return replacement;
  // A macro M whose value is {M} gets through depths 0 to 63 and is stopped at 64.
  if (depth >= kMaxMacroDepth) FormatError(Format(SMacroTooDeep, {macro}));
  if (++macro_expansions_ > kMaxMacroExpansions)
    FormatError(Format(SMacroExpansionsTooMany, {kMaxMacroExpansions}));
  // The arguments, already expanded once, are lexed again as part of the value. The null end token
  // and the raised depth make Parse close a trailing line comment with a line break.
  TOwned<TParser> lexer = NewTextLexer(replacement);
  return Parse(*lexer, nullptr, depth + 1, nesting + 1);
}

}  // namespace halvoy
