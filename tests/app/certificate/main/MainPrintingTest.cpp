// The main window's print command and template change, on a page built from the demo
// database's B1 and printed to a queue of the test bed's print server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/certificate/main/Main.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/PrinterDpi.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/printing/CertificatePrinting.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/template/SelCert2.h"
#include "app/foundation/settings/MOption.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/printing/PrintingTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

constexpr Integer kDpi = 600;

class DemoMainPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_CUPS();
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    ResetProgramState();
    FreeOptionCache();
    HospitalInfo() = THospitalInfo{};
    SetFixedPrinterDpi(TPrinterDpi{kDpi, kDpi});
    scope_ = std::make_unique<TQueryScope>();
    CurrentTemplate.Code = "1";
    main_ = std::make_unique<TfmMain>();
    main_->resize(1000, 760);
    main_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    main_.reset();
    scope_.reset();
    SetFixedPrinterDpi(std::nullopt);
    HospitalInfo() = THospitalInfo{};
    FreeOptionCache();
    ResetProgramState();
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  }
  std::unique_ptr<TQueryScope> scope_;
  std::unique_ptr<TfmMain> main_;
};

// Printed at 50 %: the page comes out as at 100 %, every word where the window's print placement
// puts it; the view returns to 50 % and the copies box keeps the number used.
TEST_F(DemoMainPrinting, PrintsTheWindowsPageAtAnyZoom) {
  const TTestQueue queue("main");
  HospitalInfo().PrinterName = queue.Name();
  ASSERT_TRUE(main_->PageBuilt);
  const auto words = FillWords(main_->Page(), "M");
  ASSERT_GE(words.size(), 5u);
  main_->CBoxViewRate()->setCurrentIndex(2);
  main_->CBoxViewRateChange();
  const Integer zoomed = ViewRate;
  ASSERT_NE(zoomed, 100);
  main_->SEditPrintCount()->setValue(2);
  TModalScript script;
  script.OnBox(Utf8ToAnsi("서식 출력을 마쳤습니다."), mrOk);
  SaveScreenshot(*main_, "window");
  main_->TBtnPrintClick();
  EXPECT_EQ(ViewRate, zoomed);
  EXPECT_EQ(main_->SEditPrintCount()->value(), 2);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  const std::vector<std::string> jobs = queue.AwaitJobFiles(2);
  ASSERT_EQ(jobs.size(), 2u);
  KeepJobAsArtifact(jobs[0]);
  const auto points = [](Integer device) { return device * 72.0 / kDpi; };
  for (const std::string& job : jobs) {
    const std::vector<TWord> printed = PdfWords(job);
    for (const auto& [a, word] : words) {
      SCOPED_TRACE(word);
      const TWord* w = FindWord(printed, word);
      ASSERT_NE(w, nullptr);
      // The page's corner half an inch in from the sheet's.
      EXPECT_NEAR(w->xMin, points(PrintPlacement.X(a.Left + 3) + kDpi / 2), 1.0);
      EXPECT_NEAR(w->yMin, points(PrintPlacement.Y(a.Top + 3) + kDpi / 2), a.FontSize * 0.35);
    }
  }
}

// The sheet holds the page as the screen shows it: the page's 564 by 829 units are A4 less half
// an inch on every side, so a field stands half an inch in from the sheet's corner plus its place
// at the paper table's inches per unit; and the spaces of a field's text are in the text layer.
TEST_F(DemoMainPrinting, TheSheetHoldsThePageAsTheScreenShowsIt) {
  const TTestQueue queue("sheet");
  HospitalInfo().PrinterName = queue.Name();
  const auto words = FillWords(main_->Page(), "S");
  auto* address = main_->Page().Field<TDIDOSMemo>(6, 1);
  ASSERT_NE(address, nullptr);
  address->SetText(Utf8ToAnsi("서울특별시 강남구 역삼동 101"));
  TModalScript script;
  script.OnBox(Utf8ToAnsi("서식 출력을 마쳤습니다."), mrOk);
  main_->TBtnPrintClick();
  const std::vector<std::string> jobs = queue.AwaitJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string pdf = KeepJobAsArtifact(jobs[0]);
  const std::vector<TWord> printed = PdfWords(pdf);
  const auto mm = [](double points) { return points * 25.4 / 72; };
  const double unitX = PaperSizes[0].Width * 25.4 / PageWidth100;
  const double unitY = PaperSizes[0].Height * 25.4 / std::trunc(PageWidth100 * PaperSizes[0].Aspect);
  for (const auto& [a, word] : words) {
    if (a.Kind == 6) continue;  // the address holds words of its own
    SCOPED_TRACE(word);
    const TWord* w = FindWord(printed, word);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(mm(w->xMin), 12.7 + (a.Left + 3) * unitX, 0.4);
    EXPECT_NEAR(mm(w->yMin), 12.7 + (a.Top + 3) * unitY, mm(a.FontSize * 0.35));
  }
  // The address is one run of text, and its blanks read back as spaces: its words apart, on one
  // line, in order.
  double right = 0;
  const TWord* first = FindWord(printed, "서울특별시");
  ASSERT_NE(first, nullptr);
  for (const char* part : {"서울특별시", "강남구", "역삼동", "101"}) {
    SCOPED_TRACE(part);
    const TWord* w = FindWord(printed, part);
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->xMin, right);
    EXPECT_NEAR(w->yMin, first->yMin, 0.5);
    right = w->xMax;
  }
}

// B1's address memo holding more than one line of its box: printed at any view rate, the text
// comes out in the lines the screen shows at 100 %, one under the other, each word inside the box,
// in order and none lost, while the memo stores its text as typed.
TEST_F(DemoMainPrinting, AMemosLongLinePrintsInTheLinesItShows) {
  const TTestQueue queue("memo");
  HospitalInfo().PrinterName = queue.Name();
  auto* address = main_->Page().Field<TDIDOSMemo>(6, 1);
  ASSERT_NE(address, nullptr);
  const std::string text =
      "서울특별시 강남구 테헤란로 101 한빛빌딩 12층 1203호 (역삼동, 한빛타워 오피스텔 동관)";
  address->SetText(Utf8ToAnsi(text));
  main_->CBoxViewRate()->setCurrentIndex(2);
  main_->CBoxViewRateChange();
  ASSERT_NE(ViewRate, 100);
  ASSERT_EQ(address->ShownLines().size(), 2u) << "the fixture wraps once in the box";
  TModalScript script;
  script.OnBox(Utf8ToAnsi("서식 출력을 마쳤습니다."), mrOk);
  main_->TBtnPrintClick();
  EXPECT_EQ(AnsiToUtf8(address->Text()), text);
  const std::vector<std::string> jobs = queue.AwaitJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string pdf = KeepJobAsArtifact(jobs[0]);

  const auto points = [](Integer device) { return (device + kDpi / 2) * 72.0 / kDpi; };
  const TDIDOSMemo& box = *address;
  const double left = points(PrintPlacement.X(box.DesignLeft));
  const double right = points(PrintPlacement.X(box.DesignLeft + box.DesignWidth));
  const double top = points(PrintPlacement.Y(box.DesignTop));
  const double bottom = points(PrintPlacement.Y(box.DesignTop + box.DesignHeight));
  std::string printed;
  std::vector<double> tops;
  for (const TWord& w : PdfWords(pdf)) {
    if (w.yMin < top || w.yMin > bottom || w.xMin < left) continue;  // another field's
    SCOPED_TRACE(w.text);
    EXPECT_LT(w.xMax, right);
    EXPECT_LT(w.yMax, bottom);
    printed += w.text;
    if (tops.empty() || std::abs(w.yMin - tops.back()) > 1) tops.push_back(w.yMin);
  }
  std::string letters = text;
  std::erase(letters, ' ');
  EXPECT_EQ(printed, letters);
  EXPECT_EQ(tops.size(), 2u);
}

// A printer that goes away during the run: the application shows the error, the view and the
// cursor are back, and no notice of success is given.
TEST_F(DemoMainPrinting, PrinterErrorIsShownWithTheViewBack) {
  TTestQueue queue("gone");
  HospitalInfo().PrinterName = queue.Name();
  main_->CBoxViewRate()->setCurrentIndex(1);
  main_->CBoxViewRateChange();
  const Integer zoomed = ViewRate;
  RunCommand("cupsreject " + ShellQuote(queue.Name()));
  const TExceptionSink shown;
  TModalScript script;
  main_->TBtnPrintClick();
  EXPECT_NE(shown.Seen().find(queue.Name()), std::string::npos) << shown.Seen();
  EXPECT_EQ(shown.Seen().find(';'), shown.Seen().size() - 1) << "one error";
  EXPECT_EQ(ViewRate, zoomed);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The template change goes through the run's second template dialog, preset with the current
// template and with the cancel button's caption the window gives.
TEST_F(DemoMainPrinting, TemplateChangeChoosesInTheSecondDialog) {
  TfmSelCert2 dialog;
  fmSelCert2 = &dialog;
  TModalScript script;
  script.OnDialog<TfmSelCert2>([](TfmSelCert2& shown) {
    EXPECT_EQ(shown.TemplateCode(), "1");
    EXPECT_EQ(shown.BtnCancel()->text().toStdString(), "취소");
    shown.QryTemplate()->Locate("CODE", Variant(String("3")), TLocateOptions());
    shown.BtnOKClick();
    return mrNone;
  });
  main_->TBtnSelectClick();
  fmSelCert2 = nullptr;
  EXPECT_EQ(CurrentTemplate.Code, "3");
  EXPECT_EQ(CurrentTemplate.FileName, "EYSC");
  EXPECT_NE(ToQString(main_->Page().Layout().Title), QString());
  EXPECT_NE(main_->windowTitle().toStdString().find("시력"), std::string::npos);
}

}  // namespace
}  // namespace halvoy::test
