/*
 * Decides as which data type a PostgreSQL column is fetched when a mapping rule wants a given
 * field type, and turns server type OIDs into the type codes those rules use. Constant tables hold
 * the choices, and the manager's constructor registers them with the base class in an order that
 * matters where two rows match the same column. One shared manager lives behind a file-level
 * pointer: InitializePgDataTypeMap makes it, TPgMapRules reaches it through PgConverterManager,
 * and FinalizePgDataTypeMap frees it. The pointer has no lock, so set-up and tear-down must not
 * overlap with its use.
 */
#include "PostgreSql/values/PgDataTypeMap.h"

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgConverterManager, TConverterManager)
HALVOY_CLASS_IMPL(TPgMapRules, TDalMapRules)

namespace {

// Owned by this file; null before InitializePgDataTypeMap and after FinalizePgDataTypeMap.
TPgConverterManager* g_manager = nullptr;

// For a column of dbType and a rule asking for wanted, the value is read as fetched; where the two
// differ, a conversion still follows the fetch.
struct TPgFetchRow {
  Word dbType;
  Word wanted;
  Word fetched;
};

// Conversions open in length and scale.
constexpr TPgFetchRow kOpenRows[] = {
    {pgCharacter, dtAnsiText, dtAnsiText},
    {pgCharacter, dtFixedAnsiText, dtAnsiText},
    {pgCharacter, dtWideText, dtWideText},
    {pgCharacter, dtFixedWideText, dtWideText},
};

// After the unlimited varchar rows, which must be found first.
constexpr TPgFetchRow kOpenRowsAfterVarchar[] = {
    {pgCharacterVarying, dtAnsiText, dtAnsiText},
    {pgCharacterVarying, dtWideText, dtWideText},
    {pgText, dtMemo, dtMemo},
    {pgText, dtWideMemo, dtWideMemo},
    {pgText, dtAnsiText, dtMemo},
    {pgText, dtWideText, dtWideMemo},
    {pgBytea, dtMemo, dtMemo},
    {pgBytea, dtWideMemo, dtWideMemo},
    {pgBytea, dtAnsiText, dtMemo},
    {pgBytea, dtWideText, dtWideMemo},
    {pgReal, dtSingle, dtSingle},
};

// The value-object kind follows the column, not the wish: a time with time zone wanted as dtPgTime
// is still fetched as dtPgTimeTZ. A timestamp wanted as a bare date or time comes as dtDateTime,
// which holds both parts.
constexpr TPgFetchRow kOpenRowsAfterNumeric[] = {
    {pgNumeric, dtDouble, dtDouble},
    {pgNumeric, dtBcd, dtBcd},
    {pgNumeric, dtFmtBcd, dtFmtBcd},
    {pgDate, dtDate, dtDate},
    {pgDate, dtDateTime, dtDate},
    {pgDate, dtSqlTimeStamp, dtDate},
    {pgDate, dtPgDate, dtPgDate},
    {pgTime, dtTime, dtTime},
    {pgTime, dtDateTime, dtTime},
    {pgTime, dtSqlTimeStamp, dtSqlTimeStamp},
    {pgTime, dtPgTime, dtPgTime},
    {pgTime, dtPgTimeTZ, dtPgTime},
    {pgTimeWithTimeZone, dtTime, dtTime},
    {pgTimeWithTimeZone, dtDateTime, dtTime},
    {pgTimeWithTimeZone, dtSqlTimeStamp, dtSqlTimeStamp},
    {pgTimeWithTimeZone, dtPgTimeTZ, dtPgTimeTZ},
    {pgTimeWithTimeZone, dtPgTime, dtPgTimeTZ},
    {pgTimeStamp, dtTime, dtDateTime},
    {pgTimeStamp, dtDate, dtDateTime},
    {pgTimeStamp, dtDateTime, dtDateTime},
    {pgTimeStamp, dtSqlTimeStamp, dtSqlTimeStamp},
    {pgTimeStamp, dtPgTimeStamp, dtPgTimeStamp},
    {pgTimeStamp, dtPgTimeStampTZ, dtPgTimeStamp},
    {pgTimeStampWithTimeZone, dtTime, dtDateTime},
    {pgTimeStampWithTimeZone, dtDate, dtDateTime},
    {pgTimeStampWithTimeZone, dtDateTime, dtDateTime},
    {pgTimeStampWithTimeZone, dtSqlTimeStamp, dtSqlTimeStamp},
    {pgTimeStampWithTimeZone, dtPgTimeStampTZ, dtPgTimeStampTZ},
    {pgTimeStampWithTimeZone, dtPgTimeStamp, dtPgTimeStampTZ},
};

// The integer targets of a numeric rule, in their registration order.
constexpr Word kNumericIntegerTargets[] = {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64};

struct TPgDBTypeName {
  Word dbType;
  const char* name;
  bool lengthAllowed, scaleAllowed;
};

// Serial and BigSerial can be named in a rule, though GetDBType does not return them: the server
// reports such columns with their integer OIDs.
constexpr TPgDBTypeName kDBTypeNames[] = {
    {pgCharacter, "Character", true, false},
    {pgCharacterVarying, "Character Varying", true, false},
    {pgSmallint, "Smallint", false, false},
    {pgInteger, "Integer", false, false},
    {pgBigInt, "BigInt", false, false},
    {pgSerial, "Serial", false, false},
    {pgBigSerial, "BigSerial", false, false},
    {pgDoublePrecision, "Double Precision", false, false},
    {pgReal, "Real", false, false},
    {pgMoney, "Money", false, false},
    {pgNumeric, "Numeric", true, true},
    {pgDate, "Date", false, false},
    {pgTime, "Time", false, false},
    {pgTimeWithTimeZone, "Time With Time Zone", false, false},
    {pgTimeStamp, "TimeStamp", false, false},
    {pgTimeStampWithTimeZone, "TimeStamp With Time Zone", false, false},
    {pgBytea, "Bytea", false, false},
    {pgText, "Text", false, false},
    {pgUUID, "UUID", false, false},
};

}  // namespace

TPgConverterManager::TPgConverterManager() {
  const auto addOpen = [this](const auto& rows) {
    for (const TPgFetchRow& row : rows) AddFetchConverterRange(row.dbType, row.wanted, row.fetched);
  };
  addOpen(kOpenRows);
  // A varchar without a length is as long as a text: it is fetched as a text blob.
  AddFetchConverterFull(pgCharacterVarying, 0, 0, -1, -1, dtAnsiText, dtMemo);
  AddFetchConverterFull(pgCharacterVarying, 0, 0, -1, -1, dtWideText, dtWideMemo);
  addOpen(kOpenRowsAfterVarchar);
  // The smallest integer that holds every value of the precision.
  const struct {
    // Digits of the precision, with -1 for no upper limit. numeric(4,0) ends at 9999 and fits 16
    // bits, numeric(5,0) reaches 99999 and needs 32; nine digits still fit 32 bits, ten do not.
    Integer lengthMin, lengthMax;
    Word fetched;
  } bands[] = {{1, 4, dtInt16}, {5, 9, dtInt32}, {10, -1, dtInt64}};
  // The fetched type depends on the band alone: numeric(12,0) wanted as dtInt8 still comes as
  // dtInt64, so the fetch itself does not cut the value. The two zeros keep these rows to scale 0.
  for (const auto& band : bands) {
    for (Word wanted : kNumericIntegerTargets)
      AddFetchConverterFull(pgNumeric, band.lengthMin, band.lengthMax, 0, 0, wanted, band.fetched);
  }
  addOpen(kOpenRowsAfterNumeric);
}

// Unlisted OIDs, such as 114 (json), give 0, which callers must take as no known code.
Word TPgConverterManager::GetDBType(Integer typeOid) {
  switch (typeOid) {
    case 20: return pgBigInt;
    case 16: return pgBoolean;
    case 17: return pgBytea;
    case 1042: return pgCharacter;
    case 19:
    case 1043: return pgCharacterVarying;
    case 1082: return pgDate;
    case 701: return pgDoublePrecision;
    case 23:
    case 26: return pgInteger;
    case 790: return pgMoney;
    case 1700: return pgNumeric;
    case 700: return pgReal;
    case 21: return pgSmallint;
    case 25: return pgText;
    case 1083: return pgTime;
    case 1266: return pgTimeWithTimeZone;
    case 1114: return pgTimeStamp;
    case 1184: return pgTimeStampWithTimeZone;
    case 2950: return pgUUID;
    case 1560: return pgBit;
    case 1562: return pgVarBit;
    case 603: return pgBox;
    case 650: return pgCidr;
    case 718: return pgCircle;
    case 1186: return pgInterval;
    case 628: return pgLine;
    case 601: return pgLSeg;
    case 602: return pgPath;
    case 600: return pgPoint;
    case 604: return pgPolygon;
    case 3802: return pgJsonb;
    default: return 0;
  }
}

TConverterManager* TPgMapRules::GetConverterManager() const { return PgConverterManager(); }

TPgConverterManager* PgConverterManager() {
  Assert(g_manager != nullptr, "The PostgreSQL type map is not initialised");
  return g_manager;
}

void InitializePgDataTypeMap() {
  for (const TPgDBTypeName& t : kDBTypeNames)
    DBTypeInfos().Add(t.dbType, t.name, t.lengthAllowed, t.scaleAllowed);
  // A second call keeps the manager already made, so pointers handed out earlier stay valid.
  if (g_manager == nullptr) g_manager = Create<TPgConverterManager>();
}

void FinalizePgDataTypeMap() {
  FreeObject(g_manager);
  // Cleared so that a later PgConverterManager call asserts instead of returning a freed object,
  // and a new InitializePgDataTypeMap builds another manager.
  g_manager = nullptr;
}

}  // namespace halvoy
