// The byte-stream transport every database client sends and receives on: timeouts, connect,
// close with a close notification, raw and buffered reads, a retrying write, waiting for data
// and an asynchronous read on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

// A transport failure: the message and the system's error code (0 when there is none).
class SocketException : public Exception {
  HALVOY_CLASS(SocketException, Exception)
 public:
  explicit SocketException(String message, Integer errorCode = 0)
      : Exception(std::move(message)), error_code_(errorCode) {}
  Integer ErrorCode() const noexcept { return error_code_; }

 private:
  Integer error_code_;
};

class TDalVio;
class TAsyncReceiveThread;

// Fired once by Close with the transport.
using TDalVioCloseEvent = TMethod<void(TDalVio* vio)>;
// Completion of an asynchronous read; the argument is always nil.
using TAsyncCallback = TMethod<void(TObject* asyncResult)>;

class TDalVio : public TObject {
  HALVOY_CLASS(TDalVio, TObject)
 public:
  static constexpr Integer kReadBufferSize = 32768;
  // Reads shorter than this go through one fill of the read buffer.
  static constexpr Integer kDirectReadThreshold = 2048;
  static constexpr Integer kWriteAttempts = 3;
  static constexpr Cardinal kWriteRetryPauseMs = 10;

  TDalVio();
  ~TDalVio() override;
  TDalVio(const TDalVio&) = delete;
  TDalVio& operator=(const TDalVio&) = delete;

  // Closes, ignoring any error.
  void BeforeDestruction() override;

  // Seconds.
  virtual Integer GetTimeout();
  virtual void SetTimeout(Integer value);
  virtual Integer GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(Integer /*value*/) {}
  virtual Integer GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(Integer /*value*/) {}
  virtual Integer GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(Integer /*value*/) {}
  virtual bool GetConnected() { return !closing_.load(); }
  virtual void Shutdown() {}
  virtual void CloseConnection() {}
  virtual Integer GetAvailable();
  // Not closing, empty read buffer of kReadBufferSize bytes; false here.
  virtual bool TryConnect();
  virtual void Connect() = 0;
  // Runs once: Shutdown, stops the receive thread, CloseConnection, then the close handler.
  virtual void Close();
  // One raw read of at most count bytes at buffer + offset; 0 = peer closed or failure.
  virtual Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) = 0;
  // One raw write; the bytes taken, 0 on failure.
  virtual Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) = 0;
  // Buffered read; returns less than count only when the stream ended or failed.
  virtual Integer Read(Byte* buffer, Integer offset, Integer count);
  // Loops until every byte is taken, a raw write fails with a code, or three in a row take
  // nothing.
  virtual Integer Write(const Byte* buffer, Integer offset, Integer count);
  // Milliseconds, negative without limit; whether data (or the end) can be read.
  virtual bool WaitForData(Integer timeoutMs);
  // Arms one asynchronous read into the shared buffer; the callback runs on the receive
  // thread when data came, and normally calls EndRead. Returns the (always nil) result.
  virtual TObject* BeginRead(std::shared_ptr<TBytes> buffer, Integer offset, Integer count,
                             TAsyncCallback callback, TObject* state);
  // Reads what the armed request asked for; the byte count delivered.
  virtual Integer EndRead(TObject* asyncResult);

  // Fires the close handler once (it is taken out); its exceptions are swallowed.
  void NotifyClose();

  TDalVioCloseEvent OnClose();
  void SetOnClose(TDalVioCloseEvent handler);

  // What the last failed raw call left: text and code (code 0 = orderly end). Reads and writes
  // keep one each, so that a writing thread cannot clear what a reading thread has yet to
  // look at; these answer the one set or cleared last, as a single last error would. Copies
  // taken under a lock.
  String LastError() const;
  Integer LastErrorCode() const;
  // For the transport as a whole (connecting, options): both directions.
  void SetLastError(String text, Integer code);
  void ClearLastError() { SetLastError(String(), 0); }

  bool Closing() const noexcept { return closing_.load(); }
  // Bytes held in the read buffer and not handed out yet.
  Integer Buffered() const noexcept { return buffer_len_ - buffer_pos_; }

 protected:
  enum TDirection { dirRead, dirWrite };
  // One direction's last error: what its raw calls set and clear.
  void SetLastError(TDirection direction, String text, Integer code);
  // Every raw call clears its direction first: while neither direction holds an error that is
  // nothing to do (the answer is empty and 0 whichever direction was last).
  void ClearLastError(TDirection direction) {
    if (any_last_error_.load(std::memory_order_acquire)) SetLastError(direction, String(), 0);
  }
  Integer LastErrorCode(TDirection direction) const;
  // Text and code as one pair, for raising them together.
  void GetLastErrorState(String& text, Integer& code) const;
  void GetLastErrorState(TDirection direction, String& text, Integer& code) const;
  TCriticalSection& CloseLock() noexcept { return close_lock_; }
  TAsyncReceiveThread* ReceiveThread() const noexcept { return receive_thread_.get(); }

 private:
  friend class TAsyncReceiveThread;
  Integer HandOut(Byte* buffer, Integer offset, Integer count);
  bool OnReceiveThread() const noexcept;
  // Waits for the receive thread and frees it, unless called on it.
  void ReapReceiveThread();

  std::atomic<bool> closing_{false};
  TDalVioCloseEvent on_close_;
  TOwned<TAsyncReceiveThread> receive_thread_;
  std::atomic<Cardinal> receive_thread_id_{0};
  std::mutex reap_lock_;
  TCriticalSection close_lock_;
  struct TLastError {
    String text;
    Integer code = 0;
    bool Held() const noexcept { return !text.empty() || code != 0; }
  };
  mutable std::mutex last_error_lock_;
  TLastError last_errors_[2];            // by direction; guarded by last_error_lock_
  TDirection last_direction_ = dirRead;  // guarded by last_error_lock_
  // Whether either direction holds a text or a code; written under last_error_lock_.
  std::atomic<bool> any_last_error_{false};
  TBytes read_buffer_;
  Integer buffer_len_ = 0;
  Integer buffer_pos_ = 0;
};

}  // namespace halvoy
