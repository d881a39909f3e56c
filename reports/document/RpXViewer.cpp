/*
 * Puts a tagged-line document on screen in a window with a toolbar, thumbnails, search results and
 * a status bar, and lets another viewer be plugged in through a replaceable creation function.
 * SetDocument binds a document: the viewer hands it the page label, and from then on page and zoom
 * commands ask the document to draw, which pushes a finished bitmap back into that label. Mouse
 * positions go the other way, from the label to the document's hit areas and out as events to its
 * report. The window frees itself when closed, and the document may be freed first, so Release and
 * DocumentFreed undo the binding from either side. Programmatic thumbnail selection is fenced by
 * selectingThumb_ so that it does not navigate.
 */
#include "reports/document/RpXViewer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Guarded.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "reports/document/RpXViewerConsts.h"
#include "reports/preview/RpFormParts.h"

namespace halvoy {

namespace {

// The page image: shows what the document draws and passes the mouse on to the viewer.
class TRpXPageLabel : public QLabel, public IRpXPageImage {
 public:
  // Mouse tracking makes move events arrive with no button held, which the hover hints need.
  // Top-left alignment keeps label coordinates equal to pixels of the drawn page, the unit the
  // document's hit tests compare against.
  explicit TRpXPageLabel(TRpXStandardViewer& viewer) : viewer_(viewer) {
    setMouseTracking(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  // The label takes the bitmap's size, which gives the scroll area its range. A null image leaves
  // an empty label of size 0 by 0.
  void SetPage(const QImage& page) override {
    setPixmap(QPixmap::fromImage(page));
    resize(page.size());
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint p = event->position().toPoint();
    GuardedCommand([&] { viewer_.Image1MouseDown(p.x(), p.y()); });
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint p = event->position().toPoint();
    GuardedCommand([&] { viewer_.Image1MouseMove(p.x(), p.y()); });
  }

 private:
  TRpXStandardViewer& viewer_;
};

// "Description|*.a;*.b" as a file dialog's filter, "Description (*.a *.b)".
QString DialogFilter(const String& filter) {
  // Expects one description and pattern pair, since only the first bar splits the text; without a
  // bar the whole text is passed on as the filter.
  const std::size_t bar = filter.find('|');
  if (bar == String::npos) return ToQString(filter);
  String patterns = filter.substr(bar + 1);
  for (char& c : patterns) {
    if (c == ';') c = ' ';
  }
  return ToQString(filter.substr(0, bar)) + " (" + ToQString(patterns) + ")";
}

}  // namespace

// The thumbnail grid's cells: each row is its page drawn by the document.
class TRpXStandardViewer::TThumbDelegate : public QStyledItemDelegate {
 public:
  // The viewer is the parent because a table does not take ownership of its delegate; so the
  // delegate goes with the viewer and its reference stays valid.
  explicit TThumbDelegate(TRpXStandardViewer& viewer) : QStyledItemDelegate(&viewer), viewer_(viewer) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Painted before the thumbnail, so the highlight remains visible around the page.
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
    TRpXDocument* document = viewer_.document_;
    if (document == nullptr) return;
    const QRect& r = option.rect;
    QImage bitmap;
    try {
      // Rows count from 0 and pages from 1. QRect's right() is the last pixel inside, hence + 1,
      // and 10 comes off for a margin. A cell 110 pixels wide from 0 has right() 109, giving a
      // rectangle 100 wide, and Thumbnail at 80 % then returns a bitmap 80 pixels wide.
      bitmap = document->Thumbnail(index.row() + 1,
                                   TRect{r.left(), r.top(), r.right() + 1 - 10, r.bottom() + 1 - 10});
    } catch (const Exception&) {
      // Nothing may leave a paint; a page that cannot be drawn leaves its cell empty, and
      // showing the page names the reason.
      return;
    }
    if (!bitmap.isNull()) painter->drawImage(r.left() + 5, r.top() + 5, bitmap);
  }

 private:
  TRpXStandardViewer& viewer_;
};

// Hears when the bound document is freed, which its report may do while the viewer is open.
class TRpXStandardViewer::TDocumentLink : public TComponent {
 public:
  explicit TDocumentLink(TRpXStandardViewer& viewer) : TComponent(nullptr), viewer_(viewer) {}

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Release clears document_ before it withdraws the notification, so a document already let go
    // does not match here and leaves the viewer's present content alone.
    if (operation == opRemove && component != nullptr && component == viewer_.document_)
      viewer_.DocumentFreed();
  }

 private:
  TRpXStandardViewer& viewer_;
};

HALVOY_CLASS_IMPL(TRpXMLPreviewInterface, TComponent)
HALVOY_CLASS_IMPL(TRpXMLStandardPreviewInterface, TRpXMLPreviewInterface)

namespace {

TRpXMLPreviewInterface* CreateStandardInterface(TComponent* owner) {
  return Create<TRpXMLStandardPreviewInterface>(owner);
}

// One setting for the whole program, changed without locking.
TRpXMLPreviewInterfaceClass xmlPreviewInterfaceClass = &CreateStandardInterface;

}  // namespace

TRpXMLPreviewInterfaceClass RpXMLPreviewInterfaceClass() noexcept { return xmlPreviewInterfaceClass; }

// Returns the previous function so that a caller can put it back; null selects the standard
// viewer, so the stored value is never null.
TRpXMLPreviewInterfaceClass SetRpXMLPreviewInterfaceClass(TRpXMLPreviewInterfaceClass value) noexcept {
  return std::exchange(xmlPreviewInterfaceClass, value != nullptr ? value : &CreateStandardInterface);
}

TRpXMLPreviewInterface::TRpXMLPreviewInterface(TComponent* owner) : TComponent(owner) {}
// The base shows nothing and has no image, so a replacement overrides just the calls it supports.
void TRpXMLPreviewInterface::Show() {}
void TRpXMLPreviewInterface::ShowModal() {}
QWidget* TRpXMLPreviewInterface::GetImage() { return nullptr; }
void TRpXMLPreviewInterface::SetDocument(TRpXDocument*) {}

// The viewer is made without a parent and deletes itself on close, possibly before this interface
// goes; that is why the methods below test viewer_ before using it.
TRpXMLStandardPreviewInterface::TRpXMLStandardPreviewInterface(TComponent* owner)
    : TRpXMLPreviewInterface(owner), viewer_(new TRpXStandardViewer) {}

// A shown viewer belongs to the application and frees itself when closed; one never shown, or
// whose modal run is over, has nobody else to free it.
TRpXMLStandardPreviewInterface::~TRpXMLStandardPreviewInterface() {
  if (viewer_ != nullptr && !viewer_->isVisible()) delete viewer_.data();
}

void TRpXMLStandardPreviewInterface::Show() {
  if (viewer_ != nullptr) viewer_->Show();
}

void TRpXMLStandardPreviewInterface::ShowModal() {
  if (viewer_ == nullptr) return;
  // The status is filled in first because the modal run returns only when the viewer has ended,
  // and by then it may have deleted itself.
  viewer_->UpdateStatus();
  halvoy::ShowModal(*viewer_);
}

QWidget* TRpXMLStandardPreviewInterface::GetImage() {
  return viewer_ != nullptr ? viewer_->Image1() : nullptr;
}

void TRpXMLStandardPreviewInterface::SetDocument(TRpXDocument* document) {
  if (viewer_ != nullptr) viewer_->SetDocument(document);
}

TRpXSearchDlg::TRpXSearchDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      edit1_(new QLineEdit(this)),
      checkBox1_(new QCheckBox(ToQString(SRpXMatchCase), this)),
      speedButton1_(new QPushButton(ToQString(SRpXCancel), this)),
      speedButton2_(new QPushButton(ToQString(SRpXSearch), this)) {
  setWindowTitle(ToQString(SRpXSearchCaption));
  auto* layout = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  line->addWidget(new QLabel(ToQString(SRpXSearchFor), this));
  line->addWidget(edit1_);
  layout->addLayout(line);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(checkBox1_);
  buttons->addStretch();
  buttons->addWidget(speedButton1_);
  buttons->addWidget(speedButton2_);
  layout->addLayout(buttons);
  speedButton2_->setDefault(true);
  resize(305, 118);
  // FindButtonClick reads this flag rather than the modal result, so both buttons have to set it.
  connect(speedButton1_, &QPushButton::clicked, this, [this] {
    cancelled_ = true;
    reject();
  });
  connect(speedButton2_, &QPushButton::clicked, this, [this] {
    cancelled_ = false;
    accept();
  });
}

String TRpXSearchDlg::SearchText() const { return FromQString(edit1_->text()); }
bool TRpXSearchDlg::MatchCase() const { return checkBox1_->isChecked(); }

TRpXPageInputBox::TRpXPageInputBox(const String& value, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(ToQString(value), this)) {
  setWindowTitle(ToQString(SRpXSelectPage));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(ToQString(SRpXGoToPagePrompt), this));
  layout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(ToQString(SRpXCancel), this);
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The text as typed, without any check; GotoPageButtonClick trims it and deals with anything that
// is not a page number.
String TRpXPageInputBox::Value() const { return FromQString(edit_->text()); }

// Builds the window with no document bound. The click methods return early until SetDocument
// supplies one, so the signals can be connected here already.
TRpXStandardViewer::TRpXStandardViewer(QWidget* parent)
    : QDialog(parent, Qt::Window),
      toolBar1_(new QToolBar(this)),
      tabs_(new QTabWidget(this)),
      tabThumbs_(new QWidget),
      tabSearchResult_(new QWidget),
      thumbGrid_(new QTableWidget(tabThumbs_)),
      searchTextLabel_(new QLabel(tabSearchResult_)),
      searchResultBox_(new QListWidget(tabSearchResult_)),
      scrollBox1_(new QScrollArea(this)),
      image1_(new TRpXPageLabel(*this)),
      statusBar_(new QStatusBar(this)) {
  // Lives as long as the viewer and carries the free notification of whichever document is bound.
  documentLink_ = MakeOwned<TDocumentLink>(*this);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ToQString(SRpXViewerCaption));
  toolBar1_->setObjectName(QStringLiteral("ToolBar1"));
  auto* zoomFit = AddButton("ZoomFit", "Fit", "Zoom to fit", &TRpXStandardViewer::ZoomToFitClick);
  auto* zoomWidth = AddButton("ZoomToWidth", "Width", "Zoom to width", &TRpXStandardViewer::ZoomToWidthClick);
  auto* zoom100 = AddButton("Zoom100", "100%", "100% Size", &TRpXStandardViewer::ZoomTo100Click);
  for (QAction* zoom : {zoomFit, zoomWidth, zoom100}) zoom->setCheckable(true);
  // An action group is exclusive by default, so checking one zoom button in a zoom method unchecks
  // the other two.
  auto* zoomGroup = new QActionGroup(this);
  for (QAction* zoom : {zoomFit, zoomWidth, zoom100}) zoomGroup->addAction(zoom);
  toolBar1_->addSeparator();
  AddButton("FirstPage", "|<", "First page", &TRpXStandardViewer::FirstPageClick);
  AddButton("PreviousPage", "<", "Previous page", &TRpXStandardViewer::PrevPageClick);
  AddButton("nextpage", ">", "Next page", &TRpXStandardViewer::NextPageClick);
  AddButton("LastPage", ">|", "Last page", &TRpXStandardViewer::LastPageClick);
  AddButton("GotoPageButton", "Page...", "Select a Page", &TRpXStandardViewer::GotoPageButtonClick);
  toolBar1_->addSeparator();
  AddButton("FindButton", "Find...", "Search for Text", &TRpXStandardViewer::FindButtonClick);
  toolBar1_->addSeparator();
  AddButton("PrintSetup", "Setup...", "Printer setup", &TRpXStandardViewer::PrintSetupClick);
  AddButton("Print", "Print", "Print", &TRpXStandardViewer::PrintClick);
  AddButton("SaveReport", "Save", "Save report", &TRpXStandardViewer::SaveClick);
  AddButton("LoadReport", "Load...", "Load report", &TRpXStandardViewer::LoadClick);
  AddButton("copybutton", "Copy", SRpXCopyHint, &TRpXStandardViewer::copybuttonClick);
  QAction* cancel = AddButton("cancelbutton", "Cancel", SRpXCancelHint, nullptr);
  cancel->setEnabled(false);
  cancel->setVisible(false);
  toolBar1_->addSeparator();
  QAction* exit = toolBar1_->addAction(ToQString(SRpXClose));
  exit->setObjectName(QStringLiteral("ExitButton"));
  exit->setToolTip(ToQString(SRpXCloseHint));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  SetUpThumbGrid(*thumbGrid_);
  thumbGrid_->setItemDelegate(new TThumbDelegate(*this));
  // Both panes report their resizes to eventFilter, which lays out the thumbnails and applies the
  // zoom mode again.
  thumbGrid_->installEventFilter(this);
  scrollBox1_->installEventFilter(this);
  // This signal also fires when code changes the current cell, not only on a user's click;
  // selectingThumb_ tells the two apart.
  connect(thumbGrid_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { ThumbGridSelectCell(row); });
  (new QVBoxLayout(tabThumbs_))->addWidget(thumbGrid_);
  auto* group = new QGroupBox(ToQString(SRpXSearchTextGroup), tabSearchResult_);
  (new QVBoxLayout(group))->addWidget(searchTextLabel_);
  auto* searchLayout = new QVBoxLayout(tabSearchResult_);
  searchLayout->addWidget(group);
  searchLayout->addWidget(searchResultBox_);
  searchResultBox_->setEnabled(false);
  connect(searchResultBox_, &QListWidget::itemClicked, this, [this] { SearchResultBoxClick(); });
  tabs_->addTab(tabThumbs_, ToQString(SRpXThumbNails));
  tabs_->addTab(tabSearchResult_, ToQString(SRpXSearchResults));
  const int panelWidth = FitSidePanel(*tabs_, 140);

  // The scroll area is left not resizing its widget, so the size set by the label's SetPage stands
  // and scroll bars appear for a page larger than the view.
  scrollBox1_->setWidget(image1_);
  scrollBox1_->setBackgroundRole(QPalette::Dark);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(tabs_);
  splitter->addWidget(scrollBox1_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({panelWidth, 800 - panelWidth});

  // Panel 0 shows the zoom or a progress percentage, 1 the page number, 2 the title, and 3 the
  // hint of a control or the reason a page could not be drawn.
  for (int width : {80, 120, 200, 200}) {
    auto* panel = new QLabel(statusBar_);
    panel->setMinimumWidth(width);
    statusBar_->addWidget(panel);
    panels_.push_back(panel);
  }
  panels_[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panels_[0]->setText(QStringLiteral("0%"));
  panels_[1]->setText(QStringLiteral("Page"));

  LayOutPreviewWindow(*this, *toolBar1_, *splitter, *statusBar_);
  resize(800, 600);
}

// Covers a viewer destroyed without having been closed; after a close the document is already
// unbound and Release returns at once.
TRpXStandardViewer::~TRpXStandardViewer() { Release(); }

// The name is the key by which Action() finds the button again, so it must match the names used
// there. A null click leaves the button unconnected.
QAction* TRpXStandardViewer::AddButton(const char* name, const char* caption, const char* hint,
                                       void (TRpXStandardViewer::*click)()) {
  QAction* action = AddToolAction(*toolBar1_, name, caption, hint);
  if (click != nullptr) {
    connect(action, &QAction::triggered, this, [this, click] { GuardedCommand([&] { (this->*click)(); }); });
  }
  return action;
}

QAction* TRpXStandardViewer::Action(const char* name) const { return FindToolAction(*toolBar1_, name); }

String TRpXStandardViewer::StatusText(int panel) const { return PanelText(panels_, panel); }

// Runs a drawing call and turns a failure into a message in panel 3 with the page number. Callers
// carry on afterwards, so the page number, zoom mode and checked button change even when the page
// itself did not draw.
template <class F>
void TRpXStandardViewer::Draw(Integer page, F&& draw) {
  try {
    draw();
  } catch (const Exception& e) {
    // A damaged page (an item without its layer, a page too large to draw) leaves the viewer
    // usable: the reason stands where the user looks, and other pages still show.
    image1_->clear();
    panels_[3]->setText(ToQString(Format(SRpXPageNotShown, {page, e.Message()})));
  }
}

// Handles waiting events inside the caller, so the document may have been unbound when it returns.
// The zoom methods call it last for that reason, and code that runs after them tests document_
// again.
void TRpXStandardViewer::ProcessMessages() { QCoreApplication::processEvents(); }

// Binds a document, or with null just lets the present one go. Passing the document already bound
// skips Release and refreshes everything from its current state, which LoadClick relies on after
// reading another file into it.
void TRpXStandardViewer::SetDocument(TRpXDocument* document) {
  if (document_ != nullptr && document_ != document) Release();
  document_ = document;
  if (document_ == nullptr) return;
  documentLink_->FreeNotification(document_);
  // The cast holds because the constructor always makes image1_ a TRpXPageLabel. The image must be
  // set before the zoom calls below, as the page they draw is delivered through it.
  document_->SetPageImage(static_cast<TRpXPageLabel*>(image1_));
  const TRpXViewerOptions& options = document_->ViewerOptions();
  showThumbs_ = options.ShowThumbs;
  showSearch_ = options.ShowSearch;
  const bool panel = showThumbs_ || showSearch_;
  tabs_->setVisible(panel);
  Action("FindButton")->setVisible(showSearch_);
  // Emptying the grid can report a current row of -1, which ThumbGridSelectCell ignores.
  thumbGrid_->setRowCount(0);
  if (panel && document_->PageCount() > 0 && document_->IsLoaded()) {
    // Without the flag, choosing the first cell would count as a click and go to page 1 before the
    // rest of the viewer is set up. The old value is put back, not false, so that an outer guard
    // stays in force.
    const bool keep = selectingThumb_;
    selectingThumb_ = true;
    thumbGrid_->setRowCount(document_->PageCount());
    thumbGrid_->setCurrentCell(0, 0);
    selectingThumb_ = keep;
    tabs_->setTabVisible(0, showThumbs_);
    tabs_->setTabVisible(1, showSearch_);
    tabs_->setCurrentIndex(showThumbs_ ? 0 : 1);
  }
  // What was found before points at pages of the document as it was.
  found_.clear();
  searchResultBox_->clear();
  searchResultBox_->setEnabled(false);
  searchTextLabel_->clear();
  if (showSearch_) document_->BuildSearchIndex();
  // A document that did not load has no page to show; the last document's page must not stay.
  if (!document_->IsLoaded()) image1_->clear();
  title_ = document_->Title();
  setWindowTitle(ToQString(title_));
  toolBar1_->setVisible(options.ShowToolbar);
  Action("Print")->setVisible(options.ShowPrint);
  Action("PrintSetup")->setVisible(options.ShowPrint);
  Action("LoadReport")->setVisible(options.ShowLoad);
  Action("SaveReport")->setVisible(options.ShowSave);
  setGeometry(options.ViewerLeft, options.ViewerTop, options.ViewerWidth, options.ViewerHeight);
  setWindowState(options.WindowState == 2   ? Qt::WindowMaximized
                 : options.WindowState == 1 ? Qt::WindowMinimized
                                            : Qt::WindowNoState);
  // Set ahead of the zoom, because the zoom methods name this page if the drawing fails.
  currentPage_ = 1;
  // 2 (or anything else but these) keeps the zoom mode the viewer has.
  switch (options.InitialZoom) {
    case 0: ZoomToFitClick(); break;
    case 1: ZoomToWidthClick(); break;
    case 3: ZoomTo100Click(); break;
    default: break;
  }
  // Besides sizing the rows, this applies the zoom mode once more, now that the toolbar, tabs and
  // window have their new sizes.
  ThumbLayout();
  UpdateStatus();
}

void TRpXStandardViewer::Show() {
  show();
  UpdateStatus();
}

void TRpXStandardViewer::UpdateStatus() {
  if (document_ == nullptr) return;
  panels_[1]->setText(ToQString(Format(SRpXPageStatus, {currentPage_, document_->PageCount()})));
  panels_[2]->setText(ToQString(title_));
  panels_[0]->setText(ToQString(Format(SRpXZoomStatus, {document_->Zoom()})));
}

// Moves the thumbnail selection to page n, row n - 1, without starting another GoToPage. Does
// nothing when thumbnails are off or the page has no row.
void TRpXStandardViewer::SelectThumb(Integer n) {
  if (!showThumbs_ || n < 1 || n > thumbGrid_->rowCount()) return;
  const bool keep = selectingThumb_;
  selectingThumb_ = true;
  thumbGrid_->setCurrentCell(n - 1, 0);
  selectingThumb_ = keep;
}

// The common way to change the page. The document draws only when n differs from its own current
// page, so a forced redraw needs SetZoom instead.
void TRpXStandardViewer::GoToPage(Integer n) {
  if (document_ == nullptr) return;
  // Cleared before the drawing, not after, so an old message goes but one written by this drawing
  // stays.
  panels_[3]->clear();
  Draw(n, [&] { document_->SetPage(n); });
  currentPage_ = n;
  UpdateStatus();
  // Page 0 can get here when the document has no pages, through Next or Last; it has no thumbnail
  // to select.
  if (n > 0 && n <= document_->PageCount()) SelectThumb(n);
}

// Fits the page's height only, so a wide page may still need sideways scrolling. A 297 mm page is
// about 1122.5 pixels high at 96 per inch; in a view 591 high, 561 are left, and 561 * 100 /
// 1122.5 gives a zoom of about 50 %.
void TRpXStandardViewer::ZoomToFitClick() {
  if (document_ == nullptr) return;
  Draw(currentPage_, [&] { document_->ZoomToHeight(scrollBox1_->height() - 30); });
  // The mode is remembered so that a later resize can work out the zoom again for the new size.
  zoomMode_ = 0;
  Action("ZoomFit")->setChecked(true);
  UpdateStatus();
  ProcessMessages();
}

void TRpXStandardViewer::ZoomToWidthClick() {
  if (document_ == nullptr) return;
  Draw(currentPage_, [&] { document_->ZoomToWidth(scrollBox1_->width() - 25); });
  zoomMode_ = 1;
  Action("ZoomToWidth")->setChecked(true);
  UpdateStatus();
  ProcessMessages();
}

void TRpXStandardViewer::ZoomTo100Click() {
  if (document_ == nullptr) return;
  Draw(currentPage_, [&] { document_->SetZoom(100); });
  UpdateStatus();
  // Mode 3 does not depend on the window's size, so eventFilter leaves the page alone on a resize.
  zoomMode_ = 3;
  Action("Zoom100")->setChecked(true);
  ProcessMessages();
}

// Watches the resizes of the thumbnail grid and the page area, and merges those that come close
// together into one queued layout pass.
bool TRpXStandardViewer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Resize || (watched != thumbGrid_ && watched != scrollBox1_))
    return QDialog::eventFilter(watched, event);
  // Laid out after the event: a zoom lets pending messages run, and a resize handled inside a
  // resize (the form being shown lays its parts out in turn) would be lost.
  const bool queued = thumbsStale_ || zoomStale_;
  (watched == thumbGrid_ ? thumbsStale_ : zoomStale_) = true;
  // A pass already waiting will see the flag just set, so a second one is not queued. With the
  // viewer as context object, a waiting call is dropped if the viewer is destroyed first.
  if (!queued) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Both flags are cleared before the work, so a resize caused by the layout itself queues
          // a new pass instead of being taken for one already handled.
          const bool thumbs = std::exchange(thumbsStale_, false);
          zoomStale_ = false;
          GuardedCommand([&] {
            // When both panes changed, ThumbLayout alone is enough, since it ends by applying the
            // zoom mode.
            if (thumbs) {
              ThumbLayout();
            } else if (zoomMode_ == 0) {
              ZoomToFitClick();
            } else if (zoomMode_ == 1) {
              ZoomToWidthClick();
            }
          });
        },
        Qt::QueuedConnection);
  }
  // The event is not consumed: the watched widget still has to carry out its own resize.
  return false;
}

// Gives the rows the page's proportions and then draws the main page again in the current zoom
// mode.
void TRpXStandardViewer::ThumbLayout() {
  if (document_ == nullptr || !document_->IsLoaded()) return;
  thumbTextHeight_ = thumbGrid_->fontMetrics().height();
  const Integer columnWidth = thumbGrid_->width() - 4;
  thumbWidth_ = columnWidth - 20;
  // A grid 124 pixels wide gives a column of 120 and a thumbnail width of 100; a page of 210 by
  // 297 mm then needs 297 * 100 / 210 = 141.4, so 141 pixels. Without a page width the result is
  // 0, which avoids a division by zero.
  thumbHeight_ =
      document_->PageWidth() > 0
          ? static_cast<Integer>(std::lround(document_->PageHeight() * thumbWidth_ / document_->PageWidth()))
          : 0;
  // A grid narrower than the margins gives a negative height; the row size is then left as it was.
  if (thumbHeight_ > 0) thumbGrid_->verticalHeader()->setDefaultSectionSize(thumbHeight_);
  thumbOffsetX_ = static_cast<Integer>(std::lround((columnWidth - thumbWidth_) / 2.0));
  thumbOffsetY_ = 0;
  if (zoomMode_ == 0) {
    ZoomToFitClick();
  } else if (zoomMode_ == 1) {
    ZoomToWidthClick();
  } else {
    GoToPage(currentPage_);
  }
}

void TRpXStandardViewer::FirstPageClick() { GoToPage(1); }

void TRpXStandardViewer::PrevPageClick() { GoToPage(std::max<Integer>(currentPage_ - 1, 1)); }

void TRpXStandardViewer::NextPageClick() {
  if (document_ == nullptr) return;
  // Page 0 counts as page 1, so Next leads from it to page 2. The minimum below keeps the last
  // page in place.
  const Integer from = currentPage_ == 0 ? 1 : currentPage_;
  GoToPage(std::min<Integer>(from + 1, document_->PageCount()));
}

void TRpXStandardViewer::LastPageClick() {
  if (document_ != nullptr) GoToPage(document_->PageCount());
}

void TRpXStandardViewer::keyPressEvent(QKeyEvent* event) {
  // Compares the whole set of modifiers, so Ctrl together with Shift moves by a single page like
  // the plain key.
  const bool ctrlOnly = event->modifiers() == Qt::ControlModifier;
  switch (event->key()) {
    // Goes through close() so that closeEvent unbinds the document.
    case Qt::Key_Escape: close(); return;
    case Qt::Key_PageUp: ctrlOnly ? FirstPageClick() : PrevPageClick(); return;
    case Qt::Key_PageDown: ctrlOnly ? LastPageClick() : NextPageClick(); return;
    case Qt::Key_Home: FirstPageClick(); return;
    case Qt::Key_End: LastPageClick(); return;
    default: QDialog::keyPressEvent(event);
  }
}

void TRpXStandardViewer::ThumbGridSelectCell(int row) {
  // Selections made by code and an empty grid's row -1 are not page changes.
  if (selectingThumb_ || row < 0) return;
  currentPage_ = row + 1;
  GoToPage(row + 1);
  UpdateStatus();
}

void TRpXStandardViewer::GotoPageButtonClick() {
  if (document_ == nullptr) return;
  TRpXPageInputBox box(Format("%d", {currentPage_}), this);
  if (halvoy::ShowModal(box) != mrOk) return;
  // Text that is not a number, or a page out of range, leads to page 1: entering 12 in a document
  // of 10 pages shows the first.
  Integer page = StrToIntDef(Trim(box.Value()), 1);
  if (page < 1 || page > document_->PageCount()) page = 1;
  GoToPage(page);
}

void TRpXStandardViewer::FindButtonClick() {
  if (document_ == nullptr) return;
  TRpXSearchDlg dialog(this);
  halvoy::ShowModal(dialog);
  if (dialog.Cancelled()) return;
  const String text = dialog.SearchText();
  searchResultBox_->setEnabled(true);
  searchTextLabel_->setText(ToQString(text));
  searchResultBox_->clear();
  found_.clear();
  // Must come before the first hit is shown, as the drawing outlines texts holding this string in
  // red. The outlining ignores case even when Match case is ticked, so more texts may be outlined
  // than are listed.
  document_->SetSearchText(text);
  document_->FindText(text, dialog.MatchCase(), found_);
  for (const TPageItem& item : found_) searchResultBox_->addItem(ToQString(item.Text));
  if (!found_.empty()) {
    searchResultBox_->setCurrentRow(0);
    SearchResultBoxClick();
  } else {
    // This row is a message, not a hit; found_ is empty, so SearchResultBoxClick would reject its
    // row number as well.
    searchResultBox_->addItem(ToQString(SRpXNoMatchingText));
    searchResultBox_->setEnabled(false);
  }
  // Setting the same zoom forces a redraw. If the hit is on the page already shown, GoToPage draws
  // nothing and the outlines would be missing.
  Draw(currentPage_, [&] { document_->SetZoom(document_->Zoom()); });
  // Thumbnails are drawn with the same outlines, so they are repainted too.
  thumbGrid_->viewport()->update();
}

void TRpXStandardViewer::SearchResultBoxClick() {
  const int row = searchResultBox_->currentRow();
  if (document_ == nullptr || row < 0 || row >= static_cast<int>(found_.size())) return;
  const TPageItem item = found_[static_cast<std::size_t>(row)];
  // In a search entry RecordNo is the page index from 0, not a record number.
  GoToPage(item.RecordNo + 1);
  const Extended zoom = document_->Zoom();
  const Extended scale = document_->DrawingScale();
  const Extended page = std::round(zoom * scale * document_->PageHeight() / 100);
  // Without a page height there is nothing to divide by below.
  if (!(page > 0)) return;
  const Extended s =
      std::round((std::round(zoom * item.Y * scale / 100) - scrollBox1_->height()) * 150 / page);
  // At 1 or less the scroll bar stays where it is. The upper bound keeps the value within an int
  // for the cast, and the scroll bar itself limits it to its range.
  if (s > 1 && s < 1e9) scrollBox1_->verticalScrollBar()->setValue(static_cast<int>(s));
}

// Copies the page at 100 % whatever zoom is on screen; CopyPage restores the document's zoom
// afterwards.
void TRpXStandardViewer::copybuttonClick() {
  if (document_ == nullptr) return;
  QImage bitmap;
  Draw(currentPage_, [&] { document_->CopyPage(bitmap, currentPage_); });
  QGuiApplication::clipboard()->setImage(bitmap);
}

// Like Save and Setup below, this only tells the report that the button was pressed; the work
// itself is left to the report's event handler.
void TRpXStandardViewer::PrintClick() {
  if (document_ != nullptr) document_->FireEvent(etPrintButton, String(), 0, String());
}

void TRpXStandardViewer::SaveClick() {
  if (document_ != nullptr) document_->FireEvent(etSaveButton, String(), 0, String());
}

void TRpXStandardViewer::PrintSetupClick() {
  if (document_ != nullptr) document_->FireEvent(etPrintSetup, String(), 0, String());
}

void TRpXStandardViewer::LoadClick() {
  if (document_ == nullptr) return;
  QFileDialog open1(this);
  open1.setObjectName(QStringLiteral("Open1"));
  open1.setOption(QFileDialog::DontUseNativeDialog);
  open1.setFileMode(QFileDialog::ExistingFile);
  open1.setNameFilter(DialogFilter(SRpXLoadFilter));
  if (halvoy::ShowModal(open1) != mrOk || open1.selectedFiles().isEmpty()) return;
  const String name = FromQString(open1.selectedFiles().front());
  document_->LoadFromFile(name);
  // Binds the same document again, which rebuilds the thumbnails and drops search hits that belong
  // to the previous content. A failed load also passes through here, so the old page is gone
  // before the message appears.
  SetDocument(document_);
  if (!document_->IsLoaded()) ShowMessageBox(Format(SRpXNotADocument, {name}), mtError, mbOKOnly);
}

void TRpXStandardViewer::RpPreviewProgressUpdate(Integer percent) {
  // Shows a new figure only after a rise of at least 5: after 10, a call with 14 changes nothing
  // and 15 is shown. This saves repainting the panel, which otherwise holds the zoom, on every
  // call.
  if (percent >= lastProgress_ + 5) {
    panels_[0]->setText(ToQString(Format("%d%%", {percent})));
    lastProgress_ = percent;
  }
  if (percent == 0 || percent == 100) panels_[0]->clear();
}

// A control takes precedence over the band beneath it. A control's record number is reported plus
// 1 and a band's as stored, so a stored 4 arrives as 5 for a control and as 4 for a band.
void TRpXStandardViewer::Image1MouseDown(Integer x, Integer y) {
  if (document_ == nullptr) return;
  const TPageItem control = document_->HitControl(x, y);
  // A control whose ID is only spaces counts as no hit here, and the click can still reach a band.
  if (!Trim(control.ControlID).empty()) {
    document_->FireEvent(etControlClick, control.ControlID, control.RecordNo + 1, control.Text);
    return;
  }
  const TPageItem band = document_->HitBand(x, y);
  if (!band.ControlID.empty()) document_->FireEvent(etBandClick, band.ControlID, band.RecordNo, band.Text);
}

// Events repeat with every move: etMouseOver for as long as the pointer is over a control and
// etMouseOut for as long as it is not, so a handler must accept repeats.
void TRpXStandardViewer::Image1MouseMove(Integer x, Integer y) {
  if (document_ == nullptr) return;
  const TPageItem control = document_->HitControl(x, y);
  if (!control.ControlID.empty()) {
    // The hint is set before the event because the handler may free the document; nothing uses
    // document_ after the event.
    panels_[3]->setText(ToQString(document_->HintFor(control.ControlID)));
    document_->FireEvent(etMouseOver, control.ControlID, control.RecordNo + 1, control.Text);
  } else {
    panels_[3]->clear();
    document_->FireEvent(etMouseOut, String(), 0, String());
  }
}

// Ends the binding from the viewer's side. Closing, finishing the dialog, destruction and a change
// of document all come here, and any call after the first returns at once.
void TRpXStandardViewer::Release() {
  if (document_ == nullptr) return;
  TRpXDocument* document = document_;
  // Cleared before anything outside is called, so that a call coming back into the viewer finds no
  // document.
  document_ = nullptr;
  documentLink_->RemoveFreeNotification(document);
  // Only this viewer's own label is withdrawn; an image set by someone else in the meantime stays.
  if (document->PageImage() == static_cast<TRpXPageLabel*>(image1_)) document->SetPageImage(nullptr);
  // With a report, the report is told and the tree is left to it. Without one, the viewer frees
  // the tree's nodes, while the document object itself remains.
  if (document->Report() != nullptr) {
    document->Report()->SetViewerOpen(false);
  } else {
    document->ClearTree();
  }
}

// The counterpart of Release for a document that is being destroyed: it touches only the viewer's
// own state and makes no call on the document.
void TRpXStandardViewer::DocumentFreed() {
  document_ = nullptr;
  image1_->clear();
  thumbGrid_->setRowCount(0);
  found_.clear();
  searchResultBox_->clear();
}

void TRpXStandardViewer::closeEvent(QCloseEvent* event) {
  const bool keep = selectingThumb_;
  // Keeps the return to the first thumbnail from drawing a page while the window is closing.
  selectingThumb_ = true;
  if (thumbGrid_->rowCount() > 0) thumbGrid_->setCurrentCell(0, 0);
  selectingThumb_ = keep;
  Release();
  QDialog::closeEvent(event);
}

// accept() and reject() end here, so the document is let go before the modal run returns.
void TRpXStandardViewer::done(int result) {
  Release();
  QDialog::done(result);
}

}  // namespace halvoy
