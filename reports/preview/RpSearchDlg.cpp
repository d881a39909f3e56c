/*
 * Lays out a search prompt with a text field, a case check box and two buttons, and lets the
 * caller read the entries back from the live widgets. The two click handlers record how the dialog
 * ended and then close it through accept or reject.
 */
#include "reports/preview/RpSearchDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/QtText.h"
#include "reports/preview/RpPreviewConsts.h"

namespace halvoy {

TSearchDlg::TSearchDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      label1_(new QLabel(ToQString(SRpSearchText), this)),
      edit1_(new QLineEdit(this)),
      checkBox1_(new QCheckBox(ToQString(SRpMatchCase), this)),
      speedButton1_(new QPushButton(ToQString(SRpCancel), this)),
      speedButton2_(new QPushButton(ToQString(SRpSearch), this)) {
  setWindowTitle(ToQString(SRpHintFind));
  auto* grid = new QGridLayout(this);
  grid->addWidget(label1_, 0, 0);
  grid->addWidget(edit1_, 0, 1, 1, 3);
  grid->addWidget(checkBox1_, 1, 1);
  grid->addWidget(speedButton1_, 1, 2);
  grid->addWidget(speedButton2_, 1, 3);
  // Enter pressed in the text field starts the search.
  speedButton2_->setDefault(true);
  resize(305, 118);
  connect(speedButton1_, &QPushButton::clicked, this, &TSearchDlg::SpeedButton1Click);
  connect(speedButton2_, &QPushButton::clicked, this, &TSearchDlg::SpeedButton2Click);
}

String TSearchDlg::SearchText() const { return FromQString(edit1_->text()); }

bool TSearchDlg::MatchCase() const { return checkBox1_->isChecked(); }

void TSearchDlg::SpeedButton1Click() {
  // Set before reject, which emits the dialog's closing signals, so their handlers already see the
  // outcome.
  cancelled_ = true;
  reject();
}

void TSearchDlg::SpeedButton2Click() {
  cancelled_ = false;
  accept();
}

}  // namespace halvoy
