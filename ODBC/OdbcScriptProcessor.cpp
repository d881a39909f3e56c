#include "ODBC/OdbcScriptProcessor.h"

#include "Common/components/DADataSet.h"
#include "Common/components/DATransaction.h"
#include "ODBC/OdbcClasses.h"
#include "ODBC/OdbcOmniProvider.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

using namespace odbc;

HALVOY_DA_SCRIPT_PROCESSOR_IMPL(TODBCScriptProcessor, TDAScriptProcessor)

namespace {

// Whether the connected driver takes one statement per call: it reports no batch support, or
// cannot tell.
bool TakesOneStatement(TODBCConnection& connection) {
  SQLUINTEGER support = 0;
  if (IsODBCError(connection.CliAPI()->SQLGetInfo(connection.HDBC(), SQL_BATCH_SUPPORT, &support,
                                                  sizeof support, nullptr)))
    return true;
  return support == 0;
}

}  // namespace

TParserClass TODBCScriptProcessor::GetParserClass() const { return ParserClassOf<TODBCParser>(); }

TODBCConnection* TODBCScriptProcessor::DriverConnection() const {
  TCustomDAConnection* connection =
      Owner()->DataSet() != nullptr ? Owner()->DataSet()->GetUsedConnection() : Owner()->Connection();
  if (connection == nullptr) return nullptr;
  if (!connection->Connected()) {
    if (connection->Pooling()) return nullptr;
    // A failure to connect is left to the statement's run, which reports it through the script's
    // error event.
    try {
      connection->Connect();
    } catch (const Exception&) {
      return nullptr;
    }
  }
  auto* server = dynamic_cast<TODBCConnection*>(TDBAccessUtils::GetServerConnection(connection));
  return server != nullptr && server->GetConnected() ? server : nullptr;
}

bool TODBCScriptProcessor::OneStatementPerCall() const {
  TODBCConnection* connection = DriverConnection();
  return connection == nullptr || TakesOneStatement(*connection);
}

bool TODBCScriptProcessor::CanAddToBatch(const String& sql) {
  return !OneStatementPerCall() && TDAScriptProcessor::CanAddToBatch(sql);
}

void TODBCScriptProcessor::CheckStatement(String& sql, Integer statementType, bool& omit) {
  TDAScriptProcessor::CheckStatement(sql, statementType, omit);
  if (omit) return;
  if (!OneStatementPerCall()) return;
  // The comments that lead the statement go, and so does any other comment that holds a
  // delimiter (a blank in its place); the rest is sent as written.
  TOwned<TParser> parser = CreateParser(sql);
  String lexem;
  String sent;
  bool leading = true;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    const auto start = static_cast<std::size_t>(parser->PrevPos());
    const String text = sql.substr(start, static_cast<std::size_t>(parser->CurrPos()) - start);
    if (code == LexemComment) {
      if (!leading && text.find(';') != String::npos)
        sent += ' ';
      else if (!leading)
        sent += text;
      continue;
    }
    if (code != LexemBlank) leading = false;
    if (!leading) sent += text;
  }
  sql = sent;
}

}  // namespace halvoy
