#include "Common/server/DalServerEnumerator.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/os/ServiceEnumeration.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysTime.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TDalServerEnumerator, TObject)
HALVOY_CLASS_IMPL(TDalNetManager, TObject)

bool TDalServerEnumerator::SetProp(Integer prop, const Variant& /*value*/) { AssertFailed(IntToStr(prop)); }
bool TDalServerEnumerator::GetProp(Integer prop, Variant& /*value*/) { AssertFailed(IntToStr(prop)); }
void TDalServerEnumerator::GetServerList(TStrings* list) { list->Clear(); }

namespace {

struct TCaseInsensitiveLess {
  bool operator()(const String& a, const String& b) const { return CompareText(a, b) < 0; }
};

// The end of one refresh, which the caller waits for with a limit and the refresh thread reports
// whenever it gets there: both hold it, so neither outlives what it touches.
struct TRefreshDone {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  void Signal() {
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  }
  void WaitAtMost(Cardinal ms) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; });
  }
};

std::vector<String> KeywordLines(const String& keywords) {
  std::vector<String> lines;
  String line;
  for (char c : keywords + "\n") {
    if (c == '\n' || c == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

}  // namespace

// Hosts by keyword text, under its own lock.
struct TDalNetManager::TCache {
  std::mutex lock;
  std::map<String, std::set<String, TCaseInsensitiveLess>, TCaseInsensitiveLess> hosts;
  // Made by the first match of any keyword text, undone by clearing.
  bool exists = false;

  void Add(const String& keywords, const String& host) {
    std::lock_guard guard(lock);
    hosts[keywords].insert(host);
    exists = true;
  }
};

namespace {

// Reads one host's services and records it under the keyword text when a service matches.
class TDalServiceNamesThread : public TThread {
  HALVOY_CLASS(TDalServiceNamesThread, TThread)
 public:
  TDalServiceNamesThread(std::shared_ptr<IServiceEnumeration> platform,
                         std::function<void(const String&)> record, String host, String keywords)
      : TThread(true),
        platform_(std::move(platform)),
        record_(std::move(record)),
        host_(std::move(host)),
        keywords_(std::move(keywords)) {
    SetPriority(tpHighest);
  }

 protected:
  void Execute() override {
    try {
      const TDalServicesInfo services = TDalNetManager::GetServiceNames(*platform_, host_);
      const std::vector<String> keywords = KeywordLines(keywords_);
      for (const TDalServiceInfo& service : services) {
        const String name = LowerCase(service.ServiceName);
        const String display = LowerCase(service.DisplayName);
        for (const String& keyword : keywords) {
          if (name.find(keyword) != String::npos || display.find(keyword) != String::npos) {
            record_(host_);
            return;
          }
        }
      }
    } catch (...) {
      // An unreachable host, a refused list or a strange state: the host is not listed.
    }
  }

 private:
  std::shared_ptr<IServiceEnumeration> platform_;
  std::function<void(const String&)> record_;
  String host_;
  String keywords_;
};
HALVOY_CLASS_IMPL(TDalServiceNamesThread, TThread)

// Asks every host at once, waits for all, then reports the refresh done and frees itself.
class TDalServicesThread : public TThread {
  HALVOY_CLASS(TDalServicesThread, TThread)
 public:
  TDalServicesThread(std::shared_ptr<IServiceEnumeration> platform, std::function<void(const String&)> record,
                     std::vector<String> hosts, String keywords, std::shared_ptr<TRefreshDone> done)
      : TThread(true),
        platform_(std::move(platform)),
        record_(std::move(record)),
        hosts_(std::move(hosts)),
        keywords_(std::move(keywords)),
        done_(std::move(done)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    try {
      std::vector<TOwned<TDalServiceNamesThread>> threads;
      for (const String& host : hosts_) {
        threads.push_back(MakeOwned<TDalServiceNamesThread>(platform_, record_, host, keywords_));
        threads.back()->Resume();
      }
      for (auto& thread : threads) thread->WaitFor();
    } catch (...) {
    }
    done_->Signal();
  }

 private:
  std::shared_ptr<IServiceEnumeration> platform_;
  std::function<void(const String&)> record_;
  std::vector<String> hosts_;
  String keywords_;
  std::shared_ptr<TRefreshDone> done_;
};
HALVOY_CLASS_IMPL(TDalServicesThread, TThread)

}  // namespace

TDalNetManager::TDalNetManager(std::shared_ptr<IServiceEnumeration> platform)
    : platform_(platform != nullptr ? std::move(platform) : PlatformServiceEnumeration()),
      cache_(std::make_shared<TCache>()) {}

TDalNetManager::~TDalNetManager() { ClearCachedServerList(); }

TDalServicesInfo TDalNetManager::GetServiceNames(IServiceEnumeration& platform, const String& host) {
  const String machine = LowerCase(Trim(host)) == "localhost" ? String() : host;
  std::vector<TPlatformService> services;
  TDalServicesInfo result;
  if (!platform.Services(machine, services)) return result;
  for (const TPlatformService& service : services) {
    if (service.State < 1 || service.State > 7) {
      throw Exception(Format("Unknown service status $%X (%d)", {service.State, service.State}));
    }
    result.push_back({service.Name, service.DisplayName, static_cast<Byte>(service.State - 1)});
  }
  return result;
}

void TDalNetManager::AddServer(const String& keywords, const String& host) { cache_->Add(keywords, host); }

void TDalNetManager::ClearCachedServerList() {
  std::lock_guard guard(cache_->lock);
  cache_->hosts.clear();
  cache_->exists = false;
}

void TDalNetManager::GetServerList(TStrings* list, const String& keywords, Integer cacheTime,
                                   Integer timeout) {
  if (timeout == 0) {
    list->Clear();
    return;
  }
  TOwned<TStringList> work = MakeOwned<TStringList>();
  work->SetSorted(true);
  work->SetCaseSensitive(false);
  work->SetDuplicates(dupIgnore);
  const Cardinal now = GetTickCount();
  if (!refreshed_ || GetTickCountDiff(last_refresh_, now) > static_cast<Cardinal>(cacheTime) * 1000u) {
    for (const String& host : platform_->NetworkHosts()) work->Add(host);
    work->Add("localhost");
    std::vector<String> hosts;
    for (Integer i = 0; i < work->Count(); ++i) hosts.push_back(work->Strings(i));
    auto done = std::make_shared<TRefreshDone>();
    // The thread records through its own hold on the cache, never through the manager.
    std::shared_ptr<TCache> cache = cache_;
    auto record = [cache, keywords](const String& host) { cache->Add(keywords, host); };
    Create<TDalServicesThread>(platform_, record, std::move(hosts), keywords, done)->Resume();
    done->WaitAtMost(static_cast<Cardinal>(timeout) * 1000u);
    last_refresh_ = GetTickCount();
    refreshed_ = true;
  }
  // Before any match at all the enumerated hosts (and "localhost") stand as the offer, so a dialog
  // still has something to show where no service list can be read.
  {
    std::lock_guard guard(cache_->lock);
    if (cache_->exists) {
      work->Clear();
      const auto found = cache_->hosts.find(keywords);
      if (found != cache_->hosts.end()) {
        for (const String& host : found->second) work->Add(host);
      }
    }
  }
  list->Assign(work.get());
}

namespace {
TOwned<TDalNetManager>& GlobalNetManager() {
  static TOwned<TDalNetManager> manager;
  return manager;
}
}  // namespace

TDalNetManager* NetManager() { return GlobalNetManager().get(); }
void InitializeDalServerEnumerator() { GlobalNetManager() = MakeOwned<TDalNetManager>(); }
void FinalizeDalServerEnumerator() { GlobalNetManager().reset(); }

}  // namespace halvoy
