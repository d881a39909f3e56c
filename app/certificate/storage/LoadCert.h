// The saved certificates of the current template ("저장된 증명서 불러오기"): its certificate table
// newest first, searched by issue date, patient name or chart number, a row deleted by its
// identity; the chosen row's keys go to the chosen-certificate keys the main window loads.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "platform/rtl/ModalResult.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QWidget;

namespace halvoy {

class TDataGridModel;
class TListReading;
class TDataSource;
class TDateInput;
class TMeLabel;
class TtsQuery;
struct TGridCell;

// Which key kinds the page has.
struct TLoadCertKinds {
  bool IssueDate = false;
  bool IssueNumber = false;
  bool ChartNo = false;
  bool Patient = false;
  bool Sex = false;
  bool Age = false;
  bool RegiNum = false;
};

class TfmLoadCert : public QDialog {
 public:
  // The search kinds, as the combo box lists them.
  enum TSearchKind : Integer { skIssueDate = 0, skPatient = 1, skChartNo = 2 };
  // The grid's columns, in order.
  enum TColumn : Integer { colBrkDate, colOrderNum, colChartNo, colPatient, colSex, colAge, colRegiNum };
  // The option of the last search kind (room the shared name, user the logged-in user).
  static constexpr const char* kSearchIndexKey = "ZEPRA LOADFORM SEARCH INDEX";

  explicit TfmLoadCert(QWidget* parent = nullptr);
  ~TfmLoadCert() override;

  // What the caller gives before LoadChk.
  void SetTableName(const String& value) { table_name_ = value; }
  const String& TableName() const noexcept { return table_name_; }
  // The main window's issue date; normalised to yyyy-mm-dd.
  void SetIssueDate(const String& value);
  const String& IssueDate() const noexcept { return issue_date_; }
  void SetKinds(const TLoadCertKinds& kinds) noexcept { kinds_ = kinds; }
  const TLoadCertKinds& Kinds() const noexcept { return kinds_; }
  // The three search values (the issue numbering sets them all to the issue date).
  void SetSearchValues(const String& value);
  const String& SearchValue(Integer index) const {
    return search_values_.at(static_cast<std::size_t>(index));
  }

  // Prepares the list and shows the dialog; mrOk when a certificate was chosen (its keys are in
  // the chosen-certificate keys), mrCancel when the table is empty, unreadable or the user left.
  TModalResult LoadChk();

  Integer SearchKind() const;
  TtsQuery& ListQuery() const noexcept { return *qryDoc_; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void cmdCompleteClick();
  void cmdDeleteClick();
  void cmdCancelClick();
  void BtnSeekClick();
  void cboxSearchChange();
  void edSearchTextKeyDown(int key);
  void sbSearchDateClick();
  void grdDocDrawColumnCell(TGridCell& cell);
  void Panel2Resize();

  // Components.
  TMeLabel* lbTitle() const noexcept { return lbTitle_; }
  QComboBox* cboxSearch() const noexcept { return cboxSearch_; }
  QStackedWidget* pgSearch() const noexcept { return pgSearch_; }
  TDateInput* diSearchDate() const noexcept { return diSearchDate_; }
  QToolButton* sbSearchDate() const noexcept { return sbSearchDate_; }
  QLineEdit* edSearchText() const noexcept { return edSearchText_; }
  QPushButton* BtnSeek() const noexcept { return BtnSeek_; }
  QTableView* grdDoc() const noexcept { return grdDoc_; }
  TDataGridModel& GridModel() const noexcept { return *grid_model_; }
  QWidget* Panel2() const noexcept { return Panel2_; }
  QPushButton* cmdComplete() const noexcept { return cmdComplete_; }
  QPushButton* cmdDelete() const noexcept { return cmdDelete_; }
  QPushButton* cmdCancel() const noexcept { return cmdCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The whole table, newest first.
  void ListAll(const char* orderLine);
  void SetSearchKind(Integer kind);

  TOwned<TtsQuery> qryDoc_;
  TOwned<TtsQuery> qryDel_;
  TOwned<TDataSource> dsDoc_;
  std::unique_ptr<TDataGridModel> grid_model_;
  std::unique_ptr<TListReading> reading_;
  String table_name_;
  String issue_date_;
  TLoadCertKinds kinds_;
  std::array<String, 3> search_values_;

  TMeLabel* lbTitle_ = nullptr;
  QComboBox* cboxSearch_ = nullptr;
  QStackedWidget* pgSearch_ = nullptr;
  TDateInput* diSearchDate_ = nullptr;
  QToolButton* sbSearchDate_ = nullptr;
  QLineEdit* edSearchText_ = nullptr;
  QPushButton* BtnSeek_ = nullptr;
  QTableView* grdDoc_ = nullptr;
  QWidget* Panel2_ = nullptr;
  QPushButton* cmdComplete_ = nullptr;
  QPushButton* cmdDelete_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

// Start-up's instance for the run; null until start-up makes it.
extern TfmLoadCert* fmLoadCert;

}  // namespace halvoy
