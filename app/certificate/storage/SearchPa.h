// The search across templates ("환자별 증명서 조회"): the certificates of every registered template
// whose table exists, by issue-date range and a patient's name or chart number, newest first, in
// one statement. The choice names the template and the certificate's keys.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;

namespace halvoy {

class TDataGridModel;
class TListReading;
class TDataSource;
class TDateInput;
class TtsQuery;

// A registered template whose certificate table exists.
struct TSearchTemplate {
  String Code;
  String FileName;
  String Name;
};

// The certificate the user chose: the template's code and the keys of the row; the template's file
// name tells the table the row came from.
struct TSearchChoice {
  String Code;
  String FileName;
  String IssueDate;
  String IssueNumber;
  String ChartNo;
  String PatientName;
};

class TfrmSearchPa : public QDialog {
 public:
  explicit TfrmSearchPa(QWidget* parent = nullptr);
  ~TfrmSearchPa() override;

  const TSearchChoice& Choice() const noexcept { return choice_; }
  const std::vector<TSearchTemplate>& Templates() const noexcept { return templates_; }
  TtsQuery& ResultQuery() const noexcept { return *qrySearch_; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void btnSearchClick();
  void m_edSearchKeyPress(int key);
  void grdDocDblClick();
  void OKBtnClick();
  void sbtnDate1Click();
  void sbtnDate2Click();
  // Centres the progress panel, brings it to the front and paints it.
  void InitProgressBarForEachItem();
  // Whether the table has the column, asked of the catalogue.
  bool ChekcExistField(const String& column, const String& table);
  void ListClear();

  // Components.
  TDateInput* dtpDrDate1() const noexcept { return dtpDrDate1_; }
  TDateInput* dtpDrDate2() const noexcept { return dtpDrDate2_; }
  QToolButton* sbtnDate1() const noexcept { return sbtnDate1_; }
  QToolButton* sbtnDate2() const noexcept { return sbtnDate2_; }
  QLineEdit* m_edSearch() const noexcept { return m_edSearch_; }
  QRadioButton* rbPatient() const noexcept { return rbPatient_; }
  QRadioButton* rbChart() const noexcept { return rbChart_; }
  QPushButton* btnSearch() const noexcept { return btnSearch_; }
  QTableView* grdDoc() const noexcept { return grdDoc_; }
  TDataGridModel& GridModel() const noexcept { return *grid_model_; }
  QFrame* pnProgress() const noexcept { return pnProgress_; }
  QPushButton* OKBtn() const noexcept { return OKBtn_; }
  QPushButton* CancelBtn() const noexcept { return CancelBtn_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Reads the registered templates whose certificate table exists.
  void ReadTemplates();
  // The statement over every template's table; empty when no table can match.
  std::vector<String> SearchStatement();

  TOwned<TtsQuery> qrySearch_;
  TOwned<TDataSource> dsSearch_;
  std::unique_ptr<TDataGridModel> grid_model_;
  std::unique_ptr<TListReading> reading_;
  std::vector<TSearchTemplate> templates_;
  TSearchChoice choice_;

  TDateInput* dtpDrDate1_ = nullptr;
  TDateInput* dtpDrDate2_ = nullptr;
  QToolButton* sbtnDate1_ = nullptr;
  QToolButton* sbtnDate2_ = nullptr;
  QLineEdit* m_edSearch_ = nullptr;
  QRadioButton* rbPatient_ = nullptr;
  QRadioButton* rbChart_ = nullptr;
  QPushButton* btnSearch_ = nullptr;
  QTableView* grdDoc_ = nullptr;
  QFrame* pnProgress_ = nullptr;
  QLabel* lbProgress_ = nullptr;
  QPushButton* OKBtn_ = nullptr;
  QPushButton* CancelBtn_ = nullptr;
};

// Start-up's instance for the run; null until start-up makes it.
extern TfrmSearchPa* frmSearchPa;

}  // namespace halvoy
