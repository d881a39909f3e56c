// The value kinds whose objects are not built yet: intervals, geometric values, large objects,
// rows, cursors and PostGIS geometries. Each hook is the one place its kind is read or written.
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/PgConverters.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

namespace {

// Takes the kind's name as the one argument of a shared message and always throws. The noreturn
// attribute matters: the String functions below have no return statement, which is valid only
// because control cannot come back from here.
[[noreturn]] void NotYetSupported(const char* kind) {
  throw EConvertError(SPgValueKindNotSupported, {String(kind)});
}

}  // namespace

// The parameters stay unnamed because the exception comes before any of them is used, so the
// destination is left as the caller passed it.
void ReadPgIntervalValue(const Byte*, Integer, bool, const TPgValueSettings&, void*) {
  NotYetSupported("Interval");
}

void ReadPgGeometricValue(const Byte*, Integer, bool, Word, void*) { NotYetSupported("Geometric"); }

void ReadPgLargeObjectValue(const Byte*, Integer, bool, void*) { NotYetSupported("Large object"); }

void ReadPgRowValue(const Byte*, Integer, bool, const TPgValueSettings&, void*) {
  NotYetSupported("Composite");
}

void ReadPgCursorValue(const Byte*, Integer, bool, void*) { NotYetSupported("Cursor"); }

void ReadPgGisValue(const Byte*, Integer, bool, void*) { NotYetSupported("PostGIS geometry"); }

// Raises before looking at the variant, so even a Null value ends in EConvertError and nothing is
// written to the TPgSQLNet.
void WritePgIntervalValue(const Variant&, TPgSQLNet&, const TPgValueSettings&) {
  NotYetSupported("Interval");
}

void WritePgGeometricValue(const Variant&, TPgSQLNet&, Word) { NotYetSupported("Geometric"); }

void WritePgLargeObjectValue(const Variant&, TPgSQLNet&) { NotYetSupported("Large object"); }

void WritePgRowValue(const Variant&, TPgSQLNet&, const TPgValueSettings&, TObject*) {
  NotYetSupported("Composite");
}

void WritePgGisValue(const Variant&, TPgSQLNet&) { NotYetSupported("PostGIS geometry"); }

// Names the same kind as the read and write hooks, so the message is the same whichever direction
// was asked for.
String PgIntervalToText(const Variant&) { NotYetSupported("Interval"); }

String PgGeometricToText(const Variant&, Word) { NotYetSupported("Geometric"); }

String PgLargeObjectToText(const Variant&) { NotYetSupported("Large object"); }

String PgRowToText(const Variant&) { NotYetSupported("Composite"); }

String PgCursorToText(const Variant&, bool) { NotYetSupported("Cursor"); }

String PgGisToText(const Variant&) { NotYetSupported("PostGIS geometry"); }

}  // namespace halvoy
