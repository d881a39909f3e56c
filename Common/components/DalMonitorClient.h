// The client of an outside monitor program: trace events as messages, packed big-endian with UTF-8
// texts and sent over TCP by one sending thread fed from a bounded ring.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TDalVioTcp;
class TEvent;
class TEventSendThread;

// Message types on the wire; kMsgCheck is the connection check, which has no fields.
enum : Integer {
  kMsgEvent = 1,
  kMsgStartup = 2,
  kMsgEventStart = 4,
  kMsgEventEnd = 5,
  kMsgCheck = 6,
};

// Event types of the monitor's own messages; the monitor component numbers its events from 2.
enum : Integer { kEventStartup = 0, kEventFinish = 1 };

// One parameter as the monitor component renders it.
struct TMsgSQLParam {
  WideString Name;
  WideString DataType;
  WideString ParamType;
  WideString Value;
  bool operator==(const TMsgSQLParam&) const = default;
};
using TMsgSQLParams = std::vector<TMsgSQLParam>;

// Writes the wire's integers, bytes and texts.
class TMessagePacker : public TObject {
  HALVOY_CLASS(TMessagePacker, TObject)
 public:
  virtual void WriteByte(Byte value) = 0;
  // 4 bytes, most significant first.
  virtual void WriteInteger(Integer value) = 0;
  // The UTF-8 byte count as an integer, then the bytes.
  virtual void WriteString(const WideString& value) = 0;
};

// Reads what a packer wrote: the monitor program's side. A message cut short raises
// EReadError "Monitor message is incomplete".
class TMessageReader {
 public:
  TMessageReader(const Byte* data, std::size_t size) noexcept : data_(data), size_(size) {}
  Byte ReadByte();
  Integer ReadInteger();
  WideString ReadString();
  std::size_t Position() const noexcept { return position_; }
  bool AtEnd() const noexcept { return position_ >= size_; }

 private:
  void Need(std::size_t count) const;
  const Byte* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class TMonitorMessage : public TObject {
  HALVOY_CLASS(TMonitorMessage, TObject)
 public:
  explicit TMonitorMessage(Integer messageType = 0) noexcept : MessageType(messageType) {}
  // The fields after the message type, which the sender writes first.
  virtual void Write(TMessagePacker& packer) const;
  // Reads the fields after the message type.
  virtual void Read(TMessageReader& reader);

  Integer MessageType;
  Integer ProcessId = 0;
};

class TEventMessage : public TMonitorMessage {
  HALVOY_CLASS(TEventMessage, TMonitorMessage)
 public:
  explicit TEventMessage(Integer messageType = kMsgEvent) noexcept : TMonitorMessage(messageType) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageReader& reader) override;

  Integer EventType = 0;
  WideString Description;
};

class TStartupMessage : public TEventMessage {
  HALVOY_CLASS(TStartupMessage, TEventMessage)
 public:
  TStartupMessage() noexcept : TEventMessage(kMsgStartup) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageReader& reader) override;

  WideString ExeName;
};

// What an event start carries about the traced object and its statement.
struct TMonitorEventDetail {
  Integer ObjectID = 0;
  WideString ObjectName;
  Integer ObjectType = 0;
  WideString ObjectTypeName;
  Integer ParentID = 0;
  WideString ParentName;
  Integer ParentType = 0;
  WideString ParentTypeName;
  WideString SQL;
  TMsgSQLParams Params;
  std::vector<WideString> CallStack;
};

class TEventStartMessage : public TEventMessage, public TMonitorEventDetail {
  HALVOY_CLASS(TEventStartMessage, TEventMessage)
 public:
  TEventStartMessage() noexcept : TEventMessage(kMsgEventStart) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageReader& reader) override;

  Integer EventID = 0;
  Cardinal StartTime = 0;
};

class TEventEndMessage : public TEventMessage {
  HALVOY_CLASS(TEventEndMessage, TEventMessage)
 public:
  TEventEndMessage() noexcept : TEventMessage(kMsgEventEnd) {}
  void Write(TMessagePacker& packer) const override;
  void Read(TMessageReader& reader) override;

  Integer EventID = 0;
  Cardinal EndTime = 0;
  bool Failed = false;
  WideString ErrorText;
  TMsgSQLParams Params;
  Integer RowsAffected = 0;
};

// A message of any type read whole (type first), of the class its type names; EReadError
// "Unknown monitor message type %d" for another type.
TOwned<TMonitorMessage> ReadMonitorMessage(TMessageReader& reader);

// The packer over a growing buffer flushed to a TCP transport.
class TSocketMessagePacker : public TMessagePacker {
  HALVOY_CLASS(TSocketMessagePacker, TMessagePacker)
 public:
  static constexpr Integer kInitialBufferSize = 1024;
  static constexpr Integer kMaxBufferSize = 32768;

  TSocketMessagePacker();
  ~TSocketMessagePacker() override;

  void WriteByte(Byte value) override;
  void WriteInteger(Integer value) override;
  void WriteString(const WideString& value) override;

  // False without trying while the last attempt failed less than ReconnectTimeout ago.
  bool Connect();
  void Disconnect();
  // Sends the connection check when connected; whether still connected.
  bool CheckConnection();
  // Sends one message; a socket failure closes the transport and is not raised.
  void SendMessage(const TMonitorMessage& message);
  // Stops a connect or a send under way on another thread; the transport stays usable.
  void Abort();

  String Host;
  Integer Port = 0;
  Integer ReconnectTimeout = 5000;
  Integer SendTimeout = 1000;

  Integer BufferSize() const noexcept { return static_cast<Integer>(buffer_.size()); }
  // Attempts that reached the transport (throttled ones are not counted).
  Integer ConnectAttempts() const noexcept { return connect_attempts_.load(); }

 private:
  void Ensure(Integer needed);
  void Flush();

  TOwned<TDalVioTcp> vio_;
  TBytes buffer_;
  Integer offset_ = 0;
  bool last_connect_failed_ = false;
  Cardinal last_connect_time_ = 0;
  std::atomic<Integer> connect_attempts_{0};
};

// What the monitor component hands over for one traced event.
struct TMonitorEvent : TMonitorEventDetail {
  Integer EventID = 0;
  Integer EventType = 0;
  WideString Description;
  bool Failed = false;
  WideString ErrorText;
  Integer RowsAffected = 0;
};

// The sender: producers on any thread queue messages in a ring of kRingSize slots (one stays
// free), the sending thread connects on demand, starts every connection with the startup message
// and drops what it cannot send.
class TTraceMonitor : public TObject {
  HALVOY_CLASS(TTraceMonitor, TObject)
 public:
  static constexpr Integer kRingSize = 1001;
  // How long stopping waits for the thread before it aborts the transport under it.
  static constexpr Cardinal kStopWaitMs = 2000;
  // Then it aborts again at this pace until the thread has returned.
  static constexpr Cardinal kAbortRetryMs = 50;

  TTraceMonitor();
  ~TTraceMonitor() override;
  // Stops the sending thread: flag, wake, a bounded wait in which what was queued is still sent,
  // then the rest is dropped and the transport aborted so that a connect or send under way
  // returns, and the thread is joined. Never killed.
  void BeforeDestruction() override;

  // Set before the first message; later changes go through Configure.
  String Host;
  Integer Port = 0;
  Integer ReconnectTimeout = 5000;
  Integer SendTimeout = 1000;
  WideString Caption;
  bool Designing = false;
  // Changes the settings while the sending thread may be reading them.
  void Configure(const String& host, Integer port, Integer reconnectTimeout, Integer sendTimeout,
                 const WideString& caption, bool designing);

  // Queue the startup message ("%s monitoring is started") or a finish message.
  void SendStartup();
  void SendFinish();
  // Queue an event; the start call gives the event its new id.
  void SendEventStart(TMonitorEvent& event);
  void SendEventEnd(const TMonitorEvent& event);

  // Messages waiting in the ring.
  Integer QueuedCount() const noexcept;
  Integer LastEventID() const noexcept { return last_event_id_.load(); }
  // Attempts that reached the transport so far.
  Integer ConnectAttempts() const;
  // The sending thread's pass over the ring is done and nothing waits.
  bool Idle() const noexcept { return QueuedCount() == 0 && !busy_.load(); }

 private:
  friend class TEventSendThread;
  // Whether the ring took message; a message it refused is freed, unless it is the startup one.
  bool AddEvent(TMonitorMessage* message);
  TStartupMessage* StartupMessage();
  // The startup message is made on a producer's thread while the sending thread compares.
  bool IsStartupMessage(const TMonitorMessage* message);
  void ProcessRing();
  bool PackerConnected();
  void FreeMessage(TMonitorMessage* message);

  TOwned<TStartupMessage> startup_message_;
  TOwned<TSocketMessagePacker> packer_;
  mutable std::mutex packer_lock_;  // creation and Abort against the sending thread
  std::mutex settings_lock_;        // the settings above and the startup message's creation
  TOwned<TEventSendThread> thread_;
  std::atomic<Integer> last_event_id_{0};
  std::vector<TMonitorMessage*> ring_;
  // Producers move the tail under ring_lock_; the sending thread alone moves the head.
  std::atomic<Integer> head_{0};
  std::atomic<Integer> tail_{0};
  std::mutex ring_lock_;
  TOwned<TEvent> new_message_;
  std::atomic<bool> busy_{false};
  // Set when stopping has waited long enough: what still waits is dropped, not sent.
  std::atomic<bool> drop_queued_{false};
};

// The process-wide monitor client, made on first request.
TTraceMonitor* GetTraceMonitor();
// Queues the finish message when the client exists.
void FinishTraceMonitor();
// Frees the process-wide client (library finalisation).
void FinalizeDalMonitorClient();

}  // namespace halvoy
