// The vocabulary of mapping rules for PostgreSQL columns: database type codes by type OID, their
// registration, and which data type each wanted field type is fetched as.
#pragma once

#include "Common/types/DalDataTypeMap.h"

namespace halvoy {

// Database type codes (the provider's base is 500).
inline constexpr Word pgBigInt = 501;
inline constexpr Word pgBigSerial = 502;
inline constexpr Word pgBoolean = 505;
inline constexpr Word pgBytea = 506;
inline constexpr Word pgCharacter = 507;
inline constexpr Word pgCharacterVarying = 508;
inline constexpr Word pgDate = 509;
inline constexpr Word pgDoublePrecision = 510;
inline constexpr Word pgInteger = 511;
inline constexpr Word pgMoney = 512;
inline constexpr Word pgNumeric = 513;
inline constexpr Word pgReal = 514;
inline constexpr Word pgSmallint = 515;
inline constexpr Word pgSerial = 516;
inline constexpr Word pgText = 517;
inline constexpr Word pgTime = 518;
inline constexpr Word pgTimeWithTimeZone = 519;
inline constexpr Word pgTimeStamp = 520;
inline constexpr Word pgTimeStampWithTimeZone = 521;
inline constexpr Word pgUUID = 523;
inline constexpr Word pgBit = 551;
inline constexpr Word pgVarBit = 552;
inline constexpr Word pgBox = 553;
inline constexpr Word pgCidr = 554;
inline constexpr Word pgCircle = 555;
inline constexpr Word pgInterval = 557;
inline constexpr Word pgLine = 558;
inline constexpr Word pgLSeg = 559;
inline constexpr Word pgPath = 561;
inline constexpr Word pgPoint = 562;
inline constexpr Word pgPolygon = 563;
inline constexpr Word pgJsonb = 568;

class TPgConverterManager : public TConverterManager {
  HALVOY_CLASS(TPgConverterManager, TConverterManager)
 public:
  // Registers the base conversions, then the PostgreSQL fetch conversions.
  TPgConverterManager();

  Integer GetDBProvider() const override { return 500; }
  // The database type code of a type OID; 0 for one not in the table.
  static Word GetDBType(Integer typeOid);
};

class TPgMapRules : public TDalMapRules {
  HALVOY_CLASS(TPgMapRules, TDalMapRules)
 public:
  TPgMapRules() = default;
  TConverterManager* GetConverterManager() const override;
};

// The one manager, from InitializePgDataTypeMap to FinalizePgDataTypeMap.
TPgConverterManager* PgConverterManager();
// Registers the database type names (DBTypeInfos must exist) and makes the manager.
void InitializePgDataTypeMap();
void FinalizePgDataTypeMap();

}  // namespace halvoy
