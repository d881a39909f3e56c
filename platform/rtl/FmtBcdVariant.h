// The FMTBcd variant: a custom variant kind holding a TBcd.
#pragma once

#include "platform/rtl/Variant.h"

namespace halvoy {

struct TBcd;

// The kind's code (registered by InitializeVariants).
TVarType VarFMTBcd();
bool VarIsFMTBcd(const Variant& v);

// Without an argument: zero. Text is read by StrToBcd.
Variant VarFMTBcdCreate();
Variant VarFMTBcdCreate(const TBcd& value);
Variant VarFMTBcdCreate(const String& value);
Variant VarFMTBcdCreate(Double value);

// An FMTBcd variant gives its value; anything else is cast to the kind (text through StrToBcd,
// currency and integers exactly, other numbers through double).
TBcd VarToBcd(const Variant& v);

void RegisterFMTBcdVariant();
void UnregisterFMTBcdVariant();

}  // namespace halvoy
