#include "CommonInit.h"

#include "DalDataTypeMap.h"
#include "DalFunctions.h"
#include "DalParser.h"
#include "DalTypes.h"
#include "DalVioTcp.h"
#include "Encoding.h"
#include "MTSCall.h"
#include "MemData.h"
#include "MemUtils.h"

namespace halvoy {

void InitializeCommon() {
  InitializeDalTypes();
  InitializeEncodings();
  InitializeDalParser();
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
  FinalizeDalParser();
  FinalizeEncodings();
  FinalizeDalTypes();
}

}  // namespace halvoy
