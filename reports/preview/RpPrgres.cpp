/*
 * Shows a printer's progress in a small dialog that stays on top, and passes a click on its button
 * to the report and the printer. The form registers as a viewer of the printer for its whole life;
 * progress events arrive in event(), which reads the current percentage from the printer. When the
 * printer goes first, the pointer is cleared and later events and clicks do nothing.
 */
#include "reports/preview/RpPrgres.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/ui/QtText.h"
#include "reports/preview/RpPreviewConsts.h"
#include "reports/printer/RpMessages.h"
#include "reports/report/RpReport.h"

namespace halvoy {

TRpProgressForm::TRpProgressForm(TRpPrinter* printer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      rpPrinter_(printer),
      info_(new QLabel(this)),
      cancelButton_(new QPushButton(ToQString(SRpCancel), this)),
      gauge_(new QProgressBar(this)) {
  setWindowTitle(ToQString(SRpPrintingProgress));
  info_->setAlignment(Qt::AlignCenter);
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  layout->addWidget(gauge_);
  layout->addWidget(cancelButton_, 0, Qt::AlignCenter);
  resize(149, 97);
  // Centred on the screen (the print dialog sits a third down instead).
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // An exception must not pass through Qt's signal delivery, so it is handled here; event() does
    // the same.
    try {
      CancelButtonClick();
    } catch (...) {
      HandleException(nullptr);
    }
  });
  if (rpPrinter_ != nullptr) rpPrinter_->AddViewer(this);
}

TRpProgressForm::~TRpProgressForm() {
  if (rpPrinter_ != nullptr) rpPrinter_->RemoveViewer(this);
}

std::unique_ptr<QObject> ShowRpProgressForm(TRpPrinter& printer, const String& caption) {
  auto form = std::make_unique<TRpProgressForm>(&printer);
  if (!caption.empty()) form->setWindowTitle(ToQString(caption));
  form->show();
  return form;
}

void TRpProgressForm::PrinterDestroyed(TRpPrinter* printer) noexcept {
  // Once cleared, the destructor no longer calls RemoveViewer on a printer that is gone.
  if (printer == rpPrinter_) rpPrinter_ = nullptr;
}

void TRpProgressForm::CancelButtonClick() {
  if (rpPrinter_ == nullptr) return;
  // The report is told to stop before its printer is cancelled; with a parent of another kind, or
  // none, only the printer is cancelled.
  if (auto* report = dynamic_cast<TCustomBandReport*>(rpPrinter_->ParentReport())) report->CancelRun();
  rpPrinter_->Cancel();
}

bool TRpProgressForm::event(QEvent* event) {
  if (event->type() != RpMessageProgress) return QDialog::event(event);
  try {
    ProgressMessage();
  } catch (...) {
    HandleException(nullptr);
  }
  return true;
}

void TRpProgressForm::ProgressMessage() {
  if (rpPrinter_ == nullptr) return;
  const Integer v = rpPrinter_->Progress();
  // Steps of five: redrawing for every percent would slow the print down.
  if (v % 5 != 0) return;
  // At 35 the gauge and text change; at 36 to 39 they stay at 35.
  gauge_->setValue(v);
  info_->setText(ToQString(Format("%d%% %s", {v, String(SRpCompleted)})));
  // Handles pending repaints and clicks during the run, so CancelButtonClick can run inside this
  // call.
  QCoreApplication::processEvents();
}

}  // namespace halvoy
