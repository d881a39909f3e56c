// The document viewer: a tagged-line document page by page, with thumbnails, a text search,
// zoom, paging, the page copied to the clipboard, another document loaded, and the page's
// clickable items and bands reported to the document's report. Reached through the XML preview
// interface.
#pragma once

#include <QDialog>
#include <QPointer>
#include <vector>

#include "platform/rtl/Component.h"
#include "reports/document/RpXDocument.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QAction;
class QPushButton;
class QStatusBar;

namespace halvoy {

class TRpXStandardViewer;

class TRpXMLPreviewInterface : public TComponent {
  HALVOY_CLASS(TRpXMLPreviewInterface, TComponent)
 public:
  explicit TRpXMLPreviewInterface(TComponent* owner);

  // Nothing here; the standard interface shows its viewer.
  virtual void Show();
  virtual void ShowModal();
  // The page image control; none here.
  virtual QWidget* GetImage();
  virtual void SetDocument(TRpXDocument* document);
};

class TRpXMLStandardPreviewInterface : public TRpXMLPreviewInterface {
  HALVOY_CLASS(TRpXMLStandardPreviewInterface, TRpXMLPreviewInterface)
 public:
  explicit TRpXMLStandardPreviewInterface(TComponent* owner);
  ~TRpXMLStandardPreviewInterface() override;

  void Show() override;
  void ShowModal() override;
  QWidget* GetImage() override;
  void SetDocument(TRpXDocument* document) override;
  // The viewer frees itself when closed; null from then on.
  TRpXStandardViewer* Viewer() const noexcept { return viewer_; }

 private:
  QPointer<TRpXStandardViewer> viewer_;
};

// Makes the XML preview interface whoever shows a report's document asks for (a class reference).
using TRpXMLPreviewInterfaceClass = TRpXMLPreviewInterface* (*)(TComponent* owner);
TRpXMLPreviewInterfaceClass RpXMLPreviewInterfaceClass() noexcept;
// Puts another class in place (null: the standard interface) and hands back the one it replaces.
TRpXMLPreviewInterfaceClass SetRpXMLPreviewInterfaceClass(TRpXMLPreviewInterfaceClass value) noexcept;

// Asks for the text to search and whether case matters.
class TRpXSearchDlg : public QDialog {
 public:
  explicit TRpXSearchDlg(QWidget* parent = nullptr);

  String SearchText() const;
  bool MatchCase() const;
  bool Cancelled() const noexcept { return cancelled_; }
  QLineEdit* Edit1() const noexcept { return edit1_; }
  QCheckBox* CheckBox1() const noexcept { return checkBox1_; }
  // Cancel and Search.
  QPushButton* SpeedButton1() const noexcept { return speedButton1_; }
  QPushButton* SpeedButton2() const noexcept { return speedButton2_; }

 private:
  QLineEdit* edit1_;
  QCheckBox* checkBox1_;
  QPushButton* speedButton1_;
  QPushButton* speedButton2_;
  bool cancelled_ = true;
};

// Asks for a page number.
class TRpXPageInputBox : public QDialog {
 public:
  TRpXPageInputBox(const String& value, QWidget* parent);
  QLineEdit* Edit() const noexcept { return edit_; }
  String Value() const;

 private:
  QLineEdit* edit_;
};

class TRpXStandardViewer : public QDialog {
 public:
  // Frees itself when closed.
  explicit TRpXStandardViewer(QWidget* parent = nullptr);
  ~TRpXStandardViewer() override;

  // Binds the viewer to the document (not owned) and shows its first page.
  void SetDocument(TRpXDocument* document);
  TRpXDocument* Document() const noexcept { return document_; }
  void Show();
  void UpdateStatus();
  void GoToPage(Integer n);

  Integer CurrentPage() const noexcept { return currentPage_; }
  // 0 fit, 1 width, 3 100 %.
  Byte ZoomMode() const noexcept { return zoomMode_; }
  bool ShowThumbs() const noexcept { return showThumbs_; }
  bool ShowSearch() const noexcept { return showSearch_; }
  const String& Title() const noexcept { return title_; }
  Integer ThumbHeight() const noexcept { return thumbHeight_; }
  Integer ThumbWidth() const noexcept { return thumbWidth_; }
  // Status panels counted from 1.
  String StatusText(int panel) const;

  void ZoomToFitClick();
  void ZoomToWidthClick();
  void ZoomTo100Click();
  void FirstPageClick();
  void PrevPageClick();
  void NextPageClick();
  void LastPageClick();
  void GotoPageButtonClick();
  void FindButtonClick();
  void SearchResultBoxClick();
  void copybuttonClick();
  void PrintClick();
  void PrintSetupClick();
  void SaveClick();
  void LoadClick();
  void RpPreviewProgressUpdate(Integer percent);
  // Mouse on the page image, in its pixels.
  void Image1MouseDown(Integer x, Integer y);
  void Image1MouseMove(Integer x, Integer y);

  QLabel* Image1() const noexcept { return image1_; }
  QScrollArea* ScrollBox1() const noexcept { return scrollBox1_; }
  QTableWidget* ThumbGrid() const noexcept { return thumbGrid_; }
  QListWidget* SearchResultBox() const noexcept { return searchResultBox_; }
  QLabel* SearchTextLabel() const noexcept { return searchTextLabel_; }
  QTabWidget* Tabs() const noexcept { return tabs_; }
  QToolBar* ToolBar1() const noexcept { return toolBar1_; }
  QAction* Action(const char* name) const;

 protected:
  // The fit follows the scroll box's size, the thumbnails the grid's: both as laid out on screen.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Ended as a modal dialog (accepted or rejected) is closed as well.
  void done(int result) override;

 private:
  class TThumbDelegate;
  class TDocumentLink;
  QAction* AddButton(const char* name, const char* caption, const char* hint,
                     void (TRpXStandardViewer::*click)());
  void ThumbLayout();
  void ThumbGridSelectCell(int row);
  // Runs a drawing of page; a page that cannot be drawn is named in the status bar.
  template <class F>
  void Draw(Integer page, F&& draw);
  void ProcessMessages();
  // Leaves the document as the viewer found it: no page image, the viewer-open flag cleared.
  void Release();
  void SelectThumb(Integer n);
  // The document was freed while bound: nothing of it may be read any more.
  void DocumentFreed();

  TRpXDocument* document_ = nullptr;
  Byte zoomMode_ = 0;
  Integer lastProgress_ = 0;
  Integer thumbTextHeight_ = 0;
  Integer thumbHeight_ = 0;
  Integer thumbWidth_ = 0;
  Integer thumbOffsetY_ = 0;
  Integer thumbOffsetX_ = 0;
  bool showThumbs_ = false;
  bool showSearch_ = false;
  String title_;
  Integer currentPage_ = 1;
  bool selectingThumb_ = false;
  // A resize of the grid or the scroll box waits for its layout.
  bool thumbsStale_ = false;
  bool zoomStale_ = false;
  std::vector<TPageItem> found_;
  TOwned<TDocumentLink> documentLink_;

  QToolBar* toolBar1_;
  QTabWidget* tabs_;
  QWidget* tabThumbs_;
  QWidget* tabSearchResult_;
  QTableWidget* thumbGrid_;
  QLabel* searchTextLabel_;
  QListWidget* searchResultBox_;
  QScrollArea* scrollBox1_;
  QLabel* image1_;
  QStatusBar* statusBar_;
  std::vector<QLabel*> panels_;
};

}  // namespace halvoy
