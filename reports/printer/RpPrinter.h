// The report printer: the output device of one report run. Pages are painted on its canvas and go
// either straight to a print job or into a page store, from which they are previewed, printed,
// saved and loaded again. Previews and the report learn of progress and new pages through posted
// messages (RpMessages.h).
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Persistent.h"
#include "reports/printer/PaperTables.h"
#include "reports/printer/RpPrintSurface.h"

class QObject;
class QWidget;

namespace halvoy {

class IRpPrinter;
class IRpPrintJob;
class TCanvas;
class TPrinterSettings;
class TRpPrinterSettings;
class TRpOutlineNodes;
class TRpPageList;
class TRpPagePicture;
class TRpStream;

HALVOY_EXCEPTION(ERpError, Exception)

enum class TRpDestination : Byte { qdPageStore, qdPrinter };
enum class TRpPrinterState : Byte { qsReady, qsBusy, qsFinished };
// Declared here for the previews, the bands and the export filters.
enum class TRpZoomState : Byte { rpZoomToFit, rpZoomToWidth, rpZoomOther, rpZoom100 };
enum class TRpHyperlinkEventType : Byte { heCursorMoveOver, heCursorMoveAway, heGoto, heGotoNewWindow };
enum class TRpBandType : Byte {
  rbTitle,
  rbPageHeader,
  rbDetail,
  rbPageFooter,
  rbSummary,
  rbGroupHeader,
  rbGroupFooter,
  rbSubDetail,
  rbColumnHeader,
  rbOverlay,
  rbWild,
  rbChild
};
enum class TPrevSaveType : Byte { stRPF, stPDF, stXL, stHTML, stRTF, stCSV, stASCII, stXML };
enum class TExportType : Byte { exptText, exptNumeric, exptFormula };
// ".RPF", ".PDF", ".XLS", ".HTML", ".RTF", ".CSV", ".TXT", ".XML".
const char* PrevSaveTypeExtension(TPrevSaveType type);

using TRpAfterPrintEvent = TMethod<void(TObject* Sender)>;
using TRpAfterPreviewEvent = TMethod<void(TObject* Sender)>;
using TRpProgressUpdateEvent = TMethod<void(TObject* Sender, Integer Progress)>;
using TRpPageAvailableEvent = TMethod<void(TObject* Sender, Integer PageNum)>;
using TRpPreviewHyperlinkEvent =
    TMethod<void(TObject* Sender, TRpHyperlinkEventType EventType, const String& Link, bool& Handled)>;

// What the printer needs of the report that made it (the report component implements it).
class IRpParentReport {
 public:
  virtual ~IRpParentReport() = default;
  virtual bool UseStandardprinter() const = 0;
  virtual Integer MemoryLimit() const = 0;
  virtual bool ShowProgress() const = 0;
  // The report's page in tenths of a millimetre.
  virtual Extended PageWidth() const = 0;
  virtual Extended PageLength() const = 0;
  // The report hands its content to an export filter instead of keeping pages.
  virtual bool ExportingToFilter() const = 0;
  // Fires the report's AfterPrint event, when it has one.
  virtual void AfterPrint() = 0;
  // How a preview of the report starts zoomed; a preview zooms to the width for rpZoomToWidth.
  virtual TRpZoomState PrevInitialZoom() const { return TRpZoomState::rpZoomOther; }
};

// The screen resolution reports lay pages out at (set by a new report; 96 until then), and whether
// the pages shown come from a loaded file.
Integer RpScreenResolution() noexcept;
void SetRpScreenResolution(Integer pixelsPerInch) noexcept;
bool RpReportLoaded() noexcept;
void SetRpReportLoaded(bool value) noexcept;

class TRpPrinter;

// A window showing a printer's pages. The printer tells the viewers it knows of when it goes, so
// that they drop it instead of keeping a dangling one, whichever window is its preview target by
// then (printing makes the progress form the target).
class IRpPrinterViewer {
 public:
  virtual void PrinterDestroyed(TRpPrinter* printer) noexcept = 0;

 protected:
  ~IRpPrinterViewer() = default;
};

// A handler of links that start with its prefix: it gets the printer and the rest of the link.
using TRpHyperlinkHandler = TMethod<void(TRpPrinter* Printer, const String& Rest)>;
// The engine-wide hyperlink handlers, tried in the order they were added.
void AddRpHyperlinkHandler(const String& prefix, TRpHyperlinkHandler handler);
void ClearRpHyperlinkHandlers() noexcept;
// Opens a link outside the program (the desktop's handler for its scheme); tests put their own in
// place. Only links of the schemes http, https and mailto ever reach it.
using TRpShellOpener = bool (*)(const String& link);
TRpShellOpener SetRpShellOpener(TRpShellOpener opener) noexcept;

// Makes and shows the progress form of a print of stored pages (Print), which is the printer's
// preview target while the pages go out. The standard preview puts its form in place; without
// one a print shows none.
using TRpProgressFormClass = std::unique_ptr<QObject> (*)(TRpPrinter& printer);
TRpProgressFormClass RpProgressFormClass() noexcept;
// Gives back the one replaced.
TRpProgressFormClass SetRpProgressFormClass(TRpProgressFormClass value) noexcept;

// Lets the application handle pending messages; nothing on another thread than the main one.
void RpProcessMessages();

// The 1-based position of substr in text, 0 when absent; stepping over double-byte characters.
Integer TextPos(const String& substr, const String& text);

// The controls, bands and frames of a run draw on it through IRpPrintSurface.
class TRpPrinter : public TPersistent, public IRpPrintSurface {
  HALVOY_CLASS(TRpPrinter, TPersistent)
 public:
  // printer: the printer object to print on; the application's printer when null.
  explicit TRpPrinter(IRpParentReport* parentReport = nullptr, IRpPrinter* printer = nullptr);
  ~TRpPrinter() override;

  void BeginDoc();
  void NewPage();
  void EndDoc();
  void AbortDoc();
  void Cancel() noexcept { cancelled_ = true; }
  void Cleanup();

  // Report positions and sizes (tenths of a millimetre) in device pixels.
  Integer XPos(Extended x) const override;
  Integer YPos(Extended y) const override;
  Integer XSize(Extended x) const override;
  Integer YSize(Extended y) const override;
  // The page as oriented, in tenths of a millimetre.
  Integer PaperWidth() const;
  Integer PaperLength() const;

  // A copy of page n from the page store, owned by the caller; null unless a run is under way or
  // finished and 1 <= n <= PageCount.
  std::unique_ptr<TRpPagePicture> GetPage(Integer n);
  // Prints the stored pages, with the progress form when the report shows progress; nothing
  // while a print is under way.
  void Print();
  void Load(const String& fileName);
  void Save(const String& fileName);

  void SetPrinterIndex(Integer index);
  Integer PrinterIndex() const;
  // The printer a report's settings chose: by its name when they carry one (a printer object
  // already on it is left as it is), else by its position; none chosen leaves the printer where
  // the printer object points. EPrinter when the named printer is no longer installed.
  void SelectChosenPrinter(const TRpPrinterSettings& settings);
  // "EXT:" opens the rest outside the program, "INT:" gives it to the handlers, anything else goes
  // to the handlers and, when none takes it, is opened outside. False when nothing took the link.
  bool HandleHyperlink(const String& link);
  void SetOutline(TRpOutlineNodes* nodes);
  TRpOutlineNodes* Outline() const noexcept { return outline_; }

  // Conditional setters of the settings: each says whether the printer took the value.
  bool SetCopies(Integer value);
  bool SetOrientation(Byte value);
  bool SetDuplex(bool value);
  bool SetOutputBin(TRpBin value);
  bool SetPaperSize(TRpPaperSize value);
  void SetCompression(bool value);

  // The previews and the report: messages 1024 and 1025 go to the preview target, 1026 and 1028
  // to the client. Targets that go away are forgotten.
  QObject* PreviewTarget() const noexcept { return previewTarget_; }
  void SetPreviewTarget(QObject* target) noexcept { previewTarget_ = target; }
  QObject* Client() const noexcept { return client_; }
  void SetClient(QObject* client) noexcept { client_ = client; }
  // A viewer is told when the printer goes; it is removed when it lets the printer go first.
  void AddViewer(IRpPrinterViewer* viewer);
  void RemoveViewer(IRpPrinterViewer* viewer) noexcept;
  bool ShowingPreview() const noexcept { return showingPreview_; }
  void SetShowingPreview(bool value);
  // Switches the preview off, then tells the client and waits until it has handled that.
  void ClosePreview();
  // OnPreview when set; otherwise the preview interface class (reports/preview) shows the pages,
  // not modally (its form is kept as PreviewForm) or modally.
  void ShowPreview();
  void ShowPreviewModal();
  QWidget* PreviewForm() const noexcept;

  Integer AvailablePages() const noexcept { return availablePages_; }
  void SetAvailablePages(Integer value);
  Integer Progress() const noexcept { return progress_; }
  void SetProgress(Integer percent);
  Integer PageNumber() const noexcept { return pageNumber_; }
  void SetPageNumber(Integer value);
  Integer PageCount() const noexcept { return pageCount_; }

  IRpParentReport* ParentReport() const noexcept { return parentReport_; }
  IRpPrinter* Printer() const noexcept { return printer_; }
  TPrinterSettings& Settings() const noexcept { return *settings_; }
  TRpPageList& PageList() const noexcept { return *pageList_; }
  TRpStream* PageStream() const noexcept { return pageStream_; }
  // The canvas of the page being produced; null outside a page.
  TCanvas* Canvas() const noexcept override { return canvas_; }
  // The print job pages go to; made for the printer object when first needed. Tests give their own.
  void SetPrintJob(std::unique_ptr<IRpPrintJob> job);

  TRpDestination Destination() const noexcept { return destination_; }
  void SetDestination(TRpDestination value) noexcept { destination_ = value; }
  Integer FirstPage() const noexcept { return firstPage_; }
  void SetFirstPage(Integer value) noexcept { firstPage_ = value; }
  Integer LastPage() const noexcept { return lastPage_; }
  void SetLastPage(Integer value) noexcept { lastPage_ = value; }
  const String& Title() const noexcept { return title_; }
  void SetTitle(const String& value) { title_ = value; }
  Integer LeftWaste() const noexcept { return leftWaste_; }
  Integer TopWaste() const noexcept { return topWaste_; }
  bool Cancelled() const noexcept { return cancelled_; }
  bool HasPrinters() const noexcept { return hasPrinters_; }
  bool PagesReady() const noexcept { return pagesReady_; }
  void SetPagesReady(bool value) noexcept { pagesReady_ = value; }
  TRpPrinterState State() const noexcept { return state_; }
  // Print is sending the stored pages out.
  bool Printing() const noexcept { return printing_; }
  Extended XFactor() const noexcept override { return xPixelsPerInch_ / 254.0L; }
  Extended YFactor() const noexcept override { return yPixelsPerInch_ / 254.0L; }

  TRpAfterPrintEvent AfterPrint;
  TRpAfterPreviewEvent AfterPreview;
  TNotifyEvent OnPreview;
  TNotifyEvent OnPrintSetup;
  TNotifyEvent OnExportToFilter;
  // Objects made for the current page, freed with it.
  std::vector<TOwned<TObject>> PageObjects;

 private:
  bool InRange(Integer page) const noexcept;
  IRpPrintJob& Job();
  // Selects the current printer again without a device mode: back to its queue's defaults.
  void DropDeviceMode();
  // The printer of that name, looked up in one listing, and selected at its queue's defaults unless
  // the printer object is on it already; EPrinter when it is no longer installed.
  void SelectByName(const String& name);
  // Whether the printer object is on the printer of that name; false when it cannot say.
  bool OnPrinter(const String& name);
  void StartMetafilePage();
  void StartPrinterPage();
  // Closes the page being recorded; keep: it goes into the page store.
  void FinishMetafilePage(bool keep);
  void Post(QObject* target, int message, NativeUInt wParam, NativeInt lParam);
  void ProcessMessages();

  IRpParentReport* parentReport_ = nullptr;
  IRpPrinter* printer_ = nullptr;
  TOwned<TPrinterSettings> settings_;
  TOwned<TRpPageList> pageList_;
  std::unique_ptr<IRpPrintJob> job_;
  TRpStream* pageStream_ = nullptr;  // the page list's
  std::unique_ptr<TRpPagePicture> metafile_;
  std::unique_ptr<TCanvas> metafileCanvas_;
  TCanvas* canvas_ = nullptr;
  TRpOutlineNodes* outline_ = nullptr;
  QPointer<QObject> previewTarget_;
  QPointer<QObject> client_;
  QPointer<QWidget> previewForm_;
  std::vector<IRpPrinterViewer*> viewers_;
  TRpDestination destination_ = TRpDestination::qdPageStore;
  // Read by a preview while a report thread runs: the state, the counts and the cancel flag.
  std::atomic<TRpPrinterState> state_ = TRpPrinterState::qsReady;
  std::atomic<Integer> availablePages_ = 0;
  std::atomic<Integer> progress_ = 0;
  Integer pageNumber_ = 0;
  std::atomic<Integer> pageCount_ = 0;
  Integer firstPage_ = 0;
  Integer lastPage_ = 0;
  Integer leftWaste_ = 0;
  Integer topWaste_ = 0;
  String title_;
  std::atomic<bool> cancelled_ = false;
  bool hasPrinters_ = false;
  bool showingPreview_ = false;
  bool pagesReady_ = false;
  // Print is under way: a Print among its pending messages does nothing.
  bool printing_ = false;
  // The scale, as the device's (or the page store's) pixels per inch: a preview sizes the page
  // by it while a report thread starts pages.
  std::atomic<Integer> xPixelsPerInch_ = 0;
  std::atomic<Integer> yPixelsPerInch_ = 0;
};

}  // namespace halvoy
