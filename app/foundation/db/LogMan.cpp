/*
 * Appends time-stamped lines to a log file named after the day, and holds the program's single
 * query-error log. The constructor works out the file name, and WriteLine works it out again until
 * it finds that the file exists. InitializeQueryErrorLog and FinalizeQueryErrorLog bound the time
 * in which QueryErrorLog returns a log.
 */
#include "app/foundation/db/LogMan.h"

#include <filesystem>
#include <memory>

#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/ProgramClock.h"
#include "platform/os/Drives.h"
#include "platform/os/FileBytes.h"
#include "platform/os/Program.h"
#include "platform/rtl/DateFormat.h"

namespace halvoy {

namespace {

// "→" in code page 949.
constexpr const char* kTitleArrow = " \xA1\xE6 ";

std::unique_ptr<TLogMan>& QueryErrorLogInstance() {
  static std::unique_ptr<TLogMan> log;
  return log;
}

}  // namespace

TLogMan::TLogMan(const String& prefix, bool isErrorLog, const String& folder)
    : folder_(IncludeBackslash(folder, false)), base_name_(prefix + (isErrorLog ? "ErrLog" : "Log")) {
  file_name_ = GetFileName();
}

// Besides returning the name it updates file_exists_, on which WriteLine relies; a failed check
// counts as no file.
String TLogMan::GetFileName() {
  const String name = folder_ + base_name_ + FormatDateTime("yymmdd", ProgramNow()) + ".log";
  std::error_code error;
  file_exists_ = std::filesystem::exists(DrivePath(name), error);
  return name;
}

void TLogMan::WriteLine(const String& title, const String& detail) {
  // A log made on the 4th whose first line comes on the 5th is named for the 5th. That line
  // creates the file, but the flag turns true only at the next line's check.
  if (!file_exists_) file_name_ = GetFileName();
  String line = FormatDateTime("hh:nn:ss", ProgramNow());
  line += title.empty() ? String(" ") : String(kTitleArrow);
  line += title;
  if (!detail.empty()) line += ": " + detail;
  line += "\r\n";
  // Always appending: a file another program made since the check keeps its lines. The lines
  // carry whole statements, names and registration numbers: the file is the user's alone.
  const TFileDescriptor file(OpenPrivateAppend(DrivePath(file_name_)));
  // A negative descriptor means the file could not be opened; the line is then dropped.
  if (file.Get() >= 0) (void)WriteAllBytes(file.Get(), line);
}

TLogMan* QueryErrorLog() { return QueryErrorLogInstance().get(); }

void InitializeQueryErrorLog() {
  if (QueryErrorLogInstance() == nullptr)
    QueryErrorLogInstance() = std::make_unique<TLogMan>("QueryError", true, GetLogFolder());
}

void FinalizeQueryErrorLog() { QueryErrorLogInstance().reset(); }

}  // namespace halvoy
