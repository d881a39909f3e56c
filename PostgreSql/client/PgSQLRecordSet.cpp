#include "PostgreSql/client/PgSQLRecordSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "Common/sql/DalParser.h"
#include "Common/store/StringHeap.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgExtFieldsInfo.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgObjectFactory.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLBlockRead.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypeMap.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LastClassAnswer.h"
#include "platform/rtl/SameBytes.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TPgSQLRecordSet, TDalRecordSet, TPgSQLRecordSetMeta)

bool TPgSQLRecordSetMeta::IsBlobDataType(Word dataType) const {
  return dataType == dtPgLargeObject || TDataMetaClass::IsBlobDataType(dataType);
}

bool TPgSQLRecordSetMeta::IsObjectDataType(Word dataType) const { return dataType == dtObject; }

bool TPgSQLRecordSetMeta::IsSharedObjectDataType(Word dataType) const {
  return TDataMetaClass::IsSharedObjectDataType(dataType) || IsPgValueObjectType(dataType) ||
         dataType == dtCursor;
}

TPgSQLRecordSet::TPgSQLRecordSet() = default;

TPgSQLRecordSet::~TPgSQLRecordSet() = default;

void TPgSQLRecordSet::AfterConstruction() {
  TDalRecordSet::AfterConstruction();
  TDalRecordSet::SetProp(prFetchAll, true);
  TDalRecordSet::SetProp(prFetchRows, 25);
}

void TPgSQLRecordSet::CreateCommand() { SetCommand(Create<TPgSQLCommand>()); }

void TPgSQLRecordSet::SetCommand(TDalCommand* value) {
  TDalRecordSet::SetCommand(value);
  if (auto* command = dynamic_cast<TPgSQLCommand*>(value)) command->SetRecordSet(this);
}

TPgSQLCommand* TPgSQLRecordSet::Command() const { return static_cast<TPgSQLCommand*>(GetCommand()); }

TFieldDescClass TPgSQLRecordSet::GetFieldDescClass() {
  return AsFieldDescClass(TPgSQLFieldDesc::StaticClass());
}

// ---- Settings ------------------------------------------------------------------------------

bool TPgSQLRecordSet::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prFetchRows: {
      const bool result = TDalRecordSet::SetProp(prop, value);
      // An open portal hands out the new count from its next Execute on.
      TPgSQLStatement* statement = Command() != nullptr ? Command()->Cursor()->Statement() : nullptr;
      if (statement != nullptr && !statement->FetchAll) {
        statement->FetchSize = FetchRows();
        statement->PrefetchSize = PrefetchSize();
      }
      return result;
    }
    case prPrefetchRows: {
      const Integer rows = VarToInteger(value);
      if (rows == prefetch_rows_) return true;
      prefetch_rows_ = rows;
      // An open portal reads ahead the new count from its next Execute on (a walk to the end sets
      // its own read-ahead and puts this one back when it ends).
      TPgSQLStatement* statement = Command() != nullptr ? Command()->Cursor()->Statement() : nullptr;
      if (statement != nullptr && !statement->FetchAll && !fetching_rest_)
        statement->PrefetchSize = PrefetchSize();
      return true;
    }
    case prCommandTimeout:
    case prUnpreparedExecute:
    case prOIDAsInt:
    case prAllFieldsAsText:
    case prUseParamTypes: return Command()->SetProp(prop, value);
    case prMergeSameNameParams:
      if (VarToBoolean(value) != Command()->MergeSameNameParams()) {
        UnPrepare();
        Command()->SetProp(prop, value);
      }
      return true;
    case prUnknownAsString: unknown_as_text_ = VarToBoolean(value); return true;
    case prRefCursorAsText: ref_cursor_as_text_ = VarToBoolean(value); return true;
    case prCacheBlobs: cache_blobs_ = VarToBoolean(value); return true;
    case prDeferredBlobRead: deferred_blob_read_ = VarToBoolean(value); return true;
    case prCursorWithHold:
      if (VarToBoolean(value) != cursor_with_hold_) {
        if (Command() != nullptr && Command()->GetPrepared()) UnPrepare();
        cursor_with_hold_ = VarToBoolean(value);
      }
      return true;
    default: return TDalRecordSet::SetProp(prop, value);
  }
}

bool TPgSQLRecordSet::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prUnpreparedExecute: value = Command()->ExecuteMode() == kPgExecuteSimple; return true;
    case prOIDAsInt: value = Command()->OIDAsInt(); return true;
    case prAllFieldsAsText: value = Command()->AllFieldsAsText(); return true;
    case prUnknownAsString: value = unknown_as_text_; return true;
    case prCacheBlobs: value = cache_blobs_; return true;
    case prDeferredBlobRead: value = deferred_blob_read_; return true;
    case prCursorWithHold: value = cursor_with_hold_; return true;
    case prPrefetchRows: value = prefetch_rows_; return true;
    case prCommandTimeout:
    case prUseParamTypes:
    case prMergeSameNameParams: return Command()->GetProp(prop, value);
    default: return TDalRecordSet::GetProp(prop, value);
  }
}

// ---- Prepare, describe, open and close -----------------------------------------------------

void TPgSQLRecordSet::Prepare() {
  explicitly_prepared_ = true;
  try {
    TDalRecordSet::Prepare();
  } catch (...) {
    explicitly_prepared_ = false;
    throw;
  }
}

void TPgSQLRecordSet::InternalPrepare() {
  TDalRecordSet::InternalPrepare();
  SetupFetchCursor();
  Command()->SetCommandType(Command()->ReturnsRows() ? ckResultSet : ckNoResultSet);
}

void TPgSQLRecordSet::SetupFetchCursor() {
  TPgSQLCommand* command = Command();
  if (command->UsesForeignCursor() || !command->HasRefCursorOutput()) return;
  try {
    if (command->GetCursorState() < csExecuted) command->Execute();
  } catch (...) {
    command->Unprepare();
    throw;
  }
  TPgCursor* refCursor = command->FindRefCursorParam();
  if (refCursor == nullptr) {
    // No cursor came back open (each was null): the call's one row went to the parameters, so
    // there is nothing left to fetch, and asking its spent portal again would fail the
    // transaction.
    command->SetCursorState(csFetched);
    return;
  }
  command->SetCursor(refCursor);
  try {
    command->Prepare();
  } catch (...) {
    command->SetCursor(nullptr);
    command->Unprepare();
    throw;
  }
}

void TPgSQLRecordSet::InternalUnPrepare() {
  TPgSQLCommand* command = Command();
  if (command->UsesForeignCursor()) {
    // The ref cursor goes first: the own statement's spare session, if any, outlives it.
    try {
      command->Unprepare();
    } catch (...) {
      command->SetCursor(nullptr);
      throw;
    }
    command->SetCursor(nullptr);
  }
  queued_ext_rows_.clear();
  ext_rows_queued_ = false;
  TDalRecordSet::InternalUnPrepare();
  command->SetCommandType(ckUnknown);
  explicitly_prepared_ = false;
}

void TPgSQLRecordSet::UnprepareKeepingKind(TCommandResultKind kind) {
  InternalUnPrepare();
  Command()->SetCommandType(kind);
}

namespace {

// The class itself when its objects are this provider's descriptions, else nullptr.
TClass FindPgFieldDescClass(TClass cls) {
  return cls->InheritsFrom(TPgSQLFieldDesc::StaticClass()) ? cls : nullptr;
}

// dynamic_cast<TPgSQLFieldDesc*> told by the description's class, as the last class asked was: an
// open asks it of every column, and the columns share one class.
TPgSQLFieldDesc* AsPgFieldDesc(TFieldDesc* desc) {
  if (desc == nullptr) return nullptr;
  return LastClassAnswer<TClass, FindPgFieldDescClass>(desc->ClassType()) != nullptr
             ? static_cast<TPgSQLFieldDesc*>(desc)
             : nullptr;
}

}  // namespace

// The field type of each column of one description, for the options and types of its open: a
// description's columns share a few types, each mapped once.
class TPgSQLRecordSet::TColumnTyping {
 public:
  explicit TColumnTyping(TPgSQLRecordSet& recordSet)
      : types_(*recordSet.Command()->UsedConnection()->GetTypes()),
        data_class_(recordSet.DataClass()),
        options_(recordSet.MapOptions()) {}

  const TPgFieldType& TypeOf(Cardinal oid, Integer length, Integer scale) {
    for (std::size_t i = 0; i < count_; ++i) {
      const TMapped& mapped = mapped_[i];
      if (mapped.oid == oid && mapped.length == length && mapped.scale == scale) return mapped.type;
    }
    TMapped& mapped = mapped_[count_ < kMapped ? count_++ : kMapped - 1];
    mapped.type = types_.MapDataType(oid, length, scale, options_, data_class_);
    mapped.oid = oid;
    mapped.length = length;
    mapped.scale = scale;
    return mapped.type;
  }

 private:
  struct TMapped {
    Cardinal oid;
    Integer length;
    Integer scale;
    TPgFieldType type;
  };
  static constexpr std::size_t kMapped = 16;

  TPgSQLTypes& types_;
  const TDataClass data_class_;
  TPgMapOptions options_;
  TMapped mapped_[kMapped];
  std::size_t count_ = 0;
};

TPgMapOptions TPgSQLRecordSet::MapOptions() {
  const TPgSQLCommand* command = Command();
  TPgMapOptions options;
  options.AllFieldsAsText = command->AllFieldsAsText();
  options.UnknownAsText = unknown_as_text_;
  options.RefCursorAsText = ref_cursor_as_text_;
  options.EnableFMTBCD = command->EnableFMTBCD();
  options.EnableBCD = command->EnableBCD();
  options.OIDAsInt = command->OIDAsInt();
  options.FlatBuffers = FlatBuffers();
  options.LongStrings = LongStrings();
  return options;
}

// What one open's descriptions were made of: the columns as the server described them, the typing
// options and settings, and the list's generation with the descriptions in it.
struct TPgSQLRecordSet::TDescsMade {
  TPgSQLItemDescs Columns;
  TPgMapOptions Options;
  TPgTypingSettings Typing;
  const TPgSQLTypes* Types = nullptr;
  TDataClass DataClass = nullptr;
  Cardinal Generation = 0;
  std::vector<const TFieldDesc*> Descs;
};

bool TPgSQLRecordSet::DescsKeepable() {
  TPgSQLCommand* command = Command();
  // Described by the execution that brings the rows: a prepared statement's description comes
  // before them, a simple query's with them, a ref cursor's from another statement. A clone's list
  // is its source's.
  return !HasSourceData() && !explicitly_prepared_ && !further_result_ &&
         command->GetCursorState() >= csExecuted && !command->UsesSimpleProtocol() &&
         !command->UsesForeignCursor() && SmartFetchStage() == sfNone && !WantsExtFieldsInfo() &&
         EncryptedFields().empty();
}

void TPgSQLRecordSet::NoteDescsMade(const TPgSQLStatement& statement) {
  descs_made_.reset();
  const TFieldDescs& descs = Fields();
  if (!DescsKeepable() || descs.Count() != statement.FieldCount()) return;
  for (Integer i = 0; i < descs.Count(); ++i) {
    // Composite columns have children, and user types answer by the catalogue's cache.
    const TFieldDesc* field = descs[i];
    if (field->DataType() == dtObject || field->HasParent() ||
        !TPgSQLTypes::IsBuiltInType(statement.Fields[static_cast<std::size_t>(i)].TypeOID))
      return;
  }
  const TPgSQLConnection* connection = Command()->UsedConnection();
  auto made = std::make_unique<TDescsMade>();
  made->Columns = statement.Fields;
  made->Options = MapOptions();
  made->Types = connection->GetTypes();
  made->Typing = made->Types->TypingSettings();
  made->DataClass = DataClass();
  made->Generation = FieldDescsGeneration();
  for (Integer i = 0; i < descs.Count(); ++i) made->Descs.push_back(descs[i]);
  descs_made_ = std::move(made);
}

namespace {

// Whether the server describes the columns as it did: what the descriptions are made of.
bool SameColumns(const TPgSQLItemDescs& made, const TPgSQLItemDescs& now) {
  if (made.size() != now.size()) return false;
  for (std::size_t i = 0; i < made.size(); ++i) {
    const TPgSQLItemDesc& a = made[i];
    const TPgSQLItemDesc& b = now[i];
    if (a.TypeOID != b.TypeOID || a.TypeModifier != b.TypeModifier || a.TableOID != b.TableOID ||
        a.ColumnNumber != b.ColumnNumber || a.TypeSize != b.TypeSize || a.FormatCode != b.FormatCode ||
        !SameBytes(a.Name, b.Name))
      return false;
  }
  return true;
}

}  // namespace

bool TPgSQLRecordSet::KeepFieldDescs() {
  if (descs_made_ == nullptr) return false;
  TDescsMade& made = *descs_made_;
  TPgSQLCommand* command = Command();
  const TPgSQLStatement* statement = command->Cursor()->Statement();
  const TPgSQLConnection* connection = command->UsedConnection();
  const auto count = static_cast<Integer>(made.Columns.size());
  const bool same = AsideFieldDescCount() == count && Fields().Count() == 0 && statement != nullptr &&
                    connection != nullptr && DescsKeepable() && made.Types == connection->GetTypes() &&
                    made.DataClass == DataClass() && SameColumns(made.Columns, statement->Fields) &&
                    made.Options == MapOptions() && made.Typing == made.Types->TypingSettings();
  if (!same) {
    descs_made_.reset();
    FreeAsideFieldDescs();
    return false;
  }
  TakeBackFieldDescs();
  ForgetFieldRefs();
  TFieldDescs& descs = Fields();
  actual_fields_.resize(static_cast<std::size_t>(count));
  for (Integer i = 0; i < count; ++i) {
    TFieldDesc* field = descs[i];
    field->ForgetOpenMarks();
    // Unique names may have renamed it.
    const String& name = made.Columns[static_cast<std::size_t>(i)].Name;
    if (!SameBytes(field->Name(), name)) field->SetName(name);
    if (!SameBytes(field->ActualName(), name)) field->SetActualName(name);
    actual_fields_[static_cast<std::size_t>(i)] = i;
  }
  StatementTables();
  TieColumnsToOnlyTable();
  made.Generation = FieldDescsGeneration();
  return true;
}

Integer TPgSQLRecordSet::FieldDescsToSetAside() {
  if (descs_made_ == nullptr) return 0;
  const TDescsMade& made = *descs_made_;
  const auto count = static_cast<Integer>(made.Columns.size());
  // Only the descriptions noted at their making, with no clear since.
  bool same = made.Generation == FieldDescsGeneration() && Fields().Count() >= count;
  for (Integer i = 0; same && i < count; ++i) same = Fields()[i] == made.Descs[static_cast<std::size_t>(i)];
  if (!same) {
    descs_made_.reset();
    return 0;
  }
  return count;
}

TDalTablesInfo* TPgSQLRecordSet::StatementTables() {
  TPgSQLCommand* command = Command();
  TDalTablesInfo* tables = TablesInfo();
  if (tables->GetCount() == 0) command->GetSQLInfo()->ParseTablesInfo(command->SQL(), tables);
  return tables;
}

void TPgSQLRecordSet::CreateFieldDescs() {
  TPgSQLCommand* command = Command();
  const bool wasPrepared = command->GetCursorState() != csInactive;
  // Describing leaves the command's kind as it found it: a dataset tells by it whether its text
  // has been sent.
  const TCommandResultKind kind = command->CommandType();
  // Preparing a call that returns ref cursors runs it: the columns are the cursor's.
  if (!wasPrepared) InternalPrepare();
  try {
    const TPgSQLStatement* statement = command->Cursor()->Statement();
    // A simple query learns its columns when it runs; it is described again after that.
    const bool describedLater =
        command->UsesSimpleProtocol() && command->GetCursorState() < csExecuted && command->ReturnsRows();
    if (!describedLater) {
      if (statement == nullptr || statement->FieldCount() == 0 || !command->ReturnsRows())
        throw Exception(SPgNotRows);
      const Integer count = statement->FieldCount();
      actual_fields_.assign(static_cast<std::size_t>(count), -1);
      TFieldDescs& descs = Fields();
      if (descs.Capacity() < descs.Count() + count) descs.SetCapacity(descs.Count() + count);
      // Every column's description is of one class and typed with the same options.
      const TFieldDescClass descClass = GetFieldDescClass();
      const TDataClass dataClass = DataClass();
      TColumnTyping typing(*this);
      for (Integer i = 0; i < count; ++i) {
        const TPgSQLItemDesc& column = statement->Fields[static_cast<std::size_t>(i)];
        TOwned<TPgSQLFieldDesc> owned(static_cast<TPgSQLFieldDesc*>(descClass->Create(dataClass)));
        TPgSQLFieldDesc* field = owned.get();
        field->SetName(column.Name);
        field->SetActualName(column.Name);
        field->SetFieldNo(static_cast<Word>(descs.Count() + 1));
        field->SetActualFieldNo(i);
        field->SetTableOID(column.TableOID);
        field->SetTableCol(column.ColumnNumber);
        DescribeField(field, column, typing);
        actual_fields_[static_cast<std::size_t>(i)] = descs.Count();
        descs.Add(owned.release());
        // A composite column's attributes follow it as its child fields.
        if (field->DataType() == dtObject && field->ObjectType() != nullptr)
          CreateObjectFields(field->ObjectType(), field);
      }
      // A ref cursor's statement names no tables of its own.
      if (!command->UsesForeignCursor()) {
        StatementTables();
        if (WantsExtFieldsInfo()) {
          if (!ext_rows_queued_ && ExtFieldsInfoCanWait())
            OweFieldsInfo();
          else
            ApplyExtFieldsInfo();
        }
        TieColumnsToOnlyTable();
      }
      NoteDescsMade(*statement);
    }
  } catch (...) {
    if (!wasPrepared) UnprepareKeepingKind(kind);
    throw;
  }
  if (!wasPrepared) UnprepareKeepingKind(kind);
}

bool TPgSQLRecordSet::WantsExtFieldsInfo() {
  return ExtendedFieldsInfoWanted() || DefaultValuesWanted() || FieldOriginsWanted() != 0;
}

bool TPgSQLRecordSet::ExtTables(std::vector<TPgExtTable>& names) {
  names = PgExtTables(*Command()->GetSQLInfo(), *StatementTables());
  return !names.empty();
}

namespace {

// The one name after a WITH's definitions may be a name the WITH defined, whose columns come from
// other tables: only the catalogue can tell those.
bool OpensWithWith(const TPgSQLCommand& command) {
  if (!TPgSQLCommand::MayOpenWithWith(command.SQL())) return false;
  TOwned<TParser> parser = TPgSQLCommand::GetParserClass()->Create(command.SQL());
  parser->SetSkipBlanks(true);
  parser->SetSkipComments(true);
  return parser->GetOpeningCode() == lxWITH;
}

}  // namespace

bool TPgSQLRecordSet::ExtFieldsInfoCanWait() {
  TPgSQLCommand* command = Command();
  TPgSQLConnection* connection = command->Connection();
  if (connection == nullptr || DefaultValuesWanted() || FieldOriginsWanted() != 0 || RequiredFieldsWanted() ||
      !EncryptedFields().empty() || SmartFetchStage() != sfNone || command->UsesForeignCursor())
    return false;
  // Where the server describes no column's table, only the catalogue gives the fields theirs.
  if (!connection->VersionAtLeast(8, 1) || connection->GetProtocolVersion() == pv20) return false;
  return StatementTables()->GetCount() == 1 && !OpensWithWith(*command);
}

void TPgSQLRecordSet::ReadOwedFieldsInfo() { ApplyExtFieldsInfo(true); }

void TPgSQLRecordSet::QueueExtFieldsInfo() {
  queued_ext_rows_.clear();
  ext_rows_queued_ = false;
  TPgSQLCommand* command = Command();
  TPgSQLConnection* connection = command->UsedConnection();
  // Inside a transaction the statement's own session is asked: a spare one would not see the
  // tables the transaction made.
  if (connection == nullptr || (connection->MultipleConnections() && !connection->GetInTransaction()) ||
      SmartFetchStage() != sfNone || command->UsesForeignCursor() || command->StatementKind() != skSelect ||
      Fields().Count() > 0 || !WantsExtFieldsInfo() || ExtFieldsInfoCanWait())
    return;
  std::vector<TPgExtTable> names;
  if (!ExtTables(names)) return;
  queued_ext_rows_ = QueryPgExtFieldsInfo(*connection, names);
  ext_rows_queued_ = true;
}

void TPgSQLRecordSet::ApplyExtFieldsInfo(bool owed) {
  TPgSQLCommand* command = Command();
  // Asked later, the statement may have let its session go; the connection itself is free between
  // blocks and sees what its transaction made.
  TPgSQLConnection* connection = owed ? command->Connection() : command->UsedConnection();
  if (connection == nullptr) return;
  const bool queued = std::exchange(ext_rows_queued_, false);
  std::vector<TPgExtTable> names;
  if (!ExtTables(names)) return;
  TDalTablesInfo* tables = TablesInfo();
  std::vector<bool> names_shared(names.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (i != j && names[i].Name == names[j].Name) names_shared[i] = true;
    }
  }
  std::vector<TPgExtColumnRow> rows;
  if (queued) {
    rows = std::move(queued_ext_rows_);
    queued_ext_rows_.clear();
  } else if (!owed && (command->GetCursorState() >= csExecuted || reading_ahead_)) {
    TPgSQLConnection* spare = connection->GetSpareConnection();
    try {
      rows = QueryPgExtFieldsInfo(*spare, names);
    } catch (...) {
      connection->ReleaseSpareConnection(spare);
      throw;
    }
    connection->ReleaseSpareConnection(spare);
  } else {
    rows = QueryPgExtFieldsInfo(*connection, names);
  }
  // Protocol 3.0 of servers 8.1 and later describes each column's table and number; older ones
  // leave only the names to go by.
  if (!connection->VersionAtLeast(8, 1) || connection->GetProtocolVersion() == pv20) {
    ApplyPgExtFieldsByName(*command->GetSQLInfo(), command->SQL(), *tables, rows, Fields());
    return;
  }
  std::vector<TPgSQLFieldDesc*> fields;
  std::vector<TPgResultColumn> columns;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = AsPgFieldDesc(Fields().GetItem(i));
    if (field == nullptr || field->HasParent() || field->FieldDescKind() != fdkData) continue;
    fields.push_back(field);
    columns.push_back({field->Name(), field->TableOID(), field->TableCol()});
  }
  const std::vector<Integer> named =
      PgColumnTableIndexes(*command->GetSQLInfo(), command->SQL(), *tables, columns);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TPgSQLFieldDesc* field = fields[i];
    if (field->TableOID() == 0) continue;
    const TPgExtColumnRow* row = FindPgExtColumn(rows, field->TableOID(), field->TableCol());
    if (row == nullptr) continue;
    ApplyPgExtColumn(*field, *row, true, true);
    // The catalogue knows the table by name only: the first table of that name is a guess that
    // another table of the same name makes wrong. A select-list entry of a table by another name
    // was misread.
    const bool known = row->TableIndex >= 0 && row->TableIndex < tables->GetCount();
    Integer table = named[i];
    if (table >= 0 && (!known || names[static_cast<std::size_t>(table)].Name !=
                                     names[static_cast<std::size_t>(row->TableIndex)].Name))
      table = -1;
    if (table < 0 && known && !names_shared[static_cast<std::size_t>(row->TableIndex)])
      table = row->TableIndex;
    if (table >= 0) field->SetTableInfo(tables->GetItem(table));
  }
}

void TPgSQLRecordSet::TieColumnsToOnlyTable() {
  // With one table named, a column the server says comes from a table comes from that one; the
  // catalogue is not needed to know which fields its changes go to.
  TDalTablesInfo* tables = TablesInfo();
  if (tables->GetCount() != 1 || OpensWithWith(*Command())) return;
  TDalTableInfo* table = tables->GetItem(0);
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = AsPgFieldDesc(Fields().GetItem(i));
    if (field != nullptr && !field->HasParent() && field->FieldDescKind() == fdkData &&
        field->TableOID() != 0 && field->TableInfo() == nullptr)
      field->SetTableInfo(table);
  }
}

void TPgSQLRecordSet::DescribeField(TPgSQLFieldDesc* field, const TPgSQLItemDesc& column,
                                    TColumnTyping& typing) {
  Integer length = 0;
  Integer scale = 0;
  TPgSQLTypes::DecodeTypeModifier(column.TypeOID, column.TypeModifier, length, scale);
  TPgFieldType type = typing.TypeOf(column.TypeOID, length, scale);
  // The system column oid is a number, never a large object.
  if (type.DataType == dtPgLargeObject && column.ColumnNumber < 0 && SameText(column.Name, "oid")) {
    type.DataType = dtUInt32;
    type.SubDataType = 0;
    type.BufferSize = GetBufferSize(dtUInt32, 0);
  }
  field->SetDataType(type.DataType);
  field->SetSubDataType(type.SubDataType);
  field->SetLength(static_cast<Word>(type.Length));
  field->SetScale(static_cast<Word>(type.Scale));
  field->SetFixed(type.Fixed);
  if (type.DataType == dtObject) field->SetObjectType(type.RowType);
  field->SetSize(type.BufferSize > 0 ? type.BufferSize : GetBufferSize(type.DataType, type.Length));
  field->SetDBType(TPgConverterManager::GetDBType(static_cast<Integer>(column.TypeOID)));
  field->SetDBLength(length);
  field->SetDBScale(scale);
}

void TPgSQLRecordSet::ExecCommand(Integer iterations, Integer offset) {
  TPgSQLCommand* command = Command();
  try {
    if (!command->GetPrepared()) {
      // A SELECT takes its fields from the execution's answer: one exchange less, whether its rows
      // come in blocks or all at once. Without spare sessions the columns' catalogue information is
      // asked at the prepare, on the connection, before the rows hold it.
      TPgSQLConnection* connection = command->Connection();
      const bool extAtPrepare = connection != nullptr &&
                                (!connection->MultipleConnections() || connection->GetInTransaction()) &&
                                WantsExtFieldsInfo() && !ExtFieldsInfoCanWait();
      if (!explicitly_prepared_ && SmartFetchStage() == sfNone && !cursor_with_hold_ && !extAtPrepare)
        command->PrepareForDescribingExecution();
      else
        command->Prepare();
      SetupFetchCursor();
    }
    SetupFetchMode();
    TDalRecordSet::ExecCommand(iterations, offset);
    // Once it ran, the statement has said whether it returns rows, whatever its text looks like
    // (a DELETE ... RETURNING, VALUES, SHOW, a CALL with outputs): a dataset opens on them.
    command->SetCommandType(command->ReturnsRows() ? ckResultSet : ckNoResultSet);
    fetch_start_ = true;
    // The rows of a portal's first Execute are on their way.
    TPgSQLStatement* statement = command->Cursor()->Statement();
    TPgSQLConnection* used = command->UsedConnection();
    if (statement != nullptr && !statement->FetchAll && used != nullptr && used->GetProtocol() != nullptr)
      StartReply(*statement, *used->GetProtocol());
    reading_ahead_ = false;
    // A statement without rows leaves nothing open.
    if (!command->ReturnsRows()) {
      if (explicitly_prepared_)
        command->CloseOpenCursor();
      else
        UnprepareKeepingKind(command->CommandType());
    }
  } catch (...) {
    // The hook hears of the failure; the statement's own error is the one that rises.
    if (command->AfterExecute()) {
      try {
        command->AfterExecute()(false);
      } catch (...) {
      }
    }
    if (!explicitly_prepared_ && command->GetPrepared()) {
      try {
        UnprepareKeepingKind(command->CommandType());
      } catch (...) {
      }
    }
    throw;
  }
  if (command->AfterExecute()) command->AfterExecute()(true);
}

void TPgSQLRecordSet::ExecFetch(bool keepFields) {
  try {
    TDalRecordSet::ExecFetch(keepFields);
  } catch (...) {
    reading_ahead_ = false;
    throw;
  }
}

void TPgSQLRecordSet::SetupFetchMode() {
  TPgSQLStatement* statement = Command()->Cursor()->Statement();
  if (statement == nullptr) return;
  TPgSQLConnection* connection = Command()->UsedConnection();
  statement->WithHold = cursor_with_hold_;
  statement->CommandTag.clear();
  cursor_done_ = false;
  // A portal outlives its Execute only inside a transaction (a cursor WITH HOLD outlives it);
  // outside one every row is asked for at once, and the rows not yet wanted are read ahead off
  // the connection.
  if (GetFetchAll() || connection == nullptr || (!connection->GetInTransaction() && !cursor_with_hold_)) {
    statement->FetchAll = true;
    statement->FetchSize = 0;
    statement->PrefetchSize = 0;
  } else {
    statement->FetchAll = false;
    statement->FetchSize = FetchRows();
    statement->PrefetchSize = PrefetchSize();
  }
  prefetched_ = 0;
}

Integer TPgSQLRecordSet::PrefetchSize() {
  if (prefetch_rows_ != 0) return std::max(prefetch_rows_, 0);
  return std::min(FetchRows(), 50);
}

void TPgSQLRecordSet::CloseFetchCursor() {
  TPgSQLCommand* command = Command();
  TPgSQLStatement* statement = command->Cursor()->Statement();
  if (reading_ahead_ && statement != nullptr && command->UsedConnection() != nullptr)
    statement->ReadStream->Reset(command->UsedConnection()->GetProtocol());
  reading_ahead_ = false;
  prefetched_ = 0;
  command->CloseOpenCursor();
}

void TPgSQLRecordSet::InternalClose() {
  TPgSQLCommand* command = Command();
  CloseFetchCursor();
  TDalRecordSet::InternalClose();
  if (!explicitly_prepared_ && command->GetPrepared()) UnprepareKeepingKind(command->CommandType());
}

bool TPgSQLRecordSet::IsFullReopen() {
  return TDalRecordSet::IsFullReopen() || (Command() != nullptr && Command()->UsesForeignCursor());
}

void TPgSQLRecordSet::Reopen() {
  // The statement runs again on the same portal name: rows of the last run still on the wire (or
  // in the read-ahead) must not be read as the new run's.
  if (!IsFullReopen()) CloseFetchCursor();
  TDalRecordSet::Reopen();
}

// ---- Key information -----------------------------------------------------------------------

void TPgSQLRecordSet::DetectIdentityField() {
  // The base's search for an auto-increment field is not called: its answer was always replaced.
  ClearIdentityField();
  if (UpdatingTableIndex() < 0) return;
  const TDalTableInfo* updating = TablesInfo()->GetItem(UpdatingTableIndex());
  for (Integer i = 0; i < Fields().Count(); ++i) {
    // The name first: only a column named oid can be the one.
    TFieldDesc* desc = Fields().GetItem(i);
    if (desc->Name().size() != 3 || !SameText(desc->Name(), "OID")) continue;
    auto* field = AsPgFieldDesc(desc);
    if (field != nullptr && field->TableCol() <= 0 && field->TableInfo() == updating) {
      SetIdentityField(field);
      return;
    }
  }
}

void TPgSQLRecordSet::SyncKeyFields(TFieldDescs& keyFields, TFieldDescs& sourceFields) {
  TDalRecordSet::SyncKeyFields(keyFields, sourceFields);
  RebuildActualFields();
}

void TPgSQLRecordSet::SyncDataFields(TFieldDescs& dataFields, TFieldDescs& sourceFields) {
  TDalRecordSet::SyncDataFields(dataFields, sourceFields);
  RebuildActualFields();
}

void TPgSQLRecordSet::RebuildActualFields() {
  const TPgSQLStatement* statement = Command()->Cursor()->Statement();
  Integer columns = statement != nullptr ? statement->FieldCount() : 0;
  for (Integer i = 0; i < Fields().Count(); ++i)
    columns = std::max(columns, Fields().GetItem(i)->ActualFieldNo() + 1);
  actual_fields_.assign(static_cast<std::size_t>(columns), -1);
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc* field = Fields().GetItem(i);
    if (field->ActualFieldNo() >= 0 && field->FieldDescKind() != fdkCalculated)
      actual_fields_[static_cast<std::size_t>(field->ActualFieldNo())] = i;
  }
}

bool TPgSQLRecordSet::NeedUnPrepareAfterFetch() { return !explicitly_prepared_; }

// ---- Fetching ------------------------------------------------------------------------------

void TPgSQLRecordSet::SetToEnd() {
  const TCommandCursorState state = Command()->GetCursorState();
  if (state == csExecuted || state == csFetching) FetchAll();
  TDalRecordSet::SetToEnd();
}

void TPgSQLRecordSet::FetchAll() {
  fetching_rest_ = true;
  // Back to the set's own read-ahead however the walk ends: a later walk asks as before.
  struct TRestore {
    TPgSQLRecordSet& set;
    ~TRestore() {
      set.fetching_rest_ = false;
      set.further_result_ = false;
      TPgSQLStatement* statement = set.Command()->Cursor()->Statement();
      if (statement != nullptr && !statement->FetchAll) statement->PrefetchSize = set.PrefetchSize();
    }
  } restore{*this};
  for (;;) {
    TDalRecordSet::FetchAll();
    if (!std::exchange(further_result_, false)) return;
    FreeData();
  }
}

void TPgSQLRecordSet::StartReply(const TPgSQLStatement& statement, TPgSQLProtocol& protocol) {
  reply_rows_left_ = statement.FetchSize + statement.PrefetchSize;
  reply_start_ = protocol.Net()->ReadOffset();
}

void TPgSQLRecordSet::GrowReadAhead(TPgSQLStatement& statement, Integer pages) {
  // A reply of a few pages: twice the rows next time; past the bound the size stays.
  constexpr Integer kMaxPages = 16;
  constexpr Integer kMaxRows = 1 << 20;
  if (pages >= kMaxPages) return;
  const Integer asked = statement.FetchSize + statement.PrefetchSize;
  statement.PrefetchSize = std::min(kMaxRows, std::max(asked, 1) * 2) - statement.FetchSize;
}

void TPgSQLRecordSet::FetchBlock(TBlockHeader* block, bool, Integer& rowsObtained) {
  rowsObtained = 0;
  // First of all: the block is freed by this count whatever way the fetch leaves.
  rows_begun_ = 0;
  TPgSQLCommand* command = Command();
  TPgSQLStatement* statement = command->Cursor()->Statement();
  TPgSQLConnection* connection = command->UsedConnection();
  // The rows read so far give way to the next result set first.
  if (statement == nullptr || connection == nullptr || command->GetCursorState() >= csFetched ||
      further_result_)
    return;
  TPgSQLProtocol* protocol = connection->GetProtocol();
  // Large objects are read on the rows' session inside its transaction, once the block is in.
  statement->KeepsTransaction = ReadsLargeObjectsWithBlocks();
  TBlockRead read{block, statement, connection->ValueSettings(), command->TrimFixedChar(), nullptr};
  // What each row's record is given before its values, taken once for the block; how each column
  // is stored, once for each description the block's rows come with.
  row_objects_.clear();
  if (CountsComplexRefs()) ComplexFieldsTo(row_objects_, true);
  const Integer count = block->ItemCount;
  bool noMore = false;
  if (reading_ahead_) {
    PlanColumns(read_ahead_columns_, read.TrimFixed, connection->ClientEncoding(), nullptr, read.Settings);
    TPgSQLReadStream& stream = *statement->ReadStream;
    rowsObtained = stream.ReadRows(protocol, count, &TPgSQLRecordSet::ReadValue, this, &read);
    read.CheckError();
    noMore = stream.LastRow() && !stream.HasRows();
    // The reader may have met an error right after the rows handed out: the end of the rows is
    // then not the end of the reply.
    if (noMore) protocol->Reader()->CheckError(stream);
    if (noMore && stream.EndsAtResultSet()) {
      // The read-ahead stopped at a further result set: the block goes on with its rows off the
      // session, planned from their own description (the reader has stopped writing it).
      stream.Reset(protocol);
      reading_ahead_ = false;
      noMore = false;
    } else if (noMore) {
      // The reader does not close what the statement named on the server; the lock waits for it.
      protocol->Lock();
      try {
        const bool prepared = statement->Prepared;
        protocol->UnprepareStatement(*statement);
        statement->Prepared = prepared;
      } catch (...) {
        protocol->Unlock();
        throw;
      }
      protocol->Unlock();
    }
  }
  if (!reading_ahead_ && !noMore && rowsObtained < count) {
    PlanColumns(statement->Fields, read.TrimFixed, connection->ClientEncoding(),
                reads_rows_in_place_ ? protocol->Net()->TextEncoding() : nullptr, read.Settings);
    protocol->Lock();
    try {
      // A session disconnected under the set has no transport: the rows left are lost, which
      // must not read as the end of the rows.
      if (protocol->Net()->Vio() == nullptr) throw EPgError(psFatal, SPgConnectionNotOpen);
      // A block asked of a portal may keep the server busy as long as the statement did: it waits
      // as the set's timeout says, not as whatever ran on the session since.
      protocol->SetTimeout(command->CommandTimeout());
      // Rows read off the session go to the in-place reader first, for this block's reads only.
      struct TRowReaderScope {
        TPgSQLProtocol& protocol;
        ~TRowReaderScope() { protocol.SetRowReader(nullptr); }
      } rowReader{*protocol};
      if (plan_in_place_) protocol->SetRowReader(&TPgSQLRecordSet::ReadRowInPlace);
      if (statement->FetchAll) {
        rowsObtained =
            protocol->FetchRows(*statement, count, &TPgSQLRecordSet::ReadValue, this, &read, rowsObtained);
        noMore = statement->NoData;
        // A further result set: a set that reads every row starts over with it; a set read in
        // blocks reads its rows after these, as the reader thread does.
        if (noMore && SmartFetchStage() == sfNone && protocol->GetHasMoreResultSets()) {
          further_result_ = fetching_rest_ && GetFetchAll();
          noMore = false;
        }
      } else {
        // A portal hands out FetchSize rows and a read-ahead of PrefetchSize per Execute and says
        // when it is suspended; only its command tag says it ran out. The read-ahead waits in the
        // read stream, so every other block costs no round trip. The stream is made only when
        // rows go into it: a reply read whole in its first block never needs its 64 KB page.
        if (prefetched_ > 0) {
          // The read-ahead holds the reply's bytes: read where they lie as the reply's own rows
          // are, when they came in the text encoding the plan was made for.
          TPgSQLReadStream& stream = *statement->ReadStream;
          const TPgReadRowProc rowReader =
              plan_in_place_ && stream.TextEncoding() == protocol->Net()->TextEncoding()
                  ? &TPgSQLRecordSet::ReadRowInPlace
                  : nullptr;
          rowsObtained = stream.ReadRows(nullptr, count, &TPgSQLRecordSet::ReadValue, this, &read, rowReader);
          prefetched_ -= rowsObtained;
        }
        // A portal ends with its command tag; a simple query's cursor answers every FETCH with
        // one, and has run out when a FETCH brings fewer rows than it asked for.
        const auto done = [&] {
          return statement->SimpleQueryExecuted ? cursor_done_ : !statement->CommandTag.empty();
        };
        // While every row is wanted the reply's rows go straight into the store, block after
        // block, with no copy into the read stream. Only on the set's own spare session: the
        // connection itself may run other statements between blocks, and large objects read
        // with each block need the session between replies.
        const bool direct =
            fetching_rest_ && connection != command->GetConnection() && !ReadsLargeObjectsWithBlocks();
        noMore = prefetched_ == 0 && done();
        while (!noMore && rowsObtained < count) {
          if (protocol->State() != psFetching) StartReply(*statement, *protocol);
          const Integer before = rowsObtained;
          // Never past the rows the Execute asked for: a reply that ends short of its limit is
          // the end of the rows.
          const Integer limit = before + std::min(count - before, std::max(reply_rows_left_, 1));
          rowsObtained =
              protocol->FetchRows(*statement, limit, &TPgSQLRecordSet::ReadValue, this, &read, before);
          reply_rows_left_ -= rowsObtained - before;
          if (protocol->State() == psFetching && !direct) {
            TPgSQLReadStream& stream = *statement->ReadStream;
            stream.Clear();
            stream.SetLastRow(false);
            stream.SetEncoding(connection->UseUnicode(), connection->ClientEncoding());
            prefetched_ = stream.PrefetchAll(*protocol);
            reply_rows_left_ -= prefetched_;
          }
          if (protocol->State() != psFetching) {
            if (reply_rows_left_ > 0) {
              cursor_done_ = true;
            } else if (fetching_rest_) {
              const Int64 bytes = protocol->Net()->ReadOffset() - reply_start_;
              GrowReadAhead(*statement, static_cast<Integer>(bytes / TPgSQLReadStream::kPageDataSize));
            }
          }
          noMore = prefetched_ == 0 && (done() || rowsObtained == before);
        }
      }
      read.CheckError();
      if (!noMore && statement->FetchAll && !GetFetchAll()) {
        // Rows the dataset does not want yet are read off the connection by the reader thread,
        // which the next statement's lock waits for; a set that reads every row now reads them
        // straight from the connection.
        TPgSQLReadStream& stream = *statement->ReadStream;
        stream.Reset(protocol);
        stream.SetEncoding(connection->UseUnicode(), connection->ClientEncoding());
        // A page read into the store is not needed again.
        stream.SetFreeReadPages(true);
        read_ahead_columns_ = statement->Fields;
        protocol->Reader()->StartReading(&stream);
        reading_ahead_ = true;
      }
    } catch (...) {
      protocol->Unlock();
      throw;
    }
    protocol->Unlock();
  }
  BeginRecords(block, rowsObtained);
  fetch_start_ = false;
  if (noMore) {
    reading_ahead_ = false;
    command->SetCursorState(csFetched);
    // INSERT, UPDATE or DELETE with RETURNING: the tag after the rows says how many were touched.
    command->SetRowsAffected(protocol->GetRowsAffected(*statement));
  }
}

void TPgSQLRecordSet::DoBeforeFetch(bool& cancel) {
  TDalRecordSet::DoBeforeFetch(cancel);
  if (!cancel) return;
  TPgSQLCommand* command = Command();
  if (command->GetCursorState() < csExecuted) return;
  TPgSQLStatement* statement = command->Cursor()->Statement();
  TPgSQLConnection* connection = command->UsedConnection();
  TPgSQLProtocol* protocol = connection != nullptr ? connection->GetProtocol() : nullptr;
  if (statement != nullptr && protocol != nullptr) {
    // The reader thread stops after the row in hand; the rest of the reply is dropped below.
    if (reading_ahead_) statement->ReadStream->Reset(protocol);
    protocol->Lock();
    try {
      for (Integer row = 0; protocol->State() == psFetching && protocol->ActiveStatement() == statement;)
        row = protocol->FetchRows(*statement, row + std::max(FetchRows(), 1), nullptr, nullptr, nullptr, row);
    } catch (const Exception&) {
      // An error among the dropped rows, or a session gone meanwhile, leaves nothing to read; the
      // next statement meets a lost session on its own.
    }
    protocol->Unlock();
  }
  reading_ahead_ = false;
  prefetched_ = 0;
  command->SetCursorState(csFetched);
}

bool TPgSQLRecordSet::ProcessFetchedException(const Exception& error) {
  const auto* pgError = dynamic_cast<const EPgError*>(&error);
  if (pgError == nullptr) return false;
  reading_ahead_ = false;
  Command()->SetCursorState(csFetched);
  // The spare session's transaction is aborted: it is ended now, not when the set unprepares. A
  // session the server ended is only let go: a rollback on it would report the loss again.
  TPgSQLConnection* used = Command()->UsedConnection();
  if (pgError->IsFatalError() && used != nullptr && used != Command()->Connection()) used->SetValid(false);
  Command()->GiveBackSpareConnection(true);
  if (TPgSQLConnection* connection = Command()->Connection())
    connection->ProcessError(*pgError, Command()->Component());
  return false;
}

bool TPgSQLRecordSet::CanReexecuteFetch() {
  // A ref cursor's rows come from a function run once: running it again is not a re-read.
  return SmartFetchStage() == sfNone && !HasSourceData() && !Command()->UsesForeignCursor();
}

void TPgSQLRecordSet::ReexecuteFetch() {
  reading_ahead_ = false;
  prefetched_ = 0;
  TPgSQLCommand* command = Command();
  const TCommandResultKind kind = command->CommandType();
  const bool prepared = explicitly_prepared_;
  command->ForgetLostStatement();
  command->SetCommandType(kind);
  explicitly_prepared_ = prepared;
  TDalRecordSet::ReexecuteFetch();
}

template <class F>
void TPgSQLRecordSet::ForEachLargeObject(Byte* recBuf, F&& f) {
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc* field = Fields().GetItem(i);
    if (field->DataType() != dtPgLargeObject || field->HasParent()) continue;
    auto* object = dynamic_cast<TPgSQLLargeObject*>(ReadObjectRef(recBuf + field->DataOffset()));
    if (object != nullptr && object->OID() != 0 && object->ObjectCached()) f(*object);
  }
}

bool TPgSQLRecordSet::HasLargeObjectFields() {
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc* field = Fields().GetItem(i);
    if (field->DataType() == dtPgLargeObject && !field->HasParent()) return true;
  }
  return false;
}

bool TPgSQLRecordSet::ReadsLargeObjectsWithBlocks() {
  return cache_blobs_ && !deferred_blob_read_ && HasLargeObjectFields();
}

void TPgSQLRecordSet::ProcessFetchedBlock(TBlockHeader* block, bool) {
  if (!cache_blobs_ || !HasLargeObjectFields()) return;
  // The items past the rows read hold nothing yet (their records were never set up).
  const Integer rows = std::min<Integer>(block->UsedItems, rows_begun_);
  if (deferred_blob_read_) {
    // Each object reads its content when first used; an object never used costs no round trip.
    for (Integer i = 0; i < rows; ++i)
      ForEachLargeObject(ItemRecord(BlockItem(block, i, RecordSize())),
                         [](TPgSQLLargeObject& object) { object.SetContentPending(true); });
    return;
  }
  TPgSQLCommand* command = Command();
  TPgSQLConnection* used = command->UsedConnection();
  // Objects are read inside a transaction and between replies only. Outside one the fetch goes
  // on and each object reads the server when used instead: an empty cached content would read
  // as the object's.
  TPgSQLConnection* on =
      used != nullptr && used->GetInTransaction() && used->GetProtocol() != nullptr ? used : nullptr;
  const bool all = on != nullptr && GetFetchAll();
  if (all && command->GetCursorState() != csFetched) return;
  PPieceHeader piece = nullptr;
  const auto readItem = [&](TItemHeader* item) { ReadLargeObjects(ItemRecord(item), on, piece); };
  try {
    if (all) {
      for (TItemHeader* item = FirstItem(); item != nullptr; item = item->Next) readItem(item);
    } else {
      for (Integer i = 0; i < rows; ++i) readItem(BlockItem(block, i, RecordSize()));
    }
  } catch (...) {
    std::free(piece);
    throw;
  }
  std::free(piece);
}

void TPgSQLRecordSet::ReadLargeObjects(Byte* recBuf, TPgSQLConnection* on, PPieceHeader& piece) {
  ForEachLargeObject(recBuf, [&](TPgSQLLargeObject& object) {
    if (on == nullptr) {
      object.SetCached(false);
      return;
    }
    // One buffer serves the block: a read that keeps it leaves it for the next object.
    if (piece == nullptr) piece = TBlob::AllocPiece(object.GetPieceSize());
    // Read on the session the row came from (a spare one has the transaction), then the object
    // answers to the set's connection again.
    {
      const TLargeObjectSession session(object, on);
      object.ReadBlob(piece);
    }
    object.Commit();
  });
}

// ---- Value objects -------------------------------------------------------------------------

void TPgSQLRecordSet::CreateComplexField(Byte* recBuf, const TFieldDesc* field) {
  if (HoldsPgObject(field->DataType())) {
    TSharedObject* object = CreatePgFieldObject(field->DataType(), field->SubDataType(), field->ObjectType(),
                                                Command()->Connection());
    if (auto* largeObject = dynamic_cast<TPgSQLLargeObject*>(object)) largeObject->SetCached(cache_blobs_);
    WriteObjectRef(recBuf + field->DataOffset(), object);
    return;
  }
  TDalRecordSet::CreateComplexField(recBuf, field);
}

}  // namespace halvoy
