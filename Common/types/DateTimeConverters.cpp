// Value converters whose source is a boolean or a date-time value: Boolean, Date (day number),
// Time (milliseconds of the day), DateTime (milliseconds as a double) and the SQL timestamps.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Common/base/DalFunctions.h"
#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy::conv {

namespace {

constexpr Int64 kNullDayMSecs = static_cast<Int64>(DateDelta) * MSecsPerDay;
// Days after 9999-12-31 have no calendar date.
constexpr Int64 kLastDay = 3652059;

const TSQLTimeStamp kZeroStamp{1899, 12, 30, 0, 0, 0, 0};

// The format of a date or time text, shortened to the destination's capacity; one that fits is
// used as it is, blanks included.
String TrimmedFormat(const String& format, Integer capacity) {
  String f = format;
  if (static_cast<Integer>(f.size()) <= capacity) return f;
  auto endsWith = [&](const char* tail) {
    const std::size_t n = std::strlen(tail);
    return f.size() > n && f.compare(f.size() - n, n, tail) == 0;
  };
  if (endsWith("AM/PM")) {
    f.resize(f.size() - 5);
  } else if (endsWith("AMPM")) {
    f.resize(f.size() - 4);
  } else if (endsWith("A/P")) {
    f.resize(f.size() - 3);
  } else {
    while (static_cast<Integer>(f.size()) > capacity && !f.empty() && f.back() == 'z') f.pop_back();
    if (!f.empty() && f.back() == '.') f.pop_back();
  }
  return Trim(f);
}

TDateTime DateTimeOf(Integer day, Integer time) { return TimeStampToDateTime(TTimeStamp{time, day}); }

// A date-time text with the trimmed format, or the process's default form.
String DateText(TConvertInfo& info, Word s, TDateTime value) {
  const String format = TrimmedFormat(info.Format, info.DstLength);
  if (!format.empty()) return FormatDateTime(format, value, FormatSettings());
  if (s == dtDate) return DateToStr(value, FormatSettings());
  if (s == dtTime) return TimeToStr(value, FormatSettings());
  return DateTimeToStr(value, FormatSettings());
}

// The text of a valid value, or the empty text written in place of an invalid one.
TConvertStatus PutDateText(TConvertInfo& info, Word s, Word d, bool valid, TDateTime value) {
  if (!valid) {
    PutAnsiText(info, d, String());
    return cvInvalidDateTime;
  }
  return PutValueText(info, d, DateText(info, s, value), cvValueTooLong);
}

// Milliseconds rounded half to even and split; a value without a calendar day is invalid.
// dayZero says whether day 0 (before 0001-01-01) counts as a day.
bool SplitMSecs(double msecs, Integer& day, Integer& time, bool dayZero) {
  day = DateDelta;
  time = 0;
  if (!(std::fabs(msecs) < 9.2e18)) return false;
  const Int64 ms = static_cast<Int64>(std::nearbyint(msecs));
  const Int64 d = ms / MSecsPerDay;
  const Int64 t = ms % MSecsPerDay;
  bool valid = true;
  if (d < (dayZero ? 0 : 1) || d > kLastDay) {
    valid = false;
  } else {
    day = static_cast<Integer>(d);
  }
  if (t < 0) {
    valid = false;
  } else {
    time = static_cast<Integer>(t);
  }
  return valid;
}

void PutOffsetStamp(TConvertInfo& info, const TSQLTimeStamp& stamp) {
  TDataConverters::AddLocalTimeZone(stamp, info.Dst);
}

// Day and time of the local moment of a timestamp with offset; false when it has no date.
bool LocalMSecs(const Byte* value, Int64& msecs) {
  const auto stamp = Load<TSQLTimeStamp>(value);
  const auto hours = Load<SmallInt>(value + sizeof(TSQLTimeStamp));
  const auto minutes = Load<SmallInt>(value + sizeof(TSQLTimeStamp) + 2);
  if (!StampMSecs(stamp, msecs)) return false;
  const Integer own = hours >= 0 ? hours * 60 + minutes : hours * 60 - minutes;
  msecs += static_cast<Int64>(GetUtcOffsetMinutes() - own) * 60000;
  return msecs >= MSecsPerDay && msecs / MSecsPerDay <= kLastDay;
}

// Date, Time or DateTime from the milliseconds of a timestamp; invalid is taken as the null day.
TConvertStatus StampTo(TConvertInfo& info, Word d, bool valid, Int64 msecs, TConvertStatus invalid) {
  TConvertStatus status = valid ? cvOk : invalid;
  if (!valid) msecs = kNullDayMSecs;
  const Integer day = static_cast<Integer>(msecs / MSecsPerDay);
  const Integer time = static_cast<Integer>(msecs % MSecsPerDay);
  if (status == cvOk) {
    if (d == dtDate && time != 0) status = cvDateTimeTruncated;
    if (d == dtTime && day != 0 && day != DateDelta) status = cvDateTimeTruncated;
  }
  if (status != cvOk && !info.IgnoreErrors) return status;
  switch (d) {
    case dtDate: Store(info.Dst, day); break;
    case dtTime: Store(info.Dst, time); break;
    default: Store(info.Dst, static_cast<double>(msecs)); break;
  }
  return status;
}

// A date variant of a timestamp's moment, or of the null day when the timestamp is invalid.
TConvertStatus PutStampVariant(TConvertInfo& info, TConvertStatus status, Int64 msecs) {
  if (status != cvOk && !info.IgnoreErrors) return status;
  if (status != cvOk) msecs = kNullDayMSecs;
  PutVariant(info, VarFromDateTime(DateTimeOf(static_cast<Integer>(msecs / MSecsPerDay),
                                              static_cast<Integer>(msecs % MSecsPerDay))));
  return status;
}

TConvertStatus BooleanTo(TConvertInfo& info, Word d, bool b) {
  const Int64 v = b ? 1 : 0;
  if (IsIntegerType(d)) {
    switch (ImageSize(d)) {
      case 1: Store(info.Dst, static_cast<Byte>(v)); break;
      case 2: Store(info.Dst, static_cast<Word>(v)); break;
      case 4: Store(info.Dst, static_cast<Cardinal>(v)); break;
      default: Store(info.Dst, v); break;
    }
    return cvOk;
  }
  switch (d) {
    case dtSingle: Store(info.Dst, static_cast<float>(v)); return cvOk;
    case dtDouble:
    case dtCurrency: Store(info.Dst, static_cast<double>(v)); return cvOk;
    case dtExtended: StoreExtended(info.Dst, static_cast<long double>(v)); return cvOk;
    case dtBcd: Store(info.Dst, v * 10000); return cvOk;
    case dtFmtBcd:
      return TDataConverters::CheckFmtBcdPrecision(IntegerToBcd(v), info.Dst, info.IgnoreErrors,
                                                   info.DstScale, info.DstLength);
    case dtVariant: PutVariant(info, Variant(b)); return cvOk;
    default: {
      if (IsTextType(d)) return PutValueText(info, d, b ? "True" : "False", cvValueTooLong);
      const Word word = static_cast<Word>(v);
      return PutImage(info, d, &word, 2);
    }
  }
}

TConvertStatus DateTo(TConvertInfo& info, Word d, Integer day) {
  const bool valid = day > 0 && day <= kLastDay;
  if (IsTextType(d)) return PutDateText(info, dtDate, d, valid, valid ? DateTimeOf(day, 0) : 0);
  if (!valid && !info.IgnoreErrors) return cvInvalidDateTime;
  const TConvertStatus status = valid ? cvOk : cvInvalidDateTime;
  if (!valid) day = DateDelta;
  switch (d) {
    case dtDateTime: Store(info.Dst, static_cast<double>(static_cast<Int64>(day) * MSecsPerDay)); break;
    case dtSqlTimeStamp: Store(info.Dst, StampOfDayTime(day, 0)); break;
    case dtSqlTimeStampOffset: PutOffsetStamp(info, StampOfDayTime(day, 0)); break;
    case dtVariant: PutVariant(info, VarFromDateTime(DateTimeOf(day, 0))); break;
    default: return cvCannotConvert;
  }
  return status;
}

TConvertStatus TimeTo(TConvertInfo& info, Word d, Integer time) {
  const bool valid = time >= 0;
  if (IsTextType(d)) {
    return PutDateText(info, dtTime, d, valid, valid ? static_cast<double>(time) / MSecsPerDay : 0);
  }
  if (!valid && !info.IgnoreErrors) return cvInvalidDateTime;
  const TConvertStatus status = valid ? cvOk : cvInvalidDateTime;
  if (!valid) time = 0;
  switch (d) {
    case dtDateTime: Store(info.Dst, static_cast<double>(kNullDayMSecs + time)); break;
    case dtSqlTimeStamp: Store(info.Dst, StampOfDayTime(DateDelta, time)); break;
    case dtSqlTimeStampOffset: PutOffsetStamp(info, StampOfDayTime(DateDelta, time)); break;
    case dtVariant: PutVariant(info, VarFromDateTime(static_cast<double>(time) / MSecsPerDay)); break;
    default: return cvCannotConvert;
  }
  return status;
}

TConvertStatus DateTimeTo(TConvertInfo& info, Word d, double msecs) {
  Integer day, time;
  // Day 0 has a time of day but no calendar date: only Date and Time take it.
  const bool valid = SplitMSecs(msecs, day, time, d == dtDate || d == dtTime);
  if (IsTextType(d)) return PutDateText(info, dtDateTime, d, valid, valid ? DateTimeOf(day, time) : 0);
  TConvertStatus status = valid ? cvOk : cvInvalidDateTime;
  if (status == cvOk) {
    if (d == dtDate && time != 0) status = cvDateTimeTruncated;
    if (d == dtTime && day != 0 && day != DateDelta) status = cvDateTimeTruncated;
  }
  if (status != cvOk && !info.IgnoreErrors) return status;
  if (day == 0 && d != dtDate && d != dtTime) day = DateDelta;
  switch (d) {
    case dtDate: Store(info.Dst, day); break;
    case dtTime: Store(info.Dst, time); break;
    case dtSqlTimeStamp: Store(info.Dst, StampOfDayTime(day, time)); break;
    case dtSqlTimeStampOffset: PutOffsetStamp(info, StampOfDayTime(day, time)); break;
    case dtVariant: PutVariant(info, VarFromDateTime(DateTimeOf(day, time))); break;
    default: return cvCannotConvert;
  }
  return status;
}

String StampText(TConvertInfo& info, const TSQLTimeStamp& stamp) {
  String text;
  FormatDateTimeStr(text, TrimmedFormat(info.Format, info.DstLength), stamp, StartupFormatSettings());
  return text;
}

TConvertStatus SqlTimeStampTo(TConvertInfo& info, Word d) {
  const auto source = Load<TSQLTimeStamp>(info.Src);
  if (IsTextType(d)) return PutValueText(info, d, StampText(info, source), cvValueTooLong);
  TSQLTimeStamp checked;
  TConvertStatus status = TDataConverters::CheckSqlTimeStamp(&source, &checked);
  Int64 msecs = 0;
  if (status == cvOk && !StampMSecs(checked, msecs)) status = cvInvalidSqlTimeStamp;
  switch (d) {
    case dtDate:
    case dtTime:
    case dtDateTime: return StampTo(info, d, status == cvOk, msecs, cvInvalidSqlTimeStamp);
    case dtSqlTimeStampOffset:
      if (status != cvOk && !info.IgnoreErrors) return status;
      PutOffsetStamp(info, status == cvOk ? checked : kZeroStamp);
      return status;
    case dtVariant: return PutStampVariant(info, status, msecs);
    default: return cvCannotConvert;
  }
}

String OffsetSuffix(SmallInt hours, SmallInt minutes) {
  String text = hours >= 0 ? " +" : " -";
  const String h = IntToStr(std::abs(static_cast<Integer>(hours)));
  if (h.size() < 2) text += '0';
  text += h + ":";
  const String m = IntToStr(static_cast<Word>(minutes));
  if (m.size() < 2) text += '0';
  return text + m;
}

TConvertStatus SqlTimeStampOffsetTo(TConvertInfo& info, Word d) {
  const auto* value = static_cast<const Byte*>(info.Src);
  if (IsTextType(d)) {
    const String text = StampText(info, Load<TSQLTimeStamp>(value)) +
                        OffsetSuffix(Load<SmallInt>(value + sizeof(TSQLTimeStamp)),
                                     Load<SmallInt>(value + sizeof(TSQLTimeStamp) + 2));
    return PutValueText(info, d, text, cvValueTooLong);
  }
  Byte checked[kSqlTimeStampOffsetSize];
  TConvertStatus status = TDataConverters::CheckSqlTimeStampOffset(value, checked);
  Int64 msecs = kNullDayMSecs;
  // A value that has no local moment (no date, or one moved out of the calendar) is invalid.
  const bool moved = LocalMSecs(checked, msecs);
  if (status == cvOk && !moved) status = cvInvalidSqlTimeStamp;
  switch (d) {
    case dtDate:
    case dtTime:
    case dtDateTime: return StampTo(info, d, status == cvOk, msecs, cvInvalidSqlTimeStamp);
    case dtSqlTimeStamp: {
      if (status != cvOk && !info.IgnoreErrors) return status;
      // The check's own fallback (the zero timestamp, or minute 0 of the offset) is moved to local
      // time like a valid value; only one without a local moment becomes the zero timestamp.
      if (!moved) {
        Store(info.Dst, kZeroStamp);
        return status;
      }
      const auto source = Load<TSQLTimeStamp>(checked);
      TSQLTimeStamp local = StampOfDayTime(0, msecs - source.Fractions);
      local.Fractions = source.Fractions;
      Store(info.Dst, local);
      return status;
    }
    case dtVariant: return PutStampVariant(info, status, msecs);
    default: return cvCannotConvert;
  }
}

}  // namespace

TConvertStatus FromDateTime(TConvertInfo& info, Word s, Word d) {
  if (s != dtBoolean && (IsByteType(d) || d == dtBlob)) return PutImage(info, d, info.Src, ImageSize(s));
  switch (s) {
    case dtBoolean: return BooleanTo(info, d, Load<Word>(info.Src) != 0);
    case dtDate: return DateTo(info, d, Load<Integer>(info.Src));
    case dtTime: return TimeTo(info, d, Load<Integer>(info.Src));
    case dtDateTime: return DateTimeTo(info, d, Load<double>(info.Src));
    case dtSqlTimeStamp: return SqlTimeStampTo(info, d);
    case dtSqlTimeStampOffset: return SqlTimeStampOffsetTo(info, d);
    default: return cvCannotConvert;
  }
}

}  // namespace halvoy::conv
