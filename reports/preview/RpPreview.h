// The preview control: the pages of a report printer on screen, one page at a time, scaled by a
// zoom percentage, with a paper frame and a shadow. It follows a run while the printer produces
// it (the printer's progress and page-available messages) and turns the page's link areas into
// cursor feedback and link events.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/Graphics.h"
#include "reports/printer/RpPrinter.h"

class QPicture;

namespace halvoy {

class TCanvas;
class TRpOutlineNodes;
class TRpPagePicture;

// Paints a page (none: nothing but, when framed, an empty page) over the rectangle, with a black
// outline and a shadow two pixels wide along the right and bottom edges. Also draws thumbnails.
void PaintPage(const QPicture* picture, TCanvas& canvas, const TRect& r, bool framed);

// A link on a page: its rectangle in page pixels at zoom 100, edges included.
struct TRpHyperlinkArea {
  Integer Left = 0;
  Integer Top = 0;
  Integer Right = 0;
  Integer Bottom = 0;
  String Link;
};

// The page itself, inside the preview's scroll area.
class TRpPreviewImage : public QWidget {
 public:
  explicit TRpPreviewImage(QWidget* parent = nullptr);
  ~TRpPreviewImage() override;

  // Link areas of the shown page; nothing in the engine fills them.
  std::vector<TRpHyperlinkArea> Hyperlinks;
  TRpPreviewHyperlinkEvent OnHyperlink;

  TRpPrinter* RpPrinter() const noexcept { return rpPrinter_; }
  void SetRpPrinter(TRpPrinter* printer) noexcept { rpPrinter_ = printer; }
  Integer PageNumber() const noexcept { return pageNumber_; }
  // Takes page n from the printer (none when it cannot give it) and repaints.
  void SetPageNumber(Integer n);
  bool HasPage() const noexcept { return metafile_ != nullptr; }
  const TRpPagePicture* Metafile() const noexcept { return metafile_.get(); }
  Integer Zoom() const noexcept { return zoom_; }
  void SetZoom(Integer value) noexcept { zoom_ = value; }
  // While designing, a missing page still shows as an empty framed page.
  bool Designing() const noexcept { return designing_; }
  void SetDesigning(bool value);
  bool IsLink() const noexcept { return isLink_; }
  void SetIsLink(bool value);
  const String& LastLink() const noexcept { return lastLink_; }
  // The link under the point (widget pixels at the current zoom), or empty.
  String HitTest(Integer x, Integer y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TRpPrinter* rpPrinter_ = nullptr;
  Integer pageNumber_ = 1;
  std::unique_ptr<TRpPagePicture> metafile_;
  Integer zoom_ = 100;
  bool isLink_ = false;
  bool designing_ = false;
  String lastLink_;
};

// The scroll area that shows a printer's pages. Attaching makes it the printer's preview target
// and one of its viewers; it lets the printer go when it is detached, destroyed, or told the
// printer went.
class TRpPreview : public QScrollArea, public IRpPrinterViewer {
 public:
  explicit TRpPreview(QWidget* parent = nullptr);
  ~TRpPreview() override;

  TRpPageAvailableEvent OnPageAvailable;
  TRpProgressUpdateEvent OnProgressUpdate;

  TRpPreviewImage& PreviewImage() const noexcept { return *previewImage_; }
  TRpPrinter* RpPrinter() const noexcept { return rpPrinter_; }
  void SetRpPrinter(TRpPrinter* printer);
  Integer PageNumber() const noexcept { return pageNumber_; }
  // Ignored for a page the printer does not have (below 1, past its count, no printer).
  void SetPageNumber(Integer n);
  Integer Zoom() const noexcept { return zoom_; }
  // Percent from 2 to 2000; other values are ignored.
  void SetZoom(Integer z);
  TRpZoomState ZoomState() const noexcept { return zoomState_; }
  TRpOutlineNodes* Outline() const noexcept { return outline_; }
  void SetOutline(TRpOutlineNodes* tree);
  TRpPreviewHyperlinkEvent OnHyperlink() const noexcept { return previewImage_->OnHyperlink; }
  void SetOnHyperlink(TRpPreviewHyperlinkEvent handler) noexcept { previewImage_->OnHyperlink = handler; }

  // The whole page in the control at 95 %; the page's width across it at 90 %.
  void ZoomToFit();
  void ZoomToWidth();
  // Sizes and places the image for the zoom.
  void UpdateZoom();
  // Applies the zoom mode again after the control changed size.
  void Rezoom();
  // A page became available: the image loads its page when it has none yet.
  void RefreshPage();

  void PrinterDestroyed(TRpPrinter* printer) noexcept override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // The paper in screen pixels at zoom 100: the printer's, or Letter in millimetres taken as
  // pixels when there is no printer or its paper has no size.
  bool PaperPixels(Extended& width, Extended& length) const;

  TRpPreviewImage* previewImage_;  // a child widget
  Integer pageNumber_ = 1;
  TRpPrinter* rpPrinter_ = nullptr;
  Integer zoom_ = 100;
  TRpZoomState zoomState_ = TRpZoomState::rpZoomOther;
  TRpOutlineNodes* outline_ = nullptr;
};

}  // namespace halvoy
