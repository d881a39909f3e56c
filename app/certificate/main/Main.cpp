#include "app/certificate/main/Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/main/MainConsts.h"
#include "app/certificate/main/MainImages.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/MainFontSettings.h"
#include "app/certificate/page/PrinterDpi.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/StoredDialogs.h"
#include "app/certificate/template/TemplateBuild.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/HintDesign.h"
#include "app/foundation/controls/MeStatusBar.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/routines/ProgramClock.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/PositionStore.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmMain* fmMain = nullptr;

namespace {

using namespace main_texts;

constexpr char kToolBarSection[] = "TOOLBAR";
constexpr char kStatusBarSection[] = "StatusBar";
constexpr char kLastFormSection[] = "LAST FORM";
constexpr char kPositionSection[] = "CURRENT POSITION";
constexpr char kPositionKey[] = "DOCFORM01";
constexpr int kDesignWidth = 1100;
constexpr int kDesignHeight = 900;
constexpr Integer kChartNoBytes = 20;
// The toolbar's pictures: with captions below them, and alone.
constexpr int kCaptionedIcon = 20;
constexpr int kPlainIcon = 24;

// Kinds the handlers single out.
constexpr Integer kIssueNumberKind = 2;
constexpr Integer kUnionKind = 9;
constexpr Integer kDiagnosisKind = 11;
constexpr Integer kSymptomKind = 12;
constexpr Integer kComboKind = 27;
constexpr Integer kRadioKind = 28;
constexpr Integer kCheckKind = 29;

// The fields whose entering makes their link group the current one.
bool TakesLinkGroup(Integer kind) {
  switch (kind) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
    case 16:
    case 34:
    case 38: return true;
    default: return false;
  }
}

QString Q(const char* cp949) { return ToQString(cp949); }

}  // namespace

TClinicTexts ClinicTextsOf(const THospitalInfo& info) {
  TClinicTexts texts;
  texts.HName = info.HName;
  texts.YoyangNum = info.YoyangNum;
  texts.SjNum = info.SjNum;
  texts.JbNum = info.JbNum;
  texts.DoctorName = info.DoctorName;
  texts.License = info.License;
  texts.RegiNum = info.RegiNum;
  texts.BusinessType = info.BusinessType;
  texts.BusinessItem = info.BusinessItem;
  texts.Address = info.Address;
  texts.TelNo = info.TelNo;
  texts.SpLicense = info.SpLicense;
  texts.SpSubjectName = info.SpSubjectName;
  return texts;
}

// --- creation and destruction -------------------------------------------------------------------

TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(Q(TextIssueCaption));
  for (Integer i = 1; i <= ParamCount(); ++i) Arguments.push_back(ParamStr(i));
  FormCreate();
  qApp->installEventFilter(this);
  if (fmMain == nullptr) fmMain = this;
}

TfmMain::~TfmMain() {
  qApp->removeEventFilter(this);
  if (fmMain == this) fmMain = nullptr;
  FormDestroy();
}

void TfmMain::FormCreate() {
  query_ = MakeOwned<TtsQuery>(nullptr);
  query2_ = MakeOwned<TtsQuery>(nullptr);
  settled_keys_ = MakeOwned<TStringList>();
  font_ = std::make_unique<TFont>();
  hint_design_ = new THintDesign(this);
  TwoPage = false;
  PageBuilt = false;

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateOptionBar();
  CreateWorkArea();

  const TIniFile ini(IniFileName());
  MenuViewToolBarClick(ini.ReadInteger(kToolBarSection, "Status", tmPicNDesc));
  if (ini.ReadBool(kToolBarSection, "Coord", true)) {
    MenuViewToolBarDescPositionBottomClick();
  } else {
    MenuViewToolBarDescPositionRightClick();
  }
  const bool statusBarVisible = ini.ReadBool(kStatusBarSection, "Visible", true);
  menu_view_status_bar_->setChecked(statusBarVisible);
  status_bar_->setVisible(statusBarVisible);

  LoadMainFontSettings(ini, *font_, *hint_design_, *this);
  setFont(font_->ToQFont());
  hint_design_->Loaded();

  LastTemplateCode = ini.ReadInteger(kLastFormSection, "CODE", -1);
  // The window's own bounds until the INI file holds some: room for the whole toolbar and a page
  // at 100 %, within the screen.
  QRect screen(0, 0, kDesignWidth, kDesignHeight);
  if (const QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->availableGeometry();
  setGeometry(screen.x(), screen.y(), std::min(kDesignWidth, screen.width()),
              std::min(kDesignHeight, screen.height()));
  LoadFormPosition(IniFileName(), kPositionSection, kPositionKey, false, false, *this);

  cbox_view_rate_->setCurrentIndex(ViewRateIndex100);

  {
    const TMOption options(kSharedOptionName, kSharedOptionName);
    CountStartYear = options.ReadInteger("CountoSYear", 0);
    CountEndYear = options.ReadInteger("CountoEYear", 0);
  }

  const THourglass hourglass;
  const THospitalInfo& info = HospitalInfo();
  PrintPlacement.PrintOffsetX = DigitsToInt(info.MarginX);
  PrintPlacement.PrintOffsetY = DigitsToInt(info.MarginY);
  AutoIssueNumbers = info.AutoIssueNumber;
  DateFieldsChecked = info.OnsetDateAsDate;
  CurrentLinkGroup = 0;

  resize_attached_ = false;
  const TDateTime today = ProgramNow();
  dinput_date_->setText(ToQString(FormatDateTime("yyyy-mm-dd", today)));
  page_ = std::make_unique<TCertificatePage>(*page_panel_, ClinicTextsOf(info), today);
  resize_attached_ = true;

  ResetPageModel();
  SetupPageSize();
}

void TfmMain::FormDestroy() {
  // Settings are written whatever fails; a destructor cannot report, and the option store and
  // the INI writer log their own errors.
  try {
    TIniFile ini(IniFileName());
    Integer status = tmPicNDesc;
    if (menu_view_tool_bar_none_->isChecked()) {
      status = tmNone;
    } else if (menu_view_tool_bar_picture_->isChecked()) {
      status = tmPicture;
    } else if (menu_view_tool_bar_desc_->isChecked()) {
      status = tmDesc;
    }
    ini.WriteInteger(kToolBarSection, "Status", status);
    ini.WriteBool(kToolBarSection, "Coord", menu_view_tool_bar_desc_position_bottom_->isChecked());
    ini.WriteBool(kStatusBarSection, "Visible", menu_view_status_bar_->isChecked());
    SaveMainFontSettings(ini, *font_, *hint_design_, *this);
    ini.WriteInteger(kLastFormSection, "CODE", LastTemplateCode);
  } catch (const std::exception&) {
  }
  try {
    SaveFormPosition(IniFileName(), kPositionSection, kPositionKey, *this);
  } catch (const std::exception&) {
  }
  try {
    if (HospitalInfoLoadedFor(kSharedOptionName, CurrentUserID()))
      SaveHospitalInfo(kSharedOptionName, CurrentUserID());
  } catch (const std::exception&) {
  }
  field_kinds_.clear();
  page_.reset();
  query2_.reset();
  query_.reset();
  settled_keys_.reset();
}

void TfmMain::SetMainFont(const TFont& font) {
  font_->Assign(font);
  setFont(font_->ToQFont());
}

// --- components ---------------------------------------------------------------------------------

void TfmMain::CreateActions() {
  const auto action = [this](const char* caption, void (TfmMain::*handler)(), QKeySequence shortcut = {}) {
    auto* item = new QAction(Q(caption), this);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    connect(item, &QAction::triggered, this,
            [this, handler] { RunEventHandler([this, handler] { (this->*handler)(); }); });
    return item;
  };
  // The toolbar's buttons.
  tbtn_select_ = action(CapSelect, &TfmMain::TBtnSelectClick);
  tbtn_init_ = action(CapInit, &TfmMain::TBtnInitClick);
  tbtn_load_ = action(CapLoad, &TfmMain::TBtnLoadClick);
  tbtn_save_ = action(CapSave, &TfmMain::TBtnSaveClick);
  tbtn_phenom_ = action(CapPhenom, &TfmMain::TBtnPhenomClick);
  tbtn_disease_ = action(CapDisease, &TfmMain::TBtnDiseaseClick);
  tbtn_union_ = action(CapUnion, &TfmMain::TBtnUnionClick);
  tbtn_order_num_ = action(CapOrderNum, &TfmMain::TBtnOrderNumClick);
  tbtn_patient_info_ = action(CapPatientInfo, &TfmMain::TBtnPatientInfoClick);
  tbtn_treatment_ = action(CapTreatment, &TfmMain::TBtnTreatmentClick);
  tbtn_search_patient_ = action(CapSearchPatient, &TfmMain::MenuInfoSearchPatientClick);
  tbtn_ref_open_ = action(CapRefOpen, &TfmMain::TBtnRefOpenClick);
  tbtn_ref_save_ = action(CapRefSave, &TfmMain::TBtnRefSaveClick);
  tbtn_config_ = action(CapConfig, &TfmMain::TBtnConfigClick);
  tbtn_print_ = action(CapPrint, &TfmMain::TBtnPrintClick);
  tbtn_close_ = action(CapClose, &TfmMain::TBtnCloseClick);
  // Until the first show finds what the user may do.
  for (QAction* button :
       {tbtn_init_, tbtn_load_, tbtn_save_, tbtn_ref_open_, tbtn_ref_save_, tbtn_config_, tbtn_treatment_,
        tbtn_order_num_, tbtn_disease_, tbtn_phenom_, tbtn_union_, tbtn_patient_info_, tbtn_print_}) {
    button->setEnabled(false);
  }

  // The main menu's items.
  menu_form_select_ = action(CapSelect, &TfmMain::TBtnSelectClick);
  menu_form_init_ = action(CapInit, &TfmMain::TBtnInitClick, QKeySequence(Qt::CTRL | Qt::Key_N));
  menu_form_load_ = action(CapLoad, &TfmMain::TBtnLoadClick, QKeySequence(Qt::CTRL | Qt::Key_O));
  menu_form_save_ = action(CapSave, &TfmMain::TBtnSaveClick, QKeySequence(Qt::CTRL | Qt::Key_S));
  menu_form_print_ = action(CapPrint, &TfmMain::TBtnPrintClick, QKeySequence(Qt::CTRL | Qt::Key_P));
  menu_form_close_ = action(CapClose, &TfmMain::TBtnCloseClick);
  menu_info_add_phenom_ =
      action(MenuTextPhenomAdd, &TfmMain::TBtnPhenomClick, QKeySequence(Qt::CTRL | Qt::Key_F1));
  menu_info_add_disease_ =
      action(MenuTextDiseaseAdd, &TfmMain::TBtnDiseaseClick, QKeySequence(Qt::CTRL | Qt::Key_F2));
  menu_info_add_union_ =
      action(MenuTextUnionAdd, &TfmMain::TBtnUnionClick, QKeySequence(Qt::CTRL | Qt::Key_F3));
  menu_info_add_order_num_ =
      action(CapOrderNum, &TfmMain::TBtnOrderNumClick, QKeySequence(Qt::CTRL | Qt::Key_F4));
  menu_info_add_patient_info_ =
      action(CapPatientInfo, &TfmMain::TBtnPatientInfoClick, QKeySequence(Qt::CTRL | Qt::Key_F5));
  menu_info_search_patient_ =
      action(CapSearchPatient, &TfmMain::MenuInfoSearchPatientClick, QKeySequence(Qt::CTRL | Qt::Key_F6));
  menu_ref_data_load_ = action(CapLoad, &TfmMain::TBtnRefOpenClick);
  menu_ref_data_save_ = action(CapSave, &TfmMain::TBtnRefSaveClick);
  menu_tool_config_ = action(CapConfig, &TfmMain::TBtnConfigClick);

  tool_bar_modes_ = new QActionGroup(this);
  const auto mode = [this](const char* caption, Integer tag) {
    auto* item = new QAction(Q(caption), tool_bar_modes_);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, tag] { MenuViewToolBarClick(tag); });
    return item;
  };
  menu_view_tool_bar_none_ = mode(MenuTextToolBarNone, tmNone);
  menu_view_tool_bar_picture_ = mode(MenuTextToolBarPicture, tmPicture);
  menu_view_tool_bar_desc_ = mode(MenuTextToolBarDesc, tmDesc);
  menu_view_tool_bar_pic_n_desc_ = mode(MenuTextToolBarPicNDesc, tmPicNDesc);
  menu_view_tool_bar_pic_n_desc_->setChecked(true);
  auto* positions = new QActionGroup(this);
  menu_view_tool_bar_desc_position_bottom_ = new QAction(Q(MenuTextDescBottom), positions);
  menu_view_tool_bar_desc_position_right_ = new QAction(Q(MenuTextDescRight), positions);
  for (QAction* item : positions->actions()) item->setCheckable(true);
  menu_view_tool_bar_desc_position_bottom_->setChecked(true);
  connect(menu_view_tool_bar_desc_position_bottom_, &QAction::triggered, this,
          [this] { MenuViewToolBarDescPositionBottomClick(); });
  connect(menu_view_tool_bar_desc_position_right_, &QAction::triggered, this,
          [this] { MenuViewToolBarDescPositionRightClick(); });
  menu_view_status_bar_ = new QAction(Q(MenuTextStatusBar), this);
  menu_view_status_bar_->setCheckable(true);
  menu_view_status_bar_->setChecked(true);
  // The handler toggles the check; the menu's own toggle is taken back first.
  connect(menu_view_status_bar_, &QAction::triggered, this, [this](bool checked) {
    menu_view_status_bar_->setChecked(!checked);
    MenuViewStatusBarClick();
  });
  for (Integer index = 0; index <= ViewRateIndexFitPage; ++index) {
    const TViewRate& rate = ViewRates[static_cast<std::size_t>(index)];
    const QString caption =
        index < ViewRateIndexFitWidth ? QStringLiteral("%1%").arg(rate.Value) : Q(rate.Name);
    auto* item = new QAction(caption, this);
    item->setData(index);
    connect(item, &QAction::triggered, this, [this, item] { MenuViewRateClick(item); });
    menu_view_rates_[index] = item;
  }
  const auto help = [this](const QString& caption, Integer tag) {
    auto* item = new QAction(caption, this);
    connect(item, &QAction::triggered, this,
            [this, tag] { RunEventHandler([this, tag] { MenuHelpClick(tag); }); });
    return item;
  };
  menu_help_tamrik_ = help(QString::fromUtf8("(\xEC\xA3\xBC)Tamrik"), 0);  // (주)Tamrik
  menu_help_velmora_ = help(QStringLiteral("Velmora"), 1);
  menu_help_about_ = help(Q(MenuTextHelpAbout), 2);

  // The pop-up menus' items.
  menu_popup_form_other_ = action(MenuTextPopupOther, &TfmMain::TBtnSelectClick);
  menu_popup_form_init_ = action(MenuTextPopupInit, &TfmMain::TBtnInitClick);
  menu_popup_form_load_ = action(CapLoad, &TfmMain::TBtnLoadClick);
  menu_popup_form_save_ = action(CapSave, &TfmMain::TBtnSaveClick);
  menu_popup_form_print_ = action(MenuTextPopupPrint, &TfmMain::TBtnPrintClick);
  menu_popup_close_ = action(MenuTextPopupClose, &TfmMain::TBtnCloseClick);
  menu_popup_js_date_ = action(MenuTextJsDate, &TfmMain::MenuPopupJsDateClick);
  menu_disease_ = action(MenuTextDiseaseAdd, &TfmMain::TBtnDiseaseClick);
  menu_diag_delete_ =
      action(MenuTextLineDelete, &TfmMain::MenuDiagDeleteClick, QKeySequence(Qt::CTRL | Qt::Key_Delete));
  menu_diag_delete_all_ =
      action(MenuTextDeleteAll, &TfmMain::MenuDiagDeleteAllClick, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  menu_diag_select_all_ =
      action(MenuTextSelectAll, &TfmMain::MenuDiagSelectAllClick, QKeySequence(Qt::CTRL | Qt::Key_A));
  menu_symptom_ = action(MenuTextPhenomAdd, &TfmMain::TBtnPhenomClick);
  menu_phenom_delete_ =
      action(MenuTextLineDelete, &TfmMain::MenuPhenomDeleteClick, QKeySequence(Qt::CTRL | Qt::Key_Delete));
  menu_phenom_delete_all_ =
      action(MenuTextDeleteAll, &TfmMain::MenuPhenomDeleteAllClick, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  menu_phenom_select_all_ =
      action(MenuTextSelectAll, &TfmMain::MenuPhenomSelectAllClick, QKeySequence(Qt::CTRL | Qt::Key_A));
  menu_patient_info_add_ = action(MenuTextPatientInfoAdd, &TfmMain::TBtnPatientInfoClick);
  menu_chart_load_ = action(MenuTextChartLoad, &TfmMain::MenuChartLoadClick);
  menu_union_add_ = action(MenuTextUnionAddPopup, &TfmMain::TBtnUnionClick);
  // The fields' menus act on the field that has the focus.
  for (QAction* item : {menu_diag_delete_, menu_diag_delete_all_, menu_diag_select_all_, menu_phenom_delete_,
                        menu_phenom_delete_all_, menu_phenom_select_all_}) {
    item->setShortcutContext(Qt::WidgetShortcut);
  }
}

void TfmMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  QMenu* form = bar->addMenu(Q(MenuTextForm));
  form->addActions({menu_form_select_, menu_form_init_, menu_form_load_, menu_form_save_});
  form->addSeparator();
  form->addAction(menu_form_print_);
  form->addSeparator();
  form->addAction(menu_form_close_);
  QMenu* info = bar->addMenu(Q(MenuTextInfo));
  info->addActions({menu_info_add_phenom_, menu_info_add_disease_, menu_info_add_union_,
                    menu_info_add_order_num_, menu_info_add_patient_info_});
  info->addSeparator();
  info->addAction(menu_info_search_patient_);
  QMenu* ref = bar->addMenu(Q(MenuTextRefData));
  ref->addActions({menu_ref_data_load_, menu_ref_data_save_});
  QMenu* view = bar->addMenu(Q(MenuTextView));
  QMenu* toolBar = view->addMenu(Q(MenuTextToolBar));
  toolBar->addActions(tool_bar_modes_->actions());
  toolBar->addSeparator();
  menu_view_tool_bar_desc_position_ = toolBar->addMenu(Q(MenuTextDescPosition));
  menu_view_tool_bar_desc_position_->addActions(
      {menu_view_tool_bar_desc_position_bottom_, menu_view_tool_bar_desc_position_right_});
  view->addAction(menu_view_status_bar_);
  view->addSeparator();
  QMenu* rates = view->addMenu(Q(MenuTextViewRate));
  for (QAction* item : menu_view_rates_) rates->addAction(item);
  QMenu* tool = bar->addMenu(Q(MenuTextTool));
  tool->addAction(menu_tool_config_);
  QMenu* helpMenu = bar->addMenu(Q(MenuTextHelp));
  helpMenu->addActions({menu_help_tamrik_, menu_help_velmora_});
  helpMenu->addSeparator();
  helpMenu->addAction(menu_help_about_);

  menu_popup_ = new QMenu(this);
  menu_popup_->addActions({menu_popup_form_other_, menu_popup_form_init_, menu_popup_form_load_,
                           menu_popup_form_save_, menu_popup_form_print_});
  menu_popup_->addSeparator();
  menu_popup_view_rate_ = menu_popup_->addMenu(Q(MenuTextViewRate));
  for (QAction* item : menu_view_rates_) menu_popup_view_rate_->addAction(item);
  menu_popup_->addAction(menu_popup_js_date_);
  menu_popup_->addSeparator();
  menu_popup_->addAction(menu_popup_close_);

  menu_diag_ = new QMenu(this);
  menu_diag_->addAction(menu_disease_);
  menu_diag_->addSeparator();
  menu_diag_->addActions({menu_diag_delete_, menu_diag_delete_all_, menu_diag_select_all_});
  menu_phenom_ = new QMenu(this);
  menu_phenom_->addAction(menu_symptom_);
  menu_phenom_->addSeparator();
  menu_phenom_->addActions({menu_phenom_delete_, menu_phenom_delete_all_, menu_phenom_select_all_});
  menu_patient_info_ = new QMenu(this);
  menu_patient_info_->addAction(menu_patient_info_add_);
  popup_sep1_ = menu_patient_info_->addSeparator();
  menu_patient_info_->addAction(menu_chart_load_);
  menu_union_ = new QMenu(this);
  menu_union_->addAction(menu_union_add_);
}

void TfmMain::CreateToolBar() {
  auto* toolPanel = new QFrame(this);
  toolPanel->setFrameShape(QFrame::StyledPanel);
  toolPanel->setFrameShadow(QFrame::Raised);
  panel_tool_bar_ = toolPanel;
  panel_tool_bar_->setObjectName(QStringLiteral("PanelToolBar"));
  auto* layout = new QHBoxLayout(panel_tool_bar_);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(0);
  tool_bar_ = new QToolBar(panel_tool_bar_);
  tool_bar_->setMovable(false);
  tool_bar_->setFloatable(false);
  // Tight buttons, so pictures and captions fit the heights of the modes.
  tool_bar_->setStyleSheet(
      QStringLiteral("QToolBar { padding: 0px; spacing: 1px; border: none; }"
                     "QToolButton { padding: 1px 3px; }"));
  layout->addWidget(tool_bar_);
  layout->addStretch(1);
  const auto add = [this](QAction* button, TToolBarImage image) {
    button->setIcon(ToolBarIcon(image));
    tool_bar_->addAction(button);
  };
  add(tbtn_select_, tiSelect);
  add(tbtn_init_, tiInit);
  add(tbtn_load_, tiLoad);
  add(tbtn_save_, tiSave);
  tool_bar_->addSeparator();
  add(tbtn_phenom_, tiPhenom);
  add(tbtn_disease_, tiDisease);
  add(tbtn_union_, tiUnion);
  add(tbtn_order_num_, tiOrderNum);
  add(tbtn_patient_info_, tiPatientInfo);
  add(tbtn_treatment_, tiTreatment);
  add(tbtn_search_patient_, tiSearchPatient);
  tool_bar_->addSeparator();
  add(tbtn_ref_open_, tiRefOpen);
  add(tbtn_ref_save_, tiRefSave);
  tool_bar_->addSeparator();
  add(tbtn_config_, tiConfig);
  add(tbtn_print_, tiPrint);
  add(tbtn_close_, tiClose);
}

void TfmMain::CreateOptionBar() {
  auto* optionPanel = new QFrame(this);
  optionPanel->setFrameShape(QFrame::StyledPanel);
  optionPanel->setFrameShadow(QFrame::Raised);
  panel_option_ = optionPanel;
  panel_option_->setObjectName(QStringLiteral("PanelOption"));
  auto* layout = new QHBoxLayout(panel_option_);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(6);
  chk_print_first_page_a4_ = new QCheckBox(Q(TextPrintFirstPageA4), panel_option_);
  chk_print_first_page_a4_->setVisible(false);
  sedit_print_count_ = new QSpinBox(panel_option_);
  sedit_print_count_->setRange(1, 20);
  sedit_print_count_->setValue(1);
  cbox_view_rate_ = new QComboBox(panel_option_);
  for (const TViewRate& rate : ViewRates) cbox_view_rate_->addItem(Q(rate.Name));
  connect(cbox_view_rate_, &QComboBox::activated, this, [this] { CBoxViewRateChange(); });
  dinput_date_ = new TDateInput(panel_option_);
  dinput_date_->SetEditMask("9999-99-99;1;_");
  dinput_date_->setFixedWidth(90);
  sbtn_date_ = new QToolButton(panel_option_);
  sbtn_date_->setIcon(ToolBarIcon(tiCalendar));
  sbtn_date_->setToolTip(Q(HintDate));
  connect(sbtn_date_, &QToolButton::clicked, this, [this] { RunEventHandler([this] { SBtnDateClick(); }); });
  btn_apply_ = new QPushButton(Q(TextApply), panel_option_);
  btn_apply_->setFixedWidth(48);
  connect(btn_apply_, &QPushButton::clicked, this, [this] { edDayChange(); });

  layout->addWidget(new QLabel(Q(TextWorkDate), panel_option_));
  layout->addWidget(dinput_date_);
  layout->addWidget(sbtn_date_);
  layout->addWidget(btn_apply_);
  layout->addSpacing(16);
  layout->addWidget(new QLabel(Q(TextPrintCount), panel_option_));
  layout->addWidget(sedit_print_count_);
  layout->addWidget(chk_print_first_page_a4_);
  layout->addStretch(1);
  layout->addWidget(new QLabel(Q(TextViewRate), panel_option_));
  layout->addWidget(cbox_view_rate_);
}

void TfmMain::CreateWorkArea() {
  work_area_ = new QScrollArea(this);
  work_area_->setObjectName(QStringLiteral("WorkArea"));
  work_area_->setFrameShape(QFrame::NoFrame);
  work_area_->setWidgetResizable(true);
  work_area_->setBackgroundRole(QPalette::Dark);
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("WorkAreaHost"));
  work_area_->setWidget(host);
  page_panel_ = new QWidget(host);
  page_panel_->setObjectName(QStringLiteral("PagePanel"));
  // A sheet of white paper on the work area's darker ground.
  page_panel_->setBackgroundRole(QPalette::Window);
  page_panel_->setForegroundRole(QPalette::WindowText);
  page_panel_->setAutoFillBackground(true);
  QPalette palette = page_panel_->palette();
  palette.setColor(QPalette::Window, Qt::white);
  page_panel_->setPalette(palette);
  work_area_->viewport()->installEventFilter(this);

  status_bar_ = new TMeStatusBar(this);
  status_bar_->SetPanels({{LoginUserName + "(" + LoginUserID + ")", 100}, {"", 100}});
  status_bar_->OnResize = [this] { StatusBarResize(); };
  setStatusBar(status_bar_);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel_tool_bar_);
  layout->addWidget(panel_option_);
  layout->addWidget(work_area_, 1);
  setCentralWidget(central);
}

QToolButton* TfmMain::ToolButton(QAction* action) const {
  return qobject_cast<QToolButton*>(tool_bar_->widgetForAction(action));
}

QAction* TfmMain::MenuViewRate(Integer index) const {
  return index >= 0 && index <= ViewRateIndexFitPage ? menu_view_rates_[index] : nullptr;
}

// --- first show and closing ---------------------------------------------------------------------

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) RunEventHandler([this] { FormShow(); });
}

void TfmMain::FormShow() {
  if (!CurrentTemplate.Code.empty() && !PageBuilt) {
    BuildPage();
    PageBuilt = true;
  }
  // As after a template change: a two-page template offers printing its first page alone.
  chk_print_first_page_a4_->setVisible(TwoPage);
  ApplyViewRate(cbox_view_rate_->currentIndex());
  if (Arguments.size() == 1) {
    LoadPatient(Arguments[0]);
    CurrentChartNo = Arguments[0].substr(0, AnsiCutLength(Arguments[0], kChartNoBytes));
  } else {
    CurrentChartNo.clear();
  }
  for (QAction* button : {tbtn_init_, tbtn_load_, tbtn_save_, tbtn_ref_open_, tbtn_ref_save_, tbtn_config_}) {
    button->setEnabled(true);
  }
  // A page the layout could not build is not to be stored or printed.
  if (!page_usable_) {
    tbtn_save_->setEnabled(false);
    tbtn_print_->setEnabled(false);
  }
  const TLoginRecord* login = dmUserConfig != nullptr ? dmUserConfig->LoginRecord : nullptr;
  tbtn_treatment_->setEnabled(login != nullptr && login->ViewerRight != 0);
  popup_sep1_->setEnabled(HospitalInfo().LinkedPatient);
  menu_chart_load_->setEnabled(HospitalInfo().LinkedPatient);
  tbtn_order_num_->setEnabled(AutoIssueNumbers);
  EnableKindCommands();
  LoadChartPatient();
  status_bar_->SetPanelText(0, LoginUserName + "(" + LoginUserID + ")");
}

void TfmMain::EnableKindCommands() {
  const bool disease = page_->Present(kDiagnosisKind);
  const bool symptom = page_->Present(kSymptomKind);
  const bool insurer = page_->Present(kUnionKind);
  tbtn_disease_->setEnabled(disease);
  menu_info_add_disease_->setEnabled(disease);
  tbtn_phenom_->setEnabled(symptom);
  menu_info_add_phenom_->setEnabled(symptom);
  tbtn_union_->setEnabled(insurer);
  menu_info_add_union_->setEnabled(insurer);
}

bool TfmMain::FormCloseQuery() {
  return ShowMessageBox(MsgCloseQuestion, mtConfirmation, {mbYes, mbNo}) == mrYes;
}

void TfmMain::closeEvent(QCloseEvent* event) {
  if (close_without_question_ || FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TfmMain::TBtnCloseClick() { close(); }

// --- page ----------------------------------------------------------------------------------------

void TfmMain::BuildPage() {
  const std::optional<TTemplateRow> row = ReadTemplateRow(*query_, CurrentTemplate.Code);
  // Without a row the page stays as it is, two pages tall or not.
  const bool twoPageBefore = TwoPage;
  TwoPage = false;
  TTemplateBuild build;
  {
    const THourglass hourglass;
    field_kinds_.clear();
    build = BuildTemplatePage(*page_, CurrentTemplate.Code, row, TIniFile(IniFileName()));
    if (build.Found) {
      CertificateTableName = build.CertificateTableName;
      ReferenceTableName = build.ReferenceTableName;
      CurrentTemplate.Lines.SetText(row->Did);
      AttachFieldHandlers();
    }
  }
  if (!build.Found) {
    TwoPage = twoPageBefore;
    ShowMessageBox(build.Notice, mtInformation, {mbOK});
    return;
  }
  page_usable_ = page_->Layout().Outcome != TLayoutOutcome::WrongHeader;
  tbtn_save_->setEnabled(page_usable_ && PageBuilt);
  menu_form_save_->setEnabled(page_usable_);
  menu_popup_form_save_->setEnabled(page_usable_);
  tbtn_print_->setEnabled(build.PrintButton);
  menu_form_print_->setEnabled(build.PrintButton);
  menu_popup_form_print_->setEnabled(build.PrintButton);
  if (!build.Notice.empty()) ShowMessageBox(build.Notice, mtInformation, {mbOK});
  if (!page_usable_) return;
  setWindowTitle(ToQString(build.Caption));
  tbtn_disease_->setEnabled(build.DiseaseButton);
  tbtn_phenom_->setEnabled(build.SymptomButton);
  tbtn_patient_info_->setEnabled(build.PatientButton);
  if (page_->Present(kIssueNumberKind)) IssueNumberText = build.IssueNumberText;
  TwoPage = build.TwoPage;
  if (TwoPage) SetupPageSize();
}

void TfmMain::ResetPageModel() {
  field_kinds_.clear();
  page_->BuildPage(TPageLayout{});
}

double TfmMain::PageAspect() const { return PaperSizes[TwoPage ? 1 : 0].Aspect; }

void TfmMain::SetPageSize(Integer width) {
  page_panel_->resize(width, static_cast<Integer>(std::trunc(width * PageAspect())));
  SetScrollRanges();
}

void TfmMain::SetScrollRanges() {
  QWidget* host = work_area_->widget();
  host->setMinimumSize(page_panel_->width() + 20, page_panel_->height() + 20);
  host->resize(std::max(host->minimumWidth(), work_area_->viewport()->width()),
               std::max(host->minimumHeight(), work_area_->viewport()->height()));
}

void TfmMain::SetupPageSize() {
  const TPrinterDpi dpi = CurrentPrinterDpi();
  PrinterDpiX = dpi.X;
  PrinterDpiY = dpi.Y;
  SetPageSize(PageWidth100);
  // The scales are those of the page at full size: a fit mode that the resize below re-applies
  // shows the page at another size, and the certificate would print at that one.
  const Integer width = page_panel_->width();
  const Integer height = page_panel_->height();
  WorkAreaResize();
  const TPaperSize& paper = PaperSizes[TwoPage ? 1 : 0];
  PrintPlacement.PrintScaleX = PrinterDpiX * paper.Width / width;
  PrintPlacement.PrintScaleY = PrinterDpiY * paper.Height / height;
}

void TfmMain::ApplyViewRate(Integer index) {
  const THourglass hourglass;
  const QSize client = work_area_->viewport()->size();
  const double aspect = PageAspect();
  if (index >= 0 && index < ViewRateIndexFitWidth) {
    ViewRate = ViewRates[static_cast<std::size_t>(index)].Value;
    SetPageSize(static_cast<Integer>(std::trunc(ViewRate * PageWidth100 / 100.0)));
    WorkAreaResize();
  } else if (index == ViewRateIndexFitWidth) {
    const Integer width = client.width() - 40;
    ViewRate = static_cast<Integer>(std::trunc(width * 100.0 / PageWidth100));
    SetPageSize(static_cast<Integer>(std::trunc(ViewRate * PageWidth100 / 100.0)));
    CenterPage();
  } else if (index == ViewRateIndexFitPage) {
    const Integer height = client.height() - 40;
    const Integer width = client.width() - 40;
    ViewRate = static_cast<Integer>(std::trunc(height * 100.0 / (aspect * PageWidth100)));
    ViewRate = std::min(ViewRate, static_cast<Integer>(std::trunc(width * 100.0 / PageWidth100)));
    SetPageSize(static_cast<Integer>(std::trunc(ViewRate * PageWidth100 / 100.0)));
    CenterPage();
  }
  page_->ZoomFields(ViewRate);
}

void TfmMain::CenterPage() {
  const QSize client = work_area_->viewport()->size();
  const Integer left =
      page_panel_->width() + 20 < client.width() ? (client.width() - page_panel_->width()) / 2 : 10;
  const Integer top =
      page_panel_->height() + 20 < client.height() ? (client.height() - page_panel_->height()) / 2 : 10;
  page_panel_->move(left, top);
}

void TfmMain::WorkAreaResize() {
  const Integer index = cbox_view_rate_->currentIndex();
  if (index == ViewRateIndexFitWidth || index == ViewRateIndexFitPage) {
    ApplyViewRate(index);
  } else {
    CenterPage();
  }
}

void TfmMain::StatusBarResize() {
  std::vector<TStatusPanel> panels = status_bar_->Panels();
  if (panels.empty()) return;
  panels[0].Width = status_bar_->width() - 120;
  status_bar_->SetPanels(std::move(panels));
}

void TfmMain::MenuViewRateClick(QAction* item) {
  cbox_view_rate_->setCurrentIndex(item->data().toInt());
  ApplyViewRate(cbox_view_rate_->currentIndex());
}

void TfmMain::CBoxViewRateChange() { ApplyViewRate(cbox_view_rate_->currentIndex()); }

// --- toolbar and status bar ---------------------------------------------------------------------

void TfmMain::MenuViewToolBarClick(Integer tag) {
  panel_tool_bar_->setVisible(true);
  panel_tool_bar_->setFixedHeight(48);
  tool_bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tool_bar_->setIconSize(QSize(kCaptionedIcon, kCaptionedIcon));
  for (QAction* action : tool_bar_->actions()) {
    if (QToolButton* button = ToolButton(action)) {
      button->setMinimumSize(0, 0);
      button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  }
  tool_bar_->setVisible(true);
  menu_view_tool_bar_desc_position_->setEnabled(false);
  switch (tag) {
    case tmNone:
      panel_tool_bar_->setVisible(false);
      tool_bar_->setVisible(false);
      menu_view_tool_bar_none_->setChecked(true);
      break;
    case tmPicture:
      panel_tool_bar_->setFixedHeight(39);
      tool_bar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
      tool_bar_->setIconSize(QSize(kPlainIcon, kPlainIcon));
      for (QAction* action : tool_bar_->actions()) {
        if (QToolButton* button = ToolButton(action)) button->setFixedSize(35, 32);
      }
      tool_bar_->setFixedHeight(34);
      menu_view_tool_bar_picture_->setChecked(true);
      break;
    case tmDesc:
      panel_tool_bar_->setFixedHeight(26);
      tool_bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
      tool_bar_->setFixedHeight(22);
      menu_view_tool_bar_desc_->setChecked(true);
      break;
    case tmPicNDesc:
      menu_view_tool_bar_pic_n_desc_->setChecked(true);
      ApplyCaptionPosition();
      menu_view_tool_bar_desc_position_->setEnabled(true);
      break;
    default: break;
  }
}

void TfmMain::ApplyCaptionPosition() {
  if (!menu_view_tool_bar_pic_n_desc_->isChecked()) return;
  if (menu_view_tool_bar_desc_position_bottom_->isChecked()) {
    panel_tool_bar_->setFixedHeight(48);
    tool_bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tool_bar_->setFixedHeight(43);
  } else {
    panel_tool_bar_->setFixedHeight(39);
    tool_bar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tool_bar_->setFixedHeight(34);
  }
}

void TfmMain::MenuViewToolBarDescPositionBottomClick() {
  menu_view_tool_bar_desc_position_bottom_->setChecked(true);
  ApplyCaptionPosition();
}

void TfmMain::MenuViewToolBarDescPositionRightClick() {
  menu_view_tool_bar_desc_position_right_->setChecked(true);
  ApplyCaptionPosition();
}

void TfmMain::MenuViewStatusBarClick() {
  menu_view_status_bar_->setChecked(!menu_view_status_bar_->isChecked());
  status_bar_->setVisible(menu_view_status_bar_->isChecked());
}

// --- template, clearing, work date, help ---------------------------------------------------------

void TfmMain::TBtnSelectClick() {
  const bool noTemplate = CurrentTemplate.Code.empty();
  const String preset = noTemplate ? IntToStr(LastTemplateCode) : CurrentTemplate.Code;
  const String cancelCaption = noTemplate ? CapClose : CapCancel;
  const bool chosen =
      OnChooseTemplate ? OnChooseTemplate(preset, cancelCaption) : ChooseTemplate(preset, cancelCaption);
  if (!chosen) {
    if (CurrentTemplate.Code.empty()) {
      close_without_question_ = true;
      close();
    }
    return;
  }
  Integer code = 0;
  if (TryStrToInt(CurrentTemplate.Code, code)) LastTemplateCode = code;
  BuildPage();
  work_area_->verticalScrollBar()->setValue(0);
  ApplyViewRate(cbox_view_rate_->currentIndex());
  CurrentTabPosition = 0;
  StepFocus(1, true);
  if (tbtn_select_->text() == Q(CapSelectFirst)) tbtn_select_->setText(Q(CapSelectOther));
  if (!CurrentChartNo.empty()) LoadPatient(CurrentChartNo);
  EnableKindCommands();
  chk_print_first_page_a4_->setVisible(TwoPage);
}

void TfmMain::TBtnInitClick() {
  Clearing = true;
  page_->ClearFields(true, FromQString(dinput_date_->text()));
  Clearing = false;
  CurrentChartNo.clear();
}

void TfmMain::edDayChange() {
  TDateTime date = 0;
  if (!TryStrToDate(Trim(FromQString(dinput_date_->text())), date)) dinput_date_->clear();
}

void TfmMain::MenuHelpClick(Integer tag) {
  switch (tag) {
    case 0: OpenMakerHomePage(); break;
    case 1: OpenHealthInfoSite(); break;
    case 2: ShowAboutBox(); break;
    default: break;
  }
}

// --- keys and wheel ------------------------------------------------------------------------------

bool TfmMain::FormKeyDown(QKeyEvent& event) {
  if (event.key() == Qt::Key_F1 && event.modifiers() == Qt::NoModifier) {
    MenuHelpClick(2);
    return true;
  }
  // The arrows of the number block carry the keypad mark; they are the same keys.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if ((event.key() == Qt::Key_Up || event.key() == Qt::Key_Down) && modifiers == Qt::ControlModifier &&
      tbtn_init_->isEnabled()) {
    StepFocus(event.key() == Qt::Key_Up ? -1 : 1, false);
    return true;
  }
  return false;
}

void TfmMain::StepFocus(Integer step, bool tryCurrentFirst) {
  // One full turn of the table at most: a page without a focusable entry leaves the focus.
  const Integer turn = page_->Layout().LastTabEntry + 2;
  for (Integer tries = 0; tries < turn; ++tries) {
    if (!tryCurrentFirst || tries > 0) CurrentTabPosition += step;
    if (FocusFieldAt()) return;
  }
}

void TfmMain::FormMouseWheel(Integer wheelDelta) {
  QScrollBar* bar = work_area_->verticalScrollBar();
  bar->triggerAction(wheelDelta >= 0 ? QAbstractSlider::SliderSingleStepSub
                                     : QAbstractSlider::SliderSingleStepAdd);
}

bool TfmMain::FocusFieldAt() {
  const TPageLayout& layout = page_->Layout();
  if (layout.LastTabEntry < 0) {
    CurrentTabPosition = 0;
    return false;
  }
  if (CurrentTabPosition < 0) CurrentTabPosition = layout.LastTabEntry;
  if (CurrentTabPosition > layout.LastTabEntry) CurrentTabPosition = 0;
  const TTabOrderEntry& entry = layout.TabOrder[static_cast<std::size_t>(CurrentTabPosition)];
  if (entry.ListIndex == -1 || !entry.Focusable) return false;
  QWidget* control = page_->Control(entry.EntryKind, entry.ListIndex);
  if (control == nullptr || !control->isEnabled() || control->isHidden() ||
      control->focusPolicy() == Qt::NoFocus) {
    return false;
  }
  if (entry.EntryKind == kDiagnosisKind || entry.EntryKind == kSymptomKind) {
    if (auto* memo = dynamic_cast<QPlainTextEdit*>(control)) memo->moveCursor(QTextCursor::Start);
  }
  control->setFocus(Qt::OtherFocusReason);
  return true;
}

// --- field handlers -------------------------------------------------------------------------------

std::pair<Integer, Integer> TfmMain::FieldKindOf(const QWidget& field) const {
  const auto found = field_kinds_.find(&field);
  return found == field_kinds_.end() ? std::pair<Integer, Integer>{-1, 0}
                                     : std::pair<Integer, Integer>{found->second.Kind, found->second.Index};
}

QWidget* TfmMain::FieldOf(QObject* object) const {
  if (object == nullptr) return nullptr;
  if (field_kinds_.count(object) != 0) return static_cast<QWidget*>(object);
  // A memo's mouse events arrive at its viewport, one level down.
  QObject* parent = object->parent();
  if (parent != nullptr && field_kinds_.count(parent) != 0) return static_cast<QWidget*>(parent);
  return nullptr;
}

const TFieldHooks* TfmMain::FieldHooks(const QObject* widget) const {
  QWidget* field = FieldOf(const_cast<QObject*>(widget));
  return field != nullptr ? &field_kinds_.at(field) : nullptr;
}

void TfmMain::AttachFieldHandlers() {
  field_kinds_.clear();
  for (const TLayoutField& field : page_->Layout().Fields) {
    const Integer kind = field.Attribute.Kind;
    QWidget* control = page_->Control(kind, kind == kIssueNumberKind ? 1 : field.Index);
    if (control == nullptr) continue;
    const bool lookup = field.Attribute.PatientLookup;
    TFieldHooks hooks;
    hooks.Kind = kind;
    hooks.Index = field.Index;
    // The patient set: what a field of the patient's does when it looks the patient up.
    const auto patientSet = [&] {
      hooks.DblClick = TFieldHooks::dcPatientInfo;
      hooks.Exit = hooks.Enter = true;
      hooks.Popup = menu_patient_info_;
    };
    switch (kind) {
      case 0:
        if (field.Attribute.CodeLookup) {
          hooks.TrackLine = hooks.KeyDown = true;
          hooks.DblClick = TFieldHooks::dcReference;
        }
        hooks.KeyPress = true;
        break;
      case 1:
        hooks.KeyDown = hooks.KeyPress = true;
        if (lookup) {
          patientSet();
          hooks.DblClick = TFieldHooks::dcField;
        }
        break;
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 13:
      case 14:
      case 15:
      case 16:
      case 34:
        hooks.KeyPress = true;
        if (lookup) patientSet();
        break;
      case 8:
        hooks.KeyDown = hooks.KeyPress = true;
        hooks.DblClick = TFieldHooks::dcField;
        break;
      case 9:
      case 10:
        hooks.KeyPress = true;
        hooks.DblClick = TFieldHooks::dcUnion;
        hooks.Popup = menu_union_;
        if (lookup) {
          hooks.Exit = hooks.Enter = true;
          hooks.Popup = menu_patient_info_;
        }
        break;
      case kDiagnosisKind:
      case kSymptomKind:
        hooks.TrackLine = hooks.KeyDown = hooks.KeyPress = true;
        hooks.DblClick = kind == kDiagnosisKind ? TFieldHooks::dcDisease : TFieldHooks::dcPhenom;
        hooks.Popup = kind == kDiagnosisKind ? menu_diag_ : menu_phenom_;
        break;
      case 19:
      case 20:
      case 40:
      case 41:
        hooks.DblClick = TFieldHooks::dcDoctor;
        hooks.Enter = hooks.Exit = true;
        hooks.KeyPress = kind < 40;
        break;
      case kComboKind: hooks.Enter = true; break;
      case kRadioKind:
      case kCheckKind: hooks.Enter = hooks.KeyPress = true; break;
      case 38:
        if (lookup) {
          hooks.DblClick = TFieldHooks::dcPatientInfo;
          hooks.Enter = hooks.Exit = true;
        }
        break;
      case 39:
      case 42:
      case 43:
      case 44:
        if (lookup) {
          hooks.DblClick = TFieldHooks::dcHistory;
          hooks.Enter = hooks.Exit = true;
          if (kind == 39) hooks.Popup = menu_popup_;
        }
        break;
      default:
        // The other clinic fields take Enter as Tab; texts, lines and boxes do nothing.
        hooks.KeyPress = (kind >= 17 && kind <= 26) || kind == kIssueNumberKind;
        break;
    }
    if (hooks.Popup != nullptr) {
      for (QAction* item : hooks.Popup->actions()) {
        if (item->shortcutContext() == Qt::WidgetShortcut) control->addAction(item);
      }
    }
    if (hooks.TrackLine) {
      if (auto* memo = dynamic_cast<QPlainTextEdit*>(control)) {
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] { TrackMemoLine(*memo); });
      }
    }
    field_kinds_[control] = hooks;
  }
}

bool TfmMain::InThisWindow(const QObject* object) const {
  const auto* widget = qobject_cast<const QWidget*>(object);
  return widget != nullptr && widget->window() == this;
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (watched == work_area_->viewport() && resize_attached_) WorkAreaResize();
      return false;
    case QEvent::Wheel: {
      // A sideways turn (a tilted wheel, a touchpad's swipe) is not the wheel the window takes.
      const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
      if (!InThisWindow(watched) || delta.y() == 0) return false;
      FormMouseWheel(delta.y());
      return true;
    }
    case QEvent::KeyPress: {
      if (!InThisWindow(watched)) return false;
      auto& key = static_cast<QKeyEvent&>(*event);
      return RunEventHandler([&] {
        if (FormKeyDown(key)) return true;
        if (watched == dinput_date_ && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
          return DInputDateKeyDown(key);
        }
        QWidget* field = FieldOf(watched);
        if (field == nullptr) return false;
        // A copy: the key-down handler may build another page, which frees this field.
        const TFieldHooks hooks = field_kinds_.at(field);
        const QPointer<QWidget> alive(field);
        if (hooks.KeyDown && FieldKeyDown(*field, key)) return true;
        return alive != nullptr && hooks.KeyPress && FieldKeyPress(*field, key);
      });
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      if (field_kinds_.count(watched) == 0) return false;
      const TFieldHooks hooks = field_kinds_.at(watched);
      auto* field = static_cast<QWidget*>(watched);
      RunEventHandler([&] {
        if (event->type() == QEvent::FocusIn && hooks.Enter) FieldEnter(*field);
        if (event->type() == QEvent::FocusOut && hooks.Exit) FieldExit(*field);
      });
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      QWidget* field = FieldOf(watched);
      const TFieldHooks* hooks = FieldHooks(field);
      if (hooks == nullptr || hooks->DblClick == TFieldHooks::dcNone) return false;
      const TFieldHooks::TDblClick command = hooks->DblClick;
      return RunEventHandler([&] {
        switch (command) {
          case TFieldHooks::dcField: FieldDblClick(*field); break;
          case TFieldHooks::dcDoctor: SelectDoctor(*field); break;
          case TFieldHooks::dcPatientInfo: TBtnPatientInfoClick(); break;
          case TFieldHooks::dcUnion: TBtnUnionClick(); break;
          case TFieldHooks::dcDisease: TBtnDiseaseClick(); break;
          case TFieldHooks::dcPhenom: TBtnPhenomClick(); break;
          case TFieldHooks::dcHistory: MenuPopupJsDateClick(); break;
          case TFieldHooks::dcReference: cmdNormalClick(); break;
          case TFieldHooks::dcNone: break;
        }
      });
    }
    case QEvent::ContextMenu: {
      const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
      if (const TFieldHooks* hooks = FieldHooks(watched)) {
        if (hooks->Popup == nullptr) return false;
        hooks->Popup->popup(at);
        return true;
      }
      // The page and the ground around it share the work area's menu.
      if (watched == page_panel_ || watched == work_area_->widget() || watched == work_area_->viewport()) {
        menu_popup_->popup(at);
        return true;
      }
      return false;
    }
    default: return false;
  }
}

void TfmMain::FieldEnter(QWidget& field) {
  const Integer kind = FieldKindOf(field).first;
  if (kind == kComboKind || kind == kRadioKind || kind == kCheckKind) {
    const TLayoutField* placed = page_->Layout().Find(kind, FieldKindOf(field).second);
    if (placed != nullptr) CurrentTabPosition = placed->Attribute.TabPosition;
  } else if (TakesLinkGroup(kind)) {
    // The address is a memo, the others are edits.
    if (const auto* linked = dynamic_cast<const TDIDOSLinkedEdit*>(&field)) {
      CurrentLinkGroup = linked->LinkGroup;
    } else if (const auto* address = dynamic_cast<const TDIDOSAddress*>(&field)) {
      CurrentLinkGroup = address->LinkGroup;
    }
  }
}

bool TfmMain::FieldKeyPress(QWidget& field, QKeyEvent& event) {
  if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
  if (const auto* memo = dynamic_cast<const TDIDOSMemo*>(&field)) {
    if (memo->LineCount() < memo->VisibleLineCount()) return false;
  }
  QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
  return true;
}

void TfmMain::TrackMemoLine(QWidget& memo) {
  const Integer kind = FieldKindOf(memo).first;
  if (kind != kDiagnosisKind && kind != kSymptomKind) return;
  if (const auto* edit = dynamic_cast<const QPlainTextEdit*>(&memo)) {
    CurrentMemoLine = edit->textCursor().blockNumber();
  }
}

}  // namespace halvoy
