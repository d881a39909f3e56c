// The symptom finder "증상 불러오기": the clinic's symptom texts (shared and the base-data user's),
// matched anywhere in their code or text; rows clicked become lines of a certificate's memo.
#pragma once

#include "app/certificate/fillin/FindDialog.h"

namespace halvoy {

class TDIDOSMemo;

class TfmFindPhe : public TFindDialog {
 public:
  explicit TfmFindPhe(QWidget* parent = nullptr);
  ~TfmFindPhe() override;

  // UCODE of the row taken.
  String SymptomCode;

  // Shows the dialog modally; a click on a row, and OK, add its text to target. True when it
  // closed with OK.
  bool Execute(TDIDOSMemo* target);

  // The sort directions, flipped by each click on their column's title.
  bool CodeDescending() const noexcept { return code_descending_; }
  bool NameDescending() const noexcept { return name_descending_; }

  void FormCreate();
  void FormDestroy();
  void m_edSearchChange();
  void m_dbgridTitleClick(Integer column);
  void cboxSearchChange();
  void m_dbgridCellClick();
  void cmdCompleteClick();
  void cmdCancelClick() { CancelBtnClick(); }
  // A double click on the grid or the form, and Enter in the grid.
  void FormDblClick();

 protected:
  void FormShow() override;
  void Search() override { m_edSearchChange(); }
  void TitleClick(Integer column) override { m_dbgridTitleClick(column); }
  void ComboChange() override { cboxSearchChange(); }
  void GridEnter() override { FormDblClick(); }
  void GridDblClick() override { FormDblClick(); }
  void OKBtnClick() override { cmdCompleteClick(); }
  void GridCellClick() override { m_dbgridCellClick(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void AddSymptom();

  TDIDOSMemo* target_ = nullptr;
  // Both start ascending; the title click that showing performs flips its column's.
  bool code_descending_ = false;
  bool name_descending_ = false;
};

extern TfmFindPhe* fmFindPhe;

}  // namespace halvoy
