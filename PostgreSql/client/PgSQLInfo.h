// The PostgreSQL forms of the server layer's descriptions: names and select lists, parameters,
// result columns with their table, and the cursor that holds one protocol statement.
#pragma once

#include <vector>

#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalLoader.h"
#include "Common/server/DalParamDesc.h"
#include "Common/server/DalSqlInfo.h"

namespace halvoy {

class TPgSQLStatement;

class TPgSQLInfo : public TSQLInfo {
  HALVOY_CLASS(TPgSQLInfo, TSQLInfo)
 public:
  // The parser class is always TPgParser; the argument is the class reference's shape.
  explicit TPgSQLInfo(TParserClass parserClass = nullptr);

  // Skips a "::type" cast after a select-list column; a lone ":" is left to the lexer.
  void SkipColumnSuffix(TSQLParser& parser, Integer& code, String& text) const override;
  bool HasOnlyKeyword() const override { return true; }
  Integer IdentCase() const override { return icLower; }

  // A quoted name as the server stores it: the outer quotes off, the doubled ones inside single.
  String UnQuoteDoubled(const String& name) const;
  // The name as it goes into a statement: as it is, or quoted with its own quotes doubled, so no
  // text of the name ends the quotes early (a name that merely starts and ends with a quote too).
  String QuoteNameIfNeeded(const String& name) const;

  // Cuts a schema list at its top-level commas: the list to put after SET search_path (each
  // entry quoted where it needs quotes) and each entry unquoted.
  String SplitSchemaList(const String& text, std::vector<String>& names) const;

  // A name as the catalogue stores it: a quoted name unquoted, a bare one folded to lower case.
  String StoredName(const String& name) const;
};

// The unit-wide instance; it lives from InitializePgSQLInfo to FinalizePgSQLInfo.
TPgSQLInfo* PgSQLInfo();

class TPgSQLParamDesc : public TParamDesc {
  HALVOY_CLASS(TPgSQLParamDesc, TParamDesc)
 public:
  // A single value not held by reference is cleared to empty either way, so a value set later
  // is not mistaken for the null the flag stood for.
  void SetNull(bool value) override;
};

class TPgSQLFieldDesc : public TDalFieldDesc {
  HALVOY_CLASS(TPgSQLFieldDesc, TDalFieldDesc)
 public:
  using TDalFieldDesc::TDalFieldDesc;

  // Also copies the table and column, which a clone's catalogue lookups need.
  void Assign(const TFieldDesc& source) override;

  // 0 when the column is not a table column.
  Cardinal TableOID() const noexcept { return table_oid_; }
  void SetTableOID(Cardinal value) noexcept { table_oid_ = value; }
  // The column's number in its table; system columns are negative.
  SmallInt TableCol() const noexcept { return table_col_; }
  void SetTableCol(SmallInt value) noexcept { table_col_ = value; }

 private:
  Cardinal table_oid_ = 0;
  SmallInt table_col_ = 0;
};

// The holder of one protocol statement and its cursor state (TCommandCursorState's values; 4 and
// above is open).
class TPgCursor : public TDalCursor {
  HALVOY_CLASS(TPgCursor, TDalCursor)
 public:
  TPgCursor();
  ~TPgCursor() override;

  // States 1 to 9: not yet fetched to the end.
  bool CanFetch() override;

  // A new statement, owned by the cursor; any earlier one goes first.
  TPgSQLStatement* CreateStatement();
  // Lets an owned statement go; the cursor forgets a borrowed one.
  void FreeStatement();

  TPgSQLStatement* Statement() const noexcept { return statement_; }
  // Borrowed: the cursor never frees it.
  void SetStatement(TPgSQLStatement* value);
  Byte State() const noexcept { return state_; }
  void SetState(Byte value) noexcept { state_ = value; }

 private:
  TPgSQLStatement* statement_ = nullptr;
  bool owns_statement_ = true;
  // The owned statement let go last, reset: the next CreateStatement takes it, with the storage
  // of its texts, instead of a new one from the heap at every execution.
  TPgSQLStatement* kept_statement_ = nullptr;
  Byte state_ = 0;
};

void InitializePgSQLInfo();
void FinalizePgSQLInfo();

}  // namespace halvoy
