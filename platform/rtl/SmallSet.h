// A set of values of a small enumeration (at most 32), bit n standing for value n, as the
// program's set types are passed around.
#pragma once

#include <initializer_list>

namespace halvoy {

template <class E, int Count>
class TSmallSet {
  static_assert(Count > 0 && Count <= 32);

 public:
  constexpr TSmallSet() noexcept = default;
  constexpr TSmallSet(std::initializer_list<E> items) noexcept {
    for (E item : items) bits_ |= 1u << item;
  }
  // Bits beyond the enumeration's values are dropped.
  static constexpr TSmallSet FromBits(unsigned bits) noexcept {
    TSmallSet set;
    set.bits_ = bits & (Count == 32 ? ~0u : (1u << Count) - 1);
    return set;
  }
  constexpr bool Contains(E item) const noexcept { return (bits_ >> item & 1u) != 0; }
  constexpr unsigned Bits() const noexcept { return bits_; }
  friend constexpr bool operator==(TSmallSet, TSmallSet) noexcept = default;

 private:
  unsigned bits_ = 0;
};

}  // namespace halvoy
