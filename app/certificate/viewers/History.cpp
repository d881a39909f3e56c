#include "app/certificate/viewers/History.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/storage/StoredDialogs.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/controls/GridCellPainter.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/ProgramClock.h"
#include "app/foundation/settings/PositionStore.h"
#include "platform/db/DataSource.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr char kPositionSection[] = "CURRENT POSITION";
constexpr char kOptionSection[] = "ZEPRA HISTORY CONFIG";
constexpr char kYearKey[] = "SEARCH OPTION YEAR";
constexpr char kMonthKey[] = "SEARCH OPTION MONTH";
constexpr char kDayKey[] = "SEARCH OPTION DAY";
constexpr char kOpdGridKey[] = "ZEPRAOPDGRID";
constexpr char kAdmGridKey[] = "ZEPRAADMGRID";
constexpr Integer kChosenImage = 13;
constexpr Integer kUnchosenImage = 14;

String Ko(const char* utf8) { return Utf8ToAnsi(utf8); }

Integer DesignedWidth(const String& fieldName) {
  if (fieldName == "CHECKED") return 40;
  if (fieldName == "KNAME") return 200;
  if (fieldName == "DISCODE" || fieldName == "DOCTOR" || fieldName == "IWTWDIFF") return 76;
  return 90;
}

std::vector<TColumnDefinition> OpdColumns() {
  return {{taCenter, "CHECKED", Ko("선택")},
          {taCenter, "JSDATE", Ko("내원일")},
          {taCenter, "DISCODE", Ko("주상병코드")},
          {taCenter, "KNAME", Ko("상병명칭")},
          {taCenter, "DOCTOR", Ko("진료의")}};
}

std::vector<TColumnDefinition> AdmColumns() {
  return {{taCenter, "CHECKED", Ko("선택")},       {taCenter, "IWDATE", Ko("입원일")},
          {taCenter, "TWDATE", Ko("퇴원일")},      {taCenter, "IWTWDIFF", Ko("입원기간")},
          {taCenter, "DISCODE", Ko("주상병코드")}, {taCenter, "KNAME", Ko("상병명칭")},
          {taCenter, "DOCTOR", Ko("진료의")}};
}

String Today() { return FormatDateTime("yyyy-mm-dd", ProgramNow()); }

// The year of a "yyyy-mm-dd" text, 0 when it has none.
Integer YearOf(const String& date) { return date.size() >= 4 ? std::atoi(date.substr(0, 4).c_str()) : 0; }

String YearText(Integer year) { return std::to_string(year); }

// A year the tables can be named by; 0 (an option never set) is none.
bool IsTableYear(Integer year) { return year >= 1000 && year <= 9999; }

TDateInput* MakeDateInput(QWidget* parent, const char* name, int x, int y) {
  auto* input = new TDateInput(parent);
  input->setObjectName(QString::fromLatin1(name));
  input->SetEditMask("9999-99-99;1;_");
  input->setGeometry(x, y, 84, 22);
  return input;
}

QToolButton* MakeDateButton(QWidget* parent, const char* name, int x, int y) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QStringLiteral("▼"));
  button->setGeometry(x, y, 22, 22);
  return button;
}

// A date range check with the program's warning; true when the range may be searched.
bool RangeInOrder(const String& start, const String& end) {
  if (end >= start) return true;
  ShowMessageBox(Ko("검색 시작일이 검색 마지막일 보다 더 이후입니다."), mtWarning, mbOKOnly);
  return false;
}

}  // namespace

std::vector<String> OutpatientSearchLines(const String& chartNo, const String& start, const String& end,
                                          bool descending) {
  std::vector<String> lines;
  const Integer first = YearOf(start);
  const Integer last = YearOf(end);
  if (!IsTableYear(first) || !IsTableYear(last)) return lines;
  for (Integer year = first; year <= last; ++year) {
    if (year != first) lines.push_back("UNION");
    lines.push_back("SELECT JS.JSDATE, D.DISCODE, D.KNAME, U.UNAME AS DOCTOR");
    lines.push_back("FROM JSO" + YearText(year) + " JS");
    lines.push_back("LEFT OUTER JOIN");
    lines.push_back("DBA.DISO" + YearText(year) + " D");
    lines.push_back("ON JS.WNO = D.WNO JOIN USERINFO AS U ON JS.DOCTORUID = U.USERID ");
    lines.push_back("WHERE CNO = " + SqlQuoted(chartNo) + " AND (D.ONO ='0' OR D.ONO IS NULL) AND");
    lines.push_back("JS.JSDATE >=" + SqlQuoted(start) + " AND");
    lines.push_back("JS.JSDATE <=" + SqlQuoted(end));
  }
  lines.push_back(descending ? "ORDER BY 1 DESC" : "ORDER BY 1");
  return lines;
}

std::vector<String> InpatientSearchLines(const String& chartNo, Integer firstYear, const String& start,
                                         const String& end, const String& sortColumn, bool descending) {
  std::vector<String> lines;
  const Integer last = YearOf(end);
  // A first year after the range's end would leave the diagnoses without a table.
  const Integer first = IsTableYear(firstYear) && firstYear <= last ? firstYear : last;
  if (!IsTableYear(first) || !IsTableYear(last) || !IsTableYear(YearOf(start))) return lines;
  String diagnoses;
  for (Integer year = first; year <= last; ++year) {
    if (year != first) diagnoses += " UNION ";
    diagnoses += "SELECT WNO, ONO, DISCODE, KNAME FROM DBA.DISI" + YearText(year);
  }
  lines.push_back("SELECT IB.IWDATE, TWDATE, ");
  lines.push_back(
      "CAST(DATEDIFF(" + SqlDatePart(0) +
      ", IWDATE, CASE WHEN TWDATE IS NULL THEN DATEFORMAT(GETDATE(), 'yyyy-mm-dd') ELSE TWDATE END) "
      "+ 1 AS VARCHAR(10)) + " +
      SqlQuoted(Ko("일")) + " AS IWTWDIFF,");
  lines.push_back("D.DISCODE, D.KNAME, U.UNAME AS DOCTOR ");
  lines.push_back("FROM DBA.ADM IB");
  lines.push_back("LEFT OUTER JOIN");
  lines.push_back("(" + diagnoses + ") D");
  lines.push_back("ON IB.ADMNO = D.WNO JOIN USERINFO AS U ON IB.DOCTORUID = U.USERID ");
  lines.push_back("WHERE CNO = " + SqlQuoted(chartNo) + " AND (D.ONO ='0' OR D.ONO IS NULL) AND");
  lines.push_back("IB.IWDATE >=" + SqlQuoted(start));
  if (sortColumn == "IWDATE") lines.push_back(descending ? "ORDER BY 1 DESC" : "ORDER BY 1");
  if (sortColumn == "TWDATE") lines.push_back(descending ? "ORDER BY 2 DESC" : "ORDER BY 2");
  return lines;
}

String StayText(const String& entry) {
  const auto part = [&entry](std::size_t at, std::size_t length) {
    return at < entry.size() ? entry.substr(at, length) : String();
  };
  const String year = Ko("년");
  const String month = Ko("월");
  const String day = Ko("일");
  return part(0, 4) + year + part(5, 2) + month + part(8, 2) + day + "-" + part(11, 4) + year + part(16, 2) +
         month + part(19, 2) + day;
}

TfmHistory::TfmHistory(THistoryHandOver handOver, QWidget* owner)
    : hand_over_(std::move(handOver)), owner_(owner) {
  setObjectName(QStringLiteral("fmHistory"));
  setWindowTitle(QStringLiteral("과거 내역 조회"));
  setWindowFlags(Qt::Window);
  resize(640, 560);
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(12);
  setFont(font);

  auto* kind = new QGroupBox(QStringLiteral("외래/입원 선택"), this);
  kind->setGeometry(8, 6, 140, 44);
  rbOpd_ = new QRadioButton(QStringLiteral("외래"), kind);
  rbOpd_->setObjectName(QStringLiteral("rbOpd"));
  rbOpd_->setGeometry(10, 18, 56, 20);
  rbOpd_->setChecked(true);
  rbAdm_ = new QRadioButton(QStringLiteral("입원"), kind);
  rbAdm_->setObjectName(QStringLiteral("rbAdm"));
  rbAdm_->setGeometry(72, 18, 56, 20);

  PnOpd_ = new QGroupBox(QStringLiteral("내원기간"), this);
  PnOpd_->setObjectName(QStringLiteral("PnOpd"));
  PnOpd_->setGeometry(156, 6, 370, 44);
  EdBDate_ = MakeDateInput(PnOpd_, "EdBDate", 10, 16);
  btnFromDate_ = MakeDateButton(PnOpd_, "btnFromDate", 95, 16);
  (new QLabel(QStringLiteral("부터"), PnOpd_))->setGeometry(122, 18, 40, 20);
  EdEDate_ = MakeDateInput(PnOpd_, "EdEDate", 170, 16);
  btnToDate_ = MakeDateButton(PnOpd_, "btnToDate", 255, 16);
  (new QLabel(QStringLiteral("까지"), PnOpd_))->setGeometry(282, 18, 40, 20);
  PnAdm_ = new QGroupBox(QStringLiteral("입원기간"), this);
  PnAdm_->setObjectName(QStringLiteral("PnAdm"));
  PnAdm_->setGeometry(156, 6, 370, 44);
  EdIWBDate_ = MakeDateInput(PnAdm_, "EdIWBDate", 10, 16);
  btnIWFromDate_ = MakeDateButton(PnAdm_, "btnIWFromDate", 95, 16);
  (new QLabel(QStringLiteral("부터"), PnAdm_))->setGeometry(122, 18, 40, 20);
  EdIWEDate_ = MakeDateInput(PnAdm_, "EdIWEDate", 170, 16);
  btnIWToDate_ = MakeDateButton(PnAdm_, "btnIWToDate", 255, 16);
  (new QLabel(QStringLiteral("까지"), PnAdm_))->setGeometry(282, 18, 40, 20);
  btnSearch_ = new QPushButton(QStringLiteral("검색(&O)"), this);
  btnSearch_->setObjectName(QStringLiteral("btnSearch"));
  btnSearch_->setGeometry(534, 18, 96, 30);

  auto* title = new QLabel(QStringLiteral("과거내역"), this);
  title->setGeometry(8, 56, 200, 20);
  GridOpd_ = new QTableView(this);
  GridOpd_->setObjectName(QStringLiteral("GridOpd"));
  GridOpd_->setGeometry(8, 78, 624, 270);
  GridAdm_ = new QTableView(this);
  GridAdm_->setObjectName(QStringLiteral("GridAdm"));
  GridAdm_->setGeometry(8, 78, 624, 270);

  auto* textTitle = new QLabel(QStringLiteral("내원일 정보"), this);
  textTitle->setGeometry(8, 354, 200, 20);
  HistoryMemo_ = new QPlainTextEdit(this);
  HistoryMemo_->setObjectName(QStringLiteral("HistoryMemo"));
  HistoryMemo_->setGeometry(8, 376, 624, 100);
  btnMakeText_ = new QPushButton(QStringLiteral("내원일 TEXT 만들기"), this);
  btnMakeText_->setObjectName(QStringLiteral("btnMakeText"));
  btnMakeText_->setGeometry(8, 482, 140, 26);
  (new QLabel(QStringLiteral("* 선택한  내원일  개수 : "), this))->setGeometry(156, 485, 150, 20);
  lblCnt_ = new QLabel(this);
  lblCnt_->setObjectName(QStringLiteral("lblCnt"));
  lblCnt_->setGeometry(306, 485, 60, 20);
  rbYear_ = new QRadioButton(QStringLiteral("년"), this);
  rbYear_->setObjectName(QStringLiteral("rbYear"));
  rbYear_->setGeometry(380, 485, 44, 20);
  rbMonth_ = new QRadioButton(QStringLiteral("월"), this);
  rbMonth_->setObjectName(QStringLiteral("rbMonth"));
  rbMonth_->setGeometry(428, 485, 44, 20);
  rbDay_ = new QRadioButton(QStringLiteral("일"), this);
  rbDay_->setObjectName(QStringLiteral("rbDay"));
  rbDay_->setGeometry(476, 485, 44, 20);

  // One of each set is on, whatever else shares their parent.
  auto* grouping = new QButtonGroup(this);
  for (QRadioButton* button : {rbYear_, rbMonth_, rbDay_}) grouping->addButton(button);
  auto* kinds = new QButtonGroup(this);
  for (QRadioButton* button : {rbOpd_, rbAdm_}) kinds->addButton(button);

  btnInput_ = new QPushButton(QStringLiteral("입력하기"), this);
  btnInput_->setObjectName(QStringLiteral("btnInput"));
  btnInput_->setToolTip(
      QStringLiteral("증명서 서식에 포커스를 지정한 후 입력하기를 누르시면 TEXT가 입력됩니다."));
  btnInput_->setGeometry(452, 522, 86, 30);
  btnClose_ = new QPushButton(QStringLiteral("닫기"), this);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  btnClose_->setToolTip(QStringLiteral("창 닫기"));
  btnClose_->setGeometry(546, 522, 86, 30);

  MenuOpd_ = new QMenu(this);
  MenuAdm_ = new QMenu(this);
  const auto menu = [this](QMenu* into, QTableView* grid, std::function<void()> all,
                           std::function<void()> none) {
    QAction* allAction = into->addAction(QStringLiteral("모두 선택"), this, [all] { RunEventHandler(all); });
    allAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction* noneAction =
        into->addAction(QStringLiteral("모두 취소"), this, [none] { RunEventHandler(none); });
    noneAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    grid->addAction(allAction);
    grid->addAction(noneAction);
    for (QAction* action : {allAction, noneAction}) action->setShortcutContext(Qt::WidgetShortcut);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [into, grid](const QPoint& at) { into->popup(grid->viewport()->mapToGlobal(at)); });
  };
  menu(
      MenuOpd_, GridOpd_, [this] { MenuOpdAllClick(); }, [this] { MenuOpdUnAllClick(); });
  menu(
      MenuAdm_, GridAdm_, [this] { MenuAdmAllClick(); }, [this] { MenuAdmUnAllClick(); });

  connect(rbOpd_, &QRadioButton::clicked, this, [this] { reading_->Run([this] { rbOpdAdmClick(); }); });
  connect(rbAdm_, &QRadioButton::clicked, this, [this] { reading_->Run([this] { rbOpdAdmClick(); }); });
  for (QRadioButton* button : {rbYear_, rbMonth_, rbDay_})
    connect(button, &QRadioButton::clicked, this, [this] { rbYearClick(); });
  int tag = 0;
  for (QToolButton* button : {btnFromDate_, btnToDate_, btnIWFromDate_, btnIWToDate_}) {
    connect(button, &QToolButton::clicked, this,
            [this, tag] { RunEventHandler([this, tag] { btnDateClick(tag); }); });
    ++tag;
  }
  connect(btnSearch_, &QPushButton::clicked, this, [this] { reading_->Run([this] { btnSearchClick(); }); });
  connect(btnMakeText_, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { btnMakeTextClick(); }); });
  connect(btnInput_, &QPushButton::clicked, this, [this] { RunEventHandler([this] { btnInputClick(); }); });
  connect(btnClose_, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(GridOpd_, &QTableView::clicked, this, [this] { RunEventHandler([this] { GridOpdCellClick(); }); });
  connect(GridOpd_, &QTableView::doubleClicked, this,
          [this] { RunEventHandler([this] { GridOpdCellClick(); }); });
  connect(GridAdm_, &QTableView::clicked, this, [this] { RunEventHandler([this] { GridAdmCellClick(); }); });
  connect(GridAdm_, &QTableView::doubleClicked, this,
          [this] { RunEventHandler([this] { GridAdmCellClick(); }); });
  for (QWidget* watched : {static_cast<QWidget*>(EdBDate_), static_cast<QWidget*>(EdEDate_),
                           static_cast<QWidget*>(GridOpd_), static_cast<QWidget*>(GridAdm_)})
    watched->installEventFilter(this);
  FormCreate();
}

TfmHistory::~TfmHistory() { FormDestroy(); }

void TfmHistory::FormCreate() {
  qryLookup_ = MakeOwned<TtsQuery>(nullptr);
  qryOpd_ = MakeOwned<TtsQuery>(nullptr);
  qryAdm_ = MakeOwned<TtsQuery>(nullptr);
  reading_ =
      std::make_unique<TListReading>(*this, std::initializer_list<TDataSet*>{qryOpd_.get(), qryAdm_.get()});
  // Over the two lists, which share one place.
  reading_->Mark()->move(GridOpd_->x() + 6, GridOpd_->y() + 28);
  selected_visits_ = MakeOwned<TStringList>();
  selected_visits_->SetSorted(true);
  selected_stays_ = MakeOwned<TStringList>();
  selected_stays_->SetSorted(true);
  placed_ = !TIniFile(IniFileName()).ReadString(kPositionSection, "fmHistory", "").empty();
  LoadFormPosition(IniFileName(), kPositionSection, "fmHistory", false, false, *this);

  const auto build = [this](TOwned<TDataSource>& source, TtsQuery& query,
                            std::unique_ptr<TDataGridModel>& model, QTableView& view, const char* key,
                            const std::vector<TColumnDefinition>& columns, bool outpatient) {
    source = MakeOwned<TDataSource>(nullptr);
    source->SetDataSet(&query);
    model = std::make_unique<TDataGridModel>();
    const bool stored = GridStateStored(IniFileName(), key);
    LoadGridState(IniFileName(), key, columns, *model);
    for (Integer i = 0; i < static_cast<Integer>(model->Columns().size()); ++i) {
      model->SetColumnAlignment(i, taCenter);
      // With nothing stored the columns get widths that show their texts in this font.
      if (!stored) model->SetColumnWidth(i, DesignedWidth(model->Columns()[i].FieldName));
    }
    TDataGridModel* grid = model.get();
    model->OnDrawCell = [this, grid, outpatient](TGridCell& cell) {
      if (grid->Columns()[cell.Column].FieldName != "CHECKED") {
        // The stay's length is made by the server as text of no fixed width: it may come as a memo.
        if (cell.Field != nullptr) cell.Text = FieldAsString(cell.Field);
        // Written from the cell's left, whatever the column's alignment.
        cell.Alignment = taLeftJustify;
        return;
      }
      const String entry = outpatient ? OpdEntry() : AdmEntry();
      Integer at = 0;
      const bool chosen =
          !entry.empty() && (outpatient ? selected_visits_ : selected_stays_)->Find(entry, at);
      cell.Image = chosen ? kChosenImage : kUnchosenImage;
      cell.Text.clear();
    };
    model->OnTitleClick = [this, grid, outpatient](Integer column) {
      const String name = grid->Columns()[column].FieldName;
      reading_->Run([&] { outpatient ? GridOpdTitleClick(name) : GridAdmTitleClick(name); });
    };
    model->SetDataSource(source.get());
    AttachDataGrid(view, *model);
    StyleDialogGrid(view);
    PaintGridCells(view);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  };
  build(dsOpd_, *qryOpd_, opd_model_, *GridOpd_, kOpdGridKey, OpdColumns(), true);
  build(dsAdm_, *qryAdm_, adm_model_, *GridAdm_, kAdmGridKey, AdmColumns(), false);

  // Applied in this order: with nothing stored the days end checked.
  if (IniReadBool(IniFileName(), kOptionSection, kYearKey, true)) rbYear_->setChecked(true);
  if (IniReadBool(IniFileName(), kOptionSection, kMonthKey, true)) rbMonth_->setChecked(true);
  if (IniReadBool(IniFileName(), kOptionSection, kDayKey, true)) rbDay_->setChecked(true);
  // A file that has none of the three on (the window never writes that) gets the days, as with
  // nothing stored: the text is then made as the window shows.
  if (!rbYear_->isChecked() && !rbMonth_->isChecked()) rbDay_->setChecked(true);
  ShowMode();
}

void TfmHistory::FormClose() {
  open_ = false;
  hide();
}

void TfmHistory::FormDestroy() {
  if (opd_model_ == nullptr) return;
  SaveFormPosition(IniFileName(), kPositionSection, "fmHistory", *this);
  SaveGridState(IniFileName(), kOpdGridKey, OpdColumns(), *opd_model_);
  SaveGridState(IniFileName(), kAdmGridKey, AdmColumns(), *adm_model_);
  IniWriteBool(IniFileName(), kOptionSection, kYearKey, rbYear_->isChecked());
  IniWriteBool(IniFileName(), kOptionSection, kMonthKey, rbMonth_->isChecked());
  IniWriteBool(IniFileName(), kOptionSection, kDayKey, rbDay_->isChecked());
  opd_model_->SetDataSource(nullptr);
  adm_model_->SetDataSource(nullptr);
  qryOpd_->Close();
  qryAdm_->Close();
  opd_model_.reset();
}

void TfmHistory::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TfmHistory::FormKeyDown(int key) {
  if (key == Qt::Key_Escape) close();
}

void TfmHistory::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    FormKeyDown(event->key());
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TfmHistory::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == EdBDate_ && enter) {
      EdBDateKeyPress(key);
      return true;
    }
    if (watched == EdEDate_ && enter) {
      EdEDateKeyPress(key);
      return true;
    }
    if (watched == GridOpd_ && key == Qt::Key_Space) {
      RunEventHandler([this] { GridOpdCellClick(); });
      return true;
    }
    if (watched == GridAdm_ && key == Qt::Key_Space) {
      RunEventHandler([this] { GridAdmCellClick(); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfmHistory::EdBDateKeyPress(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  EdEDate_->setFocus();
  EdEDate_->selectAll();
}

void TfmHistory::EdEDateKeyPress(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) btnSearch_->setFocus();
}

void TfmHistory::Execute(const String& chartNo, const String& regiNum, Integer firstYear, Integer lastYear) {
  const String previous = chart_no_;
  chart_no_ = chartNo;
  regi_num_ = regiNum;
  // A year option never set reads 0: there are no tables of year 0, the current year stands in.
  first_year_ = IsTableYear(firstYear) ? firstYear : ProgramCurrentYear();
  last_year_ = IsTableYear(lastYear) ? lastYear : ProgramCurrentYear();
  const QString from = ToQString(YearText(first_year_) + "-01-01");
  const QString to = ToQString(YearText(last_year_) + "-12-31");
  EdBDate_->setText(from);
  EdEDate_->setText(to);
  EdIWBDate_->setText(from);
  EdIWEDate_->setText(to);
  // A patient the server could not look up is not a patient without visits: the window says so.
  const bool found = reading_->Read([this] { FindChartNoByRegiNum(); });
  if (chart_no_ != previous) {
    // Another patient's dates must not go into this patient's certificate.
    selected_visits_->Clear();
    selected_stays_->Clear();
    stay_days_.clear();
    ClearText();
    lblCnt_->clear();
  }
  if (!isVisible() && owner_ != nullptr) {
    // Above the owner while open, as a window it owns; not its child, so it moves on its own.
    winId();
    owner_->winId();
    windowHandle()->setTransientParent(owner_->windowHandle());
    if (!placed_) move(owner_->frameGeometry().center() - rect().center());
    placed_ = true;
  }
  show();
  raise();
  activateWindow();
  if (found) reading_->Read([this] { Search(); });
}

void TfmHistory::FindChartNoByRegiNum() {
  if (!chart_no_.empty()) return;
  String select = "SELECT ";
  select += SqlTopClause(1);
  select += " CNO FROM PATIENT";
  // The column holds cipher text on PostgreSQL: the number is compared in the form it is stored.
  SetSqlLines(*qryLookup_,
              {select, "WHERE PREGI = " + SqlQuoted(EncryptColumnValue(regi_num_)), SqlLimitClause(1)});
  qryLookup_->Open();
  chart_no_ = qryLookup_->Eof() ? String() : FieldText(*qryLookup_, "CNO");
  qryLookup_->Close();
}

void TfmHistory::OpenLines(TtsQuery& query, const std::vector<String>& lines) {
  query.Close();
  query.SQL()->Clear();
  for (const String& line : lines) query.SQL()->Add(line);
  if (lines.empty()) return;
  query.Open();
  query.First();
}

void TfmHistory::SearchOutpatient() {
  const String start = FromQString(EdBDate_->text());
  const String end = FromQString(EdEDate_->text());
  if (!RangeInOrder(start, end)) return;
  OpenLines(*qryOpd_, OutpatientSearchLines(chart_no_, start, end, visit_sort_descending_));
}

void TfmHistory::SearchInpatient() {
  const String start = FromQString(EdIWBDate_->text());
  const String end = FromQString(EdIWEDate_->text());
  if (!RangeInOrder(start, end)) return;
  OpenLines(*qryAdm_, InpatientSearchLines(chart_no_, first_year_, start, end, stay_sort_column_,
                                           stay_sort_descending_));
}

void TfmHistory::Search() {
  if (chart_no_.empty()) {
    // No patient: the lists of the one shown before go.
    qryOpd_->Close();
    qryAdm_->Close();
    return;
  }
  const THourglass hourglass;
  if (rbOpd_->isChecked()) {
    SearchOutpatient();
  } else {
    SearchInpatient();
  }
}

String TfmHistory::OpdEntry() const {
  if (!qryOpd_->Active() || qryOpd_->IsEmpty()) return String();
  return FieldText(*qryOpd_, "JSDATE");
}

String TfmHistory::AdmEntry() const {
  if (!qryAdm_->Active() || qryAdm_->IsEmpty()) return String();
  const String admission = FieldText(*qryAdm_, "IWDATE");
  if (admission.empty()) return String();
  const String discharge = FieldText(*qryAdm_, "TWDATE");
  return admission + "~" + (discharge.empty() ? Today() : discharge);
}

void TfmHistory::Toggle(TStringList& list, const String& entry) {
  Integer at = 0;
  if (list.Find(entry, at)) {
    list.Delete(at);
  } else {
    list.Add(entry);
  }
}

void TfmHistory::Repaint(TDataGridModel& grid) { grid.SetColumns(grid.Columns()); }

void TfmHistory::GridOpdCellClick() {
  if (!qryOpd_->Active() || qryOpd_->IsEmpty()) {
    HistoryMemo_->clear();
    return;
  }
  const String entry = OpdEntry();
  if (entry.empty()) return;
  Toggle(*selected_visits_, entry);
  Repaint(*opd_model_);
}

void TfmHistory::GridAdmCellClick() {
  if (!qryAdm_->Active() || qryAdm_->IsEmpty()) {
    HistoryMemo_->clear();
    return;
  }
  const String entry = AdmEntry();
  if (entry.empty()) return;
  Toggle(*selected_stays_, entry);
  // The stay's length as its own row gives it, whichever row is current when the text is made.
  stay_days_[entry] = FieldText(*qryAdm_, "IWTWDIFF");
  Repaint(*adm_model_);
}

void TfmHistory::MenuOpdAllClick() {
  if (!qryOpd_->Active()) return;
  const THourglass hourglass;
  TBookmark mark = qryOpd_->GetBookmark();
  qryOpd_->DisableControls();
  for (qryOpd_->First(); !qryOpd_->Eof(); qryOpd_->Next()) {
    const String entry = OpdEntry();
    Integer at = 0;
    if (!entry.empty() && !selected_visits_->Find(entry, at)) selected_visits_->Add(entry);
  }
  qryOpd_->GotoBookmark(mark);
  qryOpd_->FreeBookmark(mark);
  qryOpd_->EnableControls();
  Repaint(*opd_model_);
}

void TfmHistory::MenuOpdUnAllClick() {
  selected_visits_->Clear();
  Repaint(*opd_model_);
}

void TfmHistory::MenuAdmAllClick() {
  if (!qryAdm_->Active()) return;
  const THourglass hourglass;
  TBookmark mark = qryAdm_->GetBookmark();
  qryAdm_->DisableControls();
  for (qryAdm_->First(); !qryAdm_->Eof(); qryAdm_->Next()) {
    const String entry = AdmEntry();
    Integer at = 0;
    if (entry.empty()) continue;
    if (!selected_stays_->Find(entry, at)) selected_stays_->Add(entry);
    stay_days_[entry] = FieldText(*qryAdm_, "IWTWDIFF");
  }
  qryAdm_->GotoBookmark(mark);
  qryAdm_->FreeBookmark(mark);
  qryAdm_->EnableControls();
  Repaint(*adm_model_);
}

void TfmHistory::MenuAdmUnAllClick() {
  selected_stays_->Clear();
  stay_days_.clear();
  Repaint(*adm_model_);
}

void TfmHistory::btnMakeTextClick() {
  HistoryMemo_->clear();
  String text;
  Integer count = 0;
  if (rbOpd_->isChecked()) {
    const Integer mode = rbYear_->isChecked() ? 0 : rbMonth_->isChecked() ? 1 : 2;
    text = DateListToText(selected_visits_.get(), mode);
    count = selected_visits_->Count();
  } else {
    count = selected_stays_->Count();
    for (Integer i = 0; i < count; ++i) {
      const String entry = selected_stays_->Strings(i);
      if (i == 0) {
        const auto days = stay_days_.find(entry);
        text = StayText(entry) + "-" + (days != stay_days_.end() ? days->second : String());
      } else {
        text += "," + StayText(entry);
      }
    }
  }
  HistoryMemo_->setPlainText(ToQString(text));
  lblCnt_->setText(ToQString(std::to_string(count) + Ko("개")));
}

void TfmHistory::btnInputClick() {
  btnMakeTextClick();
  const bool outpatient = rbOpd_->isChecked();
  const Integer count = outpatient ? selected_visits_->Count() : selected_stays_->Count();
  bool complete = true;
  if (!outpatient)
    complete = qryAdm_->Active() && !qryAdm_->IsEmpty() && !FieldText(*qryAdm_, "TWDATE").empty();
  if (hand_over_) hand_over_(FromQString(HistoryMemo_->toPlainText()), outpatient, count, complete);
}

void TfmHistory::btnCloseClick() { close(); }

void TfmHistory::ShowMode() {
  const bool outpatient = rbOpd_->isChecked();
  GridOpd_->setVisible(outpatient);
  PnOpd_->setVisible(outpatient);
  GridAdm_->setVisible(!outpatient);
  PnAdm_->setVisible(!outpatient);
  for (QRadioButton* button : {rbYear_, rbMonth_, rbDay_}) button->setVisible(outpatient);
}

void TfmHistory::ClearText() { HistoryMemo_->clear(); }

void TfmHistory::rbOpdAdmClick() {
  ShowMode();
  Search();
  ClearText();
}

void TfmHistory::rbYearClick() { ClearText(); }

void TfmHistory::btnSearchClick() {
  Search();
  selected_visits_->Clear();
  selected_stays_->Clear();
  stay_days_.clear();
  Repaint(*opd_model_);
  Repaint(*adm_model_);
  ClearText();
  lblCnt_->clear();
}

void TfmHistory::btnDateClick(int tag) {
  static constexpr int kInputs = 4;
  if (tag < 0 || tag >= kInputs) return;
  QToolButton* buttons[kInputs] = {btnFromDate_, btnToDate_, btnIWFromDate_, btnIWToDate_};
  TDateInput* inputs[kInputs] = {EdBDate_, EdEDate_, EdIWBDate_, EdIWEDate_};
  PickDateForInput(buttons[tag], inputs[tag], false);
}

void TfmHistory::GridOpdTitleClick(const String& fieldName) {
  visit_sort_descending_ = fieldName == "JSDATE" ? !visit_sort_descending_ : false;
  if (!chart_no_.empty()) SearchOutpatient();
}

void TfmHistory::GridAdmTitleClick(const String& fieldName) {
  // The two date columns sort the stays; a click on the sorting column turns its order round.
  if (fieldName != "IWDATE" && fieldName != "TWDATE") return;
  stay_sort_descending_ = fieldName == stay_sort_column_ ? !stay_sort_descending_ : false;
  stay_sort_column_ = fieldName;
  if (!chart_no_.empty()) SearchInpatient();
}

std::unique_ptr<IVisitHistory> MakeVisitHistory(TfmMain& owner) {
  return std::make_unique<TfmHistory>(
      [&owner](const String& text, bool outpatient, Integer count, bool discharged) {
        owner.InsertHistoryText(text, outpatient, count, discharged);
      },
      &owner);
}

}  // namespace halvoy
