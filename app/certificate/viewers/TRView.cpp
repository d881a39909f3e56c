/*
 * Lists a patient's visits from the yearly tables, shows the details of the one double-clicked and
 * copies the diagnoses of the marked ones into the certificate's memos. Execute fixes the patient
 * and the year range and SearchVisits fills the list; a double click stores the visit's keys in
 * members, from which the Load methods build their statements. The marks are row numbers, good
 * only until the next SearchVisits. One lookup query serves the short reads, so a value must be
 * taken from it before the next read replaces its rows. The window's layout is read from an INI
 * file on showing and written back on closing.
 */
#include "app/certificate/viewers/TRView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FindDis.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/viewers/Rslt.h"
#include "app/certificate/viewers/TRViewConsts.h"
#include "app/foundation/controls/GridCellPainter.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/settings/PositionStore.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/DataSource.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr char kSection[] = "TrViewWindows";
constexpr char kPositionSection[] = "CURRENT POSITION";
// Default handed to the INI reader, so that a key that is not there can be told from one that was
// stored.
constexpr char kMissing[] = "NULL";
constexpr TColor kSelectedColor = 0xCC6633;
constexpr Integer kMarkedImage = 13;
constexpr Integer kUnmarkedImage = 14;
// The first visit date whose copayment texts name the age of 65.
constexpr char kCopaymentSwitch[] = "2000-07-01";

const std::vector<TColumnDefinition>& VisitColumns() {
  // CHECKED is no field of the visit statement: DrawCell paints that column from marks_.
  static const std::vector<TColumnDefinition> columns = {{taCenter, "CHECKED", TRViewColChecked},
                                                         {taCenter, "JSDATE", TRViewColDate},
                                                         {taLeftJustify, "JINTIME", TRViewColTime},
                                                         {taRightJustify, "BTUDAYS", TRViewColDays},
                                                         {taRightJustify, "DOCTORUID", TRViewColDoctor}};
  return columns;
}
// The field of the diagnosis names in the clinic's language.
String ClinicNameField() { return HospitalInfo().DiseaseNameKorean ? "KNAME" : "ENAME"; }

// The grid's stored state finds the name column by the field it shows (KNAME or ENAME).
std::vector<TColumnDefinition> DisColumns(const String& nameField = ClinicNameField()) {
  return {{taLeftJustify, "DISCODE", TRViewColDisCode},
          {taLeftJustify, nameField, TRViewColDisName},
          {taCenter, "BSUSUL", TRViewColSurgery}};
}

bool IsNameField(const String& fieldName) { return fieldName == "KNAME" || fieldName == "ENAME"; }
const std::vector<TColumnDefinition>& TrColumns() {
  static const std::vector<TColumnDefinition> columns = {
      {taLeftJustify, "TRCODE", TRViewColTrCode},    {taLeftJustify, "KNAME", TRViewColTrName},
      {taRightJustify, "TRDOSE", TRViewColDose},     {taRightJustify, "TRDAY", TRViewColDay},
      {taLeftJustify, "TRMETHOD1", TRViewColMethod}, {taRightJustify, "TRCNT", TRViewColCount}};
  return columns;
}

// The texts drawn from the cell's right edge; the others are drawn from its left.
bool DrawnAtRight(const String& fieldName) {
  return fieldName == "BTUDAYS" || fieldName == "TRDOSE" || fieldName == "TRDAY" || fieldName == "TRCNT";
}

// The designed widths, until a stored state places the columns: dates and names wider than codes
// and numbers.
Integer ColumnWidth(const String& fieldName) {
  if (fieldName == "JSDATE" || fieldName == "TRMETHOD1") return 90;
  if (fieldName == "KNAME" || fieldName == "ENAME") return 180;
  if (fieldName == "CHECKED" || fieldName == "BSUSUL" || fieldName == "BTUDAYS") return 45;
  if (fieldName == "TRDOSE" || fieldName == "TRDAY" || fieldName == "TRCNT") return 55;
  return 70;
}

std::vector<TGridColumn> GridColumns(const std::vector<TColumnDefinition>& definitions) {
  std::vector<TGridColumn> columns;
  // The stored grid state may later replace these widths; until then ColumnWidth decides by field
  // name alone.
  for (const TColumnDefinition& d : definitions)
    columns.push_back({d.FieldName, d.Title, ColumnWidth(d.FieldName), d.Alignment, true});
  return columns;
}

String FieldText(const TtsQuery& query, const char* name) {
  // A column the statement does not have reads as an empty text, like an empty value, so callers
  // need no separate test for it.
  const TField* field = query.FindField(name);
  return field == nullptr ? String() : FieldAsString(field);
}

void SetLines(TtsQuery& query, const std::vector<String>& lines) {
  // The query is closed before its statement is replaced, and stays closed: opening is left to the
  // caller.
  query.Close();
  TStrings* sql = query.SQL();
  sql->Clear();
  for (const String& line : lines) sql->Add(line);
}

// Opens the statement; true when it gave a row.
bool OpenLines(TtsQuery& query, const std::vector<String>& lines) {
  // The query is left open whether or not it gave a row, so that FieldText can read the first row;
  // the caller closes it or opens the next statement over it.
  SetLines(query, lines);
  query.Open();
  return !query.IsEmpty();
}

bool IsYear(const String& text) {
  // The length is tested first because all_of accepts an empty text. "2024" passes; "24" and "" do
  // not.
  return text.size() == 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Makes a read-only grid with its model. The model goes back through the reference parameter, so
// the member passed in is set by the time the call returns.
QTableView* MakeGrid(QWidget* parent, const char* name, TDataGridModel*& model, TDataSource& source,
                     const std::vector<TColumnDefinition>& columns) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->verticalHeader()->setDefaultSectionSize(18);
  grid->verticalHeader()->hide();
  // Chosen rows white on blue, the others black on the window colour.
  QPalette palette = grid->palette();
  palette.setColor(QPalette::Base, ColorToQColor(clWindow));
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Highlight, ColorToQColor(kSelectedColor));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  grid->setPalette(palette);
  model = new TDataGridModel(grid);
  model->SetColumns(GridColumns(columns));
  model->SetDataSource(&source);
  AttachDataGrid(*grid, *model);
  PaintGridCells(*grid);
  return grid;
}

QLabel* AddValue(QGridLayout& layout, QWidget* page, int row, const char* caption, const char* name) {
  layout.addWidget(new QLabel(ToQString(caption), page), row, 0);
  auto* value = new QLabel(page);
  // The object name and the tag are how the value is found later: LoadVisitHeader and LabelText
  // look it up by name, so names must differ within the window, and ClearHeader empties the labels
  // tagged 99.
  value->setObjectName(name);
  value->setProperty("tag", 99);
  value->setStyleSheet("color: blue; font-weight: bold;");
  layout.addWidget(value, row, 1);
  return value;
}

}  // namespace

// Beside the executable, under its name: not the program's own file, which lies in the Windows
// folder.
String TRViewIniFileName = std::filesystem::path(ExeFileName()).replace_extension(".INI").string();

String ChojaeText(const String& chojae) {
  if (chojae == "1") return TRViewChojae1;
  if (chojae == "2") return TRViewChojae2;
  return {};
}

String UdeptText(const String& udept) {
  static const char* const texts[] = {TRViewUdept0, TRViewUdept1, TRViewUdept2, TRViewUdept3,
                                      TRViewUdept4, TRViewUdept5, TRViewUdept6, TRViewUdept7};
  Integer code = 0;
  // The range test keeps the index within the eight texts; an empty, non-numeric or unknown code
  // gives an empty text.
  if (!TryStrToInt(udept, code) || code < 0 || code > 7) return {};
  return texts[code];
}

String JjgubunText(const String& jjgubun, const String& visitDate) {
  // Dates of the form "yyyy-mm-dd" sort as text in date order, so "2000-06-30" is before the
  // switch and "2000-07-01" is not. Only the codes 3 and 4 have two wordings.
  const bool before = visitDate < kCopaymentSwitch;
  if (jjgubun == "0") return TRViewJj0;
  if (jjgubun == "1") return TRViewJj1;
  if (jjgubun == "2") return TRViewJj2;
  if (jjgubun == "3") return before ? TRViewJj3Old : TRViewJj3;
  if (jjgubun == "4") return before ? TRViewJj4Old : TRViewJj4;
  return {};
}

namespace {

// Builds one SELECT per table and joins them with UNION. Kind 1 takes the inpatient tables (JSI),
// 2 the outpatient ones (JSO) and 3 both. For kind 3 and the years 2023 to 2024 the order is
// JSI2023, JSO2023, JSI2024, JSO2024. The first year must not be after the last, or only the ORDER
// BY line is left.
std::vector<String> VisitLines(const String& chartNo, Integer firstYear, Integer lastYear, Integer kind) {
  std::vector<String> lines;
  const String where = "WHERE CNO = " + SqlQuoted(chartNo);
  for (Integer y = firstYear; y <= lastYear; ++y) {
    const String year = IntToStr(y);
    // This UNION separates the years; the one for kind 3 below separates the two tables of one
    // year. Together they leave none at the start or the end.
    if (y > firstYear) lines.push_back("UNION");
    if (kind == 1 || kind == 3) {
      lines.push_back("SELECT JSDATE, JINTIME, DOCTORUID, WNO, BTUDAYS, ADMNO, '" + String(TRViewInpatient) +
                      "' AS ADMOPD," + year + " AS YEAR FROM JSI" + year);
      lines.push_back(where);
    }
    if (kind == 3) lines.push_back("UNION");
    if (kind == 2 || kind == 3) {
      // Both SELECTs must give the same columns in the same order for the UNION. The outpatient
      // one has no stay number to give and fills the place with -1.
      lines.push_back("SELECT JSDATE, JINTIME, DOCTORUID, WNO, BTUDAYS, -1 AS ADMNO, '" +
                      String(TRViewOutpatient) + "' AS ADMOPD, " + year + " AS YEAR FROM JSO" + year);
      lines.push_back(where);
    }
  }
  // The columns are named by position, as the order applies to the whole UNION: JSDATE, then
  // JINTIME, newest first.
  lines.push_back("ORDER BY 1 DESC, 2 DESC");
  return lines;
}

}  // namespace

String VisitListStatement(const String& chartNo, Integer firstYear, Integer lastYear, Integer kind) {
  String text;
  // The same lines that SearchVisits opens, joined into one text with a CR LF after each.
  for (const String& line : VisitLines(chartNo, firstYear, lastYear, kind)) text += line + "\r\n";
  return text;
}

TfmTRView::TfmTRView(QWidget* parent)
    : QDialog(parent),
      visit_query_(MakeOwned<TtsQuery>(nullptr)),
      dis_query_(MakeOwned<TtsQuery>(nullptr)),
      tr_query_(MakeOwned<TtsQuery>(nullptr)),
      lookup_query_(MakeOwned<TtsQuery>(nullptr)),
      visit_source_(MakeOwned<TDataSource>(nullptr)),
      dis_source_(MakeOwned<TDataSource>(nullptr)),
      tr_source_(MakeOwned<TDataSource>(nullptr)) {
  setObjectName("fmTRView");
  setWindowTitle(ToQString(TRViewCaption));
  setWindowFlags(Qt::Window);
  resize(900, 600);
  // Each grid shows a query through its own source, so opening or closing the query is enough to
  // fill or empty the grid.
  visit_source_->SetDataSet(visit_query_.get());
  dis_source_->SetDataSet(dis_query_.get());
  tr_source_->SetDataSet(tr_query_.get());

  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("splitMain");
  layout->addWidget(split, 1);

  // Left: the visits and the kind filter.
  past_ = new QGroupBox(ToQString(TRViewPast), split);
  auto* pastLayout = new QVBoxLayout(past_);
  dbgrid_visit_date_ = MakeGrid(past_, "dbgridVisitDate", visit_model_, *visit_source_, VisitColumns());
  // A patient not read closes the list too: the last patient's visits are not left under it.
  reading_ = std::make_unique<TListReading>(*dbgrid_visit_date_,
                                            std::initializer_list<TDataSet*>{visit_query_.get()});
  dbgrid_visit_date_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  pastLayout->addWidget(dbgrid_visit_date_, 1);
  auto* kinds = new QGroupBox(ToQString(TRViewKindGroup), past_);
  auto* kindsLayout = new QHBoxLayout(kinds);
  rbo_out_ = new QRadioButton(ToQString(TRViewOutpatient), kinds);
  rbo_adm_ = new QRadioButton(ToQString(TRViewInpatient), kinds);
  rbo_total_ = new QRadioButton(ToQString(TRViewBoth), kinds);
  // setChecked does not emit clicked, so no search runs while the window is being built.
  rbo_total_->setChecked(true);
  // The tags are the kinds that VisitLines and HasVisitRows test for. The lambda copies the tag by
  // "tag = tag" because C++17 does not let it capture a structured binding directly.
  for (auto [button, tag] : {std::pair{rbo_out_, 2}, {rbo_adm_, 1}, {rbo_total_, 3}}) {
    kindsLayout->addWidget(button);
    connect(button, &QRadioButton::clicked, this, [this, tag = tag] { SelectOutInJinryo(tag); });
  }
  pastLayout->addWidget(kinds);
  auto* menu = new QMenu(dbgrid_visit_date_);
  QAction* selectAll = menu->addAction(ToQString(TRViewSelAll), this, [this] { miAllSelClick(); });
  // The key marks every visit from the grid too, not only while the menu is open (the grid's own
  // Ctrl+A would select the rows without marking them).
  selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  selectAll->setShortcutContext(Qt::WidgetShortcut);
  // The action is added to the grid as well as to the menu; with the widget context, its key works
  // while the grid has the focus.
  dbgrid_visit_date_->addAction(selectAll);
  menu->addAction(ToQString(TRViewUnselAll), this, [this] { miAllUnSelClick(); });
  menu->addAction(ToQString(TRViewSelOne), this, [this] { N2Click(); });
  menu->addAction(ToQString(TRViewUnselOne), this, [this] { N3Click(); });
  dbgrid_visit_date_->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area the signal gives the point in viewport coordinates, so it is mapped from the
  // viewport; mapping from the grid would shift the menu by the height of the header.
  connect(dbgrid_visit_date_, &QWidget::customContextMenuRequested, menu,
          [this, menu](const QPoint& at) { menu->popup(dbgrid_visit_date_->viewport()->mapToGlobal(at)); });

  // Right: the chosen visit.
  auto* right = new QGroupBox(ToQString(TRViewSelected), split);
  auto* rightLayout = new QVBoxLayout(right);
  notebook_ = new QStackedWidget(right);
  auto* outPage = new QWidget(notebook_);
  auto* outLayout = new QGridLayout(outPage);
  AddValue(*outLayout, outPage, 0, TRViewVisitDate, "lblJinryoDate2");
  AddValue(*outLayout, outPage, 1, TRViewTotalFee, "lblADMTerm2");
  AddValue(*outLayout, outPage, 2, TRViewFirst, "lblROOM2");
  AddValue(*outLayout, outPage, 3, TRViewInsurance, "lblROOM3");
  AddValue(*outLayout, outPage, 4, TRViewCareKind, "lblROOM4");
  // The received amount has its caption only: the visit's tables give no such value.
  outLayout->addWidget(new QLabel(ToQString(TRViewReceived), outPage), 5, 0);
  auto* inPage = new QWidget(notebook_);
  auto* inLayout = new QGridLayout(inPage);
  AddValue(*inLayout, inPage, 0, TRViewVisitDate, "lblJinryoDate");
  AddValue(*inLayout, inPage, 1, TRViewStay, "lblADMTerm");
  AddValue(*inLayout, inPage, 2, TRViewWard, "lblROOM");
  AddValue(*inLayout, inPage, 3, TRViewRoom, "lblROOMS");
  AddValue(*inLayout, inPage, 4, TRViewBed, "lblROOMC");
  // The order fixes the page numbers LoadVisitHeader switches to: 0 for an outpatient visit, 1 for
  // an inpatient one.
  notebook_->addWidget(outPage);
  notebook_->addWidget(inPage);
  rightLayout->addWidget(notebook_);
  auto* checks = new QGroupBox(ToQString(TRViewDetail), right);
  auto* checksLayout = new QHBoxLayout(checks);
  chk_symp_ = new QCheckBox(ToQString(TRViewSymptom), checks);
  chk_dis_ = new QCheckBox(ToQString(TRViewDisease), checks);
  chk_smemo_ = new QCheckBox(ToQString(TRViewSpecial), checks);
  for (QCheckBox* check : {chk_symp_, chk_dis_, chk_smemo_}) {
    check->setChecked(true);
    checksLayout->addWidget(check);
    connect(check, &QCheckBox::clicked, this, [this] { chkSympDisTrClick(); });
  }
  rightLayout->addWidget(checks);
  auto* details = new QSplitter(Qt::Vertical, right);
  details->setObjectName("splitDetails");
  auto* symptoms = new QSplitter(Qt::Horizontal, details);
  // The same splitter under its member name. ReadLayout casts the member back to QSplitter, so it
  // has to stay one.
  pan_phenom_ = symptoms;
  pan_phenom_->setObjectName("PanPhenom");
  phenom_ = new QPlainTextEdit(pan_phenom_);
  smemo_ = new QPlainTextEdit(pan_phenom_);
  phenom_->setReadOnly(true);
  smemo_->setReadOnly(true);
  // The symptoms, the diagnoses and the prescriptions join the splitter in this order, and
  // ReadLayout's three sizes and the stretch factors below count on it.
  dbgrid_dis_ = MakeGrid(details, "dbgridDis", dis_model_, *dis_source_, DisColumns());
  dbgrid_tr_ = MakeGrid(details, "dbgridTr", tr_model_, *tr_source_, TrColumns());
  rightLayout->addWidget(details, 1);
  // A window made larger gives the room to the details, the prescriptions and the symptoms: the
  // visit list, the symptom and diagnosis heights and the special memo keep the sizes given them,
  // whether the user resizes the window or its stored size comes after the splitters' on opening.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  details->setStretchFactor(0, 0);
  details->setStretchFactor(1, 0);
  details->setStretchFactor(2, 1);
  symptoms->setStretchFactor(0, 1);
  symptoms->setStretchFactor(1, 0);

  btn_exam_view_ = new QPushButton(ToQString(TRViewExam), this);
  btn_input_ = new QPushButton(ToQString(TRViewOk), this);
  btn_input_->setToolTip(ToQString(TRViewOkHint));
  btn_close_ = new QPushButton(ToQString(TRViewClose), this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btn_exam_view_);
  buttons->addStretch(1);
  for (QPushButton* button : {btn_exam_view_, btn_input_, btn_close_}) {
    // Buttons of a dialog are auto-default otherwise, and Enter pressed elsewhere in the window
    // could then click one of them.
    button->setAutoDefault(false);
    if (button != btn_exam_view_) buttons->addWidget(button);
  }
  layout->addLayout(buttons);

  // The three grids share one drawing routine; the model is passed along so that DrawCell can tell
  // the visit list from the others.
  for (TDataGridModel* model : {visit_model_, dis_model_, tr_model_})
    model->OnDrawCell = [this, model](TGridCell& cell) { DrawCell(cell, *model); };
  connect(dbgrid_visit_date_, &QTableView::doubleClicked, this, [this] { dbgridVisitDateDblClick(); });
  connect(btn_exam_view_, &QPushButton::clicked, this, [this] { btnExamViewClick(); });
  connect(btn_input_, &QPushButton::clicked, this, [this] { btnInputClick(); });
  connect(btn_close_, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

TfmTRView::~TfmTRView() {
  // Covers a window destroyed while still open, when FormClose has not taken the filter away.
  // Removing a filter that is not installed does nothing.
  qApp->removeEventFilter(this);
  // The sources are members and are destroyed before the base class deletes the child grids with
  // their models, so the models must let go of them first.
  for (TDataGridModel* model : {visit_model_, dis_model_, tr_model_}) model->SetDataSource(nullptr);
}

// Wraps the steps that refill the visit list. The reads of a single visit go through ReadOrTell
// instead, since their failure must not touch the list.
template <class F>
void TfmTRView::Guarded(F step) {
  reading_->Read(step);
}

// Starts the window on a patient, or reloads it for another one while it is open. The registration
// number counts only when the chart number is empty. Either memo may be null, and CopyDiagnosesOf
// then leaves it out.
void TfmTRView::Execute(const String& chartNo, const String& regiNum, Integer startYear, Integer endYear,
                        const String& today, TDIDOSMemo* diagnoses, TDIDOSMemo* codes) {
  chart_no_ = chartNo;
  regi_num_ = regiNum;
  name_memo_ = diagnoses;
  code_memo_ = codes;
  // An unset year range means this year: only years of four digits name tables.
  const auto fourDigits = [](Integer year) { return year >= 1000 && year <= 9999 ? year : 0; };
  // With today "2024-05-03" and both years 0, the range becomes 2024 to 2024. If today gives no
  // year either, the range stays 0 and SearchVisits lists nothing.
  const Integer thisYear = fourDigits(StrToIntDef(today.substr(0, 4), 0));
  const auto tableYear = [&](Integer year) { return fourDigits(year) != 0 ? year : thisYear; };
  first_year_ = tableYear(startYear);
  last_year_ = tableYear(endYear);
  // Lets the next FormClose write the layout again; it does so once for each opening.
  closed_ = false;
  // Only the first show takes the keyboard: a reload (the clerk left a chart-number field) leaves
  // it where the clerk is typing.
  if (!isVisible()) {
    show();
    raise();
    activateWindow();
  }
  Guarded([this] {
    if (chart_no_.empty()) {
      // The row limit stands at the front or at the end of the statement, depending on the
      // dialect. An empty front clause must not leave a second blank behind.
      const String top = SqlTopClause(1);
      OpenLines(*lookup_query_,
                {"SELECT " + top + (top.empty() ? "" : " ") + "CNO FROM PATIENT",
                 "WHERE PREGI = " + SqlQuoted(EncryptColumnValue(regi_num_)), SqlLimitClause(1)});
      // If no patient is found the chart number stays empty, and SearchVisits then leaves the list
      // closed.
      chart_no_ = FieldText(*lookup_query_, "CNO");
    }
    OpenLines(*lookup_query_, {"SELECT * FROM PATIENT WHERE CNO = " + SqlQuoted(chart_no_)});
    setWindowTitle(ToQString(TRViewCaptionOf + FieldText(*lookup_query_, "PATIENT")));
    lookup_query_->Close();
    // Everything shown of the previous patient's visit goes before the new list is read, so that
    // no details stand beside another patient's visits.
    dis_query_->Close();
    tr_query_->Close();
    phenom_->clear();
    smemo_->clear();
    ResetVisit();
    ClearHeader();
    SearchVisits();
  });
}

// Tells whether the patient has a visit of the current kind in one year. Its choice of tables has
// to follow VisitLines. It uses the lookup query and closes it, so no caller may still be reading
// from that.
bool TfmTRView::HasVisitRows(Integer year) {
  const String where = "WHERE CNO = " + SqlQuoted(chart_no_);
  std::vector<String> lines;
  if (kind_ == 1 || kind_ == 3) lines.insert(lines.end(), {"SELECT JSDATE FROM JSI" + IntToStr(year), where});
  if (kind_ == 3) lines.push_back("UNION");
  if (kind_ == 2 || kind_ == 3) lines.insert(lines.end(), {"SELECT JSDATE FROM JSO" + IntToStr(year), where});
  const bool rows = OpenLines(*lookup_query_, lines);
  lookup_query_->Close();
  return rows;
}

// Fills the list for the current patient, years and kind. The list is closed first, so each early
// return leaves it empty and not showing old rows.
void TfmTRView::SearchVisits() {
  visit_query_->Close();
  // The marks are row numbers of the rows just closed and would point at other visits in the new
  // list.
  marks_.clear();
  // Before the first Execute there is no range (and no year 0 has tables).
  if (first_year_ <= 0 || chart_no_.empty()) return;
  Integer first = 0;
  // Skips the leading years without a visit. With a range of 2015 to 2024 and a first visit in
  // 2019, the statement starts at JSI2019 and JSO2019; empty years after that stay in it.
  for (Integer y = first_year_; y <= last_year_ && first == 0; ++y) {
    if (HasVisitRows(y)) first = y;
  }
  if (first == 0) return;
  SetLines(*visit_query_, VisitLines(chart_no_, first, last_year_, kind_));
  visit_query_->Open();
  visit_query_->First();
}

void TfmTRView::SelectOutInJinryo(Integer tag) {
  // The kind is stored before the search because both HasVisitRows and VisitLines take it from the
  // member.
  kind_ = tag;
  Guarded([this] { SearchVisits(); });
}

void TfmTRView::ResetVisit() {
  year_ = "2002";
  admopd_ = "-1";
  admno_.clear();
  wno_.clear();
}

void TfmTRView::ClearHeader() {
  // Captions carry no tag, read as 0, and so keep their text.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->property("tag").toInt() == 99) label->clear();
  }
}

String TfmTRView::LabelText(const char* name) const {
  const auto* label = findChild<QLabel*>(name);
  return label == nullptr ? String() : FromQString(label->text());
}

void TfmTRView::ToggleMark(Integer row) {
  // A row is in the list once at most, and the list keeps the order of marking, which is also the
  // order in which btnInputClick copies the diagnoses.
  const auto found = std::find(marks_.begin(), marks_.end(), row);
  if (found == marks_.end()) {
    marks_.push_back(row);
  } else {
    marks_.erase(found);
  }
  RedrawMarks();
}

void TfmTRView::RedrawMarks() {
  // The grid keeps the cells it drew; the marks are no field of the rows, so every row is drawn
  // again.
  visit_model_->SetColumns(std::vector<TGridColumn>(visit_model_->Columns()));
}

// Flips the mark of the row and loads its details, so a second double click takes the mark away
// but still shows the visit. The keys copied here into members are all the Load methods know of
// the visit.
void TfmTRView::dbgridVisitDateDblClick() {
  if (!visit_query_->Active() || visit_query_->IsEmpty()) {
    ResetVisit();
    ClearHeader();
    return;
  }
  ToggleMark(visit_model_->CurrentRow());
  wno_ = FieldText(*visit_query_, "WNO");
  year_ = FieldText(*visit_query_, "YEAR");
  admopd_ = FieldText(*visit_query_, "ADMOPD");
  admno_ = FieldText(*visit_query_, "ADMNO");
  const String visitDate = FieldText(*visit_query_, "JSDATE");
  // A detail not read is told; the visit list was read and keeps its rows, unmarked.
  ReadOrTell([this, &visitDate] {
    // This has to come first: for an inpatient visit it reads the stay number again and puts "-1"
    // for an empty one. LoadDiagnoses writes that number into its statement without quotes, where
    // an empty text would leave the condition unfinished.
    LoadVisitHeader();
    if (chk_symp_->isChecked()) LoadSymptoms();
    if (chk_dis_->isChecked()) LoadDiagnoses();
    LoadPrescriptions(visitDate);
    if (chk_symp_->isChecked()) LoadSpecialMemo();
  });
}

void TfmTRView::LoadVisitHeader() {
  TtsQuery& query = *lookup_query_;
  ClearHeader();
  // A name without a label is passed over without a message, so the names here must match those
  // given to AddValue.
  const auto set = [this](const char* name, const String& text) {
    if (auto* label = findChild<QLabel*>(name)) label->setText(ToQString(text));
  };
  // The text compared is the one VisitLines itself put into the ADMOPD column.
  if (admopd_ == TRViewInpatient) {
    notebook_->setCurrentIndex(1);
    OpenLines(query, {"SELECT * FROM JSI" + year_, "WHERE WNO = " + wno_});
    set("lblJinryoDate", FieldText(query, "JSDATE"));
    // A visit without a row or without a stay number gets "-1", which keeps the statements built
    // from it complete.
    admno_ = query.IsEmpty() ? String("-1") : FieldText(query, "ADMNO");
    if (admno_.empty()) admno_ = "-1";
    if (OpenLines(query, {"SELECT * FROM ADM", "WHERE ADMNO = " + admno_})) {
      // A stay with an admission date but no discharge date shows the text for still staying; with
      // both it reads like "2024-01-02 ~ 2024-01-05".
      const String in = FieldText(query, "IWDATE");
      const String out = FieldText(query, "TWDATE");
      set("lblADMTerm", !in.empty() && out.empty() ? String(TRViewStaying) : in + " ~ " + out);
      set("lblROOM", FieldText(query, "WARD"));
      set("lblROOMS", FieldText(query, "ROOMNO"));
      set("lblROOMC", FieldText(query, "BEDNO"));
    }
  } else {
    notebook_->setCurrentIndex(0);
    OpenLines(query, {"SELECT * FROM JSO" + year_, "WHERE WNO = " + wno_});
    // Kept in a variable because the copayment text needs the date too, and the query is opened
    // for another table below.
    const String visitDate = FieldText(query, "JSDATE");
    set("lblJinryoDate2", visitDate);
    set("lblROOM2", ChojaeText(FieldText(query, "CHOJAE")));
    set("lblROOM3", UdeptText(FieldText(query, "UDEPT")));
    const String copayment = FieldText(query, "JJGUBUN");
    if (!copayment.empty()) set("lblROOM4", JjgubunText(copayment, visitDate));
    // The fee is in a table of its own for the same year; without a row there the label stays
    // blank. A fee that is not a number counts as 0.
    if (OpenLines(query, {"SELECT * FROM TSUNABO" + year_, "WHERE WNO = " + wno_})) {
      const String fee = FieldText(query, "TOTJINRYOBI");
      if (!fee.empty()) set("lblADMTerm2", FormatThousands(StrToInt64Def(fee, 0)) + TRViewWon);
    }
  }
  query.Close();
}

void TfmTRView::LoadSymptoms() {
  // The table name is made of the kind and the year of the visit, as in JSI2024 or JSO2024. A
  // missing row empties the box, since FieldText gives an empty text.
  const String table = (admopd_ == TRViewInpatient ? "JSI" : "JSO") + year_;
  OpenLines(*lookup_query_, {"SELECT PHENOM FROM " + table, "WHERE WNO = " + wno_});
  phenom_->setPlainText(ToQString(FieldText(*lookup_query_, "PHENOM")));
  lookup_query_->Close();
}

void TfmTRView::LoadSpecialMemo() {
  const String table = (admopd_ == TRViewInpatient ? "JSI" : "JSO") + year_;
  // The memo is a column of the patient, not of the visit: the visit only leads to the patient
  // through the chart number.
  OpenLines(*lookup_query_,
            {"SELECT SMEMO FROM PATIENT P, " + table + " J", "WHERE J.WNO = " + wno_, "AND J.CNO = P.CNO"});
  smemo_->setPlainText(ToQString(FieldText(*lookup_query_, "SMEMO")));
  lookup_query_->Close();
}

namespace {

// The year of the stay's admission, empty when the stay has none.
String StayYear(TtsQuery& query, const String& admissionNo, const char* where) {
  // The caller passes the condition up to its equals sign and the number ready to append, quoted
  // or not. An admission on "2023-12-28" gives "2023".
  OpenLines(query, {"SELECT SUBSTRING(IWDATE,1,4) AS IWYEAR FROM ADM", where + admissionNo});
  const String year = FieldText(query, "IWYEAR");
  query.Close();
  // The result becomes part of a table name, so anything but four digits is turned into the empty
  // text the callers test for.
  return IsYear(year) ? year : String();
}

}  // namespace

void TfmTRView::ShowDiseaseNames() {
  const String names = ClinicNameField();
  // The clinic's language may differ from the one the columns were built with. Only the field of
  // the name column is switched; the column itself stays in place.
  for (Integer i = 0; i < static_cast<Integer>(dis_model_->Columns().size()); ++i) {
    const String& field = dis_model_->Columns()[static_cast<std::size_t>(i)].FieldName;
    if (IsNameField(field) && field != names) dis_model_->SetColumnFieldName(i, names);
  }
}

void TfmTRView::LoadDiagnoses() {
  ShowDiseaseNames();
  // Outpatient diagnoses hang on the number of the visit, inpatient ones on the number of the
  // stay, though both tables call the column WNO.
  if (admopd_ != TRViewInpatient) {
    OpenLines(*dis_query_, {"SELECT * FROM DISO" + year_, "WHERE WNO = " + wno_});
    return;
  }
  if (OpenLines(*dis_query_, {"SELECT * FROM DISI" + year_, "WHERE WNO = " + admno_})) return;
  // The diagnoses of a stay may lie in the table of its admission year. For a visit in January
  // 2024 of a stay begun on 2023-12-28, DISI2024 gives no row and DISI2023 is tried.
  const String stayYear = StayYear(*lookup_query_, admno_, "WHERE ADMNO = ");
  if (!stayYear.empty()) OpenLines(*dis_query_, {"SELECT * FROM DISI" + stayYear, "WHERE WNO = " + admno_});
}

// Picks one of three statements by the visit's date, since the older years lack some of the tables
// or columns. The dates are compared as text.
void TfmTRView::LoadPrescriptions(const String& visitDate) {
  OpenLines(*lookup_query_,
            {"SELECT SETUPVALUE FROM FOPTION WHERE SETUPSECT = " + SqlQuoted("TRETC TABLE CREATE DATE")});
  const String resultsFrom = FieldText(*lookup_query_, "SETUPVALUE");
  lookup_query_->Close();
  const bool inpatient = admopd_ == TRViewInpatient;
  const String tr = (inpatient ? "TRI" : "TRO") + year_;
  const String sutak = (inpatient ? "SUTAKCODEI" : "SUTAKCODEO") + year_;
  const String tretc = (inpatient ? "TRETCI" : "TRETCO") + year_;
  // With a stored date of "2005-03-01", a visit of 2006 takes this statement, one of 2001 the
  // second and one of 1999 the third. Without a stored date, the second or third is taken. The
  // joins are inner: a prescription is listed only with its matching row in both other tables.
  if (!resultsFrom.empty() && visitDate >= resultsFrom) {
    OpenLines(*tr_query_,
              {"SELECT TRCODE, KNAME, TRDOSE, TRDAY, TRCNT, TRMETHOD1, TRE.MRES, TRE.SRES1, TRE.SRES2, "
               "ITEM, TR.CGCODE",
               "FROM " + tr + " TR, " + sutak + " SUTAK, " + tretc + " TRE ", "WHERE TR.WNO = " + wno_,
               " AND TR.WNO = SUTAK.WNO ", " AND TR.ONO = SUTAK.ONO ", "AND (TR.WNO = TRE.WNO)",
               "AND (TR.ONO = TRE.ONO)", " ORDER BY TR.WNO, TR.ONO, TR.PONO;"});
  } else if (visitDate >= kCopaymentSwitch) {
    OpenLines(*tr_query_,
              {"SELECT * FROM " + tr + " TR, " + sutak + " SUTAK ", "WHERE TR.WNO = " + wno_,
               " AND TR.WNO = SUTAK.WNO ", " AND TR.ONO = SUTAK.ONO ", " ORDER BY TR.WNO, TR.ONO, TR.PONO;"});
  } else {
    // The empty trcnt gives the grid's TRCNT column a field to show.
    OpenLines(*tr_query_,
              {"SELECT '' as trcnt,* FROM " + tr, "WHERE WNO = " + wno_, " ORDER BY WNO, ONO, PONO;"});
  }
}

void TfmTRView::chkSympDisTrClick() {
  // Only the visibility changes here. What is read is decided by the boxes at the next double
  // click.
  pan_phenom_->setVisible(chk_symp_->isChecked());
  dbgrid_dis_->setVisible(chk_dis_->isChecked());
}

void TfmTRView::miAllSelClick() {
  if (!visit_query_->Active()) return;
  while (visit_model_->canFetchMore({})) visit_model_->fetchMore({});
  // The model hands its rows out in portions and rowCount counts those fetched so far, hence the
  // fetching above. The marks are then built anew from the top, which also sets the copying order.
  marks_.clear();
  for (int row = 0; row < visit_model_->rowCount(); ++row) marks_.push_back(row);
  RedrawMarks();
  visit_model_->SetCurrentRow(0);
}

void TfmTRView::miAllUnSelClick() {
  marks_.clear();
  RedrawMarks();
  // The marks go even when the list is closed, but the cursor can be moved only in an open one.
  if (visit_query_->Active()) visit_model_->SetCurrentRow(0);
}

void TfmTRView::N2Click() {
  if (!visit_query_->Active() || visit_query_->IsEmpty()) return;
  const Integer row = visit_model_->CurrentRow();
  // ToggleMark would take away a mark that is already there, so it is called only for an unmarked
  // row. Unlike the double click, this loads no details.
  if (std::find(marks_.begin(), marks_.end(), row) == marks_.end()) ToggleMark(row);
}

void TfmTRView::N3Click() {
  if (!visit_query_->Active() || visit_query_->IsEmpty()) return;
  const Integer row = visit_model_->CurrentRow();
  // The reverse of N2Click: ToggleMark would set the mark on an unmarked row.
  if (std::find(marks_.begin(), marks_.end(), row) != marks_.end()) ToggleMark(row);
}

void TfmTRView::btnExamViewClick() {
  if (!visit_query_->Active() || !tr_query_->Active()) return;
  // A new form for each click, because ShowTestResults shrinks the one it gets and does not
  // restore its height.
  TfmRslt form(this);
  ShowTestResults(form, FieldText(*tr_query_, "KNAME"), FieldText(*tr_query_, "SRES1"),
                  FieldText(*tr_query_, "ITEM"), FieldText(*tr_query_, "MRES"),
                  FieldText(*tr_query_, "SRES2"));
}

// Adds the diagnoses of an opened query to the memos, in the query's order, and closes it. A code
// already in the memo is passed over. The memo's text is read again for each row, so a code added
// by an earlier row or an earlier visit is found too.
void TfmTRView::CopyDiagnosesOf(TtsQuery& query) {
  const bool english = !HospitalInfo().DiseaseNameKorean;
  // One memo is enough to check for duplicates, as both get the same tag; the names' memo is
  // preferred. With neither memo nothing is added.
  TDIDOSMemo* const seen = name_memo_ != nullptr ? name_memo_.data() : code_memo_.data();
  for (query.First(); !query.Eof(); query.Next()) {
    const String code = FieldText(query, "SCODE");
    const String tag = "[" + code + "]";
    // Whole codes only: J00 is not there because J00.1 is. A row without a code adds nothing.
    if (code.empty()) continue;
    // Both forms are looked for, "[J00]" as written here and a bare "J00".
    if (seen != nullptr && (CodeMemoHolds(seen->Text(), tag) || CodeMemoHolds(seen->Text(), code))) continue;
    if (code_memo_ != nullptr) AddMemoLine(*code_memo_, tag);
    if (name_memo_ != nullptr)
      AddMemoLine(*name_memo_, tag + " " + FieldText(query, english ? "ENAME" : "KNAME"));
  }
  query.Close();
}

void TfmTRView::btnInputClick() {
  ReadOrTell([this] {
    for (const Integer row : marks_) {
      // FieldText reads the query's current record, so the marked row has to become the current
      // one before its keys are taken.
      visit_model_->SetCurrentRow(static_cast<int>(row));
      const String wno = FieldText(*visit_query_, "WNO");
      const String year = FieldText(*visit_query_, "YEAR");
      const String stay = FieldText(*visit_query_, "ADMNO");
      if (FieldText(*visit_query_, "ADMOPD") != TRViewInpatient) {
        OpenLines(*lookup_query_, {"SELECT * FROM DISO" + year, "WHERE WNO = " + SqlQuoted(wno)});
      } else if (stay.empty()) {
        // An inpatient visit of no stay has no diagnoses; the other chosen visits still give theirs.
        continue;
      } else if (!OpenLines(*lookup_query_,
                            {"SELECT * FROM DISI" + year, "WHERE WNO = " + SqlQuoted(stay)})) {
        // Reuses the lookup query, whose empty result is no longer needed, and then falls back to
        // the table of the admission year as LoadDiagnoses does.
        const String stayYear = StayYear(*lookup_query_, SqlQuoted(stay), "WHERE ADMNO=");
        if (stayYear.empty()) continue;
        OpenLines(*lookup_query_, {"SELECT * FROM DISI" + stayYear, "WHERE WNO =" + SqlQuoted(stay)});
      }
      CopyDiagnosesOf(*lookup_query_);
    }
  });
  // The window closes even when no visit was marked and nothing was copied.
  close();
}

void TfmTRView::btnCloseClick() { close(); }

void TfmTRView::DrawCell(TGridCell& cell, const TDataGridModel& grid) const {
  // On PostgreSQL the old prescriptions' blank count is a text column: its text, not "(MEMO)".
  if (cell.Field != nullptr && cell.Field->IsBlob()) cell.Text = FieldAsString(cell.Field);
  const String& fieldName = grid.Columns()[static_cast<std::size_t>(cell.Column)].FieldName;
  // Replaces the alignment given in the column definitions, so DrawnAtRight alone decides the
  // side.
  cell.Alignment = DrawnAtRight(fieldName) ? taRightJustify : taLeftJustify;
  if (&grid == visit_model_ && fieldName == "CHECKED") {
    const bool marked = std::find(marks_.begin(), marks_.end(), cell.Row) != marks_.end();
    cell.Image = marked ? kMarkedImage : kUnmarkedImage;
  }
  // The test needs the cell's text, so it must stay ahead of the line that clears the text of
  // cells with an image.
  if (fieldName == "BSUSUL") cell.Image = cell.Text == "1" ? kMarkedImage : kUnmarkedImage;
  if (cell.Image >= 0) cell.Text.clear();
}

void TfmTRView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. Reading the layout then would undo what the user has resized since opening.
  if (!event->spontaneous()) FormShow();
}

void TfmTRView::FormShow() {
  // The wheel turns into arrow keys over this window's controls only, and only while it is open.
  if (!filtering_) qApp->installEventFilter(this);
  filtering_ = true;
  // The default sizes are shares of the window's current size, so they are worked out on showing
  // and not in the constructor.
  ReadLayout();
}

void TfmTRView::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TfmTRView::FormClose() {
  if (filtering_) qApp->removeEventFilter(this);
  filtering_ = false;
  // The flag keeps a repeated close event from writing the layout twice; Execute clears it.
  if (!closed_) WriteLayout();
  closed_ = true;
}

void TfmTRView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !(event->modifiers() & Qt::ControlModifier)) {
    // Escape takes the same way as the close button, through closeEvent, so the layout is saved.
    // With Ctrl held, the key is left to the base class.
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmTRView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return QDialog::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees the events of the whole application, so wheels over other windows are passed
  // on unchanged.
  if (widget == nullptr || widget->window() != this) return QDialog::eventFilter(watched, event);
  const auto* wheel = static_cast<QWheelEvent*>(event);
  // One wheel event becomes one key press, whatever its angle, so a grid moves by one row and not
  // by several lines.
  QKeyEvent key(QEvent::KeyPress, wheel->angleDelta().y() > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
  // The key goes to the control under the wheel, as the wheel would have.
  QWidget* target = widget;
  // Over a grid the wheel arrives at the viewport, while the keys are handled by the view around
  // it. The climb stops at the first item view; a widget not inside one gets the key itself.
  while (target->parentWidget() != nullptr && qobject_cast<QAbstractItemView*>(target) == nullptr &&
         qobject_cast<QAbstractItemView*>(target->parentWidget()) != nullptr)
    target = target->parentWidget();
  QApplication::sendEvent(target, &key);
  // The wheel event ends here, or the control would scroll in addition to the key.
  return true;
}

void TfmTRView::ReadLayout() {
  TIniFile ini(TRViewIniFileName);
  // A missing key is written with its default, so the file holds all the sizes after the first
  // opening. A stored text that is not a number gives the default without being overwritten.
  const auto read = [&ini](const char* key, Integer fallback) {
    const String text = ini.ReadString(kSection, key, kMissing);
    if (text == kMissing) {
      ini.WriteString(kSection, key, IntToStr(fallback));
      return fallback;
    }
    return StrToIntDef(text, fallback);
  };
  // The rest is what the splitter has, not the window or panel width (margins and handles take
  // their part): else every opening would scale the stored widths down a little.
  const auto room = [](const QSplitter& split) {
    int total = 0;
    for (const int size : split.sizes()) total += size;
    return total;
  };
  // A size no drag gives (below nothing, or more than the whole splitter, which would leave the
  // other side nothing) is damaged: the default's place instead of a panel gone.
  const auto sized = [&read](const char* key, Integer fallback, Integer whole) {
    const Integer stored = read(key, fallback);
    return stored < 0 || stored > whole ? fallback : stored;
  };
  auto* split = findChild<QSplitter*>("splitMain");
  auto* details = findChild<QSplitter*>("splitDetails");
  // The cast is valid because the constructor set this member to a QSplitter.
  auto* symptoms = static_cast<QSplitter*>(pan_phenom_);
  const Integer left = sized("widPAST", width() / 2, room(*split));
  // A third each of the height the header and the check boxes leave.
  const Integer third = details->height() / 3;
  const Integer phe = sized("heiPhe", third, room(*details));
  const Integer dis = sized("heiDis", third, room(*details));
  const Integer trs = sized("heiTr", third, room(*details));
  const Integer memo = sized("mnoWid", pan_phenom_->width() / 2, room(*symptoms));
  // The defaults are written out before the calls below, which open the same file by its name.
  ini.UpdateFile();
  // The other side gets what is left: with 880 to share and 300 stored, the visits take 300 and
  // the details 580.
  split->setSizes({left, room(*split) - left});
  details->setSizes({phe, dis, trs});
  symptoms->setSizes({room(*symptoms) - memo, memo});
  // A grid without a stored state keeps its designed widths.
  const auto load = [](const char* name, const std::vector<TColumnDefinition>& columns,
                       TDataGridModel& grid) {
    if (GridStateStored(TRViewIniFileName, name)) LoadGridState(TRViewIniFileName, name, columns, grid);
  };
  load("dbgridVisitDate", VisitColumns(), *visit_model_);
  load("dbgridDis", DisColumns(), *dis_model_);
  load("dbgridTr", TrColumns(), *tr_model_);
  LoadFormPosition(TRViewIniFileName, kPositionSection, "fmTRView", false, false, *this);
}

void TfmTRView::WriteLayout() const {
  {
    // The block ends this object's life before the grid states and the position are saved to the
    // same file.
    TIniFile ini(TRViewIniFileName);
    // The keys are the ones ReadLayout reads, and each width or height is that of the pane itself,
    // without the splitter handles.
    ini.WriteString(kSection, "widPAST", IntToStr(past_->width()));
    ini.WriteString(kSection, "heiPhe", IntToStr(pan_phenom_->height()));
    ini.WriteString(kSection, "heiDis", IntToStr(dbgrid_dis_->height()));
    ini.WriteString(kSection, "heiTr", IntToStr(dbgrid_tr_->height()));
    ini.WriteString(kSection, "mnoWid", IntToStr(smemo_->width()));
    ini.UpdateFile();
  }
  SaveGridState(TRViewIniFileName, "dbgridVisitDate", VisitColumns(), *visit_model_);
  // Saved under the names the column shows: the clinic's choice may have changed since.
  String shown = ClinicNameField();
  // If the grid has no name column at all, the clinic's present choice stays.
  for (const TGridColumn& column : dis_model_->Columns())
    if (IsNameField(column.FieldName)) shown = column.FieldName;
  SaveGridState(TRViewIniFileName, "dbgridDis", DisColumns(shown), *dis_model_);
  SaveGridState(TRViewIniFileName, "dbgridTr", TrColumns(), *tr_model_);
  SaveFormPosition(TRViewIniFileName, kPositionSection, "fmTRView", *this);
}

}  // namespace halvoy
