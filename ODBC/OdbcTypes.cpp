// The ODBC command's type operations: SQL types, C types and the store's data types.
#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/store/MemDataTypes.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcDataTypeMap.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

namespace {

// The largest signed 32-bit value. SQLULEN can be 64 bits wide, so a size must be capped here
// before the cast, or it could turn negative.
constexpr SQLULEN kMaxLength = 2147483647;
// The length of a string whose size is unknown, as UnknownAsString and FieldsAsString make one.
constexpr Integer kUnknownSizeLength = 255;
// The largest length the store gives a field (its lengths are 16-bit).
constexpr Integer kLargestHeldLength = 65535;

// A column size as the store counts lengths.
Integer ClampSize(SQLULEN size) { return static_cast<Integer>(std::min(size, kMaxLength)); }

// Text of up to 254 bytes, or up to 4095 with LongStrings, is a string; longer or unknown text a
// memo. A size of 0 says nothing of the length: the value cannot be kept in a string of no room.
bool FitsString(Integer size, bool longStrings) {
  // A text of 254 fits either way, 255 only with longStrings, and 4096 is a memo in both cases.
  return (size >= 1 && size <= 254) || (longStrings && size >= 1 && size <= 4095);
}

// GetFieldDataType asks this twice: FieldsAsString leaves these types as they are, and a rule with
// a text target keeps the column's own size only for them. The driver code -360 is not among them,
// so FieldsAsString turns it into SQL_VARCHAR.
bool IsCharacterType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case -95:
    case -96:
    case -97:
    case -99:
    case -350: return true;
    default: return false;
  }
}

}  // namespace

// Decimals are exchanged as characters, so their digits do not pass through a binary double. The
// dtODBC types have no case here: one passed as dataType instead of subType ends in the assertion.
SQLSMALLINT TODBCCommand::GetCDataType(Word dataType, Word subType, bool numericAsText) {
  switch (dataType) {
    case dtUnknown:
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText:
    case dtBcd:
    case dtFmtBcd:
    case dtMemo:
    case dtGuid: return SQL_C_CHAR;
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText:
    case dtWideMemo: return SQL_C_WCHAR;
    case dtInt8: return SQL_C_STINYINT;
    case dtInt16:
    case dtBoolean: return SQL_C_SSHORT;
    case dtInt32: return SQL_C_SLONG;
    case dtInt64: return SQL_C_SBIGINT;
    case dtUInt8: return SQL_C_UTINYINT;
    case dtUInt16: return SQL_C_USHORT;
    case dtUInt32: return SQL_C_ULONG;
    case dtUInt64: return SQL_C_UBIGINT;
    case dtSingle:
    case dtDouble:
    // GetFieldDataType holds a NUMERIC column as dtDouble with the subtype dtODBCNumeric when both
    // BCD options are off. That subtype lets numericAsText fetch it as text, while a plain FLOAT
    // stays a double.
    case dtCurrency: return subType == dtODBCNumeric && numericAsText ? SQL_C_CHAR : SQL_C_DOUBLE;
    case dtDate: return SQL_C_TYPE_DATE;
    case dtTime: return SQL_C_TYPE_TIME;
    case dtDateTime:
    case dtSqlTimeStamp: return SQL_C_TYPE_TIMESTAMP;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef:
    case dtBlob: return SQL_C_BINARY;
    default: AssertFailed("Unexpected data type " + IntToStr(dataType));
  }
}

// Signed and unsigned integers share one SQL type, so only the C type from GetCDataType tells the
// sign.
SQLSMALLINT TODBCCommand::GetSQLDataType(Word dataType, Word subType) {
  switch (dataType) {
    case dtUnknown: return SQL_VARCHAR;
    case dtAnsiText:
    // A CHAR column can be held under the same data type as a VARCHAR one, so the subtype tells
    // them apart: dtAnsiText with dtFixedAnsiText gives SQL_CHAR.
    case dtAnsiTextRef: return subType == dtFixedAnsiText ? SQL_CHAR : SQL_VARCHAR;
    case dtWideText:
    case dtWideTextRef: return subType == dtFixedWideText ? SQL_WCHAR : SQL_WVARCHAR;
    case dtFixedAnsiText: return SQL_CHAR;
    case dtFixedWideText: return SQL_WCHAR;
    case dtInt8:
    case dtUInt8: return SQL_TINYINT;
    case dtInt16:
    case dtUInt16:
    case dtBoolean: return SQL_SMALLINT;
    case dtInt32:
    case dtUInt32: return SQL_INTEGER;
    case dtInt64:
    case dtUInt64: return SQL_BIGINT;
    case dtSingle:
    case dtDouble:
    case dtCurrency: return SQL_DOUBLE;
    case dtBcd:
    case dtFmtBcd: return SQL_NUMERIC;
    case dtDate: return SQL_TYPE_DATE;
    case dtTime: return SQL_TYPE_TIME;
    case dtDateTime:
    case dtSqlTimeStamp: return SQL_TYPE_TIMESTAMP;
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: return SQL_VARBINARY;
    case dtBlob: return SQL_LONGVARBINARY;
    case dtMemo: return SQL_LONGVARCHAR;
    case dtWideMemo: return SQL_WLONGVARCHAR;
    case dtGuid: return SQL_GUID;
    default: AssertFailed("Unexpected data type " + IntToStr(dataType));
  }
}

// Sizes from 2147483647 up give 0, the same as a column without a size, where ClampSize would keep
// 2147483647; 2147483646 comes back unchanged.
Integer TODBCCommand::GetLongLength(SQLULEN size) {
  return size < kMaxLength ? static_cast<Integer>(size) : 0;
}

// The result becomes the field's SubType and keeps what the data type may lose, such as REAL
// against DOUBLE. A type not listed gives dtUnknown, which makes GetFieldDataType fall back to
// text when no rule applies.
Word TODBCCommand::GetInternalType(SQLSMALLINT sqlType, bool isUnsigned) {
  switch (sqlType) {
    case SQL_CHAR: return dtFixedAnsiText;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return dtODBCNumeric;
    case SQL_INTEGER: return isUnsigned ? dtUInt32 : dtInt32;
    case SQL_SMALLINT: return isUnsigned ? dtUInt16 : dtInt16;
    case SQL_FLOAT:
    case SQL_DOUBLE: return dtDouble;
    case SQL_REAL: return dtSingle;
    case SQL_DATE:
    case SQL_TYPE_DATE: return dtDate;
    case SQL_TIME:
    case SQL_TYPE_TIME: return dtTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return dtDateTime;
    case SQL_VARCHAR: return dtAnsiText;
    case -98:
    case -150:
    case -152:
    case -370: return dtODBCLargeBinary;
    case -360: return dtFmtBcd;
    case -350: return dtODBCWideClob;
    case -99: return dtODBCClob;
    case -97:
    case SQL_WLONGVARCHAR: return dtWideMemo;
    case -96:
    case SQL_WVARCHAR: return dtWideText;
    case -95:
    case SQL_WCHAR: return dtFixedWideText;
    case SQL_GUID: return dtGuid;
    case SQL_BIT: return dtBoolean;
    case SQL_TINYINT: return isUnsigned ? dtUInt8 : dtInt8;
    case SQL_BIGINT: return isUnsigned ? dtUInt64 : dtInt64;
    case SQL_LONGVARBINARY: return dtBlob;
    case SQL_VARBINARY: return dtVarBytes;
    case SQL_BINARY: return dtFixedBytes;
    case SQL_LONGVARCHAR: return dtMemo;
    default: return dtUnknown;
  }
}

// Takes SubType from the column's own SQL type and DataType from the rule or, without one, from
// the options. The later steps depend on their order: text turns wide first, SubType follows it,
// and the reference types come last, since the earlier tests look for the plain types.
TODBCFieldType TODBCCommand::GetFieldDataType(SQLSMALLINT sqlType, SQLULEN columnSize, bool unknownAsString,
                                              bool fieldsAsString, bool flatBuffers, bool longStrings,
                                              bool isUnsigned, const TDalMapRule* rule, Integer digits) {
  TODBCFieldType field;
  field.SubType = GetInternalType(sqlType, isUnsigned);
  Integer size = ClampSize(columnSize);
  const TDalConnection* connection = GetConnection();
  // Either side can switch the option on, and neither can switch off what the other has on.
  // Without a connection the command's own setting decides.
  const bool fmtBcd = EnableFMTBCD() || (connection != nullptr && connection->EnableFMTBCD());
  const bool bcd = EnableBCD() || (connection != nullptr && connection->EnableBCD());

  // With a rule the string options, the BCD options and UseUnicode have no say: a rule for
  // dtAnsiText stays ANSI on a Unicode connection.
  if (rule != nullptr) {
    field.DataType = rule->DataType();
    // The rule's length and scale where it gives them. A text read from a column of another kind
    // gets the room the driver's text form of any value needs, as FieldsAsString gives; so does
    // a text or bytes field over a column the driver gives no size (a length of 0 would cut
    // every value to nothing).
    const bool textTarget = field.DataType == dtAnsiText || field.DataType == dtWideText ||
                            field.DataType == dtFixedAnsiText || field.DataType == dtFixedWideText;
    const bool sizedTarget = textTarget || field.DataType == dtFixedBytes || field.DataType == dtVarBytes;
    // Marks a value that has no size from rule or driver. A dtVarBytes rule over a binary column
    // of size 0 gets length 255 here and 65535 at the end, unless flatBuffers is on.
    field.ReadWhole = rule->FieldLength() < 0 && sizedTarget && size == 0;
    if (rule->FieldLength() >= 0)
      field.Length = rule->FieldLength();
    else if (sizedTarget && (size == 0 || (textTarget && !IsCharacterType(sqlType))))
      field.Length = kUnknownSizeLength;
    else
      field.Length = size;
    field.Scale = rule->FieldScale() >= 0 ? rule->FieldScale() : digits;
  } else {
    // FieldsAsString replaces each type that is not text; otherwise only unknown types are
    // replaced. SQL_INTEGER under FieldsAsString becomes SQL_VARCHAR of 255, while an unknown type
    // with both options off becomes a memo. SubType keeps the column's own kind.
    if (fieldsAsString ? !IsCharacterType(sqlType) : field.SubType == dtUnknown) {
      const bool asString = fieldsAsString || unknownAsString;
      sqlType = asString ? SQL_VARCHAR : SQL_LONGVARCHAR;
      if (asString) size = kUnknownSizeLength;
    }
    switch (sqlType) {
      case SQL_CHAR:
      case SQL_VARCHAR:
        field.DataType = FitsString(size, longStrings) ? dtAnsiText : dtMemo;
        field.Length = size;
        break;
      case SQL_NUMERIC:
      case SQL_DECIMAL:
        if (fmtBcd) {
          // A missing or larger precision becomes 32 digits, and the scale is held within the
          // length: NUMERIC(38,10) gives 32 and 10.
          field.DataType = dtFmtBcd;
          field.Length = size == 0 || size > 32 ? 32 : size;
          field.Scale = std::min(field.Length, digits);
        } else if (bcd) {
          field.DataType = dtBcd;
          // Holds at most 4 decimals and 14 digits before the point. NUMERIC(10,2) keeps 10 and 2,
          // NUMERIC(20,6) gives length 18 and scale 4, and NUMERIC(38,2) gives 16 and 2.
          field.Scale = digits < 5 ? digits : 4;
          field.Length = size - digits < 15 ? size - digits + field.Scale : field.Scale + 14;
        } else {
          field.DataType = dtDouble;
          field.Length = size;
          field.Scale = digits;
        }
        break;
      case SQL_INTEGER:
        field.DataType = isUnsigned ? dtUInt32 : dtInt32;
        field.Length = size;
        break;
      case SQL_SMALLINT:
        field.DataType = isUnsigned ? dtUInt16 : dtInt16;
        field.Length = size;
        break;
      case SQL_TINYINT:
        field.DataType = isUnsigned ? dtUInt8 : dtInt8;
        field.Length = size;
        break;
      case SQL_BIGINT:
        field.DataType = dtInt64;
        field.Length = size;
        break;
      case SQL_BIT:
        field.DataType = dtBoolean;
        field.Length = size;
        break;
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE:
        field.DataType = dtDouble;
        field.Length = size;
        field.Scale = digits;
        break;
      case SQL_DATE:
      case SQL_TYPE_DATE: field.DataType = dtDate; break;
      case SQL_TIME:
      case SQL_TYPE_TIME: field.DataType = dtTime; break;
      case SQL_TIMESTAMP:
      case SQL_TYPE_TIMESTAMP: field.DataType = dtDateTime; break;
      case -98:
      case -150:
      case -152:
      case -370: field.DataType = dtBlob; break;
      case -360:
        if (fmtBcd) {
          field.DataType = dtFmtBcd;
          // Two sizes without a scale get lengths of their own: 34 gives 32, and 16 gives 24. A
          // scale of 0 counts as not given and becomes 8, so size 20 without digits gives 20 and
          // 8.
          if (size == 34 && digits == 0) {
            field.Length = 32;
            field.Scale = 8;
          } else if (size == 16 && digits == 0) {
            field.Length = 24;
            field.Scale = 8;
          } else {
            field.Length = size == 0 || size > 32 ? 32 : size;
            field.Scale = digits == 0 ? 8 : std::min(digits, field.Length);
          }
        } else {
          field.DataType = dtAnsiText;
          // Sizes up to 16 give 64, 17 to 34 give 129 and larger ones 255. All are at least 32, so
          // without flatBuffers the field becomes a reference type below.
          field.Length = size <= 16 ? 64 : size > 34 ? 255 : 129;
        }
        break;
      case -350:
      case -97:
      case SQL_WLONGVARCHAR: field.DataType = dtWideMemo; break;
      case -99:
      case SQL_LONGVARCHAR: field.DataType = dtMemo; break;
      case -95:
      case -96:
      case SQL_WCHAR:
      case SQL_WVARCHAR:
        field.DataType = FitsString(size, longStrings) ? dtWideText : dtWideMemo;
        field.Length = size;
        break;
      case SQL_GUID:
        field.DataType = dtGuid;
        field.Length = 38;
        break;
      case SQL_LONGVARBINARY:
      case SQL_VARBINARY:
        // Bytes have the 4095 limit whether or not longStrings is on, and an unknown size makes a
        // blob.
        field.DataType = size == 0 || size > 4095 ? dtBlob : dtVarBytes;
        // The long type measures the unclamped column size, so 2147483647 becomes 0 there, while
        // SQL_VARBINARY keeps it.
        field.Length = sqlType == SQL_LONGVARBINARY ? GetLongLength(columnSize) : size;
        break;
      case SQL_BINARY:
        field.DataType = dtFixedBytes;
        field.Length = size;
        break;
      // Reached only by a type that GetInternalType knows and this switch lacks, since unknown
      // ones were turned into text above. A type added there needs a case here too.
      default: throw Exception(SDataTypeNotSupported);
    }
    if (auto* connection = dynamic_cast<TODBCConnection*>(GetConnection());
        connection && connection->UseUnicode()) {
      if (field.DataType == dtAnsiText) field.DataType = dtWideText;
      if (field.DataType == dtMemo) field.DataType = dtWideMemo;
    }
  }
  // This runs for rules too. SubType must turn wide with DataType, because GetSQLDataType compares
  // it with dtFixedWideText: a CHAR column on a Unicode connection would otherwise be taken for
  // SQL_WVARCHAR.
  if (field.DataType == dtWideText || field.DataType == dtFixedWideText || field.DataType == dtWideMemo) {
    if (field.SubType == dtAnsiText) field.SubType = dtWideText;
    if (field.SubType == dtFixedAnsiText) field.SubType = dtFixedWideText;
    if (field.SubType == dtMemo) field.SubType = dtWideMemo;
  }
  field.Fixed = field.SubType == dtFixedAnsiText || field.SubType == dtFixedWideText;
  // A VARCHAR of 31 keeps its plain type and one of 32 becomes a reference type. Fixed text keeps
  // its type at any length.
  if (!flatBuffers && !field.Fixed && field.Length >= 32) {
    if (field.DataType == dtAnsiText) field.DataType = dtAnsiTextRef;
    if (field.DataType == dtWideText) field.DataType = dtWideTextRef;
    if (field.DataType == dtVarBytes) field.DataType = dtVarBytesRef;
    // A value of unknown size kept in the heap may take all the room a field's length can give.
    const bool heap =
        field.DataType == dtAnsiTextRef || field.DataType == dtWideTextRef || field.DataType == dtVarBytesRef;
    if (field.ReadWhole && heap) field.Length = kLargestHeldLength;
  }
  return field;
}

// No type name is known here: each call throws, whatever the name.
SQLSMALLINT TODBCCommand::GetSQLTypeByName(const String&) { throw Exception(SDataTypeNotSupported); }

}  // namespace halvoy
