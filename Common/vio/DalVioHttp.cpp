/*
 * Carries a byte stream over HTTP requests to a script on a web server. Connect runs a start
 * request on a connector thread and probes the script until it returns its session numbers; after
 * that each write chunk, read and status check is a request of its own, marked by a one-letter
 * action and the port number from the probe. A timer thread sends keep-alives in quiet periods and
 * parks a failure, which the next checked request raises on the caller's thread. Setting closed_
 * stops this traffic and lets Close send its last request once.
 */
#include "Common/vio/DalVioHttp.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Common/CommonConsts.h"
#include "Common/vio/DalHttpClient.h"
#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalVioHttp, TDalVio)

// ---- Threads ----------------------------------------------------------------------------------

using TConnectorCall = TMethod<void()>;

// Runs the long start request; freeing it aborts the request until the thread has returned.
class THttpConnector : public TThread {
  HALVOY_CLASS(THttpConnector, TThread)
 public:
  THttpConnector(TConnectorCall abort, TConnectorCall work) : TThread(false), abort_(abort), work_(work) {}
  void BeforeDestruction() override {
    // The work may not have reached its connection when the first abort comes.
    while (!done_.load()) {
      // An abort that throws must not leave the loop, because the thread may still be using the
      // transport's start request.
      try {
        if (abort_) abort_();
      } catch (...) {
      }
      Sleep(10);
    }
    TThread::BeforeDestruction();
  }
  bool Done() const noexcept { return done_.load(); }

 protected:
  void Execute() override {
    try {
      work_();
    } catch (...) {
    }
    // Reached after a failure too, since the catch swallows it; BeforeDestruction loops until this
    // is set and would otherwise never return.
    done_ = true;
  }

 private:
  TConnectorCall abort_;
  TConnectorCall work_;
  std::atomic<bool> done_{false};
};

HALVOY_CLASS_IMPL(THttpConnector, TThread)

// Calls the transport's keep-alive once the interval has passed since the last reset.
class TTimerThread : public TThread {
  HALVOY_CLASS(TTimerThread, TThread)
 public:
  TTimerThread(Integer intervalMs, TDalVioHttp* owner)
      : TThread(false), interval_(static_cast<UInt64>(std::max(intervalMs, 1))), owner_(owner) {
    // Counts from construction; with last_reset_ still 0 the first keep-alive would be due at
    // once.
    Reset();
  }
  void Reset() noexcept { last_reset_ = GetTickCount64(); }

 protected:
  // Wakes the wait in Execute, so ending the thread does not take up to a full step.
  void TerminatedSet() override { event_.SetEvent(); }
  void Execute() override {
    // Lets Close recognise that it runs on this thread and must not wait for it.
    owner_->timer_thread_id_ = GetCurrentThreadId();
    // Waiting in tenths lets a Reset from another thread be noticed. With an interval of 60000 ms
    // the step is 6000, and the keep-alive goes out once 54000 ms have passed, so it comes a step
    // early rather than late.
    const UInt64 step = std::max<UInt64>(interval_ / 10, 1);
    while (!Terminated()) {
      while (!Terminated() && GetTickCount64() + step - last_reset_.load() < interval_)
        event_.WaitFor(static_cast<Cardinal>(step));
      if (Terminated()) break;
      // False means the transport is closed. A failed request answers true and the thread goes on.
      if (!owner_->KeepAlive()) break;
      Reset();
    }
  }

 private:
  UInt64 interval_;
  TDalVioHttp* owner_;
  std::atomic<UInt64> last_reset_{0};
  TEvent event_{false, false};
};

HALVOY_CLASS_IMPL(TTimerThread, TThread)

// ---- Transport --------------------------------------------------------------------------------

namespace {

// A whole number from 0 to 999999 from the system's random source: a session id must not be
// guessed, and the library's own generator is left alone.
Integer SessionNumber() {
  std::uint32_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value)
    value = static_cast<std::uint32_t>(GetTickCount64());
  return static_cast<Integer>(value % 1000000);
}

bool EndsWithText(const String& text, const String& end) {
  // The size test comes first, as the subtraction would wrap around for a text shorter than the
  // ending.
  return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

Integer MillisecondsOf(Int64 seconds) {
  // Multiplied in 64 bits and then capped: 3000000 seconds would be 3000000000 ms, beyond a 32-bit
  // Integer, and gives 2147483647.
  const Int64 ms = seconds * 1000;
  return ms > std::numeric_limits<Integer>::max() ? std::numeric_limits<Integer>::max()
                                                  : static_cast<Integer>(ms);
}

// Reads up to count bytes of an answer's body; fewer only at its end.
Integer ReadAnswer(TDalHttpWebResponse& answer, Byte* buffer, Integer count) {
  Integer got = 0;
  while (got < count) {
    const Integer n = answer.Read(buffer, got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

TDalVioHttp::TDalVioHttp(TDalIOHandler* ioHandler, TIPVersion ipVersion, Integer port, const String& host,
                         const TProxyOptions* proxyOptions, const THttpOptions* httpOptions)
    : io_handler_(ioHandler),
      http_options_(MakeOwned<THttpOptions>()),
      proxy_options_(MakeOwned<TProxyOptions>()),
      ip_version_(ipVersion),
      connected_event_(MakeOwned<TEvent>(true, false)) {
  if (httpOptions != nullptr) http_options_->Assign(httpOptions);
  if (proxyOptions != nullptr) proxy_options_->Assign(proxyOptions);
  // The start and probe URLs carry the same id, which ties a probe to the start request it asks
  // about.
  session_id_ = IntToStr(SessionNumber()) + "_" + IntToStr(SessionNumber());
  script_url_ = Trim(http_options_->Url());
  // The query is appended directly, so a URL ending in "tunnel" becomes "tunnel/", while one
  // ending in "tunnel.php" stays as it is.
  if (!EndsWithText(script_url_, "/") && !EndsWithText(script_url_, ".php")) script_url_ += "/";
  start_url_ = script_url_ + Format("?a=c&s=%s&p=%d&id=%s", {host, port, session_id_});
  probe_url_ = script_url_ + Format("?a=t&s=%s&p=%d&id=%s", {host, port, session_id_});
  // One object serves all attempts: the connector thread runs it while the thread in Connect may
  // abort it.
  start_request_ = CreateRequest(start_url_, 'c');
  start_request_->SetOnConnected(MakeMethod<&TDalVioHttp::StartSent>(this));
}

// The timer thread calls KeepAlive on this object, so it has to end while the other members still
// exist.
TDalVioHttp::~TDalVioHttp() {
  // Normally gone with Close; left when the keep-alive thread closed the transport itself.
  timer_.reset();
  held_answer_.reset();
}

TOwned<TDalHttpWebRequest> TDalVioHttp::CreateRequest(const String& url, char action) const {
  String full = url;
  // Start and probe URLs already hold their action. For the others it is added here: action 'r'
  // with port number 4001 gives "?a=r&port=4001".
  if (action != 'c' && action != 't') full += String("?a=") + action;
  full += "&port=" + IntToStr(port_id_.load());
  auto request = MakeOwned<TDalHttpWebRequest>(full);
  request->SetContentType("application/octet-stream");
  request->CachePolicy()->SetLevel(clNoCacheNoStore);
  request->Credentials()->UserName = http_options_->Username();
  request->Credentials()->Password = http_options_->Password();
  if (!proxy_options_->Hostname().empty()) {
    request->Proxy()->Address = proxy_options_->Hostname();
    request->Proxy()->Port = proxy_options_->Port();
    request->Proxy()->Credentials()->UserName = proxy_options_->Username();
    request->Proxy()->Credentials()->Password = proxy_options_->Password();
  }
  request->SetIPVersion(ip_version_);
  request->SetIOHandler(io_handler_);
  const bool trust = http_options_->TrustServerCertificate();
  request->SSLOptions()->SetIgnoreServerCertificateValidity(trust);
  request->SSLOptions()->SetIgnoreServerCertificateConstraints(trust);
  request->SSLOptions()->SetTrustServerCertificate(trust);
  // Read anew for each request, so a changed timeout applies from the next one; the start and
  // status requests can replace it with their own.
  request->SetReadWriteTimeout(receive_timeout_);
  return request;
}

// What the script says after a flag other than "OK:".
static String ScriptErrorText(const String& flag, TDalHttpWebResponse& answer) {
  // After "ER:" the script's own text is the whole message. Any other flag is put behind the
  // unknown-error text, followed by up to 1024 bytes of the body.
  String message = SameText(flag, "ER:") ? String() : SHttpScriptUnknownError + flag;
  Byte more[1024];
  const Integer n = ReadAnswer(answer, more, sizeof more);
  message.append(reinterpret_cast<const char*>(more), static_cast<std::size_t>(n));
  // Never empty for "ER:", which WaitForData relies on: it takes an empty text to mean that
  // nothing failed.
  return message.empty() ? String(SHttpScriptError) : message;
}

void TDalVioHttp::CheckScriptResponse(TDalHttpWebResponse& answer) {
  try {
    Byte flag[3];
    // Takes only the three flag bytes off the answer; what follows "OK:" stays unread for
    // ReadSessionInfo or ReadNoWait.
    if (ReadAnswer(answer, flag, 3) < 3) throw HttpException(SHttpNoSuccessFlag);
    const String text(reinterpret_cast<const char*>(flag), 3);
    if (SameText(text, "OK:")) return;
    throw HttpException(ScriptErrorText(text, answer));
  } catch (...) {
    try {
      // Close sends a request whose answer is checked here as well. It sets closed_ first, so a
      // nested Close goes straight to the base class and the recursion ends.
      Close();
    } catch (...) {
    }
    throw;
  }
}

TOwned<TDalHttpWebResponse> TDalVioHttp::SendScriptRequest(const String& url, char action, bool check) {
  // Keep-alive and closing requests pass false: a parked failure is meant for a caller that reads
  // or writes, not for the timer thread, and must not stop the closing request.
  if (check) RaiseThreadException();
  TOwned<TDalHttpWebRequest> request = CreateRequest(url, action);
  TOwned<TDalHttpWebResponse> answer = request->GetResponse();
  CheckScriptResponse(*answer);
  return answer;
}

void TDalVioHttp::ReadSessionInfo(TDalHttpWebResponse& answer) {
  Byte bytes[64];
  const Integer n = ReadAnswer(answer, bytes, sizeof bytes);
  if (n < 4) throw HttpException(SHttpInvalidSessionInfo);
  const String text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  // Starting at index 1 skips a line break right after the flag. In "\n4001\n30\n" the first
  // number is "\n4001", trimmed to 4001, and the second is 30.
  const std::size_t first = text.find('\n', 1);
  if (first == String::npos) throw HttpException(SHttpInvalidSessionInfo);
  const std::size_t second = text.find('\n', first + 1);
  if (second == String::npos) throw HttpException(SHttpInvalidSessionInfo);
  Integer portId, idle;
  if (!TryStrToInt(Trim(text.substr(0, first)), portId) ||
      !TryStrToInt(Trim(text.substr(first + 1, second - first - 1)), idle))
    throw HttpException(SHttpInvalidSessionInfo);
  port_id_ = portId;
  // Aims one receive timeout ahead of the idle time, both in seconds. With idle 30 and no receive
  // timeout, r is 7 and the interval 23; with r 15 the test 30 < 30 fails and half of idle, 15, is
  // used.
  const Int64 r = receive_timeout_ < 1 ? 7 : receive_timeout_.load();
  Int64 interval = 2 * r < idle ? idle - r : idle / 2;
  // An idle time of 0 or 1 can give 0 here.
  if (interval < 1) interval = 1;
  keep_alive_interval_ = MillisecondsOf(interval);
}

// Ends the first wait in Connect, so that probing can begin.
void TDalVioHttp::StartSent(TObject* /*sender*/) { connected_event_->SetEvent(); }

void TDalVioHttp::RunStartRequest() {
  try {
    if (connection_timeout_ > 0) start_request_->SetReadWriteTimeout(connection_timeout_);
    start_request_->GetResponse().reset();
  } catch (...) {
  }
  // Outside the try, so the connection is dropped after a failed or aborted request too.
  start_request_->Disconnect();
}

void TDalVioHttp::AbortStartRequest() { start_request_->Abort(); }

void TDalVioHttp::Connect() {
  TDalVio::TryConnect();
  ClearLastError();
  try {
    const Int64 limitMs =
        std::min<Int64>(static_cast<Int64>(connection_timeout_) * 1000, std::numeric_limits<Integer>::max());
    start_request_->SetIPVersion(ip_version_);
    bool connected = false;
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
      // A signal left by the previous attempt would end the wait below before this start request
      // is out.
      connected_event_->ResetEvent();
      // The time limit begins anew with each attempt: with a connection timeout of 15 seconds,
      // three attempts can take 45 seconds or more.
      const UInt64 started = GetTickCount64();
      auto connector = MakeOwned<THttpConnector>(MakeMethod<&TDalVioHttp::AbortStartRequest>(this),
                                                 MakeMethod<&TDalVioHttp::RunStartRequest>(this));
      // Until the start request is out: a connector that ends without saying so, or a time limit
      // that passes, ends the wait too.
      while (connected_event_->WaitFor(20) != wrSignaled && !connector->Done() &&
             (limitMs <= 0 || GetTickCount64() - started < static_cast<UInt64>(limitMs))) {
      }
      for (;;) {
        if (limitMs > 0 && GetTickCount64() - started >= static_cast<UInt64>(limitMs)) break;
        try {
          TOwned<TDalHttpWebResponse> answer = SendScriptRequest(probe_url_, 't', true);
          ReadSessionInfo(*answer);
          connected = true;
          break;
        } catch (const Exception&) {
        }
        // Once the start request has ended, further probes in this attempt are pointless. Its
        // status text is kept for the final message, except for status 200, which explains
        // nothing.
        if (connector->Done()) {
          SetLastError(start_request_->StatusCode() == 200 ? String() : start_request_->StatusDescription(),
                       0);
          break;
        }
        // The script may not have the session yet; asked again shortly, not in a tight loop.
        Sleep(20);
      }
      // Aborts a start request still running and waits for its thread, because the next attempt
      // uses the same request object.
      connector.reset();
    }
    if (!connected) {
      String text = SHttpCannotConnect;
      const String previous = LastError();
      if (!previous.empty()) text += ": " + previous;
      throw HttpException(text);
    }
  } catch (const Exception& e) {
    SetLastError(e.Message(), 0);
    throw;
  }
  // A probe that failed on the way closed the base transport: it is open again.
  TDalVio::TryConnect();
  // Must come before the timer thread starts: KeepAlive answers false while closed_ is set, and
  // that would end the thread.
  closed_ = false;
  Assert(timer_ == nullptr);
  timer_ = MakeOwned<TTimerThread>(keep_alive_interval_, this);
  ResetKeepAlive();
}

bool TDalVioHttp::OnTimerThread() const noexcept { return timer_thread_id_.load() == GetCurrentThreadId(); }

void TDalVioHttp::Close() {
  if (closed_.load()) {
    TDalVio::Close();
    return;
  }
  CloseLock().Enter();
  // When two threads close at once, the exchange gives false to just one of them, and that one
  // sends the closing request.
  const bool already = closed_.exchange(true);
  CloseLock().Leave();
  if (already) {
    TDalVio::Close();
    return;
  }
  try {
    // SendScriptRequest does not test closed_, so this still goes out. A failure is ignored, as
    // the transport closes either way.
    SendScriptRequest(script_url_, 'x', false).reset();
  } catch (...) {
  }
  TDalVio::Close();
  // The keep-alive thread that closes the transport cannot wait for itself: it ends on its own,
  // and the transport's end frees it.
  if (OnTimerThread()) {
    timer_->Terminate();
    return;
  }
  // Waits for the thread before the parked failure is cleared, so that no late keep-alive can park
  // another.
  timer_.reset();
  {
    std::lock_guard guard(exception_lock_);
    pending_failure_.reset();
  }
  held_answer_.reset();
}

void TDalVioHttp::PostChunk(const Byte* data, Integer count) {
  RaiseThreadException();
  TOwned<TDalHttpWebRequest> request = CreateRequest(script_url_, 'w');
  request->SetMethod(rmPOST);
  request->SetContentLength(count);
  request->WriteBuffer(data, 0, count);
  TOwned<TDalHttpWebResponse> answer = request->GetResponse();
  // The chunk counts as written only when the script answers "OK:".
  CheckScriptResponse(*answer);
  ResetKeepAlive();
}

Integer TDalVioHttp::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (closed_.load()) return 0;
  Integer done = 0;
  while (done < count) {
    // If the third of three chunks fails, the result covers the first two; the failed chunk counts
    // as not taken at all.
    const Integer chunk = std::min(count - done, kMaxPostBytes);
    ClearLastError(dirWrite);
    try {
      PostChunk(buffer + offset + done, chunk);
    } catch (const SocketException& e) {
      // Caught ahead of its base class Exception, or the system's error code would be lost.
      SetLastError(dirWrite, e.Message(), e.ErrorCode());
      break;
    } catch (const Exception& e) {
      SetLastError(dirWrite, e.Message(), 0);
      break;
    }
    done += chunk;
  }
  return done;
}

Integer TDalVioHttp::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (closed_.load() || count <= 0) return 0;
  ClearLastError(dirRead);
  // An answer that brings nothing (the server has not spoken yet, or a held answer whose last
  // chunk came late) is no end of the session: the script is asked again, within the receive
  // timeout. A 0 would read as a closed connection to the caller.
  const UInt64 started = GetTickCount64();
  // A receive timeout of 0 or less counts as one second here.
  const UInt64 limitMs = static_cast<UInt64>(MillisecondsOf(std::max<Integer>(receive_timeout_, 1)));
  try {
    for (;;) {
      if (held_answer_ == nullptr) {
        // The flag has been checked and taken off, so the reads below deliver only data.
        held_answer_ = SendScriptRequest(script_url_, 'r', true);
        ResetKeepAlive();
      }
      const Integer n = held_answer_->Read(buffer, offset, count);
      // An answer with more to give is kept for the next read.
      if (n <= 0 || !held_answer_->WaitForData(0)) held_answer_.reset();
      if (n > 0) return n;
      // Another thread may have closed the transport meanwhile; this is answered as an end without
      // an error.
      if (closed_.load()) return 0;
      if (GetTickCount64() - started >= limitMs) {
        // The code tells the caller that this 0 is a timeout and not an orderly end, which has
        // code 0.
        SetLastError(dirRead, SocketErrorText(SErrorOnDataReading, ETIMEDOUT), ETIMEDOUT);
        return 0;
      }
      Sleep(20);
    }
  } catch (const SocketException& e) {
    // What is left of a failed answer is dropped, so the next read sends a new request.
    held_answer_.reset();
    SetLastError(dirRead, e.Message(), e.ErrorCode());
  } catch (const Exception& e) {
    held_answer_.reset();
    SetLastError(dirRead, e.Message(), 0);
  }
  return 0;
}

bool TDalVioHttp::WaitForData(Integer timeoutMs) {
  if (held_answer_ != nullptr) return true;
  // With a zero timeout no request is sent: only an answer already held counts as data.
  if (timeoutMs == 0) return false;
  const UInt64 started = GetTickCount64();
  while (!closed_.load()) {
    String failure;
    try {
      TOwned<TDalHttpWebRequest> request = CreateRequest(script_url_, 's');
      request->SetReadWriteTimeout(kStatusTimeout);
      TOwned<TDalHttpWebResponse> answer = request->GetResponse();
      Byte flag[3];
      if (ReadAnswer(*answer, flag, 3) < 3) throw HttpException(SHttpNoSuccessFlag);
      const String text(reinterpret_cast<const char*>(flag), 3);
      if (SameText(text, "OK:")) {
        ResetKeepAlive();
        return true;
      }
      // The script has given the session up: asking again would never end.
      if (SameText(text, "ER:")) failure = ScriptErrorText(text, *answer);
    } catch (const Exception&) {
    }
    if (!failure.empty()) {
      try {
        Close();
      } catch (...) {
      }
      // Set after Close, so that nothing recorded while closing replaces the script's text.
      SetLastError(dirRead, failure, 0);
      break;
    }
    // A time limit is kept: a silent server does not hold the caller for ever.
    if (timeoutMs > 0 && GetTickCount64() - started >= static_cast<UInt64>(timeoutMs)) {
      ResetKeepAlive();
      return false;
    }
    Sleep(20);
  }
  // A closed session counts as readable: the caller's next read returns 0 and so learns of the
  // end.
  return true;
}

bool TDalVioHttp::KeepAlive() {
  if (closed_.load()) return false;
  // The failure is rebuilt as an owned object, because the caught one does not outlive its handler
  // and another thread has to raise it.
  TOwned<Exception> failure;
  try {
    SendScriptRequest(script_url_, 'l', false).reset();
  } catch (const SocketException& e) {
    failure = MakeOwned<SocketException>(e.Message(), e.ErrorCode());
  } catch (const HttpException& e) {
    failure = MakeOwned<HttpException>(e.StatusCode(), e.ServerMessage(), e.Message());
  } catch (const Exception& e) {
    failure = MakeOwned<Exception>(e.Message());
  } catch (...) {
    failure = MakeOwned<Exception>(SUnknownSocketError);
  }
  if (failure != nullptr) {
    std::lock_guard guard(exception_lock_);
    // A newer failure replaces one that nobody has raised yet.
    pending_failure_ = std::move(failure);
  }
  // True even after a failure. If the script's answer was refused, CheckScriptResponse has already
  // closed the transport on this thread, and the next call would answer false.
  return true;
}

void TDalVioHttp::ResetKeepAlive() {
  if (timer_ != nullptr) timer_->Reset();
}

void TDalVioHttp::RaiseThreadException() {
  TOwned<Exception> failure;
  {
    std::lock_guard guard(exception_lock_);
    // Moving it out under the lock means a parked failure is raised once; raising it happens after
    // the lock is released.
    failure = std::move(pending_failure_);
  }
  if (failure != nullptr) failure->Raise();
}

}  // namespace halvoy
