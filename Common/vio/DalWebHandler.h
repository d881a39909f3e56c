// The buffered base of the connections an HTTP client talks over: a subclass supplies one raw
// read and one raw write; this turns them into exact reads, CR LF terminated line reads and an
// optional 16 KB write buffer.
#pragma once

#include "Common/base/SharedObject.h"

namespace halvoy {

class CancellationToken;
class Encoding;

// Reference counted (1 after construction; Release frees at the last reference), and used by
// one thread at a time.
class TDalWebHandler : public TSharedObject {
  HALVOY_CLASS(TDalWebHandler, TSharedObject)
 public:
  // The read buffer's first size and the step it grows by.
  static constexpr Integer kReadBufferSize = 32768;
  static constexpr Integer kWriteBufferSize = 16384;
  // What is left over after a flush of the write buffer goes straight out from this size on.
  static constexpr Integer kDirectWriteThreshold = 14336;
  // Exact reads of this many bytes or more bypass the read buffer.
  static constexpr Integer kDirectReadThreshold = 2048;
  // No line end within this many buffered bytes: the line is refused.
  static constexpr Integer kMaxLineBytes = 3276800;

  TDalWebHandler();

  // One raw write; the bytes taken. A subclass should take all or raise; a buffered write makes
  // up for fewer and raises when a write takes none.
  virtual Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) = 0;
  virtual bool GetConnected() = 0;
  // A raw read found nothing while a line was awaited: raises (with the reason the subclass
  // knows). When it returns, the line read ends empty and the bytes stay buffered.
  virtual void HandleReadEnd() = 0;
  // One raw read; the bytes read, 0 or less for none.
  virtual Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) = 0;
  // Milliseconds, negative without limit; here: whether unread bytes are buffered.
  virtual bool WaitForData(Integer timeoutMs);

  // Buffering off: what the raw write took. On: count; the bytes are gathered into 16 KB blocks,
  // and what stays in the write buffer is for the owner to send (WriteBuffer, WritePosition).
  Integer Write(const Byte* buffer, Integer offset, Integer count);
  // The text and CR LF, encoded (ANSI when no encoding is given), through Write.
  void WriteLine(const String& text, const Encoding* encoding = nullptr);

  // The read buffer back to its first size, empty.
  void ClearReadBuffer();
  // Empties the buffer when all is read, or moves the unread bytes to the front once the read
  // start has passed the first buffer size.
  void CompactReadBuffer();
  // At most one raw read (after WaitForData says yes, unless the timeout is negative) when fewer
  // than count bytes are unread; the unread count. A negative count (-1) takes what is buffered,
  // or else what one raw read brings.
  Integer FillReadBuffer(Integer count, Integer timeoutMs);
  // Up to count unread bytes to destination + offset (skipped with no destination); the count.
  Integer ReadFromBuffer(Byte* destination, Integer offset, Integer count);
  // What is buffered, then at most one raw read for the rest; the total, which may be short.
  Integer Read(Byte* destination, Integer offset, Integer count);
  // The next line without its CR LF (a bare LF ends nothing), decoded to 8-bit text; empty when
  // not connected. A token, when given, is checked after each raw read.
  String ReadLine(const CancellationToken* token = nullptr);
  String ReadLineEncoded(const Encoding* encoding, const CancellationToken* token);

  bool WriteBuffering() const noexcept { return write_buffering_; }
  void SetWriteBuffering(bool value) noexcept { write_buffering_ = value; }
  const Byte* WriteBuffer() const noexcept { return write_buffer_.data(); }
  Integer WritePosition() const noexcept { return write_position_; }
  // For the owner once it has sent what the write buffer held.
  void SetWritePosition(Integer value) noexcept { write_position_ = value; }

  Integer ReadStart() const noexcept { return read_start_; }
  Integer ReadEnd() const noexcept { return read_end_; }
  Integer ReadBufferLength() const noexcept { return static_cast<Integer>(read_buffer_.size()); }

 private:
  // Loops until every byte is taken: a short raw write never loses the rest. taken counts what
  // went out, also when a raw write raises.
  void WriteAll(const Byte* buffer, Integer offset, Integer count, Integer& taken);
  void WriteAll(const Byte* buffer, Integer offset, Integer count);
  // The full write buffer, out.
  void FlushWriteBuffer();

  TBytes write_buffer_;
  Integer write_position_ = 0;
  bool write_buffering_ = false;
  TBytes read_buffer_;
  Integer read_start_ = 0;
  Integer read_end_ = 0;
};

}  // namespace halvoy
