// A report run for the bands' tests: a simple page flow (one column unless asked, pages of a
// fixed length) over a 96-dpi image, recording what the bands print, in order, with positions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "reports/bands/RpBand.h"
#include "tests/reports/bands/BandsTestSupport.h"

namespace halvoy::test {

// Stands in for a report's page engine so that bands can run and be checked as text. Its break
// methods end in NewPage or a move to the next column, which reset the position that the bands
// read and advance. Page turns, exported bands and the lines of LineControl go into one log, so a
// test compares their order as well as their positions. Tests also set the public fields directly
// to start a band partway down a page.
class RecordingReport : public FakeReport, public IRpBandReport {
 public:
  // The stored page leaves bands the range from 100 down to 1000 - 100 = 900, so 800 tenths of a
  // millimetre a page.
  RecordingReport() : surface(800, 1200) {
    units = TRpUnit::Native;
    printer = &surface;
    drawing = true;
    exporting = true;
    // Bottom margin, length, top margin, width, left margin, right margin, column space.
    page.ReadStoredValues({100, 1000, 100, 2000, 50, 50, 0});
  }
  // Walks a copy, because SetReport(nullptr) takes the band off the list being walked. Detaching
  // has to happen here, while the list still exists: component is declared before it and so frees
  // its bands after the list is gone.
  ~RecordingReport() {
    for (TRpCustomBand* band : std::vector<TRpCustomBand*>(bands)) band->SetReport(nullptr);
  }

  // FakeReport answers for the measures and frames.
  TRect BoundsRect() const override { return FakeReport::BoundsRect(); }
  void SetBounds(Integer l, Integer t, Integer w, Integer h) override { FakeReport::SetBounds(l, t, w, h); }
  TRpUnit Units() const override { return FakeReport::Units(); }
  void SetUnits(TRpUnit value) override { FakeReport::SetUnits(value); }
  Integer Zoom() const override { return FakeReport::Zoom(); }
  Integer FontSize() const override { return FakeReport::FontSize(); }
  bool DrawingOnCanvas() const override { return FakeReport::DrawingOnCanvas(); }
  bool Exporting() const override { return FakeReport::Exporting(); }
  IRpPrintSurface* Printer() const override { return FakeReport::Printer(); }
  void ExportFrameShape(const TRpFrameShape& shape) override { FakeReport::ExportFrameShape(shape); }
  void PagePictureStale() override { FakeReport::PagePictureStale(); }
  void RelayoutBands() override { FakeReport::RelayoutBands(); }
  void Repaint() override { FakeReport::Repaint(); }
  void OrientationChanged(TRpOrientation value) override { FakeReport::OrientationChanged(value); }
  TRpExportFilter* ExportFilter() const override { return FakeReport::ExportFilter(); }
  Integer TextWidthOf(const TFont& f, const String& t) override { return FakeReport::TextWidthOf(f, t); }
  Integer TextHeightOf(const TFont& f, const String& t) override { return FakeReport::TextHeightOf(f, t); }
  void AddRecordListener(TRpPrintable& listener) override { FakeReport::AddRecordListener(listener); }

  Extended CurrentX() const override { return x; }
  Extended CurrentY() const override { return y; }
  void SetCurrentX(Extended value) override { x = value; }
  void SetCurrentY(Extended value) override { y = value; }
  const TRpPage& Page() const override { return page; }
  Integer CurrentColumn() const override { return column; }
  Integer PageNumber() const override { return pageNumber; }
  bool PageBegun() const override { return pageNumber > 0; }
  bool Designing() const override { return designing; }
  // Not clamped: at y 300 it gives 600, and past the footer line it goes negative.
  Extended SpaceLeft() const override {
    return page.Stored(TRpPage::LengthIndex) - page.Stored(TRpPage::BottomMarginIndex) - y;
  }
  // Before page 1 even a page of several columns gets a new page, not column 2. The step is a
  // fixed 500 whatever the page width, so column 2 starts at 50 + 500 = 550.
  void NextColumn() override {
    log.push_back(DetailPageBreak() ? "next column (detail break)" : "next column");
    if (pageNumber > 0 && column < page.Columns()) {
      ++column;
      y = page.Stored(TRpPage::TopMarginIndex);
      x = page.Stored(TRpPage::LeftMarginIndex) + (column - 1) * 500;
      return;
    }
    NewPage();
  }
  void ForcePageBreak() override {
    log.push_back("forced page");
    NewPage();
  }
  // Leaves two entries for one break, then a page entry when the last column was in use.
  void ForceColumnBreak() override {
    log.push_back("forced column");
    NextColumn();
  }
  void StartNextPage() override {
    log.push_back("next page");
    NewPage();
  }
  void PrintBandAligned(TRpCustomBand& band) override { band.PrintOnPage(); }
  void ExportBackground(const TRect& rect, TColor) override { backgrounds.push_back(rect); }
  // Positions are cut to whole tenths, and the growth shows only when it is not zero, as in "band
  // Detail at 50,100 +400".
  void ExportBand(const TRpCustomBand& band, Extended expandedHeight, Extended bandY,
                  Extended bandX) override {
    log.push_back("band " + std::string(band.Name().c_str()) + " at " +
                  std::to_string(static_cast<long>(bandX)) + "," + std::to_string(static_cast<long>(bandY)) +
                  (expandedHeight != 0 ? " +" + std::to_string(static_cast<long>(expandedHeight)) : ""));
  }
  const std::vector<TRpCustomBand*>& BandList() const override { return bands; }
  void InsertBand(TRpCustomBand& band) override {
    bands.push_back(&band);
    ++rebuilds;
  }
  void RemoveBand(TRpCustomBand& band) override {
    std::erase(bands, &band);
    ++rebuilds;
  }
  void RebuildBands() override { ++rebuilds; }
  TComponent* ReportComponent() override { return &component; }
  // The component owns the new band, so the caller must not free it unless it takes it over.
  TRpCustomBand* CreateBand(TRpBandType type) override {
    TRpBand* band = Create<TRpBand>(&component);
    band->SetBandType(type);
    band->SetReport(this);
    return band;
  }
  TRpDataSetList* DataSets() override { return &datasets; }
  TRpEvEnvironment* Functions() override { return nullptr; }

  // Page 50 can still begin; the request for a 51st throws before anything changes.
  void NewPage() {
    // A run away page flow fails the test instead of hanging it.
    if (pageNumber >= 50) throw Exception("runaway page flow");
    ++pageNumber;
    column = 1;
    log.push_back("page " + std::to_string(pageNumber));
    x = page.Stored(TRpPage::LeftMarginIndex);
    y = page.Stored(TRpPage::TopMarginIndex);
  }

  // Owns the bands the report creates.
  TComponent component{nullptr};
  ImageSurface surface;
  TRpPage page;
  Extended x = 0;
  Extended y = 0;
  Integer column = 1;
  // Zero means that no page has begun.
  Integer pageNumber = 0;
  bool designing = false;
  std::vector<TRpCustomBand*> bands;
  int rebuilds = 0;
  TRpDataSetList datasets;
  std::vector<std::string> log;
  std::vector<TRect> backgrounds;
};

// A memo-like control: lines of a height, the first ones inside its own height, the rest
// stretching the band line by line while it can; what does not fit goes on with the next column.
class LineControl : public TRpPrintable {
 public:
  LineControl(TComponent* owner, std::vector<std::string>& log, int lines, int linesInside,
              Extended lineHeight)
      : TRpPrintable(owner), log_(log), lines_(lines), inside_(linesInside), line_height_(lineHeight) {}

  void PrintAt(Extended x, Extended y) override {
    // Only a finished control starts over; an unfinished one keeps its place for the next page.
    if (PrintComplete()) next_ = 0;
    int printed = 0;
    Extended expanded = 0;
    bool hasExpanded = false;
    while (next_ < lines_) {
      // Counts the lines of this call alone, so each page offers the inside lines again.
      if (printed >= inside_) {
        // Asked first because Expand returns false both when it adds the height and when there is
        // no room.
        if (!Band()->CanExpand(line_height_)) break;
        Band()->Expand(expanded, hasExpanded, line_height_);
      }
      log_.push_back(std::string(Name().c_str()) + " line " + std::to_string(next_ + 1) + " at " +
                     std::to_string(static_cast<long>(x)) + "," +
                     std::to_string(static_cast<long>(y + printed * line_height_)));
      ++next_;
      ++printed;
    }
    SetPrintComplete(next_ == lines_);
    // Incomplete with nothing printed means no progress, which on a new page makes the band stop
    // with an error.
    SetPrintedSome(printed > 0);
  }

 private:
  // The log must outlive the control, so tests declare the report first.
  std::vector<std::string>& log_;
  int lines_;
  int inside_;
  Extended line_height_;
  int next_ = 0;
};

// A band of the height and width (tenths of a millimetre) on the report.
template <class T = TRpBand>
TOwned<T> NewBand(RecordingReport& report, const char* name, Extended height, Extended width = 1000) {
  // The band has no owner, so the returned handle frees it.
  TOwned<T> band(Create<T>(nullptr));
  band->SetName(name);
  band->Size().ReadStoredValues({height, width});
  // Turns tenths into pixels at 96 to the inch: a width of 1000 becomes 378.
  band->Size().PushToControl();
  band->SetReport(&report);
  return band;
}

}  // namespace halvoy::test
