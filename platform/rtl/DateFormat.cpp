#include "platform/rtl/DateFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace halvoy {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Case-insensitive (ASCII) match of a literal at p.
bool MatchAt(const char* p, const char* end, const char* literal) {
  for (; *literal != '\0'; ++p, ++literal) {
    if (p >= end || UpperAscii(*p) != UpperAscii(*literal)) return false;
  }
  return true;
}

// Past the character at p, a double-byte character counting as one.
const char* NextChar(const char* p, const char* end) {
  const char* next = p + (IsDBCSLeadByte(static_cast<unsigned char>(*p)) ? 2 : 1);
  return next > end ? end : next;
}

const char* const kGregorianEra = "\xBC\xAD\xB1\xE2";  // 서기

class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime value, const TFormatSettings& settings) : value_(value), fs_(settings) {}
  DateTimeWriter(const TDateTimeFields& fields, const TFormatSettings& settings)
      : value_(0), fields_(&fields), fs_(settings) {}

  String Write(const String& format) {
    if (format.empty()) {
      Append("C", 0);
    } else {
      Append(format, 0);
    }
    return std::move(out_);
  }

 private:
  // At least digits digits, zeros in front.
  void Number(int number, int digits) {
    char buf[16];
    const unsigned magnitude =
        number < 0 ? 0U - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    const auto length = static_cast<int>(std::to_chars(buf, buf + sizeof buf, magnitude).ptr - buf);
    if (number < 0) out_ += '-';
    if (length < digits) out_.append(static_cast<std::size_t>(digits - length), '0');
    out_.append(buf, static_cast<std::size_t>(length));
  }

  // One level of a format; nested formats from the settings go two levels deep.
  void Append(const String& format, int level) {
    if (level >= 2) return;
    const char* p = format.data();
    const char* const end = p + format.size();
    char lastToken = ' ';
    bool dateDecoded = false;
    bool timeDecoded = false;
    bool use12HourClock = false;
    Word year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    LongWord fractions = 0;
    auto getDate = [&] {
      if (dateDecoded) return;
      if (fields_ != nullptr) {
        year = static_cast<Word>(fields_->Year);
        month = fields_->Month;
        day = fields_->Day;
      } else {
        DecodeDate(value_, year, month, day);
      }
      dateDecoded = true;
    };
    auto getTime = [&] {
      if (timeDecoded) return;
      if (fields_ != nullptr) {
        hour = fields_->Hour;
        min = fields_->Minute;
        sec = fields_->Second;
        fractions = fields_->Fractions;
      } else {
        DecodeTime(value_, hour, min, sec, msec);
        fractions = msec;
      }
      timeDecoded = true;
    };
    // -1 for fields that are no calendar date (a time alone): day names are then left out.
    auto dayIndex = [&] {
      if (fields_ == nullptr) return DayOfWeek(value_) - 1;
      TDateTime date;
      if (fields_->Year <= 0 ||
          !TryEncodeDate(static_cast<Word>(fields_->Year), fields_->Month, fields_->Day, date))
        return -1;
      return DayOfWeek(date) - 1;
    };
    auto dayName = [&](const std::array<String, 7>& names) {
      const int index = dayIndex();
      if (index >= 0) out_ += names[index];
    };

    while (p < end) {
      const char starter = *p;
      if (IsDBCSLeadByte(static_cast<unsigned char>(starter))) {
        const char* next = NextChar(p, end);
        out_.append(p, next);
        p = next;
        lastToken = ' ';
        continue;
      }
      ++p;
      // The run of the same character (case-sensitive) starting with starter.
      auto getCount = [&] {
        const char* start = p;
        while (p < end && *p == starter) ++p;
        return static_cast<int>(p - start) + 1;
      };
      char token = UpperAscii(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      switch (token) {
        case 'Y': {
          const int count = getCount();
          getDate();
          if (count <= 2) {
            Number(year % 100, 2);
          } else {
            Number(year, 4);
          }
          break;
        }
        case 'G':
          getCount();
          getDate();
          if (year != 0) out_ += kGregorianEra;
          break;
        case 'E': {
          const int count = getCount();
          getDate();
          if (year == 0) break;
          if (count > 2) {
            Number(year, 4);
          } else if (count == 1 && year % 100 < 10) {
            Number(year % 100, 1);
          } else {
            Number(year % 100, 2);
          }
          break;
        }
        case 'M': {
          const int count = getCount();
          getDate();
          if (count <= 2) {
            Number(month, count);
          } else if (month >= 1) {
            out_ += count == 3 ? fs_.ShortMonthNames[month - 1] : fs_.LongMonthNames[month - 1];
          }
          break;
        }
        case 'D': {
          const int count = getCount();
          switch (count) {
            case 1:
            case 2:
              getDate();
              Number(day, count);
              break;
            case 3: dayName(fs_.ShortDayNames); break;
            case 4: dayName(fs_.LongDayNames); break;
            case 5: Append(fs_.ShortDateFormat, level + 1); break;
            default: Append(fs_.LongDateFormat, level + 1); break;
          }
          break;
        }
        case 'H': {
          int count = getCount();
          getTime();
          // An am/pm marker before the next hour puts this hour on the 12-hour clock.
          bool betweenQuotes = false;
          for (const char* q = p; q < end;) {
            const char c = *q;
            if (IsDBCSLeadByte(static_cast<unsigned char>(c))) {
              q = NextChar(q, end);
              continue;
            }
            if ((c == 'A' || c == 'a') && !betweenQuotes) {
              if (MatchAt(q, end, "AM/PM") || MatchAt(q, end, "A/P") || MatchAt(q, end, "AMPM"))
                use12HourClock = true;
              break;
            }
            if (c == 'H' || c == 'h') break;
            if (c == '\'' || c == '"') betweenQuotes = !betweenQuotes;
            ++q;
          }
          int h = hour;
          if (use12HourClock) {
            if (h == 0) {
              h = 12;
            } else if (h > 12) {
              h -= 12;
            }
          }
          Number(h, count > 2 ? 2 : count);
          break;
        }
        case 'N':
        case 'S': {
          const int count = getCount();
          getTime();
          Number(token == 'N' ? min : sec, count > 2 ? 2 : count);
          break;
        }
        case 'Z': {
          const int count = getCount();
          getTime();
          if (fields_ == nullptr) {
            Number(static_cast<int>(fractions), count > 3 ? 3 : count);
          } else {
            // At least count digits, then only the first count of them (at most seven).
            const int digits = count > 7 ? 7 : count;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%0*u", digits, static_cast<unsigned>(fractions));
            out_.append(buf, static_cast<std::size_t>(digits));
          }
          break;
        }
        case 'T': Append(getCount() == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1); break;
        case 'A': {
          getTime();
          const char* at = p - 1;
          if (MatchAt(at, end, "AM/PM")) {
            out_.append(hour >= 12 ? at + 3 : at, 2);
            p += 4;
            use12HourClock = true;
          } else if (MatchAt(at, end, "A/P")) {
            out_.append(hour >= 12 ? at + 2 : at, 1);
            p += 2;
            use12HourClock = true;
          } else if (MatchAt(at, end, "AMPM")) {
            out_ += hour < 12 ? fs_.TimeAMString : fs_.TimePMString;
            p += 3;
            use12HourClock = true;
          } else if (MatchAt(at, end, "AAAA")) {
            dayName(fs_.LongDayNames);
            p += 3;
          } else if (MatchAt(at, end, "AAA")) {
            dayName(fs_.ShortDayNames);
            p += 2;
          } else {
            out_ += starter;
          }
          break;
        }
        case 'C':
          getCount();
          Append(fs_.ShortDateFormat, level + 1);
          getTime();
          if (hour != 0 || min != 0 || sec != 0 || (fields_ != nullptr && fractions != 0)) {
            out_ += ' ';
            Append(fs_.LongTimeFormat, level + 1);
          }
          break;
        case '/':
          if (fs_.DateSeparator != 0) out_ += static_cast<char>(fs_.DateSeparator);
          break;
        case ':':
          if (fs_.TimeSeparator != 0) out_ += static_cast<char>(fs_.TimeSeparator);
          break;
        case '\'':
        case '"': {
          const char* start = p;
          while (p < end && *p != starter) p = NextChar(p, end);
          out_.append(start, p);
          if (p < end) ++p;
          break;
        }
        default: out_ += starter; break;
      }
    }
  }

  TDateTime value_;
  const TDateTimeFields* fields_ = nullptr;
  const TFormatSettings& fs_;
  String out_;
};

}  // namespace

// A format of numbers and one-byte separators alone (the short date format every date field
// shows, "hh:nn:ss"), compiled once per thread and written in one pass: the general writer reads
// the format again for every value. The steps write what the general writer writes for the same
// letters; a format with anything else (names, am/pm, quotes, nested formats, double-byte text)
// is not compiled.
class TPlainDateFormat {
 public:
  // The compiled form of format under settings' separators, or nullptr when it has none.
  static const TPlainDateFormat* Of(const String& format, const TFormatSettings& settings) {
    // Nothing to destroy at the thread's end: a per-thread object with a destructor would hold the
    // module whose code made it (a suite module writing a date) in the process until then.
    static_assert(std::is_trivially_destructible_v<TPlainDateFormat>);
    thread_local TPlainDateFormat last;
    if (!last.CompiledFor(format, settings)) last.Compile(format, settings);
    return last.plain_ ? &last : nullptr;
  }

  // Whether this is the form of format under settings' separators.
  bool CompiledFor(const String& format, const TFormatSettings& settings) const noexcept {
    return valid_ && std::string_view(format_, format_length_) == format &&
           date_separator_ == settings.DateSeparator && time_separator_ == settings.TimeSeparator;
  }

  String Write(TDateTime value) const {
    // Up to five digits a number (a Word), one byte a literal.
    char out[kMaxSteps * 5];
    return String(out, static_cast<std::size_t>(WriteTo(out, value) - out));
  }

  // Write's text into text's buffer.
  void WriteInto(TDateTime value, String& text) const {
    char out[kMaxSteps * 5];
    text.assign(out, static_cast<std::size_t>(WriteTo(out, value) - out));
  }

  // WriteInto of a time stamp's day number as TimeStampToDateTime gives it: a positive day below
  // the limit is that whole day, which WriteTo decodes by the same number. Any other day takes
  // that road itself (a day of no time stamp raises there).
  void WriteDayInto(Integer day, String& text) const {
    if (day <= 0 || day - DateDelta >= kWholeDays || day - DateDelta <= -kWholeDays) {
      WriteInto(TimeStampToDateTime(TTimeStamp{0, day}), text);
      return;
    }
    char out[kMaxSteps * 5];
    text.assign(out, static_cast<std::size_t>(WriteDayTo(out, day) - out));
  }

  // A compiled format apart from the per-thread one, or nullptr when format has no compiled form.
  static std::unique_ptr<TPlainDateFormat> Compiled(const String& format, const TFormatSettings& settings) {
    auto compiled = std::make_unique<TPlainDateFormat>();
    compiled->Compile(format, settings);
    if (!compiled->plain_) compiled.reset();
    return compiled;
  }

 private:
  char* WriteTo(char* p, TDateTime value) const {
    // A date alone, every date field's value: its day number without the rounding of a time
    // stamp, which gives the same day and a midnight time for a whole number.
    if (std::fabs(value) < kWholeDaysLimit && value == static_cast<double>(static_cast<Integer>(value)))
      return WriteDayTo(p, DateDelta + static_cast<Integer>(value));
    Word year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    if (needs_date_) DecodeDate(value, year, month, day);
    if (needs_time_) DecodeTime(value, hour, min, sec, msec);
    return WriteSteps(p, year, month, day, hour, min, sec);
  }

  // The whole day of day number t, at midnight.
  char* WriteDayTo(char* p, Integer t) const {
    Word year = 0, month = 0, day = 0, dayOfWeek = 0;
    if (needs_date_) DecodeDayNumber(t, year, month, day, dayOfWeek);
    if (fixed_length_ > 0 && year < 10000) return WriteFixed(p, year, month, day);
    return WriteSteps(p, year, month, day, 0, 0, 0);
  }

  char* WriteSteps(char* p, Word year, Word month, Word day, Word hour, Word min, Word sec) const {
    for (int i = 0; i < count_; ++i) {
      const TStep step = steps_[i];
      switch (step.kind) {
        case kLiteral: *p++ = step.value; continue;
        case kYear: p = Number(p, step.value <= 2 ? year % 100 : year, step.value <= 2 ? 2 : 4); continue;
        case kMonth: p = Number(p, month, step.value); continue;
        case kDay: p = Number(p, day, step.value); continue;
        case kHour: p = Number(p, hour, step.value); continue;
        case kMinute: p = Number(p, min, step.value); continue;
        case kSecond: p = Number(p, sec, step.value); continue;
      }
    }
    return p;
  }

  // A date format of two-digit months and days and a two- or four-digit year (the short date
  // format of nearly every installation): the literals laid out once, the digits written into a
  // copy. The general loop decided each step's width for every value.
  char* WriteFixed(char* p, unsigned year, unsigned month, unsigned day) const {
    std::memcpy(p, fixed_, sizeof fixed_);
    const auto two = [p](int at, unsigned number) {
      if (at < 0) return;
      p[at] = static_cast<char>('0' + number / 10 % 10);
      p[at + 1] = static_cast<char>('0' + number % 10);
    };
    if (year_at_ >= 0 && year_digits_ == 4) {
      p[year_at_] = static_cast<char>('0' + year / 1000);
      p[year_at_ + 1] = static_cast<char>('0' + year / 100 % 10);
      two(year_at_ + 2, year % 100);
    } else {
      two(year_at_, year % 100);
    }
    two(month_at_, month);
    two(day_at_, day);
    return p + fixed_length_;
  }

  // Lays out fixed_ when the steps are such a date format; leaves fixed_length_ 0 otherwise.
  void LayOutFixed() {
    fixed_length_ = 0;
    year_at_ = month_at_ = day_at_ = -1;
    if (needs_time_) return;
    int length = 0;
    for (int i = 0; i < count_; ++i) {
      const TStep step = steps_[i];
      int* at = nullptr;
      int digits = 2;
      switch (step.kind) {
        case kLiteral:
          if (length == kFixedMax) return;
          fixed_[length++] = step.value;
          continue;
        case kYear:
          at = &year_at_;
          digits = step.value <= 2 ? 2 : 4;
          year_digits_ = digits;
          break;
        case kMonth: at = &month_at_; break;
        case kDay: at = &day_at_; break;
        default: return;
      }
      // Each number once, at its full width: "m" or "d" writes one digit below 10.
      if (*at >= 0 || (step.kind != kYear && step.value != 2) || length + digits > kFixedMax) return;
      *at = length;
      length += digits;
    }
    fixed_length_ = length;
  }

  static constexpr int kMaxSteps = 32;
  static constexpr int kFixedMax = 24;
  // Whole day counts below this are exact in milliseconds and fit a time stamp's day number.
  static constexpr Integer kWholeDays = 10000000;
  static constexpr double kWholeDaysLimit = kWholeDays;
  enum TKind : char { kLiteral, kYear, kMonth, kDay, kHour, kMinute, kSecond };
  // A literal's byte, or a number's least count of digits (a year's: its letter count).
  struct TStep {
    TKind kind;
    char value;
  };

  // At least digits digits, zeros in front, as the general writer's Number.
  static char* Number(char* p, unsigned number, int digits) {
    if (number < 100 && digits <= 2) {
      if (number >= 10 || digits == 2) *p++ = static_cast<char>('0' + number / 10);
      *p++ = static_cast<char>('0' + number % 10);
      return p;
    }
    if (number < 10000 && digits == 4) {  // a four-digit year
      p[0] = static_cast<char>('0' + number / 1000);
      p[1] = static_cast<char>('0' + number / 100 % 10);
      p[2] = static_cast<char>('0' + number / 10 % 10);
      p[3] = static_cast<char>('0' + number % 10);
      return p + 4;
    }
    char buf[8];
    char* const end = buf + sizeof buf;
    char* q = end;
    do {
      *--q = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    for (auto length = static_cast<int>(end - q); length < digits; ++length) *p++ = '0';
    while (q < end) *p++ = *q++;
    return p;
  }

  void Compile(const String& format, const TFormatSettings& settings) {
    // A format longer than the copy kept is compiled each time.
    valid_ = format.size() <= sizeof format_;
    format_length_ = valid_ ? format.size() : 0;
    std::memcpy(format_, format.data(), format_length_);
    date_separator_ = settings.DateSeparator;
    time_separator_ = settings.TimeSeparator;
    plain_ = false;
    needs_date_ = needs_time_ = false;
    count_ = 0;
    fixed_length_ = 0;
    char lastToken = ' ';
    const char* p = format.data();
    const char* const end = p + format.size();
    while (p < end) {
      if (count_ == kMaxSteps) return;
      const char starter = *p++;
      if (static_cast<unsigned char>(starter) >= 0x80) return;
      const char* start = p;
      while (p < end && *p == starter) ++p;
      const int count = static_cast<int>(p - start) + 1;
      char token = UpperAscii(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      } else {
        p = start;
      }
      TStep step{kLiteral, starter};
      switch (token) {
        case 'Y': step = {kYear, static_cast<char>(count <= 2 ? 2 : 4)}; break;
        case 'M':
          if (count > 2) return;
          step = {kMonth, static_cast<char>(count)};
          break;
        case 'D':
          if (count > 2) return;
          step = {kDay, static_cast<char>(count)};
          break;
        case 'H': step = {kHour, static_cast<char>(count > 2 ? 2 : count)}; break;
        case 'N': step = {kMinute, static_cast<char>(count > 2 ? 2 : count)}; break;
        case 'S': step = {kSecond, static_cast<char>(count > 2 ? 2 : count)}; break;
        case '/':
        case ':': {
          const AnsiChar separator = token == '/' ? date_separator_ : time_separator_;
          if (separator == 0) continue;
          if (static_cast<unsigned char>(separator) >= 0x80) return;
          step.value = static_cast<char>(separator);
          break;
        }
        case '\'':
        case '"': return;
        default:
          if (token >= 'A' && token <= 'Z') return;
          break;
      }
      needs_date_ = needs_date_ || step.kind == kYear || step.kind == kMonth || step.kind == kDay;
      needs_time_ = needs_time_ || step.kind == kHour || step.kind == kMinute || step.kind == kSecond;
      steps_[count_++] = step;
    }
    // An empty format is "c", which nests.
    plain_ = count_ > 0;
    if (plain_) LayOutFixed();
  }

  bool valid_ = false;
  bool plain_ = false;
  bool needs_date_ = false;
  bool needs_time_ = false;
  char format_[128] = {};
  std::size_t format_length_ = 0;
  AnsiChar date_separator_ = 0;
  AnsiChar time_separator_ = 0;
  int count_ = 0;
  TStep steps_[kMaxSteps] = {};
  // The fixed date layout (LayOutFixed); 0: none.
  int fixed_length_ = 0;
  int year_at_ = -1;
  int year_digits_ = 4;
  int month_at_ = -1;
  int day_at_ = -1;
  char fixed_[kFixedMax] = {};
};

namespace {

enum class TDateOrder { MDY, DMY, YMD };

TDateOrder GetDateOrder(const String& format) {
  for (char c : format) {
    switch (UpperAscii(c)) {
      case 'E':
      case 'Y': return TDateOrder::YMD;
      case 'M': return TDateOrder::MDY;
      case 'D': return TDateOrder::DMY;
      default: break;
    }
  }
  return TDateOrder::MDY;
}

// The RTL's date and time scanner over one text; pos_ is 0-based.
class DateTimeScanner {
 public:
  DateTimeScanner(const String& s, const TFormatSettings& settings) : s_(s), fs_(settings) {}

  bool AtEnd() const { return pos_ >= s_.size(); }

  bool ScanDate(TDateTime& date) {
    const String& shortDate = fs_.ShortDateFormat;
    const TDateOrder order = GetDateOrder(shortDate);
    if (!shortDate.empty() && shortDate[0] == 'g') ScanToNumber();  // an era name before the date
    Word n1, n2, n3;
    int l1, l2, l3;
    if (!(ScanNumber(n1, l1) && ScanChar(fs_.DateSeparator) && ScanNumber(n2, l2))) return false;
    Integer y, m, d;
    if (ScanChar(fs_.DateSeparator)) {
      if (!ScanNumber(n3, l3)) return false;
      int yearLength;
      switch (order) {
        case TDateOrder::MDY:
          y = n3;
          yearLength = l3;
          m = n1;
          d = n2;
          break;
        case TDateOrder::DMY:
          y = n3;
          yearLength = l3;
          m = n2;
          d = n1;
          break;
        default:
          y = n1;
          yearLength = l1;
          m = n2;
          d = n3;
          break;
      }
      if (yearLength <= 2) {
        const Integer centuryBase = CurrentYear() - fs_.TwoDigitYearCenturyWindow;
        y += centuryBase / 100 * 100;
        if (fs_.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
      }
    } else {
      y = CurrentYear();
      if (order == TDateOrder::DMY) {
        d = n1;
        m = n2;
      } else {
        m = n1;
        d = n2;
      }
    }
    ScanChar(fs_.DateSeparator);
    ScanBlanks();
    if (shortDate.find("ddd") != String::npos) SkipDayName();
    return TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date);
  }

  bool ScanTime(TDateTime& time) {
    Integer baseHour = ScanMarker();
    if (baseHour >= 0) ScanBlanks();
    Word hour, min = 0, sec = 0, msec = 0;
    int length;
    if (!ScanNumber(hour, length)) return false;
    if (ScanChar(fs_.TimeSeparator)) {
      if (!ScanNumber(min, length)) return false;
      if (ScanChar(fs_.TimeSeparator)) {
        if (!ScanNumber(sec, length)) return false;
        if (ScanChar(fs_.DecimalSeparator) && !ScanNumber(msec, length)) return false;
      }
    }
    if (baseHour < 0) baseHour = ScanMarker();
    if (baseHour >= 0) {
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour = static_cast<Word>(hour + baseHour);
    }
    ScanBlanks();
    return TryEncodeTime(hour, min, sec, msec, time);
  }

 private:
  void ScanBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }

  // Up to four digits are read (the value stops growing at 1000 or more).
  bool ScanNumber(Word& number, int& length) {
    ScanBlanks();
    std::size_t i = pos_;
    Word n = 0;
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && n < 1000) {
      n = static_cast<Word>(n * 10 + (s_[i] - '0'));
      ++i;
    }
    if (i == pos_) return false;
    length = static_cast<int>(i - pos_);
    pos_ = i;
    number = n;
    return true;
  }

  bool ScanString(const String& symbol) {
    if (symbol.empty()) return false;
    ScanBlanks();
    if (AnsiCompareText(symbol, s_.substr(pos_, symbol.size())) != 0) return false;
    pos_ += symbol.size();
    return true;
  }

  bool ScanChar(AnsiChar ch) {
    ScanBlanks();
    if (pos_ < s_.size() && static_cast<AnsiChar>(s_[pos_]) == ch) {
      ++pos_;
      return true;
    }
    return false;
  }

  void ScanToNumber() {
    while (pos_ < s_.size() && !(s_[pos_] >= '0' && s_[pos_] <= '9'))
      pos_ += IsDBCSLeadByte(static_cast<unsigned char>(s_[pos_])) ? 2 : 1;
    if (pos_ > s_.size()) pos_ = s_.size();
  }

  // 0 for an AM marker, 12 for PM, -1 for none.
  Integer ScanMarker() {
    if (ScanString(fs_.TimeAMString) || ScanString("AM")) return 0;
    if (ScanString(fs_.TimePMString) || ScanString("PM")) return 12;
    return -1;
  }

  // A short date format with a day name: the text after the date (the name) is passed over up
  // to the time, which starts with a digit or with the AM/PM marker.
  void SkipDayName() {
    const String& shortTime = fs_.ShortTimeFormat;
    if (!shortTime.empty() && shortTime[0] >= '0' && shortTime[0] <= '9') {
      ScanToNumber();
      return;
    }
    do {
      while (pos_ < s_.size() && s_[pos_] != ' ') ++pos_;
      ScanBlanks();
    } while (pos_ < s_.size() && !MarkerAt(fs_.TimeAMString) && !MarkerAt(fs_.TimePMString));
  }

  bool MarkerAt(const String& marker) const {
    return AnsiCompareText(marker, s_.substr(pos_, marker.size())) == 0;
  }

  const String& s_;
  const TFormatSettings& fs_;
  std::size_t pos_ = 0;
};

[[noreturn]] void RaiseInvalid(const char* format, const String& s) { throw EConvertError(format, {s}); }

const char* const kInvalidDate = "'%s' is not a valid date";
const char* const kInvalidTime = "'%s' is not a valid time";
const char* const kInvalidDateTime = "'%s' is not a valid date and time";

}  // namespace

String FormatDateTime(const String& format, TDateTime dateTime, const TFormatSettings& settings) {
  if (const TPlainDateFormat* plain = TPlainDateFormat::Of(format, settings)) return plain->Write(dateTime);
  return DateTimeWriter(dateTime, settings).Write(format);
}

void FormatDayNumber(const String& format, Integer day, const TFormatSettings& settings, String& text) {
  if (const TPlainDateFormat* plain = TPlainDateFormat::Of(format, settings)) {
    plain->WriteDayInto(day, text);
    return;
  }
  text = DateTimeWriter(TimeStampToDateTime(TTimeStamp{0, day}), settings).Write(format);
}

TDateTimeFormatter::TDateTimeFormatter(const String& format, const TFormatSettings& settings)
    : plain_(TPlainDateFormat::Compiled(format, settings)) {}

TDateTimeFormatter::~TDateTimeFormatter() = default;

bool TDateTimeFormatter::PreparedFor(const String& format, const TFormatSettings& settings) const noexcept {
  return plain_ != nullptr && plain_->CompiledFor(format, settings);
}

void TDateTimeFormatter::Write(TDateTime value, String& text) const { plain_->WriteInto(value, text); }

void TDateTimeFormatter::WriteDay(Integer day, String& text) const { plain_->WriteDayInto(day, text); }

String FormatDateTimeFields(const String& format, const TDateTimeFields& fields,
                            const TFormatSettings& settings) {
  return DateTimeWriter(fields, settings).Write(format);
}
String FormatDateTime(const String& format, TDateTime dateTime) {
  return FormatDateTime(format, dateTime, FormatSettings());
}

String DateToStr(TDateTime dateTime, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, dateTime, settings);
}
String DateToStr(TDateTime dateTime) { return DateToStr(dateTime, FormatSettings()); }

String TimeToStr(TDateTime dateTime, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, dateTime, settings);
}
String TimeToStr(TDateTime dateTime) { return TimeToStr(dateTime, FormatSettings()); }

String DateTimeToStr(TDateTime dateTime, const TFormatSettings& settings) {
  return FormatDateTime(String(), dateTime, settings);
}
String DateTimeToStr(TDateTime dateTime) { return DateTimeToStr(dateTime, FormatSettings()); }

bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  return scanner.ScanDate(value) && scanner.AtEnd();
}
bool TryStrToDate(const String& s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }

bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  return scanner.ScanTime(value) && scanner.AtEnd();
}
bool TryStrToTime(const String& s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }

bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  TDateTime date = 0;
  TDateTime time = 0;
  // Text left after the time makes the whole text invalid.
  if (!scanner.ScanDate(date) || !(scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd())))
    return TryStrToTime(s, value, settings);
  value = date >= 0 ? date + time : date - time;
  return true;
}
bool TryStrToDateTime(const String& s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

TDateTime StrToDate(const String& s, const TFormatSettings& settings) {
  TDateTime result;
  if (!TryStrToDate(s, result, settings)) RaiseInvalid(kInvalidDate, s);
  return result;
}
TDateTime StrToDate(const String& s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToTime(const String& s, const TFormatSettings& settings) {
  TDateTime result;
  if (!TryStrToTime(s, result, settings)) RaiseInvalid(kInvalidTime, s);
  return result;
}
TDateTime StrToTime(const String& s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToDateTime(const String& s, const TFormatSettings& settings) {
  TDateTime result;
  if (!TryStrToDateTime(s, result, settings)) RaiseInvalid(kInvalidDateTime, s);
  return result;
}
TDateTime StrToDateTime(const String& s) { return StrToDateTime(s, FormatSettings()); }

TDateTime StrToDateDef(const String& s, TDateTime defaultValue, const TFormatSettings& settings) {
  TDateTime result;
  return TryStrToDate(s, result, settings) ? result : defaultValue;
}
TDateTime StrToDateDef(const String& s, TDateTime defaultValue) {
  return StrToDateDef(s, defaultValue, FormatSettings());
}

TDateTime StrToTimeDef(const String& s, TDateTime defaultValue, const TFormatSettings& settings) {
  TDateTime result;
  return TryStrToTime(s, result, settings) ? result : defaultValue;
}
TDateTime StrToTimeDef(const String& s, TDateTime defaultValue) {
  return StrToTimeDef(s, defaultValue, FormatSettings());
}

TDateTime StrToDateTimeDef(const String& s, TDateTime defaultValue, const TFormatSettings& settings) {
  TDateTime result;
  return TryStrToDateTime(s, result, settings) ? result : defaultValue;
}
TDateTime StrToDateTimeDef(const String& s, TDateTime defaultValue) {
  return StrToDateTimeDef(s, defaultValue, FormatSettings());
}

}  // namespace halvoy
