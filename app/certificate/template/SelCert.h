// The start dialog "진단서 프로그램": the template to work with, chosen once when the program
// starts, beside the registry of templates.
#pragma once

#include "app/certificate/template/TemplateRegistry.h"

namespace halvoy {

class TfmSelCert : public TTemplateRegistryDialog {
 public:
  // Runs FormCreate: widens the certificate tables' insurer-code columns and loads the clinic
  // record for the logged-in user. Database errors rise from the query class.
  explicit TfmSelCert(QWidget* parent = nullptr);
  ~TfmSelCert() override;

  void FormCreate();
  void FormShow();
  // Chooses the registered list's template: CurrentTemplate with its layout text, then OK.
  void BtnSelectClick();
  void BtnCancelClick();
  void BtnFormAddClick();
  void BtnAddClick();
  void BtnAddAllClick();
  // "삭제" (all false) and "전체삭제" (all true).
  void BtnDeleteClick(bool all);
  void MenuDeleteClick();
  void MenuChangeFileSequenceClick();
  void GridTemplateTitleClick(Integer column);
  void GridDocLibTitleClick(Integer column);
  // Tag 0 the registered list, 1 the library.
  void BtnSearchClick(Integer tag);

  TtsQuery* QryInfo() const noexcept { return qry_info_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void TemplateListEnter() override { BtnSelectClick(); }
  void ShowStep() override { FormShow(); }

 private:
  TOwned<TtsQuery> qry_info_;  // the clinic record and the column changes
};

}  // namespace halvoy
