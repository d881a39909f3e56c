/*
 * Forwards connect, read, write, wait and timeout calls to a user-supplied handler component,
 * passing along the handle object that ConnectHandle returned. The transport owns that handle but
 * only borrows the handler. Until Connect has stored a handle, reads and writes answer 0 and waits
 * answer false without reaching the handler. The handler base class also keeps a locked list of
 * its clients.
 */
#include "Common/vio/DalVioHandler.h"

#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/vio/DalVioOptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalIOHandler, TComponent)
HALVOY_CLASS_IMPL(TDalVioHandler, TDalVio)

// ---- TDalIOHandler ----------------------------------------------------------------------------

TDalIOHandler::TDalIOHandler(TComponent* owner) : TComponent(owner) {}

// Unlike the handle operations below, this one does not assert, so a descendant with no TLS switch
// need not override it.
void TDalIOHandler::SetSecure(TObject* /*handle*/, bool /*value*/) {}

String TDalIOHandler::GetHandlerType() const { return String(); }

// Only ConnectHandle is pure virtual, so a descendant that leaves out one of these still compiles
// and stops at the first call instead.
void TDalIOHandler::DisconnectHandle(TObject* /*handle*/) { AssertFailed(SNotOverriden); }

Integer TDalIOHandler::ReadHandle(TObject* /*handle*/, Byte* /*buffer*/, Integer /*offset*/,
                                  Integer /*count*/) {
  AssertFailed(SNotOverriden);
}

Integer TDalIOHandler::WriteHandle(TObject* /*handle*/, const Byte* /*buffer*/, Integer /*offset*/,
                                   Integer /*count*/) {
  AssertFailed(SNotOverriden);
}

bool TDalIOHandler::WaitForHandleData(TObject* /*handle*/, Integer /*timeoutMs*/) {
  AssertFailed(SNotOverriden);
}

Integer TDalIOHandler::GetHandleTimeout(TObject* /*handle*/) { AssertFailed(SNotOverriden); }

void TDalIOHandler::SetHandleTimeout(TObject* /*handle*/, Integer /*seconds*/) {
  AssertFailed(SNotOverriden);
}

// Keeps the bare pointer without owning it or looking for duplicates: a client registered twice is
// listed twice and needs two UnregisterClient calls.
void TDalIOHandler::RegisterClient(TObject* client) {
  std::lock_guard guard(clients_lock_);
  clients_.push_back(client);
}

void TDalIOHandler::UnregisterClient(TObject* client) {
  std::lock_guard guard(clients_lock_);
  // Removes the first match only; a client that is not listed changes nothing.
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
}

std::vector<TObject*> TDalIOHandler::Clients() const {
  std::lock_guard guard(clients_lock_);
  // A copy made under the lock, so the caller can walk it while other threads register. It does
  // not keep the clients alive.
  return clients_;
}

void TDalIOHandlerUtils::RegisterClient(TDalIOHandler* handler, TObject* client) {
  if (handler != nullptr) handler->RegisterClient(client);
}

void TDalIOHandlerUtils::UnregisterClient(TDalIOHandler* handler, TObject* client) {
  if (handler != nullptr) handler->UnregisterClient(client);
}

// ---- TDalVioHandler ---------------------------------------------------------------------------

template <class T>
static TOwned<T> CopyOptions(const T* source) {
  // A null source still yields an object with default settings, so ConnectHandle gets a real
  // pointer for each of the four options.
  TOwned<T> copy = MakeOwned<T>();
  if (source != nullptr) copy->Assign(source);
  return copy;
}

TDalVioHandler::TDalVioHandler(const String& hostname, Integer port, TDalIOHandler* ioHandler,
                               const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                               const TSSLOptions* sslOptions, const TSSHOptions* sshOptions,
                               TIPVersion ipVersion)
    : io_handler_(ioHandler), host_(hostname), port_(port), ip_version_(ipVersion) {
  Assert(ioHandler != nullptr);
  http_options_ = CopyOptions(httpOptions);
  proxy_options_ = CopyOptions(proxyOptions);
  ssl_options_ = CopyOptions(sslOptions);
  ssh_options_ = CopyOptions(sshOptions);
}

TDalVioHandler::~TDalVioHandler() = default;

// A live handle's own value wins over the stored one. After SetTimeout(30) without a handle this
// answers 30, and Connect then passes 30 on.
Integer TDalVioHandler::GetTimeout() {
  return handle_ ? io_handler_->GetHandleTimeout(handle_.get()) : timeout_;
}

void TDalVioHandler::SetTimeout(Integer value) {
  // Stored as well, so that the next Connect applies what was set last.
  if (handle_) io_handler_->SetHandleTimeout(handle_.get(), value);
  timeout_ = value;
}

void TDalVioHandler::Connect() {
  TDalVio::TryConnect();
  // The old handle goes before a new one is asked for: if ConnectHandle throws, reads and writes
  // find no handle and answer 0.
  handle_.reset();
  handle_.reset(io_handler_->ConnectHandle(host_, port_, http_options_.get(), proxy_options_.get(),
                                           ssl_options_.get(), ssh_options_.get(), ip_version_));
  // A stored value of 0 or less is not passed on, which leaves the new handle with the timeout the
  // handler gave it.
  if (timeout_ > 0) io_handler_->SetHandleTimeout(handle_.get(), timeout_);
}

void TDalVioHandler::Close() {
  // The handle object stays until the next Connect or the destructor, so a second Close calls
  // DisconnectHandle again.
  if (handle_) io_handler_->DisconnectHandle(handle_.get());
}

Integer TDalVioHandler::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  return handle_ ? io_handler_->ReadHandle(handle_.get(), buffer, offset, count) : 0;
}

Integer TDalVioHandler::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  return handle_ ? io_handler_->WriteHandle(handle_.get(), buffer, offset, count) : 0;
}

Integer TDalVioHandler::Read(Byte* buffer, Integer offset, Integer count) {
  return handle_ ? TDalVio::Read(buffer, offset, count) : 0;
}

Integer TDalVioHandler::Write(const Byte* buffer, Integer offset, Integer count) {
  // One raw write without the base class's loop: the result can be less than count.
  return WriteNoWait(buffer, offset, count);
}

bool TDalVioHandler::WaitForData(Integer timeoutMs) {
  return handle_ ? io_handler_->WaitForHandleData(handle_.get(), timeoutMs) : false;
}

TObject* TDalVioHandler::BeginRead(std::shared_ptr<TBytes> /*buffer*/, Integer /*offset*/, Integer /*count*/,
                                   TAsyncCallback /*callback*/, TObject* /*state*/) {
  // The handler interface has no asynchronous operation to forward to.
  throw Exception(SInputOutputError);
}

Integer TDalVioHandler::EndRead(TObject* /*asyncResult*/) { throw Exception(SInputOutputError); }

void TDalVioHandler::SetSecure(bool value) {
  // Without a handle the request is dropped, not remembered, so it has to come after Connect.
  if (handle_) io_handler_->SetSecure(handle_.get(), value);
}

}  // namespace halvoy
