// The ODBC dump processor: the base's script of DELETE and INSERT lines, read through a query
// that only moves forward.
#pragma once

#include "Common/components/DADump.h"

namespace halvoy {

class TCustomODBCDumpProcessor : public TDADumpProcessor {
  HALVOY_CLASS(TCustomODBCDumpProcessor, TDADumpProcessor)
 public:
  using TDADumpProcessor::TDADumpProcessor;
  // Read-only and one-way, connected, without the extended field information.
  TOwned<TCustomDADataSet> CreateQuery() override;
};

}  // namespace halvoy
