// The PostgreSQL provider's numbered properties (from 1001, beside the common ones of the server
// layer) and the protocol version setting.
#pragma once

#include "platform/rtl/EnumInfo.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The last inserted row's OID; the server layer leaves id 35 to the provider.
inline constexpr Integer prLastRowOID = 35;

inline constexpr Integer prSchema = 1001;
inline constexpr Integer prCharset = 1003;
inline constexpr Integer prPgDateTimeObjects = 1005;
inline constexpr Integer prIntervalAsText = 1006;
inline constexpr Integer prGeometricObjects = 1007;
inline constexpr Integer prCompositeObjects = 1008;
inline constexpr Integer prUnpreparedExecute = 1009;
inline constexpr Integer prOIDAsInt = 1010;
inline constexpr Integer prCacheBlobs = 1011;
inline constexpr Integer prDeferredBlobRead = 1012;
inline constexpr Integer prUnknownAsString = 1015;
inline constexpr Integer prProtocolVersion = 1017;
inline constexpr Integer prSSLMode = 1018;
inline constexpr Integer prBufferSize = 1025;
inline constexpr Integer prTextMode = 1026;
inline constexpr Integer prUseParamTypes = 1027;
inline constexpr Integer prCursorWithHold = 1028;
inline constexpr Integer prApplicationName = 1029;
inline constexpr Integer prNumericLimits = 1030;
inline constexpr Integer prDomainBaseTypes = 1031;
inline constexpr Integer prDeliverNoticesAtOnce = 1033;
inline constexpr Integer prMessagesCharset = 1034;
inline constexpr Integer prRedshiftServer = 1035;
inline constexpr Integer prUseIdentity = 1037;
inline constexpr Integer prReducedProtocolServer = 1038;
inline constexpr Integer prAddDelete = 1039;
inline constexpr Integer prGeometryObjects = 1040;

enum TProtocolVersion : Byte { pv20, pv30, pvAuto };
HALVOY_ENUM_INFO(TProtocolVersion, pv20, pv30, pvAuto)

}  // namespace halvoy
