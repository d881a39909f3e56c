// The program's road from start to end: the date formats, the title, the connection test, one
// instance per user, the login, the template choice, the main window with the dialogs of the run,
// the message loop, and the shut-down in the order the connection needs.
#pragma once

#include <functional>

class QWidget;

namespace halvoy {

// The windows of one run. The program's own is TCertificateWindows (StartupWindows.h).
class IProgramWindows {
 public:
  IProgramWindows() = default;
  IProgramWindows(const IProgramWindows&) = delete;
  IProgramWindows& operator=(const IProgramWindows&) = delete;
  virtual ~IProgramWindows() = default;

  // Shows the template choice modally; true when the user chose one (CurrentTemplate holds it).
  virtual bool ChooseTemplate() = 0;
  // Makes the main window and the dialogs that live as long as it, in their order; the main
  // window.
  virtual QWidget& CreateWindows() = 0;
  // Frees them, the last made first, while the connection still lives.
  virtual void FreeWindows() = 0;
};

// How a run ended.
enum class TRunOutcome {
  NoConnection,       // the connection test failed and told the user why
  OtherInstance,      // another instance runs; it was asked to come to the front
  LoginFailed,        // refused (with the message), cancelled, or no login module
  TemplateNotChosen,  // the template choice closed without a choice
  Ran,                // the main window ran until it closed
};

// The process's exit code for the outcome: 0 when the program ran, ended as asked or gave way to
// the running instance; 1 when it could not connect or log in.
int ExitCodeOf(TRunOutcome outcome) noexcept;

// The message loop: runs until the main window closes. The program shows the window and runs the
// application's loop; tests act on the window through their own.
using TMessageLoop = std::function<void(QWidget& mainWindow)>;
// Installs a loop (nullptr: the application's) and returns the previous one.
TMessageLoop SetMessageLoop(TMessageLoop loop);

// The road, with the command line of ParamCount/ParamStr: two or more arguments are the user ID
// and password (no login dialog); one is a chart number the main window loads; none shows the
// login dialog with the last user ID of the INI file. The application object exists; the
// libraries are started.
TRunOutcome RunCertificateProgram(IProgramWindows& windows);

}  // namespace halvoy
