// Server enumeration: the providers' enumerator base, and the process-wide service that finds,
// with a cache, the hosts running a service whose name holds a keyword.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class IServiceEnumeration;
class TStrings;

// A provider's list of servers for a connect dialog.
class TDalServerEnumerator : public TObject {
  HALVOY_CLASS(TDalServerEnumerator, TObject)
 public:
  TDalServerEnumerator() = default;
  // Numbered properties; the base knows none and fails an assertion naming the number.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  // The base lists nothing.
  virtual void GetServerList(TStrings* list);
};
using TDalServerEnumeratorClass = TClass;

// Service states 0 stopped ... 6 paused (the system's 1 to 7).
struct TDalServiceInfo {
  String ServiceName;
  String DisplayName;
  Byte Status = 0;
};
using TDalServicesInfo = std::vector<TDalServiceInfo>;

class TDalNetManager : public TObject {
  HALVOY_CLASS(TDalNetManager, TObject)
 public:
  // The platform's enumeration unless one is given (tests give a stand-in).
  explicit TDalNetManager(std::shared_ptr<IServiceEnumeration> platform = nullptr);
  ~TDalNetManager() override;

  // The services of host ("localhost", in any case and with blanks, is this machine); empty when
  // its service list cannot be opened; "Unknown service status $%X (%d)" for a state outside 1..7.
  static TDalServicesInfo GetServiceNames(IServiceEnumeration& platform, const String& host);
  // Records host under keywords (the keyword text as given).
  void AddServer(const String& keywords, const String& host);
  // Fills list with the hosts cached for keywords (one keyword a line), refreshing when the cache
  // is older than cacheTime seconds; a refresh asks every host in parallel and waits at most
  // timeout seconds (answers that come later enter the cache for later calls). A timeout of 0
  // empties the list. ENetServerEnumError when the network enumeration fails.
  void GetServerList(TStrings* list, const String& keywords, Integer cacheTime, Integer timeout);
  void ClearCachedServerList();

 private:
  struct TCache;
  std::shared_ptr<IServiceEnumeration> platform_;
  // Shared with the refresh threads, which may outlive a call and the manager itself.
  std::shared_ptr<TCache> cache_;
  Cardinal last_refresh_ = 0;
  bool refreshed_ = false;
};

// The process-wide manager, made by InitializeDalServerEnumerator.
TDalNetManager* NetManager();
void InitializeDalServerEnumerator();
void FinalizeDalServerEnumerator();

}  // namespace halvoy
