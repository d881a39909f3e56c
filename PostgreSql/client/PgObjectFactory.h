// The value object a record-set field of a PostgreSQL object type holds.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TSharedObject;
class TObjectType;
class TPgSQLConnection;

// A new object (one reference, the caller's) for a field of the data type, or nullptr for a type
// that holds no object. Rows take their row type from objectType; large objects and ref cursors
// belong to the connection.
TSharedObject* CreatePgFieldObject(Word dataType, Word subDataType, TObjectType* objectType,
                                   TPgSQLConnection* connection);

// Whether a field of the data type holds an object made here: the value objects of
// IsPgValueObjectType, ref cursors and large objects.
bool HoldsPgObject(Word dataType);

}  // namespace halvoy
