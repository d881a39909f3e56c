// The command's batches: array parameters run as multi-row statements on the batch command.
#include "Common/base/CLRClasses.h"
#include "Common/sql/DalParser.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/values/PgConverters.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// What repeating a text needs to know of it: its statements (each answers with a command tag of
// its own), whether it ends with ";", and whether a line comment runs to its end (a ";" written
// after it would be part of the comment, and every later copy with it).
struct TRepeatedText {
  Integer Statements = 0;
  bool Semicolon = false;
  bool LineComment = false;
};

TRepeatedText ScanRepeatedText(const String& sql, TParserClass parserClass) {
  TOwned<TParser> parser = parserClass->Create(sql);
  parser->SetSkipBlanks(true);
  parser->SetSkipComments(false);
  TRepeatedText text;
  bool inStatement = false;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    if (code == LexemComment) {
      text.LineComment = lexem.rfind("--", 0) == 0;
      continue;
    }
    text.LineComment = false;
    text.Semicolon = code == lxSemicolon;
    if (text.Semicolon) {
      inStatement = false;
    } else if (!inStatement) {
      inStatement = true;
      ++text.Statements;
    }
  }
  return text;
}

}  // namespace

bool TPgSQLCommand::IsAllowedArrayType(Word dataType) {
  return dataType == dtCursor || TDalCommand::IsAllowedArrayType(dataType);
}

bool TPgSQLCommand::BatchInsertsRows() const {
  const TParsedStatementKind kind = StatementKind();
  return (kind == skInsert || kind == skInsertReturning) && ParamsInfo()->Count() > 0 &&
         last_tuple_bracket_ >= 0 && tuple_closing_bracket_ > last_tuple_bracket_ &&
         (connection_ == nullptr || connection_->VersionAtLeast(8, 2));
}

String TPgSQLCommand::MakeBatchSQL(bool inlineValues, Integer count, Integer rowOffset) const {
  const String& sql = SQL();
  const auto length = static_cast<Integer>(sql.size());
  const TParsedStatementKind kind = StatementKind();
  const TPgTextOptions options = inlineValues ? TextOptions() : TPgTextOptions{};
  AnsiStringBuilder sb(length * count + 16);
  const bool insert = kind == skInsert || kind == skInsertReturning;
  if (insert && ParamsInfo()->Count() > 0 && last_tuple_bracket_ >= 0 &&
      tuple_closing_bracket_ > last_tuple_bracket_) {
    const Integer open = last_tuple_bracket_;
    const Integer close = tuple_closing_bracket_ + 1;
    const bool rows = connection_ == nullptr || connection_->VersionAtLeast(8, 2);
    for (Integer copy = 0; copy < count; ++copy) {
      if (copy == 0 || !rows) {
        if (copy > 0) sb.AppendChar(';');
        AppendCopy(sb, 0, open, copy, inlineValues, rowOffset, options);
      } else {
        sb.AppendChar(',');
      }
      AppendCopy(sb, open, close, copy, inlineValues, rowOffset, options);
      if (!rows) AppendCopy(sb, close, length, copy, inlineValues, rowOffset, options);
    }
    if (rows) AppendCopy(sb, close, length, 0, inlineValues, rowOffset, options);
    return sb.ToString();
  }
  if (kind < skInsert || (kind > skUpdateReturning && kind != skStoredProc && kind != skSelectNoFrom &&
                          kind != skDeleteReturning && kind != skInsertOnConflict))
    return String();
  const TRepeatedText text = ScanRepeatedText(sql, GetParserClass());
  for (Integer copy = 0; copy < count; ++copy) {
    AppendCopy(sb, 0, length, copy, inlineValues, rowOffset, options);
    if (text.LineComment) sb.AppendChar('\n');
    if (!text.Semicolon) sb.AppendChar(';');
  }
  return sb.ToString();
}

void TPgSQLCommand::InternalExecuteBatch(Integer iters, Integer offset) {
  auto* batch = static_cast<TPgSQLCommand*>(GetBatchCommand());
  Assert(batch != nullptr, "Batch command is not created");
  const TParsedStatementKind kind = StatementKind();
  // Only a multi-row insert is one statement; several statements go as one simple query (an
  // insert without a VALUES tuple to repeat is repeated whole, which a prepared statement refuses).
  batch->execute_mode_ = BatchInsertsRows() ? kPgExecuteExtended : kPgExecuteSimple;
  const bool inlineValues = batch->execute_mode_ == kPgExecuteSimple;
  // Each copy's statements answer with a tag each: the batch's returned rows tell their copy by them.
  statements_per_copy_ =
      inlineValues ? std::max<Integer>(ScanRepeatedText(SQL(), GetParserClass()).Statements, 1) : 1;
  const Integer chunk = GetBatchIters(iters);
  rows_affected_ = 0;
  Integer processed = 0;
  // Inlined batches write the identifiers into the text, so the objects are stored first.
  WriteLargeObjectRows(iters, offset);
  try {
    for (Integer done = 0; done < iters;) {
      const Integer count = std::min(chunk, iters - done);
      if (inlineValues || !batch->GetPrepared() || count != last_batch_size_ ||
          UserSQL() != last_batch_user_sql_) {
        if (batch->GetPrepared()) batch->Unprepare();
        batch->SetSQL(MakeBatchSQL(inlineValues, count, offset + done));
        batch->SetStatementKind(kind);
        last_batch_size_ = count;
        last_batch_user_sql_ = UserSQL();
        SetLastBatchIters(count);
      }
      batch->SetProp(prBatchIters, count);
      batch->SetProp(prBatchOffset, offset + done);
      batch->Execute();
      rows_affected_ += batch->rows_affected_;
      last_row_oid_ = batch->last_row_oid_;
      processed += count;
      done += count;
    }
  } catch (...) {
    SetParamsProcessed(processed);
    if (batch->GetPrepared()) batch->Unprepare();
    throw;
  }
  SetParamsProcessed(processed);
  if (batch->GetPrepared()) batch->Unprepare();
}

}  // namespace halvoy
