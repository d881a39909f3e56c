#include "platform/ui/DataGridModel.h"

#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <algorithm>
#include <limits>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/AsciiWord.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

TGridFieldText& GridFieldText() {
  static TGridFieldText filter;
  return filter;
}

// reader: the walk's planned road for the column at index, or nullptr; filter: GridFieldText().
void ReadCellText(const TField* field, TDisplayTextReader* reader, std::size_t index,
                  const TGridFieldText& filter, String& text) {
  if (field == nullptr) {
    text.clear();
    return;
  }
  // Into the text the cell had: no string made and moved per cell.
  if (reader == nullptr || !reader->Read(index, text)) field->ReadDisplayText(text);
  if (filter) text = filter(*field, text);
}

}  // namespace

void SetGridFieldText(TGridFieldText filter) { GridFieldText() = std::move(filter); }

// What a read row keeps of a cell: what the draw hook left, in Qt's form, so painting never goes
// back to the dataset.
struct TDataGridModel::TCell {
  QString Text;
  Integer Image = -1;
  Integer Color = -1;
  Integer FontColor = -1;
  TAlignment Alignment = taLeftJustify;
  bool operator==(const TCell&) const = default;
};

class TDataGridModel::TLink : public TDataLink {
 public:
  explicit TLink(TDataGridModel* model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_->ActiveChanged(); }
  void DataSetChanged() override { model_->DataSetChanged(); }
  void DataSetScrolled(Integer) override { model_->DataSetScrolled(); }
  void LayoutChanged() override { model_->DataSetChanged(); }
  void RecordChanged(TField*) override { model_->RecordChanged(); }

 private:
  TDataGridModel* model_;
};

namespace {

Qt::Alignment ToQtAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

QColor ToQColor(Integer bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Makes the record of row (from 0) the dataset's current one: by its record number, or counted
// from the first record where the dataset keeps no numbers.
void GoToRow(TDataSet& dataSet, Integer row) {
  dataSet.SetRecNo(row + 1);
  if (dataSet.RecNo() == row + 1) return;
  dataSet.First();
  dataSet.MoveBy(row);
}

// Grids walking a dataset now. A walk tells the dataset's other links nothing, but a second grid
// over the same dataset must still not start a walk of its own inside one.
int walks = 0;

// Walks the dataset in block reading, in which it tells its controls nothing, and puts its record
// back at the end, so no control has anything to hear: the other links of the dataset are not
// woken for every block the grid reads.
class TWalkGuard {
 public:
  // The bookmark first: a constructor that raises runs no destructor, so nothing may be counted or
  // switched before it.
  TWalkGuard(TDataSet& dataSet, Integer count) : data_set_(dataSet), saved_(dataSet.GetBookmark()) {
    data_set_.SetBlockReadSize(std::max<Integer>(count, 1));
    ++walks;
  }
  ~TWalkGuard() {
    try {
      if (!saved_.empty() && data_set_.Active() && data_set_.BookmarkValid(saved_))
        data_set_.GotoBookmark(saved_);
    } catch (...) {
      // The walk's own error, if any, is the one reported.
    }
    if (data_set_.Active()) data_set_.SetBlockReadSize(0);
    --walks;
  }
  TWalkGuard(const TWalkGuard&) = delete;
  TWalkGuard& operator=(const TWalkGuard&) = delete;

 private:
  TDataSet& data_set_;
  TBookmark saved_;
};

}  // namespace

TDataGridModel::TDataGridModel(QObject* parent) : QAbstractTableModel(parent), link_(Create<TLink>(this)) {}

TDataGridModel::~TDataGridModel() {
  // The link must leave its data source before this model is gone.
  link_.reset();
}

TDataSource* TDataGridModel::DataSource() const { return link_->DataSource(); }

void TDataGridModel::SetDataSource(TDataSource* value) {
  if (value == link_->DataSource()) return;
  link_->SetDataSource(value);
  ClearRows();
  ScheduleSync();
}

void TDataGridModel::SetColumns(std::vector<TGridColumn> columns) {
  // The cells of the read rows belong to the old columns: one reset for the columns and the rows.
  beginResetModel();
  columns_ = std::move(columns);
  ++columns_generation_;
  sections_.clear();
  for (Integer i = 0; i < static_cast<Integer>(columns_.size()); ++i)
    if (columns_[static_cast<std::size_t>(i)].Visible) sections_.push_back(i);
  ForgetRows();
  endResetModel();
  ScheduleSync();
}

void TDataGridModel::SetColumnWidth(Integer column, Integer width) {
  if (column < 0 || column >= static_cast<Integer>(columns_.size())) return;
  columns_[static_cast<std::size_t>(column)].Width = std::max<Integer>(0, width);
  const int section = SectionOfColumn(column);
  if (section >= 0) emit headerDataChanged(Qt::Horizontal, section, section);
}

void TDataGridModel::SetColumnVisible(Integer column, bool visible) {
  if (column < 0 || column >= static_cast<Integer>(columns_.size())) return;
  TGridColumn& entry = columns_[static_cast<std::size_t>(column)];
  if (entry.Visible == visible) return;
  ++columns_generation_;
  // The section a shown column takes: after the visible columns before it.
  const auto before = std::lower_bound(sections_.begin(), sections_.end(), column);
  const int section = static_cast<int>(before - sections_.begin());
  if (visible) {
    beginInsertColumns(QModelIndex(), section, section);
    entry.Visible = true;
    sections_.insert(before, column);
    endInsertColumns();
  } else {
    beginRemoveColumns(QModelIndex(), section, section);
    entry.Visible = false;
    sections_.erase(before);
    endRemoveColumns();
  }
}

void TDataGridModel::SetColumnTitle(Integer column, const String& title) {
  if (column < 0 || column >= static_cast<Integer>(columns_.size())) return;
  columns_[static_cast<std::size_t>(column)].Title = title;
  const int section = SectionOfColumn(column);
  if (section >= 0) emit headerDataChanged(Qt::Horizontal, section, section);
}

void TDataGridModel::SetColumnAlignment(Integer column, TAlignment alignment) {
  if (column < 0 || column >= static_cast<Integer>(columns_.size())) return;
  columns_[static_cast<std::size_t>(column)].Alignment = alignment;
  // The read rows show the old cells until they are read again, in place.
  stale_ = true;
  ScheduleSync();
}

void TDataGridModel::SetColumnFieldName(Integer column, const String& fieldName) {
  if (column < 0 || column >= static_cast<Integer>(columns_.size())) return;
  columns_[static_cast<std::size_t>(column)].FieldName = fieldName;
  ++columns_generation_;
  // The read rows show the old cells until they are read again, in place.
  stale_ = true;
  ScheduleSync();
}

int TDataGridModel::SectionOfColumn(Integer column) const {
  const auto found = std::lower_bound(sections_.begin(), sections_.end(), column);
  return found != sections_.end() && *found == column ? static_cast<int>(found - sections_.begin()) : -1;
}

void TDataGridModel::SetBlockRows(Integer value) { block_rows_ = std::max<Integer>(1, value); }

int TDataGridModel::CurrentRow() const {
  const TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active() || dataSet->IsEmpty()) return -1;
  const Integer recNo = dataSet->RecNo();
  return recNo >= 1 && recNo <= static_cast<Integer>(rows_.size()) ? static_cast<int>(recNo - 1) : -1;
}

void TDataGridModel::SetCurrentRow(int row) {
  TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active() || walks > 0 || row < 0 ||
      row >= static_cast<int>(rows_.size()) || row == CurrentRow())
    return;
  try {
    // A move alone changes no row; leaving an edited record posts it, which may.
    moving_ = dataSet->State() == dsBrowse;
    GoToRow(*dataSet, row);
    moving_ = false;
    NotifyCurrentRow();
  } catch (...) {
    moving_ = false;
    // A record that cannot be left (a post that fails) keeps the view where the dataset is.
    reported_row_ = -2;
    NotifyCurrentRow();
    HandleException(dataSet);
  }
}

bool TDataGridModel::FetchTo(int row) {
  if (row >= static_cast<int>(rows_.size()) && !at_end_) {
    const Integer missing = row + 1 - static_cast<Integer>(rows_.size());
    // Whole blocks, as the view would ask for them.
    ReadRows((missing + block_rows_ - 1) / block_rows_ * block_rows_);
  }
  return row >= 0 && row < static_cast<int>(rows_.size());
}

std::vector<Integer> TDataGridModel::SelectedRecNos(const QItemSelectionModel& selection) const {
  std::vector<Integer> recNos;
  if (selection.model() != this) return recNos;
  for (const QModelIndex& index : selection.selectedRows())
    if (index.row() < static_cast<int>(rows_.size())) recNos.push_back(index.row() + 1);
  std::sort(recNos.begin(), recNos.end());
  return recNos;
}

void TDataGridModel::TitleClick(int section) {
  const Integer column = ColumnOfSection(section);
  if (column >= 0 && OnTitleClick) OnTitleClick(column);
}

int TDataGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(sections_.size());
}

QModelIndex TDataGridModel::index(int row, int column, const QModelIndex& parent) const {
  return row >= 0 && column >= 0 && row < static_cast<int>(rows_.size()) &&
                 column < static_cast<int>(sections_.size()) && !parent.isValid()
             ? createIndex(row, column)
             : QModelIndex();
}

QVariant TDataGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Integer column = ColumnOfSection(index.column());
  if (column < 0) return {};
  if (stale_rows_[static_cast<std::size_t>(index.row())]) WantRow(index.row());
  const TCell& cell = rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(column)];
  switch (role) {
    case Qt::DisplayRole: return cell.Text;
    case Qt::TextAlignmentRole: return static_cast<int>(ToQtAlignment(cell.Alignment));
    case Qt::BackgroundRole: return cell.Color >= 0 ? ColorVariant(cell.Color) : QVariant();
    case Qt::ForegroundRole: return cell.FontColor >= 0 ? ColorVariant(cell.FontColor) : QVariant();
    case kImageRole: return cell.Image >= 0 ? QVariant(static_cast<int>(cell.Image)) : QVariant();
    default: return {};
  }
}

const QVariant& TDataGridModel::ColorVariant(Integer bgr) const {
  // A grid's coloured cells mostly share a colour or two (the finder's kind column): a colour made
  // into a variant costs more than the rest of the cell's read.
  if (bgr != color_bgr_) {
    color_variant_ = QVariant(ToQColor(bgr));
    color_bgr_ = bgr;
  }
  return color_variant_;
}

QVariant TDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
  const Integer column = ColumnOfSection(section);
  if (column < 0) return {};
  const TGridColumn& entry = columns_[static_cast<std::size_t>(column)];
  switch (role) {
    case Qt::DisplayRole: return ToQString(entry.Title);
    case Qt::TextAlignmentRole: return static_cast<int>(Qt::AlignCenter);
    default: return {};
  }
}

QModelIndexList TDataGridModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                      Qt::MatchFlags flags) const {
  const_cast<TDataGridModel*>(this)->RereadStaleRows();
  // Rows past a shorter dataset's end may have gone with the start.
  const QModelIndex from =
      start.row() < rowCount() ? start : index(std::max(0, rowCount() - 1), std::max(0, start.column()));
  return QAbstractTableModel::match(from, role, value, hits, flags);
}

bool TDataGridModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !at_end_; }

void TDataGridModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid()) ReadRows(block_rows_);
}

void TDataGridModel::SpareRows(std::vector<TRow>& rows) {
  for (TRow& row : rows) {
    if (spare_rows_.size() >= static_cast<std::size_t>(block_rows_)) break;
    spare_rows_.push_back(std::move(row));
  }
  rows.clear();
}

void TDataGridModel::ForgetRows() {
  SpareRows(rows_);
  stale_rows_.clear();
  wanted_first_ = wanted_last_ = -1;
  stale_ = false;
  const TDataSet* dataSet = link_->DataSet();
  at_end_ = dataSet == nullptr || !link_->Active() || !dataSet->Active();
  reported_row_ = -1;
}

void TDataGridModel::ClearRows() {
  // The columns stay: the view is told that the rows went, not reset, which gave its header every
  // section and width again (twice per search, for the close and for the open).
  if (rows_.empty()) {
    ForgetRows();
    return;
  }
  beginRemoveRows(QModelIndex(), 0, static_cast<int>(rows_.size()) - 1);
  ForgetRows();
  endRemoveRows();
}

bool TDataGridModel::CanWalk() const {
  const TDataSet* dataSet = link_->DataSet();
  // Moving an edited record would post it; a dataset whose controls are disabled is in a walk of
  // the program's own, and its EnableControls brings the grid's reading anyway.
  return dataSet != nullptr && link_->Active() && dataSet->State() == dsBrowse && walks == 0 &&
         !dataSet->ControlsDisabled();
}

bool TDataGridModel::WalkRows(Integer from, Integer count, std::vector<TRow>& rows, bool& ended) {
  ended = false;
  if (count <= 0 || !CanWalk()) return false;
  TDataSet& dataSet = *link_->DataSet();
  try {
    const TWalkGuard guard(dataSet, count);
    if (from == 0) {
      dataSet.First();
    } else {
      // The row before is one the dataset and this model agree on.
      GoToRow(dataSet, from - 1);
      dataSet.Next();
    }
    ended = dataSet.Eof() || dataSet.IsEmpty();
    // The fields by name once per walk: a search by name for every cell cost as much as the rest.
    const std::vector<TField*> fields = ColumnFields();
    // The cells' road worked out once for the walk, and dropped with it.
    const std::unique_ptr<TDisplayTextReader> reader = ended ? nullptr : dataSet.PlanDisplayText(fields);
    while (!ended) {
      if (spare_rows_.empty()) {
        rows.emplace_back();
      } else {
        rows.push_back(std::move(spare_rows_.back()));
        spare_rows_.pop_back();
      }
      ReadRecord(from + static_cast<Integer>(rows.size()) - 1, rows.back(), fields, reader.get());
      // Never a step past the block: it would fetch the next one from the server.
      if (static_cast<Integer>(rows.size()) >= count) break;
      dataSet.Next();
      ended = dataSet.Eof();
    }
  } catch (...) {
    // A dataset that fails to read shows what was read before and asks no more.
    at_end_ = true;
    HandleException(&dataSet);
    return false;
  }
  return true;
}

void TDataGridModel::ReadRows(Integer count) {
  if (at_end_) return;
  std::vector<TRow> fresh;
  bool ended = false;
  if (!WalkRows(static_cast<Integer>(rows_.size()), count, fresh, ended)) return;
  if (ended) at_end_ = true;
  if (fresh.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
  std::move(fresh.begin(), fresh.end(), std::back_inserter(rows_));
  stale_rows_.resize(rows_.size(), false);
  endInsertRows();
}

int TDataGridModel::RereadRows(int first, int last) {
  const int had = static_cast<int>(rows_.size());
  last = std::min(last, had - 1);
  if (first < 0 || first > last || !CanWalk()) return -1;
  std::vector<TRow> fresh;
  bool ended = false;
  if (!WalkRows(first, last - first + 1, fresh, ended)) {
    // The error is told once: the rows keep what they showed instead of failing at every paint.
    std::fill(stale_rows_.begin() + first, stale_rows_.begin() + last + 1, false);
    return -1;
  }
  const int now = first + static_cast<int>(fresh.size());
  int firstChanged = -1;
  int lastChanged = -1;
  for (int row = first; row < now; ++row) {
    TRow& kept = rows_[static_cast<std::size_t>(row)];
    stale_rows_[static_cast<std::size_t>(row)] = false;
    TRow& read = fresh[static_cast<std::size_t>(row - first)];
    if (kept == read) continue;
    std::swap(kept, read);
    if (firstChanged < 0) firstChanged = row;
    lastChanged = row;
  }
  if (firstChanged >= 0)
    emit dataChanged(index(firstChanged, 0), index(lastChanged, std::max(0, columnCount() - 1)));
  SpareRows(fresh);
  if (ended && now < had) {
    beginRemoveRows(QModelIndex(), now, had - 1);
    rows_.resize(static_cast<std::size_t>(now));
    stale_rows_.resize(static_cast<std::size_t>(now));
    endRemoveRows();
  }
  // The dataset's end is known now; rows it gained after the last one read come when the view
  // asks for them.
  if (ended) at_end_ = true;
  return now - first;
}

void TDataGridModel::DropRowsPastEnd(int known) {
  // From the last row read backwards, in growing steps: a shorter dataset costs the rows it lost
  // and a few probes, one that kept its rows a probe of the last one.
  for (int step = 1;; step *= 2) {
    const int had = static_cast<int>(rows_.size());
    if (had <= known) return;
    const int probe = std::max(known, had - step);
    // Rows from probe on that are there end the search (the rows after the end went with it);
    // none there went, and the end lies before probe.
    if (RereadRows(probe, had - 1) != 0) return;
  }
}

void TDataGridModel::RereadShownRows() {
  const int had = static_cast<int>(rows_.size());
  if (had == 0) return;
  stale_rows_.assign(static_cast<std::size_t>(had), true);
  // The dataset may have gained rows after the last one read.
  at_end_ = false;
  int first = -1;
  int last = -1;
  const auto take = [&](int from, int to) {
    if (from < 0 || to < from) return;
    first = first < 0 ? from : std::min(first, from);
    last = std::max(last, to);
  };
  bool viewed = false;
  for (const TAttachedView& view : views_) {
    const auto [from, to] = view.shown();
    viewed = viewed || from >= 0;
    take(from, to);
  }
  // Without a view every row is one a caller may read.
  if (!viewed) take(0, had - 1);
  const int current = CurrentRow();
  take(current, current);
  const int kept = first >= 0 ? RereadRows(first, last) : 0;
  // Read to its end: the rows after it went already.
  if (kept < 0 || (kept > 0 && at_end_)) return;
  // The rows up to the last one read again are the dataset's; rows past its end must not stay
  // behind off screen, for a user to select or a caller to count.
  DropRowsPastEnd(kept > 0 ? first + kept : 0);
}

void TDataGridModel::RereadWantedRows() {
  int first = wanted_first_;
  int last = std::min(wanted_last_, static_cast<int>(rows_.size()) - 1);
  wanted_first_ = wanted_last_ = -1;
  while (first <= last && !stale_rows_[static_cast<std::size_t>(first)]) ++first;
  while (last >= first && !stale_rows_[static_cast<std::size_t>(last)]) --last;
  if (first >= 0 && first <= last) RereadRows(first, last);
}

void TDataGridModel::RereadStaleRows() {
  if (!CanWalk()) return;
  const auto first = std::find(stale_rows_.begin(), stale_rows_.end(), true);
  if (first == stale_rows_.end()) return;
  const auto last = std::find(stale_rows_.rbegin(), stale_rows_.rend(), true);
  RereadRows(static_cast<int>(first - stale_rows_.begin()), static_cast<int>(stale_rows_.rend() - last) - 1);
}

void TDataGridModel::WantRow(int row) const {
  wanted_first_ = wanted_first_ < 0 ? row : std::min(wanted_first_, row);
  wanted_last_ = std::max(wanted_last_, row);
  // Painting never reads the dataset: the row is read after the paint, and painted again.
  const_cast<TDataGridModel*>(this)->ScheduleSync();
}

std::vector<TField*> TDataGridModel::ColumnFields() const {
  const TDataSet& dataSet = *link_->DataSet();
  const std::vector<TField*>& list = dataSet.Fields()->List();
  std::vector<TField*> fields(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const String& name = columns_[i].FieldName;
    if (name.empty()) continue;
    // The field of the last walk while the dataset still lists it under the column's name: the
    // names in a list are distinct, so it is the one a search by name finds. Only the pointer is
    // compared until it is found in the list: a field freed since is never touched.
    TField* field = i < last_fields_.size() ? last_fields_[i] : nullptr;
    // The name as the field has it is the usual case, and matches under any rule.
    if (field == nullptr || std::find(list.begin(), list.end(), field) == list.end() ||
        (field->FieldName() != name && !TNameMatch(name).Matches(field->FieldName())))
      field = dataSet.FindField(name);
    fields[i] = field;
  }
  last_fields_ = fields;
  return fields;
}

void TDataGridModel::ReadRecord(Integer row, TRow& cells, const std::vector<TField*>& fields,
                                TDisplayTextReader* reader) {
  cells.resize(columns_.size());
  // The one filter, looked up once per record: one set or cleared meanwhile is still this object.
  const TGridFieldText& filter = GridFieldText();
  TGridCell cell;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const TGridColumn& column = columns_[i];
    cell.Row = row;
    cell.Column = static_cast<Integer>(i);
    cell.Field = fields[i];
    ReadCellText(cell.Field, reader, i, filter, cell.Text);
    cell.Alignment = column.Alignment;
    cell.Image = -1;
    cell.Color = -1;
    cell.FontColor = -1;
    if (OnDrawCell) OnDrawCell(cell);
    TCell& kept = cells[i];
    AssignQString(kept.Text, cell.Text);
    kept.Image = cell.Image;
    kept.Color = cell.Color;
    kept.FontColor = cell.FontColor;
    kept.Alignment = cell.Alignment;
  }
}

void TDataGridModel::ActiveChanged() {
  ClearRows();
  ScheduleSync();
}

void TDataGridModel::DataSetChanged() {
  if (walks > 0 || moving_) return;
  const TDataSet* dataSet = link_->DataSet();
  if (dataSet != nullptr && dataSet->State() != dsBrowse) {
    // An edited record shows its values; the rows are read again once it is posted or cancelled.
    RecordChanged();
    return;
  }
  stale_ = true;
  ScheduleSync();
}

void TDataGridModel::DataSetScrolled() {
  if (walks > 0 || moving_) return;
  if (CurrentRow() >= 0)
    NotifyCurrentRow();
  else
    ScheduleSync();
}

void TDataGridModel::RecordChanged() {
  const TDataSet* dataSet = link_->DataSet();
  // A record being inserted has no row yet.
  if (walks > 0 || dataSet == nullptr || dataSet->State() == dsInsert) return;
  const int row = CurrentRow();
  if (row < 0) return;
  try {
    ReadRecord(row, rows_[static_cast<std::size_t>(row)], ColumnFields());
    stale_rows_[static_cast<std::size_t>(row)] = false;
  } catch (...) {
    HandleException(link_->DataSet());
  }
  emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

void TDataGridModel::ScheduleSync() {
  if (sync_pending_) return;
  sync_pending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Sync(); }, Qt::QueuedConnection);
}

void TDataGridModel::Sync() {
  sync_pending_ = false;
  // While the dataset cannot be walked, its next change (a post, a cancel) brings the next sync.
  if (CanWalk()) {
    if (stale_) RereadShownRows();
    stale_ = false;
    if (wanted_first_ >= 0) RereadWantedRows();
    if (rows_.empty()) ReadRows(block_rows_);
    const Integer recNo = link_->DataSet()->RecNo();
    if (recNo > static_cast<Integer>(rows_.size())) FetchTo(static_cast<int>(recNo - 1));
  }
  NotifyCurrentRow();
}

void TDataGridModel::NotifyCurrentRow() {
  const int row = CurrentRow();
  if (row == reported_row_) return;
  reported_row_ = row;
  std::erase_if(views_, [row](const TAttachedView& view) { return !view.follow(row); });
  if (OnCurrentRowChanged) OnCurrentRowChanged(row);
}

void AttachDataGrid(QTableView& view, TDataGridModel& model) {
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The headers are item views of the model too. Their item-view handler of rows about to go
  // looks for cell editors (a header has none) in a table it walks whole: a third of a close's
  // row removal. Their own handling of rows and sections stays; in single selection the handler
  // also moves the current row, so such a header keeps it.
  for (QHeaderView* rowsHeader : {view.horizontalHeader(), view.verticalHeader()})
    if (rowsHeader->selectionMode() != QAbstractItemView::SingleSelection)
      QObject::disconnect(&model, SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)), rowsHeader,
                          SLOT(rowsAboutToBeRemoved(QModelIndex, int, int)));
  QHeaderView& header = *view.horizontalHeader();
  QPointer<QTableView> viewRef(&view);
  QPointer<TDataGridModel> modelRef(&model);
  // The sections first..last take their columns' widths.
  auto applyWidths = [viewRef, modelRef](int first, int last) {
    if (viewRef == nullptr || modelRef == nullptr) return;
    last = std::min(last, modelRef->columnCount() - 1);
    for (int section = std::max(first, 0); section <= last; ++section) {
      const Integer column = modelRef->ColumnOfSection(section);
      viewRef->horizontalHeader()->resizeSection(
          section, static_cast<int>(modelRef->Columns()[static_cast<std::size_t>(column)].Width));
    }
  };
  const auto applyAllWidths = [applyWidths] { applyWidths(0, std::numeric_limits<int>::max()); };
  applyAllWidths();
  QObject::connect(&model, &QAbstractItemModel::modelReset, &view, applyAllWidths);
  // A column shown at the end takes the stretched last section's place: every width again.
  QObject::connect(&model, &QAbstractItemModel::columnsInserted, &view, applyAllWidths);
  QObject::connect(&model, &QAbstractItemModel::headerDataChanged, &view,
                   [applyWidths](Qt::Orientation orientation, int first, int last) {
                     if (orientation == Qt::Horizontal) applyWidths(first, last);
                   });
  QObject::connect(&header, &QHeaderView::sectionResized, &model, [modelRef](int section, int, int size) {
    if (modelRef == nullptr) return;
    const Integer column = modelRef->ColumnOfSection(section);
    if (column >= 0 && modelRef->Columns()[static_cast<std::size_t>(column)].Width != size)
      modelRef->SetColumnWidth(column, size);
  });
  QObject::connect(&header, &QHeaderView::sectionClicked, &model, [modelRef](int section) {
    if (modelRef != nullptr) modelRef->TitleClick(section);
  });
  QObject::connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, &model,
                   [modelRef](const QModelIndex& current, const QModelIndex&) {
                     if (modelRef != nullptr && current.isValid()) modelRef->SetCurrentRow(current.row());
                   });
  // Beside the program's own handler and every other view of the model.
  TDataGridModel::TAttachedView attached;
  attached.shown = [viewRef]() -> std::pair<int, int> {
    if (viewRef == nullptr || !viewRef->isVisible()) return {-1, -1};
    const int first = viewRef->rowAt(0);
    if (first < 0) return {-1, -1};
    const int last = viewRef->rowAt(viewRef->viewport()->height() - 1);
    return {first, last >= 0 ? last : viewRef->model()->rowCount() - 1};
  };
  attached.follow = [viewRef, modelRef](int row) {
    if (viewRef == nullptr || modelRef == nullptr) return false;
    QItemSelectionModel* selection = viewRef->selectionModel();
    if (row < 0) {
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      return true;
    }
    const QModelIndex current = selection->currentIndex();
    // The view put it there itself: its selection is the user's.
    if (current.row() == row) return true;
    const QModelIndex target = modelRef->index(row, current.isValid() ? current.column() : 0);
    // The dataset moved on its own: the highlight follows, unless the user chose several rows.
    const bool several = selection->selectedRows().size() > 1;
    selection->setCurrentIndex(target, several
                                           ? QItemSelectionModel::NoUpdate
                                           : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    viewRef->scrollTo(target);
    return true;
  };
  model.views_.push_back(std::move(attached));
}

}  // namespace halvoy
