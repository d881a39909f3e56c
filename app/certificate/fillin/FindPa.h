// The patient finder "환자정보 불러오기": the patient table by chart number or name, a tab per
// insurance kind; the chosen patient's chart number is the result.
#pragma once

#include "app/certificate/fillin/FindDialog.h"

class QTabBar;

namespace halvoy {

class TDataSet;
class TField;
class TStringField;

class TfmFindPa : public TFindDialog {
 public:
  // The tabs: 0 every patient, 1..7 those with that UDEPT.
  static constexpr Integer kTabCount = 8;
  // A chosen chart number is at most this many bytes.
  static constexpr Integer kChartNoBytes = 20;

  explicit TfmFindPa(QWidget* parent = nullptr);
  ~TfmFindPa() override;

  // CNO of the row taken; the caller uses it after OK when it is not empty.
  String ChartNo;

  QTabBar* Tab() const noexcept { return m_tab_; }

  void FormCreate();
  void FormDestroy();
  // The search: from a tab change the first line is upper case.
  void m_edSearchChange(bool fromTab = false);
  void m_gridPaTitleClick(Integer column);
  void cboxSearchChange();
  void m_tabChange();
  void m_gridPaDblClick();
  // Enter in the grid.
  void m_gridPaKeyDown();

 protected:
  void FormShow() override;
  void Search() override { m_edSearchChange(); }
  void TitleClick(Integer column) override { m_gridPaTitleClick(column); }
  void ComboChange() override { cboxSearchChange(); }
  void GridEnter() override { m_gridPaKeyDown(); }
  void GridDblClick() override { m_gridPaDblClick(); }
  void OKBtnClick() override { m_gridPaDblClick(); }
  // F6 searches by name, F7 by chart number.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // GENDER2: "남" for a GENDER of M in either case, "여" otherwise.
  void QueryCalcFields(TDataSet* dataSet);
  void TakeChartNo();

  QTabBar* m_tab_ = nullptr;
  TField* gender_ = nullptr;
  // gender_ when it is exactly a text field, whose AsString is its GetValue; null otherwise.
  TStringField* gender_text_field_ = nullptr;
  // GENDER's text of the record being calculated, kept for its buffer.
  String gender_text_;
  TField* gender2_ = nullptr;
  // GENDER2's two values as its buffer holds them, zeros to the field's size.
  String male_data_;
  String female_data_;
};

// Made once by start-up; null until then.
extern TfmFindPa* fmFindPa;

}  // namespace halvoy
