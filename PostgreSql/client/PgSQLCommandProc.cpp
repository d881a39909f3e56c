// The command's stored functions and procedures: the call built from the catalogue, and the
// output parameters read back from the row the call returns.
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/store/Blob.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgObjectFactory.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// A part of a dotted name as the catalogue stores it: a quoted part unquoted, its doubled
// quotes single; any other folded to lower case.
String CatalogName(const String& part) {
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"')
    return StringReplace(part.substr(1, part.size() - 2), "\"\"", "\"", rfReplaceAll);
  return LowerCase(part);
}

// The items of an array's text ("{a,b}") or a vector's (separated by blanks); quoted items lose
// their quotes.
std::vector<String> SplitItems(const String& text, char separator) {
  std::vector<String> items;
  String body = text;
  if (separator == ',' && body.size() >= 2 && body.front() == '{' && body.back() == '}')
    body = body.substr(1, body.size() - 2);
  if (body.empty()) return items;
  String item;
  bool quoted = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char ch = body[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == '\\' && quoted && i + 1 < body.size()) {
      item += body[++i];
    } else if (ch == separator && !quoted) {
      items.push_back(item);
      item.clear();
    } else {
      item += ch;
    }
  }
  items.push_back(item);
  return items;
}

// A large-object parameter takes the object the statement returned; its content is read from
// the server when first used (inside a transaction), not while the row is being read.
void AssignLargeObject(TPgSQLLargeObject& object, TPgSQLConnection* connection, Int64 oid) {
  object.Clear();
  object.SetOID(static_cast<Cardinal>(oid));
  object.SavePreviousOID();
  // The command's connection reads it, whatever connection an earlier run left on the object.
  object.SetConnection(connection);
  object.SetContentPending(oid != 0 && object.ObjectCached());
}

// A cursor parameter names the cursor its function opened on the connection; its object (made
// when the parameter has none) starts afresh, so an earlier run's statement is not fetched.
void ResetRefCursor(TPgRefCursor& cursor, TPgSQLConnection* connection, const String& name) {
  cursor.FreeStatement();
  cursor.SetState(csInactive);
  cursor.AssignCursor(connection, name);
}

void AssignRefCursor(TParamDesc& param, TPgSQLConnection* connection, const String& name) {
  auto* cursor = dynamic_cast<TPgRefCursor*>(param.GetObject());
  if (cursor == nullptr) {
    cursor = Create<TPgRefCursor>();
    // The parameter holds it; its value borrows it.
    param.SetParamObject(cursor);
    param.SetObject(cursor);
    ReleaseShared(cursor);
  }
  ResetRefCursor(*cursor, connection, name);
}

// How each returned column comes (its type code, the field it maps to, its wire form), and the
// first output parameter its column does not fit as the field a record set would make of it;
// cursors and large objects take the name or identifier whatever the column.
struct TReturnedColumn {
  Cardinal oid = 0;
  Integer modifier = 0;
  bool binary = false;
  Word type = dtUnknown;
  TPgFieldType field;
};

struct TReturnedColumns {
  const std::vector<TParamDesc*>* outputs;
  TPgSQLTypes* cache;
  TPgMapOptions options;
  TDataClass dataClass;
  std::vector<TReturnedColumn> columns;
  String mismatch;

  void Describe(const std::vector<TPgSQLItemDesc>& fields) {
    columns.clear();
    mismatch.clear();
    for (const TPgSQLItemDesc& field : fields) {
      Integer length = 0, scale = 0;
      TPgSQLTypes::DecodeTypeModifier(field.TypeOID, field.TypeModifier, length, scale);
      TReturnedColumn& c = columns.emplace_back();
      c.oid = field.TypeOID;
      c.modifier = field.TypeModifier;
      c.binary = field.FormatCode == 1;
      // A simple query's description carries only the type identifiers.
      c.type = cache->GetTypeCode(field.TypeOID);
      c.field = cache->MapDataType(field.TypeOID, length, scale, options, dataClass);
    }
    for (std::size_t i = 0; i < outputs->size() && i < columns.size() && mismatch.empty(); ++i) {
      const Word paramType = (*outputs)[i]->GetDataType();
      if (paramType == dtCursor || paramType == dtPgLargeObject) continue;
      if (!TPgBufferConverter::IsOutputParamTypeCompatible(paramType, columns[i].field.DataType))
        mismatch = (*outputs)[i]->GetName();
    }
  }

  bool Describes(const std::vector<TPgSQLItemDesc>& fields) const {
    if (fields.size() != columns.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].TypeOID != columns[i].oid || fields[i].TypeModifier != columns[i].modifier ||
          (fields[i].FormatCode == 1) != columns[i].binary)
        return false;
    }
    return true;
  }
};

}  // namespace

bool DescribeStoredProc(TPgSQLConnection& connection, const String& schemaCondition, const String& name,
                        Integer overload, TPgStoredProcDesc& desc) {
  // One row of the catalogue as one text, its columns apart by a byte no name holds.
  const bool hasModes = connection.VersionAtLeast(8, 1);
  const String described = connection.SelectValue(
      String("SELECT concat_ws(chr(1), p.prorettype, p.proretset, p.proargtypes, ") +
      (hasModes ? "coalesce(p.proallargtypes::text, ''), coalesce(p.proargmodes::text, ''), "
                  "coalesce(p.proargnames::text, ''), "
                : "'', '', '', ") +
      (connection.VersionAtLeast(11, 0) ? "p.prokind" : "'f'") +
      ", n.nspname) FROM pg_proc p   INNER JOIN pg_namespace n ON n.oid = p.pronamespace WHERE " +
      schemaCondition + " AND p.proname = " + connection.QuoteLiteral(name) + " ORDER BY " +
      (connection.SeveralSchemas() ? "CASE n.nspname " + connection.MakeSchemaList(1) + " END, " : String()) +
      "p.oid OFFSET " + IntToStr(Int64{std::max<Integer>(overload, 1) - 1}) + " LIMIT 1");
  if (described.empty()) return false;
  std::vector<String> row;
  for (std::size_t at = 0;;) {
    const std::size_t end = described.find('\x01', at);
    row.push_back(described.substr(at, end == String::npos ? String::npos : end - at));
    if (end == String::npos) break;
    at = end + 1;
  }
  if (row.size() != 8) return false;
  desc = TPgStoredProcDesc{};
  desc.ReturnType = static_cast<Cardinal>(StrToInt64(row[0]));
  desc.ReturnsSet = row[1] == "t" || row[1] == "true";
  for (const String& type : row[3].empty() ? SplitItems(row[2], ' ') : SplitItems(row[3], ','))
    desc.ArgTypes.push_back(static_cast<Cardinal>(StrToInt64(type)));
  desc.ArgModes = SplitItems(row[4], ',');
  desc.ArgNames = SplitItems(row[5], ',');
  desc.IsProcedure = row[6] == "p";
  desc.Schema = row[7];
  return true;
}

String TPgSQLCommand::MakeStoredProcCall(const String& name, bool describe) {
  if (connection_ == nullptr) throw Exception(SConnectionNotDefined);
  // "name:n" picks the n-th overload.
  String procName = name;
  Integer overload = 1;
  const std::size_t colon = name.rfind(':');
  if (colon != String::npos && name.find('"', colon) == String::npos) {
    procName = name.substr(0, colon);
    Integer n = 0;
    if (TryStrToInt(name.substr(colon + 1), n) && n > 0) overload = n;
  }
  TSQLObjectInfo parts;
  GetSQLInfo()->SplitObjectName(Trim(procName), parts);
  const String schema = parts.Schema.empty() ? connection_->GetCurrentSchema() : CatalogName(parts.Schema);
  const String function = CatalogName(parts.Name);

  // A name without its own schema is looked for along the search path when it has several schemas.
  const String schemaCondition = parts.Schema.empty() && connection_->SeveralSchemas()
                                     ? "n.nspname in (" + connection_->MakeSchemaList(0) + ")"
                                     : "n.nspname = " + connection_->QuoteLiteral(schema);
  TPgStoredProcDesc desc;
  // Without describe the parameters are the caller's: the catalogue only tells a procedure (which
  // servers before 11 do not have), and a routine it does not know is called as it was named.
  const bool found = (describe || connection_->VersionAtLeast(11, 0)) &&
                     DescribeStoredProc(*connection_, schemaCondition, function, overload, desc);
  if (describe && !found) throw Exception(SPgStoredProcNotFound, {schema, function});
  const Cardinal returnType = desc.ReturnType;
  const bool returnsSet = desc.ReturnsSet;
  const std::vector<Cardinal>& types = desc.ArgTypes;
  const std::vector<String>& modes = desc.ArgModes;
  const std::vector<String>& names = desc.ArgNames;
  const bool procedure = desc.IsProcedure;

  if (describe) {
    Params()->Clear();
    TPgMapOptions options;
    options.UnknownAsText = true;
    options.OIDAsInt = oid_as_int_;
    options.EnableBCD = EnableBCD();
    options.EnableFMTBCD = EnableFMTBCD();
    const TDataClass dataClass = AsDataClass(TPgSQLRecordSet::StaticClass());
    TPgSQLTypes* cache = connection_->GetTypes();
    const auto addParam = [&](const String& paramName, Cardinal oid, TParamType type) {
      TParamDesc* param = AddParam();
      param->SetName(paramName);
      param->SetParamType(type);
      param->SetDataType(cache->MapDataType(oid, 0, 0, options, dataClass).DataType);
    };
    bool allInput = true;
    for (const String& mode : modes) allInput = allInput && mode == "i";
    if (!returnsSet && returnType != kPgVoidTypeOID && allInput && !procedure)
      addParam("result", returnType, ptResult);
    std::vector<String> used{"result"};
    for (std::size_t i = 0; i < types.size(); ++i) {
      const String mode = i < modes.size() ? modes[i] : "i";
      // A table function's columns ("t") are returned like output arguments.
      TParamType type = mode == "o" || mode == "t" ? ptOutput
                        : mode == "b"              ? ptInputOutput
                        : mode == "r"              ? ptResult
                                                   : ptInput;
      if (returnsSet && type == ptInputOutput) type = ptInput;
      if (returnsSet && type != ptInput) continue;
      String paramName = i < names.size() && !names[i].empty()
                             ? StringReplace(names[i], " ", "_", rfReplaceAll)
                             : "p" + IntToStr(Int64(i + 1));
      const String base = paramName;
      for (Integer n = 1; std::find_if(used.begin(), used.end(),
                                       [&](const String& u) { return SameText(u, paramName); }) != used.end();
           ++n)
        paramName = base + "_" + IntToStr(Int64{n});
      used.push_back(paramName);
      addParam(paramName, types[i], type);
    }
  }

  // The call: CALL for a procedure, SELECT for one output value, SELECT * FROM otherwise.
  Integer outputs = 0;
  for (Integer i = 0; i < Params()->Count(); ++i) {
    const TParamType type = Params()->GetItem(i)->GetParamType();
    if (type == ptOutput || type == ptInputOutput || type == ptResult) ++outputs;
  }
  const String targetSchema = found                  ? desc.Schema
                              : parts.Schema.empty() ? String()
                                                     : CatalogName(parts.Schema);
  const String target =
      (targetSchema.empty() ? String() : PgSQLInfo()->QuoteNameIfNeeded(targetSchema) + ".") +
      PgSQLInfo()->QuoteNameIfNeeded(function);
  const String head = procedure ? "CALL " : outputs == 1 ? "SELECT " : "SELECT * FROM ";
  AnsiStringBuilder user(64);
  AnsiStringBuilder internal(64);
  user.Append(head + target + "(");
  internal.Append(head + target + "(");
  ParamsInfo()->Clear();
  Integer number = 0;
  for (Integer i = 0; i < Params()->Count(); ++i) {
    TParamDesc* param = Params()->GetItem(i);
    const TParamType type = param->GetParamType();
    if (!procedure && type != ptInput && type != ptInputOutput && type != ptUnknown) continue;
    if (number > 0) {
      user.Append(", ");
      internal.Append(", ");
    }
    user.Append(":" + param->GetName());
    const Integer start = internal.Length() + 1;
    internal.Append("$" + IntToStr(Int64{++number}));
    AddParamPosition(param->GetName(), start, internal.Length() + 1, param);
  }
  user.Append(")");
  internal.Append(")");
  // The user text is kept as well: scanned again, a marker would be numbered by its description's
  // place, counting a result that is never sent.
  String userText = user.ToString();
  SetBuiltSQL(userText, internal.ToString());
  SetStatementKind(procedure ? skStoredProc : skSelectNoFrom);
  return userText;
}

bool TPgSQLCommand::HasOutParamsToRead() const {
  const TPgSQLStatement* statement = cursor_->Statement();
  if (cursor_ != own_cursor_ || statement == nullptr || !TPgSQLProtocol::StatementReturnsRows(*statement))
    return false;
  return output_param_count_ > 0 || record_set_ == nullptr;
}

std::vector<TParamDesc*> TPgSQLCommand::OutputParams() const {
  std::vector<TParamDesc*> outputs;
  for (Integer i = 0; i < Params()->Count(); ++i) {
    TParamDesc* param = Params()->GetItem(i);
    const TParamType type = param->GetParamType();
    if (type == ptOutput || type == ptInputOutput || type == ptResult) outputs.push_back(param);
  }
  return outputs;
}

bool TPgSQLCommand::HasOutputParams() const {
  // A batch's returned rows go to its owner's output parameters.
  if (const auto* owner = static_cast<const TPgSQLCommand*>(BatchOwner()))
    return record_set_ == nullptr && !owner->OutputParams().empty();
  return output_param_count_ > 0;
}

void TPgSQLCommand::ReadOutParams() {
  // A batch command has no parameters of its own: its rows belong to the owner's array rows.
  const auto* owner = static_cast<const TPgSQLCommand*>(BatchOwner());
  std::vector<TParamDesc*> outputs = owner != nullptr ? owner->OutputParams() : OutputParams();
  TPgSQLStatement& statement = *cursor_->Statement();
  TPgSQLProtocol* protocol = used_connection_->GetProtocol();
  TReturnedColumns described{
      &outputs, used_connection_->GetTypes(), {}, AsDataClass(TPgSQLRecordSet::StaticClass()), {}, {}};
  described.options.UnknownAsText = true;
  described.options.RefCursorAsText = true;
  described.options.OIDAsInt = true;
  described.options.FlatBuffers = false;
  described.options.EnableBCD = EnableBCD();
  described.options.EnableFMTBCD = EnableFMTBCD();
  described.Describe(statement.Fields);
  if (!described.mismatch.empty()) {
    // The reply is read first, so the session stays in step for the next statement.
    protocol->FetchRows(statement, 1, nullptr, nullptr, nullptr, 0);
    while (protocol->State() == psFetching)
      protocol->FetchRows(statement, 1000, nullptr, nullptr, nullptr, 0);
    throw Exception(SPgOutParamTypeMismatch, {described.mismatch});
  }
  struct TRead {
    std::vector<TParamDesc*>* outputs;
    TReturnedColumns* columns;
    TPgSQLConnection* connection;
    TPgSQLConnection* own;
    TPgValueSettings settings;
    bool trimFixed;
    Integer firstItem;  // the array row of the first returned row
    Integer rows;       // the returned rows that are wanted
    // The batch repeats the statement: each copy's rows belong to its own parameter row, the
    // copy being told by the command tags read before the row.
    bool perCopy;
    Integer statementsPerCopy;
    const TPgSQLStatement* statement;
    Integer firstRow = -1;                 // the first returned row: a parameter without an array takes it
    Integer currentRow = -1;               // the returned row being read
    Integer target = -1;                   // its place among the wanted rows; -1 when it is dropped
    Integer lastCopy = -1;                 // the copy whose first row was taken last
    std::exception_ptr failure = nullptr;  // the first value that did not convert
  } read{&outputs,
         &described,
         used_connection_,
         connection_,
         used_connection_->ValueSettings(),
         TrimFixedChar(),
         owner != nullptr ? BatchOffset() : 0,
         owner != nullptr ? BatchIters() : 1,
         owner != nullptr && !owner->BatchInsertsRows(),
         owner != nullptr ? owner->statements_per_copy_ : 1,
         &statement};
  // The row's values, in the wire form each column came in, into the output parameters in order:
  // each read as the field its column maps to, then as a value of its parameter's type. Returned row n (or
  // the first row of copy n) goes to array row firstItem + n; a parameter without an array takes the first
  // row only.
  static constexpr auto readValue = [](void*, TPgBufferProvider& provider, Integer length, Integer column,
                                       Integer row, void* data) {
    auto* r = static_cast<TRead*>(data);
    if (row != r->currentRow) {
      if (r->firstRow < 0) r->firstRow = row;
      r->currentRow = row;
      // A text of several statements describes each result anew: its rows are read as it says.
      if (!r->columns->Describes(r->statement->Fields)) r->columns->Describe(r->statement->Fields);
      if (r->perCopy) {
        // A copy that returned nothing leaves its parameter row as it was; rows after a copy's
        // first are dropped.
        const auto copy = static_cast<Integer>(r->statement->CommandCounts.size()) / r->statementsPerCopy;
        r->target = copy < r->rows && copy != r->lastCopy ? copy : -1;
        r->lastCopy = copy;
      } else {
        r->target = row < r->rows ? row : -1;
      }
    }
    TParamDesc* param = static_cast<std::size_t>(column) < r->outputs->size()
                            ? (*r->outputs)[static_cast<std::size_t>(column)]
                            : nullptr;
    const bool array = param != nullptr && param->GetArraySize() > 1;
    const auto skip = [&] {
      std::vector<Byte> skipped(static_cast<std::size_t>(length > 0 ? length : 0));
      if (length > 0) provider.ReadBytes(skipped.data(), 0, length);
    };
    if (param == nullptr || (array ? r->target < 0 : row != r->firstRow)) {
      skip();
      return;
    }
    const Integer item = array ? r->firstItem + r->target : 0;
    // A wanted row whose column does not fit its parameter: its bytes are taken before it raises.
    if (!r->columns->mismatch.empty()) {
      skip();
      throw Exception(SPgOutParamTypeMismatch, {r->columns->mismatch});
    }
    // An array too short for the batch: the value's bytes are taken before it raises.
    if (array && item >= param->GetArraySize()) {
      skip();
      throw ERangeError(SArrayIndexOutOfRange);
    }
    TSharedObject* held = param->GetObject();
    if (array) {
      const Variant* value = param->GetItemPtr(item);
      held = VarIsByRef(*value) ? TSharedObject::FromVariant(*value) : nullptr;
    }
    if (param->GetDataType() == dtCursor) {
      const String name = length < 0 ? String() : provider.ReadStringLen(length);
      if (!array) {
        AssignRefCursor(*param, r->connection, name);
        return;
      }
      auto* cursor = dynamic_cast<TPgRefCursor*>(held);
      if (cursor == nullptr) {
        cursor = Create<TPgRefCursor>();
        // The array row holds it.
        param->SetItemObject(item, cursor);
        ReleaseShared(cursor);
      }
      ResetRefCursor(*cursor, r->connection, name);
      return;
    }
    const TReturnedColumn& c = r->columns->columns[static_cast<std::size_t>(column)];
    const Word columnType = c.type;
    if (param->GetDataType() == dtPgLargeObject) {
      if (auto* object = dynamic_cast<TPgSQLLargeObject*>(held)) {
        Int64 oid = 0;
        if (length >= 0) {
          // Either wire form is read as its field, then as one integer. An identifier is 32 bits:
          // a signed 32-bit value is its other reading (as the server casts an int4), anything
          // wider does not fit and is not cut.
          oid = TPgBufferConverter::ReturnedToInteger(
              TPgBufferConverter::ReadReturnedValue(provider, length, c.binary, r->settings, columnType,
                                                    c.field.DataType, nullptr),
              r->settings, INT32_MIN, UINT32_MAX, dtPgLargeObject);
        }
        AssignLargeObject(*object, r->own, oid);
        return;
      }
    }
    // A blob, memo or wide memo the parameter lends takes the value as its content: the value
    // refers to that object, which the caller reads.
    if (auto* blob = dynamic_cast<TBlob*>(held)) {
      if (length < 0) {
        blob->Clear();
        if (!array) param->SetNull(true);
        return;
      }
      const Word kind = columnType == dtBlob                 ? dtBlob
                        : param->GetDataType() == dtWideMemo ? dtWideMemo
                                                             : dtMemo;
      TBlob* slot = blob;
      Integer size = length;
      if (c.binary) {
        TPgBinaryConverter::ReadValue(provider, size, r->settings, false, columnType, kind, &slot);
      } else {
        TPgTextConverter::ReadValue(provider, size, r->settings, false, columnType, kind, &slot);
      }
      if (!array) param->SetNull(false);
      return;
    }
    if (length < 0) {
      if (array) {
        param->SetItemValue(item, Null());
      } else {
        param->SetNull(true);
      }
      return;
    }
    // A value object is read into a new one of the field's kind, which a parameter of that kind
    // takes.
    const Word fieldType = c.field.DataType;
    // Our reference is dropped at the end; a parameter that takes the object holds its own.
    const std::unique_ptr<TSharedObject, decltype(&ReleaseShared)> object(
        IsPgValueObjectType(fieldType)
            ? CreatePgFieldObject(fieldType, c.field.SubDataType, c.field.RowType, r->connection)
            : nullptr,
        &ReleaseShared);
    const Variant value = TPgBufferConverter::ReturnedToParam(
        TPgBufferConverter::ReadReturnedValue(provider, length, c.binary, r->settings, columnType, fieldType,
                                              object.get(),
                                              TPgBufferConverter::IsWideTextType(param->GetDataType())),
        r->settings, r->trimFixed, param->GetDataType());
    if (value.VType() == varByRef) {
      if (array) {
        param->SetItemObject(item, object.get());
      } else {
        param->SetObject(object.get());
      }
      return;
    }
    if (array) {
      param->SetItemValue(item, value);
    } else {
      param->SetValue(value);
    }
  };
  // A value that does not convert has had its bytes taken: the rest of the reply is read before
  // it raises, so the session stays in step for the next statement.
  const auto guarded = [](void* object, TPgBufferProvider& provider, Integer length, Integer column,
                          Integer row, void* data) {
    auto* r = static_cast<TRead*>(data);
    try {
      readValue(object, provider, length, column, row, data);
    } catch (const Exception&) {
      if (!r->failure) r->failure = std::current_exception();
    }
  };
  // Rows are counted on across the results of repeated statements; rows past the wanted ones are
  // read and dropped (each copy's rows are looked at: a later copy's first row is still wanted).
  Integer row = protocol->FetchRows(statement, read.rows, guarded, nullptr, &read, 0);
  while (protocol->State() == psFetching) {
    row = read.perCopy || row < read.rows
              ? protocol->FetchRows(statement, read.perCopy ? row + 1000 : read.rows, guarded, nullptr, &read,
                                    row)
              : protocol->FetchRows(statement, row + 1000, nullptr, nullptr, nullptr, row);
  }
  if (read.failure) std::rethrow_exception(read.failure);
}

}  // namespace halvoy
