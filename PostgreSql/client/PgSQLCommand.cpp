// The command's text side: the marker scan, statement kinds, batch sizes and its settings.
#include "PostgreSql/client/PgSQLCommand.h"

#include <array>
#include <string_view>

#include "Common/base/CLRClasses.h"
#include "Common/base/DalFunctions.h"
#include "PostgreSql/client/PgParser.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/values/PgDataTypeMap.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TPgSQLCommand, TDalCommand, TDalCommandMetaOf<TPgSQLCommand>)

TSQLInfoClass TPgSQLCommand::GetSQLInfoClass() { return SQLInfoClassOf<TPgSQLInfo>(); }
TParserClass TPgSQLCommand::GetParserClass() {
  // Asked for every parser a statement makes; the metaclass never changes, so it is cast once.
  static const TParserClass parser = ParserClassOf<TPgParser>();
  return parser;
}
TClass TPgSQLCommand::GetParamDescClass() { return TPgSQLParamDesc::StaticClass(); }
TClass TPgSQLCommand::GetMapRulesClass() { return TPgMapRules::StaticClass(); }

TPgSQLCommand::TPgSQLCommand() : own_cursor_(Create<TPgCursor>()), cursor_(own_cursor_) {}

TCommandCursorState TPgSQLCommand::GetCursorState() {
  return static_cast<TCommandCursorState>(cursor_->State());
}

void TPgSQLCommand::SetCursorState(TCommandCursorState value) { cursor_->SetState(value); }

bool TPgSQLCommand::GetPrepared() { return cursor_->State() > 2; }

TDalCursor* TPgSQLCommand::GetCursor() { return cursor_; }

// ---- The marker scan -----------------------------------------------------------------------

namespace {

// The walk below looks for markers, RETURNING, ON CONFLICT and the VALUES tuple, and raises for a
// control character the lexer does not know; a text that holds none of them goes as it is.
bool NeedsWalk(const String& sql) {
  for (const char c : sql) {
    if (c == ':' || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n'))
      return true;
  }
  // One pass: a word is looked for where its first letter stands.
  for (std::size_t i = 0; i < sql.size(); ++i) {
    switch (static_cast<unsigned char>(sql[i]) & 0xDF) {
      case 'R':
        if (AsciiWordAt(sql, i, "RETURNING")) return true;
        break;
      case 'C':
        if (AsciiWordAt(sql, i, "CONFLICT")) return true;
        break;
      case 'V':
        if (AsciiWordAt(sql, i, "VALUES")) return true;
        break;
      default: break;
    }
  }
  return false;
}

// What a plain statement may hold, by character: anything else is the lexer's to read.
enum TPlainClass : unsigned char { pcOther, pcBlank, pcLetter, pcDigit, pcSymbol, pcQuote };

constexpr std::array<TPlainClass, 256> PlainClasses() {
  std::array<TPlainClass, 256> classes{};
  for (const char c : std::string_view(" \t\r\n")) classes[static_cast<unsigned char>(c)] = pcBlank;
  for (int c = 'A'; c <= 'Z'; ++c)
    classes[static_cast<std::size_t>(c)] = classes[static_cast<std::size_t>(c + 32)] = pcLetter;
  classes['_'] = pcLetter;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = pcDigit;
  for (const char c : std::string_view("=<>,.*+()%;!")) classes[static_cast<unsigned char>(c)] = pcSymbol;
  classes['\''] = pcQuote;
  return classes;
}

constexpr std::array<TPlainClass, 256> kPlainClasses = PlainClasses();

TPlainClass PlainClassAt(std::string_view text, std::size_t at) noexcept {
  return at < text.size() ? kPlainClasses[static_cast<unsigned char>(text[at])] : pcOther;
}

// Whether the word is upperWord, each letter in either case.
bool IsWord(std::string_view word, std::string_view upperWord) noexcept {
  return word.size() == upperWord.size() && AsciiWordAt(word, 0, upperWord);
}

}  // namespace

bool TPgSQLCommand::PlainStatementKind(std::string_view sql, TParsedStatementKind& kind) noexcept {
  TParsedStatementKind lead = skUnknown;
  // As the lexer reads a SELECT: the first FROM or INTO outside brackets decides, and after a FROM
  // an INTO at any depth makes it a SELECT INTO.
  Integer depth = 0;
  TParsedStatementKind select = skSelectNoFrom;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const TPlainClass cls = kPlainClasses[static_cast<unsigned char>(sql[i])];
    if (cls == pcBlank) {
      ++i;
    } else if (cls == pcLetter) {
      const std::size_t start = i;
      for (++i; i < n; ++i) {
        const TPlainClass next = kPlainClasses[static_cast<unsigned char>(sql[i])];
        if (next != pcLetter && next != pcDigit) break;
      }
      const std::string_view word = sql.substr(start, i - start);
      if (lead == skUnknown) {
        if (IsWord(word, "SELECT"))
          lead = skSelect;
        else if (IsWord(word, "INSERT"))
          lead = skInsert;
        else if (IsWord(word, "UPDATE"))
          lead = skUpdate;
        else if (IsWord(word, "DELETE"))
          lead = skDelete;
        else
          return false;
      } else if (IsWord(word, "FROM")) {
        if (depth == 0 && select == skSelectNoFrom) select = skSelect;
      } else if (IsWord(word, "INTO")) {
        if ((depth == 0 && select == skSelectNoFrom) || select == skSelect) select = skSelectInto;
      } else if (IsWord(word, "RETURNING") || IsWord(word, "CONFLICT") || IsWord(word, "VALUES")) {
        return false;
      }
    } else if (lead == skUnknown) {
      return false;
    } else if (cls == pcDigit) {
      // A number that runs into letters ("1e5", "2nd") or a decimal point before one is the lexer's.
      while (PlainClassAt(sql, i) == pcDigit) ++i;
      if (PlainClassAt(sql, i) == pcLetter) return false;
      if (i < n && sql[i] == '.' && PlainClassAt(sql, i + 1) == pcLetter) return false;
    } else if (cls == pcQuote) {
      // A doubled quote stays inside; a backslash may escape one (E'...'), which the lexer knows.
      for (++i;;) {
        const std::size_t close = sql.find('\'', i);
        if (close == std::string_view::npos || sql.substr(i, close - i).find('\\') != std::string_view::npos)
          return false;
        i = close + 1;
        if (i == n || sql[i] != '\'') break;
        ++i;
      }
    } else if (cls == pcSymbol) {
      if (sql[i] == '(') ++depth;
      if (sql[i] == ')') --depth;
      ++i;
    } else {
      return false;
    }
  }
  if (lead == skUnknown) return false;
  kind = lead != skSelect ? lead : select;
  return true;
}

String TPgSQLCommand::ParseSQL(const String& sql, TParamDescs* params, const String& prefix) {
  ParamsInfo()->Clear();
  if (ScanParams() && params != nullptr) params->Clear();
  last_tuple_bracket_ = -1;
  tuple_closing_bracket_ = -1;
  // Most statements are plain: their kind is read in one pass, and the walk would find nothing.
  TParsedStatementKind plain = skUnknown;
  if (PlainStatementKind(sql, plain)) {
    SetStatementKind(plain);
    return sql;
  }
  ParseSQLType(sql);
  if (!NeedsWalk(sql)) return sql;

  TOwned<TParser> parser = GetParserClass()->Create(sql);
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(false);
  parser->SetKeepQuotes(true);
  parser->SetUpperKeywords(true);
  parser->SetDecimalChar('.');

  AnsiStringBuilder sb(static_cast<Integer>(sql.size() + sql.size() / 4 + 8));
  std::size_t mark = 0;  // the text before it is in sb
  const auto copyTo = [&](Int64 end) {
    sb.Append(std::string_view(sql).substr(mark, static_cast<std::size_t>(end) - mark));
    mark = static_cast<std::size_t>(end);
  };
  TParsedStatementKind kind = StatementKind();
  Integer depth = 0;
  Integer markers = 0;
  // The brackets of a RETURNING list (function calls) are not the VALUES tuple a batch repeats.
  bool returning = false;
  // Only a list right after VALUES is one row's tuple: a column list, a call or a second row is not.
  Integer previous = LexemEnd;
  bool valuesTuple = false;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd;
       previous = code == LexemBlank || code == LexemComment ? previous : code,
               code = parser->GetNext(lexem)) {
    if (code == lxLeftBracket) {
      if (depth++ == 0 && !returning) {
        valuesTuple = previous == lxVALUES;
        copyTo(parser->PrevPos());
        last_tuple_bracket_ = valuesTuple ? sb.Length() : -1;
        tuple_closing_bracket_ = -1;
      }
    } else if (code == lxRightBracket) {
      if (--depth == 0 && !returning && valuesTuple) {
        copyTo(parser->PrevPos());
        tuple_closing_bracket_ = sb.Length();
      }
      if (depth < 0) depth = 0;
    } else if (code == lxRETURNING) {
      if (depth == 0) returning = true;
      if (kind == skInsert)
        kind = skInsertReturning;
      else if (kind == skUpdate)
        kind = skUpdateReturning;
      else if (kind == skDelete)
        kind = skDeleteReturning;
    } else if (code == lxCONFLICT) {
      if (kind == skInsert) kind = skInsertOnConflict;
    } else if (code == lxColon) {
      const Int64 colon = parser->PrevPos();
      String name;
      const Integer next = parser->GetNext(name);
      // "::" casts and a colon before anything but a name are text.
      if (!(next == LexemIdent || next == LexemNumber || next >= lxSQLFirst)) {
        if (next != LexemEnd) parser->Back();
        if (next == lxColon) parser->GetNext(name);
        continue;
      }
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
      copyTo(colon);
      mark = static_cast<std::size_t>(parser->CurrPos());
      if (params == nullptr) {
        sb.Append(prefix);
        sb.Append(name);
        continue;
      }
      TParamDesc* param = nullptr;
      Integer index = -1;
      if (merge_same_name_params_) {
        for (Integer i = 0; i < params->Count(); ++i) {
          if (SameText(params->GetItem(i)->GetName(), name)) {
            index = i;
            param = params->GetItem(i);
            break;
          }
        }
      }
      if (param == nullptr && ScanParams()) {
        param = AddParam();
        param->SetName(name);
        index = params->Count() - 1;
      }
      if (param == nullptr) index = markers;
      ++markers;
      const Integer start = sb.Length() + 1;
      sb.AppendChar('$');
      sb.Append(IntToStr(index + 1));
      AddParamPosition(name, start, sb.Length() + 1, param);
    }
  }
  copyTo(static_cast<Int64>(sql.size()));
  SetStatementKind(kind);
  return sb.ToString();
}

bool TPgSQLCommand::MayOpenWithWith(const String& sql) noexcept {
  std::size_t i = 0;
  while (i < sql.size() && static_cast<unsigned char>(sql[i]) <= ' ') ++i;
  if (i == sql.size()) return true;
  const char c = sql[i];
  return !(((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'W' && c != 'w');
}

void TPgSQLCommand::ParseSQLType(const String& sql) {
  SetStatementKind(skUnknown);
  // One lexer for both looks: the common check reads the text again from its start.
  TOwned<TParser> parser = GetParserClass()->Create(sql);
  parser->SetSkipBlanks(true);
  parser->SetSkipComments(true);
  parser->SetUpperKeywords(true);
  parser->SetDecimalChar('.');
  if (!MayOpenWithWith(sql) || parser->GetOpeningCode() != lxWITH) {
    parser->ToBegin();
    ParseSQLTypeWith(*parser, sql);
    return;
  }
  // Each common table expression ends with its bracketed body; a comma brings the next one.
  for (;;) {
    if (parser->ToLexem(lxAS) != lxAS) {
      SetStatementKind(skSelect);
      return;
    }
    Integer code = parser->GetNextCode();
    while (code != LexemEnd && code != lxLeftBracket) code = parser->GetNextCode();
    Integer depth = 1;
    while (code != LexemEnd && depth > 0) {
      code = parser->GetNextCode();
      if (code == lxLeftBracket) ++depth;
      if (code == lxRightBracket) --depth;
    }
    code = parser->GetNextCode();
    if (code == lxComma) continue;
    if (code == LexemEnd) {
      SetStatementKind(skSelect);
      return;
    }
    const String rest = sql.substr(static_cast<std::size_t>(parser->PrevPos()));
    parser->SetText(rest);
    ParseSQLTypeWith(*parser, rest);
    if (StatementKind() == skUnknown) SetStatementKind(skSelect);
    return;
  }
}

// ---- Batches -------------------------------------------------------------------------------

Integer TPgSQLCommand::GetBatchIters(Integer iters) {
  const Integer positions = ParamsInfo()->Count();
  const Integer limit = positions > 0 ? 65535 / positions : 65535;
  if (iters < limit) return iters;
  const Integer divisor = MaxSmoothDivisor(iters, limit);
  return divisor > 1 && divisor >= limit / 5 ? divisor : limit;
}

// ---- Settings ------------------------------------------------------------------------------

bool TPgSQLCommand::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prCommandTimeout: command_timeout_ = VarToInteger(value); return true;
    case prOIDAsInt: oid_as_int_ = VarToBoolean(value); return true;
    case prAllFieldsAsText: all_fields_as_text_ = VarToBoolean(value); return true;
    case prUseParamTypes: use_param_types_ = VarToBoolean(value); return true;
    case prUnpreparedExecute:
      execute_mode_ = VarToBoolean(value) ? kPgExecuteSimple : kPgExecuteAuto;
      return true;
    case prExecuteMode: execute_mode_ = static_cast<Byte>(VarToInteger(value)); return true;
    case prMergeSameNameParams: {
      const bool merge = VarToBoolean(value);
      if (merge != merge_same_name_params_) {
        merge_same_name_params_ = merge;
        SetSQL(UserSQL());
      }
      return true;
    }
    default: return TDalCommand::SetProp(prop, value);
  }
}

bool TPgSQLCommand::RowsAffectedOnOpen() {
  return StatementKind() == skInsertReturning || StatementKind() == skUpdateReturning ||
         StatementKind() == skDeleteReturning;
}

bool TPgSQLCommand::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prRowsAffected: value = rows_affected_; return true;
    case prRowsAffectedOnOpen: value = TPgSQLCommand::RowsAffectedOnOpen(); return true;
    case prLastRowOID: value = static_cast<long long>(last_row_oid_); return true;
    case prCommandTimeout: value = command_timeout_; return true;
    case prUseParamTypes: value = use_param_types_; return true;
    case prMergeSameNameParams: value = merge_same_name_params_; return true;
    case prUsesSimpleProtocol: return uses_simple_protocol_;
    default: return TDalCommand::GetProp(prop, value);
  }
}

}  // namespace halvoy
