// Daily log files for support staff: time-stamped lines appended to a file whose name carries the
// date. The program keeps one, the query-error log, where every failed statement is written with
// its SQL. Nothing in the program reads the files back.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TLogMan {
 public:
  // folder is a Windows path (mapped into the drives root); the files are named prefix + "ErrLog"
  // (an error log) or prefix + "Log", the date as "yymmdd" and ".log".
  TLogMan(const String& prefix, bool isErrorLog, const String& folder);
  TLogMan(const TLogMan&) = delete;
  TLogMan& operator=(const TLogMan&) = delete;

  // Today's file name; notes whether that file exists.
  String GetFileName();
  // Appends "hh:mm:ss → title: detail" and CR LF in code page 949: a single blank instead of the
  // arrow when title is empty, no ": " when detail is. Once a file is seen, lines keep going to
  // it past midnight. A line that cannot be written is lost without a word: logging never fails.
  void WriteLine(const String& title, const String& detail);

  const String& Folder() const noexcept { return folder_; }
  const String& FileName() const noexcept { return file_name_; }

 private:
  String folder_;
  String file_name_;
  String base_name_;
  bool file_exists_ = false;
};

// The query-error log in the suite's log folder ("QueryErrorErrLog<yymmdd>.log"); nullptr
// outside InitializeQueryErrorLog .. FinalizeQueryErrorLog.
TLogMan* QueryErrorLog();
// Creates the log unless it exists.
void InitializeQueryErrorLog();
void FinalizeQueryErrorLog();

}  // namespace halvoy
