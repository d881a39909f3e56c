// Value converters whose source is a large value (Blob, Memo, WideMemo) or a byte string
// (FixedBytes, VarBytes, BytesRef, VarBytesRef).
#include <algorithm>
#include <cmath>
#include <string>

#include "Common/base/MemUtils.h"
#include "Common/store/Blob.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/Variant.h"

namespace halvoy::conv {

namespace {

constexpr bool IsLargeType(Word t) noexcept { return t == dtBlob || t == dtMemo || t == dtWideMemo; }

TBlob* SourceBlob(const TConvertInfo& info) {
  // Src is the address of a reference to the blob, not of its data.
  auto* blob = static_cast<TBlob*>(LoadRef(info.Src));
  Assert(blob != nullptr, "Assertion failure");
  return blob;
}

// The bytes of a byte-string source. The length word of the var forms is unsigned: a length of
// 32768 or more is a length, not a negative count.
struct TByteSource {
  // Null when the source is a null reference; Length is then 0, and code below checks the length
  // before it touches the data.
  const Byte* Data = nullptr;
  Integer Length = 0;
};

TByteSource ByteSource(const TConvertInfo& info, Word s) {
  switch (s) {
    // The fixed forms have no length of their own and take SrcLength, with a negative value
    // counted as empty.
    case dtFixedBytes: return {static_cast<const Byte*>(info.Src), std::max<Integer>(info.SrcLength, 0)};
    case dtVarBytes: {
      const auto* p = static_cast<const Byte*>(info.Src);
      // The length word comes first and the data follow it, so SrcLength plays no part for the var
      // forms.
      return {p + kValueLenSize, Load<Word>(p)};
    }
    case dtBytesRef: {
      const auto* p = static_cast<const Byte*>(LoadRef(info.Src));
      if (p == nullptr) return {};
      return {p, std::max<Integer>(info.SrcLength, 0)};
    }
    // Takes whatever the cases above do not, read as a reference to a length word and data. Large
    // types must be sorted out before the call.
    default: {
      const auto* p = static_cast<const Byte*>(LoadRef(info.Src));
      if (p == nullptr) return {};
      return {p + kValueLenSize, Load<Word>(p)};
    }
  }
}

// Reads the first count bytes of the value.
void ReadBytes(const TConvertInfo& info, Word s, const TByteSource& source, Integer count, void* out) {
  // Leaves out untouched, so callers that need a defined value for an empty source must prepare
  // it. It also keeps a null Data away from memcpy.
  if (count <= 0) return;
  if (IsLargeType(s)) {
    SourceBlob(info)->Read(0, count, out);
  } else {
    std::memcpy(out, source.Data, static_cast<std::size_t>(count));
  }
}

// The raw image of a fixed-size destination (numbers, Boolean, dates and timestamps).
TConvertStatus ImageTo(TConvertInfo& info, Word s, Word d) {
  const bool large = IsLargeType(s);
  const TByteSource source = large ? TByteSource{} : ByteSource(info, s);
  const Integer length = large ? SourceBlob(info)->GetSize() : source.Length;
  const Integer n = ImageSize(d);
  TConvertStatus status = cvOk;
  Integer count = n;
  // An empty large value is accepted and converts to a zero image. An empty byte string gets no
  // such treatment and counts as a wrong length.
  if (large && length == 0) {
    count = 0;
  } else if (length != n) {
    status = large ? cvInvalidBlob : cvInvalidBinary;
    // For an 8-byte image, a 3-byte source gives 3 and a 12-byte source gives 8 when errors are
    // ignored. Otherwise nothing is read.
    count = info.IgnoreErrors ? std::min(length, n) : 0;
  }
  const bool read = status == cvOk || info.IgnoreErrors;
  switch (d) {
    case dtBoolean: {
      Word word = 0;
      // Reads at most the two bytes that word holds; a shorter source leaves the remaining byte
      // zero.
      if (read && count > 0) ReadBytes(info, s, source, std::min<Integer>(count, 2), &word);
      // Any nonzero word becomes 0xFFFF. Unlike the other destinations, this one is written even
      // when the length is rejected, and then holds 0.
      Store<Word>(info.Dst, word != 0 ? 0xFFFF : 0);
      return status;
    }
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: {
      if (!read) return status;
      // Sized for the offset form and used for both. The zero fill gives defined fields when the
      // source is short or an empty blob.
      Byte value[kSqlTimeStampOffsetSize] = {};
      ReadBytes(info, s, source, count, value);
      Byte checked[kSqlTimeStampOffsetSize];
      const TConvertStatus check = d == dtSqlTimeStamp
                                       ? TDataConverters::CheckSqlTimeStamp(value, checked)
                                       : TDataConverters::CheckSqlTimeStampOffset(value, checked);
      // Dst is written after the check, so a rejected timestamp leaves it as it was unless errors
      // are ignored.
      if (check == cvOk || info.IgnoreErrors) std::memcpy(info.Dst, checked, static_cast<std::size_t>(n));
      return status != cvOk ? status : check;
    }
    default: break;
  }
  if (!read) return status;
  if (large && length == 0) {
    // Needed because ReadBytes with a count of 0 would leave the old content of Dst in place.
    std::memset(info.Dst, 0, static_cast<std::size_t>(n));
  } else {
    ReadBytes(info, s, source, count, info.Dst);
  }
  TConvertStatus check = cvOk;
  switch (d) {
    case dtDate:
    case dtTime:
      // The image is checked where it was stored. A negative value therefore stays in Dst along
      // with the error status, unless errors are ignored and it is replaced.
      if (Load<Integer>(info.Dst) < 0) {
        check = cvInvalidDateTime;
        if (info.IgnoreErrors) Store<Integer>(info.Dst, d == dtDate ? DateDelta : 0);
      }
      break;
    case dtDateTime: {
      if (status == cvOk) {
        const double msecs = Load<double>(info.Dst);
        // The first comparison is false for NaN, so NaN is rejected. The sign is judged after
        // rounding: -0.4 rounds to zero and passes, -0.6 rounds to -1 and fails.
        const bool valid = std::fabs(msecs) < 9.2e18 && std::nearbyint(msecs) >= 0;
        if (!valid) check = cvInvalidDateTime;
      }
      if ((status != cvOk || check != cvOk) && info.IgnoreErrors) {
        // Also replaces the result of a wrong length, since part of a double's bytes is no usable
        // value. The cast makes the multiplication 64 bits wide.
        Store(info.Dst, static_cast<double>(static_cast<Int64>(DateDelta) * MSecsPerDay));
      }
      break;
    }
    default: break;
  }
  // A wrong length outranks a bad value, as the value was then read from an incomplete or cut
  // image.
  return status != cvOk ? status : check;
}

// The bytes of a byte-string source as text of the destination's width.
template <class C>
std::basic_string<C> BytesAsText(const TByteSource& source, Word s) {
  // Trailing zeros are padding in the fixed forms and are dropped, but the var forms keep their
  // exact count: 41 42 00 00 gives two characters from FixedBytes and four from VarBytes.
  const bool fixed = s == dtFixedBytes || s == dtBytesRef;
  Integer length = source.Length;
  if constexpr (sizeof(C) == 1) {
    if (fixed) {
      while (length > 0 && source.Data[length - 1] == 0) --length;
    }
    if (length == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(source.Data), static_cast<std::size_t>(length));
  } else {
    // Rounds up so that an odd byte has room: 3 bytes make 2 units, the second half filled and its
    // other byte zero.
    WideString text(static_cast<std::size_t>((length + 1) / 2), u'\0');
    if (length > 0) std::memcpy(text.data(), source.Data, static_cast<std::size_t>(length));
    // An odd last byte of zero is padding; any other is a unit of its own.
    if (fixed && length % 2 != 0 && source.Data[length - 1] == 0)
      text.resize(static_cast<std::size_t>(length / 2));
    if (fixed) {
      while (!text.empty() && text.back() == 0) text.pop_back();
    }
    return text;
  }
}

// The read applies SrcOffset itself, which is why PutText is given offset 0. A failure of the read
// is reported in preference to one of the copy, though the copy is made either way.
TConvertStatus LargeToText(TConvertInfo& info, Word s, Word d) {
  TBlob* blob = SourceBlob(info);
  TConvertStatus read;
  if (IsAnsiTextType(d)) {
    String text;
    if (s == dtWideMemo) {
      Assert(blob->IsUnicode(), "Assertion failure");
      read = TDataConverters::ReadWideMemoAsAnsiString(blob, info.SrcOffset, text, info.DstLength,
                                                       info.DstOffset, info.SrcLength);
    } else {
      Assert(!blob->IsUnicode(), "Assertion failure");
      read = TDataConverters::ReadBlobAsAnsiString(blob, info.SrcOffset, text, info.DstLength, info.DstOffset,
                                                   info.SrcLength);
    }
    const TConvertStatus copied = PutText(info, d, text.c_str(), 0, info.SrcLength);
    return read != cvOk ? read : copied;
  }
  WideString text;
  if (s == dtMemo) {
    Assert(!blob->IsUnicode(), "Assertion failure");
    read = TDataConverters::ReadMemoAsWideString(blob, info.SrcOffset, text, info.DstLength, info.DstOffset,
                                                 info.SrcLength);
  } else {
    // Takes a Blob as well as a WideMemo, and the last argument tells them apart. In the narrow
    // branch above, a Blob goes with Memo instead.
    read = TDataConverters::ReadWideMemoAsWideString(blob, info.SrcOffset, text, info.DstLength,
                                                     info.DstOffset, info.SrcLength, s == dtWideMemo);
  }
  const TConvertStatus copied = PutText(info, d, text.c_str(), 0, info.SrcLength);
  return read != cvOk ? read : copied;
}

// 16 bytes as the braced text of a GUID, the bytes in storage order.
TConvertStatus BytesToGuid(TConvertInfo& info, const TByteSource& source) {
  String text = "{00000000-0000-0000-0000-000000000000}";
  TConvertStatus status = cvOk;
  // With errors ignored the zero GUID prepared above is still written, but the status stays
  // cvInvalidGuid.
  if (source.Length != 16) {
    status = cvInvalidGuid;
    if (!info.IgnoreErrors) return status;
  } else {
    // Holds 32 digits without a terminating NUL, so the pieces below are cut with explicit counts.
    // The bytes 01 02 03 04 start the text as 01020304, with no swapping.
    char hex[32];
    BinToHexA(source.Data, hex, 16);
    text = "{" + std::string(hex, 8) + "-" + std::string(hex + 8, 4) + "-" + std::string(hex + 12, 4) + "-" +
           std::string(hex + 16, 4) + "-" + std::string(hex + 20, 12) + "}";
  }
  Integer srcLength = 0;
  const TConvertStatus written =
      TDataConverters::TextToGuidText(text, srcLength, info.IgnoreErrors, info.DstLength, info.Dst);
  // Zeros written in place of a value of the wrong length are no success.
  return status != cvOk ? status : written;
}

}  // namespace

// Fixed-size destinations come first and large values to text second, since both read straight
// from the blob. The remaining cases work on a complete byte string, for which a large value is
// first copied to memory.
TConvertStatus FromBytes(TConvertInfo& info, Word s, Word d) {
  if (ImageSize(d) > 0) return ImageTo(info, s, d);
  const bool large = IsLargeType(s);
  if (large && IsTextType(d)) return LargeToText(info, s, d);
  // Must live as long as source, which points into it when the value is large.
  std::string blobBytes;
  TByteSource source;
  if (large) {
    TBlob* blob = SourceBlob(info);
    blobBytes.resize(static_cast<std::size_t>(blob->GetSize()));
    if (!blobBytes.empty()) {
      // Shrinks to the count actually read, so that a short read leaves no filler bytes at the
      // end.
      blobBytes.resize(
          static_cast<std::size_t>(blob->Read(0, static_cast<Integer>(blobBytes.size()), blobBytes.data())));
    }
    source = {reinterpret_cast<const Byte*>(blobBytes.data()), static_cast<Integer>(blobBytes.size())};
  } else {
    source = ByteSource(info, s);
  }
  if (IsAnsiTextType(d)) {
    const String text = BytesAsText<char>(source, s);
    // Replaces the byte count with the length of the converted text, because PutText is given the
    // whole text together with SrcOffset.
    info.SrcLength = static_cast<Integer>(text.size());
    return PutText(info, d, text.c_str(), info.SrcOffset, info.SrcLength);
  }
  if (IsWideTextType(d)) {
    const WideString text = BytesAsText<WideChar>(source, s);
    info.SrcLength = static_cast<Integer>(text.size());
    return PutText(info, d, text.c_str(), info.SrcOffset, info.SrcLength);
  }
  switch (d) {
    case dtVariant: {
      // An offset beyond the end is pulled back to it: with 10 bytes, offset 4 leaves 6 and offset
      // 12 leaves none.
      const Integer offset = std::clamp<Integer>(info.SrcOffset, 0, source.Length);
      const Integer count = source.Length - offset;
      // The upper bound is inclusive: 6 bytes give bounds 0 to 5, and none give 0 to -1, an empty
      // array that is not locked or copied into.
      Variant array = VarArrayCreate({0, count - 1}, varByte);
      if (count > 0) {
        std::memcpy(VarArrayLock(array), source.Data + offset, static_cast<std::size_t>(count));
        VarArrayUnlock(array);
      }
      info.SrcLength = count;
      PutVariant(info, array);
      return cvOk;
    }
    case dtGuid: return BytesToGuid(info, source);
    default:
      info.SrcLength = source.Length;
      return PutBytes(info, d, source.Data, info.SrcOffset, info.SrcLength);
  }
}

}  // namespace halvoy::conv
