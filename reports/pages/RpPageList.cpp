#include "reports/pages/RpPageList.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "reports/pages/RpCompress.h"
#include "reports/pages/RpPagesConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpPageList, TObject)

namespace {

constexpr Integer kHeaderSize = TRpStream::kHeaderLength;
constexpr Int64 kMaxOffset = std::numeric_limits<Integer>::max();

Integer GetLE32(const Byte* p) noexcept {
  return static_cast<Integer>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                              std::uint32_t{p[3]} << 24);
}

void PutLE(Byte* p, std::uint64_t value, int bytes) noexcept {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<Byte>(value >> (8 * i));
}

[[noreturn]] void BadOffset(Int64 offset) { throw EReadError(SRpBadPageOffset, {offset}); }
[[noreturn]] void NotFound(Integer n) { throw EReadError(SRpPageNotFound, {n}); }
[[noreturn]] void BadRecord(Integer n) { throw EReadError(SRpBadPageRecord, {n}); }

// A page whose body is damaged says which page it is.
void LoadPage(Integer n, TStream& body, TRpMetafile& page) {
  try {
    page.LoadFromStream(body);
  } catch (const EReadError& e) {
    throw EReadError(SRpPageUnreadable, {n, e.Message()});
  }
}

}  // namespace

TRpPageList::TRpPageList(TRpMetafileFactory factory) : factory_(factory), outline_(MakeOwned<TRpOutline>()) {}

TRpPageList::~TRpPageList() = default;

void TRpPageList::SetStream(TOwned<TRpStream> stream) noexcept {
  const TSectionGuard guard(&lock_);
  stream_ = std::move(stream);
}

Integer TRpPageList::PageCount() {
  const TSectionGuard guard(&lock_);
  return page_count_;
}

void TRpPageList::Clear() {
  const TSectionGuard guard(&lock_);
  page_count_ = 0;
}

Integer TRpPageList::ReadInt32() {
  Byte bytes[4];
  stream_->ReadBuffer(bytes, 4);
  return GetLE32(bytes);
}

void TRpPageList::WriteInt32(Integer value) {
  Byte bytes[4];
  PutLE(bytes, static_cast<std::uint32_t>(value), 4);
  stream_->WriteBuffer(bytes, 4);
}

Integer TRpPageList::WriteFileHeader() {
  const TSectionGuard guard(&lock_);
  Byte header[kHeaderSize] = {};
  PutLE(header, 3, 2);
  PutLE(header + 2, 50, 2);
  PutLE(header + 8, static_cast<std::uint32_t>(page_count_), 4);
  const TDateTime now = Now();
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof now);
  std::memcpy(&bits, &now, sizeof bits);
  PutLE(header + 16, bits, 8);
  header[25] = compression_ ? 1 : 0;
  std::memset(header + 26, 'H', 100);
  stream_->Seek(0, soBeginning);
  stream_->WriteBuffer(header, kHeaderSize);
  return kHeaderSize;
}

void TRpPageList::ReadFileHeader() {
  const TSectionGuard guard(&lock_);
  const Integer length = stream_->HeaderLength();
  Byte header[kHeaderSize] = {};
  if (stream_->Size() < length) throw EReadError(SRpShortPageHeader, {stream_->Size()});
  stream_->Seek(0, soBeginning);
  stream_->ReadBuffer(header, length);
  TRpStream::ReadHeader(header, length);
  Integer count = page_count_;
  bool compression = compression_;
  if (length == 128 || length == 124) {
    count = GetLE32(header + 8);
    // The file says how its pages were written; a list set otherwise would read them as damaged.
    compression = header[25] == 1;
  } else if (length == 120) {
    // The older layout's count, combined as its writers did.
    count = static_cast<Integer>(std::uint32_t{header[5]} + 16u * header[6] + 256u * header[7] +
                                 65536u * header[8]);
  }
  if (count < 0) throw EReadError(SRpBadPageCount, {count});
  page_count_ = count;
  compression_ = compression;
}

// A page that cannot be stored leaves the store as it was: not counted, and none of its bytes
// behind. Counted, it would make every later read and the saved file fail on its record.
void TRpPageList::AddPage(const TRpMetafile& metafile) {
  const TSectionGuard guard(&lock_);
  const Integer count = page_count_;
  const Int64 size = stream_->Size();
  try {
    AppendPage(metafile);
  } catch (...) {
    page_count_ = count;
    try {
      stream_->SetSize(size);
      stream_->Seek(size, soBeginning);
    } catch (...) {
      // The failure that stopped the page is the one to report.
    }
    throw;
  }
}

void TRpPageList::AppendPage(const TRpMetafile& metafile) {
  ++page_count_;
  if (page_count_ == 1) WriteFileHeader();
  const Int64 start = stream_->Size();
  stream_->Seek(start, soBeginning);
  WriteInt32(page_count_);
  const Int64 link = stream_->Position();
  WriteInt32(static_cast<Integer>(link));
  if (!compression_) {
    metafile.SaveToStream(*stream_);
  } else {
    TMemoryStream plain;
    metafile.SaveToStream(plain);
    WriteInt32(static_cast<Integer>(plain.Size()));
    TMemoryStream coded;
    // Room for the usual code at once rather than growing byte by byte.
    coded.SetCapacity(plain.Size());
    TRpCompress compressor(&coded, true);
    const Byte* bytes = static_cast<const Byte*>(plain.Memory());
    for (Int64 i = 0; i < plain.Size(); ++i) compressor.Encode(bytes[i]);
    compressor.Flush();
    stream_->WriteBuffer(coded.Memory(), static_cast<Integer>(coded.Size()));
  }
  WriteInt32(static_cast<Integer>(start));
  const Int64 end = stream_->Position();
  if (end > kMaxOffset) throw EWriteError(SRpPageStoreTooLarge);
  stream_->Seek(link, soBeginning);
  WriteInt32(static_cast<Integer>(end));
  stream_->Seek(end, soBeginning);
}

void TRpPageList::SeekToFirst() {
  const TSectionGuard guard(&lock_);
  stream_->Seek(stream_->HeaderLength(), soBeginning);
}

Int64 TRpPageList::CheckedStart(Int64 offset, Int64 size, Integer headerLength) const {
  if (offset < headerLength || offset + kRecordOverhead > size) BadOffset(offset);
  return offset;
}

void TRpPageList::SeekToLast() {
  const TSectionGuard guard(&lock_);
  const Int64 size = stream_->Size();
  if (size < 4) BadOffset(size - 4);
  stream_->Seek(size - 4, soBeginning);
  const Int64 last = ReadInt32();
  stream_->Seek(CheckedStart(last, size, stream_->HeaderLength()), soBeginning);
}

// Each step must move the walk on, in its direction, to a record inside the pages, and the walk
// ends after as many steps as there are pages.
void TRpPageList::SeekToPage(Integer n) {
  const TSectionGuard guard(&lock_);
  if (n == 1) {
    SeekToFirst();
    return;
  }
  const Int64 size = stream_->Size();
  const Integer headerLength = stream_->HeaderLength();
  if (stream_->Position() >= size) SeekToLast();
  Int64 at = CheckedStart(stream_->Position(), size, headerLength);
  Integer p = ReadInt32();
  stream_->Seek(at, soBeginning);
  Integer steps = 0;
  if (n > p) {
    for (;;) {
      p = ReadInt32();
      if (p == n) break;
      if (p > n || ++steps > page_count_) NotFound(n);
      const Int64 next = ReadInt32();
      if (next < at + kRecordOverhead) BadOffset(next);
      if (next >= size) NotFound(n);
      at = CheckedStart(next, size, headerLength);
      stream_->Seek(at, soBeginning);
    }
  } else if (n < p) {
    for (;;) {
      p = ReadInt32();
      if (p == n) break;
      if (p < n || ++steps > page_count_ || at - kRecordOverhead < headerLength) NotFound(n);
      stream_->Seek(at - 4, soBeginning);
      const Int64 previous = ReadInt32();
      if (previous > at - kRecordOverhead) BadOffset(previous);
      at = CheckedStart(previous, size, headerLength);
      stream_->Seek(at, soBeginning);
    }
  }
  stream_->Seek(at, soBeginning);
}

std::unique_ptr<TRpMetafile> TRpPageList::GetPage(Integer n) {
  const TSectionGuard guard(&lock_);
  if (n < 1 || n > page_count_ || !stream_) return nullptr;
  try {
    SeekToPage(n);
    const Int64 size = stream_->Size();
    const Int64 start = stream_->Position();
    const Integer p = ReadInt32();
    const Int64 next = ReadInt32();
    if (p != n || next < start + kRecordOverhead || next > size) BadRecord(n);
    std::unique_ptr<TRpMetafile> page = factory_();
    ReadBody(n, start, next, *page);
    return page;
  } catch (...) {
    // A walk needs the stream at a record's start or its end.
    stream_->Seek(0, soEnd);
    throw;
  }
}

// The body is read whole and the page reads only from it, so neither the picture nor the
// decoder can reach past the record.
void TRpPageList::ReadBody(Integer n, Int64 start, Int64 next, TRpMetafile& page) {
  const Int64 extent = next - 4 - (start + 8);
  TMemoryStream body;
  body.SetSize(extent);
  stream_->ReadBuffer(body.Memory(), static_cast<Integer>(extent));
  if (ReadInt32() != start) BadRecord(n);
  body.SetPosition(0);
  if (!compression_) {
    LoadPage(n, body, page);
    if (body.Position() != extent) BadRecord(n);
    return;
  }
  if (extent < 4) BadRecord(n);
  const Int64 length = GetLE32(static_cast<const Byte*>(body.Memory()));
  // Every byte costs at least one bit of code.
  if (length < 0 || length > 8 * (extent - 4)) throw EReadError(SRpCompressedDataDamaged);
  TMemoryStream plain;
  plain.SetSize(length);
  body.SetPosition(4);
  TRpCompress decoder(&body, false);
  Byte* bytes = static_cast<Byte*>(plain.Memory());
  for (Int64 i = 0; i < length; ++i) bytes[i] = decoder.Decode();
  plain.SetPosition(0);
  LoadPage(n, plain, page);
  if (plain.Position() != length) BadRecord(n);
}

// A loaded file saved under its own name is already there: creating it anew would empty the very
// file the stream copies from.
void TRpPageList::SaveToFile(const String& fileName) {
  const TSectionGuard guard(&lock_);
  if (stream_->IsFile(fileName)) return;
  TFileStream file(fileName, fmCreate);
  stream_->SaveToStream(&file);
}

void TRpPageList::LoadFromFile(const String& fileName) {
  const TSectionGuard guard(&lock_);
  stream_.reset();
  stream_ = TRpStream::CreateOnFile(fileName);
  ReadFileHeader();
  if (page_count_ >= 1) GetPage(page_count_);
}

}  // namespace halvoy
