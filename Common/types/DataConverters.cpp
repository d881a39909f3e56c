/*
 * Converts field values from one internal representation to another and writes them into a
 * destination slot: inline in the record, in a string-heap buffer or in a blob. Text, byte and
 * GUID values pass through a few copy templates that measure, fit and store them, while numbers
 * and dates are checked or parsed first. Lengths passed by reference go in as limits and come back
 * as the sizes used, so one step can feed the next. Where a routine takes ignoreErrors, true lets
 * it store a cut, clamped or default value and still return the failing status.
 * InitializeDataConverters must run before anything that reads the shared messages or format
 * settings.
 */
#include "Common/types/DataConverters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Common/CommonConsts.h"
#include "Common/base/DalFunctions.h"
#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "Common/base/MemUtils.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

namespace {

// State shared by the converters, built as a whole by InitializeDataConverters and handed out by
// const reference. Routines that need other settings change a copy.
struct TConverterGlobals {
  std::array<String, kConvertStatusCount> messages;
  TFormatSettings settings;
};

// A function-local static, so the pointer exists whenever another unit's start-up code first asks
// for it. It stays null until InitializeDataConverters fills it.
std::unique_ptr<TConverterGlobals>& Globals() {
  static std::unique_ptr<TConverterGlobals> globals;
  return globals;
}

const TConverterGlobals& CheckedGlobals() {
  const auto& globals = Globals();
  Assert(globals != nullptr, "Data converters are not initialised");
  return *globals;
}

// Copies bytes instead of assigning through a cast pointer, because a slot inside a record buffer
// need not be aligned for T. T must be trivially copyable.
template <class T>
void StoreValue(void* p, const T& value) {
  std::memcpy(p, &value, sizeof(T));
}

// Slots of heap-held values contain a pointer rather than the value. LoadRef and StoreRef move
// that pointer without touching the object behind it or its reference count.
void* LoadRef(const void* slot) { return LoadUnaligned<void*>(slot); }
void StoreRef(void* slot, const void* ref) { StoreValue<const void*>(slot, ref); }

// Counts units up to the zero terminator and leaves it out, so text must be terminated. The result
// is in characters of C, not in bytes.
template <class C>
Integer TextLength(const C* text) {
  Integer n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Steps 1-3 of writing text or bytes: the units to write and the status. False when nothing
// may be written.
bool FitCount(Integer n, Integer room, bool ignoreErrors, TConvertStatus tooLong, Integer& count,
              TConvertStatus& status) {
  // With 10 units to write and room for 6, the status is tooLong; the call then either refuses or
  // sets count to 6. Room turns negative when the destination offset lies past the limit, hence
  // the floor of 0.
  if (room < n) {
    status = tooLong;
    if (!ignoreErrors) return false;
    count = std::max<Integer>(room, 0);
  } else {
    status = cvOk;
    // A source offset past the end makes n negative, which counts as nothing to copy and not as an
    // error.
    count = std::max<Integer>(n, 0);
  }
  return true;
}

// Copies text into an inline slot and terminates it. dstLength is the limit in characters on
// entry, offset included and terminator excluded, so the slot needs one unit more than dstLength.
// On success it returns the whole length, including the dstOffset characters already there.
template <class C>
TConvertStatus CopyText(const void* src, Integer srcOffset, bool ignoreErrors, Integer& dstLength,
                        Integer dstOffset, void* dst, Integer& srcLength) {
  const C* text = static_cast<const C*>(src);
  // A negative srcLength means the text is zero-terminated. The measured length goes back to the
  // caller through the reference.
  if (srcLength < 0) srcLength = TextLength(text);
  Integer count;
  TConvertStatus status;
  // Returning here leaves both dst and dstLength as they were.
  if (!FitCount(srcLength - srcOffset, dstLength - dstOffset, ignoreErrors, cvStringTooLong, count, status)) {
    return status;
  }
  C* out = static_cast<C*>(dst) + dstOffset;
  if (count > 0) std::memcpy(out, text + srcOffset, static_cast<std::size_t>(count) * sizeof(C));
  out[count] = 0;
  dstLength = count + dstOffset;
  return status;
}

// A new heap buffer of prefix + kept + count units (+ terminator) replaces the one in the slot.
// prefix is the length word of VarBytesRef; the slot's old buffer gives the kept units.
template <class C>
TConvertStatus CopyToHeap(TStringHeap* heap, const void* src, Integer srcOffset, bool ignoreErrors,
                          Integer& dstLength, Integer dstOffset, void* dst, Integer& srcLength, bool text,
                          bool lengthWord) {
  // A null heap is a caller's error. The source must not lie inside the slot's old buffer, because
  // that buffer is released before the source is copied.
  Assert(heap != nullptr, "No string heap for a heap-held value");
  const C* source = static_cast<const C*>(src);
  // Only text can be measured by its terminator; bytes may contain zeros, so their srcLength has
  // to be given.
  if (text && srcLength < 0) srcLength = TextLength(source);
  Integer count;
  TConvertStatus status;
  if (!FitCount(srcLength - srcOffset, dstLength - dstOffset, ignoreErrors,
                text ? cvStringTooLong : cvBinaryTooLong, count, status)) {
    return status;
  }
  // The buffer carries either a length word in front or a terminator behind, never both. Five wide
  // characters at offset 0 need 5 * 2 + 2 = 12 bytes; five bytes with a length word need 5 plus
  // kValueLenSize.
  const Integer prefix = lengthWord ? kValueLenSize : 0;
  const Integer units = count + dstOffset;
  const Integer bytes =
      prefix + units * static_cast<Integer>(sizeof(C)) + (lengthWord ? 0 : Integer(sizeof(C)));
  // The new buffer is taken while the old one still exists, since the first dstOffset units are
  // carried over from it.
  auto* buf = static_cast<Byte*>(heap->NewBuf(bytes));
  Byte* old = static_cast<Byte*>(LoadRef(dst));
  if (old != nullptr) {
    if (dstOffset > 0)
      std::memcpy(buf + prefix, old + prefix, static_cast<std::size_t>(dstOffset) * sizeof(C));
    heap->DisposeBuf(old);
  }
  // The length word counts the kept units as well as the new ones, but not itself.
  if (lengthWord) StoreValue(buf, static_cast<Word>(units));
  C* out = reinterpret_cast<C*>(buf + prefix) + dstOffset;
  if (count > 0) std::memcpy(out, source + srcOffset, static_cast<std::size_t>(count) * sizeof(C));
  if (!lengthWord) out[count] = 0;
  // The slot is switched only after the buffer is complete. From here it refers to the new buffer,
  // the old one having gone back to the heap.
  StoreRef(dst, buf);
  dstLength = units;
  return status;
}

// Bytes into the record itself; VarBytes puts the length word in front.
TConvertStatus CopyInlineBytes(const void* src, Integer srcOffset, bool ignoreErrors, Integer& dstLength,
                               Integer dstOffset, void* dst, const Integer& srcLength, bool lengthWord) {
  // Inline bytes get no terminator. Their length is known from dstLength or, with lengthWord, from
  // the word stored in front of them.
  Integer count;
  TConvertStatus status;
  if (!FitCount(srcLength - srcOffset, dstLength - dstOffset, ignoreErrors, cvBinaryTooLong, count, status)) {
    return status;
  }
  auto* out = static_cast<Byte*>(dst);
  if (lengthWord) {
    // The stored length covers the bytes before dstOffset too: adding 4 bytes at offset 6 stores
    // 10. The limit in dstLength does not include the word, so the slot must have kValueLenSize
    // bytes on top of it.
    StoreValue(out, static_cast<Word>(count + dstOffset));
    out += kValueLenSize;
  }
  if (count > 0) {
    std::memcpy(out + dstOffset, static_cast<const Byte*>(src) + srcOffset, static_cast<std::size_t>(count));
  }
  dstLength = count + dstOffset;
  return status;
}

// Stores value as a T when it fits. Otherwise dst stays untouched, or with ignoreErrors takes the
// nearest limit: for a Byte, 300 becomes 255 and -5 becomes 0. The status is cvOutOfRange in both
// cases, so a clamped value is still reported.
template <class T>
TConvertStatus CheckRange(void* dst, bool ignoreErrors, Int64 value) {
  constexpr Int64 lo = std::numeric_limits<T>::min();
  constexpr Int64 hi = std::numeric_limits<T>::max();
  if (value >= lo && value <= hi) {
    StoreValue(dst, static_cast<T>(value));
    return cvOk;
  }
  // Every T used here has a lower limit of 0 or less, so a negative value that failed the test
  // must lie below lo and the rest above hi.
  if (ignoreErrors) StoreValue(dst, static_cast<T>(value < 0 ? lo : hi));
  return cvOutOfRange;
}

// Gives a copy with a fixed decimal point, so that BCD values turned into text and back do not
// depend on the locale. FmtBcdToBcdValue looks for '.' and CheckFmtBcdPrecision writes it.
TFormatSettings DotSettings() {
  TFormatSettings settings = ConverterFormatSettings();
  settings.DecimalSeparator = '.';
  return settings;
}

// Digits of the integer part without leading zeros (0 below 1).
Integer IntegerDigits(const TBcd& value) { return BcdPrecision(value); }

// Derives the separators from the format instead of the locale: yyyy-mm-dd gives '-', and a format
// without a dash gives '.'. The caller sets the format strings themselves.
void ApplyFormat(TFormatSettings& settings, const String& format) {
  settings.DateSeparator = format.find('-') != String::npos ? '-' : '.';
  settings.DecimalSeparator = '.';
}

// Null settings select the overload that uses the run-time library's own defaults, not the
// converters' shared settings. Surrounding blanks are removed first in both cases.
bool DateTimeText(const String& text, const TFormatSettings* settings, TDateTime& value) {
  const String s = Trim(text);
  return settings != nullptr ? TryStrToDateTime(s, value, *settings) : TryStrToDateTime(s, value);
}

// Day zero of TDateTime, stored by CheckSqlTimeStamp in place of an invalid stamp.
const TSQLTimeStamp kEmptyDayStamp{1899, 12, 30, 0, 0, 0, 0};

// Accepts an all-zero stamp, a time without a date, and a real calendar date with a time. The
// fraction is not examined.
bool SqlTimeStampValid(const TSQLTimeStamp& ts) {
  // Empty means every part zero; a negative year does not make a stamp empty.
  if (ts.Year == 0 && ts.Month == 0 && ts.Day == 0 && ts.Hour == 0 && ts.Minute == 0 && ts.Second == 0)
    return true;
  // One non-zero date part makes the whole date count, so month 5 with year 0 fails, while 0-0-0
  // 10:30:00 skips this block and is judged by its time alone.
  if (ts.Year != 0 || ts.Month != 0 || ts.Day != 0) {
    if (ts.Year == 0 || ts.Month < 1 || ts.Month > 12 || ts.Day < 1) return false;
    const Integer year = ts.Year;
    // The Gregorian rule: 29 February passes for 2000 but fails for 1900.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr Word kDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                          {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    if (ts.Day > kDays[leap ? 1 : 0][ts.Month - 1]) return false;
  }
  return ts.Hour <= 23 && ts.Minute <= 59 && ts.Second <= 59;
}

}  // namespace

// ---- Unit state --------------------------------------------------------------------------------

void InitializeDataConverters() {
  // The state is filled completely before it is published at the end, so an exception on the way
  // leaves the earlier state in place.
  auto globals = std::make_unique<TConverterGlobals>();
  // Filled by position in an array sized by kConvertStatusCount, with an empty text first. A new
  // status needs its message at the matching position.
  globals->messages = {"",
                       SConvertBinaryTooLong,
                       SConvertStringTooLong,
                       SConvertDateTimeTruncated,
                       SConvertFractionTruncated,
                       SConvertInvalidBinary,
                       SConvertInvalidBlob,
                       SConvertCannotConvert,
                       SConvertInvalidScale,
                       SConvertValueTooLong,
                       SConvertOutOfRange,
                       SConvertInvalidBoolean,
                       SConvertInvalidGuid,
                       SConvertInvalidInterval,
                       SConvertInvalidDateTime,
                       SConvertInvalidSqlTimeStamp,
                       SConvertInvalidInteger,
                       SConvertInvalidNumber};
  // The whole start-up locale, so that month and day names are there for formats that use them.
  globals->settings = StartupFormatSettings();
  // A repeated call destroys the previous state, and references obtained earlier from
  // ConvertStatusMessages or ConverterFormatSettings become invalid with it.
  Globals() = std::move(globals);
}

// References to the messages or settings must not be used after this. The state can be built again
// by another InitializeDataConverters.
void FinalizeDataConverters() { Globals().reset(); }

const std::array<String, kConvertStatusCount>& ConvertStatusMessages() { return CheckedGlobals().messages; }

const TFormatSettings& ConverterFormatSettings() { return CheckedGlobals().settings; }

const char* DataTypeRoutineName(Word dataType) noexcept {
  // Indexed directly by the data type code, so the order is fixed: 7 gives Int8 and 19 gives Bcd.
  // Code 0 and codes past the end give an empty string. The results are literals that the caller
  // must not free.
  static constexpr const char* kNames[] = {"",
                                           "AnsiText",
                                           "AnsiTextRef",
                                           "WideText",
                                           "WideTextRef",
                                           "FixedAnsiText",
                                           "FixedWideText",
                                           "Int8",
                                           "Int16",
                                           "Int32",
                                           "Int64",
                                           "UInt8",
                                           "UInt16",
                                           "UInt32",
                                           "UInt64",
                                           "Single",
                                           "Double",
                                           "Extended",
                                           "Currency",
                                           "Bcd",
                                           "FmtBcd",
                                           "Date",
                                           "Time",
                                           "DateTime",
                                           "SqlTimeStamp",
                                           "SqlTimeStampOffset",
                                           "Boolean",
                                           "FixedBytes",
                                           "VarBytes",
                                           "BytesRef",
                                           "VarBytesRef",
                                           "Blob",
                                           "Memo",
                                           "WideMemo",
                                           "Variant",
                                           "Object",
                                           "Reference",
                                           "Array",
                                           "Table",
                                           "Guid",
                                           "Cursor"};
  return dataType < std::size(kNames) ? kNames[dataType] : "";
}

// ---- Routines ----------------------------------------------------------------------------------

TConvertStatus TDataConverters::MemoToWideMemo(TConvertInfo& info) {
  // Both slots end up sharing one object; no text is copied or recoded. A null source simply
  // empties the destination.
  auto* source = static_cast<TSharedObject*>(LoadRef(info.Src));
  auto* previous = static_cast<TSharedObject*>(LoadRef(info.Dst));
  if (source == previous) return cvOk;
  // The new reference is counted before the slot changes and the old object is released last, so
  // the slot never points at an object it does not hold. Equal pointers returned earlier because
  // the count is already right.
  if (source != nullptr) source->AddRef();
  StoreRef(info.Dst, source);
  ReleaseShared(previous);
  return cvOk;
}

// ---- Dates and times ---------------------------------------------------------------------------

TFormatSettings TDataConverters::DateFormatSettings(const String& format) {
  // The format replaces the short date format in a copy of the shared settings. Month and day
  // names still come from the start-up locale.
  TFormatSettings settings = ConverterFormatSettings();
  settings.ShortDateFormat = format;
  ApplyFormat(settings, format);
  return settings;
}

// Here the format becomes the long time format, and the date format stays that of the start-up
// locale.
TFormatSettings TDataConverters::TimeFormatSettings(const String& format) {
  TFormatSettings settings = ConverterFormatSettings();
  settings.LongTimeFormat = format;
  ApplyFormat(settings, format);
  return settings;
}

TFormatSettings TDataConverters::DateTimeFormatSettings(const String& format) {
  TFormatSettings settings = ConverterFormatSettings();
  // The first blank divides the date format from the time format: "yyyy-mm-dd hh:nn:ss" gives
  // "yyyy-mm-dd" and "hh:nn:ss". Without a blank the whole format is taken as the date format and
  // the time format is empty. A date format that itself contains blanks would be split too early.
  const auto blank = format.find(' ');
  settings.ShortDateFormat = format.substr(0, blank);
  settings.LongTimeFormat = blank == String::npos ? String() : format.substr(blank + 1);
  ApplyFormat(settings, format);
  return settings;
}

// An empty format means the run-time library's defaults; ParseTime and ParseDateTime follow the
// same rule. Failure is reported by the result, and the callers below then set the value
// themselves.
bool TDataConverters::ParseDate(const String& text, const String& format, TDateTime& value) {
  if (format.empty()) return DateTimeText(text, nullptr, value);
  const TFormatSettings settings = DateFormatSettings(format);
  return DateTimeText(text, &settings, value);
}

bool TDataConverters::ParseTime(const String& text, const String& format, TDateTime& value) {
  if (format.empty()) return DateTimeText(text, nullptr, value);
  const TFormatSettings settings = TimeFormatSettings(format);
  return DateTimeText(text, &settings, value);
}

bool TDataConverters::ParseDateTime(const String& text, const String& format, TDateTime& value) {
  if (format.empty()) return DateTimeText(text, nullptr, value);
  const TFormatSettings settings = DateTimeFormatSettings(format);
  return DateTimeText(text, &settings, value);
}

bool TDataConverters::ParseSqlTimeStamp(const String& text, const String& format, TSQLTimeStamp& value) {
  const String s = Trim(text);
  if (format.empty()) return TryStrToSQLTimeStamp(s, value);
  // The timestamp parser reads fractions as digits: «01.5» is 500 milliseconds.
  return TryStrToTimeStampDigits(s, value, DateTimeFormatSettings(format), 3);
}

// Takes the day from text. Unparsable text leaves date alone unless errors are ignored, when it
// becomes the day of TDateTime zero, 30 December 1899.
TConvertStatus TDataConverters::TextToDateValue(const String& text, const String& format, bool ignoreErrors,
                                                Integer& date) {
  TDateTime value = 0;
  TConvertStatus status = cvOk;
  if (!ParseDate(text, format, value)) {
    if (!ignoreErrors) return cvInvalidDateTime;
    status = cvInvalidDateTime;
    value = 0;
  }
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // A time of day in the text is dropped but reported, and date is set whatever ignoreErrors says.
  // "2024-05-01 10:00" gives 1 May with cvDateTimeTruncated.
  if (status == cvOk && stamp.Time != 0) status = cvDateTimeTruncated;
  date = stamp.Date;
  return status;
}

// Yields milliseconds since midnight, so 01:00 gives 3600000. Unlike TextToDateValue, it drops the
// other half, a date in the text, without a status. Ignored parse errors give 0.
TConvertStatus TDataConverters::TextToTimeValue(const String& text, const String& format, bool ignoreErrors,
                                                Integer& time) {
  TDateTime value = 0;
  TConvertStatus status = cvOk;
  if (!ParseTime(text, format, value)) {
    if (!ignoreErrors) return cvInvalidDateTime;
    status = cvInvalidDateTime;
    value = 0;
  }
  time = DateTimeToTimeStamp(value).Time;
  return status;
}

// ---- GUIDs -------------------------------------------------------------------------------------

TConvertStatus TDataConverters::TextToGuidText(const String& text, Integer& srcLength, bool ignoreErrors,
                                               Integer& dstLength, void* dst) {
  // Braces are optional in the input: a bare 36-character GUID is completed to 38. Empty or
  // one-character text is left alone and fails the parse below.
  String s = Trim(text);
  if (s.size() > 1) {
    if (s.front() != '{') s.insert(s.begin(), '{');
    if (s.back() != '}') s.push_back('}');
  }
  TConvertStatus status = cvOk;
  TGUID guid;
  // The parse serves only as a check. What gets stored is the text itself, so its letter case is
  // kept.
  if (!TryStrToGUIDValue(s, guid)) {
    if (!ignoreErrors) return cvInvalidGuid;
    status = cvInvalidGuid;
    s = "{00000000-0000-0000-0000-000000000000}";
  }
  srcLength = static_cast<Integer>(s.size());
  // A GUID destination is a slot of its own size (38 characters and the NUL, whatever length the
  // field or mapping carries), so its room is always that of a GUID.
  dstLength = kGuidTextLength;
  // The replacement text is copied as well, so the parse failure must take precedence over the
  // copy's own success.
  const TConvertStatus copied = CopyToAnsiText(s.c_str(), 0, ignoreErrors, dstLength, 0, dst, srcLength);
  return status != cvOk ? status : copied;
}

// Packs the hexadecimal digits into 16 bytes in text order, without swapping the bytes of any
// group. Unlike the text routines, a negative srcLength counts as empty and does not ask for
// measuring.
TConvertStatus TDataConverters::GuidTextToBytes(const void* src, Integer srcLength, bool ignoreErrors,
                                                Integer dstLength, void* dst) {
  if (dstLength < 16) {
    // Zeros forced in place of the value are no success: the status stays.
    if (ignoreErrors && dstLength > 0) std::memset(dst, 0, static_cast<std::size_t>(dstLength));
    return cvBinaryTooLong;
  }
  const char* text = static_cast<const char*>(src);
  Integer n = std::max<Integer>(srcLength, 0);
  // Skipping the opening brace and keeping at most 36 characters also drops the closing one: 38 -
  // 1 = 37, limited to 36.
  if (n > 0 && text[0] == '{') {
    ++text;
    n = std::min<Integer>(n - 1, 36);
  }
  String digits;
  digits.reserve(static_cast<std::size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    if (text[i] != '-') digits.push_back(text[i]);
  }
  // Starts as zeros, so bytes for which there are no digits stay zero.
  Byte bytes[16] = {};
  HexToBinA(digits.c_str(), bytes, 16);
  std::memcpy(dst, bytes, sizeof bytes);
  return cvOk;
}

// ---- Text and bytes ----------------------------------------------------------------------------

TConvertStatus TDataConverters::CopyToAnsiText(const void* src, Integer srcOffset, bool ignoreErrors,
                                               Integer& dstLength, Integer dstOffset, void* dst,
                                               Integer& srcLength) {
  return CopyText<char>(src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength);
}

TConvertStatus TDataConverters::CopyToWideText(const void* src, Integer srcOffset, bool ignoreErrors,
                                               Integer& dstLength, Integer dstOffset, void* dst,
                                               Integer& srcLength) {
  return CopyText<WideChar>(src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength);
}

TConvertStatus TDataConverters::CopyToAnsiTextRef(TStringHeap* heap, const void* src, Integer srcOffset,
                                                  bool ignoreErrors, Integer& dstLength, Integer dstOffset,
                                                  void* dst, Integer& srcLength) {
  // The slot receives a pointer to a buffer from heap, and the buffer it held before is disposed
  // of. The same goes for the three other heap variants.
  return CopyToHeap<char>(heap, src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength, true,
                          false);
}

TConvertStatus TDataConverters::CopyToWideTextRef(TStringHeap* heap, const void* src, Integer srcOffset,
                                                  bool ignoreErrors, Integer& dstLength, Integer dstOffset,
                                                  void* dst, Integer& srcLength) {
  return CopyToHeap<WideChar>(heap, src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength, true,
                              false);
}

// Works in bytes, and srcLength must be the real length because nothing here looks for a
// terminator. A shorter value does not clear the rest of the slot.
TConvertStatus TDataConverters::CopyToFixedBytes(const void* src, Integer srcOffset, bool ignoreErrors,
                                                 Integer& dstLength, Integer dstOffset, void* dst,
                                                 Integer& srcLength) {
  return CopyInlineBytes(src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength, false);
}

TConvertStatus TDataConverters::CopyToVarBytes(const void* src, Integer srcOffset, bool ignoreErrors,
                                               Integer& dstLength, Integer dstOffset, void* dst,
                                               Integer& srcLength) {
  return CopyInlineBytes(src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength, true);
}

// No length word is stored, so the caller has to keep the returned dstLength. A zero byte follows
// the data without being counted in it.
TConvertStatus TDataConverters::CopyToHeapBytes(TStringHeap* heap, const void* src, Integer srcOffset,
                                                bool ignoreErrors, Integer& dstLength, Integer dstOffset,
                                                void* dst, Integer& srcLength) {
  return CopyToHeap<Byte>(heap, src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength, false,
                          false);
}

TConvertStatus TDataConverters::CopyToVarBytesRef(TStringHeap* heap, const void* src, Integer srcOffset,
                                                  bool ignoreErrors, Integer& dstLength, Integer dstOffset,
                                                  void* dst, Integer& srcLength) {
  return CopyToHeap<Byte>(heap, src, srcOffset, ignoreErrors, dstLength, dstOffset, dst, srcLength, false,
                          true);
}

// Changes the blob that the slot already refers to, rather than replacing it. A dstLength of 0 or
// less on entry sets no limit; with 10 and an offset of 4, up to 6 bytes fit.
TConvertStatus TDataConverters::WriteToBlob(const void* src, Integer srcOffset, bool ignoreErrors,
                                            Integer& dstLength, Integer dstOffset, void* dst,
                                            Integer& srcLength) {
  const Integer n = srcLength - srcOffset;
  if (dstLength > 0) dstLength -= dstOffset;
  Integer count = n;
  TConvertStatus status = cvOk;
  if (dstLength > 0 && dstLength < n) {
    status = cvBinaryTooLong;
    if (!ignoreErrors) return status;
    count = dstLength;
  }
  auto* blob = static_cast<TBlob*>(LoadRef(dst));
  Assert(blob != nullptr, "No blob to write to");
  // Called before the first change to the blob. The length check above has already returned on a
  // refused value, so a refusal leaves the blob unchanged.
  blob->EnableRollback();
  // A write from the start empties the blob first, so that a shorter value leaves no tail of the
  // old one. A later piece keeps what earlier pieces wrote.
  if (dstOffset == 0) blob->Clear();
  if (count > 0) blob->Write(dstOffset, count, static_cast<const Byte*>(src) + srcOffset);
  dstLength = count + dstOffset;
  return status;
}

// ---- Large values as text ----------------------------------------------------------------------

TConvertStatus TDataConverters::ReadBlobAsAnsiString(TBlob* blob, Integer& srcOffset, String& text,
                                                     Integer dstLength, Integer dstOffset,
                                                     Integer& srcLength) {
  // Loads the part of the blob that the destination can take. There is no ignoreErrors here: the
  // cut text is delivered together with cvStringTooLong, and the caller decides.
  Assert(blob != nullptr && !blob->IsUnicode(), "Blob must hold 8-bit data");
  // For a blob of 100 bytes with offset 20, 80 remain. With dstLength 50 and dstOffset 10 the room
  // is 40, so 40 bytes are read.
  srcLength = blob->GetSize() - srcOffset;
  const Integer room = dstLength - dstOffset;
  TConvertStatus status = cvOk;
  Integer count = std::max<Integer>(srcLength, 0);
  if (count > room) {
    status = cvStringTooLong;
    count = std::max<Integer>(room, 0);
  }
  text.assign(static_cast<std::size_t>(count), '\0');
  // Shrinks the text to what the blob really delivered.
  if (count > 0) text.resize(static_cast<std::size_t>(blob->Read(srcOffset, count, text.data())));
  // The text already begins at the requested offset. Resetting srcOffset keeps a following copy
  // from skipping it twice, and srcLength now describes text instead of the blob.
  srcOffset = 0;
  srcLength = static_cast<Integer>(text.size());
  return status;
}

TConvertStatus TDataConverters::ReadMemoAsWideString(TBlob* blob, Integer& srcOffset, WideString& text,
                                                     Integer dstLength, Integer dstOffset,
                                                     Integer& srcLength) {
  // A character of the double-byte system code page may take two bytes.
  const Int64 room = static_cast<Int64>(dstLength) - dstOffset;
  // The room in characters becomes room in bytes: 65001 is UTF-8, where one UTF-16 unit needs up
  // to three bytes. Ten characters thus allow 20 or 30 bytes, so single-byte text can come out
  // longer than the destination and still has to be fitted when it is copied. The 64-bit
  // arithmetic keeps the product from overflowing.
  const Int64 widened = std::min<Int64>(room * (GetACP() == 65001 ? 3 : 2), INT_MAX);
  String ansi;
  // dstOffset is added again because ReadBlobAsAnsiString subtracts it.
  const TConvertStatus status = ReadBlobAsAnsiString(
      blob, srcOffset, ansi, static_cast<Integer>(std::min<Int64>(widened + dstOffset, INT_MAX)), dstOffset,
      srcLength);
  text = AnsiToWide(ansi);
  srcLength = static_cast<Integer>(text.size());
  return status;
}

// Offsets and lengths are in UTF-16 units, while the blob counts bytes, hence the halving and
// doubling. With requireUnicode false, a blob not marked as Unicode is accepted and its bytes are
// read as UTF-16 all the same.
TConvertStatus TDataConverters::ReadWideMemoAsWideString(TBlob* blob, Integer& srcOffset, WideString& text,
                                                         Integer dstLength, Integer dstOffset,
                                                         Integer& srcLength, bool requireUnicode) {
  Assert(blob != nullptr && (!requireUnicode || blob->IsUnicode()), "Blob must hold UTF-16 data");
  srcLength = blob->GetSize() / 2 - srcOffset;
  const Integer room = dstLength - dstOffset;
  TConvertStatus status = cvOk;
  Integer count = std::max<Integer>(srcLength, 0);
  if (count > room) {
    status = cvStringTooLong;
    count = std::max<Integer>(room, 0);
  }
  text.assign(static_cast<std::size_t>(count), u'\0');
  if (count > 0) {
    const Integer read = blob->Read(srcOffset * 2, count * 2, text.data());
    // An odd last byte is no complete unit and is dropped.
    text.resize(static_cast<std::size_t>(read / 2));
  }
  srcOffset = 0;
  srcLength = static_cast<Integer>(text.size());
  return status;
}

// The limit applies to UTF-16 units before conversion, whereas the returned srcLength counts 8-bit
// characters. In a double-byte code page 5 units can become 10 bytes, so the text may exceed the
// limit and needs fitting when copied.
TConvertStatus TDataConverters::ReadWideMemoAsAnsiString(TBlob* blob, Integer& srcOffset, String& text,
                                                         Integer dstLength, Integer dstOffset,
                                                         Integer& srcLength) {
  WideString wide;
  const TConvertStatus status =
      ReadWideMemoAsWideString(blob, srcOffset, wide, dstLength, dstOffset, srcLength);
  text = WideToAnsi(wide);
  srcLength = static_cast<Integer>(text.size());
  return status;
}

// ---- Ranges and scales -------------------------------------------------------------------------

TConvertStatus TDataConverters::CheckInt8Range(void* dst, bool ignoreErrors, Int64 value) {
  // The type argument alone sets the limits and the number of bytes written, so dst must be a slot
  // of exactly that type. Taking an Int64 lets the unsigned variants tell -1 from 4294967295.
  return CheckRange<ShortInt>(dst, ignoreErrors, value);
}
TConvertStatus TDataConverters::CheckUInt8Range(void* dst, bool ignoreErrors, Int64 value) {
  return CheckRange<Byte>(dst, ignoreErrors, value);
}
TConvertStatus TDataConverters::CheckInt16Range(void* dst, bool ignoreErrors, Int64 value) {
  return CheckRange<SmallInt>(dst, ignoreErrors, value);
}
TConvertStatus TDataConverters::CheckUInt16Range(void* dst, bool ignoreErrors, Int64 value) {
  return CheckRange<Word>(dst, ignoreErrors, value);
}
TConvertStatus TDataConverters::CheckInt32Range(void* dst, bool ignoreErrors, Int64 value) {
  return CheckRange<Integer>(dst, ignoreErrors, value);
}
TConvertStatus TDataConverters::CheckUInt32Range(void* dst, bool ignoreErrors, Int64 value) {
  return CheckRange<Cardinal>(dst, ignoreErrors, value);
}

TConvertStatus TDataConverters::CheckBcdScale(void* dst, Integer precision, bool ignoreErrors, Integer scale,
                                              Int64 value) {
  // The value is a decimal multiplied by 10000, so it always has four places. The check is off
  // when precision and scale are both 0, and a scale of 4 or more leaves nothing to cut. Precision
  // merely switches the check on; the number of digits is not compared with it.
  TConvertStatus status = cvOk;
  if ((precision > 0 || scale >= 1) && scale >= 0 && scale <= 3) {
    static constexpr Int64 kDivisors[] = {10000, 1000, 100, 10};
    // 12.3456 is held as 123456. Scale 2 gives divisor 100, the remainder 56 is an error, and the
    // forced result is 123400, or 12.34.
    const Int64 divisor = kDivisors[scale];
    // Negative values are checked like positive ones; the cut goes toward zero.
    if (value % divisor != 0) {
      status = cvInvalidScale;
      if (!ignoreErrors) return status;
      value = value / divisor * divisor;
    }
  }
  StoreValue(dst, value);
  return status;
}

// Turns a TBcd into a 64-bit integer scaled by 10000 and then applies the column's scale through
// CheckBcdScale. dst is written only at the end, so a refused value leaves it untouched.
TConvertStatus TDataConverters::FmtBcdToBcdValue(const TBcd& src, void* dst, bool ignoreErrors, Integer scale,
                                                 Integer precision) {
  TConvertStatus status = cvOk;
  TBcd value = src;
  if (BcdActualScale(value) > 4) {
    status = cvFractionTruncated;
    if (!ignoreErrors) return status;
    TBcd cut;
    // The new precision is the integer digits plus four decimals. A value below 1 has no integer
    // digits, so at least one is counted: 0.12345 gets precision 5 and scale 4.
    NormalizeBcd(value, cut, static_cast<Word>(std::max<Integer>(IntegerDigits(value), 1) + 4), 4);
    value = cut;
  }
  // The value times 10000, exactly.
  const String text = BcdToStr(value, DotSettings());
  const bool negative = !text.empty() && text[0] == '-';
  __int128 scaled = 0;
  // Stays -1 until the decimal point is met, so integer digits are not counted as decimals.
  Integer decimals = -1;
  for (char c : text) {
    if (c == '.') {
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      if (decimals >= 0) ++decimals;
      scaled = scaled * 10 + (c - '0');
      // Stops long before the 128-bit accumulator could overflow. A number this large is out of
      // Int64 range anyway, and up to four more multiplications by 10 still fit.
      if (scaled > (static_cast<__int128>(1) << 100)) break;
    }
  }
  // Supplies the missing decimals: "12.5" gives 125 with one decimal, and three more steps make it
  // 125000.
  for (Integer d = std::max<Integer>(decimals, 0); d < 4; ++d) scaled *= 10;
  if (negative) scaled = -scaled;
  Int64 result;
  if (scaled > std::numeric_limits<Int64>::max() || scaled < std::numeric_limits<Int64>::min()) {
    if (!ignoreErrors) return cvOutOfRange;
    if (status == cvOk) status = cvOutOfRange;
    result = negative ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
  } else {
    result = static_cast<Int64>(scaled);
  }
  // A local target, so that the status can be judged before dst changes.
  Int64 stored = 0;
  const TConvertStatus scaleStatus = CheckBcdScale(&stored, precision, ignoreErrors, scale, result);
  if (scaleStatus != cvOk && !ignoreErrors) return scaleStatus;
  StoreValue(dst, stored);
  // The earliest problem is the one reported: lost decimals or an overflow come before the
  // column's scale.
  return status != cvOk ? status : scaleStatus;
}

// Fits a value to a column's precision and scale, first reducing decimals and then limiting the
// integer digits. With neither precision nor scale above 0 the value is stored unchecked, and a
// negative scale keeps the decimals the value has.
TConvertStatus TDataConverters::CheckFmtBcdPrecision(const TBcd& src, void* dst, bool ignoreErrors,
                                                     Integer scale, Integer precision) {
  TConvertStatus status = cvOk;
  TBcd value = src;
  if (precision > 0 || scale > 0) {
    if (scale >= 0 && scale < BcdActualScale(value)) {
      status = cvInvalidScale;
      if (!ignoreErrors) return status;
      TBcd cut;
      NormalizeBcd(value, cut, static_cast<Word>(std::max<Integer>(IntegerDigits(value), 1) + scale),
                   static_cast<Word>(scale));
      value = cut;
    }
    // Every integer digit counts, trailing zeros included: 1200 needs precision 4.
    const Integer room = precision - (scale >= 0 ? scale : BcdActualScale(value));
    if (precision >= 0 && BcdSignificantDigits(value) > 0 && IntegerDigits(value) > room) {
      // Replaces an earlier cvInvalidScale, so here the more serious problem is reported.
      status = cvOutOfRange;
      if (!ignoreErrors) return status;
      const bool negative = IsBcdNegative(value);
      // Precision 0 with a positive scale has no room for digits, so the forced result is zero.
      if (precision == 0) {
        value = NullBcd;
        value.Precision = 8;
        value.SignSpecialPlaces = 2;
      } else {
        // Builds the largest value the column can hold, with the original sign: precision 5 and
        // scale 2 give 999.99. When the scale uses up the whole precision, as with 2 and 2, it
        // gives 0.99.
        String text = negative ? "-" : "";
        text += precision <= scale ? String("0")
                                   : String(static_cast<std::size_t>(precision - std::max(scale, 0)), '9');
        if (scale > 0) text += "." + String(static_cast<std::size_t>(scale), '9');
        value = StrToBcd(text, DotSettings());
      }
    }
  }
  StoreValue(dst, value);
  return status;
}

// ---- Variants and timestamps -------------------------------------------------------------------

TConvertStatus TDataConverters::GetVariantData(const Variant& value, const void*& data, Integer& size) {
  // Returns a pointer into the variant itself, not a copy, so data is valid only while the variant
  // lives unchanged. Empty and null variants succeed with a null pointer and size 0.
  const TVarData& raw = value.Data();
  data = nullptr;
  size = 0;
  const TVarType type = raw.VType;
  if (type == varEmpty || type == varNull) return cvOk;
  if ((type & varArray) != 0) {
    if ((type & varByRef) != 0 || VarArrayDimCount(value) < 1) return cvCannotConvert;
    Variant& array = const_cast<Variant&>(value);
    // The lock is taken just to learn the address and is given back at once; the array must not be
    // resized while data is in use. The size is the element count of the first dimension, which
    // equals bytes for one-byte elements.
    data = VarArrayLock(array);
    VarArrayUnlock(array);
    size = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
    return cvOk;
  }
  switch (type) {
    case varSmallint:
    case varWord: size = 2; break;
    case varInteger:
    case varLongWord:
    case varSingle: size = 4; break;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64: size = 8; break;
    case varBoolean:
    case varShortInt:
    case varByte: size = 1; break;
    case varOleStr:
      // The UTF-16 units and their NUL, measured in units: text with double-byte characters
      // has another length in the 8-bit code page.
      data = raw.VOleStr->c_str();
      // The size is in bytes with the terminator: "abc" gives 8 here and 4 for varString below.
      size = static_cast<Integer>((raw.VOleStr->size() + 1) * sizeof(WideChar));
      return cvOk;
    case varString:
      data = raw.VString->c_str();
      size = static_cast<Integer>(raw.VString->size() + 1);
      return cvOk;
    default: return cvCannotConvert;
  }
  // The simple types share one storage area in the variant, so the address of one member serves
  // for all of them.
  data = &raw.VInt64;
  return cvOk;
}

// Writes the stamp followed by the offset's hours and minutes. The offset is obtained without
// regard to the date in src. The hours carry the sign and the minutes do not: -210 gives -3 and
// 30.
void TDataConverters::AddLocalTimeZone(const TSQLTimeStamp& src, void* dst) {
  const Integer m = GetUtcOffsetMinutes();
  auto* out = static_cast<Byte*>(dst);
  StoreValue(out, src);
  StoreValue(out + sizeof(TSQLTimeStamp), static_cast<SmallInt>(m / 60));
  StoreValue(out + sizeof(TSQLTimeStamp) + 2, static_cast<SmallInt>(std::abs(m) % 60));
}

// Splits a millisecond count into day and time of day: 90000000 gives day 1 and 3600000. The stamp
// is filled even when the status is cvInvalidDateTime.
TConvertStatus TDataConverters::MSecsToTimeStampChecked(Double src, TTimeStamp& stamp) {
  const Int64 ms = static_cast<Int64>(std::llround(src));
  Int64 day = ms / MSecsPerDay;
  Int64 time = ms % MSecsPerDay;
  TConvertStatus status = cvOk;
  // Division truncates toward zero, so a negative count can show up in either part and both are
  // tested. -1 gives day 0 and time -1, which only the second test catches.
  if (day < 0) {
    day = DateDelta;
    status = cvInvalidDateTime;
  }
  if (time < 0) {
    time = 0;
    status = cvInvalidDateTime;
  }
  stamp.Date = static_cast<Integer>(std::min<Int64>(day, std::numeric_limits<Integer>::max()));
  stamp.Time = static_cast<Integer>(time);
  return status;
}

// Stores either the valid stamp or the empty day, and never refuses to write. The stamp is loaded
// into a local first, so src and dst may be the same address, as CheckSqlTimeStampOffset uses it.
TConvertStatus TDataConverters::CheckSqlTimeStamp(const void* src, void* dst) {
  TSQLTimeStamp stamp = LoadUnaligned<TSQLTimeStamp>(src);
  TConvertStatus status = cvOk;
  if (!SqlTimeStampValid(stamp)) {
    stamp = kEmptyDayStamp;
    status = cvInvalidSqlTimeStamp;
  }
  StoreValue(dst, stamp);
  return status;
}

// Checks a stamp with its time zone in a local copy and writes all of it once. The offset's hours
// are passed on as they are.
TConvertStatus TDataConverters::CheckSqlTimeStampOffset(const void* src, void* dst) {
  Byte copy[kSqlTimeStampOffsetSize];
  std::memcpy(copy, src, sizeof copy);
  TConvertStatus status = CheckSqlTimeStamp(copy, copy);
  // The minutes are tested only when the stamp is valid; otherwise the status is already set.
  // Minutes outside 0 to 59, such as 75, become 0 while stamp and hours are kept.
  if (status == cvOk) {
    const auto minutes = LoadUnaligned<SmallInt>(copy + sizeof(TSQLTimeStamp) + 2);
    if (minutes < 0 || minutes > 59) {
      StoreValue(copy + sizeof(TSQLTimeStamp) + 2, SmallInt{0});
      status = cvInvalidSqlTimeStamp;
    }
  }
  std::memcpy(dst, copy, sizeof copy);
  return status;
}

}  // namespace halvoy
