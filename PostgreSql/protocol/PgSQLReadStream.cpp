#include "PostgreSql/protocol/PgSQLReadStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Common/base/Encoding.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgStreamBufferProvider, TPgBufferProvider)
HALVOY_CLASS_IMPL(TPgSQLReadStream, TObject)
HALVOY_CLASS_IMPL(TPgSQLReader, TObject)

// ---- Reader thread ----------------------------------------------------------------------------

// Reads one row per hold of the reader lock, so the application thread can step in between.
class TPgSQLReadThread : public TThread {
  HALVOY_CLASS(TPgSQLReadThread, TThread)
 public:
  explicit TPgSQLReadThread(TPgSQLReader* reader) : reader_(reader) {}

  // Under the reader lock.
  void SetStream(TPgSQLReadStream* stream) {
    stream_ = stream;
    stopped_.ResetEvent();
    resume_.SetEvent();
  }
  void Stop() {
    resume_.ResetEvent();
    stopped_.SetEvent();
    stream_ = nullptr;
  }
  bool IsPaused() { return resume_.WaitFor(0) != wrSignaled; }
  void WaitForStopped() { stopped_.WaitFor(INFINITE); }

 protected:
  void Execute() override {
    for (;;) {
      resume_.WaitFor(INFINITE);
      TSectionGuard guard(&reader_->lock_);
      if (Terminated()) {
        reader_->data_read_.SetEvent();
        return;
      }
      ReadRow();
      reader_->data_read_.SetEvent();
    }
  }

 private:
  // Under the reader lock: one row off the connection into the stream; stops at the end.
  void ReadRow() {
    bool done = true;
    if (stream_ != nullptr) {
      try {
        done = !stream_->FetchNextRow(*reader_->protocol_);
      } catch (const Exception& e) {
        // A consumer waiting for rows learns there are no more and meets the error.
        stream_->EndWithError(e.Clone());
      } catch (const std::exception& e) {
        stream_->EndWithError(MakeOwned<EPgError>(psFatal, e.what()));
      }
    }
    if (done) Stop();
  }

  TPgSQLReader* reader_;
  TPgSQLReadStream* stream_ = nullptr;  // guarded by the reader lock
  TEvent resume_{true, false};
  TEvent stopped_{true, false};
};

HALVOY_CLASS_IMPL(TPgSQLReadThread, TThread)

TPgSQLReader::TPgSQLReader(TPgSQLProtocol* protocol) : protocol_(protocol) {}

TPgSQLReader::~TPgSQLReader() {
  if (thread_ == nullptr) return;
  {
    TSectionGuard guard(&lock_);
    thread_->Terminate();
    thread_->SetStream(nullptr);
  }
  thread_->WaitFor();
  thread_.reset();
}

void TPgSQLReader::StartReading(TPgSQLReadStream* stream) {
  TSectionGuard guard(&lock_);
  stream->SetLastRow(false);
  if (thread_ == nullptr) thread_ = MakeOwned<TPgSQLReadThread>(this);
  thread_->SetStream(stream);
  data_read_.ResetEvent();
}

void TPgSQLReader::StopReading() {
  TSectionGuard guard(&lock_);
  if (thread_ != nullptr) thread_->Stop();
  data_read_.SetEvent();
}

bool TPgSQLReader::IsStopped() { return thread_ == nullptr || thread_->IsPaused(); }

void TPgSQLReader::WaitForStop() {
  if (thread_ != nullptr && !thread_->IsPaused()) thread_->WaitForStopped();
}

void TPgSQLReader::CheckError(TPgSQLReadStream& stream) {
  // Also without a thread: the stream may have failed under the reader of an earlier session.
  TSectionGuard guard(&lock_);
  stream.RaiseError();
}

void TPgSQLReader::ReadNext(TPgSQLProtocol& protocol, TPgSQLReadStream& stream) {
  if (!lock_.TryEnter()) {
    // The thread is reading a row: it is there once the thread lets go of the lock.
    lock_.Enter();
    lock_.Leave();
    return;
  }
  {
    struct TLeave {
      TCriticalSection& lock;
      ~TLeave() { lock.Leave(); }
    } leave{lock_};
    stream.RaiseError();
    if (IsStopped()) {
      stream.FetchNextRow(protocol);
      return;
    }
    // Running between two rows: it sets the event under the lock after its next row, so a reset
    // made here, before the lock is let go, loses no wake-up.
    data_read_.ResetEvent();
  }
  data_read_.WaitFor(INFINITE);
}

// ---- Read stream ------------------------------------------------------------------------------

TPgSQLReadStream::TPgSQLReadStream(TPgSQLStatement* statement) : statement_(statement), provider_(this) {
  pages_.push_back(std::unique_ptr<TPage>(new TPage));
  current_ = write_page_ = pages_[0].get();
}

TPgSQLReadStream::~TPgSQLReadStream() = default;

Encoding* TPgSQLReadStream::TextEncoding() const {
  if (client_encoding_ != nullptr) return client_encoding_;
  return use_unicode_ ? Encoding::UTF8() : Encoding::Default();
}

template <class Fill>
void TPgSQLReadStream::Append(Integer count, Fill&& fill) {
  // No lock for a write into the last page: only this side changes it, and its count is published
  // once the bytes are in (a lock twice a row was a fifth of the read-ahead's copy).
  TPage* page = write_page_;
  Integer used = page->used.load(std::memory_order_relaxed);
  while (count > 0) {
    if (kPageDataSize - used > 0) {
      const Integer n = std::min(count, kPageDataSize - used);
      fill(page->data + used, n);
      used += n;
      count -= n;
      page->used.store(used, std::memory_order_release);
    } else {
      auto fresh = TakePage();
      const Integer n = std::min(count, kPageDataSize);
      fill(fresh->data, n);
      fresh->used.store(n, std::memory_order_relaxed);
      count -= n;
      used = n;
      page = fresh.get();
      TSectionGuard guard(&lock_);
      pages_.push_back(std::move(fresh));
      write_page_ = page;
    }
  }
}

void TPgSQLReadStream::WriteData(const Byte* bytes, Integer count) {
  Append(count, [&bytes](Byte* to, Integer n) {
    std::memcpy(to, bytes, n);
    bytes += n;
  });
}

Byte* TPgSQLReadStream::RowCopy() {
  // Made on first use: most statements never read ahead.
  if (row_copy_ == nullptr) row_copy_.reset(new Byte[kRowCopySize]);
  return row_copy_.get();
}

void TPgSQLReadStream::WriteFromNet(TPgSQLProtocol& protocol, Integer count) {
  TPgSQLNet* net = protocol.Net();
  Append(count, [net](Byte* to, Integer n) { net->ReadBytes(to, 0, n); });
}

Integer TPgSQLReadStream::PageCount() {
  TSectionGuard guard(&lock_);
  return static_cast<Integer>(pages_.size());
}

std::unique_ptr<TPgSQLReadStream::TPage> TPgSQLReadStream::TakePage() {
  {
    TSectionGuard guard(&lock_);
    if (!spare_pages_.empty()) {
      std::unique_ptr<TPage> page = std::move(spare_pages_.back());
      spare_pages_.pop_back();
      page->used.store(0, std::memory_order_relaxed);
      return page;
    }
  }
  return std::unique_ptr<TPage>(new TPage);
}

void TPgSQLReadStream::KeepPage(std::unique_ptr<TPage> page) {
  if (page != nullptr && static_cast<Integer>(spare_pages_.size()) < kSparePages)
    spare_pages_.push_back(std::move(page));
}

bool TPgSQLReadStream::PageFreed(Integer index) {
  TSectionGuard guard(&lock_);
  return pages_.at(index) == nullptr;
}

void TPgSQLReadStream::NextPage() {
  Integer used;
  Integer count;
  {
    TSectionGuard guard(&lock_);
    used = current_->used.load(std::memory_order_acquire);
    count = static_cast<Integer>(pages_.size());
  }
  if (used > current_size_) {
    current_size_ = used;
    return;
  }
  if (used == kPageDataSize) {
    if (current_index_ == count - 1 && protocol_ != nullptr) {
      protocol_->Reader()->ReadNext(*protocol_, *this);
      count = PageCount();
    }
    if (current_index_ + 1 < count) {
      TSectionGuard guard(&lock_);
      if (free_read_pages_ && current_index_ != 0) KeepPage(std::move(pages_[current_index_]));
      ++current_index_;
      current_ = pages_[current_index_].get();
      position_ = 0;
      current_size_ = current_->used.load(std::memory_order_acquire);
    }
    return;
  }
  if (protocol_ != nullptr) protocol_->Reader()->ReadNext(*protocol_, *this);
  TSectionGuard guard(&lock_);
  current_size_ = current_->used.load(std::memory_order_acquire);
}

void TPgSQLReadStream::EnsureBytes() {
  while (position_ >= current_size_) {
    NextPage();
    if (position_ >= current_size_) {
      // A value that the stream does not hold whole and nothing more will come: damaged rows.
      // Without a protocol the rows held are all there will be; with one, NextPage has waited
      // for the reader to bring more.
      if ((last_row_.load() || protocol_ == nullptr) && !HasData()) throw EPgError(psFatal, SPgRowDataEnded);
    }
  }
}

const Byte* TPgSQLReadStream::PeekBytes(Integer& available) {
  EnsureBytes();
  available = current_size_ - position_;
  return current_->data + position_;
}

void TPgSQLReadStream::ReadData(void* buffer, Integer count) {
  Byte* to = static_cast<Byte*>(buffer);
  while (count > 0) {
    if (position_ >= current_size_) EnsureBytes();
    const Integer n = std::min(count, current_size_ - position_);
    std::memcpy(to, current_->data + position_, n);
    position_ += n;
    bytes_read_ += n;
    to += n;
    count -= n;
  }
}

bool TPgSQLReadStream::HasData() {
  if (position_ < current_size_) return true;
  TSectionGuard guard(&lock_);
  if (current_index_ + 1 < static_cast<Integer>(pages_.size())) return true;
  return position_ < current_->used.load(std::memory_order_acquire);
}

bool TPgSQLReadStream::HasRows() {
  // A row without values (a result set of no columns) takes no bytes: only the count tells of it.
  return HasData() || rows_read_ < rows_written_.load(std::memory_order_acquire);
}

void TPgSQLReadStream::ReadRow(Integer row, void* data, TPgReadValueProc callback, void* object,
                               TPgReadRowProc rowReader) {
  const Integer recorded = columns_.load(std::memory_order_acquire);
  const Integer fields = recorded >= 0 ? recorded : statement_->FieldCount();
  ++rows_read_;
  Integer column = 0;
  if (rowReader != nullptr && fields > 0) {
    // The held bytes are the wire's values: read where they lie, as the reply's own rows are.
    // A row that runs on into the next page has its rest read value by value.
    Integer available = 0;
    const Byte* at = PeekBytes(available);
    TakeBytes(rowReader(object, at, available, column, fields, row, data));
  }
  for (; column < fields; ++column) {
    const Integer length = provider_.ReadInt32();
    // As on the direct path: a callback that takes more or less than its value (text cut at a zero
    // byte) would make the next value's length out of its bytes.
    const Int64 end = bytes_read_ + (length > 0 ? length : 0);
    callback(object, provider_, length, column, row, data);
    if (bytes_read_ != end) throw EPgError(psFatal, SPgUnexpectedServerResponse);
  }
}

Integer TPgSQLReadStream::ReadRows(TPgSQLProtocol* protocol, Integer count, TPgReadValueProc callback,
                                   void* object, void* data, TPgReadRowProc rowReader) {
  protocol_ = protocol;
  struct TForget {
    TPgSQLProtocol*& protocol;
    ~TForget() { protocol = nullptr; }
  } forget{protocol_};
  Integer rows = 0;
  while (rows < count) {
    if (!HasRows()) {
      // The flag first: a read-ahead that failed sets it before it leaves its error, which is
      // then raised here rather than waited for.
      const bool last = last_row_.load();
      if (protocol != nullptr) protocol->Reader()->CheckError(*this);
      if (last) {
        if (HasRows()) continue;
        break;
      }
      if (protocol == nullptr) break;
      // Blocks until the reader has brought a row, or reads one on this thread.
      protocol->Reader()->ReadNext(*protocol, *this);
      continue;
    }
    ReadRow(rows, data, callback, object, rowReader);
    ++rows;
  }
  return rows;
}

bool TPgSQLReadStream::FetchNextRow(TPgSQLProtocol& protocol) {
  if (last_row_.load()) return false;
  if (protocol.State() != psFetching) {
    last_row_.store(true);
    return false;
  }
  if (descriptions_written_ < 0) {
    // The rows' column count, before their bytes: the statement's description is this side's
    // while it reads ahead.
    descriptions_written_ = statement_->Descriptions;
    columns_.store(statement_->FieldCount(), std::memory_order_release);
  } else if (statement_->Descriptions != descriptions_written_) {
    ends_at_result_set_ = true;
    last_row_.store(true);
    return false;
  }
  try {
    protocol.ReadDataRowToStream(*statement_, *this);
    // After its bytes: a reader that sees the row counted finds them.
    rows_written_.store(rows_written_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    protocol.ReceiveAfterRow();
  } catch (...) {
    last_row_.store(true);
    throw;
  }
  if (protocol.State() != psFetching) last_row_.store(true);
  return true;
}

Integer TPgSQLReadStream::PrefetchAll(TPgSQLProtocol& protocol) {
  Integer rows = 0;
  while (FetchNextRow(protocol)) ++rows;
  return rows;
}

void TPgSQLReadStream::Clear() {
  TSectionGuard guard(&lock_);
  for (std::size_t i = 1; i < pages_.size(); ++i) KeepPage(std::move(pages_[i]));
  pages_.resize(1);
  pages_[0]->used.store(0, std::memory_order_relaxed);
  current_ = write_page_ = pages_[0].get();
  current_index_ = 0;
  current_size_ = 0;
  position_ = 0;
  bytes_read_ = 0;
  rows_written_.store(0, std::memory_order_relaxed);
  columns_.store(-1, std::memory_order_relaxed);
  descriptions_written_ = -1;
  ends_at_result_set_ = false;
  rows_read_ = 0;
}

void TPgSQLReadStream::Reset(TPgSQLProtocol* protocol) {
  last_row_.store(false);
  if (protocol != nullptr) {
    protocol->Reader()->StopReading();
    // The thread may be in the middle of a row: let it finish before the pages go.
    protocol->Reader()->WaitForStop();
    Clear();
    // The thread is off the stream: what failed in the last reply is not the next one's.
    error_.reset();
  }
}

void TPgSQLReadStream::RaiseError() {
  if (error_ == nullptr) return;
  const TOwned<Exception> error = std::move(error_);
  error->Raise();
}

// ---- Stream buffer provider -------------------------------------------------------------------

void TPgStreamBufferProvider::ReadBytes(void* buffer, Integer offset, Integer count) {
  if (count <= 0) return;
  stream_->ReadData(static_cast<Byte*>(buffer) + offset, count);
}

Byte TPgStreamBufferProvider::ReadByte() {
  Byte b;
  stream_->ReadData(&b, 1);
  return b;
}

Word TPgStreamBufferProvider::ReadWord() {
  Byte b[2];
  stream_->ReadData(b, 2);
  return static_cast<Word>((b[0] << 8) | b[1]);
}

Integer TPgStreamBufferProvider::ReadInt32() {
  Byte b[4];
  stream_->ReadData(b, 4);
  return static_cast<Integer>((Cardinal{b[0]} << 24) | (Cardinal{b[1]} << 16) | (Cardinal{b[2]} << 8) | b[3]);
}

Int64 TPgStreamBufferProvider::ReadInt64() {
  const UInt64 high = static_cast<Cardinal>(ReadInt32());
  return static_cast<Int64>((high << 32) | static_cast<Cardinal>(ReadInt32()));
}

Single TPgStreamBufferProvider::ReadSingle() { return std::bit_cast<Single>(ReadInt32()); }

Double TPgStreamBufferProvider::ReadDouble() { return std::bit_cast<Double>(ReadInt64()); }

const Byte* TPgStreamBufferProvider::ReadBytesUntilZero(Integer& length) {
  bytes_.clear();
  const bool toZero = length < 0;
  // A run at a time up to the zero byte (taken, not kept) or the length.
  while (toZero || static_cast<Integer>(bytes_.size()) < length) {
    Integer available = 0;
    const Byte* at = stream_->PeekBytes(available);
    const Integer span =
        toZero ? available : std::min(available, length - static_cast<Integer>(bytes_.size()));
    const auto* zero = static_cast<const Byte*>(std::memchr(at, 0, static_cast<std::size_t>(span)));
    const Integer n = zero != nullptr ? static_cast<Integer>(zero - at) : span;
    bytes_.insert(bytes_.end(), at, at + n);
    stream_->TakeBytes(zero != nullptr ? n + 1 : n);
    if (zero != nullptr) break;
  }
  length = static_cast<Integer>(bytes_.size());
  return bytes_.data();
}

const Byte* TPgStreamBufferProvider::TakeWholeValue(Integer length) {
  if (length <= 0) return nullptr;
  Integer available = 0;
  const Byte* at = stream_->PeekBytes(available);
  if (length > available || std::memchr(at, 0, static_cast<std::size_t>(length)) != nullptr) return nullptr;
  stream_->TakeBytes(length);
  return at;
}

String TPgStreamBufferProvider::ReadStringLen(Integer length) {
  if (const Byte* at = TakeWholeValue(length)) return DecodeText(stream_->TextEncoding(), at, length);
  const Byte* bytes = ReadBytesUntilZero(length);
  return DecodeText(stream_->TextEncoding(), bytes, length);
}

WideString TPgStreamBufferProvider::ReadWideStringLen(Integer length) {
  const Byte* bytes = ReadBytesUntilZero(length);
  return DecodeWideText(stream_->TextEncoding(), bytes, length);
}

Integer TPgStreamBufferProvider::ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) {
  if (const Byte* at = TakeWholeValue(length))
    return DecodeTextToBuffer(stream_->TextEncoding(), at, length, buffer, zeroTerminate);
  return CopyTextToBuffer(ReadStringLen(length), buffer, zeroTerminate);
}

Integer TPgStreamBufferProvider::ReadWideStringToBuffer(WideChar* buffer, Integer length,
                                                        bool zeroTerminate) {
  return CopyTextToBuffer(ReadWideStringLen(length), buffer, zeroTerminate);
}

}  // namespace halvoy
