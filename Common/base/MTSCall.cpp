/*
 * Loads the transaction coordinator's library on demand and routes calls through an atomic
 * function pointer. Until LoadDtcLibrary finds the entry point, the pointer names a function that
 * raises, so it is never null and callers need no test. Loading and freeing share a lock; calls
 * read the pointer without it.
 */
#include "Common/base/MTSCall.h"

#include <atomic>
#include <mutex>

#include "Common/CommonConsts.h"
#include "platform/os/Modules.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

const TGUID IID_ITransactionDispenser{
    0x3A6AD9E1, 0x23B9, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
const TGUID IID_ITransaction{0x0FB15084, 0xAF41, 0x11CE, {0xBD, 0x2B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};

namespace {

constexpr const char* SDtcLibrary = "xolehlp.dll";
constexpr const char* SDtcEntry = "DtcGetTransactionManagerEx";

HRESULT DtcNotLinked(char*, char*, const TGUID&, Cardinal, void*, void**) {
  throw Exception(SDtcFunctionNotLinked);
}

std::recursive_mutex dtcLock;
HMODULE dtcModule = nullptr;
bool dtcLoaded = false;
std::atomic<TDtcGetTransactionManagerEx> dtcEntry{DtcNotLinked};

}  // namespace

void LoadDtcLibrary() {
  std::lock_guard guard(dtcLock);
  if (dtcLoaded) return;
  dtcModule = LoadLibrary(SDtcLibrary);
  if (dtcModule == nullptr) throw Exception(SDtcLibraryNotFound);
  if (void* entry = GetProcAddress(dtcModule, SDtcEntry)) {
    dtcEntry = reinterpret_cast<TDtcGetTransactionManagerEx>(entry);
  }
  // Set even when the entry is absent, so a later call does not load the module again and add a
  // reference that FreeDtcLibrary would not release.
  dtcLoaded = true;
}

void FreeDtcLibrary() {
  std::lock_guard guard(dtcLock);
  if (dtcModule != nullptr) FreeLibrary(dtcModule);
  dtcModule = nullptr;
  dtcEntry = DtcNotLinked;
  dtcLoaded = false;
}

HRESULT DtcGetTransactionManagerEx(char* host, char* tmName, const TGUID& riid, Cardinal options,
                                   void* config, void** transactionManager) {
  return dtcEntry.load()(host, tmName, riid, options, config, transactionManager);
}

// Forgets the handle without freeing the module, so it belongs before the first load.
void InitializeMTSCall() {
  std::lock_guard guard(dtcLock);
  dtcModule = nullptr;
  dtcEntry = DtcNotLinked;
  dtcLoaded = false;
}

void FinalizeMTSCall() { FreeDtcLibrary(); }

}  // namespace halvoy
