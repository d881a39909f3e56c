/*
 * Converts variants between kinds, keeps the table of custom kinds and raises the variant errors.
 * VarCast follows a reference, settles the same-kind, empty, null and custom cases, then lets
 * Source refuse what cannot be converted and picks a reader such as Int64Value or StrValue by the
 * target kind. The VarTo functions build on the same steps. A TCustomVariantType enters itself in
 * the table on construction and leaves it on destruction, both under one mutex, while lookups read
 * the atomic slots without it. InitializeVariants must run before values of the library's own
 * custom kinds are made.
 */
#include "platform/rtl/VarUtils.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EVariantInvalidOpError, EVariantError)
HALVOY_CLASS_IMPL(EVariantTypeCastError, EVariantError)
HALVOY_CLASS_IMPL(EVariantOverflowError, EVariantError)
HALVOY_CLASS_IMPL(EVariantInvalidArgError, EVariantError)
HALVOY_CLASS_IMPL(EVariantBadVarTypeError, EVariantError)
HALVOY_CLASS_IMPL(EVariantBadIndexError, EVariantError)
HALVOY_CLASS_IMPL(EVariantArrayLockedError, EVariantError)
HALVOY_CLASS_IMPL(EVariantNotAnArrayError, EVariantError)
HALVOY_CLASS_IMPL(EVariantArrayCreateError, EVariantError)
HALVOY_CLASS_IMPL(EVariantUnexpectedError, EVariantError)
HALVOY_CLASS_IMPL(TCustomVariantType, TObject)

// ---- errors --------------------------------------------------------------------------

void VarCastError() { throw EVariantTypeCastError("Invalid variant type conversion"); }

// For kinds that do not go together and for text that cannot be read. VarOverflowError covers a
// value that could be read but lies outside the target's range.
void VarCastError(TVarType source, TVarType dest) {
  throw EVariantTypeCastError("Could not convert variant of type (%s) into type (%s)",
                              {VarTypeAsText(source), VarTypeAsText(dest)});
}

void VarOverflowError(TVarType source, TVarType dest) {
  throw EVariantOverflowError("Overflow while converting variant of type (%s) into type (%s)",
                              {VarTypeAsText(source), VarTypeAsText(dest)});
}

void VarInvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }
void VarBadTypeError() { throw EVariantBadVarTypeError("Invalid variant type"); }
void VarBoundsError() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }
void VarNotArrayError() { throw EVariantNotAnArrayError("Variant is not an array"); }
void VarArrayCreateError() { throw EVariantArrayCreateError("Error creating variant or safe array"); }
void VarArrayLockedError() { throw EVariantArrayLockedError("Variant or safe array is locked"); }

// ---- custom type registry ------------------------------------------------------------

namespace {

// Both end codes are usable, hence the + 1. A code's slot is the code minus kFirstCustomVarType.
constexpr std::size_t kCustomSlots = kMaxCustomVarType - kFirstCustomVarType + 1;
// A null slot means the code is free. The table does not own the types; each one clears its slot
// in its destructor.
std::array<std::atomic<TCustomVariantType*>, kCustomSlots> g_custom_types{};
// Deleters left by destroyed types for their values still alive. Plain function pointers: they
// stay valid through the process's static destruction, when such values usually die.
std::array<std::atomic<void (*)(void*) noexcept>, kCustomSlots> g_orphan_deleters{};
// Held while codes are claimed or given up, so two types cannot take the same slot.
std::mutex g_custom_lock;
// Moves upwards only, so the default constructor does not reissue the code of a destroyed type.
TVarType g_next_custom = kFirstCustomVarType;

// Pads to four digits: 0x10F becomes "$010F".
String HexCode(TVarType type) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%.4X", static_cast<unsigned>(type));
  return buf;
}

}  // namespace

TCustomVariantType::TCustomVariantType() {
  std::lock_guard<std::mutex> lock(g_custom_lock);
  // The other constructor claims codes without moving g_next_custom, so codes taken that way are
  // skipped here.
  while (g_next_custom <= kMaxCustomVarType &&
         g_custom_types[g_next_custom - kFirstCustomVarType].load() != nullptr)
    ++g_next_custom;
  if (g_next_custom > kMaxCustomVarType)
    throw EVariantError("Too many custom variant types have been registered");
  var_type_ = g_next_custom++;
  g_custom_types[var_type_ - kFirstCustomVarType].store(this);
  // The code has a new owner, so a deleter left by an earlier type of the same code must not stay
  // behind.
  g_orphan_deleters[var_type_ - kFirstCustomVarType].store(nullptr);
}

TCustomVariantType::TCustomVariantType(TVarType requestedVarType) : var_type_(requestedVarType) {
  // Checked before the code is used as an index; a code outside the range has no slot.
  if (requestedVarType < kFirstCustomVarType || requestedVarType > kMaxCustomVarType)
    throw EVariantError("Custom variant type (%s) is out of range", {HexCode(requestedVarType)});
  std::lock_guard<std::mutex> lock(g_custom_lock);
  auto& slot = g_custom_types[requestedVarType - kFirstCustomVarType];
  if (TCustomVariantType* owner = slot.load())
    throw EVariantError("Custom variant type (%s) already used by %s",
                        {HexCode(requestedVarType), owner->ClassName()});
  slot.store(this);
  g_orphan_deleters[requestedVarType - kFirstCustomVarType].store(nullptr);
}

TCustomVariantType::~TCustomVariantType() {
  std::lock_guard<std::mutex> lock(g_custom_lock);
  // The deleter goes in before the slot is emptied. A value being freed looks for the type first
  // and for the deleter second, so once the type is gone its deleter can already be found.
  g_orphan_deleters[var_type_ - kFirstCustomVarType].store(payload_deleter_);
  g_custom_types[var_type_ - kFirstCustomVarType].store(nullptr);
}

void TCustomVariantType::Cast(Variant&, const Variant& source) const {
  VarCastError(source.VType(), var_type_);
}

void TCustomVariantType::CastTo(Variant&, const Variant& source, TVarType varType) const {
  VarCastError(source.VType(), varType);
}

TVarCompareResult TCustomVariantType::Compare(const Variant&, const Variant&) const { VarInvalidOp(); }

String TCustomVariantType::VarTypeName() const {
  String name = ClassName();
  // The size check keeps a class named just "T" from ending up with an empty name.
  return name.size() > 1 && name[0] == 'T' ? name.substr(1) : name;
}

TCustomVariantType* FindCustomVariantType(TVarType varType) noexcept {
  if (varType < kFirstCustomVarType || varType > kMaxCustomVarType) return nullptr;
  // The acquire load pairs with the store in the constructor: whoever reads the pointer also sees
  // what was written before it was stored.
  return g_custom_types[varType - kFirstCustomVarType].load(std::memory_order_acquire);
}

void ClearOrphanedCustomValue(TVarData& v) noexcept {
  if (v.VType >= kFirstCustomVarType && v.VType <= kMaxCustomVarType) {
    if (auto deleter = g_orphan_deleters[v.VType - kFirstCustomVarType].load()) deleter(v.VPointer);
  }
  // Emptied even without a deleter, so the payload pointer cannot be used or freed a second time.
  v = TVarData();
}

String VarTypeAsText(TVarType type) {
  // Indexed by the kind's code, so the order is fixed and the last entry must belong to varUInt64,
  // the limit tested below.
  static const char* const kNames[] = {"Empty",    "Null",     "Smallint", "Integer",  "Single",   "Double",
                                       "Currency", "Date",     "OleStr",   "Dispatch", "Error",    "Boolean",
                                       "Variant",  "Unknown",  "Decimal",  "$000F",    "ShortInt", "Byte",
                                       "Word",     "LongWord", "Int64",    "UInt64"};
  TVarType base = type & varTypeMask;
  String name;
  if (base <= varUInt64)
    name = kNames[base];
  else if (base == varString)
    name = "String";
  else if (const TCustomVariantType* handler = FindCustomVariantType(base))
    name = handler->VarTypeName();
  else
    name = HexCode(base);
  // The array prefix goes on first, so a reference to an array of integers reads "ByRef Array
  // Integer".
  if ((type & varArray) != 0) name = "Array " + name;
  if ((type & varByRef) != 0) name = "ByRef " + name;
  return name;
}

// ---- text services -------------------------------------------------------------------

namespace {

WideString Widen(const String& s) { return AnsiToWide(s); }
String Narrow(const WideString& s) { return WideToAnsi(s); }

}  // namespace

// ---- conversions ---------------------------------------------------------------------

namespace {

// Asks the custom kind of `s` to convert itself to `type`. Whether it delivered exactly that kind
// is not checked here; both callers look at the result themselves. `holder` changes after CastTo
// has succeeded, not before.
const Variant& CustomAs(const Variant& s, TVarType type, Variant& holder) {
  const TCustomVariantType* handler = FindCustomVariantType(s.VType());
  if (handler == nullptr) VarBadTypeError();
  Variant result;
  handler->CastTo(result, s, type);
  holder = std::move(result);
  return holder;
}

// Resolves references and custom payloads, and refuses what cannot become `type`.
const Variant& Source(const Variant& v, TVarType type, Variant& holder) {
  const Variant& s = VarResolveByRef(v, holder);
  TVarType t = s.VType();
  // Still a reference after resolving: its pointer is null or its kind cannot be read through a
  // pointer.
  if ((t & varByRef) != 0 && (t & varArray) == 0) VarCastError();
  if ((t & varArray) != 0) VarCastError(t, type);
  if (t == varNull) VarCastError(varNull, type);
  if (VarIsCustom(s)) {
    Variant custom;
    const Variant& c = CustomAs(s, type, custom);
    // One custom kind may not answer with another; the conversion has to reach a built-in kind in
    // a single step.
    if (VarIsCustom(c)) VarCastError(t, type);
    Variant again;
    // The answer may itself be null, an array or a reference, so it passes through the same
    // checks.
    const Variant& r = Source(c, type, again);
    // `r` may point into `custom` or `again`, which die with this block, so the value is copied to
    // the caller's holder.
    holder = Variant(r);
    return holder;
  }
  return s;
}

Int64 RoundHalfEven(Extended value, TVarType source, TVarType dest) {
  // Follows the current rounding mode, which by default sends halves to the even neighbour: 2.5
  // gives 2 and 3.5 gives 4.
  Extended r = std::nearbyint(value);
  // Written as a negated range test so that NaN, for which both comparisons are false, raises too.
  // The upper bound is excluded because 2^63 is one more than the largest Int64.
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) VarOverflowError(source, dest);
  return static_cast<Int64>(r);
}

Extended TextToFloat(const String& text, TVarType source, TVarType dest) {
  Extended value = 0;
  if (!TryStrToFloat(text, value)) VarCastError(source, dest);
  return value;
}

// Declared ahead because the two readers call each other: Int64Value needs the text of a string,
// StrValue the number of a small integer. Neither call leads back, as StrValue handles strings
// itself.
String StrValue(const Variant& s);

// The value as a signed 64-bit integer; floats round half to even, booleans give -1 and 0.
Int64 Int64Value(const Variant& s, TVarType dest) {
  const TVarData& d = s.Data();
  switch (s.VType()) {
    case varEmpty: return 0;
    case varSmallint: return d.VSmallInt;
    case varInteger: return d.VInteger;
    case varShortInt: return d.VShortInt;
    case varByte: return d.VByte;
    case varWord: return d.VWord;
    case varLongWord: return d.VLongWord;
    case varInt64: return d.VInt64;
    case varUInt64:
      // The upper half of the UInt64 range has no signed counterpart and would turn negative in
      // the cast.
      if (d.VUInt64 > static_cast<UInt64>(std::numeric_limits<Int64>::max()))
        VarOverflowError(varUInt64, dest);
      return static_cast<Int64>(d.VUInt64);
    case varBoolean: return d.VBoolean ? -1 : 0;
    case varSingle: return RoundHalfEven(d.VSingle, varSingle, dest);
    case varDouble: return RoundHalfEven(d.VDouble, varDouble, dest);
    case varDate: return RoundHalfEven(d.VDate, varDate, dest);
    case varCurrency: return Round(Currency::FromScaled(d.VCurrency));
    case varString:
    case varOleStr: {
      String text = StrValue(s);
      Int64 value = 0;
      // Whole numbers are read directly and keep every digit. Other text goes through floating
      // point, so text that reads as 2.5 gives 2.
      if (TryStrToInt64(text, value)) return value;
      return RoundHalfEven(TextToFloat(text, s.VType(), dest), s.VType(), dest);
    }
    default: VarCastError(s.VType(), dest);
  }
}

// The value as floating point. `dest` does not steer the result; it names the target kind in error
// messages.
Extended FloatValue(const Variant& s, TVarType dest) {
  const TVarData& d = s.Data();
  switch (s.VType()) {
    case varSingle: return d.VSingle;
    case varDouble: return d.VDouble;
    case varDate: return d.VDate;
    // A currency is kept as a count of ten-thousandths: 12345 stands for 1.2345.
    case varCurrency: return static_cast<Extended>(d.VCurrency) / 10000;
    // Read here because Int64Value refuses values above the Int64 range.
    case varUInt64: return static_cast<Extended>(d.VUInt64);
    case varString:
    case varOleStr: return TextToFloat(StrValue(s), s.VType(), dest);
    default: return static_cast<Extended>(Int64Value(s, dest));
  }
}

// Returns the scaled count that VCurrency stores, not whole units.
Int64 CurrencyValue(const Variant& s) {
  TVarType t = s.VType();
  if (t == varCurrency) return s.Data().VCurrency;
  Currency value;
  if (VarTypeIsStr(t)) {
    if (!TryStrToCurr(StrValue(s), value)) {
      // Text that is a number but too large overflows; anything else is no number.
      TextToFloat(StrValue(s), t, varCurrency);
      VarOverflowError(t, varCurrency);
    }
    return value.Scaled();
  }
  if (VarTypeIsOrdinal(t) || t == varEmpty) {
    Int64 units = Int64Value(s, varCurrency);
    // Tested before multiplying, so the product below cannot leave the currency range. The
    // division truncates towards zero, which keeps the limits on the inside.
    if (units > MaxCurrency.Scaled() / kCurrencyScale || units < MinCurrency.Scaled() / kCurrencyScale)
      VarOverflowError(t, varCurrency);
    return units * kCurrencyScale;
  }
  if (!TryFloatToCurr(FloatValue(s, varCurrency), value)) VarOverflowError(t, varCurrency);
  return value.Scaled();
}

bool BoolValue(const Variant& s) {
  TVarType t = s.VType();
  if (t == varBoolean) return s.Data().VBoolean;
  if (VarTypeIsStr(t)) {
    bool value = false;
    if (!TryStrToBool(StrValue(s), value)) VarCastError(t, varBoolean);
    return value;
  }
  // Fractions must not pass through Int64Value: it would round 0.25 to 0 and make it false, while
  // here it is true. VarTypeIsFloat includes currency.
  if (VarTypeIsFloat(t) || t == varDate) return FloatValue(s, varBoolean) != 0;
  return Int64Value(s, varBoolean) != 0;
}

TDateTime DateValue(const Variant& s) {
  TVarType t = s.VType();
  if (VarTypeIsStr(t)) {
    TDateTime value = 0;
    if (!TryStrToDateTime(StrValue(s), value)) VarCastError(t, varDate);
    return value;
  }
  if (t == varEmpty) return 0;
  // A number becomes the date value unchanged, without a range check.
  return static_cast<TDateTime>(FloatValue(s, varDate));
}

String StrValue(const Variant& s) {
  const TVarData& d = s.Data();
  switch (s.VType()) {
    case varEmpty: return String();
    case varString: return *d.VString;
    case varOleStr: return Narrow(*d.VOleStr);
    case varBoolean: return d.VBoolean ? "True" : "False";
    case varSingle: return FloatToStr(d.VSingle);
    case varDouble: return FloatToStr(d.VDouble);
    case varCurrency: return CurrToStr(Currency::FromScaled(d.VCurrency));
    case varDate: return DateTimeToStr(d.VDate);
    case varUInt64: return IntToStr(d.VUInt64);
    // Serves the remaining integer kinds. Null, arrays and other kinds without a text raise inside
    // Int64Value, with String named as the target.
    default: return IntToStr(Int64Value(s, varString));
  }
}

WideString WideValue(const Variant& s) {
  // Wide text is returned as it is, without a detour through the narrow form.
  if (s.VType() == varOleStr) return *s.Data().VOleStr;
  return Widen(StrValue(s));
}

// Narrows to T or raises: 300 does not fit a Byte and overflows, 255 passes.
template <class T>
T Checked(Int64 value, TVarType source, TVarType dest) {
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
    VarOverflowError(source, dest);
  return static_cast<T>(value);
}

UInt64 UInt64Value(const Variant& s) {
  TVarType t = s.VType();
  if (t == varUInt64) return s.Data().VUInt64;
  if (VarTypeIsStr(t)) {
    String text = StrValue(s);
    UInt64 value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepted when the digits fill the whole text. That reads values up to 18446744073709551615
    // exactly; a sign, a space, a fraction or too many digits falls through to the floating-point
    // path.
    if (ec == std::errc() && ptr == text.data() + text.size() && !text.empty()) return value;
  }
  if (VarTypeIsFloat(t) || t == varDate || VarTypeIsStr(t)) {
    Extended r = std::nearbyint(FloatValue(s, varUInt64));
    // NaN and negative results raise. The test looks at the rounded value, so -0.4 has become zero
    // and is accepted, while -1 is not.
    if (!(r >= 0 && r < 18446744073709551616.0L)) VarOverflowError(t, varUInt64);
    return static_cast<UInt64>(r);
  }
  Int64 v = Int64Value(s, varUInt64);
  if (v < 0) VarOverflowError(t, varUInt64);
  return static_cast<UInt64>(v);
}

}  // namespace

void VarCast(Variant& dest, const Variant& source, TVarType type) {
  Variant holder;
  const Variant& resolved = VarResolveByRef(source, holder);
  TVarType from = resolved.VType();
  // Equal codes need no conversion, which lets null go to null and copies an array whole.
  if (from == type) {
    dest = resolved;
    return;
  }
  // Empty and null are settled before Source is reached, so arrays and nulls can become them too.
  if (type == varEmpty) {
    dest.Clear();
    return;
  }
  if (type == varNull) {
    dest = Null();
    return;
  }
  if (VarIsCustom(resolved) && (type & (varArray | varByRef)) == 0) {
    Variant cast;
    dest = CustomAs(resolved, type, cast);
    // The custom kind may have answered with a different kind, so the conversion goes on from
    // there. The copy is needed because `dest` is now both source and target.
    if (dest.VType() != type) VarCast(dest, Variant(dest), type);
    return;
  }
  if (type >= kFirstCustomVarType && type <= kMaxCustomVarType) {
    const TCustomVariantType* handler = FindCustomVariantType(type);
    if (handler == nullptr) VarBadTypeError();
    // This branch does not reach Source, so null is refused here before the custom type sees it.
    if (from == varNull) VarCastError(varNull, type);
    Variant result;
    handler->Cast(result, resolved);
    dest = std::move(result);
    return;
  }
  Variant keep;
  const Variant& s = Source(resolved, type, keep);
  // Taken after Source, so a custom value that was turned into text first is reported as text in
  // the errors below.
  TVarType st = s.VType();
  // Built aside: when a reader raises, `dest` still has its old value. `r` keeps the empty code
  // until its value is in place.
  Variant r;
  TVarData& d = r.Data();
  switch (type) {
    case varSmallint: d.VSmallInt = Checked<SmallInt>(Int64Value(s, type), st, type); break;
    case varInteger: d.VInteger = Checked<Integer>(Int64Value(s, type), st, type); break;
    case varShortInt: d.VShortInt = Checked<ShortInt>(Int64Value(s, type), st, type); break;
    case varByte: d.VByte = Checked<Byte>(Int64Value(s, type), st, type); break;
    case varWord: d.VWord = Checked<Word>(Int64Value(s, type), st, type); break;
    case varLongWord: d.VLongWord = Checked<LongWord>(Int64Value(s, type), st, type); break;
    case varInt64: d.VInt64 = Int64Value(s, type); break;
    case varUInt64: d.VUInt64 = UInt64Value(s); break;
    case varBoolean: d.VBoolean = BoolValue(s); break;
    case varCurrency: d.VCurrency = CurrencyValue(s); break;
    case varDate: d.VDate = DateValue(s); break;
    case varDouble: {
      Extended v = FloatValue(s, type);
      // Infinity and NaN pass through unchanged; a finite value too large for a double raises
      // instead of becoming infinite.
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<double>::max()) VarOverflowError(st, type);
      d.VDouble = static_cast<double>(v);
      break;
    }
    case varSingle: {
      Extended v = FloatValue(s, type);
      // 1e39, for example, is finite but above the float maximum of about 3.4e38, so it raises.
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) VarOverflowError(st, type);
      d.VSingle = static_cast<float>(v);
      break;
    }
    case varString: dest = Variant(StrValue(s)); return;
    case varOleStr: dest = Variant(WideValue(s)); return;
    case varDispatch:
    case varError:
    case varVariant:
    case varUnknown: VarCastError(st, type);
    default:
      // Known built-in codes without a case here, and array or reference targets, are refused as
      // conversions. Other codes are reported as no variant type at all.
      if ((type & varTypeMask) <= varUInt64 || (type & (varArray | varByRef)) != 0) VarCastError(st, type);
      VarBadTypeError();
  }
  d.VType = type;
  dest = std::move(r);
}

Variant VarAsType(const Variant& v, TVarType type) {
  Variant r;
  VarCast(r, v, type);
  return r;
}

String VarToStr(const Variant& v) { return VarToStrDef(v, String()); }

String VarToStrDef(const Variant& v, const String& defaultValue) {
  // The default stands in for null only, also for a null behind a reference. An empty variant
  // gives an empty string.
  if (VarIsNull(v)) return defaultValue;
  if (v.VType() == varString) return *v.Data().VString;
  return *VarAsType(v, varString).Data().VString;
}

WideString VarToWideStr(const Variant& v) { return VarToWideStrDef(v, WideString()); }

WideString VarToWideStrDef(const Variant& v, const WideString& defaultValue) {
  if (VarIsNull(v)) return defaultValue;
  if (v.VType() == varOleStr) return *v.Data().VOleStr;
  return *VarAsType(v, varOleStr).Data().VOleStr;
}

// The plain kinds read directly; the rest through the full conversion.
TDateTime VarToDateTime(const Variant& v) {
  return v.VType() == varDate ? v.Data().VDate : VarAsType(v, varDate).Data().VDate;
}
Integer VarToInteger(const Variant& v) {
  return v.VType() == varInteger ? v.Data().VInteger : VarAsType(v, varInteger).Data().VInteger;
}
Int64 VarToInt64(const Variant& v) {
  switch (v.VType()) {
    case varInt64: return v.Data().VInt64;
    case varInteger: return v.Data().VInteger;
    case varSmallint: return v.Data().VSmallInt;
    default: return VarAsType(v, varInt64).Data().VInt64;
  }
}
UInt64 VarToUInt64(const Variant& v) { return VarAsType(v, varUInt64).Data().VUInt64; }
Double VarToDouble(const Variant& v) {
  return v.VType() == varDouble ? v.Data().VDouble : VarAsType(v, varDouble).Data().VDouble;
}
Extended VarToExtended(const Variant& v) {
  Variant holder;
  const Variant& s = Source(v, varDouble, holder);
  // Read straight from the source, so the result is not narrowed to a double on the way. varDouble
  // serves as the kind asked of a custom value and as the name in errors.
  return FloatValue(s, varDouble);
}
bool VarToBoolean(const Variant& v) {
  return v.VType() == varBoolean ? v.Data().VBoolean : VarAsType(v, varBoolean).Data().VBoolean;
}
Currency VarToCurrency(const Variant& v) {
  // The cell already stores the scaled count, so it must not be scaled again.
  return Currency::FromScaled(VarAsType(v, varCurrency).Data().VCurrency);
}

// ---- start-up ------------------------------------------------------------------------

// The order fixes the codes: SQL timestamps 0x010F, FMTBcd 0x0110.
void InitializeVariants() {
  RegisterSQLTimeStampVariant();
  RegisterFMTBcdVariant();
}

void FinalizeVariants() {
  // Undone in reverse order. Values still alive afterwards are freed through the deleter their
  // type left, if it set one.
  UnregisterFMTBcdVariant();
  UnregisterSQLTimeStampVariant();
}

}  // namespace halvoy
