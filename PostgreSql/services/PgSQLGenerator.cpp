/*
 * Builds the INSERT, UPDATE, lock, truncate and count statements of a dataset by letting the
 * inherited generator fill the text parts (header, fields, params, condition, footer) and then
 * adding or replacing what PostgreSQL needs. An insert first decides whether the key comes from
 * NEXTVAL; the field callback reads that decision while the lists are built, and the RETURNING
 * list asks for the key afterwards. The decision lives in sequence_field_, which Clear resets. The
 * count is separate: it rewrites the dataset's query as text and wraps it in a subquery.
 */
#include "PostgreSql/services/PgSQLGenerator.h"

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/sql/SqlText.h"
#include "Common/store/MemData.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_DA_SQL_GENERATOR_IMPL(TCustomPgSQLGenerator, TDASQLGenerator)

namespace {

constexpr const char* kCRLF = "\r\n";

bool IsBlobOrLargeObject(const TFieldDesc* field) {
  const Word type = field->DataType();
  return type == dtBlob || type == dtMemo || type == dtWideMemo || type == dtPgLargeObject;
}

// Where the locking clause of the outer statement begins (FOR UPDATE, FOR NO KEY UPDATE, FOR SHARE,
// FOR KEY SHARE), or -1. A FOR inside brackets, as in substring(x FROM 1 FOR 3), is no lock.
Int64 LockingClauseStart(const String& sql, TParserClass parserClass) {
  TOwned<TParser> parser = parserClass->Create(sql);
  // Otherwise a FOR UPDATE inside a comment could be taken for the clause.
  parser->SetSkipComments(true);
  Integer depth = 0;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    if (code == lxLeftBracket) {
      ++depth;
    } else if (code == lxRightBracket) {
      // A stray closing bracket leaves the depth at zero, so a later clause is still recognised as
      // outermost.
      if (depth > 0) --depth;
    } else if (code == lxFOR && depth == 0) {
      // Read before the next GetNext moves the parser on. In "SELECT * FROM t FOR UPDATE" the
      // clause starts at 16, and the caller keeps the first 16 characters.
      const Int64 start = parser->PrevPos();
      parser->GetNext(lexem);
      const String word = UpperCase(lexem);
      if (word == "UPDATE" || word == "SHARE" || word == "NO" || word == "KEY") return start;
      // The word after FOR is handed back so that the loop sees it itself; an opening bracket
      // there must still be counted.
      parser->Back();
    }
  }
  return -1;
}

}  // namespace

TCustomPgSQLGenerator::TCustomPgSQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : TDASQLGenerator(serviceClass) {}

TCustomPgSQLGenerator::~TCustomPgSQLGenerator() = default;

void TCustomPgSQLGenerator::Clear() {
  TDASQLGenerator::Clear();
  sequence_field_ = nullptr;
}

void TCustomPgSQLGenerator::GetParamMarker(const TDAParamInfo* item, String& marker) const {
  // A marker written again for the same parameter keeps its number.
  marker = "$" + IntToStr(item->Index() + 1);
}

bool TCustomPgSQLGenerator::IsNullInBuffers(const TFieldDesc* field, bool useOld, Byte* newBuf, Byte* oldBuf,
                                            TData* data) {
  if (RecordSet() != nullptr && field == RecordSet()->KeyGeneratorField()) return false;
  // A null verdict from the buffers is not final for a large object: a nonzero OID still makes it
  // a value.
  if (!TDASQLGenerator::IsNullInBuffers(field, useOld, newBuf, oldBuf, data)) return false;
  if (field->DataType() != dtPgLargeObject) return true;
  Byte* buf = useOld ? oldBuf : newBuf;
  if (buf == nullptr) return true;
  auto* object = dynamic_cast<TPgSQLLargeObject*>(data->GetFieldObject(field, buf));
  return object == nullptr || object->OID() == 0;
}

bool TCustomPgSQLGenerator::IsModifiedInBuffers(const TFieldDesc* field, TData* data, Byte* newBuf,
                                                Byte* oldBuf) {
  // A changed OID settles the matter at once; an unchanged one leaves the decision to the
  // inherited comparison.
  if (field->DataType() == dtPgLargeObject && !IsApplyingCachedUpdates() && newBuf != nullptr) {
    auto* object = dynamic_cast<TPgSQLLargeObject*>(data->GetFieldObject(field, newBuf));
    if (object != nullptr && object->IsOIDChanged()) return true;
  }
  return TDASQLGenerator::IsModifiedInBuffers(field, data, newBuf, oldBuf);
}

void TCustomPgSQLGenerator::AddFieldToInsertSQL(TDAParamsInfo* paramsInfo, TFieldDesc* field, Integer index) {
  // The null test comes first because a null field would otherwise equal an unset sequence_field_
  // and be written as the key.
  if (field == nullptr || field != sequence_field_) {
    TDASQLGenerator::AddFieldToInsertSQL(paramsInfo, field, index);
    return;
  }
  // Both lists get their separator together, so names and values stay paired: "name" and "$1"
  // become "name, id" and "$1, NEXTVAL('s')". No parameter is added for the key.
  if (fields_->Length() > 0) {
    fields_->Append(", ");
    params_->Append(", ");
  }
  fields_->Append(GetFieldSQLName(field));
  params_->Append("NEXTVAL(" + QuotedStr(KeySequence()) + ")");
}

String TCustomPgSQLGenerator::ReturningList(const TKeyAndDataFields& fields, bool withKeyGenerator) {
  const TFieldDesc* keyGenerator = withKeyGenerator && RecordSet() != nullptr
                                       ? static_cast<const TFieldDesc*>(RecordSet()->KeyGeneratorField())
                                       : nullptr;
  String list;
  for (TFieldDesc* field : fields.DataFieldDescs) {
    // For a key id, a name and a blob, DMLRefresh gives "id, name"; without it, a sequence insert
    // gives just "id".
    if ((DMLRefresh() && !IsBlobOrLargeObject(field)) || (keyGenerator != nullptr && field == keyGenerator)) {
      if (!list.empty()) list += ", ";
      list += GetFieldSQLName(field);
    }
  }
  return list;
}

void TCustomPgSQLGenerator::AppendReturning(const String& list) {
  if (!list.empty()) footer_->Append(String(kCRLF) + "RETURNING" + kCRLF + "  " + list);
}

void TCustomPgSQLGenerator::GenerateInsertSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                              Integer index, bool modifiedFieldsOnly) {
  // Set ahead of the inherited call, during which AddFieldToInsertSQL compares each field with it.
  sequence_field_ =
      return_sequence_value_ && RecordSet() != nullptr ? RecordSet()->KeyGeneratorField() : nullptr;
  // Kept in a local because the Clear below resets sequence_field_, while RETURNING must still ask
  // for the key.
  const bool withKeyGenerator = sequence_field_ != nullptr;
  TDASQLGenerator::GenerateInsertSQL(paramsInfo, fields, index, modifiedFieldsOnly);
  // PostgreSQL accepts no empty column list, so the parts are discarded and the row is made of
  // defaults. RETURNING is appended later and therefore survives the Clear.
  if (fields_->Length() == 0) {
    Clear();
    header_->Append("INSERT INTO " + NormalizedTableName(table_info_) + " DEFAULT VALUES");
  }
  if (DMLRefresh() || withKeyGenerator) AppendReturning(ReturningList(fields, withKeyGenerator));
}

void TCustomPgSQLGenerator::GenerateUpdateSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                              Integer index, bool modifiedFieldsOnly) {
  TDASQLGenerator::GenerateUpdateSQL(paramsInfo, fields, index, modifiedFieldsOnly);
  // An empty header means that no UPDATE was generated, and a RETURNING clause must not stand
  // alone.
  if (header_->Length() > 0 && DMLRefresh()) AppendReturning(ReturningList(fields, false));
}

void TCustomPgSQLGenerator::GenerateLockSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                            Integer index) {
  header_->Append("SELECT * FROM " + NormalizedTableName(table_info_));
  middle_->Append(String(kCRLF) + "WHERE" + kCRLF + "  ");
  GenerateConditions(paramsInfo, condition_.get(), index, fields, stLock);
  // With NOWAIT a row locked by another transaction raises an error at once instead of blocking
  // the caller.
  footer_->Append(String(kCRLF) + "FOR UPDATE NOWAIT");
}

String TCustomPgSQLGenerator::GenerateEmptyTableSQL(const String& tableName) {
  return "TRUNCATE TABLE " + GetSQLInfo()->NormalizeName(tableName, GetQuoteNames());
}

// The query becomes a derived table. The line break before the closing bracket ends a trailing
// "--" comment, which would otherwise swallow the bracket.
String TCustomPgSQLGenerator::GenerateRecCountSQL(bool useBaseSQL) {
  Clear();
  String sql = useBaseSQL ? Service()->GetBaseSQL() : Service()->GetFinalSQL();
  if (Trim(sql).empty()) Service()->RaiseError(SNoSQLStatement);
  sql = SetOrderByClause(sql, String(), GetParserClass());
  const Int64 lock = LockingClauseStart(sql, GetParserClass());
  if (lock >= 0) sql = TrimRight(sql.substr(0, static_cast<std::size_t>(lock)));
  // The caller puts the statement into the header.
  return "SELECT count(*) FROM (\r" + sql + "\r) t";
}

}  // namespace halvoy
