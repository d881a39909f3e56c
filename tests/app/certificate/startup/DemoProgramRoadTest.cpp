// The program from its start to a printed certificate, in the test's own process and through the
// seams: the login through the real login module, the start dialog choosing the diagnosis
// template, the main window, typing into every field of the page or taking a patient from the
// patient finder, saving it to the certificate table, and printing to a queue of the private print
// server, whose PDFs are read back with poppler. Screenshots of each step and the printed page are
// kept as artefacts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <functional>
#include <map>

#include "app/certificate/fillin/FindPa.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/main/MainConsts.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/printing/CertificatePrinting.h"
#include "app/certificate/printing/PrintCount.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/startup/StartupWindows.h"
#include "app/certificate/storage/AutoNum.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/certificate/template/LayoutText.h"
#include "app/certificate/template/SelCert.h"
#include "app/certificate/viewers/History.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/ProgramClock.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/fillin/FinderTestSupport.h"
#include "tests/app/certificate/startup/StartupBed.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// What a clerk types into a field of each kind (UTF-8); a kind not named gets kOther.
const std::map<Integer, std::string> kTyped = {{0, "특이 소견 없음"},
                                               {1, "0000001"},
                                               {2, "123"},
                                               {3, "홍길동"},
                                               {4, "51"},
                                               {5, "남"},
                                               {6, "서울특별시 중구 세종대로 110"},
                                               {7, "1975-03-12"},
                                               {8, "2026-12-01"},
                                               {9, "11111111"},
                                               {10, "국민건강보험공단"},
                                               {11, "J00 급성 비인두염"},
                                               {12, "기침, 발열"},
                                               {13, "홍길동"},
                                               {14, "1234567890"},
                                               {15, "02-123-4567"},
                                               {16, "750312-1234567"},
                                               {19, "김진료"},
                                               {20, "20513"},
                                               {26, "2026-12-14"},
                                               {34, "750312-1234567"},
                                               {38, "010-1234-5678"},
                                               {39, "2026-12-01"},
                                               {40, "12345"},
                                               {41, "내과"},
                                               {42, "2026-11-20"},
                                               {43, "2026-11-30"},
                                               {44, "10"}};
constexpr char kOther[] = "확인";

// A field typed into and what it shows.
struct TTypedField {
  TDIDOSAttribute attribute;
  std::string text;  // UTF-8
};

// Types into every visible control of the page that takes input, as a user would: the field
// focused, its text selected and replaced, a list's last entry chosen, a mark clicked. The text
// fields typed into.
std::vector<TTypedField> TypeIntoEveryField(const TCertificatePage& page, int& typed) {
  std::vector<TTypedField> texts;
  for (const TLayoutField& field : page.Layout().Fields) {
    QWidget* control = page.Control(field.Attribute.Kind, field.Index);
    if (control == nullptr || !control->isVisible() || !control->isEnabled()) continue;
    const auto found = kTyped.find(field.Attribute.Kind);
    const QString text = QString::fromUtf8(found != kTyped.end() ? found->second.c_str() : kOther);
    control->setFocus();
    Settle();
    if (auto* edit = qobject_cast<QLineEdit*>(control); edit != nullptr && !edit->isReadOnly()) {
      edit->selectAll();
      edit->insert(text);
      EXPECT_FALSE(edit->text().isEmpty()) << "kind " << field.Attribute.Kind;
      texts.push_back({field.Attribute, edit->text().toStdString()});
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control); memo != nullptr && !memo->isReadOnly()) {
      memo->selectAll();
      memo->insertPlainText(text);
      EXPECT_EQ(memo->toPlainText(), text) << "kind " << field.Attribute.Kind;
      texts.push_back({field.Attribute, text.toStdString()});
    } else if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->count() > 0) {
      combo->setCurrentIndex(combo->count() - 1);
    } else if (auto* mark = qobject_cast<QAbstractButton*>(control); mark != nullptr) {
      mark->click();
    } else {
      continue;
    }
    ++typed;
  }
  return texts;
}

// Every typed text field's first word stands in the printed page where the page model puts the
// field: its left and top inside the field's three units of margin, in printer units of the
// placement the main window computed, from the page's corner half an inch in from the sheet's.
void ExpectWordsWhereTheModelPutsThem(const std::string& pdf, const std::vector<TTypedField>& typed) {
  const std::vector<TWord> words = PdfWords(pdf);
  const double dpi = CertificatePrinter().Resolution();
  const auto points = [dpi](double device) { return device * 72.0 / dpi; };
  for (const TTypedField& t : typed) {
    const std::string first = t.text.substr(0, t.text.find(' '));
    SCOPED_TRACE(first);
    const TDIDOSAttribute& a = t.attribute;
    const double x = points(PrintPlacement.X(a.Left + 3) + dpi / 2);
    const double y = points(PrintPlacement.Y(a.Top + 3) + dpi / 2);
    bool placed = false;
    for (const TWord& word : words) {
      placed = placed || (word.text.starts_with(first) && word.page == 1 && std::abs(word.xMin - x) <= 1.0 &&
                          std::abs(word.yMin - y) <= a.FontSize * 0.35);
    }
    EXPECT_TRUE(placed) << "not at (" << x << ", " << y << ") pt";
  }
}

// A copy of a printed job and its page as pictures, kept as artefacts.
void KeepPrintedPage(const std::string& job, std::string_view suffix = "printed") {
  const std::filesystem::path pdf = ArtifactPath("pdf", suffix);
  std::filesystem::copy_file(job, pdf, std::filesystem::copy_options::overwrite_existing);
  RunCommand("pdftoppm -png -r 60 " + ShellQuote(pdf.string()) + " " +
             ShellQuote(std::filesystem::path(pdf).replace_extension().string()));
}

// Saves through the window's button, answering the box given and, when the clinic numbers by
// hand, taking the number the prompt offers. The new rows of the template's table as the
// expression shows them; they go again, so the demo's rows stay as they were.
std::vector<std::string> SaveAndTakeNewRows(TModalScript& script, const String& notice,
                                            const std::string& expression) {
  TObserver observer;
  const std::string before = observer.Value("select coalesce(max(jdsid), 0) from dba.jdsjindan");
  script.OnBox(notice, mrOk);
  script.OnDialog<TfmAutoNum>(
      [](TfmAutoNum& prompt) {
        prompt.cmdAutoNum->click();
        return mrCancel;
      },
      TModalScript::kAnyTimes);
  fmMain->TBtnSaveClick();
  const std::vector<std::string> rows = observer.Rows(
      "select " + expression + " from dba.jdsjindan where jdsid > " + before + " order by jdsid");
  observer.Execute("delete from dba.jdsjindan where jdsid > " + before);
  return rows;
}

// Logs in as user01 and chooses the diagnosis template in the start dialog.
void LogInAndChooseTheDiagnosisTemplate(TModalScript& script) {
  AnswerLoginDialog("user01", "user01", "doctor01");
  script.OnDialog<TfmSelCert>([](TfmSelCert& dialog) {
    dialog.QryTemplate()->Locate("CODE", Variant(String("1")), TLocateOptions());
    Settle();
    dialog.BtnChoose()->click();
    return mrNone;
  });
}

// The patient's fields of the diagnosis template, all in the patient's group: chart number, name,
// sex, age, registration number and address.
constexpr Integer kPatientKinds[] = {1, 3, 5, 4, 16, 6};

// What the first field of a kind shows, in UTF-8.
std::string Shown(const TCertificatePage& page, Integer kind) {
  QWidget* control = page.Control(kind, 1);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) return memo->toPlainText().toStdString();
  return "<no field>";
}

// The page's patient fields with what they show, as the printed page is to show them.
std::vector<TTypedField> PatientFields(const TCertificatePage& page) {
  std::vector<TTypedField> fields;
  for (const TLayoutField& field : page.Layout().Fields) {
    const Integer kind = field.Attribute.Kind;
    if (field.Index == 1 && std::ranges::find(kPatientKinds, kind) != std::end(kPatientKinds))
      fields.push_back({field.Attribute, Shown(page, kind)});
  }
  return fields;
}

// Runs the program started with chart number 0000001 (김철수) on the diagnosis template, its main
// window shown as large as the page; the steps run inside the message loop on the page showing
// that patient.
void RunFromTheFirstPatient(TModalScript& script,
                            const std::function<void(QWidget&, const TCertificatePage&)>& steps) {
  TStartupBed bed;
  bed.WriteLastLogin("user01");
  LogInAndChooseTheDiagnosisTemplate(script);
  TCertificateWindows windows;
  SetMessageLoop([&](QWidget& window) {
    window.resize(760, 1040);
    window.show();
    Settle();
    ASSERT_EQ(Shown(fmMain->Page(), 3), "김철수");
    steps(window, fmMain->Page());
  });
  EXPECT_EQ(bed.Run(windows, {"0000001"}), TRunOutcome::Ran);
  SetMessageLoop(nullptr);
}

// A search as the user makes it: the kind chosen in the combo (0 chart number, 1 name), the text
// typed and Enter.
void Search(TfmFindPa& finder, int kind, const char* text) {
  finder.CboxSearch()->setCurrentIndex(kind);
  finder.SearchEdit()->setText(QString::fromUtf8(text));
  PressKey(finder.SearchEdit(), Qt::Key_Return);
}

// One copy on the queue, asked nothing: the printed job's file.
std::vector<std::string> PrintOneCopy(TModalScript& script, const TTestQueue& queue) {
  HospitalInfo().PrinterName = queue.Name();
  HospitalInfo().AskBeforePrint = false;
  HospitalInfo().AskPrintCount = false;
  HospitalInfo().AutoSaveOnPrint = false;
  fmMain->SEditPrintCount()->setValue(1);
  script.OnBox(Utf8ToAnsi("서식 출력을 마쳤습니다."), mrOk);
  fmMain->TBtnPrintClick();
  return queue.AwaitJobFiles(1);
}

// The words of the patient the program started with (김철수, 0000001) that must not be on a page
// filled with another.
constexpr const char* kFirstPatientsWords[] = {"김철수", "0000001", "750312-1234567", "역삼동"};

void ExpectNoneOfTheFirstPatient(const TCertificatePage& page, const std::vector<TWord>& printed) {
  for (const char* word : kFirstPatientsWords) {
    SCOPED_TRACE(word);
    for (const Integer kind : kPatientKinds) EXPECT_EQ(Shown(page, kind).find(word), std::string::npos);
    EXPECT_EQ(FindWord(printed, word), nullptr);
  }
}

TEST(DemoProgramRoad, FromTheLoginToAFilledCertificate) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  TStartupBed bed;
  bed.WriteLastLogin("user01");
  TModalScript script;
  AnswerLoginDialog("user01", "user01", "doctor01", "login");
  script.OnDialog<TfmSelCert>([](TfmSelCert& dialog) {
    // The clinic record is read before the main window is made, which reads it and writes it back
    // when it goes.
    EXPECT_EQ(fmMain, nullptr);
    EXPECT_EQ(HospitalInfo().YoyangNum, "12345678");
    EXPECT_EQ(HospitalInfo().License, "12345");
    dialog.QryTemplate()->Locate("CODE", Variant(String("1")), TLocateOptions());
    Settle();
    SaveScreenshot(dialog, "template-choice");
    dialog.BtnChoose()->click();
    return mrNone;
  });
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("road");
  int typed = 0;
  std::vector<std::string> jobs;
  std::vector<TTypedField> texts;
  TCertificateWindows windows;
  SetMessageLoop([&](QWidget& window) {
    ASSERT_EQ(&window, fmMain);
    // Large enough for the whole page at 100 %, as a user would size it.
    window.resize(760, 1040);
    window.show();
    Settle();
    EXPECT_EQ(CurrentTemplate.FileName, "JINDAN");
    EXPECT_EQ(CertificateTableName, "JDSJINDAN");
    const TCertificatePage& page = fmMain->Page();
    ASSERT_FALSE(page.Layout().Fields.empty());
    SaveScreenshot(window, "main-window");
    texts = TypeIntoEveryField(page, typed);
    fmMain->setFocus();
    Settle();
    SaveScreenshot(window, "main-window-filled");

    // The visit history from the main window's command: a window of its own with the patient's
    // visits; closed, the next command makes it again.
    fmMain->MenuPopupJsDateClick();
    auto* history = dynamic_cast<TfmHistory*>(OpenVisitHistory());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->parentWidget(), nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->ChartNo(), "0000001");
    Settle();
    EXPECT_GT(history->OpdGrid().rowCount(), 0);
    SaveScreenshot(*history, "visit-history");
    history->close();
    EXPECT_EQ(OpenVisitHistory(), nullptr);
    fmMain->MenuPopupJsDateClick();
    EXPECT_NE(OpenVisitHistory(), nullptr) << "freed by the window set's shut-down";

    // Saved as a new row of the template's table, with the values typed.
    EXPECT_EQ(
        SaveAndTakeNewRows(script, MsgSaved, "chartno1 || ' ' || patient1 || ' ' || sex1 || ' ' || pregi1"),
        std::vector<std::string>{Utf8ToAnsi("0000001 홍길동 남 750312-1234567")});

    // Two copies of a one-page certificate on the clinic's printer: two jobs of one page each.
    HospitalInfo().PrinterName = queue.Name();
    HospitalInfo().AskBeforePrint = false;
    HospitalInfo().AskPrintCount = true;
    HospitalInfo().AutoSaveOnPrint = false;
    script.OnDialog<TfmPrintCount>([](TfmPrintCount& dialog) {
      dialog.SEditPrintCount()->setValue(2);
      SaveScreenshot(dialog, "copies");
      dialog.BtnOK()->click();
      return mrNone;
    });
    script.OnBox(Utf8ToAnsi("서식 출력을 마쳤습니다."), mrOk);
    fmMain->TBtnPrintClick();
    jobs = queue.AwaitJobFiles(2);
    // Closing asks first; the answer No keeps the window, Yes lets it go.
    script.OnBox(main_texts::MsgCloseQuestion, mrNo);
    EXPECT_FALSE(window.close());
    script.OnBox(main_texts::MsgCloseQuestion, mrYes);
    EXPECT_TRUE(window.close());
  });
  EXPECT_EQ(bed.Run(windows, {}), TRunOutcome::Ran);
  SetMessageLoop(nullptr);
  // The main window wrote back what was read, not defaults over the clinic's rows.
  EXPECT_EQ(
      TObserver().Rows("select setupsect || '=' || setupvalue from dba.foption where setuproom = 'ZEZORA' "
                       "and setupuser = 'user01' and setupsect in ('DOC YOYANG', 'DOC LICENSEuser01', "
                       "'DOC NAMEuser01') order by setupsect"),
      (std::vector<std::string>{"DOC LICENSEuser01=12345", Utf8ToAnsi("DOC NAMEuser01=김진료"),
                                "DOC YOYANG=12345678"}));
  EXPECT_GE(typed, 15) << "the diagnosis template's input fields";
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::string& job : jobs) {
    EXPECT_EQ(PdfPageCount(job), 1);
    ExpectWordsWhereTheModelPutsThem(job, texts);
  }
  KeepPrintedPage(jobs[0], {});
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_EQ(SharedConnection(), nullptr);
}

// Started with a chart number, the program logs in through the dialog and its main window, when
// first shown, loads that patient.
TEST(DemoProgramRoad, AChartNumberIsLoadedWhenTheMainWindowShows) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  TStartupBed bed;
  bed.WriteLastLogin("user02");
  TModalScript script;
  AnswerLoginDialog("user02", "user02", "doctor02");
  script.OnDialog<TfmSelCert>([](TfmSelCert& dialog) {
    dialog.QryTemplate()->Locate("CODE", Variant(String("1")), TLocateOptions());
    Settle();
    dialog.BtnChoose()->click();
    return mrNone;
  });
  TCertificateWindows windows;
  std::string name;
  SetMessageLoop([&](QWidget& window) {
    window.show();
    Settle();
    EXPECT_EQ(CurrentChartNo, "0000001");
    if (auto* edit = fmMain->Page().Field<QLineEdit>(3, 1)) name = edit->text().toStdString();
  });
  EXPECT_EQ(bed.Run(windows, {"0000001"}), TRunOutcome::Ran);
  SetMessageLoop(nullptr);
  EXPECT_EQ(name, "김철수");
  EXPECT_EQ(bed.IniValue("LOGIN ID", "LOGIN"), "user02");
}

// The patient the program was started with is replaced by one chosen in the finder the main
// window's button opens, searched by name. The page shows the chosen patient alone; the saved row
// and the printed page hold that patient's words where the page puts them, and none of the first.
TEST(DemoProgramRoad, APatientChosenInTheFinderIsSavedAndPrinted) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  HALVOY_REQUIRE_CUPS();
  TModalScript script;
  const TTestQueue queue("finder");
  // Born on the 1st of January: the age is the year's difference on any day.
  const std::string age = std::to_string(ProgramCurrentYear() - 1985);
  std::vector<std::string> jobs;
  RunFromTheFirstPatient(script, [&](QWidget& window, const TCertificatePage& page) {
    ASSERT_NE(fmFindPa, nullptr) << "made by start-up";
    script.OnDialog<TfmFindPa>([](TfmFindPa& finder) {
      Settle();
      Search(finder, 1, "홍");
      TDataGridModel& rows = finder.GridModel();
      EXPECT_EQ(ColumnTexts(rows, 1), std::vector<std::string>{"홍길동"});
      EXPECT_EQ(CellText(rows, 0, 0), "0000008");
      EXPECT_EQ(CellText(rows, 0, 3), "1985-01-01");
      EXPECT_EQ(CellText(rows, 0, 4), "850101-1234567");
      SaveScreenshot(finder, "finder");
      rows.SetCurrentRow(0);
      PressKey(finder.Grid(), Qt::Key_Return);
      return mrNone;
    });
    fmMain->TBtnPatientInfo()->trigger();
    Settle();
    EXPECT_EQ(CurrentChartNo, "0000008");
    const std::map<Integer, std::string> expected = {
        {1, "0000008"}, {3, "홍길동"},          {5, "남"},
        {4, age},       {16, "850101-1234567"}, {6, "경기도 성남시 분당구 서현동 808"}};
    for (const auto& [kind, text] : expected) EXPECT_EQ(Shown(page, kind), text) << "kind " << kind;
    EXPECT_EQ(PatientFields(page).size(), expected.size());
    SaveScreenshot(window, "filled");

    EXPECT_EQ(
        SaveAndTakeNewRows(script, MsgSaved,
                           "chartno1 || '|' || patient1 || '|' || sex1 || '|' || age1 || '|' || pregi1 || "
                           "'|' || address1"),
        std::vector<std::string>{
            Utf8ToAnsi("0000008|홍길동|남|" + age + "|850101-1234567|경기도 성남시 분당구 서현동 808")});

    // Where the words are is known while the run's print placement is.
    jobs = PrintOneCopy(script, queue);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(PdfPageCount(jobs[0]), 1);
    ExpectWordsWhereTheModelPutsThem(jobs[0], PatientFields(page));
    ExpectNoneOfTheFirstPatient(page, PdfWords(jobs[0]));
  });
  ASSERT_EQ(jobs.size(), 1u);
  KeepPrintedPage(jobs[0]);
}

// A patient row of the test's own with nothing but its chart number, which has a quote; the
// joined row of the second patient table too.
struct TEmptyPatientRow {
  static constexpr char kChartNo[] = "RD'NULL";
  TEmptyPatientRow() {
    Remove();
    TObserver observer;
    observer.Execute("insert into dba.patient (cno) values ('RD''NULL')");
    observer.Execute("insert into dba.patient1 (cno) values ('RD''NULL')");
  }
  ~TEmptyPatientRow() { Remove(); }
  TEmptyPatientRow(const TEmptyPatientRow&) = delete;
  TEmptyPatientRow& operator=(const TEmptyPatientRow&) = delete;
  static void Remove() {
    TObserver observer;
    observer.Execute("delete from dba.patient1 where cno = 'RD''NULL'");
    observer.Execute("delete from dba.patient where cno = 'RD''NULL'");
  }
};

// Bad input on the same road: a search for a chart number that matches nobody, and a patient row
// with nothing but its chart number, found by a search text with a quote. Nobody
// found loads nothing; the empty row replaces the patient before it with empty fields, is refused
// by the save for want of a name, and prints its chart number alone.
TEST(DemoProgramRoad, NobodyFoundAndAnEmptyPatientRowFillNothingWrongly) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  HALVOY_REQUIRE_CUPS();
  const TEmptyPatientRow row;
  const std::string chartNo = TEmptyPatientRow::kChartNo;
  TModalScript script;
  const TTestQueue queue("nobody");
  std::vector<std::string> jobs;
  RunFromTheFirstPatient(script, [&](QWidget& window, const TCertificatePage& page) {
    script.OnDialog<TfmFindPa>([](TfmFindPa& finder) {
      Settle();
      Search(finder, 0, "RD'%L");  // a typed % is no wildcard
      EXPECT_EQ(finder.GridModel().rowCount(), 0);
      SaveScreenshot(finder, "finder-nobody");
      finder.OKBtn()->click();
      return mrNone;
    });
    fmMain->TBtnPatientInfo()->trigger();
    Settle();
    EXPECT_EQ(CurrentChartNo, "0000001");
    EXPECT_EQ(Shown(page, 3), "김철수") << "nobody chosen: the page stays as it was";

    script.OnDialog<TfmFindPa>([&](TfmFindPa& finder) {
      Settle();
      Search(finder, 0, "RD'N");
      TDataGridModel& rows = finder.GridModel();
      EXPECT_EQ(ColumnTexts(rows, 0), std::vector<std::string>{chartNo});
      for (const int column : {1, 3, 4}) EXPECT_EQ(CellText(rows, 0, column), "") << "column " << column;
      SaveScreenshot(finder, "finder-empty-row");
      rows.SetCurrentRow(0);
      finder.OKBtn()->click();
      return mrNone;
    });
    fmMain->TBtnPatientInfo()->trigger();
    Settle();
    EXPECT_EQ(CurrentChartNo, chartNo);
    EXPECT_EQ(Shown(page, 1), chartNo);
    for (const Integer kind : {3, 4, 16, 6}) EXPECT_EQ(Shown(page, kind), "") << "kind " << kind;
    SaveScreenshot(window, "filled");

    EXPECT_EQ(SaveAndTakeNewRows(script, MsgNeedPatient, "chartno1"), std::vector<std::string>{})
        << "refused without a name";

    jobs = PrintOneCopy(script, queue);
    ASSERT_EQ(jobs.size(), 1u);
    const std::vector<TWord> printed = PdfWords(jobs[0]);
    ExpectNoneOfTheFirstPatient(page, printed);
    EXPECT_NE(FindWord(printed, chartNo), nullptr);
  });
  ASSERT_EQ(jobs.size(), 1u);
  KeepPrintedPage(jobs[0]);
}

}  // namespace
}  // namespace halvoy::test
