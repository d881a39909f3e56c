/*
 * Exercises the expression builder and ValidateExpression: checking a text, listing functions,
 * inserting functions, fields, variables and operators, and nesting one builder in another. An
 * insert button turns to another page and waits there, so its click returns once that page is
 * confirmed or cancelled; the steps for the page are therefore armed with When before the click.
 * RunExpressionBuilder is driven by a TModalScript when it gets no host widget, and by When alone
 * when it is embedded in one. It hands the text back through its expression argument, which comes
 * out empty when the run is not confirmed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/ui/MessageBox.h"
#include "reports/editors/RpEditorsConsts.h"
#include "reports/editors/RpExpBld.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpLibrary.h"
#include "reports/pages/RpExtra.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/editors/EditorsTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using B = TRpExpressionBuilder;
using test::SelectText;
using test::Texts;
using test::TModalScript;
using test::When;

// A form owning two open datasets, "Orders" (NAME, QTY) and "Lines" (QTY).
struct TDataForm {
  // Both datasets have a QTY, 4 in Orders and 40 in Lines, so a field looked up in the wrong one
  // shows in the result. Each is named and opened first, and release() then hands it over to the
  // form.
  TDataForm() : form(Create<TComponent>(nullptr)) {
    auto orders =
        test::MakeDataSet({{"NAME", dtAnsiText, 20}, {"QTY", dtInt32}}, {{Variant("pen"), Variant(4)}});
    orders->SetName("Orders");
    orders->Open();
    auto lines = test::MakeDataSet({{"QTY", dtInt32}}, {{Variant(40)}});
    lines->SetName("Lines");
    lines->Open();
    form->InsertComponent(orders.release());
    form->InsertComponent(lines.release());
  }
  TOwned<TComponent> form;
};

// Presses the button known under this name. ASSERT_NE leaves just this function when there is
// none, so the test is marked as failed but the caller goes on. A click that opens a page returns
// when the page has ended.
void Click(B& builder, const char* button) {
  QPushButton* b = builder.Button(button);
  ASSERT_NE(b, nullptr) << button;
  b->click();
}

// The builder embedded in this one, if any.
B* Inner(B& builder) {
  // findChildren looks at all depths and also finds hidden builders. The visibility test passes
  // over those, so the result is null once an inner builder has gone from view.
  for (B* inner : builder.findChildren<B*>()) {
    if (inner->isVisible()) return inner;
  }
  return nullptr;
}

TEST(RpExpressionBuilderTest, ValidationGivesTheValueOrTheReason) {
  TDataForm data;
  const TOwned<TStringList> datasets = CollectDataSets(data.form.get(), false);
  TRpEvEnvironment local;
  local.AddVariable("TAX", "2*3");
  // Preparing is counted, and the global environment may already be prepared when the test starts,
  // so the final count is compared with this one and not with zero.
  const int globalPrepares = GlobalEnvironment()->PrepareCount();
  struct TCase {
    const char* expression;
    const char* shown;
  } cases[] = {
      {"1+1", "There are no errors. The result is : 2"},
      {"1/0", "ERROR: Cannot divide by 0"},
      {"''", "ERROR: "},
      {"'ab'+'c'", "There are no errors. The result is : abc"},
      {"3/2", "There are no errors. The result is : 1.5"},
      {"2>1", "There are no errors. The result is : True"},
      {"COPY('abc',1,2)", "There are no errors. The result is : ab"},
      {"Orders.QTY*10", "There are no errors. The result is : 40"},
      {"Lines.QTY", "There are no errors. The result is : 40"},
      {"TAX+1", "There are no errors. The result is : 7"},
      // Lines typed apart are one expression.
      {"1+\r\n1", "There are no errors. The result is : 2"},
      {"1+\n2", "There are no errors. The result is : 3"},
  };
  // Orders.QTY*10 reads 4 from the open dataset and gives 40. TAX+1 evaluates TAX as 2*3 and gives
  // 7. The line break in "1+\r\n1" is passed over, which leaves 1+1 and gives 2.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(ValidateExpression(c.expression, datasets.get(), &local), c.shown);
  }
  // What cannot be compiled or evaluated is reported, never raised.
  for (const char* bad : {"1+", "(1", "NOSUCH(1)", "Orders.NOPE", "'abc", "SUM(1,2)", ")", "[", "TAX("}) {
    SCOPED_TRACE(bad);
    // rfind with position 0 can match at the start alone, so the check below tests the prefix and
    // leaves the wording of the reason open. An exception escaping from this call would fail the
    // test.
    const String shown = ValidateExpression(bad, datasets.get(), &local);
    EXPECT_EQ(shown.rfind("ERROR: ", 0), 0u) << shown;
  }
  // Every prepare was given back.
  EXPECT_FALSE(local.IsPrepared());
  EXPECT_EQ(GlobalEnvironment()->PrepareCount(), globalPrepares);
}

TEST(RpExpressionBuilderTest, ValidateShowsItsMessageInABox) {
  TModalScript script;
  // Both boxes open while the dialog step is still running, inside its clicks on ValidateBtn, so
  // their answers have to be registered beforehand.
  script.OnBox("There are no errors. The result is : 2", mrOk);
  script.OnBox("ERROR: Cannot divide by 0", mrOk);
  script.OnDialog<B>([](B& builder) {
    builder.Edit()->SetText("1+1");
    Click(builder, "ValidateBtn");
    builder.Edit()->SetText("1/0");
    Click(builder, "ValidateBtn");
    return mrCancel;
  });
  // The text starts as "x" to show that a cancelled run empties it and does not hand the old text
  // back.
  String expression = "x";
  EXPECT_FALSE(RunExpressionBuilder({}, expression, nullptr, nullptr, nullptr));
  EXPECT_EQ(expression, "");
}

TEST(RpExpressionBuilderTest, CategoriesListTheirFunctions) {
  // Constructed directly and not run: the function lists are filled by then, with the first
  // category and its first function chosen.
  B builder(nullptr, nullptr, nullptr);
  EXPECT_EQ(builder.AvailableFunc()->count(), FunctionLibrary->Count());
  EXPECT_EQ(builder.FuncName()->text().toStdString(), "IF(<Exp>, <X>, <Y>)");
  EXPECT_FALSE(builder.FuncDescription()->text().isEmpty());
  std::vector<std::string> categories = Texts(*builder.Categories());
  EXPECT_EQ(categories, (std::vector<std::string>{"All", "Date & time", "Math & trig", "Statistical",
                                                  "Database", "Logical", "Information", "Other"}));
  builder.Categories()->setCurrentRow(3);
  EXPECT_EQ(Texts(*builder.AvailableFunc()),
            (std::vector<std::string>{"SUM", "COUNT", "MAX", "MIN", "AVERAGE"}));
  EXPECT_EQ(builder.AvailableFunc()->currentRow(), 0);
  EXPECT_EQ(builder.FuncName()->text().toStdString(), "SUM(<X>)");
  // Database has no functions. The name and the description must then be blanked, or those of SUM
  // from the category before would stay on show.
  builder.Categories()->setCurrentRow(4);
  EXPECT_EQ(builder.AvailableFunc()->count(), 0);
  EXPECT_TRUE(builder.FuncName()->text().isEmpty());
  EXPECT_TRUE(builder.FuncDescription()->text().isEmpty());
  builder.Categories()->setCurrentRow(1);
  EXPECT_EQ(Texts(*builder.AvailableFunc()), (std::vector<std::string>{"TIME", "DATE"}));
  // The description's part after the bar is the sentence.
  builder.Categories()->setCurrentRow(2);
  // DIV has to be in the list for the check after it to mean anything, hence the ASSERT. The part
  // before the bar is shown as it stands, with its trailing blank.
  ASSERT_TRUE(SelectText(*builder.AvailableFunc(), "DIV"));
  EXPECT_EQ(builder.FuncName()->text().toStdString(), "DIV(<X>, <Y>) ");
}

TEST(RpExpressionBuilderTest, FunctionsAreInsertedWithTheirArguments) {
  TModalScript script;
  script.OnDialog<B>([](B& builder) {
    builder.Edit()->clear();
    // COPY: the function page, then its three arguments.
    When([&] { return builder.FrontPage() == B::FunctionPage; },
         [&] {
           test::SaveScreenshot(builder, "function-page");
           builder.Categories()->setCurrentRow(7);
           SelectText(*builder.AvailableFunc(), "COPY");
           Click(builder, "FunctionOKBtn");
         });
    // Both steps are armed before InsertFunctionBtn is clicked, because that one click lasts
    // through both pages. This step also waits for the three edits, so the indexing below finds
    // them.
    When([&] { return builder.FrontPage() == B::FuncParamsPage && builder.ParamEdits().size() == 3; },
         [&] {
           const auto labels = builder.FuncParamSB()->widget()->findChildren<QLabel*>();
           std::vector<std::string> captions;
           for (QLabel* label : labels) captions.push_back(label->text().toStdString());
           EXPECT_EQ(captions,
                     (std::vector<std::string>{"Argument 1 - text Value", "Argument 2 - numeric value",
                                               "Argument 3 - numeric value"}));
           EXPECT_EQ(builder.CopyFuncName()->text().toStdString(), "COPY(<X>, <St>,<Len>)");
           // The width follows the scroll box and is 60 less, so a box 400 wide gives an edit of
           // 340.
           EXPECT_EQ(builder.ParamEdits()[1]->geometry(),
                     QRect(10, 55, builder.FuncParamSB()->width() - 60, 20));
           builder.ParamEdits()[0]->setText("'abc'");
           builder.ParamEdits()[1]->setText("1");
           builder.ParamEdits()[2]->setText("2");
           test::SaveScreenshot(builder, "parameter-page");
           Click(builder, "FuncParamOkBtn");
         });
    // Runs the two steps above and comes back with the main page in front. The parameter edits are
    // gone by then, so pointers from ParamEdits() must not be kept past this click.
    Click(builder, "InsertFunctionBtn");
    EXPECT_EQ(builder.FrontPage(), B::MainPage);
    EXPECT_TRUE(builder.ParamEdits().empty());
    EXPECT_EQ(builder.Edit()->Text(), "COPY('abc',1,2)");
    // COUNT takes no arguments: no parameter page, no parentheses.
    When([&] { return builder.FrontPage() == B::FunctionPage; },
         [&] {
           // COPY was picked under category 7, while COUNT belongs to another one. Row 0 lists the
           // functions of all categories, so the search does not depend on the choice made
           // earlier.
           builder.Categories()->setCurrentRow(0);
           EXPECT_TRUE(SelectText(*builder.AvailableFunc(), "COUNT"));
           Click(builder, "FunctionOKBtn");
         });
    Click(builder, "AddPlus");
    Click(builder, "InsertFunctionBtn");
    EXPECT_EQ(builder.Edit()->Text(), "COPY('abc',1,2) + COUNT");
    // Cancelling the function page or the parameter page inserts nothing.
    When([&] { return builder.FrontPage() == B::FunctionPage; },
         [&] { Click(builder, "FunctionCancelBtn"); });
    Click(builder, "InsertFunctionBtn");
    When([&] { return builder.FrontPage() == B::FunctionPage; },
         [&] {
           SelectText(*builder.AvailableFunc(), "SUM");
           Click(builder, "FunctionOKBtn");
         });
    // SUM has an argument, so its OK leads on to the parameter page. Cancelling there drops the
    // chosen function as well, and the text stays as it was.
    When([&] { return builder.FrontPage() == B::FuncParamsPage; },
         [&] { Click(builder, "FuncArgCancelBtn"); });
    Click(builder, "InsertFunctionBtn");
    EXPECT_EQ(builder.Edit()->Text(), "COPY('abc',1,2) + COUNT");
    EXPECT_EQ(builder.FrontPage(), B::MainPage);
    // A disabled widget takes no keys or clicks from the user, so the page that was left behind
    // cannot be operated while the main page is in front.
    EXPECT_TRUE(builder.Page(B::MainPage)->isEnabled());
    EXPECT_FALSE(builder.Page(B::FunctionPage)->isEnabled());
    Click(builder, "OK");
    return mrNone;
  });
  String expression;
  EXPECT_TRUE(RunExpressionBuilder({}, expression, nullptr, nullptr, nullptr));
  EXPECT_EQ(expression, "COPY('abc',1,2) + COUNT");
}

TEST(RpExpressionBuilderTest, FieldsVariablesAndOperatorsGoInAtTheCursor) {
  TDataForm data;
  TRpEvEnvironment local;
  local.AddVariable("TAX", "2*3");
  TModalScript script;
  script.OnDialog<B>([&](B& builder) {
    test::SaveScreenshot(builder, "main-page");
    EXPECT_EQ(builder.Heading()->text().toStdString(), "Prices");
    EXPECT_EQ(Texts(*builder.AvailableDatasets()), (std::vector<std::string>{"Orders", "Lines"}));
    EXPECT_EQ(Texts(*builder.AvailableFields()), (std::vector<std::string>{"NAME", "QTY"}));
    // The expression came in selected: the field replaces it.
    When([&] { return builder.FrontPage() == B::DataFieldPage; },
         [&] {
           // The first dataset is current at the start, so this QTY is that of Orders, and it is
           // inserted with the dataset's name in front.
           SelectText(*builder.AvailableFields(), "QTY");
           Click(builder, "DataFieldOKBtn");
         });
    Click(builder, "InsertDataFieldBtn");
    EXPECT_EQ(builder.Edit()->Text(), "Orders.QTY");
    Click(builder, "AddMul");
    // The variables: the local ones first, then the global ones; a name shows its expression.
    When([&] { return builder.FrontPage() == B::VariablePage; },
         [&] {
           const auto names = Texts(*builder.AvailableVariables());
           // The ASSERT guards names[0] below. One local variable stands before the global ones,
           // so list row 1 is global variable 0.
           ASSERT_EQ(names.size(), 1u + GlobalEnvironment()->Count());
           EXPECT_EQ(names[0], "TAX");
           EXPECT_EQ(builder.VariableValue()->text().toStdString(), "2*3");
           builder.AvailableVariables()->setCurrentRow(1);
           EXPECT_EQ(FromQString(builder.VariableValue()->text()),
                     GlobalEnvironment()->Variables(0)->ExpressionText());
           builder.AvailableVariables()->setCurrentRow(0);
           Click(builder, "VariableOKBtn");
         });
    Click(builder, "InsertVariableBtn");
    EXPECT_EQ(builder.Edit()->Text(), "Orders.QTY * TAX");
    // Another dataset's fields; a cancelled page inserts nothing.
    When([&] { return builder.FrontPage() == B::DataFieldPage; },
         [&] {
           builder.AvailableDatasets()->setCurrentRow(1);
           EXPECT_EQ(Texts(*builder.AvailableFields()), (std::vector<std::string>{"QTY"}));
           Click(builder, "DataFieldCancelBtn");
         });
    Click(builder, "InsertDataFieldBtn");
    // An operator goes in with a blank on either side, so two in a row have two blanks between
    // them: " - " followed by " / " gives " -  / ".
    for (const char* op : {"AddMinus", "AddDiv", "AddEqual", "AddSmaller", "AddLarger", "AddNotEqual",
                           "AddLessEqual", "AddGreaterEqual", "AddNot", "AddAnd", "AddOr", "AddPlus"})
      Click(builder, op);
    EXPECT_EQ(builder.Edit()->Text(), "Orders.QTY * TAX -  /  =  <  >  <>  <=  >=  Not  And  Or  + ");
    Click(builder, "Clear");
    EXPECT_EQ(builder.Edit()->Text(), "");
    // A double click on a field confirms its page.
    When([&] { return builder.FrontPage() == B::DataFieldPage; },
         [&] {
           builder.AvailableDatasets()->setCurrentRow(1);
           builder.AvailableFields()->setCurrentRow(0);
           // The signal is emitted directly, so no mouse position is needed. It has to end the
           // page's wait just as DataFieldOKBtn does, or the click below would not return.
           emit builder.AvailableFields()->itemDoubleClicked(builder.AvailableFields()->item(0));
         });
    Click(builder, "InsertDataFieldBtn");
    EXPECT_EQ(builder.Edit()->Text(), "Lines.QTY");
    // Typed over two lines, it comes back as one.
    builder.Edit()->insertPlainText("\n+ 1");
    Click(builder, "OK");
    return mrNone;
  });
  String expression = "old";
  EXPECT_TRUE(RunExpressionBuilder("Prices", expression, data.form.get(), &local, nullptr));
  EXPECT_EQ(expression, "Lines.QTY+ 1");
}

TEST(RpExpressionBuilderTest, AParameterIsBuiltInABuilderOfItsOwn) {
  TDataForm data;
  TModalScript script;
  script.OnDialog<B>([&](B& builder) {
    When([&] { return builder.FrontPage() == B::FunctionPage; },
         [&] {
           SelectText(*builder.AvailableFunc(), "UPPER");
           Click(builder, "FunctionOKBtn");
         });
    When([&] { return builder.FrontPage() == B::FuncParamsPage && builder.ParamEdits().size() == 1; },
         [&] {
           builder.ParamEdits()[0]->setText("'a'");
           // The inner builder runs inside the click on ParamBuilder0 below. After that click it
           // has gone and its text is in the edit, fully selected. The button's name counts from
           // 0, the heading from 1.
           When([&] { return Inner(builder) != nullptr; },
                [&] {
                  B& inner = *Inner(builder);
                  EXPECT_TRUE(inner.Embedded());
                  EXPECT_EQ(inner.Heading()->text().toStdString(), "Enter 1. parameter for UPPER");
                  EXPECT_EQ(inner.Edit()->Text(), "'a'");
                  // Embedded, its lists are there at once.
                  EXPECT_EQ(Texts(*inner.AvailableDatasets()), (std::vector<std::string>{"Orders", "Lines"}));
                  inner.Edit()->SetText("Orders.NAME");
                  Click(inner, "OK");
                });
           builder.findChild<QPushButton*>("ParamBuilder0")->click();
           EXPECT_EQ(Inner(builder), nullptr);
           EXPECT_EQ(builder.ParamEdits()[0]->text().toStdString(), "Orders.NAME");
           EXPECT_EQ(builder.ParamEdits()[0]->selectedText().toStdString(), "Orders.NAME");
           EXPECT_EQ(builder.FrontPage(), B::FuncParamsPage);
           // A cancelled inner builder leaves the parameter as it was.
           When([&] { return Inner(builder) != nullptr; }, [&] { Click(*Inner(builder), "Cancel"); });
           // Unlike the expression of a cancelled RunExpressionBuilder, which comes out empty, the
           // parameter keeps the text it had.
           builder.findChild<QPushButton*>("ParamBuilder0")->click();
           EXPECT_EQ(builder.ParamEdits()[0]->text().toStdString(), "Orders.NAME");
           Click(builder, "FuncParamOkBtn");
         });
    Click(builder, "InsertFunctionBtn");
    EXPECT_EQ(builder.Edit()->Text(), "UPPER(Orders.NAME)");
    // Returning mrOk confirms the outer builder without a click on its OK button.
    return mrOk;
  });
  String expression;
  EXPECT_TRUE(RunExpressionBuilder({}, expression, data.form.get(), nullptr, nullptr));
  EXPECT_EQ(expression, "UPPER(Orders.NAME)");
}

TEST(RpExpressionBuilderTest, ClosingEndsEveryWaitInside) {
  // Closed while a builder embedded in its parameter page waits on its data-field page.
  TModalScript script;
  bool reached = false;
  script.OnDialog<B>([&](B& builder) {
    const QPointer<B> outer(&builder);
    When([&] { return builder.FrontPage() == B::FunctionPage; },
         [&] {
           SelectText(*builder.AvailableFunc(), "STR");
           Click(builder, "FunctionOKBtn");
         });
    When([&] { return builder.FrontPage() == B::FuncParamsPage && !builder.ParamEdits().empty(); },
         [&] {
           When([&] { return Inner(builder) != nullptr; },
                [&] {
                  B& inner = *Inner(builder);
                  // Three clicks are waiting at this point: InsertFunctionBtn, ParamBuilder0 and
                  // InsertDataFieldBtn. Closing the outermost builder has to release them from the
                  // inside out; one that kept waiting would hold up the whole step.
                  When([&inner] { return inner.FrontPage() == B::DataFieldPage; }, [&] { builder.close(); });
                  Click(inner, "InsertDataFieldBtn");
                });
           builder.findChild<QPushButton*>("ParamBuilder0")->click();
         });
    Click(builder, "InsertFunctionBtn");
    // Set after the outermost click has returned, so it shows that the nested waits did unwind and
    // that the checks here were run.
    reached = true;
    EXPECT_FALSE(outer->isVisible());
    EXPECT_EQ(builder.Edit()->Text(), "kept?");
    return mrNone;
  });
  // The close leaves the text in the builder's edit alone, while the caller's text comes out
  // empty, as after a cancelled run.
  String expression = "kept?";
  EXPECT_FALSE(RunExpressionBuilder({}, expression, nullptr, nullptr, nullptr));
  EXPECT_TRUE(reached);
  EXPECT_EQ(expression, "");
}

TEST(RpExpressionBuilderTest, AnEmbeddedBuilderEndsWithItsHost) {
  // The host goes while the builder waits: the run ends unconfirmed and touches nothing freed.
  auto* host = new QWidget;
  host->resize(400, 400);
  host->show();
  // The host is on the heap because this step deletes it while RunExpressionBuilder is still
  // waiting inside it. The condition first holds once that run has put its builder into the host.
  When([&] { return host->findChild<B*>() != nullptr; }, [&] { delete host; });
  String expression = "1";
  EXPECT_FALSE(RunExpressionBuilder({}, expression, nullptr, nullptr, host));
  EXPECT_EQ(expression, "");
  // Escape in an embedded builder, also on its data-field page, ends it unconfirmed.
  QWidget second;
  second.resize(400, 400);
  second.show();
  When([&] { return second.findChild<B*>() != nullptr; },
       [&] {
         B& builder = *second.findChild<B*>();
         // The key is sent to the builder and not to the page in front. One press has to end two
         // waits, the data-field page's and the builder's own.
         When([&] { return builder.FrontPage() == B::DataFieldPage; },
              [&] { test::Press(&builder, Qt::Key_Escape); });
         Click(builder, "InsertDataFieldBtn");
       });
  expression = "2";
  EXPECT_FALSE(RunExpressionBuilder({}, expression, nullptr, nullptr, &second));
  // No builder may stay behind in the host: the next When looks for one with findChild and would
  // otherwise pick up the old one.
  EXPECT_EQ(second.findChild<B*>(), nullptr);
  // Confirmed, it gives its text.
  When([&] { return second.findChild<B*>() != nullptr; },
       [&] {
         B& builder = *second.findChild<B*>();
         EXPECT_EQ(builder.Heading()->text().toStdString(), "Value of X");
         builder.Edit()->SetText("3\n*4");
         Click(builder, "OK");
       });
  expression = "2";
  EXPECT_TRUE(RunExpressionBuilder("Value of X", expression, nullptr, nullptr, &second));
  EXPECT_EQ(expression, "3*4");
}

TEST(RpExpressionBuilderTest, AQuitEndsTheWaits) {
  // A quit ends every loop and lets no new one run until the application's own loop returns.
  QWidget host;
  host.resize(400, 400);
  host.show();
  When([&] { return host.findChild<B*>() != nullptr; },
       [&] {
         B& builder = *host.findChild<B*>();
         // The quit comes from inside the page's wait, which itself lies inside the builder's.
         // Both end: the click below returns without inserting anything, so the edit still holds
         // "1", and then the run returns unconfirmed.
         When([&] { return builder.FrontPage() == B::VariablePage; }, [] { QCoreApplication::exit(0); });
         Click(builder, "InsertVariableBtn");
         EXPECT_EQ(builder.Edit()->Text(), "1");
       });
  String expression = "1";
  EXPECT_FALSE(RunExpressionBuilder({}, expression, nullptr, nullptr, &host));
  EXPECT_EQ(expression, "");
  EXPECT_EQ(host.findChild<B*>(), nullptr);
  // The application's loop runs and returns, as at a program's end; loops may run again after it.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  // The exit is queued first, so exec() starts, runs it and returns its code, 0. Without this
  // round the waits of tests that follow in the same process would not run.
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(RpExpressionBuilderTest, ABlankThatReachedTheFormDoesNotEndTheNextPage) {
  TModalScript script;
  script.OnDialog<B>([](B& builder) {
    // The blank goes to the builder itself, not to its edit, and sets the Aborted flag without
    // closing anything. The flag has to be cleared before the next page waits: if it carried over,
    // the variable page would end at once and nothing would be inserted.
    test::Press(&builder, Qt::Key_Space, " ");
    EXPECT_TRUE(builder.Aborted());
    EXPECT_TRUE(builder.isVisible());
    When([&] { return builder.FrontPage() == B::VariablePage; },
         [&] {
           // No local environment is passed in, so APPNAME comes from the global variables.
           SelectText(*builder.AvailableVariables(), "APPNAME");
           Click(builder, "VariableOKBtn");
         });
    Click(builder, "InsertVariableBtn");
    EXPECT_EQ(builder.Edit()->Text(), "APPNAME");
    return mrOk;
  });
  String expression;
  EXPECT_TRUE(RunExpressionBuilder({}, expression, nullptr, nullptr, nullptr));
  EXPECT_EQ(expression, "APPNAME");
}

}  // namespace
}  // namespace halvoy
