/*
 * Runs a statement through ODBC, describes its result columns as field descriptions and moves the
 * rows into the record set's blocks. CreateFieldDescs chooses a type and a fetch size for each
 * column; AllocFetchBuffer then lays out one buffer from these sizes, BindColumns gives its
 * addresses to the driver, and FetchBlock fetches and converts. Columns too long to bind are asked
 * for after each row, which forces fetching row by row. The flag bound_ tells whether the bindings
 * are current, and more_results_ whether the statement already stands at a further result that
 * OpenNextResult can open.
 */
#include "ODBC/OdbcRecordSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "Common/types/DalDataTypeMap.h"
#include "ODBC/OdbcConsts.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "ODBC/OdbcValues.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

HALVOY_FIELD_DESC_IMPL(TODBCFieldDesc, TDalFieldDesc)
HALVOY_DATA_IMPL(TODBCRecordSet, TDalRecordSet)

namespace {

constexpr SQLSMALLINT kNameSize = 256;

// An exact numeric's text as a double; the server's words for its special values (PostgreSQL's
// NaN and infinities) are no digits but are values all the same.
double NumericTextValue(const String& text) {
  Extended v = 0;
  if (TryStrToFloat(text, v, LiteralFormatSettings())) return static_cast<double>(v);
  const String word = Trim(text);
  if (SameText(word, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  if (SameText(word, "Infinity") || SameText(word, "inf")) return std::numeric_limits<double>::infinity();
  if (SameText(word, "-Infinity") || SameText(word, "-inf")) return -std::numeric_limits<double>::infinity();
  // Text that is neither a number nor one of these words counts as zero.
  return 0.0;
}
// A bound character or binary column longer than this is read piecewise instead.
constexpr Integer kMaxBoundLength = 65535;

// Rounds up to a multiple of 8, so that the values and indicators laid out with it start on
// aligned offsets: 11 gives 16, while 16 and 0 stay as they are.
Integer Align8(Integer size) { return (size + 7) & ~7; }

// True for a data field that stands for a column of the result; result columns count from 1. Long
// fields pass too, so code that deals with bindings must also test IsLong.
bool IsBoundField(const TFieldDesc* field) {
  return field->FieldDescKind() == fdkData && field->ActualFieldNo() >= 1;
}

}  // namespace

TODBCRecordSet::TODBCRecordSet() = default;

// The piece is allocated by FetchBlock at the first long column and used again for later rows; it
// is still null if no such column was read.
TODBCRecordSet::~TODBCRecordSet() { std::free(long_piece_); }

void TODBCRecordSet::AfterConstruction() {
  TDalRecordSet::AfterConstruction();
  SetProp(prFetchAll, true);
  SetProp(prFetchRows, 25);
}

TFieldDescClass TODBCRecordSet::GetFieldDescClass() {
  return AsFieldDescClass(TODBCFieldDesc::StaticClass());
}

void TODBCRecordSet::CreateCommand() { SetCommand(Create<TODBCCommand>()); }

bool TODBCRecordSet::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prFieldsAsString: fields_as_string_ = VarToBoolean(value); return true;
    case prUnknownAsString: unknown_as_string_ = VarToBoolean(value); return true;
    case prKeepForNextResult: keep_for_next_result_ = VarToBoolean(value); return true;
    // The timeout belongs to the command, so it is passed on and no copy is kept here.
    case prCommandTimeout: return GetCommand()->SetProp(prop, value);
    default: return TDalRecordSet::SetProp(prop, value);
  }
}

bool TODBCRecordSet::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prFieldsAsString: value = fields_as_string_; return true;
    case prUnknownAsString: value = unknown_as_string_; return true;
    case prKeepForNextResult: value = keep_for_next_result_; return true;
    case prCommandTimeout: return GetCommand()->GetProp(prop, value);
    default: return TDalRecordSet::GetProp(prop, value);
  }
}

// ---- Executing -----------------------------------------------------------------------------------

void TODBCRecordSet::InternalPrepare() {
  TDalRecordSet::InternalPrepare();
  more_results_ = false;
  auto* connection = static_cast<TODBCConnection*>(GetConnection());
  if (connection != nullptr && connection->DetectFieldsOnPrepare()) {
    // Detecting the kind of statement may raise an error; the command is then unprepared again, so
    // that a failed preparation leaves no prepared statement behind.
    try {
      Command()->DetectCommandType();
    } catch (...) {
      Command()->Unprepare();
      throw;
    }
  }
}

// Prepares the command if nobody has, executes it and settles its state. A result set leaves the
// cursor at csExecuted, ready for fetching; anything else has no rows to wait for, so a statement
// prepared here is released at once. The AfterExecute handler is called on both ways out, with
// true or false for success, and the executing flag is cleared before it runs.
void TODBCRecordSet::ExecCommand(Integer iterations, Integer offset) {
  TODBCCommand* command = Command();
  command->SetExecutingForRecordSet(true);
  more_results_ = false;
  // Only a preparation made here is undone here; a command the caller prepared stays prepared,
  // even after an error.
  const bool preparedHere = !command->GetPrepared();
  try {
    if (preparedHere) command->Prepare();
    TDalRecordSet::ExecCommand(iterations, offset);
    // The execution found the kind of the result it stopped at; after the last result the handle
    // has none to describe.
    if (command->CommandType() == ckUnknown) command->DetectCommandType();
    if (command->CommandType() == ckResultSet)
      command->SetCursorState(csExecuted);
    else if (preparedHere)
      command->Unprepare();
  } catch (...) {
    if (preparedHere && command->GetPrepared()) command->Unprepare();
    command->SetExecutingForRecordSet(false);
    if (command->AfterExecute()) command->AfterExecute()(false);
    throw;
  }
  command->SetExecutingForRecordSet(false);
  if (command->AfterExecute()) command->AfterExecute()(true);
}

void TODBCRecordSet::InternalClose() {
  if (keep_for_next_result_) {
    // The statement and its next result stay; only the rows and the bindings go.
    TDalRecordSet::InternalClose();
    return;
  }
  TODBCCommand* command = Command();
  command->Close();
  more_results_ = false;
  // The state is only ever lowered: a cursor that was executed or fetched goes back to csPrepared,
  // while a lower state is left alone.
  if (command->GetCursorState() > csPrepared) command->SetCursorState(csPrepared);
  TDalRecordSet::InternalClose();
  // A record set that was opened without being prepared first does not keep the statement.
  if (!Prepared()) command->Unprepare();
}

void TODBCRecordSet::InternalUnPrepare() {
  if (keep_for_next_result_) return;
  more_results_ = false;
  TDalRecordSet::InternalUnPrepare();
  // The kind is forgotten with the statement, so the next preparation or execution has to detect
  // it again.
  Command()->SetCommandType(ckUnknown);
}

// Moves to the statement's next result and tells whether it is one with rows. If more_results_ is
// set, FetchBlock has already advanced the statement, and asking the driver again would skip a
// result. When there is no such result, or on an error, the record set is closed.
bool TODBCRecordSet::OpenNextResult() {
  TODBCCommand* command = Command();
  bool found = false;
  try {
    if (command->HSTMT() != nullptr) {
      bool next = true;
      if (!more_results_) {
        TODBCCliAPI* api = command->CliAPI();
        // The old column bindings describe the result being left, so they are dropped before the
        // driver moves on.
        api->SQLFreeStmt(command->HSTMT(), SQL_UNBIND);
        const SQLRETURN code = api->SQLMoreResults(command->HSTMT());
        if (code == SQL_NO_DATA)
          next = false;
        else
          command->Check(code);
      }
      if (next) {
        more_results_ = false;
        // The next result may have other columns, so FetchBlock must bind again before its first
        // fetch.
        bound_ = false;
        command->DetectCommandType();
        if (command->CommandType() == ckResultSet) {
          command->SetCursorState(csExecuted);
          found = true;
        }
      }
    }
  } catch (...) {
    // InternalClose returns early while this flag is set; it is cleared first so that Close also
    // ends the statement.
    keep_for_next_result_ = false;
    Close();
    throw;
  }
  if (!found) {
    keep_for_next_result_ = false;
    Close();
  }
  return found;
}

void TODBCRecordSet::SetToEnd() {
  const TCommandCursorState state = Command()->GetCursorState();
  // Rows still waiting at the driver are read first, as the end is not known until they are in.
  // From csFetched on there are none left to read.
  if (state >= csExecuted && state < csFetched) FetchAll();
  TDalRecordSet::SetToEnd();
}

// While a further result waits, the statement must stay, or OpenNextResult would have nothing to
// move to.
bool TODBCRecordSet::NeedUnPrepareAfterFetch() { return !Prepared() && !more_results_; }

// ---- Describing ----------------------------------------------------------------------------------

bool TODBCRecordSet::NumericText(const TFieldDesc* field) const {
  return field->SubDataType() == dtODBCNumeric && NumericAsText();
}

// Gives the bytes one value takes in the fetch buffer, with room for the terminator the driver
// writes: a length of 10 needs 11 bytes as narrow text and 22 as wide text. A blob or memo of
// length 0 gets 0, for it is read in pieces and has no area.
Integer TODBCRecordSet::GetFetchSize(const TFieldDesc* field) {
  const Integer length = field->GetLength();
  switch (field->GetDataType()) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText: return length + 1;
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText: return 2 * length + 2;
    case dtBcd:
    case dtFmtBcd: return 42;
    case dtDate:
    case dtTime: return 6;
    case dtDateTime:
    case dtSqlTimeStamp: return 16;
    case dtFixedBytes:
    case dtVarBytes:
    // An empty binary column still gets one byte, since 0 is the size given to values that are not
    // bound.
    case dtVarBytesRef: return std::max(length, 1);
    case dtBlob: return length == 0 ? 0 : length;
    case dtMemo: return length == 0 ? 0 : length + 1;
    case dtWideMemo: return length == 0 ? 0 : 2 * length + 2;
    // A GUID in braces has 38 characters; 40 bytes hold it with its terminator.
    case dtGuid: return 40;
    case dtInt8:
    case dtUInt8: return 1;
    case dtInt16:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32: return 4;
    case dtSingle:
    case dtDouble:
    // As text, a numeric gets 42 bytes, of which ConvertFetchedValue reads at most 41 and leaves
    // the last for the terminator.
    case dtCurrency: return NumericText(field) ? 42 : 8;
    // A single float arrives as a double too: its area is that of the C type, not of the record.
    default: return 8;
  }
}

// Asks the driver about each result column and builds its field description. The statement has to
// be prepared for this; if that is done here, it is undone on both ways out. A statement that
// yields no rows raises SNotRows.
void TODBCRecordSet::CreateFieldDescs() {
  TODBCCommand* command = Command();
  auto* connection = static_cast<TODBCConnection*>(GetConnection());
  const bool preparedHere = !command->GetPrepared();
  if (preparedHere) command->Prepare();
  try {
    if (command->CommandType() == ckUnknown) command->DetectCommandType();
    if (command->CommandType() != ckResultSet) throw Exception(SNotRows);
    TODBCCliAPI* api = command->CliAPI();
    const SQLHSTMT hstmt = command->HSTMT();
    TDalTablesInfo* tables = TablesInfo();
    // Set before the parsing below, so that the tables are entered and found under the right rule
    // for case.
    tables->SetCaseSensitive(connection->IdentCase() != icMixed);
    // Parsed once per preparation: a repeated description would list the tables twice.
    if (tables->GetCount() == 0) command->GetSQLInfo()->ParseTablesInfo(command->SQL(), tables);
    SQLSMALLINT columns = 0;
    command->Check(api->SQLNumResultCols(hstmt, &columns));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLCHAR name[kNameSize] = {};
      SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      command->Check(
          api->SQLDescribeCol(hstmt, c, name, kNameSize, &nameLength, &sqlType, &size, &digits, &nullable));
      // Ensures an end for the name even if it filled the whole buffer; a longer one is cut to 255
      // bytes.
      name[kNameSize - 1] = 0;
      // A size of 0 takes away the declared length, so the type chosen below sees none. The
      // field's DBLength becomes 0 as well.
      if ((sqlType == SQL_VARBINARY && connection->VarBinaryAsBlob()) ||
          (sqlType == SQL_LONGVARBINARY && connection->LongVarBinaryAsBlob()))
        size = 0;
      // The results of the three calls below are not checked. A driver that does not answer leaves
      // these defaults: signed, not automatic, updatable.
      SQLLEN isUnsigned = 0, autoUnique = 0, updatable = 1;
      api->SQLColAttribute(hstmt, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
      api->SQLColAttribute(hstmt, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique);
      api->SQLColAttribute(hstmt, c, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable);

      const String fieldName(reinterpret_cast<const char*>(name));
      const Word dbType = ODBCConverterManager()->GetDBType(sqlType, isUnsigned != 0);
      // The driver's size is unsigned and may exceed an Integer; it is capped before the cast, so
      // that it cannot turn negative.
      const auto dbLength = static_cast<Integer>(std::min<SQLULEN>(size, 2147483647));
      const TDalMapRule* rule =
          FindMapRule(DataTypeMap(), connection->MapRules(), fieldName, dbType, dbLength, digits);
      TODBCFieldType type =
          command->GetFieldDataType(sqlType, size, unknown_as_string_, fields_as_string_, FlatBuffers(),
                                    LongStrings(), isUnsigned != 0, rule, digits);
      // What the store cannot hold bound is read piecewise.
      if (type.Length > kMaxBoundLength) {
        if (type.DataType == dtBlob || type.DataType == dtMemo || type.DataType == dtWideMemo)
          type.Length = 0;
      }
      auto* field = static_cast<TODBCFieldDesc*>(CreateFieldDesc());
      field->SetName(fieldName);
      field->SetActualName(fieldName);
      field->SetDataType(type.DataType);
      field->SetSubDataType(type.SubType);
      // Length is a Word, so a greater value would wrap around; the clamp keeps it between 0 and
      // 65535. Types, length and scale are set first because GetBufferSize and GetFetchSize below
      // work from them.
      field->SetLength(static_cast<Word>(std::clamp(type.Length, 0, kMaxBoundLength)));
      field->SetScale(static_cast<Word>(std::max(type.Scale, 0)));
      field->SetFixed(type.Fixed);
      field->SetSize(GetBufferSize(type.DataType, field->GetLength()));
      // An automatic column is not required even when it refuses null, as the server fills it in.
      field->SetRequired(nullable == 0 && autoUnique != 1);
      field->SetIsAutoIncrement(autoUnique == 1);
      field->SetReadOnly(updatable == 0);
      field->SetDBType(dbType);
      field->SetDBLength(dbLength);
      field->SetDBScale(digits);
      field->SetTableInfo(ColumnTable(c));
      field->SetActualFieldNo(c);
      field->SetFieldNo(c);
      field->SetCType(command->GetCDataType(type.DataType, type.SubType, NumericAsText()));
      // A value read whole is not bound: it is asked for after each row, as a long column is.
      field->SetFetchSize(type.ReadWhole ? 0 : GetFetchSize(field));
      Fields().Add(field);
    }
  } catch (...) {
    if (preparedHere) command->Unprepare();
    throw;
  }
  if (preparedHere) command->Unprepare();
}

String TODBCRecordSet::ColumnText(SQLUSMALLINT column, SQLUSMALLINT attribute) {
  char text[kNameSize] = {};
  SQLSMALLINT length = 0;
  // A driver that cannot tell leaves the text empty.
  if (IsODBCError(Command()->CliAPI()->SQLColAttribute(Command()->HSTMT(), column, attribute, text, kNameSize,
                                                       &length, nullptr)))
    return String();
  text[kNameSize - 1] = 0;
  return String(text);
}

// Finds the table a column comes from among those parsed from the statement, first by its bare
// name, then with the schema, then with the catalogue before both. A table not found by any of
// these is added under its bare name. An expression has no table name, and the result is then
// null.
TDalTableInfo* TODBCRecordSet::ColumnTable(SQLUSMALLINT column) {
  const String table = ColumnText(column, SQL_DESC_TABLE_NAME);
  if (table.empty()) return nullptr;
  TDalTablesInfo* tables = TablesInfo();
  TDalTableInfo* info = tables->FindByName(table);
  String schema;
  if (info == nullptr) {
    schema = ColumnText(column, SQL_DESC_SCHEMA_NAME);
    if (!schema.empty()) info = tables->FindByName(schema + "." + table);
  }
  if (info == nullptr) {
    const String catalog = ColumnText(column, SQL_DESC_CATALOG_NAME);
    // With no schema the two dots remain, so catalogue "a" and table "t" are looked up as "a..t".
    if (!catalog.empty()) info = tables->FindByName(catalog + "." + schema + "." + table);
  }
  if (info == nullptr) {
    info = tables->Add();
    info->SetTableName(table);
  }
  return info;
}

// ---- Fetching ------------------------------------------------------------------------------------

void TODBCRecordSet::AllocFetchBuffer() {
  FreeFetchBuffer();
  auto* connection = static_cast<TODBCConnection*>(GetConnection());
  row_by_row_ = FetchRows() <= 1 || !connection->IsODBC3Driver();
  Integer bound = 0;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = static_cast<TODBCFieldDesc*>(Fields().GetItem(i));
    if (!IsBoundField(field)) continue;
    if (field->IsLong())
      row_by_row_ = true;
    else
      ++bound;
  }
  column_wise_ = !row_by_row_ && connection->ColumnWiseBinding();
  buffer_rows_ = row_by_row_ ? 1 : FetchRows();
  Integer total = 0;
  Integer index = 0;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = static_cast<TODBCFieldDesc*>(Fields().GetItem(i));
    if (!IsBoundField(field) || field->IsLong()) continue;
    const Integer area = Align8(field->FetchSize());
    field->SetFetchOffset(total);
    if (column_wise_) {
      // The driver steps through a column's values by the length it was bound with.
      const Integer values = Align8(field->FetchSize() * buffer_rows_);
      field->SetIndicatorOffset(total + values);
      total += values + static_cast<Integer>(sizeof(SQLLEN)) * buffer_rows_;
    } else {
      total += area;
      // For now this is only the indicator's number within the row; the loop below makes it a byte
      // offset once the length of all areas is known.
      field->SetIndicatorOffset(index++);
    }
  }
  if (!column_wise_) {
    // Row-wise: each row holds the fields' areas, then one indicator per field.
    for (Integer i = 0; i < Fields().Count(); ++i) {
      auto* field = static_cast<TODBCFieldDesc*>(Fields().GetItem(i));
      if (IsBoundField(field) && !field->IsLong())
        field->SetIndicatorOffset(total + field->IndicatorOffset() * static_cast<Integer>(sizeof(SQLLEN)));
    }
    row_stride_ = total + bound * static_cast<Integer>(sizeof(SQLLEN));
    total = row_stride_ * buffer_rows_;
  }
  if (total > 0) {
    fetch_buffer_ = std::calloc(static_cast<std::size_t>(total), 1);
    if (fetch_buffer_ == nullptr) throw std::bad_alloc();
    fetch_buffer_size_ = total;
  }
  // A new buffer has new addresses, so the columns must be bound again before the next fetch.
  bound_ = false;
}

void TODBCRecordSet::FreeFetchBuffer() {
  // The driver must not keep pointers into a buffer that goes.
  if (bound_ && GetCommand() != nullptr && Command()->HSTMT() != nullptr) {
    TODBCCliAPI* api = Command()->CliAPI();
    api->SQLFreeStmt(Command()->HSTMT(), SQL_UNBIND);
    // The driver was also given the address of rows_fetched_, a member of this object; null takes
    // it back.
    api->SQLSetStmtAttr(Command()->HSTMT(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  }
  bound_ = false;
  TDalRecordSet::FreeFetchBuffer();
}

// Must match the steps the driver takes after BindColumns: column-wise by the bare fetch size,
// row-wise by the stride. For row 2 of an 11-byte field at offset 0 that is byte 22, or byte 80
// with a stride of 40.
Byte* TODBCRecordSet::ValueAt(const TODBCFieldDesc* field, Integer row) const {
  auto* base = static_cast<Byte*>(fetch_buffer_);
  return column_wise_ ? base + field->FetchOffset() + row * field->FetchSize()
                      : base + row * row_stride_ + field->FetchOffset();
}

SQLLEN* TODBCRecordSet::IndicatorAt(const TODBCFieldDesc* field, Integer row) const {
  auto* base = static_cast<Byte*>(fetch_buffer_);
  Byte* at = column_wise_ ? base + field->IndicatorOffset() + row * static_cast<Integer>(sizeof(SQLLEN))
                          : base + row * row_stride_ + field->IndicatorOffset();
  return reinterpret_cast<SQLLEN*>(at);
}

// Tells the driver where the first row's values and indicators go; it reaches later rows by
// itself, by the bind type. A driver that refuses the settings for blocks is served row by row
// from the same buffer, as row 0 lies at the same place either way.
void TODBCRecordSet::BindColumns() {
  TODBCCommand* command = Command();
  TODBCCliAPI* api = command->CliAPI();
  const SQLHSTMT hstmt = command->HSTMT();
  if (!row_by_row_) {
    const bool accepted =
        !IsODBCError(api->SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_BIND_TYPE,
                                         AttrValue(column_wise_ ? 0 : row_stride_), 0)) &&
        !IsODBCError(api->SQLSetStmtAttr(hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &rows_fetched_, 0));
    if (!accepted) {
      // The first row of the buffer serves one row at a time.
      row_by_row_ = true;
    }
  }
  // Set for a single row too, because a statement attribute keeps its value until it is changed.
  command->Check(
      api->SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(row_by_row_ ? 1 : buffer_rows_), 0));
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = static_cast<TODBCFieldDesc*>(Fields().GetItem(i));
    if (!IsBoundField(field) || field->IsLong()) continue;
    command->Check(api->SQLBindCol(hstmt, static_cast<SQLUSMALLINT>(field->ActualFieldNo()), field->CType(),
                                   ValueAt(field, 0), field->FetchSize(), IndicatorAt(field, 0)));
  }
  bound_ = true;
}

// Turns one bound value into the field's own type and stores it in the record. False means the
// field is to be null. The caller has already ruled out SQL_NULL_DATA, so the indicator is a
// length or SQL_NO_TOTAL.
bool TODBCRecordSet::ConvertFetchedValue(const TODBCFieldDesc* field, Integer row, Byte* recBuf) {
  const Byte* value = ValueAt(field, row);
  const SQLLEN indicator = *IndicatorAt(field, row);
  const Integer area = field->FetchSize();
  // The driver may report more than the area holds (a column narrower than its data, or no
  // total): only what the area holds is there.
  const SQLLEN reported = indicator == SQL_NO_TOTAL ? kDefaultPieceSize : indicator;
  const auto bytes = [&](Integer terminator) {
    // For text of length 10 the area is 11 bytes. If the driver reports 40, the clamp gives 10,
    // which leaves out the terminator.
    return static_cast<std::size_t>(std::clamp<SQLLEN>(reported, 0, area - terminator));
  };
  const auto text = [&](Integer terminator) {
    return String(reinterpret_cast<const char*>(value), bytes(terminator));
  };
  Variant result;
  switch (field->GetDataType()) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText: result = text(1); break;
    case dtWideText:
    case dtWideTextRef:
    // The indicator counts bytes, while WideString takes units of two bytes.
    case dtFixedWideText: result = WideString(reinterpret_cast<const char16_t*>(value), bytes(2) / 2); break;
    case dtInt8: result = Integer{Load<std::int8_t>(value)}; break;
    case dtUInt8: result = Integer{Load<std::uint8_t>(value)}; break;
    case dtInt16: result = Integer{Load<std::int16_t>(value)}; break;
    case dtBoolean: result = Load<std::int16_t>(value) != 0; break;
    case dtUInt16: result = Integer{Load<std::uint16_t>(value)}; break;
    case dtInt32: result = Integer{Load<std::int32_t>(value)}; break;
    case dtUInt32: result = Int64{Load<std::uint32_t>(value)}; break;
    case dtInt64:
    case dtUInt64: result = Load<Int64>(value); break;
    case dtSingle:
    case dtDouble:
    case dtCurrency: {
      if (!NumericText(field)) {
        result = Load<double>(value);
        break;
      }
      const String s = text(1);
      // An empty text holds no number, so the field becomes null, not zero. The two decimal types
      // below do the same.
      if (s.empty()) return false;
      result = NumericTextValue(s);
      break;
    }
    case dtBcd: {
      const String s = text(1);
      if (s.empty()) return false;
      Currency v;
      result = TryStrToCurr(s, v, LiteralFormatSettings()) ? v : Currency();
      break;
    }
    case dtFmtBcd: {
      const String s = text(1);
      if (s.empty()) return false;
      TBcd v;
      result = TryStrToBcd(s, v, LiteralFormatSettings()) ? VarFMTBcdCreate(v) : VarFMTBcdCreate(String("0"));
      break;
    }
    case dtDate: result = DateValue(Load<SQL_DATE_STRUCT>(value)); break;
    case dtTime: result = TimeValue(Load<SQL_TIME_STRUCT>(value)); break;
    case dtDateTime:
    case dtSqlTimeStamp: result = TimeStampValue(Load<SQL_TIMESTAMP_STRUCT>(value)); break;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: result = BytesToVarArray(value, bytes(0)); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = GetBlob(field, recBuf);
      const Integer terminator = field->GetDataType() == dtBlob ? 0 : field->GetDataType() == dtMemo ? 1 : 2;
      const std::size_t n = bytes(terminator);
      // Written straight into the record's blob, so there is no variant to store afterwards. An
      // empty value writes nothing but still counts as a value, not as null.
      if (n >= 1) blob->Write(0, static_cast<Integer>(n), value);
      return true;
    }
    case dtGuid: {
      String s = text(1);
      // Drivers differ in whether they send the braces; they are added if missing, and anything
      // past the 38 characters is cut.
      if (s.empty() || s[0] != '{') s = "{" + s + "}";
      result = s.substr(0, 38);
      break;
    }
    default: {
      // Bytes as they are, no more than the record holds.
      return false;
    }
  }
  SetFieldAsVariant(field, recBuf, result);
  return true;
}

// Reads a value that is neither bound nor a blob or memo with a single SQLGetData call, and raises
// an error if it does not fit the field instead of cutting it. For wide text of length 10 the
// limit is 20 bytes and the buffer 24: ten units report 20 and pass, eleven report 22 and are
// refused.
bool TODBCRecordSet::ReadWholeValue(const TODBCFieldDesc* field, Byte* recBuf) {
  TODBCCommand* command = Command();
  const Word dataType = field->GetDataType();
  const SQLSMALLINT cType = command->GetCDataType(dataType, field->SubDataType(), false);
  const std::size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
  const std::size_t terminator = cType == SQL_C_BINARY ? 0 : unit;
  const std::size_t limit = static_cast<std::size_t>(field->GetLength()) * unit;
  // One unit more than the field holds tells a value that does not fit from one that just does.
  whole_value_.resize(limit + unit + terminator);
  SQLLEN indicator = 0;
  const SQLRETURN code = command->CliAPI()->SQLGetData(
      command->HSTMT(), static_cast<SQLUSMALLINT>(field->ActualFieldNo()), cType, whole_value_.data(),
      static_cast<SQLLEN>(whole_value_.size()), &indicator);
  if (code == SQL_NO_DATA) return false;
  command->Check(code);
  if (indicator == SQL_NULL_DATA) return false;
  // SQL_SUCCESS_WITH_INFO may carry some other warning, so the indicator must also show that the
  // value was larger than the room for it.
  const bool cut =
      code == SQL_SUCCESS_WITH_INFO &&
      (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(whole_value_.size() - terminator));
  // Refusing a negative indicator here is what makes the cast to an unsigned length below valid.
  if (cut || indicator < 0 || static_cast<std::size_t>(indicator) > limit)
    throw Exception(Format(SValueLongerThanField, {field->Name(), Integer{field->GetLength()}}));
  const auto length = static_cast<std::size_t>(indicator);
  Variant value;
  if (cType == SQL_C_WCHAR)
    value = WideString(reinterpret_cast<const char16_t*>(whole_value_.data()), length / 2);
  else if (cType == SQL_C_CHAR)
    value = String(reinterpret_cast<const char*>(whole_value_.data()), length);
  else
    value = BytesToVarArray(whole_value_.data(), length);
  SetFieldAsVariant(field, recBuf, value);
  return true;
}

// Fills the block with up to ItemCount records. Fewer than that means the end of the result: with
// a capacity of 25, sixty rows arrive as 25, 25 and 10, while fifty take a third call that obtains
// none.
void TODBCRecordSet::FetchBlock(TBlockHeader* block, bool, Integer& rowsObtained) {
  rowsObtained = 0;
  TODBCCommand* command = Command();
  TODBCCliAPI* api = command->CliAPI();
  const SQLHSTMT hstmt = command->HSTMT();
  if (!bound_) BindColumns();
  const Integer capacity = block->ItemCount;

  const auto convertRow = [&](Integer row, Byte* recBuf) {
    for (Integer i = 0; i < Fields().Count(); ++i) {
      auto* field = static_cast<TODBCFieldDesc*>(Fields().GetItem(i));
      if (!IsBoundField(field)) continue;
      bool hasValue;
      const Word dataType = field->GetDataType();
      // Three ways for a value: a long field that is no blob or memo is read whole, a blob or memo
      // is read in pieces, and the rest comes from the bound buffer.
      if (field->IsLong() && dataType != dtBlob && dataType != dtMemo && dataType != dtWideMemo) {
        hasValue = ReadWholeValue(field, recBuf);
      } else if (field->IsLong()) {
        if (long_piece_ == nullptr) long_piece_ = TBlob::AllocPiece(DefaultPieceSize());
        hasValue = command->ReadLongData(GetBlob(field, recBuf), field->ActualFieldNo(), long_piece_,
                                         field->GetDataType());
      } else {
        // The indicator is tested first, since the area of a null value holds nothing to convert.
        hasValue = *IndicatorAt(field, row) != SQL_NULL_DATA && ConvertFetchedValue(field, row, recBuf);
      }
      SetNull(field, recBuf, !hasValue);
    }
  };
  // The record is initialised and its complex fields created before any conversion, because
  // GetBlob works on that record.
  const auto nextRecord = [&](Integer index) {
    Byte* recBuf = ItemRecord(BlockItem(block, index, RecordSize()));
    InitRecord(recBuf);
    CreateComplexFields(recBuf, true);
    return recBuf;
  };

  if (row_by_row_) {
    while (rowsObtained < capacity) {
      const SQLRETURN code = api->SQLFetch(hstmt);
      if (code == SQL_NO_DATA) break;
      command->Check(code);
      convertRow(0, nextRecord(rowsObtained));
      ++rowsObtained;
    }
  } else {
    // The driver writes the count during the fetch; clearing it keeps the count of an earlier
    // block from being taken for this one.
    rows_fetched_ = 0;
    const SQLRETURN code = api->SQLFetch(hstmt);
    if (code != SQL_NO_DATA) {
      command->Check(code);
      const auto rows =
          static_cast<Integer>(std::min<SQLULEN>(rows_fetched_, static_cast<SQLULEN>(capacity)));
      for (Integer row = 0; row < rows; ++row) convertRow(row, nextRecord(row));
      rowsObtained = rows;
    }
  }
  if (rowsObtained < capacity) {
    command->SetCursorState(csFetched);
    // Moves the statement on as soon as the rows run out. OpenNextResult relies on this flag so as
    // not to advance a second time, and NeedUnPrepareAfterFetch uses it to keep the statement.
    more_results_ = command->FetchNextResult();
    // The next result has bindings of its own to make.
    bound_ = false;
  }
}

}  // namespace halvoy
