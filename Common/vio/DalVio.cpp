/*
 * Gives a transport buffered reads, retried writes, a close that takes effect once per connection,
 * and asynchronous reads on a worker thread. Read and Write loop over ReadNoWait and WriteNoWait
 * and return short counts when these stop delivering. BeginRead stores a request and wakes the
 * worker, which waits for data and runs the callback; the bytes move only when EndRead is called.
 * A failed or empty EndRead ends the worker, whose exit closes the transport. Errors are kept per
 * direction, so a reader and a writer don't hide each other's failure.
 */
#include "Common/vio/DalVio.h"

#include <algorithm>
#include <cstring>

#include "Common/CommonConsts.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

HALVOY_CLASS_IMPL(SocketException, Exception)
HALVOY_CLASS_IMPL(TDalVio, TObject)

// ---- Receive thread ---------------------------------------------------------------------------

// Holds one read request at a time; between requests it sleeps on its event.
class TAsyncThread : public TThread {
  HALVOY_CLASS(TAsyncThread, TThread)
 public:
  TAsyncThread() : TThread(true) {}

  void SetRequest(TDalVio* transport, std::shared_ptr<TBytes> buffer, Integer count, Integer offset,
                  TAsyncCallback callback) {
    {
      std::lock_guard guard(lock_);
      transport_ = transport;
      buffer_ = std::move(buffer);
      count_ = count;
      offset_ = offset;
      callback_ = callback;
    }
    event_.SetEvent();
  }

  // Drops only the callback: buffer, offset and count stay, because EndRead fetches them
  // afterwards. With the event reset, the worker sleeps until the next SetRequest.
  void ClearCallback() {
    event_.ResetEvent();
    std::lock_guard guard(lock_);
    callback_ = nullptr;
  }

  // An assigned callback is the mark of a pending read; BeginRead refuses to start over one and
  // EndRead refuses to run without one.
  bool HasCallback() {
    std::lock_guard guard(lock_);
    return callback_.Assigned();
  }

  bool ThreadFinished() const noexcept { return finished_.load(); }

  struct TRequest {
    std::shared_ptr<TBytes> buffer;
    Integer offset;
    Integer count;
  };
  TRequest Request() {
    std::lock_guard guard(lock_);
    return {buffer_, offset_, count_};
  }

 protected:
  void TerminatedSet() override { event_.SetEvent(); }

  // Re-entrant: EndRead clears the callback from inside it.
  std::recursive_mutex lock_;
  TEvent event_{true, false};
  TDalVio* transport_ = nullptr;
  TAsyncCallback callback_;
  std::atomic<bool> finished_{false};

 private:
  std::shared_ptr<TBytes> buffer_;
  Integer offset_ = 0;
  Integer count_ = 0;
};

class TAsyncReceiveThread : public TAsyncThread {
  HALVOY_CLASS(TAsyncReceiveThread, TAsyncThread)
 protected:
  void Execute() override {
    // The transport is closed however the loop ends.
    struct TFinally {
      TAsyncReceiveThread* self;
      ~TFinally() {
        try {
          // If Close is already under way elsewhere, this call returns at once, since
          // ReapReceiveThread does nothing on the worker itself.
          self->transport_->Close();
        } catch (...) {
        }
        self->ClearCallback();
        self->finished_ = true;
      }
    } finally{this};
    // Stored here as well as in BeginRead, because the callback may run, and ask OnReceiveThread,
    // before Start has returned there.
    transport_->receive_thread_id_ = GetCurrentThreadId();
    while (!Terminated()) {
      event_.WaitFor(INFINITE);
      if (Terminated()) break;
      if (transport_->WaitForData(-1) && !Terminated()) {
        // The callback runs with the lock held, so SetRequest and HasCallback on other threads
        // block until it returns. It is tested again because EndRead may have cleared it during
        // the wait.
        std::lock_guard guard(lock_);
        if (callback_) callback_(nullptr);
      }
    }
  }
};

HALVOY_CLASS_IMPL(TAsyncThread, TThread)
HALVOY_CLASS_IMPL(TAsyncReceiveThread, TAsyncThread)

// ---- Transport --------------------------------------------------------------------------------

TDalVio::TDalVio() = default;

// On the worker itself the thread object is let go, not destroyed, as its own code is still
// running.
TDalVio::~TDalVio() {
  // Normally reaped by Close; a transport freed without Free still must not leave it running.
  if (receive_thread_ && !OnReceiveThread())
    receive_thread_.reset();
  else
    (void)receive_thread_.release();
}

// Closes while the object is still whole; once destructors run, virtual calls no longer reach the
// derived class.
void TDalVio::BeforeDestruction() {
  try {
    Close();
  } catch (...) {
  }
  TObject::BeforeDestruction();
}

Integer TDalVio::GetTimeout() { return GetReceiveTimeout(); }

void TDalVio::SetTimeout(Integer value) {
  SetReceiveTimeout(value);
  SetConnectionTimeout(value);
}

// A yes or no answer, not a byte count; bytes left in read_buffer_ are not looked at here.
Integer TDalVio::GetAvailable() { return WaitForData(0) ? 1 : 0; }

// Resets the state for a new connection: Close can act again and bytes of the previous one are
// dropped. Nothing is connected here, hence false.
bool TDalVio::TryConnect() {
  closing_ = false;
  buffer_len_ = 0;
  buffer_pos_ = 0;
  read_buffer_.assign(kReadBufferSize, 0);
  return false;
}

bool TDalVio::OnReceiveThread() const noexcept {
  const Cardinal id = receive_thread_id_.load();
  return id != 0 && id == GetCurrentThreadId();
}

void TDalVio::ReapReceiveThread() {
  if (!receive_thread_ || OnReceiveThread()) return;
  std::lock_guard guard(reap_lock_);
  // Tested again under the lock, since another closing thread may have reaped the worker
  // meanwhile.
  if (!receive_thread_) return;
  receive_thread_->WaitFor();
  receive_thread_.reset();
  receive_thread_id_ = 0;
}

// The first caller does the closing. Later callers still reap, which matters when the worker
// closed the transport itself and could not wait for its own end.
void TDalVio::Close() {
  if (closing_.load()) {
    ReapReceiveThread();
    return;
  }
  {
    close_lock_.Enter();
    const bool already = closing_.exchange(true);
    close_lock_.Leave();
    if (already) {
      ReapReceiveThread();
      return;
    }
  }
  // Being a destructor, the notification also runs when Shutdown or CloseConnection throws, and
  // only after them.
  struct TNotifyAtEnd {
    TDalVio* vio;
    ~TNotifyAtEnd() { vio->NotifyClose(); }
  } notify{this};
  Shutdown();
  if (receive_thread_) {
    // Terminate comes before CloseConnection so that a worker coming out of WaitForData sees the
    // flag and leaves its loop; waiting for it comes last.
    receive_thread_->Terminate();  // also signals its event
    CloseConnection();
    ReapReceiveThread();
  } else {
    CloseConnection();
  }
}

// The handler is swapped out, so it runs once per SetOnClose, and it is called outside the lock.
void TDalVio::NotifyClose() {
  TDalVioCloseEvent handler;
  close_lock_.Enter();
  std::swap(handler, on_close_);
  close_lock_.Leave();
  if (!handler) return;
  try {
    handler(this);
  } catch (...) {
  }
}

TDalVioCloseEvent TDalVio::OnClose() {
  close_lock_.Enter();
  TDalVioCloseEvent handler = on_close_;
  close_lock_.Leave();
  return handler;
}

void TDalVio::SetOnClose(TDalVioCloseEvent handler) {
  close_lock_.Enter();
  on_close_ = handler;
  close_lock_.Leave();
}

String TDalVio::LastError() const {
  std::lock_guard guard(last_error_lock_);
  return last_errors_[last_direction_].text;
}

Integer TDalVio::LastErrorCode() const {
  std::lock_guard guard(last_error_lock_);
  return last_errors_[last_direction_].code;
}

Integer TDalVio::LastErrorCode(TDirection direction) const {
  std::lock_guard guard(last_error_lock_);
  return last_errors_[direction].code;
}

void TDalVio::SetLastError(String text, Integer code) {
  std::lock_guard guard(last_error_lock_);
  last_errors_[dirRead] = {text, code};
  last_errors_[dirWrite] = {std::move(text), code};
  any_last_error_.store(last_errors_[dirRead].Held(), std::memory_order_release);
}

// The direction set last is what the calls without a direction report, even when it is cleared.
// After a write error 5, storing code 0 for dirRead makes LastErrorCode() 0 while
// LastErrorCode(dirWrite) stays 5.
void TDalVio::SetLastError(TDirection direction, String text, Integer code) {
  std::lock_guard guard(last_error_lock_);
  last_errors_[direction] = {std::move(text), code};
  last_direction_ = direction;
  any_last_error_.store(last_errors_[dirRead].Held() || last_errors_[dirWrite].Held(),
                        std::memory_order_release);
}

void TDalVio::GetLastErrorState(String& text, Integer& code) const {
  std::lock_guard guard(last_error_lock_);
  text = last_errors_[last_direction_].text;
  code = last_errors_[last_direction_].code;
}

void TDalVio::GetLastErrorState(TDirection direction, String& text, Integer& code) const {
  std::lock_guard guard(last_error_lock_);
  text = last_errors_[direction].text;
  code = last_errors_[direction].code;
}

// With 10 bytes buffered, position 7 and count 5, it copies 3, returns 3 and resets both indexes
// to 0.
Integer TDalVio::HandOut(Byte* buffer, Integer offset, Integer count) {
  const Integer n = std::min(buffer_len_ - buffer_pos_, count);
  if (n > 0) {
    std::memcpy(buffer + offset, read_buffer_.data() + buffer_pos_, static_cast<std::size_t>(n));
    buffer_pos_ += n;
  }
  if (buffer_pos_ >= buffer_len_) {
    buffer_pos_ = 0;
    buffer_len_ = 0;
  }
  return std::max(n, 0);
}

Integer TDalVio::Read(Byte* buffer, Integer offset, Integer count) {
  Integer result = HandOut(buffer, offset, count);
  offset += result;
  count -= result;
  if (count <= 0) return result;
  // Bytes are still wanted, so HandOut has emptied the buffer and refilling it loses nothing.
  // Larger remainders skip it and go straight to the caller's memory.
  if (count < kDirectReadThreshold) {
    if (static_cast<Integer>(read_buffer_.size()) < kReadBufferSize) read_buffer_.resize(kReadBufferSize);
    buffer_len_ = std::max(ReadNoWait(read_buffer_.data(), 0, kReadBufferSize), 0);
    buffer_pos_ = 0;
    if (buffer_len_ == 0 && LastErrorCode(dirRead) != 0) return result;
    const Integer n = HandOut(buffer, offset, count);
    offset += n;
    result += n;
    count -= n;
  }
  while (count > 0) {
    const Integer n = ReadNoWait(buffer, offset, count);
    if (n <= 0) break;
    result += n;
    offset += n;
    count -= n;
  }
  return result;
}

Integer TDalVio::Write(const Byte* buffer, Integer offset, Integer count) {
  Integer sum = 0;
  Integer budget = kWriteAttempts;
  while (count > 0) {
    const Integer n = WriteNoWait(buffer, offset, count);
    if (n > 0) {
      offset += n;
      sum += n;
      count -= n;
      budget = kWriteAttempts;
      continue;
    }
    // The budget counts consecutive fruitless attempts and is renewed by progress. A budget of 3
    // would allow three attempts with two pauses; a recorded write error stops at once.
    if (LastErrorCode(dirWrite) != 0 || budget <= 1) break;
    Sleep(kWriteRetryPauseMs);
    --budget;
  }
  return sum;
}

bool TDalVio::WaitForData(Integer /*timeoutMs*/) { AssertFailed("Assertion failure"); }

TObject* TDalVio::BeginRead(std::shared_ptr<TBytes> buffer, Integer offset, Integer count,
                            TAsyncCallback callback, TObject* /*state*/) {
  if (receive_thread_ && receive_thread_->HasCallback()) throw Exception(SInputOutputError);
  // For a 16-byte buffer, offset 10 with count 6 passes and count 7 fails. The sum is made in
  // size_t so that it can't overflow Integer.
  Assert(buffer != nullptr && offset >= 0 && count >= 0 &&
         static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) <= buffer->size());
  if (receive_thread_) {
    receive_thread_->SetRequest(this, std::move(buffer), count, offset, callback);
    return nullptr;
  }
  TOwned<TAsyncReceiveThread> thread = MakeOwned<TAsyncReceiveThread>();
  // The request must be in place before Start, as the worker uses its transport from the outset.
  thread->SetRequest(this, std::move(buffer), count, offset, callback);
  TAsyncReceiveThread* started = thread.get();
  receive_thread_ = std::move(thread);
  started->Start();
  receive_thread_id_ = started->ThreadID();
  return nullptr;
}

Integer TDalVio::EndRead(TObject* /*asyncResult*/) {
  if (!receive_thread_ || !receive_thread_->HasCallback()) throw Exception(SInputOutputError);
  receive_thread_->ClearCallback();
  const TAsyncThread::TRequest request = receive_thread_->Request();
  Integer result = 0;
  if (GetConnected()) result = ReadNoWait(request.buffer->data(), request.offset, request.count);
  // Zero bytes count as the end of the stream, like a failure. The error is raised only if there
  // is a text and the transport isn't already being closed.
  if (result < 1) {
    receive_thread_->Terminate();
    String text;
    Integer code;
    GetLastErrorState(dirRead, text, code);
    if (!text.empty() && !closing_.load()) throw SocketException(text, code);
  }
  return result;
}

}  // namespace halvoy
