// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
#pragma once

#include "Common/base/CLRClasses.h"

namespace halvoy {

class TBase64 {
 public:
  // Four characters per started group of three bytes.
  static TBytes Encode(const TBytes& data);
  static TBytes EncodeRange(const TBytes& data, Integer start, Integer count);
  // Never fails: characters outside the alphabet are skipped, "=" ends the data, and without
  // it the bytes of an incomplete last group are dropped.
  static TBytes Decode(const TBytes& text);
  static TBytes DecodeRange(const TBytes& text, Integer start, Integer count);
};

}  // namespace halvoy
