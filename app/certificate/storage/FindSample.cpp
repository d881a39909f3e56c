/*
 * Lists the rows of one reference-text table in a grid, and picks a row's code, takes a name to
 * save under, or deletes a row. The caller sets mode and table name first; showEvent then runs
 * FormShow, which fixes the mode for that showing and reads the list by name. Typing, the search
 * button and title clicks give qryList_ a new statement, with sort_column_ deciding which column
 * is searched and sorted. A choice leaves through ReferenceTextKey together with the result mrOk.
 * qrySecond_ carries the name check and the delete, so these statements do not replace the list's
 * own.
 */
#include "app/certificate/storage/FindSample.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/certificate/EventHandlerRunner.h"
#include "app/certificate/ReadFailure.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/StoredDialogs.h"
#include "app/foundation/controls/MeLabel.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/settings/PositionStore.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

TfmSample* fmSample = nullptr;

namespace {

// Byte limit for the table name and for the key handed out. The cut goes by whole characters: one
// ASCII letter and 25 two-byte Hangul syllables make 51 bytes, so 49 stay, not 50 with half a
// syllable.
constexpr Integer kKeyBytes = 50;
constexpr const char* kGridName = "FINDFSAMPLEGRID";
constexpr const char* kBoundsSection = "Form Position";
constexpr const char* kBoundsKey = "FormSample";

// The position in this list is the column number used by sort_column_ and the title clicks: 0 is
// the code, 1 the name. Loading and saving the grid state are given the same list.
const std::vector<TColumnDefinition>& SampleColumns() {
  static const std::vector<TColumnDefinition> columns = {
      {taLeftJustify, "S_CODE", Utf8ToAnsi("코드")},
      {taLeftJustify, "S_NAME", Utf8ToAnsi("참고자료이름")},
  };
  return columns;
}

// The form's place in start-up's data module's INI file, or the program's when there is none.
void FormBounds(QWidget& form, bool write) {
  const TdmUserConfig own;
  const TdmUserConfig& config = dmUserConfig != nullptr ? *dmUserConfig : own;
  if (write) {
    config.WriteBounds(kBoundsSection, kBoundsKey, form);
  } else {
    config.ReadBounds(kBoundsSection, kBoundsKey, form);
  }
}

}  // namespace

// FormCreate comes last because it needs the child widgets. Several connected lambdas go through
// reading_, which is null until FormCreate makes it, so nothing above that call may raise their
// signals.
TfmSample::TfmSample(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmSample"));
  setWindowTitle(QStringLiteral("참고자료"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The dialog is still hidden, so Qt holds the resize event back until the first showing.
  // resizeEvent uses the grid and the buttons, which do not exist yet here.
  resize(380, 420);
  QFont font(QStringLiteral("굴림"));
  font.setPixelSize(12);
  setFont(font);

  lbTitle_ = new TMeLabel(this);
  lbTitle_->setObjectName(QStringLiteral("lbTitle"));
  lbTitle_->SetCaption(Utf8ToAnsi("참고자료 목록"));
  lbTitle_->setGeometry(8, 6, 364, 25);
  lbName_ = new QLabel(QStringLiteral("참고자료"), this);
  lbName_->setGeometry(10, 40, 56, 20);
  edName_ = new QLineEdit(this);
  edName_->setObjectName(QStringLiteral("edName"));
  edName_->setGeometry(68, 38, 200, 22);
  edName_->installEventFilter(this);
  btnSearch_ = new QPushButton(QStringLiteral("이름 검색"), this);
  btnSearch_->setObjectName(QStringLiteral("btnSearch"));
  btnSearch_->setGeometry(274, 37, 98, 24);
  m_dbgrid_ = new QTableView(this);
  m_dbgrid_->setObjectName(QStringLiteral("m_dbgrid"));
  m_dbgrid_->setGeometry(8, 68, 364, 304);
  m_dbgrid_->installEventFilter(this);
  cmdComplete_ = new QPushButton(QStringLiteral("선택(&S)"), this);
  cmdComplete_->setObjectName(QStringLiteral("cmdComplete"));
  cmdComplete_->setGeometry(110, 382, 84, 28);
  cmdKill_ = new QPushButton(QStringLiteral("삭제(&D)"), this);
  cmdKill_->setObjectName(QStringLiteral("cmdKill"));
  cmdKill_->setGeometry(199, 382, 84, 28);
  cmdClose_ = new QPushButton(QStringLiteral("취소(&C)"), this);
  cmdClose_->setObjectName(QStringLiteral("cmdClose"));
  cmdClose_->setGeometry(288, 382, 84, 28);
  cmdClose_->installEventFilter(this);
  // Enter in a QDialog presses an auto-default button; here it belongs to the name box and the
  // grid.
  for (QPushButton* button : {btnSearch_, cmdComplete_, cmdKill_, cmdClose_}) button->setAutoDefault(false);

  // This runs at each change of the text, so a lasting failure would otherwise be told again with
  // every letter typed.
  connect(edName_, &QLineEdit::textChanged, this,
          [this] { reading_->Run([this] { edNameChange(); }, TListReading::TTelling::OncePerFailure); });
  connect(btnSearch_, &QPushButton::clicked, this, [this] { reading_->Run([this] { edNameChange(); }); });
  connect(cmdComplete_, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { cmdCompleteClick(); }); });
  connect(cmdKill_, &QPushButton::clicked, this, [this] { RunEventHandler([this] { cmdKillClick(); }); });
  connect(cmdClose_, &QPushButton::clicked, this, [this] { cmdCloseClick(); });
  connect(m_dbgrid_, &QTableView::doubleClicked, this,
          [this] { RunEventHandler([this] { m_dbgridDblClick(); }); });
  FormCreate();
}

TfmSample::~TfmSample() { FormDestroy(); }

// qryList_ has to exist before reading_ and dsList_, which are both given it. The stored grid
// state is loaded into the model before the model gets its data source and its view.
void TfmSample::FormCreate() {
  qryList_ = MakeOwned<TtsQuery>(nullptr);
  qrySecond_ = MakeOwned<TtsQuery>(nullptr);
  reading_ = std::make_unique<TListReading>(*m_dbgrid_, std::initializer_list<TDataSet*>{qryList_.get()});
  dsList_ = MakeOwned<TDataSource>(nullptr);
  dsList_->SetDataSet(qryList_.get());
  FormBounds(*this, false);
  grid_model_ = std::make_unique<TDataGridModel>();
  LoadGridState(IniFileName(), kGridName, SampleColumns(), *grid_model_);
  if (!GridStateStored(IniFileName(), kGridName)) {
    // No layout kept yet: the name column takes the grid's width.
    grid_model_->SetColumnWidth(0, 60);
    // With the 60 of the code column this takes 340 of the grid's initial 364 pixels.
    grid_model_->SetColumnWidth(1, 280);
  }
  grid_model_->OnDrawCell = [this](TGridCell& cell) { m_dbgridDrawColumnCell(cell); };
  // A title click reads the table anew, so it runs through reading_ like the searches and not as a
  // plain event handler.
  grid_model_->OnTitleClick = [this](Integer column) {
    reading_->Run([this, column] { m_dbgridTitleClick(column); });
  };
  grid_model_->SetDataSource(dsList_.get());
  AttachDataGrid(*m_dbgrid_, *grid_model_);
  StyleDialogGrid(*m_dbgrid_);
}

// Place and grid state are written when the dialog object is destroyed, not at each closing. The
// model is detached while the data source and the query still exist.
void TfmSample::FormDestroy() {
  FormBounds(*this, true);
  if (grid_model_ != nullptr) {
    SaveGridState(IniFileName(), kGridName, SampleColumns(), *grid_model_);
    grid_model_->SetDataSource(nullptr);
  }
  if (qryList_ != nullptr) qryList_->Close();
}

void TfmSample::SetTableName(const String& value) { table_name_ = CopyLeftDbcs(value, kKeyBytes); }

void TfmSample::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  reading_->Run([this] { FormShow(); });
}

// mode_ is copied here, so a SetMode during a showing changes nothing until the next one. Each
// showing starts again with the order by name and the unfiltered list.
void TfmSample::FormShow() {
  load_mode_ = mode_ == kLoadMode;
  if (load_mode_) {
    setWindowTitle(QStringLiteral("참고자료 불러오기"));
    cmdComplete_->setText(QStringLiteral("선택(&S)"));
  } else {
    setWindowTitle(QStringLiteral("참고자료 저장하기"));
    cmdComplete_->setText(QStringLiteral("저장(&A)"));
  }
  sort_column_ = 1;
  btnSearch_->setText(QStringLiteral("이름 검색"));
  OpenList("S_NAME");
  edName_->setFocus();
  SetListTitleFont(*lbTitle_, font());
}

void TfmSample::OpenList(const char* orderField) {
  // The name goes into the SQL text unquoted; one that is not plain raises ETableName here, before
  // a statement is built from it.
  CheckedTableName(table_name_);
  SetSqlLines(*qryList_, {"SELECT * FROM " + table_name_, String("ORDER BY ") + orderField});
  qryList_->Open();
}

void TfmSample::edNameChange() {
  // Before the list is first read there is nothing to narrow; after a failed read, a search reads again.
  if (!qryList_->Active() && !reading_->Failed()) return;
  // The wildcard stands only after the text, so a row matches when its column begins with what was
  // typed. An empty box leaves the bare wildcard, which lists every row whose column is not null.
  const String pattern = SqlLikePattern("", FromQString(edName_->text()), "%");
  if (sort_column_ == 0) {
    SetSqlLines(*qryList_,
                {"SELECT * FROM " + table_name_, "WHERE S_CODE LIKE " + pattern, "ORDER BY S_CODE"});
  } else {
    SetSqlLines(*qryList_,
                {"SELECT * FROM " + table_name_, "WHERE S_NAME LIKE " + pattern, "ORDER BY S_NAME"});
  }
  qryList_->Open();
}

// Column 0 selects the code and any other number the name. The new order comes with the whole
// table: a text in the name box narrows the list again only at its next change or search.
void TfmSample::m_dbgridTitleClick(Integer column) {
  sort_column_ = column == 0 ? 0 : 1;
  if (sort_column_ == 0) {
    OpenList("S_CODE");
    btnSearch_->setText(QStringLiteral("코드 검색"));
  } else {
    OpenList("S_NAME");
    btnSearch_->setText(QStringLiteral("이름 검색"));
  }
}

void TfmSample::m_dbgridDrawColumnCell(TGridCell& cell) {
  const TGridColumn& column = grid_model_->Columns()[static_cast<std::size_t>(cell.Column)];
  // Compared by field name and not by position, so the colour stays with the field wherever the
  // model keeps it.
  const bool sorted = SameText(column.FieldName, sort_column_ == 0 ? "S_CODE" : "S_NAME");
  if (sorted) cell.Color = kSortColumnColor;
}

bool TfmSample::ChooseCurrent() {
  if (!qryList_->Active() || qryList_->IsEmpty()) return false;
  // The code must be read before the query is closed, since the current row goes with it. When
  // there is no row, the key keeps its former value.
  ReferenceTextKey = CopyLeftDbcs(FieldText(*qryList_, "S_CODE"), kKeyBytes);
  qryList_->Close();
  return true;
}

// In save mode a row is only something to look at or delete, so a double click does nothing. In
// load mode the dialog closes either way, with mrNo when the list had no row.
void TfmSample::m_dbgridDblClick() {
  if (!load_mode_) return;
  done(ChooseCurrent() ? mrOk : mrNo);
}

void TfmSample::cmdCompleteClick() {
  if (load_mode_) {
    // An unread list is not an empty one: its mark says so, and the dialog stays.
    if (reading_->Failed()) return;
    if (ChooseCurrent()) {
      done(mrOk);
      return;
    }
    ShowMessageBox(Utf8ToAnsi("참고자료 목록이 없습니다!"), mtInformation, mbOKOnly);
    qryList_->Close();
    done(mrNo);
    return;
  }
  // Save mode from here on: the key handed out is the typed name, not the code of the current row.
  const String name = FromQString(edName_->text());
  if (name.empty()) {
    ShowMessageBox(Utf8ToAnsi("저장할 참고자료명이 입력되지 않았습니다.!"), mtInformation, mbOKOnly);
    return;
  }
  bool exists = false;
  // The check asks the table itself, because the list may be narrowed or out of date. It uses the
  // second query so that the list keeps its rows and its position.
  const bool read = ReadOrTell([this, &name, &exists] {
    SetSqlLines(*qrySecond_,
                {"SELECT * FROM " + table_name_, "WHERE S_NAME = " + SqlQuoted(name), "ORDER BY S_NAME"});
    qrySecond_->OpenAll();
    exists = !qrySecond_->Eof();
    qrySecond_->Close();
  });
  // A failed check must not pass for a free name, or an existing text would be replaced without
  // the question.
  if (!read) return;
  if (exists && ShowMessageBox(Utf8ToAnsi("이미 참고자료명이 존재합니다. 겹쳐쓸까요?"), mtConfirmation,
                               mbYesNo) != mrYes)
    return;
  ReferenceTextKey = CopyLeftDbcs(name, kKeyBytes);
  done(mrOk);
}

void TfmSample::cmdKillClick() {
  if (!qryList_->Active() || qryList_->IsEmpty()) {
    ShowMessageBox(Utf8ToAnsi(" 삭제할 대상이 없습니다.! "), mtInformation, mbOKOnly);
    return;
  }
  const String name = FieldText(*qryList_, "S_NAME");
  // The name is only shown in the question; the row is deleted by its code.
  const String code = FieldText(*qryList_, "S_CODE");
  if (ShowMessageBox("[" + name + Utf8ToAnsi("]을 삭제할까요? "), mtConfirmation, mbYesNo) != mrYes) return;
  try {
    SetSqlLines(*qrySecond_, {"delete from " + table_name_, "where S_CODE = " + SqlQuoted(code)});
    qrySecond_->ExecSQL();
    // Closing and opening runs the statement the query already holds, so the present search and
    // order stay and only the deleted row drops out.
    qryList_->Close();
    qryList_->Open();
  } catch (const Exception&) {
    // The query class logged it; the list stays as it was.
  }
}

void TfmSample::cmdCloseClick() { done(mrNo); }

void TfmSample::cmdCloseKeyDown(int key) {
  if (key == Qt::Key_Escape) done(mrCancel);
}

void TfmSample::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_dbgrid_->setGeometry(8, 68, width() - 16, height() - 116);
  cmdComplete_->move(width() - 270, height() - 38);
  cmdKill_->move(width() - 181, height() - 38);
  cmdClose_->move(width() - 92, height() - 38);
}

// Escape together with Ctrl does not close the dialog.
void TfmSample::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape && !modifiers.testFlag(Qt::ControlModifier)) done(mrCancel);
}

void TfmSample::MoveList(Integer rows) {
  if (!qryList_->Active()) return;
  qryList_->MoveBy(rows);
}

void TfmSample::edNameKeyDown(int key) {
  // Rows moved by one page key: a viewport 270 pixels high gives 15. Below 18 the division gives
  // 0, and the lower limit of 1 keeps the key working.
  const Integer page = std::max(1, m_dbgrid_->viewport()->height() / 18);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: edNameChange(); break;
    case Qt::Key_Up: MoveList(-1); break;
    case Qt::Key_Down: MoveList(1); break;
    case Qt::Key_PageUp: MoveList(-page); break;
    case Qt::Key_PageDown: MoveList(page); break;
    case Qt::Key_Escape: done(mrCancel); break;
    default: break;
  }
}

// Enter acts as a double click, so in save mode it has no effect.
void TfmSample::m_dbgridKeyDown(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    m_dbgridDblClick();
  } else if (key == Qt::Key_Escape) {
    done(mrCancel);
  }
}

// Escape is kept from QDialog, whose own handling would reject the dialog instead of ending it
// with mrCancel.
void TfmSample::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    FormKeyDown(event->key(), event->modifiers());
    return;
  }
  QDialog::keyPressEvent(event);
}

// Sees the keys before the widget does. Returning true swallows a key, so Enter in the name box
// does not travel on to the dialog, and the arrow and page keys move the list while the focus
// stays in the box.
bool TfmSample::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == edName_) {
      switch (key) {
        // Enter reads the list again, as the button does: a failure is told as a list not read.
        case Qt::Key_Return:
        case Qt::Key_Enter: reading_->Run([this, key] { edNameKeyDown(key); }); return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Escape: RunEventHandler([this, key] { edNameKeyDown(key); }); return true;
        default: break;
      }
    } else if (watched == m_dbgrid_ &&
               (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
      RunEventHandler([this, key] { m_dbgridKeyDown(key); });
      return true;
    } else if (watched == cmdClose_ && key == Qt::Key_Escape) {
      cmdCloseKeyDown(key);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace halvoy
