// The SQL timestamp variant: a custom variant kind holding a TSQLTimeStamp.
#pragma once

#include "platform/rtl/Variant.h"

namespace halvoy {

struct TSQLTimeStamp;

// The kind's code (registered by InitializeVariants).
TVarType VarSQLTimeStamp();
bool VarIsSQLTimeStamp(const Variant& v);

// Without an argument: the zero timestamp. Text is read by StrToSQLTimeStamp.
Variant VarSQLTimeStampCreate();
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value);
Variant VarSQLTimeStampCreate(const String& value);
Variant VarSQLTimeStampCreate(TDateTime value);

// Null and empty give the zero timestamp; text is parsed; a SQL timestamp variant gives its
// value; anything else is read as a date-time.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);

void RegisterSQLTimeStampVariant();
void UnregisterSQLTimeStampVariant();

}  // namespace halvoy
