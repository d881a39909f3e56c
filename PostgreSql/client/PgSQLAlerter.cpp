#include "PostgreSql/client/PgSQLAlerter.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

// Reads the handler's listening session until terminated.
class TPgSQLNotificationsThread : public TThread {
  HALVOY_CLASS(TPgSQLNotificationsThread, TThread)
 public:
  explicit TPgSQLNotificationsThread(TPgSQLNotificationsHandler* handler)
      : TThread(true), handler_(handler) {}

 protected:
  void Execute() override { handler_->ListenLoop(this); }

 private:
  TPgSQLNotificationsHandler* handler_;
};

namespace {

// Unquoted names fold to lower case as the server folds them; quoted ones keep their case and
// lose their quotes, doubled ones becoming single.
String ChannelName(const String& name) {
  const String text = Trim(name);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return StringReplace(text.substr(1, text.size() - 2), "\"\"", "\"", rfReplaceAll);
  return PgSQLInfo()->NormalizeName(text, false, true);
}

// The channel as a quoted identifier, its own quotes doubled.
String ChannelIdentifier(const String& channel) {
  return "\"" + StringReplace(channel, "\"", "\"\"", rfReplaceAll) + "\"";
}

}  // namespace

HALVOY_CLASS_IMPL(TPgSQLAlerter, TDalAlerter)
HALVOY_CLASS_IMPL(TPgSQLNotificationsHandler, TObject)
HALVOY_CLASS_IMPL(TPgSQLNotificationsThread, TThread)

// ---- Alerter -------------------------------------------------------------------------------------

void TPgSQLAlerter::BeforeDestruction() {
  if (GetActive()) {
    try {
      Stop();
    } catch (const Exception&) {
      // Going anyway: the receivers that name this alerter are gone from the handler.
    }
  }
  TDalAlerter::BeforeDestruction();
}

TPgSQLConnection* TPgSQLAlerter::PgConnection() const {
  if (Connection() == nullptr) throw Exception(SConnectionNotDefined);
  return static_cast<TPgSQLConnection*>(Connection());
}

void TPgSQLAlerter::SendEvent(const String& eventName, const String& message) {
  TPgSQLConnection* connection = PgConnection();
  // Both are data: the name becomes an identifier and the message a literal, so neither can end
  // the statement.
  String sql = "NOTIFY " + ChannelIdentifier(ChannelName(eventName));
  if (connection->VersionAtLeast(9, 0)) sql += ", " + connection->QuoteLiteral(message);
  connection->ExecuteSimple(sql);
}

void TPgSQLAlerter::Start() {
  if (GetActive()) return;
  PgConnection()->GetNotificationsHandler()->RegisterEvents(
      EventNames(), MakeMethod<&TPgSQLAlerter::DoOnEvent>(this), this);
  SetActive(true);
}

void TPgSQLAlerter::Stop() {
  if (!GetActive()) return;
  PgConnection()->GetNotificationsHandler()->UnregisterEvents(EventNames(), this);
  SetActive(false);
}

void TPgSQLAlerter::DoOnEvent(const String& channel, Integer processId, const String& payload) {
  if (OnEvent().Assigned()) OnEvent()(channel, payload);
  if (on_pg_event_.Assigned()) on_pg_event_(channel, processId, payload);
}

// ---- Handler: channels -----------------------------------------------------------------------------

TPgSQLNotificationsHandler::TPgSQLNotificationsHandler(TPgSQLConnection* owner)
    // Of the owner's class, as its spare connections are.
    : owner_(owner), listen_connection_(NewObjectOf<TPgSQLConnection>(owner->ClassType())) {
  listen_connection_->SetOnNotification(MakeMethod<&TPgSQLNotificationsHandler::NotificationReceived>(this));
}

TPgSQLNotificationsHandler::~TPgSQLNotificationsHandler() = default;

void TPgSQLNotificationsHandler::BeforeDestruction() {
  if (Listening()) {
    try {
      StopListening();
    } catch (const Exception&) {
      // The session goes with the handler in any case.
    }
  }
  DropPending();
  *alive_ = false;
  TObject::BeforeDestruction();
}

TPgSQLNotificationsHandler::TEventInfo* TPgSQLNotificationsHandler::FindChannel(const String& channel) {
  for (TEventInfo& info : channels_) {
    if (info.Channel == channel) return &info;
  }
  return nullptr;
}

TPgSQLNotificationsHandler::TEventInfo* TPgSQLNotificationsHandler::FindDelivered(const String& channel) {
  for (TEventInfo& info : channels_) {
    if (info.Delivered == channel) return &info;
  }
  return nullptr;
}

void TPgSQLNotificationsHandler::RegisterEvents(TStrings* names, const TPgNotificationEvent& receiver,
                                                TObject* alerter) {
  TStringList added;
  try {
    for (Integer i = 0; i < names->Count(); ++i) {
      const String channel = ChannelName(names->Strings(i));
      TEventInfo* info = FindChannel(channel);
      if (info == nullptr) {
        const String delivered = Listen(channel);
        channels_.push_back(TEventInfo{channel, delivered, {}});
        info = &channels_.back();
      }
      info->Receivers.push_back(TReceiver{receiver, alerter});
      added.Add(names->Strings(i));
    }
  } catch (...) {
    if (locked_) UnlockListener();
    // A half-registered alerter would stay a receiver while it counts as inactive.
    try {
      if (added.Count() > 0) UnregisterEvents(&added, alerter);
      // A first LISTEN refused leaves a session started for no channel.
      if (channels_.empty() && Listening()) StopListening();
    } catch (const Exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
  if (locked_) UnlockListener();
}

void TPgSQLNotificationsHandler::UnregisterEvents(TStrings* names, TObject* alerter) {
  std::vector<String> emptied;
  for (Integer i = 0; i < names->Count(); ++i) {
    const String channel = ChannelName(names->Strings(i));
    TEventInfo* info = FindChannel(channel);
    if (info == nullptr) continue;
    auto& receivers = info->Receivers;
    const auto found = std::find_if(receivers.begin(), receivers.end(),
                                    [&](const TReceiver& r) { return r.Alerter == alerter; });
    if (found == receivers.end()) continue;
    if (receivers.size() == 1) {
      channels_.erase(channels_.begin() + (info - channels_.data()));
      emptied.push_back(channel);
    } else {
      receivers.erase(found);
    }
  }
  if (channels_.empty()) {
    if (Listening()) StopListening();
    return;
  }
  try {
    for (const String& channel : emptied) {
      if (!locked_) LockListener();
      listen_connection_->ExecuteSimple("UNLISTEN " + ChannelIdentifier(channel));
    }
  } catch (...) {
    if (locked_) UnlockListener();
    throw;
  }
  if (locked_) UnlockListener();
}

String TPgSQLNotificationsHandler::Listen(const String& channel) {
  if (!listen_connection_->GetConnected())
    StartListening();
  else if (!locked_)
    LockListener();
  listen_connection_->ExecuteSimple("LISTEN " + ChannelIdentifier(channel));
  // The server cuts a long identifier to its name length, in its own encoding, and notifications
  // carry the cut name: ask it for that name when the cut may have happened (a character can be
  // up to four times longer there).
  if (channel.size() <= kMaxNameLength / 4) return channel;
  return listen_connection_->SelectValue("SELECT " + listen_connection_->QuoteLiteral(channel) + "::name");
}

// ---- Handler: the listening session and its thread ---------------------------------------------------

void TPgSQLNotificationsHandler::StartListening() {
  listen_connection_->Assign(owner_);
  listen_connection_->SetUsername(owner_->GetUsername());
  listen_connection_->SetPassword(owner_->GetPassword());
  listen_connection_->SetServer(owner_->GetServer());
  listen_connection_->Connect(String());
  {
    std::lock_guard<std::mutex> guard(listen_lock_);
    main_wants_ = true;
    locked_ = true;
  }
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    posting_ = true;
  }
  thread_.reset(Create<TPgSQLNotificationsThread>(this));
  thread_->Start();
}

void TPgSQLNotificationsHandler::StopListening() {
  DropPending();
  thread_->Terminate();
  if (!locked_) LockListener();
  try {
    listen_connection_->Disconnect();
  } catch (const Exception&) {
    // A session already lost has nothing left to end.
  }
  UnlockListener();
  // Joins the thread, which sees it is terminated once the session is given back.
  thread_.reset();
}

void TPgSQLNotificationsHandler::LockListener() {
  std::unique_lock<std::mutex> lock(listen_lock_);
  main_wants_ = true;
  if (reading_) {
    // The Sync that BreakWait sends is answered by a ReadyForQuery, which ends the thread's read.
    listen_connection_->GetProtocol()->BreakWait();
    listen_changed_.wait(lock, [this] { return !reading_; });
  }
  locked_ = true;
}

void TPgSQLNotificationsHandler::UnlockListener() {
  {
    std::lock_guard<std::mutex> guard(listen_lock_);
    main_wants_ = false;
    locked_ = false;
  }
  listen_changed_.notify_all();
}

void TPgSQLNotificationsHandler::ListenLoop(TPgSQLNotificationsThread* thread) {
  TPgSQLProtocol* protocol = listen_connection_->GetProtocol();
  Assert(protocol != nullptr, "Listening session without protocol");
  std::unique_lock<std::mutex> lock(listen_lock_);
  for (;;) {
    listen_changed_.wait(lock, [&] { return !main_wants_ || thread->Terminated(); });
    if (thread->Terminated()) return;
    reading_ = true;
    lock.unlock();
    bool failed = false;
    try {
      protocol->ReceiveMessages(0, false, true);
    } catch (...) {
      // A lost session ends the thread; listening must be stopped and started again.
      failed = true;
    }
    lock.lock();
    reading_ = false;
    listen_changed_.notify_all();
    if (failed) return;
  }
}

// ---- Handler: hand-over to the main thread -------------------------------------------------------------

TMessageHandler TPgSQLNotificationsHandler::MessageHandler() {
  return MakeMethod<&TPgSQLNotificationsHandler::NotificationMessage>(this);
}

void TPgSQLNotificationsHandler::NotificationReceived(Integer processId, const String& channel,
                                                      const String& payload) {
  std::lock_guard<std::mutex> guard(queue_lock_);
  if (!posting_) return;
  auto notification = std::make_unique<TPgSQLNotification>(TPgSQLNotification{processId, channel, payload});
  const TPgSQLNotification* queued = notification.get();
  queue_.push_back(std::move(notification));
  // Posted under the queue lock, so a message is never posted after DropPending released the handler.
  if (!PostMessage(MessageHandler(), kMsgNotification, 0, 0) && queue_.back().get() == queued)
    queue_.pop_back();
}

void TPgSQLNotificationsHandler::DropPending() {
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    posting_ = false;
    queue_.clear();
  }
  if (TDispatcher* dispatcher = CurrentDispatcher()) dispatcher->ReleaseHandler(MessageHandler());
}

void TPgSQLNotificationsHandler::NotificationMessage(TMessage& message) {
  if (message.Msg != kMsgNotification) return;
  message.Result = 0;
  for (;;) {
    std::unique_ptr<TPgSQLNotification> notification;
    {
      std::lock_guard<std::mutex> guard(queue_lock_);
      if (queue_.empty()) return;
      notification = std::move(queue_.front());
      queue_.pop_front();
    }
    const std::shared_ptr<bool> alive = alive_;
    try {
      DispatchNotification(notification->ProcessId, notification->Channel, notification->Payload);
    } catch (...) {
      // A failing receiver is the application's to report; later notifications still go out.
      HandleException(*alive ? this : nullptr);
    }
    if (!*alive) return;
  }
}

void TPgSQLNotificationsHandler::DispatchNotification(Integer processId, const String& channel,
                                                      const String& payload) {
  TEventInfo* info = FindDelivered(channel);
  if (info == nullptr) return;
  // A receiver may stop or free other alerters, or free this handler with its connection: of the
  // receivers registered when the event came, only those still registered are called.
  const std::vector<TReceiver> receivers = info->Receivers;
  const std::shared_ptr<bool> alive = alive_;
  for (const TReceiver& receiver : receivers) {
    if (!*alive) return;
    if (!receiver.Event.Assigned() || !Registered(channel, receiver)) continue;
    receiver.Event(channel, processId, payload);
  }
}

bool TPgSQLNotificationsHandler::Registered(const String& channel, const TReceiver& receiver) {
  const TEventInfo* info = FindDelivered(channel);
  if (info == nullptr) return false;
  return std::any_of(info->Receivers.begin(), info->Receivers.end(), [&](const TReceiver& r) {
    return r.Alerter == receiver.Alerter && r.Event == receiver.Event;
  });
}

}  // namespace halvoy
