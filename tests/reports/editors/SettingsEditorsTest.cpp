/*
 * Drives the settings editors of the label and expression controls through their modal dialogs and
 * checks what reaches the control. CreatePrintableEditor picks the editor for a control, and
 * Edit() then opens a form that a TModalScript handler fills in and closes. The handlers have to
 * be registered before Edit() is called, because the dialog is answered while that call is still
 * running. The checks that follow read the control itself, so they cover the way from the form's
 * text back to typed properties.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumText.h"
#include "platform/ui/QtText.h"
#include "reports/controls/RpExprControl.h"
#include "reports/controls/RpLabel.h"
#include "reports/editors/RpExpBld.h"
#include "reports/editors/RpExprEd.h"
#include "reports/editors/RpLablEd.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/reports/editors/EditorsTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::TModalScript;

std::string EditText(const QLineEdit* edit) { return edit->text().toStdString(); }

// A label of known settings: caption "Hello", 300 x 50, autosize on, stretch and transparency
// off.
TRpLabel* MakeLabel(TComponent* owner) {
  // The label comes back as a raw pointer because the owner passed in holds it. Callers must keep
  // that owner alive for as long as they use the label.
  auto* label = Create<TRpLabel>(owner);
  label->SetCaption("Hello");
  label->SetAutoSize(true);
  label->Size().SetWidth(300);
  label->Size().SetHeight(50);
  label->SetTransparent(false);
  return label;
}

TEST(RpSettingsEditorsTest, TheEditorsAreTheControlsEditorClasses) {
  const TOwned<TComponent> form(Create<TComponent>(nullptr));
  TRpLabel* label = MakeLabel(form.get());
  auto* expr = Create<TRpExpr>(form.get());
  // Declared after the form, the editors are destroyed before it, so they do not outlive the
  // controls they refer to.
  const TOwned<TRpPrintableEditor> labelEditor = CreatePrintableEditor(*label);
  const TOwned<TRpPrintableEditor> exprEditor = CreatePrintableEditor(*expr);
  ASSERT_TRUE(Is<TRpLabelEditor>(labelEditor.get()));
  ASSERT_TRUE(Is<TRpExprEditor>(exprEditor.get()));
  EXPECT_EQ(labelEditor->Control(), label);
  EXPECT_EQ(labelEditor->ControlClass(), TRpLabel::StaticClass());
  EXPECT_EQ(exprEditor->ControlClass(), TRpExpr::StaticClass());
  EXPECT_EQ(labelEditor->Identifier(), "RpLABEL");
  EXPECT_EQ(exprEditor->Identifier(), "RpEXPR");
  EXPECT_EQ(labelEditor->Description(), "Text Control");
  EXPECT_EQ(exprEditor->Description(), "Expression Control");
  EXPECT_EQ(labelEditor->Text(), "Hello");
  // SetText() and Text() are the same calls for both editors but reach different properties:
  // Expression on the expression control, Caption on the label.
  exprEditor->SetText("1+2");
  EXPECT_EQ(expr->Expression(), "1+2");
  EXPECT_EQ(exprEditor->Text(), "1+2");
  labelEditor->SetText("Bye");
  EXPECT_EQ(label->Caption(), "Bye");
  labelEditor->SetControlColor(0x00FF00);
  EXPECT_EQ(labelEditor->ControlColor(), TColor(0x00FF00));
  labelEditor->SetControlAlignment(taRightJustify);
  EXPECT_EQ(label->Alignment(), taRightJustify);
  EXPECT_EQ(exprEditor->ControlAlignment(), expr->Alignment());
  TFont font = label->Font();
  font.SetSize(20);
  labelEditor->SetControlFont(font);
  EXPECT_EQ(labelEditor->ControlFont()->Size(), 20);
  // A control of another class makes no editor of these.
  const TOwned<TRpPrintable> plain(Create<TRpPrintable>(nullptr));
  EXPECT_EQ(CreatePrintableEditor(*plain), nullptr);
}

// One editor is run three times on the same label: confirmed with changes, cancelled, and
// confirmed with nothing touched. The later runs start from what the earlier ones left, so the
// order of the blocks matters.
TEST(RpSettingsEditorsTest, ConfirmedLabelSettingsReachTheControl) {
  const TOwned<TComponent> form(Create<TComponent>(nullptr));
  TRpLabel* label = MakeLabel(form.get());
  const TOwned<TRpPrintableEditor> editor = CreatePrintableEditor(*label);
  TModalScript script;
  // The handler's form parameter hides the outer component of the same name; inside the lambda,
  // form is the dialog.
  script.OnDialog<TRpLabelEditorForm>([](TRpLabelEditorForm& form) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Text Settings");
    EXPECT_EQ(form.ValueLabel()->text().toStdString(), "Text");
    EXPECT_EQ(EditText(form.Value()), "Hello");
    EXPECT_EQ(EditText(form.Width()), "300");
    EXPECT_EQ(EditText(form.Height()), "50");
    EXPECT_TRUE(form.AutoSize()->isChecked());
    EXPECT_FALSE(form.Stretch()->isChecked());
    EXPECT_FALSE(form.Transparent()->isChecked());
    test::SaveScreenshot(form);
    form.Value()->setText("Total");
    form.Width()->setText("");
    // The field still holds 300 from the label and is emptied first, so that the typed keys alone
    // decide the content. The filter acts on typing: 12a34 loses its letter and leaves 1234, while
    // setText can still put letters in, as the test of bad widths does.
    test::Type(form.Width(), "12a34");  // typing takes digits only
    EXPECT_EQ(EditText(form.Width()), "1234");
    form.Width()->setText("120");
    form.Height()->setText("40");
    form.AutoSize()->setChecked(false);
    form.Stretch()->setChecked(true);
    form.Transparent()->setChecked(true);
    // The button click settles the dialog's outcome, so the handler returns mrNone. Handlers that
    // click no button return mrOk themselves.
    form.OKBtn()->click();
    return mrNone;
  });
  EXPECT_TRUE(editor->Edit());
  EXPECT_EQ(label->Caption(), "Total");
  EXPECT_EQ(label->Size().Width(), 120);
  EXPECT_EQ(label->Size().Height(), 40);
  EXPECT_FALSE(label->AutoSize());
  EXPECT_TRUE(label->AutoStretch());
  EXPECT_TRUE(label->Transparent());
  // Cancelled, nothing changes.
  script.OnDialog<TRpLabelEditorForm>([](TRpLabelEditorForm& form) {
    form.Value()->setText("Other");
    form.Button4()->click();
    return mrNone;
  });
  EXPECT_FALSE(editor->Edit());
  EXPECT_EQ(label->Caption(), "Total");
  // A fraction the control has survives an unchanged confirmation.
  label->Size().SetWidth(25.5);
  // The field shows 25.5 and reading it back gives 25.5 again, so neither direction rounds to a
  // whole number.
  script.OnDialog<TRpLabelEditorForm>([](TRpLabelEditorForm& form) {
    EXPECT_EQ(EditText(form.Width()), "25.5");
    return mrOk;
  });
  EXPECT_TRUE(editor->Edit());
  EXPECT_EQ(label->Size().Width(), 25.5);
}

// Edit() writes the fields to the control one after another and takes nothing back when a
// conversion throws. The text goes first, then the width, then the height; transparency is still
// unset after a bad width.
TEST(RpSettingsEditorsTest, AWidthThatIsNoNumberStopsAfterTheText) {
  const TOwned<TComponent> form(Create<TComponent>(nullptr));
  TRpLabel* label = MakeLabel(form.get());
  const TOwned<TRpPrintableEditor> editor = CreatePrintableEditor(*label);
  TModalScript script;
  // An empty width is an error just like letters and does not count as zero. Each pass sets its
  // own caption, "Text " and then "Text abc", so the caption check cannot succeed on what the pass
  // before left behind.
  for (const char* bad : {"", "abc"}) {
    SCOPED_TRACE(bad);
    script.OnDialog<TRpLabelEditorForm>([bad](TRpLabelEditorForm& form) {
      form.Value()->setText(QString::fromLatin1("Text ") + bad);
      form.Width()->setText(QString::fromLatin1(bad));
      form.Height()->setText("70");
      form.Transparent()->setChecked(true);
      return mrOk;
    });
    EXPECT_THROW(editor->Edit(), EConvertError);
    EXPECT_EQ(label->Caption(), String("Text ") + bad);
    EXPECT_EQ(label->Size().Width(), 300);
    EXPECT_EQ(label->Size().Height(), 50);
    EXPECT_FALSE(label->Transparent());
  }
  // A bad height comes after the width.
  script.OnDialog<TRpLabelEditorForm>([](TRpLabelEditorForm& form) {
    form.Width()->setText("90");
    form.Height()->setText("x");
    return mrOk;
  });
  EXPECT_THROW(editor->Edit(), EConvertError);
  // The width of 90 was written before the height failed and stays, while the height keeps the 50
  // it was created with.
  EXPECT_EQ(label->Size().Width(), 90);
  EXPECT_EQ(label->Size().Height(), 50);
}

TEST(RpSettingsEditorsTest, ExpressionSettingsReachTheControl) {
  const TOwned<TComponent> form(Create<TComponent>(nullptr));
  auto orders = test::MakeDataSet({{"QTY", dtInt32}}, {{Variant(4)}});
  orders->SetName("Orders");
  orders->Open();
  // The form takes over the dataset, so release() gives up the local ownership; otherwise both
  // would free it. From here on orders is null.
  form->InsertComponent(orders.release());
  auto* expr = Create<TRpExpr>(form.get());
  expr->SetExpression("1");
  expr->SetMask("0.00");
  expr->Size().SetWidth(200);
  expr->Size().SetHeight(30);
  const TOwned<TRpPrintableEditor> editor = CreatePrintableEditor(*expr);
  // The editor finds the form through the control, whose owner it is. That form is where the
  // builder later gets its datasets.
  EXPECT_EQ(dynamic_cast<TRpExprEditor&>(*editor).DatasetForm(), form.get());
  TModalScript script;
  script.OnDialog<TRpExprEditorForm>([&](TRpExprEditorForm& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Expression settings");
    EXPECT_EQ(dialog.ValueLabel()->text().toStdString(), "Expression");
    EXPECT_EQ(EditText(dialog.Value()), "1");
    EXPECT_EQ(dialog.Mask()->currentText().toStdString(), "0.00");
    // The mask appears as the combo's edit text although its list is empty, so reading the mask
    // through the selected entry would miss it.
    EXPECT_EQ(dialog.Mask()->count(), 0);
    EXPECT_EQ(dialog.DatasetForm(), form.get());
    test::SaveScreenshot(dialog);
    // The click opens the builder as a second modal dialog inside this handler and returns once
    // that is closed. This is why the next line can already expect the builder's text, and why the
    // builder's handler must be registered before Edit() as well.
    dialog.ShowExprBuilder()->click();
    EXPECT_EQ(EditText(dialog.Value()), "Orders.QTY*2");
    dialog.Mask()->setEditText("#,##0");
    dialog.OKBtn()->click();
    return mrNone;
  });
  // "..." runs the builder on the expression with the form's datasets.
  script.OnDialog<TRpExpressionBuilder>([](TRpExpressionBuilder& builder) {
    EXPECT_EQ(builder.Heading()->text().toStdString(), "Enter expression:");
    EXPECT_EQ(builder.Edit()->Text(), "1");
    // The one entry is Orders, which was inserted into the form above.
    EXPECT_EQ(builder.AvailableDatasets()->count(), 1);
    builder.Edit()->SetText("Orders.QTY*2");
    return mrOk;
  });
  EXPECT_TRUE(editor->Edit());
  EXPECT_EQ(expr->Expression(), "Orders.QTY*2");
  EXPECT_EQ(expr->Mask(), "#,##0");
}

}  // namespace
}  // namespace halvoy
