#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "reports/document/RpXViewer.h"
#include "reports/document/RpXViewerConsts.h"
#include "tests/reports/document/RpXTestDocuments.h"
#include "tests/reports/preview/PreviewWindowChecks.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::TModalScript;
using test::TRecordingReport;

const std::vector<std::string> kOnePage = {
    "<QXDoc version=\"1\">",
    "<Header Pagewidth=\"210\" Pageheight=\"297\">",
    "</Header>",
    "<Page Number=\"1\">",
    "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Width=\"20\" Height=\"12\" Font=\"Arial\" "
    "Color=\"FF0000\">Hello</Item>",
    "</Page>",
    "</QXDoc>"};

// Three pages; the first has a clickable text (record 7) and a band (record 3), the third a
// text to search for.
std::vector<std::string> ThreePages() {
  return {"<QXDoc version=\"1\">",
          "<Header Pagewidth=\"210\" Pageheight=\"297\">",
          "</Header>",
          "<Page Number=\"1\">",
          "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"10\" Height=\"12\" CID=\"name\" DBR=\"7\">Hello</Item>",
          "<Item Type=\"band\" LY=\"1\" X=\"100\" Y=\"200\" Width=\"30\" Height=\"20\" CID=\"band1\" "
          "DBR=\"3\"></Item>",
          "</Page>",
          "<Page Number=\"2\">",
          "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"50\" Height=\"12\">" +
              FromQString(QString::fromUtf8("\xed\x99\x98\xec\x9e\x90 \xea\xb9\x80")) + "</Item>",
          "</Page>",
          "<Page Number=\"3\">",
          "<Item Type=\"text\" LY=\"0\" X=\"10\" Y=\"100\" Height=\"12\">Patient Kim</Item>",
          "</Page>",
          "</QXDoc>"};
}

// A document and a viewer bound to it; the viewer is closed (and freed) at the end unless the
// test closed it.
struct TViewerFixture {
  explicit TViewerFixture(const std::vector<std::string>& lines, TRpXViewerOptions options = {})
      : document(nullptr), viewer(new TRpXStandardViewer) {
    document.LoadFromFile(test::WriteFile(lines).string());
    document.ViewerOptions() = options;
    document.SetReport(&report);
    viewer->SetDocument(&document);
    viewer->Show();
    QCoreApplication::processEvents();
  }
  ~TViewerFixture() {
    if (viewer != nullptr) {
      viewer->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete viewer.data();
  }
  String Status(int panel) const { return viewer->StatusText(panel); }
  QImage Page() const { return viewer->Image1()->pixmap().toImage(); }
  void Move(int x, int y) {
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), viewer->Image1()->mapToGlobal(QPointF(x, y)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewer->Image1(), &event);
  }
  void Click(int x, int y) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, y), viewer->Image1()->mapToGlobal(QPointF(x, y)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer->Image1(), &event);
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(viewer.data(), &event);
  }

  TRecordingReport report;
  TRpXDocument document;
  QPointer<TRpXStandardViewer> viewer;
};

bool HasColour(const QImage& image, QColor colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          60) {
        return true;
      }
    }
  }
  return false;
}

// The one-page document as the viewer shows it at 100 %, kept as a picture: the page, both tab
// labels of the side panel whole and the whole tool bar.
TEST(RpXViewerTest, ShowsTheOnePageDocument) {
  TRpXViewerOptions options;
  options.InitialZoom = 3;
  options.ShowThumbs = true;
  options.ShowSearch = true;
  TViewerFixture f(kOnePage, options);
  f.document.SetTitle("Certificate");
  f.viewer->SetDocument(&f.document);
  QCoreApplication::processEvents();
  test::ExpectTabLabelsWhole(*f.viewer->Tabs(), 140);
  test::ExpectWholeToolBar(*f.viewer->ToolBar1());
  const std::filesystem::path shot = test::SaveScreenshot(*f.viewer);
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(f.Page().size(), QSize(794, 1123));
  EXPECT_TRUE(HasColour(f.Page(), Qt::red));
  EXPECT_EQ(f.Status(1), "Zoom: 100  %");
  EXPECT_EQ(f.Status(2), "Page: 1 of 1");
  EXPECT_EQ(f.Status(3), "Certificate");
  EXPECT_EQ(f.viewer->windowTitle(), QStringLiteral("Certificate"));
  EXPECT_EQ(f.viewer->ThumbGrid()->rowCount(), 1);
  EXPECT_GT(f.viewer->ThumbHeight(), f.viewer->ThumbWidth());  // a portrait page
}

// Opened at the default fit zoom, the viewer shows the page fitted to the scroll box as laid
// out on screen, and thumbnails as wide as the grid shown; every resize of the grid lays them
// out again.
TEST(RpXViewerTest, FitAndThumbnailsFollowTheShownSize) {
  TRpXViewerOptions options;
  options.ShowThumbs = true;
  options.ShowSearch = true;
  TViewerFixture f(kOnePage, options);
  test::SaveScreenshot(*f.viewer);
  EXPECT_EQ(f.viewer->ZoomMode(), 0);
  QScrollArea& box = *f.viewer->ScrollBox1();
  EXPECT_GT(f.document.Zoom(), 10);
  EXPECT_EQ(f.Status(1), Format("Zoom: %-4.0f %%", {f.document.Zoom()}));
  // The page's height is the box's less 30 pixels, give or take a rounding.
  EXPECT_NEAR(f.Page().height(), box.height() - 30, 2);
  // The red text, small and smoothed at this zoom.
  const QImage page = f.Page();
  bool reddish = false;
  for (int y = 0; y < page.height() && !reddish; ++y)
    for (int x = 0; x < page.width() && !reddish; ++x)
      reddish = page.pixelColor(x, y).red() - page.pixelColor(x, y).green() > 100;
  EXPECT_TRUE(reddish);
  QTableWidget& grid = *f.viewer->ThumbGrid();
  EXPECT_EQ(f.viewer->ThumbWidth(), grid.width() - 24);
  EXPECT_EQ(grid.rowHeight(0), f.viewer->ThumbHeight());
  EXPECT_LT(f.viewer->ThumbHeight(), grid.height());
  // A wider window: a wider grid, wider thumbnails, and the fit follows the new box.
  const QList<QSplitter*> splitters = f.viewer->findChildren<QSplitter*>();
  ASSERT_EQ(splitters.size(), 1);
  splitters.front()->setSizes({300, 500});
  QCoreApplication::processEvents();
  EXPECT_EQ(f.viewer->ThumbWidth(), grid.width() - 24);
  EXPECT_GT(f.viewer->ThumbWidth(), 200);
  EXPECT_EQ(grid.rowHeight(0), f.viewer->ThumbHeight());
  f.viewer->resize(900, 800);
  QCoreApplication::processEvents();
  EXPECT_NEAR(f.Page().height(), box.height() - 30, 2);
  // An initial zoom of 2 runs none of the three zooms: the viewer keeps the mode it is in.
  f.viewer->ZoomTo100Click();
  f.document.ViewerOptions().InitialZoom = 2;
  f.viewer->SetDocument(&f.document);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.viewer->ZoomMode(), 3);
  EXPECT_EQ(f.document.Zoom(), 100);
}

// The initial zoom chooses the mode; only fit and width follow the window's size.
TEST(RpXViewerTest, TheInitialZoomAndResizing) {
  struct Case {
    Byte initial;
    Byte mode;
    bool followsSize;
  };
  for (const Case c : {Case{3, 3, false}, Case{0, 0, true}, Case{1, 1, true}}) {
    SCOPED_TRACE(static_cast<int>(c.initial));
    TRpXViewerOptions options;
    options.InitialZoom = c.initial;
    TViewerFixture f(kOnePage, options);
    EXPECT_EQ(f.viewer->ZoomMode(), c.mode);
    if (c.initial == 3) EXPECT_EQ(f.document.Zoom(), 100);
    const Extended before = f.document.Zoom();
    f.viewer->resize(1000, 900);
    QCoreApplication::processEvents();
    if (c.followsSize) {
      EXPECT_NE(f.document.Zoom(), before);
    } else {
      EXPECT_EQ(f.document.Zoom(), 100);
    }
    EXPECT_EQ(f.viewer->ZoomMode(), c.mode);
  }
}

// Paging stays within the document, by buttons, keys and the go-to-page box.
TEST(RpXViewerTest, PagingStaysWithinTheDocument) {
  TRpXViewerOptions options;
  options.ShowThumbs = true;
  TViewerFixture f(ThreePages(), options);
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
  f.viewer->PrevPageClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
  f.viewer->Action("nextpage")->trigger();
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
  EXPECT_EQ(f.document.CurrentPage(), 2);
  EXPECT_EQ(f.Status(2), "Page: 2 of 3");
  EXPECT_EQ(f.viewer->ThumbGrid()->currentRow(), 1);
  f.viewer->NextPageClick();
  f.viewer->NextPageClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 3);
  f.Key(Qt::Key_Home);
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
  f.Key(Qt::Key_End);
  EXPECT_EQ(f.viewer->CurrentPage(), 3);
  f.Key(Qt::Key_PageUp);
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
  f.Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(f.viewer->CurrentPage(), 3);
  f.Key(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
  f.Key(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);  // not Ctrl alone: next
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
  // Choosing a thumbnail shows its page.
  f.viewer->ThumbGrid()->setCurrentCell(2, 0);
  EXPECT_EQ(f.viewer->CurrentPage(), 3);
  EXPECT_EQ(f.document.CurrentPage(), 3);

  struct Case {
    const char* answer;
    Integer page;
  };
  for (const Case c : {Case{"2", 2}, Case{" 3 ", 3}, Case{"9", 1}, Case{"0", 1}, Case{"x", 1}, Case{"", 1}}) {
    SCOPED_TRACE(c.answer);
    f.viewer->GoToPage(2);
    TModalScript script;
    script.OnDialog<TRpXPageInputBox>([&](TRpXPageInputBox& box) {
      EXPECT_EQ(box.Value(), "2");
      box.Edit()->setText(QString::fromLatin1(c.answer));
      return mrOk;
    });
    f.viewer->GotoPageButtonClick();
    EXPECT_EQ(f.viewer->CurrentPage(), c.page);
  }
  // Cancelling the box stays.
  TModalScript script;
  script.OnDialog<TRpXPageInputBox>(mrCancel);
  f.viewer->GotoPageButtonClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
}

// Every move over a clickable text reports it with its record number plus one; elsewhere the
// mouse-out is reported, on every move as well.
TEST(RpXViewerTest, MouseMovesAreReportedOnEveryMove) {
  TRpXViewerOptions options;
  options.InitialZoom = 3;
  TViewerFixture f(ThreePages(), options);
  f.document.SetHint("name", "the patient's name");
  f.Move(40, 45);
  f.Move(41, 45);
  EXPECT_EQ(f.Status(4), "the patient's name");
  f.Move(5, 5);
  f.Move(6, 5);
  EXPECT_EQ(f.Status(4), "");
  EXPECT_EQ(f.report.events,
            (std::vector<std::string>{"5 name Hello 8", "5 name Hello 8", "6   0", "6   0"}));
}

// A click on a text reports the control (record plus one); on a band, the band (its record).
TEST(RpXViewerTest, ClicksOnTextsAndBands) {
  TRpXViewerOptions options;
  options.InitialZoom = 3;
  TViewerFixture f(ThreePages(), options);
  f.Click(40, 45);
  f.Click(40, 70);
  f.Click(300, 600);
  EXPECT_EQ(f.report.events, (std::vector<std::string>{"2 name Hello 8", "7 band1 band 3"}));
  f.report.events.clear();
  f.viewer->Action("Print")->trigger();
  f.viewer->Action("SaveReport")->trigger();
  f.viewer->Action("PrintSetup")->trigger();
  EXPECT_EQ(f.report.events, (std::vector<std::string>{"0   0", "1   0", "4   0"}));
}

struct TShownLog {
  std::vector<String> shown;
  void Show(TObject*, const Exception& e) { shown.push_back(e.Message()); }
};

// A report's handler that raises on a click, a mouse move or a button goes to the application's
// handler; the viewer goes on.
TEST(RpXViewerTest, AHandlerThatRaisesGoesToTheApplicationsHandler) {
  TRpXViewerOptions options;
  options.InitialZoom = 3;
  TViewerFixture f(ThreePages(), options);
  f.report.onEvent = [] { throw Exception("refused"); };
  TShownLog log;
  const TExceptionEvent previous = ApplicationExceptionHandler();
  SetApplicationExceptionHandler(MakeMethod<&TShownLog::Show>(&log));
  f.Click(40, 45);
  f.Move(40, 45);
  f.viewer->Action("Print")->trigger();
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(log.shown, (std::vector<String>{"refused", "refused", "refused"}));
  f.report.onEvent = nullptr;
  f.viewer->NextPageClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
}

// A search lists what it found, shows the first page found with the text outlined, and says
// when nothing matches.
TEST(RpXViewerTest, SearchFindsAndOutlines) {
  TRpXViewerOptions options;
  options.ShowSearch = true;
  options.InitialZoom = 3;
  TViewerFixture f(ThreePages(), options);
  EXPECT_TRUE(f.viewer->Action("FindButton")->isVisible());
  EXPECT_FALSE(f.viewer->SearchResultBox()->isEnabled());
  auto search = [&](const char* text, bool matchCase) {
    TModalScript script;
    script.OnDialog<TRpXSearchDlg>([&](TRpXSearchDlg& dialog) {
      dialog.Edit1()->setText(QString::fromUtf8(text));
      dialog.CheckBox1()->setChecked(matchCase);
      dialog.SpeedButton2()->click();
      return mrOk;
    });
    f.viewer->FindButtonClick();
  };
  EXPECT_FALSE(HasColour(f.Page(), Qt::red));
  search("kim", false);
  EXPECT_TRUE(f.viewer->SearchResultBox()->isEnabled());
  ASSERT_EQ(f.viewer->SearchResultBox()->count(), 1);
  EXPECT_EQ(f.viewer->SearchResultBox()->item(0)->text(), QStringLiteral("Patient Kim"));
  EXPECT_EQ(f.viewer->SearchTextLabel()->text(), QStringLiteral("kim"));
  EXPECT_EQ(f.viewer->CurrentPage(), 3);
  EXPECT_EQ(f.document.SearchText(), "kim");
  EXPECT_TRUE(HasColour(f.Page(), Qt::red));  // the outline
  search("kim", true);
  ASSERT_EQ(f.viewer->SearchResultBox()->count(), 1);
  EXPECT_EQ(f.viewer->SearchResultBox()->item(0)->text(), ToQString(SRpXNoMatchingText));
  EXPECT_FALSE(f.viewer->SearchResultBox()->isEnabled());
  // Double-byte text goes through the dialog and back unchanged.
  search("\xea\xb9\x80", false);  // Kim in Hangul
  ASSERT_EQ(f.viewer->SearchResultBox()->count(), 1);
  EXPECT_EQ(f.viewer->SearchResultBox()->item(0)->text(),
            QString::fromUtf8("\xed\x99\x98\xec\x9e\x90 \xea\xb9\x80"));
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
  // Cancelling changes nothing.
  const String searched = f.document.SearchText();
  TModalScript script;
  script.OnDialog<TRpXSearchDlg>([](TRpXSearchDlg& dialog) {
    dialog.Edit1()->setText(QStringLiteral("Hello"));
    dialog.SpeedButton1()->click();
    return mrCancel;
  });
  f.viewer->FindButtonClick();
  EXPECT_EQ(f.document.SearchText(), searched);
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
  // Another document takes the results of the one before away.
  f.document.LoadFromFile(test::WriteFile(kOnePage, "one").string());
  f.viewer->SetDocument(&f.document);
  EXPECT_EQ(f.viewer->SearchResultBox()->count(), 0);
  EXPECT_FALSE(f.viewer->SearchResultBox()->isEnabled());
  f.viewer->SearchResultBox()->setCurrentRow(0);
  f.viewer->SearchResultBoxClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
}

// Loading asks for the document files by their filter and shows the file chosen; a damaged file
// is named in a message and the viewer goes on working.
TEST(RpXViewerTest, LoadingAnotherDocument) {
  EXPECT_STREQ(SRpXLoadFilter, "XML and RpX files|*.xml;*.rpx");
  TRpXViewerOptions options;
  options.InitialZoom = 3;
  TViewerFixture f(kOnePage, options);
  const std::filesystem::path three = test::WriteFile(ThreePages(), "three");
  {
    TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("XML and RpX files (*.xml *.rpx)")});
      dialog.selectFile(QString::fromStdString(three.string()));
      return mrOk;
    });
    f.viewer->Action("LoadReport")->trigger();
  }
  EXPECT_TRUE(f.document.IsLoaded());
  EXPECT_EQ(f.document.PageCount(), 3);
  EXPECT_EQ(f.Status(2), "Page: 1 of 3");

  const std::filesystem::path damaged = test::WriteFile(
      {"<QXDoc version=\"1\">", "<Header Pagewidth=\"x\">", "</Header>", "<Page>"}, "damaged");
  {
    TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(damaged.string()));
      return mrOk;
    });
    script.OnBox(Format(SRpXNotADocument, {String(damaged.string())}), mrOk);
    f.viewer->LoadClick();
  }
  EXPECT_FALSE(f.document.IsLoaded());
  EXPECT_TRUE(f.Page().isNull());  // not the page of the document before
  EXPECT_EQ(f.viewer->ThumbGrid()->rowCount(), 0);
  f.viewer->NextPageClick();
  f.viewer->ZoomToFitClick();
  f.viewer->copybuttonClick();
  {
    TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(three.string()));
      return mrOk;
    });
    f.viewer->LoadClick();
  }
  EXPECT_TRUE(f.document.IsLoaded());
  f.viewer->LastPageClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 3);
  EXPECT_FALSE(f.Page().isNull());
}

// A page with an item the document cannot place names the page in the status bar; the other
// pages still show.
TEST(RpXViewerTest, APageThatCannotBeDrawnLeavesTheViewerUsable) {
  TRpXViewerOptions options;
  options.InitialZoom = 3;
  options.ShowThumbs = true;
  TViewerFixture f(
      {"<QXDoc version=\"1\">", "<Header Pagewidth=\"210\" Pageheight=\"297\">", "</Header>",
       "<Page Number=\"1\">", "</Page>", "<Page Number=\"2\">",
       "<Item Type=\"text\" X=\"10\" Y=\"10\" Height=\"12\">No layer</Item>", "</Page>", "</QXDoc>"},
      options);
  // The thumbnails are drawn too: the damaged page's cell stays empty, the other shows.
  f.viewer->ThumbGrid()->resize(140, 400);
  const QImage thumbs = f.viewer->ThumbGrid()->viewport()->grab().toImage();
  EXPECT_FALSE(thumbs.isNull());
  f.viewer->NextPageClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 2);
  EXPECT_EQ(f.Status(4).rfind("Page 2 cannot be shown: ", 0), 0u) << f.Status(4);
  EXPECT_TRUE(f.Page().isNull());
  f.viewer->ZoomToWidthClick();
  f.viewer->PrevPageClick();
  EXPECT_EQ(f.viewer->CurrentPage(), 1);
  EXPECT_EQ(f.Status(4), "");
  EXPECT_FALSE(f.Page().isNull());
}

// The clipboard gets the current page at 100 % whatever the zoom on screen.
TEST(RpXViewerTest, CopyPutsThePageAt100OnTheClipboard) {
  TViewerFixture f(kOnePage);
  EXPECT_NE(f.document.Zoom(), 100);
  f.viewer->copybuttonClick();
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(794, 1123));
  EXPECT_NE(f.document.Zoom(), 100);
}

// Progress shows in steps of at least five percent and vanishes at the ends.
TEST(RpXViewerTest, ProgressShowsInSteps) {
  TViewerFixture f(kOnePage);
  struct Step {
    Integer percent;
    const char* shown;
  };
  for (const Step s :
       {Step{3, "Zoom:"}, Step{5, "5%"}, Step{8, "5%"}, Step{10, "10%"}, Step{50, "50%"}, Step{100, ""}}) {
    SCOPED_TRACE(s.percent);
    f.viewer->RpPreviewProgressUpdate(s.percent);
    EXPECT_EQ(f.Status(1).substr(0, std::string(s.shown).size()), s.shown);
  }
}

// Closing lets go of the document: no page image, and the report hears the viewer closed; a
// document of no report frees its tree.
TEST(RpXViewerTest, ClosingLetsGoOfTheDocument) {
  {
    TViewerFixture f(kOnePage);
    EXPECT_NE(f.document.PageImage(), nullptr);
    f.viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.viewer, nullptr);  // it freed itself
    EXPECT_EQ(f.document.PageImage(), nullptr);
    EXPECT_FALSE(f.report.viewerOpen);
    EXPECT_NE(f.document.Tree().FindNode("Page"), nullptr);
  }
  // Through the preview interface; Esc closes.
  TRpXDocument document(nullptr);
  document.LoadFromFile(test::WriteFile(kOnePage).string());
  TRpXMLStandardPreviewInterface preview(nullptr);
  preview.SetDocument(&document);
  preview.Show();
  ASSERT_NE(preview.Viewer(), nullptr);
  EXPECT_EQ(preview.GetImage(), preview.Viewer()->Image1());
  EXPECT_EQ(preview.Viewer()->Document(), &document);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(preview.Viewer(), &escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(preview.Viewer(), nullptr);
  EXPECT_EQ(document.PageImage(), nullptr);
  EXPECT_EQ(document.Tree().FindNode("Page"), nullptr);
  EXPECT_EQ(preview.GetImage(), nullptr);
  // Shown modally, it lets go of the document when the modal run ends.
  TRpXDocument modal(nullptr);
  modal.LoadFromFile(test::WriteFile(ThreePages()).string());
  TRpXMLStandardPreviewInterface modalPreview(nullptr);
  modalPreview.SetDocument(&modal);
  {
    TModalScript script;
    script.OnDialog<TRpXStandardViewer>([](TRpXStandardViewer& viewer) {
      viewer.NextPageClick();
      EXPECT_EQ(viewer.StatusText(2), "Page: 2 of 3");
      return mrOk;
    });
    modalPreview.ShowModal();
  }
  EXPECT_EQ(modal.CurrentPage(), 2);
  EXPECT_EQ(modal.PageImage(), nullptr);
  TRpXMLPreviewInterface base(nullptr);
  EXPECT_EQ(base.GetImage(), nullptr);
}

// An interface freed before its viewer was shown, or after its modal run, frees the viewer with
// it; a viewer left open stays until it is closed.
TEST(RpXViewerTest, TheInterfaceFreesAViewerNobodyShows) {
  TRecordingReport report;
  TRpXDocument document(nullptr);
  document.LoadFromFile(test::WriteFile(kOnePage).string());
  document.SetReport(&report);
  QPointer<TRpXStandardViewer> viewer;
  {
    TRpXMLStandardPreviewInterface preview(nullptr);
    preview.SetDocument(&document);
    viewer = preview.Viewer();
  }
  EXPECT_EQ(viewer, nullptr);
  EXPECT_EQ(document.PageImage(), nullptr);
  EXPECT_FALSE(report.viewerOpen);
  {
    TRpXMLStandardPreviewInterface preview(nullptr);
    TModalScript script;
    script.OnDialog<TRpXStandardViewer>(mrOk);
    preview.SetDocument(&document);
    preview.ShowModal();
    viewer = preview.Viewer();
  }
  EXPECT_EQ(viewer, nullptr);
  {
    TRpXMLStandardPreviewInterface preview(nullptr);
    preview.SetDocument(&document);
    preview.Show();
    viewer = preview.Viewer();
  }
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->Document(), &document);
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(viewer, nullptr);
}

// The report may free its document while the viewer is open: the viewer then shows nothing and
// closes without reading the freed document.
TEST(RpXViewerTest, ADocumentFreedFirstIsNotReadAgain) {
  TRecordingReport report;
  auto document = std::make_unique<TRpXDocument>(nullptr);
  document->LoadFromFile(test::WriteFile(ThreePages()).string());
  document->ViewerOptions().ShowThumbs = true;
  document->SetReport(&report);
  QPointer<TRpXStandardViewer> viewer(new TRpXStandardViewer);
  viewer->SetDocument(document.get());
  viewer->Show();
  QCoreApplication::processEvents();
  document.reset();
  EXPECT_EQ(viewer->Document(), nullptr);
  EXPECT_TRUE(viewer->Image1()->pixmap().isNull());
  EXPECT_EQ(viewer->ThumbGrid()->rowCount(), 0);
  viewer->NextPageClick();
  viewer->Image1MouseMove(40, 45);
  viewer->Image1MouseDown(40, 45);
  EXPECT_TRUE(report.events.empty());
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(viewer, nullptr);
  EXPECT_TRUE(report.viewerOpen);  // a freed document's report is not told of a viewer it no longer has
}

}  // namespace
}  // namespace halvoy
