// The disease finder "병명 불러오기": the clinic's disease codes (shared and the base-data user's)
// by code or name, in Korean or English; the rows taken become lines of a certificate's memo.
#pragma once

#include "app/certificate/fillin/FindDialog.h"

class QRadioButton;

namespace halvoy {

class TDIDOSMemo;

class TfmFindDis : public TFindDialog {
 public:
  explicit TfmFindDis(QWidget* parent = nullptr);
  ~TfmFindDis() override;

  // The names taken are English ("영문"); the caller sets it before showing, closing keeps the
  // user's choice.
  bool EnglishNames = false;
  // UCODE of the last row taken with OK or Enter.
  String DiseaseCode;

  // Shows the dialog modally; every row taken adds "[DISCODE] name" to target. True when it
  // closed with OK.
  bool Execute(TDIDOSMemo* target);
  // The same, and each DISCODE to codes unless codes holds it already (then neither is added).
  bool ExecuteWithCodes(TDIDOSMemo* target, TDIDOSMemo* codes);

  QRadioButton* Chk1() const noexcept { return chk1_; }
  QRadioButton* Chk2() const noexcept { return chk2_; }

  void FormCreate();
  void FormDestroy();
  void m_edSearchChange();
  void m_dbgridTitleClick(Integer column);
  void cboxSearchChange();
  void m_dbgridDblClick();
  void m_dbgridKeyDown();
  void OKBtnClick() override;
  void chk1Click();

 protected:
  void FormShow() override;
  void Search() override { m_edSearchChange(); }
  void TitleClick(Integer column) override { m_dbgridTitleClick(column); }
  void ComboChange() override { cboxSearchChange(); }
  void GridEnter() override { m_dbgridKeyDown(); }
  void GridDblClick() override { m_dbgridDblClick(); }
  const char* KindField(Integer kind) const override;
  // FormClose: the "영문" choice stays in EnglishNames.
  void done(int result) override;

 private:
  bool Run(TDIDOSMemo* target, TDIDOSMemo* codes);
  // The opening statement: every code of the two users, by code.
  void OpenAll();
  void TakeRow();
  // The name column, wherever the user's grid state put it, shows the English or the Korean names.
  void ShowNames(bool english);

  QRadioButton* chk1_ = nullptr;
  QRadioButton* chk2_ = nullptr;
  TDIDOSMemo* target_ = nullptr;
  TDIDOSMemo* codes_ = nullptr;
};

// Whether the code memo's text holds code as one of its codes (the codes stand between line ends
// and blanks).
bool CodeMemoHolds(const String& memoText, const String& code);

extern TfmFindDis* fmFindDis;

}  // namespace halvoy
