// The ODBC script processor: scripts split with the provider's lexer. A driver that takes one
// statement per call (it reports no batch support) gets one at a time, batches or not, and
// without the comments that lead it: such a driver may read a delimiter inside a comment as the
// start of a second statement; a comment inside a statement that holds one goes too.
#pragma once

#include "Common/components/DAScript.h"

namespace halvoy {

class TODBCConnection;

class TODBCScriptProcessor : public TDAScriptProcessor {
  HALVOY_CLASS(TODBCScriptProcessor, TDAScriptProcessor)
 public:
  using TDAScriptProcessor::TDAScriptProcessor;
  TParserClass GetParserClass() const override;

 protected:
  // Joins statements only for a driver known to take several in one call.
  bool CanAddToBatch(const String& sql) override;
  void CheckStatement(String& sql, Integer statementType, bool& omit) override;

 private:
  // The ODBC connection the statements run on, connected as a run would connect it; none when
  // the script has no connection, it is another provider's or it is pooled and not connected.
  TODBCConnection* DriverConnection() const;
  // Whether statements go to the driver one per call: it takes no batches, or it cannot be asked
  // (the connection is pooled and not yet connected).
  bool OneStatementPerCall() const;
};

}  // namespace halvoy
