// A table model over a data source's dataset: the columns a dialog defines, rows read a block at a
// time as the view scrolls, the current row kept with the dataset's record.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/ui/Alignment.h"

class QItemSelectionModel;
class QTableView;

namespace halvoy {

class TDataSource;
class TField;
class TDisplayTextReader;

// One column of a data grid: the field it shows, its title and how it shows it.
struct TGridColumn {
  String FieldName;
  String Title;
  Integer Width = 64;
  TAlignment Alignment = taLeftJustify;
  bool Visible = true;
};

// What the view shows in one cell. The draw hook receives it filled with the field's display text
// and the column's alignment, while the row's record is the dataset's current one, and may change
// any of it. The dataset is in block reading (dsBlockRead) meanwhile, so its controls hear
// nothing of the walk.
struct TGridCell {
  Integer Row = 0;
  Integer Column = 0;       // index into Columns()
  TField* Field = nullptr;  // none when the dataset has no field of the column's name
  String Text;
  TAlignment Alignment = taLeftJustify;
  Integer Image = -1;      // an index into the dialog's cell pictures, -1 for none
  Integer Color = -1;      // 0xBBGGRR background, -1 for the view's own
  Integer FontColor = -1;  // 0xBBGGRR text, -1 for the view's own
};

// What every grid shows of a field's display text (the program decrypts its encrypted columns
// here); empty: the display text itself. Runs before a grid's OnDrawCell.
using TGridFieldText = std::function<String(const TField& field, const String& displayText)>;
void SetGridFieldText(TGridFieldText filter);

class TDataGridModel : public QAbstractTableModel {
 public:
  // Rows read from the dataset per step: the queries' fetch block.
  static constexpr Integer kDefaultBlockRows = 25;
  // The role under which data() gives a cell's picture index.
  static constexpr int kImageRole = Qt::UserRole + 1;

  explicit TDataGridModel(QObject* parent = nullptr);
  ~TDataGridModel() override;

  TDataSource* DataSource() const;
  // Follows the data source's dataset from now on; nullptr shows no rows.
  void SetDataSource(TDataSource* value);

  const std::vector<TGridColumn>& Columns() const noexcept { return columns_; }
  // Changes whenever a column's field name or the set of columns changes: a draw hook keeps what
  // it works out from the columns until then.
  std::uint64_t ColumnsGeneration() const noexcept { return columns_generation_; }
  // Replaces every column; the rows are read again.
  void SetColumns(std::vector<TGridColumn> columns);
  void SetColumnWidth(Integer column, Integer width);
  void SetColumnVisible(Integer column, bool visible);
  void SetColumnTitle(Integer column, const String& title);
  void SetColumnAlignment(Integer column, TAlignment alignment);
  void SetColumnFieldName(Integer column, const String& fieldName);
  // The entry of Columns() a view column shows (views see the visible columns only), and back;
  // -1 when there is none.
  // Inline: data() asks it for every cell a view paints.
  Integer ColumnOfSection(int section) const {
    return section >= 0 && section < static_cast<int>(sections_.size())
               ? sections_[static_cast<std::size_t>(section)]
               : -1;
  }
  int SectionOfColumn(Integer column) const;

  Integer BlockRows() const noexcept { return block_rows_; }
  void SetBlockRows(Integer value);

  // The row of the dataset's current record, -1 when there is none among the rows read.
  int CurrentRow() const;
  // Makes the record of row current in the dataset.
  void SetCurrentRow(int row);
  // Reads rows until row is among them (or the dataset ends); false when it is not.
  bool FetchTo(int row);
  // The record numbers of the selected rows, ascending.
  std::vector<Integer> SelectedRecNos(const QItemSelectionModel& selection) const;

  // Runs for every cell as its row is read; what it leaves in the cell is what the view shows.
  std::function<void(TGridCell& cell)> OnDrawCell;
  // A click on a column title; the index is into Columns().
  std::function<void(Integer column)> OnTitleClick;
  // Told when the dataset's current record becomes another row (or none, -1), after every view
  // the model is shown in has followed.
  std::function<void(int row)> OnCurrentRowChanged;
  void TitleClick(int section);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // The table model's index, without its virtual calls for the counts: a view asks it for every
  // cell it paints.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  // A row read before the dataset's last change and not shown since shows what it showed; asking
  // for it has it read again at the next turn of the event loop.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // A search over the rows (the view's type-to-find) reads the stale rows again first, so it
  // finds what the records hold now.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                              Qt::MatchWrap)) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  class TLink;
  friend class TLink;
  struct TCell;
  using TRow = std::vector<TCell>;

  // Empties the rows (a dataset closed, opened or changed for another): the view hears of the rows
  // going, its columns and their widths stay.
  void ClearRows();
  // The row state emptied, to be told inside a removal or reset.
  void ForgetRows();
  // Reads up to count more rows after the ones read.
  void ReadRows(Integer count);
  // Reads rows first..last again, in place: what changed or went is told to the view row by row,
  // so its selection and scroll position stay; a dataset that ends before last loses the rows
  // after its end. The number of rows from first that are still there, -1 when the dataset could
  // not be walked; a walk that fails leaves the rows as they were, no longer stale.
  int RereadRows(int first, int last);
  // Removes the read rows past the dataset's end; the rows before known are the dataset's.
  void DropRowsPastEnd(int known);
  // After a change of the dataset: every read row is stale, and the rows the views show (all rows
  // without a view) and the current one are read again at once; the others when a view asks for
  // them. Rows past a shorter dataset's end go at once.
  void RereadShownRows();
  // The stale rows a view asked for since the last sync.
  void RereadWantedRows();
  // Every stale row, when the dataset can be walked now.
  void RereadStaleRows();
  // Notes a stale row a view asks for; it is read again at the next sync.
  void WantRow(int row) const;
  // Keeps rows for reuse, up to a block, and empties rows.
  void SpareRows(std::vector<TRow>& rows);
  // Reads up to count rows from row from on, walking the dataset with its controls disabled and
  // putting its record back; ended tells whether the dataset ran out. False when the dataset
  // cannot be walked now (closed, editing, another walk under way) or the walk failed.
  bool WalkRows(Integer from, Integer count, std::vector<TRow>& rows, bool& ended);
  // The dataset's field of each column, null where it has none.
  std::vector<TField*> ColumnFields() const;
  // reader: a walk's planned road to the cells' texts, or nullptr for the fields' own.
  void ReadRecord(Integer row, TRow& cells, const std::vector<TField*>& fields,
                  TDisplayTextReader* reader = nullptr);
  bool CanWalk() const;
  // The colour of 0xBBGGRR as data() gives it; the last one asked is kept.
  const QVariant& ColorVariant(Integer bgr) const;
  // Data events.
  void ActiveChanged();
  void DataSetChanged();
  void DataSetScrolled();
  void RecordChanged();
  // After a data event, out of its stack: reads what the event made stale and up to the
  // dataset's record, then tells the view.
  void ScheduleSync();
  void Sync();
  void NotifyCurrentRow();

  friend void AttachDataGrid(QTableView& view, TDataGridModel& model);
  // A view the model is shown in.
  struct TAttachedView {
    // Moves the view's current row to the dataset's; false once the view is gone.
    std::function<bool(int row)> follow;
    // The first and last row the view shows; -1 when it is gone or shows none.
    std::function<std::pair<int, int>()> shown;
  };

  TOwned<TLink> link_;
  std::vector<TGridColumn> columns_;
  std::vector<Integer> sections_;  // visible columns in order
  std::uint64_t columns_generation_ = 0;
  std::vector<TRow> rows_;
  // Rows given up (a close, a reread that changed nothing), up to a block: the next rows read
  // reuse their cells' text buffers instead of allocating them again.
  std::vector<TRow> spare_rows_;
  Integer block_rows_ = kDefaultBlockRows;
  bool at_end_ = true;
  // The read rows may no longer be the dataset's: read them again at the next sync.
  bool stale_ = false;
  // This model moves the dataset to a row of the view.
  bool moving_ = false;
  bool sync_pending_ = false;
  int reported_row_ = -1;
  // The views AttachDataGrid showed the model in, apart from the program's own handler.
  std::vector<TAttachedView> views_;
  // Per read row: read before the dataset's last change and not since.
  std::vector<bool> stale_rows_;
  // The stale rows views asked for, first and last; -1 for none.
  mutable int wanted_first_ = -1;
  mutable int wanted_last_ = -1;
  // What ColumnFields gave last; only compared with the dataset's list, never used unchecked.
  mutable std::vector<TField*> last_fields_;
  mutable Integer color_bgr_ = -1;
  mutable QVariant color_variant_;
};

// Shows model in view: whole-row multi-selection, the columns' widths and titles; a title click
// goes to the model's handler, selecting a row moves the dataset and moving the dataset moves
// the view's current row. Widths the user drags are kept in the model.
void AttachDataGrid(QTableView& view, TDataGridModel& model);

}  // namespace halvoy
