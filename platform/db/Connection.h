// Connections: the base of components that connect to a server and serve datasets.
#pragma once

#include <vector>

#include "platform/db/DbConsts.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"

namespace halvoy {

class TDataSet;

using TConnectChangeEvent = TMethod<void(TObject* Sender, bool Connecting)>;
using TLoginEvent = TMethod<void(TObject* Sender, const String& Username, const String& Password)>;

// The application's login dialog: asks for user name and password; false when cancelled.
using TLoginDialogProc = bool (*)(const String& databaseName, String& userName, String& password);
// One procedure serves the whole process; a new one replaces the last, and LoginDialogProc returns
// null until one is set.
void SetLoginDialogProc(TLoginDialogProc proc);
TLoginDialogProc LoginDialogProc();

// A derived class supplies DoConnect, DoDisconnect and GetConnected. They must agree, because
// SetConnected compares the request with GetConnected and does nothing when they match.
class TCustomConnection : public TComponent {
  HALVOY_CLASS(TCustomConnection, TComponent)
 public:
  explicit TCustomConnection(TComponent* owner);
  ~TCustomConnection() override;
  void BeforeDestruction() override;

  // Open and Close go through the virtual SetConnected, so opening an open connection fires no
  // events.
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() const { return GetConnected(); }
  // Before/After events around DoConnect and DoDisconnect; clients hear the change
  // after connecting and before disconnecting.
  virtual void SetConnected(bool value);
  bool LoginPrompt() const noexcept { return login_prompt_; }
  void SetLoginPrompt(bool value) noexcept { login_prompt_ = value; }
  Integer DataSetCount() const { return GetDataSetCount(); }
  TDataSet* DataSets(Integer index) const { return GetDataSet(index); }

  virtual void RegisterClient(TObject* client, TConnectChangeEvent event = nullptr);
  virtual void UnRegisterClient(TObject* client);
  Integer ClientCount() const noexcept { return static_cast<Integer>(clients_.size()); }
  void Loaded() override;

  TNotifyEvent AfterConnect, BeforeConnect, AfterDisconnect, BeforeDisconnect;
  TLoginEvent OnLogin;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // With this default the connection always counts as closed: each Open would run DoConnect again,
  // and Close would do nothing.
  virtual bool GetConnected() const { return false; }
  // Override together with GetDataSet, whose range check uses the list here and not this count.
  virtual Integer GetDataSetCount() const { return static_cast<Integer>(data_sets_.size()); }
  virtual TDataSet* GetDataSet(Integer index) const;
  void SendConnectEvent(bool connecting);
  bool StreamedConnected() const noexcept { return streamed_connected_; }

 private:
  // The event may be empty; a dataset is still told through its DataEvent.
  struct Client {
    TObject* object;
    TConnectChangeEvent event;
  };
  // The pointers are not owned, so a client must unregister before it is destroyed.
  std::vector<Client> clients_;
  std::vector<TDataSet*> data_sets_;
  bool login_prompt_ = false;
  // Set when a stream asks for a connection, and cleared by Loaded just before it connects.
  bool streamed_connected_ = false;
};

}  // namespace halvoy
