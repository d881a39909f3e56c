// The PostgreSQL provider's numbered properties (from 1001, beside the common ones of the server
// layer) and the protocol version setting.
#pragma once

#include "platform/rtl/EnumInfo.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

inline constexpr Integer prSchema = 1001;
inline constexpr Integer prCharset = 1003;
inline constexpr Integer prProtocolVersion = 1017;
inline constexpr Integer prSSLMode = 1018;
inline constexpr Integer prApplicationName = 1029;
inline constexpr Integer prMessagesCharset = 1034;
inline constexpr Integer prRedshiftServer = 1035;

enum TProtocolVersion : Byte { pv20, pv30, pvAuto };
HALVOY_ENUM_INFO(TProtocolVersion, pv20, pv30, pvAuto)

}  // namespace halvoy
