// The patient finder against the demo database: the statements of every road to a search, the
// rows, the keys, the chosen chart number, the input method and the INI values it keeps.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FindPa.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/InputAndShell.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/certificate/fillin/FinderTestSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// The grid's columns: CNO, PATIENT, GENDER2, BIRTHDAY, PREGI.
constexpr int kChartColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kGenderColumn = 2;
constexpr int kRegiColumn = 4;

class DemoFindPa : public DemoFinderCase {
 protected:
  // A finder shown as start-up makes it and the caller shows it.
  std::unique_ptr<TfmFindPa> Shown() {
    auto finder = std::make_unique<TfmFindPa>();
    finder->show();
    Settle();
    return finder;
  }
};

TEST_F(DemoFindPa, EveryRoadToASearchSendsItsStatement) {
  auto finder = Shown();
  EXPECT_EQ(
      TakeSent(),
      std::vector<std::string>{"select * from PATIENT \r\nWHERE CNO LIKE '%' ESCAPE '!' ORDER BY CNO\r\n"})
      << "showing clicks the title of the saved column, the chart numbers";
  struct Case {
    const char* what;
    std::function<void(TfmFindPa&)> act;
    const char* statement;
    std::vector<std::string> charts;
  } const cases[] = {
      {"Enter in the edit",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("000000");
         PressKey(f.SearchEdit(), Qt::Key_Return);
       },
       "select * from PATIENT \r\nWHERE CNO LIKE '000000%' ESCAPE '!' ORDER BY CNO\r\n",
       {"0000001", "0000002", "0000003", "0000004", "0000005", "0000006", "0000007", "0000008"}},
      {"a click on the name title sorts and searches by name",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("김");
         f.GridModel().TitleClick(kNameColumn);
       },
       "select * from PATIENT \r\nWHERE PATIENT LIKE '김%' ESCAPE '!' ORDER BY PATIENT\r\n",
       {"0000001"}},
      {"a tab writes its line in capitals and filters by its insurance kind",
       [](TfmFindPa& f) { f.Tab()->setCurrentIndex(3); },
       "SELECT * FROM PATIENT\r\nWHERE UDEPT = 3 AND PATIENT LIKE '김%' ESCAPE '!' ORDER BY PATIENT\r\n",
       {}},
      {"the search button under a tab",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("박");
         f.SearchButton()->click();
       },
       "select * from PATIENT \r\nWHERE UDEPT = 3 AND PATIENT LIKE '박%' ESCAPE '!' ORDER BY PATIENT\r\n",
       {"0000003"}},
      {"back to every patient",
       [](TfmFindPa& f) { f.Tab()->setCurrentIndex(0); },
       "SELECT * FROM PATIENT\r\nWHERE PATIENT LIKE '박%' ESCAPE '!' ORDER BY PATIENT\r\n",
       {"0000003"}},
      {"F7 searches by chart number",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("000000");
         PressKey(f.SearchEdit(), Qt::Key_F7);
       },
       "select * from PATIENT \r\nWHERE CNO LIKE '000000%' ESCAPE '!' ORDER BY CNO\r\n",
       {"0000001", "0000002", "0000003", "0000004", "0000005", "0000006", "0000007", "0000008"}},
      {"F6 searches by name",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("");
         PressKey(f.SearchEdit(), Qt::Key_F6);
       },
       "select * from PATIENT \r\nWHERE PATIENT LIKE '%' ESCAPE '!' ORDER BY PATIENT\r\n",
       {"0000001", "0000003", "0000007", "0000002", "0000005", "0000004", "0000006", "0000008"}},
      {"the combo's chart-number kind",
       [](TfmFindPa& f) { f.CboxSearch()->setCurrentIndex(0); },
       "select * from PATIENT \r\nWHERE CNO LIKE '%' ESCAPE '!' ORDER BY CNO\r\n",
       {"0000001", "0000002", "0000003", "0000004", "0000005", "0000006", "0000007", "0000008"}},
      {"quotes, a backslash and a percent sign are the user's text",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("O'%\\");
         f.SearchButton()->click();
       },
       // The percent sign escaped for LIKE, the backslash doubled in the literal only.
       "select * from PATIENT \r\nWHERE CNO LIKE E'O''!%\\\\%' ESCAPE '!' ORDER BY CNO\r\n",
       {}},
      {"a typed percent sign matches only itself",
       [](TfmFindPa& f) {
         f.SearchEdit()->setText("%5");
         f.SearchButton()->click();
       },
       "select * from PATIENT \r\nWHERE CNO LIKE '!%5%' ESCAPE '!' ORDER BY CNO\r\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TakeSent();
    c.act(*finder);
    Settle();
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.statement);
    EXPECT_EQ(ColumnTexts(finder->GridModel(), kChartColumn), c.charts);
  }
}

TEST_F(DemoFindPa, ShowsGendersAndRegistrationNumbersAsTheUserReadsThem) {
  auto finder = Shown();
  finder->SearchEdit()->setText("000000");
  finder->SearchButton()->click();
  Settle();
  SaveScreenshot(*finder);
  TDataGridModel& model = finder->GridModel();
  const std::vector<std::string> genders = {"남", "여", "남", "여", "여", "남", "남", "남"};
  EXPECT_EQ(ColumnTexts(model, kGenderColumn), genders) << "M, F, m, empty, F, M, M, M";
  // The registration numbers are cipher text in the database, longer than 20 characters: the
  // whole of it is read and decrypted.
  EXPECT_EQ(CellText(model, 0, kRegiColumn), "750312-1234567");
  EXPECT_EQ(CellText(model, 2, kRegiColumn), "900721-1456789");
  EXPECT_EQ(CellText(model, 6, kRegiColumn), "851345-1234567");
  EXPECT_EQ(CellText(model, 0, 3), "1975-03-12");
  EXPECT_EQ(model.headerData(kGenderColumn, Qt::Horizontal).toString().toStdString(), "성별");
}

TEST_F(DemoFindPa, TheColumnOfTheSearchKindIsHighlighted) {
  auto finder = Shown();
  TDataGridModel& model = finder->GridModel();
  const QColor highlight = ColorToQColor(0xCCFFFF);
  const auto background = [&](int column) { return model.data(model.index(0, column), Qt::BackgroundRole); };
  struct Case {
    int title;
    int highlighted;
  } const cases[] = {{kNameColumn, kNameColumn}, {kChartColumn, kChartColumn}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    finder->GridModel().TitleClick(c.title);
    Settle();
    ASSERT_GT(model.rowCount(), 0);
    for (int column = 0; column < model.columnCount(); ++column) {
      if (column == c.highlighted)
        EXPECT_EQ(background(column).value<QColor>(), highlight) << "column " << column;
      else
        EXPECT_FALSE(background(column).isValid()) << "column " << column;
    }
  }
}

// The hook keeps the highlighted columns between rows: a column given another field, or the
// search kind's field found in another column, moves the highlight when the rows are read again.
TEST_F(DemoFindPa, TheHighlightFollowsTheColumnsFieldNames) {
  auto finder = Shown();
  TDataGridModel& model = finder->GridModel();
  const QColor highlight = ColorToQColor(0xCCFFFF);
  const auto highlighted = [&] {
    std::vector<int> columns;
    for (int column = 0; column < model.columnCount(); ++column)
      if (model.data(model.index(0, column), Qt::BackgroundRole).value<QColor>() == highlight)
        columns.push_back(column);
    return columns;
  };
  finder->GridModel().TitleClick(kChartColumn);
  Settle();
  ASSERT_GT(model.rowCount(), 0);
  EXPECT_EQ(highlighted(), std::vector<int>{kChartColumn});
  // The chart numbers shown under the name's title: the search by chart number highlights there.
  model.SetColumnFieldName(kChartColumn, "PATIENT");
  model.SetColumnFieldName(kNameColumn, "CNO");
  Settle();
  EXPECT_EQ(highlighted(), std::vector<int>{kNameColumn});
  EXPECT_EQ(model.data(model.index(0, kNameColumn)).toString().toStdString(), "0000001");
  model.SetColumnFieldName(kChartColumn, "CNO");
  Settle();
  EXPECT_EQ(highlighted(), (std::vector<int>{kChartColumn, kNameColumn}));
}

// A search closes and opens the query: the grid keeps its columns and the widths the user gave
// them, and shows the new rows from the first.
TEST_F(DemoFindPa, ASearchKeepsTheGridsColumnsAndWidths) {
  auto finder = Shown();
  QTableView& grid = *finder->Grid();
  TDataGridModel& model = finder->GridModel();
  grid.setColumnWidth(kChartColumn, 93);
  const auto widths = [&] {
    std::vector<int> sizes;
    for (int column = 0; column < model.columnCount(); ++column) sizes.push_back(grid.columnWidth(column));
    return sizes;
  };
  const std::vector<int> before = widths();
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  finder->SearchEdit()->setText("000000");
  PressKey(finder->SearchEdit(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(widths(), before);
  EXPECT_EQ(grid.columnWidth(kChartColumn), 93);
  ASSERT_EQ(model.rowCount(), 8);
  EXPECT_EQ(model.data(model.index(7, kChartColumn)).toString().toStdString(), "0000008");
  EXPECT_EQ(grid.selectionModel()->currentIndex().row(), 0);
  test::SaveScreenshot(*finder);
}

TEST_F(DemoFindPa, KeysInTheEditMoveThroughTheRowsAndEnterInTheGridTakesOne) {
  auto finder = Shown();
  TDataGridModel& model = finder->GridModel();
  QLineEdit* edit = finder->SearchEdit();
  ASSERT_EQ(model.CurrentRow(), 0);
  const int page = static_cast<int>(finder->Grid()->viewport()->height() / 18);
  ASSERT_GT(page, 1);
  struct Step {
    int key;
    int row;
  } const steps[] = {{Qt::Key_Down, 1},     {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
                     {Qt::Key_Up, 0},       {Qt::Key_Up, 0},   {Qt::Key_PageDown, std::min(page, 7)},
                     {Qt::Key_PageDown, 7}, {Qt::Key_Down, 7}, {Qt::Key_PageUp, std::max(7 - page, 0)}};
  for (const Step& step : steps) {
    PressKey(edit, step.key);
    EXPECT_EQ(model.CurrentRow(), step.row) << "key " << step.key;
  }
  model.SetCurrentRow(4);
  PressKey(finder->Grid(), Qt::Key_Return);
  EXPECT_EQ(finder->ChartNo, "0000005");
  EXPECT_EQ(finder->result(), mrOk);
  EXPECT_FALSE(finder->Query()->Active()) << "Enter in the grid closes the query";
}

// A list the server did not give is never shown as an empty answer: the finder says it could not
// read, with the server's reason, until a search reads again.
TEST_F(DemoFindPa, AListThatCouldNotBeReadSaysSo) {
  // A query of the test's own makes the shared connection whose server goes away.
  auto probe = MakeOwned<TtsQuery>(nullptr);
  probe->SQL()->SetText("select 1");
  probe->Open();
  probe->Close();
  auto finder = std::make_unique<TfmFindPa>();
  auto* provider = dynamic_cast<TTestBedProvider*>(SharedProvider());
  ASSERT_NE(nullptr, provider);
  // The server stopped: the next connect finds nobody on its port.
  provider->SetPort(UnusedLoopbackPort());
  SharedConnection()->Disconnect();
  String told;
  script_->OnDialog<TMessageForm>([&told](TMessageForm& box) {
    told = box.Text();
    return mrOk;
  });
  finder->show();
  Settle();
  EXPECT_EQ(0u, told.rfind(String(MsgListNotRead) + "\r\n\r\n", 0)) << AnsiToUtf8(told);
  EXPECT_NE(String::npos, told.find("Cannot connect")) << AnsiToUtf8(told);
  EXPECT_TRUE(finder->NotReadLabel()->isVisible());
  EXPECT_EQ(finder->NotReadLabel()->text().toStdString(), "목록을 읽지 못했습니다.");
  EXPECT_FALSE(finder->Query()->Active());

  provider->SetPort(0);
  finder->SearchButton()->click();
  Settle();
  EXPECT_FALSE(finder->NotReadLabel()->isVisible());
  EXPECT_GT(finder->GridModel().rowCount(), 0);
}

TEST_F(DemoFindPa, TheCallerTakesTheChartNumberOfTheRowChosen) {
  TfmFindPa finder;
  fmFindPa = &finder;
  script_->OnDialog<TfmFindPa>([](TfmFindPa& f) {
    Settle();
    f.GridModel().SetCurrentRow(2);
    f.OKBtn()->click();
    return mrNone;
  });
  script_->OnDialog<TfmFindPa>([](TfmFindPa& f) {
    f.SearchEdit()->setText("999");
    f.SearchButton()->click();
    Settle();
    EXPECT_EQ(f.GridModel().rowCount(), 0);
    // An empty result: the chart number taken is empty, which the caller passes over.
    f.OKBtn()->click();
    return mrNone;
  });
  EXPECT_EQ(ShowModal(*fmFindPa), mrOk);
  EXPECT_EQ(fmFindPa->ChartNo, "0000003");
  EXPECT_EQ(ShowModal(*fmFindPa), mrOk);
  EXPECT_EQ(fmFindPa->ChartNo, "");
  fmFindPa = nullptr;
}

TEST_F(DemoFindPa, TheInputMethodFollowsTheSortColumn) {
  auto finder = Shown();
  QLineEdit* edit = finder->SearchEdit();
  SetImeMode(edit, false);
  finder->GridModel().TitleClick(kChartColumn);
  EXPECT_FALSE(IsHangulMode(edit)) << "chart numbers are typed in Latin letters";
  finder->GridModel().TitleClick(kNameColumn);
  EXPECT_TRUE(IsHangulMode(edit)) << "names in Korean";
  // A column that is neither leaves the mode and the sort as they are.
  finder->GridModel().TitleClick(kGenderColumn);
  EXPECT_TRUE(IsHangulMode(edit));
  EXPECT_EQ(finder->SearchKind(), TFindDialog::kSearchByName);
  EXPECT_EQ(finder->SavedIndex(), kNameColumn);
  // Closing leaves Latin letters behind.
  finder.reset();
}

TEST_F(DemoFindPa, KeepsItsBoundsGridAndSortColumnInTheIniFile) {
  WriteIni("Form Position", "FormFindChart", "0050 0040 0400 0600");
  WriteIni("INDEX VALUE", "FINDCHART_INDEX", "1");
  {
    auto finder = Shown();
    EXPECT_EQ(finder->SavedIndex(), 1);
    EXPECT_EQ(finder->SearchKind(), TFindDialog::kSearchByName) << "showing clicks the saved column's title";
    EXPECT_EQ(finder->geometry().size(), QSize(600, 400));
    finder->Grid()->setColumnWidth(kNameColumn, 111);
    finder->resize(640, 430);
  }
  EXPECT_EQ(IniValue("INDEX VALUE", "FINDCHART_INDEX"), "1");
  EXPECT_EQ(IniValue("Form Position", "FormFindChart").substr(10), "0430 0640");
  EXPECT_EQ(IniValue("GRID STATE", "FINDFINDCHARTGRID_INDEXS"), "0000 0001 0002 0003 0004");
  EXPECT_NE(IniValue("GRID STATE", "FINDFINDCHARTGRID_WIDTHS").find("0111 "), std::string::npos);

  // A saved index of -1 clicks no column and is written back as 0.
  WriteIni("INDEX VALUE", "FINDCHART_INDEX", "-1");
  {
    auto finder = Shown();
    EXPECT_EQ(finder->SavedIndex(), -1);
    EXPECT_EQ(TakeSent().back(), "select * from PATIENT \r\nWHERE CNO LIKE '%' ESCAPE '!' ORDER BY CNO\r\n");
  }
  EXPECT_EQ(IniValue("INDEX VALUE", "FINDCHART_INDEX"), "0");

  // A damaged place leaves the finder at its own size instead of failing its creation.
  WriteIni("Form Position", "FormFindChart", "0050 00x0 0400 0600");
  const QSize designed = TfmFindPa().size();
  WriteIni("Form Position", "FormFindChart", "0050 00x0 0400 0600");
  EXPECT_EQ(Shown()->size(), designed);
}

}  // namespace
}  // namespace halvoy::test
