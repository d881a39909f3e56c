/*
 * Turns a field's data type code into a new value object, building times, time stamps, cursors and
 * large objects directly and leaving other accepted types to CreatePgValueObject.
 */
#include "PostgreSql/client/PgObjectFactory.h"

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

bool HoldsPgObject(Word dataType) {
  return IsPgValueObjectType(dataType) || dataType == dtCursor || dataType == dtPgLargeObject;
}

TSharedObject* CreatePgFieldObject(Word dataType, Word subDataType, TObjectType* objectType,
                                   TPgSQLConnection* connection) {
  switch (dataType) {
    case dtPgTime: {
      TPgTime* time = Create<TPgTime>();
      time->SetHasTimeZone(subDataType == dtPgTimeTZ);
      return time;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
      TPgTimeStamp* stamp = Create<TPgTimeStamp>();
      // Either code can ask for the zone: dtPgTimeStamp with subDataType dtPgTimeStampTZ gets one
      // too.
      stamp->SetHasTimeZone(dataType == dtPgTimeStampTZ || subDataType == dtPgTimeStampTZ);
      return stamp;
    }
    case dtCursor: {
      TPgRefCursor* cursor = Create<TPgRefCursor>();
      // With an empty name CanFetch returns false until a cursor name is assigned.
      cursor->AssignCursor(connection, String());
      return cursor;
    }
    case dtPgLargeObject: return Create<TPgSQLLargeObject>(connection);
    default:
      // Cursors and large objects have returned above, so only IsPgValueObjectType types get past
      // this check.
      if (!HoldsPgObject(dataType)) return nullptr;
      return CreatePgValueObject(dataType, objectType);
  }
}

}  // namespace halvoy
