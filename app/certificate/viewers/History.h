// The visit history ("과거 내역 조회"): the patient's outpatient visits or inpatient stays over the
// yearly tables, chosen row by row and folded into one visit-date text for the certificate's
// focused field. A window of its own beside the main window, not modal.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/certificate/viewers/FillInViewers.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;
class QWidget;

namespace halvoy {

class TDataGridModel;
class TListReading;
class TDataSource;
class TDateInput;
class TStringList;
class TtsQuery;

// What the history hands to the certificate: the text, whether it is the outpatient mode, the
// number of chosen entries and whether the stay is complete (discharged).
using THistoryHandOver =
    std::function<void(const String& text, bool outpatient, Integer count, bool discharged)>;

// The statement lines of the two searches (dates "yyyy-mm-dd").
std::vector<String> OutpatientSearchLines(const String& chartNo, const String& start, const String& end,
                                          bool descending);
std::vector<String> InpatientSearchLines(const String& chartNo, Integer firstYear, const String& start,
                                         const String& end, const String& sortColumn, bool descending);
// One stay "yyyy-mm-dd~yyyy-mm-dd" as "2024년01월02일-2024년01월05일".
String StayText(const String& entry);

class TfmHistory : public QWidget, public IVisitHistory {
 public:
  // owner: the window the text goes to; the history stays above it while open and, without a
  // stored place, first opens centred over it.
  explicit TfmHistory(THistoryHandOver handOver, QWidget* owner = nullptr);
  ~TfmHistory() override;

  // IVisitHistory.
  bool IsOpen() const override { return open_; }
  void Execute(const String& chartNo, const String& regiNum, Integer firstYear, Integer lastYear) override;

  void FindChartNoByRegiNum();
  void Search();
  void SearchOutpatient();
  void SearchInpatient();

  // Handlers.
  void FormCreate();
  void FormClose();
  void FormDestroy();
  void FormKeyDown(int key);
  void EdBDateKeyPress(int key);
  void EdEDateKeyPress(int key);
  void btnDateClick(int tag);
  void btnSearchClick();
  void rbOpdAdmClick();
  void rbYearClick();
  void GridOpdCellClick();
  void GridOpdTitleClick(const String& fieldName);
  void GridAdmCellClick();
  void GridAdmTitleClick(const String& fieldName);
  void MenuOpdAllClick();
  void MenuOpdUnAllClick();
  void MenuAdmAllClick();
  void MenuAdmUnAllClick();
  void btnMakeTextClick();
  void btnInputClick();
  void btnCloseClick();

  const String& ChartNo() const noexcept { return chart_no_; }
  const String& RegiNum() const noexcept { return regi_num_; }
  Integer FirstYear() const noexcept { return first_year_; }
  const TStringList& SelectedVisits() const noexcept { return *selected_visits_; }
  const TStringList& SelectedStays() const noexcept { return *selected_stays_; }
  bool VisitSortDescending() const noexcept { return visit_sort_descending_; }
  bool StaySortDescending() const noexcept { return stay_sort_descending_; }
  const String& StaySortColumn() const noexcept { return stay_sort_column_; }
  TtsQuery& OpdQuery() const noexcept { return *qryOpd_; }
  TtsQuery& AdmQuery() const noexcept { return *qryAdm_; }
  TDataGridModel& OpdGrid() const noexcept { return *opd_model_; }
  TDataGridModel& AdmGrid() const noexcept { return *adm_model_; }

  // Components.
  QRadioButton* rbOpd() const noexcept { return rbOpd_; }
  QRadioButton* rbAdm() const noexcept { return rbAdm_; }
  QWidget* PnOpd() const noexcept { return PnOpd_; }
  QWidget* PnAdm() const noexcept { return PnAdm_; }
  TDateInput* EdBDate() const noexcept { return EdBDate_; }
  TDateInput* EdEDate() const noexcept { return EdEDate_; }
  TDateInput* EdIWBDate() const noexcept { return EdIWBDate_; }
  TDateInput* EdIWEDate() const noexcept { return EdIWEDate_; }
  QPushButton* btnSearch() const noexcept { return btnSearch_; }
  QTableView* GridOpd() const noexcept { return GridOpd_; }
  QTableView* GridAdm() const noexcept { return GridAdm_; }
  QPlainTextEdit* HistoryMemo() const noexcept { return HistoryMemo_; }
  QLabel* lblCnt() const noexcept { return lblCnt_; }
  QRadioButton* rbYear() const noexcept { return rbYear_; }
  QRadioButton* rbMonth() const noexcept { return rbMonth_; }
  QRadioButton* rbDay() const noexcept { return rbDay_; }
  QPushButton* btnInput() const noexcept { return btnInput_; }
  QPushButton* btnClose() const noexcept { return btnClose_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenLines(TtsQuery& query, const std::vector<String>& lines);
  // The current row's entry ("" when none): a visit's date, or a stay's two dates.
  String OpdEntry() const;
  String AdmEntry() const;
  void Toggle(TStringList& list, const String& entry);
  void Repaint(TDataGridModel& grid);
  void ShowMode();
  void ClearText();

  THistoryHandOver hand_over_;
  bool open_ = true;
  TOwned<TtsQuery> qryLookup_;
  TOwned<TtsQuery> qryOpd_;
  TOwned<TtsQuery> qryAdm_;
  TOwned<TDataSource> dsOpd_;
  TOwned<TDataSource> dsAdm_;
  std::unique_ptr<TDataGridModel> opd_model_;
  std::unique_ptr<TDataGridModel> adm_model_;
  std::unique_ptr<TListReading> reading_;
  String chart_no_;
  String regi_num_;
  Integer last_year_ = 0;
  Integer first_year_ = 0;
  TOwned<TStringList> selected_visits_;
  TOwned<TStringList> selected_stays_;
  // Each chosen stay's length as its own row gave it.
  std::map<String, String> stay_days_;
  bool visit_sort_descending_ = true;
  bool stay_sort_descending_ = true;
  String stay_sort_column_ = "IWDATE";

  QRadioButton* rbOpd_ = nullptr;
  QRadioButton* rbAdm_ = nullptr;
  QWidget* PnOpd_ = nullptr;
  QWidget* PnAdm_ = nullptr;
  TDateInput* EdBDate_ = nullptr;
  TDateInput* EdEDate_ = nullptr;
  TDateInput* EdIWBDate_ = nullptr;
  TDateInput* EdIWEDate_ = nullptr;
  QToolButton* btnFromDate_ = nullptr;
  QToolButton* btnToDate_ = nullptr;
  QToolButton* btnIWFromDate_ = nullptr;
  QToolButton* btnIWToDate_ = nullptr;
  QPushButton* btnSearch_ = nullptr;
  QTableView* GridOpd_ = nullptr;
  QTableView* GridAdm_ = nullptr;
  QMenu* MenuOpd_ = nullptr;
  QMenu* MenuAdm_ = nullptr;
  QPlainTextEdit* HistoryMemo_ = nullptr;
  QPushButton* btnMakeText_ = nullptr;
  QLabel* lblCnt_ = nullptr;
  QRadioButton* rbYear_ = nullptr;
  QRadioButton* rbMonth_ = nullptr;
  QRadioButton* rbDay_ = nullptr;
  QPushButton* btnInput_ = nullptr;
  QWidget* owner_ = nullptr;
  // A place was read from the program's INI file.
  bool placed_ = false;
  QPushButton* btnClose_ = nullptr;
};

// The factory start-up installs: the history of the main window, its text handed to the window.
std::unique_ptr<IVisitHistory> MakeVisitHistory(TfmMain& owner);

}  // namespace halvoy
