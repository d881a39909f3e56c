// The PostgreSQL dialect of the SQL lexer: its keywords and clause order, "#" in names, block
// comments, dollar-quoted strings and backslash escapes in E'...' strings.
#pragma once

#include "Common/sql/DalParser.h"

namespace halvoy {

// Keyword codes of the PostgreSQL table beyond the SQL dialect's.
inline constexpr Integer lxALTER = 1000;
inline constexpr Integer lxBETWEEN = 1001;
inline constexpr Integer lxCREATE = 1002;
inline constexpr Integer lxEXCEPT = 1003;
inline constexpr Integer lxILIKE = 1004;
inline constexpr Integer lxLIKE = 1005;
inline constexpr Integer lxONLY = 133;

class TPgParser : public TSQLParser {
  HALVOY_CLASS(TPgParser, TSQLParser)
 public:
  using TSQLParser::TSQLParser;

 protected:
  void InitParser() override;
  bool IsAlpha(AnsiChar ch) const override;
  void ToRightQuoteCounting(AnsiChar quote) override;
  void ToRightQuoteFast(AnsiChar quote) override;

 private:
  // Whether the string whose opening quote sits just before the current position is an escape
  // string: a lone E or e before the quote.
  bool OpensEscapeString(AnsiChar quote);
  // Whether the quote at the current position is escaped by an odd run of backslashes after
  // the opening quote at open.
  bool QuoteEscaped(Integer open);
  template <class Scan>
  void ToEscapeStringEnd(AnsiChar quote, Scan scan);
};

// The shared keyword table and clause list; they live from InitializePgParser to FinalizePgParser.
TLexemList* PgKeywords();
TClauseList* PgClauses();

void InitializePgParser();
void FinalizePgParser();

}  // namespace halvoy
