/*
 * Implements checked byte access, raw memory helpers, growable text builders, a byte stream and a
 * cancellation token. Byte-array ranges pass through CheckRange before memory is touched, while
 * raw pointers are taken as given. Both builders share InsertText and ReserveText, which treat the
 * string's size as capacity and a separate counter as the text length. The stream also keeps its
 * length apart from its array size and enlarges the array through Require. The token guards its
 * flag and handler list with one mutex and calls handlers only after releasing it.
 */
#include "Common/base/CLRClasses.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "Common/CommonConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(OperationCanceledException, Exception)
HALVOY_CLASS_IMPL(AnsiStringBuilder, TObject)
HALVOY_CLASS_IMPL(WideStringBuilder, TObject)
HALVOY_CLASS_IMPL(MemoryStream, TObject)

namespace {

// [offset, offset + count) inside an array of size bytes.
void CheckRange(Int64 offset, Int64 count, std::size_t size) {
  // Comparing count with the space left avoids an overflowing offset + count, and the offset test
  // must come first or the subtraction would wrap. With size 10, offset 8 and count 3, 3 > 2
  // raises; offset 10 with count 0 passes.
  if (offset < 0 || count < 0 || static_cast<UInt64>(offset) > size ||
      static_cast<UInt64>(count) > size - static_cast<UInt64>(offset)) {
    throw ERangeError(SRangeError);
  }
}

template <class T>
T ReadAt(const TBytes& value, Integer index) {
  // For a 4-byte value in a 6-byte array, index 2 is the last one accepted. The value is then
  // copied bytewise, so index needs no alignment.
  CheckRange(index, sizeof(T), value.size());
  T result;
  std::memcpy(&result, value.data() + index, sizeof(T));
  return result;
}

// The capacity after reserving n more places: used + n + capacity / 2, beyond 32 bits an error.
Integer GrownCapacity(Integer used, Integer n, Integer capacity) {
  // Summed in 64 bits so the limit test sees the true value: used 10, n 5 and capacity 12 give 10
  // + 5 + 6 = 21.
  const Int64 grown = Int64{used} + n + capacity / 2;
  if (grown > std::numeric_limits<Integer>::max()) throw EOutOfMemory(SOutOfMemory);
  return static_cast<Integer>(grown);
}

// Room for n more characters after the used ones, by the builders' growth rule.
template <class Str>
void ReserveText(Str& data, Integer used, Integer n) {
  const auto capacity = static_cast<Integer>(data.size());
  // Resizing keeps the present characters but may move the storage, so pointers taken into data
  // before this call are no longer valid.
  if (capacity - used < n) data.resize(static_cast<std::size_t>(GrownCapacity(used, n, capacity)));
}

// Inserts text at a 0-based index of the used characters; the rest moves right.
template <class Str>
void InsertText(Str& data, Integer& used, Integer index,
                std::basic_string_view<typename Str::value_type> text) {
  using Traits = typename Str::traits_type;
  if (index < 0 || index > used) throw ERangeError(SRangeError);
  if (text.empty()) return;
  // std::less_equal gives a total order even for pointers into unrelated objects, which the plain
  // operators do not promise.
  const std::less_equal<const typename Str::value_type*> before;
  if (before(data.data(), text.data()) && before(text.data(), data.data() + data.size())) {
    // Text from inside this builder would move under the growth.
    const Str copy(text);
    // The copy has storage of its own, so this recursion goes only one level deep.
    InsertText(data, used, index, std::basic_string_view<typename Str::value_type>(copy));
    return;
  }
  const auto n = static_cast<Integer>(text.size());
  ReserveText(data, used, n);
  // The regions may overlap, hence move. Inserting "XY" at 1 in "abcd" first shifts "bcd" to index
  // 3, then fills 1 and 2, giving "aXYbcd".
  if (index < used)
    Traits::move(data.data() + index + n, data.data() + index, static_cast<std::size_t>(used - index));
  Traits::copy(data.data() + index, text.data(), text.size());
  used += n;
}

}  // namespace

// ---- BitConverter

TBytes BitConverter::SingleToBytes(Single value) {
  TBytes result(sizeof value);
  std::memcpy(result.data(), &value, sizeof value);
  return result;
}

// Copies the bit pattern without numeric conversion: 0x3FF0000000000000 becomes 1.0. DoubleToBits
// is the inverse.
Double BitConverter::BitsToDouble(Int64 bits) noexcept {
  Double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

Int64 BitConverter::DoubleToBits(Double value) noexcept {
  Int64 result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

Double BitConverter::ToDouble(const TBytes& value, Integer index) { return ReadAt<Double>(value, index); }
Single BitConverter::ToSingle(const TBytes& value, Integer index) { return ReadAt<Single>(value, index); }
Integer BitConverter::ToInt32(const TBytes& value, Integer index) { return ReadAt<Integer>(value, index); }
Int64 BitConverter::ToInt64(const TBytes& value, Integer index) { return ReadAt<Int64>(value, index); }

// ---- Marshal

Pointer Marshal::AllocMemory(NativeInt size) {
  // A size of zero or less still asks for one byte, because malloc(0) may return null and would
  // look like a failure here.
  Pointer p = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1);
  if (p == nullptr) throw EOutOfMemory(SOutOfMemory);
  return p;
}

Pointer Marshal::ReallocMemory(Pointer p, NativeInt size) {
  Pointer q = std::realloc(p, size > 0 ? static_cast<std::size_t>(size) : 1);
  // On failure realloc leaves the old block allocated, so the caller still owns p after this
  // exception. On success only the returned pointer may be used.
  if (q == nullptr) throw EOutOfMemory(SOutOfMemory);
  return q;
}

void Marshal::FreeMemory(Pointer p) noexcept { std::free(p); }

String Marshal::PtrToStringAnsi(const void* p) {
  return p != nullptr ? String(static_cast<const char*>(p)) : String();
}

WideString Marshal::PtrToStringUni(const void* p) {
  return p != nullptr ? WideString(static_cast<const WideChar*>(p)) : WideString();
}

String Marshal::PtrToStringAnsiLen(const void* p, Integer length) {
  if (p == nullptr || length <= 0) return String();
  return String(static_cast<const char*>(p), static_cast<std::size_t>(length));
}

WideString Marshal::PtrToStringUniLen(const void* p, Integer length) {
  if (p == nullptr || length <= 0) return WideString();
  // The length alone decides the size, so embedded zero characters are kept, unlike in
  // PtrToStringUni. The bytewise copy lets p be unaligned.
  WideString result(static_cast<std::size_t>(length), u'\0');
  std::memcpy(result.data(), p, static_cast<std::size_t>(length) * sizeof(WideChar));
  return result;
}

void Marshal::CopyToPtr(const TBytes& source, Integer index, void* dest, Integer count) {
  // A count of zero or less returns before the range check, so even a bad index is then accepted
  // silently.
  if (count <= 0) return;
  CheckRange(index, count, source.size());
  std::memmove(dest, source.data() + index, static_cast<std::size_t>(count));
}

void Marshal::CopyFromPtr(const void* source, TBytes& dest, Integer index, Integer count) {
  if (count <= 0) return;
  CheckRange(index, count, dest.size());
  std::memmove(dest.data() + index, source, static_cast<std::size_t>(count));
}

// ---- Buffer

void Buffer::BlockCopy(const TBytes& src, Int64 srcOffset, TBytes& dst, Int64 dstOffset, Int64 count) {
  if (count <= 0) return;
  CheckRange(srcOffset, count, src.size());
  // Both ranges are checked before any byte moves, so a failed call leaves dst unchanged.
  CheckRange(dstOffset, count, dst.size());
  std::memmove(dst.data() + dstOffset, src.data() + srcOffset, static_cast<std::size_t>(count));
}

void Buffer::BlockCopy(const TBytes& src, Int64 srcOffset, void* dst, Int64 dstOffset, Int64 count) {
  if (count <= 0) return;
  CheckRange(srcOffset, count, src.size());
  // Only the source array can be checked; the caller must guarantee count writable bytes at dst +
  // dstOffset.
  std::memmove(static_cast<Byte*>(dst) + dstOffset, src.data() + srcOffset, static_cast<std::size_t>(count));
}

void Buffer::BlockCopy(const void* src, Int64 srcOffset, TBytes& dst, Int64 dstOffset, Int64 count) {
  if (count <= 0) return;
  CheckRange(dstOffset, count, dst.size());
  std::memmove(dst.data() + dstOffset, static_cast<const Byte*>(src) + srcOffset,
               static_cast<std::size_t>(count));
}

void Buffer::BlockCopy(const void* src, Int64 srcOffset, void* dst, Int64 dstOffset, Int64 count) {
  if (count <= 0) return;
  std::memmove(static_cast<Byte*>(dst) + dstOffset, static_cast<const Byte*>(src) + srcOffset,
               static_cast<std::size_t>(count));
}

void Buffer::SetByte(TBytes& array, Integer index, Byte value) {
  CheckRange(index, 1, array.size());
  array[static_cast<std::size_t>(index)] = value;
}

// ---- AnsiStringBuilder

AnsiStringBuilder::AnsiStringBuilder(Integer capacity)
    : data_(static_cast<std::size_t>(std::max(capacity, 0)), '\0') {}

void AnsiStringBuilder::SetLength(Integer n) {
  if (n < 0) throw ERangeError(SRangeError);
  // Room is reserved for n places beyond the used text, not for a total of n. Shrinking only
  // lowers the counter, so a later longer length shows the old characters again.
  ReserveText(data_, used_, n);
  used_ = n;
}

void AnsiStringBuilder::Append(std::string_view text) { InsertText(data_, used_, used_, text); }

void AnsiStringBuilder::AppendChars(std::string_view chars, Integer offset, Integer count) {
  if (count <= 0) return;
  CheckRange(offset, count, chars.size());
  Append(chars.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
}

void AnsiStringBuilder::AppendBytes(const TBytes& bytes, Integer offset, Integer count) {
  if (count <= 0) return;
  CheckRange(offset, count, bytes.size());
  Append(std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset,
                          static_cast<std::size_t>(count)));
}

void AnsiStringBuilder::AppendChar(char c) {
  // One place at a time still grows by half the capacity: starting from 0, the capacities run 1,
  // 2, 4, 7.
  if (used_ == Capacity()) data_.resize(static_cast<std::size_t>(GrownCapacity(used_, 1, Capacity())), '\0');
  data_[static_cast<std::size_t>(used_++)] = c;
}

void AnsiStringBuilder::AppendBuilder(const AnsiStringBuilder* other) {
  if (other == nullptr || other->used_ == 0) return;
  // Other may be this same builder; InsertText notices the shared storage and copies the text
  // first.
  Append(std::string_view(other->data_.data(), static_cast<std::size_t>(other->used_)));
}

void AnsiStringBuilder::Insert(Integer index, std::string_view text) {
  InsertText(data_, used_, index, text);
}

// ---- WideStringBuilder

WideStringBuilder::WideStringBuilder(Integer capacity)
    : data_(static_cast<std::size_t>(std::max(capacity, 0)), u'\0') {}

WideStringBuilder::WideStringBuilder(std::u16string_view text, Integer capacity)
    : WideStringBuilder(capacity) {
  Append(text);
}

void WideStringBuilder::Append(std::u16string_view text) { InsertText(data_, used_, used_, text); }

void WideStringBuilder::Insert(Integer index, std::u16string_view text) {
  InsertText(data_, used_, index, text);
}

Integer WideStringBuilder::IndexOfFrom(std::u16string_view text, Integer start, Integer last) const {
  const auto len = static_cast<Integer>(text.size());
  if (len == 0) return -1;
  start = std::max(start, 0);
  // Last is inclusive and is cut to the final used character, so spare capacity is never searched.
  last = std::min(last, used_ - 1);
  const std::u16string_view used(data_.data(), static_cast<std::size_t>(used_));
  // With 5 used characters, last 4 and a text of 2, the final start tried is 3. A text longer than
  // the range makes the loop end at once.
  for (Integer i = start; i <= last - len + 1; ++i) {
    if (used.compare(static_cast<std::size_t>(i), text.size(), text) == 0) return i;
  }
  return -1;
}

void WideStringBuilder::Replace(std::u16string_view oldText, std::u16string_view newText) {
  if (oldText.empty()) return;
  // Either view may point into this builder, whose characters move during the replacement, so both
  // are copied first.
  const WideString oldCopy(oldText), newCopy(newText);
  const auto oldLen = static_cast<Integer>(oldCopy.size());
  const auto newLen = static_cast<Integer>(newCopy.size());
  Integer pos = IndexOfFrom(oldCopy, 0, used_ - 1);
  while (pos >= 0) {
    // A replacement that is no longer than the old text is written over it and the tail closes the
    // gap: in "aXXb", "XX" to "Y" moves "b" from 3 to 2 and used_ drops to 3.
    if (newLen <= oldLen) {
      std::memcpy(data_.data() + pos, newCopy.data(), newCopy.size() * sizeof(WideChar));
      const Integer tail = pos + oldLen;
      std::memmove(data_.data() + pos + newLen, data_.data() + tail,
                   static_cast<std::size_t>(used_ - tail) * sizeof(WideChar));
      used_ -= oldLen - newLen;
    } else {
      // A longer replacement overwrites the old text with its first oldLen characters and inserts
      // the rest: for "X" to "YZ" in "aXb", "Y" replaces "X" and "Z" goes in at 2.
      std::memcpy(data_.data() + pos, newCopy.data(), static_cast<std::size_t>(oldLen) * sizeof(WideChar));
      Insert(pos + oldLen, std::u16string_view(newCopy).substr(static_cast<std::size_t>(oldLen)));
    }
    // Resuming after the new text lets "a" to "aa" finish. The end is taken afresh because used_
    // has changed.
    pos = IndexOfFrom(oldCopy, pos + newLen, used_ - 1);
  }
}

// ---- MemoryStream

MemoryStream::MemoryStream(Integer capacity) : data_(static_cast<std::size_t>(std::max(capacity, 0))) {}

void MemoryStream::Require(Int64 needed) {
  if (needed > std::numeric_limits<Integer>::max()) throw EOutOfMemory(SOutOfMemory);
  const auto size = static_cast<Int64>(data_.size());
  if (size < needed) {
    // Grows to the larger of the need and one and a half times the size, capped at the 32-bit
    // maximum: size 100 becomes 150 for a need of 101, but 400 for a need of 400.
    data_.resize(static_cast<std::size_t>(
        std::min<Int64>(std::max(needed, size + size / 2), std::numeric_limits<Integer>::max())));
  }
}

void MemoryStream::SetLength(Integer n) {
  if (n < 0) throw ERangeError(SRangeError);
  Require(n);
  // The position stays where it was, even beyond a shortened length; reads then find no data.
  length_ = n;
}

void MemoryStream::SetPosition(Integer p) {
  if (p > length_) SetLength(p);
  // A negative position is stored as given. Write and WriteBuffer then do nothing and Read returns
  // 0, while WriteByte and ReadByte raise.
  position_ = p;
}

void MemoryStream::WriteRaw(const Byte* source, Integer count) {
  // Callers have already ruled out a negative position and a count below 1. The 64-bit sum lets
  // Require reject an end beyond 32 bits.
  const Int64 end = Int64{position_} + count;
  Require(end);
  std::memmove(data_.data() + position_, source, static_cast<std::size_t>(count));
  position_ = static_cast<Integer>(end);
  // Overwriting bytes in the middle leaves the length alone; only a write past the end extends it.
  if (position_ > length_) length_ = position_;
}

void MemoryStream::Write(const TBytes& buffer, Integer offset, Integer count) {
  if (position_ < 0 || count < 1) return;
  CheckRange(offset, count, buffer.size());
  WriteRaw(buffer.data() + offset, count);
}

void MemoryStream::WriteBuffer(const void* buffer, Integer count) {
  if (position_ < 0 || count < 1) return;
  WriteRaw(static_cast<const Byte*>(buffer), count);
}

void MemoryStream::WriteByte(Byte b) {
  if (position_ < 0) throw EWriteError(SWriteError);
  WriteRaw(&b, 1);
}

Integer MemoryStream::Read(TBytes& buffer, Integer offset, Integer count) {
  if (position_ < 0 || count <= 0) return 0;
  // The bytes past the length are stale capacity, never data.
  const Integer n = std::min(count, std::max(length_ - position_, 0));
  if (n == 0) return 0;
  // The clipped n is checked, not count: with length 10, position 8 and count 5, the buffer needs
  // room for just 2 bytes.
  CheckRange(offset, n, buffer.size());
  std::memcpy(buffer.data() + offset, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

Byte MemoryStream::ReadByte() {
  if (position_ < 0 || position_ >= length_) throw EReadError(SReadError);
  return data_[static_cast<std::size_t>(position_++)];
}

TBytes MemoryStream::ToArray() const {
  // The position sets the size, so moving back to 4 after writing 10 bytes yields 4 bytes. The
  // clamp gives an empty array for a negative position and stops at the length.
  const auto n = static_cast<std::size_t>(std::clamp(position_, 0, length_));
  return TBytes(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n));
}

// ---- CancellationToken

bool CancellationToken::IsCanceled() const {
  std::lock_guard guard(lock_);
  return canceled_;
}

void CancellationToken::CheckCanceled() const {
  if (IsCanceled()) throw OperationCanceledException(SOperationCanceled);
}

void CancellationToken::AddCancelHandler(TCancelHandler handler) {
  if (!handler) return;
  bool runNow;
  {
    std::lock_guard guard(lock_);
    // Reading the flag and registering under one lock means a concurrent Cancel either takes this
    // handler from the list or is seen here, so the handler is not lost.
    runNow = canceled_;
    if (!runNow && std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) {
      handlers_.push_back(handler);
    }
  }
  // Called after the lock is released, because the handler may use this token and std::mutex is
  // not recursive.
  if (runNow) handler();
}

void CancellationToken::RemoveCancelHandler(TCancelHandler handler) {
  // Once Cancel has taken the list, removal finds nothing and does not stop a handler that is
  // still due to run.
  std::lock_guard guard(lock_);
  const auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it != handlers_.end()) handlers_.erase(it);
}

void CancellationToken::Cancel() {
  std::vector<TCancelHandler> handlers;
  {
    std::lock_guard guard(lock_);
    // Later calls return here, perhaps while the first is still running handlers.
    if (canceled_) return;
    canceled_ = true;
    // Swapping empties the shared list, so each registration runs at most once and handlers can
    // call the token freely.
    handlers.swap(handlers_);
  }
  // An exception from a handler leaves the loop, and the handlers after it are not called.
  for (const TCancelHandler& handler : handlers) handler();
}

}  // namespace halvoy
