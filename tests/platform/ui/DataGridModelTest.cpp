// The grid model over a dataset, shown in a table view offscreen: columns, block-wise reading,
// the current row both ways, the draw hook, cell texts, edits, selection and title clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/QtText.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/platform/ui/DataGridFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {

HALVOY_CLASS_IMPL(TTestDataSet, TMemDataSet)

namespace {

// A dataset that keeps no record numbers, as a dataset that is not sequenced.
class TUnnumberedDataSet : public TTestDataSet {
 public:
  using TTestDataSet::TTestDataSet;
  void SetRecNo(Integer) override {}

 protected:
  Integer GetRecNo() const override { return -1; }
};

TEST_F(DataGridTest, ShowsTheVisibleColumnsWithTitlesWidthsAndAlignment) {
  auto ds = People(3);
  Show(ds.get());
  test::SaveScreenshot(view);
  // The titles take their row: the widths given must not squeeze the header to nothing.
  EXPECT_GT(view.horizontalHeader()->height(), 10);
  // CODE is hidden: the view sees ID and NAME, in that order.
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.ColumnOfSection(1), 2);
  EXPECT_EQ(model.SectionOfColumn(1), -1);
  struct Case {
    int section;
    const char* title;
    int width;
    int alignment;
    const char* firstCell;
  } const cases[] = {{0, "번호", 50, Qt::AlignRight | Qt::AlignVCenter, "1"},
                     {1, "이름", 120, Qt::AlignCenter, "이름1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(model.headerData(c.section, Qt::Horizontal).toString().toStdString(), c.title);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(c.section), c.width);
    EXPECT_EQ(model.data(model.index(0, c.section), Qt::TextAlignmentRole).toInt(), c.alignment);
    EXPECT_EQ(Text(model, 0, c.section), c.firstCell);
  }
  EXPECT_EQ(Text(model, 2, 1), "이름3");

  // Showing the hidden column puts it between the two, with its own cells.
  model.SetColumnVisible(1, true);
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(Text(model, 1, 1), "C2");
  EXPECT_EQ(view.horizontalHeader()->sectionSize(1), 70);
  EXPECT_EQ(Text(model, 1, 2), "이름2");
  model.SetColumnVisible(0, false);
  EXPECT_EQ(Text(model, 1, 0), "C2");

  // A width dragged in the view is the column's width.
  view.horizontalHeader()->resizeSection(1, 99);
  EXPECT_EQ(model.Columns()[2].Width, 99);

  // A column given another field, title and alignment shows them in the rows already read.
  for (int row : {0, 2})
    view.selectionModel()->select(model.index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  model.SetColumnFieldName(2, "ID");
  model.SetColumnTitle(2, Ansi("번호2"));
  model.SetColumnAlignment(2, taLeftJustify);
  Settle();
  EXPECT_EQ(Text(model, 2, 1), "3");
  EXPECT_EQ(model.data(model.index(2, 1), Qt::TextAlignmentRole).toInt(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(), "번호2");
  EXPECT_EQ(model.SelectedRecNos(*view.selectionModel()), (std::vector<Integer>{1, 3}));
}

TEST_F(DataGridTest, AColumnWithoutItsFieldShowsEmptyCells) {
  auto ds = People(2);
  Show(ds.get(), {{"NOSUCH", "none"}, {"", "empty"}, {"name", "name"}});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Text(model, 0, 0), "");
  EXPECT_EQ(Text(model, 0, 1), "");
  // Field names are matched as the dataset matches them, ignoring case.
  EXPECT_EQ(Text(model, 1, 2), "이름2");
}

// An index is a cell of a row read and a visible column, at the top level only.
TEST_F(DataGridTest, IndexesAreTheCellsOfTheRowsReadAndTheVisibleColumns) {
  auto ds = People(3);
  Show(ds.get());
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 2);
  const QModelIndex cell = model.index(1, 1);
  struct Case {
    int row;
    int column;
    bool under_cell;
    bool valid;
  } const cases[] = {{0, 0, false, true},  {2, 1, false, true},  {-1, 0, false, false}, {0, -1, false, false},
                     {3, 0, false, false}, {0, 2, false, false}, {0, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << (c.under_cell ? " under a cell" : ""));
    const QModelIndex index = model.index(c.row, c.column, c.under_cell ? cell : QModelIndex());
    EXPECT_EQ(index.isValid(), c.valid);
    EXPECT_EQ(index.isValid(), model.hasIndex(c.row, c.column, c.under_cell ? cell : QModelIndex()));
    if (!c.valid) continue;
    EXPECT_EQ(index.row(), c.row);
    EXPECT_EQ(index.column(), c.column);
    EXPECT_EQ(index.model(), &model);
    EXPECT_EQ(index, model.sibling(c.row, c.column, cell));
  }
  // Rows that go take their indexes with them.
  ds->Close();
  EXPECT_FALSE(model.index(0, 0).isValid());
}

TEST_F(DataGridTest, ReadsRowsABlockAtATimeAsTheViewScrolls) {
  auto ds = People(1000);
  Show(ds.get());
  test::SaveScreenshot(view);
  // The first screen needs one block of the dataset's rows, never the whole table.
  EXPECT_EQ(model.rowCount(), 25);
  EXPECT_TRUE(model.canFetchMore(QModelIndex()));
  EXPECT_EQ(ds->RecNo(), 1) << "reading rows must leave the dataset's record where it was";

  view.scrollToBottom();
  Settle();
  EXPECT_GT(model.rowCount(), 25);
  EXPECT_LT(model.rowCount(), 1000);
  EXPECT_EQ(model.rowCount() % 25, 0);
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(Text(model, model.rowCount() - 1, 0), std::to_string(model.rowCount()));

  // To the end: the model learns there is no more by asking once more, and then stops asking.
  EXPECT_TRUE(model.FetchTo(999));
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_FALSE(model.FetchTo(1000));
  EXPECT_FALSE(model.canFetchMore(QModelIndex()));
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(Text(model, 999, 1), "이름1000");
}

// Counts what the other controls of a dataset are told.
class TListeningLink : public TDataLink {
 public:
  int heard = 0;

 protected:
  void DataSetChanged() override { ++heard; }
  void DataSetScrolled(Integer) override { ++heard; }
  void LayoutChanged() override { ++heard; }
  void RecordChanged(TField*) override { ++heard; }
  void EditingChanged() override { ++heard; }
};

struct TSourceListener : TObject {
  int changes = 0;
  void StateChange(TObject*) { ++changes; }
  void DataChange(TObject*, TField*) { ++changes; }
};

// The grid reads its blocks without waking the dataset's other controls: the record is back
// where it was, so there is nothing for them to hear.
TEST_F(DataGridTest, ReadingBlocksTellsTheOtherControlsNothing) {
  auto ds = People(500);
  Show(ds.get());
  ds->SetRecNo(3);
  Settle();
  TListeningLink other;
  other.SetDataSource(source.get());
  TSourceListener listener;
  source->OnStateChange = MakeMethod<&TSourceListener::StateChange>(&listener);
  source->OnDataChange = MakeMethod<&TSourceListener::DataChange>(&listener);
  const int before = model.rowCount();
  view.scrollToBottom();
  Settle();
  ASSERT_TRUE(model.FetchTo(200));
  EXPECT_GE(model.rowCount(), before + 4 * 25);
  EXPECT_EQ(other.heard, 0);
  EXPECT_EQ(listener.changes, 0);
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(ds->State(), dsBrowse);
  // The dataset moving on its own is still heard.
  ds->Next();
  EXPECT_GT(other.heard, 0);
  EXPECT_GT(listener.changes, 0);
  source->OnStateChange = {};
  source->OnDataChange = {};
  other.SetDataSource(nullptr);
}

TEST_F(DataGridTest, ADatasetWithoutRecordNumbersIsReadAndMovedByCounting) {
  auto ds = MakeOwned<TUnnumberedDataSet>(nullptr);
  auto* store = Create<TTestRecordSet>();
  store->specs = {{"ID", dtInt32}, {"NAME", dtAnsiText, 20}, {"CODE", dtAnsiText, 10}};
  store->fill = FillRows(PeopleRows(60));
  ds->SetData(store);
  ds->Open();
  Show(ds.get());
  EXPECT_TRUE(model.FetchTo(59));
  for (int row : {0, 24, 25, 49, 50, 59}) EXPECT_EQ(Text(model, row, 0), std::to_string(row + 1)) << row;
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  model.SetCurrentRow(40);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 41);
}

TEST_F(DataGridTest, TheCurrentRowFollowsTheDatasetBothWays) {
  auto ds = People(200);
  Show(ds.get());
  EXPECT_EQ(ViewRow(), 0);

  // Selecting a row in the view moves the dataset.
  view.selectionModel()->setCurrentIndex(model.index(7, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(ds->RecNo(), 8);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 8);

  // Moving the dataset moves the view, also to a row the view has not read yet.
  struct Move {
    const char* what;
    std::function<void()> step;
    int row;
  } const moves[] = {
      {"MoveBy", [&] { ds->MoveBy(3); }, 10},
      {"Locate beyond the read rows", [&] { ds->Locate("ID", Variant(Integer{130}), {}); }, 129},
      {"Prior", [&] { ds->Prior(); }, 128},
      {"First", [&] { ds->First(); }, 0},
      {"Last", [&] { ds->Last(); }, 199},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    m.step();
    Settle();
    EXPECT_EQ(ViewRow(), m.row);
    EXPECT_EQ(model.CurrentRow(), m.row);
    EXPECT_EQ(Text(model, m.row, 0), std::to_string(m.row + 1));
  }
}

// Showing the model in a view keeps the program's own row handler, and a second view of the same
// model follows the dataset beside the first.
TEST_F(DataGridTest, EveryViewAndTheProgramsHandlerFollowTheDataset) {
  auto ds = People(100);
  std::vector<int> told;
  model.OnCurrentRowChanged = [&](int row) { told.push_back(row); };
  Show(ds.get());
  QTableView second;
  AttachDataGrid(second, model);
  second.resize(400, 300);
  second.show();
  Settle();
  told.clear();
  for (const int row : {5, 40, 2}) {
    SCOPED_TRACE(row);
    ds->SetRecNo(row + 1);
    Settle();
    EXPECT_EQ(ViewRow(), row);
    EXPECT_EQ(second.selectionModel()->currentIndex().row(), row);
  }
  EXPECT_EQ(told, (std::vector<int>{5, 40, 2}));
  {
    // A view that goes is forgotten; the others go on following.
    QTableView gone;
    AttachDataGrid(gone, model);
  }
  ds->SetRecNo(9);
  Settle();
  EXPECT_EQ(ViewRow(), 8);
  EXPECT_EQ(told.back(), 8);
}

TEST_F(DataGridTest, TheDrawHookSeesItsRowsRecordAndDecidesTheCell) {
  auto ds = People(30);
  std::vector<Integer> hookRows;
  model.OnDrawCell = [&](TGridCell& cell) {
    if (cell.Column != 2) return;
    hookRows.push_back(cell.Row);
    // Another field of the same record: the hook runs with the row's record current.
    cell.Text = cell.Text + "/" + ds->FieldByName("CODE")->AsString();
    if (ds->FieldByName("ID")->AsInteger() % 2 == 0) {
      cell.Image = 13;
      cell.Alignment = taRightJustify;
      cell.Color = 0xCCFFFF;
      cell.FontColor = 0x0000FF;
    }
  };
  Show(ds.get());
  test::SaveScreenshot(view);
  ASSERT_EQ(model.rowCount(), 25);
  EXPECT_EQ(hookRows.size(), 25u);
  EXPECT_EQ(Text(model, 0, 1), "이름1/C1");
  EXPECT_EQ(Text(model, 24, 1), "이름25/C25");
  const QModelIndex odd = model.index(0, 1);
  const QModelIndex even = model.index(1, 1);
  EXPECT_FALSE(model.data(odd, TDataGridModel::kImageRole).isValid());
  EXPECT_EQ(model.data(even, TDataGridModel::kImageRole).toInt(), 13);
  EXPECT_EQ(model.data(odd, Qt::TextAlignmentRole).toInt(), Qt::AlignCenter);
  EXPECT_EQ(model.data(even, Qt::TextAlignmentRole).toInt(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_FALSE(model.data(odd, Qt::BackgroundRole).isValid());
  // 0xBBGGRR in the hook, red-green-blue on screen.
  EXPECT_EQ(model.data(even, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xFF, 0xCC));
  EXPECT_EQ(model.data(even, Qt::ForegroundRole).value<QColor>(), QColor(0xFF, 0, 0));
  // Colours asked in turn are each the cell's own.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(model.data(even, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xFF, 0xCC));
    EXPECT_FALSE(model.data(odd, Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.data(even, Qt::ForegroundRole).value<QColor>(), QColor(0xFF, 0, 0));
  }
  // Painting reads what the hook left; it never runs the hook again.
  view.viewport()->repaint();
  EXPECT_EQ(hookRows.size(), 25u);
}

// A cell shows its field's display text whatever the field's kind, read into the cell the row
// had: a text field with and without OnGetText, dates with the short date format and a display
// format of their own (a compiled one and one with a day's name), a calculated field, and nulls.
class TCellTexts {
 public:
  void NickText(TField* field, String& text, bool display) {
    text = String(display ? "<" : "[") + field->AsString() + (display ? ">" : "]");
  }
  void Calc(TDataSet* ds) {
    const TField* name = ds->FieldByName("NAME");
    if (!name->IsNull()) ds->FieldByName("LABEL")->SetAsString(name->AsString() + "!");
  }
};

TEST_F(DataGridTest, CellsShowTheirFieldsDisplayTextsOfEveryKind) {
  const TDateTime leapDay = EncodeDate(2024, 2, 29);
  const TDateTime newYear = EncodeDate(1999, 12, 31);
  auto ds = MakeDataSet(
      {{"NAME", dtAnsiText, 20}, {"NICK", dtAnsiText, 10}, {"DAY", dtDate}, {"SHOWN", dtDate}},
      {{Variant(String("abc")), Variant(String("x")), VarFromDateTime(leapDay), VarFromDateTime(leapDay)},
       {Variant(Ansi("한글")), Variant(), Variant(), VarFromDateTime(newYear)},
       {Variant(), Variant(String("yz")), VarFromDateTime(newYear), Variant()}});
  TCellTexts handlers;
  AddField<TStringField>(ds.get(), "NAME", fkData, 20);
  AddField<TStringField>(ds.get(), "NICK", fkData, 10)
      ->SetOnGetText(MakeMethod<&TCellTexts::NickText>(&handlers));
  AddField<TDateField>(ds.get(), "DAY");
  auto* shown = AddField<TDateField>(ds.get(), "SHOWN");
  AddField<TStringField>(ds.get(), "LABEL", fkCalculated, 24);
  ds->OnCalcFields = MakeMethod<&TCellTexts::Calc>(&handlers);
  ds->Open();
  std::vector<TGridColumn> columns;
  for (const char* name : {"NAME", "NICK", "DAY", "SHOWN", "LABEL"}) columns.push_back({name, name, 60});
  const std::string shortLeapDay =
      ToQString(FormatDateTime(FormatSettings().ShortDateFormat, leapDay)).toStdString();
  const std::string shortNewYear =
      ToQString(FormatDateTime(FormatSettings().ShortDateFormat, newYear)).toStdString();
  const struct {
    const char* displayFormat;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"",
       {{"abc", "<x>", shortLeapDay, shortLeapDay, "abc!"},
        {"한글", "<>", "", shortNewYear, "한글!"},
        {"", "<yz>", shortNewYear, "", ""}}},
      {"yyyy.mm.dd",
       {{"abc", "<x>", shortLeapDay, "2024.02.29", "abc!"},
        {"한글", "<>", "", "1999.12.31", "한글!"},
        {"", "<yz>", shortNewYear, "", ""}}},
      {"yyyy mmmm d (ddd)",
       {{"abc", "<x>", shortLeapDay, ToQString(FormatDateTime("yyyy mmmm d (ddd)", leapDay)).toStdString(),
         "abc!"},
        {"한글", "<>", "", ToQString(FormatDateTime("yyyy mmmm d (ddd)", newYear)).toStdString(), "한글!"},
        {"", "<yz>", shortNewYear, "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayFormat);
    shown->SetDisplayFormat(c.displayFormat);
    // A change of the columns reads the rows again, into the cells they had.
    model.SetColumns(columns);
    if (model.DataSource() == nullptr) Show(ds.get(), columns);
    Settle();
    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 5; ++column)
        EXPECT_EQ(Text(model, row, column),
                  c.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
            << "row " << row << ", column " << column;
  }
  // The walk puts the record back, with its own calculated value.
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "abc!");
}

// Each walk reads its cells by a road planned for it: what changes between walks (the format
// settings, a field's handler or display format, the dataset's fields and layout at an open) shows
// in the next walk's cells.
TEST_F(DataGridTest, EachWalkShowsTheSettingsFieldsAndLayoutOfItsOwnTime) {
  const TDateTime day = EncodeDate(2024, 2, 9);
  TRows rows;
  for (Integer i = 1; i <= 3; ++i)
    rows.push_back({Variant(i), Variant(Ansi("이름") + IntToStr(i)), VarFromDateTime(day + i)});
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 20}, {"DAY", dtDate}}, rows);
  ds->Open();
  const std::vector<TGridColumn> columns = {{"ID", "ID", 40}, {"NAME", "NAME", 80}, {"DAY", "DAY", 80}};
  Show(ds.get(), columns);
  const auto rereadAll = [&] {
    model.SetColumns(columns);
    Settle();
    ASSERT_EQ(model.rowCount(), 3);
  };
  EXPECT_EQ(Text(model, 2, 2),
            ToQString(FormatDateTime(FormatSettings().ShortDateFormat, day + 3)).toStdString());
  FormatSettings().ShortDateFormat = "d/m/yy";
  FormatSettings().DateSeparator = '.';
  rereadAll();
  EXPECT_EQ(Text(model, 0, 2), "10.2.24");
  EXPECT_EQ(Text(model, 2, 2), "12.2.24");
  // A format of names and double-byte text, which no plan writes: every cell takes its field's road.
  FormatSettings().ShortDateFormat = "yyyy\xB3\xE2 m\xBF\xF9 d\xC0\xCF dddd";
  rereadAll();
  EXPECT_EQ(Text(model, 1, 2), "2024년 2월 11일 일요일");
  EXPECT_EQ(Text(model, 1, 1), "이름2");
  EXPECT_EQ(Text(model, 1, 0), "2");
  ResetFormatSettings();
  TCellTexts handlers;
  ds->FieldByName("NAME")->SetOnGetText(MakeMethod<&TCellTexts::NickText>(&handlers));
  static_cast<TDateField*>(ds->FieldByName("DAY"))->SetDisplayFormat("yyyy.mm.dd");
  rereadAll();
  EXPECT_EQ(Text(model, 1, 1), "<이름2>");
  EXPECT_EQ(Text(model, 1, 2), "2024.02.11");
  EXPECT_EQ(Text(model, 1, 0), "2");
  // Another layout at the next open: the columns' fields change places and kinds.
  ds->Close();
  ds->Store()->specs = {{"NAME", dtAnsiText, 20}, {"DAY", dtInt32}, {"ID", dtDate}};
  ds->Store()->fill = FillRows({{Variant(String("n1")), Variant(41), VarFromDateTime(day)},
                                {Variant(String("n2")), Variant(42), VarFromDateTime(day + 1)}});
  // As a query given another statement: the definitions are read again.
  ds->FieldDefs()->SetUpdated(false);
  ds->Open();
  Settle();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(Text(model, 1, 0),
            ToQString(FormatDateTime(FormatSettings().ShortDateFormat, day + 1)).toStdString());
  EXPECT_EQ(Text(model, 1, 1), "n2");
  EXPECT_EQ(Text(model, 1, 2), "42");
}

// A walk takes the fields the last one found again only while the dataset still lists them under
// the columns' names: a column shows the field that has its name at the time of each walk.
TEST_F(DataGridTest, EachWalkShowsTheFieldThatHasTheColumnsNameThen) {
  auto ds = People(3);
  const std::vector<TGridColumn> columns = {{"ID", "ID", 40}, {"NAME", "NAME", 80}, {"CODE", "CODE", 60}};
  Show(ds.get(), columns);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(Text(model, 1, 1), "이름2");
  TField* name = ds->FieldByName("NAME");
  TField* code = ds->FieldByName("CODE");
  // The codes under the name's title, the names under no column's.
  name->SetFieldName("OLDNAME");
  code->SetFieldName("NAME");
  model.SetColumns(columns);
  Settle();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(Text(model, 1, 1), "C2");
  EXPECT_EQ(Text(model, 1, 2), "") << "no field is called CODE now";
  code->SetFieldName("CODE");
  name->SetFieldName("NAME");
  model.SetColumns(columns);
  Settle();
  EXPECT_EQ(Text(model, 1, 1), "이름2");
  EXPECT_EQ(Text(model, 1, 2), "C2");
  // Fields made again at the next open, wherever they lie.
  ds->Close();
  ds->Open();
  Settle();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(Text(model, 2, 1), "이름3");
  EXPECT_EQ(Text(model, 2, 2), "C3");
}

// A cell's text is the code page's own conversion of the field's text, whatever its cell held
// before: ASCII, Korean by the code page's tables, and what only the replacement rules read (a
// lone lead byte, a user-defined character, an unassigned pair).
TEST_F(DataGridTest, CellTextsAreTheCodePagesTextsWhateverTheCellsHeld) {
  const std::vector<String> texts = {
      "CNO0042",
      Ansi("환자0042"),
      Ansi("서울특별시 강남구 역삼동 ") + "12345",
      "a\xC1",
      "\xC9\xA1x",
      "\xA2\xE8z",
      "",
      Ansi("가나다라마바사아자차카타파하") + "-" + Ansi("가나다라마바사아자차카타파하"),
  };
  TRows rows;
  for (const String& text : texts) rows.push_back({Variant(text)});
  auto ds = MakeDataSet({{"NAME", dtAnsiText, 80}}, rows);
  AddField<TStringField>(ds.get(), "NAME", fkData, 80);
  ds->Open();
  Show(ds.get(), {{"NAME", "NAME", 120}});
  const auto n = static_cast<int>(texts.size());
  // What a view took from a cell shares the cell's buffer, which a later read (into these cells
  // or into them as spare rows) must not write into: every text taken, with what it showed.
  std::vector<std::pair<QString, QString>> held;
  for (int shift = 0; shift < n; shift += 3) {
    SCOPED_TRACE(shift);
    ASSERT_EQ(model.rowCount(), n);
    for (int row = 0; row < n; ++row) {
      const String& text = texts[static_cast<std::size_t>((row + shift) % n)];
      held.emplace_back(model.data(model.index(row, 0)).toString(),
                        QString::fromStdU16String(AnsiToWide(text)));
      EXPECT_EQ(held.back().first, held.back().second) << "row " << row;
    }
    // Every record takes the text of the one three further on: the rows are read again into the
    // cells of spare rows, which held the texts of an earlier round.
    ds->DisableControls();
    ds->First();
    for (int row = 0; row < n; ++row, ds->Next()) {
      ds->Edit();
      ds->FieldByName("NAME")->SetAsString(texts[static_cast<std::size_t>((row + shift + 3) % n)]);
      ds->Post();
    }
    ds->First();
    ds->EnableControls();
    Settle();
    for (const auto& [taken, shown] : held) EXPECT_EQ(taken, shown);
  }
}

// An OnGetText handler starts from an empty text, as DisplayText gives it one, whatever the cell
// before it in the row showed: one that writes some values only leaves the others blank, one that
// appends has nothing before its own.
class TPartialTexts {
 public:
  void SecondOnly(TField* field, String& text, bool) {
    if (field->AsString() == "C2") text = "two";
  }
  void Appends(TField*, String& text, bool) { text += "+"; }
};

TEST_F(DataGridTest, AnOnGetTextHandlerStartsFromAnEmptyText) {
  auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 20}, {"CODE", dtAnsiText, 10}}, PeopleRows(3));
  TPartialTexts handlers;
  AddField<TIntegerField>(ds.get(), "ID");
  AddField<TStringField>(ds.get(), "NAME", fkData, 20)
      ->SetOnGetText(MakeMethod<&TPartialTexts::Appends>(&handlers));
  AddField<TStringField>(ds.get(), "CODE", fkData, 10)
      ->SetOnGetText(MakeMethod<&TPartialTexts::SecondOnly>(&handlers));
  ds->Open();
  Show(ds.get(), {{"ID", "ID", 50}, {"NAME", "NAME", 60}, {"CODE", "CODE", 60}});
  Settle();
  ASSERT_EQ(model.rowCount(), 3);
  const char* const codes[] = {"", "two", ""};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Text(model, row, 0), std::to_string(row + 1));
    EXPECT_EQ(Text(model, row, 1), "+");
    EXPECT_EQ(Text(model, row, 2), codes[row]);
  }
  String reused = "text of another cell";
  ds->FieldByName("CODE")->ReadDisplayText(reused);
  EXPECT_EQ(reused, "");
}

TEST_F(DataGridTest, SelectedRowsAreTheirRecordNumbers) {
  auto ds = People(40);
  Show(ds.get());
  QItemSelectionModel& selection = *view.selectionModel();
  selection.clearSelection();
  for (int row : {4, 1, 3})
    selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{2, 4, 5}));
  // A row added the way a control-click adds it moves the dataset and keeps the others.
  selection.setCurrentIndex(model.index(9, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Settle();
  EXPECT_EQ(ds->RecNo(), 10);
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{2, 4, 5, 10}));
  selection.clearSelection();
  EXPECT_TRUE(model.SelectedRecNos(selection).empty());
  // A selection of another model is not this grid's.
  QTableView other;
  TDataGridModel otherModel;
  other.setModel(&otherModel);
  EXPECT_TRUE(model.SelectedRecNos(*other.selectionModel()).empty());
}

TEST_F(DataGridTest, ATitleClickTellsTheColumnOfTheTable) {
  auto ds = People(5);
  std::vector<Integer> clicked;
  model.OnTitleClick = [&](Integer column) { clicked.push_back(column); };
  Show(ds.get());
  // The second section is the third column: the hidden one sits between.
  emit view.horizontalHeader()->sectionClicked(1);
  emit view.horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(clicked, (std::vector<Integer>{2, 0}));
}

TEST_F(DataGridTest, EditsAndRefreshesShowInTheRows) {
  auto ds = People(60);
  Show(ds.get());
  view.scrollToBottom();
  Settle();
  const int read = model.rowCount();
  ASSERT_GE(read, 50);

  QItemSelectionModel& selection = *view.selectionModel();
  selection.select(model.index(40, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ds->SetRecNo(2);
  Settle();
  // The user's rows stay chosen while the dataset moves on its own.
  EXPECT_EQ(ViewRow(), 1);
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{1, 41}));
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString(Ansi("고친이름"));
  Settle();
  // The edited record shows its new text while it is edited; the other rows stay.
  EXPECT_EQ(Text(model, 1, 1), "고친이름");
  EXPECT_EQ(model.rowCount(), read);
  ds->Post();
  Settle();
  EXPECT_EQ(Text(model, 1, 1), "고친이름");
  EXPECT_EQ(model.rowCount(), read) << "a change reads back as many rows as the view had";
  EXPECT_EQ(ViewRow(), 1);

  // A change reads the rows again in place: the selection and the scroll position stay.
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{1, 41}));
  const int scrolled = view.verticalScrollBar()->value();
  // A walk of the program's own ends telling every control that the dataset changed.
  ds->DisableControls();
  ds->EnableControls();
  Settle();
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{1, 41}));
  EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);

  ds->Delete();
  Settle();
  EXPECT_EQ(Text(model, 1, 1), "이름3");
  EXPECT_EQ(ViewRow(), 1);
  EXPECT_EQ(model.rowCount(), read);
}

// A change reads again only the rows the view shows and the current one; a row read before the
// change is read again when the view comes to it, and a row the dataset no longer has goes then.
TEST_F(DataGridTest, AChangeReadsTheShownRowsAtOnceAndTheOthersWhenShown) {
  auto ds = People(1000);
  int reads = 0;
  model.OnDrawCell = [&](TGridCell&) { ++reads; };
  Show(ds.get());
  ASSERT_TRUE(model.FetchTo(599));
  Settle();
  ASSERT_EQ(model.rowCount(), 600);
  const auto edit = [&](Integer recNo, const char* name) {
    // A change of the program's own, away from the current record.
    ds->DisableControls();
    ds->SetRecNo(recNo);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString(Ansi(name));
    ds->Post();
    ds->SetRecNo(1);
    ds->EnableControls();
    Settle();
  };
  reads = 0;
  edit(501, "고친이름");
  EXPECT_GT(reads, 0);
  EXPECT_LT(reads, 3 * 60) << "a change read every row read so far";
  EXPECT_EQ(model.rowCount(), 600);
  EXPECT_EQ(ViewRow(), 0);

  // Typing to find a row looks at what the rows hold now, not what they showed before.
  edit(301, "찾을이름");
  view.setCurrentIndex(model.index(0, 1));
  Settle();
  view.keyboardSearch(QStringLiteral("찾을"));
  EXPECT_EQ(view.currentIndex().row(), 300);
  EXPECT_EQ(Text(model, 300, 1), "찾을이름");

  view.scrollTo(model.index(500, 0));
  Settle();
  EXPECT_EQ(Text(model, 500, 1), "고친이름");
  EXPECT_EQ(Text(model, 501, 1), "이름502");

  // The end: a dataset shorter than the rows read loses the rows past its end at once, shown or
  // not, and the selection goes with them; nobody can choose a record that is gone.
  view.scrollToTop();
  Settle();
  QItemSelectionModel& selection = *view.selectionModel();
  selection.clearSelection();
  for (const int row : {0, 585, 595})
    selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const auto shrink = [&](Integer count) {
    ds->DisableControls();
    ds->Last();
    while (ds->RecordCount() > count) ds->Delete();
    ds->First();
    ds->EnableControls();
    Settle();
  };
  shrink(590);
  EXPECT_EQ(model.rowCount(), 590);
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{1, 586}));
  EXPECT_FALSE(model.canFetchMore(QModelIndex()));
  view.scrollToBottom();
  Settle();
  EXPECT_EQ(model.rowCount(), 590);
  EXPECT_EQ(Text(model, 589, 1), "이름590");

  // The rows the view showed are past the new end: every row after the end goes all the same.
  view.scrollTo(model.index(400, 0), QAbstractItemView::PositionAtTop);
  Settle();
  shrink(100);
  EXPECT_EQ(model.rowCount(), 100);
  EXPECT_EQ(Text(model, 99, 1), "이름100");
  EXPECT_EQ(model.SelectedRecNos(selection), (std::vector<Integer>{1}));

  // A change that keeps every row costs the shown rows and a look at the last one.
  view.scrollToTop();
  Settle();
  reads = 0;
  edit(2, "또고친이름");
  EXPECT_EQ(model.rowCount(), 100);
  EXPECT_LT(reads, 3 * 60);
}

// A walk of the program's own keeps the controls disabled; a loop run inside it (a box,
// ProcessMessages) must not have the grid move the dataset under the walk.
TEST_F(DataGridTest, ADatasetWhoseControlsAreDisabledIsLeftWhereItIs) {
  auto ds = People(30);
  Show(ds.get());
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString(Ansi("고친이름"));
  ds->Post();  // the grid's reading of the change waits in the queue
  ds->DisableControls();
  ds->Last();
  ds->Next();
  ASSERT_TRUE(ds->Eof());
  Settle();
  EXPECT_TRUE(ds->Eof()) << "the grid walked a dataset whose controls were disabled";
  ds->EnableControls();
  Settle();
  EXPECT_EQ(Text(model, 0, 1), "고친이름");
}

TEST_F(DataGridTest, TwoGridsOverOneDatasetSettleAfterAChange) {
  auto ds = People(80);
  int reads = 0;
  model.OnDrawCell = [&](TGridCell&) { ++reads; };
  Show(ds.get());
  TShownGrid second;
  second.model.OnDrawCell = [&](TGridCell&) { ++reads; };
  second.Show(ds.get());
  second.source.reset();
  second.source = MakeOwned<TDataSource>(nullptr);
  // Both grids follow the same data source.
  second.model.SetDataSource(source.get());
  Settle();
  ds->Refresh();
  Settle();
  const int settled = reads;
  // The end of one grid's reading tells the other that the dataset changed; it must not read in
  // turn, and wake the first again.
  Settle();
  Settle();
  EXPECT_EQ(reads, settled);
  EXPECT_EQ(second.model.rowCount(), model.rowCount());
  EXPECT_EQ(Text(second.model, 3, 1), "이름4");
}

// Refuses every post, as a dataset whose BeforePost finds the record invalid.
class TPostRefuser : public TObject {
 public:
  void Refuse(TDataSet*) { throw EDatabaseError("refused"); }
};

TEST_F(DataGridTest, ErrorsGoToTheApplicationsHandlerAndTheGridStaysWhereTheDatasetIs) {
  auto ds = People(60);
  model.OnDrawCell = [&](TGridCell& cell) {
    if (cell.Row == 30) throw EDatabaseError("unreadable");
  };
  Show(ds.get());
  ASSERT_EQ(model.rowCount(), 25);
  {
    const TExceptionSink sink;
    // The block with the bad row is not shown; the grid asks no more rather than fail again.
    EXPECT_FALSE(model.FetchTo(40));
    EXPECT_EQ(sink.Seen(), "unreadable;");
    EXPECT_EQ(model.rowCount(), 25);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_EQ(ds->RecNo(), 1);
  }
  {
    const TExceptionSink sink;
    TPostRefuser refuser;
    ds->BeforePost = MakeMethod<&TPostRefuser::Refuse>(&refuser);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("x");
    // Leaving the edited record posts it; the refusal keeps the dataset and the view on it.
    view.selectionModel()->setCurrentIndex(model.index(5, 0), QItemSelectionModel::ClearAndSelect);
    Settle();
    EXPECT_EQ(sink.Seen(), "refused;");
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ViewRow(), 0);
    ds->BeforePost = nullptr;
    ds->Cancel();
  }
  {
    // A row left stale by a change fails when it is read again: told once, not at every paint.
    auto other = People(60);
    bool failing = false;
    model.OnDrawCell = [&](TGridCell& cell) {
      if (failing && cell.Row == 40) throw EDatabaseError("unreadable");
    };
    Show(other.get());
    ASSERT_TRUE(model.FetchTo(49));
    Settle();
    const TExceptionSink sink;
    failing = true;
    other->Edit();
    other->FieldByName("NAME")->SetAsString("x");
    other->Post();
    Settle();
    view.scrollTo(model.index(40, 0));
    Settle();
    for (int paint = 0; paint < 3; ++paint) {
      view.viewport()->repaint();
      Settle();
    }
    EXPECT_EQ(sink.Seen(), "unreadable;");
  }
}

// A close and an open of the same dataset (a search) tell the view that the rows went and came:
// no reset, so the header keeps its sections and widths, the user's too.
TEST_F(DataGridTest, ACloseAndAnOpenKeepTheColumnsAndTheirWidths) {
  auto ds = People(100);
  Show(ds.get());
  view.horizontalHeader()->resizeSection(0, 77);
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  // A cell's text held outside the model keeps what it showed when its row's buffers are used again.
  const QVariant held = model.data(model.index(1, 0));
  const QVariant heldName = model.data(model.index(1, 1));
  for (int search = 0; search < 2; ++search) {
    SCOPED_TRACE(search);
    ds->Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(ViewRow(), -1);
    // The row header follows the rows through its own handling.
    EXPECT_EQ(view.verticalHeader()->count(), 0);
    EXPECT_EQ(view.horizontalHeader()->count(), 2);
    ds->Open();
    Settle();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(view.verticalHeader()->count(), 25);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 77);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(1), 120);
    EXPECT_EQ(model.rowCount(), 25);
    EXPECT_EQ(ViewRow(), 0);
    EXPECT_EQ(model.SelectedRecNos(*view.selectionModel()), (std::vector<Integer>{1}));
    EXPECT_EQ(Text(model, 24, 0), "25");
    EXPECT_EQ(Text(model, 24, 1), "이름25");
  }
  const QVariant heldNameNow = model.data(model.index(1, 1));
  ds->SetRecNo(2);
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(777);
  // A text of the same length, which the cell's buffer holds as it is.
  ds->FieldByName("NAME")->SetAsString(Ansi("성명2"));
  ds->Post();
  Settle();
  EXPECT_EQ(Text(model, 1, 0), "777");
  EXPECT_EQ(Text(model, 1, 1), "성명2");
  EXPECT_EQ(held.toString().toStdString(), "2");
  EXPECT_EQ(heldName.toString().toStdString(), "이름2");
  EXPECT_EQ(heldNameNow.toString().toStdString(), "이름2");
  // New columns are a reset, and take their own widths.
  model.SetColumns({{"NAME", Ansi("이름"), 150}, {"ID", Ansi("번호"), 60}});
  Settle();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 150);
  EXPECT_EQ(view.horizontalHeader()->sectionSize(1), 60);
  EXPECT_EQ(Text(model, 1, 1), "777");
}

}  // namespace
}  // namespace halvoy::test
