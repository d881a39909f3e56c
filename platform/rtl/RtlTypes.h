// Basic scalar and string types shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace halvoy {

// 8-bit text holds ANSI code page 949 bytes; UTF-16 text is char16_t, never wchar_t.
using AnsiString = std::string;
using String = AnsiString;
using WideString = std::u16string;
using AnsiChar = unsigned char;
using WideChar = char16_t;

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using LongInt = std::int32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using NativeInt = std::intptr_t;
using NativeUInt = std::uintptr_t;
using Single = float;
using Double = double;
using Extended = long double;
using Pointer = void*;
using TBytes = std::vector<Byte>;

// Days since 1899-12-30; the fraction is the time of day, also for negative dates.
using TDateTime = double;

// Every in-memory slot that holds a reference is pointer-sized.
inline constexpr std::size_t kRefSize = sizeof(void*);

// Record buffers, item headers and wire data are packed: their slots are read and written by copy.
template <class T>
inline T LoadUnaligned(const void* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <class T>
inline void StoreUnaligned(void* at, T value) noexcept {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace halvoy
