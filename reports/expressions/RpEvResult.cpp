/*
 * Sets a result to one kind at a time and turns a result of any kind into text. Each setter writes
 * Kind and the one field that kind uses and leaves the others stale, so a reader has to look at
 * Kind first.
 */
#include "reports/expressions/RpEvResult.h"

#include "platform/rtl/NumText.h"
#include "reports/expressions/RpExprConsts.h"

namespace halvoy {

void TRpEvResult::SetInteger(Integer value) noexcept {
  Kind = TRpEvResultKind::rkInteger;
  IntegerValue = value;
}

void TRpEvResult::SetFloat(Double value) noexcept {
  Kind = TRpEvResultKind::rkFloat;
  FloatValue = value;
}

void TRpEvResult::SetString(String value) {
  Kind = TRpEvResultKind::rkString;
  Text = std::move(value);
}

void TRpEvResult::SetBoolean(bool value) noexcept {
  Kind = TRpEvResultKind::rkBoolean;
  Boolean = value;
}

void TRpEvResult::SetError(String message) {
  Kind = TRpEvResultKind::rkError;
  Text = std::move(message);
}

String RpEvResultText(const TRpEvResult& value) {
  switch (value.Kind) {
    case TRpEvResultKind::rkInteger: return std::to_string(value.IntegerValue);
    case TRpEvResultKind::rkFloat: return FloatToStr(value.FloatValue);
    case TRpEvResultKind::rkBoolean: return value.Boolean ? SRpTrue : SRpFalse;
    case TRpEvResultKind::rkString:
    case TRpEvResultKind::rkError: break;
  }
  // Strings and errors share Text, so once an error is turned into text nothing tells it from a
  // string.
  return value.Text;
}

}  // namespace halvoy
