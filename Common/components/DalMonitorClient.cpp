/*
 * Reports trace events to a monitor over TCP from a background thread, so that callers don't wait
 * for the network. The Send methods of TTraceMonitor build messages and put them in a ring; the
 * thread takes them out in order, connects when needed and writes them through
 * TSocketMessagePacker. TMessageReader and ReadMonitorMessage turn the same bytes back into
 * messages, so each Write and its Read must agree on field order. Separate locks cover adding to
 * the ring, the settings and the packer pointer. On shutdown the thread is ended before the ring
 * and packer are released.
 */
#include "Common/components/DalMonitorClient.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Common/vio/DalVioTcp.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TMessagePacker, TObject)
HALVOY_CLASS_IMPL(TMonitorMessage, TObject)
HALVOY_CLASS_IMPL(TEventMessage, TMonitorMessage)
HALVOY_CLASS_IMPL(TStartupMessage, TEventMessage)
HALVOY_CLASS_IMPL(TEventStartMessage, TEventMessage)
HALVOY_CLASS_IMPL(TEventEndMessage, TEventMessage)
HALVOY_CLASS_IMPL(TSocketMessagePacker, TMessagePacker)
HALVOY_CLASS_IMPL(TTraceMonitor, TObject)

namespace {

constexpr const char* SMessageIncomplete = "Monitor message is incomplete";
constexpr const char* SUnknownMessageType = "Unknown monitor message type %d";
constexpr const char* SMonitoringStarted = "%s monitoring is started";
constexpr const char* SMonitoringFinished = "%s monitoring is finished";

Integer ProcessID() { return static_cast<Integer>(getpid()); }

// The program name of the command line, else the executable's file.
WideString ExecutableName() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string first;
  // The arguments in this file are separated by zero bytes, so reading up to the first one gives
  // the program name alone.
  if (cmdline) std::getline(cmdline, first, '\0');
  if (first.empty()) {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // The link text comes without a terminating zero, hence the explicit length. On failure the
    // length is -1 and the name stays empty.
    if (length > 0) first.assign(path, static_cast<std::size_t>(length));
  }
  return Utf8ToWide(first);
}

WideString MonitorText(const char* format, const WideString& caption) {
  return Format(Utf8ToWide(format), {caption});
}

void WriteParams(TMessagePacker& packer, const TMsgSQLParams& params) {
  // The count goes first so that ReadParams knows how many groups of four strings follow.
  packer.WriteInteger(static_cast<Integer>(params.size()));
  for (const TMsgSQLParam& param : params) {
    packer.WriteString(param.Name);
    packer.WriteString(param.DataType);
    packer.WriteString(param.ParamType);
    packer.WriteString(param.Value);
  }
}

// A count read from the wire that cannot be met by the bytes left is damage, not a size.
Integer ReadCount(TMessageReader& reader) {
  const Integer count = reader.ReadInteger();
  // Only a negative count is refused here. One that is too large fails later, when an element read
  // from the remaining bytes runs into Need.
  if (count < 0) throw EReadError(SMessageIncomplete);
  return count;
}

void ReadParams(TMessageReader& reader, TMsgSQLParams& params) {
  const Integer count = ReadCount(reader);
  params.clear();
  // The list grows one element at a time instead of being sized from the count. Each parameter
  // takes at least 16 bytes, four length prefixes of 4, so a false count throws once the data runs
  // out.
  for (Integer i = 0; i < count; ++i) {
    TMsgSQLParam param;
    param.Name = reader.ReadString();
    param.DataType = reader.ReadString();
    param.ParamType = reader.ReadString();
    param.Value = reader.ReadString();
    params.push_back(std::move(param));
  }
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------------------

void TMessageReader::Need(std::size_t count) const {
  // The position never passes the size, so the subtraction can't wrap, as adding a huge count to
  // the position could. Each read calls this before it moves, so a failed read leaves the position
  // where it was.
  if (size_ - position_ < count) throw EReadError(SMessageIncomplete);
}

Byte TMessageReader::ReadByte() {
  Need(1);
  return data_[position_++];
}

Integer TMessageReader::ReadInteger() {
  Need(4);
  const Byte* p = data_ + position_;
  position_ += 4;
  // Most significant byte first, matching WriteInteger: 00 00 01 02 gives 258. The bytes are
  // widened to unsigned before shifting, so a high first byte doesn't shift into a sign bit.
  return static_cast<Integer>((Cardinal(p[0]) << 24) | (Cardinal(p[1]) << 16) | (Cardinal(p[2]) << 8) |
                              Cardinal(p[3]));
}

WideString TMessageReader::ReadString() {
  // The prefix counts UTF-8 bytes, not characters: "é" is stored as length 2 and two bytes.
  const Integer length = ReadCount(*this);
  Need(static_cast<std::size_t>(length));
  const char* p = reinterpret_cast<const char*>(data_ + position_);
  position_ += static_cast<std::size_t>(length);
  return Utf8ToWide(std::string_view(p, static_cast<std::size_t>(length)));
}

// ---- Messages ---------------------------------------------------------------------------------

void TMonitorMessage::Write(TMessagePacker& packer) const { packer.WriteInteger(ProcessId); }
void TMonitorMessage::Read(TMessageReader& reader) { ProcessId = reader.ReadInteger(); }

void TEventMessage::Write(TMessagePacker& packer) const {
  // Each derived message writes its base's fields first and then its own, and Read follows the
  // same order. There are no field tags, so a field added or moved on one side only shifts
  // everything after it.
  TMonitorMessage::Write(packer);
  packer.WriteInteger(EventType);
  packer.WriteString(Description);
}

void TEventMessage::Read(TMessageReader& reader) {
  TMonitorMessage::Read(reader);
  EventType = reader.ReadInteger();
  Description = reader.ReadString();
}

void TStartupMessage::Write(TMessagePacker& packer) const {
  TEventMessage::Write(packer);
  packer.WriteString(ExeName);
}

void TStartupMessage::Read(TMessageReader& reader) {
  TEventMessage::Read(reader);
  ExeName = reader.ReadString();
}

void TEventStartMessage::Write(TMessagePacker& packer) const {
  TEventMessage::Write(packer);
  packer.WriteInteger(EventID);
  // The tick count is unsigned but travels as a signed integer. Read casts it back, so values of
  // 2^31 and above survive the round trip.
  packer.WriteInteger(static_cast<Integer>(StartTime));
  packer.WriteInteger(ObjectID);
  packer.WriteString(ObjectName);
  packer.WriteInteger(ObjectType);
  packer.WriteString(ObjectTypeName);
  packer.WriteInteger(ParentID);
  packer.WriteString(ParentName);
  packer.WriteInteger(ParentType);
  packer.WriteString(ParentTypeName);
  packer.WriteString(SQL);
  WriteParams(packer, Params);
  packer.WriteInteger(static_cast<Integer>(CallStack.size()));
  for (const WideString& line : CallStack) packer.WriteString(line);
}

void TEventStartMessage::Read(TMessageReader& reader) {
  TEventMessage::Read(reader);
  EventID = reader.ReadInteger();
  StartTime = static_cast<Cardinal>(reader.ReadInteger());
  ObjectID = reader.ReadInteger();
  ObjectName = reader.ReadString();
  ObjectType = reader.ReadInteger();
  ObjectTypeName = reader.ReadString();
  ParentID = reader.ReadInteger();
  ParentName = reader.ReadString();
  ParentType = reader.ReadInteger();
  ParentTypeName = reader.ReadString();
  SQL = reader.ReadString();
  ReadParams(reader, Params);
  const Integer count = ReadCount(reader);
  // Emptied first, so that reading into a message already in use doesn't append to its old lines.
  CallStack.clear();
  for (Integer i = 0; i < count; ++i) CallStack.push_back(reader.ReadString());
}

void TEventEndMessage::Write(TMessagePacker& packer) const {
  TEventMessage::Write(packer);
  packer.WriteInteger(EventID);
  packer.WriteInteger(static_cast<Integer>(EndTime));
  packer.WriteInteger(Failed ? 1 : 0);
  packer.WriteString(ErrorText);
  WriteParams(packer, Params);
  packer.WriteInteger(RowsAffected);
}

void TEventEndMessage::Read(TMessageReader& reader) {
  TEventMessage::Read(reader);
  EventID = reader.ReadInteger();
  EndTime = static_cast<Cardinal>(reader.ReadInteger());
  Failed = reader.ReadInteger() != 0;
  ErrorText = reader.ReadString();
  ReadParams(reader, Params);
  RowsAffected = reader.ReadInteger();
}

// The type number comes first and selects the class, whose Read then takes the rest. The caller
// owns the result; an unknown type or short data ends in EReadError.
TOwned<TMonitorMessage> ReadMonitorMessage(TMessageReader& reader) {
  const Integer type = reader.ReadInteger();
  TOwned<TMonitorMessage> message;
  switch (type) {
    case kMsgEvent: message = MakeOwned<TEventMessage>(); break;
    case kMsgStartup: message = MakeOwned<TStartupMessage>(); break;
    case kMsgEventStart: message = MakeOwned<TEventStartMessage>(); break;
    case kMsgEventEnd: message = MakeOwned<TEventEndMessage>(); break;
    // A check consists of its type number alone, as CheckConnection sends it, so Read must not be
    // called: it would take the next message's first bytes for a process id.
    case kMsgCheck: return MakeOwned<TMonitorMessage>(kMsgCheck);
    default: throw EReadError(Format(SUnknownMessageType, {type}));
  }
  message->Read(reader);
  return message;
}

// ---- The socket packer ------------------------------------------------------------------------

TSocketMessagePacker::TSocketMessagePacker()
    : vio_(MakeOwned<TDalVioTcp>(String(), 0, ivIPv4)), buffer_(kInitialBufferSize) {}

TSocketMessagePacker::~TSocketMessagePacker() = default;

// Makes room for the given number of bytes, first by growing the buffer and, once it is at its
// maximum, by sending what it holds. A long message can therefore leave in several writes. Callers
// ask for 4 bytes at most.
void TSocketMessagePacker::Ensure(Integer needed) {
  const Integer size = BufferSize();
  if (size - offset_ >= needed) return;
  if (size < kMaxBufferSize) {
    // At least doubles the buffer, up to the maximum. With 1024 bytes, 1022 of them used and 4
    // needed, the choice is between 1026 and 2048, so it grows to 2048 if the maximum allows.
    const Integer grown = std::min(kMaxBufferSize, std::max(offset_ + needed, size * 2));
    buffer_.resize(static_cast<std::size_t>(grown));
  }
  if (BufferSize() - offset_ < needed) Flush();
}

void TSocketMessagePacker::Flush() {
  const Integer count = offset_;
  // Reset before the write, so the buffer counts as empty even when the write throws.
  offset_ = 0;
  if (count == 0) return;
  // A short write counts as a failure too, because the rest of the message would be missing from
  // the stream.
  if (vio_->Write(buffer_.data(), 0, count) < count) {
    String text;
    const Integer code = vio_->LastErrorCode();
    text = vio_->LastError();
    throw SocketException(text, code);
  }
}

void TSocketMessagePacker::WriteByte(Byte value) {
  Ensure(1);
  buffer_[static_cast<std::size_t>(offset_++)] = value;
}

void TSocketMessagePacker::WriteInteger(Integer value) {
  Ensure(4);
  const auto bits = static_cast<Cardinal>(value);
  Byte* p = buffer_.data() + offset_;
  p[0] = static_cast<Byte>(bits >> 24);
  p[1] = static_cast<Byte>(bits >> 16);
  p[2] = static_cast<Byte>(bits >> 8);
  p[3] = static_cast<Byte>(bits);
  offset_ += 4;
}

void TSocketMessagePacker::WriteString(const WideString& value) {
  const String bytes = WideToUtf8(value);
  WriteInteger(static_cast<Integer>(bytes.size()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Asking for a single byte is enough: the string is copied in pieces as large as the free
    // space, so one longer than the maximum buffer still passes through.
    Ensure(1);
    const std::size_t chunk = std::min(bytes.size() - done, static_cast<std::size_t>(BufferSize() - offset_));
    std::memcpy(buffer_.data() + offset_, bytes.data() + done, chunk);
    offset_ += static_cast<Integer>(chunk);
    done += chunk;
  }
}

// Returns false without trying while the last failure is more recent than ReconnectTimeout
// milliseconds, so an absent monitor doesn't cost a connect per message. With 5000 and a failure
// at tick 20000, calls up to tick 24999 are refused and one at 25000 tries again.
bool TSocketMessagePacker::Connect() {
  if (last_connect_failed_ &&
      GetTickCountDiff(last_connect_time_, GetTickCount()) < static_cast<Cardinal>(ReconnectTimeout)) {
    return false;
  }
  vio_->SetHost(Host.empty() ? String("localhost") : Host);
  vio_->SetPort(Port == 0 ? 1000 : Port);
  ++connect_attempts_;
  bool connected = false;
  try {
    connected = vio_->TryConnect();
  } catch (...) {
    vio_->Close();
    last_connect_failed_ = true;
    // Taken after the attempt, so the pause counts from its end however long it lasted.
    last_connect_time_ = GetTickCount();
    throw;
  }
  if (connected) {
    // Whole seconds by integer division: 2500 becomes 2.
    vio_->SetSendTimeout(SendTimeout / 1000);
    last_connect_failed_ = false;
    return true;
  }
  vio_->Close();
  last_connect_failed_ = true;
  last_connect_time_ = GetTickCount();
  return false;
}

void TSocketMessagePacker::Disconnect() { vio_->Close(); }

bool TSocketMessagePacker::CheckConnection() {
  if (vio_->GetConnected()) {
    try {
      // Drops leftovers of an earlier message so that only the check's 4 bytes are sent. The write
      // shows whether the connection still works; a failure closes it, and the return value then
      // reports that.
      offset_ = 0;
      WriteInteger(kMsgCheck);
      Flush();
    } catch (const SocketException&) {
      vio_->Close();
    }
  }
  return vio_->GetConnected();
}

// Socket errors end here: the connection is closed and the message is lost, but the caller sees no
// exception. The next CheckConnection returns false, which leads ProcessRing to connect again.
void TSocketMessagePacker::SendMessage(const TMonitorMessage& message) {
  offset_ = 0;
  try {
    WriteInteger(message.MessageType);
    message.Write(*this);
    Flush();
  } catch (const SocketException&) {
    offset_ = 0;
    vio_->Close();
  }
}

// Called from the stopping thread while the sending thread may be inside a connect or a write, in
// order to break that call off.
void TSocketMessagePacker::Abort() { vio_->AbortSocket(); }

// ---- The sending thread -----------------------------------------------------------------------

class TEventSendThread : public TThread {
  HALVOY_CLASS(TEventSendThread, TThread)
 public:
  TEventSendThread(TTraceMonitor* monitor, TEvent* newMessage)
      : TThread(true), monitor_(monitor), new_message_(newMessage) {}
  TEvent& EndEvent() noexcept { return end_event_; }
  // The thread's own stop flag, not Terminate: a thread terminated before it ran would skip its
  // Execute, and with it what waits in the ring.
  void RequestStop() {
    // The flag is set before the event, so the wake-up it causes finds the flag already true.
    stop_ = true;
    new_message_->SetEvent();
  }

 protected:
  void Execute() override {
    try {
      // What was queued before the stop is still sent (the finish message among it), unless the
      // stop has given up waiting.
      while (true) {
        // Several signals may merge into one wake-up, which does no harm because ProcessRing runs
        // until the ring is empty. The stop flag is tested only after that pass.
        new_message_->WaitFor(INFINITE);
        monitor_->ProcessRing();
        if (stop_.load()) break;
      }
    } catch (...) {
      // Signalled on the failure path as well, or BeforeDestruction would go on waiting for an end
      // that has already come.
      end_event_.SetEvent();
      throw;
    }
    end_event_.SetEvent();
  }

 private:
  TTraceMonitor* monitor_;
  TEvent* new_message_;
  std::atomic<bool> stop_{false};
  TEvent end_event_{true, false};
};
HALVOY_CLASS_IMPL(TEventSendThread, TThread)

// ---- The monitor ------------------------------------------------------------------------------

TTraceMonitor::TTraceMonitor()
    : ring_(static_cast<std::size_t>(kRingSize), nullptr), new_message_(MakeOwned<TEvent>(false, false)) {}

TTraceMonitor::~TTraceMonitor() = default;

// The order matters: the thread ends first, then what is left in the ring is freed, and the packer
// goes last, since the thread uses both.
void TTraceMonitor::BeforeDestruction() {
  if (thread_ != nullptr) {
    thread_->RequestStop();
    // A connect to an unreachable host or a stalled send may hold the thread past the wait: the
    // transport is aborted under it until it returns.
    Cardinal wait = kStopWaitMs;
    // The first wait gives queued messages time to go out. After it, each round aborts the
    // transport again, because the thread may have begun another blocking call since the last
    // abort.
    while (thread_->EndEvent().WaitFor(wait) != wrSignaled && !thread_->Finished()) {
      drop_queued_ = true;
      // ProcessRing creates the packer under this lock, so the pointer can't change between the
      // test and the call.
      std::lock_guard lock(packer_lock_);
      if (packer_ != nullptr) packer_->Abort();
      wait = kAbortRetryMs;
    }
    thread_->WaitFor();
    thread_.reset();
  }
  for (Integer head = head_.load(); head != tail_.load(); head = (head + 1) % kRingSize) {
    FreeMessage(ring_[static_cast<std::size_t>(head)]);
  }
  head_ = tail_.load();
  packer_.reset();
  TObject::BeforeDestruction();
}

bool TTraceMonitor::IsStartupMessage(const TMonitorMessage* message) {
  std::lock_guard lock(settings_lock_);
  return message == startup_message_.get();
}

// The startup message belongs to startup_message_ and may be queued many times, so it is never
// freed here. Ring entries of other kinds are owned by the ring.
void TTraceMonitor::FreeMessage(TMonitorMessage* message) {
  if (!IsStartupMessage(message)) FreeObject(message);
}

// Takes ownership of the message in both outcomes: it is queued, or freed at once when the ring is
// full. Callers must not touch it afterwards.
bool TTraceMonitor::AddEvent(TMonitorMessage* message) {
  {
    std::lock_guard lock(ring_lock_);
    const Integer tail = tail_.load(std::memory_order_relaxed);
    // One slot stays unused, so that equal indexes always mean empty; the ring holds at most
    // kRingSize - 1 messages.
    const Integer next = (tail + 1) % kRingSize;
    if (next != head_.load(std::memory_order_acquire)) {
      ring_[static_cast<std::size_t>(tail)] = message;
      // The release store makes the filled slot visible to the thread, which reads the index with
      // acquire. Storing it before the slot was written would let the thread read an old pointer.
      tail_.store(next, std::memory_order_release);
      if (thread_ == nullptr) {
        thread_ = MakeOwned<TEventSendThread>(this, new_message_.get());
        thread_->Resume();
      }
      new_message_->SetEvent();
      return true;
    }
  }
  FreeMessage(message);
  return false;
}

Integer TTraceMonitor::QueuedCount() const noexcept {
  const Integer count = tail_.load() - head_.load();
  // A negative difference means the tail has wrapped: with the head at kRingSize - 3 and the tail
  // at 2, the count is 5.
  return count < 0 ? count + kRingSize : count;
}

Integer TTraceMonitor::ConnectAttempts() const {
  std::lock_guard lock(packer_lock_);
  return packer_ == nullptr ? 0 : packer_->ConnectAttempts();
}

void TTraceMonitor::Configure(const String& host, Integer port, Integer reconnectTimeout, Integer sendTimeout,
                              const WideString& caption, bool designing) {
  // New settings reach the packer only when ProcessRing next opens a connection; one already open
  // keeps the old ones.
  std::lock_guard lock(settings_lock_);
  Host = host;
  Port = port;
  ReconnectTimeout = reconnectTimeout;
  SendTimeout = sendTimeout;
  Caption = caption;
  Designing = designing;
}

// Built once and then reused, so its description keeps the caption that was set at the first call.
TStartupMessage* TTraceMonitor::StartupMessage() {
  std::lock_guard lock(settings_lock_);
  if (startup_message_ == nullptr) {
    auto message = MakeOwned<TStartupMessage>();
    message->ProcessId = ProcessID();
    message->EventType = kEventStartup;
    message->Description = MonitorText(SMonitoringStarted, Caption);
    message->ExeName = ExecutableName();
    startup_message_ = std::move(message);
  }
  return startup_message_.get();
}

void TTraceMonitor::SendStartup() { AddEvent(StartupMessage()); }

void TTraceMonitor::SendFinish() {
  auto message = MakeOwned<TEventMessage>();
  message->ProcessId = ProcessID();
  message->EventType = kEventFinish;
  {
    std::lock_guard lock(settings_lock_);
    message->Description = MonitorText(SMonitoringFinished, Caption);
  }
  AddEvent(message.release());
}

void TTraceMonitor::SendEventStart(TMonitorEvent& event) {
  auto message = MakeOwned<TEventStartMessage>();
  // Written back into the caller's event, so that passing the same event to SendEventEnd later
  // ties the two messages together.
  event.EventID = ++last_event_id_;
  message->ProcessId = ProcessID();
  message->EventType = event.EventType;
  message->Description = event.Description;
  message->StartTime = GetTickCount();
  message->EventID = event.EventID;
  static_cast<TMonitorEventDetail&>(*message) = event;
  AddEvent(message.release());
}

void TTraceMonitor::SendEventEnd(const TMonitorEvent& event) {
  auto message = MakeOwned<TEventEndMessage>();
  message->ProcessId = ProcessID();
  message->EventType = event.EventType;
  message->Description = event.Description;
  message->EndTime = GetTickCount();
  // An event that never got an id from SendEventStart takes the latest one issued.
  message->EventID = event.EventID != 0 ? event.EventID : last_event_id_.load();
  message->Failed = event.Failed;
  message->ErrorText = event.ErrorText;
  message->Params = event.Params;
  message->RowsAffected = event.RowsAffected;
  AddEvent(message.release());
}

// The test is not passive: on an open connection it sends a check, which happens before each
// queued message.
bool TTraceMonitor::PackerConnected() { return packer_ != nullptr && packer_->CheckConnection(); }

// Runs on the sending thread, the one place that moves the head. A message is either sent or, if
// there is no connection, dropped; nothing is put back for a later try.
void TTraceMonitor::ProcessRing() {
  busy_ = true;
  Integer head = head_.load(std::memory_order_relaxed);
  while (head != tail_.load(std::memory_order_acquire)) {
    // Set once the stop has run out of patience. The remaining messages stay in the ring for
    // BeforeDestruction to free.
    if (drop_queued_.load()) break;
    TMonitorMessage* message = ring_[static_cast<std::size_t>(head)];
    const auto* event = dynamic_cast<const TEventMessage*>(message);
    const bool finish = event != nullptr && event->EventType == kEventFinish;
    bool justConnected = false;
    bool canSend = PackerConnected();
    // A finish message never opens a connection.
    if (!canSend && !finish) {
      if (packer_ == nullptr) {
        // Other threads read the pointer in ConnectAttempts and BeforeDestruction, so it is
        // assigned under the lock. This thread is its only writer while it runs and reads it
        // without.
        std::lock_guard lock(packer_lock_);
        packer_ = MakeOwned<TSocketMessagePacker>();
      }
      {
        std::lock_guard lock(settings_lock_);
        packer_->Host = Host;
        packer_->Port = Port;
        packer_->ReconnectTimeout = ReconnectTimeout;
        packer_->SendTimeout = SendTimeout;
      }
      canSend = packer_->Connect();
      justConnected = canSend;
    }
    if (canSend) {
      // Each new connection begins with the startup message, so the receiver learns which program
      // is talking. If the queued message is that one, it isn't sent twice.
      if (justConnected && !IsStartupMessage(message)) packer_->SendMessage(*StartupMessage());
      packer_->SendMessage(*message);
      if (finish) packer_->Disconnect();
    }
    FreeMessage(message);
    ring_[static_cast<std::size_t>(head)] = nullptr;
    head = (head + 1) % kRingSize;
    // The slot is handed back only after the message has been freed and the entry cleared; the
    // release pairs with the acquire in AddEvent, which may then reuse the slot.
    head_.store(head, std::memory_order_release);
  }
  busy_ = false;
}

// ---- The process-wide client ------------------------------------------------------------------

namespace {
std::mutex& GlobalMonitorLock() {
  // Held in a function, so it is constructed on first use, whichever file's start-up code asks
  // first.
  static std::mutex lock;
  return lock;
}
TOwned<TTraceMonitor>& GlobalMonitor() {
  static TOwned<TTraceMonitor> monitor;
  return monitor;
}
}  // namespace

TTraceMonitor* GetTraceMonitor() {
  std::lock_guard lock(GlobalMonitorLock());
  if (GlobalMonitor() == nullptr) GlobalMonitor() = MakeOwned<TTraceMonitor>();
  return GlobalMonitor().get();
}

void FinishTraceMonitor() {
  std::lock_guard lock(GlobalMonitorLock());
  // Does nothing when no monitor was ever made; creating one only to report its end would be
  // pointless.
  if (GlobalMonitor() != nullptr) GlobalMonitor()->SendFinish();
}

void FinalizeDalMonitorClient() {
  // Declared outside the locked block, so the monitor is destroyed after the lock is released. Its
  // destruction waits for the sending thread, and holding the lock meanwhile would block
  // GetTraceMonitor for that time.
  TOwned<TTraceMonitor> monitor;
  {
    std::lock_guard lock(GlobalMonitorLock());
    monitor = std::move(GlobalMonitor());
  }
}

}  // namespace halvoy
