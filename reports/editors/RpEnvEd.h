// The editor of an environment's variables: a grid of names and expressions, local or global,
// with new entries and expressions made in an embedded expression builder.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace halvoy {

class TRpEvEnvironment;

class TRpEnvironmentEditor : public QDialog {
 public:
  // Results of the new entry.
  enum TResult { nrWaiting = 0, nrConfirmed = 1, nrCancelled = 2 };

  // environment (not owned) is edited as the local one; without it only the global one is.
  TRpEnvironmentEditor(TRpEvEnvironment* environment, bool globalAllowed, QWidget* parent = nullptr);
  ~TRpEnvironmentEditor() override;

  // The environment the grid shows: the local one while "Local defines" is chosen.
  TRpEvEnvironment* Chosen() const;
  void FillGrid();
  void AddBtnClick();
  void EditBtnClick();
  // Ends a running new entry and the builders embedded in the editor.
  void CancelAll();

  QTableWidget* UDFGrid() const noexcept { return grid_; }
  QRadioButton* LocalCB() const noexcept { return localCB_; }
  QRadioButton* GlobalCB() const noexcept { return globalCB_; }
  QGroupBox* AvailableGB() const noexcept { return availableGB_; }
  QGroupBox* NewEntryGB() const noexcept { return newEntryGB_; }
  QLineEdit* Name() const noexcept { return name_; }
  QLineEdit* Expression() const noexcept { return expression_; }
  QPushButton* AddBtn() const noexcept { return addBtn_; }
  QPushButton* EditBtn() const noexcept { return editBtn_; }
  QPushButton* DeleteBtn() const noexcept { return deleteBtn_; }
  QPushButton* CloseBtn() const noexcept { return closeBtn_; }
  QPushButton* NewOKBtn() const noexcept { return newOK_; }
  QPushButton* NewCancelBtn() const noexcept { return newCancel_; }
  QPushButton* SpeedButton1() const noexcept { return speedButton1_; }
  bool Closing() const noexcept { return closing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void CellChanged(int row, int column);
  void SetNewResult(TResult result);
  void NewExpressionClick();
  // Runs a builder embedded in the editor on the expression; true when confirmed.
  bool RunBuilder(const String& heading, String& expression);
  // Enables or disables what shows beside an embedded builder (all but "Close").
  void SetBesideEnabled(bool value);
  void ShowButtons(bool visible);

  TRpEvEnvironment* local_;
  bool closing_ = false;
  int newResult_ = nrWaiting;
  bool filling_ = false;

  QGroupBox* availableGB_;
  QTableWidget* grid_;
  QRadioButton* localCB_;
  QRadioButton* globalCB_;
  QPushButton* addBtn_;
  QPushButton* editBtn_;
  QPushButton* deleteBtn_;
  QPushButton* closeBtn_;
  QGroupBox* newEntryGB_;
  QLineEdit* name_;
  QLineEdit* expression_;
  QPushButton* speedButton1_;
  QPushButton* newOK_;
  QPushButton* newCancel_;
};

// Runs the editor modally on environment (may be none: only the global variables).
void RunEnvironmentEditor(TRpEvEnvironment* environment, bool globalAllowed);

}  // namespace halvoy
