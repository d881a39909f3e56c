/*
 * Runs the standard preview window: builds the tool bar, side panel and status bar around the page
 * view, takes its start settings from the report behind the printer and answers buttons, keys and
 * wheel. Page buttons and keys go through GoToPage, and the flags selectingThumb_ and
 * scrollingPages_ keep the thumbnail grid from answering changes the form makes itself.
 * RpPreviewPageAvailable decides which buttons work as pages arrive. PrinterDestroyed clears the
 * printer and the report together. Closing is refused while pages are made or printed.
 * Registration at the end installs the window and keeps what it replaced.
 */
#include "reports/preview/RpPrev.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPicture>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "reports/bands/RpExportFilter.h"
#include "reports/pages/RpExtra.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/preview/RpExportFilterLibrary.h"
#include "reports/preview/RpFormParts.h"
#include "reports/preview/RpPreview.h"
#include "reports/preview/RpPreviewConsts.h"
#include "reports/preview/RpPrgres.h"
#include "reports/preview/RpSearchDlg.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/report/RpReportPreview.h"

namespace halvoy {

namespace {

// The actions that need finished pages (loading another file aside).
constexpr const char* kPageActions[] = {"PrintSetup",     "Print",      "SaveReport",  "FindButton",
                                        "GotoPageButton", "FirstPage",  "nextPage",    "PreviousPage",
                                        "LastPage",       "copybutton", "SpeedButton1"};

// Scroll steps of the page, in pixels.
constexpr int kHorzIncrement = 52;
// Also how far above the foot of a page ScrollUp lands when it goes back to the page before.
constexpr int kVertIncrement = 43;

// Errors the form swallows (the status bar, the side panel, paging, keys): it stays usable.
template <class F>
void Quietly(F&& step) {
  // A step that throws is left where it stood, without its remaining statements. What does not
  // derive from std::exception still goes on to the caller.
  try {
    step();
  } catch (const std::exception&) {
  }
}

// "Description|pattern|Description|pattern" as a file dialog's filters, "Description (pattern)".
QStringList DialogFilters(const String& filter) {
  // "Text|*.TXT" becomes "Text (*.TXT)", while "Text (*.TXT)|*.TXT" gives its description
  // unchanged. A last part without a partner is dropped. The order is kept, as SaveClick works
  // from a filter's place in the list.
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // The library's descriptions name their pattern already.
    filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
  }
  return filters;
}

// The extension as the save command takes it: no leading dot, at most three characters.
String ShortExtension(String ext) {
  // ".RPF" gives "RPF" and "HTML" gives "HTM"; an empty or shorter text comes through whole.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext.substr(0, 3);
}

// The registered forms: the progress form around prints and exports, the engine's print dialog.
class TStandardReportForms final : public IRpReportPreview {
 public:
  std::unique_ptr<QObject> ShowProgress(TRpPrinter& printer, const String& caption) override {
    return ShowRpProgressForm(printer, caption);
  }
  bool AskPrinterSettings(TCustomBandReport& report, const TRpPrintDialogSetup& setup,
                          TRpPrintDialogChoices& choices) override {
    return RunRpPrintDialog(report.PrinterDevice(), setup, choices);
  }
};

TStandardReportForms standardForms;
// True from the first registration until the unregistering; while it is set, the three values
// below are not overwritten.
bool registered = false;
TRpPreviewInterfaceClass previousClass = nullptr;
IRpReportPreview* previousForms = nullptr;
TRpProgressFormClass previousProgressForm = nullptr;

std::unique_ptr<QObject> ShowPrintProgress(TRpPrinter& printer) { return ShowRpProgressForm(printer, {}); }

TRpPreviewInterface* CreateStandardInterface(TComponent* owner) {
  return Create<TRpStandardPreviewInterface>(owner);
}

}  // namespace

// The thumbnail grid's cells: each row is its page, framed, with its number at the top left.
class TRpStandardPreview::TThumbDelegate : public QStyledItemDelegate {
 public:
  // The form is the delegate's Qt parent and deletes it with its other children, so the delegate
  // needs no owner in the grid.
  explicit TThumbDelegate(TRpStandardPreview& form) : QStyledItemDelegate(&form), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
    TRpPrinter* printer = form_.rpPrinter_;
    const QRect& r = option.rect;
    std::unique_ptr<TRpPagePicture> page;
    try {
      // Rows count from 0 and pages from 1.
      if (printer != nullptr) page = printer->GetPage(index.row() + 1);
    } catch (const std::exception&) {
      // Nothing may leave a paint: a page that cannot be read shows only its number.
    }
    // The canvas draws with the grid's own painter; save and restore take back whatever it changes
    // before the number is drawn.
    painter->save();
    TCanvas canvas(*painter);
    if (page != nullptr) {
      // QRect's right and bottom are the last pixels inside, hence the + 1. In a cell that starts
      // at 0 and is 90 wide, right is 89 and the frame ends at 89 + 1 - 30 = 60.
      PaintPage(&page->Picture(), canvas,
                {r.left() + form_.thumbOffsetX_, r.top() + 10, r.right() + 1 - 30, r.bottom() + 1 - 10},
                true);
    }
    painter->restore();
    painter->setPen(Qt::black);
    painter->setBackgroundMode(Qt::TransparentMode);
    // drawText takes the baseline, so the ascent is added to bring the top of the digits just
    // below the cell's edge.
    painter->drawText(r.left() + 2, r.top() + painter->fontMetrics().ascent() + 1,
                      QString::number(index.row() + 1));
  }

 private:
  TRpStandardPreview& form_;
};

// Works in a fixed order: the widgets and buttons first, then the printer, then the report's
// settings, then the panel and the zoom, which depend on those settings. The handlers and the
// buttons they switch are in place before the page view gets its printer. Printer and report may
// both be missing, and the window then opens maximized with the form's own defaults.
TRpStandardPreview::TRpStandardPreview(QWidget* owner, TRpPrinter* printer)
    : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint),
      toolBar1_(new QToolBar(this)),
      rpPreview_(new TRpPreview(this)),
      tabs_(new QTabWidget(this)),
      tabThumbs_(new QWidget),
      tabSearchResult_(new QWidget),
      thumbGrid_(new QTableWidget(tabThumbs_)),
      searchTextLabel_(new QLabel(tabSearchResult_)),
      searchResultBox_(new QListWidget(tabSearchResult_)),
      zoommenu_(new QMenu(this)),
      statusBar_(new QStatusBar(this)) {
  // Qt deletes the form once it has closed, which is why the interface below makes it with new and
  // keeps no owner.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ToQString(SRpPreviewCaption));
  toolBar1_->setObjectName(QStringLiteral("ToolBar1"));
  QAction* zoomFit = AddButton("ZoomFit", "Fit", SRpHintZoomFit, &TRpStandardPreview::ZoomToFitClick);
  QAction* zoomWidth =
      AddButton("ZoomToWidth", "Width", SRpHintZoomWidth, &TRpStandardPreview::ZoomToWidthClick);
  QAction* zoom100 = AddButton("Zoom100", "100%", SRpHintZoom100, &TRpStandardPreview::ZoomTo100Click);
  // An action group is exclusive by default: checking one of the zoom buttons unchecks the other
  // two.
  auto* zoomGroup = new QActionGroup(this);
  for (QAction* zoom : {zoomFit, zoomWidth, zoom100}) {
    zoom->setCheckable(true);
    zoomGroup->addAction(zoom);
  }
  AddButton("SpeedButton1", "Zoom", SRpHintZoomMenu, &TRpStandardPreview::SpeedButton1Click);
  toolBar1_->addSeparator();
  AddButton("FirstPage", "|<", SRpHintFirstPage, &TRpStandardPreview::FirstPageClick);
  AddButton("PreviousPage", "<", SRpHintPreviousPage, &TRpStandardPreview::PrevPageClick);
  AddButton("nextPage", ">", SRpHintNextPage, &TRpStandardPreview::NextPageClick);
  AddButton("LastPage", ">|", SRpHintLastPage, &TRpStandardPreview::LastPageClick);
  AddButton("GotoPageButton", "Page...", SRpHintGotoPage, &TRpStandardPreview::GotoPageButtonClick);
  toolBar1_->addSeparator();
  AddButton("FindButton", "Find...", SRpHintFind, &TRpStandardPreview::FindButtonClick);
  AddButton("copybutton", "Copy", SRpHintCopy, &TRpStandardPreview::copybuttonClick);
  toolBar1_->addSeparator();
  AddButton("PrintSetup", "Setup...", SRpHintPrintSetup, &TRpStandardPreview::PrintSetupClick);
  AddButton("Print", "Print", SRpHintPrint, &TRpStandardPreview::PrintClick);
  toolBar1_->addSeparator();
  AddButton("LoadReport", "Load...", SRpHintLoad, &TRpStandardPreview::LoadClick);
  AddButton("SaveReport", "Save...", SRpHintSave, &TRpStandardPreview::SaveClick);
  toolBar1_->addSeparator();
  AddButton("CancelButton", "Cancel", SRpHintCancel, &TRpStandardPreview::CancelButtonClick);
  AddButton("ExitButton", SRpClose, SRpHintClose, &TRpStandardPreview::ExitClick);
  // Nothing to page, search, print or save before the first pages are there.
  for (const char* name :
       {"SpeedButton1", "FirstPage", "PreviousPage", "nextPage", "LastPage", "GotoPageButton", "FindButton",
        "copybutton", "PrintSetup", "Print", "LoadReport", "SaveReport", "CancelButton"})
    Action(name)->setEnabled(false);

  for (int zoom = 50; zoom <= 200; zoom += 10) {
    QAction* item = zoommenu_->addAction(QString::number(zoom) + '%');
    // The name carries the value: N50Click drops the first letter and reads the rest, so "N120"
    // sets 120 percent.
    item->setObjectName(QStringLiteral("N%1").arg(zoom));
    connect(item, &QAction::triggered, this, [this, item] { GuardedCommand([&] { N50Click(*item); }); });
  }

  rpPreview_->setObjectName(QStringLiteral("RpPreview"));
  rpPreview_->horizontalScrollBar()->setSingleStep(kHorzIncrement);
  rpPreview_->verticalScrollBar()->setSingleStep(kVertIncrement);
  // Set before the page view gets its printer further down, so that no page or progress is
  // reported to an empty handler.
  rpPreview_->OnPageAvailable = MakeMethod<&TRpStandardPreview::RpPreviewPageAvailable>(this);
  rpPreview_->OnProgressUpdate = MakeMethod<&TRpStandardPreview::RpPreviewProgressUpdate>(this);

  thumbGrid_->setObjectName(QStringLiteral("ThumbGrid"));
  SetUpThumbGrid(*thumbGrid_);
  thumbGrid_->setRowCount(1);
  thumbGrid_->horizontalHeader()->setDefaultSectionSize(90);
  thumbGrid_->setItemDelegate(new TThumbDelegate(*this));
  // Qt sends this signal for changes made by code as well as by the user; ThumbGridSelectCell
  // tells them apart by the form's flags.
  connect(thumbGrid_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { GuardedCommand([&] { ThumbGridSelectCell(row); }); });
  (new QVBoxLayout(tabThumbs_))->addWidget(thumbGrid_);
  auto* groupBox1 = new QGroupBox(ToQString(SRpSearchText), tabSearchResult_);
  (new QVBoxLayout(groupBox1))->addWidget(searchTextLabel_);
  auto* searchLayout = new QVBoxLayout(tabSearchResult_);
  searchLayout->addWidget(groupBox1);
  searchLayout->addWidget(searchResultBox_);
  // There is nothing to choose before a search has found something.
  searchResultBox_->setEnabled(false);
  connect(searchResultBox_, &QListWidget::itemClicked, this,
          [this] { GuardedCommand([&] { SearchResultBoxClick(); }); });
  // The thumbnails are tab 0 and the search results tab 1; the setTabVisible calls below go by
  // these numbers.
  tabs_->addTab(tabThumbs_, ToQString(SRpThumbNails));
  tabs_->addTab(tabSearchResult_, ToQString(SRpSearchResults));
  // Measured after both tabs are added, since their labels may need more than the 193 pixels.
  const int panelWidth = FitSidePanel(*tabs_, 193);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(tabs_);
  splitter->addWidget(rpPreview_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setCollapsible(0, false);
  // 778 is the width the window is resized to below, so the page view gets what the side panel
  // leaves.
  splitter->setSizes({panelWidth, 778 - panelWidth});

  // Three panels: progress or zoom, the page, and the title, which takes the spare width. panels_
  // counts them from 0 and StatusText from 1.
  for (int width : {40, 120, 50}) {
    auto* panel = new QLabel(statusBar_);
    panel->setMinimumWidth(width);
    statusBar_->addWidget(panel, width == 50 ? 1 : 0);
    panels_.push_back(panel);
  }
  panels_[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panels_[0]->setText(QStringLiteral("0%"));
  panels_[1]->setText(ToQString(SRpPage));

  LayOutPreviewWindow(*this, *toolBar1_, *splitter, *statusBar_);
  resize(778, 560);

  // The form sees the keys before its controls, and the wheel over the page.
  for (QObject* watched : {static_cast<QObject*>(rpPreview_), static_cast<QObject*>(rpPreview_->viewport()),
                           static_cast<QObject*>(thumbGrid_), static_cast<QObject*>(searchResultBox_),
                           static_cast<QObject*>(tabs_), static_cast<QObject*>(toolBar1_)})
    watched->installEventFilter(this);
  // The thumbnail size is derived from the grid's width, so a new column width calls for a new
  // layout.
  connect(thumbGrid_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this] { Quietly([&] { ThumbLayout(); }); });

  rpPrinter_ = printer;
  // Matched by RemoveViewer in the destructor, unless PrinterDestroyed has cleared the pointer
  // before that.
  if (rpPrinter_ != nullptr) rpPrinter_->AddViewer(this);
  rpPreview_->SetRpPrinter(printer);

  Integer zoom = 100;
  // The cast gives null for a parent of another kind, and the form then works from the printer
  // alone.
  previewReport_ = printer != nullptr ? dynamic_cast<TCustomBandReport*>(printer->ParentReport()) : nullptr;
  if (previewReport_ != nullptr) {
    TCustomBandReport& report = *previewReport_;
    // The base constructor was given the stay-on-top flag, so it is taken away unless the report
    // asks for it. Changing window flags hides a window already shown; here it has not been shown
    // yet.
    if (report.PrevFormStyle() != TFormStyle::fsStayOnTop)
      setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    showThumbs_ = report.PrevShowThumbs();
    showSearch_ = report.PrevShowSearch();
    initialZoom_ = report.PrevInitialZoom();
    zoom = report.Zoom();
    previewTitle_ = report.ReportTitle();
    printer->SetTitle(previewTitle_);
    // 1 stands for landscape and 0 for anything else; ThumbLayout swaps the paper's sides on 1.
    orientation_ = report.Page().Orientation() == TRpOrientation::poLandscape ? 1 : 0;
    if (report.PreviewInitialState() == TWindowState::wsMaximized) {
      setWindowState(Qt::WindowMaximized);
    } else {
      // The geometry is set for a minimized window too, so that it has a place and size to be
      // restored to.
      setGeometry(report.PreviewLeft(), report.PreviewTop(), report.PreviewWidth(), report.PreviewHeight());
      if (report.PreviewInitialState() == TWindowState::wsMinimized) setWindowState(Qt::WindowMinimized);
    }
    // The answer is not looked at: a handler hears of the opening but cannot take it over as it
    // can a command.
    StandPrevEvent(TStandPrevEventType::spOpen, "");
  } else {
    setWindowState(Qt::WindowMaximized);
  }
  if (printer != nullptr) {
    printer->SetOrientation(orientation_);
    if (!printer->Title().empty()) setWindowTitle(ToQString(String(SRpPreviewCaption) + printer->Title()));
  }

  lastProgress_ = 0;
  Quietly([&] {
    const bool panel = showThumbs_ || showSearch_;
    tabs_->setVisible(panel);
    // The printer may hold pages already when the window opens, and their rows are not left to the
    // next page event.
    if (panel && printer != nullptr && printer->PageCount() > 0) SetThumbRows(printer->PageCount());
    tabs_->setTabVisible(0, showThumbs_);
    tabs_->setTabVisible(1, showSearch_);
    Action("FindButton")->setVisible(showSearch_);
  });

  // setChecked emits toggled and not triggered, so marking a button here does not run its click
  // handler; the zoom is set by the calls beside it.
  if (initialZoom_ == TRpZoomState::rpZoomToFit) {
    rpPreview_->ZoomToFit();
    zoomFit->setChecked(true);
  } else if (initialZoom_ == TRpZoomState::rpZoomToWidth) {
    rpPreview_->ZoomToWidth();
    zoomWidth->setChecked(true);
  } else {
    rpPreview_->SetZoom(zoom);
    rpPreview_->UpdateZoom();
    zoom100->setChecked(true);
  }
  // With a finished run the pages can be printed at once. The other page buttons stay off until
  // RpPreviewPageAvailable switches them.
  if (printer != nullptr && printer->State() == TRpPrinterState::qsFinished)
    Action("Print")->setEnabled(true);
}

TRpStandardPreview::~TRpStandardPreview() {
  if (rpPrinter_ != nullptr) rpPrinter_->RemoveViewer(this);
}

// Ties a member function to a new button and runs it through GuardedCommand, so a command that
// throws does not throw into Qt. The name given here is the key by which Action finds the button
// again.
QAction* TRpStandardPreview::AddButton(const char* name, const char* caption, const char* hint,
                                       void (TRpStandardPreview::*click)()) {
  QAction* action = AddToolAction(*toolBar1_, name, caption, hint);
  connect(action, &QAction::triggered, this, [this, click] { GuardedCommand([&] { (this->*click)(); }); });
  return action;
}

// Gives null for a name no button has, and the callers use the result unchecked. A button renamed
// in the constructor must therefore be renamed in kPageActions and in those calls too.
QAction* TRpStandardPreview::Action(const char* name) const { return FindToolAction(*toolBar1_, name); }

String TRpStandardPreview::StatusText(int panel) const { return PanelText(panels_, panel); }

// Ignores a printer that is not the form's own. Afterwards the destructor has no viewer to take
// off, and the commands that need a printer find null and return.
void TRpStandardPreview::PrinterDestroyed(TRpPrinter* printer) noexcept {
  if (printer != rpPrinter_) return;
  // The report that made the printer may go with it: neither is asked anything any more.
  rpPrinter_ = nullptr;
  previewReport_ = nullptr;
  thumbGrid_->setRowCount(0);
}

// Offers a command to the report's handler before the form acts. The flag is cleared first, so an
// earlier answer cannot carry over. True means the handler has dealt with the command and the
// caller stops; without a report or a handler the answer is false and the form goes on.
bool TRpStandardPreview::StandPrevEvent(TStandPrevEventType eventType, const char* contName) {
  standPrevHandled_ = false;
  if (previewReport_ != nullptr && previewReport_->OnStandPrevEvent)
    previewReport_->OnStandPrevEvent(this, eventType, contName, standPrevHandled_);
  return standPrevHandled_;
}

bool TRpStandardPreview::Busy() const noexcept {
  return rpPrinter_ != nullptr && rpPrinter_->State() == TRpPrinterState::qsBusy;
}

void TRpStandardPreview::Show() {
  show();
  UpdateStatus();
}

// Writes all three panels from the present state. Panel 0 is shared: it shows the zoom here and
// the progress in RpPreviewProgressUpdate, and whichever wrote last stands. With the second of
// three pages shown the numbers are 2 and 3; without pages they are 0 and 0.
void TRpStandardPreview::UpdateStatus() {
  Quietly([&] {
    const Integer count = rpPrinter_ != nullptr ? rpPrinter_->PageCount() : 0;
    // Without pages no page is shown, not a page 1 of none.
    const Integer shown = count > 0 ? rpPreview_->PageNumber() : 0;
    panels_[1]->setText(
        ToQString(String(SRpPage) + " " + IntToStr(shown) + " " + SRpOf + " " + IntToStr(count)));
    panels_[2]->setText(ToQString(previewTitle_));
    panels_[0]->setText(ToQString(IntToStr(rpPreview_->Zoom()) + "%"));
  });
}

// Selects a row without the grid taking it for the user's choice. The flag's former value is put
// back instead of false, so a call made while it is already set does not lift the outer guard.
void TRpStandardPreview::SelectThumbRow(int row) {
  const bool keep = selectingThumb_;
  selectingThumb_ = true;
  thumbGrid_->setCurrentCell(row, 0);
  selectingThumb_ = keep;
}

void TRpStandardPreview::SetThumbRows(int rows) {
  // Changing the rows may move the grid's selection: that is no page chosen by the user.
  const bool keep = selectingThumb_;
  selectingThumb_ = true;
  // RpPreviewPageAvailable passes the page count less one during a run, which is -1 when no page
  // is there.
  thumbGrid_->setRowCount(std::max(rows, 0));
  selectingThumb_ = keep;
}

// Hands n to the page view unchecked, so the callers may pass 0 or a number past the end. The
// thumbnail is selected only for a page that exists and has a row: during a run the grid may have
// one row fewer than the printer has pages.
void TRpStandardPreview::GoToPage(Integer n) {
  Quietly([&] {
    rpPreview_->SetPageNumber(n);
    UpdateStatus();
    if (rpPrinter_ != nullptr && n >= 1 && n <= rpPrinter_->PageCount() && n <= thumbGrid_->rowCount())
      SelectThumbRow(n - 1);
  });
}

// Derives the thumbnail's size from the grid's width and the paper's proportions, and the row
// height from that. It reads orientation_ and the printer's settings, so both must be up to date
// before the call.
void TRpStandardPreview::ThumbLayout() {
  if (rpPrinter_ == nullptr) return;
  thumbTextHeight_ = thumbGrid_->fontMetrics().height();
  const Integer columnWidth = thumbGrid_->viewport()->width() - 4;
  thumbWidth_ = columnWidth - 20;
  Extended width = rpPrinter_->Settings().PaperWidth();
  Extended length = rpPrinter_->Settings().PaperLength();
  if (orientation_ == 1) std::swap(width, length);
  // A paper of no size has no thumbnail shape to give.
  if (width <= 0 || thumbWidth_ <= 0) return;
  // With a viewport 194 wide the column is 190 and the thumbnail 170. Upright paper of 210 by 297
  // and a text height of 15 give 170 / 210 * 297 - 15, about 225.4, so 225. A result of 0 or less
  // leaves the row height as it was.
  thumbHeight_ = static_cast<Integer>(Round(thumbWidth_ / width * length - thumbTextHeight_));
  if (thumbHeight_ > 0) thumbGrid_->verticalHeader()->setDefaultSectionSize(thumbHeight_);
  // The thumbnail is 20 narrower than the column, so this comes to 10.
  thumbOffsetX_ = static_cast<Integer>(Round((columnWidth - thumbWidth_) / 2.0L));
  thumbOffsetY_ =
      static_cast<Integer>(Round((thumbGrid_->verticalHeader()->defaultSectionSize() - thumbHeight_) / 2.0L));
}

// Shows the page of a row the user chose. It does nothing while the form selects a row itself or
// scrolls across pages, nor for a negative row, which Qt reports when no cell is current. Its own
// flag is set meanwhile, so a selection changed by the new page does not come back in here.
void TRpStandardPreview::ThumbGridSelectCell(int row) {
  if (selectingThumb_ || scrollingPages_ || row < 0) return;
  scrollingPages_ = true;
  Quietly([&] {
    if (row + 1 != rpPreview_->PageNumber()) rpPreview_->SetPageNumber(row + 1);
    UpdateStatus();
  });
  scrollingPages_ = false;
}

void TRpStandardPreview::FirstPageClick() { GoToPage(1); }
void TRpStandardPreview::PrevPageClick() { GoToPage(rpPreview_->PageNumber() - 1); }
void TRpStandardPreview::NextPageClick() { GoToPage(rpPreview_->PageNumber() + 1); }

void TRpStandardPreview::LastPageClick() {
  if (rpPrinter_ == nullptr) return;
  // While the run goes on, its last page may still be in production.
  const Integer count = rpPrinter_->PageCount();
  // With five pages counted, a finished run goes to page 5 and a running one to page 4.
  GoToPage(rpPrinter_->State() == TRpPrinterState::qsFinished ? count : count - 1);
}

void TRpStandardPreview::ZoomToFitClick() {
  // Lets waiting events, a resize among them, take effect before the zoom is worked out.
  QCoreApplication::processEvents();
  rpPreview_->ZoomToFit();
  Action("ZoomFit")->setChecked(true);
  UpdateStatus();
}

void TRpStandardPreview::ZoomToWidthClick() {
  QCoreApplication::processEvents();
  rpPreview_->ZoomToWidth();
  Action("ZoomToWidth")->setChecked(true);
  UpdateStatus();
}

void TRpStandardPreview::ZoomTo100Click() {
  QCoreApplication::processEvents();
  rpPreview_->SetZoom(100);
  rpPreview_->UpdateZoom();
  Action("Zoom100")->setChecked(true);
  UpdateStatus();
}

void TRpStandardPreview::N50Click(const QAction& item) {
  QCoreApplication::processEvents();
  bool ok = false;
  const int zoom = item.objectName().mid(1).toInt(&ok);
  if (ok) rpPreview_->SetZoom(zoom);
  UpdateStatus();
}

// Opens the menu under the button's lower left corner, or at the window's own corner when the
// button has no widget. popup returns at once; the choice arrives later through N50Click.
void TRpStandardPreview::SpeedButton1Click() {
  QWidget* button = toolBar1_->widgetForAction(Action("SpeedButton1"));
  const QPoint at =
      button != nullptr ? button->mapToGlobal(QPoint(0, button->height())) : mapToGlobal(QPoint());
  zoommenu_->popup(at);
}

// Moves up one step within the page, or to the page before when the step would reach or pass the
// top. From 100 the bar goes to 57; from 43 the step would give 0, so the page changes.
void TRpStandardPreview::ScrollUp() {
  QScrollBar& bar = *rpPreview_->verticalScrollBar();
  const int position = bar.value() - kVertIncrement;
  if (position > 0) {
    bar.setValue(position);
    return;
  }
  // Taken before the page changes: it tells whether there was a page to go back to. On page 1 the
  // bar goes to the top instead of near the foot.
  const Integer before = rpPreview_->PageNumber();
  scrollingPages_ = true;
  Quietly([&] { PrevPageClick(); });
  scrollingPages_ = false;
  // Near the foot of the page before, as if the scrolling went on across the pages.
  bar.setValue(before < 2 ? 0 : bar.maximum() - kVertIncrement);
}

// Moves down one step, or to the next page when the step would reach the bar's end. With a maximum
// of 500, 450 goes to 493, while 457 would give 500 and turns the page. 457 is also where ScrollUp
// lands, so Down after it returns to the page just left.
void TRpStandardPreview::ScrollDown() {
  QScrollBar& bar = *rpPreview_->verticalScrollBar();
  const int position = bar.value() + kVertIncrement;
  if (position < bar.maximum()) {
    bar.setValue(position);
    return;
  }
  // Mutes ThumbGridSelectCell while the page changes.
  scrollingPages_ = true;
  Quietly([&] { NextPageClick(); });
  scrollingPages_ = false;
}

// The one place where keys become commands, for the event filter, the form's own key events and
// the wheel. True means the key is used up and must go no further. Escape comes before the test of
// the grid's focus, so it closes the window from there as well.
bool TRpStandardPreview::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape) {
    close();
    return true;
  }
  // The grid pages with its own keys.
  if (thumbGrid_->hasFocus()) return false;
  // A comparison of the whole set, not a test for one bit: Ctrl together with Shift counts as a
  // plain key.
  const bool ctrlOnly = modifiers == Qt::ControlModifier;
  // Cleared only for a key the form does not know. A command that throws is swallowed by Quietly,
  // and its key still counts as used.
  bool acted = true;
  Quietly([&] {
    switch (key) {
      case Qt::Key_PageUp: ctrlOnly ? FirstPageClick() : PrevPageClick(); break;
      case Qt::Key_PageDown: ctrlOnly ? LastPageClick() : NextPageClick(); break;
      case Qt::Key_Home: FirstPageClick(); break;
      case Qt::Key_End: LastPageClick(); break;
      case Qt::Key_Up: ScrollUp(); break;
      case Qt::Key_Down: ScrollDown(); break;
      default: acted = false;
    }
  });
  return acted;
}

// Sees the events of the widgets the constructor put under watch before they do. Returning true
// keeps a used key from also scrolling the page view or moving through a list.
bool TRpStandardPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (FormKeyDown(key->key(), key->modifiers())) return true;
  } else if (event->type() == QEvent::Wheel && watched == rpPreview_->viewport()) {
    // The wheel pages as the Up and Down keys do.
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Goes by the direction alone: however far the wheel turned, one event makes one step.
    FormKeyDown(wheel->angleDelta().y() > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TRpStandardPreview::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer Escape itself by rejecting the dialog; here FormKeyDown has taken it
  // first and gone through close().
  if (!FormKeyDown(event->key(), event->modifiers())) QDialog::keyPressEvent(event);
}

void TRpStandardPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  rpPreview_->UpdateZoom();
}

void TRpStandardPreview::GotoPageButtonClick() {
  if (rpPrinter_ == nullptr) return;
  QInputDialog box(this);
  box.setWindowTitle(ToQString(Format(SRpSelectPageFrom, {rpPrinter_->PageCount()})));
  box.setLabelText(ToQString(SRpEnterPageNumber));
  box.setTextValue(ToQString(Format("%d", {rpPreview_->PageNumber()})));
  if (halvoy::ShowModal(box) != mrOk) return;
  // Text that is no number becomes 0 and, like a number outside the pages, leads to page 1: with
  // five pages, "3" goes to 3, while "9" and "abc" go to 1.
  Integer page = StrToIntDef(Trim(FromQString(box.textValue())), 0);
  if (page < 1 || page > rpPrinter_->PageCount()) page = 1;
  GoToPage(page);
}

// Searches the stored pages one after another and lists those that contain the text. It does not
// start during a run. A cancelled dialog leaves the earlier results as they are.
void TRpStandardPreview::FindButtonClick() {
  if (rpPrinter_ == nullptr || Busy()) return;
  TSearchDlg dialog(this);
  halvoy::ShowModal(dialog);
  if (dialog.Cancelled()) return;
  const String text = dialog.SearchText();
  // An earlier search without a match has disabled the list.
  searchResultBox_->setEnabled(true);
  searchTextLabel_->setText(ToQString(text));
  searchResultBox_->clear();
  for (Integer page = 1; page <= rpPrinter_->PageCount(); ++page) {
    const std::unique_ptr<TRpPagePicture> picture = rpPrinter_->GetPage(page);
    // A page that gives no picture is passed over and the search goes on.
    if (picture == nullptr || !FindTextInMetafile(text, *picture, dialog.MatchCase())) continue;
    auto* item = new QListWidgetItem(ToQString(String(SRpPage) + " " + IntToStr(page)), searchResultBox_);
    // SearchResultBoxClick reads the page from this value and not from the caption, so the caption
    // can change freely.
    item->setData(Qt::UserRole, page);
  }
  // The message takes the place of results; it carries no page number, and the disabled list keeps
  // it from being clicked.
  if (searchResultBox_->count() == 0) {
    searchResultBox_->addItem(ToQString(SRpNoMatchingText));
    searchResultBox_->setEnabled(false);
  }
  if (showSearch_) tabs_->setCurrentWidget(tabSearchResult_);
}

// Goes to the page stored with the clicked item. The number is checked against the present page
// count, since other pages may have been loaded after the search. An item without a number, or
// with one out of range, leads to page 1.
void TRpStandardPreview::SearchResultBoxClick() {
  Integer page = 1;
  if (const QListWidgetItem* item = searchResultBox_->currentItem()) {
    bool ok = false;
    const int found = item->data(Qt::UserRole).toInt(&ok);
    if (ok && rpPrinter_ != nullptr && found >= 1 && found <= rpPrinter_->PageCount()) page = found;
  }
  GoToPage(page);
}

// Draws the current page into an image of the paper's size in the printer's pixels and puts that
// on the clipboard. A missing page or a size of 0 leaves the clipboard as it was.
void TRpStandardPreview::copybuttonClick() {
  if (StandPrevEvent(TStandPrevEventType::spCopy, "Copy") || rpPrinter_ == nullptr) return;
  const std::unique_ptr<TRpPagePicture> page = rpPrinter_->GetPage(rpPreview_->PageNumber());
  if (page == nullptr) return;
  const int width = rpPrinter_->XSize(rpPrinter_->PaperWidth());
  const int height = rpPrinter_->YSize(rpPrinter_->PaperLength());
  if (width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, and the page's picture need not cover them all.
  image.fill(Qt::white);
  {
    // The inner block ends the canvas before the image is handed to the clipboard.
    TCanvas canvas(image);
    canvas.StretchDraw({0, 0, width, height}, page->Picture());
  }
  QGuiApplication::clipboard()->setImage(image);
}

// Prints in one of two ways: through the report while the pages are its own, or from the stored
// pages once a file has been loaded or when the parent is no TBandReport.
void TRpStandardPreview::PrintClick() {
  if (StandPrevEvent(TStandPrevEventType::spPrint, "Print") || rpPrinter_ == nullptr) return;
  auto* report = dynamic_cast<TBandReport*>(previewReport_);
  if (!RpReportLoaded() && report != nullptr) {
    report->PrintToPrinter();
    // Printing through the report can leave the page view without a printer; it then gets the
    // report's present one.
    if (rpPreview_->RpPrinter() == nullptr && report->ReportPrinter() != nullptr) {
      rpPreview_->SetRpPrinter(report->ReportPrinter());
    }
    return;
  }
  // The stored pages; the printer shows the progress form while they go out.
  rpPrinter_->Print();
}

// Asks for settings through the report's dialog and copies the answer to two places: the printer
// that holds the pages shown, and the report's own settings for its later runs. The second copy is
// left out once a file has been loaded.
void TRpStandardPreview::PrintSetupClick() {
  if (StandPrevEvent(TStandPrevEventType::spPrintSetup, "PrintSetup") || previewReport_ == nullptr) return;
  TCustomBandReport& report = *previewReport_;
  report.AskPrinterSettings();
  // A Tag other than 0 after the dialog ends the command before anything is copied.
  if (report.Tag() != 0 || rpPrinter_ == nullptr) return;
  // The choices reach the pages shown, for a print of the stored pages.
  const TRpPrinterSettings& chosen = report.LastDialogSettings();
  TRpPrinter& printer = *rpPrinter_;
  TPrinterSettings& device = printer.Settings();
  // The printer is selected before bin, copies and the rest are set, so that they are set for the
  // one chosen.
  printer.SelectChosenPrinter(report.PrinterSettings());
  // A code below 13 is used as a TRpBin value and switches the custom code off; from 13 on the
  // code itself is passed. So 7 sets the bin, and 260 sets the custom code and its flag.
  if (chosen.CustomBinCode < 13) {
    printer.SetOutputBin(static_cast<TRpBin>(chosen.CustomBinCode));
    device.SetUseCustomBinCode(false);
  } else {
    device.SetCustomBinCode(chosen.CustomBinCode);
    device.SetUseCustomBinCode(true);
  }
  // Applying the printer's settings writes these back to the device: stale ones would undo the choice.
  device.SetCollate(chosen.Collate);
  device.SetColorOption(chosen.ColorOption);
  device.SetPrintQuality(chosen.PrintQuality);
  printer.SetCopies(chosen.Copies);
  // The report's range is cleared when the whole report was chosen.
  printer.SetFirstPage(report.PrinterSettings().FirstPage);
  printer.SetLastPage(report.PrinterSettings().LastPage);
  printer.SetDuplex(chosen.Duplex);
  device.SetExtendedDuplex(chosen.ExtendedDuplex);
  // The pages of a loaded file are not the report's, so the report keeps its own settings.
  if (RpReportLoaded()) return;
  TRpPrinterSettings& own = report.PrinterSettings();
  if (chosen.CustomBinCode < 13) {
    own.OutputBin = static_cast<TRpBin>(chosen.CustomBinCode & 0xFF);
    own.UseCustomBinCode = false;
  } else {
    own.CustomBinCode = chosen.CustomBinCode;
    own.UseCustomBinCode = true;
  }
  own.Duplex = chosen.Duplex;
  own.ExtendedDuplex = chosen.ExtendedDuplex;
  // A paper code of 0 switches the custom paper off.
  own.UseCustomPaperCode = chosen.CustomPaperCode != 0;
  own.CustomPaperCode = chosen.CustomPaperCode;
  own.PrintQuality = chosen.PrintQuality;
  own.Collate = chosen.Collate;
  own.ColorOption = chosen.ColorOption;
  own.Orientation = chosen.Orientation;
}

// Asks for a file name and settles the extension, which then decides the way of saving: "RPF"
// stores the pages through the printer, and anything else goes to an export filter. An extension
// the user typed wins over the file type chosen in the dialog.
void TRpStandardPreview::SaveClick() {
  if (StandPrevEvent(TStandPrevEventType::spSave, "Save") || rpPrinter_ == nullptr) return;
  const TPrevSaveType saveType =
      previewReport_ != nullptr ? previewReport_->PreviewDefaultSaveType() : TPrevSaveType::stRPF;
  const String d = PrevSaveTypeExtension(saveType);
  TRpExportFilterLibrary* library = RpExportFilterLibrary();
  // The default type comes first, the saved-report type second and the library's entries after
  // them. Without a library the text ends in an empty part, which DialogFilters drops, so the
  // default type alone is offered.
  const String filter = d + "|*" + d + "|" + (library != nullptr ? library->GetSaveDialogFilter() : String());
  QFileDialog save(QApplication::activeWindow());
  save.setObjectName(QStringLiteral("SaveDialog1"));
  save.setOption(QFileDialog::DontUseNativeDialog);
  save.setAcceptMode(QFileDialog::AcceptSave);
  save.setWindowTitle(ToQString(SRpSaveReport));
  const QStringList filters = DialogFilters(filter);
  save.setNameFilters(filters);
  save.selectFile(ToQString("*" + d));
  if (halvoy::ShowModal(save) != mrOk || save.selectedFiles().isEmpty()) return;
  String fileName = FromQString(save.selectedFiles().front());
  // Upper case, so that a typed "rpf" matches the comparison with "RPF" below.
  String ext = AnsiUpperCase(FromQString(QFileInfo(ToQString(fileName)).suffix()));
  if (ext.empty()) {
    // Turns the chosen filter back into its source: 0 is the default type, 1 the saved report, and
    // from 2 on the library's entries, so 3 means Filters[1]. A filter that is not found gives -1
    // and falls to the default.
    const qsizetype index = filters.indexOf(save.selectedNameFilter());
    if (index <= 0) {
      ext = d;
    } else if (index == 1) {
      ext = "RPF";
    } else {
      const auto entry = static_cast<std::size_t>(index - 2);
      ext = library != nullptr && entry < library->Filters.size() ? library->Filters[entry]->Extension : d;
    }
    // Takes away a leading dot before one is added, so ".RPF" makes "name.RPF" and not
    // "name..RPF".
    ext = ShortExtension(ext);
    fileName += "." + ext;
  }
  // Shortens a typed extension for the choice of filter alone; the file name keeps it as written.
  // "page.HTML" looks for a filter named "HTM".
  ext = ShortExtension(ext);
  if (ext == "RPF") {
    try {
      rpPrinter_->Save(fileName);
    } catch (const std::exception& error) {
      ShowMessageBox(Format(SRpSaveFailed, {fileName, String(error.what())}), mtError, mbOKOnly);
    }
    return;
  }
  ExportTo(fileName, ext);
}

// Runs the report through the filter registered for the extension. It needs both an entry and a
// report, and tells the user which of them is missing. An exception from making the filter or from
// the export ends in a message box here.
void TRpStandardPreview::ExportTo(const String& fileName, const String& extension) {
  TRpExportFilterLibrary* library = RpExportFilterLibrary();
  TRpExportFilterEntry* entry = library != nullptr ? library->FindByExtension(extension) : nullptr;
  // Saying nothing here would leave the user believing the pages were saved.
  if (entry == nullptr) {
    ShowMessageBox(Format(SRpNoFilterForExtension, {extension, fileName}), mtError, mbOKOnly);
    return;
  }
  if (previewReport_ == nullptr) {
    ShowMessageBox(SRpExportNeedsReport, mtError, mbOKOnly);
    return;
  }
  const QString path = ToQString(fileName);
  // Asked before the export starts, because afterwards a file the export made could not be told
  // from one that was there. The latter is not removed after a failure.
  const bool existed = QFileInfo::exists(path);
  try {
    // Belongs to the try block, so the filter is destroyed before the handler below removes the
    // file.
    const std::unique_ptr<TRpExportFilter> exporter = entry->FilterClass(fileName);
    previewReport_->ExportReport(*exporter);
  } catch (const std::exception& failure) {
    // A file the failed export began is no copy of the report.
    if (!existed) QFile::remove(path);
    ShowMessageBox(Format(SRpSaveFailed, {fileName, String(failure.what())}), mtError, mbOKOnly);
  }
}

// Replaces the pages shown by those of a saved file. After a failure the window stays open without
// pages; after a success the title, orientation, paper, thumbnails and buttons are brought into
// line with the file, in that order.
void TRpStandardPreview::LoadClick() {
  if (StandPrevEvent(TStandPrevEventType::spLoad, "Load") || rpPrinter_ == nullptr) return;
  QFileDialog open(this);
  open.setObjectName(QStringLiteral("OpenDialog1"));
  open.setOption(QFileDialog::DontUseNativeDialog);
  open.setFileMode(QFileDialog::ExistingFile);
  open.setWindowTitle(ToQString(SRpLoadReport));
  open.setNameFilters(DialogFilters(String(SRpSavedReportFiles) + " (*." + "RPF" + ")|*." + "RPF"));
  if (halvoy::ShowModal(open) != mrOk || open.selectedFiles().isEmpty()) return;
  const String fileName = FromQString(open.selectedFiles().front());
  if (!QFileInfo::exists(open.selectedFiles().front())) {
    ShowMessageBox(SRpFileDoesNotExist, mtError, mbOKOnly);
    return;
  }
  TRpPrinter& printer = *rpPrinter_;
  bool loaded = false;
  try {
    printer.Load(fileName);
    loaded = true;
  } catch (const std::exception& failure) {
    ShowMessageBox(Format(SRpLoadFailed, {fileName, String(failure.what())}), mtError, mbOKOnly);
  }
  // The pages are the file's now, or none after a failed load: page 1 is read anew.
  rpPreview_->PreviewImage().SetPageNumber(1);
  rpPreview_->SetPageNumber(1);
  if (!loaded) {
    // Nothing to print, save, search or page through; another file may still be loaded.
    previewTitle_.clear();
    SetThumbRows(0);
    UpdateStatus();
    for (const char* name : kPageActions) Action(name)->setEnabled(false);
    return;
  }
  previewTitle_ = fileName;
  // Set before ThumbLayout below, which takes the shape of the thumbnails from it.
  orientation_ = static_cast<Byte>(printer.Settings().Orientation());
  printer.SetOrientation(orientation_);
  if (previewReport_ != nullptr) {
    previewReport_->Page().SetPaperSize(printer.Settings().PaperSize());
    previewReport_->Page().SetOrientation(static_cast<TRpOrientation>(orientation_));
  }
  rpPreview_->UpdateZoom();
  ThumbLayout();
  // Called by hand to set the thumbnail rows and the buttons for the new pages. It comes before
  // SelectThumbRow, which needs the first row to be there.
  RpPreviewPageAvailable(nullptr, 1);
  SelectThumbRow(0);
  // From here on PrintClick prints the stored pages, and PrintSetupClick leaves the report's own
  // settings alone.
  SetRpReportLoaded(true);
  Action("Print")->setEnabled(true);
}

// Brings rows and buttons into line with the printer whenever a page arrives. During a run Cancel
// is the button that works; when the run has finished, the page buttons and Load come on and
// Cancel goes off.
void TRpStandardPreview::RpPreviewPageAvailable(TObject*, Integer) {
  Action("CancelButton")->setEnabled(true);
  UpdateStatus();
  if (rpPrinter_ == nullptr) return;
  const Integer count = rpPrinter_->PageCount();
  const bool finished = rpPrinter_->State() == TRpPrinterState::qsFinished;
  // While the run goes on, the last page counted may still be in production.
  SetThumbRows(finished ? count : count - 1);
  // A row may already be on screen while its page has changed, so the grid is painted anew even
  // when the number of rows stays the same.
  thumbGrid_->viewport()->update();
  for (const char* name : kPageActions) Action(name)->setEnabled(finished);
  Action("LoadReport")->setEnabled(finished);
  if (finished) Action("CancelButton")->setEnabled(false);
  // A PagesInPreview of 0 sets no limit. With 3, the run is cancelled when the third page is
  // counted.
  if (previewReport_ != nullptr && previewReport_->PagesInPreview() != 0 &&
      previewReport_->PagesInPreview() == count)
    previewReport_->CancelRun();
}

void TRpStandardPreview::RpPreviewProgressUpdate(TObject*, Integer progress) {
  // Shows steps of at least 5 to spare the panel needless changes: after 0, a 3 is passed over and
  // a 5 shown; then 9 is passed over and 10 shown.
  if (progress >= lastProgress_ + 5) {
    panels_[0]->setText(ToQString(IntToStr(progress) + "%"));
    lastProgress_ = progress;
  }
  if (progress == 0 || progress == 100) panels_[0]->clear();
}

void TRpStandardPreview::RpPreviewHyperlink(TObject*, TRpHyperlinkEventType, const String& link, bool&) {
  panels_[2]->setText(ToQString(link));
}

// Cancels through the report when there is one, and otherwise at the printer itself.
void TRpStandardPreview::CancelButtonClick() {
  if (StandPrevEvent(TStandPrevEventType::spCancel, "Cancel")) return;
  if (previewReport_ != nullptr) {
    previewReport_->CancelRun();
  } else if (rpPrinter_ != nullptr) {
    rpPrinter_->Cancel();
  }
}

void TRpStandardPreview::ExitClick() { close(); }

// Tells the report's handler and the printer that the preview ends. closeEvent and done both call
// it, and in QDialog closing leads to done, so the flag makes the work happen once. It is set
// before the handler runs, so a handler that closes the window does not start it again.
void TRpStandardPreview::Closing() {
  if (closed_) return;
  closed_ = true;
  GuardedCommand([&] {
    StandPrevEvent(TStandPrevEventType::spClose, "");
    // Closing the preview may free the printer (its report is told): the form hears of it.
    if (rpPrinter_ != nullptr) rpPrinter_->ClosePreview();
  });
  QCoreApplication::processEvents();
}

// The form stays while its pages print, too: closing it may free the printer under the print.
bool TRpStandardPreview::Closable() const noexcept {
  // Without a printer nothing holds the window open.
  return !Busy() && (rpPrinter_ == nullptr || !rpPrinter_->Printing());
}

void TRpStandardPreview::closeEvent(QCloseEvent* event) {
  // A run still producing pages is cancelled first; it must not lose its preview under it.
  if (!Closable()) {
    event->ignore();
    return;
  }
  Closing();
  QDialog::closeEvent(event);
}

// accept and reject end here without a close event, so the same test and the same farewell are
// needed as in closeEvent.
void TRpStandardPreview::done(int result) {
  if (!Closable()) return;
  Closing();
  QDialog::done(result);
}

HALVOY_CLASS_IMPL(TRpStandardPreviewInterface, TRpPreviewInterface)

TRpStandardPreviewInterface::TRpStandardPreviewInterface(TComponent* owner) : TRpPreviewInterface(owner) {}

// The form has no parent and deletes itself on closing; the caller gets a plain pointer and does
// not own the window.
QWidget* TRpStandardPreviewInterface::Show(TRpPrinter* printer) {
  auto* form = new TRpStandardPreview(nullptr, printer);
  form->Show();
  return form;
}

QWidget* TRpStandardPreviewInterface::ShowModal(TRpPrinter* printer) {
  auto* form = new TRpStandardPreview(nullptr, printer);
  // The modal way does not pass through the form's Show, which would have filled the status bar.
  form->UpdateStatus();
  // The qualified name reaches the free function; a plain ShowModal would find this method.
  halvoy::ShowModal(*form);
  return form;
}

// Installs the preview, the report forms and the print progress form in the engine on every call,
// but remembers what they replaced on the first one alone. A second call would find the form's own
// functions in place, and saving those would make UnregisterRpStandardPreview put them back in.
void RegisterRpStandardPreview() {
  const TRpPreviewInterfaceClass replacedClass = SetRpPreviewInterfaceClass(&CreateStandardInterface);
  IRpReportPreview* replacedForms = SetRpReportPreview(&standardForms);
  const TRpProgressFormClass replacedProgressForm = SetRpProgressFormClass(&ShowPrintProgress);
  // Registering again (after someone put other forms in) keeps what was there first.
  if (registered) return;
  registered = true;
  previousClass = replacedClass;
  previousForms = replacedForms;
  previousProgressForm = replacedProgressForm;
}

// Puts back what the first registration found and does nothing without one. The flag is cleared,
// so a later registration saves anew.
void UnregisterRpStandardPreview() noexcept {
  if (!registered) return;
  registered = false;
  SetRpPreviewInterfaceClass(previousClass);
  SetRpReportPreview(previousForms);
  SetRpProgressFormClass(previousProgressForm);
}

}  // namespace halvoy
