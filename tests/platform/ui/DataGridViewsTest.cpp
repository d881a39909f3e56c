// The grid model with the views around it: headers, item views and proxies hearing of its rows,
// data sources switched, datasets that go away and a query read from the server as the view scrolls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <functional>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/platform/ui/DataGridFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {

namespace {

// A press on a header's section, as the user's mouse.
void PressSection(QHeaderView& header, int section, Qt::KeyboardModifiers modifiers) {
  const int at = header.sectionViewportPosition(section) + header.sectionSize(section) / 2;
  const QPoint pos =
      header.orientation() == Qt::Vertical ? QPoint(header.width() / 2, at) : QPoint(at, header.height() / 2);
  const QPoint global = header.viewport()->mapToGlobal(pos);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, pos, global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
    QApplication::sendEvent(header.viewport(), &event);
  }
}

// The headers do without the item views' handler of rows about to go: a grid shows and selects
// what a grid whose headers have it again does, through selections in the row header, a sort
// mark, scrolls, rows that go at the end (the current one among them), a record deleted
// mid-list, a close and an open.
TEST_F(DataGridTest, HeadersWithoutTheRowRemovalHandlerShowWhatHeadersWithItShow) {
  struct Step {
    const char* what;
    std::function<void(TShownGrid&, TTestDataSet&)> run;
  };
  const auto shrink = [](TTestDataSet& ds, Integer count) {
    ds.DisableControls();
    ds.Last();
    while (ds.RecordCount() > count) ds.Delete();
    ds.First();
    ds.EnableControls();
  };
  const Step steps[] = {
      {"fetch", [](TShownGrid& g, TTestDataSet&) { g.model.FetchTo(99); }},
      {"press 3",
       [](TShownGrid& g, TTestDataSet&) { PressSection(*g.view.verticalHeader(), 3, Qt::NoModifier); }},
      {"shift 6",
       [](TShownGrid& g, TTestDataSet&) { PressSection(*g.view.verticalHeader(), 6, Qt::ShiftModifier); }},
      {"sort",
       [](TShownGrid& g, TTestDataSet&) {
         g.view.horizontalHeader()->setSortIndicatorShown(true);
         g.view.horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
       }},
      {"scroll", [](TShownGrid& g, TTestDataSet&) { g.view.scrollTo(g.model.index(90, 0)); }},
      {"press 95 too",
       [](TShownGrid& g, TTestDataSet&) { PressSection(*g.view.verticalHeader(), 95, Qt::ControlModifier); }},
      {"the end goes", [&](TShownGrid&, TTestDataSet& ds) { shrink(ds, 97); }},
      {"the end goes with the pressed row", [&](TShownGrid&, TTestDataSet& ds) { shrink(ds, 90); }},
      {"current at the end",
       [](TShownGrid& g, TTestDataSet&) {
         g.view.selectionModel()->setCurrentIndex(g.model.index(89, 0), QItemSelectionModel::NoUpdate);
       }},
      {"the end goes with the current", [&](TShownGrid&, TTestDataSet& ds) { shrink(ds, 85); }},
      {"mid-list delete",
       [](TShownGrid&, TTestDataSet& ds) {
         ds.SetRecNo(50);
         ds.Delete();
       }},
      {"close", [](TShownGrid&, TTestDataSet& ds) { ds.Close(); }},
      {"open", [](TShownGrid&, TTestDataSet& ds) { ds.Open(); }},
      {"press 2",
       [](TShownGrid& g, TTestDataSet&) { PressSection(*g.view.verticalHeader(), 2, Qt::NoModifier); }},
  };
  const auto state = [](TShownGrid& g) {
    std::vector<Integer> seen{g.model.rowCount(), g.view.verticalHeader()->count(),
                              g.view.verticalHeader()->length(), g.view.currentIndex().row(),
                              g.view.verticalScrollBar()->value()};
    for (const Integer recNo : g.model.SelectedRecNos(*g.view.selectionModel())) seen.push_back(recNo);
    return seen;
  };
  auto shown = People(200);
  auto heard = People(200);
  TShownGrid grid;
  TShownGrid reference;
  grid.Show(shown.get());
  reference.Show(heard.get());
  for (QHeaderView* header : {reference.view.horizontalHeader(), reference.view.verticalHeader()})
    ASSERT_TRUE(QObject::connect(&reference.model, SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)),
                                 header, SLOT(rowsAboutToBeRemoved(QModelIndex, int, int)),
                                 Qt::UniqueConnection));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(grid, *shown);
    step.run(reference, *heard);
    Settle();
    EXPECT_EQ(state(grid), state(reference));
    EXPECT_EQ(grid.view.grab().toImage(), reference.view.grab().toImage());
  }
}

// Views and proxies over the grid hear of the rows that go and come while the model still holds
// them, or holds them already: a close, an open, the grid letting its data source go and taking it
// again, the dataset freed.
TEST_F(DataGridTest, ViewsAndProxiesHearOfTheRowsWhileTheModelHoldsThem) {
  auto ds = People(100);
  Show(ds.get());
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  QTableView proxyView;
  proxyView.setModel(&proxy);
  proxyView.resize(300, 200);
  proxyView.show();
  std::vector<std::string> faults;
  const auto check = [&faults](bool ok, const char* what) {
    if (!ok) faults.emplace_back(what);
  };
  int count = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                   [&](const QModelIndex&, int first, int last) {
                     count = model.rowCount();
                     check(first >= 0 && last < count && model.data(model.index(last, 0)).isValid(),
                           "rows about to go are there");
                   });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
    check(model.rowCount() == count - (last - first + 1), "rows gone");
  });
  QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted,
                   [&](const QModelIndex&, int first, int) {
                     count = model.rowCount();
                     check(first == count, "rows about to come after the last");
                   });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
    check(model.rowCount() == count + (last - first + 1) && model.data(model.index(last, 0)).isValid(),
          "rows come");
  });
  view.scrollToBottom();
  Settle();
  ASSERT_GT(model.rowCount(), 25);
  for (int row : {3, 5})
    view.selectionModel()->select(model.index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  proxyView.selectRow(4);
  struct Step {
    const char* what;
    std::function<void()> run;
    int rows;
  } const steps[] = {
      {"closed", [&] { ds->Close(); }, 0},
      {"opened", [&] { ds->Open(); }, 25},
      {"let go", [&] { model.SetDataSource(nullptr); }, 0},
      {"taken again", [&] { model.SetDataSource(source.get()); }, 25},
      {"freed", [&] { ds.reset(); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    Settle();
    EXPECT_EQ(faults, std::vector<std::string>{});
    faults.clear();
    EXPECT_EQ(model.rowCount(), step.rows);
    EXPECT_EQ(proxy.rowCount(), step.rows);
    if (step.rows == 0) continue;
    EXPECT_EQ(proxy.data(proxy.index(step.rows - 1, 1)).toString().toStdString(), "이름25");
    EXPECT_EQ(ViewRow(), 0);
    EXPECT_EQ(model.SelectedRecNos(*view.selectionModel()), (std::vector<Integer>{1}));
  }
}

// A data source given another dataset: the grid shows the new dataset's rows, each column with
// the cells of its field there (none where the new dataset lacks it), and follows its record.
TEST_F(DataGridTest, ADataSourceGivenAnotherDatasetShowsThatDatasetsRows) {
  struct Case {
    const char* what;
    bool fromOpen;
    bool toOpen;
  } const cases[] = {
      {"open to open", true, true},
      {"open to closed", true, false},
      {"closed to open", false, true},
  };
  const std::vector<TGridColumn> columns = {
      {"ID", Ansi("번호"), 50, taRightJustify}, {"NAME", Ansi("이름"), 90}, {"MEMO", Ansi("메모"), 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto from = People(3);
    // Other rows and other fields: no NAME, a MEMO the first lacks.
    TRows rows;
    for (Integer i = 1; i <= 40; ++i) rows.push_back({Variant(100 + i), Variant(Ansi("메모") + IntToStr(i))});
    auto to = MakeDataSet({{"ID", dtInt32}, {"MEMO", dtAnsiText, 20}}, rows);
    if (c.toOpen) {
      to->Open();
      to->SetRecNo(30);
    }
    if (!c.fromOpen) from->Close();
    TShownGrid grid;
    grid.Show(from.get(), columns);
    ASSERT_EQ(grid.model.rowCount(), c.fromOpen ? 3 : 0);
    grid.source->SetDataSet(to.get());
    Settle();
    if (!c.toOpen) {
      EXPECT_EQ(grid.model.rowCount(), 0);
      EXPECT_EQ(grid.model.CurrentRow(), -1);
      EXPECT_EQ(grid.ViewRow(), -1);
      continue;
    }
    // Read up to the record, a block at a time.
    ASSERT_EQ(grid.model.rowCount(), 40);
    struct Cell {
      int row;
      int section;
      const char* text;
    } const cells[] = {{0, 0, "101"}, {0, 1, ""}, {0, 2, "메모1"}, {29, 0, "130"}, {39, 2, "메모40"}};
    for (const Cell& cell : cells) EXPECT_EQ(Text(grid.model, cell.row, cell.section), cell.text);
    EXPECT_EQ(grid.model.CurrentRow(), 29);
    EXPECT_EQ(grid.ViewRow(), 29);
    if (c.fromOpen) test::SaveScreenshot(grid.view, "switched");
    // The grid follows the new dataset, and the old one is nothing to it any more.
    from.reset();
    to->First();
    Settle();
    EXPECT_EQ(grid.ViewRow(), 0);
    grid.model.SetCurrentRow(4);
    EXPECT_EQ(to->RecNo(), 5);
  }
}

// What a grid does when its dataset goes away or is not there.
TEST_F(DataGridTest, ADatasetThatIsClosedFreedOrInactiveShowsNoRows) {
  struct Case {
    const char* what;
    bool openAtFirst;
    std::function<void(TOwned<TTestDataSet>&, TOwned<TDataSource>&)> step;
  } const cases[] = {
      {"closed", true, [](auto& ds, auto&) { ds->Close(); }},
      {"freed", true, [](auto& ds, auto&) { ds.reset(); }},
      {"data source freed", true, [](auto&, auto& source) { source.reset(); }},
      {"disconnected from its data source", true, [](auto&, auto& source) { source->SetDataSet(nullptr); }},
      {"data source disabled", true, [](auto&, auto& source) { source->SetEnabled(false); }},
      {"never opened", false, [](auto&, auto&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = People(100);
    if (!c.openAtFirst) ds->Close();
    TShownGrid grid;
    grid.Show(ds.get());
    EXPECT_EQ(grid.model.rowCount(), c.openAtFirst ? 25 : 0);
    c.step(ds, grid.source);
    Settle();
    EXPECT_EQ(grid.model.rowCount(), 0);
    EXPECT_FALSE(grid.model.canFetchMore(QModelIndex()));
    EXPECT_FALSE(grid.model.FetchTo(3));
    EXPECT_EQ(grid.model.CurrentRow(), -1);
    grid.model.SetCurrentRow(2);
    grid.view.scrollToBottom();
    grid.view.viewport()->repaint();
    EXPECT_FALSE(grid.view.grab().isNull());
    EXPECT_EQ(grid.ViewRow(), -1);
    // Opened again where it still exists: the rows come back.
    if (ds != nullptr && grid.source != nullptr && grid.source->DataSet() == ds.get() &&
        grid.source->Enabled()) {
      ds->Open();
      Settle();
      EXPECT_EQ(grid.model.rowCount(), 25);
      EXPECT_EQ(Text(grid.model, 0, 1), "이름1");
    }
  }
}

// The first screen of a real query on the test bed's server: rows come from the server a block
// at a time, as the view scrolls.
TEST_F(DataGridTest, AQueryIsFetchedFromTheServerOnlyAsTheViewScrolls) {
  HALVOY_REQUIRE_PG();
  TOwned<TOmniConnection> connection = ConnectOmni();
  // A sequence that every row the server makes advances: how far the server went.
  connection->ExecSQL("DROP SEQUENCE IF EXISTS ui_grid_rows; CREATE SEQUENCE ui_grid_rows", {});
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(connection.get());
  // As the program's queries are opened: blocks of 25, not everything at once.
  query->SetFetchRows(25);
  query->SpecificOptions().SetValue("FetchAll", "False");
  query->SQL()->SetText(
      "SELECT g AS id, ('patient ' || g)::varchar(20) AS name, nextval('ui_grid_rows') AS made "
      "FROM generate_series(1, 5000) g");
  query->Open();
  Show(query.get(), {{"id", Ansi("번호"), 60, taRightJustify}, {"name", Ansi("이름"), 160}});
  test::SaveScreenshot(view);

  auto madeRows = [&] {
    auto probe = MakeOwned<TOmniQuery>(nullptr);
    probe->SetConnection(connection.get());
    probe->SQL()->SetText("SELECT last_value FROM ui_grid_rows");
    probe->Open();
    return probe->FieldByNumber(1)->AsInteger();
  };
  EXPECT_EQ(model.rowCount(), 25);
  EXPECT_EQ(query->RecordCount(), 25) << "rows fetched from the server for the first screen";
  EXPECT_LE(madeRows(), 50) << "rows the server made for the first screen";
  EXPECT_EQ(Text(model, 24, 1), "patient 25");

  view.scrollToBottom();
  Settle();
  const int shown = model.rowCount();
  EXPECT_GT(shown, 25);
  EXPECT_LE(query->RecordCount(), shown + 25);
  EXPECT_LT(madeRows(), 5000);
  EXPECT_EQ(Text(model, shown - 1, 0), std::to_string(shown));

  query->Close();
  connection->ExecSQL("DROP SEQUENCE ui_grid_rows", {});
}

}  // namespace
}  // namespace halvoy::test
