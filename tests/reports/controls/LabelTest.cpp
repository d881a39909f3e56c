#include <gtest/gtest.h>

#include <QImage>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/StringList.h"
#include "reports/controls/RpLabel.h"
#include "reports/controls/RpShape.h"
#include "tests/reports/controls/ControlsTestSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::ControlRun;
using test::FakeReport;
using test::Lines;
using test::PrintedLineHeight;
using TextVector = std::vector<String>;

// Ten pixels a byte: a double-byte character measures twenty.
TextVector LaidOut(const String& text, Integer width, bool autoSize = false, bool wordWrap = true) {
  TOwned<TStringList> lines = MakeOwned<TStringList>();
  RpLayOutText(
      text, width, autoSize, wordWrap, [](const String& s) { return 10 * static_cast<Integer>(s.size()); },
      *lines);
  return Lines(*lines);
}

TEST(RpLabelTest, TextIsLaidOutInLinesAtWordBreaks) {
  struct Case {
    const char* text;
    Integer width;
    bool autoSize;
    bool wordWrap;
    TextVector lines;
  };
  const Case cases[] = {
      {"one two three", 50, true, true, {"one two three"}},
      {"alpha beta gamma", 110, false, true, {"alpha beta ", "gamma"}},
      // A word wider than the control is cut to what fits; its rest is dropped.
      {"abcdefghij", 55, false, true, {"abcde"}},
      {"ab abcdefghij cd", 55, false, true, {"ab ", "abcde", "cd"}},
      {"alpha beta gamma", 110, false, false, {"alpha beta "}},
      {"line-break", 60, false, true, {"line-", "break"}},
      {"a\rb c\r\n\rd", 20, false, true, {"a", "b ", "c", "", "d"}},
      {"a b\r\ncd", 500, true, true, {"a b", "cd"}},
      {"", 100, false, true, {""}},
      {"", 100, true, true, {""}},
      // No room at all: the words give empty lines, and the layout ends.
      {"ab cd", 0, false, true, {"", ""}},
      {"ab cd", -5, false, false, {""}},
      // Double-byte characters are never split: "가나" is 40, a third character would pass 55.
      {"\xB0\xA1\xB3\xAA\xB4\xD9\xB6\xF3", 55, false, true, {"\xB0\xA1\xB3\xAA"}},
      {"ab \xB0\xA1\xB3\xAA\xB4\xD9\xB6\xF3", 55, false, true, {"ab ", "\xB0\xA1\xB3\xAA"}},
      // Korean words wrap at blanks; a trail byte that is a Latin letter is no break.
      {"\xC1\xF8\xB4\xDC\xBC\xAD \xC7\xD5\xB0\xE8 \xB1\xDD\xBE\xD7",
       70,
       false,
       true,
       {"\xC1\xF8\xB4\xDC\xBC\xAD ", "\xC7\xD5\xB0\xE8 ", "\xB1\xDD\xBE\xD7"}},
      {"\x81\x41\x81\x61-x", 50, false, true, {"\x81\x41\x81\x61-", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LaidOut(c.text, c.width, c.autoSize, c.wordWrap), c.lines) << c.text;
}

// With AutoSize (a new label's) the caption stays one line and the label widens to it,
// keeping its alignment: a right-aligned label grows to the left, a centred one both ways. Read
// right to left, left and right trade places.
TEST(RpLabelTest, AutoSizeWidensTheLabelToItsLine) {
  struct Case {
    TAlignment alignment;
    TBiDiMode bidi;
    Integer left;
  };
  for (const Case& c : {Case{taLeftJustify, bdLeftToRight, 200}, Case{taRightJustify, bdLeftToRight, 119},
                        Case{taCenter, bdLeftToRight, 160}, Case{taLeftJustify, bdRightToLeft, 119},
                        Case{taRightJustify, bdRightToLeft, 200}, Case{taCenter, bdRightToLeft, 160}}) {
    SCOPED_TRACE(c.bidi);
    FakeReport report;
    report.units = TRpUnit::Native;
    TOwned<TRpLabel> label(Create<TRpLabel>(nullptr));
    EXPECT_TRUE(label->AutoSize());
    EXPECT_TRUE(label->WordWrap());
    EXPECT_FALSE(label->Transparent());
    label->SetParentReport(&report);
    label->SetBounds(200, 10, 50, 20);
    label->SetAlignment(c.alignment);
    label->SetBiDiMode(c.bidi);
    label->SetCaption("one two three");  // 131 pixels with the report's measures
    EXPECT_EQ(Lines(label->FormattedLines()), TextVector{"one two three"});
    EXPECT_EQ(label->BoundsRect(), (TRect{c.left, 10, c.left + 131, 30})) << c.alignment;
    EXPECT_TRUE(label->Formatted());
  }
}

// A label lower than a line becomes one line high (the report's "W" and one pixel); without a
// parent nothing is measured.
TEST(RpLabelTest, ALabelIsAtLeastOneLineHigh) {
  FakeReport report;
  report.units = TRpUnit::Native;
  TOwned<TRpLabel> label(Create<TRpLabel>(nullptr));
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 100, 5);
  label->SetCaption("a b");
  EXPECT_EQ(label->FormattedLines().Count(), 0);
  EXPECT_EQ(label->BoundsRect().Height(), 5);
  label->SetParentReport(&report);
  EXPECT_EQ(Lines(label->FormattedLines()), TextVector{"a b"});
  EXPECT_EQ(label->BoundsRect().Height(), 13);
  // A new name becomes the caption while the caption is empty or the old name.
  label->SetCaption("");
  label->SetName("First");
  EXPECT_EQ(label->Caption(), "First");
  label->SetName("Second");
  EXPECT_EQ(label->Caption(), "Second");
  // A name refused leaves the caption as it was.
  EXPECT_THROW(label->SetName("not a name"), std::exception);
  EXPECT_EQ(label->Caption(), "Second");
  label->SetCaption("Kept");
  label->SetName("Third");
  EXPECT_EQ(label->Caption(), "Kept");
}

// On a band without a report the label measures in its font on a screen canvas.
TEST(RpLabelTest, WithoutAReportTheLabelMeasuresOnTheScreen) {
  TOwned<TRpBand> band(Create<TRpBand>(nullptr));
  TOwned<TRpLabel> label(Create<TRpLabel>(nullptr));
  label->SetAutoSize(false);
  QImage image(1, 1, QImage::Format_RGB32);
  Integer width = 0;
  {
    TCanvas canvas(image);
    canvas.Font().Assign(label->Font());
    width = canvas.TextWidth("aaaa bbbb ");
  }
  label->SetBounds(0, 0, width, 20);
  label->SetCaption("aaaa bbbb cccc");
  EXPECT_EQ(label->FormattedLines().Count(), 0);  // no parent yet
  label->SetParentBand(band.get());
  EXPECT_EQ(Lines(label->FormattedLines()), (TextVector{"aaaa bbbb ", "cccc"}));
}

// Lines that do not fit stretch the band while the page has room, then go on with the next
// page: every line once, in order, each page's lines one below the other from the band's top.
TEST(RpLabelTest, AStretchingLabelContinuesOnTheNextPage) {
  ControlRun run(200);
  auto label = run.Add<TRpLabel>("Memo", 0, 0, 1000, 100);
  label->SetAutoSize(false);
  label->SetAutoStretch(true);
  String text;
  TextVector expected;
  for (int i = 1; i <= 40; ++i) {
    expected.push_back("L" + std::to_string(i));
    text += (i > 1 ? "\r" : "") + expected.back();
  }
  label->SetCaption(text);
  label->BeginPrinting();
  run.band->PrintOnPage();
  label->EndPrinting();

  EXPECT_EQ(run.filter.Texts(), expected);
  EXPECT_TRUE(label->PrintComplete());
  EXPECT_EQ(label->NextLine(), 40);
  const Extended lineHeight = PrintedLineHeight(label->Font());
  ASSERT_GT(run.report.pageNumber, 1);
  Integer page = 0;
  Extended y = 0;
  for (const auto& line : run.filter.lines) {
    if (line.page != page) {
      page = line.page;
      EXPECT_EQ(line.y, 100) << line.text;  // the band's top on every page
    } else {
      EXPECT_NEAR(line.y, y + lineHeight, 1e-6) << line.text;
    }
    y = line.y;
    EXPECT_LE(line.y + lineHeight, 900 + 1) << line.text;  // above the bottom margin
  }
  // The first page was used down to its bottom: the band grew to the footer line (the label's
  // 100 and 600 more below its top at 100), and the next line would have passed it.
  const auto lastOnFirst = std::find_if(run.filter.lines.rbegin(), run.filter.lines.rend(),
                                        [](const auto& line) { return line.page == 1; });
  EXPECT_GT(lastOnFirst->y + 2 * lineHeight, 100 + 100 + 600 + 1);
}

// The strip a stretching label adds below itself takes its colour, down to its last line.
TEST(RpLabelTest, AStretchingLabelFillsWhatItAdds) {
  ControlRun run(400);
  run.report.exporting = false;
  auto label = run.Add<TRpLabel>("Memo", 0, 0, 254, 50);
  label->SetAutoSize(false);
  label->SetAutoStretch(true);
  label->SetColor(clYellow);
  label->SetCaption("\r\r\r\r");  // five empty lines: colour only
  label->BeginPrinting();
  run.band->PrintOnPage();
  label->EndPrinting();
  const Extended bottom = 100 + 50 + 1 + 4 * PrintedLineHeight(label->Font());
  const QImage& image = run.report.surface.Finished();
  const QRgb yellow = qRgb(255, 255, 0);
  // Across at 30 pixels; down from the band's top (38) to the stretched bottom.
  EXPECT_EQ(image.pixel(30, 40), yellow);
  EXPECT_EQ(image.pixel(30, 60), yellow);
  EXPECT_EQ(image.pixel(30, static_cast<int>(bottom * 96 / 254) - 2), yellow);
  EXPECT_NE(image.pixel(30, static_cast<int>(bottom * 96 / 254) + 2), yellow);
}

// A label inside a band as tall as the page cannot stretch it; it prints what its own height
// holds on each page, and that counts as progress for the band.
TEST(RpLabelTest, ALabelFillingThePageGoesOnPageByPage) {
  ControlRun run(800);
  auto label = run.Add<TRpLabel>("Memo", 0, 0, 1000, 800);
  label->SetAutoSize(false);
  label->SetAutoStretch(true);
  const Extended lineHeight = PrintedLineHeight(label->Font());
  const int perPage = static_cast<int>((800 + 1) / lineHeight);
  String text;
  for (int i = 1; i <= 2 * perPage + 3; ++i) text += (i > 1 ? "\r" : "") + std::to_string(i);
  label->SetCaption(text);
  label->BeginPrinting();
  run.band->PrintOnPage();
  label->EndPrinting();
  ASSERT_EQ(run.filter.lines.size(), static_cast<std::size_t>(2 * perPage + 3));
  EXPECT_EQ(run.filter.lines.back().page, 3);
  EXPECT_EQ(run.filter.lines[perPage].page, 2);
  EXPECT_EQ(run.filter.lines[perPage].text, std::to_string(perPage + 1));
}

// A line taller than any page never fits: the band stops with its error instead of starting
// new pages for ever.
TEST(RpLabelTest, ALineThatNeverFitsStopsTheBand) {
  ControlRun run(200);
  auto label = run.Add<TRpLabel>("Huge", 0, 0, 1000, 100);
  label->SetAutoSize(false);
  label->SetAutoStretch(true);
  TFont font;
  font.SetSize(400);
  label->SetFont(font);
  ASSERT_GT(PrintedLineHeight(label->Font()), 800);
  label->SetCaption("A\rB");
  label->BeginPrinting();
  try {
    run.band->PrintOnPage();
    ADD_FAILURE() << "printed";
  } catch (const ERpError& e) {
    EXPECT_STREQ(e.what(), "Band Detail cannot print its content on a new page");
  }
  label->EndPrinting();
  EXPECT_TRUE(run.filter.lines.empty());
  EXPECT_LE(run.report.pageNumber, 3);
}

// Without AutoStretch what does not fit is left out and the label counts as complete.
TEST(RpLabelTest, WithoutAutoStretchLinesBelowTheLabelAreLeftOut) {
  ControlRun run(200);
  auto label = run.Add<TRpLabel>("Fixed", 0, 0, 1000, 100);
  label->SetAutoSize(false);
  label->SetCaption("1\r2\r3\r4\r5");
  label->BeginPrinting();
  run.band->PrintOnPage();
  label->EndPrinting();
  const auto inside = static_cast<std::size_t>((100 + 1) / PrintedLineHeight(label->Font()));
  EXPECT_EQ(run.filter.lines.size(), inside);
  EXPECT_TRUE(label->PrintComplete());
  EXPECT_EQ(run.report.pageNumber, 1);
}

// A record-taking filter gets each line with its place in tenths of a millimetre, the label's
// font, colour, alignment, column, kind and name; another gets the line at device pixels. A label
// read right to left hands over its mirrored alignment: the filter has no other word of the
// reading order.
TEST(RpLabelTest, LinesGoToTheExportFilterAsRecordsOrTexts) {
  for (const auto& [records, bidi] : {std::pair{true, bdLeftToRight}, std::pair{true, bdRightToLeft},
                                      std::pair{false, bdLeftToRight}, std::pair{false, bdRightToLeft}}) {
    SCOPED_TRACE(bidi);
    const TAlignment exported = bidi == bdRightToLeft ? taLeftJustify : taRightJustify;
    ControlRun run(300);
    run.filter.records = records;
    auto label = run.Add<TRpLabel>("Name", 254, 20, 508, 200);
    label->SetAutoSize(false);
    label->SetAlignment(taRightJustify);
    label->SetBiDiMode(bidi);
    label->SetXLColumn(3);
    label->SetExportAs(TExportType::exptNumeric);
    TFont font;
    font.SetColor(clBlue);
    label->SetFont(font);
    label->SetCaption("12\r34");
    label->BeginPrinting();
    run.band->PrintOnPage();
    label->EndPrinting();
    ASSERT_EQ(run.filter.Texts(), (TextVector{"12", "34"})) << records;
    for (const auto& line : run.filter.lines) EXPECT_EQ(line.alignment, exported) << records;
    const Extended lineHeight = PrintedLineHeight(font);
    if (records) {
      ASSERT_EQ(run.filter.infos.size(), 2u);
      const TExportInfoRec& second = run.filter.infos[1];
      EXPECT_EQ(second.X, 50 + 254);
      EXPECT_NEAR(second.Y, 100 + 20 + lineHeight, 1e-6);
      EXPECT_EQ(second.Font, &label->Font());
      EXPECT_EQ(second.Color, clBlue);
      EXPECT_EQ(second.Alignment, exported);
      EXPECT_EQ(second.XLColumn, 3);
      EXPECT_EQ(second.ExportAs, static_cast<Byte>(TExportType::exptNumeric));
      EXPECT_EQ(second.ComponentName, "Name");
    } else {
      EXPECT_TRUE(run.filter.infos.empty());
      // 304 tenths is 115 pixels, 120 is 45.
      EXPECT_EQ(run.filter.lines[0].x, 115);
      EXPECT_EQ(run.filter.lines[0].y, 45);
    }
  }
}

// A coloured label hands the filter its background as a solid shape at its device rectangle; a
// white or transparent one does not.
TEST(RpLabelTest, AColouredLabelExportsItsBackground) {
  ControlRun run(300);
  auto white = run.Add<TRpLabel>("White", 0, 0, 254, 100);
  auto clear = run.Add<TRpLabel>("Clear", 0, 0, 254, 100);
  clear->SetColor(clYellow);
  clear->SetTransparent(true);
  auto yellow = run.Add<TRpLabel>("Yellow", 254, 127, 254, 127);
  yellow->SetAutoSize(false);
  yellow->SetColor(clYellow);
  for (TRpLabel* label : {white.get(), clear.get(), yellow.get()}) label->BeginPrinting();
  std::vector<TRect> bounds;
  std::vector<TColor> colours;
  struct Catch : test::ControlsExportRecorder {
    using ControlsExportRecorder::ControlsExportRecorder;
    void ExportControl(TRpPrintable& control, Integer top, Integer left) override {
      auto* shape = dynamic_cast<TRpShape*>(&control);
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(shape->Brush().Style(), bsSolid);
      EXPECT_EQ(shape->Pen().Style(), psClear);
      colour = shape->Brush().Color();
      bounds = shape->BoundsRect();
      place = {left, top};
      ++count;
    }
    TColor colour = 0;
    TRect bounds;
    TPoint place;
    int count = 0;
  } filter(run.report);
  run.report.filter = &filter;
  run.band->PrintOnPage();
  for (TRpLabel* label : {white.get(), clear.get(), yellow.get()}) label->EndPrinting();
  EXPECT_EQ(filter.count, 1);
  EXPECT_EQ(filter.colour, clYellow);
  // 304 and 227 tenths: 115 and 86 pixels; 254 and 127 across and down: 96 and 48.
  EXPECT_EQ(filter.place, (TPoint{115, 86}));
  EXPECT_EQ(filter.bounds, (TRect{115, 86, 211, 134}));
  // The yellow background is on the page too.
  const QImage& image = run.report.surface.Finished();
  EXPECT_EQ(image.pixel(200, 130), qRgb(255, 255, 0));
}

void ReplaceValue(void*, TObject*, String& value) { value = "X"; }

// An OnPrint handler's value is printed; afterwards the label's own text is in place again.
TEST(RpLabelTest, OnPrintReplacesTheTextForOnePrint) {
  ControlRun run(300);
  auto label = run.Add<TRpLabel>("Label", 0, 0, 500, 100);
  label->SetCaption("own text");
  label->OnPrint = TRpLabelOnPrintEvent(nullptr, &ReplaceValue);
  label->BeginPrinting();
  run.band->PrintOnPage();
  EXPECT_EQ(run.filter.Texts(), TextVector{"X"});
  EXPECT_EQ(label->PrintText(), "own text");
  label->OnPrint = nullptr;
  run.band->PrintOnPage();
  label->EndPrinting();
  EXPECT_EQ(run.filter.Texts(), (TextVector{"X", "own text"}));
}

void WiderValue(void*, TObject*, String& value) { value = "iiiiiiiiiiiiiiii"; }

// A label that widens to a longer text keeps its alignment, and its background, frame and text
// move together: the colour lies under all of the text, for each alignment and reading order.
TEST(RpLabelTest, AWidenedLabelKeepsItsBackgroundUnderItsText) {
  for (const auto& [alignment, bidi] :
       {std::pair{taLeftJustify, bdLeftToRight}, std::pair{taRightJustify, bdLeftToRight},
        std::pair{taCenter, bdLeftToRight}, std::pair{taLeftJustify, bdRightToLeft},
        std::pair{taRightJustify, bdRightToLeft}}) {
    SCOPED_TRACE(bidi);
    ControlRun run(300);
    run.report.exporting = false;
    auto label = run.Add<TRpLabel>("Grows", 500, 0, 254, 100);
    label->SetAlignment(alignment);
    label->SetBiDiMode(bidi);
    label->SetColor(clYellow);
    label->SetCaption("i");  // the report measures 10 pixels a character, more than the ink
    label->OnPrint = TRpLabelOnPrintEvent(nullptr, &WiderValue);
    label->BeginPrinting();
    run.band->PrintOnPage();
    const Integer placed = label->BoundsRect().Left;
    label->EndPrinting();
    const QImage& image = run.report.surface.Finished();
    int yellow0 = -1, yellow1 = -1, ink0 = -1, ink1 = -1;
    for (int y = 38; y < 70; ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (pixel == qRgb(255, 255, 0)) {
          if (yellow0 < 0 || x < yellow0) yellow0 = x;
          yellow1 = std::max(yellow1, x);
        } else if (qGray(pixel) < 128) {
          if (ink0 < 0 || x < ink0) ink0 = x;
          ink1 = std::max(ink1, x);
        }
      }
    ASSERT_GE(ink0, 0) << alignment;
    // Where the widened label now is, past the band's left (19 pixels).
    EXPECT_NEAR(yellow0, 19 + placed, 1) << alignment;
    EXPECT_LE(yellow0, ink0) << alignment;
    EXPECT_GE(yellow1, ink1) << alignment;
  }
}

// Printed text sits where its alignment puts it inside the label; an empty caption and a label
// of no width print no ink and end.
TEST(RpLabelTest, PrintedTextFollowsTheAlignment) {
  ControlRun run(300);
  run.report.exporting = false;
  // 96 pixels wide each, on three rows of 40 pixels.
  auto left = run.Add<TRpLabel>("Left", 0, 0, 254, 100);
  auto right = run.Add<TRpLabel>("Right", 0, 106, 254, 100);
  auto centre = run.Add<TRpLabel>("Centre", 0, 212, 254, 100);
  auto empty = run.Add<TRpLabel>("Empty", 500, 0, 254, 100);
  auto narrow = run.Add<TRpLabel>("Narrow", 800, 0, 0, 100);
  right->SetAlignment(taRightJustify);
  centre->SetAlignment(taCenter);
  for (TRpLabel* label : {left.get(), right.get(), centre.get(), empty.get(), narrow.get()}) {
    label->SetAutoSize(false);
    label->SetCaption("WWW");
    label->BeginPrinting();
  }
  empty->SetCaption("");
  narrow->SetCaption("WWW WWW");
  run.band->PrintOnPage();
  for (TRpLabel* label : {left.get(), right.get(), centre.get(), empty.get(), narrow.get()}) {
    EXPECT_TRUE(label->PrintComplete());
    label->EndPrinting();
  }
  const QImage& image = run.report.surface.Finished();
  test::SaveImage(image);
  // The ink's extent across in a row of pixels [top, bottom).
  const auto ink = [&image](int x0, int x1, int top, int bottom) {
    int first = -1;
    int last = -1;
    for (int y = top; y < bottom; ++y)
      for (int x = x0; x < x1; ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          if (first < 0 || x < first) first = x;
          last = std::max(last, x);
        }
    return std::pair{first, last};
  };
  // The band is at 50 across (19 pixels) and 100 down (38).
  const auto [l0, l1] = ink(0, 200, 38, 76);
  const auto [r0, r1] = ink(0, 200, 78, 116);
  const auto [c0, c1] = ink(0, 200, 118, 156);
  ASSERT_GE(l0, 0);
  EXPECT_NEAR(l0, 19, 3);
  EXPECT_NEAR(r1, 19 + 96, 3);
  EXPECT_NEAR((c0 + c1) / 2.0, 19 + 48, 3);
  EXPECT_NEAR(l1 - l0, r1 - r0, 1);
  EXPECT_EQ(ink(180, 800, 38, 76).first, -1);  // the empty and the narrow label
}

// A label read right to left prints its lines in that order, where its alignment puts them: the
// stop after its words comes before them, as a left-to-right label of the stop first shows it.
// Its exported lines are its text as it is.
TEST(RpLabelTest, ALabelReadRightToLeftPrintsItsLinesSo) {
  const auto printed = [](const String& caption, TBiDiMode bidi, TAlignment alignment) {
    ControlRun run(120);
    auto label = run.Add<TRpLabel>("Read", 0, 0, 500, 100);
    EXPECT_TRUE(label->ParentBiDiMode());
    EXPECT_EQ(label->BiDiMode(), bdLeftToRight);
    label->SetAutoSize(false);
    label->SetAlignment(alignment);
    label->SetBiDiMode(bidi);
    label->SetCaption(caption);
    label->BeginPrinting();
    run.band->PrintOnPage();
    label->EndPrinting();
    EXPECT_EQ(run.filter.Texts(), TextVector{caption});
    return run.report.surface.Finished().copy(0, 30, 300, 60);
  };
  for (TAlignment alignment : {taLeftJustify, taRightJustify}) {
    SCOPED_TRACE(alignment);
    const QImage rightToLeft = printed("WW.", bdRightToLeft, alignment);
    EXPECT_EQ(rightToLeft, printed(".WW", bdLeftToRight, alignment));
    EXPECT_NE(rightToLeft, printed("WW.", bdLeftToRight, alignment));
  }
  // Taking the parent's reading order again reads left to right: bands have no other.
  TOwned<TRpLabel> label(Create<TRpLabel>(nullptr));
  label->SetBiDiMode(bdRightToLeft);
  EXPECT_FALSE(label->ParentBiDiMode());
  label->SetParentBiDiMode(true);
  EXPECT_EQ(label->BiDiMode(), bdLeftToRight);
}

// A new label has its band's font and follows its changes, laying its lines out again; a font of
// its own (set, or a size read from a stored report) ends that until it takes its parent's again.
TEST(RpLabelTest, ParentFontIsTheBandsFont) {
  TOwned<TRpBand> band(Create<TRpBand>(nullptr));
  TFont blue;
  blue.SetColor(clBlue);
  band->SetFont(blue);
  TOwned<TRpLabel> label(Create<TRpLabel>(nullptr));
  EXPECT_TRUE(label->ParentFont());
  label->SetAutoSize(false);
  QImage image(1, 1, QImage::Format_RGB32);
  Integer width = 0;
  {
    TCanvas canvas(image);
    canvas.Font().Assign(blue);
    width = canvas.TextWidth("aaaa bbbb") + 2;
  }
  label->SetBounds(0, 0, width, 20);
  label->SetCaption("aaaa bbbb");
  label->SetParentBand(band.get());
  band->InsertPrintable(label.get());
  EXPECT_EQ(label->Font().Color(), clBlue);
  EXPECT_EQ(Lines(label->FormattedLines()), TextVector{"aaaa bbbb"});

  TFont large;
  large.SetSize(20);
  band->SetFont(large);
  EXPECT_EQ(label->Font().Size(), 20);
  EXPECT_GT(label->FormattedLines().Count(), 1);

  TFont red;
  red.SetColor(clRed);
  label->SetFont(red);
  EXPECT_FALSE(label->ParentFont());
  EXPECT_EQ(Lines(label->FormattedLines()), TextVector{"aaaa bbbb"});
  band->SetFont(blue);
  EXPECT_EQ(label->Font().Color(), clRed);
  label->SetParentFont(true);
  EXPECT_EQ(label->Font().Color(), clBlue);

  label->IncludeState(csLoading);
  label->LoadStoredFontSize(20);
  EXPECT_FALSE(label->ParentFont());
  band->SetFont(red);
  EXPECT_EQ(label->Font().Color(), clBlue);
  EXPECT_EQ(label->Font().Size(), 20);

  // The band's own ParentFont (true when new) is only kept: its font stays its own either way.
  TOwned<TRpBand> other(Create<TRpBand>(nullptr));
  EXPECT_TRUE(other->ParentFont());
  band->SetParentFont(false);
  EXPECT_FALSE(band->ParentFont());
  band->SetParentFont(true);
  EXPECT_TRUE(band->ParentFont());
  EXPECT_EQ(band->Font().Color(), clRed);
}

// A framed label draws its frame around its rectangle, moved down and right by the frame's width
// (1 point: 4 tenths), and its text inside it.
TEST(RpLabelTest, AFramedLabelDrawsItsFrameAroundItsText) {
  ControlRun run(300);
  run.report.exporting = false;
  auto label = run.Add<TRpLabel>("Framed", 254, 127, 254, 127);
  label->SetAutoSize(false);
  for (TRpFrame::Side side :
       {TRpFrame::TopSide, TRpFrame::BottomSide, TRpFrame::LeftSide, TRpFrame::RightSide})
    label->Frame().SetDrawSide(side, true);
  label->Frame().SetColor(clRed);
  label->SetCaption("WW");
  label->BeginPrinting();
  run.band->PrintOnPage();
  label->EndPrinting();
  const QImage& image = run.report.surface.Finished();
  // From 304 and 227 tenths (115 and 86 pixels) to 562 and 358 (212 and 135).
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(image.pixel(150, 86), red);
  EXPECT_EQ(image.pixel(150, 134), red);
  EXPECT_EQ(image.pixel(115, 120), red);
  EXPECT_EQ(image.pixel(211, 120), red);
  EXPECT_NE(image.pixel(150, 85), red);
  EXPECT_NE(image.pixel(212, 120), red);
  int dark = 0;
  for (int y = 87; y < 134; ++y)
    for (int x = 116; x < 211; ++x)
      if (qGray(image.pixel(x, y)) < 100 && image.pixel(x, y) != red) ++dark;
  EXPECT_GT(dark, 10);
}

// At design time the label draws its lines in its colour with the zoomed font, and the corner
// marks over them.
TEST(RpLabelTest, PaintsItsLinesAtDesignTime) {
  FakeReport report;
  report.units = TRpUnit::Native;
  TOwned<TRpLabel> label(Create<TRpLabel>(nullptr));
  label->SetParentReport(&report);
  label->SetAutoSize(false);
  label->SetColor(clAqua);
  label->SetBounds(0, 0, 160, 40);
  label->SetCaption("Design\r\xC1\xF8\xB4\xDC\xBC\xAD");
  QImage image(160, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    TCanvas canvas(image);
    label->Paint(canvas);
  }
  test::SaveImage(image);
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(159, 39), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(150, 20), qRgb(0, 255, 255));
  int dark = 0;
  for (int y = 4; y < 36; ++y)
    for (int x = 4; x < 100; ++x)
      if (qGray(image.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace halvoy
