// The value every expression element yields: a number, a text, a boolean or an error message.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

enum class TRpEvResultKind : std::uint8_t {
  rkInteger = 0,
  rkFloat = 1,
  rkString = 2,
  rkBoolean = 3,
  rkError = 4
};

// Only the field named by Kind is meaningful; Text keeps what it held when the kind changes.
// The integer and the float are separate fields, so reading the other kind never reads garbage.
struct TRpEvResult {
  String Text;
  TRpEvResultKind Kind = TRpEvResultKind::rkInteger;
  bool Boolean = false;
  Integer IntegerValue = 0;
  Double FloatValue = 0.0;

  void SetInteger(Integer value) noexcept;
  void SetFloat(Double value) noexcept;
  void SetString(String value);
  void SetBoolean(bool value) noexcept;
  void SetError(String message);

  bool IsError() const noexcept { return Kind == TRpEvResultKind::rkError; }
  bool IsNumber() const noexcept {
    return Kind == TRpEvResultKind::rkInteger || Kind == TRpEvResultKind::rkFloat;
  }
  // The value as a float; an integer is promoted. Meaningful for numbers only.
  Double AsFloat() const noexcept {
    return Kind == TRpEvResultKind::rkInteger ? static_cast<Double>(IntegerValue) : FloatValue;
  }
};

// The text rule: an integer in decimal, a float in the shortest general format with the locale's
// decimal separator, a string unchanged, a boolean "True" or "False". An error gives its message.
String RpEvResultText(const TRpEvResult& value);

// 32-bit integer arithmetic of the expressions: it wraps, computed in unsigned arithmetic.
inline Integer RpWrapAdd(Integer a, Integer b) noexcept {
  return static_cast<Integer>(static_cast<Cardinal>(a) + static_cast<Cardinal>(b));
}
inline Integer RpWrapSubtract(Integer a, Integer b) noexcept {
  return static_cast<Integer>(static_cast<Cardinal>(a) - static_cast<Cardinal>(b));
}
inline Integer RpWrapMultiply(Integer a, Integer b) noexcept {
  return static_cast<Integer>(static_cast<Cardinal>(a) * static_cast<Cardinal>(b));
}

}  // namespace halvoy
