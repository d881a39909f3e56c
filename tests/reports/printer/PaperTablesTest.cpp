// The engine's paper and paper-source tables: device codes both ways (the first entry with a code
// wins), paper sizes in tenths of a millimetre, and where they part from the printing layer's own
// sizes for the same codes.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QSizeF>
#include <cmath>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "reports/printer/PaperTables.h"

namespace halvoy {
namespace {

TEST(PaperTablesTest, BinCodesAndTheirFirstBin) {
  std::vector<Integer> codes;
  for (Integer i = 0; i < RpBinCount; ++i) codes.push_back(BinCode(static_cast<TRpBin>(i)));
  EXPECT_EQ(codes, (std::vector<Integer>{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14}));

  const struct {
    Integer code;
    std::optional<TRpBin> bin;
  } cases[] = {
      {1, TRpBin::First},     {2, TRpBin::Lower}, {7, TRpBin::Auto},  {11, TRpBin::LargeCapacity},
      {14, TRpBin::Cassette}, {0, std::nullopt},  {12, std::nullopt}, {15, std::nullopt},
      {256, std::nullopt},    {-1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FindBin(c.code), c.bin) << c.code;
}

TEST(PaperTablesTest, PaperCodesAreOrdinalsButCustomIs256) {
  for (Integer i = 0; i < RpPaperSizeCount - 1; ++i) {
    EXPECT_EQ(PaperCode(static_cast<TRpPaperSize>(i)), i);
    EXPECT_EQ(FindPaperSize(i), static_cast<TRpPaperSize>(i));
  }
  EXPECT_EQ(PaperCode(TRpPaperSize::Custom), 256);
  EXPECT_EQ(FindPaperSize(256), TRpPaperSize::Custom);
  // The Custom ordinal is no device code, nor is a driver's own code past the table.
  for (const Integer code : {69, 300, 257, -1}) EXPECT_EQ(FindPaperSize(code), std::nullopt) << code;
}

TEST(PaperTablesTest, SizesInTenthsOfAMillimetre) {
  const struct {
    TRpPaperSize size;
    Integer width, length;
  } cases[] = {
      {TRpPaperSize::Default, 0, 0},     {TRpPaperSize::Letter, 2159, 2794},
      {TRpPaperSize::A4, 2100, 2970},    {TRpPaperSize::B4, 2500, 3540},
      {TRpPaperSize::Env9, 984, 2254},   {TRpPaperSize::EnvPersonal, 920, 1651},
      {TRpPaperSize::EnvB6, 1760, 1250}, {TRpPaperSize::A3ExtraTrans, 4450, 3220},
      {TRpPaperSize::Custom, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TypeInfo<TRpPaperSize>()->ValueName(static_cast<Integer>(c.size)));
    EXPECT_EQ(PaperWidthOf(c.size), c.width);
    EXPECT_EQ(PaperLengthOf(c.size), c.length);
  }
  // By size, the first standard entry: A4 before A4Small, EnvB4 before B4ISO; Default and Custom
  // have no size of their own.
  EXPECT_EQ(FindPaperSizeBySize(2100, 2970), TRpPaperSize::A4);
  EXPECT_EQ(FindPaperSizeBySize(2500, 3530), TRpPaperSize::EnvB4);
  EXPECT_EQ(FindPaperSizeBySize(2970, 2100), TRpPaperSize::A4Trans);
  EXPECT_EQ(FindPaperSizeBySize(0, 0), std::nullopt);
  EXPECT_EQ(FindPaperSizeBySize(2101, 2970), std::nullopt);
}

// The printing layer knows the same codes with sizes of its own; the table is the engine's and
// differs exactly where these codes mean another paper there. A slip in the table shows up as a
// code in this list that should not be, or a missing one.
TEST(PaperTablesTest, PartsFromThePrintingLayersSizesOnlyWhereExpected) {
  std::vector<Integer> differing;
  for (Integer code = 1; code <= 68; ++code) {
    const auto paper = static_cast<TRpPaperSize>(code);
    const QSizeF mm = QPageSize(QPageSize::id(code)).size(QPageSize::Millimeter);
    if (std::lround(mm.width() * 10) != PaperWidthOf(paper) ||
        std::lround(mm.height() * 10) != PaperLengthOf(paper)) {
      differing.push_back(code);
    }
  }
  EXPECT_EQ(differing, (std::vector<Integer>{
                           7,                   // Executive: 184.2 x 266.7 there
                           12,                  // B4: JIS B4 there
                           14,                  // Folio: no size there
                           15,                  // Quarto: 215.9 x 275.1 there
                           24, 25, 26,          // C, D and E sheets: architectural sizes there
                           38,                  // EnvPersonal: 92.08 wide there
                           41,                  // FanfoldGerLegal: 330 long there
                           44,                  // rp9X11: 9 x 11 inches there, 141 x 284 mm here
                           48, 49,              // Reserved1 and 2: no size there
                           52, 53,              // TabloidExtra, A4Extra: slightly other sizes there
                           54, 55, 56, 61, 62,  // transverse papers: upright there
                           67, 68,              // A3Trans, A3ExtraTrans: upright there
                       }));
}

TEST(PaperTablesTest, NamesAsPublished) {
  const TEnumTypeInfo* bins = TypeInfo<TRpBin>();
  EXPECT_EQ(bins->MaxValue(), 13);
  EXPECT_EQ(bins->ValueName(12), "Cassette");
  EXPECT_EQ(bins->ValueOf("EnvManual"), 6);
  const TEnumTypeInfo* papers = TypeInfo<TRpPaperSize>();
  EXPECT_EQ(papers->MaxValue(), 69);
  EXPECT_EQ(papers->ValueName(44), "rp9X11");
  EXPECT_EQ(papers->ValueName(57), "SuperASuperAA4");
  EXPECT_EQ(papers->ValueOf("Custom"), 69);
}

TEST(PaperTablesTest, ValuesOutsideTheEnumerationsAreRefused) {
  EXPECT_THROW(BinCode(static_cast<TRpBin>(RpBinCount)), ERangeError);
  EXPECT_THROW(PaperCode(static_cast<TRpPaperSize>(RpPaperSizeCount)), ERangeError);
  EXPECT_THROW(PaperWidthOf(static_cast<TRpPaperSize>(200)), ERangeError);
  EXPECT_THROW(PaperDimensions(static_cast<TRpPaperSize>(255)), ERangeError);
}

}  // namespace
}  // namespace halvoy
