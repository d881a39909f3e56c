/*
 * Lets the user pick one doctor from USERINFO and leaves that row's texts in the dialog's public
 * members for the caller. A show made by the program runs FormShow through reading_, which probes
 * SYSCOLUMNS for the specialist columns and then opens the list on the same query object. Rows
 * reach the grid from query_ through source_ and model_, and the draw handler swaps a stored
 * specialty number for its name. OK and a double click share one path that copies the current row
 * and closes with mrOk; Cancel and Esc leave the members as they were.
 */
#include "app/certificate/fillin/FindDoctor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FindConsts.h"
#include "app/certificate/fillin/FindDialog.h"
#include "app/foundation/controls/MeLabel.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TtsQuery* DoctorListQuery = nullptr;
TfrmDoctorList* frmDoctorList = nullptr;

namespace {

constexpr TColor kFixedColor = 0xCDCDBD;
constexpr TColor kFirstColumnColor = 0xCCFFFF;
// Fewer SP columns than this in USERINFO: the specialist columns are missing.
constexpr Integer kSpecialistColumns = 2;

// A column the open result does not have reads as empty text instead of failing.
String FieldText(const TtsQuery& query, const char* name) {
  const TField* field = query.FindField(name);
  return field == nullptr ? String() : FieldAsString(field);
}

}  // namespace

String SpecialtyText(const String& stored) {
  // Blank text returns before the conversion. Text that is not a number becomes 0 instead and is
  // looked up under 0 like a stored number.
  const String text = Trim(stored);
  if (text.empty()) return {};
  return SpecialtySubjectName(StrToIntDef(text, 0));
}

TfrmDoctorList::TfrmDoctorList(QWidget* parent) : QDialog(parent), source_(MakeOwned<TDataSource>(nullptr)) {
  setWindowTitle(ToQString(DoctorListCaption));
  resize(420, 320);
  auto* layout = new QVBoxLayout(this);
  title_ = new TMeLabel(this);
  title_->SetCaption(DoctorListTitle);
  title_->setFixedHeight(25);
  layout->addWidget(title_);
  m_dbgrid_ = new QTableView(this);
  m_dbgrid_->setObjectName("m_dbgrid");
  m_dbgrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_dbgrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_dbgrid_->verticalHeader()->setDefaultSectionSize(18);
  layout->addWidget(m_dbgrid_, 1);
  auto* buttons = new QHBoxLayout();
  ok_button_ = new QPushButton(ToQString(FindTextOk), this);
  cancel_button_ = new QPushButton(ToQString(FindTextClose), this);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the grid would
  // then press one of them.
  for (QPushButton* button : {ok_button_, cancel_button_}) button->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(ok_button_);
  buttons->addWidget(cancel_button_);
  layout->addLayout(buttons);

  model_ = new TDataGridModel(this);
  model_->SetColumns({{"UNAME", DoctorListName, 90, taLeftJustify, true},
                      {"LICENSE", DoctorListLicense, 89, taLeftJustify, true},
                      {"SPLICENSE", DoctorListSpLicense, 88, taLeftJustify, true},
                      {"SPSUBJECT", DoctorListSpSubject, 93, taLeftJustify, true}});
  model_->SetDataSource(source_.get());
  AttachDataGrid(*m_dbgrid_, *model_);
  model_->OnDrawCell = [this](TGridCell& cell) { m_dbgridDrawColumnCell(cell); };
  QPalette palette = m_dbgrid_->palette();
  palette.setColor(QPalette::Base, ColorToQColor(clWindow));
  palette.setColor(QPalette::Text, Qt::black);
  m_dbgrid_->setPalette(palette);
  m_dbgrid_->horizontalHeader()->setStyleSheet(
      QString("QHeaderView::section { background-color: %1; color: black; border: 1px solid gray; }")
          .arg(ColorToQColor(kFixedColor).name()));

  connect(ok_button_, &QPushButton::clicked, this, [this] { RunEventHandler([this] { OKBtnClick(); }); });
  connect(cancel_button_, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { CancelBtnClick(); }); });
  connect(m_dbgrid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex&) { RunEventHandler([this] { m_dbgridDblClick(); }); });
  // Has to come after the widgets and the model: it hands the grid to reading_ and hangs the new
  // query on source_, which model_ is already attached to.
  FormCreate();
}

TfrmDoctorList::~TfrmDoctorList() {
  // The model is a child of the dialog, so Qt deletes it in the base destructor, after the members
  // source_ and query_ are gone. It has to let go of source_ while that still exists.
  model_->SetDataSource(nullptr);
  query_->Close();
  // The global is cleared only while it still names this dialog's query; a list created later may
  // have put its own there.
  if (DoctorListQuery == query_.get()) DoctorListQuery = nullptr;
}

void TfrmDoctorList::FormCreate() {
  query_ = MakeOwned<TtsQuery>(nullptr);
  // The query must exist before reading_, which is given its pointer. Since reading_ is declared
  // after query_ in the class, it is also destroyed before it.
  reading_ = std::make_unique<TListReading>(*m_dbgrid_, std::initializer_list<TDataSet*>{query_.get()});
  DoctorListQuery = query_.get();
  source_->SetDataSet(query_.get());
}

void TfrmDoctorList::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; they do not run the two queries again.
  if (!event->spontaneous()) reading_->Run([this] { FormShow(); });
}

void TfrmDoctorList::FormShow() {
  TtsQuery& query = *query_;
  query.Close();
  TStrings* sql = query.SQL();
  sql->Clear();
  sql->Add("SELECT  COUNT(*) AS CNT ");
  sql->Add("FROM SYSCOLUMNS ");
  sql->Add("WHERE TNAME = " + SqlQuoted("USERINFO"));
  sql->Add("      AND CNAME LIKE " + SqlQuoted("SP%"));
  query.Open();
  // A count of 2 or more SP columns selects the real ones; 1, 0 or an unreadable count selects
  // NULLs under the same names. Either way the result has the four columns that the grid and
  // m_dbgridDblClick ask for.
  const bool specialists = StrToIntDef(FieldText(query, "CNT"), 0) >= kSpecialistColumns;
  query.Close();
  sql->Clear();
  sql->Add(specialists ? "SELECT UNAME, LICENSE, SPLICENSE, SPSUBJECT"
                       : "SELECT UNAME, LICENSE, NULL AS SPLICENSE, NULL AS SPSUBJECT");
  sql->Add("FROM   USERINFO");
  sql->Add("WHERE  DOCTOR = 1");
  query.Open();
}

void TfrmDoctorList::m_dbgridDblClick() {
  // An unread list chose nobody: the doctor already on the page stays.
  if (reading_->Failed()) {
    done(mrCancel);
    return;
  }
  // With no row to take, OK still closes with mrOk and empties the four texts, so an earlier
  // choice does not survive it.
  const bool row = query_->Active() && !query_->IsEmpty();
  DoctorName = row ? FieldText(*query_, "UNAME") : String();
  License = row ? FieldText(*query_, "LICENSE") : String();
  SpLicense = row ? FieldText(*query_, "SPLICENSE") : String();
  SpSubjectName = row ? SpecialtyText(FieldText(*query_, "SPSUBJECT")) : String();
  done(mrOk);
}

void TfrmDoctorList::CancelBtnClick() { done(mrCancel); }

void TfrmDoctorList::m_dbgridDrawColumnCell(TGridCell& cell) const {
  if (cell.Column == 0) cell.Color = kFirstColumnColor;
  MemoToStringField(cell);
  if (cell.Field == nullptr || !SameText(cell.Field->FieldName(), "SPSUBJECT")) return;
  const String name = SpecialtyText(cell.Text);
  if (!name.empty()) cell.Text = name;
}

void TfrmDoctorList::keyPressEvent(QKeyEvent* event) {
  // Ctrl is the one modifier tested, so Esc with Shift or Alt closes as well, while Ctrl+Esc goes
  // on to QDialog.
  if (event->key() == Qt::Key_Escape && !(event->modifiers() & Qt::ControlModifier)) {
    done(mrCancel);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace halvoy
