/*
 * Decides which field type a database column is mapped to and which routines convert its values.
 * Rules are checked against a registry of database types when they are added, and FindMapRule
 * later searches the record set's and the connection's lists for a column. The converter manager
 * keeps two hash dictionaries: fetch entries, matched by type pair plus length and scale ranges,
 * and on-demand entries, keyed by type pair and filled from a constant matrix on construction. The
 * registry is shared state, so InitializeDalDataTypeMap must run before rules are added, and
 * FinalizeDalDataTypeMap removes it.
 */
#include "Common/types/DalDataTypeMap.h"

#include <algorithm>
#include <iterator>

#include "Common/CommonConsts.h"
#include "Common/base/DalTypes.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EDataTypeMappingError, Exception)
HALVOY_CLASS_IMPL(EUnsupportedDataTypeMapping, EDataTypeMappingError)
HALVOY_CLASS_IMPL(EInvalidDBTypeMapping, EDataTypeMappingError)
HALVOY_CLASS_IMPL(EInvalidFieldTypeMapping, EDataTypeMappingError)
HALVOY_CLASS_IMPL(EDataMappingError, EDataTypeMappingError)
HALVOY_CLASS_IMPL(TDBTypeInfo, TObject)
HALVOY_CLASS_IMPL(TDBTypeInfos, TObject)
HALVOY_COLLECTION_ITEM_IMPL(TMapRule, TCollectionItem)
HALVOY_CLASS_IMPL(TMapRules, TCollection)
HALVOY_COLLECTION_ITEM_IMPL(TDalMapRule, TMapRule)
HALVOY_CLASS_IMPL(TDalMapRules, TMapRules)
HALVOY_CLASS_IMPL(TOnDemandConverter, TObject)
HALVOY_CLASS_IMPL(TFetchConverter, TObject)
HALVOY_CLASS_IMPL(TConverterDictionary, TObject)
HALVOY_CLASS_IMPL(TFetchConverterDictionary, TConverterDictionary)
HALVOY_CLASS_IMPL(TOnDemandConverterDictionary, TConverterDictionary)
HALVOY_CLASS_IMPL(TConverterManager, TObject)

namespace {

// A function-local static is built on first use, so other static objects may call this whatever
// their construction order. It stays empty until InitializeDalDataTypeMap fills it, and the
// reference lets that function and FinalizeDalDataTypeMap replace the pointer.
std::unique_ptr<TDBTypeInfos>& TypeInfosHolder() {
  static std::unique_ptr<TDBTypeInfos> infos;
  return infos;
}

// ---- The built-in matrix, row by row in registration order ----

// clang-format off
constexpr Word kBooleanTo[] = {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
// The rows from dtBoolean to dtExtended leave out their own type: a number needs no converter to
// itself.
constexpr Word kInt8To[] = {dtBoolean, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kUInt8To[] = {dtBoolean, dtInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
// dtInt32 stands before dtUInt16 here, unlike in the neighbouring rows. Lookup goes by pair, so
// the order changes the registration sequence and not which converter is found.
constexpr Word kInt16To[] = {dtBoolean, dtInt8, dtUInt8, dtInt32, dtUInt16, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kUInt16To[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kInt32To[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kUInt32To[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kInt64To[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kSingleTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kDoubleTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kCurrencyTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kExtendedTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
// Unlike the plain number rows, the two BCD rows include their own type; SizeRoutines gives such
// pairs a length and a scale converter.
constexpr Word kBcdTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kFmtBcdTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
// Dates and times have no direct pair with each other or with numbers; dtDateTime and the two
// timestamp types connect to both.
constexpr Word kDateTo[] = {dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kTimeTo[] = {dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kDateTimeTo[] = {dtDate, dtTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kSqlTimeStampTo[] = {dtDate, dtTime, dtDateTime, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
constexpr Word kSqlTimeStampOffsetTo[] = {dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
// The four text rows list the same destinations, their own type among them, and with the byte rows
// they are the sources that can become a dtGuid.
constexpr Word kAnsiTextTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant, dtGuid};
constexpr Word kWideTextTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant, dtGuid};
constexpr Word kAnsiTextRefTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant, dtGuid};
constexpr Word kWideTextRefTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant, dtGuid};
// The memo rows are short: the four text types, the other memo type and dtFixedBytes. Numbers and
// dates are not reachable from a memo.
constexpr Word kMemoTo[] = {dtAnsiText, dtWideText, dtAnsiTextRef, dtWideTextRef, dtWideMemo, dtFixedBytes};
constexpr Word kWideMemoTo[] = {dtAnsiText, dtWideText, dtAnsiTextRef, dtWideTextRef, dtMemo, dtFixedBytes};
// A blob converts to values as raw bytes do, and also to both memo types, but it has no dtGuid or
// dtBytesRef pair.
constexpr Word kBlobTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtMemo, dtWideMemo, dtFixedBytes, dtVarBytes, dtVarBytesRef, dtVariant};
// The four byte rows are identical. They are the only rows with dtBytesRef or dtBlob as a
// destination.
constexpr Word kFixedBytesTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtBytesRef, dtVarBytesRef, dtVariant, dtBlob, dtGuid};
constexpr Word kVarBytesTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtBytesRef, dtVarBytesRef, dtVariant, dtBlob, dtGuid};
constexpr Word kBytesRefTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtBytesRef, dtVarBytesRef, dtVariant, dtBlob, dtGuid};
constexpr Word kVarBytesRefTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtBytesRef, dtVarBytesRef, dtVariant, dtBlob, dtGuid};
// Has no dtVariant, dtGuid or dtBytesRef destination.
constexpr Word kVariantTo[] = {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtSingle, dtDouble, dtCurrency, dtExtended, dtBcd, dtFmtBcd, dtDate, dtTime, dtDateTime, dtSqlTimeStamp, dtSqlTimeStampOffset, dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef};
constexpr Word kGuidTo[] = {dtAnsiText, dtAnsiTextRef, dtWideText, dtWideTextRef, dtFixedBytes, dtVarBytes, dtVarBytesRef};

// A new source type needs a row here, while a new destination only needs an entry in its array, as
// the counts come from std::size. A pair may occur once: a duplicate makes the manager's
// constructor throw. Both routine names that RoutineNames builds for a pair must also be in the
// routine table.
constexpr TConverterMatrixRow kMatrix[] = {
    {dtBoolean, kBooleanTo, static_cast<Integer>(std::size(kBooleanTo))},
    {dtInt8, kInt8To, static_cast<Integer>(std::size(kInt8To))},
    {dtUInt8, kUInt8To, static_cast<Integer>(std::size(kUInt8To))},
    {dtInt16, kInt16To, static_cast<Integer>(std::size(kInt16To))},
    {dtUInt16, kUInt16To, static_cast<Integer>(std::size(kUInt16To))},
    {dtInt32, kInt32To, static_cast<Integer>(std::size(kInt32To))},
    {dtUInt32, kUInt32To, static_cast<Integer>(std::size(kUInt32To))},
    {dtInt64, kInt64To, static_cast<Integer>(std::size(kInt64To))},
    {dtSingle, kSingleTo, static_cast<Integer>(std::size(kSingleTo))},
    {dtDouble, kDoubleTo, static_cast<Integer>(std::size(kDoubleTo))},
    {dtCurrency, kCurrencyTo, static_cast<Integer>(std::size(kCurrencyTo))},
    {dtExtended, kExtendedTo, static_cast<Integer>(std::size(kExtendedTo))},
    {dtBcd, kBcdTo, static_cast<Integer>(std::size(kBcdTo))},
    {dtFmtBcd, kFmtBcdTo, static_cast<Integer>(std::size(kFmtBcdTo))},
    {dtDate, kDateTo, static_cast<Integer>(std::size(kDateTo))},
    {dtTime, kTimeTo, static_cast<Integer>(std::size(kTimeTo))},
    {dtDateTime, kDateTimeTo, static_cast<Integer>(std::size(kDateTimeTo))},
    {dtSqlTimeStamp, kSqlTimeStampTo, static_cast<Integer>(std::size(kSqlTimeStampTo))},
    {dtSqlTimeStampOffset, kSqlTimeStampOffsetTo, static_cast<Integer>(std::size(kSqlTimeStampOffsetTo))},
    {dtAnsiText, kAnsiTextTo, static_cast<Integer>(std::size(kAnsiTextTo))},
    {dtWideText, kWideTextTo, static_cast<Integer>(std::size(kWideTextTo))},
    {dtAnsiTextRef, kAnsiTextRefTo, static_cast<Integer>(std::size(kAnsiTextRefTo))},
    {dtWideTextRef, kWideTextRefTo, static_cast<Integer>(std::size(kWideTextRefTo))},
    {dtMemo, kMemoTo, static_cast<Integer>(std::size(kMemoTo))},
    {dtWideMemo, kWideMemoTo, static_cast<Integer>(std::size(kWideMemoTo))},
    {dtBlob, kBlobTo, static_cast<Integer>(std::size(kBlobTo))},
    {dtFixedBytes, kFixedBytesTo, static_cast<Integer>(std::size(kFixedBytesTo))},
    {dtVarBytes, kVarBytesTo, static_cast<Integer>(std::size(kVarBytesTo))},
    {dtBytesRef, kBytesRefTo, static_cast<Integer>(std::size(kBytesRefTo))},
    {dtVarBytesRef, kVarBytesRefTo, static_cast<Integer>(std::size(kVarBytesRefTo))},
    {dtVariant, kVariantTo, static_cast<Integer>(std::size(kVariantTo))},
    {dtGuid, kGuidTo, static_cast<Integer>(std::size(kGuidTo))},
};
// clang-format on

bool IsIntegerType(Word t) {
  // dtBoolean is left out here and added by IsNumberType. The type codes are compared one by one,
  // so the result does not depend on their numeric order.
  return t == dtInt8 || t == dtUInt8 || t == dtInt16 || t == dtUInt16 || t == dtInt32 || t == dtUInt32 ||
         t == dtInt64;
}
bool IsNumberType(Word t) {
  // The BCD types are not included, because SizeRoutines has to tell a BCD source from the other
  // numbers.
  return t == dtBoolean || IsIntegerType(t) || t == dtSingle || t == dtDouble || t == dtCurrency ||
         t == dtExtended;
}
bool IsTextType(Word t) {
  return t == dtAnsiText || t == dtWideText || t == dtAnsiTextRef || t == dtWideTextRef;
}
bool IsWideTextType(Word t) { return t == dtWideText || t == dtWideTextRef; }
bool IsBytesType(Word t) {
  return t == dtFixedBytes || t == dtVarBytes || t == dtBytesRef || t == dtVarBytesRef;
}
bool IsBcdType(Word t) { return t == dtBcd || t == dtFmtBcd; }
// These three types share the memo routines in RoutineNames.
bool IsLargeType(Word t) { return t == dtMemo || t == dtWideMemo || t == dtBlob; }

// Picks the functions that turn a source field's length and scale into the destination's. A null
// result means there is no rule for the pair, and MappedFieldLength and MappedFieldScale then use
// their fallbacks.
void SizeRoutines(Word s, Word d, TSizeConverter& length, TSizeConverter& scale) {
  length = nullptr;
  scale = nullptr;
  // Handled first, since a BCD destination is the only case that gets a scale converter. BCD to
  // BCD keeps both sizes, while numbers, text and bytes use ZeroSize for both. A blob or variant
  // source leaves both null.
  if (IsBcdType(d)) {
    if (IsBcdType(s)) {
      length = scale = &TSizeConverters::CopySize;
    } else if (IsNumberType(s) || IsTextType(s) || IsBytesType(s)) {
      length = scale = &TSizeConverters::ZeroSize;
    }
    return;
  }
  const bool srcTextOrBytes = IsTextType(s) || IsBytesType(s);
  const bool dstTextOrBytes = IsTextType(d) || IsBytesType(d);
  if ((d == dtGuid && srcTextOrBytes) || (s == dtGuid && dstTextOrBytes)) {
    length = &TSizeConverters::GuidSize;
  } else if (IsWideTextType(s) && (d == dtFixedBytes || d == dtVarBytes || d == dtVarBytesRef)) {
    // Text length counts characters and byte length counts bytes, and a UTF-16 unit takes two
    // bytes. dtBytesRef is not tested because the wide text rows have no such destination.
    length = &TSizeConverters::DoubleSize;
  } else if (IsBytesType(s) && IsWideTextType(d)) {
    length = &TSizeConverters::HalfSize;
  } else if (srcTextOrBytes && dstTextOrBytes) {
    // Must stay behind the two wide text cases, which satisfy this condition too and would
    // otherwise get an unscaled length.
    length = &TSizeConverters::CopySize;
  }
}

// The names of the read (first) and write routines of a pair.
std::pair<String, String> RoutineNames(Word s, Word d) {
  // The special pairs come first and the general rule, source "To" destination and the reverse,
  // comes last. The write routine converts back, from the destination type to the source type.
  const String memo = "Memo";
  // One routine serves both directions between large types, so dtBlob to dtMemo and dtMemo to
  // dtWideMemo get the same names.
  if (IsLargeType(s) && IsLargeType(d)) return {"MemoToWideMemo", "MemoToWideMemo"};
  if ((s == dtWideMemo || s == dtBlob) && d == dtFixedBytes) return {"MemoToFixedBytes", "FixedBytesToMemo"};
  // The dtBlob to dtFixedBytes pair with read and write exchanged.
  if (s == dtFixedBytes && d == dtBlob) return {"FixedBytesToMemo", "MemoToFixedBytes"};
  // The blob goes under the name "Memo" here, so 8-bit text from a blob uses the memo routines.
  // Blobs to wide text take the general rule.
  if (s == dtBlob && (d == dtAnsiText || d == dtAnsiTextRef)) {
    const String text = DataTypeRoutineName(d);
    return {memo + "To" + text, text + "To" + memo};
  }
  // Currency values are stored as doubles.
  if ((s == dtDouble && d == dtCurrency) || (s == dtCurrency && d == dtDouble)) {
    // The general rule treats a currency as a double, so it would build a name with the same type
    // on both sides.
    return {"DoubleToCurrency", "DoubleToCurrency"};
  }
  // Reading has a routine of its own for currency, while writing back uses the one for doubles.
  if (s == dtCurrency && d == dtBcd) return {"CurrencyToBcd", "BcdToDouble"};
  // With currency replaced by double on either side, dtCurrency to dtInt32 gets the same two names
  // as dtDouble to dtInt32.
  const String src = DataTypeRoutineName(s == dtCurrency ? dtDouble : s);
  const String dst = DataTypeRoutineName(d == dtCurrency ? dtDouble : d);
  return {src + "To" + dst, dst + "To" + src};
}

// Checked at registration, so a name without a routine shows up when a manager is built and not at
// the first conversion of that pair.
const TValueRoutine* RequireRoutine(const String& name) {
  const TValueRoutine* routine = TDataConverters::FindRoutine(name.c_str());
  Assert(routine != nullptr, "Value routine not in the table");
  return routine;
}

// The key of a fetch entry: database type, wanted type and all four range values.
bool SameFetchKey(const TFetchConverter& a, const TFetchConverter& b) {
  // The fetch data type is not compared, so two entries that differ only in it count as
  // duplicates.
  return a.DBType() == b.DBType() && a.DestinationType() == b.DestinationType() &&
         a.DBLengthMin() == b.DBLengthMin() && a.DBLengthMax() == b.DBLengthMax() &&
         a.DBScaleMin() == b.DBScaleMin() && a.DBScaleMax() == b.DBScaleMax();
}

// -1 means "unknown" as a value and "open" as a bound. With min 10 and max -1, 30 fits and 5 does
// not, while an unknown length of -1 fits whatever the bounds are.
bool InRange(Integer value, Integer min, Integer max) {
  return value == -1 || ((min == -1 || min <= value) && (max == -1 || value <= max));
}

}  // namespace

// ---- Database types ----------------------------------------------------------------------------

TDBTypeInfos::TDBTypeInfos() : list_(std::make_unique<TDalObjectList>()) {}

TDBTypeInfos::~TDBTypeInfos() { Clear(); }

Integer TDBTypeInfos::Count() const { return list_->Count(); }

TDBTypeInfo* TDBTypeInfos::Items(Integer index) const {
  // The cast needs no check because Add, which stores TDBTypeInfo objects, is what fills the list.
  return static_cast<TDBTypeInfo*>(list_->Items(index));
}

void TDBTypeInfos::Add(Word dbType, const String& name, bool lengthAllowed, bool scaleAllowed) {
  // The first registration of a type wins; a later one is dropped silently, even with another name
  // or other flags.
  if (FindTypeInfo(dbType) != nullptr) return;
  auto info = MakeOwned<TDBTypeInfo>(dbType, name, lengthAllowed, scaleAllowed);
  // The pointer is released after the list has taken it, so an exception from the list's Add still
  // frees the object.
  list_->Add(info.get());
  info.release();
}

void TDBTypeInfos::Clear() { list_->Clear(); }

// A linear search by type code. Null means the type is not registered, which Add and CheckMapping
// both rely on.
TDBTypeInfo* TDBTypeInfos::FindTypeInfo(Word dbType) const {
  for (Integer i = 0; i < list_->Count(); ++i) {
    if (Items(i)->DBType() == dbType) return Items(i);
  }
  return nullptr;
}

// Returns the error instead of throwing it, so AddRule can choose between skipping the rule and
// raising. Null means the rule is acceptable.
std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::CheckMapping(Word dbType, Integer dbLengthMin,
                                                                  Integer dbLengthMax, Integer dbScaleMin,
                                                                  Integer dbScaleMax,
                                                                  bool fieldNameEmpty) const {
  // Type 0 stands for "no database type" and is acceptable when the rule names a field. The length
  // and scale bounds are not looked at in that case.
  if (dbType == 0) {
    if (fieldNameEmpty) return std::make_unique<EInvalidDBTypeMapping>(SDBTypeNotDefined);
    return nullptr;
  }
  const TDBTypeInfo* info = FindTypeInfo(dbType);
  if (info == nullptr) {
    return std::make_unique<EInvalidDBTypeMapping>(SUnsupportedDBType,
                                                   std::initializer_list<TVarRec>{IntToStr(dbType)});
  }
  // One bound other than -1 is enough to reject the rule, so a minimum of 10 with an open maximum
  // fails for a type that allows no length.
  if (!info->LengthAllowed() && (dbLengthMin != -1 || dbLengthMax != -1)) {
    return std::make_unique<EInvalidDBTypeMapping>(SDBTypeLengthNotAllowed,
                                                   std::initializer_list<TVarRec>{info->Name()});
  }
  if (!info->ScaleAllowed() && (dbScaleMin != -1 || dbScaleMax != -1)) {
    return std::make_unique<EInvalidDBTypeMapping>(SDBTypeScaleNotAllowed,
                                                   std::initializer_list<TVarRec>{info->Name()});
  }
  return nullptr;
}

TDBTypeInfos& DBTypeInfos() {
  // Fails before InitializeDalDataTypeMap has run and again after FinalizeDalDataTypeMap.
  Assert(TypeInfosHolder() != nullptr, "Database type registry is not initialised");
  return *TypeInfosHolder();
}

// ---- Mapping rules -----------------------------------------------------------------------------

void TMapRule::AssignTo(TPersistent* dest) const {
  // A destination that is not a map rule is left unchanged, without an error.
  if (auto* rule = dynamic_cast<TMapRule*>(dest)) CopyTo(rule);
}

// A field added to TMapRule has to be copied here too, or assigned rules lose it.
void TMapRule::CopyTo(TMapRule* dest) const {
  dest->field_name_ = field_name_;
  dest->db_type_ = db_type_;
  dest->db_length_min_ = db_length_min_;
  dest->db_length_max_ = db_length_max_;
  dest->db_scale_min_ = db_scale_min_;
  dest->db_scale_max_ = db_scale_max_;
  dest->field_length_ = field_length_;
  dest->field_scale_ = field_scale_;
  dest->format_ = format_;
  dest->ignore_errors_ = ignore_errors_;
}

void TDalMapRule::AssignTo(TPersistent* dest) const {
  // The derived type is tested first because a TDalMapRule is a TMapRule as well. The base branch
  // copies the shared fields and would leave data_type_ behind.
  if (auto* rule = dynamic_cast<TDalMapRule*>(dest)) {
    CopyTo(rule);
  } else {
    TMapRule::AssignTo(dest);
  }
}

void TDalMapRule::CopyTo(TDalMapRule* dest) const {
  TMapRule::CopyTo(dest);
  dest->data_type_ = data_type_;
}

TConverterManager* TDalMapRules::GetConverterManager() const {
  // A provider's rule class must override this. ApplyDefaultFormat calls it when a date or time
  // rule is added without a format.
  AssertFailed("Abstract error: the rules of a provider give its converter manager");
}

TDalMapRule* TDalMapRules::AddRule(const String& fieldName, Word dbType, Integer dbLengthMin,
                                   Integer dbLengthMax, Integer dbScaleMin, Integer dbScaleMax, Word dataType,
                                   Integer fieldLength, Integer fieldScale, bool ignoreErrors,
                                   const String& format) {
  // Checked before Add() creates the item, so a rejected rule leaves no half-filled entry in the
  // collection.
  if (auto error = DBTypeInfos().CheckMapping(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                              fieldName.empty())) {
    // With ignore_invalid_rules_ set, null is the sign of a skipped rule, so callers have to test
    // the result before using it.
    if (ignore_invalid_rules_) return nullptr;
    throw EInvalidDBTypeMapping(*error);
  }
  auto* rule = dynamic_cast<TDalMapRule*>(Add());
  // Add() creates an item of the collection's own item class, which must derive from TDalMapRule
  // for the setters below.
  Assert(rule != nullptr, "Rule class is not a TDalMapRule");
  rule->SetFieldName(fieldName);
  rule->SetDBType(dbType);
  rule->SetDBLengthMin(dbLengthMin);
  rule->SetDBLengthMax(dbLengthMax);
  rule->SetDBScaleMin(dbScaleMin);
  rule->SetDBScaleMax(dbScaleMax);
  rule->SetDataType(dataType);
  rule->SetFieldLength(fieldLength);
  rule->SetFieldScale(fieldScale);
  rule->SetIgnoreErrors(ignoreErrors);
  // Comes after SetDataType, because the default format is chosen by the rule's data type.
  rule->SetFormat(ApplyDefaultFormat(*rule, format));
  return rule;
}

String TDalMapRules::ApplyDefaultFormat(const TDalMapRule& rule, const String& format) const {
  // An explicit format wins. An empty one is replaced for the date and time types and stays empty
  // for the rest.
  if (!format.empty()) return format;
  switch (rule.DataType()) {
    case dtDate: return GetConverterManager()->GetDateFormat();
    case dtTime: return GetConverterManager()->GetTimeFormat();
    case dtDateTime:
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: return GetConverterManager()->GetDateTimeFormat();
    default: return format;
  }
}

// The type must be equal and both ranges must fit. An unknown length or scale of -1 passes its
// range through InRange.
bool TDalMapRules::RuleMatches(const TMapRule& rule, Word dbType, Integer length, Integer scale) {
  return rule.DBType() == dbType && InRange(length, rule.DBLengthMin(), rule.DBLengthMax()) &&
         InRange(scale, rule.DBScaleMin(), rule.DBScaleMax());
}

TDalMapRule* TDalMapRules::FindFieldRule(const String& fieldName, Word dbType, Integer length,
                                         Integer scale) const {
  // Upper-casing that leaves double-byte characters alone.
  const String name = AnsiUpperCase(fieldName);
  for (Integer i = 0; i < Count(); ++i) {
    TDalMapRule* rule = GetRule(i);
    // Rules without a field name are skipped, so a column with an empty name cannot match them by
    // accident.
    if (rule->FieldName().empty() || AnsiUpperCase(rule->FieldName()) != name) continue;
    // A rule without a database type takes the column by name alone, and its ranges are not
    // tested. The first fitting rule wins, so specific rules belong ahead of general ones for the
    // same field.
    if (rule->DBType() == 0 || RuleMatches(*rule, dbType, length, scale)) return rule;
  }
  return nullptr;
}

TDalMapRule* TDalMapRules::FindDBTypeRule(Word dbType, Integer length, Integer scale) const {
  for (Integer i = 0; i < Count(); ++i) {
    TDalMapRule* rule = GetRule(i);
    // The test for 0 keeps out rules without a database type, which would otherwise match a column
    // whose type is also 0. As in FindFieldRule, the first fit in list order wins.
    if (rule->DBType() != 0 && RuleMatches(*rule, dbType, length, scale)) return rule;
  }
  return nullptr;
}

// Rules by field name go before rules by type, and within each pass the record set goes before the
// connection. So a connection rule for the column's name beats a record set rule for its type.
TDalMapRule* FindMapRule(const TDalMapRules* recordSetRules, const TDalMapRules* connectionRules,
                         const String& fieldName, Word dbType, Integer length, Integer scale) {
  // A record set with mapping switched off gets no rule at all, not even the connection's. A null
  // list does not switch anything off and is skipped below.
  if (recordSetRules != nullptr && !recordSetRules->Enabled()) return nullptr;
  const TDalMapRules* order[] = {recordSetRules, connectionRules};
  for (const TDalMapRules* rules : order) {
    if (rules == nullptr) continue;
    if (TDalMapRule* rule = rules->FindFieldRule(fieldName, dbType, length, scale)) return rule;
  }
  for (const TDalMapRules* rules : order) {
    if (rules == nullptr) continue;
    if (TDalMapRule* rule = rules->FindDBTypeRule(dbType, length, scale)) return rule;
  }
  return nullptr;
}

// ---- Dictionaries ------------------------------------------------------------------------------

TConverterDictionary::TConverterDictionary(Integer capacity) {
  if (capacity < 0) throw EDataTypeMappingError(SListCapacity);
  SetCapacity(capacity);
}

// The dictionary owns its entries, and Clear frees them.
TConverterDictionary::~TConverterDictionary() { Clear(); }

// Mixes both type codes with different shifts, so swapped pairs differ: (1, 2) gives 3 ^ 16 ^ 64 ^
// 1024 ^ 4096 = 5203, returned as 5204, while (2, 1) gives 8844. The added 1 keeps 0 free as the
// mark of an empty slot. Two 16-bit codes shifted by at most 12 stay within 28 bits, so the sum
// cannot wrap to 0.
Cardinal TConverterDictionary::HashCode(Word a, Word b) noexcept {
  const Cardinal x = a;
  const Cardinal y = b;
  const Cardinal h = (a == 0 && b == 0) ? 42u : ((x ^ y) ^ (y << 3) ^ (x << 6) ^ (y << 9) ^ (x << 12));
  return h + 1;
}

void TConverterDictionary::SetCapacity(Integer capacity) {
  if (capacity == SlotCount()) return;
  // The table cannot shrink below the entries it holds, so capacity 0 gets past this line only
  // when the dictionary is empty.
  if (capacity < count_ || capacity < 0) throw EDataTypeMappingError(SListCapacity);
  if (capacity == 0) {
    Clear();
    return;
  }
  // Rounds up to a power of two, which the slot masks need, and doubles once more if the capacity
  // would fill over three quarters. 256 gives 512 slots and 1024 gives 2048. At least a quarter of
  // the slots therefore stays free, and Rehash can place what is held.
  Integer size = 4;
  while (size < capacity) size *= 2;
  if (static_cast<Int64>(capacity) * 4 > static_cast<Int64>(size) * 3) size *= 2;
  Rehash(size);
}

// Starts with 4 slots and then doubles, which keeps the size a power of two.
void TConverterDictionary::Grow() { Rehash(items_.empty() ? 4 : SlotCount() * 2); }

void TConverterDictionary::Rehash(Integer newSize) {
  // The new table is filled on the side, so a failed allocation leaves the old one intact. Entry
  // pointers are copied without freeing anything, as the objects just change slots.
  TConverterDictionaryItemArray fresh(static_cast<std::size_t>(newSize));
  // Works as a modulo only for powers of two. Code 5204 in a table of 2048 slots lands in slot
  // 5204 & 2047 = 1108.
  const Cardinal mask = static_cast<Cardinal>(newSize) - 1;
  for (const TConverterDictionaryItem& item : items_) {
    if (item.HashCode == 0) continue;
    Cardinal slot = item.HashCode & mask;
    while (fresh[slot].HashCode != 0) slot = (slot + 1) & mask;
    fresh[slot] = item;
  }
  items_ = std::move(fresh);
  // Adding beyond half the slots makes AddEntry grow first, which keeps probe runs short and
  // leaves free slots for Probe to stop at.
  grow_limit_ = newSize / 2;
}

// Frees the entries, so pointers handed out by earlier lookups are invalid afterwards.
void TConverterDictionary::Clear() {
  for (TConverterDictionaryItem& item : items_) {
    if (item.Entry != nullptr) item.Entry->Free();
  }
  items_ = TConverterDictionaryItemArray();
  count_ = 0;
  // With the limit at 0, the next AddEntry calls Grow before it touches the table, which has no
  // slots now.
  grow_limit_ = 0;
}

// Linear probing from the code's home slot. It returns the slot of the matching entry or else the
// first free one, and -1 if the table has no slots. The loop has no other exit, so it depends on
// at least one slot being free.
template <class Test>
Integer TConverterDictionary::Probe(Cardinal code, Test&& test) const {
  if (items_.empty()) return -1;
  const Cardinal mask = static_cast<Cardinal>(items_.size()) - 1;
  for (Cardinal slot = code & mask;; slot = (slot + 1) & mask) {
    const TConverterDictionaryItem& item = items_[slot];
    // The code is compared before the test runs. The test is still needed, because different pairs
    // can share a code and fetch entries of one pair differ in their ranges.
    if (item.HashCode == 0 || (item.HashCode == code && test(item.Entry))) return static_cast<Integer>(slot);
  }
}

template <class Same>
void TConverterDictionary::AddEntry(Cardinal code, TOwned<TObject> entry, Same&& findSame) {
  // Growing comes before probing, because a rehash moves entries and would make the found slot
  // stale. It also guarantees that Probe does not return -1.
  if (count_ >= grow_limit_) Grow();
  const Integer slot = Probe(code, findSame);
  // An occupied slot means findSame recognised the key. The new entry is still held by its owner
  // here, so the throw frees it and the table is unchanged.
  if (items_[static_cast<std::size_t>(slot)].HashCode != 0) throw EDataTypeMappingError(SListDuplicates);
  items_[static_cast<std::size_t>(slot)] = {code, entry.release()};
  ++count_;
}

void TFetchConverterDictionary::Add(TOwned<TFetchConverter> entry) {
  const Cardinal code = HashCode(entry->DBType(), entry->DestinationType());
  // The reference outlives the release below: ownership moves on to AddEntry, but the object stays
  // at the same address while the probe compares against it.
  const TFetchConverter& key = *entry;
  AddEntry(code, TOwned<TObject>(entry.release()),
           [&key](TObject* held) { return SameFetchKey(*static_cast<const TFetchConverter*>(held), key); });
}

// Compares the bounds themselves, so an entry for lengths 1 to 50 is found only by a key with the
// same 1 and 50. FindMatch instead asks whether a column's length lies inside.
TFetchConverter* TFetchConverterDictionary::FindExact(const TFetchConverter& key) const {
  const Integer slot = Probe(HashCode(key.DBType(), key.DestinationType()), [&key](TObject* held) {
    return SameFetchKey(*static_cast<const TFetchConverter*>(held), key);
  });
  // A miss gives a free slot, whose Entry is null, so both kinds of failure end as a null result.
  return slot < 0 ? nullptr : static_cast<TFetchConverter*>(Items()[static_cast<std::size_t>(slot)].Entry);
}

TFetchConverter* TFetchConverterDictionary::FindMatch(Word dbType, Integer length, Integer scale,
                                                      Word dataType) const {
  // Type pair alone decides the hash, so entries with different ranges lie on the same probe path.
  // If several fit, the first one met is returned, so ranges for one pair should not overlap.
  const Integer slot = Probe(HashCode(dbType, dataType), [&](TObject* held) {
    const auto* e = static_cast<const TFetchConverter*>(held);
    return e->DBType() == dbType && e->DestinationType() == dataType &&
           InRange(length, e->DBLengthMin(), e->DBLengthMax()) &&
           InRange(scale, e->DBScaleMin(), e->DBScaleMax());
  });
  return slot < 0 ? nullptr : static_cast<TFetchConverter*>(Items()[static_cast<std::size_t>(slot)].Entry);
}

void TOnDemandConverterDictionary::Add(TOwned<TOnDemandConverter> entry) {
  // Both types are read before the call below, since release() empties the pointer and the order
  // in which arguments are evaluated is not fixed.
  const Word s = entry->SourceType();
  const Word d = entry->DestinationType();
  AddEntry(HashCode(s, d), TOwned<TObject>(entry.release()), [s, d](TObject* held) {
    const auto* e = static_cast<const TOnDemandConverter*>(held);
    return e->SourceType() == s && e->DestinationType() == d;
  });
}

TOnDemandConverter* TOnDemandConverterDictionary::FindPair(Word sourceType, Word destinationType) const {
  const Integer slot = Probe(HashCode(sourceType, destinationType), [=](TObject* held) {
    const auto* e = static_cast<const TOnDemandConverter*>(held);
    return e->SourceType() == sourceType && e->DestinationType() == destinationType;
  });
  return slot < 0 ? nullptr : static_cast<TOnDemandConverter*>(Items()[static_cast<std::size_t>(slot)].Entry);
}

// ---- Manager -----------------------------------------------------------------------------------

TConverterManager::TConverterManager()
    : fetch_(MakeOwned<TFetchConverterDictionary>(256)),
      on_demand_(MakeOwned<TOnDemandConverterDictionary>(1024)) {
  // The matrix holds 660 pairs. The on-demand dictionary starts with 2048 slots and a limit of
  // 1024, so this runs without a rehash. The fetch dictionary stays empty until entries are added.
  RegisterBuiltInConverters();
}

TConverterManager::~TConverterManager() = default;

// Takes both routines and the size converters of a pair from the rules above. dtWideText to
// dtFixedBytes, for instance, gets DoubleSize for the length and no scale converter. A second run
// without ClearOnDemandConverters in between throws on the first pair, as it is already present.
void TConverterManager::RegisterBuiltInConverters() {
  for (const TConverterMatrixRow& row : kMatrix) {
    for (Integer i = 0; i < row.Count; ++i) {
      const Word d = row.Destinations[i];
      const auto names = RoutineNames(row.Source, d);
      TSizeConverter length;
      TSizeConverter scale;
      SizeRoutines(row.Source, d, length, scale);
      AddOnDemandConverter(row.Source, d, RequireRoutine(names.first), RequireRoutine(names.second), length,
                           scale);
    }
  }
}

void TConverterManager::AddFetchConverter(Word dbType, Word dataType) {
  // The four -1 values leave length and scale open, and the column is fetched as the same type it
  // is mapped to.
  AddFetchConverterFull(dbType, -1, -1, -1, -1, dataType, dataType);
}

// Leaves the bounds open as well; what it adds is a fetch type that may differ from the
// destination, and size converters.
void TConverterManager::AddFetchConverterRange(Word dbType, Word destinationType, Word fetchDataType,
                                               TSizeConverter lengthConverter,
                                               TSizeConverter scaleConverter) {
  AddFetchConverterFull(dbType, -1, -1, -1, -1, destinationType, fetchDataType, lengthConverter,
                        scaleConverter);
}

void TConverterManager::AddFetchConverterFull(Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                                              Integer dbScaleMin, Integer dbScaleMax, Word destinationType,
                                              Word fetchDataType, TSizeConverter lengthConverter,
                                              TSizeConverter scaleConverter) {
  AddFetchConverterObject(MakeOwned<TFetchConverter>(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                                     destinationType, fetchDataType, lengthConverter,
                                                     scaleConverter));
}

// Takes ownership and throws EDataTypeMappingError if an entry with the same types and bounds
// exists.
void TConverterManager::AddFetchConverterObject(TOwned<TFetchConverter> entry) {
  fetch_->Add(std::move(entry));
}

void TConverterManager::AddOnDemandConverter(Word sourceType, Word destinationType,
                                             const TValueRoutine* readConverter,
                                             const TValueRoutine* writeConverter,
                                             TSizeConverter lengthConverter, TSizeConverter scaleConverter) {
  AddOnDemandConverterObject(MakeOwned<TOnDemandConverter>(sourceType, destinationType, readConverter,
                                                           writeConverter, lengthConverter, scaleConverter));
}

// Throws for a pair that is already registered, so replacing a built-in converter means clearing
// the dictionary first.
void TConverterManager::AddOnDemandConverterObject(TOwned<TOnDemandConverter> entry) {
  on_demand_->Add(std::move(entry));
}

void TConverterManager::ClearFetchConverters() { fetch_->Clear(); }

// Drops the built-in pairs too, and a lookup does not bring them back.
void TConverterManager::ClearOnDemandConverters() { on_demand_->Clear(); }

// The returned entry still belongs to the dictionary and must not be freed. Null means that no
// entry fits.
TFetchConverter* TConverterManager::FindFetchConverter(Word dbType, Integer length, Integer scale,
                                                       Word dataType) const {
  return fetch_->FindMatch(dbType, length, scale, dataType);
}

TOnDemandConverter* TConverterManager::FindOnDemandConverter(Word sourceType, Word destinationType) const {
  return on_demand_->FindPair(sourceType, destinationType);
}

const TConverterMatrixRow* BuiltInConverterMatrix() noexcept { return kMatrix; }

Integer BuiltInConverterMatrixRowCount() noexcept { return static_cast<Integer>(std::size(kMatrix)); }

// Builds the name by rule without consulting the matrix, so getting a name does not prove that the
// pair is registered.
String ReadRoutineName(Word sourceType, Word destinationType) {
  return RoutineNames(sourceType, destinationType).first;
}

String WriteRoutineName(Word sourceType, Word destinationType) {
  return RoutineNames(sourceType, destinationType).second;
}

// The first source that has an answer wins: the rule, then the pair's converter, then 20 for a
// destination type with a value length, then the field's own length. A rule length of 0 counts as
// given; a negative one means not set.
Integer MappedFieldLength(const TOnDemandConverter& entry, const TDataMetaClass& recordSetClass,
                          Integer ruleLength, Integer fieldLength) {
  if (ruleLength >= 0) return ruleLength;
  if (entry.LengthConverter() != nullptr) return entry.LengthConverter()(fieldLength);
  // Reached for pairs such as dtInt32 to dtWideText, for which SizeRoutines sets no length
  // converter.
  if (recordSetClass.HasValueLen(entry.DestinationType())) return 20;
  return fieldLength;
}

Integer MappedFieldScale(const TOnDemandConverter& entry, Integer ruleScale, Integer fieldScale) {
  if (ruleScale >= 0) return ruleScale;
  // Among the built-in pairs only those with a BCD destination can have one; the others keep the
  // field's scale unless the rule sets it.
  if (entry.ScaleConverter() != nullptr) return entry.ScaleConverter()(fieldScale);
  return fieldScale;
}

// ---- Unit state --------------------------------------------------------------------------------

void InitializeDalDataTypeMap() {
  // Starts with an empty registry, so database types have to be added before rules can refer to
  // them. A repeated call discards the types registered so far.
  TypeInfosHolder() = std::make_unique<TDBTypeInfos>();
  InitializeDataConverters();
}

void FinalizeDalDataTypeMap() {
  // Shuts down in the reverse order of InitializeDalDataTypeMap. References obtained from
  // DBTypeInfos must not be used after the reset.
  FinalizeDataConverters();
  TypeInfosHolder().reset();
}

}  // namespace halvoy
