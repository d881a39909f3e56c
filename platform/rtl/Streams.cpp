/*
 * Moves bytes between callers and memory blocks or POSIX file descriptors behind one
 * Read/Write/Seek interface. The base class builds size, exact-count transfers and copying on
 * those three virtual calls. A derived Read or Write may move fewer bytes than asked; ReadBuffer
 * and WriteBuffer turn that into an exception, and CopyFrom, SaveToStream and LoadFromStream rely
 * on them. Memory streams share a block with its size, capacity and position, while handle streams
 * leave the position to the system.
 */
#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TStream, TObject)
HALVOY_CLASS_IMPL(TCustomMemoryStream, TStream)
HALVOY_CLASS_IMPL(TMemoryStream, TCustomMemoryStream)
HALVOY_CLASS_IMPL(THandleStream, TStream)
HALVOY_CLASS_IMPL(TFileStream, THandleStream)
HALVOY_CLASS_IMPL(TStringStream, TMemoryStream)

namespace {

const char* const kReadError = "Stream read error";
const char* const kWriteError = "Stream write error";
const char* const kMemoryStreamError = "Out of memory while expanding memory stream";
const char* const kCreateError = "Cannot create file \"%s\". %s";
const char* const kOpenError = "Cannot open file \"%s\". %s";

// CopyFrom moves at most this much at a time.
constexpr Integer kCopyBufferSize = 0xF000;
// A growing memory stream's block is a multiple of this.
constexpr Int64 kMemoryDelta = 0x2000;

}  // namespace

// --- TStream

Int64 TStream::Size() {
  // The size is found by seeking, so the old position is taken first and restored last.
  const Int64 pos = Seek(0, soCurrent);
  const Int64 result = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return result;
}

void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* buffer, Integer count) {
  // A negative count raises too, since Read returns 0 for it. After a short read the position has
  // already passed the bytes that did arrive.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, Integer count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteError);
}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  if (count <= 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  const Int64 result = count;
  // For 100000 bytes the buffer is 61440, and the loop moves 61440 and then 38560. The lower bound
  // of 1 keeps the buffer non-empty when the source is empty.
  const Integer bufSize = static_cast<Integer>(std::min<Int64>(std::max<Int64>(count, 1), kCopyBufferSize));
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(bufSize)]);
  while (count > 0) {
    const Integer n = static_cast<Integer>(std::min<Int64>(count, bufSize));
    source->ReadBuffer(buffer.get(), n);
    WriteBuffer(buffer.get(), n);
    count -= n;
  }
  return result;
}

// --- TCustomMemoryStream

void TCustomMemoryStream::SetPointer(void* memory, Int64 size) noexcept {
  // A block held before is not freed here; its owner must keep track of it.
  memory_ = memory;
  size_ = size;
  capacity_ = size;
}

Integer TCustomMemoryStream::Read(void* buffer, Integer count) {
  // Seek does not limit the position, so one before the start or past the end is caught here and
  // reads nothing.
  if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
  const Integer n = static_cast<Integer>(std::min<Int64>(size_ - position_, count));
  std::memcpy(buffer, static_cast<const char*>(memory_) + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = size_ + offset; break;
  }
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) {
  // WriteBuffer moves at most an Integer's worth at a time.
  const char* p = static_cast<const char*>(memory_);
  // Works from the block itself, so the whole content is saved and this stream's position stays
  // where it was.
  for (Int64 left = size_; left > 0;) {
    const Integer n = static_cast<Integer>(std::min<Int64>(left, std::numeric_limits<Integer>::max()));
    stream->WriteBuffer(p, n);
    p += n;
    left -= n;
  }
}

void TCustomMemoryStream::SaveToFile(const String& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// --- TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(memory_); }

void TMemoryStream::Reallocate(Int64 capacity) {
  if (capacity == capacity_) return;
  // A negative capacity is refused before the casts below could turn it into a huge unsigned size.
  if (capacity < 0 || static_cast<UInt64>(capacity) > std::numeric_limits<std::size_t>::max() / 2)
    throw EStreamError(kMemoryStreamError);
  if (capacity == 0) {
    std::free(memory_);
    memory_ = nullptr;
  } else {
    // A failed realloc leaves the old block valid, so memory_ is replaced only after success and
    // the stream keeps its content when this raises.
    void* p = std::realloc(memory_, static_cast<std::size_t>(capacity));
    if (p == nullptr) throw EStreamError(kMemoryStreamError);
    memory_ = p;
  }
  capacity_ = capacity;
  size_ = std::min(size_, capacity_);
}

void TMemoryStream::SetCapacity(Int64 value) {
  // Rounds up to the next multiple of 0x2000: 8193 becomes 16384. The mask works because the delta
  // is a power of two. A value equal to the size is left alone, which lets the block be trimmed to
  // fit exactly.
  if (value > 0 && value != size_) value = (value + (kMemoryDelta - 1)) & ~(kMemoryDelta - 1);
  Reallocate(value);
}

void TMemoryStream::SetSize(Int64 value) {
  // Taken before SetCapacity, which may cut size_ down; the zero fill must start at the old end,
  // where the block can hold stale bytes.
  const Int64 old_size = size_;
  const Int64 old_position = position_;
  SetCapacity(value);
  if (value > old_size)
    std::memset(static_cast<char*>(memory_) + old_size, 0, static_cast<std::size_t>(value - old_size));
  size_ = value;
  if (old_position > value) position_ = value;
}

Integer TMemoryStream::Write(const void* buffer, Integer count) {
  if (position_ < 0 || count <= 0) return 0;
  // Writing 1 byte to an empty stream asks for a capacity of 1, rounded to 8192. With a full block
  // of 65536 the next byte asks for 81920, a quarter more.
  const Int64 end = position_ + count;
  if (end > size_) {
    // Grow by a quarter at least, so that many small writes stay linear.
    if (end > capacity_) SetCapacity(std::max(end, capacity_ + capacity_ / 4));
    // A gap left by seeking past the end reads as zeros.
    if (position_ > size_)
      std::memset(static_cast<char*>(memory_) + size_, 0, static_cast<std::size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(static_cast<char*>(memory_) + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const Int64 count = stream->Size();
  // Sizing first gives one block to read straight into. If the source then runs short, ReadBuffer
  // raises with the new size already set.
  SetSize(count);
  char* p = static_cast<char*>(memory_);
  for (Int64 left = count; left > 0;) {
    const Integer n = static_cast<Integer>(std::min<Int64>(left, std::numeric_limits<Integer>::max()));
    stream->ReadBuffer(p, n);
    p += n;
    left -= n;
  }
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// --- THandleStream

Integer THandleStream::Read(void* buffer, Integer count) {
  Integer done = 0;
  while (done < count) {
    const ssize_t n =
        ::read(handle_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
    // A signal may interrupt the call before it moves data, so it is repeated. End of file or
    // another error ends the loop, and the bytes so far are returned.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<Integer>(n);
  }
  return done;
}

Integer THandleStream::Write(const void* buffer, Integer count) {
  Integer done = 0;
  // The system may accept only part of the data, so the rest is offered again until it is all
  // written or a call fails.
  while (done < count) {
    const ssize_t n =
        ::write(handle_, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<Integer>(n);
  }
  return done;
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) {
  // Indexed by TSeekOrigin, so the entries must stay in the order of that enum.
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return ::lseek(handle_, offset, kWhence[origin]);
}

void THandleStream::SetSize(Int64 value) {
  // ftruncate does not move the file position, hence the separate seek.
  Seek(value, soBeginning);
  if (::ftruncate(handle_, value) != 0) RaiseLastOSError();
}

// --- TFileStream

namespace {

int OpenFile(const String& fileName, Word mode, Cardinal rights) {
  if ((mode & fmCreate) == fmCreate) {
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, rights);
    if (fd < 0) throw EFCreateError(kCreateError, {fileName, SysErrorMessage(errno)});
    return fd;
  }
  int flags;
  // The low two bits select the access and the share bits are masked off: fmOpenRead |
  // fmShareDenyWrite is 0x20, which gives 0. The value 3 matches no mode and raises.
  switch (mode & 3) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: throw EFOpenError(kOpenError, {fileName, SysErrorMessage(EINVAL)});
  }
  const int fd = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(kOpenError, {fileName, SysErrorMessage(errno)});
  // A folder opens for reading here but is no file to stream.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EFOpenError(kOpenError, {fileName, SysErrorMessage(EISDIR)});
  }
  return fd;
}

}  // namespace

TFileStream::TFileStream(const String& fileName, Word mode, Cardinal rights)
    : THandleStream(OpenFile(fileName, mode, rights)), file_name_(fileName) {}

TFileStream::~TFileStream() {
  // THandleStream leaves its descriptor open, so the one opened by the constructor is closed here.
  if (handle_ >= 0) ::close(handle_);
}

// --- TStringStream

TStringStream::TStringStream(const String& text) {
  WriteString(text);
  // Writing left the position at the end of the text.
  position_ = 0;
}

String TStringStream::DataString() const {
  // An empty stream may have a null block, from which no String is built.
  if (size_ == 0) return String();
  return String(static_cast<const char*>(memory_), static_cast<std::size_t>(size_));
}

String TStringStream::ReadString(Integer count) {
  // Limited to what is left before allocating: size 10, position 7 and count 5 give 3 bytes. A
  // position past the end gives 0.
  String result(static_cast<std::size_t>(std::max<Int64>(0, std::min<Int64>(count, size_ - position_))),
                '\0');
  // Read returns 0 at a negative position, and the resize then drops the filler.
  result.resize(static_cast<std::size_t>(Read(result.data(), static_cast<Integer>(result.size()))));
  return result;
}

void TStringStream::WriteString(const String& text) {
  // Bytes already at the position are overwritten, not pushed along.
  WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

}  // namespace halvoy
