/*
 * Turns a server type OID into a data-type code and then into the field type a column or parameter
 * gets. Built-in OIDs are answered from a fixed table; user types are described from the catalogue
 * on a spare connection and kept until Clear or a change of database. MapDataType builds on
 * GetTypeCode and, for composites, on GetRowType, which maps each attribute through MapDataType
 * again, so nested composites recurse. Two mutexes guard the described types and the OIDs that did
 * not describe; neither is held while the server is asked.
 */
#include "PostgreSql/PgTypeCache.h"

#include <algorithm>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgDataTypes.h"
#include "PostgreSql/PgRow.h"
#include "PostgreSql/PgSQLConnection.h"
#include "PostgreSql/PgSQLInfo.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgType, TSharedObject)
HALVOY_CLASS_IMPL(TPgSQLTypes, TObject)

namespace {

constexpr Cardinal kOidChar = 18;
constexpr Cardinal kOidRefCursor = 1790;
constexpr Cardinal kOidVoid = 2278;
// A catalogue's own name type that reads like a short string (three characters).
constexpr Cardinal kOidShortName = 12134;

struct TOidCode {
  Cardinal Oid;
  Word Code;
};

// GetTypeCode searches this table before it looks at settings or the catalogue, so these types
// never cost a query. The codes name the server's type; MapDataType decides afterwards what the
// field holds.
constexpr TOidCode kBuiltInTypes[] = {
    {kPgOidBool, dtBoolean},
    {kPgOidBytea, dtBlob},
    {kOidChar, dtPgChar},
    {kPgOidName, dtPgName},
    {kPgOidInt8, dtInt64},
    {kPgOidInt2, dtInt16},
    {kPgOidInt4, dtInt32},
    {kPgOidText, dtMemo},
    {kPgOidOid, dtOID},
    {kPgOidPoint, dtPgPoint},
    {kPgOidLSeg, dtPgLSeg},
    {kPgOidPath, dtPgPath},
    {kPgOidBox, dtPgBox},
    {kPgOidPolygon, dtPgPolygon},
    {kPgOidLine, dtPgLine},
    {kPgOidFloat4, dtPgSingle},
    {kPgOidFloat8, dtDouble},
    {kPgOidCircle, dtPgCircle},
    {kPgOidMoney, dtCurrency},
    {kPgOidBpchar, dtFixedAnsiText},
    {kPgOidVarchar, dtAnsiText},
    {kPgOidDate, dtPgDate},
    {kPgOidTime, dtPgTime},
    {kPgOidTimeStamp, dtPgTimeStamp},
    {kPgOidTimeStampTZ, dtPgTimeStampTZ},
    {kPgOidInterval, dtPgInterval},
    {kPgOidTimeTZ, dtPgTimeTZ},
    {kPgOidBit, dtPgBit},
    {kPgOidVarBit, dtPgVarBit},
    {kPgOidNumeric, dtPgNumeric},
    {kOidRefCursor, dtCursor},
    {kOidVoid, dtPgVoid},
    {kPgOidUuid, dtGuid},
    {kPgOidJsonb, dtPgJsonb},
    {kOidShortName, dtAnsiText},
};

// Relies on the numeric order of the codes: dtPgPoint to dtPgCircle is taken as one range, and
// dtPgLine is tested apart from it.
bool IsGeometricCode(Word code) { return (code >= dtPgPoint && code <= dtPgCircle) || code == dtPgLine; }

bool IsStringType(Word dataType) { return dataType >= dtAnsiText && dataType <= dtFixedWideText; }

// A name part as the catalogue stores it: quoted parts unquoted, bare ones folded to lower case.
String NormalizePart(const String& part) {
  // Patients becomes patients, while "Clinic" in double quotes becomes Clinic with its capital
  // kept. The catalogue and the cached full names are compared exactly, so both need this form.
  const TPgSQLInfo* info = PgSQLInfo();
  const String trimmed = Trim(part);
  return info->IsQuoted(trimmed) ? info->UnQuoteDoubled(trimmed) : info->NormalizeName(trimmed, false, true);
}

}  // namespace

// ---- Type objects ----------------------------------------------------------------------------------

bool TPgType::Describe(TPgSQLConnection& connection, Cardinal oid) {
  return DescribeWhere(connection, "t.oid = " + IntToStr(Int64{oid}));
}

bool TPgType::DescribeByName(TPgSQLConnection& connection, const String& schema, const String& name) {
  return DescribeWhere(connection, "n.nspname = " + TSQLInfo::QuoteStringLiteral(schema) +
                                       " and t.typname = " + TSQLInfo::QuoteStringLiteral(name));
}

// Gives up the reference that GetRowType stored when it laid the composite out.
TPgType::~TPgType() { ReleaseShared(row_type_); }

bool TPgType::DescribeWhere(TPgSQLConnection& connection, const String& condition) {
  // One text, so that the connection's one-value query serves: the names come last, as they may
  // hold blanks.
  const String answer = connection.SelectValue(
      "select t.oid::text || ' ' || t.typtype::text || ' ' || t.typbasetype::text || ' ' || "
      "t.typrelid::text || ' ' || n.nspname || '.' || t.typname from pg_catalog.pg_type t "
      "join pg_catalog.pg_namespace n on n.oid = t.typnamespace where " +
      condition);
  // For the answer "16400 d 23 0 public.age" the cuts are 5, 7, 10 and 12: OID 16400, kind d, base
  // type 23, relation 0, and everything after the last cut is the name. An empty answer has no
  // blank, so the method returns false before any field is changed.
  std::size_t cuts[4];
  std::size_t from = 0;
  for (std::size_t& cut : cuts) {
    cut = answer.find(' ', from);
    if (cut == String::npos) return false;
    from = cut + 1;
  }
  type_oid_ = static_cast<Cardinal>(StrToInt64(answer.substr(0, cuts[0])));
  const char typeKind = answer[cuts[0] + 1];
  base_type_oid_ = static_cast<Cardinal>(StrToInt64(answer.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1)));
  relation_oid_ = static_cast<Cardinal>(StrToInt64(answer.substr(cuts[2] + 1, cuts[3] - cuts[2] - 1)));
  full_name_ = answer.substr(cuts[3] + 1);
  // Only the part after the dot is compared below, so a base type called geometry or geography is
  // recognised in whichever schema it was installed.
  const String name = full_name_.substr(full_name_.rfind('.') + 1);
  if (typeKind == 'd') {
    kind_ = tkDomain;
  } else if (typeKind == 'c') {
    kind_ = tkComposite;
  } else if (typeKind == 'b' && name == "geometry") {
    kind_ = tkGeometry;
  } else if (typeKind == 'b' && name == "geography") {
    kind_ = tkGeography;
  } else {
    kind_ = tkBase;
  }
  described_ = true;
  return true;
}

// ---- The cache -----------------------------------------------------------------------------------

TPgSQLTypes::TPgSQLTypes(TPgSQLConnection* connection) : connection_(connection) {}

TPgSQLTypes::~TPgSQLTypes() { Clear(); }

// The list is swapped out under the lock and released after it, so destructors do not run while
// types_lock_ is held. Type and row pointers are handed out without a reference, so a caller that
// took none of its own must not use them after this.
void TPgSQLTypes::Clear() {
  std::vector<TPgType*> types;
  {
    const std::lock_guard guard(types_lock_);
    types.swap(types_);
  }
  for (TPgType* type : types) type->Release();
  const std::lock_guard guard(unknown_lock_);
  unknown_.clear();
}

void TPgSQLTypes::OpenedDatabase(const String& key) {
  // Reopening the same database keeps the descriptions, so a type already described is not read
  // again. Another key drops them, because the same OID may be a different type there.
  if (key == database_key_) return;
  Clear();
  database_key_ = key;
}

// Looks in the fixed table, then among the described types, then in the catalogue. A domain
// answers with its base type's code, found by recursion, so a domain over varchar gives dtAnsiText
// and leaves type null. A user type whose setting is off gives dtUnknown.
Word TPgSQLTypes::GetTypeCode(Cardinal oid, TPgType** type) {
  if (type != nullptr) *type = nullptr;
  for (const TOidCode& entry : kBuiltInTypes) {
    if (entry.Oid == oid) return entry.Code;
  }
  // With all three settings off no user type could get a code of its own, so the catalogue is not
  // asked.
  if (!connection_->CompositeObjects() && !connection_->DomainBaseTypes() &&
      !connection_->GeometryObjects()) {
    return dtUnknown;
  }
  // The catalogue's own types are known by number: only user types are worth a question.
  if (oid <= 9999 && oid != 71 && oid != 75 && oid != 81 && oid != 83) return dtUnknown;
  // A type described before answers by the settings in force now: the unknown list holds only
  // the OIDs that do not describe, so a setting turned on later is not hidden by it.
  TPgType* described = FindDescribed(oid);
  if (described == nullptr) {
    {
      const std::lock_guard guard(unknown_lock_);
      if (std::find(unknown_.begin(), unknown_.end(), oid) != unknown_.end()) return dtUnknown;
    }
    // Called with unknown_lock_ released, since it may query the server. If the query throws, the
    // OID is not put on the unknown list and the next call asks again.
    described = GetType(oid);
  }
  if (described != nullptr) {
    switch (described->Kind()) {
      case tkGeometry:
      case tkGeography:
        if (connection_->GeometryObjects()) {
          if (type != nullptr) *type = described;
          return dtPgGisGeometry;
        }
        break;
      case tkComposite:
        if (connection_->CompositeObjects()) {
          if (type != nullptr) *type = described;
          return dtObject;
        }
        break;
      case tkDomain:
        if (connection_->DomainBaseTypes()) return GetTypeCode(described->BaseTypeOID(), type);
        break;
      default: break;
    }
    // The type exists but its setting is off or its kind has no code, so it stays off the unknown
    // list and can answer differently once a setting changes.
    return dtUnknown;
  }
  const std::lock_guard guard(unknown_lock_);
  unknown_.push_back(oid);
  return dtUnknown;
}

// A modifier of -1 means nothing was declared and leaves both results 0. The character types count
// four more than the declared length, so varchar(20) arrives as 24; the bit types carry the length
// itself.
void TPgSQLTypes::DecodeTypeModifier(Cardinal oid, Integer modifier, Integer& length, Integer& scale) {
  length = 0;
  scale = 0;
  switch (oid) {
    case kPgOidBpchar:
    case kPgOidVarchar:
      if (modifier != -1) length = modifier - 4;
      break;
    case kPgOidTime:
    case kPgOidTimeTZ:
    case kPgOidTimeStamp:
    case kPgOidTimeStampTZ:
      if (modifier >= 0) scale = modifier - 6;
      break;
    case kPgOidBit:
    case kPgOidVarBit:
      if (modifier != -1) length = modifier;
      break;
    case kPgOidNumeric:
      if (modifier != -1) {
        // numeric(10,2) arrives as 655366: less 4 that is 10 * 65536 + 2, so the high half gives
        // precision 10 and the low 11 bits scale 2. For a scale of -2 those bits are 0x7FE;
        // flipping the sign bit gives 0x3FE, and subtracting 0x400 gives -2.
        const Integer bits = modifier - 4;
        length = (bits >> 16) & 0xFFFF;
        // The scale is 11 bits with a sign: servers from 15 on allow numeric(5,-2).
        scale = ((bits & 0x7FF) ^ 0x400) - 0x400;
      }
      break;
    case kOidShortName: length = 3; break;
    default: break;
  }
}

// Works in stages: the server type's code, then the field's data type by rule or by settings, then
// length and scale by server type, then the switch of longer strings to reference types.
// SubDataType goes on naming the server's type when DataType moves away from it, as when a
// timestamp with time zone becomes dtDateTime.
TPgFieldType TPgSQLTypes::MapDataType(Cardinal oid, Integer declaredLength, Integer scale,
                                      const TPgMapOptions& options, TDataClass dataClass) {
  TPgFieldType result;
  result.Fixed = oid == kPgOidBpchar;
  Integer length = declaredLength;
  const Integer bytesPerChar = connection_->BytesPerChar();
  const bool unicode = connection_->UseUnicode();
  const Word code = GetTypeCode(oid, &result.Type);
  Word dataType = code;
  Word subType = code;
  // A mapping rule overrides the settings and skips the numeric adjustments; only a string length
  // is widened to bytes. The lengths by server type further down still apply.
  if (options.RuleDataType != 0) {
    dataType = options.RuleDataType;
    if (IsStringType(dataType) && bytesPerChar > 1) length *= bytesPerChar;
  } else {
    // Only a numeric without a declared precision: numeric(5,-5) has its scale at minus its
    // precision too, and its whole digits need the declared room.
    if (code == dtPgNumeric && length == 0 && scale == 0) subType = dtPgNumericFloating;
    // numeric(5,-2) becomes length 7 and scale 0: its largest value, 9999900, has seven digits.
    if ((subType == dtPgNumeric || subType == dtPgNumericFloating) && scale < 0) {
      // A negative scale rounds to tens, hundreds, ...: the values are whole numbers with that
      // many more digits.
      length -= scale;
      scale = 0;
    }
    // Only dataType turns to text here. subType keeps the server's code, which the length rules
    // below test.
    const bool asText = code == dtFixedAnsiText || (code >= dtPgVoid && code <= dtPgChar) ||
                        code == dtPgBit || code == dtPgVarBit || options.AllFieldsAsText ||
                        code == dtUnknown || (code == dtCursor && options.RefCursorAsText) ||
                        (code == dtPgInterval && connection_->IntervalAsText()) ||
                        (IsGeometricCode(code) && !connection_->GeometricObjects()) ||
                        (code == dtPgGisGeometry && !connection_->GeometryObjects());
    if (asText) dataType = dtAnsiText;
    const bool bcd = options.EnableBCD || connection_->EnableBCD();
    const bool fmtBcd = options.EnableFMTBCD || connection_->EnableFMTBCD();
    switch (dataType) {
      case dtAnsiText:
        // With four bytes per character varchar(20) needs 80 bytes.
        if (bytesPerChar > 1) length *= bytesPerChar;
        // numeric(10,2) as text needs ten digits, a sign and a decimal point.
        if (subType == dtPgNumeric && length > 0) length += 2;
        // Text without a declared length gets a fixed limit under UnknownAsText and is a memo
        // otherwise. Cursors and the types from dtPgVoid to dtPgChar are left out because their
        // lengths are set further down.
        if (length == 0 && subType != dtCursor && !(subType >= dtPgVoid && subType <= dtPgChar)) {
          if (options.UnknownAsText) {
            length = 8191;
          } else {
            dataType = dtMemo;
          }
        }
        // The length is already in bytes here: varchar(100) at three bytes per character counts as
        // 300 and becomes a memo when LongStrings is off.
        if (dataType == dtAnsiText && (length > 65535 || (length >= 256 && !options.LongStrings))) {
          dataType = dtMemo;
        }
        if (unicode) {
          if (dataType == dtAnsiText) {
            dataType = dtWideText;
          } else {
            dataType = dtWideMemo;
            if (subType == dtAnsiText) subType = dtWideText;
          }
        }
        break;
      case dtMemo:
        if (unicode) dataType = dtWideMemo;
        break;
      case dtPgNumeric:
      case dtPgNumericFloating: {
        // With both kinds enabled, a numeric within the connection's limits becomes dtBcd and
        // others dtFmtBcd. With only dtBcd enabled the limits do not matter, and with neither the
        // value is a double. A precision limit of 0 switches the limit test off.
        const Integer limitPrecision = connection_->NumericLimitsPrecision();
        if (bcd && limitPrecision > 0 && limitPrecision >= length + scale &&
            connection_->NumericLimitsScale() >= scale) {
          dataType = dtBcd;
        } else if (fmtBcd) {
          dataType = dtFmtBcd;
        } else {
          dataType = bcd ? dtBcd : dtDouble;
        }
        break;
      }
      case dtPgSingle: dataType = dtDouble; break;
      case dtOID: dataType = options.OIDAsInt ? dtInt32 : dtPgLargeObject; break;
      case dtPgDate:
        if (!connection_->PgDateTimeObjects()) dataType = dtDate;
        break;
      case dtPgTime:
        if (!connection_->PgDateTimeObjects()) dataType = dtTime;
        break;
      case dtPgTimeStamp:
        if (!connection_->PgDateTimeObjects()) dataType = dtDateTime;
        break;
      // Types with and without time zone share one field type from here on. subType keeps the
      // difference, and GetTypeOID reads it to send a parameter with the right OID.
      case dtPgTimeStampTZ: dataType = connection_->PgDateTimeObjects() ? dtPgTimeStamp : dtDateTime; break;
      case dtPgTimeTZ: dataType = connection_->PgDateTimeObjects() ? dtPgTime : dtTime; break;
      case dtPgJsonb: dataType = unicode ? dtWideMemo : dtMemo; break;
      default: break;
    }
  }
  // Lengths by the server type.
  switch (subType) {
    // A UUID has 36 characters, and two more are kept for braces.
    case dtGuid: length = 38; break;
    case dtPgVoid: length = 0; break;
    case dtPgName: length = connection_->RedshiftServer() ? 127 : 63; break;
    case dtCursor: length = 63; break;
    case dtPgChar: length = 1; break;
    case dtPgNumeric:
    case dtPgNumericFloating:
      if (dataType == dtFmtBcd) {
        // numeric(40,10) as dtFmtBcd is cut to length 32 with scale 10. Scale is limited after
        // length so that it cannot exceed it.
        length = std::min(length, 32);
        scale = std::min(scale, length);
      } else if (dataType == dtBcd) {
        length = std::min(length, 18);
        scale = std::min(scale, 4);
      }
      break;
    default: break;
  }
  // Tests the length after widening: varchar(20) stays inline at one byte per character but
  // becomes a reference type at three, with 60 bytes. Names, cursors and numerics shown as text
  // keep the plain type, as their subtypes are not listed. A fixed char joins in only under
  // UnknownAsText.
  if (!options.FlatBuffers && (dataType == dtAnsiText || dataType == dtWideText) && length >= 32 &&
      (subType == dtAnsiText || subType == dtWideText ||
       (options.UnknownAsText && (subType == dtUnknown || subType == dtFixedAnsiText)))) {
    dataType = dataType == dtAnsiText ? dtAnsiTextRef : dtWideTextRef;
  }
  result.DataType = dataType;
  result.SubDataType = subType;
  result.Length = length;
  result.Scale = scale;
  result.BufferSize = dataClass != nullptr ? dataClass->GetBufferSize(dataType, length) : 0;
  // Lays the composite out on first use, which may query the catalogue and come back to this
  // method for its attributes.
  if (dataType == dtObject) result.RowType = GetRowType(result.Type);
  return result;
}

// The server has no unsigned integers, so each unsigned type takes an OID wide enough for its
// range: dtUInt16 goes as int4, since 65535 does not fit int2. Types not listed go as varchar. No
// settings are weighed.
Cardinal TPgSQLTypes::GetTypeOID(Word dataType, Word subType) {
  switch (dataType) {
    case dtUnknown: return 705;
    case dtInt8:
    case dtInt16:
    case dtUInt8: return kPgOidInt2;
    case dtInt32: return subType == dtOID ? kPgOidOid : kPgOidInt4;
    case dtUInt16: return kPgOidInt4;
    case dtInt64:
    case dtUInt32: return kPgOidInt8;
    case dtDouble: return kPgOidFloat8;
    case dtCurrency: return kPgOidMoney;
    case dtBcd:
    case dtFmtBcd:
    case dtPgNumeric:
    case dtPgNumericFloating: return kPgOidNumeric;
    case dtDate:
    case dtPgDate: return kPgOidDate;
    case dtTime:
    case dtPgTime: return subType == dtPgTimeTZ ? kPgOidTimeTZ : kPgOidTime;
    case dtPgTimeTZ: return kPgOidTimeTZ;
    case dtDateTime:
    case dtPgTimeStamp: return subType == dtPgTimeStampTZ ? kPgOidTimeStampTZ : kPgOidTimeStamp;
    case dtPgTimeStampTZ: return kPgOidTimeStampTZ;
    case dtBoolean: return kPgOidBool;
    case dtBlob: return kPgOidBytea;
    case dtMemo:
    case dtWideMemo: return kPgOidText;
    case dtGuid: return kPgOidUuid;
    case dtCursor: return kOidRefCursor;
    case dtPgLargeObject: return kPgOidOid;
    case dtPgInterval: return kPgOidInterval;
    case dtPgPoint: return kPgOidPoint;
    case dtPgLSeg: return kPgOidLSeg;
    case dtPgBox: return kPgOidBox;
    case dtPgPath: return kPgOidPath;
    case dtPgPolygon: return kPgOidPolygon;
    case dtPgCircle: return kPgOidCircle;
    case dtPgLine: return kPgOidLine;
    default: return kPgOidVarchar;
  }
}

TPgType* TPgSQLTypes::FindDescribed(Cardinal oid) {
  const std::lock_guard guard(types_lock_);
  for (TPgType* type : types_) {
    if (type->TypeOID() == oid && type->Described()) return type;
  }
  return nullptr;
}

// A null answer is not remembered here, so asking again queries again; only GetTypeCode keeps a
// list of such OIDs.
TPgType* TPgSQLTypes::GetType(Cardinal oid) {
  if (TPgType* type = FindDescribed(oid)) return type;
  return DescribeAndKeep([oid](TPgType& type, TPgSQLConnection& spare) { return type.Describe(spare, oid); });
}

TPgType* TPgSQLTypes::GetTypeByName(const String& name) {
  // Split at the last dot outside double quotes.
  std::size_t dot = String::npos;
  // For "My.Schema".Part the dot inside the quotes is skipped, giving schema My.Schema and type
  // part. A doubled quote inside a quoted name flips the flag twice and so changes nothing.
  bool quoted = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '"') quoted = !quoted;
    if (name[i] == '.' && !quoted) dot = i;
  }
  String schema;
  if (dot != String::npos) {
    schema = NormalizePart(name.substr(0, dot));
  } else if (!connection_->SchemaNames().empty()) {
    // The first schema of the search path the Schema setting made, as stored (the setting may
    // list several, and a bare name in it keeps its case).
    schema = connection_->SchemaNames().front();
  } else {
    // The server's answer is the stored name already: folding it would miss "Clinic".
    schema = connection_->GetCurrentSchema();
  }
  const String typeName = NormalizePart(dot != String::npos ? name.substr(dot + 1) : name);
  // Built the way DescribeWhere builds full_name_, so a type first described by OID is also found
  // here by name.
  const String fullName = schema + "." + typeName;
  {
    const std::lock_guard guard(types_lock_);
    for (TPgType* type : types_) {
      if (type->FullName() == fullName) return type;
    }
  }
  return DescribeAndKeep([&schema, &typeName](TPgType& type, TPgSQLConnection& spare) {
    return type.DescribeByName(spare, schema, typeName);
  });
}

TPgRowType* TPgSQLTypes::GetRowType(Cardinal oid) { return GetRowType(GetType(oid)); }

TPgRowType* TPgSQLTypes::GetRowTypeByName(const String& name) { return GetRowType(GetTypeByName(name)); }

// Text without a length gets MapDataType's fixed limit instead of becoming a memo, and a uuid is
// turned into plain text with its length of 38. Without a data class BufferSize stays 0.
TPgFieldType TPgSQLTypes::MapAttributeType(Cardinal oid, Integer modifier) {
  Integer length = 0;
  Integer scale = 0;
  DecodeTypeModifier(oid, modifier, length, scale);
  TPgMapOptions options;
  // A type the row has no kind for (an enum, a domain) keeps its text.
  options.UnknownAsText = true;
  TPgFieldType type = MapDataType(oid, length, scale, options, nullptr);
  if (type.DataType == dtGuid) type.DataType = dtAnsiText;
  return type;
}

// Domains are followed one base at a time, as a domain may rest on another, whatever
// DomainBaseTypes says. The layout is built once and kept with the type, so it reflects the
// settings in force at that moment until the type is forgotten.
TPgRowType* TPgSQLTypes::GetRowType(TPgType* type) {
  // A domain over a composite (a parameter may be described as one) has its base's rows.
  for (Integer depth = 0; type != nullptr && type->Kind() == tkDomain && depth < 32; ++depth)
    type = GetType(type->BaseTypeOID());
  // A base type that was not found, a kind other than composite, or a domain still unresolved
  // after 32 steps ends here.
  if (type == nullptr || type->Kind() != tkComposite) return nullptr;
  {
    const std::lock_guard guard(types_lock_);
    if (type->row_type_ != nullptr) return type->row_type_;
  }
  std::vector<std::vector<String>> columns;
  TPgSQLConnection* spare = connection_->GetSpareConnection();
  try {
    // Dropped columns stay in pg_attribute and system columns have numbers below 1, so both are
    // filtered out. The order matters: a composite value carries its attributes in column order.
    columns = spare->SelectRows(
        "select a.attname, a.atttypid::text, a.atttypmod::text from pg_catalog.pg_attribute a "
        "where a.attrelid = " +
        IntToStr(Int64{type->RelationOID()}) + " and a.attnum > 0 and not a.attisdropped order by a.attnum");
  } catch (...) {
    connection_->ReleaseSpareConnection(spare);
    throw;
  }
  // Handed back before the attributes are laid out, because each nested user type borrows a spare
  // connection for its own description.
  connection_->ReleaseSpareConnection(spare);
  // Laid out off the lock: a nested composite describes itself through this cache.
  auto* rowType = Create<TPgRowType>(type->TypeOID());
  try {
    rowType->SetName(type->FullName());
    rowType->SetRelationOID(type->RelationOID());
    rowType->BeginAttributes();
    bool binary = true;
    for (const std::vector<String>& column : columns) {
      if (column.size() < 3) continue;
      const auto oid = static_cast<Cardinal>(StrToInt64(column[1]));
      const TPgFieldType attribute = MapAttributeType(oid, static_cast<Integer>(StrToInt64(column[2])));
      // One attribute of unknown type, such as an enum, is enough to deny the whole row a binary
      // form, and so is a nested row without one.
      if (GetTypeCode(oid) == dtUnknown ||
          (attribute.RowType != nullptr && !attribute.RowType->HasBinaryForm()))
        binary = false;
      rowType->AddPgAttribute(column[0], oid, attribute.DataType, attribute.SubDataType,
                              static_cast<Word>(attribute.Length), static_cast<Word>(attribute.Scale),
                              attribute.RowType);
    }
    rowType->EndAttributes();
    rowType->SetHasBinaryForm(binary);
  } catch (...) {
    rowType->Release();
    throw;
  }
  const std::lock_guard guard(types_lock_);
  // Another thread laid it out meanwhile: keep the first.
  if (type->row_type_ == nullptr) {
    // The cached type takes over the creating reference, which its destructor gives up.
    type->row_type_ = rowType;
  } else {
    rowType->Release();
  }
  return type->row_type_;
}

// The query runs without the lock, so lookups by other threads go on meanwhile, and the OID must
// be checked again before the new type is added. The spare connection is returned on success and
// on a throw alike. A type that did not describe is dropped by its owner on return.
template <class F>
TPgType* TPgSQLTypes::DescribeAndKeep(F describe) {
  TOwned<TPgType> type = MakeOwned<TPgType>();
  TPgSQLConnection* spare = connection_->GetSpareConnection();
  bool found = false;
  try {
    found = describe(*type, *spare);
  } catch (...) {
    connection_->ReleaseSpareConnection(spare);
    throw;
  }
  connection_->ReleaseSpareConnection(spare);
  if (!found) return nullptr;
  const std::lock_guard guard(types_lock_);
  for (TPgType* cached : types_) {
    // Another thread described it meanwhile: keep the first.
    if (cached->TypeOID() == type->TypeOID()) return cached;
  }
  // The owner's reference passes to the cache, and Clear releases it.
  types_.push_back(type.release());
  return types_.back();
}

}  // namespace halvoy
