// A printer backend for tests: printers, states and jobs held in tables, every request logged, and
// the failures a print service can give (no service, a refused control) on demand. Install it with
// SetPrinterBackend or hand it to what takes a backend.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "platform/ui/PrinterBackend.h"

namespace halvoy::test {

class TFakePrinterBackend : public IPrinterBackend {
 public:
  struct TPrinter {
    String name;
    TPrinterStatus status{TPrinterState::psIdle, {}, String(), true};
    std::vector<TPrintJob> jobs{};
  };
  // In list order; names are looked up without regard to case, as the print service does.
  std::vector<TPrinter> printers;
  String defaultPrinter;
  // Every request answers "no service".
  bool serviceDown = false;
  // Printers (by their names in the table) whose purge or resume the service refuses.
  std::set<String> refusePurge, refuseResume;
  // "list;", "default;", "status <name>;", "jobs <name>;", "purge <name>;", "resume <name>;" in call order.
  std::string log;

  TPrinter& Add(const String& name, TPrinterState state = TPrinterState::psIdle,
                std::vector<String> reasons = {}) {
    printers.push_back({name, {state, std::move(reasons), String(), true}, {}});
    return printers.back();
  }
  TPrinter* Find(const String& name) {
    for (TPrinter& p : printers) {
      if (SameText(p.name, name)) return &p;
    }
    return nullptr;
  }

  TPrinterReply GetPrinters(std::vector<String>& names) override {
    log += "list;";
    names.clear();
    if (serviceDown) return Down();
    for (const TPrinter& p : printers) names.push_back(p.name);
    return {};
  }
  TPrinterReply GetDefaultPrinter(String& name) override {
    log += "default;";
    name.clear();
    if (serviceDown) return Down();
    name = defaultPrinter;
    return {};
  }
  TPrinterReply GetPrinterStatus(const String& name, TPrinterStatus& status) override {
    log += "status " + name + ";";
    status = TPrinterStatus();
    TPrinter* p = nullptr;
    if (const TPrinterReply reply = Lookup(name, p); !reply.Ok()) return reply;
    status = p->status;
    return {};
  }
  TPrinterReply GetJobs(const String& name, std::vector<TPrintJob>& jobs) override {
    log += "jobs " + name + ";";
    jobs.clear();
    TPrinter* p = nullptr;
    if (const TPrinterReply reply = Lookup(name, p); !reply.Ok()) return reply;
    jobs = p->jobs;
    return {};
  }
  TPrinterReply PurgeJobs(const String& name) override {
    log += "purge " + name + ";";
    TPrinter* p = nullptr;
    if (const TPrinterReply reply = Lookup(name, p); !reply.Ok()) return reply;
    if (refusePurge.count(p->name) != 0) return {TPrinterOutcome::poRefused, "Purge refused"};
    p->jobs.clear();
    return {};
  }
  TPrinterReply ResumePrinter(const String& name) override {
    log += "resume " + name + ";";
    TPrinter* p = nullptr;
    if (const TPrinterReply reply = Lookup(name, p); !reply.Ok()) return reply;
    if (refuseResume.count(p->name) != 0) return {TPrinterOutcome::poRefused, "Resume refused"};
    if (p->status.state == TPrinterState::psStopped) p->status.state = TPrinterState::psIdle;
    std::erase(p->status.reasons, String("paused"));
    return {};
  }

 private:
  static TPrinterReply Down() { return {TPrinterOutcome::poNoService, "No print service"}; }
  TPrinterReply Lookup(const String& name, TPrinter*& found) {
    if (serviceDown) return Down();
    found = Find(name);
    if (found == nullptr) return {TPrinterOutcome::poNoSuchPrinter, "No printer named \"" + name + "\""};
    return {};
  }
};

}  // namespace halvoy::test
