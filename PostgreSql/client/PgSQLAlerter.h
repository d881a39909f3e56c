// PostgreSQL notifications: the alerter that sends NOTIFY and listens for its event names, and the
// per-connection handler whose second session a listener thread reads; each notification is
// handed to the main thread through the dispatcher.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/server/DalAlerter.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/Dispatcher.h"

namespace halvoy {

class TPgSQLConnection;
class TPgSQLNotificationsThread;
class TStrings;

// (event name, server process id, payload) of a notification.
using TPgAlerterEvent = TMethod<void(const String& eventName, Integer processId, const String& payload)>;

class TPgSQLAlerter : public TDalAlerter {
  HALVOY_CLASS(TPgSQLAlerter, TDalAlerter)
 public:
  TPgSQLAlerter() = default;
  // An active alerter stops listening first.
  void BeforeDestruction() override;

  // NOTIFY on the alerter's connection: the name as an identifier and, on servers 9.0 and later,
  // the message as a string literal (older servers take no message).
  void SendEvent(const String& eventName, const String& message) override;
  // Listens for the event names through the connection's notifications handler.
  void Start() override;
  void Stop() override;

  const TPgAlerterEvent& OnPgEvent() const noexcept { return on_pg_event_; }
  void SetOnPgEvent(const TPgAlerterEvent& value) noexcept { on_pg_event_ = value; }

 private:
  TPgSQLConnection* PgConnection() const;
  // The receiver of every event name: the base's event, then the PostgreSQL one.
  void DoOnEvent(const String& channel, Integer processId, const String& payload);

  TPgAlerterEvent on_pg_event_;
};

// One notification on its way to the main thread.
struct TPgSQLNotification {
  Integer ProcessId = 0;
  String Channel;
  String Payload;
};

// The notifications of one connection: a second session of the same settings, listened to by a
// thread while any channel has receivers; the receivers run on the main thread in arrival order.
class TPgSQLNotificationsHandler : public TObject {
  HALVOY_CLASS(TPgSQLNotificationsHandler, TObject)
 public:
  // The message that tells the main thread notifications are waiting.
  static constexpr Cardinal kMsgNotification = WM_USER + 1;

  explicit TPgSQLNotificationsHandler(TPgSQLConnection* owner);
  ~TPgSQLNotificationsHandler() override;
  TPgSQLNotificationsHandler(const TPgSQLNotificationsHandler&) = delete;
  TPgSQLNotificationsHandler& operator=(const TPgSQLNotificationsHandler&) = delete;
  // Stops listening; notifications not yet delivered are dropped.
  void BeforeDestruction() override;

  // Adds the receiver for each name (normalised as an identifier), sending LISTEN for a channel
  // that had none; a LISTEN the server refuses raises, and this call's receivers are taken back.
  void RegisterEvents(TStrings* names, const TPgNotificationEvent& receiver, TObject* alerter);
  // Takes the alerter's receiver from each name; channels left without receivers get UNLISTEN,
  // unless none is left at all: then the listening session ends.
  void UnregisterEvents(TStrings* names, TObject* alerter);

  // On the thread that read it: queues the notification and tells the main thread.
  void NotificationReceived(Integer processId, const String& channel, const String& payload);
  // On the main thread: calls the channel's receivers in registration order.
  void DispatchNotification(Integer processId, const String& channel, const String& payload);

  TPgSQLConnection* ListenConnection() const noexcept { return listen_connection_.get(); }
  bool Listening() const noexcept { return thread_ != nullptr; }
  // The listener thread's loop: reads the session until the main thread takes it or it fails.
  void ListenLoop(TPgSQLNotificationsThread* thread);

 private:
  struct TReceiver {
    TPgNotificationEvent Event;
    TObject* Alerter = nullptr;
  };
  struct TEventInfo {
    String Channel;
    // The name notifications of the channel carry: the server's cut of a long one.
    String Delivered;
    std::vector<TReceiver> Receivers;
  };
  // The server's longest identifier in bytes.
  static constexpr std::size_t kMaxNameLength = 63;

  TEventInfo* FindChannel(const String& channel);
  TEventInfo* FindDelivered(const String& channel);
  bool Registered(const String& channel, const TReceiver& receiver);
  // LISTEN for the channel; returns the name its notifications will carry.
  String Listen(const String& channel);
  void StartListening();
  void StopListening();
  // Takes the session from the listener thread: wakes its wait and waits until it has let go.
  void LockListener();
  void UnlockListener();
  void NotificationMessage(TMessage& message);
  TMessageHandler MessageHandler();
  // Drops the notifications not yet delivered and stops taking new ones.
  void DropPending();

  TPgSQLConnection* owner_;
  TOwned<TPgSQLConnection> listen_connection_;
  std::vector<TEventInfo> channels_;
  TOwned<TPgSQLNotificationsThread> thread_;

  // Who uses the listening session: the thread while reading_, the main thread while locked_.
  std::mutex listen_lock_;
  std::condition_variable listen_changed_;
  bool main_wants_ = false;
  bool reading_ = false;
  bool locked_ = false;

  // Notifications read but not yet delivered; taken only while posting_.
  std::mutex queue_lock_;
  std::deque<std::unique_ptr<TPgSQLNotification>> queue_;
  bool posting_ = false;

  // Cleared when the handler goes: a receiver on the main thread may free it mid-dispatch.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvoy
