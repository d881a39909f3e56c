/*
 * Gathers small writes into blocks and serves exact and line reads from a growing buffer, all on
 * top of the subclass's WriteNoWait and ReadNoWait. Outgoing bytes go through Write, which sends a
 * block when it fills and leaves the remainder for the owner. Incoming bytes lie between
 * read_start_ and read_end_: raw reads append at read_end_, consumers advance read_start_, and
 * CompactReadBuffer then reclaims the space. Nothing here locks, and the exact and line reads
 * share the same unread bytes, so they can be mixed freely.
 */
#include "Common/vio/DalWebHandler.h"

#include <algorithm>
#include <cstring>

#include "Common/CommonConsts.h"
#include "Common/base/Encoding.h"
#include "Common/vio/DalVio.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalWebHandler, TSharedObject)

TDalWebHandler::TDalWebHandler() : write_buffer_(kWriteBufferSize), read_buffer_(kReadBufferSize) {}

// FillReadBuffer asks this before it reads, so with this version an empty buffer and a timeout of
// zero or more bring no raw read.
bool TDalWebHandler::WaitForData(Integer /*timeoutMs*/) { return read_end_ > read_start_; }

void TDalWebHandler::WriteAll(const Byte* buffer, Integer offset, Integer count, Integer& taken) {
  taken = 0;
  while (taken < count) {
    const Integer n = WriteNoWait(buffer, offset + taken, count - taken);
    // Nothing taken and nothing raised: the bytes cannot be kept, so the caller must hear of it.
    if (n <= 0) throw SocketException(SWebHandlerWriteFailed);
    taken += n;
  }
}

void TDalWebHandler::WriteAll(const Byte* buffer, Integer offset, Integer count) {
  Integer taken;
  WriteAll(buffer, offset, count, taken);
}

void TDalWebHandler::FlushWriteBuffer() {
  // Declared outside the try because the handler needs the count WriteAll had reached when it
  // raised.
  Integer taken = 0;
  try {
    WriteAll(write_buffer_.data(), 0, write_position_, taken);
  } catch (...) {
    // What went out leaves the buffer, so what the owner sends later is only what the peer has
    // not had: no byte twice.
    std::memmove(write_buffer_.data(), write_buffer_.data() + taken,
                 static_cast<std::size_t>(write_position_ - taken));
    // If 10000 of 16384 bytes went out, the last 6384 now stand at the front and the position
    // becomes 6384.
    write_position_ -= taken;
    throw;
  }
  write_position_ = 0;
}

Integer TDalWebHandler::Write(const Byte* buffer, Integer offset, Integer count) {
  if (!write_buffering_) return WriteNoWait(buffer, offset, count);
  if (count <= 0) return count;
  // With nothing buffered ahead of it, a block of this size can skip the copy without overtaking
  // earlier bytes.
  if (write_position_ == 0 && count >= kWriteBufferSize) {
    WriteAll(buffer, offset, count);
    return count;
  }
  const Integer copied = std::min(count, kWriteBufferSize - write_position_);
  std::memcpy(write_buffer_.data() + write_position_, buffer + offset, static_cast<std::size_t>(copied));
  write_position_ += copied;
  if (write_position_ == kWriteBufferSize) {
    FlushWriteBuffer();
    const Integer rest = count - copied;
    // With 10000 bytes buffered, a write of 20000 copies 6384, flushes, and keeps the remaining
    // 13616. A write of 22000 leaves 15616, which goes out directly. The threshold lies below the
    // buffer size, so a kept remainder fits.
    if (rest >= kDirectWriteThreshold) {
      WriteAll(buffer, offset + copied, rest);
    } else if (rest > 0) {
      std::memcpy(write_buffer_.data(), buffer + offset + copied, static_cast<std::size_t>(rest));
      write_position_ = rest;
    }
  }
  return count;
}

void TDalWebHandler::WriteLine(const String& text, const Encoding* encoding) {
  if (encoding == nullptr) encoding = Encoding::Ansi();
  const TBytes bytes = encoding->GetBytesOfString(text + "\r\n");
  Write(bytes.data(), 0, static_cast<Integer>(bytes.size()));
}

void TDalWebHandler::ClearReadBuffer() {
  read_buffer_.assign(kReadBufferSize, 0);
  read_start_ = 0;
  read_end_ = 0;
}

void TDalWebHandler::CompactReadBuffer() {
  // Resetting both indexes to 0 matters to Read, which takes any other value after draining the
  // buffer as an internal error.
  if (read_start_ == read_end_) {
    read_start_ = 0;
    read_end_ = 0;
  } else if (read_start_ >= kReadBufferSize) {
    // The ranges may overlap: with the start at 40000 and the end at 90000, 50000 bytes move down
    // by 40000, hence memmove.
    std::memmove(read_buffer_.data(), read_buffer_.data() + read_start_,
                 static_cast<std::size_t>(read_end_ - read_start_));
    read_end_ -= read_start_;
    read_start_ = 0;
  }
}

Integer TDalWebHandler::FillReadBuffer(Integer count, Integer timeoutMs) {
  // A negative count asks for whatever comes: one byte is enough.
  if (count < 0) count = 1;
  if (read_end_ - read_start_ < count && (timeoutMs < 0 || WaitForData(timeoutMs))) {
    // With the end at 32000 and count 4000, the 32768 bytes do not suffice and the buffer grows to
    // 65536. It grows by one step at most per call.
    if (ReadBufferLength() < read_end_ + count) read_buffer_.resize(read_buffer_.size() + kReadBufferSize);
    const Integer n = ReadNoWait(read_buffer_.data(), read_end_, ReadBufferLength() - read_end_);
    if (n > 0) read_end_ += n;
  }
  return read_end_ - read_start_;
}

Integer TDalWebHandler::ReadFromBuffer(Byte* destination, Integer offset, Integer count) {
  if (count < 1) return 0;
  const Integer n = std::min(count, read_end_ - read_start_);
  if (destination != nullptr && n > 0)
    std::memcpy(destination + offset, read_buffer_.data() + read_start_, static_cast<std::size_t>(n));
  read_start_ += n;
  CompactReadBuffer();
  return n;
}

Integer TDalWebHandler::Read(Byte* destination, Integer offset, Integer count) {
  Integer total = ReadFromBuffer(destination, offset, count);
  const Integer wanted = count - total;
  if (wanted <= 0) return total;
  if (read_start_ != 0 || read_end_ != 0) throw Exception(SReadNoWaitInternalError);
  // Without a destination the bytes are to be skipped, so even a large read goes through the read
  // buffer.
  if (destination != nullptr && wanted >= kDirectReadThreshold) {
    const Integer n = ReadNoWait(destination, offset + total, wanted);
    return n > 0 ? total + n : total;
  }
  // Asks for a whole buffer, not just what is wanted: if 100 bytes are wanted and 1500 come, 1400
  // stay for the next read.
  const Integer n = ReadNoWait(read_buffer_.data(), 0, ReadBufferLength());
  if (n <= 0) return total;
  read_end_ = n;
  return total + ReadFromBuffer(destination, offset + total, wanted);
}

String TDalWebHandler::ReadLine(const CancellationToken* token) { return ReadLineEncoded(nullptr, token); }

String TDalWebHandler::ReadLineEncoded(const Encoding* encoding, const CancellationToken* token) {
  if (!GetConnected()) return String();
  // The scan goes on where the last one stopped, keeping the byte before, so a CR at the end of
  // one read and an LF at the start of the next make a line end.
  Integer scanned = read_start_;
  bool afterCR = false;
  Integer lineEnd = -1;  // where the CR stands
  for (;;) {
    for (; scanned < read_end_; ++scanned) {
      const Byte b = read_buffer_[scanned];
      if (afterCR && b == '\n') {
        lineEnd = scanned - 1;
        break;
      }
      // Recomputed for each byte, so in CR CR LF the second CR ends the line and the first stays
      // in its text.
      afterCR = b == '\r';
    }
    if (lineEnd >= 0) break;
    if (read_end_ >= kMaxLineBytes) throw Exception(SReadStringTooLarge);
    if (read_end_ == ReadBufferLength()) read_buffer_.resize(read_buffer_.size() + kReadBufferSize);
    const Integer n = ReadNoWait(read_buffer_.data(), read_end_, ReadBufferLength() - read_end_);
    if (n <= 0) {
      HandleReadEnd();
      return String();
    }
    // Advanced before the token is checked, so the bytes just read stay buffered if that check
    // raises.
    read_end_ += n;
    if (token != nullptr) token->CheckCanceled();
  }
  if (encoding == nullptr) encoding = Encoding::Ansi();
  const String line = encoding->GetAnsiStringRange(read_buffer_, read_start_, lineEnd - read_start_);
  // Steps over CR and LF. For "OK" starting at 10, the CR is at 12, the length is 2 and the next
  // line starts at 14.
  read_start_ = lineEnd + 2;
  CompactReadBuffer();
  return line;
}

}  // namespace halvoy
