/*
 * Shared body of the template dialogs: a panel of registered templates and a library panel from
 * which templates are copied into the registry. Each list has its own query, data source and grid
 * model, joined during construction; sorts and searches rewrite the query's SQL and open it again,
 * so the SQL text records what a list shows. Registering, deleting and resequencing change the
 * TEMPLATE table first and then read the registered list again. Counting, lookups, copies, deletes
 * and the final choice share qry_count_, so its rows must not be needed beyond one step.
 */
#include "app/certificate/template/TemplateRegistry.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <initializer_list>
#include <memory>
#include <tuple>

#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/template/ChangeSequence.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// The sort column's tint and the title cells' colour (0xBBGGRR).
constexpr Integer kSortColumnColor = 0xCCFFFF;
const QString kTitleStyle =
    QStringLiteral("QHeaderView::section { background-color: #BDCDCD; color: black; }");

void SetSql(TtsQuery& query, std::initializer_list<String> lines) {
  query.Close();
  query.SQL()->Clear();
  for (const String& line : lines) query.SQL()->Add(line);
}

// The search box's text as a quoted prefix pattern.
String Pattern(const QLineEdit& edit) { return SqlLikePattern("", FromQString(edit.text()), "%"); }

QPushButton* Button(const char* caption, QWidget* parent, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Enter belongs to the lists and the search boxes, never to a default button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TTemplateRegistryDialog::TTemplateRegistryDialog(const TRegistrySpelling& spelling, QWidget* parent)
    : QDialog(parent), spelling_(spelling) {
  qry_count_ = MakeOwned<TtsQuery>(nullptr);
  qry_template_ = MakeOwned<TtsQuery>(nullptr);
  qry_doclib_ = MakeOwned<TtsQuery>(nullptr);
  ds_template_ = MakeOwned<TDataSource>(nullptr);
  ds_template_->SetDataSet(qry_template_.get());
  ds_doclib_ = MakeOwned<TDataSource>(nullptr);
  ds_doclib_->SetDataSet(qry_doclib_.get());
  // The order matters: Build hands the data sources to the grid models, and the two readings below
  // need the grids that Build creates.
  Build();
  // A failed open leaves its own list closed: there is nothing more to close.
  template_reading_ = std::make_unique<TListReading>(*grid_template_, std::initializer_list<TDataSet*>{});
  doclib_reading_ = std::make_unique<TListReading>(*grid_doclib_, std::initializer_list<TDataSet*>{});
}

// The grids let go of the lists before the queries go.
TTemplateRegistryDialog::~TTemplateRegistryDialog() {
  template_model_->SetDataSource(nullptr);
  doclib_model_->SetDataSource(nullptr);
}

void TTemplateRegistryDialog::Build() {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont font(QStringLiteral("굴림"));
  font.setPointSize(9);
  setFont(font);

  MakeListPanel(pan_template_, "PanTemplate", 3, kTemplatePanelWidth, ed_tsearch_, "edTSearch", btn_tsearch_,
                "btnTSearch", grid_template_, "GridTemplate");
  btn_choose_ = Button("선택", pan_template_, "BtnSelect");
  btn_choose_->setGeometry(6, 384, 100, 36);
  btn_library_ = Button("서식등록", pan_template_, "BtnFormAdd");
  btn_library_->setGeometry(115, 384, 100, 36);
  btn_cancel_ = Button("취소", pan_template_, "BtnCancel");
  btn_cancel_->setGeometry(224, 384, 100, 36);

  MakeListPanel(pan_doclib_, "PanDocLib", 3 + kTemplatePanelWidth, kDocLibPanelWidth, ed_lsearch_,
                "edLSearch", btn_lsearch_, "btnLSearch", grid_doclib_, "GridDocLib");
  // The buttons are 68 wide and the step is 71, so they start at 6, 77, 148 and 219 with gaps of
  // 3.
  int left = 6;
  for (auto [button, caption, name] :
       {std::tuple{&sb_add_, "등록", "sbAdd"}, std::tuple{&sb_add_all_, "전체등록", "sbAddAll"},
        std::tuple{&sb_delete_, "삭제", "sbDelete"},
        std::tuple{&sb_delete_all_, "전체삭제", "sbDeleteAll"}}) {
    *button = Button(caption, pan_doclib_, name);
    (*button)->setGeometry(left, 384, 68, 36);
    left += 71;
  }
  pan_doclib_->hide();

  template_model_ = new TDataGridModel(this);
  // The column order is a rule: a title click hands its column number to SortTemplates, which
  // compares it with tsCode, tsName and tsSequence, and the tint compares it with the same state.
  // Moving a column here needs a matching change there.
  template_model_->SetColumns({{"CODE", Utf8ToAnsi("코드"), 45},
                               {"NAME", Utf8ToAnsi("등록된 서식"), 190},
                               {"FILESEQUENCE", Utf8ToAnsi("서식순서"), 60}});
  template_model_->SetDataSource(ds_template_.get());
  AttachDataGrid(*grid_template_, *template_model_);
  doclib_model_ = new TDataGridModel(this);
  doclib_model_->SetColumns({{"CODE", Utf8ToAnsi("코드"), 45}, {"NAME", Utf8ToAnsi("진단서서식"), 215}});
  doclib_model_->SetDataSource(ds_doclib_.get());
  AttachDataGrid(*grid_doclib_, *doclib_model_);
  ColourGrid(*grid_template_, *template_model_, template_sort_);
  ColourGrid(*grid_doclib_, *doclib_model_, doclib_sort_);
  for (QTableView* grid : {grid_template_, grid_doclib_}) {
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  }

  menu_delete_ = new QAction(QStringLiteral("삭제"), grid_template_);
  menu_change_sequence_ = new QAction(QStringLiteral("서식 순서 변경"), grid_template_);
  grid_template_->addAction(menu_delete_);
  grid_template_->addAction(menu_change_sequence_);
  grid_template_->setContextMenuPolicy(Qt::ActionsContextMenu);

  template_model_->OnTitleClick = [this](Integer column) { SortTemplates(column); };
  doclib_model_->OnTitleClick = [this](Integer column) { SortDocLib(column); };
  grid_template_->installEventFilter(this);
  ed_tsearch_->installEventFilter(this);
  ed_lsearch_->installEventFilter(this);
  connect(btn_tsearch_, &QPushButton::clicked, this, ReadTemplatesCommand([this] { SearchTemplates(); }));
  connect(btn_lsearch_, &QPushButton::clicked, this, ReadDocLibCommand([this] { SearchDocLib(); }));
  setFixedSize(kTemplatePanelWidth + 6, kPanelHeight + 6);
}

// A list's panel: the search box and its button above the grid, the panel's buttons below.
void TTemplateRegistryDialog::MakeListPanel(QWidget*& panel, const char* name, int left, int width,
                                            QLineEdit*& search, const char* searchName, QPushButton*& button,
                                            const char* buttonName, QTableView*& grid, const char* gridName) {
  auto* frame = new QFrame(this);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setGeometry(left, 3, width, kPanelHeight);
  panel = frame;
  search = new QLineEdit(frame);
  search->setObjectName(QString::fromLatin1(searchName));
  search->setGeometry(6, 6, width - 90, 24);
  button = Button("검색", frame, buttonName);
  button->setGeometry(width - 78, 5, 72, 26);
  grid = new QTableView(frame);
  grid->setObjectName(QString::fromLatin1(gridName));
  grid->setGeometry(6, 36, width - 12, 340);
}

// The handler keeps a reference to the caller's sort variable, so the tint follows later sorts
// without being set again. The argument must therefore live as long as the model may draw; a
// temporary would not do.
void TTemplateRegistryDialog::ColourGrid(QTableView& grid, TDataGridModel& model, const Integer& sort) {
  grid.horizontalHeader()->setStyleSheet(kTitleStyle);
  model.OnDrawCell = [&sort](TGridCell& cell) {
    // 0xCCFFFF is blue CC, green FF, red FF: a pale yellow.
    if (cell.Column == sort) cell.Color = kSortColumnColor;
  };
}

// Return and the keypad's Enter arrive as different keys and are treated alike. Returning true
// ends the event here; other keys and other widgets go on to QDialog.
bool TTemplateRegistryDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == grid_template_) {
        // What Enter does in the list is the derived dialog's decision: TfmSelCert takes the
        // template, TfmSelCert2 cancels.
        Command([this] { TemplateListEnter(); })();
        return true;
      }
      if (watched == ed_tsearch_) {
        ReadTemplatesCommand([this] { SearchTemplates(); })();
        return true;
      }
      if (watched == ed_lsearch_) {
        ReadDocLibCommand([this] { SearchDocLib(); })();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Templates with a sequence come first in that order, then those without one by code: codes 1, 2
// and 3 with sequences 2, none and 1 are listed as 3, 1, 2. The selCert2 flag changes blanks only.
String TTemplateRegistryDialog::RegisteredListSql(bool selCert2, bool postgreSql) {
  String sql = "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NOT NULL\r\n";
  sql += selCert2 ? "ORDER BY FILESEQUENCE)\r\n" : "ORDER BY FILESEQUENCE) \r\n";
  sql += "UNION \r\n(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NULL\r\n";
  sql += selCert2 ? "ORDER BY CODE)\r\n" : "ORDER BY CODE) \r\n";
  if (postgreSql) sql += "order by filesequence nulls last, code\r\n";
  return sql;
}

Integer TTemplateRegistryDialog::CountTemplates() {
  SetSql(*qry_count_, {spelling_.CountSql});
  // One row, read whole: no session of its own for a read in blocks.
  qry_count_->OpenAll();
  // Read by position, because one dialog's statement names the column CNT and the other's leaves
  // it unnamed.
  count_ = qry_count_->Fields()->Fields(0)->AsInteger();
  qry_count_->Close();
  return count_;
}

// After a registration both dialogs show the same caption; otherwise each shows its own. A count
// of 12 then gives 증명서발급 [등록된 서식수: 12개].
void TTemplateRegistryDialog::ShowCount(Integer count, bool afterRegistration) {
  const char* caption = afterRegistration ? "증명서발급" : spelling_.ShowCaption;
  setWindowTitle(QString::fromUtf8(caption) + QStringLiteral(" [등록된 서식수: ") + QString::number(count) +
                 QStringLiteral("개]"));
}

// SetText replaces the whole statement, so a caller that wants the same list again copies the SQL
// text out first.
void TTemplateRegistryDialog::ReopenList(TtsQuery& query, const String& sql) {
  query.Close();
  query.SQL()->SetText(sql);
  query.Open();
}

void TTemplateRegistryDialog::OpenTemplateList() {
  ReopenList(*qry_template_, RegisteredListSql(spelling_.SelCert2, qry_template_->IsPostgreSql()));
  TemplateListOpened();
}

// A list sorted by its list position comes in that order on either server: PostgreSQL keeps no
// order through the union without a final ORDER BY, so it gets the registered list's last line.
void TTemplateRegistryDialog::SortTemplates(Integer column) {
  String sql;
  switch (column) {
    case tsCode: sql = "SELECT * FROM TEMPLATE ORDER BY CODE"; break;
    case tsName: sql = "SELECT * FROM TEMPLATE ORDER BY NAME"; break;
    case tsSequence:
      sql = "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NOT NULL \r\n";
      sql += spelling_.SelCert2 ? "ORDER BY FILESEQUENCE ) \r\n" : "ORDER BY FILESEQUENCE) \r\n";
      sql += "UNION SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NULL ";
      if (qry_template_->IsPostgreSql()) sql += "\r\norder by filesequence nulls last, code";
      break;
    default: return;
  }
  // The tint follows the sort state when the rows are read.
  template_sort_ = column;
  ReopenList(*qry_template_, sql);
}

// Anything but the code column counts as the name, so the state set here is one of two values and
// SearchDocLib can test for the code alone.
void TTemplateRegistryDialog::SortDocLib(Integer column) {
  doclib_sort_ = column == tsCode ? tsCode : tsName;
  ReopenList(*qry_doclib_, doclib_sort_ == tsCode ? "select * from DOCLIB order by CODE; "
                                                  : "select * from DOCLIB order by NAME; ");
}

// The sorted column picks the field searched: sorted by code, the text 12 asks for CODE LIKE
// '12%'; any other sort, by sequence too, searches the names. An empty box gives '%', which
// matches all rows whose field is not null.
void TTemplateRegistryDialog::SearchTemplates() {
  const bool byCode = template_sort_ == tsCode;
  SetSql(*qry_template_, {"SELECT * FROM TEMPLATE",
                          (byCode ? "WHERE CODE LIKE " : "WHERE NAME LIKE ") + Pattern(*ed_tsearch_),
                          byCode ? "ORDER BY CODE" : "ORDER BY NAME"});
  qry_template_->Open();
}

void TTemplateRegistryDialog::SearchDocLib() {
  const bool byCode = doclib_sort_ == tsCode;
  const String pattern = Pattern(*ed_lsearch_);
  if (spelling_.SelCert2) {
    SetSql(*qry_doclib_,
           {"select * from DOCLIB ", (byCode ? "where CODE like " : "where NAME like ") + pattern,
            byCode ? "order by CODE; " : "order by NAME; "});
  } else {
    SetSql(*qry_doclib_,
           {"SELECT * FROM DOCLIB", (byCode ? "WHERE CODE LIKE " : "WHERE NAME LIKE ") + pattern,
            byCode ? "ORDER BY CODE" : "ORDER BY NAME"});
  }
  qry_doclib_->Open();
}

// The dialog widens by the library panel's width and moves left by half of it, so its centre stays
// about where it was; closing moves it right by the same half, which undoes the shift exactly.
void TTemplateRegistryDialog::ToggleLibrary() {
  const bool show = !library_shown_;
  const int half = kDocLibPanelWidth / 2;
  if (show) {
    // Matches the ORDER BY CODE of the read below, so the tint and the next search agree with the
    // rows shown.
    doclib_sort_ = tsCode;
    setFixedSize(kTemplatePanelWidth + kDocLibPanelWidth + 6, height());
    move(x() - half, y());
  } else {
    qry_doclib_->Close();
    setFixedSize(kTemplatePanelWidth + 6, height());
    move(x() + half, y());
  }
  library_shown_ = show;
  pan_doclib_->setVisible(show);
  btn_library_->setText(show ? QStringLiteral("등록닫기") : QStringLiteral("서식등록"));
  btn_choose_->setEnabled(!show);
  btn_cancel_->setEnabled(!show);
  // A library not read is shown with its mark, as an unread list, not as an empty library.
  if (show) {
    doclib_reading_->Read([this] {
      SetSql(*qry_doclib_, {"select * from DOCLIB ", "order by CODE; "});
      qry_doclib_->Open();
    });
  }
}

// An empty string means there is no current row; the callers stop on it instead of building SQL
// with an empty code.
String TTemplateRegistryDialog::CurrentCode(TtsQuery& query) {
  if (!query.Active() || query.IsEmpty()) return {};
  return FieldAsString(query.FieldByName("CODE"));
}

// Borrows qry_count_ and closes it again, so a caller must not still be reading rows from that
// query.
bool TTemplateRegistryDialog::IsRegistered(const String& code) {
  SetSql(*qry_count_, {"SELECT * FROM TEMPLATE", "WHERE CODE = " + SqlQuoted(code)});
  qry_count_->Open();
  const bool found = !qry_count_->Eof();
  qry_count_->Close();
  return found;
}

// The code stands unquoted in the copy: it is the library row's integer, written back as digits.
void TTemplateRegistryDialog::CopyFromLibrary(const String& code) {
  // FILESEQUENCE is not among the copied columns, so the new row gets the column's default; while
  // that is null, the template is listed after the sequenced ones, by code.
  SetSql(*qry_count_, {"INSERT INTO TEMPLATE(CODE, NAME, FILENAME, SDATE, DID)",
                       "SELECT CODE, NAME, FILENAME, SDATE, DID FROM DOCLIB WHERE CODE = " + code});
  qry_count_->ExecSQL();
}

void TTemplateRegistryDialog::RegisterCurrent() {
  if (!qry_doclib_->Active() || qry_doclib_->IsEmpty()) return;
  const String code = IntToStr(qry_doclib_->FieldByName("CODE")->AsInteger());
  if (IsRegistered(code)) {
    ShowMessageBox(Utf8ToAnsi("이미 등록된 서식 입니다."), mtInformation, mbOKOnly);
    return;
  }
  CopyFromLibrary(code);
  ShowCount(CountTemplates(), true);
  // The registered list read again answers for it: its mark goes, or a failure is told as it.
  if (!template_reading_->Read([this] { OpenTemplateList(); })) return;
  // Copying the text out keeps the library's last sort or search through the reopening.
  const String sql = qry_doclib_->SQL()->Text();
  ReopenList(*qry_doclib_, sql);
  btn_choose_->setEnabled(true);
}

// Takes the rows the library list holds now: after a search, just the matches. Codes already
// registered are passed over without a message, and a code that occurs twice is copied once,
// because each is looked up right before its copy.
void TTemplateRegistryDialog::RegisterAll() {
  if (!qry_doclib_->Active()) return;
  std::vector<String> codes;
  // While the controls are off the grid does not follow the cursor through the rows. Each disable
  // needs its enable, so the catch block restores the grid before passing the error on.
  qry_doclib_->DisableControls();
  try {
    qry_doclib_->First();
    while (!qry_doclib_->Eof()) {
      codes.push_back(IntToStr(qry_doclib_->FieldByName("CODE")->AsInteger()));
      qry_doclib_->Next();
    }
    qry_doclib_->First();
  } catch (...) {
    qry_doclib_->EnableControls();
    throw;
  }
  qry_doclib_->EnableControls();
  for (const String& code : codes) {
    if (!IsRegistered(code)) CopyFromLibrary(code);
  }
  template_reading_->Read([this] {
    OpenTemplateList();
    // ShowStep is the derived dialog's FormShow, which counts again for the title and the choose
    // button.
    ShowStep();
  });
}

// The rows go from TEMPLATE and the library keeps its own, so a template still in the library can
// be registered again. With all set the statement has no WHERE, so templates a search has left out
// of the list go too.
void TTemplateRegistryDialog::DeleteTemplates(bool all) {
  String sql;
  if (all) {
    if (ShowMessageBox(Utf8ToAnsi("전체를 삭제하시겠습니까?"), mtWarning, mbYesNo) != mrYes) return;
    sql = spelling_.SelCert2 ? "DELETE FROM DBA.TEMPLATE" : "DELETE FROM DBA.TEMPLATE ";
  } else {
    // A list that stands on no template has nothing to remove (an empty code is no number).
    const String code = CurrentCode(*qry_template_);
    if (code.empty()) return;
    if (ShowMessageBox(Utf8ToAnsi("삭제하시겠습니까?"), mtWarning, mbYesNo) != mrYes) return;
    sql = spelling_.SelCert2 ? "DELETE FROM DBA.TEMPLATE WHERE CODE = " + SqlQuoted(code)
                             : "DELETE FROM DBA.TEMPLATE \r\nWHERE CODE = " + SqlQuoted(code);
  }
  qry_count_->Close();
  qry_count_->SQL()->SetText(sql);
  qry_count_->ExecSQL();
  // Running the list's own statement again keeps its sort or search after the delete.
  const String list = qry_template_->SQL()->Text();
  template_reading_->Read([this, &list] { ReopenList(*qry_template_, list); });
}

void TTemplateRegistryDialog::ChangeSequence() {
  const String code = CurrentCode(*qry_template_);
  if (code.empty()) return;
  // The dialog is a child of this one yet owned by the pointer: its destructor takes it off the
  // parent's list, so it is not deleted twice.
  const auto dialog = std::make_unique<TfrmChangeSequence>(this);
  dialog->SetSequence(FieldAsString(qry_template_->FieldByName("FILESEQUENCE")));
  if (ShowModal(*dialog) != mrOk) return;
  const String sequence = dialog->Sequence();
  const TOwned<TtsQuery> update = MakeOwned<TtsQuery>(nullptr);
  // An emptied sequence is stored as NULL, not as an empty string, because the list statements
  // tell their two halves apart by IS NULL.
  SetSql(*update,
         {"UPDATE TEMPLATE ",
          sequence.empty() ? String("SET FILESEQUENCE = NULL") : "SET FILESEQUENCE = " + SqlQuoted(sequence),
          "WHERE  CODE = " + SqlQuoted(code)});
  update->ExecSQL();
  // Shows the new order, in place of any search the list was showing.
  SortTemplates(tsSequence);
}

// Reads the row again from the table instead of using the grid's copy; a template deleted
// meanwhile gives false and leaves CurrentTemplate as it was.
bool TTemplateRegistryDialog::ReadChosen(bool withLines) {
  const String code = CurrentCode(*qry_template_);
  if (code.empty()) return false;
  SetSql(*qry_count_, {"SELECT * FROM TEMPLATE", "WHERE CODE = " + SqlQuoted(code)});
  qry_count_->Open();
  if (qry_count_->Eof()) {
    qry_count_->Close();
    return false;
  }
  CurrentTemplate.Code = FieldAsString(qry_count_->FieldByName("CODE"));
  CurrentTemplate.Name = FieldAsString(qry_count_->FieldByName("NAME"));
  CurrentTemplate.FileName = FieldAsString(qry_count_->FieldByName("FILENAME"));
  CurrentTemplate.SDate = FieldAsString(qry_count_->FieldByName("SDATE"));
  // Without withLines the earlier layout text stays in CurrentTemplate, so such a caller has to
  // get the layout from the row itself.
  if (withLines) CurrentTemplate.Lines.SetText(FieldAsString(qry_count_->FieldByName("DID")));
  qry_count_->Close();
  return true;
}

}  // namespace halvoy
