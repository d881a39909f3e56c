// The settings editor of a label: its text, size, and the autosize, stretch and transparent
// flags in one dialog.
#pragma once

#include <QDialog>

#include "reports/bands/RpPrintable.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace halvoy {

class TRpCustomLabel;

class TRpLabelEditorForm : public QDialog {
 public:
  explicit TRpLabelEditorForm(QWidget* parent = nullptr);

  QLabel* ValueLabel() const noexcept { return valueLabel_; }
  QLineEdit* Value() const noexcept { return value_; }
  QLineEdit* Width() const noexcept { return width_; }
  QLineEdit* Height() const noexcept { return height_; }
  QCheckBox* AutoSize() const noexcept { return autoSize_; }
  QCheckBox* Stretch() const noexcept { return stretch_; }
  QCheckBox* Transparent() const noexcept { return transparent_; }
  QPushButton* OKBtn() const noexcept { return okBtn_; }
  QPushButton* Button4() const noexcept { return button4_; }

 protected:
  QWidget* Properties() const noexcept { return properties_; }

 private:
  QWidget* properties_;
  QLabel* valueLabel_;
  QLineEdit* value_;
  QLineEdit* width_;
  QLineEdit* height_;
  QCheckBox* autoSize_;
  QCheckBox* stretch_;
  QCheckBox* transparent_;
  QPushButton* okBtn_;
  QPushButton* button4_;
};

class TRpLabelEditor : public TRpPrintableEditor {
  HALVOY_CLASS(TRpLabelEditor, TRpPrintableEditor)
 public:
  // control is a label (TRpCustomLabel).
  explicit TRpLabelEditor(TRpPrintable* control);

  TColor ControlColor() const override;
  TFont* ControlFont() const override;
  TClass ControlClass() const override;
  String Text() const override;
  String Identifier() const override;
  String Description() const override;
  TAlignment ControlAlignment() const override;
  void SetControlAlignment(TAlignment value) override;
  void SetControlColor(TColor value) override;
  void SetControlFont(const TFont& value) override;
  void SetText(const String& value) override;
  // Runs the settings dialog; confirmed, the settings go to the control in the order text,
  // width, height, autosize, stretch, transparent (and the rest of a derived editor). A width or
  // height that is no number raises EConvertError there, what came before already applied.
  bool Edit() override;

 protected:
  TRpCustomLabel& Label() const;
  virtual TRpLabelEditorForm* MakeForm() const;
  virtual void Fill(TRpLabelEditorForm& form) const;
  virtual void Apply(const TRpLabelEditorForm& form);
};

}  // namespace halvoy
