// One run of a report: preparing and tearing down, and the page flow the bands rely on (the
// position, new columns and pages, page headers and footers, the calls to an export filter).
#include <exception>
#include <utility>

#include "platform/db/DataSet.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Canvas.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/bands/RpFrame.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/pages/RpExtra.h"
#include "reports/report/RpController.h"
#include "reports/report/RpReport.h"

namespace halvoy {

// The list is built afresh on each call, the report's own printables first and then those of the
// bands on band_list_ in list order. RunClaimed calls it once to begin and once to end printing,
// so both passes rely on band_list_ holding the same bands.
std::vector<TRpPrintable*> TCustomBandReport::AllPrintables() const {
  std::vector<TRpPrintable*> list(Printables().begin(), Printables().end());
  for (TRpCustomBand* band : band_list_)
    list.insert(list.end(), band->Printables().begin(), band->Printables().end());
  return list;
}

void TCustomBandReport::RunReport(bool inSequence) {
  if (ClaimRun()) RunClaimed(inSequence);
}

bool TCustomBandReport::ClaimRun() {
  // A report already running is refused without touching its state, so RunReport returns without
  // an error and the run under way keeps its cancel request.
  if (!idle_) return false;
  // Run on its own, the report keeps its pages in a page store of a printer of its own.
  if (printer_ == nullptr) MakePrinter();
  // Set after MakePrinter, which refuses to make a printer while a run is in progress.
  idle_ = false;
  cancel_request_ = false;
  return true;
}

void TCustomBandReport::RunClaimed(bool inSequence) {
  // However the run ends, the report is idle again and the dataset list goes: a run that failed
  // must not leave every later output operation refused. The variables let go of the list
  // first, or their next preparation reads it freed.
  struct TIdleAgain {
    TCustomBandReport& report;
    ~TIdleAgain() {
      report.functions_->SetDataSetList(nullptr);
      report.datasets_.reset();
      report.idle_ = true;
    }
  } idleAgain{*this};
  page_stale_ = false;
  RestartFontMeasures();
  TRpPage& page = *page_;
  // Margins that together exceed the page width are both dropped: width 2100 with margins of 1200
  // and 1000 leaves -100, so both become 0. A remainder of exactly 0 is let through. The length is
  // treated the same way below.
  if (page.Stored(TRpPage::WidthIndex) - page.Stored(TRpPage::LeftMarginIndex) -
          page.Stored(TRpPage::RightMarginIndex) <
      0) {
    page.UseTemporaryUnits(TRpUnit::Native);
    page.SetLeftMargin(0);
    page.SetRightMargin(0);
    page.RestoreUnits();
  }
  if (page.Stored(TRpPage::LengthIndex) - page.Stored(TRpPage::TopMarginIndex) -
          page.Stored(TRpPage::BottomMarginIndex) <
      0) {
    page.UseTemporaryUnits(TRpUnit::Native);
    page.SetTopMargin(0);
    page.SetBottomMargin(0);
    page.RestoreUnits();
  }
  finished_ = skip_forced_page_ = column_break_armed_ = false;
  datasets_ = std::make_unique<TRpDataSetList>();
  const TOwned<TStringList> found = CollectDataSets(Owner(), false);
  for (Integer i = 0; i < found->Count(); ++i)
    if (auto* dataset = dynamic_cast<TDataSet*>(found->Objects(i))) datasets_->push_back(dataset);

  bool printReport = true;
  // The handler may clear printReport. The run then ends before the printer or the units are
  // touched, and idleAgain alone tidies up.
  if (BeforePrint && !Designing()) BeforePrint(this, printReport);
  if (!printReport) return;

  const TRpUnit units = Units();
  bool prepared = false;
  bool printing = false;
  // Undoes what the run prepared; once after an error (its own errors then give way to the
  // first), once on the normal road.
  auto tearDown = [&] {
    // The flags tell how far the run came, so only what was reached is undone. Each is cleared
    // before its calls, which keeps a step from being undone twice.
    SetUnits(units);
    if (printing) {
      printing = false;
      for (TRpPrintable* printable : AllPrintables()) printable->EndPrinting();
    }
    if (prepared) {
      prepared = false;
      controller_->UnprepareRun();
      functions_->UnprepareAll();
    }
    page_number_element_ = column_number_element_ = report_title_element_ = nullptr;
  };
  try {
    SetUnits(TRpUnit::Native);
    if (!inSequence) {
      // The flag is used up here: a background run skips the transfer once, and the next run
      // transfers the settings again.
      if (!std::exchange(settings_transferred_, false)) TransferPrinterSettings();
      printer_->SetTitle(report_title_);
      printer_->SetCompression(options_.Compression);
      printer_->BeginDoc();
      // -1 means that no page has begun. SpaceLeft then gives 0 and FinishPage prints no footer or
      // overlay, which the first StartNextPage relies on as it calls FinishPage before page 1.
      y_ = -1;
      page_number_ = 0;
    } else {
      // In a sequence the document is already open, so the page takes its paper from the printer
      // instead of setting it. No BeginDoc is called, and y_ and page_number_ carry on from the
      // values they hold.
      page.SetPaperSize(printer_->Settings().PaperSize());
      page.SetOrientation(static_cast<TRpOrientation>(printer_->Settings().Orientation()));
    }
    // Starting in the last column makes the first NextColumn begin page 1.
    current_column_ = page.Columns();
    // Reports in a sequence can share one filter; the started mark keeps a later one from opening
    // the export again.
    if (exporting_ && !filter_->Started()) {
      filter_->StartExport(static_cast<Integer>(Round(page.Stored(TRpPage::WidthIndex))),
                           static_cast<Integer>(Round(page.Stored(TRpPage::LengthIndex))), font_);
      filter_->SetStarted(true);
    }
    SumPageFooters();
    x_ = Round(page.Stored(TRpPage::LeftMarginIndex));
    RebuildBandList();
    controller_->RebuildTree();
    // The list must be in place before PrepareAll, as the variables read it while they are
    // prepared.
    functions_->SetDataSetList(datasets_.get());
    functions_->PrepareAll();
    // Set before PrepareRun, so a failure in there still unprepares the controller and the
    // functions.
    prepared = true;
    page_number_element_ = functions_->FindConstant("PAGENUMBER");
    column_number_element_ = functions_->FindConstant("COLUMNNUMBER");
    report_title_element_ = functions_->FindConstant("REPORTTITLE");
    TRpEvEnvironment::AssignStringConstant(report_title_element_, report_title_);
    controller_->PrepareRun();
    // Set before the loop: when one BeginPrinting fails, every printable gets EndPrinting,
    // including those that had not begun. EndPrinting must bear that.
    printing = true;
    for (TRpPrintable* printable : AllPrintables()) printable->BeginPrinting();
    RunController();
    const bool cancelled = cancel_request_ || printer_->Cancelled();
    // In a sequence the last page stays open and the filter stays started, unless Tag is 999.
    // Otherwise the report closes its last page here.
    if (!inSequence || Tag() == 999) {
      x_ = Round(page.Stored(TRpPage::LeftMarginIndex));
      // Must precede FinishPage, which looks at finished_ to decide whether LastPageFooter
      // applies.
      finished_ = true;
      if (!cancelled) FinishPage();
      if (exporting_) {
        // A cancelled export is no finished one: the filter drops what it has, as the printer does.
        filter_->SetStarted(false);
        // The started mark is already cleared, so an error thrown here does not make the handler
        // below abort the export a second time.
        cancelled ? filter_->AbortExport() : filter_->FinishExport();
      }
    }
  } catch (...) {
    // A std::exception from the clean-up is swallowed so that the error that ended the run is the
    // one rethrown.
    try {
      tearDown();
    } catch (const std::exception&) {
    }
    if (exporting_ && filter_->Started()) {
      filter_->SetStarted(false);
      try {
        filter_->AbortExport();
      } catch (const std::exception&) {
      }
    }
    // A failed run never sends what it had to the printer.
    printer_->AbortDoc();
    throw;
  }
  tearDown();
  // Cancelling is asked again, as a request may have come in while the last page was finished. A
  // run in sequence that was not cancelled neither ends nor aborts the document; that is left to
  // the caller. With drawing off there are no painted pages to send, so the document is dropped.
  if (cancel_request_ || printer_->Cancelled())
    printer_->AbortDoc();
  else if (!inSequence && drawing_on_canvas_)
    printer_->EndDoc();
  else if (!inSequence)
    printer_->AbortDoc();
}

// Paper size and orientation come from the page, the rest from the report's printer settings. It
// needs printer_ to exist, which ClaimRun sees to for a run.
void TCustomBandReport::TransferPrinterSettings() {
  TRpPrinter& printer = *printer_;
  const TRpPrinterSettings& settings = *printer_settings_;
  printer.SelectChosenPrinter(settings);
  printer.SetPaperSize(page_->PaperSize());
  printer.SetOrientation(static_cast<Byte>(page_->Orientation()));
  if (printer.Settings().PaperSize() == TRpPaperSize::Custom) {
    const bool landscape = page_->Orientation() == TRpOrientation::poLandscape;
    const auto width = static_cast<Integer>(Round(page_->Stored(TRpPage::WidthIndex)));
    const auto length = static_cast<Integer>(Round(page_->Stored(TRpPage::LengthIndex)));
    // The custom size is given as for upright paper: a landscape page 2970 wide and 2100 long is
    // passed as width 2100 and length 2970.
    printer.Settings().SetPaperWidth(landscape ? length : width);
    printer.Settings().SetPaperLength(landscape ? width : length);
  }
  printer.SetCopies(settings.Copies);
  printer.SetOutputBin(settings.OutputBin);
  printer.SetFirstPage(settings.FirstPage);
  printer.SetLastPage(settings.LastPage);
  printer.SetDuplex(settings.Duplex);
  TPrinterSettings& device = printer.Settings();
  device.SetUseStandardprinter(settings.UseStandardprinter);
  device.SetPrintMetaFile(settings.PrintMetaFile);
  device.SetUseCustomBinCode(settings.UseCustomBinCode);
  device.SetCustomBinCode(settings.CustomBinCode);
  device.SetUseCustomPaperCode(settings.UseCustomPaperCode);
  device.SetCustomPaperCode(settings.CustomPaperCode);
  device.SetPrintQuality(settings.PrintQuality);
  device.SetCollate(settings.Collate);
  device.SetColorOption(settings.ColorOption);
  device.SetExtendedDuplex(settings.ExtendedDuplex);
  device.SetOnApplyPrinterSettings(OnApplyPrinterSettings);
  device.SetOnGetPrinterSettings(OnGetPrinterSettings);
}

Extended TCustomBandReport::PaperHeight() const {
  // The printer's length is already that of the page as oriented (its width for landscape).
  return printer_ != nullptr ? printer_->PaperLength() : page_->Stored(TRpPage::LengthIndex);
}

// With paper 2970, bottom margin 100, footers 150 and y_ at 2000, 720 is left. The result turns
// negative once y_ has passed the footer's top. A filter that wants the whole paper gets its full
// height wherever y_ stands.
Extended TCustomBandReport::SpaceLeft() const {
  if (idle_ || y_ == -1) return 0;
  if (exporting_ && filter_->WantsWholePaper()) return Round(PaperHeight());
  return Round(PaperHeight() - page_->Stored(TRpPage::BottomMarginIndex) - footer_space_ - y_);
}

// A disabled page footer drops out with its whole chain of children, while a disabled child is
// skipped but its own children still count: a footer of 100, a disabled child of 40 and that
// child's child of 60 give 160.
void TCustomBandReport::SumPageFooters() {
  footer_space_ = 0;
  for (TRpCustomBand* band : band_list_) {
    if (band->BandType() != TRpBandType::rbPageFooter || !band->Enabled()) continue;
    footer_space_ += band->Size().StoredLength();
    for (TRpCustomBand* child = band->FindChildBand(); child != nullptr; child = child->FindChildBand())
      if (child->Enabled()) footer_space_ += child->Size().StoredLength();
  }
}

void TCustomBandReport::PrintBandAligned(TRpCustomBand& band) {
  if (band.AlignToBottom()) {
    // The last page will have no footer, so the summary may sink into the space held for it.
    if (band.BandType() == TRpBandType::rbSummary && !options_.LastPageFooter) footer_space_ = 0;
    const Extended height = PaperHeight();
    const Extended bottom = page_->Stored(TRpPage::BottomMarginIndex) + footer_space_;
    // With height 2970, a band of 200, bottom margin 100 and footers 150, the band needs 450; from
    // y_ 1000 it moves down to 2970 - 200 - 250 = 2520. Without that much room it prints where y_
    // stands.
    if (height - y_ >= Round(band.Size().StoredLength() + bottom))
      y_ = Round(height) - Round(band.Size().StoredLength()) - Round(bottom);
  }
  band.PrintOnPage();
}

// The elements are null outside a prepared run and when the constant was not found; the value is
// then dropped.
void TCustomBandReport::SetVariable(TRpEvElement* element, Integer value) {
  if (element != nullptr) TRpEvEnvironment::AssignIntegerConstant(element, value);
}

// Closes the page before, if one was begun, then opens the next: number, printer page, start
// event, background and page header, in that order. The event handler thus sees the new page
// number with y_ at the top margin, and the header lies over the background.
void TCustomBandReport::StartNextPage() {
  FinishPage();
  if (exporting_) filter_->ExportNewPage();
  ++page_number_;
  SetVariable(page_number_element_, page_number_);
  // With drawing off, the printer gets a page for page 1 alone, while page_number_ goes on
  // counting.
  if (drawing_on_canvas_ || page_number_ == 1) printer_->NewPage();
  const TRpPage& page = *page_;
  y_ = Round(page.Stored(TRpPage::TopMarginIndex));
  if (OnStartPage && !Designing()) OnStartPage(this);
  if (background_color_ != clWhite) {
    const TRect rect{0, 0, static_cast<Integer>(page.Stored(TRpPage::WidthIndex) * printer_->XFactor()),
                     static_cast<Integer>(page.Stored(TRpPage::LengthIndex) * printer_->YFactor())};
    if (TCanvas* canvas = printer_->Canvas()) {
      canvas->Brush().SetStyle(bsSolid);
      canvas->Brush().SetColor(background_color_);
      // Without a pen the fill has no outline; the solid pen is put back for what is drawn next.
      canvas->Pen().SetStyle(psClear);
      canvas->Rectangle(rect);
      canvas->Pen().SetStyle(psSolid);
    }
    if (exporting_) ExportBackground(rect, background_color_);
  }
  if (page_number_ > 1 || options_.FirstPageHeader)
    if (TRpCustomBand* header = FindBand(TRpBandType::rbPageHeader)) PrintBandAligned(*header);
  // Further columns of this page start here, below the page header. On page 1 the title's height
  // is added before the title prints: header ending at 250 and a title of 300 put the later
  // columns at 550.
  column_top_ = y_;
  current_column_ = 1;
  if (page_number_ == 1)
    if (TRpCustomBand* title = FindBand(TRpBandType::rbTitle))
      column_top_ += Round(title->Size().StoredLength());
}

void TCustomBandReport::FinishPage() {
  if (y_ != -1 && page_number_ > 0) {
    const TRpPage& page = *page_;
    // The footer goes to its fixed place whatever the page holds: length 2970, bottom margin 100
    // and footers 150 give 2720. x_ goes back to the left margin because the last column may have
    // moved it.
    y_ = Round(page.Stored(TRpPage::LengthIndex) - page.Stored(TRpPage::BottomMarginIndex) - footer_space_);
    x_ = Round(page.Stored(TRpPage::LeftMarginIndex));
    if (!finished_ || options_.LastPageFooter)
      if (TRpCustomBand* footer = FindBand(TRpBandType::rbPageFooter)) PrintBandAligned(*footer);
    PrintPageOverlay();
    if (OnEndPage && !Designing()) OnEndPage(this);
  }
  // Outside the test above, so a filter also gets this call from the first StartNextPage, before
  // any page has begun.
  if (exporting_) filter_->ExportEndPage();
}

void TCustomBandReport::PrintPageOverlay() {
  // The printables placed on the report itself print on every finished page, ahead of the checks
  // that concern only the frame.
  for (TRpPrintable* printable : Printables()) printable->PrintAt(0, 0);
  if (!drawing_on_canvas_ && !exporting_) return;
  TCanvas* canvas = printer_->Canvas();
  if (canvas == nullptr) return;
  const TRpPage& page = *page_;
  const TRect rect{
      printer_->XPos(page.Stored(TRpPage::LeftMarginIndex)),
      printer_->YPos(page.Stored(TRpPage::TopMarginIndex)),
      printer_->XPos(page.Stored(TRpPage::WidthIndex) - page.Stored(TRpPage::RightMarginIndex)),
      printer_->YPos(page.Stored(TRpPage::LengthIndex) - page.Stored(TRpPage::BottomMarginIndex))};
  Frame().PaintFrame(*canvas, rect, printer_->YFactor(), printer_->XFactor());
}

// The detail band's width decides when there is one. Otherwise the columns share what margins and
// gaps leave: 1900 between the margins, two columns and a gap of 100 give (1900 - 100) / 2 = 900,
// with any remainder dropped.
Integer TCustomBandReport::ColumnWidth() const {
  if (const TRpCustomBand* detail = FindBand(TRpBandType::rbDetail))
    return static_cast<Integer>(Round(detail->Size().StoredWidth()));
  const TRpPage& page = *page_;
  const Integer columns = page.Columns();
  const auto width =
      static_cast<Integer>(Round(page.Stored(TRpPage::WidthIndex) - page.Stored(TRpPage::LeftMarginIndex) -
                                 page.Stored(TRpPage::RightMarginIndex)));
  return (width - static_cast<Integer>(Round(page.Stored(TRpPage::ColumnSpaceIndex))) * (columns - 1)) /
         columns;
}

// From the last column it starts a new page, otherwise it moves right by a column and a gap and
// back up to column_top_. With x_ 100, width 900 and gap 100, column 2 starts at 1100.
void TCustomBandReport::NextColumn() {
  const TRpPage& page = *page_;
  if (current_column_ >= page.Columns()) {
    current_column_ = 1;
    x_ = Round(page.Stored(TRpPage::LeftMarginIndex));
    StartNextPage();
  } else {
    x_ += Round(page.Stored(TRpPage::ColumnSpaceIndex)) + ColumnWidth();
    ++current_column_;
    y_ = column_top_;
  }
  SetVariable(column_number_element_, current_column_);
  // The first column of page 1 gets no column header or repeated group headers here: y_ still
  // stands where the title is to print.
  if (current_column_ == 1 && page_number_ == 1) return;
  if (TRpCustomBand* header = FindBand(TRpBandType::rbColumnHeader)) PrintBandAligned(*header);
  controller_->ReprintGroupHeaders();
}

void TCustomBandReport::ForcePageBreak() {
  if (idle_) return;
  // The skip serves for one forced break and is then used up.
  if (skip_forced_page_) {
    skip_forced_page_ = false;
    return;
  }
  // Steps through the remaining columns until a new page starts: from column 2 of 3 it takes two
  // steps, and column 3 still gets its headers on the way. As the step comes first, a break in
  // column 1 also leaves the page.
  do {
    NextColumn();
  } while (current_column_ != 1);
}

void TCustomBandReport::ForceColumnBreak() {
  if (idle_) return;
  // In column 1 the first request merely arms the break, and later ones move on. Beyond column 1 a
  // request moves on at once. RunClaimed disarms it for a new run.
  if (column_break_armed_ || current_column_ > 1)
    NextColumn();
  else
    column_break_armed_ = true;
}

void TCustomBandReport::ExportBackground(const TRect& rect, TColor color) {
  // A filled rectangle without a pen: the pen's width 0.
  TRpFrameShape shape;
  shape.Kind = TRpFrameShape::Rectangle;
  shape.Bounds = rect;
  // The fill colour travels in PenColor.
  shape.PenColor = color;
  shape.PenWidth = 0;
  ExportFrameShape(shape);
}

void TCustomBandReport::ExportBand(const TRpCustomBand& band, Extended expandedHeight, Extended y,
                                   Extended x) {
  // Without a filter the call does nothing, so bands need not ask first.
  if (filter_ != nullptr) filter_->ExportBand(band, expandedHeight, y, x);
}

}  // namespace halvoy
