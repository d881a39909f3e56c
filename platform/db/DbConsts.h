// Enumerations, value records and error texts of the dataset framework.
#pragma once

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

namespace halvoy {

class TComponent;

// Field types. Codes up to ftOraInterval are the stored ones; later codes are extended types.
enum TFieldType : Integer {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftADT = 26,
  ftArray = 27,
  ftReference = 28,
  ftDataSet = 29,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftVariant = 32,
  ftInterface = 33,
  ftIDispatch = 34,
  ftGuid = 35,
  ftTimeStamp = 36,
  ftFMTBcd = 37,
  ftFixedWideChar = 38,
  ftWideMemo = 39,
  ftOraTimeStamp = 40,
  ftOraInterval = 41,
};

inline constexpr TFieldType kLastStandardFieldType = ftOraInterval;

// "String", "Integer", ... for codes 0..41; "Unknown" beyond.
String FieldTypeName(TFieldType type);
bool IsBlobFieldType(TFieldType type);
bool IsObjectFieldType(TFieldType type);

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
// How the server fills a field's value when a record is inserted.
enum TAutoRefreshFlag { arNone, arAutoInc, arDefault };

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TUpdateKind { ukModify, ukInsert, ukDelete };
// An apply handler's action, which becomes the record's update result. The record store keeps
// results and statuses in a byte of each item; besides the actions a result may be uaNone (not
// applied yet) or uaDeferred (the change waits in a batch and is reported later).
enum TUpdateAction : Byte { uaFail, uaAbort, uaSkip, uaRetry, uaApplied, uaNone, uaDeferred };
enum TUpdateStatus : Byte { usUnmodified, usModified, usInserted, usDeleted };
enum TDataAction { daFail, daAbort, daRetry };

// Small sets over enumerations (bit i = ordinal i).
template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() noexcept = default;
  constexpr TEnumSet(std::initializer_list<E> items) noexcept {
    for (E item : items) Include(item);
  }
  constexpr bool Contains(E item) const noexcept { return (bits_ >> static_cast<unsigned>(item)) & 1u; }
  constexpr void Include(E item) noexcept { bits_ |= 1ull << static_cast<unsigned>(item); }
  constexpr void Exclude(E item) noexcept { bits_ &= ~(1ull << static_cast<unsigned>(item)); }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr std::uint64_t Bits() const noexcept { return bits_; }
  friend constexpr bool operator==(TEnumSet, TEnumSet) noexcept = default;

 private:
  std::uint64_t bits_ = 0;
};

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TEnumSet<TFieldAttribute>;
enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TEnumSet<TProviderFlag>;
enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;
enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;
enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeItem>;
enum TUpdateRecordType { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = TEnumSet<TUpdateRecordType>;

// Native form of ftDate (days since 0001-01-01 plus one), ftTime (milliseconds of the day)
// and ftDateTime (milliseconds since 0001-01-01 minus one day).
union TDateTimeRec {
  Integer Date;
  Integer Time;
  Double DateTime;
};

// Record buffers are opaque byte blocks that the dataset allocates.
using TRecordBuffer = Byte*;

// Names of a ";"-separated list, trimmed; empty names are dropped.
std::vector<String> SplitNameList(const String& names);
// A one-dimensional varByte array holding the bytes, and the bytes of such an array.
Variant BytesToVarArray(const Byte* data, std::size_t count);
std::vector<Byte> VarArrayToBytes(const Variant& value);
bool VarIsByteArray(const Variant& value);

class EDatabaseError : public Exception {
  HALVOY_CLASS(EDatabaseError, Exception)
 public:
  using Exception::Exception;
};

// "<component name>: <message>" when the component has a name.
[[noreturn]] void DatabaseError(const String& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const String& message, std::initializer_list<TVarRec> args,
                                   const TComponent* component = nullptr);

inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldRangeError =
    "%g is not a valid value for field '%s'. The allowed range is %g to %g";
inline constexpr const char* SFieldOutOfRange = "Value of field '%s' is out of range";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SDataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SInvalidFieldKind = "Invalid FieldKind";
inline constexpr const char* SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* SInvalidCalcType = "Field '%s' cannot be a calculated or lookup field";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SDataSetUnidirectional = "Operation not allowed on a unidirectional dataset";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SInvalidVarByteArray = "Invalid variant type or value for field '%s'";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
inline constexpr const char* SBCDOverflow = "Overflow";
inline constexpr const char* SNotReplicatable = "Operation not supported";
inline constexpr const char* SFieldDefNotFound = "Field definition '%s' not found";
inline constexpr const char* SInvalidFieldType = "Field '%s' is not of a valid type";
inline constexpr const char* SLoginError = "Cannot connect to database '%s'";
inline constexpr const char* SNoFieldAccess = "Cannot access field '%s' in a filter";
inline constexpr const char* SInvalidDataSetState =
    "Cannot perform this operation in the current dataset state";

}  // namespace halvoy
