// The command's server side: the protocol choice, prepare, execute and unprepare, inlined and
// bound parameter values.
#include <algorithm>
#include <string_view>
#include <utility>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/sql/DalParser.h"
#include "Common/store/LineBreaks.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/client/PgSQLTransaction.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

bool IsRowKind(TParsedStatementKind kind) {
  return kind == skSelect || kind == skCursor || kind == skSelectNoFrom;
}

// As Trim(text).empty(), without the copy each prepare would make.
bool IsBlankText(const String& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The statement's first word is COMMIT or END (blanks and comments before it skipped).
bool EndsTransactionText(std::string_view sql) {
  std::size_t i = 0;
  const std::size_t n = sql.size();
  for (;;) {
    while (i < n && static_cast<unsigned char>(sql[i]) <= ' ') ++i;
    if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return false;
    } else if (sql.substr(i, 2) == "/*") {
      // Block comments nest.
      std::size_t depth = 1;
      for (i += 2; depth > 0; ++i) {
        if (i + 1 >= n) return false;
        if (sql[i] == '/' && sql[i + 1] == '*') {
          ++depth;
          ++i;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
          --depth;
          ++i;
        }
      }
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < n && ((sql[end] | 0x20) >= 'a' && (sql[end] | 0x20) <= 'z')) ++end;
  const String word(sql.substr(i, end - i));
  return SameText(word, "COMMIT") || SameText(word, "END");
}

}  // namespace

// None without a protocol. Spare sessions given back meanwhile are let go after the unlock.
class TPgSQLCommand::TProtocolLock {
 public:
  explicit TProtocolLock(TPgSQLCommand& command)
      : command_(command),
        protocol_(command.used_connection_ != nullptr ? command.used_connection_->GetProtocol() : nullptr) {
    if (protocol_ != nullptr) protocol_->Lock();
    ++command_.protocol_locks_;
  }
  ~TProtocolLock() {
    if (protocol_ != nullptr) protocol_->Unlock();
    if (--command_.protocol_locks_ == 0) command_.LetGoOfSpareSessions();
  }
  TProtocolLock(const TProtocolLock&) = delete;
  TProtocolLock& operator=(const TProtocolLock&) = delete;

 private:
  TPgSQLCommand& command_;
  TPgSQLProtocol* protocol_;
};

TPgSQLCommand::~TPgSQLCommand() {
  GiveBackSpareConnection(true);
  if (cursor_ != own_cursor_ && cursor_ != nullptr) cursor_->Release();
  own_cursor_->Release();
}

// ---- The spare session -----------------------------------------------------------------------

bool TPgSQLCommand::NeedsSpareConnection() const {
  // A ref cursor lives where the function that opened it ran.
  // A cursor held past its transaction is read on the connection itself, except in Redshift mode.
  return StatementKind() == skSelect && cursor_ == own_cursor_ && record_set_ != nullptr &&
         connection_ != nullptr && !record_set_->GetFetchAll() &&
         (!record_set_->CursorWithHold() || connection_->RedshiftServer()) &&
         !connection_->GetInTransaction();
}

bool TPgSQLCommand::TakesSpareConnection() const {
  return connection_ != nullptr && used_connection_ == connection_ && connection_->MultipleConnections() &&
         connection_->GetConnected() && NeedsSpareConnection();
}

void TPgSQLCommand::TakeSpareConnection(bool spareChecked, const TPgSQLConnection* matched) {
  if (!TakesSpareConnection()) return;
  // The COMMIT that gave the session back is not waited for: its answer comes ahead of this
  // statement's, in one exchange, and its failure is this statement's to tell.
  TPgSQLConnection* spare = connection_->GetSpareConnection(true, spareChecked, matched);
  try {
    // The BEGIN goes out with the statement's first message, or after its first block when the
    // statement opens the transaction itself.
    // Told by the class chain: a dynamic_cast per statement costs more than the check.
    TDalTransaction* transaction = spare->GetInternalTransaction();
    if (Is<TPgSQLTransaction>(transaction))
      static_cast<TPgSQLTransaction*>(transaction)->StartTransactionWithNext(describe_with_execution_);
    else
      transaction->StartTransaction();
  } catch (...) {
    connection_->ReleaseSpareConnection(spare);
    throw;
  }
  used_connection_ = spare;
  spare_commit_owed_ = spare->GetProtocol() != nullptr && spare->GetProtocol()->CommitUnread();
}

TOwned<EPgError> TPgSQLCommand::OwedSpareCommit(bool failed) {
  if (!spare_commit_owed_ || used_connection_ == connection_ || used_connection_ == nullptr) return nullptr;
  TPgSQLProtocol* protocol = used_connection_->GetProtocol();
  if (protocol == nullptr) return nullptr;
  // A statement that failed may have failed before the answer was read: the session then goes
  // back with it unread, and the connection's next statement settles it.
  if (failed && protocol->CommitAnswerUnread()) return nullptr;
  spare_commit_owed_ = false;
  return protocol->TakeCommitFailure();
}

void TPgSQLCommand::GiveBackSpareConnection(bool rollback) noexcept {
  if (used_connection_ == connection_ || used_connection_ == nullptr) return;
  TPgSQLConnection* spare = used_connection_;
  used_connection_ = connection_;
  // A COMMIT's answer still owed goes back with the session (ReleaseSpareConnection).
  spare_commit_owed_ = false;
  spare_checked_ = false;
  // Under an open lock the statement is still failing (an error handler closing the set): its
  // transaction ends as a failed statement's does, not with a COMMIT the server refuses.
  if (protocol_locks_ > 0) rollback = true;
  // What ending its transaction meets is told once, by the statement that failed or, for a COMMIT,
  // by the connection's next statement: the connection's handler the session copied would hear it
  // again, and take a lost session for a second loss (connecting it anew only to drop it).
  const TErrorProc handler = spare->OnError();
  spare->SetOnError(TErrorProc());
  // Kept by the COMMIT sent with the next statement: its settings were just compared, and nothing
  // until it is kept sets one.
  bool matched = false;
  try {
    if (!spare->Valid()) {
      // Its server is gone: there is no transaction left to end.
      spare->Disconnect();
    } else if (spare->GetInTransaction()) {
      if (rollback) {
        spare->GetInternalTransaction()->Rollback();
      } else {
        try {
          matched = connection_ != nullptr && connection_->CommitSpareWithNext(*spare);
          if (!matched) spare->GetInternalTransaction()->Commit();
        } catch (const EPgError&) {
          // Told by the connection's next statement, as a failure read after the give-back is.
          if (connection_ != nullptr) connection_->KeepSpareCommitFailure(std::current_exception());
          throw;
        }
      }
    }
  } catch (...) {
    // A session whose transaction could not be ended is not handed to the next statement.
    try {
      spare->Disconnect();
    } catch (...) {
    }
  }
  spare->SetOnError(handler);
  if (protocol_locks_ > 0) {
    spares_to_let_go_.push_back({spare, connection_});
  } else if (connection_ != nullptr) {
    connection_->ReleaseSpareConnection(spare, matched);
  } else {
    FreeObject(spare);
  }
}

void TPgSQLCommand::LetGoOfSpareSessions() noexcept {
  std::vector<TSpareToLetGo> spares;
  spares.swap(spares_to_let_go_);
  for (TSpareToLetGo& s : spares) {
    if (s.lender != nullptr) {
      s.lender->ReleaseSpareConnection(s.spare);
    } else {
      FreeObject(s.spare);
    }
  }
}

void TPgSQLCommand::SetConnection(TDalConnection* value) {
  if (value == GetConnection()) return;
  // A spare session belongs to the connection that lent it.
  GiveBackSpareConnection(true);
  TDalCommand::SetConnection(value);
  connection_ = dynamic_cast<TPgSQLConnection*>(value);
  used_connection_ = connection_;
}

void TPgSQLCommand::BreakExec() {
  if (cursor_->State() != csInactive && used_connection_ != nullptr) used_connection_->BreakExec();
}

void TPgSQLCommand::Close() { CloseOpenCursor(); }

// ---- Ref cursors -----------------------------------------------------------------------------

void TPgSQLCommand::SetCursor(TDalCursor* value) {
  TPgCursor* cursor = value != nullptr ? dynamic_cast<TPgCursor*>(value) : own_cursor_;
  if (cursor == nullptr) throw Exception(SOperationNotSupported);
  if (cursor == cursor_) return;
  // Held before the old one goes: the old one may be all that keeps it.
  if (cursor != own_cursor_) cursor->AddRef();
  if (cursor_ != own_cursor_) cursor_->Release();
  cursor_ = cursor;
  if (cursor != own_cursor_) {
    native_preparation_ = cursor->State() < csPrepared;
    explicitly_prepared_ = !native_preparation_;
  }
}

namespace {

bool IsOutputParam(const TParamDesc* param) {
  const TParamType type = param->GetParamType();
  return type == ptOutput || type == ptInputOutput || type == ptResult;
}

bool IsOpenCursor(TPgCursor* cursor) {
  return cursor != nullptr && cursor->CanFetch() && cursor->State() < csFetched;
}

}  // namespace

bool TPgSQLCommand::HasRefCursorOutput() const {
  for (Integer i = 0; i < Params()->Count(); ++i) {
    const TParamDesc* param = Params()->GetItem(i);
    if (IsOutputParam(param) && param->GetDataType() == dtCursor) return true;
  }
  return false;
}

Integer TPgSQLCommand::FindOpenCursorParam(Integer start) const {
  for (Integer i = start; i < Params()->Count(); ++i) {
    TParamDesc* param = Params()->GetItem(i);
    if (IsOutputParam(param) && param->GetDataType() == dtCursor &&
        IsOpenCursor(dynamic_cast<TPgCursor*>(param->GetObject())))
      return i;
  }
  return -1;
}

TPgCursor* TPgSQLCommand::FindRefCursorParam() {
  next_cursor_param_ = -1;
  const Integer first = FindOpenCursorParam(0);
  if (first < 0) return nullptr;
  next_cursor_param_ = FindOpenCursorParam(first + 1);
  return static_cast<TPgCursor*>(Params()->GetItem(first)->GetObject());
}

TPgCursor* TPgSQLCommand::NextRefCursorParam() {
  if (next_cursor_param_ < 0 || next_cursor_param_ >= Params()->Count()) {
    next_cursor_param_ = -1;
    return nullptr;
  }
  auto* cursor = dynamic_cast<TPgCursor*>(Params()->GetItem(next_cursor_param_)->GetObject());
  next_cursor_param_ = FindOpenCursorParam(next_cursor_param_ + 1);
  return IsOpenCursor(cursor) ? cursor : nullptr;
}

TParsedStatementKind TPgSQLCommand::ExecKind() const {
  return cursor_ != own_cursor_ ? skCursor : StatementKind();
}

String TPgSQLCommand::StatementText() const {
  if (cursor_ == own_cursor_) return SQL();
  const auto* refCursor = dynamic_cast<const TPgRefCursor*>(cursor_);
  return refCursor != nullptr ? PgSQLInfo()->QuoteNameIfNeeded(refCursor->CursorName()) : String();
}

bool TPgSQLCommand::IsValidBatchSQL() {
  if (TDalCommand::IsValidBatchSQL()) return true;
  const TParsedStatementKind kind = StatementKind();
  if (kind == skInsertOnConflict)
    return connection_ == nullptr || connection_->VersionAtLeast(9, 5) ||
           UpperCase(SQL()).find("ON CONFLICT") == String::npos;
  return kind == skStoredProc || kind == skSelectNoFrom || kind == skDeleteReturning;
}

// ---- The protocol choice -----------------------------------------------------------------------

bool TPgSQLCommand::ReturnsRows() const {
  if (cursor_ != own_cursor_ || IsRowKind(StatementKind()) || CommandType() == ckResultSet) return true;
  const TPgSQLStatement* statement = cursor_->Statement();
  // A simple query (an INSERT ... RETURNING with inlined values, say) tells its columns when it runs.
  return statement != nullptr && (statement->Prepared || cursor_->State() >= csExecuted) &&
         statement->FieldCount() > 0;
}

bool TPgSQLCommand::ChooseSimpleProtocol() const {
  if (connection_ == nullptr || connection_->GetProtocolVersion() == pv20) return true;
  if (execute_mode_ == kPgExecuteSimple) return true;
  // A cursor declared WITH HOLD is a simple query's DECLARE.
  if (record_set_ != nullptr && record_set_->CursorWithHold() && !record_set_->GetFetchAll()) return true;
  // Values to read back into parameters come as a row of the extended protocol.
  // A statement prepared by the command's caller or its record set's is kept parsed on the server.
  if (connection_->GetProtocolVersion() == pv30 || execute_mode_ == kPgExecuteExtended ||
      explicitly_prepared_ || (record_set_ != nullptr && record_set_->ExplicitlyPrepared()) ||
      ReturnsRows() || (StatementKind() == skStoredProc && output_param_count_ > 0))
    return false;
  // Large values travel better as bound parameters than as literals, unless the text holds several
  // statements, which the extended protocol cannot parse. Only then is the text lexed: plain DML
  // goes as a simple query anyway.
  for (const TParamDesc* param : bound_params_) {
    const Word type = param->GetDataType();
    if (type == dtBlob || type == dtMemo || type == dtWideMemo)
      return cursor_ == own_cursor_ && HoldsSeveralStatements(SQL(), GetParserClass());
  }
  return true;
}

bool TPgSQLCommand::UseBinaryFormat(Word dataType, bool forColumn) const {
  if ((forColumn && all_fields_as_text_) || uses_simple_protocol_) return false;
  switch (dataType) {
    case dtUnknown:
    case dtAnsiText:
    case dtGuid:
    case dtPgVoid:
    case dtPgName:
    case dtPgChar:
    case dtPgBit:
    case dtPgVarBit:
    case dtPgGisGeometry: return false;
    case dtObject: return connection_ != nullptr && connection_->CompositeObjects();
    case dtPgInterval: return connection_ == nullptr || !connection_->IntervalAsText();
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: return connection_ != nullptr && connection_->GeometricObjects();
    default: return true;
  }
}

// ---- Prepare and unprepare -----------------------------------------------------------------

void TPgSQLCommand::BuildBindParams() {
  bound_params_.clear();
  output_param_count_ = 0;
  // A ref cursor is fetched by its name alone.
  if (cursor_ != own_cursor_) return;
  for (Integer i = 0; i < Params()->Count(); ++i) {
    TParamDesc* param = Params()->GetItem(i);
    switch (param->GetParamType()) {
      case ptOutput:
      case ptResult:
        ++output_param_count_;
        if (StatementKind() == skStoredProc) bound_params_.push_back(param);
        break;
      case ptInputOutput:
        ++output_param_count_;
        bound_params_.push_back(param);
        break;
      default: bound_params_.push_back(param);
    }
  }
}

void TPgSQLCommand::Prepare() { PrepareAfterCheck(false); }

void TPgSQLCommand::PrepareAfterCheck(bool spareChecked) {
  if (cursor_->State() > csPrepared) return;
  if (cursor_->State() != csInactive && cursor_->Statement() != nullptr && cursor_->Statement()->Prepared)
    return;
  if (cursor_ == own_cursor_ && IsBlankText(SQL())) throw Exception(SPgNoSQLStatement);
  // Once per statement: a second check with nothing between would find what the first left.
  const TPgSQLConnection* matched = nullptr;
  if (connection_ != nullptr && !spareChecked)
    matched = connection_->CheckSpareCommit(TakesSpareConnection());
  // A ref cursor lives on the session that opened it: with that connection gone there is nothing
  // to fetch, and another session would only fail its transaction asking for it. The own cursor
  // is a plain one: only a handed one is looked at.
  if (const auto* refCursor = cursor_ != own_cursor_ ? dynamic_cast<const TPgRefCursor*>(cursor_) : nullptr;
      refCursor != nullptr && refCursor->ConnectionGone())
    throw Exception(SConnectionNotDefined);
  BuildBindParams();
  cursor_->CreateStatement();
  try {
    uses_simple_protocol_ = ChooseSimpleProtocol();
    // Fetching from a ref cursor is fetching from a portal of the transaction that opened it.
    if (cursor_ != own_cursor_ && (used_connection_ == nullptr || !used_connection_->GetInTransaction()))
      throw Exception(SPgRefCursorTransactionRequired);
    if (uses_simple_protocol_) {
      describe_with_execution_ = false;
      spare_checked_ = false;
    } else {
      if (connection_ == nullptr) throw Exception(SConnectionNotDefined);
      // Nothing since the check sets a connection setting: the spare it compared is not compared
      // again.
      TakeSpareConnection(true, matched);
      if (!describe_with_execution_) {
        const TProtocolLock lock(*this);
        InternalPrepare();
        if (const TOwned<EPgError> commit = OwedSpareCommit(false)) throw EPgError(*commit);
      }
      spare_checked_ = describe_with_execution_;
    }
  } catch (const EPgError& error) {
    // The COMMIT before it failed first: that is what the caller must hear.
    const TOwned<EPgError> commit = OwedSpareCommit(true);
    describe_with_execution_ = false;
    cursor_->FreeStatement();
    GiveBackSpareConnection(true);
    RaiseServerError(commit != nullptr ? *commit : error);
  } catch (...) {
    describe_with_execution_ = false;
    cursor_->FreeStatement();
    GiveBackSpareConnection(true);
    throw;
  }
  TDalCommand::Prepare();
}

bool TPgSQLCommand::DescribesWithExecution() const {
  if (connection_ == nullptr || record_set_ == nullptr || cursor_ != own_cursor_ || BatchOwner() != nullptr ||
      explicitly_prepared_ || record_set_->ExplicitlyPrepared() || Params()->Count() > 0 ||
      StatementKind() != skSelect || execute_mode_ == kPgExecuteSimple)
    return false;
  // The formats are chosen before the types are known: text, whose reading gives the binary
  // form's values from servers 12 on (floats in their shortest exact digits). Rows, geometries,
  // date-time objects and decimals keep their binary forms: a time with its zone, for one, is read
  // into local time only from the binary form, and a decimal's range is checked only there.
  // Told by the class chain, as cheaper than a dynamic_cast per statement.
  const TPgSQLProtocol* protocol = connection_->GetProtocol();
  return Is<TPgSQLProtocol30>(protocol) &&
         !static_cast<const TPgSQLProtocol30*>(protocol)->ReducedProtocol() &&
         connection_->VersionAtLeast(12, 0) && !connection_->CompositeObjects() &&
         !connection_->GeometryObjects() && !connection_->PgDateTimeObjects() && !EnableBCD() &&
         !EnableFMTBCD() && !connection_->EnableBCD() && !connection_->EnableFMTBCD();
}

void TPgSQLCommand::PrepareForDescribingExecution() {
  describe_with_execution_ = DescribesWithExecution();
  Prepare();
}

void TPgSQLCommand::InternalPrepare() {
  TPgSQLStatement& statement = *cursor_->Statement();
  TPgSQLProtocol* protocol = used_connection_->GetProtocol();
  std::vector<Integer> types;
  if (use_param_types_ && cursor_ == own_cursor_) {
    for (const TParamDesc* param : bound_params_)
      types.push_back(
          static_cast<Integer>(TPgSQLTypes::GetTypeOID(param->GetDataType(), param->GetSubDataType())));
  }
  // The prepare waits as the execution does, not as the statement that ran last on the session.
  protocol->SetTimeout(command_timeout_);
  protocol->PrepareStatement(statement, StatementText(), types, static_cast<Byte>(ExecKind()));
  if (BatchOwner() == nullptr && statement.ParamCount() != static_cast<Integer>(bound_params_.size()))
    throw Exception(SPgInvalidParams);
  TPgSQLTypes* cache = used_connection_->GetTypes();
  // A row whose attributes have no binary form here goes both ways as composite text.
  const auto binaryRow = [cache](const TPgSQLItemDesc& item) {
    if (item.DataType != dtObject) return true;
    const TPgRowType* rowType = cache->GetRowType(item.TypeOID);
    return rowType == nullptr || rowType->HasBinaryForm();
  };
  for (TPgSQLItemDesc& param : statement.Params) {
    param.DataType = cache->GetTypeCode(param.TypeOID);
    param.FormatCode = UseBinaryFormat(static_cast<Word>(param.DataType), false) && binaryRow(param) ? 1 : 0;
  }
  // Values read back into output parameters come in the same forms as a record set's.
  for (TPgSQLItemDesc& field : statement.Fields) {
    field.DataType = cache->GetTypeCode(field.TypeOID);
    field.FormatCode = UseBinaryFormat(static_cast<Word>(field.DataType), true) && binaryRow(field) ? 1 : 0;
  }
  if (record_set_ != nullptr) record_set_->QueueExtFieldsInfo();
}

void TPgSQLCommand::Unprepare() {
  // A ref cursor prepared by whoever handed it over stays theirs to unprepare.
  const bool own = cursor_ == own_cursor_;
  if (!own && !native_preparation_) return;
  bound_params_.clear();
  describe_with_execution_ = false;
  spare_checked_ = false;
  try {
    if (GetPrepared()) {
      const TProtocolLock lock(*this);
      // On a spare session the COMMIT that gives it back follows at once: the close travels with it.
      InternalUnprepare(own && used_connection_ != connection_ && used_connection_ != nullptr &&
                        used_connection_->GetInTransaction());
    }
  } catch (...) {
    explicitly_prepared_ = false;
    if (own) GiveBackSpareConnection(true);
    throw;
  }
  explicitly_prepared_ = false;
  // The spare session is the own statement's, which a ref cursor read from it may outlive.
  if (own) GiveBackSpareConnection(false);
  TDalCommand::Unprepare();
}

void TPgSQLCommand::ForgetLostStatement() {
  describe_with_execution_ = false;
  GiveBackSpareConnection(true);
  cursor_->FreeStatement();
  bound_params_.clear();
  explicitly_prepared_ = false;
  TDalCommand::Unprepare();
}

void TPgSQLCommand::InternalUnprepare(bool withNext) {
  CloseOpenCursor();
  TPgSQLStatement* statement = cursor_->Statement();
  if (statement != nullptr && !uses_simple_protocol_ && used_connection_ != nullptr &&
      used_connection_->GetProtocol() != nullptr) {
    if (withNext)
      used_connection_->GetProtocol()->UnprepareStatementWithNext(*statement);
    else
      used_connection_->GetProtocol()->UnprepareStatement(*statement);
  }
  cursor_->FreeStatement();
}

void TPgSQLCommand::CloseOpenCursor() {
  TPgSQLStatement* statement = cursor_->Statement();
  if (cursor_->State() < 4 || statement == nullptr || used_connection_ == nullptr) return;
  TPgSQLProtocol* protocol = used_connection_->GetProtocol();
  cursor_->SetState(csPrepared);
  if (protocol == nullptr) return;
  const TProtocolLock lock(*this);
  try {
    // Rows the server still sends for this statement are read and dropped, so the next statement
    // reads its own reply.
    if (protocol->State() == psFetching && protocol->ActiveStatement() == statement) {
      // Without a callback a row is skipped whole.
      for (Integer row = 0; protocol->State() == psFetching;)
        row = protocol->FetchRows(*statement, row + 1000, nullptr, nullptr, nullptr, row);
    }
    protocol->CloseCursor(*statement);
  } catch (const Exception&) {
    // The rows were being dropped: an error among them, or a connection gone meanwhile, leaves
    // nothing open to close. The next statement meets a lost connection on its own.
  }
}

// ---- Execute -------------------------------------------------------------------------------

bool TPgSQLCommand::ServerStateDisagrees() const {
  // A statement its execution will describe is sent whole by that execution.
  if (describe_with_execution_) return false;
  const TPgSQLStatement* statement = cursor_->Statement();
  const bool onServer = statement != nullptr && statement->Prepared;
  return onServer == uses_simple_protocol_;
}

void TPgSQLCommand::Execute() {
  if (cursor_->State() > csPrepared) return;
  if (connection_ != nullptr && !std::exchange(spare_checked_, false))
    connection_->CheckSpareCommit(TakesSpareConnection());
  const bool wasPrepared = GetPrepared();
  // An unprepare between gives a spare session back, whose failure the next check tells.
  bool spareChecked = true;
  try {
    if (!wasPrepared) {
      PrepareAfterCheck(true);
    } else if (ServerStateDisagrees() && (cursor_ == own_cursor_ || native_preparation_)) {
      // The statement was dropped from the server, or is held there while the text would be
      // sent whole: prepared afresh, it runs as the protocol it was prepared for.
      const bool explicitly = explicitly_prepared_;
      Unprepare();
      explicitly_prepared_ = explicitly;
      Prepare();
      spareChecked = false;
    }
    TakeSpareConnection(spareChecked);
    const bool describing = describe_with_execution_;
    try {
      const TProtocolLock lock(*this);
      InternalExecute();
    } catch (...) {
      if (describing) {
        // As a refused prepare leaves it: nothing of the statement stays, and the spare session's
        // transaction is rolled back.
        ForgetLostStatement();
        throw;
      }
      // A simple query is prepared only on this side: unprepared, the next run chooses its
      // protocol again from the parameters it then has.
      if (wasPrepared && uses_simple_protocol_ && GetPrepared()) {
        try {
          Unprepare();
        } catch (const Exception&) {
          // The statement's own error is the one to report.
        }
      }
      throw;
    }
    if (!wasPrepared && record_set_ == nullptr) Unprepare();
  } catch (...) {
    if (!wasPrepared && GetPrepared()) {
      try {
        Unprepare();
      } catch (const Exception&) {
        // The statement's own error is the one to report.
      }
    }
    GiveBackSpareConnection(true);
    if (record_set_ == nullptr && AfterExecute()) AfterExecute()(false);
    throw;
  }
  if (record_set_ == nullptr && AfterExecute()) AfterExecute()(true);
}

void TPgSQLCommand::InternalExecute() {
  if (connection_ == nullptr) throw Exception(SConnectionNotDefined);
  TPgSQLStatement& statement = *cursor_->Statement();
  TPgSQLProtocol* protocol = used_connection_->GetProtocol();
  const Byte savedState = cursor_->State();
  try {
    WriteLargeObjectParams();
    // 0 lifts the transport's wait for the reply: a long statement is not a lost connection.
    protocol->SetTimeout(command_timeout_);
    const TParsedStatementKind kind = ExecKind();
    // The tags of a run add up (a batch sends several); a prepared statement run again starts over.
    protocol->SetRowsAffected(statement, 0);
    if (uses_simple_protocol_) {
      protocol->ExecuteSimpleQuery(statement, cursor_ == own_cursor_ ? InlineParams() : StatementText(),
                                   static_cast<Byte>(kind));
    } else if (describe_with_execution_) {
      describe_with_execution_ = false;
      // The own statement's text is read where it is.
      if (cursor_ == own_cursor_)
        protocol->ExecuteDescribing(statement, SQL(), static_cast<Byte>(kind));
      else
        protocol->ExecuteDescribing(statement, StatementText(), static_cast<Byte>(kind));
      // The columns come in text, as the answer describes them.
      TPgSQLTypes* cache = used_connection_->GetTypes();
      for (TPgSQLItemDesc& field : statement.Fields) field.DataType = cache->GetTypeCode(field.TypeOID);
    } else {
      protocol->BindAndExecute(statement, IsRowKind(kind), &TPgSQLCommand::WriteParamValue, this);
    }
    cursor_->SetState(csExecuted);
    if (const TOwned<EPgError> commit = OwedSpareCommit(false)) {
      // The COMMIT before it failed, which this open must tell: its rows are dropped, its names
      // closed and its transaction rolled back (a result that ends in its first block too, which
      // would otherwise commit at once), so nothing of a run reported as failed is kept.
      statement.KeepsTransaction = true;
      InternalUnprepare(true);
      GiveBackSpareConnection(true);
      throw EPgError(*commit);
    }
    // A record set's rows are its own; only a call whose outputs name its cursors, run before the
    // record set knows what it returns, reads its row into the parameters.
    if (HasOutputParams() && HasOutParamsToRead() &&
        (record_set_ == nullptr || (CommandType() != ckResultSet && HasRefCursorOutput())))
      ReadOutParams();
    if (record_set_ == nullptr) CloseOpenCursor();
    last_row_oid_ = protocol->GetLastInsertOID(statement);
    used_connection_->SetLastRowOID(last_row_oid_);
    rows_affected_ = IsRowKind(kind) ? 0 : protocol->GetRowsAffected(statement);
    statement_counts_.clear();
    if (statement.CommandCounts.size() > 1) statement_counts_ = statement.CommandCounts;
    // After a failed statement the server answers COMMIT with ROLLBACK and no error: nothing was
    // kept, which the caller must hear, as a commit asked of the connection tells it.
    if (!statement.CommandCounts.empty() && SameText(statement.CommandCounts.front().first, "ROLLBACK") &&
        EndsTransactionText(StatementText()))
      throw EPgError(psError, SPgCommitRolledBack);
  } catch (const EPgError& error) {
    cursor_->SetState(savedState);
    rows_affected_ = 0;
    statement_counts_.clear();
    const TOwned<EPgError> commit = OwedSpareCommit(true);
    RaiseServerError(commit != nullptr ? *commit : error);
  } catch (...) {
    cursor_->SetState(savedState);
    rows_affected_ = 0;
    statement_counts_.clear();
    throw;
  }
}

namespace {

// A cached object with content stored as a new server object on the given session: writing over
// the one an earlier run stored would change the rows that name it. The content stays cached, so
// the object keeps no connection that could go before the parameter does.
void StoreLargeObject(TSharedObject* value, TPgSQLConnection* on) {
  auto* object = dynamic_cast<TPgSQLLargeObject*>(value);
  // Without content the parameter goes as null.
  if (object == nullptr || !object->ObjectCached() || object->IsEmpty()) return;
  object->SetOID(0);
  {
    const TLargeObjectSession session(*object, on);
    object->WriteBlob();
  }
  object->SavePreviousOID();
}

bool WritesLargeObject(const TParamDesc& param) {
  if (param.GetDataType() != dtPgLargeObject) return false;
  const TParamType direction = param.GetParamType();
  return direction == ptUnknown || direction == ptInput || direction == ptInputOutput;
}

}  // namespace

void TPgSQLCommand::WriteLargeObjectParams() {
  for (Integer i = 0; i < Params()->Count(); ++i) {
    TParamDesc* param = Params()->GetItem(i);
    // Rows of an array are stored by the batch that runs them.
    if (WritesLargeObject(*param) && param->GetArraySize() <= 1)
      StoreLargeObject(param->GetObject(), used_connection_);
  }
}

void TPgSQLCommand::WriteLargeObjectRows(Integer iters, Integer offset) {
  for (Integer i = 0; i < Params()->Count(); ++i) {
    TParamDesc* param = Params()->GetItem(i);
    if (!WritesLargeObject(*param) || param->GetArraySize() <= 1) continue;
    for (Integer row = offset; row < offset + iters && row < param->GetArraySize(); ++row)
      if (!param->GetItemNull(row)) StoreLargeObject(param->GetItemObject(row), connection_);
  }
}

void TPgSQLCommand::RaiseServerError(const EPgError& error) {
  if (connection_ == nullptr) throw;
  connection_->ProcessError(error, Component());
}

// ---- Parameter values ----------------------------------------------------------------------

TPgTextOptions TPgSQLCommand::TextOptions() const {
  TPgTextOptions options;
  options.ClientEncoding = connection_ != nullptr ? connection_->ClientEncoding() : nullptr;
  options.Quote = true;
  options.WithTimeZone = true;
  options.PrefixAllowed = connection_ == nullptr || connection_->VersionAtLeast(8, 2);
  options.Utf16Source = connection_ != nullptr && connection_->UseUnicode();
  options.ClientIsServerEncoding =
      connection_ == nullptr || connection_->ValueSettings().ClientIsServerEncoding;
  options.Octal = connection_ != nullptr && connection_->ServerIsUnicode();
  options.MoneyFractionDigits = connection_ != nullptr ? connection_->MoneyFractionDigits() : 2;
  return options;
}

namespace {

// A parameter's value as it goes to the server: text under the line-end flag with LF line ends.
Variant ItemValue(TParamDesc& param, Integer row) {
  Variant value = param.GetItemValue(row);
  return param.GetConvertEOL() ? CollapseLineBreaks(value) : value;
}

}  // namespace

String TPgSQLCommand::ParamLiteral(TParamDesc* param, Integer row, const TPgTextOptions& options) const {
  if (param->GetItemNull(row) || param->GetDataType() == dtCursor) return "null";
  return TPgTextConverter::ValueToText(ItemValue(*param, row), param->GetDataType(), options,
                                       param->GetSubDataType());
}

String TPgSQLCommand::InlineParams() const {
  if (ParamsInfo()->Count() == 0) return SQL();
  AnsiStringBuilder sb(static_cast<Integer>(SQL().size() + 64));
  AppendCopy(sb, 0, static_cast<Integer>(SQL().size()), 0, true, 0, TextOptions());
  return sb.ToString();
}

void TPgSQLCommand::AppendCopy(AnsiStringBuilder& sb, Integer from, Integer to, Integer copy,
                               bool inlineValues, Integer rowOffset, const TPgTextOptions& options) const {
  const String& sql = SQL();
  TDAParamsInfo* positions = ParamsInfo();
  const Integer count = positions->Count();
  Integer mark = from;
  for (Integer i = 0; i < count; ++i) {
    const TDAParamInfo* info = positions->Items(i);
    const Integer start = info->StartPosition - 1;
    if (start < from || start >= to) continue;
    sb.Append(
        std::string_view(sql).substr(static_cast<std::size_t>(mark), static_cast<std::size_t>(start - mark)));
    mark = info->EndPosition - 1;
    TParamDesc* param = info->ParamRef;
    if (param == nullptr) {
      // A marker no parameter stands for goes to the server as it is, which names it.
      sb.Append(std::string_view(sql).substr(static_cast<std::size_t>(start),
                                             static_cast<std::size_t>(mark - start)));
    } else if (inlineValues) {
      sb.Append(ParamLiteral(param, rowOffset + copy, options));
    } else {
      sb.AppendChar('$');
      sb.Append(IntToStr(copy * count + i + 1));
    }
  }
  sb.Append(
      std::string_view(sql).substr(static_cast<std::size_t>(mark), static_cast<std::size_t>(to - mark)));
}

void TPgSQLCommand::WriteParamValue(void* data, TPgSQLNet& net, Integer index, const TPgSQLItemDesc& item) {
  auto* command = static_cast<TPgSQLCommand*>(data);
  TParamDesc* param = nullptr;
  Integer row = 0;
  if (auto* owner = static_cast<TPgSQLCommand*>(command->BatchOwner())) {
    // Batch markers run over the copies: marker i of copy c is number c * positions + i.
    const Integer positions = owner->ParamsInfo()->Count();
    param = owner->ParamsInfo()->Items(index % positions)->ParamRef;
    row = command->BatchOffset() + index / positions;
  } else {
    param = command->bound_params_.at(static_cast<std::size_t>(index));
  }
  const TPgValueSettings settings = command->used_connection_->ValueSettings();
  if (param == nullptr || param->GetItemNull(row)) {
    TPgBinaryConverter::WriteValue(Null(), net, true, settings, nullptr, 0, dtUnknown);
    return;
  }
  // The server's described type decides the form; a text-format value goes as text.
  Word dataType = static_cast<Word>(item.DataType);
  Word subType = 0;
  if (item.FormatCode == 0 || dataType == dtUnknown) {
    dataType = dtAnsiText;
  } else if (param->GetDataType() == dataType) {
    subType = param->GetSubDataType();
  }
  Variant value = ItemValue(*param, row);
  // A row object bound in text goes as its composite text.
  if (dataType == dtAnsiText && item.DataType == dtObject) {
    if (auto* held = PgHeldObject<TPgRow>(value)) value = Variant(held->GetAsString());
  }
  // A row given as composite text is laid out by the type the server described.
  TObjectType* rowType =
      dataType == dtObject ? command->used_connection_->GetTypes()->GetRowType(item.TypeOID) : nullptr;
  TPgBinaryConverter::WriteValue(value, net, true, settings, rowType, subType, dataType);
}

}  // namespace halvoy
