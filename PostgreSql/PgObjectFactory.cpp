/*
 * Creates the value object for a record-set field by its data type; the subtype only helps to
 * settle the time zone flag. HoldsPgObject also says yes to cursors and large objects, for which
 * CreatePgValueObject raises, so a yes does not promise that an object can be made.
 */
#include "PostgreSql/PgObjectFactory.h"

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/PgDataTypes.h"
#include "PostgreSql/PgGisOmni.h"
#include "PostgreSql/PgTimeStamp.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// It must not return: the cases that call it have no break and would run on into the next one.
[[noreturn]] void NotYetSupported(const char* kind) {
  throw EConvertError(SPgValueKindNotSupported, {String(kind)});
}

}  // namespace

bool HoldsPgObject(Word dataType) {
  return IsPgValueObjectType(dataType) || dataType == dtCursor || dataType == dtPgLargeObject;
}

TSharedObject* CreatePgValueObject(Word dataType, Word subDataType) {
  switch (dataType) {
    case dtPgDate: return Create<TPgDate>();
    case dtPgTime: {
      TPgTime* time = Create<TPgTime>();
      // Times with and without a zone share one data type, so only the subtype tells them apart;
      // for timestamps either of the two may name the zone.
      time->SetHasTimeZone(subDataType == dtPgTimeTZ);
      return time;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
      TPgTimeStamp* stamp = Create<TPgTimeStamp>();
      stamp->SetHasTimeZone(dataType == dtPgTimeStampTZ || subDataType == dtPgTimeStampTZ);
      return stamp;
    }
    case dtPgGisGeometry: return Create<TPgGisGeometry>();
    case dtPgInterval: NotYetSupported("Interval");
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: NotYetSupported("Geometric");
    case dtObject: NotYetSupported("Composite");
    case dtCursor: NotYetSupported("Cursor");
    case dtPgLargeObject: NotYetSupported("Large object");
    default: return nullptr;
  }
}

}  // namespace halvoy
