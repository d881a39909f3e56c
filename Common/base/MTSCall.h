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
