// The print setup dialog: its flags and placement as computations, and the platform's print dialog
// run offscreen, answered by a script or by a timer, with the answers reaching the printer object
// and the settings read from it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/ui/Modal.h"
#include "reports/preview/RpPrintDialog.h"
#include "reports/printer/PrinterSettings.h"
#include "reports/printer/QtRpPrinter.h"
#include "tests/reports/printer/DescribedQueue.h"
#include "tests/reports/printer/FakeRpPrinter.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

TEST(RpPrintDialogTest, FlagsFollowTheRangeTheOptionsAndCollate) {
  const TPrintDialogOptions all{poPrintToFile, poPageNums, poSelection,
                                poWarning,     poHelp,     poDisablePrintToFile};
  const struct {
    TPrintRange range;
    TPrintDialogOptions options;
    Integer collate;
    bool printToFile;
    Cardinal flags;
  } cases[] = {
      {prAllPages, {poPageNums, poWarning}, 0, false, 0x103004},
      {prAllPages, {}, 0, false, 0x3000 | PD_HIDEPRINTTOFILE | PD_NOPAGENUMS | PD_NOSELECTION | PD_NOWARNING},
      {prPageNums, all, 1, true,
       0x3000 | PD_PAGENUMS | PD_COLLATE | PD_DISABLEPRINTTOFILE | PD_PRINTTOFILE | PD_SHOWHELP},
      {prSelection,
       {poSelection, poPrintToFile, poWarning},
       -3,
       false,
       0x3000 | PD_SELECTION | PD_COLLATE | PD_NOPAGENUMS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintDialogFlags(c.range, c.options, c.collate, c.printToFile), c.flags) << std::hex << c.flags;
  }
}

TEST(RpPrintDialogTest, AWindowIsCentredAcrossAndAThirdDown) {
  const struct {
    TSize screen, window;
    TPoint at;
  } cases[] = {
      {{1280, 1024}, {600, 400}, {340, 208}},
      {{800, 600}, {800, 600}, {0, 0}},
      {{800, 600}, {1001, 700}, {-100, -33}},  // larger than the screen: toward zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CenterWindowPosition(c.screen, c.window), c.at) << c.window.cx << "x" << c.window.cy;
  }
  QWidget window;
  window.resize(300, 120);
  CenterWindow(window);
  const QRect screen = window.screen()->geometry();
  EXPECT_EQ(window.pos(),
            QPoint(screen.x() + (screen.width() - 300) / 2, screen.y() + (screen.height() - 120) / 3));
}

// A dialog on a fake printer that writes PDF files (no device name), 2 copies, A4 portrait.
struct TDialogFixture {
  test::TFakeRpPrinter device;
  TOwned<TRpPrintDialog> dialog{Create<TRpPrintDialog>(nullptr)};
  std::vector<std::string> events;

  TDialogFixture() {
    device.device.clear();
    device.driver.clear();
    device.port = "/tmp/halvoy-print-dialog-test.pdf";
    device.mode.Copies = 2;
    dialog->Printer = &device;
    dialog->OnShow = MakeMethod<&TDialogFixture::Shown>(this);
    dialog->OnClose = MakeMethod<&TDialogFixture::Closed>(this);
  }
  void Shown(TObject*) { events.push_back(dialog->Handle() != nullptr ? "show" : "show without dialog"); }
  void Closed(TObject*) { events.push_back(dialog->Handle() != nullptr ? "close" : "close without dialog"); }
};

template <class T>
T& Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  if (child == nullptr) throw std::runtime_error(std::string("no child ") + name);
  return *child;
}

TEST(RpPrintDialogTest, TheAnswersReachThePrinterAndItsSettings) {
  TDialogFixture f;
  f.dialog->Options = {poPageNums, poWarning};
  f.dialog->MinPage = 1;
  f.dialog->MaxPage = 9;
  f.dialog->FromPage = 2;
  f.dialog->ToPage = 5;
  f.dialog->PrintRange = prPageNums;
  test::TModalScript script;
  QDialog* seen = nullptr;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
    seen = &dialog;
    EXPECT_EQ(f.dialog->Handle(), &dialog);
    // What the dialog was given: the device mode's copies, the range.
    EXPECT_EQ(Child<QSpinBox>(dialog, "copies").value(), 2);
    EXPECT_EQ(Child<QSpinBox>(dialog, "from").value(), 2);
    EXPECT_EQ(Child<QSpinBox>(dialog, "to").value(), 5);
    EXPECT_EQ(Child<QSpinBox>(dialog, "to").maximum(), 9);
    Child<QSpinBox>(dialog, "copies").setValue(4);
    Child<QSpinBox>(dialog, "to").setValue(7);
    // The orientation is on the dialog's page-setup page; the printer it edits takes it.
    dialog.printer()->setPageOrientation(QPageLayout::Landscape);
    dialog.accept();
    return mrOk;
  });
  ASSERT_TRUE(f.dialog->Execute());
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(f.dialog->Handle(), nullptr);
  EXPECT_EQ(f.events, (std::vector<std::string>{"show", "close"}));

  EXPECT_EQ(f.dialog->PrintRange, prPageNums);
  EXPECT_EQ(f.dialog->FromPage, 2);
  EXPECT_EQ(f.dialog->ToPage, 7);
  EXPECT_EQ(f.dialog->Copies(), 4);
  EXPECT_EQ(f.dialog->Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(f.dialog->PaperSize, 9);
  EXPECT_EQ(f.dialog->Paperwidth, 2100);
  EXPECT_EQ(f.dialog->Paperlength, 2970);
  // What the dialog cannot change stays the printer's.
  EXPECT_EQ(f.dialog->PrintQuality, 600);
  EXPECT_EQ(f.dialog->OutputBin, 7);
  EXPECT_EQ(f.dialog->Fields, f.device.mode.Fields);

  ASSERT_EQ(f.device.written.size(), 1u);
  const TDevMode& written = f.device.written[0];
  EXPECT_EQ(written.Copies, 4);
  EXPECT_EQ(written.Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(written.PrintQuality, 600);
  TPrinterSettings settings;
  settings.SetPrinter(&f.device);
  ASSERT_TRUE(settings.ReadSettings());
  EXPECT_EQ(settings.Copies(), 4);
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::A4);
  EXPECT_EQ(settings.ColorOption(), DMCOLOR_COLOR);
}

TEST(RpPrintDialogTest, ACancelledDialogChangesNothing) {
  TDialogFixture f;
  f.dialog->FromPage = 3;
  f.dialog->ToPage = 4;
  f.dialog->Orientation = 1;
  f.dialog->PrintQuality = 42;
  test::TModalScript script;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
    Child<QSpinBox>(dialog, "copies").setValue(9);
    dialog.printer()->setPageOrientation(QPageLayout::Landscape);
    return mrCancel;
  });
  EXPECT_FALSE(f.dialog->Execute());
  EXPECT_EQ(f.events, (std::vector<std::string>{"show", "close"}));
  EXPECT_EQ(f.dialog->Handle(), nullptr);
  EXPECT_TRUE(f.device.written.empty());
  EXPECT_EQ(f.dialog->FromPage, 3);
  EXPECT_EQ(f.dialog->ToPage, 4);
  EXPECT_EQ(f.dialog->Orientation, 1);
  EXPECT_EQ(f.dialog->PrintQuality, 42);
  EXPECT_EQ(f.dialog->Copies(), 1);
}

// A printer whose device mode has no copies field keeps its own count: a dialog answering one
// copy gives the printer's.
TEST(RpPrintDialogTest, OneCopyOnAPrinterWithItsOwnCountGivesThePrintersCount) {
  TDialogFixture f;
  f.device.mode.Fields &= ~DM_COPIES;
  f.device.mode.Copies = 3;
  test::TModalScript script;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
    Child<QSpinBox>(dialog, "copies").setValue(1);
    dialog.accept();
    return mrOk;
  });
  ASSERT_TRUE(f.dialog->Execute());
  EXPECT_EQ(f.dialog->Copies(), 3);
  ASSERT_EQ(f.device.written.size(), 1u);
  EXPECT_EQ(f.device.written[0].Copies, 3);

  // Setting the copies reaches the printer only when its device mode has the field.
  f.dialog->SetCopies(5);
  EXPECT_EQ(f.dialog->Copies(), 5);
  EXPECT_EQ(f.device.written.size(), 1u);
  f.device.mode.Fields |= DM_COPIES;
  f.dialog->SetCopies(6);
  ASSERT_EQ(f.device.written.size(), 2u);
  EXPECT_EQ(f.device.written[1].Copies, 6);
}

// The dialog run for real (its own modal loop, offscreen), centred, and accepted from a timer.
TEST(RpPrintDialogTest, TheRealDialogIsCentredAndAcceptedFromATimer) {
  TDialogFixture f;
  f.dialog->Options = {poPageNums, poPrintToFile};
  f.dialog->Collate = 1;
  TModalResponder* const responder = SetModalResponder(nullptr);
  QPoint shownAt;
  QSize shownSize;
  QRect screen;
  bool collate = false;
  bool answered = false;
  std::function<void()> answer = [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      QTimer::singleShot(20, answer);
      return;
    }
    answered = true;
    shownAt = dialog->pos();
    shownSize = dialog->size();
    screen = dialog->screen()->geometry();
    QCheckBox* collateBox = dialog->findChild<QCheckBox*>("collate");
    QSpinBox* copies = dialog->findChild<QSpinBox*>("copies");
    collate = collateBox != nullptr && collateBox->isChecked();
    if (copies != nullptr) copies->setValue(3);
    dialog->printer()->setPageOrientation(QPageLayout::Landscape);
    test::SaveScreenshot(*dialog);
    dialog->accept();
  };
  QTimer::singleShot(0, answer);
  bool accepted = false;
  try {
    accepted = f.dialog->Execute();
  } catch (...) {
    SetModalResponder(responder);
    throw;
  }
  SetModalResponder(responder);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(collate);
  EXPECT_EQ(shownAt, QPoint(screen.x() + (screen.width() - shownSize.width()) / 2,
                            screen.y() + (screen.height() - shownSize.height()) / 3));
  EXPECT_EQ(f.dialog->Copies(), 3);
  EXPECT_EQ(f.dialog->Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(f.dialog->Collate, DMCOLLATE_TRUE);
  EXPECT_EQ(f.device.mode.Copies, 3);
  EXPECT_EQ(f.device.mode.Orientation, DMORIENT_LANDSCAPE);
}

// A printer that has no device mode to give: the dialog still runs and answers, and nothing of
// the device mode is written to the printer.
TEST(RpPrintDialogTest, APrinterWithoutADeviceModeGetsNoFields) {
  TDialogFixture f;
  f.device.givesDevMode = false;
  test::TModalScript script;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& dialog) {
    dialog.accept();
    return mrOk;
  });
  ASSERT_TRUE(f.dialog->Execute());
  ASSERT_EQ(f.device.written.size(), 1u);
  EXPECT_EQ(f.device.written[0].Fields, 0u);
  EXPECT_EQ(f.dialog->Fields, 0u);
}

// The dialog over the application's kind of printer, on a queue of the bed's print server that
// offers duplex: what is chosen in the dialog is the queue's device mode afterwards, as the
// settings read it.
// The dialog lists the queues by position: the cases hold the list still (other test programs add
// and remove queues of their own).
TEST(RpPrintDialogTest, OnAPrintServerQueueTheChoicesBecomeTheSettings) {
  HALVOY_REQUIRE_CUPS();
  const test::TQueueListLock still;
  const test::TDescribedQueue queue("dialog");
  TQtRpPrinter printer;
  ASSERT_GE(test::SelectQueueByIndex(printer, queue.Name()), 0);
  TOwned<TRpPrintDialog> dialog(Create<TRpPrintDialog>(nullptr));
  dialog->Printer = &printer;
  test::TModalScript script;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& shown) {
    EXPECT_EQ(Child<QComboBox>(shown, "printers").currentText().toStdString(), queue.Name());
    Child<QSpinBox>(shown, "copies").setValue(2);
    QRadioButton& longEdge = Child<QRadioButton>(shown, "duplexLong");
    EXPECT_TRUE(longEdge.isEnabled());
    longEdge.setChecked(true);
    shown.accept();
    return mrOk;
  });
  ASSERT_TRUE(dialog->Execute());
  EXPECT_TRUE(dialog->Duplex);
  EXPECT_EQ(dialog->DuplexCode, DMDUP_VERTICAL);
  EXPECT_EQ(dialog->Copies(), 2);
  EXPECT_EQ(dialog->PaperSize, 9);

  TPrinterSettings settings;
  settings.SetPrinter(&printer);
  ASSERT_TRUE(settings.ReadSettings());
  EXPECT_EQ(settings.Device(), queue.Name());
  EXPECT_TRUE(settings.Duplex());
  EXPECT_EQ(settings.ExtendedDuplex(), DMDUP_VERTICAL);
  EXPECT_EQ(settings.Copies(), 2);
  EXPECT_EQ(settings.PaperSize(), TRpPaperSize::A4);
}

// Another queue chosen in the dialog is the printer's afterwards, with the choices made for it.
TEST(RpPrintDialogTest, TheQueueChosenInTheDialogBecomesThePrinters) {
  HALVOY_REQUIRE_CUPS();
  const test::TQueueListLock still;
  const test::TDescribedQueue first("first");
  const test::TDescribedQueue chosen("chosen");
  TQtRpPrinter printer;
  ASSERT_GE(test::SelectQueueByIndex(printer, first.Name()), 0);
  TOwned<TRpPrintDialog> dialog(Create<TRpPrintDialog>(nullptr));
  dialog->Printer = &printer;
  test::TModalScript script;
  script.OnDialog<QPrintDialog>([&](QPrintDialog& shown) {
    QComboBox& printers = Child<QComboBox>(shown, "printers");
    EXPECT_EQ(printers.currentText().toStdString(), first.Name());
    printers.setCurrentIndex(printers.findText(QString::fromStdString(chosen.Name())));
    Child<QSpinBox>(shown, "copies").setValue(3);
    Child<QRadioButton>(shown, "duplexShort").setChecked(true);
    shown.accept();
    return mrOk;
  });
  ASSERT_TRUE(dialog->Execute());
  String device, driver, port;
  TDevMode mode;
  ASSERT_TRUE(printer.GetPrinter(device, driver, port, mode));
  EXPECT_EQ(device, chosen.Name());
  EXPECT_EQ(dialog->Copies(), 3);
  EXPECT_EQ(dialog->DuplexCode, DMDUP_HORIZONTAL);

  TPrinterSettings settings;
  settings.SetPrinter(&printer);
  ASSERT_TRUE(settings.ReadSettings());
  EXPECT_EQ(settings.Device(), chosen.Name());
  EXPECT_EQ(settings.Copies(), 3);
  EXPECT_EQ(settings.ExtendedDuplex(), DMDUP_HORIZONTAL);
}

}  // namespace
}  // namespace halvoy
