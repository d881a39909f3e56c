/*
 * Writes the SQL statements that store, lock, refresh, count and fetch the records of a record
 * set, together with the list of their parameters. Text is collected in six builders that
 * AssembleSQL joins in a fixed order, so the steps may fill them in another order than they are
 * read. GenerateSQL is the main entry: it picks the updating table, clears the shared state, lets
 * one Generate method per statement type fill the builders, and returns the joined text. Record
 * values come from the service's old and new buffers, which are cached until Clear. The smart
 * fetch methods work in two stages: a query is first split into head and tail, then a condition on
 * the keys of a batch of records is set between them.
 */
#include "Common/components/DASQLGenerator.h"

#include <algorithm>
#include <climits>

#include "Common/CommonConsts.h"
#include "Common/components/DAMacros.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/server/DalParamDesc.h"
#include "Common/sql/SqlText.h"
#include "Common/store/Blob.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TSQLGeneratorService, TObject)
HALVOY_DA_SQL_GENERATOR_IMPL(TDASQLGenerator, TSQLGenerator)

namespace {

constexpr Integer kBuilderCapacity = 100;
constexpr const char* kCRLF = "\r\n";
// The text that stands for the condition while the place of a WHERE condition is looked for.
constexpr const char* kConditionPlaceholder = "HLV_SMART_FETCH_CONDITION";

Integer LengthOf(const String& text) { return static_cast<Integer>(text.size()); }

}  // namespace

// Callers rely on this not returning: GenerateSQL, for one, goes on to use the table name straight
// after its check.
void TSQLGeneratorService::RaiseError(const String& message) { throw Exception(message); }

TDASQLGenerator::TDASQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : header_(MakeOwned<AnsiStringBuilder>(kBuilderCapacity)),
      fields_(MakeOwned<AnsiStringBuilder>(kBuilderCapacity)),
      middle_(MakeOwned<AnsiStringBuilder>(kBuilderCapacity)),
      params_(MakeOwned<AnsiStringBuilder>(kBuilderCapacity)),
      condition_(MakeOwned<AnsiStringBuilder>(kBuilderCapacity)),
      footer_(MakeOwned<AnsiStringBuilder>(kBuilderCapacity)),
      service_class_(serviceClass) {
  // Must come before Create, which is called through this pointer. The class is also kept in
  // service_class_, because Clone needs it to build a second generator.
  if (serviceClass == nullptr) AssertFailed("Assertion failure");
  service_.reset(serviceClass->Create());
}

TDASQLGenerator::~TDASQLGenerator() = default;

// ---- settings and dialect

void TDASQLGenerator::SetRecordSet(TDalRecordSet* value) {
  // The command is taken from the record set here and nowhere else, so the two change together. A
  // null record set clears both, and the dialect getters below then fall back to their defaults.
  record_set_ = value;
  command_ = value != nullptr ? value->GetCommand() : nullptr;
}

TSQLInfo* TDASQLGenerator::GetSQLInfo() const {
  return command_ != nullptr ? command_->GetSQLInfo() : DefaultSQLInfo();
}

TParserClass TDASQLGenerator::GetParserClass() const {
  return command_ != nullptr ? command_->CommandClass()->GetParserClass() : ParserClassOf<TSQLParser>();
}

// False without a command. Null and empty are tested before the conversion, so a property without
// a value also counts as false.
bool TDASQLGenerator::GetQuoteNames() const {
  if (command_ == nullptr) return false;
  Variant value;
  command_->GetProp(prQuoteNames, value);
  return !VarIsNull(value) && !VarIsEmpty(value) && VarToBoolean(value);
}

// Either property is enough. The answer decides the form of a refresh: true means the record set's
// own query with a condition added, false a new SELECT on the updating table alone.
bool TDASQLGenerator::IsFullRefreshOrReadOnly() const {
  if (record_set_ == nullptr) return false;
  Variant value;
  record_set_->GetProp(prFullRefresh, value);
  if (!VarIsEmpty(value) && VarToBoolean(value)) return true;
  record_set_->GetProp(prRecordSetReadOnly, value);
  return !VarIsEmpty(value) && VarToBoolean(value);
}

bool TDASQLGenerator::IsCachedUpdates() const {
  return record_set_ != nullptr && record_set_->CachedUpdates();
}

bool TDASQLGenerator::IsApplyingCachedUpdates() const {
  return record_set_ != nullptr && record_set_->InCacheProcessing();
}

// The setting forces quotes on every name; without it only names that the dialect cannot take bare
// are quoted.
String TDASQLGenerator::QuoteIfNeeded(const String& name) {
  TSQLInfo* info = GetSQLInfo();
  if (GetQuoteNames() || info->QuotesNeeded(name)) return info->Quote(name);
  return name;
}

String TDASQLGenerator::NormalizedTableName(const TDalTableInfo* table) const {
  return GetSQLInfo()->NormalizeName(table->GetTableNameFull(), GetQuoteNames());
}

String TDASQLGenerator::GetFieldSQLName(const TFieldDesc* field, bool withTable) {
  TSQLInfo* info = GetSQLInfo();
  const bool quoteNames = GetQuoteNames();
  String name;
  if (auto* dal = AsDalFieldDesc(const_cast<TFieldDesc*>(field)))
    name = dal->GetActualNameQuoted(*info, quoteNames);
  else
    name = quoteNames ? info->Quote(field->ActualName()) : info->QuoteIfNeeded(field->ActualName());
  // A prefix is needed only when several tables could hold the same column. The alias wins over
  // the table name: field ID of a table with alias O becomes O.ID, while with a single table it
  // stays ID.
  if (withTable && record_set_ != nullptr && record_set_->TablesInfo()->GetCount() > 1 &&
      field->TableInfo() != nullptr) {
    const TDalTableInfo* table = field->TableInfo();
    const String& prefix = table->TableAlias().empty() ? table->GetTableNameFull() : table->TableAlias();
    name = info->NormalizeName(prefix, quoteNames) + "." + name;
  }
  return name;
}

String TDASQLGenerator::GetFieldTableName(const TFieldDesc* field) const {
  return field->TableInfo() != nullptr ? field->TableInfo()->TableName() : String();
}

// Reads an underscore followed by digits only: "_12" gives 12 and "_007" gives 7, while "_", "12"
// and "_1a" give -1.
Integer TDASQLGenerator::ParseIndexParamName(const String& name) const {
  if (name.size() < 2 || name[0] != '_') return -1;
  Integer value = 0;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    // Tested before the multiplication, so the value cannot overflow. With 214748364 read so far,
    // a last digit 7 passes and gives INT_MAX, but 8 lowers the limit to 214748363 and gives -1.
    if (value > (INT_MAX - (name[i] - '0')) / 10) return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// No limit: with this value AddParam never shortens a name.
Integer TDASQLGenerator::GetMaxParamNameLength() const { return INT_MAX; }

// The marker carries no name, so parameters written this way are told apart only by their order in
// the text.
void TDASQLGenerator::GetParamMarker(const TDAParamInfo*, String& marker) const { marker = "?"; }

// ---- builders

void TDASQLGenerator::Clear() {
  // Only lengths are reset here. Dropping the two buffer pointers matters as much: without it the
  // next statement would compare and test the values of the previous record. The parameter marker
  // switch, table_info_ and the index name flag are not touched.
  header_->SetLength(0);
  fields_->SetLength(0);
  middle_->SetLength(0);
  params_->SetLength(0);
  condition_->SetLength(0);
  footer_->SetLength(0);
  refresh_sql_fields_.clear();
  old_values_buffer_ = nullptr;
  new_values_buffer_ = nullptr;
}

// GetBuilderOffset lists the builders in this same order; a change here must be made there too, or
// parameter positions point at the wrong text.
String TDASQLGenerator::AssembleSQL() const {
  return header_->ToString() + fields_->ToString() + middle_->ToString() + params_->ToString() +
         condition_->ToString() + footer_->ToString();
}

// Parameter positions count from the start of their own builder; adding this offset makes them
// positions in the whole statement. With 10 characters in the header, 5 in the fields and 3 in the
// middle, an item of the params builder gets 18. Call it once the builders before the item's own
// are complete.
Integer TDASQLGenerator::GetBuilderOffset(const TDAParamInfo* item) const {
  const AnsiStringBuilder* order[] = {header_.get(), fields_.get(),    middle_.get(),
                                      params_.get(), condition_.get(), footer_.get()};
  Integer offset = 0;
  for (const AnsiStringBuilder* sb : order) {
    if (sb == item->SB) return offset;
    offset += sb->Length();
  }
  AssertFailed("Assertion failure");
}

String TDASQLGenerator::FromClause(const String& sql) const {
  return halvoy::GetFromClause(sql, GetParserClass(), false, kMacroChar);
}

String TDASQLGenerator::WhereClause(const String& sql) const {
  return halvoy::GetWhereClause(sql, GetParserClass(), false, kMacroChar);
}

String TDASQLGenerator::AddWhereCondition(const String& sql, const String& condition) const {
  return halvoy::AddWhereCondition(sql, condition, GetParserClass(), kMacroChar, false);
}

// ---- record values

Byte* TDASQLGenerator::OldValuesBuffer() {
  // Asked for once per statement and kept until Clear; a null answer is not remembered and is
  // asked for again.
  if (old_values_buffer_ == nullptr) old_values_buffer_ = service_->GetOldRecBuf();
  return old_values_buffer_;
}

Byte* TDASQLGenerator::NewValuesBuffer() {
  if (new_values_buffer_ == nullptr) new_values_buffer_ = service_->GetNewRecBuf();
  return new_values_buffer_;
}

// Compares pointers, not names, and gives -1 for a field that is not in the record set's own list.
Integer TDASQLGenerator::FieldIndex(const TFieldDesc* field) const {
  const TFieldDescs& fields = record_set_->Fields();
  for (Integer i = 0; i < fields.Count(); ++i)
    if (fields[i] == field) return i;
  return -1;
}

namespace {

// Climbs the chain of parents, so descendants at any depth count, but a field is not its own
// descendant.
bool DescendsFrom(const TFieldDesc* field, const TFieldDesc* ancestor) {
  for (const TFieldDesc* parent = field->ParentField(); parent != nullptr; parent = parent->ParentField())
    if (parent == ancestor) return true;
  return false;
}

}  // namespace

// An object field is null when every field of its own that follows it is null; the walk ends at
// the first field that does not descend from it, so a field of the next column never decides.
bool TDASQLGenerator::ObjectChildrenNull(const TFieldDesc* field, bool useOld, Byte* newBuf, Byte* oldBuf,
                                         TData* data) {
  const TFieldDescs& fields = data->Fields();
  Integer i = FieldIndex(field);
  // A field outside the list has no followers to walk, so the data answers for it directly.
  if (i < 0) return data->GetNull(field, useOld ? oldBuf : newBuf);
  // Depends on the list order: the descendants of an object stand directly behind it. An object
  // without any is null.
  for (++i; i < fields.Count() && DescendsFrom(fields[i], field); ++i) {
    // A nested object is skipped because its own fields come later in this same walk.
    if (fields[i]->IsObject()) continue;
    if (!IsNullInBuffers(fields[i], useOld, newBuf, oldBuf, data)) return false;
  }
  return true;
}

bool TDASQLGenerator::IsNullInBuffers(const TFieldDesc* field, bool useOld, Byte* newBuf, Byte* oldBuf,
                                      TData* data) {
  // Blobs are left out of the walk, as they hold a value of their own. The walk is limited to
  // record_set_ because FieldIndex searches only that list.
  if (field->IsObject() && !field->IsBlob() && data == record_set_)
    return ObjectChildrenNull(field, useOld, newBuf, oldBuf, data);
  Byte* buf = useOld ? oldBuf : newBuf;
  // A missing buffer reads as all null. A record without old values therefore shows each plain
  // non-null new value as a change.
  if (buf == nullptr) return true;
  if (field->HasParent()) return data->GetChildFieldIsNull(field, buf);
  return data->GetNull(field, buf);
}

bool TDASQLGenerator::IsNull(const TFieldDesc* field, bool useOld) {
  return IsNullInBuffers(field, useOld, NewValuesBuffer(), OldValuesBuffer(), record_set_);
}

bool TDASQLGenerator::ObjectChildrenModified(const TFieldDesc* field, TData* data, Byte* newBuf,
                                             Byte* oldBuf) {
  const TFieldDescs& fields = data->Fields();
  Integer i = FieldIndex(field);
  // For a field not in the list the index goes from -1 to 0, and the test i > 0 ends the loop at
  // once, so the result is false. A field at index 0 starts at 1 and is walked normally.
  for (++i; i > 0 && i < fields.Count() && DescendsFrom(fields[i], field); ++i) {
    // Only direct children are tested here; deeper ones are reached when IsModifiedInBuffers calls
    // back for a child that is itself an object.
    if (fields[i]->ParentField() == field && IsModifiedInBuffers(fields[i], data, newBuf, oldBuf))
      return true;
  }
  return false;
}

bool TDASQLGenerator::IsModifiedInBuffers(const TFieldDesc* field, TData* data, Byte* newBuf, Byte* oldBuf) {
  if (field->IsBlob()) {
    // While cached updates are applied, a blob has changed when the two buffers refer to different
    // objects. At other times only the new buffer's blob is asked whether it can roll back, and
    // the service has the last word, also for an object that is not a TBlob.
    if (IsApplyingCachedUpdates())
      return data->GetFieldObject(field, newBuf) != data->GetFieldObject(field, oldBuf);
    auto* blob = dynamic_cast<TBlob*>(data->GetFieldObject(field, newBuf));
    return (blob != nullptr && blob->CanRollback()) || service_->BlobFieldModified(field);
  }
  if (field->IsObject()) return ObjectChildrenModified(field, data, newBuf, oldBuf);
  const bool oldNull = IsNullInBuffers(field, true, newBuf, oldBuf, data);
  const bool newNull = IsNullInBuffers(field, false, newBuf, oldBuf, data);
  // Null states are settled before any value is read: null against 5 is a change, null against
  // null is not. Only two non-null values go further.
  if (oldNull != newNull) return true;
  if (oldNull) return false;
  // A non-null child field counts as modified without a comparison, so an object with one is
  // written again even if its values are equal.
  if (field->HasParent()) return true;
  const Variant oldValue = data->GetFieldAsVariant(field, oldBuf);
  const Variant newValue = data->GetFieldAsVariant(field, newBuf);
  return !VarSameValue(oldValue, newValue);
}

bool TDASQLGenerator::IsModified(const TFieldDesc* field) {
  return IsModifiedInBuffers(field, record_set_, NewValuesBuffer(), OldValuesBuffer());
}

// ---- parameters

void TDASQLGenerator::AddParam(TDAParamsInfo* paramsInfo, AnsiStringBuilder* sb, TFieldDesc* field,
                               TStatementType statementType, TParamType paramType, Integer index, bool old,
                               bool allowDuplicate) {
  // Adds a parameter for the field to the list and its marker or name to sb. The name is built in
  // steps whose order matters: blanks replaced, prefix chosen, length checked, quotes added last.
  TSQLInfo* info = GetSQLInfo();
  String name = field->Name();
  // An unquoted name in the text would end at the blank, so "Order No" becomes "Order_No". Markers
  // and quoted names do not need this.
  if (!info->ParamQuoteAllowed() && !GetUseParamMarkers()) std::replace(name.begin(), name.end(), ' ', '_');
  String prefix = old ? "Old_" : "";
  // The query being refreshed may already have a parameter of this name. Forcing the index keeps
  // the two apart: ID becomes P_1_ID. A negative index adds no such part.
  if (statementType == stRefresh && service_->ParamExists(name)) index = 1;
  if (index >= 0) prefix = "P_" + IntToStr(index) + "_" + prefix;
  bool shortened = false;
  // Too long a name is replaced by the field number, with the prefix kept: field 7 with an old
  // value becomes Old_7. The length is measured without quotes.
  if (LengthOf(prefix) + LengthOf(name) > GetMaxParamNameLength()) {
    name = prefix + IntToStr(field->FieldNo());
    shortened = true;
  } else {
    name = prefix + name;
  }
  if (info->ParamQuoteAllowed()) {
    if (GetQuoteNames())
      name = info->Quote(name);
    else if (!shortened && info->QuotesNeeded(field->Name()))
      name = info->Quote(name);
  }
  TDAParamInfo* existing = nullptr;
  // One item can serve several places if both field and final name agree. An old and a new value
  // of one field never merge, because the Old_ prefix makes their names differ.
  if (!allowDuplicate) {
    for (Integer i = 0; i < paramsInfo->Count() && existing == nullptr; ++i) {
      TDAParamInfo* candidate = paramsInfo->Items(i);
      if (candidate->Field == field && candidate->ParamName == name) existing = candidate;
    }
  }
  TDAParamInfo* item = existing != nullptr ? existing : paramsInfo->Add();
  // Positions are 1-based and the end is one past the last character: a prefix character and the
  // name ID in an empty builder run from 1 to 4. A reused item keeps the positions of its first
  // place.
  const Integer start = sb->Length() + 1;
  if (existing == nullptr) {
    item->Field = field;
    item->Old = old;
    item->ParamName = name;
    item->ParamType = paramType;
    item->SB = sb;
    item->StartPosition = start;
  } else if (paramType == ptInputOutput) {
    existing->ParamType = ptInputOutput;
  }
  if (GetUseParamMarkers()) {
    String marker;
    GetParamMarker(item, marker);
    sb->Append(marker);
  } else {
    sb->AppendChar(GetParamPrefix());
    sb->Append(name);
  }
  if (existing == nullptr) item->EndPosition = sb->Length() + 1;
}
// ---- statements of an edited record

void TDASQLGenerator::AddFieldToInsertSQL(TDAParamsInfo* paramsInfo, TFieldDesc* field, Integer index) {
  // Both lists get their separator on the same test, which keeps columns and values paired one to
  // one.
  if (fields_->Length() > 0) {
    fields_->Append(", ");
    params_->Append(", ");
  }
  fields_->Append(GetFieldSQLName(field));
  AddParam(paramsInfo, params_.get(), field, stInsert, ptInput, index, false, true);
}

void TDASQLGenerator::AddFieldToUpdateSQL(TDAParamsInfo* paramsInfo, TFieldDesc* field, Integer index) {
  if (fields_->Length() > 0) fields_->Append(", ");
  fields_->Append(GetFieldSQLName(field));
  fields_->Append(" = ");
  // Duplicates are not allowed here, so a field set twice shares one parameter. The new value goes
  // under the plain name, which leaves the Old_ name to the condition.
  AddParam(paramsInfo, fields_.get(), field, stUpdate, ptInput, index, false, false);
}

void TDASQLGenerator::AddFieldToRefreshSQL(TFieldDesc* field) {
  if (fields_->Length() > 0) fields_->Append(", ");
  fields_->Append(GetFieldSQLName(field));
  // In design mode the statement is text for a person to read, so columns keep their names.
  // Otherwise each gets an alias made from its index in the record set, which identifies the
  // column whatever it is called.
  if (design_mode_) return;
  const String alias = MakeIndexParamName(IntToStr(FieldIndex(field)));
  fields_->Append(" AS ");
  fields_->Append(alias);
  auto* dal = AsDalFieldDesc(field);
  // Gathers the aliases of fields with an encrypt state of zero or more, each led by a semicolon.
  // Clear empties the list.
  if (dal != nullptr && dal->EncryptState() >= 0) refresh_sql_fields_ += ";" + alias;
}

void TDASQLGenerator::AddFieldToCondition(TDAParamsInfo* paramsInfo, AnsiStringBuilder* sb, Integer index,
                                          TStatementType statementType, TFieldDesc* field) {
  if (sb->Length() > 0) sb->Append(" AND ");
  // The table prefix is wanted only where the condition goes into the whole query, which may join
  // several tables; the other statements name just one.
  sb->Append(GetFieldSQLName(field, statementType == stRefresh && IsFullRefreshOrReadOnly()));
  // In SQL a comparison with NULL is never true, so a null value needs IS NULL and takes no
  // parameter. A refresh looks at the new values, every other type at the old ones. Design mode
  // has no record to look at and skips the test.
  if (!design_mode_ && IsNull(field, statementType != stRefresh)) {
    sb->Append(" IS NULL");
    return;
  }
  sb->Append(" = ");
  // The record is found by the values the server still holds. For a refresh these are the old ones
  // only while edits are cached and not yet being applied.
  const bool old = statementType != stRefresh || (IsCachedUpdates() && !IsApplyingCachedUpdates());
  AddParam(paramsInfo, sb, field, statementType, ptInput, index, old, false);
}

// Identifies the record by the best means at hand: the key fields, else the identity field, else
// all data fields except blobs. sb must be empty on entry, since its length is the final check.
void TDASQLGenerator::GenerateConditions(TDAParamsInfo* paramsInfo, AnsiStringBuilder* sb, Integer index,
                                         const TKeyAndDataFields& fields, TStatementType statementType) {
  if (!fields.KeyFieldDescs.empty()) {
    for (TFieldDesc* key : fields.KeyFieldDescs)
      AddFieldToCondition(paramsInfo, sb, index, statementType, key);
    return;
  }
  if (TDalFieldDesc* identity = record_set_->IdentityField()) {
    AddFieldToCondition(paramsInfo, sb, index, statementType, identity);
    return;
  }
  if (fields.DataFieldDescs.empty()) service_->RaiseError(SKeyFieldsNotFound);
  for (TFieldDesc* field : fields.DataFieldDescs)
    if (!field->IsBlob()) AddFieldToCondition(paramsInfo, sb, index, statementType, field);
  // Reached with nothing written when all data fields are blobs. The error prevents a WHERE with
  // no condition after it.
  if (sb->Length() == 0) service_->RaiseError(SKeyFieldsNotFound);
}

void TDASQLGenerator::GenerateInsertSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                        Integer index, bool modifiedFieldsOnly) {
  for (TFieldDesc* field : fields.DataFieldDescs) {
    // A field that is null and was null before is left out, so the server can apply the column's
    // default. A field changed from a value to null is still written.
    if (!modifiedFieldsOnly || !IsNull(field, false) || IsModified(field))
      AddFieldToInsertSQL(paramsInfo, field, index);
  }
  const String table = NormalizedTableName(table_info_);
  if (fields_->Length() == 0) {
    // "() VALUES ()" is refused by the servers; the standard form lets every column take its default.
    header_->Append("INSERT INTO " + table + kCRLF + "DEFAULT VALUES");
    return;
  }
  // The pieces are laid around the two lists filled above: header, columns, middle, values, footer
  // give INSERT INTO T (A, B) VALUES (...).
  header_->Append("INSERT INTO " + table + kCRLF + "  (");
  middle_->Append(String(")") + kCRLF + "VALUES" + kCRLF + "  (");
  footer_->Append(")");
}

void TDASQLGenerator::GenerateUpdateSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                        Integer index, bool modifiedFieldsOnly) {
  for (TFieldDesc* field : fields.DataFieldDescs)
    if (!modifiedFieldsOnly || IsModified(field)) AddFieldToUpdateSQL(paramsInfo, field, index);
  // With nothing to set, all builders and the parameter list stay empty and GenerateSQL returns an
  // empty text.
  if (fields_->Length() == 0) return;
  header_->Append("UPDATE " + NormalizedTableName(table_info_) + kCRLF + "SET" + kCRLF + "  ");
  middle_->Append(String(kCRLF) + "WHERE" + kCRLF + "  ");
  // Runs after the SET list so that parameters are listed in the order of the text, which
  // positional markers depend on. Changing key ID from 1 to 2 sets it from parameter ID and finds
  // the record through Old_ID.
  GenerateConditions(paramsInfo, condition_.get(), index, fields, stUpdate);
}

void TDASQLGenerator::GenerateDeleteSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                        Integer index) {
  header_->Append("DELETE FROM " + NormalizedTableName(table_info_) + kCRLF + "WHERE" + kCRLF + "  ");
  GenerateConditions(paramsInfo, condition_.get(), index, fields, stDelete);
}

void TDASQLGenerator::GenerateRefreshSelectList(const TKeyAndDataFields& fields) {
  header_->Append("SELECT ");
  // Without data fields the keys are selected, so the list is not empty as long as there are keys.
  const TFieldDescArray& list = fields.DataFieldDescs.empty() ? fields.KeyFieldDescs : fields.DataFieldDescs;
  for (TFieldDesc* field : list) AddFieldToRefreshSQL(field);
  used_index_name_for_fields_ = true;
}

void TDASQLGenerator::GenerateRefreshFrom() {
  middle_->Append(NormalizedTableName(table_info_));
  if (!table_info_->TableAlias().empty())
    middle_->Append(" " + GetSQLInfo()->NormalizeName(table_info_->TableAlias(), GetQuoteNames()));
}

void TDASQLGenerator::GenerateRefreshSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields) {
  // The condition is built first in both forms. In the short form it stays in its builder and
  // lands behind the WHERE that ends the middle part.
  GenerateConditions(paramsInfo, condition_.get(), -1, fields, stRefresh);
  if (!IsFullRefreshOrReadOnly()) {
    GenerateRefreshSelectList(fields);
    middle_->Append(" FROM ");
    GenerateRefreshFrom();
    middle_->Append(String(kCRLF) + "WHERE" + kCRLF + "  ");
    return;
  }
  if (condition_->Length() > 0) {
    header_->Append(AddWhereCondition(service_->GetBaseSQL(), "\r\n  " + condition_->ToString()));
    // The condition is now part of the header; left in its builder, it would be appended a second
    // time by AssembleSQL.
    condition_->SetLength(0);
  } else {
    header_->Append(service_->GetFinalSQL());
  }
}

void TDASQLGenerator::GenerateRefreshQuickSQL(TDAParamsInfo* paramsInfo, const TKeyAndDataFields& fields) {
  // The type passed is not stRefresh, so this condition uses old values, Old_ names and no table
  // prefix.
  GenerateConditions(paramsInfo, condition_.get(), -1, fields, stRefreshQuick);
  header_->Append(AddWhereCondition(service_->GetFinalSQL(), condition_->ToString()));
  condition_->SetLength(0);
}

// Selects just the keys of the query's rows, sorted by these keys. The footer collects the same
// names as the select list, but without aliases, and becomes the ORDER BY list.
void TDASQLGenerator::GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& fields) {
  header_->Append("SELECT ");
  for (TFieldDesc* key : fields.KeyFieldDescs) {
    if (fields_->Length() > 0) {
      fields_->Append(", ");
      footer_->Append(", ");
    }
    const String name = GetFieldSQLName(key, true);
    fields_->Append(name);
    footer_->Append(name);
    if (!SameText(key->ActualName(), key->Name())) fields_->Append(" AS " + QuoteIfNeeded(key->Name()));
  }
  const String sql = service_->GetFinalSQL();
  middle_->Append(" FROM " + FromClause(sql));
  const String where = WhereClause(sql);
  if (!where.empty()) middle_->Append(" WHERE " + where);
  middle_->Append(" ORDER BY ");
}

void TDASQLGenerator::GenerateSQL(TDAParamsInfo* paramsInfo, TStatementType statementType, String& sql,
                                  Integer index, bool modifiedFieldsOnly) {
  used_index_name_for_fields_ = false;
  if (record_set_ == nullptr) AssertFailed("Assertion failure");
  sql.clear();
  const Integer tableIndex = record_set_->UpdatingTableIndex();
  // Without a valid updating table the result is an empty text, and the parameter list is left as
  // the caller passed it.
  if (tableIndex < 0 || tableIndex >= record_set_->TablesInfo()->GetCount()) return;
  TKeyAndDataFields fields;
  // A refresh through the whole query of several tables needs the keys of all of them; the others
  // touch only the updating table.
  const bool allTables =
      statementType == stRefresh && IsFullRefreshOrReadOnly() && record_set_->TablesInfo()->GetCount() > 1;
  record_set_->GetKeyAndDataFields(fields, allTables);
  TDalTableInfo* table = record_set_->TablesInfo()->GetItem(tableIndex);
  if (table->TableName().empty()) service_->RaiseError(STableInfoNameRequired);
  Clear();
  paramsInfo->Clear();
  // Must be set before the switch: the Generate methods take the table's name and alias from here.
  table_info_ = table;
  switch (statementType) {
    case stInsert: GenerateInsertSQL(paramsInfo, fields, index, modifiedFieldsOnly); break;
    case stUpdate: GenerateUpdateSQL(paramsInfo, fields, index, modifiedFieldsOnly); break;
    case stDelete: GenerateDeleteSQL(paramsInfo, fields, index); break;
    case stLock: GenerateLockSQL(paramsInfo, fields, index); break;
    case stRefresh: GenerateRefreshSQL(paramsInfo, fields); break;
    case stRefreshQuick: GenerateRefreshQuickSQL(paramsInfo, fields); break;
    case stRefreshCheckDeleted: GenerateRefreshCheckDeletedSQL(fields); break;
    case stRecCount: header_->Append(GenerateRecCountSQL(true)); break;
    default: service_->RaiseError(SBadStatementType);
  }
  sql = AssembleSQL();
}

// ---- the record set's statements

TSQLGenerator* TDASQLGenerator::Clone() {
  // Created through the object's own class, so a derived generator clones as its own type. Service
  // state, record set and settings carry over; builders, cached buffers and the marker switch do
  // not.
  auto* meta = dynamic_cast<const TDASQLGeneratorMeta*>(ClassType());
  if (meta == nullptr) AssertFailed("Assertion failure");
  TDASQLGenerator* clone = meta->Create(service_class_);
  clone->service_->CopyFrom(*service_);
  clone->SetRecordSet(record_set_);
  clone->key_sequence_ = key_sequence_;
  clone->design_mode_ = design_mode_;
  clone->dml_refresh_ = dml_refresh_;
  return clone;
}

String TDASQLGenerator::GenerateTableSQL(const String& tableName, const String& orderFields) {
  String sql = "SELECT * FROM " + GetSQLInfo()->NormalizeName(tableName, GetQuoteNames()) + kCRLF;
  // A blank order gives no ORDER BY. The field list goes in as given, without quoting.
  const String order = Trim(orderFields);
  if (!order.empty()) sql += "ORDER BY " + order + kCRLF;
  return sql;
}

String TDASQLGenerator::GenerateRecCountSQL(bool useBaseSQL) {
  const String sql = useBaseSQL ? service_->GetBaseSQL() : service_->GetFinalSQL();
  if (Trim(sql).empty()) service_->RaiseError(SNoSQLStatement);
  // Counting over the query as a derived table keeps the effect of its grouping or DISTINCT. The
  // alias is there because several servers refuse a derived table without one.
  return "SELECT COUNT(*) FROM (" + sql + ") t";
}

String TDASQLGenerator::GenerateSelectValues(const String& valuesList) { return "SELECT " + valuesList; }

String TDASQLGenerator::GenerateEmptyTableSQL(const String& tableName) {
  return "DELETE FROM " + GetSQLInfo()->NormalizeName(tableName, GetQuoteNames());
}

String TDASQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  // The condition is never true, so the server describes the columns but sends no rows.
  return AddWhereCondition(record_set_->SavedSQL(), "1=0");
}

String TDASQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) {
  Clear();
  TFieldDescArray keys;
  record_set_->GetKeyFieldDescs(keys, false);
  if (keys.empty()) throw ESmartFetchError(SKeyFieldsNotFound);
  auto add = [this](TFieldDesc* field) {
    if (fields_->Length() > 0) fields_->Append(", ");
    fields_->Append(GetFieldSQLName(field, true));
    if (field->ActualName() != field->Name()) fields_->Append(" AS " + QuoteIfNeeded(field->Name()));
  };
  for (TFieldDesc* key : keys) add(key);
  // A prefetched field that is also a key is already selected and must not appear twice.
  for (TFieldDesc* field : prefetchedFields)
    if (std::find(keys.begin(), keys.end(), field) == keys.end()) add(field);

  const String& sql = record_set_->SavedSQL();
  TOwned<TParser> parser = GetParserClass()->Create(sql);
  Integer code = parser->ToLexemOneOf({lxWITH, lxSELECT}, false);
  // With a leading WITH the scan goes on to a SELECT behind it, so the common table expressions
  // stay in the kept head of the text.
  if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
  if (code != lxSELECT) return String();
  const Int64 selectEnd = parser->CurrPos();
  if (parser->ToLexem(lxFROM, true) != lxFROM) return String();
  // Where FROM itself starts: the scan that found it began at the blanks before it.
  const auto fromStart = static_cast<std::size_t>(parser->CurrPos() - LengthOf(parser->Lexem()));
  // Only the text between SELECT and FROM is replaced: "SELECT A, B FROM T" with key ID becomes
  // "SELECT ID FROM T". A text without either word gives an empty result.
  header_->Append(sql.substr(0, static_cast<std::size_t>(selectEnd)) + " ");
  middle_->Append(" " + sql.substr(fromStart));
  return AssembleSQL();
}

// Splits the query where a condition can be added, so that each batch only has to put its own
// between Head and Tail. Parameter positions in info are moved in place and must refer to sql on
// entry.
void TDASQLGenerator::PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* info) {
  const TWhereInsertion place =
      LocateWhereInsertion(sql, kConditionPlaceholder, GetParserClass(), kMacroChar, false);
  if (place.Insertion < 0) throw ESmartFetchError(SOnlySelectAllowed);
  const std::size_t at = place.Condition.rfind(kConditionPlaceholder);
  const String join = place.Condition.substr(0, at);
  const String after = place.Condition.substr(at + std::char_traits<char>::length(kConditionPlaceholder));
  const auto insertion = static_cast<std::size_t>(place.Insertion);
  const bool bracket = place.Bracket <= place.Insertion;
  String head = sql.substr(0, insertion);
  // Bracket is a 1-based position and Insertion a count of characters, hence the minus one. The
  // bracket encloses the existing condition, so that an OR in it cannot escape the added one.
  if (bracket) head.insert(static_cast<std::size_t>(place.Bracket - 1), "(");
  head += join;
  info->Head = head;
  info->Tail = after + sql.substr(insertion);
  const Integer headLength = LengthOf(head);
  for (Integer i = 0; i < info->ParamsInfo->Count(); ++i) {
    TDAParamInfo* item = info->ParamsInfo->Items(i);
    Integer shift = 0;
    // Moves positions to where they stand in Head plus Tail. With Insertion 20, a bracket, a join
    // of 6 and an after part of 1, the head is 27 long and the shift is 27 + 1 - 20 = 8, so a
    // start of 25 becomes 33. Parameters inside the bracket move by 1, those before it not at all.
    if (item->StartPosition > place.Insertion)
      shift = headLength + LengthOf(after) - static_cast<Integer>(place.Insertion);
    else if (bracket && item->StartPosition >= place.Bracket)
      shift = 1;
    item->StartPosition += shift;
    item->EndPosition += shift;
  }
}

String TDASQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* info, TDAParamsInfo* paramsInfo,
                                                       Integer count, TItemHeader* firstItem) {
  Clear();
  // Clear does not switch this back, so later statements of this generator use markers too.
  use_param_markers_ = true;
  paramsInfo->Assign(info->ParamsInfo.get());
  // Splits the list: items below this count belong to the query, those added later to the keys.
  // Their positions are corrected in different ways at the end.
  const Integer ownCount = paramsInfo->Count();
  const bool several = info->KeyFieldDescs.size() > 1;
  condition_->Append("(");
  TItemHeader* item = firstItem;
  // Stops at count records or at the end of the list, whichever comes first. For key ID with the
  // values 5 and null the condition reads ((ID=?) OR (ID IS NULL)).
  for (Integer n = 0; n < count && item != nullptr; ++n, item = item->Next) {
    if (n > 0) condition_->Append(" OR ");
    if (several) condition_->Append("(");
    bool first = true;
    for (TFieldDesc* key : info->KeyFieldDescs) {
      if (!first) condition_->Append(" AND ");
      first = false;
      Byte* record = ItemRecord(item);
      condition_->Append("(" + GetFieldSQLName(key, true));
      if (record_set_->GetNull(key, record)) {
        condition_->Append(" IS NULL)");
        continue;
      }
      condition_->Append("=");
      // Duplicates must be allowed: every record uses the same field and name but has its own
      // value. It also guarantees that the new item is the last one in the list.
      AddParam(paramsInfo, condition_.get(), key, stCustom, ptInput, -1, false, true);
      TDAParamInfo* position = paramsInfo->Items(paramsInfo->Count() - 1);
      // Command parameters are added in step with the markers, so their order matches the text. A
      // null key adds neither.
      TParamDesc* param = command_->AddParam();
      Word dataType = key->DataType();
      if (dataType == dtAnsiTextRef) dataType = dtAnsiText;
      if (dataType == dtWideTextRef) dataType = dtWideText;
      if (dataType == dtVarBytesRef) dataType = dtVarBytes;
      param->SetDataType(dataType);
      param->SetSubDataType(key->SubDataType());
      param->SetParamType(ptInput);
      param->SetSize(key->Length());
      param->SetConvertEOL(record_set_->GetConvertEOL());
      if (auto* dal = AsDalFieldDesc(key)) param->SetNational(dal->IsNational());
      // A complex field is passed as its object, any other as a plain value.
      if (key->IsComplex())
        param->SetObject(record_set_->GetFieldObject(key, record));
      else
        param->SetValue(record_set_->GetFieldAsVariant(key, record));
      position->ParamRef = param;
      condition_->Append(")");
    }
    if (several) condition_->Append(")");
  }
  condition_->Append(") ");
  header_->Append(info->Head);
  footer_->Append(info->Tail);
  // The query's own positions: the head's stand; the tail's move past the condition.
  const Integer headLength = header_->Length();
  for (Integer i = 0; i < ownCount; ++i) {
    TDAParamInfo* position = paramsInfo->Items(i);
    // With a head of 40 and a condition of 20 characters, a parameter at 45 moves to 65 and one at
    // 12 stays.
    if (position->StartPosition > headLength) {
      position->StartPosition += condition_->Length();
      position->EndPosition += condition_->Length();
    }
  }
  for (Integer i = ownCount; i < paramsInfo->Count(); ++i) {
    TDAParamInfo* position = paramsInfo->Items(i);
    // Must follow the filling of the header, whose length is the offset here: after a head of 40,
    // a key marker at 6 in the condition stands at 46.
    const Integer offset = GetBuilderOffset(position);
    position->StartPosition += offset;
    position->EndPosition += offset;
  }
  return AssembleSQL();
}

}  // namespace halvoy
