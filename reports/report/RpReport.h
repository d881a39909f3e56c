// The report: the bands, the page, the report's variables and printer settings, and the output
// operations (print, preview, export) that each run the report on a fresh report printer.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/rtl/Method.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Graphics.h"
#include "reports/bands/RpBand.h"
#include "reports/bands/RpBasePanel.h"
#include "reports/document/RpXDocument.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/printer/RpPrinter.h"

class QObject;

namespace halvoy {

class IRpPrinter;
class TCustomBandReport;
class TRpController;
class TRpPagePicture;
class TRpCreateReportThread;
class TRpCustomController;
class TRpEvElement;
class TRpEvEnvironment;
class TRpExportFilter;
struct TRpFrameShape;

using TRpReportBeforePrintEvent = TMethod<void(TCustomBandReport* Sender, bool& PrintReport)>;
// The standard preview's commands, which the report may watch and veto (Handled).
enum class TStandPrevEventType : Byte {
  spOpen,
  spClose,
  spCopy,
  spPrint,
  spPrintSetup,
  spLoad,
  spSave,
  spCancel
};
// Sender is the preview form itself, so a handler can reach the window it watches.
using TRpStandPrevEvent =
    TMethod<void(QObject* Sender, TStandPrevEventType eventType, const String& contName, bool& Handled)>;
// How the standard preview window is shown.
enum class TFormStyle : Byte { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TWindowState : Byte { wsNormal, wsMinimized, wsMaximized };
using TRpNotifyEvent = TMethod<void(TCustomBandReport* Sender)>;

struct TRpReportOptions {
  bool FirstPageHeader = true;
  bool LastPageFooter = true;
  bool Compression = false;
};

// Hands an export filter one frame shape or background rectangle as a shape control. The shape
// control lives with the controls; start-up installs the function that builds one. Without it
// filters receive no shapes.
using TRpShapeExporter = void (*)(TRpExportFilter& filter, const TRpFrameShape& shape);
TRpShapeExporter SetRpShapeExporter(TRpShapeExporter exporter) noexcept;

class TCustomBandReport : public TRpBasePanel,
                          public IRpBandReport,
                          public IRpParentReport,
                          public IRpXDocumentReport {
  HALVOY_CLASS(TCustomBandReport, TRpBasePanel)
 public:
  explicit TCustomBandReport(TComponent* owner);
  ~TCustomBandReport() override;

  // ---- properties
  TRpPage& Page() noexcept { return *page_; }
  const TRpPage& Page() const override { return *page_; }
  TBandReportBands& Bands() noexcept { return *bands_; }
  TRpEvEnvironment* Functions() override { return functions_.get(); }
  TStringList& Description() noexcept { return *description_; }
  TFont& Font() noexcept { return font_; }
  TRpPrinterSettings& PrinterSettings() noexcept { return *printer_settings_; }
  const TRpPrinterSettings& LastDialogSettings() const noexcept { return *last_dialog_; }
  TRpReportOptions& Options() noexcept { return options_; }
  const TRpReportOptions& Options() const noexcept { return options_; }
  const String& ReportTitle() const noexcept { return report_title_; }
  void SetReportTitle(const String& value) { report_title_ = value; }
  bool ShowProgress() const override { return show_progress_; }
  void SetShowProgress(bool value) noexcept { show_progress_ = value; }
  bool SnapToGrid() const noexcept { return snap_to_grid_; }
  void SetSnapToGrid(bool value) noexcept { snap_to_grid_ = value; }
  TColor BackgroundColor() const noexcept { return background_color_; }
  void SetBackgroundColor(TColor value) noexcept { background_color_ = value; }
  Integer PagesInPreview() const noexcept { return pages_in_preview_; }
  void SetPagesInPreview(Integer value) noexcept { pages_in_preview_ = value; }
  // Stored values of 0 or below read as 500.
  Integer PreviewWidth() const noexcept { return preview_width_ > 0 ? preview_width_ : 500; }
  void SetPreviewWidth(Integer value) noexcept { preview_width_ = value; }
  Integer PreviewHeight() const noexcept { return preview_height_ > 0 ? preview_height_ : 500; }
  void SetPreviewHeight(Integer value) noexcept { preview_height_ = value; }
  Integer PreviewLeft() const noexcept { return preview_left_; }
  void SetPreviewLeft(Integer value) noexcept { preview_left_ = value; }
  Integer PreviewTop() const noexcept { return preview_top_; }
  void SetPreviewTop(Integer value) noexcept { preview_top_ = value; }
  bool PrevShowThumbs() const noexcept { return prev_show_thumbs_; }
  void SetPrevShowThumbs(bool value) noexcept { prev_show_thumbs_ = value; }
  bool PrevShowSearch() const noexcept { return prev_show_search_; }
  void SetPrevShowSearch(bool value) noexcept { prev_show_search_ = value; }
  TRpZoomState PrevInitialZoom() const noexcept override { return prev_initial_zoom_; }
  void SetPrevInitialZoom(TRpZoomState value) noexcept { prev_initial_zoom_ = value; }
  TFormStyle PrevFormStyle() const noexcept { return prev_form_style_; }
  void SetPrevFormStyle(TFormStyle value) noexcept { prev_form_style_ = value; }
  TWindowState PreviewInitialState() const noexcept { return preview_initial_state_; }
  void SetPreviewInitialState(TWindowState value) noexcept { preview_initial_state_ = value; }
  TPrevSaveType PreviewDefaultSaveType() const noexcept { return preview_save_type_; }
  void SetPreviewDefaultSaveType(TPrevSaveType value) noexcept { preview_save_type_ = value; }
  bool StartNewPageInComposite() const noexcept { return start_new_page_in_composite_; }
  void SetStartNewPageInComposite(bool value) noexcept { start_new_page_in_composite_ = value; }
  const String& BackImageControl() const noexcept { return back_image_control_; }
  void SetBackImageControl(const String& value) { back_image_control_ = value; }
  TDataSet* DataSet() const;
  void SetDataSet(TDataSet* value);
  bool PrintIfEmpty() const;
  virtual void SetPrintIfEmpty(bool value);
  TRpCustomController& MainController() const noexcept { return *controller_; }
  // The printer object the report printers print on; the application's printer when none.
  IRpPrinter* PrinterDevice() const noexcept { return printer_device_; }
  void SetPrinterDevice(IRpPrinter* value) noexcept { printer_device_ = value; }

  TRpReportBeforePrintEvent BeforePrint;
  // AfterPrint of the published report; the name AfterPrint() is the printer's call.
  TRpAfterPrintEvent OnAfterPrint;
  TRpAfterPrintEvent AfterPreview;
  TRpAfterPrintEvent AfterPrepare;  // kept, never raised
  TRpNotifyEvent OnStartPage;
  TRpNotifyEvent OnEndPage;
  TRpOnNeedDataEvent OnNeedData;
  TNotifyEvent OnPreview;
  TRpPrinterEvent OnGetPrinterSettings;
  TRpPrinterEvent OnApplyPrinterSettings;
  // The clicks, mouse-overs and buttons of the report's document in its viewer. A getter and a
  // setter, as the document asks for the handler by this name.
  TRpPreviewXEvent OnPrevXEvent() const override { return on_prev_x_event_; }
  void SetOnPrevXEvent(TRpPreviewXEvent value) noexcept { on_prev_x_event_ = value; }
  // Whether a viewer shows the report's document; the viewer clears it as it closes.
  bool ViewerOpen() const noexcept { return viewer_open_; }
  void SetViewerOpen(bool value) override { viewer_open_ = value; }
  TRpStandPrevEvent OnStandPrevEvent;

  // ---- output operations
  void PrintToPrinter();
  // With CreateInBGThread the run goes to a report thread while the preview shows.
  void PreviewAndWait();
  // Runs the report on a report thread while the preview (modal or not) shows its pages. The
  // thread paints only pages; the printer stays with the preview, also when the run is cancelled.
  void StartBackgroundPreview(bool modal);
  // Waits for the report thread, when there is one; the error that ended its run comes out here.
  void WaitForBackgroundRun();
  bool CreateInBGThread() const noexcept { return create_in_bg_thread_; }
  void SetCreateInBGThread(bool value) noexcept { create_in_bg_thread_ = value; }
  // The print setup dialog; Tag 0 when confirmed, 1 when cancelled.
  void AskPrinterSettings();
  void ExportReport(TRpExportFilter& filter);
  void CancelRun();
  // A new report printer; false while a run is in progress.
  bool MakePrinter();
  // The report printer of the last output operation (the preview's, while it shows).
  TRpPrinter* ReportPrinter() const noexcept { return printer_.get(); }
  // The thread of a background preview, until it is waited for.
  const TRpCreateReportThread* ReportThread() const noexcept { return thread_.get(); }
  bool Idle() const noexcept { return idle_; }
  bool CancelRequested() const noexcept { return cancel_request_; }
  bool Finished() const noexcept { return finished_; }

  // ---- the run and its page flow
  // Runs on the report printer of the last output operation; without one, on a new printer whose
  // page store keeps the pages (ReportPrinter).
  virtual void RunReport(bool inSequence = false);
  virtual void RunController();
  void TransferPrinterSettings();
  void SumPageFooters();
  void FinishPage();
  void PrintPageOverlay();
  Integer ColumnWidth() const;
  Extended FooterSpace() const noexcept { return footer_space_; }
  Extended ColumnTop() const noexcept { return column_top_; }
  void SetSkipForcedPage(bool value) noexcept { skip_forced_page_ = value; }
  // Datasets found on the report's form for the run under way; none outside a run.
  TRpDataSetList* DataSets() override { return datasets_.get(); }

  // ---- bands
  TRpCustomBand* CreateBand(TRpBandType type) override;
  void RebuildBandList();
  void LayoutBands();
  // Drops the cached page picture; the next paint draws the report without it.
  void MarkPageStale();
  // Page 1 of the last run, kept when the printer says it is there (message 1025, WParam 1) and
  // drawn over the whole report by Paint; none until then and after the page went stale.
  const TRpPagePicture* CachedPagePicture() const noexcept { return page_picture_.get(); }
  // Where the printer and previews post the report's messages.
  QObject* MessageTarget() const noexcept { return events_.get(); }
  void SetExportFilter(TRpExportFilter* filter) noexcept;
  virtual void AssignControllerBands() {}
  // The first band of the type on the list, or none.
  TRpCustomBand* FindBand(TRpBandType type) const;
  // The controller of a sub-detail band, made on first need and freed with the band.
  TRpController& ControllerOf(TRpSubDetail& band);

  // ---- measures
  void SetZoom(Integer value) override;
  TRpUnit Units() const override;
  void SetUnits(TRpUnit value) override;
  Integer TextWidthOf(const TFont& font, const String& text) override;
  Integer TextHeightOf(const TFont& font, const String& text) override;

  // ---- what bands, printables and the printer ask of the report
  TRect BoundsRect() const override { return TRpBasePanel::BoundsRect(); }
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  Integer Zoom() const override { return TRpBasePanel::Zoom(); }
  Integer FontSize() const override { return font_.Size(); }
  bool DrawingOnCanvas() const override { return drawing_on_canvas_; }
  bool Exporting() const override { return exporting_; }
  IRpPrintSurface* Printer() const override;
  void ExportFrameShape(const TRpFrameShape& shape) override;
  void PagePictureStale() override { MarkPageStale(); }
  void RelayoutBands() override { LayoutBands(); }
  void Repaint() override {}
  void OrientationChanged(TRpOrientation value) override;
  TRpExportFilter* ExportFilter() const override { return filter_; }
  void AddRecordListener(TRpPrintable& listener) override;
  Extended CurrentX() const override { return x_; }
  Extended CurrentY() const override { return y_; }
  void SetCurrentX(Extended value) override { x_ = value; }
  void SetCurrentY(Extended value) override { y_ = value; }
  Integer CurrentColumn() const override { return current_column_; }
  Integer PageNumber() const override { return page_number_; }
  bool PageBegun() const override { return y_ != -1; }
  bool Designing() const override { return ComponentState().Contains(csDesigning); }
  Extended SpaceLeft() const override;
  void NextColumn() override;
  void ForcePageBreak() override;
  void ForceColumnBreak() override;
  void StartNextPage() override;
  void PrintBandAligned(TRpCustomBand& band) override;
  void ExportBackground(const TRect& rect, TColor color) override;
  void ExportBand(const TRpCustomBand& band, Extended expandedHeight, Extended y, Extended x) override;
  const std::vector<TRpCustomBand*>& BandList() const override { return band_list_; }
  void InsertBand(TRpCustomBand& band) override;
  void RemoveBand(TRpCustomBand& band) override;
  void RebuildBands() override { RebuildBandList(); }
  TComponent* ReportComponent() override { return this; }
  bool UseStandardprinter() const override { return printer_settings_->UseStandardprinter; }
  Integer MemoryLimit() const override { return printer_settings_->MemoryLimit; }
  Extended PageWidth() const override;
  Extended PageLength() const override;
  bool ExportingToFilter() const override { return exporting_; }
  void AfterPrint() override;

  void Loaded() override;
  void BeforeDestruction() override;

  // The design look: the panel, the ruler, the margins, the report's frame along them and, for
  // several columns, the column boundaries above the top margin.
  void Paint(TCanvas& canvas) override;
  virtual void PaintMargins(TCanvas& canvas);
  virtual void PaintPageFrame(TCanvas& canvas);
  virtual void PaintColumnLines(TCanvas& canvas);
  // The margins in the report's pixels.
  TRect MarginRect() const;

 protected:
  bool LabelsRuler() const override { return true; }
  // Replaces the main controller (the published report runs a full one).
  void SetMainController(std::unique_ptr<TRpCustomController> controller);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  class TEvents;
  friend class TEvents;
  friend class TRpCreateReportThread;
  class TFontMeasures;
  // The run's texts are measured afresh, on the thread that calls this.
  void RestartFontMeasures();
  void HandleMessage(int message, NativeUInt wParam, NativeInt lParam);
  void PreparePreviewPrinter();
  void ShowPreviewOf(TRpPrinter& printer, bool modal);
  void WaitForBackgroundRunQuietly();
  // Marks the report running, clearing the cancel request; false when it already runs. A report
  // without a printer gets one first.
  bool ClaimRun();
  // The run of a report ClaimRun marked running; it is idle again afterwards, however it ends.
  void RunClaimed(bool inSequence);
  void RaiseAfterPreview(TObject* sender);
  void RaiseAfterPrint(TObject* sender);
  void AskSettingsFromPrinter(TObject*) { AskPrinterSettings(); }
  // Every printable on the report and inside every band.
  std::vector<TRpPrintable*> AllPrintables() const;
  Extended PaperHeight() const;
  void SetVariable(TRpEvElement* element, Integer value);

  std::unique_ptr<TRpCustomController> controller_;
  std::vector<std::pair<TRpSubDetail*, std::unique_ptr<TRpController>>> band_controllers_;
  std::unique_ptr<TRpDataSetList> datasets_;
  std::vector<TRpCustomBand*> band_list_;
  TOwned<TBandReportBands> bands_;
  TOwned<TRpPage> page_;
  std::unique_ptr<TRpEvEnvironment> functions_;
  TOwned<TStringList> description_;
  TOwned<TRpPrinterSettings> printer_settings_;
  TOwned<TRpPrinterSettings> last_dialog_;
  std::unique_ptr<TRpPrinter> printer_;
  std::unique_ptr<QObject> events_;
  std::unique_ptr<TRpPagePicture> page_picture_;
  std::unique_ptr<TRpCreateReportThread> thread_;
  std::unique_ptr<TFontMeasures> font_measures_;
  IRpPrinter* printer_device_ = nullptr;
  TFont font_;
  TRpReportOptions options_;
  String report_title_;
  String back_image_control_;
  TRpExportFilter* filter_ = nullptr;
  TRpEvElement* page_number_element_ = nullptr;
  TRpEvElement* column_number_element_ = nullptr;
  TRpEvElement* report_title_element_ = nullptr;
  Extended x_ = 0;
  Extended y_ = -1;
  Extended column_top_ = 0;
  Extended footer_space_ = 0;
  Integer current_column_ = 1;
  Integer page_number_ = 0;
  Integer pages_in_preview_ = 0;
  Integer preview_width_ = 0;
  Integer preview_height_ = 0;
  Integer preview_left_ = 0;
  Integer preview_top_ = 0;
  TColor background_color_ = clWhite;
  TRpZoomState prev_initial_zoom_ = TRpZoomState::rpZoomToFit;
  TPrevSaveType preview_save_type_ = TPrevSaveType::stRPF;
  TFormStyle prev_form_style_ = TFormStyle::fsNormal;
  TWindowState preview_initial_state_ = TWindowState::wsNormal;
  // Read by the user-interface thread while a report thread runs.
  std::atomic<bool> idle_ = true;
  std::atomic<bool> cancel_request_ = false;
  bool create_in_bg_thread_ = false;
  // A background run's printer settings were transferred before its preview was built: the run
  // leaves them alone, as the preview reads them while it runs.
  bool settings_transferred_ = false;
  bool finished_ = false;
  bool exporting_ = false;
  bool drawing_on_canvas_ = true;
  bool page_stale_ = false;
  bool show_progress_ = true;
  bool snap_to_grid_ = true;
  bool skip_forced_page_ = false;
  bool column_break_armed_ = false;
  bool prev_show_thumbs_ = true;
  bool prev_show_search_ = true;
  bool start_new_page_in_composite_ = false;
  bool viewer_open_ = false;
  TRpPreviewXEvent on_prev_x_event_;
  bool rebuilding_ = false;
};

// The published report: its main controller runs the title band as header, the detail band and
// the summary band as footer, asking OnNeedData for records when it has no dataset.
class TBandReport : public TCustomBandReport {
  HALVOY_CLASS(TBandReport, TCustomBandReport)
 public:
  explicit TBandReport(TComponent* owner);

  void AssignControllerBands() override;
  void RunController() override;
};

}  // namespace halvoy
