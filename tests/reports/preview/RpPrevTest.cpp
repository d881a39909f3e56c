// The standard preview form over a report printer's pages: paging by buttons, keys and the wheel,
// the zoom menu, the go-to-page box, the text search, the status bar, a run still in production,
// saving and loading the pages, and the progress form.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Format.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "reports/preview/RpPrev.h"
#include "reports/preview/RpPreview.h"
#include "reports/preview/RpPreviewConsts.h"
#include "reports/preview/RpPrgres.h"
#include "reports/preview/RpSearchDlg.h"
#include "reports/printer/RpPrinter.h"
#include "tests/reports/ReportsTestSupport.h"
#include "tests/reports/preview/PreviewWindowChecks.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/reports/printer/PrinterRuns.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Ansi;
using test::FlushDeletes;

// Each page says its number; page 7 also names an office.
void DrawPrevPage(TRpPrinter& printer, Integer n) {
  TCanvas& canvas = *printer.Canvas();
  canvas.TextOut(printer.XPos(200), printer.YPos(200), "Page text " + std::to_string(n) + ".");
  if (n == 7) canvas.TextOut(printer.XPos(200), printer.YPos(400), Ansi("서울강남지사"));
}

// A printer of twelve finished pages (no report) shown in a preview form.
struct TPreviewFixture {
  test::TFakeRpPrinter device;
  TRpPrinter printer{nullptr, &device};
  QPointer<TRpStandardPreview> form;

  explicit TPreviewFixture(Integer pages = 12, bool finish = true) {
    if (finish) test::RunPages(printer, pages, &DrawPrevPage);
    form = new TRpStandardPreview(nullptr, &printer);
    form->setWindowState(Qt::WindowNoState);
    form->resize(778, 560);
    form->Show();
    QCoreApplication::processEvents();
  }
  ~TPreviewFixture() {
    if (form != nullptr) form->close();
    FlushDeletes();
    delete form.data();
  }
  Integer Page() const { return form->RpPreview()->PageNumber(); }
  QScrollBar& VBar() const { return *form->RpPreview()->verticalScrollBar(); }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(form->RpPreview(), &press);
  }
};

TEST(RpPrevTest, AFinishedRunEnablesTheToolBarAndFillsTheStatusBar) {
  TPreviewFixture f;
  // The form was made over finished pages: printing is offered; the rest follows the first
  // page-available message.
  EXPECT_TRUE(f.form->Action("Print")->isEnabled());
  f.form->RpPreviewPageAvailable(nullptr, 12);
  for (const char* name : {"PrintSetup", "Print", "SaveReport", "LoadReport", "FindButton", "GotoPageButton",
                           "FirstPage", "nextPage", "PreviousPage", "LastPage", "copybutton", "SpeedButton1"})
    EXPECT_TRUE(f.form->Action(name)->isEnabled()) << name;
  EXPECT_FALSE(f.form->Action("CancelButton")->isEnabled());
  EXPECT_EQ(f.form->ThumbGrid()->rowCount(), 12);
  EXPECT_EQ(f.form->StatusText(2), "Page 1 of 12");
  EXPECT_EQ(f.form->StatusText(1), "100%");
  // No report: maximised at 100 %, both panels shown.
  EXPECT_TRUE(f.form->ShowThumbs());
  EXPECT_TRUE(f.form->ShowSearch());
  EXPECT_EQ(f.form->RpPreview()->Zoom(), 100);
  EXPECT_EQ(f.form->PreviewReport(), nullptr);
}

// At its own size the form shows both tab labels of the side panel whole, the panel takes no
// more room than it shows, and the tool bar's last button (Close) is on the bar.
TEST(RpPrevTest, TheSidePanelAndTheToolBarShowWhole) {
  TPreviewFixture f;
  QTabWidget& tabs = *f.form->Tabs();
  test::ExpectTabLabelsWhole(tabs, 193);
  test::ExpectWholeToolBar(*f.form->ToolBar1());
  tabs.setCurrentIndex(1);
  test::SaveScreenshot(*f.form, "search-tab");
}

// The key table, each row from the page and scroll position it names.
TEST(RpPrevTest, KeysAndTheWheelPageThroughTheReport) {
  TPreviewFixture f;
  // At 200 % the page is taller than the view, so Up and Down scroll before they turn the page.
  f.form->N50Click(*f.form->Zoommenu()->findChild<QAction*>("N200"));
  ASSERT_GT(f.VBar().maximum(), 200);
  enum TStart { Top, Middle, Bottom };
  const struct {
    const char* name;
    Integer page;
    TStart at;
    int key;
    Qt::KeyboardModifiers modifiers;
    Integer expectedPage;
    int expectedScroll;  // -1: not checked, -2: the foot of the page less one step
  } cases[] = {
      {"page down", 1, Top, Qt::Key_PageDown, Qt::NoModifier, 2, 0},
      {"ctrl page down", 1, Top, Qt::Key_PageDown, Qt::ControlModifier, 12, 0},
      {"page up", 5, Top, Qt::Key_PageUp, Qt::NoModifier, 4, 0},
      {"ctrl page up", 5, Top, Qt::Key_PageUp, Qt::ControlModifier, 1, 0},
      {"shift ctrl page up is plain", 5, Top, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier, 4, 0},
      {"home", 9, Top, Qt::Key_Home, Qt::NoModifier, 1, 0},
      {"end", 3, Top, Qt::Key_End, Qt::NoModifier, 12, 0},
      {"down scrolls", 3, Top, Qt::Key_Down, Qt::NoModifier, 3, 43},
      {"down at the foot turns the page", 3, Bottom, Qt::Key_Down, Qt::NoModifier, 4, 0},
      {"down on the last page stays", 12, Bottom, Qt::Key_Down, Qt::NoModifier, 12, -1},
      {"up scrolls", 3, Middle, Qt::Key_Up, Qt::NoModifier, 3, 100 - 43},
      {"up at the top goes to the foot of the page before", 3, Top, Qt::Key_Up, Qt::NoModifier, 2, -2},
      {"up at the top of page 1 stays", 1, Top, Qt::Key_Up, Qt::NoModifier, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.form->GoToPage(c.page);
    ASSERT_EQ(f.Page(), c.page);
    f.VBar().setValue(c.at == Top ? 0 : c.at == Middle ? 100 : f.VBar().maximum());
    f.Key(c.key, c.modifiers);
    EXPECT_EQ(f.Page(), c.expectedPage);
    if (c.expectedScroll >= 0) {
      EXPECT_EQ(f.VBar().value(), c.expectedScroll);
    } else if (c.expectedScroll == -2) {
      EXPECT_EQ(f.VBar().value(), f.VBar().maximum() - 43);
    }
    EXPECT_EQ(f.form->StatusText(2),
              ToQString("Page " + std::to_string(c.expectedPage) + " of 12").toStdString());
    EXPECT_EQ(f.form->ThumbGrid()->currentRow(), static_cast<int>(c.expectedPage - 1));
  }
  // The wheel is Up and Down.
  f.form->GoToPage(6);
  f.VBar().setValue(0);
  const auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.form->RpPreview()->viewport(), &event);
  };
  wheel(-120);
  EXPECT_EQ(f.VBar().value(), 43);
  wheel(120);
  wheel(120);
  EXPECT_EQ(f.Page(), 5);
  // The grid keeps its own keys: the form does not page when it has the focus.
  f.form->GoToPage(6);
  f.form->activateWindow();
  f.form->ThumbGrid()->setFocus();
  if (f.form->ThumbGrid()->hasFocus()) {
    EXPECT_FALSE(f.form->FormKeyDown(Qt::Key_End, Qt::NoModifier));
    EXPECT_EQ(f.Page(), 6);
  }
}

TEST(RpPrevTest, TheZoomMenuAndTheGoToPageBox) {
  TPreviewFixture f;
  QAction* n130 = f.form->Zoommenu()->findChild<QAction*>("N130");
  ASSERT_NE(n130, nullptr);
  EXPECT_EQ(n130->text(), "130%");
  n130->trigger();
  EXPECT_EQ(f.form->RpPreview()->Zoom(), 130);
  EXPECT_EQ(f.form->StatusText(1), "130%");
  EXPECT_EQ(f.form->Zoommenu()->actions().size(), 16);
  f.form->Action("Zoom100")->trigger();
  EXPECT_EQ(f.form->RpPreview()->Zoom(), 100);

  const struct {
    const char* typed;
    Integer page;
  } answers[] = {{"7", 7}, {"abc", 1}, {"12", 12}, {"13", 1}, {"0", 1}, {" 4 ", 4}, {"-3", 1}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.typed);
    f.form->GoToPage(5);
    test::TModalScript script;
    script.OnDialog<QInputDialog>([&](QInputDialog& box) {
      EXPECT_EQ(box.windowTitle(), "Select a page from 1 to 12");
      EXPECT_EQ(box.labelText(), "Enter page number");
      EXPECT_EQ(box.textValue(), "5");
      box.setTextValue(a.typed);
      return mrOk;
    });
    f.form->GotoPageButtonClick();
    EXPECT_EQ(f.Page(), a.page);
  }
  // Cancelled: the page stays.
  test::TModalScript script;
  script.OnDialog<QInputDialog>(mrCancel);
  f.form->GotoPageButtonClick();
  EXPECT_EQ(f.Page(), 1);
}

TEST(RpPrevTest, TheSearchListsThePagesHoldingTheText) {
  TPreviewFixture f;
  const auto search = [&](const String& text, bool matchCase) {
    test::TModalScript script;
    script.OnDialog<TSearchDlg>([&](TSearchDlg& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Search for Text");
      EXPECT_EQ(dialog.Label1()->text(), "Search Text");
      dialog.Edit1()->setText(ToQString(text));
      dialog.CheckBox1()->setChecked(matchCase);
      dialog.SpeedButton2()->click();
      return mrOk;
    });
    f.form->FindButtonClick();
    std::vector<std::string> items;
    for (int i = 0; i < f.form->SearchResultBox()->count(); ++i)
      items.push_back(f.form->SearchResultBox()->item(i)->text().toStdString());
    return items;
  };
  using TItems = std::vector<std::string>;
  EXPECT_EQ(search(Ansi("강남"), false), TItems{"Page 7"});
  EXPECT_TRUE(f.form->SearchResultBox()->isEnabled());
  EXPECT_EQ(f.form->SearchTextLabel()->text(), QString::fromUtf8("강남"));
  EXPECT_EQ(search("TEXT 1", false), (TItems{"Page 1", "Page 10", "Page 11", "Page 12"}));
  EXPECT_EQ(search("TEXT 1", true), TItems{"No matching text"});
  EXPECT_FALSE(f.form->SearchResultBox()->isEnabled());
  EXPECT_EQ(search("text 11.", true), TItems{"Page 11"});
  // Choosing a found page goes there.
  f.form->SearchResultBox()->setCurrentRow(0);
  f.form->SearchResultBoxClick();
  EXPECT_EQ(f.Page(), 11);
  // A cancelled search leaves the list as it was.
  test::TModalScript script;
  script.OnDialog<TSearchDlg>([](TSearchDlg& dialog) {
    dialog.Edit1()->setText("Page");
    dialog.SpeedButton1()->click();
    return mrCancel;
  });
  f.form->FindButtonClick();
  EXPECT_EQ(f.form->SearchResultBox()->item(0)->text(), "Page 11");
}

TEST(RpPrevTest, ThumbnailsChooseThePageAndTheCopyIsThePage) {
  TPreviewFixture f;
  f.form->RpPreviewPageAvailable(nullptr, 12);
  EXPECT_GT(f.form->ThumbWidth(), 0);
  // A4 portrait: the thumbnail is taller than wide.
  EXPECT_GT(f.form->ThumbHeight(), f.form->ThumbWidth());
  f.form->ThumbGrid()->setCurrentCell(3, 0);
  EXPECT_EQ(f.Page(), 4);
  f.form->GoToPage(9);
  EXPECT_EQ(f.form->ThumbGrid()->currentRow(), 8);
  test::SaveScreenshot(*f.form);

  QGuiApplication::clipboard()->clear();
  f.form->copybuttonClick();
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull());
  EXPECT_EQ(copied.width(), f.printer.XSize(f.printer.PaperWidth()));
  EXPECT_EQ(copied.height(), f.printer.YSize(f.printer.PaperLength()));
  // Something of page 9 is drawn on the white page.
  int dark = 0;
  for (int y = 0; y < copied.height(); y += 2)
    for (int x = 0; x < copied.width(); x += 2) dark += qGray(copied.pixel(x, y)) < 128;
  EXPECT_GT(dark, 10);
}

TEST(RpPrevTest, TheStatusShowsProgressInStepsOfFive) {
  TPreviewFixture f;
  const struct {
    Integer percent;
    const char* shown;
  } steps[] = {{3, "100%"}, {5, "5%"}, {8, "5%"}, {10, "10%"}, {37, "37%"}, {40, "37%"}, {100, ""}};
  for (const auto& s : steps) {
    f.form->RpPreviewProgressUpdate(nullptr, s.percent);
    EXPECT_EQ(f.form->StatusText(1), s.shown) << s.percent;
  }
}

// A run still producing pages: paging stops before the page in production, the tool bar waits,
// and the form does not close until the run is cancelled and over.
TEST(RpPrevTest, ARunStillBusyKeepsTheFormOpenUntilCancelled) {
  TPreviewFixture f(0, false);
  f.printer.BeginDoc();
  for (Integer n = 1; n <= 4; ++n) {
    f.printer.NewPage();
    DrawPrevPage(f.printer, n);
  }
  QCoreApplication::processEvents();
  ASSERT_EQ(f.printer.State(), TRpPrinterState::qsBusy);
  EXPECT_TRUE(f.form->Action("CancelButton")->isEnabled());
  EXPECT_FALSE(f.form->Action("Print")->isEnabled());
  EXPECT_FALSE(f.form->Action("SaveReport")->isEnabled());
  EXPECT_EQ(f.form->ThumbGrid()->rowCount(), static_cast<int>(f.printer.PageCount() - 1));
  f.form->LastPageClick();
  EXPECT_EQ(f.Page(), f.printer.PageCount() - 1);

  f.form->close();
  f.Key(Qt::Key_Escape);
  FlushDeletes();
  ASSERT_NE(f.form, nullptr);
  EXPECT_TRUE(f.form->isVisible());
  f.form->Action("CancelButton")->setEnabled(true);
  f.form->Action("CancelButton")->trigger();
  EXPECT_TRUE(f.printer.Cancelled());
  f.printer.EndDoc();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.form->Action("Print")->isEnabled());
  EXPECT_FALSE(f.form->Action("CancelButton")->isEnabled());
  f.Key(Qt::Key_Escape);
  FlushDeletes();
  EXPECT_EQ(f.form, nullptr);
  EXPECT_FALSE(f.printer.ShowingPreview());
  EXPECT_EQ(f.printer.PreviewTarget(), nullptr);
}

// Saved pages load back; a file that is not there is named; a name whose extension no filter
// claims is refused with a message instead of saving nothing in silence.
TEST(RpPrevTest, SavingAndLoadingThePages) {
  TPreviewFixture f;
  const std::filesystem::path folder = test::ArtifactPath("d").replace_extension();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Saves under the name with the file type at that place of the list chosen.
  const auto save = [&](const std::string& name, int filterIndex, const String& box = {}) {
    test::TModalScript script;
    if (!box.empty()) script.OnBox(box, mrOk);
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Save report");
      EXPECT_EQ(dialog.nameFilters().at(0), ".RPF (*.RPF)");
      dialog.selectNameFilter(dialog.nameFilters().at(filterIndex));
      dialog.selectFile(QString::fromStdString((folder / name).string()));
      return mrOk;
    });
    f.form->SaveClick();
  };
  save("pages.rpf", 0);
  ASSERT_TRUE(std::filesystem::exists(folder / "pages.rpf"));
  // No extension typed: the chosen file type gives it.
  save("plain", 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "plain.RPF"));
  // ".HTML" is cut to "HTM", which no filter claims: the user is told, and nothing is written.
  save("pages.HTML", 0,
       Format(SRpNoFilterForExtension, {String("HTM"), String((folder / "pages.HTML").string())}));
  EXPECT_FALSE(std::filesystem::exists(folder / "pages.HTML"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pages.HTM"));

  // Loaded into another preview: the same pages, and printing takes the stored pages.
  test::TFakeRpPrinter device;
  TRpPrinter other(nullptr, &device);
  QPointer<TRpStandardPreview> form = new TRpStandardPreview(nullptr, &other);
  {
    test::TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Load report");
      EXPECT_EQ(dialog.nameFilters(), QStringList{"Report pages (*.RPF)"});
      dialog.selectFile(QString::fromStdString((folder / "pages.rpf").string()));
      return mrOk;
    });
    form->LoadClick();
  }
  EXPECT_EQ(other.PageCount(), 12);
  EXPECT_TRUE(RpReportLoaded());
  EXPECT_TRUE(form->Action("Print")->isEnabled());
  EXPECT_EQ(form->PreviewTitle(), (folder / "pages.rpf").string());
  EXPECT_EQ(form->ThumbGrid()->rowCount(), 12);
  EXPECT_EQ(form->ThumbGrid()->currentRow(), 0);
  {
    test::TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString((folder / "gone.rpf").string()));
      return mrOk;
    });
    script.OnBox(SRpFileDoesNotExist, mrOk);
    form->LoadClick();
  }
  EXPECT_EQ(other.PageCount(), 12);
  // A file that is no saved report: the user reads why, and the preview shows no pages of it
  // nor of the file before; another file can still be loaded.
  const std::filesystem::path bad = folder / "bad.rpf";
  std::ofstream(bad) << "not a report";
  {
    test::TModalScript script;
    script.OnDialog<QFileDialog>([&](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(bad.string()));
      return mrOk;
    });
    script.OnBox("The report could not be loaded from " + bad.string() +
                     ": Damaged page store: 12 bytes, less than a header",
                 mrOk);
    form->LoadClick();
  }
  EXPECT_EQ(other.PageCount(), 0);
  EXPECT_EQ(form->ThumbGrid()->rowCount(), 0);
  EXPECT_EQ(form->StatusText(2), "Page 0 of 0");
  EXPECT_FALSE(form->Action("Print")->isEnabled());
  EXPECT_TRUE(form->Action("LoadReport")->isEnabled());
  SetRpReportLoaded(false);
  form->close();
  FlushDeletes();
  EXPECT_EQ(form, nullptr);
}

// The progress form shows every fifth percent the printer reaches, and its button cancels.
TEST(RpPrevTest, TheProgressFormShowsStepsOfFiveAndCancels) {
  test::TFakeRpPrinter device;
  TRpPrinter printer(nullptr, &device);
  auto form = std::make_unique<TRpProgressForm>(&printer);
  printer.SetPreviewTarget(form.get());
  form->show();
  EXPECT_EQ(form->windowTitle(), "Printing progress");
  EXPECT_EQ(form->CancelButton()->text(), "Cancel");
  // Centred on the screen.
  const QRect screen = form->screen()->geometry();
  EXPECT_EQ(form->pos(),
            QPoint((screen.width() - form->width()) / 2, (screen.height() - form->height()) / 2));
  const struct {
    Integer progress;
    int gauge;
    const char* info;
  } steps[] = {{40, 40, "40%  Completed"}, {37, 40, "40%  Completed"}, {45, 45, "45%  Completed"}};
  for (const auto& s : steps) {
    printer.SetProgress(s.progress);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Gauge()->value(), s.gauge) << s.progress;
    EXPECT_EQ(form->Info()->text(), s.info) << s.progress;
  }
  test::SaveScreenshot(*form);
  form->CancelButton()->click();
  EXPECT_TRUE(printer.Cancelled());
  // A printer that goes first is forgotten.
  auto gone = std::make_unique<TRpPrinter>(nullptr, &device);
  TRpProgressForm other(gone.get());
  EXPECT_EQ(other.RpPrinter(), gone.get());
  gone.reset();
  EXPECT_EQ(other.RpPrinter(), nullptr);
  other.CancelButtonClick();
}

}  // namespace
}  // namespace halvoy
