/*
 * Runs the certificate window: it builds the page from the chosen template, scales and scrolls it,
 * arranges the toolbar and turns keys, focus changes, clicks and the wheel into commands.
 * BuildPage fills the page and then has AttachFieldHandlers store a set of hooks for each control
 * in field_kinds_; eventFilter finds a field there and calls the handler its hooks name. The map
 * is keyed by control address, so it has to be emptied before the controls of a page are replaced.
 * TwoPage has to be settled before any sizing, because the page's height follows from it.
 * CurrentTabPosition, CurrentLinkGroup, CurrentMemoLine and CurrentChartNo carry the user's place
 * from one command to the next.
 */
#include "app/certificate/main/Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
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
#include "app/foundation/controls/MeStatusBar.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/settings/PositionStore.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/suite/SuiteRecords.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmMain* fmMain = nullptr;

namespace {

using namespace main_texts;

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
  // FieldEnter reads the group through a cast to TDIDOSLinkedEdit or TDIDOSAddress, so a kind
  // added here has an effect only when its control is one of these two.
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

// --- first show and closing ---------------------------------------------------------------------

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A spontaneous show event comes from the window system, for instance when a minimised window is
  // restored. Only the program's own show runs FormShow, so a restore does not load the patient
  // again.
  if (!event->spontaneous()) RunEventHandler([this] { FormShow(); });
}

// The order matters: the page has to exist before it is scaled, before a patient is written into
// it and before EnableKindCommands asks which kinds it holds. When the template cannot be read the
// method returns early and none of the later steps runs.
void TfmMain::FormShow() {
  // PageBuilt keeps a second show from building the page again. Without a template code nothing is
  // built here, and the page comes from TBtnSelectClick.
  if (!CurrentTemplate.Code.empty() && !PageBuilt) {
    if (!BuildPage()) return;
    PageBuilt = true;
  }
  // As after a template change: a two-page template offers printing its first page alone.
  chk_print_first_page_a4_->setVisible(TwoPage);
  ApplyViewRate(cbox_view_rate_->currentIndex());
  // Exactly one argument counts as a chart number. The lookup gets it whole; only the remembered
  // number is cut to kChartNoBytes. With no argument or several, no chart number is current.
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
    // Has to follow the loop above, which enables the save button without looking at the page.
    tbtn_save_->setEnabled(false);
    tbtn_print_->setEnabled(false);
  }
  // Either the data module or its login record may be absent; the treatment button is then
  // disabled, just as for a user without the viewer right.
  const TLoginRecord* login = dmUserConfig != nullptr ? dmUserConfig->LoginRecord : nullptr;
  tbtn_treatment_->setEnabled(login != nullptr && login->ViewerRight != 0);
  popup_sep1_->setEnabled(HospitalInfo().LinkedPatient);
  menu_chart_load_->setEnabled(HospitalInfo().LinkedPatient);
  tbtn_order_num_->setEnabled(AutoIssueNumbers);
  EnableKindCommands();
  LoadChartPatient();
  status_bar_->SetPanelText(0, LoginUserName + "(" + LoginUserID + ")");
}

// Toolbar button and menu item of a kind go together, and both follow from whether the page holds
// a field of that kind. BuildPage sets the disease and symptom buttons from the template's flags;
// FormShow and TBtnSelectClick call this afterwards, so the page's real content has the last word.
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
  // The flag is tested first, so a close that TBtnSelectClick decided on shows no question.
  if (close_without_question_ || FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TfmMain::TBtnCloseClick() { close(); }

// --- page ----------------------------------------------------------------------------------------

bool TfmMain::BuildPage() {
  // A template the server did not give is told; the page stays as it is, as without a row.
  std::optional<TTemplateRow> row;
  // This is the one path that returns false. True therefore does not promise a new page: it also
  // covers a template that was not found and a layout with a wrong header, both told by a notice.
  if (!ReadOrTell([this, &row] { row = ReadTemplateRow(*query_, CurrentTemplate.Code); })) return false;
  // Without a row the page stays as it is, two pages tall or not.
  const bool twoPageBefore = TwoPage;
  // With a wrong header the method returns before TwoPage is set from the build, so this false is
  // what remains and the page is sized as a single one.
  TwoPage = false;
  TTemplateBuild build;
  {
    const THourglass hourglass;
    // The keys are addresses of the present controls, which the build is about to replace. Emptied
    // first, the map gives no hooks to an event that arrives while the build is going on.
    field_kinds_.clear();
    build = BuildTemplatePage(*page_, CurrentTemplate.Code, row, TIniFile(IniFileName()));
    if (build.Found) {
      CertificateTableName = build.CertificateTableName;
      ReferenceTableName = build.ReferenceTableName;
      // Reading through row relies on Found being true only when there is a row.
      CurrentTemplate.Lines.SetText(row->Did);
      AttachFieldHandlers();
    }
  }
  if (!build.Found) {
    TwoPage = twoPageBefore;
    ShowMessageBox(build.Notice, mtInformation, {mbOK});
    return true;
  }
  // A wrong header still counts as found. The page is then marked unusable, saving is disabled,
  // and the return below leaves the window title and the issue number text as they were.
  page_usable_ = page_->Layout().Outcome != TLayoutOutcome::WrongHeader;
  tbtn_save_->setEnabled(page_usable_ && PageBuilt);
  menu_form_save_->setEnabled(page_usable_);
  menu_popup_form_save_->setEnabled(page_usable_);
  tbtn_print_->setEnabled(build.PrintButton);
  menu_form_print_->setEnabled(build.PrintButton);
  menu_popup_form_print_->setEnabled(build.PrintButton);
  if (!build.Notice.empty()) ShowMessageBox(build.Notice, mtInformation, {mbOK});
  if (!page_usable_) return true;
  setWindowTitle(ToQString(build.Caption));
  tbtn_disease_->setEnabled(build.DiseaseButton);
  tbtn_phenom_->setEnabled(build.SymptomButton);
  tbtn_patient_info_->setEnabled(build.PatientButton);
  // A template without an issue-number field leaves the earlier text in place.
  if (page_->Present(kIssueNumberKind)) IssueNumberText = build.IssueNumberText;
  TwoPage = build.TwoPage;
  if (TwoPage) SetupPageSize();
  return true;
}

// Follows the same order as BuildPage: the hooks go first, then an empty layout replaces the
// fields they point to.
void TfmMain::ResetPageModel() {
  field_kinds_.clear();
  page_->BuildPage(TPageLayout{});
}

// The ratio of height to width: entry 0 of PaperSizes is the single page, entry 1 the two-page
// one. With a ratio of 1.5, a width of 800 gives a height of 1200.
double TfmMain::PageAspect() const { return PaperSizes[TwoPage ? 1 : 0].Aspect; }

void TfmMain::SetPageSize(Integer width) {
  page_panel_->resize(width, static_cast<Integer>(std::trunc(width * PageAspect())));
  SetScrollRanges();
}

// The host keeps 20 pixels more than the page, the 10-pixel margin CenterPage leaves on each side.
// It also grows to the viewport, so a small page has room to be centred. For a page 800 wide, a
// viewport of 1000 gives a host of 1000, while one of 600 gives 820 and the area scrolls.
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
  // The print scales are inversely proportional to the panel's size, so they hold only for a page
  // measured at this width. Measured at half the width, PrintScaleX would come out twice as large.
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

// Sets ViewRate in percent, sizes the page by it and zooms the fields by the same rate, so that
// fields and page stay in step. Indexes below ViewRateIndexFitWidth pick a row of ViewRates, so
// the combo box has to list its entries in that table's order. An index of -1 (nothing selected)
// resizes nothing and zooms the fields at the rate already set.
void TfmMain::ApplyViewRate(Integer index) {
  const THourglass hourglass;
  const QSize client = work_area_->viewport()->size();
  const double aspect = PageAspect();
  if (index >= 0 && index < ViewRateIndexFitWidth) {
    ViewRate = ViewRates[static_cast<std::size_t>(index)].Value;
    SetPageSize(static_cast<Integer>(std::trunc(ViewRate * PageWidth100 / 100.0)));
    // Leads to CenterPage as long as index is the combo box's current one. Called with a fixed
    // rate while the box stands on a fit mode, WorkAreaResize would apply that fit and overwrite
    // the rate just set.
    WorkAreaResize();
  } else if (index == ViewRateIndexFitWidth) {
    // Leaves 40 pixels free. The rate is cut to a whole percent, so the page never comes out wider
    // than the space: with PageWidth100 at 1000, a viewport of 845 leaves 805, which gives 80
    // percent and a page of 800.
    const Integer width = client.width() - 40;
    ViewRate = static_cast<Integer>(std::trunc(width * 100.0 / PageWidth100));
    SetPageSize(static_cast<Integer>(std::trunc(ViewRate * PageWidth100 / 100.0)));
    CenterPage();
  } else if (index == ViewRateIndexFitPage) {
    const Integer height = client.height() - 40;
    const Integer width = client.width() - 40;
    // Works out the rate at which the height fits, then lowers it if the width needs less. With
    // PageWidth100 at 1000, a ratio of 1.5 and a viewport of 1040 by 790, the height allows 750 *
    // 100 / 1500 = 50 and the width 100, so 50 is taken and the page is 500 by 750.
    ViewRate = static_cast<Integer>(std::trunc(height * 100.0 / (aspect * PageWidth100)));
    ViewRate = std::min(ViewRate, static_cast<Integer>(std::trunc(width * 100.0 / PageWidth100)));
    SetPageSize(static_cast<Integer>(std::trunc(ViewRate * PageWidth100 / 100.0)));
    CenterPage();
  }
  page_->ZoomFields(ViewRate);
}

// Treats each direction by itself: centred when the page and its 20 pixels of margin fit,
// otherwise at 10 so that scrolling starts at the page's edge. A page 800 wide lies at 100 in a
// viewport of 1000, and at 10 in one of 810.
void TfmMain::CenterPage() {
  const QSize client = work_area_->viewport()->size();
  const Integer left =
      page_panel_->width() + 20 < client.width() ? (client.width() - page_panel_->width()) / 2 : 10;
  const Integer top =
      page_panel_->height() + 20 < client.height() ? (client.height() - page_panel_->height()) / 2 : 10;
  page_panel_->move(left, top);
}

// The fit modes depend on the viewport's size and have to be worked out anew; a fixed rate keeps
// the page's size and only its position changes.
void TfmMain::WorkAreaResize() {
  const Integer index = cbox_view_rate_->currentIndex();
  if (index == ViewRateIndexFitWidth || index == ViewRateIndexFitPage) {
    ApplyViewRate(index);
  } else {
    CenterPage();
  }
}

void TfmMain::StatusBarResize() {
  // Works on a copy of the panels and hands it back. The first panel takes the width left after
  // 120 pixels kept for the rest.
  std::vector<TStatusPanel> panels = status_bar_->Panels();
  if (panels.empty()) return;
  panels[0].Width = status_bar_->width() - 120;
  status_bar_->SetPanels(std::move(panels));
}

void TfmMain::MenuViewRateClick(QAction* item) {
  cbox_view_rate_->setCurrentIndex(item->data().toInt());
  // Applied directly, because choosing the entry already selected does not change the combo box's
  // index and so gives no change signal.
  ApplyViewRate(cbox_view_rate_->currentIndex());
}

void TfmMain::CBoxViewRateChange() { ApplyViewRate(cbox_view_rate_->currentIndex()); }

// --- toolbar and status bar ---------------------------------------------------------------------

void TfmMain::MenuViewToolBarClick(Integer tag) {
  // Each call first returns to the layout with captions below the pictures, and the cases then
  // change only what differs. Without this reset, sizes and visibility of the mode before would
  // carry over.
  panel_tool_bar_->setVisible(true);
  panel_tool_bar_->setFixedHeight(48);
  tool_bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tool_bar_->setIconSize(QSize(kCaptionedIcon, kCaptionedIcon));
  for (QAction* action : tool_bar_->actions()) {
    // Not every action has a tool button, so the result has to be tested.
    if (QToolButton* button = ToolButton(action)) {
      // The picture mode fixes the buttons at 35 by 32, which sets both minimum and maximum. Both
      // have to be released, or captions would be squeezed into that size.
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
      // Has to be checked before the next call, because ApplyCaptionPosition returns at once
      // unless this item is checked.
      menu_view_tool_bar_pic_n_desc_->setChecked(true);
      ApplyCaptionPosition();
      menu_view_tool_bar_desc_position_->setEnabled(true);
      break;
    default: break;
  }
}

void TfmMain::ApplyCaptionPosition() {
  // The position matters only when pictures and captions are both shown. In the other modes the
  // choice just stays checked in the menu and is used when that mode is chosen again.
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
  // The choice sets the template; a page whose template could not be read stays the page of the
  // one before, and so does the current template.
  const String code = CurrentTemplate.Code;
  const String name = CurrentTemplate.Name;
  const String fileName = CurrentTemplate.FileName;
  const String startDate = CurrentTemplate.SDate;
  const bool chosen =
      OnChooseTemplate ? OnChooseTemplate(preset, cancelCaption) : ChooseTemplate(preset, cancelCaption);
  if (!chosen) {
    if (CurrentTemplate.Code.empty()) {
      // Without a template the window has nothing to show, so cancelling the first choice ends it,
      // and without the closing question.
      close_without_question_ = true;
      close();
    }
    return;
  }
  if (!BuildPage()) {
    // Only the members the choice sets are put back. Lines needs no restoring, since BuildPage
    // changes it only after the template has been read.
    CurrentTemplate.Code = code;
    CurrentTemplate.Name = name;
    CurrentTemplate.FileName = fileName;
    CurrentTemplate.SDate = startDate;
    return;
  }
  Integer number = 0;
  // A code that is not a number leaves the last template as it was, so the next preset is still a
  // number.
  if (TryStrToInt(CurrentTemplate.Code, number)) LastTemplateCode = number;
  work_area_->verticalScrollBar()->setValue(0);
  ApplyViewRate(cbox_view_rate_->currentIndex());
  // Position 0 together with tryCurrentFirst makes the search begin at the very first entry
  // instead of the second.
  CurrentTabPosition = 0;
  StepFocus(1, true);
  if (tbtn_select_->text() == ToQString(CapSelectFirst)) tbtn_select_->setText(ToQString(CapSelectOther));
  // The patient already chosen is loaded again, because the new template's fields do not hold them
  // yet.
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
  // Text that does not read as a date is removed whole, so the box holds either a date or nothing.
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
  // FormShow enables tbtn_init_ after the page is built; while the button is disabled, Ctrl with
  // an arrow goes on to the focused control.
  if ((event.key() == Qt::Key_Up || event.key() == Qt::Key_Down) && modifiers == Qt::ControlModifier &&
      tbtn_init_->isEnabled()) {
    StepFocus(event.key() == Qt::Key_Up ? -1 : 1, false);
    return true;
  }
  return false;
}

// Moves CurrentTabPosition by step until FocusFieldAt succeeds, and FocusFieldAt folds the
// position back into the table. With LastTabEntry 4, a step on from 4 gives 5, which becomes 0,
// and a step back from 0 gives -1, which becomes 4. The table then has five entries and the loop
// tries six times, enough for a full turn even when the first try does not move.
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
  // One event scrolls one single step, however large the delta is. A delta of zero would count as
  // upwards, which is why eventFilter holds it back.
  bar->triggerAction(wheelDelta >= 0 ? QAbstractSlider::SliderSingleStepSub
                                     : QAbstractSlider::SliderSingleStepAdd);
}

// Brings CurrentTabPosition into range and tries that one entry. On false the position stays on
// the refused entry, so StepFocus can go on from there.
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
  // isHidden asks about the field itself, whereas isVisible would also be false while a parent is
  // not shown and would then refuse every field.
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
  // The kind -1 for an unknown widget matches none of the handled kinds, so callers need no
  // separate test.
  return found == field_kinds_.end() ? std::pair<Integer, Integer>{-1, 0}
                                     : std::pair<Integer, Integer>{found->second.Kind, found->second.Index};
}

// Finds the field an event belongs to, or null. The casts hold because AttachFieldHandlers puts
// only widgets into the map.
QWidget* TfmMain::FieldOf(QObject* object) const {
  if (object == nullptr) return nullptr;
  if (field_kinds_.count(object) != 0) return static_cast<QWidget*>(object);
  // A memo's mouse events arrive at its viewport, one level down.
  QObject* parent = object->parent();
  if (parent != nullptr && field_kinds_.count(parent) != 0) return static_cast<QWidget*>(parent);
  return nullptr;
}

// The pointer leads into field_kinds_ and dies when the map is cleared. A handler that may build
// another page must not use it afterwards, so eventFilter copies what it needs first.
const TFieldHooks* TfmMain::FieldHooks(const QObject* widget) const {
  QWidget* field = FieldOf(const_cast<QObject*>(widget));
  return field != nullptr ? &field_kinds_.at(field) : nullptr;
}

// Turns the layout into one hook entry per control. The kind decides most of it, and the field's
// lookup attributes add to that, so two fields of the same kind can behave differently. A layout
// field without a control is passed over.
void TfmMain::AttachFieldHandlers() {
  field_kinds_.clear();
  for (const TLayoutField& field : page_->Layout().Fields) {
    const Integer kind = field.Attribute.Kind;
    // Issue-number fields all resolve to the control at index 1; if the layout has several, the
    // last one's hooks remain.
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
          // Has to come after patientSet, which has just set the patient command for the double
          // click.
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
        // The lookup changes the popup menu to the patient's, while the double click still opens
        // the insurer choice.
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
        // Among the doctor kinds, 19 and 20 take Enter as Tab; 40 and 41 do not.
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
        // A widget shortcut works only while a widget holding the action has the focus. The action
        // is therefore added to the field too, or its key would do nothing there.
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

// A dialog opened from here is a window of its own, so its keys and wheel turns are left to it.
// Objects that are not widgets fail the cast and count as outside.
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
        // The window's keys come first, then Enter in the date box, then the field's own handlers;
        // the first that takes the key ends the search.
        if (FormKeyDown(key)) return true;
        if (watched == dinput_date_ && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
          return DInputDateKeyDown(key);
        }
        QWidget* field = FieldOf(watched);
        if (field == nullptr) return false;
        // A copy: the key-down handler may build another page, which frees this field.
        const TFieldHooks hooks = field_kinds_.at(field);
        // Becomes null when the field is destroyed, so the key-press handler is skipped after a
        // key-down handler that replaced the page.
        const QPointer<QWidget> alive(field);
        if (hooks.KeyDown && FieldKeyDown(*field, key)) return true;
        return alive != nullptr && hooks.KeyPress && FieldKeyPress(*field, key);
      });
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      // Looks up the object itself and not its parent: a memo receives the focus itself, its
      // viewport does not. The handlers only accompany the change, and the event is passed on in
      // every case.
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
      // Taken out before the command runs, since a command that replaces the page would leave
      // hooks pointing at a removed entry.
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
        // A field without a menu of its own lets the event pass, so the control can show its
        // standard one.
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

// Keeps the window's idea of the current place in step with the focus. Entering a combo box, radio
// button or check box moves the tab position, so that Ctrl with an arrow goes on from there;
// entering a patient or insurer field makes its link group the one that later fill-ins use.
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
    // A memo keeps Enter as a line break until its visible lines are used up. With five visible
    // lines, Enter at three lines adds a fourth; at five it moves on to the next field.
    if (memo->LineCount() < memo->VisibleLineCount()) return false;
  }
  // Posted rather than sent, so the Tab is handled after the present key event has ended. It
  // passes eventFilter again but is not Enter, so it is not converted a second time.
  QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
  return true;
}

void TfmMain::TrackMemoLine(QWidget& memo) {
  const Integer kind = FieldKindOf(memo).first;
  if (kind != kDiagnosisKind && kind != kSymptomKind) return;
  if (const auto* edit = dynamic_cast<const QPlainTextEdit*>(&memo)) {
    // Counts paragraphs from 0, so a line wrapped on the screen counts once. The value is taken
    // when the text changes; moving the caret alone does not update it.
    CurrentMemoLine = edit->textCursor().blockNumber();
  }
}

}  // namespace halvoy
