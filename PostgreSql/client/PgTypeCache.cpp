/*
 * Turns the OIDs and type modifiers the server reports into field types, lengths and scales, and
 * data types back into OIDs for parameters. Built-in types are answered from tables fixed at
 * compile time; user types are read from the catalogue over a spare connection and kept, one
 * object per class and OID. MapDataType is the main path: it asks GetTypeCode for the code, then
 * chooses the storage type and the size from the connection's settings and the options. The kept
 * types and the list of unknown OIDs each have a lock of their own, and no query runs while either
 * is held. OpenedDatabase must be told of a change of database, as it discards what the former one
 * taught.
 */
#include "PostgreSql/client/PgTypeCache.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgSQLMetaData.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgType.h"

namespace halvoy {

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

// The one list to edit: both lookup tables below are built from it. Its order does not matter, but
// an OID may stand in it only once.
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

// The same table by OID, for a binary search: an open asks for every column's type twice.
constexpr auto kBuiltInByOid = [] {
  std::array<TOidCode, std::size(kBuiltInTypes)> sorted{};
  std::copy(std::begin(kBuiltInTypes), std::end(kBuiltInTypes), sorted.begin());
  std::sort(sorted.begin(), sorted.end(), [](const TOidCode& a, const TOidCode& b) { return a.Oid < b.Oid; });
  return sorted;
}();
// After sorting, equal OIDs are neighbours, so comparing neighbours finds every duplicate and
// stops the build. A duplicate would otherwise let the two tables disagree, since the direct one
// keeps the last entry written.
static_assert(std::adjacent_find(kBuiltInByOid.begin(), kBuiltInByOid.end(),
                                 [](const TOidCode& a, const TOidCode& b) { return a.Oid == b.Oid; }) ==
                  kBuiltInByOid.end(),
              "one code per built-in OID");

// The codes of the built-in OIDs below 4096 by OID (0: none), each found in one step: an open asks
// for every column's type.
constexpr Cardinal kDirectOids = 4096;
// An entry at or above the limit, such as kOidShortName at 12134, is skipped and only the binary
// search finds it. Raising the limit costs one Word for each further OID.
constexpr auto kBuiltInDirect = [] {
  std::array<Word, kDirectOids> codes{};
  for (const TOidCode& entry : kBuiltInTypes)
    if (entry.Oid < kDirectOids) codes[entry.Oid] = entry.Code;
  return codes;
}();

bool IsGeometricCode(Word code) { return (code >= dtPgPoint && code <= dtPgCircle) || code == dtPgLine; }

// Relies on the text codes being consecutive from dtAnsiText to dtFixedWideText.
bool IsStringType(Word dataType) { return dataType >= dtAnsiText && dataType <= dtFixedWideText; }

}  // namespace

// ---- The cache -----------------------------------------------------------------------------------

TPgSQLTypes::TPgSQLTypes(TPgSQLConnection* connection) : connection_(connection) {}

TPgSQLTypes::~TPgSQLTypes() { Clear(); }

void TPgSQLTypes::Clear() {
  // The list is swapped out under the lock and released after it, so that no type's destruction
  // runs while other threads wait. The second lock is taken only when the first is free; the two
  // are never nested. Pointers handed out earlier lose the cache's reference here.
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
  // OIDs of user types have meaning only within one database. Opening the same one again keeps
  // what was learnt, while another key empties both lists.
  if (key == database_key_) return;
  Clear();
  database_key_ = key;
}

namespace {

// The code of a type every server has; dtUnknown for the others.
Word BuiltInTypeCode(Cardinal oid) {
  // A zero entry is no final answer: it falls through to the search, which then finds nothing for
  // an OID below the limit.
  if (oid < kDirectOids && kBuiltInDirect[oid] != dtUnknown) return kBuiltInDirect[oid];
  const auto* found =
      std::lower_bound(kBuiltInByOid.begin(), kBuiltInByOid.end(), oid,
                       [](const TOidCode& entry, Cardinal wanted) { return entry.Oid < wanted; });
  // The search gives the first entry not below the OID, which may be the end or a larger one, so
  // both are checked.
  return found != kBuiltInByOid.end() && found->Oid == oid ? found->Code : dtUnknown;
}

}  // namespace

bool TPgSQLTypes::IsBuiltInType(Cardinal oid) { return BuiltInTypeCode(oid) != dtUnknown; }

// A copy of every connection setting that GetTypeCode and MapDataType read. It does not follow
// later changes, and a new setting read by those two needs a field here as well.
TPgTypingSettings TPgSQLTypes::TypingSettings() const {
  TPgTypingSettings settings;
  settings.BytesPerChar = connection_->BytesPerChar();
  settings.NumericLimitsPrecision = connection_->NumericLimitsPrecision();
  settings.NumericLimitsScale = connection_->NumericLimitsScale();
  settings.UseUnicode = connection_->UseUnicode();
  settings.IntervalAsText = connection_->IntervalAsText();
  settings.GeometricObjects = connection_->GeometricObjects();
  settings.GeometryObjects = connection_->GeometryObjects();
  settings.CompositeObjects = connection_->CompositeObjects();
  settings.DomainBaseTypes = connection_->DomainBaseTypes();
  settings.EnableBCD = connection_->EnableBCD();
  settings.EnableFMTBCD = connection_->EnableFMTBCD();
  settings.PgDateTimeObjects = connection_->PgDateTimeObjects();
  settings.RedshiftServer = connection_->RedshiftServer();
  return settings;
}

Word TPgSQLTypes::GetTypeCode(Cardinal oid, TPgType** type) {
  // Cleared first, so that the caller finds null on every path that has no user type to report.
  if (type != nullptr) *type = nullptr;
  if (const Word code = BuiltInTypeCode(oid); code != dtUnknown) return code;
  // With all three settings off no user type could get a code, so the catalogue is not asked at
  // all.
  if (!connection_->CompositeObjects() && !connection_->DomainBaseTypes() &&
      !connection_->GeometryObjects()) {
    return dtUnknown;
  }
  // The catalogue's own types are known by number: only user types are worth a question.
  if (oid <= 9999 && oid != 71 && oid != 75 && oid != 81 && oid != 83) return dtUnknown;
  // The kinds answer by the settings in force now: the catalogue is asked once per OID whatever
  // they are, so a setting turned on later types the columns it names without a new question.
  if (GetType(oid) == nullptr) return dtUnknown;
  if (connection_->GeometryObjects()) {
    // Geometry is tried before geography, and both give the same code. The type handed back tells
    // the caller which of the two it was.
    TPgType* geometry = GetGeometryType(oid);
    if (geometry == nullptr) geometry = GetGeographyType(oid);
    if (geometry != nullptr) {
      if (type != nullptr) *type = geometry;
      return dtPgGisGeometry;
    }
  }
  if (connection_->CompositeObjects()) {
    if (TPgType* row = GetType(oid, TPgRowType::StaticClass())) {
      if (type != nullptr) *type = row;
      return dtObject;
    }
  }
  if (connection_->DomainBaseTypes()) {
    // A domain takes the code of its base: one over int4 gives dtInt32. The recursion follows
    // domains over domains, and passes type on so that a composite at the bottom still reports its
    // row type.
    if (TPgDomainType* domain = GetDomainType(oid)) return GetTypeCode(domain->DomainBaseOID(), type);
  }
  // A type that exists but fits none of the enabled kinds, such as an enum, ends here, and
  // MapDataType treats it as text.
  return dtUnknown;
}

void TPgSQLTypes::DecodeTypeModifier(Cardinal oid, Integer modifier, Integer& length, Integer& scale) {
  // Zero stands for not declared. It is what remains for a modifier of -1 and for types that have
  // no modifier.
  length = 0;
  scale = 0;
  switch (oid) {
    case kPgOidBpchar:
    case kPgOidVarchar:
      // The modifier counts four bytes more than the declared length: varchar(20) arrives as 24.
      if (modifier != -1) length = modifier - 4;
      break;
    case kPgOidTime:
    case kPgOidTimeTZ:
    case kPgOidTimeStamp:
    case kPgOidTimeStampTZ:
      // Fractional digits are kept as their distance from six: time(3) gives -3. No declaration
      // gives 0, the same as time(6), since both keep all six digits.
      if (modifier >= 0) scale = modifier - 6;
      break;
    case kPgOidBit:
    case kPgOidVarBit:
      if (modifier != -1) length = modifier;
      break;
    case kPgOidNumeric:
      if (modifier != -1) {
        // numeric(10,2) arrives as 655366. Less 4 that is 10 * 65536 + 2, so the upper half gives
        // precision 10 and the low bits scale 2. For numeric(5,-2) the low 11 bits are 0x7FE; the
        // XOR makes them 0x3FE, and taking off 0x400 leaves -2.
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

TPgFieldType TPgSQLTypes::MapDataType(Cardinal oid, Integer declaredLength, Integer scale,
                                      const TPgMapOptions& options, TDataClass dataClass) {
  TPgFieldType result;
  result.Fixed = oid == kPgOidBpchar;
  Integer length = declaredLength;
  const Integer bytesPerChar = connection_->BytesPerChar();
  const bool unicode = connection_->UseUnicode();
  const Word code = GetTypeCode(oid, &result.Type);
  // From here the two codes part: dataType becomes the way the field is stored, while subType goes
  // on telling what the server sent. The lengths further down and GetTypeOID depend on the latter.
  Word dataType = code;
  Word subType = code;
  // A mapping rule's type wins over every setting and skips the conversions below. The lengths by
  // server type still apply to it afterwards.
  if (options.RuleDataType != 0) {
    dataType = options.RuleDataType;
    if (IsStringType(dataType) && bytesPerChar > 1) length *= bytesPerChar;
  } else {
    // Only a numeric without a declared precision: numeric(5,-5) has its scale at minus its
    // precision too, and its whole digits need the declared room.
    if (code == dtPgNumeric && length == 0 && scale == 0) subType = dtPgNumericFloating;
    // numeric(5,-2) holds up to 99999 hundreds, or 9,999,900, so its length grows from 5 to 7 and
    // its scale becomes 0.
    if ((subType == dtPgNumeric || subType == dtPgNumericFloating) && scale < 0) {
      // A negative scale rounds to tens, hundreds, ...: the values are whole numbers with that
      // many more digits.
      length -= scale;
      scale = 0;
    }
    const bool asText = code == dtFixedAnsiText || (code >= dtPgVoid && code <= dtPgChar) ||
                        code == dtPgBit || code == dtPgVarBit || options.AllFieldsAsText ||
                        code == dtUnknown || (code == dtCursor && options.RefCursorAsText) ||
                        (code == dtPgInterval && connection_->IntervalAsText()) ||
                        (IsGeometricCode(code) && !connection_->GeometricObjects()) ||
                        (code == dtPgGisGeometry && !connection_->GeometryObjects());
    // Only the storage type changes. The subtype keeps the server's code, which the length rules
    // below still need.
    if (asText) dataType = dtAnsiText;
    const bool bcd = options.EnableBCD || connection_->EnableBCD();
    const bool fmtBcd = options.EnableFMTBCD || connection_->EnableFMTBCD();
    switch (dataType) {
      case dtAnsiText:
        // Lengths are declared in characters but buffers are sized in bytes: varchar(20) at four
        // bytes a character needs 80.
        if (bytesPerChar > 1) length *= bytesPerChar;
        // Room for a sign and a decimal point: -123.45 from numeric(5,2) takes 7 characters.
        if (subType == dtPgNumeric && length > 0) length += 2;
        // Text without a declared length has no bound. Cursors and the codes from dtPgVoid to
        // dtPgChar are exempt because the switch on subType below gives them a length.
        if (length == 0 && subType != dtCursor && !(subType >= dtPgVoid && subType <= dtPgChar)) {
          if (options.UnknownAsText) {
            length = 8191;
          } else {
            dataType = dtMemo;
          }
        }
        // The test sees the length in bytes, so varchar(100) at four bytes a character counts 400
        // and becomes a memo unless LongStrings is set.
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
        const Integer limitPrecision = connection_->NumericLimitsPrecision();
        // With BCD on and limits of 18 and 4, numeric(10,2) passes as 18 >= 12 and 4 >= 2.
        // numeric(18,6) does not, and goes on to dtFmtBcd where that is enabled.
        if (bcd && limitPrecision > 0 && limitPrecision >= length + scale &&
            connection_->NumericLimitsScale() >= scale) {
          dataType = dtBcd;
        } else if (fmtBcd) {
          dataType = dtFmtBcd;
        } else {
          // With neither BCD setting the value becomes a Double, which holds only about 15 decimal
          // digits exactly.
          dataType = bcd ? dtBcd : dtDouble;
        }
        break;
      }
      case dtPgSingle: dataType = dtDouble; break;
      // An OID column is taken as a reference to a large object unless the options ask for the
      // bare number.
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
      // The zone survives only in the subtype, from which GetTypeOID later finds the zoned type
      // again.
      case dtPgTimeStampTZ: dataType = connection_->PgDateTimeObjects() ? dtPgTimeStamp : dtDateTime; break;
      case dtPgTimeTZ: dataType = connection_->PgDateTimeObjects() ? dtPgTime : dtTime; break;
      case dtPgJsonb: dataType = unicode ? dtWideMemo : dtMemo; break;
      default: break;
    }
  }
  // Lengths by the server type.
  switch (subType) {
    // A UUID's 36 characters and two braces, counted whether or not the connection shows the
    // braces.
    case dtGuid: length = 38; break;
    case dtPgVoid: length = 0; break;
    // The longest identifier the server keeps, in bytes; Redshift allows longer ones. A cursor
    // arrives as its name and gets 63 too.
    case dtPgName: length = connection_->RedshiftServer() ? 127 : 63; break;
    case dtCursor: length = 63; break;
    case dtPgChar: length = 1; break;
    case dtPgNumeric:
    case dtPgNumericFloating:
      if (dataType == dtFmtBcd) {
        // The scale is cut after the length, so that it never exceeds the digits that are left.
        length = std::min(length, 32);
        scale = std::min(scale, length);
      } else if (dataType == dtBcd) {
        // numeric(30,8) kept as dtBcd is described as 18 digits with 4 decimals.
        length = std::min(length, 18);
        scale = std::min(scale, 4);
      }
      break;
    default: break;
  }
  // Longer strings go by reference instead of inside the record. A column of the name type stays
  // inline although it has 63 bytes, because its subtype is not in the list.
  if (!options.FlatBuffers && (dataType == dtAnsiText || dataType == dtWideText) && length >= 32 &&
      (subType == dtAnsiText || subType == dtWideText ||
       (options.UnknownAsText && (subType == dtUnknown || subType == dtFixedAnsiText)))) {
    dataType = dataType == dtAnsiText ? dtAnsiTextRef : dtWideTextRef;
  }
  result.DataType = dataType;
  result.SubDataType = subType;
  result.Length = length;
  result.Scale = scale;
  // Without a data class nobody can tell the size, and 0 is returned for it.
  result.BufferSize = dataClass != nullptr ? dataClass->GetBufferSize(dataType, length) : 0;
  if (dataType == dtObject) result.RowType = GetRowType(result.Type);
  return result;
}

Cardinal TPgSQLTypes::GetTypeOID(Word dataType, Word subType) {
  switch (dataType) {
    case dtUnknown: return 705;
    // PostgreSQL has no one-byte and no unsigned integers, so each goes to the smallest type that
    // holds its whole range: 65535 overflows int2, hence int4 for dtUInt16, and dtUInt32 needs
    // int8 likewise.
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
    // The same storage type serves both forms of time, so the subtype decides whether the zone is
    // declared.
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
    // The text codes come here, along with every code that has no case of its own.
    default: return kPgOidVarchar;
  }
}

TPgType* TPgSQLTypes::FindKept(TClass cls, Cardinal oid, const String* fullName) {
  const std::lock_guard guard(types_lock_);
  for (TPgType* type : types_) {
    // The class must match exactly, since one OID may be kept several times: as its general
    // description and as a domain or row type. The OID is ignored when a name is given.
    if (type->ClassType() == cls &&
        (fullName != nullptr ? type->Name() == *fullName : type->RowTypeOID() == oid))
      return type;
  }
  return nullptr;
}

// Takes over the caller's reference. The type passed in may be released here, so the caller must
// go on with the returned pointer alone.
TPgType* TPgSQLTypes::Keep(TPgType* type) {
  const std::lock_guard guard(types_lock_);
  for (TPgType* kept : types_) {
    // Another thread described it meanwhile: keep the first.
    if (kept->ClassType() == type->ClassType() && kept->RowTypeOID() == type->RowTypeOID()) {
      type->Release();
      return kept;
    }
  }
  types_.push_back(type);
  return type;
}

bool TPgSQLTypes::IsUnknown(Cardinal oid) {
  const std::lock_guard guard(unknown_lock_);
  return std::find(unknown_.begin(), unknown_.end(), oid) != unknown_.end();
}

template <class F>
auto TPgSQLTypes::OnSpare(F work) {
  // The spare connection goes back on both paths, before the result reaches the caller. The work
  // must therefore keep no reference to it, and must not ask for another type while it has it.
  TPgSQLConnection* spare = connection_->GetSpareConnection();
  try {
    auto result = work(*spare);
    connection_->ReleaseSpareConnection(spare);
    return result;
  } catch (...) {
    connection_->ReleaseSpareConnection(spare);
    throw;
  }
}

TPgType* TPgSQLTypes::GetType(Cardinal oid, TClass cls) {
  if (cls == nullptr) cls = TPgType::StaticClass();
  if (TPgType* kept = FindKept(cls, oid, nullptr)) return kept;
  if (IsUnknown(oid)) return nullptr;
  const bool generic = cls == TPgType::StaticClass();
  // A specific class starts from the general description, which is fetched or found first. That
  // call has the general class itself, so the recursion is one level deep.
  TPgType* description = generic ? nullptr : GetType(oid);
  if (!generic && description == nullptr) return nullptr;
  auto* type = static_cast<TPgType*>(cls->NewInstance());
  try {
    type->SetRowTypeOID(oid);
    if (generic) {
      if (!OnSpare([type, oid](TPgSQLConnection& spare) { return type->DescribeByOID(spare, oid); })) {
        type->Release();
        // Remembered until the next Clear, so that an OID the catalogue lacks is asked for only
        // once. A query that throws is not recorded, and the next call tries again.
        const std::lock_guard guard(unknown_lock_);
        unknown_.push_back(oid);
        return nullptr;
      }
    } else {
      // A mismatch is not recorded, yet trying again sends no catalogue query from here, because
      // the general description is already kept.
      if (!type->IsOfKind(*description)) {
        type->Release();
        return nullptr;
      }
      type->AssignDescription(*description);
      if (auto* row = dynamic_cast<TPgRowType*>(type)) {
        // Read on the spare connection and laid out after it is given back: nested types take it
        // in turn.
        row->LayOutAttributes(OnSpare([row](TPgSQLConnection& spare) { return row->ReadAttributes(spare); }),
                              *this);
      }
    }
  } catch (...) {
    type->Release();
    throw;
  }
  return Keep(type);
}

TPgType* TPgSQLTypes::GetTypeByName(const String& name, TClass cls) {
  if (cls == nullptr) cls = TPgType::StaticClass();
  String schema;
  String typeName;
  TPgType::SplitName(name, schema, typeName);
  // The session's current schema, asked here: the spare connection's may differ.
  if (schema.empty()) schema = TPgSQLMetaData::CurrentSchemaName(*connection_);
  const String fullName = TPgType::QualifiedName(schema, typeName);
  if (TPgType* kept = FindKept(cls, 0, &fullName)) return kept;
  // For a specific class the name only leads to the OID, and the lookup by OID does the rest.
  if (cls != TPgType::StaticClass()) {
    TPgType* description = GetTypeByName(fullName);
    return description != nullptr ? GetType(description->RowTypeOID(), cls) : nullptr;
  }
  auto* type = Create<TPgType>();
  bool found = false;
  try {
    found =
        OnSpare([type, &fullName](TPgSQLConnection& spare) { return type->DescribeByName(spare, fullName); });
  } catch (...) {
    type->Release();
    throw;
  }
  // Unlike an unknown OID, a missing name is not remembered, so a type created later is found by
  // the next call.
  if (!found) {
    type->Release();
    return nullptr;
  }
  return Keep(type);
}

TPgDomainType* TPgSQLTypes::GetDomainType(Cardinal oid) {
  // The plain cast is enough because GetType returns an object of exactly the class asked for, or
  // null. The two methods below rely on the same.
  return static_cast<TPgDomainType*>(GetType(oid, TPgDomainType::StaticClass()));
}

TPgGisGeometryType* TPgSQLTypes::GetGeometryType(Cardinal oid) {
  return static_cast<TPgGisGeometryType*>(GetType(oid, TPgGisGeometryType::StaticClass()));
}

TPgGisGeographyType* TPgSQLTypes::GetGeographyType(Cardinal oid) {
  return static_cast<TPgGisGeographyType*>(GetType(oid, TPgGisGeographyType::StaticClass()));
}

TPgRowType* TPgSQLTypes::GetRowType(Cardinal oid) { return GetRowType(GetType(oid)); }

TPgRowType* TPgSQLTypes::GetRowTypeByName(const String& name) { return GetRowType(GetTypeByName(name)); }

// Each round tries the type itself, then its OID as a row, then steps down to a domain's base. A
// domain over a domain over a composite is found in the third round. The depth limit ends any
// longer chain with null.
TPgRowType* TPgSQLTypes::GetRowType(TPgType* type) {
  // A domain over a composite (a parameter may be described as one) has its base's rows.
  for (Integer depth = 0; type != nullptr && depth < 32; ++depth) {
    if (Is<TPgRowType>(type)) return static_cast<TPgRowType*>(type);
    if (TPgType* row = GetType(type->RowTypeOID(), TPgRowType::StaticClass()))
      return static_cast<TPgRowType*>(row);
    TPgDomainType* domain = GetDomainType(type->RowTypeOID());
    type = domain != nullptr ? GetType(domain->DomainBaseOID()) : nullptr;
  }
  return nullptr;
}

TPgFieldType TPgSQLTypes::MapAttributeType(Cardinal oid, Integer modifier) {
  Integer length = 0;
  Integer scale = 0;
  DecodeTypeModifier(oid, modifier, length, scale);
  TPgMapOptions options;
  // A type the row has no kind for (an enum, a domain) keeps its text.
  options.UnknownAsText = true;
  // No data class is passed, so BufferSize comes back as 0 and whoever lays out the row must work
  // out the size.
  TPgFieldType type = MapDataType(oid, length, scale, options, nullptr);
  // Within a row a UUID is kept as text; its length of 38 and its subtype stay as they were.
  if (type.DataType == dtGuid) type.DataType = dtAnsiText;
  return type;
}

}  // namespace halvoy
