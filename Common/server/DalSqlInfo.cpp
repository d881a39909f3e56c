#include "Common/server/DalSqlInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "Common/CommonConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TDalTableInfo, TObject, TDalTableInfoMetaOf<TDalTableInfo>)
HALVOY_CLASS_IMPL(TDalTablesInfo, TObject)
HALVOY_CLASS_IMPL(TDalColumnInfo, TObject)
HALVOY_CLASS_IMPL(TDalColumnsInfo, TObject)
HALVOY_CLASS_IMPL_META(TSQLInfo, TObject, TSQLInfoMetaOf<TSQLInfo>)

namespace {

TSQLInfo* g_default_sql_info = nullptr;

// Table entries above the symbols are the keywords of the lexer's tables.
bool IsKeyword(Integer code) noexcept { return code > lxGraveAccent; }

bool IsWord(Integer code) noexcept { return code == LexemIdent || IsKeyword(code); }

bool IsJoinWord(Integer code) noexcept {
  return code == lxFULL || code == lxINNER || code == lxJOIN || code == lxLEFT || code == lxRIGHT;
}

// Words of a join that the lexer reads as names: never a table's alias.
bool IsJoinName(const String& lexem) {
  return SameText(lexem, "CROSS") || SameText(lexem, "NATURAL") || SameText(lexem, "USING");
}

bool IsQuotedWith(const String& name, char leftQuote, char rightQuote) noexcept {
  return name.size() >= 2 && name.front() == leftQuote && name.back() == rightQuote;
}

// Moves past the bracket whose "(" was the last lexem; code and lexem are its ")" (or the end).
void SkipBracket(TSQLParser& parser, Integer& code, String& lexem) {
  Integer depth = 1;
  while (depth > 0) {
    code = parser.GetNext(lexem);
    if (code == LexemEnd) return;
    if (code == lxLeftBracket)
      ++depth;
    else if (code == lxRightBracket)
      --depth;
  }
}

// Moves to the outer SELECT: the first WITH or SELECT outside brackets, and after a WITH the
// SELECT that follows its definitions. The answer is the code reached (lxSELECT or the end).
// A WITH in brackets that hold the whole statement counts as well: the names after its FROM are
// the ones it defined, which no change may be written to.
Integer ToOuterSelect(TSQLParser& parser) {
  if (parser.GetOpeningCode() == lxWITH) return parser.ToLexem(lxSELECT, true);
  parser.ToBegin();
  Integer code = parser.ToLexemOneOf({lxWITH, lxSELECT});
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  return code;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDalTableInfo

void TDalTableInfo::SetTableName(const String& value) {
  table_name_ = value;
  if (owner_ != nullptr && owner_->update_count_ == 0) owner_->RebuildIndex(owner_->name_index_, false);
}

void TDalTableInfo::SetTableAlias(const String& value) {
  table_alias_ = value;
  if (owner_ != nullptr && owner_->update_count_ == 0) owner_->RebuildIndex(owner_->alias_index_, true);
}

// ---------------------------------------------------------------------------------------------
// TDalTablesInfo

TDalTablesInfo::TDalTablesInfo(TDalTableInfoClass itemClass) : item_class_(itemClass) {
  Assert(itemClass != nullptr);
}

TDalTablesInfo::~TDalTablesInfo() {
  for (TDalTableInfo* item : items_) FreeObject(item);
}

void TDalTablesInfo::EndUpdate() {
  --update_count_;
  RebuildIndexes();
}

TDalTableInfo* TDalTablesInfo::Add() {
  TOwned<TDalTableInfo> item(item_class_->Create(this));
  item->owner_ = this;
  item->index_ = GetCount();
  items_.push_back(item.get());
  TDalTableInfo* added = item.release();
  if (update_count_ == 0) RebuildIndexes();
  return added;
}

void TDalTablesInfo::Clear() {
  // Cleared at every unprepare and close, mostly with nothing in it.
  if (items_.empty() && name_index_.empty() && alias_index_.empty()) return;
  // The list and the lookups keep their storage for the next statement's tables. Should a free
  // raise, the list is left empty all the same, the tables after it not freed.
  struct TEmptied {
    std::vector<TDalTableInfo*>& items;
    ~TEmptied() { items.clear(); }
  } emptied{items_};
  for (std::size_t i = 0; i < items_.size(); ++i) FreeObject(std::exchange(items_[i], nullptr));
  name_index_.clear();
  alias_index_.clear();
}

TDalTableInfo* TDalTablesInfo::GetItem(Integer index) const {
  if (index < 0 || index >= GetCount()) throw Exception(Format(SListIndexError, {index}));
  return items_[static_cast<std::size_t>(index)];
}

TDalTableInfo* TDalTablesInfo::FindByName(const String& name) const {
  const Integer index = IndexByName(name);
  return index >= 0 ? items_[static_cast<std::size_t>(index)] : nullptr;
}

Integer TDalTablesInfo::IndexByName(const String& name) const { return Lookup(name_index_, name, false); }

Integer TDalTablesInfo::IndexByAlias(const String& alias) const { return Lookup(alias_index_, alias, true); }

TDalTableInfo* TDalTablesInfo::FindByNameAndAlias(const String& name, const String& alias) const {
  for (TDalTableInfo* item : items_) {
    if (SameKey(item->table_name_, name) &&
        (SameKey(item->table_alias_, alias) || item->table_alias_.empty()))
      return item;
  }
  return nullptr;
}

void TDalTablesInfo::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  RebuildIndexes();
}

bool TDalTablesInfo::SameKey(const String& a, const String& b) const {
  return case_sensitive_ ? a == b : AnsiSameText(a, b);
}

int TDalTablesInfo::CompareKeys(const String& a, const String& b) const {
  return case_sensitive_ ? a.compare(b) : AnsiCompareText(a, b);
}

void TDalTablesInfo::RebuildIndexes() {
  RebuildIndex(name_index_, false);
  RebuildIndex(alias_index_, true);
}

void TDalTablesInfo::RebuildIndex(TIndex& index, bool byAlias) {
  index.clear();
  index.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TDalTableInfo* item = items_[i];
    index.push_back({byAlias ? item->table_alias_ : item->table_name_, static_cast<Integer>(i)});
  }
  // Equal keys keep list order, so a lookup finds the first table as the list search does. One
  // table, the usual case, is in order already (the sort would still take a buffer).
  if (index.size() > 1)
    std::stable_sort(index.begin(), index.end(), [this](const TIndexEntry& a, const TIndexEntry& b) {
      return CompareKeys(a.Key, b.Key) < 0;
    });
}

Integer TDalTablesInfo::Lookup(const TIndex& index, const String& key, bool byAlias) const {
  if (update_count_ > 0) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const TDalTableInfo* item = items_[i];
      if (SameKey(byAlias ? item->table_alias_ : item->table_name_, key)) return static_cast<Integer>(i);
    }
    return -1;
  }
  const auto at =
      std::lower_bound(index.begin(), index.end(), key,
                       [this](const TIndexEntry& e, const String& k) { return CompareKeys(e.Key, k) < 0; });
  if (at == index.end() || CompareKeys(at->Key, key) != 0) return -1;
  return at->Index;
}

// ---------------------------------------------------------------------------------------------
// TDalColumnsInfo

TDalColumnInfo* TDalColumnsInfo::Add() {
  items_.push_back(MakeOwned<TDalColumnInfo>());
  return items_.back().get();
}

// ---------------------------------------------------------------------------------------------
// TSQLInfo: names

void TSQLInfo::SkipColumnSuffix(TSQLParser&, Integer&, String&) const {}

void TSQLInfo::ParseTableNameSuffix(TSQLParser&, Integer&, String&, String&) const {}

bool TSQLInfo::FirstCharQuotesNeeded(AnsiChar ch, Integer identCase) const {
  const bool upper = ch >= 'A' && ch <= 'Z';
  const bool lower = ch >= 'a' && ch <= 'z';
  switch (identCase) {
    case icUpper: return !upper;
    case icLower: return !lower;
    default: return !upper && !lower;
  }
}

bool TSQLInfo::NextCharQuotesNeeded(AnsiChar ch, Integer identCase) const {
  if (ch == '$' || ch == '_' || (ch >= '0' && ch <= '9')) return false;
  return FirstCharQuotesNeeded(ch, identCase);
}

String TSQLInfo::QuoteWith(const String& name, char leftQuote, char rightQuote) const {
  if (IsQuoted(name) || IsQuotedWith(name, leftQuote, rightQuote)) return name;
  String result;
  result.reserve(name.size() + 2);
  result += leftQuote;
  result += name;
  result += rightQuote;
  return result;
}

String TSQLInfo::UnQuote(const String& name) const {
  return IsQuoted(name) ? name.substr(1, name.size() - 2) : name;
}

bool TSQLInfo::IsQuoted(const String& name) const {
  return name.size() >= 2 && name.front() == LeftQuote() && name.back() == RightQuote();
}

bool TSQLInfo::QuotesNeeded(const String& name) const {
  if (name.empty()) return false;
  const Integer identCase = IdentCase();
  if (FirstCharQuotesNeeded(static_cast<AnsiChar>(name[0]), identCase)) return true;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (NextCharQuotesNeeded(static_cast<AnsiChar>(name[i]), identCase)) return true;
  }
  return false;
}

String TSQLInfo::NormalizeName(const String& name, bool quoteNames, bool unquote) const {
  return NormalizeNameWith(name, LeftQuote(), RightQuote(), quoteNames, unquote);
}

String TSQLInfo::NormalizeNameWith(const String& name, char leftQuote, char rightQuote, bool quoteNames,
                                   bool unquote) const {
  if (name.empty()) return name;

  // A quoted first part may hold dots of its own: it ends at its closing quote.
  std::size_t dot = String::npos;
  if (name.front() == leftQuote) {
    const char pair[2] = {rightQuote, '.'};
    const std::size_t at = name.find(String(pair, 2), 1);
    if (at != String::npos) dot = at + 1;
  } else {
    dot = name.find('.');
  }
  if (dot != String::npos) {
    return NormalizeNameWith(name.substr(0, dot), leftQuote, rightQuote, quoteNames, unquote) + "." +
           NormalizeNameWith(name.substr(dot + 1), leftQuote, rightQuote, quoteNames, unquote);
  }

  String result = name;
  const bool quoted = IsQuotedWith(name, leftQuote, rightQuote);
  if (!quoteNames && !quoted) {
    switch (IdentCase()) {
      case icUpper: result = AnsiUpperCase(result); break;
      case icLower: result = AnsiLowerCase(result); break;
      default: break;
    }
  }
  if (unquote || (!quoteNames && !QuotesNeeded(result))) {
    result = quoted ? result.substr(1, result.size() - 2) : UnQuote(result);
    if (quoteNames && QuotesNeeded(result)) result = QuoteWith(result, leftQuote, rightQuote);
    return result;
  }
  return QuoteWith(result, leftQuote, rightQuote);
}

void TSQLInfo::SplitObjectName(const String& name, TSQLObjectInfo& info) const {
  info = TSQLObjectInfo{};
  String* parts[] = {&info.Name, &info.Schema, &info.Catalog};
  std::size_t part = 0;
  bool inQuotes = false;
  std::size_t end = name.size();  // one past the part being read
  for (std::size_t i = name.size(); i > 0 && part < std::size(parts); --i) {
    const char ch = name[i - 1];
    if (!inQuotes && ch == RightQuote()) {
      inQuotes = true;
    } else if (inQuotes && ch == LeftQuote()) {
      inQuotes = false;
    } else if (!inQuotes && ch == '.') {
      *parts[part++] = name.substr(i, end - i);
      end = i - 1;
      continue;
    }
    if (i == 1) *parts[part++] = name.substr(0, end);
  }
}

String TSQLInfo::NamesFromList(const TStrings* list, bool normalize, const String& separator) const {
  String result;
  for (Integer i = 0; i < list->Count(); ++i) {
    if (i > 0) result += separator;
    result += normalize ? NormalizeName(list->Strings(i), false, false) : list->Strings(i);
  }
  return result;
}

void TSQLInfo::NamesToList(const String& text, TStrings* list, bool normalize) const {
  list->Clear();
  const String trimmed = Trim(text);
  std::size_t start = 0;
  for (;;) {
    const std::size_t stop = trimmed.find_first_of(",;", start);
    String piece = Trim(trimmed.substr(start, stop == String::npos ? String::npos : stop - start));
    if (normalize) piece = NormalizeName(piece, false, true);
    if (!piece.empty()) list->Add(piece);
    if (stop == String::npos) break;
    start = stop + 1;
  }
}

String TSQLInfo::QuoteStringLiteral(const String& text) {
  String result = "'";
  for (const char ch : text) {
    result += ch;
    if (ch == '\'') result += '\'';
  }
  result += '\'';
  return result;
}

// ---------------------------------------------------------------------------------------------
// TSQLInfo: reading a SELECT

TOwned<TSQLParser> TSQLInfo::CreateParser(const String& sql) const {
  Assert(parser_class_ != nullptr, "No parser class");
  TOwned<TParser> parser = parser_class_->Create(sql);
  Assert(Is<TSQLParser>(parser.get()), "Not an SQL parser class");
  TOwned<TSQLParser> result(static_cast<TSQLParser*>(parser.release()));
  result->SetSkipBlanks(true);
  result->SetSkipComments(true);
  return result;
}

// The last walk's tables per thread. A walk that stopped on a clause keyword read the text up to
// the blank after it (a name ends at a blank and nothing is read past it), so a text that starts
// with the same characters names the same tables: a form opens one text again and again with
// other values after its WHERE. Any other walk read the whole text, which must then be the same.
// The names are kept as written and as normalized: the normalized ones serve while the info's
// name case is the one they were normalized in (an ODBC driver's case comes with its connection).
struct TTablesMemo {
  std::uint64_t Info = 0;  // the SQL info's number; 0: nothing kept
  String Read;
  bool Whole = true;
  Integer IdentCase = icMixed;
  std::vector<std::pair<String, String>> Tables;      // name, alias as written
  std::vector<std::pair<String, String>> Normalized;  // the same, normalized
};

namespace {

thread_local TTablesMemo t_tables_memo;

std::atomic<std::uint64_t> g_sql_info_numbers{0};

void AddTable(TDalTablesInfo* tablesInfo, const String& name, const String& alias) {
  if (tablesInfo->FindByNameAndAlias(name, alias) != nullptr) return;
  TDalTableInfo* table = tablesInfo->Add();
  table->SetTableName(name);
  table->SetTableAlias(alias);
}

}  // namespace

std::uint64_t TSQLInfo::NextNumber() noexcept { return ++g_sql_info_numbers; }

void TSQLInfo::ParseTablesInfo(const String& sql, TDalTablesInfo* tablesInfo) const {
  TTablesMemo& memo = t_tables_memo;
  TUpdateScope<TDalTablesInfo> update(*tablesInfo);
  if (memo.Info == number_ &&
      (memo.Whole ? sql == memo.Read : sql.compare(0, memo.Read.size(), memo.Read) == 0)) {
    if (IdentCase() != memo.IdentCase) {
      memo.Normalized.clear();
      for (const auto& [name, alias] : memo.Tables)
        memo.Normalized.emplace_back(NormalizeName(name, false, false), NormalizeName(alias, false, false));
      memo.IdentCase = IdentCase();
    }
    for (const auto& [name, alias] : memo.Normalized) AddTable(tablesInfo, name, alias);
    return;
  }
  memo.Info = 0;
  memo.Tables.clear();
  memo.Normalized.clear();
  memo.IdentCase = IdentCase();
  TOwned<TSQLParser> parser = CreateParser(sql);
  bool whole = true;
  if (ToOuterSelect(*parser) == lxSELECT && parser->ToLexem(lxFROM, true) == lxFROM) {
    String lexem;
    Integer code = parser->GetNext(lexem);
    WalkFromList(*parser, code, lexem, false, tablesInfo, memo);
    const auto end = static_cast<std::size_t>(parser->CurrPos());
    whole = !(code != LexemEnd && code != lxRightBracket && IsKeyword(code) && end < sql.size() &&
              std::string_view(" \t\r\n").find(sql[end]) != std::string_view::npos);
    if (!whole) memo.Read.assign(sql, 0, end + 1);
  }
  if (whole) memo.Read = sql;
  memo.Whole = whole;
  memo.Info = number_;
}

// Walks one list of tables from its first lexem; stops on its ")" or, at the outer level, on a
// clause keyword. Clause keywords inside brackets belong to join conditions, not to the query.
void TSQLInfo::WalkFromList(TSQLParser& parser, Integer& code, String& lexem, bool nested,
                            TDalTablesInfo* tablesInfo, TTablesMemo& found) const {
  const auto next = [&] { code = parser.GetNext(lexem); };
  const auto ends = [&] {
    return code == LexemEnd || code == lxRightBracket || (!nested && parser.IsClause(code));
  };
  for (;;) {
    while (IsJoinWord(code) || code == lxOUTER || code == lxComma) next();
    if (ends()) return;

    if (code == lxLeftBracket) {
      next();
      if (code == lxSELECT || code == lxWITH)
        SkipBracket(parser, code, lexem);
      else
        WalkFromList(parser, code, lexem, true, tablesInfo, found);
      if (code == lxRightBracket) next();
    } else if (IsWord(code)) {
      if (HasOnlyKeyword() && SameText(lexem, "ONLY")) next();
      String name;
      if (IsWord(code)) {
        name = lexem;
        next();
        while (code == lxPoint) {
          name += lexem;
          next();
          if (!IsWord(code)) break;
          name += lexem;
          next();
        }
      }
      if (HasAsKeyword() && code == lxAS) next();
      ParseTableNameSuffix(parser, code, name, lexem);
      String alias;
      if ((code == LexemIdent && !IsJoinName(lexem)) ||
          (IsKeyword(code) && !IsJoinWord(code) && code != lxON && !parser.IsClause(code) &&
           !IsJoinName(lexem))) {
        alias = lexem;
        next();
      }
      // A name followed by "(" calls a table function: it names no table.
      if (!name.empty() && code != lxLeftBracket) {
        found.Tables.emplace_back(name, alias);
        const auto& [normalName, normalAlias] = found.Normalized.emplace_back(
            NormalizeName(name, false, false), NormalizeName(alias, false, false));
        AddTable(tablesInfo, normalName, normalAlias);
      }
    }

    // The rest of the item: join conditions, a sub-query's alias, a function's arguments.
    for (;;) {
      if (ends()) return;
      if (code == lxComma || IsJoinWord(code)) {
        next();
        break;
      }
      if (code == lxLeftBracket) SkipBracket(parser, code, lexem);
      if (code == LexemEnd) return;
      next();
    }
  }
}

void TSQLInfo::ParseColumnsInfo(const String& sql, TDalColumnsInfo* columnsInfo) const {
  TOwned<TSQLParser> parser = CreateParser(sql);
  parser->SetKeepQuotes(true);
  if (ToOuterSelect(*parser) != lxSELECT) return;

  String lexem;
  Integer code = parser->GetNext(lexem);
  Integer prev = LexemEnd;  // the code of the lexem before the current one
  const auto next = [&] {
    prev = code;
    code = parser->GetNext(lexem);
  };
  // A ")" met outside the columns' own brackets closes the brackets the statement stands in.
  const auto columnEnds = [&] {
    return code == LexemEnd || code == lxComma || code == lxFROM || code == lxRightBracket;
  };
  while (code != LexemEnd && code != lxFROM && code != lxRightBracket) {
    while (parser->IsSelectModifier(code)) next();

    String name;
    String table;
    String alias;
    bool expression = false;
    String expr;
    if (code == LexemIdent || code == lxAsterisk || (IsKeyword(code) && code != lxFROM)) {
      std::vector<String> parts{lexem};
      next();
      while (code == lxPoint && parts.size() < 4) {
        next();
        if (!(IsWord(code) || code == lxAsterisk)) break;
        parts.push_back(lexem);
        next();
      }
      name = parts.back();
      if (parts.size() == 2)
        table = parts[0];
      else if (parts.size() >= 3)
        table = parts[parts.size() - 3] + "." + parts[parts.size() - 2];
      SkipColumnSuffix(*parser, code, lexem);
      if (code == lxAS) {
        next();
        if (code != LexemEnd) {
          alias = lexem;
          next();
        }
      } else if (IsWord(code) && code != lxFROM) {
        alias = lexem;
        next();
      }
    }

    if (!columnEnds() || name.empty()) {
      // An expression: its text runs to the column's end. A word read as an alias turned out to
      // be part of it, so it joins the text.
      expression = true;
      expr = table.empty() ? name : table + "." + name;
      expr += alias;
      alias.clear();
      String held;  // a word that names the column unless more of the expression follows
      Integer depth = 0;
      while (code != LexemEnd && !(depth == 0 && columnEnds())) {
        if (depth == 0 && code == lxAS) {
          expr += held;
          held.clear();
          next();
          continue;
        }
        const bool afterValue = prev == LexemIdent || prev == LexemNumber || prev == LexemString ||
                                IsKeyword(prev) || prev == lxRightBracket;
        // END closes a CASE and NULL is a value: neither names a column.
        const bool namesColumn = IsWord(code) && code != lxEND && !SameText(lexem, "NULL");
        if (depth == 0 && namesColumn && afterValue) {
          expr += held;
          held = lexem;
        } else {
          expr += held;
          held.clear();
          expr += lexem;
          if (code == lxLeftBracket)
            ++depth;
          else if (code == lxRightBracket)
            --depth;
        }
        next();
      }
      alias = held;
    } else if (table.empty() && SameText(name, "NULL")) {
      expression = true;
      expr = name;
    }

    TDalColumnInfo* column = columnsInfo->Add();
    if (expression) {
      column->Expr = expr;
    } else {
      column->Name = NormalizeName(name, false, true);
      column->Table = NormalizeName(table, false, true);
    }
    column->Alias = NormalizeName(alias, false, true);
    column->TableIndex = -1;

    if (code == lxComma) next();
  }
}

// ---------------------------------------------------------------------------------------------

TSQLInfo* DefaultSQLInfo() { return g_default_sql_info; }

void InitializeDalSqlInfo() {
  if (g_default_sql_info == nullptr) g_default_sql_info = Create<TSQLInfo>(nullptr);
}

void FinalizeDalSqlInfo() { FreeAndNil(g_default_sql_info); }

}  // namespace halvoy
