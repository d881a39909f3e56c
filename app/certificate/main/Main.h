// The certificate window: toolbar, option bar, the work area holding the page, menus and status
// bar. Its handlers are spread over several files by subject: MainCreate.cpp (its making and end),
// Main.cpp (showing, closing, view, navigation, fields), MainSaving.cpp, MainFillIn.cpp,
// MainStored.cpp, MainPrinting.cpp, MainRegistry.cpp and MainConfig.cpp.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace halvoy {

class TCertificatePage;
struct TClinicTexts;
struct THospitalInfo;
class TDateInput;
class TFont;
class THintDesign;
class TMeStatusBar;
class TStringList;
class TtsQuery;

// A row of the paper table: its name, width and height in inches and height / width.
struct TPaperSize {
  const char* Name;
  double Width;
  double Height;
  double Aspect;
};
inline constexpr TPaperSize PaperSizes[] = {
    {"  A4  ", 7.267716535, 10.69291339, 1.471289275},
    {" A4x2 ", 7.267716535, 21.38582678, 2.94257855},
    {"Letter", 7.5, 10, 1.333333333},
    {"Legal ", 7.5, 13, 1.733333333},
    {"  B5  ", 6.165354331, 9.11811024, 1.478927204},
    {"Executive", 6.25, 9.5, 1.52},
    {"  A5  ", 4.826771654, 7.267716535, 1.505709625},
};

// The page at 100 %: 564 pixels wide.
inline constexpr Integer PageWidth100 = 564;
// The view-rate box's indices into ViewRates (CommonRoutines.h): 0 to 8 fixed rates, then the two
// fit modes.
inline constexpr Integer ViewRateIndex100 = 4;
inline constexpr Integer ViewRateIndexFitWidth = 9;
inline constexpr Integer ViewRateIndexFitPage = 10;

// The toolbar's modes, the tags of the "도구모음" items.
enum TToolBarMode : Integer { tmNone = 0, tmPicture = 1, tmDesc = 2, tmPicNDesc = 3 };

// What a field control of the page does on the window's behalf; set by kind at each build.
struct TFieldHooks {
  // What a double click on the field runs.
  enum TDblClick {
    dcNone,
    dcField,
    dcDoctor,
    dcPatientInfo,
    dcUnion,
    dcDisease,
    dcPhenom,
    dcHistory,
    dcReference
  };
  Integer Kind = -1;
  Integer Index = 0;  // 1-based, in the kind's list
  bool Enter = false;
  bool Exit = false;
  bool KeyDown = false;
  bool KeyPress = false;
  bool TrackLine = false;
  TDblClick DblClick = dcNone;
  QMenu* Popup = nullptr;
};

class TfmMain : public QMainWindow {
 public:
  // Creation: reads the window's settings, makes the clinic's hidden controls and sizes the page.
  explicit TfmMain(QWidget* parent = nullptr);
  // Destruction: writes the window's settings and the clinic record's options.
  ~TfmMain() override;
  TfmMain(const TfmMain&) = delete;
  TfmMain& operator=(const TfmMain&) = delete;

  // --- values of the window -------------------------------------------------------------------
  TCertificatePage& Page() const { return *page_; }
  QWidget* PagePanel() const { return page_panel_; }
  TtsQuery& Query() const { return *query_; }    // the main query
  TtsQuery& Query2() const { return *query2_; }  // the second query
  TStringList& SettledKeys() const { return *settled_keys_; }
  THintDesign& HintDesign() const { return *hint_design_; }
  // The window's font ([FONT] of the INI file); setting it applies it to the window.
  const TFont& MainFont() const { return *font_; }
  void SetMainFont(const TFont& font);
  // The command line after the program's name, read at creation; tests set their own.
  std::vector<String> Arguments;
  bool TwoPage = false;
  bool PageBuilt = false;
  bool Clearing = false;
  Integer PrinterDpiX = 0;
  Integer PrinterDpiY = 0;
  Integer CountStartYear = 0;
  Integer CountEndYear = 0;

  // --- components -----------------------------------------------------------------------------
  QWidget* PanelToolBar() const { return panel_tool_bar_; }
  QToolBar* ToolBar() const { return tool_bar_; }
  QAction* TBtnSelect() const { return tbtn_select_; }
  QAction* TBtnInit() const { return tbtn_init_; }
  QAction* TBtnLoad() const { return tbtn_load_; }
  QAction* TBtnSave() const { return tbtn_save_; }
  QAction* TBtnPhenom() const { return tbtn_phenom_; }
  QAction* TBtnDisease() const { return tbtn_disease_; }
  QAction* TBtnUnion() const { return tbtn_union_; }
  QAction* TBtnOrderNum() const { return tbtn_order_num_; }
  QAction* TBtnPatientInfo() const { return tbtn_patient_info_; }
  QAction* TBtnTreatment() const { return tbtn_treatment_; }
  QAction* tbtnSearchPatient() const { return tbtn_search_patient_; }
  QAction* TBtnRefOpen() const { return tbtn_ref_open_; }
  QAction* TBtnRefSave() const { return tbtn_ref_save_; }
  QAction* TBtnConfig() const { return tbtn_config_; }
  QAction* TBtnPrint() const { return tbtn_print_; }
  QAction* TBtnClose() const { return tbtn_close_; }
  // The tool button that shows an action of the toolbar.
  QToolButton* ToolButton(QAction* action) const;

  QWidget* PanelOption() const { return panel_option_; }
  QCheckBox* ChkPrintFirstPageA4() const { return chk_print_first_page_a4_; }
  QSpinBox* SEditPrintCount() const { return sedit_print_count_; }
  QComboBox* CBoxViewRate() const { return cbox_view_rate_; }
  TDateInput* DInputDate() const { return dinput_date_; }
  QToolButton* SBtnDate() const { return sbtn_date_; }
  QPushButton* BtnApply() const { return btn_apply_; }

  QScrollArea* WorkArea() const { return work_area_; }
  TMeStatusBar* StatusBar() const { return status_bar_; }

  // Main menu.
  QAction* MenuFormSelect() const { return menu_form_select_; }
  QAction* MenuFormInit() const { return menu_form_init_; }
  QAction* MenuFormLoad() const { return menu_form_load_; }
  QAction* MenuFormSave() const { return menu_form_save_; }
  QAction* MenuFormPrint() const { return menu_form_print_; }
  QAction* MenuFormClose() const { return menu_form_close_; }
  QAction* MenuInfoAddPhenom() const { return menu_info_add_phenom_; }
  QAction* MenuInfoAddDisease() const { return menu_info_add_disease_; }
  QAction* MenuInfoAddUnion() const { return menu_info_add_union_; }
  QAction* MenuInfoAddOrderNum() const { return menu_info_add_order_num_; }
  QAction* MenuInfoAddPatientInfo() const { return menu_info_add_patient_info_; }
  QAction* MenuInfoSearchPatient() const { return menu_info_search_patient_; }
  QAction* MenuRefDataLoad() const { return menu_ref_data_load_; }
  QAction* MenuRefDataSave() const { return menu_ref_data_save_; }
  QAction* MenuToolConfig() const { return menu_tool_config_; }
  QAction* MenuViewToolBarNone() const { return menu_view_tool_bar_none_; }
  QAction* MenuViewToolBarPicture() const { return menu_view_tool_bar_picture_; }
  QAction* MenuViewToolBarDesc() const { return menu_view_tool_bar_desc_; }
  QAction* MenuViewToolBarPicNDesc() const { return menu_view_tool_bar_pic_n_desc_; }
  QMenu* MenuViewToolBarDescPosition() const { return menu_view_tool_bar_desc_position_; }
  QAction* MenuViewToolBarDescPositionBottom() const { return menu_view_tool_bar_desc_position_bottom_; }
  QAction* MenuViewToolBarDescPositionRight() const { return menu_view_tool_bar_desc_position_right_; }
  QAction* MenuViewStatusBar() const { return menu_view_status_bar_; }
  // The view-rate items, tag = index 0 to 10 (MenuViewRate50 ... MenuViewRateHeight).
  QAction* MenuViewRate(Integer index) const;
  QAction* MenuHelpTamrik() const { return menu_help_tamrik_; }
  QAction* MenuHelpVelmora() const { return menu_help_velmora_; }
  QAction* MenuHelpAbout() const { return menu_help_about_; }

  // Pop-up menus: the work area's and the ones the fields carry.
  QMenu* MenuPopup() const { return menu_popup_; }
  QAction* MenuPopupFormOther() const { return menu_popup_form_other_; }
  QAction* MenuPopupFormInit() const { return menu_popup_form_init_; }
  QAction* MenuPopupFormLoad() const { return menu_popup_form_load_; }
  QAction* MenuPopupFormSave() const { return menu_popup_form_save_; }
  QAction* MenuPopupFormPrint() const { return menu_popup_form_print_; }
  QAction* MenuPopupClose() const { return menu_popup_close_; }
  QMenu* MenuPopupViewRate() const { return menu_popup_view_rate_; }
  QMenu* MenuDiag() const { return menu_diag_; }
  QAction* MenuDiagDelete() const { return menu_diag_delete_; }
  QAction* MenuDiagDeleteAll() const { return menu_diag_delete_all_; }
  QAction* MenuDiagSelectAll() const { return menu_diag_select_all_; }
  QAction* MenuDisease() const { return menu_disease_; }
  QMenu* MenuPhenom() const { return menu_phenom_; }
  QAction* MenuPhenomDelete() const { return menu_phenom_delete_; }
  QAction* MenuPhenomDeleteAll() const { return menu_phenom_delete_all_; }
  QAction* MenuPhenomSelectAll() const { return menu_phenom_select_all_; }
  QAction* MenuSymptom() const { return menu_symptom_; }
  QMenu* MenuPatientInfo() const { return menu_patient_info_; }
  QAction* MenuPatientInfoAdd() const { return menu_patient_info_add_; }
  QAction* PopupSep1() const { return popup_sep1_; }
  QAction* MenuChartLoad() const { return menu_chart_load_; }
  QAction* MenuPopupJsDate() const { return menu_popup_js_date_; }
  QMenu* MenuUnion() const { return menu_union_; }
  QAction* MenuUnionAdd() const { return menu_union_add_; }

  // --- life (Main.cpp) ------------------------------------------------------------------------
  void FormShow();
  // The close question; true lets the window close.
  bool FormCloseQuery();

  // --- page and view (Main.cpp) ---------------------------------------------------------------
  // Builds the page of CurrentTemplate from its TEMPLATE row. False when the row could not be read
  // (the clerk was told): the command stops there, as the page stays as it was.
  bool BuildPage();
  void ResetPageModel();
  void SetupPageSize();
  void ApplyViewRate(Integer index);
  void CenterPage();
  // The aspect of the page's paper row.
  double PageAspect() const;

  // --- handlers of this window (Main.cpp) -----------------------------------------------------
  void TBtnSelectClick();
  void TBtnInitClick();
  void TBtnCloseClick();
  void MenuViewRateClick(QAction* item);
  void CBoxViewRateChange();
  void MenuViewToolBarClick(Integer tag);
  void MenuViewToolBarDescPositionBottomClick();
  void MenuViewToolBarDescPositionRightClick();
  void MenuViewStatusBarClick();
  void MenuHelpClick(Integer tag);
  void edDayChange();
  void WorkAreaResize();
  void StatusBarResize();
  // Handled keys of the window's key preview; true when the key was used.
  bool FormKeyDown(QKeyEvent& event);
  // One line of the work area per wheel turn, whatever has the focus.
  void FormMouseWheel(Integer wheelDelta);

  // --- field handlers (Main.cpp) --------------------------------------------------------------
  void FieldEnter(QWidget& field);
  // Enter moves on as Tab does, unless a memo has room for another line; true when it took Enter.
  bool FieldKeyPress(QWidget& field, QKeyEvent& event);
  void TrackMemoLine(QWidget& memo);
  bool FocusFieldAt();
  // The page's kind and 1-based index of a field control; {-1, 0} for another widget.
  std::pair<Integer, Integer> FieldKindOf(const QWidget& field) const;
  // The hooks of a field control (or of the viewport of a memo); null for another widget.
  const TFieldHooks* FieldHooks(const QObject* widget) const;

  // --- saving and storage tables (MainSaving.cpp) ---------------------------------------------
  void TBtnSaveClick();
  void TBtnOrderNumClick();
  bool SaveWithChecks(bool showNotice);
  bool AssignIssueNumber();
  // which: 0 the certificate table, 1 the reference-text table.
  bool SaveDocument(Integer which);
  void CreateDocumentTable(Integer which);
  bool CheckPrimaryKey(const String& table, const String& column);
  void InsertDocument(const String& table, Integer which);
  void UpdateDocument(const String& table, Integer which);
  void AddLicenseColumn(const String& table);
  void LoadDocument(Integer which);

  // --- fill-in (MainFillIn.cpp) ---------------------------------------------------------------
  void TBtnPhenomClick();
  void TBtnDiseaseClick();
  void TBtnUnionClick();
  void TBtnPatientInfoClick();
  void TBtnTreatmentClick();
  void MenuDiagDeleteClick();
  void MenuDiagDeleteAllClick();
  void MenuDiagSelectAllClick();
  void MenuPhenomDeleteClick();
  void MenuPhenomDeleteAllClick();
  void MenuPhenomSelectAllClick();
  void MenuPopupJsDateClick();
  void MenuChartLoadClick();
  void SBtnDateClick();
  // Enter in the work date; true when the key was used.
  bool DInputDateKeyDown(QKeyEvent& event);
  void LoadPatient(const String& chartNo);
  void LoadChartPatient();
  void LoadUnion(const String& unionCode);
  void SelectDoctor(QWidget& field);
  bool ExpandSymptomCode(Integer line);
  String LookupSymptom(const String& code);
  bool ExpandDiseaseCode(Integer line);
  String LookupDiseaseName(const String& code);
  String LookupDiseaseCode(const String& code);
  void InsertHistoryText(const String& text, bool outpatient, Integer count, bool discharged);
  // The fields' own events, for every field control of the page (the handlers pick their kinds).
  void FieldExit(QWidget& field);
  void FieldDblClick(QWidget& field);
  // A key down in a field, before FieldKeyPress; true when the key was used.
  bool FieldKeyDown(QWidget& field, QKeyEvent& event);

  // --- stored certificates and reference texts (MainStored.cpp) -------------------------------
  void TBtnLoadClick();
  void MenuInfoSearchPatientClick();
  void TBtnRefOpenClick();
  void TBtnRefSaveClick();
  void cmdNormalClick();

  // --- printing (MainPrinting.cpp) ------------------------------------------------------------
  void TBtnPrintClick();
  // page: 0 or 1.
  void PrintPage(Integer page);

  // --- template registry (MainRegistry.cpp) ---------------------------------------------------
  // Runs the second template-choice dialog preset with the code, its cancel button reading the
  // caption; true when a template was chosen (CurrentTemplate holds it), false when cancelled.
  bool ChooseTemplate(const String& presetCode, const String& cancelCaption);

  // --- configuration and About box (MainConfig.cpp) -------------------------------------------
  void TBtnConfigClick();
  void ShowAboutBox();

  // Tests replace the template choice; empty: ChooseTemplate.
  std::function<bool(const String& presetCode, const String& cancelCaption)> OnChooseTemplate;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The codes of a memo's line expanded; false when nothing changed or the lookup was not read.
  bool ExpandCodes(QWidget* field, Integer line);
  // --- making and end (MainCreate.cpp) --------------------------------------------------------
  void FormCreate();
  void FormDestroy();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateOptionBar();
  void CreateWorkArea();
  void ApplyCaptionPosition();
  void SetPageSize(Integer width);
  void SetScrollRanges();
  void EnableKindCommands();
  void AttachFieldHandlers();
  // Moves CurrentTabPosition by step until a field takes the focus, one turn of the table at most;
  // the current position is tried first when asked.
  void StepFocus(Integer step, bool tryCurrentFirst);
  bool InThisWindow(const QObject* object) const;
  // The field control an event went to: the object itself or the memo whose viewport it is.
  QWidget* FieldOf(QObject* object) const;

  TOwned<TtsQuery> query_;
  TOwned<TtsQuery> query2_;
  TOwned<TStringList> settled_keys_;
  std::unique_ptr<TFont> font_;
  THintDesign* hint_design_ = nullptr;  // owned by the window as its child
  std::unique_ptr<TCertificatePage> page_;
  // The field controls of the current page: kind and 1-based index.
  std::unordered_map<const QObject*, TFieldHooks> field_kinds_;
  // The page was built from its layout (a layout with a wrong header leaves an empty page).
  bool page_usable_ = true;
  bool resize_attached_ = false;
  bool close_without_question_ = false;
  bool destroyed_ = false;

  QWidget* panel_tool_bar_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  QAction* tbtn_select_ = nullptr;
  QAction* tbtn_init_ = nullptr;
  QAction* tbtn_load_ = nullptr;
  QAction* tbtn_save_ = nullptr;
  QAction* tbtn_phenom_ = nullptr;
  QAction* tbtn_disease_ = nullptr;
  QAction* tbtn_union_ = nullptr;
  QAction* tbtn_order_num_ = nullptr;
  QAction* tbtn_patient_info_ = nullptr;
  QAction* tbtn_treatment_ = nullptr;
  QAction* tbtn_search_patient_ = nullptr;
  QAction* tbtn_ref_open_ = nullptr;
  QAction* tbtn_ref_save_ = nullptr;
  QAction* tbtn_config_ = nullptr;
  QAction* tbtn_print_ = nullptr;
  QAction* tbtn_close_ = nullptr;

  QWidget* panel_option_ = nullptr;
  QCheckBox* chk_print_first_page_a4_ = nullptr;
  QSpinBox* sedit_print_count_ = nullptr;
  QComboBox* cbox_view_rate_ = nullptr;
  TDateInput* dinput_date_ = nullptr;
  QToolButton* sbtn_date_ = nullptr;
  QPushButton* btn_apply_ = nullptr;

  QScrollArea* work_area_ = nullptr;
  QWidget* page_panel_ = nullptr;
  TMeStatusBar* status_bar_ = nullptr;

  QAction* menu_form_select_ = nullptr;
  QAction* menu_form_init_ = nullptr;
  QAction* menu_form_load_ = nullptr;
  QAction* menu_form_save_ = nullptr;
  QAction* menu_form_print_ = nullptr;
  QAction* menu_form_close_ = nullptr;
  QAction* menu_info_add_phenom_ = nullptr;
  QAction* menu_info_add_disease_ = nullptr;
  QAction* menu_info_add_union_ = nullptr;
  QAction* menu_info_add_order_num_ = nullptr;
  QAction* menu_info_add_patient_info_ = nullptr;
  QAction* menu_info_search_patient_ = nullptr;
  QAction* menu_ref_data_load_ = nullptr;
  QAction* menu_ref_data_save_ = nullptr;
  QAction* menu_tool_config_ = nullptr;
  QActionGroup* tool_bar_modes_ = nullptr;
  QAction* menu_view_tool_bar_none_ = nullptr;
  QAction* menu_view_tool_bar_picture_ = nullptr;
  QAction* menu_view_tool_bar_desc_ = nullptr;
  QAction* menu_view_tool_bar_pic_n_desc_ = nullptr;
  QMenu* menu_view_tool_bar_desc_position_ = nullptr;
  QAction* menu_view_tool_bar_desc_position_bottom_ = nullptr;
  QAction* menu_view_tool_bar_desc_position_right_ = nullptr;
  QAction* menu_view_status_bar_ = nullptr;
  QAction* menu_view_rates_[ViewRateIndexFitPage + 1] = {};
  QAction* menu_help_tamrik_ = nullptr;
  QAction* menu_help_velmora_ = nullptr;
  QAction* menu_help_about_ = nullptr;

  QMenu* menu_popup_ = nullptr;
  QAction* menu_popup_form_other_ = nullptr;
  QAction* menu_popup_form_init_ = nullptr;
  QAction* menu_popup_form_load_ = nullptr;
  QAction* menu_popup_form_save_ = nullptr;
  QAction* menu_popup_form_print_ = nullptr;
  QAction* menu_popup_close_ = nullptr;
  QMenu* menu_popup_view_rate_ = nullptr;
  QMenu* menu_diag_ = nullptr;
  QAction* menu_diag_delete_ = nullptr;
  QAction* menu_diag_delete_all_ = nullptr;
  QAction* menu_diag_select_all_ = nullptr;
  QAction* menu_disease_ = nullptr;
  QMenu* menu_phenom_ = nullptr;
  QAction* menu_phenom_delete_ = nullptr;
  QAction* menu_phenom_delete_all_ = nullptr;
  QAction* menu_phenom_select_all_ = nullptr;
  QAction* menu_symptom_ = nullptr;
  QMenu* menu_patient_info_ = nullptr;
  QAction* menu_patient_info_add_ = nullptr;
  QAction* popup_sep1_ = nullptr;
  QAction* menu_chart_load_ = nullptr;
  QAction* menu_popup_js_date_ = nullptr;
  QMenu* menu_union_ = nullptr;
  QAction* menu_union_add_ = nullptr;
};

// The main window of the run (the first one made), null while none exists.
extern TfmMain* fmMain;

// The clinic record's texts the page's clinic controls show.
TClinicTexts ClinicTextsOf(const THospitalInfo& info);

}  // namespace halvoy
