// The editors that read and rewrite the clauses of a SELECT statement.
#pragma once

#include "Common/sql/DalParser.h"

namespace halvoy {

// Reading and rewriting the clauses of the outer SELECT of a statement, over a dialect's parser
// class (a TSQLParser descendant). The macro character marks a keyword after it as a macro name.
String GetClause(const String& sql, TParserClass parserClass, bool skipComments, const String& macroChar,
                 Integer clauseCode);
String GetFromClause(const String& sql, TParserClass parserClass, bool skipComments, const String& macroChar);
String GetWhereClause(const String& sql, TParserClass parserClass, bool skipComments,
                      const String& macroChar);
String GetOrderByClause(const String& sql, TParserClass parserClass);
// Where AddWhereCondition puts a condition: the condition goes after the first Insertion characters
// (1-based index of the last one kept), decorated as Condition shows it (the joining text, the
// condition, and what follows it); "(" goes before the character at Bracket when Bracket is not
// after Insertion. Insertion is -1 for a statement without an outer SELECT.
struct TWhereInsertion {
  Int64 Insertion = -1;
  Int64 Bracket = -1;
  String Condition;
};
TWhereInsertion LocateWhereInsertion(const String& sql, const String& condition, TParserClass parserClass,
                                     const String& macroChar, bool skipComments);
String AddWhereCondition(const String& sql, const String& condition, TParserClass parserClass,
                         const String& macroChar, bool skipComments);
// An empty condition removes the WHERE clause.
String SetWhereClause(const String& sql, const String& condition, TParserClass parserClass,
                      bool skipComments);
// The fields are separated by "," or ";"; an empty list removes the ORDER BY clause.
String SetOrderByClause(const String& sql, const String& fieldList, TParserClass parserClass);

}  // namespace halvoy
