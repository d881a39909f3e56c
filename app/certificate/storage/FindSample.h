// The reference texts of the current template ("참고자료"): filled certificates kept under a name in
// the template's reference table. One dialog serves both ways: in load mode the user picks a
// stored text (its S_CODE goes to ReferenceTextKey), in save mode the user names the text the page
// is saved under (the name goes to ReferenceTextKey, with a question before it replaces another).
#pragma once

#include <QDialog>
#include <memory>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace halvoy {

class TDataGridModel;
class TListReading;
class TDataSource;
class TMeLabel;
class TtsQuery;
struct TGridCell;

class TfmSample : public QDialog {
 public:
  // The mode that loads; every other mode saves.
  static constexpr Integer kLoadMode = 1;
  // The name column's colour, or the code column's once the list is ordered by code (0xBBGGRR).
  static constexpr Integer kSortColumnColor = 0xCCFFFF;

  explicit TfmSample(QWidget* parent = nullptr);
  ~TfmSample() override;

  // The caller's settings before each showing.
  Integer Mode() const noexcept { return mode_; }
  void SetMode(Integer value) noexcept { mode_ = value; }
  const String& TableName() const noexcept { return table_name_; }
  // Cut to 50 bytes without splitting a character.
  void SetTableName(const String& value);
  // The mode the showing took.
  bool LoadMode() const noexcept { return load_mode_; }
  TtsQuery& ListQuery() const noexcept { return *qryList_; }
  // The column the list is ordered by: 0 code, 1 name.
  Integer SortColumn() const noexcept { return sort_column_; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void edNameChange();
  void edNameKeyDown(int key);
  // column: 0 code, 1 name.
  void m_dbgridTitleClick(Integer column);
  void m_dbgridDblClick();
  void m_dbgridKeyDown(int key);
  void m_dbgridDrawColumnCell(TGridCell& cell);
  void cmdCompleteClick();
  void cmdKillClick();
  void cmdCloseClick();
  void cmdCloseKeyDown(int key);

  // Components.
  TMeLabel* lbTitle() const noexcept { return lbTitle_; }
  QLineEdit* edName() const noexcept { return edName_; }
  QPushButton* btnSearch() const noexcept { return btnSearch_; }
  QTableView* m_dbgrid() const noexcept { return m_dbgrid_; }
  TDataGridModel& GridModel() const noexcept { return *grid_model_; }
  QPushButton* cmdComplete() const noexcept { return cmdComplete_; }
  QPushButton* cmdKill() const noexcept { return cmdKill_; }
  QPushButton* cmdClose() const noexcept { return cmdClose_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Lists the table ordered by the column's field.
  void OpenList(const char* orderField);
  // Load mode: the current row's code becomes the key; false when the list has no row.
  bool ChooseCurrent();
  // Moves the list by rows from its current row.
  void MoveList(Integer rows);

  TOwned<TtsQuery> qryList_;
  TOwned<TtsQuery> qrySecond_;
  TOwned<TDataSource> dsList_;
  std::unique_ptr<TDataGridModel> grid_model_;
  std::unique_ptr<TListReading> reading_;
  Integer mode_ = kLoadMode;
  String table_name_;
  bool load_mode_ = true;
  Integer sort_column_ = 1;

  TMeLabel* lbTitle_ = nullptr;
  QLabel* lbName_ = nullptr;
  QLineEdit* edName_ = nullptr;
  QPushButton* btnSearch_ = nullptr;
  QTableView* m_dbgrid_ = nullptr;
  QPushButton* cmdComplete_ = nullptr;
  QPushButton* cmdKill_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
};

// Start-up's instance for the run; null until start-up makes it.
extern TfmSample* fmSample;

}  // namespace halvoy
