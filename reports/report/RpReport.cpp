/*
 * Keeps a banded report's bands in print order, draws its design view and runs it to paper, to a
 * preview or through an export filter. Bands joining or leaving rebuild the list, which also tells
 * the controllers what to print and in which order. An output operation is refused while another
 * run holds idle_; otherwise it works on a new printer object in printer_. Printing and exporting
 * put the earlier printer aside and bring it back afterwards, while a preview leaves its own in
 * place for the form. Messages from the printer and the previews come back through the event
 * object to HandleMessage, which may start, cancel or clean up such an operation.
 */
#include "reports/report/RpReport.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/db/DataSet.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "reports/bands/RpBandsInit.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/preview/RpPrintDialog.h"
#include "reports/printer/RpMessages.h"
#include "reports/report/RpController.h"
#include "reports/report/RpPrinterChecks.h"
#include "reports/report/RpReportPreview.h"
#include "reports/report/RpReportThread.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TCustomBandReport, TRpBasePanel)
HALVOY_CLASS_IMPL(TBandReport, TCustomBandReport)

namespace {

// A font measured at the report's 96 pixels an inch.
QFontMetricsF MetricsOf(const TFont& font) {
  // Nothing is drawn on this image. It gives the metrics a paint device, so point sizes convert by
  // its resolution and not by a screen's: at 96 pixels an inch, 10 points are 10 * 96 / 72, about
  // 13.3 pixels.
  static const QImage device(1, 1, QImage::Format_RGB32);
  QFont qfont(ToQString(font.Name()));
  qfont.setPointSizeF(font.Size());
  qfont.setBold(font.Style().Contains(fsBold));
  qfont.setItalic(font.Style().Contains(fsItalic));
  return QFontMetricsF(qfont, &device);
}

}  // namespace

// The fonts a run measured its texts in: building a font and finding its glyphs costs more than
// measuring a text, and every control measures on every record. Kept for the thread that runs the
// report (Qt's fonts belong to their thread) and started afresh with each run, so a font installed
// in between is seen.
class TCustomBandReport::TFontMeasures {
 public:
  // Makes the calling thread the owner of the list, so it has to be called on the thread that will
  // do the measuring. From any other thread the cache would stay unused for the whole run.
  void Restart() {
    const std::lock_guard lock(mutex_);
    fonts_.clear();
    owner_ = std::this_thread::get_id();
  }

  // Gives back a copy of the metrics, because a later call may move or erase the kept entries once
  // the lock is released.
  QFontMetricsF Of(const TFont& font) {
    const std::lock_guard lock(mutex_);
    // Another thread, such as the one painting the design view during a background run, neither
    // reads nor fills the list. It pays for a new font on each call instead.
    if (std::this_thread::get_id() != owner_) return MetricsOf(font);
    const bool bold = font.Style().Contains(fsBold);
    const bool italic = font.Style().Contains(fsItalic);
    // A short linear search that compares the numbers and flags first and the name last, since the
    // string is the dearest to compare.
    for (const TMeasured& kept : fonts_)
      if (kept.size == font.Size() && kept.bold == bold && kept.italic == italic && kept.name == font.Name())
        return kept.metrics;
    // A report has a handful of fonts; a designer trying sizes should not grow the list for ever.
    if (fonts_.size() >= kKept) fonts_.erase(fonts_.begin());
    // The entry dropped for a seventeenth font is the one added earliest, however often it is
    // used, so the list holds at most 16.
    fonts_.push_back({font.Name(), font.Size(), bold, italic, MetricsOf(font)});
    return fonts_.back().metrics;
  }

 private:
  // The first four fields are the key and match what MetricsOf reads from a font. A property added
  // there has to be added here and to the search, or two different fonts would share one set of
  // metrics.
  struct TMeasured {
    String name;
    Integer size;
    bool bold;
    bool italic;
    QFontMetricsF metrics;
  };
  static constexpr std::size_t kKept = 16;
  // Guards both owner_ and fonts_, as Restart and Of may be called from different threads.
  std::mutex mutex_;
  std::thread::id owner_ = std::this_thread::get_id();
  std::vector<TMeasured> fonts_;
};

namespace {

// These three are shared by all reports in the program and have no lock. The preview is a plain
// pointer, so whoever installs it keeps it alive for as long as it is in place.
TRpPrinterChecks printer_checks;
IRpReportPreview* report_preview = nullptr;
TRpShapeExporter shape_exporter = nullptr;

}  // namespace

const TRpPrinterChecks& RpPrinterChecks() noexcept { return printer_checks; }
// After the swap the parameter holds the earlier checks, so a caller can keep the result and
// install it again later.
TRpPrinterChecks SetRpPrinterChecks(TRpPrinterChecks checks) {
  std::swap(printer_checks, checks);
  return checks;
}

IRpReportPreview* RpReportPreview() noexcept { return report_preview; }
IRpReportPreview* SetRpReportPreview(IRpReportPreview* preview) noexcept {
  std::swap(report_preview, preview);
  return preview;
}

TRpShapeExporter SetRpShapeExporter(TRpShapeExporter exporter) noexcept {
  std::swap(shape_exporter, exporter);
  return exporter;
}

// The report's messages from its printer and previews.
class TCustomBandReport::TEvents final : public QObject {
 public:
  explicit TEvents(TCustomBandReport& report) : report_(report) {}
  // The cast relies on the whole range of event types being used for TRpMessage alone. Qt delivers
  // a posted event on the thread its receiver lives in, so messages posted by a report thread are
  // handled on the thread that made the report.
  bool event(QEvent* event) override {
    if (event->type() < RpMessageProgress || event->type() > RpMessagePreview) return QObject::event(event);
    const auto& message = static_cast<const TRpMessage&>(*event);
    report_.HandleMessage(message.Message(), message.WParam, message.LParam);
    return true;
  }

 private:
  TCustomBandReport& report_;
};

// The thread exists from here on but waits for Go before it touches the report. It reads go_ and
// may write error_, so both must be initialised before thread_. The caller must already have
// claimed the run, since the thread enters RunClaimed directly.
TRpCreateReportThread::TRpCreateReportThread(TCustomBandReport& report)
    : report_(report), printer_(report.ReportPrinter()), thread_([this] {
        // Returns at once when go_ is already true, so a Go that comes before the thread gets here
        // is not lost.
        go_.wait(false);
        // An exception leaving a thread function ends the program. It is kept here and thrown
        // again by Wait on the waiting thread.
        try {
          report_.RunClaimed(false);
        } catch (...) {
          error_ = std::current_exception();
        }
      }) {}

// Go comes first, because joining a thread that still waits for it would hang. An error that Wait
// has not collected is dropped.
TRpCreateReportThread::~TRpCreateReportThread() {
  Go();
  if (thread_.joinable()) thread_.join();
}

void TRpCreateReportThread::Go() {
  go_ = true;
  go_.notify_one();
}

// Only after the join may error_ be read, as the thread can write it up to its end. The exchange
// empties it, so the error is thrown once and a second Wait returns quietly.
void TRpCreateReportThread::Wait() {
  Go();
  if (thread_.joinable()) thread_.join();
  if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
}

// ---- construction

TCustomBandReport::TCustomBandReport(TComponent* owner)
    : TRpBasePanel(owner),
      controller_(std::make_unique<TRpCustomController>(this, this, this)),
      bands_(Create<TBandReportBands>(static_cast<IRpBandReport&>(*this))),
      page_(Create<TRpPage>(static_cast<IRpReport*>(this))),
      functions_(std::make_unique<TRpEvEnvironment>()),
      description_(MakeOwned<TStringList>()),
      printer_settings_(Create<TRpPrinterSettings>()),
      last_dialog_(Create<TRpPrinterSettings>()),
      events_(std::make_unique<TEvents>(*this)),
      font_measures_(std::make_unique<TFontMeasures>()) {
  // The service is started only when both functions are installed and the first reports that it is
  // not running.
  if (printer_checks.IsSpoolerRunning && !printer_checks.IsSpoolerRunning() && printer_checks.StartSpooler)
    printer_checks.StartSpooler();
  functions_->AddVariable("PAGENUMBER", "0");
  functions_->AddVariable("COLUMNNUMBER", "0");
  functions_->AddVariable("REPORTTITLE", "''");
  // Arial 10, except where the language is Japanese: Arial has no Japanese characters, and the
  // platform's default font there does. The program's locale stands for the system's.
  if (QLocale().language() != QLocale::Japanese) {
    font_.SetName("Arial");
    font_.SetSize(10);
  }
  SetColor(clWhite);
  SetRpReportLoaded(false);
  SetRpScreenResolution(RpScreenPixelsPerInch);
  page_->SetPaperSize(CurrentPrinterPaperSize());
}

void TCustomBandReport::BeforeDestruction() {
  // A report thread still running stops at its next record and is waited for before the bands
  // it prints go.
  if (thread_ != nullptr) {
    // The request has to come before the reset. Destroying the thread object releases a thread
    // that still waits and joins it, so without the request the whole report would be run here
    // first.
    CancelRun();
    thread_.reset();
  }
  TRpBasePanel::BeforeDestruction();
}

// The loop walks a copy of the list, since a band leaving the report may change band_list_ through
// RemoveBand.
TCustomBandReport::~TCustomBandReport() {
  // The bands leave the report before it goes: none of them may reach it afterwards.
  for (TRpCustomBand* band : std::vector<TRpCustomBand*>(band_list_)) band->SetReport(nullptr);
  band_controllers_.clear();
  printer_.reset();
}

// Replaces the plain controller of the base class by one with a dataset and bands. The unchecked
// cast in AssignControllerBands depends on the main controller staying of this type.
TBandReport::TBandReport(TComponent* owner) : TCustomBandReport(owner) {
  SetMainController(std::make_unique<TRpController>(this, this, this));
}

void TCustomBandReport::SetMainController(std::unique_ptr<TRpCustomController> controller) {
  controller_ = std::move(controller);
}

// Null when the main controller is not one that has a dataset. SetDataSet ignores its value in the
// same case.
TDataSet* TCustomBandReport::DataSet() const {
  const auto* controller = dynamic_cast<const TRpController*>(controller_.get());
  return controller != nullptr ? controller->DataSet() : nullptr;
}

void TCustomBandReport::SetDataSet(TDataSet* value) {
  if (auto* controller = dynamic_cast<TRpController*>(controller_.get())) controller->SetDataSet(value);
}

bool TCustomBandReport::PrintIfEmpty() const { return controller_->PrintIfEmpty(); }
void TCustomBandReport::SetPrintIfEmpty(bool value) { controller_->SetPrintIfEmpty(value); }

void TCustomBandReport::AddRecordListener(TRpPrintable& listener) {
  controller_->AddRecordListener(listener);
}

// With several bands of one type, the first in the current list order is the one found, and so the
// one the main controller gets.
TRpCustomBand* TCustomBandReport::FindBand(TRpBandType type) const {
  for (TRpCustomBand* band : band_list_)
    if (band->BandType() == type) return band;
  return nullptr;
}

// Called on each rebuild and again before each run, so the controller sees bands and an OnNeedData
// handler set in the meantime. A band type the report lacks gives null, which also clears a band
// assigned earlier.
void TBandReport::AssignControllerBands() {
  auto& controller = static_cast<TRpController&>(MainController());
  controller.SetHeaderBand(FindBand(TRpBandType::rbTitle));
  controller.SetDetailBand(FindBand(TRpBandType::rbDetail));
  controller.SetFooterBand(FindBand(TRpBandType::rbSummary));
  controller.OnNeedData = OnNeedData;
}

void TCustomBandReport::RunController() { controller_->RunData(); }

void TBandReport::RunController() {
  AssignControllerBands();
  TCustomBandReport::RunController();
}

// Makes the controller at the first request and reuses it afterwards, copying the band's settings
// into it on each call. The reference stays valid when the list grows, because the controllers are
// held by pointer; it ends when the band is removed.
TRpController& TCustomBandReport::ControllerOf(TRpSubDetail& band) {
  auto found = std::find_if(band_controllers_.begin(), band_controllers_.end(),
                            [&band](const auto& entry) { return entry.first == &band; });
  if (found == band_controllers_.end()) {
    band_controllers_.emplace_back(&band, std::make_unique<TRpController>(&band, this, &band));
    found = std::prev(band_controllers_.end());
  }
  // The band keeps what it hands to its controller.
  TRpController& controller = *found->second;
  controller.SetMaster(band.Master());
  controller.SetDataSet(band.DataSet());
  controller.SetDetailBand(&band);
  controller.SetHeaderBand(band.HeaderBand());
  controller.SetFooterBand(band.FooterBand());
  controller.SetPrintBefore(band.PrintBefore());
  controller.SetPrintIfEmpty(band.PrintIfEmpty());
  controller.OnNeedData = band.OnNeedData;
  band.SetBandController(&controller);
  return controller;
}

// ---- bands

TRpCustomBand* TCustomBandReport::CreateBand(TRpBandType type) {
  TComponent* owner = Owner() != nullptr ? Owner() : this;
  TRpBand* band = Create<TRpBand>(owner);
  // Type and name are set before the band joins the report, so it belongs there with its final
  // type from the start, which is what the list is sorted by.
  band->SetBandType(type);
  String stem = BandTypeNameStem(type);
  if (!stem.empty() && stem[0] == 'T') stem = "T" + stem;
  band->SetName(UniqueComponentName(owner, stem));
  band->SetReport(this);
  return band;
}

// A band already on the list is not added twice, but the list is still rebuilt.
void TCustomBandReport::InsertBand(TRpCustomBand& band) {
  if (std::find(band_list_.begin(), band_list_.end(), &band) == band_list_.end()) band_list_.push_back(&band);
  RebuildBandList();
}

void TCustomBandReport::RemoveBand(TRpCustomBand& band) {
  // The erasures come before the rebuild, which picks the main controller's bands from band_list_
  // and would otherwise assign the removed band again.
  std::erase(band_list_, &band);
  // A sub-detail's controller goes with the band.
  std::erase_if(band_controllers_,
                [&band](const auto& entry) { return static_cast<TRpCustomBand*>(entry.first) == &band; });
  RebuildBandList();
}

// Does nothing while the report loads, when parents and types may still be missing; Loaded catches
// up. The rebuilding_ flag stops a nested call, which would replace the list while the outer call
// is still reading it.
void TCustomBandReport::RebuildBandList() {
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying) || rebuilding_) return;
  rebuilding_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{rebuilding_};
  // The controllers need their bands and their nesting before ListBands walks them further down.
  AssignControllerBands();
  controller_->RebuildTree();
  std::vector<TRpCustomBand*> list;
  auto addType = [&](TRpBandType type) {
    for (TRpCustomBand* band : band_list_)
      if (band->BandType() == type) ListWithChildren(list, band);
  };
  // Bands of one type keep their order among themselves. A page footer, title and page header
  // inserted in that order come out as page header, title, page footer.
  addType(TRpBandType::rbPageHeader);
  if (FindBand(TRpBandType::rbTitle) != nullptr) addType(TRpBandType::rbTitle);
  addType(TRpBandType::rbColumnHeader);
  controller_->ListBands(list);
  addType(TRpBandType::rbPageFooter);
  for (TRpCustomBand* band : band_list_)
    if (std::find(list.begin(), list.end(), band) == list.end()) ListWithChildren(list, band);
  // Child bands listed under no parent keep their place at the end.
  for (TRpCustomBand* band : band_list_)
    if (std::find(list.begin(), list.end(), band) == list.end()) list.push_back(band);
  // By now the new list holds all bands of the old one. It is moved in last because FindBand and
  // the loops above still read band_list_.
  band_list_ = std::move(list);
  LayoutBands();
}

namespace {

// The type a band takes its width from: a child band's first ancestor that is no child.
TRpBandType LayoutType(const TRpCustomBand& band) {
  const TRpCustomBand* current = &band;
  // The limit ends the walk if child bands name each other as parents in a circle. A child of a
  // child of a title band yields rbTitle after two steps.
  for (int depth = 0; depth < 64; ++depth) {
    const auto* child = dynamic_cast<const TRpChildBand*>(current);
    if (child == nullptr || child->ParentBand() == nullptr) break;
    current = child->ParentBand();
  }
  return current->BandType();
}

// These types span the page between its margins whatever the number of columns. The others get the
// width of one column.
bool FullWidth(TRpBandType type) {
  return type == TRpBandType::rbTitle || type == TRpBandType::rbPageHeader ||
         type == TRpBandType::rbPageFooter || type == TRpBandType::rbSummary ||
         type == TRpBandType::rbOverlay;
}

}  // namespace

void TCustomBandReport::LayoutBands() {
  if (band_list_.empty() || ComponentState().Contains(csDestroying) || ComponentState().Contains(csLoading))
    return;
  const TRpPage& page = *page_;
  const Integer columns = page.Columns();
  const Integer left = page_->PixelsOf(page.Stored(TRpPage::LeftMarginIndex), true);
  // The margins are added before the conversion to pixels, so their sum is rounded once at most.
  const Integer margins =
      page_->PixelsOf(page.Stored(TRpPage::LeftMarginIndex) + page.Stored(TRpPage::RightMarginIndex), true);
  const Integer space = page_->PixelsOf(page.Stored(TRpPage::ColumnSpaceIndex), true);
  const Integer width = BoundsRect().Width();
  // With a width of 800, margins of 80 together, a space of 10 and 2 columns this is (800 - 80 -
  // 10) / 2 = 355. The division drops a remainder, so the columns may fall a few pixels short of
  // the right margin.
  const Integer column = (width - margins - space * (columns - 1)) / columns;
  Integer top = page_->PixelsOf(page.Stored(TRpPage::TopMarginIndex), false);
  for (TRpCustomBand* band : band_list_) {
    const Integer height = band->BoundsRect().Height();
    const Integer bandWidth = FullWidth(LayoutType(*band)) ? width - margins : column;
    // Tells the band that the bounds that follow come from the layout. The guard clears the flag
    // again even if SetBounds throws.
    band->SetLayingOut(true);
    struct TBack {
      TRpCustomBand& band;
      ~TBack() { band.SetLayingOut(false); }
    } back{*band};
    band->SetBounds(left, top, bandWidth, height);
    // Bands are stacked without gaps: from a top of 38, heights of 40 and 20 put the second band
    // at 78 and a third at 98.
    top += height;
  }
}

// Several changes before the next paint lead to one repaint, since Paint is what clears the flag.
// The page picture is dropped because it shows the state before the change.
void TCustomBandReport::MarkPageStale() {
  if (page_stale_) return;
  page_stale_ = true;
  page_picture_.reset();
  Repaint();
}

void TCustomBandReport::SetExportFilter(TRpExportFilter* filter) noexcept {
  filter_ = filter;
  exporting_ = filter != nullptr;
}

// The base call comes first: both calls after it return at once while csLoading is set.
void TCustomBandReport::Loaded() {
  TRpBasePanel::Loaded();
  RebuildBandList();
  LayoutBands();
}

void TCustomBandReport::Notification(TComponent* component, TOperation operation) {
  TRpBasePanel::Notification(component, operation);
}

// ---- design look

void TCustomBandReport::Paint(TCanvas& canvas) {
  TRpBasePanel::Paint(canvas);
  // Cleared before the drawing, so a change that arrives while painting can ask for another
  // repaint.
  page_stale_ = false;
  // The picture is stretched over the whole control and drawn first, which leaves ruler, margins,
  // frame and column lines visible on top of it.
  if (page_picture_ != nullptr) {
    const TRect bounds = BoundsRect();
    canvas.StretchDraw({0, 0, bounds.Width(), bounds.Height()}, page_picture_->Picture());
  }
  if (page_->Ruler()) PaintRuler(canvas, Units());
  PaintMargins(canvas);
  PaintPageFrame(canvas);
  PaintColumnLines(canvas);
}

// Relative to the control's own corner, not to its parent: a control 800 wide with side margins of
// 40 gives 40 and 760.
TRect TCustomBandReport::MarginRect() const {
  const TRpPage& page = *page_;
  const TRect bounds = BoundsRect();
  return {page.PixelsOf(page.Stored(TRpPage::LeftMarginIndex), true),
          page.PixelsOf(page.Stored(TRpPage::TopMarginIndex), false),
          bounds.Width() - page.PixelsOf(page.Stored(TRpPage::RightMarginIndex), true),
          bounds.Height() - page.PixelsOf(page.Stored(TRpPage::BottomMarginIndex), false)};
}

void TCustomBandReport::PaintMargins(TCanvas& canvas) {
  const TRpDesignSettings& settings = DesignSettings();
  // Without the clear brush the rectangle would be filled and cover the page picture.
  canvas.Brush().SetStyle(bsClear);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(settings.MarginStyle);
  canvas.Pen().SetColor(settings.MarginColor);
  canvas.Rectangle(MarginRect());
}

void TCustomBandReport::PaintPageFrame(TCanvas& canvas) {
  // Pixels for one unit of the frame at the current zoom. At 96 pixels an inch a zoom of 100 gives
  // 96 / 254, about 0.378, and a zoom of 50 half of that.
  const Extended factor = Zoom() * (static_cast<Extended>(RpScreenPixelsPerInch) / 254) / 100;
  Frame().PaintFrame(canvas, MarginRect(), factor, factor);
}

void TCustomBandReport::PaintColumnLines(TCanvas& canvas) {
  const TRpPage& page = *page_;
  const Integer columns = page.Columns();
  if (columns < 2) return;
  const TRect margins = MarginRect();
  const Integer space = page.PixelsOf(page.Stored(TRpPage::ColumnSpaceIndex), true);
  const Integer column = (margins.Width() - space * (columns - 1)) / columns;
  const TRpDesignSettings& settings = DesignSettings();
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(settings.MarginStyle);
  canvas.Pen().SetColor(settings.MarginColor);
  for (Integer i = 1; i < columns; ++i) {
    // The right edge of column i. With a left margin of 40, columns of 355 and a space of 10, the
    // first gap lies between 395 and 405. Both edges are marked by short lines within the top
    // margin only.
    const Integer end = margins.Left + i * column + (i - 1) * space;
    for (const Integer x : {end, end + space}) {
      canvas.MoveTo(x, 0);
      canvas.LineTo(x, margins.Top);
    }
  }
}

// ---- measures

void TCustomBandReport::SetZoom(Integer value) {
  // A zoom out of range is ignored and the old one stays.
  if (value < 1 || value > 300) return;
  TRpBasePanel::SetZoom(value);
  // The page takes the zoom before its size goes to the control and before the bands are laid out,
  // as the conversion to pixels depends on it.
  page_->SetZoom(value);
  page_->PushToControl();
  LayoutBands();
}

TRpUnit TCustomBandReport::Units() const { return page_->Units(); }

// The unit goes to the page, the bands, the controls on them and the controls placed directly on
// the report, so that their sizes are all read in the same one.
void TCustomBandReport::SetUnits(TRpUnit value) {
  page_->SetUnits(value);
  for (TRpCustomBand* band : band_list_) {
    band->Size().SetUnits(value);
    for (TRpPrintable* printable : band->Printables()) printable->Size().SetUnits(value);
  }
  for (TRpPrintable* printable : Printables()) printable->Size().SetUnits(value);
}

void TCustomBandReport::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TRpBasePanel::SetBounds(left, top, width, height);
  // Only a custom paper size follows the control. page_ is null until the constructor has made it,
  // and ParentUpdating marks bounds that come from the page itself, which must not be written back
  // to it.
  if (page_ != nullptr && page_->PaperSize() == TRpPaperSize::Custom && !page_->ParentUpdating()) {
    // The new width and height are pixels, so the page is switched to pixels for the two
    // assignments and then back to its own unit.
    page_->UseTemporaryPixels();
    page_->SetWidth(width);
    page_->SetLength(height);
    page_->RestoreUnits();
  }
  LayoutBands();
}

void TCustomBandReport::OrientationChanged(TRpOrientation value) {
  printer_settings_->Orientation = static_cast<Byte>(value);
}

void TCustomBandReport::RestartFontMeasures() { font_measures_->Restart(); }

Integer TCustomBandReport::TextWidthOf(const TFont& font, const String& text) {
  // The cast cuts the fraction and the extra pixel makes up for it: 52.7 becomes 53, and an exact
  // 52 becomes 53 too, so a text is not measured narrower than it is.
  return static_cast<Integer>(font_measures_->Of(font).horizontalAdvance(ToQString(text))) + 1;
}

Integer TCustomBandReport::TextHeightOf(const TFont& font, const String&) {
  return static_cast<Integer>(font_measures_->Of(font).height());
}

IRpPrintSurface* TCustomBandReport::Printer() const { return printer_.get(); }

Extended TCustomBandReport::PageWidth() const { return page_->Stored(TRpPage::WidthIndex); }
Extended TCustomBandReport::PageLength() const { return page_->Stored(TRpPage::LengthIndex); }

// ---- output operations

bool RunRpPrintDialog(IRpPrinter* device, const TRpPrintDialogSetup& setup, TRpPrintDialogChoices& choices) {
  // The dialog lives for this call only. When it is cancelled the result is false and choices
  // stays as it was passed in.
  const TOwned<TRpPrintDialog> dialog(Create<TRpPrintDialog>(nullptr));
  if (device != nullptr) dialog->Printer = device;
  dialog->Options = {poPageNums, poWarning};
  dialog->MinPage = setup.MinPage;
  dialog->MaxPage = setup.MaxPage;
  if (setup.RangeSelected) {
    dialog->PrintRange = prPageNums;
    dialog->FromPage = setup.MinPage;
    dialog->ToPage = setup.MaxPage;
  }
  dialog->SetCopies(setup.Copies);
  if (!dialog->Execute()) return false;
  // The queue the dialog ended on went to the printer object; the choice names it, with its
  // position in one listing. A printer object that writes a file keeps the report's printer.
  choices.PrinterIndex = setup.PrinterIndex;
  choices.PrinterName = setup.PrinterName;
  if (!dialog->DeviceName().empty() && dialog->Printer != nullptr) {
    const TListedPrinter listed = FindListedPrinter(dialog->Printer->Printers(), dialog->DeviceName());
    choices.PrinterIndex = listed.index;
    // Gone already: the print says so.
    choices.PrinterName = listed.index >= 0 ? listed.name : dialog->DeviceName();
  }
  choices.Copies = dialog->Copies();
  choices.Orientation = dialog->Orientation == DMORIENT_LANDSCAPE ? 1 : 0;
  choices.Range = dialog->PrintRange == prPageNums    ? TRpPrintDialogChoices::Pages
                  : dialog->PrintRange == prSelection ? TRpPrintDialogChoices::Selection
                                                      : TRpPrintDialogChoices::All;
  choices.FromPage = dialog->FromPage;
  choices.ToPage = dialog->ToPage;
  choices.Collate = dialog->Collate != 0;
  choices.Duplex = dialog->Duplex;
  choices.ExtendedDuplex = dialog->DuplexCode;
  choices.PrintQuality = dialog->PrintQuality;
  choices.ColorOption = dialog->ColorOption;
  choices.BinCode = dialog->OutputBin;
  choices.PaperCode = dialog->PaperSize;
  return true;
}

// False means that a run is under way and the current printer was left alone. After true, pointers
// to the earlier printer are dead.
bool TCustomBandReport::MakePrinter() {
  if (!idle_) return false;
  // The target is taken from the old printer before it goes and given to the new one, so its
  // messages reach the same receiver.
  QObject* target = printer_ != nullptr ? printer_->PreviewTarget() : nullptr;
  printer_.reset();
  printer_ = std::make_unique<TRpPrinter>(static_cast<IRpParentReport*>(this), printer_device_);
  printer_->SetPreviewTarget(target);
  printer_->AfterPreview = MakeMethod<&TCustomBandReport::RaiseAfterPreview>(this);
  printer_->AfterPrint = MakeMethod<&TCustomBandReport::RaiseAfterPrint>(this);
  return true;
}

// Handlers receive the report as the sender, whichever object raised the printer's event.
void TCustomBandReport::RaiseAfterPreview(TObject*) {
  if (AfterPreview) AfterPreview(this);
}

void TCustomBandReport::RaiseAfterPrint(TObject*) {
  if (OnAfterPrint) OnAfterPrint(this);
}

void TCustomBandReport::AfterPrint() { RaiseAfterPrint(nullptr); }

// Only asks for the end: the run may still be going when this returns, so the printer must not be
// freed on the strength of it.
void TCustomBandReport::CancelRun() {
  if (idle_) return;
  cancel_request_ = true;
  if (printer_ != nullptr) printer_->Cancel();
}

void TCustomBandReport::PrintToPrinter() {
  bool ok = true;
  if (printer_checks.CheckPrinter) {
    try {
      ok = printer_checks.CheckPrinter(*this);
    } catch (const std::exception&) {
      ok = true;  // a check that fails does not stop the print
    }
  }
  // Tested after the check, because that is code of the program and may have started a run itself.
  if (!idle_) return;
  // Pages of an open preview live in this printer, so it is put aside and not replaced.
  std::unique_ptr<TRpPrinter> kept = std::move(printer_);
  struct TPutBack {
    TCustomBandReport& report;
    std::unique_ptr<TRpPrinter>& kept;
    std::unique_ptr<QObject> progress;
    // The order matters on all ways out: the printer goes before the progress object it sends to,
    // and only then does the earlier printer return.
    ~TPutBack() {
      report.printer_.reset();
      progress.reset();
      report.printer_ = std::move(kept);
    }
  } back{*this, kept, nullptr};
  // printer_ is empty here, so MakePrinter carries no target over and this print does not report
  // to an open preview.
  if (!MakePrinter() || !printer_->HasPrinters() || !ok) return;
  printer_->SetDestination(TRpDestination::qdPrinter);
  if (show_progress_ && report_preview != nullptr) {
    back.progress = report_preview->ShowProgress(*printer_, {});
    printer_->SetPreviewTarget(back.progress.get());
  }
  RunReport(false);
}

// Needs a printer that MakePrinter has just made. Pages are stored and not sent to a device, and
// the printer's messages go to the event object, which brings page 1 into the design view.
void TCustomBandReport::PreparePreviewPrinter() {
  TRpPrinter& printer = *printer_;
  printer.SetDestination(TRpDestination::qdPageStore);
  printer.SetClient(events_.get());
  printer.OnPrintSetup = MakeMethod<&TCustomBandReport::AskSettingsFromPrinter>(this);
  printer.SetTitle(report_title_);
  if (OnPreview) printer.OnPreview = OnPreview;
}

void TCustomBandReport::ShowPreviewOf(TRpPrinter& printer, bool modal) {
  // The printer asks its OnPreview or else the preview interface class in place.
  modal ? printer.ShowPreviewModal() : printer.ShowPreview();
}

void TCustomBandReport::StartBackgroundPreview(bool modal) {
  if (printer_ != nullptr && printer_->ShowingPreview()) return;
  // An earlier report thread may still be printing on the printer that MakePrinter is about to
  // replace.
  WaitForBackgroundRunQuietly();
  if (!MakePrinter() || printer_->ShowingPreview()) return;
  PreparePreviewPrinter();
  TRpPrinter& printer = *printer_;
  // The printer is set up here, before the form that reads it is built; the run leaves it so.
  TransferPrinterSettings();
  // Running from here on: a preview closed before the thread starts, or another output
  // operation, must not free the printer the thread is about to print on.
  if (!ClaimRun()) return;
  settings_transferred_ = true;
  try {
    thread_ = std::make_unique<TRpCreateReportThread>(*this);
  } catch (const std::exception&) {
    // Takes the claim back, or later output operations would be refused as if a run were under
    // way.
    settings_transferred_ = false;
    idle_ = true;
    return;  // no thread: no preview
  }
  // The run starts once the form is built: when it is shown (or failed to show), or else when the
  // application's loop first runs, as in a modal form or an OnPreview that waits for the pages.
  // The timer goes with this call, so it cannot start a later run.
  TRpCreateReportThread* const started = thread_.get();
  // While the form was open another call may have replaced or freed the thread. Comparing the
  // pointers keeps go from touching a dead one, and calling it twice does no harm.
  const auto go = [this, started] {
    if (thread_.get() == started) started->Go();
  };
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, events_.get(), go);
  start.start(0);
  try {
    ShowPreviewOf(printer, modal);
  } catch (...) {
    // The thread is released even if the form failed to show. Otherwise it would wait on and keep
    // the run claimed.
    go();
    throw;
  }
  go();
}

void TCustomBandReport::WaitForBackgroundRun() {
  if (thread_ == nullptr) return;
  // Taken out of thread_ before waiting, so an error thrown by Wait leaves no finished thread
  // behind and a later call returns at once.
  const std::unique_ptr<TRpCreateReportThread> thread = std::move(thread_);
  thread->Wait();
}

// For callers about to start a new output, which an error of the earlier run should not stop.
void TCustomBandReport::WaitForBackgroundRunQuietly() {
  try {
    WaitForBackgroundRun();
  } catch (const std::exception&) {
  }
}

void TCustomBandReport::PreviewAndWait() {
  if (printer_ != nullptr && printer_->ShowingPreview()) return;
  if (create_in_bg_thread_) return StartBackgroundPreview(false);
  WaitForBackgroundRunQuietly();
  if (!MakePrinter() || printer_->ShowingPreview()) return;
  PreparePreviewPrinter();
  TRpPrinter& printer = *printer_;
  TransferPrinterSettings();
  try {
    // The form is shown before the run and not modally, so control comes back here to make the
    // pages it will show.
    ShowPreviewOf(printer, false);
    RunReport(false);
    printer.SetPagesReady(true);
  } catch (...) {
    // The printer goes only after its form closed: closing it reaches the printer.
    const std::unique_ptr<TRpPrinter> failed = std::move(printer_);
    // The reference is still good, as failed now owns the printer. With printer_ empty, the
    // message sent by the closing form finds no printer to free.
    QObject* target = printer.PreviewTarget();
    QWidget* form = printer.PreviewForm() != nullptr ? printer.PreviewForm() : qobject_cast<QWidget*>(target);
    if (form != nullptr) form->close();
    throw;
  }
  RaiseAfterPreview(nullptr);
  if (printer.Cancelled()) {
    printer_.reset();
    return;
  }
  // The preview frees the printer (message 1028) or switches it off when it closes.
  while (printer_ != nullptr && printer_->ShowingPreview() && !QCoreApplication::closingDown())
    RpProcessMessages();
}

void TCustomBandReport::AskPrinterSettings() {
  // The tag stays 1 when the dialog is cancelled and returns to 0 only after the choices are
  // stored.
  SetTag(1);
  TRpPrintDialogSetup setup;
  // The number of pages is known only once a run has finished. A printer with 12 pages makes the
  // dialog open with the range 1 to 12.
  if (printer_ != nullptr && printer_->State() == TRpPrinterState::qsFinished) {
    setup.MinPage = 1;
    setup.MaxPage = printer_->PageCount();
    setup.RangeSelected = true;
  }
  setup.PrinterIndex = printer_settings_->PrinterIndex;
  setup.PrinterName = printer_settings_->PrinterName;
  setup.Orientation = static_cast<Byte>(page_->Orientation());
  setup.Copies = printer_settings_->Copies;
  TRpPrintDialogChoices choices;
  const bool confirmed = report_preview != nullptr ? report_preview->AskPrinterSettings(*this, setup, choices)
                                                   : RunRpPrintDialog(printer_device_, setup, choices);
  if (!confirmed) return;
  printer_settings_->Copies = choices.Copies;
  printer_settings_->PrinterIndex = choices.PrinterIndex;
  printer_settings_->PrinterName = choices.PrinterName;
  page_->SetOrientation(static_cast<TRpOrientation>(choices.Orientation));
  TRpPrinterSettings& last = *last_dialog_;
  last.CustomBinCode = choices.BinCode;
  last.ExtendedDuplex = choices.ExtendedDuplex;
  last.PrintQuality = choices.PrintQuality;
  last.Collate = choices.Collate ? 1 : 0;
  last.ColorOption = choices.ColorOption;
  last.Copies = choices.Copies;
  last.Orientation = choices.Orientation;
  last.FirstPage = choices.FromPage;
  last.LastPage = choices.ToPage;
  last.PrinterIndex = choices.PrinterIndex;
  last.PrinterName = choices.PrinterName;
  last.Duplex = choices.Duplex;
  last.CustomPaperCode = choices.PaperCode;
  last.OutputBin = printer_settings_->OutputBin;
  // Codes above 255 are compared with 256 taken off, so 263 is looked up as 7. If no bin has the
  // code, OutputBin keeps the value from the printer settings, while CustomBinCode holds the code
  // as chosen.
  const Integer bin = choices.BinCode > 255 ? choices.BinCode - 256 : choices.BinCode;
  for (Integer i = 0; i < RpBinCount; ++i)
    if (BinCode(static_cast<TRpBin>(i)) == bin) {
      last.OutputBin = static_cast<TRpBin>(i);
      break;
    }
  // Only an explicit page range is stored. All pages and a selection both give 0 and 0, which
  // clears a range left by an earlier dialog.
  const bool range = choices.Range == TRpPrintDialogChoices::Pages;
  printer_settings_->FirstPage = range ? choices.FromPage : 0;
  printer_settings_->LastPage = range ? choices.ToPage : 0;
  SetTag(0);
}

void TCustomBandReport::ExportReport(TRpExportFilter& filter) {
  if (!idle_) return;
  SetExportFilter(&filter);
  filter.SetReport(static_cast<IRpBandReport*>(this));
  filter.SetPrinter(printer_.get());
  drawing_on_canvas_ = false;
  std::unique_ptr<TRpPrinter> kept = std::move(printer_);
  struct TBack {
    TCustomBandReport& report;
    TRpExportFilter& filter;
    std::unique_ptr<TRpPrinter>& kept;
    std::unique_ptr<QObject> progress;
    // Runs on an error too. The filter loses its pointers to the report and the printer, so it can
    // outlive both.
    ~TBack() {
      report.printer_.reset();
      progress.reset();
      report.SetExportFilter(nullptr);
      report.drawing_on_canvas_ = true;
      report.printer_ = std::move(kept);
      filter.SetReport(nullptr);
      filter.SetPrinter(nullptr);
    }
  } back{*this, filter, kept, nullptr};
  // Made directly and not by MakePrinter, so the report's after-preview and after-print handlers
  // are not connected to this printer.
  printer_ = std::make_unique<TRpPrinter>(static_cast<IRpParentReport*>(this), printer_device_);
  if (show_progress_ && report_preview != nullptr) {
    back.progress = report_preview->ShowProgress(*printer_, "Export Progress");
    printer_->SetPreviewTarget(back.progress.get());
  }
  RunReport(false);
}

void TCustomBandReport::HandleMessage(int message, NativeUInt wParam, NativeInt) {
  switch (message) {
    case RpMessagePageAvailable:
      // The design view shows the first page only, so messages about later pages are ignored. The
      // printer may be gone when the message arrives, which leaves no picture.
      if (wParam == 1) {
        page_picture_ = printer_ != nullptr ? printer_->GetPage(1) : nullptr;
        Repaint();
      }
      break;
    case RpMessagePrint: PrintToPrinter(); break;
    case RpMessagePreviewClosed:
      // A run still under way is using the printer, so closing the preview then only cancels it.
      // The printer is freed here when nothing runs.
      if (!idle_) {
        CancelRun();
      } else if (printer_ != nullptr) {
        // Sent by the printer as its last act of closing the preview: it touches nothing after.
        if (printer_->ShowingPreview()) printer_->SetShowingPreview(false);
        printer_.reset();
      }
      break;
    case RpMessagePreview: PreviewAndWait(); break;
    default: break;
  }
}

// Does nothing outside an export or when the program has installed no shape exporter.
void TCustomBandReport::ExportFrameShape(const TRpFrameShape& shape) {
  if (filter_ != nullptr && shape_exporter != nullptr) shape_exporter(*filter_, shape);
}

}  // namespace halvoy
