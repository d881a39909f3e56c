// Value converters whose source is a text: AnsiText and AnsiTextRef (8-bit, code page 949),
// WideText and WideTextRef (UTF-16).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Common/store/Blob.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"

namespace halvoy::conv {

namespace {

// This is 2^63, one more than the largest Int64. A long double holds it exactly, so it can serve
// as the excluded upper bound of a range test.
constexpr long double kTwo63 = 9223372036854775808.0L;
// Slightly below the largest float (about 3.4028E38), so a value clamped to it stays finite when
// narrowed. A text between the two is therefore reported as out of range as well.
constexpr long double kSingleLimit = 3.4E38L;

// The characters of the source: inline, or in the heap buffer its slot refers to (none: empty).
template <class C>
const C* SourceChars(const TConvertInfo& info, bool heap) {
  // Static, because the pointer is handed to the caller and must outlive this call.
  static constexpr C kEmpty[1] = {0};
  if (!heap) return static_cast<const C*>(info.Src);
  const auto* chars = static_cast<const C*>(LoadRef(info.Src));
  return chars != nullptr ? chars : kEmpty;
}

// A heap slot that refers to no buffer holds the empty text, whatever SrcLength says.
bool NoBuffer(const TConvertInfo& info, bool heap) { return heap && LoadRef(info.Src) == nullptr; }

// A negative SrcLength means the text ends at its first zero character; otherwise exactly
// SrcLength characters are copied, zeros among them included.
template <class C>
std::basic_string<C> SourceText(const TConvertInfo& info, bool heap) {
  const C* chars = SourceChars<C>(info, heap);
  // The missing buffer has to be tested together with the length: chars then points at a single
  // zero, and copying a positive SrcLength from it would read past its end.
  if (info.SrcLength < 0 || NoBuffer(info, heap)) return std::basic_string<C>(chars);
  return std::basic_string<C>(chars, static_cast<std::size_t>(info.SrcLength));
}

// The first SrcLength characters as 8-bit text.
String AnsiSource(const TConvertInfo& info, Word s) {
  // The cut is made before the conversion, so for a wide source SrcLength counts UTF-16 units and
  // not bytes of the result.
  if (IsWideTextType(s)) return WideToAnsi(SourceText<WideChar>(info, s == dtWideTextRef));
  return SourceText<char>(info, s == dtAnsiTextRef);
}

// Whole numbers are read directly as Int64, so large ones lose no digits in a floating value. Only
// a text that fails this is tried as a number with a fraction or exponent: "12.7" gives 12 with
// cvFractionTruncated.
TConvertStatus TextToInteger(TConvertInfo& info, Word d, const String& text) {
  const String s = Trim(text);
  Int64 v = 0;
  TConvertStatus status = cvOk;
  long double x = 0;
  if (TryStrToInt64(s, v)) {
  } else if (TryStrToFloat(s, x, FormatSettings())) {
    // The lower bound is included and the upper one is not, just as in Int64. The test has to come
    // before the cast, which is undefined for a value outside the range.
    if (x >= -kTwo63 && x < kTwo63) {
      v = static_cast<Int64>(std::trunc(x));
      if (std::trunc(x) != x) status = cvFractionTruncated;
    } else {
      // Beyond 64 bits the value read is 0: forced, that 0 is what is stored.
      status = cvOutOfRange;
    }
  } else {
    status = cvInvalidInteger;
  }
  // Unforced, any problem returns before the store, so the destination keeps its old value.
  if (status != cvOk && !info.IgnoreErrors) return status;
  // StoreInteger can give a status of its own for type d. The larger of the two status values is
  // returned, so an earlier cvFractionTruncated is not lost when the store succeeds.
  return std::max(status, StoreInteger(info.Dst, d, info.IgnoreErrors, v));
}

// The limits depend on the destination, and an Extended takes whatever was read. A forced value
// out of range is clamped with its sign kept: "-1E39" into a Single stores -3.4E38 and returns
// cvOutOfRange.
TConvertStatus TextToFloat(TConvertInfo& info, Word d, const String& text) {
  long double x = 0;
  TConvertStatus status = cvOk;
  if (!TryStrToFloat(Trim(text), x, FormatSettings())) {
    status = cvInvalidNumber;
    // Cleared so that a forced store writes 0, whatever the failed read left in x.
    x = 0;
  } else if (d == dtSingle && std::fabs(x) > kSingleLimit) {
    status = cvOutOfRange;
    x = x < 0 ? -kSingleLimit : kSingleLimit;
  } else if ((d == dtDouble || d == dtCurrency) && std::fabs(x) > DBL_MAX) {
    // Beyond the double range: out of range, not an overflow.
    status = cvOutOfRange;
    x = x < 0 ? -DBL_MAX : DBL_MAX;
  }
  if (status != cvOk && !info.IgnoreErrors) return status;
  switch (d) {
    case dtSingle: Store(info.Dst, static_cast<float>(x)); break;
    case dtExtended: StoreExtended(info.Dst, x); break;
    // A Currency destination holds a double here, so it shares this branch with dtDouble.
    default: Store(info.Dst, static_cast<double>(x)); break;
  }
  return status;
}

// The text is read straight into a TBcd, without a floating value between, so decimal digits are
// not rounded to binary. DstScale and DstLength are then applied by the routine for the
// destination's form.
TConvertStatus TextToDecimal(TConvertInfo& info, Word d, const String& text) {
  TBcd bcd;
  if (!TryStrToBcd(Trim(text), bcd, FormatSettings())) {
    if (!info.IgnoreErrors) return cvInvalidNumber;
    if (d == dtBcd) {
      // The dtBcd form is a 64-bit image, and zero looks the same in it at every scale, so no
      // scaling is needed.
      Store<Int64>(info.Dst, 0);
      return cvInvalidNumber;
    }
    // A forced zero still goes through the precision routine, which writes it with the
    // destination's scale and length. Its status is combined with cvInvalidNumber, so the failed
    // read is not hidden by a successful store.
    const TConvertStatus check =
        TDataConverters::CheckFmtBcdPrecision(IntegerToBcd(0), info.Dst, true, info.DstScale, info.DstLength);
    return std::max(cvInvalidNumber, check);
  }
  if (d == dtBcd)
    return TDataConverters::FmtBcdToBcdValue(bcd, info.Dst, info.IgnoreErrors, info.DstScale, info.DstLength);
  return TDataConverters::CheckFmtBcdPrecision(bcd, info.Dst, info.IgnoreErrors, info.DstScale,
                                               info.DstLength);
}

TConvertStatus TextToDateTime(TConvertInfo& info, Word d, const String& text) {
  switch (d) {
    case dtDate:
    case dtTime: {
      Integer value = 0;
      const TConvertStatus status =
          d == dtDate ? TDataConverters::TextToDateValue(text, info.Format, info.IgnoreErrors, value)
                      : TDataConverters::TextToTimeValue(text, info.Format, info.IgnoreErrors, value);
      // Only cvInvalidDateTime holds the store back. With another status the value is stored and
      // the status returned, even when errors are not ignored.
      if (status == cvInvalidDateTime && !info.IgnoreErrors) return status;
      Store(info.Dst, value);
      return status;
    }
    case dtDateTime: {
      TDateTime value = 0;
      TConvertStatus status = cvOk;
      if (!TDataConverters::ParseDateTime(text, info.Format, value)) {
        if (!info.IgnoreErrors) return cvInvalidDateTime;
        status = cvInvalidDateTime;
        value = 0;
      }
      // After a forced failure value is 0, which is the day 1899-12-30, so the milliseconds of
      // that day are stored and not a plain zero.
      Store(info.Dst, TimeStampToMSecs(DateTimeToTimeStamp(value)));
      return status;
    }
    case dtSqlTimeStamp: {
      TSQLTimeStamp stamp{};
      if (TDataConverters::ParseSqlTimeStamp(text, info.Format, stamp)) {
        Store(info.Dst, stamp);
        return cvOk;
      }
      // A failed parse leaves the empty timestamp behind; forced, the zero day.
      Store(info.Dst, info.IgnoreErrors ? TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0} : TSQLTimeStamp{});
      return cvInvalidDateTime;
    }
    default: {
      TSQLTimeStamp stamp{};
      TConvertStatus status = cvOk;
      if (!TDataConverters::ParseSqlTimeStamp(text, info.Format, stamp)) {
        if (!info.IgnoreErrors) return cvInvalidDateTime;
        status = cvInvalidDateTime;
        stamp = TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0};
      }
      // The offset form is the timestamp record followed by two SmallInt offset parts, both
      // written as 0. Going through a byte pointer places them directly behind the record.
      auto* out = static_cast<Byte*>(info.Dst);
      Store(out, stamp);
      Store<SmallInt>(out + sizeof(TSQLTimeStamp), 0);
      Store<SmallInt>(out + sizeof(TSQLTimeStamp) + 2, 0);
      return status;
    }
  }
}

// Characters into a blob: 8-bit (unicode false) or UTF-16 units (true); width says whether the
// blob's character width is set and checked.
TConvertStatus TextToBlob(TConvertInfo& info, const void* chars, Integer length, Integer unitSize,
                          bool checkWidth, bool unicode) {
  auto* blob = static_cast<TBlob*>(LoadRef(info.Dst));
  Assert(blob != nullptr, "Assertion failure");
  if (checkWidth) {
    // An empty blob may still take on the width of the text. One that holds data must already have
    // it, since its existing bytes would otherwise be read in the wrong unit.
    if (blob->GetSize() == 0) {
      if (blob->IsUnicode() != unicode) blob->SetIsUnicode(unicode);
    } else {
      Assert(blob->IsUnicode() == unicode, "Assertion failure");
    }
  }
  // The offset is held within the text: for a text of 4 characters, 10 becomes 4 and -1 becomes 0.
  const Integer srcOffset = std::clamp<Integer>(info.SrcOffset, 0, length);
  // WriteToBlob counts in bytes while info counts in characters, so lengths and offsets are
  // multiplied by unitSize on the way in, and the capacity is divided again on the way out. Five
  // UTF-16 units are passed as 10 bytes.
  Integer bytes = length * unitSize;
  Integer capacity = info.DstLength > 0 ? info.DstLength * unitSize : 0;
  const TConvertStatus status = TDataConverters::WriteToBlob(
      chars, srcOffset * unitSize, info.IgnoreErrors, capacity, info.DstOffset * unitSize, info.Dst, bytes);
  // The byte-level status is renamed for a text. Unforced, this returns before DstLength is
  // changed.
  if (status == cvBinaryTooLong && !info.IgnoreErrors) return cvStringTooLong;
  info.DstLength = capacity / unitSize;
  return status == cvBinaryTooLong ? cvStringTooLong : status;
}

// C must match the width of s, which FromText ensures. When the widths of source and text
// destination differ, the whole text is converted first and the offset and length then apply to
// the converted text.
template <class C>
TConvertStatus TextTo(TConvertInfo& info, Word s, Word d) {
  const bool heap = s == dtAnsiTextRef || s == dtWideTextRef;
  constexpr bool kWide = sizeof(C) == 2;
  if (NoBuffer(info, heap)) info.SrcLength = 0;
  if (IsTextType(d)) {
    // With equal widths the characters are passed on in place, without an intermediate string.
    if (IsWideTextType(d) == kWide) {
      return PutText(info, d, SourceChars<C>(info, heap), info.SrcOffset, info.SrcLength);
    }
    if constexpr (kWide) {
      const String converted = WideToAnsi(SourceText<C>(info, heap));
      // The count can change in the conversion: a Hangul syllable is one UTF-16 unit but two bytes
      // in code page 949. The source's own length would cut the result short.
      info.SrcLength = static_cast<Integer>(converted.size());
      return PutText(info, d, converted.c_str(), info.SrcOffset, info.SrcLength);
    } else {
      const WideString converted = AnsiToWide(SourceText<C>(info, heap));
      info.SrcLength = static_cast<Integer>(converted.size());
      return PutText(info, d, converted.c_str(), info.SrcOffset, info.SrcLength);
    }
  }
  if (IsByteType(d)) {
    const auto text = SourceText<C>(info, heap);
    Integer length = static_cast<Integer>(text.size() * sizeof(C));
    // For a byte destination SrcLength becomes a byte count: three UTF-16 units are recorded as 6.
    info.SrcLength = length;
    return PutBytes(info, d, text.data(), info.SrcOffset, info.SrcLength);
  }
  switch (d) {
    case dtMemo:
    case dtBlob:
    case dtWideMemo: {
      // UTF-16 text enters a plain blob as raw two-byte units, and the blob's width setting is
      // neither checked nor changed. An 8-bit source for dtBlob goes on to the last branch, where
      // the width is checked.
      if (d == dtBlob && kWide) {
        const auto text = SourceText<C>(info, heap);
        return TextToBlob(info, text.data(), static_cast<Integer>(text.size()), 2, false, true);
      }
      if (d == dtWideMemo) {
        WideString text;
        if constexpr (kWide) {
          text = SourceText<C>(info, heap);
        } else {
          text = AnsiToWide(SourceText<C>(info, heap));
        }
        return TextToBlob(info, text.data(), static_cast<Integer>(text.size()), 2, true, true);
      }
      const String text = AnsiSource(info, s);
      return TextToBlob(info, text.data(), static_cast<Integer>(text.size()), 1, true, false);
    }
    case dtVariant: PutVariant(info, Variant(SourceText<C>(info, heap))); return cvOk;
    case dtGuid: {
      // A local takes the length, so info.SrcLength stays as it was.
      Integer srcLength = 0;
      return TDataConverters::TextToGuidText(AnsiSource(info, s), srcLength, info.IgnoreErrors,
                                             info.DstLength, info.Dst);
    }
    case dtBoolean: {
      bool value = false;
      // A failed reading is no return here: PutBoolean gets both the outcome and the value, and
      // its status is the result.
      const bool read = TryStrToBool(Trim(AnsiSource(info, s)), value);
      return PutBoolean(info, read, value);
    }
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended: return TextToFloat(info, d, AnsiSource(info, s));
    case dtBcd:
    case dtFmtBcd: return TextToDecimal(info, d, AnsiSource(info, s));
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: return TextToDateTime(info, d, AnsiSource(info, s));
    default:
      if (IsIntegerType(d)) return TextToInteger(info, d, AnsiSource(info, s));
      return cvCannotConvert;
  }
}

}  // namespace

// The character type is chosen from s once, here; a wrong choice would make SourceChars read the
// buffer in the wrong unit.
TConvertStatus FromText(TConvertInfo& info, Word s, Word d) {
  if (IsWideTextType(s)) return TextTo<WideChar>(info, s, d);
  return TextTo<char>(info, s, d);
}

}  // namespace halvoy::conv
