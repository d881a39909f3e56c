/*
 * Lists processes by walking the numbered folders of a /proc-like root and reading two small files
 * in each. Every call scans again and sorts by process ID, as the folder order is not relied on.
 * Callers reach the lister through a shared seam.
 */
#include "platform/os/Processes.h"

#include <algorithm>
#include <filesystem>

#include "platform/os/FileBytes.h"
#include "platform/os/Seam.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

TSeam<IProcessLister, TProcFsProcessLister>& Seam() {
  static TSeam<IProcessLister, TProcFsProcessLister> seam;
  return seam;
}

}  // namespace

TProcFsProcessLister::TProcFsProcessLister(String root) : root_(std::move(root)) {}

std::vector<TProcessEntry> TProcFsProcessLister::Processes() {
  std::vector<TProcessEntry> processes;
  std::error_code error;
  // The error-code forms do not throw: a root that cannot be opened gives an empty list, and a
  // failure midway ends the scan with the entries found so far.
  for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    Integer pid = 0;
    // Drops entries such as "self" and "sys", which are no processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !TryStrToInt(name, pid) || pid <= 0) {
      continue;
    }
    std::string comm;
    if (!ReadFileBytes((it->path() / "comm").string(), comm)) continue;  // ended meanwhile
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    TProcessEntry entry{pid, comm, {}};
    std::string cmdline;
    // Unlike comm, an unreadable cmdline does not drop the process; its arguments stay empty.
    if (ReadFileBytes((it->path() / "cmdline").string(), cmdline)) entry.Arguments = SplitAtZeros(cmdline);
    processes.push_back(std::move(entry));
  }
  std::sort(processes.begin(), processes.end(),
            [](const TProcessEntry& a, const TProcessEntry& b) { return a.ProcessID < b.ProcessID; });
  return processes;
}

std::shared_ptr<IProcessLister> ProcessLister() { return Seam().Get(); }

void SetProcessLister(std::shared_ptr<IProcessLister> lister) { Seam().Set(std::move(lister)); }

}  // namespace halvoy
