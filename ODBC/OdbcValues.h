// Values in the driver's C layouts as the store's: numbers as text with a point, and the date and
// time structures as date values. Shared by the parameters and the record set.
#pragma once

#include <cstring>

#include "ODBC/OdbcApi.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"

namespace halvoy::odbc {

// A value of type T at an address of any alignment.
template <class T>
T Load(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The smallest date value, 1 January 100, for a structure that is no date.
inline constexpr double kMinDateValue = -657434;

// A structure that is no valid date (or time) gives the smallest date value (or 0).
Variant DateValue(const SQL_DATE_STRUCT& date);
Variant TimeValue(const SQL_TIME_STRUCT& time);
// The fraction counts in milliseconds.
Variant TimeStampValue(const SQL_TIMESTAMP_STRUCT& stamp);

}  // namespace halvoy::odbc
