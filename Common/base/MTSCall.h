// Run-time binding of the distributed transaction coordinator's entry point ("xolehlp.dll").
#pragma once

#include "platform/rtl/Guid.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

using HRESULT = Integer;

using TDtcGetTransactionManagerEx = HRESULT (*)(char* host, char* tmName, const TGUID& riid, Cardinal options,
                                                void* config, void** transactionManager);

// {3A6AD9E1-23B9-11CF-AD60-00AA00A74CCD}, the transaction dispenser.
extern const TGUID IID_ITransactionDispenser;
// {0FB15084-AF41-11CE-BD2B-204C4F4F5020}, a transaction.
extern const TGUID IID_ITransaction;

// The coordinator's objects keep the system's binary interface: the object starts with a pointer
// to its table of entry points, and each entry takes the object first. A stand-in coordinator
// written in C fills the same tables.
struct IDalTransactionDispenserSC {
  struct Vtbl {
    HRESULT (*QueryInterface)(IDalTransactionDispenserSC* self, const TGUID& iid, void** object);
    Cardinal (*AddRef)(IDalTransactionDispenserSC* self);
    Cardinal (*Release)(IDalTransactionDispenserSC* self);
    HRESULT (*GetOptionsObject)(IDalTransactionDispenserSC* self, void** options);
    // outer: no aggregation (null); isoFlags 0; options: none (null).
    HRESULT(*BeginTransaction)
    (IDalTransactionDispenserSC* self, void* outer, Integer isoLevel, Cardinal isoFlags, void* options,
     void** transaction);
  };
  const Vtbl* vtbl;
};

struct IDalTransactionSC {
  struct Vtbl {
    HRESULT (*QueryInterface)(IDalTransactionSC* self, const TGUID& iid, void** object);
    Cardinal (*AddRef)(IDalTransactionSC* self);
    Cardinal (*Release)(IDalTransactionSC* self);
    // Booleans are 32-bit.
    HRESULT (*Commit)(IDalTransactionSC* self, Integer retaining, Cardinal grfTC, Cardinal grfRM);
    HRESULT (*Abort)(IDalTransactionSC* self, void* reason, Integer retaining, Integer async);
    HRESULT (*GetTransactionInfo)(IDalTransactionSC* self, void* info);
  };
  const Vtbl* vtbl;
};

// Binds the entry point once; "Can not find xolehlp.dll" when the module does not load (a later
// call tries again). A module without the entry keeps the default one bound.
void LoadDtcLibrary();
void FreeDtcLibrary();

// Calls the bound entry; the default one raises "Function is not linked".
HRESULT DtcGetTransactionManagerEx(char* host, char* tmName, const TGUID& riid, Cardinal options,
                                   void* config, void** transactionManager);

void InitializeMTSCall();
void FinalizeMTSCall();

}  // namespace halvoy
