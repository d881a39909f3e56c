/*
 * Lets the user switch to another registered template. Each programmatic show runs FormShow, which
 * refreshes the count, the library if it is open, the size and the list; TemplateListOpened then
 * puts the list on the code given through SetTemplateCode. Confirming fills CurrentTemplate
 * through ReadChosen without the layout lines. Registering, deleting, sorting and searching are
 * the base class's work.
 */
#include "app/certificate/template/SelCert2.h"

#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

#include "app/foundation/db/TsQuery.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/DataGridModel.h"

namespace halvoy {

TfmSelCert2* fmSelCert2 = nullptr;

namespace {

// The true picks the second spelling of the SQL in the base class; the spellings differ in letter
// case and blanks, not in the rows they ask for.
const TRegistrySpelling kSelCert2Spelling{"SELECT COUNT(*) FROM TEMPLATE", "증명서 발급", true};

}  // namespace

TfmSelCert2::TfmSelCert2(QWidget* parent) : TTemplateRegistryDialog(kSelCert2Spelling, parent) {
  setObjectName(QStringLiteral("fmSelCert2"));
  setWindowTitle(QStringLiteral("증명서 서식 선택"));
  BtnChoose()->setText(QStringLiteral("확인"));
  BtnChoose()->setObjectName(QStringLiteral("BtnOK"));
  BtnLibrary()->setObjectName(QStringLiteral("BtnAddTemplate"));
  // Selected and focused cells: white on blue (0xCC6633).
  for (QTableView* grid : {GridTemplate(), GridDocLib()}) {
    // 0xCC6633 reads blue, green, red, so QColor, which takes red first, gets 33, 66, CC. Setting
    // the inactive group too keeps the selection blue while another window has the focus; the
    // disabled group keeps its own colours.
    QPalette palette = grid->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, QPalette::Highlight, QColor(0x33, 0x66, 0xCC));
      palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    grid->setPalette(palette);
  }
  connect(BtnChoose(), &QPushButton::clicked, this, Command([this] { BtnOKClick(); }));
  connect(BtnCancel(), &QPushButton::clicked, this, Command([this] { BtnCancelClick(); }));
  connect(BtnLibrary(), &QPushButton::clicked, this, Command([this] { BtnAddTemplateClick(); }));
  connect(SbAdd(), &QPushButton::clicked, this, Command([this] { sbAddClick(); }));
  connect(SbAddAll(), &QPushButton::clicked, this, Command([this] { sbAddAllClick(); }));
  connect(SbDelete(), &QPushButton::clicked, this, Command([this] { BtnDeleteClick(); }));
  connect(SbDeleteAll(), &QPushButton::clicked, this, Command([this] { BtnDeleteAllClick(); }));
  connect(MenuDelete(), &QAction::triggered, this, Command([this] { BtnDeleteClick(); }));
  connect(MenuChangeSequence(), &QAction::triggered, this, Command([this] { MenuChangeSequenceClick(); }));
  connect(GridTemplate(), &QTableView::doubleClicked, this, Command([this] { BtnOKClick(); }));
  connect(GridDocLib(), &QTableView::doubleClicked, this, Command([this] { sbAddClick(); }));
  TemplateModel().OnTitleClick = [this](Integer column) {
    ReadTemplatesCommand([this, column] { GridTemplateTitleClick(column); })();
  };
  DocLibModel().OnTitleClick = [this](Integer column) {
    ReadDocLibCommand([this, column] { GridDocLibTitleClick(column); })();
  };
}

TfmSelCert2::~TfmSelCert2() = default;

void TfmSelCert2::showEvent(QShowEvent* event) {
  TTemplateRegistryDialog::showEvent(event);
  if (!event->spontaneous()) ReadTemplatesCommand([this] { FormShow(); })();
}

// Also reached through ShowStep after a bulk registration, so it has to allow for an open library:
// the choose button stays off and the width keeps room for the library panel.
void TfmSelCert2::FormShow() {
  const Integer count = CountTemplates();
  ShowCount(count, false);
  BtnChoose()->setEnabled(count > 0 && !LibraryShown());
  if (LibraryShown()) {
    // Close and Open run the statement already in the query, so the library's last sort or search
    // is kept.
    doclib_reading_->Read([this] {
      QryDocLib()->Close();
      QryDocLib()->Open();
    });
  }
  setFixedSize(kTemplatePanelWidth + 6 + (LibraryShown() ? kDocLibPanelWidth : 0), height());
  QFont titles = font();
  titles.setBold(true);
  GridTemplate()->horizontalHeader()->setFont(titles);
  GridDocLib()->horizontalHeader()->setFont(titles);
  OpenTemplateList();
}

// Called by OpenTemplateList once the rows are there. An empty code leaves the list where opening
// put it; the empty options ask for an exact match.
void TfmSelCert2::TemplateListOpened() {
  if (!template_code_.empty()) QryTemplate()->Locate("CODE", Variant(template_code_), TLocateOptions());
}

// When no row can be read the dialog stays open. Passing false leaves CurrentTemplate.Lines as
// they were.
void TfmSelCert2::BtnOKClick() {
  if (ReadChosen(false)) done(mrOk);
}

void TfmSelCert2::BtnCancelClick() { done(mrCancel); }

void TfmSelCert2::BtnAddTemplateClick() { ToggleLibrary(); }

void TfmSelCert2::sbAddClick() { RegisterCurrent(); }

void TfmSelCert2::sbAddAllClick() { RegisterAll(); }

void TfmSelCert2::BtnDeleteClick() { DeleteTemplates(false); }

void TfmSelCert2::BtnDeleteAllClick() { DeleteTemplates(true); }

void TfmSelCert2::MenuChangeSequenceClick() { ChangeSequence(); }

void TfmSelCert2::GridTemplateTitleClick(Integer column) { SortTemplates(column); }

void TfmSelCert2::GridDocLibTitleClick(Integer column) { SortDocLib(column); }

void TfmSelCert2::btnTSearchClick() { SearchTemplates(); }

void TfmSelCert2::btnLSearchClick() { SearchDocLib(); }

}  // namespace halvoy
