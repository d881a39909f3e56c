/*
 * Makes the common script processor read its scripts with the PostgreSQL parser, TPgParser.
 */
#include "PostgreSql/PgScriptProcessor.h"

#include "PostgreSql/PgParser.h"

namespace halvoy {

HALVOY_DA_SCRIPT_PROCESSOR_IMPL(TPgScriptProcessor, TDAScriptProcessor)

TParserClass TPgScriptProcessor::GetParserClass() const { return ParserClassOf<TPgParser>(); }

}  // namespace halvoy
