/*
 * Checks how monitor messages become bytes and are read back, how the socket packer sends them,
 * and how the trace monitor queues them for a sender that works beside the caller. The message
 * tests write into a memory packer and decode its bytes; the others send over loopback to a
 * listener that collects the bytes of each connection and decodes them on demand. Because sending
 * and receiving go on beside the test, results are awaited by polling with a time limit, not read
 * at once. Events travel behind a startup message that opens the connection, and a finish message
 * ends it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Common/components/DalMonitorClient.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "tests/Common/components/MonitorListener.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TMonitorListener;

// Writes into memory what a socket packer would send.
class TBytesPacker : public TMessagePacker {
 public:
  void WriteByte(Byte value) override { bytes.push_back(value); }
  void WriteInteger(Integer value) override {
    // High byte first: shifts of 24, 16, 8 and 0 turn 0x01020304 into 1, 2, 3, 4. The cast to
    // Cardinal makes the shift work on an unsigned value, so -1 gives four bytes of 0xFF.
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<Byte>(static_cast<Cardinal>(value) >> shift));
  }
  void WriteString(const WideString& value) override {
    const String utf8 = WideToUtf8(value);
    // The count is in UTF-8 bytes, not characters: 가 is one character but goes out as the count 3
    // followed by EA B0 80.
    WriteInteger(static_cast<Integer>(utf8.size()));
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  }
  void Add(const TMonitorMessage& message) {
    // Write sends the fields alone, so the type has to go in front here; ReadMonitorMessage needs
    // it first to know which message to make.
    WriteInteger(message.MessageType);
    message.Write(*this);
  }
  // Grows with each write until a test clears it, so several messages can lie one behind the other
  // as in a stream.
  std::vector<Byte> bytes;
};

// Polls a condition every 5 ms until it holds or the limit passes. The condition is tested before
// the clock, so one that already holds gives true even with a limit of zero. The steady clock
// keeps a change of the system time from stretching or cutting the wait.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A port nobody listens on: bound once, then closed.
int ClosedPort() {
  // The port is read before the listener is destroyed on return, and its destructor closes the
  // socket, so a connect to the port then fails.
  TMonitorListener listener;
  return listener.Port();
}

// A start message whose values sit at the edges: a time above the signed range, a negative object
// id, text outside ASCII, a parameter with an empty text in it and an empty call stack entry.
TEventStartMessage SampleStart() {
  TEventStartMessage start;
  start.ProcessId = 77;
  start.EventType = 10;
  start.Description = u"SQL Execute: select 1";
  start.EventID = 5;
  start.StartTime = 0xFFFFFFF0u;
  start.ObjectID = -2;
  start.ObjectName = u"Q1";
  start.ObjectType = 4;
  start.ObjectTypeName = u"TOmniQuery";
  start.ParentID = 9;
  start.ParentName = u"C1";
  start.ParentType = 1;
  start.ParentTypeName = u"TOmniConnection";
  start.SQL = u"select :p1, :p2 -- 환자";
  start.Params = {{u"p1", u"String[3]", u"IN", u"'abc'"}, {u"p2", u"Integer", u"", u"<NULL>"}};
  start.CallStack = {u"frame 1", u""};
  return start;
}

TEST(MonitorMessages, WireBytesAreBigEndianWithUtf8Texts) {
  TBytesPacker packer;
  TEventMessage event;
  // Four different bytes, so a wrong byte order shows. The expected bytes are the message type 1,
  // this process id, the event type 2 and the empty description.
  event.ProcessId = 0x01020304;
  event.EventType = 2;
  packer.Add(event);
  // An empty text is its count alone: four zero bytes.
  EXPECT_EQ(packer.bytes, (std::vector<Byte>{0, 0, 0, 1, 1, 2, 3, 4, 0, 0, 0, 2, 0, 0, 0, 0}));

  packer.bytes.clear();
  TStartupMessage startup;
  // No event type is set here, which accounts for the four zero bytes after the four of 0xFF.
  startup.ProcessId = -1;
  startup.Description = u"가";
  startup.ExeName = u"a";
  packer.Add(startup);
  EXPECT_EQ(packer.bytes, (std::vector<Byte>{0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                             0, 0, 0, 3, 0xEA, 0xB0, 0x80, 0,    0, 0, 1, 'a'}));
}

TEST(MonitorMessages, EveryTypeReadsBackWhatWasWritten) {
  TBytesPacker packer;
  const TEventStartMessage start = SampleStart();
  TEventEndMessage end;
  end.ProcessId = 77;
  end.EventType = 10;
  end.EventID = 5;
  end.EndTime = 123;
  end.Failed = true;
  end.ErrorText = u"relation \"x\" does not exist";
  end.Params = start.Params;
  end.RowsAffected = 42;
  packer.Add(start);
  packer.Add(end);
  // A connection check is the bare type without fields, so the stream ends right after these four
  // bytes and must still count as complete.
  packer.WriteInteger(kMsgCheck);

  // Decode stops quietly at the first message it cannot read, so the count of three is what shows
  // that none was cut short.
  auto messages = TMonitorListener::Decode(packer.bytes);
  ASSERT_EQ(messages.size(), 3u);
  auto* readStart = dynamic_cast<TEventStartMessage*>(messages[0].get());
  ASSERT_NE(readStart, nullptr);
  EXPECT_EQ(readStart->ProcessId, 77);
  EXPECT_EQ(readStart->Description, start.Description);
  EXPECT_EQ(readStart->StartTime, start.StartTime);
  EXPECT_EQ(readStart->ObjectID, -2);
  EXPECT_EQ(readStart->ObjectName, u"Q1");
  EXPECT_EQ(readStart->ParentTypeName, u"TOmniConnection");
  EXPECT_EQ(readStart->SQL, start.SQL);
  EXPECT_EQ(readStart->Params, start.Params);
  EXPECT_EQ(readStart->CallStack, start.CallStack);
  auto* readEnd = dynamic_cast<TEventEndMessage*>(messages[1].get());
  ASSERT_NE(readEnd, nullptr);
  EXPECT_TRUE(readEnd->Failed);
  EXPECT_EQ(readEnd->ErrorText, end.ErrorText);
  EXPECT_EQ(readEnd->Params, end.Params);
  EXPECT_EQ(readEnd->RowsAffected, 42);
  EXPECT_EQ(messages[2]->MessageType, kMsgCheck);
}

TEST(MonitorMessages, DamagedInputIsRefusedNotReadPastItsEnd) {
  TBytesPacker packer;
  packer.Add(SampleStart());
  // The cuts fall inside the type itself (3 of its 4 bytes), a little way into the fields, and one
  // byte before the end.
  for (std::size_t cut : {std::size_t{3}, std::size_t{20}, packer.bytes.size() - 1}) {
    TMessageReader reader(packer.bytes.data(), cut);
    // The bytes behind the cut still exist in the packer, so reading too far would not crash here;
    // only the raised message shows that the reader kept to the length it was given.
    EXPECT_EQ(RaisedMessage<EReadError>([&] { ReadMonitorMessage(reader); }), "Monitor message is incomplete")
        << cut;
  }
  // Four more bytes follow the type 3, so the refusal is about the type and not about missing
  // input.
  std::vector<Byte> unknown{0, 0, 0, 3, 0, 0, 0, 0};
  TMessageReader reader(unknown.data(), unknown.size());
  EXPECT_EQ(RaisedMessage<EReadError>([&] { ReadMonitorMessage(reader); }), "Unknown monitor message type 3");
  // A text whose count runs past the bytes, and a negative count.
  std::vector<Byte> longText{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 0, 'x'};
  // The count 0x7F000000 asks for about two billion bytes where a single one is left.
  TMessageReader longReader(longText.data(), longText.size());
  EXPECT_EQ(RaisedMessage<EReadError>([&] { ReadMonitorMessage(longReader); }),
            "Monitor message is incomplete");
  std::vector<Byte> negative{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // 0xFFFFFFFF is -1 as a signed count. It is smaller than whatever remains, so comparing it with
  // the bytes left would let it pass; it needs a refusal of its own.
  TMessageReader negativeReader(negative.data(), negative.size());
  EXPECT_EQ(RaisedMessage<EReadError>([&] { ReadMonitorMessage(negativeReader); }),
            "Monitor message is incomplete");
}

TEST(MonitorPacker, LongTextGoesInChunksWithinTheBufferLimit) {
  TMonitorListener listener;
  TOwned<TSocketMessagePacker> packer = MakeOwned<TSocketMessagePacker>();
  packer->Host = "127.0.0.1";
  packer->Port = listener.Port();
  EXPECT_EQ(packer->BufferSize(), TSocketMessagePacker::kInitialBufferSize);
  ASSERT_TRUE(packer->Connect());
  TEventStartMessage start = SampleStart();
  start.SQL = WideString(40000, u'x');
  // The last character takes three bytes in UTF-8, so the text is 39999 + 3 = 40002 bytes long; a
  // sender counting characters would cut it short.
  start.SQL[39999] = u'한';
  packer->SendMessage(start);
  // The large text made the buffer grow from its initial size, and the growth stopped at the
  // maximum.
  EXPECT_EQ(packer->BufferSize(), TSocketMessagePacker::kMaxBufferSize);
  ASSERT_TRUE(
      listener.WaitFor([](const auto& messages) { return !messages.empty() && messages[0].size() == 1; }));
  // SendMessage may return before the listener has read everything, so the messages are fetched
  // only after the wait has seen one decode whole.
  auto messages = listener.Messages();
  auto* read = dynamic_cast<TEventStartMessage*>(messages[0][0].get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->SQL, start.SQL);
  EXPECT_EQ(read->CallStack, start.CallStack);
  EXPECT_TRUE(packer->CheckConnection());
}

TEST(MonitorPacker, FailedConnectsAreThrottledByTheReconnectTimeout) {
  TOwned<TSocketMessagePacker> packer = MakeOwned<TSocketMessagePacker>();
  packer->Host = "127.0.0.1";
  packer->Port = ClosedPort();
  // A minute is far longer than this test runs, so the second Connect falls inside the timeout and
  // answers false without a new attempt.
  packer->ReconnectTimeout = 60000;
  EXPECT_FALSE(packer->Connect());
  EXPECT_FALSE(packer->Connect());
  // Checking the connection does not get round the timeout either: the count of attempts stays at
  // 1.
  EXPECT_FALSE(packer->CheckConnection());
  EXPECT_EQ(packer->ConnectAttempts(), 1);
  // With no timeout the next call tries again at once, which brings the count to 2.
  packer->ReconnectTimeout = 0;
  EXPECT_FALSE(packer->Connect());
  EXPECT_EQ(packer->ConnectAttempts(), 2);
}

TEST(TraceMonitor, EveryConnectionStartsWithTheStartupMessage) {
  TMonitorListener listener;
  TOwned<TTraceMonitor> monitor = MakeOwned<TTraceMonitor>();
  monitor->Host = "127.0.0.1";
  monitor->Port = listener.Port();
  monitor->Caption = u"OmniDAC";
  TMonitorEvent event;
  event.EventType = 10;
  event.SQL = u"select 1";
  monitor->SendEventStart(event);
  // The id is written back into the caller's event, and numbering begins at 1.
  EXPECT_EQ(event.EventID, 1);
  TMonitorEvent end;
  end.EventType = 10;
  end.RowsAffected = 3;
  monitor->SendEventEnd(end);  // no id: the last one given
  // Three messages on one connection: the startup, which the monitor puts in front by itself, then
  // the start and the end.
  ASSERT_TRUE(listener.WaitFor([](const auto& m) { return m.size() == 1 && m[0].size() == 3; }));
  auto messages = listener.Messages();
  auto* startup = dynamic_cast<TStartupMessage*>(messages[0][0].get());
  ASSERT_NE(startup, nullptr);
  EXPECT_EQ(startup->EventType, kEventStartup);
  EXPECT_EQ(startup->Description, u"OmniDAC monitoring is started");
  EXPECT_FALSE(startup->ExeName.empty());
  EXPECT_EQ(startup->ProcessId, static_cast<Integer>(getpid()));
  auto* start = dynamic_cast<TEventStartMessage*>(messages[0][1].get());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->EventID, 1);
  EXPECT_EQ(start->SQL, u"select 1");
  auto* finished = dynamic_cast<TEventEndMessage*>(messages[0][2].get());
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->EventID, 1);
  EXPECT_EQ(finished->RowsAffected, 3);

  // The finish message closes the connection; the next event opens a new one, startup first.
  monitor->SendFinish();
  // Waits until the sender has worked off the finish message, so the next event meets a monitor
  // without a connection.
  ASSERT_TRUE(WaitUntil([&] { return monitor->Idle(); }));
  // The same event object is sent again and gets a new id; numbering runs on across connections.
  monitor->SendEventStart(event);
  EXPECT_EQ(event.EventID, 2);
  ASSERT_TRUE(listener.WaitFor([](const auto& m) { return m.size() == 2 && m[1].size() == 2; }));
  // Fetched anew, as the first list was decoded before the finish message came; the first
  // connection now holds 3 + 1 = 4 messages. The assignment frees the old messages, so startup,
  // start and finished must not be used from here on.
  messages = listener.Messages();
  ASSERT_EQ(messages[0].size(), 4u);
  auto* finish = dynamic_cast<TEventMessage*>(messages[0][3].get());
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->EventType, kEventFinish);
  EXPECT_EQ(finish->Description, u"OmniDAC monitoring is finished");
  EXPECT_NE(dynamic_cast<TStartupMessage*>(messages[1][0].get()), nullptr);
  EXPECT_NE(dynamic_cast<TEventStartMessage*>(messages[1][1].get()), nullptr);
}

TEST(TraceMonitor, AListenerThatGoesAwayIsReconnectedWithTheStartupFirst) {
  // The listener hangs up after two messages (startup and the first event).
  TMonitorListener listener(2);
  TOwned<TTraceMonitor> monitor = MakeOwned<TTraceMonitor>();
  monitor->Host = "127.0.0.1";
  monitor->Port = listener.Port();
  // Zero lets the monitor connect again as soon as it notices the loss, so the wait below is not
  // used up by the reconnect timeout.
  monitor->ReconnectTimeout = 0;
  TMonitorEvent event;
  event.EventType = 10;
  monitor->SendEventStart(event);
  ASSERT_TRUE(listener.WaitFor([](const auto& m) { return m.size() == 1 && m[0].size() == 2; }));
  // Events sent into the closed connection are lost; the monitor notices and connects again.
  ASSERT_TRUE(WaitUntil([&] {
    // Sends on each round, because a write into a connection the other side has closed can still
    // succeed; the loss may show only on a later one.
    monitor->SendEventStart(event);
    // The connection count is tested first, since index 1 exists only once a second connection has
    // been accepted.
    return listener.Connections() >= 2 && listener.Messages()[1].size() >= 2;
  }));
  auto messages = listener.Messages();
  EXPECT_NE(dynamic_cast<TStartupMessage*>(messages[1][0].get()), nullptr);
  EXPECT_NE(dynamic_cast<TEventStartMessage*>(messages[1][1].get()), nullptr);
}

TEST(TraceMonitor, UnreachableMonitorIsTriedAtMostOncePerReconnectTimeout) {
  TOwned<TTraceMonitor> monitor = MakeOwned<TTraceMonitor>();
  monitor->Host = "127.0.0.1";
  monitor->Port = ClosedPort();
  monitor->ReconnectTimeout = 400;
  TMonitorEvent event;
  event.EventType = 10;
  const auto begin = std::chrono::steady_clock::now();
  // Twenty events 50 ms apart take at least a second, so two timeouts of 400 ms run out while
  // events keep coming.
  for (int i = 0; i < 20; ++i) {
    monitor->SendEventStart(event);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WaitUntil([&] { return monitor->Idle(); }));
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_GE(monitor->ConnectAttempts(), 2);
  // The bound follows the time measured: after 1000 ms it is 1 + 2 + 1 = 4, the first attempt, one
  // per full timeout and one to spare. A slow machine raises it instead of failing the test.
  EXPECT_LE(monitor->ConnectAttempts(), 1 + elapsed / 400 + 1);
  EXPECT_EQ(monitor->QueuedCount(), 0);  // everything dropped
}

TEST(TraceMonitor, FinishMessageNeverOpensAConnection) {
  TMonitorListener listener;
  TOwned<TTraceMonitor> monitor = MakeOwned<TTraceMonitor>();
  monitor->Host = "127.0.0.1";
  monitor->Port = listener.Port();
  monitor->SendFinish();
  ASSERT_TRUE(WaitUntil([&] { return monitor->Idle(); }));
  // The listener accepts on its own thread, so a connection made by mistake would be counted a
  // little later; this gives it time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(monitor->ConnectAttempts(), 0);
  EXPECT_EQ(listener.Connections(), 0u);
}

TEST(TraceMonitor, WhatWasQueuedBeforeTheStopIsStillSent) {
  TMonitorListener listener;
  TOwned<TTraceMonitor> monitor = MakeOwned<TTraceMonitor>();
  monitor->Host = "127.0.0.1";
  monitor->Port = listener.Port();
  monitor->Caption = u"OmniDAC";
  TMonitorEvent event;
  event.EventType = 10;
  for (int i = 0; i < 100; ++i) monitor->SendEventStart(event);
  monitor->SendFinish();
  // Destroyed at once, without waiting for Idle: the destructor has to let the queue drain before
  // the sender ends.
  monitor.reset();
  // The startup message, the hundred events and the finish message, in order.
  ASSERT_TRUE(listener.WaitFor([](const auto& m) { return m.size() == 1 && m[0].size() == 102; }));
  auto messages = listener.Messages();
  EXPECT_NE(dynamic_cast<TStartupMessage*>(messages[0][0].get()), nullptr);
  // The startup message has index 0, so the events 1 to 100 stand at the index equal to their id.
  auto* last = dynamic_cast<TEventStartMessage*>(messages[0][100].get());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->EventID, 100);
  auto* finish = dynamic_cast<TEventMessage*>(messages[0][101].get());
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->Description, u"OmniDAC monitoring is finished");
}

TEST(TraceMonitor, FullRingDropsNewMessagesAndAStalledSenderIsStoppedWithoutKilling) {
  // The listener never reads: a large statement stalls the sender in its write.
  TMonitorListener listener(0, false);
  TOwned<TTraceMonitor> monitor = MakeOwned<TTraceMonitor>();
  monitor->Host = "127.0.0.1";
  monitor->Port = listener.Port();
  // A minute, so the stalled write does not give up by itself. The end within 20 seconds then
  // shows that destroying the monitor broke the write off.
  monitor->SendTimeout = 60000;
  TMonitorEvent big;
  big.EventType = 10;
  // Far more than loopback socket buffers normally take, so the write cannot finish while nothing
  // is read.
  big.SQL = WideString(32 * 1024 * 1024, u'x');
  monitor->SendEventStart(big);
  big.SQL.clear();
  ASSERT_TRUE(WaitUntil([&] { return listener.Connections() == 1 && monitor->QueuedCount() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TMonitorEvent small;
  small.EventType = 10;
  // Fifty more than the ring has slots; the surplus is dropped, and the calls return although the
  // sender is stuck.
  for (int i = 0; i < TTraceMonitor::kRingSize + 50; ++i) monitor->SendEventStart(small);
  // The stalled message holds one slot until it is done; at most 1000 wait.
  EXPECT_EQ(monitor->QueuedCount(), TTraceMonitor::kRingSize - 1);
  const auto begin = std::chrono::steady_clock::now();
  monitor.reset();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_LT(elapsed, 20000);
}

}  // namespace
}  // namespace halvoy
