// The doctor list "의사목록": the clinic's doctors from USERINFO, with their specialist licence and
// specialty where the table has those columns; the chosen doctor's texts are the results.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QPushButton;
class QTableView;

namespace halvoy {

class TDataGridModel;
class TListReading;
class TDataSource;
class TMeLabel;
class TtsQuery;
struct TGridCell;

class TfrmDoctorList : public QDialog {
 public:
  explicit TfrmDoctorList(QWidget* parent = nullptr);
  ~TfrmDoctorList() override;

  // The chosen doctor, kept between showings until taken again or cleared by the main window.
  String DoctorName;     // UNAME
  String License;        // LICENSE
  String SpLicense;      // SPLICENSE
  String SpSubjectName;  // the specialty's name of SPSUBJECT; empty for none

  TMeLabel* TitleLabel() const noexcept { return title_; }
  QTableView* Grid() const noexcept { return m_dbgrid_; }
  TDataGridModel& GridModel() const noexcept { return *model_; }
  QPushButton* OKBtn() const noexcept { return ok_button_; }
  QPushButton* CancelBtn() const noexcept { return cancel_button_; }

  void FormCreate();
  void FormShow();
  void m_dbgridDblClick();
  void OKBtnClick() { m_dbgridDblClick(); }
  void CancelBtnClick();
  void m_dbgridDrawColumnCell(TGridCell& cell) const;

 protected:
  void showEvent(QShowEvent* event) override;
  // FormKeyDown: Esc without Ctrl closes.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TOwned<TtsQuery> query_;
  std::unique_ptr<TListReading> reading_;
  TOwned<TDataSource> source_;
  TDataGridModel* model_ = nullptr;
  TMeLabel* title_ = nullptr;
  QTableView* m_dbgrid_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};

// The doctor list's query, made by its creation; null without a doctor list.
extern TtsQuery* DoctorListQuery;
// Made once by start-up; null until then.
extern TfrmDoctorList* frmDoctorList;

// The text the list shows and takes for a stored specialty: its name; empty text for none. A
// number the specialty table does not hold has no name: the grid shows it as stored, and taking
// the doctor gives empty text.
String SpecialtyText(const String& stored);

}  // namespace halvoy
