#include "reports/pages/RpStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "reports/pages/RpPagesConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpStream, TStream)

namespace {

constexpr Integer kCopyBlock = 10240;
// The first page's picture signature lies this far past the end of the header.
constexpr Int64 kSignatureOffset = 49;

// Four bytes read as text up to the first zero byte: "EMF".
bool IsSignature(const Byte* bytes) { return std::memcmp(bytes, "EMF", 4) == 0; }

String TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  String folder = dir != nullptr && *dir != '\0' ? String(dir) : String("/tmp");
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

TOwned<TRpStream> TRpStream::CreateInMemory(Integer memoryLimit) {
  TOwned<TRpStream> stream(new TRpStream());
  stream->mem_stream_ = MakeOwned<TMemoryStream>();
  stream->in_memory_ = true;
  stream->memory_limit_ = memoryLimit;
  return stream;
}

TOwned<TRpStream> TRpStream::CreateOnFile(const String& fileName) {
  TOwned<TRpStream> stream(new TRpStream());
  stream->file_stream_ = MakeOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
  return stream;
}

TRpStream::~TRpStream() {
  const TSectionGuard guard(&lock_);
  mem_stream_.reset();
  file_stream_.reset();
  if (!file_name_.empty()) ::unlink(file_name_.c_str());
}

TStream& TRpStream::Active() noexcept {
  if (in_memory_) return *mem_stream_;
  return *file_stream_;
}

Integer TRpStream::Read(void* buffer, Integer count) {
  const TSectionGuard guard(&lock_);
  return Active().Read(buffer, count);
}

Integer TRpStream::Write(const void* buffer, Integer count) {
  const TSectionGuard guard(&lock_);
  const Integer written = Active().Write(buffer, count);
  if (in_memory_ && mem_stream_->Size() > memory_limit_) MoveToDisk();
  return written;
}

Int64 TRpStream::Seek(Int64 offset, TSeekOrigin origin) {
  const TSectionGuard guard(&lock_);
  return Active().Seek(offset, origin);
}

Int64 TRpStream::Size() {
  const TSectionGuard guard(&lock_);
  return Active().Size();
}

void TRpStream::SetSize(Int64 value) {
  const TSectionGuard guard(&lock_);
  Active().SetSize(value);
}

bool TRpStream::InMemory() {
  const TSectionGuard guard(&lock_);
  return in_memory_;
}

bool TRpStream::IsFile(const String& fileName) {
  const TSectionGuard guard(&lock_);
  struct stat mine {};
  struct stat other {};
  return !in_memory_ && ::fstat(file_stream_->Handle(), &mine) == 0 &&
         ::stat(fileName.c_str(), &other) == 0 && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

String TRpStream::FileName() {
  const TSectionGuard guard(&lock_);
  return file_name_;
}

// The file is made by mkstemp (unique, exclusive) and then opened as the stream; the memory
// stream goes once its bytes are on disk, and the position ends at the end of the file.
void TRpStream::MoveToDisk() {
  String name = TempFolder() + "RPFXXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw EFCreateError(SRpTempFileError, {SysErrorMessage(errno)});
  ::close(fd);
  try {
    file_stream_ = MakeOwned<TFileStream>(name, fmOpenReadWrite | fmShareExclusive);
    file_stream_->WriteBuffer(mem_stream_->Memory(), static_cast<Integer>(mem_stream_->Size()));
  } catch (...) {
    file_stream_.reset();
    ::unlink(name.c_str());
    throw;
  }
  file_name_ = name;
  mem_stream_.reset();
  in_memory_ = false;
}

void TRpStream::SaveToStream(TStream* target) {
  const TSectionGuard guard(&lock_);
  std::vector<Byte> block(kCopyBlock);
  Active().Seek(0, soBeginning);
  for (;;) {
    const Integer got = Active().Read(block.data(), kCopyBlock);
    if (got <= 0) break;
    target->WriteBuffer(block.data(), got);
  }
}

// A place past the end holds no signature: a header-only file and a short first page are read
// with the 128-byte header rather than failing.
bool TRpStream::SignatureAt(Int64 offset) {
  Byte bytes[4];
  if (offset + 4 > Active().Size()) return false;
  Active().Seek(offset, soBeginning);
  Active().ReadBuffer(bytes, 4);
  return IsSignature(bytes);
}

// The scan after the known places looks only where a signature gives a header that fits the
// 128-byte header record: a signature elsewhere (a later page, damaged data) would ask for a
// header longer than the record or before the start of the stream.
Integer TRpStream::HeaderLength() {
  const TSectionGuard guard(&lock_);
  TStream& stream = Active();
  const Int64 position = stream.Position();
  struct TRestore {
    TStream& stream;
    Int64 position;
    ~TRestore() { stream.Seek(position, soBeginning); }
  } restore{stream, position};
  static constexpr struct {
    Int64 offset;
    Integer length;
  } kProbes[] = {{173, 124}, {169, 120}, {145, 96}, {177, 128}};
  for (const auto& probe : kProbes) {
    if (SignatureAt(probe.offset)) return probe.length;
  }
  const Int64 last = std::min<Int64>(stream.Size() - 4, kSignatureOffset + kHeaderLength);
  if (last < kSignatureOffset) return kHeaderLength;
  std::vector<Byte> window(static_cast<std::size_t>(last - kSignatureOffset + 4));
  stream.Seek(kSignatureOffset, soBeginning);
  stream.ReadBuffer(window.data(), static_cast<Integer>(window.size()));
  for (std::size_t i = 0; i + 4 <= window.size(); ++i) {
    if (IsSignature(window.data() + i)) return static_cast<Integer>(i);
  }
  return kHeaderLength;
}

void TRpStream::ReadHeader(Byte* header, Integer headerLength) {
  if (headerLength != 124) return;
  Byte old[124];
  std::memcpy(old, header, sizeof old);
  std::memset(header + 12, 0, kHeaderLength - 12);
  std::memcpy(header + 16, old + 12, 8);
  header[24] = old[20];
  header[25] = old[21];
  std::memcpy(header + 26, old + 22, 101);
}

}  // namespace halvoy
