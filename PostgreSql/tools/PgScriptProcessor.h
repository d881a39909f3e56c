// The script processor of PostgreSQL: scripts split with the PostgreSQL lexer, so dollar-quoted
// bodies, E'...' strings and "#" in names never end a statement.
#pragma once

#include "Common/components/DAScript.h"

namespace halvoy {

class TPgScriptProcessor : public TDAScriptProcessor {
  HALVOY_CLASS(TPgScriptProcessor, TDAScriptProcessor)
 public:
  using TDAScriptProcessor::TDAScriptProcessor;
  TParserClass GetParserClass() const override;
};

}  // namespace halvoy
