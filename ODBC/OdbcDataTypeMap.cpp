/*
 * Gives the ODBC column types their names and codes for mapping rules. Initialisation registers
 * each name with its code and creates one converter manager, which the rules reach through
 * ODBCConverterManager. The manager turns the SQL type a driver reports, with its signedness, into
 * one of those codes. Its pointer is shared without a lock, so initialisation must come before the
 * first use and finalisation after the last.
 */
#include "ODBC/OdbcDataTypeMap.h"

namespace halvoy {

using namespace odbc;

HALVOY_CLASS_IMPL(TODBCConverterManager, TConverterManager)
HALVOY_CLASS_IMPL(TODBCMapRules, TDalMapRules)

namespace {

// Null before initialisation and again after finalisation.
TODBCConverterManager* manager = nullptr;

// One registered type, with flags for whether it takes a length and a scale. Numeric is the only
// row with both.
struct TTypeName {
  Word code;
  const char* name;
  bool length;
  bool scale;
};

// In registration order.
constexpr TTypeName kTypeNames[] = {
    {odbcChar, "Char", true, false},
    {odbcWideChar, "WideChar", true, false},
    {odbcVarChar, "VarChar", true, false},
    {odbcWideVarChar, "WideVarChar", true, false},
    {odbcLongVarChar, "LongVarChar", false, false},
    {odbcWideLongVarChar, "WideLongVarChar", false, false},
    {odbcBit, "Bit", false, false},
    {odbcTinyInt, "TinyInt", false, false},
    {odbcUTinyInt, "Unsigned TinyInt", false, false},
    {odbcSmallInt, "SmallInt", false, false},
    {odbcUSmallInt, "Unsigned SmallInt", false, false},
    {odbcInteger, "Integer", false, false},
    {odbcUInteger, "Unsigned Integer", false, false},
    {odbcBigInt, "BigInt", false, false},
    {odbcUBigInt, "Unsigned BigInt", false, false},
    {odbcReal, "Real", false, false},
    {odbcFloat, "Float", false, false},
    {odbcDouble, "Double", false, false},
    {odbcDecimal, "Decimal", false, false},
    {odbcNumeric, "Numeric", true, true},
    {odbcDate, "Date", false, false},
    {odbcTime, "Time", false, false},
    {odbcTimeStamp, "TimeStamp", false, false},
    {odbcBinary, "Binary", true, false},
    {odbcVarBinary, "VarBinary", true, false},
    {odbcLongVarBinary, "LongVarBinary", false, false},
    {odbcBlob, "Blob", false, false},
    {odbcClob, "Clob", false, false},
    {odbcXml, "Xml", false, false},
    {odbcVariant, "Variant", false, false},
};

}  // namespace

// Signedness counts only for the four integer types: SQL_BIGINT gives 2010 when signed and 2031
// when unsigned.
Word TODBCConverterManager::GetDBType(SQLSMALLINT sqlType, bool isUnsigned) const {
  switch (sqlType) {
    case SQL_CHAR: return odbcChar;
    case SQL_NUMERIC: return odbcNumeric;
    case SQL_DECIMAL: return odbcDecimal;
    case SQL_INTEGER: return isUnsigned ? odbcUInteger : odbcInteger;
    case SQL_SMALLINT: return isUnsigned ? odbcUSmallInt : odbcSmallInt;
    case SQL_FLOAT: return odbcFloat;
    case SQL_REAL: return odbcReal;
    case SQL_DOUBLE: return odbcDouble;
    // Dates, times and timestamps each have an ODBC 2 code and an ODBC 3 code; both lead to the
    // same database type.
    case SQL_DATE:
    case SQL_TYPE_DATE: return odbcDate;
    case SQL_TIME:
    case SQL_TYPE_TIME: return odbcTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return odbcTimeStamp;
    case SQL_VARCHAR: return odbcVarChar;
    case SQL_LONGVARCHAR: return odbcLongVarChar;
    case SQL_BINARY: return odbcBinary;
    case SQL_VARBINARY: return odbcVarBinary;
    case SQL_LONGVARBINARY: return odbcLongVarBinary;
    case SQL_BIGINT: return isUnsigned ? odbcUBigInt : odbcBigInt;
    case SQL_TINYINT: return isUnsigned ? odbcUTinyInt : odbcTinyInt;
    case SQL_BIT: return odbcBit;
    case SQL_WCHAR: return odbcWideChar;
    case SQL_WVARCHAR: return odbcWideVarChar;
    case SQL_WLONGVARCHAR: return odbcWideLongVarChar;
    // Raw driver codes; several may share a type, as -99 and -350 both give odbcClob.
    case -98: return odbcBlob;
    case -99:
    case -350: return odbcClob;
    case -152:
    case -370: return odbcXml;
    case -150: return odbcVariant;
    // Registered codes start at 2001, so 0 cannot be mistaken for one.
    default: return 0;
  }
}

TConverterManager* TODBCMapRules::GetConverterManager() const { return ODBCConverterManager(); }

TODBCConverterManager* ODBCConverterManager() {
  Assert(manager != nullptr, "ODBC data type map is not initialized");
  return manager;
}

void InitializeOdbcDataTypeMap() {
  for (const TTypeName& type : kTypeNames) DBTypeInfos().Add(type.code, type.name, type.length, type.scale);
  // A repeated call keeps the existing manager, so pointers already handed out stay valid.
  if (manager == nullptr) manager = Create<TODBCConverterManager>();
}

void FinalizeOdbcDataTypeMap() {
  if (manager != nullptr) manager->Free();
  // Clearing the pointer makes a second call harmless and lets a later initialisation create a new
  // manager.
  manager = nullptr;
}

}  // namespace halvoy
