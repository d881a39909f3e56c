/*
 * Stores BLOB content inside the object while it is short, else as a chain of heap pieces, or as
 * one zlib-compressed piece. TBlob passes reads and writes to the reference-counted TDalBlobData
 * it holds, which finds the piece for a position and copies the bytes. On a cached blob the first
 * Write, Clear, Truncate or CR call sets the old content aside in rollback_; Cancel brings it back
 * and Commit drops it. TCompressedBlobData overrides the size, read and write calls so that
 * callers see plain bytes, and unpacks its storage when a call touches only part of it.
 */
#include "Common/store/Blob.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/MemUtils.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalBlobData, TSharedObject)
HALVOY_CLASS_IMPL(TBlob, TSharedObject)
HALVOY_CLASS_IMPL(TCompressedBlobData, TDalBlobData)
HALVOY_CLASS_IMPL(TCompressedBlob, TBlob)

// {F19D8C39-5558-3849-A652-87CEE0C6DA7E}
const Byte kCompressedBlobMarker[16] = {0x39, 0x8C, 0x9D, 0xF1, 0x58, 0x55, 0x49, 0x38,
                                        0xA6, 0x52, 0x87, 0xCE, 0xE0, 0xC6, 0xDA, 0x7E};

namespace {

// The constructor copies both defaults, so a change reaches only the data objects created
// afterwards.
constinit Integer g_piece_size = kDefaultPieceSize;
constinit Integer g_large_piece_size = kDefaultLargePieceSize;

// Held in marker_ while a blob lives; the destructor clears it and CheckValid tests it.
constexpr Byte kBlobAlive = 0xDD;
// Upper limit in bytes of the buffer Assign copies through. A source of 100000 bytes goes over as
// 65536 and then 34464.
constexpr Integer kAssignStep = 65536;

[[noreturn]] void InvalidPosition() { throw Exception(SInvalidBlobPosition); }

// Units of the ANSI form of the UTF-16 character at text[i] (a surrogate pair is one
// character); step gets the units it takes.
Integer AnsiLengthAt(const WideChar* text, Integer count, Integer i, Integer& step) {
  // Below 0x80 a character takes one byte, so the common case needs no conversion. A high
  // surrogate without its low half is converted alone, with step left at 1.
  const WideChar c = text[i];
  step = 1;
  if (c < 0x80) return 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) step = 2;
  return static_cast<Integer>(
      WideToAnsi(std::u16string_view(text + i, static_cast<std::size_t>(step))).size());
}

// Bytes of the 8-bit character at text[i], read the way the conversion reads it; units gets
// its UTF-16 length.
Integer AnsiCharAt(const Byte* text, Integer count, Integer i, Integer& units) {
  units = 1;
  const std::string_view view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(count));
  if (CharBytes(view, static_cast<std::size_t>(i)) == 1) return 1;
  const WideString w = AnsiToWide(std::string_view(reinterpret_cast<const char*>(text + i), 2));
  // The two bytes are one character only if they convert to a single UTF-16 unit; otherwise the
  // first byte counts alone.
  return w.size() == 1 ? 2 : 1;
}

// Inflates exactly size bytes. The default hook does not tell how many bytes a stream gave,
// so with it zlib is asked directly and a stream of another length is refused.
bool InflateExact(void* dest, Integer size, const void* source, Integer sourceLength) {
  // A hook set by the program reports the produced length through its in-out argument, so
  // comparing that is enough.
  if (UncompressProc != &ZDecompressBuffer) {
    Cardinal length = static_cast<Cardinal>(size);
    CallUncompressor(dest, length, source, static_cast<Cardinal>(sourceLength));
    return length == static_cast<Cardinal>(size);
  }
  // The zeroed structure makes zlib use its own allocator.
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
  stream.avail_in = static_cast<uInt>(sourceLength);
  stream.next_out = static_cast<Bytef*>(dest);
  stream.avail_out = static_cast<uInt>(size);
  if (inflateInit(&stream) != Z_OK) throw EDecompressionError(SZlibResultError);
  // Input and output are both complete, so one call with Z_FINISH must reach the end of the
  // stream.
  const int result = inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  // With 100 bytes announced, a stream that ends after 90 fails this comparison, and one that goes
  // on past 100 stops with no output room left and is refused below. Input that breaks off early
  // still has room left and raises as damaged data.
  if (result == Z_STREAM_END) return produced == static_cast<uLong>(size);
  if (result == Z_BUF_ERROR && stream.avail_out == 0) return false;  // longer than announced
  throw EDecompressionError(SZlibResultError);
}

}  // namespace

Integer DefaultPieceSize() noexcept { return g_piece_size; }
void SetDefaultPieceSize(Integer value) noexcept { g_piece_size = value; }
Integer DefaultLargePieceSize() noexcept { return g_large_piece_size; }
void SetDefaultLargePieceSize(Integer value) noexcept { g_large_piece_size = value; }

// ---- TDalBlobData

TDalBlobData::TDalBlobData() : piece_size_(g_piece_size), large_piece_size_(g_large_piece_size) {}

TDalBlobData::~TDalBlobData() { FreePieces(); }

// Leaves the content empty but does not touch is_null_; Clear is the call that also makes it null.
void TDalBlobData::FreePieces() noexcept {
  PPieceHeader piece = first_piece_;
  while (piece != nullptr) {
    // The link lives inside the block, so it must be read before the block is freed.
    PPieceHeader next = piece->Next;
    std::free(piece);
    piece = next;
  }
  first_piece_ = nullptr;
  inline_size_ = 0;
  ForgetPosition();
}

// Turns inline content into a piece first, so a caller sees it as a chain. PieceChain, used by
// IsCompressed, leaves the form alone.
PPieceHeader TDalBlobData::FirstPiece() const {
  // The content stays the same; only its form changes.
  const_cast<TDalBlobData*>(this)->MakePieces();
  return first_piece_;
}

// Moves inline bytes into a heap piece of exactly their size; does nothing when the content is
// already in pieces or empty.
void TDalBlobData::MakePieces() {
  if (inline_size_ == 0) return;
  const Integer size = inline_size_;
  PPieceHeader piece = AllocPiece(size);
  std::memcpy(PieceData(piece), room_, static_cast<std::size_t>(size));
  piece->Used = size;
  // The order matters here. The bytes must be copied out before ForgetPosition, because room_ also
  // serves as the store of the remembered position, and inline_size_ must be zero before
  // AppendPiece, which calls MakePieces itself and would otherwise recurse without end.
  inline_size_ = 0;
  ForgetPosition();
  AppendPiece(piece);
}

// Counts the bytes as stored. For compressed data that is the packed length with its header, while
// the virtual GetSize gives the length of the plain content.
Integer TDalBlobData::GetUsedSize() const noexcept {
  Integer size = inline_size_;
  for (PPieceHeader p = first_piece_; p != nullptr; p = p->Next) size += p->Used;
  return size;
}

Integer TDalBlobData::GetSize() { return GetUsedSize(); }

// Growth is one zero-filled piece at the end; shrinking goes through Truncate. The null flag stays
// as it was, which is why TBlob::IsNull also looks at the size.
void TDalBlobData::SetSize(Integer value) {
  MakePieces();
  const Integer size = GetSize();
  if (value < size) {
    Truncate(value);
  } else if (value > size) {
    PPieceHeader piece = AllocPiece(value - size);
    std::memset(PieceData(piece), 0, static_cast<std::size_t>(value - size));
    piece->Used = value - size;
    AppendPiece(piece);
  }
}

void TDalBlobData::Clear() {
  FreePieces();
  is_null_ = true;
}

// Cuts the content by lowering Used and keeps the blocks. Pieces of 4, 4 and 4 bytes cut to 6 hold
// 4, 2 and 0. The emptied pieces remain in the chain and Write fills them again, so other code
// must expect pieces with Used of zero. A size beyond the content changes nothing.
void TDalBlobData::Truncate(Integer newSize) {
  if (newSize <= 0) {
    FreePieces();
    return;
  }
  MakePieces();
  ForgetPosition();
  Integer kept = 0;
  for (PPieceHeader p = first_piece_; p != nullptr; p = p->Next) {
    if (kept + p->Used > newSize) p->Used = std::max(0, newSize - kept);
    kept += p->Used;
  }
}

// Finds the piece for a position and sets offset to the content index of its first byte. Returns
// null only for an empty chain.
PPieceHeader TDalBlobData::Seek(Integer position, Integer& offset) const noexcept {
  PPieceHeader p = first_piece_;
  offset = 0;
  const PPieceHeader hint = HintPiece();
  // The remembered place helps only if it starts at or before the position; for an earlier one the
  // walk begins at the first piece again.
  if (hint != nullptr && HintOffset() <= position) {
    p = hint;
    offset = HintOffset();
  }
  // The piece holding position (a piece it ends with room left counts), or the last piece
  // when the content ends before it.
  while (p != nullptr && p->Next != nullptr &&
         (offset + p->Used < position || (offset + p->Used == position && p->Used == p->Size))) {
    offset += p->Used;
    p = p->Next;
  }
  return p;
}

// Overwrites the start of room_, so it may be called only while the content is in pieces. The
// values are copied bytewise because room_ is plain byte storage.
void TDalBlobData::Remember(PPieceHeader piece, Integer offset) const noexcept {
  std::memcpy(room_, &piece, sizeof piece);
  std::memcpy(room_ + sizeof piece, &offset, sizeof offset);
}

// Returns the number of bytes copied, 0 at or past the end. A count of zero or less means
// everything from position on, so dest must have room for that. From two 4-byte pieces, Read(2, 4)
// takes 2 bytes of the first and 2 of the second.
Integer TDalBlobData::Read(Integer position, Integer count, void* dest) {
  if (inline_size_ > 0) {
    if (position < 0 || position >= inline_size_) return 0;
    Integer n = inline_size_ - position;
    if (count > 0) n = std::min(n, count);
    std::memcpy(dest, room_ + position, static_cast<std::size_t>(n));
    return n;
  }
  if (first_piece_ == nullptr || position < 0) return 0;
  auto* out = static_cast<Byte*>(dest);
  Integer offset = 0;
  PPieceHeader p = Seek(position, offset);
  Integer done = 0;
  for (; p != nullptr && (count <= 0 || done < count); p = p->Next) {
    const Integer at = position + done;
    if (at < offset + p->Used) {
      Integer n = offset + p->Used - at;
      if (count > 0) n = std::min(n, count - done);
      std::memcpy(out + done, PieceData(p) + (at - offset), static_cast<std::size_t>(n));
      done += n;
    }
    // The next read in sequence starts its search here instead of at the head of the chain.
    Remember(p, offset);
    offset += p->Used;
  }
  return done;
}

namespace {

// No content follows the piece.
bool RestEmpty(PPieceHeader piece) noexcept {
  for (PPieceHeader p = piece->Next; p != nullptr; p = p->Next) {
    if (p->Used > 0) return false;
  }
  return true;
}

}  // namespace

// Overwrites what lies at the position, then fills spare room at the end of the content, then
// appends new pieces. With 4 bytes in a piece of size 8, Write(2, 10) replaces 2 bytes, adds 4 in
// the spare room and puts the last 4 in a new piece.
void TDalBlobData::Write(Integer position, Integer count, const void* source) {
  // Comes before the count test on purpose: a write of no bytes turns a null value into an empty
  // one, and Assign and the setters rely on it.
  is_null_ = false;
  if (count <= 0) return;
  if (inline_size_ > 0) {
    MakePieces();
  } else if (first_piece_ == nullptr && count <= kInlineCapacity) {
    // Empty content: wherever the position points, the bytes start it.
    std::memcpy(room_, source, static_cast<std::size_t>(count));
    inline_size_ = static_cast<Byte>(count);
    return;
  }
  // A negative position means append; the largest Integer lies beyond the content, and the loop
  // below pulls it back to the end.
  if (position < 0) position = std::numeric_limits<Integer>::max();
  const auto* in = static_cast<const Byte*>(source);
  Integer done = 0;
  Integer offset = 0;
  PPieceHeader p = Seek(position, offset);
  PPieceHeader last = nullptr;
  Integer lastOffset = 0;
  for (; p != nullptr && done < count; p = p->Next) {
    // A position beyond the content is its end.
    if (position > offset + p->Used && RestEmpty(p)) position = offset + p->Used;
    Integer at = position + done;
    if (at < offset + p->Used) {
      // Bytes inside the present content are replaced in place, so Used does not change here.
      const Integer n = std::min(offset + p->Used - at, count - done);
      std::memcpy(PieceData(p) + (at - offset), in + done, static_cast<std::size_t>(n));
      done += n;
      at += n;
    }
    // The piece that ends the content (and empty pieces after it) take bytes up to capacity.
    if (done < count && at == offset + p->Used && p->Used < p->Size && RestEmpty(p)) {
      const Integer n = std::min(p->Size - p->Used, count - done);
      std::memcpy(PieceData(p) + p->Used, in + done, static_cast<std::size_t>(n));
      p->Used += n;
      done += n;
    }
    last = p;
    lastOffset = offset;
    offset += p->Used;
  }
  // p has already moved on, so the last piece visited is kept apart, with its own offset.
  if (last != nullptr) Remember(last, lastOffset);
  // Where the write began in the content as it was.
  const Integer writtenFrom = std::min(position, offset);
  // What did not fit goes into new pieces of at most MaxPieceSize() bytes.
  while (done < count) {
    const Integer n = std::min(count - done, MaxPieceSize());
    // The last piece of a write that carries a value on past the piece size gets room for the writes
    // to come: as much as the value held before (up to the larger piece size). A value written in
    // steps then takes a heap block each time it doubles rather than one per step.
    Integer room = n;
    // Only the final piece of the write gets spare room. With piece_size_ at 1000, writing 200
    // bytes at 1500 allocates room for 1500, if MaxPieceSize() allows that much.
    if (n == count - done && writtenFrom >= piece_size_)
      room = std::max(n, std::min(writtenFrom, MaxPieceSize()));
    PPieceHeader piece = AllocPiece(room);
    std::memcpy(PieceData(piece), in + done, static_cast<std::size_t>(n));
    piece->Used = n;
    AppendPiece(piece);
    Remember(piece, offset);
    offset += n;
    done += n;
  }
}

// Rebuilds the chain in pieces of pieceSize bytes; zero or less, or more than the content, means a
// single piece. Pieces holding 3 and 5 bytes become 4 and 4 with a pieceSize of 4. It works on the
// stored bytes, so compressed content stays compressed.
void TDalBlobData::Defrag(Integer pieceSize) {
  // Inline content is as compact as it gets.
  if (inline_size_ > 0 && (pieceSize <= 0 || pieceSize >= inline_size_)) return;
  MakePieces();
  const Integer size = GetUsedSize();
  if (pieceSize <= 0 || pieceSize > size) pieceSize = size;
  if (size == 0) {
    FreePieces();
    return;
  }
  // One full-length piece needs no copying, only its unused tail given back.
  if (first_piece_->Next == nullptr && first_piece_->Used == size && pieceSize == size) {
    CompactPiece(first_piece_);
    return;
  }
  PPieceHeader oldChain = first_piece_;
  // The old chain is detached so that AppendPiece starts a new one and GetUsedSize counts only
  // what has been copied so far.
  first_piece_ = nullptr;
  ForgetPosition();
  PPieceHeader piece = nullptr;
  for (PPieceHeader p = oldChain; p != nullptr;) {
    Integer from = 0;
    while (from < p->Used) {
      if (piece == nullptr || piece->Used == piece->Size) {
        // The last piece is sized to what is left, so it ends up without spare room.
        const Integer left = size - GetUsedSize();
        piece = AllocPiece(std::min(pieceSize, left));
        AppendPiece(piece);
      }
      const Integer n = std::min(p->Used - from, piece->Size - piece->Used);
      std::memcpy(PieceData(piece) + piece->Used, PieceData(p) + from, static_cast<std::size_t>(n));
      piece->Used += n;
      from += n;
    }
    PPieceHeader next = p->Next;
    std::free(p);
    p = next;
  }
}

// Makes the stored bytes contiguous, which the zlib calls need. A single piece is left as it is,
// spare room included.
void TDalBlobData::MergeToOnePiece() {
  if (first_piece_ == nullptr) return;
  if (first_piece_->Next == nullptr) return;
  Defrag(0);
}

// Hands the existing pieces to target and gives this object a fresh copy in one piece, so that
// later edits here cannot reach the saved content.
void TDalBlobData::MoveToRollback(TDalBlobData* target) {
  MakePieces();
  target->Clear();
  target->is_null_ = is_null_;
  target->first_piece_ = first_piece_;
  // RemovePiece and ReallocPiece work through Owner, so it has to follow the pieces to their new
  // object.
  for (PPieceHeader p = first_piece_; p != nullptr; p = p->Next) p->Owner = target;
  first_piece_ = nullptr;
  ForgetPosition();
  const Integer size = target->GetUsedSize();
  if (size > 0) {
    PPieceHeader piece = AllocPiece(size);
    // The qualified call avoids the override in TCompressedBlobData, which would unpack the bytes.
    piece->Used = target->TDalBlobData::Read(0, size, PieceData(piece));  // the stored bytes as they are
    AppendPiece(piece);
  }
}

// The new piece belongs to the caller, who must append it or release it with std::free. The size
// must be positive.
PPieceHeader TDalBlobData::AllocPiece(Integer size) {
  if (size <= 0) AssertFailed("Assertion failure");
  auto* piece = static_cast<PPieceHeader>(std::malloc(static_cast<std::size_t>(kPieceHeaderSize) + size));
  if (piece == nullptr) throw EOutOfMemory(SOutOfMemory);
  piece->Owner = nullptr;
  piece->Size = size;
  piece->Used = 0;
  piece->Prev = nullptr;
  piece->Next = nullptr;
  return piece;
}

// Resizes a piece whether or not it is in a chain, and updates the caller's pointer, since the
// block may move. A size of zero or less deletes the piece and sets the pointer to null; shrinking
// below Used cuts the content.
void TDalBlobData::ReallocPiece(PPieceHeader& piece, Integer size) {
  if (size <= 0) {
    DeletePiece(piece);
    piece = nullptr;
    return;
  }
  auto* fresh =
      static_cast<PPieceHeader>(std::realloc(piece, static_cast<std::size_t>(kPieceHeaderSize) + size));
  // A failed realloc leaves the old block and its links intact, so nothing needs undoing before
  // the throw.
  if (fresh == nullptr) throw EOutOfMemory(SOutOfMemory);
  fresh->Size = size;
  fresh->Used = std::min(fresh->Used, size);
  // The neighbours, the head of the chain and the remembered position may still hold the old
  // address and are put right here.
  if (fresh->Owner != nullptr) {
    fresh->Owner->ForgetPosition();
    if (fresh->Prev != nullptr) {
      fresh->Prev->Next = fresh;
    } else {
      fresh->Owner->first_piece_ = fresh;
    }
    if (fresh->Next != nullptr) fresh->Next->Prev = fresh;
  }
  piece = fresh;
}

void TDalBlobData::DeletePiece(PPieceHeader piece) {
  if (piece->Owner != nullptr) RemovePiece(piece);
  std::free(piece);
}

void TDalBlobData::AppendPiece(PPieceHeader piece) {
  MakePieces();
  piece->Owner = this;
  piece->Next = nullptr;
  if (first_piece_ == nullptr) {
    piece->Prev = nullptr;
    first_piece_ = piece;
    return;
  }
  PPieceHeader last = first_piece_;
  while (last->Next != nullptr) last = last->Next;
  last->Next = piece;
  piece->Prev = last;
}

// Unlinks without freeing: the piece belongs to the caller again.
void TDalBlobData::RemovePiece(PPieceHeader piece) {
  if (piece->Owner != this) AssertFailed("Assertion failure");
  ForgetPosition();
  if (piece->Prev != nullptr) {
    piece->Prev->Next = piece->Next;
  } else {
    first_piece_ = piece->Next;
  }
  if (piece->Next != nullptr) piece->Next->Prev = piece->Prev;
  piece->Owner = nullptr;
  piece->Prev = nullptr;
  piece->Next = nullptr;
}

void TDalBlobData::CompactPiece(PPieceHeader& piece) {
  if (piece->Used < piece->Size) ReallocPiece(piece, piece->Used);
}

// GetSize and Read are the overridden ones, so compressed data comes back as plain bytes.
TBytes TDalBlobData::GetBytes() {
  TBytes bytes(static_cast<std::size_t>(GetSize()));
  if (!bytes.empty())
    bytes.resize(static_cast<std::size_t>(Read(0, static_cast<Integer>(bytes.size()), bytes.data())));
  return bytes;
}

template <class C, bool Add>
void TDalBlobData::ConvertLineBreaks() {
  // Works on a full copy because adding characters shifts everything after them. Adding turns
  // "a\nb" into "a\r\nb" and leaves an existing "\r\n" alone, so a second run changes nothing.
  // Removing drops a CR only when an LF follows; a lone CR stays.
  const TBytes bytes = GetBytes();
  const std::size_t count = bytes.size() / sizeof(C);
  std::vector<C> in(count);
  if (count > 0) std::memcpy(in.data(), bytes.data(), count * sizeof(C));
  std::vector<C> out;
  out.reserve(Add ? count + count / 8 : count);
  for (std::size_t i = 0; i < count; ++i) {
    const C c = in[i];
    if (Add) {
      if (c == C('\n') && (i == 0 || in[i - 1] != C('\r'))) out.push_back(C('\r'));
      out.push_back(c);
    } else if (!(c == C('\r') && i + 1 < count && in[i + 1] == C('\n'))) {
      out.push_back(c);
    }
  }
  const bool wasNull = is_null_;
  FreePieces();
  Write(0, static_cast<Integer>(out.size() * sizeof(C)), out.data());
  // An odd trailing byte of UTF-16 content is kept as it was.
  if (bytes.size() % sizeof(C) != 0) Write(GetUsedSize(), 1, &bytes.back());
  // Write cleared the flag even for no bytes, so a value that was null and empty is made null
  // again.
  is_null_ = wasNull && bytes.empty();
}

void TDalBlobData::AddCR() { ConvertLineBreaks<char, true>(); }
void TDalBlobData::RemoveCR() { ConvertLineBreaks<char, false>(); }
void TDalBlobData::AddCRUni() { ConvertLineBreaks<char16_t, true>(); }
void TDalBlobData::RemoveCRUni() { ConvertLineBreaks<char16_t, false>(); }

Integer TDalBlobData::GetSizeAnsi() {
  const TBytes bytes = GetBytes();
  std::u16string_view text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  return static_cast<Integer>(WideToAnsi(text).size());
}

Integer TDalBlobData::GetSizeUni() {
  const TBytes bytes = GetBytes();
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return static_cast<Integer>(AnsiToWide(text).size() * 2);
}

// Both positions are in bytes. The text is measured character by character from the start, so a
// position inside a character or past the end raises. If the first character takes two ANSI bytes,
// position 2 gives 2 and position 1 raises.
Integer TDalBlobData::AnsiPosToUniPos(Integer position) {
  if (position < 0) InvalidPosition();
  const TBytes bytes = GetBytes();
  const Integer count = static_cast<Integer>(bytes.size() / 2);
  std::vector<WideChar> text(static_cast<std::size_t>(count));
  if (count > 0) std::memcpy(text.data(), bytes.data(), static_cast<std::size_t>(count) * 2);
  Integer ansi = 0;
  Integer i = 0;
  while (ansi < position && i < count) {
    Integer step = 1;
    ansi += AnsiLengthAt(text.data(), count, i, step);
    i += step;
  }
  if (ansi != position) InvalidPosition();
  return i * 2;
}

// The reverse walk: for text of one-byte characters, position 4 gives 2. An odd position would
// split a UTF-16 unit and is refused.
Integer TDalBlobData::UniPosToAnsiPos(Integer position) {
  if (position < 0 || position % 2 != 0) InvalidPosition();
  const TBytes bytes = GetBytes();
  const Integer count = static_cast<Integer>(bytes.size());
  Integer units = 0;
  Integer i = 0;
  while (units * 2 < position && i < count) {
    Integer n = 1;
    i += AnsiCharAt(bytes.data(), count, i, n);
    units += n;
  }
  if (units * 2 != position) InvalidPosition();
  return i;
}

// ---- TBlob

TBlob::TBlob(bool isUnicode) : is_unicode_(isUnicode), marker_(kBlobAlive) {}

TBlob::~TBlob() {
  marker_ = 0;
  // While the rollback is on view, data_ and rollback_ are the same object. Without this swap it
  // would be released twice and the current data not at all.
  if (stored_ != nullptr) {
    data_ = stored_;
    stored_ = nullptr;
  }
  ReleaseShared(data_);
  ReleaseShared(rollback_);
}

// The data object is made here and not in the constructor, where a virtual call would not reach
// TCompressedBlob's version.
void TBlob::AfterConstruction() {
  TSharedObject::AfterConstruction();
  if (data_ == nullptr) data_ = CreateBlobData();
}

TBlob* TBlob::CreateBlob() { return Create<TBlob>(is_unicode_); }

TDalBlobData* TBlob::CreateBlobData() { return Create<TDalBlobData>(); }

void TBlob::CheckValid() const {
  if (marker_ != kBlobAlive || data_ == nullptr) AssertFailed("Invalid BLOB");
}

void TBlob::CheckCached() const {
  if (!cached_) throw Exception(SBlobNotCached);
}

void TBlob::SaveToRollback() {
  CheckCached();
  TDalBlobData* target = CreateBlobData();
  try {
    data_->MoveToRollback(target);
  } catch (...) {
    ReleaseShared(target);
    throw;
  }
  ReleaseShared(rollback_);
  rollback_ = target;
}

// Saves only when there is no saved content yet, so rollback_ keeps the state from before the
// first edit, however many follow.
void TBlob::SaveIfNeeded() {
  if (cached_ && rollback_ == nullptr && stored_ == nullptr) SaveToRollback();
}

Integer TBlob::GetSize() {
  CheckValid();
  CheckValue();
  return data_->GetSize();
}

void TBlob::SetSize(Integer value) {
  CheckValid();
  data_->SetSize(value);
}

void TBlob::SetIsUnicode(bool value) {
  if (value == is_unicode_) return;
  if (GetSize() == 0) {
    is_unicode_ = value;
    return;
  }
  // The text has to be read under the old flag and written under the new one, which converts it.
  // Characters the ANSI code page lacks do not survive the change.
  const String text = GetAsAnsiString();
  is_unicode_ = value;
  SetAsAnsiString(text);
}

Integer TBlob::GetSizeAnsi() {
  if (!is_unicode_) AssertFailed("Assertion failure");
  CheckValid();
  CheckValue();
  return data_->GetSizeAnsi();
}

Integer TBlob::GetSizeUni() {
  if (is_unicode_) AssertFailed("Assertion failure");
  CheckValid();
  CheckValue();
  return data_->GetSizeUni();
}

Integer TBlob::AnsiPosToUniPos(Integer position) {
  if (!is_unicode_) AssertFailed("Assertion failure");
  CheckValid();
  CheckValue();
  return data_->AnsiPosToUniPos(position);
}

Integer TBlob::UniPosToAnsiPos(Integer position) {
  if (is_unicode_) AssertFailed("Assertion failure");
  CheckValid();
  CheckValue();
  return data_->UniPosToAnsiPos(position);
}

Integer TBlob::Read(Integer position, Integer count, void* dest) {
  CheckValid();
  CheckValue();
  return data_->Read(position, count, dest);
}

void TBlob::Write(Integer position, Integer count, const void* source) {
  CheckValid();
  SaveIfNeeded();
  data_->Write(position, count, source);
}

void TBlob::Clear() {
  CheckValid();
  // A value already null and empty does not change, so no rollback copy is made for it.
  if (data_->IsNull() && data_->GetSize() == 0) {
    data_->Clear();
    return;
  }
  SaveIfNeeded();
  data_->Clear();
}

void TBlob::Truncate(Integer newSize) {
  CheckValid();
  SaveIfNeeded();
  data_->Truncate(newSize);
}

void TBlob::AddCR() {
  CheckValid();
  SaveIfNeeded();
  if (is_unicode_) {
    data_->AddCRUni();
  } else {
    data_->AddCR();
  }
}

void TBlob::RemoveCR() {
  CheckValid();
  SaveIfNeeded();
  if (is_unicode_) {
    data_->RemoveCRUni();
  } else {
    data_->RemoveCR();
  }
}

void TBlob::Defrag(Integer pieceSize) {
  CheckValid();
  data_->Defrag(pieceSize);
}

// Replaces the content with the whole stream, read from its start whatever its position was. An
// empty stream leaves the blob null.
void TBlob::LoadFromStream(TStream& stream) {
  Clear();
  const Int64 size = stream.Size();
  if (size <= 0) return;
  if (size > std::numeric_limits<Integer>::max()) throw Exception(SInvalidBlobSize);
  stream.SetPosition(0);
  std::vector<Byte> buffer(static_cast<std::size_t>(std::min<Int64>(size, GetPieceSize())));
  Integer position = 0;
  for (;;) {
    const Integer n = stream.Read(buffer.data(), static_cast<Integer>(buffer.size()));
    if (n <= 0) break;
    Write(position, n, buffer.data());
    position += n;
  }
}

// Empties the stream first, then copies in steps of at most the piece size. Compressed content
// that needs more than one step is unpacked in storage by the first partial read.
void TBlob::SaveToStream(TStream& stream) {
  stream.SetPosition(0);
  stream.SetSize(0);
  const Integer size = GetSize();
  std::vector<Byte> buffer(static_cast<std::size_t>(std::min(size, GetPieceSize())));
  for (Integer position = 0; position < size;) {
    const Integer n = Read(position, static_cast<Integer>(buffer.size()), buffer.data());
    if (n <= 0) break;
    stream.WriteBuffer(buffer.data(), n);
    position += n;
  }
}

void TBlob::Commit() {
  // Leaves the rollback view first, as data_ would otherwise still point at the object released
  // next.
  SetViewRollback(false);
  ReleaseShared(rollback_);
  rollback_ = nullptr;
}

void TBlob::Cancel() {
  SetViewRollback(false);
  if (rollback_ == nullptr) return;
  // The reference held by rollback_ passes to data_, so no count is changed for it.
  ReleaseShared(data_);
  data_ = rollback_;
  rollback_ = nullptr;
}

// Swaps the pointers so that reads show the saved content; stored_ keeps the current data and, by
// not being null, marks the view as on. No reference counts change, and without saved content the
// call does nothing.
void TBlob::SetViewRollback(bool value) {
  if (value) {
    if (stored_ == nullptr && rollback_ != nullptr) {
      stored_ = data_;
      data_ = rollback_;
    }
  } else if (stored_ != nullptr) {
    data_ = stored_;
    stored_ = nullptr;
  }
}

bool TBlob::IsNull() {
  CheckValid();
  return data_->IsNull() && data_->GetSize() == 0;
}

bool TBlob::IsEmpty() { return GetSize() == 0; }

TBytes TBlob::GetAsBytes() {
  const Integer size = GetSize();
  TBytes bytes(static_cast<std::size_t>(size));
  if (size > 0) bytes.resize(static_cast<std::size_t>(Read(0, size, bytes.data())));
  return bytes;
}

// The Write after Clear matters even for no bytes: it makes the value empty instead of null.
void TBlob::SetAsBytes(const TBytes& value) {
  Clear();
  Write(0, static_cast<Integer>(value.size()), value.data());
}

String TBlob::GetAsAnsiString() {
  const TBytes bytes = GetAsBytes();
  if (is_unicode_) {
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
  }
  return String(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TBlob::SetAsAnsiString(const String& value) {
  Clear();
  if (is_unicode_) {
    const WideString text = AnsiToWide(value);
    Write(0, static_cast<Integer>(text.size() * 2), text.data());
  } else {
    Write(0, static_cast<Integer>(value.size()), value.data());
  }
}

WideString TBlob::GetAsWideString() {
  const TBytes bytes = GetAsBytes();
  if (!is_unicode_)
    return AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // An odd trailing byte does not make a whole UTF-16 unit and is left out.
  WideString text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

void TBlob::SetAsWideString(const WideString& value) {
  Clear();
  if (is_unicode_) {
    Write(0, static_cast<Integer>(value.size() * 2), value.data());
  } else {
    const String text = WideToAnsi(value);
    Write(0, static_cast<Integer>(text.size()), text.data());
  }
}

// Copies raw bytes, so the flag is taken over without conversion. source must be another blob with
// its own data, as this one is cleared before source is read.
void TBlob::Assign(TBlob* source) {
  Clear();
  is_unicode_ = source->is_unicode_;
  const Integer size = source->GetSize();
  std::vector<Byte> buffer(static_cast<std::size_t>(std::min(size, kAssignStep)));
  for (Integer position = 0; position < size;) {
    const Integer n = source->Read(position, static_cast<Integer>(buffer.size()), buffer.data());
    if (n <= 0) break;
    Write(position, n, buffer.data());
    position += n;
  }
  // Carries over the difference between an empty value and a null one.
  if (size == 0 && !source->IsNull()) Write(0, 0, nullptr);
}

// Without shareData the result is a new blob that takes over only the Unicode flag.
TBlob* TBlob::Clone(bool fromRollback, bool shareData) {
  TBlob* blob = CreateBlob();
  if (!shareData) return blob;
  // The rollback is put on view just long enough for ShareData to pick it up, and both exits below
  // switch back. If it was on view already, data_ is the saved content and the view is left on.
  const bool view = fromRollback && rollback_ != nullptr && stored_ == nullptr;
  if (view) SetViewRollback(true);
  try {
    blob->ShareData(this);
  } catch (...) {
    if (view) SetViewRollback(false);
    ReleaseShared(blob);
    throw;
  }
  if (view) SetViewRollback(false);
  return blob;
}

// Both blobs then use one data object, so a write through either is seen by both.
void TBlob::ShareData(TBlob* source) { SetData(source->data_); }

void TBlob::SetData(TDalBlobData* value) {
  if (value == data_) return;
  // During a rollback view data_ is not the current data, so replacing it would upset the later
  // swap back.
  if (stored_ != nullptr || value == nullptr) AssertFailed("Assertion failure");
  value->AddRef();
  ReleaseShared(data_);
  data_ = value;
}

// ---- TCompressedBlobData

bool TCompressedBlobData::IsCompressed() const noexcept {
  // Inline content is far shorter than any compressed form.
  const PPieceHeader piece = PieceChain();
  // The marker alone is not enough: at least one byte must follow the header.
  return piece != nullptr && piece->Used > kCompressedHeaderSize &&
         std::memcmp(PieceData(piece), kCompressedBlobMarker, sizeof kCompressedBlobMarker) == 0;
}

Integer TCompressedBlobData::GetUncompressedSize() const {
  if (!IsCompressed()) AssertFailed("Assertion failure");
  // The size follows the marker, low byte first, and is put together by bytes so that the
  // machine's byte order and alignment do not matter.
  const Byte* p = PieceData(FirstPiece()) + sizeof kCompressedBlobMarker;
  const Cardinal size = static_cast<Cardinal>(p[0]) | static_cast<Cardinal>(p[1]) << 8 |
                        static_cast<Cardinal>(p[2]) << 16 | static_cast<Cardinal>(p[3]) << 24;
  // Sizes are 32-bit signed here: a larger one can only be a damaged header.
  if (size > static_cast<Cardinal>(std::numeric_limits<Integer>::max()))
    throw Exception(SInvalidUncompressedBlobSize);
  return static_cast<Integer>(size);
}

Integer TCompressedBlobData::GetSize() { return IsCompressed() ? GetUncompressedSize() : GetUsedSize(); }

// Compressed data cannot be resized in place: its present size is accepted with no effect, zero
// empties it, and other values assert.
void TCompressedBlobData::SetSize(Integer value) {
  if (IsCompressed()) {
    const Integer size = GetUncompressedSize();
    if (value != 0 && value != size) AssertFailed("Assertion failure");
    if (value == 0) TDalBlobData::Truncate(0);
    return;
  }
  TDalBlobData::SetSize(value);
}

void TCompressedBlobData::Truncate(Integer newSize) {
  // A cut at a plain position makes no sense in packed bytes, so they are unpacked first; for zero
  // that work is skipped.
  if (newSize != 0 && IsCompressed()) SetCompressed(false);
  TDalBlobData::Truncate(newSize);
}

// Returns false and leaves the content untouched when packing does not make it smaller, header
// included.
bool TCompressedBlobData::CompressFrom(const void* source, Integer count) {
  if (count <= 0) return false;
  CheckCompressorsLinked();
  // Packed data can come out longer than its source, so a fifth plus 32 bytes is added: 1000 bytes
  // get 1232. The sum is 64-bit so that it cannot overflow before the check.
  const Int64 capacity = static_cast<Int64>(count) + count / 5 + 32;
  if (capacity > std::numeric_limits<Integer>::max()) return false;
  PPieceHeader piece = AllocPiece(static_cast<Integer>(capacity));
  Byte* out = PieceData(piece);
  std::memcpy(out, kCompressedBlobMarker, sizeof kCompressedBlobMarker);
  const auto size = static_cast<Cardinal>(count);
  // A size of 1000 (0x3E8) is stored as E8 03 00 00.
  out[16] = static_cast<Byte>(size);
  out[17] = static_cast<Byte>(size >> 8);
  out[18] = static_cast<Byte>(size >> 16);
  out[19] = static_cast<Byte>(size >> 24);
  Cardinal length = static_cast<Cardinal>(capacity - kCompressedHeaderSize);
  bool smaller = false;
  try {
    CallCompressor(out + kCompressedHeaderSize, length, source, size);
    smaller = static_cast<Int64>(length) + kCompressedHeaderSize < count;
  } catch (const EZlibError&) {
    smaller = false;
  } catch (...) {
    std::free(piece);
    throw;
  }
  if (!smaller) {
    std::free(piece);
    return false;
  }
  piece->Used = static_cast<Integer>(length) + kCompressedHeaderSize;
  CompactPiece(piece);
  // Must wait until packing is done, because SetCompressed passes a pointer into these very pieces
  // as source.
  FreePieces();
  AppendPiece(piece);
  return true;
}

// On entry size is the room in dest, on return the bytes written. zlib errors are turned into the
// blob's own exceptions.
void TCompressedBlobData::DecompressTo(void* dest, Integer& size) {
  MergeToOnePiece();
  const PPieceHeader piece = FirstPiece();
  if (piece == nullptr || piece->Next != nullptr) AssertFailed("Assertion failure");
  if (piece->Used <= kCompressedHeaderSize) throw Exception(SInvalidCompressedBlobSize);
  if (std::memcmp(PieceData(piece), kCompressedBlobMarker, sizeof kCompressedBlobMarker) != 0)
    throw Exception(SInvalidCompressedBlobHeader);
  const Integer expected = GetUncompressedSize();
  if (size < expected) AssertFailed("Assertion failure");
  bool exact = false;
  try {
    exact = InflateExact(dest, expected, PieceData(piece) + kCompressedHeaderSize,
                         piece->Used - kCompressedHeaderSize);
  } catch (const EZlibError&) {
    throw Exception(SInvalidCompressedBlobData);
  }
  if (!exact) throw Exception(SInvalidUncompressedBlobSize);
  size = expected;
}

// Compression is a request, not a promise: content that is short or does not shrink stays plain
// without an error, so check IsCompressed for the outcome.
void TCompressedBlobData::SetCompressed(bool value) {
  if (GetUsedSize() == 0 || value == IsCompressed()) return;
  if (value) {
    const Integer size = GetUsedSize();
    if (size <= kMinCompressSize) return;
    MergeToOnePiece();
    PPieceHeader plain = FirstPiece();
    CompressFrom(PieceData(plain), size);
    return;
  }
  const Integer size = GetUncompressedSize();
  // AllocPiece refuses zero, hence at least one byte; a piece that stays empty is freed below. The
  // packed pieces are dropped only after unpacking has succeeded.
  PPieceHeader piece = AllocPiece(std::max(size, 1));
  try {
    Integer n = size;
    DecompressTo(PieceData(piece), n);
    piece->Used = n;
  } catch (...) {
    std::free(piece);
    throw;
  }
  FreePieces();
  if (piece->Used > 0) {
    AppendPiece(piece);
  } else {
    std::free(piece);
  }
}

Integer TCompressedBlobData::Read(Integer position, Integer count, void* dest) {
  if (!IsCompressed()) return TDalBlobData::Read(position, count, dest);
  const Integer size = GetUncompressedSize();
  // A read of the whole content unpacks straight into dest and leaves the storage compressed.
  // Other reads unpack the storage for good, so reading on in steps does not inflate the data
  // again each time.
  if (position == 0 && (count == 0 || count >= size)) {
    Integer n = size;
    DecompressTo(dest, n);
    return n;
  }
  SetCompressed(false);
  return TDalBlobData::Read(position, count, dest);
}

void TCompressedBlobData::Write(Integer position, Integer count, const void* source) {
  if (!IsCompressed()) {
    TDalBlobData::Write(position, count, source);
    return;
  }
  // Replacing the whole content with the same number of bytes needs no unpacking; the new bytes
  // are packed directly.
  if (position == 0 && count == GetUncompressedSize()) {
    TDalBlobData::Clear();
    // Clear has just set the null flag, and CompressFrom does not reset it as Write does.
    SetIsNull(false);
    if (count > kMinCompressSize && CompressFrom(source, count)) return;
    TDalBlobData::Write(0, count, source);
    return;
  }
  SetCompressed(false);
  TDalBlobData::Write(position, count, source);
}

// ---- TCompressedBlob

TDalBlobData* TCompressedBlob::CreateBlobData() { return Create<TCompressedBlobData>(); }

TCompressedBlobData* TCompressedBlob::CompressedData() const {
  CheckValid();
  // The cast is unchecked, so SetData must only give this blob a TCompressedBlobData.
  return static_cast<TCompressedBlobData*>(data_);
}

bool TCompressedBlob::IsCompressed() const { return CompressedData()->IsCompressed(); }

// Takes no rollback copy, as only the stored form changes and not the content.
void TCompressedBlob::SetCompressed(bool value) { CompressedData()->SetCompressed(value); }

}  // namespace halvoy
