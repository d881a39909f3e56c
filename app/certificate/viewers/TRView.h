// The prescription viewer "처방조회": a patient's past outpatient and inpatient visits over the
// yearly tables and, for the visit opened, its header, symptoms, special memo, diagnoses and
// prescriptions; the diagnoses of the visits chosen go into the certificate's diagnosis fields.
// A window of its own beside the main window, not modal.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

#include "app/certificate/viewers/FillInViewers.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QWidget;

namespace halvoy {

class TDataGridModel;
class TListReading;
class TDataSource;
class TtsQuery;

// The viewer's own INI file, not the program's: beside the executable, its name with ".INI".
extern String TRViewIniFileName;

// The texts of a visit's header codes; empty for an unknown code. The copayment texts changed on
// 2000-07-01 (visitDate "yyyy-mm-dd").
String ChojaeText(const String& chojae);
String UdeptText(const String& udept);
String JjgubunText(const String& jjgubun, const String& visitDate);

// The statement of the visits of the years first..last (kind 1 inpatient, 2 outpatient, 3 both),
// newest first; only the ordering line when the range is empty.
String VisitListStatement(const String& chartNo, Integer firstYear, Integer lastYear, Integer kind);

class TfmTRView : public QDialog, public IPrescriptionViewer {
 public:
  explicit TfmTRView(QWidget* parent = nullptr);
  ~TfmTRView() override;

  bool IsOpen() const override { return !closed_; }
  String ChartNo() const override { return chart_no_; }
  void Execute(const String& chartNo, const String& regiNum, Integer startYear, Integer endYear,
               const String& today, TDIDOSMemo* diagnoses, TDIDOSMemo* codes) override;

  void SearchVisits();
  void SelectOutInJinryo(Integer tag);
  void dbgridVisitDateDblClick();
  void chkSympDisTrClick();
  void miAllSelClick();
  void miAllUnSelClick();
  void N2Click();
  void N3Click();
  void btnExamViewClick();
  void btnInputClick();
  void btnCloseClick();

  // The years the list covers after Execute.
  Integer FirstYear() const noexcept { return first_year_; }
  Integer LastYear() const noexcept { return last_year_; }
  // The record numbers of the chosen visits, in the order chosen.
  const std::vector<Integer>& Marks() const noexcept { return marks_; }

  QTableView* DbgridVisitDate() const noexcept { return dbgrid_visit_date_; }
  QTableView* DbgridDis() const noexcept { return dbgrid_dis_; }
  QTableView* DbgridTr() const noexcept { return dbgrid_tr_; }
  TDataGridModel& VisitModel() const noexcept { return *visit_model_; }
  TDataGridModel& DisModel() const noexcept { return *dis_model_; }
  TDataGridModel& TrModel() const noexcept { return *tr_model_; }
  QRadioButton* RboOut() const noexcept { return rbo_out_; }
  QRadioButton* RboAdm() const noexcept { return rbo_adm_; }
  QRadioButton* RboTotalOutIn() const noexcept { return rbo_total_; }
  QCheckBox* ChkSymp() const noexcept { return chk_symp_; }
  QCheckBox* ChkDis() const noexcept { return chk_dis_; }
  QWidget* PanPhenom() const noexcept { return pan_phenom_; }
  QPlainTextEdit* PhenomMemo() const noexcept { return phenom_; }
  QPlainTextEdit* SmemoMemo() const noexcept { return smemo_; }
  QStackedWidget* Notebook() const noexcept { return notebook_; }
  // The header's value labels by name ("lblJinryoDate2", "lblROOM3", ...).
  String LabelText(const char* name) const;
  TtsQuery& VisitQuery() const noexcept { return *visit_query_; }
  TtsQuery& TrQuery() const noexcept { return *tr_query_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void ClearHeader();
  void ResetVisit();
  void LoadVisitHeader();
  void LoadSymptoms();
  void LoadSpecialMemo();
  void LoadDiagnoses();
  void LoadPrescriptions(const String& visitDate);
  bool HasVisitRows(Integer year);
  void CopyDiagnosesOf(TtsQuery& query);
  void ToggleMark(Integer row);
  void RedrawMarks();
  void DrawCell(struct TGridCell& cell, const TDataGridModel& grid) const;
  // The diagnosis grid's name column shows the names in the clinic's language.
  void ShowDiseaseNames();
  void ReadLayout();
  void WriteLayout() const;
  // Runs a step that reads the visit list; a failing statement ends it, told as a list not read,
  // and the list stays closed under its mark.
  template <class F>
  void Guarded(F step);

  TOwned<TtsQuery> visit_query_;
  TOwned<TtsQuery> dis_query_;
  TOwned<TtsQuery> tr_query_;
  TOwned<TtsQuery> lookup_query_;
  std::unique_ptr<TListReading> reading_;
  TOwned<TDataSource> visit_source_;
  TOwned<TDataSource> dis_source_;
  TOwned<TDataSource> tr_source_;
  String chart_no_;
  String regi_num_;
  Integer first_year_ = 0;
  Integer last_year_ = 0;
  // The certificate's fields: its page may be built anew while the viewer stays open.
  QPointer<TDIDOSMemo> name_memo_;
  QPointer<TDIDOSMemo> code_memo_;
  Integer kind_ = 3;
  String year_ = "2002";
  String admopd_ = "-1";
  String admno_;
  String wno_;
  std::vector<Integer> marks_;
  bool closed_ = false;
  bool filtering_ = false;

  QTableView* dbgrid_visit_date_ = nullptr;
  QTableView* dbgrid_dis_ = nullptr;
  QTableView* dbgrid_tr_ = nullptr;
  TDataGridModel* visit_model_ = nullptr;
  TDataGridModel* dis_model_ = nullptr;
  TDataGridModel* tr_model_ = nullptr;
  QRadioButton* rbo_out_ = nullptr;
  QRadioButton* rbo_adm_ = nullptr;
  QRadioButton* rbo_total_ = nullptr;
  QCheckBox* chk_symp_ = nullptr;
  QCheckBox* chk_dis_ = nullptr;
  QCheckBox* chk_smemo_ = nullptr;
  QWidget* past_ = nullptr;
  QWidget* pan_phenom_ = nullptr;
  QPlainTextEdit* phenom_ = nullptr;
  QPlainTextEdit* smemo_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  QPushButton* btn_exam_view_ = nullptr;
  QPushButton* btn_input_ = nullptr;
  QPushButton* btn_close_ = nullptr;
};

}  // namespace halvoy
