// One value conversion under test: a routine by name, its source value laid out as the record
// store holds it, and a destination of exactly the size its length allows, so that the address
// sanitizer catches any read past the source or write past the destination.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/store/MemDataTypes.h"
#include "Common/types/DataConverters.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TBlob;
class TStringHeap;
class TVariantObject;

namespace test {

// A source value: the bytes of its value form (text without its NUL, UTF-16 text as its units,
// byte strings without a length word), or a variant for dtVariant.
struct ConvertValue {
  std::string Bytes;
  Variant Var;
  bool UnicodeBlob = false;  // a Blob source that holds UTF-16
  std::string Label;
};

template <class T>
ConvertValue ValueOf(const T& value, std::string label = "") {
  ConvertValue v;
  v.Bytes.assign(reinterpret_cast<const char*>(&value), sizeof(T));
  v.Label = std::move(label);
  return v;
}
ConvertValue ExtendedValue(long double value, std::string label = "");
ConvertValue TextValue(const std::string& text);
ConvertValue WideValue(const WideString& text);
ConvertValue BytesValue(const std::string& bytes, std::string label = "");
ConvertValue VariantValue(const Variant& value, std::string label);
TSQLTimeStamp SqlStamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       unsigned fractions = 0);
// A timestamp with an offset of hours and minutes.
ConvertValue OffsetStampValue(const TSQLTimeStamp& stamp, SmallInt hours, SmallInt minutes);

// The type code of a routine-name part ("Int8"), 0 when unknown.
Word RoutineType(const std::string& name);
// The source and destination type of a routine name ("Int8ToUInt8").
std::pair<Word, Word> RoutineTypes(const std::string& routine);

class ConvertCase {
 public:
  explicit ConvertCase(const std::string& routine);
  ConvertCase(const TValueRoutine& routine, Word source, Word destination);
  ~ConvertCase();
  ConvertCase(const ConvertCase&) = delete;
  ConvertCase& operator=(const ConvertCase&) = delete;

  // The source; a blob source of Memo or WideMemo takes the width of its type.
  ConvertCase& Source(const ConvertValue& value);
  ConvertCase& SrcLength(Integer length);
  ConvertCase& SrcOffset(Integer offset);
  // The destination's length (capacity, or precision for Bcd and FmtBcd), scale and offset; a
  // destination is made when the routine runs. A destination slot of a heap type may hold a
  // previous value.
  ConvertCase& Dst(Integer length, Integer scale = 0, Integer offset = 0);
  ConvertCase& Previous(const std::string& bytes);
  ConvertCase& Ignore(bool ignore = true);
  ConvertCase& Format(const String& format);

  // Lays out the source and makes the destination (Run does it when not done yet).
  void Prepare();
  TConvertStatus Run();

  // What the destination slot refers to (a heap buffer, blob or variant object), after Prepare.
  void* DestinationSlot() const;
  Word SourceType() const noexcept { return source_; }
  Word DestinationType() const noexcept { return destination_; }
  TConvertInfo& Info() noexcept { return info_; }

  // The destination after the run: its value form (the characters of text up to the NUL, the
  // bytes of byte strings, the content of a blob, the raw image of a fixed-size value).
  std::string Result() const;
  WideString WideResult() const;
  const Variant& VariantResult() const;
  template <class T>
  T As() const {
    T value;
    std::memcpy(&value, dst_.get(), sizeof(T));
    return value;
  }
  // The destination's value as text: numbers in decimal (floats with 15 digits), Bcd and FmtBcd
  // as decimals, Boolean as its word (-1 or 0), dates as their day or milliseconds, timestamps
  // as «2024-01-02 03:04:05.678» (with « +09:00»), text as it is (UTF-16 as code page 949), bytes
  // in hex, a variant as its type and text.
  std::string Render() const;
  // A snapshot of everything the destination holds (inline bytes, the referred buffer, the blob
  // content and width, the variant), to see whether a run changed it.
  std::string Snapshot() const;
  // The bytes the destination may take for its length.
  Integer DestinationSize() const;

 private:
  void PlaceSource();
  void PlaceDestination();
  void ReleaseSlot(Word type, void* slot);

  const TValueRoutine* routine_;
  Word source_;
  Word destination_;
  ConvertValue value_;
  bool has_value_ = false;
  Integer src_length_ = -2;  // -2: the value's own length
  Integer src_offset_ = 0;
  std::string previous_;
  bool has_previous_ = false;
  TConvertInfo info_;
  std::unique_ptr<TStringHeap> heap_;
  // Exactly as large as the value or the destination's length allows.
  std::unique_ptr<Byte[]> src_;
  std::unique_ptr<Byte[]> dst_;
  std::size_t dst_size_ = 0;
};

// One row of a converter table: the routine, its source, the destination's length and scale,
// the ignore flag, then the status and the destination rendered (nullptr: left as it was), and
// optionally the rule format and the DstLength after the run.
inline constexpr Integer kAnyLength = -1000;
struct TableCase {
  const char* Routine;
  ConvertValue Source;
  Integer Length;
  Integer Scale;
  bool IgnoreErrors;
  TConvertStatus Status;
  const char* Result;
  const char* Format = "";
  Integer DstLength = kAnyLength;
};
void RunTable(const std::vector<TableCase>& cases);

// A Bcd value's destination bytes as text («-1.2345»), and an FmtBcd value's.
std::string BcdText(Int64 value);
std::string FmtBcdText(const std::string& bytes);
TBcd FmtBcd(const char* text);

}  // namespace test
}  // namespace halvoy
