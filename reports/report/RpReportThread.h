// The thread of a background preview's run: it runs the report on its own (not as part of a
// sequence) on the printer the report had when it started. The report owns it and joins it
// before anything else touches the run; an error that ended the run is kept for the waiter.
// The run starts when Go is called (or the thread is waited for or let go): the preview's form
// sets up the printer the run prints on, so it is built first.
#pragma once

#include <atomic>
#include <exception>
#include <thread>

namespace halvoy {

class TCustomBandReport;
class TRpPrinter;

class TRpCreateReportThread {
 public:
  // The report must be claimed for the run (TCustomBandReport::ClaimRun).
  explicit TRpCreateReportThread(TCustomBandReport& report);
  ~TRpCreateReportThread();
  TRpCreateReportThread(const TRpCreateReportThread&) = delete;
  TRpCreateReportThread& operator=(const TRpCreateReportThread&) = delete;

  TCustomBandReport& Report() const noexcept { return report_; }
  // The report's printer when the thread was made.
  TRpPrinter* Printer() const noexcept { return printer_; }
  // Lets the run start.
  void Go();
  // Waits for the run to end and raises the error that ended it, once.
  void Wait();

 private:
  TCustomBandReport& report_;
  TRpPrinter* printer_;
  std::atomic<bool> go_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace halvoy
