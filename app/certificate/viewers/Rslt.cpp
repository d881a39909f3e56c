/*
 * Builds the exam results dialog and decides whether it is shown at all. ShowTestResults takes the
 * raw texts of one prescription, checks its code with IsExamItem, fills the two number edits and
 * the findings box, hides a panel that has nothing to show and runs the form modally. The form
 * keeps nothing beyond its widgets, so each showing writes them anew first.
 */
#include "app/certificate/viewers/Rslt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/certificate/viewers/TRViewConsts.h"
#include "app/foundation/controls/MePanel.h"
#include "platform/rtl/ModalResult.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// Every line break one blank: CR LF, a CR or an LF alone.
String OneLine(const String& text) {
  String line;
  // The CR of a CR LF pair is dropped and its LF becomes the blank, so a pair gives one blank and
  // not two; a CR alone becomes a blank itself.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return line;
}

QLineEdit* AddResultEdit(QVBoxLayout& layout, QWidget& panel, const char* caption) {
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(ToQString(caption), &panel);
  label->setFixedWidth(100);
  auto* edit = new QLineEdit(&panel);
  edit->setReadOnly(true);
  row->addWidget(label);
  row->addWidget(edit, 1);
  layout.addLayout(row);
  return edit;
}

}  // namespace

TfmRslt::TfmRslt(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQString(RsltCaption));
  resize(420, 300);
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(ToQString(RsltTitle), this);
  layout->addWidget(title_);
  me_panel1_ = new TMePanel(this);
  me_panel1_->setFixedHeight(70);
  auto* numbers = new QVBoxLayout(me_panel1_);
  edit_sres1_ = AddResultEdit(*numbers, *me_panel1_, RsltSres1);
  edit_sres2_ = AddResultEdit(*numbers, *me_panel1_, RsltSres2);
  layout->addWidget(me_panel1_);
  me_panel4_ = new TMePanel(this);
  me_panel4_->setFixedHeight(150);
  auto* findings = new QVBoxLayout(me_panel4_);
  findings->addWidget(new QLabel(ToQString(RsltMres), me_panel4_));
  memo_mres_ = new QPlainTextEdit(me_panel4_);
  memo_mres_->setReadOnly(true);
  findings->addWidget(memo_mres_, 1);
  layout->addWidget(me_panel4_);
  btn_close_ = new QPushButton(ToQString(RsltClose), this);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btn_close_);
  layout->addLayout(buttons);
  connect(btn_close_, &QPushButton::clicked, this, [this] { done(mrOk); });
}

bool IsExamItem(const String& item) {
  const Integer number = StrToIntDef(item, 0);
  // The range is tested as a number, the other codes as text, so their leading zero counts: "0901"
  // is an exam and "901" is not.
  if (number >= 1001 && number <= 1003) return true;
  return item == "1101" || item == "1103" || item == "0901" || item == "0902";
}

void ShowTestResults(TfmRslt& form, const String& examName, const String& sres1, const String& item,
                     const String& mres, const String& sres2) {
  // A fixed-width column pads the code with blanks.
  const String code = Trim(item);
  Integer number = 0;
  // An empty or non-numeric code stops here, before IsExamItem, and gets the message for no
  // prescription; a number that is no exam gets the other one.
  if (!TryStrToInt(code, number)) {
    ShowMessageBox(RsltNoPrescription, mtInformation, mbOKOnly);
    return;
  }
  if (!IsExamItem(code)) {
    ShowMessageBox(RsltNotExam, mtInformation, mbOKOnly);
    return;
  }
  form.Title()->setText(ToQString(RsltTitleOf + examName));
  const bool numbers = !sres1.empty() || !sres2.empty();
  const bool findings = !mres.empty();
  form.MePanel1()->setVisible(numbers);
  form.MePanel4()->setVisible(findings);
  form.EditSRES1()->setText(ToQString(OneLine(sres1)));
  form.EditSRES2()->setText(ToQString(OneLine(sres2)));
  form.MemoMRES()->setPlainText(ToQString(mres));
  // The form shrinks by the fixed height of each hidden panel: from 300, findings alone give 230
  // and numbers alone 150. The subtraction starts from the current height, so the form passed in
  // has to be a new one.
  int height = form.height();
  if (!numbers) height -= form.MePanel1()->height();
  if (!findings) height -= form.MePanel4()->height();
  form.resize(form.width(), height);
  if (numbers || findings) {
    ShowModal(form);
  } else {
    ShowMessageBox(RsltNoResults, mtInformation, mbOKOnly);
  }
}

}  // namespace halvoy
