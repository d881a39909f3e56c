/*
 * Drives the editor of an environment's variables through its real widgets and checks both what
 * the grid shows and what the TRpEvEnvironment then holds. Each test registers a dialog step on a
 * TModalScript first, because RunEnvironmentEditor runs the dialog and the step works from inside
 * that call. A click that opens a new entry or a builder lasts until that part ends, so the steps
 * meant for it are armed with When beforehand, and the checks after the click see the outcome. The
 * global environment is shared by the whole process, so edits must not leak into it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "reports/editors/RpEnvEd.h"
#include "reports/editors/RpExpBld.h"
#include "reports/expressions/RpEnvironment.h"
#include "tests/reports/editors/EditorsTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using E = TRpEnvironmentEditor;
using test::TModalScript;
using test::When;

// Reads one column from top to bottom. The item of each row is dereferenced, so the column must
// have an item in every cell; a grid without rows gives an empty vector.
std::vector<std::string> ColumnTexts(const QTableWidget& grid, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < grid.rowCount(); ++row)
    texts.push_back(grid.item(row, column)->text().toStdString());
  return texts;
}

// Acts as a finished cell edit: setText makes the grid emit its change signal before it returns,
// so the editor has already accepted or reverted the text when the caller's next line looks. The
// cell must have an item.
void Edit(QTableWidget& grid, int row, int column, const char* text) {
  grid.item(row, column)->setText(QString::fromLatin1(text));
}

TEST(RpEnvironmentEditorTest, TheGridEditsTheLocalOrTheGlobalVariables) {
  TRpEvEnvironment local;
  local.AddVariable("TAX", "2*3");
  local.AddVariable("RATE", "0.5");
  TModalScript script;
  // The step runs inside RunEnvironmentEditor below, while local is still alive, so it can compare
  // the grid with the environment after an edit.
  script.OnDialog<E>([&](E& editor) {
    EXPECT_EQ(editor.windowTitle().toStdString(), "User Defined Functions Edtor");
    QTableWidget& grid = *editor.UDFGrid();
    EXPECT_EQ(grid.horizontalHeaderItem(0)->text().toStdString(), "Name");
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text().toStdString(), "Expression");
    EXPECT_EQ(grid.columnWidth(0), 123);
    EXPECT_EQ(grid.columnWidth(1), 165);
    EXPECT_TRUE(editor.LocalCB()->isChecked());
    EXPECT_EQ(ColumnTexts(grid, 0), (std::vector<std::string>{"TAX", "RATE"}));
    EXPECT_EQ(ColumnTexts(grid, 1), (std::vector<std::string>{"2*3", "0.5"}));
    test::SaveScreenshot(editor);
    // A name is upper-cased; one that another variable has, or none, is refused.
    Edit(grid, 0, 0, "vat");
    EXPECT_EQ(local.Names(0), "VAT");
    EXPECT_EQ(grid.item(0, 0)->text().toStdString(), "VAT");
    // "rate" becomes RATE, which row 1 already has, so row 0 goes back to VAT; the emptied name of
    // row 1 goes back to RATE. The environment is asked too, because a grid that merely looks
    // right could hide a changed name.
    Edit(grid, 0, 0, "rate");
    Edit(grid, 1, 0, "");
    EXPECT_EQ(ColumnTexts(grid, 0), (std::vector<std::string>{"VAT", "RATE"}));
    EXPECT_EQ(local.Names(0), "VAT");
    // An expression is replaced, unless the environment is prepared.
    Edit(grid, 1, 1, "0.25");
    EXPECT_EQ(local.Variables(1)->ExpressionText(), "0.25");
    // While prepared, the "9" is turned down and the cell shows 0.25 again, so grid and
    // environment stay in step. UnprepareAll gives this prepare back before the step goes on.
    local.PrepareAll();
    Edit(grid, 1, 1, "9");
    EXPECT_EQ(local.Variables(1)->ExpressionText(), "0.25");
    EXPECT_EQ(grid.item(1, 1)->text().toStdString(), "0.25");
    local.UnprepareAll();
    // The other radio button shows the global variables.
    editor.GlobalCB()->click();
    EXPECT_EQ(grid.rowCount(), GlobalEnvironment()->Count());
    EXPECT_EQ(grid.item(0, 0)->text().toStdString(), GlobalEnvironment()->Names(0));
    // Going back refills the grid from local, so the accepted rename shows: VAT, not the TAX it
    // started with.
    editor.LocalCB()->click();
    EXPECT_EQ(ColumnTexts(grid, 0), (std::vector<std::string>{"VAT", "RATE"}));
    // "Delete" does nothing.
    grid.setCurrentCell(0, 0);
    editor.DeleteBtn()->click();
    EXPECT_EQ(local.Count(), 2);
    // The button ends the dialog itself, so the step returns mrNone and asks for no result of its
    // own.
    editor.CloseBtn()->click();
    return mrNone;
  });
  RunEnvironmentEditor(&local, true);
  EXPECT_EQ(local.Names(0), "VAT");
  EXPECT_EQ(local.Variables(0)->ExpressionText(), "2*3");
}

TEST(RpEnvironmentEditorTest, NewEntriesAndEditsGoThroughTheirPages) {
  TRpEvEnvironment local;
  local.AddVariable("TAX", "2*3");
  TModalScript script;
  script.OnDialog<E>([&](E& editor) {
    // A new entry: the buttons and the list give way to its group until OK.
    When([&] { return editor.NewEntryGB()->isVisible(); },
         [&] {
           EXPECT_FALSE(editor.AddBtn()->isVisible());
           EXPECT_FALSE(editor.AvailableGB()->isVisible());
           editor.Name()->setText("price");
           // "..." builds the entry's expression in a builder headed by the name.
           When([&] { return editor.findChild<TRpExpressionBuilder*>() != nullptr; },
                [&] {
                  TRpExpressionBuilder& builder = *editor.findChild<TRpExpressionBuilder*>();
                  EXPECT_EQ(builder.Heading()->text().toStdString(), "price");
                  test::SaveScreenshot(editor, "builder");
                  builder.Edit()->SetText("TAX*\n10");
                  builder.Button("OK")->click();
                });
           // This click comes back when the builder has ended, which is why the field can be read
           // on the next line. The line break typed there is dropped: "TAX*\n10" arrives as
           // TAX*10.
           editor.SpeedButton1()->click();
           EXPECT_EQ(editor.Expression()->text().toStdString(), "TAX*10");
           test::SaveScreenshot(editor, "new-entry");
           // Ends the wait that the click on AddBtn below started; this step runs inside that
           // click.
           editor.NewOKBtn()->click();
         });
    editor.AddBtn()->click();
    EXPECT_TRUE(editor.AddBtn()->isVisible());
    EXPECT_TRUE(editor.AvailableGB()->isVisible());
    EXPECT_FALSE(editor.NewEntryGB()->isVisible());
    // TAX was there and PRICE is new, so there are two rows. The typed "price" was upper-cased, as
    // a name edited in the grid is.
    EXPECT_EQ(editor.UDFGrid()->rowCount(), 2);
    EXPECT_EQ(editor.UDFGrid()->item(1, 0)->text().toStdString(), "PRICE");
    // A cancelled entry, or one without a name, adds nothing.
    When([&] { return editor.NewEntryGB()->isVisible(); },
         [&] {
           editor.Name()->setText("none");
           editor.NewCancelBtn()->click();
         });
    editor.AddBtn()->click();
    // No name is typed here. The count of two below also shows that "none" from the cancelled
    // entry did not linger in the field, for then OK would have had a name to add.
    When([&] { return editor.NewEntryGB()->isVisible(); }, [&] { editor.NewOKBtn()->click(); });
    editor.AddBtn()->click();
    EXPECT_EQ(local.Count(), 2);
    // Edit: the row's expression in a builder headed by its name.
    editor.UDFGrid()->setCurrentCell(0, 1);
    When([&] { return editor.findChild<TRpExpressionBuilder*>() != nullptr; },
         [&] {
           TRpExpressionBuilder& builder = *editor.findChild<TRpExpressionBuilder*>();
           EXPECT_EQ(builder.Heading()->text().toStdString(), "TAX");
           EXPECT_EQ(builder.Edit()->Text(), "2*3");
           builder.Edit()->SetText("7");
           builder.Button("OK")->click();
         });
    editor.EditBtn()->click();
    EXPECT_EQ(local.Variables(0)->ExpressionText(), "7");
    // Closed while a new entry waits: the entry ends, nothing is added.
    When([&] { return editor.NewEntryGB()->isVisible(); },
         [&] {
           editor.Name()->setText("late");
           // Closing the editor must also release the click on AddBtn that is still waiting, or
           // the step would not get to its return.
           editor.close();
         });
    editor.AddBtn()->click();
    return mrNone;
  });
  RunEnvironmentEditor(&local, true);
  EXPECT_EQ(local.Count(), 2);
  EXPECT_EQ(local.Names(1), "PRICE");
  EXPECT_EQ(local.Variables(1)->ExpressionText(), "TAX*10");
}

TEST(RpEnvironmentEditorTest, WhatShowsBesideABuilderWaitsForIt) {
  // The builder covers the editor in part: the radio buttons, "Close" and the new entry's "..."
  // and "&Cancel" show beside it.
  TRpEvEnvironment local;
  local.AddVariable("TAX", "2*3");
  TRpEvEnvironment& global = *GlobalEnvironment();
  // A copy of the text, taken before the dialog runs, to compare with and to restore from at the
  // end.
  const String globalFirst = global.Variables(0)->ExpressionText();
  TModalScript script;
  script.OnDialog<E>([&](E& editor) {
    editor.UDFGrid()->setCurrentCell(0, 1);
    When([&] { return editor.findChild<TRpExpressionBuilder*>() != nullptr; },
         [&] {
           EXPECT_FALSE(editor.GlobalCB()->isEnabled());
           EXPECT_FALSE(editor.AddBtn()->isEnabled());
           EXPECT_TRUE(editor.CloseBtn()->isEnabled());
           // A click on the global variables changes nothing while the local one is edited.
           editor.GlobalCB()->click();
           TRpExpressionBuilder& builder = *editor.findChild<TRpExpressionBuilder*>();
           builder.Edit()->SetText("8");
           builder.Button("OK")->click();
         });
    editor.EditBtn()->click();
    EXPECT_TRUE(editor.LocalCB()->isChecked());
    EXPECT_TRUE(editor.GlobalCB()->isEnabled());
    EXPECT_TRUE(editor.EditBtn()->isEnabled());
    EXPECT_EQ(editor.UDFGrid()->item(0, 1)->text().toStdString(), "8");
    // The new entry's buttons wait for its builder too.
    When([&] { return editor.NewEntryGB()->isVisible(); },
         [&] {
           When([&] { return editor.findChild<TRpExpressionBuilder*>() != nullptr; },
                [&] {
                  EXPECT_FALSE(editor.SpeedButton1()->isEnabled());
                  EXPECT_FALSE(editor.NewCancelBtn()->isEnabled());
                  editor.findChild<TRpExpressionBuilder*>()->Button("Cancel")->click();
                });
           // Two waits are nested here: AddBtn's for the entry and this one for its builder. They
           // end from the inside out, so the entry's own Cancel is usable again once the builder
           // has gone.
           editor.SpeedButton1()->click();
           EXPECT_TRUE(editor.NewCancelBtn()->isEnabled());
           editor.NewCancelBtn()->click();
         });
    editor.AddBtn()->click();
    editor.CloseBtn()->click();
    return mrNone;
  });
  RunEnvironmentEditor(&local, true);
  EXPECT_EQ(local.Variables(0)->ExpressionText(), "8");
  EXPECT_EQ(global.Variables(0)->ExpressionText(), globalFirst);
  // Left as it was for the other tests, whatever happened above.
  if (global.Variables(0)->ExpressionText() != globalFirst) global.ReplaceVariable(0, globalFirst);
}

TEST(RpEnvironmentEditorTest, ADoubleClickRunsTheBuilderAndNoCellEditor) {
  TRpEvEnvironment local;
  local.AddVariable("TAX", "2*3");
  bool ran = false;
  TModalScript script;
  script.OnDialog<E>([&](E& editor) {
    QTableWidget& grid = *editor.UDFGrid();
    // visualItemRect gives viewport coordinates, and the table takes its mouse events through the
    // viewport, so the events below are sent there and not to the grid.
    const QPoint at = grid.visualItemRect(grid.item(0, 1)).center();
    When([&] { return editor.findChild<TRpExpressionBuilder*>() != nullptr; },
         [&] {
           ran = true;
           editor.findChild<TRpExpressionBuilder*>()->Button("Cancel")->click();
         });
    // A double click arrives as press, release, double click, release. The builder runs inside one
    // of these sends, which is why its step was armed before the loop.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(grid.viewport(), &event);
    }
    // The builder came and went; no editor opened in the cell after it.
    EXPECT_EQ(editor.findChild<TRpExpressionBuilder*>(), nullptr);
    // An item view makes its cell editors children of the viewport, so an open one would be found
    // here.
    EXPECT_TRUE(grid.viewport()->findChildren<QLineEdit*>().isEmpty());
    return mrOk;
  });
  RunEnvironmentEditor(&local, true);
  // Without this flag the other checks would also pass if the double click had done nothing.
  EXPECT_TRUE(ran);
  EXPECT_EQ(local.Variables(0)->ExpressionText(), "2*3");
}

TEST(RpEnvironmentEditorTest, WhatMayBeEditedDecidesTheRadioButtons) {
  TRpEvEnvironment local;
  TModalScript script;
  script.OnDialog<E>([](E& editor) {
    EXPECT_TRUE(editor.LocalCB()->isChecked());
    EXPECT_FALSE(editor.GlobalCB()->isEnabled());
    return mrCancel;
  });
  // With false as the second argument the global variables are out of reach; a local environment
  // without variables is still accepted.
  RunEnvironmentEditor(&local, false);
  script.OnDialog<E>([](E& editor) {
    EXPECT_FALSE(editor.LocalCB()->isEnabled());
    EXPECT_TRUE(editor.GlobalCB()->isChecked());
    EXPECT_EQ(editor.UDFGrid()->rowCount(), GlobalEnvironment()->Count());
    return mrCancel;
  });
  // Without a local environment the editor starts on the global variables and its local button is
  // disabled. The second step is registered after the first run, so each run meets its own.
  RunEnvironmentEditor(nullptr, true);
}

}  // namespace
}  // namespace halvoy
