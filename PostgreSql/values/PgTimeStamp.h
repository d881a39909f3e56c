// Dates, times and timestamps as the server keeps them: days from 2000-01-01 and microseconds of
// the day, with the two infinities; the calendar, zone arithmetic, and their text forms.
#pragma once

#include <cstdint>
#include <string_view>

#include "Common/base/SharedObject.h"
#include "platform/rtl/SqlTimeStamp.h"

namespace halvoy {

struct TFormatSettings;

inline constexpr Int64 kPgInfinityTicks = INT64_MAX;
inline constexpr Int64 kPgMinusInfinityTicks = INT64_MIN;
inline constexpr Int64 kPgTicksPerDay = 86400000000LL;
inline constexpr Int64 kPgTicksPerSecond = 1000000LL;
// The server's date infinities: the extreme day numbers of a date (a timestamp keeps them in Ticks).
inline constexpr Integer kPgDateInfinityDays = INT32_MAX;
inline constexpr Integer kPgDateMinusInfinityDays = INT32_MIN;
// "No zone" of a zone offset.
inline constexpr Integer kPgNoTimeZone = INT32_MAX;
// The first day of the calendar: 4714-11-24 BC, Julian day 0.
inline constexpr Integer kPgFirstDay = -2451545;
// Days from 1899-12-30 (date-time 0) to 2000-01-01 (day 0).
inline constexpr Integer kPgDateTimeDelta = 36526;
// Date-time numbers are clamped to 0001-01-01 .. 9999-12-31 23:59:59.999, the dates a date-time
// number holds: a date of the first centuries reads as itself, a date BC as the first day.
inline constexpr TDateTime kPgMinDateTime = -693593.0;
inline constexpr TDateTime kPgMaxDateTime = 2958465.0 + 86399999.0 / 86400000.0;

// Order codes of a date text and the server's date styles (0: the locale's settings apply).
enum : Integer { kPgOrderMDY = 0, kPgOrderDMY = 1, kPgOrderYMD = 2 };
enum : Integer {
  kPgStyleLocale = 0,
  kPgStyleISO = 1,
  kPgStyleSQL = 2,
  kPgStylePostgres = 3,
  kPgStyleGerman = 4
};

// Settings that wire texts are written with: the run-time library's literal settings.
const TFormatSettings& PgWireFormatSettings();

// Days of a month (1-12) by the Gregorian rule on an astronomical year (0 is 1 BC).
Integer PgDaysInMonth(Integer astronomicalYear, Integer month);

// One row of the zone names the date-time reader accepts.
struct TPgTimeZoneRec {
  const char* Name;
  Integer Offset;  // seconds east of UTC
  Integer IsDaylight;
};
// Looks a zone name up, case ignored; the first row in case-insensitive order wins.
bool FindPgTimeZone(std::string_view name, Integer& offset);

class TCustomPgTimeStamp : public TSharedObject {
  HALVOY_CLASS(TCustomPgTimeStamp, TSharedObject)
 public:
  Integer Days() const noexcept { return days_; }
  Int64 Ticks() const noexcept { return ticks_; }
  bool HasTimeZone() const noexcept { return has_time_zone_; }
  void SetHasTimeZone(bool value) noexcept { has_time_zone_ = value; }
  bool IsNull() const noexcept { return is_null_; }
  void SetDays(Integer value) noexcept {
    days_ = value;
    is_null_ = false;
  }
  void SetTicks(Int64 value) noexcept {
    ticks_ = value;
    is_null_ = false;
  }

  virtual String GetAsString() const = 0;
  virtual void SetAsString(const String&) { is_null_ = false; }
  virtual TDateTime GetAsDateTime() const = 0;
  virtual void SetAsDateTime(TDateTime) { is_null_ = false; }
  virtual TSQLTimeStamp GetAsSQLTimeStamp() const = 0;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp&) { is_null_ = false; }
  // 0 without a zone; else the local offset at the value's own date-time, daylight saving applied.
  virtual Integer GetTimeZoneOffset() const;
  virtual void Assign(const TCustomPgTimeStamp& source);
  virtual int Compare(const TCustomPgTimeStamp& other) const = 0;

  // A year below 1 is returned negative (-1 is 1 BC).
  void DecodeDate(Integer& year, Word& month, Word& day) const { DecodeDateDays(days_, year, month, day); }
  void DecodeTime(Word& hour, Word& minute, Word& second, Word& msec) const {
    DecodeTicks(ticks_, hour, minute, second, msec);
  }

  // Calendar: a negative year is before Christ (-1 is 1 BC). EConvertError outside 4714-11-24 BC
  // .. the year 5874897 and for a bad month or day.
  static Integer EncodeDateDays(Integer year, Integer month, Integer day);
  // Hour 0-23 (24:00:00.000 too, the end of a day), minute and second 0-59, msec 0-999.
  static Int64 EncodeTicks(Integer hour, Integer minute, Integer second, Integer msec);
  static void EncodeTimeStamp(Integer year, Integer month, Integer day, Integer hour, Integer minute,
                              Integer second, Integer msec, Integer& days, Int64& ticks);
  static void DecodeDateDays(Integer days, Integer& year, Word& month, Word& day);
  static void DecodeTicks(Int64 ticks, Word& hour, Word& minute, Word& second, Word& msec);
  static void DecodeTimeStamp(Integer days, Int64 ticks, Integer& year, Word& month, Word& day, Word& hour,
                              Word& minute, Word& second, Word& msec);

  // Reads a date and/or a time; fixed reads the server's conventions of the style code instead of
  // the locale's. The zone is kPgNoTimeZone when the text names none.
  static void ParseDateTime(std::string_view text, Integer order, Integer style, bool fixed, bool wantTime,
                            bool wantDate, Integer& days, Int64& ticks, Integer& zoneOffset);
  // Writes through the date-time format language ("C" when format is empty); settings default to
  // FormatSettings().
  static String FormatDateTime(Integer days, bool withZone, std::string_view format, Integer zoneOffset,
                               Int64 ticks, const TFormatSettings* settings = nullptr);

  // Zone arithmetic on a (days, ticks) pair; one carry into days either way.
  static void IncTimeStampTicks(Integer& days, Int64& ticks, Int64 microseconds);
  static void AddTimeZoneOffset(Integer& days, Int64& ticks, Integer seconds);
  static void SubTimeZoneOffset(Integer& days, Int64& ticks, Integer seconds);
  static void AddLocalTimeZoneOffset(Integer& days, Int64& ticks);
  static void SubLocalTimeZoneOffset(Integer& days, Int64& ticks);
  // Moves a value given at zoneOffset into local time; zoneOffset becomes the local offset used.
  static void TimeZoneOffsetToLocal(Integer& days, Int64& ticks, Integer& zoneOffset);
  // The local offset (seconds, daylight saving applied) at the pair read as a local date-time,
  // and at the pair read as a UTC instant.
  static Integer LocalOffsetAt(Integer days, Int64 ticks);
  static Integer UtcOffsetAt(Integer days, Int64 ticks);

  static bool IsInfinity(Int64 ticks) noexcept { return ticks == kPgInfinityTicks; }
  static bool IsMinusInfinity(Int64 ticks) noexcept { return ticks == kPgMinusInfinityTicks; }

 protected:
  TCustomPgTimeStamp() = default;
  void ClearNull() noexcept { is_null_ = false; }

  Integer days_ = 0;
  Int64 ticks_ = 0;
  bool has_time_zone_ = false;
  bool is_null_ = true;
};

class TPgTimeStamp : public TCustomPgTimeStamp {
  HALVOY_CLASS(TPgTimeStamp, TCustomPgTimeStamp)
 public:
  TPgTimeStamp() = default;

  Integer TimeZoneOffset() const noexcept { return time_zone_offset_; }
  void SetTimeZoneOffset(Integer value) noexcept { time_zone_offset_ = value; }

  String GetAsString() const override;
  void SetAsString(const String& value) override;
  TDateTime GetAsDateTime() const override { return ToDateTime(days_, ticks_); }
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override { return ToSQLTimeStamp(days_, ticks_); }
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  void Assign(const TCustomPgTimeStamp& source) override;
  int Compare(const TCustomPgTimeStamp& other) const override;

  // Reads a timestamp; a text with a zone is moved into local time and zoneOffset keeps the zone
  // given, a text without one keeps its value and zoneOffset is the local offset now.
  static void FromString(std::string_view text, Integer order, Integer style, Integer& days, Int64& ticks,
                         Integer& zoneOffset);
  // The same value where the zone is not wanted: no clock is read for a text without one.
  static void FromString(std::string_view text, Integer order, Integer style, Integer& days, Int64& ticks);
  // Clamped to kPgMinDateTime .. kPgMaxDateTime; a time before 1899-12-30 counts forward.
  static TDateTime ToDateTime(Integer days, Int64 ticks);
  static void FromDateTime(TDateTime value, Integer& days, Int64& ticks);
  static TSQLTimeStamp ToSQLTimeStamp(Integer days, Int64 ticks);
  static void FromSQLTimeStamp(const TSQLTimeStamp& value, Integer& days, Int64& ticks);

 private:
  Integer time_zone_offset_ = 0;
};

class TPgDate : public TCustomPgTimeStamp {
  HALVOY_CLASS(TPgDate, TCustomPgTimeStamp)
 public:
  TPgDate() = default;

  String GetAsString() const override;
  void SetAsString(const String& value) override;
  TDateTime GetAsDateTime() const override { return ToDateTime(days_); }
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  int Compare(const TCustomPgTimeStamp& other) const override;

  static Integer FromString(std::string_view text, Integer order, Integer style);
  // Whether FromString reads the ISO form straight (FromIsoText) in this order and style: the ISO
  // style only in its own order, for by another the parser reads the numbers by that order.
  static bool ReadsIsoText(Integer order, Integer style) noexcept {
    return (style == kPgStyleISO && order == kPgOrderYMD) || style == kPgStyleLocale;
  }
  // The server's ISO form, "YYYY-MM-DD" of a year from 1 on, which reads the same in every date
  // order; false for any other text.
  static bool FromIsoText(std::string_view text, Integer& days);
  static String ToString(Integer days, std::string_view format, const TFormatSettings* settings = nullptr);
  static TDateTime ToDateTime(Integer days);
  static Integer FromDateTime(TDateTime value);
  static Integer FromSQLTimeStamp(const TSQLTimeStamp& value);
};

class TPgTime : public TCustomPgTimeStamp {
  HALVOY_CLASS(TPgTime, TCustomPgTimeStamp)
 public:
  TPgTime() = default;

  Integer TimeZoneOffset() const noexcept { return time_zone_offset_; }
  void SetTimeZoneOffset(Integer value) noexcept { time_zone_offset_ = value; }

  String GetAsString() const override;
  void SetAsString(const String& value) override;
  TDateTime GetAsDateTime() const override { return ToDateTime(ticks_); }
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  // The local offset now: a time of day has no date to take daylight saving from.
  Integer GetTimeZoneOffset() const override;
  void Assign(const TCustomPgTimeStamp& source) override;
  int Compare(const TCustomPgTimeStamp& other) const override;

  // With style 0 a text without a zone gives the local offset now, with another style kPgNoTimeZone.
  static void FromString(std::string_view text, Integer order, Integer style, Int64& ticks,
                         Integer& zoneOffset);
  static String ToString(Int64 ticks, bool withZone, Integer zoneOffset, std::string_view format,
                         const TFormatSettings* settings = nullptr);
  // Below 24:00:00 the fraction stays within the day's last millisecond: read to milliseconds, a
  // time in it would round up to the next day, which a time of day drops (23:59:59.9999 read 00:00).
  static TDateTime ToDateTime(Int64 ticks) {
    constexpr Int64 kLastMSec = kPgTicksPerDay - 1000;
    if (ticks > kLastMSec && ticks < kPgTicksPerDay) ticks = kLastMSec;
    return static_cast<double>(ticks) / static_cast<double>(kPgTicksPerDay);
  }
  static Int64 FromDateTime(TDateTime value);
  static Int64 FromSQLTimeStamp(const TSQLTimeStamp& value);

 private:
  Integer time_zone_offset_ = 0;
};

}  // namespace halvoy
