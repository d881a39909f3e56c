#include "Common/sql/DalParser.h"
#include "Common/sql/DalParserPrivate.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TSQLParser, TParser, TParserMetaOf<TSQLParser>)

TLexemList* SQLSymbols() { return ParserTables().SQLSymbols.get(); }
TLexemList* SQLKeywords() { return ParserTables().SQLKeywords.get(); }
TClauseList* SQLClauses() { return ParserTables().SQLClauses.get(); }

void FillSQLTables(TParserTables& tables) {
  tables.SQLSymbols = MakeLexemList({{"(", 8},
                                     {")", 9},
                                     {"*", 10},
                                     {",", 12},
                                     {".", 14},
                                     {"/", 15},
                                     {":", 16},
                                     {";", 17},
                                     {"=", 19},
                                     {"?", 21},
                                     {"@", 22}});
  tables.SQLKeywords = MakeLexemList(
      {{"ALL", 100},       {"AND", 101},    {"AS", 102},       {"BEGIN", 103},       {"BY", 104},
       {"CASE", 105},      {"COMMIT", 106}, {"DELETE", 108},   {"DESC", 109},        {"DISTINCT", 110},
       {"ELSE", 111},      {"END", 112},    {"EXECUTE", 113},  {"FETCH", 114},       {"FOR", 115},
       {"FROM", 116},      {"FULL", 117},   {"GROUP", 118},    {"HAVING", 119},      {"INNER", 120},
       {"INSERT", 121},    {"INTO", 123},   {"IS", 124},       {"JOIN", 125},        {"LEFT", 126},
       {"LIMIT", 127},     {"LOCK", 128},   {"MINUS", 129},    {"NOT", 130},         {"OFFSET", 131},
       {"ON", 132},        {"OR", 134},     {"ORDER", 135},    {"OUTER", 137},       {"RELEASE", 142},
       {"RETURNING", 143}, {"RIGHT", 144},  {"ROLLBACK", 145}, {"SAVEPOINT", 146},   {"SELECT", 147},
       {"SET", 148},       {"THEN", 149},   {"TO", 150},       {"TRANSACTION", 151}, {"UNION", 152},
       {"UPDATE", 153},    {"WHEN", 154},   {"WHERE", 155},    {"WITH", 156},        {"VALUES", 157},
       {"CONFLICT", 161}});
  tables.SQLClauses =
      MakeOwned<TClauseList>(std::initializer_list<Integer>{155, 118, 119, 152, 122, 129, 135});
}

// ---------------------------------------------------------------------------------------------
// TSQLParser

void TSQLParser::InitParser() {
  TParser::InitParser();
  SetSymbolTable(halvoy::SQLSymbols());
  SetKeywordTable(halvoy::SQLKeywords());
  clauses_ = halvoy::SQLClauses();
  SetDecimalChar('.');
}

bool TSQLParser::IsAlpha(AnsiChar ch) const { return TParser::IsAlpha(ch) || ch == '#' || ch == '$'; }

bool TSQLParser::IsStringQuote(AnsiChar ch) const { return ch == '\''; }

bool TSQLParser::IsIdentQuote(AnsiChar ch) const { return ch == '"'; }

bool TSQLParser::IsInlineComment(AnsiChar ch, Integer pos) { return ch == '-' && Ch(pos + 1) == '-'; }

bool TSQLParser::IsClause(Integer code) const noexcept {
  return clauses_ != nullptr && clauses_->IndexOf(code) >= 0;
}

Integer TSQLParser::CompareClauses(Integer a, Integer b) const noexcept {
  if (clauses_ == nullptr) return -2;
  const Integer ia = clauses_->IndexOf(a);
  const Integer ib = clauses_->IndexOf(b);
  if (ia < 0 || ib < 0) return -2;
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

}  // namespace halvoy
