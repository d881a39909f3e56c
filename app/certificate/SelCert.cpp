/*
 * Lets the user pick a registered template, or register and delete templates, in a dialog whose
 * lists and operations come from its base class. The handlers here are thin: they check a
 * condition or choose an argument and pass the work on. Creation first brings certain database
 * columns to one width and loads the hospital record; the template count and list are read later,
 * when the program shows the dialog. A choice ends the dialog with mrOk only if the chosen
 * template could be read.
 */
#include "app/certificate/SelCert.h"

#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

#include "app/foundation/MOption.h"
#include "app/foundation/SqlDialect.h"
#include "app/foundation/TsQuery.h"
#include "app/foundation/UserConfig.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"

namespace halvoy {

namespace {

const TRegistrySpelling kSelCertSpelling{"SELECT COUNT(*) as CNT FROM TEMPLATE; ", "증명서발급", false};

}  // namespace

TfmSelCert::TfmSelCert(QWidget* parent) : TTemplateRegistryDialog(kSelCertSpelling, parent) {
  setObjectName(QStringLiteral("fmSelCert"));
  setWindowTitle(QStringLiteral("진단서 프로그램"));
  // The handlers in this constructor go through Command rather than being connected bare, so that
  // all of them, double clicks and menu entries included, run the same way.
  connect(BtnChoose(), &QPushButton::clicked, this, Command([this] { BtnSelectClick(); }));
  connect(BtnCancel(), &QPushButton::clicked, this, Command([this] { BtnCancelClick(); }));
  connect(BtnLibrary(), &QPushButton::clicked, this, Command([this] { BtnFormAddClick(); }));
  connect(SbAdd(), &QPushButton::clicked, this, Command([this] { BtnAddClick(); }));
  connect(SbAddAll(), &QPushButton::clicked, this, Command([this] { BtnAddAllClick(); }));
  connect(SbDelete(), &QPushButton::clicked, this, Command([this] { BtnDeleteClick(false); }));
  connect(SbDeleteAll(), &QPushButton::clicked, this, Command([this] { BtnDeleteClick(true); }));
  connect(MenuDelete(), &QAction::triggered, this, Command([this] { MenuDeleteClick(); }));
  connect(MenuChangeSequence(), &QAction::triggered, this,
          Command([this] { MenuChangeFileSequenceClick(); }));
  connect(GridTemplate(), &QTableView::doubleClicked, this, Command([this] { BtnSelectClick(); }));
  connect(GridDocLib(), &QTableView::doubleClicked, this, Command([this] { BtnAddClick(); }));
  // A title click arrives through a plain callback of the model, not a signal, so the wrapped
  // command is built and called on the spot, with the column captured by value.
  TemplateModel().OnTitleClick = [this](Integer column) {
    Command([this, column] { GridTemplateTitleClick(column); })();
  };
  DocLibModel().OnTitleClick = [this](Integer column) {
    Command([this, column] { GridDocLibTitleClick(column); })();
  };
  FormCreate();
}

TfmSelCert::~TfmSelCert() = default;

// The registered panel alone is shown until the library is asked for; the dialog's titles are
// black in its own font.
void TfmSelCert::FormCreate() {
  // Needed before the next two calls: WidenUnionColumns runs its alter statements on this query
  // and LoadHospitalInfo reads through it.
  qry_info_ = MakeOwned<TtsQuery>(nullptr);
  WidenUnionColumns();
  LoadHospitalInfo(kSharedOptionName, CurrentUserID(), qry_info_.get());
  setFixedSize(kTemplatePanelWidth + 6, height());
}

// Finds columns in the catalogue whose table name starts with JDS and whose own name starts with
// UNION but not UNIONN, and sets them to char(15). A name such as UNIONCODE is taken, UNIONNAME is
// passed over. Columns already 15 long are filtered out, so a later run alters only what is still
// different.
void TfmSelCert::WidenUnionColumns() {
  TtsQuery& list = *qry_count_;
  list.Close();
  list.SQL()->Clear();
  const bool postgreSql = list.IsPostgreSql();
  // The two catalogues name their table and column fields differently; the loop below reads both
  // through these names.
  const char* const table = postgreSql ? "table_name" : "tname";
  const char* const column = postgreSql ? "column_name" : "cname";
  if (postgreSql) {
    list.SQL()->Add("select * from information_schema.columns");
    list.SQL()->Add("where (upper(table_name) like 'JDS%') ");
    list.SQL()->Add("and ((upper(column_name) like 'UNION%') ");
    list.SQL()->Add("and (not (upper(column_name) like 'UNIONN%'))) ");
    list.SQL()->Add("and (character_maximum_length <> 15) ");
  } else {
    list.SQL()->Add("select * from syscolumns ");
    list.SQL()->Add("where (upper(tname) like 'JDS%') ");
    list.SQL()->Add("and ((upper(cname) like 'UNION%') ");
    list.SQL()->Add("and (not (upper(cname) like 'UNIONN%'))) ");
    list.SQL()->Add("and (length <> 15) ");
  }
  list.Open();
  while (!list.Eof()) {
    const String tableName = FieldAsString(list.FieldByName(table));
    const String columnName = FieldAsString(list.FieldByName(column));
    // The statement runs on a second query because the list is still open and being walked;
    // reusing it would lose the remaining rows.
    qry_info_->Close();
    qry_info_->SQL()->Clear();
    qry_info_->SQL()->Add("alter table " + tableName);
    qry_info_->SQL()->Add(postgreSql ? "ALTER " + columnName + " TYPE char(15); "
                                     : "modify " + columnName + " char(15); ");
    try {
      qry_info_->ExecSQL();
    } catch (const Exception&) {
      // The query class logged it; the other columns are still widened.
    }
    list.Next();
  }
  list.Close();
}

void TfmSelCert::showEvent(QShowEvent* event) {
  TTemplateRegistryDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored; they must not count and open the templates again.
  if (!event->spontaneous()) FormShow();
}

void TfmSelCert::FormShow() {
  const Integer count = CountTemplates();
  ShowCount(count, false);
  // With no template registered there is nothing to choose. BtnSelectClick checks the count too,
  // since a double click on the grid reaches it without the button.
  BtnChoose()->setEnabled(count != 0);
  OpenTemplateList();
}

void TfmSelCert::BtnSelectClick() {
  if (TemplateCount() <= 0) return;
  if (ReadChosen(true)) done(mrOk);
}

void TfmSelCert::BtnCancelClick() { done(mrCancel); }

void TfmSelCert::BtnFormAddClick() { ToggleLibrary(); }

void TfmSelCert::BtnAddClick() { RegisterCurrent(); }

void TfmSelCert::BtnAddAllClick() { RegisterAll(); }

void TfmSelCert::BtnDeleteClick(bool all) { DeleteTemplates(all); }

void TfmSelCert::MenuDeleteClick() { DeleteTemplates(false); }

void TfmSelCert::MenuChangeFileSequenceClick() { ChangeSequence(); }

void TfmSelCert::GridTemplateTitleClick(Integer column) { SortTemplates(column); }

void TfmSelCert::GridDocLibTitleClick(Integer column) { SortDocLib(column); }

// Tag 0 searches the registered templates; any other value searches the document library.
void TfmSelCert::BtnSearchClick(Integer tag) { tag == 0 ? SearchTemplates() : SearchDocLib(); }

}  // namespace halvoy
