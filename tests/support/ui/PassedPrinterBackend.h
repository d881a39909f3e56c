// The real print service passed through a backend of the test's own, whose requests a test
// overrides to change the service under the program (queues added or removed between requests).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/PrinterBackend.h"

namespace halvoy::test {

class TPassedPrinterBackend : public IPrinterBackend {
 public:
  explicit TPassedPrinterBackend(std::shared_ptr<IPrinterBackend> real) : real_(std::move(real)) {}
  TPrinterReply GetPrinters(std::vector<String>& names) override { return real_->GetPrinters(names); }
  TPrinterReply GetDefaultPrinter(String& name) override { return real_->GetDefaultPrinter(name); }
  TPrinterReply GetPrinterStatus(const String& name, TPrinterStatus& status) override {
    return real_->GetPrinterStatus(name, status);
  }
  TPrinterReply GetJobs(const String& name, std::vector<TPrintJob>& jobs) override {
    return real_->GetJobs(name, jobs);
  }
  TPrinterReply PurgeJobs(const String& name) override { return real_->PurgeJobs(name); }
  TPrinterReply ResumePrinter(const String& name) override { return real_->ResumePrinter(name); }

 private:
  std::shared_ptr<IPrinterBackend> real_;
};

}  // namespace halvoy::test
