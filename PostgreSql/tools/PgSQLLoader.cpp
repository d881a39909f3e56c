#include "PostgreSql/tools/PgSQLLoader.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/server/DalAccess.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/ObjectTypes.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLLoaderColumn, TDalLoaderColumn)
HALVOY_CLASS_IMPL(TPgSQLLoader, TDalLoader)

namespace {

// "PGCOPY\n\377\r\n\0": the signature the binary COPY format opens with.
constexpr Byte kBinarySignature[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', 0xFF, '\r', '\n', 0};

// What the server is told when a load is given up before its end.
constexpr const char* kCopyAbandoned = "load abandoned by the client";

}  // namespace

struct TPgLoaderSettings {
  TPgValueSettings Binary;
  TPgTextOptions Text;
};

// ---- Column --------------------------------------------------------------------------------------

TPgSQLLoaderColumn::~TPgSQLLoaderColumn() { SetObjectType(nullptr); }

void TPgSQLLoaderColumn::SetObjectType(TObjectType* value) {
  if (value == object_type_) return;
  if (value != nullptr) value->AddRef();
  if (object_type_ != nullptr) object_type_->Release();
  object_type_ = value;
}

// ---- Loader --------------------------------------------------------------------------------------

TPgSQLLoader::TPgSQLLoader() : settings_(std::make_unique<TPgLoaderSettings>()) {}

TPgSQLLoader::~TPgSQLLoader() {
  // A load given up before Finish must not leave the session in the middle of a COPY.
  try {
    AbandonCopy();
  } catch (...) {
  }
  ReleaseHeldValues();
}

void TPgSQLLoader::AbandonCopy() {
  if (!copy_prepared_) return;
  copy_prepared_ = false;
  message_open_ = false;
  net_ = nullptr;
  TPgSQLProtocol* protocol = pg_connection_->GetProtocol();
  if (protocol != nullptr && protocol->State() == psCopyIn) {
    try {
      protocol->AbandonCopy(kCopyAbandoned);
    } catch (...) {
      command_->Unprepare();
      throw;
    }
  }
  command_->Unprepare();
}

void TPgSQLLoader::AfterConstruction() {
  TDalLoader::AfterConstruction();
  command_.reset(Create<TPgSQLCommand>());
  // The table and column names are no parameter markers.
  command_->SetProp(prDisableParamScan, true);
}

void TPgSQLLoader::SetConnection(TDalConnection* value) {
  TDalLoader::SetConnection(value);
  pg_connection_ = dynamic_cast<TPgSQLConnection*>(value);
}

void TPgSQLLoader::FillColumn(TDalLoaderColumn* column, const TFieldDesc* field) {
  TDalLoader::FillColumn(column, field);
  auto* pgColumn = static_cast<TPgSQLLoaderColumn*>(column);
  pgColumn->SetPgSubDataType(field->SubDataType());
  pgColumn->SetObjectType(field->ObjectType());
  if (field->ObjectType() != nullptr) pgColumn->SetObjectTypeName(field->ObjectType()->Name());
}

bool TPgSQLLoader::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case prBufferSize: buffer_size_ = VarToInteger(value); return true;
    case prTextMode: text_mode_ = VarToBoolean(value); return true;
    default: return TDalLoader::SetProp(prop, value);
  }
}

bool TPgSQLLoader::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prBufferSize: value = buffer_size_; return true;
    case prTextMode: value = text_mode_; return true;
    default: return TDalLoader::GetProp(prop, value);
  }
}

TClass TPgSQLLoader::GetColumnClass() { return TPgSQLLoaderColumn::StaticClass(); }

String TPgSQLLoader::MakeCopySQL() const {
  const TPgSQLInfo* info = PgSQLInfo();
  String sql = "COPY ";
  if (!use_text_format_) sql += "BINARY ";
  sql += info->NormalizeName(TableName()) + "(";
  for (Integer i = 0; i < ColumnCount(); ++i) {
    if (i > 0) sql += ", ";
    sql += info->NormalizeName(Column(i)->Name(), QuoteNames());
  }
  return sql + ") FROM STDIN";
}

void TPgSQLLoader::Prepare() {
  // The base forgets what the last row held: it is given back first, and a COPY still open is
  // given up so the new one starts from a session in step.
  ReleaseHeldValues();
  AbandonCopy();
  TDalLoader::Prepare();
  if (pg_connection_ == nullptr) throw Exception(SConnectionNotDefined);
  use_text_format_ = text_mode_ || pg_connection_->GetProtocolVersion() == pv20;
  pending_values_.assign(static_cast<std::size_t>(ColumnCount()), Variant());
  value_put_.assign(static_cast<std::size_t>(ColumnCount()), false);
  settings_->Binary = pg_connection_->ValueSettings();
  TPgTextOptions& options = settings_->Text;
  options = TPgTextOptions();
  options.ClientEncoding = pg_connection_->ClientEncoding();
  options.EscapeWithoutQuotes = true;
  options.PrefixAllowed = false;
  options.Octal = pg_connection_->ServerIsUnicode();
  options.Utf16Source = pg_connection_->UseUnicode();
  options.ClientIsServerEncoding = settings_->Binary.ClientIsServerEncoding;
  options.MoneyFractionDigits = pg_connection_->MoneyFractionDigits();
  command_->Unprepare();
  command_->SetConnection(pg_connection_);
  command_->SetSQL(MakeCopySQL());
  // The COPY statement carries no values: it goes as one simple query on either version, and the
  // command stays prepared until Finish so the protocol's copy state keeps its statement.
  command_->SetProp(prExecuteMode, Integer{kPgExecuteSimple});
  try {
    command_->Prepare();
    command_->Execute();
  } catch (...) {
    pending_values_.clear();
    value_put_.clear();
    command_->Unprepare();
    throw;
  }
  if (!use_text_format_) {
    OpenMessage();
    net_->WriteBuffer(kBinarySignature, 0, sizeof kBinarySignature);
    net_->WriteInt32(0);  // flags
    net_->WriteInt32(0);  // header extension length
  }
  copy_prepared_ = true;
}

void TPgSQLLoader::OpenMessage() {
  if (message_open_) return;
  net_ = pg_connection_->GetProtocol()->BeginCopyData();
  message_open_ = true;
}

void TPgSQLLoader::CloseMessage() {
  if (!message_open_) return;
  message_open_ = false;
  net_ = nullptr;
  try {
    pg_connection_->GetProtocol()->EndCopyData();
  } catch (const EPgError& error) {
    RaiseServerError(error);
  }
}

void TPgSQLLoader::PutColumnData(Integer column, Integer row, const Variant& value) {
  // Only a row not written yet: after a refused row number the row written stays written.
  if (LastRow() != -1 && LastRow() >= LoadedRows() && row > LastRow() + 1) WritePendingRow();
  TDalLoader::PutColumnData(column, row, value);
}

void TPgSQLLoader::PutColumnValue(Integer column, Integer, const Variant& value) {
  Variant& slot = pending_values_[static_cast<std::size_t>(column)];
  value_put_[static_cast<std::size_t>(column)] = true;
  // A value put again in the same row gives back the object the one it replaces held.
  if (HoldingObjectValues()) ReleaseObjectValue(slot);
  slot = value;
  HoldObjectValue(value);
}

void TPgSQLLoader::FlushPendingRows() {
  if (LastRow() >= LoadedRows()) WritePendingRow();
}

void TPgSQLLoader::WritePendingRow() {
  if (!copy_prepared_) throw Exception(SPutColumnDataOutsideEvent);
  OpenMessage();
  TPgSQLNet& net = *net_;
  const Integer rowStart = net.GetWriteBufferSize();
  try {
    if (use_text_format_) {
      WriteTextRow(net, settings_->Text);
    } else {
      WriteBinaryRow(net, settings_->Binary);
    }
  } catch (...) {
    // A value that cannot be written leaves no half row in the data: the rows before it and the
    // rows after it still load.
    net.TruncateWriteBuffer(rowStart);
    throw;
  }
  if (net.GetWriteBufferSize() >= buffer_size_) CloseMessage();
  SetLoadedRows(LoadedRows() + 1);
  ReleaseHeldValues();
  // Cleared values are only marked: the variants keep their storage for the next row's.
  if (ClearValuesAfterRow()) std::fill(value_put_.begin(), value_put_.end(), false);
}

const Variant& TPgSQLLoader::RowValue(Integer column) const {
  static const Variant kNotPut;
  const auto at = static_cast<std::size_t>(column);
  return value_put_[at] || !ClearValuesAfterRow() ? pending_values_[at] : kNotPut;
}

void TPgSQLLoader::WriteBinaryRow(TPgSQLNet& net, const TPgValueSettings& settings) {
  net.WriteInt16(static_cast<SmallInt>(ColumnCount()));
  for (Integer i = 0; i < ColumnCount(); ++i) {
    const auto* column = static_cast<const TPgSQLLoaderColumn*>(Column(i));
    TPgBinaryConverter::WriteValue(RowValue(i), net, true, settings, column->ObjectType(),
                                   static_cast<Word>(column->PgSubDataType()), column->DataType());
  }
}

void TPgSQLLoader::WriteTextRow(TPgSQLNet& net, const TPgTextOptions& options) {
  // The line is made whole in one buffer kept from row to row, then written at once.
  String& line = text_row_;
  line.clear();
  for (Integer i = 0; i < ColumnCount(); ++i) {
    if (i > 0) line += '\t';
    const Variant& value = RowValue(i);
    // An empty text is a value of its own: only a null (or a value never put) is \N.
    if (VarIsEmpty(value) || VarIsNull(value)) {
      line += "\\N";
      continue;
    }
    const auto* column = static_cast<const TPgSQLLoaderColumn*>(Column(i));
    TPgTextConverter::AppendValueText(line, value, column->DataType(), options,
                                      static_cast<Word>(column->PgSubDataType()));
  }
  line += '\n';
  net.WriteBuffer(line.data(), 0, static_cast<Integer>(line.size()));
}

void TPgSQLLoader::ReleaseHeldValues() {
  if (!HoldingObjectValues()) return;
  for (Variant& value : pending_values_) {
    if (ReleaseObjectValue(value)) value = Null();
  }
  SetHoldingObjectValues(false);
}

void TPgSQLLoader::Finish() {
  if (copy_prepared_) {
    copy_prepared_ = false;
    try {
      OpenMessage();
      if (use_text_format_) {
        net_->WriteBuffer("\\.\n", 0, 3);
      } else {
        net_->WriteInt16(-1);
      }
      CloseMessage();
      pg_connection_->GetProtocol()->EndCopy();
    } catch (const EPgError& error) {
      message_open_ = false;
      net_ = nullptr;
      command_->Unprepare();
      RaiseServerError(error);
    }
    command_->Unprepare();
  }
  TDalLoader::Finish();
}

void TPgSQLLoader::Reset() {
  ReleaseHeldValues();
  pending_values_.clear();
  value_put_.clear();
  AbandonCopy();
  TDalLoader::Reset();
}

void TPgSQLLoader::RaiseServerError(const EPgError& error) {
  if (pg_connection_ == nullptr) throw EPgError(error);
  pg_connection_->ProcessError(error, nullptr);
}

}  // namespace halvoy
