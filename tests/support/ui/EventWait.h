// Test helper: runs the event loop until something another party does (a thread, a socket, a
// timer) has arrived.
#pragma once

#include <functional>

namespace halvoy::test {

// Runs the event loop in short slices until the condition holds; false when it still does not
// after a generous while (ten seconds), so a lost event fails the test instead of hanging it.
bool ProcessEventsUntil(const std::function<bool()>& condition);

}  // namespace halvoy::test
