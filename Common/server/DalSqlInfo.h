// How one SQL dialect writes names, and what the server layer reads out of a SELECT: the tables
// of its FROM list and the columns of its select list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Common/sql/DalParser.h"
#include "platform/rtl/Object.h"

namespace halvoy {

class TStrings;
class TDalTablesInfo;
class TDalTableInfo;

// Identifier case of a dialect: how it folds names that are not quoted.
inline constexpr Integer icUpper = 0;
inline constexpr Integer icLower = 1;
inline constexpr Integer icMixed = 2;

// A dotted object name split into its parts; quotes stay in the parts.
struct TSQLObjectInfo {
  String Name;
  String Schema;
  String Catalog;
  String DBLink;  // left empty by the plain split
};
using TSQLObjectsInfo = std::vector<TSQLObjectInfo>;

// Class reference of table infos: a virtual constructor taking the owning list.
class TDalTableInfoMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TDalTableInfo* Create(TDalTablesInfo* owner) const = 0;
};
using TDalTableInfoClass = const TDalTableInfoMeta*;

template <class T>
class TDalTableInfoMetaOf : public TClassOf<T, TDalTableInfoMeta> {
 public:
  using TClassOf<T, TDalTableInfoMeta>::TClassOf;
  TDalTableInfo* Create(TDalTablesInfo* owner) const override { return ::halvoy::Create<T>(owner); }
};

// The class reference of T, defined with HALVOY_CLASS_IMPL_META(T, Parent, TDalTableInfoMetaOf<T>).
template <class T>
TDalTableInfoClass TableInfoClassOf() {
  return &dynamic_cast<const TDalTableInfoMeta&>(*T::StaticClass());
}

class TSQLInfo;
struct TTablesMemo;

// Class reference of SQL infos: a virtual constructor taking the dialect's parser class.
class TSQLInfoMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TSQLInfo* Create(TParserClass parserClass) const = 0;
};
using TSQLInfoClass = const TSQLInfoMeta*;

template <class T>
class TSQLInfoMetaOf : public TClassOf<T, TSQLInfoMeta> {
 public:
  using TClassOf<T, TSQLInfoMeta>::TClassOf;
  TSQLInfo* Create(TParserClass parserClass) const override { return ::halvoy::Create<T>(parserClass); }
};

// The class reference of T, defined with HALVOY_CLASS_IMPL_META(T, Parent, TSQLInfoMetaOf<T>).
template <class T>
TSQLInfoClass SQLInfoClassOf() {
  return &dynamic_cast<const TSQLInfoMeta&>(*T::StaticClass());
}

// One table of a FROM list and its alias.
class TDalTableInfo : public TObject {
  HALVOY_CLASS(TDalTableInfo, TObject)
 public:
  explicit TDalTableInfo(TDalTablesInfo* owner) : owner_(owner) {}

  // The name as a provider writes it in statements it generates; the plain name here.
  virtual String GetTableNameFull() const { return table_name_; }
  // Lets a provider take the name apart when it is set; nothing here.
  virtual void SetTableNameFull(const String&) {}

  TDalTablesInfo* Owner() const noexcept { return owner_; }
  Integer Index() const noexcept { return index_; }
  const String& TableName() const noexcept { return table_name_; }
  const String& TableAlias() const noexcept { return table_alias_; }
  // Setting either keeps the owner's lookup by name or alias current.
  void SetTableName(const String& value);
  void SetTableAlias(const String& value);

 private:
  friend class TDalTablesInfo;
  TDalTablesInfo* owner_;
  Integer index_ = -1;
  String table_name_;
  String table_alias_;
};

// The tables of a query, owned, with lookups by name and by alias. The lookups are kept sorted
// and are rebuilt at the end of an update; during one they search the list.
class TDalTablesInfo : public TObject {
  HALVOY_CLASS(TDalTablesInfo, TObject)
 public:
  explicit TDalTablesInfo(TDalTableInfoClass itemClass);
  ~TDalTablesInfo() override;
  TDalTablesInfo(const TDalTablesInfo&) = delete;
  TDalTablesInfo& operator=(const TDalTablesInfo&) = delete;

  virtual void BeginUpdate() { ++update_count_; }
  virtual void EndUpdate();

  TDalTableInfo* Add();
  void Clear();
  Integer GetCount() const noexcept { return static_cast<Integer>(items_.size()); }
  // Raises "List index out of bounds (%d)" outside the list.
  TDalTableInfo* GetItem(Integer index) const;
  TDalTableInfo* FindByName(const String& name) const;
  // -1 when absent; the first table of that name or alias in list order.
  Integer IndexByName(const String& name) const;
  Integer IndexByAlias(const String& alias) const;
  // The name must match; the alias must match, or the table have none.
  TDalTableInfo* FindByNameAndAlias(const String& name, const String& alias) const;

  bool CaseSensitive() const noexcept { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  TDalTableInfoClass ItemClass() const noexcept { return item_class_; }

 private:
  friend class TDalTableInfo;
  struct TIndexEntry {
    String Key;
    Integer Index;
  };
  using TIndex = std::vector<TIndexEntry>;

  bool SameKey(const String& a, const String& b) const;
  int CompareKeys(const String& a, const String& b) const;
  void RebuildIndexes();
  void RebuildIndex(TIndex& index, bool byAlias);
  Integer Lookup(const TIndex& index, const String& key, bool byAlias) const;

  bool case_sensitive_ = false;
  std::vector<TDalTableInfo*> items_;
  Integer update_count_ = 0;
  TDalTableInfoClass item_class_;
  TIndex name_index_;
  TIndex alias_index_;
};

// One column of a select list: a plain column (name, table) or an expression, and its alias.
class TDalColumnInfo : public TObject {
  HALVOY_CLASS(TDalColumnInfo, TObject)
 public:
  String Name;
  String Table;
  Integer TableIndex = -1;  // the matched table, -1 until matched
  String Expr;
  String Alias;
  bool Used = false;
};

// The columns of a select list, owned.
class TDalColumnsInfo : public TObject {
  HALVOY_CLASS(TDalColumnsInfo, TObject)
 public:
  TDalColumnsInfo() = default;
  TDalColumnsInfo(const TDalColumnsInfo&) = delete;
  TDalColumnsInfo& operator=(const TDalColumnsInfo&) = delete;

  TDalColumnInfo* Add();
  void Clear() { items_.clear(); }
  Integer Count() const noexcept { return static_cast<Integer>(items_.size()); }
  TDalColumnInfo* Items(Integer index) const { return items_.at(static_cast<std::size_t>(index)).get(); }

 private:
  std::vector<TOwned<TDalColumnInfo>> items_;
};

// A dialect: its quotes, identifier case and parameter marker, how names are quoted and split,
// and how the FROM list and select list of a SELECT are read. Providers derive their own.
class TSQLInfo : public TObject {
  HALVOY_CLASS(TSQLInfo, TObject)
 public:
  // No parser class: the dialect can quote and split names but cannot read statements.
  explicit TSQLInfo(TParserClass parserClass) : parser_class_(parserClass), number_(NextNumber()) {}

  TParserClass ParserClass() const noexcept { return parser_class_; }

  // Called after each select-list column; code and text are the lexem after it.
  virtual void SkipColumnSuffix(TSQLParser& parser, Integer& code, String& text) const;
  virtual bool FirstCharQuotesNeeded(AnsiChar ch, Integer identCase) const;
  virtual bool NextCharQuotesNeeded(AnsiChar ch, Integer identCase) const;
  // Whether AS may stand between a table and its alias.
  virtual bool HasAsKeyword() const { return true; }
  // Whether ONLY may precede a table name.
  virtual bool HasOnlyKeyword() const { return false; }
  // Called after a table name, before its alias; code and lexem are the lexem after the name.
  virtual void ParseTableNameSuffix(TSQLParser& parser, Integer& code, String& tableName,
                                    String& lexem) const;

  virtual char LeftQuote() const { return '"'; }
  virtual char RightQuote() const { return '"'; }
  virtual Integer IdentCase() const { return icMixed; }
  virtual bool ParamQuoteAllowed() const { return true; }
  virtual char ParamPrefix() const { return ':'; }
  virtual bool IsCursorKeyword(Integer) const { return false; }
  virtual bool HasReturningClause() const { return false; }

  // The name in the quotes unless it is already quoted.
  virtual String QuoteWith(const String& name, char leftQuote, char rightQuote) const;
  virtual String UnQuote(const String& name) const;
  virtual bool IsQuoted(const String& name) const;
  virtual bool QuotesNeeded(const String& name) const;
  // Both off: case-folded, quoted only when it needs quotes. quoteNames: always quoted, never
  // folded. unquote: bare. Each dotted part is treated alone.
  virtual String NormalizeName(const String& name, bool quoteNames = false, bool unquote = false) const;
  virtual String NormalizeNameWith(const String& name, char leftQuote, char rightQuote, bool quoteNames,
                                   bool unquote) const;
  virtual void SplitObjectName(const String& name, TSQLObjectInfo& info) const;
  // Adds the tables of the outer SELECT's FROM list.
  virtual void ParseTablesInfo(const String& sql, TDalTablesInfo* tablesInfo) const;
  // Adds the columns of the outer SELECT's select list.
  virtual void ParseColumnsInfo(const String& sql, TDalColumnsInfo* columnsInfo) const;
  virtual String NamesFromList(const TStrings* list, bool normalize = true,
                               const String& separator = ";") const;
  // Splits at "," and ";"; empty names are dropped.
  virtual void NamesToList(const String& text, TStrings* list, bool normalize = true) const;

  String Quote(const String& name) const { return QuoteWith(name, LeftQuote(), RightQuote()); }
  String QuoteIfNeeded(const String& name) const { return QuotesNeeded(name) ? Quote(name) : name; }
  static String QuoteStringLiteral(const String& text);

 private:
  TOwned<TSQLParser> CreateParser(const String& sql) const;
  // found: each table met, in order (the walk's memo).
  void WalkFromList(TSQLParser& parser, Integer& code, String& lexem, bool nested, TDalTablesInfo* tablesInfo,
                    TTablesMemo& found) const;

  static std::uint64_t NextNumber() noexcept;

  TParserClass parser_class_;
  // Tells this info's memo of the last tables read from any other info's, also one made later
  // at the same address. What a walk reads must not change after the info is made.
  std::uint64_t number_;
};

// The dialect of code that has no command: it knows no parser class. It lives from
// InitializeDalSqlInfo to FinalizeDalSqlInfo.
TSQLInfo* DefaultSQLInfo();

void InitializeDalSqlInfo();
void FinalizeDalSqlInfo();

}  // namespace halvoy
