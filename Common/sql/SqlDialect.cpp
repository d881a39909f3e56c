/*
 * Gives the lexer its SQL dialect: the symbol, keyword and clause tables, and the character rules
 * TSQLParser lays over TParser. FillSQLTables builds the tables into the shared store, InitParser
 * hands them to a parser, and IsClause and CompareClauses then answer from the clause list. The
 * tables belong to the store, so a parser can be set up only between InitializeDalParser and
 * FinalizeDalParser and must not use them after that.
 */
#include "Common/sql/DalParser.h"
#include "Common/sql/DalParserPrivate.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TSQLParser, TParser, TParserMetaOf<TSQLParser>)

TLexemList* SQLSymbols() { return ParserTables().SQLSymbols.get(); }
// The pointer is borrowed: the store keeps ownership, so a caller must neither free it nor hold it
// past FinalizeDalParser.
TLexemList* SQLKeywords() { return ParserTables().SQLKeywords.get(); }
TClauseList* SQLClauses() { return ParserTables().SQLClauses.get(); }

void FillSQLTables(TParserTables& tables) {
  // The bracket codes are what the clause editors count to know whether a keyword belongs to the
  // outer SELECT, and lxSemicolon lets them keep the terminator last.
  tables.SQLSymbols = MakeLexemList({{"(", lxLeftBracket},
                                     {")", lxRightBracket},
                                     {"*", lxAsterisk},
                                     {",", lxComma},
                                     {".", lxPoint},
                                     {"/", lxSlash},
                                     {":", lxColon},
                                     {";", lxSemicolon},
                                     {"=", lxEqual},
                                     {"?", lxQuestion},
                                     {"@", lxAt}});
  // MakeLexemList sorts the entries, so their order here is free; VALUES and CONFLICT may stand
  // after WITH. A keyword added here can change the editors: SetOrderByClause ends the field list
  // at a code from lxSQLFirst up, other than DESC, outside brackets and CASE.
  tables.SQLKeywords = MakeLexemList({{"ALL", lxALL},
                                      {"AND", lxAND},
                                      {"AS", lxAS},
                                      {"BEGIN", lxBEGIN},
                                      {"BY", lxBY},
                                      {"CASE", lxCASE},
                                      {"COMMIT", lxCOMMIT},
                                      {"DELETE", lxDELETE},
                                      {"DESC", lxDESC},
                                      {"DISTINCT", lxDISTINCT},
                                      {"ELSE", lxELSE},
                                      {"END", lxEND},
                                      {"EXECUTE", lxEXECUTE},
                                      {"FETCH", lxFETCH},
                                      {"FOR", lxFOR},
                                      {"FROM", lxFROM},
                                      {"FULL", lxFULL},
                                      {"GROUP", lxGROUP},
                                      {"HAVING", lxHAVING},
                                      {"INNER", lxINNER},
                                      {"INSERT", lxINSERT},
                                      {"INTO", lxINTO},
                                      {"IS", lxIS},
                                      {"JOIN", lxJOIN},
                                      {"LEFT", lxLEFT},
                                      {"LIMIT", lxLIMIT},
                                      {"LOCK", lxLOCK},
                                      {"MINUS", lxMINUS},
                                      {"NOT", lxNOT},
                                      {"OFFSET", lxOFFSET},
                                      {"ON", lxON},
                                      {"OR", lxOR},
                                      {"ORDER", lxORDER},
                                      {"OUTER", lxOUTER},
                                      {"RELEASE", lxRELEASE},
                                      {"RETURNING", lxRETURNING},
                                      {"RIGHT", lxRIGHT},
                                      {"ROLLBACK", lxROLLBACK},
                                      {"SAVEPOINT", lxSAVEPOINT},
                                      {"SELECT", lxSELECT},
                                      {"SET", lxSET},
                                      {"THEN", lxTHEN},
                                      {"TO", lxTO},
                                      {"TRANSACTION", lxTRANSACTION},
                                      {"UNION", lxUNION},
                                      {"UPDATE", lxUPDATE},
                                      {"WHEN", lxWHEN},
                                      {"WHERE", lxWHERE},
                                      {"WITH", lxWITH},
                                      {"VALUES", lxVALUES},
                                      {"CONFLICT", lxCONFLICT}});
  // Here the order does matter: the index in this list is the rank CompareClauses reports. FROM is
  // left out, so it does not end a clause in GetClause.
  tables.SQLClauses = MakeOwned<TClauseList>(std::initializer_list<Integer>{
      lxWHERE, lxGROUP, lxHAVING, lxUNION, lxUnassignedClause, lxMINUS, lxORDER});
}

// ---------------------------------------------------------------------------------------------
// TSQLParser

void TSQLParser::InitParser() {
  // The inherited set-up goes first, so that the dialect's tables and decimal character are the
  // settings that remain.
  TParser::InitParser();
  SetSymbolTable(halvoy::SQLSymbols());
  SetKeywordTable(halvoy::SQLKeywords());
  clauses_ = halvoy::SQLClauses();
  SetDecimalChar('.');
}

// Widens the inherited set instead of replacing it: what TParser takes as a letter stays one.
bool TSQLParser::IsAlpha(AnsiChar ch) const { return TParser::IsAlpha(ch) || ch == '#' || ch == '$'; }

// Single quotes enclose values and double quotes enclose names, as in standard SQL, so the two
// tests must not overlap.
bool TSQLParser::IsStringQuote(AnsiChar ch) const { return ch == '\''; }

bool TSQLParser::IsIdentQuote(AnsiChar ch) const { return ch == '"'; }

// pos has to be the index of ch, because the second dash is looked up right after it. In "a - b"
// the dash is an operator; in "a --b" it starts a comment.
bool TSQLParser::IsInlineComment(AnsiChar ch, Integer pos) { return ch == '-' && Ch(pos + 1) == '-'; }

bool TSQLParser::IsClause(Integer code) const noexcept {
  return clauses_ != nullptr && clauses_->IndexOf(code) >= 0;
}

// Returns -1, 0 or 1 by rank, and -2 when a code is not a clause or there is no list. WHERE (index
// 0) against ORDER (index 6) gives -1, ORDER against GROUP gives 1, LIMIT against ORDER gives -2.
// As -2 is negative too, a caller testing for "before" must compare with -1.
Integer TSQLParser::CompareClauses(Integer a, Integer b) const noexcept {
  if (clauses_ == nullptr) return -2;
  const Integer ia = clauses_->IndexOf(a);
  const Integer ib = clauses_->IndexOf(b);
  if (ia < 0 || ib < 0) return -2;
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

}  // namespace halvoy
