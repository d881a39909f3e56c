// Value conversion between the internal data types: the conversion record, the statuses and
// their messages, the table of named value routines and the routines every converter shares.
#pragma once

#include <array>

#include "Common/store/MemDataTypes.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The converters copy dtExtended values in and out of an Extended as the store does.
static_assert(kExtendedIsX87, "Extended must be the 80-bit extended format");

class TBlob;
class TStringHeap;
class Variant;
struct TBcd;
struct TFormatSettings;
struct TSQLTimeStamp;
struct TTimeStamp;

// The argument of every value converter; see the value forms of the data types in
// MemDataTypes.h. Heap-held and shared-object values sit in pointer-size slots (kRefSize).
struct TConvertInfo {
  TStringHeap* Heap = nullptr;
  const void* Src = nullptr;
  Integer SrcOffset = 0;
  // Characters or bytes; for text -1 means up to the NUL. Many converters overwrite it.
  Integer SrcLength = 0;
  Integer SrcScale = 0;
  void* Dst = nullptr;
  Integer DstOffset = 0;
  // On entry the capacity (characters, bytes, or the precision of Bcd and FmtBcd); on return,
  // where a converter says so, the resulting length including DstOffset.
  Integer DstLength = 0;
  Integer DstScale = 0;
  bool IgnoreErrors = false;
  // The mapping rule's date, time or timestamp format for conversions from text.
  String Format;
};

enum TConvertStatus : Integer {
  cvOk = 0,
  cvBinaryTooLong = 1,
  cvStringTooLong = 2,
  cvDateTimeTruncated = 3,
  cvFractionTruncated = 4,
  cvInvalidBinary = 5,
  cvInvalidBlob = 6,
  cvCannotConvert = 7,
  cvInvalidScale = 8,
  cvValueTooLong = 9,
  cvOutOfRange = 10,
  cvInvalidBoolean = 11,
  cvInvalidGuid = 12,
  cvInvalidInterval = 13,
  cvInvalidDateTime = 14,
  cvInvalidSqlTimeStamp = 15,
  cvInvalidInteger = 16,
  cvInvalidNumber = 17,
};
inline constexpr Integer kConvertStatusCount = 18;

// The message of each status, with %s standing for the value as text; index 0 is empty.
// Loaded by InitializeDataConverters.
const std::array<String, kConvertStatusCount>& ConvertStatusMessages();

// The converters' own settings, copied from the start-up locale by InitializeDataConverters.
// A parse with a rule format works on a copy of it, so that parses on several threads do not
// disturb one another.
const TFormatSettings& ConverterFormatSettings();

void InitializeDataConverters();
void FinalizeDataConverters();

using TValueConverter = TConvertStatus (*)(TConvertInfo& info);

// A named value routine. Converters are referred to by these rows, so that the registration
// can be checked by name.
struct TValueRoutine {
  const char* Name;
  TValueConverter Func;

  TConvertStatus operator()(TConvertInfo& info) const { return Func(info); }
};

// The type name that routine names use ("Int8" for dtInt8); empty for codes without one.
const char* DataTypeRoutineName(Word dataType) noexcept;

class TDataConverters {
 public:
  TDataConverters() = delete;

  // The row of a routine by its name ("Int8ToUInt8"), or nil.
  static const TValueRoutine* FindRoutine(const char* name) noexcept;
  // Every row, sorted by name.
  static const TValueRoutine* Routines() noexcept;
  static Integer RoutineCount() noexcept;

  // Memo, WideMemo and Blob among each other: the destination slot takes over the source's blob,
  // holding a reference of its own; the blob it held before loses one.
  static TConvertStatus MemoToWideMemo(TConvertInfo& info);

  // ---- Dates and times from text with a rule's format ----
  static bool ParseDate(const String& text, const String& format, TDateTime& value);
  static bool ParseTime(const String& text, const String& format, TDateTime& value);
  static bool ParseDateTime(const String& text, const String& format, TDateTime& value);
  static bool ParseSqlTimeStamp(const String& text, const String& format, TSQLTimeStamp& value);
  // The settings a parse with this format uses (ParseDate / ParseTime / the two others).
  static TFormatSettings DateFormatSettings(const String& format);
  static TFormatSettings TimeFormatSettings(const String& format);
  static TFormatSettings DateTimeFormatSettings(const String& format);
  // Day number (1899-12-30 = 693594) and milliseconds of the day.
  static TConvertStatus TextToDateValue(const String& text, const String& format, bool ignoreErrors,
                                        Integer& date);
  static TConvertStatus TextToTimeValue(const String& text, const String& format, bool ignoreErrors,
                                        Integer& time);

  // ---- GUIDs ----
  static TConvertStatus TextToGuidText(const String& text, Integer& srcLength, bool ignoreErrors,
                                       Integer& dstLength, void* dst);
  static TConvertStatus GuidTextToBytes(const void* src, Integer srcLength, bool ignoreErrors,
                                        Integer dstLength, void* dst);

  // ---- Writing text and bytes (the contract of every converter) ----
  static TConvertStatus CopyToAnsiText(const void* src, Integer srcOffset, bool ignoreErrors,
                                       Integer& dstLength, Integer dstOffset, void* dst, Integer& srcLength);
  static TConvertStatus CopyToWideText(const void* src, Integer srcOffset, bool ignoreErrors,
                                       Integer& dstLength, Integer dstOffset, void* dst, Integer& srcLength);
  static TConvertStatus CopyToAnsiTextRef(TStringHeap* heap, const void* src, Integer srcOffset,
                                          bool ignoreErrors, Integer& dstLength, Integer dstOffset, void* dst,
                                          Integer& srcLength);
  static TConvertStatus CopyToWideTextRef(TStringHeap* heap, const void* src, Integer srcOffset,
                                          bool ignoreErrors, Integer& dstLength, Integer dstOffset, void* dst,
                                          Integer& srcLength);
  static TConvertStatus CopyToFixedBytes(const void* src, Integer srcOffset, bool ignoreErrors,
                                         Integer& dstLength, Integer dstOffset, void* dst,
                                         Integer& srcLength);
  static TConvertStatus CopyToVarBytes(const void* src, Integer srcOffset, bool ignoreErrors,
                                       Integer& dstLength, Integer dstOffset, void* dst, Integer& srcLength);
  static TConvertStatus CopyToHeapBytes(TStringHeap* heap, const void* src, Integer srcOffset,
                                        bool ignoreErrors, Integer& dstLength, Integer dstOffset, void* dst,
                                        Integer& srcLength);
  static TConvertStatus CopyToVarBytesRef(TStringHeap* heap, const void* src, Integer srcOffset,
                                          bool ignoreErrors, Integer& dstLength, Integer dstOffset, void* dst,
                                          Integer& srcLength);
  static TConvertStatus WriteToBlob(const void* src, Integer srcOffset, bool ignoreErrors, Integer& dstLength,
                                    Integer dstOffset, void* dst, Integer& srcLength);

  // ---- Large values read as text ----
  static TConvertStatus ReadBlobAsAnsiString(TBlob* blob, Integer& srcOffset, String& text, Integer dstLength,
                                             Integer dstOffset, Integer& srcLength);
  static TConvertStatus ReadMemoAsWideString(TBlob* blob, Integer& srcOffset, WideString& text,
                                             Integer dstLength, Integer dstOffset, Integer& srcLength);
  static TConvertStatus ReadWideMemoAsWideString(TBlob* blob, Integer& srcOffset, WideString& text,
                                                 Integer dstLength, Integer dstOffset, Integer& srcLength,
                                                 bool requireUnicode = false);
  static TConvertStatus ReadWideMemoAsAnsiString(TBlob* blob, Integer& srcOffset, String& text,
                                                 Integer dstLength, Integer dstOffset, Integer& srcLength);

  // ---- Ranges and scales ----
  static TConvertStatus CheckInt8Range(void* dst, bool ignoreErrors, Int64 value);
  static TConvertStatus CheckUInt8Range(void* dst, bool ignoreErrors, Int64 value);
  static TConvertStatus CheckInt16Range(void* dst, bool ignoreErrors, Int64 value);
  static TConvertStatus CheckUInt16Range(void* dst, bool ignoreErrors, Int64 value);
  static TConvertStatus CheckInt32Range(void* dst, bool ignoreErrors, Int64 value);
  static TConvertStatus CheckUInt32Range(void* dst, bool ignoreErrors, Int64 value);
  // value is a Bcd value (times 10000).
  static TConvertStatus CheckBcdScale(void* dst, Integer precision, bool ignoreErrors, Integer scale,
                                      Int64 value);
  static TConvertStatus FmtBcdToBcdValue(const TBcd& src, void* dst, bool ignoreErrors, Integer scale,
                                         Integer precision);
  static TConvertStatus CheckFmtBcdPrecision(const TBcd& src, void* dst, bool ignoreErrors, Integer scale,
                                             Integer precision);

  // ---- Variants and timestamps ----
  // The bytes of a variant's value; data points into the variant, which must outlive its use.
  static TConvertStatus GetVariantData(const Variant& value, const void*& data, Integer& size);
  static void AddLocalTimeZone(const TSQLTimeStamp& src, void* dst);
  static TConvertStatus MSecsToTimeStampChecked(Double src, TTimeStamp& stamp);
  static TConvertStatus CheckSqlTimeStamp(const void* src, void* dst);
  static TConvertStatus CheckSqlTimeStampOffset(const void* src, void* dst);
};

}  // namespace halvoy
