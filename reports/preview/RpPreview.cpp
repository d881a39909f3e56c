/*
 * Shows one page of a printer's report as a scaled picture inside a scroll area. The scroll area
 * keeps the page number, the zoom and the tie to the printer; the image widget it holds loads the
 * page picture, paints it and turns mouse positions into links. A zoom change resizes the image
 * and hands it the new percentage, which link lookup divides by. While a run is under way,
 * messages report finished pages and progress, and a page that was still blank is loaded once the
 * printer has it.
 */
#include "reports/preview/RpPreview.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPicture>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "platform/ui/Canvas.h"
#include "reports/pages/RpPagePicture.h"
#include "reports/printer/RpMessages.h"

namespace halvoy {

namespace {

// Letter in millimetres, taken as pixels when there is no printer to ask.
constexpr Extended kLetterWidth = 215.9L;
constexpr Extended kLetterLength = 279.4L;

// Zoom percentages, both limits included. A value outside them is ignored, not clamped.
constexpr Integer kMinZoom = 2;
constexpr Integer kMaxZoom = 2000;

Integer RoundToInteger(Extended value) { return static_cast<Integer>(Round(value)); }

}  // namespace

// Without a picture the frame is drawn only when framed is set; with one it is drawn regardless.
// For a 100 by 50 rectangle at 0,0 the outline runs along x 0 and 97 and y 0 and 47, and the black
// shadow strips start at x 98 and y 48, each offset by 2 at its other end.
void PaintPage(const QPicture* picture, TCanvas& canvas, const TRect& r, bool framed) {
  const Integer l = r.Left;
  const Integer t = r.Top;
  const Integer w = r.Width();
  const Integer h = r.Height();
  if (picture == nullptr && !framed) return;
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clWhite);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(clWhite);
  canvas.Pen().SetWidth(1);
  canvas.Rectangle(l + 1, t + 1, l + w - 3, t + h - 3);
  if (picture != nullptr) canvas.StretchDraw(r, *picture);
  canvas.Pen().SetColor(clBlack);
  canvas.MoveTo(l, t);
  canvas.LineTo(l, t + h - 3);
  canvas.LineTo(l + w - 3, t + h - 3);
  canvas.LineTo(l + w - 3, t);
  canvas.LineTo(l, t);
  canvas.Brush().SetColor(clBlack);
  canvas.Rectangle(l + w - 2, t + 2, r.Right, r.Bottom);
  canvas.Rectangle(l + 2, t + h - 2, r.Right, r.Bottom);
}

TRpPreviewImage::TRpPreviewImage(QWidget* parent) : QWidget(parent) {
  resize(100, 50);
  // Qt reports moves without a pressed button only with tracking on, and the link cursor depends
  // on them.
  setMouseTracking(true);
}

TRpPreviewImage::~TRpPreviewImage() = default;

// Drops the old picture first, so without a printer the page goes blank. Setting the same number
// again asks the printer anew, which RefreshPage relies on; the range is checked by the preview,
// not here.
void TRpPreviewImage::SetPageNumber(Integer n) {
  pageNumber_ = n;
  metafile_.reset();
  if (rpPrinter_ != nullptr) metafile_ = rpPrinter_->GetPage(n);
  update();
}

void TRpPreviewImage::SetDesigning(bool value) {
  designing_ = value;
  update();
}

// Link areas are held in 100% coordinates, so the mouse position is scaled back: at zoom 200, x
// 300 becomes 150. Edges count as inside and the first matching area wins. A hit also stores the
// link for SetIsLink and mousePressEvent; a miss leaves the stored one as it was.
String TRpPreviewImage::HitTest(Integer x, Integer y) {
  for (const TRpHyperlinkArea& area : Hyperlinks) {
    const Int64 px = Round(static_cast<Extended>(x) / zoom_ * 100);
    const Int64 py = Round(static_cast<Extended>(y) / zoom_ * 100);
    if (area.Left <= px && px <= area.Right && area.Top <= py && py <= area.Bottom) {
      lastLink_ = area.Link;
      return area.Link;
    }
  }
  return {};
}

// Fires only when the state flips, not on each mouse move. HitTest must have run before, since the
// move-over event passes the link it stored.
void TRpPreviewImage::SetIsLink(bool value) {
  if (value == isLink_) return;
  isLink_ = value;
  if (!OnHyperlink) return;
  bool handled = false;
  if (value) {
    OnHyperlink(rpPrinter_, TRpHyperlinkEventType::heCursorMoveOver, lastLink_, handled);
  } else {
    OnHyperlink(rpPrinter_, TRpHyperlinkEventType::heCursorMoveAway, String(), handled);
  }
}

void TRpPreviewImage::paintEvent(QPaintEvent*) {
  TCanvas canvas(*this);
  PaintPage(metafile_ != nullptr ? &metafile_->Picture() : nullptr, canvas, {0, 0, width(), height()},
            designing_);
}

// Handlers run inside Qt's event delivery, which an exception must not cross.
void TRpPreviewImage::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  try {
    const QPoint at = event->position().toPoint();
    const bool onLink = !HitTest(at.x(), at.y()).empty();
    if (onLink) {
      setCursor(Qt::PointingHandCursor);
    } else {
      unsetCursor();
    }
    SetIsLink(onLink);
  } catch (...) {
    HandleException(nullptr);
  }
}

void TRpPreviewImage::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  try {
    // Relies on the state left by the last mouse move; the press position itself is not tested.
    if (!isLink_ || !OnHyperlink) return;
    bool handled = false;
    // The handler may go to another page or close the preview, and with it free the printer (the
    // preview then drops it here) or this page: keep the link, and ask only a printer still held.
    const String link = lastLink_;
    const QPointer<TRpPreviewImage> alive(this);
    OnHyperlink(rpPrinter_, TRpHyperlinkEventType::heGoto, link, handled);
    if (!handled && alive != nullptr && rpPrinter_ != nullptr) rpPrinter_->HandleHyperlink(link);
  } catch (...) {
    HandleException(nullptr);
  }
}

TRpPreview::TRpPreview(QWidget* parent) : QScrollArea(parent), previewImage_(new TRpPreviewImage) {
  // The image keeps its size; the scroll area centres it while it is smaller than the view.
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  // The scroll area takes ownership of the image, which was created without a parent.
  setWidget(previewImage_);
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  resize(250, 250);
}

// Detaches from the printer while the child image still exists; the base class destroys it later.
TRpPreview::~TRpPreview() { SetRpPrinter(nullptr); }

void TRpPreview::SetRpPrinter(TRpPrinter* printer) {
  if (rpPrinter_ != nullptr) {
    rpPrinter_->RemoveViewer(this);
    // Another preview may have become the target since; its registration must stay untouched.
    if (rpPrinter_->PreviewTarget() == this) {
      rpPrinter_->SetPreviewTarget(nullptr);
      rpPrinter_->SetShowingPreview(false);
    }
  }
  rpPrinter_ = printer;
  previewImage_->SetRpPrinter(printer);
  if (printer != nullptr) {
    printer->AddViewer(this);
    printer->SetPreviewTarget(this);
    printer->SetShowingPreview(true);
  }
  // Loaded anew even when the number stays 1, and shown from its top: the pages are another
  // printer's.
  pageNumber_ = 1;
  previewImage_->SetPageNumber(1);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  viewport()->update();
  if (printer != nullptr) printer->SetOutline(outline_);
}

// Setting page 1 with no printer held only clears the image's picture. Unlike SetRpPrinter, no
// viewer or target is unregistered.
void TRpPreview::PrinterDestroyed(TRpPrinter* printer) noexcept {
  if (printer != rpPrinter_) return;
  // The printer is going: nothing more may be asked of it.
  rpPrinter_ = nullptr;
  previewImage_->SetRpPrinter(nullptr);
  previewImage_->SetPageNumber(1);
}

void TRpPreview::SetPageNumber(Integer n) {
  // The current page is skipped only if its picture is loaded, so a page that was still blank can
  // be asked for again.
  if (n == pageNumber_ && previewImage_->HasPage()) return;
  if (n <= 0 || rpPrinter_ == nullptr || n > rpPrinter_->PageCount()) return;
  previewImage_->SetPageNumber(n);
  pageNumber_ = n;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void TRpPreview::SetZoom(Integer z) {
  if (z < kMinZoom || z > kMaxZoom) return;
  // Any explicit zoom ends the fitting mode, so ZoomToFit and ZoomToWidth must set their state
  // after this call.
  zoomState_ = TRpZoomState::rpZoomOther;
  zoom_ = z;
  UpdateZoom();
}

void TRpPreview::SetOutline(TRpOutlineNodes* tree) {
  outline_ = tree;
  if (rpPrinter_ != nullptr) rpPrinter_->SetOutline(tree);
}

// Both sizes are filled in either way and are above zero, so callers may divide by them. The
// result tells whether they came from the printer.
bool TRpPreview::PaperPixels(Extended& width, Extended& length) const {
  if (rpPrinter_ != nullptr) {
    width = rpPrinter_->XSize(rpPrinter_->PaperWidth());
    length = rpPrinter_->YSize(rpPrinter_->PaperLength());
    // A paper of no size would divide the zoom by zero.
    if (width > 0 && length > 0) return true;
  }
  width = kLetterWidth;
  length = kLetterLength;
  return false;
}

// Without a printer, zoom 100 gives 216 + 4 by 279 + 4 pixels. Scrolling returns to the top left
// each time.
void TRpPreview::UpdateZoom() {
  Extended paperWidth = 0;
  Extended paperLength = 0;
  const bool fromPrinter = PaperPixels(paperWidth, paperLength);
  Integer w = 0;
  Integer h = 0;
  if (fromPrinter) {
    w = rpPrinter_->XSize(rpPrinter_->PaperWidth() * static_cast<Extended>(zoom_) / 100) + 4;
    h = rpPrinter_->YSize(rpPrinter_->PaperLength() * static_cast<Extended>(zoom_) / 100) + 4;
  } else {
    w = RoundToInteger(paperWidth * zoom_ / 100) + 4;
    h = RoundToInteger(paperLength * zoom_ / 100) + 4;
  }
  previewImage_->resize(w, h);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  previewImage_->SetZoom(zoom_);
  previewImage_->update();
}

void TRpPreview::ZoomToFit() {
  Extended pw = 0;
  Extended ph = 0;
  PaperPixels(pw, ph);
  // The smaller ratio wins so that the whole page fits, with 95 instead of 100 leaving a margin. A
  // view of 850 by 600 and paper of 816 by 1056 pixels give 99 and 54, so the zoom is 54.
  SetZoom(std::min(RoundToInteger(width() / pw * 95), RoundToInteger(height() / ph * 95)));
  UpdateZoom();
  zoomState_ = TRpZoomState::rpZoomToFit;
}

void TRpPreview::ZoomToWidth() {
  Extended pw = 0;
  Extended ph = 0;
  const bool fromPrinter = PaperPixels(pw, ph);
  SetZoom(RoundToInteger(width() / pw * (fromPrinter ? 90 : 95)));
  UpdateZoom();
  zoomState_ = TRpZoomState::rpZoomToWidth;
}

// Only the two fitting modes compute a new percentage from the view's size; a fixed zoom is just
// laid out again.
void TRpPreview::Rezoom() {
  if (zoomState_ == TRpZoomState::rpZoomToFit) {
    ZoomToFit();
  } else if (zoomState_ == TRpZoomState::rpZoomToWidth) {
    ZoomToWidth();
  }
  UpdateZoom();
}

// Acts only while the page is blank and the printer has reached it, so later messages do not
// disturb a page already shown.
void TRpPreview::RefreshPage() {
  if (rpPrinter_ == nullptr || previewImage_->HasPage()) return;
  if (rpPrinter_->AvailablePages() < previewImage_->PageNumber()) return;
  const IRpParentReport* report = rpPrinter_->ParentReport();
  if (report != nullptr && report->PrevInitialZoom() == TRpZoomState::rpZoomToWidth) ZoomToWidth();
  previewImage_->SetPageNumber(previewImage_->PageNumber());
}

bool TRpPreview::event(QEvent* event) {
  const int type = event->type();
  if (type != RpMessagePageAvailable && type != RpMessageProgress) return QScrollArea::event(event);
  const auto& message = static_cast<const TRpMessage&>(*event);
  // Only the low 16 bits carry the page number or the progress.
  const auto value = static_cast<Integer>(message.WParam & 0xFFFF);
  try {
    if (type == RpMessagePageAvailable) {
      // Loaded before the handler is called, so the handler finds the page already in place.
      if (value == pageNumber_) RefreshPage();
      if (OnPageAvailable) OnPageAvailable(nullptr, value);
    } else if (OnProgressUpdate) {
      OnProgressUpdate(nullptr, value);
    }
  } catch (...) {
    HandleException(nullptr);
  }
  return true;
}

void TRpPreview::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  Rezoom();
}

void TRpPreview::focusInEvent(QFocusEvent* event) {
  QScrollArea::focusInEvent(event);
  Rezoom();
}

}  // namespace halvoy
