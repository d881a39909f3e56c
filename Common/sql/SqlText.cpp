#include "Common/sql/SqlText.h"

#include <algorithm>
#include <cstring>

#include "Common/CommonConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

// Positions below are 1-based indexes into the statement; the parser's positions are 0-based, so
// CurrPos() is the 1-based index of the last character read.

namespace {

bool IsBlankChar(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

TOwned<TSQLParser> CreateSQLParser(const String& sql, TParserClass parserClass) {
  TOwned<TParser> parser = parserClass->Create(sql);
  auto* sqlParser = dynamic_cast<TSQLParser*>(parser.get());
  if (sqlParser == nullptr) throw EInvalidCast(SInvalidClassTypecast);
  parser.release();
  return TOwned<TSQLParser>(sqlParser);
}

// Leaves the parser right after the outer SELECT keyword.
bool FindOuterSelect(TParser& parser) {
  Integer code = parser.ToLexemOneOf({lxWITH, lxSELECT}, false);
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  return code == lxSELECT;
}

void CountDepth(Integer code, Integer& depth) noexcept {
  if (code == lxLeftBracket)
    ++depth;
  else if (code == lxRightBracket)
    --depth;
}

bool IsMacroLexem(Integer code, const String& text, const String& macroChar) {
  return code != LexemString && !macroChar.empty() && text == macroChar;
}

// Where the text after a keyword just read begins: past the blank that separates it, or right
// after the keyword when no blank follows (a bracket or a quote must not be skipped).
Int64 StartAfterKeyword(const TParser& parser, const String& sql) {
  const Int64 after = parser.CurrPos();  // 0-based index of the character after the keyword
  if (after >= static_cast<Int64>(sql.size()) || IsBlankChar(sql[static_cast<std::size_t>(after)]))
    return after + 2;
  return after + 1;
}

String Slice(const String& sql, Int64 first, Int64 last) {
  first = std::max<Int64>(first, 1);
  last = std::min<Int64>(last, static_cast<Int64>(sql.size()));
  if (first > last) return {};
  return sql.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

bool HasCR(const String& sql, Int64 upTo) {
  const auto n = static_cast<std::size_t>(std::clamp<Int64>(upTo, 0, static_cast<Int64>(sql.size())));
  return std::memchr(sql.data(), '\r', n) != nullptr;
}

// Deletes [first, last] and inserts text at first.
String ReplacePart(const String& sql, Int64 first, Int64 last, const String& text) {
  String result = sql;
  const auto at = static_cast<std::size_t>(std::clamp<Int64>(first - 1, 0, static_cast<Int64>(sql.size())));
  if (last >= first)
    result.erase(at, static_cast<std::size_t>(
                         std::min<Int64>(last - first + 1, static_cast<Int64>(result.size() - at))));
  result.insert(at, text);
  return result;
}

// A statement part that ends at lastChar gets the clause text after it; a line break goes in
// front when the statement is laid out in lines or when a comment would swallow the clause.
String InsertAfter(const String& sql, Int64 lastChar, const String& clause, bool afterComment) {
  String text = clause;
  if (HasCR(sql, lastChar) || afterComment) text = "\r\n " + text;
  return ReplacePart(sql, lastChar + 1, lastChar, text);
}

}  // namespace

TWhereInsertion LocateWhereInsertion(const String& sql, const String& condition, TParserClass parserClass,
                                     const String& macroChar, bool skipComments) {
  TWhereInsertion result;
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipComments(skipComments);
  if (!FindOuterSelect(*parser)) return result;
  bool whereSeen = false;
  bool fromSeen = false;
  bool afterMacro = false;
  bool ended = false;
  Int64 conditionStart = -1;
  Integer depth = 0;
  Integer lastCode = lxSELECT;
  Int64 lastEnd = parser->CurrPos();
  Int64 endBeforeLast = lastEnd;
  String text;
  for (;;) {
    const Integer code = parser->GetNext(text);
    if (code == LexemEnd) {
      ended = true;
      break;
    }
    if (depth == 0 && !afterMacro) {
      if (code == lxWHERE) {
        whereSeen = true;
        conditionStart = StartAfterKeyword(*parser, sql);
      } else if (code == lxFROM) {
        fromSeen = true;
        whereSeen = false;
      } else if (fromSeen && parser->IsClause(code)) {
        break;
      }
    }
    CountDepth(code, depth);
    afterMacro = IsMacroLexem(code, text, macroChar);
    endBeforeLast = lastEnd;
    lastEnd = parser->CurrPos();
    lastCode = code;
  }
  result.Insertion = lastEnd;
  if (ended && lastCode == lxSemicolon) result.Insertion = endBeforeLast;
  if (whereSeen && conditionStart > result.Insertion) {
    result.Condition = " " + condition;
    result.Bracket = result.Insertion + 1;
  } else if (whereSeen) {
    result.Condition = (lastCode == LexemComment ? "\r\n) AND " : ") AND ") + condition + " ";
    result.Bracket = conditionStart;
  } else {
    result.Condition = "\r\nWHERE " + condition + " ";
    result.Bracket = result.Insertion + 1;
  }
  return result;
}

namespace {

// Ends of the statement text while reading with blanks as lexems: the last character before the
// latest blank run, kept until a lexem other than a blank comes.
class TBlankRecord {
 public:
  void Note(Integer code, const TParser& parser) {
    if (code == LexemBlank) {
      if (recorded_ < 0) recorded_ = parser.PrevPos();
    } else {
      recorded_ = -1;
      lastNonBlank_ = code;
    }
  }
  Int64 Recorded() const noexcept { return recorded_; }
  Integer LastNonBlank() const noexcept { return lastNonBlank_; }
  void Forget() noexcept { recorded_ = -1; }

 private:
  Int64 recorded_ = -1;
  Integer lastNonBlank_ = LexemEnd;
};

// The next lexem that is not a blank.
Integer NextNonBlank(TParser& parser) {
  Integer code;
  do code = parser.GetNextCode();
  while (code == LexemBlank);
  return code;
}

// Past the blank after a keyword; nothing else is consumed.
void SkipOneBlank(TParser& parser) {
  if (parser.GetNextCode() != LexemBlank) parser.Back();
}

// The part of the statement an editor replaces, removes or inserts after.
struct TClausePart {
  Int64 Start = -1;         // first character to replace; -1: the clause is not there
  Int64 KeywordStart = -1;  // the clause keyword
  Int64 End = -1;           // last character of the part
  bool Joined = false;      // the next keyword follows the part with no blank between

  // text replaces the part, or with no clause there, follows it after the keyword; empty text
  // removes the clause.
  String Apply(const String& sql, const String& text, const String& keyword, bool afterComment) const {
    const String gap = Joined ? " " : "";
    if (Start >= 0) {
      if (!text.empty()) return ReplacePart(sql, Start, End, text + gap);
      // The blank before the keyword stays when nothing separates the next keyword.
      return ReplacePart(sql, Joined ? KeywordStart : Start, End, {});
    }
    if (text.empty()) return sql;
    return InsertAfter(sql, End, " " + keyword + " " + text + gap, afterComment);
  }
};

// A parser that returns blank runs, for the editors that keep the statement's layout.
TOwned<TSQLParser> CreateLayoutParser(const String& sql, TParserClass parserClass, bool skipComments) {
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(skipComments);
  return parser;
}

}  // namespace

String GetClause(const String& sql, TParserClass parserClass, bool skipComments, const String& macroChar,
                 Integer clauseCode) {
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipComments(skipComments);
  if (!FindOuterSelect(*parser)) return {};
  Int64 start = -1;
  Int64 end = static_cast<Int64>(sql.size());
  Int64 lastEnd = parser->CurrPos();
  Integer depth = 0;
  bool afterMacro = false;
  String text;
  for (;;) {
    const Integer code = parser->GetNext(text);
    if (code == LexemEnd) break;
    if (depth == 0 && !afterMacro) {
      if (code == clauseCode) {
        start = StartAfterKeyword(*parser, sql);
      } else if (parser->IsClause(code)) {
        parser->Back();
        end = lastEnd;
        break;
      }
    }
    CountDepth(code, depth);
    afterMacro = IsMacroLexem(code, text, macroChar);
    lastEnd = parser->CurrPos();
  }
  if (start < 0) return {};
  return Slice(sql, start, end);
}

String GetFromClause(const String& sql, TParserClass parserClass, bool skipComments,
                     const String& macroChar) {
  return GetClause(sql, parserClass, skipComments, macroChar, lxFROM);
}

String GetWhereClause(const String& sql, TParserClass parserClass, bool skipComments,
                      const String& macroChar) {
  return GetClause(sql, parserClass, skipComments, macroChar, lxWHERE);
}

String GetOrderByClause(const String& sql, TParserClass parserClass) {
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipComments(true);
  if (!FindOuterSelect(*parser)) return {};
  if (parser->ToLexem(lxORDER, true) != lxORDER || parser->GetNextCode() != lxBY) return {};
  const Int64 start = StartAfterKeyword(*parser, sql);
  Int64 end = static_cast<Int64>(sql.size());
  Int64 lastEnd = parser->CurrPos();
  Integer depth = 0;
  for (;;) {
    const Integer code = parser->GetNextCode();
    if (code == LexemEnd) break;
    CountDepth(code, depth);
    if (depth == 0 && parser->IsClause(code)) {
      parser->Back();
      end = lastEnd;
      break;
    }
    lastEnd = parser->CurrPos();
  }
  return Trim(Slice(sql, start, end));
}

String AddWhereCondition(const String& sql, const String& condition, TParserClass parserClass,
                         const String& macroChar, bool skipComments) {
  if (Trim(condition).empty()) return sql;
  const TWhereInsertion place = LocateWhereInsertion(sql, condition, parserClass, macroChar, skipComments);
  if (place.Insertion < 0) return sql;
  String result = ReplacePart(sql, place.Insertion + 1, place.Insertion, place.Condition);
  if (place.Bracket <= place.Insertion) result = ReplacePart(result, place.Bracket, place.Bracket - 1, "(");
  return result;
}

String SetWhereClause(const String& sql, const String& condition, TParserClass parserClass,
                      bool skipComments) {
  TOwned<TSQLParser> parser = CreateLayoutParser(sql, parserClass, skipComments);
  if (!FindOuterSelect(*parser)) return sql;
  TBlankRecord record;
  TClausePart part;
  Integer depth = 0;
  Integer lastCode = LexemEnd;
  Int64 lastCodeEnd = -1;
  for (;;) {
    const Integer code = parser->GetNextCode();
    if (code == LexemEnd) {
      if (lastCode == lxSemicolon) {
        // The statement's terminator stays at the end.
        part.End = lastCodeEnd - 1;
        while (part.End >= 1 && IsBlankChar(sql[static_cast<std::size_t>(part.End - 1)])) --part.End;
      } else {
        part.End = record.Recorded() >= 0 ? record.Recorded() : static_cast<Int64>(sql.size());
      }
      break;
    }
    if (depth == 0 && code == lxWHERE) {
      part.KeywordStart = parser->PrevPos() + 1;
      if (condition.empty()) {
        part.Start = record.Recorded() >= 0 ? record.Recorded() + 1 : part.KeywordStart;
      } else {
        SkipOneBlank(*parser);
        part.Start = parser->CurrPos() + 1;
      }
      record.Note(code, *parser);
      continue;
    }
    if (depth == 0 && parser->IsClause(code)) {
      // With no blank before the keyword the part ends right before it, not at the text's end.
      part.Joined = record.Recorded() < 0;
      part.End = part.Joined ? parser->PrevPos() : record.Recorded();
      break;
    }
    CountDepth(code, depth);
    record.Note(code, *parser);
    if (code != LexemBlank) {
      lastCode = code;
      lastCodeEnd = parser->CurrPos();
    }
  }
  return part.Apply(sql, condition, "WHERE", record.LastNonBlank() == LexemComment);
}

String SetOrderByClause(const String& sql, const String& fieldList, TParserClass parserClass) {
  String list = fieldList;
  std::replace(list.begin(), list.end(), ';', ',');
  TOwned<TSQLParser> parser = CreateLayoutParser(sql, parserClass, true);
  if (!FindOuterSelect(*parser)) return sql;
  TBlankRecord record;
  TClausePart part;
  Integer depth = 0;
  Integer lastCode = LexemEnd;
  Int64 lastCodeEnd = -1;
  bool ended = false;
  bool inList = false;
  for (;;) {
    const Integer code = parser->GetNextCode();
    if (code == LexemEnd) {
      ended = true;
      break;
    }
    if (depth == 0 && code == lxORDER) {
      const Int64 orderStart = parser->PrevPos() + 1;
      const Int64 removeStart = record.Recorded() >= 0 ? record.Recorded() + 1 : orderStart;
      if (NextNonBlank(*parser) != lxBY) {
        parser->Back();  // the lexem after ORDER is read again as usual
        record.Forget();
        continue;
      }
      part.KeywordStart = orderStart;
      if (list.empty()) {
        part.Start = removeStart;
      } else {
        SkipOneBlank(*parser);
        part.Start = parser->CurrPos() + 1;
      }
      inList = true;
      break;
    }
    if (depth == 0 && parser->IsClause(code) && parser->CompareClauses(code, lxORDER) > 0) {
      part.Joined = record.Recorded() < 0;
      part.End = part.Joined ? parser->PrevPos() : record.Recorded();
      break;
    }
    if (code == lxLeftBracket)
      ++depth;
    else if (code == lxRightBracket && depth > 0)
      --depth;
    record.Note(code, *parser);
    if (code != LexemBlank) {
      lastCode = code;
      lastCodeEnd = parser->CurrPos();
    }
  }
  if (inList) {
    // The list runs to a keyword at depth 0 outside CASE ... END; DESC belongs to it.
    Integer caseDepth = 0;
    Int64 lastEnd = parser->CurrPos();
    for (;;) {
      const Integer code = parser->GetNextCode();
      if (code == LexemEnd) {
        ended = true;
        break;
      }
      if (code == LexemBlank) continue;
      if (code == lxLeftBracket) {
        ++depth;
      } else if (code == lxRightBracket) {
        if (depth > 0) --depth;
      } else if (code == lxCASE) {
        ++caseDepth;
      } else if (code == lxEND && caseDepth > 0) {
        --caseDepth;
      } else if (code >= lxSQLFirst && code != lxDESC && depth == 0 && caseDepth == 0) {
        // The part ends before the one blank that separates the keyword; without a blank,
        // right before the keyword, so nothing of the list stays behind.
        part.Joined = parser->PrevPos() - 1 < lastEnd;
        part.End = part.Joined ? lastEnd : parser->PrevPos() - 1;
        break;
      }
      lastCode = code;
      lastEnd = parser->CurrPos();
      lastCodeEnd = lastEnd;
    }
    record.Forget();
  }
  if (ended && part.End < 0) {
    if (lastCode == lxSemicolon)
      part.End = lastCodeEnd - 1;  // right before the ";"
    else
      part.End = record.Recorded() >= 0 ? record.Recorded() : static_cast<Int64>(sql.size());
  }
  return part.Apply(sql, list, "ORDER BY", false);
}

}  // namespace halvoy
