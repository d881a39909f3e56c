/*
 * Maps bins and paper sizes to device codes and dimensions through constant arrays indexed by
 * enumeration ordinal, and maps codes and dimensions back by scanning. The forward lookups pass
 * through one range check before they index; the reverse ones go in ordinal order and stop at the
 * first match. Reordering an enumeration therefore means reordering its array too.
 */
#include "reports/printer/PaperTables.h"

#include <array>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"

namespace halvoy {

namespace {

// Codes repeat, so a bin need not survive a round trip: Upper is written as 1, which reads back as
// First.
constexpr std::array<Integer, RpBinCount> kBinCodes = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14};

// Millimetres, by TRpPaperSize.
constexpr std::array<TRpPaperDimensions, RpPaperSizeCount> kPapers = {{
    {0, 0},           {215.9L, 279.4L},  {215.9L, 279.4L}, {279.4L, 431.8L}, {431.8L, 279.4L},
    {215.9L, 355.6L}, {139.7L, 215.9L},  {190.5L, 254},    {297, 420},       {210, 297},
    {210, 297},       {148, 210},        {250, 354},       {182, 257},       {215.9L, 330.2L},
    {215, 275},       {254, 355.6L},     {279.4L, 431.8L}, {215.9L, 279.4L}, {98.43L, 225.4L},
    {104.8L, 241.3L}, {114.3L, 263.5L},  {120.7L, 279.4L}, {127, 292.1L},    {431.8L, 558.8L},
    {558.8L, 863.6L}, {863.6L, 1117.6L}, {110, 220},       {162, 229},       {324, 458},
    {229, 324},       {114, 162},        {114, 229},       {250, 353},       {176, 250},
    {176, 125},       {110, 230},        {98.43L, 190.5L}, {92.01L, 165.1L}, {377.8L, 279.4L},
    {215.9L, 304.8L}, {215.9L, 330.2L},  {250, 353},       {100, 148},       {141, 284},
    {254, 279.4L},    {381, 279.4L},     {220, 220},       {100, 100},       {100, 100},
    {241.3L, 304.8L}, {241.3L, 381},     {296.9L, 457.2L}, {236, 322},       {279.4L, 215.9L},
    {297, 210},       {304.8L, 241.3L},  {227, 356},       {305, 487},       {215.9L, 322.3L},
    {210, 330},       {210, 148},        {257, 182},       {322, 445},       {174, 235},
    {201, 276},       {420, 594},        {420, 297},       {445, 322},       {0, 0},
}};

constexpr Integer kCustomPaperCode = 256;

// Checks before the cast to an index, so a bad value raises instead of reading past an array.
template <class T>
std::size_t Ordinal(T value, Integer count) {
  const auto ordinal = static_cast<Integer>(value);
  if (ordinal < 0 || ordinal >= count) throw ERangeError("Range check error");
  return static_cast<std::size_t>(ordinal);
}

// For example, 98.43 mm becomes 984.3 and then 984.
Integer Tenths(Extended millimetres) { return static_cast<Integer>(Round(millimetres * 10)); }

}  // namespace

Integer BinCode(TRpBin bin) { return kBinCodes[Ordinal(bin, RpBinCount)]; }

Integer PaperCode(TRpPaperSize size) {
  const std::size_t ordinal = Ordinal(size, RpPaperSizeCount);
  // Custom has ordinal 69 but code 256, so 69 is no paper's code.
  return size == TRpPaperSize::Custom ? kCustomPaperCode : static_cast<Integer>(ordinal);
}

const TRpPaperDimensions& PaperDimensions(TRpPaperSize size) {
  return kPapers[Ordinal(size, RpPaperSizeCount)];
}

Integer PaperWidthOf(TRpPaperSize size) { return Tenths(PaperDimensions(size).Width); }

Integer PaperLengthOf(TRpPaperSize size) { return Tenths(PaperDimensions(size).Length); }

std::optional<TRpBin> FindBin(Integer code) {
  for (Integer i = 0; i < RpBinCount; ++i) {
    if (kBinCodes[i] == code) return static_cast<TRpBin>(i);
  }
  return std::nullopt;
}

std::optional<TRpPaperSize> FindPaperSize(Integer code) {
  for (Integer i = 0; i < RpPaperSizeCount; ++i) {
    const auto size = static_cast<TRpPaperSize>(i);
    if (PaperCode(size) == code) return size;
  }
  return std::nullopt;
}

std::optional<TRpPaperSize> FindPaperSizeBySize(Integer width, Integer length) {
  // Starts after Default and stops before Custom, whose 0 by 0 entries would otherwise match an
  // empty size. Width and length are not interchangeable: 2100 by 2970 gives A4, 2970 by 2100
  // gives A4Trans.
  for (Integer i = 1; i < static_cast<Integer>(TRpPaperSize::Custom); ++i) {
    const auto size = static_cast<TRpPaperSize>(i);
    if (PaperWidthOf(size) == width && PaperLengthOf(size) == length) return size;
  }
  return std::nullopt;
}

}  // namespace halvoy
