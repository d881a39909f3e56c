/*
 * Plugs ODBC commands into the portable loader through one factory override.
 */
#include "ODBC/OdbcLoader.h"

#include "ODBC/OdbcCommand.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TODBCLoader, TDalSimpleLoader)

TDalCommand* TODBCLoader::CreateCommand() { return Create<TODBCCommand>(); }

}  // namespace halvoy
