// The configuration dialog "병원정보 및 환경설정": the clinic record for the running program (clinic,
// doctor, issuing user, margins, certificate options, the certificate printer) and the main
// window's fonts and hint look. Main thread only.
#pragma once

#include <QDialog>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

class QButtonGroup;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QFontDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace halvoy {

class TDateInput;
class THintDesign;
class TtsQuery;

// Which of the clinic's institution numbers the number field edits: 1 health insurance
// (YoyangNum), 2 industrial accident (SjNum), 3 car insurance (JbNum).
enum TInstitutionKind : Integer { ikHealth = 1, ikAccident = 2, ikCar = 3 };

class TfmConfig : public QDialog {
 public:
  // Fills the lists of users, institutions and printers; a database error rises and no dialog
  // is made.
  explicit TfmConfig(QWidget* parent = nullptr);
  ~TfmConfig() override;

  // Shows the clinic record and the main window's look (its font, the hint component, its hint
  // switch) modally; institutionKind is the page's hidden institution-number field's. True when
  // confirmed with "확인": HospitalInfo holds the dialog's values, and MainFont, HintFont,
  // HintColor, ChkShadow, HintStyleIndex, ChkShowHint and InstitutionKind are for the caller to
  // apply. False leaves HospitalInfo as the issuer and institution choices left it.
  bool Execute(QWidget& mainWindow, const TFont& mainWindowFont, THintDesign& hint, Integer institutionKind);

  Integer InstitutionKind() const noexcept { return institution_kind_; }
  const TFont& MainFont() const noexcept { return main_font_; }
  const TFont& HintFont() const noexcept { return hint_font_; }
  TColor HintColor() const noexcept { return hint_color_; }
  // RGroupHintStyle's item: 0 rectangle, 1 rounded rectangle, 2 bubble; -1 none.
  Integer HintStyleIndex() const;

  // Handlers. The issuer and institution choices raise a database error to a direct caller; run
  // by their combo boxes, they report it through the application's exception handler.
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void FormKeyDown(QKeyEvent& event);
  void BtnOKClick();
  void CBoxIssuerChange();
  void CBoxYoyangClick();
  void GBoxPatientInfoClick();
  void ListFontClick();
  void BtnSetFontClick();
  void PanBackColorClick();

  // Components, for the caller and tests.
  QTabWidget* PageControl() const noexcept { return pageControl_; }
  QWidget* TabClinic() const noexcept { return tabClinic_; }
  QWidget* TabDetails() const noexcept { return tabDetails_; }
  QWidget* TabDisplay() const noexcept { return tabDisplay_; }
  QComboBox* CBoxIssuer() const noexcept { return cBoxIssuer_; }
  QLineEdit* EdHName() const noexcept { return edHName_; }
  QLineEdit* EdBohum() const noexcept { return edBohum_; }
  QLabel* LabBohumDesc() const noexcept { return labBohumDesc_; }
  QLineEdit* EdLicense() const noexcept { return edLicense_; }
  QLineEdit* EdDoctor() const noexcept { return edDoctor_; }
  QPlainTextEdit* EdAddress() const noexcept { return edAddress_; }
  QLineEdit* EdTelNumber() const noexcept { return edTelNumber_; }
  TDateInput* EdRegister() const noexcept { return edRegister_; }
  QLineEdit* EdType1() const noexcept { return edType1_; }
  QLineEdit* EdType2() const noexcept { return edType2_; }
  QComboBox* CBoxBCodeID() const noexcept { return cBoxBCodeID_; }
  QComboBox* CBoxYoyang() const noexcept { return cBoxYoyang_; }
  QRadioButton* RBtnJRSPatient() const noexcept { return rBtnJRSPatient_; }
  QRadioButton* RBtnJDSPatient() const noexcept { return rBtnJDSPatient_; }
  QCheckBox* CheckDisease() const noexcept { return checkDisease_; }
  QRadioButton* RGroupDisLangItem(Integer index) const;
  QLineEdit* EdLeftMargin() const noexcept { return edLeftMargin_; }
  QLineEdit* EdTopMargin() const noexcept { return edTopMargin_; }
  QRadioButton* RBtnDate() const noexcept { return rBtnDate_; }
  QRadioButton* RBtnChar() const noexcept { return rBtnChar_; }
  QComboBox* CBoxPrinter() const noexcept { return cBoxPrinter_; }
  QCheckBox* ChkPrintAutoSave() const noexcept { return chkPrintAutoSave_; }
  QCheckBox* ChkPrintQuest() const noexcept { return chkPrintQuest_; }
  QCheckBox* ChkPrintCountQuest() const noexcept { return chkPrintCountQuest_; }
  QListWidget* ListFont() const noexcept { return listFont_; }
  QLabel* LabFontName() const noexcept { return labFontName_; }
  QLabel* LabFontStyle() const noexcept { return labFontStyle_; }
  QLabel* LabFontEffect() const noexcept { return labFontEffect_; }
  QLabel* LabFontSize() const noexcept { return labFontSize_; }
  QPushButton* BtnSetFont() const noexcept { return btnSetFont_; }
  QFrame* PanFontColor() const noexcept { return panFontColor_; }
  QLabel* PanBackColor() const noexcept { return panBackColor_; }
  QRadioButton* RGroupHintStyleItem(Integer index) const;
  QCheckBox* ChkShowHint() const noexcept { return chkShowHint_; }
  QCheckBox* ChkShadow() const noexcept { return chkShadow_; }
  QPushButton* BtnOK() const noexcept { return btnOK_; }
  QPushButton* BtnCancel() const noexcept { return btnCancel_; }
  QFontDialog* FontDialog() const noexcept { return fontDialog_; }
  QColorDialog* ColorDialog() const noexcept { return colorDialog_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildClinicPage();
  void BuildDetailsPage();
  void BuildDisplayPage();
  // The font the list's selection stands for.
  bool HintSelected() const;
  TFont& SelectedFont();
  // The row of the record's printer in the list: the row of its name when the list has it, else
  // its index when the list has that row, else -1.
  Integer RecordPrinterPosition() const;
  // A typed value longer than its field allows: the message, the field focused; true when
  // every value fits.
  bool ValuesFit();
  void CopyIntoRecord() const;

  TOwned<TtsQuery> query_;
  QWidget* main_window_ = nullptr;
  THintDesign* hint_ = nullptr;
  Integer institution_kind_ = 0;
  TFont main_font_;
  TFont hint_font_;
  TColor hint_color_ = clWhite;

  QTabWidget* pageControl_ = nullptr;
  QWidget* tabClinic_ = nullptr;
  QWidget* tabDetails_ = nullptr;
  QWidget* tabDisplay_ = nullptr;
  QComboBox* cBoxIssuer_ = nullptr;
  QLineEdit* edHName_ = nullptr;
  QLineEdit* edBohum_ = nullptr;
  QLabel* labBohumDesc_ = nullptr;
  QLineEdit* edLicense_ = nullptr;
  QLineEdit* edDoctor_ = nullptr;
  QPlainTextEdit* edAddress_ = nullptr;
  QLineEdit* edTelNumber_ = nullptr;
  TDateInput* edRegister_ = nullptr;
  QLineEdit* edType1_ = nullptr;
  QLineEdit* edType2_ = nullptr;
  QComboBox* cBoxBCodeID_ = nullptr;
  QLabel* labYoyang_ = nullptr;
  QComboBox* cBoxYoyang_ = nullptr;
  QGroupBox* gBoxPatientInfo_ = nullptr;
  QRadioButton* rBtnJRSPatient_ = nullptr;
  QRadioButton* rBtnJDSPatient_ = nullptr;
  QCheckBox* checkDisease_ = nullptr;
  QButtonGroup* rGroupDisLang_ = nullptr;
  QLineEdit* edLeftMargin_ = nullptr;
  QLineEdit* edTopMargin_ = nullptr;
  QRadioButton* rBtnDate_ = nullptr;
  QRadioButton* rBtnChar_ = nullptr;
  QComboBox* cBoxPrinter_ = nullptr;
  QCheckBox* chkPrintAutoSave_ = nullptr;
  QCheckBox* chkPrintQuest_ = nullptr;
  QCheckBox* chkPrintCountQuest_ = nullptr;
  QListWidget* listFont_ = nullptr;
  QLabel* labFontName_ = nullptr;
  QLabel* labFontStyle_ = nullptr;
  QLabel* labFontEffect_ = nullptr;
  QLabel* labFontSize_ = nullptr;
  QPushButton* btnSetFont_ = nullptr;
  QFrame* panFontColor_ = nullptr;
  QLabel* panBackColor_ = nullptr;
  QButtonGroup* rGroupHintStyle_ = nullptr;
  QCheckBox* chkShowHint_ = nullptr;
  QCheckBox* chkShadow_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QFontDialog* fontDialog_ = nullptr;
  QColorDialog* colorDialog_ = nullptr;
};

}  // namespace halvoy
