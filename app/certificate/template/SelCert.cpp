/*
 * Start dialog of the program, a thin layer over the registry dialog: the constructor ties the
 * shared widgets to handlers that mostly forward to the base class, then FormCreate prepares the
 * database side. Showing the dialog runs FormShow, which counts the templates and then opens the
 * list. A choice goes through ReadChosen, which fills CurrentTemplate, and closes the dialog with
 * mrOk; cancelling closes it without touching CurrentTemplate.
 */
#include "app/certificate/template/SelCert.h"

#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

#include "app/certificate/storage/CertStorage.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/ModalResult.h"
#include "platform/ui/DataGridModel.h"

namespace halvoy {

namespace {

// The false picks this dialog's spelling of the base class's SQL.
const TRegistrySpelling kSelCertSpelling{"SELECT COUNT(*) as CNT FROM TEMPLATE; ", "증명서발급", false};

}  // namespace

TfmSelCert::TfmSelCert(QWidget* parent) : TTemplateRegistryDialog(kSelCertSpelling, parent) {
  setObjectName(QStringLiteral("fmSelCert"));
  setWindowTitle(QStringLiteral("진단서 프로그램"));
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
  // Replaces the plain sort handler the base class set in Build, so a title click runs inside the
  // templates' read command; the trailing call runs that command at once.
  TemplateModel().OnTitleClick = [this](Integer column) {
    ReadTemplatesCommand([this, column] { GridTemplateTitleClick(column); })();
  };
  DocLibModel().OnTitleClick = [this](Integer column) {
    ReadDocLibCommand([this, column] { GridDocLibTitleClick(column); })();
  };
  FormCreate();
}

TfmSelCert::~TfmSelCert() = default;

// The registered panel alone is shown until the library is asked for; the dialog's titles are
// black in its own font.
void TfmSelCert::FormCreate() {
  // Made before the two reads below, which both use it; qry_count_ already exists from the base
  // constructor.
  qry_info_ = MakeOwned<TtsQuery>(nullptr);
  ReadOrTell([this] {
    WidenUnionColumns(*qry_count_, *qry_info_);
    LoadHospitalInfo(kSharedOptionName, CurrentUserID(), qry_info_.get());
  });
  setFixedSize(kTemplatePanelWidth + 6, height());
}

// A spontaneous show comes from the window system, such as restoring a minimised window, and does
// not count and open the list again.
void TfmSelCert::showEvent(QShowEvent* event) {
  TTemplateRegistryDialog::showEvent(event);
  if (!event->spontaneous()) ReadTemplatesCommand([this] { FormShow(); })();
}

// ShowCount replaces the title set in the constructor: with 3 templates it reads 증명서발급 [등록된 서식수:
// 3개].
void TfmSelCert::FormShow() {
  const Integer count = CountTemplates();
  ShowCount(count, false);
  BtnChoose()->setEnabled(count != 0);
  OpenTemplateList();
}

// Double-click and Enter in the list come here without the button, so its disabled state does not
// stop them and the count is tested again. When ReadChosen finds no row the dialog stays open.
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

void TfmSelCert::BtnSearchClick(Integer tag) { tag == 0 ? SearchTemplates() : SearchDocLib(); }

}  // namespace halvoy
