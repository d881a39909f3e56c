// The running processes, standing in for the system's process snapshot. Behind an interface so
// that the program's tests can list the processes they need.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

struct TProcessEntry {
  Integer ProcessID = 0;
  // The executable's name as the system keeps it (at most 15 bytes on Linux).
  String ExeFile;
  // The command line's arguments as the process was started, the program's name first; empty
  // for kernel threads and for processes whose command line may not be read.
  std::vector<String> Arguments;
};

class IProcessLister {
 public:
  virtual ~IProcessLister() = default;
  // In process-ID order; a process that ends during the scan is left out.
  virtual std::vector<TProcessEntry> Processes() = 0;
};

// Reads /proc (or another folder of the same layout): <pid>/comm and <pid>/cmdline.
class TProcFsProcessLister : public IProcessLister {
 public:
  explicit TProcFsProcessLister(String root = "/proc");
  std::vector<TProcessEntry> Processes() override;

 private:
  String root_;
};

// The process-wide lister: /proc unless a test installed another. Set nullptr to go back.
std::shared_ptr<IProcessLister> ProcessLister();
void SetProcessLister(std::shared_ptr<IProcessLister> lister);

}  // namespace halvoy
