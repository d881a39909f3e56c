// Variant: the run-time library's dynamically typed value.
// Conversions are in VarUtils.cpp; the custom-type registry and the error classes in VarUtils.h.
#pragma once

#include <initializer_list>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

using TVarType = Word;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;  // UTF-16 text
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;  // 8-bit text (code page 949)
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// Custom variant types take codes from this one up to 0x07FF, in registration order.
inline constexpr TVarType kFirstCustomVarType = 0x010F;
inline constexpr TVarType kMaxCustomVarType = 0x07FF;

class Currency;
class Variant;
class TVarArray;

// The raw cell of a variant. Strings, arrays and custom payloads are owned through the
// pointers; custom types manage VPointer in their Clear and Copy.
struct TVarData {
  TVarType VType = varEmpty;
  union {
    SmallInt VSmallInt;
    Integer VInteger;
    Single VSingle;
    Double VDouble;
    Int64 VCurrency;  // scaled by 10000
    Double VDate;
    bool VBoolean;
    ShortInt VShortInt;
    Byte VByte;
    Word VWord;
    LongWord VLongWord;
    Int64 VInt64;
    UInt64 VUInt64;
    String* VString;
    WideString* VOleStr;
    TVarArray* VArray;
    void* VPointer;  // by-reference targets and custom payloads
  };

  TVarData() noexcept : VUInt64(0) {}
};

class Variant {
 public:
  Variant() noexcept = default;
  Variant(bool v) noexcept { SetSimple(varBoolean).VBoolean = v; }
  Variant(signed char v) noexcept { SetSimple(varShortInt).VShortInt = v; }
  Variant(unsigned char v) noexcept { SetSimple(varByte).VByte = v; }
  Variant(short v) noexcept { SetSimple(varSmallint).VSmallInt = v; }
  Variant(unsigned short v) noexcept { SetSimple(varWord).VWord = v; }
  Variant(int v) noexcept { SetSimple(varInteger).VInteger = v; }
  Variant(unsigned int v) noexcept { SetSimple(varLongWord).VLongWord = v; }
  Variant(long v) noexcept { SetSimple(varInt64).VInt64 = v; }
  Variant(long long v) noexcept { SetSimple(varInt64).VInt64 = v; }
  Variant(unsigned long v) noexcept { SetSimple(varUInt64).VUInt64 = v; }
  Variant(unsigned long long v) noexcept { SetSimple(varUInt64).VUInt64 = v; }
  Variant(float v) noexcept { SetSimple(varSingle).VSingle = v; }
  Variant(double v) noexcept { SetSimple(varDouble).VDouble = v; }
  Variant(long double v) noexcept { SetSimple(varDouble).VDouble = static_cast<double>(v); }
  Variant(Currency v) noexcept;
  Variant(const String& v);
  Variant(String&& v);
  Variant(const char* v);
  Variant(const WideString& v);
  Variant(WideString&& v);
  Variant(const char16_t* v);
  // A char would otherwise become an integer, and a pointer a boolean.
  Variant(char) = delete;
  Variant(const void*) = delete;
  Variant(std::nullptr_t) = delete;

  // A locked array stays where it was locked: moving or swapping it out raises
  // EVariantArrayLockedError, and destroying it is a programming error (asserted). The move
  // may therefore raise and is not noexcept, so a std::vector of variants copies its elements
  // when it grows: resize such a vector by handing the values over (see TVarArray::Redim).
  Variant(const Variant& other);
  Variant(Variant&& other);
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other);
  ~Variant();
  friend void swap(Variant& a, Variant& b);

  // A by-reference variant (varByRef | baseType) pointing at memory it does not own; copies
  // refer to the same memory. Conversions read a target of a plain kind (a varBoolean target
  // is a 16-bit boolean, -1 for true) and follow a varVariant target; varByRef alone (16384)
  // carries an object pointer that no conversion reads.
  static Variant ByRef(void* pointer, TVarType baseType = varEmpty) noexcept;

  TVarType VType() const noexcept { return data_.VType; }
  const TVarData& Data() const noexcept { return data_; }
  // For custom variant types and low-level code: the caller keeps the ownership rules.
  TVarData& Data() noexcept { return data_; }

  // Frees the value and leaves the variant empty (raises for a locked array).
  void Clear();

  friend bool operator==(const Variant& a, const Variant& b);
  friend bool operator<(const Variant& a, const Variant& b);
  friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
  friend bool operator>(const Variant& a, const Variant& b) { return b < a; }
  friend bool operator<=(const Variant& a, const Variant& b);
  friend bool operator>=(const Variant& a, const Variant& b) { return b <= a; }

 private:
  TVarData& SetSimple(TVarType type) noexcept {
    data_.VType = type;
    return data_;
  }
  bool IsLockedArray() const noexcept;
  void Release() noexcept;
  void CopyFrom(const TVarData& src);

  TVarData data_;
};

static_assert(sizeof(Variant) == 16);

Variant Null();
Variant Unassigned();
Variant VarFromDateTime(TDateTime value);

// Kind tests. VarType includes the varArray and varByRef flags.
TVarType VarType(const Variant& v) noexcept;
bool VarIsType(const Variant& v, TVarType type) noexcept;
bool VarIsType(const Variant& v, std::initializer_list<TVarType> types) noexcept;
// These look through varByRef|varVariant references.
bool VarIsEmpty(const Variant& v) noexcept;
bool VarIsNull(const Variant& v) noexcept;
// Empty, a by-reference variant without a target, or a custom value its type calls clear.
bool VarIsClear(const Variant& v) noexcept;
bool VarIsOrdinal(const Variant& v) noexcept;  // integer kinds and boolean
bool VarIsFloat(const Variant& v) noexcept;    // single, double, currency
bool VarIsNumeric(const Variant& v) noexcept;
bool VarIsStr(const Variant& v) noexcept;
bool VarIsByRef(const Variant& v) noexcept;
bool VarIsCustom(const Variant& v) noexcept;
bool VarTypeIsOrdinal(TVarType type) noexcept;
bool VarTypeIsFloat(TVarType type) noexcept;
bool VarTypeIsNumeric(TVarType type) noexcept;
bool VarTypeIsStr(TVarType type) noexcept;
void VarClear(Variant& v);

// Comparison. VarCompareValue: empty equals only empty, null only null, otherwise either
// relation answers vrNotEqual; other pairs compare by value.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

// Variant arrays. Bounds are (low, high) pairs, one per dimension.
Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType varType);
Variant VarArrayOf(std::initializer_list<Variant> values);
// A by-reference variant (varByRef | varArray | element type) to an array owned by `target`.
Variant VarArrayRef(Variant& target);
bool VarIsArray(const Variant& v) noexcept;  // by-reference arrays included
Integer VarArrayDimCount(const Variant& v);
Integer VarArrayLowBound(const Variant& v, Integer dim);
Integer VarArrayHighBound(const Variant& v, Integer dim);
TVarType VarArrayElementType(const Variant& v);
Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices);
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices);
// Changes the high bound of the last dimension, keeping the elements that remain.
void VarArrayRedim(Variant& v, Integer highBound);
// The element buffer, valid until the matching unlock; a locked array cannot be cleared,
// resized, moved or swapped. Elements of varVariant arrays are Variant objects.
void* VarArrayLock(Variant& v);
void VarArrayUnlock(Variant& v);

// Conversions (VarUtils.cpp). They raise EVariantTypeCastError for impossible casts and
// EVariantOverflowError when the value does not fit.
Variant VarAsType(const Variant& v, TVarType type);
void VarCast(Variant& dest, const Variant& source, TVarType type);
String VarToStr(const Variant& v);  // null gives ""
String VarToStrDef(const Variant& v, const String& defaultValue);
WideString VarToWideStr(const Variant& v);
WideString VarToWideStrDef(const Variant& v, const WideString& defaultValue);
TDateTime VarToDateTime(const Variant& v);
Integer VarToInteger(const Variant& v);
Int64 VarToInt64(const Variant& v);
UInt64 VarToUInt64(const Variant& v);
Double VarToDouble(const Variant& v);
Extended VarToExtended(const Variant& v);
bool VarToBoolean(const Variant& v);
Currency VarToCurrency(const Variant& v);
String VarTypeAsText(TVarType type);

}  // namespace halvoy
