// Test helpers: run the event loop until something another party does (a thread, a socket, a
// timer) has arrived, or a few rounds; type keys as a user does.
#pragma once

#include <functional>

class QString;
class QWidget;

namespace halvoy::test {

// Lets what is queued run a few rounds: a view lays itself out, fetches and paints its rows, and
// models' queued syncs run.
void Settle();

// Keys typed into the widget, a key event for each character, as a user types them.
void TypeText(QWidget& widget, const QString& text);

// Runs the event loop in short slices until the condition holds; false when it still does not
// after a generous while (ten seconds unless said), so a lost event fails the test instead of
// hanging it.
bool ProcessEventsUntil(const std::function<bool()>& condition, int seconds = 10);

}  // namespace halvoy::test
