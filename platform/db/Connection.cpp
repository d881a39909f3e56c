/*
 * Runs the connect and disconnect sequence around the hooks a derived class supplies, and keeps
 * the list of clients told of each change. Datasets among the clients are also held in a second
 * list, served by index. A connection requested while the component is being read from a stream is
 * put off until Loaded.
 */
#include "platform/db/Connection.h"

#include <algorithm>

#include "platform/db/DataSet.h"
#include "platform/rtl/Lists.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomConnection, TComponent)

namespace {

TLoginDialogProc& LoginDialogSlot() {
  static TLoginDialogProc proc = nullptr;
  return proc;
}

}  // namespace

void SetLoginDialogProc(TLoginDialogProc proc) { LoginDialogSlot() = proc; }
TLoginDialogProc LoginDialogProc() { return LoginDialogSlot(); }

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::BeforeDestruction() {
  // Both lists are emptied before the base class goes on, so no client can be notified from here
  // during destruction.
  Destroying();
  clients_.clear();
  data_sets_.clear();
  TComponent::BeforeDestruction();
}

void TCustomConnection::SetConnected(bool value) {
  if (ComponentState().Contains(csReading) && value) {
    // Only the wish is kept, as properties read later may still be needed to connect.
    streamed_connected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    // Clients hear of a connection once it stands, and of a disconnection while it still does. If
    // DoConnect throws, neither they nor AfterConnect are called.
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (streamed_connected_) {
    streamed_connected_ = false;
    SetConnected(true);
  }
}

TDataSet* TCustomConnection::GetDataSet(Integer index) const {
  if (index < 0 || index >= static_cast<Integer>(data_sets_.size())) TList::Error(SListIndexError, index);
  return data_sets_[static_cast<std::size_t>(index)];
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  // Duplicates are not checked; UnRegisterClient removes every entry of the object.
  if (auto* dataSet = dynamic_cast<TDataSet*>(client)) data_sets_.push_back(dataSet);
  clients_.push_back({client, event});
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  clients_.erase(
      std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.object == client; }),
      clients_.end());
  data_sets_.erase(std::remove(data_sets_.begin(), data_sets_.end(), client), data_sets_.end());
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A client may unregister itself while it hears the change.
  const std::vector<Client> clients = clients_;
  for (const Client& client : clients) {
    // The copy is checked against the live list: if the first client unregisters the second, the
    // second is skipped. A client added meanwhile is not told.
    const bool still = std::any_of(clients_.begin(), clients_.end(),
                                   [&](const Client& c) { return c.object == client.object; });
    if (!still) continue;
    if (client.event) client.event(this, connecting);
    if (auto* dataSet = dynamic_cast<TDataSet*>(client.object))
      dataSet->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

}  // namespace halvoy
