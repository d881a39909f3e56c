/*
 * Builds and drives the common part of the search dialogs: a query shown in a grid, a search edit
 * with a kind combo, and the OK and Cancel buttons. The constructor only makes widgets and
 * connects signals; a derived class then calls CreateCommon to link the query and restore the
 * stored layout, and WritePlaces at its end to store it again. Events that read the list run
 * through ReadList, the others through RunEventHandler, and handlers such as Search and OKBtnClick
 * come from the derived class. The search kind also decides, through KindField, which column
 * DrawColumnCell highlights.
 */
#include "app/certificate/fillin/FindDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/fillin/FindConsts.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/foundation/controls/MeLabel.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr char kBoundsSection[] = "Form Position";
constexpr char kIndexSection[] = "INDEX VALUE";
// The grids' fixed cells and the column of the search kind (0xBBGGRR).
constexpr TColor kFixedColor = 0xCDCDBD;
constexpr TColor kKindColumnColor = 0xCCFFFF;
constexpr TColor kSelectedColor = 0xCC6633;
// A page of the grid is this many pixels of its height per row.
constexpr Integer kPageRowHeight = 18;

// The INI values go through start-up's data module; outside the run through one of the program's
// INI file.
template <class Use>
void WithUserConfig(Use&& use) {
  if (dmUserConfig != nullptr) {
    use(*dmUserConfig);
    return;
  }
  const TdmUserConfig config;
  use(config);
}

}  // namespace

// The outer parentheses matter: callers join this text to other conditions with AND, which binds
// tighter than OR. Without them a search would return every row of the second user, whatever its
// code or name.
String BaseDataUserCondition() {
  return "(USERID = 'ZEZORA' OR USERID = " + SqlQuoted(HospitalInfo().BaseDataUserID) + ")";
}

// Replaces the text of memo fields only; a cell without a field keeps what it holds.
void MemoToStringField(TGridCell& cell) {
  if (cell.Field == nullptr) return;
  const TFieldType type = cell.Field->DataType();
  if (type == ftMemo || type == ftWideMemo) cell.Text = FieldAsString(cell.Field);
}

// No derived handler may run from here, as the derived object does not exist yet and most handlers
// are pure virtual. The query is created but gets its SQL and its link to the source later.
TFindDialog::TFindDialog(TFinderDesign design, QWidget* parent)
    : QDialog(parent),
      design_(std::move(design)),
      query_(MakeOwned<TtsQuery>(nullptr)),
      source_(MakeOwned<TDataSource>(nullptr)) {
  BuildForm();
}

TFindDialog::~TFindDialog() {
  // The grid lets go of the dataset before the query goes.
  model_->SetDataSource(nullptr);
  query_->Close();
}

void TFindDialog::BuildForm() {
  setWindowTitle(ToQString(design_.Caption));
  resize(480, 420);
  auto* layout = new QVBoxLayout(this);
  title_ = new TMeLabel(this);
  title_->SetCaption(design_.Title);
  title_->setFixedHeight(25);
  layout->addWidget(title_);

  grid_layout_ = new QVBoxLayout();
  grid_layout_->setSpacing(0);
  grid_ = new QTableView(this);
  grid_->setObjectName("m_dbgrid");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->verticalHeader()->setDefaultSectionSize(kPageRowHeight);
  // Names and codes are longer than the columns' usual width: the last column takes the rest.
  grid_->horizontalHeader()->setStretchLastSection(true);
  // Must exist before the next statement, which puts its mark above the grid, and needs query_,
  // which the constructor has already made.
  reading_ = std::make_unique<TListReading>(*this, std::initializer_list<TDataSet*>{query_.get()});
  grid_layout_->addWidget(reading_->Mark());
  grid_layout_->addWidget(grid_);
  layout->addLayout(grid_layout_, 1);

  search_layout_ = new QHBoxLayout();
  edit_ = new QLineEdit(this);
  edit_->setObjectName("m_edSearch");
  search_button_ = new QPushButton(ToQString(FindTextSearch), this);
  cbox_search_ = new QComboBox(this);
  cbox_search_->setObjectName("cboxSearch");
  cbox_search_->addItem(ToQString(design_.CodeKind));
  cbox_search_->addItem(ToQString(design_.NameKind));
  search_layout_->addWidget(edit_, 1);
  search_layout_->addWidget(search_button_);
  search_layout_->addWidget(cbox_search_);
  layout->addLayout(search_layout_);

  auto* buttons = new QHBoxLayout();
  ok_button_ = new QPushButton(ToQString(FindTextOk), this);
  cancel_button_ = new QPushButton(ToQString(design_.CancelText), this);
  buttons->addStretch(1);
  buttons->addWidget(ok_button_);
  buttons->addWidget(cancel_button_);
  layout->addLayout(buttons);
  // Enter belongs to the edit and the grid, never to a default button.
  for (QPushButton* button : {search_button_, ok_button_, cancel_button_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  model_ = new TDataGridModel(this);
  model_->SetDataSource(source_.get());
  AttachDataGrid(*grid_, *model_);
  model_->OnDrawCell = [this](TGridCell& cell) { DrawColumnCell(cell); };
  model_->OnTitleClick = [this](Integer column) { ReadList([&] { TitleClick(column); }); };

  edit_->installEventFilter(this);
  grid_->installEventFilter(this);
  connect(search_button_, &QPushButton::clicked, this, [this] { ReadList([this] { Search(); }); });
  // Connected after the two addItem calls on purpose: the first item added to an empty combo
  // changes the current index, and the signal would then reach ComboChange during construction.
  // Later, setting_kind_ keeps changes made by code from starting a search.
  connect(cbox_search_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
    if (!setting_kind_) ReadList([this] { ComboChange(); });
  });
  connect(ok_button_, &QPushButton::clicked, this, [this] { RunEventHandler([this] { OKBtnClick(); }); });
  connect(cancel_button_, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { CancelBtnClick(); }); });
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex&) { RunEventHandler([this] { GridDblClick(); }); });
  connect(grid_, &QTableView::clicked, this,
          [this](const QModelIndex&) { RunEventHandler([this] { GridCellClick(); }); });
}

// Called once by the derived class while it is being created, after its column table is known. It
// opens nothing: the rows come with the first search or when the dialog is shown.
void TFindDialog::CreateCommon() {
  source_->SetDataSet(query_.get());
  WithUserConfig([this](const TdmUserConfig& config) {
    config.ReadBounds(kBoundsSection, design_.Keys.Bounds, *this);
    config.ReadInteger(kIndexSection, design_.Keys.Index, saved_index_);
  });
  LoadGridState(IniFileName(), design_.Keys.Grid, design_.Columns, *model_);
  // The design's widths apply only while no grid state is stored, so they never override widths
  // the user has set. The loop stops at the shorter of the two lists, so a design may give fewer
  // widths than columns.
  if (!GridStateStored(IniFileName(), design_.Keys.Grid)) {
    for (std::size_t c = 0; c < design_.Widths.size() && c < model_->Columns().size(); ++c) {
      model_->SetColumnWidth(static_cast<Integer>(c), design_.Widths[c]);
    }
  }
  SetSearchKind(kSearchByCode);

  QPalette palette = grid_->palette();
  palette.setColor(QPalette::Base, ColorToQColor(clWindow));
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Highlight, ColorToQColor(kSelectedColor));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  grid_->setPalette(palette);
  const QColor fixed = ColorToQColor(kFixedColor);
  grid_->horizontalHeader()->setStyleSheet(
      QString("QHeaderView::section { background-color: %1; color: black; border: 1px solid gray; }")
          .arg(fixed.name()));
}

// Must run from the derived destructor, while the model still has its columns; the base destructor
// only detaches and closes.
void TFindDialog::WritePlaces() {
  WithUserConfig([this](const TdmUserConfig& config) {
    config.WriteBounds(kBoundsSection, design_.Keys.Bounds, *this);
    SaveGridState(IniFileName(), design_.Keys.Grid, design_.Columns, *model_);
    config.WriteInteger(kIndexSection, design_.Keys.Index, std::max<Integer>(saved_index_, 0));
  });
  query_->Close();
}

const String& TFindDialog::ColumnField(Integer column) const {
  // Static because the function returns a reference: the empty name must outlive the call.
  static const String kNoField;
  if (column < 0 || column >= static_cast<Integer>(model_->Columns().size())) return kNoField;
  return model_->Columns()[static_cast<std::size_t>(column)].FieldName;
}

void TFindDialog::SetSearchKind(Integer kind) {
  search_kind_ = kind;
  // setCurrentIndex emits its signal before it returns, so the flag has to be raised around it.
  // Without it, setting the kind from a title click would enter ComboChange and read the list a
  // second time.
  setting_kind_ = true;
  cbox_search_->setCurrentIndex(static_cast<int>(kind));
  setting_kind_ = false;
  // The highlighted column follows with the rows the search that comes next reads.
}

String TFindDialog::SearchPattern(bool anywhere) const {
  return SqlLikePattern(anywhere ? "%" : "", FromQString(edit_->text()), "%");
}

String TFindDialog::CurrentText(const char* fieldName) const {
  // FindField is asked only on an open query with rows, so callers can take an empty result as "no
  // row"; an unknown field name gives the same empty text.
  if (!query_->Active() || query_->IsEmpty()) return {};
  const TField* field = query_->FindField(fieldName);
  return field == nullptr ? String() : FieldAsString(field);
}

void TFindDialog::MoveRows(Integer delta) {
  if (!query_->Active() || query_->IsEmpty()) return;
  // A negative current row counts as row 0, so with nothing selected a step of 1 lands on row 1.
  const int current = std::max(model_->CurrentRow(), 0);
  int target = std::max(0, current + static_cast<int>(delta));
  // Rows may not all be fetched yet, so the model is asked to read as far as the target. If the
  // list ends earlier, the last row is taken: from row 5 of 8 rows, a page of 20 asks for row 25
  // and ends on row 7.
  if (!model_->FetchTo(target)) target = std::max(model_->rowCount() - 1, 0);
  model_->SetCurrentRow(target);
}

void TFindDialog::ReadList(const std::function<void()>& handler) { reading_->Run(handler); }

// Whole rows only: a viewport 370 pixels high gives 370 / 18 = 20. The minimum of 1 keeps the page
// keys moving when the grid is lower than a single row.
Integer TFindDialog::PageRows() const { return std::max(grid_->viewport()->height() / kPageRowHeight, 1); }

void TFindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Running FormShow for them would read the list again and lose the user's place.
  if (event->spontaneous()) return;
  TFont& font = title_->Font();
  font.SetName(FromQString(this->font().family()));
  // Qt reports -1 as the point size of a font set in pixels; the label then keeps its own size.
  if (this->font().pointSize() > 0) font.SetSize(this->font().pointSize());
  font.SetStyle(TFontStyles::FromBits(1u << fsBold));
  title_->FontChanged();
  ReadList([this] { FormShow(); });
}

// Lets the user type in the edit and walk the grid without moving the focus. Returning true
// consumes the key, so neither the widget nor the dialog handles it again; other keys go on to the
// widget as usual.
bool TFindDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (watched == grid_ && enter) {
    RunEventHandler([this] { GridEnter(); });
    return true;
  }
  if (watched != edit_) return QDialog::eventFilter(watched, event);
  switch (key->key()) {
    case Qt::Key_Return:
    // Search reads the list, hence ReadList here, while the moves below only need RunEventHandler.
    case Qt::Key_Enter: ReadList([this] { Search(); }); return true;
    case Qt::Key_Up: RunEventHandler([this] { MoveRows(-1); }); return true;
    case Qt::Key_Down: RunEventHandler([this] { MoveRows(1); }); return true;
    case Qt::Key_PageUp: RunEventHandler([this] { MoveRows(-PageRows()); }); return true;
    case Qt::Key_PageDown: RunEventHandler([this] { MoveRows(PageRows()); }); return true;
    default: return QDialog::eventFilter(watched, event);
  }
}

// Goes through the virtual done, so a derived class that overrides it also sees a cancel.
void TFindDialog::CancelBtnClick() { done(mrCancel); }

namespace {

// One bit per column of a 64-bit mask; columns from 64 on are compared by name in DrawColumnCell.
constexpr Integer kMaskColumns = 64;

// The columns among the first kMaskColumns whose field is kindField, as a mask. Out of the hook:
// its loop kept registers busy that every cell then saved and restored.
[[gnu::noinline]] std::uint64_t KindColumns(const std::vector<TGridColumn>& columns, const char* kindField) {
  // For the columns UCODE and KNAME with kindField "KNAME", only bit 1 is set and the mask is 2.
  // Several columns showing the same field each get their bit.
  std::uint64_t mask = 0;
  for (std::size_t c = 0; c < columns.size() && c < kMaskColumns; ++c)
    if (SameText(columns[c].FieldName, kindField)) mask |= std::uint64_t{1} << c;
  return mask;
}

}  // namespace

// Runs for each cell painted, so it must stay cheap.
void TFindDialog::DrawColumnCell(TGridCell& cell) {
  MemoToStringField(cell);
  // Shifting a 64-bit value by 64 or more is undefined, so these columns must leave before the
  // mask is used.
  if (cell.Column >= kMaskColumns) {
    if (SameText(ColumnField(cell.Column), KindField(search_kind_))) cell.Color = kKindColumnColor;
    return;
  }
  // Worked out again only when the columns or the kind's field changed: a name compared for every
  // column of every row cost more than the rest of the hook.
  if (cell.Column == 0 || cell.Row != kind_columns_row_) {
    const char* kindField = KindField(search_kind_);
    const std::uint64_t generation = model_->ColumnsGeneration();
    // The field is compared by its text as well as the columns by generation, since a derived
    // KindField may answer differently for the same kind, as when the language of the names
    // changes.
    if (generation != kind_columns_generation_ || kind_columns_field_ != kindField) {
      kind_columns_ = KindColumns(model_->Columns(), kindField);
      kind_columns_generation_ = generation;
      kind_columns_field_ = kindField;
    }
    kind_columns_row_ = cell.Row;
  }
  // The shift is done before the &: with mask 2, column 1 gives 1 and is coloured, column 0 gives
  // 0 and keeps its colour.
  if (cell.Column >= 0 && (kind_columns_ >> cell.Column & 1) != 0) cell.Color = kKindColumnColor;
}

// Relies on the column table's order: entry 0 is the code, entry 1 the name. A kind other than
// kSearchByName counts as code. The pointer belongs to design_ and stays valid as long as the
// dialog.
const char* TFindDialog::KindField(Integer kind) const {
  const std::size_t column = kind == kSearchByName ? 1 : 0;
  return column < design_.Columns.size() ? design_.Columns[column].FieldName.c_str() : "";
}

}  // namespace halvoy
