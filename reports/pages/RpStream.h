// The page stream: report pages in memory up to a limit, then in a temporary file.
#pragma once

#include "platform/rtl/Streams.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

// Every operation holds the stream's own lock, so one thread may append pages while another
// reads finished ones (the page list adds its own lock around whole page reads).
class TRpStream : public TStream {
  HALVOY_CLASS(TRpStream, TStream)
 public:
  // The limit a report keeps unless it sets another.
  static constexpr Integer kDefaultMemoryLimit = 250000;
  // A header length when nothing in the stream says otherwise.
  static constexpr Integer kHeaderLength = 128;

  // In memory until a write makes the stream larger than memoryLimit bytes.
  static TOwned<TRpStream> CreateInMemory(Integer memoryLimit);
  // Over an existing file, read only; EFOpenError when it cannot be opened.
  static TOwned<TRpStream> CreateOnFile(const String& fileName);
  // Deletes the temporary file, if the stream moved to one.
  ~TRpStream() override;

  Integer Read(void* buffer, Integer count) override;
  // May move the stream to a temporary file (EFCreateError when that fails).
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override;
  void SetSize(Int64 value) override;

  // Copies the whole stream into target from its start, in blocks of 10240 bytes.
  void SaveToStream(TStream* target);
  // 96, 120, 124 or 128: older files have shorter headers, told apart by where the first page's
  // picture signature lies. The position is kept.
  Integer HeaderLength();
  // Converts a header of headerLength bytes read into the start of header (128 bytes) into the
  // 128-byte layout.
  static void ReadHeader(Byte* header, Integer headerLength);

  // True when the stream lies in the file of that name (the same file, under any name).
  bool IsFile(const String& fileName);
  bool InMemory();
  Integer MemoryLimit() const noexcept { return memory_limit_; }
  // The temporary file once the stream moved to disk; empty otherwise.
  String FileName();

 private:
  TRpStream() = default;
  TStream& Active() noexcept;
  void MoveToDisk();
  bool SignatureAt(Int64 offset);

  TCriticalSection lock_;
  TOwned<TMemoryStream> mem_stream_;
  String file_name_;
  TOwned<TFileStream> file_stream_;
  bool in_memory_ = false;
  Integer memory_limit_ = 0;
};

}  // namespace halvoy
