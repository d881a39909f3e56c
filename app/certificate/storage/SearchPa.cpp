/*
 * Searches the certificate tables of several templates at once and hands the caller the keys of
 * one row. A search reloads templates_ from the database, probes the catalogue for each table's
 * columns, and joins one SELECT per usable table into a UNION that qrySearch_ runs. The rows reach
 * the grid through dsSearch_ and the grid model. A double-click or the OK button copies the
 * current row into choice_ and closes the dialog with mrOk. FormCreate has to run before any
 * handler, because it makes the query, the model and the reading_ object they use.
 */
#include "app/certificate/storage/SearchPa.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/StoredDialogs.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/MDate.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfrmSearchPa* frmSearchPa = nullptr;

// Every widget is a child of the dialog, so Qt deletes them and the raw pointers own nothing.
// FormCreate comes last because it writes into the date inputs and attaches the model to the grid.
TfrmSearchPa::TfrmSearchPa(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSearchPa"));
  setWindowTitle(QStringLiteral("환자별 증명서 조회"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(560, 440);
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(12);
  setFont(font);

  auto* lbDate = new QLabel(QStringLiteral("발행일자"), this);
  lbDate->setGeometry(12, 14, 56, 20);
  dtpDrDate1_ = new TDateInput(this);
  dtpDrDate1_->setObjectName(QStringLiteral("dtpDrDate1"));
  dtpDrDate1_->SetEditMask("9999-99-99;1;_");
  dtpDrDate1_->setGeometry(70, 12, 84, 22);
  sbtnDate1_ = new QToolButton(this);
  sbtnDate1_->setObjectName(QStringLiteral("sbtnDate1"));
  sbtnDate1_->setText(QStringLiteral("▼"));
  sbtnDate1_->setToolTip(QStringLiteral("조회 시작일자 선택합니다."));
  sbtnDate1_->setGeometry(155, 12, 22, 22);
  auto* lbTilde = new QLabel(QStringLiteral("~"), this);
  lbTilde->setGeometry(183, 14, 12, 20);
  dtpDrDate2_ = new TDateInput(this);
  dtpDrDate2_->setObjectName(QStringLiteral("dtpDrDate2"));
  dtpDrDate2_->SetEditMask("9999-99-99;1;_");
  dtpDrDate2_->setGeometry(197, 12, 84, 22);
  sbtnDate2_ = new QToolButton(this);
  sbtnDate2_->setObjectName(QStringLiteral("sbtnDate2"));
  sbtnDate2_->setText(QStringLiteral("▼"));
  sbtnDate2_->setToolTip(QStringLiteral("조회 끝일자 선택합니다."));
  sbtnDate2_->setGeometry(282, 12, 22, 22);

  rbPatient_ = new QRadioButton(QStringLiteral("환자명"), this);
  rbPatient_->setObjectName(QStringLiteral("rbPatient"));
  rbPatient_->setGeometry(12, 44, 70, 20);
  // Radio buttons with the same parent exclude each other, so one of the two stays checked.
  // SearchStatement relies on this and tests only rbChart_.
  rbPatient_->setChecked(true);
  rbChart_ = new QRadioButton(QStringLiteral("차트번호"), this);
  rbChart_->setObjectName(QStringLiteral("rbChart"));
  rbChart_->setGeometry(84, 44, 80, 20);
  m_edSearch_ = new QLineEdit(this);
  m_edSearch_->setObjectName(QStringLiteral("m_edSearch"));
  m_edSearch_->setGeometry(170, 43, 134, 22);
  m_edSearch_->installEventFilter(this);
  btnSearch_ = new QPushButton(QStringLiteral("검색(&S)"), this);
  btnSearch_->setObjectName(QStringLiteral("btnSearch"));
  btnSearch_->setGeometry(312, 42, 80, 24);

  grdDoc_ = new QTableView(this);
  grdDoc_->setObjectName(QStringLiteral("grdDoc"));
  grdDoc_->setGeometry(8, 76, 544, 314);

  pnProgress_ = new QFrame(this);
  pnProgress_->setObjectName(QStringLiteral("pnProgress"));
  pnProgress_->setFrameShape(QFrame::Panel);
  pnProgress_->setFrameShadow(QFrame::Raised);
  pnProgress_->setAutoFillBackground(true);
  pnProgress_->resize(300, 48);
  lbProgress_ = new QLabel(QStringLiteral("검색중입니다. 잠시만 기다려 주십시오"), pnProgress_);
  lbProgress_->setAlignment(Qt::AlignCenter);
  lbProgress_->setGeometry(4, 4, 292, 40);

  OKBtn_ = new QPushButton(QStringLiteral("확인(&O)"), this);
  OKBtn_->setObjectName(QStringLiteral("OKBtn"));
  OKBtn_->setGeometry(376, 402, 84, 28);
  CancelBtn_ = new QPushButton(QStringLiteral("취소(&C)"), this);
  CancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn_->setGeometry(466, 402, 84, 28);
  // Without auto-default, no button becomes the default as focus moves, so Enter in a field does
  // not press one. Enter in the search text is handled by eventFilter instead.
  for (QPushButton* button : {btnSearch_, OKBtn_, CancelBtn_}) button->setAutoDefault(false);

  // The lambda reads reading_ when the click arrives, not when it is connected, so it does not
  // matter that FormCreate makes the object later.
  connect(btnSearch_, &QPushButton::clicked, this, [this] { reading_->Run([this] { btnSearchClick(); }); });
  connect(OKBtn_, &QPushButton::clicked, this, [this] { RunEventHandler([this] { OKBtnClick(); }); });
  connect(CancelBtn_, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(sbtnDate1_, &QToolButton::clicked, this, [this] { RunEventHandler([this] { sbtnDate1Click(); }); });
  connect(sbtnDate2_, &QToolButton::clicked, this, [this] { RunEventHandler([this] { sbtnDate2Click(); }); });
  connect(grdDoc_, &QTableView::doubleClicked, this,
          [this] { RunEventHandler([this] { grdDocDblClick(); }); });
  FormCreate();
}

TfrmSearchPa::~TfrmSearchPa() { FormDestroy(); }

// Sets the default range from the first of the current month to today: on 15 March it runs from 1
// March to 15 March. SetDay changes the same date object, so the end date has to be written before
// it.
void TfrmSearchPa::FormCreate() {
  TMDate today;
  dtpDrDate2_->setText(ToQString(today.GetYmdText()));
  today.SetDay(1);
  dtpDrDate1_->setText(ToQString(today.GetYmdText()));
  qrySearch_ = MakeOwned<TtsQuery>(nullptr);
  // Takes the raw query pointer, so the query must already exist.
  reading_ = std::make_unique<TListReading>(*grdDoc_, std::initializer_list<TDataSet*>{qrySearch_.get()});
  dsSearch_ = MakeOwned<TDataSource>(nullptr);
  dsSearch_->SetDataSet(qrySearch_.get());
  grid_model_ = std::make_unique<TDataGridModel>();
  // CODE and FILENAME are selected by the statement but not shown; grdDocDblClick reads them from
  // the query.
  grid_model_->SetColumns({
      {"BrkDate", Utf8ToAnsi("발행일자"), 80},
      {"ORDERNUM", Utf8ToAnsi("발행번호"), 60, taRightJustify},
      {"ChartNo1", Utf8ToAnsi("차트번호"), 80},
      {"Patient1", Utf8ToAnsi("환자명"), 90},
      {"NAME", Utf8ToAnsi("서식명"), 200},
  });
  // The template's name is a constant of the statement, and a column that one table substitutes
  // loses its width in the union: the server may give either as a memo, which shows its text.
  grid_model_->OnDrawCell = [](TGridCell& cell) {
    // Column 0, the issue date, keeps the text the model gave it. A cell without a field is left
    // alone too.
    if (cell.Column > 0 && cell.Field != nullptr) cell.Text = FieldAsString(cell.Field);
  };
  grid_model_->SetDataSource(dsSearch_.get());
  AttachDataGrid(*grdDoc_, *grid_model_);
  StyleDialogGrid(*grdDoc_);
  // A child that is not hidden explicitly would appear together with the dialog.
  pnProgress_->hide();
}

void TfrmSearchPa::FormShow() { pnProgress_->hide(); }

// Detaches the model before closing the query, so the grid no longer follows the data set while it
// closes. The null checks allow for members that were not made.
void TfrmSearchPa::FormDestroy() {
  if (grid_model_ != nullptr) grid_model_->SetDataSource(nullptr);
  if (qrySearch_ != nullptr) qrySearch_->Close();
  ListClear();
}

void TfrmSearchPa::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape && !modifiers.testFlag(Qt::ControlModifier)) done(mrCancel);
}

void TfrmSearchPa::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmSearchPa::keyPressEvent(QKeyEvent* event) {
  // Escape never reaches QDialog, which would reject the dialog by itself. FormKeyDown closes it
  // with mrCancel, and Ctrl+Escape is swallowed with no effect.
  if (event->key() == Qt::Key_Escape) {
    FormKeyDown(event->key(), event->modifiers());
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfrmSearchPa::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edSearch_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      m_edSearchKeyPress(key);
      // Consumes the key so that the line edit and the dialog do not act on the same Enter.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The margins repeat the constructor's layout: at 560 by 440 the grid is 544 by 314 and the
// buttons sit at x 376 and 466, y 402. Change both places together.
void TfrmSearchPa::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  grdDoc_->setGeometry(8, 76, width() - 16, height() - 126);
  OKBtn_->move(width() - 184, height() - 38);
  CancelBtn_->move(width() - 94, height() - 38);
}

void TfrmSearchPa::m_edSearchKeyPress(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) reading_->Run([this] { btnSearchClick(); });
}

void TfrmSearchPa::InitProgressBarForEachItem() {
  pnProgress_->move((width() - pnProgress_->width()) / 2, (height() - pnProgress_->height()) / 2);
  pnProgress_->show();
  pnProgress_->raise();
  // Paints immediately instead of queueing for the event loop, so the panel is on screen before
  // the queries start.
  pnProgress_->repaint();
}

void TfrmSearchPa::ListClear() { templates_.clear(); }

// The join keeps a template only if a table named JDS plus its FILENAME exists; FILENAME A01 needs
// table JDSA01. The list is rebuilt on each search, so it follows templates added or removed while
// the dialog lives.
void TfrmSearchPa::ReadTemplates() {
  ListClear();
  auto query = MakeOwned<TtsQuery>(nullptr);
  SetSqlLines(*query, {"SELECT T.* ", "FROM TEMPLATE AS T JOIN SYSTABLE AS S ON ",
                       SqlQuoted("JDS") + " + T.FILENAME = S.TABLE_NAME",
                       "WHERE TABLE_NAME LIKE " + SqlQuoted("JDS%")});
  query->OpenAll();
  for (; !query->Eof(); query->Next()) {
    templates_.push_back(
        {FieldText(*query, "CODE"), FieldText(*query, "FILENAME"), FieldText(*query, "NAME")});
  }
}

// Each call runs its own catalogue query. SearchStatement makes four per usable table, or five
// when there is search text.
bool TfrmSearchPa::ChekcExistField(const String& column, const String& table) {
  auto query = MakeOwned<TtsQuery>(nullptr);
  SetSqlLines(*query, {"SELECT *", "FROM   SYSTABLE AS A JOIN SYSCOLUMN AS B ON A.TABLE_ID = B.TABLE_ID",
                       "WHERE  A.TABLE_NAME = " + SqlQuoted(table),
                       "       AND B.COLUMN_NAME = " + SqlQuoted(column)});
  query->OpenAll();
  return !query->Eof();
}

// Tables are skipped before UNION is added, so the word stands only between two SELECTs. Two
// usable tables without search text give ten lines: four each, one UNION and the closing ORDER BY;
// with text there are twelve. An empty text drops the name or chart condition and leaves the date
// range alone.
std::vector<String> TfrmSearchPa::SearchStatement() {
  const String text = FromQString(m_edSearch_->text());
  const char* searched = rbChart_->isChecked() ? "CHARTNO1" : "PATIENT1";
  std::vector<String> lines;
  for (const TSearchTemplate& item : templates_) {
    const String table = "JDS" + item.FileName;
    // The table name goes into the statement unquoted, so only a plain name is accepted.
    if (!IsPlainTableName(table)) continue;
    // A table without the columns the WHERE compares holds no row that could match; naming
    // them would fail the statement for every template.
    if (!ChekcExistField("BRKDATE", table)) continue;
    if (!text.empty() && !ChekcExistField(searched, table)) continue;
    if (!lines.empty()) lines.push_back("UNION");
    String select = "SELECT ";
    select += "BRKDATE, ";
    // The branches of a UNION must agree in the number and order of columns, so a missing column
    // is replaced by a constant under the same name.
    select += ChekcExistField("ORDERNUM", table) ? "ORDERNUM, " : "null AS ORDERNUM, ";
    select += ChekcExistField("CHARTNO1", table) ? "CHARTNO1, " : "null AS CHARTNO1, ";
    select += ChekcExistField("PATIENT1", table) ? String("PATIENT1, ") : SqlQuoted("") + " AS PATIENT1, ";
    select += SqlQuoted(item.FileName) + " AS FILENAME, ";
    select += SqlQuoted(item.Name) + " AS NAME, ";
    select += SqlQuoted(item.Code) + " AS CODE ";
    lines.push_back(select);
    lines.push_back("FROM " + table);
    // Both ends of the range are included.
    lines.push_back("WHERE   (BRKDATE >= " + SqlQuoted(FromQString(dtpDrDate1_->text())) + ")");
    lines.push_back("AND     (BRKDATE <= " + SqlQuoted(FromQString(dtpDrDate2_->text())) + ")");
    if (!text.empty()) {
      lines.push_back(String("AND     (") + searched + " like " + SqlLikePattern("%", text, "%") + ")");
    }
  }
  // One ORDER BY after the last SELECT sorts the whole union, not just the last table.
  if (!lines.empty()) lines.push_back("ORDER BY BRKDATE DESC");
  return lines;
}

void TfrmSearchPa::btnSearchClick() {
  InitProgressBarForEachItem();
  // Hides the panel on every way out, exceptions included. It therefore stays visible while the
  // message box below is open.
  struct THide {
    QFrame* panel;
    ~THide() { panel->hide(); }
  } hide{pnProgress_};
  // Must precede SearchStatement, which walks templates_.
  ReadTemplates();
  qrySearch_->Close();
  const std::vector<String> lines = SearchStatement();
  qrySearch_->SQL()->Clear();
  for (const String& line : lines) qrySearch_->SQL()->Add(line);
  if (!lines.empty()) qrySearch_->Open();
  // With no usable table the query stays closed, and testing lines first avoids asking a closed
  // query whether it is empty.
  if (lines.empty() || qrySearch_->IsEmpty()) {
    ShowMessageBox(Utf8ToAnsi("검색한 결과가 없습니다."), mtInformation, mbOKOnly);
    m_edSearch_->setFocus();
  }
}

// Does nothing without an open result that has rows, so OK then leaves the dialog open. choice_ is
// written only here and is not cleared on cancel, so it belongs to the current run only when the
// dialog returned mrOk.
void TfrmSearchPa::grdDocDblClick() {
  if (!qrySearch_->Active() || qrySearch_->IsEmpty()) return;
  choice_.IssueDate = FieldText(*qrySearch_, "BRKDATE");
  choice_.IssueNumber = FieldText(*qrySearch_, "ORDERNUM");
  choice_.ChartNo = FieldText(*qrySearch_, "CHARTNO1");
  choice_.PatientName = FieldText(*qrySearch_, "PATIENT1");
  choice_.Code = FieldText(*qrySearch_, "CODE");
  choice_.FileName = FieldText(*qrySearch_, "FILENAME");
  done(mrOk);
}

void TfrmSearchPa::OKBtnClick() { grdDocDblClick(); }

void TfrmSearchPa::sbtnDate1Click() { PickDateForInput(sbtnDate1_, dtpDrDate1_, false); }

void TfrmSearchPa::sbtnDate2Click() { PickDateForInput(sbtnDate2_, dtpDrDate2_, false); }

}  // namespace halvoy
