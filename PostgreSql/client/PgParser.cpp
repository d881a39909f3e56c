#include "PostgreSql/client/PgParser.h"

#include <memory>
#include <utility>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TPgParser, TSQLParser, TParserMetaOf<TPgParser>)

namespace {

struct TPgParserTables {
  TOwned<TLexemList> Keywords;
  TOwned<TClauseList> Clauses;
};

std::unique_ptr<TPgParserTables>& Tables() {
  static std::unique_ptr<TPgParserTables> tables;
  return tables;
}

TPgParserTables& ReadyTables() {
  std::unique_ptr<TPgParserTables>& tables = Tables();
  if (!tables) throw Exception("The PostgreSQL lexer's tables are not initialized");
  return *tables;
}

}  // namespace

TLexemList* PgKeywords() { return ReadyTables().Keywords.get(); }
TClauseList* PgClauses() { return ReadyTables().Clauses.get(); }

void InitializePgParser() {
  auto tables = std::make_unique<TPgParserTables>();
  tables->Keywords = MakeOwned<TLexemList>();
  // The SQL dialect's words with their codes, then the PostgreSQL ones.
  TLexemList* sql = SQLKeywords();
  for (Integer i = 0; i < sql->GetCount(); ++i) tables->Keywords->Add(sql->GetKey(i), sql->GetValue(i));
  for (const auto& [word, code] : {std::pair<const char*, Integer>{"ALTER", lxALTER},
                                   {"BETWEEN", lxBETWEEN},
                                   {"CREATE", lxCREATE},
                                   {"EXCEPT", lxEXCEPT},
                                   {"ILIKE", lxILIKE},
                                   {"LIKE", lxLIKE},
                                   {"ONLY", lxONLY}})
    tables->Keywords->Add(word, code);
  tables->Keywords->Sort();
  tables->Clauses = MakeOwned<TClauseList>(std::initializer_list<Integer>{
      lxWHERE, lxGROUP, lxHAVING, lxUNION, lxUnassignedClause, lxEXCEPT, lxORDER, lxLIMIT, lxOFFSET, lxFOR});
  Tables() = std::move(tables);
}

void FinalizePgParser() { Tables().reset(); }

void TPgParser::InitParser() {
  TSQLParser::InitParser();
  SetKeywordTable(PgKeywords());
  SetClauses(PgClauses());
  SetBlockCommentOpen("/*");
  SetBlockCommentClose("*/");
  // The server nests block comments: a ";" after an inner close is still commented out.
  SetNestedBlockComments(true);
  SetAllowDollarQuotes(true);
}

bool TPgParser::IsAlpha(AnsiChar ch) const {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == '#' || ch >= 128;
}

bool TPgParser::OpensEscapeString(AnsiChar quote) {
  if (quote != '\'') return false;
  // Pos() is just after the opening quote. The server takes e'...' as it takes E'...'; the
  // letter must stand alone, or ELSE'x' would open one too.
  const AnsiChar prefix = Ch(Pos() - 2);
  if (prefix != 'E' && prefix != 'e') return false;
  const AnsiChar before = Ch(Pos() - 3);
  return before == 0 || !(IsAlpha(before) || IsNumber(before) || before == '$');
}

bool TPgParser::QuoteEscaped(Integer open) {
  Integer backslashes = 0;
  for (Integer p = Pos() - 1; p > open && Ch(p) == '\\'; --p) ++backslashes;
  return backslashes % 2 == 1;
}

template <class Scan>
void TPgParser::ToEscapeStringEnd(AnsiChar quote, Scan scan) {
  const Integer open = Pos() - 1;
  for (;;) {
    scan();
    // A stop at the text end ends it; a quote that an odd run of backslashes escapes, or one
    // doubled, is part of the text, as the server reads it.
    if (Ch(Pos()) != quote) return;
    if (QuoteEscaped(open)) {
      SetPos(Pos() + 1);
    } else if (Ch(Pos() + 1) == quote) {
      SetPos(Pos() + 2);
    } else {
      return;
    }
  }
}

void TPgParser::ToRightQuoteCounting(AnsiChar quote) {
  if (OpensEscapeString(quote))
    ToEscapeStringEnd(quote, [this, quote] { TSQLParser::ToRightQuoteCounting(quote); });
  else
    TSQLParser::ToRightQuoteCounting(quote);
}

void TPgParser::ToRightQuoteFast(AnsiChar quote) {
  if (OpensEscapeString(quote))
    ToEscapeStringEnd(quote, [this, quote] { TSQLParser::ToRightQuoteFast(quote); });
  else
    TSQLParser::ToRightQuoteFast(quote);
}

}  // namespace halvoy
