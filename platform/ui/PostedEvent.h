// Events made on one thread for an object on another.
#pragma once

namespace halvoy {

// While it lives, this thread's reads and writes are hidden from the thread checker (it does
// nothing in an ordinary build). For making an event that QCoreApplication::postEvent hands to
// another thread: Qt's queue hands it over under a lock of Qt's own, which the checker cannot see
// (Debian's Qt is not built with it), so the receiver's first look at the event would be taken
// for a race with its making. Hidden so, the making is as invisible to the checker as the making
// of Qt's own events; the post itself stays outside.
class TMakingPostedEvent {
 public:
  TMakingPostedEvent() noexcept;
  ~TMakingPostedEvent();
  TMakingPostedEvent(const TMakingPostedEvent&) = delete;
  TMakingPostedEvent& operator=(const TMakingPostedEvent&) = delete;
};

}  // namespace halvoy
