// The alerter: receives server event notifications for a list of event names; the dummy one of
// providers without events.
#pragma once

#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class Exception;
class TDalConnection;
class TDalTransaction;
class TStringList;

// (event name, message) of a server notification.
using TAlerterEventCallback = TMethod<void(const String& eventName, const String& message)>;
using TAlerterErrorCallback = TMethod<void(Exception* error)>;

// Receives server event notifications for a list of event names.
class TDalAlerter : public TObject {
  HALVOY_CLASS(TDalAlerter, TObject)
 public:
  TDalAlerter();
  ~TDalAlerter() override;
  TDalAlerter(const TDalAlerter&) = delete;
  TDalAlerter& operator=(const TDalAlerter&) = delete;

  virtual void SetConnection(TDalConnection* value) { connection_ = value; }
  virtual void SetTransaction(TDalTransaction* value) { transaction_ = value; }
  // Id 5 is taken; any other is an assertion failure naming the id.
  virtual bool SetProp(Integer prop, const Variant& value);
  // Every id is an assertion failure naming the id.
  virtual bool GetProp(Integer prop, Variant& value);
  virtual void SendEvent(const String& eventName, const String& message) = 0;
  // Registers the event names and becomes active.
  virtual void Start() = 0;
  // Unregisters them and becomes inactive.
  virtual void Stop() = 0;
  virtual bool GetActive() { return active_; }

  TStringList* EventNames() const noexcept { return event_names_.get(); }
  TDalConnection* Connection() const noexcept { return connection_; }
  TDalTransaction* Transaction() const noexcept { return transaction_; }
  const TAlerterEventCallback& OnEvent() const noexcept { return on_event_; }
  void SetOnEvent(const TAlerterEventCallback& value) noexcept { on_event_ = value; }
  const TAlerterErrorCallback& OnError() const noexcept { return on_error_; }
  void SetOnError(const TAlerterErrorCallback& value) noexcept { on_error_ = value; }

 protected:
  void SetActive(bool value) noexcept { active_ = value; }

 private:
  TDalConnection* connection_ = nullptr;
  TDalTransaction* transaction_ = nullptr;
  TOwned<TStringList> event_names_;
  bool active_ = false;
  TAlerterEventCallback on_event_;
  TAlerterErrorCallback on_error_;
};

// The alerter of a provider whose server has no events: every operation refuses.
class TDalDummyAlerter : public TDalAlerter {
  HALVOY_CLASS(TDalDummyAlerter, TDalAlerter)
 public:
  // Each raises "Event notification is not supported by DBMS or provider".
  void SendEvent(const String& eventName, const String& message) override;
  void Start() override;
  void Stop() override;
};

}  // namespace halvoy
