/*
 * Shows the variables of a local or the global environment in a grid and writes edits of its cells
 * straight back to that environment. Grid changes, typed or made by code, arrive in CellChanged,
 * and a flag marks the editor's own writes so that they are not taken for edits. Adding a variable
 * and running the embedded builder both wait in nested event loops while the window stays alive.
 * The editor may therefore be closed or deleted before such a call returns, so the handlers hold a
 * guarded pointer to it and check that first. Closing cancels whatever still waits.
 */
#include "reports/editors/RpEnvEd.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <array>

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Guarded.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "reports/editors/RpEditorWidgets.h"
#include "reports/editors/RpEditorsConsts.h"
#include "reports/editors/RpExpBld.h"
#include "reports/expressions/RpEnvironment.h"

namespace halvoy {

// Members are initialized in the order the class declares them, so the two group boxes have to
// stay declared ahead of the widgets that take them as parent. The widgets belong to their Qt
// parents; the environment is only borrowed and must outlive the editor.
TRpEnvironmentEditor::TRpEnvironmentEditor(TRpEvEnvironment* environment, bool globalAllowed, QWidget* parent)
    : QDialog(parent),
      local_(environment),
      availableGB_(new QGroupBox(ToQString(SRpAvailableUDF), this)),
      grid_(new QTableWidget(0, 2, availableGB_)),
      localCB_(new QRadioButton(ToQString(SRpLocalDefines), availableGB_)),
      globalCB_(new QRadioButton(ToQString(SRpGlobalDefines), availableGB_)),
      addBtn_(MakeEditorButton(this, "AddBtn", SRpAdd, 8, 300, 75, 25)),
      editBtn_(MakeEditorButton(this, "EditBtn", SRpEdit, 88, 300, 75, 25)),
      deleteBtn_(MakeEditorButton(this, "DeleteBtn", SRpDelete, 168, 300, 75, 25)),
      closeBtn_(MakeEditorButton(this, "VariableOKBtn", SRpClose, 368, 300, 75, 25)),
      newEntryGB_(new QGroupBox(ToQString(SRpNewEntry), this)),
      name_(new QLineEdit(newEntryGB_)),
      expression_(new QLineEdit(newEntryGB_)),
      speedButton1_(MakeEditorButton(newEntryGB_, "SpeedButton1", SRpEllipsis, 368, 86, 25, 22)),
      newOK_(MakeEditorButton(newEntryGB_, "NewOKBtn", SRpNewOK, 238, 124, 75, 25)),
      newCancel_(MakeEditorButton(newEntryGB_, "NewCancelBtn", SRpNewCancel, 318, 124, 75, 25)) {
  setObjectName(QStringLiteral("TRpEnvironmentEditor"));
  setWindowTitle(ToQString(SRpEnvironmentCaption));
  setFixedSize(451, 340);
  availableGB_->setObjectName(QStringLiteral("AvailableGB"));
  availableGB_->setGeometry(8, 8, 435, 284);
  grid_->setObjectName(QStringLiteral("UDFGrid"));
  grid_->setGeometry(10, 20, 300, 254);
  grid_->setHorizontalHeaderLabels({ToQString(SRpGridName), ToQString(SRpGridExpression)});
  grid_->setColumnWidth(0, 123);
  grid_->setColumnWidth(1, 165);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(20);
  // A double click runs the builder on the row; a cell is edited by typing into it.
  grid_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  localCB_->setObjectName(QStringLiteral("LocalCB"));
  localCB_->setGeometry(318, 20, 112, 20);
  globalCB_->setObjectName(QStringLiteral("GlobalCB"));
  globalCB_->setGeometry(318, 44, 112, 20);
  localCB_->setChecked(true);
  closeBtn_->setDefault(true);
  newEntryGB_->setObjectName(QStringLiteral("NewEntryGB"));
  // Lies over the same corner as the grid's box; ShowButtons shows one of the two at a time.
  newEntryGB_->setGeometry(8, 8, 435, 160);
  auto* nameLabel = new QLabel(ToQString(SRpNameLabel), newEntryGB_);
  nameLabel->setGeometry(10, 24, 120, 16);
  name_->setObjectName(QStringLiteral("Name"));
  name_->setGeometry(10, 42, 383, 22);
  auto* expressionLabel = new QLabel(ToQString(SRpExpressionLabel), newEntryGB_);
  expressionLabel->setGeometry(10, 68, 120, 16);
  expression_->setObjectName(QStringLiteral("Expression"));
  expression_->setGeometry(10, 86, 352, 22);
  newEntryGB_->hide();

  if (!globalAllowed) globalCB_->setEnabled(false);
  // The radio buttons share a parent and so exclude each other: checking the global one unchecks
  // the local one.
  if (local_ == nullptr) {
    localCB_->setEnabled(false);
    globalCB_->setChecked(true);
  }
  // One connection is enough, because a switch in either direction toggles the local button
  // exactly once.
  connect(localCB_, &QRadioButton::toggled, this, [this] { FillGrid(); });
  connect(grid_, &QTableWidget::cellChanged, this,
          [this](int row, int column) { Guarded([&] { CellChanged(row, column); }); });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { Guarded([this] { EditBtnClick(); }); });
  connect(addBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { AddBtnClick(); }); });
  connect(editBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { EditBtnClick(); }); });
  connect(closeBtn_, &QPushButton::clicked, this, [this] { accept(); });
  connect(newOK_, &QPushButton::clicked, this, [this] { SetNewResult(nrConfirmed); });
  connect(newCancel_, &QPushButton::clicked, this, [this] { SetNewResult(nrCancelled); });
  connect(speedButton1_, &QPushButton::clicked, this, [this] { Guarded([this] { NewExpressionClick(); }); });
  // The radio buttons were set before their signal was connected, so the first fill has to be
  // asked for.
  FillGrid();
}

// Waking only tells the loops to exit. The waits read their conditions again once this deletion
// has unwound, when their guarded pointers are null.
TRpEnvironmentEditor::~TRpEnvironmentEditor() { RpWakeWaits(); }

// Falls back to the global environment when there is no local one. Callers check the result for
// null before using it.
TRpEvEnvironment* TRpEnvironmentEditor::Chosen() const {
  return localCB_->isChecked() && local_ != nullptr ? local_ : GlobalEnvironment();
}

void TRpEnvironmentEditor::FillGrid() {
  // Filling raises cellChanged for the new items; without the flag CellChanged would write each of
  // them back as an edit.
  filling_ = true;
  grid_->setRowCount(0);
  if (TRpEvEnvironment* environment = Chosen()) {
    grid_->setRowCount(environment->Count());
    for (int i = 0; i < environment->Count(); ++i) {
      grid_->setItem(i, 0, new QTableWidgetItem(ToQString(environment->Names(i))));
      grid_->setItem(i, 1, new QTableWidgetItem(ToQString(environment->Variables(i)->ExpressionText())));
    }
  }
  filling_ = false;
}

// Handles typed edits and also the text EditBtnClick puts into a cell. Column 0 renames the
// variable, column 1 replaces its expression; afterwards both cells are read back from the
// environment.
void TRpEnvironmentEditor::CellChanged(int row, int column) {
  TRpEvEnvironment* environment = Chosen();
  if (filling_ || environment == nullptr || row < 0 || row >= environment->Count()) return;
  const String text = FromQString(grid_->item(row, column)->text());
  if (column == 0) {
    environment->RenameVariable(row, text);
  } else if (!environment->IsPrepared()) {
    // A compiled expression may hold the variable; it is replaced only when nothing is.
    environment->ReplaceVariable(row, text);
  }
  // The cell shows what the variable now is: the upper-cased name, or the old text of a
  // refused change.
  filling_ = true;
  grid_->item(row, 0)->setText(ToQString(environment->Names(row)));
  grid_->item(row, 1)->setText(ToQString(environment->Variables(row)->ExpressionText()));
  filling_ = false;
}

void TRpEnvironmentEditor::EditBtnClick() {
  const int row = grid_->currentRow();
  // The current row is -1 while no cell is current.
  if (row < 0 || grid_->item(row, 0) == nullptr) return;
  const QPointer<TRpEnvironmentEditor> self(this);
  String expression = FromQString(grid_->item(row, 1)->text());
  const bool confirmed = RunBuilder(FromQString(grid_->item(row, 0)->text()), expression);
  // The grid may have been refilled with fewer rows while the builder ran, so the row is checked
  // again.
  if (self == nullptr || !confirmed || row >= grid_->rowCount()) return;
  // Setting the text raises cellChanged, and it is CellChanged that stores the expression in the
  // environment.
  grid_->item(row, 1)->setText(ToQString(expression));
}

void TRpEnvironmentEditor::ShowButtons(bool visible) {
  for (QPushButton* button : {addBtn_, editBtn_, deleteBtn_, closeBtn_}) button->setVisible(visible);
  availableGB_->setVisible(visible);
  newEntryGB_->setVisible(!visible);
}

// Returns only after the new entry has ended. The Add button is hidden meanwhile, so a second
// entry cannot be started from it.
void TRpEnvironmentEditor::AddBtnClick() {
  const QPointer<TRpEnvironmentEditor> self(this);
  newResult_ = nrWaiting;
  name_->clear();
  expression_->clear();
  ShowButtons(false);
  newEntryGB_->raise();
  name_->setFocus();
  // SetNewResult, CancelAll and the destructor each wake this wait; the three conditions answer to
  // them.
  RpWaitUntil([&] { return self == nullptr || newResult_ != nrWaiting || closing_; });
  if (self == nullptr) return;
  const String name = FromQString(name_->text());
  // A variable without a name could never be named in an expression.
  if (newResult_ == nrConfirmed && !name.empty() && Chosen() != nullptr) {
    // The name goes in upper-cased: "total" is added as TOTAL. The grid is then read anew from the
    // environment.
    Chosen()->AddVariable(AnsiUpperCase(name), FromQString(expression_->text()));
    FillGrid();
  }
  ShowButtons(true);
}

// The name typed so far serves as the builder's heading; while it is empty the builder keeps its
// own.
void TRpEnvironmentEditor::NewExpressionClick() {
  const QPointer<TRpEnvironmentEditor> self(this);
  String expression = FromQString(expression_->text());
  const bool confirmed = RunBuilder(FromQString(name_->text()), expression);
  if (self != nullptr && confirmed) expression_->setText(ToQString(expression));
}

// Passes local_ and not Chosen(), since the builder lists the global variables by itself. The host
// is the editor, not one of the disabled boxes, or the builder would be disabled with them. On a
// cancel the expression comes back empty, so callers use it only after true.
bool TRpEnvironmentEditor::RunBuilder(const String& heading, String& expression) {
  // The builder covers the editor only in part. What shows beside it stays still meanwhile: a
  // radio button would put another environment's variables under the row the builder edits, a
  // second "..." would stack another builder. "Close" stays, and ends the builder with the editor.
  struct TStill {
    QPointer<TRpEnvironmentEditor> editor;
    // Runs on an exception as well, and does nothing if the editor was deleted while the builder
    // ran.
    ~TStill() {
      if (editor != nullptr) editor->SetBesideEnabled(true);
    }
  } still{this};
  SetBesideEnabled(false);
  // No form of datasets: only those of the data modules are offered.
  return RunExpressionBuilder(heading, expression, nullptr, local_, this);
}

void TRpEnvironmentEditor::SetBesideEnabled(bool value) {
  const std::array<QWidget*, 5> beside{availableGB_, newEntryGB_, addBtn_, editBtn_, deleteBtn_};
  for (QWidget* widget : beside) widget->setEnabled(value);
}

// The waiting loop looks at the result only after it has been woken, so it is stored first.
void TRpEnvironmentEditor::SetNewResult(TResult result) {
  newResult_ = result;
  RpWakeWaits();
}

void TRpEnvironmentEditor::CancelAll() {
  closing_ = true;
  // An entry already confirmed stays confirmed even if the editor closes before AddBtnClick
  // resumes.
  if (newResult_ == nrWaiting) newResult_ = nrCancelled;
  for (TRpExpressionBuilder* inner : findChildren<TRpExpressionBuilder*>()) inner->CancelAll();
  RpWakeWaits();
}

void TRpEnvironmentEditor::closeEvent(QCloseEvent* event) {
  CancelAll();
  QDialog::closeEvent(event);
}

// Accept and reject both end here, so the Close button and Escape also release the waits. After
// closeEvent the cancelling may run a second time, which changes nothing.
void TRpEnvironmentEditor::done(int result) {
  CancelAll();
  QDialog::done(result);
}

void RunEnvironmentEditor(TRpEvEnvironment* environment, bool globalAllowed) {
  RequireMainThread("The variable editor");
  TRpEnvironmentEditor editor(environment, globalAllowed);
  ShowModal(editor);
}

}  // namespace halvoy
