/*
 * Names TPgParser as the parser class; the rest of the script processing is inherited.
 */
#include "PostgreSql/tools/PgScriptProcessor.h"

#include "PostgreSql/client/PgParser.h"

namespace halvoy {

HALVOY_DA_SCRIPT_PROCESSOR_IMPL(TPgScriptProcessor, TDAScriptProcessor)

TParserClass TPgScriptProcessor::GetParserClass() const { return ParserClassOf<TPgParser>(); }

}  // namespace halvoy
