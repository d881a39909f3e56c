// The PostgreSQL provider's own data-type codes (above the record store's), the sub data types that
// change a conversion, and the server type OIDs the client knows by number.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

inline constexpr Word dtPgVoid = 100;
inline constexpr Word dtPgName = 101;
inline constexpr Word dtPgChar = 102;
inline constexpr Word dtPgNumeric = 105;  // numeric with a precision (a sub data type)
inline constexpr Word dtPgSingle = 106;   // float4 (a sub data type)
inline constexpr Word dtOID = 107;
inline constexpr Word dtPgLargeObject = 108;
inline constexpr Word dtPgDate = 109;
inline constexpr Word dtPgTime = 110;
inline constexpr Word dtPgTimeStamp = 111;
inline constexpr Word dtPgInterval = 112;
inline constexpr Word dtPgTimeStampTZ = 113;
inline constexpr Word dtPgTimeTZ = 114;
inline constexpr Word dtPgPoint = 115;
inline constexpr Word dtPgLSeg = 116;
inline constexpr Word dtPgBox = 117;
inline constexpr Word dtPgPath = 118;
inline constexpr Word dtPgPolygon = 119;
inline constexpr Word dtPgCircle = 120;
inline constexpr Word dtPgBit = 121;
inline constexpr Word dtPgVarBit = 122;
inline constexpr Word dtPgNumericFloating = 123;  // numeric without a precision (a sub data type)
inline constexpr Word dtPgJsonb = 124;
inline constexpr Word dtPgLine = 125;
inline constexpr Word dtPgGisGeometry = 200;

// The kinds a field holds as a value object of its own (a row, a date-time, an interval, a
// geometric value, a PostGIS geometry).
constexpr bool IsPgValueObjectType(Word dataType) noexcept {
  return dataType == 35 || (dataType >= dtPgDate && dataType <= dtPgTimeStampTZ) ||
         (dataType >= dtPgPoint && dataType <= dtPgCircle) || dataType == dtPgLine ||
         dataType == dtPgGisGeometry;
}

// Type OIDs of the server's catalogue.
inline constexpr Integer kPgOidBool = 16;
inline constexpr Integer kPgOidBytea = 17;
inline constexpr Integer kPgOidName = 19;
inline constexpr Integer kPgOidInt8 = 20;
inline constexpr Integer kPgOidInt2 = 21;
inline constexpr Integer kPgOidInt4 = 23;
inline constexpr Integer kPgOidText = 25;
inline constexpr Integer kPgOidOid = 26;
inline constexpr Integer kPgOidJson = 114;
inline constexpr Integer kPgOidPoint = 600;
inline constexpr Integer kPgOidLSeg = 601;
inline constexpr Integer kPgOidPath = 602;
inline constexpr Integer kPgOidBox = 603;
inline constexpr Integer kPgOidPolygon = 604;
inline constexpr Integer kPgOidLine = 628;
inline constexpr Integer kPgOidCidr = 650;
inline constexpr Integer kPgOidFloat4 = 700;
inline constexpr Integer kPgOidFloat8 = 701;
inline constexpr Integer kPgOidCircle = 718;
inline constexpr Integer kPgOidMoney = 790;
inline constexpr Integer kPgOidBpchar = 1042;
inline constexpr Integer kPgOidVarchar = 1043;
inline constexpr Integer kPgOidDate = 1082;
inline constexpr Integer kPgOidTime = 1083;
inline constexpr Integer kPgOidTimeStamp = 1114;
inline constexpr Integer kPgOidTimeStampTZ = 1184;
inline constexpr Integer kPgOidInterval = 1186;
inline constexpr Integer kPgOidTimeTZ = 1266;
inline constexpr Integer kPgOidBit = 1560;
inline constexpr Integer kPgOidVarBit = 1562;
inline constexpr Integer kPgOidNumeric = 1700;
inline constexpr Integer kPgOidUuid = 2950;
inline constexpr Integer kPgOidJsonb = 3802;

}  // namespace halvoy
