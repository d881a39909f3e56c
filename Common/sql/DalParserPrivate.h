// What the lexer's own files share: the store of the shared lexem tables. Nothing outside
// Common/sql includes this.
#pragma once

#include <initializer_list>
#include <utility>

#include "Common/sql/DalParser.h"

namespace halvoy {

struct TParserTables {
  TOwned<TLexemList> CommonSymbols;
  TOwned<TLexemList> CommonKeywords;
  TOwned<TLexemList> SQLSymbols;
  TOwned<TLexemList> SQLKeywords;
  TOwned<TClauseList> SQLClauses;
};

// The tables between InitializeDalParser and FinalizeDalParser; raises outside that time.
TParserTables& ParserTables();
// A table holding the entries, sorted.
TOwned<TLexemList> MakeLexemList(std::initializer_list<std::pair<const char*, Integer>> entries);
// Fills the SQL dialect's symbols, keywords and clauses.
void FillSQLTables(TParserTables& tables);

}  // namespace halvoy
