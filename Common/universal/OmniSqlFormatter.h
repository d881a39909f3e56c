// The universal SQL formatter: rewrites the provider-neutral escapes in braces (functions, date
// and time literals, macros, conditional parts), double-quoted names and "--" line comments
// into one provider's dialect.
#pragma once

#include <string_view>
#include <vector>

#include "Common/base/DalTypes.h"
#include "Common/sql/DalParser.h"

namespace halvoy {

class TStrings;

class TOmniSqlFormatter : public TObject {
  HALVOY_CLASS(TOmniSqlFormatter, TObject)
 public:
  // How deep macro values may lead into other macros before the expansion gives up.
  static constexpr Integer kMaxMacroDepth = 64;
  // How many escapes and macro values may be open around a text: each is a level of recursion.
  static constexpr Integer kMaxNesting = 128;
  // How many macro values one expansion may take in: values that each name another twice would
  // otherwise double the text at every level.
  static constexpr Integer kMaxMacroExpansions = 10000;

  TOmniSqlFormatter();
  ~TOmniSqlFormatter() override;
  TOmniSqlFormatter(const TOmniSqlFormatter&) = delete;
  TOmniSqlFormatter& operator=(const TOmniSqlFormatter&) = delete;

  // A "{" not followed by a name: false raises; true keeps the brace and what follows.
  virtual bool AcceptOtherEscape(TParser& lexer, const String& text);
  // Raises "Unknown function: %s".
  virtual String UnknownFunction(const String& name, const std::vector<String>& arguments);
  // Whether date and time literals lose their quotes.
  virtual bool StripLiteralQuotes() const { return false; }
  virtual char LeftQuote() const { return '"'; }
  virtual char RightQuote() const { return '"'; }
  // Not virtual: a dataset takes a text without marks (HasNoMarks) for one Expand leaves as is.
  void Expand(String& text);
  // Whether the text has no brace, double quote or "--": any formatter's Expand leaves it as is.
  static bool HasNoMarks(std::string_view text) noexcept;

  // Name in the user macros or the predefined ones.
  bool IsMacroDefined(const String& name) const;
  // Upper-cased and trimmed: empty is true, else whether the name is defined.
  bool IsConditionTrue(const String& text) const;

  // Function name to output template; also the three literal templates.
  TStrValueStringList& Functions() noexcept { return functions_; }
  // Macro name to replacement text (an empty text only defines the name).
  TStrValueStringList& PredefinedMacros() noexcept { return predefined_macros_; }
  // The connection's active macros, names upper-cased, values parallel; not owned.
  void SetUserMacros(const TStrings* names, const TStrings* values) noexcept {
    user_macro_names_ = names;
    user_macro_values_ = values;
  }
  TParserClass ParserClass() const noexcept { return parser_class_; }
  void SetParserClass(TParserClass value) noexcept { parser_class_ = value; }

 private:
  // Builds the result until the text ends or the end token is read; depth counts the macro
  // values being expanded, nesting the escapes and macro values open around the text.
  String Parse(TParser& lexer, const char* endToken, Integer depth, Integer nesting);
  String FunctionCall(const String& text);
  String Literal(const String& kind, const String& text);
  String Macro(const String& name, const String& arguments, Integer depth, Integer nesting);
  // Whether the last lexem of text is a "--" comment.
  bool EndsInLineComment(const String& text) const;
  // A new lexer over text of the formatter's lexer class.
  TOwned<TParser> NewLexer(const String& text) const;
  // One that returns blanks and comments, keeps string quotes and the case of keywords.
  TOwned<TParser> NewTextLexer(const String& text) const;

  TStrValueStringList functions_;
  TStrValueStringList predefined_macros_;
  const TStrings* user_macro_names_ = nullptr;
  const TStrings* user_macro_values_ = nullptr;
  TParserClass parser_class_;
  // Macro values taken in by the current expansion.
  Integer macro_expansions_ = 0;
};

}  // namespace halvoy
