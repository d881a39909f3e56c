/*
 * Covers PostgreSQL's own spelling of names and casts, and the parameters, result columns and
 * statement holder a query works with. One shared info object reads and writes names, cuts schema
 * lists and steps over casts in select lists; it exists between InitializePgSQLInfo and
 * FinalizePgSQLInfo, and PgSQLInfo throws outside that span. The cursor either owns its statement
 * or borrows it, and an owned one that is let go is kept for the next CreateStatement, so repeated
 * executions can use the same object.
 */
#include "PostgreSql/client/PgSQLInfo.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "Common/server/DalAccess.h"
#include "PostgreSql/client/PgParser.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TPgSQLInfo, TSQLInfo, TSQLInfoMetaOf<TPgSQLInfo>)
HALVOY_CLASS_IMPL(TPgSQLParamDesc, TParamDesc)
HALVOY_FIELD_DESC_IMPL(TPgSQLFieldDesc, TDalFieldDesc)
HALVOY_CLASS_IMPL(TPgCursor, TDalCursor)

namespace {

std::unique_ptr<TPgSQLInfo, void (*)(TPgSQLInfo*)>& Instance() {
  // The deleter calls Free because the object comes from Create, so replacing or clearing the
  // pointer releases it the same way.
  static std::unique_ptr<TPgSQLInfo, void (*)(TPgSQLInfo*)> instance(nullptr,
                                                                     [](TPgSQLInfo* info) { info->Free(); });
  return instance;
}

// Whether text is one double-quoted name, its inner quotes doubled.
bool IsOneQuotedName(const String& text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  // An inner quote must be followed by its double before the closing quote. "a""b" passes, while
  // "a","b" fails at the quote after a, since a comma follows it; so two quoted names are not
  // taken for one.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (i + 2 >= text.size() || text[i + 1] != '"') return false;
    ++i;
  }
  return true;
}

// A word may come back as a plain identifier or with a code above lxGraveAccent, so type names and
// their further words are tested for both.
bool IsWordCode(Integer code) noexcept { return code == LexemIdent || code > lxGraveAccent; }

// Whether word goes on a type name that starts with first: double precision, character varying,
// timestamp with time zone, interval day to second.
bool ContinuesTypeName(const String& first, const String& word) {
  const auto any = [&word](std::initializer_list<const char*> words) {
    for (const char* w : words) {
      if (SameText(word, w)) return true;
    }
    return false;
  };
  if (SameText(first, "double")) return any({"precision"});
  if (SameText(first, "character") || SameText(first, "char") || SameText(first, "national") ||
      SameText(first, "nchar") || SameText(first, "bit"))
    return any({"varying", "character", "char"});
  if (SameText(first, "time") || SameText(first, "timestamp"))
    return any({"with", "without", "time", "zone"});
  if (SameText(first, "interval")) return any({"year", "month", "day", "hour", "minute", "second", "to"});
  return false;
}

}  // namespace

TPgSQLInfo* PgSQLInfo() {
  TPgSQLInfo* info = Instance().get();
  if (info == nullptr) throw Exception("The PostgreSQL SQL info is not initialized");
  return info;
}

void InitializePgSQLInfo() { Instance().reset(Create<TPgSQLInfo>()); }

void FinalizePgSQLInfo() { Instance().reset(); }

// ---------------------------------------------------------------------------------------------
// TPgSQLInfo

TPgSQLInfo::TPgSQLInfo(TParserClass) : TSQLInfo(ParserClassOf<TPgParser>()) {}

// Entered with code on the first colon, and left with code and text on the first token after the
// cast. For x::numeric(10,2) b the brackets are skipped, then b does not continue numeric, so the
// caller gets b, which can be the column's alias.
void TPgSQLInfo::SkipColumnSuffix(TSQLParser& parser, Integer& code, String& text) const {
  // a::int::text casts twice.
  while (code == lxColon) {
    String second;
    // The token read ahead is given back, so the caller still stands on the lone colon.
    if (parser.GetNext(second) != lxColon) {
      parser.Back();
      return;
    }
    String first;
    if (parser.GetNext(first) == LexemEnd) {
      code = LexemEnd;
      return;
    }
    // The rest of the type name: its schema, modifiers, array bounds and further words.
    for (code = parser.GetNext(text); code != LexemEnd;) {
      if (code == lxPoint) {
        code = parser.GetNext(text);
        if (!IsWordCode(code)) break;
        // After a schema the type's own name decides which words may follow: in
        // pg_catalog.timestamp with time zone they are tested against timestamp, not pg_catalog.
        first = text;
      } else if (code == lxLeftBracket || text == "[") {
        // The lexer's table may have no square brackets: they are told by their text.
        for (Integer depth = 1; depth > 0 && code != LexemEnd;) {
          // Nested brackets are counted so that the skip ends at the outermost closing one; the
          // end of the text stops it too, which keeps an unclosed bracket from looping forever.
          code = parser.GetNext(text);
          if (code == lxLeftBracket || text == "[") ++depth;
          if (code == lxRightBracket || text == "]") --depth;
        }
        if (code == LexemEnd) break;
      } else if (!IsWordCode(code) || !ContinuesTypeName(first, text)) {
        break;
      }
      code = parser.GetNext(text);
    }
  }
}

String TPgSQLInfo::UnQuoteDoubled(const String& name) const {
  // The outer quotes must go first; then "a""b" is a""b and the replacement leaves a"b.
  return StringReplace(UnQuote(name), "\"\"", "\"", rfReplaceAll);
}

String TPgSQLInfo::QuoteNameIfNeeded(const String& name) const {
  if (!QuotesNeeded(name)) return name;
  return "\"" + StringReplace(name, "\"", "\"\"", rfReplaceAll) + "\"";
}

String TPgSQLInfo::SplitSchemaList(const String& text, std::vector<String>& names) const {
  names.clear();
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // start and end in text
  {
    TOwned<TParser> parser = ParserClass()->Create(text);
    std::size_t start = 0;
    Integer depth = 0;
    for (Integer code; (code = parser->GetNextCode()) != LexemEnd;) {
      if (code == lxLeftBracket) ++depth;
      if (code == lxRightBracket) --depth;
      if (code == lxComma && depth == 0) {
        // CurrPos stands just past the comma here, hence the 1. Pieces are cut from the original
        // text, not put together from tokens, so they keep their spelling.
        const auto at = static_cast<std::size_t>(parser->CurrPos() - 1);  // the comma
        pieces.emplace_back(start, at);
        start = at + 1;
      }
    }
    pieces.emplace_back(start, text.size());
  }
  String result;
  for (const auto& [start, end] : pieces) {
    const String piece = Trim(text.substr(start, end - start));
    // Empty entries are dropped: "public, , sales" gives the two names public and sales.
    if (piece.empty()) continue;
    String quoted;
    String name;
    if (IsOneQuotedName(piece)) {
      quoted = piece;
      name = UnQuoteDoubled(piece);
    } else {
      quoted = QuoteNameIfNeeded(piece);
      name = piece;
    }
    if (!result.empty()) result += ',';
    result += quoted;
    names.push_back(name);
  }
  return result;
}

String TPgSQLInfo::StoredName(const String& name) const {
  const String trimmed = Trim(name);
  return IsQuoted(trimmed) ? UnQuoteDoubled(trimmed) : NormalizeName(trimmed, false, true);
}

// ---------------------------------------------------------------------------------------------
// TPgSQLParamDesc

void TPgSQLParamDesc::SetNull(bool value) {
  TParamDesc::SetNull(value);
  // A single value is cleared for false as well as true, so the flag has to be set before the
  // value: the other order loses the value.
  if (ValueRef().VType() != varByRef && GetArraySize() == 1) ValueRef() = Variant();
}

// ---------------------------------------------------------------------------------------------
// TPgSQLFieldDesc

void TPgSQLFieldDesc::Assign(const TFieldDesc& source) {
  TDalFieldDesc::Assign(source);
  // A source of another class carries no table, and the one already held here stays.
  if (const auto* from = dynamic_cast<const TPgSQLFieldDesc*>(&source)) {
    table_oid_ = from->table_oid_;
    table_col_ = from->table_col_;
  }
}

// ---------------------------------------------------------------------------------------------
// TPgCursor

TPgCursor::TPgCursor() = default;

TPgCursor::~TPgCursor() {
  // FreeStatement may move the owned statement into kept_statement_, so the kept one is freed
  // after it.
  FreeStatement();
  if (kept_statement_ != nullptr) kept_statement_->Free();
}

bool TPgCursor::CanFetch() { return state_ >= 1 && state_ <= csFetchingAll; }

TPgSQLStatement* TPgCursor::CreateStatement() {
  // Letting the old statement go first fills the kept slot, and the next line takes it out again.
  // The pointer returned may therefore equal an earlier one, with its contents reset.
  FreeStatement();
  statement_ =
      kept_statement_ != nullptr ? std::exchange(kept_statement_, nullptr) : Create<TPgSQLStatement>();
  owns_statement_ = true;
  return statement_;
}

void TPgCursor::FreeStatement() {
  if (owns_statement_ && statement_ != nullptr) {
    if (kept_statement_ == nullptr) {
      // Reset as it is let go, not when taken again: whoever still points at it sees it gone now.
      statement_->Reset();
      kept_statement_ = statement_;
    } else {
      statement_->Free();
    }
  }
  statement_ = nullptr;
  owns_statement_ = true;
}

void TPgCursor::SetStatement(TPgSQLStatement* value) {
  FreeStatement();
  statement_ = value;
  owns_statement_ = false;
}

}  // namespace halvoy
