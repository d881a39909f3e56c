// The ODBC command: the statement handle's life, execution and results.
#include "ODBC/OdbcCommand.h"

#include "Common/CommonConsts.h"
#include "Common/sql/DalParser.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

HALVOY_CLASS_IMPL_META(TODBCCommand, TDalCommand, TDalCommandMetaOf<TODBCCommand>)

TSQLInfoClass TODBCCommand::GetSQLInfoClass() { return SQLInfoClassOf<TODBCSQLInfo>(); }

TParserClass TODBCCommand::GetParserClass() { return ParserClassOf<TSQLParser>(); }

TClass TODBCCommand::GetMapRulesClass() { return TODBCMapRules::StaticClass(); }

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
  const SQLRETURN code = api->SQLExecute(hstmt_);
  if (code == SQL_NO_DATA) {
    rows_affected_ = 0;
  } else {
    Check(code);
    SQLLEN rows = 0;
    Check(api->SQLRowCount(hstmt_, &rows));
    rows_affected_ = rows;
  }
  if (!connection_->DetectFieldsOnPrepare() || CommandType() == ckNoResultSet) {
    DetectCommandType();
    // A leading statement without rows may stand before the result.
    if (CommandType() == ckNoResultSet && api->SQLMoreResults(hstmt_) == SQL_SUCCESS) DetectCommandType();
  }
}

void TODBCCommand::Execute() {
  if (cursor_state_ > csPrepared) return;
  const bool preparedHere = !GetPrepared();
  if (preparedHere) Prepare();
  try {
    InternalExecute();
  } catch (...) {
    if (preparedHere) Unprepare();
    if (!for_record_set_ && AfterExecute()) AfterExecute()(false);
    throw;
  }
  if (!for_record_set_ && !preparedHere) Close();
  if (preparedHere) Unprepare();
  if (!for_record_set_ && AfterExecute()) AfterExecute()(true);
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

String TODBCCommand::MakeStoredProcCall(const String& name, bool) {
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
