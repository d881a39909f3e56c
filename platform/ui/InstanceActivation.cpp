#include "platform/ui/InstanceActivation.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include "platform/os/InstanceLock.h"

namespace halvoy {

namespace {

constexpr int kWaitMs = 2000;
constexpr char kRequest[] = "activate\n";

// A minimised window comes back as it was before (a maximised one stays maximised), as the
// desktop restores an application; a window not shown yet stays for its owner to show.
void BringToFront(QWidget& window) {
  if (!window.isVisible()) return;
  if (window.isMinimized())
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.raise();
  window.activateWindow();
}

}  // namespace

String InstanceSocketPath(const String& title) {
  String path = InstanceLockPath(title);
  if (path.empty()) return path;
  path.resize(path.size() - 5);  // ".lock"
  return path + ".sock";
}

TInstanceActivation::TInstanceActivation(const String& title) : server_(std::make_unique<QLocalServer>()) {
  const QString name = QString::fromLocal8Bit(InstanceSocketPath(title).c_str());
  if (name.isEmpty()) return;
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) return;
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) return;
        const bool request = socket->readLine() == kRequest;
        socket->disconnectFromServer();
        if (request) Activate();
      });
    }
  });
}

TInstanceActivation::~TInstanceActivation() {
  // The socket file goes with the listener, so the next first instance finds none to replace.
  server_->close();
}

bool TInstanceActivation::Listening() const { return server_->isListening(); }

void TInstanceActivation::Activate() {
  ++requests_;
  if (window_ != nullptr) BringToFront(*window_);
  // A modal dialog (the login, the template choice, a question) stays over its window.
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != window_)
    BringToFront(*modal);
}

bool ActivateFirstInstance(const String& title) {
  const QString name = QString::fromLocal8Bit(InstanceSocketPath(title).c_str());
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kWaitMs)) return false;
  socket.write(kRequest);
  const bool sent = socket.waitForBytesWritten(kWaitMs);
  // The first instance closes once it has read the request.
  if (sent && socket.state() == QLocalSocket::ConnectedState) socket.waitForDisconnected(kWaitMs);
  return sent;
}

}  // namespace halvoy
