// The tagged-line document as a component: its page format, the pages drawn on a bitmap, the
// printer or a thumbnail, the clickable areas of the page shown, a text search over all pages,
// and the clicks and mouse-overs reported to its report.
#pragma once

#include <utility>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Method.h"
#include "platform/ui/Graphics.h"
#include "reports/document/RpXDocTree.h"

class QImage;

namespace halvoy {

class TCanvas;

enum TPrevEventType {
  etPrintButton,
  etSaveButton,
  etControlClick,
  etLoadButton,
  etPrintSetup,
  etMouseOver,
  etMouseOut,
  etBandClick
};

using TRpPreviewXEvent = TMethod<void(TObject* Sender, TPrevEventType eventNum, const String& cName,
                                      const String& CText, Integer rec)>;

// What a document asks of the report it belongs to.
class IRpXDocumentReport {
 public:
  virtual TRpPreviewXEvent OnPrevXEvent() const = 0;
  // The viewer of the report's document opened or closed.
  virtual void SetViewerOpen(bool value) = 0;

 protected:
  ~IRpXDocumentReport() = default;
};

// Where the page shown goes (the viewer's page image).
class IRpXPageImage {
 public:
  virtual void SetPage(const QImage& page) = 0;

 protected:
  ~IRpXPageImage() = default;
};

// A clickable or searchable area of a drawn page, in pixels as drawn.
struct TPageItem {
  Integer X = 0;
  Integer Y = 0;
  Integer Width = 0;
  Integer Height = 0;
  // The item's record number ("DBR"); for a search entry the 0-based page index.
  Integer RecordNo = 0;
  String ControlID;
  String Text;
};

// How the viewer shows a document; set by whoever makes the document.
struct TRpXViewerOptions {
  bool ShowThumbs = false;
  bool ShowSearch = false;
  bool ShowToolbar = true;
  bool ShowPrint = true;
  bool ShowSave = true;
  bool ShowLoad = true;
  Integer ViewerWidth = 800;
  Integer ViewerHeight = 600;
  Integer ViewerTop = 0;
  Integer ViewerLeft = 0;
  // 0 fit, 1 width, 3 100 %.
  Byte InitialZoom = 0;
  Byte WindowState = 0;
};

class TRpXDocument : public TComponent {
  HALVOY_CLASS(TRpXDocument, TComponent)
 public:
  explicit TRpXDocument(TComponent* owner);
  ~TRpXDocument() override;

  IRpXDocumentReport* Report() const noexcept { return report_; }
  void SetReport(IRpXDocumentReport* value) noexcept { report_ = value; }
  TRpXDocTree& Tree() noexcept { return tree_; }
  const TRpXDocTree& Tree() const noexcept { return tree_; }
  // Not owned: whoever shows the pages sets it and clears it before the image goes.
  IRpXPageImage* PageImage() const noexcept { return page_image_; }
  void SetPageImage(IRpXPageImage* value) noexcept { page_image_ = value; }
  TRpXViewerOptions& ViewerOptions() noexcept { return viewer_options_; }
  const TRpXViewerOptions& ViewerOptions() const noexcept { return viewer_options_; }

  // The tree from the file, then its header; any failure leaves the document not loaded and
  // FileName empty (the page count is then the parsed tree's).
  void LoadFromFile(const String& fileName);
  // Page size, paper, orientation and page count from the tree; ERangeError "page width
  // missing" / "page height missing" without a readable size.
  void ReadHeader();
  // The number of "Page" elements.
  Integer PageCountOf() const;
  // Frees the tree's nodes; the document keeps its page format.
  void ClearTree() noexcept;

  // The header was read (TComponent::Loaded is the loading hook).
  bool IsLoaded() const noexcept { return loaded_; }
  const String& FileName() const noexcept { return file_name_; }
  // Millimetres.
  Double PageWidth() const noexcept { return page_width_; }
  Double PageHeight() const noexcept { return page_height_; }
  const String& PaperName() const noexcept { return paper_name_; }
  // 0 portrait, 1 landscape.
  Byte Orientation() const noexcept { return orientation_; }
  Integer PageCount() const noexcept { return page_count_; }
  Integer FirstPage() const noexcept { return first_page_; }
  Integer LastPage() const noexcept { return last_page_; }
  const String& Title() const noexcept { return title_; }
  void SetTitle(const String& value) { title_ = value; }

  Integer CurrentPage() const noexcept { return current_page_; }
  // Shows page n when it is another page (not at design time).
  void SetPage(Integer n);
  bool PageChanged() const noexcept { return page_changed_; }
  void SetPageChanged(bool value) noexcept { page_changed_ = value; }
  // Percent.
  Extended Zoom() const noexcept { return zoom_; }
  // Shows the current page again at the zoom.
  void SetZoom(Extended z);
  // The zoom at which the page is w (h) pixels wide (high) at the drawing scale; nothing
  // without a page size.
  void ZoomToWidth(Integer w);
  void ZoomToHeight(Integer h);
  // Percent on the printer; 100 when not above 0.
  Extended PrintZoom() const noexcept { return print_zoom_; }
  void SetPrintZoom(Extended value) noexcept { print_zoom_ = value; }
  // Millimetres added to item positions when printing; 0 for every page drawn on screen.
  Extended OffsetX() const noexcept { return offset_x_; }
  Extended OffsetY() const noexcept { return offset_y_; }
  void SetOffsets(Extended x, Extended y) noexcept {
    offset_x_ = x;
    offset_y_ = y;
  }
  // Pixels per millimetre of the last drawing (of the screen before any).
  Extended DrawingScale() const noexcept { return scale_; }
  // Draw pictures in thumbnails; otherwise a grey placeholder stands for them.
  bool ThumbImages() const noexcept { return thumb_images_; }
  void SetThumbImages(bool value) noexcept { thumb_images_ = value; }

  // Draws page n at 96 pixels per inch and the zoom into the page image, when loaded and n is
  // 0 to the page count.
  void ShowPage(Integer n);
  // Draws page n on the printer's canvas at the print zoom, or, with none, on a new bitmap of
  // the page size in pixels at the zoom that goes to the page image; the page's clickable
  // areas are kept. EConvertError when an item has no layer number (nothing is shown then);
  // ERpError when the bitmap would be too large.
  void RenderPage(Integer n, TCanvas* printer, Integer pageHeight, Integer pageWidth);
  // Page n fitted to r's width (at 80 %), pictures only with ThumbImages, bands left out; a
  // null image when not loaded or no such page.
  QImage Thumbnail(Integer n, const TRect& r);
  // Page n at 100 % on bitmap, which takes the page's size.
  void CopyPage(QImage& bitmap, Integer n);

  // The clickable areas of the page shown last on screen.
  const std::vector<TPageItem>& Controls() const noexcept { return controls_; }
  const std::vector<TPageItem>& Bands() const noexcept { return bands_; }
  // The last control containing the point (edges excluded); an empty ControlID when none. A
  // copy: the report's handler of the click may show another page, which replaces the areas.
  TPageItem HitControl(Integer x, Integer y) const;
  // The last band with X < x < X + Width and Y - Height < y < Y (its Text is "band"); an empty
  // ControlID when none.
  TPageItem HitBand(Integer x, Integer y) const;

  // A hint per control ID, looked up ignoring case.
  void SetHint(const String& controlID, const String& hint);
  String HintFor(const String& controlID) const;

  // Every text item of every page, under its own page, at the zoom and drawing scale.
  void BuildSearchIndex();
  const std::vector<TPageItem>& SearchIndex() const noexcept { return search_index_; }
  // Appends copies of the index entries whose text holds text (lower-cased both sides without
  // match case); they outlive a rebuild of the index by a later load.
  void FindText(const String& text, bool matchCase, std::vector<TPageItem>& list) const;
  // Texts holding this one (ignoring case) are outlined in red.
  const String& SearchText() const noexcept { return search_text_; }
  void SetSearchText(const String& text) { search_text_ = text; }

  // Calls the report's OnPrevXEvent with this document as Sender, when there is one.
  void FireEvent(TPrevEventType eventNum, const String& cName, Integer rec, const String& CText);

 private:
  enum class TDrawing { Screen, Printer, Thumbnail, Copy };
  // An item's place and size in millimetres at the zoom (a text's height in points, a
  // picture's size in its pixels) and its colour.
  struct TItemGeometry {
    Extended X = 0;
    Extended Y = 0;
    Extended W = 0;
    Extended H = 0;
    TColor Color = clWhite;
  };

  static constexpr Extended kMillimetresPerInch = 25.4L;
  // Images are drawn for a 96-pixel inch, as the canvas draws on them.
  static constexpr Extended kImagePixelsPerInch = 96;

  // Pixels from a number a file gave: rounded (or truncated), and kept to what a picture can
  // hold.
  static Integer Pixels(Extended value);
  static Integer PixelsDown(Extended value);
  TRpDocnode* FindPage(Integer n) const;
  TItemGeometry Geometry(const TRpDocnode& item) const;
  // The layer passes over page's items; EConvertError for an item without a layer number.
  void DrawPage(TCanvas& canvas, TRpDocnode& page, TDrawing drawing);
  void DrawText(TCanvas& canvas, const TRpDocnode& item, TDrawing drawing);
  void DrawGraphic(TCanvas& canvas, const TRpDocnode& item);
  void DrawImage(TCanvas& canvas, const TRpDocnode& item, TDrawing drawing);
  void AddBand(const TRpDocnode& item);

  IRpXDocumentReport* report_ = nullptr;
  TRpXDocTree tree_;
  IRpXPageImage* page_image_ = nullptr;
  TRpXViewerOptions viewer_options_;
  Integer current_page_ = 1;
  Double page_width_ = 0;
  Double page_height_ = 0;
  Integer page_count_ = 0;
  bool page_changed_ = false;
  bool thumb_images_ = false;
  std::vector<TPageItem> controls_;
  std::vector<TPageItem> bands_;
  Extended zoom_ = 100;
  Extended print_zoom_ = 100;
  String title_;
  String paper_name_;
  std::vector<std::pair<String, String>> hints_;
  std::vector<TPageItem> search_index_;
  String search_text_;
  Byte orientation_ = 0;
  Extended offset_x_ = 0;
  Extended offset_y_ = 0;
  Integer first_page_ = 1;
  Integer last_page_ = 0;
  bool loaded_ = false;
  String file_name_;
  Extended scale_;
};

}  // namespace halvoy
