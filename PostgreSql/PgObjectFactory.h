// The value object a record-set field of a PostgreSQL object type holds.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TSharedObject;

// A new object (one reference, the caller's) for a field of the data type, or nullptr for a type
// that holds no object. Kinds whose classes are not built raise "... values are not yet supported".
TSharedObject* CreatePgValueObject(Word dataType, Word subDataType);

// Whether a field of the data type holds an object made here: the value objects of
// IsPgValueObjectType, ref cursors and large objects.
bool HoldsPgObject(Word dataType);

}  // namespace halvoy
