/*
 * Runs one converter routine against a source and a destination laid out in memory the way the
 * store holds them, then turns the outcome into text that tests can compare. A ConvertCase
 * collects settings through chained calls, and the first Prepare or Run allocates both buffers
 * from them, so the settings that shape a buffer have to come before that. Text, byte strings and
 * blobs held by reference live behind a pointer stored in the buffer, and the destructor gives
 * back whatever those pointers refer to at the end. RunTable drives the whole sequence for rows of
 * expected results.
 */
#include "tests/Common/types/ConvertHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "Common/base/SharedObject.h"
#include "Common/store/Blob.h"
#include "Common/store/StringHeap.h"
#include "Common/types/ConvertersInt.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "tests/support/PythonOracle.h"

namespace halvoy::test {

namespace {

// For these types the inline buffer holds only a pointer into the string heap, so they are
// allocated with NewBuf and freed with DisposeBuf.
bool IsHeapType(Word t) {
  return t == dtAnsiTextRef || t == dtWideTextRef || t == dtBytesRef || t == dtVarBytesRef;
}
bool IsBlobType(Word t) { return t == dtBlob || t == dtMemo || t == dtWideMemo; }
// A slot is a buffer of kRefSize bytes holding a pointer. A new by-reference type has to be added
// here, or its pointer is neither initialised nor released.
bool IsSlotType(Word t) { return IsHeapType(t) || IsBlobType(t) || t == dtVariant; }

void* Slot(const std::unique_ptr<Byte[]>& buffer) { return conv::LoadRef(buffer.get()); }

// Pins the decimal point, so that parsing and printing FmtBcd values gives the same text under any
// locale.
TFormatSettings Dot() {
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = '.';
  return settings;
}

}  // namespace

ConvertValue ExtendedValue(long double value, std::string label) {
  ConvertValue v;
  // Copies kExtendedSize bytes and not sizeof(long double), because the stored form need not
  // include the padding a compiler adds.
  v.Bytes.assign(reinterpret_cast<const char*>(&value), kExtendedSize);
  v.Label = std::move(label);
  return v;
}

ConvertValue TextValue(const std::string& text) {
  ConvertValue v;
  v.Bytes = text;
  // The label only feeds trace messages. A sample of 300 digits is shown as its first 40 and three
  // dots, while Bytes keeps the full text.
  v.Label = text.size() > 40 ? text.substr(0, 40) + "..." : text;
  return v;
}

ConvertValue WideValue(const WideString& text) {
  ConvertValue v;
  v.Bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  // PlaceSource looks at this flag only for a dtBlob source; the two memo types decide their width
  // by type.
  v.UnicodeBlob = true;
  v.Label = "wide text of " + std::to_string(text.size());
  return v;
}

ConvertValue BytesValue(const std::string& bytes, std::string label) {
  ConvertValue v;
  v.Bytes = bytes;
  v.Label = label.empty() ? std::to_string(bytes.size()) + " bytes" : std::move(label);
  return v;
}

ConvertValue VariantValue(const Variant& value, std::string label) {
  ConvertValue v;
  v.Var = value;
  v.Label = std::move(label);
  return v;
}

// Fields are cast without a range check, so tests can build impossible stamps such as month 13 or
// year -5.
TSQLTimeStamp SqlStamp(int year, int month, int day, int hour, int minute, int second, unsigned fractions) {
  TSQLTimeStamp t{};
  t.Year = static_cast<SmallInt>(year);
  t.Month = static_cast<Word>(month);
  t.Day = static_cast<Word>(day);
  t.Hour = static_cast<Word>(hour);
  t.Minute = static_cast<Word>(minute);
  t.Second = static_cast<Word>(second);
  t.Fractions = fractions;
  return t;
}

ConvertValue OffsetStampValue(const TSQLTimeStamp& stamp, SmallInt hours, SmallInt minutes) {
  // The image is the stamp, then two bytes of hours, then two of minutes. Render reads the offset
  // back from the same positions.
  std::string bytes(reinterpret_cast<const char*>(&stamp), sizeof stamp);
  bytes.append(reinterpret_cast<const char*>(&hours), 2);
  bytes.append(reinterpret_cast<const char*>(&minutes), 2);
  return BytesValue(bytes, "stamp of " + std::to_string(stamp.Year) + "-" + std::to_string(stamp.Month) +
                               "-" + std::to_string(stamp.Day) + " " + std::to_string(stamp.Hour) + "h at " +
                               std::to_string(hours) + ":" + std::to_string(minutes));
}

Word RoutineType(const std::string& name) {
  // Linear search over the type codes, dtCursor included. Code 0 is left out because it is the
  // answer for an unknown name.
  for (Word t = 1; t <= dtCursor; ++t) {
    if (name == DataTypeRoutineName(t)) return t;
  }
  return 0;
}

std::pair<Word, Word> RoutineTypes(const std::string& routine) {
  // Each "To" is tried until both halves are known type names, so a "To" inside a type name does
  // not split it wrongly. "Int8ToUInt8" splits at i = 4 into "Int8" and "UInt8". The loop bounds
  // keep both halves non-empty.
  for (std::size_t i = 1; i + 2 < routine.size(); ++i) {
    if (routine.compare(i, 2, "To") != 0) continue;
    const Word s = RoutineType(routine.substr(0, i));
    const Word d = RoutineType(routine.substr(i + 2));
    if (s != 0 && d != 0) return {s, d};
  }
  return {0, 0};
}

ConvertCase::ConvertCase(const std::string& routine)
    : routine_(TDataConverters::FindRoutine(routine.c_str())), heap_(std::make_unique<TStringHeap>()) {
  const auto types = RoutineTypes(routine);
  source_ = types.first;
  destination_ = types.second;
  // RoutineTypes returns either two known types or two zeros, so testing the source covers the
  // destination as well. ADD_FAILURE records the failure but does not leave the constructor.
  if (routine_ == nullptr || source_ == 0) ADD_FAILURE() << "no routine " << routine;
  info_.Heap = heap_.get();
}

ConvertCase::ConvertCase(const TValueRoutine& routine, Word source, Word destination)
    : routine_(&routine), source_(source), destination_(destination), heap_(std::make_unique<TStringHeap>()) {
  info_.Heap = heap_.get();
}

// Runs while heap_ still exists, which DisposeBuf needs. The pointers are read from the buffers
// now, not remembered from Prepare, so a buffer that the routine put into the slot is the one
// released. A case that was never prepared has null buffers and releases nothing.
ConvertCase::~ConvertCase() {
  if (src_ && IsSlotType(source_)) ReleaseSlot(source_, Slot(src_));
  if (dst_ && IsSlotType(destination_)) ReleaseSlot(destination_, Slot(dst_));
}

void ConvertCase::ReleaseSlot(Word type, void* slot) {
  if (slot == nullptr) return;
  if (IsHeapType(type)) {
    heap_->DisposeBuf(slot);
  } else {
    // The slot was stored as a plain void pointer, so this cast holds only while the TSharedObject
    // part sits at the start of the blob or variant object.
    ReleaseShared(static_cast<TSharedObject*>(slot));
  }
}

ConvertCase& ConvertCase::Source(const ConvertValue& value) {
  value_ = value;
  has_value_ = true;
  return *this;
}
ConvertCase& ConvertCase::SrcLength(Integer length) {
  // Replaces the length taken from the value. Since -2 marks "not set", it cannot be passed as a
  // length, but -1 can.
  src_length_ = length;
  return *this;
}
ConvertCase& ConvertCase::SrcOffset(Integer offset) {
  src_offset_ = offset;
  return *this;
}
ConvertCase& ConvertCase::Dst(Integer length, Integer scale, Integer offset) {
  // DstLength also decides how large the destination buffer becomes. Changing it after Prepare
  // leaves the buffer at its old size.
  info_.DstLength = length;
  info_.DstScale = scale;
  info_.DstOffset = offset;
  return *this;
}
ConvertCase& ConvertCase::Previous(const std::string& bytes) {
  // Used for heap and blob destinations and ignored for others. For a heap type an empty string
  // still gives a one-byte buffer, which differs from the null slot of a case without a previous
  // value.
  previous_ = bytes;
  has_previous_ = true;
  return *this;
}
ConvertCase& ConvertCase::Ignore(bool ignore) {
  info_.IgnoreErrors = ignore;
  return *this;
}
ConvertCase& ConvertCase::Format(const String& format) {
  info_.Format = format;
  return *this;
}

void ConvertCase::PlaceSource() {
  const std::string& b = value_.Bytes;
  const auto n = static_cast<Integer>(b.size());
  auto make = [&](std::size_t size) {
    src_.reset(new Byte[size]);
    // Zero filling also supplies the terminator of inline text, since only the value's own bytes
    // are copied over it.
    std::memset(src_.get(), 0, size);
  };
  Integer length = n;
  switch (source_) {
    case dtAnsiText:
    case dtGuid:
      make(b.size() + 1);
      std::memcpy(src_.get(), b.data(), b.size());
      break;
    case dtWideText:
      make(b.size() + 2);
      std::memcpy(src_.get(), b.data(), b.size());
      // Lengths of wide text count UTF-16 units: three units take 6 bytes plus a 2-byte
      // terminator, and SrcLength becomes 3.
      length = n / 2;
      break;
    case dtAnsiTextRef:
    case dtWideTextRef:
    case dtBytesRef: {
      const bool wide = source_ == dtWideTextRef;
      auto* buf = static_cast<Byte*>(heap_->NewBuf(n + (wide ? 2 : 1)));
      std::memcpy(buf, b.data(), b.size());
      // The terminator is written by hand, as nothing here relies on NewBuf returning zeroed
      // memory. It is not counted in the length.
      std::memset(buf + n, 0, wide ? 2 : 1);
      make(kRefSize);
      conv::Store<void*>(src_.get(), buf);
      if (wide) length = n / 2;
      break;
    }
    case dtVarBytes:
      make(b.size() + kValueLenSize);
      // The length word comes first and holds up to 65535. SrcLength stays the number of data
      // bytes without that word.
      conv::Store(src_.get(), static_cast<Word>(n));
      std::memcpy(src_.get() + kValueLenSize, b.data(), b.size());
      break;
    case dtVarBytesRef: {
      auto* buf = static_cast<Byte*>(heap_->NewBuf(n + kValueLenSize));
      conv::Store(buf, static_cast<Word>(n));
      std::memcpy(buf + kValueLenSize, b.data(), b.size());
      make(kRefSize);
      conv::Store<void*>(src_.get(), buf);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      // A dtMemo source is made as ANSI even when the value carries UnicodeBlob.
      TBlob* blob = Create<TBlob>(source_ == dtWideMemo || (source_ == dtBlob && value_.UnicodeBlob));
      if (n > 0) blob->Write(0, n, b.data());
      make(kRefSize);
      conv::Store<void*>(src_.get(), blob);
      break;
    }
    case dtVariant: {
      auto* object = Create<TVariantObject>();
      object->SetValue(value_.Var);
      make(kRefSize);
      conv::Store<void*>(src_.get(), object);
      break;
    }
    default:
      // No spare byte here, so reading one byte past a fixed-size value leaves the allocation. An
      // empty value still gets a non-null array of length zero, so src_ counts as placed.
      make(b.size());
      std::memcpy(src_.get(), b.data(), b.size());
      break;
  }
  info_.Src = src_.get();
  info_.SrcLength = src_length_ != -2 ? src_length_ : length;
  info_.SrcOffset = src_offset_;
}

Integer ConvertCase::DestinationSize() const {
  // A negative length counts as 0. With length 5, ANSI text takes 6 bytes, wide text 12, and fixed
  // bytes exactly 5.
  const Integer length = std::max<Integer>(info_.DstLength, 0);
  if (IsSlotType(destination_)) return static_cast<Integer>(kRefSize);
  switch (destination_) {
    case dtAnsiText: return length + 1;
    case dtGuid: return kGuidTextLength + 3;  // the store's slot, whatever the length
    case dtWideText: return (length + 1) * 2;
    case dtFixedBytes: return length;
    case dtVarBytes: return length + kValueLenSize;
    default: return conv::ImageSize(destination_);
  }
}

void ConvertCase::PlaceDestination() {
  const auto size = static_cast<std::size_t>(DestinationSize());
  dst_.reset(new Byte[size]);
  dst_size_ = size;
  // The 0xCC pattern makes untouched bytes differ from written zeros, so a missing terminator or a
  // partly written value shows up.
  std::memset(dst_.get(), 0xCC, size);
  void* slot = nullptr;
  if (IsHeapType(destination_) && has_previous_) {
    auto* buf = static_cast<Byte*>(heap_->NewBuf(static_cast<Integer>(previous_.size()) + 1));
    std::memcpy(buf, previous_.data(), previous_.size());
    buf[previous_.size()] = 0;
    slot = buf;
  } else if (IsBlobType(destination_)) {
    // A blob destination always gets an object, even without previous content; Result uses the
    // slot without a null test.
    TBlob* blob = Create<TBlob>(destination_ == dtWideMemo);
    if (has_previous_ && !previous_.empty()) {
      blob->Write(0, static_cast<Integer>(previous_.size()), previous_.data());
    }
    slot = blob;
  } else if (destination_ == dtVariant) {
    slot = Create<TVariantObject>();
  }
  // Overwrites the 0xCC pattern even when slot is null, because otherwise the routine and the
  // destructor would take the pattern for a pointer.
  if (IsSlotType(destination_)) conv::Store<void*>(dst_.get(), slot);
  info_.Dst = dst_.get();
}

void ConvertCase::Prepare() {
  if (!has_value_) ADD_FAILURE() << "no source value";
  // Each buffer is made once, so calling Prepare before Run is harmless and lets a caller take a
  // snapshot in between. A second Run works on what the first one left.
  if (!src_) PlaceSource();
  if (!dst_) PlaceDestination();
}

TConvertStatus ConvertCase::Run() {
  Prepare();
  return (*routine_)(info_);
}

void* ConvertCase::DestinationSlot() const { return Slot(dst_); }

std::string ConvertCase::Result() const {
  const auto* p = dst_.get();
  switch (destination_) {
    case dtAnsiText:
    case dtGuid:
      // The search for the NUL stops at the end of the buffer, so unterminated text comes back
      // whole, fill bytes included.
      return std::string(reinterpret_cast<const char*>(p),
                         strnlen(reinterpret_cast<const char*>(p), dst_size_));
    case dtAnsiTextRef: {
      const auto* text = static_cast<const char*>(Slot(dst_));
      // A null slot and an empty text both give an empty string here; Snapshot or DestinationSlot
      // can tell them apart.
      return text != nullptr ? std::string(text) : std::string();
    }
    case dtVarBytes:
      return std::string(reinterpret_cast<const char*>(p) + kValueLenSize, conv::Load<Word>(p));
    case dtVarBytesRef: {
      const auto* buf = static_cast<const char*>(Slot(dst_));
      return buf != nullptr ? std::string(buf + kValueLenSize, conv::Load<Word>(buf)) : std::string();
    }
    case dtBytesRef: {
      const auto* buf = static_cast<const char*>(Slot(dst_));
      // The buffer carries no length of its own, so DstLength as it stands after the run says how
      // much to read.
      return buf != nullptr
                 ? std::string(buf, static_cast<std::size_t>(std::max<Integer>(info_.DstLength, 0)))
                 : std::string();
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(Slot(dst_));
      std::string content(static_cast<std::size_t>(blob->GetSize()), '\0');
      if (!content.empty()) blob->Read(0, static_cast<Integer>(content.size()), content.data());
      return content;
    }
    default: return std::string(reinterpret_cast<const char*>(p), dst_size_);
  }
}

WideString ConvertCase::WideResult() const {
  if (destination_ == dtWideTextRef) {
    const auto* text = static_cast<const WideChar*>(Slot(dst_));
    return text != nullptr ? WideString(text) : WideString();
  }
  const auto* text = reinterpret_cast<const WideChar*>(dst_.get());
  // The last unit is kept for the NUL: a 12-byte buffer has 6 units, so at most 5 are returned,
  // even when no NUL was written.
  std::size_t n = 0;
  while (n + 1 < dst_size_ / 2 && text[n] != 0) ++n;
  return WideString(text, n);
}

const Variant& ConvertCase::VariantResult() const {
  return static_cast<const TVariantObject*>(Slot(dst_))->Value();
}

std::string ConvertCase::Snapshot() const {
  // For slot types these bytes are the pointer itself, so swapping the referred object counts as a
  // change. Blob and variant contents are added below because they can change behind the same
  // pointer.
  std::string snapshot(reinterpret_cast<const char*>(dst_.get()), dst_size_);
  if (IsSlotType(destination_) && Slot(dst_) != nullptr) {
    if (destination_ == dtVariant) {
      const Variant& v = VariantResult();
      snapshot += "variant " + std::to_string(v.VType());
      if (!VarIsArray(v)) snapshot += VarToStrDef(v, "?");
    } else if (IsBlobType(destination_)) {
      snapshot += "blob " + Result() + (static_cast<TBlob*>(Slot(dst_))->IsUnicode() ? " unicode" : " ansi");
    }
  }
  return snapshot;
}

std::string ConvertCase::Render() const {
  char buf[64];
  auto stamp = [&](const TSQLTimeStamp& t) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second, t.Fractions);
    return std::string(buf);
  };
  switch (destination_) {
    case dtInt8: return std::to_string(As<ShortInt>());
    case dtUInt8: return std::to_string(As<Byte>());
    case dtInt16: return std::to_string(As<SmallInt>());
    case dtUInt16: return std::to_string(As<Word>());
    case dtInt32:
    case dtDate:
    case dtTime: return std::to_string(As<Integer>());
    case dtUInt32: return std::to_string(As<Cardinal>());
    case dtInt64: return std::to_string(As<Int64>());
    // Read as signed, so the word 0xFFFF renders as -1.
    case dtBoolean: return std::to_string(As<SmallInt>());
    case dtSingle: std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(As<float>())); return buf;
    case dtDouble:
    case dtCurrency:
    case dtDateTime: std::snprintf(buf, sizeof buf, "%.15g", As<double>()); return buf;
    case dtExtended: std::snprintf(buf, sizeof buf, "%.15Lg", conv::LoadExtended(dst_.get())); return buf;
    case dtBcd: return BcdText(As<Int64>());
    case dtFmtBcd: return FmtBcdText(Result());
    case dtSqlTimeStamp: return stamp(As<TSQLTimeStamp>());
    case dtSqlTimeStampOffset: {
      const auto* p = dst_.get() + sizeof(TSQLTimeStamp);
      std::snprintf(buf, sizeof buf, " %+03d:%02d", conv::Load<SmallInt>(p), conv::Load<SmallInt>(p + 2));
      // The offset has to be copied out first, since stamp() formats into the same buf and would
      // overwrite it. An offset of 9 hours and 0 minutes gives " +09:00".
      const std::string offset = buf;
      return stamp(As<TSQLTimeStamp>()) + offset;
    }
    case dtWideText:
    case dtWideTextRef: return WideToAnsi(WideResult());
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtGuid: return Result();
    case dtVariant: {
      const Variant& v = VariantResult();
      return VarTypeAsText(v.VType()) + ":" + (VarIsArray(v) ? std::string("array") : VarToStrDef(v, "?"));
    }
    default: return ToHex(Result());
  }
}

void RunTable(const std::vector<TableCase>& cases) {
  for (const TableCase& c : cases) {
    SCOPED_TRACE(std::string(c.Routine) + " of " + c.Source.Label + ", length " + std::to_string(c.Length) +
                 " scale " + std::to_string(c.Scale) + (c.IgnoreErrors ? ", ignoring errors" : ""));
    ConvertCase run(c.Routine);
    run.Source(c.Source).Dst(c.Length, c.Scale).Ignore(c.IgnoreErrors).Format(c.Format);
    // Called explicitly so that the snapshot is taken after the buffers are laid out but before
    // the routine touches them.
    run.Prepare();
    const std::string before = run.Snapshot();
    EXPECT_EQ(run.Run(), c.Status);
    if (c.Result == nullptr) {
      EXPECT_EQ(run.Snapshot(), before) << "the destination changed";
    } else {
      EXPECT_EQ(run.Render(), c.Result);
    }
    if (c.DstLength != kAnyLength) {
      EXPECT_EQ(run.Info().DstLength, c.DstLength);
    }
  }
}

std::string BcdText(Int64 value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic avoids overflow for the lowest Int64, whose magnitude does not
  // fit a signed one; it prints as -922337203685477.5808.
  const UInt64 m = negative ? UInt64(0) - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  std::string decimals = std::to_string(m % 10000);
  // The value is scaled by 10000, so the remainder needs leading zeros: 10050 gives 1 and "50",
  // printed as 1.0050. The sign is added separately, which keeps it for -500, printed as -0.0500.
  decimals.insert(0, 4 - decimals.size(), '0');
  return (negative ? "-" : "") + std::to_string(m / 10000) + "." + decimals;
}

std::string FmtBcdText(const std::string& bytes) {
  TBcd value;
  // Copied into a real TBcd because string bytes have no suitable alignment. The string must hold
  // at least sizeof(TBcd) bytes.
  std::memcpy(&value, bytes.data(), sizeof value);
  return BcdToStr(value, Dot());
}

TBcd FmtBcd(const char* text) { return StrToBcd(text, Dot()); }

}  // namespace halvoy::test
