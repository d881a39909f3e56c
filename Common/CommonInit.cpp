#include "CommonInit.h"

#include "DalDataTypeMap.h"
#include "DalFunctions.h"
#include "DalFilter.h"
#include "DalParser.h"
#include "DalTimeStamp.h"
#include "DalTypes.h"
#include "DalVioTcp.h"
#include "Encoding.h"
#include "MTSCall.h"
#include "MemData.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeDalTimeStamp();
  InitializeEncodings();
  InitializeDalParser();
  InitializeDalFilter();
  InitializeDalFunctions();
  InitializeMemUtils();
  InitializeMemData();
  InitializeDalDataTypeMap();
  InitializeMTSCall();
  InitializeDalVioTcp();
}

void FinalizeCommon() {
  FinalizeDalVioTcp();
  FinalizeMTSCall();
  FinalizeDalDataTypeMap();
  FinalizeMemData();
  FinalizeMemUtils();
  FinalizeDalFunctions();
  FinalizeDalFilter();
  FinalizeDalParser();
  FinalizeEncodings();
  FinalizeDalTimeStamp();
  FinalizeDalTypes();
}

}  // namespace halvoy
