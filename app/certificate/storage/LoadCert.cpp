/*
 * Shows the saved certificates of one table, lets the user search them by issue date, patient name
 * or chart number, and picks or deletes one. LoadChk is the way in: it sets the visible columns,
 * reads the whole table once, and opens the dialog only when there are rows. Showing it runs
 * FormShow, which restores the search kind last used and lists again. The searches give qryDoc_
 * new statements, while qryDel_ probes the catalogue and deletes. A choice is copied into
 * ChosenCertificate and ends with mrOk; closing stores the search kind.
 */
#include "app/certificate/storage/LoadCert.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/StoredDialogs.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/controls/MeLabel.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/PositionStore.h"
#include "platform/db/DataSource.h"
#include "platform/db/DbConsts.h"
#include "platform/db/Fields.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmLoadCert* fmLoadCert = nullptr;

namespace {

constexpr const char* kLayoutSection = "F_load";
constexpr const char* kLayoutKey = "grdDoc2";
// The one template whose certificates are only ever searched by issue date.
constexpr const char* kDateOnlyTable = "JDSEYSC";
// Longest search text in bytes. BtnSeekClick also uses it to decide whether the text is a
// beginning or a whole value.
constexpr Integer kSearchTextBytes = 20;

// "yyyy-mm-dd" naming a day of the calendar.
bool IsCalendarDate(const String& text) {
  // Length and form are checked first, because the cuts below rely on fixed places: "2024-02-29"
  // gives 2024, 2 and 29. TryEncodeDate then settles whether the day exists, so "2023-02-29" is
  // refused.
  if (text.size() != 10 || !IsValidYmdText(text)) return false;
  TDateTime date = 0;
  return TryEncodeDate(static_cast<Word>(DigitsToInt(text.substr(0, 4))),
                       static_cast<Word>(DigitsToInt(text.substr(5, 2))),
                       static_cast<Word>(DigitsToInt(text.substr(8, 2))), date);
}

String NormalisedDate(const String& text) {
  TMDate date;
  date.SetFromText(text);
  return date.GetYmdText();
}

}  // namespace

// The widgets come first, then the connections, and FormCreate last. The search signals run
// through reading_, which is null until FormCreate has made it.
TfmLoadCert::TfmLoadCert(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmLoadCert"));
  setWindowTitle(QStringLiteral("저장된 증명서 불러오기"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The resize event waits until the dialog is shown; resizeEvent uses the grid and the button
  // panel, which are made further down.
  resize(600, 460);
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(12);
  setFont(font);

  lbTitle_ = new TMeLabel(this);
  lbTitle_->setObjectName(QStringLiteral("lbTitle"));
  lbTitle_->SetCaption(Utf8ToAnsi("저장된 증명서 목록"));
  lbTitle_->setGeometry(8, 6, 584, 25);
  cboxSearch_ = new QComboBox(this);
  cboxSearch_->setObjectName(QStringLiteral("cboxSearch"));
  cboxSearch_->setGeometry(8, 38, 90, 22);
  pgSearch_ = new QStackedWidget(this);
  pgSearch_->setObjectName(QStringLiteral("pgSearch"));
  pgSearch_->setGeometry(104, 36, 200, 26);
  auto* datePage = new QWidget(pgSearch_);
  diSearchDate_ = new TDateInput(datePage);
  diSearchDate_->setObjectName(QStringLiteral("diSearchDate"));
  diSearchDate_->SetEditMask("9999-99-99;1;_");
  diSearchDate_->setGeometry(0, 2, 90, 22);
  sbSearchDate_ = new QToolButton(datePage);
  sbSearchDate_->setObjectName(QStringLiteral("sbSearchDate"));
  sbSearchDate_->setText(QStringLiteral("▼"));
  sbSearchDate_->setGeometry(92, 2, 22, 22);
  auto* textPage = new QWidget(pgSearch_);
  edSearchText_ = new QLineEdit(textPage);
  edSearchText_->setObjectName(QStringLiteral("edSearchText"));
  edSearchText_->setGeometry(0, 2, 160, 22);
  edSearchText_->installEventFilter(this);
  // The order of adding gives the page numbers cboxSearchChange switches to: 0 for the date, 1 for
  // the text.
  pgSearch_->addWidget(datePage);
  pgSearch_->addWidget(textPage);
  BtnSeek_ = new QPushButton(QStringLiteral("검색(&S)"), this);
  BtnSeek_->setObjectName(QStringLiteral("BtnSeek"));
  BtnSeek_->setGeometry(310, 36, 80, 26);
  grdDoc_ = new QTableView(this);
  grdDoc_->setObjectName(QStringLiteral("grdDoc"));
  grdDoc_->setGeometry(8, 70, 584, 336);
  Panel2_ = new QWidget(this);
  Panel2_->setObjectName(QStringLiteral("Panel2"));
  Panel2_->setGeometry(0, 410, 600, 50);
  Panel2_->installEventFilter(this);
  cmdComplete_ = new QPushButton(QStringLiteral("선택(&O)"), Panel2_);
  cmdComplete_->setObjectName(QStringLiteral("cmdComplete"));
  cmdDelete_ = new QPushButton(QStringLiteral("삭제(&D)"), Panel2_);
  cmdDelete_->setObjectName(QStringLiteral("cmdDelete"));
  cmdCancel_ = new QPushButton(QStringLiteral("취소(&C)"), Panel2_);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  // All four buttons end up 92 by 28, the search button too, whose earlier size is replaced.
  // Panel2Resize counts on that width. Without auto-default, Enter in the dialog does not press
  // one of them.
  for (QPushButton* button : {BtnSeek_, cmdComplete_, cmdDelete_, cmdCancel_}) {
    button->setAutoDefault(false);
    button->resize(92, 28);
  }
  Panel2Resize();

  connect(cboxSearch_, &QComboBox::currentIndexChanged, this,
          [this] { reading_->Run([this] { cboxSearchChange(); }); });
  connect(BtnSeek_, &QPushButton::clicked, this, [this] { reading_->Run([this] { BtnSeekClick(); }); });
  connect(sbSearchDate_, &QToolButton::clicked, this,
          [this] { reading_->Run([this] { sbSearchDateClick(); }); });
  connect(cmdComplete_, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { cmdCompleteClick(); }); });
  connect(cmdDelete_, &QPushButton::clicked, this, [this] { RunEventHandler([this] { cmdDeleteClick(); }); });
  connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
  connect(grdDoc_, &QTableView::doubleClicked, this,
          [this] { RunEventHandler([this] { cmdCompleteClick(); }); });
  FormCreate();
}

TfmLoadCert::~TfmLoadCert() { FormDestroy(); }

void TfmLoadCert::FormCreate() {
  qryDoc_ = MakeOwned<TtsQuery>(nullptr);
  reading_ = std::make_unique<TListReading>(*grdDoc_, std::initializer_list<TDataSet*>{qryDoc_.get()});
  qryDel_ = MakeOwned<TtsQuery>(nullptr);
  dsDoc_ = MakeOwned<TDataSource>(nullptr);
  dsDoc_->SetDataSet(qryDoc_.get());
  {
    // The signal is already connected, and filling an empty box moves its index from -1 to 0.
    // Unblocked, that would start a list before the caller has set a table name.
    const QSignalBlocker block(cboxSearch_);
    // The index of an entry is the search kind itself, so this order has to match the sk
    // constants.
    cboxSearch_->addItems({QStringLiteral("발행일"), QStringLiteral("수진자명"), QStringLiteral("차트번호")});
    cboxSearch_->setCurrentIndex(skIssueDate);
  }
  grid_model_ = std::make_unique<TDataGridModel>();
  // The order is relied on elsewhere: LoadChk's visibility list goes by position, and drawing
  // picks out colOrderNum and colAge by number. The columns must be set before the stored layout
  // is laid over them.
  grid_model_->SetColumns({
      {"BrkDate", Utf8ToAnsi("발행일자"), 80},
      {"OrderNum", Utf8ToAnsi("발행번호"), 60, taRightJustify},
      {"ChartNo1", Utf8ToAnsi("차트번호"), 70},
      {"Patient1", Utf8ToAnsi("수진자명"), 80},
      {"Sex1", Utf8ToAnsi("성별"), 40},
      {"Age1", Utf8ToAnsi("나이"), 60, taRightJustify},
      {"PREGI1", Utf8ToAnsi("주민등록번호"), 110},
  });
  LoadGridLayout(IniFileName(), kLayoutSection, kLayoutKey, *grid_model_);
  grid_model_->OnDrawCell = [this](TGridCell& cell) { grdDocDrawColumnCell(cell); };
  grid_model_->SetDataSource(dsDoc_.get());
  AttachDataGrid(*grdDoc_, *grid_model_);
  StyleDialogGrid(*grdDoc_);
}

// The layout is saved when the dialog object is destroyed. The model is detached before the query
// closes, while the data source is still there.
void TfmLoadCert::FormDestroy() {
  if (grid_model_ == nullptr) return;
  SaveGridLayout(IniFileName(), kLayoutSection, kLayoutKey, *grid_model_);
  grid_model_->SetDataSource(nullptr);
  qryDoc_->Close();
}

void TfmLoadCert::SetIssueDate(const String& value) { issue_date_ = NormalisedDate(value); }

void TfmLoadCert::SetSearchValues(const String& value) { search_values_.fill(value); }

Integer TfmLoadCert::SearchKind() const { return cboxSearch_->currentIndex(); }

// The signal is blocked so that setting the kind does not search by itself; the caller goes on to
// the search it wants.
void TfmLoadCert::SetSearchKind(Integer kind) {
  const QSignalBlocker block(cboxSearch_);
  cboxSearch_->setCurrentIndex(static_cast<int>(kind));
}

void TfmLoadCert::ListAll(const char* orderLine) {
  SetSqlLines(*qryDoc_, {"SELECT * FROM " + table_name_, orderLine});
  qryDoc_->Open();
}

// Gives the dialog's result, or mrCancel when it was not shown or an error ended it. Errors that
// get this far end in a notice and do not reach the caller.
TModalResult TfmLoadCert::LoadChk() {
  try {
    // A name that is not plain raises ETableName before it gets into SQL text; the last handler
    // below turns that into a notice and mrCancel.
    CheckedTableName(table_name_);
    // One entry for each grid column, in the order FormCreate set them. The issue date is always
    // shown, the others only when the template has that kind of field.
    const bool shown[] = {true,       kinds_.IssueNumber, kinds_.ChartNo, kinds_.Patient,
                          kinds_.Sex, kinds_.Age,         kinds_.RegiNum};
    for (Integer column = 0; column < static_cast<Integer>(std::size(shown)); ++column)
      grid_model_->SetColumnVisible(column, shown[column]);
    SetSearchValues(NormalisedDate(FromQString(diSearchDate_->text())));
    try {
      ListAll("ORDER BY BrkDate DESC");
    } catch (const EDatabaseError&) {
      qryDoc_->Close();
      // A table never made holds no certificates; a list the server did not give is not an empty
      // one: the catch below says so.
      if (TableOrColumnExists(qryDel_.get(), table_name_, "")) throw;
    }
    // A table that does not exist arrives here with its query closed, so Active has to be asked
    // before IsEmpty. Both cases get the same notice.
    if (!qryDoc_->Active() || qryDoc_->IsEmpty()) {
      ShowMessageBox(Utf8ToAnsi("이미 저장되어 있는 증명서 자료가 없습니다."), mtInformation, mbOKOnly);
      return mrCancel;
    }
    diSearchDate_->setText(ToQString(issue_date_));
    return ShowModal(*this);
  } catch (const EDatabaseError& error) {
    qryDoc_->Close();
    TellNotRead(MsgLoadFailed, error);
    return mrCancel;
  } catch (const Exception&) {
    ShowMessageBox(MsgLoadFailed, mtInformation, mbOKOnly);
    return mrCancel;
  }
}

void TfmLoadCert::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  reading_->Run([this] { FormShow(); });
}

// Runs at each showing, after LoadChk has read the list once, and reads it again in the way the
// restored search kind asks for.
void TfmLoadCert::FormShow() {
  SetListTitleFont(*lbTitle_, font());
  const TMOption options(kSharedOptionName, LoginUserID);
  Integer kind = options.ReadInteger(kSearchIndexKey, skIssueDate);
  // The stored number becomes the index of the search box, so one outside its three entries falls
  // back to the issue date.
  if (kind < skIssueDate || kind > skChartNo) kind = skIssueDate;
  const bool dateOnly = SameText(table_name_, kDateOnlyTable);
  if (dateOnly) kind = skIssueDate;
  cboxSearch_->setEnabled(!dateOnly);
  SetSearchKind(kind);
  // Called by hand because SetSearchKind blocks the signal that would otherwise do it.
  cboxSearchChange();
}

// QDialog's accept and reject, and through reject its window button, end in done as well, so the
// search kind is stored whichever way the dialog closes.
void TfmLoadCert::done(int result) {
  RunEventHandler([this] { FormClose(); });
  QDialog::done(result);
}

void TfmLoadCert::FormClose() {
  TMOption options(kSharedOptionName, LoginUserID);
  options.WriteInteger(kSearchIndexKey, SearchKind());
}

// Choosing the issue date lists the whole table, and the date narrows it only on a search. The two
// text kinds search at once with the text already in the box.
void TfmLoadCert::cboxSearchChange() {
  Integer kind = SearchKind();
  if (kind == skIssueDate) {
    pgSearch_->setCurrentIndex(0);
    ListAll("ORDER BY BRKDATE DESC");
    return;
  }
  // A WHERE on a column the table lacks would fail, so the chart number is probed first. The box
  // is set to the patient name as well, because BtnSeekClick reads the kind from there.
  if (kind == skChartNo && !TableOrColumnExists(qryDel_.get(), table_name_, "CHARTNO1")) {
    ShowMessageBox(Utf8ToAnsi("선택한 진단서 양식에 [차트번호] 항목이 존재하지 않습니다.\r\n"
                              "검색조건을 [수진자명]으로 변경합니다."),
                   mtWarning, mbOKOnly);
    kind = skPatient;
    SetSearchKind(kind);
  }
  pgSearch_->setCurrentIndex(1);
  BtnSeekClick();
}

void TfmLoadCert::BtnSeekClick() {
  const Integer kind = SearchKind();
  if (kind == skIssueDate) {
    String date = FromQString(diSearchDate_->text());
    // A date half typed or not in the calendar is replaced by the one a new TMDate gives. It is
    // written back too, so the box shows the day that was searched.
    if (!IsCalendarDate(date)) {
      date = TMDate().GetYmdText();
      diSearchDate_->setText(ToQString(date));
    }
    SetSearchValues(date);
    SetSqlLines(*qryDoc_, {"SELECT * FROM " + table_name_, "WHERE BRKDATE = " + SqlQuoted(date),
                           "ORDER BY BRKDATE DESC"});
  } else {
    // A text shorter than the limit is taken as a beginning: A120, 4 bytes, gets the wildcard and
    // also finds A1203. A text that fills all 20 bytes gets none and has to match as it stands. An
    // empty box leaves the wildcard alone.
    const String text = CopyLeftDbcs(FromQString(edSearchText_->text()), kSearchTextBytes);
    const String pattern =
        SqlLikePattern("", text, static_cast<Integer>(text.size()) < kSearchTextBytes ? "%" : "");
    const char* column = kind == skPatient ? "WHERE PATIENT1 LIKE " : "WHERE CHARTNO1 LIKE ";
    SetSqlLines(*qryDoc_, {"SELECT * FROM " + table_name_, column + pattern, "ORDER BY BRKDATE DESC"});
  }
  qryDoc_->Open();
}

void TfmLoadCert::edSearchTextKeyDown(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) BtnSeekClick();
}

void TfmLoadCert::sbSearchDateClick() {
  // Searches only when the picker returns true; otherwise the list stays as it is.
  if (PickDateForInput(sbSearchDate_, diSearchDate_, true)) BtnSeekClick();
}

// Fields whose kind is switched off stay empty, which also spares reading a column the table may
// not have. The row is gathered in a local value and assigned as a whole, so nothing of an earlier
// choice is left over.
void TfmLoadCert::cmdCompleteClick() {
  if (!qryDoc_->Active() || qryDoc_->IsEmpty()) return;
  TChosenCertificate chosen;
  const TField* date = qryDoc_->FindField("BRKDATE");
  if (date != nullptr && !date->IsNull()) chosen.IssueDate = FormatDateTime("yyyy-mm-dd", date->AsDateTime());
  if (kinds_.IssueNumber) chosen.IssueNumber = FieldText(*qryDoc_, "ORDERNUM");
  if (kinds_.ChartNo) chosen.ChartNo = FieldText(*qryDoc_, "CHARTNO1");
  if (kinds_.Patient) chosen.Patient = FieldText(*qryDoc_, "PATIENT1");
  if (kinds_.Sex) chosen.Sex = FieldText(*qryDoc_, "SEX1");
  // Back to the age as shown: a stored "11M" becomes "11개월".
  if (kinds_.Age) chosen.Age = ConvertAgeText(FieldText(*qryDoc_, "AGE1"), 1);
  ChosenCertificate = chosen;
  done(mrOk);
}

void TfmLoadCert::cmdDeleteClick() {
  // An unread list has no row to delete; its mark says why.
  if (reading_->Failed()) return;
  // One test for three cases: the list is not open, it has no row, or the table has no issue date
  // column.
  const TField* date = qryDoc_->Active() && !qryDoc_->IsEmpty() ? qryDoc_->FindField("BRKDATE") : nullptr;
  if (date == nullptr || date->IsNull()) {
    ShowMessageBox(Utf8ToAnsi("삭제할 자료가 없습니다. "), mtInformation, mbOKOnly);
    return;
  }
  const String id = FieldText(*qryDoc_, "JDSID");
  // Without its number the row cannot be told from its twins: the clerk hears so before the question.
  if (Trim(id).empty()) {
    ShowMessageBox(Utf8ToAnsi("번호(JDSID)가 없는 자료는 삭제할 수 없습니다. "), mtInformation, mbOKOnly);
    return;
  }
  if (ShowMessageBox(Utf8ToAnsi("정말로 삭제하시겠습니까? "), mtConfirmation, mbYesNo) != mrYes) return;
  // A table of another program's making may keep the number as text.
  const TFieldType type = qryDoc_->FindField("JDSID")->DataType();
  // Only digits in an integer column go in bare, as in JDSID = 1234. With any other column type or
  // content the value is quoted, so the comparison fits a column kept as text.
  const bool integer = type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint;
  const String key = integer && IsDigitText(id) ? id : SqlQuoted(id);
  SetSqlLines(*qryDel_, {"delete from " + table_name_, "where JDSID = " + key + "; "});
  qryDel_->ExecSQL();
  // An error of the delete leaves the method before this line. The button runs as a plain event
  // handler, so the new read needs reading_ for its own failures. The whole table is listed, not
  // the last search.
  reading_->Read([this] { ListAll("ORDER BY BrkDate DESC"); });
}

void TfmLoadCert::cmdCancelClick() { done(mrCancel); }

void TfmLoadCert::grdDocDrawColumnCell(TGridCell& cell) {
  if (cell.Column == colAge) {
    // The column holds the age as stored, so it is converted for display. What is still a bare
    // number afterwards counts as years: 35 is shown with "세" after it, while "11M" becomes "11개월"
    // and gets nothing more.
    cell.Text = cell.Field == nullptr || cell.Field->IsNull() ? String()
                                                              : ConvertAgeText(FieldAsString(cell.Field), 1);
    if (IsNumericText(cell.Text)) cell.Text += Utf8ToAnsi("세 ");
    cell.Alignment = taRightJustify;
  } else if (cell.Column == colOrderNum) {
    cell.Alignment = taRightJustify;
  }
}

// Steps of 99 leave 7 pixels between buttons 92 wide. In a panel of 600 they stand at 303, 402 and
// 501, and the last ends 7 before the edge.
void TfmLoadCert::Panel2Resize() {
  const int width = Panel2_->width();
  cmdComplete_->move(width - 297, 10);
  cmdDelete_->move(width - 198, 10);
  cmdCancel_->move(width - 99, 10);
}

// At 600 by 460 this gives the constructor's layout: a grid of 584 by 336 and the panel at 410. A
// changed panel size then moves the buttons through the event filter.
void TfmLoadCert::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  grdDoc_->setGeometry(8, 70, width() - 16, height() - 124);
  Panel2_->setGeometry(0, height() - 50, width(), 50);
}

void TfmLoadCert::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape && !modifiers.testFlag(Qt::ControlModifier)) done(mrCancel);
}

// Escape is handled here and kept from QDialog, so the result is mrCancel and not that of a plain
// reject; with Ctrl held it does nothing.
void TfmLoadCert::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    FormKeyDown(event->key(), event->modifiers());
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmLoadCert::eventFilter(QObject* watched, QEvent* event) {
  // Only a look at the event: it is passed on afterwards, so the panel still gets its own resize.
  if (watched == Panel2_ && event->type() == QEvent::Resize) {
    Panel2Resize();
  } else if (watched == edSearchText_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      reading_->Run([this, key] { edSearchTextKeyDown(key); });
      // Swallowed, so that Enter searches and does not travel on to the dialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace halvoy
