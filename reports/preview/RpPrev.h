// The engine's standard preview window: a report printer's pages with a tool bar, thumbnails,
// text search results and a status bar. From it the user pages, zooms, searches, copies a page,
// sets up the printer, prints, saves, loads and cancels a run still under way; the report may
// watch and veto each command through its OnStandPrevEvent. Registering it makes it the preview
// every report printer shows and puts the progress form around prints and exports.
#pragma once

#include <QDialog>
#include <vector>

#include "reports/preview/RpPreviewInterface.h"
#include "reports/printer/RpPrinter.h"
#include "reports/report/RpReport.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolBar;

namespace halvoy {

class TRpPreview;

class TRpStandardPreview : public QDialog, public IRpPrinterViewer {
 public:
  // Frees itself when closed.
  TRpStandardPreview(QWidget* owner, TRpPrinter* printer);
  ~TRpStandardPreview() override;

  void Show();
  void UpdateStatus();
  void GoToPage(Integer n);

  // The commands of the tool bar, the menu and the lists.
  void ZoomToFitClick();
  void ZoomToWidthClick();
  void ZoomTo100Click();
  void SpeedButton1Click();
  // A zoom menu item: the digits of its name after the first character.
  void N50Click(const QAction& item);
  void FirstPageClick();
  void PrevPageClick();
  void NextPageClick();
  void LastPageClick();
  void GotoPageButtonClick();
  void FindButtonClick();
  void SearchResultBoxClick();
  void ThumbGridSelectCell(int row);
  void copybuttonClick();
  void PrintSetupClick();
  void PrintClick();
  void LoadClick();
  void SaveClick();
  void CancelButtonClick();
  void ExitClick();
  void RpPreviewPageAvailable(TObject* sender, Integer pageNum);
  void RpPreviewProgressUpdate(TObject* sender, Integer progress);
  void RpPreviewHyperlink(TObject* sender, TRpHyperlinkEventType eventType, const String& link,
                          bool& handled);
  // Keys the form sees before its controls do; true when one was acted on.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

  void PrinterDestroyed(TRpPrinter* printer) noexcept override;

  TRpPrinter* RpPrinter() const noexcept { return rpPrinter_; }
  // The report whose printer is shown, none for a printer without one (or once it went).
  TCustomBandReport* PreviewReport() const noexcept { return previewReport_; }
  const String& PreviewTitle() const noexcept { return previewTitle_; }
  bool ShowThumbs() const noexcept { return showThumbs_; }
  bool ShowSearch() const noexcept { return showSearch_; }
  Integer ThumbHeight() const noexcept { return thumbHeight_; }
  Integer ThumbWidth() const noexcept { return thumbWidth_; }
  Integer LastProgress() const noexcept { return lastProgress_; }
  // Status bar panels counted from 1.
  String StatusText(int panel) const;

  TRpPreview* RpPreview() const noexcept { return rpPreview_; }
  QToolBar* ToolBar1() const noexcept { return toolBar1_; }
  QAction* Action(const char* name) const;
  QMenu* Zoommenu() const noexcept { return zoommenu_; }
  QTabWidget* Tabs() const noexcept { return tabs_; }
  QTableWidget* ThumbGrid() const noexcept { return thumbGrid_; }
  QListWidget* SearchResultBox() const noexcept { return searchResultBox_; }
  QLabel* SearchTextLabel() const noexcept { return searchTextLabel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  class TThumbDelegate;
  QAction* AddButton(const char* name, const char* caption, const char* hint,
                     void (TRpStandardPreview::*click)());
  // Fires the report's OnStandPrevEvent; true when the handler took the command over.
  bool StandPrevEvent(TStandPrevEventType eventType, const char* contName);
  void ThumbLayout();
  void SetThumbRows(int rows);
  void SelectThumbRow(int row);
  bool Busy() const noexcept;
  // Neither a run nor a print under way.
  bool Closable() const noexcept;
  // What closing does once: the report hears of it and the printer's preview ends.
  void Closing();
  void ScrollUp();
  void ScrollDown();
  void ExportTo(const String& fileName, const String& extension);

  TRpPrinter* rpPrinter_ = nullptr;
  TCustomBandReport* previewReport_ = nullptr;
  String previewTitle_;
  Byte orientation_ = 0;
  Integer lastProgress_ = 0;
  Integer thumbTextHeight_ = 0;
  Integer thumbHeight_ = 0;
  Integer thumbWidth_ = 0;
  Integer thumbOffsetY_ = 0;
  Integer thumbOffsetX_ = 0;
  bool showThumbs_ = true;
  bool showSearch_ = true;
  TRpZoomState initialZoom_ = TRpZoomState::rpZoomOther;
  bool standPrevHandled_ = false;
  bool selectingThumb_ = false;
  bool scrollingPages_ = false;
  bool closed_ = false;

  QToolBar* toolBar1_;
  TRpPreview* rpPreview_;
  QTabWidget* tabs_;
  QWidget* tabThumbs_;
  QWidget* tabSearchResult_;
  QTableWidget* thumbGrid_;
  QLabel* searchTextLabel_;
  QListWidget* searchResultBox_;
  QMenu* zoommenu_;
  QStatusBar* statusBar_;
  std::vector<QLabel*> panels_;
};

// Shows the standard preview form for a printer.
class TRpStandardPreviewInterface : public TRpPreviewInterface {
  HALVOY_CLASS(TRpStandardPreviewInterface, TRpPreviewInterface)
 public:
  explicit TRpStandardPreviewInterface(TComponent* owner);
  QWidget* Show(TRpPrinter* printer) override;
  QWidget* ShowModal(TRpPrinter* printer) override;
};

// Puts the standard preview in place as the preview interface class and the progress form (with
// the engine's print dialog) as the report's forms; Unregister puts back what was there before.
void RegisterRpStandardPreview();
void UnregisterRpStandardPreview() noexcept;

}  // namespace halvoy
