// The ODBC dataset service and its SQL generator: index parameters named F_n, and a dataset that
// moves to the statement's next result.
#pragma once

#include "Common/components/DADataSetService.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DASQLGenerator.h"

namespace halvoy {

class TCustomODBCSQLGenerator : public TDASQLGenerator {
  HALVOY_CLASS(TCustomODBCSQLGenerator, TDASQLGenerator)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  String MakeIndexParamName(const String& text) const override { return "F_" + text; }
  // The number after "F_", or -1 for any other name.
  Integer ParseIndexParamName(const String& name) const override;
};

class TCustomODBCDataSetService : public TDADataSetService {
  HALVOY_CLASS(TCustomODBCDataSetService, TDADataSetService)
 public:
  using TDADataSetService::TDADataSetService;
  void CreateSQLGenerator() override;
  // A dataset that is not read-only may be modified while any of its fields can be, one-way
  // datasets included.
  bool GetCanModify() const override;
  bool GetUpdatesAllowed() const override;
  // Opens a closed dataset; an open one moves to the statement's next result with rows, or is
  // left closed and answers false when there is none.
  bool OpenNext() override;
};

// Fixed-length texts keep their own data types, so that parameters of them are bound as
// fixed-length character data.
class TCustomODBCFieldTypeMap : public TDAFieldTypeMap {
  HALVOY_CLASS(TCustomODBCFieldTypeMap, TDAFieldTypeMap)
 public:
  static Word GetDataType(TFieldType fieldType, Word subDataType);
};

}  // namespace halvoy
