// Byte streams: the abstract stream, memory, handle, file and string streams.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes; the share modes are accepted and have no effect.
inline constexpr Word fmCreate = 0xFF00;
inline constexpr Word fmOpenRead = 0x0000;
inline constexpr Word fmOpenWrite = 0x0001;
inline constexpr Word fmOpenReadWrite = 0x0002;
inline constexpr Word fmShareCompat = 0x0000;
inline constexpr Word fmShareExclusive = 0x0010;
inline constexpr Word fmShareDenyWrite = 0x0020;
inline constexpr Word fmShareDenyRead = 0x0030;
inline constexpr Word fmShareDenyNone = 0x0040;

class TStream : public TObject {
  HALVOY_CLASS(TStream, TObject)
 public:
  // Both return the number of bytes moved, fewer at the end of the data, 0 for a count <= 0.
  virtual Integer Read(void* buffer, Integer count) = 0;
  virtual Integer Write(const void* buffer, Integer count) = 0;
  // Returns the new position.
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

  Int64 Position() { return Seek(0, soCurrent); }
  void SetPosition(Int64 value) { Seek(value, soBeginning); }
  virtual Int64 Size();
  // The base cannot change its size and ignores the call.
  virtual void SetSize(Int64 value);

  // Move exactly count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, Integer count);
  void WriteBuffer(const void* buffer, Integer count);

  // Copies count bytes from the source's position; a count of 0 (or less) copies the whole
  // source from its start. Returns the bytes copied.
  Int64 CopyFrom(TStream* source, Int64 count);
};

// A stream over a block of memory that it does not manage itself.
class TCustomMemoryStream : public TStream {
  HALVOY_CLASS(TCustomMemoryStream, TStream)
 public:
  Integer Read(void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override { return size_; }

  void* Memory() const noexcept { return memory_; }

  void SaveToStream(TStream* stream);
  void SaveToFile(const String& fileName);

 protected:
  void SetPointer(void* memory, Int64 size) noexcept;

  void* memory_ = nullptr;
  Int64 size_ = 0;
  Int64 position_ = 0;
  // Bytes the memory block holds; equal to the size for a block set by SetPointer.
  Int64 capacity_ = 0;
};

// A memory stream that owns a growing heap block.
class TMemoryStream : public TCustomMemoryStream {
  HALVOY_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  Integer Write(const void* buffer, Integer count) override;
  // Grows with zero bytes; a position beyond the new end moves to the end.
  void SetSize(Int64 value) override;

  Int64 Capacity() const noexcept { return capacity_; }
  // A capacity below the size shortens the stream.
  void SetCapacity(Int64 value);

  void Clear();
  // Replace the content with the whole of the stream or file; the position becomes 0.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const String& fileName);

 private:
  void Reallocate(Int64 capacity);
};

// A stream over an open file descriptor, which it does not close.
class THandleStream : public TStream {
  HALVOY_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(int handle) noexcept : handle_(handle) {}

  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  // Returns -1 when the system refuses the position.
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  // Truncates or extends the file and leaves the position at the new end.
  void SetSize(Int64 value) override;

  int Handle() const noexcept { return handle_; }

 protected:
  int handle_;
};

class TFileStream : public THandleStream {
  HALVOY_CLASS(TFileStream, THandleStream)
 public:
  // mode: fmCreate, or fmOpenRead / fmOpenWrite / fmOpenReadWrite with a share mode;
  // rights: the permission bits of a created file (before the umask).
  TFileStream(const String& fileName, Word mode, Cardinal rights = 0666);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const String& FileName() const noexcept { return file_name_; }

 private:
  String file_name_;
};

// A memory stream whose content is read and written as 8-bit text.
class TStringStream : public TMemoryStream {
  HALVOY_CLASS(TStringStream, TMemoryStream)
 public:
  // The text becomes the content; the position is 0.
  explicit TStringStream(const String& text = String());

  String DataString() const;
  // Up to count bytes from the position.
  String ReadString(Integer count);
  // Writes the bytes of the text at the position.
  void WriteString(const String& text);
};

}  // namespace halvoy
