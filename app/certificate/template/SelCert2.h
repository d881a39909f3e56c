// The dialog "증명서 서식 선택": another registered template for the main window, beside the registry
// of templates.
#pragma once

#include "app/certificate/template/TemplateRegistry.h"

namespace halvoy {

class TfmSelCert2 : public TTemplateRegistryDialog {
 public:
  explicit TfmSelCert2(QWidget* parent = nullptr);
  ~TfmSelCert2() override;

  // The template the registered list stands on when it opens: the main window's current one.
  const String& TemplateCode() const noexcept { return template_code_; }
  void SetTemplateCode(const String& code) { template_code_ = code; }

  void FormShow();
  // Chooses the registered list's template: CurrentTemplate's code, name, file name and start
  // date (the page reads the layout again), then OK.
  void BtnOKClick();
  void BtnCancelClick();
  void BtnAddTemplateClick();
  void sbAddClick();
  void sbAddAllClick();
  void BtnDeleteClick();
  void BtnDeleteAllClick();
  void MenuChangeSequenceClick();
  void GridTemplateTitleClick(Integer column);
  void GridDocLibTitleClick(Integer column);
  void btnTSearchClick();
  void btnLSearchClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // Enter in the registered list closes the dialog without a choice.
  void TemplateListEnter() override { BtnCancelClick(); }
  void TemplateListOpened() override;
  void ShowStep() override { FormShow(); }

 private:
  String template_code_;
};

// The dialog start-up creates for the run; null until then.
extern TfmSelCert2* fmSelCert2;

}  // namespace halvoy
