// Pieces the engine's preview windows share: tool bar commands, the status bar's panels and the
// thumbnail grid.
#pragma once

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlTypes.h"

class QAction;
class QLabel;
class QStatusBar;
class QTabWidget;
class QWidget;
class QTableWidget;
class QToolBar;

namespace halvoy {

// Runs a user's command from a Qt event: whatever the command or the report's handlers raise
// goes to the application's handler, since nothing may leave a Qt event handler.
template <class F>
void GuardedCommand(F&& command) {
  try {
    command();
  } catch (...) {
    HandleException(nullptr);
  }
}

// A tool button with its name, caption and hint.
QAction* AddToolAction(QToolBar& toolBar, const char* name, const char* caption, const char* hint);
// The tool bar's button of that name, or none.
QAction* FindToolAction(const QToolBar& toolBar, const char* name);
// The text of panel n, counted from 1; empty for a panel that is not there.
String PanelText(const std::vector<QLabel*>& panels, int n);
// The window's tool bar on top, the middle taking the room left and the status bar below; the
// window at least as wide as the whole tool bar.
void LayOutPreviewWindow(QWidget& window, QToolBar& toolBar, QWidget& middle, QStatusBar& statusBar);
// The side panel's least width: both tab labels whole, so least pixels or what the labels need in
// the font in use, whichever is more.
int FitSidePanel(QTabWidget& tabs, int least);
// One column of page pictures, a whole row selected at a time, nothing to edit.
void SetUpThumbGrid(QTableWidget& grid);

}  // namespace halvoy
