/*
 * Turns index field name text into sort columns and orders stored values and records by them.
 * CompareRecordsByColumns walks the sort columns, settles nulls itself and passes the other values
 * to the store's CompareFieldValue. CompareStoredValues picks the comparison by the type of the
 * first value: numbers and dates are read straight from the buffers, while text, blobs and byte
 * strings go through helpers that apply the partial, contained, binary and case options. The
 * helpers reduce what they find to -1, 0 or 1. The tolerances for floating-point and date values
 * come from one process-wide object.
 */
#include "Common/store/DalCompare.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/DalTimeStamp.h"
#include "Common/base/DalTypes.h"
#include "Common/base/SharedObject.h"
#include "Common/store/Blob.h"
#include "Common/store/DalFilter.h"
#include "Common/store/FieldDesc.h"
#include "Common/store/MemData.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TSortColumn, TObject)

TCompareTolerances& CompareTolerances() noexcept {
  // Built on the first call, so the defaults are in place even for a caller that runs during
  // static initialisation. The reference is mutable, and a change made through it affects later
  // comparisons.
  static TCompareTolerances tolerances;
  return tolerances;
}

// ---------------------------------------------------------------------------------------------
// Index field names

namespace {

[[noreturn]] void InvalidIndexFieldNames() { throw Exception(SInvalidIndexFieldNames); }

// Both marks part fields, so "A;B,C" names three columns. The code is checked as well as the text,
// so that only a symbol lexem counts.
bool IsSeparator(Integer code, const String& lexem) {
  return code == LexemSymbol && (lexem == ";" || lexem == ",");
}

}  // namespace

// Works with one lexem of look-ahead: a turn of the outer loop starts on a separator, a field name
// or the end. After a name the inner loop takes modifiers up to the next separator, in either
// order and at most one of each group, so "NAME CIS DESC" equals "NAME DESC CIS" while "NAME ASC
// DESC" raises. A column joins the list before its modifiers are read, so a bad modifier leaves it
// there.
void ParseIndexFieldNames(TMemData& data, const String& text, TDalObjectList& columns) {
  if (Trim(text).empty()) return;
  TOwned<TBoolParser> parser(Create<TBoolParser>(text));
  // Quotes stay on string lexems, so that the name can be looked up as written before the quotes
  // are taken off.
  parser->SetKeepQuotes(true);
  String lexem;
  auto next = [&] {
    try {
      return parser->GetNext(lexem);
    } catch (const EAssertionFailed&) {
      // Assertions pass through unchanged; other exceptions of the lexer become the format error.
      throw;
    } catch (const Exception&) {
      InvalidIndexFieldNames();  // a character the lexer does not know
    }
  };
  Integer code = next();
  for (;;) {
    if (code == LexemEnd) return;
    if (IsSeparator(code, lexem)) {
      // Runs of separators and separators at either end are skipped: ";A,,B;" gives A and B.
      code = next();
      continue;
    }
    String name;
    if (code == bxLeftBracket) {
      // The lexer has to be switched before the next lexem is read, or it would drop the blank in
      // [FIRST NAME] and take a word such as AND for a keyword. Both switches go back before the
      // modifiers are read.
      parser->SetSkipBlanks(false);
      parser->SetNoKeywordLookup(true);
      for (code = next(); code != bxRightBracket && code != LexemEnd; code = next()) name += lexem;
      parser->SetSkipBlanks(true);
      parser->SetNoKeywordLookup(false);
    } else if (code == LexemIdent || code == LexemNumber || code == LexemString) {
      name = lexem;
    } else {
      InvalidIndexFieldNames();
    }
    TFieldDesc* field = data.FindField(name);
    // The outer quotes come off only when the name as written finds no field.
    if (field == nullptr && name.size() >= 2) {
      const char first = name.front();
      const char last = name.back();
      if ((first == '\'' && last == '\'' && name.size() > 2) || (first == '"' && last == '"'))
        field = data.FindField(name.substr(1, name.size() - 2));
    }
    if (field == nullptr) throw Exception(SFieldDescNotFound, {name});
    auto column = MakeOwned<TSortColumn>();
    column->FieldDesc = field;
    // Runs before the modifiers are read, so that words in the text override what it sets.
    data.InitSortColumn(column.get());
    // A plain pointer is kept because release empties the owner while the modifiers still have to
    // be written.
    TSortColumn* added = column.get();
    columns.Add(column.release());
    // One flag for each modifier group catches a repeat such as "DESC DESC".
    bool direction = false;
    bool sortType = false;
    for (code = next(); code != LexemEnd && !IsSeparator(code, lexem); code = next()) {
      if (code != LexemIdent) InvalidIndexFieldNames();
      const String word = UpperCase(lexem);
      if (word == "DESC" || word == "ASC") {
        if (direction) InvalidIndexFieldNames();
        direction = true;
        added->DescendingOrder = word == "DESC";
      } else if (word == "CIS" || word == "CS" || word == "BIN") {
        if (sortType) InvalidIndexFieldNames();
        sortType = true;
        added->SortType = word == "CIS" ? stCaseInsensitive : word == "CS" ? stCaseSensitive : stBinary;
      } else {
        InvalidIndexFieldNames();
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Values

namespace {

// Uses less-than alone, so two values neither of which is less give 0; a NaN against another
// number falls under this.
template <class T>
Integer Sign(T a, T b) noexcept {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Brings a result of unknown size down to -1, 0 or 1: memcmp, for one, promises only the sign.
Integer SignOf(int result) noexcept { return result < 0 ? -1 : (result > 0 ? 1 : 0); }

// For these types the record holds a reference to the heap instead of the value itself.
bool IsHeapRefType(Word type) {
  return type == dtAnsiTextRef || type == dtWideTextRef || type == dtVarBytesRef;
}

// The bytes of a stored value: heap references followed.
const void* Resolve(Word type, const void* value) {
  return IsHeapRefType(type) ? TData::ReadHeapRef(value) : value;
}

// The view borrows the record or heap bytes and is valid only as long as they are. A null
// reference or a length of zero or less gives an empty view; a negative length would otherwise
// turn into a huge size_t.
std::string_view AnsiView(Word type, const void* value, Integer len) {
  const char* chars = static_cast<const char*>(Resolve(type, value));
  if (chars == nullptr || len <= 0) return {};
  return {chars, static_cast<std::size_t>(len)};
}

// Here len counts UTF-16 units, not bytes.
std::u16string_view WideView(Word type, const void* value, Integer len) {
  const char16_t* chars = static_cast<const char16_t*>(Resolve(type, value));
  if (chars == nullptr || len <= 0) return {};
  return {chars, static_cast<std::size_t>(len)};
}

template <class View>
View TrimmedRight(View text) {
  // Only spaces are dropped, not tabs or zero characters; a text of nothing but spaces becomes
  // empty.
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

// Fixed and variable-length text have separate store settings. CompareStoredValues asks with the
// flag of the second value and trims both sides by the answer.
bool TrimApplies(TData& data, bool isFixed) { return isFixed ? data.TrimFixedChar() : data.TrimVarChar(); }

template <class Char>
Char UpperAscii(Char c) {
  // Maps a to z only ('a', 97, becomes 'A', 65); accented letters keep their value whatever the
  // locale.
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 32) : c;
}

// Case is mapped on single-byte characters only: the trail byte of a double-byte character
// keeps its value even where it is an ASCII letter.
template <class View>
Integer Ordinal(View a, View b, bool ignoreCase) {
  // Units are compared unsigned, so byte 0xE9 sorts after 'z' even where char is signed. When one
  // text is the beginning of the other, the shorter one comes first.
  constexpr bool bytes = sizeof(typename View::value_type) == 1;
  const std::size_t n = std::min(a.size(), b.size());
  // One flag serves both texts, because the loop goes on only while their units are equal.
  bool trail = false;
  for (std::size_t i = 0; i < n; ++i) {
    using U = std::make_unsigned_t<typename View::value_type>;
    U x = static_cast<U>(a[i]);
    U y = static_cast<U>(b[i]);
    if (ignoreCase && !trail) {
      x = UpperAscii(x);
      y = UpperAscii(y);
    }
    if (x != y) return x < y ? -1 : 1;
    if constexpr (bytes)
      if (ignoreCase) trail = !trail && IsDBCSLeadByte(static_cast<Byte>(x));
  }
  return Sign(a.size(), b.size());
}

// Whether a occurs in b; in 8-bit text only at the start of a character.
bool Contains(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (!ignoreCase) return b.find(a) != std::u16string_view::npos;
  std::u16string x(a), y(b);
  for (auto& c : x) c = UpperAscii(c);
  for (auto& c : y) c = UpperAscii(c);
  return y.find(x) != std::u16string::npos;
}

bool Contains(std::string_view a, std::string_view b, bool ignoreCase) {
  // An empty text occurs in every text, as in the UTF-16 overload, where find returns position 0
  // for it. It is answered here because 0 from AnsiPos means not found.
  if (a.empty()) return true;
  const String x(a), y(b);
  return ignoreCase ? AnsiPos(AnsiUpperCase(x), AnsiUpperCase(y)) != 0 : AnsiPos(x, y) != 0;
}

// Binary order goes unit by unit and folds ASCII letters only. Otherwise the platform collation
// decides, with SORT_STRINGSORT making hyphen and apostrophe sort as symbols instead of being
// almost ignored.
Integer FullCompare(std::string_view a, std::string_view b, Integer options) {
  if (options & coBinary) return Ordinal(a, b, options & coCaseInsensitive);
  return SignOf(
      CompareStringA(SORT_STRINGSORT | ((options & coCaseInsensitive) ? NORM_IGNORECASE : 0), a, b));
}

Integer FullCompare(std::u16string_view a, std::u16string_view b, Integer options) {
  if (options & coBinary) return Ordinal(a, b, options & coCaseInsensitive);
  return SignOf(
      CompareStringW(SORT_STRINGSORT | ((options & coCaseInsensitive) ? NORM_IGNORECASE : 0), a, b));
}

template <class View>
Integer CompareTexts(View a, View b, Integer options) {
  // Containment has no order: 0 means found and 1 not found, so such a result cannot drive a sort.
  if (options & coContained) return Contains(a, b, (options & coCaseInsensitive) != 0) ? 0 : 1;
  // A second text shorter than the first cannot begin with it. A longer one is cut to the same
  // length: "AB" against "ABCD" compares "AB" with "AB" and gives 0.
  if (options & coPartialCompare) {
    if (b.size() < a.size()) return 1;
    // An empty first text is held against the whole of an 8-bit second text, but against
    // none of a UTF-16 one.
    constexpr bool wide = sizeof(typename View::value_type) == 2;
    if (wide || !a.empty()) b = b.substr(0, a.size());
  }
  return FullCompare(a, b, options);
}

String FormatSqlTimeStampText(const TSQLTimeStamp& ts) {
  const TFormatSettings& fs = FormatSettings();
  String format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
  if (ts.Fractions != 0) format += String(1, fs.DecimalSeparator) + "zzz";
  return FormatDateTime(format, SQLTimeStampToDateTime(ts));
}

// The content of the blob a stored reference names, as 8-bit or UTF-16 text.
TBlob* BlobOf(const void* value) { return static_cast<TBlob*>(TData::ReadObjectRef(value)); }

String BlobAnsiText(const void* value) {
  TBlob* blob = BlobOf(value);
  if (blob == nullptr) return {};
  // The buffer is made as large as the reported size and then cut to the count that ReadBlob
  // returns.
  String text(static_cast<std::size_t>(TData::GetBlobSize(blob, false)), '\0');
  text.resize(static_cast<std::size_t>(
      TData::ReadBlob(blob, 0, static_cast<Integer>(text.size()), text.data(), false)));
  return text;
}

WideString BlobWideText(const void* value) {
  TBlob* blob = BlobOf(value);
  if (blob == nullptr) return {};
  // Blob sizes are in bytes and string sizes in UTF-16 units; the division drops an odd last byte,
  // so 7 bytes give 3 units.
  WideString text(static_cast<std::size_t>(TData::GetBlobSize(blob, true)) / sizeof(char16_t), u'\0');
  const Integer bytes =
      TData::ReadBlob(blob, 0, static_cast<Integer>(text.size() * sizeof(char16_t)), text.data(), true);
  text.resize(static_cast<std::size_t>(bytes) / sizeof(char16_t));
  return text;
}

[[noreturn]] void CannotConvert() { throw EConvertError(SCannotConvertType); }

// The second value as text for a text comparison; options gains case-insensitivity where the
// type asks for it.
String StoredToText(TData& data, const void* value, Integer len, Word type, bool isFixed, Integer& options) {
  // May add coCaseInsensitive to options (BCD and GUID values do), so callers finish this call
  // before they hand options to CompareTexts. A type that is neither listed nor a blob raises
  // EConvertError.
  switch (type) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText: {
      std::string_view text = AnsiView(type, value, len);
      if (TrimApplies(data, isFixed)) text = TrimmedRight(text);
      return String(text);
    }
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText: {
      std::u16string_view text = WideView(type, value, len);
      if (TrimApplies(data, isFixed)) text = TrimmedRight(text);
      return WideToAnsi(text);
    }
    case dtInt8: return IntToStr(LoadUnaligned<ShortInt>(value));
    case dtUInt8: return IntToStr(LoadUnaligned<Byte>(value));
    case dtInt16: return IntToStr(LoadUnaligned<SmallInt>(value));
    case dtUInt16: return IntToStr(LoadUnaligned<Word>(value));
    case dtInt32: return IntToStr(LoadUnaligned<Integer>(value));
    case dtUInt32: return IntToStr(LoadUnaligned<Cardinal>(value));
    case dtInt64: return IntToStr(LoadUnaligned<Int64>(value));
    case dtUInt64: return IntToStr(LoadUnaligned<UInt64>(value));
    case dtSingle: return FloatToStr(LoadUnaligned<Single>(value));
    case dtDouble:
    case dtCurrency: return FloatToStr(LoadUnaligned<Double>(value));
    case dtBcd:
      options |= coCaseInsensitive;
      // The stored Int64 is the scaled form of the amount, so it is wrapped as such instead of
      // being printed as a whole number.
      return CurrToStr(Currency::FromScaled(LoadUnaligned<Int64>(value)));
    case dtFmtBcd: options |= coCaseInsensitive; return BcdToStr(LoadUnaligned<TBcd>(value));
    case dtDate: return DateToStr(LoadUnaligned<Double>(value));
    case dtTime: return TimeToStr(LoadUnaligned<Double>(value));
    case dtDateTime: return DateTimeToStr(LoadUnaligned<Double>(value));
    case dtSqlTimeStamp: return FormatSqlTimeStampText(LoadUnaligned<TSQLTimeStamp>(value));
    case dtVariant: {
      const auto* obj = static_cast<const TVariantObject*>(TData::ReadObjectRef(value));
      return obj != nullptr ? VarToStr(obj->Value()) : String();
    }
    case dtGuid: options |= coCaseInsensitive; return String(AnsiView(type, value, len));
    default:
      if (data.IsBlobDataType(type))
        return type == dtWideMemo ? WideToAnsi(BlobWideText(value)) : BlobAnsiText(value);
      CannotConvert();
  }
}

// With coContained, a is sought at each offset from 0 to k - m: 2 bytes in 5 are tried at 0, 1, 2
// and 3. With coPartialCompare, a has to be the beginning of b. A zero length is kept away from
// memcmp, as the pointer may then be null.
Integer CompareBytes(const Byte* a, Integer m, const Byte* b, Integer k, Integer options, bool fixed) {
  if (options & coContained) {
    if (m > k) return 1;
    for (Integer at = 0; at <= k - m; ++at) {
      if (m == 0 || std::memcmp(a, b + at, static_cast<std::size_t>(m)) == 0) return 0;
    }
    return 1;
  }
  if (options & coPartialCompare) {
    if (k < m) return 1;
    return SignOf(m == 0 ? 0 : std::memcmp(a, b, static_cast<std::size_t>(m)));
  }
  if (fixed && m != k) {
    // Trailing zero bytes of the longer value count for nothing, down to the shorter length.
    auto trim = [](const Byte* p, Integer n, Integer floor) {
      while (n > floor && p[n - 1] == 0) --n;
      return n;
    };
    // For example 01 00 00 against 01 is cut to one byte and compares equal, while 01 00 05 00
    // against 01 is cut to three bytes and stays the greater.
    if (m > k)
      m = trim(a, m, k);
    else
      k = trim(b, k, m);
  }
  const Integer n = std::min(m, k);
  const int result = n == 0 ? 0 : std::memcmp(a, b, static_cast<std::size_t>(n));
  if (result != 0) return SignOf(result);
  return Sign(m, k);
}

bool IsByteArray(const Variant& v) { return VarIsArray(v) && VarArrayElementType(v) == varByte; }

// Byte arrays are compared as bytes, a pair with a string in it as UTF-16 text, and equal types or
// two numbers by value. Pairs that none of this orders are ranked by their type codes.
Integer CompareVariants(const Variant& a, const Variant& b, Integer options) {
  if (IsByteArray(a) || IsByteArray(b)) {
    const bool nullA = VarIsNull(a) || VarIsEmpty(a);
    const bool nullB = VarIsNull(b) || VarIsEmpty(b);
    // Null and Empty count as the same here and come before a byte array.
    if (nullA || nullB) return nullA && nullB ? 0 : (nullA ? -1 : 1);
    if (VarType(a) != VarType(b)) return Sign(VarType(a), VarType(b));
    // The arrays are locked through local copies, since a and b are const.
    Variant x = a;
    Variant y = b;
    // Bounds are inclusive, hence the + 1: 0 to 3 are four bytes.
    const Integer m = VarArrayHighBound(x, 1) - VarArrayLowBound(x, 1) + 1;
    const Integer k = VarArrayHighBound(y, 1) - VarArrayLowBound(y, 1) + 1;
    const auto* px = static_cast<const Byte*>(VarArrayLock(x));
    const auto* py = static_cast<const Byte*>(VarArrayLock(y));
    const Integer result = CompareBytes(px, m, py, k, options, false);
    VarArrayUnlock(x);
    VarArrayUnlock(y);
    return result;
  }
  if (VarIsStr(a) || VarIsStr(b)) {
    const WideString x = VarToWideStr(a);
    const WideString y = VarToWideStr(b);
    return CompareTexts(std::u16string_view(x), std::u16string_view(y), options);
  }
  if (VarType(a) == VarType(b) || (VarIsNumeric(a) && VarIsNumeric(b))) {
    switch (VarCompareValue(a, b)) {
      case vrLessThan: return -1;
      case vrGreaterThan: return 1;
      case vrEqual: return 0;
      default: break;
    }
  }
  return Sign(VarType(a), VarType(b));
}

// Without an object the caller's holder, still Empty, is handed back, so holder has to outlive the
// returned reference.
const Variant& VariantOf(const void* value, Variant& holder) {
  const auto* obj = static_cast<const TVariantObject*>(TData::ReadObjectRef(value));
  if (obj == nullptr) return holder;
  return obj->Value();
}

Integer CompareDoubles(double a, double b, double tolerance) {
  // The difference must be smaller than the tolerance: with 0.5, 1.0 equals 1.25 but is less than
  // 1.5. A tolerance of 0 compares exactly.
  if (tolerance > 0 && std::fabs(a - b) < tolerance) return 0;
  return Sign(a, b);
}

}  // namespace

// The number and date cases read both buffers in the form of dataType1, so the caller must have
// brought the second value into that form. Text and blob cases accept a second value of another
// type and turn it into text first.
Integer CompareStoredValues(TData& data, const void* value1, Integer len1, Integer options, bool isFixed2,
                            Word dataType2, Integer len2, const void* value2, Word dataType1) {
  const TCompareTolerances& tolerances = CompareTolerances();
  switch (dataType1) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtGuid: {
      std::string_view a = AnsiView(dataType1, value1, len1);
      const bool trim = TrimApplies(data, isFixed2);
      if (dataType1 == dtGuid) options |= coCaseInsensitive;
      // With nothing to trim and no partial or contained search, two ANSI texts are compared in
      // place, without building a string.
      if ((dataType2 == dtAnsiText || dataType2 == dtAnsiTextRef) &&
          (options & (coPartialCompare | coContained)) == 0 && !trim)
        return CompareTexts(a, AnsiView(dataType2, value2, len2), options);
      // Only the first text is trimmed here; StoredToText trims the second by the same setting.
      if (trim) a = TrimmedRight(a);
      const String b = StoredToText(data, value2, len2, dataType2, isFixed2, options);
      return CompareTexts(a, std::string_view(b), options);
    }
    case dtWideText:
    case dtWideTextRef: {
      std::u16string_view a = WideView(dataType1, value1, len1);
      const bool trim = TrimApplies(data, isFixed2);
      if (trim) a = TrimmedRight(a);
      if (dataType2 == dtWideText || dataType2 == dtWideTextRef) {
        std::u16string_view b = WideView(dataType2, value2, len2);
        if (trim) b = TrimmedRight(b);
        return CompareTexts(a, b, options);
      }
      const WideString b = AnsiToWide(StoredToText(data, value2, len2, dataType2, isFixed2, options));
      return CompareTexts(a, std::u16string_view(b), options);
    }
    case dtInt8: return Sign(LoadUnaligned<ShortInt>(value1), LoadUnaligned<ShortInt>(value2));
    case dtUInt8: return Sign(LoadUnaligned<Byte>(value1), LoadUnaligned<Byte>(value2));
    case dtInt16: return Sign(LoadUnaligned<SmallInt>(value1), LoadUnaligned<SmallInt>(value2));
    case dtUInt16: return Sign(LoadUnaligned<Word>(value1), LoadUnaligned<Word>(value2));
    case dtInt32: return Sign(LoadUnaligned<Integer>(value1), LoadUnaligned<Integer>(value2));
    case dtUInt32: return Sign(LoadUnaligned<Cardinal>(value1), LoadUnaligned<Cardinal>(value2));
    case dtInt64:
    case dtBcd: return Sign(LoadUnaligned<Int64>(value1), LoadUnaligned<Int64>(value2));
    case dtUInt64: return Sign(LoadUnaligned<UInt64>(value1), LoadUnaligned<UInt64>(value2));
    case dtSingle: {
      const Single a = LoadUnaligned<Single>(value1);
      const Single b = LoadUnaligned<Single>(value2);
      if (tolerances.SingleTolerance > 0 && SameValue(a, b)) return 0;
      return Sign(a, b);
    }
    case dtDouble:
    case dtCurrency: {
      // A floating-point field held against a date takes the date tolerance. Its default, 1.15e-08
      // days, times 86,400 seconds is about 0.99 ms.
      const bool date = dataType2 == dtDate || dataType2 == dtTime || dataType2 == dtDateTime;
      return CompareDoubles(LoadUnaligned<Double>(value1), LoadUnaligned<Double>(value2),
                            date ? tolerances.DateTimeTolerance : tolerances.DoubleTolerance);
    }
    case dtFmtBcd: return SignOf(BcdCompare(LoadUnaligned<TBcd>(value1), LoadUnaligned<TBcd>(value2)));
    case dtDate:
    case dtTime:
    case dtDateTime:
      return CompareDoubles(LoadUnaligned<Double>(value1), LoadUnaligned<Double>(value2),
                            tolerances.DateTimeTolerance);
    case dtSqlTimeStamp:
      return CompareTimeStamps(LoadUnaligned<TSQLTimeStamp>(value1), LoadUnaligned<TSQLTimeStamp>(value2));
    case dtSqlTimeStampOffset:
      return CompareOffsetTimeStamps(LoadUnaligned<TSQLTimeStampOffset>(value1),
                                     LoadUnaligned<TSQLTimeStampOffset>(value2));
    // A non-zero word counts as true, so 1 and 0xFFFF are equal; false sorts before true.
    case dtBoolean: return Sign(LoadUnaligned<Word>(value1) != 0, LoadUnaligned<Word>(value2) != 0);
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      const auto* a = static_cast<const Byte*>(Resolve(dataType1, value1));
      const auto* b = static_cast<const Byte*>(Resolve(dataType2, value2));
      // A null reference counts as zero bytes whatever its length says. Trailing zeros are
      // forgiven only when the first value is of the fixed type.
      return CompareBytes(a, a != nullptr ? len1 : 0, b, b != nullptr ? len2 : 0, options,
                          dataType1 == dtFixedBytes);
    }
    case dtVariant: {
      Variant holder1, holder2;
      return CompareVariants(VariantOf(value1, holder1), VariantOf(value2, holder2), options);
    }
    default:
      if (data.IsBlobDataType(dataType1)) {
        if (dataType1 == dtWideMemo) {
          const WideString a = BlobWideText(value1);
          const WideString b = AnsiToWide(StoredToText(data, value2, len2, dataType2, isFixed2, options));
          return CompareTexts(std::u16string_view(a), std::u16string_view(b), options);
        }
        const String a = BlobAnsiText(value1);
        const String b = StoredToText(data, value2, len2, dataType2, isFixed2, options);
        return CompareTexts(std::string_view(a), std::string_view(b), options);
      }
      AssertFailed("Assertion failure");
  }
}

// The first column that differs decides; 0 means that the records agree on the columns from
// firstColumn on. The value of rec1 is fetched once, and CompareFieldValue reads the matching
// field from rec2.
Integer CompareRecordsByColumns(TData& data, const TDalObjectList& columns, Byte* rec1, Byte* rec2,
                                Integer firstColumn) {
  for (Integer i = firstColumn; i < columns.Count(); ++i) {
    auto* column = static_cast<TSortColumn*>(columns.Items(i));
    const Integer options = data.GetSortOptions(column);
    const TFieldDesc* field = column->FieldDesc;
    Word len = 0, type = 0;
    bool isChild = false, isFixed = false, null1 = false, inPlace = false;
    Byte* value = data.GetFieldValueBufEx(rec1, field, len, type, isChild, isFixed, null1, inPlace);
    const bool null2 = data.GetNull(field, rec2);
    Integer result;
    if (null1 || null2) {
      // By default a null in rec1 gives -1 and so comes first; with coNullsLast it gives 1. A
      // descending column negates this result too, which moves its nulls to the other end.
      const Integer nullFirst = (options & coNullsLast) ? -1 : 1;
      result = null1 && null2 ? 0 : (null1 ? -nullFirst : nullFirst);
    } else {
      try {
        result = data.CompareFieldValue(value, len, options, rec2, field, type);
      } catch (...) {
        // A value that is not in place is a buffer of its own and must be freed on this path as
        // well as on the normal one.
        if (!inPlace) Marshal::FreeMemory(value);
        throw;
      }
    }
    if (!inPlace) Marshal::FreeMemory(value);
    if (result != 0) return column->DescendingOrder ? -result : result;
  }
  return 0;
}

}  // namespace halvoy
