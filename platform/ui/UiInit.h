// Start-up and shut-down of this layer, in dependency order.
#pragma once

namespace halvoy {

// After the application object is built and before the first window: the font substitutions
// and the dispatcher on Qt's event loop, through which the libraries' posted messages and
// calls reach the main thread. Raises EInvalidOperation without the application object.
void InitializeUi();
// After the event loop ends and the last window is gone, before the application object goes:
// the dispatcher is uninstalled, so later posts are refused instead of lost in a dead loop. The
// application object's destruction calls it too when the program has not.
void FinalizeUi();

}  // namespace halvoy
