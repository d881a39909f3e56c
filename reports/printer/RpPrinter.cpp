#include "reports/printer/RpPrinter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QPicture>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysTime.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PostedEvent.h"
#include "platform/ui/PrinterJob.h"
#include "platform/ui/QtText.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/pages/RpStream.h"
#include "reports/preview/RpPreviewInterface.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/printer/RpMessages.h"
#include "reports/printer/RpPrintJob.h"
#include "reports/printer/RpPrinterConsts.h"
#include "reports/printer/RpPrinterDevice.h"

namespace halvoy {

HALVOY_CLASS_IMPL(ERpError, Exception)
HALVOY_CLASS_IMPL(TRpPrinter, TPersistent)

namespace {

std::atomic<Integer> screenResolution{96};
std::atomic<bool> reportLoaded{false};

constexpr Integer kDefaultPixelsPerInch = 96;

// A device that gives fewer than a tenth of a pixel a tenth of a millimetre is taken at 96.
Integer UsablePixelsPerInch(Integer pixelsPerInch) {
  return pixelsPerInch / 254.0L < 0.1L ? kDefaultPixelsPerInch : pixelsPerInch;
}

// The screen's pixels per inch; 96 without a screen.
Integer ScreenPixelsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  const qreal dpi = screen->logicalDotsPerInchY();
  return dpi > 0 ? static_cast<Integer>(std::lround(dpi)) : 96;
}

Integer ToPixels(Extended value) {
  // Past 32 bits a position wraps as the engine's integers do.
  return static_cast<Integer>(static_cast<std::uint32_t>(Round(value)));
}

}  // namespace

const char* PrevSaveTypeExtension(TPrevSaveType type) {
  static constexpr const char* kExtensions[] = {".RPF", ".PDF", ".XLS", ".HTML",
                                                ".RTF", ".CSV", ".TXT", ".XML"};
  const auto index = static_cast<std::size_t>(type);
  if (index >= std::size(kExtensions)) throw ERangeError("Save type out of range");
  return kExtensions[index];
}

namespace {

struct THyperlinkEntry {
  String Prefix;
  TRpHyperlinkHandler Handler;
};

std::vector<THyperlinkEntry>& HyperlinkHandlers() {
  static std::vector<THyperlinkEntry> handlers;
  return handlers;
}

bool OpenWithDesktop(const String& link) { return QDesktopServices::openUrl(QUrl(ToQString(link))); }

TRpShellOpener shellOpener = &OpenWithDesktop;
TRpProgressFormClass progressFormClass = nullptr;

// Links come from page data, a loaded file among them: only web and mail addresses leave the
// program, never a path or a program the desktop would start.
bool OpenOutside(const String& link) {
  const QUrl url(ToQString(link), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) return false;
  return shellOpener(link);
}

}  // namespace

void AddRpHyperlinkHandler(const String& prefix, TRpHyperlinkHandler handler) {
  HyperlinkHandlers().push_back({prefix, handler});
}

void ClearRpHyperlinkHandlers() noexcept { HyperlinkHandlers().clear(); }

TRpShellOpener SetRpShellOpener(TRpShellOpener opener) noexcept {
  return std::exchange(shellOpener, opener != nullptr ? opener : &OpenWithDesktop);
}

TRpProgressFormClass RpProgressFormClass() noexcept { return progressFormClass; }

TRpProgressFormClass SetRpProgressFormClass(TRpProgressFormClass value) noexcept {
  return std::exchange(progressFormClass, value);
}

Integer TextPos(const String& substr, const String& text) { return AnsiPos(substr, text); }

Integer RpScreenResolution() noexcept { return screenResolution; }
void SetRpScreenResolution(Integer pixelsPerInch) noexcept { screenResolution = pixelsPerInch; }
bool RpReportLoaded() noexcept { return reportLoaded; }
void SetRpReportLoaded(bool value) noexcept { reportLoaded = value; }

TRpPrinter::TRpPrinter(IRpParentReport* parentReport, IRpPrinter* printer)
    : parentReport_(parentReport),
      printer_(printer != nullptr ? printer : ApplicationPrinter()),
      settings_(MakeOwned<TPrinterSettings>()),
      pageList_(MakeOwned<TRpPageList>(&TRpPagePicture::New)) {
  hasPrinters_ = printer_ != nullptr && !printer_->Printers().empty();
  if (parentReport_ != nullptr) {
    settings_->SetUseStandardprinter(parentReport_->UseStandardprinter());
    settings_->SetMemoryLimit(parentReport_->MemoryLimit());
  }
  // Selecting the current printer again, by its name, drops what an earlier report set on it (its
  // position, looked up in one listing and selected in the next, may be another printer's by
  // then); pages going to a file keep going there. A printer that cannot be asked is left to the
  // settings, which read nothing from it.
  if (printer_ != nullptr && !settings_->UseStandardprinter()) {
    try {
      DropDeviceMode();
    } catch (const std::exception&) {
    }
  }
  if (hasPrinters_) settings_->SetPrinter(printer_);
  topWaste_ = settings_->TopOffset();
  leftWaste_ = settings_->LeftOffset();
  xPixelsPerInch_ = yPixelsPerInch_ = kDefaultPixelsPerInch;
}

TRpPrinter::~TRpPrinter() {
  // A viewer may let go of other printers while told; it never adds itself to this one now.
  for (IRpPrinterViewer* viewer : std::exchange(viewers_, {})) viewer->PrinterDestroyed(this);
  if (state_ != TRpPrinterState::qsReady) Cleanup();
  // A job still open is dropped, not sent.
  if (job_ != nullptr) job_->AbortDoc();
}

void TRpPrinter::SetPrintJob(std::unique_ptr<IRpPrintJob> job) {
  if (job_ != nullptr) job_->AbortDoc();
  job_ = std::move(job);
}

IRpPrintJob& TRpPrinter::Job() {
  if (job_ == nullptr && printer_ != nullptr) job_ = MakePrintJob(*printer_);
  if (job_ == nullptr) throw ERpError(SRpNoPrintJob);
  return *job_;
}

bool TRpPrinter::InRange(Integer page) const noexcept {
  return (firstPage_ <= 0 || page >= firstPage_) && (lastPage_ <= 0 || lastPage_ >= page);
}

void TRpPrinter::BeginDoc() {
  // Refused before anything changes: a run under way keeps its open page, count and margins.
  if (state_ != TRpPrinterState::qsReady) throw ERpError(SRpPrinterNotReady);
  metafileCanvas_.reset();
  metafile_.reset();
  SetAvailablePages(0);
  cancelled_ = false;
  if (destination_ == TRpDestination::qdPrinter) settings_->ApplySettings();
  topWaste_ = destination_ == TRpDestination::qdPrinter ? settings_->TopOffset() : 0;
  leftWaste_ = destination_ == TRpDestination::qdPrinter ? settings_->LeftOffset() : 0;
  // A page store records pages of the paper's size: a paper of no size gives no page to record.
  if (destination_ == TRpDestination::qdPageStore && (PaperWidth() <= 0 || PaperLength() <= 0)) {
    throw ERpError(SRpNoPaperSize, {PaperWidth(), PaperLength()});
  }
  pageNumber_ = 0;
  pageCount_ = 0;
  state_ = TRpPrinterState::qsBusy;
  if (destination_ == TRpDestination::qdPageStore) {
    pageList_->SetStream(TRpStream::CreateInMemory(settings_->MemoryLimit()));
    pageList_->Clear();
    pageStream_ = pageList_->Stream();
    xPixelsPerInch_ = yPixelsPerInch_ = ScreenPixelsPerInch();
  } else {
    xPixelsPerInch_ = UsablePixelsPerInch(settings_->PixelsPerX());
    yPixelsPerInch_ = UsablePixelsPerInch(settings_->PixelsPerY());
  }
}

void TRpPrinter::StartMetafilePage() {
  metafile_ = std::make_unique<TRpPagePicture>();
  xPixelsPerInch_ = yPixelsPerInch_ = RpScreenResolution();
  // The picture's frame is the page, whatever is drawn on it: the page stretches by it.
  metafile_->Picture().setBoundingRect(QRect(0, 0, XSize(PaperWidth()), YSize(PaperLength())));
  metafileCanvas_ = std::make_unique<TCanvas>(metafile_->Picture());
  canvas_ = metafileCanvas_.get();
  PageObjects.clear();
}

void TRpPrinter::FinishMetafilePage(bool keep) {
  canvas_ = nullptr;
  metafileCanvas_.reset();
  // A page the store refuses is gone: ending the run must not try it again.
  const std::unique_ptr<TRpPagePicture> page = std::move(metafile_);
  PageObjects.clear();
  if (keep && page != nullptr) pageList_->AddPage(*page);
}

void TRpPrinter::StartPrinterPage() {
  IRpPrintJob& job = Job();
  if (job.Printing()) {
    job.NewPage();
  } else {
    job.BeginDoc(title_);
  }
  canvas_ = &job.Canvas();
  const TPoint ppi = job.PixelsPerInch();
  xPixelsPerInch_ = UsablePixelsPerInch(ppi.X);
  yPixelsPerInch_ = UsablePixelsPerInch(ppi.Y);
}

void TRpPrinter::NewPage() {
  if (state_ != TRpPrinterState::qsBusy) throw ERpError(SRpIllegalNewPage);
  if (pageNumber_ > 0) {
    if (destination_ == TRpDestination::qdPageStore || !InRange(pageCount_)) {
      // Pages outside the range were recorded only to be dropped.
      FinishMetafilePage(destination_ == TRpDestination::qdPageStore);
    } else {
      // The next printer page starts the device's new page.
      canvas_ = nullptr;
      PageObjects.clear();
    }
    SetAvailablePages(availablePages_ + 1);
  }
  ++pageCount_;
  ++pageNumber_;
  if (destination_ == TRpDestination::qdPageStore || !InRange(pageCount_)) {
    StartMetafilePage();
  } else {
    StartPrinterPage();
  }
}

void TRpPrinter::EndDoc() {
  if (state_ != TRpPrinterState::qsBusy) return;
  if (destination_ == TRpDestination::qdPrinter) {
    canvas_ = nullptr;
    // A last page outside the range was only recorded.
    metafileCanvas_.reset();
    metafile_.reset();
    PageObjects.clear();
    if (job_ != nullptr && job_->Printing()) {
      state_ = TRpPrinterState::qsFinished;
      job_->EndDoc();
    }
  } else if (pageNumber_ > 0 && metafile_ != nullptr) {
    try {
      FinishMetafilePage(true);
    } catch (...) {
      // The pages stored end the run and are listed; the last page lost is reported.
      AbortDoc();
      throw;
    }
  }
  state_ = TRpPrinterState::qsFinished;
  SetAvailablePages(availablePages_ + 1);
  ProcessMessages();
  if (destination_ == TRpDestination::qdPageStore) {
    // Also without pages: a saved empty report is a header that loads as no pages.
    if (pageList_->Stream() != nullptr) pageList_->WriteFileHeader();
  } else if (AfterPrint) {
    AfterPrint(this);
  }
}

void TRpPrinter::AbortDoc() {
  const bool running = state_ == TRpPrinterState::qsBusy;
  if (destination_ == TRpDestination::qdPrinter) {
    canvas_ = nullptr;
    if (job_ != nullptr) job_->AbortDoc();
    metafileCanvas_.reset();
    metafile_.reset();
    PageObjects.clear();
  } else {
    try {
      if (metafile_ != nullptr)
        FinishMetafilePage(parentReport_ == nullptr || !parentReport_->ExportingToFilter());
    } catch (const std::exception&) {
      // A stopped run keeps what it stored; the page the store refused goes with the rest of
      // the run, and whatever stopped the run is the failure to report.
    }
    // The pages kept are saved with the rest; the header written at the first page counts one.
    // A page the store refused, or one not kept, is no page of the run.
    if (running && pageList_->Stream() != nullptr) {
      pageList_->WriteFileHeader();
      pageCount_ = pageList_->PageCount();
    }
  }
  state_ = TRpPrinterState::qsFinished;
}

void TRpPrinter::Cleanup() {
  if (state_ == TRpPrinterState::qsBusy) Cancel();
  canvas_ = nullptr;
  metafileCanvas_.reset();
  metafile_.reset();
  PageObjects.clear();
  pageList_->SetStream(nullptr);
  pageList_->Clear();
  pageStream_ = nullptr;
  pageCount_ = 0;
  pageNumber_ = 0;
  availablePages_ = 0;
  pagesReady_ = false;
  state_ = TRpPrinterState::qsReady;
}

Integer TRpPrinter::XPos(Extended x) const { return ToPixels((x - leftWaste_) * XFactor()); }
Integer TRpPrinter::YPos(Extended y) const { return ToPixels((y - topWaste_) * YFactor()); }
Integer TRpPrinter::XSize(Extended x) const { return ToPixels(x * XFactor()); }
Integer TRpPrinter::YSize(Extended y) const { return ToPixels(y * YFactor()); }

Integer TRpPrinter::PaperWidth() const {
  return settings_->Orientation() == 1 ? settings_->PaperLength() : settings_->PaperWidth();
}

Integer TRpPrinter::PaperLength() const {
  return settings_->Orientation() == 1 ? settings_->PaperWidth() : settings_->PaperLength();
}

std::unique_ptr<TRpPagePicture> TRpPrinter::GetPage(Integer n) {
  if (state_ == TRpPrinterState::qsReady || n < 1 || n > pageCount_ || pageList_->Stream() == nullptr) {
    return nullptr;
  }
  std::unique_ptr<TRpMetafile> page = pageList_->GetPage(n);
  return std::unique_ptr<TRpPagePicture>(static_cast<TRpPagePicture*>(page.release()));
}

void TRpPrinter::SetPageNumber(Integer value) {
  if (pageNumber_ >= 1 && pageNumber_ <= pageCount_) pageNumber_ = value;
}

void TRpPrinter::Post(QObject* target, int message, NativeUInt wParam, NativeInt lParam) {
  if (target == nullptr) return;
  // A report thread's message goes to the preview on the main thread.
  QEvent* event = nullptr;
  {
    const TMakingPostedEvent making;
    event = new TRpMessage(message, wParam, lParam);
  }
  QCoreApplication::postEvent(target, event);
}

void TRpPrinter::SetAvailablePages(Integer value) {
  availablePages_ = value;
  Post(previewTarget_, RpMessagePageAvailable, static_cast<NativeUInt>(value), 0);
}

void TRpPrinter::SetProgress(Integer percent) {
  progress_ = percent;
  Post(previewTarget_, RpMessageProgress, static_cast<NativeUInt>(percent), 0);
}

void TRpPrinter::ProcessMessages() { RpProcessMessages(); }

void RpProcessMessages() {
  // The main thread's messages run there; a report thread leaves them to it.
  if (!IsMainThread()) return;
  if (TDispatcher* dispatcher = CurrentDispatcher()) {
    dispatcher->ProcessMessages();
  } else {
    QCoreApplication::processEvents();
  }
}

void TRpPrinter::Print() {
  if (client_ != nullptr && !pagesReady_ && !settings_->PrintMetaFile() &&
      state_ == TRpPrinterState::qsFinished) {
    Post(client_, RpMessagePrint, 0, 0);
    return;
  }
  if (state_ != TRpPrinterState::qsFinished || !hasPrinters_ || printing_) return;
  const Integer first = firstPage_ != 0 ? firstPage_ : 1;
  // Pages past the report's last would come out as blank sheets.
  const Integer count = pageCount_;
  const Integer last = lastPage_ != 0 ? std::min(lastPage_, count) : count;
  if (first < 1 || first > last) return;
  const bool showProgress = parentReport_ != nullptr && parentReport_->ShowProgress();
  printing_ = true;
  const struct TPrinting {
    bool& printing;
    ~TPrinting() { printing = false; }
  } printing{printing_};
  IRpPrintJob& job = Job();
  job.AbortDoc();
  settings_->ApplySettings();
  job.BeginDoc(title_);
  cancelled_ = false;
  // The progress form takes the progress messages while the pages go out; whatever was the
  // target before (a preview) has them again afterwards.
  struct TProgress {
    TRpPrinter& printer;
    QPointer<QObject> previous;
    std::unique_ptr<QObject> form;
    void Hide() {
      if (form == nullptr) return;
      form.reset();
      printer.previewTarget_ = previous;
    }
    ~TProgress() { Hide(); }
  } progress{*this, previewTarget_, nullptr};
  try {
    if (showProgress && progressFormClass != nullptr) {
      progress.form = progressFormClass(*this);
      previewTarget_ = progress.form.get();
    }
    const Extended sx = settings_->PixelsPerX() / 254.0L;
    const Extended sy = settings_->PixelsPerY() / 254.0L;
    for (Integer p = first; p <= last; ++p) {
      ProcessMessages();
      if (showProgress) {
        SetProgress(
            static_cast<Integer>(Round(static_cast<Extended>(p - first + 1) / (last - first + 1) * 100)));
      }
      SetPageNumber(p);
      if (const std::unique_ptr<TRpPagePicture> page = GetPage(p)) {
        TRect target;
        if (parentReport_ != nullptr) {
          const Extended width = parentReport_->PageWidth();
          const Extended length = parentReport_->PageLength();
          target = {static_cast<Integer>(-Round(settings_->LeftOffset() * sx)),
                    static_cast<Integer>(-Round(settings_->TopOffset() * sy)),
                    static_cast<Integer>(Round((width - settings_->LeftOffset()) * sx)),
                    static_cast<Integer>(Round((length - settings_->TopOffset()) * sy))};
        } else {
          const TSize size = job.PageSize();
          target = {0, 0, size.cx, size.cy};
        }
        job.Canvas().StretchDraw(target, page->Picture());
      }
      if (cancelled_) {
        job.AbortDoc();
        break;
      }
      if (p < last) job.NewPage();
    }
    progress.Hide();
    if (parentReport_ != nullptr) parentReport_->AfterPrint();
  } catch (...) {
    // The job ends as it stands; the failure that stopped it is the one to report.
    try {
      if (job.Printing()) job.EndDoc();
    } catch (...) {
    }
    throw;
  }
  if (job.Printing()) job.EndDoc();
}

void TRpPrinter::Load(const String& fileName) {
  if (state_ != TRpPrinterState::qsReady) Cleanup();
  // Both ends of the file are read before the printer takes anything of it: a file that fails
  // leaves no pages behind, not a count of pages that cannot be shown.
  std::unique_ptr<TRpMetafile> first;
  try {
    pageList_->LoadFromFile(fileName);
    if (pageList_->PageCount() >= 1) first = pageList_->GetPage(1);
  } catch (...) {
    Cleanup();
    throw;
  }
  pageCount_ = pageList_->PageCount();
  xPixelsPerInch_ = yPixelsPerInch_ = ScreenPixelsPerInch();
  if (first != nullptr) {
    const QRect frame = static_cast<const TRpPagePicture&>(*first).Picture().boundingRect();
    const Extended factor = XFactor();
    Int64 w = Trunc(frame.width() / factor / 10);
    Int64 h = Trunc(frame.height() / factor / 10);
    if (h < w) {
      settings_->SetOrientation(1);
      std::swap(w, h);
    } else {
      settings_->SetOrientation(0);
    }
    Int64 best = 32000;
    for (int i = static_cast<int>(TRpPaperSize::Letter); i <= static_cast<int>(TRpPaperSize::ESheet); ++i) {
      const auto paper = static_cast<TRpPaperSize>(i);
      const TRpPaperDimensions& size = PaperDimensions(paper);
      const Int64 d = std::abs(Trunc(size.Width) - w) + std::abs(Trunc(size.Length) - h);
      if (d < best) {
        settings_->SetPaperSize(paper);
        best = d;
      }
    }
  }
  pageStream_ = pageList_->Stream();
  state_ = TRpPrinterState::qsFinished;
  OnPrintSetup = nullptr;
  OnExportToFilter = nullptr;
  pagesReady_ = true;
  SetRpReportLoaded(true);
}

void TRpPrinter::Save(const String& fileName) {
  if (state_ == TRpPrinterState::qsFinished && pageList_->Stream() != nullptr)
    pageList_->SaveToFile(fileName);
}

void TRpPrinter::SetPrinterIndex(Integer index) {
  if (printer_ == nullptr) return;
  hasPrinters_ = !printer_->Printers().empty();
  if (!hasPrinters_ || settings_->UseStandardprinter()) return;
  printer_->SetPrinterIndex(index);
  DropDeviceMode();
  settings_->ReadSettings();
}

void TRpPrinter::SelectChosenPrinter(const TRpPrinterSettings& settings) {
  if (!settings.PrinterName.empty()) {
    // A printer object already on it (a new report printer starts on it; the print dialog leaves
    // it there with what was chosen in it) stays as it is, as it did without a chosen printer.
    SelectByName(settings.PrinterName);
  } else if (settings.PrinterIndex >= 0) {
    SetPrinterIndex(settings.PrinterIndex);
  }
}

void TRpPrinter::SelectByName(const String& name) {
  if (printer_ == nullptr) return;
  const std::vector<String> names = printer_->Printers();
  hasPrinters_ = !names.empty();
  if (!hasPrinters_ || settings_->UseStandardprinter()) return;
  const String listed = InstalledPrinter(names, name).name;
  if (OnPrinter(listed)) return;
  // Selected by the name the listing spells, at the queue's own defaults.
  printer_->SetPrinter(listed, String(), String(), nullptr);
  settings_->ReadSettings();
}

bool TRpPrinter::OnPrinter(const String& name) {
  String device, driver, port;
  TDevMode mode;
  try {
    return printer_->GetPrinter(device, driver, port, mode) && device == name;
  } catch (const EPrinter&) {
    // Its own printer gone (taken off the service since): not on the named one, which is listed.
    return false;
  }
}

void TRpPrinter::DropDeviceMode() {
  String device, driver, port;
  TDevMode mode;
  if (printer_->GetPrinter(device, driver, port, mode)) printer_->SetPrinter(device, driver, port, nullptr);
}

Integer TRpPrinter::PrinterIndex() const { return printer_ != nullptr ? printer_->PrinterIndex() : -1; }

bool TRpPrinter::HandleHyperlink(const String& link) {
  const String head = AnsiUpperCase(link.substr(0, 4));
  if (head == "EXT:") return OpenOutside(link.substr(4));
  const String target = head == "INT:" ? link.substr(4) : link;
  for (const THyperlinkEntry& entry : HyperlinkHandlers()) {
    if (target.compare(0, entry.Prefix.size(), entry.Prefix) == 0) {
      entry.Handler(this, target.substr(entry.Prefix.size()));
      return true;
    }
  }
  return head != "INT:" && OpenOutside(link);
}

void TRpPrinter::SetOutline(TRpOutlineNodes* nodes) {
  outline_ = nodes;
  if (nodes != nullptr) pageList_->Outline()->SetTreeNodes(nodes);
}

bool TRpPrinter::SetCopies(Integer value) { return settings_->SetCopies(value); }
bool TRpPrinter::SetOrientation(Byte value) { return settings_->SetOrientation(value); }
bool TRpPrinter::SetDuplex(bool value) { return settings_->SetDuplex(value); }
bool TRpPrinter::SetOutputBin(TRpBin value) { return settings_->SetOutputBin(value); }
bool TRpPrinter::SetPaperSize(TRpPaperSize value) { return settings_->SetPaperSize(value); }
void TRpPrinter::SetCompression(bool value) { pageList_->SetCompression(value); }

void TRpPrinter::SetShowingPreview(bool value) {
  if (showingPreview_ && !value) {
    if (state_ == TRpPrinterState::qsBusy) Cancel();
    if (AfterPreview) AfterPreview(this);
  }
  showingPreview_ = value;
}

void TRpPrinter::AddViewer(IRpPrinterViewer* viewer) {
  if (std::find(viewers_.begin(), viewers_.end(), viewer) == viewers_.end()) viewers_.push_back(viewer);
}

void TRpPrinter::RemoveViewer(IRpPrinterViewer* viewer) noexcept {
  viewers_.erase(std::remove(viewers_.begin(), viewers_.end(), viewer), viewers_.end());
}

void TRpPrinter::ClosePreview() {
  SetShowingPreview(false);
  if (client_ != nullptr) {
    TRpMessage message(RpMessagePreviewClosed, 0, reinterpret_cast<NativeInt>(this));
    QCoreApplication::sendEvent(client_, &message);
  }
}

void TRpPrinter::ShowPreview() {
  if (OnPreview) {
    OnPreview(this);
    return;
  }
  const TOwned<TRpPreviewInterface> preview(RpPreviewInterfaceClass()(nullptr));
  previewForm_ = preview->Show(this);
}

QWidget* TRpPrinter::PreviewForm() const noexcept { return previewForm_; }

void TRpPrinter::ShowPreviewModal() {
  if (OnPreview) {
    OnPreview(this);
    return;
  }
  const TOwned<TRpPreviewInterface> preview(RpPreviewInterfaceClass()(nullptr));
  preview->ShowModal(this);
}

}  // namespace halvoy
