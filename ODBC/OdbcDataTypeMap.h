// The vocabulary of mapping rules for ODBC columns: the database type codes the provider
// registers, and the converter manager that names them for the driver's SQL types.
#pragma once

#include "Common/types/DalDataTypeMap.h"
#include "ODBC/OdbcApi.h"

namespace halvoy {

// Database type codes (the provider's base is 2000).
inline constexpr Word odbcChar = 2001;
inline constexpr Word odbcWideChar = 2002;
inline constexpr Word odbcVarChar = 2003;
inline constexpr Word odbcWideVarChar = 2004;
inline constexpr Word odbcLongVarChar = 2005;
inline constexpr Word odbcWideLongVarChar = 2006;
inline constexpr Word odbcSmallInt = 2007;
inline constexpr Word odbcTinyInt = 2008;
inline constexpr Word odbcInteger = 2009;
inline constexpr Word odbcBigInt = 2010;
inline constexpr Word odbcDecimal = 2011;
inline constexpr Word odbcFloat = 2012;
inline constexpr Word odbcDouble = 2013;
inline constexpr Word odbcReal = 2014;
inline constexpr Word odbcNumeric = 2015;
inline constexpr Word odbcDate = 2017;
inline constexpr Word odbcTime = 2018;
inline constexpr Word odbcTimeStamp = 2019;
inline constexpr Word odbcBit = 2020;
inline constexpr Word odbcBinary = 2021;
inline constexpr Word odbcVarBinary = 2022;
inline constexpr Word odbcLongVarBinary = 2023;
inline constexpr Word odbcBlob = 2024;
inline constexpr Word odbcClob = 2025;
inline constexpr Word odbcXml = 2026;
inline constexpr Word odbcVariant = 2027;
inline constexpr Word odbcUTinyInt = 2028;
inline constexpr Word odbcUSmallInt = 2029;
inline constexpr Word odbcUInteger = 2030;
inline constexpr Word odbcUBigInt = 2031;

// Sub types the provider gives fields beside the store's data types.
inline constexpr Word dtODBCLargeBinary = 100;
inline constexpr Word dtODBCClob = 101;
inline constexpr Word dtODBCWideClob = 102;
inline constexpr Word dtODBCNumeric = 103;

class TODBCConverterManager : public TConverterManager {
  HALVOY_CLASS(TODBCConverterManager, TConverterManager)
 public:
  TODBCConverterManager() = default;
  Integer GetDBProvider() const override { return 2000; }
  // The database type code of a driver's SQL type; 0 for one without a code.
  virtual Word GetDBType(odbc::SQLSMALLINT sqlType, bool isUnsigned) const;
};

class TODBCMapRules : public TDalMapRules {
  HALVOY_CLASS(TODBCMapRules, TDalMapRules)
 public:
  TODBCMapRules() = default;
  TConverterManager* GetConverterManager() const override;
};

// The one manager, from InitializeOdbcDataTypeMap to FinalizeOdbcDataTypeMap.
TODBCConverterManager* ODBCConverterManager();
// Registers the database type names (DBTypeInfos must exist) and makes the manager.
void InitializeOdbcDataTypeMap();
void FinalizeOdbcDataTypeMap();

}  // namespace halvoy
