// One instance of a program per user: a lock named by the program's title, standing in for the
// named mutex a desktop program creates with initial ownership. The lock is a file lock (flock) on
// a file in the user's runtime folder, so the system drops it when the holder ends, however it ends.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The lock file of a title: "halvoy-instance-" and 16 hex digits of a hash of the title's bytes,
// in $XDG_RUNTIME_DIR, else in /tmp/halvoy-<user id> (made for the user alone).
String InstanceLockPath(const String& title);

class TInstanceLock {
 public:
  // Takes the lock when no other holder has it; never waits.
  explicit TInstanceLock(const String& title);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // This object holds the lock.
  bool Owned() const noexcept { return fd_ >= 0; }
  // Another holder (another process, or another lock object of this one) has it.
  bool HeldElsewhere() const noexcept { return held_elsewhere_; }
  // Neither: the lock file could not be made or locked; Error() says why.
  const String& Error() const noexcept { return error_; }
  // Gives the lock up at once.
  void Release() noexcept;

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
  String error_;
};

}  // namespace halvoy
