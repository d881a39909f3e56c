/*
 * Narrows the base dump processor's query to a single forward read, setting it read-only and
 * one-way before handing it over.
 */
#include "ODBC/OdbcDump.h"

#include "Common/components/DADataSet.h"

namespace halvoy {

HALVOY_DUMP_PROCESSOR_IMPL(TCustomODBCDumpProcessor, TDADumpProcessor)

TOwned<TCustomDADataSet> TCustomODBCDumpProcessor::CreateQuery() {
  TOwned<TCustomDADataSet> query = TDADumpProcessor::CreateQuery();
  query->SetReadOnly(true);
  query->SetUniDirectional(true);
  return query;
}

}  // namespace halvoy
