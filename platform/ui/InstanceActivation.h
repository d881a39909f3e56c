// The first instance of a program brought to the front by a second start: the first listens on a
// local socket beside its instance lock (platform/os/InstanceLock.h), and the second, finding the
// lock held, asks it over that socket and ends.
#pragma once

#include <QObject>
#include <memory>

#include "platform/rtl/RtlTypes.h"

class QLocalServer;
class QWidget;

namespace halvoy {

// The socket of a title: the instance lock's file name with ".sock" for ".lock"; empty when the
// lock has no folder.
String InstanceSocketPath(const String& title);

// Held by the instance that owns the lock. Each request brings the window given (or, while a
// modal dialog runs, that dialog over it) to the front in its normal state.
class TInstanceActivation : public QObject {
 public:
  // Listens under the title's socket; a socket file left by an instance that ended is replaced
  // (the caller owns the lock, so no live instance listens there).
  explicit TInstanceActivation(const String& title);
  ~TInstanceActivation() override;

  bool Listening() const;
  // The window to bring to the front; none until the main window exists.
  void SetWindow(QWidget* window) noexcept { window_ = window; }
  // How many requests came.
  int Requests() const noexcept { return requests_; }

 private:
  void Activate();

  std::unique_ptr<QLocalServer> server_;
  QWidget* window_ = nullptr;
  int requests_ = 0;
};

// Asks the instance listening under the title to come to the front; false when none listens.
// Every wait is bounded, so a first instance that hangs cannot hold the second.
bool ActivateFirstInstance(const String& title);

}  // namespace halvoy
