// The ODBC command: the statement handle's life, execution and results.
#include "ODBC/OdbcCommand.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Common/CommonConsts.h"
#include "Common/sql/DalParser.h"
#include "Common/store/Blob.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

namespace {

// The first word of each statement of the text as the dialect's lexer splits it at ";",
// upper-cased, "" for a statement that starts with no word; a statement with nothing in it is none.
std::vector<String> StatementVerbs(const String& sql, TParserClass parserClass) {
  TOwned<TParser> parser = parserClass->Create(sql);
  parser->SetSkipBlanks(true);
  parser->SetSkipComments(true);
  std::vector<String> verbs;
  bool starts = true;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    if (code == lxSemicolon) {
      starts = true;
    } else if (starts) {
      starts = false;
      const char first = lexem.empty() ? '\0' : lexem[0];
      const bool word = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
      verbs.push_back(word ? UpperCase(lexem) : String());
    }
  }
  return verbs;
}

// A count a driver does not know (-1) is none; one past the range stops at its top.
Integer StatementCount(SQLLEN rows) {
  return static_cast<Integer>(std::clamp<SQLLEN>(rows, 0, std::numeric_limits<Integer>::max()));
}

}  // namespace

HALVOY_CLASS_IMPL_META(TODBCCommand, TDalCommand, TDalCommandMetaOf<TODBCCommand>)

TSQLInfoClass TODBCCommand::GetSQLInfoClass() { return SQLInfoClassOf<TODBCSQLInfo>(); }

TParserClass TODBCCommand::GetParserClass() { return ParserClassOf<TSQLParser>(); }

TClass TODBCCommand::GetMapRulesClass() { return TODBCMapRules::StaticClass(); }

TClass TODBCCommand::GetParamDescClass() { return TODBCParamDesc::StaticClass(); }

TODBCCommand::~TODBCCommand() {
  if (hstmt_ != nullptr && connection_ != nullptr) FreeStatement();
}

void TODBCCommand::SetConnection(TDalConnection* value) {
  TDalCommand::SetConnection(value);
  connection_ = dynamic_cast<TODBCConnection*>(value);
}

void TODBCCommand::Check(SQLRETURN code) {
  if (IsODBCError(code)) connection_->DoError(SQL_HANDLE_STMT, hstmt_, Component(), code);
}

void TODBCCommand::AllocStatement() {
  SQLHANDLE handle = SQL_NULL_HANDLE;
  // The diagnostics of a refused statement are the connection's.
  connection_->Check(CliAPI()->SQLAllocHandle(SQL_HANDLE_STMT, connection_->HDBC(), &handle));
  hstmt_ = handle;
  if (command_timeout_ != 0)
    Check(CliAPI()->SQLSetStmtAttr(hstmt_, SQL_ATTR_QUERY_TIMEOUT, AttrValue(command_timeout_), 0));
}

void TODBCCommand::InternalPrepare() {
  if (Trim(SQL()).empty()) throw Exception(SNoSQLStatement);
  String text = SQL();
  Check(CliAPI()->SQLPrepare(hstmt_, reinterpret_cast<SQLCHAR*>(text.data()),
                             static_cast<SQLINTEGER>(text.size())));
}

void TODBCCommand::Prepare() {
  if (hstmt_ != nullptr) return;
  if (connection_ == nullptr) throw Exception(SConnectionNotDefined);
  try {
    AllocStatement();
    InternalPrepare();
  } catch (...) {
    if (hstmt_ != nullptr) FreeStatement();
    throw;
  }
  // What a former handle answered does not hold for this one.
  SetCommandType(ckUnknown);
  cursor_state_ = csPrepared;
}

void TODBCCommand::FreeStatement() {
  CliAPI()->SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
  hstmt_ = nullptr;
}

void TODBCCommand::Unprepare() {
  if (hstmt_ != nullptr) FreeStatement();
  cursor_state_ = csInactive;
  TDalCommand::Unprepare();
}

void TODBCCommand::Close() {
  if (hstmt_ != nullptr) CliAPI()->SQLCloseCursor(hstmt_);
}

void TODBCCommand::DetectCommandType() {
  SQLSMALLINT columns = 0;
  Check(CliAPI()->SQLNumResultCols(hstmt_, &columns));
  SetCommandType(columns < 1 ? ckNoResultSet : ckResultSet);
}

void TODBCCommand::InternalExecute() {
  TODBCCliAPI* api = CliAPI();
  statement_counts_.clear();
  BindParams();
  SQLRETURN code = api->SQLExecute(hstmt_);
  if (code == SQL_NEED_DATA) code = PutDataLoop();
  if (code == SQL_NO_DATA) {
    rows_affected_ = 0;
  } else {
    Check(code);
    SQLLEN rows = 0;
    Check(api->SQLRowCount(hstmt_, &rows));
    rows_affected_ = rows;
    switch (param_array_mode_) {
      case 1: {
        // Only the rows of this execution: one at a time when the driver refused the array.
        // Each status counted is marked unused again, so that no row counts twice.
        const auto rows = std::min(param_status_.size(), static_cast<std::size_t>(std::max(BatchIters(), 1)));
        Integer processed = 0;
        for (std::size_t row = 0; row < rows; ++row) {
          processed += param_status_[row] == SQL_PARAM_SUCCESS ? 1 : 0;
          param_status_[row] = SQL_PARAM_UNUSED;
        }
        SetParamsProcessed(ParamsProcessed() + processed);
        break;
      }
      case 2:
        if (array_execution_)
          SetParamsProcessed(static_cast<Integer>(params_processed_));
        else
          SetParamsProcessed(ParamsProcessed() + 1);
        break;
      default: SetParamsProcessed(0); break;
    }
  }
  if (!connection_->DetectFieldsOnPrepare() || CommandType() != ckResultSet) {
    DetectCommandType();
    // Statements without rows may stand before the result.
    if (CommandType() == ckNoResultSet) WalkResults();
  }
  if (!per_row_loop_) ReadOutParams();
}

void TODBCCommand::WalkResults() {
  TODBCCliAPI* api = CliAPI();
  std::vector<Integer> counts{StatementCount(rows_affected_)};
  bool rowsFound = false;
  for (;;) {
    // A driver that runs the statements as their results are taken reports a later one's failure
    // here.
    const SQLRETURN code = api->SQLMoreResults(hstmt_);
    if (code == SQL_NO_DATA) break;
    Check(code);
    SQLLEN rows = 0;
    Check(api->SQLRowCount(hstmt_, &rows));
    counts.push_back(StatementCount(rows));
    DetectCommandType();
    if (CommandType() == ckResultSet) {
      rowsFound = true;
      break;
    }
  }
  if (counts.size() < 2) return;
  // The results are the statements' in order only while there are no more of them than statements;
  // past a result with rows the rest are not known yet.
  const std::vector<String> verbs = StatementVerbs(SQL(), GetParserClass());
  if (rowsFound ? counts.size() > verbs.size() : counts.size() != verbs.size()) return;
  for (std::size_t i = 0; i < counts.size(); ++i) statement_counts_.emplace_back(verbs[i], counts[i]);
}

void TODBCCommand::ResetStmtAttr(SQLINTEGER attribute, SQLPOINTER value) {
  if (hstmt_ != nullptr) CliAPI()->SQLSetStmtAttr(hstmt_, attribute, value, 0);
}

void TODBCCommand::ExecuteRows() {
  const Integer iters = BatchIters();
  const Integer offset = BatchOffset();
  array_execution_ = false;
  if (iters == 1 && offset == 0) {
    InternalExecute();
    return;
  }
  TODBCCliAPI* api = CliAPI();
  if (!IsODBCError(
          api->SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_BIND_TYPE, AttrValue(SQL_PARAM_BIND_BY_COLUMN), 0)) &&
      !IsODBCError(api->SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAMSET_SIZE, AttrValue(iters), 0))) {
    array_execution_ = true;
    try {
      InternalExecute();
    } catch (...) {
      ResetStmtAttr(SQL_ATTR_PARAMSET_SIZE, AttrValue(1));
      throw;
    }
    // A later single row must not be read as an array of the old size.
    ResetStmtAttr(SQL_ATTR_PARAMSET_SIZE, AttrValue(1));
    // The driver may give a result per row as well as per statement.
    statement_counts_.clear();
    return;
  }
  // The driver takes no arrays: one execution per row, the rows affected summed.
  struct TRestore {
    TODBCCommand* command;
    Integer iters, offset;
    ~TRestore() {
      command->SetProp(prBatchIters, iters);
      command->SetProp(prBatchOffset, offset);
      command->per_row_loop_ = false;
    }
  } restore{this, iters, offset};
  Int64 rows = 0;
  per_row_loop_ = true;
  for (Integer i = 0; i < iters; ++i) {
    SetProp(prBatchIters, 1);
    SetProp(prBatchOffset, offset + i);
    InternalExecute();
    ReadOutParams();
    rows += rows_affected_;
  }
  rows_affected_ = rows;
  statement_counts_.clear();
}

void TODBCCommand::Execute() {
  if (cursor_state_ > csPrepared) return;
  const bool preparedHere = !GetPrepared();
  if (preparedHere) Prepare();
  try {
    ExecuteRows();
  } catch (...) {
    if (preparedHere) Unprepare();
    if (!for_record_set_ && AfterExecute()) AfterExecute()(false);
    throw;
  }
  if (!for_record_set_ && !preparedHere) Close();
  if (preparedHere) Unprepare();
  if (!for_record_set_ && AfterExecute()) AfterExecute()(true);
}

void TODBCCommand::InternalExecuteBatch(Integer iters, Integer offset) {
  SetProp(prBatchIters, iters);
  SetProp(prBatchOffset, offset);
  SetParamsProcessed(0);
  const bool preparedHere = !GetPrepared();
  if (preparedHere) Prepare();
  // The driver must not keep pointers to what goes with this call.
  struct TReset {
    TODBCCommand* command;
    bool unprepare;
    ~TReset() {
      command->ResetStmtAttr(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
      command->ResetStmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
      command->param_array_mode_ = 0;
      command->param_status_.clear();
      // A later plain execution runs one row.
      command->SetProp(prBatchIters, 1);
      command->SetProp(prBatchOffset, 0);
      if (unprepare) command->Unprepare();
    }
  } reset{this, preparedHere};
  SQLUINTEGER counts = 0;
  connection_->Check(
      CliAPI()->SQLGetInfo(connection_->HDBC(), SQL_PARAM_ARRAY_ROW_COUNTS, &counts, sizeof counts, nullptr));
  if (counts == SQL_PARC_BATCH) {
    param_array_mode_ = 1;
    // A row the driver does not report on is no success.
    param_status_.assign(static_cast<std::size_t>(std::max(iters, 1)), SQL_PARAM_UNUSED);
    Check(CliAPI()->SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_STATUS_PTR, param_status_.data(), 0));
  } else if (counts == SQL_PARC_NO_BATCH) {
    param_array_mode_ = 2;
    params_processed_ = 0;
    Check(CliAPI()->SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &params_processed_, 0));
  }
  Execute();
}

bool TODBCCommand::FetchNextResult() {
  if (hstmt_ == nullptr) return false;
  TODBCCliAPI* api = CliAPI();
  api->SQLFreeStmt(hstmt_, SQL_UNBIND);
  const SQLRETURN code = api->SQLMoreResults(hstmt_);
  if (code == SQL_NO_DATA) return false;
  Check(code);
  return true;
}

bool TODBCCommand::ReadLongData(TBlob* blob, Integer column, PPieceHeader& reusable, Word dataType) {
  TODBCCliAPI* api = CliAPI();
  TDalBlobData* data = blob->Data();
  const SQLSMALLINT cType = GetCDataType(dataType, 0, false);
  const Integer terminator = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
  const Integer defaultSize = DefaultPieceSize();
  Integer size = defaultSize;
  for (;;) {
    const bool useReusable = reusable != nullptr && size <= defaultSize;
    PPieceHeader piece = useReusable ? reusable : TBlob::AllocPiece(size);
    const Integer room = useReusable ? reusable->Size : size;
    const auto release = [&] {
      if (piece != reusable) data->DeletePiece(piece);
    };
    SQLLEN indicator = 0;
    const SQLRETURN code = api->SQLGetData(hstmt_, static_cast<SQLUSMALLINT>(column), cType,
                                           TDalBlobData::PieceData(piece), room, &indicator);
    if (code == SQL_NO_DATA) {
      release();
      return true;
    }
    if (IsODBCError(code)) {
      release();
      Check(code);
    }
    if (code == SQL_SUCCESS_WITH_INFO && indicator == SQL_NO_TOTAL) indicator = room;
    if (indicator == SQL_NULL_DATA || indicator == 0) {
      release();
      return false;
    }
    Integer used;
    if (indicator < room) {
      used = static_cast<Integer>(indicator);
    } else {
      // The driver filled the piece, less its terminator; the rest comes next.
      used = room - terminator;
      const SQLLEN rest = indicator + 2 * terminator - room;
      size = static_cast<Integer>(std::clamp<SQLLEN>(rest, defaultSize, blob->GetMaxPieceSize()));
    }
    if (piece == reusable) {
      if (used < room / 2) {
        // The reusable piece stays for the next row; the value gets a piece of its own size.
        PPieceHeader exact = TBlob::AllocPiece(std::max(used, 1));
        std::memcpy(TDalBlobData::PieceData(exact), TDalBlobData::PieceData(piece),
                    static_cast<std::size_t>(used));
        piece = exact;
      } else {
        reusable = nullptr;
      }
    } else if (used < room / 2) {
      data->ReallocPiece(piece, std::max(used, 1));
    }
    piece->Used = used;
    data->AppendPiece(piece);
    data->ForgetPosition();
    if (code != SQL_SUCCESS_WITH_INFO) return true;
  }
}

String TODBCCommand::MakeStoredProcCall(const String& name, bool describe) {
  if (describe) InitProcParams(name);
  String userText = "{call " + name + "(";
  String text = userText;
  TParamDescs* params = Params();
  Integer first = 0;
  if (params->Count() > 0 && params->GetItem(0)->GetParamType() == ptResult) {
    userText = "{:" + params->GetItem(0)->GetName() + " = call " + name + "(";
    text = "{? = call " + name + "(";
    first = 1;
  }
  for (Integer i = first; i < params->Count(); ++i) {
    if (i > first) {
      userText += ", ";
      text += ", ";
    }
    userText += ":" + params->GetItem(i)->GetName();
    text += "?";
  }
  userText += ")}";
  text += ")}";
  SetSQLText(text);
  return userText;
}

bool TODBCCommand::SetProp(Integer prop, const Variant& value) {
  if (prop == prCommandTimeout) {
    command_timeout_ = VarToInteger(value);
    return true;
  }
  return TDalCommand::SetProp(prop, value);
}

bool TODBCCommand::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case prCommandTimeout: value = command_timeout_; return true;
    case prRowsAffected: value = rows_affected_; return true;
    default: return TDalCommand::GetProp(prop, value);
  }
}

}  // namespace halvoy
