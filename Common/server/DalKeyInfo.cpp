// Key and table information of the server record set: the table being updated, its key, the
// fields that may be written, the identity field, and the tables the columns come from.
#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalFieldDesc.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// The names of a list separated by ";" only, trimmed and unquoted; empty names are skipped.
std::vector<String> NamesOf(const String& text, const TSQLInfo& sqlInfo) {
  // The position runs one past the end, so the last name is taken even without a closing
  // semicolon. "ID; LINE;" gives two names: the empty piece after the last semicolon is dropped,
  // and an empty text gives an empty list.
  std::vector<String> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == String::npos) end = text.size();
    const String name = Trim(text.substr(start, end - start));
    if (!name.empty()) names.push_back(sqlInfo.NormalizeName(name, false, true));
    start = end + 1;
  }
  return names;
}

}  // namespace

// Keeps the order of the names. What FieldByName returns is stored without a null test, unlike
// DetectKeyFieldDescs, which passes over a name that has no field.
TFieldDescArray TDalRecordSet::FieldsByNames(const String& names) {
  TFieldDescArray fields;
  for (const String& name : NamesOf(names, *command_->GetSQLInfo()))
    fields.push_back(Fields().FieldByName(name));
  return fields;
}

// Slot 0 holds the lists for the updating table, slot 1 those for all tables. With keysOnly the
// data field lists stay cached, so pass false whenever the fields themselves have changed.
void TDalRecordSet::ClearKeyCaches(bool keysOnly) {
  for (Integer i = 0; i < 2; ++i) {
    key_cache_[i].clear();
    key_cached_[i] = false;
    if (keysOnly) continue;
    data_cache_[i].clear();
    data_cached_[i] = false;
  }
}

void TDalRecordSet::GetKeyFieldDescs(TFieldDescArray& fields, bool allTables) {
  // A key named by a column's own name finds the field only once its actual name is known.
  CompleteFieldsInfo();
  // Slot 1 is used only when the all-tables key can differ; otherwise both questions share slot 0.
  // This has to follow CompleteFieldsInfo, which may empty the caches.
  const Integer index = allTables && NeedSeparateAllTablesKeys() ? 1 : 0;
  if (!key_cached_[index]) {
    TFieldDescArray found;
    // Named key fields win over everything. Next comes the identity field alone, unless it is
    // missing or belongs to a complex key, in which case the key is detected.
    if (!key_fields_.empty()) {
      found = FieldsByNames(key_fields_);
    } else if (identity_field_ == nullptr || identity_in_complex_key_) {
      DetectKeyFieldDescs(found, index);
    } else {
      found.push_back(identity_field_);
    }
    key_cache_[index] = std::move(found);
    // Set only after the search succeeded, so an exception leaves the slot open for another try.
    // The separate flag also lets an empty key count as cached.
    key_cached_[index] = true;
  }
  fields = key_cache_[index];
}

void TDalRecordSet::GetDataFieldDescs(TFieldDescArray& fields, bool allTables) {
  CompleteFieldsInfo();
  const Integer index = allTables ? 1 : 0;
  if (!data_cached_[index]) {
    TFieldDescArray found;
    DetectDataFieldDescs(found, allTables);
    data_cache_[index] = std::move(found);
    data_cached_[index] = true;
  }
  fields = data_cache_[index];
}

void TDalRecordSet::GetKeyAndDataFields(TKeyAndDataFields& fields, bool allTables) {
  GetKeyFieldDescs(fields.KeyFieldDescs, allTables);
  GetDataFieldDescs(fields.DataFieldDescs, allTables);
}

// Leaves the list empty when there is no updating table. Otherwise OnGetKeyFields must be
// assigned; it gets the full table name and answers with a semicolon-separated list, from which
// names without a field in this record set are dropped.
void TDalRecordSet::DetectKeyFieldDescs(TFieldDescArray& fields, Integer) {
  fields.clear();
  if (updating_table_index_ < 0) return;
  Assert(static_cast<bool>(OnGetKeyFields));
  const String tableName = tables_info_->GetItem(updating_table_index_)->GetTableNameFull();
  for (const String& name : NamesOf(OnGetKeyFields(tableName, false), *command_->GetSQLInfo())) {
    if (TFieldDesc* field = Fields().FindField(name)) fields.push_back(field);
  }
}

void TDalRecordSet::DetectDataFieldDescs(TFieldDescArray& fields, bool allTables) {
  fields.clear();
  const TDalTableInfo* updating =
      updating_table_index_ >= 0 ? tables_info_->GetItem(updating_table_index_) : nullptr;
  // Without an updating table and without allTables, the table test passes for fields that have no
  // table info either.
  auto qualifies = [&](const TFieldDesc* field) {
    return field->FieldDescKind() == fdkData && (allTables || field->TableInfo() == updating) &&
           (field != identity_field_ || IdentityFieldIsUpdatable()) && !field->ReadOnly();
  };
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (!field->HasParent()) {
      if (qualifies(field) && (field->Updateable() || field->DataType() == dtTable)) fields.push_back(field);
      continue;
    }
    // A nested field is written through its outermost parent. If two updateable children share one
    // top field, the first child adds it and std::find stops the second from adding it again. The
    // top field must qualify itself, but its own Updateable is not asked here.
    if (!field->Updateable()) continue;
    TFieldDesc* top = field->ParentField();
    while (top->HasParent()) top = top->ParentField();
    if (qualifies(top) && std::find(fields.begin(), fields.end(), top) == fields.end()) fields.push_back(top);
  }
}

// Takes the first auto-increment data field of the updating table. The fields must have their
// table info by now, since the match is by table pointer.
void TDalRecordSet::DetectIdentityField() {
  ClearIdentityField();
  if (updating_table_index_ < 0) return;
  const TDalTableInfo* updating = tables_info_->GetItem(updating_table_index_);
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = AsDalFieldDesc(Fields().GetItem(i));
    if (field != nullptr && field->FieldDescKind() == fdkData && field->IsAutoIncrement() &&
        field->TableInfo() == updating) {
      identity_field_ = field;
      return;
    }
  }
}

// Looks only at the explicitly named key, not at a detected one, and takes its first name:
// "ID;LINE" yields the field ID.
void TDalRecordSet::DetectKeyGeneratorField() {
  key_generator_field_ = nullptr;
  const std::vector<String> names = NamesOf(key_fields_, *command_->GetSQLInfo());
  if (!names.empty()) key_generator_field_ = AsDalFieldDesc(Fields().FindField(names.front()));
}

void TDalRecordSet::DetectUpdatingTable() {
  const String name =
      updating_table_.empty() ? String() : command_->GetSQLInfo()->NormalizeName(updating_table_);
  updating_table_artificial_ = false;
  if (tables_info_->GetCount() > 0) {
    if (name.empty()) {
      updating_table_index_ = 0;
      return;
    }
    // The name is tried as a table name, then as an alias, then through the wider search, so a
    // table's own name beats another table's equal alias. The exception quotes the name as it was
    // set, not the normalized one.
    Integer index = tables_info_->IndexByName(name);
    if (index < 0) index = tables_info_->IndexByAlias(name);
    if (index < 0) index = FindTableInfoExt(name);
    if (index < 0) throw Exception(SWrongUpdatingTable, {updating_table_});
    updating_table_index_ = index;
    return;
  }
  if (name.empty()) {
    updating_table_index_ = -1;
    return;
  }
  // The statement gave no tables, so the named one is added as an entry of its own. The artificial
  // flag tells DetectColumnsTableInfo not to match column prefixes against it.
  tables_info_->Add()->SetTableName(name);
  updating_table_index_ = 0;
  updating_table_artificial_ = true;
}

void TDalRecordSet::CompleteFieldsInfo() {
  if (!fields_info_owed_) return;
  // Still owed when the question fails: the next use asks again.
  ReadOwedFieldsInfo();
  // Cleared before the event, so a handler that asks for key or data fields does not start the
  // reading again; the caches are emptied first so that it gets fresh lists.
  fields_info_owed_ = false;
  ClearKeyCaches(false);
  if (OnFieldsInfoRead) OnFieldsInfoRead();
}

// The order matters: column detection reads the artificial flag set by DetectUpdatingTable, and
// identity detection compares the tables assigned to the fields. The ready flag comes last, so a
// wrong updating table raises again on the next call.
void TDalRecordSet::InitExtFieldsInfo() {
  if (ext_fields_info_ready_) return;
  DetectUpdatingTable();
  DetectColumnsTableInfo();
  DetectIdentityField();
  ext_fields_info_ready_ = true;
}

void TDalRecordSet::ApplyUpdatingTableToFields() {
  const TDalTableInfo* updating =
      updating_table_index_ >= 0 ? tables_info_->GetItem(updating_table_index_) : nullptr;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    if (auto* field = AsDalFieldDesc(Fields().GetItem(i)))
      field->ApplyUpdatingTable(set_fields_read_only_, updating);
  }
}

// ---- The tables of the columns, for providers whose fields do not say

void TDalRecordSet::DetectColumnsTableInfo() {
  if (ExtFieldsInfoIsInternal() || tables_info_->GetCount() == 0) return;
  TSQLInfo* sqlInfo = command_->GetSQLInfo();
  TSQLObjectsInfo tableNames(static_cast<std::size_t>(tables_info_->GetCount()));
  for (Integer i = 0; i < tables_info_->GetCount(); ++i) {
    TSQLObjectInfo& parts = tableNames[static_cast<std::size_t>(i)];
    sqlInfo->SplitObjectName(tables_info_->GetItem(i)->TableName(), parts);
    parts.Name = sqlInfo->NormalizeName(parts.Name);
    parts.Schema = sqlInfo->NormalizeName(parts.Schema);
    parts.Catalog = sqlInfo->NormalizeName(parts.Catalog);
  }
  TDalColumnsInfo columns;
  sqlInfo->ParseColumnsInfo(command_->UserSQL(), &columns);
  bool ambiguous = updating_table_artificial_;
  Integer starCount = 0;
  Integer starTable = 0;
  for (Integer c = 0; c < columns.Count(); ++c) {
    TDalColumnInfo* column = columns.Items(c);
    if (!column->Table.empty() && !updating_table_artificial_) {
      for (Integer t = 0; t < tables_info_->GetCount() && column->TableIndex < 0; ++t) {
        // A table with an alias answers to that alias only: with "FROM Orders o", the prefix o
        // matches and Orders does not. The first matching table wins.
        const TDalTableInfo* table = tables_info_->GetItem(t);
        const bool match = !table->TableAlias().empty()
                               ? table->TableAlias() == column->Table
                               : table->TableName() == column->Table ||
                                     tableNames[static_cast<std::size_t>(t)].Name == column->Table;
        if (match) column->TableIndex = t;
      }
    }
    column->Expr = UpperCase(column->Expr);
    if (column->Alias.empty() && column->Name != "*")
      column->Alias = column->Name.empty() ? column->Expr : column->Name;
    if (column->Name == "*") {
      // A bare star, or stars of different tables, leaves open which table a field comes from. For
      // "o.*, c.*" the first star sets starTable to 0, and the second, with index 1, makes the
      // list ambiguous.
      if (column->Table.empty() || (starCount > 0 && column->TableIndex != starTable)) ambiguous = true;
      if (starCount == 0)
        starTable = column->Table.empty() || updating_table_artificial_ ? 0 : column->TableIndex;
      ++starCount;
    } else if (!column->Name.empty() && column->Expr.empty() && column->TableIndex < 0) {
      // Our lexers accept no column name as naming a table by itself.
      ambiguous = true;
    }
  }
  const bool wantsOrigins = extended_fields_info_ || field_origins_ != 0;
  // Ambiguity costs a request only when origins are wanted, whereas default values need one in any
  // case. When origins are not wanted, the assignment below is told the list is not ambiguous and
  // falls back to likely tables.
  if ((ambiguous && wantsOrigins) || default_values_) RequestFieldsInfo(tableNames, &columns);
  AssignColumnsTableInfo(&columns, ambiguous && wantsOrigins, starCount, starTable);
}

void TDalRecordSet::AssignColumnsTableInfo(TDalColumnsInfo* columns, bool ambiguous, Integer,
                                           Integer starTableIndex) {
  const bool mixedCase = command_->GetSQLInfo()->IdentCase() == icMixed;
  auto tableAt = [this](Integer index) {
    return index >= 0 && index < tables_info_->GetCount() ? tables_info_->GetItem(index) : nullptr;
  };
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->FieldDescKind() != fdkData) continue;
    TDalColumnInfo* match = nullptr;
    for (Integer c = 0; c < columns->Count() && match == nullptr; ++c) {
      TDalColumnInfo* column = columns->Items(c);
      // Each named column serves one field, so two columns with the alias ID go to two fields of
      // that name in select order.
      if (column->Used) continue;
      const bool sameName =
          mixedCase ? AnsiSameText(column->Alias, field->ActualName()) : column->Alias == field->ActualName();
      if (sameName && (!ambiguous || column->TableIndex >= 0)) match = column;
    }
    if (match == nullptr) {
      // A field without a column of its own is taken to come from the star, and gets that star's
      // table. In the ambiguous case its table info is left untouched.
      if (!ambiguous) field->SetTableInfo(tableAt(starTableIndex));
      continue;
    }
    // An expression has no source column, so the field keeps its table info and actual name.
    if (match->Name.empty()) continue;
    match->Used = true;
    field->SetTableInfo(tableAt(match->TableIndex >= 0 || ambiguous ? match->TableIndex : 0));
    // For "Cost AS Price" the field was found as Price and is now renamed to Cost, the column's
    // real name. The search above must therefore come first, as it compares aliases with the
    // actual name.
    if (match->Alias != match->Name) field->SetActualName(match->Name);
    field->SetDefaultExpr(match->Expr);
  }
}

}  // namespace halvoy
