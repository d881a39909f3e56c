// The server's interval as it keeps one: months, days and seconds, never normalised into each
// other; its text forms.
#pragma once

#include <string_view>

#include "Common/base/SharedObject.h"

namespace halvoy {

class TPgInterval : public TSharedObject {
  HALVOY_CLASS(TPgInterval, TSharedObject)
 public:
  TPgInterval() = default;

  Integer Months() const noexcept { return months_; }
  Integer Days() const noexcept { return days_; }
  Double Seconds() const noexcept { return seconds_; }
  // Each setter makes the interval not null, also when it stores a 0 (a zero interval is a value).
  void SetMonths(Integer value) noexcept;
  void SetDays(Integer value) noexcept;
  void SetSeconds(Double value) noexcept;
  bool IsNull() const noexcept { return is_null_; }

  String GetAsString() const { return ToString(months_, days_, seconds_); }
  // EConvertError "Invalid interval string"; the value is unchanged then.
  void SetAsString(const String& text);
  void Assign(const TPgInterval& source);
  // Months, then days, then seconds, each alone: 1 month is more than 40 days.
  int Compare(const TPgInterval& other) const;

  // "1 years 2 mons 3 days 04:05:06.5"; the zero interval is "00:00:00".
  static String ToString(Integer months, Integer days, Double seconds);
  // Reads every style the server writes (postgres, postgres_verbose, sql_standard, iso_8601).
  static void Parse(std::string_view text, Integer& months, Integer& days, Double& seconds);

 private:
  Integer months_ = 0;
  Integer days_ = 0;
  Double seconds_ = 0;
  bool is_null_ = true;
};

}  // namespace halvoy
