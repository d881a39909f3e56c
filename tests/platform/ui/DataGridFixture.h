// What the grid model's tests share: people rows over a memory dataset, their columns, and a
// model shown in a table view offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTableView>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DataSource.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/QtText.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/ui/EventWait.h"

namespace halvoy::test {

// The program's CP949 text of a UTF-8 literal.
inline String Ansi(const char* utf8) { return FromQString(QString::fromUtf8(utf8)); }

// Rows ID 1..count, NAME "이름<i>", CODE "C<i>".
inline TRows PeopleRows(Integer count) {
  TRows rows;
  for (Integer i = 1; i <= count; ++i)
    rows.push_back({Variant(i), Variant(Ansi("이름") + IntToStr(i)), Variant(String("C") + IntToStr(i))});
  return rows;
}

inline TOwned<TTestDataSet> People(Integer count) {
  auto ds =
      MakeDataSet({{"ID", dtInt32}, {"NAME", dtAnsiText, 20}, {"CODE", dtAnsiText, 10}}, PeopleRows(count));
  ds->Open();
  return ds;
}

inline std::vector<TGridColumn> PeopleColumns() {
  return {{"ID", Ansi("번호"), 50, taRightJustify, true},
          {"CODE", Ansi("코드"), 70, taLeftJustify, false},
          {"NAME", Ansi("이름"), 120, taCenter, true}};
}

// A cell's text in UTF-8.
inline std::string Text(const TDataGridModel& model, int row, int section) {
  return model.data(model.index(row, section)).toString().toStdString();
}

// A data source, a model over it and a view of 400 x 300 pixels of the model.
struct TShownGrid {
  void Show(TDataSet* dataSet, std::vector<TGridColumn> columns = PeopleColumns()) {
    source->SetDataSet(dataSet);
    model.SetColumns(std::move(columns));
    model.SetDataSource(source.get());
    AttachDataGrid(view, model);
    view.resize(400, 300);
    view.show();
    Settle();
  }
  int ViewRow() const { return view.selectionModel()->currentIndex().row(); }

  TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  TDataGridModel model;
  QTableView view;
};

class DataGridTest : public ::testing::Test, protected TShownGrid {};

}  // namespace halvoy::test
