/*
 * Implements the variant cell, its arrays and its comparison. A cell pairs a type code with a
 * value; strings, arrays and custom payloads live on the heap and belong to the cell, while a code
 * with varByRef points at something it does not own. Copying, assigning and releasing branch on
 * that code. Array functions find the TVarArray directly or through a reference, turn indices into
 * an offset, and respect a lock count that blocks moving, clearing and resizing. Comparison
 * resolves references first, then brings both operands to a common kind, using the conversions of
 * VarUtils.
 */
#include "platform/rtl/Variant.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

// A variant array: bounds per dimension (the first index varies fastest in the element
// buffer) and the elements, raw for fixed-size element types, Variant objects otherwise.
class TVarArray {
 public:
  // ElementCount may be 0, which makes the dimension, and with it the whole array, empty.
  struct Bound {
    Integer LowBound;
    Integer ElementCount;
  };

  TVarArray(TVarType elementType, std::vector<Bound> bounds)
      : element_type_(elementType), bounds_(std::move(bounds)) {
    // Elements start as zero in the raw buffer and as empty variants otherwise, so an unwritten
    // varOleStr element reads as empty, not as an empty string.
    std::size_t count = ElementCount();
    if (HoldsVariants())
      variants_.resize(count);
    else
      raw_.resize(count * ElementSize(element_type_));
  }
  // Copies share nothing and start unlocked.
  TVarArray(const TVarArray& other)
      : element_type_(other.element_type_),
        bounds_(other.bounds_),
        raw_(other.raw_),
        variants_(other.variants_) {}
  TVarArray& operator=(const TVarArray&) = delete;

  // Fixed-size element types and their sizes; 0 for the kinds held as Variant objects.
  static std::size_t ElementSize(TVarType type) noexcept {
    // The sizes are used beyond the raw buffer: 0 makes HoldsVariants true, and VarResolveByRef
    // reads this many bytes through a pointer. A change here affects both.
    switch (type) {
      case varShortInt:
      case varByte: return 1;
      case varSmallint:
      case varWord:
      case varBoolean:  // a 16-bit boolean, -1 for true
        return 2;
      case varInteger:
      case varSingle:
      case varLongWord: return 4;
      case varDouble:
      case varCurrency:
      case varDate:
      case varInt64:
      case varUInt64: return 8;
      default: return 0;
    }
  }
  static bool IsValidElementType(TVarType type) noexcept {
    // varString is not among the element types; text elements are varOleStr or sit in a varVariant
    // array.
    return ElementSize(type) != 0 || type == varOleStr || type == varVariant;
  }

  TVarType ElementType() const noexcept { return element_type_; }
  Integer DimCount() const noexcept { return static_cast<Integer>(bounds_.size()); }
  const Bound& DimBound(Integer dim) const {
    // Dimensions are numbered from 1.
    if (dim < 1 || dim > DimCount()) VarBoundsError();
    return bounds_[dim - 1];
  }
  std::size_t ElementCount() const noexcept {
    std::size_t n = 1;
    for (const Bound& b : bounds_) n *= static_cast<std::size_t>(b.ElementCount);
    return n;
  }
  bool HoldsVariants() const noexcept { return ElementSize(element_type_) == 0; }

  // Turns one index per dimension into a position in the buffer. With bounds 0..2 and 1..4, the
  // indices {2, 3} lie 2 and 2 above their low bounds; the strides are 1 and 3, so the offset is 2
  // + 2 * 3 = 8.
  std::size_t Offset(std::initializer_list<Integer> indices) const {
    // Has to come first: with more indices than dimensions, `b` would run past the end.
    if (static_cast<Integer>(indices.size()) != DimCount()) VarBoundsError();
    std::size_t offset = 0;
    std::size_t stride = 1;
    auto b = bounds_.begin();
    for (Integer index : indices) {
      // Widened before subtracting, since the distance between two Integers may not fit an
      // Integer.
      Int64 rel = static_cast<Int64>(index) - b->LowBound;
      if (rel < 0 || rel >= b->ElementCount) VarBoundsError();
      offset += static_cast<std::size_t>(rel) * stride;
      stride *= static_cast<std::size_t>(b->ElementCount);
      ++b;
    }
    return offset;
  }

  // Returns a copy of the element. The offset is not checked here; it has to come from Offset.
  Variant Get(std::size_t offset) const {
    if (HoldsVariants()) return variants_[offset];
    const Byte* p = raw_.data() + offset * ElementSize(element_type_);
    Variant v;
    TVarData& d = v.Data();
    if (element_type_ == varBoolean) {
      SmallInt b;
      std::memcpy(&b, p, sizeof b);
      d.VBoolean = b != 0;
    } else {
      // The value members share their storage, so the copied bytes can be read back through the
      // member that belongs to the element type.
      std::memcpy(&d.VUInt64, p, ElementSize(element_type_));
    }
    d.VType = element_type_;
    return v;
  }

  void Put(std::size_t offset, const Variant& value) {
    // An element of this type takes a value of whatever kind, unconverted.
    if (element_type_ == varVariant) {
      variants_[offset] = value;
      return;
    }
    // Converted before the buffer is touched, so a value that does not fit raises and leaves the
    // old element in place.
    Variant cast = VarAsType(value, element_type_);
    if (HoldsVariants()) {
      variants_[offset] = std::move(cast);
      return;
    }
    Byte* p = raw_.data() + offset * ElementSize(element_type_);
    if (element_type_ == varBoolean) {
      // The raw form of true is -1, the one that Get and VarResolveByRef read back as nonzero.
      SmallInt b = cast.Data().VBoolean ? -1 : 0;
      std::memcpy(p, &b, sizeof b);
    } else {
      std::memcpy(p, &cast.Data().VUInt64, ElementSize(element_type_));
    }
  }

  // Changes the high bound of the last dimension. Elements beyond the new bound are dropped, added
  // ones start as zero or empty.
  void Redim(Integer highBound) {
    CheckUnlocked();
    // There is at least one dimension, since VarArrayCreate refuses empty bounds.
    Bound& last = bounds_.back();
    // A high bound one below the low bound gives 0 and is allowed: it empties the dimension.
    Int64 count = static_cast<Int64>(highBound) - last.LowBound + 1;
    if (count < 0 || count > std::numeric_limits<Integer>::max()) VarArrayCreateError();
    // The last dimension varies slowest, so the elements that remain stay where they are.
    std::size_t total = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i + 1 < bounds_.size(); ++i)
      total *= static_cast<std::size_t>(bounds_[i].ElementCount);
    if (HoldsVariants())
      RedimVariants(total);
    else
      raw_.resize(total * ElementSize(element_type_));
    // Recorded last, so the bounds still match the buffer if resizing raised.
    last.ElementCount = static_cast<Integer>(count);
  }

  void* Lock() {
    // Locks nest; the pointer stays good until as many Unlock calls have been made, because
    // resizing, moving and clearing are refused meanwhile. Elements can still be written with Put.
    ++lock_count_;
    // Points at Variant objects or at raw elements, depending on the element type.
    return HoldsVariants() ? static_cast<void*>(variants_.data()) : static_cast<void*>(raw_.data());
  }
  void Unlock() {
    if (lock_count_ == 0) throw EVariantUnexpectedError("Unexpected variant error");
    --lock_count_;
  }
  bool Locked() const noexcept { return lock_count_ > 0; }
  void CheckUnlocked() const {
    if (Locked()) VarArrayLockedError();
  }

 private:
  // The kept values are handed over as they are rather than moved or copied: a vector would
  // copy on growth (a variant's move may raise), and a nested array must stay the same object
  // so that a lock taken on it keeps pointing at live elements.
  void RedimVariants(std::size_t total) {
    // Looks at the elements about to be cut off before anything changes, so a refusal leaves the
    // array as it was.
    for (std::size_t i = total; i < variants_.size(); ++i) {
      const TVarData& d = variants_[i].Data();
      // The mask picks arrays the element owns; a by-reference array holds a pointer to a Variant
      // instead of VArray.
      if ((d.VType & (varArray | varByRef)) == varArray && d.VArray->Locked()) VarArrayLockedError();
    }
    std::vector<Variant> resized(total);
    std::size_t kept = std::min(total, variants_.size());
    // Swaps the bare cells, which bypasses the lock checks of Variant's own move and swap. Each
    // value keeps one owner, as the old slot receives the empty cell.
    for (std::size_t i = 0; i < kept; ++i) std::swap(resized[i].Data(), variants_[i].Data());
    // `resized` now holds the old elements and frees the cut-off ones when it goes out of scope.
    variants_.swap(resized);
  }

  TVarType element_type_;
  std::vector<Bound> bounds_;
  // One of these two buffers is in use, as HoldsVariants decides; the other stays empty.
  std::vector<Byte> raw_;
  std::vector<Variant> variants_;
  int lock_count_ = 0;
};

namespace {

bool IsCustomType(TVarType type) noexcept { return type >= kFirstCustomVarType && type <= kMaxCustomVarType; }

// Follows varByRef|varVariant references to the variant they point at.
const Variant& Target(const Variant& v) noexcept {
  // Gives the variant itself, without a copy. A null reference ends the walk and is returned as it
  // is; references to plain values are not read, unlike in VarResolveByRef.
  const Variant* p = &v;
  while (p->VType() == (varByRef | varVariant) && p->Data().VPointer != nullptr)
    p = static_cast<const Variant*>(p->Data().VPointer);
  return *p;
}

// The array a variant holds directly or through a by-reference array variant.
TVarArray* ArrayOf(const Variant& v) noexcept {
  TVarType t = v.VType();
  if ((t & varArray) == 0) return nullptr;
  if ((t & varByRef) != 0) {
    // An array reference points at the Variant that holds the array, not at the array itself. The
    // target is looked up on every call, so it gives nullptr once that variant no longer holds an
    // array.
    const auto* target = static_cast<const Variant*>(v.Data().VPointer);
    return target != nullptr ? ArrayOf(*target) : nullptr;
  }
  return v.Data().VArray;
}

TVarArray& CheckedArray(const Variant& v) {
  TVarArray* a = ArrayOf(v);
  if (a == nullptr) VarNotArrayError();
  return *a;
}

}  // namespace

// ---- storage -------------------------------------------------------------------------

Variant::Variant(const String& v) { SetSimple(varString).VString = new String(v); }
// The right-hand side of an assignment is evaluated first, so the string exists before SetSimple
// types the cell.
Variant::Variant(String&& v) { SetSimple(varString).VString = new String(std::move(v)); }
Variant::Variant(const char* v) { SetSimple(varString).VString = new String(v != nullptr ? v : ""); }
Variant::Variant(const WideString& v) { SetSimple(varOleStr).VOleStr = new WideString(v); }
Variant::Variant(WideString&& v) { SetSimple(varOleStr).VOleStr = new WideString(std::move(v)); }
Variant::Variant(const char16_t* v) { SetSimple(varOleStr).VOleStr = new WideString(v != nullptr ? v : u""); }

Variant::Variant(Currency v) noexcept { SetSimple(varCurrency).VCurrency = v.Scaled(); }

Variant::Variant(const Variant& other) { CopyFrom(other.data_); }

namespace {

// A kind whose value lives in the cell itself: copied as bits, nothing to free.
bool IsPlainKind(TVarType type) noexcept {
  // Codes from empty to varDate, boolean, and the integers from varShortInt to varUInt64. Codes
  // with an array or reference flag lie above these ranges and are not plain.
  return type <= varDate || type == varBoolean || (type >= varShortInt && type <= varUInt64);
}

}  // namespace

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  const TVarType from = other.data_.VType;
  const TVarType to = data_.VType;
  // Text over text reuses the string's storage; plain over plain copies the cell.
  if (from == varString && to == varString) {
    *data_.VString = *other.data_.VString;
  } else if (IsPlainKind(from) && IsPlainKind(to)) {
    // Neither side owns anything, so there is nothing to free first.
    data_ = other.data_;
  } else {
    // Copied before the old value is released. A failed copy leaves this variant unchanged, and
    // `other` may be an element of the very array held here. A locked array on this side makes the
    // move raise.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant::Variant(Variant&& other) {
  // A lock's caller still holds a pointer to the elements and will unlock through this variant, so
  // the array may not leave it. Because of this check the move can raise.
  if (other.IsLockedArray()) VarArrayLockedError();
  data_ = other.data_;
  other.data_ = TVarData();
}

Variant& Variant::operator=(Variant&& other) {
  if (this != &other) {
    // Both checks, this one and the one inside Clear, come before any change, so a refusal leaves
    // the two variants as they were.
    if (other.IsLockedArray()) VarArrayLockedError();
    Clear();
    data_ = other.data_;
    other.data_ = TVarData();
  }
  return *this;
}

// The element buffer handed out by the lock would be used after it was freed.
Variant::~Variant() {
  assert(!IsLockedArray() && "a locked variant array is destroyed");
  // Release rather than Clear, since Clear may raise and a destructor must not.
  Release();
}

void swap(Variant& a, Variant& b) {
  if (a.IsLockedArray() || b.IsLockedArray()) VarArrayLockedError();
  std::swap(a.data_, b.data_);
}

// Stores the pointer without owning it, so the object must outlive the reference. The code tells
// what is pointed at: a Variant for varVariant and for array types, a String for varString, a
// 16-bit value for varBoolean.
Variant Variant::ByRef(void* pointer, TVarType baseType) noexcept {
  Variant v;
  v.data_.VType = static_cast<TVarType>(varByRef | baseType);
  v.data_.VPointer = pointer;
  return v;
}

bool Variant::IsLockedArray() const noexcept {
  // VArray may be read only when the array flag is set and the reference flag is not. A reference
  // to a locked array does not count as locked.
  return (data_.VType & (varArray | varByRef)) == varArray && data_.VArray->Locked();
}

void Variant::Clear() {
  if (IsLockedArray()) VarArrayLockedError();
  Release();
}

void Variant::Release() noexcept {
  TVarType t = data_.VType;
  // What a reference points at belongs to someone else and is left alone.
  if ((t & varByRef) == 0) {
    if ((t & varArray) != 0) {
      delete data_.VArray;
    } else if (t == varString) {
      delete data_.VString;
    } else if (t == varOleStr) {
      delete data_.VOleStr;
    } else if (IsCustomType(t)) {
      // The type object may already be gone, for instance when a static variant dies late; then
      // the deleter it left takes over.
      if (const TCustomVariantType* handler = FindCustomVariantType(t)) {
        handler->Clear(data_);
      } else {
        ClearOrphanedCustomValue(data_);
      }
    }
  }
  data_ = TVarData();
}

// Expects an empty cell, as the old content is overwritten without being freed.
void Variant::CopyFrom(const TVarData& src) {
  TVarType t = src.VType;
  if ((t & varByRef) != 0) {
    // Copies of a reference share its target; the value behind it is not duplicated.
    data_ = src;
  } else if ((t & varArray) != 0) {
    // Allocated before the code is set, here and in the string branches: if it raises, the cell is
    // still empty and owns nothing.
    data_.VArray = new TVarArray(*src.VArray);
    data_.VType = t;
  } else if (t == varString) {
    data_.VString = new String(*src.VString);
    data_.VType = t;
  } else if (t == varOleStr) {
    data_.VOleStr = new WideString(*src.VOleStr);
    data_.VType = t;
  } else if (IsCustomType(t)) {
    const TCustomVariantType* handler = FindCustomVariantType(t);
    if (handler == nullptr) VarBadTypeError();
    // Copied into a cell of its own, so a custom Copy that raises leaves this one untouched.
    TVarData copy;
    handler->Copy(copy, src);
    data_ = copy;
  } else {
    data_ = src;
  }
}

Variant Null() {
  Variant v;
  v.Data().VType = varNull;
  return v;
}

Variant Unassigned() { return Variant(); }

Variant VarFromDateTime(TDateTime value) {
  Variant v;
  v.Data().VDate = value;
  v.Data().VType = varDate;
  return v;
}

// ---- kinds ---------------------------------------------------------------------------

TVarType VarType(const Variant& v) noexcept { return v.VType(); }

// Looks at the variant's own code and does not follow references, as do VarIsStr and the other
// kind tests below. VarIsEmpty, VarIsNull and VarIsClear do look through a reference to a variant.
bool VarIsType(const Variant& v, TVarType type) noexcept { return v.VType() == type; }

bool VarIsType(const Variant& v, std::initializer_list<TVarType> types) noexcept {
  for (TVarType t : types)
    if (v.VType() == t) return true;
  return false;
}

bool VarIsEmpty(const Variant& v) noexcept { return Target(v).VType() == varEmpty; }
bool VarIsNull(const Variant& v) noexcept { return Target(v).VType() == varNull; }

// Null does not count as clear; an empty variant and a reference without a target do. A custom
// value is asked through its type, and counts as not clear when that type is gone.
bool VarIsClear(const Variant& v) noexcept {
  const Variant& t = Target(v);
  TVarType type = t.VType();
  if (type == varEmpty) return true;
  if ((type & varByRef) != 0) return t.Data().VPointer == nullptr;
  if (IsCustomType(type)) {
    const TCustomVariantType* handler = FindCustomVariantType(type);
    return handler != nullptr && handler->IsClear(t.Data());
  }
  return false;
}

bool VarTypeIsOrdinal(TVarType type) noexcept {
  switch (type) {
    case varSmallint:
    case varInteger:
    // Booleans count as ordinal, and so as numeric.
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
  }
}

bool VarTypeIsFloat(TVarType type) noexcept {
  // Includes currency but not varDate, which is why callers that accept dates test for them
  // separately.
  return type == varSingle || type == varDouble || type == varCurrency;
}

bool VarTypeIsNumeric(TVarType type) noexcept { return VarTypeIsOrdinal(type) || VarTypeIsFloat(type); }

bool VarTypeIsStr(TVarType type) noexcept { return type == varString || type == varOleStr; }

bool VarIsOrdinal(const Variant& v) noexcept { return VarTypeIsOrdinal(v.VType()); }
bool VarIsFloat(const Variant& v) noexcept { return VarTypeIsFloat(v.VType()); }
bool VarIsNumeric(const Variant& v) noexcept { return VarTypeIsNumeric(v.VType()); }
bool VarIsStr(const Variant& v) noexcept { return VarTypeIsStr(v.VType()); }
bool VarIsByRef(const Variant& v) noexcept { return (v.VType() & varByRef) != 0; }
bool VarIsCustom(const Variant& v) noexcept { return IsCustomType(v.VType()); }

void VarClear(Variant& v) { v.Clear(); }

const Variant& VarResolveByRef(const Variant& v, Variant& holder) {
  TVarType t = v.VType();
  // Array references stay as they are for ArrayOf to follow, and a null pointer has nothing to
  // read.
  if ((t & varByRef) == 0 || (t & varArray) != 0 || v.Data().VPointer == nullptr) return v;
  const void* p = v.Data().VPointer;
  TVarType base = t & varTypeMask;
  // A reference to a variant may lead to another reference, so the walk goes on from there.
  if (base == varVariant) return VarResolveByRef(*static_cast<const Variant*>(p), holder);
  if (base == varString) {
    holder = *static_cast<const String*>(p);
  } else if (base == varOleStr) {
    holder = *static_cast<const WideString*>(p);
  } else if (base == varBoolean) {
    // The referenced boolean is 16 bits wide, as in a raw array, and not the cell's own bool.
    SmallInt b;
    std::memcpy(&b, p, sizeof b);
    holder = b != 0;
  } else if (std::size_t size = TVarArray::ElementSize(base); size != 0) {
    // The old value must be freed before its bits are overwritten; the kind is set after the bits
    // are in.
    holder.Clear();
    std::memcpy(&holder.Data().VUInt64, p, size);
    holder.Data().VType = base;
  } else {
    return v;
  }
  return holder;
}

// ---- comparison ----------------------------------------------------------------------

namespace {

// Unequal means "not equal, and no order given": NaN, or a test for equality alone. The operators
// ==, < and <= are then all false.
enum class Order { Less, Equal, Greater, Unequal };

template <class T>
Order OrderOf(const T& a, const T& b) {
  return a < b ? Order::Less : (b < a ? Order::Greater : Order::Equal);
}

bool IsIntegral(TVarType t) noexcept { return VarTypeIsOrdinal(t); }

// Integral (booleans as -1 and 0) and currency values on one exact scale.
__int128 ScaledBy10000(const Variant& v) {
  if (v.VType() == varCurrency) return v.Data().VCurrency;
  // The product can exceed 64 bits: the largest UInt64 times 10000 is about 1.8e23. On this scale
  // an integer 2 is 20000 and a currency of 2.5 is 25000.
  if (v.VType() == varUInt64) return static_cast<__int128>(v.Data().VUInt64) * 10000;
  return static_cast<__int128>(VarToInt64(v)) * 10000;
}

// Against a floating-point value a currency counts as the double nearest to it, so that a
// currency of 0.1 equals the double 0.1.
Extended FloatOperand(const Variant& v) {
  if (v.VType() == varCurrency) return CurrToFloat(Currency::FromScaled(v.Data().VCurrency));
  return VarToExtended(v);
}

Order CompareText(const Variant& a, const Variant& b, bool forEquality) {
  if (a.VType() == varString && b.VType() == varString) {
    const String& x = *a.Data().VString;
    const String& y = *b.Data().VString;
    if (x == y) return Order::Equal;
    // An equality test does not need the costlier collating comparison.
    if (forEquality) return Order::Unequal;
    int c = AnsiCompareStr(x, y);
    // Collation may rank two different strings the same. Comparing their characters then settles
    // the order, so that < does not treat as equal what == calls different.
    return c < 0 ? Order::Less : (c > 0 ? Order::Greater : OrderOf(x, y));
  }
  WideString x = VarToWideStr(a);
  WideString y = VarToWideStr(b);
  if (x == y) return Order::Equal;
  if (forEquality) return Order::Unequal;
  int c = WideCompareStr(x, y);
  return c < 0 ? Order::Less : (c > 0 ? Order::Greater : OrderOf(x, y));
}

// The custom operand's type converts the other operand, then compares.
Order CompareCustom(const Variant& a, const Variant& b) {
  // With custom kinds on both sides the left one decides, and the right operand is converted to
  // it.
  bool left = VarIsCustom(a);
  const TCustomVariantType* handler = FindCustomVariantType(left ? a.VType() : b.VType());
  if (handler == nullptr) VarInvalidOp();
  const Variant* l = &a;
  const Variant* r = &b;
  Variant cast;
  if (!left) {
    handler->Cast(cast, a);
    // `l` and `r` keep the operands' sides, so the result needs no reversing.
    l = &cast;
  } else if (b.VType() != handler->VarType()) {
    handler->Cast(cast, b);
    r = &cast;
  }
  switch (handler->Compare(*l, *r)) {
    case crLessThan: return Order::Less;
    case crGreaterThan: return Order::Greater;
    default: return Order::Equal;
  }
}

// The run-time library's comparison: a null equals only a null and orders below everything;
// an unassigned variant acts as the zero of the other operand's kind; a string meeting a
// number, boolean or date is converted to that kind.
Order CompareVariants(const Variant& av, const Variant& bv, bool forEquality) {
  // These hold values read through references, and `a` and `b` may point into them until the
  // function returns.
  Variant ha, hb;
  const Variant& a = VarResolveByRef(av, ha);
  const Variant& b = VarResolveByRef(bv, hb);
  TVarType ta = a.VType();
  TVarType tb = b.VType();
  // Settled first, so null can be compared even with an array or a custom value.
  if (ta == varNull || tb == varNull) {
    if (ta == tb) return Order::Equal;
    if (forEquality) return Order::Unequal;
    return ta == varNull ? Order::Less : Order::Greater;
  }
  if (((ta | tb) & varArray) != 0) VarInvalidOp();
  if (((ta | tb) & varByRef) != 0) {
    // Only references to the same object are equal.
    if (!forEquality) VarInvalidOp();
    return ta == tb && a.Data().VPointer == b.Data().VPointer ? Order::Equal : Order::Unequal;
  }
  if (ta == varEmpty && tb == varEmpty) return Order::Equal;
  if (IsCustomType(ta) || IsCustomType(tb)) {
    // Here an empty variant orders below the custom value without a conversion.
    if (ta == varEmpty || tb == varEmpty) return ta == varEmpty ? Order::Less : Order::Greater;
    return CompareCustom(a, b);
  }
  if (ta == varEmpty || tb == varEmpty) {
    Variant zero;
    TVarType other = ta == varEmpty ? tb : ta;
    if (VarTypeIsStr(other))
      zero = String();
    else if (other == varBoolean)
      zero = false;
    else
      zero = 0;
    return ta == varEmpty ? CompareVariants(zero, b, forEquality) : CompareVariants(a, zero, forEquality);
  }
  bool sa = VarTypeIsStr(ta);
  bool sb = VarTypeIsStr(tb);
  if (sa && sb) return CompareText(a, b, forEquality);
  if (sa || sb) {
    TVarType other = sa ? tb : ta;
    // The string is converted, not the number: "2" against the integer 2 becomes 2.0 against 2 and
    // is equal. Text that cannot be read raises, even from ==.
    TVarType target = other == varBoolean ? varBoolean : (other == varDate ? varDate : varDouble);
    if (!VarTypeIsNumeric(other) && other != varDate) VarInvalidOp();
    Variant cast = VarAsType(sa ? a : b, target);
    return sa ? CompareVariants(cast, b, forEquality) : CompareVariants(a, cast, forEquality);
  }
  // Kept apart from the integers, where True is -1 and would order below False.
  if (ta == varBoolean && tb == varBoolean) return OrderOf(a.Data().VBoolean, b.Data().VBoolean);
  bool fixed_a = IsIntegral(ta) || ta == varCurrency;
  bool fixed_b = IsIntegral(tb) || tb == varCurrency;
  // Integers, booleans and currencies are compared without rounding. True against a number counts
  // as -1, so it does not equal 1.
  if (fixed_a && fixed_b) return OrderOf(ScaledBy10000(a), ScaledBy10000(b));
  bool na = VarTypeIsNumeric(ta) || ta == varDate;
  bool nb = VarTypeIsNumeric(tb) || tb == varDate;
  // Kinds that have no numeric value, such as varError, cannot be compared.
  if (!na || !nb) VarInvalidOp();
  Extended x = FloatOperand(a);
  Extended y = FloatOperand(b);
  if (std::isnan(x) || std::isnan(y)) return Order::Unequal;
  return OrderOf(x, y);
}

}  // namespace

bool operator==(const Variant& a, const Variant& b) { return CompareVariants(a, b, true) == Order::Equal; }

bool operator<(const Variant& a, const Variant& b) { return CompareVariants(a, b, false) == Order::Less; }

bool operator<=(const Variant& a, const Variant& b) {
  Order o = CompareVariants(a, b, false);
  // Spelled out rather than written as "not greater", which would be true for Unequal.
  return o == Order::Less || o == Order::Equal;
}

// Empty and null equal only their own kind here, and are unequal to everything else. The ==
// operator differs: it finds an empty variant equal to 0.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  TVarType ta = Target(a).VType();
  TVarType tb = Target(b).VType();
  if (ta == varEmpty) return tb == varEmpty ? vrEqual : vrNotEqual;
  if (ta == varNull) return tb == varNull ? vrEqual : vrNotEqual;
  if (tb == varEmpty || tb == varNull) return vrNotEqual;
  if (a == b) return vrEqual;
  if (a < b) return vrLessThan;
  return vrGreaterThan;
}

bool VarSameValue(const Variant& a, const Variant& b) {
  TVarType ta = Target(a).VType();
  TVarType tb = Target(b).VType();
  if (ta == varEmpty) return tb == varEmpty;
  // Tested ahead of ==, for the same reason as in VarCompareValue: an unassigned variant is not
  // the same value as 0 or "".
  if (ta == varNull) return tb == varNull;
  if (tb == varEmpty || tb == varNull) return false;
  return a == b;
}

// ---- arrays --------------------------------------------------------------------------

Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType varType) {
  // Bounds come in pairs, low then high, one pair per dimension.
  if (bounds.size() == 0 || bounds.size() % 2 != 0 || !TVarArray::IsValidElementType(varType))
    VarArrayCreateError();
  std::vector<TVarArray::Bound> dims;
  Int64 total = 1;
  for (auto it = bounds.begin(); it != bounds.end(); it += 2) {
    // {1, 3} gives 3 elements, {0, -1} gives none.
    Int64 count = static_cast<Int64>(it[1]) - it[0] + 1;
    if (count < 0 || count > std::numeric_limits<Integer>::max()) VarArrayCreateError();
    // Both factors are at most the Integer maximum, so the Int64 product cannot overflow before it
    // is tested.
    total *= count;
    if (total > std::numeric_limits<Integer>::max()) VarArrayCreateError();
    dims.push_back({it[0], static_cast<Integer>(count)});
  }
  Variant v;
  v.Data().VArray = new TVarArray(varType, std::move(dims));
  v.Data().VType = static_cast<TVarType>(varArray | varType);
  return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  // Without values the bounds are {0, -1}, an empty array.
  Variant v = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
  Integer i = 0;
  for (const Variant& value : values) VarArrayPut(v, value, {i++});
  return v;
}

Variant VarArrayRef(Variant& target) {
  if ((target.VType() & varArray) == 0) VarNotArrayError();
  // A reference is handed on as it is, so references to references do not build up.
  if ((target.VType() & varByRef) != 0) return target;
  // Holds the address of `target`, which must stay alive and in place as long as the reference is
  // used.
  return Variant::ByRef(&target, target.VType());
}

bool VarIsArray(const Variant& v) noexcept { return ArrayOf(v) != nullptr; }

Integer VarArrayDimCount(const Variant& v) {
  const TVarArray* a = ArrayOf(v);
  // A variant that is no array has 0 dimensions, whereas the bound functions below raise.
  return a != nullptr ? a->DimCount() : 0;
}

Integer VarArrayLowBound(const Variant& v, Integer dim) { return CheckedArray(v).DimBound(dim).LowBound; }

Integer VarArrayHighBound(const Variant& v, Integer dim) {
  const auto& b = CheckedArray(v).DimBound(dim);
  // For an empty dimension this is one below the low bound, so a loop from low to high does not
  // run.
  return b.LowBound + b.ElementCount - 1;
}

TVarType VarArrayElementType(const Variant& v) { return CheckedArray(v).ElementType(); }

Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices) {
  const TVarArray& a = CheckedArray(v);
  // A nested array comes back as a copy; changes to it do not reach the element.
  return a.Get(a.Offset(indices));
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices) {
  // Through a reference this writes into the original array.
  TVarArray& a = CheckedArray(v);
  a.Put(a.Offset(indices), value);
}

void VarArrayRedim(Variant& v, Integer highBound) { CheckedArray(v).Redim(highBound); }

void* VarArrayLock(Variant& v) { return CheckedArray(v).Lock(); }

void VarArrayUnlock(Variant& v) { CheckedArray(v).Unlock(); }

}  // namespace halvoy
