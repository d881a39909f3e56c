// The insurer finder "조합기호 불러오기": table JOHAP by insurer code or name; the chosen code is
// the result.
#pragma once

#include "app/certificate/fillin/FindDialog.h"

namespace halvoy {

class TfmFindUnion : public TFindDialog {
 public:
  // A chosen code is at most this many bytes.
  static constexpr Integer kUnionCodeBytes = 20;

  explicit TfmFindUnion(QWidget* parent = nullptr);
  ~TfmFindUnion() override;

  // U_CODE of the row taken; the caller uses it after OK.
  String UnionCode;

  void FormCreate();
  void FormDestroy();
  void edCodeChange();
  void m_dbgridTitleClick(Integer column);
  void cboxSearchChange();
  void m_dbgridDblClick();
  void m_dbgridKeyDown();
  void cmdCancelClick() { CancelBtnClick(); }

 protected:
  void FormShow() override { edCodeChange(); }
  void Search() override { edCodeChange(); }
  void TitleClick(Integer column) override { m_dbgridTitleClick(column); }
  void ComboChange() override { cboxSearchChange(); }
  void GridEnter() override { m_dbgridKeyDown(); }
  void GridDblClick() override { m_dbgridDblClick(); }
  void OKBtnClick() override { m_dbgridDblClick(); }
};

extern TfmFindUnion* fmFindUnion;

}  // namespace halvoy
