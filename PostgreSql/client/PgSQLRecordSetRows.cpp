// The PostgreSQL record set's rows into the store: each column's way planned once per block, rows
// that lie whole in the read buffer stored where they lie, every other value through the converters.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "Common/base/Encoding.h"
#include "Common/store/StringHeap.h"
#include "PostgreSql/client/PgSQLBlockRead.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// Takes a value's bytes without storing them, so the reply stays in step.
void SkipValue(TPgBufferProvider& provider, Integer length) {
  Byte buffer[4096];
  while (length > 0) {
    const Integer n = std::min<Integer>(length, static_cast<Integer>(sizeof buffer));
    provider.ReadBytes(buffer, 0, n);
    length -= n;
  }
}

}  // namespace

void TPgSQLRecordSet::ReadValue(void* object, TPgBufferProvider& provider, Integer length, Integer column,
                                Integer row, void* data) {
  auto* read = static_cast<TBlockRead*>(data);
  // After a value that could not be stored the rest of the block is only taken off the reply:
  // an error out of the middle of a row would leave the session out of step for good.
  if (read->Error) {
    SkipValue(provider, length);
    return;
  }
  bool taken = false;
  try {
    static_cast<TPgSQLRecordSet*>(object)->StoreValue(provider, length, column, row, *read, taken);
  } catch (const EConvertError&) {
    // A converter takes the whole value before it raises; nothing else has taken any of it.
    // Errors of the transport rise as they are.
    if (!taken) SkipValue(provider, length);
    read->Error = std::current_exception();
  }
}

void TPgSQLRecordSet::PlanColumns(const TPgSQLItemDescs& columns, bool trimFixedChar,
                                  Encoding* clientEncoding, Encoding* textEncoding,
                                  const TPgValueSettings& settings) {
  column_reads_.assign(actual_fields_.size(), TColumnRead{});
  // In place only where the store's own hooks would take the value: this class exactly, no
  // encrypted fields. Text in place is UTF-8 or the ANSI code page's bytes.
  const bool inPlace = textEncoding != nullptr && KeepsReadHooks() && !HasEncryptedFields();
  const bool utf8 = textEncoding == Encoding::UTF8();
  const bool plainText = utf8 || textEncoding == Encoding::Default();
  // Dates in place where the date reader itself takes the ISO form straight.
  const bool isoDates = TPgDate::ReadsIsoText(settings.DateOrder, settings.DateStyle);
  plan_in_place_ = false;
  // A UTF-8 text never has fewer bytes than its ANSI form, and the ANSI page's own bytes pass as
  // they are; any other page's text may take up to twice its wire bytes.
  const bool ansiMayGrow = clientEncoding != nullptr && clientEncoding != Encoding::UTF8() &&
                           clientEncoding != Encoding::Default();
  // Out of the loop: the compiler cannot know the lists keep their sizes while it writes the plan.
  const std::size_t described = columns.size();
  const std::size_t planned = actual_fields_.size();
  if (utf8 && coded_repeats_.size() < planned) coded_repeats_.resize(planned);
  for (std::size_t at = 0; at < planned; ++at) {
    if (actual_fields_[at] < 0) continue;
    const TFieldDesc* field = Fields().GetItem(actual_fields_[at]);
    TColumnRead& c = column_reads_[at];
    c.Field = field;
    c.DataOffset = field->DataOffset();
    c.LengthOffset = field->HasValueLen() ? field->Offset() : -1;
    c.Length = field->Length();
    const Word dataType = field->DataType();
    // The system column oid is unsigned: it is read as an oid's 32-bit integer, whose bits it keeps.
    const bool unsignedOid = dataType == dtUInt32;
    c.ReadType = unsignedOid ? dtInt32 : dataType;
    c.SubType = unsignedOid ? dtOID : field->SubDataType();
    // A field past the description gets no value from these rows.
    c.TextForm = at >= described || columns[at].FormatCode == 0;
    c.TrimFixed = trimFixedChar && field->Fixed();
    c.Utf8 = utf8;
    // 8-bit strings read alike in both forms: straight into the record, past the converters' choice.
    // The text kinds by one choice rather than a comparison for each flag (all start false).
    switch (dataType) {
      case dtAnsiText:
      case dtFixedAnsiText: c.AnsiText = c.InlineText = true; break;
      case dtAnsiTextRef: c.AnsiText = c.HeapText = true; break;
      case dtWideText:
      case dtFixedWideText: c.Wide = c.InlineText = true; break;
      case dtWideTextRef: c.Wide = c.HeapText = true; break;
      default: break;
    }
    c.AnsiGrowth = c.AnsiText && ansiMayGrow ? 2 : 1;
    c.NullOffset = NullFlagOffset(field);
    c.BlobNull = field->IsBlob();
    if (!inPlace || field->HasParent()) continue;
    if (c.AnsiText && plainText && c.AnsiGrowth == 1) {
      c.InPlace = c.HeapText ? kInPlaceAnsiHeap : kInPlaceAnsi;
      if (utf8) c.Repeat = &coded_repeats_[at];
    } else if (c.TextForm) {
      switch (c.ReadType) {
        case dtInt16: c.InPlace = kInPlaceInt16; break;
        case dtInt32: c.InPlace = c.SubType == dtOID ? kInPlaceNone : kInPlaceInt32; break;
        case dtInt64: c.InPlace = kInPlaceInt64; break;
        case dtDouble: c.InPlace = c.SubType == dtPgSingle ? kInPlaceNone : kInPlaceDouble; break;
        case dtDate: c.InPlace = isoDates ? kInPlaceDate : kInPlaceNone; break;
        case dtBoolean: c.InPlace = kInPlaceBoolean; break;
        case dtMemo: c.InPlace = plainText ? kInPlaceMemo : kInPlaceNone; break;
        default: break;
      }
    }
    plan_in_place_ = plan_in_place_ || c.InPlace != kInPlaceNone;
  }
}

void TPgSQLRecordSet::BeginRecords(TBlockHeader* block, Integer upTo) {
  while (rows_begun_ < upTo) {
    Byte* recBuf = ItemRecord(BlockItem(block, rows_begun_, RecordSize()));
    InitRecord(recBuf);
    // A record with complex fields is zero-filled: its heap references are nil already, and only
    // the objects are made. From here on it is freed with the block, whatever its objects.
    ++rows_begun_;
    for (const TFieldDesc* field : row_objects_) CreateComplexField(recBuf, field);
  }
}

Integer TPgSQLRecordSet::FetchedRecordsBegun() const { return rows_begun_; }

Integer TPgSQLRecordSet::ReadRowInPlace(void* object, const Byte* values, Integer size, Integer& column,
                                        Integer columns, Integer row, void* data) {
  auto* read = static_cast<TBlockRead*>(data);
  // After a value that could not be stored the rest is left to the value reader, which skips it.
  if (read->Error) return 0;
  return static_cast<TPgSQLRecordSet*>(object)->StoreRowInPlace(values, size, column, columns, row, *read);
}

namespace {

// A decimal integer text of up to 18 digits within [min, max]; false for anything else (the
// converters then read it, or tell what is wrong with it).
bool PlainInteger(const Byte* p, Integer n, Int64 min, Int64 max, Int64& out) noexcept {
  Integer i = n > 0 && p[0] == '-' ? 1 : 0;
  if (n - i < 1 || n - i > 18) return false;
  UInt64 v = 0;
  for (; i < n; ++i) {
    const auto digit = static_cast<unsigned>(p[i] - '0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  const Int64 value = p[0] == '-' ? -static_cast<Int64>(v) : static_cast<Int64>(v);
  if (value < min || value > max) return false;
  out = value;
  return true;
}

// A decimal text of at most 15 digits, a point among them: its integer and its power of ten are
// exact doubles, so one division rounds as the full parse does.
bool PlainDouble(const Byte* p, Integer n, Double& out) noexcept {
  static constexpr Double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  Integer i = n > 0 && p[0] == '-' ? 1 : 0;
  UInt64 v = 0;
  Integer digits = 0, point = -1;
  for (; i < n; ++i) {
    if (p[i] == '.' && point < 0) {
      point = digits;
      continue;
    }
    const auto digit = static_cast<unsigned>(p[i] - '0');
    if (digit > 9 || ++digits > 15) return false;
    v = v * 10 + digit;
  }
  if (digits == 0) return false;
  const Double value = static_cast<Double>(v) / kPowers[point < 0 ? 0 : digits - point];
  out = p[0] == '-' ? -value : value;
  return true;
}

// How many first bytes of a and b are the same, of at most most: a word at a time, the last word
// taken where it ends at most when that is not a whole word on.
Integer SharedBytes(const char* a, const char* b, Integer most) noexcept {
  const auto firstOther = [](UInt64 differ) {
    return (std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                       : std::countl_zero(differ)) /
           8;
  };
  if (most < 8) {
    Integer same = 0;
    while (same < most && a[same] == b[same]) ++same;
    return same;
  }
  for (Integer at = 0;; at += 8) {
    // The last word overlaps the one before: its bytes before the first other one are the same.
    if (at + 8 > most) at = most - 8;
    const UInt64 differ = LoadUnaligned<UInt64>(a + at) ^ LoadUnaligned<UInt64>(b + at);
    if (differ != 0) return at + firstOther(differ);
    if (at + 8 == most) return most;
  }
}

// The bytes from E0 on among the first count of text (their three high bits set), a word at a time.
Integer ThreeByteLeads(const char* text, Integer count) noexcept {
  // Each byte's mark to its low bit, then all eight summed in the top byte (no call for a count).
  const auto leads = [](UInt64 w) {
    const UInt64 marks = (w & (w << 1) & (w << 2) & 0x8080808080808080ull) >> 7;
    return static_cast<Integer>((marks * 0x0101010101010101ull) >> 56);
  };
  if (count < 8) {
    Integer n = 0;
    for (Integer i = 0; i < count; ++i) n += static_cast<Byte>(text[i]) >= 0xE0 ? 1 : 0;
    return n;
  }
  Integer n = 0;
  Integer i = 0;
  for (; i + 8 <= count; i += 8) n += leads(LoadUnaligned<UInt64>(text + i));
  if (i < count) {
    // The last word ends at count; the bytes it shares with the word before are left out.
    const int counted = 8 * (8 - (count - i));
    const UInt64 w = LoadUnaligned<UInt64>(text + count - 8);
    n +=
        leads(std::endian::native == std::endian::little ? w >> counted << counted : w << counted >> counted);
  }
  return n;
}

}  // namespace

// Text that is not plain ASCII into out in the ANSI code page: the bytes written, or -1 where the
// converters must read it. The column's last such text, when it comes again, is copied as it was
// written; when only its first characters come again (a city and street before a house number),
// their ANSI bytes are copied and the rest converted. Out of line: the row loop keeps its
// registers for the common case.
[[gnu::noinline]] Integer TPgSQLRecordSet::StoreCodedText(const Byte* p, Integer length, char* out,
                                                          const TColumnRead& c) {
  if (!c.Utf8) return -1;
  TCodedRepeat* const repeat = c.Repeat;
  const auto* text = reinterpret_cast<const char*>(p);
  Integer same = 0;
  Integer sameAnsi = 0;
  if (repeat != nullptr && repeat->Length >= 0) {
    const char* kept = repeat->Utf8;
    same = SharedBytes(kept, text, std::min(repeat->Length, length));
    if (same == length && same == repeat->Length) {
      std::memcpy(out, repeat->Ansi, static_cast<std::size_t>(repeat->Written));
      return repeat->Written;
    }
    // Back to where a character starts in both texts: the kept text is well formed, so its bytes
    // before that are whole characters, read alike wherever they stand.
    const auto inside = [](char b) { return (static_cast<Byte>(b) & 0xC0) == 0x80; };
    while (same > 0 &&
           ((same < length && inside(text[same])) || (same < repeat->Length && inside(kept[same]))))
      --same;
    // A character past ASCII is one byte pair in the ANSI page (949, the converter's only one); in
    // UTF-8 it took two bytes, or three from a lead byte of E0 on (four are refused, never kept).
    sameAnsi = same - ThreeByteLeads(kept, same);
    std::memcpy(out, repeat->Ansi, static_cast<std::size_t>(sameAnsi));
  }
  std::size_t written = 0;
  const Integer rest = length - same;
  // Each character converts on its own, so the text after the copied ones converts as in the
  // whole; the rest in plain ASCII (a house number) is its own ANSI form. A zero byte would end
  // the stored text early; the converters say what becomes of it.
  if (same > 0 && CopyPlainAscii(p + same, rest, out + sameAnsi))
    written = static_cast<std::size_t>(rest);
  else if (!Utf8TextToAnsiInPlace(std::string_view(text + same, static_cast<std::size_t>(rest)),
                                  out + sameAnsi, written))
    return -1;
  written += static_cast<std::size_t>(sameAnsi);
  if (repeat != nullptr && length <= TCodedRepeat::kMostBytes) {
    // Its ANSI form is never longer than the UTF-8 bytes. The shared part is there already.
    std::memcpy(repeat->Utf8 + same, text + same, static_cast<std::size_t>(rest));
    std::memcpy(repeat->Ansi + sameAnsi, out + sameAnsi, written - static_cast<std::size_t>(sameAnsi));
    repeat->Length = length;
    repeat->Written = static_cast<Integer>(written);
  }
  return static_cast<Integer>(written);
}

// -1: the converters must read it.
inline Integer TPgSQLRecordSet::PutText(const Byte* p, Integer length, char* out, const TColumnRead& c) {
  Integer stored = length;
  if (!CopyPlainAscii(p, length, out)) [[unlikely]] {
    stored = StoreCodedText(p, length, out, c);
    if (stored < 0) return -1;
  }
  if (c.TrimFixed)
    while (stored > 0 && (out[stored - 1] == ' ' || out[stored - 1] == '\0')) --stored;
  out[stored] = 0;
  return stored;
}

Integer TPgSQLRecordSet::StoreRowInPlace(const Byte* values, Integer size, Integer& column, Integer columns,
                                         Integer row, TBlockRead& read) {
  Byte* recBuf = ItemRecord(BlockItem(read.Block, row, RecordSize()));
  // Locals, and few of them: the record's byte stores would make the compiler read members again
  // after each, and what does not fit in registers goes to the stack and back for every value.
  const TColumnRead* const reads = column_reads_.data();
  const TColumnRead* const last = reads + std::min(static_cast<Integer>(column_reads_.size()), columns);
  const TColumnRead* c = reads + column;
  const Byte* at = values;
  const Byte* const end = values + size;
  // Reached through two pointers: once per row, not per text.
  TStringHeap& heap = StringHeap();
  if (column == 0 && c < last && c->InPlace != kInPlaceNone) BeginRecords(read.Block, row + 1);
  for (; c < last; ++c) {
    // A column left to the value reader leaves by the switch (or as a NULL), its bytes untaken.
    if (end - at < 4) break;
    const auto length = static_cast<Integer>((Cardinal{at[0]} << 24) | (Cardinal{at[1]} << 16) |
                                             (Cardinal{at[2]} << 8) | at[3]);
    const Byte* p = at + 4;
    if (length < 0) {
      if (length != -1 || c->InPlace == kInPlaceNone) break;
      if (c->BlobNull)
        SetNull(c->Field, recBuf, true);
      else
        recBuf[c->NullOffset] = 1;
      at = p;
      continue;
    }
    if (length > end - p) break;
    // Where each kind wants it: held over the kinds' calls, it would live on the stack.
    const auto dest = [recBuf, c] { return recBuf + c->DataOffset; };
    // Each kind either stores the value whole or leaves it, its field untouched.
    Integer stored = length;
    switch (c->InPlace) {
      case kInPlaceAnsi:
        if (length > c->Length) goto leave;
        stored = PutText(p, length, reinterpret_cast<char*>(dest()), *c);
        if (stored < 0) goto leave;
        break;
      case kInPlaceAnsiHeap: {
        auto* text = static_cast<char*>(heap.NewBuf(length + 1));
        stored = PutText(p, length, text, *c);
        if (stored < 0) {
          heap.DisposeBuf(text);
          goto leave;
        }
        // The record's heap reference (TData::WriteHeapRef's store).
        StoreUnaligned<void*>(dest(), text);
        break;
      }
      case kInPlaceInt16:
      case kInPlaceInt32:
      case kInPlaceInt64: {
        static constexpr Int64 kMin[] = {INT16_MIN, INT32_MIN, INT64_MIN},
                               kMax[] = {INT16_MAX, INT32_MAX, INT64_MAX};
        const Integer k = c->InPlace - kInPlaceInt16;
        Int64 value = 0;
        // One digit, as flags and codes mostly are: every width holds it.
        if (length == 1 && static_cast<unsigned>(p[0] - '0') <= 9)
          value = p[0] - '0';
        else if (!PlainInteger(p, length, kMin[k], kMax[k], value))
          goto leave;
        if (k == 0)
          StoreUnaligned(dest(), static_cast<SmallInt>(value));
        else if (k == 1)
          StoreUnaligned(dest(), static_cast<Integer>(value));
        else
          StoreUnaligned(dest(), value);
        break;
      }
      case kInPlaceDouble: {
        Double value = 0;
        if (!PlainDouble(p, length, value)) goto leave;
        StoreUnaligned(dest(), value);
        break;
      }
      case kInPlaceDate: {
        Integer days = 0;
        if (!TPgDate::FromIsoText(
                std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length)), days))
          goto leave;
        // As the converters store it: a date has no time of day.
        StoreUnaligned(dest(), std::min(TPgDate::ToDateTime(days), std::trunc(kPgMaxDateTime)));
        break;
      }
      case kInPlaceBoolean:
        if (length != 1 || (p[0] != 't' && p[0] != 'f')) goto leave;
        StoreUnaligned(dest(), static_cast<Word>(p[0] == 't' ? 1 : 0));
        break;
      case kInPlaceMemo:
        if (!PlainAscii(p, length)) goto leave;
        TPgBufferConverter::FillBlob(LoadUnaligned<TBlob*>(dest()), p, length);
        break;
      case kInPlaceNone: goto leave;
      // The plan sets no other kind: the dispatch need not check its range.
      default: __builtin_unreachable();
    }
    if (c->LengthOffset >= 0) StoreUnaligned<Word>(recBuf + c->LengthOffset, static_cast<Word>(stored));
    recBuf[c->NullOffset] = 0;
    at = p + length;
  }
leave:
  column = static_cast<Integer>(c - reads);
  return static_cast<Integer>(at - values);
}

void TPgSQLRecordSet::StoreValue(TPgBufferProvider& provider, Integer length, Integer column, Integer row,
                                 TBlockRead& read, bool& taken) {
  Byte* recBuf = ItemRecord(BlockItem(read.Block, row, RecordSize()));
  if (column == 0 && row >= rows_begun_) BeginRecords(read.Block, row + 1);
  const auto at = static_cast<std::size_t>(column);
  if (at >= column_reads_.size() || column_reads_[at].Field == nullptr) {
    // A column without a field: its bytes are taken all the same, so the row stays in step.
    taken = true;
    SkipValue(provider, length);
    return;
  }
  const TColumnRead& c = column_reads_[at];
  if (length < 0) {
    SetNull(c.Field, recBuf, true);
    return;
  }
  const auto convert = [&](void* dest, Integer& size) {
    taken = true;
    if (c.AnsiText)
      TPgBufferConverter::ReadAnsiText(provider, size, c.TrimFixed, static_cast<char*>(dest));
    else if (c.TextForm)
      TPgTextConverter::ReadValue(provider, size, read.Settings, c.TrimFixed, c.SubType, c.ReadType, dest);
    else
      TPgBinaryConverter::ReadValue(provider, size, read.Settings, c.TrimFixed, c.SubType, c.ReadType, dest);
  };
  Byte* dest = recBuf + c.DataOffset;
  Integer size = length;
  if (c.HeapText) {
    void* heap = StringHeap().NewBuf(c.Wide ? 2 * length + 2 : c.AnsiGrowth * length + 1);
    try {
      convert(heap, size);
    } catch (...) {
      StringHeap().DisposeBuf(heap);
      throw;
    }
    WriteHeapRef(dest, heap);
  } else if (c.InlineText && c.AnsiGrowth * length > c.Length) {
    // More bytes than the field holds, or maybe so once decoded: read whole, then cut to the field,
    // so no write runs past the record.
    std::vector<Byte> whole(static_cast<std::size_t>(2 * length + 2));
    convert(whole.data(), size);
    if (c.Wide) {
      size = std::min<Integer>(size, c.Length);
      std::memcpy(dest, whole.data(), static_cast<std::size_t>(size) * sizeof(WideChar));
      std::memset(dest + size * sizeof(WideChar), 0, sizeof(WideChar));
    } else {
      const String text(reinterpret_cast<const char*>(whole.data()), static_cast<std::size_t>(size));
      size = static_cast<Integer>(AnsiCutLength(text, c.Length));
      std::memcpy(dest, text.data(), static_cast<std::size_t>(size));
      dest[size] = 0;
    }
  } else {
    convert(dest, size);
  }
  if (c.LengthOffset >= 0) StoreUnaligned<Word>(recBuf + c.LengthOffset, static_cast<Word>(size));
  SetNull(c.Field, recBuf, false);
}

}  // namespace halvoy
