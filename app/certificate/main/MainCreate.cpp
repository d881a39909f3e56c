// The certificate window's making: its components, menus, toolbar, option bar and work area, and
// its end.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/main/MainConsts.h"
#include "app/certificate/main/MainImages.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/MainFontSettings.h"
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
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

using namespace main_texts;

// The section and key names are shared by FormCreate, which reads them, and FormDestroy, which
// writes them. Renaming one drops what users have already saved, and the next start falls back to
// the default given at the read.
constexpr char kToolBarSection[] = "TOOLBAR";
constexpr char kStatusBarSection[] = "StatusBar";
constexpr char kLastFormSection[] = "LAST FORM";
constexpr char kPositionSection[] = "CURRENT POSITION";
constexpr char kPositionKey[] = "DOCFORM01";
// These two cap the first size of the window, and they also stand in for the screen when no
// primary screen is found.
constexpr int kDesignWidth = 1100;
constexpr int kDesignHeight = 900;

// Takes code page 949 bytes, as the texts of MainConsts.h are. Text held in another encoding has
// to be converted by other means, as one help caption below is.
QString Q(const char* cp949) { return ToQString(cp949); }

}  // namespace

// --- creation and destruction -------------------------------------------------------------------

TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(Q(TextIssueCaption));
  // Parameter 0 is the program's own path, so the list starts at 1. It is filled before FormCreate
  // runs.
  for (Integer i = 1; i <= ParamCount(); ++i) Arguments.push_back(ParamStr(i));
  FormCreate();
  // The application-wide filter goes in after FormCreate, so events of other widgets do not reach
  // this window's filter while its actions, bars and page are still null.
  qApp->installEventFilter(this);
  // Only the first window takes the global pointer. A later one leaves it alone, and the
  // destructor clears it only when it points to the window being destroyed.
  if (fmMain == nullptr) fmMain = this;
}

TfmMain::~TfmMain() {
  // This comes first, because FormDestroy frees the page and the queries, and an application event
  // filtered after that would reach a window already partly taken down.
  qApp->removeEventFilter(this);
  if (fmMain == this) fmMain = nullptr;
  FormDestroy();
}

// The order of the steps matters. CreateMenus and CreateToolBar add the actions that CreateActions
// makes, and CreateWorkArea lays out the two panels made before it. The stored settings then act
// on finished controls, and the page comes last because it needs both page_panel_ and the clinic
// record.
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
  // The stored mode and caption position go through the same handlers as a menu choice. With
  // nothing stored, the toolbar shows pictures with descriptions, and the captions stand at the
  // bottom.
  MenuViewToolBarClick(ini.ReadInteger(kToolBarSection, "Status", tmPicNDesc));
  if (ini.ReadBool(kToolBarSection, "Coord", true)) {
    MenuViewToolBarDescPositionBottomClick();
  } else {
    MenuViewToolBarDescPositionRightClick();
  }
  const bool statusBarVisible = ini.ReadBool(kStatusBarSection, "Visible", true);
  menu_view_status_bar_->setChecked(statusBarVisible);
  status_bar_->setVisible(statusBarVisible);

  // The INI values are read into font_ and the hint design first. Only then does the window take
  // the font and is the hint design told that its settings are loaded.
  LoadMainFontSettings(ini, *font_, *hint_design_, *this);
  setFont(font_->ToQFont());
  hint_design_->Loaded();

  // -1 stands when no template code was stored. FormDestroy writes the member back under the same
  // key.
  LastTemplateCode = ini.ReadInteger(kLastFormSection, "CODE", -1);
  // The window's own bounds until the INI file holds some: room for the whole toolbar and a page
  // at 100 %, within the screen.
  QRect screen(0, 0, kDesignWidth, kDesignHeight);
  if (const QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->availableGeometry();
  // With 1920 by 1040 available the window gets 1100 by 900, and with 1366 by 728 it gets 1100 by
  // 728. The available area need not begin at 0,0, so its own corner is used. The stored position
  // is loaded after this, so that it has the last word.
  setGeometry(screen.x(), screen.y(), std::min(kDesignWidth, screen.width()),
              std::min(kDesignHeight, screen.height()));
  LoadFormPosition(IniFileName(), kPositionSection, kPositionKey, false, false, *this);

  // Setting the index from code does not emit activated, so CBoxViewRateChange does not run here,
  // where there is no page yet to scale. FormDestroy does not write the rate to the INI file.
  cbox_view_rate_->setCurrentIndex(ViewRateIndex100);

  {
    // The inner block ends the life of the option store as soon as both years are read. Each year
    // is 0 when its key is absent.
    const TMOption options(kSharedOptionName, kSharedOptionName);
    CountStartYear = options.ReadInteger("CountoSYear", 0);
    CountEndYear = options.ReadInteger("CountoEYear", 0);
  }

  const THourglass hourglass;
  const THospitalInfo& info = HospitalInfo();
  // TBtnConfigClick copies the same four values from the clinic record after the dialog is
  // accepted. A setting added here must be added there too, or a change made in the dialog waits
  // for the next start.
  PrintPlacement.PrintOffsetX = DigitsToInt(info.MarginX);
  PrintPlacement.PrintOffsetY = DigitsToInt(info.MarginY);
  AutoIssueNumbers = info.AutoIssueNumber;
  DateFieldsChecked = info.OnsetDateAsDate;
  CurrentLinkGroup = 0;

  // The flag is down while page_ is null or under construction and goes up once the page is held.
  // The viewport's event filter and the status bar's resize callback are already in place by now,
  // so their events can arrive before the page exists.
  resize_attached_ = false;
  // The clock is read once, so the date box and the page begin with the same day even if midnight
  // passes between the two lines.
  const TDateTime today = ProgramNow();
  dinput_date_->setText(ToQString(FormatDateTime("yyyy-mm-dd", today)));
  page_ = std::make_unique<TCertificatePage>(*page_panel_, ClinicTextsOf(info), today);
  resize_attached_ = true;

  // Both calls follow the making of page_, so they find a finished page.
  ResetPageModel();
  SetupPageSize();
}

void TfmMain::FormDestroy() {
  // Settings are written whatever fails; a destructor cannot report, and the option store and
  // the INI writer log their own errors.
  try {
    TIniFile ini(IniFileName());
    // The fourth mode needs no test of its own: picture with description is the starting value and
    // stands when none of the other three is checked.
    Integer status = tmPicNDesc;
    if (menu_view_tool_bar_none_->isChecked()) {
      status = tmNone;
    } else if (menu_view_tool_bar_picture_->isChecked()) {
      status = tmPicture;
    } else if (menu_view_tool_bar_desc_->isChecked()) {
      status = tmDesc;
    }
    ini.WriteInteger(kToolBarSection, "Status", status);
    // One flag is enough for two exclusive positions: true is bottom and false is right, as
    // FormCreate reads it.
    ini.WriteBool(kToolBarSection, "Coord", menu_view_tool_bar_desc_position_bottom_->isChecked());
    ini.WriteBool(kStatusBarSection, "Visible", menu_view_status_bar_->isChecked());
    SaveMainFontSettings(ini, *font_, *hint_design_, *this);
    ini.WriteInteger(kLastFormSection, "CODE", LastTemplateCode);
  } catch (const std::exception&) {
  }
  try {
    // The INI object of the block above is gone by now, so this call opens the same file by name
    // with no other writer of this method still holding it. The separate try lets the position be
    // saved even when the settings before it failed.
    SaveFormPosition(IniFileName(), kPositionSection, kPositionKey, *this);
  } catch (const std::exception&) {
  }
  try {
    // The record is saved only if the one in memory was loaded for this option name and the
    // current user. Otherwise nothing is written, so another user's record does not end up under
    // this name.
    if (HospitalInfoLoadedFor(kSharedOptionName, CurrentUserID()))
      SaveHospitalInfo(kSharedOptionName, CurrentUserID());
  } catch (const std::exception&) {
  }
  // The field kinds go before the page, and the page before the queries. page_panel_ still stands
  // at this point, because Qt deletes child widgets in the base class destructor, after this
  // method has returned.
  field_kinds_.clear();
  page_.reset();
  query2_.reset();
  query_.reset();
  settled_keys_.reset();
}

void TfmMain::SetMainFont(const TFont& font) {
  // The new font is assigned into the object font_ already holds, and that object is the one
  // FormDestroy saves. The window needs the second call to take it over.
  font_->Assign(font);
  setFont(font_->ToQFont());
}

// --- components ---------------------------------------------------------------------------------

void TfmMain::CreateActions() {
  // Makes an action owned by the window and runs its handler inside RunEventHandler. The handler
  // is captured by value because the connection outlives this call. One command can have several
  // actions, for the toolbar, the main menu and a pop-up, all leading to the same handler.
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
    // Select, patient search and close are left out of the list and stay usable from the start.
    // The menu and pop-up items are separate actions, so this loop does not touch them.
    button->setEnabled(false);
  }

  // The main menu's items.
  menu_form_select_ = action(CapSelect, &TfmMain::TBtnSelectClick);
  // Of the actions that share a handler, only the main menu's carries the shortcut. Qt treats a
  // key sequence held by two enabled actions of one window as ambiguous and triggers neither.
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

  // The group is exclusive by default, so checking one mode unchecks the others, and FormDestroy
  // relies on that to find the mode. Actions made with the group as parent join it by themselves,
  // in the order they are made.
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
  // Checking from code emits toggled but not triggered, so MenuViewToolBarClick does not run here,
  // where tool_bar_ has not been made yet.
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
    // With the bar shown, a click arrives with checked false. This line puts true back, and the
    // handler then turns it to false. Setting the check from code does not emit triggered, so the
    // slot is not entered again.
    menu_view_status_bar_->setChecked(!checked);
    MenuViewStatusBarClick();
  });
  for (Integer index = 0; index <= ViewRateIndexFitPage; ++index) {
    const TViewRate& rate = ViewRates[static_cast<std::size_t>(index)];
    // Rates before the fit-width entry are captioned from their value, so 100 becomes "100%". From
    // fit width on, the entry's own name is used.
    const QString caption =
        index < ViewRateIndexFitWidth ? QStringLiteral("%1%").arg(rate.Value) : Q(rate.Name);
    auto* item = new QAction(caption, this);
    // The item carries its index into ViewRates. The combo box is filled from the same table in
    // the same order, so one index means the same rate in both.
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
  // The bytes of this caption are UTF-8 and not code page 949, so it must not go through Q.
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
    // The diagnosis and symptom items use the same three key sequences, which would clash if they
    // were valid in the whole window. With the widget context, an action's keys work only while a
    // widget it has been added to has the focus.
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
  // The same rate actions go into this menu and into the pop-up below, so a check or a disabled
  // state set on one shows in both places.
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
  // The separator is kept because TBtnConfigClick enables or disables it together with the chart
  // item, by whether the clinic record has a linked patient.
  popup_sep1_ = menu_patient_info_->addSeparator();
  menu_patient_info_->addAction(menu_chart_load_);
  menu_union_ = new QMenu(this);
  menu_union_->addAction(menu_union_add_);
}

// The toolbar sits in a framed panel and is not handed to the main window's toolbar areas.
// CreateWorkArea later places the panel above the option bar.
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
  // The picture is set on the action, and the toolbar makes a button for the action as it is
  // added. ToolButton finds that button again.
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
  // Hidden outright, so it stays hidden when the panel is shown, until other code shows it.
  chk_print_first_page_a4_->setVisible(false);
  sedit_print_count_ = new QSpinBox(panel_option_);
  // The spin box holds any value within 1 to 20, so the count read from it is never zero.
  sedit_print_count_->setRange(1, 20);
  sedit_print_count_->setValue(1);
  cbox_view_rate_ = new QComboBox(panel_option_);
  for (const TViewRate& rate : ViewRates) cbox_view_rate_->addItem(Q(rate.Name));
  // The activated signal comes only from a user's choice, even when the same entry is picked
  // again. Code can therefore set the index without running the handler.
  connect(cbox_view_rate_, &QComboBox::activated, this, [this] { CBoxViewRateChange(); });
  dinput_date_ = new TDateInput(panel_option_);
  // The mask has the shape of the yyyy-mm-dd text that FormCreate puts in, four digits and two
  // pairs with dashes between. Changing one means changing the other.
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
  // The stretch takes the spare width and pushes the view rate to the right edge.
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
  // Made without a parent, because setWidget hands it to the scroll area, which then owns it. It
  // gets no layout here, so page_panel_ has to be placed and sized by code.
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("WorkAreaHost"));
  work_area_->setWidget(host);
  page_panel_ = new QWidget(host);
  page_panel_->setObjectName(QStringLiteral("PagePanel"));
  // A sheet of white paper on the work area's darker ground.
  page_panel_->setBackgroundRole(QPalette::Window);
  // A widget without a role of its own takes its parent's, which here would lead up to the scroll
  // area's dark one. The fill must be switched on as well, or the ground behind would show
  // through.
  page_panel_->setForegroundRole(QPalette::WindowText);
  page_panel_->setAutoFillBackground(true);
  QPalette palette = page_panel_->palette();
  palette.setColor(QPalette::Window, Qt::white);
  page_panel_->setPalette(palette);
  work_area_->viewport()->installEventFilter(this);

  status_bar_ = new TMeStatusBar(this);
  // The user's name and ID are joined once, here, so the login must be complete before the window
  // is made.
  status_bar_->SetPanels({{LoginUserName + "(" + LoginUserID + ")", 100}, {"", 100}});
  status_bar_->OnResize = [this] { StatusBarResize(); };
  setStatusBar(status_bar_);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Adding the panels to this layout moves them from the window to the central widget. Only the
  // work area has a stretch factor, so it takes the height the two bars leave.
  layout->addWidget(panel_tool_bar_);
  layout->addWidget(panel_option_);
  layout->addWidget(work_area_, 1);
  setCentralWidget(central);
}

QToolButton* TfmMain::ToolButton(QAction* action) const {
  // Gives null for an action that is not on the toolbar, such as a menu's own copy of a command,
  // and for a separator, whose widget is not a tool button. Callers have to test the result.
  return qobject_cast<QToolButton*>(tool_bar_->widgetForAction(action));
}

QAction* TfmMain::MenuViewRate(Integer index) const {
  // The last valid index is the fit-page entry itself. An index of -1 or one past fit page gives
  // null and does not read outside the array.
  return index >= 0 && index <= ViewRateIndexFitPage ? menu_view_rates_[index] : nullptr;
}

}  // namespace halvoy
