/*
 * Starts and stops the Common library by calling the start and stop functions of its units in a
 * fixed order. InitializeCommon has to run before the units are used and FinalizeCommon after
 * their last use.
 */
#include "Common/CommonInit.h"

#include "Common/base/DalFunctions.h"
#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "Common/base/Encoding.h"
#include "Common/base/MTSCall.h"
#include "Common/base/MemUtils.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DalMonitorClient.h"
#include "Common/crypto/DalRandom.h"
#include "Common/server/DalConnectionPool.h"
#include "Common/server/DalServerEnumerator.h"
#include "Common/server/DalSqlInfo.h"
#include "Common/sql/DalParser.h"
#include "Common/store/DalFilter.h"
#include "Common/store/MemData.h"
#include "Common/types/DalDataTypeMap.h"
#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVioTcp.h"

namespace halvoy {

// The order matters where one unit uses another; a new unit goes after those it needs.
void InitializeCommon() {
  InitializeDalTypes();
  InitializeDalTimeStamp();
  InitializeEncodings();
  InitializeDalParser();
  InitializeDalFilter();
  InitializeDalFunctions();
  InitializeMemUtils();
  InitializeDalRandom();
  InitializeMemData();
  InitializeDalDataTypeMap();
  InitializeMTSCall();
  InitializeDalVioTcp();
  InitializeDalSecureConnection();
  InitializeDalSqlInfo();
  InitializeDalServerEnumerator();
  InitializeDAOptions();
  InitializeDalConnectionPool();
}

// Runs the start order backwards, so that a unit goes before those it may rest on. Two places
// differ: the monitor client has no start call above, and the secure connection stops before the
// SQL info unit.
void FinalizeCommon() {
  FinalizeDalMonitorClient();
  FinalizeDalConnectionPool();
  FinalizeDAOptions();
  FinalizeDalServerEnumerator();
  FinalizeDalSecureConnection();
  FinalizeDalSqlInfo();
  FinalizeDalVioTcp();
  FinalizeMTSCall();
  FinalizeDalDataTypeMap();
  FinalizeMemData();
  FinalizeDalRandom();
  FinalizeMemUtils();
  FinalizeDalFunctions();
  FinalizeDalFilter();
  FinalizeDalParser();
  FinalizeEncodings();
  FinalizeDalTimeStamp();
  FinalizeDalTypes();
}

}  // namespace halvoy
