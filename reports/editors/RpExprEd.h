// The settings editor of an expression control: the label's settings with the expression, a
// builder for it and the format mask.
#pragma once

#include "reports/editors/RpLablEd.h"

class QComboBox;

namespace halvoy {

class TComponent;

class TRpExprEditorForm : public TRpLabelEditorForm {
 public:
  // datasetForm offers its datasets to the expression builder.
  explicit TRpExprEditorForm(TComponent* datasetForm, QWidget* parent = nullptr);

  QPushButton* ShowExprBuilder() const noexcept { return showExprBuilder_; }
  QComboBox* Mask() const noexcept { return mask_; }
  TComponent* DatasetForm() const noexcept { return datasetForm_; }
  // Runs the expression builder on the expression; confirmed, it takes the result.
  void ShowExprBuilderClick();

 private:
  TComponent* datasetForm_;
  QPushButton* showExprBuilder_;
  QComboBox* mask_;
};

class TRpExprEditor : public TRpLabelEditor {
  HALVOY_CLASS(TRpExprEditor, TRpLabelEditor)
 public:
  // control is an expression control (TRpExpr).
  explicit TRpExprEditor(TRpPrintable* control);

  TClass ControlClass() const override;
  String Text() const override;
  String Identifier() const override;
  String Description() const override;
  void SetText(const String& value) override;

  // The form whose datasets the expression may name: the owner of the control's report, else
  // the control's own owner.
  TComponent* DatasetForm() const;

 protected:
  TRpLabelEditorForm* MakeForm() const override;
  void Fill(TRpLabelEditorForm& form) const override;
  void Apply(const TRpLabelEditorForm& form) override;
};

}  // namespace halvoy
